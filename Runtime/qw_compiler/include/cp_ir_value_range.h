// Value ranges of IR registers.
//
// SValueRange bounds, lane by lane, the values one register can hold: a lower
// bound and an upper bound per lane, each with a flag saying whether the bound
// value itself belongs to the range. The lanes are read by the IR type's
// scalar kind (Compiler::ScalarTypeOf):
//   - float ("float".."float4", "quaternion"): IEEE single bits; infinities
//     are ordinary bounds. An excluded infinity means "finite on that side".
//   - int ("int".."int4"): signed 32-bit.
//   - bool ("bool".."bool4"): 0 false, all bits set true; false before true.
//   - every other kind has no arithmetic: the operations say what they leave.
// Lanes past the type's lane count are spare; NormalizeClosed writes them as
// [0, 0] and IsNonNegative reads them, so they must stay non-negative.
//
// NaN: a float range bounds the non-NaN values only. A lane that is NaN in
// the program may lie anywhere; rewrites made from ranges may change such
// lanes and nothing else. The sign of a zero is not tracked: a zero bound
// stands for +0.0.
//
// Every operation is a pure function on caller-owned records: the output must
// not alias an input, nothing allocates or fails. Ill-formed inputs give
// results by the same per-lane rules. Float results keep an excluded bound
// only when no operand value inside the operands' ranges can round onto it.
// Integer results wrap the way the VM computes them: a lane that can wrap is
// the full int lane, single values wrap exactly.
#pragma once

#include "kr_types.h"

#include "cp_value_types.h"

namespace Flarewisp
{
	// One side of a range: four values and their inclusion flags (1 included,
	// 0 excluded).
	struct alignas(16) SValueBound
	{
		u32		Value[4];
		s32		Inclusive[4];
	};

	// A 4-lane mask: all bits of a lane set for true, clear for false.
	struct alignas(16) SValueRangeMask
	{
		u32		Lane[4];

		bool	All() const { return (Lane[0] & Lane[1] & Lane[2] & Lane[3]) != 0; }
		bool	Any() const { return (Lane[0] | Lane[1] | Lane[2] | Lane[3]) != 0; }
	};

	struct alignas(16) SValueRange
	{
		u32		Min[4];
		s32		MinInclusive[4];
		u32		Max[4];
		s32		MaxInclusive[4];

		//--------------------------------------------------------------------
		// Building and reading lanes

		static SValueRange	Floats(float lo, float hi, bool loIncluded = true, bool hiIncluded = true);
		static SValueRange	Ints(s32 lo, s32 hi, bool loIncluded = true, bool hiIncluded = true);
		static SValueRange	Bools(bool lo, bool hi);
		void	SetLaneFloat(u32 lane, float lo, float hi, bool loIncluded = true, bool hiIncluded = true);
		void	SetLaneInt(u32 lane, s32 lo, s32 hi, bool loIncluded = true, bool hiIncluded = true);
		float	MinFloat(u32 lane) const;
		float	MaxFloat(u32 lane) const;
		s32		MinInt(u32 lane) const { return s32(Min[lane]); }
		s32		MaxInt(u32 lane) const { return s32(Max[lane]); }

		SValueBound	Lower() const;
		SValueBound	Upper() const;
		void	SetLower(const SValueBound &bound);
		void	SetUpper(const SValueBound &bound);

		// Same bits and flags in all four lanes of both bounds.
		bool	operator==(const SValueRange &other) const;
		bool	operator!=(const SValueRange &other) const { return !(*this == other); }

		//--------------------------------------------------------------------
		// Predicates and core operations

		static bool	IsValid(const SValueRange &range, s32 type);
		// IsValid, and every used int or bool lane closed.
		static bool	IsValidClosed(const SValueRange &range, s32 type);
		static bool	IsZero(const SValueRange &range, s32 type);
		// Min equals Max (bits) and the flags agree, in every used lane.
		static bool	IsConstant(const SValueRange &range, s32 type);
		static void	SetFull(SValueRange &range, s32 type);
		// Int and bool: excluded bounds moved to the next value and included,
		// spare lanes [0, 0]. Other kinds unchanged.
		static void	NormalizeClosed(SValueRange &range, s32 type);
		static bool	Contains(s32 type, const SValueRange &outer, const SValueRange &inner);
		static bool	IsNonNegative(const SValueRange &range, s32 type);
		static bool	IsNegative(const SValueRange &range, s32 type);

		static SValueRangeMask	BoundLess(const SValueBound &a, const SValueBound &b, s32 type);
		static SValueRangeMask	BoundLessEqual(const SValueBound &a, const SValueBound &b, s32 type);
		static SValueRangeMask	BoundGreater(const SValueBound &a, const SValueBound &b, s32 type);
		static SValueRangeMask	BoundGreaterEqual(const SValueBound &a, const SValueBound &b, s32 type);
		static SValueRangeMask	BoundEqualMask(const SValueBound &a, const SValueBound &b);
		static SValueRangeMask	BoundNotEqualMask(const SValueBound &a, const SValueBound &b);
		static void	BoundMin(SValueBound &out, const SValueBound &a, const SValueBound &b, s32 type, bool orOnTie);
		static void	BoundMax(SValueBound &out, const SValueBound &a, const SValueBound &b, s32 type, bool orOnTie);

		static void	SplatLane(SValueRange &out, const SValueRange &range, u32 lane);
		static void	Union(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type, bool skipNaN);
		static void	Clamp(SValueRange &out, const SValueRange &x, const SValueRange &limit, s32 type);
		static void	Minimum(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type);
		static void	Maximum(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type);

		//--------------------------------------------------------------------
		// Operators (the MathOp sub-codes)

		static void	Add(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type);
		static void	Sub(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type);
		static void	Mul(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type);
		static void	Div(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type);
		static void	Mod(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type);
		static void	Neg(SValueRange &out, const SValueRange &a, s32 type);
		static void	Abs(SValueRange &out, const SValueRange &a, s32 type);
		static void	Rcp(SValueRange &out, const SValueRange &a, s32 type);
		static void	ShiftLeft(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type);
		static void	ShiftRightArith(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type);
		static void	ShiftRightLogical(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type);
		static void	And(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type);
		static void	Or(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type);
		static void	Xor(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type);
		static void	Not(SValueRange &out, const SValueRange &a, s32 type);
		// Comparisons write a bool range of the operands' lane count.
		static void	CmpLt(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type);
		static void	CmpLe(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type);
		static void	CmpGt(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type);
		static void	CmpGe(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type);
		static void	CmpEq(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type);
		static void	CmpNe(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type);

		// One corner product of Mul: x from a's lower (false) or upper (true)
		// side, y likewise.
		static void	BoundMul(SValueBound &out, const SValueBound &x, bool xUpper, const SValueBound &y, bool yUpper,
							 s32 type, const SValueRangeMask &exactLanes);
		// Mod of non-negative dividend and divisor ranges.
		static void	ModNonNegative(SValueRange &out, const SValueRange &p, const SValueRange &d, s32 type);

		//--------------------------------------------------------------------
		// Maths functions

		static void	Sign(SValueRange &out, const SValueRange &a, s32 type);
		static void	Sqrt(SValueRange &out, const SValueRange &a, s32 type);
		static void	Rsqrt(SValueRange &out, const SValueRange &a, s32 type);
		static void	Cbrt(SValueRange &out, const SValueRange &a, s32 type);
		static void	Exp(SValueRange &out, const SValueRange &a, s32 type);
		static void	Exp2(SValueRange &out, const SValueRange &a, s32 type);
		static void	Log(SValueRange &out, const SValueRange &a, s32 type);
		static void	Log2(SValueRange &out, const SValueRange &a, s32 type);
		static void	Ceil(SValueRange &out, const SValueRange &a, s32 type);
		static void	Floor(SValueRange &out, const SValueRange &a, s32 type);
		static void	Trunc(SValueRange &out, const SValueRange &a, s32 type);
		static void	Round(SValueRange &out, const SValueRange &a, s32 type);
		static void	Frac(SValueRange &out, const SValueRange &a, s32 type);
		static void	SFrac(SValueRange &out, const SValueRange &a, s32 type);
		// Bool results in all four lanes, over the operand type's lanes.
		static void	All(SValueRange &out, const SValueRange &a, s32 type);
		static void	Any(SValueRange &out, const SValueRange &a, s32 type);
		// Horizontal functions over the operand type's lanes, result in all
		// four lanes. Float sums and products hold for any order of evaluation.
		static void	HAdd(SValueRange &out, const SValueRange &a, s32 type);
		static void	HMul(SValueRange &out, const SValueRange &a, s32 type);
		static void	HMin(SValueRange &out, const SValueRange &a, s32 type);
		static void	HMax(SValueRange &out, const SValueRange &a, s32 type);
		static void	Dot(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type);
		static void	DotSelf(SValueRange &out, const SValueRange &a, s32 type);
		static void	Step(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type);
		static void	Lerp(SValueRange &out, const SValueRange &a, const SValueRange &b, const SValueRange &t, s32 type);
		static void	Clamp3(SValueRange &out, const SValueRange &x, const SValueRange &lo, const SValueRange &hi, s32 type);
		static void	Within(SValueRange &out, const SValueRange &x, const SValueRange &lo, const SValueRange &hi, s32 type);
		// Every component of a vector bounded by the vector's largest length:
		// [-L, L] in all four lanes.
		static void	SymmetricLengthBound(SValueRange &out, const SValueRange &v, s32 type);

		// Widens the float bounds of an approximated result (the VM's fast
		// forms, kernels and estimates) outward by a relative 2^-10, bounds
		// included, so that no rewrite trusts an exact bound the run time may
		// miss by an estimate's error.
		static void	WidenApproximation(SValueRange &range, s32 type);

		//--------------------------------------------------------------------
		// Selection, permutation and conversions

		static void	Select(SValueRange &out, const SValueRange &ifFalse, const SValueRange &ifTrue, const SValueRange &condition, s32 type);
		static void	Permute(SValueRange &out, const SValueRange &v, const SValueRange &indices, s32 type);
		static void	Convert(SValueRange &out, const SValueRange &a, s32 sourceType, s32 destinationType);
		static void	Reinterpret(SValueRange &out, const SValueRange &a, s32 destinationType);
	};
	static_assert(sizeof(SValueRange) == 64);

	// The ranges the analysis starts from (all four lanes alike unless noted).
	extern const SValueRange	kRange_BoolAny;					// [false, true]
	extern const SValueRange	kRange_BoolTrue;				// [true, true]
	extern const SValueRange	kRange_IntMinusOneToOne;		// [-1, 1]
	extern const SValueRange	kRange_IntNegative;				// [-2147483648, -1]
	extern const SValueRange	kRange_IntNonNegative;			// [0, 2147483647]
	extern const SValueRange	kRange_IntFull;					// [-2147483648, 2147483647]
	extern const SValueRange	kRange_FloatMinusOneToOne;		// [-1, 1]
	extern const SValueRange	kRange_FloatUnit;				// [0, 1]
	extern const SValueRange	kRange_FloatOne;				// [1, 1]
	extern const SValueRange	kRange_FloatNegativeFinite;		// (-inf, 0)
	extern const SValueRange	kRange_FloatNegative;			// [-inf, 0)
	extern const SValueRange	kRange_FloatNonNegativeFinite;	// [0, +inf)
	extern const SValueRange	kRange_FloatNonNegative;		// [0, +inf]
	extern const SValueRange	kRange_FloatFinite;				// (-inf, +inf)
	extern const SValueRange	kRange_FloatAll;				// [-inf, +inf]
	extern const SValueRange	kRange_Zero;					// [0, 0], any kind
	extern const SValueRange	kRange_QuaternionIdentity;		// lanes 0-2 [0, 0], lane 3 [1, 1]
}
