// The Audio sampler-data node: class definition, presentation, post-build
// step, creation in a graph and its compiler start-up steps.
#include "ps_samplers_audio.h"
#include "ps_nodegraph_fields.h"
#include "../Nodegraph/nodegraph_core_create.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CParticleNodeSamplerData_Audio::CParticleNodeSamplerData_Audio() {}
	CParticleNodeSamplerData_Audio::~CParticleNodeSamplerData_Audio() {}

	HBO::CClassDefinition	*CParticleNodeSamplerData_Audio::BuildClassDefinition(CParticleNodeSamplerData_Audio *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeSamplerData_Audio>("CParticleNodeSamplerData_Audio");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeSamplerData_Audio)

	CStringUnicode	CParticleNodeSamplerData_Audio::Title() const { return Nodegraph::FromWide(L"Audio"); }
	CParticleNode::SKeywords	CParticleNodeSamplerData_Audio::Keywords() const { return Nodegraph::ConstantKeywords("sampler data audio sound spectrum waveform"); }
	u32		CParticleNodeSamplerData_Audio::SamplerDataType() const { return Nodegraph::DataType_DataAudio; }

	TRefPtr<CParticleNodeSamplerData_Audio>	CParticleNodeSamplerData_Audio::CreateNode(CParticleNodeGraph *graph)
	{
		return _CreateNode<CParticleNodeSamplerData_Audio, CResourceDescriptor_Audio>(graph);
	}

	bool	CParticleNodeSamplerData_Audio::DeclareFilterType(SCompilerEnvironment &) { return true; }
	bool	CParticleNodeSamplerData_Audio::DeclareScriptType(SCompilerEnvironment &) { return true; }
	bool	CParticleNodeSamplerData_Audio::DeclareContextFree() { return true; }
}
