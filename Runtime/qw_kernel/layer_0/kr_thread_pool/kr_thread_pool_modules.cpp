/*
 * Boots the kernel's thread-pool and scheduler modules and keeps the process-wide default pool.
 * Scheduler startup first stores the worker settings, then asks a host factory for a pool, and
 * passes the result, null included, to SetDefaultPool, which builds a pool of the scheduler's own
 * when given none. The settings stay in g_SchedulerInternals, so the same kind of pool can be
 * rebuilt later, as CScopedDefaultPool does on Restore. Shutdown stops the workers before it lets
 * go of the pool and the settings.
 */
#include "kr_kernel_modules.h"
#include "kr_scheduler.h"
#include "kr_log.h"
#include "kr_mem.h"
#include "kr_caps_cpu.h"
#include "kr_thread_pool_internal.h"

namespace Flarewisp
{
	//----------------------------------------------------------------------------
	// The thread-pool module only owns the pool's log class.

	class CThreadPoolInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CThreadPoolInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|ThreadPool") {}

	protected:
		bool	_Startup(const Config &config) override { return true; }
		void	_Shutdown() override {}
	};

	namespace
	{
		// The constexpr constructor takes no arguments, so this global is initialized at compile
		// time and does not depend on the order of static constructors.
		CThreadPoolInternals	g_ThreadPoolInternals;
	}

	CKernelModule	&Kernel::ThreadPoolModule() { return g_ThreadPoolInternals; }

	//----------------------------------------------------------------------------
	// The scheduler module: the default pool.

	class CSchedulerInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CSchedulerInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|Scheduler") {}

		Threads::PAbstractPool		m_DefaultPool;
		// True while the default came from CreateDefaultPool. SetDefaultPool(null) then keeps the
		// pool, and a scoped replacement knows to rebuild rather than put the old one back.
		bool						m_OwnPool = false;
		// A heap copy held from _Startup to _Shutdown, since a rebuild may need the masks long
		// after the caller's Config is gone.
		u32							*m_Masks = nullptr;
		u32							m_MaskCount = 0;
		CThreadManager::EPriority	m_WorkerPriority = CThreadManager::Priority_Normal;
		u32							m_ReservedThreads = 0;

	protected:
		bool	_Startup(const Config &config) override;
		void	_Shutdown() override;
	};

	namespace
	{
		CSchedulerInternals		g_SchedulerInternals;
	}

	CKernelModule	&Kernel::SchedulerModule() { return g_SchedulerInternals; }

	u32		ThreadPoolInternal::ThreadPoolLogClass() { return g_ThreadPoolInternals.LogClass(); }
	u32		ThreadPoolInternal::SchedulerLogClass() { return g_SchedulerInternals.LogClass(); }

	bool	CSchedulerInternals::_Startup(const Config &config)
	{
		if (config.m_WorkerAffinityMaskCount != 0 && config.m_WorkerAffinityMasks != nullptr)
		{
			m_Masks = static_cast<u32*>(Mem::_RawAlloc(u64(config.m_WorkerAffinityMaskCount) * sizeof(u32)));
			if (m_Masks == nullptr)
				return false;
			__builtin_memcpy(m_Masks, config.m_WorkerAffinityMasks, config.m_WorkerAffinityMaskCount * sizeof(u32));
			m_MaskCount = config.m_WorkerAffinityMaskCount;
		}
		// An out-of-range priority becomes Priority_High instead of an invalid enum value.
		m_WorkerPriority = CThreadManager::EPriority(config.m_WorkerPriority < CThreadManager::__MaxThreadPriorities ? config.m_WorkerPriority : CThreadManager::Priority_High);
		// The settings must be stored by now: SetDefaultPool below reads them when it has to build
		// a pool.
		m_ReservedThreads = config.m_ReservedThreadCount;

		Threads::PAbstractPool	pool;
		if (config.m_HostPoolFactory != nullptr)
		{
			// A factory that returns false or leaves this null is not an error: the scheduler
			// builds its own pool instead.
			Threads::CAbstractPool	*hostPool = nullptr;
			if (config.m_HostPoolFactory(hostPool) && hostPool != nullptr)
			{
				// The factory holds one reference for us, unless the pool is brand new.
				const bool	adopt = hostPool->RefCount() != 0;
				// Our reference is taken before the factory's is dropped, so the count cannot
				// touch zero in between and free the pool.
				pool = hostPool;
				if (adopt)
					hostPool->_RemoveRef();
			}
		}
		Scheduler::SetDefaultPool(pool);
		pool = nullptr;
		return m_DefaultPool != nullptr;
	}

	void	CSchedulerInternals::_Shutdown()
	{
		// Another holder of the pool (a job ending on one of its workers keeps
		// a reference a moment after its waiter woke) must not be the last:
		// the workers would outlive the threads module, and the worker that
		// released the pool would wait for itself to stop. They stop here, once
		// their jobs are done, as a replaced default pool's do.
		if (m_DefaultPool != nullptr)
			m_DefaultPool->StopWorkers();
		m_DefaultPool = nullptr;
		m_OwnPool = false;
		// Back to the initial values, so that a later startup whose config has no masks does not
		// see the old ones.
		if (m_Masks != nullptr)
			Mem::_RawFree(m_Masks);
		m_Masks = nullptr;
		m_MaskCount = 0;
		m_WorkerPriority = CThreadManager::Priority_Normal;
		m_ReservedThreads = 0;
	}

	//----------------------------------------------------------------------------

	Threads::PAbstractPool	Scheduler::DefaultPool()
	{
		return g_SchedulerInternals.m_DefaultPool;
	}

	void	Scheduler::SetDefaultPool(Threads::CAbstractPool *pool)
	{
		SetDefaultPool(Threads::PAbstractPool(pool));
	}

	// A non-null pool becomes the default, and the one it replaces has its workers stopped. Null
	// asks for the scheduler's own pool: one already in place stays, otherwise any other pool is
	// released and a new one is built from the stored settings.
	void	Scheduler::SetDefaultPool(const Threads::PAbstractPool &poolArg)
	{
		CSchedulerInternals		&s = g_SchedulerInternals;
		const Threads::PAbstractPool	pool = poolArg;		// the argument may alias the default
		// Setting the current pool again must end here, or the replacement below would stop the
		// workers of the pool that stays in use.
		if (s.m_DefaultPool == pool && pool != nullptr)
			return;
		if (s.m_DefaultPool != nullptr && pool != nullptr)
		{
			// The replaced pool's workers stop; the base StopWorkers does nothing.
			s.m_DefaultPool->StopWorkers();
			if (s.m_DefaultPool != pool)
				s.m_DefaultPool = pool;
			s.m_OwnPool = false;
			return;
		}
		if (s.m_DefaultPool != nullptr)
		{
			if (s.m_OwnPool)
				return;
			s.m_DefaultPool = nullptr;
		}
		else if (pool != nullptr)
		{
			s.m_DefaultPool = pool;
			s.m_OwnPool = false;
			return;
		}
		s.m_DefaultPool = CreateDefaultPool(s.m_Masks, s.m_MaskCount, s.m_ReservedThreads, s.m_WorkerPriority);
		s.m_OwnPool = true;
	}

	bool	Scheduler::OwnsDefaultPool() { return g_SchedulerInternals.m_OwnPool; }

	void	Scheduler::CScopedDefaultPool::Replace(const Threads::PAbstractPool &pool)
	{
		// Only the first Replace saves the previous state, so after several in a row Restore still
		// returns to what was there before them.
		if (!m_Active)
		{
			m_Previous = DefaultPool();
			m_PreviousWasOwn = OwnsDefaultPool();
			m_Active = true;
		}
		SetDefaultPool(pool);
	}

	void	Scheduler::CScopedDefaultPool::Restore()
	{
		if (!m_Active)
			return;
		// Cleared first, so a second Restore does nothing and a later Replace saves afresh.
		m_Active = false;
		// Null in place of another pool rebuilds the scheduler's own.
		SetDefaultPool(m_PreviousWasOwn ? Threads::PAbstractPool() : m_Previous);
		m_Previous = nullptr;
	}

	CThreadManager::EPriority	Scheduler::WorkerPriority() { return g_SchedulerInternals.m_WorkerPriority; }

	// One worker for each processor that is not reserved, at least one, capped by the free thread
	// slots. With 8 processors and 2 reserved it gives 6; with 2 processors and 4 reserved, 5 - 4
	// = 1. The sum is done in 64 bits so that a huge reserved count cannot wrap. The result is 0
	// only when no slot is free.
	u32		Scheduler::DefaultWorkerCount(u32 processorCount, u32 reservedThreads, u32 freeThreadSlots)
	{
		const u64	wanted = (u64(reservedThreads) + 1 > processorCount ? u64(reservedThreads) + 1 : processorCount) - reservedThreads;
		return u32(wanted < freeThreadSlots ? wanted : freeThreadSlots);
	}

	Threads::PAbstractPool	Scheduler::CreateDefaultPool(const u32 *masks, u32 maskCount, u32 reservedThreads, CThreadManager::EPriority priority)
	{
		const u32	logClass = ThreadPoolInternal::SchedulerLogClass();
		PWorkerThreadPool	pool = Mem::New<CWorkerThreadPool>();
		if (pool == nullptr)
		{
			QW_LOG_ERROR(logClass, "Failed creating default thread-pool.");
			return nullptr;
		}
		// An array holding nothing but zeros counts as no masks at all and takes the default path.
		bool	explicitMasks = false;
		for (u32 i = 0; i < maskCount && masks != nullptr; ++i)
			explicitMasks |= masks[i] != 0;

		if (explicitMasks)
		{
			QW_LOG_INFO(logClass, "Found explicit user affinity masks for worker-threads. Overriding default thread-pool creation.");
			bool	all = true;
			for (u32 i = 0; i < maskCount; ++i)
			{
				// A zero entry adds no worker and leaves no gap in the numbering: masks 1, 0, 4
				// give Worker0 on mask 1 and Worker1 on mask 4.
				if (masks[i] == 0)
					continue;
				CGenericAffinityMask	affinity;
				if (!affinity.SetWord(0, masks[i]) || pool->AddWorker(priority, &affinity, true) == nullptr)
					all = false;
			}
			if (all)
				QW_LOG_INFO(logClass, "Created thread-pool with %d threads (explicitly affinitized).", int(pool->WorkerThreadsCount()));
			else
				QW_LOG_ERROR(logClass, "Could not create some of the explicitely affinitized worker-threads.");
		}
		else
		{
			const CPU::CCaps	*caps = CPU::Caps();
			// Without processor information the pool is sized for a single processor, and its
			// workers get no affinity.
			const u32			processors = caps != nullptr && caps->m_AffinityMask.Count() != 0 ? caps->m_AffinityMask.Count() : 1;
			const u32			count = DefaultWorkerCount(processors, reservedThreads, CThreadManager::FreeThreadSlots());
			// Stricter than the explicit masks, where a failed worker is only logged: here one
			// failure gives up the whole pool, and the caller gets null.
			if (count == 0 || !pool->AddWorkers(count, caps != nullptr ? &caps->m_AffinityMask : nullptr, CThreadManager::Priority_High))
			{
				QW_LOG_ERROR(logClass, "Failed creating default thread-pool.");
				return nullptr;
			}
		}
		QW_LOG_INFO(logClass, "Created thread-pool with %d threads.", int(pool->WorkerThreadsCount()));
		// Adding workers only creates them; their threads start here, once the worker list is
		// complete.
		pool->StartWorkers();
		return Threads::PAbstractPool(pool.Get());
	}
}
