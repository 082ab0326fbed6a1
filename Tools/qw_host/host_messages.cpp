#include "host_messages.h"

#include "kr_mem.h"
#include "kr_string_utils.h"

#include <cstring>

namespace QwHost
{
	namespace
	{
		const char	*_Level(s32 messageLevel)
		{
			return messageLevel >= CMessageStream::Level_Error ? "error" : messageLevel == CMessageStream::Level_Warning ? "warning" : "info";
		}
	}

	void	CLoggedErrors::Notify(s32 level, u32, const char *text)
	{
		if (level < LogLevel_Error || text == nullptr)
			return;
		CCriticalSectionScope	lock(m_Lock);
		m_Lines.PushBack(CString(text));
	}

	u32		CLoggedErrors::Count()
	{
		CCriticalSectionScope	lock(m_Lock);
		return m_Lines.Count();
	}

	bool	CLoggedErrors::Said(const CString &text)
	{
		CCriticalSectionScope	lock(m_Lock);
		TArray<CString>			lines;
		if (!Strings::Split(text, '\n', lines))
			return false;
		for (const CString &line : lines)
		{
			bool	found = line.Empty();
			for (u32 i = 0; i < m_Lines.Count() && !found; ++i)
				found = strstr(m_Lines[i].Str(), line.Str()) != nullptr;
			if (!found)
				return false;
		}
		return true;
	}

	void	PrintMessages(const CMessageStream &messages, s32 minLevel, FILE *errors, CLoggedErrors *logged)
	{
		for (u32 i = 0; i < messages.Count(); ++i)
		{
			const CMessageStream::SMessage	&m = messages[i];
			if (m.m_Level < minLevel)
				continue;
			if (logged != nullptr && m.m_Level >= CMessageStream::Level_Error && logged->Said(m.m_Text))
				continue;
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
