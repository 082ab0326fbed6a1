// A particle medium: its binding to a layer descriptor, the rebuild of its
// updater and storage, its LOD copy and its activity.
#include "ps_mediums.h"
#include "ps_updater_cpu.h"
#include "ps_updater_tasks.h"
#include "ps_descriptor.h"
#include "ps_particles.h"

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

		template<void (CParticleMedium::*_Method)(CParticleDescriptor*)>
		CDescriptorListeners::SCallback	Listener(CParticleMedium *medium)
		{
			return CDescriptorListeners::Make<CParticleMedium, _Method>(medium);
		}

		// The manager that makes CPU updaters: the collection's own, or the
		// CPU manager of its automatic one.
		CParticleUpdateManager	*CPUManagerOf(CParticleMediumCollection *collection)
		{
			CParticleUpdateManager	*manager = collection != nullptr ? collection->UpdateManager() : nullptr;
			if (manager != nullptr && manager->UpdaterClass() == CParticleUpdateManager::StaticAutoClass())
				return static_cast<CParticleUpdateManager_Auto*>(manager)->CPUManager();
			return manager;
		}

		// The streams of a main-memory storage that hold particles.
		template<typename _Visit>
		void	ForEachStream(CParticleStorage_MainMemory &storage, _Visit &&visit)
		{
			visit(*storage.MainStream());
			visit(storage.SpawnStream(0));
			visit(storage.SpawnStream(1));
		}
	}

	const SLODSettings	&SLODSettings::ProcessDefault()
	{
		static const SLODSettings	kDefault;
		return kDefault;
	}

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
		if (m_StreamNames.PushBack(EffectIDStreamName()) == kInvalidIndex || m_StreamSizes.PushBack(sizeof(CEffectID)) == kInvalidIndex)
			m_StreamNames.Clear();
		if (m_Collection != nullptr)
		{
			m_Collection->_AddStatsCounter(CParticleMediumCollection::kStatsCounter_Mediums, 1);
			m_StatsRequested = m_Collection->StatsEnabled();
		}
	}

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

	TRefPtr<CParticleMedium>	CParticleMedium::Create(CParticleMediumCollection *collection, const TRefPtr<CParticleDescriptor> &descriptor)
	{
		TRefPtr<CParticleMedium>	medium = Mem::New<CParticleMedium>(collection, descriptor);
		if (medium == nullptr || medium->m_StreamNames.Empty())
			return nullptr;
		PParticleStorage					storage = Mem::New<CParticleStorage_MainMemory>();
		TRefPtr<CParticleUpdater_CPU>		updater = Mem::New<CParticleUpdater_CPU>(CPUManagerOf(collection), medium.Get());
		if (storage == nullptr || updater == nullptr)
			return nullptr;
		storage->SetEnableBounds(collection != nullptr && collection->BoundsEnabled());
		medium->m_Storage = storage;
		medium->m_Updater = updater;
		return medium;
	}

	CParticleMedium::~CParticleMedium()
	{
		if (m_Descriptor != nullptr)
			_RemoveDescriptorListeners();
		// The updater keeps a plain pointer back to its medium: it goes first.
		m_Updater = nullptr;
		m_Storage = nullptr;
		if (m_Collection != nullptr)
			m_Collection->_AddStatsCounter(CParticleMediumCollection::kStatsCounter_Mediums, -1);
		if (m_Descriptor != nullptr)
			m_Descriptor->_RemoveListenerRef();
		m_Descriptor = nullptr;
		if (m_LODSettings != nullptr)
			Mem::Delete(m_LODSettings);
		if (m_Messages != nullptr)
			Mem::Delete(m_Messages);
	}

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

	void	CParticleMedium::_RemoveDescriptorListeners()
	{
		if (m_DescriptorListened)
			m_Descriptor->m_OnRebuilt.Remove(Listener<&CParticleMedium::_OnDescriptorRebuilt>(this));
		m_Descriptor->m_OnDestroyed.Remove(Listener<&CParticleMedium::_OnDescriptorDestroyed>(this));
		m_Descriptor->m_OnLODSettingsChanged.Remove(Listener<&CParticleMedium::_OnLODSettingsChanged>(this));
		m_DescriptorListened = false;
	}

	bool	CParticleMedium::SetDescriptor(CParticleDescriptor *descriptor)
	{
		if (descriptor == nullptr)
			return false;
		if (m_Descriptor != nullptr)
			_RemoveDescriptorListeners();
		if (descriptor != m_Descriptor)
		{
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
		u32	dropped = 0;
		ForEachStream(*static_cast<CParticleStorage_MainMemory*>(storage), [&](CParticleStream_MainMemory &pages)
		{
			pages.LockPages();
			for (u32 p = 0; p < pages.PageCount(); ++p)
			{
				CParticlePage	*page = pages.Pages()[p].Get();
				const u32		count = page->Count();
				const u32		stream = page->StreamId(EffectIDStreamName());
				dropped += count;
				if (stream == kInvalidIndex || page->ElementSize(stream) != sizeof(CEffectID) || count == 0)
					continue;
				m_Collection->DecrementEffectIDRefs(TMemoryView<const CEffectID>(reinterpret_cast<const CEffectID*>(page->StreamData(stream)), count), true);
			}
			pages.UnlockPages();
		});
		return dropped;
	}

	void	CParticleMedium::_DestroyUpdaterAndStorage()
	{
		m_Updater = nullptr;
		_ReleaseDroppedParticles(m_Storage.Get());
		m_Storage = nullptr;
	}

	void	CParticleMedium::_OnDescriptorRebuilt(CParticleDescriptor *descriptor)
	{
		if (descriptor == nullptr || !HasCompiledLayer(descriptor))
		{
			// The storage stays for the next successful build.
			m_Updater = nullptr;
			return;
		}
		_OnLODSettingsChanged(descriptor);
		if (m_Updater != nullptr && !m_Updater->TakesPartInRebuilds())
			return;
		if (_Rebuild(descriptor))
			return;
		_DestroyUpdaterAndStorage();
	}

	bool	CParticleMedium::_Rebuild(CParticleDescriptor *descriptor)
	{
		QW_PROFILE_SCOPE("_Rebuild");
		CParticleUpdateManager	*manager = m_Collection != nullptr ? m_Collection->UpdateManager() : nullptr;
		if (manager == nullptr)
			return false;
		if (m_Messages != nullptr)
			m_Messages->Clear();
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
		CParticleUpdateManager	*newManager = updater->UpdateManager();
		const u32				storageSize = descriptor->m_PreferredStorageSize;

		PParticleStorage	storage;
		bool				replaced = false;
		if (m_Storage != nullptr && m_Updater != nullptr && m_Updater->UpdateManager() != nullptr && newManager != nullptr &&
			m_Updater->UpdateManager()->ManagerClass() == newManager->ManagerClass() &&
			m_Storage->BindStreamDef(descriptor->m_StreamDef, storageSize))
			storage = m_Storage;
		else
		{
			storage = newManager != nullptr ? newManager->CreateStorage() : nullptr;
			if (storage == nullptr || !storage->BindStreamDef(descriptor->m_StreamDef, storageSize))
				return false;		// the new updater and storage go; the old pair stays
			storage->SetEnableBounds(m_Storage != nullptr ? m_Storage->BoundsEnabled() : m_Collection->BoundsEnabled());
			replaced = m_Storage != nullptr;
		}
		if (!updater->BindStorage(storage.Get()))
			return false;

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
		for (const TRefPtr<CRendererDataBase> &renderer : descriptor->m_RendererDatas)
		{
			const u32	stream = renderer != nullptr ? renderer->Declaration().GetStreamId(0) : kInvalidIndex;
			if (stream != kInvalidIndex)
				positions.PushBack(stream);
		}
		m_Storage->SetRendererPositionStreams(positions.View());

		TArray<u8>	mask;
		SStreamMaskHookArgs	maskArgs;
		maskArgs.m_Medium = this;
		maskArgs.m_Streams = descriptor->m_StreamDef;
		maskArgs.m_Mask = &mask;
		const u32	streamCount = descriptor->m_StreamDef != nullptr ? descriptor->m_StreamDef->m_Streams.Count() : 0;
		const bool	masked = m_Collection->m_StreamMaskHook.IsSet() && m_Collection->m_StreamMaskHook.Call(&maskArgs) && mask.Count() == streamCount;
		m_Storage->SetStreamMask(masked ? mask.View() : TMemoryView<const u8>());
		return true;
	}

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
		*m_LODSettings = m_Collection != nullptr ? m_Collection->LODSettings() : SLODSettings::ProcessDefault();
		if (descriptor->m_LODDistanceMin >= 0.0f)
			m_LODSettings->m_LODDistanceMin = descriptor->m_LODDistanceMin;
		if (descriptor->m_LODDistanceMax >= 0.0f)
			m_LODSettings->m_LODDistanceMax = descriptor->m_LODDistanceMax;
		if (m_LODSettings->m_LODDistanceMin > m_LODSettings->m_LODDistanceMax)
		{
			const float	swap = m_LODSettings->m_LODDistanceMin;
			m_LODSettings->m_LODDistanceMin = m_LODSettings->m_LODDistanceMax;
			m_LODSettings->m_LODDistanceMax = swap;
		}
	}

	void	CParticleMedium::_OnDescriptorDestroyed(CParticleDescriptor *descriptor)
	{
		if (descriptor != m_Descriptor || m_Descriptor == nullptr)
			return;
		TRefPtr<CParticleMedium>	self(this);
		_RemoveDescriptorListeners();
		if (m_Collection != nullptr)
			m_Collection->RemoveMedium(this);
		_DestroyUpdaterAndStorage();
		m_Descriptor->_RemoveListenerRef();
		m_Descriptor = nullptr;
	}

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
		u32	expected = 1;
		if (__atomic_compare_exchange_n(&m_Inactive, &expected, 0u, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE) && m_Collection != nullptr)
			m_Collection->SetMediumActive(this, true);
	}

	void	CParticleMedium::TryDeactivate(const SUpdateSimArgs &simArgs)
	{
		const bool	storageHolds = m_Storage != nullptr && m_Storage->PrepareUpdate(simArgs.Dt());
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
			m_Storage->ClearParticles();
		}
		if (m_Storage == nullptr || m_Storage->IsEmpty())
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

	const SLODSettings	&CParticleMedium::LODSettings() const
	{
		if (m_LODSettings != nullptr)
			return *m_LODSettings;
		return m_Collection != nullptr ? m_Collection->LODSettings() : SLODSettings::ProcessDefault();
	}

	const CAABB	&CParticleMedium::Bounds() const
	{
		return m_Storage != nullptr ? m_Storage->Bounds() : kEmptyBox;
	}

	const CAABB	&CParticleMedium::ExpandedBounds() const
	{
		return m_Storage != nullptr ? m_Storage->ExpandedBounds() : kEmptyBox;
	}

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
		return preference == 0 ? m_Collection->LocalizationByDefault() : preference == 1;
	}

	bool	CParticleMedium::HasPerParticleRandomContexts() const
	{
		return m_Descriptor != nullptr && HasCompiledLayer(m_Descriptor) && (m_Descriptor->FeatureFlags & 1u) != 0;
	}

	void	CParticleMedium::MemoryFootprint(SMemoryFootprint &footprint) const
	{
		footprint.m_Total += sizeof(*this);
		if (m_Descriptor != nullptr)
			m_Descriptor->GetMemoryFootprint(footprint);
		if (m_Storage != nullptr)
			footprint.m_Total += m_Storage->MemoryFootprint();
		if (m_Updater != nullptr)
			m_Updater->MemoryFootprint(footprint);
	}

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
		return m_StreamNames.IndexOf(name);
	}

	bool	CParticleMedium::AppendParticles(CEffectID id, u32 count)
	{
		if (m_Storage == nullptr || m_Storage->StorageClass() != CParticleStorage_MainMemory::StaticStorageClass())
			return false;
		const u32	stream = StreamIndex(EffectIDStreamName());
		if (stream == kInvalidIndex)
			return false;
		struct SFill
		{
			CEffectID	m_ID;
			u32			m_Stream;
			u32			m_Appended;
		}	fill{ id, stream, 0 };
		const bool	ok = static_cast<CParticleStorage_MainMemory*>(m_Storage.Get())->Stream().AppendParticles(m_StreamSizes.View(), m_PageCapacity, count,
			[](void *user, CParticlePage *page, u32 first, u32 n)
			{
				SFill		&f = *static_cast<SFill*>(user);
				CEffectID	*ids = reinterpret_cast<CEffectID*>(page->StreamData(f.m_Stream));
				for (u32 i = 0; i < n; ++i)
					ids[first + i] = f.m_ID;
				f.m_Appended += n;
			}, &fill, m_StreamNames.View());
		// Every particle holds one particle and one secondary reference.
		if (m_Collection != nullptr)
			m_Collection->IncrementEffectIDRefs(id, fill.m_Appended, true);
		if (fill.m_Appended != 0)
			Activate();
		return ok;
	}
}
