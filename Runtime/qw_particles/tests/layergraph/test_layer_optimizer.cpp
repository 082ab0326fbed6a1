// The connection-map optimiser on hand-made maps; what it knows of each
// layer's compiled descriptor comes from a table of facts.
#include "ps_test_scope.h"
#include "ps_nodegraph_event_frontend.h"
#include "nodegraph_event_frontend_optimizer.h"
#include "nodegraph_event_frontend_walks.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	// Filled by position in the tests, so the field order matters: SFacts{ true, 1 } is a layer
	// with side effects and one ribbon renderer. The defaults describe a layer that does nothing
	// and whose emit count is unknown.
	struct SFacts
	{
		bool	m_SideEffects = false;
		u32		m_Ribbons = 0;
		bool	m_Deterministic = false;
		bool	m_Fixed = false;
		u32		m_Count = kInvalidIndex;	// every event of the layer
	};

	// Answers the optimiser's questions from a table keyed by descriptor address, so a test can
	// choose a layer's behaviour without compiling anything.
	class CFactTable : public Nodegraph::ILayerFacts
	{
	public:
		std::map<const CParticleDescriptor*, SFacts>	m_Facts;
		// A descriptor without an entry gets the shared defaults; the object is static so the
		// returned reference outlives the call.
		const SFacts	&Of(const CParticleDescriptor *d) const { static const SFacts none; auto it = m_Facts.find(d); return it != m_Facts.end() ? it->second : none; }
		bool	HasSideEffects(const CParticleDescriptor *d) const override { return Of(d).m_SideEffects; }
		u32		RibbonRendererCount(const CParticleDescriptor *d) const override { return Of(d).m_Ribbons; }
		bool	IsDeterministic(const CParticleDescriptor *d) const override { return Of(d).m_Deterministic; }
		// The event index is ignored here and below: all events of a layer share one answer.
		bool	EventHasFixedCount(const CParticleDescriptor *d, u32) const override { return Of(d).m_Fixed; }
		u32		EventEmitCount(const CParticleDescriptor *d, u32) const override { return Of(d).m_Count; }
	};

	class LayerOptimizer : public ::testing::Test
	{
	protected:
		// Called again between cases to get empty maps. The fact table is not cleared; AddLayer
		// overwrites the entry if a new descriptor lands on an old address.
		void	SetUp() override
		{
			m_Fe.m_BuildingMap = Mem::New<CEventConnectionMap>();
			m_Fe.m_BuildingDebug = Mem::New<Nodegraph::CEventConnectionMapDebug>();
			// Mode 2 switches the optimisation on; in modes 0 and 1 the map is left as it is.
			m_Fe.m_BuildOptions.SetMode(2);
		}
		CEventConnectionMap	&Map() { return *m_Fe.m_BuildingMap; }

		u32		AddLayer(SFacts facts)
		{
			const u32	l = Map().AddLayerSlot();
			m_Fe.m_BuildingDebug->AddLayerInstance();
			TRefPtr<CParticleDescriptor>	d = Mem::New<CParticleDescriptor>();
			d->m_State = CParticleDescriptor::State_Built;
			d->m_Usable = true;
			Map().m_LayerSlots[l].m_Descriptor = d;
			m_Facts.m_Facts[d.Get()] = facts;
			return l;
		}
		// An event slot emitted by `from` (or an entry slot's when invalid), targeting `to`.
		u32		Event(u32 from, std::vector<u32> to)
		{
			// Slots all carry the same name, so tests tell them apart by index, in order of
			// creation.
			const u32	e = Map().AddEventSlot(CStringId("__e_qw_ev"), from);
			if (from != kInvalidIndex)
				Map().m_LayerSlots[from].m_EventSlots.PushBack(e);
			else
			{
				const u32	entry = Map().AddEntrySlot();
				Map().m_EntrySlots[entry].m_EventSlot = e;
				// The latest entry slot becomes the entry point when a test adds several.
				Map().m_EntryPointID = entry;
			}
			for (u32 t : to)
			{
				// Duplicates are kept on purpose: a target listed three times is triggered three
				// times, which is how a removed relay's count is expressed.
				Map().m_EventSlots[e].m_LayerTargets.PushBack(t);
				Map().m_LayerSlots[t].m_ParentEventSlots.PushBack(e);
			}
			return e;
		}
		std::vector<u32>	Targets(u32 e) { return std::vector<u32>(Map().m_EventSlots[e].m_LayerTargets.begin(), Map().m_EventSlots[e].m_LayerTargets.end()); }
		std::vector<u32>	Parents(u32 l) { return std::vector<u32>(Map().m_LayerSlots[l].m_ParentEventSlots.begin(), Map().m_LayerSlots[l].m_ParentEventSlots.end()); }
		bool	Optimize() { return Nodegraph::OptimizeLayers(m_Fe, m_Facts); }

		// entry -> P (side effects) -> L (relays `count` times) -> T (side effects, `target` facts)
		void	PassThrough(u32 count, SFacts target = SFacts{ true })
		{
			const u32	p = AddLayer(SFacts{ true });
			// No side effects and a fixed emit count make L the candidate for removal. Layers are
			// P 0, L 1, T 2, and event slots follow as entry 0, P's 1, L's 2.
			const u32	l = AddLayer(SFacts{ false, 0, false, true, count });
			const u32	t = AddLayer(target);
			Event(kInvalidIndex, { p });
			Event(p, { l });
			Event(l, { t });
		}

		CParticlesScope		m_Scope;
		CLayerGraphFrontend	m_Fe;
		CFactTable			m_Facts;
	};
}

TEST_F(LayerOptimizer, OrderFollowsDepthFromEntries)
{
	const u32	a = AddLayer(SFacts{ true });
	const u32	b = AddLayer(SFacts{ true });
	const u32	lone = AddLayer(SFacts{ true });
	Event(kInvalidIndex, { b });
	Event(b, { a });
	Nodegraph::CConnectionMapOptimizer	optimizer(m_Facts);
	ASSERT_TRUE(optimizer.Init(&Map(), m_Fe.m_BuildingDebug.Get()));
	// Slot order would be a, b, lone. The unreached layer has depth 0, b depth 1 and a depth 2,
	// which turns the order into 2, 1, 0.
	EXPECT_EQ(std::vector<u32>(optimizer.Order().begin(), optimizer.Order().end()), (std::vector<u32>{ lone, b, a }));
	// An entry slot without event slot fails the set-up.
	Map().m_EntrySlots[0].m_EventSlot = kInvalidIndex;
	EXPECT_FALSE(optimizer.Setup());
	EXPECT_FALSE(optimizer.Init(nullptr, m_Fe.m_BuildingDebug.Get()));
}

TEST_F(LayerOptimizer, ModesZeroAndOneChangeNothing)
{
	for (u32 mode : { 0u, 1u })
	{
		m_Fe.m_BuildOptions.SetMode(mode);
		// The map is not reset between modes, so the rounds start from 4 and then 8 layers; hence
		// the count is read anew each time.
		AddLayer(SFacts{});		// unconnected, no side effects
		PassThrough(3);
		const u32	layers = Map().m_LayerSlots.Count();
		EXPECT_TRUE(Optimize());
		EXPECT_EQ(Map().m_LayerSlots.Count(), layers) << mode;
	}
}

TEST_F(LayerOptimizer, UnconnectedAndDeadLayersGo)
{
	// A renderer layer with neither parents nor events goes, and so does a
	// side-effect-free leaf; the live chain stays, its indices moved down.
	const u32	unconnected = AddLayer(SFacts{ true });
	const u32	p = AddLayer(SFacts{ true });
	const u32	leaf = AddLayer(SFacts{});
	Event(kInvalidIndex, { p });
	Event(p, { leaf });
	EXPECT_EQ(unconnected, 0u);
	ASSERT_TRUE(Optimize());
	ASSERT_EQ(Map().m_LayerSlots.Count(), 1u);
	EXPECT_EQ(m_Fe.m_BuildingDebug->m_Layers.Count(), 1u);
	EXPECT_EQ(m_Fe.m_BuildingDebug->m_RemovedLayers.Count(), 2u);
	// P moved from index 1 to 0 when the unconnected layer went, and the entry's target list had
	// to follow.
	EXPECT_EQ(Targets(Map().m_EntrySlots[0].m_EventSlot), std::vector<u32>{ 0 });
	// P's event lost its only target but P has side effects: it stays.
	EXPECT_EQ(Map().m_LayerSlots[0].m_EventSlots.Count(), 1u);
}

TEST_F(LayerOptimizer, ChainWithoutRewiringKeepsEveryLayer)
{
	// Turns off the short-circuiting alone. A and B have no side effects of their own but lead to
	// C, which does, so the removal of dead layers must spare them.
	m_Fe.m_BuildOptions.m_GeoPlr = false;
	const u32	a = AddLayer(SFacts{});
	const u32	b = AddLayer(SFacts{});
	const u32	c = AddLayer(SFacts{ true });
	Event(kInvalidIndex, { a });
	Event(a, { b });
	Event(b, { c });
	ASSERT_TRUE(Optimize());
	EXPECT_EQ(Map().m_LayerSlots.Count(), 3u);
}

TEST_F(LayerOptimizer, PassThroughLayersAreShortCircuited)
{
	struct SCase
	{
		const char	*m_Name;
		u32			m_Count;
		SFacts		m_Target;
		bool		m_Removed;
		u32			m_Layers;
		std::vector<u32>	m_ParentTargets;	// of P's event, after
	};
	// For count 3, P's event gets T three times in place of L. Removing L at index 1 then moves T
	// from 2 to 1, which gives { 1, 1, 1 }.
	const SCase	cases[] =
	{
		{ "count 3", 3, SFacts{ true }, true, 2, { 1, 1, 1 } },
		{ "count 31 over the limit", 31, SFacts{ true }, false, 3, { 1 } },
		{ "ribbon target stays", 3, SFacts{ true, 1 }, false, 3, { 1 } },
		{ "deterministic target stays", 3, SFacts{ true, 0, true }, false, 3, { 1 } },
		// Its target is cut off, not re-attached, and then goes as unconnected.
		{ "never kicked", 0, SFacts{ true }, true, 1, {} },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		// Without fresh maps the slots of earlier cases would pile up and the fixed indices below
		// would be wrong.
		SetUp();
		PassThrough(c.m_Count, c.m_Target);
		ASSERT_TRUE(Optimize());
		EXPECT_EQ(Map().m_LayerSlots.Count(), c.m_Layers);
		// Event slots: 0 entry, 1 P's; L's slot 2 goes with L.
		EXPECT_EQ(Targets(1), c.m_ParentTargets);
		// With count 0 only P is left, so there is no layer 1 to look at.
		if (c.m_Removed && c.m_Count != 0)
		{
			// The parent list mirrors the target list, one entry per copy.
			EXPECT_EQ(Parents(1), (std::vector<u32>{ 1, 1, 1 }));
		}
		if (c.m_Removed)
		{
			EXPECT_EQ(Map().m_EventSlots.Count(), 2u);
		}
	}
}

TEST_F(LayerOptimizer, RewiringStopsAtTheListCap)
{
	PassThrough(30);
	// P's event already holds nearly the cap (copies of P itself).
	for (u32 i = 1; i + 20 < Nodegraph::kMaxRewiredListCount; ++i)
		Map().m_EventSlots[1].m_LayerTargets.PushBack(0);
	// The loop added cap - 21 entries to the one for L, making cap - 20. Another 30 copies of T
	// would exceed the cap, so L has to stay and no partial copy may be left behind.
	ASSERT_TRUE(Optimize());
	EXPECT_EQ(Map().m_LayerSlots.Count(), 3u);
	EXPECT_EQ(Map().m_EventSlots[1].m_LayerTargets.Count(), Nodegraph::kMaxRewiredListCount - 20);
}

TEST_F(LayerOptimizer, UnreadPayloadsRebuildTheLayer)
{
	using Payload = SParticleDeclaration::SEvent::SPayload;
	auto	payload = [](const char *name, u32 flags) { Payload p; p.m_NameId = CStringId(name); p.m_Type = 31; p.m_Flags = flags; return p; };
	CScratchFile	file;
	TRefPtr<CParticleTimelineTrack>	track = file.New<CParticleTimelineTrack>();
	struct SCase { bool targetReadsAll; bool broadcast; bool rebuilt; };
	const SCase	cases[] =
	{
		{ false, false, true },		// "qw_unread" has no reader
		{ true, false, false },		// every payload is read
		{ false, true, false },		// a broadcast slot takes every payload
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.targetReadsAll << c.broadcast);
		SetUp();
		const u32	l = AddLayer(SFacts{ true });
		const u32	t = AddLayer(SFacts{ true });
		Event(kInvalidIndex, { l });
		const u32	e = Event(l, { t });
		if (c.broadcast)
			Map().m_EventSlots[e].m_BroadTargets.PushBack(Map().FindOrAddBroadSlot(CStringId("qw_broad")));
		m_Fe.m_BuildingDebug->m_Layers[l].m_Track = track;
		CParticleDescriptor	*d = Map().m_LayerSlots[l].m_Descriptor.Get();
		const u32	ev = d->m_Events.PushBack(SParticleDeclaration::SEvent());
		// Must equal the name used by Event(), which links the declaration to its slot.
		d->m_Events[ev].m_NameId = CStringId("__e_qw_ev");
		d->m_Events[ev].m_Payloads.PushBack(payload("qw_read", 0x3));
		d->m_Events[ev].m_Payloads.PushBack(payload("qw_unread", 0x3));
		CParticleDescriptor	*td = Map().m_LayerSlots[t].m_Descriptor.Get();
		td->m_SpawnEvent.m_Payloads.PushBack(payload("qw_read", 0x1));
		// Any usage bit counts as reading. "qw_read" is sent with 0x3 and read with 0x1 in all
		// cases, yet the second case is not rebuilt, so narrower use alone is no reason for a
		// rebuild.
		td->m_SpawnEvent.m_Payloads.PushBack(payload("qw_unread", c.targetReadsAll ? 0x2 : 0x0));
		ASSERT_TRUE(Optimize());
		EXPECT_EQ(m_Fe.m_BuildingDebug->m_Layers[l].m_BuildCount, c.rebuilt ? 1u : 0u);
		if (!c.rebuilt)
			continue;
		// Rebuilt with the usage the targets show, ranges dropped.
		const SDescriptorBuildArgs	&args = d->BuildArgs();
		ASSERT_EQ(args.m_Events.Count(), 1u);
		// The unread payload keeps its place in the list and merely loses its flags, 0x3 becoming
		// 0x0, while "qw_read" is narrowed to the 0x1 that T uses.
		ASSERT_EQ(args.m_Events[0].m_Payloads.Count(), 2u);
		EXPECT_EQ(args.m_Events[0].m_Payloads[0].m_Flags, 0x1u);
		EXPECT_EQ(args.m_Events[0].m_Payloads[1].m_Flags, 0x0u);
		EXPECT_EQ(args.m_Events[0].m_Payloads[1].m_RangeSlot, kInvalidIndex);
	}
}
