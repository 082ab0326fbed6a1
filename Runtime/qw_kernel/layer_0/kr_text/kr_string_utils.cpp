/*
 * Searches, splits, trims, changes case and rewrites byte strings given as raw pointers,
 * CStringView or CString. Private templates do the matching once for exact and once for case-blind
 * comparison, and the public overloads differ mainly in how they treat lengths, null and empty
 * needles. In-place edits pass through _EditInPlace, which first gives the string text of its own.
 * Functions that return views point into the source text, which must outlive them unchanged, while
 * the CString forms make strings from those views. Array-filling functions return false when an
 * element cannot be added.
 */
#include "kr_string_utils.h"
#include "kr_chartables.h"
#include "kr_mem.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// A length of 0 means "measure it", so text must then be zero-terminated, and a caller
		// cannot pass 0 to say the text is empty.
		QW_FORCEINLINE u32	_Len(const char *text, u32 length) { return length != 0 ? length : Strings::Length(text); }

		template<bool _NoCase>
		QW_FORCEINLINE bool	_Eq(const char *a, const char *b, u32 n)
		{
			// The exact form compares raw bytes; the other folds both sides through the upper-case
			// table. With n = 0 both report a match, which _Find relies on for one-character
			// needles.
			if (!_NoCase)
				return memcmp(a, b, n) == 0;
			for (u32 i = 0; i < n; ++i)
				if (Strings::s_ToUpper[u8(a[i])] != Strings::s_ToUpper[u8(b[i])])
					return false;
			return true;
		}

		template<bool _NoCase>
		u32	_Find(const char *text, u32 tl, const char *needle, u32 nl)
		{
			// An empty needle is found at 0 even in null text, so this test has to come before the
			// one on text.
			if (needle == nullptr || nl == 0)
				return 0;
			if (text == nullptr || tl < nl)
				return kInvalidIndex;
			const u8	first = _NoCase ? Strings::s_ToUpper[u8(needle[0])] : u8(needle[0]);
			// Tests the first byte before comparing the rest. The bound keeps the whole needle
			// inside the text: with 5 bytes and a needle of 2, the last start tried is 3.
			for (u32 i = 0; i + nl <= tl; ++i)
			{
				const u8	c = _NoCase ? Strings::s_ToUpper[u8(text[i])] : u8(text[i]);
				if (c == first && _Eq<_NoCase>(text + i + 1, needle + 1, nl - 1))
					return i;
			}
			return kInvalidIndex;
		}

		template<bool _NoCase>
		bool	_StartsWith(const char *text, const char *prefix, u32 tl, u32 pl)
		{
			// pl is measured inside the condition. An empty or null prefix matches anything, null
			// text included.
			if (prefix == nullptr || (pl = _Len(prefix, pl)) == 0)
				return true;
			if (text == nullptr)
				return false;
			tl = _Len(text, tl);
			return tl >= pl && _Eq<_NoCase>(text, prefix, pl);
		}

		template<bool _NoCase>
		bool	_EndsWith(const char *text, const char *suffix, u32 tl, u32 sl)
		{
			if (suffix == nullptr || (sl = _Len(suffix, sl)) == 0)
				return true;
			if (text == nullptr)
				return false;
			tl = _Len(text, tl);
			// The length test guards the pointer arithmetic, which would otherwise start before
			// the text.
			return tl >= sl && _Eq<_NoCase>(text + tl - sl, suffix, sl);
		}

		// Hands the string's own unshared text to `edit`; a string that cannot be
		// unshared (out of memory) ends empty.
		template<typename F>
		void	_EditInPlace(CString &s, F &&edit)
		{
			if (s.Empty())
				return;
			const CStringView	v = s.RawViewForWriting();
			if (v.Data() == nullptr)
			{
				s = CString();
				return;
			}
			edit(const_cast<char*>(v.Data()), v.Length());
		}

		void	_MapInPlace(CString &s, const u8 *table)
		{
			_EditInPlace(s, [table](char *d, u32 length)
			{
				// The u8 cast keeps bytes of 0x80 and above from becoming negative indexes where
				// char is signed.
				for (u32 i = 0; i < length; ++i)
					d[i] = char(table[u8(d[i])]);
			});
		}

		// strchr also finds the terminator of set, so without the first test a zero byte would
		// count as a member of every set.
		bool	_InSet(const char *set, char c) { return c != '\0' && strchr(set, c) != nullptr; }

		// `part` is a view into `s`; a string that lost nothing keeps its buffer.
		void	_ReplaceByPart(CString &s, CStringView part)
		{
			// Comparing lengths is enough, because part is s with characters taken off one end.
			if (part.Length() == s.View().Length())
				return;
			if (part.Empty())
			{
				s.Clear();
				return;
			}
			s = CString(part);
		}
	}

	//----------------------------------------------------------------------------

	CCharacterSet::CCharacterSet()
	{
		memset(m_Members, 0, sizeof(m_Members));
		// Entry 0 is marked from the start, before any Add.
		m_Members[0] = 1;
	}

	// The pointer forms of Add and Remove stop at the terminator and so never reach byte 0; the
	// view forms pass on every byte they cover.
	void	CCharacterSet::Add(const char *text) { if (text != nullptr) for (; *text != '\0'; ++text) Add(*text); }
	void	CCharacterSet::Add(CStringView view) { for (u32 i = 0; i < view.Length(); ++i) Add(view[i]); }
	void	CCharacterSet::Remove(const char *text) { if (text != nullptr) for (; *text != '\0'; ++text) Remove(*text); }
	void	CCharacterSet::Remove(CStringView view) { for (u32 i = 0; i < view.Length(); ++i) Remove(view[i]); }

	// Appends to out without clearing it, and the views point into text. With keepEmpty, a member
	// found where a token could start gives an empty view: "a,,b" split at ',' yields "a", "" and
	// "b". A member at the very end adds nothing, so "a," yields just "a".
	bool	CCharacterSet::Split(CStringView text, TArray<CStringView> &out, bool keepEmpty) const
	{
		u32	i = 0;
		while (i < text.Length())
		{
			if (Contains(text[i]))
			{
				if (keepEmpty && out.PushBack(CStringView(text.Data() + i, 0)) == kInvalidIndex)
					return false;
				++i;
				continue;
			}
			const u32	start = i;
			while (i < text.Length() && !Contains(text[i]))
				++i;
			if (out.PushBack(CStringView(text.Data() + start, i - start)) == kInvalidIndex)
				return false;
			++i;	// the member that ends the token
		}
		return true;
	}

	bool	CCharacterSet::Split(const CString &text, TArray<CString> &out, bool keepEmpty) const
	{
		out.Clear();
		TArray<CStringView>	views;
		if (!Split(text.View(), views, keepEmpty))
			return false;
		for (const CStringView &v : views)
		{
			CString	token = v.Empty() ? CString() : CString(v);
			// An empty string made from a non-empty view means the copy failed, so this is
			// reported rather than stored as an empty token.
			if (!v.Empty() && token.Empty())
				return false;
			if (out.PushBack(token) == kInvalidIndex)
				return false;
		}
		return true;
	}

	//----------------------------------------------------------------------------

	bool	CStringSlice::StartsWith(CStringView prefix, bool ignoreCase) const { return Strings::StartsWith(View(), prefix, ignoreCase); }
	bool	CStringSlice::EndsWith(CStringView suffix, bool ignoreCase) const { return Strings::EndsWith(View(), suffix, ignoreCase); }
	bool	CStringSlice::Contains(CStringView needle, bool ignoreCase) const { return Strings::Contains(View(), needle, ignoreCase); }

	//----------------------------------------------------------------------------

	bool	Strings::StartsWith(const char *t, const char *p, u32 tl, u32 pl) { return _StartsWith<false>(t, p, tl, pl); }
	bool	Strings::StartsWithNoCase(const char *t, const char *p, u32 tl, u32 pl) { return _StartsWith<true>(t, p, tl, pl); }
	bool	Strings::EndsWith(const char *t, const char *s, u32 tl, u32 sl) { return _EndsWith<false>(t, s, tl, sl); }
	bool	Strings::EndsWithNoCase(const char *t, const char *s, u32 tl, u32 sl) { return _EndsWith<true>(t, s, tl, sl); }

	u32	Strings::Find(const char *text, const char *needle, u32 tl, u32 nl)
	{
		if (needle == nullptr)
			return 0;
		// Null text is given length 0, so it is never measured. A null needle is reported at 0
		// here, while the CString overloads report it as not found.
		return _Find<false>(text, text != nullptr ? _Len(text, tl) : 0, needle, _Len(needle, nl));
	}

	u32	Strings::FindNoCase(const char *text, const char *needle, u32 tl, u32 nl)
	{
		if (needle == nullptr)
			return 0;
		return _Find<true>(text, text != nullptr ? _Len(text, tl) : 0, needle, _Len(needle, nl));
	}

	bool	Strings::Contains(const char *t, const char *n, u32 tl, u32 nl) { return Find(t, n, tl, nl) != kInvalidIndex; }
	bool	Strings::ContainsNoCase(const char *t, const char *n, u32 tl, u32 nl) { return FindNoCase(t, n, tl, nl) != kInvalidIndex; }

	bool	Strings::IsUnquotedTokenStart(char c)
	{
		if (HasCharClass(c, IdentLetter | Digit))
			return true;
		// The zero byte is excluded first, as strchr would match it against the terminator of the
		// list.
		return c != '\0' && strchr("#$%*+./:<>?[]^~'\\@", c) != nullptr;
	}

	bool	Strings::IsUnquotedTokenChar(char c)
	{
		// Works by exclusion: a token runs on until one of these three marks or a space character.
		return c != ';' && c != ',' && c != '}' && !IsSpace(c);
	}

	//----------------------------------------------------------------------------

	void	Strings::ToLowerInPlace(CString &s) { _MapInPlace(s, s_ToLower); }
	void	Strings::ToUpperInPlace(CString &s) { _MapInPlace(s, s_ToUpper); }

	// Modes other than Case_Lower and Case_Upper leave the string as it is.
	void	Strings::ToCaseInPlace(CString &s, s32 mode)
	{
		if (mode == Case_Lower)
			ToLowerInPlace(s);
		else if (mode == Case_Upper)
			ToUpperInPlace(s);
	}

	// The edit unshares the copy c before writing, so s keeps its text.
	CString	Strings::ToLower(const CString &s) { CString c(s); ToLowerInPlace(c); return c; }
	CString	Strings::ToUpper(const CString &s) { CString c(s); ToUpperInPlace(c); return c; }
	CString	Strings::ToCase(const CString &s, s32 mode) { CString c(s); ToCaseInPlace(c, mode); return c; }

	// True when there is no lower-case letter, so an empty view or "123" counts as upper case and
	// as lower case alike.
	bool	Strings::IsUpperCase(CStringView v) { return (CaseMix(v) & 1) == 0; }
	bool	Strings::IsLowerCase(CStringView v) { return (CaseMix(v) & 2) == 0; }

	// Bit 1 records a lower-case letter and bit 2 an upper-case one. "Ab" gives 2, then 3, where
	// the loop stops because nothing more can change.
	u32	Strings::CaseMix(CStringView v)
	{
		u32	mix = 0;
		for (u32 i = 0; i < v.Length() && mix != 3; ++i)
			mix |= IsLower(v[i]) ? 1 : (IsUpper(v[i]) ? 2 : 0);
		return mix;
	}

	//----------------------------------------------------------------------------

	u32	Strings::FindChar(const CString &s, char c, u32 start, bool ignoreCase)
	{
		const CStringView	v = s.View();
		// The target is folded once up front; each character of the text then goes through the
		// same table.
		const u8			target = ignoreCase ? s_ToLower[u8(c)] : u8(c);
		for (u32 i = start; i < v.Length(); ++i)
			if ((ignoreCase ? s_ToLower[u8(v[i])] : u8(v[i])) == target)
				return i;
		return kInvalidIndex;
	}

	u32	Strings::FindLastChar(const CString &s, char c, bool ignoreCase)
	{
		const CStringView	v = s.View();
		const u8			target = ignoreCase ? s_ToLower[u8(c)] : u8(c);
		// i stays one above the index being tested, so the unsigned counter can reach 0 without
		// wrapping.
		for (u32 i = v.Length(); i > 0; --i)
			if ((ignoreCase ? s_ToLower[u8(v[i - 1])] : u8(v[i - 1])) == target)
				return i - 1;
		return kInvalidIndex;
	}

	// An empty needle is found at start, provided start lies inside the string; the overload
	// taking a view reports an empty needle as not found.
	u32	Strings::Find(const CString &s, const char *needle, u32 start, bool ignoreCase)
	{
		if (needle == nullptr || start >= s.Length())
			return kInvalidIndex;
		if (needle[0] == '\0')
			return start;
		const CStringView	v = s.View();
		const u32			found = ignoreCase ? _Find<true>(v.Data() + start, v.Length() - start, needle, Length(needle))
											   : _Find<false>(v.Data() + start, v.Length() - start, needle, Length(needle));
		// _Find counts from the shifted pointer, so start is added back. Looking for "bc" in
		// "abcabc" from 2 finds it at 2 in "cabc" and returns 4. kInvalidIndex must pass through
		// without the addition.
		return found == kInvalidIndex ? kInvalidIndex : start + found;
	}

	u32	Strings::Find(const CString &s, CStringView needle, u32 start, bool ignoreCase)
	{
		if (needle.Empty() || start >= s.Length())
			return kInvalidIndex;
		const CStringView	v = s.View();
		const u32			found = ignoreCase ? _Find<true>(v.Data() + start, v.Length() - start, needle.Data(), needle.Length())
											   : _Find<false>(v.Data() + start, v.Length() - start, needle.Data(), needle.Length());
		return found == kInvalidIndex ? kInvalidIndex : start + found;
	}

	u32	Strings::FindChar(CStringView v, char c, u32 start)
	{
		for (u32 i = start; i < v.Length(); ++i)
			if (v[i] == c)
				return i;
		return kInvalidIndex;
	}

	u32	Strings::FindLastChar(CStringView v, char c)
	{
		for (u32 i = v.Length(); i > 0; --i)
			if (v[i - 1] == c)
				return i - 1;
		return kInvalidIndex;
	}

	u32	Strings::Find(CStringView v, const char *needle, u32 start)
	{
		if (needle == nullptr || start >= v.Length())
			return kInvalidIndex;
		const u32	found = _Find<false>(v.Data() + start, v.Length() - start, needle, Length(needle));
		return found == kInvalidIndex ? kInvalidIndex : start + found;
	}

	bool	Strings::StartsWith(CStringView v, CStringView p, bool ic)
	{
		if (p.Empty())
			return true;
		return v.Length() >= p.Length() && (ic ? _Eq<true>(v.Data(), p.Data(), p.Length()) : _Eq<false>(v.Data(), p.Data(), p.Length()));
	}

	bool	Strings::EndsWith(CStringView v, CStringView p, bool ic)
	{
		if (p.Empty())
			return true;
		if (v.Length() < p.Length())
			return false;
		// Valid only after the length check above, which keeps tail from pointing before the text.
		const char	*tail = v.Data() + v.Length() - p.Length();
		return ic ? _Eq<true>(tail, p.Data(), p.Length()) : _Eq<false>(tail, p.Data(), p.Length());
	}

	bool	Strings::Contains(CStringView v, CStringView n, bool ic)
	{
		if (n.Empty())
			return true;
		return (ic ? _Find<true>(v.Data(), v.Length(), n.Data(), n.Length()) : _Find<false>(v.Data(), v.Length(), n.Data(), n.Length())) != kInvalidIndex;
	}

	//----------------------------------------------------------------------------

	// One pass sizes the result, a second writes it: no intermediate buffers,
	// whatever the relative lengths.
	CString	Strings::Replace(const CString &s, CStringView find, CStringView replacement)
	{
		const CStringView	v = s.View();
		if (v.Data() == nullptr)
			return CString();
		const u32	k = find.Length();
		if (k == 0 || k > v.Length())
			return s;
		u64	count = 0;
		// Matches do not overlap: after a hit the scan moves on by the whole length of find, so
		// "aaa" holds "aa" once. The writing loop below must step in the same way, because its
		// buffer is sized from this count.
		for (u32 i = 0; i + k <= v.Length(); )
		{
			if (memcmp(v.Data() + i, find.Data(), k) == 0)
			{
				++count;
				i += k;
			}
			else
				++i;
		}
		if (count == 0)
			return s;
		// Computed in 64 bits. Replacing "XX" by "y" in "aXXbXX" gives 6 + 2 - 4 = 4, for "ayby".
		const u64	length = v.Length() + count * replacement.Length() - count * k;
		if (length == 0)
			return CString();
		// A result that would be too long returns the original string unchanged, whereas a failed
		// allocation below returns an empty one.
		if (length > CStringContainer::kMaxLength)
			return s;
		char	*buffer = static_cast<char*>(Mem::_RawAlloc(length + 1));
		if (buffer == nullptr)
			return CString();
		u32	w = 0;
		for (u32 i = 0; i < v.Length(); )
		{
			// The bound is tested first so that memcmp does not read past the end; the last few
			// characters are then copied one at a time.
			if (i + k <= v.Length() && memcmp(v.Data() + i, find.Data(), k) == 0)
			{
				if (replacement.Length() != 0)
					memcpy(buffer + w, replacement.Data(), replacement.Length());
				w += replacement.Length();
				i += k;
			}
			else
				buffer[w++] = v[i++];
		}
		buffer[w] = '\0';
		CString	result = CString::FromBuffer(buffer, w);
		Mem::_RawFree(buffer);
		return result;
	}

	CString	Strings::ReplaceChar(const CString &s, char from, char to)
	{
		const CStringView	v = s.View();
		if (v.Empty())
			return CString();
		CString	result = CString::FromBuffer(v.Data(), v.Length());
		char	*d = result.RawDataForWriting();
		if (d != nullptr)
			Strings::ReplaceChar(d, v.Data(), v.Length(), from, to);
		return result;
	}

	CString	Strings::Escaped(const CString &s)
	{
		const CStringView	v = s.View();
		if (v.Empty())
			return CString();
		CString	result = CString::FromBuffer(nullptr, v.Length() * 2 + 1);
		char	*d = result.RawDataForWriting();
		if (d == nullptr)
			return CString();
		EscapeRange(v.Data(), d, v.Length());
		// The buffer was sized before the escaped length was known, so the real length has to be
		// set from what was written.
		result.RebuildAfterRawModification();
		return result;
	}

	void	Strings::Escape(CString &s) { s = Escaped(s); }

	CString	Strings::Unescaped(const CString &s)
	{
		CString	c(s);
		Unescape(c);
		return c;
	}

	void	Strings::Unescape(CString &s)
	{
		_EditInPlace(s, [&s](char *d, u32 length)
		{
			// Source and target are the same buffer, which requires UnescapeRange never to write
			// ahead of what it has read.
			UnescapeRange(d, d, length);
			s.RebuildAfterRawModification();
		});
	}

	void	Strings::Reverse(CString &s)
	{
		_EditInPlace(s, [](char *d, u32 length) { Strings::Reverse(d, length); });
	}

	u32	Strings::AppendIndentation(CString &s, u32 startColumn, u32 width, u32 tabSize)
	{
		if (tabSize == 0)
			return 0;
		// Measures from the tab stop at or before startColumn. With tabs of 4, column 2 and width
		// 5, d is 7: one tab reaches column 4 and 3 spaces reach 7. With width 1 no tab stop is
		// crossed, so width itself is used, since d would count the 2 columns already filled.
		const u32	d = width + startColumn % tabSize;
		const u32	tabs = d / tabSize;
		const u32	spaces = tabs > 0 ? d % tabSize : width;
		const u32	total = tabs + spaces;
		if (total == 0)
			return 0;
		char	stackBuffer[256];
		// Up to 256 characters are built on the stack; longer runs use the heap and are freed
		// after the append.
		char	*buffer = total <= sizeof(stackBuffer) ? stackBuffer : static_cast<char*>(Mem::_RawAlloc(total));
		if (buffer == nullptr)
			return 0;
		memset(buffer, '\t', tabs);
		memset(buffer + tabs, ' ', spaces);
		const bool	ok = s.Append(buffer, total);
		if (buffer != stackBuffer)
			Mem::_RawFree(buffer);
		// Returns the number of characters added, not of columns; 0 also stands for a failure.
		return ok ? total : 0;
	}

	CString	Strings::Extract(const CString &s, u32 start, u32 end)
	{
		const u32	len = s.Length();
		// Bad ranges give an empty string and are not clamped to the text.
		if (s.Data() == nullptr || start >= len || end > len || start >= end)
			return CString();
		return CString::FromBuffer(s.Data() + start, end - start);
	}

	//----------------------------------------------------------------------------

	CStringView	Strings::TrimStart(CStringView v, const char *set)
	{
		if (set == nullptr || set[0] == '\0')
			return v;
		u32	i = 0;
		while (i < v.Length() && _InSet(set, v[i]))
			++i;
		// When everything is trimmed the result is a default view, not an empty one pointing at
		// the end of v.
		return i == v.Length() ? CStringView() : CStringView(v.Data() + i, v.Length() - i);
	}

	CStringView	Strings::TrimEnd(CStringView v, const char *set)
	{
		if (set == nullptr || set[0] == '\0')
			return v;
		u32	n = v.Length();
		while (n > 0 && _InSet(set, v[n - 1]))
			--n;
		return n == 0 ? CStringView() : CStringView(v.Data(), n);
	}

	void	Strings::TrimStart(CString &s, const char *set)
	{
		if (s.Empty() || set == nullptr || set[0] == '\0')
			return;
		// The trimmed view points into s, so s must not be changed before _ReplaceByPart has used
		// it.
		_ReplaceByPart(s, TrimStart(s.View(), set));
	}

	void	Strings::TrimEnd(CString &s, const char *set)
	{
		if (s.Empty() || set == nullptr || set[0] == '\0')
			return;
		_ReplaceByPart(s, TrimEnd(s.View(), set));
	}

	bool	Strings::ContainsOnly(const CString &s, const char *set)
	{
		const CStringView	v = s.View();
		// An empty string passes whatever the set, even a null one; a zero byte inside the text
		// fails, as _InSet never accepts it.
		if (v.Empty())
			return true;
		if (set == nullptr || set[0] == '\0')
			return false;
		for (u32 i = 0; i < v.Length(); ++i)
			if (!_InSet(set, v[i]))
				return false;
		return true;
	}

	//----------------------------------------------------------------------------

	bool	Strings::SplitToViews(const CString &s, char separator, TArray<CStringView> &out)
	{
		out.Clear();
		const CStringView	v = s.View();
		u32					i = 0;
		while (i < v.Length())
		{
			while (i < v.Length() && v[i] == separator)
				++i;
			const u32	start = i;
			while (i < v.Length() && v[i] != separator)
				++i;
			// After trailing separators start equals the end of the text, and this test keeps an
			// empty view from being added.
			if (i > start && out.PushBack(CStringView(v.Data() + start, i - start)) == kInvalidIndex)
				return false;
		}
		return true;
	}

	bool	Strings::Split(const CString &s, char separator, TArray<CString> &out)
	{
		out.Clear();
		TArray<CStringView>	views;
		if (!SplitToViews(s, separator, views))
			return false;
		// The views point into s, which stays untouched while each one is turned into a string of
		// its own.
		for (const CStringView &v : views)
			if (out.PushBack(CString(v)) == kInvalidIndex)
				return false;
		return true;
	}

	// Groups separators as SplitToViews does, but adds to what out already holds instead of
	// clearing it. isSeparator is called without a null check, so a valid function is required.
	bool	Strings::SplitIf(const CString &s, bool (*isSeparator)(char), TArray<CString> &out)
	{
		const CStringView	v = s.View();
		u32					i = 0;
		while (i < v.Length())
		{
			while (i < v.Length() && isSeparator(v[i]))
				++i;
			const u32	start = i;
			while (i < v.Length() && !isSeparator(v[i]))
				++i;
			if (i > start && out.PushBack(CString(CStringView(v.Data() + start, i - start))) == kInvalidIndex)
				return false;
		}
		return true;
	}
}
