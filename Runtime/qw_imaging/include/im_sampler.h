// CImageSampler: point sampling of one image surface on the CPU.
//
// Nine formats are read directly, never converted: BGRA8 (and sRGB), BGRA4
// (and sRGB), BC1 (and sRGB) straight from its blocks, Fp32Lum, Fp32RGBA and
// Fp16RGBA. sRGB formats return their stored values without any transfer
// function. Every other format is refused by the set-up: callers convert the
// surface (to BGRA8, say) and set up again.
//
// Set-up chooses six batch kernels for the format, a "Generic SIMD" set or a
// faster one ("AVX2", "AVX2-F16C" for Fp16RGBA) from the enabled CPU
// features, and chooses again whenever those features change (the sampler
// listens to the CPU capabilities; only such a re-dispatch logs a line).
//
// Batches travel in strided views. The kernels run on packed, 16-byte aligned
// arrays and, for sampling, on power-of-two images (width up to 65536, height
// up to 32768 rows and above 1 on both axes); anything else is served texel by
// texel, reported once per site to the slow-path monitor and counted per call
// in the calling thread's first counter.
//
// Addressing: (u, v) with 0 and 1 the image edges, row 0 first in memory.
// Clamp takes the edge texel for anything outside, NaN included. Wrap steps
// a negative coordinate down by one texel in the kernels (-0.0 and -0.25 on a
// width of 4 give columns 3 and 2); the per-texel path adds 1 + half a texel
// to the fraction of a negative coordinate instead, so it may pick the next
// texel up. Reads clamp the (unsigned) index to the last texel.
//
// Any number of threads may sample one sampler; set-up, Reset and
// destruction need exclusive access. A re-dispatch may run concurrently
// with sampling: kernels are swapped whole, and both sets give the same
// samples (except half-float infinities and NaNs, which the F16C path keeps).
#pragma once

#include <atomic>

#include "im_image.h"
#include "im_surface.h"

#include "kr_caps_cpu.h"
#include "kr_memoryviews.h"
#include "kr_refcounter.h"
#include "mt_vector.h"

namespace Flarewisp
{
	class CImageSamplerInterface
	{
	public:
		enum EChannel : u32 { Channel_R = 0, Channel_G, Channel_B, Channel_A };
		enum EFilterMode : u32 { FilterMode_Point = 0, FilterMode_Linear };
		enum EAddressMode : u32 { AddressMode_Clamp = 0, AddressMode_Wrap };

		virtual ~CImageSamplerInterface() {}

		virtual CFloat2	Dimensions() const = 0;
		virtual bool	Sample(const TStridedMemoryView<const CFloat2> &texcoords, const TStridedMemoryView<CFloat4> &out, EFilterMode filter, EAddressMode address) const = 0;
		virtual bool	Sample(const TStridedMemoryView<const CFloat2> &texcoords, const TStridedMemoryView<float> &out, EFilterMode filter, EAddressMode address) const = 0;
		virtual bool	SampleChannel(const TStridedMemoryView<const CFloat2> &texcoords, const TStridedMemoryView<float> &out, EChannel channel, EFilterMode filter, EAddressMode address) const = 0;
		virtual bool	Read(const TStridedMemoryView<const s32> &texelIndices, const TStridedMemoryView<CFloat4> &out) const = 0;
		virtual bool	Read(const TStridedMemoryView<const s32> &texelIndices, const TStridedMemoryView<float> &out) const = 0;
		virtual bool	ReadChannel(const TStridedMemoryView<const s32> &texelIndices, const TStridedMemoryView<float> &out, EChannel channel) const = 0;
		virtual bool	ReadChannel_2x2(const TStridedMemoryView<const s32> &texelIndices, const TStridedMemoryView<CFloat4> &out, EChannel channel) const = 0;
		virtual u64		MemoryFootprint() const = 0;
	};

	class CImageSampler : public CImageSamplerInterface, public CNonCopyable
	{
	public:
		// What every kernel reads: never written by a kernel.
		struct SImageData
		{
			SImageData() { _Place(); }
			~SImageData() = default;

			void	Reset();
			// Releases the buffer, fills the other fields from raw texels.
			void	Setup(const u8 *texels, const CUint2 &size, u32 format);

			const CFloat4	&SizeF() const { return m_Vectors[0]; }		// (w, h, w, h)
			const CFloat4	&HalfTexel() const { return m_Vectors[1]; }	// 0.5 / SizeF

			PRefCountedMemoryBuffer	m_Buffer;			// null after SetupFromRaw
			const u8				*m_Texels = nullptr;
			u8						m_WidthLog2 = 0;	// 255 when the width is not a power of two
			CUint2					m_Size;
			u32						m_Format = CImage::Format_Invalid;

		private:
			SImageData(const SImageData &) = delete;
			SImageData	&operator=(const SImageData &) = delete;
			void	_Place();

			// The two vectors sit at the first 16-byte boundary of this room, so the
			// kernels load them aligned whatever the sampler's own alignment.
			u8			m_VectorRoom[2 * sizeof(CFloat4) + 15];
			CFloat4		*m_Vectors = nullptr;
		};

		// Kernel roles. The sample and read kernels of Fp32Lum write one float per
		// input where the others write a CFloat4, hence the untyped output.
		typedef void	(*FnKernelSample)(const SImageData &image, const CFloat2 *texcoords, void *out, u32 count);
		typedef void	(*FnKernelSampleChannel)(const SImageData &image, const CFloat2 *texcoords, float *out, u32 count, EChannel channel);
		typedef void	(*FnKernelRead)(const SImageData &image, const s32 *texelIndices, void *out, u32 count);
		typedef void	(*FnKernelReadChannel)(const SImageData &image, const s32 *texelIndices, float *out, u32 count, EChannel channel);

		CImageSampler();
		~CImageSampler() override;

		CFloat2	Dimensions() const override;
		bool	Sample(const TStridedMemoryView<const CFloat2> &texcoords, const TStridedMemoryView<CFloat4> &out, EFilterMode filter, EAddressMode address) const override;
		bool	Sample(const TStridedMemoryView<const CFloat2> &texcoords, const TStridedMemoryView<float> &out, EFilterMode filter, EAddressMode address) const override;
		bool	SampleChannel(const TStridedMemoryView<const CFloat2> &texcoords, const TStridedMemoryView<float> &out, EChannel channel, EFilterMode filter, EAddressMode address) const override;
		bool	Read(const TStridedMemoryView<const s32> &texelIndices, const TStridedMemoryView<CFloat4> &out) const override;
		bool	Read(const TStridedMemoryView<const s32> &texelIndices, const TStridedMemoryView<float> &out) const override;
		bool	ReadChannel(const TStridedMemoryView<const s32> &texelIndices, const TStridedMemoryView<float> &out, EChannel channel) const override;
		// Not implemented: asserts on an image it could sample, always false.
		bool	ReadChannel_2x2(const TStridedMemoryView<const s32> &texelIndices, const TStridedMemoryView<CFloat4> &out, EChannel channel) const override;
		u64		MemoryFootprint() const override;

		// Chooses the kernels of the format; false (nothing changed) without kernels.
		virtual bool	SetupPointDispatch();
		virtual void	Reset();
		// False, changing nothing, for a surface without buffer or of size 0.
		virtual bool	SetupFromSurface(const CImageSurface &surface);
		// Refuses a null pointer, a zero width or height and formats without kernels.
		virtual bool	SetupFromRaw(const void *texels, const CUint2 &size, u32 format);

		bool	SamplePoint(const TStridedMemoryView<const CFloat2> &texcoords, const TStridedMemoryView<CFloat4> &out, EAddressMode address) const;
		bool	SamplePoint(const TStridedMemoryView<const CFloat2> &texcoords, const TStridedMemoryView<float> &out, EAddressMode address) const;
		bool	SampleChannelPoint(const TStridedMemoryView<const CFloat2> &texcoords, const TStridedMemoryView<float> &out, EChannel channel, EAddressMode address) const;

		// Name of the kernel set in use ("Generic SIMD", "AVX2", "AVX2-F16C"), null without kernels.
		const char	*KernelSetName() const { return m_KernelSetName.load(std::memory_order_relaxed); }

		const SImageData	&Image() const { return m_Image; }

	protected:
		// The per-texel path: any size, any alignment.
		CFloat4	_SampleTexel(const CFloat2 *texcoord, EAddressMode address) const;
		CFloat4	_ReadTexel(u32 texelIndex) const;
		float	_SampleTexelChannel(const CFloat2 *texcoord, EChannel channel, EAddressMode address) const;
		float	_ReadTexelChannel(u32 texelIndex, EChannel channel) const;

		SImageData	m_Image;
		bool		m_PowerOfTwoSize = false;	// sampling kernels usable

	private:
		friend struct SImageSamplerTexels;

		CFloat4	_ReadTexelBGRA8(u32 texelIndex) const;
		CFloat4	_ReadTexelBGRA4(u32 texelIndex) const;
		CFloat4	_ReadTexelBC1(u32 texelIndex) const;
		float	_ReadTexelFp32Lum(u32 texelIndex) const;
		CFloat4	_ReadTexelFp32RGBA(u32 texelIndex) const;
		CFloat4	_ReadTexelFp16RGBA(u32 texelIndex) const;
		CFloat4	_SampleTexelBGRA8(const CFloat2 *texcoord, EAddressMode address) const;
		CFloat4	_SampleTexelBGRA4(const CFloat2 *texcoord, EAddressMode address) const;
		CFloat4	_SampleTexelBC1(const CFloat2 *texcoord, EAddressMode address) const;
		float	_SampleTexelFp32Lum(const CFloat2 *texcoord, EAddressMode address) const;
		CFloat4	_SampleTexelFp32RGBA(const CFloat2 *texcoord, EAddressMode address) const;
		CFloat4	_SampleTexelFp16RGBA(const CFloat2 *texcoord, EAddressMode address) const;

		void	_OnCPUCapsChanged(const CPU::CCaps &caps);
		void	_ClearKernels();

		// Relaxed atomics: a re-dispatch swaps them while other threads sample.
		std::atomic<FnKernelSample>			m_KernelSampleClamp{ nullptr };
		std::atomic<FnKernelSample>			m_KernelSampleWrap{ nullptr };
		std::atomic<FnKernelSampleChannel>	m_KernelSampleChannelClamp{ nullptr };
		std::atomic<FnKernelSampleChannel>	m_KernelSampleChannelWrap{ nullptr };
		std::atomic<FnKernelRead>			m_KernelRead{ nullptr };
		std::atomic<FnKernelReadChannel>	m_KernelReadChannel{ nullptr };
		std::atomic<const char*>			m_KernelSetName{ nullptr };
		CPU::CCaps							*m_ListeningTo = nullptr;
	};

	// Widens `count` luminances packed at the start of `samples` in place to
	// (v, v, v, 1.0), last element first; four per step on a 16-byte aligned
	// array, one at a time (after a slow-path report) otherwise.
	void	ExpandLuminanceSamples(CFloat4 *samples, u32 count);
}
