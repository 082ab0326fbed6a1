// Text bakes of the host's samples with one byte changed, as a hostile or
// damaged file holds them (src/tests/corpus/effect_resource, beside the
// samples' own text bakes): a field's type, an event's field name, a
// program external's name, a program's opcode, an external record's flags,
// an attribute sampler's default. Each loaded through the plug-in's effect loader
// is refused with an error naming what disagrees, and an emitter holding
// it, as a scene's resource holds it, plays frames without running any of
// it; the sample's own bake loads and draws.
#include "qw_imported_effect_test.h"
#include "ps_test_update_watchdog.h"

#include "internal/qw_scene.h"
#include "qw_plugin.h"
#include "ps_effect.h"
#include "ps_event_delegate_map.h"
#include "ps_mediums.h"
#include "ps_storage.h"

#include "standin/interface.hpp"

#include <godot/classes/resource_loader.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace
{
	struct SChangedBake
	{
		const char	*m_File;
		const char	*m_Sound;		// the sample's own text bake
		const char	*m_Layer;		// the layer refused
		const char	*m_Error;
	};

	void	PrintTo(const SChangedBake &bake, std::ostream *os) { *os << bake.m_File; }

	const SChangedBake	kChangedBakes[] =
	{
		// "FieldType = 1;" of a ribbon's enabled field became "FieldType = 1+":
		// without its ';', the statement takes the next one in, and the reader
		// reads neither.
		{ "ribbon_cache_field_type.qwb", "modes_ribbons_text.qwb", "Baked layer 1 ",
		  "Text loader: missing ';' after field \"FieldType\" in \"res:/fx/ribbon_cache_field_type.qwb\" line 872, CLayerCompileCacheField $AFB08F84: "
		  "FieldType = 1 without ';' before \"FieldStorageSize = 4\", which is lost" },
		// An event record's "EventName" became "EvMntName": the event loses its name.
		{ "event_name_field.qwb", "teleport_text.qwb", "Baked layer 0 (\"Start\") ", "uses \"Signal\", which the layer does not declare" },
		// "ParticleContextN" lost its "e".
		{ "external_name.qwb", "view_lod_text.qwb", "Baked layer 1 ", "ContextN\", which the layer does not declare" },
		// A program's ld of the particle context became an st: the call after
		// it would read the register's stale bits as the context.
		{ "register_operand.qwb", "view_lod_text.qwb", "Baked layer 1 ",
		  "the program (rate 5, stage 0) does not load: corrupt CBVM bytecode @0005C ! (st reads register vr0:handle, which holds a float)" },
		// The evaluation context's record skips its loads (a flags word 2 became
		// 3): the calls would be handed whatever its register held.
		{ "external_flags_word.qwb", "view_lod_text.qwb", "Baked layer 0 (\"Start\") ", "the program (rate 5, stage 0) reads \"ParticleContextS\", but its record skips its loads" },
		{ "event_stream_external.qwb", "bounded_text.qwb", "Baked layer 0 (\"Start\") ", "the program (rate 5, stage 0) reads \"ParticleContextS\", but its record skips its loads" },
		// Three more of the one-digit changes that crashed the host: a call's
		// handle argument given another register, a call on the audio sampler
		// made on the scene context, an ld of the scene context made an st.
		{ "handle_argument_index.qwb", "neighbours_text.qwb", "Baked layer 1 ",
		  "does not load: corrupt CBVM bytecode @00040 ! (call reads register sr2:handle, which holds a float)" },
		{ "call_object_context.qwb", "sampled_text.qwb", "Baked layer 3 ",
		  "calls \"samplerAudio:sample_float_int_SceneCtx_pCtxI\" on \"SceneContext\", which is a context the evaluator fills" },
		{ "scene_context_stored.qwb", "sampled_text.qwb", "Baked layer 3 ",
		  "does not load: corrupt CBVM bytecode @00000 ! (st reads register vr0:handle, which no earlier instruction wrote)" },
		// The effect's "Shape" attribute sampler defaults to the bake's audio
		// resource: the layer's shape calls would sample the audio sampler as a
		// shape, and play other frames.
		{ "sampled_shape_default_audio.qwb", "sampled_text.qwb", "Baked layer 1 ",
		  "sampler \"__a_Shape\" is declared a shape sampler, but the effect's attribute sampler \"Shape\" that feeds it defaults to an audio resource" },
	};

	std::string	CorpusFile(const std::string &name) { return QwGodotTest::ReadText(std::string(QW_EFFECT_CORPUS_DIR) + "/" + name); }

	class RefusedBakeTest : public ImportedEffectTest, public ::testing::WithParamInterface<SChangedBake>
	{
	protected:
		void	SetUp() override
		{
			ImportedEffectTest::SetUp();
			m_Folder.Write("res://fx/modes_ribbon.qwma", Sample("modes_ribbon.qwma"));
			m_Folder.Write("res://fx/billboard.qwma", Sample("billboard.qwma"));
		}
	};
}

TEST_P(RefusedBakeTest, IsRefusedSayingWhatDisagreesAndNeverRuns)
{
	const SChangedBake	&bake = GetParam();
	const std::string	path = std::string(kPack) + bake.m_File;
	m_Folder.Write(path, CorpusFile(bake.m_File));

	// As a scene holds it: its path set, whatever the load says; the emitter
	// enters the tree and plays.
	godot::Ref<godot::QWEffect>	held;
	held.instantiate();
	held->load(path.c_str());
	Emitter(held);
	Frames(20);
	EXPECT_TRUE(Drawn().empty());
	const std::vector<std::string>	errors = QwGodotTest::TakeErrors();
	EXPECT_TRUE(QwGodotTest::Contains(errors, std::string(bake.m_Layer) + "disagrees with itself: ")) << ::testing::PrintToString(errors);
	EXPECT_TRUE(QwGodotTest::Contains(errors, bake.m_Error)) << ::testing::PrintToString(errors);
	EXPECT_TRUE(QwGodotTest::Contains(errors, "Failed to load the Flarewisp effect's connection map: " + path)) << ::testing::PrintToString(errors);

	// Godot's loader gets no resource of it.
	EXPECT_FALSE(godot::ResourceLoader::get_singleton()->load(path.c_str()).is_valid());
	QwGodotTest::TakeErrors();

	// The sample's own bake, the same bytes but the changed ones (and, for
	// bounded, attribute defaults the sample has changed since), plays.
	const std::string	sound = std::string(kPack) + bake.m_Sound;
	m_Folder.Write(sound, CorpusFile(bake.m_Sound));
	const godot::Ref<godot::QWEffect>	effect = godot::ResourceLoader::get_singleton()->load(sound.c_str());
	ASSERT_TRUE(effect.is_valid()) << ::testing::PrintToString(QwGodotTest::TakeErrors());
	Emitter(effect);
	Frames(20);
	EXPECT_FALSE(Drawn().empty());
	EXPECT_FALSE(QwGodotTest::Contains(QwGodotTest::TakeErrors(), "disagrees"));
}

INSTANTIATE_TEST_SUITE_P(ChangedTextBakes, RefusedBakeTest, ::testing::ValuesIn(kChangedBakes));

namespace
{
	// A text bake whose "Signal" event slot's "LayerTargets" 1 became 0: the
	// timeline layer's "Signal" spawns into the timeline layer itself, whose
	// every newborn fires the sample's start events again within the update
	// that bore it. modes_billboards' is in the corpus; ribbon600's (600
	// events a newborn) is made here from the sample's text bake, as it
	// takes minutes in a fuzz target's coverage-traced run.
	struct SLoopedBake
	{
		const char	*m_File;
		const char	*m_Sample;
		bool		m_Rewire;		// the file is the sample's own bake, rewired here
		Flarewisp::u32	m_Events;		// the start events each of the layer's particles fires
		const char	*m_Material;	// the material the sample's source draws with
	};

	void	PrintTo(const SLoopedBake &bake, std::ostream *os) { *os << bake.m_Sample; }

	const SLoopedBake	kLoopedBakes[] =
	{
		{ "signal_into_its_layer.qwb", "modes_billboards", false, 6, "modes_billboard.qwma" },
		{ "ribbon600_text.qwb", "ribbon600", true, 600, "ribbon.qwma" },
	};

	std::string	SignalIntoItsLayer(std::string bake)
	{
		const std::string	from = "EventName = \"Signal\";\n\tLayerTargets = {\n\t\t1,";
		const size_t		at = bake.find(from);
		if (at != std::string::npos)
			bake[at + from.size() - 2] = '0';
		return bake;
	}

	// The sample's source with its start node's "Signal" also wired to an
	// export of the layer graph: the effect broadcasts it as "Signal" to the
	// host's listeners. Empty when the source is not laid out as the samples'.
	std::string	SignalExported(std::string source)
	{
		const std::string	nodes = "\t\t\"$00000202\",\n\t};\n\tTimeline";
		const std::string	pin = "\tOwner = \"$00000201\";\n\tBaseType = event;\n\tConnectedPins = {\n\t\t\"$00000221\",\n";
		const std::string	effect = "CParticleEffect\t$00000300\n";
		const size_t		n = source.find(nodes);
		const size_t		p = source.find(pin);
		const size_t		e = source.find(effect);
		if (n == std::string::npos || p == std::string::npos || e == std::string::npos)
			return std::string();
		source.insert(e,
			"CParticleNodeTemplateExport\t$00000203\n{\n\tInputPins = {\n\t\t\"$00000241\",\n\t};\n"
			"\tExportedName = \"Signal\";\n\tExportedType = event;\n\tType = Output;\n}\n"
			"CParticleNodePinIn\t$00000241\n{\n\tSelfName = \"Value\";\n\tType = event;\n\tOwner = \"$00000203\";\n"
			"\tBaseType = event;\n\tConnectedPins = {\n\t\t\"$00000211\",\n\t};\n}\n");
		source.insert(p + pin.size(), "\t\t\"$00000241\",\n");
		source.insert(n + nodes.find("\t};"), "\t\t\"$00000203\",\n");
		return source;
	}

	// The bytes the runtime asked of its system (Godot's allocator, under the
	// kernel's) while in scope. Read from the engine's side: the kernel's
	// hooks are boot-time only, and workers free the tasks of the frame
	// before as a frame starts.
	class CAllocatedBytes
	{
	public:
		CAllocatedBytes() : m_Start(standin::requested_bytes()) {}
		Flarewisp::u64	Bytes() const { return standin::requested_bytes() - m_Start; }

	private:
		const Flarewisp::u64	m_Start;
	};

	// A host's listener of the effect's "Signal" broadcasts: the events it
	// was told of, on whichever worker raised them.
	struct SSignalListener
	{
		std::atomic<Flarewisp::u64>	m_Events{ 0 };
		std::atomic<Flarewisp::u32>	m_Faults{ 0 };

		Flarewisp::SEventCallback	Callback() { return Flarewisp::CEventCallbacks::Make<SSignalListener, &SSignalListener::OnSignal>(this); }

		void	OnSignal(const Flarewisp::SEventBroadcast &args)
		{
			// Each call hands a chunk of events with their times and instances.
			if (args.m_EventName != Flarewisp::CStringId("Signal") || args.m_Count == 0 || args.m_Count > 256 ||
				args.m_Data[0] == nullptr || args.m_Data[1] == nullptr)
				m_Faults.fetch_add(1);
			m_Events.fetch_add(args.m_Count);
		}
	};

	class LoopedBakeTest : public ImportedEffectTest, public ::testing::WithParamInterface<SLoopedBake>
	{
	protected:
		static constexpr Flarewisp::u32	kBound = Flarewisp::CParticleMedium::kLoopSpawnsPerUpdate;

		std::string	Name() const { return std::string(GetParam().m_Sample) + "_signal_into_its_layer.qwb"; }

		// The looped bake of the table's row, loaded from the pack.
		godot::Ref<godot::QWEffect>	LoadLooped()
		{
			const SLoopedBake	&bake = GetParam();
			const std::string	bytes = CorpusFile(bake.m_File);
			EXPECT_NE(bytes.find("\"Signal\""), std::string::npos) << bake.m_File;
			return LoadRewired(bake.m_Rewire ? SignalIntoItsLayer(bytes) : bytes, bytes);
		}

		// The sample's source, with "Signal" exported, imported as the editor
		// does (as text, "flarewisp/editor/debug_baked_effects"), its bake
		// then looped as the table's: the looped layer's events are the
		// effect's "Signal" broadcasts too.
		godot::Ref<godot::QWEffect>	LoadLoopedAndBroadcast()
		{
			standin::ProjectSettings::get()->set_setting("flarewisp/editor/debug_baked_effects", standin::Variant(true));
			RestartPlugin(true);
			const std::string	sample = std::string(GetParam().m_Sample) + "_heard.qwfx";
			const std::string	source = SignalExported(Sample(std::string(GetParam().m_Sample) + ".qwfx"));
			EXPECT_FALSE(source.empty()) << "the sample's layer graph is not laid out as expected";
			m_Folder.Write(kPack + std::string(GetParam().m_Material), Sample(GetParam().m_Material));
			m_Folder.Write(kPack + sample, source);
			const std::string	save = "res://.godot/imported/" + sample + "-0123abcd";
			if (!QwDrawnFrames::EditorImport(kPack + sample, save))
			{
				ADD_FAILURE() << ::testing::PrintToString(QwGodotTest::TakeErrors());
				return godot::Ref<godot::QWEffect>();
			}
			const std::string	bytes = m_Folder.Read(save + ".qwb");
			EXPECT_NE(bytes.find("BroadName = \"Signal\";"), std::string::npos) << "the export made no broadcast";
			return LoadRewired(SignalIntoItsLayer(bytes), bytes);
		}

		// Ten frames of an emitter of `effect`. Each ends; asks the system for
		// a few kilobytes a newborn of the update at most, however many events
		// each fires (1.1 GB for ribbon600's when the kicks were all kept);
		// and leaves living or waiting in the effect's layers the effect's
		// start spawn (one) and what an update lets the events spawn into a
		// layer that spawns into itself: exactly that after the first update,
		// whose events fire far more, never more afterwards. A warning names
		// the effect and the layer once.
		void	PlayTenFrames(const godot::Ref<godot::QWEffect> &effect)
		{
			Emitter(effect);
			Flarewisp::CParticleMediumCollection	*collection = Flarewisp::QWPlugin::get_scene()->MediumCollection();
			QwParticlesTest::CUpdateWatchdog		watchdog(collection, std::chrono::seconds(60));
			for (int frame = 0; frame < 10; ++frame)
			{
				SCOPED_TRACE(frame);
				Flarewisp::u64	allocated = 0;
				{
					const CAllocatedBytes	bytes;
					ASSERT_TRUE(watchdog.Run([] { Frames(1); })) << "the frame did not end";
					allocated = bytes.Bytes();
				}
				EXPECT_LT(allocated, Flarewisp::u64(kBound) * 4096u);
				Flarewisp::u32	particles = 0;
				collection->LockMediumsRead();
				for (const Flarewisp::PParticleMedium &medium : collection->MediumsLocked())
				{
					auto	*storage = static_cast<Flarewisp::CParticleStorage_MainMemory*>(medium->Storage());
					if (storage != nullptr)
						particles += storage->ParticleCount() + storage->SpawnStream(0).ParticleCount() + storage->SpawnStream(1).ParticleCount();
				}
				collection->UnlockMediumsRead();
				if (frame == 0)
					EXPECT_EQ(particles, 1 + kBound);
				else
					EXPECT_LE(particles, 1 + kBound);
			}
			const std::vector<std::string>	errors = QwGodotTest::TakeErrors();
			EXPECT_EQ(std::count_if(errors.begin(), errors.end(), [&](const std::string &e) {
				return e.find(Name() + "\": the events of layer \"Start\" lead back to it, and spawned 65536 of its particles in one update") != std::string::npos;
			}), 1) << ::testing::PrintToString(errors);
		}

	private:
		godot::Ref<godot::QWEffect>	LoadRewired(const std::string &looped, const std::string &bytes)
		{
			const std::string	path = std::string(kPack) + Name();
			m_Folder.Write(path, looped);
			EXPECT_TRUE(!GetParam().m_Rewire || looped != bytes) << "the sample's bake has no \"Signal\" slot into layer 1";
			const godot::Ref<godot::QWEffect>	effect = godot::ResourceLoader::get_singleton()->load(path.c_str());
			EXPECT_TRUE(effect.is_valid() && effect->get_effect() != nullptr) << ::testing::PrintToString(QwGodotTest::TakeErrors());
			return effect;
		}
	};
}

// The bake agrees with itself and loads; an emitter plays it frame after
// frame, within bounded memory. The events kicked towards a layer that has
// no room left in the update are not kept: with 600 events a newborn, the
// 65536 newborns of an update would otherwise hold 39 million events'
// copies (over a gigabyte) until the spawns dropped them.
TEST_P(LoopedBakeTest, PlaysFramesThatEndWithinBoundedMemory)
{
	const godot::Ref<godot::QWEffect>	effect = LoadLooped();
	ASSERT_TRUE(effect.is_valid() && effect->get_effect() != nullptr);
	PlayTenFrames(effect);
}

// A host listening to the looped layer's events hears every one its
// particles fire, those of the events that spawn nothing (past the update's
// bound) included: each of the layer's particles fires the sample's start
// events once. The memory stays as bounded as without the listener.
TEST_P(LoopedBakeTest, ItsEventsListenersHearEveryEventFired)
{
	const godot::Ref<godot::QWEffect>	effect = LoadLoopedAndBroadcast();
	ASSERT_TRUE(effect.is_valid() && effect->get_effect() != nullptr);
	SSignalListener	listener;
	ASSERT_TRUE(effect->get_effect()->RegisterEventCallback(listener.Callback(), Flarewisp::CStringId("Signal")));
	PlayTenFrames(effect);
	EXPECT_EQ(listener.m_Events.load(), Flarewisp::u64(GetParam().m_Events) * (1 + kBound));
	EXPECT_EQ(listener.m_Faults.load(), 0u);
	effect->get_effect()->UnregisterEventCallback(listener.Callback(), Flarewisp::CStringId("Signal"));
}

INSTANTIATE_TEST_SUITE_P(SignalIntoItsLayer, LoopedBakeTest, ::testing::ValuesIn(kLoopedBakes), ::testing::PrintToStringParamName());
