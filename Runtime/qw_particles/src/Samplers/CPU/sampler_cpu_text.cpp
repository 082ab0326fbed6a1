// The Text CPU sampler: its creation.
#include "ps_samplers_text.h"

namespace Flarewisp
{
	CParticleSamplerCPU_Text::CParticleSamplerCPU_Text(CParticleUpdater_CPU *updater, CResourceDescriptor_Text *resource, u32 samplerIndex, u32 usageFlags)
	:	CParticleSamplerCPU(updater, resource, samplerIndex, usageFlags)
	{
	}

	CParticleSamplerCPU_Text::~CParticleSamplerCPU_Text() {}

	void	CParticleSamplerCPU_Text::Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *)
	{
		_Create<CParticleSamplerCPU_Text, CResourceDescriptor_Text>(result, updater, samplerIndex, entry);
	}

	TRefPtr<CParticleSamplerCPU_Text>	CParticleSamplerCPU_Text::CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Text *resource, u32 samplerIndex, u32 usageFlags)
	{
		return _CreateFromResource<CParticleSamplerCPU_Text>(updater, resource, samplerIndex, usageFlags);
	}
}
