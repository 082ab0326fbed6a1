// A cookery with the copy, audio, material and font ovens baking a small
// pack for two targets: byte-exact outputs, the allowed commands with their
// macros as whole arguments and their trace, the second run skipping
// everything, and nothing run while commands are not allowed.
#include "baker_test_world.h"

#include "RivudIrede_Oven_Font.h"

#include <algorithm>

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
	// (the plain copy and material ovens' lines; the audio oven has none).
	EXPECT_EQ(ReadFile(m_World.OutPath("Desktop", "Textures/fire.png")), "fire bytes");
	EXPECT_EQ(std::count(messages.begin(), messages.end(), "E:[StraightCopy][ Desktop] PreBake commandline failed"), 3);
	EXPECT_EQ(std::count(messages.begin(), messages.end(), "E:[StraightCopy][  Mobile] PostBake commandline failed"), 3);
	EXPECT_FALSE(FileExists(m_World.OutPath("Desktop", "Textures/fire.png.done")));
	EXPECT_EQ(log.Text().find("[COMMAND]"), std::string::npos);
	EXPECT_NE(log.Text().find("WARNING: bake commands are disabled: not running \"touch " + m_World.OutPath("Mobile", "Textures/fire.mobile") + "\"\n"), std::string::npos);
}
