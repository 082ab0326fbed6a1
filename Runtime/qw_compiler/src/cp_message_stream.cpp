/*
 * Collects diagnostics, each with a level, a code, a kind, a text and a source location, and turns
 * them into strings or log lines. The printf-style calls pick a level, format the text and end in
 * _Store, which raises the stream's error or warning flag and adds the entry. The level comes from
 * SCompilerMessageLevels when the stream has one, where an override for a code beats the level of
 * its class. Baker switches such as "-Werror" are the textual way to set those levels. Levels run
 * from -1, stored but not logged, to 2 for errors.
 */
#include "cp_message_stream.h"
#include "cp_log.h"

#include "kr_log.h"
#include "kr_string_format.h"
#include "kr_string_utils.h"

namespace Flarewisp
{
	//----------------------------------------------------------------------------
	// Locations

	bool	SCompilerLocation::CopyFrom(const SCompilerLocation &other)
	{
		m_Position = other.m_Position;
		m_LineWord = other.m_LineWord;
		for (u32 i = 0; i < 5; ++i)
			m_Trailing[i] = other.m_Trailing[i];
		// Only the origin list can fail to copy. It is then emptied, so the location keeps its
		// position and line with no origins rather than a partial list.
		if (m_Origins.CopyFrom(other.m_Origins))
			return true;
		m_Origins.Clear();
		return false;
	}

	SCompilerLocation	SCompilerLocation::TextForm(u32 position, u32 line, u32 length, bool numberLiteral)
	{
		SCompilerLocation	loc;
		// NodeForm sets this bit and text positions clear it, which is what tells the two forms
		// apart.
		loc.m_Position = position & ~kNodeFormBit;
		loc.m_LineWord = (line & 0xFFFFu) | (numberLiteral ? kNumberLiteralBit : 0u) | ((length & 0x7FFFu) << 17);
		return loc;
	}

	SCompilerLocation	SCompilerLocation::NodeForm(u32 outputPin, u32 inputPin)
	{
		SCompilerLocation	loc;
		// All ones already contains the form bit, so this value too reads as node form.
		loc.m_Position = outputPin == 0xFFFFFFFFu ? 0xFFFFFFFFu : (outputPin | kNodeFormBit);
		loc.m_LineWord = inputPin;
		return loc;
	}

	//----------------------------------------------------------------------------
	// Level overrides

	void	SCompilerMessageLevels::Reset()
	{
		// Back to the identity mapping: with no overrides, class 0, 1 or 2 gives level 0, 1 or 2.
		m_Overrides.Clear();
		m_ClassLevels[0] = 0;
		m_ClassLevels[1] = 1;
		m_ClassLevels[2] = 2;
	}

	void	SCompilerMessageLevels::SetSeverityLevel(s32 severityClass, s32 level)
	{
		if (severityClass >= 0 && severityClass < 3)
			m_ClassLevels[severityClass] = level;
	}

	bool	SCompilerMessageLevels::SetCodeLevel(u32 code, s32 level)
	{
		// An existing entry is changed in place, so a code has at most one override. LevelFor
		// stops at the first match and operator== compares by count, and both rely on this.
		for (SOverride &o : m_Overrides)
		{
			if (o.m_Code == code)
			{
				o.m_Level = level;
				return true;
			}
		}
		return m_Overrides.PushBack(SOverride{ code, level }) != kInvalidIndex;
	}

	// After SetSeverityLevel(1, 2) and SetCodeLevel(1200, -1), code 1200 of class 1 gives -1 while
	// code 1201 gives 2. A class outside 0 to 2 has no entry and is returned unchanged.
	s32		SCompilerMessageLevels::LevelFor(u32 code, s32 severityClass) const
	{
		for (const SOverride &o : m_Overrides)
		{
			if (o.m_Code == code)
				return o.m_Level;
		}
		if (severityClass >= 0 && severityClass < 3)
			return m_ClassLevels[severityClass];
		return severityClass;
	}

	// Severity by code range: 999 is an error, 1000 and 1999 are warnings, 2000 is an info.
	s32		SCompilerMessageLevels::DefaultLevelForCode(u32 code)
	{
		if (code < 1000)
			return Error;
		if (code < 2000)
			return Warning;
		return Info;
	}

	namespace
	{
		struct SBakerSwitch
		{
			const char	*m_Name;
			s32			m_Class;
			s32			m_Level;
		};

		const SBakerSwitch	kBakerSwitches[] =
		{
			{ "-Wdisable", 1, -1 }, { "-Winfo", 1, 0 }, { "-Wforce", 1, 1 }, { "-Werror", 1, 2 },
			{ "-Idisable", 0, -1 }, { "-Iforce", 0, 0 }, { "-Iwarning", 0, 1 }, { "-Ierror", 0, 2 },
		};

		// Indexed by severity class, so the order must stay info, warning, error.
		const char	*const kClassNames[3] = { "info", "warning", "error" };

		const SBakerSwitch	*FindBakerSwitch(const char *name)
		{
			if (name == nullptr)
				return nullptr;
			for (const SBakerSwitch &s : kBakerSwitches)
			{
				if (CStringView(s.m_Name) == CStringView(name))
					return &s;
			}
			return nullptr;
		}
	}

	bool	SCompilerMessageLevels::ApplyBakerSwitch(const char *switchName)
	{
		const SBakerSwitch	*s = FindBakerSwitch(switchName);
		if (s == nullptr)
			return false;
		SetSeverityLevel(s->m_Class, s->m_Level);
		return true;
	}

	bool	SCompilerMessageLevels::ApplyBakerSwitch(const char *switchName, u32 code)
	{
		const SBakerSwitch	*s = FindBakerSwitch(switchName);
		if (s == nullptr)
			return false;
		// "-Werror" with code 1200 matches class 1 and logs nothing; with code 2100 it logs that
		// the ID is an info. Both codes end up at level 2.
		const s32	defaultClass = DefaultLevelForCode(code);
		if (defaultClass != s->m_Class)
		{
			// The override is still set: the user may know better than the ranges.
			CLog::Log(LogLevel_Warning, Compiler::LogClass(),
					  "particle nodegraph compiler: switch \"%s\" expects %ss, got message ID=%d, which is a%s %s",
					  s->m_Name, kClassNames[s->m_Class], s32(code),
					  defaultClass == Info || defaultClass == Error ? "n" : "", kClassNames[defaultClass]);
		}
		return SetCodeLevel(code, s->m_Level);
	}

	bool	SCompilerMessageLevels::operator==(const SCompilerMessageLevels &other) const
	{
		for (u32 i = 0; i < 3; ++i)
		{
			if (m_ClassLevels[i] != other.m_ClassLevels[i])
				return false;
		}
		// The order of overrides does not matter. With unique codes on both sides, equal counts
		// and a match for each entry here leave no room for an extra one in the other set.
		if (m_Overrides.Count() != other.m_Overrides.Count())
			return false;
		for (const SOverride &o : m_Overrides)
		{
			bool	found = false;
			for (const SOverride &p : other.m_Overrides)
			{
				if (p.m_Code == o.m_Code && p.m_Level == o.m_Level)
				{
					found = true;
					break;
				}
			}
			if (!found)
				return false;
		}
		return true;
	}

	//----------------------------------------------------------------------------
	// Stream

	const SCompilerLocation	&CCompilerMessageStream::EmptyLocation()
	{
		static const SCompilerLocation	empty{};
		return empty;
	}

	CCompilerMessageStream::CCompilerMessageStream(const CCompilerMessageStream &other)
	:	m_Flags(other.m_Flags)
	,	m_Levels(other.m_Levels)
	{
		// Flags are copied before this, so a copy that runs out of room has no messages but still
		// reports its errors and warnings.
		Assign(other);
	}

	CCompilerMessageStream	&CCompilerMessageStream::operator=(const CCompilerMessageStream &other)
	{
		if (this != &other)
		{
			m_Flags = other.m_Flags;
			m_Levels = other.m_Levels;
			Assign(other);
		}
		return *this;
	}

	bool	CCompilerMessageStream::Assign(const CCompilerMessageStream &source)
	{
		if (this == &source)
			return true;
		m_Messages.Clear();
		// Reserving the full count first makes the copy all or nothing: on failure the stream is
		// left empty.
		if (!m_Messages.Reserve(source.m_Messages.Count()))
			return false;
		for (const SCompilerMessage &m : source.m_Messages)
			m_Messages.PushBack(m);
		return true;
	}

	void	CCompilerMessageStream::Clear()
	{
		// m_Levels stays, so a cleared stream keeps mapping codes the same way.
		m_Flags = 0;
		m_Messages.Clear();
	}

	bool	CCompilerMessageStream::ExtendLocation(u32 index, u64 origin)
	{
		if (index >= m_Messages.Count())
			return false;
		TSmallArray<u64, 3>	&origins = m_Messages[index].m_Location.m_Origins;
		// A repeated origin counts as success without being added twice; false means a bad index
		// or a list that could not grow.
		for (u32 i = 0; i < origins.Count(); ++i)
		{
			if (origins[i] == origin)
				return true;
		}
		return origins.PushBack(origin) != kInvalidIndex;
	}

	s32		CCompilerMessageStream::LevelFor(u32 code, s32 severityClass) const
	{
		return m_Levels != nullptr ? m_Levels->LevelFor(code, severityClass) : severityClass;
	}

	// A non-zero kind counts as an error whatever the level. Level -1 with kind 0 is stored
	// without raising a flag.
	void	CCompilerMessageStream::_Store(s32 level, u32 code, u32 kind, const CString &text, const SCompilerLocation &location)
	{
		// The flags record the entry even when it cannot be stored.
		if (level == 2 || kind != 0)
			m_Flags |= Flag_HasErrors;
		else if (level == 1)
			m_Flags |= Flag_HasWarnings;
		m_Messages.Emplace(level, code, kind, text, location);
	}

	void	CCompilerMessageStream::_StoreFormatted(s32 level, u32 code, u32 kind, const SCompilerLocation &location, const char *format, va_list args)
	{
		CString	text;
		if (format != nullptr)
		{
			char	buffer[kFormatBufferSize];
			const u32	length = Strings::VSNPrintf(buffer, sizeof(buffer), format, args);
			text = CString::FromBuffer(buffer, length);
		}
		_Store(level, code, kind, text, location);
	}

// Declares args and names format directly: use it once per body, in a function whose last named
// parameter is format.
#define QW_STREAM_FORMAT(level, code, kind, location)		\
	va_list	args;											\
	va_start(args, format);									\
	_StoreFormatted(level, code, kind, location, format, args);	\
	va_end(args)

	void	CCompilerMessageStream::ErrorAt(u32 code, u32 kind, const SCompilerLocation &location, const char *format, ...)
	{
		// The level is fixed at 2 without asking the level table, so no switch can soften this
		// error.
		QW_STREAM_FORMAT(2, code, kind, location);
	}

	void	CCompilerMessageStream::ErrorKind(u32 code, u32 kind, const char *format, ...)
	{
		QW_STREAM_FORMAT(2, code, kind, EmptyLocation());
	}

	void	CCompilerMessageStream::MessageAt(u32 code, s32 severityClass, const SCompilerLocation &location, const char *format, ...)
	{
		QW_STREAM_FORMAT(LevelFor(code, severityClass), code, 0, location);
	}

	void	CCompilerMessageStream::MessageAtV(u32 code, s32 severityClass, const SCompilerLocation &location, const char *format, va_list args)
	{
		// Formatting consumes args: the caller may only va_end it afterwards.
		_StoreFormatted(LevelFor(code, severityClass), code, 0, location, format, args);
	}

	void	CCompilerMessageStream::InfoAt(u32 code, const SCompilerLocation &location, const char *format, ...)
	{
		QW_STREAM_FORMAT(LevelFor(code, 0), code, 0, location);
	}

	void	CCompilerMessageStream::WarningAt(u32 code, const SCompilerLocation &location, const char *format, ...)
	{
		QW_STREAM_FORMAT(LevelFor(code, 1), code, 0, location);
	}

	void	CCompilerMessageStream::ErrorCodeAt(u32 code, const SCompilerLocation &location, const char *format, ...)
	{
		// Unlike ErrorAt this asks the level table, so an override can turn the error into a
		// warning or silence it.
		QW_STREAM_FORMAT(LevelFor(code, 2), code, 0, location);
	}

	void	CCompilerMessageStream::Message(u32 code, s32 severityClass, const char *format, ...)
	{
		QW_STREAM_FORMAT(LevelFor(code, severityClass), code, 0, EmptyLocation());
	}

	void	CCompilerMessageStream::Info(u32 code, const char *format, ...)
	{
		QW_STREAM_FORMAT(LevelFor(code, 0), code, 0, EmptyLocation());
	}

	void	CCompilerMessageStream::Warning(u32 code, const char *format, ...)
	{
		QW_STREAM_FORMAT(LevelFor(code, 1), code, 0, EmptyLocation());
	}

	void	CCompilerMessageStream::Error(u32 code, const char *format, ...)
	{
		QW_STREAM_FORMAT(LevelFor(code, 2), code, 0, EmptyLocation());
	}

#undef QW_STREAM_FORMAT

	void	CCompilerMessageStream::AddMessage(u32 code, s32 level, const SCompilerLocation &location, const CString &text)
	{
		// The level is taken as given, with no lookup in the level table.
		if (level == 2)
			m_Flags |= Flag_HasErrors;
		else if (level == 1)
			m_Flags |= Flag_HasWarnings;
		m_Messages.Emplace(level, code, 0u, text, location);
	}

	void	CCompilerMessageStream::AddError(u32 code, u32 kind, const SCompilerLocation &location, const CString &text)
	{
		m_Flags |= Flag_HasErrors;
		m_Messages.Emplace(2, code, kind, text, location);
	}

	void	CCompilerMessageStream::Append(const SCompilerMessage &message)
	{
		_Store(message.m_Level, message.m_Code, message.m_Kind, message.m_Text, message.m_Location);
	}

	void	CCompilerMessageStream::AppendStream(const CCompilerMessageStream &other)
	{
		// Flags merge before anything can fail, so the other stream's errors show here even if its
		// messages do not fit.
		m_Flags |= other.m_Flags;
		if (this == &other || other.m_Messages.Empty())
			return;
		// Summed in 64 bits, since two u32 counts could wrap and reserve too little.
		if (!m_Messages.Reserve(u64(m_Messages.Count()) + other.m_Messages.Count()))
			return;
		for (const SCompilerMessage &m : other.m_Messages)
			m_Messages.PushBack(m);
	}

	void	CCompilerMessageStream::PushGenericError(u32 kind)
	{
		const u32	code = kind == SCompilerMessage::Kind_OutOfMemory ? 2u : (kind == SCompilerMessage::Kind_Internal ? 1u : 0u);
		AddError(code, kind, EmptyLocation(), CString());
	}

	//----------------------------------------------------------------------------
	// Output

	char	CCompilerMessageStream::LevelLetter(s32 level)
	{
		// The +1 shifts the range onto the string: -1 gives M, 0 gives I, 1 gives W and 2 gives E.
		return level >= -1 && level <= 2 ? "MIWE"[level + 1] : '?';
	}

	namespace
	{
		const char	*KindPrefix(u32 kind)
		{
			switch (kind)
			{
			case SCompilerMessage::Kind_OutOfMemory:	return "out of memory: ";
			case SCompilerMessage::Kind_Internal:		return "internal error: ";
			default:									return "";
			}
		}
	}

	CString	CCompilerMessageStream::FormatMessage(const SCompilerMessage &message, bool withLine)
	{
		CString	text = CString::Format("%c%d: %s%s", LevelLetter(message.m_Level), s32(message.m_Code), KindPrefix(message.m_Kind), message.m_Text.Str());
		const SCompilerLocation	&loc = message.m_Location;
		if (withLine && loc.IsTextForm() && loc.m_Origins.Count() != 0)
			text = CString::Format("L_%d: %s", s32(loc.Line() + 1), text.Str());
		return text;
	}

	void	CCompilerMessageStream::DumpToLog() const
	{
		const u32		logClass = Compiler::LogClass();
		TArray<CString>	lines;
		for (const SCompilerMessage &m : m_Messages)
		{
			s32	logLevel;
			switch (m.m_Level)
			{
			case 0:		logLevel = LogLevel_Info; break;
			case 1:		logLevel = LogLevel_Warning; break;
			case 2:		logLevel = LogLevel_Error; break;
			// Leaves the switch for the next message, so level -1 never reaches the log.
			default:	continue;
			}
			if (!Strings::Split(m.m_Text, '\n', lines))
				continue;
			const char				letter = LevelLetter(m.m_Level);
			const SCompilerLocation	&loc = m.m_Location;
			void					*origin = reinterpret_cast<void*>(ureg(loc.FirstOrigin()));
			// Each line of a text is logged with the full prefix, so the later lines keep their
			// origin and code.
			for (const CString &line : lines)
			{
				if (loc.IsTextForm())
					CLog::Log(logLevel, logClass, "[%p L%d]: %c%d: %s", origin, s32(loc.Line()), letter, s32(m.m_Code), line.Str());
				else
					CLog::Log(logLevel, logClass, "[%p (%d,%d)]: %c%d: %s", origin, loc.InputPin(), loc.OutputPin(), letter, s32(m.m_Code), line.Str());
			}
		}
	}
}
