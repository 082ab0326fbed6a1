// CParticleSpatialMedium: the medium of a spatial layer, shared by the layers
// that insert into it and query it. It holds the layer's spatial storage
// (null when it has none).
#pragma once

#include "ps_storage_spatial.h"

#include "kr_refcounter.h"

namespace Flarewisp
{
	class CParticleSpatialMedium : public CRefCountedObject
	{
	public:
		CParticleSpatialMedium() = default;
		explicit CParticleSpatialMedium(const PParticleSpatialStorage &storage) : m_Storage(storage) {}
		~CParticleSpatialMedium() override = default;

		CParticleSpatialStorage	*Storage() const { return m_Storage.Get(); }
		void	SetStorage(const PParticleSpatialStorage &storage) { m_Storage = storage; }

	private:
		PParticleSpatialStorage	m_Storage;
	};

	typedef TRefPtr<CParticleSpatialMedium>	PParticleSpatialMedium;
}
