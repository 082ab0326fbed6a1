// Four-lane cores shared by the scalar, four-lane and array forms of the fast
// maths. Every form goes through these, so scalar and array results carry the
// same bits by construction. Private to the fastmaths sources; like the SIMD
// helpers, they live in the namespace of the instruction set they are built for.
#pragma once

#include "mt_simd_sse2.h"

namespace Flarewisp
{
	namespace FastMathsKernels
	{
	inline namespace QW_SIMD_ISA_NAMESPACE
	{
		using SIMD::Float4;
		using SIMD::Int4;
		using SIMD::Splat;
		using SIMD::SplatBits;
		using SIMD::Select;

		// Scalar entry: the value in lane 0, the others unused.
		QW_FORCEINLINE Float4	In(float x) { return _mm_set_ss(x); }
		QW_FORCEINLINE float	Out(Float4 v) { return _mm_cvtss_f32(v); }

		// ---- 2^x ----

		// Clamp, floor, and 2^n built in the exponent field. The minimum goes first
		// so that NaN (dropped by minps in favour of the constant) saturates high.
		QW_FORCEINLINE void		Exp2Split(Float4 x, Float4 &outF, Float4 &outScale)
		{
			x = _mm_min_ps(x, Splat(128.99998f));
			x = _mm_max_ps(x, Splat(-126.99999f));
			Float4	n = _mm_add_ps(_mm_sub_ps(_mm_add_ps(x, Splat(8388608.0f)), Splat(16777216.0f)), Splat(8388608.0f));
			n = _mm_sub_ps(n, _mm_and_ps(_mm_cmplt_ps(x, n), Splat(1.0f)));
			outF = _mm_sub_ps(x, n);
			const Int4	e = _mm_add_epi32(_mm_cvttps_epi32(n), _mm_set1_epi32(127));
			outScale = _mm_castsi128_ps(_mm_slli_epi32(e, 23));
		}

		QW_FORCEINLINE Float4	Exp2Precise(Float4 x)
		{
			Float4	f, scale;
			Exp2Split(x, f, scale);
			const Float4	f2 = _mm_mul_ps(f, f);
			const Float4	hi = _mm_add_ps(_mm_mul_ps(Splat(0.0018775767f), f), Splat(0.00898934f));
			const Float4	mid = _mm_add_ps(_mm_mul_ps(Splat(0.055826318f), f), Splat(0.24015361f));
			const Float4	lo = _mm_add_ps(_mm_mul_ps(Splat(0.6931531f), f), Splat(1.0f));
			const Float4	p = _mm_add_ps(_mm_mul_ps(f2, _mm_add_ps(_mm_mul_ps(f2, hi), mid)), lo);
			return _mm_mul_ps(p, scale);
		}

		QW_FORCEINLINE Float4	Exp2Fast(Float4 x)
		{
			Float4	f, scale;
			Exp2Split(x, f, scale);
			const Float4	f2 = _mm_mul_ps(f, f);
			const Float4	hi = _mm_add_ps(_mm_mul_ps(Splat(0.07802452f), f), Splat(0.22606716f));
			const Float4	lo = _mm_add_ps(_mm_mul_ps(Splat(0.69583356f), f), Splat(0.9999252f));
			const Float4	p = _mm_add_ps(_mm_mul_ps(hi, f2), lo);
			return _mm_mul_ps(p, scale);
		}

		QW_FORCEINLINE Float4	ExpPrecise(Float4 x) { return Exp2Precise(_mm_mul_ps(x, Splat(1.442695f))); }
		QW_FORCEINLINE Float4	ExpFast(Float4 x) { return Exp2Fast(_mm_mul_ps(x, Splat(1.442695f))); }

		// ---- log2 x ----

		QW_FORCEINLINE void		Log2Split(Float4 x, Float4 &outE, Float4 &outM)
		{
			const Int4	u = _mm_castps_si128(x);
			const Int4	e = _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(u, 23), _mm_set1_epi32(0xFF)), _mm_set1_epi32(127));
			outE = _mm_cvtepi32_ps(e);
			const Int4	mb = _mm_or_si128(_mm_and_si128(u, _mm_set1_epi32(0x7FFFFF)), _mm_set1_epi32(0x3F800000));
			outM = _mm_sub_ps(_mm_castsi128_ps(mb), Splat(1.0f));
		}

		QW_FORCEINLINE Float4	Log2Precise(Float4 x)
		{
			Float4	e, m;
			Log2Split(x, e, m);
			Float4	q = _mm_add_ps(_mm_mul_ps(Splat(-0.082130715f), m), Splat(0.321189f));
			q = _mm_sub_ps(_mm_mul_ps(q, m), Splat(0.677784f));
			q = _mm_add_ps(_mm_mul_ps(q, m), Splat(1.4387257f));
			q = _mm_mul_ps(q, m);
			return _mm_add_ps(e, q);
		}

		QW_FORCEINLINE Float4	Log2Fast(Float4 x)
		{
			Float4	e, m;
			Log2Split(x, e, m);
			Float4	q = _mm_add_ps(_mm_mul_ps(Splat(-0.34655538f), m), Splat(1.3465554f));
			q = _mm_mul_ps(q, m);
			return _mm_add_ps(e, q);
		}

		QW_FORCEINLINE Float4	LnPrecise(Float4 x) { return _mm_mul_ps(Splat(0.6931472f), Log2Precise(x)); }
		QW_FORCEINLINE Float4	LnFast(Float4 x) { return _mm_mul_ps(Splat(0.6931472f), Log2Fast(x)); }
		QW_FORCEINLINE Float4	PowPrecise(Float4 a, Float4 b) { return Exp2Precise(_mm_mul_ps(b, Log2Precise(a))); }
		QW_FORCEINLINE Float4	PowFast(Float4 a, Float4 b) { return Exp2Fast(_mm_mul_ps(b, Log2Fast(a))); }

		// ---- sine and cosine, octant reduction ----

		// Each step below is written once and run over kN independent vectors in
		// lock-step, so that their long dependency chains interleave in the
		// instruction stream instead of queueing one behind the other. Lanes never
		// mix: every vector, and every lane of it, gets the same operations in the
		// same order whatever kN is.
#define QW_FM_EACH(k)	_Pragma("GCC unroll 8") for (u32 k = 0; k < kN; ++k)

		template<u32 kN>
		struct TSinCosParts
		{
			Float4	m_S[kN];		// sine polynomial of the reduced argument
			Float4	m_C[kN];		// cosine polynomial of the reduced argument
			Int4	m_J[kN];		// even octant index
		};

		template<u32 kN>
		QW_FORCEINLINE void		SinCosReduce(const Float4 *x, TSinCosParts<kN> &p)
		{
			Float4	a[kN], y[kN], r[kN], z[kN], s[kN], c[kN];
			Int4	j[kN];
			QW_FM_EACH(k) a[k] = SIMD::Abs(x[k]);
			QW_FM_EACH(k) j[k] = _mm_cvttps_epi32(_mm_mul_ps(a[k], Splat(1.2732395f)));
			QW_FM_EACH(k) j[k] = _mm_and_si128(_mm_add_epi32(j[k], _mm_set1_epi32(1)), _mm_set1_epi32(~1));
			QW_FM_EACH(k) y[k] = _mm_cvtepi32_ps(j[k]);
			QW_FM_EACH(k) r[k] = _mm_add_ps(a[k], _mm_mul_ps(y[k], Splat(-0.78515625f)));
			QW_FM_EACH(k) r[k] = _mm_add_ps(r[k], _mm_mul_ps(y[k], Splat(-0.00024187565f)));
			QW_FM_EACH(k) r[k] = _mm_add_ps(r[k], _mm_mul_ps(y[k], Splat(-3.774895e-08f)));
			QW_FM_EACH(k) r[k] = _mm_and_ps(r[k], _mm_cmplt_ps(a[k], Splat(8388608.0f)));		// also zeroes NaN and infinity
			QW_FM_EACH(k) z[k] = _mm_mul_ps(r[k], r[k]);
			QW_FM_EACH(k) s[k] = _mm_add_ps(_mm_mul_ps(Splat(-0.00019515296f), z[k]), Splat(0.008332161f));
			QW_FM_EACH(k) c[k] = _mm_sub_ps(_mm_mul_ps(Splat(2.4433157e-05f), z[k]), Splat(0.0013887316f));
			QW_FM_EACH(k) s[k] = _mm_sub_ps(_mm_mul_ps(s[k], z[k]), Splat(0.16666655f));
			QW_FM_EACH(k) c[k] = _mm_add_ps(_mm_mul_ps(c[k], z[k]), Splat(0.041666646f));
			QW_FM_EACH(k) p.m_S[k] = _mm_add_ps(r[k], _mm_mul_ps(_mm_mul_ps(r[k], z[k]), s[k]));
			QW_FM_EACH(k) p.m_C[k] = _mm_add_ps(_mm_mul_ps(c[k], _mm_mul_ps(z[k], z[k])), _mm_sub_ps(Splat(1.0f), _mm_mul_ps(Splat(0.5f), z[k])));
			QW_FM_EACH(k) p.m_J[k] = j[k];
		}

		// Lanes whose octant calls for the other polynomial: bit 1 of j spread over
		// the lane by two shifts, which need no constants.
		QW_FORCEINLINE Float4	SwapMask(Int4 j) { return _mm_castsi128_ps(_mm_srai_epi32(_mm_slli_epi32(j, 30), 31)); }

		template<u32 kN>
		QW_FORCEINLINE void		SinFromParts(const TSinCosParts<kN> &p, const Float4 *x, Float4 *out)
		{
			QW_FM_EACH(k)
			{
				const Float4	v = Select(SwapMask(p.m_J[k]), p.m_C[k], p.m_S[k]);
				const Float4	octSign = _mm_castsi128_ps(_mm_slli_epi32(p.m_J[k], 29));		// bit 2 of j into the sign bit
				out[k] = _mm_xor_ps(v, SIMD::SignBits(_mm_xor_ps(x[k], octSign)));
			}
		}

		template<u32 kN>
		QW_FORCEINLINE void		CosFromParts(const TSinCosParts<kN> &p, Float4 *out)
		{
			QW_FM_EACH(k)
			{
				const Float4	v = Select(SwapMask(p.m_J[k]), p.m_S[k], p.m_C[k]);
				const Int4		jm2 = _mm_sub_epi32(p.m_J[k], _mm_set1_epi32(2));
				const Float4	neg = _mm_andnot_ps(_mm_castsi128_ps(_mm_slli_epi32(jm2, 29)), SplatBits(0x80000000u));
				out[k] = _mm_xor_ps(v, neg);
			}
		}

		template<u32 kN>
		QW_FORCEINLINE void		SinPrecise(const Float4 *x, Float4 *out)
		{
			TSinCosParts<kN>	p;
			SinCosReduce<kN>(x, p);
			SinFromParts<kN>(p, x, out);
		}

		template<u32 kN>
		QW_FORCEINLINE void		CosPrecise(const Float4 *x, Float4 *out)
		{
			TSinCosParts<kN>	p;
			SinCosReduce<kN>(x, p);
			CosFromParts<kN>(p, out);
		}

		template<u32 kN>
		QW_FORCEINLINE void		SinCosPrecise(const Float4 *x, Float4 *outSin, Float4 *outCos)
		{
			TSinCosParts<kN>	p;
			SinCosReduce<kN>(x, p);
			SinFromParts<kN>(p, x, outSin);
			CosFromParts<kN>(p, outCos);
		}

#undef QW_FM_EACH

		QW_FORCEINLINE Float4	SinPrecise(Float4 x) { Float4 r; SinPrecise<1>(&x, &r); return r; }
		QW_FORCEINLINE Float4	CosPrecise(Float4 x) { Float4 r; CosPrecise<1>(&x, &r); return r; }

		// ---- tangent ----

		template<bool kFast>
		QW_FORCEINLINE Float4	TanT(Float4 x)
		{
			const Float4	pi = Splat(3.1415927f);
			const Float4	halfPi = Splat(1.5707964f);
			const Float4	quarterPi = Splat(0.7853982f);
			const Float4	k = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_mul_ps(x, Splat(0.31830987f))));
			Float4	r = _mm_sub_ps(x, _mm_mul_ps(pi, k));
			const Float4	outside = _mm_cmpgt_ps(SIMD::Abs(r), halfPi);
			const Float4	shift = Select(_mm_cmpgt_ps(r, halfPi), _mm_sub_ps(r, pi), _mm_add_ps(r, pi));
			r = Select(outside, shift, r);
			const Float4	above = _mm_cmpgt_ps(r, quarterPi);
			const Float4	below = _mm_cmplt_ps(r, SIMD::Negate(quarterPi));
			Float4	e = Select(above, _mm_sub_ps(r, quarterPi), r);
			e = Select(below, _mm_add_ps(r, quarterPi), e);
			const Float4	e2 = _mm_mul_ps(e, e);
			Float4	poly;
			if constexpr (kFast)
				poly = _mm_add_ps(Splat(0.3140132f), _mm_mul_ps(e2, Splat(0.20903948f)));
			else
			{
				poly = _mm_add_ps(Splat(0.11261037f), _mm_mul_ps(e2, Splat(0.0983521f)));
				poly = _mm_add_ps(Splat(0.33607215f), _mm_mul_ps(e2, poly));
			}
			const Float4	one = Splat(1.0f);
			const Float4	t = _mm_mul_ps(e, _mm_add_ps(one, _mm_mul_ps(e2, poly)));
			// Folded lanes: (t + 1) / (1 - t) above, (t - 1) / (t + 1) below; others t / 1.
			Float4	num = Select(above, _mm_add_ps(t, one), t);
			num = Select(below, _mm_sub_ps(t, one), num);
			Float4	den = Select(above, _mm_sub_ps(one, t), one);
			den = Select(below, _mm_add_ps(t, one), den);
			return _mm_div_ps(num, den);
		}

		// ---- arc tangent ----

		template<bool kFast>
		QW_FORCEINLINE Float4	AtanT(Float4 x)
		{
			const Float4	one = Splat(1.0f);
			const Float4	inside = _mm_cmple_ps(SIMD::Abs(x), one);
			const Float4	negX = _mm_sub_ps(_mm_setzero_ps(), x);
			const Float4	inv = kFast ? _mm_rcp_ps(negX) : _mm_div_ps(one, negX);
			const Float4	c = Select(inside, x, inv);
			const Float4	c2 = _mm_mul_ps(c, c);
			Float4	poly;
			if constexpr (kFast)
				poly = _mm_add_ps(Splat(-0.30189478f), _mm_mul_ps(c2, Splat(0.08729295f)));
			else
			{
				poly = _mm_add_ps(Splat(0.15342996f), _mm_mul_ps(c2, Splat(-0.04233021f)));
				poly = _mm_add_ps(Splat(-0.32570156f), _mm_mul_ps(c2, poly));
			}
			poly = _mm_mul_ps(c, _mm_add_ps(one, _mm_mul_ps(c2, poly)));
			const Float4	halfPi = Splat(1.5707964f);
			Float4	offset = Select(_mm_cmpgt_ps(x, one), halfPi, SIMD::Negate(halfPi));
			offset = _mm_andnot_ps(inside, offset);
			return _mm_add_ps(offset, poly);
		}

		template<bool kFast>
		QW_FORCEINLINE Float4	Atan2T(Float4 y, Float4 x)
		{
			const Float4	zero = _mm_setzero_ps();
			const Float4	d = _mm_div_ps(y, x);
			const Float4	part = _mm_and_ps(AtanT<kFast>(d), _mm_cmpneq_ps(x, zero));
			const Float4	signedHalfPi = _mm_or_ps(Splat(1.5707964f), SIMD::SignBits(y));
			Float4	h = _mm_and_ps(_mm_cmpeq_ps(x, zero), signedHalfPi);
			h = _mm_or_ps(h, _mm_and_ps(_mm_cmplt_ps(x, zero), _mm_add_ps(signedHalfPi, signedHalfPi)));
			return _mm_add_ps(part, h);
		}

		// ---- arc cosine: c = p(b) * sqrt(1 - b), b = min(|x|, 1) ----

		template<bool kFast>
		QW_FORCEINLINE Float4	AcosPoly(Float4 b)
		{
			Float4	p;
			if constexpr (kFast)
			{
				p = _mm_add_ps(Splat(0.0747737f), _mm_mul_ps(b, Splat(-0.0188236f)));
				p = _mm_add_ps(Splat(-0.2125329f), _mm_mul_ps(b, p));
				p = _mm_add_ps(Splat(1.570796f), _mm_mul_ps(b, p));
			}
			else
			{
				p = _mm_add_ps(Splat(0.019467467f), _mm_mul_ps(b, Splat(-0.0043601324f)));
				p = _mm_add_ps(Splat(-0.045130268f), _mm_mul_ps(b, p));
				p = _mm_add_ps(Splat(0.08797309f), _mm_mul_ps(b, p));
				p = _mm_add_ps(Splat(-0.21453293f), _mm_mul_ps(b, p));
				p = _mm_add_ps(Splat(1.5707964f), _mm_mul_ps(b, p));
			}
			return p;
		}

		QW_FORCEINLINE Float4	AcosClamp(Float4 x) { return _mm_min_ps(SIMD::Abs(x), Splat(1.0f)); }	// NaN gives 1

		// Four-lane form: true square root, negative branch chosen by the sign bit.
		template<bool kFast>
		QW_FORCEINLINE Float4	AcosLanes(Float4 x)
		{
			const Float4	b = AcosClamp(x);
			const Float4	c = _mm_mul_ps(AcosPoly<kFast>(b), _mm_sqrt_ps(_mm_sub_ps(Splat(1.0f), b)));
			const Float4	neg = _mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(x), 31));
			return Select(neg, _mm_sub_ps(Splat(3.1415927f), c), c);
		}

		// Scalar form: x >= 0 as a comparison (NaN takes pi - c); the fast grade
		// takes s * rsqrt(s) for the root, 0 when s is 0.
		template<bool kFast>
		QW_FORCEINLINE float	AcosScalar(float x)
		{
			const Float4	vx = In(x);
			const Float4	b = AcosClamp(vx);
			const Float4	s = _mm_sub_ss(Splat(1.0f), b);
			Float4			root;
			if constexpr (kFast)
				root = _mm_andnot_ps(_mm_cmpeq_ss(s, _mm_setzero_ps()), _mm_mul_ss(s, _mm_rsqrt_ss(s)));
			else
				root = _mm_sqrt_ss(s);
			const float		c = Out(_mm_mul_ss(AcosPoly<kFast>(b), root));
			return (x >= 0.0f) ? c : Out(_mm_sub_ss(Splat(3.1415927f), In(c)));
		}

		QW_FORCEINLINE Float4	AsinFromAcos(Float4 acos) { return _mm_sub_ps(Splat(1.5707964f), acos); }

		// ---- parabolic sine and cosine ----

		QW_FORCEINLINE Float4	ParabolaCorrect(Float4 y)
		{
			const Float4	yAbsY = _mm_mul_ps(y, SIMD::Abs(y));
			return _mm_add_ps(y, _mm_mul_ps(Splat(0.22400817f), _mm_sub_ps(yAbsY, y)));
		}

		// y = b * (8 - 16 |b|), b in [-0.5, 0.5]
		QW_FORCEINLINE Float4	ParabolaTurns(Float4 b)
		{
			const Float4	k = _mm_add_ps(Splat(8.0f), _mm_mul_ps(Splat(-16.0f), SIMD::Abs(b)));
			return ParabolaCorrect(_mm_mul_ps(b, k));
		}

		QW_FORCEINLINE Float4	SinTurns(Float4 t) { return ParabolaTurns(_mm_sub_ps(t, Splat(0.5f))); }

		QW_FORCEINLINE Float4	CosTurns(Float4 t)
		{
			Float4	a = _mm_sub_ps(t, Splat(0.25f));
			a = _mm_sub_ps(a, _mm_and_ps(_mm_cmpgt_ps(a, Splat(0.5f)), Splat(1.0f)));
			return ParabolaTurns(a);
		}

		QW_FORCEINLINE Float4	SinBounded(Float4 x)
		{
			const Float4	k = _mm_add_ps(Splat(1.2732395f), _mm_mul_ps(Splat(-0.4052847f), SIMD::Abs(x)));
			return ParabolaCorrect(_mm_mul_ps(x, k));
		}

		QW_FORCEINLINE Float4	CosBounded(Float4 x)
		{
			Float4	a = _mm_add_ps(x, Splat(1.5707964f));
			a = _mm_sub_ps(a, _mm_and_ps(_mm_cmpgt_ps(a, Splat(3.1415927f)), Splat(6.2831855f)));
			return SinBounded(a);
		}

		// c in turns (already offset for the cosine)
		QW_FORCEINLINE Float4	ParabolaWrapped(Float4 c)
		{
			const Float4	f = SIMD::Abs(_mm_sub_ps(c, _mm_cvtepi32_ps(_mm_cvttps_epi32(c))));
			Float4	d = _mm_sub_ps(_mm_add_ps(f, f), Splat(1.0f));
			d = _mm_xor_ps(d, SIMD::SignBits(c));
			const Float4	four = Splat(4.0f);
			const Float4	y = _mm_add_ps(_mm_mul_ps(Splat(-4.0f), d), _mm_mul_ps(_mm_mul_ps(four, d), SIMD::Abs(d)));
			return ParabolaCorrect(y);
		}

		QW_FORCEINLINE Float4	SinWrapped(Float4 x) { return ParabolaWrapped(_mm_mul_ps(x, Splat(0.15915494f))); }
		QW_FORCEINLINE Float4	CosWrapped(Float4 x) { return ParabolaWrapped(_mm_add_ps(_mm_mul_ps(x, Splat(0.15915494f)), Splat(0.25f))); }

		// ---- array drivers ----

		// Blocks of 8, then at most one of 4, then single elements; unaligned access
		// throughout, so any alignment works and the bits do not depend on it.
		template<typename TLanes>
		QW_FORCEINLINE void		Map4(const float *src, float *dst, u32 count, TLanes lanes)
		{
			u32	i = 0;
			// Two independent blocks per turn keep both halves of the pipeline busy.
			for (; i + 8 <= count; i += 8)
			{
				const Float4	a = lanes(_mm_loadu_ps(src + i));
				const Float4	b = lanes(_mm_loadu_ps(src + i + 4));
				_mm_storeu_ps(dst + i, a);
				_mm_storeu_ps(dst + i + 4, b);
			}
			if (i + 4 <= count)
			{
				_mm_storeu_ps(dst + i, lanes(_mm_loadu_ps(src + i)));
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
					x[k] = _mm_loadu_ps(src + i + 4 * k);
				kernel(x, r);
				_Pragma("GCC unroll 8") for (u32 k = 0; k < kN; ++k)
					_mm_storeu_ps(dst + i + 4 * k, r[k]);
			}
			const u32	rest = count - i;
			if (rest != 0)
			{
				Float4	x[kN], r[kN];
				float	*buf = reinterpret_cast<float *>(x);
				_Pragma("GCC unroll 8") for (u32 k = 0; k < kN; ++k)
					x[k] = _mm_setzero_ps();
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
				_mm_storeu_ps(dst + i, lanes(_mm_loadu_ps(src + i)));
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
				pair(_mm_loadu_ps(src + i), s, c);
				_mm_storeu_ps(dst + 2 * i, _mm_unpacklo_ps(s, c));
				_mm_storeu_ps(dst + 2 * i + 4, _mm_unpackhi_ps(s, c));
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
				pair(_mm_loadu_ps(src + i), s, c);
				_mm_storeu_ps(sinDst + i, s);
				_mm_storeu_ps(cosDst + i, c);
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
