// The atlas oven and its configuration class.
#include "RivudIrede_Oven_TextureAtlas.h"
#include "RivudIrede_Cookery.h"
#include "RivudIrede_TextureTrimmer.h"

#include "hbo_class_definition.h"
#include "kr_message_stream.h"
#include "kr_path.h"
#include "kr_resources.h"

namespace Flarewisp
{
	namespace
	{
		// Must agree with the upper bound declared for TrimmerVertexCount below; _Trim applies
		// this limit again to the value it is given.
		constexpr u32	kMaxVertexCount = 1024;
	}

	HBO::CClassDefinition	*COvenBakeConfig_TextureAtlas::BuildClassDefinition(COvenBakeConfig_TextureAtlas *p)
	{
		typedef COvenBakeConfig_TextureAtlas	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("COvenBakeConfig_TextureAtlas");
		if (def == nullptr)
			return nullptr;
		// Despite its name, this property makes a field ignored while trimming is off. It is built
		// once and joined to each setting that matters only to the trimmer.
		const HBO::SFieldProperties	whileTrimming = HBO::FieldProp_IsIgnored(&C::_IsTrimmingOff);
		def->SetCategory("Trimming")
			.AddField("TrimTexture", p->m_TrimTexture, HBO::FieldProp_Default<bool>(false) | HBO::FieldProp_Description("If enabled, will output trimming data"))
			.AddField("TrimBlendedFrames", p->m_TrimBlendedFrames, HBO::FieldProp_Default<bool>(true) |
					  HBO::FieldProp_Description("If enabled, will generate a second set of data generated from a blend of each frame and the next frame. "
												 "Needed for correct rendering when frame-blending is enabled."))
			.AddField("TrimmerVertexCount", p->m_TrimmerVertexCount, HBO::FieldProp_Default<u32>(8u) | HBO::FieldProp_MinMax<u32>(4u, 1024u) | whileTrimming |
					  HBO::FieldProp_Description("Number of trimmed vertices to produce for each frame, or for the whole image if no atlas file exists"))
			.AddField("TrimmerThreshold", p->m_TrimmerThreshold, HBO::FieldProp_Default<u32>(0u) | whileTrimming |
					  HBO::FieldProp_Description("Texel value [0-255] below which a texel is considered not significant enough and is discarded by the trimmer."))
			.AddField("TrimmerOptimization", p->m_TrimmerOptimization,
					  HBO::FieldProp_EnumValue<u32>("Relaxation", 0u) | HBO::FieldProp_EnumValue<u32>("Bruteforce", 1u) | HBO::FieldProp_EnumValue<u32>("Hybrid", 2u) |
					  HBO::FieldProp_Default<u32>(2u) | whileTrimming |
					  HBO::FieldProp_Description("Optimization mode:<ul>"
												 "<li><c>Relaxation</c> : VERY FAST, good quality results: Iteratively simplifies the trimmed hull.</li>"
												 "<li><c>Bruteforce</c> : VERY SLOW, best possible hull: Tries every combination of simplifications down to the vertex count, and keeps the best one.</li>"
												 "<li><c>Hybrid</c> : Heuristics-based: Tries <c>Bruteforce</c> first, and falls back to <c>Relaxation</c> when that takes too long.</li></ul>"))
			.AddField("TrimmerOptimizationSearchLimit", p->m_TrimmerOptimizationSearchLimit, HBO::FieldProp_Default<u32>(160000u) | whileTrimming |
					  HBO::FieldProp_Description("Maximum number of combinations before switching to monte-carlo method to sample the problem-space.\n"
												 "Higher numbers has more chance to converge to the best result, but require more time to compute."))
			.AddField("TrimmerMaskRGBA", p->m_TrimmerMaskRGBA, HBO::FieldProp_Default<CUint4>(CUint4(255)) | HBO::FieldProp_Max<CUint4>(CUint4(255)) | whileTrimming |
					  HBO::FieldProp_Description("Color channel mask to be applied when filtering the image texels before trimming."));
		// Closes the definition after the whole field chain. The defaults declared above describe
		// an atlas that is copied unchanged, since TrimTexture starts off.
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(COvenBakeConfig_TextureAtlas)

	//----------------------------------------------------------------------------

	TMemoryView<const char* const>	COven_TextureAtlas::SourceImageExtensions()
	{
		static const char	*const kExtensions[] = { ".qwim", ".dds", ".png", ".tga", ".tif", ".tiff", ".exr", ".hdr", ".pkm", ".pvr", ".jpg", ".jpeg" };
		return TMemoryView<const char* const>(kExtensions, sizeof(kExtensions) / sizeof(kExtensions[0]));
	}

	CBakeRoadOven::SRoad	COven_TextureAtlas::_Road() const
	{
		// m_DirectoryOnDemand is not set here, and _ProduceTarget creates no directory, so the
		// road must have the output directory in place before this oven writes.
		return SRoad{ .m_Kind = "TextureAtlas" };
	}

	// Writes exactly one file to the output path: a plain copy of the atlas, or with TrimTexture
	// on the atlas rewritten by _Trim. A configuration of another class fails before anything is
	// written.
	bool	COven_TextureAtlas::_ProduceTarget(const SBakeRoadTarget &target, CMessageStream &messages)
	{
		const COvenBakeConfig_TextureAtlas	*config = HBO::Cast<COvenBakeConfig_TextureAtlas>(target.m_Config);
		if (config == nullptr)
			return false;
		if (config->m_TrimTexture)
			return _Trim(target, *config, messages);
		if (m_Cookery->FileSystem()->FileCopy(target.m_SourcePhysicalPath, target.m_OutputPath, true))
			return true;
		messages.Error("[TextureAtlas][%8s] file copy failed \"%s\" \"%s\"", target.m_Target->m_Name.Str(), target.m_SourcePhysicalPath.Str(), target.m_OutputPath.Str());
		return false;
	}

	// Finds the texture that shares the atlas's name, loads both, computes an outline for the
	// frames and writes the result as a new atlas file. A missing texture ends the work, whereas a
	// missing atlas is only reported. Nothing is written to the output before the trimming has
	// succeeded.
	bool	COven_TextureAtlas::_Trim(const SBakeRoadTarget &target, const COvenBakeConfig_TextureAtlas &config, CMessageStream &messages)
	{
		const char			*name = target.m_Target->m_Name.Str();
		IFileSystem			*fileSystem = m_Cookery->FileSystem();
		CResourceManager	*resources = m_Cookery->HBOEnvironment();
		// The texture beside the atlas, in the pack (the atlas's own path is one).
		const CString		base(CFilePath::StripExtensionView(target.m_SourcePath.View()));
		CString				texture;
		for (const char *extension : SourceImageExtensions())
		{
			CString	candidate(base);
			candidate.AppendCStr(extension);
			if (!fileSystem->Exists(candidate, false))
				continue;
			// The first hit is kept and the search goes on just far enough to find a second one.
			// That second hit is reported and ends the loop, so further duplicates are not listed.
			// The bake continues with the first.
			if (texture.Empty())
			{
				texture = candidate;
				continue;
			}
			messages.Error("[TextureAtlas] WARNING : Ambiguous baking of texture-atlas: multiple possible source textures found: \"%s\", will use \"%s\"", candidate.Str(), texture.Str());
			break;
		}
		if (texture.Empty())
		{
			messages.Error("[TextureAtlas][%8s] could not find source image for trimming: \"%s.???\"", name, base.Str());
			return false;
		}

		CMessageStream					loadMessages(CMessageStream::Option_LogOnDestruction);
		TResourcePtr<CRectangleList>	atlas;
		TResourcePtr<CImage>			image;
		// Without a resource manager both pointers stay null, and the tests below handle that like
		// a failed load.
		if (resources != nullptr)
		{
			// Both loads use paths within the pack, hence false as the second argument, whereas
			// the copy in _ProduceTarget uses the physical path together with true.
			atlas = resources->Load<CRectangleList>(target.m_SourcePath, false, SResourceLoadControl(), loadMessages);
			image = resources->Load<CImage>(texture, false, SResourceLoadControl(), loadMessages);
		}
		// Without a readable atlas the whole texture is one frame.
		CRectangleList::SCorners	whole = { { CFloat2(0.0f, 1.0f), CFloat2(1.0f, 1.0f), CFloat2(1.0f, 0.0f), CFloat2(0.0f, 0.0f) } };
		// Only a view, owning no corners. It points either at the local rectangle or at the loaded
		// atlas's array, so both have to stay alive until WriteAtlasFile is done; that is why they
		// are declared at function level.
		CTextureTrimmer::CFrames	frames(&whole, 1);
		// Reported as an error, yet the work continues: frames keeps its single rectangle from (0,
		// 0) to (1, 1), and the output becomes an atlas with that one frame.
		if (atlas.Null() || atlas->Empty())
			messages.Error("[TextureAtlas][%8s] could not load qwat (atlas) file \"%s\"", name, target.m_SourcePath.Str());
		else
			frames = atlas->m_Corners.View();
		// Unlike the atlas, the image has no substitute, since the trimmer works on its texels.
		if (image.Null() || image->Empty())
		{
			messages.Error("[TextureAtlas][%8s] could not load texture \"%s\"", name, target.m_SourcePath.Str());
			return false;
		}
		// Files are read without the field's bounds: at most 1024 vertices per outline.
		const u32		vertexCount = config.m_TrimmerVertexCount < kMaxVertexCount ? config.m_TrimmerVertexCount : kMaxVertexCount;
		CTextureTrimmer	trimmer;
		// The threshold is reduced to its low 8 bits to fit a u8: 255 stays 255, and 256 becomes
		// 0. The frames passed here must be the same ones given to WriteAtlasFile, so that the
		// outlines and the rectangles in the file belong together.
		if (!trimmer.Trim(PImage(image.Get()), config.m_TrimBlendedFrames, vertexCount, u8(config.m_TrimmerThreshold & 0xFF), config.m_TrimmerOptimization,
						  config.m_TrimmerOptimizationSearchLimit, config.m_TrimmerMaskRGBA, frames, messages))
		{
			messages.Error("[TextureAtlas][%8s] failed computing trimming data in qwat (atlas) file", name);
			return false;
		}
		// The outlines are held by the trimmer itself, so this must follow a successful Trim on
		// the same object.
		if (!trimmer.WriteAtlasFile(fileSystem, target.m_OutputPath, frames, true))
		{
			messages.Error("[TextureAtlas][%8s] could not write file: \"%s\"", name, target.m_OutputPath.Str());
			return false;
		}
		return true;
	}
}
