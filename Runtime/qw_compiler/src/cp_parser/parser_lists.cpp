// Whole texts, statements, argument and parameter lists, and types.
#include "parser_internal.h"

#include "cp_ast_nodes_types.h"
#include "cp_ast_scope.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"

#include <cstdio>

namespace Flarewisp
{
	using namespace CompilerParserImpl;

	// Init must precede every Parse, not just the first: Parse sets m_Context to null when it
	// finishes, and a further Parse without Init returns null at once.
	void	CCompilerParser::Init(const SCompilerEnvironment *environment, CCompilerASTContext *context)
	{
		m_Depth = 0;
		m_Environment = environment;
		m_Context = context;
		m_Nesting = 0;
		m_Stopped = 0;
		m_SubtreeDepth = 0;
		m_StateLevel = 0;
	}

	// Returns a single top-level node as it is and wraps several in one closed scope. Null can
	// mean failure or a text without nodes, so callers need the context's messages to tell these
	// apart.
	CCompilerASTNode	*CCompilerParser::Parse(const char *text)
	{
		CCompilerASTContext	*ctx = m_Context;
		if (ctx == nullptr)
			return nullptr;
		if (text == nullptr)
			text = "";
		SCompilerParseCursor	cursor;
		cursor.m_TextStart = text;
		cursor.m_LineStart = text;
		cursor.m_Position = text;
		cursor.m_End = text + __builtin_strlen(text);
		m_Depth = 0;
		m_Nesting = 0;
		m_Stopped = 0;
		m_StateLevel = 0;
		// Belongs to this call's frame only, which is why it is set on each Parse and zeroed
		// before returning.
		m_StackBase = ureg(__builtin_frame_address(0));

		// Compared again after a failure: an unchanged count means nothing was reported, and the
		// generic error 137 is added.
		const u32					before = ctx->Count();
		TArray<CCompilerASTNode*>	nodes;
		const bool					ok = ParseTokens(cursor, nodes, false);
		CCompilerASTNode			*result = nullptr;
		if (ok && m_Depth == 0 && nodes.Count() == 1)
			result = nodes[0];
		else if (ok && m_Depth == 0 && nodes.Count() > 1)
		{
			CCompilerASTNodeScope	*scope = CCompilerASTNodeScope::CreateFromList(ctx, SCompilerLocation::TextForm(0, 0), nodes.View());
			if (scope != nullptr)
				scope->Close();
			result = scope;
		}
		else if (!ok && ctx->Count() == before)
		{
			// A failure that found nothing to say must not pass for an empty script.
			Error(137, cursor, "operator syntax error (possibly a missing operator?)");
		}
		m_Depth = 0;
		m_Context = nullptr;
		m_StackBase = 0;
		return result;
	}

	// Parses one statement and returns its single node, or null. An empty statement is also null,
	// without a message from here. The terminator is left to the caller, as the version branches
	// show.
	CCompilerASTNode	*CCompilerParser::ParseStatement(SCompilerParseCursor &cursor)
	{
		if (!_EnterNesting(cursor))
			return nullptr;
		TArray<CCompilerASTNode*>	nodes;
		const bool	ok = ParseTokens(cursor, nodes, true);
		// Leaves the level on success and failure alike; only a refused _EnterNesting returns
		// without it.
		_LeaveNesting();
		if (!ok || nodes.Empty())
			return nullptr;
		if (nodes.Count() > 1)
		{
			Error(138, cursor, "multiple independent expressions in same statement: did you forget a ';' ?");
			return nullptr;
		}
		return nodes[0];
	}

	// The argument's end: the first ',' or ')' outside parentheses (string
	// literals skipped). Null after reporting 139, or 160 when the parentheses
	// inside would nest too deep.
	QW_NOINLINE const char	*CCompilerParser::_FindArgumentEnd(const SCompilerParseCursor &cursor)
	{
		const char	*p = cursor.m_Position;
		const char	*e = cursor.m_End;
		// Remembered so that error 139 can point at the first '(' inside the argument; if there
		// was none, it points at the argument's start.
		const char	*firstParen = nullptr;
		u32			depth = 0;
		while (p < e)
		{
			const char	c = *p;
			// Only round parentheses hide a comma. For 'g(a, b), c' the depth rises to 1, the
			// inner comma is passed over, the ')' brings it back to 0 and the next comma ends the
			// argument 'g(a, b)'.
			if (c == '(')
			{
				if (firstParen == nullptr)
					firstParen = p;
				++depth;
				// The levels already open are added to those found ahead, so text that nests too
				// deep is refused before any recursion into it.
				if (m_Nesting + depth > kMaxNesting)
				{
					SCompilerParseCursor	at = cursor;
					at.Advance(u32(p - cursor.m_Position));
					_ReportNesting(at, kMaxNesting);
					return nullptr;
				}
			}
			else if (c == ')')
			{
				if (depth == 0)
					return p;
				--depth;
			}
			else if (c == ',' && depth == 0)
				return p;
			else if (c == '"')
			{
				++p;
				// A backslash skips two bytes, so an escaped quote does not close the literal. The
				// p + 1 < e test keeps that skip from passing the end of the text.
				while (p < e && *p != '"')
					p += (*p == '\\' && p + 1 < e) ? 2 : 1;
				// An unclosed literal leaves the scan and ends in the same error 139 as an
				// unclosed parenthesis.
				if (p >= e)
					break;
			}
			++p;
		}
		SCompilerParseCursor	at = cursor;
		if (firstParen != nullptr)
			at.Advance(u32(firstParen - cursor.m_Position));
		Error(139, at, "unexpected end of file: mismatching '('");
		return nullptr;
	}

	QW_NOINLINE void	CCompilerParser::_ReportMissingDelimiter(const SCompilerParseCursor &cursor, const char *start, u32 startLine)
	{
		// Works on a copy, so the message goes to the argument's start while the caller's cursor
		// stays where parsing stopped.
		SCompilerParseCursor	at = cursor;
		at.m_Position = start;
		at.m_LineStart = start;
		at.m_Line = startLine;
		Error(140, at, "syntax error: missing expression delimiter");
	}

	// Inlined into the argument-list loop: one frame less per nesting level.
	QW_FORCEINLINE CCompilerASTNode	*CCompilerParser::_ParseArgument(SCompilerParseCursor &cursor)
	{
		if (m_Context == nullptr || m_Stopped != 0)
			return nullptr;
		const char	*end = _FindArgumentEnd(cursor);
		if (end == nullptr)
			return nullptr;
		// Parse it in place: the same cursor over a view that ends there.
		const char					*start = cursor.m_Position;
		const u32					startLine = cursor.m_Line;
		const char					*outerEnd = cursor.m_End;
		cursor.m_LineStart = start;
		// ParseTokens then sees the closing ',' or ')' as the end of the text. The outer end must
		// be put back before any return, or the rest of the list would be cut off.
		cursor.m_End = end;
		const u32					before = _MessageCount();
		TArray<CCompilerASTNode*>	nodes;
		const bool					ok = ParseTokens(cursor, nodes, false);
		cursor.m_End = outerEnd;
		if (!ok)
		{
			// Error 141 is a fallback, added only if the token loop reported nothing more
			// specific.
			if (_MessageCount() == before)
				Error(141, cursor, "error parsing parameter");
			return nullptr;
		}
		// Zero nodes means an empty argument; more than one means expressions with no ',' between
		// them.
		if (nodes.Count() != 1)
		{
			_ReportMissingDelimiter(cursor, start, startLine);
			return nullptr;
		}
		return nodes[0];
	}

	CCompilerASTNode	*CCompilerParser::ParseExpressionArgument(SCompilerParseCursor &cursor) { return _ParseArgument(cursor); }

	// Reads a parenthesised list and leaves the cursor after the ')'. On failure outList may still
	// hold the arguments parsed before the bad one, so callers must not use it then.
	bool	CCompilerParser::ParseArgumentList(SCompilerParseCursor &cursor, TArray<CCompilerASTNode*> &outList)
	{
		outList.Clear();
		if (!_OpenList(cursor))
			return false;
		// The cursor moves only on success.
		const char	*savedPosition = cursor.m_Position;
		const char	*savedLineStart = cursor.m_LineStart;
		const u32	savedLine = cursor.m_Line;
		cursor.Advance();
		SkipWhitespace(cursor);
		u32		depth = 0;
		bool	ok = true;
		for (;;)
		{
			// Testing for ')' at the top of the loop lets '()' give an empty list, and also lets
			// '(a,)' give one argument.
			if (cursor.Peek() == ')')
			{
				cursor.Advance();
				break;
			}
			CCompilerASTNode	*argument = _ParseArgument(cursor);
			if (argument == nullptr)
			{
				ok = false;
				break;
			}
			// Each argument overwrites m_SubtreeDepth, so the maximum is kept aside and stored at
			// the end: depths 2, 5 and 3 leave 5.
			depth = m_SubtreeDepth > depth ? m_SubtreeDepth : depth;
			outList.PushBack(argument);
			if (cursor.Peek() == ',')
				cursor.Advance();
		}
		_LeaveNesting();
		if (!ok)
		{
			cursor.m_Position = savedPosition;
			cursor.m_LineStart = savedLineStart;
			cursor.m_Line = savedLine;
			return false;
		}
		m_SubtreeDepth = depth;
		return true;
	}

	// Does not consume the '('. Success also opens a nesting level, so the caller owes exactly one
	// _LeaveNesting on every later path.
	bool	CCompilerParser::_OpenList(const SCompilerParseCursor &cursor)
	{
		if (cursor.Peek() != '(')
		{
			Error(142, cursor, "parameter list expected");
			return false;
		}
		return _EnterNesting(cursor);
	}

	bool	CCompilerParser::ParseParameterList(SCompilerParseCursor &cursor, TArray<SParam> &outList)
	{
		outList.Clear();
		if (!_OpenList(cursor))
			return false;
		// All work is done on this copy, and the caller's cursor is assigned only at the end, so a
		// failed list leaves it at the '('.
		SCompilerParseCursor	c = cursor;
		c.Advance();
		SkipWhitespace(c);
		bool	ok = true;
		if (c.Peek() == ')')
			c.Advance();
		else
		{
			for (;;)
			{
				CCompilerASTNode	*type = ParseType(c);
				if (type == nullptr)
				{
					Error(143, c, "syntax error in parameter declaration: expecting type name");
					ok = false;
					break;
				}
				// No blanks need skipping here, since ParseType already skipped those after the
				// type.
				const u32	length = IdentifierLength(c);
				if (length == 0)
				{
					Error(144, c, "syntax error in parameter declaration: expecting parameter name");
					ok = false;
					break;
				}
				SParam	param;
				param.m_TypeNode = type;
				param.m_Name = CString(CStringView(c.m_Position, length));
				c.Advance(length);
				if (c.AtEnd())
				{
					Error(114, c, "unexpected end of file: mismatching '('");
					ok = false;
					break;
				}
				if (param.m_Name.Length() != length)
				{
					Error(146, c, "function arguments must be named");
					ok = false;
					break;
				}
				SkipWhitespace(c);
				if (c.Peek() == '=')
				{
					c.Advance();
					SkipWhitespace(c);
					// The argument parser stops at the next ',' or ')' outside parentheses, so the
					// separator check below works the same with or without a default.
					if (ParseExpressionArgument(c) == nullptr)
					{
						Error(147, c, "error parsing default value");
						ok = false;
						break;
					}
				}
				if (type->SubClass() == CCompilerASTNodeTypename::ASTNodeGUID())
					param.m_Flags = static_cast<CCompilerASTNodeTypename*>(type)->AccessFlags();
				if (outList.PushBack(std::move(param)) == kInvalidIndex)
				{
					m_Context->PushGenericError(SCompilerMessage::Kind_OutOfMemory);
					ok = false;
					break;
				}
				const char	next = c.Peek();
				if (next == ',')
				{
					c.Advance();
					SkipWhitespace(c);
					continue;
				}
				if (next == ')')
				{
					c.Advance();
					break;
				}
				// In '(int a b)' the leftover 'b' starts an identifier and gives 148; any other
				// stray byte gives 149.
				if (IsIdentStart(next))
					Error(148, c, "syntax error in parameter declaration: too many initializers");
				else
					Error(149, c, "syntax error in parameter declaration: expecting ',' or ')'");
				ok = false;
				break;
			}
		}
		_LeaveNesting();
		if (!ok)
		{
			outList.Clear();
			return false;
		}
		cursor = c;
		return true;
	}

	QW_NOINLINE void	CCompilerParser::_ReportRepeatedQualifier(const SCompilerParseCursor &cursor, u32 length)
	{
		char	text[kMessageBufferSize];
		// The qualifier sits in the source text without a terminator, hence the explicit length.
		// This must run before the cursor advances past the word.
		snprintf(text, sizeof(text), "same type qualifier used more than once : '%.*s'", s32(length), cursor.m_Position);
		Report(1, 1100, cursor, SCompilerLocation::TextForm(cursor.Offset(), cursor.m_Line, length), text);
	}

	CCompilerASTNode	*CCompilerParser::ParseType(SCompilerParseCursor &cursor)
	{
		if (m_Context == nullptr || m_Stopped != 0)
			return nullptr;
		// The environment's type library takes precedence, with the context's as fallback.
		const CCompilerTypeLibrary	*library = m_Environment != nullptr && m_Environment->m_TypeLibrary != nullptr ? m_Environment->m_TypeLibrary.Get() : m_Context->TypeLibrary().Get();
		if (library == nullptr)
			return nullptr;
		SkipWhitespace(cursor);
		u32					flags = 0;
		CCompilerASTNode	*type = nullptr;
		// Qualifiers may stand before or after the type name. Once a type is found, the next word
		// that is not a qualifier ends the loop unread, which leaves a parameter or function name
		// for the caller.
		for (;;)
		{
			const u32	length = IdentifierLength(cursor);
			if (length == 0)
				break;
			const u32	flag = Compiler::TypeQualifierFlag(cursor.m_Position, length);
			if (flag != 0)
			{
				if ((flags & flag) != 0)
					_ReportRepeatedQualifier(cursor, length);
				flags |= flag;
				cursor.Advance(length);
				SkipWhitespace(cursor);
				continue;
			}
			if (type != nullptr)
				break;
			const CStringView	name(cursor.m_Position, length);
			const u32			typeId = library->FindTypeId(name);
			// An unknown name returns null without a message, leaving the wording to callers, such
			// as error 100 or 143. Qualifiers read so far stay consumed.
			if (typeId == Compiler::kInvalidTypeId)
				return nullptr;
			const u32	offset = cursor.Offset();
			cursor.Advance(length);
			SkipWhitespace(cursor);
			FCompilerTypeParser	callback = library->Entry(typeId).m_Parser;
			type = (callback != nullptr ? callback : &CCompilerParser::ParseNamedType)(this, typeId, cursor);
			if (type == nullptr)
				return nullptr;
			SCompilerLocation	&location = type->Location();
			if (location.IsTextForm())
			{
				location.m_Position = offset;
				// Packs the name's length above the low 17 bits and keeps those bits from the
				// callback: length 5 with low bits 3 gives 5 * 131072 + 3 = 655363.
				location.m_LineWord = (length << 17) | (location.m_LineWord & 0x1FFFFu);
			}
			else
			{
				location.m_Position = 0;
				location.m_LineWord = length << 17;
			}
			SkipWhitespace(cursor);
		}
		// Applied after the loop because qualifiers can follow the name. Only typename nodes have
		// access flags, so the subclass is checked before the cast.
		if (type != nullptr && type->SubClass() == CCompilerASTNodeTypename::ASTNodeGUID())
			static_cast<CCompilerASTNodeTypename*>(type)->SetAccessFlags(flags);
		return type;
	}
}
