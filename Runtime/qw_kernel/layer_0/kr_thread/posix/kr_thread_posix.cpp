// Kernel threads and the system-handle operations on POSIX threads.
#include "../kr_thread_internal.h"
#include "kr_caps_cpu.h"
#include "kr_timers.h"
#include "kr_string_format.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace Flarewisp
{
	// Handles travel as u64 through the Threads functions, so a pthread_t must fit without loss.
	static_assert(sizeof(pthread_t) <= sizeof(u64));

	namespace
	{
		pthread_t		ToPthread(u64 handle) { return pthread_t(handle); }
		// The mutex lives in a plain byte array in CThread; the size assertion before the thread
		// code guards that its bytes suffice.
		pthread_mutex_t	*StartLockOf(u8 *storage) { return reinterpret_cast<pthread_mutex_t*>(storage); }

		void	ToCpuSet(const CGenericAffinityMask &mask, cpu_set_t &set)
		{
			u64	bits[CGenericAffinityMask::SystemSetSize / 64];
			mask.ToSystemSet(bits);
			CPU_ZERO(&set);
			// Stops at the smaller of the two set sizes, so processors beyond either are dropped.
			// Processor 70 is bit 6 of word 1.
			for (u32 c = 0; c < CGenericAffinityMask::SystemSetSize && c < CPU_SETSIZE; ++c)
			{
				if ((bits[c / 64] >> (c & 63)) & 1)
					CPU_SET(c, &set);
			}
		}

		void	FromCpuSet(const cpu_set_t &set, CGenericAffinityMask &mask)
		{
			mask.Clear();
			for (u32 c = 0; c < CGenericAffinityMask::SystemSetSize && c < CPU_SETSIZE; ++c)
			{
				if (CPU_ISSET(c, &set))
					mask.AddProcessor(c);
			}
		}
	}

	//----------------------------------------------------------------------------
	// Priorities

	namespace Threads
	{
		// Spreads the levels evenly inside the range. For 1 to 50, levels 0 to 4 give 10, 20, 29,
		// 39 and 49, which leaves the maximum itself unused.
		s32		SystemPriorityOfLevel(s32 minPrio, s32 maxPrio, u32 level)
		{
			return minPrio + (maxPrio - minPrio - 1) * s32(level + 1) / 5;
		}

		// The reverse mapping, by fifths of the range. For 1 to 50, priority 29 gives 28 * 5 / 49
		// = 2, the level it came from. An empty range or a priority outside it reads as normal.
		CThreadManager::EPriority	LevelOfSystemPriority(s32 minPrio, s32 maxPrio, s32 systemPriority)
		{
			if (maxPrio <= minPrio || systemPriority < minPrio || systemPriority > maxPrio)
				return CThreadManager::Priority_Normal;
			u32	p = u32((systemPriority - minPrio) * 5 / (maxPrio - minPrio));
			if (p >= CThreadManager::__MaxThreadPriorities)
				p = CThreadManager::__MaxThreadPriorities - 1;	// the maximum itself
			return CThreadManager::EPriority(p);
		}
	}

	namespace ThreadsInternal
	{
		bool	g_RealTimeUnavailableSaid = false;

		// Finds the real-time priorities this process may use. The outputs are written only when
		// it returns true; on false, callers leave scheduling as it is. The quiet flag silences
		// only the notice about missing rights, not the errors.
		bool	SchedulingRange(s32 &outMin, s32 &outMax, bool quiet)
		{
			const int	minPrio = sched_get_priority_min(SCHED_RR);
			const int	maxPrio = sched_get_priority_max(SCHED_RR);
			if (minPrio < 0 || maxPrio < 0)
			{
				QW_THREADS_LOG(Level_Error, "sched_get_priority_min/max: (%d) %s: Could not get OS sched priority range", errno, strerror(errno));
				return false;
			}
			rlimit	limit;
			if (getrlimit(RLIMIT_RTPRIO, &limit) != 0)
			{
				QW_THREADS_LOG(Level_Error, "getrlimit: (%d) %s: Could not get OS ulimit rtprio", errno, strerror(errno));
				return false;
			}
			if (limit.rlim_cur == 0)
			{
				// Every thread's priority is asked for by default, not by a host's
				// choice: without real-time rights threads keep the scheduling they
				// inherit, which is said once per boot, as information.
				if (!quiet && __atomic_exchange_n(&g_RealTimeUnavailableSaid, true, __ATOMIC_ACQ_REL) == false)
					QW_THREADS_LOG(Level_Info, "real time thread priority unavailable (man 5 limits.conf)");
				return false;
			}
			// The top is the least of the system maximum, 50, and the soft and hard limits. A
			// maximum of 99 with a soft limit of 20 gives 20.
			s64	top = maxPrio < 50 ? maxPrio : 50;
			if (limit.rlim_cur != RLIM_INFINITY && s64(limit.rlim_cur) < top)
				top = s64(limit.rlim_cur);
			if (limit.rlim_max != RLIM_INFINITY && s64(limit.rlim_max) < top)
				top = s64(limit.rlim_max);
			outMax = s32(top);
			// Keeps the minimum from exceeding a top that the limits have lowered.
			outMin = minPrio < outMax ? minPrio : outMax;
			return true;
		}
	}

	namespace Threads
	{
		u64		CurrentOSHandle() { return u64(pthread_self()); }

		void	SetOSThreadPriority(u64 handle, CThreadManager::EPriority priority)
		{
			s32	minPrio, maxPrio;
			if (!ThreadsInternal::SchedulingRange(minPrio, maxPrio))
				return;
			const s32	sysPrio = SystemPriorityOfLevel(minPrio, maxPrio, priority);
			if (sysPrio == -1)
				return;
			int			policy = 0;
			sched_param	param = {};
			// The pthread calls return their error code instead of setting errno, so err is what
			// gets logged.
			int			err = pthread_getschedparam(ToPthread(handle), &policy, &param);
			if (err != 0)
			{
				QW_THREADS_LOG(ThreadsInternal::Level_Error, "pthread_getschedparam: (%d) %s: Could not get getschedparam", err, strerror(err));
				return;
			}
			// Nothing to change when the thread already has this policy and priority, which is
			// usual after a creation that accepted the real-time attributes.
			if (policy == SCHED_RR && param.sched_priority == sysPrio)
				return;
			param.sched_priority = sysPrio;
			err = pthread_setschedparam(ToPthread(handle), SCHED_RR, &param);
			if (err != 0)
				QW_THREADS_LOG(ThreadsInternal::Level_Error, "pthread_setschedparam: (%d) %s: Could not set thread priority to '%s' (%d)", err, strerror(err), CThreadManager::PriorityName(priority), sysPrio);
		}

		CThreadManager::EPriority	GetOSThreadPriority(u64 handle)
		{
			int			policy = 0;
			sched_param	param = {};
			const int	err = pthread_getschedparam(ToPthread(handle), &policy, &param);
			if (err != 0)
			{
				QW_THREADS_LOG(ThreadsInternal::Level_Error, "pthread_getschedparam: (%d) %s: OS refused to report thread priority", err, strerror(err));
				return CThreadManager::Priority_Normal;
			}
			if (policy != SCHED_RR && policy != SCHED_FIFO)
				return CThreadManager::Priority_Normal;		// time-shared threads have no real-time level
			s32	minPrio, maxPrio;
			// Asks quietly: a mere query must not use up the once-per-boot notice, which a later
			// attempt to set a priority should still give.
			if (!ThreadsInternal::SchedulingRange(minPrio, maxPrio, true))
				return CThreadManager::Priority_Normal;
			return LevelOfSystemPriority(minPrio, maxPrio, param.sched_priority);
		}

		bool	SetOSThreadAffinity(u64 handle, const CGenericAffinityMask &mask)
		{
			if (mask.Empty())
				return false;
			cpu_set_t	wanted, current;
			ToCpuSet(mask, wanted);
			// Reading the current set only serves to skip a needless change. If it fails, the
			// error is logged and the new set is still applied.
			int	err = pthread_getaffinity_np(ToPthread(handle), sizeof(current), &current);
			if (err != 0)
				QW_THREADS_LOG(ThreadsInternal::Level_Error, "pthread_getaffinity_np: (%d) %s", err, strerror(err));
			else if (CPU_EQUAL(&wanted, &current))
				return true;
			err = pthread_setaffinity_np(ToPthread(handle), sizeof(wanted), &wanted);
			if (err != 0)
			{
				QW_THREADS_LOG(ThreadsInternal::Level_Error, "pthread_setaffinity_np: (%d) %s", err, strerror(err));
				return false;
			}
			return true;
		}

		bool	SetOSThreadProcessor(u64 handle, u32 processor)
		{
			// CPU_SET comes after this check so that a processor number outside the supported
			// range is refused, not dropped silently.
			if (processor >= CGenericAffinityMask::SystemSetSize)
				return false;
			cpu_set_t	set;
			CPU_ZERO(&set);
			CPU_SET(processor, &set);
			const int	err = pthread_setaffinity_np(ToPthread(handle), sizeof(set), &set);
			if (err != 0)
			{
				QW_THREADS_LOG(ThreadsInternal::Level_Error, "pthread_setaffinity_np: (%d) %s", err, strerror(err));
				return false;
			}
			return true;
		}

		void	GetOSThreadAffinity(u64 handle, CGenericAffinityMask &outMask)
		{
			// Cleared first, so a failed query leaves an empty mask and not the caller's old
			// contents.
			outMask.Clear();
			cpu_set_t	set;
			const int	err = pthread_getaffinity_np(ToPthread(handle), sizeof(set), &set);
			if (err != 0)
			{
				QW_THREADS_LOG(ThreadsInternal::Level_Error, "pthread_getaffinity_np: (%d) %s: Could not get getaffinity_np", err, strerror(err));
				return;
			}
			FromCpuSet(set, outMask);
		}

		void	SetOSThreadName(u64 handle, const char *name)
		{
			// Linux allows 16 bytes with the terminator and rejects longer names, so the name is
			// cut to 15 characters: "QW[12] Renderer thread" becomes "QW[12] Renderer". A null
			// name is set as an empty one.
			char	cut[16];
			const char	*src = name != nullptr ? name : "";
			u32		len = 0;
			while (len < 15 && src[len] != '\0')
			{
				cut[len] = src[len];
				++len;
			}
			cut[len] = '\0';
			if (pthread_setname_np(ToPthread(handle), cut) != 0)
				fprintf(stderr, "Could not set thread %lld name to \"%s\"\n", (long long)handle, cut);
		}
	}

	//----------------------------------------------------------------------------
	// Process priority

	bool	CThreadManager::SetProcessPriority(u32 priorityClass)
	{
		if (priorityClass > ProcessPriority_Critical)
			return false;
		const s32	nice = ProcessPriorityNice(priorityClass);
		// The 0 stands for the caller. The system may refuse a lower nice value without the needed
		// rights; the priority then stays as it was and the result is false.
		if (setpriority(PRIO_PROCESS, 0, nice) != 0)
		{
			QW_THREADS_LOG(ThreadsInternal::Level_Warn, "Could not set process priority to '%s' (nice %d)", ProcessPriorityName(priorityClass), nice);
			return false;
		}
		QW_THREADS_LOG(ThreadsInternal::Level_Info, "Process priority set to '%s' (nice %d)", ProcessPriorityName(priorityClass), nice);
		return true;
	}

	u32		CThreadManager::GetProcessPriority()
	{
		errno = 0;
		const int	nice = getpriority(PRIO_PROCESS, 0);
		return ProcessPriorityFromNice(nice);
	}

	//----------------------------------------------------------------------------
	// Short waits

	void	CCurrentThread::SpinWait(u32 k)
	{
		// Backs off in stages as the caller's retry count k grows: one pause below 8, a timed spin
		// up to 15, a yield of the processor up to 127, then short sleeps. Callers start k at 0
		// and raise it by one per failed try, as the read-write spin lock does.
		if (k < 8)
			_mm_pause();
		else if (k < 16)
		{
			const u64	start = Timers::ReadTicks();
			// The spin grows with k, from 1920 ticks at 8 to 3600 at 15.
			const u64	target = 240ull * k;
			while (Timers::ElapsedTicks(start, Timers::ReadTicks()) < target)
				_mm_pause();
		}
		else if (k < 128)
			sched_yield();
		else
		{
			const timespec	ts = { 0, 1000 };
			nanosleep(&ts, nullptr);
		}
	}

	void	CCurrentThread::SleepMs(u32 milliseconds)
	{
		QW_PROFILE_SCOPE_WAIT_IDLE("idle");
		timespec	ts = { time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L };
		// An interrupted nanosleep writes the time left back into ts, so the loop sleeps only the
		// remainder and not the whole period again.
		while (nanosleep(&ts, &ts) != 0 && errno == EINTR)
		{
		}
	}

	//----------------------------------------------------------------------------
	// CThread

	static_assert(sizeof(pthread_mutex_t) <= 48);

	struct SThreadStartRoutine
	{
		// Entry point of each CThread. It waits at the start lock until Start() has finished its
		// set-up, runs the callbacks around Run(), and then withdraws the id and the running flag.
		static void	*Main(void *arg)
		{
			CThread		*self = static_cast<CThread*>(arg);
			u32			mxcsr;
			u16			x87;
			// The floating-point control registers belong to each thread, so they are set here,
			// before any user code runs.
			FP::PushFlushToZero(&mxcsr);
			FP::MaskAllExceptions(&x87);

			// Start() holds the lock until the thread is registered and set up.
			pthread_mutex_lock(StartLockOf(self->m_StartLock));
			// Released at once: the lock is only a gate and protects nothing during Run().
			pthread_mutex_unlock(StartLockOf(self->m_StartLock));

			CThreadID	id;
			__atomic_load(&self->m_ThreadID, &id, __ATOMIC_ACQUIRE);
			// An invalid id means that Start() found no free slot and is about to join this
			// thread, so Run() and both callbacks are skipped.
			if (id.Valid())
			{
				// The slot is set before the callback and Run(), so both can already ask for the
				// current thread's id.
				ThreadsInternal::SetCurrentThreadSlot(id);
				ThreadsInternal::CallThreadStartCallback();
				self->Run();
				ThreadsInternal::CallThreadEndCallback();
				CThreadManager::UnregisterThread(id);
			}
			CThreadID	invalid;
			__atomic_store(&self->m_ThreadID, &invalid, __ATOMIC_RELEASE);
			ThreadsInternal::ClearCurrentThreadSlot();
			// Cleared last, because Join() polls this flag and the owner may destroy the object
			// after joining. The release store makes the id written above visible to a thread that
			// reads false with acquire ordering.
			__atomic_store_n(&self->m_Running, false, __ATOMIC_RELEASE);
			return nullptr;
		}
	};

	// Creates no thread; it only records the settings that Start() applies. A stack size of 0
	// takes the registry's default. Without an affinity the mask comes from the processor
	// capabilities, or else from the constructing thread.
	CThread::CThread(CThreadManager::EPriority priority, const CGenericAffinityMask *affinity, u32 stackSize)
	:	m_Priority(priority)
	,	m_StackSize(stackSize != 0 ? stackSize : ThreadsInternal::DefaultStackSize())
	{
		if (affinity != nullptr)
			m_Affinity = *affinity;
		else if (const CPU::CCaps *caps = CPU::Caps())
			m_Affinity = caps->m_AffinityMask;
		else
			Threads::GetOSThreadAffinity(Threads::CurrentOSHandle(), m_Affinity);
		// The parent is the thread that constructs the object, even if another one calls Start().
		m_ParentID = Threads::CurrentOSHandle();
		pthread_mutex_init(StartLockOf(m_StartLock), nullptr);
	}

	CThread::~CThread()
	{
		// A thread object must outlive its thread; reap a finished one.
		if (m_Handle != 0 && !m_Joined)
			pthread_detach(ToPthread(m_Handle));
		pthread_mutex_destroy(StartLockOf(m_StartLock));
	}

	void	CThread::Start()
	{
		// Holds the new thread at its gate until its handle, id, name, priority and affinity are
		// in place. Each way out of this function must unlock it, or the thread would never get
		// past the gate.
		pthread_mutex_lock(StartLockOf(m_StartLock));
		__atomic_store_n(&m_Running, true, __ATOMIC_RELEASE);
		m_Joined = false;

		pthread_attr_t	attr;
		int				err = pthread_attr_init(&attr);
		if (err != 0)
			QW_THREADS_LOG(ThreadsInternal::Level_Error, "pthread_attr_init: (%d) %s", err, strerror(err));
		// pthreads rejects a stack below PTHREAD_STACK_MIN, so smaller requests are raised to it.
		if ((err = pthread_attr_setstacksize(&attr, m_StackSize < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : m_StackSize)) != 0)
			QW_THREADS_LOG(ThreadsInternal::Level_Error, "pthread_attr_setstacksize: (%d) %s", err, strerror(err));
		s32	minPrio, maxPrio;
		const bool	hasRange = ThreadsInternal::SchedulingRange(minPrio, maxPrio, true);
		const s32	sysPrio = hasRange ? Threads::SystemPriorityOfLevel(minPrio, maxPrio, m_Priority) : -1;
		if (hasRange && sysPrio != -1)
		{
			// Round-robin only when a priority can go with it: without real-time
			// rights the creation would fail.
			if ((err = pthread_attr_setschedpolicy(&attr, SCHED_RR)) != 0)
				QW_THREADS_LOG(ThreadsInternal::Level_Error, "pthread_attr_setschedpolicy: (%d) %s", err, strerror(err));
			// Without this the policy and priority in the attributes are ignored and the creator's
			// scheduling is inherited.
			if ((err = pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED)) != 0)
				QW_THREADS_LOG(ThreadsInternal::Level_Error, "pthread_attr_setinheritsched: (%d) %s", err, strerror(err));
			sched_param	param = {};
			param.sched_priority = sysPrio;
			if ((err = pthread_attr_setschedparam(&attr, &param)) != 0)
				QW_THREADS_LOG(ThreadsInternal::Level_Error, "pthread_attr_setschedparam: (%d) %s", err, strerror(err));
		}
		if (!m_Affinity.Empty())
		{
			cpu_set_t	set;
			ToCpuSet(m_Affinity, set);
			// Placing the affinity in the attributes keeps the thread on its processors from its
			// first instruction.
			if ((err = pthread_attr_setaffinity_np(&attr, sizeof(set), &set)) != 0)
				QW_THREADS_LOG(ThreadsInternal::Level_Error, "pthread_attr_setaffinity_np: (%d) %s", err, strerror(err));
		}

		pthread_t	handle;
		err = pthread_create(&handle, &attr, &SThreadStartRoutine::Main, this);
		if (err != 0 && hasRange)
		{
			// Refused real-time attributes: start with the inherited scheduling.
			pthread_attr_setinheritsched(&attr, PTHREAD_INHERIT_SCHED);
			err = pthread_create(&handle, &attr, &SThreadStartRoutine::Main, this);
		}
		pthread_attr_destroy(&attr);
		if (err != 0)
		{
			QW_THREADS_LOG(ThreadsInternal::Level_Error, "pthread_create: (%d) %s", err, strerror(err));
			QW_THREADS_LOG(ThreadsInternal::Level_Error, "Failed starting thread %p \"%s\"", (void*)this, m_Name);
			// No thread exists here, so the flag set above is taken back; otherwise Join() would
			// wait out its whole timeout.
			__atomic_store_n(&m_Running, false, __ATOMIC_RELEASE);
			pthread_mutex_unlock(StartLockOf(m_StartLock));
			return;
		}

		// Filled in before RegisterThread, which receives this object.
		m_Handle = u64(handle);
		m_SelfID = u64(handle);
		CThreadID	id = CThreadManager::RegisterThread(this);
		// Pairs with the acquire load in Main.
		__atomic_store(&m_ThreadID, &id, __ATOMIC_RELEASE);
		if (!id.Valid())
		{
			// Unlock before the join: the new thread is waiting for this lock, and joining it
			// while holding the lock would never return.
			pthread_mutex_unlock(StartLockOf(m_StartLock));
			QW_THREADS_LOG(ThreadsInternal::Level_Error, "Failed creating thread %p \"%s\": no more available thread slots", (void*)this, m_Name);
			pthread_join(handle, nullptr);
			m_Joined = true;
			return;
		}
		_ApplySystemName();
		// Repeats what the attributes asked for, since a creation that fell back to inherited
		// scheduling has not applied the priority. It changes nothing if the priority already
		// matches.
		Threads::SetOSThreadPriority(m_Handle, CThreadManager::EPriority(m_Priority));
		if (!m_Affinity.Empty())
			Threads::SetOSThreadAffinity(m_Handle, m_Affinity);
		pthread_mutex_unlock(StartLockOf(m_StartLock));
	}

	bool	CThread::Join(u32 timeoutMs)
	{
		QW_PROFILE_SCOPE_WAIT_IDLE("idle");
		// Polls every 100 microseconds, ten times per millisecond: a timeout of 5 allows 50
		// sleeps, and 0 only checks. Each sleep may overrun, so the real wait can be longer. The
		// u64 product keeps large timeouts from overflowing.
		for (u64 i = 0; Running() && i < u64(timeoutMs) * 10; ++i)
		{
			const timespec	ts = { 0, 100000 };
			nanosleep(&ts, nullptr);
		}
		if (Running())
			return false;
		// The flag is the last thing Main clears, so this join is short. m_Joined prevents a
		// second join of the same handle, which is undefined.
		if (m_Handle != 0 && !m_Joined)
		{
			if (pthread_join(ToPthread(m_Handle), nullptr) != 0)
				return false;
			m_Joined = true;
		}
		return true;
	}

	void	CThread::WaitForExit()
	{
		QW_PROFILE_SCOPE_WAIT_IDLE("idle");
		// Blocks without a timeout, and does nothing for a thread that was never started or is
		// already joined.
		if (m_Handle != 0 && !m_Joined && pthread_join(ToPthread(m_Handle), nullptr) == 0)
			m_Joined = true;
	}

	void	CThread::_ApplySystemName()
	{
		char	buffer[128];
		// The id comes first so that it survives the cut to 15 characters. Start() must have
		// stored m_ThreadID before this runs.
		Strings::SNPrintf(buffer, sizeof(buffer), "QW[%d] %s", int(m_ThreadID.Value()), m_Name);
		Threads::SetOSThreadName(m_Handle, buffer);
	}

	void	CThread::SetName(const char *name)
	{
		if (name == nullptr)
		{
			m_Name[0] = '\0';
			return;
		}
		u32	len = 0;
		// Longer names are cut; the terminator may land at index MaxNameLength, so m_Name needs
		// one element more than that.
		while (len < MaxNameLength && name[len] != '\0')
		{
			m_Name[len] = name[len];
			++len;
		}
		m_Name[len] = '\0';
		if (Running() && m_ThreadID.Valid())
			_ApplySystemName();
	}

	void	CThread::SetPriority(CThreadManager::EPriority priority)
	{
		if (priority == m_Priority)
			return;
		// Without a valid id the value is only stored, and Start() applies it.
		m_Priority = priority;
		if (m_ThreadID.Valid())
			CThreadManager::SetThreadPriority(m_ThreadID, priority);
	}

	CThreadManager::EPriority	CThread::GetPriority() const
	{
		// Without a live thread this is the requested level. Otherwise it is what the system
		// reports, which is normal for a time-shared thread whatever was requested.
		if (!m_ThreadID.Valid())
			return CThreadManager::EPriority(m_Priority);
		return Threads::GetOSThreadPriority(m_Handle);
	}

	bool	CThread::SetAffinity(const CGenericAffinityMask &mask)
	{
		if (mask == m_Affinity)
			return true;
		m_Affinity = mask;
		// Before the thread has an id, storing the mask is enough and counts as success, since
		// Start() applies it.
		return !m_ThreadID.Valid() || Threads::SetOSThreadAffinity(m_Handle, m_Affinity);
	}

	bool	CThread::SetProcessor(u32 processor)
	{
		// Already pinned to exactly this processor, so no system call is needed.
		if (m_Affinity.Count() == 1 && m_Affinity.Contains(processor))
			return true;
		m_Affinity.Clear();
		if (!m_Affinity.AddProcessor(processor))
			return false;
		return !m_ThreadID.Valid() || Threads::SetOSThreadProcessor(m_Handle, processor);
	}
}
