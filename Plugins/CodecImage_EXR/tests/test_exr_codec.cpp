// The EXR codec: OpenEXR-made scan-line and tiled files (mip and rip levels,
// cube and latitude-longitude maps, deep files, offset windows, infinities),
// refusals, the writer's files read back by OpenEXR, and failures that never
// leave the codec as exceptions.
#include "exr_codec.h"
#include "exr_test_files.h"
#include "im_test_codec_fixture.h"
#include "qw_test_env.h"

#include "mt_half_float.h"

#include <gtest/gtest.h>

#include <ImfRgbaFile.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Flarewisp;
using namespace QwImagingTest;
using namespace QwExrTest;

namespace
{
	// The tests write their input with OpenEXR itself, load it through the codec, and compare the
	// maps, the described infos and the message texts with values computed here. The texel pattern
	// encodes column, row and level, so one wrong offset, level or face shows up as a wrong
	// number. Saving is checked the other way round: the codec writes, then OpenEXR reads the file
	// back. Refusals and cut files are judged by a null image and by the exact texts left behind.
	typedef std::vector<u8>	Bytes;

	// Texel i of a map as (r, g, b, a) floats.
	std::vector<float>	Texels(const CImageMap &map)
	{
		// The cast holds only for Fp16RGBA maps, whose texels are four tightly packed halves.
		// Texel (x, y) therefore starts at (y * w + x) * 4 in the result, and a 5 x 3 map gives 60
		// floats.
		const u16	*h = reinterpret_cast<const u16*>(map.m_RawData->Data());
		std::vector<float>	out(u64(map.m_Size.x()) * map.m_Size.y() * 4);
		for (size_t i = 0; i < out.size(); ++i)
			out[i] = HalfFloat::ToFloat(h[i]);
		return out;
	}

	// Gives the tests full paths inside the fixture's folder and the header failure text that
	// quotes such a path, so that expected messages match whatever folder a run uses.
	class ExrCodec : public TCodecFixture<CImageEXRCodec>
	{
	protected:
		// Holds the texts of the latest LoadFile it was passed to, not a running total, which is
		// why the loops below can compare it with a fresh list in each round.
		CTexts	m_Texts;
		std::string	File(const char *name) const { return m_Dir / name; }
		std::string	Failed(const char *name) const { return "EXR loader: Failed reading header: \"" + File(name) + "\""; }
	};
}

TEST_F(ExrCodec, ScanLineFilesAndWindows)
{
	WriteScanLine(File("plain.exr"), 5, 3);
	// This window spans x from -7 to -4 and y from 12 to 13. WriteScanLine counts texels from the
	// window's corner, so the loop can expect the same pattern from both files; a loader that
	// ignored the offset would read the wrong columns and rows.
	WriteScanLine(File("offset.exr"), 4, 2, -7, 12);
	for (const char *name : { "plain.exr", "offset.exr" })
	{
		SImageInfos		infos;
		// Passing infos makes the fixture ask for the description as well as the image, so a
		// complaint made by both steps appears twice in m_Texts.
		const PImage	image = LoadFile(File(name), &m_Texts, &infos);
		ASSERT_NE(image, nullptr) << name << ::testing::PrintToString(m_Texts);
		EXPECT_TRUE(m_Texts.empty()) << ::testing::PrintToString(m_Texts);
		EXPECT_EQ(image->m_Format, CImage::Format_Fp16RGBA);
		EXPECT_EQ(image->m_Flags, 0u);
		// An assertion rather than an expectation, because the next line indexes the first map.
		ASSERT_EQ(image->m_Frames[0].m_Maps.Count(), 1u);
		const CImageMap	&map = image->m_Frames[0].m_Maps[0];
		const u32		w = map.m_Size.x(), h = map.m_Size.y();
		EXPECT_EQ(infos.m_Size, CUint3(w, h, 1));
		EXPECT_EQ(infos.m_MipCount, 1u);
		EXPECT_EQ(infos.m_Format, CImage::Format_Fp16RGBA);
		const std::vector<float>	t = Texels(map);
		for (u32 y = 0; y < h; ++y)
			for (u32 x = 0; x < w; ++x)
			{
				ASSERT_EQ(t[(y * w + x) * 4 + 0], float(x + 1)) << name;
				ASSERT_EQ(t[(y * w + x) * 4 + 1], float(y + 1)) << name;
				ASSERT_EQ(t[(y * w + x) * 4 + 3], 1.0f) << name;
			}
	}
	EXPECT_EQ(LoadFile(File("offset.exr"))->m_Frames[0].m_Maps[0].m_Size, CUint3(4, 2, 1));

	// Infinities become the largest finite half; NaN stays.
	const float	inf = INFINITY;
	const std::vector<Imf::Rgba>	special = { Imf::Rgba(inf, -inf, NAN, 1.0f), Imf::Rgba(1.0f, 2.0f, 3.0f, -inf) };
	WriteScanLine(File("special.exr"), 2, 1, 0, 0, &special);
	const PImage	image = LoadFile(File("special.exr"), &m_Texts);
	ASSERT_NE(image, nullptr);
	// Halves are compared as raw bits, since a float comparison could not show that a NaN
	// survived. Indices 0 to 3 are the first texel's channels, and index 7 is the second texel's
	// alpha.
	const u16	*h = reinterpret_cast<const u16*>(image->m_Frames[0].m_Maps[0].m_RawData->Data());
	// 0x7BFF is 65504, the largest finite half; 0xFBFF is the same magnitude with the sign bit
	// set.
	EXPECT_EQ(h[0], 0x7BFFu);
	EXPECT_EQ(h[1], 0xFBFFu);
	// An all-ones exponent means infinity or NaN, and the non-zero mantissa tested next leaves
	// only NaN.
	EXPECT_EQ(h[2] & 0x7C00u, 0x7C00u);
	EXPECT_NE(h[2] & 0x03FFu, 0u) << "NaN unchanged";
	EXPECT_EQ(h[7], 0xFBFFu);
}

TEST_F(ExrCodec, TiledLevelsCubesAndEnvmaps)
{
	// Mip levels with their own sizes and texels; a ripmap gives (l, l).
	struct SCase { const char *m_Name; int m_W, m_H; Imf::LevelMode m_Mode; Imf::LevelRoundingMode m_Round; Imf::LineOrder m_Order; u32 m_Levels; bool m_Rip; };
	// The level count follows the larger side and the rounding. A width of 20 goes 20, 10, 5, 2, 1
	// when rounded down, which is 5 levels, but 20, 10, 5, 3, 2, 1 when rounded up, which is 6.
	const SCase	cases[] =
	{
		{ "one level", 20, 12, Imf::ONE_LEVEL, Imf::ROUND_DOWN, Imf::INCREASING_Y, 1, false },
		{ "mip, rounded down", 20, 12, Imf::MIPMAP_LEVELS, Imf::ROUND_DOWN, Imf::INCREASING_Y, 5, false },
		{ "mip, rounded up, decreasing rows", 20, 12, Imf::MIPMAP_LEVELS, Imf::ROUND_UP, Imf::DECREASING_Y, 6, false },
		{ "rip", 16, 16, Imf::RIPMAP_LEVELS, Imf::ROUND_DOWN, Imf::INCREASING_Y, 5, true },
		{ "rip, not square", 32, 8, Imf::RIPMAP_LEVELS, Imf::ROUND_DOWN, Imf::INCREASING_Y, 6, true },
	};
	for (const SCase &c : cases)
	{
		WriteTiled(File("tiled.exr"), c.m_W, c.m_H, c.m_Mode, -1, c.m_Round, c.m_Order);
		SImageInfos		infos;
		const PImage	image = LoadFile(File("tiled.exr"), &m_Texts, &infos);
		ASSERT_NE(image, nullptr) << c.m_Name << ::testing::PrintToString(m_Texts);
		const CTexts	rip = { "EXR loader: File contains ripmaps. Only mipmaps are currently supported." };
		// A ripmap still loads, with the warning given once by the load and once by the
		// description.
		EXPECT_EQ(m_Texts, c.m_Rip ? (CTexts{ rip[0], rip[0] }) : CTexts{}) << c.m_Name;
		EXPECT_EQ(infos.m_MipCount, c.m_Levels) << c.m_Name;
		ASSERT_EQ(image->m_Frames[0].m_Maps.Count(), c.m_Levels) << c.m_Name;
		u32	w = u32(c.m_W), h = u32(c.m_H);
		for (u32 l = 0; l < c.m_Levels; ++l)
		{
			const CImageMap	&map = image->m_Frames[0].m_Maps[l];
			EXPECT_EQ(map.m_Size, CUint3(w, h, 1)) << c.m_Name << " level " << l;
			const std::vector<float>	t = Texels(map);
			// In a ripmap that is not square, the shorter side runs out of levels first, so each
			// index is clamped to its own last level. For 32 x 8, level 4 comes from file level
			// (4, 3), which is 2 x 1 texels with blue 43.
			const u32	lx = std::min(l, u32(std::log2(c.m_W))), ly = std::min(l, u32(std::log2(c.m_H)));
			// WriteTiled stores lx * 10 + ly in blue; a mip level has equal indices, hence l * 11.
			const float	blue = float(c.m_Rip ? lx * 10 + ly : l * 11);
			for (u32 i = 0; i < w * h; ++i)
			{
				ASSERT_EQ(t[i * 4 + 0], float(i % w + 1)) << c.m_Name << " level " << l;
				ASSERT_EQ(t[i * 4 + 1], float(i / w + 1)) << c.m_Name << " level " << l;
				ASSERT_EQ(t[i * 4 + 2], blue) << c.m_Name << " level " << l;
			}
			const u32	up = c.m_Round == Imf::ROUND_UP ? 1 : 0;
			// Follows OpenEXR's own halving: after 5 x 3 comes 2 x 1 when rounded down and 3 x 2
			// when rounded up, and a side never drops below 1.
			w = w > 1 ? (w + up) / 2 : 1;
			h = h > 1 ? (h + up) / 2 : 1;
		}
	}

	// A cube strip of 64 x 384: six 64 x 64 faces a level, levels to 1 x 1
	// (the file has more, counted on the strip), faces 2 and 3 exchanged and
	// turned by 180 degrees.
	WriteTiled(File("cube.exr"), 64, 384, Imf::MIPMAP_LEVELS, Imf::ENVMAP_CUBE);
	SImageInfos		infos;
	const PImage	cube = LoadFile(File("cube.exr"), &m_Texts, &infos);
	ASSERT_NE(cube, nullptr) << ::testing::PrintToString(m_Texts);
	EXPECT_EQ(cube->m_Flags, u32(CImage::Flag_CubeMap));
	EXPECT_EQ(infos.m_Flags, u32(CImage::Flag_CubeMap));
	EXPECT_EQ(infos.m_Size, CUint3(64, 64, 1));
	EXPECT_EQ(infos.m_MipCount, 7u);
	ASSERT_EQ(cube->m_Frames[0].m_Maps.Count(), 42u);
	for (u32 f = 0; f < 6; ++f)
		for (u32 l = 0; l < 7; ++l)
		{
			// Maps are ordered face by face, with all levels of one face before the next, so face
			// 2 at level 3 is map 17.
			const CImageMap	&map = cube->m_Frames[0].m_Maps[f * 7 + l];
			const u32		side = 64 >> l;
			ASSERT_EQ(map.m_Size, CUint3(side, side, 1)) << f << " " << l;
			const u32		strip = f == 2 ? 3 : f == 3 ? 2 : f;
			const bool		turned = f == 2 || f == 3;
			const std::vector<float>	t = Texels(map);
			for (u32 i = 0; i < side * side; ++i)
			{
				// Turning a square by 180 degrees reverses its texel order, so the first texel
				// comes from the last one of the strip's face.
				const u32	j = turned ? side * side - 1 - i : i;		// texel of the strip's face
				ASSERT_EQ(t[i * 4 + 0], float(j % side + 1)) << "face " << f << " level " << l << " texel " << i;
				// Green counts rows down the whole strip, so it also proves which face was taken.
				// Face 2 at level 0 starts with strip texel 4095 of face 3: red 64, green 3 * 64 +
				// 63 + 1 = 256.
				ASSERT_EQ(t[i * 4 + 1], float(strip * side + j / side + 1)) << "face " << f << " level " << l << " texel " << i;
				ASSERT_EQ(t[i * 4 + 2], float(l * 11)) << "face " << f << " level " << l;
			}
		}

	// A strip shorter than its faces: rows it holds, zeros after them.
	WriteTiled(File("short.exr"), 8, 4, Imf::ONE_LEVEL, Imf::ENVMAP_CUBE);
	// Four rows cannot give six faces even one row each, so the loader takes 8 x 8 faces and only
	// the first face overlaps the strip.
	const PImage	shortCube = LoadFile(File("short.exr"), &m_Texts);
	ASSERT_NE(shortCube, nullptr) << ::testing::PrintToString(m_Texts);
	ASSERT_EQ(shortCube->m_Frames[0].m_Maps.Count(), 6u);
	EXPECT_EQ(shortCube->m_Frames[0].m_Maps[0].m_Size, CUint3(8, 8, 1)) << "the face height falls back to the width";
	const std::vector<float>	first = Texels(shortCube->m_Frames[0].m_Maps[0]);
	// With 8 texels a row, index 31 ends row 3, whose green is 4, and index 32 begins the first
	// row without data.
	EXPECT_EQ(first[31 * 4 + 1], 4.0f) << "the strip's last row";
	EXPECT_EQ(first[32 * 4 + 1], 0.0f) << "past the strip";
	EXPECT_EQ(Texels(shortCube->m_Frames[0].m_Maps[5]), std::vector<float>(8 * 8 * 4, 0.0f));

	// Latitude-longitude maps are refused; the description says so and succeeds.
	WriteTiled(File("latlong.exr"), 32, 16, Imf::ONE_LEVEL, Imf::ENVMAP_LATLONG);
	EXPECT_EQ(LoadFile(File("latlong.exr"), &m_Texts, &infos), nullptr);
	const std::string	envmap = "EXR loader: Unsupported envmap type: ENVMAP_LATLONG (0)";
	EXPECT_EQ(m_Texts, (CTexts{ envmap, envmap }));
	EXPECT_EQ(infos.m_Format, CImage::Format_Fp16RGBA);
	CMessageStream	messages;
	// Called directly because LoadFile hands back only the image, while the point here is that the
	// description returns true.
	EXPECT_TRUE(m_Codec.FileLoadInfos(File::DefaultFileSystem(), Path("latlong.exr"), true, infos, messages));
}

TEST_F(ExrCodec, RefusalsSayWhyOrNothing)
{
	// Not OpenEXR: nothing said.
	WriteBytes(File("noise.exr"), RandomBytes(100, 2));
	SImageInfos	infos;
	EXPECT_EQ(LoadFile(File("noise.exr"), &m_Texts, &infos), nullptr);
	EXPECT_TRUE(m_Texts.empty()) << ::testing::PrintToString(m_Texts);
	CMessageStream	messages;
	EXPECT_FALSE(m_Codec.FileLoadInfos(File::DefaultFileSystem(), Path("noise.exr"), true, infos, messages));
	// Deep files: the deep error, and the description adds its header error.
	WriteDeep(File("deep.exr"));
	EXPECT_EQ(LoadFile(File("deep.exr"), &m_Texts, &infos), nullptr);
	const std::string	deep = "EXR loader: Deep image files are not supported";
	// The first text comes from the load, the other two from the description.
	EXPECT_EQ(m_Texts, (CTexts{ deep, deep, Failed("deep.exr") }));
	EXPECT_EQ(LoadFile(File("missing.exr"), &m_Texts), nullptr);
	EXPECT_EQ(m_Texts, CTexts{ "EXR loader: Failed loading image file" });

	// A file cut anywhere: a failure with its message, never an exception.
	WriteTiled(File("whole.exr"), 40, 24, Imf::MIPMAP_LEVELS);
	WriteScanLine(File("lines.exr"), 40, 24);
	for (const char *name : { "whole.exr", "lines.exr" })
	{
		const Bytes	whole = ReadFile(File(name));
		// The cuts fall right after the magic number and version, early in the header, a third of
		// the way in, and just short of the end, where only pixel data is lost.
		for (size_t cut : { size_t(8), size_t(40), whole.size() / 3, whole.size() - 30 })
		{
			WriteBytes(File("cut.exr"), Bytes(whole.begin(), whole.begin() + cut));
			const PImage	image = LoadFile(File("cut.exr"), &m_Texts);
			EXPECT_EQ(image, nullptr) << name << " " << cut;
			ASSERT_FALSE(m_Texts.empty()) << name << " " << cut;
			// Only the last text is compared, so other messages may come before it; the assertion
			// above keeps back() off an empty list.
			const std::string	&t = m_Texts.back();
			EXPECT_TRUE(t == Failed("cut.exr") || t == "EXR loader: Failed reading pixels" || t == "EXR loader: Failed reading tiled pixels") << name << " " << cut << ": " << t;
		}
	}

	// A window whose texels do not fit a surface is refused before anything of its size.
	{
		// Corners are inclusive, so this is 40000 x 40000 texels; at 8 bytes each they would need
		// 12.8 billion bytes.
		const Imath::Box2i	window(Imath::V2i(0, 0), Imath::V2i(39999, 39999));
		Imf::Header			header(window, window);
		// Only the header: OpenEXR writes the offsets when the file closes.
		{
			Imf::RgbaOutputFile	file(File("huge.exr").c_str(), header, Imf::WRITE_RGBA);
		}
		// Begins after the file is written, so that OpenEXR's buffers for writing are not counted.
		// The 1 MiB bound fails if the loader allocates for the window before refusing it.
		CScopedLargestAllocation	largest;
		EXPECT_EQ(LoadFile(File("huge.exr"), &m_Texts), nullptr);
		EXPECT_LT(CScopedLargestAllocation::Largest(), 1u << 20);
		EXPECT_EQ(m_Texts, CTexts{ "EXR loader: Corrupt file: level 0 of 40000 x 40000 texels takes more than an image surface holds (\"" + File("huge.exr") + "\")" });
	}
}

TEST_F(ExrCodec, SavesOneLevelReadBackByOpenExr)
{
	// A cube map writes only its first selected face's first level.
	const PImage	cube = MakeImage(CImage::Format_BGRA8, CUint3(8, 8, 1), 2, 6, 5);
	SImageSaveRange	range;
	range.m_Layer = 3;
	range.m_MipFirst = 1;
	ASSERT_TRUE(Save(*cube, Path("face.exr"), range));
	Imf::RgbaInputFile	file(File("face.exr").c_str());
	const Imath::Box2i	window = file.dataWindow();
	EXPECT_EQ(window.max.x - window.min.x + 1, 4);
	EXPECT_EQ(window.max.y - window.min.y + 1, 4);
	EXPECT_EQ(file.compression(), Imf::ZIP_COMPRESSION);
	EXPECT_EQ(file.lineOrder(), Imf::INCREASING_Y);
	EXPECT_EQ(file.channels(), Imf::WRITE_RGBA);
	std::vector<Imf::Rgba>	pixels(16);
	file.setFrameBuffer(pixels.data(), 1, 4);
	file.readPixels(0, 3);
	CImageSurface	expected(cube->m_Frames[0].m_Maps[3 * 2 + 1], CImage::Format_BGRA8);
	ASSERT_TRUE(expected.Convert(CImage::Format_Fp16RGBA));
	// Byte equality is fair because ZIP compression is lossless and Imf::Rgba has the same four
	// halves as an Fp16RGBA texel: 16 texels of 8 bytes.
	EXPECT_EQ(memcmp(pixels.data(), expected.m_RawData->Data(), 16 * 8), 0);
	// And loads back as written.
	const PImage	back = Load(Path("face.exr"));
	ASSERT_NE(back, nullptr);
	EXPECT_EQ(memcmp(back->m_Frames[0].m_Maps[0].m_RawData->Data(), expected.m_RawData->Data(), 16 * 8), 0);

	EXPECT_EQ(m_Codec.EstimateSaveSize(range, *cube), 0u) << "an Invalid range format";
	range.m_Format = CImage::Format_BGRA8;
	// The estimate is for the selected 4 x 4 level at 8 bytes a texel, 128 bytes, not for the
	// whole cube.
	EXPECT_EQ(m_Codec.EstimateSaveSize(range, *cube), 4u * 4 * 8);
	EXPECT_EQ(m_Codec.FormatSupportLevel(CImage::Format_Fp16RGBA), 2u);
	EXPECT_EQ(m_Codec.FormatSupportLevel(CImage::Format_BGRA8), 1u);
	EXPECT_EQ(m_Codec.FormatSupportLevel(CImage::Format_PVRTC1_RGB4), 0u);
	EXPECT_EQ(m_Codec.FormatSupportLevel(CImage::Format_Invalid), 0u);
}

TEST_F(ExrCodec, SaveRefusalsAndFailedWrites)
{
	ASSERT_NE(StartupPlugin_image_codec_exr(), nullptr);
	EXPECT_TRUE(SavesLoggingItsLine(*MakeImage(CImage::Format_BGRA8, CUint3(2, 2, 1)), "logged.exr", "ImageCodec|EXR", "EXR"));
	ShutdownPlugin_image_codec_exr();
	const PImage	image = MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1));
	ExpectSharedSaveRefusals(*image, "EXR writer", "exr", "Failed opening image file");
	CTexts			texts;
	EXPECT_FALSE(Save(*MakeImage(CImage::Format_PVRTC1_RGB4, CUint3(8, 8, 1)), Path("a.exr"), SImageSaveRange(), &texts));
	EXPECT_EQ(texts, CTexts{ "EXR writer: Cannot convert from format PVRTC1_RGB4 to Invalid" });
	// A stream that takes only part of the file.
	Exr::SSavePlan	plan;
	CMessageStream	messages;
	// One plan serves all three streams below, so a failed write must leave it usable.
	ASSERT_TRUE(Exr::PrepareSave(*image, SImageSaveRange(), messages, plan));
	for (u32 room : { 0u, 100u, 300u })
	{
		// The extra byte gives the stream a real buffer even when the room is 0.
		Bytes			buffer(room + 1);
		CMemoryStream	stream(buffer.data(), room);
		// A fresh message stream in each round keeps the expected list at exactly one text.
		CMessageStream	m;
		EXPECT_FALSE(Exr::Write(stream, plan, CString("x.exr"), m)) << room;
		EXPECT_EQ(MessageTexts(m), CTexts{ "EXR writer: Failed writing image file \"x.exr\"" }) << room;
	}
}
