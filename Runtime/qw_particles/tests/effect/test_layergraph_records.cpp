// The records of the layer-graph front end: the build result, the
// connection map's layer operations, the portal query queue and the
// configuration levels.
#include "ps_test_scope.h"
#include "ps_nodegraph_event_frontend.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	std::vector<u32>	Vec(const TArray<u32> &a) { return std::vector<u32>(a.begin(), a.end()); }

	// Makes a descriptor that counts as built without a compile: state and usable flag are both
	// set, and event i carries the i-th name of the list.
	TRefPtr<CParticleDescriptor>	BuiltDescriptor(std::initializer_list<const char*> events)
	{
		TRefPtr<CParticleDescriptor>	d = Mem::New<CParticleDescriptor>();
		d->m_State = CParticleDescriptor::State_Built;
		d->m_Usable = true;
		for (const char *e : events)
		{
			const u32	i = d->m_Events.PushBack(SParticleDeclaration::SEvent());
			d->m_Events[i].m_NameId = CStringId(e);
		}
		return d;
	}

	TEST(LayerGraphRecords, BuildResultClearAndErrors)
	{
		SEffectBuildResult	r;
		EXPECT_FALSE(r.HasErrors());
		EXPECT_EQ(r.m_FeatureFlagsIntersection, 0xFFFFFFFFu);

		// A companion listing a failed descriptor does not count without a map.
		TRefPtr<CParticleDescriptor>	failed = BuiltDescriptor({});
		// The error sits only in the descriptor's own messages while its state still says built,
		// so HasErrors has to read the messages to find it.
		failed->GetOrCreateMessages()->Error(500, "qw_failed");
		r.m_ConnectionMapDebug = Mem::New<Nodegraph::CEventConnectionMapDebug>();
		r.m_ConnectionMapDebug->AddLayerInstance();
		r.m_ConnectionMapDebug->m_Layers[0].m_Descriptor = failed;
		EXPECT_FALSE(r.HasErrors());
		// A map whose only slot has no descriptor: no error, until the
		// companion is looked at.
		r.m_ConnectionMap = Mem::New<CEventConnectionMap>();
		r.m_ConnectionMap->AddLayerSlot();
		EXPECT_TRUE(r.HasErrors());
		// With the companion's reference gone, the map's empty slot is all that is left, and it is
		// no error by itself.
		r.m_ConnectionMapDebug->m_Layers[0].m_Descriptor = nullptr;
		EXPECT_FALSE(r.HasErrors());
		r.m_ConnectionMap->m_LayerSlots[0].m_Descriptor = failed;
		EXPECT_TRUE(r.HasErrors());

		// The flags and messages get values other than their defaults first, so that each reset by
		// Clear shows.
		r.m_Messages = Mem::New<CCompilerMessageStream>();
		r.m_Messages->Error(360, "qw_err");
		r.m_UsageFlags = 3;
		r.m_FeatureFlagsIntersection = 1;
		r.Clear();
		// Clear leaves an empty message stream in place, whereas the map and its companion become
		// null.
		ASSERT_NE(r.m_Messages, nullptr);
		EXPECT_EQ(r.m_Messages->Count(), 0u);
		EXPECT_FALSE(r.HasErrors());
		EXPECT_EQ(r.m_ConnectionMap, nullptr);
		EXPECT_EQ(r.m_ConnectionMapDebug, nullptr);
		EXPECT_EQ(r.m_UsageFlags, 0u);
		EXPECT_EQ(r.m_FeatureFlagsIntersection, 0xFFFFFFFFu);
		// Before Clear the map's slot held the descriptor too, the companion having let go
		// earlier. A count of 1 means the map is gone and only the local reference remains.
		EXPECT_EQ(failed->RefCount(), 1u);
	}

	TEST(LayerGraphRecords, ConfigurationLevels)
	{
		struct { u32 level; u32 mode; bool noUserDebug; bool debug; bool introspection; } const cases[] = {
			{ 0, 2, true, false, false },
			{ 1, 2, false, true, false },
			{ 2, 1, false, true, true },
			{ 3, 0, false, true, true },
		};
		SEffectBuildOptions	mode2;
		mode2.SetMode(2);
		for (const auto &c : cases)
		{
			SEffectCompileConfig	config;
			config.m_Kind = c.level;
			CLayerGraphFrontend	fe;
			fe.Configure(&config);
			SEffectBuildOptions	expected;
			expected.SetMode(c.mode);
			// Levels 0 and 1 share mode 2. In the options they differ only by m_NoUserDebug, so
			// the expected value is patched for level 1.
			if (c.level == 1)
				expected.m_NoUserDebug = false;
			EXPECT_TRUE(fe.m_BuildOptions == expected) << c.level;
			EXPECT_EQ(fe.m_EmitDebugInfo, c.debug) << c.level;
			EXPECT_EQ(fe.m_EmitIntrospection, c.introspection) << c.level;
			if (c.level == 0)
			{
				EXPECT_EQ(fe.m_BuildOptions.m_NoUserDebug, mode2.m_NoUserDebug);
			}
		}
		// Options of the configuration replace the level's entirely.
		SEffectBuildOptions	own;
		// Level 2 alone would give mode 1 and no tag. Mode 0 with a tag can therefore only come
		// from the configuration's own options.
		own.SetMode(0);
		own.m_BuildTags.PushBack(CString("qw_tag"));
		SEffectCompileConfig	config;
		config.m_Kind = 2;
		config.m_BuildOptions = &own;
		CLayerGraphFrontend	fe;
		fe.Configure(&config);
		EXPECT_TRUE(fe.m_BuildOptions == own);
		// Only the build options are replaced; the introspection flag still follows level 2.
		EXPECT_TRUE(fe.m_EmitIntrospection);
	}

	// Ten event slots without a parent layer and two empty layer slots. Slot i is named "qw_e"
	// plus i, so the numbers in the tables below are slot indices and names at once.
	class MapOps : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			m_Map = Mem::New<CEventConnectionMap>();
			for (u32 i = 0; i < 10; ++i)
				m_Map->AddEventSlot(CStringId(CString::Format("qw_e%u", i)), kInvalidIndex);
			m_Map->AddLayerSlot();
			m_Map->AddLayerSlot();
		}
		void	Slots(u32 layer, std::initializer_list<u32> slots)
		{
			m_Map->m_LayerSlots[layer].m_EventSlots.Clear();
			for (u32 s : slots)
				m_Map->m_LayerSlots[layer].m_EventSlots.PushBack(s);
		}
		PCEventConnectionMap	m_Map;
	};

	TEST_F(MapOps, MatchEventSlotsToDescriptor)
	{
		// The layer's slots are put in the order of the descriptor's events, matched by name. With
		// slots {5, 7} and events e7, e5 the result is {7, 5}. Slots past the last event stay, as
		// 9 does in the second row. An event whose slot the layer does not list gets
		// kInvalidIndex, even though the map has a slot "qw_e4".
		struct { std::vector<u32> before; std::vector<const char*> events; std::vector<u32> after; } const cases[] = {
			{ { 5, 7 }, { "qw_e7", "qw_e5" }, { 7, 5 } },
			{ { 5, 7, 9 }, { "qw_e5", "qw_e7" }, { 5, 7, 9 } },
			{ { 5, 9 }, { "qw_e9", "qw_e4" }, { 9, kInvalidIndex } },
			{ { 3 }, { "qw_e3", "qw_e8" }, { 3, kInvalidIndex } },
		};
		for (const auto &c : cases)
		{
			m_Map->m_LayerSlots[0].m_EventSlots.Clear();
			for (u32 s : c.before)
				m_Map->m_LayerSlots[0].m_EventSlots.PushBack(s);
			TRefPtr<CParticleDescriptor>	d = BuiltDescriptor({});
			for (const char *e : c.events)
				d->m_Events[d->m_Events.PushBack(SParticleDeclaration::SEvent())].m_NameId = CStringId(e);
			ASSERT_TRUE(m_Map->MatchEventSlotsToDescriptor(0, d.Get()));
			EXPECT_EQ(Vec(m_Map->m_LayerSlots[0].m_EventSlots), c.after);
		}
		// A descriptor that is not built changes nothing.
		Slots(0, { 5, 7 });
		TRefPtr<CParticleDescriptor>	notBuilt = BuiltDescriptor({ "qw_e7", "qw_e5" });
		// Clearing m_Usable is enough to count as not built, whatever m_State says. A match would
		// have turned {5, 7} into {7, 5}, and the call still returns true.
		notBuilt->m_Usable = false;
		ASSERT_TRUE(m_Map->MatchEventSlotsToDescriptor(0, notBuilt.Get()));
		EXPECT_EQ(Vec(m_Map->m_LayerSlots[0].m_EventSlots), (std::vector<u32>{ 5, 7 }));
	}

	TEST_F(MapOps, DisconnectLayer)
	{
		// Layer 1 is triggered by events 0 (twice) and 2, emits 3.
		for (u32 e : { 0u, 0u, 2u })
		{
			// A connection is recorded at both ends, the event's targets and the layer's parents.
			// Event 0 is entered twice, so removing just the first match would leave one behind.
			m_Map->m_EventSlots[e].m_LayerTargets.PushBack(1);
			m_Map->m_LayerSlots[1].m_ParentEventSlots.PushBack(e);
		}
		m_Map->m_EventSlots[0].m_LayerTargets.PushBack(0);
		m_Map->m_EventSlots[4].m_LayerTargets.PushBack(0);
		Slots(1, { 3 });
		m_Map->m_EventSlots[3].m_ParentLayerSlot = 1;
		m_Map->m_EventSlots[3].m_LayerTargets.PushBack(0);
		m_Map->DisconnectLayer(1);
		for (u32 e = 0; e < m_Map->m_EventSlots.Count(); ++e)
			EXPECT_FALSE(m_Map->m_EventSlots[e].m_LayerTargets.Contains(1u)) << e;
		EXPECT_EQ(Vec(m_Map->m_EventSlots[0].m_LayerTargets), std::vector<u32>{ 0 });
		EXPECT_EQ(Vec(m_Map->m_EventSlots[4].m_LayerTargets), std::vector<u32>{ 0 });
		EXPECT_TRUE(m_Map->m_LayerSlots[1].m_EventSlots.Empty());
		EXPECT_TRUE(m_Map->m_LayerSlots[1].m_ParentEventSlots.Empty());
		// The emitted event keeps its parent index and its own targets. DisconnectLayer empties
		// the layer's two lists but does not reset the event slots that layer 1 emitted.
		EXPECT_EQ(m_Map->m_EventSlots[3].m_ParentLayerSlot, 1u);
		EXPECT_EQ(Vec(m_Map->m_EventSlots[3].m_LayerTargets), std::vector<u32>{ 0 });
	}

	TEST_F(MapOps, ParentPayloadsChanged)
	{
		typedef SParticleDeclaration::SEvent::SPayload	P;
		// Parent layer 0 emits event slot 6 ("qw_e6") with payloads a and b.
		TRefPtr<CParticleDescriptor>	parent = BuiltDescriptor({ "qw_e6" });
		// The range is an index into a table kept elsewhere: m_PayloadRanges for the parent's
		// payloads, the `ranges` argument for the spawn event's. kInvalidIndex means no range.
		auto	addPayload = [](SParticleDeclaration::SEvent &ev, const char *name, u32 flags, u32 range) {
			P	p;
			p.m_NameId = CStringId(name);
			p.m_Type = BaseType_Float;
			p.m_Flags = flags;
			p.m_RangeSlot = range;
			ev.m_Payloads.PushBack(p);
		};
		addPayload(parent->m_Events[0], "qw_a", 0, 0);
		addPayload(parent->m_Events[0], "qw_b", 0, kInvalidIndex);
		parent->m_PayloadRanges.PushBack(SValueRange::Floats(0.0f, 2.0f));
		m_Map->m_LayerSlots[0].m_Descriptor = parent;
		Slots(0, { 6 });
		const SParentRef	refs[] = { MakeParentRef(0, 0) };
		// The first names event 3 of a layer that has one event, the second names no layer.
		const SParentRef	unresolved[] = { MakeParentRef(0, 3), MakeParentRef(kInvalidIndex, 0) };
		const SValueRange	ranges[] = { SValueRange::Floats(0.0f, 1.0f), SValueRange::Floats(-1.0f, 5.0f) };

		SParticleDeclaration::SEvent	spawn;
		addPayload(spawn, "qw_a", 0, 1);
		addPayload(spawn, "qw_b", 0, kInvalidIndex);
		EXPECT_FALSE(m_Map->ParentPayloadsChanged(&spawn, ranges, refs, true));		// [0, 2] inside [-1, 5]
		spawn.m_Payloads[0].m_RangeSlot = 0;
		EXPECT_TRUE(m_Map->ParentPayloadsChanged(&spawn, ranges, refs, true));		// [0, 2] not inside [0, 1]
		// The ranges still do not fit, but with the last argument false they are not compared.
		EXPECT_FALSE(m_Map->ParentPayloadsChanged(&spawn, ranges, refs, false));
		EXPECT_TRUE(m_Map->ParentPayloadsChanged(nullptr, ranges, refs, false));
		// No parent resolves: false, even without spawn event.
		EXPECT_FALSE(m_Map->ParentPayloadsChanged(nullptr, ranges, unresolved, false));
		// A payload the parent lacks: changed, unless flagged 0x20.
		addPayload(spawn, "qw_c", 0, kInvalidIndex);
		EXPECT_TRUE(m_Map->ParentPayloadsChanged(&spawn, ranges, refs, false));
		spawn.m_Payloads[2].m_Flags = 0x20;
		EXPECT_FALSE(m_Map->ParentPayloadsChanged(&spawn, ranges, refs, false));
		// A parent payload the layer lacks.
		spawn.m_Payloads.Remove(1);
		// Index 1 was "qw_b", which the parent still emits. Payloads are thus compared in both
		// directions.
		EXPECT_TRUE(m_Map->ParentPayloadsChanged(&spawn, ranges, refs, false));

		const CEventConnectionMap::SResolvedParentEvent	resolved = m_Map->ResolveParentEvent(refs[0]);
		EXPECT_EQ(resolved.m_Event, &parent->m_Events[0]);
		EXPECT_EQ(resolved.m_RangeCount, 1u);
	}

	TEST(LayerGraphRecords, PortalQueue)
	{
		PCEventConnectionMap	map = Mem::New<CEventConnectionMap>();
		map->AddLayerSlot();
		// The name differs from the "__e_qw_portalHit" the queue would generate, so reuse can only
		// come from the layer's entry at the event index, not from the name.
		const u32	existing = map->AddEventSlot(CStringId("__e_Hit"), 0);
		map->m_LayerSlots[0].m_EventSlots.PushBack(existing);
		map->m_LayerSlots[0].m_EventSlots.PushBack(kInvalidIndex);
		Nodegraph::CPortalQueryQueue	queue(map.Get());

		Nodegraph::SPortalBuildQuery	q;
		q.m_Name = "qw_portal";
		// The address only serves as an identity and must never be dereferenced.
		q.m_Portal = reinterpret_cast<const CBaseObject*>(uintptr_t(32));
		q.m_Words[1] = 7;
		q.m_Path.PushBack(11);
		// The index picks an entry of the layer's two event slots: 0 is filled, 1 is still
		// kInvalidIndex, 5 is past the end and the last is no index.
		for (std::pair<const char*, u32> e : { std::make_pair("Hit", 0u), std::make_pair("Miss", 1u), std::make_pair("Far", 5u), std::make_pair("None", kInvalidIndex) })
		{
			Nodegraph::SPortalBuildQuery::SEventEntry	entry;
			entry.m_Name = e.first;
			entry.m_EventIndex = e.second;
			q.m_Events.PushBack(static_cast<Nodegraph::SPortalBuildQuery::SEventEntry&&>(entry));
		}
		const u64	path[] = { 21, 22 };
		ASSERT_TRUE(queue.QueuePortalBuildQuery(0, q, path));
		ASSERT_TRUE(queue.QueuePortalBuildQuery(0, q, path));
		ASSERT_EQ(queue.Pending().Count(), 1u);
		const Nodegraph::SPendingPortalQuery	&p = queue.Pending()[0];
		// Counts the repeats after the first call, so two equal calls give 1.
		EXPECT_EQ(p.m_RepeatCount, 1u);
		EXPECT_EQ(p.m_Words[1], 7u);
		// The query's own path comes first, then the path of the call: 11, 21, 22.
		ASSERT_EQ(p.m_FullPath.Count(), 3u);
		EXPECT_EQ(p.m_FullPath[2], 22u);
		// "Hit" reuses its slot, "Miss" gets a new one, the others are not mapped.
		ASSERT_EQ(p.m_Events.Count(), 2u);
		EXPECT_EQ(p.m_Events[0].m_EventSlot, existing);
		const u32	added = p.m_Events[1].m_EventSlot;
		ASSERT_EQ(map->m_EventSlots.Count(), 2u);
		EXPECT_EQ(map->m_EventSlots[added].m_Name, CStringId("__e_qw_portalMiss"));
		EXPECT_EQ(map->m_EventSlots[added].m_ParentLayerSlot, 0u);
		EXPECT_EQ(map->m_LayerSlots[0].m_EventSlots[1], added);
		// Another template path is another query.
		const u64	other[] = { 21 };
		ASSERT_TRUE(queue.QueuePortalBuildQuery(0, q, other));
		EXPECT_EQ(queue.Pending().Count(), 2u);
		// Both of the layer's entries are filled by now, so the third query adds no event slot.
		EXPECT_EQ(map->m_EventSlots.Count(), 2u);
	}

	// Layer jobs queue at once while others read the event slots.
	TEST(LayerGraphRecords, PortalQueueFromManyThreads)
	{
		PCEventConnectionMap	map = Mem::New<CEventConnectionMap>();
		const u32	layers = 8;
		for (u32 l = 0; l < layers; ++l)
		{
			map->AddLayerSlot();
			// One unmapped event per layer, so each layer's first query has to add exactly one
			// slot.
			map->m_LayerSlots[l].m_EventSlots.PushBack(kInvalidIndex);
		}
		Nodegraph::CPortalQueryQueue	queue(map.Get());
		std::vector<std::thread>	threads;
		for (u32 l = 0; l < layers; ++l)
		{
			threads.emplace_back([&, l]() {
				Nodegraph::SPortalBuildQuery	q;
				q.m_Name = "qw_p";
				// Each layer has its own portal address, so queries of different threads are never
				// merged.
				q.m_Portal = reinterpret_cast<const CBaseObject*>(uintptr_t(32 + 16 * l));
				Nodegraph::SPortalBuildQuery::SEventEntry	entry;
				entry.m_Name = "E";
				entry.m_EventIndex = 0;
				q.m_Events.PushBack(static_cast<Nodegraph::SPortalBuildQuery::SEventEntry&&>(entry));
				for (u32 r = 0; r < 50; ++r)
				{
					EXPECT_TRUE(queue.QueuePortalBuildQuery(l, q, {}));
					// The count is read first, and every slot below it must already carry its name
					// while other threads append.
					const u32	n = map->m_EventSlots.Count();
					for (u32 i = 0; i < n; ++i)
						EXPECT_EQ(map->m_EventSlots[i].m_Name, CStringId("__e_qw_pE"));
				}
			});
		}
		for (std::thread &t : threads)
			t.join();
		EXPECT_EQ(queue.Pending().Count(), layers);
		EXPECT_EQ(map->m_EventSlots.Count(), layers);
		// Each thread queues the same query 50 times: one entry and 49 repeats.
		for (const Nodegraph::SPendingPortalQuery &p : queue.Pending())
			EXPECT_EQ(p.m_RepeatCount, 49u);
	}
}
