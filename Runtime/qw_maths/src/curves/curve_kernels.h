// The curve kernels' shared machinery: time clamping, segment location for
// groups of 4 samples and for single samples, and the per-type evaluation of
// one segment. Private to the curve units; each unit instantiates it for its
// element type.
//
// Location rule, on every path: segment i = number of interior keys t(k)
// (1 <= k <= n-2) with t(k) < w. For sorted keys the halving search and the
// compare-and-count of the short curves give the same index, so a sample's
// segment never depends on whether it falls in a group or in the tail.
//
// Faster group paths (linear and step, dense output) keep the results bit
// for bit: per-call tables hold each segment's start time, reciprocal length,
// values and value steps (for steps, the key values), computed with the very
// operations a group would do, and are either fetched by the located index
// or, on short ascending curves, chosen by the comparison masks themselves.
//
// Key counts up to a few have a code path each (see HasOwnPath); every other
// count runs the general path, whose short-curve count is unrolled.
#pragma once

#include "mt_curve.h"
#include "mt_simd_sse2.h"
#include "kr_assert.h"

#include <utility>

namespace Flarewisp
{
	namespace CurveKernels
	{
	inline namespace QW_SIMD_ISA_NAMESPACE
	{
		using namespace SIMD;

		enum EKind { Kind_Point, Kind_Linear, Kind_Hermite };

		static constexpr u32	kMaxSelectedKeys1 = 5;		// mask selection beats the indexed fetch up to this (CFloat1)
		static constexpr u32	kMaxSelectedKeys2 = 5;		// and up to this (CFloat2)
		static constexpr u32	kMaxSelectedKeys3 = 6;		// and up to this (CFloat3)
		static constexpr u32	kMaxCountedKeys = 16;		// compare-and-count beats the search up to this

		// Whether a key count has a code path of its own, else it takes the
		// general path (compare-and-count up to kMaxCountedKeys, then the
		// search). Chosen from the curve benchmarks: a path of its own pays for
		// short curves up to kMaxCountedKeys keys (the mask selections need the
		// count at compile time anyway), except where the per-lane work
		// outweighs the location: the Hermite curves of CFloat3, CFloat4 and
		// CQuaternion, CFloat4 steps above 6 keys and CFloat4 linear curves
		// above 8 run as fast on the general path, and the CFloat1/2 Hermite
		// curves above 8 keys gain too little for the code they would take.
		static constexpr u32	kMaxOwnPathKeys = kMaxCountedKeys;

		template<u32 _Components, EKind _Kind>
		constexpr bool	HasOwnPath(u32 keys)
		{
			if (keys < 2)
				return false;
			if (keys == 2)
				return true;
			if (_Kind != Kind_Hermite && keys <= (_Components == 1 ? kMaxSelectedKeys1 : _Components == 2 ? kMaxSelectedKeys2 : _Components == 3 ? kMaxSelectedKeys3 : 0))
				return true;
			if (_Kind == Kind_Hermite)
				return _Components <= 2 && keys <= 8;
			if (_Components <= 3)
				return keys <= kMaxOwnPathKeys;
			return keys <= (_Kind == Kind_Point ? 6u : 8u);
		}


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

		QW_FORCEINLINE Float4	ClampUnit4(Float4 x)
		{
			return Min(Max(x, SLayerSSE2::Zero()), Splat(1.0f));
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
			static constexpr u32	kMaxTabledSegments = 128;

			const float	*m_Times;
			u32			m_KeyCount;
			float		m_T0;
			float		m_TN;
			Float4		m_T0x4;
			Float4		m_TNx4;
			// Short curves only: the interior key times, broadcast.
			bool		m_Counted;
			Float4		m_Interior[kMaxCountedKeys - 2];
			// Enough groups to pay for per-call segment tables (at most kMaxTabledSegments).
			bool		m_Tabled;
			// counted: locate groups by compare-and-count (needs n <= kMaxCountedKeys).
			SCurveFrame(const float *times, u32 n, bool counted, u32 sampleCount)
			:	m_Times(times), m_KeyCount(n), m_T0(times[0]), m_TN(times[n - 1]), m_Counted(counted && n <= kMaxCountedKeys)
			{
				m_T0x4 = Splat(m_T0);
				m_TNx4 = Splat(m_TN);
				if (m_Counted)
				{
					for (u32 k = 1; k + 1 < n; ++k)
						m_Interior[k - 1] = Splat(times[k]);
				}
				m_Tabled = n > 2 && sampleCount >= 4 && n - 1 <= kMaxTabledSegments && sampleCount >= n - 1;
			}
		};

		// Per lane, how many of the n broadcast key times lie below w: each true
		// lane (-1) moves its count one further. Four independent sums keep the
		// chain short; integer sums in any order give the same count.
		template<u32 n>
		QW_FORCEINLINE Int4	CountBelow(const Float4 *keys, Float4 w)
		{
			Int4	a = SLayerSSE2::SplatInt(0), b = a, c = a, d = a;
			u32		k = 0;
#pragma GCC unroll 4
			for (; k + 4 <= n; k += 4)
			{
				a = Sub(a, AsInt(CmpLt(keys[k], w)));
				b = Sub(b, AsInt(CmpLt(keys[k + 1], w)));
				c = Sub(c, AsInt(CmpLt(keys[k + 2], w)));
				d = Sub(d, AsInt(CmpLt(keys[k + 3], w)));
			}
#pragma GCC unroll 4
			for (; k < n; ++k)
				a = Sub(a, AsInt(CmpLt(keys[k], w)));
			return Add(Add(a, b), Add(c, d));
		}

		// The same count for any n up to kMaxCountedKeys - 2 without a loop: one
		// jump into a fully unrolled sequence, so a curve of any short length
		// runs as if its key count had a path of its own.
		QW_FORCEINLINE Int4	CountBelowShort(const Float4 *keys, u32 n, Float4 w)
		{
			static_assert(kMaxCountedKeys - 2 == 14, "one case per interior key");
			Int4	a = SLayerSSE2::SplatInt(0), b = a, c = a, d = a;
#define QW_CURVE_COUNT(k, acc)	case k + 1: acc = Sub(acc, AsInt(CmpLt(keys[k], w))); [[fallthrough]];
			switch (n)
			{
			QW_CURVE_COUNT(13, b) QW_CURVE_COUNT(12, a) QW_CURVE_COUNT(11, d) QW_CURVE_COUNT(10, c)
			QW_CURVE_COUNT(9, b) QW_CURVE_COUNT(8, a) QW_CURVE_COUNT(7, d) QW_CURVE_COUNT(6, c)
			QW_CURVE_COUNT(5, b) QW_CURVE_COUNT(4, a) QW_CURVE_COUNT(3, d) QW_CURVE_COUNT(2, c)
			QW_CURVE_COUNT(1, b) QW_CURVE_COUNT(0, a)
			default: break;
			}
#undef QW_CURVE_COUNT
			return Add(Add(a, b), Add(c, d));
		}

		// The location of 4 samples: segment per lane, unit parameter, clamped time.
		struct SLocated4
		{
			alignas(16) s32	m_Seg[4];
			Float4			m_X;
			Float4			m_W;
		};

		// x = (w - t(i)) * (1 / (t(i+1) - t(i))) per lane, clamped into [0, 1];
		// both key times of a segment come with one 8-byte load.
		QW_FORCEINLINE Float4	SegmentFraction(const SCurveFrame &frame, const s32 *seg, Float4 w)
		{
			const float		*t = frame.m_Times;
			const Float4	p01 = LoadHigh2(Load2(t + seg[0]), t + seg[1]);
			const Float4	p23 = LoadHigh2(Load2(t + seg[2]), t + seg[3]);
			const Float4	ti = Shuffle<0, 2, 0, 2>(p01, p23);
			const Float4	ti1 = Shuffle<1, 3, 1, 3>(p01, p23);
			const Float4	r = Div(Splat(1.0f), Sub(ti1, ti));
			return ClampUnit4(Mul(Sub(w, ti), r));
		}

		template<u32 _KeyCount>
		QW_FORCEINLINE void	LocateGroup(const SCurveFrame &frame, const float *sampleTimes, SLocated4 &out)
		{
			const Float4	w = Min(Max(LoadU(sampleTimes), frame.m_T0x4), frame.m_TNx4);
			out.m_W = w;
			const float		*t = frame.m_Times;
			if constexpr (_KeyCount == 2)
			{
				// One segment: nothing to locate.
				Store(out.m_Seg, SLayerSSE2::SplatInt(0));
				const Float4	r = Div(Splat(1.0f), Sub(Splat(t[1]), frame.m_T0x4));
				out.m_X = ClampUnit4(Mul(Sub(w, frame.m_T0x4), r));
			}
			else if constexpr (_KeyCount >= 3)
			{
				// Compare against every interior key at once; each true lane (-1)
				// moves its segment one further.
				const Int4	seg = CountBelow<_KeyCount - 2>(frame.m_Interior, w);
				Store(out.m_Seg, seg);
				out.m_X = SegmentFraction(frame, out.m_Seg, w);
			}
			else if (frame.m_Counted)
			{
				const Int4	seg = CountBelowShort(frame.m_Interior, frame.m_KeyCount - 2, w);
				Store(out.m_Seg, seg);
				out.m_X = SegmentFraction(frame, out.m_Seg, w);
			}
			else
			{
				alignas(16) float	ws[4];
				Store(ws, w);
				SearchSegments4(t, frame.m_KeyCount, ws, out.m_Seg);
				out.m_X = SegmentFraction(frame, out.m_Seg, w);
			}
		}

		// The segments of 4 samples alone, by the same rule and paths as LocateGroup.
		template<u32 _KeyCount>
		QW_FORCEINLINE Float4	LocateSegments(const SCurveFrame &frame, const float *sampleTimes, s32 *seg)
		{
			const Float4	w = Min(Max(LoadU(sampleTimes), frame.m_T0x4), frame.m_TNx4);
			if constexpr (_KeyCount >= 3)
			{
				const Int4	count = CountBelow<_KeyCount - 2>(frame.m_Interior, w);
				Store(seg, count);
			}
			else if (frame.m_Counted)
			{
				const Int4	count = CountBelowShort(frame.m_Interior, frame.m_KeyCount - 2, w);
				Store(seg, count);
			}
			else
			{
				alignas(16) float	ws[4];
				Store(ws, w);
				SearchSegments4(frame.m_Times, frame.m_KeyCount, ws, seg);
			}
			return w;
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
			Float4	h10, h11, h01;
			explicit SHermite4(Float4 x)
			{
				const Float4	x2 = Mul(x, x);
				const Float4	x3 = Mul(x2, x);
				h11 = Sub(x3, x2);
				h10 = Add(Sub(x, x2), h11);
				h01 = Sub(x2, Add(h11, h11));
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
		QW_FORCEINLINE Float4	Blend4(Float4 a, Float4 b, Float4 ta, Float4 tb, Float4 x, const SHermite4 &h)
		{
			if constexpr (_Kind == Kind_Linear)
				return Add(a, Mul(Sub(b, a), x));
			else
			{
				const Float4	tangents = Add(Mul(h.h10, ta), Mul(h.h11, tb));
				return Add(tangents, Add(Mul(Sub(b, a), h.h01), a));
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
			Float4		m_Lo4;		// CFloat4: the limits as one register; CFloat1/2: per component broadcasts
			Float4		m_Hi4;
			Float4		m_LoC[2];
			Float4		m_HiC[2];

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

			QW_FORCEINLINE Float4	LimitC(Float4 r, u32 c) const
			{
				if constexpr (_UseLimits)
					return Min(Max(r, m_LoC[c]), m_HiC[c]);
				return r;
			}

			QW_FORCEINLINE Float4	Limit4(Float4 r) const
			{
				if constexpr (_UseLimits)
					return Min(Max(r, m_Lo4), m_Hi4);
				return r;
			}

			// For 4 lanes, the elements at base + (k*stride + offset) and the next
			// one, split per component: first[c], second[c]. stride is 1 for
			// values, 2 for tangents (offset 1: the outgoing tangent of key k).
			static QW_FORCEINLINE void	LoadPairs(const float *base, const s32 *key, u32 offset, Float4 *first, Float4 *second)
			{
				const u32	step = offset != 0 ? 2 : 1;
				if constexpr (_Components == 1)
				{
					const Float4	p01 = LoadHigh2(Load2(base + step * key[0] + offset), base + step * key[1] + offset);
					const Float4	p23 = LoadHigh2(Load2(base + step * key[2] + offset), base + step * key[3] + offset);
					first[0] = Shuffle<0, 2, 0, 2>(p01, p23);
					second[0] = Shuffle<1, 3, 1, 3>(p01, p23);
				}
				else
				{
					Float4	q0 = LoadU(base + 2 * (step * key[0] + offset));
					Float4	q1 = LoadU(base + 2 * (step * key[1] + offset));
					Float4	q2 = LoadU(base + 2 * (step * key[2] + offset));
					Float4	q3 = LoadU(base + 2 * (step * key[3] + offset));
					Transpose(q0, q1, q2, q3);
					first[0] = q0;
					first[1] = q1;
					second[0] = q2;
					second[1] = q3;
				}
			}

			// 4 samples starting at output element j.
			QW_FORCEINLINE void	Group(const SCurveFrame &frame, const SLocated4 &loc, u32 j) const
			{
				// The key of each lane, kept in a vector until one aligned store: a
				// copy through scalar registers would stall the reload.
				const s32		*key = loc.m_Seg;
				alignas(16) s32	pointKey[4];
				if constexpr (_Kind == Kind_Point)
				{
					Store(pointKey, Sub(LoadAligned(loc.m_Seg), AsInt(CmpEq(loc.m_W, frame.m_TNx4))));		// the last key from its own time on
					key = pointKey;
				}
				if constexpr (_Components == 4)
				{
					alignas(16) float	xs[4];
					Store(xs, loc.m_X);
					_Pragma("GCC unroll 4") for (u32 l = 0; l < 4; ++l)
					{
						const float	*v = m_Values + 4 * key[l];
						Float4		r;
						if constexpr (_Kind == Kind_Point)
							r = LoadU(v);
						else if constexpr (_Kind == Kind_Linear)
						{
							const Float4	a = LoadU(v);
							r = Add(a, Mul(Sub(LoadU(v + 4), a), Splat(xs[l])));
						}
						else
						{
							const Float4	x = Splat(xs[l]);
							const float		*tg = m_Tangents + 8 * key[l] + 4;
							r = Blend4<_Kind>(LoadU(v), LoadU(v + 4), LoadU(tg), LoadU(tg + 4), x, SHermite4(x));
						}
						StoreU(OutAt(j + l), Limit4(r));
					}
				}
				else
				{
					Float4	r[2];
					const SHermite4	h(_Kind == Kind_Hermite ? loc.m_X : SLayerSSE2::Zero());
					if constexpr (_Kind == Kind_Point)
					{
						for (u32 c = 0; c < _Components; ++c)
						{
							const float	*v = m_Values + c;
							r[c] = LimitC(Lanes(v[_Components * key[0]], v[_Components * key[1]], v[_Components * key[2]], v[_Components * key[3]]), c);
						}
					}
					else
					{
						// The two keys of a segment (and its two tangents) lie side
						// by side: one load per lane fetches both.
						Float4	a[2], b[2], ta[2], tb[2];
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
							StoreU(o, r[0]);
						else
						{
							StoreU(o, InterleaveLow(r[0], r[1]));
							StoreU(o + 4, InterleaveHigh(r[0], r[1]));
						}
					}
					else
					{
						alignas(16) float	lanes[2][4];
						for (u32 c = 0; c < _Components; ++c)
							Store(lanes[c], r[c]);
						_Pragma("GCC unroll 4") for (u32 l = 0; l < 4; ++l)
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

		// True when no key time is below the one before it (NaN times fail).
		// Then "t(k) < w" holds for a prefix of the interior keys, and the
		// count of true comparisons is the index of the last true one.
		QW_FORCEINLINE bool	KeysAscend(const float *t, u32 n)
		{
			for (u32 k = 1; k < n; ++k)
			{
				if (!(t[k - 1] <= t[k]))
					return false;
			}
			return true;
		}

		// 4 samples, one register per component, to a dense stream at element j.
		template<u32 _Components>
		QW_FORCEINLINE void	StoreDense(float *out, u32 j, const Float4 *r)
		{
			if constexpr (_Components == 1)
				StoreU(out + j, r[0]);
			else if constexpr (_Components == 2)
			{
				StoreU(out + 2 * j, InterleaveLow(r[0], r[1]));
				StoreU(out + 2 * j + 4, InterleaveHigh(r[0], r[1]));
			}
			else
			{
				// x0 x1 x2 x3 / y.. / z.. to x0 y0 z0 x1 / y1 z1 x2 y2 / z2 x3 y3 z3.
				const Float4	xy01 = InterleaveLow(r[0], r[1]);		// x0 y0 x1 y1
				const Float4	xy23 = InterleaveHigh(r[0], r[1]);		// x2 y2 x3 y3
				const Float4	z0x1 = Shuffle<0, 0, 2, 2>(r[2], xy01);	// z0 z0 x1 x1
				const Float4	z1z2 = Shuffle<1, 1, 2, 2>(r[2], r[2]);	// z1 z1 z2 z2
				const Float4	y1z1 = Shuffle<3, 3, 0, 0>(xy01, z1z2);	// y1 y1 z1 z1
				const Float4	z2z3 = Shuffle<2, 2, 3, 3>(r[2], r[2]);	// z2 z2 z3 z3
				const Float4	z2x3 = Shuffle<0, 0, 2, 2>(z2z3, xy23);	// z2 z2 x3 x3
				const Float4	y3z3 = Shuffle<3, 3, 2, 2>(xy23, z2z3);	// y3 y3 z3 z3
				StoreU(out + 3 * j, Shuffle<0, 1, 0, 2>(xy01, z0x1));
				StoreU(out + 3 * j + 4, Shuffle<0, 2, 0, 1>(y1z1, xy23));
				StoreU(out + 3 * j + 8, Shuffle<0, 2, 0, 2>(z2x3, y3z3));
			}
		}

		// CFloat1/CFloat2 linear groups on short ascending curves, dense output:
		// the segment's constants are chosen by the comparison masks rather than
		// fetched by index. Each constant starts at segment 0's and each true
		// mask toggles in the bits that turn segment k-1's into segment k's;
		// for a prefix of true masks that leaves exactly segment count's. The
		// constants are computed with the same operations as the fetched ones,
		// so the results are those of the indexed path. Returns the samples done.
		template<u32 _Components, u32 _KeyCount, typename _Kernel>
		QW_FORCEINLINE u32	SelectLinear(const _Kernel &kernel, const SCurveFrame &frame, const float *values, const float *times, u32 count)
		{
			constexpr u32	kSegments = _KeyCount - 1;
			constexpr u32	kQ = 2 + 2 * _Components;		// start time, reciprocal length, then per component value and step
			const float		*t = frame.m_Times;
			Int4			q0[kQ];
			Int4			dq[kSegments][kQ];	// segment k (k >= 1): bits of k-1 xor bits of k
			alignas(16) float	c[kSegments][kQ];
			for (u32 i = 0; i < kSegments; ++i)
			{
				const Float4	a = FirstLane(t[i]);
				const Float4	r = DivFirst(FirstLane(1.0f), SubFirst(FirstLane(t[i + 1]), a));
				c[i][0] = Lane0(a);
				c[i][1] = Lane0(r);
				for (u32 comp = 0; comp < _Components; ++comp)
				{
					const Float4	v = FirstLane(values[_Components * i + comp]);
					const Float4	d = SubFirst(FirstLane(values[_Components * (i + 1) + comp]), v);
					c[i][2 + 2 * comp] = Lane0(v);
					c[i][3 + 2 * comp] = Lane0(d);
				}
			}
			for (u32 q = 0; q < kQ; ++q)
				q0[q] = AsInt(Splat(c[0][q]));
			for (u32 i = 1; i < kSegments; ++i)
				for (u32 q = 0; q < kQ; ++q)
					dq[i][q] = Xor(AsInt(Splat(c[i][q])), AsInt(Splat(c[i - 1][q])));

			float	*out = kernel.OutAt(0);
			u32		j = 0;
			for (; j + 4 <= count; j += 4)
			{
				const Float4	w = Min(Max(LoadU(times + j), frame.m_T0x4), frame.m_TNx4);
				Int4			sel[kQ];
#pragma GCC unroll 8
				for (u32 q = 0; q < kQ; ++q)
					sel[q] = q0[q];
#pragma GCC unroll 16
				for (u32 i = 1; i < kSegments; ++i)
				{
					const Int4	m = AsInt(CmpLt(frame.m_Interior[i - 1], w));
#pragma GCC unroll 8
					for (u32 q = 0; q < kQ; ++q)
						sel[q] = Xor(sel[q], And(m, dq[i][q]));
				}
				const Float4	x = ClampUnit4(Mul(Sub(w, AsFloat(sel[0])), AsFloat(sel[1])));
				Float4			r[_Components];
#pragma GCC unroll 4
				for (u32 comp = 0; comp < _Components; ++comp)
				{
					const Float4	a = AsFloat(sel[2 + 2 * comp]);
					r[comp] = kernel.LimitC(Add(a, Mul(AsFloat(sel[3 + 2 * comp]), x)), comp);
				}
				StoreDense<_Components>(out, j, r);
			}
			return j;
		}

		// Step groups on short ascending curves, dense output: the key's values
		// are chosen by the comparison masks as SelectLinear chooses segments.
		// A lane takes key seg + e (e: the sample is at the last key's time), so
		// key k is reached when t(k) < w, or when e holds and t(k-1) < w (t(0)
		// always counts); for ascending keys both are prefixes, and each true
		// mask toggles in the bits that turn key k-1's values into key k's. The
		// values are copied bit for bit, as the fetch copies them.
		template<u32 _Components, u32 _KeyCount, typename _Kernel>
		QW_FORCEINLINE u32	SelectStep(const _Kernel &kernel, const SCurveFrame &frame, const float *values, const float *times, u32 count)
		{
			Int4	v0[_Components];
			Int4	dv[_KeyCount][_Components];		// key k (k >= 1): bits of k-1 xor bits of k
			for (u32 comp = 0; comp < _Components; ++comp)
				v0[comp] = AsInt(Splat(values[comp]));
			for (u32 k = 1; k < _KeyCount; ++k)
				for (u32 comp = 0; comp < _Components; ++comp)
					dv[k][comp] = Xor(AsInt(Splat(values[_Components * k + comp])), AsInt(Splat(values[_Components * (k - 1) + comp])));

			float	*out = kernel.OutAt(0);
			u32		j = 0;
			for (; j + 4 <= count; j += 4)
			{
				const Float4	w = Min(Max(LoadU(times + j), frame.m_T0x4), frame.m_TNx4);
				const Int4		atEnd = AsInt(CmpEq(w, frame.m_TNx4));
				Int4			sel[_Components];
#pragma GCC unroll 4
				for (u32 comp = 0; comp < _Components; ++comp)
					sel[comp] = v0[comp];
				Int4			previous = SLayerSSE2::SplatInt(-1);		// t(k-1) < w, t(0) counting as below
#pragma GCC unroll 16
				for (u32 k = 1; k < _KeyCount; ++k)
				{
					const Int4	below = k + 1 < _KeyCount ? AsInt(CmpLt(frame.m_Interior[k - 1], w)) : SLayerSSE2::SplatInt(0);
					const Int4	m = Or(below, And(atEnd, previous));
#pragma GCC unroll 4
					for (u32 comp = 0; comp < _Components; ++comp)
						sel[comp] = Xor(sel[comp], And(m, dv[k][comp]));
					previous = below;
				}
				Float4	r[_Components];
#pragma GCC unroll 4
				for (u32 comp = 0; comp < _Components; ++comp)
					r[comp] = kernel.LimitC(AsFloat(sel[comp]), comp);
				StoreDense<_Components>(out, j, r);
			}
			return j;
		}

		// CFloat1/CFloat2 linear groups, dense output: per segment a record of
		// start time, reciprocal length, values and value steps, computed with
		// the same operations as the fetched ones, so one or two loads per lane
		// replace the separate time and value fetches. Returns the samples done.
		template<u32 _Components, u32 _KeyCount, typename _Kernel>
		QW_FORCEINLINE u32	RecordLinear(const _Kernel &kernel, const SCurveFrame &frame, const float *values, const float *times, u32 j, u32 count)
		{
			constexpr u32	kR = 4 * _Components;		// floats per record: T R A0 D0 | T R A0 A1, D0 D1 - -
			const u32		segments = frame.m_KeyCount - 1;
			const float		*t = frame.m_Times;
			alignas(16) float	records[kR * SCurveFrame::kMaxTabledSegments];
			for (u32 i = 0; i < segments; ++i)
			{
				const Float4	a = FirstLane(t[i]);
				const Float4	r = DivFirst(FirstLane(1.0f), SubFirst(FirstLane(t[i + 1]), a));
				const Float4	ar = InterleaveLow(a, r);
				if constexpr (_Components == 1)
				{
					const Float4	v = FirstLane(values[i]);
					const Float4	d = SubFirst(FirstLane(values[i + 1]), v);
					Store(records + kR * i, LowHalves(ar, InterleaveLow(v, d)));
				}
				else
				{
					const Float4	v0 = FirstLane(values[2 * i]);
					const Float4	v1 = FirstLane(values[2 * i + 1]);
					const Float4	d0 = SubFirst(FirstLane(values[2 * i + 2]), v0);
					const Float4	d1 = SubFirst(FirstLane(values[2 * i + 3]), v1);
					Store(records + kR * i, LowHalves(ar, InterleaveLow(v0, v1)));
					Store(records + kR * i + 4, InterleaveLow(d0, d1));
				}
			}
			float	*out = kernel.OutAt(0);
			for (; j + 4 <= count; j += 4)
			{
				alignas(16) s32	seg[4];
				const Float4	w = LocateSegments<_KeyCount>(frame, times + j, seg);
				const float		*p0 = records + kR * seg[0];
				const float		*p1 = records + kR * seg[1];
				const float		*p2 = records + kR * seg[2];
				const float		*p3 = records + kR * seg[3];
				Float4	q0 = Load(p0);
				Float4	q1 = Load(p1);
				Float4	q2 = Load(p2);
				Float4	q3 = Load(p3);
				Transpose(q0, q1, q2, q3);
				const Float4	x = ClampUnit4(Mul(Sub(w, q0), q1));
				if constexpr (_Components == 1)
					StoreU(out + j, kernel.LimitC(Add(q2, Mul(q3, x)), 0));
				else
				{
					const Float4	d01 = InterleaveLow(Load(p0 + 4), Load(p1 + 4));	// D0 lanes 0 1, D1 lanes 0 1
					const Float4	d23 = InterleaveLow(Load(p2 + 4), Load(p3 + 4));
					const Float4	r0 = kernel.LimitC(Add(q2, Mul(LowHalves(d01, d23), x)), 0);
					const Float4	r1 = kernel.LimitC(Add(q3, Mul(HighHalves(d01, d23), x)), 1);
					StoreU(out + 2 * j, InterleaveLow(r0, r1));
					StoreU(out + 2 * j + 4, InterleaveHigh(r0, r1));
				}
			}
			return j;
		}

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
			kernel.m_Lo4 = LoadU(kernel.m_Lo);
			kernel.m_Hi4 = LoadU(kernel.m_Hi);
			for (u32 c = 0; c < 2; ++c)
			{
				kernel.m_LoC[c] = Splat(kernel.m_Lo[c]);
				kernel.m_HiC[c] = Splat(kernel.m_Hi[c]);
			}

			const SCurveFrame	frame(view->m_Times, view->m_KeyCount, count >= 4, count);
			const float			*times = sampleTimes.Data();
			u32					j = 0;
			if constexpr (kComponents <= 2 && _Kind == Kind_Linear && _KeyCount >= 2 && _KeyCount <= (kComponents == 1 ? kMaxSelectedKeys1 : kMaxSelectedKeys2))
			{
				if (count >= 4 && kernel.m_Dense && KeysAscend(view->m_Times, _KeyCount))
					j = SelectLinear<kComponents, _KeyCount>(kernel, frame, reinterpret_cast<const float*>(view->m_Values), times, count);
			}
			if constexpr (kComponents <= 2 && _Kind == Kind_Point && _KeyCount >= 2 && _KeyCount <= (kComponents == 1 ? kMaxSelectedKeys1 : kMaxSelectedKeys2))
			{
				if (count >= 4 && kernel.m_Dense && KeysAscend(view->m_Times, _KeyCount))
					j = SelectStep<kComponents, _KeyCount>(kernel, frame, reinterpret_cast<const float*>(view->m_Values), times, count);
			}
			if constexpr (kComponents == 4 && _Kind == Kind_Point && _KeyCount == 2)
			{
				// One segment: the first key, or the last one from its own time on.
				if (count >= 4 && kernel.m_Dense)
				{
					const float		*v = reinterpret_cast<const float*>(view->m_Values);
					const Float4	a = LoadU(v);
					const Float4	b = LoadU(v + 4);
					float			*o = kernel.OutAt(0);
					for (; j + 4 <= count; j += 4)
					{
						const Float4	w = Min(Max(LoadU(times + j), frame.m_T0x4), frame.m_TNx4);
						const Float4	atEnd = CmpEq(w, frame.m_TNx4);
						StoreU(o + 4 * j, kernel.Limit4(Select(Broadcast<0>(atEnd), b, a)));
						StoreU(o + 4 * j + 4, kernel.Limit4(Select(Broadcast<1>(atEnd), b, a)));
						StoreU(o + 4 * j + 8, kernel.Limit4(Select(Broadcast<2>(atEnd), b, a)));
						StoreU(o + 4 * j + 12, kernel.Limit4(Select(Broadcast<3>(atEnd), b, a)));
					}
				}
			}
			if constexpr (kComponents == 4 && _Kind == Kind_Linear && _KeyCount == 2)
			{
				// One segment: its constants, computed as a group would, stay in registers.
				if (count >= 4 && kernel.m_Dense)
				{
					const float		*v = reinterpret_cast<const float*>(view->m_Values);
					const Float4	a = LoadU(v);
					const Float4	d = Sub(LoadU(v + 4), a);
					const Float4	t0 = frame.m_T0x4;
					const Float4	r = Div(Splat(1.0f), Sub(Splat(view->m_Times[1]), t0));
					float			*o = kernel.OutAt(0);
					for (; j + 4 <= count; j += 4)
					{
						const Float4	w = Min(Max(LoadU(times + j), t0), frame.m_TNx4);
						const Float4	x = ClampUnit4(Mul(Sub(w, t0), r));
						StoreU(o + 4 * j, kernel.Limit4(Add(a, Mul(d, Broadcast<0>(x)))));
						StoreU(o + 4 * j + 4, kernel.Limit4(Add(a, Mul(d, Broadcast<1>(x)))));
						StoreU(o + 4 * j + 8, kernel.Limit4(Add(a, Mul(d, Broadcast<2>(x)))));
						StoreU(o + 4 * j + 12, kernel.Limit4(Add(a, Mul(d, Broadcast<3>(x)))));
					}
				}
			}
			if constexpr (kComponents <= 2 && _Kind == Kind_Linear && _KeyCount != 2)
			{
				if (j + 4 <= count && kernel.m_Dense && frame.m_Tabled)
					j = RecordLinear<kComponents, _KeyCount>(kernel, frame, reinterpret_cast<const float*>(view->m_Values), times, j, count);
			}
			for (; j + 4 <= count; j += 4)
			{
				SLocated4	loc;
				LocateGroup<_KeyCount>(frame, times + j, loc);
				kernel.Group(frame, loc, j);
			}
			for (; j < count; ++j)
				kernel.One(frame, LocateOne(frame, times[j]), j);
		}

		template<typename _Type>
		using FRunKernel = void (*)(const TInterpolableVectorArrayView<_Type> *view, const TStridedMemoryView<_Type> &targetSamples, const TMemoryView<const float> &sampleTimes);

		// The vector kernel of one key count, or the general one where that count
		// has no path of its own.
		template<typename _Type, bool _UseLimits, EKind _Kind, typename _StrideCheck, u32 _KeyCount>
		constexpr FRunKernel<_Type>	VectorPath()
		{
			if constexpr (HasOwnPath<CurveInternals::TComponents<_Type>::kCount, _Kind>(_KeyCount))
				return &RunVectorKernel<_Type, _UseLimits, _Kind, _KeyCount, _StrideCheck>;
			else
				return &RunVectorKernel<_Type, _UseLimits, _Kind, 0, _StrideCheck>;
		}

		template<typename _Type, bool _UseLimits, EKind _Kind, typename _StrideCheck, u32... _KeyCounts>
		QW_FORCEINLINE void	DispatchVectorKernel(std::integer_sequence<u32, _KeyCounts...>, const TInterpolableVectorArrayView<_Type> *view, const TStridedMemoryView<_Type> &targetSamples, const TMemoryView<const float> &sampleTimes)
		{
			static constexpr FRunKernel<_Type>	kPaths[] = { VectorPath<_Type, _UseLimits, _Kind, _StrideCheck, _KeyCounts>()... };
			const u32	n = view->m_KeyCount;
			(n < sizeof...(_KeyCounts) ? kPaths[n] : kPaths[0])(view, targetSamples, sampleTimes);
		}

		//----------------------------------------------------------------------------
		// Generic kernels (CFloat3, CQuaternion): each element is one register,
		// per-lane evaluation, limits min first. Groups use the key-count paths
		// of the vector kernels; a dense CFloat3 group leaves in 3 stores.

		// What SelectLinear needs of a kernel, for a dense CFloat3 stream.
		template<bool _UseLimits>
		struct TGenericOut
		{
			u8			*m_Out;
			const float	*m_Lo;
			const float	*m_Hi;

			float	*OutAt(u32 j) const { return reinterpret_cast<float*>(m_Out + u64(j) * 12); }
			QW_FORCEINLINE Float4	LimitC(Float4 r, u32 c) const
			{
				if constexpr (_UseLimits)
					return Max(Min(r, Splat(m_Hi[c])), Splat(m_Lo[c]));
				return r;
			}
		};

		template<typename _Type, bool _UseLimits, EKind _Kind, u32 _KeyCount>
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
			const SCurveFrame	frame(view->m_Times, view->m_KeyCount, count >= 4, count);

			// 3 or 4 lanes, the spare lane of a CFloat3 never written back.
			auto	load = [](const float *p) __attribute__((always_inline))
			{
				if constexpr (kC == 4)
					return LoadU(p);
				else
					return LowHalves(Load2(p), Load1(p + 2));
			};
			// A CFloat3 element followed by at least one more float: one load,
			// the spare lane holding that float.
			auto	loadFollowed = [](const float *p) __attribute__((always_inline))
			{
				return LoadU(p);
			};
			// A CFloat3 element preceded by at least one float.
			auto	loadPreceded = [](const float *p) __attribute__((always_inline))
			{
				if constexpr (kC == 4)
					return LoadU(p);
				else
					return ShiftLanesDown1(LoadU(p - 1));
			};
			auto	store = [](float *p, Float4 v) __attribute__((always_inline))
			{
				if constexpr (kC == 4)
					StoreU(p, v);
				else
				{
					Store2(p, v);
					Store1(p + 2, HighHalves(v, v));
				}
			};
			const Float4	lo4 = load(lo);
			const Float4	hi4 = load(hi);

			// wide: the segment's second key exists, so the wider loads stay in the arrays.
			auto	evalOne = [&](u32 key, Float4 x, float w, auto wide) __attribute__((always_inline))
			{
				if constexpr (_Kind == Kind_Point)
					key += w == frame.m_TN ? 1 : 0;
				const float	*v = values + kC * key;
				Float4		r;
				if constexpr (_Kind == Kind_Point)
					r = load(v);
				else
				{
					Float4	a, b;
					if constexpr (decltype(wide)::value)
					{
						a = loadFollowed(v);
						b = loadPreceded(v + kC);
					}
					else
					{
						a = load(v);
						b = load(v + kC);
					}
					if constexpr (_Kind == Kind_Linear)
						r = Add(a, Mul(Sub(b, a), x));
					else
					{
						const float		*tg = tangents + 2 * kC * key + kC;
						const SHermite4	h(x);
						const Float4	base = Add(Mul(Sub(b, a), h.h01), a);
						const Float4	t0 = decltype(wide)::value ? loadFollowed(tg) : load(tg);
						const Float4	t1 = decltype(wide)::value ? loadPreceded(tg + kC) : load(tg + kC);
						r = Add(Add(base, Mul(h.h10, t0)), Mul(h.h11, t1));
					}
				}
				if constexpr (_UseLimits)
					r = Max(Min(r, hi4), lo4);
				return r;
			};

			const float	*times = sampleTimes.Data();
			const bool	packed = kC == 3 && stride == 12;
			u32			j = 0;
			if constexpr (kC == 3 && _Kind == Kind_Linear && _KeyCount >= 2 && _KeyCount <= kMaxSelectedKeys3)
			{
				if (count >= 4 && packed && KeysAscend(view->m_Times, _KeyCount))
				{
					const TGenericOut<_UseLimits>	o{ out, lo, hi };
					j = SelectLinear<3, _KeyCount>(o, frame, values, times, count);
				}
			}
			if constexpr (kC == 3 && _Kind == Kind_Point && _KeyCount >= 2 && _KeyCount <= kMaxSelectedKeys3)
			{
				if (count >= 4 && packed && KeysAscend(view->m_Times, _KeyCount))
				{
					const TGenericOut<_UseLimits>	o{ out, lo, hi };
					j = SelectStep<3, _KeyCount>(o, frame, values, times, count);
				}
			}
			for (; j + 4 <= count; j += 4)
			{
				SLocated4	loc;
				LocateGroup<_KeyCount>(frame, times + j, loc);
				alignas(16) float	ws[4];
				Store(ws, loc.m_W);
				const Float4	x = loc.m_X;
				Float4			r[4];
				r[0] = evalOne(u32(loc.m_Seg[0]), Broadcast<0>(x), ws[0], std::true_type());
				r[1] = evalOne(u32(loc.m_Seg[1]), Broadcast<1>(x), ws[1], std::true_type());
				r[2] = evalOne(u32(loc.m_Seg[2]), Broadcast<2>(x), ws[2], std::true_type());
				r[3] = evalOne(u32(loc.m_Seg[3]), Broadcast<3>(x), ws[3], std::true_type());
				float	*o = reinterpret_cast<float*>(out + u64(j) * stride);
				if (packed)
				{
					const Float4	t01 = Shuffle<2, 2, 0, 0>(r[0], r[1]);
					const Float4	t23 = Shuffle<2, 2, 0, 0>(r[2], r[3]);
					StoreU(o, Shuffle<0, 1, 0, 2>(r[0], t01));
					StoreU(o + 4, Shuffle<1, 2, 0, 1>(r[1], r[2]));
					StoreU(o + 8, Shuffle<0, 2, 1, 2>(t23, r[3]));
				}
				else
				{
					_Pragma("GCC unroll 4") for (u32 l = 0; l < 4; ++l)
						store(reinterpret_cast<float*>(out + u64(j + l) * stride), r[l]);
				}
			}
			for (; j < count; ++j)
			{
				const SLocated1	loc = LocateOne(frame, times[j]);
				store(reinterpret_cast<float*>(out + u64(j) * stride), evalOne(loc.m_Seg, Splat(loc.m_X), loc.m_W, std::false_type()));
			}
		}

		template<typename _Type, bool _UseLimits, EKind _Kind, u32 _KeyCount>
		constexpr FRunKernel<_Type>	GenericPath()
		{
			if constexpr (HasOwnPath<CurveInternals::TComponents<_Type>::kCount, _Kind>(_KeyCount))
				return &RunGenericKernel<_Type, _UseLimits, _Kind, _KeyCount>;
			else
				return &RunGenericKernel<_Type, _UseLimits, _Kind, 0>;
		}

		template<typename _Type, bool _UseLimits, EKind _Kind, u32... _KeyCounts>
		QW_FORCEINLINE void	DispatchGenericKernel(std::integer_sequence<u32, _KeyCounts...>, const TInterpolableVectorArrayView<_Type> *view, const TStridedMemoryView<_Type> &targetSamples, const TMemoryView<const float> &sampleTimes)
		{
			static constexpr FRunKernel<_Type>	kPaths[] = { GenericPath<_Type, _UseLimits, _Kind, _KeyCounts>()... };
			const u32	n = view->m_KeyCount;
			(n < sizeof...(_KeyCounts) ? kPaths[n] : kPaths[0])(view, targetSamples, sampleTimes);
		}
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
				DispatchVectorKernel<_Type, _UseLimits, _Kind, TStrideCheck<_Type>>(std::make_integer_sequence<u32, kMaxOwnPathKeys + 1>(), view, targetSamples, sampleTimes);
			else
				DispatchGenericKernel<_Type, _UseLimits, _Kind>(std::make_integer_sequence<u32, kMaxOwnPathKeys + 1>(), view, targetSamples, sampleTimes);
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
