// The pitched 2x2 box kernels: their arithmetic on the documented blocks, the
// step sequence of a row (8/4/2/1 pixels) against a scalar reference for
// every width up to 17, pitches wider than the rows, and empty heights.
#include "im_downsample.h"

#include "kr_mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace Flarewisp;

namespace
{
	// A 16-byte aligned block with a sentinel fill.
	struct SBuffer
	{
		explicit SBuffer(u32 bytes, u8 fill = 0xCD) : m_Buffer(CRefCountedMemoryBuffer::Alloc(bytes < 16 ? 16 : bytes, 16)) { std::memset(Data(), fill, bytes < 16 ? 16 : bytes); }
		u8		*Data() const { return m_Buffer->Data(); }
		float	*Floats() const { return reinterpret_cast<float *>(Data()); }
		TRefPtr<CRefCountedMemoryBuffer>	m_Buffer;
	};

	// What the kernels compute, step by step: the vector steps add (lower + upper)
	// per column then the pair; the single last pixel adds the row pairs first.
	float	_ReferenceLum(const float *up, const float *lo, u32 x, bool single)
	{
		if (single)
			return ((up[2 * x] + up[2 * x + 1]) + (lo[2 * x] + lo[2 * x + 1])) * 0.25f;
		return ((lo[2 * x] + up[2 * x]) + (lo[2 * x + 1] + up[2 * x + 1])) * 0.25f;
	}

	u32	_Pitch16(u32 bytes) { return (bytes + 15) & ~15u; }
}

TEST(Downsample2x2Box, DocumentedBlocks)
{
	SBuffer	src(64), dst(16);
	const float	values[4] = { 1.0f, 2.0f, 3.0f, 4.0f };
	// Rows 16 bytes apart: (1, 2) over (3, 4).
	std::memcpy(src.Data(), values, 8);
	std::memcpy(src.Data() + 16, values + 2, 8);
	Downsample2x2Box_Fp32Lum(src.Data(), 16, dst.Data(), 16, 1, 1);
	EXPECT_EQ(dst.Floats()[0], 2.5f);

	const struct { u8 b[4]; u8 expected; }	blues[] = { { { 0, 0, 0, 1 }, 0 }, { { 1, 1, 1, 0 }, 1 }, { { 255, 255, 255, 255 }, 255 }, { { 10, 11, 12, 13 }, 12 } };
	for (const auto &c : blues)
	{
		std::memset(src.Data(), 0, 64);
		src.Data()[0] = c.b[0];
		src.Data()[4] = c.b[1];
		src.Data()[16] = c.b[2];
		src.Data()[20] = c.b[3];
		src.Data()[3] = src.Data()[7] = src.Data()[19] = src.Data()[23] = 200;
		Downsample2x2Box_BGRA8(src.Data(), 16, dst.Data(), 16, 1, 1);
		EXPECT_EQ(dst.Data()[0], c.expected) << int(c.b[0]) << int(c.b[1]) << int(c.b[2]) << int(c.b[3]);
		EXPECT_EQ(dst.Data()[3], 200);
	}
}

TEST(Downsample2x2Box, ZeroHeightWritesNothing)
{
	SBuffer	src(256, 1), dst(64);
	Downsample2x2Box_Fp32Lum(src.Data(), 64, dst.Data(), 32, 8, 0);
	Downsample2x2Box_BGRA8(src.Data(), 64, dst.Data(), 32, 8, 0);
	for (u32 i = 0; i < 64; ++i)
		ASSERT_EQ(dst.Data()[i], 0xCD);
}

// Every width from 1 to 17 (all step combinations), with pitches that are
// wider than the rows (width 5: 48-byte source, 32-byte destination pitches):
// results equal the reference, the bytes past each destination row and the
// odd source column stay unread or untouched.
TEST(Downsample2x2Box, EveryWidthMatchesTheReference)
{
	std::mt19937	rng(23);
	std::uniform_real_distribution<float>	value(-100.0f, 100.0f);
	for (u32 width = 1; width <= 17; ++width)
	{
		const u32	rows = 3;
		const u32	srcPitch = width == 5 ? 48 : _Pitch16(width * 8 + 4) + 16;
		const u32	dstPitch = width == 5 ? 32 : _Pitch16(width * 4) + 16;
		SBuffer		src(srcPitch * (2 * rows + 1)), dstLum(dstPitch * rows), dstBGRA(dstPitch * rows);
		for (u32 i = 0; i < srcPitch * (2 * rows + 1) / 4; ++i)
			src.Floats()[i] = value(rng);

		Downsample2x2Box_Fp32Lum(src.Data(), srcPitch, dstLum.Data(), dstPitch, width, rows);
		Downsample2x2Box_BGRA8(src.Data(), srcPitch, dstBGRA.Data(), dstPitch, width, rows);
		for (u32 y = 0; y < rows; ++y)
		{
			const u8	*up = src.Data() + 2 * y * srcPitch;
			const u8	*lo = up + srcPitch;
			const float	*outLum = reinterpret_cast<const float *>(dstLum.Data() + y * dstPitch);
			const u8	*outBGRA = dstBGRA.Data() + y * dstPitch;
			for (u32 x = 0; x < width; ++x)
			{
				const bool	single = (width & 1) != 0 && x == width - 1;
				const float	expected = _ReferenceLum(reinterpret_cast<const float *>(up), reinterpret_cast<const float *>(lo), x, single);
				ASSERT_EQ(std::memcmp(&outLum[x], &expected, 4), 0) << "width " << width << " x " << x << " y " << y;
				for (u32 c = 0; c < 4; ++c)
				{
					const u32	sum = u32(up[8 * x + c]) + up[8 * x + 4 + c] + lo[8 * x + c] + lo[8 * x + 4 + c];
					ASSERT_EQ(outBGRA[4 * x + c], (sum + 2) >> 2) << "width " << width << " x " << x << " c " << c;
				}
			}
			for (u32 b = width * 4; b < dstPitch; ++b)
			{
				ASSERT_EQ(dstLum.Data()[y * dstPitch + b], 0xCD) << "width " << width;
				ASSERT_EQ(dstBGRA.Data()[y * dstPitch + b], 0xCD) << "width " << width;
			}
		}
	}
}
