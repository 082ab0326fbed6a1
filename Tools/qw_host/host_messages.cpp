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

	CString	Printable(const char *text)
	{
		CString	out;
		if (text == nullptr)
			return out;
		const u8	*p = reinterpret_cast<const u8*>(text);
		const size_t	length = strlen(text);
		size_t	i = 0;
		while (i < length)
		{
			const u8	c = p[i];
			// The length of a whole UTF-8 sequence starting here, 0 for none.
			u32	n = c >= 0x20 && c < 0x7F ? 1 : c == '\t' ? 1 : (c & 0xE0) == 0xC0 && c >= 0xC2 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 && c <= 0xF4 ? 4 : 0;
			for (u32 k = 1; k < n; ++k)
				n = i + k < length && (p[i + k] & 0xC0) == 0x80 ? n : 0;
			if (n == 0)
			{
				out += CString::Format("\\x%02X", c);
				++i;
				continue;
			}
			out.Append(text + i, n);
			i += n;
		}
		return out;
	}

	CString	Printable(const CString &text) { return Printable(text.Str()); }

	void	PrintMessages(const CMessageStream &messages, s32 minLevel, FILE *errors, CLoggedErrors *logged)
	{
		for (u32 i = 0; i < messages.Count(); ++i)
		{
			const CMessageStream::SMessage	&m = messages[i];
			if (m.m_Level < minLevel)
				continue;
			if (logged != nullptr && m.m_Level >= CMessageStream::Level_Error && logged->Said(m.m_Text))
				continue;
			fprintf(errors, "qw_host: %s: %s\n", _Level(m.m_Level), Printable(m.m_Text).Str());
		}
	}

	bool	CHostLogListener::_Said(const CString &line)
	{
		CCriticalSectionScope	lock(m_Lock);
		for (const CString &said : m_Said)
		{
			if (said == line)
				return true;
		}
		if (m_Said.Count() < kMaxRemembered)
			m_Said.PushBack(line);
		return false;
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
		// Built whole (Format cuts long texts), then written by one call.
		CString	line(level >= LogLevel_Error ? "qw_host: error: " : "qw_host: warning: ");
		line += Printable(text);
		line += "\n";
		if (!_Said(line))
			fputs(line.Str(), stderr);
	}

	ILogListener	*CHostLogListener::Make()
	{
		return Mem::New<CHostLogListener>();
	}
}
