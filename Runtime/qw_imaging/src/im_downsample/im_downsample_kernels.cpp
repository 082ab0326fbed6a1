// The downsampler's per-format 2x2 box kernels behind its kernel table: the
// pitched kernels of 4-byte pixels wrapped for whole surfaces, Fp32RGBA, and
// the half-float formats in a generic and an AVX-F16C variant.
#include "im_downsample_internal.h"
#include "mt_half_float.h"

#include <immintrin.h>

namespace Flarewisp
{
	namespace DownsampleKernels
	{
		namespace
		{
			// Halves one slice of an image with a 2x2 box filter, with one entry per pixel format.
			// An entry returns false before writing anything when the destination is not exactly
			// half the source, and the two 4-byte formats also refuse unsuitable widths and
			// alignments. BGRA8 and Fp32Lum are handed on to pitched kernels and Fp32RGBA is
			// averaged directly with SSE, while the half-float formats share one chunked loop that
			// widens two rows, reduces them and narrows the result. The generic and F16C entries
			// differ only in the conversion functions they pass to that loop.
			bool	_Aligned16(const void *p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

			// The streaming kernels need whole 16-byte groups per destination row and
			// aligned arrays; anything else goes down the generic path.
			bool	_CanStream4Bytes(const void *src, const CUint3 &srcSize, void *dst, const CUint3 &dstSize)
			{
				// Four pixels of 4 bytes fill one 16-byte group, so a destination width of 8
				// passes and 6 is refused (6 & 3 = 2). The height bound keeps the cast to s32 in
				// the callers from turning negative.
				return IsExactHalf(srcSize, dstSize) && (dstSize.x() & 3) == 0 && _Aligned16(src) && _Aligned16(dst) &&
					   dstSize.y() <= 0x7FFFFFFFu;
			}

			// Source floats of one chunk of destination pixels, per row.
			constexpr u32	kChunkPixels = 64;

			// ((a + b) + c) + d, a and b the upper pair, c and d the lower pair, x 0.25.
			// Both half-float variants reduce with this one function.
			void	_ReduceFloats(const float *up, const float *lo, float *out, u32 pixels, u32 channels)
			{
				for (u32 x = 0; x < pixels; ++x)
				{
					// Two source pixels per output pixel: with 4 channels, x = 3 starts at float
					// 24 and its right neighbour at float 28.
					const float	*u = up + 2 * x * channels;
					const float	*l = lo + 2 * x * channels;
					for (u32 c = 0; c < channels; ++c)
						out[x * channels + c] = (((u[c] + u[channels + c]) + l[c]) + l[channels + c]) * 0.25f;
				}
			}

			void	_WidenSoftware(const u16 *src, float *dst, u32 count)
			{
				for (u32 i = 0; i < count; ++i)
					dst[i] = HalfFloat::ToFloat(src[i]);
			}

			void	_NarrowSoftware(const float *src, u16 *dst, u32 count)
			{
				for (u32 i = 0; i < count; ++i)
					dst[i] = HalfFloat::FromFloat(src[i]);
			}

			QW_TARGET_F16C void	_WidenF16C(const u16 *src, float *dst, u32 count)
			{
				u32	i = 0;
				for (; i + 4 <= count; i += 4)
					_mm_storeu_ps(dst + i, _mm_cvtph_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(src + i))));
				// The last 0 to 3 values go one at a time, so nothing is read beyond the end of
				// src; a four-wide load there could leave the surface on its last row.
				for (; i < count; ++i)
					dst[i] = _mm_cvtss_f32(_mm_cvtph_ps(_mm_cvtsi32_si128(src[i])));
			}

			QW_TARGET_F16C void	_NarrowF16C(const float *src, u16 *dst, u32 count)
			{
				u32	i = 0;
				// Rounds to nearest, ties to even, by the explicit mode and not by the thread's
				// current rounding mode.
				for (; i + 4 <= count; i += 4)
					_mm_storel_epi64(reinterpret_cast<__m128i *>(dst + i), _mm_cvtps_ph(_mm_loadu_ps(src + i), _MM_FROUND_TO_NEAREST_INT));
				for (; i < count; ++i)
					dst[i] = static_cast<u16>(_mm_cvtsi128_si32(_mm_cvtps_ph(_mm_set_ss(src[i]), _MM_FROUND_TO_NEAREST_INT)));
			}

			typedef void	(*FnWiden)(const u16 *, float *, u32);
			typedef void	(*FnNarrow)(const float *, u16 *, u32);

			// Widens a chunk of the upper and the lower source row, averages it into out and
			// narrows that into the destination row. Both surfaces must be tightly packed, since
			// row offsets are derived from the widths alone.
			bool	_BoxHalf(const void *src, const CUint3 &srcSize, void *dst, const CUint3 &dstSize, u32 channels, FnWiden widen, FnNarrow narrow)
			{
				if (!IsExactHalf(srcSize, dstSize))
					return false;
				const u16	*srcPixels = static_cast<const u16 *>(src);
				u16			*dstPixels = static_cast<u16 *>(dst);
				// Offsets are counted in u64 halves because width x channels x rows can pass 32
				// bits on large surfaces.
				const u64	srcRowHalves = u64(srcSize.x()) * channels;
				const u64	dstRowHalves = u64(dstSize.x()) * channels;
				// Sized for the widest case of 4 channels: 2 x 64 x 4 = 512 source floats per row
				// and 256 output floats. More channels or a longer chunk than kChunkPixels would
				// overrun these.
				float		up[2 * kChunkPixels * 4];
				float		lo[2 * kChunkPixels * 4];
				float		out[kChunkPixels * 4];
				for (u32 y = 0; y < dstSize.y(); ++y)
				{
					const u16	*upRow = srcPixels + 2 * u64(y) * srcRowHalves;
					const u16	*loRow = upRow + srcRowHalves;
					u16			*outRow = dstPixels + u64(y) * dstRowHalves;
					for (u32 x = 0; x < dstSize.x(); x += kChunkPixels)
					{
						// The last chunk is shortened: a destination width of 100 runs as 64 and
						// then 36 pixels.
						const u32	pixels = dstSize.x() - x < kChunkPixels ? dstSize.x() - x : kChunkPixels;
						widen(upRow + 2 * u64(x) * channels, up, 2 * pixels * channels);
						widen(loRow + 2 * u64(x) * channels, lo, 2 * pixels * channels);
						_ReduceFloats(up, lo, out, pixels, channels);
						narrow(out, outRow + u64(x) * channels, pixels * channels);
					}
				}
				return true;
			}
		}

		bool	Box_BGRA8(const void *src, const CUint3 &srcSize, void *dst, const CUint3 &dstSize)
		{
			if (!_CanStream4Bytes(src, srcSize, dst, dstSize))
				return false;
			Downsample2x2Box_BGRA8(src, srcSize.x() * 4, dst, dstSize.x() * 4, dstSize.x(), static_cast<s32>(dstSize.y()));
			return true;
		}

		bool	Box_Fp32Lum(const void *src, const CUint3 &srcSize, void *dst, const CUint3 &dstSize)
		{
			if (!_CanStream4Bytes(src, srcSize, dst, dstSize))
				return false;
			Downsample2x2Box_Fp32Lum(src, srcSize.x() * 4, dst, dstSize.x() * 4, dstSize.x(), static_cast<s32>(dstSize.y()));
			return true;
		}

		bool	Box_Fp32RGBA(const void *src, const CUint3 &srcSize, void *dst, const CUint3 &dstSize)
		{
			if (!IsExactHalf(srcSize, dstSize))
				return false;
			const float	*srcPixels = static_cast<const float *>(src);
			float		*dstPixels = static_cast<float *>(dst);
			const u64	srcRow = u64(srcSize.x()) * 4;
			const __m128	quarter = _mm_set1_ps(0.25f);
			for (u32 y = 0; y < dstSize.y(); ++y)
			{
				const float	*up = srcPixels + 2 * u64(y) * srcRow;
				const float	*lo = up + srcRow;
				float		*out = dstPixels + u64(y) * dstSize.x() * 4;
				for (u32 x = 0; x < dstSize.x(); ++x, up += 8, lo += 8, out += 4)
				{
					// Adds right to left only in the first pair, which leaves that sum unchanged;
					// the lower left and lower right then follow in the same order as in
					// _ReduceFloats. Regrouping the additions could change the last bits of the
					// result.
					const __m128	sum = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_loadu_ps(up + 4), _mm_loadu_ps(up)), _mm_loadu_ps(lo)), _mm_loadu_ps(lo + 4));
					_mm_storeu_ps(out, _mm_mul_ps(sum, quarter));
				}
			}
			return true;
		}

		bool	Box_Fp16Lum(const void *src, const CUint3 &srcSize, void *dst, const CUint3 &dstSize)
		{
			return _BoxHalf(src, srcSize, dst, dstSize, 1, &_WidenSoftware, &_NarrowSoftware);
		}

		bool	Box_Fp16LumAlpha(const void *src, const CUint3 &srcSize, void *dst, const CUint3 &dstSize)
		{
			return _BoxHalf(src, srcSize, dst, dstSize, 2, &_WidenSoftware, &_NarrowSoftware);
		}

		bool	Box_Fp16RGBA(const void *src, const CUint3 &srcSize, void *dst, const CUint3 &dstSize)
		{
			return _BoxHalf(src, srcSize, dst, dstSize, 4, &_WidenSoftware, &_NarrowSoftware);
		}

		// Nothing here tests the processor, so the caller must select the F16C entries only where
		// those instructions are available.
		bool	Box_Fp16Lum_AVXF16C(const void *src, const CUint3 &srcSize, void *dst, const CUint3 &dstSize)
		{
			return _BoxHalf(src, srcSize, dst, dstSize, 1, &_WidenF16C, &_NarrowF16C);
		}

		bool	Box_Fp16LumAlpha_AVXF16C(const void *src, const CUint3 &srcSize, void *dst, const CUint3 &dstSize)
		{
			return _BoxHalf(src, srcSize, dst, dstSize, 2, &_WidenF16C, &_NarrowF16C);
		}

		bool	Box_Fp16RGBA_AVXF16C(const void *src, const CUint3 &srcSize, void *dst, const CUint3 &dstSize)
		{
			return _BoxHalf(src, srcSize, dst, dstSize, 4, &_WidenF16C, &_NarrowF16C);
		}
	}
}
