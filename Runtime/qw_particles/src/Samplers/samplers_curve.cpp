// The Curve sampler-data node: class definition, presentation, post-build
// step, creation in a graph and its compiler start-up steps.
#include "ps_samplers_curve.h"
#include "ps_nodegraph_fields.h"
#include "../Nodegraph/nodegraph_core_create.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CParticleNodeSamplerData_Curve::CParticleNodeSamplerData_Curve() {}
	CParticleNodeSamplerData_Curve::~CParticleNodeSamplerData_Curve() {}

	HBO::CClassDefinition	*CParticleNodeSamplerData_Curve::BuildClassDefinition(CParticleNodeSamplerData_Curve *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeSamplerData_Curve>("CParticleNodeSamplerData_Curve");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeSamplerData_Curve)

	CStringUnicode	CParticleNodeSamplerData_Curve::Title() const { return Nodegraph::FromWide(L"Curve"); }
	CParticleNode::SKeywords	CParticleNodeSamplerData_Curve::Keywords() const { return Nodegraph::ConstantKeywords("sampler data curve"); }
	u32		CParticleNodeSamplerData_Curve::SamplerDataType() const { return Nodegraph::DataType_DataCurve; }

	void	CParticleNodeSamplerData_Curve::VirtualUnlink()
	{
		m_CachedSampler = nullptr;
		CParticleNodeSamplerData::VirtualUnlink();
	}

	void	CParticleNodeSamplerData_Curve::PostBuild()
	{
		_PostBuildCachedSampler<CParticleSamplerCPU_Curve, CResourceDescriptor_Curve>(m_CachedSampler, 7);
	}

	TRefPtr<CParticleNodeSamplerData_Curve>	CParticleNodeSamplerData_Curve::CreateNode(CParticleNodeGraph *graph)
	{
		return _CreateNode<CParticleNodeSamplerData_Curve, CResourceDescriptor_Curve>(graph);
	}

	bool	CParticleNodeSamplerData_Curve::DeclareAuxiliaryTypes(SCompilerEnvironment &) { return true; }
	bool	CParticleNodeSamplerData_Curve::DeclareScriptType(SCompilerEnvironment &) { return true; }
	bool	CParticleNodeSamplerData_Curve::DeclareIntrinsicSignatures() { return true; }
}
