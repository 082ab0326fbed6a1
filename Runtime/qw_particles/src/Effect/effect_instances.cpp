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
		return collection != nullptr && collection->InstallEffect(this, force);
	}
}
