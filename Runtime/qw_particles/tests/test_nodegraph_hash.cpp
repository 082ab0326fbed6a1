// Content hashes: fixed digests of the byte streams of nodes and graphs,
// what enters them and in which order, the dirty mark's spreading, cycles,
// and a 100k-node chain hashed and marked on a 64 KiB stack.
#include "ps_test_scope.h"
#include "qw_test_stack.h"

#include <gtest/gtest.h>

#include <string.h>

using namespace QwParticlesTest;

namespace QwParticlesTest
{
	// A node that holds a graph, as template, layer and portal nodes do.
	class CHolderNode : public HBO::TBaseObjectConstructor<CHolderNode>, public CParticleNode
	{
		// Gives the marking test a holder with nothing but a graph link, so a flag that reaches it
		// can only have come through that link.
		HBO_DECLARE_CLASS(CHolderNode);
	public:
		HBO::TClassLink<CParticleNodeGraph>	m_NodeGraph;
	};
	HBO::CClassDefinition	*CHolderNode::BuildClassDefinition(CHolderNode *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CHolderNode>("CHolderNode");
		if (def != nullptr)
			def->AddField("NodeGraph", p->m_NodeGraph);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CHolderNode)
}

namespace
{
	typedef Nodegraph::EDataType	T;
	typedef std::vector<u8>			Bytes;

	class NodegraphHash : public ::testing::Test
	{
	protected:
		// The scratch file is made only once the scope reports success; a failed assertion here
		// returns before m_File is set, which is why TearDown's reset must also work on an empty
		// pointer.
		void	SetUp() override { ASSERT_TRUE(m_Scope.m_Ok); m_File.reset(new CScratchFile()); }
		// The file goes while m_Scope is still alive. Declaring m_File after m_Scope gives the
		// same order if the members are destroyed without this call.
		void	TearDown() override { m_File.reset(); }

		// Pins are named i0, i1 and so on in list order, so a type's position in the list is also
		// the pin index that SetValue takes.
		PParticleNode	Inputs(std::initializer_list<T> types)
		{
			PParticleNode	node = m_File->New<CParticleNode>();
			u32	i = 0;
			for (T t : types)
				node->AddInputPin(("i" + std::to_string(i++)).c_str(), t, true);
			return node;
		}
		// The value is handed over by address, so V has to be the exact type that the field
		// stores. ASSERT_TRUE returns from this helper only: after a failure the calling test
		// still runs on.
		template<typename V>
		void	SetValue(CParticleNode *node, u32 pin, const char *field, const V &value)
		{
			ASSERT_TRUE(node->InputPin(pin)->SetField(CParticleNodePinIn::FindFieldIndex(field), &value));
		}
		// Builds the first eight bytes of a node's stream: the active flag, then one word made
		// from the execution settings. Pin values, paths and upstream hashes come after it.
		static Bytes	Header(u32 active, u32 word)
		{
			Bytes	b;
			AppendWords(b, { active, word });
			return b;
		}

		CParticlesScope					m_Scope;
		std::unique_ptr<CScratchFile>	m_File;
	};
}

TEST_F(NodegraphHash, HeaderWords)
{
	PParticleNode	node = m_File->New<CParticleNode>();
	// Written out as bytes rather than through Header(), this fixes the layout itself: two 32-bit
	// words, low byte first, 1 and 0 for an untouched node.
	EXPECT_EQ(HashHex(node->GetHash()), MD5Hex(Bytes{ 1, 0, 0, 0, 0, 0, 0, 0 }));
	EXPECT_FALSE(node->IsHashDirty());
	// Both expected words fit ExecFrequency * 3 + ExecStage: 3 * 3 + 1 = 10 for the first pair, 0
	// * 3 + 2 = 2 for the second.
	const u32	spawn = 1, high = 3, evolve = 2, none = 0;
	const bool	off = false;
	node->SetField(CParticleNode::FindFieldIndex("ExecStage"), &spawn);
	node->SetField(CParticleNode::FindFieldIndex("ExecFrequency"), &high);
	EXPECT_EQ(HashHex(node->GetHash()), MD5Hex(Header(1, 10)));
	node->SetField(CParticleNode::FindFieldIndex("ExecStage"), &evolve);
	node->SetField(CParticleNode::FindFieldIndex("ExecFrequency"), &none);
	// Switching the node off clears the first word only. The second still carries the stage, so
	// two inactive nodes with different stages hash differently.
	node->SetField(CParticleNode::FindFieldIndex("Active"), &off);
	EXPECT_EQ(HashHex(node->GetHash()), MD5Hex(Header(0, 2)));
}

TEST_F(NodegraphHash, DefaultValuesByType)
{
	// Zero adds nothing; -0.0 is not zero; a bool widens to words; an int2 adds
	// all four words; a sampler path adds its bytes; other types add nothing.
	PParticleNode	node = Inputs({ T::DataType_Float, T::DataType_Float2, T::DataType_Bool, T::DataType_Int2, T::DataType_DataImage,
									T::DataType_DataImage, T::DataType_Orientation, T::DataType_Event, T::DataType_SpatialLayer, T::DataType_Auto });
	// A float comparison would call this value zero. The chunk 0x80000000, 0, 0, 0 in the expected
	// stream is the sign bit alone, so the test for zero has to look at the bits.
	SetValue(node.Get(), 1, "ValueF", CFloat4(-0.0f, 0.0f, 0.0f, 0.0f));
	SetValue(node.Get(), 2, "ValueB", CBool4(true, false, false, false));
	SetValue(node.Get(), 3, "ValueI", CInt4(7, 8, 9, 10));
	SetValue(node.Get(), 4, "ValueD", CString("tex/a.qwim"));
	// Pins 6 to 9 are the orientation, event, spatial layer and auto pins. Filling all their value
	// fields shows that the type keeps them out, not a missing value. Pin 5, an image without a
	// path, adds nothing either.
	for (u32 i = 6; i < 10; ++i)
	{
		SetValue(node.Get(), i, "ValueF", CFloat4(1.0f));
		SetValue(node.Get(), i, "ValueI", CInt4(1));
		SetValue(node.Get(), i, "ValueD", CString("ignored"));
	}
	// The -0.0 chunk is staged before the path is met, the path is fed at
	// once: the staged chunks follow it in the stream.
	Bytes	stream = Header(1, 0);
	// The path enters as its ten characters, with no length before it and no terminator after it.
	AppendBytes(stream, "tex/a.qwim", 10);
	AppendWords(stream, { 0x80000000u, 0, 0, 0, 1, 0, 0, 0, 7, 8, 9, 10 });
	EXPECT_EQ(HashHex(node->GetHash()), MD5Hex(stream));
}

TEST_F(NodegraphHash, StagedChunksAndSamplerPathsKeepTheirOrder)
{
	// 17 float values: sixteen in one 256-byte update, the last at the end;
	// MD5 of the same bytes fed at once.
	std::initializer_list<T>	floats = { T::DataType_Float, T::DataType_Float, T::DataType_Float, T::DataType_Float, T::DataType_Float, T::DataType_Float,
										   T::DataType_Float, T::DataType_Float, T::DataType_Float, T::DataType_Float, T::DataType_Float, T::DataType_Float,
										   T::DataType_Float, T::DataType_Float, T::DataType_Float, T::DataType_Float, T::DataType_Float };
	PParticleNode	node = Inputs(floats);
	// The whole stream is 8 + 17 * 16 = 280 bytes; the seventeenth value is the one left over once
	// a 256-byte block has been filled.
	Bytes	stream = Header(1, 0);
	for (u32 i = 0; i < 17; ++i)
	{
		// The pins hold a single float, yet the 2.0 in the fourth component must reach the digest:
		// the full 16 bytes of the value are hashed whatever the pin's width.
		const CFloat4	v(float(i + 1), 0.0f, 0.0f, 2.0f);
		SetValue(node.Get(), i, "ValueF", v);
		AppendBytes(stream, &v, 16);
	}
	EXPECT_EQ(HashHex(node->GetHash()), MD5Hex(stream));

	// A curve path after three float values comes before them in the stream.
	PParticleNode	mixed = Inputs({ T::DataType_Float, T::DataType_Float, T::DataType_Float, T::DataType_DataCurve });
	// The header is not staged with the values, so it stays in front of the path. The stream is 8
	// + 6 + 3 * 16 = 62 bytes.
	Bytes	expected = Header(1, 0);
	AppendBytes(expected, "c.qwcf", 6);
	for (u32 i = 0; i < 3; ++i)
	{
		const CFloat4	v(float(i + 1));
		SetValue(mixed.Get(), i, "ValueF", v);
		AppendBytes(expected, &v, 16);
	}
	SetValue(mixed.Get(), 3, "ValueD", CString("c.qwcf"));
	EXPECT_EQ(HashHex(mixed->GetHash()), MD5Hex(expected));
}

TEST_F(NodegraphHash, ConnectionsAddTheUpstreamHashes)
{
	PParticleNode	up = m_File->NewNode(nullptr, {}, { { "a", T::DataType_Float }, { "b", T::DataType_Float } });
	PParticleNode	down = Inputs({ T::DataType_Event, T::DataType_Float });
	// An event pin adds no value of its own, but its connections still count.
	Connect(up.Get(), 0, down.Get(), 0);
	// Neither duplicates nor the choice of output matter to the stream: each connection adds the
	// same 16 bytes of the upstream node, giving 8 + 3 * 16 = 56 bytes here.
	Connect(up.Get(), 1, down.Get(), 0);		// the same upstream node twice
	Connect(up.Get(), 0, down.Get(), 1);
	Bytes	stream = Header(1, 0);
	const u8	*upHash = up->GetHash();
	for (u32 i = 0; i < 3; ++i)
		AppendBytes(stream, upHash, 16);
	EXPECT_EQ(HashHex(down->GetHash()), MD5Hex(stream));

	// Entries of the wrong class in InputPins are skipped like empty ones.
	PParticleNode	odd = m_File->New<CParticleNode>();
	HBO::TFieldArray<HBO::PLinkValue>	list;
	// An output pin is a valid object of the wrong class for this list, and the entry after it is
	// empty; both must leave the header as the whole stream.
	list.PushBack(HBO::PLinkValue(up->OutputPin(0)));
	list.PushBack(HBO::PLinkValue());
	odd->SetField(CParticleNode::InputPinsFieldIndex(), &list);
	EXPECT_EQ(HashHex(odd->GetHash()), MD5Hex(Header(1, 0)));
	EXPECT_TRUE(odd->Build());
	EXPECT_EQ(odd->BuiltInputPins().Count(), 0u);
	// Empties the list so that the node no longer refers to the other node's output pin when the
	// test ends.
	odd->SetField(CParticleNode::InputPinsFieldIndex(), &(list = HBO::TFieldArray<HBO::PLinkValue>()));
}

TEST_F(NodegraphHash, GraphsHashTheirFlagsAndNodes)
{
	PParticleNodeGraph	graph = m_File->New<CParticleNodeGraph>();
	// An empty graph also starts with two words, but they are 0 and 2, unlike a node's 1 and 0.
	// Setting the two flags below turns them into 1 and 3.
	EXPECT_EQ(HashHex(graph->GetHash()), MD5Hex(Bytes{ 0, 0, 0, 0, 2, 0, 0, 0 }));
	PParticleNode	a = m_File->NewNode(graph.Get(), {}, {});
	PParticleNode	b = m_File->NewNode(graph.Get(), { { "x", T::DataType_Int } }, {});
	// A null node must leave no trace: the expected stream is 8 + 2 * 16 = 40 bytes, the digests
	// of a and b in the order they were added.
	graph->AddNode(nullptr);
	SetValue(b.Get(), 0, "ValueI", CInt4(3));
	const bool	on = true;
	graph->SetField(CParticleNodeGraph::FindFieldIndex("SimulationInterface"), &on);
	graph->SetField(CParticleNodeGraph::FindFieldIndex("Deprecated"), &on);
	ASSERT_TRUE(graph->Build());
	Bytes	stream;
	AppendWords(stream, { 1, 3 });
	AppendBytes(stream, a->GetHash(), 16);
	AppendBytes(stream, b->GetHash(), 16);
	// Makes the next GetHash compute afresh, so the comparison does not rest on a digest stored
	// earlier.
	graph->MarkHashDirty();
	EXPECT_EQ(HashHex(graph->GetHash()), MD5Hex(stream));
	EXPECT_TRUE(Nodegraph::HashEquals(graph->GetHash(), graph->GetHash()));

	// Names, descriptions, workspace fields and the usage leave it unchanged.
	const std::string	before = HashHex(graph->GetHash());
	const CStringUnicode	name = CStringUnicode::FromUTF8("renamed");
	const CInt2			where(5, 6);
	const s32			usage = CParticleNodeGraph::GraphUsage_TextureGraph;
	graph->SetField(CParticleNodeGraph::FindFieldIndex("CustomName"), &name);
	graph->SetField(CParticleNodeGraph::FindFieldIndex("WorkspacePosition"), &where);
	graph->SetField(CParticleNodeGraph::FindFieldIndex("GraphUsage"), &usage);
	EXPECT_EQ(HashHex(graph->GetHash()), before);
}

TEST_F(NodegraphHash, MarkingGoesDownstreamAndOutwardOnly)
{
	// The class has to be registered before a holder is created and stay so until the last one is
	// gone. The inner block sees to that: its references are released at the closing brace, before
	// UnregisterHandler.
	ASSERT_TRUE(CHolderNode::RegisterHandler());
	{
		PParticleNodeGraph	graph = m_File->New<CParticleNodeGraph>();
		PParticleNode	up = m_File->NewNode(graph.Get(), {}, { { "o", T::DataType_Float } });
		PParticleNode	a = m_File->NewNode(graph.Get(), { { "i", T::DataType_Float } }, { { "o", T::DataType_Float } });
		PParticleNode	down = m_File->NewNode(graph.Get(), { { "i", T::DataType_Float } }, {});
		PParticleNode	sibling = m_File->NewNode(graph.Get(), {}, {});
		// The chain is up, a, down, with sibling unconnected in the same graph. The graph is held
		// by holder, which is itself a node of outer.
		Connect(up.Get(), 0, a.Get(), 0);
		Connect(a.Get(), 0, down.Get(), 0);
		PParticleNodeGraph	outer = m_File->New<CParticleNodeGraph>();
		TRefPtr<CHolderNode>	holder = m_File->New<CHolderNode>();
		const HBO::PLinkValue	link(graph.Get());
		holder->SetField(CHolderNode::FindFieldIndex("NodeGraph"), &link);
		outer->AddNode(holder.Get());
		ASSERT_TRUE(graph->Build());
		ASSERT_TRUE(outer->Build());
		// Hashing clears the dirty flags, so a flag seen afterwards comes from the change under
		// test.
		auto	hashAll = [&]() { for (CParticleNode *n : { up.Get(), a.Get(), down.Get(), sibling.Get(), static_cast<CParticleNode*>(holder.Get()) }) n->GetHash(); graph->GetHash(); outer->GetHash(); };
		hashAll();

		const u32	spawn = 1;
		a->SetField(CParticleNode::FindFieldIndex("ExecStage"), &spawn);
		EXPECT_TRUE(a->IsHashDirty());
		EXPECT_TRUE(down->IsHashDirty());
		EXPECT_TRUE(graph->IsHashDirty());
		EXPECT_TRUE(holder->IsHashDirty());
		EXPECT_TRUE(outer->IsHashDirty());
		EXPECT_FALSE(up->IsHashDirty());
		EXPECT_FALSE(sibling->IsHashDirty());

		// Renaming or moving a node changes neither its hash nor its flag.
		hashAll();
		const std::string	before = HashHex(a->GetHash());
		CStringLocalized	name(CStringLocalized::kEnglish, CStringUnicode::FromUTF8("n"));
		const CInt2			where(10, -3);
		a->SetField(CParticleNode::FindFieldIndex("CustomName"), &name);
		a->SetField(CParticleNode::FindFieldIndex("WorkspacePosition"), &where);
		EXPECT_FALSE(a->IsHashDirty());
		EXPECT_EQ(HashHex(a->GetHash()), before);

		// Already dirty: nothing spreads further, the change is still announced.
		u32	heard = 0;
		auto	onChange = [](void *count, CParticleNodeGraph *) { ++*static_cast<u32*>(count); };
		graph->Listeners().Add(CParticleNodeGraph::CListeners::Make(&heard, onChange));
		hashAll();
		// Sets the flag without telling anyone, then reports a change on the node that is already
		// dirty. That keeps down clean while the graph's listener still hears it once.
		a->_SetHashDirtyFlag();
		a->_NotifyModified();
		EXPECT_FALSE(down->IsHashDirty());
		EXPECT_EQ(heard, 1u);
		// The listener holds the address of the local counter, so it has to go before the counter
		// does.
		graph->Listeners().Clear();
		m_File.reset();
	}
	CHolderNode::UnregisterHandler();
}

TEST_F(NodegraphHash, ACycleTerminatesOnThePreviousHash)
{
	PParticleNode	a = m_File->NewNode(nullptr, { { "i", T::DataType_Float } }, { { "o", T::DataType_Float } });
	PParticleNode	b = m_File->NewNode(nullptr, { { "i", T::DataType_Float } }, { { "o", T::DataType_Float } });
	Connect(a.Get(), 0, b.Get(), 0);
	Connect(b.Get(), 0, a.Get(), 0);
	u8	oldA[16];
	memcpy(oldA, a->StoredHash(), 16);		// zero: never computed
	// Hashing a asks for b first. b finds a still in progress and takes its stored zeros, then a
	// is hashed over b's new digest. Each stream is 8 + 16 = 24 bytes.
	const std::string	hashA = HashHex(a->GetHash());
	Bytes	streamB = Header(1, 0);
	AppendBytes(streamB, oldA, 16);
	// StoredHash reads what the walk from a left behind, without starting a computation at b.
	EXPECT_EQ(HashHex(b->StoredHash()), MD5Hex(streamB));
	Bytes	streamA = Header(1, 0);
	AppendBytes(streamA, b->StoredHash(), 16);
	EXPECT_EQ(hashA, MD5Hex(streamA));
	EXPECT_FALSE(b->IsHashDirty());
}

namespace
{
	// Carries the results out of the small stack, so that the test macros run on the normal one.
	struct SChainRun
	{
		CParticleNode	*m_First;
		CParticleNode	*m_Last;
		std::string		m_Hash;
		bool			m_MarkedLast = false;
	};

	void	*RunChain(void *arg)
	{
		SChainRun	&run = *static_cast<SChainRun*>(arg);
		// No node has been hashed yet, so this one request has to work through the entire chain.
		// The second GetHash below does it again after the marking has travelled the other way.
		run.m_Hash = HashHex(run.m_Last->GetHash());
		run.m_First->MarkHashDirty();
		run.m_MarkedLast = run.m_Last->IsHashDirty();
		run.m_Last->GetHash();
		return nullptr;
	}

}

TEST_F(NodegraphHash, ALongChainHashesAndMarksOnA64KiBStack)
{
	// 65536 bytes shared by 100000 nodes is less than one byte each, so any walk that uses stack
	// per node would overflow.
	constexpr u32	kNodes = 100000;
	std::vector<PParticleNode>	nodes;
	nodes.reserve(kNodes);
	for (u32 i = 0; i < kNodes; ++i)
	{
		nodes.push_back(m_File->NewNode(nullptr, { { "i", T::DataType_Float } }, { { "o", T::DataType_Float } }));
		if (i != 0)
		{
			ASSERT_TRUE(Connect(nodes[i - 1].Get(), 0, nodes[i].Get(), 0));
		}
	}
	SChainRun	run{ nodes.front().Get(), nodes.back().Get(), std::string() };
	ASSERT_TRUE(QwTest::RunOnStack(QwTest::kWorkerStackBytes, [&run] { RunChain(&run); }));
	EXPECT_TRUE(run.m_MarkedLast);
	EXPECT_FALSE(nodes.back()->IsHashDirty());
	// The same digest as hashing node by node from the front.
	u8	hash[16];
	memcpy(hash, nodes.front()->GetHash(), 16);
	// The nodes are alike, so each digest is the MD5 of the same eight header bytes and the 16
	// bytes of the digest before it. The loop keeps raw bytes because the next round feeds on
	// them.
	for (u32 i = 1; i < kNodes; ++i)
	{
		Bytes	stream = Header(1, 0);
		AppendBytes(stream, hash, 16);
		SDigest128	d;
		CMD5::Compute(d, stream.data(), u32(stream.size()));
		memcpy(hash, d.m_Bytes, 16);
	}
	EXPECT_EQ(run.m_Hash, HashHex(hash));
}

TEST_F(NodegraphHash, DeepAnnouncementChainsAreQueuedNotNested)
{
	// Each node follows the previous one without a connection: a change of the
	// first is announced down the whole chain, far deeper than the stack could
	// nest it.
	constexpr u32	kNodes = 6000;
	std::vector<PParticleNode>	nodes;
	for (u32 i = 0; i < kNodes; ++i)
	{
		nodes.push_back(m_File->New<CParticleNode>());
		if (i != 0)
		{
			HBO::TFieldArray<HBO::PLinkValue>	fence;
			fence.PushBack(HBO::PLinkValue(nodes[i - 1].Get()));
			ASSERT_TRUE(nodes[i]->SetField(CParticleNode::FindFieldIndex("FenceParents"), &fence));
		}
	}
	// The flags must all be clear first: a node that is already dirty does not pass a change on,
	// so one left dirty would break the chain.
	for (const PParticleNode &n : nodes)
		n->GetHash();
	const bool	off = false;
	ASSERT_TRUE(nodes[0]->SetField(CParticleNode::FindFieldIndex("Active"), &off));
	u32	dirty = 0;
	for (const PParticleNode &n : nodes)
		dirty += n->IsHashDirty();
	EXPECT_EQ(dirty, kNodes);
}
