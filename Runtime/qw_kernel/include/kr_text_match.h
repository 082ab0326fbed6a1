// Pattern routines: wildcard matching ('*' any run, '?' one character, with
// an escaped form where '\' makes the next pattern character literal),
// similarity ranking by edit distance, comment blanking ("//" to the end of
// the line, "/* ... */"), brace matching and in-place tokenizing.
//
// Case folding is ASCII only. Wildcard matching is iterative (one remembered
// backtracking point), needs no memory and cannot recurse deeply.
#pragma once

#include "kr_types.h"
#include "kr_string.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"

namespace Flarewisp
{
	struct SSimilarityResult
	{
		u32		m_Index;
		float	m_Score;
	};

	namespace Strings
	{
		// Raw matchers over NUL-terminated pattern and text.
		bool	Match(const char *pattern, const char *text);
		bool	MatchNoCase(const char *pattern, const char *text);
		bool	MatchEscaped(const char *pattern, const char *text);
		bool	MatchEscapedNoCase(const char *pattern, const char *text);

		// The text side (whose characters end at its length): an empty text
		// matches a null pattern or one made only of '*'; an empty or null
		// pattern matches only the empty text.
		bool	MatchText(CStringView text, CStringView pattern, bool ignoreCase);
		bool	MatchTextEscaped(CStringView text, CStringView pattern, bool ignoreCase);

		// (la + lb - edit distance) / (la + lb); 1 for two empty texts, 0 when
		// one is empty or memory runs out.
		float	Similarity(CStringView a, CStringView b);
		// out[i] = Similarity(text, list[i]). False when out cannot be sized.
		bool	Similarities(CStringView text, TStridedMemoryView<const CString> list, TArray<float> &out);
		// Every element scoring >= threshold, sorted by decreasing score.
		void	FindSimilar(CStringView text, TStridedMemoryView<const CString> list, TArray<SSimilarityResult> &out, float threshold);

		// Offset of the first "//" or "/*" outside quoted strings, or of the NUL.
		// `valid` is cleared when a quoted string is unterminated.
		u32		FindCommentStart(const char *text, bool &valid);
		// Length of the comment at text (0 when none); `valid` cleared for an
		// unterminated block comment.
		u32		CommentLength(const char *text, bool &valid);
		// Blanks comments (keeping CR and LF, so line numbers stay); false when a
		// quoted string or block comment is unterminated.
		bool	StripComments(char *text);
		// Unshares the string first (empty when that fails).
		bool	StripComments(CString &text);

		// Index of the '}' closing the block whose '{' precedes `start`, or of the
		// terminating NUL. Quoted strings and backslash escapes are skipped.
		u32		FindMatchingBrace(const char *text, u32 start);
		// The brace scanner's table: non-zero for NUL, '"', '\', '{' and '}'.
		void	BuildBraceTable();
		extern u8	s_BraceTable[256];

		// Cuts the buffer at runs of separators (overwritten with NUL) and
		// returns a kernel-allocated array of the token pointers followed by null
		// (free with Mem::_RawFree); null when there is no token or on failure.
		char	**Tokenize(char *buffer, const char *separators, u32 &outCount);
	}
}
