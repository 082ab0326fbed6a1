// The CPU billboard drawer: request order and totals, the gathering of the
// sort inputs and the task graph of one launch.
#include "rh_billboard_cpu.h"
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
		typedef Task::CBillboard_CPU_ExecCb	CExecCbTask;

		// What one launch gathers and where its running offsets stand.
		struct CBillboard_CPU::SLaunch
		{
			// Each flag asks for one kind of sort input. LaunchTasks turns a flag off for the rest
			// of the launch when memory for that kind runs out.
			bool	m_Positions = false;
			bool	m_SortKeys = false;
			bool	m_Enabled = false;
			bool	m_Patterns = false;
			u32		m_Particle = 0;
			u32		m_Vertex = 0;
			u32		m_Index = 0;

			bool	Any() const { return m_Positions || m_SortKeys || m_Enabled || m_Patterns; }
		};

		CBillboard_CPU::CBillboard_CPU() : m_FinishEvent(false) {}

		CBillboard_CPU::~CBillboard_CPU()
		{
			// Tasks hold a pointer to this drawer and run over its arrays, so they must end before
			// anything is freed. The wait need not clear, because ClearAndFree does.
			WaitTasks(false);
			ClearAndFree();
		}

		// Billboarders are made on first use and kept until ClearAndFree. m_CreatedModes is set
		// even when creation gives null, so a mode that failed returns null again without a second
		// attempt.
		const CBillboarder	*CBillboard_CPU::GetBillboarder(u32 mode)
		{
			if (mode >= __MaxBillboardModes)
				return nullptr;
			if (!m_CreatedModes[mode])
			{
				m_Billboarders[mode] = CreateBillboarder(mode);
				m_CreatedModes[mode] = true;
			}
			return m_Billboarders[mode];
		}

		void	CBillboard_CPU::_FreePatterns()
		{
			// The views do not own their memory: each points to a block allocated in _Gather. The
			// blocks must be freed before the list is emptied, or their last pointers are lost.
			for (u32 i = 0; i < m_PageIndexPatterns.Count(); ++i)
				Mem::_RawFree(const_cast<u32*>(m_PageIndexPatterns[i].Data()));
			m_PageIndexPatterns.Clear();
		}

		// Drops the batch together with its callback lists and sort executions, so whoever fills
		// those must do it again for each batch, after Prepare. The billboarders,
		// m_UniformBillboarder and the post-render job are left alone.
		void	CBillboard_CPU::Clear()
		{
			m_Requests.Clear();
			m_SortPositions.Clear();
			m_SortKeys.Clear();
			m_SortEnabled.Clear();
			m_SortEnabledCounts.Clear();
			m_PageVertexCounts.Clear();
			_FreePatterns();
			m_GatheredPages = 0;
			m_TotalParticles = 0;
			m_TotalVertices = 0;
			m_TotalIndices = 0;
			m_MinSizeBound = 0.0f;
			m_MixedIndexCounts = false;
			m_AutoSort = false;
			m_SortByPosition = true;
			m_QuadRequestCount = 0;
			m_QuadParticleCount = 0;
			m_ExecPage.Clear();
			m_ExecAfterPage.Clear();
			m_ExecIndicesMixed.Clear();
			m_ExecAfterAllPages.Clear();
			m_ExecFinish.Clear();
			m_SortedIndicesExecs.Clear();
		}

		void	CBillboard_CPU::ClearAndFree()
		{
			Clear();
			m_Requests.Clean();
			m_SortPositions.Clean();
			m_SortKeys.Clean();
			m_SortEnabled.Clean();
			m_SortEnabledCounts.Clean();
			m_PageVertexCounts.Clean();
			m_PageIndexPatterns.Clean();
			m_SortedIndicesExecs.Clean();
			for (u32 m = 0; m < __MaxBillboardModes; ++m)
			{
				if (m_Billboarders[m] != nullptr)
					Mem::Delete(m_Billboarders[m]);
				m_Billboarders[m] = nullptr;
				m_CreatedModes[m] = false;
			}
			m_UniformBillboarder = nullptr;
			m_PostRenderJob = nullptr;
		}

		bool	CBillboard_CPU::Prepare(TMemoryView<const SBillboard_DrawRequest* const> requests)
		{
			QW_PROFILE_SCOPE("Drawers::CBillboard_CPU::Prepare");
			// A nonzero flag means no launch is in flight and the old batch can be dropped at
			// once. Otherwise the tasks still use the lists and arrays, and must be waited for
			// first.
			if (__atomic_load_n(&m_TasksDone, __ATOMIC_ACQUIRE) != 0)
				Clear();
			else
				WaitTasks(true);
			m_UniformBillboarder = nullptr;
			if (!m_Requests.Reserve(requests.Count()))
				return false;
			// Added after the clearing above, which empties this list. _Triggers later looks for
			// this very entry.
			m_ExecFinish.Add(CDrawerCallbacks::SExecCallback::Make<CBillboard_CPU, &CBillboard_CPU::Exec_TriggerFinish>(this));

			// Totals in 64 bits: a batch beyond 32 bits fails instead of wrapping.
			u64		particles = 0, vertices = 0, indices = 0;
			float	minBound = INFINITY;
			bool	ok = true;
			for (u32 r = 0; r < requests.Count() && ok; ++r)
			{
				const SBillboard_DrawRequest	*request = requests[r];
				const CBillboarder				*bb = GetBillboarder(request->m_Mode);
				if (bb == nullptr || bb->VerticesPerParticle() == 0 || bb->IndicesPerParticle() == 0)
				{
					ok = false;
					break;
				}
				const u64	n = request->m_EnabledParticleCount;		// the buffers hold enabled particles
				particles += n;
				vertices += n * bb->VerticesPerParticle();
				indices += n * bb->IndicesPerParticle();
				// Keeps the smallest positive size bound. Zero and negative bounds are skipped,
				// and a NaN fails both comparisons.
				if (request->m_MaxSize > 0.0f && request->m_MaxSize < minBound)
					minBound = request->m_MaxSize;
				// Comparing with the first listed request is enough: while the flag is false, all
				// listed requests share one index count. Once set, the flag stays set for the
				// batch.
				if (!m_MixedIndexCounts && !m_Requests.Empty())
					m_MixedIndexCounts = bb->IndicesPerParticle() != GetBillboarder(m_Requests[0]->m_Mode)->IndicesPerParticle();
				m_AutoSort |= (request->m_Flags & 1) != 0;
				// The key orders the batch only when the renderer's sort mode asks
				// for it: a renderer of sort mode 0 that the host still sorts
				// (alpha-blended) goes by distance, bound key or not. A sorting
				// renderer without a key sorts by distance too, not on an empty view.
				m_SortByPosition = request->m_Unsorted != 0 || request->m_SortKeyStreamId == kInvalidIndex;
				if (bb->VerticesPerParticle() == 4)
				{
					// Quads go in front of the six-vertex requests and keep their own order: quad
					// A, six-vertex B, quad C become A, C, B. Page offsets follow this order, not
					// the caller's.
					m_Requests.Insert(m_QuadRequestCount, request);
					++m_QuadRequestCount;
					m_QuadParticleCount += u32(n);
				}
				else if (bb->VerticesPerParticle() == 6)
					m_Requests.PushBack(request);
			}
			if (particles > 0xFFFFFFFFull || vertices > 0xFFFFFFFFull || indices > 0xFFFFFFFFull)
				ok = false;
			m_TotalParticles = u32(particles);
			m_TotalVertices = u32(vertices);
			m_TotalIndices = u32(indices);
			if (!ok)
			{
				// Zero totals also make a later LaunchTasks return at once, so a failed batch
				// cannot start work.
				m_TotalParticles = m_TotalVertices = m_TotalIndices = 0;
				return false;
			}
			// Without any positive bound minBound is still infinite, and m_MinSizeBound then keeps
			// the 0 that Clear gave it.
			if (std::fabs(minBound) <= 3.4028235e38f)
				m_MinSizeBound = minBound;
			// Set only when one index count serves the whole batch; the modes themselves may still
			// differ.
			if (!m_Requests.Empty() && !m_MixedIndexCounts)
				m_UniformBillboarder = GetBillboarder(m_Requests[0]->m_Mode);
			return m_TotalParticles != 0;
		}

		// Tells whether each gathered array has one entry per gathered page. An array dropped for
		// want of memory has 0 entries against, say, 5 pages, and a failed pattern leaves its list
		// one short; both give false. Patterns count only when index counts are mixed.
		bool	CBillboard_CPU::SortInputsComplete() const
		{
			const u32	keys = m_SortByPosition ? m_SortPositions.Count() : m_SortKeys.Count();
			if (keys != m_GatheredPages || m_SortEnabled.Count() != m_GatheredPages || m_SortEnabledCounts.Count() != m_GatheredPages)
				return false;
			return !m_MixedIndexCounts || (m_PageIndexPatterns.Count() == m_GatheredPages && m_PageVertexCounts.Count() == m_GatheredPages);
		}

		void	CBillboard_CPU::Exec_TriggerFinish(CBillboard_CPU *)
		{
			QW_PROFILE_SCOPE("CBillboard_CPU::Exec_TriggerFinish");
			m_FinishEvent.Trigger();
		}

		// Adds one entry per page to each requested array, so that the same index means the same
		// page in all of them. LaunchTasks has reserved the room beforehand.
		void	CBillboard_CPU::_Gather(SLaunch &launch, const SBillboard_DrawRequest &request, const SPageEntry &page, const CBillboarder *bb)
		{
			if (launch.m_Positions)
				m_SortPositions.PushBack(PageStream<CFloat3>(page, request.m_PositionStreamId, BaseType_Float3));
			if (launch.m_SortKeys)
				m_SortKeys.PushBack(PageStream<float>(page, request.m_SortKeyStreamId, BaseType_Float));
			if (launch.m_Enabled)
			{
				m_SortEnabled.PushBack(PageStream<u8>(page, request.m_EnabledStreamId, BaseType_Bool));
				m_SortEnabledCounts.PushBack(page.m_RenderedCount);
			}
			if (launch.m_Patterns && bb != nullptr)
			{
				const u32	count = bb->IndicesPerParticle();
				u32			*pattern = static_cast<u32*>(Mem::_RawAlloc(u64(count) * sizeof(u32), 16));
				// The page goes without a pattern, which leaves the list shorter than
				// m_GatheredPages, and SortInputsComplete then reports false.
				if (pattern == nullptr)
					return;
				bb->FillIndexPattern(TMemoryView<u32>(pattern, count));
				if (m_PageIndexPatterns.PushBack(TMemoryView<const u32>(pattern, count)) == kInvalidIndex)
				{
					Mem::_RawFree(pattern);
					return;
				}
				if (m_PageVertexCounts.PushBack(bb->VerticesPerParticle()) == kInvalidIndex)
				{
					// Takes back the pattern just added, so that patterns and vertex counts stay
					// paired. The block is freed first because the entry removed next holds the
					// only remaining pointer to it.
					Mem::_RawFree(const_cast<u32*>(m_PageIndexPatterns[m_PageIndexPatterns.Count() - 1].Data()));
					m_PageIndexPatterns.Remove(m_PageIndexPatterns.Count() - 1);
				}
			}
		}

		// Whether a finish list triggers the finish event itself (Prepare's
		// entry may have been dropped for want of memory).
		bool	CBillboard_CPU::_Triggers(const CDrawerCallbacks &list)
		{
			const CDrawerCallbacks::SExecCallback	trigger = CDrawerCallbacks::SExecCallback::Make<CBillboard_CPU, &CBillboard_CPU::Exec_TriggerFinish>(this);
			for (u32 i = 0; i < list.Count(); ++i)
			{
				if (list[i] == trigger)
					return true;
			}
			return false;
		}

		// Serves _RunSync and also single pages of a pooled launch that got no task, so these
		// callbacks may run on the launching thread while other pages run on workers.
		void	CBillboard_CPU::_RunPageInline(SBillboard_ExecPage &page)
		{
			m_ExecPage.Invoke(&page);
			m_ExecAfterPage.Invoke(&page);
		}

		// Runs the whole graph on this thread, in the order the tasks would run:
		// every page, the sorts, the mixed sorted indices, the after-all-pages
		// list, then the finish list; the event fires at the end in every case.
		void	CBillboard_CPU::_RunSync()
		{
			u32		P = 0, V = 0, I = 0;
			for (u32 r = 0; r < m_Requests.Count(); ++r)
			{
				const SBillboard_DrawRequest				*request = m_Requests[r];
				const CParticleStreamToRender_MainMemory	*stream = request->StreamToRender_MainMemory();
				const CBillboarder							*bb = GetBillboarder(request->m_Mode);
				if (stream == nullptr || bb == nullptr)
					continue;
				for (u32 p = 0; p < stream->PageCount(); ++p)
				{
					const SPageEntry	*entry = stream->Page(p);
					// Skipped pages take no room in the buffers: the offsets below advance only
					// for pages that are run.
					if (entry->m_Culled || entry->m_Owner == nullptr)
						continue;
					const u32	n = entry->m_RenderedCount;
					SBillboard_ExecPage	page;
					page.m_Request = request;
					page.m_Billboarder = bb;
					page.m_Page = entry;
					page.m_ParticleOffset = P;
					page.m_VertexOffset = V;
					page.m_IndexOffset = I;
					page.m_Drawer = this;
					_RunPageInline(page);
					P += n;
					V += n * bb->VerticesPerParticle();
					I += n * bb->IndicesPerParticle();
				}
			}
			for (u32 i = 0; i < m_SortedIndicesExecs.Count(); ++i)
				m_SortedIndicesExecs[i]->RunSorted(this);
			m_ExecIndicesMixed.Invoke(this);
			m_ExecAfterAllPages.Invoke(this);
			// Asked before the list runs: once the event fires, a waiting thread may go on to
			// clear the list.
			const bool	triggers = _Triggers(m_ExecFinish);
			m_ExecFinish.Invoke(this);
			if (!triggers)
				m_FinishEvent.Trigger();
		}

		void	CBillboard_CPU::LaunchTasks(CAsynchronousJob *postRender, bool wake)
		{
			// An empty batch runs no callback, does not fire the event and leaves the post-render
			// job unlinked.
			if (m_TotalParticles == 0)
				return;
			QW_PROFILE_SCOPE("Drawers::CBillboard_CPU::LaunchTasks");
			SLaunch	launch;
			// The sort arrays are not emptied here. They must still be as Clear left them, or
			// their counts would not match the pages counted from 0.
			m_GatheredPages = 0;
			bool	sorting = m_AutoSort;
			// A single execution with a sort mode of 0 or more is enough to need the sort inputs,
			// even without automatic sorting.
			for (u32 i = 0; i < m_SortedIndicesExecs.Count() && !sorting; ++i)
				sorting = m_SortedIndicesExecs[i]->m_SortMode >= 0;
			launch.m_Positions = sorting && m_SortByPosition;
			launch.m_SortKeys = sorting && !m_SortByPosition;
			launch.m_Enabled = sorting;
			launch.m_Patterns = m_MixedIndexCounts;

			// Gathering happens first, in the same walk for the inline and the
			// pooled forms (the sort inputs must be complete before any sort runs).
			for (u32 r = 0; r < m_Requests.Count(); ++r)
			{
				const SBillboard_DrawRequest				*request = m_Requests[r];
				const CParticleStreamToRender_MainMemory	*stream = request->StreamToRender_MainMemory();
				if (stream == nullptr)
					continue;
				const u32	pages = stream->PageCount();
				// A failed reservation drops the whole array, not just this request's part: a
				// partial one would no longer line up with the pages. The flag stays off, so later
				// requests do not refill it.
				if (launch.m_Positions && !m_SortPositions.Reserve(u64(m_SortPositions.Count()) + pages))
				{
					m_SortPositions.Clear();
					launch.m_Positions = false;
				}
				if (launch.m_SortKeys && !m_SortKeys.Reserve(u64(m_SortKeys.Count()) + pages))
				{
					m_SortKeys.Clear();
					launch.m_SortKeys = false;
				}
				if (launch.m_Enabled && (!m_SortEnabled.Reserve(u64(m_SortEnabled.Count()) + pages) || !m_SortEnabledCounts.Reserve(u64(m_SortEnabledCounts.Count()) + pages)))
				{
					m_SortEnabled.Clear();
					m_SortEnabledCounts.Clear();
					launch.m_Enabled = false;
				}
				if (launch.m_Patterns && (!m_PageIndexPatterns.Reserve(u64(m_PageIndexPatterns.Count()) + pages) || !m_PageVertexCounts.Reserve(u64(m_PageVertexCounts.Count()) + pages)))
				{
					_FreePatterns();
					m_PageVertexCounts.Clear();
					launch.m_Patterns = false;
				}
				if (!launch.Any())
					continue;
				const CBillboarder	*bb = GetBillboarder(request->m_Mode);
				for (u32 p = 0; p < pages; ++p)
				{
					const SPageEntry	*entry = stream->Page(p);
					// The same test as in the walks that run the pages, so entries are gathered in
					// the order in which pages receive their offsets.
					if (!entry->m_Culled && entry->m_Owner != nullptr)
					{
						_Gather(launch, *request, *entry, bb);
						++m_GatheredPages;
					}
				}
			}

			CDrawerTaskPools				*pools = CRenderHelpersInternals::m_TaskPools;
			const Threads::PAbstractPool	pool = (m_UseWorkerPool && pools != nullptr) ? Scheduler::DefaultPool() : Threads::PAbstractPool();
			// F runs the finish list and waits for everything else, A runs the after-all-pages
			// list and waits for the page tasks, and C runs the mixed index list and waits for
			// neither pages nor sorts. An empty A or C list needs no task.
			TRefPtr<CExecCbTask>	F, A, C;
			bool	graph = pool != nullptr;
			if (graph)
			{
				F = pools->m_BillboardExecCb.Take();
				A = m_ExecAfterAllPages.Empty() ? TRefPtr<CExecCbTask>() : pools->m_BillboardExecCb.Take();
				C = m_ExecIndicesMixed.Empty() ? TRefPtr<CExecCbTask>() : pools->m_BillboardExecCb.Take();
				graph = F != nullptr && (m_ExecAfterAllPages.Empty() || A != nullptr) && (m_ExecIndicesMixed.Empty() || C != nullptr);
				// The tasks run copies of the lists: the copies are made before
				// anything is launched, so a failed copy still leaves the inline form.
				if (graph)
				{
					F->m_Drawer = this;
					graph = F->m_Callbacks.CopyFrom(m_ExecFinish);
					// F receives the event only when its copied list does not trigger it, so the
					// event fires once per launch.
					F->m_FinishEvent = _Triggers(F->m_Callbacks) ? nullptr : &m_FinishEvent;
					F->m_LaunchInline = true;
				}
				if (graph && A != nullptr)
				{
					A->m_Drawer = this;
					A->m_FinishEvent = nullptr;
					A->m_LaunchInline = false;
					graph = A->m_Callbacks.CopyFrom(m_ExecAfterAllPages);
				}
				if (graph && C != nullptr)
				{
					C->m_Drawer = this;
					C->m_FinishEvent = nullptr;
					C->m_LaunchInline = false;
					graph = C->m_Callbacks.CopyFrom(m_ExecIndicesMixed);
				}
			}
			// Marks the launch as in flight before any callback can run or the event can fire.
			// Both the inline and the pooled form pass here, so the wait methods treat them alike.
			__atomic_exchange_n(&m_TasksDone, 0u, __ATOMIC_ACQ_REL);
			if (!graph)
			{
				// Dropping the taken tasks unlaunched gives them back to their pool.
				F = nullptr;
				A = nullptr;
				C = nullptr;
				_RunSync();
				return;
			}

			u32	P = 0, V = 0, I = 0;
			for (u32 r = 0; r < m_Requests.Count(); ++r)
			{
				const SBillboard_DrawRequest				*request = m_Requests[r];
				const CParticleStreamToRender_MainMemory	*stream = request->StreamToRender_MainMemory();
				const CBillboarder							*bb = GetBillboarder(request->m_Mode);
				if (stream == nullptr || bb == nullptr || m_ExecPage.Empty())
					continue;
				const u32	v = bb->VerticesPerParticle();
				const u32	ix = bb->IndicesPerParticle();
				for (u32 p = 0; p < stream->PageCount(); ++p)
				{
					const SPageEntry	*entry = stream->Page(p);
					if (entry->m_Culled || entry->m_Owner == nullptr)
						continue;
					const u32	n = entry->m_RenderedCount;
					TRefPtr<Task::CBillboard_CPU_AfterPagesBatch>	after;
					// The follow-up task is taken first, and the page task only if that worked. A
					// page thus gets all the tasks it needs or none, and with none it runs inline.
					if (!m_ExecAfterPage.Empty())
						after = pools->m_BillboardAfterPagesBatch.Take();
					TRefPtr<Task::CBillboard_CPU_PagesBatch>	batch;
					if (m_ExecAfterPage.Empty() || after != nullptr)
						batch = pools->m_BillboardPagesBatch.Take();
					SBillboard_ExecPage	record;
					record.m_Request = request;
					record.m_Billboarder = bb;
					record.m_ParticleOffset = P;
					record.m_VertexOffset = V;
					record.m_IndexOffset = I;
					record.m_Drawer = this;
					if (batch == nullptr)
					{
						// No task for this page: its share is written here and now.
						after = nullptr;
						record.m_Page = entry;
						_RunPageInline(record);
					}
					else
					{
						Task::CBillboard_CPU_PagesBatch	*tasks[2] = { batch.Get(), after.Get() };
						for (Task::CBillboard_CPU_PagesBatch *t : tasks)
						{
							if (t == nullptr)
								continue;
							t->m_Pages.m_PageCount = 0;
							t->m_Pages.Add(entry);
							t->m_ExecPage = record;
							// The end offsets are exclusive. With 4 vertices and 6 indices per
							// particle, a page of 5 particles after one of 10 covers particles 10
							// to 15, vertices 40 to 60 and indices 60 to 90.
							t->m_EndParticleOffset = P + n;
							t->m_EndVertexOffset = V + n * v;
							t->m_EndIndexOffset = I + n * ix;
							t->m_LaunchInline = false;
						}
						if (after != nullptr)
						{
							after->m_LaunchInline = true;
							after->AddDependency(batch.Get());
						}
						// A waits for the page task but not for its follow-up, so the
						// after-all-pages callbacks must not rely on the after-page ones being
						// done. Pages run inline are already finished and need no link.
						if (A != nullptr)
							A->AddDependency(batch.Get());
						// Waiting for the follow-up is enough when there is one, since it waits
						// for the page task itself.
						F->AddDependency(after != nullptr ? static_cast<CAsynchronousJob*>(after.Get()) : batch.Get());
						// Submitted only once A, F and the follow-up are linked to it, because the
						// task may start and end at once.
						batch->RemoveDependentRefAndSubmit(pool);
						if (after != nullptr)
							after->RemoveDependentRefAndSubmit(pool);
					}
					P += n;
					V += n * v;
					I += n * ix;
				}
			}

			for (u32 i = 0; i < m_SortedIndicesExecs.Count(); ++i)
			{
				CBillboard_Exec_Indices	*exec = m_SortedIndicesExecs[i];
				bool	nothing = false;
				// A null job has two meanings: with `nothing` set there is no work, otherwise the
				// parallel form could not be made and the sort runs here. Sort jobs are not linked
				// to page tasks, as their inputs were gathered above.
				PAsynchronousJob	job = CreateSortJob(*exec, *this, nothing);
				if (job != nullptr)
				{
					F->AddDependency(job.Get());
					job->RemoveDependentRefAndSubmit(pool);
				}
				else if (!nothing)
					exec->RunSorted(this);		// no job or scratch for the parallel form
			}
			if (C != nullptr)
			{
				F->AddDependency(C.Get());
				C->RemoveDependentRefAndSubmit(pool);
			}
			if (A != nullptr)
			{
				F->AddDependency(A.Get());
				A->RemoveDependentRefAndSubmit(pool);
			}
			if (postRender != m_PostRenderJob.Get())
				m_PostRenderJob = postRender;
			// Linked before F is submitted, so the post-render job cannot miss it. The inline form
			// returns earlier without a link, since all its work is done by then.
			if (m_PostRenderJob != nullptr)
				m_PostRenderJob->AddDependency(F.Get());
			// F goes last: by now every page, sort and list task it must wait for has been added.
			F->RemoveDependentRefAndSubmit(pool);
			if (wake)
				pool->WakeIfPending();
		}

		void	CBillboard_CPU::WaitTasks(bool clear)
		{
			if (WaitFinishEvent(m_FinishEvent, m_TasksDone, "Drawers::CBillboard_CPU::WaitTasks") && clear)
				Clear();
		}

		// Returns true while the tasks are still running, in which case nothing is cleared and the
		// caller has to try again. False means idle or finished; an idle drawer is not cleared,
		// even when asked.
		bool	CBillboard_CPU::TryWaitTasksAndClear(bool clear)
		{
			if (!Busy())
				return false;
			QW_PROFILE_SCOPE("Drawers::CBillboard_CPU::TryWaitTasksAndClear");
			if (TryWaitFinishEvent(m_FinishEvent, m_TasksDone))
				return true;
			if (clear)
				Clear();
			return false;
		}

		// Splits one measured time over the requests by their share of the indices: 100 particles
		// of 6 indices in a batch of 1200 get 600 / 1200, half of it. It needs the totals and
		// requests, so it must run before Clear.
		void	CBillboard_CPU::ReportIndexTimings(float cycles, float seconds)
		{
			if (m_TotalIndices == 0)
				return;
			for (u32 r = 0; r < m_Requests.Count(); ++r)
			{
				const SBillboard_DrawRequest	*request = m_Requests[r];
				if (request->m_RendererStats == nullptr || request->m_Mode >= __MaxBillboardModes)
					continue;
				// Read directly instead of through GetBillboarder, so that reporting never creates
				// a billboarder.
				const CBillboarder	*bb = m_Billboarders[request->m_Mode];
				if (bb == nullptr || bb->IndicesPerParticle() == 0)
					continue;
				SEvolveStatsReport	*record = request->m_RendererStats->ThreadLocalStatsForWriting();
				if (record == nullptr)
					continue;
				const float	share = float(u64(bb->IndicesPerParticle()) * request->m_EnabledParticleCount) / float(m_TotalIndices);
				record->m_Entries[30].m_Seconds += share * seconds;
				record->m_Entries[30].m_Cycles += share * cycles;
				// The share is added to entry 30 for every renderer kind and again to an entry
				// chosen by the kind; a kind beyond the table gets only the first.
				const u32	slot = 31 + request->m_RendererKind;
				if (slot < SEvolveStatsReport::kEntryCount)
				{
					record->m_Entries[slot].m_Seconds += share * seconds;
					record->m_Entries[slot].m_Cycles += share * cycles;
				}
			}
		}
	}
}
