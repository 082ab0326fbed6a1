// The "AVX2-F16C" grid kernels: the F16C kernels, plus an eight-wide step for
// the single-frame power-of-two Point members that fetches Fp16 and U8SN
// voxels with 32-bit gathers. The same operations per lane as the generic
// kernels, so the same bits. Chosen only when the enabled features include
// F16C, "AVX2*A" and "AVX2*G".
#include <immintrin.h>

// Everything outside the kernels stays at the baseline: included first.
#include "ps_samplers_vectorfield.h"
#include "kr_half_float.h"
#include "mt_array_half_float.h"

#if defined(__clang__)
#	pragma clang attribute push (__attribute__((target("avx2,f16c"))), apply_to = function)
#else
#	pragma GCC push_options
#	pragma GCC target("avx2,f16c")
#endif

// The own namespace matters for linking: inline functions of the same name built for two
// instruction sets could be merged, and the baseline kernels might then execute AVX2 code.
#define	QW_VF_FAMILY	AVX2F16C
#define	QW_VF_F16C
#define	QW_VF_AVX2
#include "samplers_vectorfield_kernels.h"

namespace Flarewisp
{
	namespace VectorFieldKernels
	{
		namespace AVX2F16C
		{
			namespace
			{
				// Truncation rounds towards zero, so lanes where it lies above v get the all-ones
				// mask, -1, added: -1.5 truncates to -1 and becomes -2. Invalid lanes are left
				// out, because subtracting one from the most negative integer would wrap to the
				// largest and clamp to the wrong end.
				QW_FORCEINLINE __m256i	FloorI8(__m256 v)
				{
					const __m256i	i = _mm256_cvttps_epi32(v);
					const __m256i	invalid = _mm256_cmpeq_epi32(i, _mm256_set1_epi32(s32(0x80000000u)));
					const __m256i	above = _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(i), v, _CMP_GT_OQ));
					return _mm256_add_epi32(i, _mm256_andnot_si256(invalid, above));
				}

				// floor(G), masked on a wrapped axis, limited to [0, n - 1].
				QW_FORCEINLINE __m256i	Axis8(__m256 g, __m256i clamped, __m256i maxIndex)
				{
					const __m256i	cells = FloorI8(g);
					// The size n is a power of two, so the mask n - 1 wraps negatives as well.
					// With n = 16, cell -1 becomes 15 when wrapped and 0 when clamped; cell 17
					// becomes 1 or 15.
					__m256i	k = _mm256_blendv_epi8(_mm256_and_si256(cells, maxIndex), cells, clamped);
					k = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), k), k);
					return _mm256_blendv_epi8(k, maxIndex, _mm256_cmpgt_epi32(k, maxIndex));
				}

				QW_FORCEINLINE __m256	Lane8(__m128 v, s32 lane) { return _mm256_set_m128(Splat(v, lane), Splat(v, lane)); }
				QW_FORCEINLINE __m256i	Lane8I(__m128i v, s32 lane) { return _mm256_castps_si256(Lane8(_mm_castsi128_ps(v), lane)); }

				// Eight halves held in the low 16 bits of each lane, as floats.
				QW_FORCEINLINE __m256	Halves8(__m256i h)
				{
					// The pack works inside each 128-bit half and leaves the wanted values in
					// quadwords 0 and 2; the permute brings these together in the low half.
					// Saturation changes nothing as the lanes hold at most 0xFFFF.
					const __m256i	packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(h, h), 0x08);
					return _mm256_cvtph_ps(_mm256_castsi256_si128(packed));
				}

				QW_FORCEINLINE __m256	Bytes8(__m256i b)
				{
					// The same multiply and add as the one-voxel decode, so the results agree bit
					// for bit: byte 0 gives about -1.008 and byte 255 about 1.
					return _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(b), _mm256_set1_ps(1.0f / 127.0f)), _mm256_set1_ps(-128.0f / 127.0f));
				}

				// Single-frame power-of-two Point, eight elements per step over packed,
				// 32-byte aligned views; returns the first element it left.
				template<u32 _Format>
				u32		PointBatch8(const u8 *voxels, const SCallConstants &k, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<CFloat3> &output)
				{
					// One step covers 96 bytes, a multiple of 32, so alignment checked at the
					// start holds for every aligned load below. Returning 0 leaves all elements to
					// the caller.
					if (output.Stride() != 12 || positions.Stride() != 12 || ((reinterpret_cast<ureg>(output.Data()) | reinterpret_cast<ureg>(positions.Data())) & 31u) != 0)
						return 0;
					// Gather offsets are signed 32-bit byte offsets.
					if (u64(k.m_XYZ) * 6u >= 0x80000000ull)
						return 0;
					// The output sets the count; positions must hold at least as many elements.
					const u32	count = output.Count();
					const __m256	r0x = Lane8(k.m_Rows[0], 0), r0y = Lane8(k.m_Rows[0], 1), r0z = Lane8(k.m_Rows[0], 2);
					const __m256	r1x = Lane8(k.m_Rows[1], 0), r1y = Lane8(k.m_Rows[1], 1), r1z = Lane8(k.m_Rows[1], 2);
					const __m256	r2x = Lane8(k.m_Rows[2], 0), r2y = Lane8(k.m_Rows[2], 1), r2z = Lane8(k.m_Rows[2], 2);
					const __m256	r3x = Lane8(k.m_Rows[3], 0), r3y = Lane8(k.m_Rows[3], 1), r3z = Lane8(k.m_Rows[3], 2);
					const __m256i	clampX = Lane8I(k.m_ClampedI, 0), clampY = Lane8I(k.m_ClampedI, 1), clampZ = Lane8I(k.m_ClampedI, 2);
					const __m256i	maxX = Lane8I(k.m_MaxIndex, 0), maxY = Lane8I(k.m_MaxIndex, 1), maxZ = Lane8I(k.m_MaxIndex, 2);
					// This shift instruction takes its count from the low part of a 128-bit
					// register. The frame shift is not needed, since the frame is always 0 here.
					const __m128i	s0 = _mm_cvtsi32_si128(s32(k.m_Shifts[0]));
					const __m128i	s1 = _mm_cvtsi32_si128(s32(k.m_Shifts[1]));
					__m256	o[3][3];		// o[row][component]
					for (u32 r = 0; r < 3; ++r)
						for (u32 c = 0; c < 3; ++c)
							o[r][c] = Lane8(k.m_Out[r], s32(c));
					const float	*src = &positions[0].x();
					float		*dst = &output[0].x();
					u32	i = 0;
					for (; i + 8 <= count; i += 8, src += 24, dst += 24)
					{
						// Two groups of four, deinterleaved as the four-wide step does.
						__m128	ax[2], ay[2], az[2];
						for (u32 h = 0; h < 2; ++h)
						{
							// The three loads hold x0 y0 z0 x1, y1 z1 x2 y2 and z2 x3 y3 z3; the
							// shuffles regroup them into x0..x3, y0..y3 and z0..z3.
							const __m128	p0 = _mm_load_ps(src + 12 * h), p1 = _mm_load_ps(src + 12 * h + 4), p2 = _mm_load_ps(src + 12 * h + 8);
							ax[h] = _mm_shuffle_ps(p0, _mm_shuffle_ps(p1, p2, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0));
							ay[h] = _mm_shuffle_ps(_mm_shuffle_ps(p0, p1, _MM_SHUFFLE(0, 0, 1, 1)), _mm_shuffle_ps(p1, p2, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
							az[h] = _mm_shuffle_ps(_mm_shuffle_ps(p0, p1, _MM_SHUFFLE(1, 1, 2, 2)), p2, _MM_SHUFFLE(3, 0, 2, 0));
						}
						// Group 0 goes to the low half, so lane j belongs to element i + j, as the
						// stores below assume.
						const __m256	x = _mm256_set_m128(ax[1], ax[0]), y = _mm256_set_m128(ay[1], ay[0]), z = _mm256_set_m128(az[1], az[0]);
						// The element's order: (x·r0 + z·r2) + (y·r1 + r3).
						const __m256	gx = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, r0x), _mm256_mul_ps(z, r2x)), _mm256_add_ps(_mm256_mul_ps(y, r1x), r3x));
						const __m256	gy = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, r0y), _mm256_mul_ps(z, r2y)), _mm256_add_ps(_mm256_mul_ps(y, r1y), r3y));
						const __m256	gz = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, r0z), _mm256_mul_ps(z, r2z)), _mm256_add_ps(_mm256_mul_ps(y, r1z), r3z));
						// Axis8 bounds each cell, so the index stays inside the grid for any
						// input: a NaN coordinate ends in cell 0 of its axis.
						__m256i	index = _mm256_add_epi32(Axis8(gx, clampX, maxX), _mm256_sll_epi32(Axis8(gy, clampY, maxY), s0));
						index = _mm256_add_epi32(index, _mm256_sll_epi32(Axis8(gz, clampZ, maxZ), s1));
						__m256	vx, vy, vz;
						if constexpr (_Format == 2)
						{
							const __m256i	offsets = _mm256_mullo_epi32(index, _mm256_set1_epi32(6));
							// The first gather holds x in the low and y in the high half of a
							// lane; the second, four bytes on, holds z and two bytes that are
							// masked off. For the last voxel those two bytes lie past the grid, so
							// the buffer needs its tail room.
							const __m256i	w0 = _mm256_i32gather_epi32(reinterpret_cast<const int*>(voxels), offsets, 1);
							const __m256i	w1 = _mm256_i32gather_epi32(reinterpret_cast<const int*>(voxels + 4), offsets, 1);
							const __m256i	lo16 = _mm256_set1_epi32(0xFFFF);
							const __m256i	hx = _mm256_and_si256(w0, lo16), hy = _mm256_srli_epi32(w0, 16), hz = _mm256_and_si256(w1, lo16);
							// Exponent 31 is finite here: such steps take the per-voxel decode.
							const __m256i	e = _mm256_set1_epi32(0x7C00);
							const __m256i	special = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi32(_mm256_and_si256(hx, e), e), _mm256_cmpeq_epi32(_mm256_and_si256(hy, e), e)),
																	 _mm256_cmpeq_epi32(_mm256_and_si256(hz, e), e));
							// One such component sends all eight elements through the slower path,
							// as the hardware conversion would turn it into an infinity or NaN.
							if (!_mm256_testz_si256(special, special))
							{
								alignas(32) s32	lanes[8];
								_mm256_store_si256(reinterpret_cast<__m256i*>(lanes), index);
								for (u32 j = 0; j < 8; ++j)
									k.Store(output, i + j, Voxel<_Format>(voxels, u32(lanes[j])));
								// The loop header still advances src and dst, so the next step
								// starts at the right element although dst was not used here.
								continue;
							}
							vx = Halves8(hx);
							vy = Halves8(hy);
							vz = Halves8(hz);
						}
						else if constexpr (_Format == 3)
						{
							// Each lane receives the three bytes of its voxel and one that
							// follows; the top byte is never extracted.
							const __m256i	w = _mm256_i32gather_epi32(reinterpret_cast<const int*>(voxels), _mm256_mullo_epi32(index, _mm256_set1_epi32(3)), 1);
							const __m256i	lo8 = _mm256_set1_epi32(0xFF);
							vx = Bytes8(_mm256_and_si256(w, lo8));
							vy = Bytes8(_mm256_and_si256(_mm256_srli_epi32(w, 8), lo8));
							vz = Bytes8(_mm256_and_si256(_mm256_srli_epi32(w, 16), lo8));
						}
						else
						{
							// Fp32 voxels are loaded one by one.
							alignas(32) s32	lanes[8];
							_mm256_store_si256(reinterpret_cast<__m256i*>(lanes), index);
							for (u32 j = 0; j < 8; ++j)
								k.Store(output, i + j, Voxel<_Format>(voxels, u32(lanes[j])));
							continue;
						}
						alignas(32) float	out[3][8];
						for (u32 c = 0; c < 3; ++c)
						{
							// Adds x and z before y, as SCallConstants::Store does; another order
							// could round differently from the elements handled one by one.
							const __m256	v = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(vx, o[0][c]), _mm256_mul_ps(vz, o[2][c])), _mm256_mul_ps(vy, o[1][c]));
							_mm256_store_ps(out[c], v);
						}
						// Writes the 24 floats one by one, so nothing past the eighth element is
						// touched, even at the end of the output.
						for (u32 j = 0; j < 8; ++j)
						{
							dst[3 * j] = out[0][j];
							dst[3 * j + 1] = out[1][j];
							dst[3 * j + 2] = out[2][j];
						}
					}
					// A multiple of eight; up to seven elements remain for the caller.
					return i;
				}
			}

#define	QW_VF_TABLE_NAME	"AVX2-F16C"
#include "samplers_vectorfield_kernels_body.inl"
#undef	QW_VF_TABLE_NAME
		}
	}
}

#if defined(__clang__)
#	pragma clang attribute pop
#else
#	pragma GCC pop_options
#endif

namespace Flarewisp
{
	namespace VectorFieldKernels
	{
		// Defined after the target region ends, so the accessor itself is baseline code and only
		// the kernels behind the table need AVX2.
		const SKernelTable	&BuiltAVX2F16CTable() { return AVX2F16C::kTable; }
	}
}
