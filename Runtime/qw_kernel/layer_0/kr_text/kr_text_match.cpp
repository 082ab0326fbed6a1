/*
 * Wildcard matching, edit-distance similarity, comment stripping, brace matching and tokenizing
 * for C strings. The Match variants all instantiate one backtracking matcher, with case folding
 * and backslash escapes chosen at compile time. FindSimilar scores a list through Similarity, then
 * sorts the hits in place. StripComments alternates FindCommentStart and CommentLength over the
 * buffer until the NUL. FindMatchingBrace depends on a static table, so BuildBraceTable has to run
 * before its first call.
 */
#include "kr_text_match.h"
#include "kr_chartables.h"
#include "kr_mem.h"

#include <cstring>

namespace Flarewisp
{
	// A nonzero entry marks a character at which FindMatchingBrace must stop. While the table is
	// still all zero, not even the NUL stops that scan.
	u8	Strings::s_BraceTable[256];

	namespace
	{
		// Greedy glob matcher: '*' takes any run, '?' exactly one character. Only the latest star
		// is remembered, because a later star can absorb whatever an earlier one would have had to
		// give back.
		template<bool _Escaped, bool _NoCase>
		bool	_Match(const char *pattern, const char *text)
		{
			auto	fold = [](char c) { return _NoCase ? Strings::ToLowerChar(c) : c; };
			const char	*starPattern = nullptr;
			const char	*starText = nullptr;
			const char	*p = pattern, *t = text;
			while (*t != '\0')
			{
				if (*p == '*')
				{
					// The star first takes nothing. Both positions are saved so that a later
					// mismatch can return here and let it take one character more.
					starPattern = ++p;
					starText = t;
					continue;
				}
				bool	ok;
				const char	*next = p + 1;
				if (*p == '?')
					ok = true;
				else if (_Escaped && *p == '\\' && p[1] != '\0')
				{
					ok = fold(p[1]) == fold(*t);
					// An escaped character uses two pattern characters for one text character, so
					// "\*" matches only a literal star. A backslash at the very end of the pattern
					// is compared as itself.
					next = p + 2;
				}
				else
					ok = *p != '\0' && fold(*p) == fold(*t);
				if (ok)
				{
					p = next;
					++t;
				}
				else if (starPattern != nullptr)
				{
					// For "*ab" on "aab", 'b' fails against the second 'a'; the star then takes
					// the first 'a' and matching resumes at text index 1.
					p = starPattern;
					t = ++starText;
				}
				else
					return false;
			}
			// The text is used up, so what is left of the pattern may only be stars, which match
			// nothing.
			while (*p == '*')
				++p;
			return *p == '\0';
		}

		// Also true for an empty pattern, which is why the caller tests for emptiness separately.
		bool	_OnlyStars(CStringView pattern)
		{
			for (u32 i = 0; i < pattern.Length(); ++i)
				if (pattern[i] != '*')
					return false;
			return true;
		}

		template<bool _Escaped>
		bool	_MatchText(CStringView text, CStringView pattern, bool ignoreCase)
		{
			if (text.Empty())
				return pattern.Data() == nullptr || (!pattern.Empty() && _OnlyStars(pattern));
			if (pattern.Empty())
				return false;
			// The raw matchers stop at NULs; the views' texts are terminated there.
			if (ignoreCase)
				return _Match<_Escaped, true>(pattern.Data(), text.Data());
			return _Match<_Escaped, false>(pattern.Data(), text.Data());
		}

		// Sorts r[lo..hi] by descending score, both ends included: quicksort with an explicit
		// stack, then a selection sort for ranges of 12 or fewer. Equal scores may change their
		// relative order.
		void	_SortByScore(SSimilarityResult *r, s32 lo, s32 hi)
		{
			struct SRange { s32 lo, hi; };
			SRange	stack[64];
			u32		depth = 0;
			stack[depth++] = { lo, hi };
			while (depth > 0)
			{
				SRange	range = stack[--depth];
				while (range.hi - range.lo + 1 > 12)
				{
					const s32	mid = range.lo + (range.hi - range.lo) / 2;
					// Median of three, larger scores to the left.
					auto	swap = [r](s32 a, s32 b) { const SSimilarityResult t = r[a]; r[a] = r[b]; r[b] = t; };
					if (r[mid].m_Score > r[range.lo].m_Score)	swap(mid, range.lo);
					if (r[range.hi].m_Score > r[range.lo].m_Score)	swap(range.hi, range.lo);
					if (r[range.hi].m_Score > r[mid].m_Score)	swap(range.hi, mid);
					const float	pivot = r[mid].m_Score;
					// Both scans stop at scores equal to the pivot, so they cannot run out of the
					// range. Afterwards lo..j holds scores not below the pivot and i..hi scores
					// not above it.
					s32	i = range.lo, j = range.hi;
					while (i <= j)
					{
						while (r[i].m_Score > pivot)	++i;
						while (r[j].m_Score < pivot)	--j;
						if (i <= j)
							swap(i++, j--);
					}
					// Smaller side first (kept on the stack), the larger continues.
					if (j - range.lo < range.hi - i)
					{
						if (range.lo < j)
							stack[depth++] = { range.lo, j };
						range.lo = i;
					}
					else
					{
						if (i < range.hi)
							stack[depth++] = { i, range.hi };
						range.hi = j;
					}
				}
				// Small range: move the smallest remaining score to the end.
				for (s32 end = range.hi; end > range.lo; --end)
				{
					s32	smallest = range.lo;
					for (s32 k = range.lo + 1; k <= end; ++k)
						if (r[k].m_Score < r[smallest].m_Score)
							smallest = k;
					const SSimilarityResult	t = r[smallest]; r[smallest] = r[end]; r[end] = t;
				}
			}
		}
	}

	bool	Strings::Match(const char *pattern, const char *text) { return _Match<false, false>(pattern, text); }
	bool	Strings::MatchNoCase(const char *pattern, const char *text) { return _Match<false, true>(pattern, text); }
	bool	Strings::MatchEscaped(const char *pattern, const char *text) { return _Match<true, false>(pattern, text); }
	bool	Strings::MatchEscapedNoCase(const char *pattern, const char *text) { return _Match<true, true>(pattern, text); }

	bool	Strings::MatchText(CStringView text, CStringView pattern, bool ignoreCase) { return _MatchText<false>(text, pattern, ignoreCase); }
	bool	Strings::MatchTextEscaped(CStringView text, CStringView pattern, bool ignoreCase) { return _MatchText<true>(text, pattern, ignoreCase); }

	// Levenshtein distance turned into a score from 0 to 1. Comparison is by byte and
	// case-sensitive. Two empty strings score 1, one empty string scores 0, and so does a failed
	// row allocation.
	float	Strings::Similarity(CStringView a, CStringView b)
	{
		u32	la = a.Length(), lb = b.Length();
		if (la == 0 && lb == 0)
			return 1.0f;
		if (la == 0 || lb == 0)
			return 0.0f;
		const CStringView	&longer = la >= lb ? a : b;
		const CStringView	&shorter = la >= lb ? b : a;
		const u32	n = longer.Length();
		// One row of the distance table is enough, since each cell needs only its left, upper and
		// upper-left neighbours. Up to 255 characters it stays on the stack.
		u32			stackRow[256];
		u32			*row = stackRow;
		if (n + 1 > 256)
		{
			row = static_cast<u32*>(Mem::_RawAlloc(u64(n + 1) * sizeof(u32)));
			if (row == nullptr)
				return 0.0f;
		}
		for (u32 j = 0; j <= n; ++j)
			row[j] = j;
		for (u32 i = 1; i <= shorter.Length(); ++i)
		{
			// Holds the upper-left value, which the write to row[j] would otherwise destroy before
			// the next column reads it.
			u32	diagonal = row[0];
			row[0] = i;
			for (u32 j = 1; j <= n; ++j)
			{
				const u32	above = row[j];
				const u32	cost = shorter[i - 1] == longer[j - 1] ? 0 : 1;
				u32			best = diagonal + cost;
				if (above + 1 < best)		best = above + 1;
				if (row[j - 1] + 1 < best)	best = row[j - 1] + 1;
				row[j] = best;
				diagonal = above;
			}
		}
		const u32	distance = row[n];
		if (row != stackRow)
			Mem::_RawFree(row);
		// "kitten" and "sitting" have distance 3, giving (13 - 3) / 13, about 0.77. The distance
		// is at most the longer length, so "abc" against "xyz" still scores 0.5; choose thresholds
		// with that in mind.
		return float(la + lb - distance) / float(la + lb);
	}

	bool	Strings::Similarities(CStringView text, TStridedMemoryView<const CString> list, TArray<float> &out)
	{
		if (!out.Resize(list.Count()))
			return false;
		for (u32 i = 0; i < list.Count(); ++i)
			out[i] = Similarity(text, list[i].View());
		return true;
	}

	// Each result keeps the index of its entry in the list, so it can be traced back after
	// sorting. A score equal to the threshold is kept.
	void	Strings::FindSimilar(CStringView text, TStridedMemoryView<const CString> list, TArray<SSimilarityResult> &out, float threshold)
	{
		out.Clear();
		for (u32 i = 0; i < list.Count(); ++i)
		{
			const float	score = Similarity(text, list[i].View());
			if (score >= threshold)
				out.PushBack(SSimilarityResult{ i, score });
		}
		if (out.Count() > 1)
			_SortByScore(out.Data(), 0, s32(out.Count()) - 1);
	}

	//----------------------------------------------------------------------------

	u32	Strings::FindCommentStart(const char *text, bool &valid)
	{
		valid = true;
		if (text == nullptr)
			return 0;
		u32	i = 0;
		while (text[i] != '\0')
		{
			const char	c = text[i];
			if (c == '/' && (text[i + 1] == '/' || text[i + 1] == '*'))
				return i;
			// Outside strings a backslash hides the next character too, so \" does not open a
			// string.
			if (c == '\\')
			{
				i += text[i + 1] != '\0' ? 2 : 1;
				continue;
			}
			if (c == '"')
			{
				++i;
				for (;;)
				{
					const char	s = text[i];
					if (s == '\0')
					{
						valid = false;
						return i;
					}
					if (s == '"')
					{
						++i;
						break;
					}
					if (s == '\\')
					{
						const char	n = text[i + 1];
						if (n == '\0')
						{
							valid = false;
							return i + 1;
						}
						// An escaped line break of two characters, such as CR LF, is skipped
						// whole.
						i += 2;
						if ((n == '\r' || n == '\n') && (text[i] == '\r' || text[i] == '\n'))
							++i;
						continue;
					}
					++i;
				}
				continue;
			}
			++i;
		}
		return i;
	}

	u32	Strings::CommentLength(const char *text, bool &valid)
	{
		// Returns 0 when the text does not start with a comment. A line comment's length leaves
		// out its line break; a block comment's length includes the closing mark.
		valid = true;
		if (text == nullptr || text[0] != '/')
			return 0;
		if (text[1] == '/')
		{
			u32	i = 2;
			while (text[i] != '\0' && text[i] != '\r' && text[i] != '\n')
				++i;
			return i;
		}
		if (text[1] != '*')
			return 0;
		u32	i = 2;
		while (text[i] != '\0')
		{
			if (text[i] == '\\' && text[i + 1] != '\0')
			{
				i += 2;
				continue;
			}
			if (text[i] == '*' && text[i + 1] == '/')
				return i + 2;
			++i;
		}
		valid = false;
		return i;
	}

	// Overwrites comments with spaces but leaves line breaks, so offsets and line numbers in the
	// text stay as they were. False means an unclosed string or comment; comments before it are
	// already blanked.
	bool	Strings::StripComments(char *text)
	{
		if (text == nullptr)
			return true;
		char	*p = text;
		while (*p != '\0')
		{
			bool	valid;
			p += FindCommentStart(p, valid);
			if (!valid)
				return false;
			if (*p == '\0')
				break;
			const u32	len = CommentLength(p, valid);
			// Blanking comes before the validity test, so an unclosed block comment is wiped up to
			// the NUL as well.
			for (u32 i = 0; i < len; ++i)
				if (p[i] != '\r' && p[i] != '\n')
					p[i] = ' ';
			if (!valid)
				return false;
			p += len;
		}
		return true;
	}

	bool	Strings::StripComments(CString &text)
	{
		if (text.Empty())
			return true;
		char	*data = text.RawDataForWriting();
		if (data == nullptr)
		{
			text = CString();
			return true;
		}
		return StripComments(data);
	}

	void	Strings::BuildBraceTable()
	{
		memset(s_BraceTable, 0, sizeof(s_BraceTable));
		s_BraceTable[0] = 0xFF;
		s_BraceTable[u8('"')] = 0xFF;
		s_BraceTable[u8('\\')] = 0xFF;
		s_BraceTable[u8('{')] = 0xFF;
		s_BraceTable[u8('}')] = 0xFF;
	}

	namespace
	{
		// After a backslash at i: the index to continue from.
		QW_FORCEINLINE u32	_SkipEscape(const char *text, u32 i)
		{
			// The character after the backslash is skipped with it, and a CR LF or LF CR pair
			// counts as one. Before a NUL only the backslash is passed, so the caller still meets
			// the terminator.
			const char	n = text[i + 1];
			if (n == '\0')
				return i + 1;
			if ((n == '\r' && text[i + 2] == '\n') || (n == '\n' && text[i + 2] == '\r'))
				return i + 3;
			return i + 2;
		}
	}

	// start is the index just after the opening brace, hence depth 1. For "{a{b}c}" and start 1,
	// the depth goes to 2 at index 2, back to 1 at index 4, and 6 is returned. Without a match the
	// result is the index of the NUL.
	u32	Strings::FindMatchingBrace(const char *text, u32 start)
	{
		u32	depth = 1;
		u32	i = start;
		for (;;)
		{
			while (s_BraceTable[u8(text[i])] == 0)
				++i;
			const char	c = text[i];
			if (c == '\0')
				return i;
			if (c == '{')
				++depth, ++i;
			else if (c == '}')
			{
				if (depth == 1)
					return i;
				--depth;
				++i;
			}
			else if (c == '\\')
				i = _SkipEscape(text, i);
			else	// quoted string
			{
				// Braces inside double quotes do not count. An unclosed string runs to the NUL,
				// which the outer loop then returns.
				++i;
				while (text[i] != '\0' && text[i] != '"')
					i = text[i] == '\\' ? _SkipEscape(text, i) : i + 1;
				if (text[i] == '"')
					++i;
			}
		}
	}

	// Cuts the buffer in place and returns a null-terminated array of pointers into it, so the
	// buffer must outlive the array. The array comes from Mem::_RawAlloc and passes to the caller.
	// No tokens, or a failed allocation, gives null and a count of 0.
	char	**Strings::Tokenize(char *buffer, const char *separators, u32 &outCount)
	{
		outCount = 0;
		if (buffer == nullptr)
			return nullptr;
		// strchr also finds the terminator, so NUL is ruled out first.
		auto	isSep = [separators](char c) { return c != '\0' && separators != nullptr && strchr(separators, c) != nullptr; };
		u32		count = 0;
		char	*p = buffer;
		while (*p != '\0')
		{
			while (isSep(*p))
				*p++ = '\0';
			if (*p == '\0')
				break;
			++count;
			while (*p != '\0' && !isSep(*p))
				++p;
		}
		if (count == 0)
			return nullptr;
		char	**tokens = static_cast<char**>(Mem::_RawAlloc(u64(count + 1) * sizeof(char*)));
		if (tokens == nullptr)
			return nullptr;
		// The cut buffer: tokens are the non-empty runs between the NULs written.
		u32		n = 0;
		// The original end has to be kept, because the buffer now holds NULs in between. "a,,b"
		// cut at commas becomes a, NUL, NUL, b, with two tokens.
		char	*end = p;
		for (char *q = buffer; q < end && n < count; )
		{
			if (*q == '\0')
			{
				++q;
				continue;
			}
			tokens[n++] = q;
			q += strlen(q);
		}
		tokens[n] = nullptr;
		outCount = n;
		return tokens;
	}
}
