// Converters from BGRA8 (and, through the compositions, BGRA8_sRGB).
#include "im_conversion_internal.h"
#include "im_compression.h"

#include "kr_profiler_scope.h"

#include <emmintrin.h>

namespace Flarewisp
{
	namespace ImagingConversion
	{
		// Turns BGRA8 pixels into smaller, luminance, floating-point and block-compressed formats,
		// and remaps them through the gamma tables. The pixel converters give Run a
		// forward-walking kernel, and where the destination pixel is no larger than 4 bytes they
		// let it overwrite a source held once. Luminance converters read the settings through
		// SLuma, which selects either one channel or a weighted sum. Compression goes through
		// CompressInto instead, which writes to a new buffer.
		QW_CONVERTER(Convert_BGRA8L_BGR8L)
		{
			QW_PROFILE_SCOPE("Convert_BGRA8L_BGR8L");
			Run(result, source, size, 4, 3, true, [](const u8 *src, u8 *dst, u32 n)
			{
				// In place, pixel 1 writes bytes 3 to 5 while its source is bytes 4 to 6, so all
				// three values are loaded before the first store.
				ForEachPixel<4, 3>(src, dst, n, [](const u8 *s, u8 *d) { const u8 b = s[0], g = s[1], r = s[2]; d[0] = b; d[1] = g; d[2] = r; });
			});
		}

		QW_CONVERTER(Remap_BGRA8_ToSRGB)
		{
			Run(result, source, size, 4, 4, true, [](const u8 *src, u8 *dst, u32 n) { _RemapBGRA8_PixelBuffer_Lookup(src, dst, u64(n) * 4, CImagesInternals::s_LinearToSRGB8); });
		}

		QW_CONVERTER(Remap_BGRA8_ToLinear)
		{
			Run(result, source, size, 4, 4, true, [](const u8 *src, u8 *dst, u32 n) { _RemapBGRA8_PixelBuffer_Lookup(src, dst, u64(n) * 4, CImagesInternals::s_SRGBToLinear8); });
		}

		QW_CONVERTER(_Convert_BGRA8_BGRA4)
		{
			QW_PROFILE_SCOPE("_Convert_BGRA8_BGRA4");
			// High nibbles, no rounding.
			Run(result, source, size, 4, 2, true, [](const u8 *src, u8 *dst, u32 n)
			{
				// Green and blue share the first byte, alpha and red the second: blue 0x12 with
				// green 0x9F gives 0x91.
				ForEachPixel<4, 2>(src, dst, n, [](const u8 *s, u8 *d) { const u8 lo = u8((s[1] & 0xF0) | (s[0] >> 4)), hi = u8((s[3] & 0xF0) | (s[2] >> 4)); d[0] = lo; d[1] = hi; });
			});
		}

		namespace
		{
			// Four pixels' luminance with the scalar rule's operations and grouping,
			// one pixel per lane, then q() through saturating packs (NaN and
			// out-of-range products truncate to 0x80000000, which packs to 0).
			inline __m128i	Luma4ToBytes(const u8 *s, const SLuma &luma)
			{
				const __m128i	px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
				const __m128i	mask = _mm_set1_epi32(0xFF);
				const __m128	k = _mm_set1_ps(kByteToUnit);
				const __m128	b = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(px, mask)), k);
				const __m128	g = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 8), mask)), k);
				const __m128	r = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 16), mask)), k);
				// Alpha needs no mask, since the logical shift already leaves zeros above it.
				const __m128	a = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(px, 24)), k);
				// Float addition is not associative, so the (B + R) + (G + A) grouping has to stay
				// that of SLuma::OfBGRA8. Otherwise a pixel's byte could depend on whether it fell
				// in a group of four or in the tail.
				const __m128	l = _mm_add_ps(_mm_add_ps(_mm_mul_ps(b, _mm_set1_ps(luma.m_WB)), _mm_mul_ps(r, _mm_set1_ps(luma.m_WR))),
											   _mm_add_ps(_mm_mul_ps(g, _mm_set1_ps(luma.m_WG)), _mm_mul_ps(a, _mm_set1_ps(luma.m_WA))));
				// Truncates as Q does: 0.5 gives 128, while 1.0 gives 256, which the packs below
				// bring down to 255.
				const __m128i	t = _mm_cvttps_epi32(_mm_mul_ps(l, _mm_set1_ps(256.0f)));
				const __m128i	w = _mm_packs_epi32(t, t);
				return _mm_packus_epi16(w, w);		// low 4 bytes: the four results
			}
		}

		QW_CONVERTER(Convert_BGRA8L_R8L)
		{
			QW_PROFILE_SCOPE("Convert_BGRA8L_R8L");
			const SLuma	luma(settings);
			Run(result, source, size, 4, 1, true, [&luma](const u8 *src, u8 *dst, u32 n)
			{
				// The index matters only when m_Single is set; with weights it is computed but not
				// used.
				const u32	c = luma.ByteIndex();
				// With 10 weighted pixels the vector loop takes 0 to 7 and leaves 8 and 9 to the
				// scalar loop. Run has checked that n * 4 fits 32 bits, so i + 4 cannot wrap.
				u32	i = 0;
				if (!luma.m_Single)
				{
					// Each group reads its 16 bytes before writing 4 at or below them.
					for (; i + 4 <= n; i += 4)
					{
						const u32	four = u32(_mm_cvtsi128_si32(Luma4ToBytes(src + u64(i) * 4, luma)));
						memcpy(dst + i, &four, 4);
					}
				}
				// Takes the last one to three pixels, or the whole run when a single channel is
				// selected, because i is then still 0.
				ForEachPixel<4, 1>(src + u64(i) * 4, dst + i, n - i, [&](const u8 *s, u8 *d) { d[0] = luma.m_Single ? s[c] : Q(luma.OfBGRA8(s)); });
			});
		}

		QW_CONVERTER(Convert_BGRA8L_RA8L)
		{
			QW_PROFILE_SCOPE("Convert_BGRA8L_RA8L");
			const SLuma	luma(settings);
			Run(result, source, size, 4, 2, true, [&luma](const u8 *src, u8 *dst, u32 n)
			{
				const u32	c = luma.ByteIndex();
				ForEachPixel<4, 2>(src, dst, n, [&](const u8 *s, u8 *d)
				{
					const u8	l = luma.m_Single ? s[c] : Q(luma.OfBGRA8(s));
					// Both branches return the alpha byte itself: c / 255 * 256 is slightly above
					// c and truncates back to it, and 255 reaches 256 and is clamped.
					const u8	a = luma.m_Single ? s[3] : Q(U(s[3]));
					d[0] = l;
					d[1] = a;
				});
			});
		}

		QW_CONVERTER(Convert_BGRA8L_R32F)
		{
			QW_PROFILE_SCOPE("Convert_BGRA8L_R32F");
			const SLuma	luma(settings);
			Run(result, source, size, 4, 4, true, [&luma](const u8 *src, u8 *dst, u32 n)
			{
				const u32	c = luma.ByteIndex();
				// Q is not applied, so weights that sum above 1 or are negative can store values
				// outside 0 to 1.
				ForEachPixel<4, 4>(src, dst, n, [&](const u8 *s, u8 *d) { StoreF(d, luma.m_Single ? U(s[c]) : luma.OfBGRA8(s)); });
			});
		}

		QW_CONVERTER(Convert_BGRA8L_RA32F)
		{
			QW_PROFILE_SCOPE("Convert_BGRA8L_RA32F");
			const SLuma	luma(settings);
			Run(result, source, size, 4, 8, false, [&luma](const u8 *src, u8 *dst, u32 n)
			{
				const u32	c = luma.ByteIndex();
				ForEachPixel<4, 8>(src, dst, n, [&](const u8 *s, u8 *d)
				{
					StoreF(d, luma.m_Single ? U(s[c]) : luma.OfBGRA8(s));
					// Alpha comes from byte 3 whichever channel or weights produced the luminance.
					StoreF(d + 4, U(s[3]));
				});
			});
		}

		QW_CONVERTER(Convert_BGRA8L_R16F)
		{
			QW_PROFILE_SCOPE("Convert_BGRA8L_R16F");
			const SLuma	luma(settings);
			Run(result, source, size, 4, 2, true, [&luma](const u8 *src, u8 *dst, u32 n)
			{
				const u32	c = luma.ByteIndex();
				ForEachPixel<4, 2>(src, dst, n, [&](const u8 *s, u8 *d) { Store16(d, H(luma.m_Single ? U(s[c]) : luma.OfBGRA8(s))); });
			});
		}

		QW_CONVERTER(Convert_BGRA8L_RA16F)
		{
			QW_PROFILE_SCOPE("Convert_BGRA8L_RA16F");
			const SLuma	luma(settings);
			Run(result, source, size, 4, 4, true, [&luma](const u8 *src, u8 *dst, u32 n)
			{
				const u32	c = luma.ByteIndex();
				ForEachPixel<4, 4>(src, dst, n, [&](const u8 *s, u8 *d)
				{
					// The luminance is computed in single precision and narrowed once, at the end.
					const u16	l = H(luma.m_Single ? U(s[c]) : luma.OfBGRA8(s));
					const u16	a = H(U(s[3]));
					Store16(d, l);
					Store16(d + 2, a);
				});
			});
		}

		QW_CONVERTER(Convert_BGRA8L_RGBA32F)
		{
			QW_PROFILE_SCOPE("Convert_BGRA8L_RGBA32F");
			// The pixel grows from 4 to 16 bytes, so writing in place would overrun source pixels
			// not yet read. Run bounds the count by the larger size, which keeps n * 16 within 32
			// bits.
			Run(result, source, size, 4, 16, false, [](const u8 *src, u8 *dst, u32 n)
			{
				u32	i = 0;
				const __m128	k = _mm_set1_ps(kByteToUnit);
				const __m128i	zero = _mm_setzero_si128();
				for (; i + 4 <= n; i += 4)
				{
					const __m128i	px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + u64(i) * 4));
					// Two rounds of unpacking with zero widen bytes to 16 and then 32 bits,
					// leaving pixel j in p[j] with B, G, R, A in lanes 0 to 3.
					const __m128i	lo = _mm_unpacklo_epi8(px, zero);
					const __m128i	hi = _mm_unpackhi_epi8(px, zero);
					const __m128i	p[4] = { _mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero), _mm_unpacklo_epi16(hi, zero), _mm_unpackhi_epi16(hi, zero) };
					for (u32 j = 0; j < 4; ++j)
					{
						// B, G, R, A to R, G, B, A.
						const __m128	f = _mm_mul_ps(_mm_cvtepi32_ps(_mm_shuffle_epi32(p[j], _MM_SHUFFLE(3, 0, 1, 2))), k);
						_mm_storeu_ps(reinterpret_cast<float*>(dst + (u64(i) + j) * 16), f);
					}
				}
				// The tail repeats the same reordering and scale for up to three pixels, so it
				// must change together with the vector loop.
				ForEachPixel<4, 16>(src + u64(i) * 4, dst + u64(i) * 16, n - i, [](const u8 *s, u8 *d)
				{
					const float	v[4] = { U(s[2]), U(s[1]), U(s[0]), U(s[3]) };
					memcpy(d, v, 16);
				});
			});
		}

		QW_CONVERTER(Convert_BGRA8L_RGBA16F)
		{
			QW_PROFILE_SCOPE("Convert_BGRA8L_RGBA16F");
			Run(result, source, size, 4, 8, false, [](const u8 *src, u8 *dst, u32 n)
			{
				ForEachPixel<4, 8>(src, dst, n, [](const u8 *s, u8 *d)
				{
					const u16	v[4] = { H(U(s[2])), H(U(s[1])), H(U(s[0])), H(U(s[3])) };
					memcpy(d, v, 8);
				});
			});
		}

		namespace
		{
			// Runs a block compressor from a BGRA8 source into a new buffer. The result is cleared
			// first and set only on success, so a missing or short source, a size past 32 bits, a
			// failed allocation or a refused encoding all leave it null.
			template<typename _Compress>
			void	CompressInto(PRefCountedMemoryBuffer &result, const PRefCountedMemoryBuffer &source, const CUint3 &size, CImage::EFormat dstFormat, _Compress &&compress)
			{
				result = nullptr;
				u32	n = 0;
				if (source == nullptr || !PixelCount(size, 4, n) || source->DataSize() < n * 4)
					return;
				// The size is computed in 64 bits and checked before it is narrowed for the
				// allocation; a zero size also ends here.
				const u64	bytes = CImage::ComputeSurfaceSize64(dstFormat, size);
				if (bytes == 0 || bytes > 0xFFFFFFFFull)
					return;
				PRefCountedMemoryBuffer	blocks = AllocConvertBuffer(u32(bytes));
				// A refused encoding gives no result rather than a buffer never written.
				if (blocks != nullptr && compress(source->Data(), blocks->Data(), dstFormat, size))
					result = blocks;
			}
		}

		QW_CONVERTER(_Compress_BGRA8_BCn)
		{
			QW_PROFILE_SCOPE("_Compress_BGRA8_BCn");
			// The pointer type spells out the exact signature, which template deduction could not
			// choose from an overloaded name.
			bool	(*compress)(const void *, void *, CImage::EFormat, const CUint3 &) = &CImageCompressionDXT::Compress;
			CompressInto(result, source, size, dstFormat, compress);
		}

		QW_CONVERTER(_Compress_BGRA8_BC5)
		{
			QW_PROFILE_SCOPE("_Compress_BGRA8_BC5");
			bool	(*compress)(const void *, void *, CImage::EFormat, const CUint3 &) = &CImageCompressionBC5::Compress;
			CompressInto(result, source, size, dstFormat, compress);
		}
	}
}
