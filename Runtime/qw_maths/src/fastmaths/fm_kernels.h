// Lane cores shared by the scalar, four-lane and array forms of the fast
// maths. Every form goes through these, so scalar and array results carry the
// same bits by construction. Private to the fastmaths sources; like the SIMD
// helpers, they live in the namespace of the instruction set they are built for.
//
// Each core is written once on the SIMD layer verbs and takes the layer as its
// template argument: the four-lane SSE2 layer by default, the eight-lane AVX2
// layer in units built for it, the scalar twin in the tests. The operations and
// their order are the same on every layer, so every lane gets the same bits.
#pragma once

#include "mt_simd_sse2.h"

namespace Flarewisp
{
	namespace FastMathsKernels
	{
	inline namespace QW_SIMD_ISA_NAMESPACE
	{
		using namespace SIMD;
		using SIMD::Float4;
		using SIMD::Int4;
		using SIMD::Splat;
		using SIMD::SplatBits;
		using SIMD::Select;
		using SIMD::SLayerSSE2;

#define QW_FM_LANES(L)	using F [[maybe_unused]] = typename L::Float; using I [[maybe_unused]] = typename L::Int

		// Scalar entry: the value in lane 0, the others unused.
		QW_FORCEINLINE Float4	In(float x) { return SIMD::FirstLane(x); }
		QW_FORCEINLINE float	Out(Float4 v) { return SIMD::Lane0(v); }

		// ---- 2^x ----

		// Clamp, floor, and 2^n built in the exponent field. The minimum goes first
		// so that NaN (dropped by minps in favour of the constant) saturates high.
		template<typename L = SLayerSSE2>
		QW_FORCEINLINE void		Exp2Split(typename L::Float x, typename L::Float &outF, typename L::Float &outScale)
		{
			QW_FM_LANES(L);
			x = Min(x, L::Splat(128.99998f));
			x = Max(x, L::Splat(-126.99999f));
			F	n = Add(Sub(Add(x, L::Splat(8388608.0f)), L::Splat(16777216.0f)), L::Splat(8388608.0f));
			n = Sub(n, And(CmpLt(x, n), L::Splat(1.0f)));
			outF = Sub(x, n);
			const I	e = Add(TruncToInt(n), L::SplatInt(127));
			outScale = AsFloat(ShiftLeft<23>(e));
		}

		template<typename L = SLayerSSE2>
		QW_FORCEINLINE typename L::Float	Exp2Precise(typename L::Float x)
		{
			QW_FM_LANES(L);
			F	f, scale;
			Exp2Split<L>(x, f, scale);
			const F	f2 = Mul(f, f);
			const F	hi = Add(Mul(L::Splat(0.0018775767f), f), L::Splat(0.00898934f));
			const F	mid = Add(Mul(L::Splat(0.055826318f), f), L::Splat(0.24015361f));
			const F	lo = Add(Mul(L::Splat(0.6931531f), f), L::Splat(1.0f));
			const F	p = Add(Mul(f2, Add(Mul(f2, hi), mid)), lo);
			return Mul(p, scale);
		}

		template<typename L = SLayerSSE2>
		QW_FORCEINLINE typename L::Float	Exp2Fast(typename L::Float x)
		{
			QW_FM_LANES(L);
			F	f, scale;
			Exp2Split<L>(x, f, scale);
			const F	f2 = Mul(f, f);
			const F	hi = Add(Mul(L::Splat(0.07802452f), f), L::Splat(0.22606716f));
			const F	lo = Add(Mul(L::Splat(0.69583356f), f), L::Splat(0.9999252f));
			const F	p = Add(Mul(hi, f2), lo);
			return Mul(p, scale);
		}

		template<typename L = SLayerSSE2>
		QW_FORCEINLINE typename L::Float	ExpPrecise(typename L::Float x) { return Exp2Precise<L>(Mul(x, L::Splat(1.442695f))); }
		template<typename L = SLayerSSE2>
		QW_FORCEINLINE typename L::Float	ExpFast(typename L::Float x) { return Exp2Fast<L>(Mul(x, L::Splat(1.442695f))); }

		// ---- log2 x ----

		template<typename L = SLayerSSE2>
		QW_FORCEINLINE void		Log2Split(typename L::Float x, typename L::Float &outE, typename L::Float &outM)
		{
			QW_FM_LANES(L);
			const I	u = AsInt(x);
			const I	e = Sub(And(ShiftRightLogical<23>(u), L::SplatInt(0xFF)), L::SplatInt(127));
			outE = IntToFloat(e);
			const I	mb = Or(And(u, L::SplatInt(0x7FFFFF)), L::SplatInt(0x3F800000));
			outM = Sub(AsFloat(mb), L::Splat(1.0f));
		}

		template<typename L = SLayerSSE2>
		QW_FORCEINLINE typename L::Float	Log2Precise(typename L::Float x)
		{
			QW_FM_LANES(L);
			F	e, m;
			Log2Split<L>(x, e, m);
			F	q = Add(Mul(L::Splat(-0.082130715f), m), L::Splat(0.321189f));
			q = Sub(Mul(q, m), L::Splat(0.677784f));
			q = Add(Mul(q, m), L::Splat(1.4387257f));
			q = Mul(q, m);
			return Add(e, q);
		}

		template<typename L = SLayerSSE2>
		QW_FORCEINLINE typename L::Float	Log2Fast(typename L::Float x)
		{
			QW_FM_LANES(L);
			F	e, m;
			Log2Split<L>(x, e, m);
			F	q = Add(Mul(L::Splat(-0.34655538f), m), L::Splat(1.3465554f));
			q = Mul(q, m);
			return Add(e, q);
		}

		template<typename L = SLayerSSE2>
		QW_FORCEINLINE typename L::Float	LnPrecise(typename L::Float x) { return Mul(L::Splat(0.6931472f), Log2Precise<L>(x)); }
		template<typename L = SLayerSSE2>
		QW_FORCEINLINE typename L::Float	LnFast(typename L::Float x) { return Mul(L::Splat(0.6931472f), Log2Fast<L>(x)); }
		template<typename L = SLayerSSE2>
		QW_FORCEINLINE typename L::Float	PowPrecise(typename L::Float a, typename L::Float b) { return Exp2Precise<L>(Mul(b, Log2Precise<L>(a))); }
		template<typename L = SLayerSSE2>
		QW_FORCEINLINE typename L::Float	PowFast(typename L::Float a, typename L::Float b) { return Exp2Fast<L>(Mul(b, Log2Fast<L>(a))); }

		// ---- sine and cosine, octant reduction ----

		// Each step below is written once and run over kN independent vectors in
		// lock-step, so that their long dependency chains interleave in the
		// instruction stream instead of queueing one behind the other. Lanes never
		// mix: every vector, and every lane of it, gets the same operations in the
		// same order whatever kN is.
#define QW_FM_EACH(k)	_Pragma("GCC unroll 8") for (u32 k = 0; k < kN; ++k)

		template<u32 kN, typename L = SLayerSSE2>
		struct TSinCosParts
		{
			typename L::Float	m_S[kN];		// sine polynomial of the reduced argument
			typename L::Float	m_C[kN];		// cosine polynomial of the reduced argument
			typename L::Int		m_J[kN];		// even octant index
		};

		template<u32 kN, typename L = SLayerSSE2>
		QW_FORCEINLINE void		SinCosReduce(const typename L::Float *x, TSinCosParts<kN, L> &p)
		{
			QW_FM_LANES(L);
			F	a[kN], y[kN], r[kN], z[kN], s[kN], c[kN];
			I	j[kN];
			QW_FM_EACH(k) a[k] = Abs(x[k]);
			QW_FM_EACH(k) j[k] = TruncToInt(Mul(a[k], L::Splat(1.2732395f)));
			QW_FM_EACH(k) j[k] = And(Add(j[k], L::SplatInt(1)), L::SplatInt(~1));
			QW_FM_EACH(k) y[k] = IntToFloat(j[k]);
			QW_FM_EACH(k) r[k] = Add(a[k], Mul(y[k], L::Splat(-0.78515625f)));
			QW_FM_EACH(k) r[k] = Add(r[k], Mul(y[k], L::Splat(-0.00024187565f)));
			QW_FM_EACH(k) r[k] = Add(r[k], Mul(y[k], L::Splat(-3.774895e-08f)));
			QW_FM_EACH(k) r[k] = And(r[k], CmpLt(a[k], L::Splat(8388608.0f)));		// also zeroes NaN and infinity
			QW_FM_EACH(k) z[k] = Mul(r[k], r[k]);
			QW_FM_EACH(k) s[k] = Add(Mul(L::Splat(-0.00019515296f), z[k]), L::Splat(0.008332161f));
			QW_FM_EACH(k) c[k] = Sub(Mul(L::Splat(2.4433157e-05f), z[k]), L::Splat(0.0013887316f));
			QW_FM_EACH(k) s[k] = Sub(Mul(s[k], z[k]), L::Splat(0.16666655f));
			QW_FM_EACH(k) c[k] = Add(Mul(c[k], z[k]), L::Splat(0.041666646f));
			QW_FM_EACH(k) p.m_S[k] = Add(r[k], Mul(Mul(r[k], z[k]), s[k]));
			QW_FM_EACH(k) p.m_C[k] = Add(Mul(c[k], Mul(z[k], z[k])), Sub(L::Splat(1.0f), Mul(L::Splat(0.5f), z[k])));
			QW_FM_EACH(k) p.m_J[k] = j[k];
		}

		// Lanes whose octant calls for the other polynomial: bit 1 of j spread over
		// the lane by two shifts, which need no constants.
		template<typename L = SLayerSSE2>
		QW_FORCEINLINE typename L::Float	SwapMask(typename L::Int j) { return AsFloat(ShiftRightArith<31>(ShiftLeft<30>(j))); }

		template<u32 kN, typename L = SLayerSSE2>
		QW_FORCEINLINE void		SinFromParts(const TSinCosParts<kN, L> &p, const typename L::Float *x, typename L::Float *out)
		{
			QW_FM_LANES(L);
			QW_FM_EACH(k)
			{
				const F	v = Select(SwapMask<L>(p.m_J[k]), p.m_C[k], p.m_S[k]);
				const F	octSign = AsFloat(ShiftLeft<29>(p.m_J[k]));		// bit 2 of j into the sign bit
				out[k] = Xor(v, SignBits(Xor(x[k], octSign)));
			}
		}

		template<u32 kN, typename L = SLayerSSE2>
		QW_FORCEINLINE void		CosFromParts(const TSinCosParts<kN, L> &p, typename L::Float *out)
		{
			QW_FM_LANES(L);
			QW_FM_EACH(k)
			{
				const F	v = Select(SwapMask<L>(p.m_J[k]), p.m_S[k], p.m_C[k]);
				const I	jm2 = Sub(p.m_J[k], L::SplatInt(2));
				const F	neg = AndNot(AsFloat(ShiftLeft<29>(jm2)), L::SplatBits(0x80000000u));
				out[k] = Xor(v, neg);
			}
		}

		template<u32 kN, typename L = SLayerSSE2>
		QW_FORCEINLINE void		SinPrecise(const typename L::Float *x, typename L::Float *out)
		{
			TSinCosParts<kN, L>	p;
			SinCosReduce<kN, L>(x, p);
			SinFromParts<kN, L>(p, x, out);
		}

		template<u32 kN, typename L = SLayerSSE2>
		QW_FORCEINLINE void		CosPrecise(const typename L::Float *x, typename L::Float *out)
		{
			TSinCosParts<kN, L>	p;
			SinCosReduce<kN, L>(x, p);
			CosFromParts<kN, L>(p, out);
		}

		template<u32 kN, typename L = SLayerSSE2>
		QW_FORCEINLINE void		SinCosPrecise(const typename L::Float *x, typename L::Float *outSin, typename L::Float *outCos)
		{
			TSinCosParts<kN, L>	p;
			SinCosReduce<kN, L>(x, p);
			SinFromParts<kN, L>(p, x, outSin);
			CosFromParts<kN, L>(p, outCos);
		}

#undef QW_FM_EACH

		QW_FORCEINLINE Float4	SinPrecise(Float4 x) { Float4 r; SinPrecise<1>(&x, &r); return r; }
		QW_FORCEINLINE Float4	CosPrecise(Float4 x) { Float4 r; CosPrecise<1>(&x, &r); return r; }

		// ---- tangent ----

		template<bool kFast, typename L = SLayerSSE2>
		QW_FORCEINLINE typename L::Float	TanT(typename L::Float x)
		{
			QW_FM_LANES(L);
			const F	pi = L::Splat(3.1415927f);
			const F	halfPi = L::Splat(1.5707964f);
			const F	quarterPi = L::Splat(0.7853982f);
			const F	k = IntToFloat(TruncToInt(Mul(x, L::Splat(0.31830987f))));
			F		r = Sub(x, Mul(pi, k));
			const F	outside = CmpGt(Abs(r), halfPi);
			const F	shift = Select(CmpGt(r, halfPi), Sub(r, pi), Add(r, pi));
			r = Select(outside, shift, r);
			const F	above = CmpGt(r, quarterPi);
			const F	below = CmpLt(r, Negate(quarterPi));
			F		e = Select(above, Sub(r, quarterPi), r);
			e = Select(below, Add(r, quarterPi), e);
			const F	e2 = Mul(e, e);
			F		poly;
			if constexpr (kFast)
				poly = Add(L::Splat(0.3140132f), Mul(e2, L::Splat(0.20903948f)));
			else
			{
				poly = Add(L::Splat(0.11261037f), Mul(e2, L::Splat(0.0983521f)));
				poly = Add(L::Splat(0.33607215f), Mul(e2, poly));
			}
			const F	one = L::Splat(1.0f);
			const F	t = Mul(e, Add(one, Mul(e2, poly)));
			// Folded lanes: (t + 1) / (1 - t) above, (t - 1) / (t + 1) below; others t / 1.
			F	num = Select(above, Add(t, one), t);
			num = Select(below, Sub(t, one), num);
			F	den = Select(above, Sub(one, t), one);
			den = Select(below, Add(t, one), den);
			return Div(num, den);
		}

		// ---- arc tangent ----

		template<bool kFast, typename L = SLayerSSE2>
		QW_FORCEINLINE typename L::Float	AtanT(typename L::Float x)
		{
			QW_FM_LANES(L);
			const F	one = L::Splat(1.0f);
			const F	inside = CmpLe(Abs(x), one);
			const F	negX = Sub(L::Zero(), x);
			const F	inv = kFast ? RcpEstimate(negX) : Div(one, negX);
			const F	c = Select(inside, x, inv);
			const F	c2 = Mul(c, c);
			F		poly;
			if constexpr (kFast)
				poly = Add(L::Splat(-0.30189478f), Mul(c2, L::Splat(0.08729295f)));
			else
			{
				poly = Add(L::Splat(0.15342996f), Mul(c2, L::Splat(-0.04233021f)));
				poly = Add(L::Splat(-0.32570156f), Mul(c2, poly));
			}
			poly = Mul(c, Add(one, Mul(c2, poly)));
			const F	halfPi = L::Splat(1.5707964f);
			F		offset = Select(CmpGt(x, one), halfPi, Negate(halfPi));
			offset = AndNot(inside, offset);
			return Add(offset, poly);
		}

		template<bool kFast, typename L = SLayerSSE2>
		QW_FORCEINLINE typename L::Float	Atan2T(typename L::Float y, typename L::Float x)
		{
			QW_FM_LANES(L);
			const F	zero = L::Zero();
			const F	d = Div(y, x);
			const F	part = And(AtanT<kFast, L>(d), CmpNeq(x, zero));
			const F	signedHalfPi = Or(L::Splat(1.5707964f), SignBits(y));
			F		h = And(CmpEq(x, zero), signedHalfPi);
			h = Or(h, And(CmpLt(x, zero), Add(signedHalfPi, signedHalfPi)));
			return Add(part, h);
		}

		// ---- arc cosine: c = p(b) * sqrt(1 - b), b = min(|x|, 1) ----

		template<bool kFast, typename L = SLayerSSE2>
		QW_FORCEINLINE typename L::Float	AcosPoly(typename L::Float b)
		{
			QW_FM_LANES(L);
			F	p;
			if constexpr (kFast)
			{
				p = Add(L::Splat(0.0747737f), Mul(b, L::Splat(-0.0188236f)));
				p = Add(L::Splat(-0.2125329f), Mul(b, p));
				p = Add(L::Splat(1.570796f), Mul(b, p));
			}
			else
			{
				p = Add(L::Splat(0.019467467f), Mul(b, L::Splat(-0.0043601324f)));
				p = Add(L::Splat(-0.045130268f), Mul(b, p));
				p = Add(L::Splat(0.08797309f), Mul(b, p));
				p = Add(L::Splat(-0.21453293f), Mul(b, p));
				p = Add(L::Splat(1.5707964f), Mul(b, p));
			}
			return p;
		}

		template<typename L = SLayerSSE2>
		QW_FORCEINLINE typename L::Float	AcosClamp(typename L::Float x) { return Min(Abs(x), L::Splat(1.0f)); }	// NaN gives 1

		// Lane form: true square root, negative branch chosen by the sign bit.
		template<bool kFast, typename L = SLayerSSE2>
		QW_FORCEINLINE typename L::Float	AcosLanes(typename L::Float x)
		{
			QW_FM_LANES(L);
			const F	b = AcosClamp<L>(x);
			const F	c = Mul(AcosPoly<kFast, L>(b), Sqrt(Sub(L::Splat(1.0f), b)));
			const F	neg = AsFloat(ShiftRightArith<31>(AsInt(x)));
			return Select(neg, Sub(L::Splat(3.1415927f), c), c);
		}

		// Scalar form: x >= 0 as a comparison (NaN takes pi - c); the fast grade
		// takes s * rsqrt(s) for the root, 0 when s is 0.
		template<bool kFast>
		QW_FORCEINLINE float	AcosScalar(float x)
		{
			const Float4	vx = In(x);
			const Float4	b = AcosClamp(vx);
			const Float4	s = SubFirst(Splat(1.0f), b);
			Float4			root;
			if constexpr (kFast)
				root = AndNot(CmpEqFirst(s, SLayerSSE2::Zero()), MulFirst(s, RSqrtEstimateFirst(s)));
			else
				root = SqrtFirst(s);
			const float		c = Out(MulFirst(AcosPoly<kFast>(b), root));
			return (x >= 0.0f) ? c : Out(SubFirst(Splat(3.1415927f), In(c)));
		}

		template<typename L = SLayerSSE2>
		QW_FORCEINLINE typename L::Float	AsinFromAcos(typename L::Float acos) { return Sub(L::Splat(1.5707964f), acos); }

		// ---- parabolic sine and cosine ----

		template<typename L = SLayerSSE2>
		QW_FORCEINLINE typename L::Float	ParabolaCorrect(typename L::Float y)
		{
			QW_FM_LANES(L);
			const F	yAbsY = Mul(y, Abs(y));
			return Add(y, Mul(L::Splat(0.22400817f), Sub(yAbsY, y)));
		}

		// y = b * (8 - 16 |b|), b in [-0.5, 0.5]
		template<typename L = SLayerSSE2>
		QW_FORCEINLINE typename L::Float	ParabolaTurns(typename L::Float b)
		{
			QW_FM_LANES(L);
			const F	k = Add(L::Splat(8.0f), Mul(L::Splat(-16.0f), Abs(b)));
			return ParabolaCorrect<L>(Mul(b, k));
		}

		template<typename L = SLayerSSE2>
		QW_FORCEINLINE typename L::Float	SinTurns(typename L::Float t) { return ParabolaTurns<L>(Sub(t, L::Splat(0.5f))); }

		template<typename L = SLayerSSE2>
		QW_FORCEINLINE typename L::Float	CosTurns(typename L::Float t)
		{
			QW_FM_LANES(L);
			F	a = Sub(t, L::Splat(0.25f));
			a = Sub(a, And(CmpGt(a, L::Splat(0.5f)), L::Splat(1.0f)));
			return ParabolaTurns<L>(a);
		}

		template<typename L = SLayerSSE2>
		QW_FORCEINLINE typename L::Float	SinBounded(typename L::Float x)
		{
			QW_FM_LANES(L);
			const F	k = Add(L::Splat(1.2732395f), Mul(L::Splat(-0.4052847f), Abs(x)));
			return ParabolaCorrect<L>(Mul(x, k));
		}

		template<typename L = SLayerSSE2>
		QW_FORCEINLINE typename L::Float	CosBounded(typename L::Float x)
		{
			QW_FM_LANES(L);
			F	a = Add(x, L::Splat(1.5707964f));
			a = Sub(a, And(CmpGt(a, L::Splat(3.1415927f)), L::Splat(6.2831855f)));
			return SinBounded<L>(a);
		}

		// c in turns (already offset for the cosine)
		template<typename L = SLayerSSE2>
		QW_FORCEINLINE typename L::Float	ParabolaWrapped(typename L::Float c)
		{
			QW_FM_LANES(L);
			const F	f = Abs(Sub(c, IntToFloat(TruncToInt(c))));
			F		d = Sub(Add(f, f), L::Splat(1.0f));
			d = Xor(d, SignBits(c));
			const F	four = L::Splat(4.0f);
			const F	y = Add(Mul(L::Splat(-4.0f), d), Mul(Mul(four, d), Abs(d)));
			return ParabolaCorrect<L>(y);
		}

		template<typename L = SLayerSSE2>
		QW_FORCEINLINE typename L::Float	SinWrapped(typename L::Float x) { return ParabolaWrapped<L>(Mul(x, L::Splat(0.15915494f))); }
		template<typename L = SLayerSSE2>
		QW_FORCEINLINE typename L::Float	CosWrapped(typename L::Float x) { return ParabolaWrapped<L>(Add(Mul(x, L::Splat(0.15915494f)), L::Splat(0.25f))); }

#undef QW_FM_LANES

		// ---- array drivers (four lanes) ----

		// Blocks of 8, then at most one of 4, then single elements; unaligned access
		// throughout, so any alignment works and the bits do not depend on it.
		template<typename TLanes>
		QW_FORCEINLINE void		Map4(const float *src, float *dst, u32 count, TLanes lanes)
		{
			u32	i = 0;
			// Two independent blocks per turn keep both halves of the pipeline busy.
			for (; i + 8 <= count; i += 8)
			{
				const Float4	a = lanes(LoadU(src + i));
				const Float4	b = lanes(LoadU(src + i + 4));
				StoreU(dst + i, a);
				StoreU(dst + i + 4, b);
			}
			if (i + 4 <= count)
			{
				StoreU(dst + i, lanes(LoadU(src + i)));
				i += 4;
			}
			for (; i < count; ++i)
				dst[i] = Out(lanes(In(src[i])));
		}

		// Blocks of kN vectors through a kernel that takes kN at once (see the
		// lock-step kernels above). The last 1 to 4 * kN - 1 elements go through
		// the same kernel from a zero-padded copy: lanes never mix, so they get the
		// bits the scalar form gives, without a scalar pass per element.
		template<u32 kN, typename TKernel>
		QW_FORCEINLINE void		MapLockstep(const float *src, float *dst, u32 count, TKernel kernel)
		{
			constexpr u32	kBlock = 4 * kN;
			u32	i = 0;
			for (; i + kBlock <= count; i += kBlock)
			{
				Float4	x[kN], r[kN];
				_Pragma("GCC unroll 8") for (u32 k = 0; k < kN; ++k)
					x[k] = LoadU(src + i + 4 * k);
				kernel(x, r);
				_Pragma("GCC unroll 8") for (u32 k = 0; k < kN; ++k)
					StoreU(dst + i + 4 * k, r[k]);
			}
			const u32	rest = count - i;
			if (rest != 0)
			{
				Float4	x[kN], r[kN];
				float	*buf = reinterpret_cast<float *>(x);
				_Pragma("GCC unroll 8") for (u32 k = 0; k < kN; ++k)
					x[k] = SLayerSSE2::Zero();
				for (u32 m = 0; m < rest; ++m)
					buf[m] = src[i + m];
				kernel(x, r);
				const float	*res = reinterpret_cast<const float *>(r);
				for (u32 m = 0; m < rest; ++m)
					dst[i + m] = res[m];
			}
		}

		// Blocks of 4, with a tail through a scalar form that differs from the
		// lanes (the arc cosine family).
		template<typename TLanes, typename TScalar>
		QW_FORCEINLINE void		Map4Tail(const float *src, float *dst, u32 count, TLanes lanes, TScalar scalar)
		{
			u32	i = 0;
			for (; i + 4 <= count; i += 4)
				StoreU(dst + i, lanes(LoadU(src + i)));
			for (; i < count; ++i)
				dst[i] = scalar(src[i]);
		}

		// Interleaved (sin, cos) pairs, walked from the end so that dst may begin
		// at src: each step reads its angles before anything lower is written.
		template<typename TPair>
		QW_FORCEINLINE void		MapInterleaved(const float *src, float *dst, u32 count, TPair pair)
		{
			u32	i = count;
			while (i >= 4)
			{
				i -= 4;
				Float4	s, c;
				pair(LoadU(src + i), s, c);
				StoreU(dst + 2 * i, InterleaveLow(s, c));
				StoreU(dst + 2 * i + 4, InterleaveHigh(s, c));
			}
			while (i > 0)
			{
				--i;
				Float4	s, c;
				pair(In(src[i]), s, c);
				dst[2 * i] = Out(s);
				dst[2 * i + 1] = Out(c);
			}
		}

		// Two outputs in one pass; each block reads its angles before writing, so
		// even an output that aliases the input gets the right values.
		template<typename TPair>
		QW_FORCEINLINE void		MapTwo(const float *src, float *sinDst, float *cosDst, u32 count, TPair pair)
		{
			u32	i = 0;
			for (; i + 4 <= count; i += 4)
			{
				Float4	s, c;
				pair(LoadU(src + i), s, c);
				StoreU(sinDst + i, s);
				StoreU(cosDst + i, c);
			}
			for (; i < count; ++i)
			{
				Float4	s, c;
				pair(In(src[i]), s, c);
				sinDst[i] = Out(s);
				cosDst[i] = Out(c);
			}
		}
	}
	}
}

// The scalar, four-lane and array forms of a one-input function, all over the
// same core. Expanded inside FastMaths, with these kernels in scope.
#define QW_FM_UNARY(Name, Core)																\
		float	Name(float x) { return Out(Core(In(x))); }									\
		Float4	Name(Float4 x) { return Core(x); }											\
		void	Name(const float *src, float *dst, u32 count)								\
		{																					\
			Map4(src, dst, count, [](Float4 v) { return Core(v); });						\
		}
