// The byte tables read by every text routine, filled once during boot.
#include "kr_chartables.h"

#include <cstring>
#include <cfloat>
#include <initializer_list>

namespace Flarewisp
{
	namespace Strings
	{
		u16		s_CharClass[256];
		u8		s_ToUpper[256];
		u8		s_ToLower[256];
		s8		s_HexValue[256];
		u8		s_Unescape[256];
		u8		s_Escape[256];
		u8		s_EscapeShort[256];
		float	s_PowersOfTen[256];

		bool	BuildCharTables()
		{
			for (u32 c = 0; c < 256; ++c)
			{
				s_CharClass[c] = Control;
				s_ToUpper[c] = u8(c);
				s_ToLower[c] = u8(c);
			}
			for (u32 c = 0x20; c < 0x7F; ++c)
			{
				u16	bits = Printable;
				if (c >= 'a' && c <= 'z')
					bits |= Lower | IdentLetter;
				else if (c >= 'A' && c <= 'Z')
					bits |= Upper | IdentLetter;
				else if (c >= '0' && c <= '9')
					bits |= Digit;
				else if (c != ' ')
					bits |= Punct;
				if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
					bits |= HexDigit;
				if (c >= '0' && c <= '7')
					bits |= OctDigit;
				if (c == '0' || c == '1')
					bits |= BinDigit;
				s_CharClass[c] = bits;
			}
			s_CharClass[u8('_')] |= IdentLetter;
			s_CharClass[u8(' ')] = Blank | Printable | Space | Separator;
			s_CharClass[u8('\t')] = Blank | Printable | Space | Separator;
			s_CharClass[u8('\n')] = Control | Space | LineBreak;
			s_CharClass[u8('\r')] = Control | Space | LineBreak;
			s_CharClass[u8('\v')] = Control | Space | Separator;
			s_CharClass[u8('\f')] = Control | Space | Separator;
			s_CharClass[0] = Control | Separator;

			for (u32 c = 'a'; c <= 'z'; ++c)
			{
				s_ToUpper[c] = u8(c - 'a' + 'A');
				s_ToLower[c - 'a' + 'A'] = u8(c);
			}

			memset(s_Unescape, 0, sizeof(s_Unescape));
			memset(s_Escape, 0, sizeof(s_Escape));
			memset(s_EscapeShort, 0, sizeof(s_EscapeShort));
			static const char	kLetters[] = "abtnvfr";	// bytes 7..13
			for (u32 i = 0; i < 7; ++i)
			{
				s_Unescape[u8(kLetters[i])] = u8(7 + i);
				s_Escape[7 + i] = u8(kLetters[i]);
			}
			s_EscapeShort[7] = 'a';
			s_EscapeShort[8] = 'b';
			s_EscapeShort[12] = 'f';
			for (const u8 c : { u8('"'), u8('\''), u8('\\') })
			{
				s_Unescape[c] = c;
				s_Escape[c] = c;
				s_EscapeShort[c] = c;
			}
			return true;
		}

		void	BuildHexValueTable()
		{
			memset(s_HexValue, -1, sizeof(s_HexValue));
			for (u32 c = 0; c < 10; ++c)
				s_HexValue['0' + c] = s8(c);
			for (u32 c = 0; c < 6; ++c)
			{
				s_HexValue['a' + c] = s8(10 + c);
				s_HexValue['A' + c] = s8(10 + c);
			}
		}

		void	BuildPowersOfTenTable()
		{
			double	p = 1.0;
			for (u32 i = 0; i < 128; ++i)
			{
				s_PowersOfTen[128 + i] = p > double(FLT_MAX) ? FLT_MAX : float(p);
				p *= 10.0;
			}
			// Downwards: stop at the first power whose predecessor already fell to
			// the smallest normal float, so 10^-38 is the last non-zero entry.
			p = 1.0;
			for (u32 i = 0; i < 128; ++i)
			{
				const double	previous = p;
				p *= 0.1;
				s_PowersOfTen[127 - i] = previous > double(FLT_MIN) ? float(p) : 0.0f;
			}
		}
	}
}
