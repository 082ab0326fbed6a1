/*
 * Gives the path of an effect's file for messages, and keeps it on the call context while a
 * CScopedEffectAssetContext lives.
 */
#include "ps_effect_context.h"
#include "ps_effect.h"

#include "hbo_file.h"

namespace Flarewisp
{
	// The result may point into storage, which must outlive its use and stay unchanged.
	const char	*EffectPathForMessages(const CParticleEffect *effect, CString &storage)
	{
		if (effect == nullptr || effect->File() == nullptr)
			return "<n/a>";
		storage = effect->File()->Path();
		return storage.Str() != nullptr ? storage.Str() : "";
	}

	namespace
	{
		const char	*_ContextValue(const CParticleEffect *effect, CString &storage)
		{
			return EffectPathForMessages(effect, storage);
		}
	}

	// m_Path must be declared before m_Note, whose initialiser fills it.
	CScopedEffectAssetContext::CScopedEffectAssetContext(const CParticleEffect *effect)
	:	m_Note("Asset", _ContextValue(effect, m_Path))
	{
		CCallContext::Push(&m_Note);
	}

	CScopedEffectAssetContext::~CScopedEffectAssetContext()
	{
		CCallContext::Pop(&m_Note);
	}
}
