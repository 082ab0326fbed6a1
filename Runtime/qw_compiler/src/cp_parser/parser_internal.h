// What the parser's source files share: the token-loop state and small
// character helpers.
#pragma once

#include "cp_parser.h"
#include "cp_ast_context.h"

#include "kr_chartables.h"

namespace Flarewisp
{
	// A token waiting on the operator stack: its number and location, and the
	// output count when it was pushed (an index '[i]' must add exactly one).
	struct CCompilerParser::SPending
	{
		s32		m_Token;
		u32		m_Position;
		u32		m_LineWord;
		u32		m_OutputCount;
	};

	// An operand and the depth of its operator tree.
	struct CCompilerParser::SOutput
	{
		CCompilerASTNode	*m_Node;
		u32					m_Depth;
	};

	struct CCompilerParser::SParseState
	{
		TArray<SOutput>		m_Output;
		TArray<SPending>	m_Ops;
		bool				m_LastWasOperand = false;

		void	Reset()
		{
			m_Output.Clear();
			m_Ops.Clear();
			m_LastWasOperand = false;
		}
	};

	namespace CompilerParserImpl
	{
		inline bool	IsBlankByte(char c) { return u8(c) >= 1 && u8(c) <= 32; }
		inline bool	IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
		inline bool	IsIdentByte(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
		inline bool	IsDigitByte(char c) { return c >= '0' && c <= '9'; }

		// Length of the identifier at the cursor (0 when none starts there).
		inline u32	IdentifierLength(const SCompilerParseCursor &cursor)
		{
			if (!IsIdentStart(cursor.Peek()))
				return 0;
			u32	n = 1;
			while (IsIdentByte(cursor.Peek(n)))
				++n;
			return n;
		}

		// True when the word at the cursor is `word` not followed by an identifier byte.
		inline bool	AtWord(const SCompilerParseCursor &cursor, const char *word, u32 length)
		{
			for (u32 i = 0; i < length; ++i)
			{
				if (cursor.Peek(i) != word[i])
					return false;
			}
			return !IsIdentByte(cursor.Peek(length));
		}

		inline SCompilerLocation	CursorLocation(const SCompilerParseCursor &cursor, u32 length = 0)
		{
			return SCompilerLocation::TextForm(cursor.Offset(), cursor.m_Line, length);
		}

		// An int constant of the context's int type, or null.
		CCompilerASTNode	*IntConstant(CCompilerASTContext *context, const SCompilerLocation &location, s32 value);
		CCompilerASTNode	*FloatConstant(CCompilerASTContext *context, const SCompilerLocation &location, float value);
	}
}
