// The "AVX2" point kernels (and "AVX2-F16C" for Fp16RGBA): eight inputs per
// step addressed with the same lane operations as the generic kernels, texels
// fetched with 32-bit gathers where the layout allows. Compiled for AVX2
// function by function; chosen only when the enabled features say so.
#define QW_SIMD_AVX2_UNIT
#include <cstring>
#include <immintrin.h>

#include "mt_simd_isa.h"

// Everything outside this library's kernels stays at the baseline: included first.
#include "im_sampler.h"
#include "kr_half_float.h"
#include "kr_mem.h"

// Reads image texels at normalised coordinates or at linear indices, eight at a time, as whole
// RGBA samples or as single channels. Coordinates or indices are first turned into texel positions
// by a shared addressing helper, the texels are then gathered as 32-bit words, and a per-format
// step unpacks them to floats. Most loops end by passing the remaining inputs to the generic
// kernels, which also serve whole formats where wide gathers are not used. A table with one kernel
// set per format slot ties the functions together, and the lookup at the end returns the set for a
// format.
QW_SIMD_BEGIN_AVX2
#include "im_sampler_kernels.inl"

#define QW_TARGET_AVX2_F16C	__attribute__((target("avx2,f16c")))

namespace Flarewisp
{
	namespace ImSampler
	{
		namespace
		{
			// Per-image constants for turning eight inputs into texel positions. Coordinates stay
			// interleaved as x, y, x, y, so one 256-bit vector holds four pairs and every constant
			// repeats in that pattern.
			struct SAddressing8
			{
				__m256	m_Size, m_Bound;
				__m256i	m_Mask, m_Last;
				__m128i	m_Log2;

				explicit SAddressing8(const SImageData &img)
				{
					// The broadcast loads four floats from the address of SizeF().x(), so the
					// width and height pair must be stored there twice in a row; the half texel
					// below is read in the same way.
					m_Size = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(&img.SizeF().x()));
					m_Bound = _mm256_sub_ps(_mm256_set1_ps(1.0f), _mm256_broadcast_ps(reinterpret_cast<const __m128*>(&img.HalfTexel().x())));
					const s32	wm = s32(img.m_Size.x() - 1), hm = s32(img.m_Size.y() - 1);
					// Masking with size - 1 is a modulo only when the extent is a power of two,
					// which wrap addressing depends on.
					m_Mask = _mm256_setr_epi32(wm, hm, wm, hm, wm, hm, wm, hm);
					// Index of the last texel, the upper limit for reads by index.
					m_Last = _mm256_set1_epi32(s32(img.m_Size.x() * img.m_Size.y() - 1));
					m_Log2 = _mm_cvtsi32_si128(img.m_WidthLog2);
				}

				// Gives interleaved integer columns and rows. The wrap form repeats the image in
				// both directions, the other form holds coordinates at the edges.
				template<bool kWrap>
				QW_FORCEINLINE __m256i	ColRow(__m256 t) const
				{
					if (kWrap)
					{
						const __m256i	c = _mm256_cvttps_epi32(_mm256_mul_ps(t, m_Size));
						// Truncation rounds towards zero, so the sign bit, spread to -1, is added
						// to step negative coordinates down. With size 8, t = -0.3 gives -2.4,
						// truncated to -2, then -3, and -3 & 7 = 5.
						return _mm256_and_si256(_mm256_add_epi32(c, _mm256_srai_epi32(_mm256_castps_si256(t), 31)), m_Mask);
					}
					// The upper bound is 1 minus half a texel, so t = 1 lands inside the last
					// texel: for size 8 and a half texel of 1/16, 0.9375 x 8 = 7.5 gives 7. The
					// operand order of the max matters too: it returns its second operand for a
					// NaN, which becomes 0.
					t = _mm256_min_ps(_mm256_max_ps(t, _mm256_setzero_ps()), m_Bound);
					return _mm256_cvttps_epi32(_mm256_mul_ps(t, m_Size));
				}
				// Four (x, y) pairs to four indices (y << log2 width) + x.
				QW_FORCEINLINE __m128i	Index4(__m256i cr) const
				{
					// All lanes are shifted by the width's log2, then the 64-bit shift moves each
					// shifted row down onto its column. For x = 3, y = 2 and width 8 the even lane
					// holds 3 + 16 = 19; odd lanes are leftovers that the permute drops.
					const __m256i	sum = _mm256_add_epi32(cr, _mm256_srli_epi64(_mm256_sll_epi32(cr, m_Log2), 32));
					return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(sum, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
				}
				template<bool kWrap>
				QW_FORCEINLINE __m256i	Index8(const CFloat2 *uv) const
				{
					const __m128i	lo = Index4(ColRow<kWrap>(_mm256_loadu_ps(&uv[0].x())));
					const __m128i	hi = Index4(ColRow<kWrap>(_mm256_loadu_ps(&uv[4].x())));
					return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
				}
				QW_FORCEINLINE __m256i	Clamp8(const s32 *indices) const
				{
					// The comparison is unsigned, so a negative index counts as a huge one and
					// clamps to the last texel, not to the first.
					return _mm256_min_epu32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(indices)), m_Last);
				}
			};

			// Indices count 4-byte words from base and are sign-extended by the instruction, so
			// they must stay below 2^31.
			QW_FORCEINLINE __m256i	Gather32(const u8 *base, __m256i idx) { return _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), idx, 4); }

			// Eight BGRA8 texels to eight RGBA samples, two per 256-bit store.
			QW_FORCEINLINE void	StoreBGRA8x8(__m256i texels, CFloat4 *out)
			{
				// Each 64-bit element holds two neighbouring texels, whose 8 bytes widen to
				// exactly one 256-bit vector of floats.
				alignas(32) u64	pairs[4];
				_mm256_store_si256(reinterpret_cast<__m256i*>(pairs), texels);
				const __m256	k = _mm256_set1_ps(kInv255);
				for (u32 p = 0; p < 4; ++p)
				{
					const __m256	f = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(s64(pairs[p])))), k);
					// Swaps blue and red within each 128-bit half, so both samples come out as R,
					// G, B, A.
					_mm256_storeu_ps(&out[2 * p].x(), _mm256_permute_ps(f, _MM_SHUFFLE(3, 0, 1, 2)));
				}
			}
			QW_FORCEINLINE __m256	BGRA8Channel8(__m256i texels, u32 ch)
			{
				// Bit position of R, G, B and A in a little-endian BGRA word: red is the third
				// byte, hence 16.
				static constexpr u8	kShift[4] = { 16, 8, 0, 24 };
				const __m256i	b = _mm256_and_si256(_mm256_srl_epi32(texels, _mm_cvtsi32_si128(kShift[ch])), _mm256_set1_epi32(0xFF));
				return _mm256_mul_ps(_mm256_cvtepi32_ps(b), _mm256_set1_ps(kInv255));
			}

			template<bool kWrap>
			void	SampleBGRA8(const SImageData &img, const CFloat2 *uv, void *outData, u32 count)
			{
				CFloat4	*out = static_cast<CFloat4*>(outData);
				const SAddressing8	a(img);
				u32	i = 0;
				for (; i + 8 <= count; i += 8)
					StoreBGRA8x8(Gather32(img.m_Texels, a.Index8<kWrap>(uv + i)), out + i);
				// The last 0 to 7 inputs go through the generic kernel. It must address and
				// convert like the loop above, or a sample would depend on its place in the batch.
				KernelSample<FBGRA8, kWrap>(img, uv + i, out + i, count - i);
			}
			void	ReadBGRA8(const SImageData &img, const s32 *indices, void *outData, u32 count)
			{
				CFloat4	*out = static_cast<CFloat4*>(outData);
				const SAddressing8	a(img);
				u32	i = 0;
				for (; i + 8 <= count; i += 8)
					StoreBGRA8x8(Gather32(img.m_Texels, a.Clamp8(indices + i)), out + i);
				KernelRead<FBGRA8>(img, indices + i, out + i, count - i);
			}
			template<bool kWrap>
			void	SampleChannelBGRA8(const SImageData &img, const CFloat2 *uv, float *out, u32 count, CImageSampler::EChannel channel)
			{
				const SAddressing8	a(img);
				// The mask keeps the channel inside the four-entry shift table whatever value is
				// passed.
				const u32	ch = u32(channel) & 3;
				u32	i = 0;
				for (; i + 8 <= count; i += 8)
					_mm256_storeu_ps(out + i, BGRA8Channel8(Gather32(img.m_Texels, a.Index8<kWrap>(uv + i)), ch));
				KernelSampleChannel<FBGRA8, kWrap>(img, uv + i, out + i, count - i, channel);
			}
			void	ReadChannelBGRA8(const SImageData &img, const s32 *indices, float *out, u32 count, CImageSampler::EChannel channel)
			{
				const SAddressing8	a(img);
				const u32	ch = u32(channel) & 3;
				u32	i = 0;
				for (; i + 8 <= count; i += 8)
					_mm256_storeu_ps(out + i, BGRA8Channel8(Gather32(img.m_Texels, a.Clamp8(indices + i)), ch));
				KernelReadChannel<FBGRA8>(img, indices + i, out + i, count - i, channel);
			}

			// Fp32Lum: one float per texel, gathered.
			template<bool kWrap>
			void	SampleLum(const SImageData &img, const CFloat2 *uv, void *outData, u32 count)
			{
				float	*out = static_cast<float*>(outData);
				const SAddressing8	a(img);
				u32	i = 0;
				// Texels are already floats, so their bits are copied through integer registers
				// without any conversion.
				for (; i + 8 <= count; i += 8)
					_mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), Gather32(img.m_Texels, a.Index8<kWrap>(uv + i)));
				KernelSample<FFp32Lum, kWrap>(img, uv + i, out + i, count - i);
			}
			template<bool kWrap>
			void	SampleChannelLum(const SImageData &img, const CFloat2 *uv, float *out, u32 count, CImageSampler::EChannel channel)
			{
				// When FillLumAlpha returns true the request is settled without a texel fetch;
				// otherwise every remaining channel reads the one stored luminance.
				if (!FillLumAlpha(out, count, channel))
					SampleLum<kWrap>(img, uv, out, count);
			}
			void	ReadLum(const SImageData &img, const s32 *indices, void *outData, u32 count)
			{
				float	*out = static_cast<float*>(outData);
				const SAddressing8	a(img);
				u32	i = 0;
				for (; i + 8 <= count; i += 8)
					_mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), Gather32(img.m_Texels, a.Clamp8(indices + i)));
				KernelRead<FFp32Lum>(img, indices + i, out + i, count - i);
			}
			void	ReadChannelLum(const SImageData &img, const s32 *indices, float *out, u32 count, CImageSampler::EChannel channel)
			{
				if (!FillLumAlpha(out, count, channel))
					ReadLum(img, indices, out, count);
			}

			// Fp32RGBA channels: the float at 4 * channel in each 16-byte texel.
			template<bool kWrap>
			void	SampleChannelRGBA32(const SImageData &img, const CFloat2 *uv, float *out, u32 count, CImageSampler::EChannel channel)
			{
				const SAddressing8	a(img);
				const u8	*base = img.m_Texels + 4 * (u32(channel) & 3);
				u32	i = 0;
				// The shift by 2 and the gather's scale of 4 make the 16-byte texel stride. Index
				// 5 and channel 2 read at byte 8 + 5 x 16 = 88. The shifted index must still fit a
				// signed 32-bit lane, so texel indices have to be below 2^29.
				for (; i + 8 <= count; i += 8)
					_mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), Gather32(base, _mm256_slli_epi32(a.Index8<kWrap>(uv + i), 2)));
				KernelSampleChannel<FFp32RGBA, kWrap>(img, uv + i, out + i, count - i, channel);
			}
			void	ReadChannelRGBA32(const SImageData &img, const s32 *indices, float *out, u32 count, CImageSampler::EChannel channel)
			{
				const SAddressing8	a(img);
				const u8	*base = img.m_Texels + 4 * (u32(channel) & 3);
				u32	i = 0;
				for (; i + 8 <= count; i += 8)
					_mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), Gather32(base, _mm256_slli_epi32(a.Clamp8(indices + i), 2)));
				KernelReadChannel<FFp32RGBA>(img, indices + i, out + i, count - i, channel);
			}

			//------------------------------------------------------------------
			// BC1: block words gathered eight at a time, the code and the factor
			// row computed across lanes; full samples then decode lane by lane with
			// the same SSE arithmetic as the generic set.

			struct SBC1Lanes
			{
				// The two 16-bit end colours of each lane's block, zero-extended, and the row of
				// the factor table that blends them.
				__m256i	m_C0, m_C1, m_Row;
			};

			// Columns and rows of eight lanes from two (x, y)-interleaved vectors.
			QW_FORCEINLINE void	SplitColRow(__m256i a, __m256i b, __m256i &x, __m256i &y)
			{
				// Puts the columns of each input in its low half and the rows in its high half;
				// the two lane permutes then join low with low and high with high, which keeps the
				// input order.
				const __m256i	order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
				const __m256i	pa = _mm256_permutevar8x32_epi32(a, order), pb = _mm256_permutevar8x32_epi32(b, order);
				x = _mm256_permute2x128_si256(pa, pb, 0x20);
				y = _mm256_permute2x128_si256(pa, pb, 0x31);
			}

			QW_FORCEINLINE SBC1Lanes	BC1Lanes(const SView &v, __m256i x, __m256i y)
			{
				const u32		log2 = v.m_WidthLog2;
				// Log2 of the blocks per row. Widths of 1 and 2 still occupy one block column, so
				// the shift stops at 0 and does not go negative.
				const __m128i	rowShift = _mm_cvtsi32_si128(s32(log2 > 2 ? log2 - 2 : 0));
				// For width 16, texel (5, 6) lies in block (1 << 2) + 1 = 5, whose two words start
				// at word 10, byte 40.
				const __m256i	block = _mm256_add_epi32(_mm256_sll_epi32(_mm256_srli_epi32(y, 2), rowShift), _mm256_srli_epi32(x, 2));
				const __m256i	words = _mm256_slli_epi32(block, 1);		// 32-bit words: two per block
				const __m256i	colors = Gather32(v.m_Texels, words);
				const __m256i	bits = Gather32(v.m_Texels + 4, words);
				const __m256i	three = _mm256_set1_epi32(3);
				// Position inside the block, row by row, with 2 bits of code each: texel (5, 6)
				// has p = 2 x 4 + 1 = 9, so its code sits at bits 18 and 19.
				const __m256i	p = _mm256_add_epi32(_mm256_slli_epi32(_mm256_and_si256(y, three), 2), _mm256_and_si256(x, three));
				const __m256i	code = _mm256_and_si256(_mm256_srlv_epi32(bits, _mm256_slli_epi32(p, 1)), three);
				SBC1Lanes	l;
				l.m_C0 = _mm256_and_si256(colors, _mm256_set1_epi32(0xFFFF));
				l.m_C1 = _mm256_srli_epi32(colors, 16);
				// code * 2 + 1 in three-colour mode (c0 <= c1); the four-colour mask is -1.
				const __m256i	fourColour = _mm256_cmpgt_epi32(l.m_C0, l.m_C1);
				// Even rows serve the four-colour mode and odd rows the three-colour mode: code 3
				// gives row 6 when c0 > c1 and row 7 otherwise.
				l.m_Row = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(code, 1), _mm256_set1_epi32(1)), fourColour);
				return l;
			}

			QW_FORCEINLINE __m256	BC1Channel8(const SBC1Lanes &l, u32 ch)
			{
				if (ch == 3)
				{
					// Row 7 is code 3 in three-colour mode, the one transparent case; clearing the
					// bits of 1.0 there yields alpha 0.
					const __m256i	transparent = _mm256_cmpeq_epi32(l.m_Row, _mm256_set1_epi32(7));
					return _mm256_castsi256_ps(_mm256_andnot_si256(transparent, _mm256_castps_si256(_mm256_set1_ps(1.0f))));
				}
				// The 5-6-5 fields are masked but not shifted down, so the factors have to carry
				// the scale of each field's bit position as well as the blend weight.
				static constexpr s32	kMasks[3] = { 0xF800, 0x07E0, 0x001F };
				const __m256i	mask = _mm256_set1_epi32(kMasks[ch]);
				const __m256i	slot = _mm256_slli_epi32(l.m_Row, 2);		// four floats per factor row
				const __m256	f0 = _mm256_i32gather_ps(&g_BC1Factors.m_C0[0][ch], slot, 4);
				const __m256	f1 = _mm256_i32gather_ps(&g_BC1Factors.m_C1[0][ch], slot, 4);
				return _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(l.m_C0, mask)), f0), _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(l.m_C1, mask)), f1));
			}

			QW_FORCEINLINE void	StoreBC1x8(const SBC1Lanes &l, CFloat4 *out)
			{
				alignas(32) u32	c0[8], c1[8], row[8];
				_mm256_store_si256(reinterpret_cast<__m256i*>(c0), l.m_C0);
				_mm256_store_si256(reinterpret_cast<__m256i*>(c1), l.m_C1);
				_mm256_store_si256(reinterpret_cast<__m256i*>(row), l.m_Row);
				for (u32 k = 0; k < 8; ++k)
					_mm_storeu_ps(&out[k].x(), DecodeBC1Row(c0[k], c1[k], row[k]));
			}

			template<bool kWrap>
			QW_FORCEINLINE SBC1Lanes	BC1SampleLanes(const SAddressing8 &a, const SView &v, const CFloat2 *uv)
			{
				__m256i	x, y;
				// Columns and rows are kept apart and not merged into a linear index, because the
				// block address and the position in the block need both.
				SplitColRow(a.ColRow<kWrap>(_mm256_loadu_ps(&uv[0].x())), a.ColRow<kWrap>(_mm256_loadu_ps(&uv[4].x())), x, y);
				return BC1Lanes(v, x, y);
			}
			// Recovers column and row from a clamped linear index by mask and shift: with width 8,
			// index 19 gives x = 3 and y = 2. This holds only for power-of-two widths, so the
			// callers check m_WidthLog2 before entering their loops.
			QW_FORCEINLINE SBC1Lanes	BC1ReadLanes(const SAddressing8 &a, const SView &v, const s32 *indices)
			{
				const __m256i	idx = a.Clamp8(indices);
				const __m256i	x = _mm256_and_si256(idx, _mm256_set1_epi32(s32(v.m_Width - 1)));
				const __m256i	y = _mm256_srl_epi32(idx, _mm_cvtsi32_si128(s32(v.m_WidthLog2)));
				return BC1Lanes(v, x, y);
			}

			template<bool kWrap>
			void	SampleBC1(const SImageData &img, const CFloat2 *uv, void *outData, u32 count)
			{
				CFloat4	*out = static_cast<CFloat4*>(outData);
				const SAddressing8	a(img);
				const SView			v(img);
				u32	i = 0;
				for (; i + 8 <= count; i += 8)
					StoreBC1x8(BC1SampleLanes<kWrap>(a, v, uv + i), out + i);
				KernelSample<FBC1, kWrap>(img, uv + i, out + i, count - i);
			}
			template<bool kWrap>
			void	SampleChannelBC1(const SImageData &img, const CFloat2 *uv, float *out, u32 count, CImageSampler::EChannel channel)
			{
				const SAddressing8	a(img);
				const SView			v(img);
				const u32	ch = u32(channel) & 3;
				u32	i = 0;
				for (; i + 8 <= count; i += 8)
					_mm256_storeu_ps(out + i, BC1Channel8(BC1SampleLanes<kWrap>(a, v, uv + i), ch));
				KernelSampleChannel<FBC1, kWrap>(img, uv + i, out + i, count - i, channel);
			}
			// Reads: the shift form for widths that are powers of two up to 65536, the
			// generic division form otherwise.
			void	ReadBC1(const SImageData &img, const s32 *indices, void *outData, u32 count)
			{
				CFloat4	*out = static_cast<CFloat4*>(outData);
				const SAddressing8	a(img);
				const SView			v(img);
				u32	i = 0;
				if (v.m_WidthLog2 <= 16)
					for (; i + 8 <= count; i += 8)
						StoreBC1x8(BC1ReadLanes(a, v, indices + i), out + i);
				// If the shift form does not apply, i is still 0 and the generic kernel takes the
				// whole batch, not just the tail.
				KernelRead<FBC1>(img, indices + i, out + i, count - i);
			}
			void	ReadChannelBC1(const SImageData &img, const s32 *indices, float *out, u32 count, CImageSampler::EChannel channel)
			{
				const SAddressing8	a(img);
				const SView			v(img);
				const u32	ch = u32(channel) & 3;
				u32	i = 0;
				if (v.m_WidthLog2 <= 16)
					for (; i + 8 <= count; i += 8)
						_mm256_storeu_ps(out + i, BC1Channel8(BC1ReadLanes(a, v, indices + i), ch));
				KernelReadChannel<FBC1>(img, indices + i, out + i, count - i, channel);
			}

			//------------------------------------------------------------------
			// Fp16RGBA with the processor's half conversion (exact; infinities and
			// NaNs kept).

			QW_TARGET_AVX2_F16C QW_FORCEINLINE CFloat4	F16CTexel(const u8 *t)
			{
				CFloat4	r;
				_mm_storeu_ps(&r.x(), _mm_cvtph_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t))));
				return r;
			}
			QW_TARGET_AVX2_F16C QW_FORCEINLINE float	F16CHalf(u16 h) { return _mm_cvtss_f32(_mm_cvtph_ps(_mm_cvtsi32_si128(h))); }

			// Eight 32-bit words holding the channel's half low (even channel) or high.
			QW_TARGET_AVX2_F16C QW_FORCEINLINE __m256	F16CChannel8(const u8 *texels, __m256i idx, u32 ch)
			{
				// A texel is two 32-bit words, so the index doubles, and ch >> 1 picks the word
				// with ch & 1 picking its half. Index 5 and channel 3 load the word at byte 4 + 40
				// = 44 and keep its high half, byte 46.
				const __m256i	w = Gather32(texels + 4 * (ch >> 1), _mm256_slli_epi32(idx, 1));
				const __m256i	h = _mm256_and_si256(_mm256_srl_epi32(w, _mm_cvtsi32_si128(16 * (ch & 1))), _mm256_set1_epi32(0xFFFF));
				// The pack works within each 128-bit half and leaves the results as 0-3, 0-3, 4-7,
				// 4-7; the permute brings 0-3 and 4-7 together in the low half for the conversion.
				const __m256i	packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(h, h), _MM_SHUFFLE(3, 1, 2, 0));
				return _mm256_cvtph_ps(_mm256_castsi256_si128(packed));
			}

			template<bool kWrap>
			QW_TARGET_AVX2_F16C void	SampleF16C(const SImageData &img, const CFloat2 *uv, void *outData, u32 count)
			{
				CFloat4	*out = static_cast<CFloat4*>(outData);
				const SAddressing	a(img);
				const SView			v(img);
				u32	i = 0;
				// Whole texels are 8 bytes and load one by one, so only the addressing is grouped,
				// four inputs at a time. Byte offsets are formed in u64, since index x 8 can pass
				// 32 bits.
				for (; i + 4 <= count; i += 4)
				{
					alignas(16) u32	idx[4];
					a.Index4<kWrap>(uv + i, idx);
					for (u32 k = 0; k < 4; ++k)
						out[i + k] = F16CTexel(v.m_Texels + u64(idx[k]) * 8);
				}
				for (; i < count; ++i)
					out[i] = F16CTexel(v.m_Texels + u64(a.Index1<kWrap>(uv + i)) * 8);
			}
			QW_TARGET_AVX2_F16C void	ReadF16C(const SImageData &img, const s32 *indices, void *outData, u32 count)
			{
				CFloat4	*out = static_cast<CFloat4*>(outData);
				const SView	v(img);
				for (u32 i = 0; i < count; ++i)
					out[i] = F16CTexel(v.m_Texels + u64(ClampIndex(v, indices[i])) * 8);
			}
			template<bool kWrap>
			QW_TARGET_AVX2_F16C void	SampleChannelF16C(const SImageData &img, const CFloat2 *uv, float *out, u32 count, CImageSampler::EChannel channel)
			{
				const SAddressing8	a8(img);
				const SAddressing	a(img);
				const u32	ch = u32(channel) & 3;
				u32	i = 0;
				for (; i + 8 <= count; i += 8)
					_mm256_storeu_ps(out + i, F16CChannel8(img.m_Texels, a8.Index8<kWrap>(uv + i), ch));
				// Reads just the two bytes of the channel, at 8 bytes per texel and 2 per channel,
				// matching what the gathered path extracts.
				for (; i < count; ++i)
					out[i] = F16CHalf(LoadAny<u16>(img.m_Texels + u64(a.Index1<kWrap>(uv + i)) * 8 + 2 * ch));
			}
			QW_TARGET_AVX2_F16C void	ReadChannelF16C(const SImageData &img, const s32 *indices, float *out, u32 count, CImageSampler::EChannel channel)
			{
				const SAddressing8	a8(img);
				const u32	ch = u32(channel) & 3;
				u32	i = 0;
				for (; i + 8 <= count; i += 8)
					_mm256_storeu_ps(out + i, F16CChannel8(img.m_Texels, a8.Clamp8(indices + i), ch));
				const SView	v(img);
				for (; i < count; ++i)
					out[i] = F16CHalf(LoadAny<u16>(v.m_Texels + u64(ClampIndex(v, indices[i])) * 8 + 2 * ch));
			}

			constexpr const char	*kAVX2Name = "AVX2";

			// Rows must follow the slot numbers that KernelSlot returns. Each row lists clamped
			// and wrapped sampling, the same pair for one channel, then reads by index for samples
			// and for one channel. Whole Fp32RGBA samples use the generic kernels, because one
			// texel already fills a 128-bit vector.
			const SKernelSet	s_Sets[Slot_Count] = {
				{ &SampleBGRA8<false>, &SampleBGRA8<true>, &SampleChannelBGRA8<false>, &SampleChannelBGRA8<true>, &ReadBGRA8, &ReadChannelBGRA8, kAVX2Name },
				MakeKernelSet<FBGRA4>(kAVX2Name),
				{ &SampleBC1<false>, &SampleBC1<true>, &SampleChannelBC1<false>, &SampleChannelBC1<true>, &ReadBC1, &ReadChannelBC1, kAVX2Name },
				{ &SampleLum<false>, &SampleLum<true>, &SampleChannelLum<false>, &SampleChannelLum<true>, &ReadLum, &ReadChannelLum, kAVX2Name },
				{ &KernelSample<FFp32RGBA, false>, &KernelSample<FFp32RGBA, true>, &SampleChannelRGBA32<false>, &SampleChannelRGBA32<true>, &KernelRead<FFp32RGBA>, &ReadChannelRGBA32, kAVX2Name },
				{ &SampleF16C<false>, &SampleF16C<true>, &SampleChannelF16C<false>, &SampleChannelF16C<true>, &ReadF16C, &ReadChannelF16C, "AVX2-F16C" },
			};
		}

		const SKernelSet	*AVX2Kernels(u32 format)
		{
			// A negative slot means the format has no kernels here and gives nullptr, which the
			// caller must handle. The processor is not tested at this point, and the Fp16RGBA set
			// needs F16C in addition to AVX2.
			const s32	slot = KernelSlot(format);
			return slot >= 0 ? &s_Sets[slot] : nullptr;
		}
	}
}
QW_SIMD_END_AVX2
