// The Curve CPU sampler: its creation and the optimised-curve records its
// resource gives the compiler.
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

	const CResourceDescriptor_Curve	*CParticleSamplerCPU_Curve::CurveResourceDescriptor() const
	{
		return HBO::Cast<CResourceDescriptor_Curve>(ResourceDescriptor());
	}

	bool	CParticleSamplerCPU_Curve::GetOptimizedCurve(SCurveRange &request, bool force) const
	{
		const CResourceDescriptor_Curve	*desc = CurveResourceDescriptor();
		return desc != nullptr && desc->GetOptimizedCurve(request, force);
	}

	bool	CParticleSamplerCPU_Curve::GetOptimizedCurveInRange(SCurveRange &request, bool force, float lo, float hi) const
	{
		const CResourceDescriptor_Curve	*desc = CurveResourceDescriptor();
		if (desc == nullptr)
			return false;
		const CFloat2	whole = desc->Curve().m_TimeRange;
		const float		a = lo < hi ? lo : hi;
		const float		b = lo < hi ? hi : lo;
		if (a <= whole.x() && b >= whole.y())
			return desc->GetOptimizedCurve(request, force);
		return desc->Curve().ComputeRangeIn(request, a, b);
	}
}
