// Job pools: the CAbstractPool interface and CWorkerThreadPool, the runtime's
// worker threads.
//
// A pool keeps one first-in first-out list of ready jobs. Submitting never
// wakes sleeping workers: whoever submits calls WakeAll or WakeIfPending
// afterwards (the job code does so after each batch).
//
// Workers take the first queued job whose m_ExclusionMask shares no bit with
// their thread mask (all masks are 0 unless set, so jobs run in submission
// order). An idle worker spins eleven times on the time-stamp counter (200 x k
// ticks the k-th time), then announces itself as waiting, looks at the queue
// once more, and sleeps on the pool's semaphore; a wake signals the semaphore
// once per announced worker.
//
// A thread with a CThreadID that waits through TimedWaitForObject runs queued
// jobs meanwhile, with a context of its own. When that context cannot be
// allocated the wait helps with a temporary one. On a pool without workers
// a helping wait also runs on a thread without a CThreadID (a temporary
// context) or without memory for the generators, so such a pool never
// stalls; when only jobs that exclude the waiting thread are left and no
// other thread helps, the wait logs an error and answers false rather than
// hang. SetHelpWhileWaiting(false) makes every wait plain. A wait
// longer than the slow-wait interval (5 s) logs "<name> is taking too long
// (<n><st|nd|rd|th> time) ..." at each interval and nudges the workers.
//
// Adding, removing, starting and scheduling workers and the thread-mask setters
// take no lock: call them from the thread that owns the pool, outside of job
// execution.
#pragma once

#include "kr_types.h"
#include "kr_jobs.h"
#include "kr_threads.h"
#include "kr_locks.h"
#include "kr_containers_array.h"
#include "kr_string.h"

namespace Flarewisp
{
	namespace Threads
	{
		//----------------------------------------------------------------------------

		class CAbstractPool : public CRefCountedObject
		{
		public:
			~CAbstractPool() override = default;

			// Queues one ready job (never null); takes a reference for the queue.
			virtual void	SubmitTask(CAsynchronousJob *job) = 0;
			virtual void	SubmitTask(const PAsynchronousJob &job) { SubmitTask(job.Get()); }
			// Queues the non-null jobs of the view, in order.
			virtual void	SubmitTasks(TMemoryView<const PAsynchronousJob> jobs);
			// Wakes every sleeping worker.
			virtual void	WakeAll() {}
			// Wakes the workers when jobs are queued.
			virtual void	WakeIfPending() { WakeAll(); }
			// Waits for the object, possibly running queued jobs meanwhile.
			virtual void	WaitForObject(CAbstractWaitObject &object) { TimedWaitForObject(object, CEvent::Infinite); }
			// True when the object was signalled within the time-out (0xFFFFFFFF: none).
			virtual bool	TimedWaitForObject(CAbstractWaitObject &object, u32 timeoutMs) { return object.TimedWait(timeoutMs); }
			virtual CStringView	PoolName() const { return CStringView("UnnamedPool", 11); }
			// Appends a description of the workers.
			virtual void	DescribeWorkers(CString &out) const {}
			// Whether the calling thread may run the job.
			virtual bool	CanRunOnCurrentThread(const CAsynchronousJob *job) const { return true; }
			// Stops (and joins) the pool's threads.
			virtual void	StopWorkers() {}

		protected:
			CAbstractPool() = default;
		};
	}

	class CWorkerThreadPool;

	//----------------------------------------------------------------------------
	// A worker of a CWorkerThreadPool. Its context's generators are seeded with
	// its worker index.

	class CWorkerThread : public CThread
	{
	public:
		CWorkerThread(CWorkerThreadPool *pool, u32 workerIndex, CThreadManager::EPriority priority, const CGenericAffinityMask *affinity);
		~CWorkerThread() override;

		u32		WorkerIndex() const { return m_WorkerIndex; }
		u32		JobsRun() const { return __atomic_load_n(&m_JobsRun, __ATOMIC_RELAXED); }
		bool	StopRequested() const { return __atomic_load_n(&m_Stop, __ATOMIC_SEQ_CST) != 0; }
		void	RequestStop() { __atomic_store_n(&m_Stop, 1, __ATOMIC_SEQ_CST); }
		Threads::SThreadContext	&Context() { return m_Context; }

	protected:
		void	Run() override;

	private:
		CWorkerThreadPool		*m_Pool;				// the pool owns the worker
		u32						m_WorkerIndex;
		s32						m_Stop = 0;
		u32						m_JobsRun = 0;
		Threads::SThreadContext	m_Context;
	};
	typedef TRefPtr<CWorkerThread>	PWorkerThread;

	//----------------------------------------------------------------------------

	class CWorkerThreadPool : public Threads::CAbstractPool
	{
	public:
		static constexpr u32	kMaxThreads = CThreadID::MaxThreads;
		static constexpr u32	kDefaultSlowWaitIntervalMs = 5000;
		static constexpr u32	kIdleSpins = 11;
		// Sleeping workers woken at once for queued jobs: each one woken wakes
		// as many more while jobs stay queued, so a batch reaches every worker
		// in a few steps and no thread pays for waking them all.
		static constexpr s32	kWakeFanOut = 2;
		// How often a sleeping worker looks at the queue, with a thread mask
		// and without.
		static constexpr u32	kMaskedWorkerPollMs = 2;
		static constexpr u32	kIdlePollMs = 100;

		struct SWorkerStats
		{
			u32		m_Reserved;		// always 0
			u32		m_JobsRun;
			u32		m_Priority;
		};

		struct SNUMAWorkersDesc
		{
			const CGenericAffinityMask	*m_Mask = nullptr;		// null: the process mask
			s32		m_Priority = CThreadManager::Priority_Normal;
			s32		m_MainProcessor = -1;						// negative: the first of the mask
			bool	m_SkipMainProcessor = false;
			u32		m_ExtraWorkersPerProcessor = 0;
			bool	m_LowerExtraWorkersPriority = false;		// only when the priority is above 0
		};

		// A worker's priority and affinity.
		struct SSchedule
		{
			CThreadManager::EPriority	m_First = CThreadManager::Priority_Normal;
			CGenericAffinityMask		m_Second;

			SSchedule() = default;
			SSchedule(CThreadManager::EPriority priority, const CGenericAffinityMask &affinity) : m_First(priority), m_Second(affinity) {}
		};

		CWorkerThreadPool();
		~CWorkerThreadPool() override;

		using CAbstractPool::SubmitTask;
		void		SubmitTask(CAsynchronousJob *job) override;
		void		SubmitTasks(TMemoryView<const PAsynchronousJob> jobs) override;
		void		WakeAll() override { _WakeAllWaitingThreads(); }
		void		WakeIfPending() override;
		void		WaitForObject(Threads::CAbstractWaitObject &object) override { TimedWaitForObject(object, CEvent::Infinite); }
		bool		TimedWaitForObject(Threads::CAbstractWaitObject &object, u32 timeoutMs) override;
		CStringView	PoolName() const override { return CStringView("Flarewisp", 9); }
		// "[<words, hex> <b|B|N|H|C>] " per worker.
		void		DescribeWorkers(CString &out) const override;
		bool		CanRunOnCurrentThread(const CAsynchronousJob *job) const override;
		void		StopWorkers() override { SetWorkerCount(0); }

		// Workers: created, not started. Null / false on allocation failures (the
		// workers created so far stay).
		CWorkerThread	*AddWorker(CThreadManager::EPriority priority, const CGenericAffinityMask *affinity, bool name);
		CWorkerThread	*AddWorker(CThreadManager::EPriority priority, const CGenericAffinityMask *affinity) { return AddWorker(priority, affinity, true); }
		CWorkerThread	*AddWorker() { return AddWorker(CThreadManager::EPriority(m_DefaultPriority), nullptr, true); }
		bool		AddWorkers(u32 count, const CGenericAffinityMask *affinity, CThreadManager::EPriority priority);
		// Replaces every worker with workers pinned to single processors.
		bool		AddNUMAWorkers(const SNUMAWorkersDesc &desc);
		void		StartWorkers();
		// Grows (new workers not started) or shrinks (stops and joins the last ones).
		void		SetWorkerCount(u32 count);
		u32			WorkerThreadsCount() const { return __atomic_load_n(&m_WorkerCount, __ATOMIC_ACQUIRE); }
		u32			RunningWorkerCount() const;
		CWorkerThread	*Worker(u32 index) const { return index < m_WorkerThreads.Count() ? m_WorkerThreads[index].Get() : nullptr; }

		void		SetDefaultPriority(CThreadManager::EPriority priority);
		CThreadManager::EPriority	DefaultPriority() const { return CThreadManager::EPriority(m_DefaultPriority); }
		// One entry per worker, else an assertion and no change.
		void		ScheduleWorkers(const TStridedMemoryView<const CThreadManager::EPriority> &priorities);
		void		ScheduleWorkers(const TStridedMemoryView<const CGenericAffinityMask> &affinities);
		void		ScheduleWorkers(const TStridedMemoryView<const SSchedule> &schedules);
		// Refill the array with one entry per worker; false when it could not grow.
		bool		GetWorkerPriorities(TArray<CThreadManager::EPriority> &out) const;
		bool		GetWorkerAffinities(TArray<CGenericAffinityMask> &out) const;
		bool		GetWorkerSchedules(TArray<SSchedule> &out) const;
		bool		GetWorkerStats(TArray<SWorkerStats> &out) const;

		// Per-CThreadID masks; ids beyond the table are ignored (mask 0).
		void		SetThreadMask(CThreadID id, u32 mask);
		void		SetAllThreadMasks(u32 mask);
		u32			ThreadMask(CThreadID id) const;

		// The calling thread's helping context (created on first use); null for a
		// thread without a CThreadID, or when it cannot be allocated.
		Threads::SThreadContext	*WaiterContext();

		void		SetHelpWhileWaiting(bool help) { m_HelpWhileWaiting = help; }
		bool		HelpWhileWaiting() const { return m_HelpWhileWaiting; }
		// The interval of the "is taking too long" report (milliseconds, at least 1).
		void		SetSlowWaitInterval(u32 milliseconds) { m_SlowWaitIntervalMs = milliseconds != 0 ? milliseconds : 1; }
		u32			SlowWaitInterval() const { return m_SlowWaitIntervalMs; }

		u32			PendingCount() const { return __atomic_load_n(&m_PendingCount, __ATOMIC_SEQ_CST); }
		s32			NumWaitingThreads() const { return __atomic_load_n(&m_NumWaitingThreads, __ATOMIC_SEQ_CST); }
		// Dumps up to 49 queued jobs (recursively) at INFO level.
		void		LogPendingJobs(const char *title);

		void		_WakeAllWaitingThreads();

	private:
		// Wakes up to `most` sleeping workers.
		void		_WakeWaitingThreads(s32 most);
		friend class CWorkerThread;

		// Takes the first queued job that a thread with `threadMask` may run; the
		// queue's reference passes to the caller. Null when none matches.
		CAsynchronousJob	*_PopJob(u32 threadMask);
		bool		_PlainWait(Threads::CAbstractWaitObject &object, u32 timeoutMs);
		// Runs the jobs this thread may take, with `context`, until the object is
		// signalled or the time-out passes.
		bool		_HelpingWait(Threads::CAbstractWaitObject &object, u32 timeoutMs, Threads::SThreadContext &context);
		void		_ReportSlowWait(Threads::CAbstractWaitObject &object, u32 count);
		// The error of a wait that gives up: no worker, and only jobs that
		// exclude the waiting thread queued.
		void		_ReportUnrunnableJobs(Threads::CAbstractWaitObject &object);
		// Announces the worker as waiting and sleeps on the semaphore.
		void		_WorkerIdle(CWorkerThread *worker);
		bool		_HasJobFor(u32 threadMask);
		// Jobs are queued and every one excludes a thread with `threadMask`.
		bool		_OnlyJobsExcluding(u32 threadMask);

		u32							m_DefaultPriority = CThreadManager::Priority_BackgroundHigh;
		TArray<PWorkerThread>		m_WorkerThreads;
		u32							m_WorkerCount = 0;		// mirrors m_WorkerThreads.Count() for the workers' checks
		TArray<u32>					m_ThreadMasks;			// kMaxThreads entries, or empty
		CAsynchronousJob			*m_Tail = nullptr;
		CAsynchronousJob			*m_Head = nullptr;
		u32							m_PendingCount = 0;
		u32							m_ExcludingPending = 0;	// queued jobs with an exclusion mask
		CCriticalSection			m_Lock;
		s32							m_NumWaitingThreads = 0;
		CSemaphore					m_WorkerSemaphore;
		bool						m_HelpWhileWaiting = true;
		s32							m_HelpingWaiters = 0;	// waits running jobs now
		u32							m_SlowWaitIntervalMs = kDefaultSlowWaitIntervalMs;
		TArray<Threads::SThreadContext*>	m_WaiterContexts;	// kMaxThreads entries, or empty
	};
	typedef TRefPtr<CWorkerThreadPool>	PWorkerThreadPool;
}
