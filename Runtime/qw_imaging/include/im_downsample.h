// Mip-level downsampling: one surface halved into the next level of a chain.
//
// CImageDownsampler::Downsample makes a level of max(size / 2, 1) per axis
// (any smaller destination size is accepted) from a surface of the same
// format. Two paths:
// - a per-format 2x2 box kernel when both source dimensions are even and the
//   destination is exactly half the source (BGRA8 and Fp32Lum kernels also
//   need a destination width that is a multiple of 4 and 16-byte aligned
//   pixel arrays; otherwise they decline);
// - otherwise a bilinear sample of the source at the centre of every
//   destination pixel through CImageSamplerBilinear with wrap addressing
//   (the equal blend of four texels for exact halving, bilinear weights for
//   odd sizes; a source that is no power of two goes through the sampler's
//   per-texel path and its slow-path report).
// Stored values are averaged as they are: sRGB pixels are not linearised.
//
// Formats: BGRA8, BGRA8_sRGB, Fp32Lum, Fp32RGBA, Fp16RGBA, and Fp16Lum /
// Fp16LumAlpha (their levels with an odd dimension are widened to Fp16RGBA,
// reduced and narrowed back, halves copied unchanged). Downsample returns
// false and writes nothing when the formats differ, for any other format,
// for a depth above 1, and for an empty source with a non-empty destination.
// Build a chain in the working format GetMipFormat names.
//
// The half-float kernels come in a generic variant (software conversion:
// exponent 31 reads as an ordinary exponent, results below 2^-14 flush to
// signed zero) and an AVX-F16C variant (hardware conversion, subnormals and
// infinities kept), chosen through a CPU dispatch table from the active
// features "F16C" and "AVX". A change of the active features after Startup
// logs "CPU Dispatch mapped implementation of Image downsamplers to '%s'".
//
// The 2x2 box kernels themselves are public for callers with pitched rows:
// both pixel pointers and both pitches must be multiples of 16; they stream
// their results with non-temporal stores and fence them before returning.
#pragma once

#include "im_image.h"
#include "im_surface.h"

namespace Flarewisp
{
	// Each destination pixel (x, y) from source pixels (2x..2x+1, 2y..2y+1),
	// source rows 2y and 2y+1 one pitch apart; a last odd source column or
	// row is not read. Fp32Lum: ((lower + upper) per column, then the column
	// pair) x 0.25; a last odd destination pixel adds the row pairs first.
	void	Downsample2x2Box_Fp32Lum(const void *src, u32 srcPitch, void *dst, u32 dstPitch, u32 dstWidth, s32 dstHeight);
	// Per byte, alpha included: (a + b + c + d + 2) >> 2.
	void	Downsample2x2Box_BGRA8(const void *src, u32 srcPitch, void *dst, u32 dstPitch, u32 dstWidth, s32 dstHeight);

	class CImageDownsampler
	{
	public:
		// (src, srcSize, dst, dstSize): false when the kernel declines.
		typedef bool	(*FnKernel)(const void *src, const CUint3 &srcSize, void *dst, const CUint3 &dstSize);

		enum EPath : u32
		{
			Path_None = 0,			// refused: nothing written
			Path_Kernel,			// a 2x2 box kernel
			Path_Generic,			// bilinear samples at the destination pixel centres
			Path_GenericWidened,	// half luminance through Fp16RGBA
		};

		static bool		Downsample(const void *src, const CUint3 &srcSize, u32 srcFormat,
								   void *dst, const CUint3 &dstSize, u32 dstFormat, EPath *outPath = nullptr);
		static bool		Downsample(const CImageSurface &src, const CImageSurface &dst, EPath *outPath = nullptr);

		// The format a mip chain of an image in `format` is built in.
		// keepHalfLuminance: the image's dimensions are all powers of two.
		static u32		GetMipFormat(u32 format, bool keepHalfLuminance);
		// The formats Downsample accepts.
		static bool		CanDownsample(u32 format);

		// Called by the imaging library's boot. Before Startup and after
		// Shutdown every call takes the generic path.
		static void		Startup();
		static void		Shutdown();

		// The kernel in use for a format (null when none), and the variant
		// name of the half-float kernels: "AVX-F16C" or "Generic SIMD".
		static FnKernel		Kernel(u32 format);
		static const char	*KernelVariantName();
	};
}
