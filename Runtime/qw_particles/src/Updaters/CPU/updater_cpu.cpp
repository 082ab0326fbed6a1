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
		const u32	stream = page->StreamId(CParticleMedium::EffectIDStreamName());
		if (stream == kInvalidIndex || page->ElementSize(stream) != sizeof(CEffectID))
			return;
		CParticleMediumCollection	&collection = *m_Medium->Collection();
		CEffectInstanceData		&data = collection.EffectData();
		TArray<CEffectID>		killed;
		{
			CCriticalSectionScope	pageLock(page->Lock());
			// A page the render side reads moves to a copy first; without one
			// the kills wait for the next pass.
			if (page->Count() == 0 || !page->PrepareForWriting())
				return;
			TReadLockScope<CEffectInstanceData>	dataLock(data);
			// The kill switches as the host set them (the write generation).
			const CEffectInstanceBufferedData	&g = data.WriteGeneration();
			const u32	capacity = g.m_RowCount;
			const CEffectID	*ids = reinterpret_cast<const CEffectID*>(page->StreamData(stream));
			u32	count = page->Count();
			u32	i = 0;
			while (i < count)
			{
				const CEffectID	id = ids[i];
				if (IsValidEffectID(id) && id < capacity && (g.State(id) & StateDataBit_KillSwitch) != 0)
				{
					killed.PushBack(id);
					// The last particle takes its place and is looked at next.
					page->Trash(i, --count);
				}
				else
					++i;
			}
			page->TrashFrom(count);
		}
		if (CParticleStream_MainMemory *owner = page->Stream())
			owner->_AddParticleCount(-s64(killed.Count()));
		// The particles' references go with them.
		collection.DecrementEffectIDRefs(killed.View(), true);
	}
}
