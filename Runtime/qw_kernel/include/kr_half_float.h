// HalfFloat: the scalar conversion between 32-bit floats and 16-bit half
// floats.
//
// A half is bit 15 sign, bits 10-14 exponent (bias 15), bits 0-9 mantissa.
// Every exponent, 31 included, is an ordinary exponent: there are no half
// infinities or NaNs, so 0x7C00-0x7FFF read as 65536.0 to 131008.0.
//
// - FromFloat rounds to nearest even, flushes magnitudes below 2^-14 (and
//   float denormals) to a signed zero, never produces a half denormal, and
//   turns magnitudes from 131040.0 up, infinities and NaNs into 0x7C00 with
//   the sign.
// - ToFloat / ToFloatBits decode every half exactly, denormals included.
//
// In the kernel because number parsing rounds through half floats; the maths
// library's mt_half_float.h adds the bulk-conversion table to these names.
#pragma once

#include <bit>

#include "kr_types.h"

namespace Flarewisp
{
	namespace HalfFloat
	{
		QW_FORCEINLINE constexpr u16 FromFloatBits(u32 bits)
		{
			const u32 magnitude = bits & 0x7FFFFFFFu;
			const u16 sign = static_cast<u16>((bits >> 16) & 0x8000u);
			if (magnitude > 0x47FFEFFFu)	// from 131040.0 up, infinities, NaNs
				return static_cast<u16>(sign | 0x7C00u);
			if (magnitude <= 0x387FFFFFu)	// below 2^-14: signed zero
				return sign;
			// Rebias (-112 << 23), add 0xFFF plus the lowest kept bit and drop 13 bits:
			// round to nearest, ties to even, a mantissa carry bumping the exponent.
			return static_cast<u16>(sign | ((magnitude + ((magnitude >> 13) & 1u) - 0x37FFF001u) >> 13));
		}

		QW_FORCEINLINE constexpr u16 FromFloat(float f)
		{
			return FromFloatBits(std::bit_cast<u32>(f));
		}

		// The float bits of a half, normalising a denormal mantissa one doubling at a time.
		QW_FORCEINLINE constexpr u32 ToFloatBits(u16 h)
		{
			const u32 sign = static_cast<u32>(h & 0x8000u) << 16;
			u32 exponent = (h >> 10) & 0x1Fu;
			u32 mantissa = h & 0x3FFu;
			if (exponent == 0)
			{
				if (mantissa == 0)
					return sign;
				exponent = 1;
				while ((mantissa & 0x400u) == 0)
				{
					mantissa <<= 1;
					--exponent;
				}
				mantissa &= 0x3FFu;
			}
			// exponent may have wrapped below zero for denormals: adding the rebias brings it back.
			return sign | (((exponent + 112u) << 23) + (mantissa << 13));
		}

		QW_FORCEINLINE constexpr float ToFloat(u16 h)
		{
			const u32 sign = static_cast<u32>(h & 0x8000u) << 16;
			if ((h & 0x7C00u) != 0)
				return std::bit_cast<float>(sign | ((static_cast<u32>(h & 0x7FFFu) << 13) + 0x38000000u));
			if ((h & 0x3FFu) == 0)
				return std::bit_cast<float>(sign);
			// Denormal: bring the highest set bit to bit 23, which also adds one to the exponent field.
			const u32 m = static_cast<u32>(h & 0x3FFu) << 13;
			const u32 n = static_cast<u32>(std::countl_zero(m)) - 8u;
			return std::bit_cast<float>(sign | (((112u - n) << 23) + (m << n)));
		}
	}
}
