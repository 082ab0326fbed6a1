#include "qw_emitter_viewports.h"

namespace Flarewisp
{
	void	QWEmitterViewports::Entered(u64 viewportId)
	{
		if (viewportId == 0)
			return;
		for (SEntry &entry : m_Entries)
		{
			if (entry.m_Viewport == viewportId)
			{
				++entry.m_Emitters;
				return;
			}
		}
		SEntry	entry;
		entry.m_Viewport = viewportId;
		entry.m_Emitters = 1;
		// An emitter the record cannot hold goes uncounted: the manager then
		// falls back on its own viewport, as with no emitter at all.
		m_Entries.PushBack(entry);
	}

	void	QWEmitterViewports::Left(u64 viewportId)
	{
		for (u32 i = 0; i < m_Entries.Count(); ++i)
		{
			if (m_Entries[i].m_Viewport != viewportId)
				continue;
			if (--m_Entries[i].m_Emitters == 0)
				m_Entries.Remove(i);	// keeps the order of the others
			return;
		}
	}

	u64	QWEmitterViewports::Busiest() const
	{
		const SEntry	*best = nullptr;
		for (const SEntry &entry : m_Entries)
			if (best == nullptr || entry.m_Emitters > best->m_Emitters)
				best = &entry;
		return best != nullptr ? best->m_Viewport : 0;
	}
}
