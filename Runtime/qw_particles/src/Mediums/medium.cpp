// A particle medium: its binding to a layer descriptor, the rebuild of its
// updater and storage, its LOD copy and its activity.
#include "ps_mediums.h"
#include "ps_updater_cpu.h"
#include "ps_updater_tasks.h"
#include "ps_descriptor.h"
#include "ps_particles.h"
#include "ps_particle_declaration.h"

#include "cp_value_types.h"
#include "kr_caps_cpu.h"
#include "kr_log.h"
#include "kr_mem.h"
#include "kr_profiler_scope.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// Minimum above maximum, so the box holds no point. It lives at namespace scope because
		// Bounds() and ExpandedBounds() return it by reference when a medium has no storage.
		const CAABB	kEmptyBox(CFloat3(FLT_MAX), CFloat3(-FLT_MAX));

		bool	DeclarationBuilt(const CParticleDescriptor *descriptor)
		{
			return descriptor->m_State == CParticleDescriptor::State_Built;
		}

		// A layer whose build completed: what an updater is made from.
		bool	HasCompiledLayer(const CParticleDescriptor *descriptor)
		{
			return DeclarationBuilt(descriptor) && descriptor->m_Usable;
		}

		typedef CParticleDescriptor::CListeners	CDescriptorListeners;

		// The method is a template argument, so the callback follows from the method and the
		// medium alone. Removing a listener builds the same callback again and no handle has to be
		// stored.
		template<void (CParticleMedium::*_Method)(CParticleDescriptor*)>
		CDescriptorListeners::SCallback	Listener(CParticleMedium *medium)
		{
			return CDescriptorListeners::Make<CParticleMedium, _Method>(medium);
		}

		// The manager that makes CPU updaters: the collection's own, or the
		// CPU manager of its automatic one.
		CParticleUpdateManager	*CPUManagerOf(CParticleMediumCollection *collection)
		{
			// A null collection gives a null manager. The class is compared before the
			// static_cast, because that cast checks nothing at run time.
			CParticleUpdateManager	*manager = collection != nullptr ? collection->UpdateManager() : nullptr;
			if (manager != nullptr && manager->UpdaterClass() == CParticleUpdateManager::StaticAutoClass())
				return static_cast<CParticleUpdateManager_Auto*>(manager)->CPUManager();
			return manager;
		}
	}

	// The id is built on the first call and shared from then on. Writers and readers of the stream
	// have to use this name, since the reference counting finds the ids through it.
	CStringId	CParticleMedium::EffectIDStreamName()
	{
		static const CStringId	kId("EffectID");
		return kId;
	}

	//----------------------------------------------------------------------------
	// Lifetime

	CParticleMedium::CParticleMedium(CParticleMediumCollection *collection)
	:	m_Collection(collection)
	{
		// Every layer's particles know their instance.
		SParticleStreamDef::SStream	effectID;
		effectID.m_StorageSize = sizeof(CEffectID);
		effectID.m_Type = BaseType_Int;
		effectID.m_NameId = EffectIDStreamName();
		m_DefaultStreamDef.m_Streams.PushBack(effectID);
		if (m_Collection != nullptr)
		{
			// This count is taken back once, either in the destructor or in _DetachFromCollection,
			// which clears m_Collection so that the destructor cannot subtract again.
			m_Collection->_AddStatsCounter(CParticleMediumCollection::kStatsCounter_Mediums, 1);
			SetEnableStats(m_Collection->StatsEnabled());
		}
	}

	// Follows a layer without listening to its rebuilds. m_DescriptorListened is not set here,
	// which is how _RemoveDescriptorListeners knows that there is no rebuild listener to take off.
	CParticleMedium::CParticleMedium(CParticleMediumCollection *collection, const TRefPtr<CParticleDescriptor> &followed)
	:	CParticleMedium(collection)
	{
		CParticleDescriptor	*descriptor = followed.Get();
		if (descriptor == nullptr)
			return;
		descriptor->_AddListenerRef();
		m_Descriptor = descriptor;
		// Followed for its destruction and its LOD distances, not its rebuilds.
		descriptor->m_OnDestroyed.Add(Listener<&CParticleMedium::_OnDescriptorDestroyed>(this));
		descriptor->m_OnLODSettingsChanged.Add(Listener<&CParticleMedium::_OnLODSettingsChanged>(this));
		_OnLODSettingsChanged(descriptor);
	}

	// Builds a medium with its CPU updater and main memory storage at once, without going through
	// _Rebuild or waiting for a rebuild notice. A null descriptor is accepted and gives the
	// default stream layout. Any failed step returns null and the half-made medium goes with its
	// last reference.
	TRefPtr<CParticleMedium>	CParticleMedium::Create(CParticleMediumCollection *collection, const TRefPtr<CParticleDescriptor> &descriptor)
	{
		TRefPtr<CParticleMedium>	medium = Mem::New<CParticleMedium>(collection, descriptor);
		// The constructor pushes one stream, so an empty list means that the push failed and
		// particles would have nowhere to keep their instance.
		if (medium == nullptr || medium->m_DefaultStreamDef.m_Streams.Empty())
			return nullptr;
		PParticleStorage					storage = Mem::New<CParticleStorage_MainMemory>();
		TRefPtr<CParticleUpdater_CPU>		updater = Mem::New<CParticleUpdater_CPU>(CPUManagerOf(collection), medium.Get());
		const CParticleDescriptor	*d = descriptor.Get();
		const SParticleStreamDef	*streams = d != nullptr && d->m_StreamDef != nullptr ? d->m_StreamDef : &medium->m_DefaultStreamDef;
		if (storage == nullptr || updater == nullptr ||
			!storage->BindStreamDef(streams, d != nullptr ? &d->m_Declaration : nullptr, d != nullptr ? &d->m_Implementation : nullptr,
									d != nullptr ? d->m_PreferredStorageSize : 0))
			return nullptr;
		storage->SetEnableBounds(collection != nullptr && collection->BoundsEnabled());
		medium->m_Storage = storage;
		medium->m_Updater = updater;
		return medium;
	}

	// Listeners come off first, so the descriptor can no longer call into a medium that is being
	// torn down. The descriptor's reference is released only after the updater and storage are
	// gone, because the storage was bound with pointers to the declaration and implementation
	// inside that descriptor.
	CParticleMedium::~CParticleMedium()
	{
		if (m_Descriptor != nullptr)
			_RemoveDescriptorListeners();
		// The updater keeps a plain pointer back to its medium: it goes first.
		m_Updater = nullptr;
		m_Storage = nullptr;
		if (m_Collection != nullptr)
			m_Collection->_AddStatsCounter(CParticleMediumCollection::kStatsCounter_Mediums, -1);
		if (m_Stats != nullptr)
			Mem::Delete(m_Stats);
		m_Stats = nullptr;
		if (m_Descriptor != nullptr)
			m_Descriptor->_RemoveListenerRef();
		m_Descriptor = nullptr;
		if (m_LODSettings != nullptr)
			Mem::Delete(m_LODSettings);
		if (m_Messages != nullptr)
			Mem::Delete(m_Messages);
	}

	// Used when the medium outlives its collection. Methods that use m_Collection test it for null
	// first, so a detached medium can still be queried and destroyed.
	void	CParticleMedium::_DetachFromCollection()
	{
		if (m_Collection != nullptr)
			m_Collection->_AddStatsCounter(CParticleMediumCollection::kStatsCounter_Mediums, -1);
		m_Collection = nullptr;
	}

	void	CParticleMedium::_AddDescriptorListeners()
	{
		m_Descriptor->m_OnRebuilt.Add(Listener<&CParticleMedium::_OnDescriptorRebuilt>(this));
		m_Descriptor->m_OnDestroyed.Add(Listener<&CParticleMedium::_OnDescriptorDestroyed>(this));
		m_Descriptor->m_OnLODSettingsChanged.Add(Listener<&CParticleMedium::_OnLODSettingsChanged>(this));
		m_DescriptorListened = true;
	}

	// Undoes either way of listening: the full set from _AddDescriptorListeners, or the two
	// listeners of the following constructor. It needs m_Descriptor, so callers test it and call
	// this before they replace or clear the pointer.
	void	CParticleMedium::_RemoveDescriptorListeners()
	{
		if (m_DescriptorListened)
			m_Descriptor->m_OnRebuilt.Remove(Listener<&CParticleMedium::_OnDescriptorRebuilt>(this));
		m_Descriptor->m_OnDestroyed.Remove(Listener<&CParticleMedium::_OnDescriptorDestroyed>(this));
		m_Descriptor->m_OnLODSettingsChanged.Remove(Listener<&CParticleMedium::_OnLODSettingsChanged>(this));
		m_DescriptorListened = false;
	}

	// Binds the medium to a layer and builds from it at once. The result tells whether the medium
	// now has both an updater and a storage; a layer that is not compiled leaves no updater and so
	// gives false.
	bool	CParticleMedium::SetDescriptor(CParticleDescriptor *descriptor)
	{
		if (descriptor == nullptr)
			return false;
		// Done even when the descriptor stays the same, since the listeners are added again below
		// and would otherwise be registered twice.
		if (m_Descriptor != nullptr)
			_RemoveDescriptorListeners();
		if (descriptor != m_Descriptor)
		{
			// The new descriptor gains its reference before the old one loses its own, and the
			// same descriptor set again keeps the single reference it has.
			descriptor->_AddListenerRef();
			if (m_Descriptor != nullptr)
				m_Descriptor->_RemoveListenerRef();
			m_Descriptor = descriptor;
		}
		_AddDescriptorListeners();
		_OnDescriptorRebuilt(descriptor);
		return m_Updater != nullptr && m_Storage != nullptr;
	}

	//----------------------------------------------------------------------------
	// Rebuilds

	u32	CParticleMedium::_ReleaseDroppedParticles(CParticleStorage *storage)
	{
		if (storage == nullptr || m_Collection == nullptr || storage->StorageClass() != CParticleStorage_MainMemory::StaticStorageClass())
			return 0;
		CParticleStorage_MainMemory	*main = static_cast<CParticleStorage_MainMemory*>(storage);
		// The main stream and both spawn streams hold references; the render
		// streams hold copies.
		CParticleStream_MainMemory	*streams[] = { main->MainStream(), &main->SpawnStream(0), &main->SpawnStream(1) };
		u32	dropped = 0;
		for (CParticleStream_MainMemory *stream : streams)
		{
			stream->LockPages();
			for (u32 p = 0; p < stream->PageCount(); ++p)
			{
				const CParticlePage	*page = stream->Page(p);
				const u32			count = page->Count();
				const u32			ids = page->StreamId(EffectIDStreamName());
				// Counted before the id check, so particles on a page without a usable id stream
				// still appear in the total although no reference is released for them.
				dropped += count;
				if (ids == kInvalidIndex || page->ElementSize(ids) != sizeof(CEffectID) || count == 0)
					continue;
				m_Collection->DecrementEffectIDRefs(TMemoryView<const CEffectID>(reinterpret_cast<const CEffectID*>(page->StreamData(ids)), count), true);
			}
			stream->UnlockPages();
		}
		return dropped;
	}

	// The updater goes before the storage it works on, and the references are released while the
	// pages can still be read.
	void	CParticleMedium::_DestroyUpdaterAndStorage()
	{
		m_Updater = nullptr;
		_ReleaseDroppedParticles(m_Storage.Get());
		m_Storage = nullptr;
	}

	// A layer that is not compiled costs the medium its updater but not its storage. A compiled
	// layer whose rebuild fails costs it both, so no particles run on with an updater made from
	// the previous build.
	void	CParticleMedium::_OnDescriptorRebuilt(CParticleDescriptor *descriptor)
	{
		if (descriptor == nullptr || !HasCompiledLayer(descriptor))
		{
			// The storage stays for the next successful build.
			m_Updater = nullptr;
			return;
		}
		// Comes before the test below, so that a medium whose updater sits out rebuilds still gets
		// the new LOD distances.
		_OnLODSettingsChanged(descriptor);
		if (m_Updater != nullptr && !m_Updater->TakesPartInRebuilds())
			return;
		if (_Rebuild(descriptor))
			return;
		_DestroyUpdaterAndStorage();
	}

	// Makes a new updater, finds or makes a storage for it, and swaps the pair in only when both
	// are bound. Each failure returns before m_Updater and m_Storage are assigned, which leaves
	// the caller to decide what becomes of the old ones.
	bool	CParticleMedium::_Rebuild(CParticleDescriptor *descriptor)
	{
		QW_PROFILE_SCOPE("_Rebuild");
		CParticleUpdateManager	*manager = m_Collection != nullptr ? m_Collection->UpdateManager() : nullptr;
		if (manager == nullptr)
			return false;
		if (m_Messages != nullptr)
			m_Messages->Clear();
		// Collected apart and appended afterwards, so m_Messages is allocated only when the build
		// had something to say.
		CMessageStream		messages;
		// The tasks of a running update may still hold the updater replaced here.
		if (m_Updater != nullptr)
			m_Updater->_UpdateFence();
		PParticleUpdater	updater = manager->CreateUpdater(this, descriptor->m_Declaration, descriptor, messages);
		if (messages.Count() != 0)
		{
			if (m_Messages == nullptr)
				m_Messages = Mem::New<CMessageStream>();
			if (m_Messages != nullptr)
				m_Messages->Append(messages);
		}
		if (updater == nullptr)
			return false;
		// Asked from the updater rather than taken from the collection, because an automatic
		// manager can hand out an updater that belongs to another manager. The storage has to
		// match the one that really made it.
		CParticleUpdateManager	*newManager = updater->UpdateManager();
		const u32				storageSize = descriptor->m_PreferredStorageSize;
		const SParticleStreamDef	*streams = descriptor->m_StreamDef != nullptr ? descriptor->m_StreamDef : &m_DefaultStreamDef;
		const SParticleDeclaration			*declaration = &descriptor->m_Declaration;
		const SParticleImplementationCache	*implementation = &descriptor->m_Implementation;

		PParticleStorage	storage;
		bool				replaced = false;
		// The storage, and with it the living particles, is kept only if the old and new updaters
		// come from the same manager class and the storage accepts the new layout. Otherwise a
		// fresh one is created.
		if (m_Storage != nullptr && m_Updater != nullptr && m_Updater->UpdateManager() != nullptr && newManager != nullptr &&
			m_Updater->UpdateManager()->ManagerClass() == newManager->ManagerClass() &&
			m_Storage->BindStreamDef(streams, declaration, implementation, storageSize))
			storage = m_Storage;
		else
		{
			storage = newManager != nullptr ? newManager->CreateStorage() : nullptr;
			if (storage == nullptr || !storage->BindStreamDef(streams, declaration, implementation, storageSize))
				return false;		// the new updater and storage go; the old pair stays
			// A replacement keeps the bounds switch of the storage it replaces; a first storage
			// takes the collection's.
			storage->SetEnableBounds(m_Storage != nullptr ? m_Storage->BoundsEnabled() : m_Collection->BoundsEnabled());
			replaced = m_Storage != nullptr;
		}
		if (!updater->BindStorage(storage.Get()))
			return false;

		// Spawned particles still waiting in the old updater are handed over while it is alive,
		// because the assignment below may release it.
		if (m_Updater != nullptr && m_Updater != updater)
			m_Updater->_TransferSpawnStream(updater.Get());
		m_Updater = updater;
		if (replaced)
		{
			// The particles of the old storage go with it: their instances lose
			// those references, so that the last particle's death still ends them.
			const u32	dropped = _ReleaseDroppedParticles(m_Storage.Get());
			if (dropped != 0)
				QW_LOG_WARNING(Particles::LogClass(), "%d particles were dropped by an updater-rebuild.", int(dropped));
		}
		m_Storage = storage;

		TArray<u32>	positions;
		// Gathers the stream of each renderer's first declared input. Renderers that are null or
		// have no such stream add nothing, so the list may end up empty.
		for (const TRefPtr<CRendererDataBase> &renderer : descriptor->m_RendererDatas)
		{
			const u32	stream = renderer != nullptr ? renderer->Declaration().GetStreamId(0) : kInvalidIndex;
			if (stream != kInvalidIndex)
				positions.PushBack(stream);
		}
		m_Storage->SetLocalizationStreams(positions.View());

		TArray<u8>	mask;
		SStreamMaskHookArgs	maskArgs;
		maskArgs.m_Medium = this;
		maskArgs.m_Streams = streams;
		maskArgs.m_Mask = &mask;
		// The mask counts only when the hook is set, reports success and filled one entry per
		// stream. In the other cases the storage receives an empty view.
		const bool	masked = m_Collection->m_StreamMaskHook.IsSet() && m_Collection->m_StreamMaskHook.Call(&maskArgs) && mask.Count() == streams->m_Streams.Count();
		m_Storage->SetRenderStreams(masked ? mask.View() : TMemoryView<const u8>());
		if (m_Stats != nullptr)
			m_Stats->SetMedium(this);
		return true;
	}

	// Keeps a private copy of the LOD settings only while the layer overrides them. Without an
	// override the copy is deleted and LODSettings() falls through to the collection. The copy is
	// a snapshot, so this has to run again when the collection's settings change.
	void	CParticleMedium::_OnLODSettingsChanged(CParticleDescriptor *descriptor)
	{
		if (descriptor == nullptr || !descriptor->m_LODMetricsOverride)
		{
			if (m_LODSettings != nullptr)
				Mem::Delete(m_LODSettings);
			m_LODSettings = nullptr;
			return;
		}
		if (m_LODSettings == nullptr)
			m_LODSettings = Mem::New<SLODSettings>();
		if (m_LODSettings == nullptr)
			return;
		*m_LODSettings = m_Collection != nullptr ? m_Collection->LODSettings() : Particles::DefaultLODSettings();
		// A negative distance means not overridden and keeps the value just copied.
		if (descriptor->m_LODDistanceMin >= 0.0f)
			m_LODSettings->m_MinDistance = descriptor->m_LODDistanceMin;
		if (descriptor->m_LODDistanceMax >= 0.0f)
			m_LODSettings->m_MaxDistance = descriptor->m_LODDistanceMax;
		// Overriding one end can turn the range around. With collection distances 10 to 100 and
		// only the minimum set to 150, the pair is 150 and 100, and the swap makes it 100 to 150.
		if (m_LODSettings->m_MinDistance > m_LODSettings->m_MaxDistance)
		{
			const float	swap = m_LODSettings->m_MinDistance;
			m_LODSettings->m_MinDistance = m_LODSettings->m_MaxDistance;
			m_LODSettings->m_MaxDistance = swap;
		}
	}

	void	CParticleMedium::_OnDescriptorDestroyed(CParticleDescriptor *descriptor)
	{
		if (descriptor != m_Descriptor || m_Descriptor == nullptr)
			return;
		// RemoveMedium may drop the collection's reference, which can be the last one. This one
		// keeps the medium alive until the method has finished with its members.
		TRefPtr<CParticleMedium>	self(this);
		_RemoveDescriptorListeners();
		// The update's jobs work on the updater and the storage: a host that
		// destroys the layer while an update runs waits for it first.
		if (m_Collection != nullptr)
			m_Collection->UpdateFence(CEvent::Infinite);
		if (m_Collection != nullptr)
			m_Collection->RemoveMedium(this);
		_DestroyUpdaterAndStorage();
		// Clearing m_Descriptor along with the reference keeps the destructor from removing
		// listeners or releasing the reference a second time.
		m_Descriptor->_RemoveListenerRef();
		m_Descriptor = nullptr;
	}

	// Rebuilds from the current descriptor on request. The result is not used: after a failure the
	// medium keeps the updater it had, unlike in _OnDescriptorRebuilt.
	void	CParticleMedium::Redispatch()
	{
		if (m_Descriptor == nullptr)
			return;
		QW_LOG_INFO(Particles::LogClass(), "Redispatching medium %p \"%s\"", static_cast<void*>(this), m_Descriptor->LayerName.Str());
		_Rebuild(m_Descriptor);
	}

	//----------------------------------------------------------------------------
	// Activity

	void	CParticleMedium::Activate()
	{
		// m_Inactive is 1 while the medium is inactive. Only the thread whose exchange turns 1
		// into 0 tells the collection, so several threads adding particles at once lead to one
		// activation.
		u32	expected = 1;
		if (__atomic_compare_exchange_n(&m_Inactive, &expected, 0u, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE) && m_Collection != nullptr)
			m_Collection->SetMediumActive(this, true);
	}

	void	CParticleMedium::TryDeactivate(const SUpdateSimArgs &simArgs)
	{
		// The storage is asked first whenever there is one, so PrepareUpdate runs even if the
		// updater alone would keep the medium active.
		const bool	storageHolds = m_Storage != nullptr && m_Storage->PrepareUpdate(simArgs.m_TimeArgs, simArgs.Dt());
		if (storageHolds || (m_Updater != nullptr && m_Updater->HasParticles()))
			return;
		u32	expected = 0;
		if (__atomic_compare_exchange_n(&m_Inactive, &expected, 1u, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE) && m_Collection != nullptr)
			m_Collection->SetMediumActive(this, false);
	}

	void	CParticleMedium::Clear()
	{
		if (m_Updater != nullptr)
			m_Updater->Clear();
		if (m_Storage != nullptr)
		{
			// Particles that go take their references with them.
			_ReleaseDroppedParticles(m_Storage.Get());
			m_Storage->Clear();
		}
		// The medium is deactivated only if the storage really is empty after clearing. The
		// exchange keeps a medium that is already inactive from being reported again.
		if (m_Storage == nullptr || m_Storage->Empty())
		{
			u32	expected = 0;
			if (__atomic_compare_exchange_n(&m_Inactive, &expected, 1u, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE) && m_Collection != nullptr)
				m_Collection->SetMediumActive(this, false);
		}
	}

	void	CParticleMedium::UpdateLaunchAsync(const SUpdateSimArgs &simArgs, CUpdateLauncherJobSink &sink, const SUpdateSyncJobs &syncJobs)
	{
		if (m_Updater != nullptr)
			m_Updater->UpdateLaunchAsync(simArgs, m_Storage.Get(), sink, syncJobs);
	}

	//----------------------------------------------------------------------------
	// Queries

	CStringId	CParticleMedium::UpdaterClassId() const
	{
		static const CStringId	kNone;
		return m_Updater != nullptr && m_Updater->UpdateManager() != nullptr ? m_Updater->UpdateManager()->ManagerClass() : kNone;
	}

	// The medium's own copy wins, then the collection's settings, then the defaults. The reference
	// may point into m_LODSettings, which a later LOD change can delete, so callers should not
	// keep it.
	const SLODSettings	&CParticleMedium::LODSettings() const
	{
		if (m_LODSettings != nullptr)
			return *m_LODSettings;
		return m_Collection != nullptr ? m_Collection->LODSettings() : Particles::DefaultLODSettings();
	}

	const CAABB	&CParticleMedium::Bounds() const
	{
		return m_Storage != nullptr ? m_Storage->Bounds() : kEmptyBox;
	}

	const CAABB	&CParticleMedium::ExpandedBounds() const
	{
		return m_Storage != nullptr ? m_Storage->ExpandedBounds() : kEmptyBox;
	}

	// Micro-update steps times stages: 4 steps of a 3-stage layer give 12. A layer with at most
	// one stage, no spatial layers and no simulation fence gives 0, however many steps it takes.
	u32	CParticleMedium::SimStageCount(const SUpdateSimArgs &simArgs) const
	{
		const CParticleDescriptor	*d = m_Descriptor;
		if (d == nullptr)
			return 0;
		const u32	steps = MicroUpdateCount(d->m_MicroUpdatesMaxCount, d->m_MicroUpdatesFixedDt, d->m_MicroUpdatesTargetDt, simArgs.Dt());
		const u32	stages = d->m_Declaration.m_Stages.Count() & 0x7FFFFFFFu;
		if (stages <= 1 && d->m_Declaration.m_SpatialLayers.Empty() && d->LayerSimulationFenceId == kInvalidIndex && d->LayerSimulationFenceDependsOn.Empty())
			return 0;
		return steps * stages;
	}

	bool	CParticleMedium::UseLocalizedPages() const
	{
		if (m_Collection == nullptr || !m_Collection->LocalizationEnabled())
			return false;
		const u32	preference = m_Descriptor != nullptr ? m_Descriptor->m_PreferredLocalization : 0;
		// Preference 0 follows the collection's default, 1 asks for localized pages and other
		// values decline them. None of this matters while the collection has localization
		// disabled.
		return preference == 0 ? m_Collection->LocalizationByDefault() : preference == 1;
	}

	bool	CParticleMedium::HasPerParticleRandomContexts() const
	{
		return m_Descriptor != nullptr && HasCompiledLayer(m_Descriptor) && (m_Descriptor->FeatureFlags & CParticleDescriptor::FeatureFlag_Deterministic) != 0;
	}

	void	CParticleMedium::MemoryFootprint(SMemoryFootprint &footprint) const
	{
		footprint.m_Total += sizeof(*this);
		if (m_Descriptor != nullptr)
			m_Descriptor->GetMemoryFootprint(footprint);
		if (m_Storage != nullptr)
		{
			SMemoryFootprint	storage;
			m_Storage->MemoryFootprint(storage);
			footprint += storage;
			footprint.m_Total += storage.Total();
		}
		if (m_Updater != nullptr)
			m_Updater->MemoryFootprint(footprint);
		if (m_Stats != nullptr)
			footprint.m_Total += sizeof(CMediumTimingStats) + m_Stats->MemoryFootprint();
	}

	// Each entry pairs a running index with the same high value: base 10, high 3 and two entries
	// give (10, 3) and (11, 3).
	void	CParticleMedium::FillIndexPairs(u32 high, u32 base, const TStridedMemoryView<CUint2> &out)
	{
		for (u32 i = 0; i < out.Count(); ++i)
			out[i] = CUint2(base + i, high);
	}

	//----------------------------------------------------------------------------
	// Stream layout

	u32	CParticleMedium::StreamIndex(CStringId name) const
	{
		if (name == CStringId())
			return kInvalidIndex;
		// The layout bound to the storage is preferred to the default one, because indices must
		// fit the pages that exist now. The class test protects the cast; other storages use the
		// default layout.
		if (m_Storage != nullptr && m_Storage->StorageClass() == CParticleStorage_MainMemory::StaticStorageClass())
		{
			const SParticleStreamDef	*bound = static_cast<const CParticleStorage_MainMemory*>(m_Storage.Get())->StreamDef();
			if (bound != nullptr)
				return bound->FindStream(name);
		}
		return m_DefaultStreamDef.FindStream(name);
	}

	// Adds particles that carry only their instance id; the other streams are not written here. It
	// returns false if fewer than count could be placed, but those already placed stay, hold their
	// references and activate the medium.
	bool	CParticleMedium::AppendParticles(CEffectID id, u32 count)
	{
		if (m_Storage == nullptr || m_Storage->StorageClass() != CParticleStorage_MainMemory::StaticStorageClass())
			return false;
		CParticleStream_MainMemory	&stream = *static_cast<CParticleStorage_MainMemory*>(m_Storage.Get())->MainStream();
		const u32	streamIndex = StreamIndex(EffectIDStreamName());
		if (streamIndex == kInvalidIndex)
			return false;
		u32	appended = 0;
		// The ids are written under the page lock: an update on another thread
		// never meets a slot before it holds its instance.
		stream.LockPages();
		while (appended < count)
		{
			SParticleRange	range;
			// One call may give fewer particles than asked for, all on one page, so the loop asks
			// for the rest. For 300 particles a first range of 256 leaves 44 for the next round,
			// and an empty range ends the loop.
			stream.AllocateParticlesIFP(range, count - appended, 1);
			if (range.m_Count == 0)
				break;
			const TStridedMemoryView<u32>	ids = range.m_Page->StreamU32ForWriting(streamIndex);
			for (u32 i = 0; i < range.m_Count && range.m_FirstIndex + i < ids.Count(); ++i)
				ids[range.m_FirstIndex + i] = u32(id);
			appended += range.m_Count;
		}
		stream.UnlockPages();
		// Every particle holds one particle and one secondary reference.
		if (m_Collection != nullptr)
			m_Collection->IncrementEffectIDRefs(id, appended, true);
		if (appended != 0)
			Activate();
		return appended == count;
	}

	void	CParticleMedium::SetEnableStats(bool enabled)
	{
		// Enable takes the pointer itself and may leave it null, hence the test before it is used.
		CMediumTimingStats::Enable(m_Stats, enabled);
		if (m_Stats != nullptr)
			m_Stats->SetMedium(this);
	}

	// The choice is made on the bounds class and not on a medium, so it holds for all mediums.
	// Null caps select the SSE path.
	void	CParticleMedium::SelectKernels(const CPU::CCaps *caps)
	{
		CParticleBounds::_SetKernelPath(caps != nullptr && caps->UseAVX2Path() ? CParticleBounds::Path_Wide : CParticleBounds::Path_SSE);
	}

	SPageBoundsCallback	CParticleMedium::PageBoundsCallback() const
	{
		SPageBoundsCallback	callback;
		if (m_Collection == nullptr || !m_Collection->m_BoundsHook.IsSet())
			return callback;
		// A plain pointer without a reference: the medium has to outlive the callback. The lambda
		// captures nothing, so it converts to a function pointer and gets the medium back through
		// this argument.
		callback.m_Object = const_cast<CParticleMedium*>(this);
		callback.m_Function = [](void *object, const CParticlePageView &range) -> CAABB
		{
			const CParticleMedium	*medium = static_cast<const CParticleMedium*>(object);
			SBoundsHookArgs	args;
			args.m_Medium = medium;
			args.m_Range = range;
			args.m_Bounds = CParticleStorageBounds::Degenerate();
			// The collection is looked up again at call time, since the medium may have been
			// detached after the callback was made. A hook that declines gives the degenerate box.
			if (medium->Collection() == nullptr || !medium->Collection()->m_BoundsHook.Call(&args))
				return CParticleStorageBounds::Degenerate();
			return args.m_Bounds;
		};
		return callback;
	}
}
