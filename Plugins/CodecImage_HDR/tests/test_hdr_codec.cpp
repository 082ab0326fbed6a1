// The HDR codec: the RGBE rule on both half-float paths, every header form
// (orientations, exposure, formats, refusals), both pixel schemes with their
// truncations and corruptions, sizes refused before allocation, the writer's
// three schemes with their exact sizes and estimates, and ImageMagick's files
// both ways.
#include "hdr_codec.h"
#include "hdr_test_paths.h"
#include "im_test_codec_fixture.h"
#include "qw_test_env.h"

#include "kr_caps_cpu.h"
#include "mt_half_float.h"
#include "mt_half_float_bulk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Flarewisp;
using namespace QwImagingTest;

namespace
{
	typedef std::vector<u8>	Bytes;

	Bytes	Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

	// A file: header lines, the resolution line, then `pixels`.
	Bytes	HdrFile(const std::string &resolution, const Bytes &pixels, const std::string &lines = "FORMAT=32-bit_rle_rgbe\n")
	{
		// The lone line feed after `lines` is the blank line that ends the header variables.
		// `lines` must therefore end with a line feed of its own.
		return Concat(Text("#?RADIANCE\n" + lines + "\n" + resolution + "\n"), pixels);
	}

	// Every half of the first map as a float, four to a texel, so channel k of texel i is at i * 4
	// + k.
	std::vector<float>	Floats(const CImage &image)
	{
		const CImageMap	&map = image.m_Frames[0].m_Maps[0];
		const u16	*h = reinterpret_cast<const u16*>(map.m_RawData->Data());
		std::vector<float>	out(map.m_RawData->DataSize() / 2);
		for (size_t i = 0; i < out.size(); ++i)
			out[i] = HalfFloat::ToFloat(h[i]);
		return out;
	}

	// The raw bits, for checks where comparing floats is too loose: +0 and -0 are equal as floats
	// but not as bits.
	std::vector<u16>	Halves(const CImage &image)
	{
		const CImageMap	&map = image.m_Frames[0].m_Maps[0];
		const u16	*h = reinterpret_cast<const u16*>(map.m_RawData->Data());
		return std::vector<u16>(h, h + map.m_RawData->DataSize() / 2);
	}

	// An Fp32RGBA image of w x h texels.
	PImage	FloatImage(u32 w, u32 h, const std::vector<float> &texels)
	{
		PImage	image = Mem::New<CImage>();
		image->m_Format = CImage::Format_Fp32RGBA;
		image->m_Frames.PushBack(CImageFrame());
		image->m_Frames[0].m_Maps.PushBack(CImageMap(CUint3(w, h, 1), CRefCountedMemoryBuffer::Alloc(u32(texels.size() * 4), 16, texels.data(), u32(texels.size() * 4))));
		return image;
	}

	// A repeatable picture for a given seed that gives each scheme something to work on: red ramps
	// along the row, green alternates flat stretches of up to 7 pixels with noise, and blue is
	// constant within a row, which suits component runs.
	std::vector<float>	Smooth(u32 w, u32 h, u32 seed)
	{
		std::vector<float>	t(u64(w) * h * 4);
		const Bytes	noise = RandomBytes(t.size(), seed);
		for (u32 i = 0; i < w * h; ++i)
		{
			const u32	x = i % w, y = i / w;
			t[i * 4 + 0] = 0.25f + 3.0f * float(x) / float(w);
			t[i * 4 + 1] = (x / 7 + y) % 3 == 0 ? 0.5f : 0.5f + float(noise[i * 4]) / 64.0f;
			t[i * 4 + 2] = float(y) / 4.0f;
			t[i * 4 + 3] = 1.0f;
		}
		return t;
	}

	// ImageMagick's decoding of a file as float RGB, as stored (told that the
	// values need no transfer function, it keeps them linear).
	std::vector<float>	MagickFloats(const std::string &path)
	{
		const Bytes	raw = CommandOutput("convert-im6.q16 '" + path + "' -set colorspace sRGB -depth 32 -define quantum:format=floating-point rgb:-");
		// Four bytes a float and three floats a pixel, without alpha, so indices step by 3 here
		// and by 4 in Floats.
		std::vector<float>	out(raw.size() / 4);
		memcpy(out.data(), raw.data(), out.size() * 4);
		return out;
	}

	// The tests read `m_Texts` right after a load and expect it to hold that load's messages only.
	class HdrCodec : public TCodecFixture<CImageHDRCodec>
	{
	protected:
		CTexts	m_Texts;
		PImage	LoadHdr(const Bytes &file, SImageInfos *infos = nullptr) { return LoadBytes(file, &m_Texts, infos); }
		// The message quotes the path, so this must name the file LoadBytes stores its bytes in.
		std::string	Failed() const { return "HDR loader: Failed reading header: \"" + m_Dir / "in.bin" + "\""; }
	};
}

TEST_F(HdrCodec, RgbeToHalfGivesTheSameBitsOnEveryPath)
{
	struct SCase { u8 m_RGBE[4]; float m_Expected[3]; };
	// Expected values follow byte x 2^(E - 136): with E = 129 the factor is 1/128, so 128, 64, 32
	// give 1, 0.5 and 0.25. The other rows sit at the ends of the half range, where the two
	// conversion paths could most easily differ.
	const SCase	cases[] =
	{
		{ { 128, 64, 32, 129 }, { 1.0f, 0.5f, 0.25f } },
		{ { 255, 255, 255, 0 }, { 0.0f, 0.0f, 0.0f } },
		{ { 64, 128, 0, 132 }, { 4.0f, 8.0f, 0.0f } },
		{ { 200, 255, 1, 145 }, { 65504.0f, 65504.0f, 512.0f } },		// 200 x 2^9 clamps
		{ { 128, 255, 129, 113 }, { 0.0f, 0.0f, 0.0f } },				// 2^-16 and the like: below the smallest normal half
		{ { 128, 0, 0, 115 }, { 0.00006103515625f, 0.0f, 0.0f } },		// 2^-14, the smallest normal half
	};
	Bytes	pixels;
	for (const SCase &c : cases)
		pixels.insert(pixels.end(), c.m_RGBE, c.m_RGBE + 4);
	// Long enough that the bulk conversion takes its wide loops too.
	const Bytes	noise = RandomBytes(4 * 300, 8);
	// 306 pixels in one row, which the loader converts in batches of 128, 128 and 50, so a partial
	// last batch is covered as well.
	const u32	w = u32(std::size(cases)) + 300;
	const Bytes	file = HdrFile("-Y 1 +X " + std::to_string(w), Concat(pixels, noise));

	CPU::CCaps	*caps = CPU::MutableCaps();
	ASSERT_NE(caps, nullptr);
	// The feature mask is shared state, saved here and put back at the end so that other tests see
	// the real CPU.
	const u64	saved = caps->m_EnabledFeatures;
	std::vector<u16>	first;
	for (bool f16c : { true, false })
	{
		caps->SetEnabledFeatures(f16c ? saved : saved & ~CPU::FeatureBit(CPU::Feature_F16C));
		// Confirms that the switch took effect; otherwise both passes could run the same path and
		// prove nothing. F16C also needs AVX, and on a CPU without it both passes are scalar.
		EXPECT_EQ(HalfFloat::Bulk::F16CSupported(), f16c && (saved & CPU::FeatureBit(CPU::Feature_F16C)) != 0 && caps->HasFeature(CPU::Feature_AVX));
		const PImage	image = LoadHdr(file);
		ASSERT_NE(image, nullptr) << ::testing::PrintToString(m_Texts);
		EXPECT_TRUE(m_Texts.empty()) << ::testing::PrintToString(m_Texts);
		EXPECT_EQ(image->m_Format, CImage::Format_Fp16RGBA);
		const std::vector<float>	values = Floats(*image);
		for (size_t i = 0; i < std::size(cases); ++i)
		{
			for (u32 k = 0; k < 3; ++k)
				EXPECT_EQ(values[i * 4 + k], cases[i].m_Expected[k]) << "case " << i << " channel " << k << " f16c " << f16c;
			EXPECT_EQ(values[i * 4 + 3], 1.0f);
		}
		// Index 16 is the red of the fifth case, 128 x 2^(113 - 136) = 2^-16. A half could hold
		// that as a subnormal, so this pins down that it is flushed, and to positive zero.
		EXPECT_EQ(Halves(*image)[4 * 4], 0x0000u) << "2^-16 is +0";
		// The first pass sets the reference and the second must match it bit for bit, the 300
		// random pixels included, for which there is no table of expected values.
		if (first.empty())
			first = Halves(*image);
		else
			EXPECT_EQ(Halves(*image), first) << "the scalar path gives the F16C path's bits";
	}
	caps->SetEnabledFeatures(saved);
}

TEST_F(HdrCodec, ResolutionLinesOrientTheRows)
{
	// Six pixels in file order: red values 1 to 6 (bytes 128 x 2^(E-136) with E = 136 + k - 7).
	Bytes	pixels;
	for (u32 i = 0; i < 6; ++i)
	{
		// The exponent is 129 for all six pixels; only the red byte, replaced below, tells them
		// apart.
		const u8	p[4] = { u8(128), 0, 0, u8(129 + (i == 0 ? 0 : 0)) };
		pixels.insert(pixels.end(), p, p + 4);
		pixels[i * 4] = u8(16 * (i + 1));		// 16 x (i + 1) x 2^-7 = (i + 1) / 8
	}
	// `m_Order` lists, texel by texel from the top left, which file pixel must land there, counted
	// from 1.
	struct SCase { const char *m_Line; u32 m_W, m_H; std::vector<u32> m_Order; bool m_Rotated; };
	// The first axis gives the number of scanlines and the second their length, so "+X 3 -Y 2"
	// loads as 2 wide and 3 high. Its file rows are 1 2, 3 4 and 5 6: placed bottom first they
	// read 5 6, 3 4, 1 2, and mirroring each row gives 6 5 4 3 2 1.
	const SCase	cases[] =
	{
		{ "-Y 2 +X 3", 3, 2, { 1, 2, 3, 4, 5, 6 }, false },
		{ "+Y 2 +X 3", 3, 2, { 4, 5, 6, 1, 2, 3 }, false },
		{ "-Y 2 -X 3", 3, 2, { 3, 2, 1, 6, 5, 4 }, false },
		{ "+X 3 -Y 2", 2, 3, { 6, 5, 4, 3, 2, 1 }, true },	// +3 first: bottom row first; -2: rows mirrored
		{ "-y 2 +x 3 trailing words", 3, 2, { 1, 2, 3, 4, 5, 6 }, false },
		{ "Y 2  X\t3", 3, 2, { 4, 5, 6, 1, 2, 3 }, false },	// no signs: both "+"
	};
	for (const SCase &c : cases)
	{
		SImageInfos		infos;
		const PImage	image = LoadHdr(HdrFile(c.m_Line, pixels), &infos);
		ASSERT_NE(image, nullptr) << c.m_Line << ::testing::PrintToString(m_Texts);
		EXPECT_EQ(image->m_Frames[0].m_Maps[0].m_Size, CUint3(c.m_W, c.m_H, 1)) << c.m_Line;
		// The description must report the same size as the load, also for the rotated form.
		EXPECT_EQ(infos.m_Size, CUint3(c.m_W, c.m_H, 1)) << c.m_Line;
		const std::vector<float>	v = Floats(*image);
		// Eighths up to 6/8 are exact in RGBE and in half floats, so the values can be compared
		// for equality.
		for (u32 i = 0; i < 6; ++i)
			EXPECT_EQ(v[i * 4] * 8.0f, float(c.m_Order[i])) << c.m_Line << " texel " << i;
		// Rotation is only a warning: the image still loads, laid out as the table says.
		const CTexts	rotation = { "HDR loader: HDR file has a rotate flag, which is not yet handled. It might appear with an incorrect orientation." };
		EXPECT_EQ(m_Texts, c.m_Rotated ? rotation : CTexts{}) << c.m_Line;
	}
}

TEST_F(HdrCodec, HeaderVariablesAndRefusals)
{
	// Decodes to (1, 0.5, 0.25), so the red read back below is directly the exposure factor.
	const Bytes		pixel = { 128, 64, 32, 129 };
	const std::string	support = ImageCodec::kSupportLine;
	// Exposure divides every value; several lines multiply up; 0 is ignored.
	struct SExposure { const char *m_Lines; float m_Red; };
	// The second entry shows three things at once: the name matches in lower case, blanks around
	// "=" are accepted, and two lines of 2 make 4, so red is 0.25.
	const SExposure	exposures[] =
	{
		{ "EXPOSURE=2\n", 0.5f }, { "exposure = 2\nExposure= 2\n", 0.25f }, { "EXPOSURE=0\n", 1.0f }, { "EXPOSURE=  0.5\n", 2.0f },
	};
	for (const SExposure &e : exposures)
	{
		const PImage	image = LoadHdr(HdrFile("-Y 1 +X 1", pixel, std::string("FORMAT=32-bit_rle_rgbe\n") + e.m_Lines));
		ASSERT_NE(image, nullptr) << e.m_Lines;
		EXPECT_EQ(Floats(*image)[0], e.m_Red) << e.m_Lines;
	}
	// An exposure that is no number fails the whole header, unlike the 0 above.
	EXPECT_EQ(LoadHdr(HdrFile("-Y 1 +X 1", pixel, "FORMAT=32-bit_rle_rgbe\nEXPOSURE=bright\n")), nullptr);
	EXPECT_EQ(m_Texts, CTexts{ Failed() });

	// Comments, other variables, and the XYZ format read as RGB.
	const PImage	xyz = LoadHdr(Concat(Text("#?RGBE\n# a comment = format\nGAMMA=1\n@@\nformat=32-bit_rle_xyze\n\n-Y 1 +X 1\n"), pixel));
	// Also covers the other signature, a comment containing "=", a line that is no variable, and a
	// lower-case format name.
	ASSERT_NE(xyz, nullptr) << ::testing::PrintToString(m_Texts);
	EXPECT_EQ(m_Texts, CTexts{ "HDR loader: HDR file is in CIE XYZ format, not RGB. Conversion from XYZ to RGB not implemented in HDR loader, will be reinterpreted as RGB." });
	// Green is still 0.5, so the warning is all that XYZ adds: the values pass through
	// unconverted.
	EXPECT_EQ(Floats(*xyz)[1], 0.5f);

	// No format line: nothing loads, nothing is said.
	EXPECT_EQ(LoadHdr(HdrFile("-Y 1 +X 1", pixel, "GAMMA=1\n")), nullptr);
	EXPECT_TRUE(m_Texts.empty()) << ::testing::PrintToString(m_Texts);
	// A format value with a carriage return or trailing blank is unknown; a long one is cut.
	EXPECT_EQ(LoadHdr(HdrFile("-Y 1 +X 1", pixel, "FORMAT=32-bit_rle_rgbe\r\n")), nullptr);
	// Exactly one message: an unknown format is reported once and no Failed() line follows it.
	EXPECT_EQ(m_Texts, CTexts{ "HDR loader: Unknown format \"32-bit_rle_rgbe\r\"\n" + support });
	EXPECT_EQ(LoadHdr(HdrFile("-Y 1 +X 1", pixel, "FORMAT=0123456789012345678901234567890123\n")), nullptr);
	ASSERT_EQ(m_Texts.size(), 1u);
	// The 34-character value is shown as its first 28 characters and "...".
	EXPECT_EQ(m_Texts[0], "HDR loader: Unknown format \"0123456789012345678901234567...\"\n" + support);

	// `m_Load` holds the messages expected first, in order. Most cases give a specific reason and
	// then Failed(); the others give Failed() alone.
	struct SRefusal { const char *m_Name; Bytes m_File; CTexts m_Load; };
	const std::string	truncated = "HDR loader: Truncated header: invalid image size\n" + support;
	const SRefusal	refusals[] =
	{
		{ "not Radiance", Concat(Text("#?RADIANC\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n"), pixel), { Failed() } },
		{ "no resolution line", Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n"), { truncated, Failed() } },
		{ "a zero size", HdrFile("-Y 0 +X 4", pixel), { truncated, Failed() } },
		{ "the same letter twice", HdrFile("-Y 1 +Y 1", pixel), { Failed() } },
		{ "a missing value", HdrFile("-Y 1 +X", pixel), { Failed() } },
		{ "no line feed after the size", Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1 "), { "HDR loader: Failed reading header: Unexpected character after image size: 00\n" + support, Failed() } },
		{ "a zero byte after the size", Concat(Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1"), { 0, 1, 2, 3 }), { "HDR loader: Failed reading header: Unexpected character after image size: 00\n" + support, Failed() } },
	};
	for (const SRefusal &r : refusals)
	{
		CMessageStream	messages;
		EXPECT_EQ(LoadHdr(r.m_File), nullptr) << r.m_Name;
		// Compares only as many leading messages as the case lists, since more may follow. The
		// `min` keeps the slice inside `m_Texts` when there are fewer, and the comparison then
		// fails.
		const CTexts	load(m_Texts.begin(), m_Texts.begin() + std::min(m_Texts.size(), r.m_Load.size()));
		EXPECT_EQ(load, r.m_Load) << r.m_Name << ::testing::PrintToString(m_Texts);
	}
	// A file that can't be opened is reported, while an empty one is refused without a word.
	EXPECT_EQ(LoadFile(m_Dir / "missing.hdr", &m_Texts), nullptr);
	EXPECT_EQ(m_Texts, CTexts{ "HDR loader: Failed opening file for reading: \"" + m_Dir / "missing.hdr" + "\"" });
	WriteBytes(m_Dir / "empty.hdr", {});
	EXPECT_EQ(LoadFile(m_Dir / "empty.hdr", &m_Texts), nullptr);
	EXPECT_TRUE(m_Texts.empty());

	// The description reads at most 2047 bytes: a resolution line after them
	// leaves the size 0, and the description still succeeds.
	const std::string	longComment = "# " + std::string(2100, 'c') + "\n";
	SImageInfos	infos;
	// A size no result here can have, so the zeros checked below must have been written by the
	// call.
	infos.m_Size = CUint3(9, 9, 9);
	CMessageStream	messages;
	// The format line comes before the 2103-byte comment, so the cut falls between the format and
	// the resolution line.
	WriteBytes(m_Dir / "long.hdr", HdrFile("-Y 1 +X 1", pixel, "FORMAT=32-bit_rle_rgbe\n" + longComment));
	EXPECT_TRUE(m_Codec.FileLoadInfos(File::DefaultFileSystem(), Path("long.hdr"), true, infos, messages));
	EXPECT_EQ(infos.m_Size, CUint3(0, 0, 1));
	EXPECT_EQ(infos.m_Format, CImage::Format_Fp16RGBA);
	EXPECT_NE(Load(Path("long.hdr")), nullptr) << "the load reads it all";

	// A size beyond what a surface holds is refused before anything is allocated.
	CScopedLargestAllocation	largest;
	EXPECT_EQ(LoadHdr(HdrFile("-Y 40000 +X 40000", pixel)), nullptr);
	// 40000 x 40000 pixels at 8 bytes are 12.8 billion bytes. Staying under 1 MiB shows that the
	// header's size alone led to no pixel buffer.
	EXPECT_LT(CScopedLargestAllocation::Largest(), 1u << 20);
	ASSERT_FALSE(m_Texts.empty());
	EXPECT_EQ(m_Texts[0], "HDR loader: Corrupt file: 40000 x 40000 pixels take 12800000000 bytes, more than an image surface holds");
}

TEST_F(HdrCodec, DamagedScanlinesKeepWhatWasDecoded)
{
	// Three rows of 12 make 36 texels, which is also the `m_Decoded` value that means an undamaged
	// file.
	const u32	W = 12;
	const std::string	res = "-Y 3 +X 12";
	const Bytes	one = { 128, 128, 128, 129 };		// (1, 1, 1)
	// Component scanline: planes of runs and literals.
	auto	component = [&](u8 value)
	{
		// The head is 2, 2 and the width, high byte first. Each colour plane then takes 9 bytes, a
		// run of 6 and a literal of 6, and the exponent plane takes 2, for 33 bytes a row.
		Bytes	b = { 2, 2, 0, u8(W) };
		for (u32 c = 0; c < 3; ++c)
		{
			const Bytes	plane = { 128 + 6, value, 6, value, value, value, value, value, value };
			b.insert(b.end(), plane.begin(), plane.end());
		}
		const Bytes	e = { 128 + 12, 129 };
		return Concat(b, e);
	};
	// Colour bytes 128, 64 and 32 with E = 129 decode to 1, 0.5 and 0.25, so each row can be told
	// from the others.
	const Bytes	good = Concat(component(128), component(64));
	const Bytes	third = component(32);
	struct SCase { const char *m_Name; Bytes m_Pixels; u32 m_Decoded; };		// texels decoded before the damage
	// The cases show two ways of keeping pixels. A damaged component row is blanked whole, so 24
	// stays 24 even when two of its planes were complete. A damaged pixel row keeps its start: 17
	// is one full row and 5 pixels. A marker at a row's start has no pixel to repeat, so nothing
	// of that row is kept.
	const SCase	cases[] =
	{
		{ "all three rows", Concat(good, third), 36 },
		{ "third scanline cut in its third plane", Concat(good, Bytes(third.begin(), third.begin() + 4 + 9 + 9 + 4)), 24 },
		{ "a run crossing its plane's end", Concat(good, Concat(Bytes{ 2, 2, 0, 12, 128 + 13, 5 }, Bytes(40, 1))), 24 },
		{ "a literal crossing its plane's end", Concat(good, Concat(Bytes{ 2, 2, 0, 12, 13 }, Bytes(40, 1))), 24 },
		{ "flat pixels cut in the second row", Concat(Concat(Bytes(), [&] { Bytes b; for (u32 i = 0; i < 17; ++i) b = Concat(b, one); return b; }()), { 1, 2 }), 17 },
		{ "a marker at the start of a row", Concat(Bytes{ 1, 1, 1, 5 }, one), 0 },
		{ "a count of 0", Concat(one, Bytes{ 1, 1, 1, 0 }), 1 },
	};
	for (const SCase &c : cases)
	{
		const PImage	image = LoadHdr(HdrFile(res, c.m_Pixels));
		ASSERT_NE(image, nullptr) << c.m_Name << ::testing::PrintToString(m_Texts);
		// One warning per file, however many rows are blanked after the damage.
		EXPECT_EQ(m_Texts, c.m_Decoded == 36 ? CTexts{} : CTexts{ "HDR loader: Truncated or corrupt file" }) << c.m_Name;
		const std::vector<float>	v = Floats(*image);
		for (u32 i = 0; i < 3 * W; ++i)
		{
			// "-Y": the file's rows top first.
			const u32	texel = i;
			// A first byte of 2 marks the component cases, whose rows halve from 1.0: 128 >> 1 is
			// 64, or 0.5. The pixel cases use one colour, so each decoded texel is 1.0.
			const float	expected = i >= c.m_Decoded ? 0.0f : (c.m_Pixels[0] == 2 ? float(128 >> (i / W)) / 128.0f : 1.0f);
			ASSERT_EQ(v[texel * 4], expected) << c.m_Name << " texel " << i;
			// Blanked texels are opaque black, not transparent.
			ASSERT_EQ(v[texel * 4 + 3], 1.0f) << c.m_Name << " texel " << i;
		}
	}
}

TEST_F(HdrCodec, RepeatMarkersMakeOneCount)
{
	const Bytes	red = { 128, 0, 0, 129 };
	const Bytes	green = { 0, 128, 0, 129 };
	struct SCase { const char *m_Name; u32 m_Width; Bytes m_Pixels; u32 m_Reds; bool m_Damaged; };
	// First case: 43 + 1 x 256 = 299 repeats after the red pixel itself make 300 reds. Third: the
	// count is 2, the markers with 0 add nothing and the 9 is dropped, leaving 3 reds. Fourth:
	// five markers add 1 red, then the sixth adds 3 more, for 5 in all.
	const SCase	cases[] =
	{
		{ "two markers: 43 + 256", 301, Concat(red, Concat(Bytes{ 1, 1, 1, 43, 1, 1, 1, 1 }, green)), 300, false },
		{ "a count cut to the row", 5, Concat(red, Bytes{ 1, 1, 1, 200 }), 5, false },
		{ "a fifth marker is consumed", 4, Concat(red, Concat(Bytes{ 1, 1, 1, 2, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 9 }, green)), 3, false },
		{ "a sixth starts a new count", 5, Concat(red, Bytes{ 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 3 }), 5, false },
	};
	for (const SCase &c : cases)
	{
		const PImage	image = LoadHdr(HdrFile("-Y 1 +X " + std::to_string(c.m_Width), c.m_Pixels));
		ASSERT_NE(image, nullptr) << c.m_Name;
		// A count that runs past the row is cut without a warning, so the 200 in the second case
		// is not damage.
		EXPECT_EQ(m_Texts.empty(), !c.m_Damaged) << c.m_Name << ::testing::PrintToString(m_Texts);
		const std::vector<float>	v = Floats(*image);
		for (u32 x = 0; x < c.m_Width; ++x)
		{
			ASSERT_EQ(v[x * 4], x < c.m_Reds ? 1.0f : 0.0f) << c.m_Name << " pixel " << x;
			// Green after the reds shows that decoding resumed at the right byte once the markers
			// were consumed.
			ASSERT_EQ(v[x * 4 + 1], x < c.m_Reds ? 0.0f : 1.0f) << c.m_Name << " pixel " << x;
		}
	}
}

TEST_F(HdrCodec, WriterSchemesSizesAndEstimates)
{
	// The pixel rule: premultiplied, 128 x 2^(E-128) ...
	const PImage	pixel = FloatImage(2, 1, { 1.0f, 0.5f, 0.25f, 1.0f, 1.0f, 0.5f, 0.25f, 0.5f });
	SImageSaveRange	flat;
	flat.m_Flags = 2;
	ASSERT_TRUE(Save(*pixel, Path("pixel.hdr"), flat));
	Bytes	file = ReadFile(m_Dir / "pixel.hdr");
	const std::string	head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 2\n";
	// The flat scheme writes the two pixels as 8 bytes and nothing after them.
	ASSERT_EQ(file.size(), head.size() + 8);
	EXPECT_EQ(std::string(file.begin(), file.begin() + head.size()), head);
	EXPECT_EQ(Bytes(file.begin() + head.size(), file.end()), (Bytes{ 128, 64, 32, 129, 128, 64, 32, 128 }));

	// 300 equal pixels: one pixel and the markers 43 and 1.
	std::vector<float>	row(300 * 4);
	for (u32 i = 0; i < 300; ++i)
	{
		row[i * 4] = 2.0f;
		row[i * 4 + 3] = 1.0f;
	}
	ASSERT_TRUE(Save(*FloatImage(300, 1, row), Path("run.hdr")));
	file = ReadFile(m_Dir / "run.hdr");
	const size_t	data = std::string(file.begin(), file.end()).find("+X 300\n") + 7;
	// Red 2.0 is 0.5 x 2^2, so its byte is 128 and its exponent 130. The count covers the 299
	// pixels after the first: 43 + 1 x 256.
	EXPECT_EQ(Bytes(file.begin() + data, file.end()), (Bytes{ 128, 0, 0, 130, 1, 1, 1, 43, 1, 1, 1, 1 }));

	// Every scheme: the exact bytes the estimate counts, and the pixels back
	// within RGBE precision.
	const u32	W = 70, H = 5;
	const std::vector<float>	texels = Smooth(W, H, 4);
	const PImage	image = FloatImage(W, H, texels);
	u64	sizes[3] = {};
	for (u32 flags : { 0u, 1u, 2u, 3u })
	{
		SImageSaveRange	range;
		range.m_Flags = flags;
		ASSERT_TRUE(Save(*image, Path("scheme.hdr"), range)) << flags;
		file = ReadFile(m_Dir / "scheme.hdr");
		// What remains after the 34-byte header text and the resolution line is the encoded pixels
		// alone, so sizes compare between schemes.
		const u64	pixels = file.size() - 34 - std::string("\n-Y 5 +X 70\n").size();
		// The estimate counts a fixed 18 for a resolution line that takes 12 bytes here, so only
		// the pixel part has to match the file.
		EXPECT_EQ(m_Codec.EstimateSaveSize(range, *image), 34 + 18 + pixels) << flags;
		if (flags < 3)
			sizes[flags] = pixels;
		else
			EXPECT_EQ(pixels, sizes[0]) << "3 is pixel-repeat too";
		const PImage	back = Load(Path("scheme.hdr"));
		ASSERT_NE(back, nullptr) << flags;
		const std::vector<float>	v = Floats(*back);
		for (u32 i = 0; i < W * H; ++i)
		{
			// The brightest channel sets the exponent shared by all three. Its byte is at least
			// 128, so one step of any channel is at most m / 128, and truncation loses less than a
			// step.
			const float	m = std::max({ texels[i * 4], texels[i * 4 + 1], texels[i * 4 + 2] });
			for (u32 k = 0; k < 3; ++k)
				ASSERT_NEAR(v[i * 4 + k], texels[i * 4 + k], m / 128.0f) << "flags " << flags << " texel " << i << " channel " << k;
		}
	}
	EXPECT_EQ(sizes[2], 4u * W * H) << "flat: four bytes a pixel";
	// Holds by construction: for each row the adaptive scheme keeps the smaller of the two
	// encodings.
	EXPECT_LE(sizes[1], sizes[0]);
	SImageSaveRange	range;
	CImage::SMipRangeView	view = CImage::MipRangeView(range, *image, 0);
	// The overload taking a view doesn't encode, so it gives 4 x 70 x 5 + 52 = 1452 whatever the
	// content.
	EXPECT_EQ(m_Codec.EstimateSaveSize(range, view), 4u * W * H + 52);

	// The adaptive choice per scanline: component encoding on a tie, above
	// 32767 pixels a row pixel-repeat only.
	SImageSaveRange	adaptive;
	adaptive.m_Flags = 1;
	std::vector<float>	runs(16 * 4, 0.0f);
	for (u32 i = 0; i < 16; ++i)
		runs[i * 4 + 3] = 1.0f;
	ASSERT_TRUE(Save(*FloatImage(16, 1, runs), Path("tie.hdr"), adaptive));
	file = ReadFile(m_Dir / "tie.hdr");
	// Zeros: component 4 + 4 x 2 = 12 bytes, pixel-repeat 4 + 4 = 8: the smaller.
	EXPECT_EQ(Bytes(file.end() - 8, file.end()), (Bytes{ 0, 0, 0, 0, 1, 1, 1, 15 }));
	// One pixel wider than component encoding allows. The run repeats 32767 times, and 255 + 127 x
	// 256 = 32767 gives the two markers expected below.
	std::vector<float>	wide(32768 * 4, 1.0f);
	ASSERT_TRUE(Save(*FloatImage(32768, 1, wide), Path("wide.hdr"), adaptive));
	file = ReadFile(m_Dir / "wide.hdr");
	EXPECT_EQ(Bytes(file.end() - 12, file.end()), (Bytes{ 128, 128, 128, 129, 1, 1, 1, 255, 1, 1, 1, 127 }));
	// A literal row of 4 distinct pixels: component 4 + 4 x 5 = 24, pixel-repeat 16.
	const PImage	distinct = FloatImage(4, 1, { 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1 });
	ASSERT_TRUE(Save(*distinct, Path("distinct.hdr"), adaptive));
	// 34 bytes of header text, 11 of resolution line and four plain pixels.
	EXPECT_EQ(ReadFile(m_Dir / "distinct.hdr").size(), 34u + 11 + 16);
	// Eight equal then eight others: component 4 + 4 x 4 = 20 bytes, pixel-repeat 16: a tie
	// needs equal sizes; a plain gradient of 40 in one plane goes component.
	std::vector<float>	gradient(40 * 4);
	// Red stays at 1.0 and is the largest channel, so the exponent is constant too and only green
	// varies. Components take 4 + 2 + 41 + 2 + 2 = 51 bytes, against 160 for 40 pixels without a
	// repeat.
	for (u32 i = 0; i < 40; ++i)
	{
		gradient[i * 4 + 0] = 1.0f;
		gradient[i * 4 + 1] = float(i) / 40.0f;
		gradient[i * 4 + 3] = 1.0f;
	}
	ASSERT_TRUE(Save(*FloatImage(40, 1, gradient), Path("gradient.hdr"), adaptive));
	file = ReadFile(m_Dir / "gradient.hdr");
	const size_t	g = std::string(file.begin(), file.end()).find("+X 40\n") + 6;
	// The head of a component row, 2, 2 and the width 40, proves which encoding was chosen.
	EXPECT_EQ(Bytes(file.begin() + g, file.begin() + g + 4), (Bytes{ 2, 2, 0, 40 }));
}

TEST_F(HdrCodec, SaveRefusals)
{
	ASSERT_NE(StartupPlugin_image_codec_hdr(), nullptr);
	EXPECT_TRUE(SavesLoggingItsLine(*MakeImage(CImage::Format_BGRA8, CUint3(2, 2, 1)), "logged.hdr", "ImageCodec|HDR", "HDR"));
	ShutdownPlugin_image_codec_hdr();
	const PImage	image = MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1));
	ExpectSharedSaveRefusals(*image, "HDR writer", "hdr");
	CTexts			texts;
	const PImage	pvrtc = MakeImage(CImage::Format_PVRTC1_RGB4, CUint3(8, 8, 1));
	EXPECT_FALSE(Save(*pvrtc, Path("a.hdr"), SImageSaveRange(), &texts));
	EXPECT_EQ(texts, CTexts{ "HDR writer: Cannot convert from format PVRTC1_RGB4 to Fp32RGBA" });
	// The estimate refuses the same format as the save, but by returning 0.
	EXPECT_EQ(m_Codec.EstimateSaveSize(SImageSaveRange(), *pvrtc), 0u);

	HDR::SSavePlan	plan;
	CMessageStream	messages;
	// One plan serves every stream size below: Write takes it as const, and a failed write doesn't
	// use it up.
	ASSERT_TRUE(HDR::PrepareSave(*image, SImageSaveRange(), messages, plan));
	for (u32 room : { 0u, 40u, 50u })
	{
		// One byte more than the stream may use, so that room 0 still has real storage behind its
		// pointer.
		Bytes			buffer(room + 1);
		CMemoryStream	stream(buffer.data(), room);
		CMessageStream	m;
		EXPECT_FALSE(HDR::Write(stream, plan, CString("x.hdr"), m)) << room;
		EXPECT_EQ(MessageTexts(m), room < 45 ? CTexts{} : CTexts{ "HDR writer: Failed writing to HDR file \"x.hdr\"" }) << room;
	}
}

TEST_F(HdrCodec, ImageMagickFilesBothWays)
{
	if (!HasMagick())
		GTEST_SKIP() << "convert-im6.q16 (imagemagick) is not installed";
	// The script writes its pictures into the test's own folder, where the loop below looks for
	// them by name.
	ASSERT_EQ(system(("sh '" QW_HDR_TEST_FIXTURES "/make_hdr_fixtures.sh' '" + m_Dir.Path() + "'").c_str()), 0);
	for (const char *name : { "rle.hdr", "narrow.hdr", "flat_colour.hdr" })
	{
		const std::string	path = m_Dir / name;
		CTexts	texts;
		const PImage	image = LoadFile(path, &texts);
		ASSERT_NE(image, nullptr) << name << ::testing::PrintToString(texts);
		EXPECT_TRUE(texts.empty()) << name << ::testing::PrintToString(texts);
		const std::vector<float>	ours = Floats(*image);
		const std::vector<float>	theirs = MagickFloats(path);
		// Three floats a pixel on their side and four on ours: this compares pixel counts before
		// any texel is indexed.
		ASSERT_EQ(theirs.size() / 3, ours.size() / 4) << name;
		for (size_t i = 0; i < theirs.size() / 3; ++i)
			for (u32 k = 0; k < 3; ++k)
				ASSERT_NEAR(ours[i * 4 + k], theirs[i * 3 + k], 2e-3f + theirs[i * 3 + k] / 256.0f) << name << " texel " << i << " channel " << k;
	}
	// ImageMagick 6 reads no repeat markers: a picture without runs, so that
	// every scheme writes what it decodes (component runs included).
	const u32	W = 40, H = 6;
	std::vector<float>	texels(W * H * 4);
	const Bytes	noise = RandomBytes(texels.size(), 7);
	// Every ninth pixel is grey 0.5 and the rest is noise. Greys are never neighbours, so they
	// form no run of three pixels, which would bring in repeat markers.
	for (size_t i = 0; i < texels.size(); ++i)
		texels[i] = i % 4 == 3 ? 1.0f : (i / 4) % 9 == 0 ? 0.5f : float(noise[i]) / 255.0f;
	const PImage	image = FloatImage(W, H, texels);
	for (u32 flags : { 0u, 1u, 2u })
	{
		SImageSaveRange	range;
		range.m_Flags = flags;
		ASSERT_TRUE(Save(*image, Path("ours.hdr"), range));
		const std::vector<float>	theirs = MagickFloats(m_Dir / "ours.hdr");
		// Checked first because a decoder that stopped early or failed would return fewer floats
		// than the loop reads.
		ASSERT_EQ(theirs.size(), size_t(W) * H * 3) << flags;
		// The values are at most 1, so one RGBE step is at most 1/128, which is the tolerance for
		// each scheme.
		for (u32 i = 0; i < W * H; ++i)
			for (u32 k = 0; k < 3; ++k)
				ASSERT_NEAR(theirs[i * 3 + k], texels[i * 4 + k], 1.0f / 128.0f) << "flags " << flags << " texel " << i << " channel " << k;
	}
}
