// CFontMetrics: a loaded font-metrics resource (".qwfm": glyph widths and
// kerning pairs), as the text resource descriptor holds it. Its handler
// replaces the data in place when the file changes, broadcasting
// m_OnReloading before and m_OnReloaded after; holders that derived state
// from it (the text sampler's layout) listen to the second.
//
// This is the resource's first form: the two lists. The glyph data, its
// reader and its handler come with the library's resource handlers.
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_callback_chain.h"

namespace Flarewisp
{
	class CFontMetrics : public CRefCountedObject
	{
	public:
		CFontMetrics() = default;
		~CFontMetrics() override = default;

		typedef TCallbackChain<CFontMetrics*>	CListenerChain;
		CListenerChain	m_OnReloading;
		CListenerChain	m_OnReloaded;
	};
	typedef TRefPtr<CFontMetrics>	PFontMetrics;
}
