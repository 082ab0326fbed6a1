/*
 * Waits or polls for an event and, once it has fired, sets tasksDone to 1; neither function reads
 * tasksDone first, so the caller must know that a launch is pending.
 */
#include "rh_exec_helpers.h"

#include "kr_scheduler.h"
#include "kr_thread_pool.h"

namespace Flarewisp
{
	namespace Drawers
	{
		void	WaitFinishEvent(CEvent &event, const char *name, u32 &tasksDone)
		{
			{
				Threads::CWaitObject_Event		wait(&event, name);
				const Threads::PAbstractPool	pool = Scheduler::DefaultPool();
				if (pool != nullptr)
					pool->WaitForObject(wait);
				else
					event.Wait();
			}
			__atomic_thread_fence(__ATOMIC_SEQ_CST);
			__atomic_exchange_n(&tasksDone, 1u, __ATOMIC_ACQ_REL);
		}

		// A false result leaves tasksDone untouched, so the caller can poll again.
		bool	TryFinishEvent(CEvent &event, u32 &tasksDone)
		{
			if (!event.TryWait())
				return false;
			__atomic_thread_fence(__ATOMIC_SEQ_CST);
			__atomic_exchange_n(&tasksDone, 1u, __ATOMIC_ACQ_REL);
			return true;
		}
	}
}
