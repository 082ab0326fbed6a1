// Two threads baking different fonts through one cookery at once: each
// production has its own FreeType library and face, the outputs equal those
// of baking alone, the bake log's lines stay whole.
#include "baker_test_world.h"

#include "RivudIrede_Oven_Font.h"

#include <thread>

using namespace QwBakerTest;

TEST(BakeThreads, TwoFontsAtOnce)
{
	CBakerLibraries	libraries;
	ASSERT_TRUE(libraries.m_Ok);
	CBakeWorld		world;
	const char		*fonts[] = { "Fonts/Mono.ttf", "Fonts/Sans.ttf" };
	world.Write(fonts[0], ReadFile(CorpusFont("DejaVuSansMono-ascii.ttf")));
	world.Write(fonts[1], ReadFile(CorpusFont("DejaVuSans-ascii.ttf")));
	world.WriteConfigs("Config/RivudIrede.qwcf", { { "COvenBakeConfig_Font", "\tCommandLine_Linux = \"true $(TargetPath)\";\n" } });
	world.AddTarget("A");
	world.AddTarget("B");
	ASSERT_TRUE(world.Start({ "font" }));
	world.Cookery().SetBakeCommandsAllowed(true);
	world.Cookery().SetFlags(BakeFlag_Quiet | BakeFlag_Force);

	std::string	expected[2];
	for (u32 i = 0; i < 2; ++i)
	{
		TArray<char>	text;
		CMessageStream	messages;
		const std::string	font = ReadFile(world.PackPath(fonts[i]));
		ASSERT_TRUE(FontMetricsBake::BuildText(reinterpret_cast<const u8*>(font.data()), u32(font.size()), CString(), text, messages));
		expected[i] = std::string(text.Data(), text.Count());
	}
	CBakeLogFile	log;
	bool			ok[2] = {};
	std::thread		threads[2];
	for (u32 i = 0; i < 2; ++i)
	{
		threads[i] = std::thread([&, i]()
		{
			ok[i] = true;
			for (u32 round = 0; round < 4; ++round)
			{
				CMessageStream	messages;
				ok[i] &= world.Bake(fonts[i], messages) && messages.Count() == 0;
			}
		});
	}
	for (std::thread &t : threads)
		t.join();
	const std::string	names[] = { "Fonts/Mono.qwfm", "Fonts/Sans.qwfm" };
	for (u32 i = 0; i < 2; ++i)
	{
		EXPECT_TRUE(ok[i]) << fonts[i];
		EXPECT_EQ(ReadFile(world.OutPath("A", names[i])), expected[i]);
		EXPECT_EQ(ReadFile(world.OutPath("B", names[i])), expected[i]);
	}
	// 2 fonts x 4 rounds x 2 targets post-bake commands, each traced by two whole lines.
	const std::string	trace = log.Text();
	size_t	opened = 0, closed = 0;
	for (size_t at = trace.find("[COMMAND]>>> "); at != std::string::npos; at = trace.find("[COMMAND]>>> ", at + 1))
		++opened;
	for (size_t at = trace.find("\": (EXITED 0)\n\n"); at != std::string::npos; at = trace.find("\": (EXITED 0)\n\n", at + 1))
		++closed;
	EXPECT_EQ(opened, 16u);
	EXPECT_EQ(closed, 16u);
}
