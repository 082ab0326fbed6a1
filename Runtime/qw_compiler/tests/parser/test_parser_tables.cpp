/*
 * Checks the static tables that operator matching in the expression parser rests on: which token a
 * text gives in a context, what is stored per token about precedence, closers and compound forms,
 * and the lookups for look-alike characters and type qualifiers. The tables are built and freed
 * through static calls, so their state is not tied to one test object. The last two tests free
 * them and build them again before they end.
 */
#include "parser_fixture.h"

#include "cp_parser_tables.h"

#include "containers_failing_alloc.h"

using namespace Flarewisp;
using namespace QwParserTest;

namespace
{
	class ParserTables : public CParserTest {};

	// Length is cleared first, so a case that expects 0 for a failed match does not depend on
	// MatchOperator writing it.
	s32		Match(const char *text, u32 context, u32 &length)
	{
		length = 0;
		return CCompilerParser::MatchOperator(text, length, context);
	}
}

TEST_F(ParserTables, TokensDependOnTheirContext)
{
	// Context 0 is the position after an operand, 1 the position where an operand is due: "++"
	// gives token 5 in the first and 8 in the second. Token -1 means no match and goes with length
	// 0.
	struct SCase
	{
		const char	*m_Text;
		u32			m_Context;
		s32			m_Token;
		u32			m_Length;
	};
	// The longest operator that the context allows wins: "<<=" takes three characters, but "&&x"
	// in context 1 takes one, as only "&" exists as a prefix. A space ends the match, so "< =b"
	// gives 22 and not 23.
	const SCase	cases[] =
	{
		{ "=-b", 0, 34, 1 }, { "-b", 1, 11, 1 },			// 'a=-b'
		{ "<=b", 0, 23, 2 },
		{ "< =b", 0, 22, 1 }, { "=b", 0, 34, 1 },			// 'a< =b'
		{ "+== y", 0, 35, 2 }, { "= y", 1, -1, 0 },		// 'x +== y'
		{ "==", 0, 26, 2 }, { "<<=", 0, 44, 3 }, { ">>", 0, 21, 2 }, { "|=", 0, 42, 2 }, { "||", 0, 33, 2 },
		{ "&&", 0, 32, 2 }, { "&x", 1, 13, 1 }, { "&&x", 1, 13, 1 }, { "!=", 0, 27, 2 }, { "!x", 1, 31, 1 }, { "!x", 0, -1, 0 },
		{ "++", 0, 5, 2 }, { "++", 1, 8, 2 }, { "--", 1, 9, 2 }, { "+-", 0, 17, 1 }, { "<>", 0, 22, 1 },
		{ "*p", 1, 12, 1 }, { "*=", 0, 38, 2 }, { "~", 1, 7, 1 }, { "~=", 0, 37, 2 },
		{ "[", 0, 2, 1 }, { "[", 1, -1, 0 }, { ".", 1, -1, 0 }, { "/", 1, -1, 0 }, { ";", 1, 46, 1 }, { "}", 0, 48, 1 },
		{ ",", 0, -1, 0 }, { "?", 0, -1, 0 }, { "#", 1, -1, 0 },
	};
	for (const SCase &c : cases)
	{
		u32	length = 0;
		EXPECT_EQ(Match(c.m_Text, c.m_Context, length), c.m_Token) << c.m_Text << " in context " << c.m_Context;
		EXPECT_EQ(length, c.m_Length) << c.m_Text;
	}
}

TEST_F(ParserTables, PrecedenceRowsAndClosers)
{
	// Token 34 is the '=' and token 11 the prefix minus of the cases above.
	EXPECT_EQ(Compiler::TokenPrecedence(14), 5u);
	EXPECT_EQ(Compiler::TokenPrecedence(34), 16u);
	EXPECT_TRUE(Compiler::TokenRightAssociative(11));
	EXPECT_FALSE(Compiler::TokenRightAssociative(34));
	EXPECT_TRUE(Compiler::TokenPrefixFollows(0));
	EXPECT_FALSE(Compiler::TokenPrefixFollows(1));
	EXPECT_EQ(Compiler::TokenPrecedenceByte(48), 26u);
	// Rows are numbered apart from tokens: '[' is token 2 but row 6, the row whose name is
	// "operator[]" below.
	EXPECT_EQ(Compiler::TokenOperatorRow(2), 6u);
	EXPECT_EQ(Compiler::TokenOperatorRow(31), 31u);
	EXPECT_EQ(Compiler::TokenOperatorRow(46), 44u);
	EXPECT_EQ(Compiler::TokenClosing(0), 1);
	EXPECT_EQ(Compiler::TokenClosing(47), 48);
	EXPECT_EQ(Compiler::TokenClosing(4), -1);
	// -1 means no compound form: '==' (26) has none, while token 30 leads to 42, the '|=' matched
	// above.
	EXPECT_EQ(Compiler::TokenCompoundAssignment(26), -1);
	EXPECT_EQ(Compiler::TokenCompoundAssignment(30), 42);
	// Every operator row has its interned function name (filled by the
	// compiler's start-up beside the tables).
	Compiler::BuildOperatorFunctionNames();
	EXPECT_EQ(Compiler::OperatorFunctionName(17), CStringId("operator << "));
	EXPECT_EQ(Compiler::OperatorFunctionName(0), CStringId("operator + "));
	EXPECT_EQ(Compiler::OperatorFunctionName(6), CStringId("operator[]"));
	EXPECT_TRUE(Compiler::OperatorFunctionName(44).Empty());
}

TEST_F(ParserTables, LookAlikesAndQualifiers)
{
	EXPECT_EQ(Compiler::LookAlikeCount(), 36u);
	const Compiler::SLookAlikeChar	*minus = Compiler::FindLookAlike("\xE2\x88\x92", 3);
	ASSERT_NE(minus, nullptr);
	EXPECT_STREQ(minus->m_Description, "unicode minus sign");
	EXPECT_STREQ(minus->m_Suggestion, "-");
	EXPECT_STREQ(Compiler::FindLookAlike("\xCF\x80", 2)->m_Suggestion, "pi");
	// The first two bytes of the minus sign must not match, since an entry is compared over its
	// whole length.
	EXPECT_EQ(Compiler::FindLookAlike("\xE2\x88", 2), nullptr);
	EXPECT_EQ(Compiler::TypeQualifierFlag("noread", 6), 0x1u);
	EXPECT_EQ(Compiler::TypeQualifierFlag("const", 5), 0x2u);
	EXPECT_EQ(Compiler::TypeQualifierFlag("stream", 6), 0x4u);
	// A qualifier must match in full; the leading "const" is not enough.
	EXPECT_EQ(Compiler::TypeQualifierFlag("constant", 8), 0u);
}

// Start-up and shutdown may build or free twice; a freed table leaves the
// parser failing cleanly instead of reading freed memory.
TEST_F(ParserTables, BuildAndFreeAreRepeatable)
{
	EXPECT_TRUE(CCompilerParser::BuildLookupTables());
	EXPECT_TRUE(CCompilerParser::BuildLookupTables());
	CCompilerParser::FreeLookupTables();
	CCompilerParser::FreeLookupTables();
	EXPECT_FALSE(Compiler::LexerTablesReady());
	u32	length = 0;
	// Without tables a valid operator gives the same -1 as unknown text.
	EXPECT_EQ(CCompilerParser::MatchOperator("+", length, 0), -1);
	EXPECT_EQ(Parse("a = 1"), nullptr);
	EXPECT_TRUE(m_Ctx.HasErrors());
	ASSERT_TRUE(CCompilerParser::BuildLookupTables());
}

// Start-up fails cleanly, with its log line, when the block cannot be had.
TEST_F(ParserTables, BuildFailsWithoutMemory)
{
	CCompilerParser::FreeLookupTables();
	{
		QwTest::CScopedCapture	capture;
		bool					built;
		{
			// The inner scope ends the failing allocator before the results are checked, while the
			// capture stays open to be read.
			CScopedFailingAlloc	failing(0, 3000);
			built = CCompilerParser::BuildLookupTables();
		}
		EXPECT_FALSE(built);
		EXPECT_FALSE(Compiler::LexerTablesReady());
		EXPECT_EQ(QwCompilerTest::CompilerLines(capture), (std::vector<std::string>{ "failed allocating parser lookup tables" }));
	}
	ASSERT_TRUE(CCompilerParser::BuildLookupTables());
}
