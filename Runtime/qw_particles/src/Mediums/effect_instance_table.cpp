// The effect-instance table of a medium collection: effect IDs, the
// references particles hold on their instance, pending dead instances, kills
// and deferred start queries.
#include "ps_mediums.h"
#include "ps_updater_cpu.h"
#include "ps_effect_instance.h"
#include "mediums_internal.h"

#include "kr_assert.h"
#include "kr_mem.h"
#include "kr_profiler_scope.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		constexpr u32	kPagePointerGrowth = 512;

		// Never below zero: a detached instance may already have lost its counts.
		// The new value.
		u32	SubtractClamped(u32 &counter, u32 count)
		{
			// A failed exchange reloads value, so the clamp is worked out again from the current
			// count. With 5 and a count of 3 the result is 2; with 2 and a count of 3 it is 0.
			// When nothing would change (count 0, or a counter already at 0) the loop ends without
			// a write. A result of 0 therefore does not prove that this call took the last
			// reference.
			u32	value = __atomic_load_n(&counter, __ATOMIC_ACQUIRE);
			u32	next;
			do
			{
				next = value > count ? value - count : 0;
			} while (value != next && !__atomic_compare_exchange_n(&counter, &value, next, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
			return next;
		}

		// Calls fn(id, n) for each run of n equal valid IDs.
		template<typename F>
		void	ForEachRun(TMemoryView<const CEffectID> ids, F fn)
		{
			u32	i = 0;
			while (i < ids.Count())
			{
				const CEffectID	id = ids[i];
				u32				n = 1;
				// Only neighbours are merged: 7 7 7 4 7 gives (7, 3), (4, 1), (7, 1), so fn must
				// cope with an ID that comes back later.
				while (i + n < ids.Count() && ids[i + n] == id)
					++n;
				if (IsValidEffectID(id))
					fn(id, n);
				i += n;
			}
		}
	}

	//----------------------------------------------------------------------------
	// Slots

	CParticleEffectInstance	*CParticleMediumCollection::_EffectSlot(CEffectID id) const
	{
		// Lookup takes no lock, so it may run beside a registration or a removal. The pointer
		// comes without a reference: a caller that uses it beyond the effect-list lock has to hold
		// one of its own.
		if (!IsValidEffectID(id))
			return nullptr;
		// The count is published after the page-pointer array that holds it.
		const u32	page = id / kEffectsPerPage;
		if (page >= __atomic_load_n(&m_EffectPageCount, __ATOMIC_ACQUIRE))
			return nullptr;
		CParticleEffectInstance	**slots = __atomic_load_n(&m_EffectPages, __ATOMIC_ACQUIRE)[page];
		return __atomic_load_n(&slots[id % kEffectsPerPage], __ATOMIC_ACQUIRE);
	}

	CParticleEffectInstance	*CParticleMediumCollection::EffectInstance(CEffectID id) const
	{
		return _EffectSlot(id);
	}

	bool	CParticleMediumCollection::_OpenEffectPage()
	{
		// Keeps the row count, pages times kEffectsPerPage, within 32 bits after one more page.
		if (m_EffectPageCount == 0xFFFFFFFFu / kEffectsPerPage)
			return false;
		// Each step that can fail comes before the page count is raised, so a failure leaves the
		// table with the pages it had. The room reserved here lets all IDs of the new page be
		// pushed below.
		if (!m_FreeEffectIDs.Reserve(u64(m_FreeEffectIDs.Count()) + kEffectsPerPage))
			return false;
		if (!MediumsInternal::ReservePagePointer(m_EffectPages, m_RetiredEffectPages, m_EffectPageCount, m_EffectPageCapacity, kPagePointerGrowth))
			return false;
		CParticleEffectInstance	**page = static_cast<CParticleEffectInstance**>(Mem::_RawAlloc(sizeof(CParticleEffectInstance*) * kEffectsPerPage, 64));
		if (page == nullptr)
			return false;
		// A null slot means a free ID; lock-free lookups must find nulls here as soon as the page
		// is published.
		memset(page, 0, sizeof(CParticleEffectInstance*) * kEffectsPerPage);
		m_EffectPages[m_EffectPageCount] = page;
		const CEffectID	first = m_EffectPageCount * kEffectsPerPage;
		// The release store comes after the page pointer and its zeroed slots are written: a
		// lookup that sees the new count also sees both.
		__atomic_store_n(&m_EffectPageCount, m_EffectPageCount + 1, __ATOMIC_RELEASE);
		// The lowest ID of the page is taken next.
		for (u32 i = kEffectsPerPage; i-- > 0; )
			m_FreeEffectIDs.PushBack(first + i);
		return true;
	}

	void	CParticleMediumCollection::_FreeEffectSlot(CEffectID id)
	{
		// Runs under the effect-list lock and does not check the range, so the ID must come from
		// an opened page. An empty slot returns early, which keeps an ID from being pushed twice
		// on the free stack.
		CParticleEffectInstance	**slots = m_EffectPages[id / kEffectsPerPage];
		CParticleEffectInstance	*instance = slots[id % kEffectsPerPage];
		if (instance == nullptr)
			return;
		__atomic_store_n(&slots[id % kEffectsPerPage], static_cast<CParticleEffectInstance*>(nullptr), __ATOMIC_RELEASE);
		__atomic_fetch_sub(&m_EffectCount, 1u, __ATOMIC_ACQ_REL);
		// Out of memory here only loses the ID for reuse (the stack was reserved
		// for whole pages).
		m_FreeEffectIDs.PushBack(id);
		// Gives back the reference taken in RegisterEffectInstance. It goes last, after the slot
		// is cleared, because it may be the instance's last one.
		instance->_RemoveRef();
	}

	void	CParticleMediumCollection::_RemoveStartQuery(CEffectID id)
	{
		// Runs from the end so that a removal does not disturb the indexes still to be visited. It
		// goes on after a match, so every query of the ID goes.
		for (u32 i = m_EffectStartQueries.Count(); i-- > 0; )
		{
			if (m_EffectStartQueries[i].m_ID == id)
				m_EffectStartQueries.RemoveUnordered(i);
		}
	}

	//----------------------------------------------------------------------------
	// Registration and removal

	CEffectID	CParticleMediumCollection::RegisterEffectInstance(CParticleEffectInstance *instance, bool queueStart, float startAge, float startQueryTime)
	{
		if (instance == nullptr)
			return kInvalidEffectID;
		CCriticalSectionScope	lock(m_EffectListLock);
		// A page is opened only when no freed ID is left, so IDs are reused before the table
		// grows.
		if (m_FreeEffectIDs.Empty() && !_OpenEffectPage())
			return kInvalidEffectID;
		const CEffectID	id = m_FreeEffectIDs.PopBackAndGet();
		instance->_AddRef();
		__atomic_store_n(&m_EffectPages[id / kEffectsPerPage][id % kEffectsPerPage], instance, __ATOMIC_RELEASE);
		__atomic_fetch_add(&m_EffectCount, 1u, __ATOMIC_ACQ_REL);
		bool	ok = !queueStart || m_EffectStartQueries.PushBack(SStartQuery{ id, startQueryTime }) != kInvalidIndex;
		// The data grows to cover all opened pages at once, so later registrations in the same
		// page need no resize.
		const u32	rows = m_EffectPageCount * kEffectsPerPage;
		if (ok && m_EffectData.RowCapacity() < rows)
		{
			// The effect-list lock is already held here. _EnsureColumns takes the two locks in
			// this same order, which must stay so to avoid a deadlock.
			m_EffectData.LockWrite();
			ok = m_EffectData.Resize(rows);
			m_EffectData.UnlockWrite();
		}
		// Undoes the steps above: the query goes, then _FreeEffectSlot clears the slot, lowers the
		// count, returns the ID and drops the table's reference.
		if (!ok)
		{
			_RemoveStartQuery(id);
			_FreeEffectSlot(id);
			return kInvalidEffectID;
		}
		// The effect-list lock keeps resizes and column creations away from the row.
		m_EffectData._WriteNewRow(id, startAge, instance->TimeScale(), instance->LODBias(), instance->Visible() ? 1 : 0);
		return id;
	}

	bool	CParticleMediumCollection::RemoveEffectInstanceImmediate(CEffectID id)
	{
		CParticleEffectInstance	*instance = nullptr;
		{
			CCriticalSectionScope	lock(m_EffectListLock);
			instance = _EffectSlot(id);
			// The claim is tested last, so an instance still referenced by particles is refused
			// without leaving its ID marked as being removed.
			if (instance == nullptr || instance->Refs() != 0 || !_ClaimRemoval(id))
				return false;
			// This reference keeps the instance alive after the table drops its own;
			// _FinishRemoval gives it back.
			instance->_AddRef();
		}
		_FinishRemoval(&id, &instance, 1);
		return true;
	}

	// Call it under the effect-list lock. A claim lasts until _FinishRemoval takes the ID out
	// again. If the ID cannot be stored there is no claim, and the caller leaves the instance in
	// place.
	bool	CParticleMediumCollection::_ClaimRemoval(CEffectID id)
	{
		// Two removers of one ID (or an ID listed twice) notify its instance once.
		return !m_RemovingEffects.Contains(id) && m_RemovingEffects.PushBack(id) != kInvalidIndex;
	}

	void	CParticleMediumCollection::_ThreadSafeEffectList_RemoveImmediate(TMemoryView<const CEffectID> ids)
	{
		QW_PROFILE_SCOPE("_ThreadSafeEffectList_RemoveImmediate");
		// Works in fixed stack arrays and lets go of the lock between chunks: 35 IDs are handled
		// as 16, 16 and 3.
		constexpr u32	kChunk = 16;
		for (u32 base = 0; base < ids.Count(); base += kChunk)
		{
			CParticleEffectInstance	*instances[kChunk];
			CEffectID				claimed[kChunk];
			u32						count = 0;
			{
				CCriticalSectionScope	lock(m_EffectListLock);
				for (u32 i = base; i < ids.Count() && i < base + kChunk; ++i)
				{
					CParticleEffectInstance	*instance = _EffectSlot(ids[i]);
					// References are not tested here, unlike in RemoveEffectInstanceImmediate:
					// whoever passes the IDs has decided that they go.
					if (instance == nullptr || !_ClaimRemoval(ids[i]))
						continue;
					instance->_AddRef();
					instances[count] = instance;
					claimed[count++] = ids[i];
				}
			}
			_FinishRemoval(claimed, instances, count);
		}
	}

	// Expects claimed IDs, each with a reference held on its instance, and no effect-list lock
	// held. The order matters: notify, drop queued spawns, free the slot and row, then release the
	// references.
	void	CParticleMediumCollection::_FinishRemoval(const CEffectID *ids, CParticleEffectInstance *const *instances, u32 count)
	{
		if (count == 0)
			return;
		// The instances hear of it outside the locks (they may call the host);
		// their rows are still theirs meanwhile.
		for (u32 i = 0; i < count; ++i)
			instances[i]->_OnRemovedFromMedCol();
		// Spawns still queued for an ID must not reach its next owner.
		if (__atomic_load_n(&m_MediumListCount, __ATOMIC_ACQUIRE) != 0)
		{
			const CStringId	cpu = CParticleUpdater_CPU::StaticUpdaterClass();
			TReadLockScope<CRWLock>	mediums(m_MediumsLock);
			for (const PParticleMedium &medium : m_ParticleMediums)
			{
				CParticleUpdater	*updater = medium->Updater();
				// The class test is what makes the cast below valid; mediums with another updater
				// are passed over.
				if (updater == nullptr || updater->UpdaterClass() != cpu)
					continue;
				for (u32 i = 0; i < count; ++i)
					static_cast<CParticleUpdater_CPU*>(updater)->_DropSpawnsOf(ids[i]);
			}
		}
		{
			// The effect-list lock keeps resizes and column creations away from
			// the rows it resets.
			CCriticalSectionScope	lock(m_EffectListLock);
			u32	nonUnit = 0;
			for (u32 i = 0; i < count; ++i)
			{
				// The scale must be read before the row is reset. Written as a negated equality,
				// the test also counts a NaN as non-unit. Scales of 1, 0.5 and 2 give 2, and the
				// counter is lowered by 2 below; the age pass takes its unit-scale shortcut only
				// when that counter is 0.
				nonUnit += m_EffectData.HasRow(ids[i]) && !(m_EffectData.TimeScale(ids[i]) == 1.0f) ? 1 : 0;
				_FreeEffectSlot(ids[i]);
				_RemoveStartQuery(ids[i]);
				m_EffectData._ResetRowToDefault(ids[i]);
				// The claim ends under the same lock that frees the ID, so a new owner of the ID
				// never finds it still marked as being removed.
				m_RemovingEffects.RemoveElementUnordered(ids[i]);
			}
			if (nonUnit != 0)
				m_EffectData.WriteGeneration()._AddNonUnitTimeScale(-s32(nonUnit));
		}
		// Done outside the lock, since the last reference may destroy the instance here.
		for (u32 i = 0; i < count; ++i)
			instances[i]->_RemoveRef();
	}

	u32	CParticleMediumCollection::StartQueryCount()
	{
		CCriticalSectionScope	lock(m_EffectListLock);
		return m_EffectStartQueries.Count();
	}

	u32	CParticleMediumCollection::PendingDeadCount()
	{
		CCriticalSectionScope	lock(m_PendingDeadLock);
		return m_PendingDeadEffects.Count();
	}

	//----------------------------------------------------------------------------
	// References

	void	CParticleMediumCollection::IncrementEffectIDRefs(CEffectID id, u32 count, bool alsoSecondary)
	{
		CParticleEffectInstance	*instance = _EffectSlot(id);
		if (instance == nullptr || count == 0)
			return;
		// m_Refs counts all references, and m_SpawnRefs the part of them that is secondary. A
		// secondary reference is therefore added to both, and has to be taken from both.
		__atomic_fetch_add(&instance->m_Refs, count, __ATOMIC_ACQ_REL);
		if (alsoSecondary)
			__atomic_fetch_add(&instance->m_SpawnRefs, count, __ATOMIC_ACQ_REL);
	}

	void	CParticleMediumCollection::_IncrementEffectIDRefsIFN(TMemoryView<const CEffectID> ids, bool alsoSecondary)
	{
		// KillEffectInstances marks the write generation, so a kill shows up in this check only
		// once that generation has been rotated into the read one.
		const CEffectInstanceBufferedData	&read = m_EffectData.ReadGeneration();
		ForEachRun(ids, [&](CEffectID id, u32 n)
		{
			CParticleEffectInstance	*instance = _EffectSlot(id);
			if (instance == nullptr)
				return;
			// A killed instance gets no new particles.
			QW_RELEASE_ASSERT_MESSAGE(id >= read.m_RowCount || (read.State(id) & StateDataBit_KillSwitch) == 0, "%s",
							  "(effectSOA_StateData[rawID.ToIndex()] & CEffectInstanceData::StateDataBit_KillSwitch) == 0");
			// One atomic add serves a whole run: 200 particles of one instance cost a single add
			// of 200.
			__atomic_fetch_add(&instance->m_Refs, n, __ATOMIC_ACQ_REL);
			if (alsoSecondary)
				__atomic_fetch_add(&instance->m_SpawnRefs, n, __ATOMIC_ACQ_REL);
		});
	}

	void	CParticleMediumCollection::DecrementEffectIDRefs(CEffectID id, u32 count, bool alsoSecondary)
	{
		CParticleEffectInstance	*instance = _EffectSlot(id);
		if (instance == nullptr || count == 0)
			return;
		if (alsoSecondary)
			SubtractClamped(instance->m_SpawnRefs, count);
		// An instance already at zero is not queued again; only a count that was seen above zero
		// and now reaches zero makes it pending.
		const u32	before = instance->Refs();
		if (before != 0 && SubtractClamped(instance->m_Refs, count) == 0)
			QueuePendingDeadEffects(TMemoryView<const CEffectID>(&id, 1));
	}

	void	CParticleMediumCollection::DecrementEffectIDRefs(TMemoryView<const CEffectID> ids, bool alsoSecondary)
	{
		CEffectID	dead[kPendingDeadBatch];
		u32			deadCount = 0;
		ForEachRun(ids, [&](CEffectID id, u32 n)
		{
			CParticleEffectInstance	*instance = _EffectSlot(id);
			if (instance == nullptr)
				return;
			if (alsoSecondary)
				SubtractClamped(instance->m_SpawnRefs, n);
			if (instance->Refs() == 0 || SubtractClamped(instance->m_Refs, n) != 0)
				return;
			// The buffer is emptied as soon as it is full, so the index stays in range and the
			// pending lock is taken once per batch instead of once per ID.
			dead[deadCount++] = id;
			if (deadCount == kPendingDeadBatch)
			{
				QueuePendingDeadEffects(TMemoryView<const CEffectID>(dead, deadCount));
				deadCount = 0;
			}
		});
		if (deadCount != 0)
			QueuePendingDeadEffects(TMemoryView<const CEffectID>(dead, deadCount));
	}

	void	CParticleMediumCollection::QueuePendingDeadEffects(TMemoryView<const CEffectID> ids)
	{
		if (ids.Empty())
			return;
		// May be taken while the effect-list lock is held, as ProcessPendingDeadEffects and
		// _DropSecondaryReferences do. The opposite order would risk a deadlock.
		CCriticalSectionScope	lock(m_PendingDeadLock);
		// An ID that cannot be stored is dropped (its instance stays until Clear).
		for (const CEffectID id : ids)
			m_PendingDeadEffects.PushBack(id);
	}

	void	CParticleMediumCollection::ProcessPendingDeadEffects()
	{
		TArray<CEffectID>	pending;
		{
			CCriticalSectionScope	list(m_EffectListLock);
			CCriticalSectionScope	dead(m_PendingDeadLock);
			if (m_PendingDeadEffects.Empty())
				return;
			pending = std::move(m_PendingDeadEffects);
			// Only what is still dead: a reference taken since keeps it.
			for (u32 i = pending.Count(); i-- > 0; )
			{
				const CParticleEffectInstance	*instance = _EffectSlot(pending[i]);
				if (instance == nullptr || instance->Refs() != 0)
					pending.RemoveUnordered(i);
			}
		}
		// Runs after both locks are released: the removal takes the effect-list lock itself and
		// calls the instances, which may reach the host.
		_ThreadSafeEffectList_RemoveImmediate(pending.View());
	}

	//----------------------------------------------------------------------------
	// Kills and start queries

	void	CParticleMediumCollection::KillEffectInstances(TMemoryView<const CEffectID> ids)
	{
		QW_PROFILE_SCOPE("KillEffectInstances");
		bool	any = false;
		{
			CCriticalSectionScope	lock(m_EffectListLock);
			// The read side is enough to set bits in single rows; it keeps Update from rotating
			// the generations halfway through.
			m_EffectData.LockRead();
			CEffectInstanceBufferedData	&g = m_EffectData.WriteGeneration();
			CEffectID	previous = kInvalidEffectID;
			for (const CEffectID id : ids)
			{
				// A cheap skip for runs of one ID. A repeat further on only sets the same bit
				// again.
				if (id == previous)
					continue;
				previous = id;
				if (_EffectSlot(id) == nullptr || id >= g.m_RowCount)
					continue;
				g.SetStateBits(id, StateDataBit_KillSwitch);
				any = true;
			}
			m_EffectData.UnlockRead();
		}
		// Raised after the bits are written, and only if at least one live instance was marked.
		if (any)
			__atomic_exchange_n(&m_KillRequested, 1u, __ATOMIC_ACQ_REL);
	}

	void	CParticleMediumCollection::_RunStartQueries()
	{
		CCriticalSectionScope	lock(m_EffectListLock);
		// Queries run in order; an instance removed since, or being removed,
		// took its query with it.
		TArray<SStartQuery>	queries = std::move(m_EffectStartQueries);
		for (const SStartQuery &query : queries)
		{
			CParticleEffectInstance	*instance = _EffectSlot(query.m_ID);
			if (instance == nullptr || _IsBeingRemoved(query.m_ID))
				continue;
			// The start during the update took holds without spawning; the real
			// queries take their own, then those holds go.
			const TRefPtr<CParticleEffectInstance>	hold(instance);
			// The exchange takes the holds and zeroes them in one step, so they are given back
			// once.
			const u32	firstPass = __atomic_exchange_n(&instance->m_DeferredHolds, 0u, __ATOMIC_ACQ_REL);
			if ((instance->Flags() & CParticleEffectInstance::Flag_Running) != 0)
			{
				bool	spawned = false;
				instance->_QueueLayerSpawnQueries(false, spawned, query.m_Time);
			}
			// Must follow the queries. With 2 holds and 3 new references the count goes 2, 5, 3;
			// dropping first would take it to 0 and queue a starting instance as dead. An instance
			// that no longer runs queues no spawns but still gives its holds back.
			DecrementEffectIDRefs(query.m_ID, firstPass, true);
		}
	}

	void	CParticleMediumCollection::_DropSecondaryReferences()
	{
		CCriticalSectionScope	lock(m_EffectListLock);
		m_EffectStartQueries.Clear();
		const u32	wanted = EffectCount();
		u32			seen = 0;
		for (CEffectID id = 0; id < EffectTableSlotCount() && seen < wanted; ++id)
		{
			CParticleEffectInstance	*instance = _EffectSlot(id);
			if (instance == nullptr)
				continue;
			++seen;
			// The deferred holds are part of the secondary references removed below; left in
			// place, they could be subtracted a second time.
			__atomic_store_n(&instance->m_DeferredHolds, 0u, __ATOMIC_RELEASE);
			const u32	secondary = instance->SpawnRefs();
			SubtractClamped(instance->m_SpawnRefs, secondary);
			// With 10 references of which 4 are secondary, 6 remain. An instance that had none at
			// all also yields 0 here and is queued too, unlike in DecrementEffectIDRefs.
			if (SubtractClamped(instance->m_Refs, secondary) == 0)
				QueuePendingDeadEffects(TMemoryView<const CEffectID>(&id, 1));
		}
	}

	void	CParticleMediumCollection::_FreeEffectTable()
	{
		CCriticalSectionScope	lock(m_EffectListLock);
		for (u32 p = 0; p < m_EffectPageCount; ++p)
		{
			for (u32 s = 0; s < kEffectsPerPage; ++s)
			{
				CParticleEffectInstance	*instance = m_EffectPages[p][s];
				if (instance == nullptr)
					continue;
				// The instance outlives the collection: it must not call back.
				instance->m_ID = kInvalidEffectID;
				instance->_RemoveRef();
			}
		}
		// The table's references are given back first, because the slots are where those instances
		// are found.
		MediumsInternal::FreePages(m_EffectPages, m_RetiredEffectPages, m_EffectPageCount, m_EffectPageCapacity);
		m_EffectCount = 0;
		m_FreeEffectIDs.Clean();
		m_EffectStartQueries.Clean();
	}

	//----------------------------------------------------------------------------
	// Attribute rows

	bool	CParticleMediumCollection::_EnsureColumns(TMemoryView<const SAttributeColumn> columns, CEffectID id)
	{
		// The usual case, with all columns present, ends under the read side. An ID without a row
		// counts as missing too, and then fails in the second pass.
		bool	missing = false;
		m_EffectData.LockRead();
		const CEffectInstanceBufferedData	&g = m_EffectData.WriteGeneration();
		missing = id >= g.m_RowCount;
		for (u32 i = 0; !missing && i < columns.Count(); ++i)
			missing = CEffectInstanceBufferedData::IsValueSize(columns[i].m_ByteSize) && !g.HasAttributeColumn(columns[i].m_ByteSize, columns[i].m_Column);
		m_EffectData.UnlockRead();
		if (!missing)
			return true;
		// Registrations write rows under the effect-list lock alone: a column is
		// created under both.
		CCriticalSectionScope	list(m_EffectListLock);
		m_EffectData.LockWrite();
		// Fetched again, as the rows and the write generation may have changed between the two
		// locks. Columns of an unsupported size are skipped in both passes, and columns created
		// before a failure stay.
		CEffectInstanceBufferedData	&w = m_EffectData.WriteGeneration();
		bool	ok = id < w.m_RowCount;
		for (u32 i = 0; ok && i < columns.Count(); ++i)
		{
			if (CEffectInstanceBufferedData::IsValueSize(columns[i].m_ByteSize))
				ok = w.EnsureAttributeColumn(columns[i].m_ByteSize - 1, columns[i].m_Column);
		}
		m_EffectData.UnlockWrite();
		return ok;
	}

	void	CParticleMediumCollection::WriteEffectAttributes(TMemoryView<const SAttributeColumn> columns, const u8 *values, CEffectID id)
	{
		// The columns are ensured before the read side is taken, because creating one needs the
		// write side.
		if (!IsValidEffectID(id) || values == nullptr || !_EnsureColumns(columns, id))
			return;
		TReadLockScope<CEffectInstanceData>	lock(m_EffectData);
		m_EffectData.WriteGeneration().WriteEffectAttributes(columns, values, id);
	}

	void	CParticleMediumCollection::ReadEffectAttributes(TMemoryView<const SAttributeColumn> columns, u8 *values, CEffectID id)
	{
		if (values == nullptr)
			return;
		// Reads the write generation, so a value the host has just written is seen at once,
		// without waiting for the next update.
		TReadLockScope<CEffectInstanceData>	lock(m_EffectData);
		m_EffectData.WriteGeneration().ReadEffectAttributes(columns, values, id);
	}

	bool	CParticleMediumCollection::WriteEffectAttribute(u32 byteSize, u32 column, CEffectID id, const void *value)
	{
		const SAttributeColumn	c{ byteSize, column };
		if (!IsValidEffectID(id) || !CEffectInstanceBufferedData::IsValueSize(byteSize) || value == nullptr ||
			!_EnsureColumns(TMemoryView<const SAttributeColumn>(&c, 1), id))
			return false;
		TReadLockScope<CEffectInstanceData>	lock(m_EffectData);
		return m_EffectData.WriteGeneration().WriteAttribute(byteSize, column, id, value);
	}

	bool	CParticleMediumCollection::ReadEffectAttribute(u32 byteSize, u32 column, CEffectID id, void *out)
	{
		const SAttributeColumn	c{ byteSize, column };
		// Even a read creates a missing column, so it can take the write side and must not be
		// called with the data locked.
		if (!IsValidEffectID(id) || !CEffectInstanceBufferedData::IsValueSize(byteSize) || out == nullptr ||
			!_EnsureColumns(TMemoryView<const SAttributeColumn>(&c, 1), id))
			return false;
		TReadLockScope<CEffectInstanceData>	lock(m_EffectData);
		// Clears 16 bytes whatever the value's size, so out needs room for 16 even for a 4-byte
		// value.
		memset(out, 0, 16);
		return m_EffectData.WriteGeneration().ReadAttributeValue(byteSize, column, id, out);
	}

	const SEffectInstanceTransforms	*CParticleMediumCollection::EffectInstanceData(CEffectID id) const
	{
		if (!m_EffectData.Contains(id))
			return nullptr;
		const SEffectInstanceTransforms	&record = m_EffectData.TransformRecords()[id];
		// The pointer leads into the record array and is not a copy. A record without a matrix
		// counts as no data.
		return record.m_Transforms != nullptr ? &record : nullptr;
	}
}
