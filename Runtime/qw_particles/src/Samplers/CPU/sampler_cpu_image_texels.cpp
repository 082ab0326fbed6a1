// The image descriptor's size getters and its texel sampling and reads: thin
// forwards to the image sampler, which picks its kernels by format.
#include "sampler_cpu_image_internal.h"

#include "kr_assert.h"

namespace Flarewisp
{
	namespace
	{
		// Checks whether the descriptor can serve a request, turns plain integer modes into the
		// image sampler's enums and forwards the call. Sampling and reads need a consistent
		// descriptor with an image sampler, while the two getters use only the descriptor's own
		// members. A false return means the result must not be relied on; RunImage answers it by
		// writing the fallback.
		typedef CParticleSamplerDescriptor_Image_Default	CDesc;
		typedef CImageSamplerInterface						CSI;

		// Anything but 1 means point filtering, matching the 0 or 1 that the entries' Mode
		// produces.
		CSI::EFilterMode	Filter(u32 filter) { return filter == 1 ? CSI::FilterMode_Linear : CSI::FilterMode_Point; }
		CSI::EAddressMode	Address(u32 address) { return address == 1 ? CSI::AddressMode_Wrap : CSI::AddressMode_Clamp; }
		// Masks again, so callers that bypass the entries also stay within four channels: 6 gives
		// 2.
		CSI::EChannel		Channel(u32 channel) { return CSI::EChannel(channel & 3); }
	}

	bool	CDesc::GetterDimensions(const TStridedMemoryView<CFloat2> &result) const
	{
		// Accepts packed results only, which is why the entries turn a uniform stride of 0 into a
		// single packed element first.
		if (result.Data() == nullptr || result.Count() == 0 || result.Stride() != sizeof(CFloat2))
			return false;
		const float		w = float(m_Dimensions.x());
		const float		h = float(m_Dimensions.y());
		// Each axis is raised to at least 1 on its own, so 0 x 256 reports (1, 256).
		const CFloat2	size(w > 1.0f ? w : 1.0f, h > 1.0f ? h : 1.0f);
		for (u32 i = 0; i < result.Count(); ++i)
			result[i] = size;
		return true;
	}

	bool	CDesc::GetterAtlasRectCount(const TStridedMemoryView<u32> &result) const
	{
		if (result.Data() == nullptr || result.Count() == 0 || result.Stride() != sizeof(u32))
			return false;
		for (u32 i = 0; i < result.Count(); ++i)
			result[i] = m_AtlasRects.Count();
		return true;
	}

	bool	CDesc::Sample(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const CFloat2> &uv, u32 filter, u32 address) const
	{
		if (!IsConsistent() || m_ImageSampler == nullptr)
			return false;
		// The tag selects the view type; an unsupported type fails without writing anything.
		switch (result.m_Type)
		{
		case BaseType_Float:	return m_ImageSampler->Sample(uv, result.View<float>(), Filter(filter), Address(address));
		case BaseType_Float4:	return m_ImageSampler->Sample(uv, result.View<CFloat4>(), Filter(filter), Address(address));
		default:				return false;
		}
	}

	bool	CDesc::SampleChannel(const TStridedMemoryView<float> &result, const TStridedMemoryView<const CFloat2> &uv, u32 channel, u32 filter, u32 address) const
	{
		if (!IsConsistent() || m_ImageSampler == nullptr)
			return false;
		return m_ImageSampler->SampleChannel(uv, result, Channel(channel), Filter(filter), Address(address));
	}

	bool	CDesc::Read(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &ids) const
	{
		if (!IsConsistent() || m_ImageSampler == nullptr)
			return false;
		switch (result.m_Type)
		{
		case BaseType_Float:	return m_ImageSampler->Read(ids, result.View<float>());
		case BaseType_Float4:	return m_ImageSampler->Read(ids, result.View<CFloat4>());
		default:				return false;
		}
	}

	bool	CDesc::ReadChannel(const TStridedMemoryView<float> &result, const TStridedMemoryView<const s32> &ids, u32 channel) const
	{
		if (!IsConsistent() || m_ImageSampler == nullptr)
			return false;
		return m_ImageSampler->ReadChannel(ids, result, Channel(channel));
	}

	bool	CDesc::ReadChannel_2x2(const TStridedMemoryView<CFloat4> &result, const TStridedMemoryView<const s32> &ids, u32 channel) const
	{
		if (!IsConsistent() || m_ImageSampler == nullptr)
			return false;
		return m_ImageSampler->ReadChannel_2x2(ids, result, Channel(channel));
	}
}
