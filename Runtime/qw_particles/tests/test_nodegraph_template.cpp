// The template node: resolution statuses (own file, other files, private,
// missing and escaping paths, files without an effect or that do not load),
// pins and the IsBound pin, a renamed reference on a built node, titles,
// field states, the hash share and deletion.
#include "holders_test_world.h"

using namespace QwParticlesTest;

namespace
{
	class TemplateNode : public HolderTest
	{
	protected:
		void	SetUp() override
		{
			HolderTest::SetUp();
			m_Main = m_World->NewFile("fx/main.qwfx");
			m_Root = CHolderWorld::Graph(m_Main.Get(), "Root");
		}
		void	TearDown() override
		{
			m_Root = nullptr;
			m_Main = nullptr;
			HolderTest::TearDown();
		}

		// A template node in the root graph, built, naming `name` in `path`.
		PParticleNodeTemplate	Node(const char *path, const char *name)
		{
			return CParticleNodeTemplate::CreateInGraph(m_Root.Get(), CString(path), CHolderWorld::Wide(name));
		}

		PBaseObjectFile		m_Main;
		PParticleNodeGraph	m_Root;
	};
}

TEST_F(TemplateNode, ResolutionStatuses)
{
	// Own file: "Local" (twice: the first wins), "Broken" holds a layer that fails its build.
	PParticleNodeGraph	local = CHolderWorld::Graph(m_Main.Get(), "Local", false);
	PParticleNodeGraph	second = CHolderWorld::Graph(m_Main.Get(), "Local");
	PParticleNodeGraph	broken = CHolderWorld::Graph(m_Main.Get(), "Broken");
	ASSERT_TRUE(broken->AddNode(CHolderWorld::New<CParticleNodeLayer>(m_Main.Get()).Get()));
	CHolderWorld::AddTemplate(m_Main.Get(), local.Get());
	CHolderWorld::AddTemplate(m_Main.Get(), second.Get());
	CHolderWorld::AddTemplate(m_Main.Get(), broken.Get());
	// Other files: a public and a private template; a file without effect; bytes that do not load.
	{
		PBaseObjectFile	lib = m_World->NewFile("fx/lib.qwfx");
		CHolderWorld::AddTemplate(lib.Get(), CHolderWorld::Graph(lib.Get(), "Open").Get());
		CHolderWorld::AddTemplate(lib.Get(), CHolderWorld::Graph(lib.Get(), "Closed", false).Get());
		m_World->Store(lib.Get());
		PBaseObjectFile	bare = m_World->NewFile("fx/bare.qwfx");
		CHolderWorld::Graph(bare.Get(), "Open");
		m_World->Store(bare.Get());
	}
	m_World->Fs().Put("fx/junk.qwfx", std::string("\x11\x0B\x00\xCA\xCA garbage", 14));
	// Files outside the pack root: found by the file system, refused before it is asked.
	m_World->Fs().Put("../secret.qwfx", m_World->Fs().Get("fx/lib.qwfx"));
	m_World->Fs().Put("/secret.qwfx", m_World->Fs().Get("fx/lib.qwfx"));

	struct SCase
	{
		const char	*m_Path;
		const char	*m_Name;
		u32			m_Status;
		bool		m_Held;
	};
	const SCase	cases[] =
	{
		{ "", "", 0, false },
		{ "fx/lib.qwfx", "", 0, false },
		{ "", "Local", 4, true },				// private is fine in its own file
		{ "", "Nothing", 2, false },
		{ "", "Broken", 2, false },				// its graph fails to build
		{ "fx/lib.qwfx", "Open", 4, true },
		{ "fx\\.\\lib.qwfx", "Open", 4, true },	// purified first
		{ "fx/lib.qwfx", "Closed", 1, false },
		{ "fx/lib.qwfx", "Local", 2, false },
		{ "fx/none.qwfx", "Open", 3, false },
		{ "fx/../../secret.qwfx", "Open", 3, false },	// leaves the pack root
		{ "/secret.qwfx", "Open", 3, false },
		{ "fx/bare.qwfx", "Open", 2, false },	// no effect in the file
		{ "fx/junk.qwfx", "Open", 0, false },	// exists, does not load
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(std::string(c.m_Path) + " / " + c.m_Name);
		PParticleNodeTemplate	node = Node(c.m_Path, c.m_Name);
		ASSERT_NE(node, nullptr);		// the build succeeds either way
		EXPECT_EQ(u32(node->Resolution()), c.m_Status);
		EXPECT_EQ(node->SubGraph() != nullptr, c.m_Held);
		if (c.m_Held)
		{
			EXPECT_EQ(CHolderWorld::Utf8(node->SubGraph()->m_CustomName), c.m_Name);
		}
	}
	EXPECT_EQ(Node("", "Local")->SubGraph(), local.Get());
	// By graph: its file's path and name.
	EXPECT_EQ(CParticleNodeTemplate::CreateInGraph(m_Root.Get(), nullptr)->Resolution(), CParticleNodeTemplate::Resolution_None);
	PBaseObjectFile	lib = m_World->Context()->LoadFileFromPath(CString("fx/lib.qwfx"));
	ASSERT_NE(lib, nullptr);
	PBaseObject		effect = lib->FindFirstObjectOfClass(CParticleEffect::m_Handler);
	CParticleNodeGraph	*open = HBO::Cast<CParticleNodeGraph>(HBO::Cast<CParticleEffect>(effect.Get())->m_Templates[0].Get());
	PParticleNodeTemplate	byGraph = CParticleNodeTemplate::CreateInGraph(m_Root.Get(), open);
	EXPECT_EQ(byGraph->m_SubGraphFilePath, CString("fx/lib.qwfx"));
	EXPECT_EQ(byGraph->SubGraph(), open);
}

TEST_F(TemplateNode, PinsAndTheIsBoundPin)
{
	PParticleNodeGraph	inner = CHolderWorld::Graph(m_Main.Get(), "Inner");
	CHolderWorld::Export(inner.Get(), "A", false, T::DataType_Float);
	CHolderWorld::Export(inner.Get(), "B", false, T::DataType_Int2);
	CHolderWorld::Export(inner.Get(), "C", true, T::DataType_Float3);
	CHolderWorld::AddTemplate(m_Main.Get(), inner.Get());
	PParticleNodeTemplate	plain = Node("", "Inner");
	ASSERT_NE(plain, nullptr);
	EXPECT_EQ(CHolderWorld::PinNames(plain.Get(), true), (std::vector<std::string>{ "A", "B" }));
	EXPECT_EQ(CHolderWorld::PinNames(plain.Get(), false), (std::vector<std::string>{ "C" }));
	EXPECT_EQ(plain->OutputPin(0)->BoundExport()->m_ExportedName, CString("C"));

	// A simulation interface: the node has a hidden bool "IsBound" output of
	// its own, made once.
	CHolderWorld::Set(inner.Get(), "SimulationInterface", true);
	PParticleNodeTemplate	node = Node("", "Inner");
	node->_RebuildPins();
	node->_RebuildPins();
	ASSERT_EQ(CHolderWorld::PinNames(node.Get(), false), (std::vector<std::string>{ "C", "IsBound" }));
	CParticleNodePinOut	*isBound = node->OutputPin(1);
	EXPECT_EQ(isBound->Type(), T::DataType_Bool);
	EXPECT_EQ(isBound->BoundExport(), nullptr);
	EXPECT_FALSE(isBound->Visible());
	// Unwired and retyped: taken back as it is. Wired: set back to bool.
	CHolderWorld::Set(isBound, "Type", s32(T::DataType_Float));
	node->_RebuildPins();
	EXPECT_EQ(node->OutputPin(1), isBound);
	EXPECT_EQ(isBound->Type(), T::DataType_Float);
	PParticleNode	sink = CHolderWorld::New<CParticleNode>(m_Main.Get());
	sink->AddInputPin("in", T::DataType_Float, true);
	ASSERT_TRUE(sink->InputPin(0)->LinkTo(isBound));
	node->_RebuildPins();
	EXPECT_EQ(node->OutputPin(1), isBound);
	EXPECT_EQ(isBound->Type(), T::DataType_Bool);
	ASSERT_EQ(node->OutputPinCount(), 2u);
	// A new one when none is left.
	CHolderWorld::Set(node.Get(), "OutputPins", HBO::TFieldArray<HBO::PLinkValue>());
	node->_RebuildPins();
	ASSERT_EQ(CHolderWorld::PinNames(node.Get(), false), (std::vector<std::string>{ "C", "IsBound" }));
	EXPECT_NE(node->OutputPin(1), isBound);
	EXPECT_FALSE(node->OutputPin(1)->Visible());
}

TEST_F(TemplateNode, ANewNameOnABuiltNodeMovesTheSubscriptionAndBindsInputs)
{
	PParticleNodeGraph	first = CHolderWorld::Graph(m_Main.Get(), "First");
	PParticleNodeGraph	second = CHolderWorld::Graph(m_Main.Get(), "Second");
	CHolderWorld::Export(first.Get(), "Rate", false, T::DataType_Float);
	CHolderWorld::Export(first.Get(), "Only", false, T::DataType_Float);
	TRefPtr<CParticleNodeTemplateExport>	secondRate = CHolderWorld::Export(second.Get(), "Rate", false, T::DataType_Float);
	CHolderWorld::Export(second.Get(), "New", false, T::DataType_Float);
	CHolderWorld::AddTemplate(m_Main.Get(), first.Get());
	CHolderWorld::AddTemplate(m_Main.Get(), second.Get());
	PParticleNodeTemplate	node = Node("", "First");
	ASSERT_EQ(node->SubGraph(), first.Get());
	EXPECT_EQ(first->Listeners().Count(), 1u);
	CParticleNodePinIn	*rate = node->InputPin(0);

	CHolderWorld::Set(node.Get(), "SubGraphName", CHolderWorld::Wide("Second"));
	EXPECT_EQ(node->SubGraph(), second.Get());
	EXPECT_EQ(first->Listeners().Count(), 0u);
	EXPECT_EQ(second->Listeners().Count(), 1u);
	EXPECT_EQ(CHolderWorld::Utf8(node->DisplayName()->FindEnglish().m_Text), "Second");
	// The lists stay; the pin of a name the new template exports is bound to it.
	EXPECT_EQ(CHolderWorld::PinNames(node.Get(), true), (std::vector<std::string>{ "Rate", "Only" }));
	EXPECT_EQ(rate->BoundExport(), secondRate.Get());
	// The next notification of the new graph rebuilds them; "Rate" survives.
	CHolderWorld::Set(second.Get(), "Category", CString("fx"));
	EXPECT_EQ(CHolderWorld::PinNames(node.Get(), true), (std::vector<std::string>{ "Rate", "New" }));
	EXPECT_EQ(node->InputPin(0), rate);
}

TEST_F(TemplateNode, TitlesKeywordsAndFieldStates)
{
	PParticleNodeTemplate	empty = Node("", "");
	EXPECT_EQ(CHolderWorld::Utf8(empty->Title()), "Template");
	EXPECT_EQ(CHolderWorld::Utf8(empty->Documentation()), "Empty sub-graph");
	EXPECT_EQ(std::string(empty->Keywords().Data(), empty->Keywords().m_Length), "template ");
	EXPECT_EQ(CHolderWorld::Utf8(CParticleNodeTemplate::StaticDocumentation()), "Sub-graph");
	EXPECT_EQ(CHolderWorld::Utf8(CParticleNodeTemplate::StaticTitle(CStringUnicode())), "Template");
	for (u32 (CParticleNodeTemplate::*state)() const : { &CParticleNodeTemplate::_HintFieldState, &CParticleNodeTemplate::_MicroUpdateSettingState,
														  &CParticleNodeTemplate::_GPUMaxSpawnCountState })
		EXPECT_EQ((empty.Get()->*state)(), 2u);

	PParticleNodeGraph	fire = CHolderWorld::Graph(m_Main.Get(), "Fir\xC3\xA9");
	fire->m_Description.Set(CStringLocalized::kEnglish, CHolderWorld::Wide("Burns"));
	CHolderWorld::Export(fire.Get(), "Out", true, T::DataType_Float);
	CHolderWorld::AddTemplate(m_Main.Get(), fire.Get());
	PParticleNodeTemplate	node = Node("", "Fir\xC3\xA9");
	EXPECT_EQ(CHolderWorld::Utf8(node->Title()), "Fir\xC3\xA9");
	EXPECT_EQ(CHolderWorld::Utf8(node->Documentation()), "Burns");
	EXPECT_EQ(std::string(node->Keywords().Data(), node->Keywords().m_Length), "template Fir?");
	EXPECT_EQ(CHolderWorld::Utf8(node->DisplayName()->FindEnglish().m_Text), "Fir\xC3\xA9");
	{
		CStringLocalized	custom(CStringLocalized::kEnglish, CHolderWorld::Wide("Mine"));
		ASSERT_TRUE(node->SetField(CParticleNode::FindFieldIndex("CustomName"), &custom));
	}
	EXPECT_EQ(CHolderWorld::Utf8(node->DisplayName()->FindEnglish().m_Text), "Mine");

	// Usage Any: hints shown; micro-update settings with MicroUpdates; the GPU
	// budget for a GPU location with outputs. Usage SimulationGraph: all hidden.
	EXPECT_EQ(node->_HintFieldState(), 0u);
	EXPECT_EQ(node->_MicroUpdateSettingState(), 2u);
	EXPECT_EQ(node->_GPUMaxSpawnCountState(), 2u);
	CHolderWorld::Set(node.Get(), "MicroUpdates", true);
	CHolderWorld::Set(node.Get(), "PreferredSimLocation", s32(Nodegraph::SimLocation_GPU));
	EXPECT_EQ(node->_MicroUpdateSettingState(), 0u);
	EXPECT_EQ(node->_GPUMaxSpawnCountState(), 0u);
	EXPECT_EQ(node->_ExecStageState(), 0u);
	CHolderWorld::Set(fire.Get(), "GraphUsage", s32(CParticleNodeGraph::GraphUsage_EventGraph));
	EXPECT_EQ(node->_ExecStageState(), 2u);
	EXPECT_EQ(node->_ExecFrequencyState(), 2u);
	EXPECT_EQ(node->_MicroUpdateSettingState(), 0u);
	CHolderWorld::Set(fire.Get(), "GraphUsage", s32(CParticleNodeGraph::GraphUsage_SimulationGraph));
	for (u32 (CParticleNodeTemplate::*state)() const : { &CParticleNodeTemplate::_HintFieldState, &CParticleNodeTemplate::_MicroUpdateSettingState,
														  &CParticleNodeTemplate::_GPUMaxSpawnCountState })
		EXPECT_EQ((node.Get()->*state)(), 2u);
}

TEST_F(TemplateNode, HashShare)
{
	PParticleNodeTemplate	empty = Node("", "");
	const std::vector<u8>	header = { 1, 0, 0, 0, 0, 0, 0, 0 };		// active, stage and rate
	std::vector<u8>			bytes = header;
	AppendWords(bytes, { 0, 0, 0, 0, 0, 0, 0, 0 });
	EXPECT_EQ(HashHex(empty->GetHash()), MD5Hex(bytes));
	CHolderWorld::Set(empty.Get(), "PreferredStorageSize", s32(3));
	CHolderWorld::Set(empty.Get(), "PreferredLocalization", s32(2));
	CHolderWorld::Set(empty.Get(), "PreferredSimLocation", s32(1));
	CHolderWorld::Set(empty.Get(), "Determinism", s32(Nodegraph::Determinism_Disabled));
	CHolderWorld::Set(empty.Get(), "RandomSeedModifier", s32(9));
	CHolderWorld::Set(empty.Get(), "MicroUpdatesTargetFPS", 30.0f);		// no effect while MicroUpdates is off
	bytes = header;
	AppendWords(bytes, { 3, 2, 1, 3, 9, 0, 0, 0 });
	EXPECT_EQ(HashHex(empty->GetHash()), MD5Hex(bytes));
	CHolderWorld::Set(empty.Get(), "MicroUpdates", true);
	CHolderWorld::Set(empty.Get(), "MicroUpdatesFixedDt", true);
	CHolderWorld::Set(empty.Get(), "MicroUpdatesMaxCount", u32(7));
	bytes = header;
	AppendWords(bytes, { 3, 2, 1, 3, 9, 0x41F00000u | 0x80000000u, 7, 0 });
	const std::string	withSettings = MD5Hex(bytes);
	EXPECT_EQ(HashHex(empty->GetHash()), withSettings);
	// Outside the share.
	CHolderWorld::Set(empty.Get(), "GPUMaxSpawnCountPerFrame", u32(12));
	CHolderWorld::Set(empty.Get(), "AutoEntrypoint", true);
	CHolderWorld::Set(empty.Get(), "SubGraphName", CHolderWorld::Wide("Nothing"));
	EXPECT_EQ(HashHex(empty->GetHash()), withSettings);

	// With a graph: its hash follows the record, and changes with it.
	PParticleNodeGraph	inner = CHolderWorld::Graph(m_Main.Get(), "Inner");
	CHolderWorld::Export(inner.Get(), "A", false, T::DataType_Float);
	CHolderWorld::AddTemplate(m_Main.Get(), inner.Get());
	PParticleNodeTemplate	node = Node("", "Inner");
	ASSERT_EQ(node->SubGraph(), inner.Get());
	auto	expected = [&]()
	{
		std::vector<u8>	b = header;
		AppendWords(b, { 0, 0, 0, 0, 0, 0, 0, 0 });
		AppendBytes(b, inner->GetHash(), 16);
		return MD5Hex(b);
	};
	EXPECT_EQ(HashHex(node->GetHash()), expected());
	const std::string	before = HashHex(node->GetHash());
	CHolderWorld::Export(inner.Get(), "B", false, T::DataType_Int);
	EXPECT_TRUE(node->IsHashDirty());
	EXPECT_NE(HashHex(node->GetHash()), before);
	EXPECT_EQ(HashHex(node->GetHash()), expected());
	const std::string	held = HashHex(node->GetHash());
	CHolderWorld::Set(node.Get(), "RandomSeedModifier", s32(1));
	EXPECT_NE(HashHex(node->GetHash()), held);
}

TEST_F(TemplateNode, DeletionResolvesNothingAndLeavesTheListenerList)
{
	PParticleNodeGraph	inner = CHolderWorld::Graph(m_Main.Get(), "Inner");
	CHolderWorld::AddTemplate(m_Main.Get(), inner.Get());
	PParticleNodeTemplate	node = Node("", "Inner");
	ASSERT_EQ(node->SubGraph(), inner.Get());
	ASSERT_EQ(inner->Listeners().Count(), 1u);
	node->DeleteNode();
	EXPECT_EQ(node->Resolution(), CParticleNodeTemplate::Resolution_Resolved);		// not resolved again
	EXPECT_TRUE(node->m_SubGraphName.Empty());
	EXPECT_EQ(inner->Listeners().Count(), 0u);
	EXPECT_EQ(m_Root->NodeCount(), 0u);
	EXPECT_NE(inner->File(), nullptr);		// the template stays
}
