// The scalar twin of the four-lane layer: the verbs of mt_simd_sse2.h on plain
// structs of four floats / four 32-bit integers, each lane computed with
// ordinary C++ scalar operations. Kernels instantiated on it are the
// reference the SIMD layers are checked against; nothing in the runtime runs
// on it.
//
// Each verb reproduces the SSE rule lane by lane: min and max return the
// second operand unless the comparison holds (so NaN picks the second), a
// comparison gives all ones, truncation gives 0x80000000 out of range. The
// two estimates (reciprocal, reciprocal square root) are the processor's own
// table, taken one lane at a time.
#pragma once

#include <bit>
#include <cmath>

#include "mt_simd.h"
#include "mt_simd_isa.h"

namespace Flarewisp
{
	namespace SIMD
	{
		// Kept outside the instruction-set namespace, so the type is the same in every unit while
		// the verbs over it get per-set names. Being a type distinct from Float4 is what makes
		// overload resolution pick the scalar verbs.
		struct SScalarFloat4 { float m_F[4]; };
		struct SScalarInt4 { s32 m_I[4]; };

		inline namespace QW_SIMD_ISA_NAMESPACE
		{
			namespace ScalarTwin
			{
				using F = SScalarFloat4;
				using I = SScalarInt4;

				// Reinterprets the bits and converts no value: Bits(1.0f) is 0x3F800000, not 1.
				QW_FORCEINLINE u32		Bits(float v) { return std::bit_cast<u32>(v); }
				QW_FORCEINLINE float	FromBits(u32 v) { return std::bit_cast<float>(v); }
				// A true mask read as a float is a NaN, so it must be consumed by the bitwise
				// verbs or Select; comparing it as a number would fail even against itself.
				QW_FORCEINLINE float	Mask(bool b) { return FromBits(b ? 0xFFFFFFFFu : 0u); }

				template<typename TOp> QW_FORCEINLINE F	Map(F a, TOp op) { F r; for (u32 l = 0; l < 4; ++l) r.m_F[l] = op(a.m_F[l]); return r; }
				// Operands reach op in the order given, which matters to callers whose result
				// depends on it, such as Min, Max and Sub.
				template<typename TOp> QW_FORCEINLINE F	Map(F a, F b, TOp op) { F r; for (u32 l = 0; l < 4; ++l) r.m_F[l] = op(a.m_F[l], b.m_F[l]); return r; }
				// C++ has no bitwise operators on float, so each lane makes a round trip through
				// u32.
				template<typename TOp> QW_FORCEINLINE F	MapBits(F a, F b, TOp op) { F r; for (u32 l = 0; l < 4; ++l) r.m_F[l] = FromBits(op(Bits(a.m_F[l]), Bits(b.m_F[l]))); return r; }
				// Lanes are handed to op as u32 so that sums and differences wrap instead of
				// hitting undefined signed overflow: 0x7FFFFFFF + 1 gives 0x80000000, stored as
				// -2147483648. An op that needs the sign must cast back to s32 itself.
				template<typename TOp> QW_FORCEINLINE I	MapInt(I a, I b, TOp op) { I r; for (u32 l = 0; l < 4; ++l) r.m_I[l] = s32(op(u32(a.m_I[l]), u32(b.m_I[l]))); return r; }
			}

			// ---- float arithmetic ----

			QW_FORCEINLINE SScalarFloat4	Add(SScalarFloat4 a, SScalarFloat4 b) { return ScalarTwin::Map(a, b, [](float x, float y) { return x + y; }); }
			QW_FORCEINLINE SScalarFloat4	Sub(SScalarFloat4 a, SScalarFloat4 b) { return ScalarTwin::Map(a, b, [](float x, float y) { return x - y; }); }
			QW_FORCEINLINE SScalarFloat4	Mul(SScalarFloat4 a, SScalarFloat4 b) { return ScalarTwin::Map(a, b, [](float x, float y) { return x * y; }); }
			QW_FORCEINLINE SScalarFloat4	Div(SScalarFloat4 a, SScalarFloat4 b) { return ScalarTwin::Map(a, b, [](float x, float y) { return x / y; }); }
			QW_FORCEINLINE SScalarFloat4	Sqrt(SScalarFloat4 a) { return ScalarTwin::Map(a, [](float x) { return std::sqrt(x); }); }
			// Computing 1.0f / x here would be more accurate but would not give the estimate's
			// bits, and the comparison with the SIMD layers would break.
			QW_FORCEINLINE SScalarFloat4	RcpEstimate(SScalarFloat4 a) { return ScalarTwin::Map(a, [](float x) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x))); }); }
			QW_FORCEINLINE SScalarFloat4	RSqrtEstimate(SScalarFloat4 a) { return ScalarTwin::Map(a, [](float x) { return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x))); }); }
			// Not interchangeable with std::min, which returns its first argument on a tie or a
			// NaN. Here Min(NaN, 1) is 1, Min(1, NaN) is NaN, and Min(+0, -0) is -0.
			QW_FORCEINLINE SScalarFloat4	Min(SScalarFloat4 a, SScalarFloat4 b) { return ScalarTwin::Map(a, b, [](float x, float y) { return x < y ? x : y; }); }
			QW_FORCEINLINE SScalarFloat4	Max(SScalarFloat4 a, SScalarFloat4 b) { return ScalarTwin::Map(a, b, [](float x, float y) { return x > y ? x : y; }); }

			// ---- float bits and comparisons ----

			QW_FORCEINLINE SScalarFloat4	And(SScalarFloat4 a, SScalarFloat4 b) { return ScalarTwin::MapBits(a, b, [](u32 x, u32 y) { return x & y; }); }
			// The first operand is the one complemented, so swapping the arguments changes the
			// result.
			QW_FORCEINLINE SScalarFloat4	AndNot(SScalarFloat4 m, SScalarFloat4 b) { return ScalarTwin::MapBits(m, b, [](u32 x, u32 y) { return ~x & y; }); }
			QW_FORCEINLINE SScalarFloat4	Or(SScalarFloat4 a, SScalarFloat4 b) { return ScalarTwin::MapBits(a, b, [](u32 x, u32 y) { return x | y; }); }
			QW_FORCEINLINE SScalarFloat4	Xor(SScalarFloat4 a, SScalarFloat4 b) { return ScalarTwin::MapBits(a, b, [](u32 x, u32 y) { return x ^ y; }); }
			QW_FORCEINLINE SScalarFloat4	CmpEq(SScalarFloat4 a, SScalarFloat4 b) { return ScalarTwin::Map(a, b, [](float x, float y) { return ScalarTwin::Mask(x == y); }); }
			// A NaN lane counts as not equal, even against itself, whereas the other comparisons
			// give 0 for it.
			QW_FORCEINLINE SScalarFloat4	CmpNeq(SScalarFloat4 a, SScalarFloat4 b) { return ScalarTwin::Map(a, b, [](float x, float y) { return ScalarTwin::Mask(!(x == y)); }); }
			QW_FORCEINLINE SScalarFloat4	CmpLt(SScalarFloat4 a, SScalarFloat4 b) { return ScalarTwin::Map(a, b, [](float x, float y) { return ScalarTwin::Mask(x < y); }); }
			QW_FORCEINLINE SScalarFloat4	CmpLe(SScalarFloat4 a, SScalarFloat4 b) { return ScalarTwin::Map(a, b, [](float x, float y) { return ScalarTwin::Mask(x <= y); }); }
			QW_FORCEINLINE SScalarFloat4	CmpGt(SScalarFloat4 a, SScalarFloat4 b) { return ScalarTwin::Map(a, b, [](float x, float y) { return ScalarTwin::Mask(x > y); }); }
			QW_FORCEINLINE SScalarFloat4	CmpGe(SScalarFloat4 a, SScalarFloat4 b) { return ScalarTwin::Map(a, b, [](float x, float y) { return ScalarTwin::Mask(x >= y); }); }

			// Works bit by bit, not lane by lane, so a partial mask blends the two values: with
			// mask 0x80000000, a = -2 and b = 3, the sign comes from a and the rest from b, giving
			// -3.
			QW_FORCEINLINE SScalarFloat4	Select(SScalarFloat4 m, SScalarFloat4 a, SScalarFloat4 b) { return Or(And(m, a), AndNot(m, b)); }
			// The result is a signed zero: -2.5 gives -0.0 (0x80000000) and 2.5 gives +0.0, ready
			// to be merged into another value with Or or Xor.
			QW_FORCEINLINE SScalarFloat4	SignBits(SScalarFloat4 a) { return ScalarTwin::Map(a, [](float x) { return ScalarTwin::FromBits(ScalarTwin::Bits(x) & 0x80000000u); }); }
			QW_FORCEINLINE SScalarFloat4	Abs(SScalarFloat4 a) { return ScalarTwin::Map(a, [](float x) { return ScalarTwin::FromBits(ScalarTwin::Bits(x) & 0x7FFFFFFFu); }); }
			// Flipping the bit also turns +0 into -0, which 0 - x would not do.
			QW_FORCEINLINE SScalarFloat4	Negate(SScalarFloat4 a) { return ScalarTwin::Map(a, [](float x) { return ScalarTwin::FromBits(ScalarTwin::Bits(x) ^ 0x80000000u); }); }

			// ---- conversions ----

			QW_FORCEINLINE SScalarFloat4	AsFloat(SScalarInt4 v) { SScalarFloat4 r; for (u32 l = 0; l < 4; ++l) r.m_F[l] = ScalarTwin::FromBits(u32(v.m_I[l])); return r; }
			// Carries the bit pattern over, so 1.0f becomes 0x3F800000; TruncToInt is the verb
			// that converts the value.
			QW_FORCEINLINE SScalarInt4		AsInt(SScalarFloat4 v) { SScalarInt4 r; for (u32 l = 0; l < 4; ++l) r.m_I[l] = s32(ScalarTwin::Bits(v.m_F[l])); return r; }
			QW_FORCEINLINE SScalarInt4		TruncToInt(SScalarFloat4 v)
			{
				SScalarInt4	r;
				for (u32 l = 0; l < 4; ++l)
				{
					const float	x = v.m_F[l];
					// The range test comes first because a C++ cast of an out-of-range float is
					// undefined. The upper bound is strict since 2147483648 is one past the
					// largest s32, while -2147483648 itself fits. In range the cast drops the
					// fraction: -1.75 gives -1.
					r.m_I[l] = (x >= -2147483648.0f && x < 2147483648.0f) ? s32(x) : s32(0x80000000u);		// NaN fails both
				}
				return r;
			}
			// Integers beyond 24 significant bits are rounded: under the default rounding mode
			// 16777217 becomes 16777216.
			QW_FORCEINLINE SScalarFloat4	IntToFloat(SScalarInt4 v) { SScalarFloat4 r; for (u32 l = 0; l < 4; ++l) r.m_F[l] = float(v.m_I[l]); return r; }

			// ---- 32-bit integer lanes, wrapping ----

			QW_FORCEINLINE SScalarInt4	Add(SScalarInt4 a, SScalarInt4 b) { return ScalarTwin::MapInt(a, b, [](u32 x, u32 y) { return x + y; }); }
			QW_FORCEINLINE SScalarInt4	Sub(SScalarInt4 a, SScalarInt4 b) { return ScalarTwin::MapInt(a, b, [](u32 x, u32 y) { return x - y; }); }
			QW_FORCEINLINE SScalarInt4	And(SScalarInt4 a, SScalarInt4 b) { return ScalarTwin::MapInt(a, b, [](u32 x, u32 y) { return x & y; }); }
			QW_FORCEINLINE SScalarInt4	AndNot(SScalarInt4 m, SScalarInt4 b) { return ScalarTwin::MapInt(m, b, [](u32 x, u32 y) { return ~x & y; }); }
			QW_FORCEINLINE SScalarInt4	Or(SScalarInt4 a, SScalarInt4 b) { return ScalarTwin::MapInt(a, b, [](u32 x, u32 y) { return x | y; }); }
			QW_FORCEINLINE SScalarInt4	Xor(SScalarInt4 a, SScalarInt4 b) { return ScalarTwin::MapInt(a, b, [](u32 x, u32 y) { return x ^ y; }); }
			QW_FORCEINLINE SScalarInt4	CmpEq(SScalarInt4 a, SScalarInt4 b) { return ScalarTwin::MapInt(a, b, [](u32 x, u32 y) { return x == y ? ~0u : 0u; }); }
			// The casts restore the sign lost in MapInt; compared as u32, -1 would be 0xFFFFFFFF
			// and rank above 0.
			QW_FORCEINLINE SScalarInt4	CmpGt(SScalarInt4 a, SScalarInt4 b) { return ScalarTwin::MapInt(a, b, [](u32 x, u32 y) { return s32(x) > s32(y) ? ~0u : 0u; }); }
			QW_FORCEINLINE SScalarInt4	CmpLt(SScalarInt4 a, SScalarInt4 b) { return ScalarTwin::MapInt(a, b, [](u32 x, u32 y) { return s32(x) < s32(y) ? ~0u : 0u; }); }
			// v is a by-value copy, so editing it in place leaves the caller's lanes alone. kBits
			// must stay within 0 to 31, as a wider C++ shift is undefined; the same holds for the
			// two right shifts.
			template<int kBits> QW_FORCEINLINE SScalarInt4	ShiftLeft(SScalarInt4 v) { for (s32 &x : v.m_I) x = s32(u32(x) << kBits); return v; }
			// The u32 cast makes zeros enter from the top: -8 shifted by 1 gives 0x7FFFFFFC.
			template<int kBits> QW_FORCEINLINE SScalarInt4	ShiftRightLogical(SScalarInt4 v) { for (s32 &x : v.m_I) x = s32(u32(x) >> kBits); return v; }
			// Shifting the signed value copies the sign bit in, which rounds toward minus
			// infinity: -8 by 1 gives -4, and -1 stays -1.
			template<int kBits> QW_FORCEINLINE SScalarInt4	ShiftRightArith(SScalarInt4 v) { for (s32 &x : v.m_I) x = x >> kBits; return v; }

			// The scalar twin as a template argument of the kernels.
			struct SLayerScalar4
			{
				using Float = SScalarFloat4;
				using Int = SScalarInt4;
				// Must match the array length of the two structs and the four floats LoadU and
				// StoreU touch, since it is the stride a kernel can step by.
				static constexpr u32	kLanes = 4;

				static QW_FORCEINLINE Float	Splat(float v) { return Float{ { v, v, v, v } }; }
				// Serves masks and exact patterns that are awkward to write as float literals:
				// 0x80000000 gives -0.0 in each lane.
				static QW_FORCEINLINE Float	SplatBits(u32 bits) { return Splat(ScalarTwin::FromBits(bits)); }
				static QW_FORCEINLINE Int	SplatInt(s32 v) { return Int{ { v, v, v, v } }; }
				static QW_FORCEINLINE Float	Zero() { return Splat(0.0f); }
				// Reads exactly four floats and needs only float alignment, so p must have four
				// readable elements even when fewer are of interest.
				static QW_FORCEINLINE Float	LoadU(const float *p) { return Float{ { p[0], p[1], p[2], p[3] } }; }
				static QW_FORCEINLINE void	StoreU(float *p, Float v) { for (u32 l = 0; l < 4; ++l) p[l] = v.m_F[l]; }
				static QW_FORCEINLINE float	Lane0(Float v) { return v.m_F[0]; }
			};
		}
	}
}
