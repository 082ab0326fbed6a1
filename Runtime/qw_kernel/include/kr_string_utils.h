// Text operations on CString and CStringView: case conversion and
// classification, searching, prefix and suffix tests, replacing, trimming,
// escaping and splitting, plus character sets and the raw routines on
// (text, length) they build on.
//
// Case folding is ASCII only; bytes from 0x80 map to themselves. Searches
// return kInvalidIndex when nothing is found. Operations that need a private
// copy and cannot get one leave the string empty.
#pragma once

#include "kr_types.h"
#include "kr_string.h"
#include "kr_containers_array.h"

namespace Flarewisp
{
	// 256 membership bytes; the terminator (0) is always a member, so scans over
	// NUL-terminated text stop at its end.
	class CCharacterSet
	{
	public:
		CCharacterSet();
		explicit CCharacterSet(const char *members) : CCharacterSet() { Add(members); }

		void	Add(char c) { m_Members[u8(c)] = 1; }
		void	Add(const char *text);
		void	Add(CStringView view);
		void	Remove(char c) { m_Members[u8(c)] = 0; }
		void	Remove(const char *text);
		void	Remove(CStringView view);
		bool	Contains(char c) const { return m_Members[u8(c)] != 0; }

		// Tokens separated by members. With keepEmpty, a leading member or two
		// members in a row give empty tokens (a trailing member gives none).
		bool	Split(CStringView text, TArray<CStringView> &out, bool keepEmpty) const;
		// Releases out's old elements first; empty tokens are null strings.
		bool	Split(const CString &text, TArray<CString> &out, bool keepEmpty) const;

	private:
		u8		m_Members[256];
	};

	// A part of a string's text that keeps the string alive. A null text means
	// the string's own text.
	class CStringSlice
	{
	public:
		CStringSlice() = default;
		explicit CStringSlice(const CString &string) : m_String(string), m_Length(string.Length()) {}
		CStringSlice(const CString &string, const char *text, u32 length) : m_String(string), m_Text(text), m_Length(length) {}

		const char	*Data() const { return m_Text != nullptr ? m_Text : m_String.Data(); }
		u32			Length() const { return m_Length; }
		CStringView	View() const { return CStringView(Data(), m_Length); }

		bool		StartsWith(CStringView prefix, bool ignoreCase = false) const;
		bool		EndsWith(CStringView suffix, bool ignoreCase = false) const;
		bool		Contains(CStringView needle, bool ignoreCase = false) const;

	private:
		CString		m_String;
		const char	*m_Text = nullptr;
		u32			m_Length = 0;
	};

	namespace Strings
	{
		// Case modes of ToCase.
		enum ECaseMode : s32
		{
			Case_Lower = 1,
			Case_Upper = 2,
		};

		// Raw tests; a length of 0 means NUL-terminated. A null or empty prefix,
		// suffix or needle always matches (Find gives 0).
		bool	StartsWith(const char *text, const char *prefix, u32 textLength = 0, u32 prefixLength = 0);
		bool	StartsWithNoCase(const char *text, const char *prefix, u32 textLength = 0, u32 prefixLength = 0);
		bool	EndsWith(const char *text, const char *suffix, u32 textLength = 0, u32 suffixLength = 0);
		bool	EndsWithNoCase(const char *text, const char *suffix, u32 textLength = 0, u32 suffixLength = 0);
		u32		Find(const char *text, const char *needle, u32 textLength = 0, u32 needleLength = 0);
		u32		FindNoCase(const char *text, const char *needle, u32 textLength = 0, u32 needleLength = 0);
		bool	Contains(const char *text, const char *needle, u32 textLength = 0, u32 needleLength = 0);
		bool	ContainsNoCase(const char *text, const char *needle, u32 textLength = 0, u32 needleLength = 0);

		// Tokens of the object text form written without quotes.
		bool	IsUnquotedTokenStart(char c);
		bool	IsUnquotedTokenChar(char c);

		// Case.
		void	ToLowerInPlace(CString &s);
		void	ToUpperInPlace(CString &s);
		void	ToCaseInPlace(CString &s, s32 mode);
		CString	ToLower(const CString &s);
		CString	ToUpper(const CString &s);
		CString	ToCase(const CString &s, s32 mode);
		bool	IsUpperCase(CStringView v);
		bool	IsLowerCase(CStringView v);
		// Bit 0: a lower-case letter occurs; bit 1: an upper-case one.
		u32		CaseMix(CStringView v);

		// Searching in a string (indices into the whole string, from `start`).
		u32		FindChar(const CString &s, char c, u32 start = 0, bool ignoreCase = false);
		u32		FindLastChar(const CString &s, char c, bool ignoreCase = false);
		// An empty NUL-terminated needle gives `start`; an empty view gives not found.
		u32		Find(const CString &s, const char *needle, u32 start = 0, bool ignoreCase = false);
		u32		Find(const CString &s, CStringView needle, u32 start = 0, bool ignoreCase = false);
		u32		FindChar(CStringView v, char c, u32 start = 0);
		u32		FindLastChar(CStringView v, char c);
		// Only occurrences wholly inside the view.
		u32		Find(CStringView v, const char *needle, u32 start = 0);

		bool	StartsWith(CStringView v, CStringView prefix, bool ignoreCase = false);
		bool	EndsWith(CStringView v, CStringView suffix, bool ignoreCase = false);
		bool	Contains(CStringView v, CStringView needle, bool ignoreCase = false);

		// Rewriting. Matches are found left to right and never overlap.
		CString	Replace(const CString &s, CStringView find, CStringView replacement);
		CString	ReplaceChar(const CString &s, char from, char to);
		CString	Escaped(const CString &s);
		void	Escape(CString &s);
		CString	Unescaped(const CString &s);
		void	Unescape(CString &s);
		void	Reverse(CString &s);
		// Whitespace moving from startColumn by width columns (tabs, then spaces);
		// returns the characters appended. tabSize must not be 0.
		u32		AppendIndentation(CString &s, u32 startColumn, u32 width, u32 tabSize);
		// Characters [start, end); null when out of range or empty.
		CString	Extract(const CString &s, u32 start, u32 end);

		// Trimming with a set of characters as NUL-terminated text.
		void	TrimStart(CString &s, const char *set);
		void	TrimEnd(CString &s, const char *set);
		bool	ContainsOnly(const CString &s, const char *set);
		CStringView	TrimStart(CStringView v, const char *set);
		CStringView	TrimEnd(CStringView v, const char *set);

		// Splitting: every maximal run of non-separators is one token.
		bool	Split(const CString &s, char separator, TArray<CString> &out);
		bool	SplitToViews(const CString &s, char separator, TArray<CStringView> &out);
		// Appends after out's existing elements.
		bool	SplitIf(const CString &s, bool (*isSeparator)(char), TArray<CString> &out);
	}
}
