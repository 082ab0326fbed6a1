// The downsampler: working formats, the choice between kernels and the
// generic path, refused calls, the half-float kernel variants with their
// dispatch, and whole mip chains against a filter of the level above.
#include "im_downsample.h"
#include "im_test_env.h"
#include "../../src/im_downsample/im_downsample_internal.h"

#include "kr_caps_cpu.h"
#include "mt_half_float.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Flarewisp;
using namespace QwImagingTest;

namespace
{
	typedef CImage	I;
	typedef CImageDownsampler	D;

	// Test pixel storage. The block is reference counted, so a copied SBuffer shares its bytes
	// rather than duplicating them; the chain test relies on this to pass a level on.
	struct SBuffer
	{
		// Small requests are raised to 16 bytes, so a 2-byte Fp16Lum pixel still owns a full
		// block. The fill covers the raised size, and 0xCD serves as the "never written" mark.
		explicit SBuffer(u32 bytes, u8 fill = 0xCD) : m_Bytes(bytes), m_Buffer(CRefCountedMemoryBuffer::Alloc(bytes < 16 ? 16 : bytes, 16)) { std::memset(Data(), fill, bytes < 16 ? 16 : bytes); }
		u8		*Data() const { return m_Buffer->Data(); }
		// Checks the requested byte count, not the padding up to 16.
		bool	AllEqual(u8 v) const { for (u32 i = 0; i < m_Bytes; ++i) if (Data()[i] != v) return false; return true; }
		u32		m_Bytes;
		TRefPtr<CRefCountedMemoryBuffer>	m_Buffer;
	};

	u32	_Bytes(u32 format, const CUint3 &size) { return I::ComputeSurfaceSize(format, size); }

	// Channel values of a pixel as floats (decoded halves, bytes as stored).
	std::vector<double>	_Pixel(u32 format, const u8 *pixels, u64 index)
	{
		std::vector<double>	v;
		switch (format)
		{
		// sRGB bytes are taken as stored, without a transfer curve, so the reference averages
		// encoded values for both 8-bit formats.
		case I::Format_BGRA8:
		case I::Format_BGRA8_sRGB:
			for (u32 c = 0; c < 4; ++c)
				v.push_back(pixels[index * 4 + c]);
			break;
		case I::Format_Fp32Lum:
		case I::Format_Fp32RGBA:
		{
			const u32	n = format == I::Format_Fp32Lum ? 1 : 4;
			for (u32 c = 0; c < n; ++c)
			{
				float	f;
				// Channels are counted first and scaled to bytes last: pixel 2, channel 1 of
				// Fp32RGBA lies at (2 * 4 + 1) * 4 = 36. The copy avoids reading a float through a
				// byte pointer.
				std::memcpy(&f, pixels + (index * n + c) * 4, 4);
				v.push_back(f);
			}
			break;
		}
		default:
		{
			// Any format not named above is read as halves, four channels unless it is one of the
			// two luminance formats, so callers must pass an accepted format.
			const u32	n = format == I::Format_Fp16Lum ? 1 : (format == I::Format_Fp16LumAlpha ? 2 : 4);
			for (u32 c = 0; c < n; ++c)
			{
				u16	h;
				std::memcpy(&h, pixels + (index * n + c) * 2, 2);
				v.push_back(HalfFloat::ToFloat(h));
			}
			break;
		}
		}
		return v;
	}

	// The filter every level must follow: the mean of the source over a
	// one-texel box around the destination pixel centre (bilinear weights; the
	// 2x2 mean for exact halving), in double precision.
	std::vector<double>	_Reference(u32 format, const u8 *src, const CUint3 &srcSize, const CUint3 &dstSize, u32 x, u32 y)
	{
		// Maps the destination pixel centre into source texel coordinates. Halving 4 to 2 puts
		// pixel 0 at 0.5 * 4 / 2 - 0.5 = 0.5, midway between texels 0 and 1; reducing 3 to 1 gives
		// 1.0, texel 1 alone.
		const double	px = (x + 0.5) * srcSize.x() / dstSize.x() - 0.5;
		const double	py = (y + 0.5) * srcSize.y() / dstSize.y() - 0.5;
		const double	fx = px - std::floor(px), fy = py - std::floor(py);
		// Clamps while still in double, before the conversion to unsigned, so neighbours outside
		// the image repeat the edge texel. With a height of 1, py is 0 and the lower neighbour,
		// row 1, becomes row 0.
		auto			clampIndex = [](double i, u32 n) { return u32(std::min(std::max(i, 0.0), double(n - 1))); };
		const u32		x0 = clampIndex(std::floor(px), srcSize.x()), x1 = clampIndex(std::floor(px) + 1, srcSize.x());
		const u32		y0 = clampIndex(std::floor(py), srcSize.y()), y1 = clampIndex(std::floor(py) + 1, srcSize.y());
		// a and b are the left and right texels of the upper row, c and d those of the lower; each
		// pair is blended by fx, then the two rows by fy.
		const std::vector<double>	a = _Pixel(format, src, x0 + u64(y0) * srcSize.x()), b = _Pixel(format, src, x1 + u64(y0) * srcSize.x());
		const std::vector<double>	c = _Pixel(format, src, x0 + u64(y1) * srcSize.x()), d = _Pixel(format, src, x1 + u64(y1) * srcSize.x());
		std::vector<double>	r(a.size());
		for (size_t k = 0; k < a.size(); ++k)
			r[k] = (a[k] * (1 - fx) + b[k] * fx) * (1 - fy) + (c[k] * (1 - fx) + d[k] * fx) * fy;
		return r;
	}

	void	_FillRandom(u32 format, u8 *pixels, u64 count, std::mt19937 &rng)
	{
		// Float and half channels are scaled to the range 0 to 8, so the sum of four stays near 32
		// at most, far from the half-float limit, and no infinity or NaN enters the chains.
		std::uniform_real_distribution<float>	unit(0.0f, 1.0f);
		switch (format)
		{
		case I::Format_BGRA8:
		case I::Format_BGRA8_sRGB:
			for (u64 i = 0; i < count * 4; ++i)
				pixels[i] = u8(rng());
			break;
		case I::Format_Fp32Lum:
		case I::Format_Fp32RGBA:
			// count is in pixels, so the loop bound multiplies it by the channels of the format.
			for (u64 i = 0; i < count * (format == I::Format_Fp32Lum ? 1 : 4); ++i)
			{
				const float	f = unit(rng) * 8.0f;
				std::memcpy(pixels + i * 4, &f, 4);
			}
			break;
		default:
			for (u64 i = 0; i < count * (format == I::Format_Fp16Lum ? 1 : (format == I::Format_Fp16LumAlpha ? 2 : 4)); ++i)
			{
				const u16	h = HalfFloat::FromFloat(unit(rng) * 8.0f);
				std::memcpy(pixels + i * 2, &h, 2);
			}
			break;
		}
	}

	// Tests on this fixture run with the library started, which is when kernels are mapped. The
	// plain Downsample tests run without it, or start it themselves.
	class CDownsampleTest : public CImagingFixture {};

	// Restores the active processor features when a test masked some.
	struct SScopedFeatures
	{
		// m_Enabled is read through m_Caps, so m_Caps has to stay declared first: members
		// initialise in declaration order.
		SScopedFeatures() : m_Caps(CPU::MutableCaps()), m_Enabled(m_Caps != nullptr ? m_Caps->m_EnabledFeatures : 0) {}
		// Runs on an early return from a fatal assertion too, so a masked feature can't leak into
		// later tests.
		~SScopedFeatures() { if (m_Caps != nullptr) m_Caps->SetEnabledFeatures(m_Enabled, true); }
		CPU::CCaps	*m_Caps;
		u64			m_Enabled;
	};

	// Formats Downsample takes directly. Fp32LumAlpha is left out because it is refused as it
	// stands; GetMipFormat widens it to Fp32RGBA.
	const u32	kAcceptedFormats[] = { I::Format_BGRA8, I::Format_BGRA8_sRGB, I::Format_Fp32Lum, I::Format_Fp32RGBA,
									   I::Format_Fp16Lum, I::Format_Fp16LumAlpha, I::Format_Fp16RGBA };
}

TEST(Downsample, MipFormats)
{
	// In these rows the keep flag changes the result just for the two half luminance formats: kept
	// as they are when true, widened to Fp16RGBA when false. Compressed and packed inputs become
	// BGRA8, with sRGB carried over.
	const struct { u32 format; bool keep; u32 expected; }	cases[] =
	{
		{ I::Format_BC3_sRGB, false, I::Format_BGRA8_sRGB }, { I::Format_BC3_sRGB, true, I::Format_BGRA8_sRGB },
		{ I::Format_BGRA4, true, I::Format_BGRA8 }, { I::Format_Lum8, false, I::Format_BGRA8 }, { I::Format_BGRA8_sRGB, false, I::Format_BGRA8_sRGB },
		{ I::Format_Fp32Lum, false, I::Format_Fp32Lum }, { I::Format_Fp32LumAlpha, true, I::Format_Fp32RGBA }, { I::Format_Fp32LumAlpha, false, I::Format_Fp32RGBA },
		{ I::Format_Fp16Lum, false, I::Format_Fp16RGBA }, { I::Format_Fp16Lum, true, I::Format_Fp16Lum },
		{ I::Format_Fp16LumAlpha, false, I::Format_Fp16RGBA }, { I::Format_Fp16LumAlpha, true, I::Format_Fp16LumAlpha },
		{ I::Format_Fp16RGBA, false, I::Format_Fp16RGBA },
	};
	for (const auto &c : cases)
		EXPECT_EQ(D::GetMipFormat(c.format, c.keep), c.expected) << I::GetFormatName(c.format) << " " << c.keep;
	// Every working format is one Downsample accepts.
	for (u32 f = 1; f < I::Format_Count; ++f)
		EXPECT_TRUE(D::CanDownsample(D::GetMipFormat(f, true)) && D::CanDownsample(D::GetMipFormat(f, false))) << I::GetFormatName(f);
}

TEST_F(CDownsampleTest, KernelsAndTheGenericPath)
{
	// 4x4 BGRA8: the kernel declines a destination width of 2.
	{
		SBuffer	src(64), dst(16);
		for (u32 i = 0; i < 64; ++i)
			src.Data()[i] = u8(i * 3);
		D::EPath	path;
		ASSERT_TRUE(D::Downsample(src.Data(), CUint3(4, 4, 1), I::Format_BGRA8, dst.Data(), CUint3(2, 2, 1), I::Format_BGRA8, &path));
		EXPECT_EQ(path, D::Path_Generic);
		for (u32 y = 0; y < 2; ++y)
			for (u32 x = 0; x < 2; ++x)
				for (u32 c = 0; c < 4; ++c)
				{
					// Pixel (0, 0), channel 0 reads bytes 0, 4, 16 and 20, holding 0, 12, 48 and
					// 60: the sum is 120 and the mean 30.
					const u8	*s = src.Data();
					const u32	sum = s[((2 * y) * 4 + 2 * x) * 4 + c] + s[((2 * y) * 4 + 2 * x + 1) * 4 + c] + s[((2 * y + 1) * 4 + 2 * x) * 4 + c] + s[((2 * y + 1) * 4 + 2 * x + 1) * 4 + c];
					// sum / 4 truncates, so a difference of 1 leaves the generic path free to
					// round either way.
					EXPECT_LE(std::abs(int(dst.Data()[(y * 2 + x) * 4 + c]) - int(sum / 4)), 1);
				}
	}
	// 8x8 BGRA8 through the kernel.
	{
		// A source row is 8 * 4 = 32 bytes, so offsets 32 and 36 are the texels right below the
		// first two. The other texels stay zero.
		SBuffer	src(256, 0), dst(64);
		const u8	block[4][4] = { { 10, 20, 30, 40 }, { 11, 21, 31, 41 }, { 12, 22, 32, 42 }, { 13, 23, 33, 43 } };
		std::memcpy(src.Data(), block[0], 4);
		std::memcpy(src.Data() + 4, block[1], 4);
		std::memcpy(src.Data() + 32, block[2], 4);
		std::memcpy(src.Data() + 36, block[3], 4);
		D::EPath	path;
		ASSERT_TRUE(D::Downsample(src.Data(), CUint3(8, 8, 1), I::Format_BGRA8_sRGB, dst.Data(), CUint3(4, 4, 1), I::Format_BGRA8_sRGB, &path));
		EXPECT_EQ(path, D::Path_Kernel);
		// The kernel rounds to nearest: 10 + 11 + 12 + 13 = 46, and (46 + 2) >> 2 = 12, where
		// truncation would give 11.
		EXPECT_EQ(std::vector<u8>(dst.Data(), dst.Data() + 4), (std::vector<u8>{ 12, 22, 32, 42 }));
	}
	// 3x3 Fp32RGBA to 1x1: one sample at the centre of texel (1, 1).
	{
		SBuffer	src(9 * 16), dst(16);
		float	*f = reinterpret_cast<float *>(src.Data());
		for (u32 i = 0; i < 36; ++i)
			f[i] = float(i) * 0.5f;
		D::EPath	path;
		// 3 is not twice 1, so a 2x2 box can't cover the source; the generic path is expected
		// instead.
		ASSERT_TRUE(D::Downsample(src.Data(), CUint3(3, 3, 1), I::Format_Fp32RGBA, dst.Data(), CUint3(1, 1, 1), I::Format_Fp32RGBA, &path));
		EXPECT_EQ(path, D::Path_Generic);
		// The sample position rounds to 0.99999994 texels: texel (1, 1) up to rounding.
		for (u32 c = 0; c < 4; ++c)
			EXPECT_NEAR(reinterpret_cast<const float *>(dst.Data())[c], f[4 * 4 + c], 4e-6f * f[4 * 4 + c]);
	}
	// 4x2 Fp16RGBA: the kernel, then 2x1 to 1x1 through the generic path.
	{
		SBuffer	src(64), mid(16), last(8);
		// Value i sits in channel i, so channel 0 of texel t holds 4 * t.
		u16		*h = reinterpret_cast<u16 *>(src.Data());
		for (u32 i = 0; i < 32; ++i)
			h[i] = HalfFloat::FromFloat(float(i));
		D::EPath	path;
		ASSERT_TRUE(D::Downsample(src.Data(), CUint3(4, 2, 1), I::Format_Fp16RGBA, mid.Data(), CUint3(2, 1, 1), I::Format_Fp16RGBA, &path));
		EXPECT_EQ(path, D::Path_Kernel);
		// Pixel 0 of the level: texels 0, 1 (row 0) and 4, 5 (row 1), channel 0: (0 + 4 + 16 + 20) / 4.
		EXPECT_EQ(HalfFloat::ToFloat(reinterpret_cast<u16 *>(mid.Data())[0]), 10.0f);
		// Pixel 1 of mid comes from texels 2, 3, 6 and 7: (8 + 12 + 24 + 28) / 4 = 18. A height of
		// 1 has no second row to pair, hence the generic path.
		ASSERT_TRUE(D::Downsample(mid.Data(), CUint3(2, 1, 1), I::Format_Fp16RGBA, last.Data(), CUint3(1, 1, 1), I::Format_Fp16RGBA, &path));
		EXPECT_EQ(path, D::Path_Generic);
		EXPECT_EQ(HalfFloat::ToFloat(reinterpret_cast<u16 *>(last.Data())[0]), 14.0f);	// (10 + 18) / 2
	}
}

// The half luminance formats reach levels with an odd dimension in every
// non-square chain: they are reduced through Fp16RGBA and come back exact.
TEST_F(CDownsampleTest, HalfLuminanceOddLevelsAreWidened)
{
	SBuffer	src(4), dst(2);
	u16		*h = reinterpret_cast<u16 *>(src.Data());
	h[0] = HalfFloat::FromFloat(1.0f);
	h[1] = HalfFloat::FromFloat(0.25f);	// alpha of pixel 0 as LumAlpha, luminance of pixel 1 as Lum
	D::EPath	path;
	ASSERT_TRUE(D::Downsample(src.Data(), CUint3(2, 1, 1), I::Format_Fp16Lum, dst.Data(), CUint3(1, 1, 1), I::Format_Fp16Lum, &path));
	EXPECT_EQ(path, D::Path_GenericWidened);
	// (1.0 + 0.25) / 2 = 0.625 is exact in half precision, so the trip through Fp16RGBA may not
	// lose a bit.
	EXPECT_EQ(HalfFloat::ToFloat(reinterpret_cast<u16 *>(dst.Data())[0]), 0.625f);

	SBuffer	srcLA(12), dstLA(4);
	u16		*la = reinterpret_cast<u16 *>(srcLA.Data());
	// Luminance and alpha pairs of three rows: (1, 0.5), (2, 1), (3, 0). The sample falls on the
	// middle row, giving 2 and 1; a mean of all three rows would give an alpha of 0.5 instead.
	const float	values[6] = { 1.0f, 0.5f, 2.0f, 1.0f, 3.0f, 0.0f };
	for (u32 i = 0; i < 6; ++i)
		la[i] = HalfFloat::FromFloat(values[i]);
	ASSERT_TRUE(D::Downsample(srcLA.Data(), CUint3(1, 3, 1), I::Format_Fp16LumAlpha, dstLA.Data(), CUint3(1, 1, 1), I::Format_Fp16LumAlpha, &path));
	EXPECT_EQ(path, D::Path_GenericWidened);
	EXPECT_EQ(HalfFloat::ToFloat(reinterpret_cast<u16 *>(dstLA.Data())[0]), 2.0f);
	EXPECT_EQ(HalfFloat::ToFloat(reinterpret_cast<u16 *>(dstLA.Data())[1]), 1.0f);
}

TEST_F(CDownsampleTest, RefusedCallsWriteNothing)
{
	// Sized for 16-byte pixels, the largest used here, with twice the 2x2 destination to allow for
	// a depth of 2. A call accepted by mistake would write inside dst, where AllEqual sees it.
	SBuffer	src(4 * 4 * 16, 7), dst(2 * 2 * 16 * 2);
	// In order: mismatched format pairs, formats outside the accepted set, the two invalid format
	// numbers, volumes, and an empty source with a destination that isn't empty.
	const struct { u32 srcFormat; u32 dstFormat; CUint3 srcSize; CUint3 dstSize; }	cases[] =
	{
		{ I::Format_BGRA8, I::Format_BGRA8_sRGB, CUint3(4, 4, 1), CUint3(2, 2, 1) },
		{ I::Format_Fp32RGBA, I::Format_Fp16RGBA, CUint3(4, 4, 1), CUint3(2, 2, 1) },
		{ I::Format_Fp32LumAlpha, I::Format_Fp32LumAlpha, CUint3(4, 4, 1), CUint3(2, 2, 1) },
		{ I::Format_BC1, I::Format_BC1, CUint3(4, 4, 1), CUint3(2, 2, 1) },
		{ I::Format_BGRA4, I::Format_BGRA4, CUint3(4, 4, 1), CUint3(2, 2, 1) },
		{ I::Format_Lum8, I::Format_Lum8, CUint3(4, 4, 1), CUint3(2, 2, 1) },
		{ I::Format_Invalid, I::Format_Invalid, CUint3(4, 4, 1), CUint3(2, 2, 1) },
		{ I::Format_Count, I::Format_Count, CUint3(4, 4, 1), CUint3(2, 2, 1) },
		{ I::Format_BGRA8, I::Format_BGRA8, CUint3(4, 4, 2), CUint3(2, 2, 1) },
		{ I::Format_Fp32RGBA, I::Format_Fp32RGBA, CUint3(2, 2, 2), CUint3(1, 1, 2) },
		{ I::Format_BGRA8, I::Format_BGRA8, CUint3(0, 4, 1), CUint3(1, 2, 1) },
	};
	for (const auto &c : cases)
	{
		// Starts at a value other than Path_None, so the check below proves that a refused call
		// sets the path.
		D::EPath	path = D::Path_Kernel;
		EXPECT_FALSE(D::Downsample(src.Data(), c.srcSize, c.srcFormat, dst.Data(), c.dstSize, c.dstFormat, &path)) << c.srcFormat << " " << c.dstFormat;
		EXPECT_EQ(path, D::Path_None);
		EXPECT_TRUE(dst.AllEqual(0xCD)) << c.srcFormat << " " << c.dstFormat;
	}
	// An empty destination needs nothing.
	EXPECT_TRUE(D::Downsample(src.Data(), CUint3(4, 4, 1), I::Format_BGRA8, dst.Data(), CUint3(0, 2, 1), I::Format_BGRA8));
	EXPECT_TRUE(dst.AllEqual(0xCD));
	// Surfaces whose buffers do not cover their size are refused too.
	CImageSurface	small(CUint3(8, 8, 1), CRefCountedMemoryBuffer::Alloc(16, 16), I::Format_BGRA8);
	// The destination does cover its size, 4 * 4 * 4 = 64 bytes, so the refusal can come only from
	// the source, which holds 16 of its 256 bytes.
	CImageSurface	out(CUint3(4, 4, 1), CRefCountedMemoryBuffer::Alloc(64, 16), I::Format_BGRA8);
	EXPECT_FALSE(D::Downsample(small, out));
}

TEST(Downsample, WithoutTheLibraryEverythingIsGeneric)
{
	// Depends on the library being down, so this test must not move onto the fixture.
	for (u32 f : kAcceptedFormats)
		EXPECT_EQ(D::Kernel(f), nullptr);
	SBuffer	src(256, 9), dst(64);
	D::EPath	path;
	// The same 8x8 to 4x4 reduction takes the kernel once the library is started. A constant input
	// makes the expected result independent of the filter weights.
	ASSERT_TRUE(D::Downsample(src.Data(), CUint3(8, 8, 1), I::Format_BGRA8, dst.Data(), CUint3(4, 4, 1), I::Format_BGRA8, &path));
	EXPECT_EQ(path, D::Path_Generic);
	EXPECT_TRUE(dst.AllEqual(9));
}

// The two half-float variants agree on finite inputs with normal results,
// and only F16C keeps infinities and subnormal results.
TEST_F(CDownsampleTest, HalfFloatVariants)
{
	// The F16C variants are called directly below, bypassing the dispatch, so both features must
	// be checked first; running them on a processor without support would fault.
	const CPU::CCaps	*caps = CPU::Caps();
	if (caps == nullptr || !caps->UseF16C() || !caps->HasFeature(CPU::Feature_AVX))
		GTEST_SKIP() << "no F16C";
	using namespace DownsampleKernels;
	std::mt19937	rng(5);
	std::uniform_real_distribution<float>	value(-1000.0f, 1000.0f);
	// A destination width of 17 is odd, so any step wider than one pixel leaves a remainder to
	// handle.
	const CUint3	srcSize(34, 6, 1), dstSize(17, 3, 1);
	for (u32 channels : { 1u, 2u, 4u })
	{
		const u32	n = srcSize.x() * srcSize.y() * channels;
		std::vector<u16>	src(n), a(n / 4), b(n / 4);
		for (u16 &h : src)
			h = HalfFloat::FromFloat(value(rng));
		const auto	generic = channels == 1 ? &Box_Fp16Lum : (channels == 2 ? &Box_Fp16LumAlpha : &Box_Fp16RGBA);
		const auto	f16c = channels == 1 ? &Box_Fp16Lum_AVXF16C : (channels == 2 ? &Box_Fp16LumAlpha_AVXF16C : &Box_Fp16RGBA_AVXF16C);
		ASSERT_TRUE(generic(src.data(), srcSize, a.data(), dstSize));
		ASSERT_TRUE(f16c(src.data(), srcSize, b.data(), dstSize));
		for (u32 i = 0; i < a.size(); ++i)
		{
			// Exponent bits of zero mean a zero or subnormal result, which the software variant
			// flushes, so only normal results are compared bit for bit.
			if ((a[i] & 0x7C00) != 0)
			{
				ASSERT_EQ(a[i], b[i]) << channels << " " << i;
			}
		}
	}
	// Exponent 31: the software path reads 0x7C01 as 65600 and writes it back,
	// the hardware sees a NaN and keeps one.
	u16	nan[4] = { 0x7C01, 0x7C01, 0x7C01, 0x7C01 }, tiny[4] = { 0x0400, 0x0000, 0x0000, 0x0000 };
	u16	outA = 0, outB = 0;
	ASSERT_TRUE(Box_Fp16Lum(nan, CUint3(2, 2, 1), &outA, CUint3(1, 1, 1)));
	ASSERT_TRUE(Box_Fp16Lum_AVXF16C(nan, CUint3(2, 2, 1), &outB, CUint3(1, 1, 1)));
	EXPECT_EQ(outA, 0x7C01);
	// All exponent bits set with a nonzero mantissa is a NaN; which payload it carries is left
	// open.
	EXPECT_EQ(outB & 0x7C00, 0x7C00);
	EXPECT_NE(outB & 0x03FF, 0);
	// 0x0400 is 2^-14, the smallest normal half. Averaged with three zeros it becomes 2^-16, below
	// the normal range.
	ASSERT_TRUE(Box_Fp16Lum(tiny, CUint3(2, 2, 1), &outA, CUint3(1, 1, 1)));
	ASSERT_TRUE(Box_Fp16Lum_AVXF16C(tiny, CUint3(2, 2, 1), &outB, CUint3(1, 1, 1)));
	EXPECT_EQ(outA, 0x0000);		// 2^-16 flushes
	// Subnormal halves count in units of 2^-24, and 0x0100 is 256 of them.
	EXPECT_EQ(outB, 0x0100);		// the subnormal 2^-16
}

TEST_F(CDownsampleTest, DispatchFollowsTheActiveFeatures)
{
	// Declared before the capture and the masking, so the saved features are the original ones and
	// are put back last.
	SScopedFeatures	restore;
	if (restore.m_Caps == nullptr)
		GTEST_SKIP();
	const bool	f16c = restore.m_Caps->UseF16C() && restore.m_Caps->HasFeature(CPU::Feature_AVX);
	EXPECT_EQ(D::Kernel(I::Format_Fp16RGBA), f16c ? &DownsampleKernels::Box_Fp16RGBA_AVXF16C : &DownsampleKernels::Box_Fp16RGBA);
	EXPECT_EQ(D::Kernel(I::Format_BGRA8_sRGB), &DownsampleKernels::Box_BGRA8);
	EXPECT_EQ(D::Kernel(I::Format_BGRA4), nullptr);
	EXPECT_STREQ(D::KernelVariantName(), f16c ? "AVX-F16C" : "Generic SIMD");

	// Has to exist before the features change, since the dispatch message is expected from within
	// that call.
	QwTest::CScopedCapture	capture;
	// The new mapping is expected at once, without a restart. On a processor without F16C the mask
	// changes nothing, yet the message is still expected.
	restore.m_Caps->SetEnabledFeatures(restore.m_Enabled & ~CPU::FeatureBit(CPU::Feature_F16C), true);
	EXPECT_EQ(D::Kernel(I::Format_Fp16Lum), &DownsampleKernels::Box_Fp16Lum);
	EXPECT_EQ(D::Kernel(I::Format_Fp16LumAlpha), &DownsampleKernels::Box_Fp16LumAlpha);
	EXPECT_STREQ(D::KernelVariantName(), "Generic SIMD");
	bool	logged = false;
	for (const auto &m : capture->Messages())
		if (m.m_Text == "CPU Dispatch mapped implementation of Image downsamplers to 'Generic SIMD'")
		{
			logged = true;
			EXPECT_EQ(m.m_Level, LogLevel_Info);
			EXPECT_EQ(m.m_ClassName, "Imaging");
		}
	EXPECT_TRUE(logged);
}

TEST(Downsample, StartupMapsSilently)
{
	// Opened before start-up so that a mapping message logged there would be caught.
	QwTest::CScopedCapture	capture;
	ASSERT_TRUE(CQWImaging::Startup(CQWImagingBase::Config()));
	EXPECT_NE(D::Kernel(I::Format_Fp32RGBA), nullptr);
	for (const std::string &t : capture->Texts())
		EXPECT_EQ(t.find("Image downsamplers"), std::string::npos) << t;
	// No fixture here, so the test shuts the library down itself; the mapped kernels must be gone
	// afterwards.
	CQWImaging::Shutdown();
	for (u32 f = 0; f < I::Format_Count; ++f)
		EXPECT_EQ(D::Kernel(f), nullptr);
}

// Whole chains in every accepted format: each level follows the filter of
// the level above within 1 (8-bit), 4e-6 relative (Fp32), one half ulp
// (halves: 2^-11 relative, results rounded to half).
TEST_F(CDownsampleTest, ChainsFollowTheFilterOfTheLevelAbove)
{
	// A fixed seed keeps failures repeatable.
	std::mt19937	rng(11);
	for (const CUint3 &top : { CUint3(8, 8, 1), CUint3(4, 2, 1), CUint3(3, 3, 1), CUint3(16, 4, 1) })
		for (u32 format : kAcceptedFormats)
		{
			CUint3	size = top;
			SBuffer	level(_Bytes(format, size));
			_FillRandom(format, level.Data(), u64(size.x()) * size.y(), rng);
			while (size.x() > 1 || size.y() > 1)
			{
				// Each side halves until it reaches 1 and then stays: 16x4 goes to 8x2, 4x1, 2x1
				// and 1x1, so one chain meets both exact halving and single-row levels.
				const CUint3	next(std::max(size.x() / 2, 1u), std::max(size.y() / 2, 1u), 1);
				SBuffer			out(_Bytes(format, next));
				ASSERT_TRUE(D::Downsample(level.Data(), size, format, out.Data(), next, format)) << I::GetFormatName(format);
				for (u32 y = 0; y < next.y(); ++y)
					for (u32 x = 0; x < next.x(); ++x)
					{
						// The reference reads the level as actually stored, so rounding errors
						// don't add up down the chain.
						const std::vector<double>	ref = _Reference(format, level.Data(), size, next, x, y);
						const std::vector<double>	got = _Pixel(format, out.Data(), x + u64(y) * next.x());
						for (size_t c = 0; c < ref.size(); ++c)
						{
							// Bytes are whole while the reference may be fractional, hence 1. The
							// float bounds scale with the value but not below a magnitude of 1:
							// for halves, 6.0 allows 6 * 2^-11, about 0.0029, and 0.2 allows
							// 2^-11.
							double	bound = 1.0;
							if (format == I::Format_Fp32Lum || format == I::Format_Fp32RGBA)
								bound = 4e-6 * std::max(std::fabs(ref[c]), 1.0);
							else if (format != I::Format_BGRA8 && format != I::Format_BGRA8_sRGB)
								bound = std::ldexp(std::max(std::fabs(ref[c]), 1.0), -11);
							ASSERT_LE(std::fabs(got[c] - ref[c]), bound) << I::GetFormatName(format) << " " << size.x() << "x" << size.y()
								<< " (" << x << ", " << y << ") c" << c;
						}
					}
				// Takes a reference to out's block, which keeps it alive after out goes out of
				// scope and releases the previous level.
				level = out;
				size = next;
			}
		}
}
