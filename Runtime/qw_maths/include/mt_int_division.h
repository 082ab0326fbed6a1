// IntegerDivision: replaces a signed 32-bit division by a divisor that stays
// fixed for a whole batch with a multiply-high, an add and a shift.
//
// ComputeMagic(d) gives the signed magic multiplier and shift of d (the
// Granlund-Montgomery construction for signed 32-bit divisors), once per
// batch. Divide(n, magic, d) applies it and gives the truncated quotient n / d
// for every n and every divisor with |d| >= 2; divisors 1 and -1 have no
// usable pair and are handled by Divide without it. A divisor of 0 yields the
// pair (0, 0) and must not be divided by.
//
// Header-only (constexpr), depending on nothing but kr_types.h.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	namespace IntegerDivision
	{
		struct SMagic
		{
			s32		m_Multiplier = 0;
			s32		m_Shift = 0;	// 0 to 30 for valid divisors

			constexpr bool operator==(const SMagic &other) const = default;
		};

		constexpr SMagic ComputeMagic(s32 d)
		{
			if (d == 0)
				return SMagic{};
			constexpr u32 kTwo31 = 0x80000000u;
			const u32 ad = (d < 0) ? (0u - static_cast<u32>(d)) : static_cast<u32>(d);
			const u32 t = kTwo31 + ((d < 0) ? 1u : 0u);
			const u32 anc = t - 1u - (t % ad);
			s32 p = 31;
			u32 q1 = kTwo31 / anc;
			u32 r1 = kTwo31 - q1 * anc;
			u32 q2 = kTwo31 / ad;
			u32 r2 = kTwo31 - q2 * ad;
			u32 delta = 0;
			do
			{
				++p;
				q1 *= 2u;
				r1 *= 2u;
				if (r1 >= anc)
				{
					++q1;
					r1 -= anc;
				}
				q2 *= 2u;
				r2 *= 2u;
				if (r2 >= ad)
				{
					++q2;
					r2 -= ad;
				}
				delta = ad - r2;
			} while (q1 < delta || (q1 == delta && r1 == 0));

			const u32 multiplier = q2 + 1u;
			SMagic magic;
			magic.m_Multiplier = static_cast<s32>((d < 0) ? (0u - multiplier) : multiplier);
			magic.m_Shift = p - 32;
			return magic;
		}

		// n / d truncated toward zero, with magic = ComputeMagic(d); d must not be 0.
		constexpr s32 Divide(s32 n, const SMagic &magic, s32 d)
		{
			if (d == 1)
				return n;
			if (d == -1)
				return static_cast<s32>(0u - static_cast<u32>(n));	// INT_MIN / -1 wraps to INT_MIN
			u32 q = static_cast<u32>(static_cast<u64>(static_cast<s64>(magic.m_Multiplier) * static_cast<s64>(n)) >> 32);
			if (d > 0 && magic.m_Multiplier < 0)
				q += static_cast<u32>(n);
			else if (d < 0 && magic.m_Multiplier > 0)
				q -= static_cast<u32>(n);
			s32 sq = static_cast<s32>(q) >> magic.m_Shift;
			sq += static_cast<s32>(static_cast<u32>(sq) >> 31);
			return sq;
		}
	}
}
