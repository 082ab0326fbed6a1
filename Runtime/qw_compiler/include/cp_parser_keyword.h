// The entries of the script keyword table: words such as "select" or
// "function" that the parser hands to their own parse routine instead of
// reading them as names. The table lives in the compile environment
// (SCompilerEnvironment::AddKeyword / FindKeyword).
#pragma once

#include "kr_types.h"
#include "kr_string.h"

namespace Flarewisp
{
	class CCompilerParser;
	class CCompilerASTNode;
	struct SCompilerParseCursor;
	struct SCompilerParserKeyword;

	// Reads the construct after the keyword (the cursor stands after the word
	// and its blanks) and moves the cursor past it. `needsTerminator` asks the
	// parser to push a ';' after the construct; `outNode` may stay null. False
	// after a failure, reported or not.
	typedef bool	(*FCompilerKeywordParser)(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor,
											  u8 &needsTerminator, CCompilerASTNode *&outNode);

	struct SCompilerParserKeyword
	{
		CString					m_Name;
		// Set: the word is a keyword only when '(' follows it.
		u8						m_RequiresParenthesis = 0;
		FCompilerKeywordParser	m_Callback = nullptr;
	};
}
