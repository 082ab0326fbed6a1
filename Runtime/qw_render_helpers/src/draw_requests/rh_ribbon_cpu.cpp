// The CPU ribbon drawer: request batches and totals, the page views, the
// chain sort of each request and the task graph of one launch.
#include "rh_ribbon_cpu.h"
#include "rh_task_pools.h"
#include "rh_render_helpers.h"
#include "rh_drawer_common.h"

#include "kr_scheduler.h"
#include "kr_thread_pool.h"
#include "kr_profiler_scope.h"
#include "ps_stats.h"
#include "cp_value_types.h"

#include <cmath>

namespace Flarewisp
{
	namespace Drawers
	{
		// The first kind of task runs a list of callbacks on the drawer, the second runs one
		// callback on one work record.
		typedef Task::CRibbon_CPU_ExecSortIndices	CDrawerTask;
		typedef Task::CRibbon_CPU_ExecCb			CWorkTask;

		namespace
		{
			// What an unbound stream reads (stride 0).
			alignas(16) const float	kZeroConstant[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
			// An unbound enabled stream reads this one byte for the whole page, so its particles
			// count as enabled.
			const u8				kEnabledConstant = 1;
			constexpr u32			kSortJobMinSize = 2048;

			// Grows to n elements: exactly n without storage, else n + n/2 + 8.
			template<typename T>
			bool	_GrowTo(TArray<T> &array, u32 n)
			{
				// The sum is taken in 64 bits so that it cannot wrap. With a capacity of 100,
				// asking for 120 reserves 120 + 60 + 8 = 188.
				if (n > array.Capacity() && !array.Reserve(array.Capacity() == 0 ? u64(n) : u64(n) + n / 2 + 8))
					return false;
				return array.Resize(n);
			}

			bool	_HasStream(const CParticleStreamToRender_MainMemory &stream, u32 id, s32 type)
			{
				// A bound id is not enough: it must lie within the declared streams and have the
				// declared type the caller is going to read.
				const TMemoryView<const SParticleStreamDef::SStream>	defs = stream.StreamDefs();
				return id != kInvalidIndex && id < defs.Count() && defs[id].m_Type == u32(type);
			}

			// The streams every drawn particle is read from: the chain ids its sort
			// keys come from, the position and width it is placed by, and the axis
			// of the modes laid out around one (a zero axis leaves them no finite
			// geometry). Without one of them nothing sensible can be drawn.
			bool	_HasDrawnStreams(const SRibbon_DrawRequest &request, const CParticleStreamToRender_MainMemory &stream)
			{
				return _HasStream(stream, request.m_SelfIDStreamId, BaseType_Int2)
					&& _HasStream(stream, request.m_ParentIDStreamId, BaseType_Int2)
					&& _HasStream(stream, request.m_PositionStreamId, BaseType_Float3)
					&& _HasStream(stream, request.m_SizeStreamId, BaseType_Float)
					&& (request.m_Mode == RibbonMode_WideLinesQuad || _HasStream(stream, request.m_AxisStreamId, BaseType_Float3));
			}

			// A view the drawer reads: one value shared by the page, or one a
			// particle for all of the page's, each at least an element apart.
			template<typename T>
			bool	_Usable(const TStridedMemoryView<const T> &view, u32 particles)
			{
				// Example: for 100 float3 particles a stride of 8 is refused because elements
				// would overlap, and so is a stride of 12 with only 90 elements. A stride of 0
				// passes with any count.
				return view.Data() != nullptr && (view.Stride() == 0 || (view.Stride() >= sizeof(T) && view.Count() >= particles));
			}

			// Whether every drawn page gives the views the sort and the
			// billboarders read. A stream of the right type may still have no
			// data or too narrow a stride (its page layout disagrees with its
			// declaration); reading it would leave the page.
			bool	_HasDrawnViews(const SRibbon_DrawRequest &request, const CParticleStreamToRender_MainMemory &stream)
			{
				for (u32 p = 0; p < stream.PageCount(); ++p)
				{
					const SPageEntry	*page = stream.Page(p);
					// The same test as in _ForDrawnPages. The two must agree, or views would be
					// built later for pages that were not checked here.
					if (page->m_Culled || page->m_Owner == nullptr)
						continue;
					// A throwaway record filled by the function the launch uses itself, so the
					// check sees the very views the sort will read, defaults included.
					SRibbonPageStreams	r = SRibbonPageStreams();
					BuildRibbonPageViews(r, request, *page);
					const u32	n = page->m_ParticleCount;
					// Texture coordinates are tested only when bound, because their unbound view
					// is empty by design and would otherwise fail the whole batch.
					if (!_Usable(r.m_ParentIds, n) || !_Usable(r.m_SelfIds, n) || !_Usable(r.m_Enabled, n) || !_Usable(r.m_Positions, n) ||
						!_Usable(r.m_Widths, n) || !_Usable(r.m_Axes, n) || !_Usable(r.m_AtlasIds, n) ||
						(request.m_TextureUStreamId != kInvalidIndex && !_Usable(r.m_TextureUs, n)))
						return false;
				}
				return true;
			}

			// Each request with particles to draw and its share of the sort
			// scratch (the shares of the others are skipped all the same).
			template<typename _Fn>
			void	_ForDrawnBatches(CRibbon_CPU &drawer, _Fn &&fn)
			{
				u8	*scratch = static_cast<u8*>(drawer.m_SortScratch);
				for (u32 r = 0; r < drawer.m_LastRequestCount; ++r)
				{
					SRibbon_Batch	&B = drawer.m_RequestBatches[r];
					u8	*s = scratch;
					// Moves on by 16 bytes per scratch entry before the request is tested, which
					// keeps the shares in step with the total Prepare computed over the same
					// requests.
					scratch += 16ull * B.m_Sorter->ScratchEntryCount(*B.m_Request);
					if (B.m_Request->StreamToRender_MainMemory() != nullptr && B.m_Request->m_EnabledParticleCount != 0)
						fn(B, s);
				}
			}

			// The work of a drawn request: its runs of kRunParticles, each cut into
			// slices of kSliceParticles, through the batch list (one record per
			// slice, holding its run's end), then the whole request through each
			// whole-request callback; fn (callback, record).
			template<typename _Fn>
			void	_ForEachWork(CRibbon_CPU &drawer, SRibbon_Batch &B, _Fn &&fn)
			{
				// The 32-bit products below cannot wrap for a prepared batch: Prepare fails when
				// the vertex or index total, which includes e * v and e * i, exceeds 32 bits.
				const u32	e = B.m_Request->m_EnabledParticleCount;
				const u32	v = B.m_Billboarder->VerticesPerParticle();
				const u32	i = B.m_Billboarder->IndicesPerParticle();
				for (u32 r = 0; r < e; r += CRibbon_CPU::kRunParticles)
				{
					const u32	runEnd = e - r < CRibbon_CPU::kRunParticles ? e : r + CRibbon_CPU::kRunParticles;
					for (u32 p = r; p < runEnd; p += CRibbon_CPU::kSliceParticles)
					{
						const u32	k = runEnd - p < CRibbon_CPU::kSliceParticles ? runEnd - p : CRibbon_CPU::kSliceParticles;
						// Offsets are relative to the request, not to the batch. A slice starting
						// at particle 100 with 4 vertices and 6 indices per particle starts at
						// vertex 400 and index 600. The last field lets a callback look past its
						// slice up to the end of the run.
						fn(drawer.m_ExecBatch.InvokeCallback(), SRibbon_WorkRecord{ &B, &drawer, p, p * v, p * i, k, k * v, k * i, runEnd });
					}
				}
				for (const CRibbon_CPU::CWorkCallbacks::SExecCallback &cb : drawer.m_ExecWholeRequest)
					fn(cb, SRibbon_WorkRecord{ &B, &drawer, 0, 0, 0, e, e * v, e * i, e });
			}

			// The slices of a request of e particles.
			u32		_SliceCount(u32 e)
			{
				// Must equal the number of slice records _ForEachWork produces, since LaunchTasks
				// takes one prepared task per record. This relies on the run length being a
				// multiple of the slice length. With runs of 1000 and slices of 250, 2300
				// particles give 2 * 4 + 2 = 10.
				const u32	full = e / CRibbon_CPU::kRunParticles;
				const u32	rest = e % CRibbon_CPU::kRunParticles;
				return full * (CRibbon_CPU::kRunParticles / CRibbon_CPU::kSliceParticles) + (rest + CRibbon_CPU::kSliceParticles - 1) / CRibbon_CPU::kSliceParticles;
			}

			// The drawn pages of a request's main-memory stream.
			template<typename _Fn>
			void	_ForDrawnPages(const SRibbon_DrawRequest &request, _Fn &&fn)
			{
				const CParticleStreamToRender_MainMemory	*stream = request.StreamToRender_MainMemory();
				if (stream == nullptr)
					return;
				for (u32 p = 0; p < stream->PageCount(); ++p)
				{
					const SPageEntry	*entry = stream->Page(p);
					if (!entry->m_Culled && entry->m_Owner != nullptr)
						fn(*entry);
				}
			}
		}

		void	IRibbonSorter::operator delete(void *ptr)
		{
			Mem::_RawFree(ptr, Mem::Alloc_Default, Mem::AllocFlag_Object);
		}

		//----------------------------------------------------------------------------

		u32		CRibbonSorter::ScratchEntryCount(const SRibbon_DrawRequest &request) const
		{
			// Two entries per particle, rounded up to a multiple of 4: 3 particles give (6 + 2) &
			// ~3 = 8, 4 give (8 + 2) & ~3 = 8, and none gives 0.
			return (request.m_EnabledParticleCount * 2 + 2) & ~3u;
		}

		// Fills the sort policy from the batch. The page views must have been built and the vertex
		// offsets sized before this runs, as both are read here; LaunchTasks does the two in that
		// order ahead of any sort.
		void	CRibbonSorter::_Setup(CRibbon_CPU &drawer, SRibbon_Batch &batch)
		{
			m_RibbonKeyMask = kRibbonSortKeyMask;
			m_SortedKeys = TStridedMemoryView<const u64>();
			m_SortedEntries = TRibbonIndexView();
			CRibbon_ThreadSort_Policy	&p = m_Policy;
			p.m_CompletionCounter = nullptr;
			// Never more entries than the pages draw: a count the pages do not hold
			// would leave sorted entries naming particles that are not there.
			u64	drawn = 0;
			for (u32 k = 0; k < batch.m_PageCount; ++k)
				drawn += batch.m_PageViews[k].m_DrawnCount;
			const u32	e = batch.m_Request->m_EnabledParticleCount;
			p.m_ParticleCount = drawn < e ? u32(drawn) : e;
			// The policy keeps the addresses of this sorter's own members as its outputs, so the
			// sorter has to stay alive and in place until the sort has finished.
			p.m_SortedKeys = &m_SortedKeys;
			p.m_SortedIndices = &m_SortedEntries;
			p.m_ParentIds = batch.Table(&SRibbonPageStreams::m_ParentIds);
			p.m_SelfIds = batch.Table(&SRibbonPageStreams::m_SelfIds);
			p.m_Enabled = batch.Table(&SRibbonPageStreams::m_Enabled);
			// The counts are not a separate array: the stride steps from one page record to the
			// next and lands on the same field in each.
			p.m_DrawnCounts = TStridedMemoryView<const u32>(batch.m_PageViews != nullptr ? &batch.m_PageViews->m_DrawnCount : nullptr, batch.m_PageCount, sizeof(SRibbonPageStreams));
			m_Policy.m_JobTimingCallback = TBoundCallback<float, float>::Make<CRibbon_CPU, &CRibbon_CPU::ReportSortTimings>(&drawer);
			const TArray<u32>	&offsets = drawer.m_ParticleVertexOffsets;
			// The offsets are filled only when LaunchTasks sized the array for the whole batch.
			// The sum is taken in 64 bits so that a large offset cannot wrap and pass the test.
			if (drawer.m_UniformBillboarder != nullptr && u64(batch.m_ParticleOffset) + p.m_ParticleCount <= offsets.Count() && p.m_ParticleCount != 0)
			{
				// Each request gets its own part of the shared array: one that starts at particle
				// 100 and sorts 50 receives elements 100 to 149, so parallel sorts do not write
				// over each other.
				p.m_VertexOffsets = TMemoryView<u32>(const_cast<u32*>(offsets.Data()) + batch.m_ParticleOffset, p.m_ParticleCount);
				p.m_VerticesPerParticle = drawer.m_UniformBillboarder->VerticesPerParticle();
				p.m_BaseParticle = batch.m_ParticleOffset;
			}
			else
			{
				p.m_VertexOffsets = TMemoryView<u32>();
				p.m_VerticesPerParticle = 0;
				p.m_BaseParticle = 0;
			}
		}

		void	CRibbonSorter::SortNow(CRibbon_CPU &drawer, SRibbon_Batch &batch, void *scratch)
		{
			_Setup(drawer, batch);
			m_Policy.SortSync(scratch);
		}

		// May return null, at the least when there are no task pools. The policy is set up by
		// then, but nothing has been sorted, so the caller has to fall back to SortNow.
		PAsynchronousJob	CRibbonSorter::LaunchSortJob(CRibbon_CPU &drawer, SRibbon_Batch &batch, void *scratch)
		{
			_Setup(drawer, batch);
			CDrawerTaskPools	*pools = CRenderHelpersInternals::m_TaskPools;
			if (pools == nullptr)
				return PAsynchronousJob();
			return m_Policy.LaunchJobs(kSortJobMinSize, pools->m_RibbonSortJobs, scratch, nullptr);
		}

		//----------------------------------------------------------------------------

		void	BuildRibbonPageViews(SRibbonPageStreams &record, const SRibbon_DrawRequest &request, const SPageEntry &page)
		{
			const u32	n = page.m_ParticleCount;
			// The element type is taken from the view itself. An unbound stream becomes a stride 0
			// view of n elements on the given constant, or an empty view when no constant is
			// given.
			auto	bind = [&](auto &view, u32 streamId, s32 type, const void *unbound) {
				typedef std::remove_reference_t<decltype(view)>	TView;
				typedef std::remove_const_t<std::remove_pointer_t<decltype(view.Data())>>	T;
				if (streamId == kInvalidIndex)
					view = unbound != nullptr ? TView(static_cast<const T*>(unbound), n, 0) : TView();
				else
					view = PageStream<T>(page, streamId, type);
			};
			bind(record.m_ParentIds, request.m_ParentIDStreamId, BaseType_Int2, nullptr);
			bind(record.m_SelfIds, request.m_SelfIDStreamId, BaseType_Int2, nullptr);
			bind(record.m_Enabled, request.m_EnabledStreamId, BaseType_Bool, &kEnabledConstant);
			bind(record.m_Positions, request.m_PositionStreamId, BaseType_Float3, nullptr);
			bind(record.m_Widths, request.m_SizeStreamId, BaseType_Float, nullptr);
			bind(record.m_TextureUs, request.m_TextureUStreamId, BaseType_Float, nullptr);
			bind(record.m_AtlasIds, request.m_TextureIDStreamId, BaseType_Float, kZeroConstant);
			// The zero axis is reached only in quad mode, since Prepare refuses requests in the
			// other modes that have particles but no axis stream.
			bind(record.m_Axes, request.m_AxisStreamId, BaseType_Float3, kZeroConstant);
			bind(record.m_Extra, request.m_SortKeyStreamId, BaseType_Float, nullptr);
			record.m_PageValue = 0;
			record.m_DrawnCount = page.m_RenderedCount;
		}

		//----------------------------------------------------------------------------

		CRibbon_CPU::CRibbon_CPU() : m_FinishEvent(false) {}

		CRibbon_CPU::~CRibbon_CPU()
		{
			// Running tasks use the arrays and sorters that are freed next, so the wait has to
			// come first. It does not clear, because ClearAndFree does.
			WaitTasks(false);
			ClearAndFree();
		}

		IRibbonSorter	*CRibbon_CPU::CreateDefaultSorter()
		{
			return Mem::New<CRibbonSorter>();
		}

		const CRibbonBillboarder	*CRibbon_CPU::GetBillboarder(u32 mode, u32 count)
		{
			// Keyed by the whole pair: a tube of 3 segments never gets a 2-plane
			// ribbon's billboarder, whatever the counts.
			for (const SCachedBillboarder &c : m_Billboarders)
			{
				if (c.m_Mode == mode && c.m_Count == count)
					return c.m_Billboarder;
			}
			// Room is reserved before the billboarder is created, so that the push below cannot
			// fail and leave the new object without an owner.
			if (!m_Billboarders.Reserve(u64(m_Billboarders.Count()) + 1))
				return nullptr;
			CRibbonBillboarder	*bb = CreateRibbonBillboarder(mode, count);
			if (bb == nullptr)
				return nullptr;
			m_Billboarders.PushBack(SCachedBillboarder{ mode, count, bb });
			return bb;
		}

		void	CRibbon_CPU::_ResizeBatches(u32 count)
		{
			// The batches hold their sorters by raw pointer, so the surplus ones are deleted
			// before the array shrinks. This function never grows the array.
			for (u32 b = count; b < m_RequestBatches.Count(); ++b)
				Mem::Delete(m_RequestBatches[b].m_Sorter);
			if (count < m_RequestBatches.Count())
				m_RequestBatches.Resize(count);
		}

		void	CRibbon_CPU::ClearExecs()
		{
			m_ExecBatch.Clear();
			m_ExecWholeRequest.Clear();
			m_ExecAfterSort.Clear();
			m_ExecFinish.Clear();
			m_SortedIndicesExecs.Clear();
		}

		// Resets the drawer for a new batch but keeps storage, billboarders and the sorters of the
		// last request count for reuse. Callbacks and the scratch pointer are dropped too, and
		// Prepare starts by clearing, so both have to be set after Prepare and before LaunchTasks.
		void	CRibbon_CPU::Clear()
		{
			m_Requests = TMemoryView<const SRibbon_DrawRequest* const>();
			_ResizeBatches(m_LastRequestCount);
			m_PageViews.Clear();
			m_ParticleVertexOffsets.Clear();
			m_TubePlaneOffsets.Clear();
			m_TotalParticles = 0;
			m_TotalVertices = 0;
			m_TotalIndices = 0;
			m_MinSizeBound = 0.0f;
			m_AutoSort = false;
			m_NeedsTubePlaneOffsets = false;
			m_SortByPosition = true;
			m_VertexOffsetsSized = false;
			ClearExecs();
			m_DeferredSorts.Clear();
			m_CreateSorter = &CreateDefaultSorter;
			m_SortScratchSize = 0;
			m_SortScratch = nullptr;
			m_UniformBillboarder = nullptr;
		}

		void	CRibbon_CPU::ClearAndFree()
		{
			Clear();
			// Deletes the remaining sorters while the array still holds their pointers; cleaning
			// the array first would lose them.
			_ResizeBatches(0);
			m_LastRequestCount = 0;
			m_RequestBatches.Clean();
			m_PageViews.Clean();
			m_ParticleVertexOffsets.Clean();
			m_TubePlaneOffsets.Clean();
			m_SortedIndicesExecs.Clean();
			m_ExecWholeRequest.Clean();
			m_TakenWork.Clean();
			m_DeferredSorts.Clean();
			for (const SCachedBillboarder &c : m_Billboarders)
				Mem::Delete(c.m_Billboarder);
			m_Billboarders.Clean();
			m_PostRenderJob = nullptr;
		}

		// Checks the requests, lays them out one after another and computes the totals the caller
		// sizes its buffers by. Returns false on failure and also when there is nothing to draw.
		// The requests are kept by pointer and have to outlive the launch.
		bool	CRibbon_CPU::Prepare(TMemoryView<const SRibbon_DrawRequest* const> requests)
		{
			QW_PROFILE_SCOPE("Drawers::CRibbon_CPU::Prepare");
			// Tasks of an earlier launch still read the batches that are about to be rewritten, so
			// they are waited for first.
			if (Busy())
				WaitTasksAndClear(true);
			else
				Clear();
			const u32	n = requests.Count();
			m_Requests = requests;
			if (n > m_RequestBatches.Count() && !m_RequestBatches.Resize(n))
			{
				m_Requests = TMemoryView<const SRibbon_DrawRequest* const>();
				return false;
			}
			m_LastRequestCount = n;
			// Totals in 64 bits: a batch beyond 32 bits fails instead of wrapping.
			u64		particles = 0, vertices = 0, indices = 0, scratch = 0;
			u32		pages = 0;
			float	bound = INFINITY;
			bool	ok = true;
			for (u32 r = 0; r < n && ok; ++r)
			{
				const SRibbon_DrawRequest	&request = *requests[r];
				SRibbon_Batch	&B = m_RequestBatches[r];
				B.m_Request = &request;
				B.m_CacheFlagBit7 = request.m_CacheFlagBit7;
				B.m_Billboarder = GetBillboarder(request.m_Mode, request.m_Count);
				if (B.m_Billboarder == nullptr || B.m_Billboarder->VerticesPerParticle() == 0 || B.m_Billboarder->IndicesPerParticle() == 0)
				{
					ok = false;
					break;
				}
				// A batch slot that already has a sorter from an earlier Prepare keeps it.
				if (B.m_Sorter == nullptr)
					B.m_Sorter = m_CreateSorter != nullptr ? m_CreateSorter() : nullptr;
				if (B.m_Sorter == nullptr)
				{
					ok = false;
					break;
				}
				scratch = (scratch + 16ull * B.m_Sorter->ScratchEntryCount(request) + 15) & ~15ull;
				// The totals so far are this request's first particle, vertex and index. After a
				// request of 100 particles with 4 vertices each, the next one starts at particle
				// 100 and vertex 400. The casts lose nothing because the loop stops once a total
				// passes 32 bits.
				B.m_ParticleOffset = u32(particles);
				B.m_VertexOffset = u32(vertices);
				B.m_IndexOffset = u32(indices);
				B.m_PageViews = nullptr;
				B.m_PageCount = 0;
				// A request without a main-memory stream keeps its offsets and scratch share but
				// adds nothing to the totals, and _ForDrawnBatches skips it.
				if (request.StreamToRender_MainMemory() == nullptr)
					continue;
				if (request.m_EnabledParticleCount != 0 && (!_HasDrawnStreams(request, *request.StreamToRender_MainMemory()) ||
															 !_HasDrawnViews(request, *request.StreamToRender_MainMemory())))
				{
					ok = false;
					break;
				}
				_ForDrawnPages(request, [&](const SPageEntry &) { ++pages; });
				const u64	e = request.m_EnabledParticleCount;
				particles += e;
				vertices += e * B.m_Billboarder->VerticesPerParticle();
				indices += e * B.m_Billboarder->IndicesPerParticle();
				if (particles > 0xFFFFFFFFull || vertices > 0xFFFFFFFFull || indices > 0xFFFFFFFFull || scratch > 0xFFFFFFFFull)
					ok = false;
				m_AutoSort |= (request.m_Flags & 1) != 0;
				// As billboards: by the key only when the sort mode asks for it and
				// one is bound, else by distance.
				m_SortByPosition = request.m_Unsorted != 0 || request.m_SortKeyStreamId == kInvalidIndex;
				// Keeps the smallest positive limit: sizes 0, 8 and 5 give 5. If no request sets
				// one, the bound stays infinite, fails the finite test after the loop, and
				// m_MinSizeBound keeps the 0 set by Clear.
				if (request.m_MaxSize > 0.0f && request.m_MaxSize < bound)
					bound = request.m_MaxSize;
				m_NeedsTubePlaneOffsets |= request.m_Count > 1 && m_AutoSort && request.m_Mode == RibbonMode_Tube;
			}
			// The records are allocated here so that the launch can fill them without any
			// allocation that might fail.
			if (ok && pages > m_PageViews.Count())
			{
				const u32	old = m_PageViews.Count();
				ok = m_PageViews.Resize(pages);
				if (ok)
					memset(static_cast<void*>(m_PageViews.Data() + old), 0, u64(pages - old) * sizeof(SRibbonPageStreams));
			}
			if (!ok)
			{
				// With the totals at zero LaunchTasks returns at once, so a failed Prepare cannot
				// lead to a launch.
				m_TotalParticles = m_TotalVertices = m_TotalIndices = 0;
				m_SortScratchSize = 0;
				return false;
			}
			m_TotalParticles = u32(particles);
			m_TotalVertices = u32(vertices);
			m_TotalIndices = u32(indices);
			m_SortScratchSize = u32(scratch);
			if (std::fabs(bound) <= 3.4028235e38f)
				m_MinSizeBound = bound;
			if (n > 0)
				m_UniformBillboarder = m_RequestBatches[0].m_Billboarder;
			return m_TotalParticles != 0;
		}

		void	CRibbon_CPU::Exec_TriggerFinish(CRibbon_CPU *)
		{
			QW_PROFILE_SCOPE("CRibbon_CPU::Exec_TriggerFinish");
			m_FinishEvent.Trigger();
		}

		void	CRibbon_CPU::_Exec_DeferredSorts(CRibbon_CPU *)
		{
			for (CRibbon_Exec_Indices *exec : m_DeferredSorts)
				exec->RunSorted(this);
		}

		void	CRibbon_CPU::_BuildBatchPageViews(SRibbon_Batch &batch)
		{
			// The records of earlier requests end where this one's begin.
			u32	q = 0;
			// Works only if the batches are built in request order, because the page counts of the
			// earlier ones are summed to find the first free record.
			for (const SRibbon_Batch *b = m_RequestBatches.Data(); b != &batch; ++b)
				q += b->m_PageCount;
			batch.m_PageViews = m_PageViews.Data() + q;
			batch.m_PageCount = 0;
			_ForDrawnPages(*batch.m_Request, [&](const SPageEntry &page) {
				if (q < m_PageViews.Count())
				{
					BuildRibbonPageViews(m_PageViews[q++], *batch.m_Request, page);
					++batch.m_PageCount;
				}
			});
		}

		// The tasks of one launch, all taken before anything is submitted.
		struct CRibbon_CPU::SLaunchTasks
		{
			// A runs the after-sort callbacks. F runs the deferred sorts and the finish list and
			// ends with the trigger. J has no callbacks and serves as a joining point for the work
			// tasks.
			TRefPtr<CDrawerTask>	A, F, J;
		};

		// Takes every task the graph needs before any is submitted, so a failure halfway leaves
		// nothing running and the caller can still do the whole launch on its own thread.
		bool	CRibbon_CPU::_TakeTasks(SLaunchTasks &tasks)
		{
			CDrawerTaskPools	*pools = CRenderHelpersInternals::m_TaskPools;
			if (pools == nullptr)
				return false;
			u64	work = 0;
			for (u32 r = 0; r < m_LastRequestCount; ++r)
			{
				const SRibbon_Batch	&B = m_RequestBatches[r];
				const u32	e = B.m_Request->m_EnabledParticleCount;
				// Has to be the same test as in _ForDrawnBatches: the launch indexes the taken
				// tasks with a running counter and would run past them if it visited more requests
				// than were counted.
				if (B.m_Request->StreamToRender_MainMemory() != nullptr && e != 0)
					work += _SliceCount(e) + m_ExecWholeRequest.Count();
			}
			// The deferred list is reserved for the worst case, in which no sorted index job can
			// be built, so that adding to it during the launch needs no memory.
			if (work > 0xFFFFFFFFull || !m_TakenWork.Resize(work) || !m_DeferredSorts.Reserve(m_SortedIndicesExecs.Count()))
				return false;
			for (TRefPtr<CWorkTask> &w : m_TakenWork)
			{
				w = pools->m_RibbonExecCb.Take();
				if (w == nullptr)
					return false;
			}
			tasks.A = pools->m_RibbonExecSortIndices.Take();
			tasks.F = pools->m_RibbonExecSortIndices.Take();
			tasks.J = pools->m_RibbonExecSortIndices.Take();
			if (tasks.A == nullptr || tasks.F == nullptr || tasks.J == nullptr)
				return false;
			tasks.A->m_Drawer = tasks.F->m_Drawer = tasks.J->m_Drawer = this;
			tasks.A->m_LaunchInline = true;
			tasks.F->m_LaunchInline = true;
			tasks.J->m_LaunchInline = false;
			tasks.J->m_Callbacks.Clear();
			if (!tasks.A->m_Callbacks.CopyFrom(m_ExecAfterSort))
				return false;
			// F: the sorted passes no job could be built for, the finish list,
			// and the trigger, which ends F whatever the list held.
			const CDrawerCallbacks::SExecCallback	trigger = CDrawerCallbacks::SExecCallback::Make<CRibbon_CPU, &CRibbon_CPU::Exec_TriggerFinish>(this);
			CDrawerCallbacks	&f = tasks.F->m_Callbacks;
			f.Clear();
			// First in the list, so that the finish callbacks and the trigger run only after the
			// deferred passes.
			if (!f.Add(CDrawerCallbacks::SExecCallback::Make<CRibbon_CPU, &CRibbon_CPU::_Exec_DeferredSorts>(this)))
				return false;
			bool	triggers = false;
			for (u32 i = 0; i < m_ExecFinish.Count(); ++i)
			{
				// LaunchTasks normally put the trigger into the finish list already; it is added
				// again only if that failed, so the event does not fire twice.
				triggers |= m_ExecFinish[i] == trigger;
				if (!f.Add(m_ExecFinish[i]))
					return false;
			}
			return triggers || f.Add(trigger);
		}

		// Everything on this thread, in the graph's order; the event fires at the
		// end in every case.
		void	CRibbon_CPU::_RunSync()
		{
			_ForDrawnBatches(*this, [&](SRibbon_Batch &B, u8 *s) {
				// The sort of a request comes before its work records, the same order the graph
				// enforces with dependencies.
				B.m_Sorter->SortNow(*this, B, s);
				_ForEachWork(*this, B, [](const CWorkCallbacks::SExecCallback &cb, SRibbon_WorkRecord work) {
					if (cb.IsSet())
						cb(&work);
				});
			});
			m_ExecAfterSort.Invoke(this);
			for (CRibbon_Exec_Indices *exec : m_SortedIndicesExecs)
				exec->RunSorted(this);
			const CDrawerCallbacks::SExecCallback	trigger = CDrawerCallbacks::SExecCallback::Make<CRibbon_CPU, &CRibbon_CPU::Exec_TriggerFinish>(this);
			bool	triggers = false;
			for (u32 k = 0; k < m_ExecFinish.Count(); ++k)
				triggers |= m_ExecFinish[k] == trigger;
			m_ExecFinish.Invoke(this);
			if (!triggers)
				m_FinishEvent.Trigger();
		}

		// Launches the prepared batch as a task graph: per request a sort, then its work tasks,
		// then A, the sorted index jobs and F. Without a pool or enough tasks it runs everything
		// here before returning. An early return launches nothing and gives postRender no
		// dependency.
		void	CRibbon_CPU::LaunchTasks(CAsynchronousJob *postRender, bool wake)
		{
			if (m_CreateSorter == nullptr || m_SortScratch == nullptr || m_TotalParticles == 0)
				return;
			m_VertexOffsetsSized = false;
			if (m_AutoSort || !m_SortedIndicesExecs.Empty())
			{
				if (!_GrowTo(m_ParticleVertexOffsets, m_TotalParticles))
					return;
				m_VertexOffsetsSized = true;
			}
			// Sixteen offsets per particle. The product is tested in 64 bits first, which allows
			// at most 268435455 particles, as one more would wrap the 32-bit count to 0.
			if (m_NeedsTubePlaneOffsets && (u64(m_TotalParticles) * 16 > 0xFFFFFFFFull || !_GrowTo(m_TubePlaneOffsets, m_TotalParticles * 16)))
				return;
			QW_PROFILE_SCOPE("Drawers::CRibbon_CPU::LaunchTasks");
			const CDrawerCallbacks::SExecCallback	trigger = CDrawerCallbacks::SExecCallback::Make<CRibbon_CPU, &CRibbon_CPU::Exec_TriggerFinish>(this);
			bool	listed = false;
			for (u32 k = 0; k < m_ExecFinish.Count(); ++k)
				listed |= m_ExecFinish[k] == trigger;
			if (!listed)
				m_ExecFinish.Add(trigger);
			m_DeferredSorts.Clear();
			// All page views are built before the first sort starts, because the setup of a sorter
			// reads them and tasks may begin running as soon as they are submitted.
			for (u32 r = 0; r < m_LastRequestCount; ++r)
				_BuildBatchPageViews(m_RequestBatches[r]);

			const Threads::PAbstractPool	pool = m_UseWorkerPool ? Scheduler::DefaultPool() : Threads::PAbstractPool();
			SLaunchTasks	tasks;
			const bool		graph = pool != nullptr && _TakeTasks(tasks);
			__atomic_thread_fence(__ATOMIC_SEQ_CST);
			// Done before anything is run or submitted, so this reset cannot land after the launch
			// has already finished.
			__atomic_exchange_n(&m_TasksDone, 0u, __ATOMIC_ACQ_REL);
			if (!graph)
			{
				// Dropping the taken tasks unlaunched gives them back to their pool.
				tasks = SLaunchTasks();
				m_TakenWork.Clear();
				m_PostRenderJob = nullptr;		// everything has run when LaunchTasks returns
				_RunSync();
				return;
			}
			CDrawerTask	*A = tasks.A.Get(), *F = tasks.F.Get(), *J = tasks.J.Get();
			u32	t = 0;
			_ForDrawnBatches(*this, [&](SRibbon_Batch &B, u8 *s) {
				PAsynchronousJob	S = B.m_Sorter->LaunchSortJob(*this, B, s);
				if (S == nullptr)
					B.m_Sorter->SortNow(*this, B, s);		// no job: sorted here, drawn all the same
				_ForEachWork(*this, B, [&](const CWorkCallbacks::SExecCallback &callback, const SRibbon_WorkRecord &work) {
					// t follows the order in which _TakeTasks counted: slices first, then the
					// whole-request callbacks, request by request.
					CWorkTask	*W = m_TakenWork[t++].Get();
					W->m_Callback = callback;
					W->m_Work = work;
					W->m_LaunchInline = false;
					// Edges are added before the task is submitted; a task that had already run
					// could no longer hold back F and J.
					F->AddDependency(W);
					J->AddDependency(W);
					if (S != nullptr)
						W->AddDependency(S.Get());
					W->RemoveDependentRefAndSubmit(pool);
				});
				if (S != nullptr)
				{
					A->AddDependency(S.Get());
					// The sort is submitted only after its work tasks and A depend on it, so it
					// cannot finish before they are attached.
					S->RemoveDependentRefAndSubmit(pool);
				}
			});
			m_TakenWork.Clear();
			for (CRibbon_Exec_Indices *exec : m_SortedIndicesExecs)
			{
				const PAsynchronousJob	T = CreateSortJob(*exec, *this, A);
				if (T == nullptr)
				{
					m_DeferredSorts.PushBack(exec);		// reserved: F runs its pass
					continue;
				}
				F->AddDependency(T.Get());
				// With tube plane offsets in use, the index jobs and A also wait for J, which
				// means for the work tasks of the whole batch and not just for the sorts.
				if (m_NeedsTubePlaneOffsets)
					T->AddDependency(J);
				T->RemoveDependentRefAndSubmit(pool);
			}
			if (m_NeedsTubePlaneOffsets)
				A->AddDependency(J);
			// F follows A itself: with after-sort callbacks and no sorted index job
			// nothing else would keep the wait from returning before A ran.
			F->AddDependency(A);
			A->RemoveDependentRefAndSubmit(pool);
			// Replaces the job kept from an earlier launch, and a null argument drops it. The job
			// then depends on F, so it cannot start before the finish list has run.
			if (postRender != m_PostRenderJob.Get())
				m_PostRenderJob = postRender;
			if (m_PostRenderJob != nullptr)
				m_PostRenderJob->AddDependency(F);
			// Submitted only now because F reads the deferred list filled by the loop above and
			// has gained its last dependency with A.
			F->RemoveDependentRefAndSubmit(pool);
			J->RemoveDependentRefAndSubmit(pool);
			if (wake)
				pool->WakeIfPending();
		}

		void	CRibbon_CPU::WaitTasksAndClear(bool clear)
		{
			// Blocks until the launch has signalled its end. Clearing is left to the caller's
			// choice because Clear also discards the offsets and totals of the batch.
			WaitFinishEvent(m_FinishEvent, m_TasksDone, "Drawers::CRibbon_CPU::WaitTasksAndClear");
			if (clear)
				Clear();
		}

		bool	CRibbon_CPU::TryWaitTasksAndClear(bool clear)
		{
			// The result tells whether work is still pending, so false means idle or just
			// finished. An idle drawer returns here without being cleared, whatever the argument
			// says.
			if (!Busy())
				return false;
			QW_PROFILE_SCOPE("Drawers::CRibbon_CPU::TryWaitTasksAndClear");
			if (TryWaitFinishEvent(m_FinishEvent, m_TasksDone))
				return true;
			if (clear)
				Clear();
			return false;
		}

		namespace
		{
			void	_AddTiming(const SRibbon_DrawRequest &request, float share, float cycles, float seconds, u32 secondEntry)
			{
				if (request.m_RendererStats == nullptr)
					return;
				// Timings arrive from whichever thread ran the job, so they are added to that
				// thread's own record.
				SEvolveStatsReport	*record = request.m_RendererStats->ThreadLocalStatsForWriting();
				if (record == nullptr)
					return;
				record->m_Entries[30].m_Seconds += share * seconds;
				record->m_Entries[30].m_Cycles += share * cycles;
				// The time goes in full to entry 30 and again to the second entry, so the two are
				// not parts of one sum. A second entry out of range is skipped.
				if (secondEntry < SEvolveStatsReport::kEntryCount)
				{
					record->m_Entries[secondEntry].m_Seconds += share * seconds;
					record->m_Entries[secondEntry].m_Cycles += share * cycles;
				}
			}
		}

		void	CRibbon_CPU::ReportSortTimings(float cycles, float seconds)
		{
			if (m_TotalIndices == 0)
				return;
			for (u32 r = 0; r < m_LastRequestCount; ++r)
			{
				const SRibbon_Batch	&B = m_RequestBatches[r];
				const u32	i = B.m_Billboarder != nullptr ? B.m_Billboarder->IndicesPerParticle() : 0;
				if (i == 0 || B.m_Request == nullptr)
					continue;
				// The sort policy reports a time without naming a request, so it is split by index
				// count: 300 particles of 6 indices in a batch of 6000 indices get 1800 / 6000 =
				// 0.3. The early return on a zero total protects this division.
				const float	share = float(u64(i) * B.m_Request->m_EnabledParticleCount) / float(m_TotalIndices);
				_AddTiming(*B.m_Request, share, cycles, seconds, 32);
			}
		}

		// Here the batch is known, so its request takes the full time instead of a share.
		void	CRibbon_CPU::ReportIndexTimings(const SRibbon_Batch *batch, float cycles, float seconds)
		{
			if (batch != nullptr && batch->m_Request != nullptr)
				_AddTiming(*batch->m_Request, 1.0f, cycles, seconds, 32);
		}
	}
}
