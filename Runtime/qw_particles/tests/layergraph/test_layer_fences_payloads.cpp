// Simulation fences between layers and the payload checks along event slots,
// on hand-made maps and companions.
#include "ps_test_scope.h"
#include "ps_nodegraph_event_frontend.h"
#include "nodegraph_event_frontend_fences.h"
#include "cp_value_types.h"
#include "ps_nodegraph_graph.h"
#include "ps_nodegraph_nodes_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;
	using Payload = SParticleDeclaration::SEvent::SPayload;

	// Stand-ins for layer and template nodes: only compared, never read.
	CParticleNode	*FakeNode(uintptr_t id) { return reinterpret_cast<CParticleNode*>(id * 64); }

	// Fixture for tests that call one front-end stage directly on hand-built data. The map holds
	// the slots and the debug companion holds paths, fence parents and tracks, both addressed by
	// the same layer index, so helpers have to extend the two together.
	class LayerStages : public ::testing::Test
	{
	protected:
		// Also called in mid-test to start over with empty maps. It leaves m_Messages alone, so a
		// test that loops has to clear those itself.
		void	SetUp() override
		{
			m_Fe.m_BuildingMap = Mem::New<CEventConnectionMap>();
			m_Fe.m_BuildingDebug = Mem::New<Nodegraph::CEventConnectionMapDebug>();
		}

		// A layer slot with a built descriptor named `name`, under `path`.
		u32		AddLayer(const char *name, std::vector<uintptr_t> path = {})
		{
			const u32	l = m_Fe.m_BuildingMap->AddLayerSlot();
			// The returned index is used for both lists, so a mismatch here would attach paths and
			// fence parents to the wrong layer.
			EXPECT_EQ(m_Fe.m_BuildingDebug->AddLayerInstance(), l);
			TRefPtr<CParticleDescriptor>	d = Mem::New<CParticleDescriptor>();
			// Both the state and m_Usable are set for the layer to count as built; a test can
			// later clear m_Usable alone to take it out.
			d->m_State = CParticleDescriptor::State_Built;
			d->m_Usable = true;
			d->LayerName = CString(name);
			m_Fe.m_BuildingMap->m_LayerSlots[l].m_Descriptor = d;
			for (uintptr_t p : path)
				m_Fe.m_BuildingDebug->m_Layers[l].m_TemplatePath.PushBack(FakeNode(p));
			return l;
		}
		// Borrowed pointer: the slot's reference keeps the descriptor alive, and a slot whose
		// descriptor was reset yields null.
		CParticleDescriptor	*Desc(u32 l) { return m_Fe.m_BuildingMap->m_LayerSlots[l].m_Descriptor.Get(); }
		// Stores a node, not a layer index. The stage finds the layer by looking for the same
		// pointer in the template paths, so id 20 here matches a path entry made from 20 (both
		// become address 1280).
		void	FenceParent(u32 l, uintptr_t node) { m_Fe.m_BuildingDebug->m_Layers[l].m_FenceParents.PushBack(FakeNode(node)); }
		std::vector<u32>	Deps(u32 l) { return std::vector<u32>(Desc(l)->LayerSimulationFenceDependsOn.begin(), Desc(l)->LayerSimulationFenceDependsOn.end()); }

		// `from` emits event `name` (declared with `payloads`), triggering `to`.
		u32		Wire(u32 from, const char *name, std::vector<Payload> payloads, std::vector<u32> to, bool check = true)
		{
			CEventConnectionMap	&map = *m_Fe.m_BuildingMap;
			// This index is into the map's event slots, while `de` below is into the emitter's own
			// m_Events. The two can differ, and the shared name id is what ties the slot to its
			// declaration.
			const u32	e = map.AddEventSlot(CStringId(name), from);
			map.m_LayerSlots[from].m_EventSlots.PushBack(e);
			const u32	de = Desc(from)->m_Events.PushBack(SParticleDeclaration::SEvent());
			// Taken after the PushBack, since growing m_Events may move its elements.
			SParticleDeclaration::SEvent	&ev = Desc(from)->m_Events[de];
			ev.m_NameId = CStringId(name);
			// Bit 0 asks for the checks on what targets expect; without it a payload missing at
			// the target goes unreported.
			ev.m_Flags = check ? 1u : 0u;
			for (const Payload &p : payloads)
				ev.m_Payloads.PushBack(p);
			for (u32 t : to)
			{
				// Each link is stored in both directions, in the event's targets and in the
				// target's parent events, and the two must agree.
				map.m_EventSlots[e].m_LayerTargets.PushBack(t);
				map.m_LayerSlots[t].m_ParentEventSlots.PushBack(e);
			}
			return e;
		}
		// What a layer expects to receive sits in its spawn event, apart from the m_Events it
		// emits.
		void	Reads(u32 l, std::vector<Payload> payloads)
		{
			for (const Payload &p : payloads)
				Desc(l)->m_SpawnEvent.m_Payloads.PushBack(p);
		}

		// Code and text in order of emission, so one comparison covers content, order and the
		// absence of extra messages.
		std::vector<std::pair<u32, std::string>>	Messages() const
		{
			std::vector<std::pair<u32, std::string>>	out;
			for (u32 i = 0; i < m_Fe.m_Messages.Count(); ++i)
				out.push_back({ m_Fe.m_Messages[i].m_Code, m_Fe.m_Messages[i].m_Text.Str() });
			return out;
		}

		// The meaning of `flags` depends on the side. For a reader, 1 or 2 marks the payload as
		// expected and 0x10 silences a missing one; for a sender, 0x8 silences an unread one. A
		// nonzero `builtin` also keeps an unread payload quiet.
		static Payload	P(const char *name, s32 type, u32 flags = 0, u32 builtin = 0)
		{
			Payload	p;
			p.m_NameId = CStringId(name);
			p.m_Type = type;
			p.m_Flags = flags;
			p.m_Kind = builtin;
			return p;
		}

		// Declared before m_Fe so that it is constructed first and destroyed last, after the front
		// end has dropped its references.
		CParticlesScope		m_Scope;
		CLayerGraphFrontend	m_Fe;
	};
}

TEST_F(LayerStages, FenceParentsBecomeFences)
{
	// A lists B (by B's template path entry 20): A is fenced, B waits for it.
	const u32	a = AddLayer("qw_a", { 10 });
	const u32	b = AddLayer("qw_b", { 20 });
	FenceParent(a, 20);
	Desc(a)->LayerSimulationFenceDependsOn.PushBack(7);	// stale data is cleared
	ASSERT_TRUE(Nodegraph::SetupSimulationFences(m_Fe));
	// A fence id is the layer's own index and goes to a layer others wait for. Nobody waits for B
	// yet, so B has none.
	EXPECT_EQ(Desc(a)->LayerSimulationFenceId, a);
	EXPECT_EQ(Desc(b)->LayerSimulationFenceId, kInvalidIndex);
	EXPECT_EQ(Deps(b), std::vector<u32>{ a });
	EXPECT_TRUE(Deps(a).empty());
	EXPECT_EQ(m_Fe.m_Messages.Count(), 0u);

	// A template fence parent holding two layers: only the first depends.
	const u32	c = AddLayer("qw_c", { 30, 40 });
	const u32	d = AddLayer("qw_d", { 30 });
	// A's fence parent is still recorded, so the next run handles both relations. Node 30 is in
	// the paths of C and D, and C in slot 2 comes before D in slot 3.
	FenceParent(b, 30);
	ASSERT_TRUE(Nodegraph::SetupSimulationFences(m_Fe));
	EXPECT_EQ(Deps(c), std::vector<u32>{ b });
	EXPECT_TRUE(Deps(d).empty());
}

TEST_F(LayerStages, FenceLoopLosesOneDependencyWithWarning)
{
	const u32	a = AddLayer("qw_a", { 10 });
	const u32	b = AddLayer("qw_b", { 20 });
	FenceParent(a, 20);
	FenceParent(b, 10);
	ASSERT_TRUE(Nodegraph::SetupSimulationFences(m_Fe));
	EXPECT_EQ(Desc(a)->LayerSimulationFenceId, a);
	EXPECT_EQ(Desc(b)->LayerSimulationFenceId, b);
	// The sum leaves open which side gives way. Both layers keep their fence ids even though one
	// of them has lost its waiter.
	EXPECT_EQ(Deps(a).size() + Deps(b).size(), 1u);
	const auto	messages = Messages();
	ASSERT_EQ(messages.size(), 1u);
	EXPECT_EQ(messages[0].first, 1414u);
	EXPECT_EQ(messages[0].second, "removing fence between \"qw_a\" and \"qw_b\" because of detected loop");
}

TEST_F(LayerStages, SlotWithoutDescriptorEndsFenceSetup)
{
	const u32	a = AddLayer("qw_a", { 10 });
	const u32	gap = AddLayer("qw_gap", { 20 });
	const u32	c = AddLayer("qw_c", { 30 });
	m_Fe.m_BuildingMap->m_LayerSlots[gap].m_Descriptor = nullptr;
	// Seed values that differ from both a real id and kInvalidIndex, to tell a slot that was reset
	// from one never visited.
	Desc(a)->LayerSimulationFenceId = 5;
	Desc(c)->LayerSimulationFenceId = 6;
	Desc(c)->LayerSimulationFenceDependsOn.PushBack(4);
	// Had the pass reached C in slot 2, A would now depend on C and C's id would be 2. Setup still
	// returns true when it stops at the gap.
	FenceParent(c, 10);
	ASSERT_TRUE(Nodegraph::SetupSimulationFences(m_Fe));
	EXPECT_EQ(Desc(a)->LayerSimulationFenceId, kInvalidIndex);
	EXPECT_EQ(Desc(c)->LayerSimulationFenceId, 6u);
	EXPECT_EQ(Deps(c), std::vector<u32>{ 4 });
	EXPECT_TRUE(Deps(a).empty());
}

TEST_F(LayerStages, PayloadChecksAlongEvents)
{
	using namespace Flarewisp::Compiler;
	// P sends "qw_v" as float3 and "qw_extra"; T reads "qw_v" as float and
	// expects "qw_missing", "qw_quiet" (flag 0x10: no warning when missing).
	const u32	p = AddLayer("qw_p");
	const u32	t = AddLayer("qw_t");
	// T reads none of the last three, but only "qw_extra" is reported: flag 0x8 and the nonzero
	// kind exempt the others. Messages print the event name without its "__e_" prefix.
	Wire(p, "__e_qw_hit", { P("qw_v", BaseType_Float3), P("qw_extra", BaseType_Float), P("qw_hushed", BaseType_Float, 0x8), P("qw_builtin", BaseType_Float, 0, 1) }, { t });
	Reads(t, { P("qw_v", BaseType_Float, 1), P("qw_missing", BaseType_Float2, 2), P("qw_quiet", BaseType_Float, 1 | 0x10), P("qw_unread", BaseType_Float, 0) });
	ASSERT_TRUE(Nodegraph::CheckEventPayloads(m_Fe));
	const auto	messages = Messages();
	// Layers in slot order: P's unread payload first, then what T lacks. Neither
	// instance has a node or a track, so both print as "Track".
	const std::vector<std::pair<u32, std::string>>	expected =
	{
		{ 2310, std::string("event \"qw_hit\" from layer \"Track\" sends payload \"qw_extra\" of type '") + BaseTypeName(BaseType_Float) +
				"' which is not used by any of its targets" },
		{ 1411, std::string("incompatible payloads \"qw_v\": layer \"Track\" expects payload type '") + BaseTypeName(BaseType_Float) + "', receives '" +
				BaseTypeName(BaseType_Float3) + "' from layer \"Track\" through event \"qw_hit\"" },
		{ 1410, std::string("layer \"Track\" expects payload \"qw_missing\" of type '") + BaseTypeName(BaseType_Float2) +
				"' which is not provided by layer \"Track\" through event \"qw_hit\"" },
	};
	EXPECT_EQ(messages, expected);
}

TEST_F(LayerStages, PayloadChecksSkipUncheckedAndBroadcastEvents)
{
	using namespace Flarewisp::Compiler;
	const u32	p = AddLayer("qw_p");
	const u32	t = AddLayer("qw_t");
	// The event does not ask for checks: nothing about what T expects.
	const u32	e = Wire(p, "__e_qw_out", { P("qw_sent", BaseType_Float) }, { t }, false);
	Reads(t, { P("qw_wanted", BaseType_Float, 1) });
	// It also feeds a broadcast slot: its payloads count as used.
	const u32	broad = m_Fe.m_BuildingMap->FindOrAddBroadSlot(CStringId("qw_broad"));
	m_Fe.m_BuildingMap->m_EventSlots[e].m_BroadTargets.PushBack(broad);
	ASSERT_TRUE(Nodegraph::CheckEventPayloads(m_Fe));
	EXPECT_TRUE(Messages().empty());

	// A target whose descriptor is not built neither reads nor is checked.
	m_Fe.m_BuildingMap->m_EventSlots[e].m_BroadTargets.Clear();
	// With the broadcast target gone too, "qw_sent" has no reader left. It is reported although
	// the event asks for no checks, so that flag does not cover unused payloads.
	Desc(t)->m_Usable = false;
	ASSERT_TRUE(Nodegraph::CheckEventPayloads(m_Fe));
	const auto	messages = Messages();
	ASSERT_EQ(messages.size(), 1u);
	EXPECT_EQ(messages[0].first, 2310u);
}

TEST_F(LayerStages, TrackLayerMessagesPointAtTheirEventStart)
{
	using namespace Flarewisp::Compiler;
	CScratchFile	file;
	TRefPtr<CParticleEffect>		effect = file.New<CParticleEffect>();
	TRefPtr<CParticleNodeGraph>		graph = file.New<CParticleNodeGraph>();
	TRefPtr<CParticleTimelineTrack>	track = file.New<CParticleTimelineTrack>();
	track->m_Name = CStringUnicode::FromAscii("qw_intro");
	effect->m_LayerGraph = graph;
	// Created ahead of the matching node, so a lookup that took the first EventStart instead of
	// comparing names would give the wrong origin.
	PParticleNodeEventStart	other = CParticleNodeEventStart::CreateInGraph(graph.Get());
	PParticleNodeEventStart	start = CParticleNodeEventStart::CreateInGraph(graph.Get());
	ASSERT_TRUE(other != nullptr && start != nullptr);
	other->m_EventName = CStringUnicode::FromAscii("qw_other");
	start->m_EventName = CStringUnicode::FromAscii("qw_intro");

	struct SCase { bool named; u64 origin; };
	// The origin is the address of the node as a CParticleNode; the cast comes first because a
	// base pointer may differ in value from the derived one.
	const SCase	cases[] =
	{
		{ true, u64(reinterpret_cast<uintptr_t>(static_cast<CParticleNode*>(start.Get()))) },
		{ false, 0 },	// no EventStart fires the track: no location
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.named);
		m_Fe.m_Messages.Clear();
		SetUp();
		start->m_EventName = CStringUnicode::FromAscii(c.named ? "qw_intro" : "qw_elsewhere");
		const u32	p = AddLayer("qw_p");
		const u32	t = AddLayer("qw_t");
		// The node is found through the descriptor's effect and its layer graph, by comparing
		// event names with the track's name. AddLayer sets none of these links.
		Desc(p)->m_Effect = effect.Get();
		m_Fe.m_BuildingDebug->m_Layers[p].m_Track = track;
		m_Fe.m_BuildingDebug->m_Layers[p].m_Descriptor = Desc(p);
		Wire(p, "__e_qw_hit", { P("qw_extra", BaseType_Float) }, { t });
		ASSERT_TRUE(Nodegraph::CheckEventPayloads(m_Fe));
		ASSERT_EQ(m_Fe.m_Messages.Count(), 1u);
		EXPECT_EQ(m_Fe.m_Messages[0].m_Code, 2310u);
		const SCompilerLocation	&where = m_Fe.m_Messages[0].m_Location;
		if (c.named)
		{
			ASSERT_EQ(where.m_Origins.Count(), 1u);
			EXPECT_EQ(where.m_Origins[0], c.origin);
		}
		else
			EXPECT_EQ(where.m_Origins.Count(), 0u);
	}
}
