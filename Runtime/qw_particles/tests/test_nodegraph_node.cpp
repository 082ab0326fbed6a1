// The node base class: adding and finding pins, the owner fix-ups of the pin
// lists, the built pin lists, unlinking, keywords and the pin-change hook.
#include "ps_test_scope.h"

#include <gtest/gtest.h>

using namespace QwParticlesTest;

namespace QwParticlesTest
{
	// A node with a title of its own.
	class CTitledNode : public HBO::TBaseObjectConstructor<CTitledNode>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CTitledNode);
	public:
		CStringUnicode	Title() const override { return Nodegraph::FromWide(m_Title); }
		// Holds the one character outside ASCII that the keyword test needs. The pointer is not
		// owned, so assign only text that outlives the node, such as a literal.
		const wchar_t	*m_Title = L"Caf\u00e9 Spawn";
	};
	HBO::CClassDefinition	*CTitledNode::BuildClassDefinition(CTitledNode *p)
	{
		return HBO::FinalizeClassDefinition(HBO::NewClassDefinition<CTitledNode>("CTitledNode"), p);
	}
	HBO_DEFINE_CLASS(CTitledNode)
}

namespace
{
	typedef HBO::TFieldArray<HBO::PLinkValue>	CLinks;

	// A null entry becomes "<null>", so a broken list shows up as a failed comparison and is not
	// dereferenced.
	std::vector<std::string>	InputNames(const CParticleNode *node)
	{
		std::vector<std::string>	v;
		for (u32 i = 0; i < node->InputPinCount(); ++i)
			v.push_back(node->InputPin(i) != nullptr ? node->InputPin(i)->SelfName().Data() : "<null>");
		return v;
	}

	// m_Scope is declared before m_File and so outlives it. TearDown drops the file earlier still,
	// while the scope is fully up.
	class NodegraphNode : public ::testing::Test
	{
	protected:
		void	SetUp() override { ASSERT_TRUE(m_Scope.m_Ok); m_File.reset(new CScratchFile()); }
		void	TearDown() override { m_File.reset(); }
		CParticlesScope					m_Scope;
		std::unique_ptr<CScratchFile>	m_File;
	};
}

TEST_F(NodegraphNode, AddPinFindsByNameAndInsertsAtThePosition)
{
	PParticleNode	node = m_File->New<CParticleNode>();
	EXPECT_EQ(node->AddInputPin("a", Nodegraph::DataType_Float, true), 0u);
	EXPECT_EQ(node->AddInputPin("b", Nodegraph::DataType_Float, true, kInvalidIndex), 1u);
	EXPECT_EQ(node->AddInputPin("c", Nodegraph::DataType_Float, true, 0), 0u);		// in front
	EXPECT_EQ(node->AddInputPin("d", Nodegraph::DataType_Float, true, 3), 3u);		// at the count: appended
	EXPECT_EQ(node->AddInputPin("e", Nodegraph::DataType_Float, true, 99), 4u);		// above the count: appended
	// Traced: a, b; then c at 0 gives c, a, b; d at 3 equals the count; 99 is past the end, so e
	// lands at 4.
	EXPECT_EQ(InputNames(node.Get()), (std::vector<std::string>{ "c", "a", "b", "d", "e" }));

	// An existing name: its position, nothing created or changed.
	const u32	objects = m_File->Get()->ObjectCount();
	// Asks for another type, hidden, at position 0. The answer is 2 because c went in front of a
	// and b, and the next checks show the pin kept its type and visibility.
	EXPECT_EQ(node->AddInputPin("b", Nodegraph::DataType_Int4, false, 0), 2u);
	EXPECT_EQ(m_File->Get()->ObjectCount(), objects);
	EXPECT_EQ(node->InputPin(2)->Type(), Nodegraph::DataType_Float);
	EXPECT_TRUE(node->InputPin(2)->Visible());
	EXPECT_EQ(node->AddInputPin("", Nodegraph::DataType_Float, true), kInvalidIndex);
	EXPECT_EQ(node->AddOutputPin("", Nodegraph::DataType_Float, true), kInvalidIndex);

	// Names are compared exactly; an input and an output may share one.
	EXPECT_EQ(node->FindInputPinIndex("B"), kInvalidIndex);
	EXPECT_EQ(node->AddOutputPin("a", Nodegraph::DataType_Int, true), 0u);
	EXPECT_EQ(node->FindInputPin("a"), node->InputPin(1));
	EXPECT_EQ(node->FindOutputPin("a"), node->OutputPin(0));
	EXPECT_EQ(node->FindOutputPin("a")->Type(), Nodegraph::DataType_Int);
	// With five inputs, 5 is the first index past the end. Out-of-range indices give null, so the
	// result of a failed find can be passed straight in.
	EXPECT_EQ(node->InputPin(5), nullptr);
	EXPECT_EQ(node->OutputPin(kInvalidIndex), nullptr);

	// A new pin: both types set, owned, listed once.
	CParticleNodePinIn	*pin = node->InputPin(3);
	EXPECT_EQ(pin->BaseType(), pin->Type());
	EXPECT_EQ(pin->Owner(), node.Get());
	u32	listed = 0;
	for (u32 i = 0; i < node->InputPinCount(); ++i)
		listed += node->InputPin(i) == pin;
	EXPECT_EQ(listed, 1u);
}

TEST_F(NodegraphNode, ANodeWithoutAFileFindsOnlyItsOutputs)
{
	PParticleNode	donor = m_File->New<CParticleNode>();
	donor->AddInputPin("in", Nodegraph::DataType_Float, true);
	donor->AddOutputPin("out", Nodegraph::DataType_Float, true);
	// Created through the handler and not through a file, so it has nowhere to create pins. The
	// links are pushed straight into its lists because AddInputPin could not put them there.
	PBaseObject		object = CParticleNode::m_Handler->CreateObject();
	CParticleNode	*loose = static_cast<CParticleNode*>(object.Get());
	loose->m_InputPins.PushBack(HBO::TClassLink<CParticleNodePinIn>(donor->InputPin(0)));
	loose->m_OutputPins.PushBack(HBO::TClassLink<CParticleNodePinOut>(donor->OutputPin(0)));
	// The input side gives up even though "in" is listed, while the output side still returns the
	// existing pin and fails only for a new name.
	EXPECT_EQ(loose->AddInputPin("in", Nodegraph::DataType_Float, true), kInvalidIndex);
	EXPECT_EQ(loose->AddOutputPin("out", Nodegraph::DataType_Float, true), 0u);
	EXPECT_EQ(loose->AddOutputPin("new", Nodegraph::DataType_Float, true), kInvalidIndex);
	// The pins were borrowed from donor, so loose gives up its links before it is released.
	loose->m_InputPins.Clear();
	loose->m_OutputPins.Clear();
}

TEST_F(NodegraphNode, PinListsKeepTheOwnersInStep)
{
	PParticleNode	a = m_File->NewNode(nullptr, { { "p", Nodegraph::DataType_Float }, { "q", Nodegraph::DataType_Float } }, {});
	PParticleNode	b = m_File->NewNode(nullptr, { { "r", Nodegraph::DataType_Float } }, {});
	// References of their own, so p can still be read after a's list drops it.
	PParticleNodePinIn	p(a->InputPin(0)), q(a->InputPin(1)), r(b->InputPin(0));
	const u32	field = CParticleNode::InputPinsFieldIndex();

	// Dropping p clears its owner.
	CLinks	list;
	list.PushBack(HBO::PLinkValue(q.Get()));
	ASSERT_TRUE(a->SetField(field, &list));
	EXPECT_EQ(p->Owner(), nullptr);
	EXPECT_EQ(q->Owner(), a.Get());

	// A pin naming the node but absent from the replaced list keeps its owner.
	const HBO::PLinkValue	ownerA(a.Get());
	p->SetField(CParticleNodePinAbstract::OwnerFieldIndex(), &ownerA);
	ASSERT_TRUE(a->SetField(field, &list));
	EXPECT_EQ(p->Owner(), a.Get());

	// Listing another node's pin takes it over.
	list.PushBack(HBO::PLinkValue(r.Get()));
	ASSERT_TRUE(a->SetField(field, &list));
	EXPECT_EQ(r->Owner(), a.Get());
}

TEST_F(NodegraphNode, BuiltListsHoldThePinsInUse)
{
	PParticleNode	a = m_File->NewNode(nullptr, {}, { { "out", Nodegraph::DataType_Float } });
	PParticleNode	b = m_File->NewNode(nullptr, { { "seen", Nodegraph::DataType_Float }, { "hidden", Nodegraph::DataType_Float },
												  { "linked", Nodegraph::DataType_Float }, { "ruled", Nodegraph::DataType_Float } }, {});
	const bool	off = false;
	// Pins 1 and 2 are both hidden but only 2 gets connected, which separates the effect of a link
	// from that of visibility. Pin 3 stays visible, so only the override can drop it.
	b->InputPin(1)->SetField(CParticleNodePinAbstract::VisibleFieldIndex(), &off);
	b->InputPin(2)->SetField(CParticleNodePinAbstract::VisibleFieldIndex(), &off);
	b->InputPin(3)->SetRuleOverride(true);		// hidden, whatever its rules
	Connect(a.Get(), 0, b.Get(), 2);
	ASSERT_TRUE(b->Build());
	EXPECT_TRUE(b->IsBuilt());
	const auto	built = b->BuiltInputPins();
	ASSERT_EQ(built.Count(), 2u);
	EXPECT_EQ(built[0].Get(), b->InputPin(0));
	EXPECT_EQ(built[1].Get(), b->InputPin(2));		// linked, whatever Visible says

	// Unlinking from the file's links empties both lists until the next build.
	b->VirtualUnlink();
	EXPECT_FALSE(b->IsBuilt());
	EXPECT_EQ(b->BuiltInputPins().Count() + b->BuiltOutputPins().Count(), 0u);
	ASSERT_TRUE(b->Build());
	// Two again means the connection survived the unlink: the hidden pin 2 is built only because
	// it is linked.
	EXPECT_EQ(b->BuiltInputPins().Count(), 2u);
}

TEST_F(NodegraphNode, PinChangesReachTheOwner)
{
	PParticleNode	a = m_File->NewNode(nullptr, {}, { { "out", Nodegraph::DataType_Float } });
	PParticleNode	b = m_File->NewNode(nullptr, { { "in", Nodegraph::DataType_Float } }, {});
	// Taking the hash clears the dirty mark, so the checks below see only what Connect changed.
	a->GetHash();
	b->GetHash();
	// The input side is marked, the output side only announces.
	ASSERT_TRUE(Connect(a.Get(), 0, b.Get(), 0));
	EXPECT_FALSE(a->IsHashDirty());
	EXPECT_TRUE(b->IsHashDirty());
	EXPECT_EQ(b->BuiltInputPins().Count(), 1u);

	// A pin field change (its default value) reaches the owner's hash through
	// the owner's pin list.
	b->GetHash();
	const CFloat4	v(1.0f);
	b->InputPin(0)->SetField(CParticleNodePinIn::FindFieldIndex("ValueF"), &v);
	EXPECT_TRUE(b->IsHashDirty());
}

TEST_F(NodegraphNode, KeywordsComeFromTheTitle)
{
	// The class must stay registered while objects of it exist. The inner block therefore drops
	// the file and both node references before UnregisterHandler runs.
	ASSERT_TRUE(CTitledNode::RegisterHandler());
	{
		TRefPtr<CTitledNode>	node = m_File->New<CTitledNode>();
		CParticleNode::SKeywords	k = node->Keywords();
		// Built from the length, so the check does not lean on a terminator. The accented letter
		// becomes a single '?'.
		EXPECT_EQ(std::string(k.Data(), k.m_Length), "Caf? Spawn");
		node->m_Title = L"";
		// Asked again after the title changed: the keywords follow the current title.
		k = node->Keywords();
		EXPECT_EQ(k.m_Length, 0u);
		PParticleNode	base = m_File->New<CParticleNode>();
		EXPECT_EQ(base->Keywords().m_Length, 0u);
		EXPECT_TRUE(base->Title().Empty());
		m_File.reset();
	}
	CTitledNode::UnregisterHandler();
}

#include "qw_failing_alloc.h"

TEST_F(NodegraphNode, APinThatFindsNoPlaceIsTakenOutOfTheFileAgain)
{
	PParticleNode	node = m_File->NewNode(nullptr, { { "a", Nodegraph::DataType_Float }, { "b", Nodegraph::DataType_Float } }, {});
	u32	failures = 0;
	// Each round passes a larger failAfter, moving the failure through the steps of AddInputPin.
	for (u32 failAfter = 0; failAfter < 400; ++failAfter)
	{
		const u32	objects = m_File->Get()->ObjectCount();
		// A fresh name each round, since an existing one would be found and nothing created. It is
		// built before the failing scope so that its own allocation is not hit.
		const std::string	name = "p" + std::to_string(failAfter);
		u32			index;
		{
			CScopedFailingAlloc	failing(failAfter);
			index = node->AddInputPin(name.c_str(), Nodegraph::DataType_Int, true);
			// Read while the scope is alive. It adds one per round that met a failure, not the
			// number of failures.
			failures += CScopedFailingAlloc::Failures() != 0;
		}
		if (index == kInvalidIndex)
		{
			EXPECT_EQ(m_File->Get()->ObjectCount(), objects) << failAfter;
			EXPECT_EQ(node->FindInputPin(name.c_str()), nullptr);
		}
		else
		{
			// An allocation may have failed in a round that still returned an index; the pin must
			// then be complete, with exactly one object added.
			EXPECT_EQ(m_File->Get()->ObjectCount(), objects + 1) << failAfter;
			ASSERT_NE(node->InputPin(index), nullptr);
			EXPECT_EQ(node->InputPin(index)->Owner(), node.Get());
		}
		// Runs after both outcomes and over the pins of earlier rounds too: a failed insert must
		// not leave a null gap in the list.
		for (u32 i = 0; i < node->InputPinCount(); ++i)
			EXPECT_NE(node->InputPin(i), nullptr);
	}
	// Without a single failed allocation the loop would pass while testing nothing.
	EXPECT_GT(failures, 0u);
}
