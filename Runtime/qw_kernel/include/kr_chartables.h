// Byte tables shared by every text routine of the runtime: character classes,
// case mapping, hexadecimal digit values, escape mappings and powers of ten.
//
// The tables are filled once by the kernel's Buffer modules during boot, before
// any worker thread exists, and are only read afterwards (no locks needed).
// Case handling is ASCII-only; nothing here depends on the process locale.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	namespace Strings
	{
		// Character class bits of s_CharClass. Bytes 0x80-0xFF are Control only.
		enum ECharClass : u16
		{
			Blank = 0x0001,			// tab, space
			Control = 0x0002,		// 0x00-0x08, 0x0A-0x1F, 0x7F-0xFF (tab is not one)
			Lower = 0x0004,			// a-z
			Upper = 0x0008,			// A-Z
			Printable = 0x0010,		// tab, space, 0x21-0x7E
			Punct = 0x0020,			// printable, neither letter nor digit
			Space = 0x0040,			// \t \n \v \f \r and space
			Digit = 0x0080,			// 0-9
			HexDigit = 0x0100,		// 0-9 A-F a-f
			OctDigit = 0x0200,		// 0-7
			BinDigit = 0x0400,		// 0 1
			IdentLetter = 0x0800,	// A-Z a-z _ (may start an identifier)
			LineBreak = 0x1000,		// \n \r
			Separator = 0x2000,		// NUL \t \v \f and space
		};

		extern u16		s_CharClass[256];
		extern u8		s_ToUpper[256];
		extern u8		s_ToLower[256];
		extern s8		s_HexValue[256];	// digit value, -1 for non-hex bytes
		extern u8		s_Unescape[256];	// letter after '\' to byte, 0 when none
		extern u8		s_Escape[256];		// byte to letter after '\', 0 when none
		extern u8		s_EscapeShort[256];	// same, without \t \n \v \r
		// Entry i is 10^(i - 128) as a float; 0 below 1e-38, FLT_MAX from 1e39 on.
		extern float	s_PowersOfTen[256];

		// True between the Buffer modules' start and shutdown.
		bool	TablesReady();

		// Fill the class, case and escape tables; always succeeds.
		bool	BuildCharTables();
		// Fill s_HexValue.
		void	BuildHexValueTable();
		// Fill s_PowersOfTen.
		void	BuildPowersOfTenTable();

		QW_FORCEINLINE u16	CharClass(char c) { return s_CharClass[static_cast<u8>(c)]; }
		QW_FORCEINLINE bool	HasCharClass(char c, u16 classMask) { return (CharClass(c) & classMask) != 0; }
		QW_FORCEINLINE bool	IsBlank(char c) { return HasCharClass(c, Blank); }
		QW_FORCEINLINE bool	IsControl(char c) { return HasCharClass(c, Control); }
		QW_FORCEINLINE bool	IsLower(char c) { return HasCharClass(c, Lower); }
		QW_FORCEINLINE bool	IsUpper(char c) { return HasCharClass(c, Upper); }
		QW_FORCEINLINE bool	IsAlpha(char c) { return HasCharClass(c, Lower | Upper); }
		QW_FORCEINLINE bool	IsAlnum(char c) { return HasCharClass(c, Lower | Upper | Digit); }
		QW_FORCEINLINE bool	IsPrintable(char c) { return HasCharClass(c, Printable); }
		QW_FORCEINLINE bool	IsPunct(char c) { return HasCharClass(c, Punct); }
		QW_FORCEINLINE bool	IsSpace(char c) { return HasCharClass(c, Space); }
		QW_FORCEINLINE bool	IsDigit(char c) { return HasCharClass(c, Digit); }
		QW_FORCEINLINE bool	IsHexDigit(char c) { return HasCharClass(c, HexDigit); }
		QW_FORCEINLINE bool	IsOctDigit(char c) { return HasCharClass(c, OctDigit); }
		QW_FORCEINLINE bool	IsBinDigit(char c) { return HasCharClass(c, BinDigit); }
		QW_FORCEINLINE bool	IsIdentLetter(char c) { return HasCharClass(c, IdentLetter); }
		QW_FORCEINLINE bool	IsIdentChar(char c) { return HasCharClass(c, IdentLetter | Digit); }
		QW_FORCEINLINE bool	IsLineBreak(char c) { return HasCharClass(c, LineBreak); }
		QW_FORCEINLINE bool	IsSeparator(char c) { return HasCharClass(c, Separator); }

		QW_FORCEINLINE char	ToUpperChar(char c) { return static_cast<char>(s_ToUpper[static_cast<u8>(c)]); }
		QW_FORCEINLINE char	ToLowerChar(char c) { return static_cast<char>(s_ToLower[static_cast<u8>(c)]); }
		QW_FORCEINLINE s32	HexValue(char c) { return s_HexValue[static_cast<u8>(c)]; }
	}
}
