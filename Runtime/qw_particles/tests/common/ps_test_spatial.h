// Spatial storages of another kind than main memory, for the tests of what
// only main-memory storages get.
#pragma once

#include "ps_storage_spatial.h"

#include "kr_mem.h"

namespace QwParticlesTest
{
	using namespace Flarewisp;

	// A spatial storage manager of another kind than main memory, and its
	// storages, which hold nothing.
	class CForeignSpatialStorageManager : public CParticleSpatialStorageManager
	{
	public:
		explicit CForeignSpatialStorageManager(const char *kind = "GPU") : CParticleSpatialStorageManager(CStringId(kind)) {}
		CStringId	StorageClass(const CParticleSpatialMedium *) const override { return ManagerClass(); }
		PParticleSpatialStorage	CreateStorage(CParticleSpatialMedium *) override;
	};

	class CForeignSpatialStorage : public CParticleSpatialStorage
	{
	public:
		using CParticleSpatialStorage::CParticleSpatialStorage;
		bool	BindPayloads(TMemoryView<const SStreamDef>) override { return true; }
		void	Clear() override {}
		u32		ParticleCount() const override { return 0; }
		void	SwapStorages() override {}
		bool	ComputeProximityDatabase() override { return true; }
	};

	inline PParticleSpatialStorage	CForeignSpatialStorageManager::CreateStorage(CParticleSpatialMedium *)
	{
		return Mem::New<CForeignSpatialStorage>(PParticleSpatialStorageManager(this));
	}

	// A storage of a foreign manager.
	inline PParticleSpatialStorage	NewForeignSpatialStorage(const char *kind = "GPU")
	{
		return Mem::New<CForeignSpatialStorage>(PParticleSpatialStorageManager(Mem::New<CForeignSpatialStorageManager>(kind)));
	}
}
