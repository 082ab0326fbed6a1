// The Spectrum CPU sampler: its creation.
#include "ps_samplers_audio.h"

namespace Flarewisp
{
	CParticleSamplerCPU_Spectrum::CParticleSamplerCPU_Spectrum(CParticleUpdater_CPU *updater, CResourceDescriptor_Audio *resource, u32 samplerIndex, u32 usageFlags)
	:	CParticleSamplerCPU(updater, resource, samplerIndex, usageFlags)
	{
	}

	CParticleSamplerCPU_Spectrum::~CParticleSamplerCPU_Spectrum() {}

	void	CParticleSamplerCPU_Spectrum::Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *)
	{
		_Create<CParticleSamplerCPU_Spectrum, CResourceDescriptor_Audio>(result, updater, samplerIndex, entry);
	}

	TRefPtr<CParticleSamplerCPU_Spectrum>	CParticleSamplerCPU_Spectrum::CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Audio *resource, u32 samplerIndex, u32 usageFlags)
	{
		return _CreateFromResource<CParticleSamplerCPU_Spectrum>(updater, resource, samplerIndex, usageFlags);
	}
}
