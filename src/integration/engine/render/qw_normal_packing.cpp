// The packing loop: four vertices at a time with SSE2 (the x86-64 baseline),
// branch-free, then the scalar form for the rest. Every step is the scalar
// form's IEEE operation in the same order (no fused operation, comparisons
// that treat NaN alike), so both give the same bytes.
#include "qw_normal_packing.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace Flarewisp
{
	namespace NormalPacking
	{
#if defined(__SSE2__)
		namespace
		{
			// Each mask lane must be all ones or all zeros, as the comparisons give. A comparison
			// with NaN is false, so a NaN lane takes `b`, just as the scalar form takes its else
			// branch.
			inline __m128	_Select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
			inline __m128	_Abs(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }

			// octahedron_encode of four directions (lanes), both values in 0..1.
			inline void	_Encode(__m128 x, __m128 y, __m128 z, __m128 &u, __m128 &v)
			{
				// The sum keeps the scalar order, |x| + |y| first and then |z|, because float
				// addition rounds differently in another order. A zero vector divides 0 by 0 here,
				// and the resulting NaN ends as 0 in _Quantize.
				const __m128	l = _mm_add_ps(_mm_add_ps(_Abs(x), _Abs(y)), _Abs(z));
				x = _mm_div_ps(x, l);
				y = _mm_div_ps(y, l);
				z = _mm_div_ps(z, l);
				const __m128	one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
				// The sign comes from a comparison, not from the sign bit: -0.0 >= 0 is true and
				// gives +1, as in the scalar form.
				const __m128	sx = _Select(_mm_cmpge_ps(x, _mm_setzero_ps()), one, _mm_set1_ps(-1.0f));
				const __m128	sy = _Select(_mm_cmpge_ps(y, _mm_setzero_ps()), one, _mm_set1_ps(-1.0f));
				const __m128	fu = _mm_mul_ps(_mm_sub_ps(one, _Abs(y)), sx);
				const __m128	fv = _mm_mul_ps(_mm_sub_ps(one, _Abs(x)), sy);
				// Both the plain and the folded pair are computed for every lane; this mask then
				// keeps the fold only where z is below 0 or NaN.
				const __m128	up = _mm_cmpge_ps(z, _mm_setzero_ps());
				u = _mm_add_ps(_mm_mul_ps(_Select(up, x, fu), half), half);
				v = _mm_add_ps(_mm_mul_ps(_Select(up, y, fv), half), half);
			}

			inline __m128i	_Quantize(__m128 value)
			{
				__m128	q = _mm_mul_ps(value, _mm_set1_ps(65535.0f));
				// ANDing with the mask leaves the value or +0, so negatives and NaN both become 0
				// before the conversion, which would turn NaN into 0x80000000.
				q = _mm_and_ps(_mm_cmpgt_ps(q, _mm_setzero_ps()), q);
				const __m128	top = _mm_set1_ps(65535.0f);
				q = _Select(_mm_cmplt_ps(q, top), q, top);
				// Truncates rather than rounds: 0.5 gives 32767.5 and is stored as 32767.
				return _mm_cvttps_epi32(q);
			}

			// Vertices i..i+3: four 16-byte records transposed into lanes.
			inline void	_Load(const float *p, __m128 &x, __m128 &y, __m128 &z, __m128 &w)
			{
				x = _mm_loadu_ps(p);
				y = _mm_loadu_ps(p + 4);
				z = _mm_loadu_ps(p + 8);
				w = _mm_loadu_ps(p + 12);
				_MM_TRANSPOSE4_PS(x, y, z, w);
			}
		}
#endif

		void	pack_range(const float *normals, const float *tangents, u32 count, u8 *dst, u32 stride)
		{
			u32	i = 0;
#if defined(__SSE2__)
			const __m128	sign = _mm_set1_ps(-0.0f);
			const __m128	bias = _mm_set1_ps(1.0f / 32767.0f);
			const __m128	half = _mm_set1_ps(0.5f);
			for (; i + 4 <= count; i += 4)
			{
				__m128	nx, ny, nz, nw, tx, ty, tz, tw;
				_Load(normals + 4ull * i, nx, ny, nz, nw);
				_Load(tangents + 4ull * i, tx, ty, tz, tw);
				__m128	nu, nv, tu, tv;
				_Encode(_mm_xor_ps(nx, sign), _mm_xor_ps(ny, sign), _mm_xor_ps(nz, sign), nu, nv);
				_Encode(tx, ty, tz, tu, tv);
				// Without this floor a second value of 0 would fold to 0.5 for both signs and the
				// sign would be lost. With it, the fold and the mirror give about 0.500015 and
				// 0.499985, stored as 32768 and 32766.
				tv = _Select(_mm_cmplt_ps(tv, bias), bias, tv);
				tv = _mm_add_ps(_mm_mul_ps(tv, half), half);
				tv = _Select(_mm_cmplt_ps(tw, _mm_setzero_ps()), _mm_sub_ps(_mm_set1_ps(1.0f), tv), tv);
				const __m128i	a = _Quantize(nu), b = _Quantize(nv), d = _Quantize(tv);
				__m128i			c = _Quantize(tu);
				// The reserved tangent pair (0, 65535) becomes (65535, 65535).
				const __m128i	reserved = _mm_and_si128(_mm_cmpeq_epi32(d, _mm_set1_epi32(65535)), _mm_cmpeq_epi32(c, _mm_setzero_si128()));
				// Only lanes where `c` is 0 are touched, so the OR yields exactly 65535.
				c = _mm_or_si128(c, _mm_and_si128(reserved, _mm_set1_epi32(65535)));
				// Both values are at most 65535, so they share a 32-bit lane without overlap; the
				// low half comes first in memory, which gives the scalar form's order.
				const __m128i	ab = _mm_or_si128(a, _mm_slli_epi32(b, 16));
				const __m128i	cd = _mm_or_si128(c, _mm_slli_epi32(d, 16));
				const __m128i	lo = _mm_unpacklo_epi32(ab, cd);		// vertices i, i + 1
				const __m128i	hi = _mm_unpackhi_epi32(ab, cd);		// vertices i + 2, i + 3
				u8	*out = dst + u64(i) * stride;
				// Tightly packed records can be written two per store. With a wider stride each
				// record is stored as 8 bytes alone, leaving the bytes between records untouched.
				if (stride == 8)
				{
					_mm_storeu_si128(reinterpret_cast<__m128i*>(out), lo);
					_mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), hi);
				}
				else
				{
					_mm_storel_epi64(reinterpret_cast<__m128i*>(out), lo);
					_mm_storel_epi64(reinterpret_cast<__m128i*>(out + stride), _mm_unpackhi_epi64(lo, lo));
					_mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2ull * stride), hi);
					_mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3ull * stride), _mm_unpackhi_epi64(hi, hi));
				}
			}
#endif
			// Takes the remainder, such as the last 2 of 10 vertices, or the whole range when SSE2
			// is not compiled in.
			for (; i < count; ++i)
				pack_scalar(normals + 4ull * i, tangents + 4ull * i, dst + u64(i) * stride);
		}

		void	pack_range_scalar(const float *normals, const float *tangents, u32 count, u8 *dst, u32 stride)
		{
			for (u32 i = 0; i < count; ++i)
				pack_scalar(normals + 4ull * i, tangents + 4ull * i, dst + u64(i) * stride);
		}
	}
}
