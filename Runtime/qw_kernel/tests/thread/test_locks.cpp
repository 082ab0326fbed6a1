/*
 * Drives the kernel's locks, events, semaphore and wait objects from several threads. To see a
 * thread block without guessing at times, CScopeRecorder installs a profiler whose Enter callback
 * notes scope names and can trigger an event when a watched scope opens. A test sets the watch,
 * starts the thread that must block, waits for the event, checks that the thread is not through,
 * then releases the lock and joins. The load tests guard plain counters with the lock under test,
 * so broken exclusion shows as a wrong total or unequal pair.
 */
#include "qw_test_env.h"
#include "kr_locks.h"
#include "kr_profiler_scope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Records the names of the scopes entered; can wake a test when one opens.
	// Pool workers may sit in a scope entered while the recorder was installed
	// and leave it long after, so the profiler record itself lives forever.
	class CScopeProfilerRecord
	{
	public:
		// The static is a pointer, so no destructor runs for the record at exit.
		static CScopeProfilerRecord	&Get() { static CScopeProfilerRecord *s_Record = new CScopeProfilerRecord; return *s_Record; }

		Profiler::SScopeProfiler	m_Profiler = {};
		// Guards the names and the watch, because Enter runs on whichever thread opens a scope.
		std::mutex					m_Lock;
		std::set<std::string>		m_Names;
		std::string					m_WatchName;
		// Borrowed from the test, and null when nothing is watched.
		CEvent						*m_WatchEvent = nullptr;

	private:
		CScopeProfilerRecord()
		{
			m_Profiler.m_Enabled = true;
			m_Profiler.m_User = this;
			m_Profiler.m_Enter = &Enter;
			m_Profiler.m_Leave = [](void *, const Profiler::SNodeDescriptor *) {};
			// Scopes that carry an argument are declined and leave no name in the record.
			m_Profiler.m_EnterArg = [](void *, const Profiler::SNodeDescriptor *, u64) { return false; };
			m_Profiler.m_LeaveArg = [](void *, const Profiler::SNodeDescriptor *, u64) {};
		}

		static bool	Enter(void *user, const Profiler::SNodeDescriptor *desc)
		{
			CScopeProfilerRecord	*self = static_cast<CScopeProfilerRecord*>(user);
			std::lock_guard<std::mutex>	l(self->m_Lock);
			self->m_Names.insert(desc->m_Name);
			// The whole name must match. The event is triggered with m_Lock held, so triggering
			// must not open a scope of its own: that would re-enter this function and block on the
			// mutex.
			if (self->m_WatchEvent != nullptr && self->m_WatchName == desc->m_Name)
			{
				self->m_WatchEvent->Trigger();
				// The watch works once. Clearing it here keeps a later scope of the same name from
				// reaching an event that has left its test.
				self->m_WatchEvent = nullptr;
			}
			return true;
		}
	};

	// Installs the record for the lifetime of the object, then puts the previous profiler back.
	class CScopeRecorder
	{
	public:
		// Names left by an earlier recorder are cleared before the profiler is installed, since
		// all recorders share one record.
		CScopeRecorder() : m_Previous(Profiler::GlobalProfiler()) { Clear(); Profiler::SetGlobalProfiler(&m_Record.m_Profiler); }
		~CScopeRecorder()
		{
			// The old profiler goes back first; a thread may still be inside Enter, so the watch
			// is cleared under the lock.
			Profiler::SetGlobalProfiler(m_Previous);
			std::lock_guard<std::mutex>	l(m_Record.m_Lock);
			m_Record.m_WatchEvent = nullptr;
		}

		bool	Saw(const std::string &name) const { std::lock_guard<std::mutex> l(m_Record.m_Lock); return m_Record.m_Names.count(name) != 0; }
		void	Clear() { std::lock_guard<std::mutex> l(m_Record.m_Lock); m_Record.m_Names.clear(); }
		// Triggered the first time a scope of that name opens.
		void	Watch(const std::string &name, CEvent *event) { std::lock_guard<std::mutex> l(m_Record.m_Lock); m_Record.m_WatchName = name; m_Record.m_WatchEvent = event; }

	private:
		CScopeProfilerRecord		&m_Record = CScopeProfilerRecord::Get();
		Profiler::SScopeProfiler	*m_Previous;
	};
}

TEST(CriticalSection, RecursiveWithOwner)
{
	CCriticalSection	cs;
	EXPECT_FALSE(cs.Owner().Valid());
	cs.Lock();
	cs.Lock();									// the owner locks again at once
	EXPECT_EQ(cs.Owner().Value(), CCurrentThread::ThreadID().Value());
	// Starts as true so that the check proves the other thread really was refused. The attempt
	// needs another thread because the owner itself would succeed.
	bool	otherGotIt = true;
	std::thread([&] { otherGotIt = cs.TryLock(); }).join();
	EXPECT_FALSE(otherGotIt);
	// Two locks need two unlocks before the owner is cleared.
	cs.Unlock();
	cs.Unlock();
	EXPECT_FALSE(cs.Owner().Valid());
	// The thread that took the section has to release it before it ends.
	std::thread([&] { otherGotIt = cs.TryLock(); if (otherGotIt) cs.Unlock(); }).join();
	EXPECT_TRUE(otherGotIt);
}

TEST(CriticalSection, ExcludesAndReportsIdleWhenContended)
{
	CScopeRecorder		recorder;
	CCriticalSection	cs;
	// Deliberately not atomic: a lost increment would leave less than 4 * 20000.
	u64					counter = 0;
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < 4; ++t)
	{
		threads.emplace_back([&]
		{
			for (u32 i = 0; i < 20000; ++i)
			{
				CCriticalSectionScope	scope(cs);
				++counter;
			}
		});
	}
	for (std::thread &t : threads)
		t.join();
	EXPECT_EQ(counter, 80000u);

	// A waiter blocked behind the holder is inside "lock::idle".
	recorder.Clear();
	CEvent	waiting;
	// The watch is set before the waiter exists, so its scope cannot open unnoticed. The Clear
	// above drops any "lock::idle" left by the contended loop.
	recorder.Watch("lock::idle", &waiting);
	cs.Lock();
	std::thread	waiter([&] { cs.Lock(); cs.Unlock(); });
	// Returns once the waiter has opened its idle scope; only then is the section released.
	waiting.Wait();
	cs.Unlock();
	waiter.join();
	EXPECT_TRUE(recorder.Saw("lock::idle"));
}

TEST(Event, CountsSignals)
{
	// Starts with one signal, which the first Wait uses up.
	CEvent	signalled(true);
	signalled.Wait();							// returns at once
	EXPECT_FALSE(signalled.TryWait());
	EXPECT_FALSE(signalled.TimedWait(0));
	signalled.Trigger();
	// Signals are counted, not merged: two triggers allow exactly two waits, and the third attempt
	// times out.
	signalled.Trigger();
	EXPECT_TRUE(signalled.TimedWait(CEvent::Infinite));
	EXPECT_TRUE(signalled.TryWait());
	EXPECT_FALSE(signalled.TimedWait(1));

	CEvent	a, b;
	CEvent	*list[] = { &a, &b };
	std::thread	signaller([&] { b.Trigger(); a.Trigger(); });
	// Returns when both events have been signalled, in whatever order, and takes one signal from
	// each.
	CEvent::WaitEventList(list, 2);
	signaller.join();
	EXPECT_FALSE(a.TryWait());
	EXPECT_FALSE(b.TryWait());
}

TEST(Event, PingPongBetweenThreads)
{
	CScopeRecorder	recorder;
	CEvent	ping, pong;
	// Needs no lock: ping hands it to the other thread and pong hands it back, so the two never
	// touch it at the same time.
	u32		seen = 0;
	std::thread	other([&]
	{
		for (u32 i = 0; i < 1000; ++i)
		{
			ping.Wait();
			++seen;
			pong.Trigger();
		}
	});
	for (u32 i = 0; i < 1000; ++i)
	{
		ping.Trigger();
		pong.Wait();
		EXPECT_EQ(seen, i + 1);
	}
	other.join();
	EXPECT_TRUE(recorder.Saw("CEvent::Wait"));
}

TEST(Semaphore, SignalsAndTimedWaits)
{
	CScopeRecorder	recorder;
	CSemaphore		sem;
	sem.Signal(0);
	EXPECT_FALSE(recorder.Saw("CSemaphore::Signal"));	// no scope for nothing
	EXPECT_FALSE(sem.TryWait());
	// Three signals for the three kinds of wait that follow, after which the count is zero.
	sem.Signal(3);
	EXPECT_TRUE(recorder.Saw("CSemaphore::Signal"));
	EXPECT_TRUE(sem.TryWait());
	EXPECT_TRUE(sem.TimedWait(0));
	sem.Wait();
	EXPECT_FALSE(sem.TryWait());
	EXPECT_FALSE(sem.TimedWait(2));
	EXPECT_TRUE(recorder.Saw("CSemaphore::TimedWait"));

	std::atomic<u32>	consumed{ 0 };
	std::vector<std::thread>	waiters;
	for (u32 i = 0; i < 4; ++i)
		waiters.emplace_back([&] { sem.Wait(); ++consumed; });
	// It does not matter whether the threads already wait: signals given early are kept for them.
	sem.Signal(4);
	for (std::thread &t : waiters)
		t.join();
	EXPECT_EQ(consumed.load(), 4u);

	// Sleepers woken by one call: as many as it signals, the others sleep on.
	consumed = 0;
	// The threads have been joined, which they must be before their objects are destroyed.
	waiters.clear();
	for (u32 i = 0; i < 4; ++i)
		waiters.emplace_back([&] { sem.Wait(); ++consumed; });
	// Gives the four threads time to fall asleep, so that the signal meets sleepers.
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	sem.Signal(2);
	// Polls for up to 5000 steps of a millisecond, so a missing wake-up fails the test and does
	// not hang this loop.
	for (u32 waited = 0; consumed.load() < 2 && waited < 5000; ++waited)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	// A third thread woken by mistake gets time to show itself before the count is checked.
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_EQ(consumed.load(), 2u);
	sem.Signal(2);
	for (std::thread &t : waiters)
		t.join();
	EXPECT_EQ(consumed.load(), 4u);
	EXPECT_FALSE(sem.TryWait());
}

TEST(WaitObject, ForwardsToItsEvent)
{
	CEvent	event;
	Threads::CWaitObject_Event	named(&event, "Test::Wait");
	EXPECT_TRUE(named.Name() == CStringView("Test::Wait"));
	// Overrides the three waits but not Name, which shows the default name of the base class.
	struct SPlain : Threads::CAbstractWaitObject
	{
		void	Wait() override {}
		bool	TryWait() override { return true; }
		bool	TimedWait(u32) override { return true; }
	}	plain;
	EXPECT_TRUE(plain.Name() == CStringView("UnnamedWaitObject"));
	EXPECT_EQ(plain.Name().Length(), 17u);
	EXPECT_FALSE(named.TryWait());
	event.Trigger();
	EXPECT_TRUE(named.TimedWait(CEvent::Infinite));
	// One trigger serves one wait, so the last timed wait finds nothing.
	event.Trigger();
	named.Wait();
	EXPECT_FALSE(named.TimedWait(0));
}

TEST(RWLock, ReadersShareWritersExclude)
{
	CScopeRecorder	recorder;
	CRWLock	lock;
	lock.LockRead();
	bool	secondReader = false;
	// The first read lock is still held here. If readers excluded each other, this join would not
	// return.
	std::thread([&] { lock.LockRead(); secondReader = true; lock.UnlockRead(); }).join();
	EXPECT_TRUE(secondReader);

	CEvent	writerWaiting;
	// The closing parenthesis is part of the scope name; without it the watch would not match and
	// the wait below would hang.
	recorder.Watch("lockwrite::idle)", &writerWaiting);
	std::atomic<bool>	written{ false };
	std::thread	writer([&] { lock.LockWrite(); written = true; lock.UnlockWrite(); });
	writerWaiting.Wait();
	EXPECT_FALSE(written.load());
	lock.UnlockRead();
	writer.join();
	EXPECT_TRUE(written.load());

	// Invariant under load: a writer's two updates are never seen apart.
	u64	a = 0, b = 0;
	std::atomic<bool>	torn{ false };
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < 4; ++t)
	{
		// The index is captured by value because the loop goes on changing it.
		threads.emplace_back([&, t]
		{
			for (u32 i = 0; i < 5000; ++i)
			{
				// Thread 0 is the only writer, hence 5000 in the end; the other three compare the
				// pair.
				if (t == 0)
				{
					TWriteLockScope<CRWLock>	w(lock);
					++a;
					++b;
				}
				else
				{
					TReadLockScope<CRWLock>	r(lock);
					if (a != b)
						torn = true;
				}
			}
		});
	}
	for (std::thread &t : threads)
		t.join();
	EXPECT_FALSE(torn.load());
	EXPECT_EQ(a, 5000u);
}

TEST(SpinLock, WriterWaitsForReadersWhileReadersKeepEntering)
{
	CScopeRecorder	recorder;
	CMWMRSpinLock	lock;
	lock.LockRead();
	lock.LockRead();
	// The word counts the readers inside.
	EXPECT_EQ(lock.RawWord(), 2u);

	CEvent	writerSpinning;
	recorder.Watch("CMWMRSpinLock::LockWrite Spin", &writerSpinning);
	std::atomic<bool>	written{ false };
	std::thread	writer([&] { lock.LockWrite(); written = true; lock.UnlockWrite(); });
	writerSpinning.Wait();
	EXPECT_FALSE(written.load());
	// A waiting writer does not hold back new readers, so it gets in only when the count falls to
	// zero.
	std::thread([&] { lock.LockRead(); lock.UnlockRead(); }).join();	// a third reader still enters
	EXPECT_FALSE(written.load());
	lock.UnlockRead();
	lock.UnlockRead();
	writer.join();
	EXPECT_TRUE(written.load());
	// Zero shows that the writer bit is gone and each reader was counted out.
	EXPECT_EQ(lock.RawWord(), 0u);

	// Readers wait for a writer.
	lock.LockWrite();
	EXPECT_EQ(lock.RawWord(), CMWMRSpinLock::WriterBit);
	CEvent	readerSpinning;
	recorder.Watch("CMWMRSpinLock::LockRead Spin", &readerSpinning);
	std::atomic<bool>	read{ false };
	std::thread	reader([&] { lock.LockRead(); read = true; lock.UnlockRead(); });
	// The reader is now known to have met the writer bit, and it must stay outside until
	// UnlockWrite.
	readerSpinning.Wait();
	EXPECT_FALSE(read.load());
	lock.UnlockWrite();
	reader.join();
	EXPECT_TRUE(read.load());
}

TEST(SpinLock, ProtectsCountersUnderContention)
{
	CMWMRSpinLock	lock;
	u64				a = 0, b = 0;
	std::atomic<bool>	torn{ false };
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < 4; ++t)
	{
		threads.emplace_back([&, t]
		{
			for (u32 i = 0; i < 20000; ++i)
			{
				// Every thread writes in one round of four, shifted by its index, so writers also
				// compete with each other. Each makes 5000 writes, 20000 together.
				if ((i + t) % 4 == 0)
				{
					TWriteLockScope<CMWMRSpinLock>	w(lock);
					++a;
					++b;
				}
				else
				{
					TReadLockScope<CMWMRSpinLock>	r(lock);
					if (a != b)
						torn = true;
				}
			}
		});
	}
	for (std::thread &t : threads)
		t.join();
	EXPECT_FALSE(torn.load());
	EXPECT_EQ(a, 20000u);
}
