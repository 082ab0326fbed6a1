// The Grid CPU sampler: its creation.
#include "ps_samplers_grid.h"

namespace Flarewisp
{
	CParticleSamplerCPU_Grid::CParticleSamplerCPU_Grid(CParticleUpdater_CPU *updater, CResourceDescriptor_Grid *resource, u32 samplerIndex, u32 usageFlags)
	:	CParticleSamplerCPU(updater, resource, samplerIndex, usageFlags)
	{
	}

	CParticleSamplerCPU_Grid::~CParticleSamplerCPU_Grid() {}

	void	CParticleSamplerCPU_Grid::Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *)
	{
		_Create<CParticleSamplerCPU_Grid, CResourceDescriptor_Grid>(result, updater, samplerIndex, entry);
	}

	TRefPtr<CParticleSamplerCPU_Grid>	CParticleSamplerCPU_Grid::CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Grid *resource, u32 samplerIndex, u32 usageFlags)
	{
		return _CreateFromResource<CParticleSamplerCPU_Grid>(updater, resource, samplerIndex, usageFlags);
	}
}
