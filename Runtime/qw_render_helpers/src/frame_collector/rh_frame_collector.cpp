// The frame collector: its frame pool, the collect/publish hand-over and the
// render step machine with its post-render job.
#include "rh_frame_collector.h"
#include "rh_render_helpers.h"
#include "rh_task_pools.h"

#include "ps_particles.h"
#include "ps_stats.h"

#include "kr_assert.h"
#include "kr_mem.h"
#include "kr_profiler_scope.h"
#include "kr_scheduler.h"

#include <new>

namespace Flarewisp
{
	// Destroy still walks the medium lists, so it has to run before their storage is released.
	CFrameCollector::~CFrameCollector()
	{
		Destroy();
		m_TrackedMediums.Clean();
		m_RenderMediums.Clean();
		m_ActiveRenderMediums.Clean();
		m_DeletionQueue.Clean();
		m_ViewMasks.Clean();
		m_DrawCalls.Clean();
		m_SortList.Clean();
	}

	//----------------------------------------------------------------------------
	// Set-up and teardown

	bool	CFrameCollector::Initialize(const SFrameCollectorInit &init)
	{
		// Initializing again tears the old pool down first, so frames from before must not be used
		// afterwards.
		if (m_Pool != nullptr)
			Destroy();
		SFramePool	*pool = Mem::New<SFramePool>();
		if (pool == nullptr)
			return false;
		// The pool is stored before its arrays are allocated. After a failure below it remains as
		// a pool with no frames, which Destroy can still free.
		m_Pool = pool;
		const u32	count = init.m_FrameCount;
		if (count != 0)
		{
			pool->m_InUse = static_cast<u32*>(Mem::_RawAlloc(sizeof(u32) * u64(count)));
			void	*frames = Mem::_RawAlloc(sizeof(SFrameData) * u64(count), alignof(SFrameData));
			if (pool->m_InUse == nullptr || frames == nullptr)
			{
				Mem::_RawFree(pool->m_InUse);
				Mem::_RawFree(frames);
				// The failed pool stays in m_Pool, and Destroy would otherwise free this array a
				// second time.
				pool->m_InUse = nullptr;
				return false;
			}
			pool->m_Frames = static_cast<SFrameData*>(frames);
			for (u32 i = 0; i < count; ++i)
			{
				new (pool->m_Frames + i) SFrameData();
				// Zero marks a slot as free, one as taken.
				__atomic_exchange_n(&pool->m_InUse[i], 0u, __ATOMIC_SEQ_CST);
			}
			// Set once the frames are constructed, because Destroy runs a destructor for each
			// counted frame.
			pool->m_FrameCount = count;
		}
		m_RendererClassMask = init.m_RendererClassMask;
		m_SortMode = init.m_SortMode;
		m_LateCullDebug = init.m_LateCullDebug;
		// Both factories are required. The pool already exists at this point, so a false return
		// here leaves it for Destroy or the next Initialize.
		if (!init.m_BatchDrawerFactory.IsSet() || !init.m_RendererCacheFactory.IsSet())
			return false;
		m_BatchDrawerFactory = init.m_BatchDrawerFactory;
		m_RendererCacheFactory = init.m_RendererCacheFactory;
		return true;
	}

	void	CFrameCollector::Destroy()
	{
		if (m_Pool == nullptr)
			return;
		// The held frames are recycled while the pool still exists, since _GiveBack finds a
		// frame's slot through it.
		if (m_CollectedFrame != nullptr)
		{
			_RecycleFrame(m_CollectedFrame);
			m_CollectedFrame = nullptr;
		}
		{
			CCriticalSectionScope	lock(m_FramesLock);
			_RecycleFrame(m_NewFrame);
			m_NewFrame = nullptr;
			m_CurrentFrame = nullptr;
		}
		// The frames were built by placement new in raw memory, so their destructors have to be
		// called by hand before that memory is freed.
		for (u32 i = 0; i < m_Pool->m_FrameCount; ++i)
			m_Pool->m_Frames[i].~SFrameData();
		Mem::_RawFree(m_Pool->m_Frames);
		Mem::_RawFree(m_Pool->m_InUse);
		Mem::Delete(m_Pool);
		m_Pool = nullptr;
		DeleteUnloadedRenderMediums();
		{
			CCriticalSectionScope	lock(m_RenderMediumLock);
			m_ActiveRenderMediums.Clear();
			m_RenderMediums.Clear();
		}
		// Without an uninstall first, the descriptors would still call back
		// into this collector.
		while (!m_TrackedMediums.Empty())
			_OnMediumRemoved(m_TrackedMediums.Last().Get());
	}

	//----------------------------------------------------------------------------
	// Frames

	void	CFrameCollector::_GiveBack(SFrameData *frame)
	{
		if (m_Pool == nullptr || frame == nullptr)
			return;
		// A pointer below the array gives a negative difference, which becomes huge as u64, so the
		// one test below rejects frames on either side of the pool.
		const u64	index = u64(frame - m_Pool->m_Frames);
		if (index >= m_Pool->m_FrameCount)
			return;
		// Everything written to the frame must be visible before its slot reads as free. The
		// acquiring exchange in CollectFrame is the other half of this hand-over.
		__atomic_thread_fence(__ATOMIC_SEQ_CST);
		__atomic_exchange_n(&m_Pool->m_InUse[index], 0u, __ATOMIC_SEQ_CST);
	}

	// Claims a free frame, fills it from the active mediums and keeps it as the collected frame in
	// place of the previous one. When no slot is free it still returns true, but the previous
	// frame is recycled and no collected frame remains.
	bool	CFrameCollector::CollectFrame()
	{
		QW_PROFILE_SCOPE("CFrameCollector::CollectFrame");
		if (m_Pool == nullptr)
			return false;
		DeleteUnloadedRenderMediums();
		SFrameData	*frame = nullptr;
		for (u32 i = 0; i < m_Pool->m_FrameCount && frame == nullptr; ++i)
		{
			u32	expected = 0;
			// Only one thread can turn a slot from 0 to 1, so the winner owns the frame without
			// taking a lock.
			if (__atomic_compare_exchange_n(&m_Pool->m_InUse[i], &expected, 1u, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
				frame = &m_Pool->m_Frames[i];
		}
		if (frame != nullptr)
		{
			QW_PROFILE_SCOPE("CFrameCollector::CollectFrame - Walk");
			// Held over both the copy and the walk; Destroy clears the medium lists under the same
			// lock.
			CCriticalSectionScope	lock(m_RenderMediumLock);
			{
				QW_PROFILE_SCOPE("CFrameCollector::CollectFrame - Copy active render mediums");
				frame->SetRenderMediums(m_ActiveRenderMediums);
			}
			bool	reserved;
			{
				QW_PROFILE_SCOPE("CFrameCollector::CollectFrame - Reserve drs");
				reserved = frame->ReserveMediums(frame->RecordCount());
			}
			if (!reserved)
			{
				// The frame cannot be filled: back to the pool rather than lost
				// until teardown.
				_RecycleFrame(frame);
				return false;
			}
			QW_PROFILE_SCOPE("CFrameCollector::CollectFrame - Walk mediums");
			// Record i belongs to medium i; _RenderSteps relies on the same pairing.
			for (u32 i = 0; i < frame->RecordCount(); ++i)
				frame->m_RenderMediums[i]->Walk(frame->Record(i));
		}
		SFrameData	*previous = m_CollectedFrame;
		m_CollectedFrame = frame;
		_RecycleFrame(previous);
		return true;
	}

	// Publishes a frame for the next Step_Lock. An unrendered frame it replaces is recycled, or
	// returned to the caller, who then has to release it. If the replaced frame is the one being
	// rendered, it is left alone and Render recycles it at its unlock step.
	SFrameData	*CFrameCollector::BuildNewFrame(SFrameData *frame, bool recycleReplaced)
	{
		QW_PROFILE_SCOPE("CFrameCollector::BuildNewFrame");
		if (m_Pool == nullptr || frame == nullptr)
			return nullptr;
		CCriticalSectionScope	lock(m_FramesLock);
		SFrameData	*old = m_NewFrame;
		SFrameData	*result = nullptr;
		if (old != m_CurrentFrame && old != frame)
		{
			if (recycleReplaced)
				_RecycleFrame(old);
			else
				result = old;
		}
		m_NewFrame = frame;
		frame->m_Published = true;
		// Drawers compare this counter with the last one they saw to detect a new frame.
		++m_FrameCounter;
		return result;
	}

	void	CFrameCollector::ReleaseNewFrame()
	{
		CCriticalSectionScope	lock(m_FramesLock);
		if (m_Pool != nullptr)
			_RecycleFrame(m_NewFrame);
		m_NewFrame = nullptr;
	}

	void	CFrameCollector::ReleaseFrame(SFrameData *frame)
	{
		if (frame == nullptr || m_Pool == nullptr)
			return;
		const u64	index = u64(frame - m_Pool->m_Frames);
		// A frame of another pool, or one whose slot is already free, is ignored, so releasing a
		// frame twice in a row does no harm.
		if (index < m_Pool->m_FrameCount && __atomic_load_n(&m_Pool->m_InUse[index], __ATOMIC_ACQUIRE) != 0)
			_RecycleFrame(frame);
	}

	//----------------------------------------------------------------------------
	// Rendering

	bool	CFrameCollector::BeginCollectingDrawCalls(SRenderContext &ctx)
	{
		QW_PROFILE_SCOPE("CFrameCollector::BeginCollectingDrawCalls");
		return Render(ctx, false, Steps_Begin);
	}

	bool	CFrameCollector::EndCollectingDrawCalls(SRenderContext &ctx, bool releaseFrames)
	{
		QW_PROFILE_SCOPE("CFrameCollector::EndCollectingDrawCalls");
		return Render(ctx, releaseFrames, Steps_End);
	}

	bool	CFrameCollector::WaitForPostRenderTasks(u32 milliseconds)
	{
		// Waits on the event handed to the post-render job. When there is no job or no thread pool
		// to run it, _SignalPostRenderOwed or _RenderSteps triggers the event directly.
		return m_PostRenderEvent.TimedWait(milliseconds);
	}

	// Runs any subset of the steps, so a frame can be split over several calls. Step_Lock picks
	// the newest published frame, the batch steps work on it, and Step_Unlock lets it go.
	// m_FramesLock is not held during the batch steps, so a newer frame can be published
	// meanwhile.
	bool	CFrameCollector::Render(SRenderContext &ctx, bool releaseFrames, u32 steps)
	{
		// An empty view list is only reported; the steps go on regardless.
		if (QW_UNLIKELY(ctx.m_Views.Empty()))
		{
			// The site keeps the file, function and line handlers have always
			// been given for it, so that muted sites stay muted.
			static bool	ignored = false;
			if (!ignored &&
				Assert::HandleSite(&ignored, "rh_frame_collector", "bool Flarewisp::CFrameCollector::Render(Flarewisp::SRenderContext&, bool, Flarewisp::u32)",
								   592, "!ctx.m_Views.Empty()", "!ctx.m_Views.Empty()", "!ctx.m_Views.Empty()"))
				QW_DEBUG_BREAK();
		}
		if (steps & Step_Lock)
		{
			QW_PROFILE_SCOPE("CFrameCollector::Render - Lock");
			CCriticalSectionScope	lock(m_FramesLock);
			if (m_NewFrame == nullptr)
			{
				m_AccumulatedSteps = 0;
				return false;
			}
			m_CurrentFrame = m_NewFrame;
			// Copied once per locked frame, so that a change of m_SortMode between two split calls
			// does not affect the frame under way.
			m_ActiveSortMode = m_SortMode;
		}
		m_AccumulatedSteps |= steps;
		if (steps & (Steps_All & ~Step_Lock))
		{
			QW_PROFILE_SCOPE("CFrameCollector::Render - Batch steps");
			// Batch steps without a locked frame are a caller's error: refused.
			if (m_CurrentFrame == nullptr)
			{
				m_AccumulatedSteps = 0;
				return false;
			}
			++m_CurrentFrame->m_RenderCount;
			if (!_RenderSteps(ctx, steps))
			{
				// A thread may already be waiting for the launch of this frame, so an owed signal
				// is sent before the frame is dropped.
				_SignalPostRenderOwed(m_CurrentFrame);
				m_AccumulatedSteps = 0;
				m_CurrentFrame = nullptr;
				return false;
			}
		}
		// Cleared once the calls together have covered the full set of steps; until then the bits
		// carry over to the next call.
		if (m_AccumulatedSteps == Steps_All)
			m_AccumulatedSteps = 0;
		if ((steps & Step_Unlock) == 0)
			return true;
		QW_PROFILE_SCOPE("CFrameCollector::Render - Unlock");
		CCriticalSectionScope	lock(m_FramesLock);
		// Two passes in this order: the first folds the thread timings into the global ones, the
		// second resets them for the next frame.
		if (Particles::RendererStatisticsEnabled() && m_CurrentFrame != nullptr)
		{
			{
				QW_PROFILE_SCOPE("ComputeFinalBillboardingTimings");
				_ComputeFinalBillboardingTimings(false);
			}
			QW_PROFILE_SCOPE("ResetBillboardingStats");
			_ComputeFinalBillboardingTimings(true);
		}
		// The new and the current frame are often the same one, and the test keeps it from being
		// recycled twice. With m_NewFrame cleared, the next Step_Lock fails until another frame is
		// published.
		if (releaseFrames)
		{
			if (m_NewFrame != m_CurrentFrame)
				_RecycleFrame(m_NewFrame);
			_RecycleFrame(m_CurrentFrame);
			m_NewFrame = nullptr;
		}
		else if (m_CurrentFrame != nullptr && m_CurrentFrame != m_NewFrame)
		{
			// A newer frame was published meanwhile: the rendered one is neither
			// new nor current any more, and nobody else would give it back.
			_RecycleFrame(m_CurrentFrame);
		}
		m_CurrentFrame = nullptr;
		return true;
	}

	// Needs a current frame, which the caller checks. Each cache is locked on its own while its
	// timings are folded or reset, and caches without thread stats are skipped.
	void	CFrameCollector::_ComputeFinalBillboardingTimings(bool reset)
	{
		SFrameData	&frame = *m_CurrentFrame;
		for (u32 i = 0; i < frame.RecordCount(); ++i)
		{
			for (const TRefPtr<CRendererCacheBase> &cache : frame.Record(i).m_RendererCaches)
			{
				if (cache == nullptr || cache->m_ThreadStats == nullptr)
					continue;
				CCriticalSectionScope	lock(cache->m_Lock);
				if (reset)
					cache->m_ThreadStats->Reset();
				else if (cache->m_Stats != nullptr)
					cache->m_ThreadStats->ComputeGlobalStats(*cache->m_Stats);
			}
		}
	}

	// Passes the steps on to the drawer of each medium in the frame, then sorts and emits the
	// gathered calls on Step_Emit. Returns false only when the view masks cannot be reserved or
	// the emission fails, not when a drawer fails.
	bool	CFrameCollector::_RenderSteps(SRenderContext &ctx, u32 steps)
	{
		QW_PROFILE_SCOPE("CFrameCollector::RenderSteps");
		SFrameData	&frame = *m_CurrentFrame;
		if (steps & Step_Emit)
		{
			QW_PROFILE_SCOPE("CFrameCollector::Render - Clear Dcs");
			// Cleared only when calls are about to be gathered again, so the list from the last
			// emission survives the other steps.
			m_DrawCalls.Clear();
			if (m_DrawCalls.Capacity() < frame.RecordCount())
				m_DrawCalls.Reserve(frame.RecordCount());		// only avoids regrowth
		}
		else if ((steps & 0x0FC) == 0)
			return true;
		QW_PROFILE_SCOPE("CFrameCollector::Render - Batch steps");
		m_ViewMasks.Clear();
		if (!m_ViewMasks.Reserve(ctx.m_Views.Count()))
			return false;
		PPostRenderJob	job;
		if (steps & Step_Launch)
		{
			QW_PROFILE_SCOPE("CFrameCollector::Render - Pull sync job");
			if (CRenderHelpersInternals::m_TaskPools != nullptr)
				job = CRenderHelpersInternals::m_TaskPools->m_PostRenderTasks.Take();
			// Without a job (no memory for one) the drawers' tasks run unchained
			// and the frame's wait step, once they are done, signals in its place:
			// a caller waiting for the launch it made is never left waiting.
			m_PostRenderOwed = job == nullptr;
			if (job != nullptr)
			{
				// The job gets the event and the hook with this frame as its argument, the same
				// pair that is run by hand where no job can do it.
				job->m_Event = &m_PostRenderEvent;
				job->m_CallbackA = TBoundCallback<void*>::Make<CFrameCollector, &CFrameCollector::_PostRenderHook>(this);
				job->m_ArgA = &frame;
				job->m_CallbackB = TBoundCallback<void*>();
				job->m_ArgB = nullptr;
			}
		}
		{
			QW_PROFILE_SCOPE("CFrameCollector::Render - Batches");
			// StartRenderPass copies the per-view choice into each pass, and the drawers use the
			// counter to tell a new frame from one rendered again.
			ctx.m_FrameCounter = m_FrameCounter;
			ctx.m_PerViewDrawCalls = m_ActiveSortMode == SortMode_PerViewDrawCalls;
			for (u32 i = 0; i < frame.RecordCount(); ++i)
			{
				CParticleRenderMedium	*renderMedium = frame.m_RenderMediums[i].Get();
				if (renderMedium == nullptr || renderMedium->BatchDrawer() == nullptr)
					continue;
				// A failing drawer does not fail the frame.
				renderMedium->BatchDrawer()->Render(steps, frame.Record(i), ctx, job, m_DrawCalls, m_ViewMasks);
			}
		}
		// Submitted only after the loop, once each drawer has had the chance to chain its tasks to
		// the job.
		if (job != nullptr && (steps & Step_Launch))
		{
			QW_PROFILE_SCOPE("CFrameCollector::Render - Push sync job");
			const Threads::PAbstractPool	pool = Scheduler::DefaultPool();
			if (pool != nullptr)
			{
				job->RemoveDependentRefAndSubmit(pool);
				pool->WakeIfPending();
			}
			else
			{
				QW_PROFILE_SCOPE("Drawers::CAsynchronousJob_PostRenderTasks");
				// With no thread pool to run the job, its hook and its event are carried out here
				// on the calling thread, hook first.
				_PostRenderHook(&frame);
				m_PostRenderEvent.Trigger();
			}
		}
		job = nullptr;
		// By now the drawers have gone through their own wait step, so the owed signal can stand
		// in for the job's.
		if (steps & Step_Wait)
			_SignalPostRenderOwed(&frame);
		if (steps & Step_Emit)
			return SortAndEmitDrawCalls(ctx);
		return true;
	}

	// Does the post-render job's work when a launch had no job. The flag is cleared first, so one
	// launch is signalled once even if both the wait step and a later failure come through here.
	void	CFrameCollector::_SignalPostRenderOwed(SFrameData *frame)
	{
		if (!m_PostRenderOwed)
			return;
		m_PostRenderOwed = false;
		if (frame != nullptr)
			_PostRenderHook(frame);
		m_PostRenderEvent.Trigger();
	}
}
