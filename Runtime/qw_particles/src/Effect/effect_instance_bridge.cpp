/*
 * Lets instance and loading code read an effect, a layer descriptor or a compile cache without
 * needing the descriptor and cache headers. The readers accept a null object and answer null, zero
 * or an empty record. A loader walks the compile caches by index, then hands the chosen one back
 * as a base pointer to prepare the layer graph; that step and the connection map load need a live
 * effect.
 */
#include "effect_instance_internal.h"
#include "ps_descriptor.h"
#include "ps_layer_graph_compile_cache.h"

namespace Flarewisp
{
	namespace EffectInternal
	{
		const CParticleAttributeList	*AttributeList(const CParticleEffect *effect)
		{
			return effect != nullptr ? effect->AttributeFlatList.Get() : nullptr;
		}

		TRefPtr<CEventConnectionMap>	ConnectionMap(const CParticleEffect *effect)
		{
			return effect != nullptr ? effect->ConnectionMap() : nullptr;
		}

		u32	FeatureFlagsAny(const CParticleEffect *effect)
		{
			if (effect == nullptr)
				return 0;
			// The scope holds the read lock until the flags have been copied into the return
			// value.
			TReadLockScope<CRWLock>	lock(effect->m_Lock);
			return effect->m_LayersFeatureFlagsAny;
		}

		u32	BoundsMode(const CParticleEffect *effect, CFloat3 &outMin, CFloat3 &outMax)
		{
			// Cleared first, so a null effect or BoundsMode_None still leaves both corners
			// defined.
			outMin = CFloat3(0.0f);
			outMax = CFloat3(0.0f);
			if (effect == nullptr || effect->BoundsMode == CParticleEffect::BoundsMode_None)
				return 0;
			outMin = effect->StaticBoundsMin;
			outMax = effect->StaticBoundsMax;
			return u32(effect->BoundsMode);
		}

		u32	LayerSeedModifier(const CParticleDescriptor *descriptor)
		{
			return descriptor != nullptr ? descriptor->m_Declaration.m_RandomSeedModifier : 0;
		}

		u32	CompileCacheCount(const CParticleEffect *effect)
		{
			return effect != nullptr ? effect->LayerGraphCompileCaches.Count() : 0;
		}

		SCompileCacheInfo	CompileCacheAt(const CParticleEffect *effect, u32 index)
		{
			SCompileCacheInfo	info;
			if (effect == nullptr || index >= effect->LayerGraphCompileCaches.Count())
				return info;
			const CLayerGraphCompileCache	*cache = effect->LayerGraphCompileCaches[index].Get();
			if (cache == nullptr)
				return info;
			info.m_Cache = cache;
			info.m_Name = cache->m_BuildVersionName;
			for (u32 k = 0; k < 3; ++k)
				info.m_Axes[k] = cache->m_CoordinateSystem[k];
			return info;
		}

		bool	PrepareLayerGraph(CParticleEffect *effect, const CBaseObject *cache)
		{
			// The downcast is unchecked: pass only null or an object obtained from CompileCacheAt.
			return effect->_PrepareLayerGraph(const_cast<CLayerGraphCompileCache*>(static_cast<const CLayerGraphCompileCache*>(cache)));
		}

		bool	LoadEffectConnectionMap(CParticleEffect *effect, CStringView buildVersion)
		{
			return effect->LoadConnectionMap(buildVersion, true);
		}
	}
}
