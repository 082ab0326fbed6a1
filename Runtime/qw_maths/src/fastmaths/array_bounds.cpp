// Bounds of float and point arrays.
#include "mt_array_bounds.h"

#include "mt_simd_sse2.h"

namespace Flarewisp
{
	namespace SIMD
	{
		namespace
		{
			// minps/maxps with the new value first: a NaN value keeps the running bound.
			QW_FORCEINLINE Float4	Fold3Min(Float4 acc, Float4 v) { return Min(v, acc); }
			QW_FORCEINLINE Float4	Fold3Max(Float4 acc, Float4 v) { return Max(v, acc); }

			// One 3-float point as (x, y, z, z), reading exactly 12 bytes.
			QW_FORCEINLINE Float4	LoadPoint3(const void *p)
			{
				const float	*f = static_cast<const float *>(p);
				const Float4	xy = Load2(f);
				const Float4	z = Load1(f + 2);
				return LowHalves(xy, Broadcast<0>(z));
			}

			QW_FORCEINLINE void		StoreOut(CFloat4 &out, Float4 v) { StoreU(reinterpret_cast<float *>(&out), v); }

			// Null or empty input gives a zero box, not an inverted one. It looks the same as the
			// box of a single point at the origin, so a caller that cares must test the count
			// itself.
			QW_FORCEINLINE void		WriteEmpty(CFloat4 &outMin, CFloat4 &outMax)
			{
				StoreOut(outMin, SLayerSSE2::Zero());
				StoreOut(outMax, SLayerSSE2::Zero());
			}
		}

		void	MinMax(const float *values, u32 count, float &outMin, float &outMax)
		{
			if (values == nullptr || count == 0)
			{
				outMin = 0.0f;
				outMax = 0.0f;
				return;
			}
			Float4	lo = FirstLane(values[0]);
			Float4	hi = lo;
			u32		i = 1;
			// The wide path restarts at index 0. Folding values[0] in a second time changes
			// nothing, and the blocks stay simple: with count 10 they cover 0-3 and 4-7, and the
			// scalar loop takes 8 and 9.
			if (count >= 8)
			{
				Float4	vlo = Splat(values[0]);
				Float4	vhi = vlo;
				for (i = 0; i + 4 <= count; i += 4)
				{
					const Float4	v = LoadU(values + i);
					vlo = Min(v, vlo);
					vhi = Max(v, vhi);
				}
				// Folds four lanes to one: the upper pair onto the lower, then lane 1 onto lane 0.
				// For lows (4, 1, 3, 2) the first fold leaves 3 and 1 in the low lanes, the second
				// leaves 1.
				vlo = Min(vlo, HighHalves(vlo, vlo));
				vhi = Max(vhi, HighHalves(vhi, vhi));
				lo = MinFirst(vlo, Broadcast<1>(vlo));
				hi = MaxFirst(vhi, Broadcast<1>(vhi));
			}
			for (; i < count; ++i)
			{
				const Float4	v = FirstLane(values[i]);
				lo = MinFirst(v, lo);
				hi = MaxFirst(v, hi);
			}
			outMin = Lane0(lo);
			outMax = Lane0(hi);
		}

		void	AABBFromPoints(const CFloat3 *points, u32 count, CFloat4 &outMin, CFloat4 &outMax)
		{
			if (points == nullptr || count == 0)
			{
				WriteEmpty(outMin, outMax);
				return;
			}
			const float	*f = reinterpret_cast<const float *>(points);
			Float4		lo, hi;
			u32			i;
			// Twelve floats hold exactly four points, so a given lane of each register meets the
			// same component in every block. The bounds can therefore be folded without shuffling
			// inside the loop, and the loads stay within the array. The first block seeds the
			// bounds, so the loop starts at point 4.
			if (count >= 4)
			{
				// Four points are three registers: (x0 y0 z0 x1) (y1 z1 x2 y2) (z2 x3 y3 z3).
				Float4	lo0 = LoadU(f), lo1 = LoadU(f + 4), lo2 = LoadU(f + 8);
				Float4	hi0 = lo0, hi1 = lo1, hi2 = lo2;
				for (i = 4; i + 4 <= count; i += 4)
				{
					const float		*g = f + 3 * i;
					const Float4	a = LoadU(g), b = LoadU(g + 4), c = LoadU(g + 8);
					lo0 = Min(a, lo0); hi0 = Max(a, hi0);
					lo1 = Min(b, lo1); hi1 = Max(b, hi1);
					lo2 = Min(c, lo2); hi2 = Max(c, hi2);
				}
				// Regroup the twelve lanes as four (x, y, z, -) points: (r0.0 r0.1 r0.2),
				// (r0.3 r1.0 r1.1), (r1.2 r1.3 r2.0), (r2.1 r2.2 r2.3).
				auto	regroup = [](Float4 r0, Float4 r1, Float4 r2, Float4 &b, Float4 &c, Float4 &d)
				{
					const Float4	t = Shuffle<3, 3, 0, 1>(r0, r1);
					b = Shuffle<0, 2, 3, 3>(t, t);
					c = Shuffle<2, 3, 0, 1>(r1, r2);
					d = Shuffle<1, 2, 3, 3>(r2, r2);
				};
				Float4	b, c, d;
				regroup(lo0, lo1, lo2, b, c, d);
				lo = Min(Min(b, lo0), Min(d, c));
				regroup(hi0, hi1, hi2, b, c, d);
				hi = Max(Max(b, hi0), Max(d, c));
				// Lane 3 mixes x and z values after the regrouping. Overwriting it with z gives
				// the (x, y, z, z) layout of LoadPoint3, so the fourth output float is the z bound
				// whichever path ran.
				lo = Shuffle<0, 1, 2, 2>(lo, lo);
				hi = Shuffle<0, 1, 2, 2>(hi, hi);
			}
			else
			{
				lo = LoadPoint3(f);
				hi = lo;
				i = 1;
			}
			for (; i < count; ++i)
			{
				const Float4	p = LoadPoint3(f + 3 * i);
				lo = Fold3Min(lo, p);
				hi = Fold3Max(hi, p);
			}
			StoreOut(outMin, lo);
			StoreOut(outMax, hi);
		}

		void	AABBFromPointsStrided(const void *points, u32 stride, u32 count, CFloat4 &outMin, CFloat4 &outMax)
		{
			if (points == nullptr || count == 0)
			{
				WriteEmpty(outMin, outMax);
				return;
			}
			const u8	*p = static_cast<const u8 *>(points);
			Float4		lo = LoadPoint3(p);
			Float4		hi = lo;
			for (u32 i = 1; i < count; ++i)
			{
				// The index is widened to ureg before the multiplication, so the byte offset is
				// not limited to the range of u32.
				const Float4	v = LoadPoint3(p + static_cast<ureg>(i) * stride);
				lo = Fold3Min(lo, v);
				hi = Fold3Max(hi, v);
			}
			StoreOut(outMin, lo);
			StoreOut(outMax, hi);
		}

		void	AABBFromPoints4(const CFloat4 *points, u32 count, CFloat4 &outMin, CFloat4 &outMax)
		{
			if (points == nullptr || count == 0)
			{
				WriteEmpty(outMin, outMax);
				return;
			}
			const float	*f = reinterpret_cast<const float *>(points);
			Float4	lo0 = LoadU(f), hi0 = lo0;
			// Both pairs of bounds start from point 0, which is harmless because min and max
			// ignore repeats. Alternate points go to alternate pairs, so successive folds do not
			// all wait on one another. All four lanes are bounded, w included. With count 6 the
			// block takes points 1-4 and the tail takes point 5.
			Float4	lo1 = lo0, hi1 = lo0;
			u32		i = 1;
			for (; i + 4 <= count; i += 4)
			{
				const Float4	a = LoadU(f + 4 * i), b = LoadU(f + 4 * i + 4);
				const Float4	c = LoadU(f + 4 * i + 8), d = LoadU(f + 4 * i + 12);
				lo0 = Min(a, lo0); hi0 = Max(a, hi0);
				lo1 = Min(b, lo1); hi1 = Max(b, hi1);
				lo0 = Min(c, lo0); hi0 = Max(c, hi0);
				lo1 = Min(d, lo1); hi1 = Max(d, hi1);
			}
			for (; i < count; ++i)
			{
				const Float4	a = LoadU(f + 4 * i);
				lo0 = Min(a, lo0); hi0 = Max(a, hi0);
			}
			StoreOut(outMin, Min(lo1, lo0));
			StoreOut(outMax, Max(hi1, hi0));
		}
	}
}
