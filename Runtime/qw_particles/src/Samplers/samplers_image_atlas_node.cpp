// The image-atlas node's compile-time part: its content hash, its resource
// warnings, its sampler symbol, and its compiler start-up step.
#include "ps_samplers_image_atlas.h"
#include "samplers_image_atlas_internal.h"
#include "samplers_node_internal.h"

#include "ge_rectangle_list.h"

#include "ps_nodegraph_build_options.h"

#include "hbo_file.h"

#include "cp_ast_context.h"
#include "cp_message_stream.h"

namespace Flarewisp
{
	namespace
	{
		// Carries the atlas node through compilation. Hashing, the resource check and the symbol
		// declaration each fetch the descriptor anew and add nothing of their own when it is null.
		// The helper here accepts only an atlas that is present and has at least one rectangle;
		// the check and the declaration both rely on it. Symbols declared from the node and
		// symbols declared with a caller's sampler meet in _DeclareSymbol, which supplies the
		// script type name.
		bool	HasLoadedAtlas(const CResourceDescriptor_ImageAtlas &desc)
		{
			return desc.m_Atlas.Get() != nullptr && desc.m_Atlas->RectangleCount() != 0;
		}
	}

	void	CParticleNodeSamplerData_ImageAtlas::HashSpecificData(CMD5 &md5)
	{
		// The base data is hashed before the descriptor is looked up, so it counts even for a node
		// without one.
		CParticleNodeSamplerData::HashSpecificData(md5);
		const CResourceDescriptor_ImageAtlas	*desc = _KindDescriptorIFN<CResourceDescriptor_ImageAtlas>();
		if (desc == nullptr)
			return;
		// The source goes in ahead of the data it selects, as the first of four words whose other
		// three stay zero.
		const u32	head[4] = { desc->m_AtlasSource, 0, 0, 0 };
		SamplerNode::HashWords(md5, head, 4);
		SamplerNode::HashAtlasSource(md5, desc->m_AtlasSource, desc->m_AtlasDefinition, desc->m_AtlasSubdiv);
	}

	void	CParticleNodeSamplerData_ImageAtlas::_CheckResource(CCompilerMessageStream &messages)
	{
		const CResourceDescriptor_ImageAtlas	*desc = _KindDescriptorIFN<CResourceDescriptor_ImageAtlas>();
		if (desc != nullptr)
			SamplerNode::CheckAtlas(messages, SamplerNode::NodeLocation(this), desc->m_AtlasSource, desc->m_AtlasDefinition, desc->m_AtlasSubdiv, HasLoadedAtlas(*desc));
	}

	void	CParticleNodeSamplerData_ImageAtlas::_DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
																	   CStringId nameId, bool overridable)
	{
		const CResourceDescriptor_ImageAtlas	*desc = _KindDescriptorIFN<CResourceDescriptor_ImageAtlas>();
		if (desc == nullptr)
			return;
		// A named definition that did not load binds nothing, whatever the source says.
		const bool	loaded = desc->m_AtlasDefinition.Empty() || HasLoadedAtlas(*desc);
		// A null sampler still goes on to _DeclareSymbol, so the name is declared even when
		// nothing is bound to it.
		CParticleSamplerCPU	*sampler = loaded ? _StaticSampler(options, overridable, m_CachedSampler.Get()) : nullptr;
		_DeclareSymbol(context, options.m_SamCfl, registry, nameId, overridable, sampler);
	}

	void	CParticleNodeSamplerData_ImageAtlas::DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
																	  CStringId nameId, bool overridable, CParticleSamplerCPU *sampler)
	{
		// An id of zero means there is no name to declare.
		if (nameId.Id() != 0)
			_DeclareSymbol(context, options.m_SamCfl, registry, nameId, overridable, sampler);
	}

	void	CParticleNodeSamplerData_ImageAtlas::_DeclareSymbol(CCompilerASTContext &context, bool staticBinding, CCompilerSymbolRegistry *registry, CStringId nameId,
																bool overridable, CParticleSamplerCPU *sampler)
	{
		_AddSamplerSymbol(context, staticBinding, registry, nameId, overridable, CStringView(CParticleSamplerDescriptor_ImageAtlas::SamplerTypeName()), sampler);
	}

	bool	CParticleNodeSamplerData_ImageAtlas::DeclareScriptType(SCompilerEnvironment &environment)
	{
		return environment.m_TypeLibrary != nullptr && AtlasScript::DeclareScriptType(*environment.m_TypeLibrary);
	}

	const char	*CParticleSamplerDescriptor_ImageAtlas::SamplerTypeName()
	{
		// Must equal the name that AtlasScript::DeclareScriptType registers, or the symbol would
		// name a type the library does not know.
		return "samplerAtlas";
	}
}
