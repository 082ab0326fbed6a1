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

	namespace
	{
		// Two keys at 0 and 1 with values v0 and v1, one dimension, linear.
		PCurveDescriptorNull	MakePlaceholder(float v0, float v1)
		{
			PCurveDescriptorNull	curve = Mem::New<CCurveDescriptorNull>();
			if (curve == nullptr)
				return nullptr;
			curve->m_Dimension = 1;
			curve->m_Interpolator = u32(CurveInterpolator_Linear);
			// Both counts are checked as well as Resize, because the lines below write entries 0
			// and 1 of each array.
			if (!curve->Resize(2) || curve->m_Times.Count() != 2 || curve->m_FloatValues.Count() != 2)
				return nullptr;
			curve->m_Times[0] = 0.0f;
			curve->m_Times[1] = 1.0f;
			curve->m_FloatValues[0] = v0;
			curve->m_FloatValues[1] = v1;
			curve->UpdateCachedRange();
			return curve;
		}
	}

	// Builds either a resource-backed sampler or an inline one. The inline path assigns result as
	// its last step, so a failed allocation on the way leaves it null instead of handing out a
	// half-built sampler.
	void	CParticleSamplerCPU_Curve::Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *)
	{
		result = nullptr;
		// A definition of the kind is the sampler's resource (the front end's
		// path samplers); otherwise the sampler is inline: an instance feeds
		// it, and until then it answers with placeholder curves.
		if (HBO::Cast<CResourceDescriptor_Curve>(const_cast<CBaseObject*>(entry.m_Definition)) != nullptr)
		{
			_Create<CParticleSamplerCPU_Curve, CResourceDescriptor_Curve>(result, updater, samplerIndex, entry);
			return;
		}
		TRefPtr<CParticleSamplerCPU_Curve>	sampler = Mem::New<CParticleSamplerCPU_Curve>(updater, nullptr, samplerIndex, entry.m_UsageFlags);
		if (sampler == nullptr)
			return;
		PParticleSamplerDescriptor_Curve_Default	desc = Mem::New<CParticleSamplerDescriptor_Curve_Default>();
		if (desc == nullptr)
			return;
		// The value placeholder runs from 0 to 0, so it is flat; the other two run from 0 to 1 and
		// return the cursor unchanged, e.g. 0.25 gives 0.25.
		const float	ends[3] = { 0.0f, 1.0f, 1.0f };
		for (u32 bit = 0; bit < 3; ++bit)
		{
			// Usage bits 0, 1 and 2 ask for the value, distribution and geodesic curve in that
			// order. Flags of 5 build slots 0 and 2 and skip slot 1.
			if ((entry.m_UsageFlags & (1u << bit)) == 0)
				continue;
			sampler->m_PlaceholderCurves[bit] = MakePlaceholder(0.0f, ends[bit]);
			if (sampler->m_PlaceholderCurves[bit] == nullptr)
				return;
		}
		// The sampler's own array holds the references to these curves; the descriptor is handed
		// their plain pointers.
		desc->m_Curve = sampler->m_PlaceholderCurves[0].Get();
		desc->m_DistributionCurve = sampler->m_PlaceholderCurves[1].Get();
		desc->m_GeodesicCurve = sampler->m_PlaceholderCurves[2].Get();
		sampler->m_SamplerDescriptor = desc;
		result = sampler;
	}

	SMemoryFootprint	CParticleSamplerCPU_Curve::MemoryFootprint() const
	{
		SMemoryFootprint	fp;
		fp.m_Counters[0] += sizeof(*this);
		// The kind is compared before the downcast, since the descriptor may be absent or of
		// another kind; then the object's own size is all that is counted.
		const CParticleSamplerDescriptor	*desc = SamplerDescriptor();
		if (desc != nullptr && desc->SamplerKindID() == CParticleSamplerDescriptor_Curve_Default::ClassSamplerKindID())
			fp.m_Counters[6] += static_cast<const CParticleSamplerDescriptor_Curve*>(desc)->MemoryFootprint();
		return fp;
	}

	TRefPtr<CParticleSamplerCPU_Curve>	CParticleSamplerCPU_Curve::CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Curve *resource, u32 samplerIndex, u32 usageFlags)
	{
		return _CreateFromResource<CParticleSamplerCPU_Curve>(updater, resource, samplerIndex, usageFlags);
	}

	// A null answer is what the two range queries below take as the inline case.
	const CResourceDescriptor_Curve	*CParticleSamplerCPU_Curve::CurveResourceDescriptor() const
	{
		return HBO::Cast<CResourceDescriptor_Curve>(ResourceDescriptor());
	}

	// With a resource the request goes there along with force; an inline sampler computes the
	// range from its current curve and force plays no part.
	bool	CParticleSamplerCPU_Curve::GetOptimizedCurve(SCurveRange &request, bool force) const
	{
		const CResourceDescriptor_Curve	*desc = CurveResourceDescriptor();
		if (desc != nullptr)
			return desc->GetOptimizedCurve(request, force);
		const CCurveDescriptor	*curve = _EffectiveCurve();
		return curve != nullptr && curve->ComputeRange(request);
	}

	// Null when there is no descriptor, when it is of another kind, or when its value curve was
	// not requested, so callers test the result.
	const CCurveDescriptor	*CParticleSamplerCPU_Curve::_EffectiveCurve() const
	{
		const CParticleSamplerDescriptor	*desc = SamplerDescriptor();
		if (desc == nullptr || desc->SamplerKindID() != CParticleSamplerDescriptor_Curve_Default::ClassSamplerKindID())
			return nullptr;
		return static_cast<const CParticleSamplerDescriptor_Curve_Default*>(desc)->m_Curve;
	}

	// The bounds may come in either order. With a time range of 0 to 1, bounds 1.5 and -1 become
	// -1 to 1.5, cover it all and take the whole-curve route; 0.75 and 0.25 become 0.25 to 0.75
	// and are computed for that part, without force.
	bool	CParticleSamplerCPU_Curve::GetOptimizedCurveInRange(SCurveRange &request, bool force, float lo, float hi) const
	{
		const CResourceDescriptor_Curve	*desc = CurveResourceDescriptor();
		if (desc == nullptr)
		{
			const CCurveDescriptor	*curve = _EffectiveCurve();
			return curve != nullptr && curve->ComputeRangeIn(request, lo < hi ? lo : hi, lo < hi ? hi : lo);
		}
		const CFloat2	whole = desc->Curve().m_TimeRange;
		const float		a = lo < hi ? lo : hi;
		const float		b = lo < hi ? hi : lo;
		if (a <= whole.x() && b >= whole.y())
			return desc->GetOptimizedCurve(request, force);
		return desc->Curve().ComputeRangeIn(request, a, b);
	}
}
