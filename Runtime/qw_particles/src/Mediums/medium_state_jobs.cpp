// The collection's update state jobs, its debug control, the update fence and
// the job sink the launchers and the state jobs hand their jobs to.
#include "ps_mediums.h"

#include "kr_profiler_scope.h"
#include "kr_scheduler.h"
#include "kr_thread_pool.h"
#include "kr_threads.h"

namespace Flarewisp
{
	//----------------------------------------------------------------------------
	// Job sink

	void	CUpdateLauncherJobSink::_HandOver()
	{
		CAsynchronousJob::SubmitReadyJobs(m_Pool, TMemoryView<const PAsynchronousJob>(m_Jobs, m_Count), m_Context);
		for (u32 i = 0; i < m_Count; ++i)
			m_Jobs[i] = nullptr;
		m_Count = 0;
		// A sink that never wakes does not record the hand-over either, so Flush has nothing to
		// make up for.
		if ((m_Flags & Flag_NeverWake) != 0)
			return;
		// Remembered for a later Flush that finds the buffer empty but may still owe the pool a
		// wake.
		m_Flags |= Flag_HandedOver;
		if ((m_Flags & Flag_WakeOnFlushOnly) == 0 && m_Pool != nullptr)
			m_Pool->WakeIfPending();
	}

	void	CUpdateLauncherJobSink::AddJob(CAsynchronousJob *job)
	{
		if (job == nullptr)
			return;
		// Making room before the store keeps the index inside the fixed array; the new job then
		// starts the next batch.
		if (Full())
			_HandOver();
		m_Jobs[m_Count++] = job;
	}

	void	CUpdateLauncherJobSink::Flush()
	{
		if (m_Count != 0)
		{
			// True only when waking is left to Flush. Without either flag, _HandOver wakes the
			// pool itself, and a second wake here would be redundant.
			const bool	wakeHere = (m_Flags & (Flag_NeverWake | Flag_WakeOnFlushOnly)) == Flag_WakeOnFlushOnly;
			_HandOver();
			if (wakeHere && m_Pool != nullptr)
				m_Pool->WakeIfPending();
			return;
		}
		// Nothing is buffered, but jobs handed over earlier may still sit in the pool, so a sink
		// that wakes on flush wakes it once more.
		if ((m_Flags & (Flag_HandedOver | Flag_WakeOnFlushOnly | Flag_NeverWake)) == (Flag_HandedOver | Flag_WakeOnFlushOnly) && m_Pool != nullptr)
			m_Pool->WakeIfPending();
	}

	//----------------------------------------------------------------------------
	// Update fence

	void	CUpdateFence::Arm(const PAsynchronousJob &finalJob)
	{
		// The job and the armed flag change together under the lock, so a waiter that holds it
		// sees both or neither.
		CCriticalSectionScope	lock(m_Lock);
		m_Job = finalJob;
		__atomic_store_n(&m_Armed, true, __ATOMIC_RELEASE);
	}

	bool	CUpdateFence::Poll()
	{
		// Here and in Wait, true means the update is still pending and false means there is
		// nothing left to wait for.
		if (!m_Lock.TryLock())
		{
			// Another thread waits on it: the update still runs for us.
			CCurrentThread::SpinWait(128);
			return true;
		}
		if (m_Armed && !m_Event.TryWait())
		{
			m_Lock.Unlock();
			CCurrentThread::SpinWait(128);
			return true;
		}
		// The event has fired or the fence was not armed: disarm it and drop the job reference
		// before letting others in.
		__atomic_store_n(&m_Armed, false, __ATOMIC_RELEASE);
		m_Job = nullptr;
		m_Lock.Unlock();
		return false;
	}

	bool	CUpdateFence::Wait(u32 timeoutMs, const Threads::PAbstractPool &poolArg)
	{
		// Cheap way out without the lock when no update is in flight.
		if (!__atomic_load_n(&m_Armed, __ATOMIC_ACQUIRE))
			return false;
		// A zero timeout must not block on the lock, so it goes through the TryLock path.
		if (timeoutMs == 0)
			return Poll();
		QW_PROFILE_SCOPE("Wait");
		CCriticalSectionScope	lock(m_Lock);
		// Tested again because another waiter may have disarmed the fence while this thread was
		// waiting for the lock.
		if (m_Armed && !m_Event.TryWait())
		{
			const Threads::PAbstractPool	pool = poolArg != nullptr ? poolArg : Scheduler::DefaultPool();
			Threads::CWaitObject_Event		waitObject(&m_Event, "CParticleUpdater_CPU::UpdateFence");
			const bool	signalled = pool != nullptr ? pool->TimedWaitForObject(waitObject, timeoutMs) : m_Event.TimedWait(timeoutMs);
			// On a timeout the fence stays armed and keeps its job, so the caller can wait again.
			if (!signalled)
				return true;
		}
		__atomic_store_n(&m_Armed, false, __ATOMIC_RELEASE);
		m_Job = nullptr;
		return false;
	}

	//----------------------------------------------------------------------------
	// State jobs

	void	CParticleMediumCollection::_SubmitToDefaultPool(TMemoryView<const PAsynchronousJob> jobs)
	{
		if (jobs.Empty())
			return;
		CUpdateLauncherJobSink	sink(Scheduler::DefaultPool());
		for (const PAsynchronousJob &job : jobs)
			sink.AddJob(job.Get());
		sink.Flush();
	}

	void	CParticleMediumCollection::_TakeReadyStateJobs(TArray<PAsynchronousJob> &out)
	{
		CCriticalSectionScope	lock(m_StateJobsLock);
		const u32	reached = ReachedStateMask();
		for (u32 i = 0; i < m_PendingStateJobs.Count(); )
		{
			// A job needs all the states of its mask: mask 5 with only state bit 1 reached still
			// misses 4 and stays queued.
			if ((m_PendingStateMasks[i] & ~reached) != 0)
			{
				++i;
				continue;
			}
			// A job that cannot be moved out stays queued for a later try.
			if (out.PushBack(m_PendingStateJobs[i]) == kInvalidIndex)
			{
				++i;
				continue;
			}
			// The last entry moves into the gap, so the index is not advanced and that entry is
			// tested next. Both lists are cut at the same index to stay paired.
			m_PendingStateJobs.RemoveUnordered(i);
			m_PendingStateMasks.RemoveUnordered(i);
		}
	}

	void	CParticleMediumCollection::ResetReachedStates()
	{
		// States that are not tracked count as reached from the start, so jobs that depend only on
		// them can go at once.
		__atomic_store_n(&m_ReachedStateMask, ~TrackedStateMask(), __ATOMIC_RELEASE);
		if (!HasPendingStateJobs())
			return;
		TArray<PAsynchronousJob>	ready;
		_TakeReadyStateJobs(ready);
		_SubmitToDefaultPool(ready.View());
	}

	void	CParticleMediumCollection::SetReachedStates(u32 mask)
	{
		if ((mask & ~ReachedStateMask()) == 0)
			return;
		TArray<PAsynchronousJob>	ready;
		{
			// The states are published under the lock that queuing uses: a job is either already
			// in the list when it is scanned, or its second check sees the new states.
			// _TakeReadyStateJobs enters the same lock again on this thread, so the lock has to be
			// re-entrant.
			CCriticalSectionScope	lock(m_StateJobsLock);
			__atomic_fetch_or(&m_ReachedStateMask, mask, __ATOMIC_ACQ_REL);
			_TakeReadyStateJobs(ready);
		}
		// Submitted after the scope above has released the lock, so it is not held while the pool
		// is fed.
		_SubmitToDefaultPool(ready.View());
	}

	u32	CParticleMediumCollection::PendingStateJobCount()
	{
		CCriticalSectionScope	lock(m_StateJobsLock);
		return m_PendingStateJobs.Count();
	}

	bool	CParticleMediumCollection::QueuePendingRequest(CUpdateLauncherJobSink &sink, CAsynchronousJob *job, u32 mask)
	{
		if (job == nullptr)
			return true;
		if ((mask & ~ReachedStateMask()) != 0)
		{
			CCriticalSectionScope	lock(m_StateJobsLock);
			// Checked again under the lock: a state reached meanwhile never
			// leaves a job behind.
			if ((mask & ~ReachedStateMask()) != 0)
			{
				const u32	masks = m_PendingStateMasks.PushBack(mask);
				const u32	jobs = masks != kInvalidIndex ? m_PendingStateJobs.PushBack(PAsynchronousJob(job)) : kInvalidIndex;
				// False means the job was parked until its states are reached; true means it went
				// to the sink or was null.
				if (jobs != kInvalidIndex)
					return false;
				// The lists stay paired; the job that could not wait runs now
				// rather than never (its parent waits for it).
				if (masks != kInvalidIndex)
					m_PendingStateMasks.PopBack();
			}
		}
		sink.AddJob(job);
		return true;
	}

	void	CParticleMediumCollection::SubmitReadyStateJobs(CUpdateLauncherJobSink &sink, TMemoryView<CAsynchronousJob * const> jobs, TMemoryView<const u32> masks)
	{
		QW_PROFILE_SCOPE("SubmitReadyStateJobs");
		// Entries without a partner in the other list are ignored.
		const u32	count = jobs.Count() < masks.Count() ? jobs.Count() : masks.Count();
		for (u32 i = 0; i < count; ++i)
			QueuePendingRequest(sink, jobs[i], masks[i]);
	}

	//----------------------------------------------------------------------------
	// Debug control

	void	CParticleMediumCollection::DebugUpdateControl(u32 command)
	{
		QW_PROFILE_SCOPE("DebugUpdateControl");
		switch (command)
		{
		case 1:
			// The lock stays held after the call returns. The same thread has to send command 0 or
			// 2 to release it.
			m_DebugLock.Lock();
			m_DebugHeld = true;
			__atomic_store_n(&m_DebugCancelFlag, 1u, __ATOMIC_RELEASE);
			break;
		case 2:
		case 0:
			// Both commands release the lock, but 2 leaves the cancel flag raised while 0 lowers
			// it.
			__atomic_store_n(&m_DebugCancelFlag, command == 2 ? 1u : 0u, __ATOMIC_RELEASE);
			// Only the holder of command 1 releases the lock.
			if (m_DebugHeld && m_DebugLock.Owner() == CCurrentThread::ThreadID())
			{
				m_DebugHeld = false;
				m_DebugLock.Unlock();
			}
			break;
		default:
			break;
		}
	}

	SFlagRef	CParticleMediumCollection::DebugCancelFlag()
	{
		SFlagRef	flag;
		flag.Bind(&m_DebugCancelFlag, &m_DebugLock);
		return flag;
	}
}
