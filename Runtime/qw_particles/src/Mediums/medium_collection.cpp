#include "ps_mediums.h"
#include "ps_effect_instance.h"
#include "ps_event_connection_map.h"
#include "ps_descriptor.h"

#include "kr_mem.h"
#include "kr_threads.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		template<typename T>
		void	InvokeLODLevels(void *function, const void *query, bool flag)
		{
			reinterpret_cast<void (*)(const T &, bool)>(function)(*static_cast<const T*>(query), flag);
		}

		template<typename T>
		void	InstallDefault(SLODQueryCallback &callback)
		{
			void	(*fn)(const T &, bool) = &_ComputeLODLevels;
			callback.m_Function = reinterpret_cast<void*>(fn);
			callback.m_Invoker = &InvokeLODLevels<T>;
			callback.m_Adjustment = 0;
		}
	}

	CParticleMediumCollection::CParticleMediumCollection()
	{
		InstallDefault<SLODQueryPoints>(m_LODQueryPoint);
		InstallDefault<SLODQuerySpheres>(m_LODQuerySphere);
		InstallDefault<SLODQueryBoxes>(m_LODQueryBox);
	}

	bool	CParticleMediumCollection::SetViews(TMemoryView<const SCollectionView> views)
	{
		if (!m_Views.Resize(views.Count()))
			return false;
		for (u32 i = 0; i < views.Count(); ++i)
			m_Views[i] = views[i];
		return true;
	}

	CParticleMediumCollection::~CParticleMediumCollection()
	{
		_DetachFromEffects();
		// Instances still registered lose their row; they must not call back.
		for (u32 i = 0; i < m_Instances.Count(); ++i)
		{
			if (m_Instances[i] != nullptr)
				m_Instances[i]->m_ID = kInvalidEffectID;
		}
	}

	//----------------------------------------------------------------------------
	// Medium list

	void	CParticleMediumCollection::_LockMediumsWrite()
	{
		// Asynchronous kills hold the list until their merge job runs; new holds
		// need the read side, so none starts while the write side is held.
		m_MediumsLock.LockWrite();
		for (u32 k = 0; AsyncMediumsHolds() != 0; ++k)
		{
			m_MediumsLock.UnlockWrite();
			CCurrentThread::SpinWait(k);
			m_MediumsLock.LockWrite();
		}
	}

	bool	CParticleMediumCollection::_AcquireAsyncMediumsHold()
	{
		TReadLockScope<CRWLock>	lock(m_MediumsLock);
		__atomic_fetch_add(&m_AsyncMediumsHolds, 1u, __ATOMIC_ACQ_REL);
		return true;
	}

	void	CParticleMediumCollection::_ReleaseAsyncMediumsHold()
	{
		__atomic_fetch_sub(&m_AsyncMediumsHolds, 1u, __ATOMIC_ACQ_REL);
	}

	u32	CParticleMediumCollection::MediumCount()
	{
		TReadLockScope<CRWLock>	lock(m_MediumsLock);
		return m_Mediums.Count();
	}

	bool	CParticleMediumCollection::AddMedium(const PParticleMedium &medium)
	{
		if (medium == nullptr)
			return false;
		_LockMediumsWrite();
		const bool	ok = m_Mediums.PushBack(medium) != kInvalidIndex;
		_UnlockMediumsWrite();
		if (ok)
			m_OnMediumCreated.Broadcast(medium.Get());
		return ok;
	}

	const CParticleMediumCollection::SEffectEntry	*CParticleMediumCollection::FindEntryLocked(const CParticleEffect *effect) const
	{
		for (u32 i = 0; i < m_Effects.Count(); ++i)
		{
			if (m_Effects[i].m_Effect == effect)
				return &m_Effects[i];
		}
		return nullptr;
	}

	bool	CParticleMediumCollection::IsEffectInstalled(const CParticleEffect *effect)
	{
		TReadLockScope<CRWLock>	lock(m_MediumsLock);
		return FindEntryLocked(effect) != nullptr;
	}

	CParticleMedium	*CParticleMediumCollection::_FindOrCreateMediumLocked(const TRefPtr<CParticleDescriptor> &descriptor, bool &created)
	{
		created = false;
		for (u32 i = 0; i < m_Mediums.Count(); ++i)
		{
			if (m_Mediums[i]->Descriptor() == descriptor.Get())
				return m_Mediums[i].Get();
		}
		PParticleMedium	medium = CParticleMedium::Create(this, descriptor);
		if (medium == nullptr || m_Mediums.PushBack(medium) == kInvalidIndex)
			return nullptr;
		created = true;
		return medium.Get();
	}

	bool	CParticleMediumCollection::_InstallEffectMap(const CParticleEffect *effect, const TRefPtr<CEventConnectionMap> &map, bool force)
	{
		if (map == nullptr)
			return false;
		if (!force && IsEffectInstalled(effect))
			return true;

		TArray<CParticleMedium*>	created;
		bool						ok = true;
		_LockMediumsWrite();
		SEffectEntry	*entry = const_cast<SEffectEntry*>(FindEntryLocked(effect));
		if (entry == nullptr)
		{
			const u32	index = m_Effects.PushBackUninitialized();
			if (index == kInvalidIndex)
				ok = false;
			else
			{
				entry = &m_Effects[index];
				entry->m_Effect = effect;
			}
		}
		if (ok)
		{
			entry->m_ConnectionMap = map;
			entry->m_Media.Clear();
			const u32	layerCount = map->m_LayerSlots.Count();
			ok = entry->m_Media.Resize(layerCount);
			for (u32 i = 0; ok && i < layerCount; ++i)
			{
				const TRefPtr<CParticleDescriptor>	&descriptor = map->m_LayerSlots[i].m_Descriptor;
				if (descriptor == nullptr)
					continue;
				bool			isNew = false;
				CParticleMedium	*medium = _FindOrCreateMediumLocked(descriptor, isNew);
				if (medium == nullptr || (isNew && created.PushBack(medium) == kInvalidIndex))
					ok = false;
				entry->m_Media[i] = medium;
			}
			if (!ok)
				m_Effects.Remove(u32(entry - m_Effects.Data()));
		}
		_UnlockMediumsWrite();
		// The new mediums stay in the list (another effect may share them); the
		// listeners hear of them even when the install failed later.
		for (u32 i = 0; i < created.Count(); ++i)
			m_OnMediumCreated.Broadcast(created[i]);
		return ok;
	}

	bool	CParticleMediumCollection::_RemoveEffectEntry(const CParticleEffect *effect)
	{
		// The entry's mediums that no other effect uses go with it; they are
		// released after the lock (their particles die with them).
		TArray<PParticleMedium>	released;
		_LockMediumsWrite();
		const SEffectEntry	*entry = FindEntryLocked(effect);
		const bool			found = entry != nullptr;
		if (found)
		{
			const u32	index = u32(entry - m_Effects.Data());
			for (u32 i = 0; i < m_Effects[index].m_Media.Count(); ++i)
			{
				CParticleMedium	*medium = m_Effects[index].m_Media[i];
				bool			shared = medium == nullptr;
				for (u32 e = 0; e < m_Effects.Count() && !shared; ++e)
					shared = e != index && m_Effects[e].m_Media.Contains(medium);
				for (u32 m = 0; !shared && m < m_Mediums.Count(); ++m)
				{
					if (m_Mediums[m].Get() == medium)
					{
						released.PushBack(m_Mediums[m]);
						m_Mediums.RemoveUnordered(m);
						break;
					}
				}
			}
			m_Effects.Remove(index);
		}
		_UnlockMediumsWrite();
		return found;
	}

	//----------------------------------------------------------------------------
	// Instances

	CEffectID	CParticleMediumCollection::RegisterEffectInstance(CParticleEffectInstance *instance, bool deferred, float initialAge, float spawnTime)
	{
		if (instance == nullptr)
			return kInvalidEffectID;
		CCriticalSectionScope	lock(m_Lock);
		CEffectID	id;
		bool		reused = false;
		if (!m_FreeIDs.Empty())
		{
			id = m_FreeIDs[m_FreeIDs.Count() - 1];
			reused = true;
		}
		else
		{
			id = m_Instances.Count();
			if (!IsValidEffectID(id) || m_Instances.PushBack(nullptr) == kInvalidIndex)
				return kInvalidEffectID;
		}
		if (id >= m_EffectData.Capacity())
		{
			const u32	wanted = m_EffectData.Capacity() * 2 > id + 1 ? m_EffectData.Capacity() * 2 : (id + 1 > 16 ? id + 1 : 16);
			m_EffectData.LockWrite();
			const bool	grown = m_EffectData._Grow(wanted);
			m_EffectData.UnlockWrite();
			if (!grown)
			{
				if (!reused)
					m_Instances.PopBack();
				return kInvalidEffectID;
			}
		}
		if (deferred)
		{
			SPendingStart	start;
			start.m_ID = id;
			start.m_SpawnTime = spawnTime;
			if (m_PendingStarts.PushBack(start) == kInvalidIndex)
			{
				if (!reused)
					m_Instances.PopBack();
				return kInvalidEffectID;
			}
		}
		if (reused)
			m_FreeIDs.PopBack();
		m_Instances[id] = instance;

		m_EffectData.LockRead();
		m_EffectData.Ages()[id] = initialAge;
		m_EffectData.TimeScales()[id] = instance->m_TimeScale;
		m_EffectData.LODBiases()[id] = instance->m_LODBias;
		m_EffectData.StoreState(id, u8(StateDataBit_Running | (instance->m_Visible ? StateDataBit_Visible : 0)));
		m_EffectData.UniqueIDs()[id] = m_NextUniqueID++;
		m_EffectData.StorePersistentRefresh(id, 0xFF);
		m_EffectData.StoreOneShotRefresh(id, 0x0E);
		m_EffectData.ResetTransforms(id);
		// A reused row must not show the previous instance's values.
		for (u32 c = 0; c < CEffectInstanceData::kSizeClassCount; ++c)
		{
			const u32	size = CEffectInstanceData::SizeOfClass(c);
			for (u32 col = 0; u8 *data = m_EffectData.AttributeColumn(c, col); ++col)
				memset(data + u64(id) * size, 0, size);
		}
		m_EffectData.UnlockRead();

		if (instance->m_TimeScale != 1.0f)
			_AddNonUnitTimeScale(1);
		return id;
	}

	TRefPtr<CParticleEffectInstance>	CParticleMediumCollection::InstanceAt(CEffectID id)
	{
		CCriticalSectionScope	lock(m_Lock);
		if (!IsValidEffectID(id) || id >= m_Instances.Count())
			return nullptr;
		return m_Instances[id];
	}

	u32	CParticleMediumCollection::InstanceCount()
	{
		CCriticalSectionScope	lock(m_Lock);
		return m_Instances.Count() - m_FreeIDs.Count();
	}

	u32	CParticleMediumCollection::PendingStartCount()
	{
		CCriticalSectionScope	lock(m_Lock);
		return m_PendingStarts.Count();
	}

	void	CParticleMediumCollection::AddEffectSpawnRefs(CEffectID id, u32 count)
	{
		TRefPtr<CParticleEffectInstance>	instance = InstanceAt(id);
		if (instance == nullptr)
			return;
		__atomic_fetch_add(&instance->m_Refs, count, __ATOMIC_ACQ_REL);
		__atomic_fetch_add(&instance->m_SpawnRefs, count, __ATOMIC_ACQ_REL);
	}

	void	CParticleMediumCollection::ReleaseEffectSpawnRefs(CEffectID id, u32 count)
	{
		TRefPtr<CParticleEffectInstance>	instance = InstanceAt(id);
		if (instance == nullptr || count == 0)
			return;
		// Never below zero: a detached instance already had its counters reset.
		u32	spawn = instance->SpawnRefs();
		while (spawn != 0 && !__atomic_compare_exchange_n(&instance->m_SpawnRefs, &spawn, spawn > count ? spawn - count : 0, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {}
		u32	refs = instance->Refs();
		u32	next = 0;
		do
		{
			next = refs > count ? refs - count : 0;
		} while (refs != 0 && !__atomic_compare_exchange_n(&instance->m_Refs, &refs, next, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
		if (refs != 0 && next == 0)
			RemoveEffectInstanceImmediate(id);
	}

	void	CParticleMediumCollection::KillEffectInstances(TMemoryView<const CEffectID> ids)
	{
		bool	any = false;
		{
			CCriticalSectionScope	lock(m_Lock);
			m_EffectData.LockRead();
			CEffectID	previous = kInvalidEffectID;
			for (u32 i = 0; i < ids.Count(); ++i)
			{
				const CEffectID	id = ids[i];
				if (id == previous)
					continue;
				previous = id;
				if (!IsValidEffectID(id) || id >= m_Instances.Count() || id >= m_EffectData.Capacity() || m_Instances[id] == nullptr)
					continue;
				m_EffectData.SetStateBits(id, StateDataBit_KillSwitch);
				any = true;
			}
			m_EffectData.UnlockRead();
		}
		if (any)
			__atomic_store_n(&m_KillPending, 1u, __ATOMIC_RELEASE);
	}

	bool	CParticleMediumCollection::RemoveEffectInstanceImmediate(CEffectID id)
	{
		TRefPtr<CParticleEffectInstance>	instance;
		{
			CCriticalSectionScope	lock(m_Lock);
			if (!IsValidEffectID(id) || id >= m_Instances.Count() || m_Instances[id] == nullptr)
				return false;
			if (m_Instances[id]->Refs() != 0)
				return false;
			instance = m_Instances[id];
			m_Instances[id] = nullptr;
		}
		// The row stays reserved (not yet free) while the instance lets go of it.
		const bool	nonUnit = instance->m_TimeScale != 1.0f;
		instance->_OnRemovedFromMedCol();
		instance->m_ID = kInvalidEffectID;
		if (nonUnit)
			_AddNonUnitTimeScale(-1);
		// Spawns still queued for the row must not reach its next owner.
		{
			const CStringId	cpu = CParticleUpdater_CPU::StaticUpdaterClass();
			TReadLockScope<CRWLock>	mediums(m_MediumsLock);
			for (u32 m = 0; m < m_Mediums.Count(); ++m)
			{
				CParticleUpdater	*updater = m_Mediums[m]->Updater();
				if (updater != nullptr && updater->UpdaterClass() == cpu)
					static_cast<CParticleUpdater_CPU*>(updater)->_DropSpawnsOf(id);
			}
		}
		CCriticalSectionScope	lock(m_Lock);
		m_EffectData.LockRead();
		m_EffectData.StoreState(id, 0);
		m_EffectData.UniqueIDs()[id] = 0xFFFFFFFFu;
		m_EffectData.ResetTransforms(id);
		m_EffectData.UnlockRead();
		for (u32 i = m_PendingStarts.Count(); i-- > 0; )
		{
			if (m_PendingStarts[i].m_ID == id)
				m_PendingStarts.Remove(i);
		}
		// Out of memory here only loses the row for reuse.
		m_FreeIDs.PushBack(id);
		return true;
	}

	//----------------------------------------------------------------------------
	// Update

	void	CParticleMediumCollection::_KillPendingParticles()
	{
		__atomic_store_n(&m_KillPending, 0u, __ATOMIC_RELEASE);
		const CStringId	mainMemory = CParticleStorage_MainMemory::StaticStorageClass();
		const CStringId	cpu = CParticleUpdater_CPU::StaticUpdaterClass();
		TReadLockScope<CRWLock>	lock(m_MediumsLock);
		for (u32 m = 0; m < m_Mediums.Count(); ++m)
		{
			CParticleMedium	*medium = m_Mediums[m].Get();
			if (medium->Storage() == nullptr || medium->Updater() == nullptr ||
				medium->Storage()->StorageClass() != mainMemory || medium->Updater()->UpdaterClass() != cpu ||
				medium->StreamIndex(CParticleMedium::EffectIDStreamName()) == kInvalidIndex)
				continue;
			CParticleStream_MainMemory	&stream = static_cast<CParticleStorage_MainMemory*>(medium->Storage())->Stream();
			CParticleUpdater_CPU		*updater = static_cast<CParticleUpdater_CPU*>(medium->Updater());
			stream.LockPages();
			for (u32 p = 0; p < stream.PageCount(); ++p)
				updater->_KillAllPendingParticles(stream.Pages()[p].Get());
			stream.UnlockPages();
		}
	}

	void	CParticleMediumCollection::Update(float dt)
	{
		// Per-instance data: ages, teleport requests, one-shot refreshes.
		{
			CCriticalSectionScope	lock(m_Lock);
			m_EffectData.LockRead();
			for (u32 id = 0; id < m_Instances.Count() && id < m_EffectData.Capacity(); ++id)
			{
				if (m_Instances[id] == nullptr)
					continue;
				const u8	state = m_EffectData.State(id);
				if ((state & StateDataBit_Running) != 0)
					m_EffectData.Ages()[id] += dt * m_EffectData.TimeScales()[id];
				if ((state & StateDataBit_TeleportRequested) != 0)
					m_EffectData.SetStateBits(id, StateDataBit_Teleporting);
				else if ((state & StateDataBit_TeleportGiven) != 0)
					m_EffectData.ClearStateBits(id, StateDataBit_Teleporting);
				m_EffectData.ClearStateBits(id, StateDataBit_TeleportRequested | StateDataBit_TeleportGiven);
				m_EffectData.StoreOneShotRefresh(id, 0);
				// What this update's evaluations read of the instance's transforms.
				const SEffectTransforms	&t = m_Instances[id]->Transforms();
				SEffectInstanceTransforms	record;
				record.m_Transforms = t.m_WorldTransforms;
				record.m_PrevTransforms = t.m_WorldTransformsPrevious;
				record.m_Velocity = t.m_WorldVelocity;
				record.m_PrevVelocity = t.m_WorldVelocityPrevious;
				if (record.m_Transforms != nullptr || record.m_PrevTransforms != nullptr)
					m_EffectData.SetTransforms(id, record);
			}
			m_EffectData.UnlockRead();
		}

		// Starts registered while an update ran. Their first pass added the
		// spawn holds without sending queries; the real queries take new ones,
		// so the first pass's holds are released after them.
		TArray<SPendingStart>	starts;
		{
			CCriticalSectionScope	lock(m_Lock);
			starts = std::move(m_PendingStarts);
		}
		for (u32 i = 0; i < starts.Count(); ++i)
		{
			TRefPtr<CParticleEffectInstance>	instance = InstanceAt(starts[i].m_ID);
			if (instance == nullptr)
				continue;
			m_EffectData.LockRead();
			const bool	running = (m_EffectData.State(starts[i].m_ID) & StateDataBit_Running) != 0;
			m_EffectData.UnlockRead();
			const u32	firstPass = instance->SpawnRefs();
			if (running)
			{
				bool	spawned = false;
				instance->_QueueLayerSpawnQueries(false, spawned, starts[i].m_SpawnTime);
			}
			ReleaseEffectSpawnRefs(starts[i].m_ID, firstPass);
		}

		if (KillPending())
			_KillPendingParticles();

		// Spawns of instances that stopped or were killed end here.
		TArray<CParticleUpdater_CPU::SPendingSpawn>	ended;
		{
			const CStringId	cpu = CParticleUpdater_CPU::StaticUpdaterClass();
			TReadLockScope<CRWLock>	lock(m_MediumsLock);
			for (u32 m = 0; m < m_Mediums.Count(); ++m)
			{
				CParticleUpdater	*updater = m_Mediums[m]->Updater();
				if (updater == nullptr || updater->UpdaterClass() != cpu)
					continue;
				CParticleUpdater_CPU	*cpuUpdater = static_cast<CParticleUpdater_CPU*>(updater);
				TArray<CParticleUpdater_CPU::SPendingSpawn>	spawns;
				if (!cpuUpdater->TakePendingSpawns(spawns))
					continue;
				TArray<CParticleUpdater_CPU::SPendingSpawn>	kept;
				m_EffectData.LockRead();
				for (u32 s = 0; s < spawns.Count(); ++s)
				{
					const u32	id = spawns[s].m_EffectID;
					const u8	state = IsValidEffectID(id) && id < m_EffectData.Capacity() ? m_EffectData.State(id) : 0;
					const bool	alive = (state & StateDataBit_Running) != 0 && (state & StateDataBit_KillSwitch) == 0;
					if ((alive ? kept.PushBack(spawns[s]) : ended.PushBack(spawns[s])) == kInvalidIndex)
						kept.PushBack(spawns[s]);
				}
				m_EffectData.UnlockRead();
				cpuUpdater->RequeueSpawns(kept.View());
			}
		}
		for (u32 i = 0; i < ended.Count(); ++i)
			ReleaseEffectSpawnRefs(ended[i].m_EffectID, 1);
	}

	//----------------------------------------------------------------------------
	// Attribute rows

	bool	CParticleMediumCollection::_EnsureColumns(TMemoryView<const SAttributeColumn> columns, CEffectID id)
	{
		bool	missing = id >= m_EffectData.Capacity();
		m_EffectData.LockRead();
		for (u32 i = 0; !missing && i < columns.Count(); ++i)
		{
			const u32	sizeClass = CEffectInstanceData::SizeClassOf(columns[i].m_ByteSize);
			missing = sizeClass != kInvalidIndex && m_EffectData.AttributeColumn(sizeClass, columns[i].m_Column) == nullptr;
		}
		m_EffectData.UnlockRead();
		if (!missing)
			return true;
		bool	ok = true;
		m_EffectData.LockWrite();
		if (id >= m_EffectData.Capacity())
			ok = m_EffectData._Grow(id + 1);
		for (u32 i = 0; ok && i < columns.Count(); ++i)
		{
			const u32	sizeClass = CEffectInstanceData::SizeClassOf(columns[i].m_ByteSize);
			if (sizeClass != kInvalidIndex)
				ok = m_EffectData._EnsureAttributeColumn(sizeClass, columns[i].m_Column);
		}
		m_EffectData.UnlockWrite();
		return ok;
	}

	void	CParticleMediumCollection::WriteEffectAttributes(TMemoryView<const SAttributeColumn> columns, const u8 *values, CEffectID id)
	{
		if (!IsValidEffectID(id) || values == nullptr || !_EnsureColumns(columns, id))
			return;
		TReadLockScope<CEffectInstanceData>	lock(m_EffectData);
		for (u32 i = 0; i < columns.Count(); ++i)
		{
			const u32	sizeClass = CEffectInstanceData::SizeClassOf(columns[i].m_ByteSize);
			u8			*column = sizeClass != kInvalidIndex ? m_EffectData.AttributeColumn(sizeClass, columns[i].m_Column) : nullptr;
			if (column != nullptr)
				memcpy(column + u64(id) * columns[i].m_ByteSize, values + u64(i) * 16, columns[i].m_ByteSize);
		}
	}

	void	CParticleMediumCollection::ReadEffectAttributes(TMemoryView<const SAttributeColumn> columns, u8 *values, CEffectID id)
	{
		if (values == nullptr)
			return;
		TReadLockScope<CEffectInstanceData>	lock(m_EffectData);
		for (u32 i = 0; i < columns.Count(); ++i)
		{
			u8			*out = values + u64(i) * 16;
			memset(out, 0, 16);
			const u32	sizeClass = CEffectInstanceData::SizeClassOf(columns[i].m_ByteSize);
			const u8	*column = sizeClass != kInvalidIndex ? m_EffectData.AttributeColumn(sizeClass, columns[i].m_Column) : nullptr;
			if (column != nullptr && IsValidEffectID(id) && id < m_EffectData.Capacity())
				memcpy(out, column + u64(id) * columns[i].m_ByteSize, columns[i].m_ByteSize);
		}
	}

	bool	CParticleMediumCollection::WriteEffectAttribute(u32 byteSize, u32 column, CEffectID id, const void *value)
	{
		const SAttributeColumn	c{ byteSize, column };
		const u32				sizeClass = CEffectInstanceData::SizeClassOf(byteSize);
		if (!IsValidEffectID(id) || sizeClass == kInvalidIndex || value == nullptr || !_EnsureColumns(TMemoryView<const SAttributeColumn>(&c, 1), id))
			return false;
		TReadLockScope<CEffectInstanceData>	lock(m_EffectData);
		memcpy(m_EffectData.AttributeColumn(sizeClass, column) + u64(id) * byteSize, value, byteSize);
		return true;
	}

	bool	CParticleMediumCollection::ReadEffectAttribute(u32 byteSize, u32 column, CEffectID id, void *out)
	{
		const SAttributeColumn	c{ byteSize, column };
		const u32				sizeClass = CEffectInstanceData::SizeClassOf(byteSize);
		if (!IsValidEffectID(id) || sizeClass == kInvalidIndex || out == nullptr || !_EnsureColumns(TMemoryView<const SAttributeColumn>(&c, 1), id))
			return false;
		TReadLockScope<CEffectInstanceData>	lock(m_EffectData);
		memset(out, 0, 16);
		memcpy(out, m_EffectData.AttributeColumn(sizeClass, column) + u64(id) * byteSize, byteSize);
		return true;
	}
}
