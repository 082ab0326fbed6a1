// The cookery itself: the extension map, turning on, the bakes it dispatches
// and reports, per-thread contexts, Reset, and the bake log's files.
#include "baker_test_world.h"

#include "hbo_file.h"
#include "kr_hash_murmur3.h"
#include "kr_mem.h"
#include "kr_threads.h"

#include <filesystem>

using namespace QwBakerTest;

namespace
{
	// An oven whose bake answers what the test set, with its messages.
	class CScriptedOven : public COven_NOP
	{
	public:
		// The flag belongs to the test and must outlive the oven, whose destructor writes to it.
		explicit CScriptedOven(bool *destroyed = nullptr) : m_Destroyed(destroyed) {}
		~CScriptedOven() override { if (m_Destroyed != nullptr) *m_Destroyed = true; }

		// Writes no file: it notes what the cookery passed in, pushes the scripted messages and
		// returns the scripted result, so the tests see the dispatch and the report alone.
		bool	Bake(CBakeTargets targets, const CString &sourcePath, const PBaseObjectFile &, u32, const SBakeFolders &, CMessageStream &messages, const SBakeDependencyDelegate &) override
		{
			m_LastPath = Text(sourcePath.View());
			// Cleared first, so the list holds the targets of the last call only.
			m_LastTargets.clear();
			for (const SBakeTarget &t : targets)
				m_LastTargets.push_back(Text(t.m_Name.View()));
			for (const auto &m : m_Messages)
				messages.PushMessage(m.first, CString(m.second.c_str()));
			return m_Result;
		}
		// The suffix makes it visible that RemapOutputPath asked the oven.
		CString	GetOutputPath(const CString &name) override { return name + ".out"; }

		bool								m_Result = true;
		// Severity and text: 2 is an error, 1 a warning and 0 an info.
		std::vector<std::pair<s32, std::string>>	m_Messages;
		std::string							m_LastPath;
		std::vector<std::string>			m_LastTargets;
		bool								*m_Destroyed;
	};

	// The libraries are declared before the world, so they are set up before it and go after it.
	class Cookery_ : public testing::Test
	{
	protected:
		// A fatal failure in SetUp keeps the test body from running without its libraries.
		void	SetUp() override { ASSERT_TRUE(m_Libraries.m_Ok); }

		// A turned-on cookery with a scripted oven for the extension "tst".
		CScriptedOven	&StartScripted(const char *extension = "tst")
		{
			// EXPECT and not ASSERT, as an ASSERT returns without a value and this method must
			// return a reference.
			EXPECT_TRUE(m_World.Cookery().TurnOn());
			CScriptedOven	*oven = Mem::New<CScriptedOven>();
			const u32		index = m_World.Cookery().AddOven(oven);
			EXPECT_TRUE(m_World.Cookery().AddExtension(CString(extension), index));
			// The cookery owns the oven and destroys it on Reset; the reference is good until
			// then.
			return *oven;
		}

		CBakerLibraries	m_Libraries;
		CBakeWorld		m_World;
	};
}

// Registration and FindOven fold the case of an extension, while HasExtension and RemoveExtension
// take the key as it is stored.
TEST_F(Cookery_, TheExtensionMap)
{
	CCookery	&cookery = m_World.Cookery();
	ASSERT_TRUE(cookery.TurnOn());
	const u32	a = cookery.AddOven(Mem::New<COven_NOP>());
	const u32	b = cookery.AddOven(Mem::New<COven_NOP>());
	COven		*ovenA = cookery.Oven(a), *ovenB = cookery.Oven(b);
	// 26 letters, 10 digits and 4 capitals: 40 characters, more than a key keeps.
	const std::string	long40 = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
	EXPECT_TRUE(cookery.AddExtension(CString("png"), a));
	EXPECT_TRUE(cookery.AddExtension(CString(long40.c_str()), a));
	// An empty extension is refused, and so is an oven index that was never handed out.
	EXPECT_FALSE(cookery.AddExtension(CString(), a));
	EXPECT_FALSE(cookery.AddExtension(CString("tga"), 7));
	struct SCase
	{
		std::string	m_Path;
		COven		*m_Oven;
	};
	// Only a dot in the last part of the path counts, so "Textures.png/fire" has no extension. The
	// stored long key ends at "01234" (26 + 5 = 31 characters); 30 characters make a different,
	// shorter key and find nothing.
	const SCase	cases[] =
	{
		{ "Textures/fire.png", ovenA },
		{ "Textures/fire.PNG", ovenA },
		{ "Textures/fire", nullptr },
		{ "Textures/fire.", nullptr },
		{ "Textures.png/fire", nullptr },
		{ "fire.tga", nullptr },
		// Looked up by the first 31 characters, whatever follows them.
		{ "a." + long40, ovenA },
		{ "a." + long40.substr(0, 31) + "#####", ovenA },
		{ "a." + long40.substr(0, 30), nullptr },
	};
	for (const SCase &c : cases)
		EXPECT_EQ(cookery.FindOven(CString(c.m_Path.c_str())), c.m_Oven) << c.m_Path;

	// A second registration keeps the first oven unless it replaces it.
	EXPECT_TRUE(cookery.AddExtension(CString("PNG"), b));
	// The call above returned true although it changed nothing: its result does not tell whether
	// the oven was taken over.
	EXPECT_EQ(cookery.FindOven(CString("x.png")), ovenA);
	EXPECT_TRUE(cookery.AddExtension(CString("Png"), b, SOutputPathRemap(), true));
	EXPECT_EQ(cookery.FindOven(CString("x.png")), ovenB);
	// Three spellings of png are one key; the long one is the second.
	EXPECT_EQ(cookery.ExtensionCount(), 2u);
	// Keys are lower case, compared exactly.
	EXPECT_TRUE(cookery.HasExtension(CStringView("png")));
	EXPECT_FALSE(cookery.HasExtension(CStringView("PNG")));
	EXPECT_FALSE(cookery.HasExtension(CStringView()));
	// Removes nothing, as no stored key has capitals.
	cookery.RemoveExtension(CStringView("PNG"));
	EXPECT_TRUE(cookery.HasExtension(CStringView("png")));
}

// The map probes onward from a key's first bucket. Were a removed entry's bucket simply marked
// empty, a lookup of a key stored beyond it would stop there and miss.
TEST_F(Cookery_, RemovedEntriesKeepTheProbesAfterThem)
{
	CCookery	&cookery = m_World.Cookery();
	ASSERT_TRUE(cookery.TurnOn());
	const u32	oven = cookery.AddOven(Mem::New<COven_NOP>());
	// Two keys of one first bucket of the 32: the second probes past the first.
	std::string	first, second;
	// Tries k0, k1 and so on until two hash to bucket 5. Any bucket would do; the mask 31 fits the
	// 32 buckets the map has after its first entry, and must follow if that size changes.
	for (u32 i = 0; second.empty(); ++i)
	{
		const std::string	key = "k" + std::to_string(i);
		const u32			bucket = CRawHasher_Murmur3::HashBytes(key.data(), u32(key.size())) & 31;
		if (first.empty() && bucket == 5)
			first = key;
		else if (!first.empty() && bucket == 5)
			second = key;
	}
	ASSERT_TRUE(cookery.AddExtension(CString(first.c_str()), oven));
	ASSERT_TRUE(cookery.AddExtension(CString(second.c_str()), oven));
	// The earlier key of the chain goes, so that finding the second has to pass the freed bucket.
	cookery.RemoveExtension(CStringView(first.c_str()));
	EXPECT_FALSE(cookery.HasExtension(CStringView(first.c_str())));
	EXPECT_EQ(cookery.FindOven(CString(("a." + first).c_str())), nullptr);
	EXPECT_TRUE(cookery.HasExtension(CStringView(second.c_str())));
	EXPECT_NE(cookery.FindOven(CString(("a." + second).c_str())), nullptr);
	EXPECT_EQ(cookery.ExtensionCount(), 1u);
	// The freed bucket takes a key again.
	ASSERT_TRUE(cookery.AddExtension(CString(first.c_str()), oven));
	EXPECT_TRUE(cookery.HasExtension(CStringView(first.c_str())));
	EXPECT_TRUE(cookery.HasExtension(CStringView(second.c_str())));
}

TEST_F(Cookery_, TheMapGrowsAndLookupsAllocateNothing)
{
	CCookery	&cookery = m_World.Cookery();
	ASSERT_TRUE(cookery.TurnOn());
	const u32	oven = cookery.AddOven(Mem::New<COven_NOP>());
	// The buckets are made with the first extension, not by TurnOn.
	EXPECT_EQ(cookery.ExtensionBucketCount(), 0u);
	// Entries -> buckets: never more than half full, doubling from 32.
	const std::pair<u32, u32>	sizes[] = { { 1, 32 }, { 16, 32 }, { 17, 64 }, { 32, 64 }, { 33, 128 }, { 200, 512 } };
	u32	added = 0;
	// The count carries on from one size to the next: 16 entries fill half of 32, the 17th would
	// make 34 of 32 when doubled and brings 64, and 200 entries need 400, so 512.
	for (const auto &size : sizes)
	{
		for (; added < size.first; ++added)
			ASSERT_TRUE(cookery.AddExtension(CString::Format("x%u", added), oven));
		EXPECT_EQ(cookery.ExtensionBucketCount(), size.second) << size.first;
	}
	// Built before the counters are reset, so that making the strings is not counted. The capital
	// X makes each lookup fold case as well.
	std::vector<CString>	paths;
	for (u32 i = 0; i < added; ++i)
		paths.push_back(CString::Format("Dir/file.X%u", i));
	const bool	wasOn = Mem::StatisticsEnabled();
	Mem::SetStatisticsEnabled(true);
	Mem::ResetCallCounters();
	// The loop only counts hits; the checks wait until the counters have been read.
	u32	found = 0;
	for (const CString &path : paths)
		found += cookery.FindOven(path) == cookery.Oven(oven) ? 1 : 0;
	// Read before the statistics are put back to what they were, as other tests share that
	// setting.
	const Mem::SStats	stats = Mem::Stats();
	Mem::SetStatisticsEnabled(wasOn);
	EXPECT_EQ(found, added);
	EXPECT_EQ(stats.m_AllocCalls + stats.m_ReallocCalls, 0u);
}

TEST_F(Cookery_, TurnOnListsTargetsAndFallsBackToTheDefaultFile)
{
	CCookery	&cookery = m_World.Cookery();
	m_World.AddTarget("Desktop");
	m_World.AddTarget("Phone");
	// Without the quiet flag TurnOn prints its targets and the configuration warning.
	cookery.SetFlags(0);
	cookery.SetConfigPath(CString("Config/missing.qwcf"));
	CBakeLogFile	log;
	testing::internal::CaptureStdout();
	ASSERT_TRUE(cookery.TurnOn());
	const std::string	out = testing::internal::GetCapturedStdout();
	// The names are right-aligned: 4 blanks and "Desktop", 6 blanks and "Phone", both 11
	// characters wide.
	EXPECT_EQ(out, "    Desktop ( " + m_World.OutPath("Desktop") + " )\n" "      Phone ( " + m_World.OutPath("Phone") + " )\n"
				   "WARNING: could not load configuration file \"Config/missing.qwcf\" (config file paths passed with '-cfg=' are virtual)\n");
	// No such file on disk: one in memory, whose times never force a bake.
	ASSERT_NE(cookery.ConfigFile(), nullptr);
	EXPECT_EQ(Text(cookery.ConfigFile()->Path().View()), CCookery::kDefaultConfigPath);
	EXPECT_EQ(cookery.ConfigFileTimes().m_LastWrite, 0u);
	EXPECT_EQ(cookery.ConfigFileTimes().m_Creation, 0u);
	// The log file gets all that was printed and one line more, which the standard output does not
	// show.
	EXPECT_EQ(log.Text(), out + "successfully loaded default configuration file \"Config/RivudIrede.qwcf\" (if file did not exist, it was created in memory)\n");
}

TEST_F(Cookery_, TurnOnLoadsTheNamedFileWithItsTimes)
{
	m_World.WriteConfigs("Config/mine.qwcf", { { "COvenBakeConfig_StraightCopy", "" } });
	// Given in seconds, while the cookery keeps milliseconds: 1600000000 becomes 1600000000000
	// below.
	SetFileTime(m_World.PackPath("Config/mine.qwcf"), 1600000000);
	CCookery	&cookery = m_World.Cookery();
	cookery.SetConfigPath(CString("Config/mine.qwcf"));
	CBakeLogFile	log;
	testing::internal::CaptureStdout();
	ASSERT_TRUE(cookery.TurnOn());
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");		// quiet, and the rest goes to the file only
	EXPECT_EQ(Text(cookery.ConfigFile()->Path().View()), "Config/mine.qwcf");
	EXPECT_EQ(cookery.ConfigFileTimes().m_LastWrite, 1600000000000ull);
	EXPECT_EQ(log.Text(), "successfully loaded configuration file \"Config/mine.qwcf\"\n");
}

TEST_F(Cookery_, BakesDispatchByExtension)
{
	m_World.AddTarget("A");
	m_World.AddTarget("B");
	CScriptedOven	&oven = StartScripted();
	CCookery		&cookery = m_World.Cookery();
	CMessageStream	messages;
	EXPECT_FALSE(cookery.BakeAsset(CString("Dir/../x.unknown"), messages));
	// The message quotes the path as the caller gave it, with its "..".
	EXPECT_EQ(Messages(messages), std::vector<std::string>{ "E:bake failed for \"Dir/../x.unknown\": Unknown asset type" });
	EXPECT_TRUE(cookery.BakeAsset(CString("Dir/./../Other/x.TST"), messages));
	// The oven gets the path cleaned: "." is dropped, ".." takes "Dir" away, and the capitals of
	// the extension stay although the lookup folded them.
	EXPECT_EQ(oven.m_LastPath, "Other/x.TST");
	EXPECT_EQ(oven.m_LastTargets, (std::vector<std::string>{ "A", "B" }));
	// Targets passed in take the place of the cookery's own A and B for this one bake.
	const SBakeTarget	only[] = { { CString("C"), CString("/tmp/c") } };
	oven.m_Result = false;
	EXPECT_FALSE(cookery.BakeAssetForTargets(CString("y.tst"), cookery.ConfigFile(), messages, CBakeTargets(only), SBakeDependencyDelegate()));
	EXPECT_EQ(oven.m_LastTargets, std::vector<std::string>{ "C" });
	EXPECT_EQ(Text(cookery.RemapOutputPath(CString("y.tst")).View()), "y.tst.out");
	// With no oven for the extension the path comes back unchanged.
	EXPECT_EQ(Text(cookery.RemapOutputPath(CString("y.other")).View()), "y.other");
	// Without an oven the report bake prints nothing and succeeds.
	CBakeLogFile	log;
	EXPECT_TRUE(cookery.BakeAndReport(CString("z.unknown"), cookery.ConfigFile()));
	EXPECT_EQ(log.Text(), "");
}

TEST_F(Cookery_, Reports)
{
	m_World.AddTarget("A");
	CScriptedOven	&oven = StartScripted();
	CCookery		&cookery = m_World.Cookery();
	// The '%' would show a message being used as a format string, and the odd capitals show that a
	// skip is recognised whatever the case.
	const std::vector<std::pair<s32, std::string>>	mixed = { { 2, "broken 100%" }, { 1, "odd" }, { 0, "[X] sKiPpEd BAKE for 1/2" } };
	struct SCase
	{
		const char	*m_Name;
		bool		m_Result;
		std::vector<std::pair<s32, std::string>>	m_Messages;
		// 0 prints errors, 1 adds warnings and 2 adds infos.
		u32			m_Verbosity;
		bool		m_Colours;
		bool		m_PerThread;
		std::string	m_Expected;
	};
	// The placeholder is printed before the bake; the result line starts with '\r' to write over
	// it on a terminal. In the log file both remain.
	const std::string	head = "    [    ]- Baking asset \"a.tst\"";
	// A false result gives FAIL even with a skip message present. SKIP is told from the messages
	// before verbosity filters them, so "coloured skip" shows it at verbosity 0 without printing
	// the message. The escapes are green (32) for OK, red (31) for failures and errors, yellow
	// (33) for warnings, and blue (34) for skips and infos.
	const SCase	cases[] =
	{
		{ "ok", true, {}, 1, false, false, head + "\r    [ OK ]- Baking asset \"a.tst\"\n" },
		{ "skip", true, { { 0, "[X] sKiPpEd BAKE for 1/2" } }, 2, false, false, head + "\r    [SKIP]- Baking asset \"a.tst\"\n            [X] sKiPpEd BAKE for 1/2\n" },
		{ "fail beats skip, errors only", false, mixed, 0, false, false, head + "\r    [FAIL]- Baking asset \"a.tst\"\n            broken 100%\n" },
		{ "warnings too", false, mixed, 1, false, false, head + "\r    [FAIL]- Baking asset \"a.tst\"\n            broken 100%\n            odd\n" },
		{ "coloured ok", true, { { 0, "note" } }, 2, true, false,
		  head + "\33[1;32m\r    [ OK ]\33[00m- Baking asset \"a.tst\"\n\33[1;34m            note\n\33[00m" },
		{ "coloured fail", false, mixed, 2, true, false,
		  head + "\33[1;31m\r    [FAIL]\33[00m\33[1;31m- Baking asset \"a.tst\"\n\33[00m\33[1;31m            broken 100%\n\33[00m"
		  "\33[1;33m            odd\n\33[00m\33[1;34m            [X] sKiPpEd BAKE for 1/2\n\33[00m" },
		{ "coloured skip", true, { { 0, "Skipped bake" } }, 0, true, false, head + "\33[1;34m\r    [SKIP]\33[00m- Baking asset \"a.tst\"\n" },
		{ "per thread: no placeholder", true, {}, 1, false, true, "\r    [ OK ]- Baking asset \"a.tst\"\n" },
	};
	// One cookery serves all cases, so each sets every option again rather than rely on the one
	// before.
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		oven.m_Result = c.m_Result;
		oven.m_Messages = c.m_Messages;
		cookery.SetVerbosity(c.m_Verbosity);
		cookery.SetReportColours(c.m_Colours ? CCookery::ReportColours_Always : CCookery::ReportColours_Never);
		ASSERT_TRUE(cookery.SetPerThreadContexts(c.m_PerThread));
		CBakeLogFile	log;
		EXPECT_EQ(cookery.BakeAndReport(CString("a.tst"), cookery.ConfigFile()), c.m_Result);
		EXPECT_EQ(log.Text(), c.m_Expected);
	}
}

TEST_F(Cookery_, PerThreadContextsAndReset)
{
	ASSERT_TRUE(CCurrentThread::IsRegistered());
	// Reset below has to destroy the oven while this flag is still alive.
	bool			destroyed = false;
	CCookery		&cookery = m_World.Cookery();
	m_World.AddTarget("A");
	ASSERT_TRUE(cookery.TurnOn());
	const u32		index = cookery.AddOven(Mem::New<CScriptedOven>(&destroyed));
	ASSERT_TRUE(cookery.AddExtension(CString("tst"), index));
	HBO::CContext	*main = &m_World.Context();
	EXPECT_EQ(cookery.HBOContext(), main);
	ASSERT_TRUE(cookery.SetPerThreadContexts(true));
	HBO::CContext	*own = cookery.HBOContext();
	EXPECT_NE(own, main);
	// The thread's context is made once and handed out again; a new one for each call would lose
	// the files loaded in it.
	EXPECT_EQ(cookery.HBOContext(), own);
	// Only the context is the thread's own: the file system and the resource manager are still
	// those of the main context.
	EXPECT_EQ(cookery.FileSystem(), &m_World.FileSystem());
	EXPECT_EQ(cookery.HBOEnvironment(), main->ResourceManager());
	// Files loaded on this thread stay in its own context.
	m_World.Write("Config/other.qwcf", "Version = 2.0.0.1;\n");
	EXPECT_NE(own->LoadFileFromPath(CString("Config/other.qwcf")), nullptr);
	EXPECT_EQ(main->FindFile(CString("Config/other.qwcf")), nullptr);
	// Another main context: the thread's context is made again over it.
	CResourceManager	resources(&m_World.FileSystem());
	HBO::CContext		other(&resources);
	cookery.SetHBOContext(&other);
	EXPECT_EQ(cookery.HBOEnvironment(), &resources);
	// Per-thread contexts are still on, so the new main context lends its resource manager but is
	// not handed out itself.
	EXPECT_NE(cookery.HBOContext(), &other);
	ASSERT_TRUE(cookery.SetPerThreadContexts(false));
	EXPECT_EQ(cookery.HBOContext(), &other);
	// Put back before `other` goes out of scope, so that the cookery does not keep a pointer to
	// it.
	cookery.SetHBOContext(main);

	cookery.Reset();
	EXPECT_TRUE(destroyed);
	EXPECT_EQ(cookery.OvenCount(), 0u);
	EXPECT_EQ(cookery.ExtensionCount(), 0u);
	EXPECT_EQ(cookery.FindOven(CString("a.tst")), nullptr);
	EXPECT_EQ(cookery.Targets().Count(), 0u);
	EXPECT_EQ(cookery.ConfigFile(), nullptr);
	// Reset also unloads the configuration file from the main context, so the next TurnOn does not
	// find the old one there.
	EXPECT_EQ(main->FindFile(CString(CCookery::kDefaultConfigPath)), nullptr);
	// Turned on again from scratch.
	ASSERT_TRUE(cookery.TurnOn());
	EXPECT_NE(cookery.ConfigFile(), nullptr);
}

TEST(BakeLog, FilesAndTheGlobalLog)
{
	// The process id keeps test runs at the same time out of each other's folder.
	const std::string	dir = std::filesystem::temp_directory_path().string() + "/qw_bakelog_files_" + std::to_string(getpid());
	std::filesystem::create_directories(dir);
	const std::string	path = dir + "/bake.log";
	const CString		cpath(path.c_str());

	ASSERT_TRUE(CBakeLog::CreateGlobal(cpath, true));
	CBakeLog	&log = CBakeLog::Get();
	EXPECT_EQ(Text(log.Path().View()), path);
	log.PrintToFile(0, "one %d;", 1);
	// Read while the log is still open: what is printed has to reach the file at once.
	EXPECT_EQ(ReadFile(path), "one 1;");
	// Append, truncate.
	EXPECT_TRUE(log.Open(cpath, false));
	log.PrintToFile(2, "two;");
	EXPECT_EQ(ReadFile(path), "one 1;two;");
	// Reopen appends, unlike Open with true, which empties the file.
	EXPECT_TRUE(log.Reopen());
	log.PrintToFile(1, "three;");
	EXPECT_EQ(ReadFile(path), "one 1;two;three;");
	EXPECT_TRUE(log.Open(cpath, true));
	EXPECT_EQ(ReadFile(path), "");
	// A file removed behind the log's back comes again at the next reopen.
	std::filesystem::remove(path);
	// The log does not notice the removal by itself and still counts as open.
	EXPECT_TRUE(log.IsOpen());
	EXPECT_TRUE(log.Reopen());
	log.PrintToFile(0, "four;");
	EXPECT_EQ(ReadFile(path), "four;");
	log.Close();
	EXPECT_FALSE(log.IsOpen());
	// Close forgets the file for good: only an Open with a path starts the log again.
	EXPECT_FALSE(log.Reopen());
	EXPECT_FALSE(log.Open(CString(), true));

	// Failures are said, and the log goes on with the standard output.
	testing::internal::CaptureStdout();
	EXPECT_FALSE(log.Open(CString((dir + "/none/x.log").c_str()), true));
	// A good file again, so that the Reopen after its folder is removed has something to fail on.
	EXPECT_TRUE(log.Open(cpath, true));
	std::filesystem::remove_all(dir);
	EXPECT_FALSE(log.Reopen());
	// A failed Reopen drops the path, so later prints do not try the file.
	EXPECT_TRUE(log.Path().Empty());
	log.Print(0, "five;");
	// The messages have no line break of their own, so they run together; "five;" shows that Print
	// still reaches the standard output.
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
			  "ERROR: Could not open output log file \"" + dir + "/none/x.log\"" "ERROR: Could not re-open output log file \"" + path + "\"" "five;");
	CBakeLog::DestroyGlobal();
	EXPECT_TRUE(CBakeLog::Get().Path().Empty());
	// Get still answers, with another log that has no file. Only the address of the old one may be
	// used here.
	EXPECT_NE(&CBakeLog::Get(), &log);
}
