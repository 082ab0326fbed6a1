// What the instance and loading code read of an effect, in one place.
#pragma once

#include "ps_effect.h"
#include "ps_effect_instance.h"
#include "ps_event_connection_map.h"
#include "ps_attribute_list.h"

#include "kr_call_context.h"
#include "mt_matrix.h"
#include "mt_quaternion.h"

namespace Flarewisp
{
	class CParticleDescriptor;

	namespace EffectInternal
	{
		// The call-context entry "Asset" with the effect file's path, or
		// "<n/a>" without an effect or a file.
		class CAssetScope : public CNonCopyable
		{
		public:
			explicit CAssetScope(const CParticleEffect *effect);
			~CAssetScope() { CCallContext::Pop(&m_Note); }
		private:
			CCallContext	m_Note;
		};

		const CString			&EffectPath(const CParticleEffect *effect);
		const CParticleAttributeList	*AttributeList(const CParticleEffect *effect);
		TRefPtr<CEventConnectionMap>	ConnectionMap(const CParticleEffect *effect);
		u32						FeatureFlagsAny(const CParticleEffect *effect);
		// BoundsMode (0 None, 1 ExplicitLocal, 2 ExplicitWorld) and the static
		// corners.
		u32						BoundsMode(const CParticleEffect *effect, CFloat3 &outMin, CFloat3 &outMax);
		// The layer declaration's random seed modifier (0 without a descriptor).
		u32						LayerSeedModifier(const CParticleDescriptor *descriptor);

		// One layer-graph compile cache of the effect: its object (null for a
		// null element), its build version name and its axes.
		struct SCompileCacheInfo
		{
			const CBaseObject	*m_Cache = nullptr;
			CString				m_Name;
			u32					m_Axes[3] = { 0, 0, 0 };
		};
		u32					CompileCacheCount(const CParticleEffect *effect);
		SCompileCacheInfo	CompileCacheAt(const CParticleEffect *effect, u32 index);
		bool				PrepareLayerGraph(CParticleEffect *effect, const CBaseObject *cache);
		bool				LoadEffectConnectionMap(CParticleEffect *effect, CStringView buildVersion);

		// The rotation-translation matrix of (orientation, position), rows as
		// images of the axes (row-vector convention), translation in row 3.
		CFloat4x4	RotationTranslation(const CQuaternion &q, const CFloat3 &position);

		// Shared read-only blocks for instances without memory of their own.
		const CFloat4x4	&SharedIdentity();
		const CFloat3	&SharedZero();
	}
}
