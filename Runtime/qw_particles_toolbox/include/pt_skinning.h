// CPU mesh skinning: linear-blend skinning of positions, normals and tangents
// by a palette of bone matrices, on the calling thread or split into pooled
// jobs on a worker pool.
//
// A request (SSkinnerInput) names the skinning streams of the mesh (its bone
// weights and indices), the bind-pose input views and the output views. A stream is skinned when its input view is
// present (non-null pointer, non-zero count); its output view must then be
// present too. Views are indexed by vertex; the vertex count is the
// streams'. Inputs: 16-byte aligned, stride 16. Outputs: 16-byte aligned,
// stride a multiple of 16; each result is one aligned 16-byte store. The
// palette (typically CSkeletonState::SkinningMatrices) is given with its
// count, row-vector convention: p becomes p.x r0 + p.y r1 + p.z r2 + r3.
//
// CSkeletalSkinnerSimple::AsyncSkinStart checks a request once before
// anything runs: the input alignment and strides, the output alignment and
// strides, that every present view holds the vertex count, that the largest
// bone index of the streams lies inside the palette, and that the influence
// layout the drivers will walk fits the streams (fixed stride: vertices x
// influences per vertex at most the entries; influence ranges: ascending,
// within the vertex count, covering at most the entries). A request that
// fails logs one ERR1 message under "ParticlesToolbox" and starts nothing,
// so the drivers never read outside the palette or the streams.
//
// The asynchronous path splits the vertices into at most m_MaxJobs (1 to 64)
// jobs of at least m_MinVerticesPerJob (32 or more) vertices, the last job
// taking the remainder, joined by one merge job that merges the bounds of the
// skinned positions, calls the completion callback and triggers the
// skinner's event. One request per skinner is in flight: a start while one
// is in flight first waits for it. Inputs, streams and palette stay valid and
// unchanged until the wait returns.
//
// Each job renormalises its normals (the packed routine at stride 16, which
// does not keep the fourth float) and tangents (the strided routine, which
// keeps tangent w) unless SkinnerFlag_NoRenormalize is set. Weights are used
// as stored: nothing renormalises them.
#pragma once

#include "ge_skinning_streams.h"
#include "kr_jobs.h"
#include "kr_thread_pool.h"
#include "kr_locks.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"
#include "mt_aabb.h"
#include "mt_matrix.h"
#include "mt_vector.h"

namespace Flarewisp
{
	struct SSkinnerInput;

	// A callback bound to an object: a receiver and the function that calls
	// one of its members (virtual ones too). Empty when both are null.
	template<typename... _Args>
	struct TSkinnerCallback
	{
		typedef void	(*FCall)(void *object, _Args... args);

		void	*m_Object = nullptr;
		FCall	m_Call = nullptr;

		bool	Empty() const { return m_Call == nullptr; }
		void	operator()(_Args... args) const { m_Call(m_Object, args...); }

		template<typename T, void (T::*_Method)(_Args...)>
		static TSkinnerCallback	Make(T *object)
		{
			return TSkinnerCallback{ object, [](void *o, _Args... args) { (static_cast<T*>(o)->*_Method)(args...); } };
		}
	};
	// (vertex start, vertex count, input) of one job's range.
	typedef TSkinnerCallback<u32, u32, const SSkinnerInput &>	SSkinnerRangeCallback;
	// Once per asynchronous request, with the request.
	typedef TSkinnerCallback<const SSkinnerInput &>				SSkinnerCompleteCallback;

	enum ESkinnerFlags : u32
	{
		SkinnerFlag_NoRenormalize = 1,			// normals and tangents left as the drivers wrote them
		SkinnerFlag_UseInfluenceSpans = 2,		// drivers use the streams' influence ranges when present
	};

	struct SSkinnerInput
	{
		// The request.
		const CBaseSkinningStreams			*m_SkinningStreams = nullptr;
		TStridedMemoryView<const CFloat3>	m_InPositions;
		TStridedMemoryView<const CFloat3>	m_InNormals;
		TStridedMemoryView<const CFloat4>	m_InTangents;		// w = handedness
		TStridedMemoryView<CFloat4>			m_OutPositions;
		TStridedMemoryView<CFloat4>			m_OutNormals;
		TStridedMemoryView<CFloat4>			m_OutTangents;
		SSkinnerRangeCallback				m_PreSkinCallback;
		SSkinnerRangeCallback				m_PostSkinCallback;
		SSkinnerCompleteCallback			m_SkinCompleteCallback;
		u64									m_UserData = 0;		// carried, never read
		u32									m_Flags = SkinnerFlag_UseInfluenceSpans;
		u32									m_MinVerticesPerJob = 1024;
		u32									m_MaxJobs = 32;

		// Set by the skinner per job.
		const CFloat4x4						*m_SkinMatrices = nullptr;
		CFloat4								*m_BoundsMin = nullptr;
		CFloat4								*m_BoundsMax = nullptr;
		u32									m_VertexStart = 0;
		u32									m_VertexCount = 0;

		void	CopyRequest(const SSkinnerInput &other);	// the request fields, the per-job ones cleared
	};

	// Skins m_VertexCount vertices from m_VertexStart and writes the bounds of
	// the skinned positions through m_BoundsMin / m_BoundsMax.
	typedef void	(*SkinningFunc)(const SSkinnerInput &input);

	class CSkinningHelper
	{
	public:
		static constexpr u32	kTableSize = 16;

		// Binds the "SIMD" table, listens to CPU capability changes (binding it
		// again), creates the two job pools. False when a pool cannot be
		// allocated (the table stays bound).
		static bool		Startup();
		// Waits for every pooled job, frees the pools, stops listening, clears the table.
		static void		Shutdown();

		// Logs the binding (INFO) and copies the table; a null entry asserts.
		static void		BindSkinners(const SkinningFunc (&table)[kTableSize], const char *name);
		static void		ClearSkinners();
		// Bit 0 positions, bit 1 normals, bit 2 tangents (inputs present), bit 3
		// 16-bit bone indices.
		static u32		SkinnerIndex(const SSkinnerInput &input);

		// The drivers.
		static void		Skin_P_u8(const SSkinnerInput &input);
		static void		Skin_PN_u8(const SSkinnerInput &input);
		static void		Skin_PNT_u8(const SSkinnerInput &input);
		static void		Skin_Any_u8(const SSkinnerInput &input);
		static void		Skin_Any_u16(const SSkinnerInput &input);

		static const SkinningFunc	s_SkinnersSIMD[kTableSize];
		static SkinningFunc			s_Skinners[kTableSize];
	};

	// Per-thread statistics of the drivers: 256 slots (one per kernel thread
	// id; any other id, the invalid one included, uses slot 0), 128 bytes apart.
	// Counter 0 driver calls, 3 vertices, 7 time-stamp ticks; 11 to 15 the
	// vertices skinned with 1, 2, 3, 4, and 5 or more influences (the
	// fixed-stride path credits its influences per vertex, capped at 5).
	// Plain additions: threads sharing slot 0 may lose counts.
	class CSkinnerStats
	{
	public:
		static constexpr u32	kCounters = 16;
		static constexpr u32	kSlots = 256;

		u32		m_Counters[kCounters] = {};

		static CSkinnerStats	&ThreadSlot(u32 threadId);
		static void				SumAll(CSkinnerStats &out);
		static void				ResetAll();
		CSkinnerStats			&operator+=(const CSkinnerStats &other);
	};

	class CSkinMergeJob;

	class CSkeletalSkinnerSimple : public CNonCopyable
	{
	public:
		CSkeletalSkinnerSimple();
		~CSkeletalSkinnerSimple();		// does not wait

		// Starts the request (or, when synchronous, skins it at once on this
		// thread: no merge job, no completion callback, no bounds). A null pool
		// is replaced by the default pool, written back.
		void	AsyncSkinStart(TMemoryView<const CFloat4x4> palette, const SSkinnerInput &request, Threads::PAbstractPool &pool, bool synchronous);
		// True when a request had completed (after waiting when blocking): its
		// merged bounds go to outBounds (when not null) and the request is
		// forgotten. False when none is in flight or, not blocking, not done.
		bool	AsyncSkinWait(CAABB *outBounds, bool blocking, Threads::PAbstractPool &pool);

		bool	InFlight() const;

	private:
		CEvent					m_DoneEvent;
		TRefPtr<CSkinMergeJob>	m_MergeJob;
	};
}
