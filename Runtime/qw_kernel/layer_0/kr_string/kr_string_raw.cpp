// Raw text routines. The block scans read aligned 16-byte blocks, which never
// cross a page boundary, so reading a few bytes around the text cannot fault;
// the address and thread sanitizers are told so, since they would count (or
// see races on) those bytes.
#include "kr_string_raw.h"
#include "kr_chartables.h"

#include <emmintrin.h>
#include <cstring>

#define QW_BLOCK_SCAN	__attribute__((no_sanitize("address", "thread")))

namespace Flarewisp
{
	namespace Strings
	{
		static QW_FORCEINLINE u8	_FoldAscii(u8 c) { return (c >= 'A' && c <= 'Z') ? u8(c + ('a' - 'A')) : c; }

		// Rounds the address down to a 16-byte block and shifts out the mask bits of the bytes
		// before the text. With the text 5 bytes into its block and the zero at text[3], bit 8 is
		// set, and the shift by 5 leaves bit 3, the length. Later blocks start on the boundary and
		// need no shift. Null counts as empty.
		QW_BLOCK_SCAN u32	Length(const char *text)
		{
			if (text == nullptr)
				return 0;
			const ureg		offset = reinterpret_cast<ureg>(text) & 15;
			const __m128i	*block = reinterpret_cast<const __m128i*>(text - offset);
			const __m128i	zero = _mm_setzero_si128();
			u32	mask = u32(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(block), zero))) >> offset;
			if (mask != 0)
				return u32(__builtin_ctz(mask));
			for (++block; ; ++block)
			{
				mask = u32(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(block), zero)));
				if (mask != 0)
					return u32(reinterpret_cast<const char*>(block) - text) + u32(__builtin_ctz(mask));
			}
		}

		u32	LengthAligned(const char *text)
		{
			return Length(text);
		}

		// Bit i set where a[i] != b[i], for one 16-byte block.
		static QW_FORCEINLINE u32	_DiffMask(const char *a, const char *b)
		{
			const __m128i	va = _mm_load_si128(reinterpret_cast<const __m128i*>(a));
			const __m128i	vb = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
			// The inversion also sets the upper 16 bits, which stand for no byte; unmasked, they
			// would make equal blocks look different.
			return ~u32(_mm_movemask_epi8(_mm_cmpeq_epi8(va, vb))) & 0xFFFFu;
		}

		// Index of the first differing byte below length, or length.
		static QW_BLOCK_SCAN u32	_FirstDifference(const char *a, const char *b, u32 length)
		{
			// _mm_load_si128 needs 16-byte alignment, so both pointers must have it; otherwise
			// bytes are compared one by one.
			if (((reinterpret_cast<ureg>(a) | reinterpret_cast<ureg>(b)) & 15) != 0)
			{
				for (u32 i = 0; i < length; ++i)
					if (a[i] != b[i])
						return i;
				return length;
			}
			for (u32 i = 0; i < length; i += 16)
			{
				const u32	mask = _DiffMask(a + i, b + i);
				if (mask != 0)
				{
					const u32	at = i + u32(__builtin_ctz(mask));
					// The last block can reach past length, so a difference found there does not
					// count: with length 20 and a first difference at byte 25, the result is 20.
					return at < length ? at : length;
				}
			}
			return length;
		}

		bool	Equal(const char *a, const char *b, u32 length)
		{
			// A zero length is answered before either pointer is read. Zero bytes do not end the
			// comparison.
			return length == 0 || a == b || _FirstDifference(a, b, length) == length;
		}

		s32	Compare(const char *a, const char *b, u32 length)
		{
			if (length == 0 || a == b)
				return 0;
			const u32	at = _FirstDifference(a, b, length);
			if (at == length)
				return 0;
			// Compared as unsigned, so bytes from 0x80 up sort after ASCII even where char is
			// signed.
			return u8(a[at]) < u8(b[at]) ? -1 : 1;
		}

		s32	CompareNoCase(const char *a, const char *b, u32 length)
		{
			for (u32 i = 0; i < length; ++i)
			{
				const u8	ca = _FoldAscii(u8(a[i]));
				const u8	cb = _FoldAscii(u8(b[i]));
				if (ca != cb)
					return ca < cb ? -1 : 1;
				// Both bytes are zero here, so both texts end together and what follows is
				// ignored, unlike in Compare.
				if (ca == 0)
					break;
			}
			return 0;
		}

		bool	EqualNoCase(const char *a, const char *b, u32 length)
		{
			return CompareNoCase(a, b, length) == 0;
		}

		void	Reverse(char *text, u32 length)
		{
			// Also keeps hi from starting before the text when length is 0.
			if (length < 2)
				return;
			for (char *lo = text, *hi = text + length - 1; lo < hi; ++lo, --hi)
			{
				const char	t = *lo;
				*lo = *hi;
				*hi = t;
			}
		}

		void	ReplaceChar(char *dst, const char *src, u32 length, char from, char to)
		{
			u32	i = 0;
			if (((reinterpret_cast<ureg>(dst) | reinterpret_cast<ureg>(src)) & 15) == 0)
			{
				const __m128i	vFrom = _mm_set1_epi8(from);
				const __m128i	vTo = _mm_set1_epi8(to);
				// Whole blocks only, since a store past length would overwrite foreign bytes. For
				// length 37 this covers 0 to 31 and the byte loop does the last five; unaligned
				// pointers leave it all to that loop.
				for (; i + 16 <= length; i += 16)
				{
					const __m128i	v = _mm_load_si128(reinterpret_cast<const __m128i*>(src + i));
					const __m128i	hit = _mm_cmpeq_epi8(v, vFrom);
					// hit is 0xFF in matching bytes and 0 elsewhere, so it selects vTo or the
					// source byte without a branch.
					_mm_store_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(_mm_and_si128(hit, vTo), _mm_andnot_si128(hit, v)));
				}
			}
			for (; i < length; ++i)
				dst[i] = src[i] == from ? to : src[i];
		}

		//----------------------------------------------------------------------------

		u32	Unescape(const char *src, char *dst)
		{
			u32	n = 0;
			for (const char *p = src; *p != '\0'; ++p)
			{
				char	c = *p;
				if (c == '\\')
				{
					// A lone backslash at the end is dropped. A character without a table entry
					// stands for itself, minus the backslash. Output never overtakes input, so dst
					// may equal src.
					const u8	next = u8(*++p);
					if (next == 0)
						break;
					c = s_Unescape[next] != 0 ? char(s_Unescape[next]) : char(next);
				}
				dst[n++] = c;
			}
			dst[n] = '\0';
			return n;
		}

		u32	UnescapeRange(const char *src, char *dst, u32 length)
		{
			u32	n = 0;
			for (u32 i = 0; i < length; ++i)
			{
				char	c = src[i];
				if (c == '\\')
				{
					// Checked before the read, so a backslash in the last position never makes the
					// loop read src[length].
					if (++i == length)
						break;
					const u8	next = u8(src[i]);
					c = s_Unescape[next] != 0 ? char(s_Unescape[next]) : char(next);
				}
				dst[n++] = c;
			}
			dst[n] = '\0';
			return n;
		}

		// A non-zero table entry is the character written after the backslash. Each input byte can
		// become two, so dst needs up to 2 * length + 1 bytes and must not be src.
		static u32	_Escape(const char *src, char *dst, u32 length, const u8 *table)
		{
			u32	n = 0;
			for (u32 i = 0; i < length; ++i)
			{
				const u8	c = u8(src[i]);
				if (table[c] != 0)
				{
					dst[n++] = '\\';
					dst[n++] = char(table[c]);
				}
				else
					dst[n++] = char(c);
			}
			dst[n] = '\0';
			return n;
		}

		u32	Escape(const char *src, char *dst) { return _Escape(src, dst, Length(src), s_Escape); }
		u32	EscapeRange(const char *src, char *dst, u32 length) { return _Escape(src, dst, length, s_Escape); }
		u32	EscapeRangeShort(const char *src, char *dst, u32 length) { return _Escape(src, dst, length, s_EscapeShort); }

		void	ToUpper(char *text, u32 length)
		{
			// The u8 cast keeps bytes from 0x80 up from becoming negative table indices.
			for (u32 i = 0; i < length; ++i)
				text[i] = char(s_ToUpper[u8(text[i])]);
		}

		void	ToLower(char *text, u32 length)
		{
			for (u32 i = 0; i < length; ++i)
				text[i] = char(s_ToLower[u8(text[i])]);
		}
	}
}
