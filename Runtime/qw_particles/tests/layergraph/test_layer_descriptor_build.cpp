// The layer descriptor build on a hand-made map: a timeline-track layer
// triggered by two parents (track layers cannot compile yet, so the layer
// ends detached, and its descriptor keeps the arguments it was built with).
#include "ps_test_scope.h"
#include "ps_nodegraph_event_frontend.h"
#include "nodegraph_event_frontend_payload.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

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
				p.m_BaseType = 1;
				d->m_Events[i].m_Payloads.PushBack(p);
			}
			m_Map->m_LayerSlots[l].m_Descriptor = d;
			return l;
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
