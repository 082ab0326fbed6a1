// The core nodes: static conditionals (defaults, hash shares, build-tag
// cleaning, display name and selection), pass-through, set-life and script
// (titles, hash, the prepared script text), annotation and debug check
// (defaults, scale arithmetic, field states, keywords, titles, message IDs).
#include "ps_test_scope.h"
#include "ps_project_settings.h"

#include "kr_text_match.h"

#include <gtest/gtest.h>
#include <string>

using namespace QwParticlesTest;

namespace
{
	namespace T = Nodegraph;

	template<typename V>
	void	Set(CBaseObject *object, const char *field, const V &value)
	{
		const u32	index = object->FindFieldIndex(field);
		// ASSERT_NE leaves Set alone, not the test that called it: a misspelt field is recorded as
		// a failure and the test runs on with the old value. Streaming the field name tells which
		// call it was.
		ASSERT_NE(index, kInvalidIndex) << field;
		// The value goes over by address, so its type must be the one the field stores. That is
		// why callers spell out s32(...), u32(...) or a whole array instead of passing a bare
		// literal.
		ASSERT_TRUE(object->SetField(index, &value)) << field;
	}

	// An empty string returns before its data pointer is used, so std::string is never built from
	// a pointer that may be null.
	std::string	Utf8(const CStringUnicode &s) { const CString u = s.ToUTF8(); return u.Empty() ? std::string() : std::string(u.Data(), u.Length()); }
	// A null string and an empty one both come out as "". A test that must tell them apart has to
	// look at Data() itself, as BuildTagCleaning does.
	std::string	Str(const CString &s) { return s.Data() != nullptr ? std::string(s.Data(), s.Length()) : std::string(); }
	// The text ends where m_Length says, not at a zero byte, so a trailing space stays visible to
	// the comparison. The result is held in k while its characters are copied out.
	std::string	Keywords(const CParticleNode &n) { const CParticleNode::SKeywords k = n.Keywords(); return std::string(k.Data() != nullptr ? k.Data() : "", k.m_Length); }
	std::string	DisplayName(const CParticleNode &n) { return Utf8(n.DisplayName()->FindEnglish().m_Text); }

	// The node hash of a node with no pin values: the header words, then
	// the class's share.
	std::string	NodeHash(const std::vector<u8> &share)
	{
		std::vector<u8>	bytes;
		AppendWords(bytes, { 1, 0 });
		// The share follows the header with no length or separator between them, so the expected
		// hash fits only if the class feeds exactly these bytes in this order.
		bytes.insert(bytes.end(), share.begin(), share.end());
		return MD5Hex(bytes);
	}

	CStringUnicode	Wide(const char *utf8) { return CStringUnicode::FromUTF8(utf8); }

	class CoreNodes : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			// A fatal failure here makes gtest skip the test body, while TearDown still runs; it
			// only resets pointers, which may still be null.
			ASSERT_TRUE(m_Scope.m_Ok);
			m_File.reset(new CScratchFile());
			m_Graph = m_File->New<CParticleNodeGraph>();
		}
		// The graph reference goes first, so that the fixture holds nothing from the file when the
		// file is destroyed.
		void	TearDown() override { m_Graph = nullptr; m_File.reset(); }

		// Declared first and therefore destroyed last: the file and the graph need the scope for
		// as long as they exist.
		CParticlesScope					m_Scope;
		std::unique_ptr<CScratchFile>	m_File;
		PParticleNodeGraph				m_Graph;
	};

	// Renders each pin as "name:type", so a single vector comparison covers the count, the order,
	// the names and the types. A null pin becomes "<null>" instead of being followed.
	std::vector<std::string>	PinNames(const CParticleNode *node, bool input)
	{
		std::vector<std::string>	v;
		const u32	count = input ? node->InputPinCount() : node->OutputPinCount();
		for (u32 i = 0; i < count; ++i)
		{
			// The two branches yield different pointer types. Casting one to the common base lets
			// the conditional convert the other.
			const CParticleNodePinAbstract	*pin = input ? static_cast<const CParticleNodePinAbstract*>(node->InputPin(i)) : node->OutputPin(i);
			v.push_back(pin != nullptr ? std::string(pin->SelfName().Data()) + ":" + T::kDataTypeInfos[pin->Type()].m_Name : "<null>");
		}
		return v;
	}
}

TEST_F(CoreNodes, CreationPinsTitlesAndKeywords)
{
	typedef std::vector<std::string>	V;
	struct SCase
	{
		PParticleNode	m_Node;
		V				m_Inputs;
		V				m_Outputs;
		const char		*m_Title;
		const char		*m_Keywords;
	};
	CParticleNodeGraph	*g = m_Graph.Get();
	// Building the array creates the nodes, all in the same graph. The node count after the loop
	// therefore equals the number of cases, which shows that CreateInGraph also lists the node.
	const SCase	cases[] =
	{
		{ CParticleNodeStaticTypeIf::CreateInGraph(g), { "Value:auto", "ValueB:auto", "TestType:auto" }, { "Value:auto" }, "TypeIf", "static type switch conditional" },
		{ CParticleNodeStaticBuildTagIf::CreateInGraph(g), { "Value:auto", "ValueIfFalse:auto" }, { "Value:auto" }, "BuildTagIf", "static build tag version switch conditional" },
		{ CParticleNodeStaticTest::CreateInGraph(g), { "Value:auto" }, { "Value:auto" }, "StaticTest", "static test conditional" },
		{ CParticleNodePassThrough::CreateInGraph(g), { "Value:auto" }, { "Value:auto" }, "Passthrough", "Passthrough" },
		{ CParticleNodeSetLife::CreateInGraph(g), { "Life:float" }, {}, "SetLife", "setlife" },
		{ CParticleNodeScript::CreateInGraph(g), {}, {}, "Script", "script" },
		{ CParticleNodeAnnotation::CreateInGraph(g), {}, {}, "Annotation", "annotation" },
		{ CParticleNodeDebugCheck::CreateInGraph(g, IParticleScene::DebugCheck_Assert), { "Condition:bool" }, {}, "Assert", "debug check assert" },
	};
	for (const SCase &c : cases)
	{
		// Fatal, because the checks below follow the pointer.
		ASSERT_NE(c.m_Node, nullptr) << c.m_Title;
		EXPECT_EQ(PinNames(c.m_Node.Get(), true), c.m_Inputs) << c.m_Title;
		EXPECT_EQ(PinNames(c.m_Node.Get(), false), c.m_Outputs) << c.m_Title;
		EXPECT_EQ(Utf8(c.m_Node->Title()), c.m_Title);
		EXPECT_EQ(Keywords(*c.m_Node), c.m_Keywords);
		EXPECT_TRUE(c.m_Node->IsBuilt());
		EXPECT_FALSE(Utf8(c.m_Node->Documentation()).empty()) << c.m_Title;
		EXPECT_EQ(c.m_Node->FindFieldIndex("NoSuchField"), kInvalidIndex);
	}
	EXPECT_EQ(m_Graph->NodeCount(), QW_ARRAY_COUNT(cases));
	EXPECT_EQ(CParticleNodeStaticTest::FindFieldIndex("NoSuchField"), kInvalidIndex);
	// The documentation can be had without a node, and both ways must give the same text.
	EXPECT_EQ(Utf8(CParticleNodeStaticTypeIf::StaticDocumentation()), Utf8(cases[0].m_Node->Documentation()));
	// Without a graph the creation fails with a null node.
	EXPECT_EQ(CParticleNodeStaticTypeIf::CreateInGraph(nullptr), nullptr);
}

//----------------------------------------------------------------------------
// Static conditionals

TEST_F(CoreNodes, StaticNodeDefaultsAndHashShares)
{
	PParticleNodeStaticTypeIf	typeIf = CParticleNodeStaticTypeIf::CreateInGraph(m_Graph.Get());
	PParticleNodeStaticTest		test = CParticleNodeStaticTest::CreateInGraph(m_Graph.Get());
	ASSERT_TRUE(typeIf != nullptr && test != nullptr);
	EXPECT_EQ(typeIf->m_TypeEqualTo, T::DataType_Float);
	// The share is the selected type as four bytes, lowest first: 9 for the default float, and 11
	// once the field is set to float3.
	EXPECT_EQ(HashHex(typeIf->GetHash()), NodeHash({ 9, 0, 0, 0 }));
	Set(typeIf.Get(), "TypeEqualTo", s32(T::DataType_Float3));
	EXPECT_EQ(HashHex(typeIf->GetHash()), NodeHash({ 11, 0, 0, 0 }));

	EXPECT_EQ(test->m_Test, 0u);
	EXPECT_EQ(test->m_CompareOp, 0u);
	EXPECT_EQ(test->m_CompareOpFrequency, 0u);
	EXPECT_EQ(test->m_TestExecStage, 1u);
	EXPECT_EQ(test->m_TestExecFrequency, 4u);
	std::vector<u8>	share;
	// The share holds Test, the compare operator in use, the operand in use and a zero. With Test
	// 0 the operand is the stage, here its default 1; the frequency default of 4 does not appear.
	AppendWords(share, { 0, 0, 1, 0 });
	const std::string	stage = HashHex(test->GetHash());
	EXPECT_EQ(stage, NodeHash(share));
	// Fields of the test not in use: dirty, same value.
	Set(test.Get(), "TestExecFrequency", u32(2));
	Set(test.Get(), "CompareOp_", u32(3));
	// Writing a field marks the hash dirty without asking whether the field counts at the moment.
	// Only the recomputation in GetHash shows that the value stayed the same.
	EXPECT_TRUE(test->IsHashDirty());
	EXPECT_EQ(HashHex(test->GetHash()), stage);
	EXPECT_EQ(test->ActiveCompareOp(), 0u);
	// State 0 goes with the operand in use and 2 with the one that is not. Switching Test to 1
	// below swaps the two.
	EXPECT_EQ(test->_StageTestFieldState(), 0u);
	EXPECT_EQ(test->_FrequencyTestFieldState(), 2u);
	Set(test.Get(), "Test", u32(1));
	share.clear();
	// With Test 1 the operator comes from CompareOp_ and the operand from TestExecFrequency. The 3
	// and the 2 written earlier, which had no effect under Test 0, now show up.
	AppendWords(share, { 1, 3, 2, 0 });
	EXPECT_EQ(HashHex(test->GetHash()), NodeHash(share));
	EXPECT_EQ(test->ActiveCompareOp(), 3u);
	EXPECT_EQ(test->_StageTestFieldState(), 2u);
	EXPECT_EQ(test->_FrequencyTestFieldState(), 0u);
	const HBO::CFieldDefinition	*stageField = test->GetFieldDefinition(CParticleNodeStaticTest::FindFieldIndex("TestExecStage"));
	// The field definition agrees with the state method: a stage field in state 2 is reported as
	// ignored for this node.
	EXPECT_TRUE(stageField->IsIgnored(test.Get()));
	// Any other Test: CompareOp and 0.
	Set(test.Get(), "Test", u32(9));
	share.clear();
	// The operator falls back to the stage operator, still 0, so the 3 in CompareOp_ stays out
	// although it is still stored.
	AppendWords(share, { 9, 0, 0, 0 });
	EXPECT_EQ(HashHex(test->GetHash()), NodeHash(share));
}

TEST_F(CoreNodes, BuildTagCleaning)
{
	struct SCase { const char *m_In; const char *m_Out; };
	// Outer whitespace is trimmed, then each byte that is not a letter, digit or underscore
	// becomes '_'. A leading digit is replaced, not prefixed: "3DS" gives "_DS", while the 5 that
	// ends "Play_Station_5" stays. The work is per byte, so the two UTF-8 bytes of an accented
	// letter give two underscores.
	const SCase	kCases[] =
	{
		{ " my tag ", "my_tag" }, { "3DS", "_DS" }, { "   ", "" }, { "\t\v\f\r\n", "" }, { "", "" }, { " Play Station 5 ", "Play_Station_5" },
		{ "5G", "_G" }, { "_x9", "_x9" }, { "a\xC3\xA9z", "a__z" }, { "\xC3\xA9", "__" }, { "a-b.c", "a_b_c" },
	};
	for (const SCase &c : kCases)
	{
		CString	s(c.m_In);
		SanitizeBuildTag(s);
		EXPECT_EQ(Str(s), c.m_Out) << c.m_In;
		EXPECT_EQ(s.Length(), strlen(c.m_Out));
	}
	CString	null;
	SanitizeBuildTag(null);
	// Cleaning must not turn a null string into an allocated empty one, so the pointer itself is
	// checked.
	EXPECT_EQ(null.Data(), nullptr);
	// A shared buffer is not written through.
	CString	shared(" x ");
	CString	other = shared;
	SanitizeBuildTag(other);
	EXPECT_EQ(Str(shared), " x ");
	EXPECT_EQ(Str(other), "x");
}

TEST_F(CoreNodes, BuildTagVersionsDisplayNameAndHash)
{
	PParticleNodeStaticBuildTagIf	node = CParticleNodeStaticBuildTagIf::CreateInGraph(m_Graph.Get());
	ASSERT_NE(node, nullptr);
	EXPECT_TRUE(node->m_Versions.Empty());
	EXPECT_EQ(DisplayName(*node), "");
	HBO::TFieldArray<CString>	versions;
	versions.PushBack(CString(" my tag "));
	versions.PushBack(CString("3DS"));
	versions.PushBack(CString("   "));
	// Computing the hash leaves the node clean, so the dirty mark checked further down can only
	// come from setting Versions.
	node->GetHash();
	// Setting the field cleans the entries and rebuilds the display name, so the array read back
	// differs from the one handed over.
	Set(node.Get(), "Versions", versions);
	ASSERT_EQ(node->m_Versions.Count(), 3u);
	EXPECT_EQ(Str(node->m_Versions[0]), "my_tag");
	EXPECT_EQ(Str(node->m_Versions[1]), "_DS");
	// A blank entry stays in the array as an empty string, which keeps the count at 3, but the
	// display name skips it and leaves no stray comma behind.
	EXPECT_EQ(Str(node->m_Versions[2]), "");
	EXPECT_EQ(DisplayName(*node), "my_tag, _DS");
	EXPECT_TRUE(node->IsHashDirty());
	CStringLocalized	custom(CStringLocalized::kEnglish, Wide("Mine"));
	Set(node.Get(), "CustomName", custom);
	// A custom name takes the place of the one built from the versions.
	EXPECT_EQ(DisplayName(*node), "Mine");

	// {"ab"} and {"a", "b"} hash apart: count word, then each entry with a zero byte.
	PParticleNodeStaticBuildTagIf	one = CParticleNodeStaticBuildTagIf::CreateInGraph(m_Graph.Get());
	PParticleNodeStaticBuildTagIf	two = CParticleNodeStaticBuildTagIf::CreateInGraph(m_Graph.Get());
	HBO::TFieldArray<CString>	ab;
	ab.PushBack(CString("ab"));
	HBO::TFieldArray<CString>	aAndB;
	aAndB.PushBack(CString("a"));
	aAndB.PushBack(CString("b"));
	Set(one.Get(), "Versions", ab);
	Set(two.Get(), "Versions", aAndB);
	std::vector<u8>	share;
	AppendWords(share, { 1 });
	// Three bytes for a two-letter text: the literal's terminating zero is part of the share. The
	// list of "a" and "b" feeds a count of 2 and then a, 0, b, 0 instead.
	AppendBytes(share, "ab", 3);
	EXPECT_EQ(HashHex(one->GetHash()), NodeHash(share));
	EXPECT_NE(HashHex(one->GetHash()), HashHex(two->GetHash()));

	// Read from a file: entries as stored, display name rebuilt at link.
	one->m_Versions[0] = CString("x y");
	// The entry was assigned straight into the array, past the cleaning that setting the field
	// performs, so the file carries "x y" with its space.
	const std::vector<u8>	bytes = WriteFile(m_File->Get(), false);
	// The references into the file are dropped before the file itself, so the loaded objects below
	// are the only ones in play.
	m_Graph = nullptr;
	node = one = two = nullptr;
	m_File.reset();
	PBaseObjectFile	loaded = LoadFile(bytes, "tests/loaded_tags.qwfx");
	ASSERT_NE(loaded, nullptr);
	bool	found = false;
	for (const PBaseObject &o : loaded->Objects())
	{
		const CParticleNodeStaticBuildTagIf	*n = HBO::Cast<CParticleNodeStaticBuildTagIf>(o.Get());
		// The other two tag nodes are in the file as well, so the node is recognised by its
		// content. The count is tested first because entry 0 exists only in a list that is not
		// empty.
		if (n != nullptr && n->m_Versions.Count() == 1 && Str(n->m_Versions[0]) == "x y")
		{
			found = true;
			EXPECT_EQ(DisplayName(*n), "x y");
		}
	}
	EXPECT_TRUE(found);
	loaded->Unload();
}

TEST_F(CoreNodes, BuildTagSelection)
{
	auto	list = [](std::initializer_list<const char*> names)
	{
		std::vector<CString>	v;
		for (const char *n : names)
			v.push_back(CString(n));
		return v;
	};
	auto	selects = [](const std::vector<CString> &versions, const std::vector<CString> &tags)
	{
		// The views only point into the two vectors, which must outlive the call; temporaries
		// passed as arguments do.
		return CParticleNodeStaticBuildTagIf::SelectsValue(TMemoryView<const CString>(versions.data(), u32(versions.size())),
														   TMemoryView<const CString>(tags.data(), u32(tags.size())));
	};
	const std::vector<CString>	desktop = list({ "mobile", "desktop" });
	struct SCase { std::vector<CString> m_Versions; bool m_Selects; };
	// Entries are tried in order and the first that decides ends the search. "all" and "1" select,
	// "none" and "0" refuse, the words in either case; other entries are case-sensitive wildcards
	// that must cover a whole tag. So { "0", "desktop" } refuses before "desktop" is looked at,
	// and "desk" alone does not match.
	const SCase	kCases[] =
	{
		{ list({ "desk*" }), true }, { list({ "Desktop" }), false }, { list({ "desktop" }), true }, { list({ "desk" }), false },
		{ list({ "d?sktop" }), true }, { list({ "*top" }), true }, { list({ "D*" }), false }, { list({ "ALL" }), true },
		{ list({ "1" }), true }, { list({ "None", "all" }), false }, { list({ "all", "none" }), true }, { list({ "0", "desktop" }), false },
		{ list({ "console", "mobile" }), true }, { list({}), false }, { list({ "" }), false }, { list({ "*" }), true },
	};
	for (const SCase &c : kCases)
		EXPECT_EQ(selects(c.m_Versions, desktop), c.m_Selects) << Str(c.m_Versions.empty() ? CString() : c.m_Versions[0]);
	// "ALL" selects even when no tag is set, whereas "*" still needs a tag to match.
	EXPECT_TRUE(selects(list({ "ALL" }), {}));
	EXPECT_FALSE(selects(list({ "*" }), {}));

	// Pathological patterns stay fast: the matcher backtracks to one point.
	std::string	pattern;
	// The pattern is 2000 times "a*" and then a b, against 4000 letters a. It can only fail, at
	// the missing b, and a matcher that retried each star would go through an exponential number
	// of splits. No time is measured: such a matcher would show as a test that hangs.
	for (u32 i = 0; i < 2000; ++i)
		pattern += "a*";
	pattern += "b";
	const std::vector<CString>	tags = { CString(std::string(4000, 'a').c_str()) };
	EXPECT_FALSE(selects({ CString(pattern.c_str()) }, tags));
}

//----------------------------------------------------------------------------
// Pass-through, set-life, script

TEST_F(CoreNodes, PassThroughPortalAndSetLifeCheck)
{
	PParticleNodePassThrough	p = CParticleNodePassThrough::CreateInGraph(m_Graph.Get());
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(Utf8(p->Documentation()), "Allows to reroute wires");
	// Taking the hash also clears the dirty mark, which the check after setting Portal relies on.
	const std::string	hash = HashHex(p->GetHash());
	Set(p.Get(), "Portal", true);
	EXPECT_EQ(Utf8(p->Title()), "Wire Portal");
	EXPECT_EQ(Utf8(p->Documentation()), "Teleports the wire to another location in the nodegraph");
	EXPECT_EQ(Utf8(CParticleNodePassThrough::StaticTitle(true)), "Wire Portal");
	// Portal changes the title and the documentation only. Setting it does not even mark the hash
	// dirty, unlike InfiniteLifeCheck below.
	EXPECT_FALSE(p->IsHashDirty());
	EXPECT_EQ(HashHex(p->GetHash()), hash);

	PParticleNodeSetLife	life = CParticleNodeSetLife::CreateInGraph(m_Graph.Get());
	ASSERT_NE(life, nullptr);
	EXPECT_TRUE(life->m_InfiniteLifeCheck);
	const std::string	lifeHash = HashHex(life->GetHash());
	Set(life.Get(), "InfiniteLifeCheck", false);
	// This write does mark the hash dirty, yet the recomputed value is the same: the flag has no
	// part in the node's share.
	EXPECT_TRUE(life->IsHashDirty());
	EXPECT_EQ(HashHex(life->GetHash()), lifeHash);
	EXPECT_FALSE(life->m_InfiniteLifeCheck);
}

TEST_F(CoreNodes, ScriptPreparation)
{
	struct SCase { const char *m_In; const char *m_Out; };
	// Comments are overwritten with spaces, not removed, so the code after them keeps its line and
	// column: " // note" turns into eight spaces. Line ends become a single LF, and a CR next to
	// an LF is absorbed by it. Quotes hide comment marks, and a backslash hides the character
	// after it.
	const SCase	kCases[] =
	{
		{ "a = 1;\r\nb = 2;\r\n", "a = 1;\nb = 2;\n" },
		{ "x\r\n\ry", "x\ny" },									// CR LF CR: one LF
		{ "x\r\ry", "x\n\ny" },									// CR CR: two
		{ "x\n\ry", "x\ny" },
		{ "a = 1; // note\nb", "a = 1;        \nb" },				// line comment to spaces
		{ "a /* one\r\ntwo */ b", "a       \n       b" },			// block comment keeps its line break
		{ "s = \"// not /* a */ comment\"; // c", "s = \"// not /* a */ comment\";     " },
		{ "a /* never closed\n b", "a /* never closed\n b" },		// unclosed: as typed
		{ "a // c\n /* open", "a     \n /* open" },				// blanked before stays blanked
		{ "s = \"open\\", "s = \"open\\" },						// unterminated literal ending in a backslash
		{ "x \\", "x \\" },										// trailing backslash
		{ "a /* \\*/ still */ b", "a                 b" },			// a hidden '*' does not close
		{ "\\// x", "\\// x" },									// a backslash hides the '/'
		{ "", "" },
	};
	for (const SCase &c : kCases)
	{
		CString	text = CString(c.m_In);
		CParticleNodeScript::PrepareScriptText(text);
		EXPECT_EQ(Str(text), c.m_Out) << c.m_In;
	}
	// The kernel's StripComments blanks an unclosed block comment; the script
	// keeps it (the compiler reports it at its place).
	CString	kernel("a /* open");
	Strings::StripComments(kernel);
	// Nine characters in and nine out: the letter a stays and the other eight become spaces.
	EXPECT_EQ(Str(kernel), "a        ");

	// Pathological texts finish in one pass.
	for (const char *unit : { "/*", "\\", "\"", "//\r" })
	{
		std::string	big;
		while (big.size() < (1u << 20))
			big += unit;
		CString	text(big.c_str());
		CParticleNodeScript::PrepareScriptText(text);
		// Blanking keeps the length and joining line ends shortens it, so the prepared text can't
		// be longer than the input.
		EXPECT_LE(text.Length(), big.size());
	}
}

TEST_F(CoreNodes, ScriptExpressionHashAndNotification)
{
	PParticleNodeScript	crlf = CParticleNodeScript::CreateInGraph(m_Graph.Get());
	PParticleNodeScript	lf = CParticleNodeScript::CreateInGraph(m_Graph.Get());
	ASSERT_TRUE(crlf != nullptr && lf != nullptr);
	EXPECT_TRUE(crlf->PreparedScript().Empty());
	EXPECT_EQ(HashHex(crlf->GetHash()), NodeHash({}));		// empty text: nothing fed
	Set(crlf.Get(), "Expression", Wide("a = b; // c\xC3\xA9\r\nd = e;"));
	Set(lf.Get(), "Expression", Wide("a = b; // x\xC3\xA9\nd = e;"));
	// Seven spaces replace the comment and the blank before it: five for " // c" and two for the
	// accented letter, which is two bytes in UTF-8.
	EXPECT_EQ(Str(crlf->PreparedScript()), std::string("a = b;       ") + "\nd = e;");
	EXPECT_EQ(Str(crlf->PreparedScript()), Str(lf->PreparedScript()));
	// The scripts differ in their line ends and in a letter inside the comment. Both differences
	// vanish in the preparation, so the hashes agree.
	EXPECT_EQ(HashHex(crlf->GetHash()), HashHex(lf->GetHash()));
	std::vector<u8>	share;
	// The share is the prepared text alone, without a length or a terminating zero.
	AppendBytes(share, crlf->PreparedScript().Data(), crlf->PreparedScript().Length());
	EXPECT_EQ(HashHex(crlf->GetHash()), NodeHash(share));

	// The same text again: no preparation, no change announced.
	crlf->GetHash();
	Set(crlf.Get(), "Expression", Wide("a = b; // c\xC3\xA9\r\nd = e;"));
	EXPECT_FALSE(crlf->IsHashDirty());
	Set(crlf.Get(), "Expression", Wide("q;"));
	EXPECT_TRUE(crlf->IsHashDirty());
	EXPECT_EQ(Str(crlf->PreparedScript()), "q;");

	// Loaded from a file: empty until the graph is built.
	const std::vector<u8>	bytes = WriteFile(m_File->Get(), true);
	// The held references go before the file, so that what follows works on loaded objects only.
	m_Graph = nullptr;
	crlf = lf = nullptr;
	m_File.reset();
	PBaseObjectFile	loaded = LoadFile(bytes, "tests/loaded_script.qwb");
	ASSERT_NE(loaded, nullptr);
	std::vector<PParticleNodeScript>	scripts;
	PParticleNodeGraph					graph;
	for (const PBaseObject &o : loaded->Objects())
	{
		// The cast gives null for objects of another class, so one walk picks out both the scripts
		// and the graph.
		if (CParticleNodeScript *s = HBO::Cast<CParticleNodeScript>(o.Get()))
			scripts.push_back(s);
		if (CParticleNodeGraph *g = HBO::Cast<CParticleNodeGraph>(o.Get()))
			graph = g;
	}
	ASSERT_EQ(scripts.size(), 2u);
	ASSERT_NE(graph, nullptr);
	for (const PParticleNodeScript &s : scripts)
		EXPECT_TRUE(s->PreparedScript().Empty());
	// Building the graph is what prepares the loaded scripts; until then PreparedScript() is empty
	// although the text was stored.
	EXPECT_TRUE(graph->Build());
	// Either script may come first in the file, so both places are accepted.
	EXPECT_TRUE(Str(scripts[0]->PreparedScript()) == "q;" || Str(scripts[1]->PreparedScript()) == "q;");
	// References to loaded objects are released before the file is unloaded.
	scripts.clear();
	graph = nullptr;
	loaded->Unload();
}

//----------------------------------------------------------------------------
// Annotation, debug check

TEST_F(CoreNodes, AnnotationDefaultsScaleAndSize)
{
	PParticleNodeAnnotation	a = CParticleNodeAnnotation::CreateInGraph(m_Graph.Get());
	ASSERT_NE(a, nullptr);
	EXPECT_EQ(a->m_Scale, 0);
	EXPECT_EQ(a->m_PostItType, 0u);
	EXPECT_TRUE(a->m_Color == CFloat4(1.0f));
	EXPECT_TRUE(a->m_Sticky);
	EXPECT_FALSE(a->m_PostIt);
	EXPECT_TRUE(a->m_SelfSize == CInt2(100));
	EXPECT_TRUE(a->DisplaySize() == CInt2(100));
	EXPECT_EQ(a->_ExecStageState(), 2u);
	EXPECT_EQ(a->_ExecFrequencyState(), 2u);

	struct SScale { s32 m_Scale; float m_Factor; };
	// A positive scale is the factor itself and a negative one divides, after limiting to -4..4: 9
	// gives 4, and -100 gives 1/4. The lowest s32 is included because its negation does not fit
	// the type, so the limit has to come before the sign change.
	for (const SScale &s : { SScale{ 0, 1.0f }, SScale{ 4, 4.0f }, SScale{ -4, 0.25f }, SScale{ 2, 2.0f }, SScale{ 9, 4.0f },
							 SScale{ -100, 0.25f }, SScale{ 0x7FFFFFFF, 4.0f }, SScale{ s32(0x80000000), 0.25f } })
	{
		a->m_Scale = s.m_Scale;		// as a file may hold it, beyond the field's limits
		EXPECT_EQ(a->ScaleFactor(), s.m_Factor) << s.m_Scale;
	}
	a->m_Scale = -4;
	a->m_SelfSize = CInt2(1);
	// A size of 1 at factor 0.25 would round down to nothing; the displayed size stays at 1 or
	// more.
	EXPECT_TRUE(a->DisplaySize() == CInt2(1));
	a->m_Scale = 2;
	a->GetHash();
	EXPECT_TRUE(a->SetDisplaySize(CInt2(200, 50)));
	// The size is stored unscaled: at factor 2 a displayed 200 by 50 becomes 100 by 25. Asking for
	// the same size again returns false because nothing changes.
	EXPECT_TRUE(a->m_SelfSize == CInt2(100, 25));
	EXPECT_FALSE(a->SetDisplaySize(CInt2(200, 50)));
	EXPECT_TRUE(a->DisplaySize() == CInt2(200, 50));
	EXPECT_FALSE(a->IsHashDirty());		// no field of an annotation touches the hash
	// A size read from a file beyond what the factor can scale saturates.
	a->m_Scale = 4;
	a->m_SelfSize = CInt2(0x7FFFFFFF, -0x7FFFFFFF);
	// Four times 0x7FFFFFFF exceeds the range and stays at the maximum, while the negative height
	// is raised to 1.
	EXPECT_TRUE(a->DisplaySize() == CInt2(0x7FFFFFFF, 1));
}

TEST_F(CoreNodes, AnnotationFieldStatesAndKeywords)
{
	PParticleNodeAnnotation	a = CParticleNodeAnnotation::CreateInGraph(m_Graph.Get());
	ASSERT_NE(a, nullptr);
	struct SCase { bool m_PostIt; u32 m_Type; u32 m_TypeState; u32 m_ColorState; u32 m_StickyState; };
	// The type can be chosen only for a post-it, and stickiness only for a plain annotation. The
	// colour is open unless a post-it has a preset such as blue; the custom type gives it back.
	const SCase	kCases[] =
	{
		{ false, 0, 2, 0, 0 },
		{ true, CParticleNodeAnnotation::PostIt_Custom, 0, 0, 2 },
		{ true, CParticleNodeAnnotation::PostIt_Blue, 0, 2, 2 },
	};
	for (const SCase &c : kCases)
	{
		Set(a.Get(), "PostIt", c.m_PostIt);
		Set(a.Get(), "PostItType", c.m_Type);
		EXPECT_EQ(a->_PostItTypeState(), c.m_TypeState);
		EXPECT_EQ(a->_ColorState(), c.m_ColorState);
		EXPECT_EQ(a->_StickyState(), c.m_StickyState);
		const HBO::CFieldDefinition	*color = a->GetFieldDefinition(CParticleNodeAnnotation::FindFieldIndex("Color"));
		// The definition treats a field as ignored as soon as its state is not 0, so the table
		// serves both checks.
		EXPECT_EQ(color->IsIgnored(a.Get()), c.m_ColorState != 0);
	}

	EXPECT_EQ(Keywords(*a), "annotation");
	CStringLocalized	description(CStringLocalized::kEnglish, CStringUnicode());
	Set(a.Get(), "Description", description);
	// An English entry with empty text adds nothing, not even a separating space.
	EXPECT_EQ(Keywords(*a), "annotation");
	description.Set(CStringLocalized::kEnglish, Wide("Hello"));
	Set(a.Get(), "Description", description);
	EXPECT_EQ(Keywords(*a), "annotation Hello");
	description.Set(CStringLocalized::MakeTag('f', 'r', 'a'), CStringUnicode());
	Set(a.Get(), "Description", description);
	// With a second language present, its empty text still gets its separator, so the keywords end
	// in a space.
	EXPECT_EQ(Keywords(*a), "annotation Hello ");
}

TEST_F(CoreNodes, DebugCheckTitlesHashAndMessageIDs)
{
	PParticleNodeDebugCheck	check = CParticleNodeDebugCheck::CreateInGraph(m_Graph.Get(), IParticleScene::DebugCheck_Warning);
	ASSERT_NE(check, nullptr);
	struct SLevel { u32 m_Type; const char *m_Title; const char *m_Keywords; };
	for (const SLevel &l : { SLevel{ 0, "Info", "debug check info" }, SLevel{ 1, "Warning", "debug check warning" },
							 SLevel{ 2, "Error", "debug check error" }, SLevel{ 3, "Assert", "debug check assert" },
							 SLevel{ 4, "DebugCheck", "debug check info warning assert error" },
							 SLevel{ 0xFFFFFFFFu, "DebugCheck", "debug check info warning assert error" } })
	{
		// Assigned directly, because the last two values lie outside the known levels. They must
		// fall back to the general title and to keywords that name all four levels.
		check->m_Type = IParticleScene::EDebugCheck(l.m_Type);
		EXPECT_EQ(Utf8(check->Title()), l.m_Title);
		EXPECT_EQ(Keywords(*check), l.m_Keywords);
		EXPECT_EQ(Utf8(CParticleNodeDebugCheck::StaticTitle(l.m_Type)), l.m_Title);
	}
	// The loop leaves an out-of-range type behind, so a known level is set again before hashing.
	Set(check.Get(), "Type", s32(IParticleScene::DebugCheck_Warning));

	// Type, then the message's UTF-16 units; the custom ID stays out.
	Set(check.Get(), "Message", Wide("hi"));
	std::vector<u8>	share;
	AppendWords(share, { 1 });
	// Each letter is a 16-bit unit with the low byte first, so "hi" gives four bytes; the text's
	// terminator is not fed.
	AppendBytes(share, "h\0i\0", 4);
	EXPECT_EQ(HashHex(check->GetHash()), NodeHash(share));
	Set(check.Get(), "CustomMessageID", u32(1950));
	EXPECT_EQ(HashHex(check->GetHash()), NodeHash(share));
	Set(check.Get(), "Type", s32(IParticleScene::DebugCheck_Error));
	EXPECT_NE(HashHex(check->GetHash()), NodeHash(share));
	// Back to Warning, because the ID check below depends on the type.
	Set(check.Get(), "Type", s32(IParticleScene::DebugCheck_Warning));

	CCompilerMessageStream	messages;
	EXPECT_EQ(check->AcceptedMessageID(&messages), 1950u);
	EXPECT_EQ(messages.Count(), 0u);
	Set(check.Get(), "CustomMessageID", u32(500));
	// A warning does not take 500: the result is 0 and one message is added to the stream.
	EXPECT_EQ(check->AcceptedMessageID(&messages), 0u);
	EXPECT_EQ(messages.Count(), 1u);
	Set(check.Get(), "Type", s32(IParticleScene::DebugCheck_Assert));
	// The same 500 is accepted for an assert, so whether an ID is allowed depends on the type.
	EXPECT_EQ(check->AcceptedMessageID(&messages), 500u);
	Set(check.Get(), "CustomMessageID", u32(0));
	// An ID of 0 means that none was given: the result is 0 again, but this time without a
	// message, so the count stays at 1.
	EXPECT_EQ(check->AcceptedMessageID(&messages), 0u);
	EXPECT_EQ(messages.Count(), 1u);
}
