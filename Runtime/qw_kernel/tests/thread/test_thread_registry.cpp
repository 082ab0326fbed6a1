/*
 * Checks thread slots, kernel threads, their names, affinity and priorities, and what a kernel
 * shutdown does with threads that are still registered. Host threads and kernel threads are parked
 * on signals, so a test can look at them at a known point and then let them go. The slot tests
 * compare counts and ids before and after, which works only if every helper thread has registered
 * or ended by the time its call returns. Tests that shut the kernel down or swap the assertion
 * handler restore the usual state for those that follow.
 */
#include "qw_test_env.h"
#include "kr_threads.h"
#include "kr_locks.h"
#include "kr_caps_cpu.h"
#include "kr_assert.h"
#include "kr_kernel.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Flarewisp;

namespace
{
	// A one-shot signal over the standard library: the threads kept waiting
	// here may outlive a kernel shutdown, so they must not sit in a kernel wait.
	class CSignal
	{
	public:
		// The flag stays set, so a Wait that comes after the Trigger returns at once and no
		// wake-up is lost.
		void	Trigger() { std::lock_guard<std::mutex> l(m_Lock); m_Set = true; m_Cond.notify_all(); }
		// The predicate is checked again after each wake-up, which covers spurious ones.
		void	Wait() { std::unique_lock<std::mutex> l(m_Lock); m_Cond.wait(l, [this] { return m_Set; }); }
	private:
		std::mutex				m_Lock;
		std::condition_variable	m_Cond;
		bool					m_Set = false;
	};

	// A host thread that registers itself and stays alive until released.
	class CUserThread
	{
	public:
		// Returns only after the thread has tried to register, so Id can be read without a lock
		// and objects built in a row take their slots in that order. The thread starts in the
		// body, not in an initializer, because m_Thread is declared before the signals that the
		// thread uses.
		CUserThread()
		{
			m_Thread = std::thread([this]
			{
				m_Id = CCurrentThread::RegisterUserThread();
				m_Registered.Trigger();
				m_Command.Wait();
				// Read before unregistering, so it shows whether the registration survived until
				// the release. The value may be read from outside only after Release has joined
				// the thread.
				m_IdAfter = CCurrentThread::ThreadID();
				if (m_Unregister)
					CCurrentThread::UnregisterUserThread();
			});
			m_Registered.Wait();
		}
		// Destroying a std::thread that is still joinable ends the program, so the destructor has
		// to release and join.
		~CUserThread() { Release(true); }

		// Lets the thread end, unregistering itself first when asked.
		void	Release(bool unregister)
		{
			// Makes a second call harmless: after an explicit Release(false) the destructor's
			// Release(true) changes nothing.
			if (!m_Thread.joinable())
				return;
			// Set before the trigger; the signal's mutex makes the plain bool visible to the
			// waiting thread.
			m_Unregister = unregister;
			m_Command.Trigger();
			m_Thread.join();
		}

		CThreadID	Id() const { return m_Id; }
		CThreadID	IdAfter() const { return m_IdAfter; }

	private:
		std::thread	m_Thread;
		CSignal		m_Registered;
		CSignal		m_Command;
		CThreadID	m_Id;
		CThreadID	m_IdAfter;
		bool		m_Unregister = true;
	};

	// A kernel thread that records what it sees and waits to be released.
	class CProbeThread : public CThread
	{
	public:
		using CThread::CThread;

		CSignal		m_Started;
		CSignal		m_Release;
		CThreadID	m_SeenId;
		CThreadID	m_SeenParent;
		CThread		*m_SeenThread = nullptr;
		bool		m_FlushToZero = false;
		bool		m_ExceptionsMasked = false;
		char		m_SystemName[32] = {};

	protected:
		// The fields are filled in before m_Started is triggered, so a test may read them as soon
		// as its wait on that signal returns. The thread then stays alive and registered until
		// m_Release, and a test that forgets to trigger it would hang in WaitForExit.
		void	Run() override
		{
			m_SeenId = CCurrentThread::ThreadID();
			m_SeenParent = CCurrentThread::ParentThreadID();
			m_SeenThread = CCurrentThread::Thread();
			m_FlushToZero = FP::IsFlushToZero();
			m_ExceptionsMasked = FP::AreAllExceptionsMasked();
			pthread_getname_np(pthread_self(), m_SystemName, sizeof(m_SystemName));
			m_Started.Trigger();
			m_Release.Wait();
		}
	};

	struct SAssertRecord
	{
		static std::string	s_Failed;
		static std::string	s_Message;
		// Skipping lets the code carry on after the failed assertion, so the caller can check the
		// return value as well. The texts are kept in statics because the handler is a plain
		// function without an object.
		static int	Handler(const char *, const char *, u32, const char *failed, const char *, const char *message)
		{
			s_Failed = failed != nullptr ? failed : "";
			s_Message = message != nullptr ? message : "";
			return Assert::Action_Skip;
		}
	};
	std::string	SAssertRecord::s_Failed;
	std::string	SAssertRecord::s_Message;

	bool	Contains(const std::vector<std::string> &texts, const std::string &needle)
	{
		for (const std::string &t : texts)
			if (t.find(needle) != std::string::npos)
				return true;
		return false;
	}
}

TEST(ThreadRegistry, MainThreadIsSlotZero)
{
	EXPECT_EQ(CCurrentThread::ThreadID().Value(), 0u);
	EXPECT_TRUE(CCurrentThread::IsMainThread());
	EXPECT_EQ(CCurrentThread::Thread(), nullptr);
	EXPECT_FALSE(CCurrentThread::ParentThreadID().Valid());
	EXPECT_EQ(CCurrentThread::RegisterUserThread().Value(), 0u);	// already registered
}

TEST(ThreadRegistry, UserThreadsTakeTheLowestFreeSlot)
{
	const u32	before = CThreadManager::RegisteredThreadCount();
	std::vector<std::unique_ptr<CUserThread>>	threads;
	for (u32 i = 0; i < 6; ++i)
		threads.emplace_back(new CUserThread);
	// Consecutive ids rely on the constructor waiting for each registration before the next thread
	// is created.
	for (u32 i = 1; i < threads.size(); ++i)
		EXPECT_EQ(threads[i]->Id().Value(), threads[0]->Id().Value() + i);
	EXPECT_EQ(CThreadManager::RegisteredThreadCount(), before + 6);

	// Freeing a slot below the hint makes it the next one taken.
	const CThreadID	freed = threads[2]->Id();
	// Joins the thread, so its slot is free before the next one asks. The remaining threads hold
	// their slots, which leaves a single gap below them.
	threads[2]->Release(true);
	EXPECT_EQ(threads[2]->IdAfter().Value(), freed.Value());
	CUserThread	next;
	EXPECT_EQ(next.Id().Value(), freed.Value());
	// A host thread has a slot but no CThread object behind it.
	EXPECT_EQ(CThreadManager::Thread(next.Id()), nullptr);
	// Ends the five threads still running; the one released above is skipped. With next gone too,
	// the count is back where it began: 6 - 1 + 1 - 5 - 1 = 0.
	threads.clear();
	next.Release(true);
	EXPECT_EQ(CThreadManager::RegisteredThreadCount(), before);
}

TEST(ThreadRegistry, FullRegistryRefusesUsersAndThreads)
{
	QwTest::CScopedCapture	capture;
	std::vector<std::unique_ptr<CUserThread>>	threads;
	while (CThreadManager::FreeThreadSlots() > 0)
	{
		threads.emplace_back(new CUserThread);
		// Also ends the loop: if a registration failed while slots were still reported free, it
		// would otherwise go on creating threads.
		ASSERT_TRUE(threads.back()->Id().Valid());
	}
	CUserThread	extra;
	EXPECT_FALSE(extra.Id().Valid());
	// This thread never got a slot, so it has none to give back.
	extra.Release(false);

	TRefPtr<CProbeThread>	thread = Mem::New<CProbeThread>();
	// The refusal shows in the state and in the log. Waiting for m_Started here would block
	// forever, as Run is never entered.
	thread->Start();
	EXPECT_FALSE(thread->Running());
	EXPECT_FALSE(thread->ThreadID().Valid());
	EXPECT_TRUE(Contains(capture->Texts(), "no more available thread slots"));
	threads.clear();
}

TEST(ThreadRegistry, UnregisterAllUserThreadsInvalidatesTheirIds)
{
	CUserThread	a;
	CUserThread	b;
	ASSERT_TRUE(a.Id().Valid());
	const u32	before = CThreadManager::RegisteredThreadCount();
	// Both threads are parked on their command signal meanwhile, so they read their id again only
	// after this call.
	CThreadManager::UnregisterAllUserThreads();
	EXPECT_EQ(CThreadManager::RegisteredThreadCount(), before - 2);
	EXPECT_EQ(CCurrentThread::ThreadID().Value(), 0u);		// the main thread keeps its slot
	// Their slots are gone already, so they must not unregister a second time.
	a.Release(false);
	b.Release(false);
	EXPECT_FALSE(a.IdAfter().Valid());
	EXPECT_FALSE(b.IdAfter().Valid());
}

TEST(ThreadRegistry, UnregisteringTheMainThreadAsserts)
{
	const Assert::FHandler	previous = Assert::Handler();
	Assert::SetHandler(&SAssertRecord::Handler);
	SAssertRecord::s_Failed.clear();
	// The main thread is refused on both ways in, by slot number here and from the thread itself
	// below, and each has its own assertion.
	EXPECT_FALSE(CThreadManager::UnsafeUnregisterUserThread(0));
	EXPECT_EQ(SAssertRecord::s_Failed, "threadId != 0");
	EXPECT_EQ(SAssertRecord::s_Message, "UnregisterUserThread called on main thread !");
	SAssertRecord::s_Failed.clear();
	EXPECT_FALSE(CCurrentThread::UnregisterUserThread());
	EXPECT_EQ(SAssertRecord::s_Failed, "!IsMainThread()");
	Assert::SetHandler(previous);
	// Skipping the assertions does not cost the main thread its slot.
	EXPECT_TRUE(CCurrentThread::IsMainThread());
	EXPECT_FALSE(CThreadManager::UnsafeUnregisterUserThread(CThreadID::INVALID));
}

TEST(KernelThread, RunsRegisteredNamedAndInWorkerFloatingPointMode)
{
	TRefPtr<CProbeThread>	thread = Mem::New<CProbeThread>(CThreadManager::Priority_Normal);
	thread->SetName("Worker3");
	thread->Start();
	thread->m_Started.Wait();
	// Kept in a local because the thread's own id becomes invalid once it has ended, and the freed
	// slot is looked up at the end.
	const CThreadID	id = thread->ThreadID();
	ASSERT_TRUE(id.Valid());
	EXPECT_EQ(thread->m_SeenId.Value(), id.Value());
	EXPECT_EQ(thread->m_SeenParent.Value(), 0u);
	EXPECT_EQ(thread->m_SeenThread, thread.Get());
	EXPECT_EQ(CThreadManager::Thread(id), thread.Get());
	EXPECT_TRUE(thread->m_FlushToZero);
	EXPECT_TRUE(thread->m_ExceptionsMasked);
	EXPECT_EQ(std::string(thread->m_SystemName), "QW[" + std::to_string(id.Value()) + "] Worker3");

	// Renaming a running thread renames the system thread (cut to 15 characters).
	thread->SetName("A-much-longer-name");
	char	name[32] = {};
	pthread_getname_np(pthread_t(thread->Handle()), name, sizeof(name));
	// With id 5 the full name is "QW[5] A-much-longer-name", and its first 15 characters are
	// "QW[5] A-much-lo".
	EXPECT_EQ(std::string(name), ("QW[" + std::to_string(id.Value()) + "] A-much-longer-name").substr(0, 15));

	// A timeout of 0 only asks for the state: false while the thread runs, true once it has ended.
	EXPECT_FALSE(thread->Join(0));			// still running
	thread->m_Release.Trigger();
	thread->WaitForExit();
	EXPECT_FALSE(thread->Running());
	EXPECT_TRUE(thread->Join(0));
	EXPECT_FALSE(thread->ThreadID().Valid());
	EXPECT_EQ(CThreadManager::Thread(id), nullptr);
}

TEST(KernelThread, StartsWithoutRealTimeRights)
{
	rlimit	saved;
	ASSERT_EQ(getrlimit(RLIMIT_RTPRIO, &saved), 0);
	rlimit	none = saved;
	// Only the soft limit drops to 0. The hard limit stays, so the saved value can be set again at
	// the end without extra rights.
	none.rlim_cur = 0;
	ASSERT_EQ(setrlimit(RLIMIT_RTPRIO, &none), 0);

	// The threads start with the scheduling they inherit. The missing rights
	// are said once per boot (the kernel's own pool may have said it already),
	// as information: never once per thread, never as a warning.
	QwTest::CScopedCapture	capture;
	TRefPtr<CProbeThread>	threads[2] = { Mem::New<CProbeThread>(CThreadManager::Priority_High), Mem::New<CProbeThread>(CThreadManager::Priority_Critical) };
	for (const TRefPtr<CProbeThread> &thread : threads)
	{
		thread->Start();
		thread->m_Started.Wait();
		EXPECT_TRUE(thread->m_SeenId.Valid());
		// The requested level isn't kept when it can't be granted: the thread reports Normal.
		EXPECT_EQ(thread->GetPriority(), CThreadManager::Priority_Normal);
	}
	u32	said = 0;
	for (const QwTest::CCaptureListener::SMessage &m : capture->Messages())
	{
		if (m.m_Text != "real time thread priority unavailable (man 5 limits.conf)")
			continue;
		++said;
		EXPECT_EQ(m.m_Level, s32(LogLevel_Info));
	}
	EXPECT_LE(said, 1u);
	for (const TRefPtr<CProbeThread> &thread : threads)
	{
		thread->m_Release.Trigger();
		thread->WaitForExit();
	}
	setrlimit(RLIMIT_RTPRIO, &saved);
}

TEST(KernelThread, AffinityIsAppliedAndReadBack)
{
	CGenericAffinityMask	allowed;
	// Starting from the processors this thread may use keeps the test valid where the process is
	// confined to a few of them.
	CCurrentThread::GetAffinity(allowed);
	ASSERT_FALSE(allowed.Empty());
	CGenericAffinityMask	one;
	// The last processor is used at creation and the first for the later move, so the two differ
	// whenever more than one is allowed.
	one.AddProcessor(allowed.Last());
	TRefPtr<CProbeThread>	thread = Mem::New<CProbeThread>(CThreadManager::Priority_Normal, &one);
	thread->Start();
	thread->m_Started.Wait();
	CGenericAffinityMask	seen;
	CThreadManager::GetThreadAffinity(thread->ThreadID(), seen);
	EXPECT_TRUE(seen == one);
	EXPECT_TRUE(thread->SetProcessor(allowed.First()));
	CThreadManager::GetThreadAffinity(thread->ThreadID(), seen);
	EXPECT_EQ(seen.Count(), 1u);
	EXPECT_TRUE(seen.Contains(allowed.First()));
	EXPECT_FALSE(Threads::SetOSThreadProcessor(thread->Handle(), 1024));
	EXPECT_FALSE(Threads::SetOSThreadAffinity(thread->Handle(), CGenericAffinityMask()));
	thread->m_Release.Trigger();
	thread->WaitForExit();
}

TEST(ThreadNames, SystemNamesAreCutToFifteenCharacters)
{
	struct SCase { const char *m_Name; const char *m_Expected; };
	const SCase	cases[] =
	{
		{ "short", "short" },
		{ "exactly15chars!", "exactly15chars!" },
		{ "sixteen-chars-xy", "sixteen-chars-x" },
		{ "twenty-characters-xx", "twenty-characte" },
		{ "", "" },
	};
	for (const SCase &c : cases)
	{
		// A separate thread keeps the main thread's name unchanged, and joining at once keeps the
		// captured reference to c valid.
		std::thread([&c]
		{
			Threads::SetOSThreadName(Threads::CurrentOSHandle(), c.m_Name);
			char	name[32] = {};
			pthread_getname_np(pthread_self(), name, sizeof(name));
			EXPECT_STREQ(name, c.m_Expected);
		}).join();
	}
	// A registered user thread gets the "QW[id] name" form.
	std::thread([]
	{
		const CThreadID	id = CCurrentThread::RegisterUserThread();
		CCurrentThread::SetName("Host");
		char	name[32] = {};
		pthread_getname_np(pthread_self(), name, sizeof(name));
		EXPECT_EQ(std::string(name), "QW[" + std::to_string(id.Value()) + "] Host");
		CCurrentThread::UnregisterUserThread();
	}).join();
}

TEST(ThreadPriorities, LevelsMapBothWays)
{
	const s32	expected[] = { 10, 20, 29, 39, 49 };
	for (u32 p = 0; p < CThreadManager::__MaxThreadPriorities; ++p)
	{
		const s32	sys = Threads::SystemPriorityOfLevel(1, 50, p);
		EXPECT_EQ(sys, expected[p]) << "level " << p;
		EXPECT_EQ(u32(Threads::LevelOfSystemPriority(1, 50, sys)), p);
	}
	// No level maps to 50, but it is still inside the range and counts as Critical. The values
	// just outside, 0 and 51, fall back to Normal.
	EXPECT_EQ(Threads::LevelOfSystemPriority(1, 50, 50), CThreadManager::Priority_Critical);
	EXPECT_EQ(Threads::LevelOfSystemPriority(1, 50, 0), CThreadManager::Priority_Normal);
	EXPECT_EQ(Threads::LevelOfSystemPriority(1, 50, 51), CThreadManager::Priority_Normal);

	struct SName { u32 m_Level; const char *m_Name; char m_Letter; };
	// Level 5 is one past the last, and checks that an unknown level still gets a printable name
	// and letter.
	const SName	names[] =
	{
		{ 0, "BackgroundLow", 'b' }, { 1, "BackgroundHigh", 'B' }, { 2, "Normal", 'N' },
		{ 3, "High", 'H' }, { 4, "Critical", 'C' }, { 5, "<Unknown Priority>", '?' },
	};
	for (const SName &n : names)
	{
		EXPECT_STREQ(CThreadManager::PriorityName(n.m_Level), n.m_Name);
		EXPECT_EQ(CThreadManager::PriorityLetter(n.m_Level), n.m_Letter);
	}
}

TEST(ThreadPriorities, ProcessClassesFromNice)
{
	struct SCase { s32 m_Nice; u32 m_Class; };
	// The borders lie at 5, 0 and -4: nice 5 and up is class 0, 0 to 4 is class 1, -4 to -1 is
	// class 2, and -5 and below is class 3.
	const SCase	cases[] = { { 19, 0 }, { 10, 0 }, { 5, 0 }, { 4, 1 }, { 0, 1 }, { -1, 2 }, { -4, 2 }, { -5, 3 }, { -20, 3 } };
	for (const SCase &c : cases)
		EXPECT_EQ(CThreadManager::ProcessPriorityFromNice(c.m_Nice), c.m_Class) << "nice " << c.m_Nice;
	for (u32 c = 0; c < 4; ++c)
		EXPECT_EQ(CThreadManager::ProcessPriorityFromNice(CThreadManager::ProcessPriorityNice(c)), c);
	// Lowering the priority is always allowed.
	const u32	current = CThreadManager::GetProcessPriority();
	// Skipped when the process was started in another class, so the outcome doesn't depend on the
	// caller's nice value.
	if (current == CThreadManager::ProcessPriority_Normal)
	{
		EXPECT_TRUE(CThreadManager::SetProcessPriority(CThreadManager::ProcessPriority_Low));
		EXPECT_EQ(CThreadManager::GetProcessPriority(), u32(CThreadManager::ProcessPriority_Low));
	}
	EXPECT_FALSE(CThreadManager::SetProcessPriority(4));
}

TEST(ThreadRegistry, SpinWaitBacksOffThroughEveryStage)
{
	// Every stage returns (pause, tick spin, yield, sleep).
	for (u32 k = 0; k < 140; ++k)
		CCurrentThread::SpinWait(k);
	// Getting here is the whole check, since a stage that never returned would hang the loop.
	SUCCEED();
}

TEST(ThreadRegistry, ShutdownListsThreadsStillRegistered)
{
	CUserThread				user;
	TRefPtr<CProbeThread>	worker = Mem::New<CProbeThread>();
	worker->SetName("Lingering");
	worker->Start();
	worker->m_Started.Wait();
	std::vector<std::string>	lines;
	{
		// Covers just the shutdown. Both helper threads are still parked, so the list has to show
		// them next to the main thread, three in all. The texts are copied out before the capture
		// ends.
		QwTest::CScopedCapture	capture;
		Kernel::Shutdown();
		lines = capture->Texts();
	}
	worker->m_Release.Trigger();
	worker->WaitForExit();
	// The kernel is down at this point, so the thread must end without unregistering.
	user.Release(false);
	ASSERT_TRUE(QwTest::RestoreKernel());

	u32	entryLines = 0;
	bool	header = false;
	bool	count = false;
	bool	mainLine = false;
	bool	workerLine = false;
	for (const std::string &l : lines)
	{
		count |= l == "-- 3 threads still registered:";
		header |= l.find("   Id |           SelfID |") == 0;
		// An entry has its first column bar at index 6. The header row has one there as well,
		// hence the test for SelfID.
		if (l.size() > 6 && l[0] == ' ' && l[6] == '|' && l.find("SelfID") == std::string::npos)
		{
			++entryLines;
			mainLine |= l.find("Main-Thread") != std::string::npos && l.find("| Unknown") != std::string::npos;
			workerLine |= l.find("Lingering") != std::string::npos;
		}
	}
	EXPECT_TRUE(count);
	EXPECT_TRUE(header);
	EXPECT_EQ(entryLines, 3u);
	EXPECT_TRUE(mainLine);
	EXPECT_TRUE(workerLine);
}

namespace
{
	// Only the probe's calls count: the pool's workers call the hooks too.
	std::atomic<CThread*>	g_Probe{ nullptr };
	std::atomic<u32>	g_StartCalls{ 0 };
	std::atomic<u32>	g_EndCalls{ 0 };
	// The hook runs on the thread that is starting, so comparing the current thread's object with
	// the probe filters out the others.
	void	OnThreadStart() { if (CCurrentThread::Thread() == g_Probe.load()) ++g_StartCalls; }
	void	OnThreadEnd() { if (CCurrentThread::Thread() == g_Probe.load()) ++g_EndCalls; }
}

TEST(ThreadsModule, ConfigurationCallbacksAndStackSize)
{
	g_StartCalls = 0;
	g_EndCalls = 0;
	// The callbacks and the stack size are handed over at startup, so the running kernel has to go
	// down first.
	Kernel::Shutdown();
	CQWKernelBase::Config	config = QwTest::KernelConfig();
	config.m_ThreadStartCallback = &OnThreadStart;
	config.m_ThreadEndCallback = &OnThreadEnd;
	config.m_ThreadStackSize = 1u << 20;
	ASSERT_TRUE(Kernel::Startup(config));
	{
		TRefPtr<CProbeThread>	thread = Mem::New<CProbeThread>();
		EXPECT_EQ(thread->StackSize(), 1u << 20);
		// Set before Start, or the start hook could run before the probe is known and go
		// uncounted.
		g_Probe = thread.Get();
		thread->Start();
		thread->m_Started.Wait();
		EXPECT_EQ(g_StartCalls.load(), 1u);
		EXPECT_EQ(g_EndCalls.load(), 0u);
		thread->m_Release.Trigger();
		thread->WaitForExit();
		// The end hook has run by the time WaitForExit returns, so no further wait is needed.
		EXPECT_EQ(g_EndCalls.load(), 1u);
		g_Probe = nullptr;
	}
	Kernel::Shutdown();
	ASSERT_TRUE(QwTest::RestoreKernel());
	TRefPtr<CProbeThread>	thread = Mem::New<CProbeThread>();
	EXPECT_EQ(thread->StackSize(), 65536u);					// 0 in the configuration
	EXPECT_EQ(CCurrentThread::ThreadID().Value(), 0u);
}
