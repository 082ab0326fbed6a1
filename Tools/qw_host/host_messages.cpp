#include "host_messages.h"

#include "kr_mem.h"

namespace QwHost
{
	namespace
	{
		const char	*_Level(s32 messageLevel)
		{
			return messageLevel >= CMessageStream::Level_Error ? "error" : messageLevel == CMessageStream::Level_Warning ? "warning" : "info";
		}
	}

	void	PrintMessages(const CMessageStream &messages, s32 minLevel, FILE *errors)
	{
		for (u32 i = 0; i < messages.Count(); ++i)
		{
			const CMessageStream::SMessage	&m = messages[i];
			if (m.m_Level >= minLevel)
				fprintf(errors, "qw_host: %s: %s\n", _Level(m.m_Level), m.m_Text.Str());
		}
	}

	void	CHostLogListener::Notify(s32 level, u32 logClass, const char *text)
	{
		if (level < LogLevel_Warning)
		{
			CLogListenerDebug::WriteLine(stdout, CLogListenerDebug::StdoutIsTerminal(), level, CLog::LogClassName(logClass), text);
			return;
		}
		// The build reports indent their lines under a heading: the text is
		// the message.
		while (*text == ' ')
			++text;
		fprintf(stderr, "qw_host: %s: %s\n", level >= LogLevel_Error ? "error" : "warning", text);
	}

	ILogListener	*CHostLogListener::Make()
	{
		return Mem::New<CHostLogListener>();
	}
}
