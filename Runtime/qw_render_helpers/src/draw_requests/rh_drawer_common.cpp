// The waits of the CPU drawers on their launches' finish events.
#include "rh_drawer_common.h"

#include "kr_scheduler.h"
#include "kr_thread_pool.h"

namespace Flarewisp
{
	namespace Drawers
	{
		// A nonzero tasksDone means idle, so a repeated call returns without touching the event.
		// The flag is set only after the wait has ended.
		bool	WaitFinishEvent(CEvent &finish, u32 &tasksDone, const char *waitName)
		{
			if (__atomic_load_n(&tasksDone, __ATOMIC_ACQUIRE) != 0)
				return false;
			{
				Threads::CWaitObject_Event		wait(&finish, waitName);
				const Threads::PAbstractPool	pool = Scheduler::DefaultPool();
				if (pool != nullptr)
					pool->WaitForObject(wait);
				else
					finish.Wait();
			}
			__atomic_thread_fence(__ATOMIC_SEQ_CST);
			__atomic_exchange_n(&tasksDone, 1u, __ATOMIC_ACQ_REL);
			return true;
		}

		bool	TryWaitFinishEvent(CEvent &finish, u32 &tasksDone)
		{
			// The flag is read again because another thread may have marked the drawer idle since
			// the first read; a failed TryWait alone does not prove the launch still runs.
			if (__atomic_load_n(&tasksDone, __ATOMIC_ACQUIRE) != 0 || !finish.TryWait())
				return __atomic_load_n(&tasksDone, __ATOMIC_ACQUIRE) == 0;
			__atomic_thread_fence(__ATOMIC_SEQ_CST);
			__atomic_exchange_n(&tasksDone, 1u, __ATOMIC_ACQ_REL);
			return false;
		}
	}
}
