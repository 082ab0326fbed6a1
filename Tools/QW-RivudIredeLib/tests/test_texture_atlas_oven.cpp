// The atlas oven: atlases copied byte for byte without trimming, the texture
// found beside an atlas, trimmed atlases as the rectangle-list reader reads
// them, and the failures of trimming.
#include "texture_test_world.h"

#include "RivudIrede_Oven_TextureAtlas.h"

#include "im_test_env.h"

using namespace QwBakerTest;

namespace
{
	class AtlasOven : public CTextureBakeTest
	{
	protected:
		void	Trimming(const std::string &fields)
		{
			m_World.WriteConfigs("Config/RivudIrede.qwcf", { { "COvenBakeConfig_TextureAtlas", "\tTrimTexture = true;\n" + fields } });
		}
		// A texture whose left half is opaque and right half empty.
		void	HalfTexture(const std::string &path)
		{
			const PImage	image = NewImage(CImage::Format_BGRA8, 32, 32);
			u8	*texels = image->m_Frames[0].m_Maps[0].m_RawData->Data();
			for (u32 i = 0; i < 32 * 32; ++i)
				memset(texels + i * 4, (i % 32) < 16 ? 255 : 0, 4);
			WritePackImage(path, *image);
		}
		PRectangleList	Read(const std::string &text)
		{
			PRectangleList	list = Mem::New<CRectangleList>();
			CMessageStream	messages;
			EXPECT_TRUE(CRectangleList::_ParseAtlasText(CStringView(text.data(), u32(text.size())), *list, messages)) << text;
			return list;
		}
		std::string	Out(const std::string &relative) const { return m_World.OutPath("A", relative); }
	};

	std::vector<std::string>	Lines(const std::string &text)
	{
		std::vector<std::string>	lines;
		for (size_t at = 0, next; at < text.size(); at = next + 1)
		{
			next = text.find('\n', at);
			if (next == std::string::npos)
				next = text.size();
			lines.push_back(text.substr(at, next - at));
		}
		return lines;
	}
}

TEST_F(AtlasOven, CopiedWithoutTrimming)
{
	const std::string	atlas = "# frames\r\n0, 0, 0.5, 1\r\n\r\n 0.5,0,1,1 | 0,0, 1,0, 1,1, 0,1\n";
	m_World.Write("Atlases/fire.qwat", atlas);
	StartBaker({ "A" });
	std::vector<std::string>	messages;
	EXPECT_TRUE(Bake("Atlases/fire.qwat", messages));
	EXPECT_EQ(messages, std::vector<std::string>{});
	EXPECT_EQ(ReadFile(Out("Atlases/fire.qwat")), atlas);
	// The oven made its default configuration, trimming off.
	const PBaseObject	config = m_World.Cookery().ConfigFile()->FindFirstObjectOfClass(COvenBakeConfig_TextureAtlas::m_Handler);
	ASSERT_NE(config, nullptr);
	EXPECT_FALSE(HBO::Cast<COvenBakeConfig_TextureAtlas>(config.Get())->m_TrimTexture);
}

TEST_F(AtlasOven, TrimmedFramesReadBack)
{
	// Corners in any order; the third frame covers the whole texture.
	m_World.Write("Atlases/fire.qwat", "0.5, 0.5, 0.25, 0.25\n0, 0, 0.5, 0.5\n1, 1, 0, 0\n");
	HalfTexture("Atlases/fire.png");
	Trimming("\tTrimmerVertexCount = 6;\n");
	StartBaker({ "A" });
	std::vector<std::string>	messages;
	EXPECT_TRUE(Bake("Atlases/fire.qwat", messages));
	EXPECT_EQ(messages, std::vector<std::string>{});
	const std::string	text = ReadFile(Out("Atlases/fire.qwat"));
	const std::vector<std::string>	lines = Lines(text);
	ASSERT_EQ(lines.size(), 3u) << text;
	EXPECT_EQ(lines[0].substr(0, 29), "0.250,\t0.250,\t0.500,\t0.500\t|\t");
	EXPECT_EQ(lines[2].substr(0, 29), "0.000,\t0.000,\t1.000,\t1.000\t|\t");
	const PRectangleList	list = Read(text);
	ASSERT_EQ(list->RectangleCount(), 3u);
	EXPECT_EQ(list->m_TrimmedVertexCount, 6u);
	EXPECT_EQ(list->m_TrimmedVertices.Count(), 18u);
	EXPECT_EQ(list->m_TrimmedVerticesBlended.Count(), 18u);
	// The whole-texture frame's outline keeps to the opaque left half: x at most 0 in frame units.
	for (u32 v = 12; v < 18; ++v)
		EXPECT_LE(list->m_TrimmedVertices[v].x(), 0.0001f) << v;

	// Without blended frames, one outline set (the atlas's own configuration).
	m_World.WriteConfigs("Atlases/fire.qwcf", { { "COvenBakeConfig_TextureAtlas", "\tTrimTexture = true;\n\tTrimmerVertexCount = 4;\n\tTrimBlendedFrames = false;\n" } });
	m_World.Cookery().SetFlags(BakeFlag_Quiet | BakeFlag_Force);
	EXPECT_TRUE(Bake("Atlases/fire.qwat", messages));
	const PRectangleList	single = Read(ReadFile(Out("Atlases/fire.qwat")));
	EXPECT_EQ(single->m_TrimmedVertexCount, 4u);
	EXPECT_EQ(single->m_TrimmedVerticesBlended.Count(), 0u);
}

TEST_F(AtlasOven, TheTextureBesideTheAtlas)
{
	m_World.Write("Atlases/both.qwat", "0, 0, 1, 1\n");
	HalfTexture("Atlases/both.png");
	WritePackImage("Atlases/both.tga", *QwImagingTest::MakeImage(CImage::Format_BGRA8, CUint3(8, 8, 1)));
	m_World.Write("Atlases/photo.qwat", "0, 0, 1, 1\n");
	HalfTexture("Atlases/photo.jpeg");
	m_World.Write("Atlases/alone.qwat", "0, 0, 1, 1\n");
	m_World.Write("Atlases/broken.qwat", "0, 0, 1, 1\n");
	m_World.Write("Atlases/broken.dds", "DDS but not really");
	m_World.Write("Atlases/garbled.qwat", "0, 0, 1\nnot an atlas\n");
	HalfTexture("Atlases/garbled.png");
	// Colours above the JPEG's ringing around the edge; its alpha is opaque everywhere.
	Trimming("\tTrimmerThreshold = 100;\n\tTrimmerMaskRGBA = uint4(255, 255, 255, 0);\n");
	StartBaker({ "A" });
	const struct { const char *m_Atlas; bool m_Ok; std::vector<std::string> m_Messages; u32 m_Lines; } cases[] =
	{
		{ "Atlases/both.qwat", true, { "E:[TextureAtlas] WARNING : Ambiguous baking of texture-atlas: multiple possible source textures found: \"Atlases/both.tga\", will use \"Atlases/both.png\"" }, 1 },
		{ "Atlases/photo.qwat", true, {}, 1 },
		{ "Atlases/alone.qwat", false, { "E:[TextureAtlas][       A] could not find source image for trimming: \"Atlases/alone.???\"" }, 0 },
		{ "Atlases/broken.qwat", false, { "E:[TextureAtlas][       A] could not load texture \"Atlases/broken.qwat\"" }, 0 },
		// An atlas that does not read trims the whole texture as one frame.
		{ "Atlases/garbled.qwat", true, { "E:[TextureAtlas][       A] could not load qwat (atlas) file \"Atlases/garbled.qwat\"" }, 1 },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Atlas);
		std::vector<std::string>	messages;
		EXPECT_EQ(Bake(c.m_Atlas, messages), c.m_Ok);
		EXPECT_EQ(messages, c.m_Messages);
		const std::string	text = ReadFile(Out(c.m_Atlas));
		ASSERT_EQ(Lines(text).size(), c.m_Lines);
		if (c.m_Lines != 0)
		{
			// The half-opaque texture was trimmed, not the tga's random texels.
			const PRectangleList	list = Read(text);
			ASSERT_EQ(list->m_TrimmedVertexCount, 8u);
			for (u32 v = 0; v < 8; ++v)
				EXPECT_LE(list->m_TrimmedVertices[v].x(), 0.0001f) << v;
			EXPECT_EQ(Lines(text)[0].substr(0, 27), "0.000,\t0.000,\t1.000,\t1.000\t");
		}
	}
}
