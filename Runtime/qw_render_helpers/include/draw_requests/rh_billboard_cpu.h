// The CPU billboard drawer and its execs: the per-frame bookkeeping of one
// batch of billboard draw requests and the task graph that fills the host's
// mapped buffers through the billboarders (rh_billboarders.h).
//
// Drawers::CBillboard_CPU, once per frame and batch, on the render thread:
//  1. Prepare (requests): resets the drawer (waiting for a launch still in
//     flight), caches one billboarder per mode, orders the requests (4-vertex
//     billboarders first, each group in the given order) and sums particles,
//     vertices and indices in 64 bits. False for no particle, a mode without
//     billboarder, or totals beyond 32 bits (no wrapped size reaches a host).
//  2. the owner registers execs in the callback lists (AddIndicesExec for the
//     index execs), then LaunchTasks (post-render job, wake).
//  3. WaitTasks (clear) waits for the finish event; TryWaitTasksAndClear
//     never blocks.
// Buffers are laid out by request, page, then enabled particle. Every page
// gets a pages-batch task B (the page callbacks) and, when the after-page
// list is used, B' run inline after B; A (after-all-pages list) waits for
// every B; the sort jobs and C (mixed sorted indices) start at once; F (the
// finish list, whose first entry triggers the finish event) waits for B',
// the sorts, C and A; the post-render job waits for F. Without a worker pool
// (m_UseWorkerPool false, or no default pool) every task runs inline in that
// order.
//
// Memory exhaustion never leaves a wait hanging nor a share of the buffers
// unwritten: when F, A (or C when needed) cannot be had, the launch runs
// synchronously on the calling thread; a page whose tasks cannot be had runs
// inline before the launch goes on; a sort job that cannot be built runs the
// exec's sorted operation inline. F triggers the finish event as its last act
// in every case.
//
// From LaunchTasks to the finish event the drawer is read-only for everyone;
// the workers write disjoint output ranges and per-thread statistics.
#pragma once

#include "rh_draw_tasks.h"
#include "rh_draw_requests.h"
#include "rh_billboarders.h"

#include "ge_triangle_sorter.h"
#include "kr_locks.h"

namespace Flarewisp
{
	namespace Drawers
	{
		class CBillboard_CPU;

		// An output of the whole batch buffer: element count and byte stride; the
		// execs move the pointer to each page's window themselves.
		template<typename T>
		struct TOutputView
		{
			T		*m_Data = nullptr;
			u32		m_Count = 0;
			u32		m_Stride = sizeof(T);

			bool	Empty() const { return m_Data == nullptr || m_Count == 0; }
			// Element `element` of the buffer, addressed by the stride.
			T		*At(u32 element) const { return reinterpret_cast<T*>(reinterpret_cast<u8*>(m_Data) + u64(element) * m_Stride); }
		};
		// The outputs of the billboard and ribbon additional-input copies: the
		// fields and whether they go per vertex (each exec fills them its own way).
		struct SCopyFieldOutputs
		{
			struct SField
			{
				u32					m_AdditionalInputIndex = 0;		// into the request's m_AdditionalInputs
				TOutputView<u8>		m_Output;						// count in elements, stride in bytes
			};
			TStridedMemoryView<const SField>	m_Fields;
			bool								m_PerVertex = true;

			// Fields present and every non-empty output of the same count.
			bool	OutputsAgree() const;
		};

		// The output and sort state of the billboard and ribbon index execs.
		struct SIndexOutputs
		{
			s32						m_SortMode = -1;	// < 0: the drawer's m_AutoSort; 0: never; > 0: always
			CFloat3					m_SortOrigin = CFloat3(0.0f);
			void					*m_Indices = nullptr;
			u32						m_IndexCount = 0;
			u32						m_VertexLimit = 0xFFFFFFFFu;
			bool					m_Indices32 = false;
			CTriangleSorterParallel	m_Sorter;
			TArray<u32>				m_Pattern;		// the uniform billboarder's pattern, kept between frames
			void					*m_Scratch = nullptr;
			u32						m_ScratchSize = 0;

			bool	HasIndexBuffer() const { return m_Indices != nullptr && m_IndexCount != 0; }
			// The fields above back to their defaults (the sorter and the pattern
			// keep their storage).
			void	ResetOutputs();
			// Sorted when the exec says so, or by the drawer's own choice.
			bool	IsSortedBy(bool drawerAutoSort) const { return m_SortMode > 0 || (m_SortMode < 0 && drawerAutoSort); }
		};

		// ... with its footprint: the bytes written per element.
		template<typename T>
		struct TOutputViewWithFootprint : public TOutputView<T>
		{
			u32		m_Footprint = 12;
		};

		// Positions, normals and tangents of one view through the billboarder's
		// position kernel. The matrix is the view's billboarding matrix (rows:
		// side, up, depth axes and position).
		class CBillboard_Exec_Geometry
		{
		public:
			CFloat4x4							m_ViewMatrix = CFloat4x4(0.0f);
			float								m_Scale = 1.0f;
			TOutputViewWithFootprint<CFloat3>	m_Positions;
			TOutputViewWithFootprint<CFloat3>	m_Normals;
			TOutputView<CFloat4>				m_Tangents;

			void	Reset() { *this = CBillboard_Exec_Geometry(); }
			// At least one output present, and every present one counts the
			// positions' elements.
			bool	OutputsAgree() const;
			void	operator()(SBillboard_ExecPage *page);
		};

		// Texture coordinates: atlas rectangles (one or two sets, and the raw
		// ones when the request asks for them) or the plain corners.
		class CBillboard_Exec_Texcoords
		{
		public:
			bool					m_SkipAtlas = false;
			TOutputView<CFloat2>	m_Texcoords;
			TOutputView<CFloat2>	m_Texcoords2;
			TOutputView<CFloat2>	m_RawTexcoords;

			void	Reset() { *this = CBillboard_Exec_Texcoords(); }
			bool	OutputsAgree() const;
			void	operator()(SBillboard_ExecPage *page);
		};

		// Copies of additional inputs: per vertex (every vertex of a particle
		// gets its value) or per particle. Element sizes 4, 8, 12 and 16.
		class CBillboard_Exec_CopyField : public SCopyFieldOutputs
		{
		public:
			void	Reset() { *this = CBillboard_Exec_CopyField(); }
			void	operator()(SBillboard_ExecPage *page);
		};

		// Indices of one buffer: unsorted per page, or sorted over the whole
		// batch by depth from m_SortOrigin (or by the sort-key stream).
		class CBillboard_Exec_Indices : public SIndexOutputs
		{
		public:
			bool					m_FlagOutput = false;		// kept for the host; read by nobody here
			CBillboard_CPU			*m_Drawer = nullptr;
			TBoundCallback<float, float>	m_TimingCallback;

			// The outputs back to their defaults (the sorter keeps its storage).
			void	Reset() { ResetOutputs(); m_FlagOutput = false; }
			bool	IsSorted(const CBillboard_CPU &drawer) const;

			// Page operation: the page's indices.
			void	operator()(SBillboard_ExecPage *page);
			// Batch operation: sorts and writes every index on this thread.
			void	RunSorted(CBillboard_CPU *drawer);
			// Sets the sorter up for the drawer's batch; false when nothing can be
			// sorted (no buffer, scratch too small, no uniform billboarder).
			bool	PrepareSorter(CBillboard_CPU &drawer);
			// The batch's indices in drawing order, for a sort whose inputs could
			// not all be gathered (out of memory): the buffer stays drawable.
			void	WriteUnsorted(const CBillboard_CPU &drawer);
		};

		// Scratch and registration of index execs (see the header).
		u32		IndicesScratchSize(const CBillboard_Exec_Indices &exec, const CBillboard_CPU &drawer);
		TMemoryView<const SSortEntry>	ParticleKeysView(const CBillboard_Exec_Indices &exec, const CBillboard_CPU &drawer);
		TMemoryView<const SSortEntry>	TriangleKeysView(const CBillboard_Exec_Indices &exec, const CBillboard_CPU &drawer);
		// Always true; a list that cannot grow drops the exec.
		bool	AddIndicesExec(CBillboard_Exec_Indices &exec, CBillboard_CPU &drawer, void *scratch, u32 scratchSize);
		// The parallel sort of a sorted exec, submitted with its finish job still
		// held; null when there is nothing to sort or no job could be built (the
		// caller then runs RunSorted).
		PAsynchronousJob	CreateSortJob(CBillboard_Exec_Indices &exec, CBillboard_CPU &drawer, bool &nothingToSort);

		class CBillboard_CPU : public SBillboard_PageCallbacks
		{
		public:
			typedef TCallbackList<CBillboard_CPU*>	CDrawerCallbacks;

			CBillboard_CPU();
			~CBillboard_CPU();

			bool	Prepare(TMemoryView<const SBillboard_DrawRequest* const> requests);
			void	LaunchTasks(CAsynchronousJob *postRender, bool wake);
			void	WaitTasks(bool clear);
			bool	TryWaitTasksAndClear(bool clear);
			void	Exec_TriggerFinish(CBillboard_CPU *drawer);
			// The cached billboarder of a mode, made on first use (a failure is
			// cached as null too).
			const CBillboarder	*GetBillboarder(u32 mode);
			void	Clear();
			void	ClearAndFree();
			void	ReportIndexTimings(float cycles, float seconds);

			// Whether the last launch gathered the sort inputs of every page.
			bool	SortInputsComplete() const;
			// Whether a launch is in flight.
			bool	Busy() const { return __atomic_load_n(&m_TasksDone, __ATOMIC_ACQUIRE) == 0; }

			CDrawerCallbacks	m_ExecIndicesMixed;
			CDrawerCallbacks	m_ExecAfterAllPages;
			TArray<CBillboard_Exec_Indices*>	m_SortedIndicesExecs;
			CDrawerCallbacks	m_ExecFinish;
			bool	m_UseWorkerPool = true;
			bool	m_MixedIndexCounts = false;
			bool	m_AutoSort = false;
			// Sorts by distance from the sort origin unless the last request's
			// renderer asks for its key ("Transparent.SortMode" not 0) and binds one.
			bool	m_SortByPosition = true;
			TArray<const SBillboard_DrawRequest*>	m_Requests;
			CEvent	m_FinishEvent;
			u32		m_TasksDone = 1;
			const CBillboarder	*m_UniformBillboarder = nullptr;
			u32		m_QuadRequestCount = 0;
			u32		m_QuadParticleCount = 0;
			TArray<TStridedMemoryView<const CFloat3>>	m_SortPositions;
			PAsynchronousJob	m_PostRenderJob;
			TArray<TStridedMemoryView<const float>>		m_SortKeys;
			TArray<TStridedMemoryView<const u8>>		m_SortEnabled;
			TArray<u32>			m_SortEnabledCounts;
			TArray<u32>			m_PageVertexCounts;
			TArray<TMemoryView<const u32>>	m_PageIndexPatterns;	// each allocated by the drawer
			u32		m_GatheredPages = 0;		// pages the last launch visited
			u32		m_TotalParticles = 0;
			u32		m_TotalVertices = 0;
			u32		m_TotalIndices = 0;
			float	m_MinSizeBound = 0.0f;
			CBillboarder	*m_Billboarders[__MaxBillboardModes] = {};

		private:
			struct SLaunch;
			void	_FreePatterns();
			void	_RunPageInline(SBillboard_ExecPage &page);
			void	_Gather(SLaunch &launch, const SBillboard_DrawRequest &request, const SPageEntry &page, const CBillboarder *billboarder);
			void	_RunSync();
			bool	_Triggers(const CDrawerCallbacks &list);
			bool	m_CreatedModes[__MaxBillboardModes] = {};
		};

		// Typed view of one stream of a page: empty when the stream id is
		// invalid, missing from the page or of another base type.
		template<typename T>
		TStridedMemoryView<const T>	PageStream(const SPageEntry &page, u32 streamId, s32 baseType)
		{
			const CParticleStreamToRender_MainMemory	*owner = page.m_Owner;
			if (owner == nullptr || streamId == kInvalidIndex || streamId >= owner->StreamDefs().Count() || owner->StreamDefs()[streamId].m_Type != u32(baseType))
				return TStridedMemoryView<const T>();
			const TStridedMemoryView<const u8>	v = owner->StreamView(page, streamId);
			return TStridedMemoryView<const T>(reinterpret_cast<const T*>(v.Data()), v.Count(), v.Stride());
		}
	}
}
