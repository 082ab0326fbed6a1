/*
 * Measures lock and unlock pairs for several lock types, alone and under contention, plus an event
 * round trip between two threads and a semaphore signal and wait. Small adapters give each lock
 * the same Enter and Leave, and their kWrites flag decides whether the guarded section increments
 * or only reads one global counter. The macro near the end registers each adapter with one thread
 * and with four.
 */
#include "kr_locks.h"

#include <benchmark/benchmark.h>

#include <mutex>
#include <shared_mutex>
#include <thread>

using namespace Flarewisp;

namespace
{
	// Lock kinds behind one interface: Enter/Leave.
	// kWrites: the section updates the shared word (readers only read it).
	struct SCriticalSection { static constexpr bool kWrites = true; CCriticalSection m_Lock; void Enter() { m_Lock.Lock(); } void Leave() { m_Lock.Unlock(); } };
	struct SStdMutex { static constexpr bool kWrites = true; std::mutex m_Lock; void Enter() { m_Lock.lock(); } void Leave() { m_Lock.unlock(); } };
	struct SRWLockRead { static constexpr bool kWrites = false; CRWLock m_Lock; void Enter() { m_Lock.LockRead(); } void Leave() { m_Lock.UnlockRead(); } };
	struct SRWLockWrite { static constexpr bool kWrites = true; CRWLock m_Lock; void Enter() { m_Lock.LockWrite(); } void Leave() { m_Lock.UnlockWrite(); } };
	struct SStdSharedRead { static constexpr bool kWrites = false; std::shared_mutex m_Lock; void Enter() { m_Lock.lock_shared(); } void Leave() { m_Lock.unlock_shared(); } };
	struct SStdSharedWrite { static constexpr bool kWrites = true; std::shared_mutex m_Lock; void Enter() { m_Lock.lock(); } void Leave() { m_Lock.unlock(); } };
	struct SSpinRead { static constexpr bool kWrites = false; CMWMRSpinLock m_Lock; void Enter() { m_Lock.LockRead(); } void Leave() { m_Lock.UnlockRead(); } };
	struct SSpinWrite { static constexpr bool kWrites = true; CMWMRSpinLock m_Lock; void Enter() { m_Lock.LockWrite(); } void Leave() { m_Lock.UnlockWrite(); } };

	// One static instance per adapter type, so all threads of a run contend for the same lock. A
	// lock local to the benchmark function would belong to one thread and never be contended.
	template<typename _Lock>
	_Lock	&SharedLock() { static _Lock s_Lock; return s_Lock; }

	u64		g_Shared = 0;

	// With ->Threads(n) every thread hammers the same lock around a tiny section.
	template<typename _Lock>
	void	BM_LockUnlock(benchmark::State &state)
	{
		_Lock	&lock = SharedLock<_Lock>();
		for (auto _ : state)
		{
			lock.Enter();
			if constexpr (_Lock::kWrites)
				benchmark::DoNotOptimize(++g_Shared);
			else
				benchmark::DoNotOptimize(g_Shared);
			lock.Leave();
		}
		state.SetItemsProcessed(state.iterations());
	}

	void	BM_EventPingPong(benchmark::State &state)
	{
		CEvent	ping, pong;
		bool	stop = false;
		std::thread	other([&]
		{
			for (;;)
			{
				ping.Wait();
				if (__atomic_load_n(&stop, __ATOMIC_ACQUIRE))
					return;
				pong.Trigger();
			}
		});
		for (auto _ : state)
		{
			ping.Trigger();
			pong.Wait();
		}
		// Stored before the last trigger, so the woken thread sees it and returns without
		// answering. Without that trigger the thread would stay in ping.Wait() and join() would
		// not return.
		__atomic_store_n(&stop, true, __ATOMIC_RELEASE);
		ping.Trigger();
		other.join();
		state.SetItemsProcessed(state.iterations());	// round trips
	}

	void	BM_SemaphoreSignalWait(benchmark::State &state)
	{
		CSemaphore	sem;
		for (auto _ : state)
		{
			// The same thread signals first and then waits, so the pair is timed without a handoff
			// between threads.
			sem.Signal(1);
			sem.Wait();
		}
		state.SetItemsProcessed(state.iterations());
	}
}

// The four-thread run is measured in wall-clock time, because a thread blocked on a lock uses
// little CPU time and its waiting would otherwise hardly show.
#define QW_LOCK_BENCH(T)	\
	BENCHMARK_TEMPLATE(BM_LockUnlock, T)->Threads(1);	\
	BENCHMARK_TEMPLATE(BM_LockUnlock, T)->Threads(4)->UseRealTime();

QW_LOCK_BENCH(SCriticalSection)
QW_LOCK_BENCH(SStdMutex)
QW_LOCK_BENCH(SRWLockRead)
QW_LOCK_BENCH(SRWLockWrite)
QW_LOCK_BENCH(SStdSharedRead)
QW_LOCK_BENCH(SStdSharedWrite)
QW_LOCK_BENCH(SSpinRead)
QW_LOCK_BENCH(SSpinWrite)
BENCHMARK(BM_EventPingPong)->UseRealTime();
BENCHMARK(BM_SemaphoreSignalWait);
