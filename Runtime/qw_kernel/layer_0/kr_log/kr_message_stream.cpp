/*
 * Collects levelled messages in a growable array and later writes them to the log line by line.
 * The formatting calls all end in PushMessage, which stores the text and raises flags. Log emits
 * the entries but keeps them, clearing only the unlogged mark; the destructor calls it when
 * logging on destruction was asked for and that mark is still set.
 */
#include "kr_message_stream.h"
#include "kr_string_format.h"
#include "kr_log.h"
#include "kr_mem.h"

#include <new>

namespace Flarewisp
{
	CMessageStream::~CMessageStream()
	{
		if ((m_Flags & (Flag_LogOnDestruction | Flag_HasUnlogged)) == (Flag_LogOnDestruction | Flag_HasUnlogged))
			Log();
		for (u32 i = 0; i < m_Count; ++i)
			m_Messages[i].~SMessage();
		if (m_Messages != nullptr)
			Mem::_RawFree(m_Messages);
	}

	bool	CMessageStream::_Grow(u32 capacity)
	{
		if (capacity <= m_Capacity)
			return true;
		// Entries hold one pointer-sized reference: their bytes move as they are.
		void	*mem = Mem::_RawRealloc(m_Messages, u64(capacity) * sizeof(SMessage), alignof(SMessage));
		if (mem == nullptr)
			return false;
		m_Messages = static_cast<SMessage*>(mem);
		m_Capacity = capacity;
		return true;
	}

	void	CMessageStream::PushMessage(s32 level, const CString &text)
	{
		const u32	n = m_Count + 1;
		// Growth adds about half plus 8: the first push asks for 1 + 0 + 8 = 9 entries, the tenth
		// for 10 + 5 + 8 = 23. If it fails the text is dropped, yet the flags below are still
		// raised.
		if (m_Count < m_Capacity || _Grow(n + n / 2 + 8))
			new (m_Messages + m_Count++) SMessage{ level, text };
		m_Flags |= level <= 0 ? 0x20001u : (level == 1 ? 0x20003u : 0x20005u);
	}

	void	CMessageStream::PushFormatV(s32 level, const char *format, va_list args)
	{
		char		buffer[2048];
		const u32	len = Strings::VSNPrintf(buffer, sizeof(buffer), format, args);
		// A length of 2048 or more is cut to 2047, the last byte being the terminator's.
		PushMessage(level, CString::FromBuffer(buffer, len < sizeof(buffer) ? len : u32(sizeof(buffer) - 1)));
	}

	void	CMessageStream::PushFormat(s32 level, const char *format, ...)
	{
		va_list	args;
		va_start(args, format);
		PushFormatV(level, format, args);
		va_end(args);
	}

	void	CMessageStream::Message(const char *format, ...)
	{
		va_list	args;
		va_start(args, format);
		PushFormatV(Level_Info, format, args);
		va_end(args);
	}

	void	CMessageStream::Warning(const char *format, ...)
	{
		va_list	args;
		va_start(args, format);
		PushFormatV(Level_Warning, format, args);
		va_end(args);
	}

	void	CMessageStream::Error(const char *format, ...)
	{
		va_list	args;
		va_start(args, format);
		PushFormatV(Level_Error, format, args);
		va_end(args);
	}

	u32	CMessageStream::Append(const CMessageStream &other)
	{
		m_Flags |= other.m_Flags & ~u32(Flag_LogOnDestruction);
		if ((other.m_Flags & Flag_HasMessage) == 0 || this == &other)
			return 0;
		m_Flags |= Flag_HasUnlogged;
		if (!_Grow(m_Count + other.m_Count))
			return 0;
		for (u32 i = 0; i < other.m_Count; ++i)
			new (m_Messages + m_Count++) SMessage(other.m_Messages[i]);
		return other.m_Count;
	}

	void	CMessageStream::Clear()
	{
		// Dropping the unlogged mark keeps the destructor from logging a cleared stream; the array
		// stays for reuse.
		m_Flags &= Flag_LogOnDestruction;
		for (u32 i = 0; i < m_Count; ++i)
			m_Messages[i].~SMessage();
		m_Count = 0;
	}

	void	CMessageStream::Log(const CString &prefix)
	{
		for (u32 i = 0; i < m_Count; ++i)
		{
			const s32	level = m_Messages[i].m_Level;
			if (level < 0 || level > 2)
				continue;
			const s32			logLevel = level == 0 ? LogLevel_Info : (level == 1 ? LogLevel_Warning : LogLevel_Error);
			const CStringView	text = m_Messages[i].m_Text.View();
			u32					start = 0;
			while (start < text.Length())
			{
				u32	end = start;
				// With prefix "P: ", the text "a\n\nb" gives "P: a" and "P: b": the empty line has
				// end == start and is skipped.
				while (end < text.Length() && text[end] != '\n')
					++end;
				if (end > start)
					CLog::Log(logLevel, Kernel::kLogClass, "%s%.*s", prefix.Str(), int(end - start), text.Data() + start);
				start = end + 1;
			}
		}
		m_Flags &= ~u32(Flag_HasUnlogged);
	}
}
