// An event-graph portal taken from its text source to running particles: the
// source layer's graph sends an event into a portal, the layer compile jobs
// expand the portal's event graph between passes, and the layer it holds
// spawns in a medium collection when the event fires.
#include "effect_play_fixture.h"

#include <mutex>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	// The effect: a timeline track spawns the layer "Source", whose particle
	// fires "Burst" (with a payload "Size") into a portal when it spawns; the
	// portal's event graph spawns the layer "Child" from its "Burst" input.
	const char	kSource[] = R"(Version = 2.24.0.1;
CParticleNodeGraph	$00000100
{
	CustomName = "Child";
	Public = true;
	Nodes = {
		"$00000101",
		"$00000103",
	};
}
CParticleNodeScript	$00000101
{
	OutputPins = {
		"$00000114",
	};
	Expression = "l = 10.0;\n";
	ExecStage = Spawn;
}
CParticleNodePinOut	$00000114
{
	SelfName = "l";
	Owner = "$00000101";
	ConnectedPins = {
		"$00000131",
	};
}
CParticleNodeSetLife	$00000103
{
	InputPins = {
		"$00000131",
	};
	InfiniteLifeCheck = false;
}
CParticleNodePinIn	$00000131
{
	SelfName = "Life";
	Type = float;
	Owner = "$00000103";
	BaseType = float;
	ConnectedPins = {
		"$00000114",
	};
}
CParticleNodeGraph	$00000200
{
	CustomName = "Portal";
	Public = true;
	Nodes = {
		"$00000201",
		"$00000202",
	};
	GraphType = Event;
}
CParticleNodeTemplateExport	$00000201
{
	InputPins = {
		"$00000211",
	};
	OutputPins = {
		"$00000212",
	};
	ExportedName = "Burst";
	ExportedType = event;
	Type = Input;
}
CParticleNodePinIn	$00000211
{
	SelfName = "DefaultValue";
	Visible = false;
	Owner = "$00000201";
}
CParticleNodePinOut	$00000212
{
	SelfName = "Value";
	Owner = "$00000201";
	ConnectedPins = {
		"$00000221",
	};
}
CParticleNodeLayer	$00000202
{
	InputPins = {
		"$00000221",
	};
	NodeGraph = "$00000100";
}
CParticleNodePinIn	$00000221
{
	SelfName = "Spawn";
	Type = event;
	Owner = "$00000202";
	BaseType = event;
	ConnectedPins = {
		"$00000212",
	};
}
CParticleNodeGraph	$00000300
{
	CustomName = "Source";
	Public = true;
	Nodes = {
		"$00000301",
		"$00000302",
		"$00000305",
		"$00000303",
		"$00000304",
	};
}
CParticleNodeScript	$00000301
{
	OutputPins = {
		"$00000311",
		"$00000312",
		"$00000313",
	};
	Expression = "go = true;\nl = 10.0;\nsize = 0.5;\n";
	ExecStage = Spawn;
}
CParticleNodePinOut	$00000311
{
	SelfName = "go";
	Owner = "$00000301";
	ConnectedPins = {
		"$00000321",
	};
}
CParticleNodePinOut	$00000312
{
	SelfName = "l";
	Owner = "$00000301";
	ConnectedPins = {
		"$00000341",
	};
}
CParticleNodePinOut	$00000313
{
	SelfName = "size";
	Owner = "$00000301";
	ConnectedPins = {
		"$00000352",
	};
}
CParticleNodeEventTrigger	$00000302
{
	InputPins = {
		"$00000321",
		"$00000322",
	};
	OutputPins = {
		"$00000323",
	};
	ExecStage = Spawn;
}
CParticleNodePinIn	$00000321
{
	SelfName = "Condition";
	Type = bool;
	Owner = "$00000302";
	BaseType = bool;
	ConnectedPins = {
		"$00000311",
	};
}
CParticleNodePinIn	$00000322
{
	SelfName = "PulseAt";
	Type = float;
	Visible = false;
	Owner = "$00000302";
	BaseType = float;
	ValueF = float4(0.0000000e+00, 0.0000000e+00, 0.0000000e+00, 0.0000000e+00);
}
CParticleNodePinOut	$00000323
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000302";
	BaseType = event;
	ConnectedPins = {
		"$00000351",
	};
}
CParticleNodeEventPayloadAppend	$00000305
{
	InputPins = {
		"$00000351",
		"$00000352",
	};
	OutputPins = {
		"$00000353",
	};
	PayloadName = "Size";
	PayloadType = float;
}
CParticleNodePinIn	$00000351
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000305";
	BaseType = event;
	ConnectedPins = {
		"$00000323",
	};
}
CParticleNodePinIn	$00000352
{
	SelfName = "Value";
	Owner = "$00000305";
	ConnectedPins = {
		"$00000313",
	};
}
CParticleNodePinOut	$00000353
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000305";
	BaseType = event;
	ConnectedPins = {
		"$00000331",
	};
}
CParticleNodeEventGraphPortal	$00000303
{
	InputPins = {
		"$00000331",
	};
	NodeGraph = "$00000200";
}
CParticleNodePinIn	$00000331
{
	SelfName = "Burst";
	Type = event;
	Owner = "$00000303";
	BaseType = event;
	ConnectedPins = {
		"$00000353",
	};
}
CParticleNodeSetLife	$00000304
{
	InputPins = {
		"$00000341",
	};
	InfiniteLifeCheck = false;
}
CParticleNodePinIn	$00000341
{
	SelfName = "Life";
	Type = float;
	Owner = "$00000304";
	BaseType = float;
	ConnectedPins = {
		"$00000312",
	};
}
CParticleNodeGraph	$00000400
{
	CustomName = "Layers";
	Public = true;
	Nodes = {
		"$00000401",
		"$00000402",
	};
	Timeline = "$00000430";
	GraphType = Event;
}
CResourceDescriptor_EventStream	$00000431
{
	Times = {
		0.0000000e+00,
	};
}
CParticleTimelineTrack	$00000432
{
	CustomName = "Start";
	EventStream = "$00000431";
}
CParticleTimeline	$00000430
{
	Tracks = {
		"$00000432",
	};
}
CParticleNodeEventStart	$00000401
{
	OutputPins = {
		"$00000411",
	};
	EventName = "Start";
}
CParticleNodePinOut	$00000411
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000401";
	BaseType = event;
	ConnectedPins = {
		"$00000421",
	};
}
CParticleNodeLayer	$00000402
{
	InputPins = {
		"$00000421",
	};
	NodeGraph = "$00000300";
}
CParticleNodePinIn	$00000421
{
	SelfName = "Spawn";
	Type = event;
	Owner = "$00000402";
	BaseType = event;
	ConnectedPins = {
		"$00000411",
	};
}
CParticleEffect	$00000500
{
	LayerGraph = "$00000400";
}
)";

	// Every message the compile's progress tree reports.
	struct SProgressLog
	{
		std::mutex					m_Lock;
		std::vector<std::string>	m_Messages;

		void	OnProgress(const CStringView &text, float)
		{
			std::lock_guard<std::mutex>	lock(m_Lock);
			m_Messages.emplace_back(text.Data() != nullptr ? std::string(text.Data(), text.Length()) : std::string());
		}
		u32		Count(const std::string &text)
		{
			std::lock_guard<std::mutex>	lock(m_Lock);
			u32	n = 0;
			for (const std::string &m : m_Messages)
				n += m.find(text) != std::string::npos ? 1u : 0u;
			return n;
		}
	};

	class EffectPortal : public CEffectPlayTest
	{
	protected:
		void	SetUp() override
		{
			ASSERT_NO_FATAL_FAILURE(CEffectPlayTest::SetUp());
			ASSERT_NO_FATAL_FAILURE(Load(kSource, u32(sizeof(kSource) - 1), "tests/qw_portal.qwfx"));
		}

		// The compile, its progress messages going to `log`.
		bool	Compile(bool force, SProgressLog &log, SEffectBuildResult &result)
		{
			SEffectCompilerProgress	progress;
			progress.m_Callback = SEffectCompilerProgress::SCallback::Bind<SProgressLog, &SProgressLog::OnProgress>(&log);
			return CEffectPlayTest::Compile(force, result, &progress);
		}
	};

	// The source's event reaches the portal's event graph: a sync job
	// expands it, its layer is wired to the source's event (the payload
	// along), and a recompile of the unchanged effect expands it again and
	// keeps every layer. Played, the source's one particle fires once at
	// its spawn and the portal's layer holds one particle from then on.
	TEST_F(EffectPortal, PortalEventGraphIsExpandedAndSpawnsWhenTheEventFires)
	{
		const CParticleDescriptor	*source = nullptr;
		const CParticleDescriptor	*child = nullptr;
		for (u32 pass = 0; pass < 2; ++pass)
		{
			SCOPED_TRACE(pass);
			SProgressLog		log;
			SEffectBuildResult	result;
			ASSERT_TRUE(Compile(pass == 0, log, result));
			EXPECT_EQ(log.Count("Graph compilation: Pass 1: Expanding portal 0/1"), 1u);
			const CEventConnectionMap	&map = *result.m_ConnectionMap;
			ASSERT_EQ(map.m_LayerSlots.Count(), 3u);		// the track's, the source's and the portal's
			const u32	s = LayerOfGraph(result, "Source");
			const u32	c = LayerOfGraph(result, "Child");
			ASSERT_LT(s, 3u);
			ASSERT_LT(c, 3u);
			// The portal's layer is told apart by the portal node.
			ASSERT_EQ(result.m_ConnectionMapDebug->m_Layers[c].m_TemplatePath.Count(), 1u);
			EXPECT_NE(HBO::Cast<CParticleNodeEventGraphPortal>(result.m_ConnectionMapDebug->m_Layers[c].m_TemplatePath[0]), nullptr);
			// The source's one event (its portal's) triggers the portal's layer.
			const CParticleDescriptor	*sourceLayer = map.m_LayerSlots[s].m_Descriptor.Get();
			ASSERT_TRUE(CParticleDescriptor::IsBuilt(sourceLayer));
			ASSERT_EQ(sourceLayer->m_Declaration.m_Events.Count(), 1u);
			ASSERT_EQ(map.m_LayerSlots[s].m_EventSlots.Count(), 1u);
			const u32	event = map.m_LayerSlots[s].m_EventSlots[0];
			ASSERT_LT(event, map.m_EventSlots.Count());
			EXPECT_EQ(map.m_EventSlots[event].m_Name, sourceLayer->m_Declaration.m_Events[0].m_NameId);
			EXPECT_EQ(map.m_EventSlots[event].m_ParentLayerSlot, s);
			EXPECT_EQ(std::vector<u32>(map.m_EventSlots[event].m_LayerTargets.begin(), map.m_EventSlots[event].m_LayerTargets.end()), std::vector<u32>{ c });
			const CParticleDescriptor	*childLayer = map.m_LayerSlots[c].m_Descriptor.Get();
			ASSERT_TRUE(CParticleDescriptor::IsBuilt(childLayer));
			const u32	size = childLayer->m_SpawnEvent.FindPayload(CStringId("Size"));
			ASSERT_NE(size, kInvalidIndex);
			EXPECT_EQ(childLayer->m_SpawnEvent.m_Payloads[size].m_Type, u32(BaseType_Float));
			if (pass == 0)
			{
				source = sourceLayer;
				child = childLayer;
			}
			else
			{
				EXPECT_EQ(sourceLayer, source);
				EXPECT_EQ(childLayer, child);
			}
		}

		PParticleEffectInstance	instance = Start();
		ASSERT_NE(instance, nullptr);
		for (u32 frame = 0; frame < 4; ++frame)
		{
			SCOPED_TRACE(frame);
			Update(1.0f / 30.0f);
			EXPECT_EQ(Counts({ source, child }), (std::vector<u32>{ 1, 1 }));
		}
		Stop(instance.Get());
	}
}
