// The curve runtime descriptor: construction, footprint and table rebuild.
#include "ps_samplers_curve.h"

namespace Flarewisp
{
	// Holds the curves a sampler reads at run time together with the tables sampled from them. The
	// tables belong to this object and are released through _FreeTables, which the destructor
	// calls.
	CParticleSamplerDescriptor_Curve_Default::CParticleSamplerDescriptor_Curve_Default(const CCurveDescriptor *curve, const CCurveDescriptor *distribution)
	:	CParticleSamplerDescriptor_Curve(ClassSamplerKindID())
	,	m_Curve(curve)
	,	m_DistributionCurve(distribution)
	{
	}

	CParticleSamplerDescriptor_Curve_Default::~CParticleSamplerDescriptor_Curve_Default()
	{
		_FreeTables();
	}

	u32		CParticleSamplerDescriptor_Curve_Default::ClassSamplerKindID() { return SamplerKinds::KindID(SamplerKind_Curve); }

	u64		CParticleSamplerDescriptor_Curve_Default::MemoryFootprint() const
	{
		// Counts the object, the sample section when it exists, and the full footprint of each
		// curve present.
		u64	size = sizeof(*this);
		if (m_Samples != nullptr)
			size += m_SampleSectionSize;
		const CCurveDescriptor	*curves[3] = { m_Curve, m_DistributionCurve, m_GeodesicCurve };
		for (const CCurveDescriptor *c : curves)
		{
			if (c != nullptr)
				size += c->MemoryFootprint();
		}
		return size;
	}

	// Resets the pointers together with the counts and sizes, so nothing still describes a freed
	// table.
	void	CParticleSamplerDescriptor_Curve_Default::_FreeTables()
	{
		Mem::_RawFree(m_Samples);
		Mem::_RawFree(m_DistributionSamples);
		m_Samples = nullptr;
		m_DistributionSamples = nullptr;
		m_SampleCount = 0;
		m_SampleSectionSize = 0;
		m_SampleContent = 0;
		m_SampleDimension = 0;
		m_DistributionSampleCount = 0;
	}
}
