/*
 * Reads single values out of serialized text: tokens, strings, bools, vectors and object links.
 * The Read and Parse functions take a pointer and a length and return the number of characters
 * they took, or 0 when they read nothing, so a caller advances by the result. The character at
 * text[length] must be readable, normally a NUL, because quoted tokens and links may look at it.
 * Number vectors share one template that differs only in the component parser, while bool vectors
 * have their own loop. No state is kept between calls.
 */
#include "hbo_text_lexer.h"
#include "kr_chartables.h"
#include "kr_message_stream.h"
#include "kr_number_parse.h"

#include <cstring>

namespace Flarewisp
{
	namespace HBO
	{
		namespace
		{
			// A comma is not in this list, so a bare token runs through it: "a,b;" gives the token
			// "a,b".
			bool	_StopsBareToken(char c)
			{
				return !Strings::IsPrintable(c) || c == '\t' || c == ' ' || c == '(' || c == ')' || c == ';' || c == '{' || c == '}';
			}

			// At most 64 characters of a value for messages.
			CString	_Excerpt(const char *text, u32 length, u32 limit = 64)
			{
				return CString::FromBuffer(text, length < limit ? length : limit);
			}

			void	_VectorSyntaxError(const char *text, u32 length, const char *word, u32 wordLength, CMessageStream &messages)
			{
				messages.Warning("syntax error in [%.*s]: \"%s\", expecting \"%.*s(i0,i1)\", with 'i0' and 'i1' two 32-bits integers",
								 int(wordLength), word, _Excerpt(text, length).Str(), int(wordLength), word);
			}

			bool	_MatchPrefix(const char *text, u32 length, const char *prefix, u32 prefixLength, CMessageStream &messages)
			{
				// The compare covers only the characters present, and the second test then rejects
				// a text that is too short. "int2" against "int2(" matches over four characters
				// but still fails, since 4 is less than 5.
				const u32	n = prefixLength < length ? prefixLength : length;
				if (memcmp(text, prefix, n) != 0 || length < prefixLength)
				{
					messages.Warning("unexpected expression: \"%s\", expecting [%.*s];", _Excerpt(text, length).Str(), int(prefixLength), prefix);
					return false;
				}
				return true;
			}

			template<typename T, typename FParse>
			u32		_ParseNumberVector(const char *text, u32 length, T *out, u32 n, const char *prefix, u32 prefixLength, CMessageStream &messages, FParse parse)
			{
				// A wrong prefix leaves the output as it was, unlike a failure further on, which
				// zeroes it.
				if (!_MatchPrefix(text, length, prefix, prefixLength, messages))
					return 0;
				const char	*end = text + length;
				const char	*p = text + prefixLength;
				bool		ok = true;
				// For "int2(3,4)" the reading starts at index 5, takes 3, steps over the comma,
				// takes 4 and finds ')' at index 8, so the result is 9.
				for (u32 i = 0; i < n && ok; ++i)
				{
					const char	*next = p < end ? parse(&out[i], p, end) : nullptr;
					if (next == nullptr)
						ok = false;
					else
					{
						p = next;
						if (i + 1 < n)
						{
							// The comma must follow the number directly. A blank after it is left
							// for the component parser to deal with.
							if (p < end && *p == ',')
								++p;
							else
								ok = false;
						}
					}
				}
				if (ok && p < end && *p == ')')
					return u32(p + 1 - text);
				// Components read before the error are wiped, so a caller does not see half a
				// vector.
				memset(out, 0, sizeof(T) * n);
				// Messages name the type word, without its '('.
				_VectorSyntaxError(text, length, prefix, prefixLength > 0 ? prefixLength - 1 : 0, messages);
				return 0;
			}
		}

		// Tells whether a character may begin a bare token; ParseTextLink applies it to the
		// character after '$'. Quotes, commas, semicolons, braces and parentheses are refused.
		bool	IsTextTokenStart(char c)
		{
			if (Strings::IsIdentChar(c))
				return true;
			switch (c)
			{
			case '#': case '$': case '%': case '\'': case '*': case '+': case '.': case '/': case ':':
			case '<': case '>': case '@': case '[': case '\\': case ']': case '^': case '?': case '~':
				return true;
			default:
				return false;
			}
		}

		namespace
		{
			// Reports the character c as found at `position`, which the callers
			// give in the text the reader was handed (base position added).
			void	_SyntaxWarning(char c, u32 position, const char *context, const char *expectation, CMessageStream &messages)
			{
				const char	*ctx = context != nullptr ? context : "";
				if (expectation != nullptr)
				{
					// A NUL is the terminator of the text, so it is reported as the end of the
					// file and not as an invalid character.
					if (c == '\0')
						messages.Warning("parse error (c%d): unexpected end of file, %s", s32(position), expectation);
					else if (Strings::IsPrintable(c))
						messages.Warning("syntax error (c%d): invalid character%s: '%c', %s", s32(position), ctx, c, expectation);
					else
						messages.Warning("syntax error (c%d): invalid character%s: (ASCII %d), %s", s32(position), ctx, s32(s8(c)), expectation);
				}
				else
				{
					if (c == '\0')
						messages.Warning("parse error (c%d): unexpected end of file", s32(position));
					else if (Strings::IsPrintable(c))
						messages.Warning("syntax error (c%d): invalid character%s: '%c'", s32(position), ctx, c);
					else
						messages.Warning("syntax error (c%d): invalid character%s: (ASCII %d)", s32(position), ctx, s32(s8(c)));
				}
			}
		}

		void	TextSyntaxWarning(const char *text, u32 position, const char *context, const char *expectation, CMessageStream &messages)
		{
			_SyntaxWarning(text[position], position, context, expectation, messages);
		}

		// The token is a view into the text, without its quotes and with its escapes still raw, so
		// it is valid only as long as the text. The result counts the quotes: a quoted ab gives a
		// two-character token and the result 4.
		u32		ReadTextToken(const char *text, u32 length, u32 basePosition, CStringView &outToken, CMessageStream &messages)
		{
			outToken = CStringView();
			if (length == 0)
				return 0;
			if (text[0] == '"')
			{
				u32	i = 1;
				while (i < length && text[i] != '"')
				{
					// A backslash takes the next character, when there is one:
					// a final backslash never reaches past the text.
					if (text[i] == '\\' && i + 1 < length)
						++i;
					++i;
				}
				// The closing quote may be the character just after the length. The result is then
				// length + 1, so callers must cope with a count one past the length they gave.
				if (i < length || (i == length && text[length] == '"'))
				{
					outToken = CStringView(text + 1, i - 1);
					return i + 1;
				}
				// The character after the length, at the content's length past
				// the base position.
				_SyntaxWarning(text[length], basePosition + (length - 1), "", "missing \"", messages);
				// A missing quote is only reported. The rest of the text becomes the token and
				// counts as read.
				outToken = CStringView(text + 1, length - 1);
				return length;
			}
			u32	i = 0;
			while (i < length && !_StopsBareToken(text[i]))
			{
				// In a bare token too, a backslash protects the next character, so an escaped
				// semicolon does not end it.
				if (text[i] == '\\' && i + 1 < length)
					++i;
				++i;
			}
			outToken = CStringView(text, i);
			return i;
		}

		u32		ParseTextString(const char *text, u32 length, u32 basePosition, CString &outString, CMessageStream &messages)
		{
			CStringView	token;
			const u32	consumed = ReadTextToken(text, length, basePosition, token, messages);
			// An empty quoted string takes two characters and sets an empty result, while a text
			// with no token leaves outString alone. Escapes are copied as they stand.
			if (consumed != 0)
				outString = CString::FromBuffer(token.Data(), token.Length());
			return consumed;
		}

		u32		ParseTextBool(const char *text, u32 length, u8 &outValue, CMessageStream &messages)
		{
			if (length >= 5 && Strings::EqualNoCase(text, "false", 5))
			{
				outValue = 0;
				return 5;
			}
			if (length >= 4 && Strings::EqualNoCase(text, "true", 4))
			{
				outValue = 1;
				return 4;
			}
			u32			value = 0;
			const char	*end = text + length;
			const char	*p = length != 0 ? Strings::ParseUInt32(&value, text, end) : nullptr;
			if (p == nullptr || p >= end || *p != ')')
				return 0;
			if (value > 1)
			{
				messages.Warning("unexpected expression: \"%s\", expecting [bool]", _Excerpt(text, u32(p - text)).Str());
				outValue = 1;
				return 0;
			}
			outValue = u8(value);
			return u32(p + 1 - text);
		}

		u32		ParseTextFloatVector(const char *text, u32 length, float *out, u32 n, const char *prefix, u32 prefixLength, CMessageStream &messages)
		{
			return _ParseNumberVector(text, length, out, n, prefix, prefixLength, messages, [](float *o, const char *b, const char *e) { return Strings::ParseFloat(o, b, e); });
		}

		u32		ParseTextIntVector(const char *text, u32 length, s32 *out, u32 n, const char *prefix, u32 prefixLength, CMessageStream &messages)
		{
			return _ParseNumberVector(text, length, out, n, prefix, prefixLength, messages, [](s32 *o, const char *b, const char *e) { return Strings::ParseInt32(o, b, e); });
		}

		u32		ParseTextInt2(const char *text, u32 length, s32 *out, CMessageStream &messages)
		{
			return ParseTextIntVector(text, length, out, 2, "int2(", 5, messages);
		}

		// Unlike the number vectors, this skips blanks after a component and after a comma. For
		// "bool2(true, false)" the position goes from 6 to 10 after the first word, to 12 past the
		// comma and blank, and to 17 after the second word; with the ')' the result is 18.
		u32		ParseTextBoolVector(const char *text, u32 length, u8 *out, u32 n, const char *prefix, u32 prefixLength, CMessageStream &messages)
		{
			if (!_MatchPrefix(text, length, prefix, prefixLength, messages))
				return 0;
			u32		p = prefixLength;
			bool	ok = true;
			for (u32 i = 0; i < n && ok; ++i)
			{
				const u32	used = p < length ? ParseTextBool(text + p, length - p, out[i], messages) : 0;
				if (used == 0)
				{
					ok = false;
					break;
				}
				p += used;
				while (p < length && IsTextBlank(text[p]))
					++p;
				if (i + 1 < n)
				{
					if (p < length && text[p] == ',')
					{
						++p;
						while (p < length && IsTextBlank(text[p]))
							++p;
					}
					else
						ok = false;
				}
			}
			if (ok && p < length && text[p] == ')')
				return p + 1;
			// Each component is one byte here, so n is also the byte count.
			memset(out, 0, n);
			_VectorSyntaxError(text, length, prefix, prefixLength > 0 ? prefixLength - 1 : 0, messages);
			return 0;
		}

		// Accepts null, a bare $ form and a quoted one. The quoted form of UID 2A takes 11
		// characters with its quotes; the bare form takes 9 and leaves the following ';', ',' or
		// '}' to the caller.
		u32		ParseTextLink(const char *text, u32 length, u32 basePosition, u32 &outUID, CMessageStream &messages)
		{
			// outUID is not written for null, so the caller has to preset it to tell null from a
			// real UID.
			if (length >= 4 && memcmp(text, "null", 4) == 0)
				return 4;
			const bool	quoted = length != 0 && text[0] == '"';
			u32			p = quoted ? 1 : 0;
			if (p >= length || text[p] != '$')
			{
				messages.Warning("Link parse error: expecting '$'");
				return 0;
			}
			++p;
			const u32	digits = p;
			if (quoted)
			{
				while (p < length && text[p] != '"')
					++p;
			}
			else
			{
				if (p >= length || !IsTextTokenStart(text[p]))
				{
					_SyntaxWarning(text[p], basePosition + p, " for a block link", nullptr, messages);
					return 0;
				}
				while (p < length && text[p] != ';' && text[p] != ',' && text[p] != '}' && !Strings::IsSpace(text[p]))
					++p;
			}
			u32			value = 0;
			// The hex parse must stop exactly where the link text ends. A stray character stops it
			// early, and an empty digit run gives a null pointer; both fail the comparison below.
			const char	*stop = p > digits ? Strings::ParseHex32(&value, text + digits, text + p) : nullptr;
			if (stop != text + p)
			{
				messages.Warning("Link parse error: ill-formed UID");
				return 0;
			}
			// Zero has to be refused because callers use it to mean that no UID was read.
			if (value == 0 || value == 0xFFFFFFFFu)
			{
				messages.Warning("Link parse error: %08X is not a valid object UID", value);
				return 0;
			}
			if (quoted)
			{
				if (p >= length || text[p] != '"')
				{
					messages.Warning("Link parse error: mismatching quote: \"");
					return 0;
				}
				++p;
			}
			outUID = value;
			return p;
		}
	}
}
