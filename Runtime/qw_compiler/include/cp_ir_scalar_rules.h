// Scalar arithmetic rules shared by compile-time folding and the CPU VM.
//
// A constant folded by the compiler must equal what the VM computes at run
// time, so the lane rules live here once: IEEE single precision, round to
// nearest even, every operation rounded on its own (no fused multiply-add;
// the library builds with -ffp-contract=off), integer arithmetic wrapping
// modulo 2^32 and never trapping.
#pragma once

#include "kr_types.h"

#include <bit>
#include <cmath>

namespace Flarewisp
{
	namespace Compiler
	{
		namespace ScalarRules
		{
			inline u32		Bits(float f) { return std::bit_cast<u32>(f); }
			inline float	Float(u32 bits) { return std::bit_cast<float>(bits); }
			inline bool		IsNaN(u32 bits) { return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0; }
			inline bool		IsNonFinite(u32 bits) { return (bits & 0x7F800000u) == 0x7F800000u; }
			inline bool		IsInfinite(u32 bits) { return (bits & 0x7FFFFFFFu) == 0x7F800000u; }

			//------------------------------------------------------------------------
			// Integers: signed 32-bit lanes, wrapping.

			inline s32	Add(s32 x, s32 y) { return s32(u32(x) + u32(y)); }
			inline s32	Sub(s32 x, s32 y) { return s32(u32(x) - u32(y)); }
			inline s32	Mul(s32 x, s32 y) { return s32(u32(x) * u32(y)); }
			inline s32	Neg(s32 x) { return s32(0u - u32(x)); }
			// Toward zero; x / 0 = 0; INT_MIN / -1 = INT_MIN.
			inline s32	Div(s32 x, s32 y)
			{
				if (y == 0)
					return 0;
				if (y == -1)
					return Neg(x);
				return x / y;
			}
			// Sign of x; x mod 0 = x; x mod 1 and x mod -1 = 0.
			inline s32	Mod(s32 x, s32 y)
			{
				if (y == 0)
					return x;
				if (y == 1 || y == -1)
					return 0;
				return x % y;
			}
			// Counts taken modulo 32.
			inline s32	Shl(s32 x, s32 y) { return s32(u32(x) << (u32(y) & 31u)); }
			inline s32	Sar(s32 x, s32 y) { return x >> (u32(y) & 31u); }
			inline s32	Slr(s32 x, s32 y) { return s32(u32(x) >> (u32(y) & 31u)); }
			inline s32	Abs(s32 x) { return Sub(x ^ (x >> 31), x >> 31); }
			inline s32	Sign(s32 x) { return (x >> 31) | 1; }
			inline s32	Min(s32 x, s32 y) { return x < y ? x : y; }
			inline s32	Max(s32 x, s32 y) { return x > y ? x : y; }
			inline u32	Mask(bool b) { return b ? 0xFFFFFFFFu : 0u; }

			//------------------------------------------------------------------------
			// Floats

			// q = x / y; f = q - trunc(q) when |q| < 2^31, else 0; result f * y. So
			// y = 0 gives 0 and the sign follows x. trunc is the VM's: a conversion
			// to int32 and back, which makes trunc(-0) = +0, so a zero dividend
			// keeps its sign (0 mod -2 = +0, -0 mod 2 = -0) as it does at run time.
			inline float	Mod(float x, float y)
			{
				const float	q = x / y;
				float		f = 0.0f;
				if (std::fabs(q) < 2147483648.0f)
					f = q - float(s32(q));
				return f * y;
			}
			inline float	Neg(float x) { return Float(Bits(x) ^ 0x80000000u); }
			inline float	Abs(float x) { return Float(Bits(x) & 0x7FFFFFFFu); }
			// 1.0 with the sign bit of x: never 0.
			inline float	Sign(float x) { return Float((Bits(x) & 0x80000000u) | 0x3F800000u); }
			inline float	Floor(float x) { return std::floor(x); }
			inline float	Ceil(float x) { return std::ceil(x); }
			inline float	Trunc(float x) { return std::trunc(x); }
			// Half away from zero, the +-0.5 rounded first: -0 stays -0 and
			// 0.49999997 gives 1.
			inline float	Round(float x) { return (Bits(x) & 0x80000000u) != 0 ? std::ceil(x - 0.5f) : std::floor(x + 0.5f); }
			inline float	Frac(float x) { return x - std::floor(x); }
			// Remainder of x / 1 with x's sign; 0 beyond 2^31 and for NaN.
			inline float	FracSign(float x) { return std::fabs(x) < 2147483648.0f ? x - float(s32(x)) : 0.0f; }
			inline float	Saturate(float x)
			{
				const float	m = x > 0.0f ? x : 0.0f;
				return m < 1.0f ? m : 1.0f;
			}
			// A NaN in either operand gives the second one.
			inline float	Min(float x, float y) { return x < y ? x : y; }
			inline float	Max(float x, float y) { return x > y ? x : y; }
			// 1.0 where x >= y; 0.0 otherwise (NaN included).
			inline float	Step(float x, float y) { return x >= y ? 1.0f : 0.0f; }
			// x for |s| < 1e-6, else floor(x * (1 / s) + 0.5) * s.
			inline float	Discretize(float x, float s)
			{
				if (std::fabs(s) < Float(0x358637BDu))
					return x;
				return std::floor(x * (1.0f / s) + 0.5f) * s;
			}
			// Truncation toward zero; NaN and out-of-range values give INT_MIN.
			inline s32		ToInt(float x)
			{
				if (!(x >= -2147483648.0f && x < 2147483648.0f))
					return s32(0x80000000u);
				return s32(x);
			}
		}
	}
}
