// Locks and signals over POSIX mutexes, semaphores and read-write locks.
#include "../kr_thread_internal.h"
#include "kr_locks.h"

#include <errno.h>
#include <time.h>

namespace Flarewisp
{
	namespace
	{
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

	CCriticalSection::CCriticalSection()
	{
		pthread_mutexattr_t	attr;
		pthread_mutexattr_init(&attr);
		pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
		pthread_mutex_init(&m_Mutex, &attr);
		pthread_mutexattr_destroy(&attr);
	}

	CCriticalSection::~CCriticalSection()
	{
		pthread_mutex_destroy(&m_Mutex);
	}

	void	CCriticalSection::Lock()
	{
		const u32	self = CCurrentThread::ThreadID();
		if (pthread_mutex_trylock(&m_Mutex) == 0)
		{
			__atomic_store_n(&m_OwnerValue, self, __ATOMIC_RELAXED);
			return;
		}
		{
			QW_PROFILE_SCOPE_LOCK_IDLE("lock::idle");
			// The profiler's contention hook goes here (it receives the owner's id).
			pthread_mutex_lock(&m_Mutex);
		}
		__atomic_store_n(&m_OwnerValue, self, __ATOMIC_RELAXED);
	}

	bool	CCriticalSection::TryLock()
	{
		if (pthread_mutex_trylock(&m_Mutex) != 0)
			return false;
		__atomic_store_n(&m_OwnerValue, u32(CCurrentThread::ThreadID()), __ATOMIC_RELAXED);
		return true;
	}

	void	CCriticalSection::Unlock()
	{
		__atomic_store_n(&m_OwnerValue, CThreadID::INVALID, __ATOMIC_RELAXED);
		pthread_mutex_unlock(&m_Mutex);
	}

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
