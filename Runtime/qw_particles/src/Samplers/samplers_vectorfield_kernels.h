// The grid kernels' building blocks: one element's axes (x, y, z, time)
// travel in the four lanes of one register, so the element loop and the
// batch paths of the power-of-two Point kernels run the same operations in
// the same order and give the same bits.
//
// Every processor variant compiles these blocks in a namespace of its own
// (QW_VF_FAMILY, "Generic" by default, SSE2 only); a variant unit includes
// the baseline headers first and this one inside its target region.
// QW_VF_F16C decodes half floats with the F16C conversion.
#pragma once

#ifndef QW_VF_FAMILY
#	define QW_VF_FAMILY	Generic
#endif

#include "ps_samplers_vectorfield.h"

#include "kr_half_float.h"
#include "mt_array_half_float.h"

#include <emmintrin.h>

namespace Flarewisp
{
	namespace VectorFieldKernels
	{
		namespace QW_VF_FAMILY
		{
			enum EFilter : u32 { Filter_Point = 0, Filter_Trilinear = 1, Filter_Quadrilinear = 2 };

			QW_FORCEINLINE __m128	Select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
			QW_FORCEINLINE __m128i	SelectI(__m128i mask, __m128i a, __m128i b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }

			// Exact floor without rounding instructions: the truncation, one less
			// where it lies above v; magnitudes from 2^23 (and NaNs) are integral
			// already and stay.
			QW_FORCEINLINE __m128	FloorF(__m128 v)
			{
				const __m128	t = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
				const __m128	f = _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, v), _mm_set1_ps(1.0f)));
				const __m128	absV = _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
				return Select(_mm_cmplt_ps(absV, _mm_set1_ps(8388608.0f)), f, v);
			}

			// floor(v) as an integer; the most negative integer for NaNs, infinities
			// and values out of the 32-bit range (the truncation's own answer).
			QW_FORCEINLINE __m128i	FloorI(__m128 v)
			{
				const __m128i	i = _mm_cvttps_epi32(v);
				const __m128i	invalid = _mm_cmpeq_epi32(i, _mm_set1_epi32(s32(0x80000000u)));
				const __m128i	above = _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), v));
				return _mm_add_epi32(i, _mm_andnot_si128(invalid, above));
			}

			QW_FORCEINLINE __m128i	ClampI(__m128i k, __m128i maxIndex)
			{
				k = _mm_andnot_si128(_mm_cmplt_epi32(k, _mm_setzero_si128()), k);
				return SelectI(_mm_cmpgt_epi32(k, maxIndex), maxIndex, k);
			}

			QW_FORCEINLINE __m128	Splat(__m128 v, s32 lane)
			{
				switch (lane)
				{
				case 0:		return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
				case 1:		return _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
				case 2:		return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
				default:	return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
				}
			}

			// What every element of one call shares.
			struct SCallConstants
			{
				__m128	m_Rows[4];		// grid matrix (folded by the sizes for G-space kernels)
				__m128	m_Out[3];		// output rows
				__m128	m_Sizes;		// (X, Y, Z, F) as floats
				__m128	m_HalfCell;		// 0.5 / size per axis
				__m128	m_Clamped;		// all ones on the clamped axes
				__m128i	m_ClampedI;
				__m128i	m_MaxIndex;		// size - 1
				u32		m_X;
				u32		m_XY;
				u32		m_XYZ;
				u32		m_Shifts[3];

				SCallConstants(const CFloat4x4 &gridMatrix, const CFloat4x4 &outputRows, const CUint4 &dims, const u32 *shifts, u32 clampMask, bool foldSizes)
				{
					const __m128i	sizesI = _mm_setr_epi32(s32(dims.x()), s32(dims.y()), s32(dims.z()), s32(dims.w()));
					m_Sizes = _mm_cvtepi32_ps(sizesI);
					m_HalfCell = _mm_div_ps(_mm_set1_ps(0.5f), m_Sizes);
					m_MaxIndex = _mm_sub_epi32(sizesI, _mm_set1_epi32(1));
					const __m128i	bits = _mm_and_si128(_mm_set1_epi32(s32(clampMask)), _mm_setr_epi32(1, 2, 4, 8));
					m_ClampedI = _mm_cmpeq_epi32(bits, _mm_setr_epi32(1, 2, 4, 8));
					m_Clamped = _mm_castsi128_ps(m_ClampedI);
					const __m128	fold = foldSizes ? _mm_setr_ps(float(dims.x()), float(dims.y()), float(dims.z()), 1.0f) : _mm_set1_ps(1.0f);
					for (u32 r = 0; r < 4; ++r)
					{
						const __m128	row = _mm_loadu_ps(gridMatrix[r].Data());
						m_Rows[r] = foldSizes ? _mm_mul_ps(row, fold) : row;
					}
					for (u32 r = 0; r < 3; ++r)
						m_Out[r] = _mm_loadu_ps(outputRows[r].Data());
					m_X = dims.x();
					m_XY = dims.x() * dims.y();
					m_XYZ = m_XY * dims.z();
					for (u32 s = 0; s < 3; ++s)
						m_Shifts[s] = shifts != nullptr ? shifts[s] : 0;
				}

				// (x·r0 + z·r2) + (y·r1 + r3) in lanes 0-2, the order every variant
				// and batch step keeps (a cell boundary must not depend on it);
				// lane 3 t·r3.w for a time input (the position never reaches the
				// time lane).
				template<bool _Time>
				QW_FORCEINLINE __m128	Coordinates(const CFloat3 &p, float t) const
				{
					const __m128	xz = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(p.x()), m_Rows[0]), _mm_mul_ps(_mm_set1_ps(p.z()), m_Rows[2]));
					const __m128	spatial = _mm_add_ps(xz, _mm_add_ps(_mm_mul_ps(_mm_set1_ps(p.y()), m_Rows[1]), m_Rows[3]));
					if constexpr (!_Time)
						return spatial;
					else
						return Select(_mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1)), _mm_mul_ps(m_Rows[3], _mm_set1_ps(t)), spatial);
				}

				QW_FORCEINLINE __m128	Wrap(__m128 v) const { return Select(m_Clamped, v, _mm_sub_ps(v, FloorF(v))); }

				QW_FORCEINLINE u32	Index(s32 x, s32 y, s32 z, s32 f) const { return u32(x) + m_X * u32(y) + m_XY * u32(z) + m_XYZ * u32(f); }
				QW_FORCEINLINE u32	ShiftedIndex(s32 x, s32 y, s32 z, s32 f) const { return u32(x) + (u32(y) << m_Shifts[0]) + (u32(z) << m_Shifts[1]) + (u32(f) << m_Shifts[2]); }

				// (v.x·t0 + v.z·t2) + v.y·t1.
				QW_FORCEINLINE void	Store(const TStridedMemoryView<CFloat3> &output, u32 i, __m128 v) const
				{
					const __m128	out = _mm_add_ps(_mm_add_ps(_mm_mul_ps(Splat(v, 0), m_Out[0]), _mm_mul_ps(Splat(v, 2), m_Out[2])), _mm_mul_ps(Splat(v, 1), m_Out[1]));
					float	*dst = output[i].Data();
					_mm_storel_pi(reinterpret_cast<__m64*>(dst), out);
					_mm_store_ss(dst + 2, _mm_movehl_ps(out, out));
				}
			};

			// The decoded voxel i as (x, y, z, 0). Only the voxel's own bytes are
			// read, so a buffer without tail room is safe too.
			template<u32 _Format>
			QW_FORCEINLINE __m128	Voxel(const u8 *voxels, u32 i)
			{
				const u32	component = 3u * i;
				if constexpr (_Format == 1)
				{
					const float	*p = reinterpret_cast<const float*>(voxels + ureg(component) * 4u);
					const __m128	xy = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p)));
					return _mm_movelh_ps(xy, _mm_load_ss(p + 2));
				}
				else if constexpr (_Format == 2)
				{
					const u8	*p = voxels + ureg(component) * 2u;
					u32	xy;
					u16	z;
					__builtin_memcpy(&xy, p, 4);
					__builtin_memcpy(&z, p + 4, 2);
					const __m128i	h = _mm_insert_epi16(_mm_cvtsi32_si128(s32(xy)), z, 2);
#if defined(QW_VF_F16C)
					// Exponent 31 is finite here (as HalfFloat::ToFloat), unlike the
					// hardware conversion: such voxels take the integer decode below.
					if ((_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(h, _mm_set1_epi16(0x7C00)), _mm_set1_epi16(0x7C00))) & 0x3F) == 0)
						return _mm_cvtph_ps(h);
#endif
					const __m128i	h32 = _mm_unpacklo_epi16(h, _mm_setzero_si128());
					const __m128i	exponent = _mm_and_si128(h32, _mm_set1_epi32(0x7C00));
					const __m128i	magnitude = _mm_and_si128(h32, _mm_set1_epi32(0x7FFF));
					const __m128i	zeroExponent = _mm_cmpeq_epi32(exponent, _mm_setzero_si128());
					const __m128i	subnormal = _mm_andnot_si128(_mm_cmpeq_epi32(magnitude, _mm_setzero_si128()), zeroExponent);
					if (_mm_movemask_epi8(subnormal) != 0)
					{
						SIMD::Float4	lo, hi;
						HalfFloat::ToFloat8(lo, hi, h);
						return lo;
					}
					const __m128i	sign = _mm_slli_epi32(_mm_and_si128(h32, _mm_set1_epi32(0x8000)), 16);
					const __m128i	bits = _mm_andnot_si128(zeroExponent, _mm_add_epi32(_mm_slli_epi32(magnitude, 13), _mm_set1_epi32(0x38000000)));
					return _mm_castsi128_ps(_mm_or_si128(sign, bits));
				}
				else
				{
					const u8	*p = voxels + ureg(component);
					const u32	bytes = u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16);
					const __m128i	b = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(s32(bytes)), _mm_setzero_si128()), _mm_setzero_si128());
					return _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(b), _mm_set1_ps(1.0f / 127.0f)), _mm_set1_ps(-128.0f / 127.0f));
				}
			}

			QW_FORCEINLINE __m128	Lerp(__m128 a, __m128 b, __m128 w) { return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), w)); }

			struct SLanes
			{
				alignas(16) s32	m_I[4];
				QW_FORCEINLINE explicit SLanes(__m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(m_I), v); }
			};

			// The eight voxels of one frame blended along x, then y, then z.
			template<u32 _Format, bool _Shifted>
			QW_FORCEINLINE __m128	Trilinear(const u8 *voxels, const SCallConstants &k, const SLanes &lo, const SLanes &hi, s32 frame, __m128 w)
			{
				auto	at = [&](s32 x, s32 y, s32 z) { return Voxel<_Format>(voxels, _Shifted ? k.ShiftedIndex(x, y, z, frame) : k.Index(x, y, z, frame)); };
				const __m128	wx = Splat(w, 0), wy = Splat(w, 1), wz = Splat(w, 2);
				const __m128	c00 = Lerp(at(lo.m_I[0], lo.m_I[1], lo.m_I[2]), at(hi.m_I[0], lo.m_I[1], lo.m_I[2]), wx);
				const __m128	c10 = Lerp(at(lo.m_I[0], hi.m_I[1], lo.m_I[2]), at(hi.m_I[0], hi.m_I[1], lo.m_I[2]), wx);
				const __m128	c01 = Lerp(at(lo.m_I[0], lo.m_I[1], hi.m_I[2]), at(hi.m_I[0], lo.m_I[1], hi.m_I[2]), wx);
				const __m128	c11 = Lerp(at(lo.m_I[0], hi.m_I[1], hi.m_I[2]), at(hi.m_I[0], hi.m_I[1], hi.m_I[2]), wx);
				return Lerp(Lerp(c00, c10, wy), Lerp(c01, c11, wy), wz);
			}

			// Point rule on normalised coordinates: clamp(floor(W(u)·n)) per lane.
			QW_FORCEINLINE __m128i	PointCells(const SCallConstants &k, __m128 u) { return ClampI(FloorI(_mm_mul_ps(k.Wrap(u), k.m_Sizes)), k.m_MaxIndex); }

			// Point rule on G-space coordinates of power-of-two axes: floor(G), masked
			// on wrapped axes, limited to the grid.
			QW_FORCEINLINE __m128i	PointCellsG(const SCallConstants &k, __m128i cells)
			{
				return ClampI(SelectI(k.m_ClampedI, cells, _mm_and_si128(cells, k.m_MaxIndex)), k.m_MaxIndex);
			}

			// One element's vector, before the output rows.
			template<u32 _Format, u32 _Filter, bool _Pow2, bool _Time>
			QW_FORCEINLINE __m128	SampleElement(const u8 *voxels, const SCallConstants &k, const CFloat3 &p, float t)
			{
				const __m128	u = k.template Coordinates<_Time>(p, t);
				if constexpr (_Filter == Filter_Point)
				{
					__m128i	cells;
					if constexpr (_Pow2)
					{
						cells = PointCellsG(k, FloorI(u));
						if constexpr (_Time)
							cells = SelectI(_mm_setr_epi32(0, 0, 0, -1), PointCells(k, u), cells);
					}
					else
						cells = PointCells(k, u);
					const SLanes	c(cells);
					const s32		f = _Time ? c.m_I[3] : 0;
					return Voxel<_Format>(voxels, _Pow2 ? k.ShiftedIndex(c.m_I[0], c.m_I[1], c.m_I[2], f) : k.Index(c.m_I[0], c.m_I[1], c.m_I[2], f));
				}
				else if constexpr (_Pow2 && _Filter == Filter_Trilinear)
				{
					const __m128	g = _mm_sub_ps(u, _mm_set1_ps(0.5f));
					const __m128i	base = FloorI(g);
					const __m128	w = _mm_sub_ps(g, FloorF(g));
					const SLanes	lo(PointCellsG(k, base));
					const SLanes	hi(PointCellsG(k, _mm_add_epi32(base, _mm_set1_epi32(1))));
					const s32		f = _Time ? SLanes(PointCells(k, u)).m_I[3] : 0;
					return Trilinear<_Format, true>(voxels, k, lo, hi, f, w);
				}
				else
				{
					const __m128	c = _mm_mul_ps(k.Wrap(_mm_sub_ps(u, k.m_HalfCell)), k.m_Sizes);
					const SLanes	lo(ClampI(FloorI(c), k.m_MaxIndex));
					const SLanes	hi(ClampI(FloorI(_mm_mul_ps(k.Wrap(_mm_add_ps(u, k.m_HalfCell)), k.m_Sizes)), k.m_MaxIndex));
					const __m128	w = _mm_sub_ps(c, FloorF(c));
					if constexpr (_Filter == Filter_Quadrilinear)
					{
						const __m128	a = Trilinear<_Format, _Pow2>(voxels, k, lo, hi, lo.m_I[3], w);
						const __m128	b = Trilinear<_Format, _Pow2>(voxels, k, lo, hi, hi.m_I[3], w);
						return Lerp(a, b, Splat(w, 3));
					}
					else
					{
						const s32	f = _Time ? SLanes(PointCells(k, u)).m_I[3] : 0;
						return Trilinear<_Format, _Pow2>(voxels, k, lo, hi, f, w);
					}
				}
			}
		}
	}
}
