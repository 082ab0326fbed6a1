#include "kr_thread_pool.h"
#include "kr_assert.h"
#include "kr_log.h"
#include "kr_mem.h"
#include "kr_timers.h"
#include "kr_caps_cpu.h"
#include "kr_profiler_scope.h"
#include "kr_string_format.h"
#include "kr_thread_pool_internal.h"

#include <x86intrin.h>

namespace Flarewisp
{
	//----------------------------------------------------------------------------
	// CAbstractPool

	void	Threads::CAbstractPool::SubmitTasks(TMemoryView<const PAsynchronousJob> jobs)
	{
		for (const PAsynchronousJob &job : jobs)
		{
			if (job != nullptr)
				SubmitTask(job.Get());
		}
	}

	//----------------------------------------------------------------------------
	// CWorkerThread

	CWorkerThread::CWorkerThread(CWorkerThreadPool *pool, u32 workerIndex, CThreadManager::EPriority priority, const CGenericAffinityMask *affinity)
	:	CThread(priority, affinity)
	,	m_Pool(pool)
	,	m_WorkerIndex(workerIndex)
	,	m_Context(pool, workerIndex)
	{
	}

	CWorkerThread::~CWorkerThread()
	{
	}

	void	CWorkerThread::Run()
	{
		u32		spins = 0;
		bool	woken = false;
		while (!StopRequested())
		{
			CAsynchronousJob	*job = m_Pool->_PopJob(m_Pool->ThreadMask(ThreadID()));
			if (job != nullptr)
			{
				// Woken for queued jobs: the wake goes on to other sleepers
				// while some are left once this worker has its own.
				if (woken)
				{
					m_Pool->WakeIfPending();
					woken = false;
				}
				{
					QW_PROFILE_SCOPE("run job");
					job->Launch(m_Context);
				}
				job->_RemoveRef();
				__atomic_store_n(&m_JobsRun, m_JobsRun + 1, __ATOMIC_RELAXED);
				spins = 0;
				continue;
			}
			if (spins < CWorkerThreadPool::kIdleSpins)
			{
				++spins;
				const u64	start = Timers::ReadTicks();
				const u64	wanted = 200ull * spins;
				while (Timers::ElapsedTicks(start, Timers::ReadTicks()) < wanted)
				{
					_mm_pause();
					_mm_pause();
				}
				continue;
			}
			m_Pool->_WorkerIdle(this);
			woken = true;
		}
	}

	//----------------------------------------------------------------------------
	// CWorkerThreadPool

	namespace
	{
		// The pending count changes only under the queue's lock, so a plain
		// atomic store keeps it exact there; readers outside the lock (the
		// wakes, the helping wait) see it as soon as the lock is released.
		QW_FORCEINLINE void	_StorePending(u32 &count, u32 value) { __atomic_store_n(&count, value, __ATOMIC_RELAXED); }
	}

	CWorkerThreadPool::CWorkerThreadPool()
	{
		// A table that cannot be allocated stays empty, which disables the thread
		// masks or the helping wait.
		if (m_ThreadMasks.Resize(kMaxThreads))
		{
			for (u32 &mask : m_ThreadMasks)
				mask = 0;
		}
		if (m_WaiterContexts.Resize(kMaxThreads))
		{
			for (Threads::SThreadContext *&context : m_WaiterContexts)
				context = nullptr;
		}
	}

	CWorkerThreadPool::~CWorkerThreadPool()
	{
		StopWorkers();
		for (Threads::SThreadContext *context : m_WaiterContexts)
			Mem::Delete(context);
		m_WaiterContexts.Clean();
		m_ThreadMasks.Clean();
		// Jobs still queued lose the queue's reference.
		CAsynchronousJob	*job = m_Head;
		m_Head = m_Tail = nullptr;
		while (job != nullptr)
		{
			CAsynchronousJob	*next = job->_NextInList();
			job->_SetNextInList(nullptr);
			job->_RemoveRef();
			job = next;
		}
	}

	void	CWorkerThreadPool::SubmitTask(CAsynchronousJob *job)
	{
		if (job == nullptr)
			return;
		job->_AddRef();
		job->_SetNextInList(nullptr);
		m_Lock.Lock();
		if (m_Tail != nullptr)
			m_Tail->_SetNextInList(job);
		else
			m_Head = job;
		m_Tail = job;
		_StorePending(m_PendingCount, m_PendingCount + 1);
		if (job->m_ExclusionMask != 0)
			_StorePending(m_ExcludingPending, m_ExcludingPending + 1);
		m_Lock.Unlock();
	}

	void	CWorkerThreadPool::SubmitTasks(TMemoryView<const PAsynchronousJob> jobs)
	{
		QW_PROFILE_SCOPE("SubmitTasks");
		CAsynchronousJob	*first = nullptr;
		CAsynchronousJob	*last = nullptr;
		u32					count = 0;
		u32					excluding = 0;
		for (const PAsynchronousJob &ref : jobs)
		{
			CAsynchronousJob	*job = ref.Get();
			if (job == nullptr)
				continue;
			excluding += job->m_ExclusionMask != 0 ? 1 : 0;
			job->_AddRef();
			job->_SetNextInList(nullptr);
			if (last != nullptr)
				last->_SetNextInList(job);
			else
				first = job;
			last = job;
			++count;
		}
		if (count == 0)
			return;
		m_Lock.Lock();
		if (m_Tail != nullptr)
			m_Tail->_SetNextInList(first);
		else
			m_Head = first;
		m_Tail = last;
		_StorePending(m_PendingCount, m_PendingCount + count);
		if (excluding != 0)
			_StorePending(m_ExcludingPending, m_ExcludingPending + excluding);
		m_Lock.Unlock();
	}

	CAsynchronousJob	*CWorkerThreadPool::_PopJob(u32 threadMask)
	{
		// Idle workers poll here: an empty queue is seen without its lock, so
		// their polling does not hold up the threads that submit.
		if (__atomic_load_n(&m_PendingCount, __ATOMIC_RELAXED) == 0)
			return nullptr;
		m_Lock.Lock();
		CAsynchronousJob	*previous = nullptr;
		CAsynchronousJob	*job = m_Head;
		while (job != nullptr && (job->m_ExclusionMask & threadMask) != 0)
		{
			previous = job;
			job = job->_NextInList();
		}
		if (job == nullptr)
		{
			if (m_Head == nullptr)
				m_Tail = nullptr;
			m_Lock.Unlock();
			return nullptr;
		}
		CAsynchronousJob	*next = job->_NextInList();
		if (previous != nullptr)
			previous->_SetNextInList(next);
		else
			m_Head = next;
		if (m_Tail == job)
			m_Tail = previous;
		if (m_Head == nullptr)
			m_Tail = nullptr;
		_StorePending(m_PendingCount, m_PendingCount - 1);
		if (job->m_ExclusionMask != 0)
			_StorePending(m_ExcludingPending, m_ExcludingPending - 1);
		m_Lock.Unlock();
		job->_SetNextInList(nullptr);
		return job;
	}

	bool	CWorkerThreadPool::_HasJobFor(u32 threadMask)
	{
		CCriticalSectionScope	lock(m_Lock);
		for (const CAsynchronousJob *job = m_Head; job != nullptr; job = job->_NextInList())
		{
			if ((job->m_ExclusionMask & threadMask) == 0)
				return true;
		}
		return false;
	}

	bool	CWorkerThreadPool::_OnlyJobsExcluding(u32 threadMask)
	{
		CCriticalSectionScope	lock(m_Lock);
		return m_Head != nullptr && !_HasJobFor(threadMask);
	}

	void	CWorkerThreadPool::_WorkerIdle(CWorkerThread *worker)
	{
		const s32	waiting = __atomic_add_fetch(&m_NumWaitingThreads, 1, __ATOMIC_SEQ_CST);
		QW_RELEASE_ASSERT_MESSAGE(u32(waiting) <= WorkerThreadsCount(), "parentPool->m_NumWaitingThreads.Inc() <= parentPool->WorkerThreadsCount()");

		// Look again now that the worker is announced: a job submitted (and a wake
		// that found nobody waiting) between the last empty look and this point
		// would otherwise sit in the queue while every worker sleeps; the same
		// holds for a stop request. The announcement stands: the worker wakes
		// sleepers as for any queued job (everyone for a stop), itself maybe
		// among them, and sleeps. Whoever takes a signal is awake and finds the
		// job, so nothing is held while a worker sleeps.
		const u32	mask = ThreadMask(worker->ThreadID());
		if (worker->StopRequested())
			_WakeAllWaitingThreads();
		else if (_HasJobFor(mask))
			WakeIfPending();
		// Signals go to whichever workers sleep: a woken worker that a job
		// excludes may sleep again and take the signal meant for the one
		// worker that may run it. So a sleeping worker looks at the queue
		// again now and then: every few milliseconds with a mask (the only
		// kind a job can leave out), rarely without (its mask may be set
		// while it sleeps). Only a job it may run ends its sleep.
		u32	poll = mask != 0 ? kMaskedWorkerPollMs : kIdlePollMs;
		while (!m_WorkerSemaphore.TimedWait(poll))
		{
			const u32	current = ThreadMask(worker->ThreadID());
			poll = current != 0 ? kMaskedWorkerPollMs : kIdlePollMs;
			if (!worker->StopRequested() && !_HasJobFor(current))
				continue;
			// Withdraw the announcement, unless a wake has counted this worker
			// already: its signal is on the way then.
			s32	n = __atomic_load_n(&m_NumWaitingThreads, __ATOMIC_SEQ_CST);
			while (n > 0 && !__atomic_compare_exchange_n(&m_NumWaitingThreads, &n, n - 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
			{
			}
			if (n > 0)
				return;
		}
	}

	void	CWorkerThreadPool::_WakeAllWaitingThreads()
	{
		_WakeWaitingThreads(0x7FFFFFFF);
	}

	void	CWorkerThreadPool::_WakeWaitingThreads(s32 most)
	{
		QW_PROFILE_SCOPE("_WakeWaitingThreads");
		s32	n = __atomic_load_n(&m_NumWaitingThreads, __ATOMIC_SEQ_CST);
		while (n > 0)
		{
			const s32	woken = n < most ? n : most;
			if (__atomic_compare_exchange_n(&m_NumWaitingThreads, &n, n - woken, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
			{
				QW_RELEASE_ASSERT_MESSAGE(u32(n) <= WorkerThreadsCount(), "more waiting workers than workers");
				m_WorkerSemaphore.Signal(u32(woken));
				return;
			}
		}
	}

	void	CWorkerThreadPool::WakeIfPending()
	{
		const u32	pending = __atomic_load_n(&m_PendingCount, __ATOMIC_SEQ_CST);
		if (pending == 0)
			return;
		// A job that excludes some threads may wait for one sleeper in
		// particular: the semaphore cannot choose it, so everyone wakes.
		if (__atomic_load_n(&m_ExcludingPending, __ATOMIC_SEQ_CST) != 0)
			_WakeAllWaitingThreads();
		else
			_WakeWaitingThreads(pending < u32(kWakeFanOut) ? s32(pending) : kWakeFanOut);
	}

	bool	CWorkerThreadPool::CanRunOnCurrentThread(const CAsynchronousJob *job) const
	{
		const CThreadID	id = CCurrentThread::ThreadID();
		if (!id.Valid() || id.Value() >= kMaxThreads)
			return true;
		return (ThreadMask(id) & job->m_ExclusionMask) == 0;
	}

	//----------------------------------------------------------------------------
	// Thread masks and waiter contexts

	void	CWorkerThreadPool::SetThreadMask(CThreadID id, u32 mask)
	{
		if (id.Valid() && id.Value() < m_ThreadMasks.Count())
			__atomic_store_n(&m_ThreadMasks[id.Value()], mask, __ATOMIC_RELAXED);
	}

	void	CWorkerThreadPool::SetAllThreadMasks(u32 mask)
	{
		for (u32 &entry : m_ThreadMasks)
			__atomic_store_n(&entry, mask, __ATOMIC_RELAXED);
	}

	u32		CWorkerThreadPool::ThreadMask(CThreadID id) const
	{
		if (!id.Valid() || id.Value() >= m_ThreadMasks.Count())
			return 0;
		return __atomic_load_n(&m_ThreadMasks[id.Value()], __ATOMIC_RELAXED);
	}

	Threads::SThreadContext	*CWorkerThreadPool::WaiterContext()
	{
		const CThreadID	id = CCurrentThread::ThreadID();
		if (!id.Valid() || id.Value() >= m_WaiterContexts.Count())
			return nullptr;
		Threads::SThreadContext	*&slot = m_WaiterContexts[id.Value()];
		if (slot == nullptr)
		{
			Threads::SThreadContext	*context = Mem::New<Threads::SThreadContext>(this, id.Value());
			if (context != nullptr && !context->GeneratorsValid())
			{
				Mem::Delete(context);
				context = nullptr;
			}
			slot = context;
		}
		return slot;
	}

	//----------------------------------------------------------------------------
	// Waiting

	namespace
	{
		const char	*_OrdinalSuffix(u32 n)
		{
			switch (n)
			{
			case 1:		return "st";
			case 2:		return "nd";
			case 3:		return "rd";
			default:	return "th";
			}
		}

		u64		_ElapsedMs(double start)
		{
			const double	elapsed = (Timers::WallClockSeconds() - start) * 1000.0;
			return elapsed > 0.0 ? u64(elapsed) : 0;
		}

		// The elapsed milliseconds after each job of a helping wait. Reading the
		// wall clock costs more than an empty job, so it is read again only once
		// the time-stamp counter shows that 20 microseconds may have passed since
		// the last reading; a time-out or warning is then seen at most that much
		// later. Without a measured counter rate the clock is read every time.
		class CElapsedAfterJobs
		{
		public:
			explicit CElapsedAfterJobs(double start) : m_Start(start)
			{
				const CPU::CCaps	*caps = CPU::Caps();
				if (caps != nullptr && !caps->m_Packages.Empty() && caps->m_Packages[0].m_TicksPerSecond > 0.0f)
					m_GuardTicks = u64(double(caps->m_Packages[0].m_TicksPerSecond) * 20e-6);
			}

			u64		Read()
			{
				const u64	now = Timers::ReadTicks();
				if (m_GuardTicks != 0 && m_HasReading && now - m_LastTicks < m_GuardTicks)
					return m_LastMs;
				m_LastMs = _ElapsedMs(m_Start);
				m_LastTicks = now;
				m_HasReading = true;
				return m_LastMs;
			}

		private:
			double	m_Start;
			u64		m_GuardTicks = 0;
			u64		m_LastTicks = 0;
			u64		m_LastMs = 0;
			bool	m_HasReading = false;
		};

		// The floating-point mode of kernel threads, for the time a waiting thread helps.
		class CWorkerFPMode : public CNonCopyable
		{
		public:
			CWorkerFPMode()
			{
				FP::PushFlushToZero(&m_Mxcsr);
				FP::MaskAllExceptions(&m_X87);
			}
			~CWorkerFPMode()
			{
				FP::ClearExceptions(&m_X87);
				FP::PopFlushToZero(&m_Mxcsr);
			}
		private:
			u32		m_Mxcsr;
			u16		m_X87;
		};
	}

	void	CWorkerThreadPool::_ReportSlowWait(Threads::CAbstractWaitObject &object, u32 count)
	{
		const CStringView	name = object.Name();
		char				nameText[256];
		const u32			nameLength = name.Length() < sizeof(nameText) - 1 ? name.Length() : u32(sizeof(nameText) - 1);
		if (nameLength != 0)
			__builtin_memcpy(nameText, name.Data(), nameLength);
		nameText[nameLength] = '\0';
		QW_LOG_WARNING(ThreadPoolInternal::ThreadPoolLogClass(), "%s is taking too long (%d%s time) (Flarewisp::Threads::CAbstractPool*)0x%p",
					   nameText, int(count), _OrdinalSuffix(count), static_cast<void*>(this));
		WakeIfPending();
		CCurrentThread::SpinWait(0xFFFFFFFFu);
	}

	void	CWorkerThreadPool::_ReportUnrunnableJobs(Threads::CAbstractWaitObject &object)
	{
		const CStringView	name = object.Name();
		QW_LOG_ERROR(ThreadPoolInternal::ThreadPoolLogClass(), "%.*s cannot be waited for: the pool has no worker and its pending jobs exclude the waiting thread (Flarewisp::Threads::CAbstractPool*)0x%p",
					 int(name.Length()), name.Data() != nullptr ? name.Data() : "", static_cast<void*>(this));
	}

	bool	CWorkerThreadPool::_PlainWait(Threads::CAbstractWaitObject &object, u32 timeoutMs)
	{
		const u32	interval = m_SlowWaitIntervalMs;
		u32			warnings = 0;
		if (timeoutMs == CEvent::Infinite)
		{
			for (;;)
			{
				if (object.TimedWait(interval))
					return true;
				_ReportSlowWait(object, ++warnings);
			}
		}
		u32	left = timeoutMs;
		u32	sinceWarning = 0;
		do
		{
			const u32	step = left < interval - sinceWarning ? left : interval - sinceWarning;
			if (object.TimedWait(step))
				return true;
			left -= step;
			sinceWarning += step;
			if (sinceWarning >= interval)
			{
				sinceWarning = 0;
				_ReportSlowWait(object, ++warnings);
			}
		} while (left != 0);
		return false;
	}

	bool	CWorkerThreadPool::TimedWaitForObject(Threads::CAbstractWaitObject &object, u32 timeoutMs)
	{
		QW_PROFILE_SCOPE("CWorkerThreadPool::TimedWaitForObject");
		if (!m_HelpWhileWaiting)
			return _PlainWait(object, timeoutMs);
		if (Threads::SThreadContext *context = WaiterContext())
			return _HelpingWait(object, timeoutMs, *context);
		// A plain wait leaves the queued jobs to the workers: without any, a wait
		// on what those jobs signal would never end, so the waiting thread runs
		// them itself, also without a CThreadID.
		const bool		alone = WorkerThreadsCount() == 0;
		const CThreadID	id = CCurrentThread::ThreadID();
		const bool		registered = id.Valid() && id.Value() < kMaxThreads;
		if (!registered && !alone)
			return _PlainWait(object, timeoutMs);

		// No stored context: the thread has no CThreadID, or its context could
		// not be allocated. The wait helps with a context of its own (seeded
		// past the table's ids for a thread without one). Should even its
		// generators be missing, it still helps when nobody else can run the
		// jobs (such a context reports GeneratorsValid() false to them).
		Threads::SThreadContext	local(this, registered ? id.Value() : kMaxThreads);
		if (local.GeneratorsValid() || alone)
			return _HelpingWait(object, timeoutMs, local);
		return _PlainWait(object, timeoutMs);
	}

	bool	CWorkerThreadPool::_HelpingWait(Threads::CAbstractWaitObject &object, u32 timeoutMs, Threads::SThreadContext &context)
	{
		CWorkerFPMode	fpMode;
		const bool		finite = timeoutMs != 0 && timeoutMs != CEvent::Infinite;
		const double	start = Timers::WallClockSeconds();
		const u32		threadMask = ThreadMask(CCurrentThread::ThreadID());
		bool			signalled = object.TryWait();
		if (signalled)
			return true;
		if (finite && _ElapsedMs(start) >= timeoutMs)
			return false;

		// Counted while it may take jobs: another helper may run what this one may not.
		struct SHelping
		{
			s32	&m_Count;
			explicit SHelping(s32 &count) : m_Count(count) { __atomic_add_fetch(&m_Count, 1, __ATOMIC_SEQ_CST); }
			~SHelping() { __atomic_sub_fetch(&m_Count, 1, __ATOMIC_SEQ_CST); }
		}	helping(m_HelpingWaiters);
		u64	nextWarningMs = m_SlowWaitIntervalMs;
		u32	warnings = 0;
		u32	idleRounds = 0;
		CElapsedAfterJobs	elapsedAfterJobs(start);
		for (;;)
		{
			// Run whatever this thread may take.
			CAsynchronousJob	*job;
			{
				QW_PROFILE_SCOPE("pop job");
				job = _PopJob(threadMask);
			}
			if (job != nullptr)
			{
				{
					QW_PROFILE_SCOPE("run job");
					job->Launch(context);
				}
				job->_RemoveRef();
				idleRounds = 0;
				if (object.TryWait())
					return true;
				const u64	elapsed = elapsedAfterJobs.Read();
				if (timeoutMs != CEvent::Infinite && elapsed >= timeoutMs)
					return false;
				nextWarningMs = elapsed + m_SlowWaitIntervalMs;
				continue;
			}

			// Nothing to take: poll the object for a while.
			bool	fullWait = false;
			{
				QW_PROFILE_SCOPE("CWorkerThreadPool::WaitForObject looking for a job");
				for (u32 p = 1; ; ++p)
				{
					signalled = p <= 31 ? object.TryWait() : object.TimedWait(0);
					const u64	elapsed = _ElapsedMs(start);
					if (signalled)
						return true;
					if (timeoutMs != CEvent::Infinite && elapsed >= timeoutMs)
						return false;
					if (elapsed >= nextWarningMs)
					{
						nextWarningMs += m_SlowWaitIntervalMs;
						_ReportSlowWait(object, ++warnings);
					}
					if (__atomic_load_n(&m_PendingCount, __ATOMIC_SEQ_CST) == 0)
					{
						// An empty queue: back off a little (pauses, then yields) so a
						// long wait does not burn a processor, and look for new jobs.
						CCurrentThread::SpinWait(idleRounds < 100 ? idleRounds++ : 100);
						fullWait = p == 64;
						break;
					}
					if (p == 64)
					{
						fullWait = true;
						break;
					}
				}
			}
			if (!fullWait)
				continue;

			if (WorkerThreadsCount() == 0)
			{
				// No worker takes jobs: a plain wait could only end by a signal
				// from outside the pool, so the wait goes on helping. Queued jobs
				// that all exclude this thread, with no other thread helping, can
				// never run: waiting on them would hang.
				if (!_OnlyJobsExcluding(threadMask) || __atomic_load_n(&m_HelpingWaiters, __ATOMIC_SEQ_CST) > 1)
					continue;
				_ReportUnrunnableJobs(object);
				return false;
			}
			// Only jobs this thread may not take are queued: wait plainly for the rest.
			QW_PROFILE_SCOPE("CWorkerThreadPool::WaitForObject going to full wait");
			const u64	elapsed = _ElapsedMs(start);
			if (timeoutMs == CEvent::Infinite)
				return _PlainWait(object, CEvent::Infinite);
			if (elapsed >= timeoutMs)
				return false;
			return _PlainWait(object, u32(timeoutMs - elapsed));
		}
	}

	//----------------------------------------------------------------------------
	// Workers

	CWorkerThread	*CWorkerThreadPool::AddWorker(CThreadManager::EPriority priority, const CGenericAffinityMask *affinity, bool name)
	{
		const u32		index = m_WorkerThreads.Count();
		CWorkerThread	*worker = Mem::New<CWorkerThread>(this, index, priority, affinity);
		if (worker == nullptr)
			return nullptr;
		const PWorkerThread	ref(worker);		// frees the worker when it cannot be kept
		if (!worker->Context().GeneratorsValid() || m_WorkerThreads.PushBack(ref) == kInvalidIndex)
			return nullptr;
		__atomic_store_n(&m_WorkerCount, m_WorkerThreads.Count(), __ATOMIC_RELEASE);
		if (name)
		{
			char	text[32];
			Strings::SNPrintf(text, sizeof(text), "Worker%d", int(index));
			worker->SetName(text);
		}
		return worker;
	}

	bool	CWorkerThreadPool::AddWorkers(u32 count, const CGenericAffinityMask *affinity, CThreadManager::EPriority priority)
	{
		bool	ok = true;
		for (u32 i = 0; i < count; ++i)
		{
			if (AddWorker(priority, affinity, true) == nullptr)
				ok = false;
		}
		return ok;
	}

	bool	CWorkerThreadPool::AddNUMAWorkers(const SNUMAWorkersDesc &desc)
	{
		StopWorkers();
		CGenericAffinityMask	processMask;
		if (desc.m_Mask == nullptr)
		{
			if (const CPU::CCaps *caps = CPU::Caps())
				processMask = caps->m_AffinityMask;
			else
				CCurrentThread::GetAffinity(processMask);
		}
		const CGenericAffinityMask	&mask = desc.m_Mask != nullptr ? *desc.m_Mask : processMask;
		const CThreadManager::EPriority	priority = CThreadManager::EPriority(desc.m_Priority);
		bool	ok = true;
		if (mask.Count() > 2)
		{
			const u32	freeSlots = CThreadManager::FreeThreadSlots();
			const u32	mainProcessor = desc.m_MainProcessor < 0 ? mask.First() : u32(desc.m_MainProcessor);
			const CThreadManager::EPriority	extraPriority = desc.m_LowerExtraWorkersPriority && desc.m_Priority > 0 ? CThreadManager::EPriority(desc.m_Priority - 1) : priority;
			bool	overflow = false;
			for (u32 c = mask.First(); c <= mask.Last() && !overflow; ++c)
			{
				if (!mask.Contains(c) || (c == mainProcessor && desc.m_SkipMainProcessor))
					continue;
				if (WorkerThreadsCount() >= freeSlots)
				{
					overflow = true;
					break;
				}
				CGenericAffinityMask	single;
				if (!single.AddProcessor(c))
				{
					ok = false;
					continue;
				}
				const CThreadManager::EPriority	first = c == mainProcessor ? CThreadManager::Priority_BackgroundHigh : priority;
				if (AddWorker(first, &single, true) == nullptr)
				{
					ok = false;
					continue;
				}
				for (u32 e = 0; e < desc.m_ExtraWorkersPerProcessor; ++e)
				{
					if (WorkerThreadsCount() >= freeSlots)
					{
						overflow = true;
						break;
					}
					if (AddWorker(extraPriority, &single, true) == nullptr)
					{
						ok = false;
						break;
					}
				}
			}
			if (overflow)
				QW_LOG_WARNING(ThreadPoolInternal::ThreadPoolLogClass(), "AddNUMAWorkers: Could not add all desired threads to threadpool: Overflowed max thread count (%d)", int(kMaxThreads));
		}
		else if (mask.Count() != 0)
		{
			if (AddWorker(priority, &mask, true) == nullptr)
				ok = false;
			const u32	mainProcessor = desc.m_MainProcessor < 0 ? mask.First() : u32(desc.m_MainProcessor);
			(void)mainProcessor;
			if (mask.Count() == 2 && !desc.m_SkipMainProcessor && AddWorker(priority, &mask, true) == nullptr)
				ok = false;
		}
		return ok;
	}

	void	CWorkerThreadPool::StartWorkers()
	{
		for (const PWorkerThread &worker : m_WorkerThreads)
		{
			if (!worker->Running())
				worker->Start();
		}
	}

	u32		CWorkerThreadPool::RunningWorkerCount() const
	{
		u32	count = 0;
		for (const PWorkerThread &worker : m_WorkerThreads)
			count += worker->Running() ? 1 : 0;
		return count;
	}

	void	CWorkerThreadPool::SetWorkerCount(u32 count)
	{
		const u32	current = m_WorkerThreads.Count();
		if (count == current)
			return;
		if (count > current)
		{
			for (u32 i = current; i < count; ++i)
				AddWorker();
			return;
		}
		for (u32 i = count; i < current; ++i)
			m_WorkerThreads[i]->RequestStop();
		_WakeAllWaitingThreads();
		for (u32 i = count; i < current; ++i)
		{
			CWorkerThread	*worker = m_WorkerThreads[i].Get();
			if (worker->Running())
			{
				// A wake's signals go to whichever workers sleep: one that keeps
				// running may take the signal meant for a stopping one. So the
				// waiting keeps waking until this worker has left.
				u32		waitedMs = 0;
				bool	warned = false;
				while (!worker->Join(1))
				{
					_WakeAllWaitingThreads();
					if (++waitedMs >= 100 && !warned)
					{
						QW_LOG_WARNING(ThreadPoolInternal::ThreadPoolLogClass(), "Worker thread %d (QW-Thread ID=%d) is unexpectedly slow to terminate. program might stall.",
									   int(i), int(worker->ThreadID().Value()));
						warned = true;
					}
				}
			}
			else
				worker->WaitForExit();
			m_WorkerThreads[i] = nullptr;
		}
		m_WorkerThreads.Resize(count);
		__atomic_store_n(&m_WorkerCount, count, __ATOMIC_RELEASE);
	}

	void	CWorkerThreadPool::SetDefaultPriority(CThreadManager::EPriority priority)
	{
		m_DefaultPriority = priority;
		for (const PWorkerThread &worker : m_WorkerThreads)
			worker->SetPriority(priority);
	}

	void	CWorkerThreadPool::ScheduleWorkers(const TStridedMemoryView<const CThreadManager::EPriority> &priorities)
	{
		QW_RELEASE_ASSERT(priorities.Count() == m_WorkerThreads.Count());
		if (priorities.Count() != m_WorkerThreads.Count())
			return;
		for (u32 i = 0; i < priorities.Count(); ++i)
			m_WorkerThreads[i]->SetPriority(priorities[i]);
	}

	void	CWorkerThreadPool::ScheduleWorkers(const TStridedMemoryView<const CGenericAffinityMask> &affinities)
	{
		QW_RELEASE_ASSERT(affinities.Count() == m_WorkerThreads.Count());
		if (affinities.Count() != m_WorkerThreads.Count())
			return;
		for (u32 i = 0; i < affinities.Count(); ++i)
			m_WorkerThreads[i]->SetAffinity(affinities[i]);
	}

	void	CWorkerThreadPool::ScheduleWorkers(const TStridedMemoryView<const SSchedule> &schedules)
	{
		QW_RELEASE_ASSERT(schedules.Count() == m_WorkerThreads.Count());
		if (schedules.Count() != m_WorkerThreads.Count())
			return;
		for (u32 i = 0; i < schedules.Count(); ++i)
		{
			m_WorkerThreads[i]->SetPriority(schedules[i].m_First);
			m_WorkerThreads[i]->SetAffinity(schedules[i].m_Second);
		}
	}

	bool	CWorkerThreadPool::GetWorkerPriorities(TArray<CThreadManager::EPriority> &out) const
	{
		out.Clear();
		for (const PWorkerThread &worker : m_WorkerThreads)
		{
			if (out.PushBack(worker->GetPriority()) == kInvalidIndex)
				return false;
		}
		return true;
	}

	bool	CWorkerThreadPool::GetWorkerAffinities(TArray<CGenericAffinityMask> &out) const
	{
		out.Clear();
		for (const PWorkerThread &worker : m_WorkerThreads)
		{
			if (out.PushBack(worker->Affinity()) == kInvalidIndex)
				return false;
		}
		return true;
	}

	bool	CWorkerThreadPool::GetWorkerSchedules(TArray<SSchedule> &out) const
	{
		out.Clear();
		for (const PWorkerThread &worker : m_WorkerThreads)
		{
			if (out.PushBack(SSchedule(worker->GetPriority(), worker->Affinity())) == kInvalidIndex)
				return false;
		}
		return true;
	}

	bool	CWorkerThreadPool::GetWorkerStats(TArray<SWorkerStats> &out) const
	{
		out.Clear();
		for (const PWorkerThread &worker : m_WorkerThreads)
		{
			if (out.PushBack(SWorkerStats{ 0, worker->JobsRun(), u32(worker->GetPriority()) }) == kInvalidIndex)
				return false;
		}
		return true;
	}

	//----------------------------------------------------------------------------
	// Reports

	void	CWorkerThreadPool::DescribeWorkers(CString &out) const
	{
		static const char	*const	kPriorityTags[] = { " b] ", " B] ", " N] ", " H] ", " C] " };
		for (const PWorkerThread &worker : m_WorkerThreads)
		{
			const CGenericAffinityMask	&mask = worker->Affinity();
			// Pairs of words up to the last non-empty one (at least the first pair).
			u32	words = mask.WordCount();
			while (words > 2 && mask.Word(words - 1) == 0)
				--words;
			char	text[64];
			for (u32 w = 0; w < words || w == 0; w += 2)
			{
				const u64	pair = u64(mask.Word(w)) | (u64(mask.Word(w + 1)) << 32);
				Strings::SNPrintf(text, sizeof(text), w == 0 ? "[%llX" : " %llX", (unsigned long long)pair);
				out.AppendCStr(text);
			}
			const u32	priority = worker->GetPriority();
			out.AppendCStr(priority < 5 ? kPriorityTags[priority] : " ?] ");
		}
	}

	void	CWorkerThreadPool::LogPendingJobs(const char *title)
	{
		const u32	logClass = ThreadPoolInternal::ThreadPoolLogClass();
		CCriticalSectionScope	lock(m_Lock);
		QW_LOG_INFO(logClass, "----- [Logging pending threadpool jobs - %s] -------------- ", title);
		const CString	prefix(" ");
		u32				dumped = 0;
		bool			more = false;
		for (CAsynchronousJob *job = m_Head; job != nullptr; job = job->_NextInList())
		{
			if (dumped == 49)
			{
				more = true;
				break;
			}
			job->DebugDump(prefix, true);
			++dumped;
		}
		u32	count = dumped;
		if (more)
		{
			QW_LOG_INFO(logClass, "... and more");
			const u32	pending = __atomic_load_n(&m_PendingCount, __ATOMIC_SEQ_CST);
			count = pending > 50 ? pending : 50;
		}
		QW_LOG_INFO(logClass, "[%s] - %d direct pending jobs", title, int(count));
		QW_LOG_INFO(logClass, "----------------------------------------------------------");
	}
}
