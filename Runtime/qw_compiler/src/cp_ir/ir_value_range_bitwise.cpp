// Range arithmetic of the shifts, the bitwise operators and the comparisons.
#include "ir_value_range_lanes.h"

namespace Flarewisp
{
	using namespace ValueRangeLanes;

	namespace
	{
		// Out is reset to a default range before SetFull runs, so no bound or flag from an earlier
		// result or an aliased input is carried over.
		void	SetFullCleared(SValueRange &out, s32 type)
		{
			out = SValueRange{};
			SValueRange::SetFull(out, type);
		}

		// Bounds of x | y and x ^ y for unsigned x in [a, b] and y in [c, d]
		// (exact, after H. S. Warren's bit walks).
		u32		MinOr(u32 a, u32 b, u32 c, u32 d)
		{
			// The lowest a | c may need one operand raised above its minimum. For x in [1, 4] and
			// y = 4, 1 | 4 gives 5, but at m = 4 raising a to 4 gives 4 | 4 = 4.
			for (u32 m = 0x80000000u; m != 0; m >>= 1)
			{
				if ((~a & c & m) != 0)
				{
					// Sets bit m in a and clears the bits below it: the smallest number above a
					// that shares this bit with c. It is usable only while it stays within b.
					const u32	t = (a | m) & (0u - m);
					if (t <= b)
					{
						a = t;
						break;
					}
				}
				else if ((a & ~c & m) != 0)
				{
					const u32	t = (c | m) & (0u - m);
					if (t <= d)
					{
						c = t;
						break;
					}
				}
			}
			return a | c;
		}

		// Mirror of MinOr: a bit held by both maxima is wasted in one of them, so one gives it up
		// and gets all lower bits set instead. For x in [0, 4] and y = 4, b drops from 4 to 3 and
		// the result is 7, not 4.
		u32		MaxOr(u32 a, u32 b, u32 c, u32 d)
		{
			for (u32 m = 0x80000000u; m != 0; m >>= 1)
			{
				if ((b & d & m) != 0)
				{
					u32	t = (b - m) | (m - 1);
					if (t >= a)
					{
						b = t;
						break;
					}
					t = (d - m) | (m - 1);
					if (t >= c)
					{
						d = t;
						break;
					}
				}
			}
			return b | d;
		}

		u32		MinXor(u32 a, u32 b, u32 c, u32 d)
		{
			// Unlike MinOr, the walk goes on after a successful raise, because lower bits of the
			// other operand can still be cancelled. For x in [1, 7] and y = 6, a becomes 4, then
			// 6, and the minimum is 0; stopping at 4 would give 2.
			for (u32 m = 0x80000000u; m != 0; m >>= 1)
			{
				if ((~a & c & m) != 0)
				{
					const u32	t = (a | m) & (0u - m);
					if (t <= b)
						a = t;
				}
				else if ((a & ~c & m) != 0)
				{
					const u32	t = (c | m) & (0u - m);
					if (t <= d)
						c = t;
				}
			}
			return a ^ c;
		}

		u32		MaxXor(u32 a, u32 b, u32 c, u32 d)
		{
			// No early exit here either: for x in [0, 7] and y = 5, b goes from 7 to 3 at m = 4,
			// then to 2 at m = 1, giving 2 ^ 5 = 7.
			for (u32 m = 0x80000000u; m != 0; m >>= 1)
			{
				if ((b & d & m) != 0)
				{
					u32	t = (b - m) | (m - 1);
					if (t >= a)
						b = t;
					else
					{
						t = (d - m) | (m - 1);
						if (t >= c)
							d = t;
					}
				}
			}
			return b ^ d;
		}

		// Signed bounds of a bitwise operator over closed signed lanes: each
		// operand is split at zero so that both halves order like unsigned
		// numbers, and the halves' exact bounds are joined.
		template<bool _Xor>
		void	BitwiseLane(s32 aMin, s32 aMax, s32 bMin, s32 bMax, s32 &outMin, s32 &outMax)
		{
			struct SPart { u32 lo, hi; };
			SPart	pa[2], pb[2];
			u32		na = 0, nb = 0;
			// [-3, 5] becomes [0xFFFFFFFD, 0xFFFFFFFF] and [0, 5]. Taken as one unsigned interval
			// its lower end would lie above its upper end, which the bit walks cannot handle.
			if (aMin < 0)
				pa[na++] = { u32(aMin), u32(aMax < 0 ? aMax : -1) };
			if (aMax >= 0)
				pa[na++] = { u32(aMin < 0 ? 0 : aMin), u32(aMax) };
			if (bMin < 0)
				pb[nb++] = { u32(bMin), u32(bMax < 0 ? bMax : -1) };
			if (bMax >= 0)
				pb[nb++] = { u32(bMin < 0 ? 0 : bMin), u32(bMax) };
			bool	first = true;
			for (u32 i = 0; i < na; ++i)
			{
				for (u32 j = 0; j < nb; ++j)
				{
					const u32	lo = _Xor ? MinXor(pa[i].lo, pa[i].hi, pb[j].lo, pb[j].hi) : MinOr(pa[i].lo, pa[i].hi, pb[j].lo, pb[j].hi);
					const u32	hi = _Xor ? MaxXor(pa[i].lo, pa[i].hi, pb[j].lo, pb[j].hi) : MaxOr(pa[i].lo, pa[i].hi, pb[j].lo, pb[j].hi);
					// The sign of the result is the same for the whole pair.
					if (first || s32(lo) < outMin)
						outMin = s32(lo);
					if (first || s32(hi) > outMax)
						outMax = s32(hi);
					first = false;
				}
			}
			// Still set only when an operand gave no part, which takes a minimum of 0 or more with
			// a negative maximum. Such an inverted lane yields the whole int range.
			if (first)
			{
				outMin = kIntMin;
				outMax = kIntMax;
			}
		}

		template<bool _Xor>
		void	BitwiseOp(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type)
		{
			const SKind	k = KindOf(type);
			// The operands are copied before out is written, so out may be the same object as a or
			// b. Closing the ranges first is what lets the result mark its bounds as included.
			SValueRange	ca = a, cb = b;
			SValueRange::NormalizeClosed(ca, type);
			SValueRange::NormalizeClosed(cb, type);
			out = SValueRange{};
			for (u32 i = 0; i < 4; ++i)
				out.MinInclusive[i] = out.MaxInclusive[i] = 1;
			// Constants are combined bit by bit before the kind is looked at, so this also serves
			// kinds that would otherwise end with the full range below.
			if (SValueRange::IsConstant(ca, type) && SValueRange::IsConstant(cb, type))
			{
				for (u32 i = 0; i < 4; ++i)
					out.Min[i] = out.Max[i] = _Xor ? (ca.Min[i] ^ cb.Min[i]) : (ca.Min[i] | cb.Min[i]);
				return;
			}
			if (k.m_Kind == Kind_Bool)
			{
				for (u32 i = 0; i < 4; ++i)
				{
					if (!_Xor)
					{
						out.Min[i] = ca.Min[i] | cb.Min[i];
						out.Max[i] = ca.Max[i] | cb.Max[i];
						continue;
					}
					// Exclusive or is known only where both lanes hold a single value: different
					// values give true, equal ones false, and an undecided lane on either side
					// leaves [0, kTrue].
					const bool	singleA = ca.Min[i] == ca.Max[i], singleB = cb.Min[i] == cb.Max[i];
					out.Min[i] = (singleA && singleB && ca.Min[i] != cb.Min[i]) ? kTrue : 0u;
					out.Max[i] = (singleA && singleB && ca.Min[i] == cb.Min[i]) ? 0u : kTrue;
				}
				return;
			}
			if (k.m_Kind != Kind_Int)
			{
				SetFullCleared(out, type);
				return;
			}
			for (u32 i = 0; i < 4; ++i)
			{
				s32	lo = 0, hi = 0;
				BitwiseLane<_Xor>(s32(ca.Min[i]), s32(ca.Max[i]), s32(cb.Min[i]), s32(cb.Max[i]), lo, hi);
				out.Min[i] = u32(lo);
				out.Max[i] = u32(hi);
			}
		}

		enum EShift { Shift_Left, Shift_Arith, Shift_Logical };

		inline u32	ShiftValue(EShift kind, u32 v, u32 s)
		{
			s &= 31;
			switch (kind)
			{
			case Shift_Left:	return v << s;
			case Shift_Arith:	return u32(s32(v) >> s);
			default:			return v >> s;
			}
		}

		void	Shift(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type, EShift kind)
		{
			// The shift amount has to be constant for every kind of shift. The shifted value may
			// be a range only for the logical shift; left and arithmetic shifts of a range give
			// the full range.
			if (KindOf(type).m_Kind != Kind_Int || !SValueRange::IsConstant(b, type) ||
				(kind != Shift_Logical && !SValueRange::IsConstant(a, type)))
			{
				SetFullCleared(out, type);
				return;
			}
			SValueRange	ca = a;
			SValueRange::NormalizeClosed(ca, type);
			for (u32 i = 0; i < 4; ++i)
			{
				// Only the low five bits of the amount count, so 33 shifts by 1.
				const u32	s = b.Min[i] & 31;
				out.MinInclusive[i] = ca.MinInclusive[i] & b.MinInclusive[i];
				out.MaxInclusive[i] = ca.MaxInclusive[i] & b.MaxInclusive[i];
				// A negative value is a large unsigned pattern, so a lane reaching below zero no
				// longer keeps its order. The result is bounded by the bits left: for s = 4, [0,
				// 0x0FFFFFFF]. A shift by 0 changes nothing and keeps its bounds, while a
				// non-negative lane such as [16, 47] maps end to end to [1, 2].
				if (kind == Shift_Logical && s32(ca.Min[i]) < 0 && s != 0)
				{
					SetLane(out, i, 0, 0xFFFFFFFFu >> s, 1, 1);
					continue;
				}
				out.Min[i] = ShiftValue(kind, ca.Min[i], s);
				out.Max[i] = ShiftValue(kind, ca.Max[i], s);
			}
		}

		inline SValueRangeMask	MaskOr(const SValueRangeMask &a, const SValueRangeMask &b)
		{
			SValueRangeMask	m;
			for (u32 i = 0; i < 4; ++i)
				m.Lane[i] = a.Lane[i] | b.Lane[i];
			return m;
		}

		inline SValueRangeMask	MaskAnd(const SValueRangeMask &a, const SValueRangeMask &b)
		{
			SValueRangeMask	m;
			for (u32 i = 0; i < 4; ++i)
				m.Lane[i] = a.Lane[i] & b.Lane[i];
			return m;
		}

		inline SValueRangeMask	MaskNot(const SValueRangeMask &a)
		{
			// Works as a logical not only if lanes are 0 or all ones: the complement of a lane
			// holding 1 would still be nonzero.
			SValueRangeMask	m;
			for (u32 i = 0; i < 4; ++i)
				m.Lane[i] = ~a.Lane[i];
			return m;
		}

		// Kinds without arithmetic compare to anything.
		bool	Comparable(s32 type)
		{
			const EKind	k = KindOf(type).m_Kind;
			return k == Kind_Float || k == Kind_Int || k == Kind_Bool;
		}

		void	SetBoolRange(SValueRange &out, const SValueRangeMask &surely, const SValueRangeMask &possibly)
		{
			// The masks become the bounds directly. A lane set in surely must also be set in
			// possibly, or its lower bound would exceed its upper one; a lane set in possibly
			// alone is undecided.
			for (u32 i = 0; i < 4; ++i)
				SetLane(out, i, surely.Lane[i], possibly.Lane[i], 1, 1);
		}
	}

	void	SValueRange::ShiftLeft(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type)
	{
		Shift(out, a, b, type, Shift_Left);
	}

	void	SValueRange::ShiftRightArith(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type)
	{
		Shift(out, a, b, type, Shift_Arith);
	}

	void	SValueRange::ShiftRightLogical(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type)
	{
		Shift(out, a, b, type, Shift_Logical);
	}

	void	SValueRange::Not(SValueRange &out, const SValueRange &a, s32 type)
	{
		const bool	isBool = KindOf(type).m_Kind == Kind_Bool;
		// Negation reverses order, so the upper bound and its flag produce the lower one and the
		// other way round: [3, 5] becomes [-6, -4]. An undecided bool lane stays undecided.
		for (u32 i = 0; i < 4; ++i)
		{
			const u32	lo = isBool ? (a.Max[i] != 0 ? 0u : kTrue) : ~a.Max[i];
			const u32	hi = isBool ? (a.Min[i] != 0 ? 0u : kTrue) : ~a.Min[i];
			SetLane(out, i, lo, hi, a.MaxInclusive[i], a.MinInclusive[i]);
		}
	}

	void	SValueRange::And(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type)
	{
		if (IsConstant(a, type) && IsConstant(b, type))
		{
			for (u32 i = 0; i < 4; ++i)
			{
				const u32	v = a.Min[i] & b.Min[i];
				SetLane(out, i, v, v, 1, 1);
			}
			return;
		}
		// One non-negative operand is enough, since x & y then lies between 0 and that operand:
		// [-8, 100] & [0, 15] gives [0, 15]. If neither is known to be non-negative, no bound is
		// derived.
		const bool	aNonNeg = IsNonNegative(a, type), bNonNeg = IsNonNegative(b, type);
		if (!aNonNeg && !bNonNeg)
		{
			SetFullCleared(out, type);
			return;
		}
		const SValueRange	&bounded = bNonNeg ? b : a;
		for (u32 i = 0; i < 4; ++i)
		{
			u32	hi = bounded.Max[i];
			s32	hiIn = bounded.MaxInclusive[i];
			if (aNonNeg && bNonNeg)
			{
				// With both non-negative, the result exceeds neither operand, so the smaller upper
				// bound holds. Marking it included can at most widen the range.
				hi = s32(a.Max[i]) < s32(b.Max[i]) ? a.Max[i] : b.Max[i];
				hiIn = 1;
			}
			SetLane(out, i, 0, hi, 1, hiIn);
		}
	}

	void	SValueRange::Or(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type)
	{
		BitwiseOp<false>(out, a, b, type);
	}

	void	SValueRange::Xor(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type)
	{
		BitwiseOp<true>(out, a, b, type);
	}

	//------------------------------------------------------------------------
	// Comparisons: the lower bound holds where the comparison surely holds,
	// the upper bound where it possibly does.

	void	SValueRange::CmpLt(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type)
	{
		if (!Comparable(type))
		{
			out = kRange_BoolAny;
			return;
		}
		// Surely less needs a's largest value below b's smallest; possibly less needs a's smallest
		// below b's largest. For [1, 3] < [3, 5] the first fails and the second holds, so the lane
		// is undecided.
		SetBoolRange(out, BoundLess(a.Upper(), b.Lower(), type), BoundLess(a.Lower(), b.Upper(), type));
	}

	void	SValueRange::CmpGt(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type)
	{
		if (!Comparable(type))
		{
			out = kRange_BoolAny;
			return;
		}
		// a > b is tested as b < a, with the same pairing of opposite ends.
		SetBoolRange(out, BoundLess(b.Upper(), a.Lower(), type), BoundLess(b.Lower(), a.Upper(), type));
	}

	void	SValueRange::CmpGe(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type)
	{
		// Computed as the negation of CmpLt. For a = [5, 9] and b = [1, 5], less-than is surely
		// false, so Not turns the lane into surely true. The result of Not is boolean, hence the
		// bool type in place of the operands' type.
		SValueRange	lt;
		CmpLt(lt, a, b, type);
		Not(out, lt, Compiler::BoolTypeOf(type));
	}

	void	SValueRange::CmpLe(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type)
	{
		SValueRange	gt;
		CmpGt(gt, a, b, type);
		Not(out, gt, Compiler::BoolTypeOf(type));
	}

	namespace
	{
		// Lanes where a and b are surely the same single value, and lanes
		// where their ranges do not meet.
		void	EqualityMasks(const SValueRange &a, const SValueRange &b, s32 type, SValueRangeMask &surelyEqual, SValueRangeMask &apart)
		{
			const SValueBound	aL = a.Lower(), aU = a.Upper(), bL = b.Lower(), bU = b.Upper();
			// Comparing opposite ends proves both equality and single values: if a's lower equals
			// b's upper and a's upper equals b's lower, ordered ranges collapse to one point. [1,
			// 2] against itself fails, as its lanes may still hold different values.
			surelyEqual = MaskAnd(SValueRange::BoundEqualMask(aL, bU), SValueRange::BoundEqualMask(aU, bL));
			apart = MaskOr(SValueRange::BoundLess(aU, bL, type), SValueRange::BoundGreater(aL, bU, type));
		}
	}

	void	SValueRange::CmpEq(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type)
	{
		if (!Comparable(type))
		{
			out = kRange_BoolAny;
			return;
		}
		SValueRangeMask	surelyEqual, apart;
		EqualityMasks(a, b, type, surelyEqual, apart);
		// Equality stays possible wherever the ranges meet: [1, 3] and [4, 6] give false, [1, 3]
		// and [3, 6] an undecided lane.
		SetBoolRange(out, surelyEqual, MaskNot(apart));
	}

	void	SValueRange::CmpNe(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type)
	{
		if (!Comparable(type))
		{
			out = kRange_BoolAny;
			return;
		}
		SValueRangeMask	surelyEqual, apart;
		EqualityMasks(a, b, type, surelyEqual, apart);
		// The same two masks in swapped roles: separate ranges make inequality certain, and only
		// lanes surely equal rule it out.
		SetBoolRange(out, apart, MaskNot(surelyEqual));
	}
}
