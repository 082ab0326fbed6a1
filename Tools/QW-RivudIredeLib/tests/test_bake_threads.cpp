// Bakes on several threads through one cookery.
#include "baker_test_effects.h"
#include "baker_test_objects.h"

#include "RivudIrede_Oven_Font.h"

#include "kr_threads.h"

#include <atomic>
#include <functional>
#include <thread>

using namespace QwBakerTest;

namespace
{
	// Runs `body(i)` on two kernel-registered threads, both registered before
	// either runs it and both still registered until both have run it (two
	// slots, two contexts).
	void	OnTwoRegisteredThreads(const std::function<void(u32 i)> &body)
	{
		std::atomic<u32>	registered{ 0 }, finished{ 0 };
		std::thread			threads[2];
		for (u32 i = 0; i < 2; ++i)
		{
			threads[i] = std::thread([&, i]()
			{
				const CThreadID	id = CCurrentThread::RegisterUserThread();
				registered.fetch_add(1);
				while (registered.load() < 2)
					std::this_thread::yield();
				if (id.Valid())
					body(i);
				finished.fetch_add(1);
				while (finished.load() < 2)
					std::this_thread::yield();
				CCurrentThread::UnregisterUserThread();
			});
		}
		for (std::thread &t : threads)
			t.join();
	}
}

// Two threads baking different fonts through one cookery at once: each
// production has its own FreeType library and face, the outputs equal those
// of baking alone, the bake log's lines stay whole.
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

// Two registered threads baking object files through one cookery in
// per-thread mode: each loads through a context of its own, and each report
// reaches the bake log whole.
TEST(BakeThreads, PerThreadContextsAndWholeReports)
{
	CBakerTestClasses	classes;
	ASSERT_TRUE(classes.m_Ok);
	CBakeWorld		world;
	const char		*sources[] = { "Anims/a.qwan", "Anims/b.qwsa" };
	for (const char *source : sources)
		ASSERT_TRUE(WriteObjectFile(world.PackPath(source), false, [](CBaseObjectFile &file) { SetText(*NewTestObject(file, "o"), "Texture", "Textures/o.png"); }));
	// A per-asset configuration, loaded by each thread into its own context.
	world.WriteConfigs("Anims/a.qwcf", { { "COvenBakeConfig_HBO", "\tBakeMode = Text;\n" } });
	world.AddTarget("A");
	world.AddTarget("B");
	ASSERT_TRUE(world.Start({ "hbo" }));
	CCookery	&cookery = world.Cookery();
	ASSERT_TRUE(cookery.SetPerThreadContexts(true));
	cookery.SetReportColours(CCookery::ReportColours_Never);
	cookery.SetVerbosity(2);

	CBakeLogFile	log;
	HBO::CContext	*contexts[2] = {};
	bool			ok[2] = {};
	OnTwoRegisteredThreads([&](u32 i)
	{
		contexts[i] = cookery.HBOContext();
		ok[i] = contexts[i] != nullptr;
		for (u32 round = 0; round < 4 && ok[i]; ++round)
			ok[i] &= cookery.BakeAndReport(CString(sources[i]), cookery.ConfigFile());
		if (i == 0 && ok[i])
			ok[i] = contexts[i]->FindFile(CString("Anims/a.qwcf")) != nullptr;
	});
	EXPECT_TRUE(ok[0] && ok[1]);
	ASSERT_TRUE(contexts[0] != nullptr && contexts[1] != nullptr);
	EXPECT_NE(contexts[0], contexts[1]);
	EXPECT_NE(contexts[0], &world.Context());
	EXPECT_EQ(world.Context().FindFile(CString("Anims/a.qwcf")), nullptr);
	EXPECT_TRUE(FileExists(world.OutPath("A", sources[0])) && FileExists(world.OutPath("B", sources[1])));

	// Every report is one of the two whole forms, of one asset.
	const std::string	text = log.Text();
	u32					reports = 0;
	for (size_t at = 0; at < text.size(); ++reports)
	{
		const size_t	next = text.find("\r    [", at + 1);
		const std::string	report = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
		bool	whole = false;
		for (const char *source : sources)
		{
			const std::string	line = std::string("- Baking asset \"") + source + "\"\n";
			whole |= report == "\r    [ OK ]" + line ||
					 report == "\r    [SKIP]" + line + "            [BaseObject] Skipped bake for 2/2 configurations: Output already up to date\n";
		}
		EXPECT_TRUE(whole) << report;
		at = next == std::string::npos ? text.size() : next;
	}
	EXPECT_EQ(reports, 8u);
}

// Two registered threads compiling two effects through one cookery in
// per-thread mode: each bakes through its own context, the outputs hold
// their compile caches and attribute lists.
TEST(BakeThreads, TwoEffectsAtOnce)
{
	CEffectLibraries	libraries;
	ASSERT_TRUE(libraries.m_Ok);
	CBakeWorld		world;
	const char		*sources[] = { "fx/A.qwfx", "fx/B.qwfx" };
	for (const char *source : sources)
		ASSERT_TRUE(WriteFireEffect(world, source));
	world.AddTarget("A");
	ASSERT_TRUE(world.Start({ "particle" }));
	CCookery	&cookery = world.Cookery();
	ASSERT_TRUE(cookery.SetPerThreadContexts(true));
	cookery.SetFlags(BakeFlag_Quiet | BakeFlag_Force);
	bool	ok[2] = {};
	OnTwoRegisteredThreads([&](u32 i)
	{
		ok[i] = cookery.HBOContext() != &world.Context();
		for (u32 round = 0; round < 2 && ok[i]; ++round)
		{
			CMessageStream	messages;
			ok[i] &= cookery.BakeAsset(CString(sources[i]), messages);
		}
	});
	EXPECT_TRUE(ok[0] && ok[1]);
	CObjectFileReader	reader;
	for (const char *baked : { "fx/A.qwb", "fx/B.qwb" })
	{
		SCOPED_TRACE(baked);
		const PBaseObjectFile	file = reader.Read(world.OutPath("A", baked));
		ASSERT_NE(file, nullptr);
		const CParticleEffect	*effect = HBO::Cast<CParticleEffect>(file->FindFirstObjectOfClass(CParticleEffect::m_Handler).Get());
		ASSERT_NE(effect, nullptr);
		EXPECT_EQ(effect->LayerGraphCompileCaches.Count(), 1u);
		ASSERT_NE(effect->AttributeFlatList, nullptr);
		EXPECT_EQ(effect->AttributeFlatList->m_AttributeAndSamplerList.Count(), 2u);
	}
}
