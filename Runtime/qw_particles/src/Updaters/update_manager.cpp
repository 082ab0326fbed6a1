// The default update manager: CPU updaters over main-memory storages.
#include "ps_updater.h"
#include "ps_mediums.h"

#include "kr_mem.h"

namespace Flarewisp
{
	CStringId	CParticleUpdateManager::StaticAutoClass()
	{
		static const CStringId	kId("Auto");
		return kId;
	}

	PParticleUpdater	CParticleUpdateManager::CreateUpdater(CParticleMedium *medium, const SParticleDeclaration &declaration, const void *layerSettings, CMessageStream &messages)
	{
		(void)declaration;
		(void)layerSettings;
		(void)messages;
		TRefPtr<CParticleUpdater_CPU>	updater = Mem::New<CParticleUpdater_CPU>(medium);
		if (updater != nullptr)
			updater->_SetUpdateManager(this);
		return updater;
	}

	TRefPtr<CParticleStorage>	CParticleUpdateManager::CreateStorage(CParticleMedium *medium)
	{
		(void)medium;
		return Mem::New<CParticleStorage_MainMemory>();
	}
}
