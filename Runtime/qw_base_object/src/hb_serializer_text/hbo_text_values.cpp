// Text value syntax: the parse of one value text into a field, the text of a
// field's value, the float format, and the assignment of a field from text.
#include "hbo_serializer_text.h"
#include "hbo_text_lexer.h"
#include "hbo_file.h"
#include "kr_chartables.h"
#include "kr_message_stream.h"
#include "kr_number_parse.h"
#include "kr_string_raw.h"
#include "kr_string_utils.h"
#include "kr_mem.h"

#include <charconv>
#include <cstring>
#include <cstdio>

namespace Flarewisp
{
	namespace HBO
	{
		namespace
		{
			// Fields with this semantic are read and written as plain literals, even when they
			// carry a list of enum values.
			constexpr s32	kSemantic_NoNamedValues = 25;

			// The type word of a vector literal, as in "float3(". The parser builds its expected
			// prefix from it and the writer its output, so both must keep using the same word.
			// Other types have none.
			template<typename T> struct TVectorWord { static constexpr const char *kWord = nullptr; };
			template<u32 N> struct TVectorWord<TVector<bool, N>> { static constexpr const char *kWord = "bool"; };
			template<u32 N> struct TVectorWord<TVector<s32, N>> { static constexpr const char *kWord = "int"; };
			template<u32 N> struct TVectorWord<TVector<u32, N>> { static constexpr const char *kWord = "uint"; };
			template<u32 N> struct TVectorWord<TVector<float, N>> { static constexpr const char *kWord = "float"; };

			// Puts a raw UID in the bytes of a link slot, widened to 64 bits, without any
			// reference counting. The slot must not be used or released as a link until it has
			// been resolved or zeroed.
			void	_StoreLinkID(PLinkValue &slot, u32 id)
			{
				const u64	raw = id;
				memcpy(static_cast<void*>(&slot), &raw, sizeof(raw));
			}
			void	_ZeroLinks(TFieldArray<PLinkValue> &array)
			{
				// The slots hold raw UIDs, not references: zero them unreleased.
				if (array.Count() != 0)
					memset(static_cast<void*>(array.Data()), 0, sizeof(PLinkValue) * array.Count());
				// After the memset this destroys only null slots.
				array.Clear();
			}

			// The kernel's backslash letters (\a \b \t \n \v \f \r, and any other
			// character for itself), plus \xHH for the control characters that no
			// letter names: a NUL has no other form a text file can hold. A final
			// backslash is dropped. The length is kept, NUL bytes included.
			CString	_Unescaped(CStringView token)
			{
				CString	s = CString::FromBuffer(token.Data(), token.Length());
				char	*d = s.RawDataForWriting();
				if (d == nullptr)
					return s;
				const u32	length = s.Length();
				u32			n = 0;
				// Decodes in place. Each escape is longer than what it stands for, so the write
				// index n cannot overtake the read index i.
				for (u32 i = 0; i < length; ++i)
				{
					char	c = d[i];
					if (c == '\\')
					{
						if (++i == length)
							break;
						const u8	next = u8(d[i]);
						// With i on the 'x', two more digits must lie inside the text, hence more
						// than 2 characters left. "\x41" gives the byte 0x41, and i then stands on
						// the last digit for the loop to step past.
						if (next == 'x' && length - i > 2 && Strings::IsHexDigit(d[i + 1]) && Strings::IsHexDigit(d[i + 2]))
						{
							c = char((Strings::HexValue(d[i + 1]) << 4) | Strings::HexValue(d[i + 2]));
							i += 2;
						}
						else
							c = Strings::s_Unescape[next] != 0 ? char(Strings::s_Unescape[next]) : char(next);
					}
					d[n++] = c;
				}
				// The shorter text is terminated before its new length is set. The length alone
				// marks the end, as decoded NUL bytes may lie before it.
				d[n] = '\0';
				s.Container()->SetLength(n);
				return s;
			}

			CString	_Quote255(const char *text, u32 length) { return CString::FromBuffer(text, length < 255 ? length : 255); }

			// Scalar and vector literals; 0 when nothing parses.
			template<typename T>
			u32		_ParseLiteral(const char *text, u32 length, T &out, CMessageStream &messages)
			{
				typedef typename TComponents<T>::Scalar	S;
				constexpr u32	N = TComponents<T>::kCount;
				const char		*end = text + length;
				if constexpr (std::is_same_v<T, CString>)
				{
					CStringView	token;
					// The base position is 0, so positions in messages count from the start of
					// this value.
					const u32	used = ReadTextToken(text, length, 0, token, messages);
					if (used != 0)
						out = _Unescaped(token);
					return used;
				}
				else if constexpr (std::is_same_v<T, CStringUnicode>)
				{
					CString		s;
					// The text is decoded as UTF-8 bytes first and converted afterwards, so
					// escapes work the same for both string types.
					const u32	used = _ParseLiteral(text, length, s, messages);
					if (used != 0)
						out = CStringUnicode::FromUTF8(s.Str(), s.Length());
					return used;
				}
				else if constexpr (std::is_same_v<T, PLinkValue>)
				{
					u32			uid = 0;
					const u32	used = ParseTextLink(text, length, 0, uid, messages);
					// uid is still 0 after a null link, and the slot is then left as the caller
					// prepared it.
					if (used != 0 && uid != 0)
						_StoreLinkID(out, uid);
					return used;
				}
				else if constexpr (N == 1 && std::is_same_v<S, bool>)
				{
					u8			v = 0;
					const u32	used = ParseTextBool(text, length, v, messages);
					if (used != 0)
						out = v != 0;
					return used;
				}
				else if constexpr (N == 1)
				{
					const char	*p = nullptr;
					if constexpr (std::is_same_v<S, s32>)
					{
						p = length != 0 ? Strings::ParseInt32(&out, text, end) : nullptr;
						if (p == nullptr)
							messages.Error("Text loader: Syntax error in [int]: \"%s\", expecting \"i0\", with 'i0' a 32-bits integer", _Quote255(text, length).Str());
					}
					else if constexpr (std::is_same_v<S, u32>)
					{
						p = length != 0 ? Strings::ParseUInt32(&out, text, end) : nullptr;
						if (p == nullptr)
							messages.Error("Text loader: Syntax error in [unsigned int]: \"%s\", expecting \"u0\", with 'u0' a 32-bits unsigned integer", _Quote255(text, length).Str());
					}
					else
					{
						p = length != 0 ? Strings::ParseFloat(&out, text, end) : nullptr;
						if (p == nullptr)
							messages.Error("Text loader: Syntax error in [float]: \"%s\", expecting \"f0\", with 'f0' a floating-point number", _Quote255(text, length).Str());
					}
					return p != nullptr ? u32(p - text) : 0;
				}
				else
				{
					// The expected prefix is the word, the component count and the parenthesis,
					// such as "int3(". Unsigned vectors go through the signed reader, which
					// matches how their components are written.
					char		prefix[16];
					const u32	prefixLength = u32(snprintf(prefix, sizeof(prefix), "%s%u(", TVectorWord<T>::kWord, N));
					if constexpr (std::is_same_v<S, bool>)
						return ParseTextBoolVector(text, length, reinterpret_cast<u8*>(&out), N, prefix, prefixLength, messages);
					else if constexpr (std::is_same_v<S, float>)
						return ParseTextFloatVector(text, length, reinterpret_cast<float*>(&out), N, prefix, prefixLength, messages);
					else
						return ParseTextIntVector(text, length, reinterpret_cast<s32*>(&out), N, prefix, prefixLength, messages);
				}
			}

			template<typename T>
			bool	_TableEqual(const T &a, const T &b)
			{
				// Floats are compared by value here: -0.0 matches an entry of 0.0, and a NaN
				// matches no entry. Deciding whether a field is at its default uses the stricter
				// _TextEqual.
				if constexpr (std::is_same_v<typename TComponents<T>::Scalar, float>)
				{
					const float	*x = reinterpret_cast<const float*>(&a);
					const float	*y = reinterpret_cast<const float*>(&b);
					for (u32 i = 0; i < TComponents<T>::kCount; ++i)
						if (!(x[i] == y[i]))
							return false;
					return true;
				}
				else
					return TValueTraits<T>::Equal(a, b);
			}

			template<typename T>
			const TArray<SFieldEnumValue<T>>	*_Table(const CFieldDefinition &field)
			{
				if constexpr (std::is_same_v<T, PLinkValue>)
					return nullptr;
				else
				{
					const SFieldProperties	&p = field.Properties();
					// An empty table also gives null, so callers only have to test the pointer.
					// The cast below relies on the list having the element type of the field.
					if (p.m_Semantic == kSemantic_NoNamedValues || p.m_EnumValues == nullptr)
						return nullptr;
					const TArray<SFieldEnumValue<T>>	*table = static_cast<const TArray<SFieldEnumValue<T>>*>(p.m_EnumValues);
					return table->Count() != 0 ? table : nullptr;
				}
			}

			u32		_IdentifierLength(const char *text, u32 length)
			{
				u32	n = 0;
				while (n < length && Strings::IsIdentChar(text[n]))
					++n;
				return n;
			}

			// The entry a reader takes the text for: the first one whose name
			// begins with the identifier the text starts with (null when it starts
			// with none, or no name begins with it).
			template<typename T>
			const SFieldEnumValue<T>	*_EntryNamedBy(const TArray<SFieldEnumValue<T>> &table, const char *text, u32 length, u32 &outIdentifier)
			{
				// The match is by prefix and the first entry wins. If "RedDark" stands before
				// "Red", the text "Red" gives the value of "RedDark". The identifier's length is
				// returned even without a match, for the error message.
				outIdentifier = _IdentifierLength(text, length);
				if (outIdentifier != 0)
					for (const SFieldEnumValue<T> &e : table)
						if (e.m_Name != nullptr && strncmp(e.m_Name, text, outIdentifier) == 0)
							return &e;
				return nullptr;
			}

			// One element, through the named values when the field has them. A
			// literal that is no entry's value (a damaged or newer file's) is kept
			// as it is, with a warning, as the binary encoding keeps it.
			template<typename T>
			u32		_ParseElement(const char *text, u32 length, T &out, const TArray<SFieldEnumValue<T>> *table, CMessageStream &messages)
			{
				if (table == nullptr)
					return _ParseLiteral(text, length, out, messages);
				u32	identifier = 0;
				if (const SFieldEnumValue<T> *named = _EntryNamedBy(*table, text, length, identifier))
				{
					TValueTraits<T>::Assign(out, named->m_Value);
					// The result counts the characters in the text, which may be fewer than the
					// entry's name has.
					return identifier;
				}
				// The literal goes into a temporary with its messages silenced. A failure then
				// gives one enum error instead of an extra syntax error, and out keeps its value.
				T			temp{};
				CMessageStream	quiet;
				const u32	used = _ParseLiteral(text, length, temp, quiet);
				if (used == 0)
				{
					// Neither a name nor a literal: the word that is neither.
					messages.Error("Text loader: Unexpected enum value: \"%s\"", _Quote255(text, identifier != 0 ? identifier : length).Str());
					return 0;
				}
				bool	listed = false;
				for (const SFieldEnumValue<T> &e : *table)
					listed = listed || _TableEqual(e.m_Value, temp);
				if (!listed)
					messages.Warning("Text loader: Unexpected enum value: \"%s\"", CString::FromBuffer(text, used).Str());
				TValueTraits<T>::Assign(out, temp);
				return used;
			}

			// Accepts an entry's name, a quoted string taken as English, or a braced list of
			// strings that each begin with a tag such as @eng:. With named values the text is read
			// into a temporary first. Without them it goes straight into out, which is cleared
			// before parsing, so a failure partway can leave some of the entries there.
			u32		_ParseLocalized(const char *text, u32 length, CStringLocalized &out, const TArray<SFieldEnumValue<CStringLocalized>> *table, CMessageStream &messages)
			{
				if (table != nullptr)
				{
					u32	identifier = 0;
					if (const SFieldEnumValue<CStringLocalized> *named = _EntryNamedBy(*table, text, length, identifier))
						return out.Assign(named->m_Value) ? identifier : 0;
				}
				CStringLocalized	temp;
				CStringLocalized	&target = table != nullptr ? temp : out;
				if (table == nullptr)
					out.Clear();
				u32	used = 0;
				if (length != 0 && text[0] == '"')
				{
					CString	s;
					used = _ParseLiteral(text, length, s, messages);
					if (used == 0)
						return 0;
					messages.Warning("Text loader: Expected localized string, got regular string \"%s\"...", s.Str());
					if (!target.Set(CStringLocalized::kEnglish, CStringUnicode::FromUTF8(s.Str(), s.Length())))
						return 0;
				}
				else if (length != 0 && text[0] == '{')
				{
					u32	p = 1;
					while (p < length && IsTextBlank(text[p]))
						++p;
					while (p < length && text[p] != '}' && text[p] != '\0')
					{
						CStringView	token;
						const u32	n = ReadTextToken(text + p, length - p, 0, token, messages);
						// The '@', three tag characters and ':' take the first five places, so a
						// token of exactly five is an entry with an empty text.
						if (n == 0 || token.Length() < 5 || token[0] != '@' || token[4] != ':')
							return 0;
						// The tag is packed with its first character highest, after lowercasing:
						// both @ENG: and @eng: give 0x656E67. It is taken from the raw token, so
						// an escape inside the tag would shift the places.
						const u32	tag = (u32(u8(Strings::s_ToLower[u8(token[1])])) << 16) | (u32(u8(Strings::s_ToLower[u8(token[2])])) << 8) | u32(u8(Strings::s_ToLower[u8(token[3])]));
						const CString	s = _Unescaped(CStringView(token.Data() + 5, token.Length() - 5));
						if (!target.Set(tag, CStringUnicode::FromUTF8(s.Str(), s.Length())))
							return 0;
						p += n;
						while (p < length && IsTextBlank(text[p]))
							++p;
						// The comma is skipped when there is one, which covers the comma the
						// writer puts after the last entry.
						if (p < length && text[p] == ',')
						{
							++p;
							while (p < length && IsTextBlank(text[p]))
								++p;
						}
					}
					// The closing brace may be the character just after the length, and the count
					// returned is then length + 1.
					if (p >= length && text[length] != '}')
						return 0;
					used = p + 1;
				}
				else
				{
					if (table != nullptr)
						messages.Error("Text loader: Unexpected enum value: \"%s\"", _Quote255(text, length).Str());
					return 0;
				}
				if (table != nullptr)
				{
					bool	listed = false;
					for (const SFieldEnumValue<CStringLocalized> &e : *table)
						listed = listed || e.m_Value == temp;
					if (!listed)
						messages.Warning("Text loader: Unexpected enum value: \"%s\"", _Quote255(text, length).Str());
					return out.Assign(temp) ? used : 0;
				}
				return used;
			}

			// An array ends at its '}' (taken with it), or where its text does.
			u32		_ArrayEnd(const char *text, u32 p, u32 length) { return p < length && text[p] == '}' ? p + 1 : p; }

			// The characters the array took, through its '}'; 0 when it fails.
			template<typename T>
			u32		_ParseArray(const char *text, u32 length, TFieldArray<T> &array, const TArray<SFieldEnumValue<T>> *table, CMessageStream &messages)
			{
				// Anything but an opening brace is refused before the array is touched, so its old
				// elements survive.
				if (length == 0 || text[0] != '{')
					return 0;
				if constexpr (std::is_same_v<T, PLinkValue>)
					_ZeroLinks(array);
				else
					array.Clear();
				u32	p = 1;
				// An array cut off right after its brace is accepted as empty and takes one
				// character; "{}" takes two.
				if (text[p] == '}' || text[p] == '\0')
					return text[p] == '}' ? 2 : 1;
				while (p < length && IsTextBlank(text[p]))
					++p;
				if (text[p] == '}')
					return p + 1;
				// For "{1, 2,}" the position goes from 1 to 2 after the first element, to 4 past
				// the comma and blank, to 5 after the second, and to 6 past the last comma, where
				// the '}' gives the result 7.
				for (;;)
				{
					if (array.Count() == array.Capacity())
					{
						const u64	n = array.Count();
						// Asks for half as much again plus 8, so the requests go 8, 20, 38, and a
						// long array is not reallocated for each element.
						if (!array.Reserve(n + n / 2 + 8))
							return 0;
					}
					array.Emplace();
					if constexpr (kIsPlainValue<T>)
						memset(static_cast<void*>(&array.Last()), 0, sizeof(T));
					u32	used = 0;
					// Blanks that run to the end of the text leave no element to read. used stays
					// 0 and the array fails.
					if (p < length)
					{
						if constexpr (std::is_same_v<T, CStringLocalized>)
							used = _ParseLocalized(text + p, length - p, array.Last(), table, messages);
						else
							used = _ParseElement(text + p, length - p, array.Last(), table, messages);
					}
					// Link slots hold raw UIDs at this point, so the whole array is zeroed. Other
					// types lose only the element that failed and keep the earlier ones, even
					// though the result is 0.
					if (used == 0)
					{
						if constexpr (std::is_same_v<T, PLinkValue>)
							_ZeroLinks(array);
						else
							array.PopBack();
						return 0;
					}
					// An element whose closing quote lies just after the length moves p past
					// length, so the tests below use >= and not ==.
					p += used;
					while (p < length && IsTextBlank(text[p]))
						++p;
					if (p >= length || text[p] == '}' || text[p] == '\0')
						return _ArrayEnd(text, p, length);
					// A comma may be followed by the end of the array. Without a comma the loop
					// simply tries the next element.
					if (text[p] == ',')
					{
						++p;
						if (p >= length || text[p] == '}' || text[p] == '\0')
							return _ArrayEnd(text, p, length);
						if (IsTextBlank(text[p]))
						{
							while (p < length && IsTextBlank(text[p]))
								++p;
							if (p >= length || text[p] == '}')
								return _ArrayEnd(text, p, length);
						}
					}
				}
			}

			//----------------------------------------------------------------------------
			// Writing.

			bool	_Put(CStream &out, const char *text, u32 length) { return length == 0 || out.Write(text, length) == length; }
			bool	_PutCStr(CStream &out, const char *text) { return _Put(out, text, u32(strlen(text))); }
			bool	_PutTabs(CStream &out, u32 n)
			{
				// The buffer holds 31 tabs and a NUL, so a deeper indent goes out in pieces: 40
				// tabs are written as 31 and 9.
				static const char	tabs[32] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
				while (n != 0)
				{
					const u32	chunk = n < 31 ? n : 31;
					if (!_Put(out, tabs, chunk))
						return false;
					n -= chunk;
				}
				return true;
			}

			// The six short escapes, \v, and \xHH for every other control character
			// but tab, line feed and carriage return, which stay raw (multi-line
			// texts keep their lines) and read back as they are. A NUL written raw
			// would end the file for the reader.
			u32		_EscapeQuoted(const char *src, char *dst, u32 length)
			{
				// One source byte can become four, as 0x01 becomes \x01, so dst must have room for
				// four times the length. The result is not terminated.
				static const char	kHex[] = "0123456789ABCDEF";
				u32	n = 0;
				for (u32 i = 0; i < length; ++i)
				{
					const u8	c = u8(src[i]);
					if (Strings::s_EscapeShort[c] != 0 || c == '\v')
					{
						dst[n++] = '\\';
						dst[n++] = c == '\v' ? 'v' : char(Strings::s_EscapeShort[c]);
					}
					else if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
					{
						dst[n++] = '\\';
						dst[n++] = 'x';
						dst[n++] = kHex[c >> 4];
						dst[n++] = kHex[c & 15];
					}
					else
						dst[n++] = char(c);
				}
				return n;
			}

			bool	_PutQuoted(const STextWriteContext &ctx, const char *text, u32 length)
			{
				// The scratch buffer is shared by the writes of a serializer, so its content lasts
				// only until the next quoted text.
				TArray<char>	&scratch = *ctx.m_Scratch;
				// Four bytes per character for the worst escape, two quotes and one spare: 10
				// characters need 43. The sum is done in 64 bits so that a long text cannot wrap
				// it.
				const u64		need = u64(length) * 4 + 3;
				if (scratch.Count() < need)
				{
					const u64	grown = scratch.Count() == 0 ? need : (need > scratch.Count() + scratch.Count() / 2 + 8 ? need : scratch.Count() + scratch.Count() / 2 + 8);
					if (!scratch.Resize(grown))
						return false;
				}
				char	*b = scratch.Data();
				b[0] = '"';
				const u32	n = length != 0 ? _EscapeQuoted(text, b + 1, length) : 0;
				b[n + 1] = '"';
				return _Put(*ctx.m_Stream, b, n + 2);
			}

			template<typename T>
			u32		_FormatComponent(const T &v, char *b, u32 size, CMessageStream *messages)
			{
				// Unsigned values are printed as signed ones. A uint2 component of 0xFFFFFFFF goes
				// out as -1, and the vector reader, which parses signed numbers, gives the same
				// bits back.
				if constexpr (std::is_same_v<T, bool>)
					return u32(snprintf(b, size, "%s", v ? "true" : "false"));
				else if constexpr (std::is_same_v<T, float>)
					return FormatFloatForText(v, b, size, messages);
				else
					return u32(snprintf(b, size, "%d", s32(v)));
			}

			// The text of a number, bool or vector value in a 128-byte buffer; 0 when
			// it would pass 124 characters.
			template<typename T>
			u32		_FormatNumber(const T &value, char *b, CMessageStream *messages)
			{
				typedef typename TComponents<T>::Scalar	S;
				constexpr u32	N = TComponents<T>::kCount;
				u32		n = 0;
				const S	*c = reinterpret_cast<const S*>(&value);
				if constexpr (N > 1)
					n = u32(snprintf(b, 128, "%s%u(", TVectorWord<T>::kWord, N));
				// A float2 of 1 and 0.5 takes 7 characters for "float2(", 13 for "1.0000000e+00",
				// 2 for the separator, 13 for the second number and 1 for ')', 36 in all. The
				// buffer is not terminated at that length, so callers must pass n along.
				for (u32 i = 0; i < N; ++i)
				{
					char	component[64];
					const u32	k = _FormatComponent(c[i], component, sizeof(component), messages);
					const char	*tail = N == 1 ? "" : (i + 1 < N ? ", " : ")");
					const u32	t = u32(strlen(tail));
					if (n + k + t > 124)
						return 0;
					memcpy(b + n, component, k);
					memcpy(b + n + k, tail, t);
					n += k + t;
				}
				return n;
			}

			template<typename T>
			bool	_WriteLiteral(const STextWriteContext &ctx, const T &value, u32 depth)
			{
				CStream	&out = *ctx.m_Stream;
				if constexpr (std::is_same_v<T, CString>)
					return _PutQuoted(ctx, value.Data(), value.Length());
				else if constexpr (std::is_same_v<T, CStringUnicode>)
				{
					const CString	s = value.ToUTF8();
					return _PutQuoted(ctx, s.Data(), s.Length());
				}
				else if constexpr (std::is_same_v<T, CStringLocalized>)
				{
					if (!_PutCStr(out, "{\n"))
						return false;
					for (u32 i = 0; i < value.Count(); ++i)
					{
						const u32		tag = value[i].m_Language;
						const CString	utf8 = value[i].m_Text.ToUTF8();
						// Tag and text are joined before quoting, because the reader expects them
						// in one token with the tag in its first five places.
						CString			entry = CString::Format("@%c%c%c:", char(tag >> 16), char(tag >> 8), char(tag));
						if (!entry.Append(utf8.Data(), utf8.Length()) || !_PutTabs(out, depth + 1) || !_PutQuoted(ctx, entry.Data(), entry.Length()) || !_PutCStr(out, ",\n"))
							return false;
					}
					return _PutTabs(out, depth) && _PutCStr(out, "}");
				}
				else if constexpr (std::is_same_v<T, PLinkValue>)
				{
					if (value == nullptr)
						return _PutCStr(out, "null");
					char	b[16];
					// A link is written by the UID of its target alone, in quotes; the 11
					// characters and the NUL fit the buffer.
					return _Put(out, b, u32(snprintf(b, sizeof(b), "\"$%08X\"", value->UID())));
				}
				else
				{
					char		b[128];
					const u32	n = _FormatNumber(value, b, ctx.m_Messages);
					return n != 0 && _Put(out, b, n);
				}
			}

			// With named values: the first entry's name that has the value, when the
			// reader takes that name back for this value (an earlier entry whose
			// name begins with it would win); otherwise the literal, which reads
			// back as it is unless it begins like a name of another value, which
			// the text then cannot carry (a warning, as for NaN).
			template<typename T>
			bool	_WriteElement(const STextWriteContext &ctx, const T &value, const TArray<SFieldEnumValue<T>> *table, u32 depth, const char *fieldName)
			{
				if (table == nullptr)
					return _WriteLiteral(ctx, value, depth);
				u32	identifier = 0;
				for (const SFieldEnumValue<T> &e : *table)
					if (e.m_Name != nullptr && _TableEqual(e.m_Value, value))
					{
						// The name is looked up just as the reader will do it. With "RedDark" = 1
						// standing before "Red" = 2, the name "Red" would read back as 1, so the
						// value 2 is written as a literal.
						const SFieldEnumValue<T>	*back = _EntryNamedBy(*table, e.m_Name, u32(strlen(e.m_Name)), identifier);
						if (back != nullptr && _TableEqual(back->m_Value, value))
							return _PutCStr(*ctx.m_Stream, e.m_Name);
						// Only the first entry with this value is tried; a later name for the same
						// value is not considered.
						break;
					}
				if constexpr (std::is_same_v<T, CString> || std::is_same_v<T, CStringUnicode> || std::is_same_v<T, CStringLocalized> || std::is_same_v<T, PLinkValue>)
					return _WriteLiteral(ctx, value, depth);		// quoted or braced: never read as a name
				else
				{
					char		b[128];
					const u32	n = _FormatNumber(value, b, ctx.m_Messages);
					if (n == 0)
						return false;
					// A literal can itself begin like a name: "true" would be taken for an entry
					// called "trueColor". The literal is written either way, and the warning is
					// given only if the value read back would differ.
					const SFieldEnumValue<T>	*back = _EntryNamedBy(*table, b, n, identifier);
					if (back != nullptr && !_TableEqual(back->m_Value, value) && ctx.m_Messages != nullptr)
						ctx.m_Messages->Warning("Cannot serialize enum value %s of \"%s\": it reads back as \"%s\"", CString::FromBuffer(b, n).Str(), fieldName, back->m_Name);
					return _Put(*ctx.m_Stream, b, n);
				}
			}

			// A value is left out only when reading the default gives it back
			// exactly: bit for bit, so -0.0 over a 0.0 default is written.
			template<typename T>
			bool	_TextEqual(const T &a, const T &b) { return TValueTraits<T>::Equal(a, b); }

			// The reader lowercases the three tag characters and finds them at fixed
			// places of the raw entry token: a tag survives the text form only when
			// it is three characters that are lower case already and go out as
			// themselves.
			bool	_TagHasTextForm(u32 tag)
			{
				// A tag is three characters, so the top byte has to be empty.
				if ((tag >> 24) != 0)
					return false;
				for (u32 shift : { 16u, 8u, 0u })
				{
					const u8	c = u8(tag >> shift);
					// The tag 0x656E47, "enG", is refused: the reader would lowercase it to
					// 0x656E67 and return another tag.
					if (c < 0x20 || c == 0x7F || Strings::s_EscapeShort[c] != 0 || Strings::s_ToLower[c] != c)
						return false;
				}
				return true;
			}

			// One tag without a text form holds back the whole value, not just its entry.
			bool	_LocalizedHasTextForm(const CStringLocalized &value, const CFieldDefinition &field, CMessageStream *messages)
			{
				for (u32 i = 0; i < value.Count(); ++i)
					if (!_TagHasTextForm(value[i].m_Language))
					{
						if (messages != nullptr)
							messages->Error("Cannot serialize localized string \"%s\": language tag %08X has no text form, field not written", field.Name(), value[i].m_Language);
						return false;
					}
				return true;
			}
		}

		u32		FormatFloatForText(float value, char *buffer, u32 size, CMessageStream *messages)
		{
			// Only a NaN differs from itself. Its bits are copied out before the value is
			// replaced, so that the message can show them.
			if (value != value)
			{
				u32	bits;
				memcpy(&bits, &value, 4);
				if (messages != nullptr)
					messages->Warning("Cannot serialize NaN value: Using zero instead (raw NaN = %08X)", bits);
				value = 0.0f;
			}
			// "%.7e" reads back to the same float for nearly all values; the few
			// that it rounds to a neighbour take nine significant digits.
			std::to_chars_result	r = std::to_chars(buffer, buffer + size - 1, double(value), std::chars_format::scientific, 7);
			// The conversion was given size - 1 bytes, which leaves room for the terminator added
			// at the end.
			if (r.ec != std::errc())
				return 0;
			float		back = 0.0f;
			const char	*parsed = Strings::ParseFloat(&back, buffer, r.ptr);
			// The subtraction gives 0 for finite values and NaN for infinities, so an infinity
			// keeps its first form. Comparing bytes also catches a lost sign on -0.0. The second
			// attempt has eight digits after the point, nine in all.
			if (value - value == 0.0f && (parsed == nullptr || memcmp(&back, &value, 4) != 0))
			{
				r = std::to_chars(buffer, buffer + size - 1, double(value), std::chars_format::scientific, 8);
				if (r.ec != std::errc())
					return 0;
			}
			*r.ptr = '\0';
			return u32(r.ptr - buffer);
		}

		// Parses one value into the field without recording a change on the object. Link fields
		// are left holding raw UIDs, which the caller must resolve or zero before the object is
		// used or released. The object must not be null.
		bool	CSerializerText::ParseFieldValue(CBaseObject *object, u32 fieldIndex, const char *text, u32 length, CMessageStream &messages, u32 *outUsed)
		{
			if (outUsed != nullptr)
				*outUsed = 0;
			const CFieldDefinition	*field = object->GetFieldDefinition(fieldIndex);
			if (field == nullptr)
				return false;
			const CFieldType	type = field->Type();
			void				*address = field->ValueAddress(object);
			// The tag pointer only carries the C++ type of the field into the lambda, and its
			// value is not read. A subtype without a visitor gives 0, which counts as a failed
			// parse.
			const u32	used = VisitGenericType(type.SubType(), 0u, [&](auto *tag) -> u32
			{
				typedef std::remove_pointer_t<decltype(tag)>	T;
				const TArray<SFieldEnumValue<T>>	*table = _Table<T>(*field);
				if (type.IsArray())
					return _ParseArray(text, length, *static_cast<TFieldArray<T>*>(address), table, messages);
				if constexpr (std::is_same_v<T, CStringLocalized>)
					return _ParseLocalized(text, length, *static_cast<T*>(address), table, messages);
				else
				{
					T	&value = *static_cast<T*>(address);
					// A single plain value is reset first, so a text that fails to parse does not
					// leave the old one in place. With named values the old one stays, since they
					// are assigned only after a successful parse.
					if constexpr (kIsPlainValue<T> && TComponents<T>::kCount == 1)
						if (table == nullptr)
							value = T();
					return _ParseElement(text, length, value, table, messages);
				}
			});
			// The count may be one past the length when a closing quote or brace was found there,
			// so it is capped for callers that advance by it.
			if (outUsed != nullptr)
				*outUsed = used < length ? used : length;
			return used != 0;
		}

		// False means either that the field was left out or that writing failed, and some
		// characters may already be in the stream. A caller that writes more than the value has to
		// take its output back, as _WriteFieldLine does.
		bool	CSerializerText::WriteFieldValue(const STextWriteContext &context, const CFieldDefinition &field, bool writeAll, bool forced)
		{
			const CFieldType	type = field.Type();
			const u32			flags = field.Flags();
			// Transient and no-save fields go out only with write-all (or forced).
			if (!forced && !writeAll && (flags & (FieldFlag_Transient | FieldFlag_NoSave)) != 0)
				return false;
			const void	*address = field.ValueAddress(context.m_Object);
			// A field without a default value has nothing to be compared with and is written
			// whatever it holds.
			const void	*defaultValue = field.DefaultValuePtr();
			return VisitGenericType(type.SubType(), false, [&](auto *tag) -> bool
			{
				typedef std::remove_pointer_t<decltype(tag)>	T;
				const TArray<SFieldEnumValue<T>>	*table = _Table<T>(field);
				CStream	&out = *context.m_Stream;
				if (type.IsArray())
				{
					typedef TFieldArray<T>	Array;
					const Array	&array = *static_cast<const Array*>(address);
					if (!forced && !writeAll && (flags & FieldFlag_AlwaysSave) == 0 && defaultValue != nullptr &&
						_TextEqual(array, *static_cast<const Array*>(defaultValue)))
						return false;
					// The tags are checked before the opening brace goes out, so a refused array
					// leaves no partial text in the stream.
					if constexpr (std::is_same_v<T, CStringLocalized>)
						for (const T &element : array)
							if (!_LocalizedHasTextForm(element, field, context.m_Messages))
								return false;
					if (!_PutCStr(out, "{\n"))
						return false;
					// Each element gets its own line, one tab deeper than the field, with a comma
					// after the last one too; _ParseArray accepts that comma.
					for (const T &element : array)
						if (!_PutTabs(out, context.m_Depth + 1) || !_WriteElement(context, element, table, context.m_Depth + 1, field.Name()) || !_PutCStr(out, ",\n"))
							return false;
					return _PutTabs(out, context.m_Depth) && _PutCStr(out, "}");
				}
				const T	&value = *static_cast<const T*>(address);
				if (!forced && !writeAll && (flags & FieldFlag_AlwaysSave) == 0 && defaultValue != nullptr &&
					_TextEqual(value, *static_cast<const T*>(defaultValue)))
					return false;
				if constexpr (std::is_same_v<T, CStringLocalized>)
					if (!_LocalizedHasTextForm(value, field, context.m_Messages))
						return false;
				return _WriteElement(context, value, table, context.m_Depth, field.Name());
			});
		}

		// Writes the bare value, without name or semicolon. Being forced, it also covers transient
		// fields and values at their default. The object must not be null, and messages may be.
		bool	CSerializerText::WriteFieldValueText(const CBaseObject *object, u32 fieldIndex, CStream &out, CMessageStream *messages)
		{
			const CFieldDefinition	*field = object->GetFieldDefinition(fieldIndex);
			if (field == nullptr)
				return false;
			STextWriteContext	ctx;
			ctx.m_Object = object;
			ctx.m_Stream = &out;
			ctx.m_Depth = 0;
			ctx.m_Scratch = &m_Scratch;
			ctx.m_Messages = messages;
			return WriteFieldValue(ctx, *field, true, true);
		}

		// Parses into a scratch object of the same handler, resolves its links against the
		// object's file, and only then sets the real field. A text that fails therefore leaves the
		// object unchanged.
		bool	CSerializerText::SetFieldFromText(CBaseObject *object, u32 fieldIndex, CConstMemoryStream &text, CMessageStream &messages)
		{
			if (object == nullptr || fieldIndex >= object->FieldCount() || object->GetHandler() == nullptr)
				return false;
			// A terminated copy: the readers may look one character past a value.
			const u64	length = text.RemainingBytes();
			// The length is passed on as a u32, and one more byte is needed for the terminator, so
			// larger texts are refused before anything is allocated.
			if (length >= 0x7FFFFFFF)
				return false;
			char	*buffer = static_cast<char*>(Mem::_RawAlloc(length + 1, 16));
			if (buffer == nullptr)
				return false;
			bool	ok = text.Read(buffer, length) == length;
			buffer[length] = '\0';
			u32		start = 0;
			while (start < length && IsTextBlank(buffer[start]))
				++start;
			// After a short read no scratch object is made, which leads to the return below once
			// the buffer is freed.
			PBaseObject	scratch = ok ? object->GetHandler()->CreateObject() : PBaseObject();
			ok = scratch != nullptr && ParseFieldValue(scratch.Get(), fieldIndex, buffer + start, u32(length - start), messages);
			// This must be worked out before the buffer is freed, as it still reads the text.
			const bool	isNull = length - start >= 4 && memcmp(buffer + start, "null", 4) == 0;
			Mem::_RawFree(buffer);
			if (scratch == nullptr)
				return false;
			const bool	isLink = scratch->GetFieldDefinition(fieldIndex)->Type().SubType() == GenericType_Link;
			// The else branch also runs after a failed parse. The scratch object may then hold raw
			// UIDs, and they have to be zeroed before it is released.
			if (ok && object->File() != nullptr)
				ok = CInternals::ResolveFieldLinksByUID(scratch.Get(), fieldIndex, object->File()->Objects().View(), &messages, object->File()->Path().View());
			else
			{
				// Without a file no UID names an object: the slots are only zeroed.
				CInternals::ClearLinkIDs(TMemoryView<const PBaseObject>(&scratch, 1));
				// Without a file only the text null is accepted for a link. A UID there is an
				// error and not a silent null.
				if (isLink && !isNull)
					ok = false;
			}
			if (ok)
				ok = object->SetField(fieldIndex, scratch->FieldData(fieldIndex));
			// Resolved links of the scratch object are references: released with it.
			return ok;
		}
	}
}
