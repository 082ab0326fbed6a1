// The layer compile cache's root and sampler records: their class definitions.
#include "ps_layer_compile_cache.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CLayerCompileCacheAttribSampler::CLayerCompileCacheAttribSampler() {}
	CLayerCompileCacheAttribSampler::~CLayerCompileCacheAttribSampler() {}

	HBO::CClassDefinition	*CLayerCompileCacheAttribSampler::BuildClassDefinition(CLayerCompileCacheAttribSampler *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CLayerCompileCacheAttribSampler>("CLayerCompileCacheAttribSampler");
		if (def == nullptr)
			return nullptr;
		def->AddField("AttrDefaultDefinition", p->m_AttrDefaultDefinition);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CLayerCompileCacheAttribSampler)

	CLayerCompileCacheSampler::CLayerCompileCacheSampler() {}
	CLayerCompileCacheSampler::~CLayerCompileCacheSampler() {}

	HBO::CClassDefinition	*CLayerCompileCacheSampler::BuildClassDefinition(CLayerCompileCacheSampler *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CLayerCompileCacheSampler>("CLayerCompileCacheSampler");
		if (def == nullptr)
			return nullptr;
		def->AddField("Sampler", p->m_Sampler);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CLayerCompileCacheSampler)

	CLayerCompileCache::CLayerCompileCache() {}
	CLayerCompileCache::~CLayerCompileCache() {}

	HBO::CClassDefinition	*CLayerCompileCache::BuildClassDefinition(CLayerCompileCache *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CLayerCompileCache>("CLayerCompileCache");
		if (def == nullptr)
			return nullptr;
		def->AddField("AttribSamplers", p->m_AttribSamplers)
			.AddField("Samplers", p->m_Samplers)
			.AddField("UsageFlags", p->m_UsageFlags)
			.AddField("FeatureFlags", p->m_FeatureFlags);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CLayerCompileCache)
}
