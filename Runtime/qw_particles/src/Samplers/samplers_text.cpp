// The Text sampler-data node: class definition, presentation, post-build
// step, creation in a graph and its compiler start-up steps.
#include "ps_samplers_text.h"
#include "ps_nodegraph_fields.h"
#include "../Nodegraph/nodegraph_core_create.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CParticleNodeSamplerData_Text::CParticleNodeSamplerData_Text() {}
	CParticleNodeSamplerData_Text::~CParticleNodeSamplerData_Text() {}

	HBO::CClassDefinition	*CParticleNodeSamplerData_Text::BuildClassDefinition(CParticleNodeSamplerData_Text *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeSamplerData_Text>("CParticleNodeSamplerData_Text");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeSamplerData_Text)

	CStringUnicode	CParticleNodeSamplerData_Text::Title() const { return Nodegraph::FromWide(L"Text"); }
	CParticleNode::SKeywords	CParticleNodeSamplerData_Text::Keywords() const { return Nodegraph::ConstantKeywords("sampler data text"); }
	u32		CParticleNodeSamplerData_Text::SamplerDataType() const { return Nodegraph::DataType_DataText; }

	TRefPtr<CParticleNodeSamplerData_Text>	CParticleNodeSamplerData_Text::CreateNode(CParticleNodeGraph *graph)
	{
		return _CreateNode<CParticleNodeSamplerData_Text, CResourceDescriptor_Text>(graph);
	}

	bool	CParticleNodeSamplerData_Text::DeclareAuxiliaryTypes(SCompilerEnvironment &) { return true; }
	bool	CParticleNodeSamplerData_Text::DeclareScriptType(SCompilerEnvironment &) { return true; }
	bool	CParticleNodeSamplerData_Text::DeclareContextFree() { return true; }
}
