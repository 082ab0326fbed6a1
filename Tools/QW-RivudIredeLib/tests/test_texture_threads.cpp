// Textures baked on several threads through one cookery in per-thread mode:
// loaded images, generator files and density lookups stay with each bake,
// and every output equals the one a bake alone writes.
#include "texture_test_world.h"

#include "kr_threads.h"

#include <atomic>
#include <thread>

using namespace QwBakerTest;

namespace
{
	// TEST_F names the suite after this alias, while the fixture class stays CTextureBakeTest.
	typedef CTextureBakeTest	TextureThreads;
}

TEST_F(TextureThreads, ThreeTexturesAtOnce)
{
	WritePackImage("Textures/fire.png", *NewImage(CImage::Format_BGRA8, 64, 64, 1, 21));
	WritePackImage("Textures/smoke.tga", *NewImage(CImage::Format_BGR8, 48, 32, 1, 22));
	m_World.Write("Textures/flat.qwtx", "Version = 2.0.0.1;\n" + ObjectText("CAssetGeneratorTexture_Constant", 1,
		"\tDimensions = uint3(32, 32, 1);\n\tColor = float4(0.25, 0.5, 1, 1);\n"));
	m_World.WriteConfigs("Config/RivudIrede.qwcf", {
		{ "COvenBakeConfig_Texture", "\tExportFormat = DDS;\n\tMipmapMode = All;\n\tExportPixelFormatStrategy = BestFitCompressed_BCn;\n\tAlsoCopyOriginalFile = false;\n" },
		{ "COvenBakeConfig_Texture", "\tBakeTarget = \"Editor cache\";\n\tMipmapMode = All;\n\tLookupConfigs = {\n\t\t\"$00000102\",\n\t};\n" },
		{ "COvenBakeConfig_TextureLookup", "\tDataPacking = F16;\n" },
	});
	StartBaker({ "Godot_Generic", "Editor cache" });
	CCookery	&cookery = m_World.Cookery();
	cookery.SetFlags(BakeFlag_Quiet | BakeFlag_Force);
	const char			*sources[] = { "Textures/fire.png", "Textures/smoke.tga", "Textures/flat.qwtx" };
	// Two outputs per source, in the order of the sources array: source s owns entries 2s and 2s +
	// 1.
	const std::string	outputs[] = { "Godot_Generic/Textures/fire.dds", "Editor cache/Textures/fire.qwim", "Godot_Generic/Textures/smoke.dds",
									  "Editor cache/Textures/smoke.qwim", "Godot_Generic/Textures/flat.dds", "Editor cache/Textures/flat.qwim" };
	std::string	alone[6];
	for (const char *source : sources)
	{
		std::vector<std::string>	messages;
		ASSERT_TRUE(Bake(source, messages)) << source << ": " << (messages.empty() ? "" : messages[0]);
	}
	for (u32 i = 0; i < 6; ++i)
	{
		alone[i] = ReadFile(m_World.Root() + "/out/" + outputs[i]);
		ASSERT_FALSE(alone[i].empty()) << outputs[i];
		// Removing each reference output means the final comparison can pass only on files written
		// again by the threads.
		std::remove((m_World.Root() + "/out/" + outputs[i]).c_str());
	}

	ASSERT_TRUE(cookery.SetPerThreadContexts(true));
	std::atomic<u32>	registered{ 0 }, finished{ 0 };
	bool				ok[3] = {};
	std::thread			threads[3];
	for (u32 i = 0; i < 3; ++i)
	{
		// The index is captured by value because the loop goes on changing it; everything else is
		// shared by reference and outlives the threads, which are joined below.
		threads[i] = std::thread([&, i]()
		{
			const CThreadID	id = CCurrentThread::RegisterUserThread();
			registered.fetch_add(1);
			// Wait until all three have registered, so no bake starts early. The count rises even
			// for an invalid id; otherwise the other threads would spin forever.
			while (registered.load() < 3)
				std::this_thread::yield();
			// Each thread writes only its own element, which is read after the join, so no lock is
			// needed.
			ok[i] = id.Valid();
			for (u32 round = 0; round < 3 && ok[i]; ++round)
			{
				CMessageStream	messages;
				// A bake that succeeds but leaves any message also counts as a failure, and ends
				// this thread's rounds.
				ok[i] &= m_World.Bake(sources[i], messages) && messages.Count() == 0;
			}
			finished.fetch_add(1);
			// No thread unregisters while another is still baking; a failed thread counts as
			// finished too.
			while (finished.load() < 3)
				std::this_thread::yield();
			CCurrentThread::UnregisterUserThread();
		});
	}
	for (std::thread &t : threads)
		t.join();
	EXPECT_TRUE(ok[0] && ok[1] && ok[2]);
	// Comparing to a bool keeps the binary contents out of a failure report.
	for (u32 i = 0; i < 6; ++i)
		EXPECT_EQ(ReadFile(m_World.Root() + "/out/" + outputs[i]) == alone[i], true) << outputs[i];
	ASSERT_TRUE(cookery.SetPerThreadContexts(false));
}
