// The CPU sampler base.
#include "ps_samplers_cpu.h"

namespace Flarewisp
{
	CParticleSamplerCPU::CParticleSamplerCPU(CParticleUpdater_CPU *updater, CResourceDescriptor *resource, u32 samplerIndex, u32 usageFlags)
	:	m_Updater(updater)
	,	m_ResourceDescriptor(resource)
	,	m_SamplerIndex(samplerIndex)
	,	m_UsageFlags(usageFlags)
	{
	}

	CParticleSamplerCPU::~CParticleSamplerCPU() {}

	CParticleSamplerDescriptor	*CParticleSamplerCPU::SamplerDescriptor() const
	{
		if (m_SamplerDescriptor != nullptr)
			return m_SamplerDescriptor.Get();
		return m_ResourceDescriptor != nullptr ? m_ResourceDescriptor->SamplerDescriptor() : nullptr;
	}
}
