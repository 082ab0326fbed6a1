// The Grid sampler-data node: class definition, presentation, post-build
// step, creation in a graph and its compiler start-up steps.
#include "ps_samplers_grid.h"
#include "ps_nodegraph_fields.h"
#include "../Nodegraph/nodegraph_core_create.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CParticleNodeSamplerData_Grid::CParticleNodeSamplerData_Grid() {}
	CParticleNodeSamplerData_Grid::~CParticleNodeSamplerData_Grid() {}

	HBO::CClassDefinition	*CParticleNodeSamplerData_Grid::BuildClassDefinition(CParticleNodeSamplerData_Grid *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeSamplerData_Grid>("CParticleNodeSamplerData_Grid");
		// Without a new definition there is nothing to finalise, so null goes back to the caller
		// and p is not used.
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeSamplerData_Grid)

	CStringUnicode	CParticleNodeSamplerData_Grid::Title() const { return Nodegraph::FromWide(L"Grid"); }
	CParticleNode::SKeywords	CParticleNodeSamplerData_Grid::Keywords() const { return Nodegraph::ConstantKeywords("sampler data grid array"); }
	u32		CParticleNodeSamplerData_Grid::SamplerDataType() const { return Nodegraph::DataType_DataGrid; }

	void	CParticleNodeSamplerData_Grid::VirtualUnlink()
	{
		// The node's own sampler is dropped first, so m_CachedSampler is already null while the
		// base class unlinks.
		m_CachedSampler = nullptr;
		CParticleNodeSamplerData::VirtualUnlink();
	}

	void	CParticleNodeSamplerData_Grid::PostBuild()
	{
		// The template arguments pair this kind's CPU sampler class with its descriptor class. The
		// member passed here is the one _DeclareSamplerSymbol later hands to _StaticSampler.
		_PostBuildCachedSampler<CParticleSamplerCPU_Grid, CResourceDescriptor_Grid>(m_CachedSampler, 0);
	}

	TRefPtr<CParticleNodeSamplerData_Grid>	CParticleNodeSamplerData_Grid::CreateNode(CParticleNodeGraph *graph)
	{
		// The descriptor class named here has to stay the one the compile-time methods request
		// through _KindDescriptorIFN, because they skip their grid-specific work when that call
		// gives null.
		return _CreateNode<CParticleNodeSamplerData_Grid, CResourceDescriptor_Grid>(graph);
	}

	bool	CParticleNodeSamplerData_Grid::DeclareAuxiliaryTypes(SCompilerEnvironment &) { return true; }
	bool	CParticleNodeSamplerData_Grid::DeclareScriptType(SCompilerEnvironment &) { return true; }
	bool	CParticleNodeSamplerData_Grid::DeclareContextFree() { return true; }
}
