// The layer descriptor's settings: the setters and the LOD distances that
// follow the global distance unit.
#include "ps_descriptor.h"
#include "ps_descriptor_spatial.h"
#include "ps_units.h"

#include "kr_assert.h"
#include "kr_units.h"

namespace Flarewisp
{
	// Adding an id twice is a success and keeps one entry; false means only that the list could
	// not take a new one.
	bool	CParticleDescriptor::AddSimulationFenceDependency(u32 fenceId)
	{
		if (LayerSimulationFenceDependsOn.Contains(fenceId))
			return true;
		return LayerSimulationFenceDependsOn.PushBack(fenceId) != kInvalidIndex;
	}

	void	CParticleDescriptor::SetGPUMaxSpawnCount(u32 count) { m_GPUMaxSpawnCount = count; }

	void	CParticleDescriptor::SetMicroUpdates(u32 maxCount, bool fixedDelta, float targetDeltaTime)
	{
		m_MicroUpdatesMaxCount = maxCount;
		m_MicroUpdatesFixedDt = fixedDelta;
		m_MicroUpdatesTargetDt = targetDeltaTime;
	}

	void	CParticleDescriptor::SetPrewarmSettings(u32 subdivision, u32 maxTickCount, float maxTickDelta)
	{
		m_PrewarmPreferredSubdivision = subdivision;
		m_PrewarmMaxTickCount = maxTickCount;
		m_PrewarmMaxTickDelta = maxTickDelta;
	}

	// The secondary sets are dropped on every call, the main ones only after a rebuild.
	void	CParticleDescriptor::ClearCompiledSamplerSets(bool rebuilt)
	{
		if (rebuilt)
			m_CompiledSamplerSets.Clear();
		m_CompiledSecondarySamplerSets.Clear();
	}

	void	CParticleDescriptor::SetSimulationPreferences(u32 location, u32 storageSize, u32 localization)
	{
		// Unchanged preferences return early, so listeners hear nothing.
		if (location == m_PreferredSimLocation && storageSize == m_PreferredStorageSize && localization == m_PreferredLocalization)
			return;
		m_PreferredSimLocation = location;
		m_PreferredStorageSize = storageSize;
		m_PreferredLocalization = localization;
		const bool	isGPU = location == SimLocation_GPU;
		// The spatial descriptors switch before the broadcast below, so m_OnRebuilt listeners
		// already find them in the new state.
		for (const TRefPtr<CParticleSpatialDescriptor> &spatial : m_SpatialDescriptors)
		{
			if (spatial != nullptr)
				spatial->SetGPU(isGPU);
		}
		if (!m_OnRebuilt.Empty())
			m_OnRebuilt.Broadcast(this);
	}

	// Built afresh from the same object and method for both adding and removing, so the two must
	// keep using this one function.
	TCallbackChain<u32>::SCallback	CParticleDescriptor::_DistanceUnitCallback()
	{
		return TCallbackChain<u32>::Make<CParticleDescriptor, &CParticleDescriptor::_OnDistanceUnitChanged>(this);
	}

	namespace
	{
		// A negative distance means none, in both units.
		void	_ClampNone(float &distance, float &base)
		{
			// Scaling would otherwise turn the marker into another negative number: -1 at a ratio
			// of 100 gives -100, which is set back to -1. Zero is left alone as a real distance.
			if (distance < 0.0f)
			{
				distance = -1.0f;
				base = -1.0f;
			}
		}
	}

	void	CParticleDescriptor::SetLODSettings(bool overrideMetric, float distanceMin, float distanceMax)
	{
		// The listener is touched only when the override flips, which keeps it registered at most
		// once. A flip also skips the equality test below, so it is announced even with the same
		// distances.
		if (overrideMetric != m_LODMetricsOverride)
		{
			if (overrideMetric)
				Units::DistanceUnitListeners().Add(_DistanceUnitCallback());
			else
				Units::DistanceUnitListeners().RemoveKeepOrder(_DistanceUnitCallback());
		}
		else if (distanceMin == m_LODDistanceMin && distanceMax == m_LODDistanceMax)
			return;
		m_LODMetricsOverride = overrideMetric;
		// Unit 0 is the base unit. At a ratio of 0.01, a distance of 500 is stored as 500 and, in
		// base units, as 5.
		const float	toBase = Units::DistanceRatio(Units::GlobalDistanceUnit(), 0);
		m_LODDistanceMin = distanceMin;
		m_LODDistanceMax = distanceMax;
		m_LODDistanceMinBase = distanceMin * toBase;
		m_LODDistanceMaxBase = distanceMax * toBase;
		_ClampNone(m_LODDistanceMin, m_LODDistanceMinBase);
		_ClampNone(m_LODDistanceMax, m_LODDistanceMaxBase);
		if (!m_OnLODSettingsChanged.Empty())
			m_OnLODSettingsChanged.Broadcast(this);
	}

	void	CParticleDescriptor::_OnDistanceUnitChanged(u32 unit)
	{
		QW_ASSERT(m_LODMetricsOverride);
		if (!m_LODMetricsOverride)
			return;
		// Distances are recomputed from the base values, not from the current ones, so repeated
		// unit changes do not pile up rounding errors.
		const float	fromBase = Units::DistanceRatio(0, unit);
		m_LODDistanceMin = fromBase * m_LODDistanceMinBase;
		m_LODDistanceMax = fromBase * m_LODDistanceMaxBase;
		_ClampNone(m_LODDistanceMin, m_LODDistanceMinBase);
		_ClampNone(m_LODDistanceMax, m_LODDistanceMaxBase);
		if (!m_OnLODSettingsChanged.Empty())
			m_OnLODSettingsChanged.Broadcast(this);
	}
}
