// The DoubleCurve CPU sampler: its creation.
#include "ps_samplers_curve.h"

namespace Flarewisp
{
	CParticleSamplerCPU_DoubleCurve::CParticleSamplerCPU_DoubleCurve(CParticleUpdater_CPU *updater, CResourceDescriptor_DoubleCurve *resource, u32 samplerIndex, u32 usageFlags)
	:	CParticleSamplerCPU(updater, resource, samplerIndex, usageFlags)
	{
	}

	CParticleSamplerCPU_DoubleCurve::~CParticleSamplerCPU_DoubleCurve() {}

	TRefPtr<CParticleSamplerCPU_DoubleCurve>	CParticleSamplerCPU_DoubleCurve::CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_DoubleCurve *resource, u32 samplerIndex, u32 usageFlags)
	{
		return _CreateFromResource<CParticleSamplerCPU_DoubleCurve>(updater, resource, samplerIndex, usageFlags);
	}

	SMemoryFootprint	CParticleSamplerCPU_DoubleCurve::MemoryFootprint() const
	{
		SMemoryFootprint	fp;
		fp.m_Counters[0] += sizeof(*this);
		const CParticleSamplerDescriptor	*base = SamplerDescriptor();
		if (base != nullptr && base->SamplerKindID() == CParticleSamplerDescriptor_DoubleCurve_Default::SamplerKindID())
		{
			const CParticleSamplerDescriptor_DoubleCurve_Default	*desc = static_cast<const CParticleSamplerDescriptor_DoubleCurve_Default*>(base);
			u64	size = sizeof(*desc);
			if (desc->m_Curve0 != nullptr)
				size += desc->m_Curve0->MemoryFootprint();
			if (desc->m_Curve1 != nullptr)
				size += desc->m_Curve1->MemoryFootprint();
			fp.m_Counters[6] += size;
		}
		return fp;
	}
}
