// The frame's work of a collection update, run on the calling thread until
// the update jobs exist: the sleep check of the active mediums, the particles
// of killed instances, the end of the spawns of stopped or killed instances,
// then the completion notice that posts the fence.
#include "ps_mediums.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	void	CParticleMediumCollection::_UpdateInline(const SUpdateSimArgs &simArgs)
	{
		QW_PROFILE_SCOPE("_UpdateLaunchAsync");
		m_UpdateFence.Arm(PAsynchronousJob());
		m_UpdateManager->PreUpdate();
		{
			// A medium that falls asleep leaves the list under the loop: the one
			// moved into its slot is looked at next.
			CCriticalSectionScope	lock(m_ActiveMediumsLock);
			for (u32 i = 0; i < m_ActiveMediums.Count(); )
			{
				const u32				count = m_ActiveMediums.Count();
				const PParticleMedium	medium = m_ActiveMediums[i];
				medium->TryDeactivate(simArgs);
				if (m_ActiveMediums.Count() == count)
					++i;
			}
		}
		if (HasKillRequests())
			_KillPendingParticles();
		_EndSpawnsOfStoppedInstances();
		_NotifyUpdateComplete(m_UpdateFence.Event());
	}

	void	CParticleMediumCollection::_KillPendingParticles()
	{
		const CStringId	mainMemory = CParticleStorage_MainMemory::StaticStorageClass();
		const CStringId	cpu = CParticleUpdater_CPU::StaticUpdaterClass();
		TReadLockScope<CRWLock>	lock(m_MediumsLock);
		for (const PParticleMedium &medium : m_ParticleMediums)
		{
			if (medium->Storage() == nullptr || medium->Updater() == nullptr ||
				medium->Storage()->StorageClass() != mainMemory || medium->Updater()->UpdaterClass() != cpu ||
				medium->StreamIndex(CParticleMedium::EffectIDStreamName()) == kInvalidIndex)
				continue;
			CParticleStream_MainMemory	&stream = *static_cast<CParticleStorage_MainMemory*>(medium->Storage())->MainStream();
			CParticleUpdater_CPU		*updater = static_cast<CParticleUpdater_CPU*>(medium->Updater());
			stream.LockPages();
			for (u32 p = 0; p < stream.PageCount(); ++p)
				updater->_KillAllPendingParticles(stream.Pages()[p].Get());
			stream.UnlockPages();
		}
	}

	void	CParticleMediumCollection::_EndSpawnsOfStoppedInstances()
	{
		const CStringId	cpu = CParticleUpdater_CPU::StaticUpdaterClass();
		TArray<CEffectID>	ended;
		{
			TReadLockScope<CRWLock>	lock(m_MediumsLock);
			for (const PParticleMedium &medium : m_ParticleMediums)
			{
				CParticleUpdater	*updater = medium->Updater();
				if (updater == nullptr || updater->UpdaterClass() != cpu)
					continue;
				CParticleUpdater_CPU	*cpuUpdater = static_cast<CParticleUpdater_CPU*>(updater);
				TArray<CParticleUpdater_CPU::SPendingSpawn>	spawns;
				if (!cpuUpdater->TakePendingSpawns(spawns))
					continue;
				TArray<CParticleUpdater_CPU::SPendingSpawn>	kept;
				m_EffectData.LockRead();
				const CEffectInstanceBufferedData	&g = m_EffectData.WriteGeneration();
				for (const CParticleUpdater_CPU::SPendingSpawn &spawn : spawns)
				{
					const u32	id = spawn.m_EffectID;
					const u8	state = IsValidEffectID(id) && id < g.m_RowCount ? g.State(id) : 0;
					const bool	alive = (state & StateDataBit_Running) != 0 && (state & StateDataBit_KillSwitch) == 0;
					// A spawn that cannot be moved to the list it belongs to stays queued.
					if ((alive ? kept.PushBack(spawn) : ended.PushBack(spawn.m_EffectID)) == kInvalidIndex)
						kept.PushBack(spawn);
				}
				m_EffectData.UnlockRead();
				cpuUpdater->RequeueSpawns(kept.View());
			}
		}
		// Each ended spawn gives its instance's references back.
		for (const CEffectID id : ended)
			DecrementEffectIDRefs(id, 1, true);
	}
}
