// The effect's connection map: its rebuild from a layer-graph compile cache,
// its installation, and the broadcasts raised towards the host.
#include "ps_effect.h"
#include "ps_effect_context.h"
#include "ps_event_connection_map.h"
#include "ps_event_delegate_map.h"
#include "ps_descriptor.h"
#include "ps_layer_compile_cache.h"
#include "ps_particles.h"
#include "ps_nodegraph_event_frontend.h"

#include "kr_caps_cpu.h"
#include "kr_log.h"
#include "kr_mem.h"

namespace Flarewisp
{
	namespace
	{
		const char	kCorruptCache[] = "Corrupt layergraph compile cache, cannot load.";

		// Masks the floating-point exceptions for the scope's duration.
		class CMaskedFPScope : public CNonCopyable
		{
		public:
			CMaskedFPScope() { FP::MaskAllExceptions(&m_Saved); }
			~CMaskedFPScope() { FP::ClearExceptions(&m_Saved); }
		private:
			u16		m_Saved = 0;
		};

		// A stored index: negative values are none; a value must name an
		// element of an array of `count` elements.
		bool	_ToIndex(s32 value, u32 count, u32 &out)
		{
			out = value < 0 ? kInvalidIndex : u32(value);
			return out == kInvalidIndex || out < count;
		}

		enum EListResult { List_Ok, List_NoMemory, List_Corrupt };

		EListResult	_CopyIndexList(TArray<u32> &dst, TMemoryView<const s32> src, u32 count)
		{
			if (!dst.Resize(src.Count()))
				return List_NoMemory;
			for (u32 i = 0; i < src.Count(); ++i)
			{
				if (!_ToIndex(src[i], count, dst[i]))
					return List_Corrupt;
			}
			return List_Ok;
		}
	}

	TRefPtr<CEventConnectionMap>	CParticleEffect::_BuildConnectionMapFromCache(const CLayerGraphCompileCache *cache) const
	{
		CScopedEffectAssetContext	context(this);
		if (cache == nullptr)
			return nullptr;
		TRefPtr<CEventConnectionMap>	map = Mem::New<CEventConnectionMap>(this);
		if (map == nullptr)
			return nullptr;

		const u32	entryCount = cache->m_EntrySlots.Count();
		const u32	eventCount = cache->m_EventSlots.Count();
		const u32	layerCount = cache->m_LayerSlots.Count();
		const u32	broadCount = cache->m_BroadSlots.Count();
		if (!map->m_EntrySlots.Resize(entryCount) || !map->m_LayerSlots.Resize(layerCount) || !map->m_BroadSlots.Resize(broadCount))
			return nullptr;
		for (u32 e = 0; e < eventCount; ++e)
		{
			if (map->m_EventSlots.Append(CStringId(), kInvalidIndex) == kInvalidIndex)
				return nullptr;
		}

		bool	corrupt = false;
		auto	listFailed = [&corrupt](EListResult r) { corrupt = corrupt || r == List_Corrupt; return r != List_Ok; };

		if (!_ToIndex(cache->m_EntryPointID, entryCount, map->m_EntryPointID))
			corrupt = true;
		for (u32 i = 0; i < entryCount && !corrupt; ++i)
		{
			const CLayerGraphCompileCache_EntrySlot	*slot = cache->m_EntrySlots[i].Get();
			if (slot == nullptr || !_ToIndex(slot->m_EventSlot, eventCount, map->m_EntrySlots[i].m_EventSlot))
			{
				corrupt = true;
				break;
			}
			map->m_EntrySlots[i].m_EntryName = slot->m_EntryName;
		}
		for (u32 i = 0; i < eventCount && !corrupt; ++i)
		{
			const CLayerGraphCompileCache_EventSlot	*slot = cache->m_EventSlots[i].Get();
			CEventConnectionMap::SEventSlot			&ev = map->m_EventSlots[i];
			if (slot == nullptr || !_ToIndex(slot->m_ParentLayerSlot, layerCount, ev.m_ParentLayerSlot))
			{
				corrupt = true;
				break;
			}
			ev.m_Name = CStringId(slot->m_EventName.Str(), slot->m_EventName.Length());
			if (listFailed(_CopyIndexList(ev.m_LayerTargets, slot->m_LayerTargets.View(), layerCount)) ||
				listFailed(_CopyIndexList(ev.m_BroadTargets, slot->m_BroadTargets.View(), broadCount)))
			{
				if (!corrupt)
					return nullptr;
			}
		}
		for (u32 i = 0; i < broadCount && !corrupt; ++i)
		{
			const CLayerGraphCompileCache_BroadSlot	*slot = cache->m_BroadSlots[i].Get();
			if (slot == nullptr || slot->m_BroadName.Empty())
			{
				corrupt = true;
				break;
			}
			// The list holds the events that feed the broadcast, as the graph
			// front end builds it and the writer copies it: checked against
			// the events (against the broadcasts, every bake of a broadcast
			// fed by an event past the broadcast count would not load).
			if (listFailed(_CopyIndexList(map->m_BroadSlots[i].m_ParentBroadSlots, slot->m_ParentBroadSlots.View(), eventCount)))
			{
				if (!corrupt)
					return nullptr;
				break;
			}
			map->m_BroadSlots[i].m_Name = CStringId(slot->m_BroadName.Str(), slot->m_BroadName.Length());
		}
		for (u32 i = 0; i < layerCount && !corrupt; ++i)
		{
			const CLayerGraphCompileCache_LayerSlot	*slot = cache->m_LayerSlots[i].Get();
			if (slot == nullptr || slot->m_LayerCache.Get() == nullptr)
			{
				corrupt = true;
				break;
			}
			CEventConnectionMap::SLayerSlot	&layer = map->m_LayerSlots[i];
			if (listFailed(_CopyIndexList(layer.m_ParentEventSlots, slot->m_ParentEventSlots.View(), eventCount)) ||
				listFailed(_CopyIndexList(layer.m_EventSlots, slot->m_EventSlots.View(), eventCount)))
			{
				if (!corrupt)
					return nullptr;
				break;
			}
			// A layer whose descriptor cannot be rebuilt stays in the map,
			// without a descriptor. One that disagrees with itself refuses the
			// whole effect: it must not run, and the other layers would spawn
			// into it or wait for what it raises.
			CString	disagreement, failure;
			layer.m_Descriptor = CParticleDescriptor::FromCache(this, slot->m_LayerCache.Get(), &disagreement, &failure);
			const CString	&name = slot->m_LayerCache.Get()->m_LayerName;
			const CString	label = name.Empty() ? CString::Format("%u", i) : CString::Format("%u (\"%s\")", i, name.Data());
			if (layer.m_Descriptor == nullptr && disagreement.Empty())
			{
				// It stays without a descriptor: the layer and why, once, for
				// whoever then finds the effect does not install.
				CString	storage;
				CLog::Log(LogLevel_Error, Particles::LogClass(), "Baked layer %s does not rebuild: %s. (Asset \"%s\")",
						  label.Data(), failure.Empty() ? "its records do not read" : failure.Data(), EffectPathForMessages(this, storage));
			}
			if (!disagreement.Empty())
			{
				CString			storage;
				CLog::Log(LogLevel_Error, Particles::LogClass(),
						  "Baked layer %s disagrees with itself: %s. The effect is refused; bake it again from its source. (Asset \"%s\")",
						  label.Data(), disagreement.Data(), EffectPathForMessages(this, storage));
				return nullptr;
			}
		}
		if (corrupt)
		{
			CLog::Log(LogLevel_Error, Particles::LogClass(), kCorruptCache);
			return nullptr;
		}
		return map;
	}

	bool	CParticleEffect::LoadConnectionMap(CStringView buildVersionName, bool logWhenMissing)
	{
		CScopedEffectAssetContext	context(this);
		CMaskedFPScope				fpScope;
		// Callers that find a map installed return without locking; the
		// release store below publishes the map whole.
		if (__atomic_load_n(reinterpret_cast<CEventConnectionMap *const *>(&m_ConnectionMap), __ATOMIC_ACQUIRE) != nullptr)
			return true;

		TWriteLockScope<CRWLock>	lock(m_Lock);
		if (m_ConnectionMap != nullptr)
			return true;
		m_LayersUsageFlags = 0;
		m_LayersFeatureFlagsAny = 0;
		m_LayersFeatureFlagsAll = ~0u;

		const CLayerGraphCompileCache	*cache = FindLayerGraphCompileCache(buildVersionName);
		TRefPtr<CEventConnectionMap>	map = _BuildConnectionMapFromCache(cache);
		if (map == nullptr)
		{
			// A cache the builder refused was said with its reason: the
			// warning is for an effect without one.
			if (logWhenMissing && cache == nullptr)
			{
				CString	storage;
				CLog::Log(LogLevel_Warning, Particles::LogClass(),
						  "Effect has no connection-map, cannot load. Make sure the effect is properly baked. (Asset \"%s\")",
						  EffectPathForMessages(this, storage));
			}
			return false;
		}
		// Publish: the map's reference moves into the member with a release store.
		CEventConnectionMap	*raw = map.Get();
		raw->_AddRef();
		map = nullptr;
		__atomic_store_n(reinterpret_cast<CEventConnectionMap **>(&m_ConnectionMap), raw, __ATOMIC_RELEASE);

		m_LastBuildState = nullptr;
		for (const CEventConnectionMap::SLayerSlot &layer : raw->m_LayerSlots)
		{
			CParticleDescriptor	*descriptor = layer.m_Descriptor.Get();
			if (descriptor == nullptr)
				continue;
			if (!descriptor->m_OnLinked.Empty())
				descriptor->m_OnLinked.Broadcast(descriptor);
		}
		raw->GatherLayerFlags(m_LayersUsageFlags, m_LayersFeatureFlagsAny, m_LayersFeatureFlagsAll);
		if (!m_OnConnectionMapLoaded.Empty())
			m_OnConnectionMapLoaded.Broadcast(this);
		return true;
	}

	void	CParticleEffect::BroadcastEvent(const void *reference, const void *object, u32 eventPosition, u32 broadcastSlot, u32 count,
											const void *data0, const void *data1, const void *data2, const void *data3) const
	{
		CScopedEffectAssetContext	context(this);
		if (broadcastSlot == kInvalidIndex)
			return;
		TRefPtr<CEventDelegateMap>	delegates;
		{
			TReadLockScope<CRWLock>	lock(m_Lock);
			delegates = m_EventDelegates;
		}
		if (delegates == nullptr)
			return;
		SEventBroadcast	args;
		args.m_Reference = reference;
		args.m_Object = object;
		args.m_EventPosition = eventPosition;
		args.m_Count = count;
		args.m_Data[0] = data0;
		args.m_Data[1] = data1;
		args.m_Data[2] = data2;
		args.m_Data[3] = data3;
		delegates->Dispatch(broadcastSlot, args);
	}

	bool	CParticleEffect::HasEventListeners(TMemoryView<const u32> broadcastSlots) const
	{
		if (broadcastSlots.Empty())
			return false;
		TRefPtr<CEventDelegateMap>	delegates;
		{
			TReadLockScope<CRWLock>	lock(m_Lock);
			delegates = m_EventDelegates;
		}
		if (delegates == nullptr)
			return false;
		for (const u32 slot : broadcastSlots)
		{
			if (delegates->Heard(slot))
				return true;
		}
		return false;
	}
}
