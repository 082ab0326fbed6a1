// The lexer tables of the effect-script language.
//
// A script is read one byte at a time. Operators and punctuation are 49
// tokens (0 to 48); one spelling reads as different tokens after an operand
// and in prefix position ('-' is 18 "minus" after an operand, 11 "negate" in
// prefix position). The pair table, built once by
// CCompilerParser::BuildLookupTables at compiler start-up, turns the first two
// bytes of the text into the token of each context and its length; a
// following '=' turns a token into its compound assignment through a separate
// table ('+' then '=' is "+="; "==" has no assignment form).
//
// Constant tables beside it: precedence and associativity of every token, the
// token to operator-row map (rows in cp_operator_table.h, 44: none), the
// closing token of each opener, the look-alike characters that the parser
// names in its invalid-character errors, and the type qualifiers.
//
// Built before and freed after every compile; compiles only read them.
#pragma once

#include "kr_types.h"
#include "kr_string_id.h"

namespace Flarewisp
{
	namespace Compiler
	{
		enum EScriptToken : s32
		{
			Token_None = -1,
			Token_OpenParen = 0,
			Token_CloseParen = 1,
			Token_OpenBracket = 2,
			Token_CloseBracket = 3,
			Token_Dot = 4,
			Token_PostIncrement = 5,
			Token_PostDecrement = 6,
			Token_Complement = 7,
			Token_PreIncrement = 8,
			Token_PreDecrement = 9,
			Token_UnaryPlus = 10,
			Token_Negate = 11,
			Token_Dereference = 12,
			Token_AddressOf = 13,
			Token_Multiply = 14,
			Token_Plus = 17,
			Token_Minus = 18,
			Token_Less = 22,
			Token_LessEqual = 23,
			Token_Equal = 26,
			Token_Not = 31,
			Token_Assign = 34,
			Token_AddAssign = 35,
			Token_Semicolon = 46,
			Token_OpenBrace = 47,
			Token_CloseBrace = 48,
			Token_Count = 49,
		};

		// The context a token is read in.
		enum ETokenContext : u32
		{
			TokenContext_AfterOperand = 0,
			TokenContext_Prefix = 1,
		};

		// Precedence byte of a token: bits 0-5 the level (lower binds tighter),
		// bit 6 "prefix follows" (an operator read right after this one is in
		// prefix position), bit 7 right-associative.
		u8		TokenPrecedenceByte(s32 token);
		inline u32	TokenPrecedence(s32 token) { return TokenPrecedenceByte(token) & 0x3Fu; }
		inline bool	TokenPrefixFollows(s32 token) { return (TokenPrecedenceByte(token) & 0x40u) != 0; }
		inline bool	TokenRightAssociative(s32 token) { return (TokenPrecedenceByte(token) & 0x80u) != 0; }
		// Operator row of a token, 44 (Operator_Count) for none.
		u32		TokenOperatorRow(s32 token);
		// The token that closes an opener ("(", "[", "{"), -1 for any other.
		s32		TokenClosing(s32 token);
		// The compound assignment a token becomes before '=', -1 for none.
		s32		TokenCompoundAssignment(s32 token);

		// True between BuildLookupTables and FreeLookupTables.
		bool	LexerTablesReady();
		// The token spelled by the bytes c0 c1 in a context, and its length (1
		// or 2); Token_None when none. Needs the lookup tables.
		s32		LookupToken(char c0, char c1, u32 context, u32 &outLength);

		// A character that is not valid in scripts but looks like one that is.
		struct SLookAlikeChar
		{
			const char	*m_Bytes;		// UTF-8
			u32			m_Length;
			const char	*m_Description;
			const char	*m_Suggestion;
		};
		u32						LookAlikeCount();
		const SLookAlikeChar	&LookAlike(u32 index);
		// The row whose bytes are exactly these, or null.
		const SLookAlikeChar	*FindLookAlike(const char *bytes, u32 length);

		// Access flag of a type qualifier ("noread" 1, "const" 2, "stream" 4),
		// 0 when the word is none.
		u32		TypeQualifierFlag(const char *word, u32 length);
	}
}
