// The host's broadcast callbacks on an effect: the delegate map's creation,
// registration and removal, under the effect's lock.
#include "ps_effect.h"
#include "ps_effect_context.h"
#include "ps_event_connection_map.h"
#include "ps_event_delegate_map.h"

namespace Flarewisp
{
	// Creates the delegate map on first use and keeps it in m_EventDelegates for later calls. It
	// is built from the connection map, so the result stays null until that exists. Callers hold
	// m_Lock for writing, because this may assign the member.
	TRefPtr<CEventDelegateMap>	CParticleEffect::_GetOrCreateEventDelegateMap()
	{
		CScopedEffectAssetContext	context(this);
		if (m_ConnectionMap == nullptr)
			return nullptr;
		if (m_EventDelegates != nullptr)
			return m_EventDelegates;
		m_EventDelegates = CEventDelegateMap::Create(m_ConnectionMap.Get());
		return m_EventDelegates;
	}

	bool	CParticleEffect::_RegisterEventCallback(const SEventCallback &callback, u32 broadcastIndex)
	{
		CScopedEffectAssetContext	context(this);
		TRefPtr<CEventDelegateMap>	map = _GetOrCreateEventDelegateMap();
		return map != nullptr && map->Register(callback, broadcastIndex);
	}

	void	CParticleEffect::_UnregisterEventCallback(const SEventCallback &callback, u32 broadcastIndex)
	{
		CScopedEffectAssetContext	context(this);
		// Removal does not create the map: without one, nothing was registered.
		if (m_EventDelegates != nullptr)
			m_EventDelegates->Unregister(callback, broadcastIndex);
	}

	bool	CParticleEffect::RegisterEventCallback(const SEventCallback &callback, u32 broadcastIndex)
	{
		CScopedEffectAssetContext	context(this);
		// A write lock is needed because the first registration may create the map.
		TWriteLockScope<CRWLock>	lock(m_Lock);
		return _RegisterEventCallback(callback, broadcastIndex);
	}

	bool	CParticleEffect::RegisterEventCallback(const SEventCallback &callback, CStringId eventName)
	{
		CScopedEffectAssetContext	context(this);
		TWriteLockScope<CRWLock>	lock(m_Lock);
		TRefPtr<CEventDelegateMap>	map = _GetOrCreateEventDelegateMap();
		if (map == nullptr)
			return false;
		// A default-constructed name selects no slot and registers under CGuid::INVALID.
		// UnregisterEventCallback turns such a name into the same index, so the two calls match.
		if (eventName == CStringId())
			return map->Register(callback, CGuid::INVALID);
		// A name the map does not know is refused here, before Register could see kInvalidIndex as
		// a slot.
		const u32	slot = map->FindSlot(eventName);
		return slot != kInvalidIndex && map->Register(callback, slot);
	}

	void	CParticleEffect::UnregisterEventCallback(const SEventCallback &callback, u32 broadcastIndex)
	{
		CScopedEffectAssetContext	context(this);
		TWriteLockScope<CRWLock>	lock(m_Lock);
		_UnregisterEventCallback(callback, broadcastIndex);
	}

	void	CParticleEffect::UnregisterEventCallback(const SEventCallback &callback, CStringId eventName)
	{
		CScopedEffectAssetContext	context(this);
		TWriteLockScope<CRWLock>	lock(m_Lock);
		if (m_EventDelegates == nullptr)
			return;
		if (eventName == CStringId())
		{
			m_EventDelegates->Unregister(callback, CGuid::INVALID);
			return;
		}
		// An unknown name is ignored, since this call has no result to report it with.
		const u32	slot = m_EventDelegates->FindSlot(eventName);
		if (slot != kInvalidIndex)
			m_EventDelegates->Unregister(callback, slot);
	}
}
