// The layer compile cache's sampler records: their class definitions.
#include "ps_layer_compile_cache.h"
#include "layer_compile_cache_enums.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	// Registers the two sampler records of the layer compile cache, one for attribute samplers and
	// one for plain samplers, using the same create, add fields and finalize sequence as the leaf
	// records. Both pass their type field through EnumDesc with one shared value table, so the two
	// accept the same names.
	CLayerCompileCacheAttribSampler::CLayerCompileCacheAttribSampler() {}
	CLayerCompileCacheAttribSampler::~CLayerCompileCacheAttribSampler() {}

	HBO::CClassDefinition	*CLayerCompileCacheAttribSampler::BuildClassDefinition(CLayerCompileCacheAttribSampler *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CLayerCompileCacheAttribSampler>("CLayerCompileCacheAttribSampler");
		if (def == nullptr)
			return nullptr;
		// AttrDefaultType is stored as a number and named through the table, so 3 reads as
		// "Curve". Its default of 0 matches no name in the table.
		def->AddField("AttrName", p->m_AttrName)
			.AddField("AttrDescription", p->m_AttrDescription)
			.AddField("AttrDefaultDefinition", p->m_AttrDefaultDefinition)
			.AddField("AttrDefaultData", p->m_AttrDefaultData, HBO::FieldProp_Semantic(13))
			.AddField("AttrDefaultType", p->m_AttrDefaultType, LayerCompileCache::EnumDesc(LayerCompileCache::kSamplerTypeValues))
			.AddField("AttrUsageFlags", p->m_AttrUsageFlags);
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
		// SamplerType uses the table that AttrDefaultType uses, so an entry added there reaches
		// both records.
		def->AddField("SamplerName", p->m_SamplerName)
			.AddField("Sampler", p->m_Sampler)
			.AddField("SamplerData", p->m_SamplerData, HBO::FieldProp_Semantic(13))
			.AddField("SamplerType", p->m_SamplerType, LayerCompileCache::EnumDesc(LayerCompileCache::kSamplerTypeValues))
			.AddField("SamplerUsageFlags", p->m_SamplerUsageFlags);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CLayerCompileCacheSampler)
}
