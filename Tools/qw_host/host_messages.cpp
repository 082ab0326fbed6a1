#include "host_messages.h"

namespace QwHost
{
	void	PrintMessages(const CMessageStream &messages, s32 minLevel, FILE *errors)
	{
		for (u32 i = 0; i < messages.Count(); ++i)
		{
			const CMessageStream::SMessage	&m = messages[i];
			if (m.m_Level >= minLevel)
				fprintf(errors, "qw_host: %s: %s\n", m.m_Level >= CMessageStream::Level_Error ? "error" : m.m_Level == CMessageStream::Level_Warning ? "warning" : "info", m.m_Text.Str());
		}
	}
}
