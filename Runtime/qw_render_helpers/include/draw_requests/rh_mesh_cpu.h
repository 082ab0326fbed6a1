// The CPU mesh drawer and its execs: the per-frame bookkeeping of one batch of
// mesh draw requests, one transform per enabled particle, and copies of the
// renderer's additional inputs beside the transforms.
//
// Drawers::CMesh_CPU, once per frame and batch, on the render thread:
//  1. Prepare (requests): waits for a launch still in flight, resets, sums the
//     enabled particles and builds the buckets: every (LOD level, submesh)
//     pair of the first request's mesh is a bucket, levels in order. A
//     particle goes to base(level) + submesh (level: the LOD value clamped to
//     the levels; submesh: the truncated mesh id clamped to the level's
//     submeshes, 0 when negative; both 0 without their stream; a level without
//     submeshes lands in a neighbouring bucket). m_Indices gives each enabled
//     particle (requests, used pages, particles in order) its output position,
//     so that a bucket's instances are contiguous. Without mesh ids every
//     submesh of a level shares that level's range and count. False for no
//     enabled particle or when an array cannot grow.
//  2. the owner resets and fills its execs, registers them (AddExecPage for
//     the transforms, AddExecAfterAllPages for the copies), then LaunchTasks.
//  3. WaitTasksAndClear waits for the finish event; TryWaitTasksAndClear
//     never blocks.
// The launch gives every used page a pages-batch task that runs the page list
// with the page's record (particle offset = index into m_Indices of its first
// enabled particle); the exec-callback task E runs the after-all-pages list
// (ending with Exec_TriggerFinish) once every page task has run; the
// post-render job waits for E. Every task is taken before anything is
// submitted: when one cannot be had, or without a worker pool
// (m_UseWorkerPool false, or no default pool), the whole launch runs on the
// calling thread in the same order, the post-render job waits for nothing and
// the finish event still fires, so a wait never hangs.
//
// Drawers::CMesh_Exec_Matrices (page callback) writes row-major transforms
// with row vectors: rows 0 to 2 the rotated axes scaled by the particle's
// scale (float3 x float, absent = 1) times m_MeshScale, row 3 the position
// times m_PositionScale (4x4: last column (0, 0, 0, 1); 4x3: the same matrix
// without it). One output is set: m_Matrices (by output position),
// m_PerMeshMatrices (one view per bucket, by position within the bucket) or
// m_Matrices4x3. An output position past an output's end lands on its last
// entry. An absent orientation is the identity, an absent scale stream 1, a
// page without float3 positions puts its instances at the origin. The
// kernels ComputeMeshTransforms4x4/4x3 run four particles at a time on
// aligned, packed streams and report any other layout once per kernel to the
// slow-path monitor; both paths give the same bits.
//
// Drawers::CMesh_Exec_CopyField (after-all-pages callback) copies additional
// inputs (4, 8, 12 or 16 bytes) of every enabled particle to its output
// position (m_FieldsToCopy) or to its position within its bucket
// (m_PerMeshFieldsToCopy, one destination per bucket). An input whose stream
// has another type logs "Mesh Additional Field (%u) %s incompatible with
// Particle Field of Type %s" and the request is skipped (still counted).
//
// From LaunchTasks to the finish event the drawer is read-only for everyone;
// workers write disjoint output entries and per-thread statistics.
#pragma once

#include "rh_draw_tasks.h"
#include "rh_draw_requests.h"

#include "kr_locks.h"
#include "mt_matrix.h"
#include "mt_quaternion.h"

namespace Flarewisp
{
	namespace Drawers
	{
		class CMesh_Exec_Matrices;
		class CMesh_Exec_CopyField;

		class CMesh_CPU : public SMesh_PageCallbacks
		{
		public:
			typedef TCallbackList<CMesh_CPU*>		CDrawerCallbacks;
			typedef TCallbackList<SMesh_ExecPage*>	CPageCallbacks;

			CMesh_CPU();
			~CMesh_CPU();

			bool	Prepare(TMemoryView<const SMesh_DrawRequest* const> requests);
			// Buckets and output positions of m_Requests; false when an array
			// cannot grow.
			bool	ComputeMeshCountAndIndices();
			u32		TotalParticleCount() const { return m_TotalParticles; }

			// False, nothing added, without a request; else true (a list that
			// cannot grow drops the callback).
			bool	AddExecPage(CMesh_Exec_Matrices *exec);
			bool	AddExecAfterAllPages(CMesh_Exec_CopyField *exec);

			void	LaunchTasks(CAsynchronousJob *postRender, bool wake);
			void	WaitTasksAndClear(bool clear);
			// True while the tasks still run.
			bool	TryWaitTasksAndClear(bool clear);
			void	Exec_TriggerFinish(CMesh_CPU *drawer);
			// The per-frame state reset (storage kept); ClearExecs empties the
			// callback lists only.
			void	Clear();
			void	ClearExecs();

			// Whether a launch is in flight.
			bool	Busy() const { return __atomic_load_n(&m_TasksDone, __ATOMIC_ACQUIRE) == 0; }

			bool	m_UseWorkerPool = true;
			TMemoryView<const SMesh_DrawRequest* const>	m_Requests;		// not owned
			u32		m_TotalParticles = 0;
			TArray<u32>	m_PerMeshParticleCount;
			TArray<u32>	m_PerMeshBufferOffset;
			bool	m_HasMeshIDs = false;
			bool	m_HasMeshLODs = false;
			TArray<u32>	m_Indices;
			PAsynchronousJob	m_PostRenderJob;
			CEvent	m_FinishEvent;
			u32		m_TasksDone = 1;

		private:
			bool	_Triggers(const CDrawerCallbacks &list) const;
			u32		_FillUnwritten(u32 *slice, u32 n, const TStridedMemoryView<const u8> &enabled, u32 particles, u32 spill) const;
			void	_RunSync();
			TArray<TRefPtr<Task::CMesh_CPU_PagesBatch>>	m_PageTasks;	// one launch's, emptied after it
		};

		// Grows an array of counts as the mesh drawer does: exactly n from no
		// storage, n + n/2 + 8 when the capacity is below n; false (unchanged)
		// when that cannot be allocated. New elements are not meaningful.
		bool	ResizeCounts(TArray<u32> &array, u32 n);

		// Four rows of three floats: a 4x4 transform without its last column.
		typedef CFloat4x3	CMeshTransform4x3;

		CMeshTransform4x3	FromRotationTranslation4x3(const CQuaternion &q, const CFloat3 &t);

		// One transform per enabled particle of `positions`, written one after
		// the other from `out`; the count written. Empty views: scale (1, 1, 1),
		// scale 1, every particle enabled.
		u32		ComputeMeshTransforms4x4(CFloat4x4 *out, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const CFloat4> &orientations,
										 const TStridedMemoryView<const CFloat3> &scales3, const TStridedMemoryView<const float> &scales,
										 const TStridedMemoryView<const u8> &enabled, float meshScale, float positionScale);
		u32		ComputeMeshTransforms4x3(CMeshTransform4x3 *out, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const CFloat4> &orientations,
										 const TStridedMemoryView<const CFloat3> &scales3, const TStridedMemoryView<const float> &scales,
										 const TStridedMemoryView<const u8> &enabled, float meshScale, float positionScale);

		class CMesh_Exec_Matrices
		{
		public:
			TStridedMemoryView<CFloat4x4>						m_Matrices;
			TStridedMemoryView<TStridedMemoryView<CFloat4x4>>	m_PerMeshMatrices;
			TStridedMemoryView<CMeshTransform4x3>				m_Matrices4x3;
			float	m_MeshScale = 1.0f;
			float	m_PositionScale = 1.0f;

			void	Reset() { *this = CMesh_Exec_Matrices(); }
			// How many of the three outputs are set.
			u32		OutputCount() const { return u32(!m_Matrices.Empty()) + u32(!m_PerMeshMatrices.Empty()) + u32(!m_Matrices4x3.Empty()); }
			void	operator()(SMesh_ExecPage *page);
		};

		struct SMesh_CopyFieldOutput
		{
			u32						m_AdditionalInputIndex = 0;		// into the request's m_AdditionalInputs
			TStridedMemoryView<u8>	m_Output;						// count in elements, stride in bytes
		};

		struct SMesh_CopyFieldPerMeshOutput
		{
			u32										m_AdditionalInputIndex = 0;
			TStridedMemoryView<TStridedMemoryView<u8>>	m_PerMeshOutputs;	// one per bucket, in bucket order
		};

		class CMesh_Exec_CopyField
		{
		public:
			TStridedMemoryView<const SMesh_CopyFieldOutput>			m_FieldsToCopy;
			TStridedMemoryView<const SMesh_CopyFieldPerMeshOutput>	m_PerMeshFieldsToCopy;

			void	Reset() { *this = CMesh_Exec_CopyField(); }
			// Exactly one list set, and its entries of the same element total
			// (entries with no element aside).
			bool	OutputsAgree() const;
			// Every field of every request of the drawer.
			void	operator()(CMesh_CPU *drawer);
			// The same for one page (not registered by the batch drawer).
			void	operator_page(SMesh_ExecPage *page);
		};
	}
}
