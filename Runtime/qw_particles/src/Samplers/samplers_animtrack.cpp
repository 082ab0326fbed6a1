// The AnimTrack sampler-data node: class definition, presentation, post-build
// step, creation in a graph and its compiler start-up steps.
#include "ps_samplers_animtrack.h"
#include "ps_nodegraph_fields.h"
#include "../Nodegraph/nodegraph_core_create.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CParticleNodeSamplerData_AnimTrack::CParticleNodeSamplerData_AnimTrack() {}
	CParticleNodeSamplerData_AnimTrack::~CParticleNodeSamplerData_AnimTrack() {}

	HBO::CClassDefinition	*CParticleNodeSamplerData_AnimTrack::BuildClassDefinition(CParticleNodeSamplerData_AnimTrack *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeSamplerData_AnimTrack>("CParticleNodeSamplerData_AnimTrack");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeSamplerData_AnimTrack)

	CStringUnicode	CParticleNodeSamplerData_AnimTrack::Title() const { return Nodegraph::FromWide(L"AnimTrack"); }
	CParticleNode::SKeywords	CParticleNodeSamplerData_AnimTrack::Keywords() const { return Nodegraph::ConstantKeywords("sampler data anim track animtrack spline"); }
	u32		CParticleNodeSamplerData_AnimTrack::SamplerDataType() const { return Nodegraph::DataType_DataAnimPath; }

	void	CParticleNodeSamplerData_AnimTrack::VirtualUnlink()
	{
		m_CachedSampler = nullptr;
		CParticleNodeSamplerData::VirtualUnlink();
	}

	void	CParticleNodeSamplerData_AnimTrack::PostBuild()
	{
		_PostBuildCachedSampler<CParticleSamplerCPU_AnimTrack, CResourceDescriptor_AnimTrack>(m_CachedSampler, 0);
	}

	TRefPtr<CParticleNodeSamplerData_AnimTrack>	CParticleNodeSamplerData_AnimTrack::CreateNode(CParticleNodeGraph *graph)
	{
		return _CreateNode<CParticleNodeSamplerData_AnimTrack, CResourceDescriptor_AnimTrack>(graph);
	}

	bool	CParticleNodeSamplerData_AnimTrack::DeclareScriptType(SCompilerEnvironment &) { return true; }
	bool	CParticleNodeSamplerData_AnimTrack::DeclareContextFree() { return true; }
}
