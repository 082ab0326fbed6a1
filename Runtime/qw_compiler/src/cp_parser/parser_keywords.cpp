// The keyword constructs (function, version, select, iif, remap, permute,
// getdim, setdim) and the type callbacks (named types, auto, typeof).
#include "parser_internal.h"

#include "cp_ast_nodes_types.h"
#include "cp_ast_nodes_maths.h"
#include "cp_ast_nodes_vector.h"
#include "cp_ast_nodes_operator.h"
#include "cp_ast_nodes_markers.h"
#include "cp_ast_nodes_function.h"
#include "cp_ast_scope.h"
#include "cp_operator_table.h"

namespace Flarewisp
{
	using namespace CompilerParserImpl;
	using namespace Compiler;

	namespace
	{
		// Row numbers handed to CCompilerASTNodeOperator::Create where iif and remap are expanded
		// into operators. They skip values because they follow an order kept elsewhere, so each
		// one must stay equal to the row Create expects for that operator.
		enum : u32
		{
			Row_Add = 0,
			Row_Sub = 1,
			Row_Mul = 3,
			Row_Div = 4,
			Row_NotEqual = 28,
		};

		const char	*KeywordName(const SCompilerParserKeyword &keyword) { return keyword.m_Name.Str(); }

		// The arguments of a construct that takes `count` of them (or `orCount`),
		// and the construct's location. A wrong count is reported at the '(':
		// select names no keyword in its message, the others do.
		bool	CountedArguments(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, const char *name,
								 u32 count, u32 orCount, TArray<CCompilerASTNode*> &outArgs, SCompilerLocation &outLocation)
		{
			// ParseArgumentList moves the cursor past the ')' on success, so this copy is what
			// lets a wrong count be reported at the '('.
			const SCompilerParseCursor	at = cursor;
			if (!parser->ParseArgumentList(cursor, outArgs))
				return false;
			const u32	n = outArgs.Count();
			// A construct with a single accepted count passes it twice (iif passes 3, 3); setdim
			// passes 2, 3, and that difference also selects message 117 below.
			if (n != count && n != orCount)
			{
				// Tested before the null name because this message prints the name. Select is the
				// caller that passes null, and with 3, 3 it cannot reach this branch.
				if (count != orCount)
					parser->Error(117, at, "syntax error: '%s' function expects %d or %d parameters, got %d", name, s32(count), s32(orCount), s32(n));
				else if (name == nullptr)
					parser->Error(116, at, "wrong parameter count (%d), expected: %d", s32(n), s32(count));
				else
					parser->Error(116, at, "syntax error: '%s' function expects %d parameters, got %d", name, s32(count), s32(n));
				return false;
			}
			// Built once the list is consumed. On a false return outLocation is left as it was, so
			// callers may use it only after success.
			CCompilerParser::MakeLocation(outLocation, keyword.m_Name.View(), cursor);
			return true;
		}
	}

	bool	CCompilerParser::ParseSelectKeyword(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, u8 &, CCompilerASTNode *&outNode)
	{
		TArray<CCompilerASTNode*>	args;
		SCompilerLocation			location;
		if (!CountedArguments(parser, keyword, cursor, nullptr, 3, 3, args, location))
			return false;
		// The operands go through in written order, which puts the condition third;
		// ParseIifKeyword has to reorder its own arguments to fit this.
		outNode = CCompilerASTNodeSelect::Create(parser->Context(), location, args[0], args[1], args[2], kVoidTypeId);
		return outNode != nullptr;
	}

	// Rewrites iif(c, t, f) as a select over f, t and c != 0: the condition moves from first to
	// last and the two values swap places. For example, iif(x, 7, 9) builds select(9, 7, x != 0).
	bool	CCompilerParser::ParseIifKeyword(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, u8 &, CCompilerASTNode *&outNode)
	{
		TArray<CCompilerASTNode*>	args;
		SCompilerLocation			location;
		if (!CountedArguments(parser, keyword, cursor, "iif", 3, 3, args, location))
			return false;
		CCompilerASTContext	*ctx = parser->Context();
		CCompilerASTNode	*zero = IntConstant(ctx, location, 0);
		if (zero == nullptr)
			return false;
		CCompilerASTNode	*condition = CCompilerASTNodeOperator::Create(ctx, location, Row_NotEqual, args[0], zero);
		if (condition == nullptr)
			return false;
		outNode = CCompilerASTNodeSelect::Create(ctx, location, args[2], args[1], condition, kVoidTypeId);
		return outNode != nullptr;
	}

	bool	CCompilerParser::ParsePermuteKeyword(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, u8 &, CCompilerASTNode *&outNode)
	{
		TArray<CCompilerASTNode*>	args;
		SCompilerLocation			location;
		if (!CountedArguments(parser, keyword, cursor, "permute", 2, 2, args, location))
			return false;
		outNode = CCompilerASTNodeVectorPermute::Create(parser->Context(), location, args[0], args[1]);
		return outNode != nullptr;
	}

	bool	CCompilerParser::ParseGetdimKeyword(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, u8 &, CCompilerASTNode *&outNode)
	{
		TArray<CCompilerASTNode*>	args;
		SCompilerLocation			location;
		if (!CountedArguments(parser, keyword, cursor, "getdim", 1, 1, args, location))
			return false;
		outNode = CCompilerASTNodeVectorGetDim::Create(parser->Context(), location, args[0]);
		return outNode != nullptr;
	}

	bool	CCompilerParser::ParseSetdimKeyword(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, u8 &, CCompilerASTNode *&outNode)
	{
		TArray<CCompilerASTNode*>	args;
		SCompilerLocation			location;
		if (!CountedArguments(parser, keyword, cursor, "setdim", 2, 3, args, location))
			return false;
		// With two arguments the filler is the int constant 0, so setdim(v, 4) builds the same
		// node as setdim(v, 4, 0). The null test below then covers a constant that could not be
		// made.
		CCompilerASTNode	*fill = args.Count() == 3 ? args[2] : IntConstant(parser->Context(), location, 0);
		if (fill == nullptr)
			return false;
		outNode = CCompilerASTNodeVectorSetDim::Create(parser->Context(), location, args[0], args[1], fill);
		return outNode != nullptr;
	}

	// Expands remap into plain operator nodes, so no remap node exists afterwards. Three arguments
	// scale x from 0..1 to a..b; five scale it from a..b to c..e.
	bool	CCompilerParser::ParseRemapKeyword(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, u8 &, CCompilerASTNode *&outNode)
	{
		TArray<CCompilerASTNode*>	args;
		if (!parser->ParseArgumentList(cursor, args))
			return false;
		// The count is checked here rather than in CountedArguments, and the message is placed at
		// the cursor, which is already past the ')'.
		if (args.Count() != 3 && args.Count() != 5)
		{
			parser->Error(117, cursor, "syntax error: '%s' function expects %d or %d parameters, got %d", "remap", 3, 5, s32(args.Count()));
			return false;
		}
		for (CCompilerASTNode *arg : args)
		{
			if (arg == nullptr)
				return false;
		}
		SCompilerLocation	location;
		MakeLocation(location, keyword.m_Name.View(), cursor);
		CCompilerASTContext	*ctx = parser->Context();
		// Null operands pass straight through, so the nested calls below need no checks of their
		// own: one failed node makes the outermost result null.
		auto	op = [ctx, &location](u32 row, CCompilerASTNode *a, CCompilerASTNode *b) -> CCompilerASTNode*
		{
			return a != nullptr && b != nullptr ? CCompilerASTNodeOperator::Create(ctx, location, row, a, b) : nullptr;
		};
		CCompilerASTNode	*x = args[0];
		CCompilerASTNode	*a = args[1];
		CCompilerASTNode	*b = args[2];
		// For remap(0.25, 10, 20) this gives 0.25 * (20 - 10) + 10 = 12.5. The node for a is used
		// as an operand twice, so it has two parents; keep that in mind before changing operand
		// nodes in place.
		if (args.Count() == 3)
		{
			// x * (b - a) + a
			outNode = op(Row_Add, op(Row_Mul, x, op(Row_Sub, b, a)), a);
			return outNode != nullptr;
		}
		// (x - a) * (e - c) / (b - a) + c
		CCompilerASTNode	*c = args[3];
		CCompilerASTNode	*e = args[4];
		CCompilerASTNode	*d1 = op(Row_Sub, b, a);
		CCompilerASTNode	*d2 = op(Row_Sub, e, c);
		CCompilerASTNode	*s = op(Row_Sub, x, a);
		// The multiplication comes before the division: remap(5, 0, 10, 100, 200) gives 5 * 100 /
		// 10 + 100 = 150. With integer operands, dividing 5 by 10 first would lose the fraction.
		outNode = op(Row_Add, op(Row_Div, op(Row_Mul, s, d2), d1), c);
		return outNode != nullptr;
	}

	//----------------------------------------------------------------------------

	bool	CCompilerParser::ParseFunctionKeyword(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, u8 &, CCompilerASTNode *&outNode)
	{
		const char	*kw = KeywordName(keyword);
		// Taken before the return type is read; together with the end location taken after the
		// body it gives Declare the extent of the whole function.
		const SCompilerLocation	declaration = SCompilerLocation::TextForm(cursor.Offset(), cursor.m_Line);
		CCompilerASTNode	*returnType = parser->ParseType(cursor);
		if (returnType == nullptr)
		{
			parser->Error(100, cursor, "'%s' syntax error: expecting return type", kw);
			return false;
		}
		SkipWhitespace(cursor);
		const u32	length = IdentifierLength(cursor);
		if (length == 0)
		{
			parser->Error(101, cursor, "'%s' syntax error: expecting identifier", kw);
			return false;
		}
		// This is a view into the source text, not a copy, so it stays valid while the cursor
		// moves on.
		CStringView	name(cursor.m_Position, length);
		cursor.Advance(length);
		SkipWhitespace(cursor);
		u32	operatorCode = CCompilerASTNodeFunction::kNoOperator;
		// The whole identifier is compared, so a name such as 'operators' is still an ordinary
		// function name. For an operator the name is emptied and operatorCode identifies the
		// function instead; named functions keep kNoOperator.
		if (name == CStringView("operator"))
		{
			name = CStringView();
			SkipWhitespace(cursor);
			u32	read = 0;
			s32	token;
			// A token that is valid both after an operand and as a prefix resolves to the first
			// meaning, because that context is tried first. Writing 'prefix' before it is how a
			// script asks for the other one.
			if (AtWord(cursor, "prefix", 6))
			{
				cursor.Advance(6);
				SkipWhitespace(cursor);
				token = MatchOperator(cursor.m_Position, read, TokenContext_Prefix);
			}
			else
			{
				token = MatchOperator(cursor.m_Position, read, TokenContext_AfterOperand);
				if (token == Token_None)
				{
					// The failed attempt may have written to the length, so it is cleared before
					// the second match; the cursor later advances by this value.
					read = 0;
					token = MatchOperator(cursor.m_Position, read, TokenContext_Prefix);
				}
			}
			if (token == Token_None)
			{
				parser->Error(102, cursor, "'%s' syntax error: invalid operator", kw);
				return false;
			}
			const u32	row = TokenOperatorRow(token);
			// Some tokens match but belong to no operator row, which TokenOperatorRow signals with
			// Operator_Count. They are refused here, before the row can become an operatorCode.
			if (row == Operator_Count)
			{
				parser->Error(103, cursor, "'%s' syntax error: invalid operator token", kw);
				return false;
			}
			cursor.Advance(read);
			// The match covers only the '[', so the ']' is consumed by hand. No blanks are skipped
			// between them: 'operator[]' is accepted and 'operator[ ]' gives error 104.
			if (row == Operator_Index)
			{
				if (cursor.Peek() != ']')
				{
					parser->Error(104, cursor, "'%s' operator syntax error: '[' without matching ']'", kw);
					return false;
				}
				cursor.Advance();
			}
			SkipWhitespace(cursor);
			operatorCode = row;
		}
		TArray<SParam>	params;
		// Testing for '(' first keeps ParseParameterList from adding its own 'parameter list
		// expected' message. If the list itself is bad, its specific error comes first and 105
		// follows.
		if (cursor.Peek() != '(' || !parser->ParseParameterList(cursor, params))
		{
			parser->Error(105, cursor, "'%s' syntax error: expecting parameter list", kw);
			return false;
		}
		SkipWhitespace(cursor);
		CCompilerASTNode	*requirement = nullptr;
		// The clause is optional, and requirement stays null without it. It is read with the call
		// argument parser, which accepts any number of expressions, so the count of exactly one is
		// enforced separately.
		if (AtWord(cursor, "requires", 8))
		{
			cursor.Advance(8);
			SkipWhitespace(cursor);
			TArray<CCompilerASTNode*>	list;
			if (cursor.Peek() != '(' || !parser->ParseArgumentList(cursor, list))
			{
				parser->Error(106, cursor, "'%s' syntax error: expecting expression list after 'requires'", kw);
				return false;
			}
			if (list.Count() != 1)
			{
				parser->Error(107, cursor, "'%s': improper use of the 'requires' keyword", kw);
				return false;
			}
			requirement = list[0];
			SkipWhitespace(cursor);
		}
		if (cursor.Peek() != '{')
		{
			parser->Error(108, cursor, "'%s' syntax error: expecting function body", kw);
			return false;
		}
		CCompilerASTNode	*body = parser->ParseStatement(cursor);
		// The subclass test is what makes the static_cast to CCompilerASTNodeScope below valid:
		// starting with '{' does not by itself prove that the statement came back as a scope node.
		if (body == nullptr || body->SubClass() != CCompilerASTNodeScope::ASTNodeGUID())
			return false;
		const SCompilerLocation	end = SCompilerLocation::TextForm(cursor.Offset(), cursor.m_Line);
		CCompilerASTNodeFunction	*function = CCompilerASTNodeFunction::Declare(parser->Context(), declaration, end, name, CString(), kVoidTypeId, PCompilerTypeClass(),
																			  operatorCode, returnType, params, static_cast<CCompilerASTNodeScope*>(body), requirement);
		if (function == nullptr)
			return false;
		outNode = function;
		return true;
	}

	// Parses the pattern list, a statement and an optional else statement, and hands all of them
	// to the version node. Nothing is chosen here, so a syntax error in either branch fails the
	// whole construct.
	bool	CCompilerParser::ParseVersionKeyword(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, u8 &needsTerminator, CCompilerASTNode *&outNode)
	{
		needsTerminator = 1;
		SCompilerLocation	location;
		MakeLocation(location, keyword.m_Name.View(), cursor);
		if (cursor.Peek() != '(')
		{
			parser->Error(110, cursor, "syntax error: 'version' keyword expects a parameter list");
			return false;
		}
		cursor.Advance();
		TArray<CString>	patterns;
		for (;;)
		{
			SkipWhitespace(cursor);
			u32	n = 0;
			// A pattern is raw text up to a blank, ',' or ')', with no identifier rules:
			// 'version(a.b, c*)' yields "a.b" and "c*". The u8 cast keeps bytes above 127 from
			// comparing as negative and ending the pattern.
			for (char c = cursor.Peek(n); u8(c) > 32 && c != ')' && c != ','; c = cursor.Peek(++n))
			{
			}
			// Catches '()' as well as a missing entry after a comma, as in '(a,)'.
			if (n == 0)
			{
				parser->Error(111, cursor, "syntax error: in 'version' parameter list: invalid or empty parameter (keyword expects at least one parameter)");
				return false;
			}
			CString	pattern(CStringView(cursor.m_Position, n));
			// A pattern is stored only if the string really holds all n bytes.
			if (pattern.Length() == n)
				patterns.PushBack(pattern);
			cursor.Advance(n);
			SkipWhitespace(cursor);
			const char	c = cursor.Peek();
			if (c == ',')
			{
				cursor.Advance();
				continue;
			}
			if (c == ')')
				break;
			parser->Error(112, cursor, "syntax error: in 'version' parameter list: expecting ',' or ')', got: '%c'", c);
			return false;
		}
		cursor.Advance();

		// Shared by both branches. A braced statement ends itself, while any other must be
		// followed by ';', which is consumed here so that a following 'else' can be seen.
		auto	branch = [parser, &cursor]() -> CCompilerASTNode*
		{
			SkipWhitespace(cursor);
			// Must be read before ParseStatement, which moves the cursor off the '{'.
			const bool			braced = cursor.Peek() == '{';
			CCompilerASTNode	*statement = parser->ParseStatement(cursor);
			if (statement == nullptr)
				return nullptr;
			if (!braced)
			{
				if (cursor.Peek() != ';')
				{
					parser->Error(113, cursor, "syntax error: missing ';'");
					return nullptr;
				}
				cursor.Advance();
			}
			return statement;
		};
		CCompilerASTNode	*selected = branch();
		if (selected == nullptr)
			return false;
		SkipWhitespace(cursor);
		CCompilerASTNode	*otherwise = nullptr;
		// Stricter than AtWord alone: a blank has to follow, so an 'else' that touches a '{' is
		// not taken as the second branch.
		if (AtWord(cursor, "else", 4) && IsBlankByte(cursor.Peek(4)))
		{
			cursor.Advance(4);
			otherwise = branch();
			if (otherwise == nullptr)
				return false;
		}
		outNode = CCompilerASTNodeVersion::Create(parser->Context(), location, selected, otherwise, patterns.View());
		return outNode != nullptr;
	}

	//----------------------------------------------------------------------------
	// Type callbacks

	CCompilerASTNode	*CCompilerParser::ParseNamedType(CCompilerParser *parser, u32 typeId, SCompilerParseCursor &cursor)
	{
		// ParseType falls back to this when a library entry has no parser of its own. The name is
		// already consumed by then, so this location lies after it; ParseType rewrites the
		// position and length afterwards.
		return CCompilerASTNodeTypename::CreateFromType(parser->Context(), SCompilerLocation::TextForm(cursor.Offset(), cursor.m_Line), typeId);
	}

	CCompilerASTNode	*CCompilerParser::ParseAutoType(CCompilerParser *parser, u32, SCompilerParseCursor &cursor)
	{
		// Without an expression the typename node carries no type source yet. Nothing is consumed
		// from the text.
		return CCompilerASTNodeTypename::CreateFromExpression(parser->Context(), SCompilerLocation::TextForm(cursor.Offset(), cursor.m_Line), nullptr, nullptr);
	}

	CCompilerASTNode	*CCompilerParser::ParseTypeofType(CCompilerParser *parser, u32, SCompilerParseCursor &cursor)
	{
		// Taken before the argument list moves the cursor, so the line stays that of the construct
		// even if the expression spans several lines.
		const SCompilerLocation	location = SCompilerLocation::TextForm(cursor.Offset(), cursor.m_Line);
		if (cursor.Peek() != '(')
		{
			parser->Error(109, cursor, "'%s' syntax error: expecting '(', usage: 'typeof(_expression_)'", "typeof");
			return nullptr;
		}
		TArray<CCompilerASTNode*>	args;
		if (!parser->ParseArgumentList(cursor, args))
			return nullptr;
		if (args.Count() != 1)
		{
			parser->Error(115, cursor, "syntax error: 'typeof' construct expects a single parameter, got %d", s32(args.Count()));
			return nullptr;
		}
		return CCompilerASTNodeTypename::CreateFromExpression(parser->Context(), location, args[0], nullptr);
	}
}
