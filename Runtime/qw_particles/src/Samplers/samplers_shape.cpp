// The Shape sampler-data node: class definition, presentation, post-build
// step, creation in a graph and its compiler start-up steps.
#include "ps_samplers_shape.h"
#include "ps_nodegraph_fields.h"
#include "../Nodegraph/nodegraph_core_create.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CParticleNodeSamplerData_Shape::CParticleNodeSamplerData_Shape() {}
	CParticleNodeSamplerData_Shape::~CParticleNodeSamplerData_Shape() {}

	HBO::CClassDefinition	*CParticleNodeSamplerData_Shape::BuildClassDefinition(CParticleNodeSamplerData_Shape *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeSamplerData_Shape>("CParticleNodeSamplerData_Shape");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeSamplerData_Shape)

	CStringUnicode	CParticleNodeSamplerData_Shape::Title() const { return Nodegraph::FromWide(L"Shape"); }
	CParticleNode::SKeywords	CParticleNodeSamplerData_Shape::Keywords() const { return Nodegraph::ConstantKeywords("sampler data shape geometry box sphere ellipsoid cylinder capsule cone mesh"); }
	u32		CParticleNodeSamplerData_Shape::SamplerDataType() const { return Nodegraph::DataType_DataGeometry; }

	void	CParticleNodeSamplerData_Shape::VirtualUnlink()
	{
		m_CachedSampler = nullptr;
		CParticleNodeSamplerData::VirtualUnlink();
	}

	void	CParticleNodeSamplerData_Shape::PostBuild()
	{
		_PostBuildCachedSampler<CParticleSamplerCPU_Shape, CResourceDescriptor_Shape>(m_CachedSampler, 0);
	}

	TRefPtr<CParticleNodeSamplerData_Shape>	CParticleNodeSamplerData_Shape::CreateNode(CParticleNodeGraph *graph)
	{
		return _CreateNode<CParticleNodeSamplerData_Shape, CResourceDescriptor_Shape>(graph);
	}

	bool	CParticleNodeSamplerData_Shape::DeclareAuxiliaryTypes(SCompilerEnvironment &) { return true; }
	bool	CParticleNodeSamplerData_Shape::DeclareScriptType(SCompilerEnvironment &) { return true; }
	bool	CParticleNodeSamplerData_Shape::DeclareContextFree() { return true; }
}
