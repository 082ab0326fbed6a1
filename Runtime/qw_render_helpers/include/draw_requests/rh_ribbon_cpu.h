// The CPU ribbon drawer and its execs: the per-frame bookkeeping of one batch
// of ribbon draw requests and the task graph that fills the host's mapped
// buffers through the ribbon billboarders (rh_ribbon_billboarders.h).
//
// A ribbon is a chain of particles sharing a parent. Every request's drawn
// particles are first sorted into chains by a 64-bit key
// (rh_ribbon_sort_keys.h); all geometry follows that order: sorted particle
// k of a request owns its vertex block k x v .. (k + 1) x v - 1 and index
// block k x i .. (k + 1) x i - 1 (v, i: the billboarder's vertices and
// indices per particle), after the request's offsets in the batch.
//
// Drawers::CRibbon_CPU, once per frame and batch, on the render thread:
//  1. Prepare (requests): resets the drawer (waiting for a launch in flight),
//     gives every request its billboarder (cached by (mode, count)) and
//     sorter, sums particles, vertices and indices in 64 bits, and sizes the
//     sort scratch (m_SortScratchSize). False for no particle, a shape
//     without billboarder, a billboarder of 0 vertices or indices, totals
//     beyond 32 bits, or memory exhausted.
//  2. the owner points m_SortScratch at m_SortScratchSize bytes (16-byte
//     aligned), registers the execs in m_ExecBatch (AddIndicesExec for the
//     index execs), then LaunchTasks (post-render job, wake).
//  3. WaitTasks (clear) waits for the finish event; TryWaitTasksAndClear
//     never blocks. The totals stay readable until the next Prepare.
//
// The graph of a launch with a worker pool: per request its sort job S, then
// work tasks W of one slice of kSliceParticles sorted particles each, in runs
// of kRunParticles (m_ExecBatch), and one
// task per m_ExecWholeRequest entry, all after S; the after-sort task A
// (m_ExecAfterSort) after every S (and after the join J when tubes need
// their quad centres); sorted index jobs after A (and J with tube centres);
// J after every W; the finish task F after every W, every sorted index job
// and A, last triggering the finish event; the post-render job after F.
//
// Memory exhaustion never leaves a wait hanging nor a request undrawn:
// every task is taken before anything is submitted, and when one cannot be
// had the whole launch runs on the calling thread (as without a pool); a
// request whose sort job cannot be built sorts inline; a sorted index exec
// whose parallel sort cannot be built runs its pass at the head of F.
//
// From LaunchTasks to the finish event the drawer is read-only for everyone;
// tasks write disjoint vertex and index ranges and per-thread statistics.
#pragma once

#include "rh_draw_tasks.h"
#include "rh_draw_requests.h"
#include "rh_billboard_cpu.h"
#include "rh_ribbon_billboarders.h"
#include "rh_ribbon_sort_keys.h"

#include "kr_parallel_sort.h"
#include "ge_triangle_sorter.h"
#include "ge_rectangle_list.h"

namespace Flarewisp
{
	namespace Drawers
	{
		class CRibbon_CPU;
		struct SRibbon_Batch;

		// A request's chain sort. Whatever sorter a drawer's factory makes, it
		// publishes its results here (valid once its sort ran): the key mask
		// under which neighbours share a ribbon, the sorted keys and the sorted
		// (page, particle) pairs, one 16-byte sort entry apart.
		class IRibbonSorter
		{
		public:
			virtual ~IRibbonSorter() {}
			// The drawer releases sorters with Mem::Delete.
			static void	operator delete(void *ptr);

			// The parallel sort's finish job, still holding its launch count; null
			// when none could be built (nothing ran).
			virtual PAsynchronousJob	LaunchSortJob(CRibbon_CPU &drawer, SRibbon_Batch &batch, void *scratch) = 0;
			// The sort on the calling thread.
			virtual void	SortNow(CRibbon_CPU &drawer, SRibbon_Batch &batch, void *scratch) = 0;
			// 16-byte scratch entries the request's sort needs.
			virtual u32		ScratchEntryCount(const SRibbon_DrawRequest &request) const = 0;

			u64								m_RibbonKeyMask = kRibbonSortKeyMask;
			TStridedMemoryView<const u64>	m_SortedKeys;
			TRibbonIndexView				m_SortedEntries;
		};

		// The default sorter: the key sort of rh_ribbon_sort_keys.h on the
		// parallel sort's 16-byte form.
		class CRibbonSorter : public IRibbonSorter
		{
		public:
			~CRibbonSorter() override {}

			PAsynchronousJob	LaunchSortJob(CRibbon_CPU &drawer, SRibbon_Batch &batch, void *scratch) override;
			void	SortNow(CRibbon_CPU &drawer, SRibbon_Batch &batch, void *scratch) override;
			// 2 x (enabled particles rounded up to even).
			u32		ScratchEntryCount(const SRibbon_DrawRequest &request) const override;

			TParallelSort<CRibbon_ThreadSort_Policy>	m_Policy;

		private:
			void	_Setup(CRibbon_CPU &drawer, SRibbon_Batch &batch);
		};

		// One request of the batch. Page views point into the drawer's
		// m_PageViews (set by the launch).
		struct SRibbon_Batch
		{
			const SRibbon_DrawRequest	*m_Request = nullptr;
			const CRibbonBillboarder	*m_Billboarder = nullptr;
			IRibbonSorter				*m_Sorter = nullptr;		// owned
			u32							m_ParticleOffset = 0;
			u32							m_VertexOffset = 0;
			u32							m_IndexOffset = 0;
			const SRibbonPageStreams	*m_PageViews = nullptr;
			u32							m_PageCount = 0;
			u8							m_CacheFlagBit7 = 0;

			// The per-page table of one page-view member of this request.
			template<typename T>
			TRibbonPageTable<T>	Table(TStridedMemoryView<const T> SRibbonPageStreams::*member) const { return SRibbonPageStreams::Table(m_PageViews, m_PageCount, member); }
		};

		// Positions, normals, tangents and UV factors of one view through the
		// billboarder's position kernel (writes of 16 bytes per vertex: outputs
		// of a smaller stride go through a block on the stack).
		class CRibbon_Exec_Geometry
		{
		public:
			CFloat4x4				m_ViewMatrix = CFloat4x4(0.0f);
			float					m_Scale = 1.0f;
			TOutputView<CFloat3>	m_Positions;
			TOutputView<CFloat3>	m_Normals;
			TOutputView<CFloat4>	m_Tangents;
			TOutputView<CFloat2>	m_UVFactors2;
			TOutputView<CFloat4>	m_UVFactors4;

			void	Reset() { *this = CRibbon_Exec_Geometry(); }
			// At least one output present, and every present one counts the
			// positions' elements.
			bool	OutputsAgree() const;
			void	operator()(SRibbon_WorkRecord *work);
		};

		// Texture coordinates: the plain fill, atlas frames, texture-U
		// streams, second and raw texture coordinates.
		class CRibbon_Exec_Texcoords
		{
		public:
			TOutputView<CFloat2>	m_Texcoords;
			bool					m_Plain = false;
			TOutputView<CFloat2>	m_Texcoords2;
			TOutputView<CFloat2>	m_RawTexcoords;

			void	Reset() { *this = CRibbon_Exec_Texcoords(); }
			bool	OutputsAgree() const;
			void	operator()(SRibbon_WorkRecord *work);
		};

		// Per-vertex texture rectangles (UV remaps), one or two sets.
		class CRibbon_Exec_AtlasRects
		{
		public:
			TOutputView<CFloat4>	m_Rects;
			TOutputView<CFloat4>	m_Rects2;

			void	Reset() { *this = CRibbon_Exec_AtlasRects(); }
			bool	OutputsAgree() const;
			void	operator()(SRibbon_WorkRecord *work);
		};

		// Copies of additional inputs, in sorted order: per vertex (the first
		// half of a particle's block gets its value, the second half its
		// successor's; a run's last particle repeats its own) or per particle.
		// Element sizes 4, 8, 12 and 16; outputs addressed by their stride.
		class CRibbon_Exec_CopyField : public SCopyFieldOutputs
		{
		public:
			void	Reset() { *this = CRibbon_Exec_CopyField(); }
			void	operator()(SRibbon_WorkRecord *work);
		};

		// Indices of one buffer: unsorted per work record, or sorted by depth
		// from m_SortOrigin (or by the sort-key stream) over the whole batch.
		class CRibbon_Exec_Indices : public SIndexOutputs
		{
		public:
			// The uniform billboarder's pattern: inline for every shape the factory
			// makes, so a sort never fails for want of it; m_Pattern beyond.
			static constexpr u32	kInlinePattern = 128;
			u32						m_InlinePattern[kInlinePattern] = {};

			// The outputs back to their defaults (the sorter keeps its storage).
			void	Reset() { ResetOutputs(); }
			bool	IsSorted(const CRibbon_CPU &drawer) const;

			// Work-record operation: the record's indices, unsorted.
			void	operator()(SRibbon_WorkRecord *work);
			// Sorts and writes every index of the batch on this thread.
			void	RunSorted(CRibbon_CPU *drawer);
			// Sets the sorter up for the drawer's batch; false when nothing can be
			// sorted (no buffer, scratch too small, no billboarder or pattern).
			bool	PrepareSorter(CRibbon_CPU &drawer);
			// The sorted entries the last sort left at the scratch's start (one
			// per particle, back to front: key ~bits(d^2), value the first vertex).
			TMemoryView<const SSortEntry>	SortedParticles(const CRibbon_CPU &drawer) const;
		};

		// Scratch bytes of an index exec: 0 when it does not sort.
		u32		IndicesScratchSize(const CRibbon_Exec_Indices &exec, const CRibbon_CPU &drawer);
		// Always true; a list that cannot grow drops the exec.
		bool	AddIndicesExec(CRibbon_Exec_Indices &exec, CRibbon_CPU &drawer, void *scratch, u32 scratchSize);
		// The exec's parallel sort, its leaves after `prerequisite`, submitted
		// with its finish job still held; null when none could be built.
		PAsynchronousJob	CreateSortJob(CRibbon_Exec_Indices &exec, CRibbon_CPU &drawer, CAsynchronousJob *prerequisite);

		class CRibbon_CPU : public CNonCopyable
		{
		public:
			typedef TCallbackList<SRibbon_WorkRecord*>	CWorkCallbacks;
			typedef TCallbackList<CRibbon_CPU*>			CDrawerCallbacks;
			typedef IRibbonSorter	*(*FCreateSorter)();

			// Work is cut into runs of kRunParticles sorted particles (a per-vertex
			// input copy repeats a run's last particle), and each run into slices
			// of kSliceParticles, one work task each: a run alone would leave
			// most of a pool idle for a few thousand particles.
			static constexpr u32	kRunParticles = 4096;
			static constexpr u32	kSliceParticles = 256;
			static_assert(kRunParticles % kSliceParticles == 0, "a run is whole slices");

			CRibbon_CPU();
			~CRibbon_CPU();

			bool	Prepare(TMemoryView<const SRibbon_DrawRequest* const> requests);
			void	LaunchTasks(CAsynchronousJob *postRender, bool wake);
			void	WaitTasksAndClear(bool clear);
			void	WaitTasks(bool clear) { if (Busy()) WaitTasksAndClear(clear); }
			// True while the tasks still run.
			bool	TryWaitTasksAndClear(bool clear);
			void	Exec_TriggerFinish(CRibbon_CPU *drawer);
			void	Clear();
			void	ClearAndFree();
			void	ClearExecs();

			// The cached billboarder of a (mode, count) pair, made on first use.
			const CRibbonBillboarder	*GetBillboarder(u32 mode, u32 count);
			void	ReportSortTimings(float cycles, float seconds);
			void	ReportIndexTimings(const SRibbon_Batch *batch, float cycles, float seconds);
			static IRibbonSorter	*CreateDefaultSorter();

			u32		TotalParticleCount() const { return m_TotalParticles; }
			u32		TotalVertexCount() const { return m_TotalVertices; }
			u32		TotalIndexCount() const { return m_TotalIndices; }
			float	MinSizeBound() const { return m_MinSizeBound; }
			bool	Busy() const { return __atomic_load_n(&m_TasksDone, __ATOMIC_ACQUIRE) == 0; }
			// The request batches of the last Prepare.
			TMemoryView<const SRibbon_Batch>	Batches() const { return TMemoryView<const SRibbon_Batch>(m_RequestBatches.Data(), m_LastRequestCount); }

			CWorkCallbacks					m_ExecBatch;
			TArray<CWorkCallbacks::SExecCallback>	m_ExecWholeRequest;
			CDrawerCallbacks				m_ExecAfterSort;
			CDrawerCallbacks				m_ExecFinish;
			TArray<CRibbon_Exec_Indices*>	m_SortedIndicesExecs;
			bool							m_UseWorkerPool = true;
			FCreateSorter					m_CreateSorter = &CreateDefaultSorter;
			u32								m_SortScratchSize = 0;
			void							*m_SortScratch = nullptr;
			TMemoryView<const SRibbon_DrawRequest* const>	m_Requests;
			TArray<SRibbon_Batch>			m_RequestBatches;
			TArray<SRibbonPageStreams>		m_PageViews;
			TArray<u32>						m_ParticleVertexOffsets;
			TArray<CFloat4>					m_TubePlaneOffsets;		// 16 per particle
			u32								m_LastRequestCount = 0;
			bool							m_AutoSort = false;
			bool							m_NeedsTubePlaneOffsets = false;
			// Sorts by distance from the sort origin unless the last request's
			// renderer asks for its key ("Transparent.SortMode" not 0) and binds one.
			bool							m_SortByPosition = true;
			CEvent							m_FinishEvent;
			u32								m_TasksDone = 1;
			PAsynchronousJob				m_PostRenderJob;
			const CRibbonBillboarder		*m_UniformBillboarder = nullptr;
			u32								m_TotalParticles = 0;
			u32								m_TotalVertices = 0;
			u32								m_TotalIndices = 0;
			float							m_MinSizeBound = 0.0f;

		private:
			struct SCachedBillboarder
			{
				u32					m_Mode;
				u32					m_Count;
				CRibbonBillboarder	*m_Billboarder;
			};
			struct SLaunchTasks;
			void	_BuildBatchPageViews(SRibbon_Batch &batch);
			void	_ResizeBatches(u32 count);
			bool	_TakeTasks(SLaunchTasks &tasks);
			void	_RunSync();
			void	_Exec_DeferredSorts(CRibbon_CPU *drawer);

			TArray<SCachedBillboarder>		m_Billboarders;
			TArray<TRefPtr<Task::CRibbon_CPU_ExecCb>>	m_TakenWork;		// a launch's work tasks, taken first
			TArray<CRibbon_Exec_Indices*>	m_DeferredSorts;		// sorted passes run by F
			bool							m_VertexOffsetsSized = false;
		};

		// The per-page views of a request's page: the drawer's rule for every
		// stream (exposed for the batch drawer's reference and the tests).
		void	BuildRibbonPageViews(SRibbonPageStreams &record, const SRibbon_DrawRequest &request, const SPageEntry &page);
	}
}
