// The image sampler: set-up and refusals, dispatch logging, addressing,
// decoding of each format, slow-path reports.
#include "im_sampler_test_util.h"
#include "im_test_env.h"
#include "qw_test_env.h"

#include "kr_log.h"
#include "kr_mem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace Flarewisp;
using namespace QwSamplerTest;

namespace
{
	class SamplerTest : public QwImagingTest::CImagingFixture {};

	typedef CImageSampler	S;

	// Wraps one coordinate in one-element views. A refused call fails the test without stopping
	// it, and the value returned is then whatever the output holds, normally the 0xCD guard
	// pattern.
	CFloat4	SampleOne(const CImageSampler &s, CFloat2 uv, S::EAddressMode address)
	{
		TAligned<CFloat2>	in(1);
		TAligned<CFloat4>	out(1);
		in[0] = uv;
		EXPECT_TRUE(s.Sample(TStridedMemoryView<const CFloat2>(in.Data(), 1), TStridedMemoryView<CFloat4>(out.Data(), 1), S::FilterMode_Point, address));
		return out[0];
	}
	// The index counts texels row by row: on a 4x4 image index 6 is column 2, row 1.
	CFloat4	ReadOne(const CImageSampler &s, s32 index)
	{
		TAligned<s32>		in(1);
		TAligned<CFloat4>	out(1);
		in[0] = index;
		EXPECT_TRUE(s.Read(TStridedMemoryView<const s32>(in.Data(), 1), TStridedMemoryView<CFloat4>(out.Data(), 1)));
		return out[0];
	}
	// Tests compare this with the matching component of ReadOne, so the one-channel path has to
	// agree with the four-channel path.
	float	ReadChannelOne(const CImageSampler &s, s32 index, S::EChannel ch)
	{
		TAligned<s32>	in(1);
		TAligned<float>	out(1);
		in[0] = index;
		EXPECT_TRUE(s.ReadChannel(TStridedMemoryView<const s32>(in.Data(), 1), TStridedMemoryView<float>(out.Data(), 1), ch));
		return out[0];
	}

	// EXPECT_FLOAT_EQ allows a few units in the last place, which BC1's thirds need. Tests that
	// want exact values compare with EXPECT_EQ instead.
	void	ExpectFloat4(const CFloat4 &v, float x, float y, float z, float w)
	{
		EXPECT_FLOAT_EQ(v.x(), x);
		EXPECT_FLOAT_EQ(v.y(), y);
		EXPECT_FLOAT_EQ(v.z(), z);
		EXPECT_FLOAT_EQ(v.w(), w);
	}

	// The byte count is independent of the size and format, so a test can build a buffer too short
	// for its image. Each byte is 0x40, which an 8-bit channel decodes as 64/255.
	CImageSurface	MakeSurface(u32 format, u32 w, u32 h, u32 bytes)
	{
		CImageSurface	s;
		s.m_Format = format;
		s.m_Size = CUint3(w, h, 1u);
		s.m_RawData = CRefCountedMemoryBuffer::Alloc(bytes);
		memset(s.m_RawData->Data(), 0x40, bytes);
		return s;
	}

	// A BGRA8 image whose texel (x, y) holds blue x and green y: a sample names its texel.
	std::vector<u32>	AddressImage(u32 w, u32 h)
	{
		// Blue is the lowest byte of a BGRA8 texel, so texel (3, 2) is 0xFF000203. Coordinates
		// must stay below 256: a larger x would spill into green.
		std::vector<u32>	t(w * h);
		for (u32 y = 0; y < h; ++y)
			for (u32 x = 0; x < w; ++x)
				t[y * w + x] = x | (y << 8) | 0xFF000000u;
		return t;
	}
	// Undoes the decoder's division by 255: blue 3 arrives as about 0.01176, and times 255 rounds
	// back to 3. Rounding rather than truncating absorbs the float error.
	s32	Col(const CFloat4 &v) { return s32(std::lround(v.z() * 255.0f)); }
	s32	Row(const CFloat4 &v) { return s32(std::lround(v.y() * 255.0f)); }
}

//------------------------------------------------------------------------------
// Set-up

TEST_F(SamplerTest, SetupAcceptsTheNineFormatsAndRefusesTheRest)
{
	std::vector<u8>	texels(4096, 0x11);
	const u32	accepted[] = { 4, 5, 6, 7, 8, 9, 28, 30, 33 };
	for (u32 f : accepted)
	{
		CImageSampler	s;
		EXPECT_TRUE(s.SetupFromRaw(texels.data(), CUint2(4u, 4u), f)) << f;
		EXPECT_NE(nullptr, s.KernelSetName());
	}
	const u32	refused[] = { CImage::Format_BGR8, CImage::Format_BC2, CImage::Format_Fp16Lum, CImage::Format_Invalid };
	for (u32 f : refused)
	{
		// A fresh sampler for each format, so that the later refusals cannot come from the state
		// of an earlier set-up.
		CImageSampler	s;
		const CImageSurface	surface = MakeSurface(f, 8, 4, 256);
		EXPECT_FALSE(s.SetupFromSurface(surface)) << f;
		// A refused format still records the surface size, while Sample and Read return false even
		// for empty views.
		EXPECT_EQ(CFloat2(8.0f, 4.0f), s.Dimensions());
		EXPECT_FALSE(s.Sample(TStridedMemoryView<const CFloat2>(), TStridedMemoryView<CFloat4>(), S::FilterMode_Point, S::AddressMode_Clamp));
		EXPECT_FALSE(s.Read(TStridedMemoryView<const s32>(), TStridedMemoryView<CFloat4>()));
	}
}

TEST_F(SamplerTest, SetupRefusesNullTexelsZeroSizesAndBadArguments)
{
	std::vector<u8>	texels(64, 0);
	CImageSampler	s;
	EXPECT_FALSE(s.SetupFromRaw(nullptr, CUint2(4u, 4u), CImage::Format_BGRA8));
	EXPECT_FALSE(s.SetupFromRaw(texels.data(), CUint2(0u, 4u), CImage::Format_BGRA8));
	EXPECT_FALSE(s.SetupFromRaw(texels.data(), CUint2(4u, 0u), CImage::Format_BGRA8));
	// Three failed set-ups in a row leave the sampler without a kernel set.
	EXPECT_EQ(nullptr, s.KernelSetName());

	ASSERT_TRUE(s.SetupFromRaw(texels.data(), CUint2(4u, 4u), CImage::Format_BGRA8));
	TAligned<CFloat2>	uv(4);
	TAligned<float>		out(4);
	TAligned<CFloat4>	out4(4);
	TAligned<s32>		idx(4);
	memset(static_cast<void*>(uv.Data()), 0, 4 * sizeof(CFloat2));
	memset(static_cast<void*>(idx.Data()), 0, 4 * sizeof(s32));
	// Valid address modes are 0 and 1 and valid channels 0 to 3, so 2 and 4 are the first values
	// past each range; 7 and 9 lie further out. The views themselves are valid, which leaves the
	// enum as the only reason to refuse.
	EXPECT_FALSE(s.Sample(TStridedMemoryView<const CFloat2>(uv.Data(), 4), TStridedMemoryView<CFloat4>(out4.Data(), 4), S::FilterMode_Point, S::EAddressMode(2)));
	EXPECT_FALSE(s.SampleChannel(TStridedMemoryView<const CFloat2>(uv.Data(), 4), TStridedMemoryView<float>(out.Data(), 4), S::EChannel(4), S::FilterMode_Point, S::AddressMode_Clamp));
	EXPECT_FALSE(s.SampleChannel(TStridedMemoryView<const CFloat2>(uv.Data(), 4), TStridedMemoryView<float>(out.Data(), 4), S::Channel_R, S::FilterMode_Point, S::EAddressMode(7)));
	EXPECT_FALSE(s.ReadChannel(TStridedMemoryView<const s32>(idx.Data(), 4), TStridedMemoryView<float>(out.Data(), 4), S::EChannel(9)));
	// Float outputs belong to Fp32Lum only.
	EXPECT_FALSE(s.Sample(TStridedMemoryView<const CFloat2>(uv.Data(), 4), TStridedMemoryView<float>(out.Data(), 4), S::FilterMode_Point, S::AddressMode_Clamp));
	EXPECT_FALSE(s.Read(TStridedMemoryView<const s32>(idx.Data(), 4), TStridedMemoryView<float>(out.Data(), 4)));
	// Checks only the slack after the four elements: a refused call must not write past the end of
	// its output.
	EXPECT_TRUE(out.GuardIntact() && out4.GuardIntact());

	// A sampler that was never set up refuses reads and reports a zero size.
	CImageSampler	empty;
	EXPECT_FALSE(empty.ReadChannel_2x2(TStridedMemoryView<const s32>(idx.Data(), 4), TStridedMemoryView<CFloat4>(out4.Data(), 4), S::Channel_R));
	EXPECT_EQ(CFloat2(0.0f, 0.0f), empty.Dimensions());
}

TEST_F(SamplerTest, SurfaceWithoutBufferKeepsTheEarlierSetupAndFootprintCountsTheBuffer)
{
	CImageSampler	s;
	std::vector<u32>	raw = AddressImage(4, 4);
	ASSERT_TRUE(s.SetupFromRaw(raw.data(), CUint2(4u, 4u), CImage::Format_BGRA8));
	// Raw texels stay the caller's, so only the object itself is counted. A surface's buffer is
	// added on top: 4 x 2 texels of 4 bytes make the 32 below.
	EXPECT_EQ(sizeof(CImageSampler), s.MemoryFootprint());

	CImageSurface	surface = MakeSurface(CImage::Format_BGRA8, 4, 2, 32);
	ASSERT_TRUE(s.SetupFromSurface(surface));
	EXPECT_EQ(sizeof(CImageSampler) + 32, s.MemoryFootprint());
	EXPECT_EQ(2u, surface.m_RawData->RefCount());	// the sampler keeps the buffer alive

	CImageSurface	noBuffer;
	noBuffer.m_Format = CImage::Format_BGRA8;
	noBuffer.m_Size = CUint3(16u, 16u, 1u);
	EXPECT_FALSE(s.SetupFromSurface(noBuffer));
	// A 16x16 BGRA8 image needs 1024 bytes and this buffer has 64. As with the missing buffer, the
	// refusal happens before any state changes, so the size stays 4x2. That differs from an
	// unsupported format, whose size is recorded.
	CImageSurface	shortBuffer = MakeSurface(CImage::Format_BGRA8, 16, 16, 64);
	EXPECT_FALSE(s.SetupFromSurface(shortBuffer));
	EXPECT_EQ(CFloat2(4.0f, 2.0f), s.Dimensions());
	// The value 64/255 comes from the 0x40 fill, so the sampler still reads the earlier surface
	// and not the raw texels set before it.
	ExpectFloat4(ReadOne(s, 0), 64 / 255.0f, 64 / 255.0f, 64 / 255.0f, 64 / 255.0f);

	s.Reset();
	// Reset gives up the sampler's reference, leaving the surface as the only holder.
	EXPECT_EQ(1u, surface.m_RawData->RefCount());
	EXPECT_EQ(CFloat2(0.0f, 0.0f), s.Dimensions());
}

TEST_F(SamplerTest, FirstDispatchIsSilentAndFeatureChangesLogOncePerSampler)
{
	QwTest::CCaptureListener	*capture = Mem::New<QwTest::CCaptureListener>();
	// The raw pointer stays in use for reading the messages; the same handle is passed to
	// AddListener and RemoveListener.
	const PLogListener	listener(capture);
	CLog::AddListener(listener);

	std::vector<u8>	texels(256, 0);
	// The third sampler is never set up. The exact line counts below therefore also show that it
	// logs nothing when the features change.
	CImageSampler	a, b, empty;
	ASSERT_TRUE(a.SetupFromRaw(texels.data(), CUint2(4u, 4u), CImage::Format_BGRA8));
	ASSERT_TRUE(b.SetupFromRaw(texels.data(), CUint2(4u, 4u), CImage::Format_Fp16RGBA));
	// Collects the dispatch lines logged so far, so counts grow over the test: 0 after set-up, 2
	// inside the scope, 4 after it. rfind with position 0 matches only at the start of the text.
	auto	dispatchLines = [&]()
	{
		std::vector<std::string>	lines;
		for (const auto &m : capture->Messages())
			if (m.m_Text.rfind("CPU Dispatch mapped implementation of Image sampler", 0) == 0)
			{
				EXPECT_EQ(LogLevel_Info, m.m_Level);
				EXPECT_EQ("Imaging", m.m_ClassName);
				lines.push_back(m.m_Text);
			}
		return lines;
	};
	EXPECT_TRUE(dispatchLines().empty());
	const bool	hadAVX2 = HasAVX2Set();
	{
		// The constructor changes the enabled features, which makes both live samplers choose
		// their kernels again and log one line each. The two lines are expected whether or not the
		// machine has AVX2.
		CScopedGeneric	forced;
		const std::vector<std::string>	lines = dispatchLines();
		ASSERT_EQ(2u, lines.size());
		char	expectA[160], expectB[160];
		snprintf(expectA, sizeof(expectA), "CPU Dispatch mapped implementation of Image sampler %p to 'Generic SIMD' for point-sampling", static_cast<const void*>(&a));
		snprintf(expectB, sizeof(expectB), "CPU Dispatch mapped implementation of Image sampler %p to 'Generic SIMD' for point-sampling", static_cast<const void*>(&b));
		// The order in which samplers are told of the change is not fixed, so either order passes.
		EXPECT_TRUE((lines[0] == expectA && lines[1] == expectB) || (lines[0] == expectB && lines[1] == expectA));
	}
	// Leaving the scope restored the features and logged two more lines. They are joined for the
	// search below because the half-float sampler's line may be either one.
	const std::vector<std::string>	lines = dispatchLines();
	ASSERT_EQ(4u, lines.size());
	if (hadAVX2)
	{
		EXPECT_STREQ("AVX2", a.KernelSetName());
		EXPECT_NE(std::string::npos, (lines[2] + lines[3]).find("'AVX2-F16C'"));
	}
	CLog::RemoveListener(listener);
}

//------------------------------------------------------------------------------
// Addressing

TEST_F(SamplerTest, ClampAndWrapAddressingOfTheKernels)
{
	const std::vector<u32>	texels = AddressImage(4, 4);
	CImageSampler	s;
	ASSERT_TRUE(s.SetupFromRaw(texels.data(), CUint2(4u, 4u), CImage::Format_BGRA8));
	// m_T is tried on each axis in turn. The expected wrap values fit this rule: truncate t * 4,
	// subtract one if the sign bit is set, keep the low two bits. So 7.5 gives 30 and column 2,
	// -0.25 gives -1 - 1 = -2 and column 2, and -0.0 gives -1 and column 3. A wrap of -1 means no
	// exact value is expected, as for NaN.
	struct SCase { float m_T; s32 m_Clamp; s32 m_Wrap; };
	const SCase	cases[] = {
		{ 1.0f, 3, 0 }, { 7.5f, 3, 2 }, { 0.9999f, 3, 3 }, { -5.0f, 0, 3 }, { NAN, 0, -1 },
		{ -0.1f, 0, 3 }, { -0.25f, 0, 2 }, { -0.0f, 0, 3 }, { 2.6f, 3, 2 }, { 0.3f, 1, 1 },
	};
	for (u32 pass = 0; pass < 2; ++pass)
	{
		// Pass 0 runs with the machine's own features, pass 1 on the generic kernels. The sampler
		// is not set up again, since a feature change switches live samplers, and the pointer
		// restores the features as the pass ends.
		std::unique_ptr<CScopedGeneric>	forced(pass == 1 ? new CScopedGeneric : nullptr);
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_T);
			EXPECT_EQ(c.m_Clamp, Col(SampleOne(s, CFloat2(c.m_T, 0.0f), S::AddressMode_Clamp)));
			EXPECT_EQ(c.m_Clamp, Row(SampleOne(s, CFloat2(0.0f, c.m_T), S::AddressMode_Clamp)));
			if (c.m_Wrap >= 0)
			{
				EXPECT_EQ(c.m_Wrap, Col(SampleOne(s, CFloat2(c.m_T, 0.5f), S::AddressMode_Wrap)));
				EXPECT_EQ(c.m_Wrap, Row(SampleOne(s, CFloat2(0.5f, c.m_T), S::AddressMode_Wrap)));
			}
		}
		// Beyond 32 bits the wrap index stays inside the image.
		for (float big : { 1e12f, -1e12f, INFINITY, -INFINITY, NAN, 40000.3f })
		{
			// The exact texel is left open, because huge and non-finite values may convert
			// differently in each kernel set; only the bounds must hold.
			const CFloat4	v = SampleOne(s, CFloat2(big, big), S::AddressMode_Wrap);
			EXPECT_TRUE(Col(v) >= 0 && Col(v) < 4 && Row(v) >= 0 && Row(v) < 4);
		}
		// Index -1 reads the last texel and not the first: the clamp acts as if the index were
		// unsigned, so -1 counts as very large. Index 16 is also pulled back to 15, column 3.
		EXPECT_EQ(3, Col(ReadOne(s, -1)));
		EXPECT_EQ(3, Row(ReadOne(s, -1)));
		EXPECT_EQ(3, Col(ReadOne(s, 16)));
		EXPECT_EQ(0, Col(ReadOne(s, 0)));
	}
}

TEST_F(SamplerTest, PerTexelAddressingAndItsNegativeWrapDifference)
{
	// Neither 3 nor 5 is a power of two. 0.99 * 3 = 2.97 gives column 2 and 0.99 * 5 = 4.95 gives
	// row 4, the last texel on both axes.
	const std::vector<u32>	texels = AddressImage(3, 5);
	CImageSampler	s;
	ASSERT_TRUE(s.SetupFromRaw(texels.data(), CUint2(3u, 5u), CImage::Format_BGRA8));
	const CFloat4	v = SampleOne(s, CFloat2(0.99f, 0.99f), S::AddressMode_Clamp);
	EXPECT_EQ(2, Col(v));
	EXPECT_EQ(4, Row(v));

	// Width 4: the per-texel wrap of -0.3 lands half a texel further (column 3)
	// than the kernels (column 2).
	const std::vector<u32>	t4 = AddressImage(4, 4);
	ASSERT_TRUE(s.SetupFromRaw(t4.data(), CUint2(4u, 4u), CImage::Format_BGRA8));
	// -0.3 * 4 = -1.2 truncates to -1, less one for the sign is -2, which wraps to column 2.
	EXPECT_EQ(2, Col(SampleOne(s, CFloat2(-0.3f, 0.5f), S::AddressMode_Wrap)));
	// A strided output takes the per-texel path on the same image.
	TAligned<CFloat2>	uv(1);
	// The output stride of 32 is twice the size of a CFloat4, so two elements give the single
	// sample a full stride of room.
	TAligned<CFloat4>	out(2);
	uv[0] = CFloat2(-0.3f, 0.5f);
	ASSERT_TRUE(s.Sample(TStridedMemoryView<const CFloat2>(uv.Data(), 1), TStridedMemoryView<CFloat4>(out.Data(), 1, 32), S::FilterMode_Point, S::AddressMode_Wrap));
	EXPECT_EQ(3, Col(out[0]));
	// So does a size that is no power of two.
	const std::vector<u32>	t43 = AddressImage(4, 3);
	ASSERT_TRUE(s.SetupFromRaw(t43.data(), CUint2(4u, 3u), CImage::Format_BGRA8));
	// The width is still 4, yet the height of 3 alone changes the column from 2 to 3: one
	// unsuitable side moves both axes to the per-texel path.
	EXPECT_EQ(3, Col(SampleOne(s, CFloat2(-0.3f, 0.5f), S::AddressMode_Wrap)));
	// Minus zero counts as negative here too and wraps to the last column.
	EXPECT_EQ(3, Col(SampleOne(s, CFloat2(-0.0f, 0.5f), S::AddressMode_Wrap)));
}

//------------------------------------------------------------------------------
// Decoding

TEST_F(SamplerTest, DecodesEightBitTexels)
{
	// Memory order is blue, green, red, alpha, so the decoded x comes from the third byte.
	const u8	bgra8[4] = { 0, 128, 255, 64 };
	// The sRGB variant must give the same numbers: the sampler applies no gamma curve, and 128
	// stays near 0.502 instead of about 0.216.
	for (u32 format : { u32(CImage::Format_BGRA8), u32(CImage::Format_BGRA8_sRGB) })
	{
		CImageSampler	s;
		ASSERT_TRUE(s.SetupFromRaw(bgra8, CUint2(1u, 1u), format));
		const CFloat4	v = ReadOne(s, 0);
		EXPECT_EQ(1.0f, v.x());
		// The expected value is written as a multiplication by 1/255 because the comparison is
		// exact, and a division could differ in the last bit.
		EXPECT_EQ(128.0f * (1.0f / 255.0f), v.y());
		EXPECT_EQ(0.0f, v.z());
		EXPECT_EQ(64.0f * (1.0f / 255.0f), v.w());
		EXPECT_EQ(v.x(), ReadChannelOne(s, 0, S::Channel_R));
		EXPECT_EQ(v.w(), ReadChannelOne(s, 0, S::Channel_A));
	}
	// From the high nibble down a texel holds alpha, red, green, blue. 0xF00F is therefore opaque
	// blue and 0x0F00 is red with zero alpha; a nibble of 15 decodes to exactly 1.
	const u16	bgra4[2] = { 0xF00F, 0x0F00 };
	for (u32 format : { u32(CImage::Format_BGRA4), u32(CImage::Format_BGRA4_sRGB) })
	{
		CImageSampler	s;
		ASSERT_TRUE(s.SetupFromRaw(bgra4, CUint2(2u, 1u), format));
		const CFloat4	a = ReadOne(s, 0), b = ReadOne(s, 1);
		EXPECT_EQ(CFloat4(0.0f, 0.0f, 1.0f, 1.0f), a);
		EXPECT_EQ(CFloat4(1.0f, 0.0f, 0.0f, 0.0f), b);
	}
}

TEST_F(SamplerTest, OneTexelBGRA4IsNeverReadPastItsTwoBytes)
{
	// The two bytes sit at the very end of a heap block: asan sees any overread.
	CImageSurface	surface = MakeSurface(CImage::Format_BGRA4, 1, 1, 2);
	u16	t = 0xF00F;
	memcpy(surface.m_RawData->Data(), &t, 2);
	// A heap block of exactly two bytes: a kernel that loaded four bytes for the texel would cross
	// its end.
	u8	*tail = static_cast<u8*>(malloc(2));
	memcpy(tail, &t, 2);
	CImageSampler	s;
	ASSERT_TRUE(s.SetupFromRaw(tail, CUint2(1u, 1u), CImage::Format_BGRA4));
	// 17 is one more than a multiple of 4, 8 and 16, so with groups of any of those widths the
	// last sample is left over. out[16] checks that remainder and out[3] a sample near the start.
	std::vector<s32>	idx(17, 0);
	std::vector<CFloat2>	uv(17, CFloat2(0.5f, 0.5f));
	for (u32 pass = 0; pass < 2; ++pass)
	{
		std::unique_ptr<CScopedGeneric>	forced(pass == 1 ? new CScopedGeneric : nullptr);
		for (u32 ch = 0; ch < 4; ++ch)
		{
			TAligned<s32>	in(17);
			TAligned<CFloat2>	uvA(17);
			TAligned<float>	out(17);
			memcpy(static_cast<void*>(in.Data()), idx.data(), 17 * 4);
			memcpy(static_cast<void*>(uvA.Data()), uv.data(), 17 * 8);
			ASSERT_TRUE(s.ReadChannel(TStridedMemoryView<const s32>(in.Data(), 17), TStridedMemoryView<float>(out.Data(), 17), S::EChannel(ch)));
			// 0xF00F has only blue and alpha set, which are channels 2 and 3.
			EXPECT_EQ(ch >= 2 ? 1.0f : 0.0f, out[16]);
			ASSERT_TRUE(s.SampleChannel(TStridedMemoryView<const CFloat2>(uvA.Data(), 17), TStridedMemoryView<float>(out.Data(), 17), S::EChannel(ch), S::FilterMode_Point, S::AddressMode_Wrap));
			EXPECT_EQ(ch >= 2 ? 1.0f : 0.0f, out[3]);
		}
		EXPECT_EQ(CFloat4(0.0f, 0.0f, 1.0f, 1.0f), SampleOne(s, CFloat2(0.5f, 0.5f), S::AddressMode_Clamp));
	}
	free(tail);
}

namespace
{
	// Codes take two bits per texel, row by row from the lowest bit, so texel p of the block uses
	// bits 2p and 2p + 1. memcpy lets b have any alignment.
	void	PutBC1Block(u8 *b, u16 c0, u16 c1, u32 bits)
	{
		memcpy(b, &c0, 2);
		memcpy(b + 2, &c1, 2);
		memcpy(b + 4, &bits, 4);
	}
}

TEST_F(SamplerTest, DecodesBC1Blocks)
{
	struct SCase { u16 m_C0, m_C1; u32 m_Code; CFloat4 m_Expect; };
	// With c0 above c1, codes 2 and 3 are the one-third blends: red 0xF800 and blue 0x001F with
	// code 2 give 2/3 red and 1/3 blue. Otherwise code 2 is the midpoint and code 3 is transparent
	// black. 0x0400 holds 32 in the six-bit green field, hence 32/63.
	const SCase	cases[] = {
		{ 0xF800, 0x001F, 0, CFloat4(1.0f, 0.0f, 0.0f, 1.0f) },
		{ 0xF800, 0x001F, 3, CFloat4(1.0f / 3.0f, 0.0f, 2.0f / 3.0f, 1.0f) },
		{ 0xF800, 0x001F, 2, CFloat4(2.0f / 3.0f, 0.0f, 1.0f / 3.0f, 1.0f) },
		{ 0x001F, 0xF800, 2, CFloat4(0.5f, 0.0f, 0.5f, 1.0f) },
		{ 0x001F, 0xF800, 3, CFloat4(0.0f, 0.0f, 0.0f, 0.0f) },
		{ 0x07E0, 0x07E0, 3, CFloat4(0.0f, 0.0f, 0.0f, 0.0f) },		// equal endpoints: three-colour mode
		{ 0x07E0, 0x0000, 0, CFloat4(0.0f, 1.0f, 0.0f, 1.0f) },
		{ 0x0400, 0x0000, 0, CFloat4(0.0f, 32.0f / 63.0f, 0.0f, 1.0f) },
	};
	for (u32 pass = 0; pass < 2; ++pass)
	{
		std::unique_ptr<CScopedGeneric>	forced(pass == 1 ? new CScopedGeneric : nullptr);
		for (const SCase &c : cases)
		{
			u8	block[8];
			// The multiplication repeats the two-bit code for all 16 texels: 2 becomes 0xAAAAAAAA
			// and 3 becomes 0xFFFFFFFF. Indices 0, 5 and 15 must then decode alike.
			PutBC1Block(block, c.m_C0, c.m_C1, c.m_Code * 0x55555555u);
			for (u32 format : { u32(CImage::Format_BC1), u32(CImage::Format_BC1_sRGB) })
			{
				CImageSampler	s;
				ASSERT_TRUE(s.SetupFromRaw(block, CUint2(4u, 4u), format));
				for (s32 i : { 0, 5, 15 })
				{
					const CFloat4	v = ReadOne(s, i);
					ExpectFloat4(v, c.m_Expect.x(), c.m_Expect.y(), c.m_Expect.z(), c.m_Expect.w());
					// ExpectFloat4 tolerates small errors; alpha must be exactly 0 or 1.
					EXPECT_TRUE(v.w() == 0.0f || v.w() == 1.0f);
					for (u32 ch = 0; ch < 4; ++ch)
						EXPECT_EQ(v[ch], ReadChannelOne(s, i, S::EChannel(ch)));
				}
			}
		}
	}
	// Width 2: one block per row; texel (1, 0) uses bits 2-3, texel (0, 1) bits 8-9.
	u8	block[8];
	// The block keeps rows of four codes although the image is two wide. Index 2 is texel (0, 1),
	// which is p = 4 and has code 3, not the code at bits 4-5.
	PutBC1Block(block, 0xF800, 0x001F, (1u << 2) | (3u << 8));
	CImageSampler	s;
	ASSERT_TRUE(s.SetupFromRaw(block, CUint2(2u, 2u), CImage::Format_BC1));
	EXPECT_EQ(1.0f, ReadOne(s, 1).z());
	ExpectFloat4(ReadOne(s, 2), 1.0f / 3.0f, 0.0f, 2.0f / 3.0f, 1.0f);
}

TEST_F(SamplerTest, BC1ReadsByIndexOnWidthsThatAreNoPowerOfTwo)
{
	// 12x4: three blocks; each block's c0 names it in blue, codes 0 everywhere.
	u8	blocks[24];
	// c0 is 0x0801, 0x0802 and 0x0803, so blue is 1, 2 or 3 out of 31. c1 is 0 and thus below c0.
	for (u32 b = 0; b < 3; ++b)
		PutBC1Block(blocks + 8 * b, u16(0x0001 * (b + 1) + 0x0800), 0, 0);
	CImageSampler	s;
	ASSERT_TRUE(s.SetupFromRaw(blocks, CUint2(12u, 4u), CImage::Format_BC1));
	// The index has to be split by the image width before a block is chosen: 13 = 1 * 12 + 1.
	// Index 100 is clamped to 47, whose column 11 lies in block 11 / 4 = 2.
	EXPECT_FLOAT_EQ(1.0f / 31.0f, ReadOne(s, 13).z());		// texel (1, 1) of block 0
	EXPECT_FLOAT_EQ(3.0f / 31.0f, ReadOne(s, 100).z());		// clamped to (11, 3) of block 2
	EXPECT_FLOAT_EQ(3.0f / 31.0f, ReadChannelOne(s, 47, S::Channel_B));
	// Different index bits: texel (1, 1) is p = 5, bits 10-11.
	PutBC1Block(blocks, 0xF800, 0x001F, 1u << 10);
	// Only p = 5 has code 1, the blue endpoint. Its neighbour at index 12 is p = 4 with code 0,
	// pure red, so its blue is 0.
	EXPECT_EQ(1.0f, ReadOne(s, 13).z());
	EXPECT_EQ(0.0f, ReadOne(s, 12).z());
}

TEST_F(SamplerTest, DecodesFloatFormats)
{
	// Values outside 0 to 1 must come back unchanged. Luminance fills x, y and z, and alpha reads
	// as 1.
	const float	lum[4] = { 0.25f, -1.0f, 3.0f, 0.5f };
	CImageSampler	s;
	ASSERT_TRUE(s.SetupFromRaw(lum, CUint2(2u, 2u), CImage::Format_Fp32Lum));
	for (u32 pass = 0; pass < 2; ++pass)
	{
		std::unique_ptr<CScopedGeneric>	forced(pass == 1 ? new CScopedGeneric : nullptr);
		EXPECT_EQ(CFloat4(0.25f, 0.25f, 0.25f, 1.0f), ReadOne(s, 0));
		// On a 2x2 image (0.1, 0.9) is column 0, row 1, which is index 2 and the value 3.
		EXPECT_EQ(CFloat4(3.0f, 3.0f, 3.0f, 1.0f), SampleOne(s, CFloat2(0.1f, 0.9f), S::AddressMode_Clamp));
		EXPECT_EQ(1.0f, ReadChannelOne(s, 1, S::Channel_A));
		EXPECT_EQ(-1.0f, ReadChannelOne(s, 1, S::Channel_G));
	}

	// Float texels are stored in x, y, z, w order, without the swap of red and blue that the BGRA
	// formats need.
	const float	rgba[4] = { 2.5f, -1.0f, 0.0f, 0.5f };
	ASSERT_TRUE(s.SetupFromRaw(rgba, CUint2(1u, 1u), CImage::Format_Fp32RGBA));
	EXPECT_EQ(CFloat4(2.5f, -1.0f, 0.0f, 0.5f), ReadOne(s, 0));
	EXPECT_EQ(0.5f, ReadChannelOne(s, 0, S::Channel_A));

	// Halves: 1, -2, 2^-24, -0 on both sets; 7C00 is 65536 in software, infinity with F16C.
	const u16	halves[8] = { 0x3C00, 0xC000, 0x0001, 0x8000, 0x7C00, 0x7E00, 0xFC00, 0x3C00 };
	ASSERT_TRUE(s.SetupFromRaw(halves, CUint2(2u, 1u), CImage::Format_Fp16RGBA));
	for (u32 pass = 0; pass < 2; ++pass)
	{
		std::unique_ptr<CScopedGeneric>	forced(pass == 1 ? new CScopedGeneric : nullptr);
		const CFloat4	a = ReadOne(s, 0);
		EXPECT_EQ(1.0f, a.x());
		EXPECT_EQ(-2.0f, a.y());
		// 0x0001 is the smallest subnormal half; the exact comparison fails if a kernel flushes it
		// to zero.
		EXPECT_EQ(std::ldexp(1.0f, -24), a.z());
		// -0.0 equals 0.0, so the sign has to be tested separately.
		EXPECT_TRUE(a.w() == 0.0f && std::signbit(a.w()));
		EXPECT_EQ(a.z(), ReadChannelOne(s, 0, S::Channel_B));
		const CFloat4	b = ReadOne(s, 1);
		// The name is read inside each pass because the expected results depend on the kernel set
		// in use at that moment.
		const bool	f16c = std::string("AVX2-F16C") == s.KernelSetName();
		if (f16c)
		{
			EXPECT_TRUE(std::isinf(b.x()) && b.x() > 0.0f);
			EXPECT_TRUE(std::isnan(b.y()));
		}
		else
		{
			// The software decoder treats exponent 31 like any other: 0x7C00 is 2^(31 - 15) =
			// 65536, 0x7E00 adds half of that for 98304, and 0xFC00 is the negative of the first.
			EXPECT_EQ(65536.0f, b.x());
			EXPECT_EQ(98304.0f, b.y());
			EXPECT_EQ(-65536.0f, b.z());
		}
	}
	// The software groups without any zero exponent take the integer rule: same 65536.
	const u16	noSub[4] = { 0x7C00, 0x3C00, 0x3C00, 0x3C00 };
	ASSERT_TRUE(s.SetupFromRaw(noSub, CUint2(1u, 1u), CImage::Format_Fp16RGBA));
	{
		CScopedGeneric	forced;
		EXPECT_EQ(65536.0f, ReadOne(s, 0).x());
		EXPECT_EQ(65536.0f, SampleOne(s, CFloat2(0.0f, 0.0f), S::AddressMode_Wrap).x());
	}
}

//------------------------------------------------------------------------------
// Slow paths

TEST_F(SamplerTest, SlowPathsReportOncePerSiteAndCountEveryCall)
{
	ASSERT_NE(nullptr, Profiler::SlowPathMonitor());
	// The monitor is shared, so entries left by earlier work would spoil the exact counts that
	// follow.
	CPerfMonitor::Clear(Profiler::SlowPathMonitor());
	// Each of the 64 floats gets its own value, so a wrong texel or a swapped channel shows up in
	// the bitwise comparison.
	std::vector<float>	texels(4 * 4 * 4);
	for (u32 i = 0; i < texels.size(); ++i)
		texels[i] = float(i);
	CImageSampler	s;
	ASSERT_TRUE(s.SetupFromRaw(texels.data(), CUint2(4u, 4u), CImage::Format_Fp32RGBA));
	TAligned<CFloat2>	uv(16);
	for (u32 i = 0; i < 16; ++i)
		uv[i] = CFloat2(float(i) / 16.0f, float(15 - i) / 16.0f);
	TAligned<CFloat4>	out(8), out2(8);
	Profiler::SStats	*counters = Profiler::ThreadCounters();
	// The counter belongs to the thread and is not reset here, so the checks use differences from
	// this value.
	const u32	before = counters->m_Counter0;

	ASSERT_TRUE(s.Sample(TStridedMemoryView<const CFloat2>(uv.Data(), 8), TStridedMemoryView<CFloat4>(out.Data(), 8), S::FilterMode_Point, S::AddressMode_Clamp));
	EXPECT_TRUE(SlowEntries().empty());
	EXPECT_EQ(before, counters->m_Counter0);

	// Coordinate stride 16: every other coordinate.
	for (u32 call = 0; call < 2; ++call)
	{
		// A stride of 16 steps over two 8-byte coordinates, so eight samples use entries 0, 2, up
		// to 14 of the 16.
		ASSERT_TRUE(s.Sample(TStridedMemoryView<const CFloat2>(uv.Data(), 8, 16), TStridedMemoryView<CFloat4>(out2.Data(), 8), S::FilterMode_Point, S::AddressMode_Clamp));
		const std::vector<SSlowEntry>	e = SlowEntries();
		// The second call from the same site adds no entry, while the counter moves on to before +
		// 2.
		ASSERT_EQ(1u, e.size());
		EXPECT_EQ("[l.642] @ ../../Runtime/qw_imaging/src/im_samplers/im_sampler_point", e[0].m_Key);
		EXPECT_EQ(before + 1 + call, counters->m_Counter0);
	}
	// The same samples as the fast path on the packed even coordinates.
	TAligned<CFloat2>	even(8);
	for (u32 i = 0; i < 8; ++i)
		even[i] = uv[2 * i];
	// Overwrites the first result with fast-path samples of the same coordinates that the strided
	// call used, which makes out and out2 comparable.
	ASSERT_TRUE(s.Sample(TStridedMemoryView<const CFloat2>(even.Data(), 8), TStridedMemoryView<CFloat4>(out.Data(), 8), S::FilterMode_Point, S::AddressMode_Clamp));
	EXPECT_TRUE(SameBits(out.Data(), out2.Data(), 8 * sizeof(CFloat4)));
	// The one entry is left from the strided calls; the packed call added none.
	EXPECT_EQ(1u, SlowEntries().size());
	// One coordinate, one output: neither "not contiguous" site.
	CPerfMonitor::Clear(Profiler::SlowPathMonitor());
	// With a single element a stride is never stepped over, so 40 and 48 must not count as gaps.
	ASSERT_TRUE(s.Sample(TStridedMemoryView<const CFloat2>(uv.Data(), 1, 40), TStridedMemoryView<CFloat4>(out2.Data(), 1, 48), S::FilterMode_Point, S::AddressMode_Clamp));
	EXPECT_TRUE(SlowEntries().empty());

	// m_Lines holds the sites expected to report, an empty list meaning none. The limits differ by
	// axis: a width of 65536 is accepted but a height of 65536 is not, and a height of 1 reports
	// although it is a power of two. A width of 131072 reports at both sites.
	struct SSizeCase { u32 m_W, m_H; std::vector<u32> m_Lines; };
	const SSizeCase	sizes[] = { { 65536, 2, {} }, { 131072, 2, { 646, 647 } }, { 3, 2, { 647 } }, { 4, 1, { 647 } }, { 4, 65536, { 647 } } };
	for (const SSizeCase &c : sizes)
	{
		CPerfMonitor::Clear(Profiler::SlowPathMonitor());
		CImageSampler	big;
		// Sixteen bytes stand behind far larger sizes. SetupFromRaw gets no byte count to check
		// against, and the coordinates must stay zero so that the lookups land on the first texel.
		const u8	dummy[16] = {};
		ASSERT_TRUE(big.SetupFromRaw(dummy, CUint2(c.m_W, c.m_H), CImage::Format_Fp32Lum));
		TAligned<CFloat2>	zero(4);
		memset(static_cast<void*>(zero.Data()), 0, 4 * sizeof(CFloat2));
		TAligned<CFloat4>	o(4);
		ASSERT_TRUE(big.Sample(TStridedMemoryView<const CFloat2>(zero.Data(), 4), TStridedMemoryView<CFloat4>(o.Data(), 4), S::FilterMode_Point, S::AddressMode_Clamp));
		const std::vector<SSlowEntry>	e = SlowEntries();
		// Comparing the count first catches an extra report as well as a missing one.
		ASSERT_EQ(c.m_Lines.size(), e.size()) << c.m_W << "x" << c.m_H;
		for (u32 line : c.m_Lines)
			EXPECT_TRUE(HasSlowKey(PointKey(line))) << line;
	}

	// 4x3: SamplePoint slow in both modes, the clamp channel kernel takes any height.
	std::vector<u32>	t43(12, 0);
	// Reuses the sampler with a new format and a height that is no power of two, which replaces
	// the float image.
	ASSERT_TRUE(s.SetupFromRaw(t43.data(), CUint2(4u, 3u), CImage::Format_BGRA8));
	TAligned<float>	ch(8);
	CPerfMonitor::Clear(Profiler::SlowPathMonitor());
	ASSERT_TRUE(s.SampleChannel(TStridedMemoryView<const CFloat2>(uv.Data(), 8), TStridedMemoryView<float>(ch.Data(), 8), S::Channel_R, S::FilterMode_Point, S::AddressMode_Clamp));
	EXPECT_TRUE(SlowEntries().empty());
	// Only the wrap mode of the channel path reports here, and from a site of its own; the clamp
	// call above reported nothing.
	ASSERT_TRUE(s.SampleChannel(TStridedMemoryView<const CFloat2>(uv.Data(), 8), TStridedMemoryView<float>(ch.Data(), 8), S::Channel_R, S::FilterMode_Point, S::AddressMode_Wrap));
	EXPECT_TRUE(HasSlowKey(PointKey(763)));
	EXPECT_EQ(1u, SlowEntries().size());
	for (u32 mode = 0; mode < 2; ++mode)
	{
		ASSERT_TRUE(s.Sample(TStridedMemoryView<const CFloat2>(uv.Data(), 8), TStridedMemoryView<CFloat4>(out.Data(), 8), S::FilterMode_Point, S::EAddressMode(mode)));
		EXPECT_TRUE(HasSlowKey(PointKey(647)));
	}
	// Leaves the shared monitor empty for whatever runs next.
	CPerfMonitor::Clear(Profiler::SlowPathMonitor());
}

//------------------------------------------------------------------------------
// Converted surfaces

TEST_F(SamplerTest, ConvertedSurfacesSampleAlike)
{
	// BGRA8 converted to Fp32RGBA scales by the same 1/255 multiplication; to
	// Fp16RGBA it keeps each channel within a half's step, to BGRA4 (whose
	// conversion drops the low nibble) within one nibble.
	const u32	w = 16, h = 8;
	CImageSurface	src = MakeSurface(CImage::Format_BGRA8, w, h, w * h * 4);
	const std::vector<u8>	bytes = QwImagingTest::RandomBytes(w * h * 4, 9);
	memcpy(src.m_RawData->Data(), bytes.data(), bytes.size());
	CImageSampler	ref;
	ASSERT_TRUE(ref.SetupFromSurface(src));
	TAligned<CFloat2>	uv(64);
	// The 0.01 keeps each coordinate inside its texel, away from edges where rounding could pick a
	// neighbour. i / 8 is an integer division, so sample 9 is column 9, row 1, and the rows run
	// from 0 to 7.
	for (u32 i = 0; i < 64; ++i)
		uv[i] = CFloat2(float(i % 16) / 16.0f + 0.01f, float(i / 8) / 8.0f + 0.01f);
	TAligned<CFloat4>	expect(64);
	ASSERT_TRUE(ref.Sample(TStridedMemoryView<const CFloat2>(uv.Data(), 64), TStridedMemoryView<CFloat4>(expect.Data(), 64), S::FilterMode_Point, S::AddressMode_Wrap));
	struct SCase { u32 m_Format; float m_Tolerance; };
	// Fp32RGBA must match exactly. Halves just below 1 are 1/2048 apart, so 1/1024 allows two
	// steps. For BGRA4 byte 31 becomes nibble 1: 0.1216 against 0.0667, a gap of 0.0549 that stays
	// under 1/15. The extra 1e-6 covers float rounding.
	for (const SCase c : { SCase{ CImage::Format_Fp32RGBA, 0.0f }, SCase{ CImage::Format_Fp16RGBA, 1.0f / 1024.0f }, SCase{ CImage::Format_BGRA4, 1.0f / 15.0f + 1e-6f } })
	{
		CImageSurface	converted(src);
		// Must come before Convert: src is copied again for each case and ref still holds its
		// buffer, so the conversion has to work on separate storage.
		converted.Unshare();
		ASSERT_TRUE(converted.Convert(c.m_Format)) << c.m_Format;
		CImageSampler	s;
		ASSERT_TRUE(s.SetupFromSurface(converted));
		TAligned<CFloat4>	got(64);
		ASSERT_TRUE(s.Sample(TStridedMemoryView<const CFloat2>(uv.Data(), 64), TStridedMemoryView<CFloat4>(got.Data(), 64), S::FilterMode_Point, S::AddressMode_Wrap));
		for (u32 i = 0; i < 64; ++i)
			for (u32 k = 0; k < 4; ++k)
				EXPECT_NEAR(expect[i][k], got[i][k], c.m_Tolerance) << c.m_Format << " sample " << i << " channel " << k;
	}
}
