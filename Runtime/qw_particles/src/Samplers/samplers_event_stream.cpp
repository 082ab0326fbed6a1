// The EventStream sampler-data node: class definition, presentation, post-build
// step, creation in a graph and its compiler start-up steps.
#include "ps_samplers_event_stream.h"
#include "ps_nodegraph_fields.h"
#include "../Nodegraph/nodegraph_core_create.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CParticleNodeSamplerData_EventStream::CParticleNodeSamplerData_EventStream() {}
	CParticleNodeSamplerData_EventStream::~CParticleNodeSamplerData_EventStream() {}

	HBO::CClassDefinition	*CParticleNodeSamplerData_EventStream::BuildClassDefinition(CParticleNodeSamplerData_EventStream *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeSamplerData_EventStream>("CParticleNodeSamplerData_EventStream");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeSamplerData_EventStream)

	CStringUnicode	CParticleNodeSamplerData_EventStream::Title() const { return Nodegraph::FromWide(L"EventStream"); }
	CParticleNode::SKeywords	CParticleNodeSamplerData_EventStream::Keywords() const { return Nodegraph::ConstantKeywords("sampler data event stream"); }
	u32		CParticleNodeSamplerData_EventStream::SamplerDataType() const { return Nodegraph::DataType_DataEventStream; }

	void	CParticleNodeSamplerData_EventStream::VirtualUnlink()
	{
		m_CachedSampler = nullptr;
		CParticleNodeSamplerData::VirtualUnlink();
	}

	void	CParticleNodeSamplerData_EventStream::PostBuild()
	{
		_PostBuildCachedSampler<CParticleSamplerCPU_EventStream, CResourceDescriptor_EventStream>(m_CachedSampler, 0);
	}

	TRefPtr<CParticleNodeSamplerData_EventStream>	CParticleNodeSamplerData_EventStream::CreateNode(CParticleNodeGraph *graph)
	{
		return _CreateNode<CParticleNodeSamplerData_EventStream, CResourceDescriptor_EventStream>(graph);
	}

	bool	CParticleNodeSamplerData_EventStream::DeclareAuxiliaryTypes(SCompilerEnvironment &) { return true; }
	bool	CParticleNodeSamplerData_EventStream::DeclareScriptType(SCompilerEnvironment &) { return true; }
	bool	CParticleNodeSamplerData_EventStream::DeclareContextFree() { return true; }
}
