// Range arithmetic of the MathOp operators: sums, products, quotients,
// remainders, negation and absolute value.
#include "ir_value_range_lanes.h"

namespace Flarewisp
{
	using namespace ValueRangeLanes;

	namespace
	{
		// Flag of a sum bound made from two operand bounds.
		inline s32	SumFlag(u32 x, s32 fx, u32 y, s32 fy)
		{
			const bool	nx = NonFinite(x), ny = NonFinite(y);
			if (!nx && !ny)
				return fx & fy;
			if (nx != ny)
				return nx ? fx : fy;
			return fx | fy;
		}

		// Opposite infinities keep the left bound instead of making a NaN.
		inline u32	SumBound(u32 x, u32 y)
		{
			if (NonFinite(x) && NonFinite(y) && ((x ^ y) & 0x80000000u) != 0)
				return x;
			return U(F(x) + F(y));
		}

		void	AddFloatBounds(SValueRange &out, const SValueRange &a, const SValueRange &b)
		{
			for (u32 i = 0; i < 4; ++i)
			{
				out.Min[i] = SumBound(a.Min[i], b.Min[i]);
				out.MinInclusive[i] = SumFlag(a.Min[i], a.MinInclusive[i], b.Min[i], b.MinInclusive[i]);
				out.Max[i] = SumBound(a.Max[i], b.Max[i]);
				out.MaxInclusive[i] = SumFlag(a.Max[i], a.MaxInclusive[i], b.Max[i], b.MaxInclusive[i]);
			}
		}

		void	AddFloat(SValueRange &out, const SValueRange &a, const SValueRange &b)
		{
			AddFloatBounds(out, a, b);
			if (HasExcluded(out))
			{
				SValueRange	closed;
				AddFloatBounds(closed, CloseFloat(a), CloseFloat(b));
				IncludeReachedBounds(out, closed);
			}
		}

		void	NegFloat(SValueRange &out, const SValueRange &a)
		{
			for (u32 i = 0; i < 4; ++i)
				SetLane(out, i, a.Max[i] ^ 0x80000000u, a.Min[i] ^ 0x80000000u, a.MaxInclusive[i], a.MinInclusive[i]);
		}

		// Exact wrapped negation; a lane holding -2147483648 beside other values
		// wraps onto both ends and becomes the full int lane.
		void	NegInt(SValueRange &out, const SValueRange &a)
		{
			for (u32 i = 0; i < 4; ++i)
			{
				const s32	lo = s32(a.Min[i]), hi = s32(a.Max[i]);
				if (lo == kIntMin && a.MinInclusive[i] != 0)
				{
					if (hi == kIntMin)
						SetLane(out, i, a.Min[i], a.Max[i], a.MaxInclusive[i], a.MinInclusive[i]);
					else
						SetLane(out, i, u32(kIntMin), u32(kIntMax), 1, 1);
					continue;
				}
				if (hi == kIntMin)
				{
					SetLane(out, i, u32(kIntMin), u32(kIntMax), 1, 1);
					continue;
				}
				const u32	newMax = lo == kIntMin ? u32(kIntMax) : u32(-lo);
				const s32	newMaxIn = lo == kIntMin ? 1 : a.MinInclusive[i];
				SetLane(out, i, u32(-hi), newMax, a.MaxInclusive[i], newMaxIn);
			}
		}

		// Int lanes of 64-bit bounds: exact when they fit, else the full lane.
		inline void	SetIntLane64(SValueRange &out, u32 i, s64 lo, s64 hi, s32 loIn, s32 hiIn)
		{
			if (lo < kIntMin || hi > kIntMax || lo > kIntMax || hi < kIntMin)
				SetLane(out, i, u32(kIntMin), u32(kIntMax), 1, 1);
			else
				SetLane(out, i, u32(s32(lo)), u32(s32(hi)), loIn, hiIn);
		}

		inline s32	ZeroOrFlag(bool zx, s32 fx, bool zy, s32 fy)
		{
			return (zx ? fx : 0) | (zy ? fy : 0);
		}

		void	MulBounds(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type)
		{
			SValueRangeMask	exact = {};
			const SValueBound	aL = a.Lower(), aU = a.Upper(), bL = b.Lower(), bU = b.Upper();
			SValueBound	p[4];
			SValueRange::BoundMul(p[0], aL, false, bL, false, type, exact);
			SValueRange::BoundMul(p[1], aL, false, bU, true, type, exact);
			SValueRange::BoundMul(p[2], aU, true, bL, false, type, exact);
			SValueRange::BoundMul(p[3], aU, true, bU, true, type, exact);
			SValueBound	lo01, lo23, hi01, hi23, lo, hi;
			SValueRange::BoundMin(lo01, p[0], p[1], type, true);
			SValueRange::BoundMin(lo23, p[2], p[3], type, true);
			SValueRange::BoundMin(lo, lo01, lo23, type, true);
			SValueRange::BoundMax(hi01, p[0], p[1], type, true);
			SValueRange::BoundMax(hi23, p[2], p[3], type, true);
			SValueRange::BoundMax(hi, hi01, hi23, type, true);
			out.SetLower(lo);
			out.SetUpper(hi);
		}

		void	MulInt(SValueRange &out, const SValueRange &a, const SValueRange &b)
		{
			for (u32 i = 0; i < 4; ++i)
			{
				const s64	x[2] = { s32(a.Min[i]), s32(a.Max[i]) };
				const s64	y[2] = { s32(b.Min[i]), s32(b.Max[i]) };
				const s32	fx[2] = { a.MinInclusive[i], a.MaxInclusive[i] };
				const s32	fy[2] = { b.MinInclusive[i], b.MaxInclusive[i] };
				if (x[0] == x[1] && y[0] == y[1])
				{
					// Single values wrap exactly as the VM multiplies.
					const u32	v = u32(x[0]) * u32(y[0]);
					const s32	f = (x[0] == 0 || y[0] == 0) ? ZeroOrFlag(x[0] == 0, fx[0] & fx[1], y[0] == 0, fy[0] & fy[1])
														 : (fx[0] & fx[1] & fy[0] & fy[1]);
					SetLane(out, i, v, v, f, f);
					continue;
				}
				s64	lo = 0, hi = 0;
				s32	loF = 0, hiF = 0;
				for (u32 c = 0; c < 4; ++c)
				{
					const u32	xi = c >> 1, yi = c & 1;
					const s64	prod = x[xi] * y[yi];
					const bool	zx = x[xi] == 0, zy = y[yi] == 0;
					const s32	f = (zx || zy) ? ZeroOrFlag(zx, fx[xi], zy, fy[yi]) : (fx[xi] & fy[yi]);
					if (c == 0 || prod < lo)
						lo = prod, loF = f;
					else if (prod == lo)
						loF |= f;
					if (c == 0 || prod > hi)
						hi = prod, hiF = f;
					else if (prod == hi)
						hiF |= f;
				}
				SetIntLane64(out, i, lo, hi, loF, hiF);
			}
		}

		// The reciprocal's bounds stepped one float outward where 1 / v is not
		// exact, so that every x / y and x * (1 / y) lies in a * that range.
		void	RcpOutward(SValueRange &out, const SValueRange &b, s32 type)
		{
			SValueRange::Rcp(out, b, type);
			for (u32 i = 0; i < 4; ++i)
			{
				const float	lo = F(out.Min[i]), hi = F(out.Max[i]);
				const float	vLo = F(PositiveZero(b.Max[i])), vHi = F(PositiveZero(b.Min[i]));
				if (std::isfinite(lo) && std::isfinite(vLo) && double(lo) * double(vLo) != 1.0)
				{
					out.Min[i] = U(std::nextafter(lo, -INFINITY));
					out.MinInclusive[i] = 1;
				}
				if (std::isfinite(hi) && std::isfinite(vHi) && double(hi) * double(vHi) != 1.0)
				{
					out.Max[i] = U(std::nextafter(hi, INFINITY));
					out.MaxInclusive[i] = 1;
				}
				// 1 / v of a tiny finite v overflows, while x / v may not: the
				// inner side of the reciprocal stays finite.
				if (lo == INFINITY && std::isfinite(vLo) && vLo != 0.0f)
				{
					out.Min[i] = U(3.40282347e+38f);
					out.MinInclusive[i] = 1;
				}
				if (hi == -INFINITY && std::isfinite(vHi) && vHi != 0.0f)
				{
					out.Max[i] = U(-3.40282347e+38f);
					out.MaxInclusive[i] = 1;
				}
			}
		}

		inline bool	IsPowerOfTwo(float v)
		{
			int	e = 0;
			return v > 0.0f && std::isfinite(v) && std::frexp(v, &e) == 0.5f;
		}

		// Float quotient as the remainder uses it: truncated below 2^31.
		inline float	TruncQuotient(float x, float y)
		{
			const float	q = x / y;
			return std::fabs(q) < 2147483648.0f ? std::trunc(q) : q;
		}
	}

	//------------------------------------------------------------------------

	void	SValueRange::Add(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type)
	{
		const EKind	kind = KindOf(type).m_Kind;
		if (kind == Kind_Float)
		{
			AddFloat(out, a, b);
			return;
		}
		for (u32 i = 0; i < 4; ++i)
		{
			if (kind == Kind_Int)
				SetIntLane64(out, i, s64(s32(a.Min[i])) + s32(b.Min[i]), s64(s32(a.Max[i])) + s32(b.Max[i]),
							 a.MinInclusive[i] & b.MinInclusive[i], a.MaxInclusive[i] & b.MaxInclusive[i]);
			else
				SetLane(out, i, 0, 0, a.MinInclusive[i] & b.MinInclusive[i], a.MaxInclusive[i] & b.MaxInclusive[i]);
		}
	}

	void	SValueRange::Sub(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type)
	{
		const EKind	kind = KindOf(type).m_Kind;
		if (kind == Kind_Float)
		{
			SValueRange	negB;
			NegFloat(negB, b);
			AddFloat(out, a, negB);
			return;
		}
		for (u32 i = 0; i < 4; ++i)
		{
			if (kind == Kind_Int)
				SetIntLane64(out, i, s64(s32(a.Min[i])) - s32(b.Max[i]), s64(s32(a.Max[i])) - s32(b.Min[i]),
							 a.MinInclusive[i] & b.MaxInclusive[i], a.MaxInclusive[i] & b.MinInclusive[i]);
			else
				SetLane(out, i, 0, 0, a.MinInclusive[i] & b.MaxInclusive[i], a.MaxInclusive[i] & b.MinInclusive[i]);
		}
	}

	void	SValueRange::Neg(SValueRange &out, const SValueRange &a, s32 type)
	{
		switch (KindOf(type).m_Kind)
		{
		case Kind_Float:
			NegFloat(out, a);
			break;
		case Kind_Int:
			NegInt(out, a);
			break;
		default:
			for (u32 i = 0; i < 4; ++i)
				SetLane(out, i, 0, 0, a.MaxInclusive[i], a.MinInclusive[i]);
			break;
		}
	}

	void	SValueRange::BoundMul(SValueBound &out, const SValueBound &x, bool xUpper, const SValueBound &y, bool yUpper,
								  s32 type, const SValueRangeMask &exactLanes)
	{
		const EKind	kind = KindOf(type).m_Kind;
		for (u32 i = 0; i < 4; ++i)
		{
			const u32	xv = x.Value[i], yv = y.Value[i];
			const s32	fx = x.Inclusive[i], fy = y.Inclusive[i];
			if (kind != Kind_Float)
			{
				const s64	px = s32(xv), py = s32(yv);
				const s64	prod = px * py;
				u32	v;
				if (exactLanes.Lane[i] != 0)
					v = u32(xv * yv);
				else
					v = u32(s32(prod < kIntMin ? kIntMin : (prod > kIntMax ? kIntMax : prod)));
				out.Value[i] = v;
				out.Inclusive[i] = (px == 0 || py == 0) ? ZeroOrFlag(px == 0, fx, py == 0, fy) : (fx & fy);
				continue;
			}
			const float	fxv = F(xv), fyv = F(yv);
			const bool	zx = fxv == 0.0f, zy = fyv == 0.0f;
			const bool	nx = NonFinite(xv), ny = NonFinite(yv);
			if ((zx && ny) || (zy && nx))
			{
				const bool	takeY = fx == 0 && fy == 1;
				u32	v = takeY ? yv : xv;
				const bool	zeroExcluded = zx ? fx == 0 : fy == 0;
				const bool	zeroUpper = zx ? xUpper : yUpper;
				if (zeroExcluded && zeroUpper)
					v ^= 0x80000000u;
				out.Value[i] = PositiveZero(v);
				out.Inclusive[i] = takeY ? fy : fx;
				continue;
			}
			out.Value[i] = PositiveZero(U(fxv * fyv));
			if (!zx && !zy && !nx && !ny)
				out.Inclusive[i] = fx & fy;
			else
				out.Inclusive[i] = ((zx || nx) ? fx : 0) | ((zy || ny) ? fy : 0);
		}
	}

	void	SValueRange::Mul(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type)
	{
		const EKind	kind = KindOf(type).m_Kind;
		switch (kind)
		{
		case Kind_Float:
			MulBounds(out, a, b, type);
			if (HasExcluded(out))
			{
				SValueRange	closed;
				MulBounds(closed, CloseFloat(a), CloseFloat(b), type);
				IncludeReachedBounds(out, closed);
			}
			// A zero product (a zero factor, or an underflow) has the sign of
			// the factors' signs combined.
			for (u32 i = 0; i < 4; ++i)
			{
				const bool	aSet = SignSetPossible(a, i), aClear = SignClearPossible(a, i);
				const bool	bSet = SignSetPossible(b, i), bClear = SignClearPossible(b, i);
				SetZeroBoundSigns(out, i, (aSet && bClear) || (aClear && bSet), (aSet && bSet) || (aClear && bClear));
			}
			break;
		case Kind_Int:
			MulInt(out, a, b);
			break;
		default:
			out = SValueRange{};
			break;
		}
	}

	void	SValueRange::Rcp(SValueRange &out, const SValueRange &a, s32 type)
	{
		if (KindOf(type).m_Kind != Kind_Float)
		{
			out = SValueRange{};
			return;
		}
		if (!IsNonNegative(a, type) && !IsNegative(a, type))
		{
			out = kRange_FloatAll;
			return;
		}
		const bool	nonNegative = IsNonNegative(a, type);
		for (u32 i = 0; i < 4; ++i)
		{
			// A zero bound stands for +0.0 on the non-negative side.
			const float	lo = F(nonNegative ? PositiveZero(a.Min[i]) : a.Min[i]);
			SetLane(out, i, U(1.0f / F(a.Max[i])), U(1.0f / lo), a.MaxInclusive[i], a.MinInclusive[i]);
		}
		// A bound held as -0.0 says the register may hold -0.0, whose
		// reciprocal is -inf.
		for (u32 i = 0; nonNegative && i < 4; ++i)
		{
			if (a.Min[i] == 0x80000000u && a.MinInclusive[i] != 0)
			{
				out.Min[i] = kNegInf;
				out.MinInclusive[i] = 1;
			}
		}
		if (HasExcluded(out))
		{
			const SValueRange	closedA = CloseFloat(a);
			SValueRange	closed;
			for (u32 i = 0; i < 4; ++i)
			{
				const float	lo = F(nonNegative ? PositiveZero(closedA.Min[i]) : closedA.Min[i]);
				SetLane(closed, i, U(1.0f / F(closedA.Max[i])), U(1.0f / lo), 1, 1);
			}
			IncludeReachedBounds(out, closed);
		}
	}

	void	SValueRange::Div(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type)
	{
		if (KindOf(type).m_Kind != Kind_Float)
		{
			out = kRange_IntFull;
			return;
		}
		SValueRange	r;
		RcpOutward(r, b, type);
		Mul(out, a, r, type);
	}

	void	SValueRange::Abs(SValueRange &out, const SValueRange &a, s32 type)
	{
		if (IsNonNegative(a, type))
		{
			out = a;
			// abs(-0) is +0.
			if (KindOf(type).m_Kind == Kind_Float)
			{
				for (u32 i = 0; i < 4; ++i)
					SetZeroBoundSigns(out, i, false, true);
			}
			return;
		}
		if (IsNegative(a, type))
		{
			Neg(out, a, type);
			return;
		}
		const bool	isFloat = Compiler::IsFloatType(type);
		const SValueRange	&h = isFloat ? kRange_FloatNonNegative : kRange_IntNonNegative;
		SValueRange	pos, neg, negClamped;
		Clamp(pos, a, h, type);
		Neg(neg, a, type);
		Clamp(negClamped, neg, h, type);
		Union(out, pos, negClamped, type, false);
		if (KindOf(type).m_Kind == Kind_Float)
		{
			for (u32 i = 0; i < 4; ++i)
				SetZeroBoundSigns(out, i, false, true);
		}
		if (KindOf(type).m_Kind == Kind_Int)
		{
			// abs(-2147483648) wraps to itself.
			for (u32 i = 0; i < 4; ++i)
			{
				if (s32(a.Min[i]) == kIntMin && a.MinInclusive[i] != 0)
				{
					out.Min[i] = u32(kIntMin);
					out.MinInclusive[i] = 1;
				}
			}
		}
	}

	void	SValueRange::ModNonNegative(SValueRange &out, const SValueRange &p, const SValueRange &d, s32 type)
	{
		const EKind	kind = KindOf(type).m_Kind;
		for (u32 i = 0; i < 4; ++i)
		{
			if (kind == Kind_Int)
			{
				const s64	pMin = s32(p.Min[i]), pMax = s32(p.Max[i]);
				const s64	dMin = s32(d.Min[i]), dMax = s32(d.Max[i]);
				if (dMax <= 0)
				{
					// x mod 0 is x.
					SetLane(out, i, p.Min[i], p.Max[i], p.MinInclusive[i], p.MaxInclusive[i]);
					continue;
				}
				const s64	dLo = dMin < 1 ? 1 : dMin;
				const s64	qMax = pMax / dLo, qMin = pMin / dMax;
				if (qMax == qMin)
					SetLane(out, i, u32(s32(pMin - qMin * dMax)), u32(s32(pMax - qMax * dLo)), p.MinInclusive[i], p.MaxInclusive[i]);
				else
					SetLane(out, i, 0, u32(s32(dMax)), 1, 0);
				if (dMin <= 0)
				{
					// x mod 0 is x: the dividend joins the remainders.
					SValueRange	joined, dividend = kRange_Zero;
					CopyLane(dividend, p, i);
					Union(joined, out, dividend, type, false);
					CopyLane(out, joined, i);
				}
			}
			else if (kind == Kind_Float)
			{
				const float	pMin = F(p.Min[i]), pMax = F(p.Max[i]);
				const float	dMin = F(d.Min[i]), dMax = F(d.Max[i]);
				const float	qMax = TruncQuotient(pMax, dMin), qMin = TruncQuotient(pMin, dMax);
				// The run time's quotient (a division, or a product with a rounded
				// reciprocal that overflows for tiny divisors) may land on the other
				// side of an integer: one quotient only when both ends, moved by
				// its error, truncate alike.
				const float	qLoEdge = (pMin / dMax) * (1.0f - 0.000003814697265625f);
				const float	qHiEdge = (pMax / dMin) * (1.0f + 0.000003814697265625f);
				bool	determined = qMax == qMin && std::fabs(qMax) < 2147483648.0f && std::isfinite(dMin) && std::isfinite(dMax) &&
									 dMin >= 1.1754944e-38f && std::fabs(qHiEdge) < 2147483648.0f && std::trunc(qLoEdge) == std::trunc(qHiEdge);
				float	rLo = 0.0f, rHi = 0.0f;
				if (determined)
				{
					rLo = pMin - qMin * dMax;
					rHi = pMax - qMax * dMin;
					determined = std::isfinite(rLo) && std::isfinite(rHi);
				}
				if (!determined)
				{
					// x - trunc(x / y) * y is formed as (q - trunc(q)) * y, which may
					// round up onto y.
					SetLane(out, i, 0, PositiveZero(U(std::isnan(dMax) ? INFINITY : dMax)), 1, 1);
				}
				else
				{
					s32	loIn = p.MinInclusive[i], hiIn = p.MaxInclusive[i];
					// Dividing by a power of two up to 1 is exact (above 1 it drops
					// the low bits of denormals).
					if (!(dMin == dMax && IsPowerOfTwo(dMin) && dMin <= 1.0f))
					{
						// The run time divides (or multiplies by a rounded reciprocal)
						// and multiplies back: a relative error of the quotient, and an
						// absolute one where it falls among the denormals.
						const float	slack = (std::fabs(pMax) + std::fabs(rHi)) * 0.000003814697265625f + std::ldexp(dMax, -148);
						rLo -= slack;
						rHi += slack;
						loIn = hiIn = 1;
					}
					if (!(rLo >= 0.0f))
						rLo = 0.0f, loIn = 1;
					if (rHi > dMax)
						rHi = dMax, hiIn = 1;
					if (rLo > dMax)
						rLo = dMax, loIn = 1;
					SetLane(out, i, PositiveZero(U(rLo)), PositiveZero(U(rHi)), loIn, hiIn);
				}
			}
			else
			{
				SetLane(out, i, 0, 0, 1, 1);
			}
			if (out.Min[i] == out.Max[i])
				out.MinInclusive[i] = out.MaxInclusive[i] = 1;
		}
	}

	void	SValueRange::Mod(SValueRange &out, const SValueRange &a, const SValueRange &b, s32 type)
	{
		const EKind	kind = KindOf(type).m_Kind;
		SValueRange	ca = a, cb = b;
		NormalizeClosed(ca, type);
		NormalizeClosed(cb, type);
		SValueRange	p, n, d, negN, r1, r2Pos, r2;
		Maximum(p, ca, kRange_Zero, type);
		Minimum(n, ca, kRange_Zero, type);
		Abs(d, cb, type);
		ModNonNegative(r1, p, d, type);
		Neg(negN, n, type);
		ModNonNegative(r2Pos, negN, d, type);
		Neg(r2, r2Pos, type);
		SValueRange	x, y;
		for (u32 i = 0; i < 4; ++i)
		{
			bool	positive = false, negative = false;
			if (kind == Kind_Float)
			{
				positive = F(ca.Max[i]) > 0.0f;
				negative = F(ca.Min[i]) < 0.0f;
			}
			else if (kind == Kind_Int)
			{
				positive = s32(ca.Max[i]) > 0;
				negative = s32(ca.Min[i]) < 0;
			}
			CopyLane(x, positive ? r1 : r2, i);
			CopyLane(y, negative ? r2 : r1, i);
		}
		Union(out, x, y, type, false);
		if (kind == Kind_Float)
		{
			// A zero remainder is (q - trunc(q)) * y: +0 times y for a whole
			// quotient, or a zero quotient's sign (the dividend's and the
			// divisor's combined) times y, so it may carry the sign of either.
			for (u32 i = 0; i < 4; ++i)
				SetZeroBoundSigns(out, i, SignSetPossible(a, i) || SignSetPossible(b, i), SignClearPossible(a, i) || SignClearPossible(b, i));
		}
		if (kind == Kind_Int)
		{
			// A remainder never exceeds its dividend in magnitude and keeps its
			// sign: lanes whose operands reach -2147483648 fall back to that.
			for (u32 i = 0; i < 4; ++i)
			{
				if (s32(ca.Min[i]) == kIntMin || s32(d.Min[i]) < 0)
				{
					SetLane(out, i, s32(ca.Min[i]) < 0 ? ca.Min[i] : 0u, s32(ca.Max[i]) > 0 ? ca.Max[i] : 0u, 1, 1);
				}
			}
		}
		NormalizeClosed(out, type);
	}
}
