// The layer and event-graph portal nodes: creation and pins (the "Spawn"
// rule, event outputs of portals), hash shares, field limits and states,
// titles, the pin-change hook and deletion with the held graph.
#include "holders_test_world.h"

using namespace QwParticlesTest;

namespace
{
	class LayerNode : public HolderTest
	{
	protected:
		void	SetUp() override
		{
			// The base has to run first, because it provides the m_World used on the next line.
			HolderTest::SetUp();
			m_File = m_World->NewFile("fx/layers.qwfx");
			m_Events = CHolderWorld::Graph(m_File.Get(), "Layers");
			m_Particles = CHolderWorld::Graph(m_File.Get(), "Sparks");
			// The flag chooses the side: false makes an input pin on the holder, true an output
			// pin. The pin lists expected in the tests follow the order of these four exports
			// unless a rule moves a pin.
			CHolderWorld::Export(m_Particles.Get(), "Rate", false, T::DataType_Float);
			CHolderWorld::Export(m_Particles.Get(), "Color", false, T::DataType_Float4);
			CHolderWorld::Export(m_Particles.Get(), "OnDeath", true, T::DataType_Event);
			CHolderWorld::Export(m_Particles.Get(), "Count", true, T::DataType_Int);
		}
		void	TearDown() override
		{
			// The references are dropped before the base tears down the world their objects came
			// from.
			m_Events = nullptr;
			m_Particles = nullptr;
			m_File = nullptr;
			HolderTest::TearDown();
		}

		PBaseObjectFile		m_File;
		PParticleNodeGraph	m_Events;
		PParticleNodeGraph	m_Particles;
	};

	// The eight bytes in front of a holder's own share, for an active node with default execution
	// settings.
	std::vector<u8>	Header()
	{
		return { 1, 0, 0, 0, 0, 0, 0, 0 };
	}
}

TEST_F(LayerNode, CreationPinsAndTheSpawnRule)
{
	// The refusal must also leave the parent graph untouched, hence the node count on the next
	// line.
	EXPECT_EQ(CParticleNodeLayer::CreateInGraph(m_Events.Get(), nullptr), nullptr);		// nothing to hold
	EXPECT_EQ(m_Events->NodeCount(), 0u);
	PParticleNodeLayer	layer = CParticleNodeLayer::CreateInGraph(m_Events.Get(), m_Particles.Get());
	ASSERT_NE(layer, nullptr);
	// "Spawn" comes from creating the layer, not from an export, and stands before the exported
	// inputs.
	EXPECT_EQ(CHolderWorld::PinNames(layer.Get(), true), (std::vector<std::string>{ "Spawn", "Rate", "Color" }));
	EXPECT_EQ(CHolderWorld::PinNames(layer.Get(), false), (std::vector<std::string>{ "OnDeath", "Count" }));
	CParticleNodePinIn	*spawn = layer->InputPin(0);
	EXPECT_EQ(spawn->Type(), T::DataType_Event);
	// Creation subscribes the layer to the held graph exactly once. Later edits of the exports
	// rely on this to rebuild the pins with no explicit call.
	EXPECT_EQ(m_Particles->Listeners().Count(), 1u);

	// A changed "Spawn" is set back to an event pin and unbound.
	CHolderWorld::Set(spawn, "Type", s32(T::DataType_Float));
	CHolderWorld::Set(spawn, "BaseType", s32(T::DataType_Int));
	layer->_RebuildPins();
	// The rebuild repairs the pin in place and does not replace it, so pointers to it stay good.
	EXPECT_EQ(layer->InputPin(0), spawn);
	EXPECT_EQ(spawn->Type(), T::DataType_Event);
	EXPECT_EQ(spawn->BaseType(), T::DataType_Event);
	EXPECT_EQ(spawn->BoundExport(), nullptr);

	// An export named "Spawn" claims the pin; the rule takes it back as the
	// event pin, first (the list's last pin takes its place).
	TRefPtr<CParticleNodeTemplateExport>	named = CHolderWorld::Export(m_Particles.Get(), "Spawn", false, T::DataType_Float);
	// Adding the export was enough to trigger the rebuild. It comes last, so the list is Rate,
	// Color, Spawn before the rule applies; taking the last pin out moves nothing, and Rate stays
	// ahead of Color.
	EXPECT_EQ(layer->InputPin(0), spawn);
	EXPECT_EQ(spawn->Type(), T::DataType_Event);
	EXPECT_EQ(CHolderWorld::PinNames(layer.Get(), true), (std::vector<std::string>{ "Spawn", "Rate", "Color" }));
	// Now the export sorts first and the list starts as Spawn, Rate, Color. Taking Spawn out lets
	// Color, the last pin, fill its slot, which leaves Color, Rate; Spawn then goes back in front.
	CHolderWorld::Set(named.Get(), "Order", s32(-1));
	layer->_RebuildPins();
	EXPECT_EQ(CHolderWorld::PinNames(layer.Get(), true), (std::vector<std::string>{ "Spawn", "Color", "Rate" }));
	EXPECT_EQ(layer->InputPin(0), spawn);

	// Loaded without any "Spawn": only the pin made for the export of that
	// name becomes the event pin...
	PParticleNodeLayer	bare = CHolderWorld::New<CParticleNodeLayer>(m_File.Get());
	CHolderWorld::Set(bare.Get(), "NodeGraph", HBO::PLinkValue(m_Particles.Get()));
	ASSERT_TRUE(bare->Build());
	EXPECT_EQ(CHolderWorld::PinNames(bare.Get(), true), (std::vector<std::string>{ "Spawn", "Color", "Rate" }));
	EXPECT_EQ(bare->InputPin(0)->Type(), T::DataType_Event);
	// The pin exists because of the export, yet it ends up unbound like a created one.
	EXPECT_EQ(bare->InputPin(0)->BoundExport(), nullptr);
	// ...and without that export there is none.
	named->DeleteNode();
	PParticleNodeLayer	none = CHolderWorld::New<CParticleNodeLayer>(m_File.Get());
	CHolderWorld::Set(none.Get(), "NodeGraph", HBO::PLinkValue(m_Particles.Get()));
	ASSERT_TRUE(none->Build());
	EXPECT_EQ(CHolderWorld::PinNames(none.Get(), true), (std::vector<std::string>{ "Rate", "Color" }));

	// Unlinked and linked again: subscribed once.
	const u32	listeners = m_Particles->Listeners().Count();
	layer->VirtualUnlink();
	EXPECT_EQ(m_Particles->Listeners().Count(), listeners - 1);
	EXPECT_TRUE(layer->VirtualLink());
	EXPECT_EQ(m_Particles->Listeners().Count(), listeners);
}

TEST_F(LayerNode, AnUnwiredPinIsRederivedAtOnce)
{
	PParticleNodeLayer	layer = CParticleNodeLayer::CreateInGraph(m_Events.Get(), m_Particles.Get());
	PParticleNode		source = CHolderWorld::New<CParticleNode>(m_File.Get());
	source->AddOutputPin("out", T::DataType_Float, true);
	// The pointer is kept to follow this one pin through both rebuilds.
	CParticleNodePinIn	*rate = layer->FindInputPin("Rate");
	ASSERT_TRUE(rate->LinkTo(source->OutputPin(0)));
	// The export goes: the wired pin stays, unbound, at the end...
	for (u32 i = 0; i < m_Particles->NodeCount(); ++i)
	{
		CParticleNodeTemplateExport	*e = HBO::Cast<CParticleNodeTemplateExport>(m_Particles->Node(i));
		if (e != nullptr && e->m_ExportedName == CString("Rate"))
		{
			e->DeleteNode();
			// Deleting the export changes the node list being walked, so the loop must stop here.
			break;
		}
	}
	EXPECT_EQ(CHolderWorld::PinNames(layer.Get(), true), (std::vector<std::string>{ "Spawn", "Color", "Rate" }));
	EXPECT_EQ(rate->BoundExport(), nullptr);
	// ...until its last wire goes.
	rate->UnlinkFrom(source->OutputPin(0));
	EXPECT_EQ(CHolderWorld::PinNames(layer.Get(), true), (std::vector<std::string>{ "Spawn", "Color" }));
}

TEST_F(LayerNode, HashShares)
{
	PParticleNodeLayer	layer = CHolderWorld::New<CParticleNodeLayer>(m_File.Get());
	// Float fields enter the stream as their bit patterns, and 0xBF800000 is -1.0f.
	const u32	minus1 = 0xBF800000u, tickDelta = 0x3E4CCCCDu;
	std::vector<u8>	bytes = Header();
	AppendWords(bytes, { 0, 0, 0, 1, minus1, minus1, 0, tickDelta, 10, 0, 0, 0 });
	EXPECT_EQ(HashHex(layer->GetHash()), MD5Hex(bytes));		// 48 bytes
	// Out of the share: Determinism, AutoEntrypoint, the GPU budget, and the
	// LOD and micro-update settings while their switches are off.
	CHolderWorld::Set(layer.Get(), "Determinism", s32(Nodegraph::Determinism_Enabled));
	CHolderWorld::Set(layer.Get(), "AutoEntrypoint", true);
	CHolderWorld::Set(layer.Get(), "GPUMaxSpawnCountPerFrame", u32(5));
	// These values are stored even while their switches are off. Turning the switches on further
	// down brings them into the stream without setting them again.
	CHolderWorld::Set(layer.Get(), "LODDistanceMin", 3.0f);
	CHolderWorld::Set(layer.Get(), "MicroUpdatesTargetFPS", 30.0f);
	CHolderWorld::Set(layer.Get(), "MicroUpdatesMaxCount", u32(2));
	EXPECT_EQ(HashHex(layer->GetHash()), MD5Hex(bytes));
	CHolderWorld::Set(layer.Get(), "LODMetricOverride", true);
	CHolderWorld::Set(layer.Get(), "MicroUpdates", true);
	CHolderWorld::Set(layer.Get(), "PreferredStorageSize", s32(4));
	CHolderWorld::Set(layer.Get(), "PrewarmPreferredSubdivision", s32(2));
	bytes = Header();
	// Against the default share, 4 is the storage size, 0x40400000 is the LOD minimum of 3.0, the
	// first 2 is the prewarm subdivision, and 0x41F00000 and 2 are the 30.0 FPS and its count. The
	// two switches have no word of their own; they show only through the values they let in.
	AppendWords(bytes, { 4, 0, 0, 1, 0x40400000u, minus1, 2, tickDelta, 10, 0x41F00000u, 2, 0 });
	EXPECT_EQ(HashHex(layer->GetHash()), MD5Hex(bytes));
	// With a graph: 64 bytes, the last 16 its hash.
	CHolderWorld::Set(layer.Get(), "NodeGraph", HBO::PLinkValue(m_Particles.Get()));
	// The graph's digest is appended to the share as it is, so the layer's full stream is 8 + 48 +
	// 16 = 72 bytes.
	AppendBytes(bytes, m_Particles->GetHash(), 16);
	EXPECT_EQ(HashHex(layer->GetHash()), MD5Hex(bytes));

	// Portal: 16 bytes, 32 with a graph; Determinism in, the GPU budget and AutoEntrypoint out.
	PParticleNodeEventGraphPortal	portal = CHolderWorld::New<CParticleNodeEventGraphPortal>(m_File.Get());
	bytes = Header();
	AppendWords(bytes, { 0, 0, 1, 0 });
	EXPECT_EQ(HashHex(portal->GetHash()), MD5Hex(bytes));
	CHolderWorld::Set(portal.Get(), "PreferredStorageSize", s32(5));
	CHolderWorld::Set(portal.Get(), "PreferredLocalization", s32(2));
	CHolderWorld::Set(portal.Get(), "PreferredSimLocation", s32(1));
	CHolderWorld::Set(portal.Get(), "Determinism", s32(Nodegraph::Determinism_Enabled_Fixed));
	CHolderWorld::Set(portal.Get(), "GPUMaxSpawnCountPerFrame", u32(1));
	CHolderWorld::Set(portal.Get(), "AutoEntrypoint", true);
	bytes = Header();
	// The first word packs small fields one byte each: the storage size 5 lowest, then 2, then the
	// simulation location 1, which reads 0x00010205.
	AppendWords(bytes, { 0x00010205u, 2, 1, 0 });
	EXPECT_EQ(HashHex(portal->GetHash()), MD5Hex(bytes));
	CHolderWorld::Set(portal.Get(), "NodeGraph", HBO::PLinkValue(m_Events.Get()));
	// The portal's full stream is now 8 + 16 + 16 = 40 bytes.
	AppendBytes(bytes, m_Events->GetHash(), 16);
	EXPECT_EQ(HashHex(portal->GetHash()), MD5Hex(bytes));
}

TEST_F(LayerNode, FieldLimitsStatesAndTitles)
{
	PParticleNodeLayer	layer = CParticleNodeLayer::CreateInGraph(m_Events.Get(), m_Particles.Get());
	const s32	minusOne = -1;
	const float	half = 0.5f;
	const u32	zero = 0;
	// A value outside the field's limits is refused, not clamped: SetField returns false and the
	// defaults 1, 60 and 10 remain, as checked below.
	EXPECT_FALSE(layer->SetField(CParticleNodeLayer::FindFieldIndex("RandomSeedModifier"), &minusOne));
	EXPECT_FALSE(layer->SetField(CParticleNodeLayer::FindFieldIndex("MicroUpdatesTargetFPS"), &half));
	EXPECT_FALSE(layer->SetField(CParticleNodeLayer::FindFieldIndex("PrewarmMaxTickCount"), &zero));
	EXPECT_EQ(layer->m_RandomSeedModifier, 1);
	EXPECT_EQ(layer->m_MicroUpdatesTargetFPS, 60.0f);
	EXPECT_EQ(layer->m_PrewarmMaxTickCount, 10u);

	// States: LOD distances with the override, prewarm ticks when enabled,
	// micro-update settings with MicroUpdates, the GPU budget for a GPU layer
	// whose graph exports outputs; ExecStage and ExecFrequency always hidden.
	EXPECT_EQ(layer->_LODDistanceState(), 2u);
	EXPECT_EQ(layer->_PrewarmTickState(), 2u);
	EXPECT_EQ(layer->_MicroUpdateSettingState(), 2u);
	EXPECT_EQ(layer->_GPUMaxSpawnCountState(), 2u);
	EXPECT_EQ(layer->_ExecStageState(), 2u);
	EXPECT_EQ(layer->_ExecFrequencyState(), 2u);
	CHolderWorld::Set(layer.Get(), "LODMetricOverride", true);
	CHolderWorld::Set(layer.Get(), "PrewarmPreferredSubdivision", s32(1));
	CHolderWorld::Set(layer.Get(), "MicroUpdates", true);
	CHolderWorld::Set(layer.Get(), "PreferredSimLocation", s32(Nodegraph::SimLocation_GPU));
	// Added together, the four states give zero only if each one is zero. The GPU budget shows
	// because the graph exports OnDeath and Count.
	EXPECT_EQ(layer->_LODDistanceState() + layer->_PrewarmTickState() + layer->_MicroUpdateSettingState() + layer->_GPUMaxSpawnCountState(), 0u);
	PParticleNodeGraph	quiet = CHolderWorld::Graph(m_File.Get(), "Quiet");
	// "Quiet" exports nothing, so the budget is hidden again although the layer still prefers the
	// GPU.
	CHolderWorld::Set(layer.Get(), "NodeGraph", HBO::PLinkValue(quiet.Get()));
	EXPECT_EQ(layer->_GPUMaxSpawnCountState(), 2u);		// no exported output
	CHolderWorld::Set(layer.Get(), "NodeGraph", HBO::PLinkValue());
	EXPECT_EQ(layer->_GPUMaxSpawnCountState(), 2u);

	// Determinism's named values: 3 is "Disabled".
	const HBO::CFieldDefinition	*determinism = CParticleNodeLayer::m_ClassDefinition->Field(CParticleNodeLayer::FindFieldIndex("Determinism"));
	ASSERT_NE(determinism, nullptr);
	// The element type in the cast has to match the s32 field, since static_cast checks nothing at
	// run time.
	const auto	*values = static_cast<const TArray<HBO::SFieldEnumValue<s32>>*>(determinism->Properties().m_EnumValues);
	ASSERT_NE(values, nullptr);
	bool	disabled = false;
	for (const auto &v : *values)
		disabled |= v.m_Value == 3 && std::string(v.m_Name) == "Disabled";
	EXPECT_TRUE(disabled);

	// Titles: CustomName's English entry, else the graph's name, else "Layer" / "Portal".
	EXPECT_EQ(CHolderWorld::Utf8(layer->Title()), "Layer");
	CHolderWorld::Set(layer.Get(), "NodeGraph", HBO::PLinkValue(m_Particles.Get()));
	EXPECT_EQ(CHolderWorld::Utf8(layer->Title()), "Sparks");
	{
		CStringLocalized	french(CStringLocalized::MakeTag('f', 'r', 'a'), CHolderWorld::Wide("Etincelles"));
		ASSERT_TRUE(layer->SetField(CParticleNode::FindFieldIndex("CustomName"), &french));
	}
	// A CustomName without an English entry does not fall through to the graph: the title is
	// "Layer", not "Sparks". The graph's name is used only while CustomName is unset.
	EXPECT_EQ(CHolderWorld::Utf8(layer->Title()), "Layer");
	{
		CStringLocalized	english(CStringLocalized::kEnglish, CHolderWorld::Wide("Embers"));
		ASSERT_TRUE(layer->SetField(CParticleNode::FindFieldIndex("CustomName"), &english));
	}
	EXPECT_EQ(CHolderWorld::Utf8(layer->Title()), "Embers");
	EXPECT_EQ(CHolderWorld::Utf8(layer->Documentation()), "The layer node represents a particle simulation.");
	// The string is built from pointer and length, so the test does not depend on a terminator.
	EXPECT_EQ(std::string(layer->Keywords().Data(), layer->Keywords().m_Length), "layer");

	PParticleNodeEventGraphPortal	portal = CHolderWorld::New<CParticleNodeEventGraphPortal>(m_File.Get());
	// A portal without a graph fails to build, yet its title, keywords and states can still be
	// read.
	EXPECT_FALSE(portal->Build());
	EXPECT_EQ(CHolderWorld::Utf8(portal->Title()), "Portal");
	EXPECT_TRUE(portal->Documentation().Empty());
	EXPECT_EQ(std::string(portal->Keywords().Data(), portal->Keywords().m_Length), "portal layergraph eventgraph");
	EXPECT_EQ(portal->_GPUMaxSpawnCountState(), 2u);
	CHolderWorld::Set(portal.Get(), "PreferredSimLocation", s32(Nodegraph::SimLocation_GPU));
	EXPECT_EQ(portal->_GPUMaxSpawnCountState(), 0u);		// with no graph and no outputs
	EXPECT_FALSE(portal->SetField(CParticleNodeEventGraphPortal::FindFieldIndex("RandomSeedModifier"), &minusOne));
}

TEST_F(LayerNode, PortalPinsAreTheEventGraphsExports)
{
	PParticleNodeGraph	sub = CHolderWorld::Graph(m_File.Get(), "SubLayers");
	CHolderWorld::Export(sub.Get(), "Trigger", false, T::DataType_Event);
	CHolderWorld::Export(sub.Get(), "Scale", false, T::DataType_Float);
	CHolderWorld::Export(sub.Get(), "Done", true, T::DataType_Event);
	CHolderWorld::Export(sub.Get(), "Value", true, T::DataType_Float);
	PParticleNodeEventGraphPortal	portal = CParticleNodeEventGraphPortal::CreateInGraph(m_Particles.Get(), sub.Get());
	ASSERT_NE(portal, nullptr);
	EXPECT_EQ(CHolderWorld::PinNames(portal.Get(), true), (std::vector<std::string>{ "Trigger", "Scale" }));
	// Only event outputs become pins on a portal, so the float export "Value" is left out; inputs
	// of both types are kept. There is no added "Spawn" pin as on a layer.
	EXPECT_EQ(CHolderWorld::PinNames(portal.Get(), false), (std::vector<std::string>{ "Done" }));
	EXPECT_EQ(portal->FindInputPin("Scale")->BoundExport()->m_ExportedName, CString("Scale"));
	EXPECT_EQ(portal->FindInputPin("Trigger")->BoundExport()->m_ExportedName, CString("Trigger"));	// by the rebuild, not the binding
	EXPECT_EQ(CHolderWorld::Utf8(portal->Title()), "SubLayers");
}

TEST_F(LayerNode, DeletionTakesTheGraphOnlyWhenNothingElseHoldsIt)
{
	PParticleNodeLayer	only = CParticleNodeLayer::CreateInGraph(m_Events.Get(), m_Particles.Get());
	const u32	nodes = m_Particles->NodeCount();
	// This reference keeps the node readable after its graph is deleted, so the test can see that
	// it has left the file.
	PParticleNode		inside = m_Particles->Node(0);
	ASSERT_GT(nodes, 0u);
	PParticleNodeGraph	shared = CHolderWorld::Graph(m_File.Get(), "Shared");
	PParticleNodeLayer	first = CParticleNodeLayer::CreateInGraph(m_Events.Get(), shared.Get());
	PParticleNodeEventGraphPortal	second = CParticleNodeEventGraphPortal::CreateInGraph(m_Events.Get(), shared.Get());
	ASSERT_TRUE(first != nullptr && second != nullptr);
	first->DeleteNode();
	// What counts as holding is a link from a layer or portal. The second node still has one here;
	// once it goes, the graph leaves the file even though the test's own reference remains.
	EXPECT_NE(shared->File(), nullptr);
	second->DeleteNode();
	EXPECT_EQ(shared->File(), nullptr);
	only->DeleteNode();
	EXPECT_EQ(m_Particles->File(), nullptr);
	EXPECT_EQ(inside->File(), nullptr);
	// Each deleted holder has also left the graph that listed it.
	EXPECT_EQ(m_Events->NodeCount(), 0u);
}
