// The Image sampler-data node: class definition, presentation, post-build
// step, creation in a graph and its compiler start-up steps.
#include "ps_samplers_image.h"
#include "ps_nodegraph_fields.h"
#include "../Nodegraph/nodegraph_core_create.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	// Presents a plain image to the particle node graph as a source of sampler data. The class
	// definition, title, keywords and data type are the same for every node of this class; the
	// per-node state handled here is the cached CPU sampler, which PostBuild hands to the shared
	// build helper and VirtualUnlink clears.
	CParticleNodeSamplerData_Image::CParticleNodeSamplerData_Image() {}
	CParticleNodeSamplerData_Image::~CParticleNodeSamplerData_Image() {}

	HBO::CClassDefinition	*CParticleNodeSamplerData_Image::BuildClassDefinition(CParticleNodeSamplerData_Image *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeSamplerData_Image>("CParticleNodeSamplerData_Image");
		// A null definition goes straight back to the caller, so FinalizeClassDefinition is not
		// reached without one.
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeSamplerData_Image)

	CStringUnicode	CParticleNodeSamplerData_Image::Title() const { return Nodegraph::FromWide(L"Image"); }
	CParticleNode::SKeywords	CParticleNodeSamplerData_Image::Keywords() const { return Nodegraph::ConstantKeywords("sampler data texture image"); }
	u32		CParticleNodeSamplerData_Image::SamplerDataType() const { return Nodegraph::DataType_DataImage; }

	void	CParticleNodeSamplerData_Image::VirtualUnlink()
	{
		// The node's own reference goes first; the base class then unlinks a node that no longer
		// holds a sampler.
		m_CachedSampler = nullptr;
		CParticleNodeSamplerData::VirtualUnlink();
	}

	void	CParticleNodeSamplerData_Image::PostBuild()
	{
		_PostBuildCachedSampler<CParticleSamplerCPU_Texture, CResourceDescriptor_Image>(m_CachedSampler, 12);
	}

	TRefPtr<CParticleNodeSamplerData_Image>	CParticleNodeSamplerData_Image::CreateNode(CParticleNodeGraph *graph)
	{
		// PostBuild names the same descriptor class, so change both together.
		return _CreateNode<CParticleNodeSamplerData_Image, CResourceDescriptor_Image>(graph);
	}

	bool	CParticleNodeSamplerData_Image::DeclareTextureEnums(SCompilerEnvironment &) { return true; }
	bool	CParticleNodeSamplerData_Image::DeclareScriptType(SCompilerEnvironment &) { return true; }
	bool	CParticleNodeSamplerData_Image::DeclareContextFree() { return true; }
}
