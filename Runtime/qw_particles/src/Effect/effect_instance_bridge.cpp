#include "effect_instance_internal.h"
#include "ps_descriptor.h"

namespace Flarewisp
{
	namespace EffectInternal
	{
		const CParticleAttributeList	*AttributeList(const CParticleEffect *)
		{
			return nullptr;
		}

		TRefPtr<CEventConnectionMap>	ConnectionMap(const CParticleEffect *)
		{
			return nullptr;
		}

		u32	FeatureFlagsAny(const CParticleEffect *)
		{
			return 0;
		}

		u32	BoundsMode(const CParticleEffect *, CFloat3 &outMin, CFloat3 &outMax)
		{
			outMin = CFloat3(0.0f);
			outMax = CFloat3(0.0f);
			return 0;
		}

		u32	LayerSeedModifier(const CParticleDescriptor *descriptor)
		{
			return descriptor != nullptr ? descriptor->m_Declaration.m_RandomSeedModifier : 0;
		}

		u32	CompileCacheCount(const CParticleEffect *)
		{
			return 0;
		}

		SCompileCacheInfo	CompileCacheAt(const CParticleEffect *, u32)
		{
			return SCompileCacheInfo();
		}

		bool	PrepareLayerGraph(CParticleEffect *, const CBaseObject *)
		{
			return true;
		}

		bool	LoadEffectConnectionMap(CParticleEffect *, CStringView)
		{
			return false;
		}
	}
}
