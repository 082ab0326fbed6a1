// The AnimTrack CPU sampler: its creation.
#include "ps_samplers_animtrack.h"

namespace Flarewisp
{
	CParticleSamplerCPU_AnimTrack::CParticleSamplerCPU_AnimTrack(CParticleUpdater_CPU *updater, CResourceDescriptor_AnimTrack *resource, u32 samplerIndex, u32 usageFlags)
	:	CParticleSamplerCPU(updater, resource, samplerIndex, usageFlags)
	{
	}

	CParticleSamplerCPU_AnimTrack::~CParticleSamplerCPU_AnimTrack() {}

	void	CParticleSamplerCPU_AnimTrack::Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *)
	{
		_Create<CParticleSamplerCPU_AnimTrack, CResourceDescriptor_AnimTrack>(result, updater, samplerIndex, entry);
	}

	TRefPtr<CParticleSamplerCPU_AnimTrack>	CParticleSamplerCPU_AnimTrack::CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_AnimTrack *resource, u32 samplerIndex, u32 usageFlags)
	{
		return _CreateFromResource<CParticleSamplerCPU_AnimTrack>(updater, resource, samplerIndex, usageFlags);
	}
}
