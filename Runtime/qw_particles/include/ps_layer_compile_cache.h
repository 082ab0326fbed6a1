// The layer compile cache's sampler records. Today only their links to the
// sampler's resource descriptor, which keep that descriptor in the file when
// a sampler-data node using it is deleted:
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
}
