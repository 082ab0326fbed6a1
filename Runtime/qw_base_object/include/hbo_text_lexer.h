// The token and literal readers of the text object format.
//
// Every reader takes a pointer into a value text and its length, and returns
// the characters it consumed (0 on failure). Readers look at most at the one
// character right after the length (the ';' or '}' that ends a value, or the
// NUL of the buffer), never further: a caller must hand them text whose
// character at `length` is readable, as the file buffer's terminating NUL and
// the terminated copy SetFieldFromText makes are. Problems are posted as
// warnings to the message stream; the base position is added to offsets in
// those messages (value readers pass 0, the object reader the object's
// offset in the file text).
#pragma once

#include "kr_string.h"

namespace Flarewisp
{
	class CMessageStream;

	namespace HBO
	{
		// Format-level blank: every byte from 1 to 32.
		inline bool	IsTextBlank(char c) { return u8(c) >= 1 && u8(c) <= 32; }
		// Identifier characters and # $ % ' * + . / : < > @ [ \ ] ^ ? ~.
		bool	IsTextTokenStart(char c);

		// Reports text[position] with an optional context and expectation.
		void	TextSyntaxWarning(const char *text, u32 position, const char *context, const char *expectation, CMessageStream &messages);

		// A quoted token (escapes kept, quotes consumed) or a bare one. An
		// unterminated quoted token is accepted up to the length, with a warning
		// on the character after it at the base position plus the content's
		// length.
		u32		ReadTextToken(const char *text, u32 length, u32 basePosition, CStringView &outToken, CMessageStream &messages);
		// The token as a string, escapes still in place.
		u32		ParseTextString(const char *text, u32 length, u32 basePosition, CString &outString, CMessageStream &messages);
		// "true"/"false" in any case, or 0/1 followed by ')'.
		u32		ParseTextBool(const char *text, u32 length, u8 &outValue, CMessageStream &messages);
		// "<prefix>c0, c1...)" with n components; all zero on failure.
		u32		ParseTextFloatVector(const char *text, u32 length, float *out, u32 n, const char *prefix, u32 prefixLength, CMessageStream &messages);
		u32		ParseTextIntVector(const char *text, u32 length, s32 *out, u32 n, const char *prefix, u32 prefixLength, CMessageStream &messages);
		u32		ParseTextBoolVector(const char *text, u32 length, u8 *out, u32 n, const char *prefix, u32 prefixLength, CMessageStream &messages);
		u32		ParseTextInt2(const char *text, u32 length, s32 *out, CMessageStream &messages);
		// "null" (UID untouched), $XXXXXXXX or "$XXXXXXXX". A '$' followed by
		// a character that cannot begin a token is reported at the base
		// position plus 1.
		u32		ParseTextLink(const char *text, u32 length, u32 basePosition, u32 &outUID, CMessageStream &messages);
	}
}
