// The text kind: content hash blocks, the empty-external-text warning, and
// "samplerText" with the rebinding of its members.
#include "kinds_test.h"

#include "cp_ir_value_range.h"

#include <cmath>

using namespace QwSamplersTest;

namespace
{
	// Each test gets a fresh text node and edits its descriptor directly. The base SetUp comes
	// first because the node is created in its graph. m_Desc is a plain pointer obtained from the
	// node and holds no reference, while m_Node keeps the node alive for the whole test.
	class TextKind : public KindsTest
	{
	protected:
		void	SetUp() override
		{
			KindsTest::SetUp();
			m_Node = CParticleNodeSamplerData_Text::CreateNode(m_Graph.Get());
			ASSERT_NE(m_Node, nullptr);
			m_Desc = m_Node->ResourceDesc_Text();
			ASSERT_NE(m_Desc, nullptr);
		}

		TRefPtr<CParticleNodeSamplerData_Text>	m_Node;
		CResourceDescriptor_Text				*m_Desc = nullptr;
	};
}

// The expected input of the hash is four words (source, kerning, 0, 0), then the selected text,
// then the font path only if kerning is on. Inline with kerning gives 0, 1, 0, 0 and
// "samefonts/a.qwfm", 16 characters with no separator or terminator.
TEST_F(TextKind, ContentHashBlocks)
{
	typedef CResourceDescriptor_Text	D;
	// Both sources hold the same string, so only the source word can tell their hashes apart.
	m_Desc->m_InlineText = "same";
	m_Desc->m_ExternalResource = "same";
	m_Desc->m_FontFile = "fonts/a.qwfm";
	const struct { const char *m_Name; D::ESource m_Source; bool m_Kerning; u32 m_Block[4]; const char *m_Tail; }	cases[] =
	{
		{ "inline, kerning", D::Source_Inline, true, { 0, 1, 0, 0 }, "samefonts/a.qwfm" },
		{ "inline", D::Source_Inline, false, { 0, 0, 0, 0 }, "same" },
		{ "external, kerning", D::Source_External, true, { 1, 1, 0, 0 }, "samefonts/a.qwfm" },
		{ "external", D::Source_External, false, { 1, 0, 0, 0 }, "same" },
	};
	std::vector<std::string>	hashes;
	for (const auto &c : cases)
	{
		m_Desc->m_DataSource = c.m_Source;
		m_Desc->m_UseKerning = c.m_Kerning;
		std::vector<u8>	bytes;
		AppendWords(bytes, { c.m_Block[0], c.m_Block[1], c.m_Block[2], c.m_Block[3] });
		AppendBytes(bytes, c.m_Tail, strlen(c.m_Tail));
		EXPECT_EQ(SpecificHash(*m_Node), MD5Hex(bytes)) << c.m_Name;
		hashes.push_back(SpecificHash(*m_Node));
	}
	// External and Inline over equal strings still differ (the first block).
	EXPECT_NE(hashes[1], hashes[3]);
	// Without kerning the font file does not count; with it, it does.
	m_Desc->m_FontFile = "fonts/b.qwfm";
	// The descriptor still has the settings of the last case, external without kerning, so
	// hashes[3] is the one to compare with. The steps below build on this state and depend on
	// their order.
	EXPECT_EQ(SpecificHash(*m_Node), hashes[3]);
	m_Desc->m_UseKerning = true;
	EXPECT_NE(SpecificHash(*m_Node), hashes[2]);
	// The text of the source that is not selected does not count.
	m_Desc->m_InlineText = "other";
	m_Desc->m_FontFile = "fonts/a.qwfm";
	// With font a restored, the hash returns to the external kerning case even though the inline
	// text has changed.
	EXPECT_EQ(SpecificHash(*m_Node), hashes[2]);
}

// The warning needs three things at once: an external source, a path that is not empty, and loaded
// text of length 0. The last two rows each remove one of the first two conditions.
TEST_F(TextKind, OnlyAnExternalFileThatLoadedEmptyWarns)
{
	typedef CResourceDescriptor_Text	D;
	// The length is given separately because strlen would stop at the leading NUL and measure the
	// two-byte text as 0.
	const struct { D::ESource m_Source; const char *m_Path; const char *m_Loaded; u32 m_Length; bool m_Warns; }	cases[] =
	{
		{ D::Source_External, "texts/empty.txt", "", 0, true },
		{ D::Source_External, "texts/full.txt", "Hello", 5, false },
		{ D::Source_External, "texts/binary.txt", "\0\x01", 2, false },	// text that starts with a NUL byte is not empty
		{ D::Source_External, "", "", 0, false },
		{ D::Source_Inline, "texts/empty.txt", "", 0, false },
	};
	for (const auto &c : cases)
	{
		m_Desc->m_DataSource = c.m_Source;
		m_Desc->m_ExternalResource = c.m_Path;
		m_Desc->m_Text = CString::FromBuffer(c.m_Loaded, c.m_Length);
		CCompilerMessageStream	messages;
		m_Node->_CheckResource(messages);
		// Fatal, so that messages[0] is only read when a message exists.
		ASSERT_EQ(messages.Count(), c.m_Warns ? 1u : 0u) << c.m_Path;
		if (c.m_Warns)
		{
			EXPECT_EQ(messages[0].m_Code, 1612u);
			EXPECT_STREQ(messages[0].m_Text.Str(), "empty external text resource \"texts/empty.txt\"");
			// The message's origin is the node's own address, which links the warning to the node
			// that caused it.
			EXPECT_EQ(messages[0].m_Location.FirstOrigin(), u64(ureg(m_Node.Get())));
		}
	}
}

TEST_F(TextKind, MembersAndTheirBindingNames)
{
	const CCompilerTypeClass	*cls = m_S.Class("samplerText");
	ASSERT_NE(cls, nullptr);
	const char	*names[] = { "charCode", "charLineId", "charOffset", "lineOffset", "charCount", "lineCount" };
	const u32	overloads[] = { 2, 1, 1, 1, 2, 1 };
	ASSERT_EQ(cls->MemberFunctions().Count(), 6u);
	for (u32 m = 0; m < 6; ++m)
	{
		EXPECT_STREQ(cls->MemberFunctions()[m].m_Name.Str(), names[m]);
		ASSERT_EQ(cls->MemberFunctions()[m].m_Overloads.Count(), overloads[m]) << names[m];
		for (u32 o = 0; o < overloads[m]; ++o)
		{
			const SCompilerFunctionDecl	&decl = cls->MemberFunctions()[m].m_Overloads[o];
			EXPECT_EQ(decl.m_CallFlags, 0x2Cu);
			EXPECT_NE(decl.m_Binding[0], nullptr);
			EXPECT_NE(decl.m_Binding[1], nullptr);
			EXPECT_EQ(decl.m_Binding[2], nullptr);
			// For these members slot 3 points to a value range. The cast holds only under that
			// convention: the texel functions of the texture types leave the slot null.
			const SValueRange	&range = *static_cast<const SValueRange*>(decl.m_Binding[3]);
			// Members 2 and 3, charOffset and lineOffset, return floats with no upper bound; the
			// others return non-negative integers.
			EXPECT_EQ(range, m == 2 || m == 3 ? SValueRange::Floats(0.0f, INFINITY) : SValueRange::Ints(0, 2147483647)) << names[m];
		}
	}
	// Declaring the type again in the same environment is refused and must not append a second set
	// of members.
	EXPECT_FALSE(CParticleNodeSamplerData_Text::DeclareScriptType(m_S.m_Env));
	EXPECT_EQ(cls->MemberFunctions().Count(), 6u);

	// Text symbols never carry a sampler; overridable ones keep the context.
	m_S.Declare(*m_Node, "text", false);
	m_S.Declare(*m_Node, "attr", true);
	ASSERT_NE(m_S.Symbol("text"), nullptr);
	EXPECT_EQ(m_S.Symbol("text")->m_Value, nullptr);
	EXPECT_EQ(m_S.Symbol("attr")->m_Kind, 2u);
	// Each call is tried on both symbols, with %s replaced by the symbol name. m_Fixed is the key
	// suffix expected for the symbol that is not overridable.
	const struct { const char *m_Call; const char *m_Fixed; }	cases[] =
	{
		{ "outI = %s.charCount();", "charCount" },
		{ "outI = %s.charCount(inI);", "charCount_int" },
		{ "outI = %s.lineCount();", "lineCount" },
		{ "outI = %s.charCode(inI);", "charCode_int" },
		{ "outI = %s.charCode(inI2);", "charCode_int2" },
		{ "outI2 = %s.charLineId(inI);", "charLineId_int" },
		{ "outF = %s.charOffset(inI, 2);", "charOffset_int_int" },
		{ "outF = %s.lineOffset(inI);", "lineOffset_int" },
	};
	for (const auto &c : cases)
	{
		for (const char *symbol : { "text", "attr" })
		{
			char	script[96];
			snprintf(script, sizeof(script), c.m_Call, symbol);
			const std::string	fixed = std::string("samplerText:") + c.m_Fixed;
			// For charCode(inI), "text" binds samplerText:charCode_int, while "attr" binds
			// samplerText:charCode_int_pCtxI because it still needs the context argument. The
			// first letter is enough to tell the two symbols apart.
			EXPECT_EQ(KeysAfter(script, kAllStagesAndSamplers), std::vector<std::string>{ symbol[0] == 't' ? fixed : fixed + "_pCtxI" }) << script;
		}
	}
}
