// The DoubleCurve sampler-data node: class definition, presentation, post-build
// step, creation in a graph and its compiler start-up steps.
#include "ps_samplers_curve.h"
#include "ps_nodegraph_fields.h"
#include "../Nodegraph/nodegraph_core_create.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CParticleNodeSamplerData_DoubleCurve::CParticleNodeSamplerData_DoubleCurve() {}
	CParticleNodeSamplerData_DoubleCurve::~CParticleNodeSamplerData_DoubleCurve() {}

	HBO::CClassDefinition	*CParticleNodeSamplerData_DoubleCurve::BuildClassDefinition(CParticleNodeSamplerData_DoubleCurve *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeSamplerData_DoubleCurve>("CParticleNodeSamplerData_DoubleCurve");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeSamplerData_DoubleCurve)

	CStringUnicode	CParticleNodeSamplerData_DoubleCurve::Title() const { return Nodegraph::FromWide(L"DoubleCurve"); }
	CParticleNode::SKeywords	CParticleNodeSamplerData_DoubleCurve::Keywords() const { return Nodegraph::ConstantKeywords("sampler data double curve doublecurve"); }
	// Reports the same data type as a plain curve, so looking up a default sampler by this value
	// finds the one made by CParticleSamplerCPU_Curve.
	u32		CParticleNodeSamplerData_DoubleCurve::SamplerDataType() const { return Nodegraph::DataType_DataCurve; }

	// Clears the cached sampler before the base class unlinks. PostBuild creates one only when the
	// cache is empty, so a later build makes a fresh sampler.
	void	CParticleNodeSamplerData_DoubleCurve::VirtualUnlink()
	{
		m_CachedSampler = nullptr;
		CParticleNodeSamplerData::VirtualUnlink();
	}

	// Creates the node's cached sampler from its descriptor, with no updater and no sampler index.
	// Without a descriptor of this kind it does nothing and leaves the cache as it was.
	void	CParticleNodeSamplerData_DoubleCurve::PostBuild()
	{
		CResourceDescriptor_DoubleCurve	*desc = _KindDescriptorIFN<CResourceDescriptor_DoubleCurve>();
		if (desc == nullptr)
			return;
		// The flag is raised under the lock: several builds may share the descriptor.
		CCriticalSectionScope	scope(PostBuildLock());
		// The flag must be raised and cleared under the same lock. Otherwise one build could clear
		// it while another was still creating a sampler from the shared descriptor.
		desc->m_Creating = 1;
		if (m_CachedSampler == nullptr)
			m_CachedSampler = CParticleSamplerCPU_DoubleCurve::CreateFromResource(nullptr, desc, kInvalidIndex, 0);
		desc->m_Creating = 0;
	}

	TRefPtr<CParticleNodeSamplerData_DoubleCurve>	CParticleNodeSamplerData_DoubleCurve::CreateNode(CParticleNodeGraph *graph)
	{
		return _CreateNode<CParticleNodeSamplerData_DoubleCurve, CResourceDescriptor_DoubleCurve>(graph);
	}

	// There is nothing to declare at either of these steps, so both simply report success.
	bool	CParticleNodeSamplerData_DoubleCurve::DeclareAuxiliaryTypes(SCompilerEnvironment &) { return true; }
	bool	CParticleNodeSamplerData_DoubleCurve::DeclareContextFree() { return true; }
}
