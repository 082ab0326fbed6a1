/*
 * Turns log lines and message streams into the host's console output. Text on its way out first
 * has registered paths replaced by the names to show for them, then, for message streams and for
 * log lines of warning level or above, has unprintable bytes escaped. The path table is
 * process-wide: CShownAs objects take and free its slots under one mutex, and an atomic count lets
 * printing skip the table while it is empty. Errors collected from the log let PrintMessages leave
 * out what was already logged, and the log listener drops repeated warnings and errors.
 */
#include "host_messages.h"

#include "kr_mem.h"
#include "kr_string_utils.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <pthread.h>

namespace QwHost
{
	namespace
	{
		// Fixed and trivially destroyed: the log's lines may come until the
		// process ends.
		struct SShownAs
		{
			bool	m_Used = false;
			char	m_Path[PATH_MAX];
			char	m_Shown[PATH_MAX];
		};
		SShownAs			g_ShownAs[CShownAs::kMaxShownAs];
		pthread_mutex_t		g_ShownLock = PTHREAD_MUTEX_INITIALIZER;
		std::atomic<u32>	g_ShownCount{ 0 };		// slots used: none, and the text is said as it is

		// What is printed for `text`: itself, or kept in `rewritten`.
		const char	*_Shown(const char *text, CString &rewritten)
		{
			// With no slot used this takes no lock and copies nothing. Otherwise the returned
			// pointer is into `rewritten`, which the caller must keep alive while it uses the
			// text.
			if (g_ShownCount.load(std::memory_order_acquire) == 0)
				return text;
			rewritten = ShownText(text);
			return rewritten.Str();
		}

		const char	*_Level(s32 messageLevel)
		{
			return messageLevel >= CMessageStream::Level_Error ? "error" : messageLevel == CMessageStream::Level_Warning ? "warning" : "info";
		}
	}

	CShownAs::CShownAs(const CString &path, const CString &shown)
	{
		// An empty path would match at every position without advancing, so ShownText would loop
		// forever. The lengths must stay below PATH_MAX to leave room for the terminator.
		if (path.Empty() || path.Length() >= PATH_MAX || shown.Length() >= PATH_MAX)
			return;
		pthread_mutex_lock(&g_ShownLock);
		for (u32 i = 0; i < kMaxShownAs && m_Slot < 0; ++i)
		{
			// Slots in the order they were taken: a freed one only at the end.
			if (g_ShownAs[i].m_Used)
				continue;
			// With slots 0, 1 and 2 used and 1 freed, slot 1 is skipped because 2 is still in use,
			// and slot 3 is taken. When no slot qualifies, m_Slot stays negative and nothing is
			// registered.
			bool	later = false;
			for (u32 j = i + 1; j < kMaxShownAs; ++j)
				later |= g_ShownAs[j].m_Used;
			if (later)
				continue;
			memcpy(g_ShownAs[i].m_Path, path.Data(), path.Length() + 1);
			memcpy(g_ShownAs[i].m_Shown, shown.Data(), shown.Length() + 1);
			g_ShownAs[i].m_Used = true;
			g_ShownCount.fetch_add(1, std::memory_order_release);
			m_Slot = s32(i);
		}
		pthread_mutex_unlock(&g_ShownLock);
	}

	CShownAs::~CShownAs()
	{
		if (m_Slot < 0)
			return;
		pthread_mutex_lock(&g_ShownLock);
		g_ShownAs[m_Slot].m_Used = false;
		g_ShownCount.fetch_sub(1, std::memory_order_release);
		pthread_mutex_unlock(&g_ShownLock);
	}

	// Slots apply in table order, each to the result of the ones before, so a later path can match
	// text an earlier slot put in. With "/tmp/a" shown as "fx", "open /tmp/a/b" becomes "open
	// fx/b".
	CString	ShownText(const char *text)
	{
		CString	out(text != nullptr ? text : "");
		pthread_mutex_lock(&g_ShownLock);
		for (const SShownAs &shown : g_ShownAs)
		{
			if (!shown.m_Used)
				continue;
			const u32	length = u32(strlen(shown.m_Path));
			CString		rewritten;
			const char	*rest = out.Data();
			for (const char *found; (found = strstr(rest, shown.m_Path)) != nullptr; rest = found + length)
			{
				rewritten.AppendString(CString(CStringView(rest, u32(found - rest))));
				rewritten.AppendString(CString(shown.m_Shown));
			}
			// `rest` points into `out`, so the tail is appended before `out` is replaced. It has
			// moved only if a match was found.
			if (rest != out.Data())
			{
				rewritten.AppendString(CString(rest));
				out = rewritten;
			}
		}
		pthread_mutex_unlock(&g_ShownLock);
		return out;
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

	// True when each non-empty line of `text` occurs within some logged line, in whatever order. A
	// failed split counts as not said, so the message is still printed.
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
			// A missing or wrong continuation byte sets n to 0, which also ends the loop. C3 A9 is
			// kept whole, while C3 before "a" gives "\xC3" and the scan resumes at "a". A newline
			// is escaped too, as "\x0A".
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

	u32		PrintMessages(const CMessageStream &messages, s32 minLevel, FILE *errors, CLoggedErrors *logged)
	{
		u32	errorCount = 0;
		for (u32 i = 0; i < messages.Count(); ++i)
		{
			const CMessageStream::SMessage	&m = messages[i];
			if (m.m_Level < minLevel)
				continue;
			// Counted before the check against the log, so an error left out as already logged is
			// still in the returned count. Messages below `minLevel` are not.
			errorCount += m.m_Level >= CMessageStream::Level_Error ? 1u : 0u;
			if (logged != nullptr && m.m_Level >= CMessageStream::Level_Error && logged->Said(m.m_Text))
				continue;
			CString	rewritten;
			// Paths are replaced before escaping: a path holding bytes that Printable escapes
			// would no longer match its slot afterwards.
			fprintf(errors, "qw_host: %s: %s\n", _Level(m.m_Level), Printable(_Shown(m.m_Text.Str(), rewritten)).Str());
		}
		return errorCount;
	}

	bool	CHostLogListener::_Said(const CString &line)
	{
		// Lookup and insertion share one lock, so of two threads bringing the same new line only
		// one prints it, as long as there is room to remember it.
		CCriticalSectionScope	lock(m_Lock);
		for (const CString &said : m_Said)
		{
			if (said == line)
				return true;
		}
		// Once the list is full, new lines are no longer remembered and print each time they come.
		if (m_Said.Count() < kMaxRemembered)
			m_Said.PushBack(line);
		return false;
	}

	void	CHostLogListener::Notify(s32 level, u32 logClass, const char *text)
	{
		// Lower levels go to stdout, repeats included and without escaping.
		if (level < LogLevel_Warning)
		{
			CString	rewritten;
			CLogListenerDebug::WriteLine(stdout, CLogListenerDebug::StdoutIsTerminal(), level, CLog::LogClassName(logClass), _Shown(text, rewritten));
			return;
		}
		// The build reports indent their lines under a heading: the text is
		// the message.
		while (*text == ' ')
			++text;
		// Built whole (Format cuts long texts), then written by one call.
		CString	rewritten;
		CString	line(level >= LogLevel_Error ? "qw_host: error: " : "qw_host: warning: ");
		line += Printable(_Shown(text, rewritten));
		line += "\n";
		if (!_Said(line))
			fputs(line.Str(), stderr);
	}

	ILogListener	*CHostLogListener::Make()
	{
		return Mem::New<CHostLogListener>();
	}
}
