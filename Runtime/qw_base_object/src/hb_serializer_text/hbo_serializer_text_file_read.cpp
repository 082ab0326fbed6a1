// Text encoding: the reading of files, single objects and headers.
#include "hbo_serializer_text.h"
#include "hbo_text_lexer.h"
#include "hbo_statistics.h"
#include "kr_chartables.h"
#include "kr_kernel.h"
#include "kr_message_stream.h"
#include "kr_number_parse.h"
#include "kr_text_match.h"
#include "kr_mem.h"

#include <cstring>

namespace Flarewisp
{
	namespace HBO
	{
		namespace
		{
			// The remaining bytes of a stream in one terminated buffer.
			struct STextBuffer
			{
				char	*m_Data = nullptr;
				u32		m_Length = 0;
				~STextBuffer() { if (m_Data != nullptr) Mem::_RawFree(m_Data); }

				// A failed allocation gives false without a message.
				bool	Load(CConstMemoryStream &stream, CMessageStream &messages)
				{
					const u64	length = stream.RemainingBytes();
					if (length >= 0x7FFFFFFF)
						return false;
					m_Data = static_cast<char*>(Mem::_RawAlloc(length + 1, 16));
					if (m_Data == nullptr)
						return false;
					m_Length = u32(length);
					if (length != 0 && stream.Read(m_Data, length) != length)
					{
						messages.Error("Text loader: Failed reading input stream");
						return false;
					}
					m_Data[length] = '\0';
					return true;
				}
			};

			// Past a '#' line: a backslash escapes the next character (a line-end
			// pair counts as one); a NUL ends the scan unconsumed.
			u32		_SkipShebang(const char *t, u32 i, u32 length)
			{
				while (i < length && t[i] != '\0')
				{
					const char	c = t[i];
					if (c == '\\')
					{
						++i;
						if (i < length && Strings::IsLineBreak(t[i]))
							i += (i + 1 < length && Strings::IsLineBreak(t[i + 1]) && t[i + 1] != t[i]) ? 2 : 1;
						else if (i < length && t[i] != '\0')
							++i;
						continue;
					}
					++i;
					if (Strings::IsLineBreak(c))
					{
						if (i < length && Strings::IsLineBreak(t[i]) && t[i] != c)
							++i;
						break;
					}
				}
				return i;
			}

			u32		_SkipBlanks(const char *t, u32 i, u32 length)
			{
				while (i < length && IsTextBlank(t[i]))
					++i;
				return i;
			}

			// End of a value text: the first ';' outside strings and braces; the
			// length when the text ends (or a NUL comes) first.
			u32		_ValueEnd(const char *t, u32 i, u32 length, bool &outHitNul)
			{
				outHitNul = false;
				while (i < length)
				{
					const char	c = t[i];
					if (c == ';')
						return i;
					if (c == '\0')
					{
						outHitNul = true;
						return i;
					}
					if (c == '"')
					{
						++i;
						while (i < length && t[i] != '"')
						{
							if (t[i] == '\0')
							{
								outHitNul = true;
								return i;
							}
							if (t[i] == '\\' && i + 1 < length)
								i += (i + 2 < length && Strings::IsLineBreak(t[i + 1]) && Strings::IsLineBreak(t[i + 2]) && t[i + 1] != t[i + 2]) ? 2 : 1;
							++i;
						}
						if (i >= length)
							break;
						++i;
						continue;
					}
					if (c == '{')
					{
						const u32	close = i + 1 + Strings::FindMatchingBrace(t + i + 1, 0);
						if (close >= length || t[close] == '\0')
						{
							outHitNul = true;
							return close < length ? close : length;
						}
						i = close + 1;
						continue;
					}
					++i;
				}
				outHitNul = true;
				return length;
			}

			// A value as a message shows it: its first line, at most 64
			// characters, "..." when there is more.
			CString	_Shown(CStringView value)
			{
				static constexpr u32	kShown = 64;
				u32	shown = 0;
				while (shown < value.Length() && shown < kShown && !Strings::IsLineBreak(value[shown]))
					++shown;
				CString	text(CStringView(value.Data(), shown));
				if (shown < value.Length())
					text.AppendString(CString("..."));
				return text;
			}

			// A value the object reader rejects, said where a user looks for it:
			// the field, its object and file, and the value as written. The
			// object is kept, the field at its default.
			void	_FieldNotRead(const CBaseObject *object, CStringView field, CStringView value, const CString &path, CMessageStream &messages)
			{
				const CString	in = path.Empty() ? CString() : CString::Format(" in \"%s\"", path.Str());
				messages.Error("Text loader: Failed parsing field \"%s\"...%s, %s $%08X: %s = %s (the field keeps its default)", CString(field).Str(), in.Str(),
							   object->HandlerName().Str(), object->UID(), CString(field).Str(), _Shown(value).Str());
			}

			// The value a parser read (`used` characters), without the blanks
			// some literal readers take after it.
			u32		_ValueLength(const char *value, u32 used)
			{
				while (used > 0 && IsTextBlank(value[used - 1]))
					--used;
				return used;
			}

			// The value of a field the object does not know, which no parser
			// reads: through its quoted strings, braces, parentheses and
			// brackets, which may hold line ends, up to the end of its line. A
			// parenthesis or bracket left open up to the statement's end does
			// not hold the value's lines together: the value ends at its first
			// line end outside strings and braces, as a value without them does.
			u32		_UnknownValueLength(const char *value, u32 length)
			{
				u32	i = 0, depth = 0, firstBreak = kInvalidIndex;
				while (i < length)
				{
					const char	c = value[i];
					if (Strings::IsLineBreak(c))
					{
						if (depth == 0)
							return i;
						if (firstBreak == kInvalidIndex)
							firstBreak = i;
					}
					else if (c == '"')
					{
						for (++i; i < length && value[i] != '"'; ++i)
						{
							if (value[i] == '\\' && i + 1 < length)
								++i;
						}
					}
					else if (c == '{')
						i += Strings::FindMatchingBrace(value + i + 1, 0);
					else if (c == '(' || c == '[')
						++depth;
					else if ((c == ')' || c == ']') && depth > 0)
						--depth;
					if (i < length)
						++i;
				}
				return depth != 0 && firstBreak != kInvalidIndex ? firstBreak : length;
			}

			// What a statement's value text holds past its line once the value
			// is read (`used` characters, trailing blanks not counted): the text
			// after the first line end that follows the value, when it is more
			// than blanks. A ';' left out makes the next statement part of this
			// one's text, where it would be ignored. Empty when the value's line
			// holds the rest.
			CStringView	_TakenIn(const char *value, u32 used, u32 length)
			{
				u32	i = used;
				while (i < length && !Strings::IsLineBreak(value[i]))
					++i;
				while (i < length && IsTextBlank(value[i]))
					++i;
				u32	end = length;
				while (end > i && IsTextBlank(value[end - 1]))
					--end;
				return CStringView(value + i, end - i);
			}

			// The line of `position`, counted on from the last one asked
			// (positions asked only grow); a line-end pair ends one line.
			u32		_LineOf(const char *t, u32 position, u32 &at, u32 &line)
			{
				for (; at < position; ++at)
				{
					const char	c = t[at];
					if (!Strings::IsLineBreak(c))
						continue;
					++line;
					if (at + 1 < position && Strings::IsLineBreak(t[at + 1]) && t[at + 1] != c)
						++at;
				}
				return line;
			}

			// A statement whose ';' is missing, said as a value that does not
			// read: the statement that took the next one in, and what it took.
			void	_SemicolonMissing(const CBaseObject *object, CStringView field, CStringView value, CStringView takenIn, u32 line, const CString &path, CMessageStream &messages)
			{
				const CString	at = path.Empty() ? CString::Format(" at line %u", line) : CString::Format(" in \"%s\" line %u", path.Str(), line);
				messages.Error("Text loader: missing ';' after field \"%s\"%s, %s $%08X: %s = %s without ';' before \"%s\", which is lost (the field keeps its default)",
							   CString(field).Str(), at.Str(), object->HandlerName().Str(), object->UID(), CString(field).Str(), _Shown(value).Str(), _Shown(takenIn).Str());
			}

			// Bits of the fields a statement set: on the stack up to 256 fields.
			class CFieldBits
			{
			public:
				explicit CFieldBits(u32 count) : m_Bits(count <= 256 ? m_Local : static_cast<u64*>(Mem::_RawAlloc(((count + 63) / 64) * 8, 8)))
				{
					if (m_Bits != nullptr)
						memset(m_Bits, 0, ((count + 63) / 64) * 8);
				}
				~CFieldBits() { if (m_Bits != m_Local && m_Bits != nullptr) Mem::_RawFree(m_Bits); }
				bool	Ready() const { return m_Bits != nullptr; }
				void	Set(u32 i) { m_Bits[i / 64] |= u64(1) << (i % 64); }
				bool	Test(u32 i) const { return (m_Bits[i / 64] >> (i % 64)) & 1; }
			private:
				u64		m_Local[4];
				u64		*m_Bits;
			};
		}

		ISerializerQWBOImpl	*CSerializerText::Create() { return Mem::New<CSerializerText>(); }

		u32		CSerializerText::DetectByteOrderMark(const u8 *b, u32 length)
		{
			if (length >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
				return 3;
			if (length >= 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE)))
				return 2;
			return 0;
		}

		u32		CSerializerText::ParseVersionLine(const char *text, u32 &outVersion)
		{
			outVersion = 0;
			if (!Strings::EqualNoCase(text, "Version", 7))
				return 0;
			u32	i = 7;
			while (Strings::IsSpace(text[i]))
				++i;
			if (text[i] != '=')
				return 0;
			++i;
			while (Strings::IsSpace(text[i]))
				++i;
			// Each number starts with a digit and holds digits only.
			for (u32 k = i, field = 0; field < 4; ++field)
			{
				if (!Strings::IsDigit(text[k]))
					return 0;
				while (Strings::IsDigit(text[k]))
					++k;
				if (field < 3 && text[k++] != '.')
					return 0;
			}
			u32			used = 0;
			const u32	version = Kernel::ParseVersion(text + i, used);
			if (used == 0)
				return 0;
			i += used;
			while (Strings::IsSpace(text[i]))
				++i;
			if (text[i] != ';')
				return 0;
			outVersion = version;
			return i + 1;
		}

		u32		CSerializerText::ParseGeneratorLine(const char *text, u32 &outTag)
		{
			outTag = 0;
			if (!Strings::EqualNoCase(text, "Generator = ", 12))
				return 0;
			u32	n = 0;
			while (Strings::IsIdentChar(text[12 + n]))
				++n;
			if (n == 0 || text[12 + n] != ';')
				return 0;
			u32	tag = 0;
			for (u32 i = 0; i < n && i < 4; ++i)
				tag |= u32(u8(text[12 + i])) << (8 * i);
			u32	used = 12 + n + 1;
			if (Strings::IsLineBreak(text[used]))
			{
				if (Strings::IsLineBreak(text[used + 1]) && text[used + 1] != text[used])
					++used;
				++used;
			}
			outTag = tag;
			return used;
		}

		bool	CSerializerText::_ParseObject(const char *text, const char *end, u32 &position, SReadRawFile &out, const ISerializer::SReadLocalContext &local, u32 tag, SLineCursor &lines, CMessageStream &messages)
		{
			const u32	length = u32(end - text);
			u32			p = position;
			if (p >= length || !Strings::IsIdentLetter(text[p]))
			{
				messages.Error("Text loader: Corrupt object in file \"%s\": Failed reading object type", local.m_Path.Str());
				return false;
			}
			const u32	nameStart = p;
			while (p < length && Strings::IsIdentChar(text[p]))
				++p;
			const CStringView	className(text + nameStart, p - nameStart);
			p = _SkipBlanks(text, p, length);

			// The UID token.
			u32	candidate = p;
			if (p < length && text[p] == '"')
			{
				++candidate;
				while (candidate < length && text[candidate] != '"')
				{
					if (text[candidate] == '\\' && candidate + 1 < length)
						++candidate;
					++candidate;
				}
				if (candidate < length)
					++candidate;
			}
			else if (p < length && IsTextTokenStart(text[p]))
			{
				while (candidate < length && u8(text[candidate]) >= 33 && u8(text[candidate]) <= 126 && text[candidate] != '"' && text[candidate] != '{')
					++candidate;
			}
			CStringView	token;
			u32			uid = 0;
			// Its messages are placed from the object's offset.
			const u32	used = candidate > p ? ReadTextToken(text + p, candidate - p, position, token, messages) : 0;
			const char	*digitsEnd = token.Data() + token.Length();
			const bool	uidOk = used != 0 && token.Length() == 9 && token[0] == '$' &&
								Strings::ParseHex32(&uid, token.Data() + 1, digitsEnd) == digitsEnd && uid != 0;
			if (!uidOk)
			{
				messages.Error("Text loader: Corrupt object in file \"%s\": Failed reading object UID", local.m_Path.Str());
				return false;
			}
			p = _SkipBlanks(text, candidate, length);
			if (p >= length || text[p] != '{')
			{
				messages.Error("Text loader: Unexpected char '%c' before node opening '{'", text[p < length ? p : length]);
				return false;
			}
			++p;

			CHandler	*handler = CInternals::FindHandler(className);
			if (handler == nullptr)
			{
				const bool	silent = (className.Length() >= 7 && memcmp(className.Data(), "CEditor", 7) == 0) ||
									 (className.Length() >= 4 && memcmp(className.Data(), "CRHI", 4) == 0) ||
									 tag == kTagEdit || tag == 0;
				if (!silent)
					messages.Warning("Text loader: \"%s\": skipping unknown object handler: \"%s\"", local.m_Path.Str(), CString(className).Str());
				const u32	close = p + Strings::FindMatchingBrace(text + p, 0);
				if (close < length && text[close] == '}')
				{
					position = close + 1;
					return true;
				}
				messages.Error("Text loader: Hit EOF prematurely : missing '}'");
				return false;
			}
			PBaseObject	object = handler->CreateObject();
			if (object == nullptr)
				return false;
			object->_SetUID(uid);

			const u32	fieldCount = object->FieldCount();
			CFieldBits	bits(fieldCount);
			if (!bits.Ready())
				return false;
			bool	failed = false;
			{
				CStatisticsTimer	timer(SFileStatistics::Time_FieldReadText);
				while (p < length)
				{
					if (text[p] == '}')
					{
						++p;
						break;
					}
					p = _SkipBlanks(text, p, length);
					if (p >= length)
						break;
					if (text[p] == ';')
					{
						p = _SkipBlanks(text, p + 1, length);
						continue;
					}
					if (text[p] == '\0' || text[p] == '}')
					{
						if (text[p] == '}')
							++p;
						break;
					}
					if (!Strings::IsIdentLetter(text[p]))
					{
						TextSyntaxWarning(text + p, 0, " for a block type", "expected: A-Za-z_", messages);
						failed = true;
						break;
					}
					const u32	fieldStart = p;
					while (p < length && Strings::IsIdentChar(text[p]))
						++p;
					const CStringView	fieldName(text + fieldStart, p - fieldStart);
					p = _SkipBlanks(text, p, length);
					if (p >= length || text[p] != '=')
					{
						messages.Error("Text loader: Expecting '='");
						TextSyntaxWarning(text + fieldStart, fieldName.Length(), " for a block type", "expected: '='", messages);
						failed = true;
						break;
					}
					p = _SkipBlanks(text, p + 1, length);
					bool		hitNul = false;
					const u32	valueEnd = _ValueEnd(text, p, length, hitNul);
					if (hitNul)
					{
						TextSyntaxWarning(text + p, valueEnd - p, " for a block name", "missing ';'", messages);
						failed = true;
						break;
					}
					if (valueEnd == p)
					{
						TextSyntaxWarning(text + p, 0, nullptr, "empty statement", messages);
						failed = true;
						break;
					}
					const u32	index = object->FindFieldIndex(fieldName);
					u32			used = 0;
					if (index == kInvalidIndex || index >= fieldCount)
					{
						messages.Warning("Text loader: Skipping unknown field \"%s\"...", CString(fieldName).Str());
						// Skipped, it may still have taken the next statement in.
						used = _ValueLength(text + p, _UnknownValueLength(text + p, valueEnd - p));
						const CStringView	takenIn = _TakenIn(text + p, used, valueEnd - p);
						if (!takenIn.Empty())
							_SemicolonMissing(object.Get(), fieldName, CStringView(text + p, used), takenIn, _LineOf(text, fieldStart, lines.m_At, lines.m_Line), local.m_Path, messages);
					}
					else if (!ParseFieldValue(object.Get(), index, text + p, valueEnd - p, messages, &used))
						_FieldNotRead(object.Get(), fieldName, CStringView(text + p, valueEnd - p), local.m_Path, messages);
					else
					{
						// What follows the value on its line is ignored; past
						// it, the text is a statement that lost its ';'.
						used = _ValueLength(text + p, used);
						const CStringView	takenIn = _TakenIn(text + p, used, valueEnd - p);
						if (takenIn.Empty())
							bits.Set(index);
						else
						{
							// Not kept: links read stay raw UIDs until the file
							// resolves them, which the default must not release.
							CInternals::ClearFieldLinkIDs(object.Get(), index);
							_SemicolonMissing(object.Get(), fieldName, CStringView(text + p, used), takenIn, _LineOf(text, fieldStart, lines.m_At, lines.m_Line), local.m_Path, messages);
						}
					}
					p = _SkipBlanks(text, valueEnd + 1, length);
				}
				if (!failed)
				{
					for (u32 i = 0; i < fieldCount; ++i)
					{
						if (bits.Test(i))
							continue;
						const CFieldDefinition	*field = object->GetFieldDefinition(i);
						if ((field->Flags() & (FieldFlag_Transient | FieldFlag_NoSave)) != 0)
							continue;
						// Unmarked link fields hold no raw UID: a failed link value
						// stores none, a failed link array is zeroed, and a link
						// whose ';' is missing is cleared.
						if (!field->IsDefault(object.Get()))
							field->ResetToDefault(object.Get());
					}
				}
			}
			if (failed)
			{
				messages.Error("Text loader: Error parsing node %08X, probably because of a syntax error in the source file", uid);
				CInternals::ClearLinkIDs(TMemoryView<const PBaseObject>(&object, 1));
				return false;
			}
			position = p;
			out.m_Objects.PushBack(object);
			return true;
		}

		bool	CSerializerText::ReadFile(SReadRawFile &out, const ISerializer::SReadLocalContext &local, CConstMemoryStream &stream, CMessageStream &messages)
		{
			out.m_Kind = SReadRawFile::Kind_Text;
			if (stream.Eof())
				return true;
			FileStatistics().AddCount(SFileStatistics::Count_LoadedText);
			CStatisticsTimer	timer(SFileStatistics::Time_ReadText);
			STextBuffer	buffer;
			if (!buffer.Load(stream, messages))
				return false;
			const char	*t = buffer.m_Data;
			const u32	length = buffer.m_Length;
			u32			i = 0;
			bool		header = true;
			const u8	first = u8(t[0]);
			if (length > 2 && first == 0xEF && u8(t[1]) == 0xBB && u8(t[2]) == 0xBF)
			{
				messages.Message("Text loader: Text stream starts with an UTF8 header, skipping");
				i = 3;
			}
			else if (length >= 2 && ((first == 0xFE && u8(t[1]) == 0xFF) || (first == 0xFF && u8(t[1]) == 0xFE)))
			{
				messages.Error("Text loader: Text stream starts with an UTF16 header. UTF16 is not supported by the text HBO format. Aborting...");
				return false;
			}
			else if (first == 0xEF || first == 0xFE || first == 0xFF)
				header = false;
			if (header && i < length && t[i] == '#')
			{
				messages.Message("Text loader: Text stream starts with a '#'. assuming Unix SheBang, skipping");
				i = _SkipShebang(t, i, length);
			}
			u32	version = 0;
			i += ParseVersionLine(t + i, version);
			if (version != 0 && Kernel::VersionMajor(version) == 1)
			{
				messages.Error("Text loader: Cannot load Flarewisp v1.x files in Flarewisp v2.x");
				return false;
			}
			i = _SkipBlanks(t, i, length);
			u32	tag = 0;
			i += ParseGeneratorLine(t + i, tag);
			out.SetHeader(version, tag);

			// The objects are read in the text that follows the header, so the
			// columns their messages give count from its first character, not
			// from the file's (which every file the writer makes starts with a
			// header). Lines, though, are the file's.
			const char	*body = t + i;
			const u32	bodyLength = length - i;
			SLineCursor	lines;
			u32			headerAt = 0;
			_LineOf(t, i, headerAt, lines.m_Line);
			for (u32 consumed = 0;;)
			{
				consumed = _SkipBlanks(body, consumed, bodyLength);
				if (consumed >= bodyLength)
					break;
				if (!_ParseObject(body, body + bodyLength, consumed, out, local, tag, lines, messages))
				{
					messages.Error("Text loader: Failed parsing file \"%s\"", local.m_Path.Str());
					CInternals::ClearLinkIDs(out.m_Objects.View());
					return false;
				}
			}
			return CInternals::ResolveLinksByUID(out.m_Objects.View(), &messages, local.m_Path.View());
		}

		bool	CSerializerText::ReadObject(SReadRawFile &out, const ISerializer::SReadLocalContext &local, CConstMemoryStream &stream, CMessageStream &messages)
		{
			STextBuffer	buffer;
			if (!buffer.Load(stream, messages))
				return false;
			u32	i = _SkipBlanks(buffer.m_Data, 0, buffer.m_Length);
			if (i >= buffer.m_Length)
				return true;
			SLineCursor	lines;
			return _ParseObject(buffer.m_Data, buffer.m_Data + buffer.m_Length, i, out, local, out.m_Generator, lines, messages);
		}

		bool	CSerializerText::ReadHeader(CConstMemoryStream &stream, bool &outBinary, u32 &outFormat, u32 &outVersion, u32 &outGenerator)
		{
			outBinary = false;
			outFormat = 0;
			outVersion = 0;
			outGenerator = 0;
			const u64	position = stream.Tell();
			if (stream.Eof())
				return false;
			// Every header line is optional and fits the first 1023 characters,
			// so a file shorter than the window is read as far as it goes: a
			// small file's header is as valid as a large one's.
			char		window[1024];
			const u64	remaining = stream.Size() > position ? stream.Size() - position : 0;
			const u32	wanted = remaining < sizeof(window) - 1 ? u32(remaining) : u32(sizeof(window) - 1);
			const u32	length = u32(stream.Read(window, wanted));
			stream.Seek(s64(position), SeekSet);
			if (length != wanted)
				return false;
			window[length] = '\0';
			u32			i = 0;
			const u32	mark = DetectByteOrderMark(reinterpret_cast<const u8*>(window), length);
			if (mark == 2)
				return false;
			bool	header = true;
			if (mark == 3)
				i = 3;
			else if (u8(window[0]) == 0xEF || u8(window[0]) == 0xFE || u8(window[0]) == 0xFF)
				header = false;
			if (header && window[i] == '#')
				i = _SkipShebang(window, i, length);
			u32	version = 0, tag = 0;
			i += ParseVersionLine(window + i, version);
			i = _SkipBlanks(window, i, length);
			ParseGeneratorLine(window + i, tag);
			outVersion = version;
			outGenerator = tag;
			return true;
		}
	}
}
