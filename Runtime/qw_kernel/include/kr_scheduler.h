// The scheduler: the process-wide default job pool.
//
// At kernel start the scheduler adopts the pool of the host's factory
// (CQWKernelBase::Config::m_HostPoolFactory) or builds its own
// CWorkerThreadPool:
//  - with explicit per-worker affinity masks (m_WorkerAffinityMasks), one
//    worker per non-zero mask at m_WorkerPriority;
//  - otherwise min(free thread slots, max(reserved + 1, processors) - reserved)
//    workers on the whole process mask at Priority_High.
// Every subsystem that launches jobs takes the pool from DefaultPool().
//
// The host factory fills its argument with a pool on which it holds one
// reference for the scheduler (a pool whose count is still 0 is adopted too).
#pragma once

#include "kr_types.h"
#include "kr_thread_pool.h"

namespace Flarewisp
{
	namespace Scheduler
	{
		// A new reference to the default pool; null before start and after shutdown.
		Threads::PAbstractPool	DefaultPool();

		// Replaces the default pool. Null while the scheduler's own pool is
		// installed keeps it; null while a host pool is installed rebuilds the
		// scheduler's own. A replaced pool's workers are stopped.
		void	SetDefaultPool(const Threads::PAbstractPool &pool);
		void	SetDefaultPool(Threads::CAbstractPool *pool);

		// Whether the default pool was built by the scheduler.
		bool	OwnsDefaultPool();

		// A pool made the default one for a scope (a host run, a test, a
		// benchmark). The pool it replaces loses its workers (above): when that
		// was the scheduler's own, Restore builds a new one, started, in its
		// place; a host's pool goes back as the replacement left it (whoever
		// made it restarts its workers). Restore runs at the scope's end when
		// not called before.
		class CScopedDefaultPool : public CNonCopyable
		{
		public:
			CScopedDefaultPool() = default;
			explicit CScopedDefaultPool(const Threads::PAbstractPool &pool) { Replace(pool); }
			~CScopedDefaultPool() { Restore(); }

			// Installs `pool`; the first call of a scope remembers the pool to
			// give back.
			void	Replace(const Threads::PAbstractPool &pool);
			void	Restore();

		private:
			Threads::PAbstractPool	m_Previous;
			bool					m_PreviousWasOwn = false;
			bool					m_Active = false;
		};
		// The priority given to workers built from explicit masks (Priority_Normal
		// when the scheduler is down).
		CThreadManager::EPriority	WorkerPriority();

		// Worker count of a default pool without explicit masks.
		u32		DefaultWorkerCount(u32 processorCount, u32 reservedThreads, u32 freeThreadSlots);

		// Builds (and starts) a pool as the scheduler does; null when no worker
		// could be created without masks. Logs its INFO / ERR1 lines in "Kernel|Scheduler".
		Threads::PAbstractPool	CreateDefaultPool(const u32 *masks, u32 maskCount, u32 reservedThreads, CThreadManager::EPriority priority);
	}
}
