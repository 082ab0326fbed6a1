// The Curve CPU sampler: its creation.
#include "ps_samplers_curve.h"

namespace Flarewisp
{
	CParticleSamplerCPU_Curve::CParticleSamplerCPU_Curve(CParticleUpdater_CPU *updater, CResourceDescriptor_Curve *resource, u32 samplerIndex, u32 usageFlags)
	:	CParticleSamplerCPU(updater, resource, samplerIndex, usageFlags)
	{
	}

	CParticleSamplerCPU_Curve::~CParticleSamplerCPU_Curve() {}

	void	CParticleSamplerCPU_Curve::Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *)
	{
		_Create<CParticleSamplerCPU_Curve, CResourceDescriptor_Curve>(result, updater, samplerIndex, entry);
	}

	TRefPtr<CParticleSamplerCPU_Curve>	CParticleSamplerCPU_Curve::CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Curve *resource, u32 samplerIndex, u32 usageFlags)
	{
		return _CreateFromResource<CParticleSamplerCPU_Curve>(updater, resource, samplerIndex, usageFlags);
	}
}
