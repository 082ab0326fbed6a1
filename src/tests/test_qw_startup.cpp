// The runtime's start-up and shutdown inside the plug-in, against the Godot
// stand-in: the library and plug-in sequences, their failures, the static
// configuration check, the library records, the hooks (allocation, out of
// memory, assertions) and the log listener.
#include "qw_godot_env.h"

#include "engine/qw_logs.h"
#include "internal/qw_file_system.h"
#include "internal/qw_startup.h"

#include "kr_assert.h"
#include "kr_call_context.h"
#include "kr_file.h"
#include "kr_kernel.h"
#include "kr_mem.h"
#include "kr_plugins.h"

#include "ge_coordinate_frame.h"
#include "hbo_internals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "standin/interface.hpp"
#include "standin/recorder.hpp"

using namespace Flarewisp;

namespace
{
	// The fixture enters Godot before each test and never leaves it, so leaving is done here,
	// once, after the last test of the program has run.
	class CGodotEnvironment : public ::testing::Environment
	{
	public:
		void	TearDown() override { QwGodotTest::LeaveGodot(); }
	};
	// A dynamic initializer, so the environment is registered before main can run the tests.
	// GoogleTest takes ownership of the pointer and deletes it; nothing here may do so.
	const bool	kEnvironment = [] { ::testing::AddGlobalTestEnvironment(new CGodotEnvironment()); return true; }();

	// In boot order: the boot test compares this list index by index with the runtime's own
	// records, and _EveryLibrary builds its expected text from it. A library added, removed or
	// moved in the runtime has to change here too.
	const char	*const kLibraryNames[] =
	{
		"QW-Kernel", "QW-BaseObject", "QW-EngineUtils", "QW-Compiler", "QW-Imaging",
		"QW-Revududuzu", "QW-Particles", "QW-ParticlesToolbox",
	};
	// Both texts begin with a space because the library name is put directly in front, and end
	// with a newline so that the joined text gives one line per library.
	const std::string	kAlreadyInitialized = " ALREADY INITIALIZED: Cannot call Startup() multiple times without calling Shutdown() in-between !\n";
	const std::string	kAlreadyReleased = " ALREADY RELEASED, OR NOT YET INITIALIZED: Cannot call Shutdown() multiple times without calling Startup() in-between !\n";

	// Builds the expected output of a full pass over the libraries. With lastFirst and 8 names, i
	// = 0 picks index 7 (QW-ParticlesToolbox) and i = 7 picks index 0 (QW-Kernel), the order in
	// which the shutdown reports.
	std::string	_EveryLibrary(const std::string &line, bool lastFirst)
	{
		std::string	text;
		const u32	count = u32(QW_ARRAY_COUNT(kLibraryNames));
		for (u32 i = 0; i < count; ++i)
			text += kLibraryNames[lastFirst ? count - 1 - i : i] + line;
		return text;
	}

	// Reads the m_Started flags of the runtime's own records, so it does not see the fake
	// libraries a test passes in through its own steps.
	bool	_AnyLibraryStarted()
	{
		for (const SLibrary &library : QWStartup::RuntimeLibraries())
			if (library.m_Started)
				return true;
		return false;
	}

	class StartupTest : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			// The assertions end the test at once if Godot can't be entered or if an earlier test
			// left a library running; results after that would mean nothing.
			ASSERT_TRUE(QwGodotTest::EnterGodot());
			ASSERT_FALSE(_AnyLibraryStarted());
			// Drops what earlier tests left behind, since many tests compare the complete list of
			// errors or its exact size.
			QwGodotTest::TakeErrors();
			QwGodotTest::TakePrinted();
		}

		void	TearDown() override
		{
			// Asked first because a shutdown with nothing started prints an ALREADY RELEASED line
			// for every library. Tests that end stopped therefore skip it, and tests that end
			// running, or were cut short by a failed assertion, are stopped here.
			if (_AnyLibraryStarted())
				QWStartup::Shutdown(m_Steps);
			m_Errors.Take();
		}

		// Passes the version the kernel reports for itself, so the version check can't be what
		// makes a start-up fail.
		bool	Start() { return QWStartup::Startup(m_Steps, Kernel::BuildVersion().m_Version); }

		// Must stay declared before m_Steps: members are initialized in declaration order, and the
		// steps are built from this stream's file.
		QwTest::CCapturedStream	m_Errors;
		const QWStartup::SSteps		m_Steps = QwGodotTest::StepsPrintingOn(m_Errors.File());
	};
}

TEST_F(StartupTest, AnOtherRuntimeVersionStartsNothing)
{
	// Only the minor number differs from the 2.24 of the headers, which is enough for a refusal.
	EXPECT_FALSE(QWStartup::Startup(m_Steps, Kernel::PackVersion(2, 23, 0, 0)));
	const std::vector<std::string>	errors = QwGodotTest::TakeErrors();
	ASSERT_EQ(errors.size(), 1u);
	EXPECT_EQ(errors[0], "flarewisp_startup|src/integration/internal/qw_startup|Method/function failed. Returning: false|"
						 "Flarewisp Runtime version missmatch: Flarewisp Runtime is v2.23, but Plugin has been build with v2.24 headers !");
	EXPECT_FALSE(_AnyLibraryStarted());
	EXPECT_FALSE(Kernel::IsStarted());
	// An empty stream shows that the refusal came before the libraries were touched: a failed
	// start-up that went on to the shutdown would have printed one ALREADY RELEASED line per
	// library.
	EXPECT_EQ(m_Errors.Take(), "");
	// A major version of its own is refused too; the plug-in's own is the runtime's.
	EXPECT_FALSE(QWStartup::CheckRuntimeVersion(Kernel::PackVersion(3, 24, 0, 0)));
	EXPECT_TRUE(QWStartup::CheckRuntimeVersion(Kernel::PackVersion(2, 24, 5, 77)));
	EXPECT_TRUE(QWStartup::CheckRuntimeVersion(Kernel::BuildVersion().m_Version));
}

TEST_F(StartupTest, BootsEveryLibraryAndPluginInOrderAndShutsDownInReverse)
{
	ASSERT_TRUE(Start());
	EXPECT_EQ(m_Errors.Take(), "");

	const TMemoryView<SLibrary>	libraries = QWStartup::RuntimeLibraries();
	ASSERT_EQ(libraries.Count(), QW_ARRAY_COUNT(kLibraryNames));
	for (u32 i = 0; i < libraries.Count(); ++i)
	{
		EXPECT_STREQ(libraries[i].m_Name, kLibraryNames[i]);
		EXPECT_TRUE(libraries[i].m_Started) << kLibraryNames[i];
	}

	// The plug-ins the deliverable links, in the plug-in's order: TIFF in the
	// editors right after HDR, EXR in the macOS editor alone.
	const char	*const order[] =
	{
		"Plugins/CBCPU_VM", "Plugins/image_codec_qwim", "Plugins/image_codec_dds", "Plugins/image_codec_png",
		"Plugins/image_codec_tga", "Plugins/image_codec_jpeg", "Plugins/image_codec_pvr", "Plugins/image_codec_pkm",
		"Plugins/image_codec_hdr", "Plugins/image_codec_tiff", "Plugins/image_codec_exr",
	};
	// The expected list is the full order reduced to the names really present. Equality then
	// proves the relative order, and also that no plug-in is listed twice or is missing from the
	// full order, as either would make the listed names longer than the expected ones.
	std::vector<std::string>	listed;
	for (const QWStartup::SPlugin &plugin : m_Steps.m_Plugins)
		listed.push_back(plugin.m_Name);
	std::vector<std::string>	expected;
	for (const char *name : order)
		if (std::find(listed.begin(), listed.end(), name) != listed.end())
			expected.push_back(name);
	EXPECT_EQ(listed, expected);
	// The comparison above accepts a plug-in that is absent, because it is then absent from both
	// lists. Those that every platform must have are therefore asked for by name.
	for (const char *name : { "Plugins/CBCPU_VM", "Plugins/image_codec_qwim", "Plugins/image_codec_png", "Plugins/image_codec_jpeg",
							  "Plugins/image_codec_pvr", "Plugins/image_codec_hdr", "Plugins/image_codec_tiff" })
		EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
#if defined(__APPLE__)
	EXPECT_EQ(listed.back(), "Plugins/image_codec_exr");
#else
	EXPECT_EQ(std::find(listed.begin(), listed.end(), "Plugins/image_codec_exr"), listed.end());
#endif
	std::vector<std::string>	registered;
	// The registry has to agree with the steps: the same plug-ins, in the same order, each under
	// its own path and each started.
	for (IPluginModule *module : CPluginsInternals::Plugins())
	{
		registered.push_back(module->Path().Str());
		EXPECT_EQ(module->State(), IPluginModule::State_Started) << module->Path().Str();
	}
	EXPECT_EQ(registered, listed);

	// Then the log class, the baker's classes and frame 0; the runtime's files
	// go through Godot.
	EXPECT_STREQ(CLog::LogClassName(QWLogs::GodotLogClass()), "Godot");
	EXPECT_NE(HBO::CInternals::FindHandler(CStringView("COvenBakeConfig_Base")), nullptr);
	EXPECT_EQ(CCoordinateFrame::GlobalFrame(), Right_Handed_Y_Up);
	EXPECT_NE(dynamic_cast<QWFileSystemController*>(File::DefaultFileSystem()), nullptr);

	QWStartup::Shutdown(m_Steps);
	EXPECT_EQ(m_Errors.Take(), "");
	EXPECT_FALSE(_AnyLibraryStarted());
	EXPECT_FALSE(Kernel::IsStarted());
	// The class index must go back to invalid, or log lines after the shutdown would carry the
	// index of a class that is gone.
	EXPECT_EQ(QWLogs::GodotLogClass(), kInvalidIndex);
	for (const QWStartup::SPlugin &plugin : m_Steps.m_Plugins)
		EXPECT_EQ(plugin.m_Get(), nullptr) << plugin.m_Name;

	// A second shutdown: one line per library, last first.
	QWStartup::Shutdown(m_Steps);
	EXPECT_EQ(m_Errors.Take(), _EveryLibrary(kAlreadyReleased, true));

	// And the runtime boots again afterwards.
	ASSERT_TRUE(Start());
	EXPECT_STREQ(CLog::LogClassName(QWLogs::GodotLogClass()), "Godot");
}

TEST_F(StartupTest, ASecondStartReportsEveryLibraryAndStopsTheRuntime)
{
	ASSERT_TRUE(Start());
	QwGodotTest::TakeErrors();
	// The second start fails in each library, and that failure leads to the full shutdown. The
	// libraries are still running from the first start at that point, so the shutdown stops them
	// without a complaint and the stream holds the ALREADY INITIALIZED lines alone, in boot order.
	EXPECT_FALSE(Start());
	EXPECT_EQ(m_Errors.Take(), _EveryLibrary(kAlreadyInitialized, false));
	EXPECT_TRUE(QwGodotTest::Contains(QwGodotTest::TakeErrors(), "|Method/function failed. Returning: false|Flarewisp runtime failed to startup"));
	// The full shutdown stopped what the first start-up had started.
	EXPECT_FALSE(_AnyLibraryStarted());
	EXPECT_FALSE(Kernel::IsStarted());
}

namespace
{
	// Stand-in libraries and plug-ins that record what is asked of them.
	std::vector<std::string>	g_Calls;
	// What each fake library's start returns, by its index; set before the start-up.
	bool						g_FakeAnswers[3];

	// The records take plain function pointers, which can't carry data, so the index is a template
	// argument and each fake gets a function of its own.
	template<int _Index>
	bool	_StartFake(const void *) { g_Calls.push_back("S" + std::to_string(_Index)); return g_FakeAnswers[_Index]; }
	template<int _Index>
	bool	_StopFake() { g_Calls.push_back("D" + std::to_string(_Index)); return true; }

	// Its entries show when the registry itself starts or stops a module, as distinct from the
	// plug-in functions below, which hand the module out.
	class CFakeModule final : public IPluginModule
	{
	public:
		explicit CFakeModule(const char *name) : IPluginModule(CString("qwtest_kind"), name, "test module", 1, 0) {}
		~CFakeModule() = default;
		bool	Startup() override { g_Calls.push_back(std::string("activate ") + Name()); return true; }
		void	Shutdown() override { g_Calls.push_back(std::string("deactivate ") + Name()); }
	};
	// Namespace-scope objects, so the pointers given to the registry stay valid for the whole
	// test.
	CFakeModule	g_ModuleA("A");
	CFakeModule	g_ModuleD("D");

	// Maps a letter to what its plug-in hands over: A and D a module of their own, B a duplicate,
	// and any other letter, such as C, null.
	template<char _Name>
	IPluginModule	*_PluginModule()
	{
		switch (_Name)
		{
		case 'A': return &g_ModuleA;
		case 'B': return &g_ModuleA;		// the same module again: refused
		case 'D': return &g_ModuleD;
		default: return nullptr;			// no module
		}
	}
	template<char _Name>
	IPluginModule	*_StartPlugin() { g_Calls.push_back(std::string("start ") + _Name); return _PluginModule<_Name>(); }
	// B answers null although its start returned A's module. Otherwise the shutdown would be given
	// A's module a second time under B's name.
	template<char _Name>
	IPluginModule	*_GetPlugin() { g_Calls.push_back(std::string("get ") + _Name); return _Name == 'B' ? nullptr : _PluginModule<_Name>(); }
	template<char _Name>
	void	_StopPlugin() { g_Calls.push_back(std::string("stop ") + _Name); }
}

TEST_F(StartupTest, AFailingLibraryStopsNoneOfTheOthersFromStarting)
{
	SLibrary	fakes[] =
	{
		{ "QW-A", &_StartFake<0>, &_StopFake<0>, nullptr },
		{ "QW-B", &_StartFake<1>, &_StopFake<1>, nullptr },
		{ "QW-C", &_StartFake<2>, &_StopFake<2>, nullptr },
	};
	// A copy with only the libraries replaced; the other steps, among them printing to m_Errors,
	// stay those of the fixture.
	QWStartup::SSteps	steps = m_Steps;
	steps.m_Libraries = TMemoryView<SLibrary>(fakes);
	g_FakeAnswers[0] = true;
	g_FakeAnswers[1] = false;
	g_FakeAnswers[2] = true;
	g_Calls.clear();
	EXPECT_FALSE(QWStartup::Startup(steps, Kernel::BuildVersion().m_Version));
	// Library 1 answers false, yet library 2 is still started. The shutdown then runs backwards:
	// D2, nothing for library 1 as it never started, D0.
	EXPECT_EQ(g_Calls, (std::vector<std::string>{ "S0", "S1", "S2", "D2", "D0" }));
	// Only the library that never started is reported by the shutdown.
	EXPECT_EQ(m_Errors.Take(), "QW-B" + kAlreadyReleased);
	EXPECT_TRUE(QwGodotTest::Contains(QwGodotTest::TakeErrors(), "Flarewisp runtime failed to startup"));
}

TEST_F(StartupTest, AFailedPluginFailsTheStartupAfterEveryPluginWasAttempted)
{
	const QWStartup::SPlugin	plugins[] =
	{
		{ "Plugins/qwtest_a", &_StartPlugin<'A'>, &_GetPlugin<'A'>, &_StopPlugin<'A'> },
		{ "Plugins/qwtest_b", &_StartPlugin<'B'>, &_GetPlugin<'B'>, &_StopPlugin<'B'> },
		{ "Plugins/qwtest_c", &_StartPlugin<'C'>, &_GetPlugin<'C'>, &_StopPlugin<'C'> },
		{ "Plugins/qwtest_d", &_StartPlugin<'D'>, &_GetPlugin<'D'>, &_StopPlugin<'D'> },
	};
	QWStartup::SSteps	steps = m_Steps;
	// Only the plug-ins are replaced, so the real libraries boot underneath and have to be stopped
	// again by the failed start-up.
	steps.m_Plugins = TMemoryView<const QWStartup::SPlugin>(plugins);
	g_Calls.clear();
	EXPECT_FALSE(QWStartup::Startup(steps, Kernel::BuildVersion().m_Version));
	// B hands over a module the registry has already and C none: both fail, D
	// is still registered; the shutdown walks the same order.
	EXPECT_EQ(g_Calls, (std::vector<std::string>{
		"start A", "activate A", "start B", "start C", "start D", "activate D",
		"get A", "deactivate A", "stop A", "get B", "stop B", "get C", "stop C", "get D", "deactivate D", "stop D" }));
	EXPECT_TRUE(QwGodotTest::Contains(QwGodotTest::TakeErrors(), "|Flarewisp runtime plugins failed to startup"));
	EXPECT_FALSE(_AnyLibraryStarted());
	// Every library was running when the shutdown came, so none reports itself as already
	// released.
	EXPECT_EQ(m_Errors.Take(), "");
}

TEST_F(StartupTest, StaticConfigurationAndLibraryRecords)
{
	// The plug-in's configuration is the one of its build description.
	const SKernelConfigFlags	plugin = BuildStaticConfigFlags();
#if defined(__APPLE__)
	EXPECT_STREQ(plugin.m_CompilerName, "clang");
	EXPECT_EQ(plugin.m_Flags, 17428u);
#else
	EXPECT_STREQ(plugin.m_CompilerName, "GCC");
	EXPECT_EQ(plugin.m_Flags, 33812u);
#endif
	ASSERT_TRUE(Start());
	QwGodotTest::TakeErrors();
	EXPECT_TRUE(QWStartup::CheckStaticConfiguration(plugin));
	EXPECT_TRUE(QwGodotTest::TakeErrors().empty());

	// A mismatch: the condition, and the comparison made twice.
	SKernelConfigFlags	debug = plugin;
	// Changes the plug-in's side only, which is why the expected text shows 0 for the runtime and
	// 1 for the plug-in.
	debug.m_Flags |= 1u << StaticConfig_IsDebug;
	EXPECT_FALSE(QWStartup::CheckStaticConfiguration(debug));
	const std::vector<std::string>	errors = QwGodotTest::TakeErrors();
	EXPECT_EQ(QwGodotTest::CountContaining(errors, "flarewisp_startup|[Flarewisp] src/integration/internal/qw_startup|"
		"Condition \"Kernel::CheckStaticConfigFlags(Kernel::g_BaseStaticConfig, SKernelConfigFlags())\" is false.|"), 1u);
	EXPECT_EQ(QwGodotTest::CountContaining(errors, "Static Config Flags : Mismatching flag 'IsDebug': { 0, 1 }"), 2u);

	// The kernel's record: the Part's stack size and the integration's hooks.
	const CQWKernelBase::Config	&kernel = QWStartup::KernelConfig();
	EXPECT_EQ(kernel.m_ThreadStackSize, 1048576u);
	// Hooks whose functions can be named here are compared by address; for the others the test can
	// only ask that they are set.
	EXPECT_EQ(kernel.m_AssertCallback, &flarewisp_assert);
	EXPECT_NE(kernel.m_SysMalloc, nullptr);
	EXPECT_NE(kernel.m_SysRealloc, nullptr);
	EXPECT_NE(kernel.m_SysFree, nullptr);
	EXPECT_EQ(kernel.m_AllocHook, nullptr);		// the kernel keeps its own block layout
	EXPECT_NE(kernel.m_OutOfMemoryCallback, nullptr);
	EXPECT_NE(kernel.m_LogListenersSetup, nullptr);
	EXPECT_EQ(kernel.m_FileSystemFactory, &QWFileSystemController::Create);
	EXPECT_FALSE(kernel.m_VerboseBoot);

	// The particles record, field by field.
	const CQWParticlesBase::Config	&p = QWStartup::ParticlesConfig();
	// Position ties each field to its number in the expected list: index 1 is m_EvalScratchSize
	// with 2048, index 10 is m_SpawnPrewarm with 32. Inserting a field means inserting its value
	// at the same place.
	const u32	values[] =
	{
		p.m_Reserved0, p.m_EvalScratchSize, p.m_EvolvePagePrewarm, p.m_TrashDeadPrewarm, p.m_KickEventPrewarm,
		p.m_EvolveStreamPrewarm, p.m_UpdateFinalPrewarm, p.m_EvolveNewbornsEndPrewarm, p.m_EvolveNewbornsPagePrewarm,
		p.m_EvolveNewbornsBeginPrewarm, p.m_SpawnPrewarm, p.m_UpdateLauncherPrewarm, p.m_Reserved12,
		p.m_ManagerPostUpdatePrewarm, p.m_ManagerFinalUpdatePrewarm,
	};
	const u32	expected[] = { 2, 2048, 256, 64, 128, 32, 32, 64, 64, 64, 32, 8, 8, 8, 8 };
	// Guards the loop, which runs over the expected list: with fewer values than that it would
	// read past the end of the array.
	ASSERT_EQ(sizeof(values), sizeof(expected));
	for (u32 i = 0; i < QW_ARRAY_COUNT(expected); ++i)
		EXPECT_EQ(values[i], expected[i]) << "field " << i;
	EXPECT_FALSE(p.m_RendererStatistics);
	// The value is compared by its bits, copied out with memcpy. Read as a single-precision float,
	// 0x7F800000 is positive infinity.
	u32	bits = 0;
	memcpy(&bits, &p.m_MaxEventsPerParticle, 4);
	EXPECT_EQ(bits, 0x7F800000u);
}

TEST_F(StartupTest, RuntimeMemoryComesFromGodotsAllocator)
{
	ASSERT_TRUE(Start());
	// Only differences from this count are checked, as the started runtime holds allocations of
	// its own.
	const int64_t	before = standin::live_allocations();
	void			*block = Mem::_RawAlloc(1000, 64);
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
	EXPECT_EQ(standin::live_allocations(), before + 1);
	// The alignment is tested again because growing from 1000 to 100000 bytes may move the block.
	// The count has to stay at one more than before: a move must not leave the old block behind.
	block = Mem::_RawRealloc(block, 100000, 64);
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
	EXPECT_EQ(standin::live_allocations(), before + 1);
	Mem::_RawFree(block);
	EXPECT_EQ(standin::live_allocations(), before);
}

TEST_F(StartupTest, OutOfMemoryReportsTheSizeAndTheAllocatorsStatistics)
{
	ASSERT_TRUE(Start());
	// The switch outlives this test, so its state is kept here and put back below.
	const bool	statistics = Mem::StatisticsEnabled();
	Mem::SetStatisticsEnabled(true);
	// Keeps a block alive while the statistics are read, so that there is a payload and an
	// overhead to report. The snapshot is taken before the failing request, and the report must
	// show the same numbers.
	void		*block = Mem::_RawAlloc(100, 64);
	const Mem::SStats	stats = Mem::Stats();
	QwGodotTest::TakeErrors();
	// A size no raw block can hold: the kernel reports it without asking Godot.
	const u64	huge = ~u64(0) - 8;
	EXPECT_EQ(Mem::_RawAlloc(huge, 64), nullptr);
	const std::vector<std::string>	errors = QwGodotTest::TakeErrors();
	// Cleaned up before the assertion on the error count, since a failed ASSERT leaves the test at
	// once and would skip these two lines.
	Mem::_RawFree(block);
	Mem::SetStatisticsEnabled(statistics);
	const std::string	prefix = "godot_alloc_failed|src/integration/internal/qw_startup|";
	ASSERT_EQ(errors.size(), 3u);
	EXPECT_EQ(errors[0], prefix + "Flarewisp went out of memory for " + std::to_string(huge) + " bytes !|");
	EXPECT_EQ(errors[1], prefix + "Flarewisp memory stats in bytes: |");
	// The overhead is the footprint less the payload. Both numbers are narrowed to int to match
	// the printed text.
	EXPECT_EQ(errors[2], prefix + "    footprint:       " + std::to_string(int(stats.m_Footprint)) +
						 " (overhead: " + std::to_string(int(stats.m_Footprint - stats.m_Payload)) + ")|");
	EXPECT_GT(stats.m_Footprint, stats.m_Payload);
}

TEST_F(StartupTest, AssertionTextLeavesOutWhatRepeatsTheCondition)
{
	ASSERT_TRUE(Start());
	const char	*condition = "count < 4";
	const char	*expanded = "5 < 4";
	const std::string	head = "!! Flarewisp Assertion failed !!\nFile       : fx.cpp(12)\nFunction   : Spawn(...)";
	const std::string	tail = "\nThreadID   : 0\n";
	// One row per case: everything differs; the message repeats the condition; the message repeats
	// the expanded text; the expanded text repeats the condition; both are null. A repeated or
	// null part loses its whole line, label included.
	const struct
	{
		const char	*m_Expanded;
		const char	*m_Message;
		std::string	m_Text;
	} rows[] =
	{
		{ expanded, "too many", head + "\nMessage    : too many\nCondition  : count < 4\nExpanded   : 5 < 4" + tail },
		{ expanded, condition, head + "\nCondition  : count < 4\nExpanded   : 5 < 4" + tail },
		{ expanded, expanded, head + "\nCondition  : count < 4\nExpanded   : 5 < 4" + tail },
		{ condition, "too many", head + "\nMessage    : too many\nCondition  : count < 4" + tail },
		{ nullptr, nullptr, head + "\nCondition  : count < 4" + tail },
	};
	for (const auto &row : rows)
	{
		char	text[2048];
		// The returned length doesn't count a terminator: the string made from exactly that many
		// characters must equal the expected text.
		const u32	length = QWStartup::FormatAssertion(text, sizeof(text), "fx.cpp", "Spawn", 12, condition, row.m_Expanded, row.m_Message);
		EXPECT_EQ(std::string(text, length), row.m_Text);
	}

	// The call context of the thread, when it has one.
	CScopedCallContext	note("Effect", "fx/smoke.qwfx");
	char				text[2048];
	QWStartup::FormatAssertion(text, sizeof(text), "fx.cpp", "Spawn", 12, condition, condition, condition);
	// Built without a length this time, so it also relies on the text being null-terminated.
	// Message and expanded text both repeat the condition, which leaves the condition and the
	// context.
	EXPECT_EQ(std::string(text), head + "\nCondition  : count < 4\nCallContext: \n    - Effect: fx/smoke.qwfx" + tail);
}

TEST_F(StartupTest, AnAssertionAlertsOnTheMainThreadOnlyAndIgnoresTheSite)
{
	ASSERT_TRUE(Start());
	QwGodotTest::TakeErrors();
	// The alerts are not emptied between tests, so the checks below count from here.
	const size_t	alerts = standin::Recorder::alerts().size();
	EXPECT_EQ(Assert::Handle("fx.cpp", "Spawn", 12, "a < b", "1 < 0", "main"), int(Assert::Action_Ignore));
	std::vector<std::string>	errors = QwGodotTest::TakeErrors();
	EXPECT_TRUE(QwGodotTest::Contains(errors, "flarewisp_assert|src/integration/internal/qw_startup|!! Flarewisp Assertion failed !!\nFile       : fx.cpp(12)"));
	std::vector<standin::AlertRecord>	shown = standin::Recorder::alerts();
	ASSERT_EQ(shown.size(), alerts + 1);
	EXPECT_EQ(shown.back().title.utf8(), "Flarewisp Assertion Failed");
	// Searching backwards from position 0 can only match at the start, so this tests that the
	// alert's text begins with the heading.
	EXPECT_EQ(shown.back().text.utf8().rfind("!! Flarewisp Assertion failed !!\n", 0), 0u);

	int	answer = -1;
	// Joined at once, so the answer is written before it is read; its initial -1 would show that
	// the handler never returned a value.
	std::thread([&] { answer = Assert::Handle("fx.cpp", "Evolve", 40, "x", "x", "worker"); }).join();
	EXPECT_EQ(answer, int(Assert::Action_Ignore));
	errors = QwGodotTest::TakeErrors();
	// A thread started outside the runtime is reported with ThreadID -1, where the main thread has
	// 0. There is no Expanded line because that text is the same as the condition.
	EXPECT_TRUE(QwGodotTest::Contains(errors, "Function   : Evolve(...)\nMessage    : worker\nCondition  : x\nThreadID   : -1\n"));
	// Still the one alert of the main thread: the worker's assertion is only reported as an error.
	EXPECT_EQ(standin::Recorder::alerts().size(), alerts + 1);
}

TEST_F(StartupTest, LogLinesReachGodotByLevel)
{
	ASSERT_TRUE(Start());
	const u32			logClass = CLog::RegisterLogClass("Kernel|Log");
	// A listener of the test's own, notified directly, so each call gives the output of a single
	// line. It goes out of scope with the test body, before TearDown stops the runtime it was
	// allocated from.
	const PLogListener	listener(Mem::New<CLogListenerGodot>());
	ASSERT_NE(listener, nullptr);
	const struct
	{
		s32			m_Level;
		const char	*m_Kind;		// "print", "warning", "error" or none
	} rows[] =
	{
		{ 0, "print" }, { 1, "print" }, { 2, "warning" }, { 3, "error" }, { 4, "error" }, { 5, "warning" }, { 6, nullptr }, { -1, nullptr },
	};
	QwGodotTest::TakeErrors();
	QwGodotTest::TakePrinted();
	for (const auto &row : rows)
	{
		listener->Notify(row.m_Level, logClass, "pages merged");
		const std::vector<std::string>	printed = QwGodotTest::TakePrinted();
		const std::vector<std::string>	errors = QwGodotTest::TakeErrors();
		// An empty kind matches none of the comparisons below, so both expected lists are empty
		// and the line must have gone nowhere.
		const std::string	kind = row.m_Kind != nullptr ? row.m_Kind : "";
		EXPECT_EQ(printed, kind == "print" ? std::vector<std::string>{ "[Kernel|Log] pages merged" } : std::vector<std::string>{}) << row.m_Level;
		// Warnings and errors arrive in the same list, told apart by the W| in front of a warning.
		const std::string	entry = std::string(kind == "warning" ? "W|" : "") + "Notify|src/integration/engine/qw_logs|[Kernel|Log] pages merged|";
		EXPECT_EQ(errors, kind == "warning" || kind == "error" ? std::vector<std::string>{ entry } : std::vector<std::string>{}) << row.m_Level;
	}
	listener->Notify(3, kInvalidIndex, "no class");
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{ "Notify|src/integration/engine/qw_logs|[???] no class|" });
	CLog::UnregisterLogClass(logClass, "Kernel|Log");
}
