// Scalar references of the VM's math functions, written from their formulas
// one plain C++ operation at a time (branches where the kernels use masks),
// and the shared bits of the math tests: FTZ/DAZ on the test thread, bit
// views, the processor's estimates.
#pragma once

#include "kr_types.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace QwCBVMMath
{
	using namespace Flarewisp;

	inline u32		Bits(float v) { return std::bit_cast<u32>(v); }
	// Coefficients below are written as bit patterns through this, so no decimal conversion can
	// round them differently from what is meant.
	inline float	Flt(u32 v) { return std::bit_cast<float>(v); }
	// The estimate instructions may return different bits on different processor makes, so a
	// result built on them can only be compared bit for bit on the machine that computed it.
	inline float	RcpEst(float x) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x))); }
	inline float	RsqrtEst(float x) { return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x))); }
	// Truncation with the processor's rule: NaN and out of range give INT_MIN.
	inline s32		Cvtt(float x) { return _mm_cvttss_si32(_mm_set_ss(x)); }
	// Flips rather than sets the sign: `sign` must be 0 or 0x80000000, and applying the same sign
	// twice restores the value.
	inline float	WithSign(float v, u32 sign) { return Flt(Bits(v) ^ sign); }

	// Flush-to-zero and denormals-are-zero for the scope of a test.
	class CScopedFtzDaz
	{
	public:
		// 0x8000 is flush-to-zero and 0x0040 denormals-are-zero; OR-ing them in keeps the thread's
		// rounding mode and exception masks.
		CScopedFtzDaz() : m_Saved(_mm_getcsr()) { _mm_setcsr(m_Saved | 0x8040u); }
		~CScopedFtzDaz() { _mm_setcsr(m_Saved); }
	private:
		u32	m_Saved;
	};

	// Equal bits (NaN payloads and zero signs included).
	inline ::testing::AssertionResult	SameBits(float expected, float actual)
	{
		// A float comparison would take 0 and -0 as equal and fail two identical NaNs.
		if (Bits(expected) == Bits(actual))
			return ::testing::AssertionSuccess();
		return ::testing::AssertionFailure() << "expected " << expected << " (0x" << std::hex << Bits(expected) << ") got " << actual << " (0x" << Bits(actual) << ")";
	}

	namespace Ref
	{
		// `block`: the value went through a four-lane group rather than alone
		// (only sqrt lp, asin and acos tell the two apart).
		typedef float	(*FRef)(float x, bool block);

		inline float	Abs(float x, bool) { return Flt(Bits(x) & 0x7FFFFFFFu); }
		// Never returns 0: 0 gives 1, and -0 gives -1, since only the sign bit counts.
		inline float	Sign(float x, bool) { return Flt((Bits(x) & 0x80000000u) | 0x3F800000u); }
		inline float	Floor(float x, bool) { return std::floor(x); }
		inline float	Ceil(float x, bool) { return std::ceil(x); }
		inline float	Trunc(float x, bool) { return std::trunc(x); }
		// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. Testing the sign bit instead of
		// x < 0 keeps -0 as -0.
		inline float	Round(float x, bool) { return (Bits(x) >> 31) != 0 ? std::ceil(x - 0.5f) : std::floor(x + 0.5f); }
		inline float	Frac(float x, bool) { return x - std::floor(x); }
		// Keeps the sign, unlike Frac: -1.25 gives -0.25 here and 0.75 there. The bound keeps the
		// integer cast defined, and NaN fails it and gives 0.
		inline float	SFrac(float x, bool) { return std::fabs(x) < 2147483648.0f ? x - float(int32_t(x)) : 0.0f; }
		inline float	Saturate(float x, bool) { const float m = x > 0.0f ? x : 0.0f; return m < 1.0f ? m : 1.0f; }
		// The float only carries integer bits. s is 0 or all ones, so this is a two's complement
		// negation for negatives; INT_MIN stays INT_MIN.
		inline float	IntAbs(float x, bool) { const u32 s = u32(s32(Bits(x)) >> 31); return Flt((Bits(x) ^ s) - s); }
		inline float	IntSign(float x, bool) { return Flt(u32((s32(Bits(x)) >> 31) | 1)); }

		inline float	SqrtHP(float x, bool) { return std::sqrt(std::fabs(x)); }
		inline float	RsqrtHP(float x, bool) { return 1.0f / std::sqrt(std::fabs(x)); }
		inline float	RcpHP(float x, bool) { return 1.0f / x; }
		inline float	RcpLP(float x, bool) { return RcpEst(x); }
		inline float	RsqrtLP(float x, bool) { return RsqrtEst(std::fabs(x)); }
		inline float	SqrtLP(float x, bool block)
		{
			const float	a = std::fabs(x);
			if (block)
				return std::sqrt(a);
			// The estimate for 0 is infinity, and infinity times 0 would be NaN.
			if (a == 0.0f)
				return 0.0f;
			// For infinity the estimate is 0, and 0 times infinity would be NaN; adding a first
			// makes the product infinite.
			return (RsqrtEst(a) + (std::isinf(a) ? a : 0.0f)) * a;
		}

		inline float	Cbrt(float x, bool precise)
		{
			const float	a = std::fabs(x);
			const u32	A = Bits(a);
			// Divides the bit pattern by 3 in 16-bit halves: each half times 0xAAAB, shifted by
			// 16, is about two thirds of it, and the later shift by 1 leaves one third. For 8.0
			// (0x41000000) the seed is 0x3FFB0935, about 1.96, close to the root 2.
			const u32	hi = ((A >> 16) * 0xAAABu) >> 16;
			const u32	lo = ((A & 0xFFFFu) * 0xAAABu) >> 16;
			float		y = Flt((((hi << 16) | lo) >> 1) + 0x2A508935u);
			for (int step = 0; step < (precise ? 2 : 1); ++step)
			{
				// One Newton step, y = (2y + a / y²) / 3, with the division replaced by the
				// estimate; the precise form first refines that estimate by a Newton step of its
				// own.
				const float	yy = y * y;
				const float	e = RcpEst(yy);
				const float	r = precise ? (e + e) - (yy * e) * e : e;
				y = ((y + y) + a * r) * Flt(0x3EAAAAABu);
			}
			if (a == 0.0f)
				return 0.0f;
			// NaN has this exponent too, so it also gives infinity. The sign was dropped at the
			// start: -8 gives about 2.
			if ((A & 0x7F800000u) == 0x7F800000u)
				return INFINITY;
			return y;
		}
		inline float	CbrtHP(float x, bool) { return Cbrt(x, true); }
		inline float	CbrtLP(float x, bool) { return Cbrt(x, false); }
		inline float	IsFinite(float x, bool) { return Flt((Bits(x) & 0x7F800000u) != 0x7F800000u ? ~0u : 0u); }
		inline float	IsInf(float x, bool) { return Flt(std::fabs(x) == INFINITY ? ~0u : 0u); }

		inline float	Exp2Core(float y, bool precise)
		{
			y = y < 128.99998f ? y : 128.99998f;		// NaN takes the bound
			y = y > -126.99999f ? y : -126.99999f;
			// Rounds to an integer by pushing the fraction out of the mantissa, and the test below
			// turns that into a floor: 2.7 rounds to 3, then becomes 2. The additions must stay in
			// this order, as regrouping them would cancel the constants.
			float	n = ((y + 8388608.0f) - 16777216.0f) + 8388608.0f;
			if (y < n)
				n = n - 1.0f;
			const float	f = y - n;
			const float	f2 = f * f;
			float		p;
			if (precise)
				p = ((Flt(0x3AF61905u) * f + Flt(0x3C134806u)) * f2 + (Flt(0x3D64AA23u) * f + Flt(0x3E75EAD4u))) * f2 + (Flt(0x3F31727Bu) * f + 1.0f);
			else
				p = (Flt(0x3D9FCB52u) * f + Flt(0x3E677E26u)) * f2 + (Flt(0x3F322226u) * f + Flt(0x3F7FFB19u));
			// Builds 2^n from its exponent field. The clamps keep n within -127 to 128, so the
			// field runs from 0 (the factor is 0) to 255 (the factor is infinity).
			return p * Flt(u32(s32(n) + 127) << 23);
		}
		inline float	ExpHP(float x, bool) { return Exp2Core(x * Flt(0x3FB8AA3Bu), true); }
		inline float	Exp2HP(float x, bool) { return Exp2Core(x, true); }
		inline float	ExpLP(float x, bool) { return Exp2Core(x * Flt(0x3FB8AA3Bu), false); }
		inline float	Exp2LP(float x, bool) { return Exp2Core(x, false); }

		// Octant reduction shared by sin and cos hp; returns j.
		inline s32		SinCosPolys(float x, float &sp, float &cp)
		{
			const float	a = std::fabs(x);
			s32			j = Cvtt(a * Flt(0x3FA2F983u));
			// Rounds the octant up to an even number, which leaves z within about a quarter pi of
			// 0. For x = 1 the octant 1 becomes 2 and z is 1 - pi/2, about -0.571.
			j = s32((u32(j) + 1u) & ~1u);
			const float	y = float(j);
			// Subtracts j quarter pis in three parts, largest first; the short mantissas of the
			// first two keep their products exact for moderate j, where a single constant would
			// lose low bits.
			float		z = ((a + y * Flt(0xBF490000u)) + y * Flt(0xB97DA000u)) + y * Flt(0xB3222169u);
			// Negated so that NaN is caught as well: with z = 0 the polynomials give 0 and 1, so
			// the sine of NaN is a zero and its cosine 1.
			if (!(a < 8388608.0f))
				z = 0.0f;
			const float	g = z * z;
			sp = ((Flt(0xB94CA1F9u) * g + Flt(0x3C08839Eu)) * g + Flt(0xBE2AAAA3u)) * (z * g) + z;
			cp = (g * g) * ((Flt(0x37CCF5CEu) * g + Flt(0xBAB6061Au)) * g + Flt(0x3D2AAAA5u)) + (g * -0.5f + 1.0f);
			return j;
		}
		inline float	SinHP(float x, bool)
		{
			float		sp, cp;
			const s32	j = SinCosPolys(x, sp, cp);
			const float	r = (j & 2) != 0 ? cp : sp;
			return WithSign(r, (Bits(x) & 0x80000000u) ^ ((j & 4) != 0 ? 0x80000000u : 0u));
		}
		inline float	CosHP(float x, bool)
		{
			float		sp, cp;
			const s32	j = SinCosPolys(x, sp, cp);
			const float	r = (j & 2) != 0 ? sp : cp;
			// j = 2 and 4 negate, j = 0 and 6 do not. For x = 1, j is 2 and sp about -0.540, which
			// gives 0.540.
			return ((u32(j) - 2u) & 4u) == 0 ? WithSign(r, 0x80000000u) : r;
		}
		inline float	SinTurns(float t)
		{
			const u32	s = Bits(t) & 0x80000000u;
			// From here t counts whole turns. A quarter turn gives f = 0.25, y = -0.5 and p = 2 -
			// 1 = 1, the peak of the sine; the last line's correction vanishes at 0 and ±1.
			float		f = t - float(Cvtt(t));
			f = WithSign(f, s);
			float		y = (f + f) + -1.0f;
			y = WithSign(y, s);
			float		p = y * -4.0f;
			p = p - std::fabs(y) * p;
			return p + (std::fabs(p) * p - p) * Flt(0x3E656266u);
		}
		inline float	SinLP(float x, bool) { return SinTurns(x * Flt(0x3E22F983u)); }
		inline float	CosLP(float x, bool) { return SinTurns(x * Flt(0x3E22F983u) + 0.25f); }

		inline float	Tan(float x, bool precise)
		{
			const float	pi = Flt(0x40490FDBu), halfPi = Flt(0x3FC90FDBu), quarterPi = Flt(0x3F490FDBu);
			const float	k = float(Cvtt(x * Flt(0x3EA2F983u)));
			x = x - k * pi;
			x = x + (x > halfPi ? -pi : (x < -halfPi ? pi : 0.0f));
			const bool	up = x > quarterPi, down = x < -quarterPi;
			x = x + (up ? -quarterPi : (down ? quarterPi : 0.0f));
			const float	z = x * x;
			const float	t = precise ? ((((Flt(0x3DC96CD3u) * z + Flt(0x3DE6A044u)) * z + Flt(0x3EAC11A6u)) * z) + 1.0f) * x
									: (((Flt(0x3E560E72u) * z + Flt(0x3EA0C657u)) * z) + 1.0f) * x;
			// Undoes the quarter pi shift with the tangent addition formula: 1.2 was reduced to
			// about 0.415, t is about 0.440, and 1.440 / 0.560 gives 2.57.
			if (up)
				return (t + 1.0f) / (1.0f - t);
			if (down)
				return (t - 1.0f) / (t + 1.0f);
			return t;
		}
		inline float	TanHP(float x, bool) { return Tan(x, true); }
		inline float	TanLP(float x, bool) { return Tan(x, false); }

		inline float	Acos(float x, bool precise, bool block)
		{
			float	a = std::fabs(x);
			// Magnitudes above 1 and NaN both become 1, so u and s are 0 and r is 0.
			a = a < 1.0f ? a : 1.0f;
			const float	u = 1.0f - a;
			float	s;
			if (precise || block)
				s = std::sqrt(u);
			else
				s = u == 0.0f ? 0.0f : u * RsqrtEst(u);
			const float	p = precise ? ((((Flt(0xBB8EDF71u) * a + Flt(0x3C9F7A3Du)) * a + Flt(0xBD38DA84u)) * a + Flt(0x3DB42B3Cu)) * a + Flt(0xBE5BAE85u)) * a + Flt(0x3FC90FDBu)
									: ((Flt(0xBC9A33F3u) * a + Flt(0x3D9922F4u)) * a + Flt(0xBE59A239u)) * a + Flt(0x3FC90FD8u);
			const float	r = p * s;
			// The two tests part on -0 and NaN: a block goes by the sign bit alone, while a single
			// value takes -0 as positive and every NaN as negative.
			const bool	negative = block ? (Bits(x) >> 31) != 0 : (x < 0.0f || std::isnan(x));
			return negative ? Flt(0x40490FDBu) - r : r;
		}
		inline float	AcosHP(float x, bool block) { return Acos(x, true, block); }
		inline float	AcosLP(float x, bool block) { return Acos(x, false, block); }
		inline float	AsinHP(float x, bool block) { return Flt(0x3FC90FDBu) - Acos(x, true, block); }
		inline float	AsinLP(float x, bool block) { return Flt(0x3FC90FDBu) - Acos(x, false, block); }

		inline float	Atan(float x, bool precise)
		{
			const bool	small = std::fabs(x) <= 1.0f;
			const float	y = small ? x : (precise ? 1.0f / (0.0f - x) : RcpEst(0.0f - x));
			// Past 1 the identity atan(x) = ±pi/2 - atan(1/x) applies. x = 2 gives y = -0.5 and
			// about -0.464 + 1.571 = 1.107.
			const float	offset = small ? 0.0f : (x <= 1.0f ? -Flt(0x3FC90FDBu) : Flt(0x3FC90FDBu));
			const float	z = y * y;
			const float	q = precise ? ((((Flt(0xBD2D6271u) * z + Flt(0x3E1D1CBEu)) * z + Flt(0xBEA6C25Bu)) * z) + 1.0f) * y
									: (((Flt(0x3DB2C6A5u) * z + Flt(0xBE9A91F4u)) * z) + 1.0f) * y;
			return q + offset;
		}
		inline float	AtanHP(float x, bool) { return Atan(x, true); }
		inline float	AtanLP(float x, bool) { return Atan(x, false); }

		inline float	Log(float x, bool precise, bool natural)
		{
			const u32	b = Bits(x);
			// No special cases: the sign is ignored, 0 yields a base 2 logarithm of -127 and
			// infinity 128. For 10, e is 3 and m 0.25, so e + p is about 3.32.
			const float	e = float(s32((b >> 23) & 0xFFu) - 127);
			const float	m = Flt((b & 0x7FFFFFu) | 0x3F800000u) - 1.0f;
			const float	p = precise ? (((Flt(0xBDA83426u) * m + Flt(0x3EA472E2u)) * m + Flt(0xBF2D8341u)) * m + Flt(0x3FB8282Au)) * m
									: (Flt(0xBEB16FB5u) * m + Flt(0x3FAC5BEDu)) * m;
			return natural ? Flt(0x3F317218u) * (e + p) : e + p;
		}
		inline float	LogHP(float x, bool) { return Log(x, true, true); }
		inline float	Log2HP(float x, bool) { return Log(x, true, false); }
		inline float	LogLP(float x, bool) { return Log(x, false, true); }
		inline float	Log2LP(float x, bool) { return Log(x, false, false); }

		// Two arguments.
		inline float	Atan2(float a, float b, bool precise)
		{
			const float	halfPi = Flt(0x3FC90FDBu);
			const float	t = a / b;
			float		u = t, base = 0.0f;
			if (!(std::fabs(t) <= 1.0f))
			{
				u = precise ? -1.0f / t : RcpEst(-t);
				base = t < -1.0f ? -halfPi : halfPi;
			}
			const float	z = u * u;
			const float	r = precise ? base + u * (1.0f + z * (Flt(0xBEA6C25Bu) + z * (Flt(0x3E1D1CBEu) + z * Flt(0xBD2D6271u))))
									: base + u * (1.0f + z * (Flt(0xBE9A91F4u) + z * Flt(0x3DB2C6A5u)));
			const float	signedHalfPi = WithSign(halfPi, Bits(a) & 0x80000000u);
			if (b > 0.0f)
				return r;
			// Moves the angle by half a turn toward a's sign: a = 1, b = -1 gives -pi/4 + pi =
			// 3pi/4.
			if (b < 0.0f)
				return r + (signedHalfPi + signedHalfPi);
			// Replaces r, which is NaN when both arguments are 0.
			if (b == 0.0f)
				return signedHalfPi;
			return r;
		}
		// An unordered comparison picks b: Min(NaN, 1) is 1 but Min(1, NaN) is NaN, so the
		// argument order matters. Max does the same.
		inline float	Min(float a, float b) { return a < b ? a : b; }
		inline float	Max(float a, float b) { return a > b ? a : b; }
		inline float	Step(float a, float b) { return a >= b ? 1.0f : 0.0f; }
		// Steps below about 1e-6 return a unchanged, which also avoids dividing by 0. With a = 7.3
		// and s = 0.5, floor(15.1) * 0.5 gives 7.5.
		inline float	Discretize(float a, float s) { return std::fabs(s) < Flt(0x358637BDu) ? a : std::floor(a * (1.0f / s) + 0.5f) * s; }
	}
}
