// Test and benchmark helpers for block compression: a plain reference decoder
// of BC1 to BC3 blocks (as the block layouts define them), PSNR, and the two
// test pictures (a gradient and a sum of sines).
#pragma once

#include "kr_types.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace QwImagingTest
{
	using Flarewisp::u8;
	using Flarewisp::u32;
	using Flarewisp::u64;

	inline u32	RefLoad16(const u8 *p) { return u32(p[0]) | (u32(p[1]) << 8); }

	// 4-colour palette in BGRA8 from the two RGB565 endpoints.
	inline void	RefColorPalette(const u8 *block, bool bc1, u8 palette[4][4])
	{
		const u32	c[2] = { RefLoad16(block), RefLoad16(block + 2) };
		for (u32 k = 0; k < 2; ++k)
		{
			const u32	r = (c[k] >> 11) & 31, g = (c[k] >> 5) & 63, b = c[k] & 31;
			palette[k][0] = u8((b << 3) | (b >> 2));
			palette[k][1] = u8((g << 2) | (g >> 4));
			palette[k][2] = u8((r << 3) | (r >> 2));
			palette[k][3] = 255;
		}
		const bool	four = !bc1 || c[0] > c[1];
		for (u32 ch = 0; ch < 3; ++ch)
		{
			const u32	a = palette[0][ch], b = palette[1][ch];
			palette[2][ch] = u8(four ? (2 * a + b) / 3 : (a + b) / 2);
			palette[3][ch] = u8(four ? (a + 2 * b) / 3 : 0);
		}
		palette[2][3] = 255;
		palette[3][3] = four ? 255 : 0;
	}

	inline u32	RefColorIndex(const u8 *block, u32 i) { return (u32(block[4]) | (u32(block[5]) << 8) | (u32(block[6]) << 16) | (u32(block[7]) << 24)) >> (2 * i) & 3; }

	inline u32	RefAlphaIndex(const u8 *block, u32 i)
	{
		u64	bits = 0;
		for (u32 k = 0; k < 6; ++k)
			bits |= u64(block[2 + k]) << (8 * k);
		return u32(bits >> (3 * i)) & 7;
	}

	inline void	RefAlphaPalette(const u8 *block, u32 palette[8])
	{
		const u32	a0 = block[0], a1 = block[1];
		palette[0] = a0;
		palette[1] = a1;
		if (a0 > a1)
			for (u32 k = 2; k < 8; ++k)
				palette[k] = ((8 - k) * a0 + (k - 1) * a1) / 7;
		else
		{
			for (u32 k = 2; k < 6; ++k)
				palette[k] = ((6 - k) * a0 + (k - 1) * a1) / 5;
			palette[6] = 0;
			palette[7] = 255;
		}
	}

	// Decodes a BC1 (blockBytes 8) or BC3 (16) surface of w x h into BGRA8.
	inline std::vector<u8>	RefDecode(const u8 *blocks, u32 w, u32 h, u32 blockBytes)
	{
		std::vector<u8>	out(size_t(w) * h * 4);
		for (u32 by = 0; by < h; by += 4)
		{
			for (u32 bx = 0; bx < w; bx += 4)
			{
				const u8	*color = blocks + (blockBytes == 16 ? 8 : 0);
				u8	palette[4][4];
				RefColorPalette(color, blockBytes == 8, palette);
				u32	alpha[8];
				if (blockBytes == 16)
					RefAlphaPalette(blocks, alpha);
				for (u32 i = 0; i < 16; ++i)
				{
					const u32	x = bx + i % 4, y = by + i / 4;
					if (x >= w || y >= h)
						continue;
					u8	*p = &out[(size_t(y) * w + x) * 4];
					memcpy(p, palette[RefColorIndex(color, i)], 4);
					if (blockBytes == 16)
						p[3] = u8(alpha[RefAlphaIndex(blocks, i)]);
				}
				blocks += blockBytes;
			}
		}
		return out;
	}

	// PSNR over the chosen channels (bit mask of B, G, R, A).
	inline double	Psnr(const std::vector<u8> &a, const std::vector<u8> &b, u32 channels)
	{
		double	sum = 0;
		u64		n = 0;
		for (size_t i = 0; i < a.size(); ++i)
		{
			if (((channels >> (i & 3)) & 1) == 0)
				continue;
			const double	d = double(a[i]) - double(b[i]);
			sum += d * d;
			++n;
		}
		if (sum == 0)
			return 99.0;
		return 10.0 * std::log10(255.0 * 255.0 / (sum / double(n)));
	}

	// A diagonal colour gradient with a vertical alpha ramp.
	inline std::vector<u8>	GradientImage(u32 w, u32 h)
	{
		std::vector<u8>	px(size_t(w) * h * 4);
		for (u32 y = 0; y < h; ++y)
			for (u32 x = 0; x < w; ++x)
			{
				u8	*p = &px[(size_t(y) * w + x) * 4];
				p[0] = u8(x * 255 / (w - 1));
				p[1] = u8(y * 255 / (h - 1));
				p[2] = u8((x + y) * 255 / (w + h - 2));
				p[3] = u8(255 - y * 255 / (h - 1));
			}
		return px;
	}

	// Sums of sines of different frequencies per channel.
	inline std::vector<u8>	SinesImage(u32 w, u32 h)
	{
		std::vector<u8>	px(size_t(w) * h * 4);
		for (u32 y = 0; y < h; ++y)
			for (u32 x = 0; x < w; ++x)
			{
				u8	*p = &px[(size_t(y) * w + x) * 4];
				const double	fx = double(x) / w, fy = double(y) / h;
				const double	v[4] =
				{
					0.5 + 0.25 * std::sin(6.2831853 * 3 * fx) + 0.25 * std::sin(6.2831853 * 5 * fy),
					0.5 + 0.25 * std::sin(6.2831853 * 7 * (fx + fy)) + 0.25 * std::cos(6.2831853 * 2 * fx),
					0.5 + 0.3 * std::sin(6.2831853 * 11 * fx * fy) + 0.2 * std::sin(6.2831853 * 4 * fy),
					0.5 + 0.5 * std::sin(6.2831853 * 9 * fx),
				};
				for (u32 c = 0; c < 4; ++c)
				{
					const double	t = v[c] < 0 ? 0 : v[c] > 1 ? 1 : v[c];
					p[c] = u8(t * 255.0 + 0.5);
				}
			}
		return px;
	}
}
