// The collection's mediums: creation per descriptor, removal, the active list
// in simulation-fence order, and the spatial mediums.
#include "ps_mediums.h"
#include "ps_mediums_spatial.h"
#include "ps_descriptor.h"
#include "ps_descriptor_spatial.h"
#include "ps_particles.h"
#include "../Effect/effect_instance_internal.h"
#include "mediums_internal.h"

#include "kr_caps_cpu.h"
#include "kr_log.h"
#include "kr_mem.h"
#include "kr_profiler_scope.h"
#include "kr_threads.h"

namespace Flarewisp
{
	namespace
	{
		// True if the medium's place in the active list matters: it has a fence others may wait
		// for, or waits for some itself.
		bool	HasFences(const CParticleDescriptor *descriptor)
		{
			return descriptor != nullptr && (descriptor->LayerSimulationFenceId != kInvalidIndex || !descriptor->LayerSimulationFenceDependsOn.Empty());
		}
	}

	//----------------------------------------------------------------------------
	// The medium list

	void	CParticleMediumCollection::_LockMediumsWrite()
	{
		// Asynchronous kills hold the list until their merge job runs; new holds
		// need the read side, so none starts while the write side is held.
		m_MediumsLock.LockWrite();
		for (u32 k = 0; AsyncMediumsHolds() != 0; ++k)
		{
			// The write side is dropped for the wait, so readers are not shut out while the holds
			// run down; the count is tested again once the lock is back.
			m_MediumsLock.UnlockWrite();
			CCurrentThread::SpinWait(k);
			m_MediumsLock.LockWrite();
		}
	}

	// The read lock covers only the increment: a writer is either already inside, and this waits
	// for it, or comes later and sees the count. The hold itself outlasts the lock.
	bool	CParticleMediumCollection::_AcquireAsyncMediumsHold()
	{
		TReadLockScope<CRWLock>	lock(m_MediumsLock);
		__atomic_fetch_add(&m_AsyncMediumsHolds, 1u, __ATOMIC_ACQ_REL);
		return true;
	}

	// Takes no lock. Each acquired hold needs exactly one release, or _LockMediumsWrite spins
	// forever.
	void	CParticleMediumCollection::_ReleaseAsyncMediumsHold()
	{
		__atomic_fetch_sub(&m_AsyncMediumsHolds, 1u, __ATOMIC_ACQ_REL);
	}

	u32	CParticleMediumCollection::MediumCount()
	{
		TReadLockScope<CRWLock>	lock(m_MediumsLock);
		return m_ParticleMediums.Count();
	}

	u32	CParticleMediumCollection::SpatialMediumCount()
	{
		TReadLockScope<CRWLock>	lock(m_SpatialMediumsLock);
		return m_SpatialMediums.Count();
	}

	// Copies in simulation order, as raw pointers that do not keep the mediums alive. If the room
	// cannot be made, out is left empty and the result is false.
	bool	CParticleMediumCollection::CopyActiveMediums(TArray<CParticleMedium*> &out)
	{
		CCriticalSectionScope	lock(m_ActiveMediumsLock);
		out.Clear();
		if (!out.Reserve(m_ActiveMediums.Count()))
			return false;
		for (const PParticleMedium &medium : m_ActiveMediums)
			out.PushBack(medium.Get());
		return true;
	}

	// Takes no lock: the caller holds m_MediumsLock.
	CParticleMedium	*CParticleMediumCollection::FindMediumByDescriptor(const CParticleDescriptor *descriptor) const
	{
		for (const PParticleMedium &medium : m_ParticleMediums)
		{
			if (medium->Descriptor() == descriptor)
				return medium.Get();
		}
		return nullptr;
	}

	// Looks under the read lock first, then again under the descriptor's creation lock, and only
	// then builds. The caller must not hold m_MediumsLock, which is taken here for reading and for
	// writing.
	CParticleMedium	*CParticleMediumCollection::FindOrCreateCompatibleMedium(CParticleDescriptor *descriptor)
	{
		if (descriptor == nullptr)
			return nullptr;
		const EffectInternal::CAssetScope	asset(descriptor->m_Effect);
		QW_PROFILE_SCOPE("FindOrCreateCompatibleMedium");
		{
			TReadLockScope<CRWLock>	lock(m_MediumsLock);
			if (CParticleMedium *found = FindMediumByDescriptor(descriptor))
				return found;
		}
		const MediumsInternal::CFloatingPointGuard	fpGuard;
		// One medium per descriptor, even when threads race on it.
		CCriticalSectionScope	creation(descriptor->MediumCreationLock());
		{
			TReadLockScope<CRWLock>	lock(m_MediumsLock);
			// Another thread may have added the medium while this one waited for the creation
			// lock.
			if (CParticleMedium *found = FindMediumByDescriptor(descriptor))
				return found;
		}
		PParticleMedium	medium = Mem::New<CParticleMedium>(this);
		if (medium == nullptr)
			return nullptr;
		if (descriptor->m_State != CParticleDescriptor::State_Built || !descriptor->m_Usable)
		{
			QW_LOG_ERROR(Particles::LogClass(), "Failed creating medium: Particle declaration not built");
			return nullptr;
		}
		// Binding is done before the medium is listed, so other threads cannot find a half-bound
		// one, and a failure only drops the local reference.
		if (!medium->SetDescriptor(descriptor))
		{
			QW_LOG_ERROR(Particles::LogClass(), "Failed creating medium: Binding of the updater or the storage has failed");
			return nullptr;
		}
		_LockMediumsWrite();
		const u32	index = m_ParticleMediums.PushBack(medium);
		// A listed medium knows its own place in m_ParticleMediums; RemoveMedium keeps this true
		// when it moves one.
		if (index != kInvalidIndex)
			medium->_SetIndexInCollection(index);
		// Stored while the write side is still held, so two writers cannot publish their counts in
		// the wrong order.
		__atomic_store_n(&m_MediumListCount, m_ParticleMediums.Count(), __ATOMIC_RELEASE);
		_UnlockMediumsWrite();
		if (index == kInvalidIndex)
			return nullptr;
		medium->SetEnableBounds(m_EnableBounds);
		// Listeners run after the list lock is released, so they may call methods that take it;
		// the descriptor's creation lock is still held.
		if (!m_OnMediumCreated.Empty())
			m_OnMediumCreated.Broadcast(medium.Get());
		return medium.Get();
	}

	// Does nothing for a medium that is not listed. The destroy listeners run with the write side
	// held, so they must not call methods that take m_MediumsLock.
	void	CParticleMediumCollection::RemoveMedium(CParticleMedium *medium)
	{
		QW_PROFILE_SCOPE("RemoveMedium");
		// Keeps the medium alive through the steps below; its reference goes at the return, after
		// the list is unlocked.
		PParticleMedium	released;
		_LockMediumsWrite();
		const u32	index = m_ParticleMediums.IndexOf(medium);
		if (index != kInvalidIndex)
		{
			released = m_ParticleMediums[index];
			medium->Clear();
			{
				// The active lock is taken inside the list lock; taking them the other way round
				// elsewhere could deadlock.
				CCriticalSectionScope	lock(m_ActiveMediumsLock);
				m_ActiveMediums.RemoveElementUnordered(medium);
			}
			if (!m_OnMediumDestroyed.Empty())
				m_OnMediumDestroyed.Broadcast(medium);
			if (!medium->m_OnDestroyed.Empty())
				medium->m_OnDestroyed.Broadcast(medium);
			m_ParticleMediums.RemoveUnordered(index);
			__atomic_store_n(&m_MediumListCount, m_ParticleMediums.Count(), __ATOMIC_RELEASE);
			// The last medium fills the gap and needs its new index. Removing index 1 of 5 moves
			// the one from 4 to 1; removing index 4 moves none, as 4 is not below the new count of
			// 4.
			if (index < m_ParticleMediums.Count())
				m_ParticleMediums[index]->_SetIndexInCollection(index);
			medium->_SetIndexInCollection(kInvalidIndex);
		}
		_UnlockMediumsWrite();
	}

	// Listeners hear only of real changes: asking for the state the medium is already in returns
	// early. They are called with m_ActiveMediumsLock held.
	void	CParticleMediumCollection::SetMediumActive(CParticleMedium *medium, bool active)
	{
		if (medium == nullptr)
			return;
		CCriticalSectionScope	lock(m_ActiveMediumsLock);
		const u32					index = m_ActiveMediums.IndexOf(medium);
		const CParticleDescriptor	*descriptor = medium->Descriptor();
		if (active)
		{
			if (index != kInvalidIndex)
				return;
			u32	position = m_ActiveMediums.Count();
			if (HasFences(descriptor))
			{
				// After every active medium whose own fence it waits for.
				position = 0;
				// With fence 1, no fence and fence 2 active in that order, a medium waiting for 1
				// goes in at position 1, and one waiting for both at 3. One that waits for none of
				// them goes to the front, ahead of those that may wait for it.
				for (u32 i = 0; i < m_ActiveMediums.Count(); ++i)
				{
					const CParticleDescriptor	*other = m_ActiveMediums[i]->Descriptor();
					if (other != nullptr && other->LayerSimulationFenceId != kInvalidIndex &&
						descriptor->LayerSimulationFenceDependsOn.Contains(other->LayerSimulationFenceId))
						position = i + 1;
				}
			}
			if (m_ActiveMediums.Insert(position, PParticleMedium(medium)) == kInvalidIndex)
				return;
		}
		else
		{
			if (index == kInvalidIndex)
				return;
			// The list may hold the last reference, and the medium is still needed for the
			// broadcast below.
			const PParticleMedium	hold = m_ActiveMediums[index];
			const CParticleDescriptor	*last = m_ActiveMediums[m_ActiveMediums.Count() - 1]->Descriptor();
			// An unordered removal moves the last medium into the gap. With an unfenced medium,
			// fence 1, and one waiting for 1, removing the first that way would put the waiting
			// one ahead of its fence, so the order is kept.
			if (HasFences(descriptor) || HasFences(last))
				m_ActiveMediums.Remove(index);
			else
				m_ActiveMediums.RemoveUnordered(index);
		}
		if (!medium->m_OnActivityChanged.Empty())
			medium->m_OnActivityChanged.Broadcast(SMediumActivity{ medium, active });
	}

	//----------------------------------------------------------------------------
	// Spatial mediums

	CParticleSpatialMedium	*CParticleMediumCollection::FindSpatialMediumByDescriptor(const CParticleSpatialDescriptor *descriptor) const
	{
		// Matches only a medium already bound to this descriptor, while FindSpatialMedium accepts
		// one that could be. Both leave m_SpatialMediumsLock to the caller.
		for (const TRefPtr<CParticleSpatialMedium> &medium : m_SpatialMediums)
		{
			if (medium->IsBound(descriptor))
				return medium.Get();
		}
		return nullptr;
	}

	CParticleSpatialMedium	*CParticleMediumCollection::FindSpatialMedium(const CParticleSpatialDescriptor *descriptor) const
	{
		for (const TRefPtr<CParticleSpatialMedium> &medium : m_SpatialMediums)
		{
			if (medium->IsCompatible(descriptor))
				return medium.Get();
		}
		return nullptr;
	}

	// Prefers a medium already bound to the descriptor, then binds it to a compatible one, and
	// creates a new one last, so several descriptors can share a medium.
	CParticleSpatialMedium	*CParticleMediumCollection::FindOrCreateCompatibleSpatialMedium(CParticleSpatialDescriptor *descriptor)
	{
		QW_PROFILE_SCOPE("FindOrCreateCompatibleSpatialMedium");
		if (descriptor == nullptr)
			return nullptr;
		{
			TReadLockScope<CRWLock>	lock(m_SpatialMediumsLock);
			if (CParticleSpatialMedium *found = FindSpatialMediumByDescriptor(descriptor))
				return found;
		}
		CCriticalSectionScope	creation(descriptor->m_Lock);
		CParticleSpatialMedium	*compatible = nullptr;
		{
			TReadLockScope<CRWLock>	lock(m_SpatialMediumsLock);
			if (CParticleSpatialMedium *found = FindSpatialMediumByDescriptor(descriptor))
				return found;
			compatible = FindSpatialMedium(descriptor);
		}
		// A failed bind to the compatible medium ends the search with null; no new one is tried.
		if (compatible != nullptr)
			return compatible->Bind(descriptor) ? compatible : nullptr;
		TRefPtr<CParticleSpatialMedium>	medium = Mem::New<CParticleSpatialMedium>(this);
		if (medium == nullptr || !medium->Bind(descriptor))
			return nullptr;
		u32	index;
		{
			TWriteLockScope<CRWLock>	lock(m_SpatialMediumsLock);
			// The write lock covers only the push, so the listeners below run without it.
			index = m_SpatialMediums.PushBack(medium);
		}
		if (index == kInvalidIndex)
			return nullptr;
		if (!m_OnSpatialMediumCreated.Empty())
			m_OnSpatialMediumCreated.Broadcast(medium.Get());
		return medium.Get();
	}

	void	CParticleMediumCollection::RemoveSpatialMedium(CParticleSpatialMedium *medium)
	{
		QW_PROFILE_SCOPE("RemoveSpatialMedium");
		// Declared before the lock, so it is destroyed after it: a last reference is dropped with
		// the list already unlocked.
		TRefPtr<CParticleSpatialMedium>	released;
		TWriteLockScope<CRWLock>	lock(m_SpatialMediumsLock);
		const u32	index = m_SpatialMediums.IndexOf(medium);
		if (index == kInvalidIndex)
			return;
		released = m_SpatialMediums[index];
		// Detached while still listed; the write lock keeps lookups from finding it in that state.
		medium->Detach();
		if (!m_OnSpatialMediumDestroyed.Empty())
			m_OnSpatialMediumDestroyed.Broadcast(medium);
		m_SpatialMediums.RemoveUnordered(index);
	}
}
