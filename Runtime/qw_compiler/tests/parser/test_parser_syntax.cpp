/*
 * Covers the parser's grammar: operator grouping, literals, statements, qualifiers, error codes
 * and the wording of messages. Each test feeds text to the fixture's parser and reads back the
 * dumped tree, the node locations or the messages left in the shared context. An empty script and
 * a failed parse both return null, and the messages tell them apart. The last tests hold the
 * nesting limits at their exact boundary and run the deepest accepted argument nesting on a thread
 * with a small stack.
 */
#include "parser_fixture.h"

#include <pthread.h>

using namespace Flarewisp;
using namespace QwParserTest;

namespace
{
#if defined(QW_SANITIZED_BUILD)
	constexpr size_t	kSmallStack = 512 * 1024;		// sanitizers grow every frame
#else
	constexpr size_t	kSmallStack = 64 * 1024;		// a worker thread's default
#endif

	class ParserSyntax : public CParserTest {};

	struct STreeCase
	{
		const char	*m_Text;
		const char	*m_Tree;
	};
}

TEST_F(ParserSyntax, ExpressionsAndStatementsGroupByPrecedence)
{
	// A single statement comes back as itself, while several at the top level are wrapped in a
	// scope. Braces produce a scope even around one statement. Literals are folded to their
	// values: 'A' is 65, 0x1F is 31 and 0b101 is 5.
	const STreeCase	cases[] =
	{
		{ "a = b = c", "(= (= a b) c)" },				// assignments are not right-associative
		{ "a < b == c", "(== (< a b) c)" },				// the comparisons share one level
		{ "a + b * -c", "(+ a (* b (- c)))" },
		{ "- - a", "(- (- a))" },
		{ "x = 1; -y;", "{(= x 1); (- y)}" },			// top-level statements
		{ "a b", "{a; b}" },
		{ "{ a = 1; }", "{(= a 1)}" },
		{ "{ a = 1 }", "{(= a 1)}" },
		{ "{ {a;} b; }", "{{a}; b}" },
		{ "x += 2", "(+= x 2)" },
		{ "a=-b", "(= a (- b))" },
		{ "(a)==b", "(== a b)" },						// a bracket before '=' is no compound operator
		{ "v[1] = 2", "(= ([] v 1) 2)" },				// the index operator
		{ "a.b[i + 1]", "([] (. a .b) (+ i 1))" },
		{ "v.0101", "(. v .0101)" },
		{ "v.xyz.x", "(. (. v .xyz) .x)" },
		{ "f(a, b + 1)", "f(a, (+ b 1))" },
		{ "f(a,)", "f(a)" },							// a trailing comma
		{ "f()", "f()" },
		{ "x = 'A'", "(= x 65)" },
		{ "x = '\\n'", "(= x 110)" },
		{ "x = 0x1F + 0b101", "(= x (+ 31 5))" },
		{ "x = 2.5h", "(= x 2.5f)" },
		{ "float3 p(1, 2, 3)", "LocalConstruction(1, 2, 3, null, local float3 p)" },
		{ "float3(1, 2, 3)", "LocalConstruction(1, 2, 3, null, local float3 )" },
		{ "int i", "local int i" },
		{ "float3.x", "(. float3 .x)" },
	};
	for (const STreeCase &c : cases)
	{
		m_Ctx.Clear();
		m_Ctx.CCompilerMessageStream::Clear();
		EXPECT_EQ(Tree(c.m_Text), c.m_Tree) << c.m_Text;
		EXPECT_EQ(m_Ctx.Count(), 0u) << c.m_Text << ": " << Text(0);
	}
}

TEST_F(ParserSyntax, ErrorsStopTheParseWithTheirCode)
{
	// Holds the complete list of codes in the order reported, so an extra follow-up message fails
	// the case as well.
	struct SCase
	{
		const char				*m_Text;
		std::vector<u32>		m_Codes;
	};
	// An error inside an argument list is reported first by the argument and then by the call: f(a
	// b) gives 140, then 132. An unclosed scope likewise gives 121 and then 137.
	const SCase	cases[] =
	{
		{ "f(a b)", { 140, 132 } },
		{ "{ a = 1;", { 121, 137 } },
		{ "}", { 125 } },
		{ "a )", { 120 } },
		{ "a ]", { 119 } },
		{ "x = .5", { 136 } },								// a number needs a leading digit
		{ "a!b", { 136 } },									// '!' after an operand
		{ "[x] = 1", { 136 } },								// '[' in prefix position
		{ "x +== y", { 136 } },								// "+=" then '=' in prefix position
		{ "a === b", { 136 } },								// "==" has no assignment form
		{ "a < =b", { 136 } },
		{ "v.2", { 127 } },
		{ "float = 1", { 128 } },
		{ "x = \"abc\";", { 134 } },
		{ "x = 'ab'", { 135 } },
		{ "x = ''", { 135 } },
		{ "select x", { 129 } },
		{ "a + ", { 137 } },
		{ "v[a b]", { 137 } },								// an index is one expression
		{ "v[]", { 136 } },
		{ "()", { 137 } },									// a failure never passes for an empty script
		{ "f(\"a,b\")", { 134, 132 } },						// the argument scan skips the string
	};
	for (const SCase &c : cases)
	{
		EXPECT_EQ(CodesOf(c.m_Text), c.m_Codes) << c.m_Text << ": " << Text(0);
		EXPECT_TRUE(m_Ctx.HasErrors()) << c.m_Text;
	}
}

TEST_F(ParserSyntax, MessageTextsAndExcerpts)
{
	EXPECT_EQ(CodesOf("v.01xyz"), (std::vector<u32>{ 127 }));
	EXPECT_EQ(Text(0), "invalid swizzle code: '01xyz'");

	EXPECT_EQ(CodesOf("x = \"0123456789abcdefXYZ"), (std::vector<u32>{ 133 }));
	// A string without an end is quoted up to sixteen characters and then cut with dots. The
	// shorter one below fits and gets none.
	EXPECT_EQ(Head(0), "syntax error: expecting end of string started here: \"0123456789abcdef...\"");
	EXPECT_EQ(CodesOf("x = \"short"), (std::vector<u32>{ 133 }));
	EXPECT_EQ(Head(0), "syntax error: expecting end of string started here: \"short\"");

	// The look-alike minus sign names itself and its replacement.
	EXPECT_EQ(CodesOf("a = b \xE2\x88\x92 c"), (std::vector<u32>{ 136 }));
	// E2 88 92 is the UTF-8 form of U+2212. The message has to repeat all three bytes, since one
	// of them alone would not be valid text.
	EXPECT_EQ(Head(0), "syntax error: invalid character '\xE2\x88\x92' (unicode minus sign), did you mean '-' ?");
	EXPECT_EQ(CodesOf("a = b @ c"), (std::vector<u32>{ 136 }));
	// The caret must stand under the offending character. The text before the excerpt takes 11
	// columns and the '@' is at position 6, so 17 spaces come first.
	EXPECT_EQ(Text(0), "syntax error: invalid character '@'\n    here: \"a = b @ c\"\n                 ^");
	EXPECT_EQ(m_Ctx[0].m_Location.m_Position, 6u);
	EXPECT_EQ(m_Ctx[0].m_Location.m_LineWord, 1u << 17);

	// Twelve characters before the position: the excerpt starts there after "...".
	EXPECT_EQ(CodesOf("float a = b c @"), (std::vector<u32>{ 136 }));
	// The '@' is at position 14, so the excerpt begins at 2 and loses "fl". The three dots shift
	// the caret too: 11 + 3 + 12 = 26 spaces.
	EXPECT_EQ(Text(0), "syntax error: invalid character '@'\n    here: \"...oat a = b c @\"\n                          ^");
	// At most 24 characters, blank runs shown as one space, on the second line.
	EXPECT_EQ(CodesOf("x;\ny =   1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 @"), (std::vector<u32>{ 136 }));
	EXPECT_EQ(Text(0), "syntax error: invalid character '@'\n    here: \"...+ 7 + 8 + 9 @\"\n                          ^");
	// Lines count from 0, so the second line is 1.
	EXPECT_EQ(m_Ctx[0].m_Location.Line(), 1u);
	EXPECT_EQ(CodesOf("a = 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10"), (std::vector<u32>{}));
	EXPECT_EQ(CodesOf("ab @ cdefghijklmnopqrstuvwxyz0123456789"), (std::vector<u32>{ 136 }));
	// The cut falls after 24 characters, at the letter u. Nothing was dropped in front, so the
	// caret stays at 11 + 3 = 14.
	EXPECT_EQ(Text(0), "syntax error: invalid character '@'\n    here: \"ab @ cdefghijklmnopqrstu...\"\n              ^");
}

TEST_F(ParserSyntax, FloatLiteralsNearKnownConstantsGetAHint)
{
	const struct { const char *m_Text; const char *m_Hint; } cases[] =
	{
		{ "x = 3.1415927;", "pi" },
		{ "x = 3.14159265;", "pi" },
		{ "x = 1.5707964;", "pi/2" },
		{ "x = 6.2831855;", "2*pi" },
		{ "x = 1.618034;", "phi" },
		{ "x = 1.4142135;", "sqrt(2)" },
		{ "x = 2.7182817;", "exp(1)" },
	};
	for (const auto &c : cases)
	{
		EXPECT_EQ(CodesOf(c.m_Text), (std::vector<u32>{ 2100 })) << c.m_Text;
		// The fixed part is 16 characters before the name and 3 after it, hence 19 plus the length
		// of the name. Including the closing quote keeps "pi" from matching "pi/2". The typed
		// number that follows is left out because it differs from case to case.
		EXPECT_EQ(Head(0).substr(0, 19 + strlen(c.m_Hint)), "Consider using '" + std::string(c.m_Hint) + "' i") << c.m_Text;
		EXPECT_FALSE(m_Ctx.HasErrors());
	}
	EXPECT_EQ(CodesOf("x = 3.1415927;"), (std::vector<u32>{ 2100 }));
	// The literal is printed with six decimals, so 3.1415927 appears as 3.141593.
	EXPECT_EQ(Head(0), "Consider using 'pi' instead of manually typing '3.141593'");
	// Level 0 is the hint level, below the level 1 of the repeated qualifier; neither one sets
	// HasErrors.
	EXPECT_EQ(m_Ctx[0].m_Level, 0);
	for (const char *quiet : { "x = 0.0;", "x = 1.0;", "x = 2.5;", "x = 3;" })
		EXPECT_EQ(CodesOf(quiet), (std::vector<u32>{})) << quiet;
}

TEST_F(ParserSyntax, LocationsOfLiteralsAndNames)
{
	CCompilerASTNode	*root = Parse("a = 12.5;\n  bc = 7");
	// Also guards the casts below, which rely on a scope holding two operators.
	ASSERT_EQ(Dump(root), "{(= a 12.5f); (= bc 7)}");
	const CCompilerASTNodeScope		*scope = static_cast<const CCompilerASTNodeScope*>(root);
	const CCompilerASTNodeOperator	*first = static_cast<const CCompilerASTNodeOperator*>(scope->Statement(0));
	const CCompilerASTNodeOperator	*second = static_cast<const CCompilerASTNodeOperator*>(scope->Statement(1));
	// A number: bit 16 and its length from bit 17.
	EXPECT_EQ(first->Operand(1)->Location().m_Position, 4u);
	EXPECT_EQ(first->Operand(1)->Location().m_LineWord, (4u << 17) | (1u << 16));
	// The operator token and a name on the second line.
	EXPECT_EQ(first->Location().m_Position, 2u);
	EXPECT_EQ(first->Location().m_LineWord, 1u << 17);
	// Positions count from the start of the whole text, not of the line: the line break is at 9
	// and two blanks follow, which puts bc at 12.
	EXPECT_EQ(second->Operand(0)->Location().m_Position, 12u);
	EXPECT_EQ(second->Operand(0)->Location().m_LineWord, (2u << 17) | 1u);
	EXPECT_TRUE(second->Operand(0)->Location().IsTextForm());
}

TEST_F(ParserSyntax, EmptyTextsGiveNullSilently)
{
	EXPECT_EQ(Parse(""), nullptr);
	EXPECT_EQ(Parse("  \n\t "), nullptr);
	const CString	stripped = CCompilerParser::StripComments(CStringView("// only a comment\n/* and\r\na block */"));
	// Comments go but line breaks stay: one after the line comment, and one for the \r\n inside
	// the block. Lines reported later therefore still match the source.
	EXPECT_EQ(std::string(stripped.Str()), "\n\n");
	EXPECT_EQ(Parse(stripped.Str()), nullptr);
	EXPECT_EQ(m_Ctx.Count(), 0u);
	// Each \r\n and each lone \r becomes one \n. A block comment leaves nothing in its place, so
	// the blanks on both sides of it remain.
	EXPECT_EQ(std::string(CCompilerParser::StripComments(CStringView("a = 1; // c\r\nb /* x */ = 2;\rc")).Str()), "a = 1; \nb  = 2;\nc");
}

TEST_F(ParserSyntax, QualifiersAndRepeatedQualifiers)
{
	// A repeated qualifier is reported, but the declaration is still built.
	EXPECT_EQ(Tree("const const float a"), "local float a");
	ASSERT_EQ(Codes(), (std::vector<u32>{ 1100 }));
	EXPECT_EQ(Head(0), "same type qualifier used more than once : 'const'");
	EXPECT_EQ(m_Ctx[0].m_Level, 1);
	EXPECT_FALSE(m_Ctx.HasErrors());
	m_Ctx.CCompilerMessageStream::Clear();
	CCompilerASTNode	*local = Parse("stream noread float3 v");
	ASSERT_NE(local, nullptr);
	const CCompilerASTNodeTypename	*type = static_cast<const CCompilerASTNodeTypename*>(static_cast<CCompilerASTNodeDataView*>(local)->TypeNode());
	// Two qualifiers, two bits: the flags are gathered from all the words in front of the type.
	EXPECT_EQ(type->AccessFlags(), 0x5u);
	// The location is that of the type name itself, past the 14 characters of the qualifiers and
	// their blanks, with the six letters of float3 as its length.
	EXPECT_EQ(type->Location().m_Position, 14u);
	EXPECT_EQ(type->Location().m_LineWord, 6u << 17);
}

// Hostile nesting stops with 160 instead of recursing or rescanning without bound.
TEST_F(ParserSyntax, DeepNestingStopsTheParse)
{
	// Repeats the opening text n times, then puts the inner text, then the closing text n times.
	// With n = 2, "(" and "a" give ((a)).
	auto	nested = [](const char *open, const char *inner, const char *close, u32 n)
	{
		std::string	s;
		for (u32 i = 0; i < n; ++i)
			s += open;
		s += inner;
		for (u32 i = 0; i < n; ++i)
			s += close;
		return s;
	};
	// 128 levels are accepted and 129 are not, so a change of the limit by one is noticed here.
	EXPECT_EQ(CodesOf(nested("(", "a", ")", 128).c_str()), (std::vector<u32>{}));
	EXPECT_EQ(CodesOf(nested("(", "a", ")", 129).c_str()), (std::vector<u32>{ 160 }));
	EXPECT_EQ(Head(0), "nesting too deep (more than 128 levels)");
	EXPECT_EQ(CodesOf(nested("f(", "a", ")", 128).c_str()), (std::vector<u32>{}));
	EXPECT_EQ(CodesOf(nested("f(", "a", ")", 129).c_str()), (std::vector<u32>{ 160 }));
	EXPECT_EQ(CodesOf(nested("{", "a;", "}", 129).c_str()), (std::vector<u32>{ 160 }));
	EXPECT_EQ(CodesOf(nested("version(x) ", "a;", ";", 200).c_str()), (std::vector<u32>{ 160 }));
	// With nothing closed, the limit has to act on the way down. A parser that first looked for
	// the matching bracket would rescan the rest of the text at each level.
	EXPECT_EQ(CodesOf(nested("(", "", "", 100000).c_str()), (std::vector<u32>{ 160 }));
	EXPECT_EQ(CodesOf(nested("f(", "", "", 100000).c_str()), (std::vector<u32>{ 160 }));
	EXPECT_EQ(CodesOf(nested("f(", "a", ")", 100000).c_str()), (std::vector<u32>{ 160 }));
	// An operator tree deeper than typing accepts.
	std::string	chain = "a";
	// There are no brackets here, so the nesting of 128 is not reached. The additions group to the
	// left and make a tree about 300 operators deep, past the separate limit of 256 that reports
	// the same code.
	for (u32 i = 0; i < 300; ++i)
		chain += " + a";
	EXPECT_EQ(CodesOf(chain.c_str()), (std::vector<u32>{ 160 }));
	EXPECT_EQ(Head(0), "nesting too deep (more than 256 levels)");
}

// The deepest accepted nesting of argument lists parses on a worker-sized
// stack; deeper sub-parses that would use more of it stop with 160.
TEST_F(ParserSyntax, DeepestNestingFitsASmallStack)
{
	std::string	text;
	// Alternating the two forms puts the nested call in second place and in first place by turns,
	// so both ways into an argument list are on the stack.
	for (u32 i = 0; i < 128; ++i)
		text += i % 2 == 0 ? "f(1, " : "g(";
	text += "a";
	for (u32 i = 0; i < 128; ++i)
		text += ")";
	// Carries pointers to the fixture's objects into the thread. The main thread does not touch
	// them until the join, so no lock is needed.
	struct SJob
	{
		SCompilerEnvironment	*m_Env;
		CCompilerASTContext		*m_Ctx;
		const char				*m_Text;
		CCompilerASTNode		*m_Out;
	};
	SJob			job = { &m_Env, &m_Ctx, text.c_str(), nullptr };
	pthread_attr_t	attr;
	pthread_attr_init(&attr);
	pthread_attr_setstacksize(&attr, kSmallStack);
	pthread_t		thread;
	// A lambda without captures converts to the plain function pointer that pthread_create takes,
	// so its data has to travel through the void pointer.
	ASSERT_EQ(pthread_create(&thread, &attr, [](void *p) -> void*
	{
		SJob			*j = static_cast<SJob*>(p);
		// The parser object and all its recursion live on the small stack, which is what the test
		// measures.
		CCompilerParser	parser;
		parser.Init(j->m_Env, j->m_Ctx);
		j->m_Out = parser.Parse(j->m_Text);
		return nullptr;
	}, &job), 0);
	// The join has to come before m_Out is read and before job leaves its scope, since the thread
	// writes into it. The result is checked here, on the main thread.
	pthread_join(thread, nullptr);
	pthread_attr_destroy(&attr);
	EXPECT_NE(job.m_Out, nullptr);
	EXPECT_EQ(m_Ctx.Count(), 0u) << Text(0);
}
