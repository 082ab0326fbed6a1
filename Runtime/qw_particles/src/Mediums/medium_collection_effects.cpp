// The collection's effect registry: installed effects and their mediums per
// layer, in pages of entries that never move.
#include "ps_mediums.h"
#include "ps_effect.h"
#include "ps_effect_instance.h"
#include "ps_event_connection_map.h"
#include "ps_descriptor.h"
#include "../Effect/effect_instance_internal.h"
#include "mediums_internal.h"

#include "kr_mem.h"
#include "kr_profiler_scope.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		constexpr u32	kRegistryPagePointerGrowth = 128;

		// Add and Remove are each handed a freshly made callback, so every place builds it here:
		// the same collection and the same method are what let Remove match what Add stored.
		CParticleEffect::CEffectCallbacks::SCallback	UnlinkListener(CParticleMediumCollection *collection)
		{
			return CParticleEffect::CEffectCallbacks::Make<CParticleMediumCollection, &CParticleMediumCollection::_OnEffectUnlinked>(collection);
		}

		void	FreeMediumList(SEffectRegistryEntry &entry)
		{
			Mem::_RawFree(entry.m_Mediums);
			entry.m_Mediums = nullptr;
			entry.m_MediumCount = 0;
			entry.m_MediumCapacity = 0;
		}
	}

	// Scans every slot of every page, free ones included. It takes no lock itself: the caller
	// holds m_EffectRegistryLock, for reading or for writing.
	const SEffectRegistryEntry	*CParticleMediumCollection::_FindEffectRegistryEntryLocked(const CParticleEffect *effect) const
	{
		// Free slots hold a null effect, so a null search would match one of them.
		if (effect == nullptr)
			return nullptr;
		for (u32 p = 0; p < m_RegistryPageCount; ++p)
		{
			for (u32 s = 0; s < kRegistryEntriesPerPage; ++s)
			{
				if (m_RegistryPages[p][s].m_Effect == effect)
					return &m_RegistryPages[p][s];
			}
		}
		return nullptr;
	}

	// The lock ends with the return. The entry's address stays good while the registry lives, but
	// a later install or unlink may change or free what it holds.
	const SEffectRegistryEntry	*CParticleMediumCollection::FindEffectRegistryEntry(const CParticleEffect *effect)
	{
		TReadLockScope<CRWLock>	lock(m_EffectRegistryLock);
		return _FindEffectRegistryEntryLocked(effect);
	}

	// Needs the write lock. The slot comes back counted as used but with a null effect, so
	// searches miss it until the caller fills it in; on failure nothing is counted.
	SEffectRegistryEntry	*CParticleMediumCollection::_TakeRegistrySlot()
	{
		if (m_FreeRegistrySlots.Empty())
		{
			// Room for a whole page of slot numbers is made before the page exists, so the pushes
			// below have their space.
			if (!m_FreeRegistrySlots.Reserve(kRegistryEntriesPerPage))
				return nullptr;
			if (!MediumsInternal::ReservePagePointer(m_RegistryPages, m_RetiredRegistryPages, m_RegistryPageCount, m_RegistryPageCapacity, kRegistryPagePointerGrowth))
				return nullptr;
			SEffectRegistryEntry	*page = static_cast<SEffectRegistryEntry*>(Mem::_RawAlloc(sizeof(SEffectRegistryEntry) * kRegistryEntriesPerPage, 64));
			if (page == nullptr)
				return nullptr;
			for (u32 s = 0; s < kRegistryEntriesPerPage; ++s)
				new (&page[s]) SEffectRegistryEntry();
			// A slot number is page times entries per page plus place. With 4 entries to a page,
			// the second page covers slots 4 to 7, pushed as 7, 6, 5, 4, so 4 is popped first;
			// slot 6 is page 1, entry 2.
			const u32	first = m_RegistryPageCount * kRegistryEntriesPerPage;
			// The page is counted only once its entries are constructed, so a failed return above
			// leaves the scans with the pages they had.
			m_RegistryPages[m_RegistryPageCount++] = page;
			// The lowest slot is taken next.
			for (u32 s = kRegistryEntriesPerPage; s-- > 0; )
				m_FreeRegistrySlots.PushBack(first + s);
		}
		const u32	slot = m_FreeRegistrySlots.PopBackAndGet();
		++m_RegistryUsedCount;
		return &m_RegistryPages[slot / kRegistryEntriesPerPage][slot % kRegistryEntriesPerPage];
	}

	// Needs the write lock, and leaves the effect's unlink listener alone: a caller that had added
	// one removes it itself.
	void	CParticleMediumCollection::_FreeRegistryEntry(SEffectRegistryEntry *entry)
	{
		// A freed slot holds no effect and the empty medium list.
		FreeMediumList(*entry);
		entry->m_Effect = nullptr;
		entry->m_ConnectionMap = nullptr;
		for (u32 p = 0; p < m_RegistryPageCount; ++p)
		{
			// An entry does not store its slot number, so the page is found by address and the
			// number worked out from it. The page stays allocated for reuse.
			if (entry >= m_RegistryPages[p] && entry < m_RegistryPages[p] + kRegistryEntriesPerPage)
			{
				m_FreeRegistrySlots.PushBack(p * kRegistryEntriesPerPage + u32(entry - m_RegistryPages[p]));
				break;
			}
		}
		--m_RegistryUsedCount;
	}

	void	CParticleMediumCollection::_FreeRegistry()
	{
		TWriteLockScope<CRWLock>	lock(m_EffectRegistryLock);
		for (u32 p = 0; p < m_RegistryPageCount; ++p)
		{
			for (u32 s = 0; s < kRegistryEntriesPerPage; ++s)
			{
				SEffectRegistryEntry	&entry = m_RegistryPages[p][s];
				// An effect that outlives the registry would otherwise still call back into this
				// collection.
				if (entry.m_Effect != nullptr)
					const_cast<CParticleEffect*>(entry.m_Effect)->m_OnUnlink.Remove(UnlinkListener(this));
				FreeMediumList(entry);
				// The entries were built by placement new in raw memory, so they are destroyed by
				// hand before the pages go.
				entry.~SEffectRegistryEntry();
			}
		}
		MediumsInternal::FreePages(m_RegistryPages, m_RetiredRegistryPages, m_RegistryPageCount, m_RegistryPageCapacity);
		m_RegistryUsedCount = 0;
		m_FreeRegistrySlots.Clean();
	}

	// True means the effect has an entry with its full medium list. With force, an existing entry
	// gets a newly built list; if that build fails, the old entry is dropped too.
	bool	CParticleMediumCollection::InstallEffect(CParticleEffect *effect, bool force)
	{
		if (effect == nullptr)
			return false;
		const EffectInternal::CAssetScope	asset(effect);
		if (!force && FindEffectRegistryEntry(effect) != nullptr)
			return true;

		// One medium per layer of the effect's compiled layers, in order; the
		// first layer without a medium fails the install.
		const TRefPtr<CEventConnectionMap>	map = effect->ConnectionMap();
		const u32	layerCount = map != nullptr ? map->m_LayerSlots.Count() : 0;
		CParticleMedium	**mediums = layerCount != 0 ? static_cast<CParticleMedium**>(Mem::_RawAlloc(sizeof(CParticleMedium*) * layerCount, 8)) : nullptr;
		// An effect with no layers installs with a null list and a count of zero; one with no
		// connection map fails.
		bool	ok = map != nullptr && (layerCount == 0 || mediums != nullptr);
		for (u32 i = 0; ok && i < layerCount; ++i)
		{
			CParticleDescriptor	*descriptor = map->m_LayerSlots[i].m_Descriptor.Get();
			// The registry lock is not held here, as creating a medium takes other locks and calls
			// listeners. Mediums made before a failing layer stay in the collection.
			mediums[i] = descriptor != nullptr ? FindOrCreateCompatibleMedium(descriptor) : nullptr;
			ok = mediums[i] != nullptr;
		}

		bool	stored = false;
		{
			TWriteLockScope<CRWLock>	lock(m_EffectRegistryLock);
			// Looked up afresh, since another thread may have installed or unlinked the effect
			// while the mediums were being gathered.
			SEffectRegistryEntry	*entry = const_cast<SEffectRegistryEntry*>(_FindEffectRegistryEntryLocked(effect));
			if (entry != nullptr && !ok)
			{
				effect->m_OnUnlink.Remove(UnlinkListener(this));
				_FreeRegistryEntry(entry);
			}
			else if (entry == nullptr && ok)
			{
				// A new entry listens to the effect's unlink.
				entry = _TakeRegistrySlot();
				// Without its listener an entry would keep pointing at the effect after the
				// unlink, so the slot is given back.
				if (entry != nullptr && !effect->m_OnUnlink.Add(UnlinkListener(this)))
				{
					_FreeRegistryEntry(entry);
					entry = nullptr;
				}
				ok = entry != nullptr;
			}
			if (entry != nullptr && ok)
			{
				MediumsInternal::MarkEventLoops(*map, mediums, layerCount);
				FreeMediumList(*entry);
				entry->m_Effect = effect;
				// The entry owns the array from here on; stored keeps the end of the method from
				// freeing it.
				entry->m_Mediums = mediums;
				entry->m_MediumCount = layerCount;
				entry->m_MediumCapacity = layerCount;
				entry->m_ConnectionMap = map;
				stored = true;
			}
		}
		if (!stored)
			Mem::_RawFree(mediums);
		return ok;
	}

	void	CParticleMediumCollection::_OnEffectUnlinked(CParticleEffect *effect)
	{
		// The references keep the instances alive once the list lock is released.
		TArray<PParticleEffectInstance>	detached;
		{
			CCriticalSectionScope	lock(m_EffectListLock);
			for (CEffectID id = 0; id < EffectTableSlotCount(); ++id)
			{
				CParticleEffectInstance	*instance = _EffectSlot(id);
				if (instance != nullptr && instance->Effect() == effect)
					detached.PushBack(PParticleEffectInstance(instance));
			}
		}
		// The instances let go of their rows (outside the list lock: detaching
		// removes them).
		for (const PParticleEffectInstance &instance : detached)
			instance->_OnEffectDestroyed();
		// Taken only after the list lock is released and the instances are detached, so the two
		// locks are not nested here.
		TWriteLockScope<CRWLock>	lock(m_EffectRegistryLock);
		effect->m_OnUnlink.Remove(UnlinkListener(this));
		if (SEffectRegistryEntry *entry = const_cast<SEffectRegistryEntry*>(_FindEffectRegistryEntryLocked(effect)))
			_FreeRegistryEntry(entry);
	}
}
