// The effect's side of its instances: instantiation and installation in a
// medium collection.
#include "effect_instance_internal.h"

namespace Flarewisp
{
	using namespace EffectInternal;

	TRefPtr<CParticleEffectInstance>	CParticleEffect::Instantiate(CParticleMediumCollection *collection)
	{
		CAssetScope	scope(this);
		if (collection == nullptr)
			return nullptr;
		return CParticleEffectInstance::Create(this, collection);
	}

	bool	CParticleEffect::InstallInMediumCollection(CParticleMediumCollection *collection, bool force)
	{
		CAssetScope	scope(this);
		return collection != nullptr && collection->_InstallEffect(this, force);
	}

	namespace
	{
		CParticleEffect::CEffectCallbacks::SCallback	UnlinkListener(CParticleMediumCollection *collection)
		{
			return CParticleEffect::CEffectCallbacks::Make<CParticleMediumCollection, &CParticleMediumCollection::_OnEffectUnlinked>(collection);
		}
	}

	bool	CParticleMediumCollection::_InstallEffect(CParticleEffect *effect, bool force)
	{
		if (effect == nullptr)
			return false;
		if (!_InstallEffectMap(effect, ConnectionMap(effect), force))
			return false;
		// One listener per collection: a forced reinstall keeps the one it has.
		const CParticleEffect::CEffectCallbacks::SCallback	listener = UnlinkListener(this);
		if (!effect->m_OnUnlink.Contains(listener) && !effect->m_OnUnlink.Add(listener))
		{
			_RemoveEffectEntry(effect);
			return false;
		}
		return true;
	}

	void	CParticleMediumCollection::_DetachFromEffects()
	{
		// Installed effects still call back on unlink: take the listener out.
		_LockMediumsWrite();
		for (u32 i = 0; i < m_Effects.Count(); ++i)
			const_cast<CParticleEffect*>(m_Effects[i].m_Effect)->m_OnUnlink.Remove(UnlinkListener(this));
		m_Effects.Clear();
		_UnlockMediumsWrite();
	}

	void	CParticleMediumCollection::_OnEffectUnlinked(CParticleEffect *effect)
	{
		TArray<PParticleEffectInstance>	detached;
		{
			CCriticalSectionScope	lock(m_Lock);
			for (u32 i = 0; i < m_Instances.Count(); ++i)
			{
				if (m_Instances[i] != nullptr && m_Instances[i]->Effect() == effect)
					detached.PushBack(m_Instances[i]);
			}
		}
		for (u32 i = 0; i < detached.Count(); ++i)
			detached[i]->_OnEffectDestroyed();
		effect->m_OnUnlink.Remove(UnlinkListener(this));
		_RemoveEffectEntry(effect);
	}
}
