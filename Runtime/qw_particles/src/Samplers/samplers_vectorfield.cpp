// The VectorField sampler-data node: class definition, presentation, post-build
// step, creation in a graph and its compiler start-up steps.
#include "ps_samplers_vectorfield.h"
#include "ps_nodegraph_fields.h"
#include "../Nodegraph/nodegraph_core_create.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CParticleNodeSamplerData_VectorField::CParticleNodeSamplerData_VectorField() {}
	CParticleNodeSamplerData_VectorField::~CParticleNodeSamplerData_VectorField() {}

	HBO::CClassDefinition	*CParticleNodeSamplerData_VectorField::BuildClassDefinition(CParticleNodeSamplerData_VectorField *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeSamplerData_VectorField>("CParticleNodeSamplerData_VectorField");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeSamplerData_VectorField)

	CStringUnicode	CParticleNodeSamplerData_VectorField::Title() const { return Nodegraph::FromWide(L"VectorField"); }
	CParticleNode::SKeywords	CParticleNodeSamplerData_VectorField::Keywords() const { return Nodegraph::ConstantKeywords("sampler data turbulence vectorfield"); }
	u32		CParticleNodeSamplerData_VectorField::SamplerDataType() const { return Nodegraph::DataType_DataVectorField; }

	void	CParticleNodeSamplerData_VectorField::VirtualUnlink()
	{
		m_CachedSampler = nullptr;
		CParticleNodeSamplerData::VirtualUnlink();
	}

	void	CParticleNodeSamplerData_VectorField::PostBuild()
	{
		_PostBuildCachedSampler<CParticleSamplerCPU_Turbulence, CResourceDescriptor_VectorField>(m_CachedSampler, 0);
	}

	TRefPtr<CParticleNodeSamplerData_VectorField>	CParticleNodeSamplerData_VectorField::CreateNode(CParticleNodeGraph *graph)
	{
		return _CreateNode<CParticleNodeSamplerData_VectorField, CResourceDescriptor_VectorField>(graph);
	}

	bool	CParticleNodeSamplerData_VectorField::DeclareAuxiliaryTypes(SCompilerEnvironment &) { return true; }
	bool	CParticleNodeSamplerData_VectorField::DeclareScriptType(SCompilerEnvironment &) { return true; }
	bool	CParticleNodeSamplerData_VectorField::DeclareContextFree() { return true; }
}
