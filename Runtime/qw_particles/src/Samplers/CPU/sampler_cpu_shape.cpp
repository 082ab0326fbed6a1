// The Shape CPU sampler: its creation.
#include "ps_samplers_shape.h"

namespace Flarewisp
{
	CParticleSamplerCPU_Shape::CParticleSamplerCPU_Shape(CParticleUpdater_CPU *updater, CResourceDescriptor_Shape *resource, u32 samplerIndex, u32 usageFlags)
	:	CParticleSamplerCPU(updater, resource, samplerIndex, usageFlags)
	{
	}

	CParticleSamplerCPU_Shape::~CParticleSamplerCPU_Shape() {}

	void	CParticleSamplerCPU_Shape::Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *)
	{
		_Create<CParticleSamplerCPU_Shape, CResourceDescriptor_Shape>(result, updater, samplerIndex, entry);
	}

	TRefPtr<CParticleSamplerCPU_Shape>	CParticleSamplerCPU_Shape::CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Shape *resource, u32 samplerIndex, u32 usageFlags)
	{
		return _CreateFromResource<CParticleSamplerCPU_Shape>(updater, resource, samplerIndex, usageFlags);
	}
}
