// The EventStream CPU sampler: its creation.
#include "ps_samplers_event_stream.h"

namespace Flarewisp
{
	CParticleSamplerCPU_EventStream::CParticleSamplerCPU_EventStream(CParticleUpdater_CPU *updater, CResourceDescriptor_EventStream *resource, u32 samplerIndex, u32 usageFlags)
	:	CParticleSamplerCPU(updater, resource, samplerIndex, usageFlags)
	{
	}

	CParticleSamplerCPU_EventStream::~CParticleSamplerCPU_EventStream() {}

	void	CParticleSamplerCPU_EventStream::Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *)
	{
		_Create<CParticleSamplerCPU_EventStream, CResourceDescriptor_EventStream>(result, updater, samplerIndex, entry);
	}

	TRefPtr<CParticleSamplerCPU_EventStream>	CParticleSamplerCPU_EventStream::CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_EventStream *resource, u32 samplerIndex, u32 usageFlags)
	{
		return _CreateFromResource<CParticleSamplerCPU_EventStream>(updater, resource, samplerIndex, usageFlags);
	}
}
