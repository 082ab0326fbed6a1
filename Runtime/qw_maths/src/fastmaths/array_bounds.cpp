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
			QW_FORCEINLINE Float4	Fold3Min(Float4 acc, Float4 v) { return _mm_min_ps(v, acc); }
			QW_FORCEINLINE Float4	Fold3Max(Float4 acc, Float4 v) { return _mm_max_ps(v, acc); }

			// One 3-float point as (x, y, z, z), reading exactly 12 bytes.
			QW_FORCEINLINE Float4	LoadPoint3(const void *p)
			{
				const float	*f = static_cast<const float *>(p);
				const Float4	xy = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(f)));
				const Float4	z = _mm_load_ss(f + 2);
				return _mm_movelh_ps(xy, _mm_shuffle_ps(z, z, _MM_SHUFFLE(0, 0, 0, 0)));
			}

			QW_FORCEINLINE void		StoreOut(CFloat4 &out, Float4 v) { _mm_storeu_ps(reinterpret_cast<float *>(&out), v); }

			QW_FORCEINLINE void		WriteEmpty(CFloat4 &outMin, CFloat4 &outMax)
			{
				StoreOut(outMin, _mm_setzero_ps());
				StoreOut(outMax, _mm_setzero_ps());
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
			Float4	lo = _mm_set_ss(values[0]);
			Float4	hi = lo;
			u32		i = 1;
			if (count >= 8)
			{
				Float4	vlo = _mm_set1_ps(values[0]);
				Float4	vhi = vlo;
				for (i = 0; i + 4 <= count; i += 4)
				{
					const Float4	v = _mm_loadu_ps(values + i);
					vlo = _mm_min_ps(v, vlo);
					vhi = _mm_max_ps(v, vhi);
				}
				vlo = _mm_min_ps(vlo, _mm_movehl_ps(vlo, vlo));
				vhi = _mm_max_ps(vhi, _mm_movehl_ps(vhi, vhi));
				lo = _mm_min_ss(vlo, _mm_shuffle_ps(vlo, vlo, _MM_SHUFFLE(1, 1, 1, 1)));
				hi = _mm_max_ss(vhi, _mm_shuffle_ps(vhi, vhi, _MM_SHUFFLE(1, 1, 1, 1)));
			}
			for (; i < count; ++i)
			{
				const Float4	v = _mm_set_ss(values[i]);
				lo = _mm_min_ss(v, lo);
				hi = _mm_max_ss(v, hi);
			}
			outMin = _mm_cvtss_f32(lo);
			outMax = _mm_cvtss_f32(hi);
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
			if (count >= 4)
			{
				// Four points are three registers: (x0 y0 z0 x1) (y1 z1 x2 y2) (z2 x3 y3 z3).
				Float4	lo0 = _mm_loadu_ps(f), lo1 = _mm_loadu_ps(f + 4), lo2 = _mm_loadu_ps(f + 8);
				Float4	hi0 = lo0, hi1 = lo1, hi2 = lo2;
				for (i = 4; i + 4 <= count; i += 4)
				{
					const float		*g = f + 3 * i;
					const Float4	a = _mm_loadu_ps(g), b = _mm_loadu_ps(g + 4), c = _mm_loadu_ps(g + 8);
					lo0 = _mm_min_ps(a, lo0); hi0 = _mm_max_ps(a, hi0);
					lo1 = _mm_min_ps(b, lo1); hi1 = _mm_max_ps(b, hi1);
					lo2 = _mm_min_ps(c, lo2); hi2 = _mm_max_ps(c, hi2);
				}
				// Regroup the twelve lanes as four (x, y, z, -) points: (r0.0 r0.1 r0.2),
				// (r0.3 r1.0 r1.1), (r1.2 r1.3 r2.0), (r2.1 r2.2 r2.3).
				auto	regroup = [](Float4 r0, Float4 r1, Float4 r2, Float4 &b, Float4 &c, Float4 &d)
				{
					const Float4	t = _mm_shuffle_ps(r0, r1, _MM_SHUFFLE(1, 0, 3, 3));
					b = _mm_shuffle_ps(t, t, _MM_SHUFFLE(3, 3, 2, 0));
					c = _mm_shuffle_ps(r1, r2, _MM_SHUFFLE(1, 0, 3, 2));
					d = _mm_shuffle_ps(r2, r2, _MM_SHUFFLE(3, 3, 2, 1));
				};
				Float4	b, c, d;
				regroup(lo0, lo1, lo2, b, c, d);
				lo = _mm_min_ps(_mm_min_ps(b, lo0), _mm_min_ps(d, c));
				regroup(hi0, hi1, hi2, b, c, d);
				hi = _mm_max_ps(_mm_max_ps(b, hi0), _mm_max_ps(d, c));
				lo = _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(2, 2, 1, 0));
				hi = _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(2, 2, 1, 0));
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
			Float4	lo0 = _mm_loadu_ps(f), hi0 = lo0;
			Float4	lo1 = lo0, hi1 = lo0;
			u32		i = 1;
			for (; i + 4 <= count; i += 4)
			{
				const Float4	a = _mm_loadu_ps(f + 4 * i), b = _mm_loadu_ps(f + 4 * i + 4);
				const Float4	c = _mm_loadu_ps(f + 4 * i + 8), d = _mm_loadu_ps(f + 4 * i + 12);
				lo0 = _mm_min_ps(a, lo0); hi0 = _mm_max_ps(a, hi0);
				lo1 = _mm_min_ps(b, lo1); hi1 = _mm_max_ps(b, hi1);
				lo0 = _mm_min_ps(c, lo0); hi0 = _mm_max_ps(c, hi0);
				lo1 = _mm_min_ps(d, lo1); hi1 = _mm_max_ps(d, hi1);
			}
			for (; i < count; ++i)
			{
				const Float4	a = _mm_loadu_ps(f + 4 * i);
				lo0 = _mm_min_ps(a, lo0); hi0 = _mm_max_ps(a, hi0);
			}
			StoreOut(outMin, _mm_min_ps(lo1, lo0));
			StoreOut(outMax, _mm_max_ps(hi1, hi0));
		}
	}
}
