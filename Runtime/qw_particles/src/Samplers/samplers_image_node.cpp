// The image node's compile-time part: its content hash, its resource
// warnings, its sampler symbol, and its compiler start-up steps.
#include "ps_samplers_image.h"
#include "samplers_image_internal.h"
#include "samplers_node_internal.h"

#include "im_image.h"
#include "ge_rectangle_list.h"
#include "kr_checksum.h"

#include "ps_nodegraph_build_options.h"

#include "hbo_file.h"

#include "cp_ast_context.h"
#include "cp_message_stream.h"

namespace Flarewisp
{
	namespace
	{
		// The image the node's file refers to: loaded, with at least one frame.
		bool	HasLoadedImage(const CResourceDescriptor_Image &desc)
		{
			// An image that loaded without frames counts as not loaded, which is what lets
			// _CheckResource index m_Frames[0] without a test of its own.
			return desc.m_Resource && !desc.m_Resource->m_Frames.Empty();
		}

		bool	HasLoadedAtlas(const CResourceDescriptor_Image &desc)
		{
			return desc.m_Atlas && !desc.m_Atlas->Empty();
		}
	}

	// Feeds the base class data first, then the image settings in a fixed order. A node whose
	// descriptor is not an image adds nothing beyond the base part.
	void	CParticleNodeSamplerData_Image::HashSpecificData(CMD5 &md5)
	{
		CParticleNodeSamplerData::HashSpecificData(md5);
		const CResourceDescriptor_Image	*desc = _KindDescriptorIFN<CResourceDescriptor_Image>();
		if (desc == nullptr)
			return;
		// The first word packs four settings: output type from bit 0, raw flag at bit 4, source
		// gamma from bit 8, output gamma from bit 16. They stay apart while the output type is
		// below 16 and the source gamma below 256. Output type 2, raw on, gammas 1 and 3 give 2 +
		// 16 + 256 + 196608 = 0x30112.
		const u32	head[8] =
		{
			desc->m_OutputType | (u32(desc->m_SampleRawValues ? 1 : 0) << 4) | (desc->m_SourceGamma << 8) | (desc->m_OutputGamma << 16),
			SamplerNode::FloatBits(desc->m_DensityPower), desc->m_DensitySrc, desc->m_AtlasSource,
			SamplerNode::FloatBits(desc->m_DensityRGBAWeights.x()), SamplerNode::FloatBits(desc->m_DensityRGBAWeights.y()),
			SamplerNode::FloatBits(desc->m_DensityRGBAWeights.z()), SamplerNode::FloatBits(desc->m_DensityRGBAWeights.w()),
		};
		// The count must follow the array: one packed word, three single settings and four
		// weights.
		SamplerNode::HashWords(md5, head, 8);
		SamplerNode::HashString(md5, desc->m_TextureResource);
		SamplerNode::HashString(md5, desc->m_DensityProfile);
		SamplerNode::HashAtlasSource(md5, desc->m_AtlasSource, desc->m_AtlasDefinition, desc->m_AtlasSubdiv);
	}

	// Problems are reported as warnings and nothing is returned, so the caller cannot tell from
	// here whether the texture is usable. An empty path skips the texture checks but not the atlas
	// check.
	void	CParticleNodeSamplerData_Image::_CheckResource(CCompilerMessageStream &messages)
	{
		const CResourceDescriptor_Image	*desc = _KindDescriptorIFN<CResourceDescriptor_Image>();
		if (desc == nullptr)
			return;
		const SCompilerLocation	at = SamplerNode::NodeLocation(this);
		const CString	&path = desc->m_TextureResource;
		if (!path.Empty())
		{
			// Tested before the load state, so a self-reference gets its own message instead of
			// the one for a failed load.
			const CBaseObjectFile	*file = File();
			if (file != nullptr && path == file->Path())
				messages.WarningAt(1604, at, "asset cannot reference itself: \"%s\"", path.Str());
			else if (HasLoadedImage(*desc))
			{
				const CImage	&image = *desc->m_Resource.Get();
				// A loaded image has a frame, but that frame may have no maps. Its size then
				// becomes 0, which passes the multiple-of-4 test below.
				const CUint3	size = image.m_Frames[0].m_Maps.Empty() ? CUint3(0) : image.m_Frames[0].m_Maps[0].m_Size;
				const bool		compressed = (CImage::FormatFlags(image.m_Format) & CImage::FormatFlag_Compressed) != 0;
				// The low two bits are the remainder by 4. A 130x64x1 image warns because 130 & 3
				// is 2, and the expected width is (130 + 3) & ~3 = 132. Depth is printed but not
				// tested.
				if (compressed && ((size.x() & 3) != 0 || (size.y() & 3) != 0) && !desc->m_IgnoreSizeWarnings)
				{
					messages.WarningAt(1606, at, "texture uses block compression but its dimensions are not a multiple of 4: it might not sample or render properly on some hardware: %dx%dx%d, expected: %dx%dx%d, in \"%s\"",
									   s32(size.x()), s32(size.y()), s32(size.z()), s32((size.x() + 3) & ~3u), s32((size.y() + 3) & ~3u), s32(size.z()), path.Str());
				}
			}
			else
				messages.WarningAt(1604, at, "could not load texture asset \"%s\"", path.Str());
		}
		SamplerNode::CheckAtlas(messages, at, desc->m_AtlasSource, desc->m_AtlasDefinition, desc->m_AtlasSubdiv, HasLoadedAtlas(*desc));
	}

	void	CParticleNodeSamplerData_Image::_DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
																  CStringId nameId, bool overridable)
	{
		const CResourceDescriptor_Image	*desc = _KindDescriptorIFN<CResourceDescriptor_Image>();
		if (desc == nullptr)
			return;
		// A texture path that did not load binds nothing: the folds would read no image.
		const bool	loaded = desc->m_TextureResource.Empty() || HasLoadedImage(*desc);
		// When the load failed, the symbol is still declared with its type, but with a null
		// sampler.
		CParticleSamplerCPU	*sampler = loaded ? _StaticSampler(options, overridable, m_CachedSampler.Get()) : nullptr;
		// Output type 1 becomes selector 0, hence "samplerTexture1"; the other values give a
		// nonzero selector and "samplerTexture4".
		_DeclareSymbol(context, options.m_SamCfl, registry, nameId, overridable, desc->m_OutputType - 1, sampler);
	}

	// For callers that bring their own selector and sampler: no descriptor is read and no load
	// state is tested. An id of 0 declares nothing.
	void	CParticleNodeSamplerData_Image::DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
																 CStringId nameId, bool overridable, u32 selector, CParticleSamplerCPU *sampler)
	{
		if (nameId.Id() != 0)
			_DeclareSymbol(context, options.m_SamCfl, registry, nameId, overridable, selector, sampler);
	}

	void	CParticleNodeSamplerData_Image::_DeclareSymbol(CCompilerASTContext &context, bool staticBinding, CCompilerSymbolRegistry *registry,
														   CStringId nameId, bool overridable, u32 selector, CParticleSamplerCPU *sampler)
	{
		_AddSamplerSymbol(context, staticBinding, registry, nameId, overridable, CStringView(CParticleSamplerDescriptor_Image::SamplerTypeName(selector)), sampler);
	}

	bool	CParticleNodeSamplerData_Image::DeclareTextureEnums(SCompilerEnvironment &environment)
	{
		return environment.m_TypeLibrary != nullptr && ImageScript::DeclareTextureEnums(*environment.m_TypeLibrary);
	}

	bool	CParticleNodeSamplerData_Image::DeclareScriptType(SCompilerEnvironment &environment)
	{
		return environment.m_TypeLibrary != nullptr && ImageScript::DeclareScriptTypes(*environment.m_TypeLibrary);
	}

	const char	*CParticleSamplerDescriptor_Image::SamplerTypeName(u32 selector)
	{
		// DeclareScriptTypes spells out the same two names, so a rename has to be made in both
		// places.
		return selector != 0 ? "samplerTexture4" : "samplerTexture1";
	}

	namespace ImageScript
	{
		CImage	*TextureSamplerImage(const void *cpuSampler)
		{
			// Symbols hold the sampler as its base class; a texture type's symbol holds a texture sampler.
			return cpuSampler != nullptr ? static_cast<const CParticleSamplerCPU_Texture*>(static_cast<const CParticleSamplerCPU*>(cpuSampler))->Image() : nullptr;
		}
	}
}
