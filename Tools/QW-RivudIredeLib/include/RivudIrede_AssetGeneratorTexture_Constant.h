// CAssetGeneratorTexture_Constant: a texture, volume or cube map whose texels
// all hold one colour.
//
// Fields after the base's (RivudIrede_AssetGeneratorTexture.h), category
// "General":
//   Cubemap  bool, default false: six faces instead of one;
//   Color    CFloat4 (r, g, b, a), default (1, 1, 1, 1), the class's colour
//            field; no range: float formats keep values outside [0, 1].
//
// With Format "BGRA8" the face is written straight in BGRA8, each channel
// min(255, max(0, trunc(c x 256))) (1.0 and 0.999 give 255, 0.5 gives 128,
// negative values and NaN give 0), bytes b, g, r, a in memory. Every other
// Format writes the four floats r, g, b, a unchanged in Fp32RGBA, which the
// road then converts (block compression included). Every face receives the
// same texels. A surface in another format (never handed over by the road)
// gets "Cannot generate texture: Unsupported image format %d".
#pragma once

#include "RivudIrede_AssetGeneratorTexture.h"

namespace Flarewisp
{
	class CAssetGeneratorTexture_Constant : public HBO::TBaseObjectConstructor<CAssetGeneratorTexture_Constant>, public CAssetGeneratorTexture
	{
		HBO_DECLARE_CLASS(CAssetGeneratorTexture_Constant);
	public:
		u32		GetGenerationFormat() const override;
		bool	IsCubemap() const override { return m_Cubemap; }
		bool	GenerateTexels(CImageSurface &surface, u32 face, u32 mipLevel, const COvenBakeConfig_Texture *bakeConfig, CMessageStream &messages) override;

		// The BGRA8 byte of one channel value.
		static u8	ChannelToByte(float value);

		bool		m_Cubemap = false;
		CFloat4		m_Color = CFloat4(1.0f);
	};
}
