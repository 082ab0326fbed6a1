// Surface point generators: random floats to surface parametric coordinates,
// uniformly by triangle number or through the triangle alias table.
//
// A block of samples is a pool: with k floats per sample, a 4-sample block
// holds its four r0, then its four r1, ... (8-sample blocks in the AVX2
// form); samples done one by one take their k floats in a row. Records are
// written over the random floats of the same or earlier samples only, so the
// conversion may run in place. Vector loops take the exact square root, like
// the one-by-one path.
#include "mesh_sampler_surface_internal.h"

#include <cmath>
#include <emmintrin.h>
#include <immintrin.h>

namespace Flarewisp
{
	namespace SurfaceSampler
	{
		namespace Internal
		{
			namespace
			{
				// The square root spreads points evenly over the triangle's area; using r1
				// directly would crowd them towards the first corner. The third weight, s * r2
				// taken from s, is not stored. For r1 0.25 and r2 0.5 the weights are 0.5, 0.25
				// and 0.25.
				QW_FORCEINLINE void	WriteOne(SSurfacePCoords &out, u32 t, u32 mask, float r1, float r2)
				{
					const float	s = sqrtf(r1);
					const float	w0 = 1.0f - s;
					const float	w1 = s * r2;
					out.m_IndexOffset = t + ((2 * t) & mask);
					out.m_W0 = w0;
					out.m_W1 = w1;
				}

				QW_FORCEINLINE void	UniformOne(const SContext &ctx, const float *r, SSurfacePCoords &out)
				{
					// All floats are read before the record is written, because out may lie over
					// r.
					const float	r0 = r[0], r1 = r[1], r2 = r[2];
					u32	t = u32(r0 * float(ctx.m_TriangleCount));
					// The product can round up to the count when r0 is just below 1. With 10
					// triangles, r0 = 0.37 picks triangle 3.
					if (t >= ctx.m_TriangleCount)
						t = ctx.m_TriangleCount - 1;
					WriteOne(out, t, ctx.m_IndexMask, r1, r2);
				}

				// r0 picks a table entry and r3 chooses between that entry and its alias. If entry
				// 2 has probability 0.75 and alias 5, an r3 of 0.6 keeps 2 and 0.9 gives 5; an
				// equal value takes the alias.
				QW_FORCEINLINE void	WeightedOne(const SContext &ctx, const float *r, SSurfacePCoords &out)
				{
					const CProbabilityFunction1D_O1	&d = *ctx.m_Distribution;
					const float	r0 = r[0], r1 = r[1], r2 = r[2], r3 = r[3];
					u32	b = u32(r0 * d.CountVector()[0]);
					if (b >= d.Count())
						b = d.Count() - 1;
					const SAliasEntry	&e = d.Entries()[b];
					const u32	t = e.m_Probability > r3 ? b : e.m_Alias;
					WriteOne(out, t, ctx.m_IndexMask, r1, r2);
				}

				// Four records (offsets as bits, w0, w1) interleaved into 12 floats at an aligned address.
				QW_FORCEINLINE void	Store4(float *dst, __m128 t, __m128 a, __m128 b)
				{
					// The offsets are integers carried as float bits. Unpacks and shuffles only
					// move bits, so they arrive unchanged.
					const __m128	taLo = _mm_unpacklo_ps(t, a);
					const __m128	taHi = _mm_unpackhi_ps(t, a);
					const __m128	abLo = _mm_unpacklo_ps(a, b);
					const __m128	abHi = _mm_unpackhi_ps(a, b);
					const __m128	btLo = _mm_unpacklo_ps(b, t);
					const __m128	btHi = _mm_unpackhi_ps(b, t);
					// The three stores hold t0 a0 b0 t1, then a1 b1 t2 a2, then b2 t3 a3 b3. They
					// need a 16-byte aligned address.
					_mm_store_ps(dst + 0, _mm_shuffle_ps(taLo, btLo, _MM_SHUFFLE(3, 0, 1, 0)));
					_mm_store_ps(dst + 4, _mm_shuffle_ps(abLo, taHi, _MM_SHUFFLE(1, 0, 3, 2)));
					_mm_store_ps(dst + 8, _mm_shuffle_ps(btHi, abHi, _MM_SHUFFLE(3, 2, 3, 0)));
				}

				// Offsets and weights of four samples from their picks and r1, r2.
				QW_FORCEINLINE void	Finish4(float *dst, __m128i t, __m128i mask, __m128 r1, __m128 r2)
				{
					const __m128	s = _mm_sqrt_ps(r1);
					const __m128	w0 = _mm_sub_ps(_mm_set1_ps(1.0f), s);
					const __m128	w1 = _mm_mul_ps(s, r2);
					const __m128i	off = _mm_add_epi32(t, _mm_and_si128(_mm_add_epi32(t, t), mask));
					Store4(dst, _mm_castsi128_ps(off), w0, w1);
				}

				// Picks below n: a product that rounded up to n takes n - 1.
				QW_FORCEINLINE __m128i	Clamp4(__m128i i, u32 n)
				{
					// The comparison yields -1 in lanes above n - 1, so adding it takes one off:
					// with n = 10, a pick of 10 becomes 9. It corrects by one only, so inputs must
					// not exceed 1.
					return _mm_add_epi32(i, _mm_cmpgt_epi32(i, _mm_set1_epi32(s32(n - 1))));
				}

				// Reads 12 floats, four each of r0, r1 and r2, and writes 12 back; loading them
				// all first is what allows both to share memory.
				QW_FORCEINLINE void	Uniform4(const SContext &ctx, const float *r, float *dst)
				{
					const __m128	r0 = _mm_loadu_ps(r), r1 = _mm_loadu_ps(r + 4), r2 = _mm_loadu_ps(r + 8);
					const __m128i	t = Clamp4(_mm_cvttps_epi32(_mm_mul_ps(r0, _mm_set1_ps(float(ctx.m_TriangleCount)))), ctx.m_TriangleCount);
					Finish4(dst, t, _mm_set1_epi32(s32(ctx.m_IndexMask)), r1, r2);
				}

				QW_FORCEINLINE void	Weighted4(const SContext &ctx, const float *r, float *dst)
				{
					const CProbabilityFunction1D_O1	&d = *ctx.m_Distribution;
					const __m128	r0 = _mm_loadu_ps(r), r1 = _mm_loadu_ps(r + 4), r2 = _mm_loadu_ps(r + 8), r3 = _mm_loadu_ps(r + 12);
					const __m128i	b = Clamp4(_mm_cvttps_epi32(_mm_mul_ps(r0, _mm_load_ps(d.CountVector()))), d.Count());
					alignas(16) u32	bi[4];
					// The picks go through memory because SSE2 can't load from four separate table
					// positions at once.
					_mm_store_si128(reinterpret_cast<__m128i*>(bi), b);
					const SAliasEntry	*e = d.Entries();
					const __m128	p = _mm_setr_ps(e[bi[0]].m_Probability, e[bi[1]].m_Probability, e[bi[2]].m_Probability, e[bi[3]].m_Probability);
					const __m128i	alias = _mm_setr_epi32(s32(e[bi[0]].m_Alias), s32(e[bi[1]].m_Alias), s32(e[bi[2]].m_Alias), s32(e[bi[3]].m_Alias));
					const __m128i	keep = _mm_castps_si128(_mm_cmpgt_ps(p, r3));
					// Lanes where the probability is above r3 keep their own pick; the others take
					// the alias.
					const __m128i	t = _mm_or_si128(_mm_and_si128(keep, b), _mm_andnot_si128(keep, alias));
					Finish4(dst, t, _mm_set1_epi32(s32(ctx.m_IndexMask)), r1, r2);
				}

				// Does single samples until the output is 16-byte aligned, then blocks of four,
				// and returns how many are done so that the caller can finish the rest. Four
				// records fill 48 bytes, so alignment holds from block to block. Single samples
				// and blocks read the random floats in different orders, so the output's alignment
				// affects which floats feed a sample.
				template<u32 _K, void (*_One)(const SContext&, const float*, SSurfacePCoords&), void (*_Four)(const SContext&, const float*, float*)>
				QW_FORCEINLINE u32	RunGeneric(const SContext &ctx, const float *random, SSurfacePCoords *out, u32 count)
				{
					u32	i = 0;
					// Records are 12 bytes, so a 4-byte aligned output reaches 16-byte alignment
					// after at most three samples.
					for (; i < count && (reinterpret_cast<uintptr_t>(out + i) & 15) != 0; ++i)
						_One(ctx, random + _K * i, out[i]);
					for (; i + 4 <= count; i += 4)
						_Four(ctx, random + _K * i, reinterpret_cast<float*>(out + i));
					return i;
				}
			}

			void	GenericUniform(const SContext &ctx, const float *random, SSurfacePCoords *out, u32 count)
			{
				// With no triangles, the clamp to count - 1 would wrap; the output is left
				// untouched.
				if (ctx.m_TriangleCount == 0)
					return;
				for (u32 i = RunGeneric<3, &UniformOne, &Uniform4>(ctx, random, out, count); i < count; ++i)
					UniformOne(ctx, random + 3 * i, out[i]);
			}

			void	GenericWeighted(const SContext &ctx, const float *random, SSurfacePCoords *out, u32 count)
			{
				// A missing or empty table has no entry to pick, so nothing is written.
				if (ctx.m_Distribution == nullptr || ctx.m_Distribution->Count() == 0)
					return;
				for (u32 i = RunGeneric<4, &WeightedOne, &Weighted4>(ctx, random, out, count); i < count; ++i)
					WeightedOne(ctx, random + 4 * i, out[i]);
			}

			//--------------------------------------------------------------------------
			// AVX2: 16 samples at a time (two 8-sample pools) on 32-byte aligned output.

			namespace
			{
				QW_TARGET_AVX2 QW_FORCEINLINE __m256i	Clamp8(__m256i i, u32 n)
				{
					return _mm256_add_epi32(i, _mm256_cmpgt_epi32(i, _mm256_set1_epi32(s32(n - 1))));
				}

				QW_TARGET_AVX2 QW_FORCEINLINE void	Finish8(float *dst, __m256i t, u32 mask, __m256 r1, __m256 r2)
				{
					const __m256	s = _mm256_sqrt_ps(r1);
					const __m256	w0 = _mm256_sub_ps(_mm256_set1_ps(1.0f), s);
					const __m256	w1 = _mm256_mul_ps(s, r2);
					const __m256i	off = _mm256_add_epi32(t, _mm256_and_si256(_mm256_add_epi32(t, t), _mm256_set1_epi32(s32(mask))));
					const __m256	o = _mm256_castsi256_ps(off);
					// The low halves hold samples 0 to 3 and the high halves 4 to 7, which start
					// 12 floats further on.
					Store4(dst, _mm256_castps256_ps128(o), _mm256_castps256_ps128(w0), _mm256_castps256_ps128(w1));
					Store4(dst + 12, _mm256_extractf128_ps(o, 1), _mm256_extractf128_ps(w0, 1), _mm256_extractf128_ps(w1, 1));
				}

				// Works on a pool of 8, with r1 at float 8 and r2 at float 16, so its random
				// layout differs from two calls of Uniform4.
				QW_TARGET_AVX2 void	Uniform8(const SContext &ctx, const float *r, float *dst)
				{
					const __m256	r0 = _mm256_loadu_ps(r), r1 = _mm256_loadu_ps(r + 8), r2 = _mm256_loadu_ps(r + 16);
					const __m256i	t = Clamp8(_mm256_cvttps_epi32(_mm256_mul_ps(r0, _mm256_set1_ps(float(ctx.m_TriangleCount)))), ctx.m_TriangleCount);
					Finish8(dst, t, ctx.m_IndexMask, r1, r2);
				}

				QW_TARGET_AVX2 void	Weighted8(const SContext &ctx, const float *r, float *dst)
				{
					const CProbabilityFunction1D_O1	&d = *ctx.m_Distribution;
					const __m256	r0 = _mm256_loadu_ps(r), r1 = _mm256_loadu_ps(r + 8), r2 = _mm256_loadu_ps(r + 16), r3 = _mm256_loadu_ps(r + 24);
					const __m256i	b = Clamp8(_mm256_cvttps_epi32(_mm256_mul_ps(r0, _mm256_set1_ps(d.CountVector()[0]))), d.Count());
					// An entry is read as two 32-bit words, probability first and alias second.
					// Entry b therefore starts at word 2b, and base + 1 reaches the aliases. A
					// change to the entry's layout would break both gathers.
					const int		*base = reinterpret_cast<const int*>(d.Entries());
					const __m256i	b2 = _mm256_add_epi32(b, b);
					const __m256	p = _mm256_castsi256_ps(_mm256_i32gather_epi32(base, b2, 4));
					const __m256i	alias = _mm256_i32gather_epi32(base + 1, b2, 4);
					const __m256i	keep = _mm256_castps_si256(_mm256_cmp_ps(p, r3, _CMP_GT_OQ));
					const __m256i	t = _mm256_blendv_epi8(alias, b, keep);
					Finish8(dst, t, ctx.m_IndexMask, r1, r2);
				}

				// Follows the same plan as RunGeneric with a wider stage in the middle, and
				// finishes the tail itself. Since the pools differ in size, the same random floats
				// give other points than the generic path.
				template<u32 _K, void (*_One)(const SContext&, const float*, SSurfacePCoords&), void (*_Four)(const SContext&, const float*, float*), void (*_Eight)(const SContext&, const float*, float*)>
				QW_TARGET_AVX2 void	RunAVX2(const SContext &ctx, const float *random, SSurfacePCoords *out, u32 count)
				{
					u32	i = 0;
					for (; i < count && (reinterpret_cast<uintptr_t>(out + i) & 15) != 0; ++i)
						_One(ctx, random + _K * i, out[i]);
					// Output that is 16-byte but not 32-byte aligned skips the wide stage and goes
					// entirely through blocks of four.
					if ((reinterpret_cast<uintptr_t>(out + i) & 31) == 0)
					{
						for (; i + 16 <= count; i += 16)
						{
							_Eight(ctx, random + _K * i, reinterpret_cast<float*>(out + i));
							// The second pool starts 8 samples on, in both the random floats and
							// the records. Sixteen records take 192 bytes, so the 32-byte
							// alignment holds for the next round.
							_Eight(ctx, random + _K * (i + 8), reinterpret_cast<float*>(out + i + 8));
						}
					}
					for (; i + 4 <= count; i += 4)
						_Four(ctx, random + _K * i, reinterpret_cast<float*>(out + i));
					for (; i < count; ++i)
						_One(ctx, random + _K * i, out[i]);
				}
			}

			// The CPU is not tested here, so the caller must know that AVX2 is available.
			void	AVX2Uniform(const SContext &ctx, const float *random, SSurfacePCoords *out, u32 count)
			{
				if (ctx.m_TriangleCount != 0)
					RunAVX2<3, &UniformOne, &Uniform4, &Uniform8>(ctx, random, out, count);
			}

			void	AVX2Weighted(const SContext &ctx, const float *random, SSurfacePCoords *out, u32 count)
			{
				if (ctx.m_Distribution != nullptr && ctx.m_Distribution->Count() != 0)
					RunAVX2<4, &WeightedOne, &Weighted4, &Weighted8>(ctx, random, out, count);
			}
		}
	}
}
