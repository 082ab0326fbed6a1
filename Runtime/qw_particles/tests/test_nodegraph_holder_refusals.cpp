// Graphs that holders must refuse: a template naming its own graph, two
// files naming each other, a chain of 65 files, a damaged file whose layer
// holds its own graph, and a damaged chain of 2000 layers; the long ones run
// on a worker-sized 64 KiB stack (sanitizers' frames are larger: 512 KiB).
#include "holders_test_world.h"
#include "qw_test_stack.h"

using namespace QwParticlesTest;

namespace
{
#if defined(QW_SANITIZED_BUILD)
	constexpr size_t	kStack = 512 * 1024;
#else
	constexpr size_t	kStack = QwTest::kWorkerStackBytes;
#endif

	class HolderRefusals : public HolderTest
	{
	protected:
		// The template node of `graph` (the first one), or null.
		static CParticleNodeTemplate	*TemplateIn(const CParticleNodeGraph *graph)
		{
			for (u32 i = 0; graph != nullptr && i < graph->NodeCount(); ++i)
				if (CParticleNodeTemplate *t = HBO::Cast<CParticleNodeTemplate>(graph->Node(i)))
					return t;
			return nullptr;
		}

		// An effect file at `path` with a template "T" holding a template node
		// that names `next` (none for null).
		void	StoreLink(const std::string &path, const char *next)
		{
			PBaseObjectFile		file = m_World->NewFile(path.c_str());
			PParticleNodeGraph	graph = CHolderWorld::Graph(file.Get(), "T");
			CHolderWorld::Export(graph.Get(), "In", false, T::DataType_Float);
			CHolderWorld::AddTemplate(file.Get(), graph.Get());
			if (next != nullptr)
			{
				PParticleNodeTemplate	node = CHolderWorld::New<CParticleNodeTemplate>(file.Get());
				CHolderWorld::Set(node.Get(), "SubGraphFilePath", CString(next));
				CHolderWorld::Set(node.Get(), "SubGraphName", CHolderWorld::Wide("T"));
				ASSERT_TRUE(graph->AddNode(node.Get()));
			}
			m_World->Store(file.Get());
		}
	};
}

TEST_F(HolderRefusals, ATemplateNamingItsOwnGraph)
{
	PBaseObjectFile		file = m_World->NewFile("fx/self.qwfx");
	PParticleNodeGraph	graph = CHolderWorld::Graph(file.Get(), "Self");
	CHolderWorld::AddTemplate(file.Get(), graph.Get());
	// Created in the graph it names...
	PParticleNodeTemplate	created = CParticleNodeTemplate::CreateInGraph(graph.Get(), CString(), CHolderWorld::Wide("Self"));
	ASSERT_NE(created, nullptr);
	EXPECT_EQ(created->Resolution(), CParticleNodeTemplate::Resolution_NotFound);
	EXPECT_EQ(created->SubGraph(), nullptr);
	// ...or loaded there and met by the graph's own build.
	PParticleNodeGraph	other = CHolderWorld::Graph(file.Get(), "Other");
	CHolderWorld::AddTemplate(file.Get(), other.Get());
	PParticleNodeTemplate	loaded = CHolderWorld::New<CParticleNodeTemplate>(file.Get());
	CHolderWorld::Set(loaded.Get(), "SubGraphName", CHolderWorld::Wide("Other"));
	ASSERT_TRUE(other->AddNode(loaded.Get()));
	ASSERT_TRUE(other->Build());
	EXPECT_EQ(loaded->Resolution(), CParticleNodeTemplate::Resolution_NotFound);
	EXPECT_EQ(loaded->SubGraph(), nullptr);
	// A later name change that points back is refused as well.
	CHolderWorld::Set(created.Get(), "SubGraphName", CHolderWorld::Wide("Other"));
	EXPECT_EQ(created->Resolution(), CParticleNodeTemplate::Resolution_Resolved);
	CHolderWorld::Set(loaded.Get(), "SubGraphName", CHolderWorld::Wide("Self"));
	EXPECT_EQ(loaded->Resolution(), CParticleNodeTemplate::Resolution_NotFound);
	EXPECT_TRUE(graph->IsBuilt() || graph->Build());
	EXPECT_FALSE(graph->GetHash() == nullptr);
}

TEST_F(HolderRefusals, TwoFilesNamingEachOther)
{
	StoreLink("fx/a.qwfx", "fx/b.qwfx");
	StoreLink("fx/b.qwfx", "fx/a.qwfx");
	PBaseObjectFile		main = m_World->NewFile("fx/main.qwfx");
	PParticleNodeGraph	root = CHolderWorld::Graph(main.Get(), "Root");
	PParticleNodeTemplate	node = CParticleNodeTemplate::CreateInGraph(root.Get(), CString("fx/a.qwfx"), CHolderWorld::Wide("T"));
	ASSERT_EQ(node->Resolution(), CParticleNodeTemplate::Resolution_Resolved);
	CParticleNodeTemplate	*inA = TemplateIn(node->SubGraph());
	ASSERT_NE(inA, nullptr);
	EXPECT_EQ(inA->Resolution(), CParticleNodeTemplate::Resolution_Resolved);
	CParticleNodeTemplate	*inB = TemplateIn(inA->SubGraph());
	ASSERT_NE(inB, nullptr);
	EXPECT_EQ(inB->Resolution(), CParticleNodeTemplate::Resolution_NotFound);		// A is building
	EXPECT_EQ(inB->SubGraph(), nullptr);
	// Resolving again later (A built by now) is refused by the walk.
	CHolderWorld::Set(inB, "AutoEntrypoint", true);
	EXPECT_EQ(inB->Resolution(), CParticleNodeTemplate::Resolution_NotFound);
	root->GetHash();
	root->PostBuild();
}

TEST_F(HolderRefusals, AChainOf65Files)
{
	// chain_1 .. chain_65, each template naming the next; the root's node is
	// level 1, the node in chain_k level k + 1.
	const u32	files = Nodegraph::kMaxSubGraphLevels + 1;
	for (u32 k = 1; k <= files; ++k)
	{
		const std::string	next = "fx/chain_" + std::to_string(k + 1) + ".qwfx";
		StoreLink("fx/chain_" + std::to_string(k) + ".qwfx", k < files ? next.c_str() : nullptr);
	}
	PBaseObjectFile		main = m_World->NewFile("fx/main.qwfx");
	PParticleNodeGraph	root = CHolderWorld::Graph(main.Get(), "Root");
	PParticleNodeTemplate	node;
	bool	hashed = false;
	ASSERT_TRUE(QwTest::RunOnStack(kStack, [&]()
	{
		node = CParticleNodeTemplate::CreateInGraph(root.Get(), CString("fx/chain_1.qwfx"), CHolderWorld::Wide("T"));
		if (node != nullptr && root->Build())
		{
			root->PostBuild();
			hashed = root->GetHash() != nullptr;
		}
	}));
	ASSERT_NE(node, nullptr);
	EXPECT_TRUE(hashed);
	auto	expectStatuses = [&node]()
	{
		std::vector<u32>	statuses;
		for (CParticleNodeTemplate *t = node.Get(); t != nullptr; t = TemplateIn(t->SubGraph()))
			statuses.push_back(t->Resolution());
		ASSERT_EQ(statuses.size(), 65u);
		for (u32 level = 1; level <= 64; ++level)
			EXPECT_EQ(statuses[level - 1], 4u) << level;
		EXPECT_EQ(statuses[64], 2u);		// level 65, in chain_64, naming chain_65
	};
	expectStatuses();
	EXPECT_NE(m_World->Context()->FindFile(CString("fx/chain_64.qwfx")), nullptr);
	// A change at the bottom reaches the root's hash.
	const std::string	before = HashHex(root->GetHash());
	CParticleNodeGraph	*bottom = node->SubGraph();
	for (CParticleNodeTemplate *t = node.Get(); t != nullptr && t->SubGraph() != nullptr; t = TemplateIn(t->SubGraph()))
		bottom = t->SubGraph();
	ASSERT_TRUE(QwTest::RunOnStack(kStack, [&]()
	{
		CHolderWorld::Export(bottom, "More", false, T::DataType_Int);
		hashed = HashHex(root->GetHash()) != before;
	}));
	EXPECT_TRUE(hashed);
	expectStatuses();		// every level resolved again on the way up, the same way
}

TEST_F(HolderRefusals, DamagedLayersHoldingTheirOwnGraphOrChainsWithoutEnd)
{
	// A layer whose NodeGraph is the graph that lists it, read from a file.
	{
		PBaseObjectFile		file = m_World->NewFile("fx/damaged.qwfx");
		PParticleNodeGraph	graph = CHolderWorld::Graph(file.Get(), "Loop");
		PParticleNodeLayer	layer = CHolderWorld::New<CParticleNodeLayer>(file.Get());
		layer->AddInputPin("Spawn", T::DataType_Event, true);
		layer->AddOutputPin("Kept", T::DataType_Float, true);
		CHolderWorld::Set(layer.Get(), "NodeGraph", HBO::PLinkValue(graph.Get()));
		ASSERT_TRUE(graph->AddNode(layer.Get()));
		m_World->Store(file.Get());
	}
	PBaseObjectFile		file = m_World->Context()->LoadFileFromPath(CString("fx/damaged.qwfx"));
	ASSERT_NE(file, nullptr);
	PBaseObject			found = file->FindFirstObjectOfClass(CParticleNodeLayer::m_Handler);
	CParticleNodeLayer	*layer = HBO::Cast<CParticleNodeLayer>(found.Get());
	ASSERT_NE(layer, nullptr);
	CParticleNodeGraph	*graph = layer->SubGraph();
	ASSERT_NE(graph, nullptr);
	EXPECT_FALSE(graph->Build());
	EXPECT_FALSE(layer->Build());
	EXPECT_FALSE(layer->IsBuilt());
	EXPECT_EQ(CHolderWorld::PinNames(layer, true), (std::vector<std::string>{ "Spawn" }));
	EXPECT_EQ(CHolderWorld::PinNames(layer, false), (std::vector<std::string>{ "Kept" }));
	graph->PostBuild();
	EXPECT_NE(graph->GetHash(), nullptr);

	// 2000 graphs, each with a layer holding the next: refused from the top,
	// hashed, post-built and marked without a walk that grows with the chain.
	PBaseObjectFile		chainFile = m_World->NewFile("fx/deep.qwfx");
	std::vector<PParticleNodeGraph>	graphs;
	std::vector<PParticleNodeLayer>	layers;
	for (u32 i = 0; i < 2000; ++i)
		graphs.push_back(CHolderWorld::New<CParticleNodeGraph>(chainFile.Get()));
	for (u32 i = 0; i + 1 < graphs.size(); ++i)
	{
		layers.push_back(CHolderWorld::New<CParticleNodeLayer>(chainFile.Get()));
		CHolderWorld::Set(layers.back().Get(), "NodeGraph", HBO::PLinkValue(graphs[i + 1].Get()));
		ASSERT_TRUE(graphs[i]->AddNode(layers.back().Get()));
	}
	bool	built = true, bottomBuilt = true, hashed = false;
	ASSERT_TRUE(QwTest::RunOnStack(kStack, [&]()
	{
		built = graphs[0]->Build();
		graphs[0]->PostBuild();
		hashed = graphs[0]->GetHash() != nullptr;
		layers.back()->MarkHashDirty();
		hashed = hashed && graphs[0]->IsHashDirty() && graphs[0]->GetHash() != nullptr;
		bottomBuilt = layers.back()->Build();
	}));
	EXPECT_FALSE(built);
	EXPECT_FALSE(bottomBuilt);		// 1998 levels above it
	EXPECT_TRUE(hashed);
}
