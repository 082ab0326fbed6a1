// The curve kernels' shared machinery: time clamping, segment location for
// groups of 4 samples and for single samples, and the per-type evaluation of
// one segment. Private to the curve units; each unit instantiates it for its
// element type.
//
// Location rule, on every path: segment i = number of interior keys t(k)
// (1 <= k <= n-2) with t(k) < w. For sorted keys the halving search and the
// compare-and-count of the short curves give the same index, so a sample's
// segment never depends on whether it falls in a group or in the tail.
#pragma once

#include <emmintrin.h>

#include "mt_curve.h"
#include "kr_assert.h"

namespace Flarewisp
{
	namespace CurveKernels
	{
		enum EKind { Kind_Point, Kind_Linear, Kind_Hermite };

		static constexpr u32	kMaxUnrolledKeys = 7;		// one code path per key count up to this
		static constexpr u32	kMaxCountedKeys = 16;		// compare-and-count beats the search up to this

		// 8-byte loads and stores at any float alignment.
		QW_FORCEINLINE __m128	Load2(const float *p) { return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); }
		QW_FORCEINLINE void		Store2(float *p, __m128 v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(v)); }

		QW_FORCEINLINE float	ClampTime(float s, float t0, float tn)
		{
			const float	w = s > t0 ? s : t0;	// NaN becomes t0
			return w < tn ? w : tn;
		}

		QW_FORCEINLINE float	ClampUnit(float x)
		{
			x = x > 0.0f ? x : 0.0f;			// NaN (0/0 of a zero-length segment) becomes 0
			return x < 1.0f ? x : 1.0f;
		}

		QW_FORCEINLINE __m128	ClampUnit4(__m128 x)
		{
			return _mm_min_ps(_mm_max_ps(x, _mm_setzero_ps()), _mm_set1_ps(1.0f));
		}

		// The branch-free halving search over the n-1 segments: the last segment
		// whose start time is below w (0 when there is none). The span shrinks
		// by the same amount whatever the comparison gives, so 4 lanes search in
		// lockstep with no branch on the data. For sorted keys this is the count
		// of interior keys below w.
		QW_FORCEINLINE u32	SearchSegment(const float *t, u32 n, float w)
		{
			u32	lo = 0;
			for (u32 len = n - 1; len > 1; )
			{
				const u32	half = len / 2;
				lo = t[lo + half] < w ? lo + half : lo;
				len -= half;
			}
			return lo;
		}

		QW_FORCEINLINE void	SearchSegments4(const float *t, u32 n, const float *w, s32 *out)
		{
			u32	lo0 = 0, lo1 = 0, lo2 = 0, lo3 = 0;
			for (u32 len = n - 1; len > 1; )
			{
				const u32	half = len / 2;
				lo0 = t[lo0 + half] < w[0] ? lo0 + half : lo0;
				lo1 = t[lo1 + half] < w[1] ? lo1 + half : lo1;
				lo2 = t[lo2 + half] < w[2] ? lo2 + half : lo2;
				lo3 = t[lo3 + half] < w[3] ? lo3 + half : lo3;
				len -= half;
			}
			out[0] = s32(lo0);
			out[1] = s32(lo1);
			out[2] = s32(lo2);
			out[3] = s32(lo3);
		}

		// Per-call constants.
		struct SCurveFrame
		{
			const float	*m_Times;
			u32			m_KeyCount;
			float		m_T0;
			float		m_TN;
			__m128		m_T0x4;
			__m128		m_TNx4;
			// Short curves only: the interior key times, broadcast.
			bool		m_Counted;
			__m128		m_Interior[kMaxCountedKeys - 2];

			// counted: locate groups by compare-and-count (needs n <= kMaxCountedKeys).
			SCurveFrame(const float *times, u32 n, bool counted)
			:	m_Times(times), m_KeyCount(n), m_T0(times[0]), m_TN(times[n - 1]), m_Counted(counted && n <= kMaxCountedKeys)
			{
				m_T0x4 = _mm_set1_ps(m_T0);
				m_TNx4 = _mm_set1_ps(m_TN);
				if (m_Counted)
				{
					for (u32 k = 1; k + 1 < n; ++k)
						m_Interior[k - 1] = _mm_set1_ps(times[k]);
				}
			}
		};

		// The location of 4 samples: segment per lane, unit parameter, clamped time.
		struct SLocated4
		{
			alignas(16) s32	m_Seg[4];
			__m128			m_X;
			__m128			m_W;
		};

		// x = (w - t(i)) * (1 / (t(i+1) - t(i))) per lane, clamped into [0, 1];
		// both key times of a segment come with one 8-byte load.
		QW_FORCEINLINE __m128	SegmentFraction(const float *t, const s32 *seg, __m128 w)
		{
			const __m128	p01 = _mm_loadh_pi(Load2(t + seg[0]), reinterpret_cast<const __m64*>(t + seg[1]));
			const __m128	p23 = _mm_loadh_pi(Load2(t + seg[2]), reinterpret_cast<const __m64*>(t + seg[3]));
			const __m128	ti = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
			const __m128	ti1 = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
			const __m128	r = _mm_div_ps(_mm_set1_ps(1.0f), _mm_sub_ps(ti1, ti));
			return ClampUnit4(_mm_mul_ps(_mm_sub_ps(w, ti), r));
		}

		template<u32 _KeyCount>
		QW_FORCEINLINE void	LocateGroup(const SCurveFrame &frame, const float *sampleTimes, SLocated4 &out)
		{
			const __m128	w = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(sampleTimes), frame.m_T0x4), frame.m_TNx4);
			out.m_W = w;
			const float		*t = frame.m_Times;
			if constexpr (_KeyCount == 2)
			{
				// One segment: nothing to locate.
				_mm_store_si128(reinterpret_cast<__m128i*>(out.m_Seg), _mm_setzero_si128());
				const __m128	r = _mm_div_ps(_mm_set1_ps(1.0f), _mm_sub_ps(_mm_set1_ps(t[1]), frame.m_T0x4));
				out.m_X = ClampUnit4(_mm_mul_ps(_mm_sub_ps(w, frame.m_T0x4), r));
			}
			else if constexpr (_KeyCount >= 3 && _KeyCount <= kMaxUnrolledKeys)
			{
				// Compare against every interior key at once; each true lane (-1)
				// moves its segment one further.
				__m128i	seg = _mm_setzero_si128();
				for (u32 k = 0; k + 2 < _KeyCount; ++k)
					seg = _mm_sub_epi32(seg, _mm_castps_si128(_mm_cmplt_ps(frame.m_Interior[k], w)));
				_mm_store_si128(reinterpret_cast<__m128i*>(out.m_Seg), seg);
				out.m_X = SegmentFraction(t, out.m_Seg, w);
			}
			else if (frame.m_Counted)
			{
				__m128i		seg = _mm_setzero_si128();
				const u32	interior = frame.m_KeyCount - 2;
				for (u32 k = 0; k < interior; ++k)
					seg = _mm_sub_epi32(seg, _mm_castps_si128(_mm_cmplt_ps(frame.m_Interior[k], w)));
				_mm_store_si128(reinterpret_cast<__m128i*>(out.m_Seg), seg);
				out.m_X = SegmentFraction(t, out.m_Seg, w);
			}
			else
			{
				alignas(16) float	ws[4];
				_mm_store_ps(ws, w);
				SearchSegments4(t, frame.m_KeyCount, ws, out.m_Seg);
				out.m_X = SegmentFraction(t, out.m_Seg, w);
			}
		}

		struct SLocated1
		{
			u32		m_Seg;
			float	m_X;
			float	m_W;
		};

		QW_FORCEINLINE SLocated1	LocateOne(const SCurveFrame &frame, float sampleTime)
		{
			const float	*t = frame.m_Times;
			SLocated1	out;
			out.m_W = ClampTime(sampleTime, frame.m_T0, frame.m_TN);
			out.m_Seg = SearchSegment(t, frame.m_KeyCount, out.m_W);
			out.m_X = ClampUnit((out.m_W - t[out.m_Seg]) / (t[out.m_Seg + 1] - t[out.m_Seg]));
			return out;
		}

		// Hermite basis, in the order that keeps the group and single paths equal.
		struct SHermite4
		{
			__m128	h10, h11, h01;
			explicit SHermite4(__m128 x)
			{
				const __m128	x2 = _mm_mul_ps(x, x);
				const __m128	x3 = _mm_mul_ps(x2, x);
				h11 = _mm_sub_ps(x3, x2);
				h10 = _mm_add_ps(_mm_sub_ps(x, x2), h11);
				h01 = _mm_sub_ps(x2, _mm_add_ps(h11, h11));
			}
		};

		struct SHermite1
		{
			float	h10, h11, h01;
			explicit SHermite1(float x)
			{
				const float	x2 = x * x;
				const float	x3 = x2 * x;
				h11 = x3 - x2;
				h10 = (x - x2) + h11;
				h01 = x2 - (h11 + h11);
			}
		};

		// One segment value, 4 lanes of one component: a = V(i), b = V(i+1),
		// ta = T(2i+1), tb = T(2i+2).
		template<EKind _Kind>
		QW_FORCEINLINE __m128	Blend4(__m128 a, __m128 b, __m128 ta, __m128 tb, __m128 x, const SHermite4 &h)
		{
			if constexpr (_Kind == Kind_Linear)
				return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), x));
			else
			{
				const __m128	tangents = _mm_add_ps(_mm_mul_ps(h.h10, ta), _mm_mul_ps(h.h11, tb));
				return _mm_add_ps(tangents, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(b, a), h.h01), a));
			}
		}

		template<EKind _Kind>
		QW_FORCEINLINE float	Blend1(float a, float b, float ta, float tb, float x, const SHermite1 &h)
		{
			if constexpr (_Kind == Kind_Linear)
				return a + (b - a) * x;
			else
			{
				const float	tangents = h.h10 * ta + h.h11 * tb;
				return tangents + ((b - a) * h.h01 + a);
			}
		}

		//----------------------------------------------------------------------------
		// CFloat1 / CFloat2 / CFloat4 kernels. _Components floats per element,
		// _StrideCheck::Report<Site>() reports an unsupported stride once per site.

		template<u32 _Components, bool _UseLimits, EKind _Kind>
		struct TVectorKernel
		{
			static constexpr u32	kSize = _Components * sizeof(float);

			const float	*m_Values;
			const float	*m_Tangents;
			u8			*m_Out;
			u32			m_Stride;
			bool		m_Dense;
			float		m_Lo[4];
			float		m_Hi[4];
			__m128		m_Lo4;		// CFloat4: the limits as one register; CFloat1/2: per component broadcasts
			__m128		m_Hi4;
			__m128		m_LoC[2];
			__m128		m_HiC[2];

			float		*OutAt(u32 j) const { return reinterpret_cast<float*>(m_Out + u64(j) * m_Stride); }

			QW_FORCEINLINE float	Limit1(float r, u32 c) const
			{
				if constexpr (_UseLimits)
				{
					r = r > m_Lo[c] ? r : m_Lo[c];
					r = r < m_Hi[c] ? r : m_Hi[c];
				}
				return r;
			}

			QW_FORCEINLINE __m128	LimitC(__m128 r, u32 c) const
			{
				if constexpr (_UseLimits)
					return _mm_min_ps(_mm_max_ps(r, m_LoC[c]), m_HiC[c]);
				return r;
			}

			QW_FORCEINLINE __m128	Limit4(__m128 r) const
			{
				if constexpr (_UseLimits)
					return _mm_min_ps(_mm_max_ps(r, m_Lo4), m_Hi4);
				return r;
			}

			// For 4 lanes, the elements at base + (k*stride + offset) and the next
			// one, split per component: first[c], second[c]. stride is 1 for
			// values, 2 for tangents (offset 1: the outgoing tangent of key k).
			static QW_FORCEINLINE void	LoadPairs(const float *base, const s32 *key, u32 offset, __m128 *first, __m128 *second)
			{
				const u32	step = offset != 0 ? 2 : 1;
				if constexpr (_Components == 1)
				{
					const __m128	p01 = _mm_loadh_pi(Load2(base + step * key[0] + offset), reinterpret_cast<const __m64*>(base + step * key[1] + offset));
					const __m128	p23 = _mm_loadh_pi(Load2(base + step * key[2] + offset), reinterpret_cast<const __m64*>(base + step * key[3] + offset));
					first[0] = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
					second[0] = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
				}
				else
				{
					__m128	q0 = _mm_loadu_ps(base + 2 * (step * key[0] + offset));
					__m128	q1 = _mm_loadu_ps(base + 2 * (step * key[1] + offset));
					__m128	q2 = _mm_loadu_ps(base + 2 * (step * key[2] + offset));
					__m128	q3 = _mm_loadu_ps(base + 2 * (step * key[3] + offset));
					_MM_TRANSPOSE4_PS(q0, q1, q2, q3);
					first[0] = q0;
					first[1] = q1;
					second[0] = q2;
					second[1] = q3;
				}
			}

			// 4 samples starting at output element j.
			QW_FORCEINLINE void	Group(const SCurveFrame &frame, const SLocated4 &loc, u32 j) const
			{
				const s32	*s = loc.m_Seg;
				s32			key[4] = { s[0], s[1], s[2], s[3] };
				if constexpr (_Kind == Kind_Point)
				{
					// The last key from its own time on.
					alignas(16) s32	atEnd[4];
					_mm_store_si128(reinterpret_cast<__m128i*>(atEnd), _mm_castps_si128(_mm_cmpeq_ps(loc.m_W, frame.m_TNx4)));
					for (u32 l = 0; l < 4; ++l)
						key[l] -= atEnd[l];
				}
				if constexpr (_Components == 4)
				{
					alignas(16) float	xs[4];
					_mm_store_ps(xs, loc.m_X);
					for (u32 l = 0; l < 4; ++l)
					{
						const float	*v = m_Values + 4 * key[l];
						__m128		r;
						if constexpr (_Kind == Kind_Point)
							r = _mm_loadu_ps(v);
						else if constexpr (_Kind == Kind_Linear)
						{
							const __m128	a = _mm_loadu_ps(v);
							r = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(v + 4), a), _mm_set1_ps(xs[l])));
						}
						else
						{
							const __m128	x = _mm_set1_ps(xs[l]);
							const float		*tg = m_Tangents + 8 * key[l] + 4;
							r = Blend4<_Kind>(_mm_loadu_ps(v), _mm_loadu_ps(v + 4), _mm_loadu_ps(tg), _mm_loadu_ps(tg + 4), x, SHermite4(x));
						}
						_mm_storeu_ps(OutAt(j + l), Limit4(r));
					}
				}
				else
				{
					__m128	r[2];
					const SHermite4	h(_Kind == Kind_Hermite ? loc.m_X : _mm_setzero_ps());
					if constexpr (_Kind == Kind_Point)
					{
						for (u32 c = 0; c < _Components; ++c)
						{
							const float	*v = m_Values + c;
							r[c] = LimitC(_mm_setr_ps(v[_Components * key[0]], v[_Components * key[1]], v[_Components * key[2]], v[_Components * key[3]]), c);
						}
					}
					else
					{
						// The two keys of a segment (and its two tangents) lie side
						// by side: one load per lane fetches both.
						__m128	a[2], b[2], ta[2], tb[2];
						LoadPairs(m_Values, key, 0, a, b);
						if constexpr (_Kind == Kind_Hermite)
							LoadPairs(m_Tangents, key, 1, ta, tb);
						for (u32 c = 0; c < _Components; ++c)
							r[c] = LimitC(Blend4<_Kind>(a[c], b[c], _Kind == Kind_Hermite ? ta[c] : a[c], _Kind == Kind_Hermite ? tb[c] : b[c], loc.m_X, h), c);
					}
					if (m_Dense)
					{
						float	*o = OutAt(j);
						if constexpr (_Components == 1)
							_mm_storeu_ps(o, r[0]);
						else
						{
							_mm_storeu_ps(o, _mm_unpacklo_ps(r[0], r[1]));
							_mm_storeu_ps(o + 4, _mm_unpackhi_ps(r[0], r[1]));
						}
					}
					else
					{
						alignas(16) float	lanes[2][4];
						for (u32 c = 0; c < _Components; ++c)
							_mm_store_ps(lanes[c], r[c]);
						for (u32 l = 0; l < 4; ++l)
						{
							float	*o = OutAt(j + l);
							for (u32 c = 0; c < _Components; ++c)
								o[c] = lanes[c][l];
						}
					}
				}
			}

			QW_FORCEINLINE void	One(const SCurveFrame &frame, const SLocated1 &loc, u32 j) const
			{
				u32	key = loc.m_Seg;
				if constexpr (_Kind == Kind_Point)
					key += loc.m_W == frame.m_TN ? 1 : 0;
				const float		*v = m_Values + _Components * key;
				const SHermite1	h(_Kind == Kind_Hermite ? loc.m_X : 0.0f);
				float			*o = OutAt(j);
				for (u32 c = 0; c < _Components; ++c)
				{
					float	r;
					if constexpr (_Kind == Kind_Point)
						r = v[c];
					else if constexpr (_Kind == Kind_Linear)
						r = Blend1<_Kind>(v[c], v[c + _Components], 0.0f, 0.0f, loc.m_X, h);
					else
					{
						const float	*tg = m_Tangents + 2 * _Components * key + _Components;
						r = Blend1<_Kind>(v[c], v[c + _Components], tg[c], tg[c + _Components], loc.m_X, h);
					}
					o[c] = Limit1(r, c);
				}
			}
		};

		template<typename _Type, bool _UseLimits, EKind _Kind, u32 _KeyCount, typename _StrideCheck>
		void	RunVectorKernel(const TInterpolableVectorArrayView<_Type> *view, const TStridedMemoryView<_Type> &targetSamples, const TMemoryView<const float> &sampleTimes)
		{
			constexpr u32	kComponents = CurveInternals::TComponents<_Type>::kCount;
			typedef TVectorKernel<kComponents, _UseLimits, _Kind>	Kernel;
			const u32	count = targetSamples.Count();
			if (count == 0)
				return;
			const bool	dense = targetSamples.Stride() == Kernel::kSize || count == 1;
			if (!dense)
				_StrideCheck::template Report<_UseLimits, u32(_Kind), _KeyCount>(targetSamples);

			Kernel	kernel;
			kernel.m_Values = reinterpret_cast<const float*>(view->m_Values);
			kernel.m_Tangents = reinterpret_cast<const float*>(view->m_Tangents);
			kernel.m_Out = reinterpret_cast<u8*>(targetSamples.Data());
			kernel.m_Stride = count == 1 ? Kernel::kSize : targetSamples.Stride();
			kernel.m_Dense = dense;
			const float	*lo = reinterpret_cast<const float*>(&view->m_MinLimits);
			const float	*hi = reinterpret_cast<const float*>(&view->m_MaxLimits);
			for (u32 c = 0; c < 4; ++c)
			{
				kernel.m_Lo[c] = c < kComponents ? lo[c] : 0.0f;
				kernel.m_Hi[c] = c < kComponents ? hi[c] : 0.0f;
			}
			kernel.m_Lo4 = _mm_loadu_ps(kernel.m_Lo);
			kernel.m_Hi4 = _mm_loadu_ps(kernel.m_Hi);
			for (u32 c = 0; c < 2; ++c)
			{
				kernel.m_LoC[c] = _mm_set1_ps(kernel.m_Lo[c]);
				kernel.m_HiC[c] = _mm_set1_ps(kernel.m_Hi[c]);
			}

			const SCurveFrame	frame(view->m_Times, view->m_KeyCount, count >= 4);
			const float			*times = sampleTimes.Data();
			u32					j = 0;
			for (; j + 4 <= count; j += 4)
			{
				SLocated4	loc;
				LocateGroup<_KeyCount>(frame, times + j, loc);
				kernel.Group(frame, loc, j);
			}
			for (; j < count; ++j)
				kernel.One(frame, LocateOne(frame, times[j]), j);
		}

		// One code path per key count 2 to 7, and a general one (_KeyCount 0).
		template<typename _Type, bool _UseLimits, EKind _Kind, typename _StrideCheck>
		void	DispatchVectorKernel(const TInterpolableVectorArrayView<_Type> *view, const TStridedMemoryView<_Type> &targetSamples, const TMemoryView<const float> &sampleTimes)
		{
			switch (view->m_KeyCount)
			{
			case 2:	RunVectorKernel<_Type, _UseLimits, _Kind, 2, _StrideCheck>(view, targetSamples, sampleTimes); break;
			case 3:	RunVectorKernel<_Type, _UseLimits, _Kind, 3, _StrideCheck>(view, targetSamples, sampleTimes); break;
			case 4:	RunVectorKernel<_Type, _UseLimits, _Kind, 4, _StrideCheck>(view, targetSamples, sampleTimes); break;
			case 5:	RunVectorKernel<_Type, _UseLimits, _Kind, 5, _StrideCheck>(view, targetSamples, sampleTimes); break;
			case 6:	RunVectorKernel<_Type, _UseLimits, _Kind, 6, _StrideCheck>(view, targetSamples, sampleTimes); break;
			case 7:	RunVectorKernel<_Type, _UseLimits, _Kind, 7, _StrideCheck>(view, targetSamples, sampleTimes); break;
			default: RunVectorKernel<_Type, _UseLimits, _Kind, 0, _StrideCheck>(view, targetSamples, sampleTimes); break;
			}
		}

		//----------------------------------------------------------------------------
		// Generic kernels (CFloat3, CQuaternion): the search for every sample,
		// per-lane scalar evaluation, strided stores, limits min first.

		template<typename _Type, bool _UseLimits, EKind _Kind>
		void	RunGenericKernel(const TInterpolableVectorArrayView<_Type> *view, const TStridedMemoryView<_Type> &targetSamples, const TMemoryView<const float> &sampleTimes)
		{
			constexpr u32	kC = CurveInternals::TComponents<_Type>::kCount;
			const u32		count = targetSamples.Count();
			if (count == 0)
				return;
			const float		*values = reinterpret_cast<const float*>(view->m_Values);
			const float		*tangents = reinterpret_cast<const float*>(view->m_Tangents);
			const float		*lo = reinterpret_cast<const float*>(&view->m_MinLimits);
			const float		*hi = reinterpret_cast<const float*>(&view->m_MaxLimits);
			u8				*out = reinterpret_cast<u8*>(targetSamples.Data());
			const u32		stride = targetSamples.Stride();
			const SCurveFrame	frame(view->m_Times, view->m_KeyCount, count >= 4);

			// Each element is one register: 3 or 4 lanes, the spare lane of a
			// CFloat3 never read from memory nor written back.
			auto	load = [](const float *p) __attribute__((always_inline))
			{
				if constexpr (kC == 4)
					return _mm_loadu_ps(p);
				else
					return _mm_movelh_ps(Load2(p), _mm_load_ss(p + 2));
			};
			auto	store = [](float *p, __m128 v) __attribute__((always_inline))
			{
				if constexpr (kC == 4)
					_mm_storeu_ps(p, v);
				else
				{
					Store2(p, v);
					_mm_store_ss(p + 2, _mm_movehl_ps(v, v));
				}
			};
			const __m128	lo4 = load(lo);
			const __m128	hi4 = load(hi);

			auto	evalOne = [&](u32 j, const SLocated1 &loc) __attribute__((always_inline))
			{
				u32	key = loc.m_Seg;
				if constexpr (_Kind == Kind_Point)
					key += loc.m_W == frame.m_TN ? 1 : 0;
				const float	*v = values + kC * key;
				__m128		r;
				if constexpr (_Kind == Kind_Point)
					r = load(v);
				else
				{
					const __m128	a = load(v);
					const __m128	b = load(v + kC);
					const __m128	x = _mm_set1_ps(loc.m_X);
					if constexpr (_Kind == Kind_Linear)
						r = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), x));
					else
					{
						const float		*tg = tangents + 2 * kC * key + kC;
						const SHermite4	h(x);
						const __m128	base = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(b, a), h.h01), a);
						r = _mm_add_ps(_mm_add_ps(base, _mm_mul_ps(h.h10, load(tg))), _mm_mul_ps(h.h11, load(tg + kC)));
					}
				}
				if constexpr (_UseLimits)
					r = _mm_max_ps(_mm_min_ps(r, hi4), lo4);
				store(reinterpret_cast<float*>(out + u64(j) * stride), r);
			};

			const float	*times = sampleTimes.Data();
			u32			j = 0;
			for (; j + 4 <= count; j += 4)
			{
				SLocated4	loc;
				LocateGroup<0>(frame, times + j, loc);
				alignas(16) float	xs[4], ws[4];
				_mm_store_ps(xs, loc.m_X);
				_mm_store_ps(ws, loc.m_W);
				for (u32 l = 0; l < 4; ++l)
					evalOne(j + l, SLocated1{ u32(loc.m_Seg[l]), xs[l], ws[l] });
			}
			for (; j < count; ++j)
				evalOne(j, LocateOne(frame, times[j]));
		}
	}
}

namespace Flarewisp
{
	namespace CurveKernels
	{
		// The stride report of each hand-vectorised type; one site per kernel,
		// limit variant and key-count branch.
		template<typename _Type> struct TStrideCheck;

		template<> struct TStrideCheck<CFloat1>
		{
			template<bool _UseLimits, u32 _Kind, u32 _KeyCount>
			static void	Report(const TStridedMemoryView<CFloat1> &targetSamples)
			{
				QW_RELEASE_ASSERT(targetSamples.Stride() == sizeof(float) || targetSamples.Count() == 1);
			}
		};

		template<> struct TStrideCheck<CFloat2>
		{
			template<bool _UseLimits, u32 _Kind, u32 _KeyCount>
			static void	Report(const TStridedMemoryView<CFloat2> &targetSamples)
			{
				QW_RELEASE_ASSERT(targetSamples.Stride() == 8 || targetSamples.Count() == 1);
			}
		};

		template<> struct TStrideCheck<CFloat4>
		{
			template<bool _UseLimits, u32 _Kind, u32 _KeyCount>
			static void	Report(const TStridedMemoryView<CFloat4> &targetSamples)
			{
				QW_RELEASE_ASSERT(targetSamples.Stride() == 0x10 || targetSamples.Count() == 1);
			}
		};

		template<typename _Type> struct TIsVectorised { static constexpr bool kValue = false; };
		template<> struct TIsVectorised<CFloat1> { static constexpr bool kValue = true; };
		template<> struct TIsVectorised<CFloat2> { static constexpr bool kValue = true; };
		template<> struct TIsVectorised<CFloat4> { static constexpr bool kValue = true; };

		template<typename _Type, bool _UseLimits, EKind _Kind>
		void	Run(const TInterpolableVectorArrayView<_Type> *view, const TStridedMemoryView<_Type> &targetSamples, const TMemoryView<const float> &sampleTimes)
		{
			if constexpr (TIsVectorised<_Type>::kValue)
				DispatchVectorKernel<_Type, _UseLimits, _Kind, TStrideCheck<_Type>>(view, targetSamples, sampleTimes);
			else
				RunGenericKernel<_Type, _UseLimits, _Kind>(view, targetSamples, sampleTimes);
		}
	}

	template<typename _Type, bool _UseLimits>
	void	TInterpolableVectorArrayView_EvalCore<_Type, _UseLimits>::_InternalEval_Point(const View *view, const TStridedMemoryView<ElementType> &targetSamples, const TMemoryView<const float> &sampleTimes)
	{
		CurveKernels::Run<ElementType, _UseLimits, CurveKernels::Kind_Point>(view, targetSamples, sampleTimes);
	}

	template<typename _Type, bool _UseLimits>
	void	TInterpolableVectorArrayView_EvalCore<_Type, _UseLimits>::_InternalEval_Linear(const View *view, const TStridedMemoryView<ElementType> &targetSamples, const TMemoryView<const float> &sampleTimes)
	{
		CurveKernels::Run<ElementType, _UseLimits, CurveKernels::Kind_Linear>(view, targetSamples, sampleTimes);
	}

	template<typename _Type, bool _UseLimits>
	void	TInterpolableVectorArrayView_EvalCore<_Type, _UseLimits>::_InternalEval_Hermite(const View *view, const TStridedMemoryView<ElementType> &targetSamples, const TMemoryView<const float> &sampleTimes)
	{
		CurveKernels::Run<ElementType, _UseLimits, CurveKernels::Kind_Hermite>(view, targetSamples, sampleTimes);
	}
}
