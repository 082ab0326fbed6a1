// Locks and signals.
//
// - CCriticalSection: recursive mutex that remembers its owner thread. An
//   uncontended Lock() is a single try-lock; only a caller that must block pays
//   for the profiler scope "lock::idle" and the contention report.
// - CEvent: a counting signal (two triggers let two waits pass).
// - CSemaphore: a counting semaphore, count 0 at construction.
// - CRWLock: blocking read-write lock for longer sections.
// - CMWMRSpinLock: one-word spinning read-write lock for sections of a few
//   instructions. Not recursive; readers enter whenever no writer holds it, so
//   a steady stream of readers can hold a writer back.
//
// Every blocking wait runs inside a profiler scope, so blocked time shows as
// idle. Failing system calls are not reported: timed and try waits answer
// false, failed unlocks are ignored. Threads without a CThreadID may use all
// of these; they are recorded as the invalid owner.
#pragma once

#include "kr_types.h"
#include "kr_threads.h"
#include "kr_string.h"
#include "platforms/linux/kr_rwlock_linux.h"

namespace Flarewisp
{
	//----------------------------------------------------------------------------

	class CCriticalSection : public CNonCopyable
	{
	public:
		CCriticalSection();
		~CCriticalSection();

		void		Lock();
		bool		TryLock();
		void		Unlock();
		CThreadID	Owner() const { return __atomic_load_n(&m_OwnerValue, __ATOMIC_RELAXED); }

	private:
		// Recursion is counted here over a plain lock: the holder is a per-thread
		// token (valid for threads without a CThreadID too), and only the holder
		// writes it, so a thread finds its own token there only while it holds
		// the lock. On Linux the lock is a futex word (0 free, 1 held, 2 held with
		// sleepers), as cheap as std::mutex's; elsewhere a plain system mutex.
#if defined(__linux__)
		u32				m_Futex = 0;
#else
		pthread_mutex_t	m_Mutex;
#endif
		u32				m_OwnerValue = CThreadID::INVALID;
		u32				m_Depth = 0;		// written by the holder only
		ureg			m_Holder = 0;		// token of the holding thread, 0 when free
	};

	//----------------------------------------------------------------------------

	class CEvent : public CNonCopyable
	{
	public:
		static constexpr u32	Infinite = 0xFFFFFFFFu;

		explicit CEvent(bool signalled = false);
		~CEvent();

		void	Trigger();
		void	Wait();
		// Infinite waits like Wait(); 0 only tests. True when a signal was consumed.
		bool	TimedWait(u32 milliseconds);
		bool	TryWait();
		// Waits on every event in list order.
		static void	WaitEventList(CEvent *const *events, u32 count);

	private:
		sem_t			m_Sem;
	};

	//----------------------------------------------------------------------------

	class CSemaphore : public CNonCopyable
	{
	public:
		CSemaphore();
		~CSemaphore();

		void	Wait();
		bool	TimedWait(u32 milliseconds);
		bool	TryWait();
		void	Signal(u32 count = 1);

	private:
		// On Linux a futex word counts the signals and a second word the
		// sleepers: Signal(n) wakes up to n of them in one system call (the
		// pool's wakes of several idle workers); elsewhere a system semaphore.
#if defined(__linux__)
		u32				m_Count = 0;
		u32				m_Sleepers = 0;
#else
		sem_t			m_Sem;
#endif
	};

	//----------------------------------------------------------------------------

	class CRWLock : public CNonCopyable
	{
	public:
		CRWLock() {}
		~CRWLock() {}

		void	LockRead();
		void	UnlockRead() { m_Lock.UnlockRead(); }
		void	LockWrite();
		void	UnlockWrite() { m_Lock.UnlockWrite(); }

	private:
		CRWLock_Linux	m_Lock;
	};

	//----------------------------------------------------------------------------
	// Bit 31 of the word is set while a writer holds the lock, bits 0-30 count readers.

	class CMWMRSpinLock : public CNonCopyable
	{
	public:
		static constexpr u32	WriterBit = 0x80000000u;

		QW_FORCEINLINE void	LockWrite()
		{
			u32	expected = 0;
			if (!__atomic_compare_exchange_n(&m_Word, &expected, WriterBit, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
				_LockWriteSpin();
			__atomic_thread_fence(__ATOMIC_SEQ_CST);
		}

		QW_FORCEINLINE void	UnlockWrite()
		{
			__atomic_thread_fence(__ATOMIC_SEQ_CST);
			__atomic_exchange_n(&m_Word, 0u, __ATOMIC_RELEASE);
		}

		QW_FORCEINLINE void	LockRead()
		{
			u32	expected = __atomic_load_n(&m_Word, __ATOMIC_RELAXED) & ~WriterBit;
			if (!__atomic_compare_exchange_n(&m_Word, &expected, expected + 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
				_LockReadSpin();
			__atomic_thread_fence(__ATOMIC_SEQ_CST);
		}

		QW_FORCEINLINE void	UnlockRead()
		{
			__atomic_thread_fence(__ATOMIC_SEQ_CST);
			__atomic_fetch_sub(&m_Word, 1u, __ATOMIC_RELEASE);
		}

		u32		RawWord() const { return __atomic_load_n(&m_Word, __ATOMIC_RELAXED); }

	private:
		void	_LockWriteSpin();		// out of line: opens "CMWMRSpinLock::LockWrite Spin"
		void	_LockReadSpin();		// out of line: opens "CMWMRSpinLock::LockRead Spin"

		u32		m_Word = 0;
	};

	//----------------------------------------------------------------------------
	// Scoped holders.

	class CCriticalSectionScope : public CNonCopyable
	{
	public:
		explicit CCriticalSectionScope(CCriticalSection &lock) : m_Lock(lock) { m_Lock.Lock(); }
		~CCriticalSectionScope() { m_Lock.Unlock(); }
	private:
		CCriticalSection	&m_Lock;
	};

	template<typename _Lock>
	class TReadLockScope : public CNonCopyable
	{
	public:
		explicit TReadLockScope(_Lock &lock) : m_Lock(lock) { m_Lock.LockRead(); }
		~TReadLockScope() { m_Lock.UnlockRead(); }
	private:
		_Lock	&m_Lock;
	};

	template<typename _Lock>
	class TWriteLockScope : public CNonCopyable
	{
	public:
		explicit TWriteLockScope(_Lock &lock) : m_Lock(lock) { m_Lock.LockWrite(); }
		~TWriteLockScope() { m_Lock.UnlockWrite(); }
	private:
		_Lock	&m_Lock;
	};

	namespace Threads
	{
		// Something a thread can wait on, possibly while a pool keeps it busy.
		class CAbstractWaitObject
		{
		public:
			virtual ~CAbstractWaitObject() {}
			virtual void		Wait() = 0;
			virtual bool		TryWait() = 0;
			virtual bool		TimedWait(u32 milliseconds) = 0;	// true when signalled
			virtual CStringView	Name() const { return CStringView("UnnamedWaitObject", 17); }
		};

		// Waits on a CEvent it does not own; the name shows in slow-wait reports.
		class CWaitObject_Event : public CAbstractWaitObject
		{
		public:
			CWaitObject_Event(CEvent *event, CStringView name) : m_Event(event), m_Name(name) {}
			CWaitObject_Event(CEvent *event, const char *name) : m_Event(event), m_Name(name != nullptr ? CStringView(name) : CStringView()) {}

			void		Wait() override { m_Event->Wait(); }
			bool		TryWait() override { return m_Event->TryWait(); }
			bool		TimedWait(u32 milliseconds) override { return m_Event->TimedWait(milliseconds); }
			CStringView	Name() const override { return m_Name; }

		private:
			CEvent		*m_Event;
			CStringView	m_Name;
		};
	}
}
