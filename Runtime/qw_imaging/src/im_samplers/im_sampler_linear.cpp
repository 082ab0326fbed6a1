// CImageSamplerBilinear: the linear dispatch, the batch entries with their
// slow paths, and the per-texel functions.
#include "im_sampler_bilinear.h"
#include "im_sampler_linear_kernels.h"
#include "im_sampler_linear_kernels.inl"
#include "im_sampler_slow.h"
#include "im_sampler_texels.h"
#include "im_imaging.h"

#include "kr_log.h"
#include "kr_profiler_scope.h"

// The # operator turns the argument into text, so QW_SAMPLER_LINEAR_SITE(253) yields "[l.253] @
// ../../Runtime/..." as one literal. The numbers are written by hand in the tables below and do
// not follow the lines of this source.
#define QW_SAMPLER_LINEAR_SITE(line)	"[l." #line "] @ ../../Runtime/qw_imaging/src/im_samplers/im_sampler_linear"
#define QW_SAMPLER_LINEAR_SCOPE(name)	QW_PROFILE_SCOPE_COLOR(name, 0.2f, 0.8f, 0.8f, 1.0f, 0)

namespace Flarewisp
{
	using namespace ImSampler;
	using namespace ImSamplerLinear;

	namespace
	{
		// Sites and messages are matched by position: entry 0 of the first list belongs to entry 0
		// of the second. Keep both lists in the same order when changing one.
		const SSlowSites	kSampleLinearSites = {
			{ QW_SAMPLER_LINEAR_SITE(253), QW_SAMPLER_LINEAR_SITE(254), QW_SAMPLER_LINEAR_SITE(255), QW_SAMPLER_LINEAR_SITE(256), QW_SAMPLER_LINEAR_SITE(257), QW_SAMPLER_LINEAR_SITE(258) },
			{ "Image sampler (linear): texcoords are not contiguous",
			  "Image sampler (linear): output samples are not contiguous",
			  "Image sampler (linear): input texcoords are not 16-bytes aligned",
			  "Image sampler (linear): output samples are not 16-bytes aligned",
			  "Image sampler (linear): source image too large: size.x must be smaller than 2^16",
			  "Image sampler (linear): source image size is not a power of two" } };
		// Borrows the message pointers of the table above, so it must stay below it: objects of
		// one translation unit are initialised in order of definition.
		const SSlowSites	kSampleLinearLumSites = {
			{ QW_SAMPLER_LINEAR_SITE(313), QW_SAMPLER_LINEAR_SITE(314), QW_SAMPLER_LINEAR_SITE(315), QW_SAMPLER_LINEAR_SITE(316), QW_SAMPLER_LINEAR_SITE(317), QW_SAMPLER_LINEAR_SITE(318) },
			{ kSampleLinearSites.m_Messages[0], kSampleLinearSites.m_Messages[1], kSampleLinearSites.m_Messages[2],
			  kSampleLinearSites.m_Messages[3], kSampleLinearSites.m_Messages[4], kSampleLinearSites.m_Messages[5] } };

		// The per-texel functions decode half floats like the generic kernels.
		struct SHalfSoftware
		{
			// Loads exactly 8 bytes, four halves, with no alignment demand, then interleaves them
			// with zeros so that each half sits in the low 16 bits of a 32-bit lane. The half
			// 0x3C00 becomes the lane 0x00003C00 and decodes to 1.0f.
			static QW_FORCEINLINE __m128	Decode4(const u8 *h) { return Halves32ToFloats(_mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(h)), _mm_setzero_si128())); }
			// SSE2 has no floor instruction, hence the helper in place of _mm_floor_ps.
			static QW_FORCEINLINE __m128	Floor(__m128 p) { return RoundingFloor(p); }
		};

		// Works in two steps: TexelFootprint turns the coordinate and address mode into the texels
		// to blend, then Filter decodes and blends them. The format is a template argument, so the
		// decoder is chosen at compile time.
		template<u32 kFormat>
		QW_FORCEINLINE CFloat4	TexelLinear(const SImageData &img, const CFloat2 *uv, u32 address)
		{
			CFloat4	out;
			// The unaligned store writes four floats from x onwards and so asks nothing of the
			// alignment of the local.
			_mm_storeu_ps(&out.x(), Filter<kFormat, SHalfSoftware>(img.m_Texels, TexelFootprint(img, uv, address)));
			return out;
		}

		// The per-texel loop of one format: the format is chosen once per call.
		template<u32 kFormat>
		void	PerTexelLoop(const SImageData &img, const TStridedMemoryView<const CFloat2> &uv, const TStridedMemoryView<CFloat4> &out, u32 address)
		{
			// The output view sets the number of samples, so uv must hold at least as many
			// entries.
			const u32	count = out.Count();
			for (u32 i = 0; i < count; ++i)
			{
				const CFloat4	v = TexelLinear<kFormat>(img, &uv[i], address);
				// For luminance just x carries the sample: 0.25 is written as (0.25, 0.25, 0.25,
				// 1). The test is on a template constant, so the other formats pay nothing for it.
				out[i] = kFormat == CImage::Format_Fp32Lum ? CFloat4(v.x(), v.x(), v.x(), 1.0f) : v;
			}
		}
	}

	// Asks the same table that the dispatch uses, so a format counts as linear exactly when it has
	// a generic kernel pair. The answer does not depend on the processor.
	bool	CImageSamplerBilinear::IsLinearFormat(u32 format)
	{
		return GenericLinearKernels(format) != nullptr;
	}

	//----------------------------------------------------------------------------
	// Set-up and dispatch

	void	CImageSamplerBilinear::_ClearLinear()
	{
		m_KernelSampleLinear[AddressMode_Clamp].store(nullptr, std::memory_order_relaxed);
		m_KernelSampleLinear[AddressMode_Wrap].store(nullptr, std::memory_order_relaxed);
		// SetupLinearDispatch takes a null name as the sign of a first mapping, so clearing it
		// also keeps the next dispatch from logging.
		m_LinearKernelName.store(nullptr, std::memory_order_relaxed);
	}

	bool	CImageSamplerBilinear::SetupLinearDispatch()
	{
		// The point kernels are mapped first because formats without bilinear kernels fall back to
		// them. When this fails, the linear slots keep what they held.
		if (!CImageSampler::SetupPointDispatch())
			return false;
		// Must be read before the stores below, which would make it true on a first set-up too.
		// The message is meant for a remapping, not for the first choice.
		const bool	wasSet = m_LinearKernelName.load(std::memory_order_relaxed) != nullptr;
		const u32	format = m_Image.m_Format;
		const char	*name = "Generic SIMD";
		const SLinearKernels	*kernels = GenericLinearKernels(format);
		if (format == CImage::Format_Fp16RGBA)
		{
			const CPU::CCaps	*caps = CPU::Caps();
			// Both features are tested because the F16C unit is compiled for AVX as well as F16C.
			// Without a capability record the generic pair stays in place.
			if (caps != nullptr && caps->UseF16C() && caps->HasFeature(CPU::Feature_AVX))
			{
				kernels = F16CLinearKernelsFp16RGBA();
				name = "AVX-F16C";
			}
		}
		// Formats without bilinear kernels (BC1) are point-sampled by the base.
		m_KernelSampleLinear[AddressMode_Clamp].store(kernels != nullptr ? kernels->m_Clamp : nullptr, std::memory_order_relaxed);
		m_KernelSampleLinear[AddressMode_Wrap].store(kernels != nullptr ? kernels->m_Wrap : nullptr, std::memory_order_relaxed);
		// The name is stored even when kernels is null, as for BC1, so a later dispatch of that
		// image counts as a remapping.
		m_LinearKernelName.store(name, std::memory_order_relaxed);
		if (wasSet)
			CLog::Log(LogLevel_Info, CImagesInternals::LogClass(), "CPU Dispatch mapped implementation of Image sampler %p to '%s' for linear-sampling", static_cast<const void*>(this), name);
		return true;
	}

	void	CImageSamplerBilinear::Reset()
	{
		// The base drops the image and the point kernels; the linear slots belong to this class
		// and have to be cleared here.
		CImageSampler::Reset();
		_ClearLinear();
	}

	bool	CImageSamplerBilinear::SetupFromSurface(const CImageSurface &surface)
	{
		// The base refuses an unusable surface before it changes anything, so the earlier image
		// and its linear kernels then stay in force.
		return CImageSampler::SetupFromSurface(surface);
	}

	bool	CImageSamplerBilinear::SetupFromRaw(const void *texels, const CUint2 &size, u32 format)
	{
		// Cleared before the new texels are taken, so that no kernel of the former format can run
		// over them. A leftover Fp32RGBA kernel would read 16 bytes per texel from a BGRA8 image
		// that has 4.
		_ClearLinear();
		return CImageSampler::SetupFromRaw(texels, size, format);
	}

	//----------------------------------------------------------------------------
	// Entries

	bool	CImageSamplerBilinear::Sample(const TStridedMemoryView<const CFloat2> &uv, const TStridedMemoryView<CFloat4> &out, EFilterMode filter, EAddressMode address) const
	{
		// Linear filtering needs both the mode and a format with bilinear kernels; every other
		// combination becomes point sampling rather than an error.
		if (filter == FilterMode_Linear && IsLinearFormat(m_Image.m_Format))
			return SampleLinear(uv, out, address);
		return CImageSampler::Sample(uv, out, FilterMode_Point, address);
	}

	bool	CImageSamplerBilinear::Sample(const TStridedMemoryView<const CFloat2> &uv, const TStridedMemoryView<float> &out, EFilterMode filter, EAddressMode address) const
	{
		// Scalar output exists for luminance images alone. For other formats the call below
		// reaches the base, which returns false.
		if (filter == FilterMode_Linear && m_Image.m_Format == CImage::Format_Fp32Lum)
			return SampleLinear(uv, out, address);
		return CImageSampler::Sample(uv, out, FilterMode_Point, address);
	}

	bool	CImageSamplerBilinear::SampleChannel(const TStridedMemoryView<const CFloat2> &uv, const TStridedMemoryView<float> &out, EChannel channel, EFilterMode filter, EAddressMode address) const
	{
		if (filter == FilterMode_Linear && IsLinearFormat(m_Image.m_Format))
			return SampleChannelLinear(uv, out, channel, address);
		return CImageSampler::SampleChannel(uv, out, channel, FilterMode_Point, address);
	}

	bool	CImageSamplerBilinear::SampleLinear(const TStridedMemoryView<const CFloat2> &uv, const TStridedMemoryView<CFloat4> &out, EAddressMode address) const
	{
		QW_SAMPLER_LINEAR_SCOPE("SampleLinear");
		// The unsigned cast makes a negative mode huge, so one comparison covers both ends before
		// address is used as an index.
		if (m_Image.m_Texels == nullptr || u32(address) > AddressMode_Wrap)
			return false;
		const u32	format = m_Image.m_Format;
		// Block formats have no 4-byte texels to blend: their point samples.
		if (!IsLinearFormat(format))
			return SamplePoint(uv, out, address);
		const u32				count = out.Count();
		// A null kernel is no failure here: the per-texel loops below need no dispatch and still
		// deliver the samples.
		const FnKernelSample	kernel = m_KernelSampleLinear[address].load(std::memory_order_relaxed);
		if (kernel != nullptr && m_PowerOfTwoSize && FastArrays(uv, out))
		{
			kernel(m_Image, uv.Data(), out.Data(), count);
			// The luminance kernel writes count packed floats, so three samples fill the first 12
			// of the 48 output bytes. They are then spread in place into full vectors.
			if (format == CImage::Format_Fp32Lum)
				ExpandLuminanceSamples(out.Data(), count);
			return true;
		}
		ReportSlowSample(kSampleLinearSites, uv, out, m_Image.m_WidthLog2, m_PowerOfTwoSize);
		// Switching outside the loop costs one branch per batch instead of one per sample. An sRGB
		// format shares the instantiation of its plain format, so equal texels give equal samples.
		switch (format)
		{
		case CImage::Format_BGRA4:
		case CImage::Format_BGRA4_sRGB:	PerTexelLoop<CImage::Format_BGRA4>(m_Image, uv, out, address); break;
		case CImage::Format_Fp16RGBA:	PerTexelLoop<CImage::Format_Fp16RGBA>(m_Image, uv, out, address); break;
		case CImage::Format_Fp32RGBA:	PerTexelLoop<CImage::Format_Fp32RGBA>(m_Image, uv, out, address); break;
		case CImage::Format_Fp32Lum:	PerTexelLoop<CImage::Format_Fp32Lum>(m_Image, uv, out, address); break;
		// Reached by BGRA8 and BGRA8_sRGB alone, since IsLinearFormat has already turned away
		// formats without kernels. A new linear format needs its own case, or it would be read as
		// BGRA8.
		default:						PerTexelLoop<CImage::Format_BGRA8>(m_Image, uv, out, address); break;
		}
		return true;
	}

	bool	CImageSamplerBilinear::SampleLinear(const TStridedMemoryView<const CFloat2> &uv, const TStridedMemoryView<float> &out, EAddressMode address) const
	{
		QW_SAMPLER_LINEAR_SCOPE("SampleLinear");
		if (m_Image.m_Texels == nullptr || u32(address) > AddressMode_Wrap || m_Image.m_Format != CImage::Format_Fp32Lum)
			return false;
		const u32				count = out.Count();
		const FnKernelSample	kernel = m_KernelSampleLinear[address].load(std::memory_order_relaxed);
		if (kernel != nullptr && m_PowerOfTwoSize && FastArrays(uv, out))
		{
			// The packed floats of the kernel are already the wanted layout, so no expansion
			// follows.
			kernel(m_Image, uv.Data(), out.Data(), count);
			return true;
		}
		ReportSlowSample(kSampleLinearLumSites, uv, out, m_Image.m_WidthLog2, m_PowerOfTwoSize);
		for (u32 i = 0; i < count; ++i)
			out[i] = _SampleTexelLinearFp32Lum(&uv[i], address);
		return true;
	}

	bool	CImageSamplerBilinear::SampleChannelLinear(const TStridedMemoryView<const CFloat2> &uv, const TStridedMemoryView<float> &out, EChannel channel, EAddressMode address) const
	{
		QW_SAMPLER_LINEAR_SCOPE("SampleChannelLinear");
		if (m_Image.m_Texels == nullptr || u32(channel) > Channel_A)
			return false;
		const u32	format = m_Image.m_Format;
		// Block formats give the channel of their point sample, as in SampleLinear.
		if (!IsLinearFormat(format))
			return SampleChannelPoint(uv, out, channel, address);
		const u32	count = out.Count();
		if (format == CImage::Format_Fp32Lum)
		{
			// Luminance answers R, G and B with the same value and A with 1, matching the (v, v,
			// v, 1) of the vector output. Alpha needs no texel access.
			for (u32 i = 0; i < count; ++i)
				out[i] = channel > Channel_B ? 1.0f : _SampleTexelLinearFp32Lum(&uv[i], address);
			return true;
		}
		// There is no bilinear channel kernel: each sample blends the whole texel and keeps one
		// component, so a channel costs as much as a full sample.
		for (u32 i = 0; i < count; ++i)
			out[i] = _SampleTexelLinear(&uv[i], address)[u32(channel)];
		return true;
	}

	//----------------------------------------------------------------------------
	// Per-texel functions

	CFloat4	CImageSamplerBilinear::_SampleTexelLinearBGRA8(const CFloat2 *uv, EAddressMode address) const { return TexelLinear<CImage::Format_BGRA8>(m_Image, uv, address); }
	// These functions test neither the texel pointer nor the format. The caller must have a set-up
	// image whose format matches the function.
	CFloat4	CImageSamplerBilinear::_SampleTexelLinearBGRA4(const CFloat2 *uv, EAddressMode address) const { return TexelLinear<CImage::Format_BGRA4>(m_Image, uv, address); }
	CFloat4	CImageSamplerBilinear::_SampleTexelLinearFp32RGBA(const CFloat2 *uv, EAddressMode address) const { return TexelLinear<CImage::Format_Fp32RGBA>(m_Image, uv, address); }
	CFloat4	CImageSamplerBilinear::_SampleTexelLinearFp16RGBA(const CFloat2 *uv, EAddressMode address) const { return TexelLinear<CImage::Format_Fp16RGBA>(m_Image, uv, address); }
	float	CImageSamplerBilinear::_SampleTexelLinearFp32Lum(const CFloat2 *uv, EAddressMode address) const { return TexelLinear<CImage::Format_Fp32Lum>(m_Image, uv, address).x(); }

	// Chooses the format again for each texel, which suits single samples; the batch loop in
	// SampleLinear chooses it once instead.
	CFloat4	CImageSamplerBilinear::_SampleTexelLinear(const CFloat2 *uv, EAddressMode address) const
	{
		switch (m_Image.m_Format)
		{
		case CImage::Format_BGRA4:
		case CImage::Format_BGRA4_sRGB:	return _SampleTexelLinearBGRA4(uv, address);
		case CImage::Format_Fp16RGBA:	return _SampleTexelLinearFp16RGBA(uv, address);
		case CImage::Format_Fp32RGBA:	return _SampleTexelLinearFp32RGBA(uv, address);
		case CImage::Format_Fp32Lum:
		{
			const float	v = _SampleTexelLinearFp32Lum(uv, address);
			return CFloat4(v, v, v, 1.0f);
		}
		// Formats without bilinear kernels must not get here, as they would be read as 4-byte
		// texels. SampleChannelLinear sends them to point sampling first.
		default:						return _SampleTexelLinearBGRA8(uv, address);
		}
	}
}
