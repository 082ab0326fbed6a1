// A layer descriptor from a layer's compile cache. For now the descriptor
// carries what the connection map needs of a baked layer: it is built, its
// declaration is complete (and empty), and it has the cache's usage and
// feature flags.
#include "ps_descriptor.h"
#include "ps_layer_compile_cache.h"

#include "kr_mem.h"

namespace Flarewisp
{
	TRefPtr<CParticleDescriptor>	CParticleDescriptor::FromCache(const CParticleEffect *effect, const CLayerCompileCache *cache)
	{
		if (cache == nullptr)
			return nullptr;
		TRefPtr<CParticleDescriptor>	descriptor = Mem::New<CParticleDescriptor>(effect);
		if (descriptor == nullptr)
			return nullptr;
		descriptor->m_Declaration.m_Built = true;
		descriptor->m_Declaration.m_UsageFlags = cache->m_UsageFlags;
		descriptor->m_Declaration.m_FeatureFlags = cache->m_FeatureFlags;
		descriptor->UsageFlags = cache->m_UsageFlags;
		descriptor->FeatureFlags = cache->m_FeatureFlags;
		descriptor->m_Usable = true;
		descriptor->m_State = State_Built;
		return descriptor;
	}
}
