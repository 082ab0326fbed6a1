// CImageSamplerBilinear: the image sampler the runtime instantiates, a point
// sampler (im_sampler.h) that also filters bilinearly.
//
// With FilterMode_Linear, seven formats blend the four texels around each
// sample by their distances: BGRA8, BGRA8_sRGB, BGRA4, BGRA4_sRGB, Fp32Lum,
// Fp32RGBA and Fp16RGBA, sRGB data on its stored values. Every other call (the
// point filter, BC1, reads by index, set-up) is the point sampler's; BC1 is
// point-sampled even through SampleLinear, never decoded as 4-byte texels.
//
// Batch kernels ("Generic SIMD"; "AVX-F16C" for Fp16RGBA when the active
// features have "F16C" and "AVX") run on packed, 16-byte aligned arrays and
// power-of-two images with both sides above 1 (width up to 65536); the rest
// goes texel by texel, with the point sampler's slow-path reports (keys
// "[l.253] @ ../../Runtime/qw_imaging/src/im_samplers/im_sampler_linear" to
// 258, 313 to 318 for float outputs) and per-call counts. A change of the
// active features re-chooses the kernels and logs "CPU Dispatch mapped
// implementation of Image sampler %p to '%s' for linear-sampling".
//
// Results differ between paths in their last bits, by design:
// - clamp kernels take the 2x2 footprint at min(uv - half texel, 1 - 3 half
//   texels) with weights min(p, size - 1.001): (1, 1) leans 0.999 towards
//   the last texel, where the per-texel path returns it alone;
// - BGRA8 and BGRA4 clamp kernels blend groups of four samples in fixed
//   point (a full BGRA4 nibble gives 61439/61440), the count mod 4 last
//   samples with the float filter;
// - the per-texel wrap clamps the second texel at the edge and moves a
//   negative coordinate by 1 + half a texel;
// - half floats: the generic paths read exponent 31 as an ordinary exponent
//   (infinity is 65536), the AVX-F16C kernels convert exactly;
// - wrap weights beyond 2^23 texels: the generic kernels' floor rounds at
//   2^23 and the AVX-F16C kernels floor exactly, so such coordinates may be
//   weighed differently by the two variants.
#pragma once

#include "im_sampler.h"

namespace Flarewisp
{
	class CImageSamplerBilinear : public CImageSampler
	{
	public:
		CImageSamplerBilinear() = default;
		~CImageSamplerBilinear() override = default;

		bool	Sample(const TStridedMemoryView<const CFloat2> &texcoords, const TStridedMemoryView<CFloat4> &out, EFilterMode filter, EAddressMode address) const override;
		bool	Sample(const TStridedMemoryView<const CFloat2> &texcoords, const TStridedMemoryView<float> &out, EFilterMode filter, EAddressMode address) const override;
		bool	SampleChannel(const TStridedMemoryView<const CFloat2> &texcoords, const TStridedMemoryView<float> &out, EChannel channel, EFilterMode filter, EAddressMode address) const override;

		// The point kernels, then the linear ones.
		bool	SetupPointDispatch() override { return SetupLinearDispatch(); }
		bool	SetupLinearDispatch();
		void	Reset() override;
		bool	SetupFromSurface(const CImageSurface &surface) override;
		bool	SetupFromRaw(const void *texels, const CUint2 &size, u32 format) override;

		// False only without pixel data (or, for the float outputs, outside Fp32Lum).
		bool	SampleLinear(const TStridedMemoryView<const CFloat2> &texcoords, const TStridedMemoryView<CFloat4> &out, EAddressMode address) const;
		bool	SampleLinear(const TStridedMemoryView<const CFloat2> &texcoords, const TStridedMemoryView<float> &out, EAddressMode address) const;
		bool	SampleChannelLinear(const TStridedMemoryView<const CFloat2> &texcoords, const TStridedMemoryView<float> &out, EChannel channel, EAddressMode address) const;

		static bool	IsLinearFormat(u32 format);
		// "Generic SIMD" or "AVX-F16C"; null before set-up.
		const char	*LinearKernelName() const { return m_LinearKernelName.load(std::memory_order_relaxed); }

	protected:
		// One coordinate, any size: mode 1 wraps, every other value clamps.
		CFloat4	_SampleTexelLinearBGRA8(const CFloat2 *texcoord, EAddressMode address) const;
		CFloat4	_SampleTexelLinearBGRA4(const CFloat2 *texcoord, EAddressMode address) const;
		float	_SampleTexelLinearFp32Lum(const CFloat2 *texcoord, EAddressMode address) const;
		CFloat4	_SampleTexelLinearFp32RGBA(const CFloat2 *texcoord, EAddressMode address) const;
		CFloat4	_SampleTexelLinearFp16RGBA(const CFloat2 *texcoord, EAddressMode address) const;
		CFloat4	_SampleTexelLinear(const CFloat2 *texcoord, EAddressMode address) const;

	private:
		void	_ClearLinear();

		// Indexed by the addressing mode (clamp, wrap); swapped whole on a re-dispatch.
		std::atomic<FnKernelSample>	m_KernelSampleLinear[2] = { nullptr, nullptr };
		std::atomic<const char*>	m_LinearKernelName{ nullptr };
	};
}
