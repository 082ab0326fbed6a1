// The bake road, walked by the plain copy oven (and the font oven for its
// cached outputs): every failure row, the up-to-date test and the force
// flag, commands in place of the production, flat output, outputs that would
// leave their target's folder.
#include "baker_test_world.h"

#include "RivudIrede_Oven_Font.h"
#include "RivudIrede_Oven_StraightCopy.h"

#include <filesystem>
#include <functional>

using namespace QwBakerTest;

namespace
{
	const char	kSource[] = "Textures/fire.png";
	// The hexadecimal escape ends at the "P", which is no hexadecimal digit. The text holds no
	// inner zero byte, so comparing it with a std::string covers the whole content.
	const char	kBytes[] = "\x89PNG not really";

	// Takes up to two strings; arguments the format does not use are ignored. The result is cut at
	// 1023 characters, so a very long temporary path would make an expected message differ.
	std::string	Format(const char *format, const std::string &a = std::string(), const std::string &b = std::string())
	{
		char	text[1024];
		snprintf(text, sizeof(text), format, a.c_str(), b.c_str());
		return text;
	}

	class BakeRoad_ : public testing::Test
	{
	protected:
		// A pack with the source, the given global configurations and targets.
		std::unique_ptr<CBakeWorld>	NewWorld(const std::string &globalFields, std::initializer_list<const char*> targets = { "A" }, std::initializer_list<const char*> ovens = { "copy" })
		{
			// Source, configuration and targets are all in place before Start. Commands are then
			// allowed for every world made here, as many tests observe the bake through its
			// command lines.
			auto	world = std::make_unique<CBakeWorld>();
			world->Write(kSource, kBytes);
			world->WriteConfigs("Config/RivudIrede.qwcf", { { "COvenBakeConfig_StraightCopy", globalFields } });
			for (const char *t : targets)
				world->AddTarget(t);
			// A fatal assertion cannot be used in a function that returns a value, so a failed
			// start is only recorded and the test goes on.
			EXPECT_TRUE(world->Start(ovens));
			world->Cookery().SetBakeCommandsAllowed(true);
			return world;
		}

		// Only the libraries belong to the fixture. The worlds are locals of the tests, so they
		// are destroyed before the libraries.
		CBakerLibraries	m_Libraries;
	};
}

TEST_F(BakeRoad_, EveryFailureRow)
{
	ASSERT_TRUE(m_Libraries.m_Ok);
	struct SCase
	{
		const char	*m_Name;
		std::string	m_Fields;
		std::function<bool(CBakeWorld&, CMessageStream&)>	m_Bake;
		// Built on demand from the world, because several messages quote full paths that are not
		// known until the row's own world exists.
		std::function<std::vector<std::string>(CBakeWorld&)>	m_Messages;
		bool		m_Copied;		// the output was produced anyway
	};
	const auto	bakeSource = [](CBakeWorld &w, CMessageStream &m) { return w.Bake(kSource, m); };
	const auto	output = [](CBakeWorld &w) { return w.OutPath("A", kSource); };
	// R11 puts a file where the target's folder belongs: creating the directory fails, the copy is
	// tried all the same, and both errors are reported. R12 puts a directory at the output's own
	// path, dated far back so that it does not pass for an up-to-date output. R10 and R13 fail
	// through their commands alone, so the copy is still there.
	const SCase	cases[] =
	{
		{ "R2", "", [](CBakeWorld &w, CMessageStream &m) {
			// Calls the oven directly, since world.Bake offers no way to pass a null configuration
			// file.
			return w.Cookery().Oven(0)->Bake(w.Cookery().Targets(), CString(kSource), PBaseObjectFile(), 0, SBakeFolders(), m, SBakeDependencyDelegate()); },
		  [](CBakeWorld &) { return std::vector<std::string>{ "E:[StraightCopy] null configuration file: cannot bake asset" }; }, false },
		{ "R3", "", [](CBakeWorld &w, CMessageStream &m) { return w.Bake("Textures/none.png", m); },
		  [](CBakeWorld &) { return std::vector<std::string>{ "E:[StraightCopy] could not find source asset" }; }, false },
		{ "R5", "", [](CBakeWorld &w, CMessageStream &m) {
			// A file without objects: it is not null, so the bake gets past the first check, but
			// gathering finds nothing to use as default.
			const PBaseObjectFile	empty = w.Context().FindOrCreateFile(CString("Config/empty.qwcf"));
			return w.Cookery().Oven(0)->Bake(w.Cookery().Targets(), CString(kSource), empty, 0, SBakeFolders(), m, SBakeDependencyDelegate()); },
		  [](CBakeWorld &) { return std::vector<std::string>{ "E:[StraightCopy] could not find default asset config" }; }, false },
		{ "R10", "\tCommandLine_PreBake_Linux = \"false\";\n\tCommandLine_Linux = \"touch $(TargetPath).post\";\n", bakeSource,
		  [](CBakeWorld &) { return std::vector<std::string>{ "E:[StraightCopy][       A] PreBake commandline failed" }; }, true },
		{ "R11", "", [&](CBakeWorld &w, CMessageStream &m) { WriteFile(w.OutPath("A"), "a file where the folder goes"); return bakeSource(w, m); },
		  [&](CBakeWorld &w) { return std::vector<std::string>{
			Format("E:[StraightCopy][       A] failed creating output directory \"%s\"", w.OutPath("A", "Textures")),
			Format("E:[StraightCopy][       A] error copying \"%s\" to \"%s\"", w.PackPath(kSource), output(w)) }; }, false },
		{ "R12", "", [&](CBakeWorld &w, CMessageStream &m) { std::filesystem::create_directories(output(w)); SetFileTime(output(w), 1); return bakeSource(w, m); },
		  [&](CBakeWorld &w) { return std::vector<std::string>{ Format("E:[StraightCopy][       A] error copying \"%s\" to \"%s\"", w.PackPath(kSource), output(w)) }; }, false },
		{ "R13", "\tCommandLine_Linux = \"false\";\n", bakeSource,
		  [](CBakeWorld &) { return std::vector<std::string>{ "E:[StraightCopy][       A] PostBake commandline failed" }; }, true },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		// A new world for each row, as the rows leave files and directories behind that would
		// disturb the next one.
		std::unique_ptr<CBakeWorld>	world = NewWorld(c.m_Fields);
		CMessageStream	messages;
		EXPECT_FALSE(c.m_Bake(*world, messages));
		EXPECT_EQ(Messages(messages), c.m_Messages(*world));
		EXPECT_EQ(ReadFile(output(*world)) == kBytes, c.m_Copied);
	}
	// The failing pre-bake command did not stop the post-bake one.
	std::unique_ptr<CBakeWorld>	world = NewWorld(cases[3].m_Fields);
	// The world above uses cases[3], which is row R10, so the rows before it cannot be added to or
	// removed without changing that index. Its post-bake command leaves a ".post" file as proof
	// that it ran.
	CMessageStream	messages;
	EXPECT_FALSE(world->Bake(kSource, messages));
	EXPECT_TRUE(FileExists(output(*world) + ".post"));
}

TEST_F(BakeRoad_, UpToDateOutputsAreSkipped)
{
	ASSERT_TRUE(m_Libraries.m_Ok);
	std::unique_ptr<CBakeWorld>	world = NewWorld("", { "A", "B" });
	CBakeWorld	&w = *world;
	// Fixed times make the comparisons independent of the clock: the source at 2000000 is newer
	// than the configuration at 1000000, so at first the source decides.
	SetFileTime(w.PackPath(kSource), 2000000);
	SetFileTime(w.PackPath("Config/RivudIrede.qwcf"), 1000000);
	ASSERT_TRUE(w.Cookery().TurnOn());		// records the configuration file's time again
	const std::string	a = w.OutPath("A", kSource), b = w.OutPath("B", kSource);
	// The flags are replaced at each call, so a forced bake does not make the next one forced.
	// Each call also has its own message stream and returns that bake's messages alone.
	const auto	bake = [&](u32 flags) { CMessageStream m; w.Cookery().SetFlags(BakeFlag_Quiet | flags); EXPECT_TRUE(w.Bake(kSource, m)); return Messages(m); };

	// A is up to date at the source's very time; B does not exist yet.
	WriteFile(a, "kept");
	SetFileTime(a, 2000000);
	// An equal time counts as up to date, so A is skipped. The figures count targets: one skipped
	// out of two.
	EXPECT_EQ(bake(0), std::vector<std::string>{ "I:[StraightCopy] Skipped bake for 1/2 configurations: Output already up to date" });
	EXPECT_EQ(ReadFile(a), "kept");
	EXPECT_EQ(ReadFile(b), kBytes);
	// Both up to date now (no per-asset configuration file: nothing more to compare).
	SetFileTime(b, 2000000);
	EXPECT_EQ(bake(0), std::vector<std::string>{ "I:[StraightCopy] Skipped bake for 2/2 configurations: Output already up to date" });
	// Forced: everything is baked, nothing counted as skipped.
	EXPECT_EQ(bake(BakeFlag_Force), std::vector<std::string>{});
	// The "kept" marker is gone, which proves that A was really produced again and not merely left
	// out of the count.
	EXPECT_EQ(ReadFile(a), kBytes);
	// An output older than the configuration file is baked again, newer than its source as it is.
	WriteFile(a, "kept");
	SetFileTime(a, 2500000);
	SetFileTime(b, 2500000);
	SetFileTime(w.PackPath("Config/RivudIrede.qwcf"), 3000000);
	// The configuration file's time is taken at TurnOn, not at each bake. Without this call the
	// bake would still compare with 1000000 and skip both outputs, dated 2500000.
	ASSERT_TRUE(w.Cookery().TurnOn());
	EXPECT_EQ(bake(0), std::vector<std::string>{});
	EXPECT_EQ(ReadFile(a), kBytes);
	// A per-asset configuration file newer than the outputs makes them out of date too.
	w.WriteConfigs("Textures/fire.qwcf", { { "COvenBakeConfig_StraightCopy", "" } });
	SetFileTime(w.PackPath("Textures/fire.qwcf"), 4000000);
	// A at 3500000 is older than the per-asset file at 4000000 and is baked; B has exactly that
	// time and is skipped. Both are newer than the source and the global configuration, so only
	// the per-asset file decides.
	SetFileTime(a, 3500000);
	SetFileTime(b, 4000000);
	EXPECT_EQ(bake(0), std::vector<std::string>{ "I:[StraightCopy] Skipped bake for 1/2 configurations: Output already up to date" });
}

TEST_F(BakeRoad_, CommandsInPlaceOfTheProduction)
{
	ASSERT_TRUE(m_Libraries.m_Ok);
	for (bool mkdir : { false, true })
	{
		SCOPED_TRACE(mkdir ? "AlwaysMkdirTarget" : "no directory");
		std::unique_ptr<CBakeWorld>	world = NewWorld(std::string("\tOverrideDefaultBakeWithCmdline = true;\n\tCommandLine_PreBake_Linux = \"true $(BakeKey)\";\n"
																 "\tCommandLine_Linux = \"true $(TargetPath)\";\n") + (mkdir ? "\tAlwaysMkdirTarget = true;\n" : ""));
		// Created before the bake, so that the commands are logged while it runs.
		CBakeLogFile	log;
		CMessageStream	messages;
		EXPECT_TRUE(world->Bake(kSource, messages));
		EXPECT_EQ(Messages(messages), std::vector<std::string>{});
		const std::string	output = world->OutPath("A", kSource);
		// The override suppresses the copy in both rounds. The folder appears only with
		// AlwaysMkdirTarget, as nothing else creates it.
		EXPECT_FALSE(FileExists(output));
		EXPECT_EQ(FileExists(world->OutPath("A", "Textures")), mkdir);
		const std::string	trace = log.Text();
		// Both commands do nothing, so the log is the only witness that they ran. It shows them
		// after expansion: $(BakeKey) became 0 and $(TargetPath) the full output path, though no
		// file is there.
		EXPECT_NE(trace.find("-> \"true 0\"\n"), std::string::npos);
		EXPECT_NE(trace.find("-> \"true " + output + "\"\n"), std::string::npos);
	}
}

TEST_F(BakeRoad_, FlatOutputAndOutputsLeavingTheirFolder)
{
	ASSERT_TRUE(m_Libraries.m_Ok);
	std::unique_ptr<CBakeWorld>	world = NewWorld("\tCommandLine_Linux = \"touch $(TargetPath).post\";\n");
	world->Cookery().SetFlags(BakeFlag_Quiet | BakeFlag_FlatOutput);
	CMessageStream	messages;
	EXPECT_TRUE(world->Bake(kSource, messages));
	// The source's folder is dropped, so fire.png lands directly in the target's folder and no
	// "Textures" is created. $(TargetPath) follows the flattened path, as the ".post" file shows.
	EXPECT_EQ(ReadFile(world->OutPath("A", "fire.png")), kBytes);
	EXPECT_FALSE(FileExists(world->OutPath("A", "Textures")));
	EXPECT_TRUE(FileExists(world->OutPath("A", "fire.png.post")));

	// A remap that climbs out of the target's folder: nothing of that target happens.
	const SOutputPathRemap	escape = { nullptr, [](void *, const CString &) { return CString("../../escaped.png"); } };
	ASSERT_TRUE(world->Cookery().AddExtension(CString("png"), 0, escape, true));
	// Flat output is switched off again, so the remapped name is joined to the source's folder:
	// the first ".." leaves "Textures" and the second leaves the target's folder "A".
	world->Cookery().SetFlags(BakeFlag_Quiet);
	CMessageStream	refused;
	EXPECT_FALSE(world->Bake(kSource, refused));
	const std::string	joined = world->OutPath("A", "Textures/../../escaped.png");
	EXPECT_EQ(Messages(refused), std::vector<std::string>{ Format("E:[StraightCopy][       A] output path \"%s\" lies outside the output directory \"%s\"", joined, world->OutPath("A")) });
	// Neither the copy nor the post-bake command took place; either would have left its file one
	// level above the target's folder.
	EXPECT_FALSE(FileExists(world->Root() + "/out/escaped.png"));
	EXPECT_FALSE(FileExists(world->Root() + "/out/escaped.png.post"));

	// The comparison goes by whole components after "." and ".." are resolved: "/o/AB" is not
	// inside "/o/A" although it begins with the same characters, and "/o/A/../B" is outside. The
	// folder itself does not count as inside. An empty folder accepts relative paths that do not
	// climb.
	const struct { const char *m_Dir, *m_Path; bool m_Inside; } paths[] =
	{
		{ "/o/A", "/o/A/x.png", true }, { "/o/A/", "/o/A/./t/x.png", true }, { "/o/A", "/o/A", false },
		{ "/o/A", "/o/AB/x.png", false }, { "/o/A", "/o/A/../B/x.png", false }, { "/", "/x", true },
		{ "out", "out/x", true }, { "", "x/y", true }, { "", "/x", false }, { "", "../x", false },
	};
	for (const auto &p : paths)
	{
		CString	purified;
		EXPECT_EQ(BakeRoad::OutputPathInside(CString(p.m_Dir), CString(p.m_Path), purified), p.m_Inside) << p.m_Dir << " " << p.m_Path;
	}
}

TEST_F(BakeRoad_, CachedOutputsServeDefaultConfigurationsOnly)
{
	ASSERT_TRUE(m_Libraries.m_Ok);
	// Built by hand, because NewWorld writes a StraightCopy configuration and this test needs two
	// for the font oven.
	CBakeWorld	world;
	world.Write("Fonts/Mono.ttf", ReadFile(CorpusFont("DejaVuSansMono-ascii.ttf")));
	// Two places for a finished output: beside the source for Mono, and under Cache with the same
	// relative path for Other. The contents are plain markers, so a copied file cannot be taken
	// for a produced one.
	world.Write("Fonts/Mono.qwfm", "pre-baked");
	world.Write("Cache/Fonts/Other.qwfm", "from the cache");
	world.Write("Fonts/Other.ttf", ReadFile(CorpusFont("DejaVuSansMono-ascii.ttf")));
	world.WriteConfigs("Config/RivudIrede.qwcf", { { "COvenBakeConfig_Font", "" }, { "COvenBakeConfig_Font", "\tBakeTarget = \"B\";\n" } });
	world.AddTarget("A");
	world.AddTarget("B");
	ASSERT_TRUE(world.Start({ "font" }));
	CMessageStream	messages;
	EXPECT_TRUE(world.Bake("Fonts/Mono.ttf", messages));
	EXPECT_TRUE(world.Bake("Fonts/Other.ttf", messages));
	EXPECT_EQ(Messages(messages), std::vector<std::string>{});
	// A bakes with the default; B with a configuration of its own.
	EXPECT_EQ(ReadFile(world.OutPath("A", "Fonts/Mono.qwfm")), "pre-baked");
	EXPECT_EQ(ReadFile(world.OutPath("A", "Fonts/Other.qwfm")), "from the cache");
	// A search backwards from position 0 can only match at the start, so this tests that the file
	// begins with the header. B's output was produced from the font, although a finished file lay
	// ready.
	EXPECT_EQ(ReadFile(world.OutPath("B", "Fonts/Mono.qwfm")).rfind("#QWFM\n", 0), 0u);
	// Forced bakes produce everything.
	world.Cookery().SetFlags(BakeFlag_Quiet | BakeFlag_Force);
	EXPECT_TRUE(world.Bake("Fonts/Mono.ttf", messages));
	// With the force flag A no longer receives the marker. The two configurations differ only in
	// their target, so both outputs are the same.
	EXPECT_EQ(ReadFile(world.OutPath("A", "Fonts/Mono.qwfm")), ReadFile(world.OutPath("B", "Fonts/Mono.qwfm")));
}

TEST_F(BakeRoad_, ADamagedAssetConfigurationIsSaid)
{
	ASSERT_TRUE(m_Libraries.m_Ok);
	std::unique_ptr<CBakeWorld>	world = NewWorld("");
	// The text breaks off in the middle of a field, with neither value nor closing brace, so the
	// file exists but cannot be loaded.
	world->Write("Textures/fire.qwcf", "Version = 2.0.0.1;\nCOvenBakeConfig_StraightCopy\t$00000001\n{\n\tBakeTarget = ");
	CMessageStream	messages;
	// The bake still succeeds: the damaged file only earns a warning, and the global default takes
	// its place.
	EXPECT_TRUE(world->Bake(kSource, messages));
	EXPECT_EQ(Messages(messages), std::vector<std::string>{ "W:[StraightCopy] could not load asset config \"Textures/fire.qwcf\": ignored" });
	EXPECT_EQ(ReadFile(world->OutPath("A", kSource)), kBytes);
}

// One context serves many bakes (the editor's imports): the per-asset
// configuration applies as the pack holds it at each bake, edited or removed.
TEST_F(BakeRoad_, ThePerAssetConfigurationIsReadAsThePackHoldsIt)
{
	ASSERT_TRUE(m_Libraries.m_Ok);
	std::unique_ptr<CBakeWorld>	world = NewWorld("");
	// Forced, because a skipped bake would run no command and leave no mark, whatever the
	// configuration says.
	world->Cookery().SetFlags(BakeFlag_Quiet | BakeFlag_Force);
	const std::string	output = world->OutPath("A", kSource);
	const auto	bakeMarks = [&](const char *mark)
	{
		// Marks of the previous bake are cleared first, so that a file found afterwards comes from
		// this one. Removing a file that does not exist is not an error.
		std::filesystem::remove(output + ".one");
		std::filesystem::remove(output + ".two");
		CMessageStream	messages;
		EXPECT_TRUE(world->Bake(kSource, messages)) << mark;
		EXPECT_EQ(Messages(messages), std::vector<std::string>{}) << mark;
		EXPECT_EQ(std::filesystem::exists(output + ".one"), std::string(mark) == "one") << mark;
		EXPECT_EQ(std::filesystem::exists(output + ".two"), std::string(mark) == "two") << mark;
	};
	world->WriteConfigs("Textures/fire.qwcf", { { "COvenBakeConfig_StraightCopy", "\tCommandLine_Linux = \"touch $(TargetPath).one\";\n" } });
	bakeMarks("one");
	world->WriteConfigs("Textures/fire.qwcf", { { "COvenBakeConfig_StraightCopy", "\tCommandLine_Linux = \"touch $(TargetPath).two\";\n" } });
	// Fails if the context goes on using the object loaded for the first bake: the mark would then
	// be ".one" again.
	bakeMarks("two");
	std::filesystem::remove(world->PackPath("Textures/fire.qwcf"));
	bakeMarks("none");
	// With the file gone from the pack, the context no longer holds it either, so its command
	// cannot run again; the global default still copies the source.
	EXPECT_EQ(world->Context().FindFile(CString("Textures/fire.qwcf")), nullptr);
	EXPECT_EQ(ReadFile(output), kBytes);
}
