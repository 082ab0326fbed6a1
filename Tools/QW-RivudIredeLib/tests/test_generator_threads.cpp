// Two generators on two threads at once, each also trimming with the
// Monte-Carlo search: every result equals the one made alone (no FreeType,
// random generator or resource state is shared unguarded).
#include "generator_test_world.h"

#include "RivudIrede_AssetGeneratorTexture_Atlas.h"
#include "RivudIrede_AssetGeneratorTexture_Font.h"
#include "RivudIrede_TextureTrimmer.h"

#include <thread>

using namespace QwBakerTest;

namespace
{
	// An empty subclass gives the tests here their own suite name on top of the shared generator
	// fixture.
	class GeneratorThreads : public CGeneratorTest {};

	// The image's bytes and its trimming outlines (4 frames, 12 vertices, hybrid search).
	std::vector<u8>	GenerateAndTrim(CAssetGeneratorTexture &generator, bool &ok)
	{
		CMessageStream	messages;
		const PImage	image = generator.Generate(messages, nullptr);
		// Both an image and the absence of errors are needed; messages that are not errors do not
		// fail the run.
		ok = image != nullptr && !messages.HasErrors();
		if (!ok)
			return {};
		std::vector<u8>	out = Bytes(Face(*image));
		// The four frames are the quarters of the image: i % 2 picks the column and i / 2 the row.
		// Frame 3 runs from (0.5, 0.5) to (1, 1). Only the opposite corners 1 and 3 are filled in.
		CRectangleList::SCorners	frames[4];
		for (u32 i = 0; i < 4; ++i)
		{
			const float	x0 = 0.5f * float(i % 2), y0 = 0.5f * float(i / 2);
			frames[i].m_Corners[1] = CFloat2(x0 + 0.5f, y0 + 0.5f);
			frames[i].m_Corners[3] = CFloat2(x0, y0);
		}
		CTextureTrimmer	trimmer;
		ok = trimmer.Trim(image, true, 12, 0, CTrimmerHull::Optimization_Hybrid, 2000, CUint4(255), CTextureTrimmer::CFrames(frames, 4), messages);
		TArray<char>	text;
		// The &= keeps an earlier trimming failure while still building the text.
		ok &= trimmer.BuildAtlasText(CTextureTrimmer::CFrames(frames, 4), text);
		// Pixels and outlines share one buffer, so a single comparison covers both.
		out.insert(out.end(), text.begin(), text.end());
		return out;
	}
}

TEST_F(GeneratorThreads, TwoGeneratorsAtOnce)
{
	m_World.Write("Fonts/Sans.ttf", ReadFile(CorpusFont("DejaVuSans-ascii.ttf")));
	// One colour per pixel: 16 x 16 is 256 here, 8 x 24 is 192 below.
	WriteFp32Image("Textures/a.tst", 16, 16, std::vector<CFloat4>(256, CFloat4(1, 0, 0, 1)));
	WriteFp32Image("Textures/b.tst", 8, 24, std::vector<CFloat4>(192, CFloat4(0, 1, 0, 0.5f)));
	auto	*font = LoadGenerator<CAssetGeneratorTexture_Font>("Textures/font.qwtx", ObjectText("CAssetGeneratorTexture_Font", 1,
						"\tFontAsset = \"Fonts/Sans.ttf\";\n\tDimensions = uint3(256, 256, 1);\n\tFormat = BGRA8;\n\tAlphaMode = StandardAlpha;\n"));
	auto	*atlas = LoadGenerator<CAssetGeneratorTexture_Atlas>("Textures/atlas.qwtx", ObjectText("CAssetGeneratorTexture_Atlas", 1,
						"\tDimensions = uint3(64, 64, 1);\n\tSourceTextures = {\n\t\t\"Textures/a.tst\",\n\t\t\"Textures/b.tst\",\n\t\t\"Textures/a.tst\",\n\t};\n"));
	ASSERT_NE(font, nullptr);
	ASSERT_NE(atlas, nullptr);
	CAssetGeneratorTexture	*generators[2] = { font, atlas };
	std::vector<u8>	expected[2];
	// The references are made one after the other before a thread starts, so nothing can disturb
	// them.
	for (u32 i = 0; i < 2; ++i)
	{
		bool	ok = false;
		expected[i] = GenerateAndTrim(*generators[i], ok);
		ASSERT_TRUE(ok) << i;
	}
	// Plain bools are separate objects, so each thread may write its own without a lock; they are
	// read only after the joins.
	bool		same[2] = {};
	std::thread	threads[2];
	for (u32 i = 0; i < 2; ++i)
	{
		// The index is captured by value because the loop goes on changing it. The rest is
		// captured by reference and stays alive until the joins below.
		threads[i] = std::thread([&, i]()
		{
			same[i] = true;
			for (u32 round = 0; round < 3; ++round)
			{
				bool	ok = false;
				// The && makes sure that ok is read after the call has set it. One differing round
				// out of three leaves the flag false.
				same[i] &= GenerateAndTrim(*generators[i], ok) == expected[i] && ok;
			}
		});
	}
	for (std::thread &t : threads)
		t.join();
	EXPECT_TRUE(same[0]);
	EXPECT_TRUE(same[1]);
}
