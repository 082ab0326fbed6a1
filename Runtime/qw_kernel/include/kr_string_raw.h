// Raw text routines on plain bytes (lengths are 32-bit).
//
// The block routines (Length, LengthAligned, Equal, Compare, ReplaceChar) read
// whole aligned 16-byte blocks: they never cross into another 16-byte block
// than the ones that hold the text, so they cannot fault, and they pay off on
// CString buffers, which are 16-byte aligned and zero-padded. They also accept
// unaligned pointers (at a lower speed).
//
// Case folding is ASCII-only, whatever the process locale.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	namespace Strings
	{
		// Byte count before the first NUL; null gives 0.
		u32		Length(const char *text);
		u32		LengthAligned(const char *text);

		// Length 0 is equal whatever the bytes.
		bool	Equal(const char *a, const char *b, u32 length);
		// strncasecmp semantics (stops at a NUL in either text), ASCII folding.
		bool	EqualNoCase(const char *a, const char *b, u32 length);
		// 0, -1 or 1 by the first differing byte (unsigned, a against b).
		s32		Compare(const char *a, const char *b, u32 length);
		s32		CompareNoCase(const char *a, const char *b, u32 length);

		void	Reverse(char *text, u32 length);
		// dst[i] = (src[i] == from) ? to : src[i] for i < length; nothing beyond.
		void	ReplaceChar(char *dst, const char *src, u32 length, char from, char to);

		// Backslash sequences to bytes (\n, \t, \", ...; an unknown letter stands
		// for itself). dst may be src. The text form stops at the NUL, or at a
		// backslash right before it; the range form drops a trailing backslash.
		// Both write a terminator (dst needs length + 1 bytes) and return the
		// length written.
		u32		Unescape(const char *src, char *dst);
		u32		UnescapeRange(const char *src, char *dst, u32 length);
		// Bytes to backslash sequences (\a \b \t \n \v \f \r \" \' \\); the short
		// form leaves \t \n \v \r as they are. dst needs 2 x length + 1 bytes; a
		// terminator is written; the length written is returned.
		u32		Escape(const char *src, char *dst);
		u32		EscapeRange(const char *src, char *dst, u32 length);
		u32		EscapeRangeShort(const char *src, char *dst, u32 length);

		// In place, through the case tables.
		void	ToUpper(char *text, u32 length);
		void	ToLower(char *text, u32 length);
	}
}
