// The call-context entry every effect operation opens: "Asset" with the
// effect file's path, "<n/a>" without an effect or a file (an empty path
// stays empty). Popped when the scope ends, on every exit.
#pragma once

#include "kr_call_context.h"
#include "kr_string.h"

namespace Flarewisp
{
	class CParticleEffect;

	class CScopedEffectAssetContext : public CNonCopyable
	{
	public:
		explicit CScopedEffectAssetContext(const CParticleEffect *effect);
		~CScopedEffectAssetContext();

		// The text the entry shows.
		const char	*Value() const { return m_Note.Value(); }

	private:
		CString			m_Path;		// keeps the text alive while the entry is pushed
		CCallContext	m_Note;
	};

	// The effect's file path as the effect's messages print it: "<n/a>"
	// without an effect or a file.
	const char	*EffectPathForMessages(const CParticleEffect *effect, CString &storage);
}
