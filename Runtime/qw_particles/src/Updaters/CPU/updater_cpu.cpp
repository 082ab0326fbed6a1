#include "ps_updater.h"
#include "ps_mediums.h"

namespace Flarewisp
{
	CStringId	CParticleUpdater_CPU::StaticUpdaterClass()
	{
		static const CStringId	kId("CPU");
		return kId;
	}

	bool	CParticleUpdater_CPU::SpawnStream(TStridedMemoryView<const float> timeOffsets, TStridedMemoryView<const u32> effectIDs, TStridedMemoryView<const u32> seeds)
	{
		const u32	count = effectIDs.Count();
		if (timeOffsets.Count() != count || seeds.Count() != count)
			return false;
		{
			CCriticalSectionScope	lock(m_Lock);
			if (!m_PendingSpawns.Reserve(u64(m_PendingSpawns.Count()) + count))
				return false;
			for (u32 i = 0; i < count; ++i)
			{
				SPendingSpawn	spawn;
				spawn.m_TimeOffset = timeOffsets[i];
				spawn.m_EffectID = effectIDs[i];
				spawn.m_Seed = seeds[i];
				m_PendingSpawns.PushBack(spawn);
			}
		}
		if (count != 0 && m_Medium != nullptr)
			m_Medium->Activate();
		return true;
	}

	void	CParticleUpdater_CPU::ClearPendingWork()
	{
		TArray<SPendingSpawn>	dropped;
		{
			CCriticalSectionScope	lock(m_Lock);
			dropped = std::move(m_PendingSpawns);
		}
		CParticleMediumCollection	*collection = m_Medium != nullptr ? m_Medium->Collection() : nullptr;
		if (collection == nullptr)
			return;
		for (const SPendingSpawn &spawn : dropped)
			collection->DecrementEffectIDRefs(spawn.m_EffectID, 1, true);
	}

	void	CParticleUpdater_CPU::TakeOverPendingSpawns(CParticleUpdater *previous)
	{
		if (previous == nullptr || previous == this || previous->UpdaterClass() != StaticUpdaterClass())
			return;
		TArray<SPendingSpawn>	spawns;
		if (static_cast<CParticleUpdater_CPU*>(previous)->TakePendingSpawns(spawns) && !RequeueSpawns(spawns.View()))
			static_cast<CParticleUpdater_CPU*>(previous)->RequeueSpawns(spawns.View());
	}

	u64	CParticleUpdater_CPU::MemoryFootprint() const
	{
		CCriticalSectionScope	lock(m_Lock);
		return sizeof(*this) + u64(m_PendingSpawns.Capacity()) * sizeof(SPendingSpawn);
	}

	u32	CParticleUpdater_CPU::PendingSpawnCount() const
	{
		CCriticalSectionScope	lock(m_Lock);
		return m_PendingSpawns.Count();
	}

	bool	CParticleUpdater_CPU::TakePendingSpawns(TArray<SPendingSpawn> &out)
	{
		CCriticalSectionScope	lock(m_Lock);
		if (out.PushBack(m_PendingSpawns.View()) == kInvalidIndex && !m_PendingSpawns.Empty())
			return false;
		m_PendingSpawns.Clear();
		return true;
	}

	void	CParticleUpdater_CPU::_DropSpawnsOf(u32 effectID)
	{
		CCriticalSectionScope	lock(m_Lock);
		for (u32 i = m_PendingSpawns.Count(); i-- > 0; )
		{
			if (m_PendingSpawns[i].m_EffectID == effectID)
				m_PendingSpawns.Remove(i);
		}
	}

	bool	CParticleUpdater_CPU::RequeueSpawns(TMemoryView<const SPendingSpawn> spawns)
	{
		CCriticalSectionScope	lock(m_Lock);
		return spawns.Empty() || m_PendingSpawns.PushBack(spawns) != kInvalidIndex;
	}

	void	CParticleUpdater_CPU::_KillAllPendingParticles(CParticlePage *page)
	{
		if (page == nullptr || m_Medium == nullptr || m_Medium->Collection() == nullptr)
			return;
		const u32	stream = m_Medium->StreamIndex(CParticleMedium::EffectIDStreamName());
		if (stream == kInvalidIndex || stream >= page->StreamCount() || page->ElementSize(stream) != sizeof(CEffectID))
			return;
		CParticleMediumCollection	&collection = *m_Medium->Collection();
		CEffectInstanceData		&data = collection.EffectData();
		TArray<CEffectID>		killed;
		{
			CCriticalSectionScope	pageLock(page->Lock());
			TReadLockScope<CEffectInstanceData>	dataLock(data);
			// The kill switches as the host set them (the write generation).
			const CEffectInstanceBufferedData	&g = data.WriteGeneration();
			const u32	capacity = g.m_RowCount;
			const CEffectID	*ids = reinterpret_cast<const CEffectID*>(page->StreamData(stream));
			u32	i = 0;
			while (i < page->Count())
			{
				const CEffectID	id = ids[i];
				if (IsValidEffectID(id) && id < capacity && (g.State(id) & StateDataBit_KillSwitch) != 0)
				{
					killed.PushBack(id);
					page->_SwapRemoveLocked(i);		// the swapped-in particle is looked at next
				}
				else
					++i;
			}
		}
		// The particles' references go with them.
		collection.DecrementEffectIDRefs(killed.View(), true);
	}
}
