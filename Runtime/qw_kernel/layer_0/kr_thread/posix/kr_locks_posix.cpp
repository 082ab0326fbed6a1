// Locks and signals over POSIX mutexes, semaphores and read-write locks.
#include "../kr_thread_internal.h"
#include "kr_locks.h"

#include <errno.h>
#include <time.h>
#if defined(__linux__)
#include <linux/futex.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace Flarewisp
{
	namespace
	{
		// The caller's id for the owner field, cached per thread with the
		// registry's change count: a lock pays a load and a compare, not a call.
		struct SOwnerCache
		{
			u64		m_Changes = ~u64(0);
			u32		m_ID = CThreadID::INVALID;
		};
		thread_local SOwnerCache	t_OwnerCache;

		QW_NOINLINE u32	RefreshOwnerCache(u64 changes)
		{
			const u32	id = CCurrentThread::ThreadID();
			t_OwnerCache.m_ID = id;
			t_OwnerCache.m_Changes = changes;
			return id;
		}

		// A token unique to each live thread: the address of its cache.
		QW_FORCEINLINE ureg	HolderToken() { return reinterpret_cast<ureg>(&t_OwnerCache); }

		QW_FORCEINLINE u32	CallerID()
		{
			const u64	changes = __atomic_load_n(&ThreadsInternal::g_IdChanges, __ATOMIC_ACQUIRE);
			if (QW_LIKELY(t_OwnerCache.m_Changes == changes))
				return t_OwnerCache.m_ID;
			return RefreshOwnerCache(changes);
		}

#if defined(__linux__)
		// The critical section's lock word: taken with one compare-and-swap,
		// released with one exchange; a waiter marks the word 2 before it sleeps
		// so the release knows to wake one.
		QW_FORCEINLINE bool	WordTryAcquire(u32 *word)
		{
			u32	expected = 0;
			return __atomic_compare_exchange_n(word, &expected, 1u, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
		}

		// The locks of the job queues and free lists are held for a few dozen
		// instructions: a taker that finds one held polls it for about a
		// microsecond (shorter than a futex sleep and wake) before sleeping.
		constexpr u64	kSpinTicks = 2500;

		void	WordAcquireBlocking(u32 *word)
		{
#if defined(__x86_64__) || defined(__i386__)
			const u64	start = __rdtsc();
			do
			{
				_mm_pause();
				if (__atomic_load_n(word, __ATOMIC_RELAXED) == 0 && WordTryAcquire(word))
					return;
			} while (__rdtsc() - start < kSpinTicks);
#endif
			while (__atomic_exchange_n(word, 2u, __ATOMIC_ACQUIRE) != 0)
				syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
		}

		QW_FORCEINLINE void	WordRelease(u32 *word)
		{
			if (QW_UNLIKELY(__atomic_exchange_n(word, 0u, __ATOMIC_RELEASE) == 2))
				syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
		}
#endif

		// The real-time deadline `milliseconds` from now.
		timespec	DeadlineIn(u32 milliseconds)
		{
			timespec	ts;
			clock_gettime(CLOCK_REALTIME, &ts);
			ts.tv_sec += milliseconds / 1000;
			ts.tv_nsec += long(milliseconds % 1000) * 1000000L;
			if (ts.tv_nsec > 999999999L)
			{
				ts.tv_sec += 1;
				ts.tv_nsec -= 1000000000L;
			}
			return ts;
		}

		void	SemWait(sem_t *sem)
		{
			while (sem_wait(sem) != 0 && errno == EINTR)
			{
			}
		}

		bool	SemTimedWait(sem_t *sem, u32 milliseconds)
		{
			const timespec	deadline = DeadlineIn(milliseconds);
			return sem_timedwait(sem, &deadline) == 0;
		}

		bool	SemTryWait(sem_t *sem)
		{
			int	r;
			while ((r = sem_trywait(sem)) != 0 && errno == EINTR)
			{
			}
			return r == 0;
		}
	}

	//----------------------------------------------------------------------------

#if defined(__linux__)
	CCriticalSection::CCriticalSection() = default;
	CCriticalSection::~CCriticalSection() = default;

	QW_FORCEINLINE static bool	SystemTryLock(u32 *word) { return WordTryAcquire(word); }
	QW_FORCEINLINE static void	SystemLock(u32 *word) { WordAcquireBlocking(word); }
	QW_FORCEINLINE static void	SystemUnlock(u32 *word) { WordRelease(word); }
	#define QW_CS_LOCK_OBJECT	(&m_Futex)
#else
	CCriticalSection::CCriticalSection()
	{
		pthread_mutex_init(&m_Mutex, nullptr);
	}

	CCriticalSection::~CCriticalSection()
	{
		pthread_mutex_destroy(&m_Mutex);
	}

	QW_FORCEINLINE static bool	SystemTryLock(pthread_mutex_t *mutex) { return pthread_mutex_trylock(mutex) == 0; }
	QW_FORCEINLINE static void	SystemLock(pthread_mutex_t *mutex) { pthread_mutex_lock(mutex); }
	QW_FORCEINLINE static void	SystemUnlock(pthread_mutex_t *mutex) { pthread_mutex_unlock(mutex); }
	#define QW_CS_LOCK_OBJECT	(&m_Mutex)
#endif

	void	CCriticalSection::Lock()
	{
		// The try-lock comes first: a lock last held on another processor then
		// moves here in one exchange of its cache line, not a read and then a
		// write. Only a failed try can be this thread's own hold.
		if (QW_UNLIKELY(!SystemTryLock(QW_CS_LOCK_OBJECT)))
		{
			if (__atomic_load_n(&m_Holder, __ATOMIC_RELAXED) == HolderToken())
			{
				++m_Depth;
				__atomic_store_n(&m_OwnerValue, CallerID(), __ATOMIC_RELAXED);
				return;
			}
			QW_PROFILE_SCOPE_LOCK_IDLE("lock::idle");
			// The profiler's contention hook goes here (it receives the owner's id).
			SystemLock(QW_CS_LOCK_OBJECT);
		}
		__atomic_store_n(&m_Holder, HolderToken(), __ATOMIC_RELAXED);
		m_Depth = 1;
		__atomic_store_n(&m_OwnerValue, CallerID(), __ATOMIC_RELAXED);
	}

	bool	CCriticalSection::TryLock()
	{
		const ureg	token = HolderToken();
		if (SystemTryLock(QW_CS_LOCK_OBJECT))
		{
			__atomic_store_n(&m_Holder, token, __ATOMIC_RELAXED);
			m_Depth = 1;
		}
		else if (__atomic_load_n(&m_Holder, __ATOMIC_RELAXED) == token)
			++m_Depth;
		else
			return false;
		__atomic_store_n(&m_OwnerValue, CallerID(), __ATOMIC_RELAXED);
		return true;
	}

	void	CCriticalSection::Unlock()
	{
		__atomic_store_n(&m_OwnerValue, CThreadID::INVALID, __ATOMIC_RELAXED);
		// An unlock by a thread that does not hold the lock is ignored.
		if (QW_UNLIKELY(__atomic_load_n(&m_Holder, __ATOMIC_RELAXED) != HolderToken()))
			return;
		if (--m_Depth != 0)
			return;
		__atomic_store_n(&m_Holder, ureg(0), __ATOMIC_RELAXED);
		SystemUnlock(QW_CS_LOCK_OBJECT);
	}
	#undef QW_CS_LOCK_OBJECT

	//----------------------------------------------------------------------------

	CEvent::CEvent(bool signalled)
	{
		sem_init(&m_Sem, 0, signalled ? 1 : 0);
	}

	CEvent::~CEvent()
	{
		sem_destroy(&m_Sem);
	}

	void	CEvent::Trigger()
	{
		sem_post(&m_Sem);
	}

	void	CEvent::Wait()
	{
		QW_PROFILE_SCOPE_WAIT_IDLE("CEvent::Wait");
		SemWait(&m_Sem);
	}

	bool	CEvent::TimedWait(u32 milliseconds)
	{
		QW_PROFILE_SCOPE_WAIT_IDLE("CEvent::TimedWait");
		if (milliseconds == Infinite)
		{
			SemWait(&m_Sem);
			return true;
		}
		return SemTimedWait(&m_Sem, milliseconds);
	}

	bool	CEvent::TryWait()
	{
		return SemTryWait(&m_Sem);
	}

	void	CEvent::WaitEventList(CEvent *const *events, u32 count)
	{
		QW_PROFILE_SCOPE_WAIT_IDLE("CEvent::WaitEventList");
		for (u32 i = 0; i < count; ++i)
		{
			if (events[i] != nullptr)
				SemWait(&events[i]->m_Sem);
		}
	}

	//----------------------------------------------------------------------------

#if defined(__linux__)
	namespace
	{
		// One signal taken, if there is one.
		QW_FORCEINLINE bool	CountTryTake(u32 *count)
		{
			u32	c = __atomic_load_n(count, __ATOMIC_RELAXED);
			while (c != 0)
			{
				if (__atomic_compare_exchange_n(count, &c, c - 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
					return true;
			}
			return false;
		}

		// Takes a signal, sleeping while there is none; false when the
		// deadline (absolute, real-time clock; null: none) passed first. A
		// sleeper is counted before it looks at the count a last time (inside
		// the futex call), and a signaller adds to the count before it looks
		// at the sleepers: one of the two always sees the other.
		bool	CountTake(u32 *count, u32 *sleepers, const timespec *deadline)
		{
			for (;;)
			{
				if (CountTryTake(count))
					return true;
				__atomic_add_fetch(sleepers, 1u, __ATOMIC_SEQ_CST);
				const long	r = syscall(SYS_futex, count, FUTEX_WAIT_BITSET_PRIVATE | FUTEX_CLOCK_REALTIME, 0, deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
				const int	error = r != 0 ? errno : 0;
				__atomic_sub_fetch(sleepers, 1u, __ATOMIC_SEQ_CST);
				if (error == ETIMEDOUT)
					return CountTryTake(count);
			}
		}
	}

	CSemaphore::CSemaphore() = default;
	CSemaphore::~CSemaphore() = default;

	void	CSemaphore::Wait()
	{
		QW_PROFILE_SCOPE_WAIT_IDLE("CSemaphore::Wait");
		CountTake(&m_Count, &m_Sleepers, nullptr);
	}

	bool	CSemaphore::TimedWait(u32 milliseconds)
	{
		QW_PROFILE_SCOPE_WAIT_IDLE("CSemaphore::TimedWait");
		const timespec	deadline = DeadlineIn(milliseconds);
		return CountTake(&m_Count, &m_Sleepers, &deadline);
	}

	bool	CSemaphore::TryWait()
	{
		return CountTryTake(&m_Count);
	}

	void	CSemaphore::Signal(u32 count)
	{
		if (count == 0)
			return;
		QW_PROFILE_SCOPE("CSemaphore::Signal");
		__atomic_add_fetch(&m_Count, count, __ATOMIC_SEQ_CST);
		if (__atomic_load_n(&m_Sleepers, __ATOMIC_SEQ_CST) != 0)
			syscall(SYS_futex, &m_Count, FUTEX_WAKE_PRIVATE, count < 0x7FFFFFFFu ? int(count) : 0x7FFFFFFF, nullptr, nullptr, 0);
	}
#else
	CSemaphore::CSemaphore()
	{
		sem_init(&m_Sem, 0, 0);
	}

	CSemaphore::~CSemaphore()
	{
		sem_destroy(&m_Sem);
	}

	void	CSemaphore::Wait()
	{
		QW_PROFILE_SCOPE_WAIT_IDLE("CSemaphore::Wait");
		SemWait(&m_Sem);
	}

	bool	CSemaphore::TimedWait(u32 milliseconds)
	{
		QW_PROFILE_SCOPE_WAIT_IDLE("CSemaphore::TimedWait");
		return SemTimedWait(&m_Sem, milliseconds);
	}

	bool	CSemaphore::TryWait()
	{
		return SemTryWait(&m_Sem);
	}

	void	CSemaphore::Signal(u32 count)
	{
		if (count == 0)
			return;
		QW_PROFILE_SCOPE("CSemaphore::Signal");
		for (u32 i = 0; i < count; ++i)
			sem_post(&m_Sem);
	}

#endif

	//----------------------------------------------------------------------------

	void	CRWLock::LockRead()
	{
		if (m_Lock.TryLockRead())
			return;
		QW_PROFILE_SCOPE_LOCK_IDLE("lockread::idle");
		m_Lock.LockRead();
	}

	void	CRWLock::LockWrite()
	{
		if (m_Lock.TryLockWrite())
			return;
		QW_PROFILE_SCOPE_LOCK_IDLE("lockwrite::idle)");
		m_Lock.LockWrite();
	}

	//----------------------------------------------------------------------------

	void	CMWMRSpinLock::_LockWriteSpin()
	{
		QW_PROFILE_SCOPE_SPIN_IDLE("CMWMRSpinLock::LockWrite Spin", true);
		for (u32 k = 0; ; ++k)
		{
			CCurrentThread::SpinWait(k);
			u32	expected = 0;
			if (__atomic_compare_exchange_n(&m_Word, &expected, WriterBit, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
				return;
		}
	}

	void	CMWMRSpinLock::_LockReadSpin()
	{
		QW_PROFILE_SCOPE_SPIN_IDLE("CMWMRSpinLock::LockRead Spin", true);
		for (u32 k = 0; ; ++k)
		{
			CCurrentThread::SpinWait(k);
			u32	expected = __atomic_load_n(&m_Word, __ATOMIC_RELAXED) & ~WriterBit;
			if (__atomic_compare_exchange_n(&m_Word, &expected, expected + 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
				return;
		}
	}
}
