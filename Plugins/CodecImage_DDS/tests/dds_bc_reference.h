// Plain reference decoders of BC4 and BC7 blocks, written from the published
// block layouts: bit by bit, one texel at a time, scalar arithmetic. The
// decoders of the codec must give the same bytes; the benchmark measures
// them against these.
#pragma once

#include "dds_codec.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace QwDdsTest
{
	using namespace Flarewisp;

	// One BC4 block into 16 bytes: unsigned values by the published integer
	// rounding, signed ones rounded to the nearest integer and stored as v + 128.
	inline void	ReferenceBC4Block(const u8 *block, bool isSigned, u8 out[16])
	{
		int	e0 = isSigned ? int(s8(block[0])) : int(block[0]);
		int	e1 = isSigned ? int(s8(block[1])) : int(block[1]);
		if (isSigned)
		{
			e0 = e0 < -127 ? -127 : e0;
			e1 = e1 < -127 ? -127 : e1;
		}
		const int	steps = e0 > e1 ? 7 : 5;
		int			values[8] = { e0, e1, 0, 0, 0, 0, isSigned ? -127 : 0, isSigned ? 127 : 255 };
		for (int k = 1; k < steps; ++k)
		{
			const int	t = (steps - k) * e0 + k * e1;
			values[1 + k] = isSigned ? int(std::lround(double(t) / steps)) : (t + steps / 2) / steps;
		}
		for (int t = 0; t < 16; ++t)
		{
			int	index = 0;
			for (int b = 0; b < 3; ++b)
			{
				const int	bit = 16 + t * 3 + b;
				index |= ((block[bit / 8] >> (bit % 8)) & 1) << b;
			}
			out[t] = u8(isSigned ? values[index] + 128 : values[index]);
		}
	}

	// Reads bits from the lowest of the 128.
	struct SReferenceBits
	{
		const u8	*m_Block;
		int			m_At = 0;
		int	Read(int count)
		{
			int	v = 0;
			for (int i = 0; i < count; ++i, ++m_At)
				v |= ((m_Block[m_At / 8] >> (m_At % 8)) & 1) << i;
			return v;
		}
	};

	// One BC7 block into 16 texels of B, G, R, A.
	inline void	ReferenceBC7Block(const u8 *block, u8 out[64])
	{
		// Subsets, partition bits, rotation bits, index-selection bits, colour
		// bits, alpha bits, P-bits per endpoint, shared P-bits, index bits,
		// secondary index bits.
		static const int	kModes[8][10] =
		{
			{ 3, 4, 0, 0, 4, 0, 1, 0, 3, 0 }, { 2, 6, 0, 0, 6, 0, 0, 1, 3, 0 },
			{ 3, 6, 0, 0, 5, 0, 0, 0, 2, 0 }, { 2, 6, 0, 0, 7, 0, 1, 0, 2, 0 },
			{ 1, 0, 2, 1, 5, 6, 0, 0, 2, 3 }, { 1, 0, 2, 0, 7, 8, 0, 0, 2, 2 },
			{ 1, 0, 0, 0, 7, 7, 1, 0, 4, 0 }, { 2, 6, 0, 0, 5, 5, 1, 0, 2, 0 },
		};
		static const int	kWeights[5][16] =
		{
			{}, {},
			{ 0, 21, 43, 64 },
			{ 0, 9, 18, 27, 37, 46, 55, 64 },
			{ 0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64 },
		};
		SReferenceBits	bits = { block };
		int	mode = 0;
		while (mode < 8 && bits.Read(1) == 0)
			++mode;
		if (mode == 8)
		{
			memset(out, 0, 64);
			return;
		}
		const int	*m = kModes[mode];
		const int	subsets = m[0];
		const int	partition = bits.Read(m[1]);
		const int	rotation = bits.Read(m[2]);
		const int	selection = bits.Read(m[3]);
		int	ends[6][4];		// R, G, B, A
		for (int c = 0; c < 3; ++c)
			for (int e = 0; e < subsets * 2; ++e)
				ends[e][c] = bits.Read(m[4]);
		for (int e = 0; e < subsets * 2; ++e)
			ends[e][3] = m[5] != 0 ? bits.Read(m[5]) : 255;
		int	colorBits = m[4];
		int	alphaBits = m[5];
		if (m[6] != 0 || m[7] != 0)
		{
			int	p[6];
			for (int e = 0; e < subsets * 2; ++e)
				p[e] = m[6] != 0 || e % 2 == 0 ? bits.Read(1) : p[e - 1];
			for (int e = 0; e < subsets * 2; ++e)
			{
				for (int c = 0; c < 3; ++c)
					ends[e][c] = ends[e][c] * 2 + p[e];
				if (alphaBits != 0)
					ends[e][3] = ends[e][3] * 2 + p[e];
			}
			++colorBits;
			alphaBits += alphaBits != 0 ? 1 : 0;
		}
		for (int e = 0; e < subsets * 2; ++e)
		{
			for (int c = 0; c < 4; ++c)
			{
				const int	n = c < 3 ? colorBits : alphaBits;
				if (n != 0)
					ends[e][c] = (ends[e][c] << (8 - n)) | (ends[e][c] >> (2 * n - 8));
			}
		}
		int	subsetOf[16];
		for (int t = 0; t < 16; ++t)
			subsetOf[t] = subsets == 2 ? (DDS::kBC7Partitions2[partition] >> t) & 1 : subsets == 3 ? (DDS::kBC7Partitions3[partition] >> (2 * t)) & 3 : 0;
		const auto	anchor = [&](int t)
		{
			return t == 0 || (subsets == 2 && t == DDS::kBC7Anchor2[partition]) ||
				(subsets == 3 && (t == DDS::kBC7Anchor3Second[partition] || t == DDS::kBC7Anchor3Third[partition]));
		};
		int	primary[16], secondary[16] = {};
		for (int t = 0; t < 16; ++t)
			primary[t] = bits.Read(m[8] - (anchor(t) ? 1 : 0));
		for (int t = 0; m[9] != 0 && t < 16; ++t)
			secondary[t] = bits.Read(m[9] - (t == 0 ? 1 : 0));
		const bool	floats = mode == 1 || mode == 3 || mode >= 5;
		const auto	interpolate = [&](int e0, int e1, int index, int indexBits) -> int
		{
			if (!floats)
			{
				const int	w = kWeights[indexBits][index];
				return ((64 - w) * e0 + w * e1 + 32) >> 6;
			}
			const float	f = float(index) / float((1 << indexBits) - 1);
			const float	product = float(e1 - e0) * f;
			const float	sum = float(e0) + product;
			return int(sum);
		};
		for (int t = 0; t < 16; ++t)
		{
			const int	s = subsetOf[t];
			int			colorIndex = primary[t], colorIndexBits = m[8];
			int			alphaIndex = primary[t], alphaIndexBits = m[8];
			if (m[9] != 0)
			{
				alphaIndex = secondary[t];
				alphaIndexBits = m[9];
				if (selection != 0)
				{
					std::swap(colorIndex, alphaIndex);
					std::swap(colorIndexBits, alphaIndexBits);
				}
			}
			int	rgba[4];
			for (int c = 0; c < 3; ++c)
				rgba[c] = interpolate(ends[2 * s][c], ends[2 * s + 1][c], colorIndex, colorIndexBits);
			rgba[3] = interpolate(ends[2 * s][3], ends[2 * s + 1][3], alphaIndex, alphaIndexBits);
			if (rotation != 0)
				std::swap(rgba[3], rgba[rotation - 1]);
			out[t * 4 + 0] = u8(rgba[2]);
			out[t * 4 + 1] = u8(rgba[1]);
			out[t * 4 + 2] = u8(rgba[0]);
			out[t * 4 + 3] = u8(rgba[3]);
		}
	}
}
