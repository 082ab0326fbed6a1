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
}
