#include "host_workers.h"

#include "kr_mem.h"
#include "kr_threads.h"
#include "kr_thread_pool.h"

namespace QwHost
{
	CHostWorkers::CHostWorkers() = default;

	CHostWorkers::~CHostWorkers()
	{
		if (m_Pool == nullptr)
			return;
		m_Default.Restore();
		m_Pool->StopWorkers();
	}

	bool	CHostWorkers::Setup(u32 count, FILE *errors)
	{
		if (count == 0)
			return true;
		// Every worker takes one of the kernel's thread slots, while the pool in
		// place still holds its own: more than are free is refused before any starts.
		const u32	free = CThreadManager::FreeThreadSlots();
		if (count > free)
		{
			fprintf(errors, "qw_host: error: cannot start %u workers: %u of the kernel's %u thread slots are free\n", count, free, CThreadID::MaxThreads);
			return false;
		}
		TRefPtr<CWorkerThreadPool>	pool = Mem::New<CWorkerThreadPool>();
		if (pool == nullptr || !pool->AddWorkers(count, nullptr, CThreadManager::Priority_High))
		{
			fprintf(errors, "qw_host: error: cannot start %u workers\n", count);
			return false;
		}
		pool->StartWorkers();
		const u32	running = pool->RunningWorkerCount();
		if (running != count)
		{
			fprintf(errors, "qw_host: error: cannot start %u workers: %u started\n", count, running);
			pool->StopWorkers();
			return false;
		}
		const TRefPtr<CWorkerThreadPool>	replaced = m_Pool;
		m_Default.Replace(Threads::PAbstractPool(pool.Get()));
		m_Pool = pool;
		if (replaced != nullptr)
			replaced->StopWorkers();
		return true;
	}
}
