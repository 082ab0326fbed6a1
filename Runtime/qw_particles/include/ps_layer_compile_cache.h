// The layer compile cache: the persisted form of one compiled layer. Today
// its root holds only what the effect reads of it, and its sampler records
// only their links to the sampler's resource descriptor (which keep that
// descriptor in the file when a sampler-data node using it is deleted):
// - CLayerCompileCache: the root; "AttribSamplers" and "Samplers" list the
//   records below, "UsageFlags" and "FeatureFlags" are the layer's flags
//   (the effect combines those of its layers);
// - CLayerCompileCacheAttribSampler: "AttrDefaultDefinition", the default
//   resource of an attribute sampler the layer declares;
// - CLayerCompileCacheSampler: "Sampler", the resource of a sampler the
//   layer uses.
#pragma once

#include "ps_samplers_resource_desc.h"

namespace Flarewisp
{
	class CLayerCompileCacheAttribSampler : public HBO::TBaseObjectConstructor<CLayerCompileCacheAttribSampler>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CLayerCompileCacheAttribSampler);
	public:
		CLayerCompileCacheAttribSampler();
		~CLayerCompileCacheAttribSampler() override;

		HBO::TClassLink<CResourceDescriptor>	m_AttrDefaultDefinition;
	};
	typedef TRefPtr<CLayerCompileCacheAttribSampler>	PLayerCompileCacheAttribSampler;

	class CLayerCompileCacheSampler : public HBO::TBaseObjectConstructor<CLayerCompileCacheSampler>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CLayerCompileCacheSampler);
	public:
		CLayerCompileCacheSampler();
		~CLayerCompileCacheSampler() override;

		HBO::TClassLink<CResourceDescriptor>	m_Sampler;
	};
	typedef TRefPtr<CLayerCompileCacheSampler>	PLayerCompileCacheSampler;

	class CLayerCompileCache : public HBO::TBaseObjectConstructor<CLayerCompileCache>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CLayerCompileCache);
	public:
		CLayerCompileCache();
		~CLayerCompileCache() override;

		// Removes the cache and every record it links (children first) from
		// their file. A resource descriptor goes with it only when records of
		// this cache are all that link it. Null does nothing.
		static void	RemoveWithSubObjects(CLayerCompileCache *cache);

		// Saved fields, in declaration order.
		HBO::TFieldArray<HBO::TClassLink<CLayerCompileCacheAttribSampler>>	m_AttribSamplers;
		HBO::TFieldArray<HBO::TClassLink<CLayerCompileCacheSampler>>		m_Samplers;
		u32																	m_UsageFlags = 0;
		u32																	m_FeatureFlags = 0;
	};
	typedef TRefPtr<CLayerCompileCache>	PLayerCompileCache;
}
