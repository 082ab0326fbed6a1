/*
 * Checks logging from the CLog entry points down to the class table, the listener list, the logger
 * and the console output. Most tests send messages through CLog or a logger of their own and read
 * back what reached a capture listener. The minimum level, the current logger, the registered
 * classes and the warn-once monitor are shared by the whole process, so a test that changes one
 * puts it back before it ends. The console tests write to a memory stream, or fork a child whose
 * standard output is a terminal or a pipe.
 */
#include "qw_test_env.h"
#include "qw_test_regex.h"
#include "kr_log.h"
#include "kr_log_classes.h"
#include "kr_mem.h"
#include "kr_perf_monitor.h"
#include "kr_string.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Flarewisp;

namespace
{
	// Saves the level when constructed and restores it in the destructor, so an ASSERT that leaves
	// the test early does not leak a changed level into later tests.
	struct SMinimumLevelGuard
	{
		s32	m_Saved = CLog::MinimumLevel();
		~SMinimumLevelGuard() { CLog::SetMinimumLevel(m_Saved); }
	};

	// The returned handle owns the listener, while `out` is a plain pointer for reading the
	// captured texts. That pointer is valid only while some handle still holds the listener.
	PLogListener	_NewCapture(QwTest::CCaptureListener *&out)
	{
		out = Mem::New<QwTest::CCaptureListener>();
		return PLogListener(out);
	}
}

TEST(Log, MinimumLevelFiltersBeforeDispatch)
{
	SMinimumLevelGuard		guard;
	QwTest::CScopedCapture	capture;
	// The expected list depends on this start: with Info as the minimum the first Debug message is
	// dropped, and it takes the lowered level to let the second one through.
	ASSERT_EQ(CLog::MinimumLevel(), LogLevel_Info);
	CLog::Log(LogLevel_Debug, CLog::kClassBoot, "hidden %d", 1);
	CLog::Log(LogLevel_Info, CLog::kClassBoot, "shown %d", 2);
	CLog::SetMinimumLevel(LogLevel_Debug);
	CLog::Log(LogLevel_Debug, CLog::kClassBoot, "shown %d", 3);
	CLog::SetMinimumLevel(LogLevel_Error);
	CLog::Log(LogLevel_Warning, CLog::kClassBoot, "hidden");
	CLog::Log(LogLevel_ErrorCritical, CLog::kClassBoot, "shown %s", "4");
	// Error passes the minimum set above, so it is the null format that keeps this call from
	// producing a message.
	CLog::Log(LogLevel_Error, CLog::kClassBoot, nullptr);
	EXPECT_EQ(capture->Texts(), (std::vector<std::string>{ "shown 2", "shown 3", "shown 4" }));
}

TEST(Log, LongMessagesAreReformattedAndCut)
{
	struct SCase
	{
		size_t	m_Length;
		size_t	m_Expected;
	};
	// Lengths around 1024 have to arrive whole. From 32768 characters on, just the first 32767
	// remain, so 40000 loses its last 7233.
	const SCase	cases[] =
	{
		{ 1021, 1021 }, { 1022, 1022 }, { 1023, 1023 }, { 1024, 1024 }, { 1500, 1500 },
		{ 32767, 32767 }, { 32768, 32767 }, { 40000, 32767 },
	};
	for (const SCase &c : cases)
	{
		QwTest::CScopedCapture	capture;
		const std::string		text(c.m_Length, 'q');
		CLog::Log(LogLevel_Info, CLog::kClassBoot, "%s", text.c_str());
		const auto				texts = capture->Texts();
		ASSERT_EQ(texts.size(), 1u);
		EXPECT_EQ(texts[0].size(), c.m_Expected) << c.m_Length;
		EXPECT_EQ(texts[0], text.substr(0, c.m_Expected));
	}
}

TEST(Log, ConcurrentMessagesArriveWhole)
{
	QwTest::CScopedCapture		capture;
	constexpr int				kThreads = 4;
	constexpr int				kMessages = 100;
	const std::string			longText(1500, 'L');
	std::vector<std::thread>	threads;
	for (int t = 0; t < kThreads; ++t)
	{
		// `t` is copied because the loop changes it while the threads run. longText can be a
		// reference, since the threads are joined before it goes out of scope.
		threads.emplace_back([t, &longText]
		{
			for (int i = 0; i < kMessages; ++i)
			{
				// True for i = 0, 10, ... 90, which makes 10 long messages a thread and 40 in all,
				// mixed with short ones.
				if (i % 10 == 0)
					CLog::Log(LogLevel_Info, CLog::kClassBoot, "%d:%s", t, longText.c_str());
				else
					CLog::Log(LogLevel_Info, CLog::kClassBoot, "%d:%d", t, i);
			}
		});
	}
	for (std::thread &thread : threads)
		thread.join();
	const auto	texts = capture->Texts();
	ASSERT_EQ(texts.size(), size_t(kThreads * kMessages));
	size_t		longCount = 0;
	for (const std::string &text : texts)
	{
		// Short texts have at most 4 characters, such as "3:99", so the size alone tells the two
		// kinds apart. What follows the first colon must be exactly the long text, which fails if
		// two threads' output is mixed in one message.
		if (text.size() > 100)
		{
			EXPECT_EQ(text.substr(text.find(':') + 1), longText);
			++longCount;
		}
	}
	EXPECT_EQ(longCount, size_t(kThreads * kMessages / 10));
}

TEST(Log, ClassNamesAfterStartup)
{
	EXPECT_STREQ(CLog::LogClassName(0), "???");
	EXPECT_STREQ(CLog::LogClassName(1), "BOOT");
	EXPECT_STREQ(CLog::LogClassName(kInvalidIndex), "???");
	EXPECT_EQ(CLog::LogClassName(100000), nullptr);

	const u32	index = CLog::RegisterLogClass("Test|Log");
	ASSERT_NE(index, kInvalidIndex);
	EXPECT_STREQ(CLog::LogClassName(index), "Test|Log");
	{
		// The block ends the capture before the class is unregistered below.
		QwTest::CScopedCapture	capture;
		CLog::Log(LogLevel_Warning, index, "x");
		CLog::Log(LogLevel_Warning, kInvalidIndex, "y");
		const auto	messages = capture->Messages();
		ASSERT_EQ(messages.size(), 2u);
		EXPECT_EQ(messages[0].m_ClassName, "Test|Log");
		EXPECT_EQ(messages[0].m_Level, LogLevel_Warning);
		EXPECT_EQ(messages[1].m_ClassName, "???");
	}
	EXPECT_TRUE(CLog::UnregisterLogClass(index, "Test|Log"));
	// The slot is empty again after unregistering, so a stale index yields null instead of the old
	// name.
	EXPECT_EQ(CLog::LogClassName(index), nullptr);
	EXPECT_FALSE(CLog::UnregisterLogClass(kInvalidIndex, "Test|Log"));
}

TEST(Log, WarnOnceMonitorRecordsEachSiteOnceAndSilently)
{
	CPerfMonitor	*monitor = CLog::WarnOnceMonitor();
	ASSERT_NE(monitor, nullptr);
	// The monitor outlives this test and may already hold entries from other code, which would
	// spoil the count below.
	CPerfMonitor::Clear(monitor);
	QwTest::CScopedCapture	capture;
	for (int i = 0; i < 3; ++i)
		CPerfMonitor::NotifySlowPath(monitor, "[l.42] @ Runtime/test.cpp", "slow");
	// The message is the same and only the location string differs, so the location is what
	// separates entries: three calls for l.42 and one for l.43 make 2.
	CPerfMonitor::NotifySlowPath(monitor, "[l.43] @ Runtime/test.cpp", "slow");
	EXPECT_EQ(CPerfMonitor::EntryCount(monitor), 2u);
	EXPECT_TRUE(capture->Messages().empty());
	CPerfMonitor::Clear(monitor);
}

TEST(Log, LevelNames)
{
	// Indexed by the level's value. The loop runs up to LogLevel_Count, so a new level needs a new
	// entry here or the read goes past the array.
	const char	*const expected[] = { "_DBG", "INFO", "WARN", "ERR1", "ERRC", "ERIN" };
	for (s32 level = 0; level < LogLevel_Count; ++level)
		EXPECT_STREQ(CLog::LevelName(level), expected[level]);
}

TEST(Log, BootHooksAreSilentWithoutVerboseBoot)
{
	QwTest::CScopedCapture	capture;
	CLog::NotifyModulePhase(ModulePhase_StartupBegin, kInvalidIndex, "Kernel|Test");
	CLog::NotifyModulePhase(ModulePhase_StartupDone, kInvalidIndex, "Kernel|Test");
	// Returns to the caller and reaches no listener here.
	CLog::FatalBootMessage("FAILED BOOTING Test");
	EXPECT_TRUE(capture->Texts().empty());
}

//----------------------------------------------------------------------------

TEST(LogClassTable, GrowthReuseAndLowestFreeSlot)
{
	// Both slot counts fit need + need/2 + 8, rounded down: the first name gives 1 + 0 + 8 = 9,
	// the tenth gives 10 + 5 + 8 = 23. Registering "c" eight times yields eight indices, so names
	// are not merged.
	CLogClassTable	table;
	EXPECT_EQ(table.Register("???"), 0u);
	EXPECT_EQ(table.SlotCount(), 9u);
	for (u32 i = 1; i < 9; ++i)
		EXPECT_EQ(table.Register("c"), i);
	EXPECT_EQ(table.SlotCount(), 9u);
	EXPECT_EQ(table.Register("tenth"), 9u);
	EXPECT_EQ(table.SlotCount(), 23u);		// 9 + 5 + 9
	EXPECT_EQ(table.Count(), 10u);

	// Freed as 5 and then 3, so that getting 3 back first shows the choice goes by index and not
	// by the order of release. With 0 to 9 taken again, the next name gets 10, and the count is 10
	// - 2 + 3 = 11.
	EXPECT_TRUE(table.Unregister(5));
	EXPECT_TRUE(table.Unregister(3));
	EXPECT_EQ(table.Name(5), nullptr);
	EXPECT_EQ(table.Register("again"), 3u);	// the lowest free slot first
	EXPECT_EQ(table.Register("again"), 5u);
	EXPECT_EQ(table.Register("next"), 10u);
	EXPECT_STREQ(table.Name(5), "again");
	EXPECT_STREQ(table.Name(10), "next");
	EXPECT_EQ(table.Count(), 11u);
	EXPECT_FALSE(table.Unregister(kInvalidIndex));
}

TEST(LogClassTable, EmptyNamesLeaveTheSlotFree)
{
	CLogClassTable	table;
	EXPECT_EQ(table.Register("a"), 0u);
	EXPECT_EQ(table.Register(""), 1u);
	EXPECT_EQ(table.Name(1), nullptr);
	// A null name is answered with the free index 1 but does not occupy it, which is why "b" gets
	// 1 as well. An index returned for such a name must not be used as a class of its own.
	EXPECT_EQ(table.Register(nullptr), 1u);
	EXPECT_EQ(table.Register("b"), 1u);
	EXPECT_STREQ(table.Name(1), "b");
}

//----------------------------------------------------------------------------

TEST(LogListenerList, AddRemoveSwapsTheLastEntryIn)
{
	QwTest::CCaptureListener	*a, *b, *c;
	const PLogListener			ra = _NewCapture(a), rb = _NewCapture(b), rc = _NewCapture(c);
	CLogListenerList			list;
	// An empty handle is refused and adds nothing to the count.
	EXPECT_FALSE(list.Add(PLogListener()));
	EXPECT_TRUE(list.Add(ra));
	EXPECT_TRUE(list.Add(rb));
	EXPECT_TRUE(list.Add(rc));
	EXPECT_EQ(list.Count(), 3u);
	EXPECT_EQ(list.Capacity(), 9u);		// 1 + 0 + 8
	// One reference is held by `ra` and one by the list, which therefore keeps its listeners
	// alive.
	EXPECT_EQ(ra->RefCount(), 2u);

	// Removing entry 0 of a, b, c moves c into the gap and leaves c, b. Notification order is thus
	// not the order of adding once something was removed.
	list.Remove(ra);
	ASSERT_EQ(list.Count(), 2u);
	EXPECT_EQ(list[0], c);
	EXPECT_EQ(list[1], b);
	EXPECT_EQ(ra->RefCount(), 1u);
	list.Remove(ra);					// not in the list: ignored
	EXPECT_EQ(list.Count(), 2u);

	list.NotifyAll(LogLevel_Info, 1, "t");
	EXPECT_EQ(a->Texts().size(), 0u);
	EXPECT_EQ(b->Texts().size(), 1u);
	EXPECT_EQ(c->Texts().size(), 1u);

	// The same listener may be in the list more than once: 2 + 20 = 22 entries, which also forces
	// growth beyond 9. Each entry holds a reference, so Clear has to bring the count from 21 back
	// to 1.
	for (int i = 0; i < 20; ++i)
		list.Add(ra);
	EXPECT_EQ(list.Count(), 22u);
	list.Clear();
	EXPECT_EQ(list.Count(), 0u);
	EXPECT_EQ(ra->RefCount(), 1u);
}

TEST(LogLogger, OwnListenersSeeEveryLevelGlobalOnesPassTheMinimum)
{
	QwTest::CCaptureListener	*own;
	const PLogListener			ownRef = _NewCapture(own);
	QwTest::CScopedCapture		global;
	const TRefPtr<CBaseLogger>	logger(Mem::New<CBaseLogger>());
	// A listener added to the logger itself also receives Debug, while the global capture gets
	// only what passes the minimum level. Boot messages reach both.
	logger->AddListener(ownRef);
	logger->Log(LogLevel_Debug, 1, "debug");
	logger->Log(LogLevel_Info, 1, "info");
	logger->BootMessage("boot");
	EXPECT_EQ(own->Texts(), (std::vector<std::string>{ "debug", "info", "boot" }));
	EXPECT_EQ(global->Texts(), (std::vector<std::string>{ "info", "boot" }));
	EXPECT_EQ(global->Messages()[1].m_ClassName, "BOOT");
	logger->RemoveListener(ownRef);
	logger->Log(LogLevel_Info, 1, "after");
	EXPECT_EQ(own->Texts().size(), 3u);
}

TEST(LogLogger, SetLoggerNullRestoresTheDefault)
{
	// Kept to show that a null logger brings back this very object and not a new one.
	const PLogger				defaultLogger = CLog::Logger();
	QwTest::CCaptureListener	*own;
	const PLogListener			ownRef = _NewCapture(own);
	const PLogger				custom(Mem::New<CBaseLogger>());
	custom->AddListener(ownRef);
	CLog::SetLogger(custom);
	EXPECT_EQ(CLog::Logger(), custom);
	CLog::Log(LogLevel_Info, 1, "through custom");
	CLog::SetLogger(nullptr);
	EXPECT_EQ(CLog::Logger(), defaultLogger);
	// Goes to the default logger again, so the custom logger's listener must stay at one text.
	CLog::Log(LogLevel_Info, 1, "through default");
	EXPECT_EQ(own->Texts(), (std::vector<std::string>{ "through custom" }));
}

TEST(LogLogger, PhaseLinesAreTimedAndAligned)
{
	QwTest::CScopedCapture		global;
	const TRefPtr<CBaseLogger>	logger(Mem::New<CBaseLogger>());
	// A Begin phase prints nothing and the matching Done prints the line with the time. The
	// unknown phase 9 is ignored, so five calls give two messages.
	logger->NotifyModulePhase(ModulePhase_StartupBegin, 7, "Kernel|Threads");
	logger->NotifyModulePhase(ModulePhase_StartupDone, 7, "Kernel|Threads");
	logger->NotifyModulePhase(ModulePhase_ShutdownBegin, 7, "Kernel|Threads");
	logger->NotifyModulePhase(ModulePhase_ShutdownDone, 7, "Kernel|Threads");
	logger->NotifyModulePhase(9, 7, "Kernel|Threads");
	const auto	messages = global->Messages();
	ASSERT_EQ(messages.size(), 2u);
	// statistics are off: 0 bytes, 0 KbTotal
	const QwTest::CRegex	startup("^\\[Kernel\\|Threads {11}\\]:Startup  [ 0-9]{8} usec {9}0 bytes {6}0 KbTotal$");
	// A {n} repeats the space before it. The name column is 25 wide, 14 characters of
	// "Kernel|Threads" and 11 spaces, and "Startup" gets one more space to match the length of
	// "Shutdown". The time differs from run to run, so any 8 digits or spaces are accepted.
	const QwTest::CRegex	shutdown("^\\[Kernel\\|Threads {11}\\]:Shutdown [ 0-9]{8} usec {9}0 bytes {6}0 KbTotal$");
	EXPECT_TRUE(startup.Match(messages[0].m_Text)) << messages[0].m_Text;
	EXPECT_TRUE(shutdown.Match(messages[1].m_Text)) << messages[1].m_Text;
	EXPECT_EQ(messages[0].m_ClassName, "BOOT");
	EXPECT_EQ(messages[0].m_Level, LogLevel_Info);
}

//----------------------------------------------------------------------------

namespace
{
	std::string	_WriteLine(bool colored, s32 level, const char *className, const char *text)
	{
		char	*data = nullptr;
		size_t	size = 0;
		FILE	*stream = open_memstream(&data, &size);
		CLogListenerDebug::WriteLine(stream, colored, level, className, text);
		// open_memstream brings `data` and `size` up to date on a flush or close, so the stream is
		// closed before they are read. The buffer then belongs to the caller and is released with
		// free.
		fclose(stream);
		std::string	line(data, size);
		free(data);
		return line;
	}

	// Runs the console listener in a child whose standard output is `fd`.
	void	_NotifyInChild(int fd, s32 level, u32 logClass, const char *text)
	{
		const pid_t	pid = fork();
		ASSERT_GE(pid, 0);
		if (pid == 0)
		{
			// Done before the listener is built and used, so whatever it asks about standard
			// output is answered for `fd`. The parent's own output stays as it was.
			dup2(fd, STDOUT_FILENO);
			CLogListenerDebug	listener;
			listener.Notify(level, logClass, text);
			// _exit does not flush stdio, so without this a buffered line would be lost. _exit is
			// used so that the child does not run the exit handlers inherited from the test
			// process.
			fflush(stdout);
			_exit(0);
		}
		int	status = 0;
		// Once the child has ended its whole output is waiting in the terminal or pipe, and the
		// caller can read it.
		waitpid(pid, &status, 0);
		EXPECT_TRUE(WIFEXITED(status));
	}

	std::string	_ReadAvailable(int fd)
	{
		std::string	text;
		char		buffer[256];
		for (;;)
		{
			const ssize_t	n = read(fd, buffer, sizeof(buffer));
			if (n <= 0)
				break;
			text.append(buffer, size_t(n));
			// Stops at the first line end, because another read on the terminal would block while
			// the slave side is still open.
			if (text.find('\n') != std::string::npos)
				break;
		}
		return text;
	}
}

TEST(LogConsole, LineForms)
{
	struct SCase
	{
		bool		m_Colored;
		s32			m_Level;
		const char	*m_Class;
		const char	*m_Expected;
	};
	// Green marks debug, cyan info, yellow warnings and red the three error levels. The reset code
	// comes before the text, so the colour covers just the tag. A null class name prints as empty
	// brackets.
	const SCase	cases[] =
	{
		{ false, 1, "Kernel|Mem", "[INFO][Kernel|Mem]> hello\n" },
		{ false, 3, nullptr, "[ERR1][]> hello\n" },
		{ true, 0, "A", "\33[1;32m[_DBG][A]>\33[00m hello\n" },
		{ true, 1, "A", "\33[1;36m[INFO][A]>\33[00m hello\n" },
		{ true, 2, "A", "\33[1;33m[WARN][A]>\33[00m hello\n" },
		{ true, 3, "A", "\33[1;31m[ERR1][A]>\33[00m hello\n" },
		{ true, 4, "A", "\33[1;31m[ERRC][A]>\33[00m hello\n" },
		{ true, 5, "A", "\33[1;31m[ERIN][A]>\33[00m hello\n" },
	};
	for (const SCase &c : cases)
		EXPECT_EQ(_WriteLine(c.m_Colored, c.m_Level, c.m_Class, "hello"), c.m_Expected);
}

TEST(LogConsole, ColoursOnlyOnATerminal)
{
	int	master = -1, slave = -1;
	ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
	_NotifyInChild(slave, LogLevel_Warning, CLog::kClassBoot, "on a terminal");
	const std::string	terminal = _ReadAvailable(master);
	close(slave);
	close(master);
	// rfind at position 0 compares the start only, since a terminal by default turns the final
	// "\n" into "\r\n".
	EXPECT_EQ(terminal.rfind("\33[1;33m[WARN][BOOT]>\33[00m on a terminal", 0), 0u) << terminal;

	int	pipeFds[2];
	ASSERT_EQ(pipe(pipeFds), 0);
	_NotifyInChild(pipeFds[1], LogLevel_Warning, CLog::kClassBoot, "in a pipe");
	// With the last write end closed, a read on an empty pipe returns 0 instead of blocking.
	close(pipeFds[1]);
	EXPECT_EQ(_ReadAvailable(pipeFds[0]), "[WARN][BOOT]> in a pipe\n");
	close(pipeFds[0]);
}
