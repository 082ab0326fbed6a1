// The token loop: operands, literals and operators by precedence.
#include "parser_internal.h"

#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_symbols.h"
#include "cp_ast_nodes_operator.h"
#include "cp_ast_nodes_construction.h"
#include "cp_ast_scope.h"
#include "cp_operator_table.h"
#include "cp_symbol_registry.h"

#include "kr_number_parse.h"

#include <cstdio>

namespace Flarewisp
{
	using namespace CompilerParserImpl;
	using namespace Compiler;

	namespace
	{
		// Compares the class GUID; a true result is what permits the static_cast to
		// CCompilerASTNodeScope further down. Null gives false.
		bool	IsScope(const CCompilerASTNode *node) { return node != nullptr && node->SubClass() == CCompilerASTNodeScope::ASTNodeGUID(); }

		SCompilerLocation	MakeTokenLocation(u32 position, u32 lineWord)
		{
			SCompilerLocation	loc;
			loc.m_Position = position;
			loc.m_LineWord = lineWord;
			return loc;
		}

		// Bytes of the UTF-8 sequence at the cursor: 2 to 4 when a lead byte has
		// its continuation bytes, else 1.
		u32		SequenceLength(const SCompilerParseCursor &cursor)
		{
			// A lead byte of 0xE2 asks for two more bytes of the form 10xxxxxx. A stray
			// continuation byte, a lead of 0xF8 or above, or a broken sequence counts as one byte,
			// so an error message still has something to print.
			const u8	lead = u8(cursor.Peek());
			const u32	n = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? (lead < 0xF0 ? 3 : 1) : lead >= 0xC0 ? 2 : 1;
			for (u32 i = 1; i < n; ++i)
			{
				if ((u8(cursor.Peek(i)) & 0xC0) != 0x80)
					return 1;
			}
			return n;
		}

		bool	IsSwizzleChar(char c, bool first)
		{
			// The first byte must be a digit, because after a '.' a word that starts with a letter
			// takes the name path in ParseTokens() instead.
			if (c == '0' || c == '1')
				return true;
			if (first)
				return false;
			switch (c)
			{
			case 'a': case 'b': case 'f': case 'g': case 'r': case 's': case 'u': case 'w': case 'x': case 'y': case 'z':
				return true;
			default:
				return false;
			}
		}

		// t is near an integer n >= 1.
		bool	Near(float t, s32 &n)
		{
			// Adding 0.5 and truncating rounds to the nearest integer: 1.9999999 gives n = 2. The
			// negated test also rejects NaN, and the upper bound keeps the cast to s32 in range. n
			// may be written even when the result is false, so callers must not read it then.
			const float	r = t + 0.5f;
			if (!(r >= 1.0f && r < 2147483520.0f))
				return false;
			n = s32(r);
			const float	d = t - float(n);
			return (d < 0.0f ? -d : d) < 0.000001f;
		}

		bool	NearOne(float x) { const float d = x - 1.0f; return (d < 0.0f ? -d : d) < 0.000001f; }
	}

	CCompilerParser::~CCompilerParser()
	{
		// The parser owns its states, whether in use or idle.
		for (SParseState *state : m_States)
			Mem::Delete(state);
	}

	CCompilerParser::SParseState	*CCompilerParser::_AcquireState()
	{
		// States are pooled by recursion level: a nested ParseTokens() takes the next entry, and a
		// new one is allocated when the level has not been reached before. The list holds
		// pointers, so growing it does not move a state that an outer call still refers to.
		if (m_StateLevel == m_States.Count())
		{
			SParseState	*state = Mem::New<SParseState>();
			if (state == nullptr)
				return nullptr;
			if (m_States.PushBack(state) == kInvalidIndex)
			{
				// The list did not take the pointer, so the destructor would not find it.
				Mem::Delete(state);
				return nullptr;
			}
		}
		SParseState	*state = m_States[m_StateLevel++];
		state->Reset();
		return state;
	}

	void	CCompilerParser::_ReleaseState()
	{
		// The state stays in the pool for the next call at this level.
		if (m_StateLevel != 0)
			--m_StateLevel;
	}

	//----------------------------------------------------------------------------

	bool	CCompilerParser::ParseTokens(SCompilerParseCursor &cursor, TArray<CCompilerASTNode*> &outList, bool singleStatement)
	{
		// Operands collect in state.m_Output and pending operators in state.m_Ops; _PushToken()
		// reduces operators once a later token shows they bind first. The loop ends at a zero
		// byte, on an error, or after one whole statement if singleStatement is set. outList is
		// filled by _Finish() at the end, so a failed parse leaves it empty.
		outList.Clear();
		if (m_Context == nullptr || m_Stopped != 0)
			return false;
		if (!LexerTablesReady())
		{
			m_Context->PushGenericError(SCompilerMessage::Kind_Internal);
			return false;
		}
		SParseState	*statePtr = _AcquireState();
		if (statePtr == nullptr)
		{
			m_Context->PushGenericError(SCompilerMessage::Kind_OutOfMemory);
			return false;
		}
		SParseState	&state = *statePtr;
		// A failed parse can leave openers unclosed, so the nesting count is put back to this
		// value on exit. entryDepth tells a ';' or '}' that ends this call's statement from one
		// inside a nested scope.
		const u32	nestingAtEntry = m_Nesting;
		const u32	entryDepth = m_Depth;
		bool		ok = true;

		while (ok)
		{
			SkipWhitespace(cursor);
			const char	c = cursor.Peek();
			if (c == 0)
				break;
			// A member or swizzle right after '.'.
			const bool	afterDot = !state.m_LastWasOperand && !state.m_Ops.Empty() && state.m_Ops.Last().m_Token == Token_Dot;
			if (IsDigitByte(c))
			{
				// After a '.', digits begin a swizzle such as "a.0xyz", not a number.
				ok = afterDot ? _ParseSwizzle(state, cursor) : _ParseNumber(state, cursor);
				continue;
			}
			if (IsIdentStart(c))
			{
				// Names and calls are finished here, not in a helper: an argument
				// list recurses, and every frame kept on the way costs stack.
				const char	*begin = cursor.m_Position;
				// Start and line are saved now, because the blanks skipped after the name can move
				// the cursor to another line.
				const u32	line = cursor.m_Line;
				const u32	length = IdentifierLength(cursor);
				if (!afterDot)
				{
					bool	done = false;
					bool	name = false;
					ok = _ParseIdentifier(state, cursor, singleStatement, entryDepth, done, name);
					// A keyword has already ended the single statement that was asked for.
					if (ok && done)
						break;
					// A declaration or keyword was handled in full by _ParseIdentifier(), so no
					// name is left to push.
					if (!ok || !name)
						continue;
				}
				else
				{
					// _ParseIdentifier() moves past the name itself. Doing the same here lets both
					// paths reach the '(' test at the same place.
					cursor.Advance(length);
					SkipWhitespace(cursor);
				}
				if (cursor.Peek() != '(')
				{
					ok = _PushName(state, cursor, begin, length, line, afterDot, nullptr);
					continue;
				}
				TArray<CCompilerASTNode*>	args;
				// This can come back into ParseTokens(), which then takes another pooled state;
				// `state` stays valid meanwhile.
				ok = ParseArgumentList(cursor, args);
				if (!ok)
					Error(132, cursor, "Failed parsing parameter list after '%.*s'", s32(length), begin);
				else
					ok = _PushName(state, cursor, begin, length, line, afterDot, &args);
				continue;
			}
			if (c == '"')
			{
				_ParseString(cursor);
				// Both outcomes of _ParseString() are errors, so the parse ends here.
				ok = false;
				break;
			}
			if (c == '\'')
			{
				ok = _ParseCharConstant(state, cursor);
				continue;
			}

			// An operator or punctuation.
			const u32	context = !state.m_LastWasOperand && (state.m_Ops.Empty() || TokenPrefixFollows(state.m_Ops.Last().m_Token))
								  ? TokenContext_Prefix : TokenContext_AfterOperand;
			// In "a - -b" the second '-' follows an operator with the prefix bit and is read as
			// token 11. In "a++ - b" the '-' follows token 5, which lacks that bit, so it is read
			// as the binary token 18.
			u32			length = 0;
			s32			token = LookupToken(c, cursor.Peek(1), context, length);
			bool		invalid = token == Token_None;
			// A trailing '=' makes an operator its compound assignment; brackets,
			// braces and ';' take none, so "(a)==b" reads ')' then "==".
			if (!invalid && cursor.Peek(length) == '=' && TokenOperatorRow(token) != Operator_Count)
			{
				const s32	compound = TokenCompoundAssignment(token);
				// An '=' after an operator with no compound form is an error: "a<==b" reads "<="
				// as token 23, whose entry is -1.
				if (compound == -1)
					invalid = true;
				else
				{
					token = compound;
					++length;
				}
			}
			if (invalid)
			{
				// The whole UTF-8 sequence is taken, so the message prints a full character and
				// the look-alike search compares all its bytes.
				const u32				n = SequenceLength(cursor);
				const SLookAlikeChar	*alike = FindLookAlike(cursor.m_Position, n);
				if (alike != nullptr)
					Error(136, cursor, "syntax error: invalid character '%.*s' (%s), did you mean '%s' ?", s32(n), cursor.m_Position, alike->m_Description, alike->m_Suggestion);
				else
					Error(136, cursor, "syntax error: invalid character '%.*s'", s32(n), cursor.m_Position);
				ok = false;
				break;
			}
			const u32	position = cursor.Offset();
			const u32	lineWord = (cursor.m_Line & 0xFFFFu) | (length << 17);
			cursor.Advance(length);
			ok = _PushToken(state, token, position, lineWord, cursor);
			// Tested after _PushToken(), which lowers m_Depth for a '}'. For "{a;}" the inner ';'
			// sees a depth one above entry and goes on; the '}' brings it back and ends the loop.
			if (ok && singleStatement && (token == Token_Semicolon || token == Token_CloseBrace) && m_Depth == entryDepth)
				break;
		}
		if (ok)
			ok = _Finish(state, cursor, outList);
		m_Nesting = nestingAtEntry;
		// Released after _Finish(), which still reads the state.
		_ReleaseState();
		return ok;
	}

	bool	CCompilerParser::_Finish(SParseState &state, const SCompilerParseCursor &cursor, TArray<CCompilerASTNode*> &outList)
	{
		const SCompilerLocation	M = SCompilerLocation::TextForm(0, cursor.m_Line);
		while (!state.m_Ops.Empty())
		{
			// Operators are taken from the top, so the one that binds first is built first: for
			// "a+b*c" the '*' node is ready before '+' needs it. An opener still on the stack
			// makes _Reduce() fail.
			const SPending	top = state.m_Ops.Last();
			state.m_Ops.PopBack();
			if (!_Reduce(state, top, cursor, M))
			{
				Error(137, cursor, "operator syntax error (possibly a missing operator?)");
				return false;
			}
		}
		u32	depth = 0;
		if (!outList.Reserve(state.m_Output.Count()))
		{
			m_Context->PushGenericError(SCompilerMessage::Kind_OutOfMemory);
			return false;
		}
		for (const SOutput &o : state.m_Output)
		{
			outList.PushBack(o.m_Node);
			depth = o.m_Depth > depth ? o.m_Depth : depth;
		}
		// Left for the caller, which adds its own level when it wraps these nodes, as _PushName()
		// does for a call.
		m_SubtreeDepth = depth;
		return true;
	}

	bool	CCompilerParser::_PushOperand(SParseState &state, CCompilerASTNode *node, u32 depth, const SCompilerParseCursor &cursor)
	{
		// Null is accepted as a failed creation, so callers can hand over a Create() result
		// without a test of their own.
		if (node == nullptr)
			return false;
		// The depth is tracked beside the node, so a long chain such as "a+b+c+..." is stopped
		// here although it opens no bracket and m_Nesting stays low.
		if (depth > CCompilerASTNode::kMaxExpressionNesting)
		{
			_ReportNesting(cursor, CCompilerASTNode::kMaxExpressionNesting);
			return false;
		}
		if (state.m_Output.PushBack(SOutput{ node, depth }) == kInvalidIndex)
		{
			m_Context->PushGenericError(SCompilerMessage::Kind_OutOfMemory);
			return false;
		}
		state.m_LastWasOperand = true;
		return true;
	}

	//----------------------------------------------------------------------------
	// Tokens

	bool	CCompilerParser::_PushToken(SParseState &state, s32 t, u32 position, u32 lineWord, const SCompilerParseCursor &cursor)
	{
		// A closer or ';' reduces back to its opener. Other tokens reduce the operators that bind
		// at least as tightly and then wait on m_Ops for their right side.
		const SCompilerLocation	L = MakeTokenLocation(position, lineWord);
		if (t == Token_CloseParen || t == Token_CloseBracket || t == Token_Semicolon || t == Token_CloseBrace)
		{
			bool	matched = false;
			bool	openBrace = false;
			SPending	opener = {};
			while (!state.m_Ops.Empty())
			{
				const SPending	top = state.m_Ops.Last();
				// For "(a+b)" the ')' first meets '+' and reduces it, then meets '(' and stops.
				// The opener is dropped without making a node, and its nesting level is given
				// back.
				if (TokenClosing(top.m_Token) == t)
				{
					state.m_Ops.PopBack();
					_LeaveNesting();
					opener = top;
					matched = true;
					break;
				}
				// A ';' ends a statement, not the scope, so the '{' stays on the stack for the
				// statements that follow.
				if (top.m_Token == Token_OpenBrace && t == Token_Semicolon)
				{
					openBrace = true;
					break;
				}
				// An opener of another kind is popped too, and _Reduce() then reports its missing
				// closer: "(a]" complains about ')'.
				state.m_Ops.PopBack();
				if (TokenClosing(top.m_Token) != -1)
					_LeaveNesting();
				if (!_Reduce(state, top, cursor, L))
					return false;
			}
			// The next token starts a statement, so '-' must be read as a prefix. After ')' and
			// ']' the flag is left alone, which keeps "(a) - b" binary.
			if (t == Token_Semicolon || t == Token_CloseBrace)
				state.m_LastWasOperand = false;
			if (!matched)
			{
				if (openBrace || t == Token_Semicolon)
					return _StatementStep(state, L);
				if (t == Token_CloseParen)
				{
					_ErrorAt(120, L, "syntax error: Unexpected closing parenthesis ')'");
					return false;
				}
				if (t == Token_CloseBracket)
				{
					_ErrorAt(119, L, "syntax error: Unexpected closing array ']'");
					return false;
				}
				if (m_Depth != 0 && state.m_Output.Empty())
					return false;
				return _ScopeStep(state, L);
			}
			// Nothing was put between the brackets, as in "()", so there is no value to pass on.
			if (state.m_Output.Empty())
				return false;
			if (t == Token_CloseParen)
				return true;
			// For "a[i]" the '[' recorded one output and ']' finds two. "a[1 2]" leaves three and
			// is rejected.
			if (t == Token_CloseBracket)
			{
				// 'a[i]': the operand before the bracket indexed by the one expression inside.
				if (state.m_Output.Count() != opener.m_OutputCount + 1 || opener.m_OutputCount == 0)
				{
					Error(137, cursor, "operator syntax error (possibly a missing operator?)");
					return false;
				}
				// The index was pushed last, so it comes off first. The new node takes the
				// position of the '['.
				const SOutput	index = state.m_Output.Last();
				state.m_Output.PopBack();
				const SOutput	base = state.m_Output.Last();
				state.m_Output.PopBack();
				const u32		depth = (index.m_Depth > base.m_Depth ? index.m_Depth : base.m_Depth) + 1;
				CCompilerASTNode	*node = CCompilerASTNodeOperator::Create(m_Context, MakeTokenLocation(opener.m_Position, opener.m_LineWord), Operator_Index, base.m_Node, index.m_Node);
				return _PushOperand(state, node, depth, cursor);
			}
			return _ScopeStep(state, L);
		}

		while (!state.m_Ops.Empty())
		{
			// A lower level binds tighter. With '*' at 5 and '+' at 6, "a*b+c" reduces '*' when
			// '+' arrives, while "a+b*c" leaves '+' waiting. An opener stops the loop until its
			// closer comes. Prefix operators are right-associative, so in "!-a" the '!' waits
			// instead of being reduced without an operand.
			const SPending	u = state.m_Ops.Last();
			if (TokenPrecedence(t) < TokenPrecedence(u.m_Token) || TokenClosing(u.m_Token) != -1 ||
				(TokenRightAssociative(t) && TokenRightAssociative(u.m_Token)))
				break;
			state.m_Ops.PopBack();
			if (!_Reduce(state, u, cursor, L))
				return false;
		}
		// Counted for openers alone; the closer branch above gives the level back.
		if (TokenClosing(t) != -1 && !_EnterNesting(cursor))
			return false;
		if (t == Token_OpenBrace)
		{
			// The scope goes into the output before its statements, so a finished statement sits
			// directly above it, where _MoveStep() looks.
			CCompilerASTNodeScope	*scope = CCompilerASTNodeScope::Create(m_Context, L, nullptr);
			if (scope == nullptr || state.m_Output.PushBack(SOutput{ scope, 1 }) == kInvalidIndex)
				return false;
			++m_Depth;
		}
		// The output count is recorded so that a ']' can later check how many operands came after
		// its opener.
		if (state.m_Ops.PushBack(SPending{ t, position, lineWord, state.m_Output.Count() }) == kInvalidIndex)
		{
			m_Context->PushGenericError(SCompilerMessage::Kind_OutOfMemory);
			return false;
		}
		state.m_LastWasOperand = false;
		return true;
	}

	bool	CCompilerParser::_StatementStep(SParseState &state, const SCompilerLocation &location)
	{
		// Outside a brace the statement stays in the output and becomes its own entry in outList.
		if (state.m_Ops.Empty() || state.m_Ops.Last().m_Token != Token_OpenBrace)
			return true;
		// With only braces open, each gives one pending token and one scope node. So "{a;" has k =
		// 1 and n = 2 and moves the statement, while "{;" has n = 1 and is an empty statement.
		const u32	k = state.m_Ops.Count();
		const u32	n = state.m_Output.Count();
		if (n == k)
			return true;
		if (n < k)
		{
			_ErrorAt(124, location, "syntax error: missing statement terminator ';'");
			return false;
		}
		_MoveStep(state);
		return true;
	}

	bool	CCompilerParser::_ScopeStep(SParseState &state, const SCompilerLocation &location)
	{
		if (m_Depth == 0)
		{
			_ErrorAt(125, location, "syntax error: Unexpected closing scope '}'");
			return false;
		}
		// Lowered before _MoveStep(), which closes the outermost scope when it sees depth 0.
		--m_Depth;
		if (!state.m_Output.Empty() && IsScope(state.m_Output.Last().m_Node))
			static_cast<CCompilerASTNodeScope*>(state.m_Output.Last().m_Node)->Close();
		// In "{{a;}}" the first '}' finds the outer and inner scopes in the output, closes the
		// inner one and moves it into the outer as a statement. In "{a}" this moves a last
		// statement that has no ';'.
		if (state.m_Output.Count() >= 2)
			_MoveStep(state);
		return true;
	}

	void	CCompilerParser::_MoveStep(SParseState &state)
	{
		const u32	n = state.m_Output.Count();
		// The entry below may be an earlier statement at the top level instead of a scope; then
		// nothing is moved.
		if (n < 2 || !IsScope(state.m_Output[n - 2].m_Node))
			return;
		CCompilerASTNodeScope	*scope = static_cast<CCompilerASTNodeScope*>(state.m_Output[n - 2].m_Node);
		const bool	added = scope->AddStatement(state.m_Output[n - 1].m_Node);
		if (m_Depth == 0)
			scope->Close();
		// The statement leaves the output once the scope has taken it, and the scope's depth grows
		// to at least one more than the statement's.
		if (added)
		{
			const u32	depth = state.m_Output[n - 1].m_Depth;
			state.m_Output.PopBack();
			if (depth + 1 > state.m_Output.Last().m_Depth)
				state.m_Output.Last().m_Depth = depth + 1;
		}
	}

	bool	CCompilerParser::_Reduce(SParseState &state, const SPending &pending, const SCompilerParseCursor &cursor, const SCompilerLocation &M)
	{
		const u32	row = TokenOperatorRow(pending.m_Token);
		// The closer test is needed as well as the row test: '[' has an operator row, and an
		// unclosed one must be reported, not built as an index.
		if (row == Operator_Count || TokenClosing(pending.m_Token) != -1)
		{
			switch (pending.m_Token)
			{
			case Token_OpenParen: _ErrorAt(122, M, "syntax error: missing closing parenthesis ')'"); break;
			case Token_OpenBracket: _ErrorAt(123, M, "syntax error: missing closing bracket ']'"); break;
			case Token_OpenBrace: _ErrorAt(121, M, "syntax error: missing closing scope '}'"); break;
			default: _ErrorAt(126, M, "unsupported token in parse tree: %d", pending.m_Token); break;
			}
			return false;
		}
		const u32	arity = OperatorRow(row)->m_Arity;
		// Checked before the first pop, since popping below the available operands would break the
		// stack.
		if (state.m_Output.Count() < arity)
			return false;
		SOutput	second = { nullptr, 0 };
		if (arity == 2)
		{
			// The right operand was pushed last, so for "a-b" b comes off first and a becomes the
			// node's first operand. A unary operator leaves second as null with depth 0.
			second = state.m_Output.Last();
			state.m_Output.PopBack();
		}
		const SOutput	first = state.m_Output.Last();
		state.m_Output.PopBack();
		const u32	depth = (first.m_Depth > second.m_Depth ? first.m_Depth : second.m_Depth) + 1;
		CCompilerASTNode	*node = CCompilerASTNodeOperator::Create(m_Context, MakeTokenLocation(pending.m_Position, pending.m_LineWord), row, first.m_Node, second.m_Node);
		// _PushOperand() sets the flag, but it must describe the last token read, not a node built
		// from earlier ones, so it is put back.
		const bool	wasOperand = state.m_LastWasOperand;
		const bool	ok = _PushOperand(state, node, depth, cursor);
		state.m_LastWasOperand = wasOperand;
		return ok;
	}

	//----------------------------------------------------------------------------
	// Operands

	// The helpers below keep their locals out of the frames that stay on the
	// stack while nested arguments and statements are parsed.
	bool	CCompilerParser::_ParseIdentifier(SParseState &state, SCompilerParseCursor &cursor, bool singleStatement, u32 entryDepth, bool &outStatementDone, bool &outName)
	{
		// The word is tried as a type, then as a keyword, then left as a plain name. outName tells
		// the caller that the cursor is past the name and that the name is still to be pushed.
		outStatementDone = false;
		outName = false;
		bool	declaration = false;
		if (!_ParseDeclaration(state, cursor, declaration))
			return false;
		if (declaration)
			return true;
		const char	*begin = cursor.m_Position;
		const u32	length = IdentifierLength(cursor);
		cursor.Advance(length);
		SkipWhitespace(cursor);
		const SCompilerParserKeyword	*keyword = m_Environment != nullptr ? m_Environment->FindKeyword(CStringView(begin, length)) : nullptr;
		if (keyword != nullptr && keyword->m_Callback != nullptr && (cursor.Peek() == '(' || keyword->m_RequiresParenthesis == 0))
			return _ParseKeyword(state, cursor, *keyword, begin, length, singleStatement, entryDepth, outStatementDone);
		// A known keyword is not allowed as a name, so one that cannot be run here ends the parse.
		if (keyword != nullptr)
		{
			Error(129, cursor, "syntax error: %s after '%.*s'", "expecting '('", s32(length), begin);
			return false;
		}
		outName = true;
		return true;
	}

	QW_NOINLINE bool	CCompilerParser::_ParseDeclaration(SParseState &state, SCompilerParseCursor &cursor, bool &outDeclaration)
	{
		outDeclaration = false;
		// The type is read on a copy, so a word that is no type leaves the real cursor untouched
		// and the caller can try it as a keyword or name.
		SCompilerParseCursor	copy = cursor;
		CCompilerASTNode		*type = ParseType(copy);
		if (m_Stopped != 0)
			return false;
		if (type == nullptr)
			return true;
		outDeclaration = true;
		cursor = copy;
		// A type followed by '.' is an operand by itself, and the '.' then reads its member.
		if (cursor.Peek() == '.')
			return _PushOperand(state, type, 1, cursor);
		const u32	typeOffset = type->Location().IsTextForm() ? type->Location().m_Position : cursor.Offset();
		const u32	typeLine = type->Location().IsTextForm() ? type->Location().Line() : cursor.m_Line;
		CStringView	name;
		// With '(' right after the type there is no name: "T(x)" builds a local with an empty name
		// and constructs it from the arguments.
		if (cursor.Peek() != '(')
		{
			const u32	length = IdentifierLength(cursor);
			if (length == 0)
			{
				Error(128, cursor, "expected: name in variable declaration");
				return false;
			}
			name = CStringView(cursor.m_Position, length);
			cursor.Advance(length);
			SkipWhitespace(cursor);
		}
		// The location runs from the type to here, blanks after the name included. The test keeps
		// the unsigned length from wrapping.
		const u32	end = cursor.Offset();
		const u32	length = end > typeOffset ? end - typeOffset : 0;
		CCompilerASTNodeDataViewLocal	*local = CCompilerASTNodeDataViewLocal::Create(m_Context, SCompilerLocation::TextForm(typeOffset, typeLine, length), name, type);
		if (local == nullptr)
			return false;
		// Depth 2 stands for the local with its type below it.
		if (cursor.Peek() != '(')
			return _PushOperand(state, local, 2, cursor);
		TArray<CCompilerASTNode*>	args;
		if (!ParseArgumentList(cursor, args))
			return false;
		local->SetInitialized();
		CCompilerASTNode	*construction = CCompilerASTNodeLocalConstruction::Create(m_Context, local->Location(), local, args.View(), kVoidTypeId, 0);
		return _PushOperand(state, construction, m_SubtreeDepth + 2, cursor);
	}

	QW_NOINLINE bool	CCompilerParser::_ParseKeyword(SParseState &state, SCompilerParseCursor &cursor, const SCompilerParserKeyword &keyword, const char *begin, u32 length,
													   bool singleStatement, u32 entryDepth, bool &outStatementDone)
	{
		// The callback moves a copy, so on failure the error still points just after the keyword.
		SCompilerParseCursor	kc = cursor;
		u8					needsTerminator = 0;
		CCompilerASTNode	*node = nullptr;
		// The count shows whether the callback reported something itself; the general message is
		// added if it did not.
		const u32			before = _MessageCount();
		// Cleared so that a callback that parses nothing nested gives depth 1, not a value left
		// from an earlier parse.
		m_SubtreeDepth = 0;
		if (!keyword.m_Callback(this, keyword, kc, needsTerminator, node))
		{
			if (_MessageCount() == before)
				Error(131, cursor, "parse error after '%.*s'", s32(length), begin);
			return false;
		}
		cursor = kc;
		if (node != nullptr && !_PushOperand(state, node, m_SubtreeDepth + 1, cursor))
			return false;
		if (needsTerminator != 0)
		{
			// Puts in a ';' of length 1 that the script does not have to write, so pending
			// operators are reduced and the statement goes into its scope as usual.
			if (!_PushToken(state, Token_Semicolon, cursor.Offset(), (cursor.m_Line & 0xFFFFu) | (1u << 17), cursor))
				return false;
			outStatementDone = singleStatement && m_Depth == entryDepth;
		}
		return true;
	}

	QW_NOINLINE bool	CCompilerParser::_PushName(SParseState &state, const SCompilerParseCursor &cursor, const char *begin, u32 length, u32 line, bool member,
												   const TArray<CCompilerASTNode*> *args)
	{
		// Built from the saved start and line, because the cursor is already past the name and any
		// arguments.
		const SCompilerLocation		location = SCompilerLocation::TextForm(u32(begin - cursor.m_TextStart), line, length);
		CCompilerASTNodeSymbolName	*node = CCompilerASTNodeSymbolName::Create(m_Context, location, CStringView(begin, length), member, nullptr);
		if (node == nullptr)
			return false;
		// Null means no parentheses followed; an empty list is still a call.
		if (args == nullptr)
			return _PushOperand(state, node, 1, cursor);
		if (!node->SetArguments(args->View()))
		{
			m_Context->PushGenericError(SCompilerMessage::Kind_OutOfMemory);
			return false;
		}
		return _PushOperand(state, node, m_SubtreeDepth + 1, cursor);
	}

	bool	CCompilerParser::_ParseSwizzle(SParseState &state, SCompilerParseCursor &cursor)
	{
		u32		n = 0;
		bool	valid = true;
		while (IsIdentByte(cursor.Peek(n)))
		{
			const char	c = cursor.Peek(n);
			++n;
			// n already counts the byte being tested, so the message shows the text up to and
			// including the bad one: "a.0q" reports '0q', and a fifth byte is rejected whatever it
			// is.
			if (n > 4 || !IsSwizzleChar(c, n == 1))
			{
				valid = false;
				break;
			}
		}
		if (!valid)
		{
			_ErrorAt(127, SCompilerLocation::TextForm(0, cursor.m_Line), "invalid swizzle code: '%.*s'", s32(n), cursor.m_Position);
			return false;
		}
		const SCompilerLocation	location = SCompilerLocation::TextForm(cursor.Offset(), cursor.m_Line, n);
		CCompilerASTNode		*node = CCompilerASTNodeSymbolName::Create(m_Context, location, CStringView(cursor.m_Position, n), true, nullptr);
		cursor.Advance(n);
		return _PushOperand(state, node, 1, cursor);
	}

	bool	CCompilerParser::_ParseNumber(SParseState &state, SCompilerParseCursor &cursor)
	{
		// The number reader measures its text: hand it only the bytes a number
		// can be made of, so a long script is not measured once per literal.
		u32	run = 0;
		// The run may take in too much, which is harmless: "1+2" copies three bytes, but the
		// cursor later moves by the one byte that was consumed.
		for (char c = cursor.Peek(); IsIdentByte(c) || c == '.' || c == '+' || c == '-'; c = cursor.Peek(++run))
		{
		}
		char			local[128];
		TArray<char>	large;
		char			*digits = local;
		// One byte is kept for the terminator: 127 bytes fit in local, 128 go to the heap.
		if (run >= sizeof(local))
		{
			if (!large.Resize(u64(run) + 1))
			{
				m_Context->PushGenericError(SCompilerMessage::Kind_OutOfMemory);
				return false;
			}
			digits = large.Data();
		}
		__builtin_memcpy(digits, cursor.m_Position, run);
		digits[run] = 0;
		SParsedNumber	number;
		u32				consumed = Strings::ParseDouble(digits, &number, true);
		consumed = consumed > run ? run : consumed;
		if (consumed == 0)
		{
			Error(150, cursor, "parse error: invalid number");
			return false;
		}
		const SCompilerLocation	location = SCompilerLocation::TextForm(cursor.Offset(), cursor.m_Line, consumed, true);
		CCompilerASTNode		*node;
		// Keeps the low 32 bits, so an integer read as 4294967295 becomes -1.
		if (number.IsInteger())
			node = IntConstant(m_Context, location, s32(u32(u64(number.m_Integer))));
		else
		{
			const float	value = float(number.m_Double);
			// Called before the cursor moves, so the excerpt's caret points at the literal.
			_ConstantHint(cursor, location, value);
			node = FloatConstant(m_Context, location, value);
		}
		cursor.Advance(consumed);
		return _PushOperand(state, node, 1, cursor);
	}

	void	CCompilerParser::_ConstantHint(const SCompilerParseCursor &cursor, const SCompilerLocation &location, float a)
	{
		// Zero would be a divisor below, and NaN matches nothing.
		if (a == 0.0f || a != a)
			return;
		struct SNamed
		{
			const char	*m_Name;
			float		m_Limit;		// products are tried up to this value
			float		m_Inverse;		// 1 / constant
			float		m_Value;
			float		m_DivisorLimit;
		};
		static const SNamed	kNamed[] =
		{
			{ "pi", 9.424778f, 0.31830987f, 3.1415927f, 4.0f },
			{ "phi", 6.472136f, 0.618034f, 1.618034f, 4.0f },
			{ "sqrt(2)", 5.656854f, 0.70710677f, 1.4142135f, 4.0f },
			{ "exp(1)", 5.4365635f, 0.36787945f, 2.7182817f, 2.0f },
		};
		char	hint[64];
		hint[0] = 0;
		for (const SNamed &k : kNamed)
		{
			s32	n = 0;
			// Multiples come first: 6.2831855 is within the limit and times 0.31830987 is 2,
			// giving "2*pi". The first match ends the search.
			if (a <= k.m_Limit && Near(a * k.m_Inverse, n))
			{
				if (n == 1)
					snprintf(hint, sizeof(hint), "%s", k.m_Name);
				else
					snprintf(hint, sizeof(hint), "%d*%s", n, k.m_Name);
				break;
			}
			// Then fractions: for 1.5707964 the multiple test sees 0.5 and fails, but 3.1415927 /
			// a is 2, giving "pi/2".
			const float	t = k.m_Value / a;
			if (t <= k.m_DivisorLimit && Near(t, n))
			{
				snprintf(hint, sizeof(hint), "%s/%d", k.m_Name, n);
				break;
			}
		}
		if (hint[0] == 0)
		{
			// q is the value in units of pi, and each test multiplies by the inverse of its
			// fraction: 4.1887903 gives q = 1.3333334, and times 3/4 that is 1, so "pi*4/3".
			const float	q = a * 0.31830987f;
			if (NearOne(q * 3.0f * 0.25f))
				snprintf(hint, sizeof(hint), "pi*4/3");
			else if (NearOne(q * 4.0f * 0.33333334f))
				snprintf(hint, sizeof(hint), "pi*3/4");
			else if (NearOne((q + q) * 0.33333334f))
				snprintf(hint, sizeof(hint), "pi*3/2");
			else if (NearOne(q * 3.0f * 0.5f))
				snprintf(hint, sizeof(hint), "pi*2/3");
		}
		if (hint[0] == 0)
			return;
		char	text[kMessageBufferSize];
		snprintf(text, sizeof(text), "Consider using '%s%s' instead of manually typing '%f'", "", hint, double(a));
		// Report() is called directly because Info() would build a one-byte location from the
		// cursor instead of covering the whole literal.
		Report(0, 2100, cursor, location, text);
	}

	bool	CCompilerParser::_ParseCharConstant(SParseState &state, SCompilerParseCursor &cursor)
	{
		// The cursor is still on the opening quote. 'A' takes 3 bytes and gives 65; the escaped
		// quote '\'' takes 4 and gives 39.
		const bool	escaped = cursor.Peek(1) == '\\';
		const char	value = escaped ? cursor.Peek(2) : cursor.Peek(1);
		const char	close = escaped ? cursor.Peek(3) : cursor.Peek(2);
		const u32	length = escaped ? 4 : 3;
		if (value == 0 || close != '\'')
		{
			Report(2, 135, cursor, SCompilerLocation::TextForm(cursor.Offset(), cursor.m_Line, escaped ? 3 : 2), "syntax error: invalid character constant");
			return false;
		}
		// Going through u8 keeps bytes from 0x80 up positive.
		CCompilerASTNode	*node = IntConstant(m_Context, SCompilerLocation::TextForm(cursor.Offset(), cursor.m_Line, length), s32(u8(value)));
		cursor.Advance(length);
		return _PushOperand(state, node, 1, cursor);
	}

	void	CCompilerParser::_ParseString(SCompilerParseCursor &cursor)
	{
		// Kept so that an unclosed string is reported at its opening quote, not at the end of the
		// text where the search stops.
		const SCompilerParseCursor	start = cursor;
		cursor.Advance();
		SkipStringLiteral(cursor);
		if (!cursor.AtEnd() && cursor.Peek() == '"')
		{
			Error(134, cursor, "strings removed from QW-Scripts since v1.11");
			return;
		}
		const char	*body = start.m_Position + 1;
		// A quote as the last byte leaves nothing after it, so the size is 0 and body is not read.
		// The precision in the format is what ends the excerpt, at 16 bytes or at the end of the
		// text.
		const u32	available = body < start.m_End ? u32(start.m_End - body) : 0;
		const u32	shown = available > 16 ? 16 : available;
		Error(133, start, "syntax error: expecting end of string started here: \"%.*s%s\"", s32(shown), body, available > 16 ? "..." : "");
	}
}
