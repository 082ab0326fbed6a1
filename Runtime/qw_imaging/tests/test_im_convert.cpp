// Surface conversion: the native pairs and the roads through one intermediate
// format, the messages, in-place rules, the values of the converters, the
// sRGB compositions, regions and failures that leave the surface as it was.
#include "im_surface.h"
#include "im_compression.h"
#include "im_remap.h"
#include "im_test_env.h"
#include "../src/im_conversion/im_conversion_internal.h"

#include "mt_array_half_float.h"
#include "kr_assert.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

using namespace Flarewisp;
using namespace QwImagingTest;

namespace
{
	typedef std::vector<u8>	Bytes;
	typedef CImage	I;
	// The factor from byte to float, 1/255 as a float. Expected values multiply by it because the
	// exact comparisons below would fail on a division that rounds differently.
	const float	k = 0.003921569f;

	// The pairs that convert natively.
	const std::set<std::pair<u32, u32>>	&NativePairs()
	{
		// The table is filled on the first call and reused afterwards. Pairs are directed: Lum8 to
		// Fp32Lum and back are separate entries.
		static std::set<std::pair<u32, u32>>	pairs;
		if (!pairs.empty())
			return pairs;
		auto	add = [](u32 s, std::initializer_list<u32> ds) { for (u32 d : ds) pairs.insert({ s, d }); };
		add(I::Format_Lum8, { I::Format_BGRA8, I::Format_BGRA8_sRGB, I::Format_Fp32Lum });
		add(I::Format_LumAlpha8, { I::Format_BGRA8, I::Format_BGRA8_sRGB });
		add(I::Format_BGR8, { I::Format_BGRA8, I::Format_BGRA8_sRGB });
		// Both BGRA8 forms reach the same formats. The list leaves out the two themselves, so
		// their conversion into each other is added separately.
		const std::initializer_list<u32>	fromBGRA8 = { I::Format_Lum8, I::Format_LumAlpha8, I::Format_BGR8, I::Format_BGRA4, I::Format_BGRA4_sRGB,
			I::Format_BC1, I::Format_BC1_sRGB, I::Format_BC2, I::Format_BC2_sRGB, I::Format_BC3, I::Format_BC3_sRGB, I::Format_BC5_UNorm, I::Format_BC5_SNorm,
			I::Format_Fp32Lum, I::Format_Fp32LumAlpha, I::Format_Fp32RGBA, I::Format_Fp16Lum, I::Format_Fp16LumAlpha, I::Format_Fp16RGBA };
		add(I::Format_BGRA8, fromBGRA8);
		add(I::Format_BGRA8, { I::Format_BGRA8_sRGB });
		add(I::Format_BGRA8_sRGB, fromBGRA8);
		add(I::Format_BGRA8_sRGB, { I::Format_BGRA8 });
		add(I::Format_BGRA4, { I::Format_BGRA8, I::Format_BGRA8_sRGB, I::Format_BGRA4_sRGB });
		add(I::Format_BGRA4_sRGB, { I::Format_BGRA8, I::Format_BGRA8_sRGB, I::Format_BGRA4 });
		// Each of these numbers forms a pair with the one after it: the two convert into each
		// other, and both decode to either BGRA8 form.
		for (u32 bc : { 8u, 10u, 12u })
		{
			add(bc, { I::Format_BGRA8, I::Format_BGRA8_sRGB, bc + 1 });
			add(bc + 1, { I::Format_BGRA8, I::Format_BGRA8_sRGB, bc });
		}
		add(I::Format_BC5_UNorm, { I::Format_BGRA8, I::Format_BGRA8_sRGB });
		add(I::Format_BC5_SNorm, { I::Format_BGRA8, I::Format_BGRA8_sRGB });
		// The float table is not symmetric. For example, Fp16LumAlpha has no direct way to
		// Fp32LumAlpha, which makes it a test of the Fp32RGBA road.
		add(I::Format_Fp32Lum, { I::Format_Lum8, I::Format_BGRA8, I::Format_BGRA8_sRGB, I::Format_Fp32RGBA, I::Format_Fp16Lum });
		add(I::Format_Fp32LumAlpha, { I::Format_BGRA8, I::Format_BGRA8_sRGB, I::Format_Fp32RGBA });
		add(I::Format_Fp32RGBA, { I::Format_BGRA8, I::Format_BGRA8_sRGB, I::Format_Fp32Lum, I::Format_Fp32LumAlpha, I::Format_Fp16Lum, I::Format_Fp16LumAlpha, I::Format_Fp16RGBA });
		add(I::Format_Fp16Lum, { I::Format_Lum8, I::Format_BGRA8, I::Format_BGRA8_sRGB, I::Format_Fp32Lum, I::Format_Fp32RGBA, I::Format_Fp16RGBA });
		add(I::Format_Fp16LumAlpha, { I::Format_BGRA8, I::Format_BGRA8_sRGB, I::Format_Fp32RGBA, I::Format_Fp16RGBA });
		add(I::Format_Fp16RGBA, { I::Format_BGRA8, I::Format_BGRA8_sRGB, I::Format_Fp32Lum, I::Format_Fp32RGBA, I::Format_Fp16Lum, I::Format_Fp16LumAlpha });
		return pairs;
	}

	bool	Native(u32 s, u32 d) { return NativePairs().count({ s, d }) != 0; }
	bool	IsFloat(u32 f) { return (I::FormatFlags(f) & I::FormatFlag_Float) != 0; }

	// States separately from the library which road exists, in its order: same format, direct
	// pair, float to float through Fp32RGBA, then through BGRA8. Both legs of an indirect road
	// must be direct pairs.
	bool	ExpectedRoad(u32 s, u32 d)
	{
		if (s == d)
			return true;
		if (Native(s, d))
			return true;
		// BGRA8 is itself the last intermediate, so without a direct converter there is nothing
		// left to try.
		if (s == I::Format_BGRA8)
			return false;
		// Floats prefer Fp32RGBA because BGRA8 would cut them to 8 bits. If either leg is missing,
		// the decision falls through to BGRA8.
		if (IsFloat(s) && IsFloat(d) && Native(s, I::Format_Fp32RGBA) && Native(I::Format_Fp32RGBA, d))
			return true;
		return Native(s, I::Format_BGRA8) && Native(I::Format_BGRA8, d);
	}

	// The buffer takes its size from bytes, so a test can pass too few of them on purpose.
	CImageSurface	SurfaceOf(u32 format, const CUint3 &size, const Bytes &bytes)
	{
		return CImageSurface(size, CRefCountedMemoryBuffer::Alloc(u32(bytes.size()), 16, bytes.data(), u32(bytes.size())), format);
	}

	// Reads as many bytes as the surface needs, since a buffer reused in place can be larger than
	// that.
	Bytes	BytesOf(const CImageSurface &s) { return Bytes(s.m_RawData->Data(), s.m_RawData->Data() + s.ByteSize()); }

	template<typename T>
	Bytes	Raw(std::initializer_list<T> values) { Bytes b(values.size() * sizeof(T)); memcpy(b.data(), values.begin(), b.size()); return b; }

	// i counts values of T, not pixels: in an RGBA surface the alpha of pixel n is i = n * 4 + 3.
	// The memcpy avoids reading bytes through a pointer of another type.
	template<typename T>
	T		At(const CImageSurface &s, u32 i) { T v; memcpy(&v, s.m_RawData->Data() + i * sizeof(T), sizeof(T)); return v; }

	// Converts a copy (the source buffer held twice) and returns it.
	CImageSurface	Converted(u32 from, u32 to, const CUint3 &size, const Bytes &bytes, const SImageConvertSettings *settings = nullptr)
	{
		const CImageSurface	src = SurfaceOf(from, size, bytes);
		// Copying the surface shares its buffer, so there are two holders and the conversion may
		// not work in place.
		CImageSurface		out = src;
		EXPECT_TRUE(out.Convert(to, settings)) << I::GetFormatName(from) << " -> " << I::GetFormatName(to);
		EXPECT_EQ(BytesOf(src), bytes);		// held twice: never written
		return out;
	}

	// The whole text must match; a message that merely contains it does not count.
	bool	Logged(const QwTest::CScopedCapture &capture, const std::string &text)
	{
		for (const auto &m : capture->Messages())
		{
			if (m.m_Text == text)
				return true;
		}
		return false;
	}

	std::string	Quoted(const char *text, u32 s, u32 d)
	{
		return std::string("Conversion from \"") + I::GetFormatName(s) + "\" to \"" + I::GetFormatName(d) + "\" not handled natively, " + text;
	}

	typedef CImagingFixture	SurfaceConversion;
}

TEST_F(SurfaceConversion, RoadsMatchTheNativePairsAndTheirFallbacks)
{
	// Every pair: the decision, and the conversion itself on a small surface.
	const CUint3	size(5, 3, 2);
	QwTest::CScopedCapture	capture;
	for (u32 s = 1; s < I::Format_Count; ++s)
	{
		for (u32 d = 1; d < I::Format_Count; ++d)
		{
			SCOPED_TRACE(std::string(I::GetFormatName(s)) + " -> " + I::GetFormatName(d));
			const bool	road = ExpectedRoad(s, d);
			EXPECT_EQ(CImageSurface::CanConvert(s, d), road);
			// The seed depends on the pair, so the input differs between neighbouring cases.
			const Bytes	bytes = RandomBytes(I::ComputeSurfaceSize(s, size), s * 64 + d);
			CImageSurface	surface = SurfaceOf(s, size, bytes);
			// A raw pointer adds no holder, so taking it does not stop the conversion from working
			// in place.
			const CRefCountedMemoryBuffer	*before = surface.m_RawData.Get();
			EXPECT_EQ(surface.Convert(d), road);
			if (road)
			{
				EXPECT_EQ(surface.m_Format, d);
				// At least, not exactly: a conversion done in place keeps the larger source
				// buffer.
				EXPECT_GE(surface.m_RawData->DataSize(), I::ComputeSurfaceSize(d, size));
			}
			else
			{
				EXPECT_EQ(surface.m_Format, s);
				// A refusal must leave the same buffer with the same bytes, not an equal copy.
				EXPECT_EQ(surface.m_RawData.Get(), before);
				EXPECT_EQ(BytesOf(surface), bytes);
			}
		}
	}
	EXPECT_FALSE(CImageSurface::CanConvert(0, I::Format_BGRA8));
	EXPECT_FALSE(CImageSurface::CanConvert(I::Format_BGRA8, 34));
	// Equal formats need no converter, so even ETC1, which has none to BGRA8, converts to itself.
	EXPECT_TRUE(CImageSurface::CanConvert(I::Format_ETC1, I::Format_ETC1));
	EXPECT_FALSE(CImageSurface::CanConvert(I::Format_ETC1, I::Format_BGRA8));
	EXPECT_TRUE(CImageSurface::CanConvert(I::Format_Fp16LumAlpha, I::Format_Fp32LumAlpha));
	EXPECT_TRUE(CImageSurface::CanConvert(I::Format_BC1, I::Format_Fp32RGBA));
	EXPECT_TRUE(CImageSurface::CanConvert(I::Format_Lum8, I::Format_LumAlpha8));
	// The source is a float format but the destination is not, so this goes through BGRA8.
	EXPECT_TRUE(CImageSurface::CanConvert(I::Format_Fp32Lum, I::Format_BGRA4));
	EXPECT_FALSE(CImageSurface::CanConvert(I::Format_BGRA8, I::Format_ETC2_RGB));
}

TEST_F(SurfaceConversion, MessagesOfTheRoads)
{
	const CUint3	size(4, 4, 1);
	// The roads through an intermediate format are told at debug level.
	struct SLevel
	{
		// The old level is stored before the constructor body changes it. The destructor puts it
		// back however the test ends, so other tests keep their level.
		const s32	m_Was = CLog::MinimumLevel();
		SLevel() { CLog::SetMinimumLevel(LogLevel_Debug); }
		~SLevel() { CLog::SetMinimumLevel(m_Was); }
	}	debugLevel;
	{
		QwTest::CScopedCapture	capture;
		CImageSurface	etc = SurfaceOf(I::Format_ETC1, size, Bytes(8, 0));
		EXPECT_FALSE(etc.Convert(I::Format_BGRA8));
		EXPECT_TRUE(Logged(capture, Quoted("cannot convert image.", I::Format_ETC1, I::Format_BGRA8)));
	}
	{
		QwTest::CScopedCapture	capture;
		// Both formats are float, so the message must name RGBA32F and not BGRA8.
		Converted(I::Format_Fp16LumAlpha, I::Format_Fp32LumAlpha, size, Bytes(64, 0x3C));
		EXPECT_TRUE(Logged(capture, Quoted("trying intermediate RGBA32F conversion (slower)", I::Format_Fp16LumAlpha, I::Format_Fp32LumAlpha)));
	}
	{
		QwTest::CScopedCapture	capture;
		// A block source reaches float through BGRA8, although the destination itself is float.
		Converted(I::Format_BC1, I::Format_Fp32RGBA, size, Bytes(8, 0x3C));
		Converted(I::Format_Lum8, I::Format_LumAlpha8, size, Bytes(16, 7));
		EXPECT_TRUE(Logged(capture, Quoted("trying intermediate BGRA8 conversion (slower)", I::Format_BC1, I::Format_Fp32RGBA)));
		EXPECT_TRUE(Logged(capture, Quoted("trying intermediate BGRA8 conversion (slower)", I::Format_Lum8, I::Format_LumAlpha8)));
	}
	{
		// BGRA8 to a format it has no converter for: nothing is tried.
		QwTest::CScopedCapture	capture;
		CImageSurface	surface = SurfaceOf(I::Format_BGRA8, size, Bytes(64, 1));
		EXPECT_FALSE(surface.Convert(I::Format_ETC2_RGB));
		// The count of one shows that no "trying intermediate" message came before the refusal.
		EXPECT_EQ(capture->Messages().size(), 1u);
		EXPECT_TRUE(Logged(capture, Quoted("cannot convert image.", I::Format_BGRA8, I::Format_ETC2_RGB)));
	}
	// No buffer: any format, only the format changes.
	CImageSurface	empty;
	empty.m_Format = I::Format_BGRA8;
	empty.m_Size = CUint3(8, 8, 1);
	// With no pixels there is nothing to convert, so the format changes and the buffer stays null.
	EXPECT_TRUE(empty.Convert(I::Format_BC3));
	EXPECT_EQ(empty.m_Format, u32(I::Format_BC3));
	EXPECT_EQ(empty.m_RawData, nullptr);
}

TEST_F(SurfaceConversion, AFailedStepLeavesTheSurfaceAsItWas)
{
	const CUint3	size(4, 4, 1);
	const Bytes		bytes = RandomBytes(64, 3);
	// The direct converter fails (no memory): no other road is tried.
	for (u32 from : { u32(I::Format_BGRA8_sRGB), u32(I::Format_BGRA8), u32(I::Format_Fp16LumAlpha) })
	{
		CImageSurface	surface = SurfaceOf(from, size, bytes);
		const CRefCountedMemoryBuffer	*before = surface.m_RawData.Get();
		QwTest::CScopedCapture	capture;
		{
			// Allocation fails just inside these braces, because the expectations after them need
			// memory themselves. The 256-byte result cannot fit in the 64-byte source, so the
			// converter has to allocate.
			CScopedNoMemory	noMemory;
			EXPECT_FALSE(surface.Convert(I::Format_Fp32RGBA));
		}
		EXPECT_EQ(surface.m_Format, from);
		EXPECT_EQ(surface.m_RawData.Get(), before);
		EXPECT_EQ(BytesOf(surface), bytes);		// an sRGB source was not linearised in place
		// The absence of this message proves that a converter which exists but fails is not taken
		// for a missing one.
		EXPECT_FALSE(Logged(capture, Quoted("trying intermediate BGRA8 conversion (slower)", from, I::Format_Fp32RGBA)));
	}
	// A failed intermediate road.
	CImageSurface	surface = SurfaceOf(I::Format_BC1, size, Bytes(8, 9));
	{
		CScopedNoMemory	noMemory;
		// BC1 has no direct way to Fp32RGBA, so this fails on the road through BGRA8. The surface
		// must not be left in the intermediate format.
		EXPECT_FALSE(surface.Convert(I::Format_Fp32RGBA));
	}
	EXPECT_EQ(surface.m_Format, u32(I::Format_BC1));
	EXPECT_EQ(BytesOf(surface), Bytes(8, 9));
	// A buffer shorter than its surface is refused.
	CImageSurface	shortOne = SurfaceOf(I::Format_BGRA8, size, Bytes(63, 1));
	// 4x4 BGRA8 needs 64 bytes and the buffer has 63.
	EXPECT_FALSE(shortOne.Convert(I::Format_Fp32RGBA));
	EXPECT_EQ(shortOne.m_Format, u32(I::Format_BGRA8));
}

TEST_F(SurfaceConversion, InPlaceOnlyOnABufferHeldOnce)
{
	const CUint3	size(7, 3, 1);
	struct SCase { u32 m_From, m_To; };
	// None of these results is larger than its source, which makes reuse possible: Fp16RGBA to
	// BGRA8, for example, halves each pixel.
	for (const SCase &c : { SCase{ I::Format_BGRA8, I::Format_Lum8 }, SCase{ I::Format_Fp32RGBA, I::Format_Fp32Lum }, SCase{ I::Format_Fp16RGBA, I::Format_BGRA8 },
							SCase{ I::Format_BGRA8, I::Format_BGRA8_sRGB }, SCase{ I::Format_Fp32Lum, I::Format_Fp16Lum }, SCase{ I::Format_BC1, I::Format_BC1_sRGB },
							SCase{ I::Format_BGRA8, I::Format_BGRA4_sRGB } })
	{
		SCOPED_TRACE(std::string(I::GetFormatName(c.m_From)) + " -> " + I::GetFormatName(c.m_To));
		const Bytes	bytes = RandomBytes(I::ComputeSurfaceSize(c.m_From, size), c.m_From);
		CImageSurface	once = SurfaceOf(c.m_From, size, bytes);
		// The address is noted without taking a reference, which would itself forbid the reuse
		// under test.
		const CRefCountedMemoryBuffer	*buffer = once.m_RawData.Get();
		ASSERT_TRUE(once.Convert(c.m_To));
		EXPECT_EQ(once.m_RawData.Get(), buffer);

		const CImageSurface	held = SurfaceOf(c.m_From, size, bytes);
		CImageSurface		twice = held;
		ASSERT_TRUE(twice.Convert(c.m_To));
		EXPECT_NE(twice.m_RawData, held.m_RawData);
		EXPECT_EQ(BytesOf(held), bytes);
		// The comparison stops at the destination's size, since bytes after it in a reused buffer
		// mean nothing. Both ways must give the same values.
		EXPECT_EQ(memcmp(twice.m_RawData->Data(), once.m_RawData->Data(), I::ComputeSurfaceSize(c.m_To, size)), 0);
	}
}

TEST_F(SurfaceConversion, ValuesOfTheConverters)
{
	// Widths 1 to 33 take a vector loop through its leftovers of different lengths.
	for (u32 n = 1; n <= 33; ++n)
	{
		Bytes	px;
		for (u32 i = 0; i < n; ++i)
			px.insert(px.end(), { 10, 20, 30, 40 });
		const CImageSurface	f = Converted(I::Format_BGRA8, I::Format_Fp32RGBA, CUint3(n, 1, 1), px);
		for (u32 i = 0; i < n; ++i)
		{
			// Float pixels are in RGBA order and byte pixels in BGRA, so float 0 comes from byte
			// 2.
			EXPECT_EQ(At<float>(f, i * 4 + 0), 30 * k);
			EXPECT_EQ(At<float>(f, i * 4 + 1), 20 * k);
			EXPECT_EQ(At<float>(f, i * 4 + 2), 10 * k);
			EXPECT_EQ(At<float>(f, i * 4 + 3), 40 * k);
		}
	}
	const Bytes	white = { 255, 255, 255, 255 };
	const CUint3	one(1, 1, 1);
	EXPECT_EQ(At<u8>(Converted(I::Format_BGRA8, I::Format_Lum8, one, white), 0), 255);
	// The three colour weights add up to 1, so white must give exactly 1.0 and not a value just
	// below it. 0x3C00 is 1.0 as a half float.
	EXPECT_EQ(At<float>(Converted(I::Format_BGRA8, I::Format_Fp32Lum, one, white), 0), 1.0f);
	EXPECT_EQ(At<u16>(Converted(I::Format_BGRA8, I::Format_Fp16Lum, one, white), 0), 0x3C00);

	SImageConvertSettings	red;
	// Channels are counted in RGBA order: 0 is red, the third byte of p, hence 3 below.
	red.m_Channel = 0;
	const Bytes	p = { 1, 2, 3, 4 };
	EXPECT_EQ(At<u8>(Converted(I::Format_BGRA8, I::Format_Lum8, one, p, &red), 0), 3);
	const CImageSurface	ra8 = Converted(I::Format_BGRA8, I::Format_LumAlpha8, one, p, &red);
	// The channel setting picks the luminance alone; alpha is still copied from the source.
	EXPECT_EQ(At<u8>(ra8, 0), 3);
	EXPECT_EQ(At<u8>(ra8, 1), 4);
	const CImageSurface	ra32 = Converted(I::Format_BGRA8, I::Format_Fp32LumAlpha, one, p, &red);
	EXPECT_EQ(At<float>(ra32, 0), 3 * k);
	EXPECT_EQ(At<float>(ra32, 1), 4 * k);
	// A channel outside 0-3 (negative too) takes the weights: BGRA8 11 22 33 44.
	{
		const Bytes	q = { 0x11, 0x22, 0x33, 0x44 };
		SImageConvertSettings	weights;
		const u8	lum8 = At<u8>(Converted(I::Format_BGRA8, I::Format_Lum8, one, q, &weights), 0);
		const float	lum32 = At<float>(Converted(I::Format_BGRA8, I::Format_Fp32Lum, one, q, &weights), 0);
		// The smallest s32 is written as a subtraction because 2147483648 does not fit in an int.
		// It catches an index check that handles the upper bound alone.
		for (s32 c : { -1, -2, -2147483647 - 1, 4, 1000 })
		{
			SImageConvertSettings	s;
			s.m_Channel = c;
			EXPECT_EQ(At<u8>(Converted(I::Format_BGRA8, I::Format_Lum8, one, q, &s), 0), lum8) << c;
			EXPECT_EQ(At<u8>(Converted(I::Format_BGRA8, I::Format_LumAlpha8, one, q, &s), 0), lum8) << c;
			EXPECT_EQ(At<float>(Converted(I::Format_BGRA8, I::Format_Fp32Lum, one, q, &s), 0), lum32) << c;
		}
	}
	SImageConvertSettings	alphaOnly;
	// The weights are in RGBA order too, so this one takes alpha, which the default weights
	// ignore.
	alphaOnly.m_ChannelWeights = CFloat4(0, 0, 0, 1);
	EXPECT_EQ(At<float>(Converted(I::Format_BGRA8, I::Format_Fp32Lum, one, p, &alphaOnly), 0), 4 * k);

	const CImageSurface	lum = Converted(I::Format_Fp32Lum, I::Format_Lum8, CUint3(5, 1, 1), Raw<float>({ 1.0f, 0.999f, 0.5f, -0.25f, NAN }));
	// Values are multiplied by 256, cut to an integer and clamped: 0.999 gives 255.7 and so 255,
	// 0.5 gives 128, and 1.0 gives 256, clamped to 255. Negative values and NaN give 0.
	const u8	expected[5] = { 255, 255, 128, 0, 0 };
	for (u32 i = 0; i < 5; ++i)
		EXPECT_EQ(At<u8>(lum, i), expected[i]) << i;

	// From the low end the nibbles are blue 1, green A, red 8 and alpha F. Each is repeated to
	// fill its byte, so A becomes 0xAA.
	const CImageSurface	wide = Converted(I::Format_BGRA4, I::Format_BGRA8, one, Raw<u16>({ 0xF8A1 }));
	EXPECT_EQ(BytesOf(wide), Bytes({ 0x11, 0xAA, 0x88, 0xFF }));
	// Narrowing keeps the top nibble without rounding: 0x1F gives 1, not 2. The low byte holds
	// green and blue, A1.
	EXPECT_EQ(BytesOf(Converted(I::Format_BGRA8, I::Format_BGRA4, one, { 0x1F, 0xAF, 0x80, 0xFF })), Bytes({ 0xA1, 0xF8 }));

	// 0x7C00 is infinity in the IEEE half format, but the conversion treats its exponent as an
	// ordinary one and gives 2^16.
	EXPECT_EQ(At<float>(Converted(I::Format_Fp16Lum, I::Format_Fp32Lum, one, Raw<u16>({ 0x7C00 })), 0), 65536.0f);
	EXPECT_EQ(At<u8>(Converted(I::Format_Fp16Lum, I::Format_Lum8, one, Raw<u16>({ 0x7C00 })), 0), 255);

	// Added alphas.
	EXPECT_EQ(At<u16>(Converted(I::Format_Fp16Lum, I::Format_Fp16RGBA, one, Raw<u16>({ 0x3800 })), 3), 0x3C00);
	EXPECT_EQ(At<float>(Converted(I::Format_Fp32Lum, I::Format_Fp32RGBA, one, Raw<float>({ 0.25f })), 3), 1.0f);
	EXPECT_EQ(At<u8>(Converted(I::Format_BGR8, I::Format_BGRA8, one, { 1, 2, 3 }), 3), 255);
	EXPECT_EQ(At<u8>(Converted(I::Format_Lum8, I::Format_BGRA8, one, { 9 }), 3), 255);
}

TEST_F(SurfaceConversion, ConvertersAgreeWithPlainReferences)
{
	for (u32 n = 1; n <= 33; ++n)
	{
		SCOPED_TRACE(n);
		const CUint3	size(n, 1, 1);
		const Bytes	bgra = RandomBytes(n * 4, n);
		// Fp32RGBA in [-0.5, 1.5]: q clamps both ways.
		std::vector<float>	rgba(n * 4);
		// Maps byte 0 to -0.5 and 255 to 1.5, so part of the values falls outside the range on
		// either side.
		for (u32 i = 0; i < n * 4; ++i)
			rgba[i] = -0.5f + 2.0f * float(bgra[i]) / 255.0f;
		Bytes	rgbaBytes(rgba.size() * 4);
		memcpy(rgbaBytes.data(), rgba.data(), rgbaBytes.size());

		const CImageSurface	to8 = Converted(I::Format_Fp32RGBA, I::Format_BGRA8, size, rgbaBytes);
		const CImageSurface	luma = Converted(I::Format_BGRA8, I::Format_Lum8, size, bgra);
		const CImageSurface	halves = Converted(I::Format_Fp32RGBA, I::Format_Fp16RGBA, size, rgbaBytes);
		std::vector<u16>	refHalves(n * 4);
		// The scalar routine is the reference for the array conversion, which must match it bit
		// for bit at every length tried.
		HalfFloat::FromFloatArrayScalar(rgba.data(), refHalves.data(), n * 4);
		for (u32 i = 0; i < n; ++i)
		{
			// The plain form of float to byte. It scales by 256 and cuts, so 0.5 gives 128. NaN is
			// tested first because casting it to an integer is undefined.
			auto	q = [](float v) { const float p = v * 256.0f; return u8(std::isnan(p) || p < 0 ? 0 : p >= 255 ? 255 : u32(p)); };
			EXPECT_EQ(At<u8>(to8, i * 4 + 0), q(rgba[i * 4 + 2]));
			EXPECT_EQ(At<u8>(to8, i * 4 + 2), q(rgba[i * 4 + 0]));
			EXPECT_EQ(At<u8>(to8, i * 4 + 3), q(rgba[i * 4 + 3]));
			const u8	*s = &bgra[i * 4];
			// The grouping matters: blue with red, then green with alpha. Float addition is not
			// associative, and another order could change the last bit and with it the byte after
			// q.
			const float	l = (float(s[0]) * k * 0.072169f + float(s[2]) * k * 0.212671f) + (float(s[1]) * k * 0.71516f + float(s[3]) * k * 0.0f);
			EXPECT_EQ(At<u8>(luma, i), q(l));
			for (u32 c = 0; c < 4; ++c)
				EXPECT_EQ(At<u16>(halves, i * 4 + c), refHalves[i * 4 + c]);
		}
		// The way back starts from the halves just made, so it checks the widening alone and not
		// the loss of the first step.
		const CImageSurface	back = Converted(I::Format_Fp16RGBA, I::Format_Fp32RGBA, size, BytesOf(halves));
		for (u32 i = 0; i < n * 4; ++i)
			EXPECT_EQ(At<float>(back, i), HalfFloat::ToFloat(refHalves[i]));
	}
}

TEST_F(SurfaceConversion, GammaCompositions)
{
	const CUint3	size(6, 5, 1);
	const Bytes		px = RandomBytes(6 * 5 * 4, 77);
	// Applies a table to a copy of px, which stays as it was for the next comparison.
	auto	remapped = [&](const u8 *table) { Bytes b = px; _RemapBGRA8_PixelBuffer_Lookup(b.data(), b.data(), b.size(), table); return b; };
	// sRGB source: linearised first.
	EXPECT_EQ(BytesOf(Converted(I::Format_BGRA8_sRGB, I::Format_Lum8, size, px)), BytesOf(Converted(I::Format_BGRA8, I::Format_Lum8, size, remapped(CImagesInternals::s_SRGBToLinear8))));
	// sRGB destination: encoded after.
	const Bytes	lum = RandomBytes(30, 5);
	// The expected sRGB result is the linear one with the table applied last, so both roads share
	// the same widening step.
	Bytes	expect = BytesOf(Converted(I::Format_Lum8, I::Format_BGRA8, size, lum));
	_RemapBGRA8_PixelBuffer_Lookup(expect.data(), expect.data(), expect.size(), CImagesInternals::s_LinearToSRGB8);
	EXPECT_EQ(BytesOf(Converted(I::Format_Lum8, I::Format_BGRA8_sRGB, size, lum)), expect);
	// Blocks: encoded before compressing, or compressed as they are.
	const Bytes	encoded = remapped(CImagesInternals::s_LinearToSRGB8);
	// The colours are encoded before compression, because the endpoints in the blocks must already
	// be sRGB values.
	EXPECT_EQ(BytesOf(Converted(I::Format_BGRA8, I::Format_BC1_sRGB, size, px)), BytesOf(Converted(I::Format_BGRA8, I::Format_BC1, size, encoded)));
	// An sRGB source for sRGB blocks needs no table, so its bytes are compressed unchanged.
	EXPECT_EQ(BytesOf(Converted(I::Format_BGRA8_sRGB, I::Format_BC3_sRGB, size, px)), BytesOf(Converted(I::Format_BGRA8, I::Format_BC3, size, px)));
	// BC5 also takes the bytes of an sRGB source as they stand, without linearising them as Lum8
	// does above.
	EXPECT_EQ(BytesOf(Converted(I::Format_BGRA8_sRGB, I::Format_BC5_SNorm, size, px)), BytesOf(Converted(I::Format_BGRA8, I::Format_BC5_SNorm, size, px)));
	// A held-once sRGB source converts without being changed when it cannot be reused.
	CImageSurface	once = SurfaceOf(I::Format_BGRA8_sRGB, size, px);
	// keep holds on to the old buffer, so its bytes can still be read after once has moved to the
	// larger float buffer.
	const PRefCountedMemoryBuffer	keep = once.m_RawData;
	ASSERT_TRUE(once.Convert(I::Format_Fp32RGBA));
	EXPECT_EQ(Bytes(keep->Data(), keep->Data() + px.size()), px);
	// BGRA4 pairs.
	const Bytes	p4 = RandomBytes(60, 6);
	Bytes	wide = BytesOf(Converted(I::Format_BGRA4, I::Format_BGRA8, size, p4));
	// Between the two sRGB forms the values are just widened; no gamma table takes part.
	EXPECT_EQ(BytesOf(Converted(I::Format_BGRA4_sRGB, I::Format_BGRA8_sRGB, size, p4)), wide);
	_RemapBGRA8_PixelBuffer_Lookup(wide.data(), wide.data(), wide.size(), CImagesInternals::s_SRGBToLinear8);
	// The table has to follow the widening, since it is indexed by 8-bit values. For the same
	// reason the opposite direction encodes at 8 bits and narrows afterwards.
	EXPECT_EQ(BytesOf(Converted(I::Format_BGRA4_sRGB, I::Format_BGRA8, size, p4)), wide);
	EXPECT_EQ(BytesOf(Converted(I::Format_BGRA8, I::Format_BGRA4_sRGB, size, px)), BytesOf(Converted(I::Format_BGRA8, I::Format_BGRA4, size, encoded)));
}

TEST_F(SurfaceConversion, Regions)
{
	const CUint3	size(7, 4, 2);
	const u32		n = 7 * 4 * 2;
	std::vector<float>	rgba(n * 4);
	// A period of 97 does not fit evenly into a row of 28 floats, so reading the wrong row or
	// slice gives other values.
	for (u32 i = 0; i < rgba.size(); ++i)
		rgba[i] = float(i % 97) / 96.0f;
	Bytes	src(rgba.size() * 4);
	memcpy(src.data(), rgba.data(), src.size());
	for (u32 to : { u32(I::Format_BGRA8), u32(I::Format_BGRA8_sRGB), u32(I::Format_Fp16RGBA) })
	{
		SCOPED_TRACE(I::GetFormatName(to));
		// The converted whole surface supplies the expected pixels; a region must give exactly the
		// same ones.
		const CImageSurface	whole = Converted(I::Format_Fp32RGBA, to, size, src);
		const u32	bpp = I::FormatPixelSize(to);
		// Pixels outside the two boxes must keep this fill.
		Bytes	dst(n * bpp, 0xEE);
		// Odd x, one slice of two, and whole rows of the other.
		ASSERT_TRUE(CImageSurface::ConvertRegion(src.data(), dst.data(), size, I::Format_Fp32RGBA, to, CUint3(1, 1, 0), CUint3(6, 3, 1)));
		ASSERT_TRUE(CImageSurface::ConvertRegion(src.data(), dst.data(), size, I::Format_Fp32RGBA, to, CUint3(0, 0, 1), CUint3(7, 4, 2)));
		for (u32 z = 0; z < 2; ++z)
			for (u32 y = 0; y < 4; ++y)
				for (u32 x = 0; x < 7; ++x)
				{
					// Source and destination both have the layout of the full image, so one index
					// serves them both.
					const u32	i = (z * 4 + y) * 7 + x;
					// The end of a box is exclusive. The first covers x 1 to 5 and y 1 to 2 of
					// slice 0, and the second covers the whole of slice 1.
					const bool	inside = z == 1 || (x >= 1 && x < 6 && y >= 1 && y < 3);
					const Bytes	got(dst.begin() + i * bpp, dst.begin() + (i + 1) * bpp);
					if (inside)
						EXPECT_EQ(got, Bytes(whole.m_RawData->Data() + i * bpp, whole.m_RawData->Data() + (i + 1) * bpp)) << x << "," << y << "," << z;
					else
						EXPECT_EQ(got, Bytes(bpp, 0xEE)) << x << "," << y << "," << z;
				}
	}
	// One Fp16RGBA pixel at x = 1 leaves its neighbours alone.
	Bytes	dst(n * 8, 0xEE);
	ASSERT_TRUE(CImageSurface::ConvertRegion(src.data(), dst.data(), size, I::Format_Fp32RGBA, I::Format_Fp16RGBA, CUint3(1, 0, 0), CUint3(2, 1, 1)));
	// A pixel here is 8 bytes, half of a 16-byte vector, so a full vector store for this one pixel
	// would spill into pixel 2.
	EXPECT_EQ(Bytes(dst.begin(), dst.begin() + 8), Bytes(8, 0xEE));
	EXPECT_NE(Bytes(dst.begin() + 8, dst.begin() + 16), Bytes(8, 0xEE));
	EXPECT_EQ(Bytes(dst.begin() + 16, dst.end()), Bytes(dst.size() - 16, 0xEE));

	// Refusals: no region converter, equal formats, null pointers, regions
	// outside. An empty region, wherever it lies, converts nothing and succeeds.
	QwTest::CScopedCapture	capture;
	// This pair converts directly for whole surfaces but has no region converter, and no
	// intermediate road is tried for regions.
	EXPECT_FALSE(CImageSurface::ConvertRegion(src.data(), dst.data(), size, I::Format_Fp32RGBA, I::Format_Fp16LumAlpha, CUint3(), size));
	EXPECT_TRUE(Logged(capture, Quoted("cannot convert image.", I::Format_Fp32RGBA, I::Format_Fp16LumAlpha)));
	EXPECT_FALSE(CImageSurface::CanConvertRegion(I::Format_Fp32RGBA, I::Format_Fp16LumAlpha));
	EXPECT_TRUE(CImageSurface::CanConvertRegion(I::Format_Fp32RGBA, I::Format_BGRA8_sRGB));
	// Equal formats are refused here, unlike in Convert, where they succeed.
	EXPECT_FALSE(CImageSurface::ConvertRegion(src.data(), dst.data(), size, I::Format_Fp32RGBA, I::Format_Fp32RGBA, CUint3(), size));
	EXPECT_FALSE(CImageSurface::ConvertRegion(nullptr, dst.data(), size, I::Format_Fp32RGBA, I::Format_Fp16RGBA, CUint3(), size));
	const Bytes	before = dst;
	// The first box ends at x = 8 in an image 7 wide; the second starts in slice 2, past the last
	// one.
	for (const auto &box : { std::pair<CUint3, CUint3>{ CUint3(0, 0, 0), CUint3(8, 4, 2) }, { CUint3(0, 0, 2), CUint3(7, 4, 3) } })
		EXPECT_FALSE(CImageSurface::ConvertRegion(src.data(), dst.data(), size, I::Format_Fp32RGBA, I::Format_Fp16RGBA, box.first, box.second));
	EXPECT_TRUE(Logged(capture, "Region (0, 0, 2) to (7, 4, 3) does not lie inside the 7 x 4 x 2 image, cannot convert it."));
	// Drops the refusals logged so far, so the check below speaks for the empty boxes alone.
	capture->Clear();
	// Equal ends, an end before its start, and an empty row range at y = 9, outside the image. The
	// last succeeds just because emptiness is decided before the bounds are checked.
	for (const auto &box : { std::pair<CUint3, CUint3>{ CUint3(3, 0, 0), CUint3(3, 4, 2) }, { CUint3(5, 0, 0), CUint3(2, 4, 2) }, { CUint3(0, 9, 0), CUint3(7, 9, 2) } })
		EXPECT_TRUE(CImageSurface::ConvertRegion(src.data(), dst.data(), size, I::Format_Fp32RGBA, I::Format_Fp16RGBA, box.first, box.second));
	EXPECT_TRUE(capture->Messages().empty());
	EXPECT_EQ(dst, before);
}

TEST_F(SurfaceConversion, CopiesAndConvertingCopies)
{
	const Bytes		px = RandomBytes(64, 8);
	const CImageSurface	source = SurfaceOf(I::Format_BGRA8, CUint3(4, 4, 1), px);
	CImageSurface	same;
	// The destination's own format, set before the call, says what CopyConverted must produce.
	same.m_Format = I::Format_BGRA8;
	EXPECT_TRUE(same.CopyConverted(source));
	EXPECT_NE(same.m_RawData, source.m_RawData);		// never shared
	EXPECT_EQ(BytesOf(same), px);
	CImageSurface	floats;
	floats.m_Format = I::Format_Fp32RGBA;
	EXPECT_TRUE(floats.CopyConverted(source));
	EXPECT_EQ(floats.m_Format, u32(I::Format_Fp32RGBA));
	EXPECT_EQ(BytesOf(source), px);
	CImageSurface	etc;
	etc.m_Format = I::Format_ETC1;
	EXPECT_FALSE(etc.CopyConverted(source));
	// A failure empties the destination, format and size included. This differs from Convert,
	// which leaves its surface as it was.
	EXPECT_EQ(etc.m_Format, 0u);
	EXPECT_EQ(etc.m_RawData, nullptr);
	EXPECT_EQ(etc.m_Size, CUint3());

	const CImageSurface	lum(source, I::Format_Lum8);
	EXPECT_EQ(lum.m_Format, u32(I::Format_Lum8));
	EXPECT_EQ(BytesOf(source), px);
	const CImageSurface	unconverted(source, I::Format_PVRTC1_RGB4);
	// Without a road the constructor keeps the source's format and shares its buffer. A caller has
	// to look at m_Format to learn whether the conversion happened.
	EXPECT_EQ(unconverted.m_Format, u32(I::Format_BGRA8));
	EXPECT_EQ(unconverted.m_RawData, source.m_RawData);
}

TEST_F(SurfaceConversion, ARefusedCompressionGivesNoResult)
{
	// Skipping the assert lets the converter run on to its own failure handling, which is what
	// this test is about.
	struct SSkip { static int Handler(const char *, const char *, u32, const char *, const char *, const char *) { return Assert::Action_Skip; } };
	Assert::SetHandler(&SSkip::Handler);
	const PRefCountedMemoryBuffer	px = CRefCountedMemoryBuffer::Alloc(64);
	PRefCountedMemoryBuffer	result;
	// The entry point is called directly with BC5, which the BC1 to BC3 encoder refuses. Returning
	// the buffer anyway would hand out blocks that were not written.
	ImagingConversion::_Compress_BGRA8_BCn(result, px, CUint3(4, 4, 1), I::Format_BGRA8, I::Format_BC5_UNorm, nullptr);
	Assert::SetHandler(nullptr);
	EXPECT_EQ(result, nullptr);
}
