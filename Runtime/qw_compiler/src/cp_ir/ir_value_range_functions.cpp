// Range arithmetic of the maths functions: roots, exponentials, logarithms,
// rounding, fractions, reductions, horizontal functions, dot products and the
// three-argument functions.
#include "ir_value_range_lanes.h"

namespace Flarewisp
{
	using namespace ValueRangeLanes;

	namespace
	{
		typedef float	(*FBoundFunc)(float);

		// A monotonically increasing function applied to both bounds, flags kept;
		// excluded bounds that rounding can reach become included.
		void	Increasing(SValueRange &out, const SValueRange &a, FBoundFunc f)
		{
			for (u32 i = 0; i < 4; ++i)
				SetLane(out, i, U(f(F(a.Min[i]))), U(f(F(a.Max[i]))), a.MinInclusive[i], a.MaxInclusive[i]);
			if (HasExcluded(out))
			{
				const SValueRange	c = CloseFloat(a);
				SValueRange	closed;
				for (u32 i = 0; i < 4; ++i)
					SetLane(closed, i, U(f(F(c.Min[i]))), U(f(F(c.Max[i]))), 1, 1);
				IncludeReachedBounds(out, closed);
			}
		}

		// Float lanes through an increasing function, other kinds copied;
		// `ofMagnitude` applies it to the absolute value (the VM's roots and
		// logarithms take the magnitude).
		void	IncreasingOrCopy(SValueRange &out, const SValueRange &a, s32 type, FBoundFunc f, bool ofMagnitude)
		{
			SValueRange	d = a;
			if (ofMagnitude)
				SValueRange::Abs(d, a, type);
			if (KindOf(type).m_Kind == Kind_Float)
				Increasing(out, d, f);
			else
				out = d;
		}

		// Bounds that count a NaN or a negative value as 0.
		inline float	AtLeastZero(float v) { return v > 0.0f ? v : 0.0f; }
		float	SqrtBound(float v) { return std::sqrt(AtLeastZero(v)); }
		float	CbrtBound(float v) { return cbrtf(AtLeastZero(v)); }
		float	ExpBound(float v) { return expf(v); }
		float	Exp2Bound(float v) { return exp2f(v); }
		float	LogBound(float v) { return logf(v); }
		float	Log2Bound(float v) { return logf(std::fabs(v)) * std::bit_cast<float>(0x3FB8AA3Bu); }
		// 1 / sqrt(-v): increasing in v, so 1 / sqrt runs over the negated range.
		float	RsqrtOfNegated(float v) { return 1.0f / std::sqrt(AtLeastZero(-v)); }

		// The VM's rounding through 2^23: an integer within one of v.
		inline float	Round23(float v)
		{
			if (!(std::fabs(v) < 8388608.0f))
				return v;
			return ((v + 8388608.0f) - 16777216.0f) + 8388608.0f;
		}
		// A zero result takes the sign of v, as the VM's floor and ceiling give it
		// (ceil(-0.5) = -0, floor(-0) = -0).
		inline float	WithSignOf(float r, float v) { return std::bit_cast<float>(U(r) | (U(v) & 0x80000000u)); }
		inline float	FloorF(float v) { const float r = Round23(v); return !(std::fabs(v) < 8388608.0f) ? v : WithSignOf(v < r ? r - 1.0f : r, v); }
		inline float	CeilF(float v) { const float r = Round23(v); return !(std::fabs(v) < 8388608.0f) ? v : WithSignOf(r < v ? r + 1.0f : r, v); }
		inline float	TruncF(float v) { return (U(v) & 0x80000000u) != 0 ? CeilF(v) : FloorF(v); }
		inline float	RoundF(float v) { return (U(v) & 0x80000000u) != 0 ? CeilF(v - 0.5f) : FloorF(v + 0.5f); }
		inline bool		IsIntegral(float v) { return std::isfinite(v) && FloorF(v) == v; }

		inline u32		ZeroSign(float v) { return PositiveZero(U(v)); }

		// The rounding functions are increasing in IEEE order with -0 below +0,
		// and a zero result has the sign of the argument: the bounds' results,
		// zero signs included, bound every result.
		void	RoundingResult(SValueRange &out, const SValueRange &a, s32 type, FBoundFunc lo, FBoundFunc hi)
		{
			const EKind	kind = KindOf(type).m_Kind;
			for (u32 i = 0; i < 4; ++i)
			{
				if (kind == Kind_Float)
					SetLane(out, i, U(lo(F(a.Min[i]))), U(hi(F(a.Max[i]))), 1, 1);
				else
					SetLane(out, i, a.Min[i], a.Max[i], 1, 1);
			}
		}

		SValueRange	OneOf(s32 type)
		{
			switch (KindOf(type).m_Kind)
			{
			case Kind_Float:	return kRange_FloatOne;
			case Kind_Int:		return SValueRange::Ints(1, 1);
			case Kind_Bool:		return kRange_BoolTrue;
			default:			return kRange_Zero;
			}
		}

		typedef void	(*FCombine)(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type);

		// Every way of combining the lanes of `mask` with an associative and
		// commutative operation whose float results round at each step: the
		// union of all evaluation trees, so the range holds whatever order the
		// run time sums or multiplies in. Memoised by lane subset.
		struct STreeUnion
		{
			const SValueRange	*m_Lanes;
			s32					m_Type;
			FCombine			m_Combine;
			SValueRange			m_Memo[16];
			bool				m_Done[16] = {};

			const SValueRange	&Of(u32 mask)
			{
				if (m_Done[mask])
					return m_Memo[mask];
				SValueRange	&r = m_Memo[mask];
				if ((mask & (mask - 1)) == 0)
				{
					u32	lane = 0;
					while ((mask >> lane) != 1)
						++lane;
					r = m_Lanes[lane];
				}
				else
				{
					const u32	low = mask & (0u - mask);
					bool	first = true;
					// Splits whose first part holds the lowest lane.
					for (u32 sub = (mask - 1) & mask; sub != 0; sub = (sub - 1) & mask)
					{
						if ((sub & low) == 0)
							continue;
						SValueRange	part;
						m_Combine(part, Of(sub), Of(mask & ~sub), m_Type);
						if (first)
							r = part;
						else
						{
							SValueRange	joined;
							SValueRange::Union(joined, r, part, m_Type, false);
							r = joined;
						}
						first = false;
					}
				}
				m_Done[mask] = true;
				return r;
			}
		};

		void	Horizontal(SValueRange &out, const SValueRange &a, s32 type, FCombine combine, bool anyOrder)
		{
			const SKind	k = KindOf(type);
			const u32	lanes = k.m_Lanes == 0 ? 1 : k.m_Lanes;
			SValueRange	splat[4];
			for (u32 i = 0; i < lanes; ++i)
				SValueRange::SplatLane(splat[i], a, i);
			if (anyOrder && k.m_Kind == Kind_Float && lanes > 2)
			{
				STreeUnion	tree{ splat, type, combine, {}, {} };
				out = tree.Of((1u << lanes) - 1);
				return;
			}
			out = splat[0];
			for (u32 i = 1; i < lanes; ++i)
			{
				SValueRange	next;
				combine(next, out, splat[i], type);
				out = next;
			}
		}

		void	HAddOther(SValueRange &out, const SValueRange &a, s32 type)
		{
			const u32	lanes = KindOf(type).m_Lanes;
			s32	loIn = lanes != 0 ? a.MinInclusive[0] : 1, hiIn = lanes != 0 ? a.MaxInclusive[0] : 1;
			for (u32 i = 1; i < lanes; ++i)
			{
				loIn &= a.MinInclusive[i];
				hiIn &= a.MaxInclusive[i];
			}
			for (u32 i = 0; i < 4; ++i)
				SetLane(out, i, 0, 0, loIn, hiIn);
		}
	}

	void	SValueRange::Sign(SValueRange &out, const SValueRange &a, s32 type)
	{
		const EKind	kind = KindOf(type).m_Kind;
		if (kind != Kind_Float && kind != Kind_Int && kind != Kind_Bool)
		{
			out = SValueRange{};
			return;
		}
		const bool	isFloat = kind == Kind_Float;
		// The sign of -0.0 is -1: a bound held as -0.0 may be met.
		bool	negativeZero = false;
		for (u32 i = 0; isFloat && i < KindOf(type).m_Lanes; ++i)
			negativeZero = negativeZero || (a.Min[i] == 0x80000000u && a.MinInclusive[i] != 0);
		if (negativeZero)
			out = kRange_FloatMinusOneToOne;
		else if (IsNonNegative(a, type))
			out = kind == Kind_Bool ? kRange_BoolTrue : (isFloat ? kRange_FloatOne : Ints(1, 1));
		else if (IsNegative(a, type))
			out = isFloat ? Floats(-1.0f, -1.0f) : Ints(-1, -1);
		else
			out = isFloat ? kRange_FloatMinusOneToOne : kRange_IntMinusOneToOne;
	}

	void	SValueRange::Sqrt(SValueRange &out, const SValueRange &a, s32 type)
	{
		IncreasingOrCopy(out, a, type, SqrtBound, true);
	}

	void	SValueRange::Rsqrt(SValueRange &out, const SValueRange &a, s32 type)
	{
		SValueRange	d;
		Abs(d, a, type);
		if (KindOf(type).m_Kind != Kind_Float)
		{
			out = d;
			return;
		}
		// 1 / sqrt decreases: run it as an increasing function of -x, which
		// also swaps the flags' sides.
		SValueRange	negD;
		Neg(negD, d, type);
		Increasing(out, negD, RsqrtOfNegated);
		// sqrt(-0.0) is -0.0, and its reciprocal -inf.
		for (u32 i = 0; i < 4; ++i)
		{
			if (d.Min[i] == 0x80000000u && d.MinInclusive[i] != 0)
			{
				out.Min[i] = U(-INFINITY);
				out.MinInclusive[i] = 1;
			}
		}
	}

	void	SValueRange::Cbrt(SValueRange &out, const SValueRange &a, s32 type)
	{
		IncreasingOrCopy(out, a, type, CbrtBound, true);
	}

	void	SValueRange::Exp(SValueRange &out, const SValueRange &a, s32 type)
	{
		IncreasingOrCopy(out, a, type, ExpBound, false);
	}

	void	SValueRange::Exp2(SValueRange &out, const SValueRange &a, s32 type)
	{
		IncreasingOrCopy(out, a, type, Exp2Bound, false);
	}

	void	SValueRange::Log(SValueRange &out, const SValueRange &a, s32 type)
	{
		IncreasingOrCopy(out, a, type, LogBound, true);
	}

	void	SValueRange::Log2(SValueRange &out, const SValueRange &a, s32 type)
	{
		IncreasingOrCopy(out, a, type, Log2Bound, true);
	}

	void	SValueRange::Ceil(SValueRange &out, const SValueRange &a, s32 type)
	{
		RoundingResult(out, a, type, CeilF, CeilF);
		if (KindOf(type).m_Kind != Kind_Float)
			return;
		for (u32 i = 0; i < 4; ++i)
		{
			const float	lo = F(a.Min[i]);
			// Above -1 the ceiling of (-1, 0) is -0.
			if (a.MinInclusive[i] == 0 && IsIntegral(lo) && std::fabs(lo) < 16777216.0f)
				out.Min[i] = lo == -1.0f ? 0x80000000u : ZeroSign(lo + 1.0f);
		}
	}

	void	SValueRange::Floor(SValueRange &out, const SValueRange &a, s32 type)
	{
		RoundingResult(out, a, type, FloorF, FloorF);
		if (KindOf(type).m_Kind != Kind_Float)
			return;
		for (u32 i = 0; i < 4; ++i)
		{
			const float	hi = F(a.Max[i]);
			if (a.MaxInclusive[i] == 0 && IsIntegral(hi) && std::fabs(hi) < 16777216.0f)
				out.Max[i] = ZeroSign(hi - 1.0f);
		}
	}

	void	SValueRange::Trunc(SValueRange &out, const SValueRange &a, s32 type)
	{
		RoundingResult(out, a, type, TruncF, TruncF);
	}

	void	SValueRange::Round(SValueRange &out, const SValueRange &a, s32 type)
	{
		RoundingResult(out, a, type, RoundF, RoundF);
	}

	void	SValueRange::Frac(SValueRange &out, const SValueRange &a, s32 type)
	{
		if (KindOf(type).m_Kind != Kind_Float)
		{
			out = a;
			return;
		}
		for (u32 i = 0; i < 4; ++i)
		{
			const float	lo = F(a.Min[i]), hi = F(a.Max[i]);
			const float	f1Raw = lo - FloorF(lo), f2Raw = hi - FloorF(hi);
			const float	f1 = f1Raw < 0.0f ? 0.0f : (f1Raw > 1.0f ? 1.0f : f1Raw);
			const float	f2 = f2Raw < 0.0f ? 0.0f : (f2Raw > 1.0f ? 1.0f : f2Raw);
			if (FloorF(lo) == FloorF(hi) && std::isfinite(f1Raw) && std::isfinite(f2Raw))
			{
				SetLane(out, i, ZeroSign(f1), ZeroSign(f2), a.MinInclusive[i], a.MaxInclusive[i]);
				continue;
			}
			// x - floor(x) stays below 1 for non-negative x short of 2^23; a tiny
			// negative x rounds up to 1.
			const bool	belowOne = lo >= 0.0f && hi < 8388608.0f;
			SetLane(out, i, 0, U(1.0f), 1, belowOne ? 0 : 1);
		}
		if (HasExcluded(out))
		{
			// Kept bounds of a lane inside one integer step: x - floor(x) is exact
			// there, except for negative x where it rounds.
			const SValueRange	c = CloseFloat(a);
			SValueRange	closed = out;
			for (u32 i = 0; i < 4; ++i)
			{
				const float	lo = F(a.Min[i]), hi = F(a.Max[i]);
				if (FloorF(lo) == FloorF(hi))
				{
					closed.Min[i] = U(F(c.Min[i]) - FloorF(F(c.Min[i])));
					closed.Max[i] = U(F(c.Max[i]) - FloorF(F(c.Max[i])));
				}
				else
				{
					closed.Min[i] = U(INFINITY);
					closed.Max[i] = U(-INFINITY);
				}
			}
			IncludeReachedBounds(out, closed);
		}
	}

	void	SValueRange::SFrac(SValueRange &out, const SValueRange &a, s32 type)
	{
		Mod(out, a, OneOf(type), type);
	}

	void	SValueRange::All(SValueRange &out, const SValueRange &a, s32 type)
	{
		const u32	lanes = KindOf(type).m_Lanes;
		bool	lo = true, hi = true;
		for (u32 i = 0; i < lanes; ++i)
		{
			lo = lo && a.Min[i] != 0;
			hi = hi && a.Max[i] != 0;
		}
		out = Bools(lo, hi);
	}

	void	SValueRange::Any(SValueRange &out, const SValueRange &a, s32 type)
	{
		const u32	lanes = KindOf(type).m_Lanes;
		bool	lo = false, hi = false;
		for (u32 i = 0; i < lanes; ++i)
		{
			lo = lo || a.Min[i] != 0;
			hi = hi || a.Max[i] != 0;
		}
		out = Bools(lo, hi);
	}

	void	SValueRange::HAdd(SValueRange &out, const SValueRange &a, s32 type)
	{
		const EKind	kind = KindOf(type).m_Kind;
		if (kind != Kind_Float && kind != Kind_Int)
		{
			HAddOther(out, a, type);
			return;
		}
		Horizontal(out, a, type, Add, true);
	}

	void	SValueRange::HMul(SValueRange &out, const SValueRange &a, s32 type)
	{
		Horizontal(out, a, type, Mul, true);
	}

	void	SValueRange::HMin(SValueRange &out, const SValueRange &a, s32 type)
	{
		Horizontal(out, a, type, Minimum, false);
	}

	void	SValueRange::HMax(SValueRange &out, const SValueRange &a, s32 type)
	{
		Horizontal(out, a, type, Maximum, false);
	}

	void	SValueRange::Dot(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type)
	{
		SValueRange	m;
		Mul(m, a, b, type);
		Horizontal(out, m, type, Add, true);
	}

	void	SValueRange::DotSelf(SValueRange &out, const SValueRange &a, s32 type)
	{
		SValueRange	abs;
		Abs(abs, a, type);
		Dot(out, abs, abs, type);
	}

	void	SValueRange::Step(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type)
	{
		const SValueRangeMask	surely = BoundGreaterEqual(a.Lower(), b.Upper(), type);
		const SValueRangeMask	surelyBelow = BoundLess(a.Upper(), b.Lower(), type);
		for (u32 i = 0; i < 4; ++i)
		{
			const bool	lo = surely.Lane[i] != 0;
			const bool	hi = lo || surelyBelow.Lane[i] == 0;
			SetLane(out, i, lo ? U(1.0f) : 0u, hi ? U(1.0f) : 0u, 1, 1);
		}
	}

	void	SValueRange::Lerp(SValueRange &out, const SValueRange &a, const SValueRange &b, const SValueRange &t, s32 type)
	{
		SValueRange	diff, scaled;
		Sub(diff, b, a, type);
		Mul(scaled, diff, t, type);
		Add(out, a, scaled, type);
	}

	void	SValueRange::Clamp3(SValueRange &out, const SValueRange &x, const SValueRange &lo, const SValueRange &hi, s32 type)
	{
		// max(x, lo) then min(., hi), the two steps the run time takes.
		SValueRange	l;
		Maximum(l, x, lo, type);
		Minimum(out, l, hi, type);
		if (KindOf(type).m_Kind == Kind_Int)
		{
			// With low above high, part of an int batch returns low itself.
			const SValueRangeMask	crossed = BoundGreater(lo.Upper(), hi.Lower(), type);
			SValueRange	joined;
			Union(joined, out, lo, type, false);
			for (u32 i = 0; i < 4; ++i)
			{
				if (crossed.Lane[i] != 0)
					CopyLane(out, joined, i);
			}
		}
	}

	void	SValueRange::Within(SValueRange &out, const SValueRange &x, const SValueRange &, const SValueRange &, s32 type)
	{
		out = x;
		SetFull(out, type);
	}

	void	SValueRange::SymmetricLengthBound(SValueRange &out, const SValueRange &v, s32 type)
	{
		SValueRange	a, d, first, len;
		Abs(a, v, type);
		Dot(d, a, a, type);
		SplatLane(first, d, 0);
		Sqrt(len, first, BaseType_Float4);
		// Squares of tiny components underflow: no component's own bound may
		// exceed the length bound.
		const u32	lanes = KindOf(type).m_Lanes;
		for (u32 l = 0; l < lanes; ++l)
		{
			for (u32 i = 0; i < 4; ++i)
			{
				if (F(a.Max[l]) > F(len.Max[i]))
				{
					len.Max[i] = a.Max[l];
					len.MaxInclusive[i] = 1;
				}
			}
		}
		for (u32 i = 0; i < 4; ++i)
			SetLane(out, i, len.Max[i] ^ 0x80000000u, len.Max[i], len.MaxInclusive[i], len.MaxInclusive[i]);
	}
}
