/*
 * Checks how the kernel and the libraries above it start and stop: module order, rollback after a
 * failure, log output, configuration flags and version texts. The KernelBoot fixture shuts down
 * the kernel that the test environment runs, lets each test boot with its own configuration or
 * module table, and boots the usual one back afterwards. Fake modules write their calls to
 * g_Calls, while a capture listener installed during boot collects the log lines. The library
 * tests at the end use the same recording idea with modules and function tables of their own.
 */
#include "qw_test_env.h"
#include "qw_test_regex.h"
#include "qw_captured_stream.h"
#include "kr_kernel.h"
#include "kr_kernel_modules.h"
#include "kr_library_boot.h"
#include "kr_log.h"
#include "kr_assert.h"
#include "kr_mem.h"
#include "kr_string.h"
#include "kr_timers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Every fake module appends "S<id>" when started and "D<id>" when shut down.
	std::vector<std::string>	g_Calls;

	// Stands in for a kernel module without doing any work. With fails set, it still records its
	// start before answering false, so a test can see that it was attempted.
	class CFakeModule final : public TBaseBootableModule<CQWKernelBase>
	{
	public:
		explicit CFakeModule(int id, bool fails = false) : m_Id(id), m_Fails(fails) {}

		bool	Startup(const Config &) override { g_Calls.push_back("S" + std::to_string(m_Id)); return !m_Fails; }
		void	Shutdown() override { g_Calls.push_back("D" + std::to_string(m_Id)); }

	private:
		int		m_Id;
		bool	m_Fails;
	};

	// Lets the plain callback below reach the fixture's listener. The fixture holds it in
	// m_Capture for the whole test, because texts are read after the kernel has shut down.
	QwTest::CCaptureListener	*g_BootCapture = nullptr;

	// Runs as the log listener setup during Startup. A listener can't be added beforehand, since
	// SetUp has stopped the kernel and its logging with it.
	void	_InstallBootCapture(void *)
	{
		CLog::AddListener(PLogListener(g_BootCapture));
	}

	// Stops the environment's kernel for the test, boots it back afterwards.
	class KernelBoot : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			// Comes first because Startup on a running kernel does nothing more, so a test would
			// otherwise see no boot at all.
			Kernel::Shutdown();
			g_Calls.clear();
			m_Capture = PLogListener(g_BootCapture = Mem::New<QwTest::CCaptureListener>());
		}

		void	TearDown() override
		{
			Kernel::Shutdown();
			// Goes back to the built-in modules. The fakes of a test are destroyed before TearDown
			// runs, so the table must be dropped before RestoreKernel boots again.
			Kernel::SetModuleTable(nullptr);
			Assert::SetHandler(nullptr);
			g_BootCapture = nullptr;
			m_Capture = nullptr;
			ASSERT_TRUE(QwTest::RestoreKernel());
		}

		CQWKernelBase::Config	VerboseConfig() const
		{
			CQWKernelBase::Config	config;
			// Verbose boot adds the module lines and the full list of build settings that the
			// tests compare.
			config.m_VerboseBoot = true;
			config.m_LogListenersSetup = &_InstallBootCapture;
			return config;
		}

		std::vector<std::string>	BootTexts() const { return g_BootCapture->Texts(); }

		PLogListener	m_Capture;
	};

	struct SModuleName
	{
		// A function rather than a pointer, so the module is looked up when a test asks for it and
		// not while this table is being initialised.
		CKernelModule	*(*m_Module)();
		const char		*m_LogClass;	// null: no log class
	};

	// Gives each lambda the exact return type CKernelModule*, without which it would not convert
	// to the m_Module pointer.
	CKernelModule	*_Mod(CKernelModule &m) { return &m; }

	// The expected boot order, which the log tests compare line by line, so a module that is added
	// or moved in the kernel needs the same change here. The first three entries also serve as the
	// pre-boot group in the failure test.
	const SModuleName	kKernelModules[] =
	{
		{ [] { return _Mod(Kernel::MemPreInitModule()); }, nullptr },
		{ [] { return _Mod(Kernel::BufferPreInitModule()); }, nullptr },
		{ [] { return _Mod(Kernel::LogModule()); }, "Kernel|Log" },
		{ [] { return _Mod(Kernel::CallstackModule()); }, "Kernel|Callstack" },
		{ [] { return _Mod(Kernel::PerfMonitorModule()); }, "Kernel|PerfMonitor" },
		{ [] { return _Mod(Kernel::MemModule()); }, "Kernel|Mem" },
		{ [] { return _Mod(Kernel::ContainersModule()); }, "Kernel|Containers" },
		{ [] { return _Mod(Kernel::AssertModule()); }, "Kernel|Asserts" },
		{ [] { return _Mod(Kernel::TimersModule()); }, nullptr },
		{ [] { return _Mod(Kernel::BufferModule()); }, "Kernel|Buffer" },
		{ [] { return _Mod(Kernel::StringModule()); }, "Kernel|Strings" },
		{ [] { return _Mod(Kernel::ThreadsModule()); }, "Kernel|Threads" },
		{ [] { return _Mod(Kernel::ThreadPoolModule()); }, "Kernel|ThreadPool" },
		{ [] { return _Mod(Kernel::CallContextModule()); }, "Kernel|CallContext" },
		{ [] { return _Mod(Kernel::CapsCpuModule()); }, "Kernel|CapsCpu" },
		{ [] { return _Mod(Kernel::CapsMemModule()); }, "Kernel|CapsMem" },
		{ [] { return _Mod(Kernel::ProfilerModule()); }, "Kernel|Profiler" },
		{ [] { return _Mod(Kernel::ChecksumModule()); }, "Kernel|Checksum" },
		{ [] { return _Mod(Kernel::CompressionModule()); }, "Kernel|Compression" },
		{ [] { return _Mod(Kernel::FileModule()); }, "Kernel|Filesystem" },
		{ [] { return _Mod(Kernel::PluginsModule()); }, "Kernel|Plugins" },
		{ [] { return _Mod(Kernel::SchedulerModule()); }, "Kernel|Scheduler" },
		{ [] { return _Mod(Kernel::ResourcesModule()); }, "Kernel|Resources" },
	};

	// Lines "[name]:Startup ..." (or Shutdown) in the order they were logged.
	std::vector<std::string>	_PhaseNames(const std::vector<std::string> &texts, const char *phase)
	{
		// Captures the name without the padding before the bracket: "[Kernel|Log   ]:Startup  12
		// usec 0 bytes 340 KbTotal" gives "Kernel|Log". Time and byte count may be negative, the
		// total may not.
		const QwTest::CRegex		line(std::string("^\\[([^ \\]]+) *\\]:") + phase + " +-?[0-9]+ usec +-?[0-9]+ bytes +[0-9]+ KbTotal$");
		std::vector<std::string>	names;
		std::vector<std::string>	m;
		for (const std::string &text : texts)
		{
			if (line.Match(text, &m))
				names.push_back(m[0]);
		}
		return names;
	}
}

TEST_F(KernelBoot, VerboseLogShowsBuildLinesAndModulesInOrderThenReverse)
{
	ASSERT_TRUE(Kernel::Startup(VerboseConfig()));
	// Taken before the shutdown, so it holds the startup lines alone.
	const std::vector<std::string>	bootTexts = BootTexts();
	ASSERT_TRUE(Kernel::Shutdown());
	const std::vector<std::string>	allTexts = g_BootCapture->Texts();

	std::vector<std::string>	expectedStartup;
	for (const SModuleName &m : kKernelModules)
	{
		// Modules without a log class write no line of their own and are left out of the
		// expectation.
		if (m.m_LogClass != nullptr)
			expectedStartup.push_back(m.m_LogClass);
	}
	// The trailing blank pads "Startup" to the width of "Shutdown", as in the logged lines.
	EXPECT_EQ(_PhaseNames(bootTexts, "Startup "), expectedStartup);
	const std::vector<std::string>	expectedShutdown(expectedStartup.rbegin(), expectedStartup.rend());
	EXPECT_EQ(_PhaseNames(allTexts, "Shutdown"), expectedShutdown);

	// The build lines come right after the pre-boot group (whose only line is the logging module's).
	const std::string	version = std::string("Version: v") + Kernel::BuildVersion().m_VersionText;
	// label dots, then " YES" or ". NO"
	const std::string	buildLines[] =
	{
		std::string("Flarewisp SDK build config: ......") + " RELEASE",
		std::string("Has debug asserts: ...................") + ". NO",
		std::string("Has release asserts: .................") + " YES",
		std::string("Has anonymous asserts: ...............") + ". NO",
		std::string("Has containers monitoring: ...........") + ". NO",
		std::string("Has iterators debug checks: ..........") + ". NO",
		std::string("Mem debug level: .....................") + ". NO",
		std::string("Has default mem allocators: ..........") + " YES",
	};

	// One line from the logging module, one version line and eight build settings make ten.
	// Stopping here keeps the fixed indices below within the vector.
	ASSERT_GE(bootTexts.size(), 10u);
	EXPECT_EQ(bootTexts[1], version);
	for (u32 i = 0; i < QW_ARRAY_COUNT(buildLines); ++i)
		EXPECT_EQ(bootTexts[2 + i], buildLines[i]);

	// Modules may report under their own classes; the boot's own lines are BOOT infos.
	const auto	messages = g_BootCapture->Messages();
	for (u32 i = 0; i < 10; ++i)
	{
		EXPECT_EQ(messages[i].m_Level, LogLevel_Info);
		EXPECT_EQ(messages[i].m_ClassName, "BOOT");
	}
}

// Without verbose boot the module lines disappear, and just the version and the build
// configuration remain under the BOOT class.
TEST_F(KernelBoot, QuietBootPrintsOnlyTheTwoBuildLines)
{
	CQWKernelBase::Config	config = VerboseConfig();
	config.m_VerboseBoot = false;
	ASSERT_TRUE(Kernel::Startup(config));
	std::vector<std::string>	texts;	// the boot's own lines; modules may report under their classes
	for (const QwTest::CCaptureListener::SMessage &m : g_BootCapture->Messages())
	{
		if (m.m_ClassName == "BOOT")
			texts.push_back(m.m_Text);
	}
	ASSERT_EQ(texts.size(), 2u);
	EXPECT_EQ(texts[0].rfind("Version: v", 0), 0u);
	EXPECT_EQ(texts[1], std::string("Flarewisp SDK build config: ......") + " RELEASE");
}

// Boots twice, because a log class or a flag left over from the first round would show up in the
// second.
TEST_F(KernelBoot, RebootWorksAndLogClassesAreReleasedOnShutdown)
{
	for (int round = 0; round < 2; ++round)
	{
		ASSERT_TRUE(Kernel::Startup(VerboseConfig()));
		EXPECT_TRUE(Kernel::IsStarted());
		u32	loggedModules = 0;
		for (const SModuleName &m : kKernelModules)
		{
			// The cast gives null for a module that has no log class, which is how such modules
			// are told apart here.
			auto	*logged = dynamic_cast<TLoggedBootableModule<CQWKernelBase>*>(m.m_Module());
			if (logged == nullptr)
				continue;
			++loggedModules;
			// Stops the test on an invalid index before it is used to look up a name.
			ASSERT_NE(logged->LogClass(), kInvalidIndex) << m.m_LogClass;
			EXPECT_STREQ(CLog::LogClassName(logged->LogClass()), m.m_LogClass);
		}
		EXPECT_GE(loggedModules, 15u);		// the check below is not vacuous
		ASSERT_TRUE(Kernel::Shutdown());
		EXPECT_FALSE(Kernel::IsStarted());
		for (const SModuleName &m : kKernelModules)
		{
			auto	*logged = dynamic_cast<TLoggedBootableModule<CQWKernelBase>*>(m.m_Module());
			if (logged != nullptr)
			{
				EXPECT_EQ(logged->LogClass(), kInvalidIndex) << m.m_LogClass;
			}
		}
		EXPECT_FALSE(CLog::IsStarted());
		// Empties the capture so that the second round starts without the first round's lines.
		g_BootCapture->Clear();
	}
}

// Boots with the default configuration, whose listeners write to the console and to a file in the
// current directory. The test therefore works inside a temporary directory and goes back
// afterwards.
TEST_F(KernelBoot, DefaultListenersWriteTheLogFileAndTheConsole)
{
	// mkdtemp writes the final name over the X characters, so this has to be a writable array and
	// not a pointer to a literal.
	char	dirTemplate[] = "/tmp/qw_boot_XXXXXX";
	ASSERT_NE(mkdtemp(dirTemplate), nullptr);
	char	previous[4096];
	ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
	ASSERT_EQ(chdir(dirTemplate), 0);

	testing::internal::CaptureStdout();
	// The result is kept and checked at the end. A failing ASSERT here would return at once and
	// leave the process in the temporary directory with stdout still captured.
	const bool	booted = Kernel::Startup(CQWKernelBase::Config());
	CLog::Log(LogLevel_Warning, CLog::kClassBoot, "to every default listener");
	// Has to come before the file is read, because the closing SHUTDOWN mark is written when the
	// listener is released.
	Kernel::Shutdown();
	const std::string	console = testing::internal::GetCapturedStdout();

	std::string	file;
	if (FILE *f = fopen("flarewisp.htm", "rb"))
	{
		char	buffer[4096];
		size_t	n;
		while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
			file.append(buffer, n);
		fclose(f);
	}
	// The file goes first, since rmdir removes just an empty directory.
	unlink("flarewisp.htm");
	EXPECT_EQ(chdir(previous), 0);
	rmdir(dirTemplate);

	ASSERT_TRUE(booted);
	EXPECT_NE(console.find("[WARN][BOOT]> to every default listener\n"), std::string::npos);
	EXPECT_NE(file.find("to every default listener"), std::string::npos);
	EXPECT_NE(file.find("... SHUTDOWN ..."), std::string::npos);	// the list released the file listener
}

// The timers module measures the counter's rate: ticks times the rate are
// wall-clock seconds (a 20 ms sleep reads as 20 ms or a little more); 0 only
// where the processor reports no constant-rate counter.
TEST_F(KernelBoot, TimersModuleMeasuresTheCounterRate)
{
	ASSERT_TRUE(Kernel::Startup(CQWKernelBase::Config()));
	// Read after Startup, because the rate is measured by the timers module as it boots.
	const double	rate = Timers::SecondsPerTick();
	if (rate != 0.0)
	{
		EXPECT_GT(rate, 1e-11);		// below 100 GHz
		EXPECT_LT(rate, 1e-8);		// above 100 MHz
		const u64	start = Timers::ReadTicks();
		usleep(20000);
		// At 3 GHz, for instance, a 20 ms sleep is 60 million ticks, and times 1/3e9 that gives
		// 0.02 seconds.
		const double	seconds = double(Timers::ReadTicks() - start) * rate;
		// The lower bound allows half a percent of error in the measured rate. The upper one is
		// wide because usleep may wake much later on a busy machine.
		EXPECT_GE(seconds, 0.0199);
		EXPECT_LT(seconds, 1.0);
	}
	EXPECT_TRUE(Kernel::Shutdown());
}

// A repeated call returns true but reaches no module, so each fake is started once and stopped
// once. The table and the fakes are locals, so the kernel must be down before they go.
TEST_F(KernelBoot, StartupTwiceAndShutdownTwiceDoNothingMore)
{
	CFakeModule		a(0), b(1);
	CKernelModule	*table[] = { &a, &b, nullptr };
	Kernel::SetModuleTable(table);
	CQWKernelBase::Config	config;
	EXPECT_TRUE(Kernel::Startup(config));
	EXPECT_TRUE(Kernel::Startup(config));
	EXPECT_TRUE(Kernel::Shutdown());
	EXPECT_TRUE(Kernel::Shutdown());
	EXPECT_EQ(g_Calls, (std::vector<std::string>{ "S0", "S1", "D1", "D0" }));
}

// Puts the failure at different places in a table of nine modules. The failed module is shut down
// as well, then those before it, last first: a failure at 4 gives S3, S4, D4, D3 from the fakes.
TEST_F(KernelBoot, FailureShutsDownStartedModulesInReverseFailedOneIncluded)
{
	struct SCase
	{
		u32		m_FailIndex;
		bool	m_Verbose;
		bool	m_ExpectFatalLine;
	};
	// Entries 0..2 are the real pre-boot group (so logging is up) unless the
	// failure is inside it; the rest are fakes.
	const SCase	cases[] =
	{
		{ 2, true, false },		// logging itself: nothing can be printed
		{ 3, true, false },		// the first four entries are not reported
		{ 4, true, true },
		{ 7, true, true },
		{ 7, false, false },	// reported only with a verbose boot
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_FailIndex);
		g_Calls.clear();
		g_BootCapture->Clear();
		std::vector<CFakeModule*>	fakes;
		// One element more than the nine modules, so that the zeroed last one ends the table.
		CKernelModule				*table[10] = {};
		for (u32 i = 0; i < 9; ++i)
		{
			// Entries 0 and 1 are real in each case. Entry 2, the logging module, is replaced by a
			// fake just when it is the one that has to fail.
			if (i < 2 || (i == 2 && c.m_FailIndex != 2))
				table[i] = kKernelModules[i].m_Module();
			else
			{
				fakes.push_back(new CFakeModule(int(i), i == c.m_FailIndex));
				table[i] = fakes.back();
			}
		}
		Kernel::SetModuleTable(table);
		CQWKernelBase::Config	config = VerboseConfig();
		config.m_VerboseBoot = c.m_Verbose;
		EXPECT_FALSE(Kernel::Startup(config));
		EXPECT_FALSE(Kernel::IsStarted());

		std::vector<std::string>	expected;
		// Starts at 3 because the real modules before it leave nothing in g_Calls.
		for (u32 i = 3; i <= c.m_FailIndex; ++i)
			expected.push_back("S" + std::to_string(i));
		// Counts down with an unsigned index: the test compares before it decrements, so the
		// values run from m_FailIndex to 3 and never wrap.
		for (u32 i = c.m_FailIndex + 1; i-- > 3; )
			expected.push_back("D" + std::to_string(i));
		// Here the failing fake is entry 2, below the range of both loops, so its two calls are
		// written out.
		if (c.m_FailIndex == 2)
			expected = { "S2", "D2" };
		EXPECT_EQ(g_Calls, expected);

		const std::vector<std::string>	texts = BootTexts();
		const bool	hasFatal = std::find(texts.begin(), texts.end(), "FAILED BOOTING Kernel") != texts.end();
		EXPECT_EQ(hasFatal, c.m_ExpectFatalLine);
		if (c.m_FailIndex == 2)
		{
			// Logging never came up, so the capture listener can't have received a line.
			EXPECT_TRUE(texts.empty());
		}
		EXPECT_FALSE(CLog::IsStarted());	// the real logging module was stopped too

		// Nothing was left half-booted: a shutdown now calls nothing.
		g_Calls.clear();
		Kernel::Shutdown();
		EXPECT_TRUE(g_Calls.empty());
		// Freed after the kernel is known to be down, because the table still points at them. The
		// next round sets a new table before it boots.
		for (CFakeModule *f : fakes)
			delete f;
	}
}

// With 45 modules in the table, those numbered 42 to 44 are neither started nor shut down. The
// shutdown goes back from 41 to 0.
TEST_F(KernelBoot, OnlyTheFirst42EntriesAreUsed)
{
	std::vector<std::unique_ptr<CFakeModule>>	fakes;
	std::vector<CKernelModule*>	table;
	for (int i = 0; i < 45; ++i)
	{
		fakes.push_back(std::make_unique<CFakeModule>(i));
		table.push_back(fakes.back().get());
	}
	// The table still needs its null end, although the limit of 42 is reached before it.
	table.push_back(nullptr);
	Kernel::SetModuleTable(table.data());
	ASSERT_TRUE(Kernel::Startup(CQWKernelBase::Config()));
	ASSERT_EQ(g_Calls.size(), 42u);
	EXPECT_EQ(g_Calls.back(), "S41");
	g_Calls.clear();
	ASSERT_TRUE(Kernel::Shutdown());
	ASSERT_EQ(g_Calls.size(), 42u);
	EXPECT_EQ(g_Calls.front(), "D41");
	EXPECT_EQ(g_Calls.back(), "D0");
}

namespace
{
	// Its address is what matters: the test compares it with the installed handler.
	int		_SkipEverything(const char *, const char *, u32, const char *, const char *, const char *) { return Assert::Action_Skip; }
}

TEST_F(KernelBoot, StartupInstallsTheAssertCallback)
{
	CFakeModule		a(0);
	CKernelModule	*table[] = { &a, nullptr };
	Kernel::SetModuleTable(table);
	CQWKernelBase::Config	config;
	config.m_AssertCallback = &_SkipEverything;
	ASSERT_TRUE(Kernel::Startup(config));
	EXPECT_EQ(Assert::Handler(), &_SkipEverything);
	Kernel::Shutdown();		// before the table goes out of scope
}

//----------------------------------------------------------------------------

TEST(KernelStaticConfig, ComparesNamesAndFlags)
{
	// The cases flip single bits of the real flags with XOR, so one case differs from the kernel
	// in just the bits it names.
	const u64	base = QW_STATIC_CONFIG_FLAGS;
	struct SCase
	{
		const char	*m_KernelName;
		const char	*m_CallerName;
		u64			m_CallerFlags;
		bool		m_Result;
		std::vector<std::string>	m_Lines;
		std::vector<s32>			m_Levels;
	};
	// Differences in the assert flags (bits 4 and 5) are logged as errors yet tolerated, while
	// bits 0, 15 and 24 make the check fail. Another compiler name gives a warning. In the
	// messages the kernel's value comes first, so flipping bit 15, which is set, reads { 1, 0 }.
	const SCase	cases[] =
	{
		{ "GCC", "GCC", base, true, {}, {} },
		{ "GCC", "GCC", base ^ (1ull << 5), true, { "Static Config Flags : Mismatching flag 'HasAnonymousAsserts': { 0, 1 }" }, { LogLevel_Error } },
		{ "GCC", "GCC", base ^ (1ull << 4), true, { "Static Config Flags : Mismatching flag 'HasReleaseAsserts': { 1, 0 }" }, { LogLevel_Error } },
		{ "GCC", "GCC", base ^ (1ull << 24), false, { "Static Config Flags : Mismatching flag 'IsNX': { 0, 1 }" }, { LogLevel_Error } },
		{ "GCC", "GCC", base ^ 1ull ^ (1ull << 15), false,
		  { "Static Config Flags : Mismatching flag 'IsDebug': { 0, 1 }", "Static Config Flags : Mismatching flag 'IsLinux': { 1, 0 }" }, { LogLevel_Error, LogLevel_Error } },
		{ "GCC", "clang", base, true, { "Static Config Flags : Mismatching compiler names: { \"GCC\", \"clang\" }" }, { LogLevel_Warning } },
	};
	for (const SCase &c : cases)
	{
		QwTest::CScopedCapture	capture;
		const SKernelConfigFlags	kernelConfig{ c.m_KernelName, base };
		const SKernelConfigFlags	callerConfig{ c.m_CallerName, c.m_CallerFlags };
		EXPECT_EQ(Kernel::CheckStaticConfigFlags(kernelConfig, callerConfig), c.m_Result);
		const auto	messages = capture->Messages();
		// Keeps the loop below from reading past m_Lines and m_Levels, which hold one element per
		// expected message.
		ASSERT_EQ(messages.size(), c.m_Lines.size());
		for (size_t i = 0; i < messages.size(); ++i)
		{
			EXPECT_EQ(messages[i].m_Text, c.m_Lines[i]);
			EXPECT_EQ(messages[i].m_Level, c.m_Levels[i]);
			EXPECT_EQ(messages[i].m_ClassName, "???");
		}
	}
}

// A missing name is an error, unlike a different one. The flags are equal here, so the single
// message shows that the name comparison was left out.
TEST(KernelStaticConfig, NullNameFailsAndSkipsTheNameComparison)
{
	QwTest::CScopedCapture	capture;
	const SKernelConfigFlags	kernelConfig{ "GCC", QW_STATIC_CONFIG_FLAGS };
	const SKernelConfigFlags	callerConfig{ nullptr, QW_STATIC_CONFIG_FLAGS };
	EXPECT_FALSE(Kernel::CheckStaticConfigFlags(kernelConfig, callerConfig));
	const auto	messages = capture->Messages();
	ASSERT_EQ(messages.size(), 1u);
	// Compares the start alone, which leaves open how a null name is printed.
	EXPECT_EQ(messages[0].m_Text.rfind("Static Config Flags : Invalid compiler names: { ", 0), 0u);
	EXPECT_EQ(messages[0].m_Level, LogLevel_Error);
}

TEST(KernelStaticConfig, HostMatchesKernel)
{
	EXPECT_TRUE(Kernel::CheckStaticConfigFlags(Kernel::g_BaseStaticConfig, BuildStaticConfigFlags()));
	EXPECT_STREQ(Kernel::g_BaseStaticConfig.m_CompilerName, "GCC");
	// Bits 2, 4, 10 and 15 are set. Going by the messages tested above, bit 4 stands for release
	// asserts and bit 15 for Linux. A build with other settings needs another value here.
	EXPECT_EQ(Kernel::g_BaseStaticConfig.m_Flags, 0x8414u);
}

//----------------------------------------------------------------------------

TEST(KernelVersion, ParseTable)
{
	// m_Version and m_Length are the result when trailing text is allowed, m_ExactVersion the one
	// when the text must end after the fourth number.
	struct SCase
	{
		const char	*m_Text;
		u32			m_Version;
		u32			m_Length;
		u32			m_ExactVersion;
	};
	const SCase	cases[] =
	{
		{ "7.31.63.262143", 0xFFFFFFFFu, 14, 0xFFFFFFFFu },
		{ "1.2.3.4", Kernel::PackVersion(1, 2, 3, 4), 7, Kernel::PackVersion(1, 2, 3, 4) },
		{ "1.2.3.4x", Kernel::PackVersion(1, 2, 3, 4), 7, 0 },
		{ "0.0.0.12 (date)", Kernel::PackVersion(0, 0, 0, 12), 8, 0 },
		{ "8.0.0.0", 0, 0, 0 },
		{ "1.32.0.0", 0, 0, 0 },
		{ "1.0.64.0", 0, 0, 0 },
		{ "1.0.0.262144", 0, 0, 0 },
		{ "1.0.0.99999999999999999999", 0, 0, 0 },
		{ "1..2.3", 0, 0, 0 },
		{ "1.2.3", 0, 0, 0 },
		{ "1.2.3.", 0, 0, 0 },
		{ "x.2.3.4", 0, 0, 0 },
		{ "", 0, 0, 0 },
		{ nullptr, 0, 0, 0 },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Text != nullptr ? c.m_Text : "(null)");
		// Starts at a value that no case expects, so a failed parse has to write the 0 itself.
		u32	length = 123;
		EXPECT_EQ(Kernel::ParseVersion(c.m_Text, length), c.m_Version);
		EXPECT_EQ(length, c.m_Length);
		// A bool as second argument picks the other overload: true demands that the whole text is
		// a version, false accepts a tail such as " (date)".
		EXPECT_EQ(Kernel::ParseVersion(c.m_Text, true), c.m_ExactVersion);
		EXPECT_EQ(Kernel::ParseVersion(c.m_Text, false), c.m_Version);
	}
}

TEST(KernelVersion, FormatRoundTripsAndLengthMatches)
{
	const u32	versions[] = { 0, Kernel::PackVersion(1, 2, 3, 4), 0xFFFFFFFFu, Kernel::PackVersion(7, 0, 10, 100000), Kernel::BuildVersion().m_Version };
	for (u32 v : versions)
	{
		const CString	text = Kernel::FormatVersion(v);
		EXPECT_EQ(Kernel::VersionTextLength(v), text.Length()) << text.Str();
		u32	length = 0;
		EXPECT_EQ(Kernel::ParseVersion(text.Str(), length), v);
		EXPECT_EQ(length, text.Length());
	}
	EXPECT_STREQ(Kernel::FormatVersion(0xFFFFFFFFu).Str(), "7.31.63.262143");
}

TEST(KernelVersion, BuildRecordIsConsistent)
{
	const Kernel::SBuildVersion	&v = Kernel::BuildVersion();
	EXPECT_STREQ(Kernel::FormatVersion(v.m_Version).Str(), v.m_VersionText);
	// The dated text must begin with the plain version followed by an opening bracket, whatever
	// the date is.
	EXPECT_EQ(std::string(v.m_VersionTextWithDate).rfind(std::string(v.m_VersionText) + " (", 0), 0u);
	EXPECT_STREQ(v.m_Compiler, "GCC");
	EXPECT_STREQ(v.m_Platform, "Linux");
	EXPECT_STREQ(v.m_Architecture, "x64");
	EXPECT_STREQ(v.m_BuildConfig, "Release");
	EXPECT_STREQ(v.m_BuildConfigShort, "r");
	const std::string	info = std::string("Linux x64 / GCC ") + v.m_CompilerVersion + " / Release / " + v.m_BuildDate;
	EXPECT_EQ(info, v.m_BuildInfo);
}

//----------------------------------------------------------------------------

namespace
{
	// The smallest library the boot templates accept: they take nothing from it here but its
	// Config type.
	class CTestLibrary
	{
	public:
		struct Config
		{
			int	m_Value = 0;
		};
	};

	class CLibraryModule final : public TBaseBootableModule<CTestLibrary>
	{
	public:
		explicit CLibraryModule(int id, bool fails = false) : m_Id(id), m_Fails(fails) {}

		// Records the configured value too, as in "S0:5", which proves that the caller's
		// configuration reaches the module.
		bool	Startup(const Config &config) override { g_Calls.push_back("S" + std::to_string(m_Id) + ":" + std::to_string(config.m_Value)); return !m_Fails; }
		void	Shutdown() override { g_Calls.push_back("D" + std::to_string(m_Id)); }

	private:
		int		m_Id;
		bool	m_Fails;
	};
}

// Boots small module tables and checks calls, result and started flag together. A module that
// fails is itself shut down first, and flags that don't match stop the boot before a module is
// touched.
TEST(LibraryBoot, StartsInOrderFailsBackwardsAndChecksTheConfiguration)
{
	// The failing module has the same number as b, because it takes b's place in the table.
	CLibraryModule	a(0), b(1), failing(1, true), c(2);
	CTestLibrary::Config	config;
	config.m_Value = 5;
	struct SCase
	{
		std::vector<TBaseBootableModule<CTestLibrary>*>	m_Table;
		u64						m_FlagsXor;
		bool					m_Result;
		std::vector<std::string>	m_Calls;
	};
	const SCase	cases[] =
	{
		{ { &a, &b, &c, nullptr }, 0, true, { "S0:5", "S1:5", "S2:5" } },
		{ { &a, &failing, &c, nullptr }, 0, false, { "S0:5", "S1:5", "D1", "D0" } },
		{ { &a, &b, nullptr }, 1ull << StaticConfig_IsDebug, false, {} },					// mismatch: nothing starts
		{ { &a, nullptr }, 1ull << StaticConfig_HasContainersMonitoring, true, { "S0:5" } },	// tolerated flag
		{ { nullptr }, 0, true, {} },
	};
	for (const SCase &t : cases)
	{
		g_Calls.clear();
		QwTest::CScopedCapture	capture;
		bool					started = false;
		SKernelConfigFlags		libraryConfig = BuildStaticConfigFlags();
		// Alters the library's side of the comparison, so a nonzero value makes it differ from the
		// kernel.
		libraryConfig.m_Flags ^= t.m_FlagsXor;
		EXPECT_EQ(BootLibraryModules<CTestLibrary>(t.m_Table.data(), config, libraryConfig, started, "MISMATCH", "FAILED"), t.m_Result);
		EXPECT_EQ(started, t.m_Result);
		EXPECT_EQ(g_Calls, t.m_Calls);
		if (t.m_Result)
		{
			g_Calls.clear();
			EXPECT_TRUE(ShutdownLibraryModules<CTestLibrary>(t.m_Table.data(), started));
			EXPECT_FALSE(started);
			std::vector<std::string>	expected;
			// The last element is the null end, so four elements give the indices 2, 1, 0. In the
			// tables that boot, each module's number equals its position.
			for (size_t i = t.m_Table.size() - 1; i-- > 0; )
				expected.push_back("D" + std::to_string(i));
			EXPECT_EQ(g_Calls, expected);
		}
	}
}

namespace
{
	// Libraries of a table: each records "S<name>" or "D<name>", and answers
	// what its entry in g_LibraryAnswers says.
	std::vector<std::string>	g_LibraryCalls;
	// Read by the start and the stop functions alike, so a test changes an entry between the calls
	// to make one direction fail.
	bool						g_LibraryAnswers[3] = { true, true, true };

	// The library table holds plain function pointers, so the index is a template argument and
	// each library gets a function of its own.
	template<int _Index>
	bool	_StartTableLibrary(const void *config)
	{
		// The configuration arrives untyped and may be null. Library 0 gets a pointer to an int
		// and records "S0:7", the others record just their number.
		g_LibraryCalls.push_back("S" + std::to_string(_Index) + (config != nullptr ? ":" + std::to_string(*static_cast<const int*>(config)) : ""));
		return g_LibraryAnswers[_Index];
	}
	template<int _Index>
	bool	_StopTableLibrary()
	{
		g_LibraryCalls.push_back("D" + std::to_string(_Index));
		return g_LibraryAnswers[_Index];
	}

	const std::string	kAlreadyInitialized = " ALREADY INITIALIZED: Cannot call Startup() multiple times without calling Shutdown() in-between !\n";
	const std::string	kAlreadyReleased = " ALREADY RELEASED, OR NOT YET INITIALIZED: Cannot call Shutdown() multiple times without calling Startup() in-between !\n";
}

// Follows the started flag of three libraries through failures in both directions. One failure
// makes the whole call return false, yet the walk goes on to the remaining libraries.
TEST(LibraryTable, StartedFlagsGuardBothWaysAndEveryLibraryIsAttempted)
{
	QwTest::CCapturedStream	errors;
	ASSERT_NE(errors.File(), nullptr);
	const int		config = 7;
	SLibrary		table[] =
	{
		{ "QW-Kernel", &_StartTableLibrary<0>, &_StopTableLibrary<0>, &config },
		{ "QW-BaseObject", &_StartTableLibrary<1>, &_StopTableLibrary<1>, nullptr },
		{ "QW-EngineUtils", &_StartTableLibrary<2>, &_StopTableLibrary<2>, nullptr },
	};
	g_LibraryCalls.clear();

	// A failing library in the middle: the one after it is still attempted.
	g_LibraryAnswers[1] = false;
	EXPECT_FALSE(StartLibraries(table, 3, errors.File()));
	EXPECT_EQ(g_LibraryCalls, (std::vector<std::string>{ "S0:7", "S1", "S2" }));
	EXPECT_TRUE(table[0].m_Started && !table[1].m_Started && table[2].m_Started);
	EXPECT_EQ(errors.Take(), "");

	// Started twice: one line per library that is up, and the failed one retried.
	g_LibraryAnswers[1] = true;
	g_LibraryCalls.clear();
	// False although the retry of library 1 succeeds, because a library that is already up counts
	// as a failure.
	EXPECT_FALSE(StartLibraries(table, 3, errors.File()));
	EXPECT_EQ(g_LibraryCalls, (std::vector<std::string>{ "S1" }));
	EXPECT_EQ(errors.Take(), "QW-Kernel" + kAlreadyInitialized + "QW-EngineUtils" + kAlreadyInitialized);

	// A shutdown that fails keeps its library marked as up; the walk goes on, last first.
	g_LibraryAnswers[2] = false;
	g_LibraryCalls.clear();
	EXPECT_FALSE(StopLibraries(table, 3, errors.File()));
	EXPECT_EQ(g_LibraryCalls, (std::vector<std::string>{ "D2", "D1", "D0" }));
	EXPECT_TRUE(table[2].m_Started && !table[1].m_Started && !table[0].m_Started);
	EXPECT_EQ(errors.Take(), "");

	g_LibraryAnswers[2] = true;
	g_LibraryCalls.clear();
	// Library 2 is the one still marked as up and is stopped now. The other two are already down,
	// so they give a message each, last first, and make the result false.
	EXPECT_FALSE(StopLibraries(table, 3, errors.File()));
	EXPECT_EQ(g_LibraryCalls, (std::vector<std::string>{ "D2" }));
	EXPECT_EQ(errors.Take(), "QW-BaseObject" + kAlreadyReleased + "QW-Kernel" + kAlreadyReleased);
	// A single library can also go up and down without the others, and the table ends with none of
	// them started.
	EXPECT_TRUE(StartLibrary(table[1], errors.File()));
	EXPECT_TRUE(StopLibrary(table[1], errors.File()));
}
