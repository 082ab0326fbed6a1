// Properties of the value-range operations: for random well-formed operand
// ranges (inclusive and exclusive bounds, infinities, single values) and
// values drawn inside them, bounds included, the result computed the way the
// VM computes it in IEEE single precision always lies in the computed range.
// NaN results are not bounded by ranges and are skipped.
#include "cp_ir_value_range.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>

using namespace Flarewisp;

namespace
{
	// Written as a subtraction because 2147483648 does not fit an int, so negating that literal
	// would give a wider type.
	constexpr s32	kIntMin = -2147483647 - 1;
	constexpr s32	kIntMax = 2147483647;
	// With every bit set, the plain bitwise operators serve for bools too: ~0 is kTrue and ~kTrue
	// is 0.
	constexpr u32	kTrue = 0xFFFFFFFFu;

	// How the 32 raw bits of a lane are read, which decides how it is drawn, compared and printed.
	enum EKind { Kind_Float, Kind_Int, Kind_Bool };

	// Whatever scalar is neither float nor bool falls through to Kind_Int.
	EKind	KindOf(s32 type)
	{
		const s32	s = Compiler::ScalarTypeOf(type);
		return s == BaseType_Float ? Kind_Float : (s == BaseType_Bool ? Kind_Bool : Kind_Int);
	}

	// F and U move bits without converting the number, so F(0x3F800000u) is 1.0f and the sign of a
	// zero survives the round trip.
	inline float	F(u32 b) { return std::bit_cast<float>(b); }
	inline u32		U(float f) { return std::bit_cast<u32>(f); }

	// Raw bits of up to four lanes. They start at zero, so a lane that a reference does not write
	// reads as 0.
	struct SValues
	{
		u32		v[4] = {};
	};

	// Draws ranges and values from one seeded stream. Adding or removing a draw anywhere shifts
	// the results of those that follow it.
	class CGen
	{
	public:
		explicit CGen(u32 seed) : m_Rng(seed) {}

		// The result lies in 0..n-1. n must be at least 1, since for 0 the upper bound would wrap
		// to 0xFFFFFFFF.
		u32		Below(u32 n) { return std::uniform_int_distribution<u32>(0, n - 1)(m_Rng); }
		bool	Chance(u32 n) { return Below(n) == 0; }

		// Mixes edge values, small reals, reals of widely varying magnitude and exact quarters
		// from -5 to 5. None of the sources yields NaN, which the ordering of the ends in Range
		// relies on.
		float	Float()
		{
			// Besides the infinities and the largest finite floats, this holds values below the
			// smallest normal float (1e-40f), one just past the limit of Round23 (8388609) and the
			// first float too large for an s32 (2147483648).
			static const float	kSpecial[] =
			{
				-INFINITY, -3.4028235e38f, -1e30f, -65536.0f, -100.0f, -7.5f, -3.0f, -2.0f, -1.0f, -0.5f, -1e-30f, -1e-40f,
				0.0f, 1e-40f, 1e-30f, 0.25f, 0.5f, 1.0f, 2.0f, 3.0f, 4.0f, 7.5f, 8.0f, 100.0f, 65536.0f, 8388609.0f,
				2147483648.0f, 3e9f, 1e30f, 3.4028235e38f, INFINITY,
			};
			switch (Below(4))
			{
			case 0:
				return kSpecial[Below(sizeof(kSpecial) / sizeof(kSpecial[0]))];
			case 1:
				return std::uniform_real_distribution<float>(-4.0f, 4.0f)(m_Rng);
			case 2:
				// The exponent runs from -30 to 29, so tiny and huge magnitudes are about equally
				// frequent, which a plain uniform draw would not give.
				return std::ldexp(std::uniform_real_distribution<float>(-1.0f, 1.0f)(m_Rng), s32(Below(60)) - 30);
			default:
				return float(s32(Below(41)) - 20) * 0.25f;
			}
		}

		// The special values sit at the ends of the int range and around zero, and include shift
		// counts 31 and 32. The last case takes all 32 bits of the generator.
		s32		Int()
		{
			static const s32	kSpecial[] = { kIntMin, kIntMin + 1, -65537, -65536, -256, -9, -8, -7, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 31, 32, 255, 300, 65536, 65537, kIntMax - 1, kIntMax };
			switch (Below(3))
			{
			case 0:
				return kSpecial[Below(sizeof(kSpecial) / sizeof(kSpecial[0]))];
			case 1:
				return s32(Below(41)) - 20;
			default:
				return s32(m_Rng());
			}
		}

		// A well-formed range of the type; spare lanes [0, 0].
		SValueRange	Range(s32 type)
		{
			SValueRange	r = kRange_Zero;
			const EKind	kind = KindOf(type);
			const u32	lanes = Compiler::DimensionOf(type);
			for (u32 i = 0; i < lanes; ++i)
			{
				if (kind == Kind_Bool)
				{
					// 0 gives [false, false], 1 gives [false, true] and 2 gives [true, true], so
					// an inverted range cannot arise. The inclusive flags keep what kRange_Zero
					// holds.
					const u32	c = Below(3);
					r.Min[i] = c == 2 ? kTrue : 0u;
					r.Max[i] = c == 0 ? 0u : kTrue;
					continue;
				}
				u32	lo, hi;
				if (kind == Kind_Float)
				{
					// One time in four both ends are the same, which makes a single-value range.
					float	a = Float(), b = Chance(4) ? a : Float();
					if (b < a)
						std::swap(a, b);
					// The comparison is true for -0.0f as well, so a zero end is stored as +0.
					// Otherwise two equal zeros could differ in their bits and miss the lo == hi
					// test below.
					lo = U(a == 0.0f ? 0.0f : a);
					hi = U(b == 0.0f ? 0.0f : b);
				}
				else
				{
					s32	a = Int(), b = Chance(4) ? a : Int();
					if (b < a)
						std::swap(a, b);
					lo = u32(a);
					hi = u32(b);
				}
				// Each end is excluded independently, one time in three. The checks that follow
				// close both ends again where exclusion would leave the lane empty.
				s32	loIn = Chance(3) ? 0 : 1, hiIn = Chance(3) ? 0 : 1;
				if (lo == hi)
					loIn = hiIn = 1;
				// An int lane must keep a value once its excluded ends close.
				if (kind == Kind_Int && s64(s32(hi)) - s64(s32(lo)) < 2)
					loIn = hiIn = 1;
				// A float lane likewise needs a float strictly between its ends.
				if (kind == Kind_Float && (loIn == 0 || hiIn == 0))
				{
					// Steps to the outermost floats that still belong to the range. If hi is the
					// float right after lo and both are excluded, inLo becomes hi and inHi becomes
					// lo, so the test fails and both ends are closed.
					const float	inLo = loIn ? F(lo) : std::nextafter(F(lo), INFINITY);
					const float	inHi = hiIn ? F(hi) : std::nextafter(F(hi), -INFINITY);
					if (!(inLo <= inHi))
						loIn = hiIn = 1;
				}
				r.Min[i] = lo;
				r.Max[i] = hi;
				r.MinInclusive[i] = loIn;
				r.MaxInclusive[i] = hiIn;
			}
			return r;
		}

		// A value of one lane inside the range, its ends often.
		u32		Sample(const SValueRange &r, u32 lane, EKind kind)
		{
			if (kind == Kind_Bool)
			{
				// A lane with equal ends is a known bool and has just that value; otherwise both
				// values are possible.
				if (r.Min[lane] == r.Max[lane])
					return r.Min[lane];
				return Chance(2) ? kTrue : 0u;
			}
			if (kind == Kind_Int)
			{
				// Excluded ends are moved inwards to get a closed interval. The 64-bit type
				// matters: the full int range spans 4294967295, which would overflow an s32.
				const s64	lo = s64(s32(r.Min[lane])) + (r.MinInclusive[lane] ? 0 : 1);
				const s64	hi = s64(s32(r.Max[lane])) - (r.MaxInclusive[lane] ? 0 : 1);
				switch (Below(4))
				{
				case 0:		return u32(s32(lo));
				case 1:		return u32(s32(hi));
				// For (3, 7] the closed interval is 4..7, so an offset of 0..3 is added to 4.
				// Range guarantees hi >= lo; a negative difference would turn into a huge unsigned
				// bound.
				default:	return u32(s32(lo + s64(std::uniform_int_distribution<u64>(0, u64(hi - lo))(m_Rng))));
				}
			}
			// As with ints, an excluded end is replaced by its neighbour, so the cases below can
			// treat lo and hi as allowed values. The neighbour of an excluded -INFINITY is the
			// lowest finite float.
			const float	lo = r.MinInclusive[lane] ? F(r.Min[lane]) : std::nextafter(F(r.Min[lane]), INFINITY);
			const float	hi = r.MaxInclusive[lane] ? F(r.Max[lane]) : std::nextafter(F(r.Max[lane]), -INFINITY);
			switch (Below(6))
			{
			case 0:		return U(lo);
			case 1:		return U(hi);
			// This case and the next take the value one step inside an end, where a wrongly
			// rounded or wrongly excluded bound shows up. In a single-value range the step would
			// leave it, so the end itself is used.
			case 2:		return U(std::nextafter(lo, INFINITY) <= hi ? std::nextafter(lo, INFINITY) : lo);
			case 3:		return U(std::nextafter(hi, -INFINITY) >= lo ? std::nextafter(hi, -INFINITY) : hi);
			case 4:
			{
				// An edge value from the generator is used if it happens to lie inside; if not,
				// the lower end stands in.
				const float	f = Float();
				return U(f >= lo && f <= hi ? f : lo);
			}
			default:
			{
				// Infinite ends are replaced by the largest finite magnitude, because
				// interpolating with an infinity would give infinity or NaN. The span of up to
				// about 6.8e38 fits a double but not a float.
				const double	dlo = std::isfinite(lo) ? lo : (lo < 0 ? -3.4028235e38 : 3.4028235e38);
				const double	dhi = std::isfinite(hi) ? hi : (hi < 0 ? -3.4028235e38 : 3.4028235e38);
				const double	t = std::uniform_real_distribution<double>(0.0, 1.0)(m_Rng);
				// Narrowing to float may round past an end, so the result is pulled back below.
				// This also restores an infinity when both ends are the same infinity.
				float	f = float(dlo + (dhi - dlo) * t);
				if (!(f >= lo))
					f = lo;
				if (!(f <= hi))
					f = hi;
				return U(f);
			}
			}
		}

	private:
		std::mt19937	m_Rng;
	};

	// Tells whether a result obeys the computed range, honouring excluded ends: for (0, 1] the
	// value 0 fails and 1 passes. Float comparison treats -0 and +0 as equal, so the sign of a
	// zero is not checked.
	bool	InLane(const SValueRange &r, u32 lane, EKind kind, u32 v)
	{
		if (kind == Kind_Float)
		{
			const float	f = F(v);
			// Must come before the comparisons, since every ordered comparison with NaN is false
			// and would count as a failure.
			if (std::isnan(f))
				return true;
			const float	lo = F(r.Min[lane]), hi = F(r.Max[lane]);
			const bool	aboveLo = r.MinInclusive[lane] ? f >= lo : f > lo;
			const bool	belowHi = r.MaxInclusive[lane] ? f <= hi : f < hi;
			return aboveLo && belowHi;
		}
		if (kind == Kind_Bool)
		{
			// false before true, both ends always included for bool results
			const u32	lo = r.Min[lane] != 0 ? 1u : 0u, hi = r.Max[lane] != 0 ? 1u : 0u, x = v != 0 ? 1u : 0u;
			// Any nonzero pattern counts as true, and the inclusive flags are not looked at.
			return x >= lo && x <= hi;
		}
		const s64	x = s32(v), lo = s32(r.Min[lane]), hi = s32(r.Max[lane]);
		return (r.MinInclusive[lane] ? x >= lo : x > lo) && (r.MaxInclusive[lane] ? x <= hi : x < hi);
	}

	// Prints the lane in interval notation, a round bracket marking an excluded end. Nine
	// significant digits identify a float exactly. Bools go through the int format, so kTrue shows
	// as -1.
	std::string	Describe(const SValueRange &r, u32 lane, EKind kind)
	{
		char	buf[160];
		if (kind == Kind_Float)
			std::snprintf(buf, sizeof(buf), "%s%.9g, %.9g%s", r.MinInclusive[lane] ? "[" : "(", F(r.Min[lane]), F(r.Max[lane]), r.MaxInclusive[lane] ? "]" : ")");
		else
			std::snprintf(buf, sizeof(buf), "%s%d, %d%s", r.MinInclusive[lane] ? "[" : "(", s32(r.Min[lane]), s32(r.Max[lane]), r.MaxInclusive[lane] ? "]" : ")");
		return buf;
	}

	// Uses the same number formats as Describe, so a value can be compared directly with the
	// printed bounds.
	std::string	DescribeValue(u32 v, EKind kind)
	{
		char	buf[64];
		if (kind == Kind_Float)
			std::snprintf(buf, sizeof(buf), "%.9g", F(v));
		else
			std::snprintf(buf, sizeof(buf), "%d", s32(v));
		return buf;
	}

	// Computes the result range from an array with one range per operand, in the order of
	// SCase::m_OperandTypes.
	typedef std::function<void(SValueRange &out, const SValueRange *ops)>	FRange;
	// Operand values (one SValues per operand) to the result's lanes.
	typedef std::function<void(const SValues *vals, SValues &out)>			FRef;

	// Pairs a range operation with a reference computation of the same operation on concrete
	// values. Only the first m_Arity operand types are read, so the remaining entries may be left
	// out or filled with anything.
	struct SCase
	{
		const char	*m_Name;
		s32			m_OperandTypes[3];
		u32			m_Arity;
		s32			m_ResultType;
		FRange		m_Range;
		FRef		m_Ref;
		// Operands drawn as single-value ranges one time in this many (0 never).
		u32			m_ConstantOdds = 0;
		// Result lanes checked (0: the result type's lane count).
		u32			m_CheckLanes = 0;
	};

	// Counts each failing lane across all cases, including those whose message is suppressed.
	// NoFailures reads it.
	u32	gFailures = 0;

	// For each trial, draws operand ranges, computes the result range once and then tests many
	// value sets against it. The defaults give 600 * 24 = 14400 value sets per case. A failure
	// does not stop the run.
	void	CheckCase(const SCase &c, u32 seed, u32 rangeTrials = 600, u32 samples = 24)
	{
		CGen	gen(seed);
		const EKind	resultKind = KindOf(c.m_ResultType);
		const u32	lanes = c.m_CheckLanes != 0 ? c.m_CheckLanes : Compiler::DimensionOf(c.m_ResultType);
		u32	reported = 0;
		for (u32 t = 0; t < rangeTrials; ++t)
		{
			SValueRange	ops[3];
			for (u32 o = 0; o < c.m_Arity; ++o)
			{
				ops[o] = gen.Range(c.m_OperandTypes[o]);
				// The zero test has to come first, because Chance(0) is not a valid call.
				if (c.m_ConstantOdds != 0 && gen.Chance(c.m_ConstantOdds))
				{
					const EKind	k = KindOf(c.m_OperandTypes[o]);
					// Narrows each lane to one value from its range. The sample is taken before
					// the ends and flags are overwritten, as Sample reads them, and both ends
					// become included so that the lane is not empty.
					for (u32 i = 0; i < Compiler::DimensionOf(c.m_OperandTypes[o]); ++i)
					{
						const u32	v = gen.Sample(ops[o], i, k);
						ops[o].Min[i] = ops[o].Max[i] = v;
						ops[o].MinInclusive[i] = ops[o].MaxInclusive[i] = 1;
					}
				}
			}
			SValueRange	out;
			c.m_Range(out, ops);
			for (u32 s = 0; s < samples; ++s)
			{
				SValues	vals[3];
				for (u32 o = 0; o < c.m_Arity; ++o)
				{
					const EKind	k = KindOf(c.m_OperandTypes[o]);
					for (u32 i = 0; i < Compiler::DimensionOf(c.m_OperandTypes[o]); ++i)
						vals[o].v[i] = gen.Sample(ops[o], i, k);
				}
				SValues	res;
				// The reference works on values drawn from the same ranges that produced out,
				// which is what makes the containment test valid.
				c.m_Ref(vals, res);
				for (u32 i = 0; i < lanes; ++i)
				{
					if (InLane(out, i, resultKind, res.v[i]))
						continue;
					++gFailures;
					// Messages stop after three per case, while gFailures above goes on counting.
					if (reported++ < 3)
					{
						std::string	text = std::string(c.m_Name) + " lane " + std::to_string(i) + ": " + DescribeValue(res.v[i], resultKind) +
										   " outside " + Describe(out, i, resultKind) + " from";
						// All lanes of all operands are listed, not just the failing one, because
						// horizontal operations and permutes combine different lanes.
						for (u32 o = 0; o < c.m_Arity; ++o)
						{
							const EKind	k = KindOf(c.m_OperandTypes[o]);
							for (u32 l = 0; l < Compiler::DimensionOf(c.m_OperandTypes[o]); ++l)
								text += " " + DescribeValue(vals[o].v[l], k) + " in " + Describe(ops[o], l, k);
							text += " |";
						}
						ADD_FAILURE() << text;
					}
				}
			}
		}
	}

	//------------------------------------------------------------------------
	// The VM's way, lane by lane

	typedef u32	(*FLane1)(u32);
	typedef u32	(*FLane2)(u32, u32);

	// Applies a scalar function to each lane. The pointer and the lane count are captured by value
	// because the returned function outlives this call; lambdas passed as f must therefore capture
	// nothing.
	FRef	PerLane1(FLane1 f, u32 lanes)
	{
		return [f, lanes](const SValues *v, SValues &o) { for (u32 i = 0; i < lanes; ++i) o.v[i] = f(v[0].v[i]); };
	}

	// As PerLane1, pairing lane i of the first operand with lane i of the second.
	FRef	PerLane2(FLane2 f, u32 lanes)
	{
		return [f, lanes](const SValues *v, SValues &o) { for (u32 i = 0; i < lanes; ++i) o.v[i] = f(v[0].v[i], v[1].v[i]); };
	}

	// Rounds to the nearest integer, ties to even, by pushing the fraction out of the 24-bit
	// significand. 2.5 + 8388608 rounds to 8388610, and the other two steps bring it back to 2.
	// For negative input the rounding happens at the subtraction instead: -2.5 gives -2. The
	// operations must not be reassociated, or the rounding disappears.
	inline float	Round23(float v)
	{
		// From 2^23 upwards floats have no fraction bits. The negated test also returns infinities
		// and NaN unchanged.
		if (!(std::fabs(v) < 8388608.0f))
			return v;
		return ((v + 8388608.0f) - 16777216.0f) + 8388608.0f;
	}
	// Rounding to nearest may land above v, in which case one is taken off: 2.7 rounds to 3 and
	// becomes 2, and -2.5 rounds to -2 and becomes -3.
	inline float	VmFloor(float v) { const float r = Round23(v); return v < r ? r - 1.0f : r; }
	inline float	VmCeil(float v) { const float r = Round23(v); return r < v ? r + 1.0f : r; }
	// Tests the sign bit rather than comparing with zero, so -0.0f takes the negative branch, here
	// and in VmRound.
	inline float	VmTrunc(float v) { return (U(v) & 0x80000000u) != 0 ? VmCeil(v) : VmFloor(v); }
	// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3, unlike Round23, which would give 2
	// and -2.
	inline float	VmRound(float v) { return (U(v) & 0x80000000u) != 0 ? VmCeil(v - 0.5f) : VmFloor(v + 0.5f); }
	// The cast is defined only while the truncated value fits an s32, so callers check the
	// magnitude against 2^31 first.
	inline float	VmTruncToInt(float q) { return float(s32(q)); }

	// Float remainder: the quotient by division or by the reciprocal.
	inline float	VmFloatMod(float x, float y, bool reciprocal)
	{
		const float	q = reciprocal ? x * (1.0f / y) : x / y;
		// 7.5 mod 2 has quotient 3.75, fraction 0.75 and result 1.5; -7.5 mod 2 gives -1.5.
		// Quotients that are too large, infinite or NaN take fraction 0, so a zero divisor gives a
		// zero result.
		const float	f = std::fabs(q) < 2147483648.0f ? q - VmTruncToInt(q) : 0.0f;
		return f * y;
	}

	inline s32	VmIntDiv(s32 x, s32 y)
	{
		if (y == 0)
			return 0;
		// The true quotient 2147483648 does not fit, and the division would be undefined in C++;
		// the wrapped value is returned.
		if (x == kIntMin && y == -1)
			return kIntMin;
		return x / y;
	}

	inline s32	VmIntMod(s32 x, s32 y)
	{
		if (y == 0)
			return x;
		// Besides being the exact answer, this keeps kIntMin % -1 away from the operator, where it
		// is undefined. Other remainders take the sign of x: -7 mod 3 is -1.
		if (y == -1 || y == 1)
			return 0;
		return x % y;
	}

	inline s32	VmFloatToInt(float f)
	{
		// NaN and anything out of range become kIntMin. As a float, the lower literal rounds to
		// -2147483648, so exactly -2^31 fails the test too, but it then gets the same kIntMin that
		// a conversion would give.
		if (!(f > -2147483649.0f && f < 2147483648.0f))
			return kIntMin;
		return s32(f);
	}

	// The entries must stay ordered by lane count, here and in the int and bool tables, because
	// the conversion test indexes all of them with n - 1.
	const s32	kFloatTypes[] = { BaseType_Float, BaseType_Float2, BaseType_Float3, BaseType_Float4 };
	// Quaternion lanes are float lanes to the ranges.
	const s32	kFloatArithmeticTypes[] = { BaseType_Float, BaseType_Float2, BaseType_Float3, BaseType_Float4, BaseType_Quaternion };
	const s32	kIntTypes[] = { BaseType_Int, BaseType_Int2, BaseType_Int3, BaseType_Int4 };
	const s32	kBoolTypes[] = { BaseType_Bool, BaseType_Bool2, BaseType_Bool3, BaseType_Bool4 };

	// The trailing s32 is the operand type. Operations that need further arguments, such as Union
	// with its flag, are wrapped in a lambda at their case instead.
	typedef void	(*FOp1)(SValueRange &, const SValueRange &, s32);
	typedef void	(*FOp2)(SValueRange &, const SValueRange &, const SValueRange &, s32);
	typedef void	(*FOp3)(SValueRange &, const SValueRange &, const SValueRange &, const SValueRange &, s32);

	// op receives the operand type, even when the result has another type, as in the horizontal
	// operations. With widen set, the finished range is then widened for the result type; the
	// cbrt, exp, exp2, log and log2 cases use this.
	SCase	Unary(const char *name, s32 type, s32 resultType, FOp1 op, FRef ref, bool widen = false)
	{
		return { name, { type, type, type }, 1, resultType,
				 [op, type, resultType, widen](SValueRange &out, const SValueRange *o)
				 {
					 op(out, o[0], type);
					 if (widen)
						 SValueRange::WidenApproximation(out, resultType);
				 },
				 ref };
	}

	// Both operands share one type. constantOdds makes an operand a single value one time in that
	// many.
	SCase	Binary(const char *name, s32 type, s32 resultType, FOp2 op, FRef ref, u32 constantOdds = 0)
	{
		return { name, { type, type, type }, 2, resultType, [op, type](SValueRange &out, const SValueRange *o) { op(out, o[0], o[1], type); }, ref, constantOdds };
	}
}

TEST(ValueRangeProperties, FloatOperators)
{
	// Each case takes its own seed, so a failure repeats with the same draws. A case inserted in
	// the middle shifts the seeds of those after it.
	u32	seed = 100;
	for (s32 t : kFloatArithmeticTypes)
	{
		const u32	n = Compiler::DimensionOf(t);
		CheckCase(Binary("add", t, t, SValueRange::Add, PerLane2([](u32 a, u32 b) { return U(F(a) + F(b)); }, n)), seed++);
		CheckCase(Binary("sub", t, t, SValueRange::Sub, PerLane2([](u32 a, u32 b) { return U(F(a) - F(b)); }, n)), seed++);
		CheckCase(Binary("mul", t, t, SValueRange::Mul, PerLane2([](u32 a, u32 b) { return U(F(a) * F(b)); }, n)), seed++);
		CheckCase(Binary("div", t, t, SValueRange::Div, PerLane2([](u32 a, u32 b) { return U(F(a) / F(b)); }, n)), seed++);
		// Must fit the same range as true division, though the results can differ greatly: 1e-40 /
		// 1e-40 is 1, but 1 / 1e-40 overflows to infinity and so does the product.
		CheckCase(Binary("div by reciprocal", t, t, SValueRange::Div, PerLane2([](u32 a, u32 b) { return U(F(a) * (1.0f / F(b))); }, n)), seed++);
		CheckCase(Binary("mod", t, t, SValueRange::Mod, PerLane2([](u32 a, u32 b) { return U(VmFloatMod(F(a), F(b), false)); }, n), 3), seed++);
		CheckCase(Binary("mod by reciprocal", t, t, SValueRange::Mod, PerLane2([](u32 a, u32 b) { return U(VmFloatMod(F(a), F(b), true)); }, n), 3), seed++);
		// Flipping the sign bit is exact for zeros and infinities too, so no rounding is involved.
		CheckCase(Unary("neg", t, t, SValueRange::Neg, PerLane1([](u32 a) { return a ^ 0x80000000u; }, n)), seed++);
		CheckCase(Unary("abs", t, t, SValueRange::Abs, PerLane1([](u32 a) { return a & 0x7FFFFFFFu; }, n)), seed++);
		CheckCase(Binary("min", t, t, SValueRange::Minimum, PerLane2([](u32 a, u32 b) { return F(a) < F(b) ? a : b; }, n)), seed++);
		CheckCase(Binary("max", t, t, SValueRange::Maximum, PerLane2([](u32 a, u32 b) { return F(a) > F(b) ? a : b; }, n)), seed++);
		// A union has no computation of its own. Even lanes take the second operand and odd lanes
		// the first, since the result must hold values from either side.
		CheckCase({ "union", { t, t, t }, 2, t, [t](SValueRange &out, const SValueRange *o) { SValueRange::Union(out, o[0], o[1], t, false); },
			  [n](const SValues *v, SValues &o) { for (u32 i = 0; i < n; ++i) o.v[i] = (i & 1) ? v[0].v[i] : v[1].v[i]; } }, seed++);
		const s32	b = Compiler::BoolTypeOf(t);
		CheckCase(Binary("cmplt", t, b, SValueRange::CmpLt, PerLane2([](u32 a, u32 c) { return F(a) < F(c) ? kTrue : 0u; }, n), 3), seed++);
		CheckCase(Binary("cmple", t, b, SValueRange::CmpLe, PerLane2([](u32 a, u32 c) { return F(a) <= F(c) ? kTrue : 0u; }, n), 3), seed++);
		CheckCase(Binary("cmpgt", t, b, SValueRange::CmpGt, PerLane2([](u32 a, u32 c) { return F(a) > F(c) ? kTrue : 0u; }, n), 3), seed++);
		CheckCase(Binary("cmpge", t, b, SValueRange::CmpGe, PerLane2([](u32 a, u32 c) { return F(a) >= F(c) ? kTrue : 0u; }, n), 3), seed++);
		// Equality is certain only when both operands are single values, so operands are made
		// constant half the time here instead of a third.
		CheckCase(Binary("cmpeq", t, b, SValueRange::CmpEq, PerLane2([](u32 a, u32 c) { return F(a) == F(c) ? kTrue : 0u; }, n), 2), seed++);
		CheckCase(Binary("cmpne", t, b, SValueRange::CmpNe, PerLane2([](u32 a, u32 c) { return F(a) != F(c) ? kTrue : 0u; }, n), 2), seed++);
	}
}

TEST(ValueRangeProperties, FloatFunctions)
{
	u32	seed = 1000;
	for (s32 t : kFloatArithmeticTypes)
	{
		const u32	n = Compiler::DimensionOf(t);
		// Negative input gives NaN, which InLane accepts, so only the valid part of the operand
		// range is really tested. The same goes for rsqrt and the logarithms.
		CheckCase(Unary("sqrt", t, t, SValueRange::Sqrt, PerLane1([](u32 a) { return U(std::sqrt(F(a))); }, n)), seed++);
		CheckCase(Unary("rsqrt", t, t, SValueRange::Rsqrt, PerLane1([](u32 a) { return U(1.0f / std::sqrt(F(a))); }, n)), seed++);
		CheckCase(Unary("rcp", t, t, SValueRange::Rcp, PerLane1([](u32 a) { return U(1.0f / F(a)); }, n)), seed++);
		// The VM takes the root of the magnitude.
		CheckCase(Unary("cbrt", t, t, SValueRange::Cbrt, PerLane1([](u32 a) { return U(cbrtf(std::fabs(F(a)))); }, n), true), seed++);
		CheckCase(Unary("exp", t, t, SValueRange::Exp, PerLane1([](u32 a) { return U(expf(F(a))); }, n), true), seed++);
		CheckCase(Unary("exp2", t, t, SValueRange::Exp2, PerLane1([](u32 a) { return U(exp2f(F(a))); }, n), true), seed++);
		CheckCase(Unary("log", t, t, SValueRange::Log, PerLane1([](u32 a) { return U(logf(F(a))); }, n), true), seed++);
		CheckCase(Unary("log2", t, t, SValueRange::Log2, PerLane1([](u32 a) { return U(log2f(F(a))); }, n), true), seed++);
		CheckCase(Unary("ceil", t, t, SValueRange::Ceil, PerLane1([](u32 a) { return U(VmCeil(F(a))); }, n)), seed++);
		CheckCase(Unary("floor", t, t, SValueRange::Floor, PerLane1([](u32 a) { return U(VmFloor(F(a))); }, n)), seed++);
		CheckCase(Unary("trunc", t, t, SValueRange::Trunc, PerLane1([](u32 a) { return U(VmTrunc(F(a))); }, n)), seed++);
		CheckCase(Unary("round", t, t, SValueRange::Round, PerLane1([](u32 a) { return U(VmRound(F(a))); }, n)), seed++);
		// The upper bound 1 can be reached: for -1e-30 the floor is -1, and the difference rounds
		// to exactly 1.
		CheckCase(Unary("frac", t, t, SValueRange::Frac, PerLane1([](u32 a) { return U(F(a) - VmFloor(F(a))); }, n)), seed++);
		CheckCase(Unary("sfrac", t, t, SValueRange::SFrac, PerLane1([](u32 a)
			{
				const float	x = F(a);
				// The fraction keeps the sign of x, so -2.75 gives -0.75. At 2^31 and beyond it is
				// taken as 0, infinities included.
				return U(std::fabs(x) < 2147483648.0f ? x - VmTruncToInt(x) : 0.0f);
			}, n)), seed++);
		// Copies the sign bit onto 1.0f, so the result is 1 or -1 and not 0, even for a zero.
		CheckCase(Unary("sign", t, t, SValueRange::Sign, PerLane1([](u32 a) { return (a & 0x80000000u) | 0x3F800000u; }, n)), seed++);
		CheckCase({ "saturate", { t, t, t }, 1, t, [t](SValueRange &out, const SValueRange *o) { SValueRange::Clamp(out, o[0], kRange_FloatUnit, t); },
			  PerLane1([](u32 a) { const float m = F(a) > 0.0f ? F(a) : 0.0f; return U(m < 1.0f ? m : 1.0f); }, n) }, seed++);
		CheckCase(Binary("step", t, t, SValueRange::Step, PerLane2([](u32 a, u32 b) { return F(a) >= F(b) ? U(1.0f) : 0u; }, n), 3), seed++);
		// The rounding of this exact formula matters. With a = 1e30, b = 1 and t = 1, b - a rounds
		// to -1e30 and the result is 0 rather than 1, outside the span from b to a.
		CheckCase({ "lerp", { t, t, t }, 3, t, [t](SValueRange &out, const SValueRange *o) { SValueRange::Lerp(out, o[0], o[1], o[2], t); },
			  [n](const SValues *v, SValues &o) { for (u32 i = 0; i < n; ++i) o.v[i] = U((F(v[1].v[i]) - F(v[0].v[i])) * F(v[2].v[i]) + F(v[0].v[i])); } }, seed++);
		CheckCase({ "clamp", { t, t, t }, 3, t, [t](SValueRange &out, const SValueRange *o) { SValueRange::Clamp3(out, o[0], o[1], o[2], t); },
			  [n](const SValues *v, SValues &o)
			  {
				  for (u32 i = 0; i < n; ++i)
				  {
					  // The operand ranges are independent, so the lower limit may exceed the
					  // upper one. The maximum is taken first, so the upper limit wins: 5 with
					  // limits 8 and 2 gives 2.
					  const float	m = F(v[0].v[i]) > F(v[1].v[i]) ? F(v[0].v[i]) : F(v[1].v[i]);
					  o.v[i] = U(m < F(v[2].v[i]) ? m : F(v[2].v[i]));
				  }
			  } }, seed++);
		CheckCase({ "select", { t, t, Compiler::BoolTypeOf(t) }, 3, t,
			  [t](SValueRange &out, const SValueRange *o) { SValueRange::Select(out, o[0], o[1], o[2], t); },
			  [n](const SValues *v, SValues &o) { for (u32 i = 0; i < n; ++i) o.v[i] = v[2].v[i] != 0 ? v[1].v[i] : v[0].v[i]; } }, seed++);
		// A scalar has no lanes to combine; the horizontal references below may thus assume at
		// least two.
		if (n < 2)
			continue;
		// Horizontal results in one lane, in either order the VM may take.
		auto	seqSum = [n](const SValues *v, SValues &o) { float s = F(v[0].v[0]); for (u32 i = 1; i < n; ++i) s = s + F(v[0].v[i]); o.v[0] = U(s); };
		// Differs from seqSum only for four lanes. For 1e30, 1, -1e30, 1 the sequential sum is 1
		// while the paired sum is 0, and the range must hold both.
		auto	pairSum = [n](const SValues *v, SValues &o)
		{
			float	s = n == 4 ? (F(v[0].v[0]) + F(v[0].v[1])) + (F(v[0].v[2]) + F(v[0].v[3])) : F(v[0].v[0]);
			if (n != 4)
			{
				for (u32 i = 1; i < n; ++i)
					s = s + F(v[0].v[i]);
			}
			o.v[0] = U(s);
		};
		SCase	hadd = Unary("hadd", t, BaseType_Float, SValueRange::HAdd, seqSum);
		CheckCase(hadd, seed++);
		// Keeps the range operation and replaces only the reference, so both orders are tested
		// against the same HAdd.
		hadd.m_Ref = pairSum;
		CheckCase(hadd, seed++);
		CheckCase(Unary("hmul", t, BaseType_Float, SValueRange::HMul, [n](const SValues *v, SValues &o)
			{
				float	p = n == 4 ? (F(v[0].v[0]) * F(v[0].v[1])) * (F(v[0].v[2]) * F(v[0].v[3])) : F(v[0].v[0]);
				if (n != 4)
				{
					for (u32 i = 1; i < n; ++i)
						p = p * F(v[0].v[i]);
				}
				o.v[0] = U(p);
			}), seed++);
		CheckCase(Unary("hmin", t, BaseType_Float, SValueRange::HMin, [n](const SValues *v, SValues &o)
			{
				float	m = F(v[0].v[0]);
				for (u32 i = 1; i < n; ++i)
					m = m < F(v[0].v[i]) ? m : F(v[0].v[i]);
				o.v[0] = U(m);
			}), seed++);
		CheckCase(Unary("hmax", t, BaseType_Float, SValueRange::HMax, [n](const SValues *v, SValues &o)
			{
				float	m = F(v[0].v[0]);
				for (u32 i = 1; i < n; ++i)
					m = m > F(v[0].v[i]) ? m : F(v[0].v[i]);
				o.v[0] = U(m);
			}), seed++);
		auto	dotRef = [n](const SValues *v, SValues &o)
		{
			float	s = 0.0f;
			for (u32 i = 0; i < n; ++i)
				s = s + F(v[0].v[i]) * F(v[1].v[i]);
			o.v[0] = U(s);
		};
		CheckCase({ "dot", { t, t, t }, 2, BaseType_Float, [t](SValueRange &out, const SValueRange *o) { SValueRange::Dot(out, o[0], o[1], t); }, dotRef }, seed++);
		// Both factors are the same value, so every product is a square: a lane in [-2, 3] gives
		// [0, 9], where two independent values from it could reach -6.
		CheckCase({ "dot self", { t, t, t }, 1, BaseType_Float, [t](SValueRange &out, const SValueRange *o) { SValueRange::DotSelf(out, o[0], t); },
			  [n](const SValues *v, SValues &o)
			  {
				  float	s = (F(v[0].v[0]) * F(v[0].v[0]) + F(v[0].v[1]) * F(v[0].v[1]));
				  for (u32 i = 2; i < n; ++i)
					  s = s + F(v[0].v[i]) * F(v[0].v[i]);
				  o.v[0] = U(s);
			  } }, seed++);
		// The reference simply returns the operand's lanes, so the test demands that the bound
		// contains each of them. The result type has four lanes, but the last initializer limits
		// the check to the n that exist.
		CheckCase({ "symmetric length", { t, t, t }, 1, BaseType_Float4, [t](SValueRange &out, const SValueRange *o) { SValueRange::SymmetricLengthBound(out, o[0], t); },
			  [n](const SValues *v, SValues &o) { for (u32 i = 0; i < 4; ++i) o.v[i] = v[0].v[i < n ? i : 0]; }, 0, n }, seed++);
	}
}

TEST(ValueRangeProperties, IntOperators)
{
	u32	seed = 2000;
	for (s32 t : kIntTypes)
	{
		const u32	n = Compiler::DimensionOf(t);
		// Unsigned arithmetic wraps without undefined behaviour, so kIntMax + 1 gives kIntMin, and
		// the range must allow for that. Subtraction, multiplication and the horizontal forms rely
		// on the same.
		CheckCase(Binary("add", t, t, SValueRange::Add, PerLane2([](u32 a, u32 b) { return a + b; }, n), 4), seed++);
		CheckCase(Binary("sub", t, t, SValueRange::Sub, PerLane2([](u32 a, u32 b) { return a - b; }, n), 4), seed++);
		CheckCase(Binary("mul", t, t, SValueRange::Mul, PerLane2([](u32 a, u32 b) { return a * b; }, n), 3), seed++);
		CheckCase(Binary("div", t, t, SValueRange::Div, PerLane2([](u32 a, u32 b) { return u32(VmIntDiv(s32(a), s32(b))); }, n), 3), seed++);
		CheckCase(Binary("mod", t, t, SValueRange::Mod, PerLane2([](u32 a, u32 b) { return u32(VmIntMod(s32(a), s32(b))); }, n), 3), seed++);
		// kIntMin negates to itself. The abs case below has the same exception, so its result can
		// be negative.
		CheckCase(Unary("neg", t, t, SValueRange::Neg, PerLane1([](u32 a) { return 0u - a; }, n)), seed++);
		CheckCase(Unary("abs", t, t, SValueRange::Abs, PerLane1([](u32 a) { return s32(a) < 0 ? 0u - a : a; }, n)), seed++);
		CheckCase(Unary("not", t, t, SValueRange::Not, PerLane1([](u32 a) { return ~a; }, n)), seed++);
		// The arithmetic shift gives -1 for negative input and 0 otherwise; setting the low bit
		// turns these into -1 and 1, so zero counts as positive.
		CheckCase(Unary("sign", t, t, SValueRange::Sign, PerLane1([](u32 a) { return u32((s32(a) >> 31) | 1); }, n)), seed++);
		// Only the low five bits of the count are used: 32 shifts by 0 and -1 shifts by 31.
		CheckCase(Binary("shl", t, t, SValueRange::ShiftLeft, PerLane2([](u32 a, u32 b) { return a << (b & 31); }, n), 2), seed++);
		CheckCase(Binary("sar", t, t, SValueRange::ShiftRightArith, PerLane2([](u32 a, u32 b) { return u32(s32(a) >> (b & 31)); }, n), 2), seed++);
		// Shifts in zeros, so -1 by 1 gives 2147483647, while a masked count of 0 leaves a
		// negative value negative.
		CheckCase(Binary("slr", t, t, SValueRange::ShiftRightLogical, PerLane2([](u32 a, u32 b) { return a >> (b & 31); }, n), 2), seed++);
		CheckCase(Binary("and", t, t, SValueRange::And, PerLane2([](u32 a, u32 b) { return a & b; }, n), 3), seed++);
		CheckCase(Binary("or", t, t, SValueRange::Or, PerLane2([](u32 a, u32 b) { return a | b; }, n), 3), seed++);
		CheckCase(Binary("xor", t, t, SValueRange::Xor, PerLane2([](u32 a, u32 b) { return a ^ b; }, n), 3), seed++);
		CheckCase(Binary("min", t, t, SValueRange::Minimum, PerLane2([](u32 a, u32 b) { return s32(a) < s32(b) ? a : b; }, n)), seed++);
		CheckCase(Binary("max", t, t, SValueRange::Maximum, PerLane2([](u32 a, u32 b) { return s32(a) > s32(b) ? a : b; }, n)), seed++);
		const s32	b = Compiler::BoolTypeOf(t);
		CheckCase(Binary("cmplt", t, b, SValueRange::CmpLt, PerLane2([](u32 a, u32 c) { return s32(a) < s32(c) ? kTrue : 0u; }, n), 3), seed++);
		CheckCase(Binary("cmple", t, b, SValueRange::CmpLe, PerLane2([](u32 a, u32 c) { return s32(a) <= s32(c) ? kTrue : 0u; }, n), 3), seed++);
		CheckCase(Binary("cmpgt", t, b, SValueRange::CmpGt, PerLane2([](u32 a, u32 c) { return s32(a) > s32(c) ? kTrue : 0u; }, n), 3), seed++);
		CheckCase(Binary("cmpge", t, b, SValueRange::CmpGe, PerLane2([](u32 a, u32 c) { return s32(a) >= s32(c) ? kTrue : 0u; }, n), 3), seed++);
		CheckCase(Binary("cmpeq", t, b, SValueRange::CmpEq, PerLane2([](u32 a, u32 c) { return a == c ? kTrue : 0u; }, n), 2), seed++);
		CheckCase(Binary("cmpne", t, b, SValueRange::CmpNe, PerLane2([](u32 a, u32 c) { return a != c ? kTrue : 0u; }, n), 2), seed++);
		// Both parts of the VM's int clamp.
		CheckCase({ "clamp", { t, t, t }, 3, t, [t](SValueRange &out, const SValueRange *o) { SValueRange::Clamp3(out, o[0], o[1], o[2], t); },
			  [n](const SValues *v, SValues &o)
			  {
				  for (u32 i = 0; i < n; ++i)
				  {
					  const s32	x = s32(v[0].v[i]), lo = s32(v[1].v[i]), hi = s32(v[2].v[i]);
					  const s32	m = x > lo ? x : lo;
					  // The two forms differ when the limits cross: for x = 5, lo = 8, hi = 2 the
					  // odd lanes give 2 and the even lanes give 8. A scalar type tests the even
					  // form only.
					  o.v[i] = u32((i & 1) ? (hi > m ? m : hi) : (x < lo ? lo : (x <= hi ? x : hi)));
				  }
			  }, 3 }, seed++);
		if (n < 2)
			continue;
		// Wrapping sums do not depend on the order of the additions, so one reference is enough,
		// unlike for floats.
		CheckCase(Unary("hadd", t, BaseType_Int, SValueRange::HAdd, [n](const SValues *v, SValues &o) { u32 s = 0; for (u32 i = 0; i < n; ++i) s += v[0].v[i]; o.v[0] = s; }), seed++);
		CheckCase(Unary("hmul", t, BaseType_Int, SValueRange::HMul, [n](const SValues *v, SValues &o) { u32 p = 1; for (u32 i = 0; i < n; ++i) p *= v[0].v[i]; o.v[0] = p; }), seed++);
		CheckCase(Unary("hmin", t, BaseType_Int, SValueRange::HMin, [n](const SValues *v, SValues &o) { s32 m = s32(v[0].v[0]); for (u32 i = 1; i < n; ++i) m = m < s32(v[0].v[i]) ? m : s32(v[0].v[i]); o.v[0] = u32(m); }), seed++);
		CheckCase(Unary("hmax", t, BaseType_Int, SValueRange::HMax, [n](const SValues *v, SValues &o) { s32 m = s32(v[0].v[0]); for (u32 i = 1; i < n; ++i) m = m > s32(v[0].v[i]) ? m : s32(v[0].v[i]); o.v[0] = u32(m); }), seed++);
		CheckCase({ "dot", { t, t, t }, 2, BaseType_Int, [t](SValueRange &out, const SValueRange *o) { SValueRange::Dot(out, o[0], o[1], t); },
			  [n](const SValues *v, SValues &o) { u32 s = 0; for (u32 i = 0; i < n; ++i) s += v[0].v[i] * v[1].v[i]; o.v[0] = s; }, 3 }, seed++);
	}
}

TEST(ValueRangeProperties, BoolOperators)
{
	u32	seed = 3000;
	for (s32 t : kBoolTypes)
	{
		const u32	n = Compiler::DimensionOf(t);
		// The bitwise forms are valid because Range and Sample produce only 0 and kTrue for bool
		// lanes.
		CheckCase(Unary("not", t, t, SValueRange::Not, PerLane1([](u32 a) { return ~a; }, n)), seed++);
		CheckCase(Binary("and", t, t, SValueRange::And, PerLane2([](u32 a, u32 b) { return a & b; }, n)), seed++);
		CheckCase(Binary("or", t, t, SValueRange::Or, PerLane2([](u32 a, u32 b) { return a | b; }, n)), seed++);
		CheckCase(Binary("xor", t, t, SValueRange::Xor, PerLane2([](u32 a, u32 b) { return a ^ b; }, n)), seed++);
		CheckCase(Unary("all", t, BaseType_Bool, SValueRange::All, [n](const SValues *v, SValues &o) { bool r = true; for (u32 i = 0; i < n; ++i) r = r && v[0].v[i] != 0; o.v[0] = r ? kTrue : 0u; }), seed++);
		CheckCase(Unary("any", t, BaseType_Bool, SValueRange::Any, [n](const SValues *v, SValues &o) { bool r = false; for (u32 i = 0; i < n; ++i) r = r || v[0].v[i] != 0; o.v[0] = r ? kTrue : 0u; }), seed++);
		CheckCase({ "select", { t, t, t }, 3, t, [t](SValueRange &out, const SValueRange *o) { SValueRange::Select(out, o[0], o[1], o[2], t); },
			  [n](const SValues *v, SValues &o) { for (u32 i = 0; i < n; ++i) o.v[i] = v[2].v[i] != 0 ? v[1].v[i] : v[0].v[i]; } }, seed++);
	}
}

TEST(ValueRangeProperties, ConversionsAndPermutes)
{
	u32	seed = 4000;
	for (u32 n = 1; n <= 4; ++n)
	{
		const s32	f = kFloatTypes[n - 1], i = kIntTypes[n - 1], b = kBoolTypes[n - 1];
		// Returns a range function with both types captured by value, so it stays valid after this
		// call.
		auto	convert = [](s32 src, s32 dst) { return [src, dst](SValueRange &out, const SValueRange *o) { SValueRange::Convert(out, o[0], src, dst); }; };
		CheckCase({ "float to int", { f }, 1, i, convert(f, i), PerLane1([](u32 a) { return u32(VmFloatToInt(F(a))); }, n) }, seed++);
		// Large ints round on the way: 2147483647 becomes 2147483648.0f, so the bounds have to
		// follow the float rounding.
		CheckCase({ "int to float", { i }, 1, f, convert(i, f), PerLane1([](u32 a) { return U(float(s32(a))); }, n) }, seed++);
		CheckCase({ "bool to int", { b }, 1, i, convert(b, i), PerLane1([](u32 a) { return a != 0 ? 1u : 0u; }, n) }, seed++);
		CheckCase({ "bool to float", { b }, 1, f, convert(b, f), PerLane1([](u32 a) { return a != 0 ? U(1.0f) : 0u; }, n) }, seed++);
		CheckCase({ "int to bool", { i }, 1, b, convert(i, b), PerLane1([](u32 a) { return a != 0 ? kTrue : 0u; }, n) }, seed++);
		// Some int patterns are NaN when read as floats; InLane lets those through.
		CheckCase({ "int as float", { i }, 1, f, [f](SValueRange &out, const SValueRange *o) { SValueRange::Reinterpret(out, o[0], f); }, PerLane1([](u32 a) { return a; }, n) }, seed++);
		// Negative floats sort the other way round as ints: -2.0f is -1073741824 and -1.0f is
		// -1082130432, so the ends of a negative range trade places.
		CheckCase({ "float as int", { f }, 1, i, [i](SValueRange &out, const SValueRange *o) { SValueRange::Reinterpret(out, o[0], i); }, PerLane1([](u32 a) { return a; }, n) }, seed++);
		if (n < 2)
			continue;
		// Indices inside the lanes (the VM leaves others open).
		for (s32 vt : { f, i, b })
		{
			CheckCase({ "permute", { vt, i }, 2, vt, [vt](SValueRange &out, const SValueRange *o) { SValueRange::Permute(out, o[0], o[1], vt); },
				  [n](const SValues *v, SValues &o)
				  {
					  for (u32 k = 0; k < n; ++k)
					  {
						  const s32	idx = s32(v[1].v[k]);
						  // An index outside the lanes is reduced as unsigned, so it still picks
						  // some lane of the source: 5 with three lanes reads lane 2.
						  o.v[k] = idx >= 0 && idx < s32(n) ? v[0].v[idx] : v[0].v[u32(idx) % n];
					  }
				  }, 2 }, seed++);
		}
	}
}

// Has to run after the other tests in the same process, because gFailures holds only what has been
// counted so far.
TEST(ValueRangeProperties, NoFailures)
{
	// The other tests report their first cases; this names the total.
	EXPECT_EQ(gFailures, 0u);
}
