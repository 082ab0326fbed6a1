// The collection's pending requests and the workers' local submit lists.
#include "ps_mediums.h"

#include "kr_thread_pool.h"

namespace Flarewisp
{
	// Routes tasks either to a worker's local list, which is submitted in batches, or to the
	// collection's pending lists when they ask for flags nobody has requested yet. The pending
	// lists stay paired index by index under the pending lock until they are taken together, which
	// also resets the requested flags.
	void	SLocalSubmitList::Flush()
	{
		if (m_Count == 0)
			return;
		const Threads::PAbstractPool	pool(m_Pool);
		CAsynchronousJob::ResolveDependentsAndSubmit(pool, TMemoryView<const PAsynchronousJob>(m_Tasks, m_Count), m_Context);
		for (u32 i = 0; i < m_Count; ++i)
			m_Tasks[i] = nullptr;
		m_Count = 0;
	}

	bool	CParticleMediumCollection::QueuePendingRequest(SLocalSubmitList &local, CAsynchronousJob *task, u32 flags)
	{
		if (task == nullptr)
			return true;
		if ((flags & ~RequestedFlags()) != 0)
		{
			CCriticalSectionScope	lock(m_PendingLock);
			const u32	requested = __atomic_load_n(&m_RequestedFlags, __ATOMIC_RELAXED);
			// With 2 already requested, flags 6 still bring in 4: the task is parked and the mask
			// becomes 6. A later task with flags 6 goes to the local list.
			if ((flags & ~requested) != 0)
			{
				if (m_PendingFlags.PushBack(flags) == kInvalidIndex)
					return false;
				if (m_PendingTasks.PushBack(PAsynchronousJob(task)) == kInvalidIndex)
				{
					// Undoes the first push so that both lists keep the same length.
					m_PendingFlags.PopBack();
					return false;
				}
				__atomic_store_n(&m_RequestedFlags, requested | flags, __ATOMIC_RELEASE);
				return true;
			}
		}
		if (local.Full())
			local.Flush();
		local.Push(task);
		return true;
	}

	void	CParticleMediumCollection::_TakePendingRequests(TArray<PAsynchronousJob> &outTasks, TArray<u32> &outFlags)
	{
		CCriticalSectionScope	lock(m_PendingLock);
		outTasks = static_cast<TArray<PAsynchronousJob>&&>(m_PendingTasks);
		outFlags = static_cast<TArray<u32>&&>(m_PendingFlags);
		m_PendingTasks.Clear();
		m_PendingFlags.Clear();
		__atomic_store_n(&m_RequestedFlags, 0u, __ATOMIC_RELEASE);
	}
}
