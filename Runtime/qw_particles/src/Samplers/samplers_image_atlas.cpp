// The ImageAtlas sampler-data node: class definition, presentation, post-build
// step, creation in a graph and its compiler start-up steps.
#include "ps_samplers_image_atlas.h"
#include "ps_nodegraph_fields.h"
#include "../Nodegraph/nodegraph_core_create.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	// Presents an image atlas to the particle node graph as a source of sampler data. Its class
	// definition, display text and data type are fixed per class, while the cached CPU sampler
	// belongs to each node: PostBuild passes it to the shared build helper and VirtualUnlink lets
	// it go.
	CParticleNodeSamplerData_ImageAtlas::CParticleNodeSamplerData_ImageAtlas() {}
	CParticleNodeSamplerData_ImageAtlas::~CParticleNodeSamplerData_ImageAtlas() {}

	HBO::CClassDefinition	*CParticleNodeSamplerData_ImageAtlas::BuildClassDefinition(CParticleNodeSamplerData_ImageAtlas *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeSamplerData_ImageAtlas>("CParticleNodeSamplerData_ImageAtlas");
		// Without a definition there is nothing to finalize, and the null result tells the caller
		// so.
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeSamplerData_ImageAtlas)

	CStringUnicode	CParticleNodeSamplerData_ImageAtlas::Title() const { return Nodegraph::FromWide(L"ImageAtlas"); }
	CParticleNode::SKeywords	CParticleNodeSamplerData_ImageAtlas::Keywords() const { return Nodegraph::ConstantKeywords("sampler data atlas texture image atlas"); }
	// This value differs from the plain image node's, which keeps the two kinds of data apart.
	u32		CParticleNodeSamplerData_ImageAtlas::SamplerDataType() const { return Nodegraph::DataType_DataImageAtlas; }

	void	CParticleNodeSamplerData_ImageAtlas::VirtualUnlink()
	{
		// Cleared before the base call, so the base class unlinks a node without a sampler.
		m_CachedSampler = nullptr;
		CParticleNodeSamplerData::VirtualUnlink();
	}

	void	CParticleNodeSamplerData_ImageAtlas::PostBuild()
	{
		// The CPU sampler class and the descriptor class form a pair; CreateNode uses the same
		// descriptor class.
		_PostBuildCachedSampler<CParticleSamplerCPU_TextureAtlas, CResourceDescriptor_ImageAtlas>(m_CachedSampler, 0);
	}

	TRefPtr<CParticleNodeSamplerData_ImageAtlas>	CParticleNodeSamplerData_ImageAtlas::CreateNode(CParticleNodeGraph *graph)
	{
		return _CreateNode<CParticleNodeSamplerData_ImageAtlas, CResourceDescriptor_ImageAtlas>(graph);
	}

	bool	CParticleNodeSamplerData_ImageAtlas::DeclareAuxiliaryTypes(SCompilerEnvironment &) { return true; }
	bool	CParticleNodeSamplerData_ImageAtlas::DeclareScriptType(SCompilerEnvironment &) { return true; }
	bool	CParticleNodeSamplerData_ImageAtlas::DeclareContextFree() { return true; }
}
