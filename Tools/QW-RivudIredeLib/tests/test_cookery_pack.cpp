// A cookery with the copy, audio, material and font ovens baking a small
// pack for two targets: byte-exact outputs, the allowed commands with their
// macros as whole arguments and their trace, the second run skipping
// everything, and nothing run while commands are not allowed. Then a pack of
// object files through the object-file oven and the report bake, and an
// effect through the effect oven into what the runtime loads.
#include "baker_test_effects.h"
#include "baker_test_objects.h"

#include "RivudIrede_Oven_Font.h"
#include "RivudIrede_Oven_HBO.h"

#include "ps_event_connection_map.h"
#include "hbo_context.h"

#include <algorithm>
#include <filesystem>

using namespace QwBakerTest;

namespace
{
	// A source whose name holds a blank, a ';' and a macro's text.
	const char	kOddName[] = "Textures/k$(BakeTarget) b;c.png";

	class CookeryPack : public testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Libraries.m_Ok);
			m_World.Write("Textures/fire.png", "fire bytes");
			m_World.Write(kOddName, "odd bytes");
			m_World.Write("Sounds/hit.wav", "RIFF");
			m_World.Write("Materials/fire.qwma", "Version = 2.0.0.1;\nCParticleRendererMaterial\t$00000001\n{\n}\n");
			m_World.Write("Fonts/Mono.ttf", ReadFile(CorpusFont("DejaVuSansMono-ascii.ttf")));
			m_World.Write("Fonts/Sans.ttf", ReadFile(FixtureFont("DejaVuSans-512.ttf")));
			m_World.WriteConfigs("Config/RivudIrede.qwcf", {
				{ "COvenBakeConfig_StraightCopy", "\tCommandLine_PreBake_Linux = \"test -f $(InputPath)\";\n\tCommandLine_Linux = \"touch $(TargetPath).done\";\n" },
				{ "COvenBakeConfig_StraightCopy", "\tBakeTarget = \"mobile\";\n\tCommandLine_Linux = \"touch $(TargetDir)/$(FileName).$(BakeTarget)\";\n" },
				{ "COvenBakeConfig_Font", "" },
			});
			m_World.AddTarget("Desktop");
			m_World.AddTarget("Mobile");
			ASSERT_TRUE(m_World.Start({ "copy", "audio", "material", "font" }));
		}

		// The messages of baking every asset; the assets that failed.
		std::vector<std::string>	BakeAll(std::vector<std::string> &failed)
		{
			CMessageStream	messages;
			failed.clear();
			for (const char *asset : { "Textures/fire.png", kOddName, "Sounds/hit.wav", "Materials/fire.qwma", "Fonts/Mono.ttf", "Fonts/Sans.ttf" })
			{
				if (!m_World.Bake(asset, messages))
					failed.push_back(asset);
			}
			return Messages(messages);
		}

		std::string	Metrics(const std::string &font)
		{
			TArray<char>	text;
			CMessageStream	messages;
			EXPECT_TRUE(FontMetricsBake::BuildText(reinterpret_cast<const u8*>(font.data()), u32(font.size()), CString(), text, messages));
			return std::string(text.Data(), text.Count());
		}

		CBakerLibraries	m_Libraries;
		CBakeWorld		m_World;
	};
}

TEST_F(CookeryPack, BakesTwoTargetsThenSkips)
{
	m_World.Cookery().SetBakeCommandsAllowed(true);
	CBakeLogFile	log;
	std::vector<std::string>	failed;
	EXPECT_EQ(BakeAll(failed), std::vector<std::string>{});
	EXPECT_EQ(failed, std::vector<std::string>{});
	for (const char *target : { "Desktop", "Mobile" })
	{
		SCOPED_TRACE(target);
		EXPECT_EQ(ReadFile(m_World.OutPath(target, "Textures/fire.png")), "fire bytes");
		EXPECT_EQ(ReadFile(m_World.OutPath(target, kOddName)), "odd bytes");
		EXPECT_EQ(ReadFile(m_World.OutPath(target, "Sounds/hit.wav")), "RIFF");
		EXPECT_EQ(ReadFile(m_World.OutPath(target, "Materials/fire.qwma")), ReadFile(m_World.PackPath("Materials/fire.qwma")));
		EXPECT_EQ(ReadFile(m_World.OutPath(target, "Fonts/Mono.qwfm")), Metrics(ReadFile(m_World.PackPath("Fonts/Mono.ttf"))));
		EXPECT_EQ(ReadFile(m_World.OutPath(target, "Fonts/Sans.qwfm")), Metrics(ReadFile(m_World.PackPath("Fonts/Sans.ttf"))));
	}
	// Desktop ran the default's lines, Mobile its own configuration's; the odd
	// name reached each command as one argument, its macro text untouched.
	EXPECT_TRUE(FileExists(m_World.OutPath("Desktop", std::string(kOddName) + ".done")));
	EXPECT_TRUE(FileExists(m_World.OutPath("Mobile", "Textures/k$(BakeTarget) b;c.mobile")));
	EXPECT_FALSE(FileExists(m_World.OutPath("Mobile", std::string(kOddName) + ".done")));
	const std::string	trace = log.Text();
	const std::string	object = "'Config/RivudIrede.qwcf/00000100'";
	const std::string	pre = "\n[COMMAND]>>> " + object + " -> \"test -f \"" + m_World.PackPath(kOddName) + "\"\"\n"
							  "[COMMAND]<<< " + object + " -> \"SUCCESS\": (EXITED 0)\n\n";
	EXPECT_NE(trace.find(pre), std::string::npos) << trace;
	EXPECT_NE(trace.find("-> \"touch \"" + m_World.OutPath("Desktop", kOddName) + ".done\"\"\n"), std::string::npos);
	EXPECT_EQ(trace.find("FAILED"), std::string::npos);

	// Nothing changed: every output of both targets is up to date.
	log.Clear();
	const std::string	skipped = ": Output already up to date";
	EXPECT_EQ(BakeAll(failed), (std::vector<std::string>{
		"I:[StraightCopy] Skipped bake for 2/2 configurations" + skipped, "I:[StraightCopy] Skipped bake for 2/2 configurations" + skipped,
		"I:[StraightCopy] Skipped bake for 2/2 configurations" + skipped, "I:[StraightCopy] Skipped bake for 2/2 configurations" + skipped,
		"I:[Font] Skipped bake for 2/2 configurations" + skipped, "I:[Font] Skipped bake for 2/2 configurations" + skipped }));
	EXPECT_EQ(log.Text(), "");
}

TEST_F(CookeryPack, RunsNothingWhileCommandsAreNotAllowed)
{
	CBakeLogFile	log;
	std::vector<std::string>	failed;
	const std::vector<std::string>	messages = BakeAll(failed);
	EXPECT_EQ(failed, (std::vector<std::string>{ "Textures/fire.png", kOddName, "Materials/fire.qwma" }));
	// The copies are made; every line that would have run fails its step
	// (the plain copy and material ovens' lines; the audio oven has none),
	// said once, with the command that did not run, where the step's failure
	// is said: nothing on the bake log.
	EXPECT_EQ(ReadFile(m_World.OutPath("Desktop", "Textures/fire.png")), "fire bytes");
	const auto	count = [&](const std::string &prefix)
	{
		return std::count_if(messages.begin(), messages.end(), [&](const std::string &m) { return m.rfind(prefix, 0) == 0; });
	};
	const std::string	refused = " commandline failed: bake commands are disabled: not running \"";
	EXPECT_EQ(count("E:[StraightCopy][ Desktop] PreBake" + refused), 3);
	EXPECT_EQ(count("E:[StraightCopy][  Mobile] PostBake" + refused), 3);
	EXPECT_EQ(std::count(messages.begin(), messages.end(), "E:[StraightCopy][  Mobile] PostBake" + refused + "touch " + m_World.OutPath("Mobile", "Textures/fire.mobile") + "\""), 1);
	EXPECT_FALSE(FileExists(m_World.OutPath("Desktop", "Textures/fire.png.done")));
	EXPECT_EQ(log.Text().find("[COMMAND]"), std::string::npos);
	EXPECT_EQ(log.Text().find("bake commands are disabled"), std::string::npos) << log.Text();
}

TEST(CookeryPackOfObjectFiles, BakesReportsAndSkips)
{
	CBakerTestClasses	classes;
	ASSERT_TRUE(classes.m_Ok);
	CBakeWorld			world;
	// A text file with an editor note, a binary one, one that does not load,
	// and one whose output name would climb out of the targets' folders.
	ASSERT_TRUE(WriteObjectFile(world.PackPath("Anims/walk.qwan"), false, [](CBaseObjectFile &file)
	{
		CBakeTestObject	*walk = NewTestObject(file, "walk");
		SetText(*walk, "Texture", "Textures/walk.png");
		SetLink(*NewTestObject(file, "note", true), "Link", NewTestObject(file, "sketch"));
	}));
	ASSERT_TRUE(WriteObjectFile(world.PackPath("Anims/run.qwsa"), true, [](CBaseObjectFile &file)
	{
		SetText(*NewTestObject(file, "run"), "Texture", "Textures/run.PNG");
	}));
	world.Write("Anims/broken.qwan", "Version = 2.0.0.1;\nCBakeTestObject\t$00000001\n{\n\tName = \"unterminated;\n");
	ASSERT_TRUE(WriteObjectFile(world.PackPath("Anims/escape.qwri"), false, [](CBaseObjectFile &file) { NewTestObject(file, "escape"); }));
	world.WriteConfigs("Config/RivudIrede.qwcf", { { "COvenBakeConfig_HBO",
		"\tExtensionsRemap = {\n\t\t\"png=dds\",\n\t};\n"
		"\tCommandLine_PreBake_Linux = \"test -f $(InputPath)\";\n\tCommandLine_Linux = \"touch $(TargetPath).done\";\n" } });
	world.AddTarget("Desktop");
	world.AddTarget("Mobile");
	ASSERT_TRUE(world.Start({ "hbo" }));
	CCookery	&cookery = world.Cookery();
	SOutputPathRemap	climb;
	climb.m_Function = [](void *, const CString &) { return CString("../../escape.qwri"); };
	ASSERT_TRUE(cookery.AddExtension(CString("qwri"), 0, climb));
	cookery.SetReportColours(CCookery::ReportColours_Never);
	cookery.SetVerbosity(0);
	cookery.SetBakeCommandsAllowed(true);
	const char	*assets[] = { "Anims/walk.qwan", "Anims/run.qwsa", "Anims/broken.qwan", "Anims/escape.qwri" };
	const auto	report = [&]()
	{
		CBakeLogFile	log;
		std::string		tags;
		for (const char *asset : assets)
			cookery.BakeAndReport(CString(asset), cookery.ConfigFile());
		const std::string	text = log.Text();
		for (size_t at = text.find("\r    ["); at != std::string::npos; at = text.find("\r    [", at + 1))
			tags += text.substr(at + 6, 4) + ";";
		return std::make_pair(tags, text);
	};

	const auto	first = report();
	EXPECT_EQ(first.first, " OK ; OK ;FAIL;FAIL;");
	EXPECT_NE(first.second.find("\r    [FAIL]- Baking asset \"Anims/broken.qwan\"\n"), std::string::npos) << first.second;
	EXPECT_NE(first.second.find("            [BaseObject][ Desktop] output path \""), std::string::npos);
	EXPECT_FALSE(FileExists(world.Root() + "/escape.qwri"));
	CObjectFileReader	reader;
	for (const char *target : { "Desktop", "Mobile" })
	{
		SCOPED_TRACE(target);
		const PBaseObjectFile	walk = reader.Read(world.OutPath(target, "Anims/walk.qwan")), run = reader.Read(world.OutPath(target, "Anims/run.qwsa"));
		ASSERT_TRUE(walk != nullptr && run != nullptr);
		EXPECT_EQ(ObjectNames(*walk), std::vector<std::string>{ "walk" });
		EXPECT_EQ(Text(FindTestObject(*walk, "walk")->m_Texture.View()), "Textures/walk.dds");
		EXPECT_EQ(Text(FindTestObject(*run, "run")->m_Texture.View()), "Textures/run.dds");
		EXPECT_TRUE(walk->LoadedFromBinary() && run->LoadedFromBinary());
		EXPECT_TRUE(FileExists(world.OutPath(target, "Anims/walk.qwan.done")));
		EXPECT_FALSE(FileExists(world.OutPath(target, "Anims/broken.qwan")));
	}

	// Nothing changed: the outputs are up to date.
	EXPECT_EQ(report().first, "SKIP;SKIP;FAIL;FAIL;");

	// Forced, with commands no longer allowed: none runs, and every bake that
	// has a line fails.
	for (const char *target : { "Desktop", "Mobile" })
		std::filesystem::remove(world.OutPath(target, "Anims/run.qwsa.done"));
	cookery.SetFlags(BakeFlag_Quiet | BakeFlag_Force);
	cookery.SetBakeCommandsAllowed(false);
	EXPECT_EQ(report().first, "FAIL;FAIL;FAIL;FAIL;");
	EXPECT_FALSE(FileExists(world.OutPath("Desktop", "Anims/run.qwsa.done")));
	EXPECT_TRUE(FileExists(world.OutPath("Desktop", "Anims/run.qwsa")));
}

// An effect source baked by the cookery into a binary ".qwb" that the
// runtime's effect loader accepts with its connection map and its exported
// attributes; then found up to date.
TEST(CookeryPackOfEffects, BakesLoadsAndSkips)
{
	CEffectLibraries	libraries;
	ASSERT_TRUE(libraries.m_Ok);
	CBakeWorld			world;
	ASSERT_TRUE(WriteFireEffect(world));
	world.AddTarget("Desktop");
	ASSERT_TRUE(world.Start({ "particle" }));
	CCookery	&cookery = world.Cookery();
	cookery.SetReportColours(CCookery::ReportColours_Never);
	const auto	report = [&]()
	{
		CBakeLogFile	log;
		cookery.BakeAndReport(CString("fx/Fire.qwfx"), cookery.ConfigFile());
		const std::string	text = log.Text();
		const size_t		at = text.find("\r    [");
		return at != std::string::npos ? text.substr(at + 6, 4) : text;
	};
	ASSERT_EQ(report(), " OK ");
	const std::string	baked = ReadFile(world.OutPath("Desktop", "fx/Fire.qwb"));
	ASSERT_GE(baked.size(), 4u);
	EXPECT_EQ(baked.substr(0, 4), std::string("\x11\x0B\x00\xCA", 4));

	// The runtime's view: the targets' folder as its pack.
	CFileSystem_LibC	fileSystem;
	fileSystem.MountPack(CString(world.OutPath("Desktop").c_str()), CString(), false);
	CResourceManager	resources(&fileSystem);
	ServeImages(resources);
	HBO::CContext		context(&resources);
	{
		const TRefPtr<CParticleEffect>	effect = CParticleEffect::Load(CString("fx/Fire.qwb"), SEffectLoadCtl::Runtime(), &context, CStringView());
		ASSERT_NE(effect, nullptr);
		EXPECT_TRUE(effect->IsBaked());
		const TRefPtr<CEventConnectionMap>	map = effect->ConnectionMap();
		ASSERT_NE(map, nullptr);
		EXPECT_EQ(map->m_LayerSlots.Count(), 3u);		// the start track and two layers
		EXPECT_EQ(effect->AttributeCount(), 1u);
		EXPECT_NE(effect->FindAttributeId("Life"), kInvalidIndex);
		EXPECT_EQ(effect->AttributeSamplerCount(), 1u);
		EXPECT_NE(effect->FindAttributeSamplerId("Mask"), kInvalidIndex);
		EXPECT_EQ(effect->m_LayerGraph, nullptr);
	}
	context.UnloadAllFiles();
	fileSystem.UnmountAllPacks();

	EXPECT_EQ(report(), "SKIP");
}
