// Effects whose events lead back to the layer that raises them, compiled from
// their text source and played: a ring of layers, each firing "Again" into
// the next (a ring of one fires into itself), from its evolve (every frame)
// or from its spawn (each particle as it is born). Every newborn fires again
// within the update that bore it, without end; the update bounds both the
// generations of newborns it evolves (the later ones wait for the next
// update) and the particles the events of a ring spawn into each of its
// layers, and says so once, naming the effect and the layer. Layer 0's
// "Again" is also the effect's broadcast "Again": a host listening to it
// hears every one, those that spawn nothing included.
#include "../effect/effect_play_fixture.h"
#include "../common/ps_test_update_watchdog.h"

#include "ps_event_delegate_map.h"
#include "ps_updater_tasks.h"
#include "qw_test_env.h"

#include <atomic>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	std::string	Id(u32 id)
	{
		char	text[16];
		snprintf(text, sizeof(text), "\"$%08X\"", id);
		return text;
	}

	// Layer k of the ring: its script (at `stage`) lives 100 s and fires
	// "Again" at every run.
	std::string	RingLayer(u32 k, const char *stage)
	{
		const u32	b = 0x1000 * (k + 1);
		const std::string	s = stage;
		return
			"CParticleNodeGraph\t" + Id(b).substr(1, 9) + "\n{\n\tCustomName = \"Ring" + std::to_string(k) + "\";\n\tPublic = true;\n\tNodes = {\n\t\t" +
				Id(b + 1) + ",\n\t\t" + Id(b + 2) + ",\n\t\t" + Id(b + 3) + ",\n\t\t" + Id(b + 4) + ",\n\t};\n}\n"
			"CParticleNodeScript\t" + Id(b + 1).substr(1, 9) + "\n{\n\tOutputPins = {\n\t\t" + Id(b + 0x11) + ",\n\t\t" + Id(b + 0x12) + ",\n\t};\n"
				"\tExpression = \"go = true;\\nl = 100.0;\\n\";\n\tExecStage = " + s + ";\n}\n"
			"CParticleNodePinOut\t" + Id(b + 0x11).substr(1, 9) + "\n{\n\tSelfName = \"go\";\n\tOwner = " + Id(b + 1) + ";\n\tConnectedPins = {\n\t\t" + Id(b + 0x21) + ",\n\t};\n}\n"
			"CParticleNodePinOut\t" + Id(b + 0x12).substr(1, 9) + "\n{\n\tSelfName = \"l\";\n\tOwner = " + Id(b + 1) + ";\n\tConnectedPins = {\n\t\t" + Id(b + 0x41) + ",\n\t};\n}\n"
			"CParticleNodeEventTrigger\t" + Id(b + 2).substr(1, 9) + "\n{\n\tInputPins = {\n\t\t" + Id(b + 0x21) + ",\n\t\t" + Id(b + 0x22) + ",\n\t};\n"
				"\tOutputPins = {\n\t\t" + Id(b + 0x23) + ",\n\t};\n\tExecStage = " + s + ";\n}\n"
			"CParticleNodePinIn\t" + Id(b + 0x21).substr(1, 9) + "\n{\n\tSelfName = \"Condition\";\n\tType = bool;\n\tOwner = " + Id(b + 2) +
				";\n\tBaseType = bool;\n\tConnectedPins = {\n\t\t" + Id(b + 0x11) + ",\n\t};\n}\n"
			"CParticleNodePinIn\t" + Id(b + 0x22).substr(1, 9) + "\n{\n\tSelfName = \"PulseAt\";\n\tType = float;\n\tVisible = false;\n\tOwner = " + Id(b + 2) +
				";\n\tBaseType = float;\n\tValueF = float4(0.0000000e+00, 0.0000000e+00, 0.0000000e+00, 0.0000000e+00);\n}\n"
			"CParticleNodePinOut\t" + Id(b + 0x23).substr(1, 9) + "\n{\n\tSelfName = \"Signal\";\n\tType = event;\n\tOwner = " + Id(b + 2) +
				";\n\tBaseType = event;\n\tConnectedPins = {\n\t\t" + Id(b + 0x31) + ",\n\t};\n}\n"
			"CParticleNodeTemplateExport\t" + Id(b + 3).substr(1, 9) + "\n{\n\tInputPins = {\n\t\t" + Id(b + 0x31) + ",\n\t};\n"
				"\tExportedName = \"Again\";\n\tExportedType = event;\n\tType = Output;\n}\n"
			"CParticleNodePinIn\t" + Id(b + 0x31).substr(1, 9) + "\n{\n\tSelfName = \"Value\";\n\tType = event;\n\tOwner = " + Id(b + 3) +
				";\n\tBaseType = event;\n\tConnectedPins = {\n\t\t" + Id(b + 0x23) + ",\n\t};\n}\n"
			"CParticleNodeSetLife\t" + Id(b + 4).substr(1, 9) + "\n{\n\tInputPins = {\n\t\t" + Id(b + 0x41) + ",\n\t};\n\tInfiniteLifeCheck = false;\n}\n"
			"CParticleNodePinIn\t" + Id(b + 0x41).substr(1, 9) + "\n{\n\tSelfName = \"Life\";\n\tType = float;\n\tOwner = " + Id(b + 4) +
				";\n\tBaseType = float;\n\tConnectedPins = {\n\t\t" + Id(b + 0x12) + ",\n\t};\n}\n";
	}

	// The effect: its timeline's "Start" spawns layer 0 once; layer k's
	// "Again" spawns layer k + 1, the last one's layer 0 when the ring is
	// closed (open, the layers form a chain whose last one fires into nothing).
	// Layer 0's "Again" is exported as the effect's broadcast "Again".
	std::string	RingEffect(u32 layers, const char *stage, bool closed = true)
	{
		std::string	text = "Version = 2.24.0.1;\n";
		for (u32 k = 0; k < layers; ++k)
			text += RingLayer(k, stage);
		const u32	g = 0x100;
		std::string	nodes = "\t\t" + Id(g + 1) + ",\n\t\t" + Id(g + 3) + ",\n";
		for (u32 k = 0; k < layers; ++k)
			nodes += "\t\t" + Id(g + 0x200 + k) + ",\n";
		text +=
			"CParticleNodeGraph\t" + Id(g).substr(1, 9) + "\n{\n\tCustomName = \"Layers\";\n\tPublic = true;\n\tNodes = {\n" + nodes + "\t};\n"
				"\tTimeline = " + Id(g + 0x30) + ";\n\tGraphType = Event;\n}\n"
			"CResourceDescriptor_EventStream\t" + Id(g + 0x31).substr(1, 9) + "\n{\n\tTimes = {\n\t\t0.0000000e+00,\n\t};\n}\n"
			"CParticleTimelineTrack\t" + Id(g + 0x32).substr(1, 9) + "\n{\n\tCustomName = \"Start\";\n\tEventStream = " + Id(g + 0x31) + ";\n}\n"
			"CParticleTimeline\t" + Id(g + 0x30).substr(1, 9) + "\n{\n\tTracks = {\n\t\t" + Id(g + 0x32) + ",\n\t};\n}\n"
			"CParticleNodeEventStart\t" + Id(g + 1).substr(1, 9) + "\n{\n\tOutputPins = {\n\t\t" + Id(g + 0x11) + ",\n\t};\n\tEventName = \"Start\";\n}\n"
			"CParticleNodePinOut\t" + Id(g + 0x11).substr(1, 9) + "\n{\n\tSelfName = \"Signal\";\n\tType = event;\n\tOwner = " + Id(g + 1) +
				";\n\tBaseType = event;\n\tConnectedPins = {\n\t\t" + Id(g + 0x400) + ",\n\t};\n}\n"
			"CParticleNodeTemplateExport\t" + Id(g + 3).substr(1, 9) + "\n{\n\tInputPins = {\n\t\t" + Id(g + 0x13) + ",\n\t};\n"
				"\tExportedName = \"Again\";\n\tExportedType = event;\n\tType = Output;\n}\n"
			"CParticleNodePinIn\t" + Id(g + 0x13).substr(1, 9) + "\n{\n\tSelfName = \"Value\";\n\tType = event;\n\tOwner = " + Id(g + 3) +
				";\n\tBaseType = event;\n\tConnectedPins = {\n\t\t" + Id(g + 0x600) + ",\n\t};\n}\n";
		for (u32 k = 0; k < layers; ++k)
		{
			const u32	node = g + 0x200 + k, spawn = g + 0x400 + k, again = g + 0x600 + k;
			const bool			fed = closed || k != 0;
			const bool			feeds = closed || k + 1 != layers;
			const std::string	from = (k == 0 ? Id(g + 0x11) + ",\n" + (fed ? "\t\t" : "") : std::string()) + (fed ? Id(g + 0x600 + (k + layers - 1) % layers) + ",\n" : std::string());
			const std::string	to = (feeds ? "\t\t" + Id(g + 0x400 + (k + 1) % layers) + ",\n" : std::string()) + (k == 0 ? "\t\t" + Id(g + 0x13) + ",\n" : std::string());
			text +=
				"CParticleNodeLayer\t" + Id(node).substr(1, 9) + "\n{\n\tInputPins = {\n\t\t" + Id(spawn) + ",\n\t};\n\tOutputPins = {\n\t\t" + Id(again) + ",\n\t};\n"
					"\tNodeGraph = " + Id(0x1000 * (k + 1)) + ";\n}\n"
				"CParticleNodePinIn\t" + Id(spawn).substr(1, 9) + "\n{\n\tSelfName = \"Spawn\";\n\tType = event;\n\tOwner = " + Id(node) +
					";\n\tBaseType = event;\n\tConnectedPins = {\n\t\t" + from + "\t};\n}\n"
				"CParticleNodePinOut\t" + Id(again).substr(1, 9) + "\n{\n\tSelfName = \"Again\";\n\tType = event;\n\tOwner = " + Id(node) +
					";\n\tBaseType = event;\n\tConnectedPins = {\n" + to + "\t};\n}\n";
		}
		text += "CParticleEffect\t" + Id(0x7FFF0000).substr(1, 9) + "\n{\n\tLayerGraph = " + Id(g) + ";\n}\n";
		return text;
	}

	struct SRing
	{
		const char	*m_Name;
		u32			m_Layers;
		const char	*m_Stage;
	};

	void	PrintTo(const SRing &ring, std::ostream *os) { *os << ring.m_Name; }

	const SRing	kRings[] =
	{
		{ "IntoItselfEveryFrame", 1, "Evolve" },
		{ "IntoItselfAtBirth", 1, "Spawn" },
		{ "TwoLayersIntoEachOtherAtBirth", 2, "Spawn" },
	};

	// A host's listener of the broadcast "Again", called on the workers.
	struct SAgainListener
	{
		std::atomic<u64>	m_Events{ 0 };

		SEventCallback	Callback() { return CEventCallbacks::Make<SAgainListener, &SAgainListener::OnAgain>(this); }
		void			OnAgain(const SEventBroadcast &args) { m_Events.fetch_add(args.m_Count); }
	};

	class EventLoops : public CEffectPlayTest, public ::testing::WithParamInterface<SRing>
	{
	protected:
		std::vector<u32>	Counts(const std::vector<const CParticleDescriptor*> &layers)
		{
			std::vector<u32>	counts;
			for (const CParticleDescriptor *d : layers)
				counts.push_back(CEffectPlayTest::Counts({ d })[0]);
			return counts;
		}
		// The same with the newborns waiting in the spawn streams.
		std::vector<u32>	AllCounts(const std::vector<const CParticleDescriptor*> &layers)
		{
			std::vector<u32>	counts;
			m_Collection->LockMediumsRead();
			for (const CParticleDescriptor *d : layers)
				for (const PParticleMedium &medium : m_Collection->MediumsLocked())
					if (auto *storage = medium->Descriptor() == d ? static_cast<CParticleStorage_MainMemory*>(medium->Storage()) : nullptr)
						counts.push_back(storage->ParticleCount() + storage->SpawnStream(0).ParticleCount() + storage->SpawnStream(1).ParticleCount());
			m_Collection->UnlockMediumsRead();
			return counts;
		}
	};
}

// The evolve's ring: the update evolves the first particle and its events'
// newborns kMaxNewbornPasses generations deep, the next generation waiting;
// from then on every particle fires every frame, the population grows by
// what the update evolves (at most what the events spawned in this update
// and the last) and the spawns into the layer level off at the bound. The
// spawn's rings chain within one pass of the update: each layer gets exactly
// the bound, and keeps it (its particles fire only at birth). The listener
// of layer 0's "Again" hears, in each update, one event a particle of the
// layer that the update evolved (the evolve's ring) or bore (the spawn's),
// though far more of them spawn nothing past the first updates.
TEST_P(EventLoops, EveryUpdateEndsWithItsGenerationsAndSpawnsBounded)
{
	const SRing			&ring = GetParam();
	const std::string	source = RingEffect(ring.m_Layers, ring.m_Stage);
	ASSERT_NO_FATAL_FAILURE(Load(source.c_str(), u32(source.size()), "tests/qw_ring.qwfx"));
	SEffectBuildResult	result;
	ASSERT_TRUE(Compile(false, result)) << Messages(result);
	std::vector<const CParticleDescriptor*>	layers;
	for (u32 k = 0; k < ring.m_Layers; ++k)
	{
		layers.push_back(DescriptorOfGraph(result, ("Ring" + std::to_string(k)).c_str()));
		ASSERT_NE(layers.back(), nullptr) << Messages(result);
	}
	QwTest::CScopedCapture			log;
	SAgainListener					listener;
	ASSERT_TRUE(m_Effect->RegisterEventCallback(listener.Callback(), CStringId("Again")));
	const PParticleEffectInstance	instance = Start();
	ASSERT_NE(instance, nullptr);
	const bool	everyFrame = strcmp(ring.m_Stage, "Evolve") == 0;
	const u32	bound = CParticleMedium::kLoopSpawnsPerUpdate;
	CUpdateWatchdog	watchdog(m_Collection.Get(), std::chrono::seconds(60));
	std::vector<u32>	previous;
	for (u32 f = 0; f < 6; ++f)
	{
		SCOPED_TRACE(f);
		listener.m_Events = 0;
		ASSERT_TRUE(watchdog.Run([this] { Update(1.0f / 60.0f); })) << "the update did not end";
		const std::vector<u32>	counts = Counts(layers);
		EXPECT_EQ(listener.m_Events.load(), everyFrame ? counts[0] : counts[0] - (f == 0 ? 0u : previous[0]));
		for (u32 k = 0; k < counts.size(); ++k)
		{
			if (!everyFrame)
				EXPECT_EQ(counts[k], bound);
			else if (f == 0)
				EXPECT_EQ(counts[k], CAsynchronousJob_ManagerPostUpdate::kMaxNewbornPasses);
			else
			{
				EXPECT_GT(counts[k], previous[k]);
				EXPECT_LE(counts[k] - previous[k], 2 * bound);
			}
		}
		previous = counts;
	}
	// Past the first frames, the spawns into the layer level off.
	if (everyFrame)
	{
		EXPECT_LT(previous[0], 6 * bound);
	}

	// Each bound said once, naming the effect (in the ring of two, by the
	// layer whose spawns ran out first: the other's follow its births).
	u32	dropped = 0, waited = 0;
	for (const std::string &text : log->Texts())
	{
		if (text.find("Effect \"tests/qw_ring.qwfx\": ") != 0)
			continue;
		dropped += text.find("lead back to it, and spawned 65536 of its particles in one update") != std::string::npos ? 1u : 0u;
		waited += text.find("16 generations deep in one update: the later ones wait for the next update") != std::string::npos ? 1u : 0u;
	}
	EXPECT_GE(dropped, 1u);
	EXPECT_LE(dropped, ring.m_Layers);
	EXPECT_EQ(waited, everyFrame ? 1u : 0u);

	// Killed, an instance goes with the next update; killed while newborns of
	// it wait (the evolve's ring after its first update: 16 generations and
	// the next one waiting), it takes them along.
	const std::vector<u32>	none(ring.m_Layers, 0u);
	instance->KillDeferred();
	ASSERT_TRUE(watchdog.Run([this] { Update(1.0f / 60.0f); }));
	EXPECT_EQ(AllCounts(layers), none);
	EXPECT_FALSE(instance->IsRegistered());
	const PParticleEffectInstance	second = m_Effect->Instantiate(m_Collection.Get());
	ASSERT_TRUE(second != nullptr && second->Start(SEffectStartArgs()));
	ASSERT_TRUE(watchdog.Run([this] { Update(1.0f / 60.0f); }));
	if (everyFrame)
	{
		EXPECT_EQ(AllCounts(layers)[0], CAsynchronousJob_ManagerPostUpdate::kMaxNewbornPasses + 1);
	}
	second->KillDeferred();
	ASSERT_TRUE(watchdog.Run([this] { Update(1.0f / 60.0f); }));
	EXPECT_EQ(AllCounts(layers), none);
	EXPECT_FALSE(second->IsRegistered());
	m_Effect->UnregisterEventCallback(listener.Callback(), CStringId("Again"));
}

INSTANTIATE_TEST_SUITE_P(Rings, EventLoops, ::testing::ValuesIn(kRings), ::testing::PrintToStringParamName());

// A chain without a loop, longer than the generations an update evolves on a
// loop: each layer fires into the next from its evolve, and every newborn of
// the chain is evolved in the update that bore it, so one update fills every
// layer, and nothing is said of waiting generations.
namespace
{
	class EventChains : public QwParticlesTest::CEffectPlayTest {};
}

TEST_F(EventChains, AChainLongerThanTheLoopsBoundEndsWithinItsLengthInOneUpdate)
{
	const u32			length = CAsynchronousJob_ManagerPostUpdate::kMaxNewbornPasses + 4;
	const std::string	source = RingEffect(length, "Evolve", false);
	ASSERT_NO_FATAL_FAILURE(Load(source.c_str(), u32(source.size()), "tests/qw_chain.qwfx"));
	SEffectBuildResult	result;
	ASSERT_TRUE(Compile(false, result)) << Messages(result);
	std::vector<const CParticleDescriptor*>	layers;
	for (u32 k = 0; k < length; ++k)
	{
		layers.push_back(DescriptorOfGraph(result, ("Ring" + std::to_string(k)).c_str()));
		ASSERT_NE(layers.back(), nullptr) << Messages(result);
	}
	QwTest::CScopedCapture			log;
	const PParticleEffectInstance	instance = Start();
	ASSERT_NE(instance, nullptr);
	CUpdateWatchdog	watchdog(m_Collection.Get(), std::chrono::seconds(60));
	ASSERT_TRUE(watchdog.Run([this] { Update(1.0f / 60.0f); })) << "the update did not end";
	std::vector<u32>	counts;
	for (const CParticleDescriptor *d : layers)
		counts.push_back(Counts({ d })[0]);
	EXPECT_EQ(counts, std::vector<u32>(length, 1u));
	for (const std::string &text : log->Texts())
		EXPECT_EQ(text.find("generations deep in one update"), std::string::npos) << text;
}
