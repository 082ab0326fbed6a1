// CCompilerParser: turns effect-script text into syntax-tree nodes of a
// CCompilerASTContext.
//
// The language: expressions built with the operators of cp_parser_tables.h by
// precedence; number and character literals, names, member names and swizzle
// codes after '.', calls 'name(args)', index operations 'a[i]', local
// declarations 'type name' and 'type name(args)', constructions
// 'type(args)', and the keyword constructs of the environment's keyword
// table (select, iif, remap, permute, getdim, setdim, function, version) and
// type callbacks (auto, typeof). Statements end with ';' and group into
// scopes with braces; outside braces consecutive expressions are separate
// statements. There are no string literals. Comments are stripped by the
// caller before parsing (StripComments).
//
// Every diagnostic goes to the context's message stream; most carry a source
// excerpt with a caret under the position. Script text is outside input:
// parentheses, brackets, braces, argument lists and nested statements deeper
// than kMaxNesting, and operator trees deeper than the typing limit, stop the
// parse with error 160, so no text can exhaust the stack or cost more than a
// bounded number of passes over each byte. Arguments are parsed in place,
// over a view of the text that ends at the argument's end.
//
// A parser is used by one thread for one parse at a time; parses of
// different contexts may run at once (the tables and the environment are
// only read).
#pragma once

#include "kr_types.h"
#include "kr_string.h"
#include "kr_containers_array.h"

#include <cstdarg>

#include "cp_message_stream.h"
#include "cp_parser_keyword.h"
#include "cp_parser_tables.h"
#include "cp_ast_nodes_function.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;
	class CCompilerASTContext;

	// Where the parser reads. Bytes at or past m_End read as 0 (the end).
	struct SCompilerParseCursor
	{
		const char	*m_LineStart = nullptr;
		const char	*m_Position = nullptr;
		const char	*m_TextStart = nullptr;
		u32			m_Line = 0;
		const char	*m_End = nullptr;

		char		Peek(u32 ahead = 0) const { return m_End - m_Position > ptrdiff_t(ahead) ? m_Position[ahead] : 0; }
		bool		AtEnd() const { return m_Position >= m_End; }
		u32			Offset() const { return u32(m_Position - m_TextStart); }
		// Moves n bytes (stopping at the end), counting lines at byte 10.
		void		Advance(u32 n = 1);
	};

	class CCompilerParser : public CNonCopyable
	{
	public:
		static constexpr u32	kMaxNesting = 128;
#if defined(QW_SANITIZED_BUILD)
		static constexpr ureg	kStackBudget = 256 * 1024;		// sanitizers grow every frame
#else
		static constexpr ureg	kStackBudget = 48 * 1024;		// within a worker thread's 64 KiB
#endif
		static constexpr u32	kMessageBufferSize = 2048;

		typedef CCompilerASTNodeFunction::SParam	SParam;

		//--------------------------------------------------------------------------
		// Lexer tables (cp_parser_tables.h); built at compiler start-up. Building
		// twice and freeing twice are harmless.
		static bool		BuildLookupTables();
		static void		FreeLookupTables();
		// The operator spelled at the start of `text` in a context (0 after an
		// operand, 1 prefix position), a following '=' folded into its compound
		// assignment; its length is added to `length`. -1 when none.
		static s32		MatchOperator(const char *text, u32 &length, u32 context);

		//--------------------------------------------------------------------------

		CCompilerParser() = default;
		// The keyword table and type library come from `environment` (may be
		// null: no keywords, the context's type library); nodes and messages go
		// to `context`.
		void		Init(const SCompilerEnvironment *environment, CCompilerASTContext *context);

		// The whole NUL-terminated text: one node, a closed scope of several
		// statements, or null (failure, or an empty text: then no message). The
		// context is released on return; its messages stay.
		CCompilerASTNode	*Parse(const char *text);

		// Sub-parses, used by the keyword constructs and the script built-ins.
		// One statement: null for none, 138 for several.
		CCompilerASTNode	*ParseStatement(SCompilerParseCursor &cursor);
		// '(' arguments ')': false after reporting; the cursor moves on success.
		bool		ParseArgumentList(SCompilerParseCursor &cursor, TArray<CCompilerASTNode*> &outList);
		// '(' type name [= default], ... ')': false (list emptied) after reporting.
		bool		ParseParameterList(SCompilerParseCursor &cursor, TArray<SParam> &outList);
		// Qualifiers and a type name: a typename node, or null (the caller keeps
		// its own cursor).
		CCompilerASTNode	*ParseType(SCompilerParseCursor &cursor);
		// One argument up to the next ',' or ')' at its parenthesis level.
		CCompilerASTNode	*ParseExpressionArgument(SCompilerParseCursor &cursor);
		// The token loop; in single-statement mode it stops after one statement.
		bool		ParseTokens(SCompilerParseCursor &cursor, TArray<CCompilerASTNode*> &outList, bool singleStatement);

		// Messages at the cursor (classes 2, 1, 0), with the source excerpt.
		void		Error(u32 code, const SCompilerParseCursor &cursor, const char *format, ...) QW_PRINTF_FORMAT(4, 5);
		void		Warning(u32 code, const SCompilerParseCursor &cursor, const char *format, ...) QW_PRINTF_FORMAT(4, 5);
		void		Info(u32 code, const SCompilerParseCursor &cursor, const char *format, ...) QW_PRINTF_FORMAT(4, 5);
		// Appends the excerpt around the cursor to `text` and adds the message at
		// `location` with the level configured for the code and class.
		void		Report(s32 severityClass, u32 code, const SCompilerParseCursor &cursor, const SCompilerLocation &location, const char *text);
		// The excerpt lines alone: '\n    here: "...text..."' and the caret line.
		static CString	Excerpt(const SCompilerParseCursor &cursor);

		// The location of a keyword just read (the cursor is past it and its blanks).
		static void	MakeLocation(SCompilerLocation &outLocation, CStringView name, const SCompilerParseCursor &cursor);
		static void	SkipWhitespace(SCompilerParseCursor &cursor);
		// From after an opening quote to the closing one, or to the end.
		static void	SkipStringLiteral(SCompilerParseCursor &cursor);
		static CCompilerASTNode	*CreateIntConstant(CCompilerASTContext *context, const SCompilerLocation &location, s32 value);

		// Removes "//" and "/* */" comments and turns "\r\n", "\n\r" and a lone
		// '\r' into '\n'. Comments become nothing (a block comment keeps its line
		// breaks, so lines keep their numbers).
		static CString	StripComments(CStringView text);

		//--------------------------------------------------------------------------
		// Keyword constructs and type callbacks.
		static bool		ParseFunctionKeyword(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, u8 &needsTerminator, CCompilerASTNode *&outNode);
		static bool		ParseVersionKeyword(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, u8 &needsTerminator, CCompilerASTNode *&outNode);
		static bool		ParseSelectKeyword(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, u8 &needsTerminator, CCompilerASTNode *&outNode);
		static bool		ParseIifKeyword(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, u8 &needsTerminator, CCompilerASTNode *&outNode);
		static bool		ParseRemapKeyword(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, u8 &needsTerminator, CCompilerASTNode *&outNode);
		static bool		ParsePermuteKeyword(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, u8 &needsTerminator, CCompilerASTNode *&outNode);
		static bool		ParseGetdimKeyword(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, u8 &needsTerminator, CCompilerASTNode *&outNode);
		static bool		ParseSetdimKeyword(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, u8 &needsTerminator, CCompilerASTNode *&outNode);
		static CCompilerASTNode	*ParseNamedType(CCompilerParser *parser, u32 typeId, SCompilerParseCursor &cursor);
		static CCompilerASTNode	*ParseAutoType(CCompilerParser *parser, u32 typeId, SCompilerParseCursor &cursor);
		static CCompilerASTNode	*ParseTypeofType(CCompilerParser *parser, u32 typeId, SCompilerParseCursor &cursor);

		CCompilerASTContext	*Context() const { return m_Context; }
		const SCompilerEnvironment	*Environment() const { return m_Environment; }
		u32			Depth() const { return m_Depth; }

	private:
		struct SParseState;
		struct SPending;
		struct SOutput;

		void		_ReportV(s32 severityClass, u32 code, const SCompilerParseCursor &cursor, const char *format, va_list args) QW_PRINTF_FORMAT(5, 0);
		// ErrorCodeAt on the context unless the parse was stopped.
		void		_ErrorAt(u32 code, const SCompilerLocation &location, const char *format, ...) QW_PRINTF_FORMAT(4, 5);
		// One more nesting level; false after 160 (the parse stops).
		bool		_EnterNesting(const SCompilerParseCursor &cursor, u32 levels = 1);
		void		_LeaveNesting(u32 levels = 1) { m_Nesting -= levels < m_Nesting ? levels : m_Nesting; }
		void		_ReportNesting(const SCompilerParseCursor &cursor, u32 limit);
		u32			_MessageCount() const;

		SParseState	*_AcquireState();
		void		_ReleaseState();
		bool		_PushOperand(SParseState &state, CCompilerASTNode *node, u32 depth, const SCompilerParseCursor &cursor);
		bool		_PushToken(SParseState &state, s32 token, u32 position, u32 lineWord, const SCompilerParseCursor &cursor);
		bool		_Reduce(SParseState &state, const SPending &pending, const SCompilerParseCursor &cursor, const SCompilerLocation &location);
		bool		_StatementStep(SParseState &state, const SCompilerLocation &location);
		bool		_ScopeStep(SParseState &state, const SCompilerLocation &location);
		void		_MoveStep(SParseState &state);
		// Declarations and keyword constructs; `outName` when the identifier is a
		// plain name (read, with its blanks) for the caller to finish.
		bool		_ParseIdentifier(SParseState &state, SCompilerParseCursor &cursor, bool singleStatement, u32 entryDepth, bool &outStatementDone, bool &outName);
		bool		_ParseDeclaration(SParseState &state, SCompilerParseCursor &cursor, bool &outDeclaration);
		bool		_ParseKeyword(SParseState &state, SCompilerParseCursor &cursor, const SCompilerParserKeyword &keyword, const char *begin, u32 length,
								  bool singleStatement, u32 entryDepth, bool &outStatementDone);
		bool		_PushName(SParseState &state, const SCompilerParseCursor &cursor, const char *begin, u32 length, u32 line, bool member,
							  const TArray<CCompilerASTNode*> *args);
		void		_ReportRepeatedQualifier(const SCompilerParseCursor &cursor, u32 length);
		const char	*_FindArgumentEnd(const SCompilerParseCursor &cursor);
		// '(' at the cursor (else 142) and one more nesting level.
		bool		_OpenList(const SCompilerParseCursor &cursor);
		CCompilerASTNode	*_ParseArgument(SCompilerParseCursor &cursor);
		void		_ReportMissingDelimiter(const SCompilerParseCursor &cursor, const char *start, u32 startLine);
		bool		_ParseNumber(SParseState &state, SCompilerParseCursor &cursor);
		bool		_ParseSwizzle(SParseState &state, SCompilerParseCursor &cursor);
		bool		_ParseCharConstant(SParseState &state, SCompilerParseCursor &cursor);
		void		_ParseString(SCompilerParseCursor &cursor);
		void		_ConstantHint(const SCompilerParseCursor &cursor, const SCompilerLocation &location, float value);
		bool		_Finish(SParseState &state, const SCompilerParseCursor &cursor, TArray<CCompilerASTNode*> &outList);

		u32							m_Depth = 0;
		const SCompilerEnvironment	*m_Environment = nullptr;
		CCompilerASTContext			*m_Context = nullptr;
		// Open levels of every kind, across sub-parses.
		u32							m_Nesting = 0;
		// Set by 160: every later message of this parse is dropped.
		u8							m_Stopped = 0;
		// Operator-tree depth of what the last sub-parse produced.
		u32							m_SubtreeDepth = 0;
		// Frame address at the start of Parse: nesting also stops when the
		// parse has used kStackBudget bytes of its thread's stack.
		ureg						m_StackBase = 0;
		// Token-loop states, one per recursion level, reused between calls so
		// that deep recursion costs no stack for the loop's stacks.
		TArray<SParseState*>		m_States;
		u32							m_StateLevel = 0;

	public:
		~CCompilerParser();
	};
}
