// CImageDownsampler: the kernel table with its CPU dispatch, the working
// formats of mip chains, and Downsample with its generic path.
#include "im_downsample_internal.h"
#include "im_downsample_sample.h"
#include "im_imaging.h"
#include "mt_half_float.h"

#include "kr_cpu_dispatch.h"
#include "kr_containers_array.h"
#include "kr_log.h"
#include "kr_profiler.h"

#include <atomic>

namespace Flarewisp
{
	namespace
	{
		// Indexed by format, with null meaning that the format has no kernel. Each entry is a
		// self-contained function pointer, so relaxed access suffices: a reader that races with a
		// re-mapping gets either the old kernel or the new one.
		std::atomic<CImageDownsampler::FnKernel>	s_DownsampleKernels[CImage::Format_Count] = {};
		std::atomic<const char *>					s_VariantName{ "Generic SIMD" };
		std::atomic<bool>							s_Started{ false };

		void	_MapKernels(const CPU::CCaps *caps)
		{
			using namespace DownsampleKernels;
			// A mapping call outside the span from Startup to Shutdown leaves the table null.
			if (!s_Started.load(std::memory_order_relaxed))
				return;
			// Has to be read before the stores below. Fp32RGBA can stand for the whole table
			// because every mapping fills it.
			const bool	wasSet = s_DownsampleKernels[CImage::Format_Fp32RGBA].load(std::memory_order_relaxed) != nullptr;
			s_DownsampleKernels[CImage::Format_BGRA8].store(&Box_BGRA8, std::memory_order_relaxed);
			s_DownsampleKernels[CImage::Format_BGRA8_sRGB].store(&Box_BGRA8, std::memory_order_relaxed);
			s_DownsampleKernels[CImage::Format_Fp32Lum].store(&Box_Fp32Lum, std::memory_order_relaxed);
			s_DownsampleKernels[CImage::Format_Fp32RGBA].store(&Box_Fp32RGBA, std::memory_order_relaxed);

			// The faster half-float kernels need both F16C and AVX. Null caps select the generic
			// ones.
			const bool	f16c = caps != nullptr && caps->UseF16C() && caps->HasFeature(CPU::Feature_AVX);
			s_DownsampleKernels[CImage::Format_Fp16Lum].store(f16c ? &Box_Fp16Lum_AVXF16C : &Box_Fp16Lum, std::memory_order_relaxed);
			s_DownsampleKernels[CImage::Format_Fp16LumAlpha].store(f16c ? &Box_Fp16LumAlpha_AVXF16C : &Box_Fp16LumAlpha, std::memory_order_relaxed);
			s_DownsampleKernels[CImage::Format_Fp16RGBA].store(f16c ? &Box_Fp16RGBA_AVXF16C : &Box_Fp16RGBA, std::memory_order_relaxed);
			const char	*name = f16c ? "AVX-F16C" : "Generic SIMD";
			s_VariantName.store(name, std::memory_order_relaxed);

			// The first mapping (at start-up) is silent; re-mappings after a
			// change of the active features are logged.
			if (wasSet && caps != nullptr)
				CLog::Log(LogLevel_Info, CImagesInternals::LogClass(), "CPU Dispatch mapped implementation of Image downsamplers to '%s'", name);
		}

		CPU::CDispatchTable	s_Dispatch(&_MapKernels);

		// Copies of the half luminance channels into Fp16RGBA pixels and back.
		void	_WidenHalfLuminance(const u16 *src, u16 *dst, u64 pixels, bool alpha)
		{
			// Luminance without alpha is widened as opaque, with 1.0 in the fourth channel.
			const u16	one = HalfFloat::FromFloat(1.0f);
			for (u64 i = 0; i < pixels; ++i)
			{
				const u16	l = alpha ? src[2 * i] : src[i];
				dst[4 * i + 0] = l;
				dst[4 * i + 1] = l;
				dst[4 * i + 2] = l;
				dst[4 * i + 3] = alpha ? src[2 * i + 1] : one;
			}
		}

		void	_NarrowHalfLuminance(const u16 *src, u16 *dst, u64 pixels, bool alpha)
		{
			for (u64 i = 0; i < pixels; ++i)
			{
				if (alpha)
				{
					// The three colour channels were filled with the same luminance, so the first
					// is enough. Alpha comes back from the fourth.
					dst[2 * i] = src[4 * i];
					dst[2 * i + 1] = src[4 * i + 3];
				}
				else
					dst[i] = src[4 * i];
			}
		}

		bool	_IsGenericFormat(u32 format)
		{
			return format == CImage::Format_BGRA8 || format == CImage::Format_BGRA8_sRGB || format == CImage::Format_Fp32Lum ||
				   format == CImage::Format_Fp32RGBA || format == CImage::Format_Fp16RGBA;
		}

		bool	_DownsampleWidened(const void *src, const CUint3 &srcSize, void *dst, const CUint3 &dstSize, bool alpha)
		{
			// Depth is left out because Downsample refuses more than one slice before it gets
			// here.
			const u64	srcPixels = u64(srcSize.x()) * srcSize.y();
			const u64	dstPixels = u64(dstSize.x()) * dstSize.y();
			TArray<u16>	wideSrc;
			TArray<u16>	wideDst;
			// The element counts must fit the array's 32-bit size before they are cast. 2^30
			// pixels would need 2^32 halves and are refused. dst is not touched until the sampling
			// has succeeded.
			if (srcPixels * 4 > 0xFFFFFFFFu || dstPixels * 4 > 0xFFFFFFFFu ||
				!wideSrc.Resize(static_cast<u32>(srcPixels * 4)) || !wideDst.Resize(static_cast<u32>(dstPixels * 4)))
				return false;
			_WidenHalfLuminance(static_cast<const u16 *>(src), wideSrc.Data(), srcPixels, alpha);
			if (!DownsampleSample::SampleCentres(wideSrc.Data(), srcSize, wideDst.Data(), dstSize, CImage::Format_Fp16RGBA))
				return false;
			_NarrowHalfLuminance(wideDst.Data(), static_cast<u16 *>(dst), dstPixels, alpha);
			return true;
		}
	}

	void	CImageDownsampler::Startup()
	{
		// The flag must be raised before Refresh, because _MapKernels returns at once while it is
		// down and the table would stay empty.
		s_Started.store(true, std::memory_order_relaxed);
		s_Dispatch.Refresh();
	}

	void	CImageDownsampler::Shutdown()
	{
		// Lowered before the table is cleared, so that a later mapping call does not fill it
		// again.
		s_Started.store(false, std::memory_order_relaxed);
		for (std::atomic<FnKernel> &k : s_DownsampleKernels)
			k.store(nullptr, std::memory_order_relaxed);
		s_VariantName.store("Generic SIMD", std::memory_order_relaxed);
	}

	CImageDownsampler::FnKernel	CImageDownsampler::Kernel(u32 format)
	{
		return format < CImage::Format_Count ? s_DownsampleKernels[format].load(std::memory_order_relaxed) : nullptr;
	}

	const char	*CImageDownsampler::KernelVariantName()
	{
		return s_VariantName.load(std::memory_order_relaxed);
	}

	u32	CImageDownsampler::GetMipFormat(u32 format, bool keepHalfLuminance)
	{
		switch (format)
		{
		case CImage::Format_Fp32Lum:		return CImage::Format_Fp32Lum;
		// Float luminance with alpha has no path of its own in Downsample, so its chain works in
		// four channels.
		case CImage::Format_Fp32LumAlpha:
		case CImage::Format_Fp32RGBA:		return CImage::Format_Fp32RGBA;
		case CImage::Format_Fp16Lum:		return keepHalfLuminance ? CImage::Format_Fp16Lum : CImage::Format_Fp16RGBA;
		case CImage::Format_Fp16LumAlpha:	return keepHalfLuminance ? CImage::Format_Fp16LumAlpha : CImage::Format_Fp16RGBA;
		case CImage::Format_Fp16RGBA:		return CImage::Format_Fp16RGBA;
		default:
			// All remaining formats work in 8-bit BGRA and keep only whether they are sRGB.
			return CImage::IsSRGB(format) ? CImage::Format_BGRA8_sRGB : CImage::Format_BGRA8;
		}
	}

	bool	CImageDownsampler::CanDownsample(u32 format)
	{
		return _IsGenericFormat(format) || format == CImage::Format_Fp16Lum || format == CImage::Format_Fp16LumAlpha;
	}

	bool	CImageDownsampler::Downsample(const void *src, const CUint3 &srcSize, u32 srcFormat,
										  void *dst, const CUint3 &dstSize, u32 dstFormat, EPath *outPath)
	{
		EPath	path = Path_None;
		// Written before the first early return, so the caller reads Path_None on every exit that
		// did no work.
		if (outPath != nullptr)
			*outPath = path;
		// Only one slice has a defined result; other formats have no sound path.
		if (srcFormat != dstFormat || !CanDownsample(dstFormat) || srcSize.z() > 1 || dstSize.z() > 1)
			return false;
		const bool	dstEmpty = dstSize.x() == 0 || dstSize.y() == 0 || dstSize.z() == 0;
		// An empty destination counts as success with Path_None, even if the source is null or
		// empty. That is why this test precedes the source checks.
		if (dstEmpty)
			return true;
		if (src == nullptr || dst == nullptr || srcSize.x() == 0 || srcSize.y() == 0 || srcSize.z() == 0)
			return false;

		Profiler::CTimer	timer("Downsample image");
		bool				done = false;
		const FnKernel		kernel = Kernel(dstFormat);
		// The 2x2 kernels are tried only when both source sides are even, so a 5 x 4 source goes
		// straight to sampling. A kernel may also decline by returning false, and the branches
		// below then take over.
		if (kernel != nullptr && (srcSize.x() & 1) == 0 && (srcSize.y() & 1) == 0 && kernel(src, srcSize, dst, dstSize))
		{
			path = Path_Kernel;
			done = true;
		}
		else if (dstFormat == CImage::Format_Fp16Lum || dstFormat == CImage::Format_Fp16LumAlpha)
		{
			// The sampler is not given the half luminance formats directly, so they take a detour
			// through Fp16RGBA.
			done = _DownsampleWidened(src, srcSize, dst, dstSize, dstFormat == CImage::Format_Fp16LumAlpha);
			path = Path_GenericWidened;
		}
		else
		{
			done = DownsampleSample::SampleCentres(src, srcSize, dst, dstSize, dstFormat);
			path = Path_Generic;
		}
		timer.PrintElapsed();
		// The path is reported only if it succeeded. A failed attempt reads as Path_None.
		if (outPath != nullptr)
			*outPath = done ? path : Path_None;
		return done;
	}

	bool	CImageDownsampler::Downsample(const CImageSurface &src, const CImageSurface &dst, EPath *outPath)
	{
		if (outPath != nullptr)
			*outPath = Path_None;
		// Checked before the raw buffers are dereferenced below.
		if (!src.IsConsistent() || !dst.IsConsistent())
			return false;
		return Downsample(src.m_RawData->Data(), src.m_Size, src.m_Format, dst.m_RawData->Data(), dst.m_Size, dst.m_Format, outPath);
	}
}
