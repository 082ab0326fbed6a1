/*
 * Runs each keyword construct through the parser and compares the tree it builds, or the first
 * message it reports, with a table. Successful cases must also leave the message list empty, so
 * the context and its messages are cleared before each of them. Function declarations are
 * inspected through their node, because name, operator code and requirement are separate
 * properties. The last test calls the version callback directly with a hand-made cursor, to reach
 * a branch that normal parsing does not take.
 */
#include "parser_fixture.h"

#include "cp_ast_nodes_markers.h"

using namespace Flarewisp;
using namespace QwParserTest;

namespace
{
	class ParserKeywords : public CParserTest {};

	struct SCase
	{
		const char			*m_Text;
		const char			*m_Tree;
	};
	// The code is that of the first message. The head is its text without the source excerpt that
	// may follow on further lines.
	struct SErrorCase
	{
		const char			*m_Text;
		u32					m_Code;
		const char			*m_Head;
	};
}

TEST_F(ParserKeywords, ConstructsBuildTheirNodes)
{
	// iif and select differ in order: Select holds the value for false, the value for true, then
	// the condition. So iif(m, 1, 2) becomes Select(2, 1, m != 0), while select(1, 2, c) keeps its
	// order and adds no comparison. A setdim without a third argument writes 0, and a version
	// without an else has null as its second branch.
	const SCase	cases[] =
	{
		{ "iif(m, 1, 2)", "Select(2, 1, (!= m 0))" },
		{ "select(1, 2, c)", "Select(1, 2, c)" },
		{ "setdim(v, 3)", "VectorSetDim(v, 3, 0)" },
		{ "setdim(v, 3, 1.5)", "VectorSetDim(v, 3, 1.5f)" },
		{ "permute(v, i)", "VectorPermute(v, i)" },
		{ "getdim(v)", "VectorGetDim(v)" },
		{ "remap(x, a, b)", "(+ (* x (- b a)) a)" },
		{ "remap(x, 0, 1, 10, 20)", "(+ (/ (* (- x 0) (- 20 10)) (- 1 0)) 10)" },
		{ "y = iif(a, b, c) + 1", "(= y (+ Select(c, b, (!= a 0)) 1))" },
		{ "version(gpu, x*) { a = 1; } else { a = 2; }", "Version({(= a 1)}, {(= a 2)})" },
		{ "version(x) a = 1;;", "Version((= a 1), null)" },
		{ "typeof(a + b) c = a + b;", "(= local typeof((+ a b)) c (+ a b))" },
		{ "auto c = 1", "(= local auto c 1)" },
		{ "{ version(x) { a = 1; } b = 2; }", "{Version({(= a 1)}, null); (= b 2)}" },
	};
	for (const SCase &c : cases)
	{
		// Clearing the tree and the messages separately gives each case a fresh start; the count
		// of 0 below would otherwise include messages of earlier cases.
		m_Ctx.Clear();
		m_Ctx.CCompilerMessageStream::Clear();
		EXPECT_EQ(Tree(c.m_Text), c.m_Tree) << c.m_Text;
		EXPECT_EQ(m_Ctx.Count(), 0u) << c.m_Text << ": " << Text(0);
	}
	// remap shares a and c between two operators each.
	CCompilerASTNodeOperator	*r = static_cast<CCompilerASTNodeOperator*>(Parse("remap(x, a, b, c, e)"));
	// The tree is ((x - a) * (e - c)) / (b - a) + c. Mapping 0.5 from 0..1 to 10..20 gives 0.5 *
	// 10 / 1 + 10 = 15. From the root down, r is the sum, q the quotient, m the product, d1 is b -
	// a, s is x - a and d2 is e - c.
	ASSERT_NE(r, nullptr);
	const CCompilerASTNodeOperator	*q = static_cast<const CCompilerASTNodeOperator*>(r->Operand(0));
	const CCompilerASTNodeOperator	*m = static_cast<const CCompilerASTNodeOperator*>(q->Operand(0));
	const CCompilerASTNodeOperator	*d1 = static_cast<const CCompilerASTNodeOperator*>(q->Operand(1));
	const CCompilerASTNodeOperator	*s = static_cast<const CCompilerASTNodeOperator*>(m->Operand(0));
	const CCompilerASTNodeOperator	*d2 = static_cast<const CCompilerASTNodeOperator*>(m->Operand(1));
	// Pointer comparison is needed because the dump looks the same for a shared node and for a
	// copy.
	EXPECT_EQ(s->Operand(1), d1->Operand(1));
	EXPECT_EQ(r->Operand(1), d2->Operand(1));
	// The version node keeps its patterns; its location starts at the keyword.
	m_Ctx.CCompilerMessageStream::Clear();
	CCompilerASTNode	*version = Parse("version(gpu, x*) { a = 1; }");
	ASSERT_NE(version, nullptr);
	EXPECT_EQ(version->Location().m_Position, 0u);
	EXPECT_EQ(Codes(), (std::vector<u32>{}));
}

TEST_F(ParserKeywords, FunctionDeclarations)
{
	CCompilerASTNode	*node = Parse("function float f(float a) { a; }");
	ASSERT_NE(node, nullptr) << Text(0);
	// The casts here are unchecked, so the node's class is confirmed before any member of the
	// derived type is read.
	ASSERT_EQ(node->SubClass(), CCompilerASTNodeFunction::ASTNodeGUID());
	const CCompilerASTNodeFunction	*f = static_cast<const CCompilerASTNodeFunction*>(node);
	EXPECT_EQ(std::string(f->Name().Data(), f->Name().Length()), "f");
	// Name and operator code exclude each other: a named function carries kNoOperator, and an
	// operator has an empty name.
	EXPECT_EQ(f->OperatorCode(), CCompilerASTNodeFunction::kNoOperator);
	EXPECT_EQ(f->ParamCount(), 1u);
	EXPECT_EQ(Dump(f->Body()), "{a}");
	EXPECT_EQ(f->Requirement(), nullptr);

	// The nodes belong to the context, so the pointers into the first tree are not used after
	// this.
	m_Ctx.Clear();
	node = Parse("function float g(float a, float b = 2) requires(a > 0) { a + b; }");
	ASSERT_NE(node, nullptr) << Text(0);
	// A requires clause with one expression is kept as that expression, with no list around it. A
	// parameter with a default value still counts as a parameter.
	EXPECT_EQ(Dump(static_cast<const CCompilerASTNodeFunction*>(node)->Requirement()), "(> a 0)");
	EXPECT_EQ(static_cast<const CCompilerASTNodeFunction*>(node)->ParamCount(), 2u);

	// The word prefix selects the operator, not the number of parameters: both minus declarations
	// take one float, yet the first gives 12 and the second 1. The index operator is written as
	// two tokens and <<= as one, and each ends up as a single code.
	const struct { const char *m_Text; u32 m_Code; } operators[] =
	{
		{ "function float operator +(float a, float b) { a; }", 0 },
		{ "function float operator prefix -(float a) { a; }", 12 },
		{ "function float operator -(float a) { a; }", 1 },
		{ "function float operator [](float a, int i) { a; }", 6 },
		{ "function float operator <<=(float a, int i) { a; }", 42 },
	};
	for (const auto &o : operators)
	{
		m_Ctx.Clear();
		m_Ctx.CCompilerMessageStream::Clear();
		node = Parse(o.m_Text);
		ASSERT_NE(node, nullptr) << o.m_Text << ": " << Text(0);
		const CCompilerASTNodeFunction	*op = static_cast<const CCompilerASTNodeFunction*>(node);
		EXPECT_EQ(op->OperatorCode(), o.m_Code) << o.m_Text;
		EXPECT_TRUE(op->Name().Empty());
	}
}

TEST_F(ParserKeywords, ConstructErrorsReportTheirCodes)
{
	// Constructs with one valid argument count report 116, and those that accept two counts,
	// setdim and remap, report 117. The requires errors tell a missing list (106) from a list that
	// does not hold exactly one expression (107). In the last case the closing parenthesis belongs
	// to the inner list, so the outer one is still open at the end of the text.
	const SErrorCase	cases[] =
	{
		{ "iif(m, 1)", 116, "syntax error: 'iif' function expects 3 parameters, got 2" },
		{ "select(1, 2)", 116, "wrong parameter count (2), expected: 3" },
		{ "permute(v)", 116, "syntax error: 'permute' function expects 2 parameters, got 1" },
		{ "getdim(v, 2)", 116, "syntax error: 'getdim' function expects 1 parameters, got 2" },
		{ "setdim(v)", 117, "syntax error: 'setdim' function expects 2 or 3 parameters, got 1" },
		{ "remap(x, 2, 3, 4)", 117, "syntax error: 'remap' function expects 3 or 5 parameters, got 4" },
		{ "function float f(float a) requires(a, b) { a; }", 107, "'function': improper use of the 'requires' keyword" },
		{ "function float f(float a) requires a { a; }", 106, "'function' syntax error: expecting expression list after 'requires'" },
		{ "function float f(float a)", 108, "'function' syntax error: expecting function body" },
		{ "function f(float a) { a; }", 100, "'function' syntax error: expecting return type" },
		{ "function float (float a) { a; }", 101, "'function' syntax error: expecting identifier" },
		{ "function float operator ()(float a) { a; }", 103, "'function' syntax error: invalid operator token" },
		{ "function float operator [(float a) { a; }", 104, "'function' operator syntax error: '[' without matching ']'" },
		{ "function float operator @(float a) { a; }", 102, "'function' syntax error: invalid operator" },
		{ "function float f { a; }", 105, "'function' syntax error: expecting parameter list" },
		{ "function float f(a) { a; }", 143, "syntax error in parameter declaration: expecting type name" },
		{ "function float f(float) { a; }", 144, "syntax error in parameter declaration: expecting parameter name" },
		{ "function float f(float a b) { a; }", 148, "syntax error in parameter declaration: too many initializers" },
		{ "function float f(float a; b) { a; }", 149, "syntax error in parameter declaration: expecting ',' or ')'" },
		{ "function float f(float a", 114, "unexpected end of file: mismatching '('" },
		{ "version() {}", 111, "syntax error: in 'version' parameter list: invalid or empty parameter (keyword expects at least one parameter)" },
		{ "version a", 129, "syntax error: expecting '(' after 'version'" },
		{ "version(x y) a;", 112, "syntax error: in 'version' parameter list: expecting ',' or ')', got: 'y'" },
		{ "version(x) a = 1; b", 113, "syntax error: missing ';'" },
		{ "typeof a", 109, "'typeof' syntax error: expecting '(', usage: 'typeof(_expression_)'" },
		{ "typeof(a, b) c", 115, "syntax error: 'typeof' construct expects a single parameter, got 2" },
		{ "f(1", 139, "unexpected end of file: mismatching '('" },
		{ "select(a, (b, c)", 139, "unexpected end of file: mismatching '('" },
	};
	for (const SErrorCase &c : cases)
	{
		const std::vector<u32>	codes = CodesOf(c.m_Text);
		// Stops the test before codes[0] is read from an empty list. Messages after the first are
		// allowed and not compared.
		ASSERT_FALSE(codes.empty()) << c.m_Text;
		EXPECT_EQ(codes[0], c.m_Code) << c.m_Text << ": " << Text(0);
		// CodesOf leaves its messages in the context, where Head and Text read them.
		EXPECT_EQ(Head(0), c.m_Head) << c.m_Text;
	}
}

// Called without its parenthesis (the parser only does so for keywords that
// do not require one), version reports 110.
TEST_F(ParserKeywords, VersionWithoutAListReports110)
{
	const char	*text = "a";
	SCompilerParseCursor	cursor;
	// Text, line and position all start at the same character, and the end lies one past it. The
	// text has no opening parenthesis, which is the situation under test.
	cursor.m_TextStart = cursor.m_LineStart = cursor.m_Position = text;
	cursor.m_End = text + 1;
	CCompilerParser	parser;
	parser.Init(&m_Env, &m_Ctx);
	const SCompilerParserKeyword	*keyword = m_Env.FindKeyword(CStringView("version"));
	ASSERT_NE(keyword, nullptr);
	u8					terminator = 0;
	CCompilerASTNode	*node = nullptr;
	EXPECT_FALSE(CCompilerParser::ParseVersionKeyword(&parser, *keyword, cursor, terminator, node));
	// A failing callback returns false and also sets the terminator to 1; it was 0 before the
	// call, so the change comes from the callback.
	EXPECT_EQ(terminator, 1);
	ASSERT_EQ(Codes(), (std::vector<u32>{ 110 }));
	EXPECT_EQ(Head(0), "syntax error: 'version' keyword expects a parameter list");
}
