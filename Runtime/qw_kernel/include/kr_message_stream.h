// CMessageStream: leveled messages (info, warning, error) collected during an
// operation such as loading a file, for the caller to inspect, pass on, or
// have written to the log. A stream made with Option_LogOnDestruction writes
// the messages it has not logged yet when it is destroyed.
//
// A stream belongs to one thread at a time. Allocation failures lose messages
// silently; the flags still record that a message of that level was pushed.
#pragma once

#include <cstdarg>

#include "kr_types.h"
#include "kr_string.h"

namespace Flarewisp
{
	class CMessageStream : public CNonCopyable
	{
	public:
		enum ELevel : s32
		{
			Level_Info = 0,
			Level_Warning = 1,
			Level_Error = 2,
		};

		enum EFlags : u32
		{
			Flag_HasMessage = 0x00001,
			Flag_HasWarning = 0x00002,
			Flag_HasError = 0x00004,
			Flag_LogOnDestruction = 0x10000,
			Flag_HasUnlogged = 0x20000,
		};

		enum EOptions : u8
		{
			Option_None = 0,
			Option_LogOnDestruction = 1,
		};

		struct SMessage
		{
			s32		m_Level;
			CString	m_Text;
		};

		explicit CMessageStream(u8 options = Option_None) : m_Flags(u32(options) << 16) {}
		~CMessageStream();

		void	PushMessage(s32 level, const CString &text);
		// printf dialect into a 2048-byte buffer.
		void	Message(const char *format, ...) QW_PRINTF_FORMAT(2, 3);
		void	Warning(const char *format, ...) QW_PRINTF_FORMAT(2, 3);
		void	Error(const char *format, ...) QW_PRINTF_FORMAT(2, 3);
		void	PushFormat(s32 level, const char *format, ...) QW_PRINTF_FORMAT(3, 4);
		void	PushFormatV(s32 level, const char *format, va_list args) QW_PRINTF_FORMAT(3, 0);

		// Appends the other stream's messages after this one's; returns how many.
		u32		Append(const CMessageStream &other);
		// Drops every message; only the log-on-destruction flag survives.
		void	Clear();
		// Every line of every message, prefixed, under the kernel's general log
		// class: info at level Info, warnings at Warning, errors at Error.
		void	Log(const CString &prefix = CString());

		u32		Flags() const { return m_Flags; }
		bool	HasWarnings() const { return (m_Flags & Flag_HasWarning) != 0; }
		bool	HasErrors() const { return (m_Flags & Flag_HasError) != 0; }
		u32		Count() const { return m_Count; }
		const SMessage	&operator[](u32 i) const { return m_Messages[i]; }

	private:
		bool	_Grow(u32 capacity);

		u32			m_Flags;
		SMessage	*m_Messages = nullptr;
		u32			m_Count = 0;
		u32			m_Capacity = 0;
	};
}
