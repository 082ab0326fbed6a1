// The layer descriptor build on a hand-made map: a timeline-track layer
// triggered by two parents (the track has no event stream, so the layer
// does not compile and ends detached, and its descriptor keeps the
// arguments it was built with).
#include "ps_test_scope.h"
#include "ps_nodegraph_event_frontend.h"
#include "nodegraph_event_frontend_payload.h"
#include "ps_nodegraph_frontend_storage.h"
#include "ps_units.h"

#include "kr_units.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;
	using Payload = SParticleDeclaration::SEvent::SPayload;

	class LayerDescriptorBuild : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			m_Effect = m_File.New<CParticleEffect>();
			m_Track = m_File.New<CParticleTimelineTrack>();
			m_Map = Mem::New<CEventConnectionMap>(m_Effect.Get());
			m_Debug = Mem::New<Nodegraph::CEventConnectionMapDebug>(m_Effect.Get());
		}
		void	TearDown() override
		{
			m_Map = nullptr;
			m_Debug = nullptr;
		}

		// A built parent whose event 0 carries `payloads` and targets `target`.
		u32		Parent(std::vector<const char*> payloads, u32 target)
		{
			const u32	l = m_Map->AddLayerSlot();
			m_Debug->AddLayerInstance();
			TRefPtr<CParticleDescriptor>	d = Mem::New<CParticleDescriptor>(m_Effect.Get());
			d->m_State = CParticleDescriptor::State_Built;
			d->m_Usable = true;
			const u32	e = m_Map->AddEventSlot(CStringId("__e_qw_hit"), l);
			m_Map->m_LayerSlots[l].m_EventSlots.PushBack(e);
			m_Map->m_EventSlots[e].m_LayerTargets.PushBack(target);
			m_Map->m_LayerSlots[target].m_ParentEventSlots.PushBack(e);
			const u32	i = d->m_Events.PushBack(SParticleDeclaration::SEvent());
			d->m_Events[i].m_NameId = CStringId("__e_qw_hit");
			for (const char *name : payloads)
			{
				Payload	p;
				p.m_NameId = CStringId(name);
				p.m_Type = 1;
				d->m_Events[i].m_Payloads.PushBack(p);
			}
			m_Map->m_LayerSlots[l].m_Descriptor = d;
			return l;
		}

		// A built parent sending one payload of `type` with `range` to `target`.
		u32		RangedParent(const char *name, s32 type, const SValueRange &range, u32 target)
		{
			const u32	l = Parent({ name }, target);
			CParticleDescriptor	*d = m_Map->m_LayerSlots[l].m_Descriptor.Get();
			d->m_Events[0].m_Payloads[0].m_Type = type;
			d->m_Events[0].m_Payloads[0].m_RangeSlot = d->m_PayloadRanges.PushBack(range);
			return l;
		}
		u32		TrackLayer()
		{
			const u32	layer = m_Map->AddLayerSlot();
			m_Debug->AddLayerInstance();
			m_Debug->m_Layers[layer].m_Track = m_Track;
			return layer;
		}
		// The range the layer was built with for its spawn payload `name`.
		const SValueRange	*BuiltRange(u32 layer, const char *name) const
		{
			const SDescriptorBuildArgs	&args = m_Map->m_LayerSlots[layer].m_Descriptor->BuildArgs();
			const u32	p = args.m_SpawnEvent.FindPayload(CStringId(name));
			if (p == kInvalidIndex || args.m_SpawnEvent.m_Payloads[p].m_RangeSlot >= args.m_Ranges.Count())
				return nullptr;
			return &args.m_Ranges[args.m_SpawnEvent.m_Payloads[p].m_RangeSlot];
		}
		bool	Build(u32 layer, TMemoryView<const SParentRef> parents)
		{
			return Nodegraph::BuildLayerDescriptor(m_Fe, layer, *m_Map, *m_Debug, nullptr, parents, {}, nullptr);
		}

		CParticlesScope					m_Scope;
		CScratchFile					m_File;
		TRefPtr<CParticleEffect>		m_Effect;
		TRefPtr<CParticleTimelineTrack>	m_Track;
		PCEventConnectionMap			m_Map;
		Nodegraph::PCEventConnectionMapDebug	m_Debug;
		CLayerGraphFrontend				m_Fe;
	};
}

TEST_F(LayerDescriptorBuild, PayloadsOnlySomeParentsSendAreFlagged)
{
	const u32	layer = m_Map->AddLayerSlot();
	m_Debug->AddLayerInstance();
	m_Debug->m_Layers[layer].m_Track = m_Track;
	const u32	a = Parent({ "qw_both", "qw_first" }, layer);
	const u32	b = Parent({ "qw_both", "qw_second" }, layer);
	const SParentRef	parents[] = { MakeParentRef(a, 0), MakeParentRef(b, 0), MakeParentRef(kInvalidIndex, 0) };
	ASSERT_TRUE(Nodegraph::BuildLayerDescriptor(m_Fe, layer, *m_Map, *m_Debug, nullptr, TMemoryView<const SParentRef>(parents, 3),
												TMemoryView<const SParticleDeclaration::SEvent>(), nullptr));
	const CParticleDescriptor	*d = m_Map->m_LayerSlots[layer].m_Descriptor.Get();
	ASSERT_NE(d, nullptr);
	EXPECT_FALSE(CParticleDescriptor::IsBuilt(d));
	EXPECT_EQ(m_Debug->m_Layers[layer].m_Descriptor.Get(), d);
	EXPECT_EQ(m_Debug->m_Layers[layer].m_BuildCount, 1u);
	std::map<std::string, u32>	flags;
	for (const Payload &p : d->BuildArgs().m_SpawnEvent.m_Payloads)
		flags[p.m_NameId.ToStringData()] = p.m_Flags & 0x20;
	EXPECT_EQ(flags, (std::map<std::string, u32>{ { "qw_both", 0 }, { "qw_first", 0x20 }, { "qw_second", 0x20 } }));
	// A failed compile detaches the layer from every event.
	EXPECT_TRUE(m_Map->m_EventSlots[m_Map->m_LayerSlots[a].m_EventSlots[0]].m_LayerTargets.Empty());
	EXPECT_TRUE(m_Map->m_EventSlots[m_Map->m_LayerSlots[b].m_EventSlots[0]].m_LayerTargets.Empty());
}

TEST_F(LayerDescriptorBuild, SourcelessInstancesAndMasks)
{
	// An instance with neither node nor track has nothing to build.
	const u32	empty = m_Map->AddLayerSlot();
	m_Debug->AddLayerInstance();
	EXPECT_TRUE(Nodegraph::BuildLayerDescriptor(m_Fe, empty, *m_Map, *m_Debug, nullptr, {}, {}, nullptr));
	EXPECT_EQ(m_Map->m_LayerSlots[empty].m_Descriptor, nullptr);
	EXPECT_EQ(m_Debug->m_Layers[empty].m_BuildCount, 0u);

	// 34 emitted events, only event 1 connected: bits 0 and 2..31 are set, and
	// events 32 and 33 (unconnected) do not fold onto bits 0 and 1.
	const u32	layer = m_Map->AddLayerSlot();
	m_Debug->AddLayerInstance();
	m_Debug->m_Layers[layer].m_Track = m_Track;
	for (u32 i = 0; i < 34; ++i)
	{
		const u32	e = m_Map->AddEventSlot(CStringId("__e_qw_out"), layer);
		m_Map->m_LayerSlots[layer].m_EventSlots.PushBack(e);
		if (i == 1)
			m_Map->m_EventSlots[e].m_LayerTargets.PushBack(empty);
	}
	ASSERT_TRUE(Nodegraph::BuildLayerDescriptor(m_Fe, layer, *m_Map, *m_Debug, nullptr, {}, {}, nullptr));
	ASSERT_NE(m_Map->m_LayerSlots[layer].m_Descriptor, nullptr);
	EXPECT_EQ(m_Map->m_LayerSlots[layer].m_Descriptor->BuildArgs().m_UnconnectedEventsMask, 0xFFFFFFFDu);
}

static bool	SameRange(const SValueRange &a, const SValueRange &b)
{
	return memcmp(&a, &b, sizeof(SValueRange)) == 0;
}

TEST_F(LayerDescriptorBuild, PartialPayloadRangesTakeInTheDefaultValue)
{
	m_Fe.m_BuildOptions.m_GeoVrp = true;
	m_Fe.m_BuildOptions.m_GeoVrpChanges = 8;
	m_Fe.m_BuildOptions.m_GeoVrpPasses = 8;
	const u32	layer = TrackLayer();
	SValueRange	q = SValueRange::Floats(0.5f, 0.5f);
	const u32	a = RangedParent("qw_v", BaseType_Float, SValueRange::Floats(2.0f, 3.0f), layer);
	const u32	b = RangedParent("qw_q", BaseType_Quaternion, q, layer);
	const SParentRef	parents[] = { MakeParentRef(a, 0), MakeParentRef(b, 0) };
	ASSERT_TRUE(Build(layer, TMemoryView<const SParentRef>(parents, 2)));
	const SValueRange	*v = BuiltRange(layer, "qw_v");
	const SValueRange	*r = BuiltRange(layer, "qw_q");
	ASSERT_NE(v, nullptr);
	ASSERT_NE(r, nullptr);
	EXPECT_TRUE(SameRange(*v, SValueRange::Floats(0.0f, 3.0f)));
	// The identity quaternion: lanes 0-2 reach down to 0, lane 3 up to 1.
	SValueRange	expected = SValueRange::Floats(0.0f, 0.5f);
	const float	one = 1.0f;
	expected.Min[3] = q.Min[3];
	memcpy(&expected.Max[3], &one, 4);
	EXPECT_TRUE(SameRange(*r, expected));

	// Without range propagation no range reaches the layer.
	m_Fe.m_BuildOptions.m_GeoVrp = false;
	const u32	other = TrackLayer();
	const u32	c = RangedParent("qw_v", BaseType_Float, SValueRange::Floats(2.0f, 3.0f), other);
	const SParentRef	single[] = { MakeParentRef(c, 0) };
	ASSERT_TRUE(Build(other, TMemoryView<const SParentRef>(single, 1)));
	EXPECT_EQ(BuiltRange(other, "qw_v"), nullptr);
}

TEST_F(LayerDescriptorBuild, MovingPayloadBoundsWiden)
{
	SValueRange	full = Nodegraph::ResetRange(BaseType_Float);
	Nodegraph::FullRangeInPlace(full, BaseType_Float);
	struct SCase { u32 rebuildLimit; u32 threshold; bool widened; };
	const SCase	cases[] =
	{
		{ 0, 8, true },		// rebuild limit 0: the first change already widens
		{ 8, 8, false },	// the union, counted
		{ 8, 0, true },		// no change allowed per bound
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(testing::Message() << "limit " << c.rebuildLimit << " threshold " << c.threshold);
		m_Fe.m_BuildOptions.m_GeoVrp = true;
		m_Fe.m_BuildOptions.m_GeoVrpPasses = c.rebuildLimit;
		m_Fe.m_BuildOptions.m_GeoVrpChanges = c.threshold;
		const u32	layer = TrackLayer();
		const u32	a = RangedParent("qw_v", BaseType_Float, SValueRange::Floats(1.0f, 2.0f), layer);
		const u32	b = RangedParent("qw_v", BaseType_Float, SValueRange::Floats(5.0f, 6.0f), layer);
		const SParentRef	parents[] = { MakeParentRef(a, 0), MakeParentRef(b, 0) };
		ASSERT_TRUE(Build(layer, TMemoryView<const SParentRef>(parents, 2)));
		const SValueRange	*v = BuiltRange(layer, "qw_v");
		ASSERT_NE(v, nullptr);
		EXPECT_TRUE(SameRange(*v, c.widened ? full : SValueRange::Floats(1.0f, 6.0f)));
		// Only the upper bounds moved; the history remembers it.
		const Nodegraph::SLayerInstance	&instance = m_Debug->m_Layers[layer];
		ASSERT_EQ(instance.m_PayloadRangeHistory.Count(), 1u);
		const Nodegraph::SPayloadRangeHistory	&h = instance.m_PayloadRangeHistory[0];
		EXPECT_EQ(h.m_NameId, CStringId("qw_v"));
		EXPECT_EQ(h.m_Dirty, 0u);
		for (u32 i = 0; i < 8; ++i)
			EXPECT_EQ(h.m_Counters[i], i < 4 ? 0u : 1u) << "bound " << i;
	}
}

TEST_F(LayerDescriptorBuild, LayerStageReportsProgress)
{
	// Entry point -> one track layer, compiled on the pool.
	const u32	layer = TrackLayer();
	const u32	entry = m_Map->AddEntrySlot();
	const u32	e = m_Map->AddEventSlot(CStringId(), kInvalidIndex);
	m_Map->m_EntrySlots[entry].m_EventSlot = e;
	m_Map->m_EntryPointID = entry;
	m_Map->m_EventSlots[e].m_LayerTargets.PushBack(layer);
	m_Map->m_LayerSlots[layer].m_ParentEventSlots.PushBack(e);

	struct SReports
	{
		std::vector<std::string>	m_Messages;
		float						m_Last = -1.0f;
		static void	Report(void *user, const CStringView &message, float position)
		{
			SReports	*self = static_cast<SReports*>(user);
			self->m_Messages.push_back(std::string(message.Data() != nullptr ? message.Data() : "", message.Length()));
			self->m_Last = position;
		}
	}	reports;
	SEffectCompilerProgress	root;
	root.m_Callback = SEffectCompilerProgress::SCallback::Bind(&reports, &SReports::Report);
	m_Fe.m_Progress = &root;
	m_Fe.m_BuildingMap = m_Map;
	m_Fe.m_BuildingDebug = m_Debug;
	EXPECT_TRUE(Nodegraph::CompileLayers(m_Fe, nullptr));
	m_Fe.m_Progress = nullptr;
	m_Fe.m_BuildingMap = nullptr;
	m_Fe.m_BuildingDebug = nullptr;

	ASSERT_FALSE(reports.m_Messages.empty());
	EXPECT_EQ(reports.m_Messages.front(), "Compiling Layers");
	EXPECT_NE(std::find(reports.m_Messages.begin(), reports.m_Messages.end(), "Graph compilation: Layer 0/1"), reports.m_Messages.end());
	// The stage used up its share of the front end's progress.
	EXPECT_FLOAT_EQ(reports.m_Last, 0.9f);
	// Once, by its job: the streamless track cannot compile, and the serial
	// pass does not build again what a job built (its report would come twice).
	EXPECT_EQ(m_Debug->m_Layers[layer].m_BuildCount, 1u);
}

TEST_F(LayerDescriptorBuild, InstanceSimulationHintsReachTheOptions)
{
	const u32	layer = TrackLayer();
	Nodegraph::SLayerInstance	&instance = m_Debug->m_Layers[layer];
	instance.m_PreferredSimLocation = 2;
	instance.m_PreferredStorageSize = 3;
	instance.m_PreferredLocalization = 1;
	ASSERT_TRUE(Build(layer, {}));
	const CParticleDescriptor	*d = m_Map->m_LayerSlots[layer].m_Descriptor.Get();
	ASSERT_NE(d, nullptr);
	const SEffectBuildOptions	&o = d->BuildArgs().m_BuildOptions;
	EXPECT_EQ(o.m_SimLocation, 2u);
	EXPECT_EQ(o.m_StorageSize, 3u);
	EXPECT_EQ(o.m_Localization, 1u);
	// The hints take part in comparing options: another location is another build.
	SEffectBuildOptions	other(o);
	EXPECT_TRUE(other == o);
	other.m_SimLocation = 1;
	EXPECT_FALSE(other == o);
}

TEST_F(LayerDescriptorBuild, LODDistancesFollowTheGlobalUnit)
{
	// The effect's distances are metres; the descriptor holds them in the
	// host's unit, with metre copies. A negative distance stays "none".
	m_Effect->LODMetricOverride = true;
	m_Effect->LODDistanceMin = 10.0f;
	m_Effect->LODDistanceMax = -1.0f;
	struct SCase { u32 unit; float min; };
	const SCase	cases[] = { { Units::Distance_Meter, 10.0f }, { Units::Distance_Centimeter, 1000.0f } };
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(testing::Message() << "unit " << c.unit);
		Units::SetGlobalDistanceUnit(c.unit);
		const u32	layer = TrackLayer();
		ASSERT_TRUE(Build(layer, {}));
		const CParticleDescriptor	*d = m_Map->m_LayerSlots[layer].m_Descriptor.Get();
		ASSERT_NE(d, nullptr);
		EXPECT_TRUE(d->m_LODMetricsOverride);
		EXPECT_FLOAT_EQ(d->m_LODDistanceMin, c.min);
		EXPECT_FLOAT_EQ(d->m_LODDistanceMinBase, 10.0f);
		EXPECT_EQ(d->m_LODDistanceMax, -1.0f);
		EXPECT_EQ(d->m_LODDistanceMaxBase, -1.0f);
	}
	Units::SetGlobalDistanceUnit(Units::Distance_Meter);
}

namespace
{
	struct SCompiledSet : public CRefCountedObject {};
}

TEST_F(LayerDescriptorBuild, CompiledSamplerSetsDropOnConfigure)
{
	// A descriptor left unchanged keeps the sets of its samplers; a rebuilt
	// one drops both lists. The secondary sets never survive.
	struct SCase { bool built; bool keepsFirst; };
	const SCase	cases[] = { { true, true }, { false, false } };
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(testing::Message() << "built " << c.built);
		const u32	layer = TrackLayer();
		TRefPtr<CParticleDescriptor>	d = Mem::New<CParticleDescriptor>(m_Effect.Get());
		if (c.built)
		{
			d->m_State = CParticleDescriptor::State_Built;
			d->m_Usable = true;
		}
		TRefPtr<SCompiledSet>	first = Mem::New<SCompiledSet>();
		TRefPtr<SCompiledSet>	second = Mem::New<SCompiledSet>();
		d->m_CompiledSamplerSets.PushBack(first.Get());
		d->m_CompiledSecondarySamplerSets.PushBack(second.Get());
		m_Map->m_LayerSlots[layer].m_Descriptor = d;
		ASSERT_TRUE(Build(layer, {}));
		ASSERT_EQ(m_Map->m_LayerSlots[layer].m_Descriptor.Get(), d.Get());
		EXPECT_EQ(d->m_CompiledSamplerSets.Count(), c.keepsFirst ? 1u : 0u);
		EXPECT_EQ(first->RefCount(), c.keepsFirst ? 2u : 1u);
		EXPECT_TRUE(d->m_CompiledSecondarySamplerSets.Empty());
		EXPECT_EQ(second->RefCount(), 1u);
	}
}
