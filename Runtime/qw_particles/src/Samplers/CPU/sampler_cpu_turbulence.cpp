// The Turbulence CPU sampler: its creation.
#include "ps_samplers_vectorfield.h"

namespace Flarewisp
{
	CParticleSamplerCPU_Turbulence::CParticleSamplerCPU_Turbulence(CParticleUpdater_CPU *updater, CResourceDescriptor_VectorField *resource, u32 samplerIndex, u32 usageFlags)
	:	CParticleSamplerCPU(updater, resource, samplerIndex, usageFlags)
	{
	}

	CParticleSamplerCPU_Turbulence::~CParticleSamplerCPU_Turbulence() {}

	void	CParticleSamplerCPU_Turbulence::Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *)
	{
		_Create<CParticleSamplerCPU_Turbulence, CResourceDescriptor_VectorField>(result, updater, samplerIndex, entry);
	}

	TRefPtr<CParticleSamplerCPU_Turbulence>	CParticleSamplerCPU_Turbulence::CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_VectorField *resource, u32 samplerIndex, u32 usageFlags)
	{
		return _CreateFromResource<CParticleSamplerCPU_Turbulence>(updater, resource, samplerIndex, usageFlags);
	}
}
