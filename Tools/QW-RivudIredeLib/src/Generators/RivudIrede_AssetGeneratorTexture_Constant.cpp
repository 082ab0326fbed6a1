// The constant texture generator.
#include "RivudIrede_AssetGeneratorTexture_Constant.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	namespace
	{
		constexpr s32	kSemantic_Color = 17;
	}

	HBO::CClassDefinition	*CAssetGeneratorTexture_Constant::BuildClassDefinition(CAssetGeneratorTexture_Constant *p)
	{
		typedef CAssetGeneratorTexture_Constant	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CAssetGeneratorTexture_Constant");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("General")
			.AddField("Cubemap", p->m_Cubemap, HBO::FieldProp_Default<bool>(false) |
					  HBO::FieldProp_Description("When enabled, will generate a cubemap instead of a regular texture"))
			.AddField("Color", p->m_Color, HBO::FieldProp_Default<CFloat4>(CFloat4(1.0f)) | HBO::FieldProp_Semantic(kSemantic_Color) |
					  HBO::FieldProp_Description("Texel color to fill the texture with"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CAssetGeneratorTexture_Constant)

	u32	CAssetGeneratorTexture_Constant::GetGenerationFormat() const
	{
		// Returns one of exactly two formats, the ones GenerateTexels accepts: BGRA8 stays as it
		// is and any other choice is filled as four floats per texel, which keeps the colour
		// unquantised.
		return GetFormat() == CImage::Format_BGRA8 ? u32(CImage::Format_BGRA8) : u32(CImage::Format_Fp32RGBA);
	}

	// Scales, then truncates: 0.5 gives 128, 0.25 gives 64, and 1.0 reaches 256 and is held at
	// 255. Negative values give 0. Both range tests come before the cast, because converting an
	// out-of-range float to u8 is undefined.
	u8	CAssetGeneratorTexture_Constant::ChannelToByte(float value)
	{
		// The factor is 256, not 255; the comparisons also send NaN to 0.
		const float	scaled = value * 256.0f;
		if (!(scaled > 0.0f))
			return 0;
		if (scaled >= 255.0f)
			return 255;
		return u8(scaled);
	}

	bool	CAssetGeneratorTexture_Constant::GenerateTexels(CImageSurface &surface, u32, u32, const COvenBakeConfig_Texture *, CMessageStream &messages)
	{
		if (surface.m_Format != CImage::Format_BGRA8 && surface.m_Format != CImage::Format_Fp32RGBA)
		{
			messages.Error("Cannot generate texture: Unsupported image format %d", s32(surface.m_Format));
			return false;
		}
		// This test comes before the buffer is dereferenced below; a surface it refuses fails
		// without a message from here.
		if (!TextureGenerators::SurfaceIsWritable(surface))
			return false;
		const u64	texels = TextureGenerators::TexelCount(surface.m_Size);
		void		*dst = surface.m_RawData->Data();
		if (surface.m_Format == CImage::Format_BGRA8)
		{
			// On a little-endian machine the lowest byte lands first in memory, so blue goes at
			// the bottom and alpha at the top. Colour (1, 0.5, 0, 1) packs to 0xFFFF8000.
			const u32	bgra = u32(ChannelToByte(m_Color.z())) | (u32(ChannelToByte(m_Color.y())) << 8) |
							   (u32(ChannelToByte(m_Color.x())) << 16) | (u32(ChannelToByte(m_Color.w())) << 24);
			Mem::Fill32(dst, bgra, texels);
		}
		else
		{
			// A consistent surface holds at most 2^28 texels of 16 bytes.
			Mem::Fill128(dst, &m_Color, u32(texels));
		}
		return true;
	}
}
