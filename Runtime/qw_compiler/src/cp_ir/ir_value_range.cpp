// The value range record: constants, predicates and the bound operations on
// which the range arithmetic is built.
#include "ir_value_range_lanes.h"

namespace Flarewisp
{
	using namespace ValueRangeLanes;

	namespace
	{
		// Models the possible values of a register as four lanes, each with a lower and an upper
		// end stored as raw 32 bits plus a flag telling whether the end itself is included. The
		// type passed to an operation decides how those bits are read and how many lanes matter.
		// Lane values are ordered by Compare, and PickBound builds on it to choose between two
		// ends and merge their flags. Union, Minimum, Maximum and Clamp are then combinations of
		// PickBound calls that differ in direction and in the treatment of ties.
		constexpr SValueRange	Splat(u32 lo, u32 hi, s32 loIn, s32 hiIn)
		{
			return SValueRange{ { lo, lo, lo, lo }, { loIn, loIn, loIn, loIn }, { hi, hi, hi, hi }, { hiIn, hiIn, hiIn, hiIn } };
		}

		SValueBound	BoundOf(const u32 values[4], const s32 inclusive[4])
		{
			SValueBound	b;
			for (u32 i = 0; i < 4; ++i)
			{
				b.Value[i] = values[i];
				b.Inclusive[i] = inclusive[i];
			}
			return b;
		}

		constexpr u32	kFloatOne = 0x3F800000u;
		constexpr u32	kFloatMinusOne = 0xBF800000u;

		// Order of two lane values of one kind: -1, 0, 1, or 2 when unordered
		// (a float NaN).
		inline s32	Compare(EKind kind, u32 a, u32 b)
		{
			if (kind == Kind_Float)
			{
				const float	fa = F(a), fb = F(b);
				return fa < fb ? -1 : (fa > fb ? 1 : (fa == fb ? 0 : 2));
			}
			// Bools are compared unsigned, because true has all bits set and would sort below
			// false as a signed number.
			if (kind == Kind_Bool)
				return a < b ? -1 : (a > b ? 1 : 0);
			return s32(a) < s32(b) ? -1 : (s32(a) > s32(b) ? 1 : 0);
		}

		// Smaller (wantMax false) or larger bound of a and b, per lane. A failed
		// float comparison takes b; on equal values the flags are OR-ed or AND-ed.
		// Two float zeros of different signs compare equal: a lower bound
		// (`upper` false) then takes -0 and an upper bound +0, so that the lane
		// keeps both zeros the operands allowed.
		inline void	PickBound(EKind kind, bool wantMax, u32 av, s32 af, u32 bv, s32 bf, bool orOnTie, u32 &outV, s32 &outF, bool upper)
		{
			const s32	c = Compare(kind, av, bv);
			if ((wantMax && c == 1) || (!wantMax && c == -1))
			{
				outV = av;
				outF = af;
			}
			else if (c == 0)
			{
				outV = bv;
				// Equal floats with different bits can only be the two zeros, so testing one of
				// them is enough.
				if (kind == Kind_Float && av != bv && (av & 0x7FFFFFFFu) == 0)
					outV = upper ? 0u : 0x80000000u;
				outF = orOnTie ? (af | bf) : (af & bf);
			}
			else
			{
				outV = bv;
				outF = bf;
			}
		}

		// min, max and clamp answer one of their operands, the second on equal
		// values (min(-0, +0) is +0): a zero bound of the result may have the
		// sign of either operand's zeros.
		inline void	ZeroSignsOfEither(EKind kind, SValueRange &out, const SValueRange &a, const SValueRange &b, u32 i)
		{
			if (kind == Kind_Float)
				SetZeroBoundSigns(out, i, SignSetPossible(a, i) || SignSetPossible(b, i), SignClearPossible(a, i) || SignClearPossible(b, i));
		}

		// The comparison kind of the bound operations: other kinds compare as int.
		inline EKind	OrderKind(EKind kind) { return kind == Kind_Other || kind == Kind_None ? Kind_Int : kind; }

		// Repeats the last used lane, so a test over all four lanes gives the same answer as one
		// over the used lanes: {true, false} becomes {true, false, false, false}. At least one
		// lane is required; BoundLessImpl returns earlier for types without lanes.
		inline void	FillSpareMaskLanes(SValueRangeMask &m, u32 lanes)
		{
			for (u32 i = lanes; i < 4; ++i)
				m.Lane[i] = m.Lane[lanes - 1];
		}

		SValueRangeMask	BoundLessImpl(const SValueBound &a, const SValueBound &b, s32 type, bool orEqual)
		{
			SValueRangeMask	m = {};
			const SKind	k = KindOf(type);
			if (k.m_Lanes == 0 || (k.m_Kind != Kind_Float && k.m_Kind != Kind_Int && k.m_Kind != Kind_Bool))
				return m;
			for (u32 i = 0; i < k.m_Lanes; ++i)
			{
				const s32	c = Compare(k.m_Kind, a.Value[i], b.Value[i]);
				// On equal values the flags decide, in the order of upper bounds: "below 5" (flag
				// 0) is less than "up to 5" (flag 1). An unordered NaN comparison leaves the lane
				// false.
				const bool	flagTest = orEqual ? a.Inclusive[i] <= b.Inclusive[i] : a.Inclusive[i] < b.Inclusive[i];
				m.Lane[i] = (c == -1 || (c == 0 && flagTest)) ? kTrue : 0u;
			}
			FillSpareMaskLanes(m, k.m_Lanes);
			return m;
		}
	}

	const SValueRange	kRange_BoolAny = Splat(0, kTrue, 1, 1);
	const SValueRange	kRange_BoolTrue = Splat(kTrue, kTrue, 1, 1);
	const SValueRange	kRange_IntMinusOneToOne = Splat(u32(-1), 1, 1, 1);
	const SValueRange	kRange_IntNegative = Splat(0x80000000u, u32(-1), 1, 1);
	const SValueRange	kRange_IntNonNegative = Splat(0, 0x7FFFFFFFu, 1, 1);
	const SValueRange	kRange_IntFull = Splat(0x80000000u, 0x7FFFFFFFu, 1, 1);
	const SValueRange	kRange_FloatMinusOneToOne = Splat(kFloatMinusOne, kFloatOne, 1, 1);
	const SValueRange	kRange_FloatUnit = Splat(0, kFloatOne, 1, 1);
	const SValueRange	kRange_FloatOne = Splat(kFloatOne, kFloatOne, 1, 1);
	// An excluded infinity stands for "finite but without limit", which is how the finite ranges
	// differ from the ones that contain the infinities.
	const SValueRange	kRange_FloatNegativeFinite = Splat(kNegInf, 0, 0, 0);
	const SValueRange	kRange_FloatNegative = Splat(kNegInf, 0, 1, 0);
	const SValueRange	kRange_FloatNonNegativeFinite = Splat(0, kPosInf, 1, 0);
	const SValueRange	kRange_FloatNonNegative = Splat(0, kPosInf, 1, 1);
	const SValueRange	kRange_FloatFinite = Splat(kNegInf, kPosInf, 0, 0);
	const SValueRange	kRange_FloatAll = Splat(kNegInf, kPosInf, 1, 1);
	const SValueRange	kRange_Zero = Splat(0, 0, 1, 1);
	// Only the last lane is one, so this record cannot be made with Splat.
	const SValueRange	kRange_QuaternionIdentity = { { 0, 0, 0, kFloatOne }, { 1, 1, 1, 1 }, { 0, 0, 0, kFloatOne }, { 1, 1, 1, 1 } };

	//------------------------------------------------------------------------
	// Building and reading

	SValueRange	SValueRange::Floats(float lo, float hi, bool loIncluded, bool hiIncluded)
	{
		return Splat(U(lo), U(hi), loIncluded ? 1 : 0, hiIncluded ? 1 : 0);
	}

	SValueRange	SValueRange::Ints(s32 lo, s32 hi, bool loIncluded, bool hiIncluded)
	{
		return Splat(u32(lo), u32(hi), loIncluded ? 1 : 0, hiIncluded ? 1 : 0);
	}

	SValueRange	SValueRange::Bools(bool lo, bool hi)
	{
		return Splat(lo ? kTrue : 0u, hi ? kTrue : 0u, 1, 1);
	}

	void	SValueRange::SetLaneFloat(u32 lane, float lo, float hi, bool loIncluded, bool hiIncluded)
	{
		SetLane(*this, lane, U(lo), U(hi), loIncluded ? 1 : 0, hiIncluded ? 1 : 0);
	}

	void	SValueRange::SetLaneInt(u32 lane, s32 lo, s32 hi, bool loIncluded, bool hiIncluded)
	{
		SetLane(*this, lane, u32(lo), u32(hi), loIncluded ? 1 : 0, hiIncluded ? 1 : 0);
	}

	float	SValueRange::MinFloat(u32 lane) const { return F(Min[lane]); }
	float	SValueRange::MaxFloat(u32 lane) const { return F(Max[lane]); }

	SValueBound	SValueRange::Lower() const { return BoundOf(Min, MinInclusive); }
	SValueBound	SValueRange::Upper() const { return BoundOf(Max, MaxInclusive); }

	void	SValueRange::SetLower(const SValueBound &bound)
	{
		for (u32 i = 0; i < 4; ++i)
		{
			Min[i] = bound.Value[i];
			MinInclusive[i] = bound.Inclusive[i];
		}
	}

	void	SValueRange::SetUpper(const SValueBound &bound)
	{
		for (u32 i = 0; i < 4; ++i)
		{
			Max[i] = bound.Value[i];
			MaxInclusive[i] = bound.Inclusive[i];
		}
	}

	// Compares bits in all four lanes, including lanes the type does not use. -0 and +0 therefore
	// differ, and ranges that should compare equal need the same contents in their spare lanes.
	bool	SValueRange::operator==(const SValueRange &o) const
	{
		for (u32 i = 0; i < 4; ++i)
		{
			if (Min[i] != o.Min[i] || Max[i] != o.Max[i] || MinInclusive[i] != o.MinInclusive[i] || MaxInclusive[i] != o.MaxInclusive[i])
				return false;
		}
		return true;
	}

	//------------------------------------------------------------------------
	// Predicates

	bool	SValueRange::IsValid(const SValueRange &r, s32 type)
	{
		const SKind	k = KindOf(type);
		switch (k.m_Kind)
		{
		case Kind_None:
			return true;
		case Kind_Bool:
			for (u32 i = 0; i < k.m_Lanes; ++i)
			{
				if ((r.Min[i] != 0 && r.Min[i] != kTrue) || (r.Max[i] != 0 && r.Max[i] != kTrue))
					return false;
				// Only true-to-false is out of order; the other three combinations of ends are
				// valid.
				if (r.Min[i] == kTrue && r.Max[i] == 0)
					return false;
			}
			return true;
		case Kind_Int:
		case Kind_Float:
			for (u32 i = 0; i < k.m_Lanes; ++i)
			{
				// NaN needs its own test, since Compare reports it as unordered and the order
				// check below would let it pass.
				if (k.m_Kind == Kind_Float && (std::isnan(F(r.Min[i])) || std::isnan(F(r.Max[i]))))
					return false;
				const s32	c = Compare(k.m_Kind, r.Min[i], r.Max[i]);
				// With equal ends, [5, 5) is refused because its flags contradict each other. An
				// empty record has both flags clear and passes, so emptiness has to be tested
				// separately.
				if (c == 1 || (c == 0 && r.MinInclusive[i] > r.MaxInclusive[i]))
					return false;
			}
			return true;
		default:
			return false;
		}
	}

	// Ints and bools must also include both ends, the form NormalizeClosed aims for; float ranges
	// may stay open.
	bool	SValueRange::IsValidClosed(const SValueRange &r, s32 type)
	{
		if (!IsValid(r, type))
			return false;
		const SKind	k = KindOf(type);
		if (k.m_Kind != Kind_Int && k.m_Kind != Kind_Bool)
			return true;
		for (u32 i = 0; i < k.m_Lanes; ++i)
		{
			if (r.MinInclusive[i] != 1 || r.MaxInclusive[i] != 1)
				return false;
		}
		return true;
	}

	bool	SValueRange::IsZero(const SValueRange &r, s32 type)
	{
		const SKind	k = KindOf(type);
		for (u32 i = 0; i < k.m_Lanes; ++i)
		{
			// Floats are compared by value, so either sign of zero is accepted. A type with no
			// lanes counts as zero.
			const bool	zero = k.m_Kind == Kind_Float ? (F(r.Min[i]) == 0.0f && F(r.Max[i]) == 0.0f) : (r.Min[i] == 0 && r.Max[i] == 0);
			if (!zero || r.MinInclusive[i] != 1 || r.MaxInclusive[i] != 1)
				return false;
		}
		return true;
	}

	// Works on bits, so a float lane from -0 to +0 is not constant. The flags need only agree with
	// each other; they need not be set.
	bool	SValueRange::IsConstant(const SValueRange &r, s32 type)
	{
		const SKind	k = KindOf(type);
		for (u32 i = 0; i < k.m_Lanes; ++i)
		{
			if (r.Min[i] != r.Max[i] || r.MinInclusive[i] != r.MaxInclusive[i])
				return false;
		}
		return true;
	}

	// Writes all four lanes whatever the dimension. For kinds other than float, int and bool only
	// the flags are set, so the caller must have initialised Min and Max.
	void	SValueRange::SetFull(SValueRange &r, s32 type)
	{
		const SKind	k = KindOf(type);
		for (u32 i = 0; i < 4; ++i)
		{
			r.MinInclusive[i] = 1;
			r.MaxInclusive[i] = 1;
			switch (k.m_Kind)
			{
			case Kind_Float:	r.Min[i] = kNegInf; r.Max[i] = kPosInf; break;
			case Kind_Int:		r.Min[i] = 0x80000000u; r.Max[i] = 0x7FFFFFFFu; break;
			case Kind_Bool:		r.Min[i] = 0; r.Max[i] = kTrue; break;
			default:			break;
			}
		}
	}

	void	SValueRange::NormalizeClosed(SValueRange &r, s32 type)
	{
		const SKind	k = KindOf(type);
		if (k.m_Kind != Kind_Int && k.m_Kind != Kind_Bool)
			return;
		for (u32 i = 0; i < k.m_Lanes; ++i)
		{
			// A single-value lane is left alone, flags included, since moving its ends inwards
			// would make them cross.
			if (r.Min[i] == r.Max[i])
				continue;
			if (k.m_Kind == Kind_Int)
			{
				// An excluded int end moves one step inwards, so (2, 7) becomes [3, 6]. The
				// extreme values are exempt because the step would wrap around.
				if (r.MinInclusive[i] == 0 && s32(r.Min[i]) != kIntMax)
					r.Min[i] += 1;
				if (r.MaxInclusive[i] == 0 && s32(r.Max[i]) != kIntMin)
					r.Max[i] -= 1;
			}
			else
			{
				// For bools, excluding false at the lower end leaves only true, and excluding true
				// at the upper end leaves only false.
				if (r.MinInclusive[i] == 0 && r.Min[i] == 0)
					r.Min[i] = kTrue;
				if (r.MaxInclusive[i] == 0 && r.Max[i] == kTrue)
					r.Max[i] = 0;
			}
			r.MinInclusive[i] = 1;
			r.MaxInclusive[i] = 1;
		}
		// Spare lanes get a fixed content, so leftovers there cannot make operator== report a
		// difference.
		for (u32 i = k.m_Lanes; i < 4; ++i)
			SetLane(r, i, 0, 0, 1, 1);
	}

	// Per lane, the inner ends must not reach past the outer ones, and on equal values an included
	// inner end needs an included outer end: [0, 5) fits in [0, 5], but not the reverse. Both
	// ranges should satisfy IsValid, as an unordered comparison does not reject a lane.
	bool	SValueRange::Contains(s32 type, const SValueRange &outer, const SValueRange &inner)
	{
		const SKind	k = KindOf(type);
		if (k.m_Kind != Kind_Float && k.m_Kind != Kind_Int && k.m_Kind != Kind_Bool)
			return false;
		for (u32 i = 0; i < k.m_Lanes; ++i)
		{
			const s32	cMin = Compare(k.m_Kind, inner.Min[i], outer.Min[i]);	// inner.Min against outer.Min
			const s32	cMax = Compare(k.m_Kind, outer.Max[i], inner.Max[i]);	// outer.Max against inner.Max
			if (cMin == -1 || cMax == -1)
				return false;
			if (cMin == 0 && inner.MinInclusive[i] != 0 && outer.MinInclusive[i] == 0)
				return false;
			if (cMax == 0 && inner.MaxInclusive[i] != 0 && outer.MaxInclusive[i] == 0)
				return false;
		}
		return true;
	}

	bool	SValueRange::IsNonNegative(const SValueRange &r, s32 type)
	{
		if (type == BaseType_Quaternion)
			return false;
		const SKind	k = KindOf(type);
		switch (k.m_Kind)
		{
		case Kind_Float:
			for (u32 i = 0; i < 4; ++i)
			{
				// Written as a negated >= so that a NaN lower end fails; -0 passes. All four lanes
				// are read, so a negative value in a spare lane also gives false.
				if (!(F(r.Min[i]) >= 0.0f))
					return false;
			}
			return true;
		case Kind_Int:
			for (u32 i = 0; i < 4; ++i)
			{
				if (s32(r.Min[i]) < 0)
					return false;
			}
			return true;
		case Kind_Bool:
			return true;
		default:
			return false;
		}
	}

	// Looks only at the value of the upper end, not its flag. [-3, 0) is therefore not reported as
	// negative, which errs on the cautious side.
	bool	SValueRange::IsNegative(const SValueRange &r, s32 type)
	{
		if (type == BaseType_Quaternion)
			return false;
		const SKind	k = KindOf(type);
		// A bool is never negative, while a type without lanes passes because there is no lane to
		// fail.
		if (k.m_Kind != Kind_Float && k.m_Kind != Kind_Int)
			return k.m_Kind != Kind_Bool && k.m_Lanes == 0;
		for (u32 i = 0; i < k.m_Lanes; ++i)
		{
			const bool	negative = k.m_Kind == Kind_Float ? F(r.Max[i]) < 0.0f : s32(r.Max[i]) < 0;
			if (!negative)
				return false;
		}
		return true;
	}

	//------------------------------------------------------------------------
	// Bounds

	SValueRangeMask	SValueRange::BoundLess(const SValueBound &a, const SValueBound &b, s32 type)
	{
		return BoundLessImpl(a, b, type, false);
	}

	SValueRangeMask	SValueRange::BoundLessEqual(const SValueBound &a, const SValueBound &b, s32 type)
	{
		return BoundLessImpl(a, b, type, true);
	}

	// The complement of less-or-equal, so a lane with a NaN counts as greater. Unsupported types
	// return early, because inverting their zero mask would turn "no answer" into true in all
	// lanes.
	SValueRangeMask	SValueRange::BoundGreater(const SValueBound &a, const SValueBound &b, s32 type)
	{
		SValueRangeMask	m = BoundLessImpl(a, b, type, true);
		const SKind		k = KindOf(type);
		if (k.m_Lanes == 0 || (k.m_Kind != Kind_Float && k.m_Kind != Kind_Int && k.m_Kind != Kind_Bool))
			return m;
		for (u32 i = 0; i < 4; ++i)
			m.Lane[i] = ~m.Lane[i];
		return m;
	}

	SValueRangeMask	SValueRange::BoundGreaterEqual(const SValueBound &a, const SValueBound &b, s32 type)
	{
		SValueRangeMask	m = BoundLessImpl(a, b, type, false);
		const SKind		k = KindOf(type);
		if (k.m_Lanes == 0 || (k.m_Kind != Kind_Float && k.m_Kind != Kind_Int && k.m_Kind != Kind_Bool))
			return m;
		for (u32 i = 0; i < 4; ++i)
			m.Lane[i] = ~m.Lane[i];
		return m;
	}

	// Takes no type and compares bits, so zeros of different signs are unequal and all four lanes
	// count.
	SValueRangeMask	SValueRange::BoundEqualMask(const SValueBound &a, const SValueBound &b)
	{
		SValueRangeMask	m;
		for (u32 i = 0; i < 4; ++i)
			m.Lane[i] = (a.Value[i] == b.Value[i] && a.Inclusive[i] == b.Inclusive[i]) ? kTrue : 0u;
		return m;
	}

	SValueRangeMask	SValueRange::BoundNotEqualMask(const SValueBound &a, const SValueBound &b)
	{
		SValueRangeMask	m = BoundEqualMask(a, b);
		for (u32 i = 0; i < 4; ++i)
			m.Lane[i] = ~m.Lane[i];
		return m;
	}

	// The result is treated as a lower bound when zeros of both signs tie, so it becomes -0;
	// BoundMax treats its result as an upper bound and gives +0.
	void	SValueRange::BoundMin(SValueBound &out, const SValueBound &a, const SValueBound &b, s32 type, bool orOnTie)
	{
		const EKind	kind = OrderKind(KindOf(type).m_Kind);
		for (u32 i = 0; i < 4; ++i)
			PickBound(kind, false, a.Value[i], a.Inclusive[i], b.Value[i], b.Inclusive[i], orOnTie, out.Value[i], out.Inclusive[i], false);
	}

	void	SValueRange::BoundMax(SValueBound &out, const SValueBound &a, const SValueBound &b, s32 type, bool orOnTie)
	{
		const EKind	kind = OrderKind(KindOf(type).m_Kind);
		for (u32 i = 0; i < 4; ++i)
			PickBound(kind, true, a.Value[i], a.Inclusive[i], b.Value[i], b.Inclusive[i], orOnTie, out.Value[i], out.Inclusive[i], true);
	}

	// The lane number wraps to 0..3. `out` may be `r` itself, since the source lane is only ever
	// overwritten with its own values.
	void	SValueRange::SplatLane(SValueRange &out, const SValueRange &r, u32 lane)
	{
		lane &= 3;
		for (u32 i = 0; i < 4; ++i)
			SetLane(out, i, r.Min[lane], r.Max[lane], r.MinInclusive[lane], r.MaxInclusive[lane]);
	}

	void	SValueRange::Union(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type, bool skipNaN)
	{
		const EKind	kind = OrderKind(KindOf(type).m_Kind);
		for (u32 i = 0; i < 4; ++i)
		{
			u32	aMin = a.Min[i], bMin = b.Min[i], aMax = a.Max[i], bMax = b.Max[i];
			// With skipNaN, a NaN end takes the value of the other range's end, and only two NaNs
			// yield a NaN. Without it the comparison fails and PickBound takes the end of b.
			if (skipNaN && kind == Kind_Float)
			{
				if (IsNaNBits(aMin))
					aMin = b.Min[i];
				if (IsNaNBits(bMin))
					bMin = a.Min[i];
				if (IsNaNBits(aMax))
					aMax = b.Max[i];
				if (IsNaNBits(bMax))
					bMax = a.Max[i];
			}
			PickBound(kind, false, aMin, a.MinInclusive[i], bMin, b.MinInclusive[i], true, out.Min[i], out.MinInclusive[i], false);
			// Ties OR the flags because a value in either range belongs to the union: [0, 2) and
			// [1, 2] give [0, 2].
			PickBound(kind, true, aMax, a.MaxInclusive[i], bMax, b.MaxInclusive[i], true, out.Max[i], out.MaxInclusive[i], true);
		}
	}

	void	SValueRange::Clamp(SValueRange &out, const SValueRange &x, const SValueRange &limit, s32 type)
	{
		const EKind	kind = OrderKind(KindOf(type).m_Kind);
		for (u32 i = 0; i < 4; ++i)
		{
			u32	lv, uv;
			s32	lf, uf;
			// Computes max(x, limit.Min) for both ends and then min with limit.Max. For x in [-3,
			// 0.5] and the limit [0, 1], the first step gives [0, 0.5] and the second leaves it
			// unchanged.
			PickBound(kind, true, x.Min[i], x.MinInclusive[i], limit.Min[i], limit.MinInclusive[i], false, lv, lf, false);
			PickBound(kind, true, x.Max[i], x.MaxInclusive[i], limit.Min[i], limit.MinInclusive[i], true, uv, uf, true);
			PickBound(kind, false, lv, lf, limit.Max[i], limit.MaxInclusive[i], true, out.Min[i], out.MinInclusive[i], false);
			PickBound(kind, false, uv, uf, limit.Max[i], limit.MaxInclusive[i], false, out.Max[i], out.MaxInclusive[i], true);
			ZeroSignsOfEither(kind, out, x, limit, i);
		}
	}

	void	SValueRange::Minimum(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type)
	{
		const EKind	kind = OrderKind(KindOf(type).m_Kind);
		for (u32 i = 0; i < 4; ++i)
		{
			// The smallest result is reached if either operand reaches it, so the lower flags are
			// OR-ed. The largest needs both operands there, so the upper flags are AND-ed: with
			// upper ends "up to 2" and "below 2", the minimum stays below 2.
			PickBound(kind, false, a.Min[i], a.MinInclusive[i], b.Min[i], b.MinInclusive[i], true, out.Min[i], out.MinInclusive[i], false);
			PickBound(kind, false, a.Max[i], a.MaxInclusive[i], b.Max[i], b.MaxInclusive[i], false, out.Max[i], out.MaxInclusive[i], true);
			ZeroSignsOfEither(kind, out, a, b, i);
		}
	}

	void	SValueRange::Maximum(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type)
	{
		const EKind	kind = OrderKind(KindOf(type).m_Kind);
		for (u32 i = 0; i < 4; ++i)
		{
			// The mirror image of Minimum: the lower end needs both operands to reach it, the
			// upper end just one.
			PickBound(kind, true, a.Min[i], a.MinInclusive[i], b.Min[i], b.MinInclusive[i], false, out.Min[i], out.MinInclusive[i], false);
			PickBound(kind, true, a.Max[i], a.MaxInclusive[i], b.Max[i], b.MaxInclusive[i], true, out.Max[i], out.MaxInclusive[i], true);
			ZeroSignsOfEither(kind, out, a, b, i);
		}
	}

	// Moves each finite end outwards by 1/1024 of its magnitude and includes it: [1, 4] becomes
	// [0.9990234375, 4.00390625]. A zero end keeps its value, as the margin is relative, and
	// infinite ends keep both value and flag.
	void	SValueRange::WidenApproximation(SValueRange &r, s32 type)
	{
		if (KindOf(type).m_Kind != Kind_Float)
			return;
		for (u32 i = 0; i < 4; ++i)
		{
			const float	lo = F(r.Min[i]), hi = F(r.Max[i]);
			if (std::isfinite(lo))
			{
				r.Min[i] = U(lo - std::fabs(lo) * 0.0009765625f);
				r.MinInclusive[i] = 1;
			}
			if (std::isfinite(hi))
			{
				r.Max[i] = U(hi + std::fabs(hi) * 0.0009765625f);
				r.MaxInclusive[i] = 1;
			}
		}
	}
}
