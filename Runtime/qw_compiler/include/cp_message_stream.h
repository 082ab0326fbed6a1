// Diagnostics of the effect-script compiler.
//
// Every stage (parser, syntax-tree passes, IR builder, optimizer, function
// editor) reports into a CCompilerMessageStream: an ordered list of
// SCompilerMessage entries (level, code, kind, text, source location) and two
// summary flags. SCompilerMessageLevels, owned by a compile setup, overrides
// the level of single codes or of whole severity classes.
//
// Levels: -1 muted (stored, no flag, never logged), 0 info, 1 warning,
// 2 error; the letters are "MIWE"[level + 1]. The default class of a code is
// error below 1000, warning from 1000 to 1999, info from 2000.
//
// A stream belongs to one thread at a time; an owner that shares one locks
// around it. Allocation failures drop the entry but the flags still record it.
#pragma once

#include <cstdarg>

#include "kr_types.h"
#include "kr_string.h"
#include "kr_containers_array.h"
#include "kr_containers_small_array.h"

namespace Flarewisp
{
	// Where a construct came from: a range of script text, or the pins of a
	// graph node.
	struct SCompilerLocation
	{
		static constexpr u32	kNodeFormBit = 0x80000000u;
		static constexpr u32	kNumberLiteralBit = 0x00010000u;

		// Text form (bit 31 clear): byte offset of the first character. Node
		// form (bit 31 set): bits 0-30 the output pin, 0xFFFFFFFF no output pin.
		u32						m_Position = kNodeFormBit;
		// Text form: bits 0-15 the line (from 0), bit 16 a number literal, bits
		// 17-31 the length. Node form: the input pin, 0xFFFFFFFF none.
		u32						m_LineWord = 0;
		// Opaque origin handles of the graph front end; the first is printed.
		TSmallArray<u64, 3>		m_Origins;
		// Copied with the location, never read by the message stream.
		u32						m_Trailing[5] = {};

		SCompilerLocation() = default;
		SCompilerLocation(const SCompilerLocation &other) { CopyFrom(other); }
		SCompilerLocation(SCompilerLocation &&other) = default;
		SCompilerLocation	&operator=(const SCompilerLocation &other) { if (this != &other) CopyFrom(other); return *this; }
		SCompilerLocation	&operator=(SCompilerLocation &&other) = default;

		// False when the origins could not be copied (the location then has none).
		bool	CopyFrom(const SCompilerLocation &other);

		static SCompilerLocation	TextForm(u32 position, u32 line, u32 length = 0, bool numberLiteral = false);
		static SCompilerLocation	NodeForm(u32 outputPin, u32 inputPin);

		bool	IsTextForm() const { return (m_Position & kNodeFormBit) == 0; }
		bool	IsNodeForm() const { return !IsTextForm(); }
		u32		Line() const { return m_LineWord & 0xFFFFu; }
		u64		FirstOrigin() const { return m_Origins.Count() != 0 ? m_Origins[0] : 0; }
		// Output pin (node form), -1 when none.
		s32		OutputPin() const { return m_Position == 0xFFFFFFFFu ? -1 : s32(m_Position & ~kNodeFormBit); }
		s32		InputPin() const { return s32(m_LineWord); }
	};

	struct SCompilerMessage
	{
		enum EKind : u32
		{
			Kind_Plain = 0,
			Kind_OutOfMemory = 1,
			Kind_Internal = 2,
		};

		s32					m_Level = 0;
		u32					m_Code = 0;
		u32					m_Kind = 0;
		CString				m_Text;
		SCompilerLocation	m_Location;

		SCompilerMessage() = default;
		SCompilerMessage(s32 level, u32 code, u32 kind, const CString &text, const SCompilerLocation &location)
		:	m_Level(level), m_Code(code), m_Kind(kind), m_Text(text), m_Location(location) {}
	};

	// Level overrides of one compile setup.
	struct SCompilerMessageLevels
	{
		enum ESeverity : s32
		{
			Muted = -1,
			Info = 0,
			Warning = 1,
			Error = 2,
		};

		struct SOverride
		{
			u32		m_Code;
			s32		m_Level;
		};

		TArray<SOverride>	m_Overrides;		// one pair per code, insertion order
		s32					m_ClassLevels[3] = { 0, 1, 2 };

		void	Reset();
		void	SetSeverityLevel(s32 severityClass, s32 level);
		// False only when the override array cannot grow (override not set).
		bool	SetCodeLevel(u32 code, s32 level);
		s32		LevelFor(u32 code, s32 severityClass) const;
		static s32	DefaultLevelForCode(u32 code);

		// The asset baker's switches "-Wdisable", "-Winfo", "-Wforce", "-Werror"
		// (warning class to -1, 0, 1, 2) and "-Idisable", "-Iforce", "-Iwarning",
		// "-Ierror" (info class). With a code, the switch sets that code's
		// override instead, and logs when the code's default class is not the one
		// the switch names. False for any other switch text.
		bool	ApplyBakerSwitch(const char *switchName);
		bool	ApplyBakerSwitch(const char *switchName, u32 code);

		bool	operator==(const SCompilerMessageLevels &other) const;
		bool	operator!=(const SCompilerMessageLevels &other) const { return !(*this == other); }
	};

	class CCompilerMessageStream
	{
	public:
		enum EFlags : u32
		{
			Flag_HasErrors = 1,
			Flag_HasWarnings = 2,
		};

		static constexpr u32	kFormatBufferSize = 2048;

		CCompilerMessageStream() = default;
		CCompilerMessageStream(const CCompilerMessageStream &other);
		CCompilerMessageStream	&operator=(const CCompilerMessageStream &other);
		~CCompilerMessageStream() = default;

		u32			Flags() const { return m_Flags; }
		bool		HasErrors() const { return (m_Flags & Flag_HasErrors) != 0; }
		bool		HasWarnings() const { return (m_Flags & Flag_HasWarnings) != 0; }
		u32			Count() const { return m_Messages.Count(); }
		const SCompilerMessage	&operator[](u32 i) const { return m_Messages[i]; }
		TMemoryView<const SCompilerMessage>	Messages() const { return m_Messages.View(); }

		const SCompilerMessageLevels	*Levels() const { return m_Levels; }
		void		SetLevels(const SCompilerMessageLevels *levels) { m_Levels = levels; }
		s32			LevelFor(u32 code, s32 severityClass) const;

		void		Clear();
		// Appends a related object to the location of message `index` unless
		// the location holds it already; false for an index past the end or
		// when the location cannot grow.
		bool		ExtendLocation(u32 index, u64 origin);
		// Replaces the entries with copies of the source's (flags not touched);
		// the destination stays empty when the copy cannot be allocated.
		bool		Assign(const CCompilerMessageStream &source);

		// Formatting adders: printf format into a 2048-byte buffer.
		void		ErrorAt(u32 code, u32 kind, const SCompilerLocation &location, const char *format, ...) QW_PRINTF_FORMAT(5, 6);
		void		ErrorKind(u32 code, u32 kind, const char *format, ...) QW_PRINTF_FORMAT(4, 5);
		void		MessageAt(u32 code, s32 severityClass, const SCompilerLocation &location, const char *format, ...) QW_PRINTF_FORMAT(5, 6);
		void		InfoAt(u32 code, const SCompilerLocation &location, const char *format, ...) QW_PRINTF_FORMAT(4, 5);
		void		WarningAt(u32 code, const SCompilerLocation &location, const char *format, ...) QW_PRINTF_FORMAT(4, 5);
		void		ErrorCodeAt(u32 code, const SCompilerLocation &location, const char *format, ...) QW_PRINTF_FORMAT(4, 5);
		void		Message(u32 code, s32 severityClass, const char *format, ...) QW_PRINTF_FORMAT(4, 5);
		void		Info(u32 code, const char *format, ...) QW_PRINTF_FORMAT(3, 4);
		void		Warning(u32 code, const char *format, ...) QW_PRINTF_FORMAT(3, 4);
		void		Error(u32 code, const char *format, ...) QW_PRINTF_FORMAT(3, 4);
		void		MessageAtV(u32 code, s32 severityClass, const SCompilerLocation &location, const char *format, va_list args) QW_PRINTF_FORMAT(5, 0);

		// Adders taking a ready text.
		void		AddMessage(u32 code, s32 level, const SCompilerLocation &location, const CString &text);
		void		AddError(u32 code, u32 kind, const SCompilerLocation &location, const CString &text);
		void		Append(const SCompilerMessage &message);
		void		AppendStream(const CCompilerMessageStream &other);
		// Empty-text error of a kind: out of memory gets code 2, internal code 1.
		void		PushGenericError(u32 kind);

		// "%c%d: %s%s"; with withLine and a text-form location that has an
		// origin, passed through "L_%d: %s" with the line counted from 1.
		static CString	FormatMessage(const SCompilerMessage &message, bool withLine);
		static char		LevelLetter(s32 level);

		// Every entry that is not muted, one log entry per non-empty text line.
		void		DumpToLog() const;

		static const SCompilerLocation	&EmptyLocation();

	private:
		void		_Store(s32 level, u32 code, u32 kind, const CString &text, const SCompilerLocation &location);
		void		_StoreFormatted(s32 level, u32 code, u32 kind, const SCompilerLocation &location, const char *format, va_list args) QW_PRINTF_FORMAT(6, 0);

		u32								m_Flags = 0;
		TArray<SCompilerMessage>		m_Messages;
		const SCompilerMessageLevels	*m_Levels = nullptr;
	};
}
