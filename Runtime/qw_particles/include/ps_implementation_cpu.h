// What the CPU updater builds for one layer before it binds the layer's
// evaluators: the layer's CPU sampler objects, one per declared sampler
// (null where a sampler has none), and one spatial-layer record per spatial
// layer the declaration names, in declaration order.
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_string_id.h"
#include "kr_containers_array.h"
#include "ps_samplers_cpu.h"
#include "ps_mediums_spatial.h"

namespace Flarewisp
{
	struct SParticleImplementationSpatial
	{
		TRefPtr<CParticleSpatialMedium>	m_Layer;				// the layer's spatial medium; null when missing
		SParticleImplementationSpatial	*m_Self = this;			// the record's own address: spatial functions' bound object
		u32								m_LayerIndex = 0;
		TArray<CStringId>				m_PayloadNames;
		TArray<s32>						m_PayloadStreamIds;		// -1 where the storage lacks the payload

		SParticleImplementationSpatial() = default;
		SParticleImplementationSpatial(const SParticleImplementationSpatial &) = delete;
		SParticleImplementationSpatial	&operator=(const SParticleImplementationSpatial &) = delete;
	};

	struct SParticleImplementationCPU
	{
		TArray<PParticleSamplerCPU>				m_Samplers;
		TArray<SParticleImplementationSpatial*>	m_SpatialLayers;	// not owned
	};
}
