// The texture generator base: its fields and the generation road.
#include "RivudIrede_AssetGeneratorTexture.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	// Declares the stored fields of a texture generator and runs the generation that its kinds
	// plug into. Generate() builds an image with one frame and one or six faces, calls
	// BeginGeneration() once, GenerateTexels() for each face and EndGeneration() once, and
	// converts each face to the requested format where it differs. A failure at any step gives a
	// null image and leaves an error in the stream.
	CAssetGeneratorTexture::CAssetGeneratorTexture() {}
	CAssetGeneratorTexture::~CAssetGeneratorTexture() {}

	HBO::CClassDefinition	*CAssetGeneratorTexture::BuildClassDefinition(CAssetGeneratorTexture *p)
	{
		typedef CAssetGeneratorTexture	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CAssetGeneratorTexture");
		if (def == nullptr)
			return nullptr;
		// The names stored in generator files; the invalid, ETC and PVRTC
		// formats are not offered.
		static const struct { const char *m_Name; u32 m_Value; }	kFormats[] =
		{
			{ "Lum8", CImage::Format_Lum8 }, { "LumAlpha8", CImage::Format_LumAlpha8 }, { "BGR8", CImage::Format_BGR8 },
			{ "BGRA8", CImage::Format_BGRA8 }, { "BGRA8_sRGB", CImage::Format_BGRA8_sRGB }, { "BGRA4", CImage::Format_BGRA4 },
			{ "BGRA4_sRGB", CImage::Format_BGRA4_sRGB }, { "BC1_DXT1", CImage::Format_BC1 }, { "BC1_DXT1_sRGB", CImage::Format_BC1_sRGB },
			{ "BC2_DXT3", CImage::Format_BC2 }, { "BC2_DXT3_sRGB", CImage::Format_BC2_sRGB }, { "BC3_DXT5", CImage::Format_BC3 },
			{ "BC3_DXT5_sRGB", CImage::Format_BC3_sRGB }, { "BC5_UNorm", CImage::Format_BC5_UNorm }, { "BC5_SNorm", CImage::Format_BC5_SNorm },
			{ "Fp32Lum", CImage::Format_Fp32Lum }, { "Fp32LumAlpha", CImage::Format_Fp32LumAlpha }, { "Fp32RGBA", CImage::Format_Fp32RGBA },
			{ "Fp16Lum", CImage::Format_Fp16Lum }, { "Fp16LumAlpha", CImage::Format_Fp16LumAlpha }, { "Fp16RGBA", CImage::Format_Fp16RGBA },
		};
		// Built apart from the field list because the enum values are added one at a time in the
		// loop below; the finished descriptor must be ready before AddField() takes it.
		HBO::TFieldDesc<u32>	format = HBO::FieldProp_Default<u32>(u32(CImage::Format_BGRA8)) |
										 HBO::FieldProp_Description("Output format of the texture") |
										 HBO::FieldProp_IsIgnored(&C::_IsFormatFieldHidden);
		for (const auto &entry : kFormats)
			format = format | HBO::FieldProp_EnumValue<u32>(entry.m_Name, entry.m_Value);
		def->SetCategory("General")
			.AddField("Description", p->m_Description, HBO::FieldProp_Semantic(HBO::kSemantic_Description) |
					  HBO::FieldProp_Description("Description of the texture. If set, overrides the description in the bake config file (.qwcf file)"))
			.AddField("Dimensions", p->m_Dimensions, HBO::FieldProp_Default<CUint3>(CUint3(128, 128, 1)) | HBO::FieldProp_Min<CUint3>(CUint3(1, 1, 1)) |
					  HBO::FieldProp_Description("Dimension of the texture"))
			.AddField("Format", p->m_Format, format);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CAssetGeneratorTexture)

	CUint3	CAssetGeneratorTexture::GetDimensions() const
	{
		if (!IsCubemap())
			return m_Dimensions;
		// Cube faces are square, so the larger side is used for both and the depth is fixed at 1:
		// 128 x 64 x 4 becomes 128 x 128 x 1.
		const u32	side = m_Dimensions.x() > m_Dimensions.y() ? m_Dimensions.x() : m_Dimensions.y();
		return CUint3(side, side, 1);
	}

	// The begin and end steps are optional, so their defaults succeed.
	bool	CAssetGeneratorTexture::BeginGeneration(CMessageStream &, const COvenBakeConfig_Texture *)
	{
		return true;
	}

	// The default fails, so a kind that does not override this cannot yield an image.
	bool	CAssetGeneratorTexture::GenerateTexels(CImageSurface &, u32, u32, const COvenBakeConfig_Texture *, CMessageStream &)
	{
		return false;
	}

	bool	CAssetGeneratorTexture::EndGeneration(CMessageStream &)
	{
		return true;
	}

	namespace
	{
		// A kind that said why it failed keeps the stream to its own error.
		PImage	FailedGenerating(CMessageStream &messages)
		{
			if (!messages.HasErrors())
				messages.Error("Failed generating texels");
			return nullptr;
		}

		PImage	OutOfMemory(CMessageStream &messages)
		{
			messages.Error("Out of memory");
			return nullptr;
		}
	}

	PImage	CAssetGeneratorTexture::Generate(CMessageStream &messages, const COvenBakeConfig_Texture *bakeConfig)
	{
		PImage	image = Mem::New<CImage>();
		if (image == nullptr)
			return OutOfMemory(messages);
		const bool	cubemap = IsCubemap();
		const u32	faceCount = cubemap ? 6u : 1u;
		// Being a cubemap takes precedence over depth; a depth above 1 marks a volume only for
		// other textures.
		if (cubemap)
			image->m_Flags = CImage::Flag_CubeMap;
		else if (m_Dimensions.z() > 1)
			image->m_Flags = CImage::Flag_Volume;
		image->m_Format = m_Format;

		const u32	frameIndex = image->m_Frames.PushBack(CImageFrame());
		if (frameIndex == kInvalidIndex || !image->m_Frames[frameIndex].m_Maps.Resize(faceCount))
			return OutOfMemory(messages);

		if (!BeginGeneration(messages, bakeConfig))
			return FailedGenerating(messages);

		// Asked once, after BeginGeneration() has succeeded, and used for all faces.
		const u32	generationFormat = GetGenerationFormat();
		for (u32 face = 0; face < faceCount; ++face)
		{
			const CUint3	size = GetDimensions();
			// Sized in 64 bits: a face the 32-bit buffer size cannot hold gets no
			// buffer, rather than a wrapped one the kind would write past.
			const u64		byteSize = CImage::ComputeSurfaceSize64(generationFormat, size);
			// For example, 16384 x 16384 texels at 16 bytes each need 4294967296 bytes, one more
			// than this limit, and are refused. The cast to u32 below depends on this test.
			if (byteSize > 0xFFFFFFFFull)
				return OutOfMemory(messages);
			PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(u32(byteSize), 16);
			if (buffer == nullptr)
				return OutOfMemory(messages);
			CImageSurface	surface(size, buffer, generationFormat);
			// The surface holds the only reference, so a conversion may work in place.
			buffer.Clear();
			if (!GenerateTexels(surface, face, 0, bakeConfig, messages))
				return FailedGenerating(messages);

			CImageMap	&map = image->m_Frames[frameIndex].m_Maps[face];
			// Size and format are read back from the surface, not from the values requested above,
			// so changes made by GenerateTexels() are respected.
			map.m_Size = surface.m_Size;
			map.m_RawData.Clear();
			if (image->m_Format != surface.m_Format)
			{
				// Saved before Convert(), which may change the surface's format, so that the error
				// can still name the one it started from.
				const u32	fromFormat = surface.m_Format;
				if (!CImage::IsValidFormat(image->m_Format) || !surface.Convert(image->m_Format))
				{
					messages.Error("Failed converting image from %s to %s", CImage::GetFormatName(fromFormat), CImage::GetFormatName(image->m_Format));
					return nullptr;
				}
			}
			// Taken after the conversion, so the map shares the buffer in the image's final
			// format.
			map.m_RawData = surface.m_RawData;
		}

		// Reached only when every face succeeded; the earlier failure returns do not call
		// EndGeneration().
		if (!EndGeneration(messages))
			return FailedGenerating(messages);
		return image;
	}
}
