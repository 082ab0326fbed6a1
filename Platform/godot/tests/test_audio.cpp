// Audio buses through the bindings, and the mixer pushing frames through a
// bus's effect instances on the audio thread.
#include <godot/classes/audio_frame.hpp>
#include <godot/classes/audio_server.hpp>

#include "engine_test_classes.hpp"
#include "godot_test_support.hpp"
#include "standin/interface.hpp"

using godot_test::EventLog;

namespace
{
	class GodotAudio : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(godot_test::in_process());
			standin::ErrorLog::clear();
			EventLog::take();
			standin::AudioServer::get()->clear_buses();
		}

		void	TearDown() override
		{
			standin::AudioServer::get()->clear_buses();
			godot_test::QWTestEffect::s_Silence = false;
		}

		// A bus with a bare effect, then the test effect.
		int64_t	bus_with_test_effect()
		{
			standin::AudioServer	*server = standin::AudioServer::get();
			server->add_bus("Master");
			const int64_t	bus = server->add_bus("Effects");
			server->add_bus_effect(bus, standin::Ref<standin::AudioEffect>(standin::create<standin::AudioEffect>()));
			godot::Ref<godot_test::QWTestEffect>	effect;
			effect.instantiate();
			server->add_bus_effect(bus, standin::Ref<standin::AudioEffect>(godot_test::engine_object<standin::AudioEffect>(effect.ptr())));
			return bus;
		}
	};
}

TEST_F(GodotAudio, BusesAndTheirEffectsAreFoundByNameAndIndex)
{
	const int64_t		bus = bus_with_test_effect();
	godot::AudioServer	*server = godot::AudioServer::get_singleton();
	EXPECT_EQ(server->get_bus_count(), 2);
	EXPECT_EQ(server->get_bus_index("Effects"), bus);
	EXPECT_EQ(server->get_bus_index("Nowhere"), -1);
	EXPECT_EQ(server->get_bus_name(1), godot::String("Effects"));
	EXPECT_EQ(server->get_bus_effect_count(1), 2);
	EXPECT_FALSE(godot::Object::cast_to<godot_test::QWTestEffect>(server->get_bus_effect(1, 0).ptr()));
	EXPECT_TRUE(godot::Object::cast_to<godot_test::QWTestEffect>(server->get_bus_effect(1, 1).ptr()));
	EXPECT_TRUE(server->get_bus_effect(1, 2).is_null());
	EXPECT_TRUE(server->get_bus_effect(5, 0).is_null());
	EXPECT_EQ(godot_test::take_error_texts().size(), 2u);

	// The native struct the instances' _process takes.
	const auto	struct_size = reinterpret_cast<GDExtensionInterfaceGetNativeStructSize>(standin::get_proc_address("get_native_struct_size"));
	const standin::StringName	name("AudioFrame");
	EXPECT_EQ(struct_size(&name), sizeof(godot::AudioFrame));
}

TEST_F(GodotAudio, TheMixerRunsEachInstanceOnTheAudioThreadBlockByBlock)
{
	const int64_t	bus = bus_with_test_effect();
	const std::vector<standin::AudioFrame>	input(1000, { 1.0f, -1.0f });
	const std::vector<standin::AudioFrame>	output = standin::AudioServer::get()->mix(bus, input, 512);
	ASSERT_EQ(output.size(), input.size());
	EXPECT_EQ(output.front().left, 0.5f);
	EXPECT_EQ(output.back().right, -0.5f);
	EXPECT_EQ(EventLog::take(), (std::vector<std::string>{ "mix off main", "mix off main" })) << "two blocks, off the main thread";

	// A silent block reaches an instance only when it asks for silence.
	const std::vector<standin::AudioFrame>	silence(64);
	standin::AudioServer::get()->mix(bus, silence);
	EXPECT_TRUE(EventLog::take().empty());
	standin::AudioServer::get()->clear_buses();
	godot_test::QWTestEffect::s_Silence = true;
	standin::AudioServer::get()->mix(bus_with_test_effect(), silence);
	EXPECT_EQ(EventLog::take().size(), 1u);
}

// Under 5.1 a bus has three channel pairs, each with its own instance of
// every effect, fed its own pair's frames; mix() feeds the front pair and
// leaves the others silent. A bus made before the mode changed is rebuilt
// for it.
TEST_F(GodotAudio, ASurroundBusRunsOneInstanceOfEachEffectPerChannelPair)
{
	standin::AudioServer	*server = standin::AudioServer::get();
	const int64_t	stereo = bus_with_test_effect();
	server->set_speaker_mode(2);
	EXPECT_EQ(godot::AudioServer::get_singleton()->get_speaker_mode(), godot::AudioServer::SPEAKER_SURROUND_51);
	const int64_t	surround = bus_with_test_effect();
	const auto		level = [](float a) { return std::vector<standin::AudioFrame>(100, standin::AudioFrame{ a, -a }); };
	godot_test::QWTestEffectInstance::take_processors();
	for (const int64_t bus : { stereo, surround })
	{
		const std::vector<std::vector<standin::AudioFrame>>	output = server->mix_pairs(bus, { level(1.0f), level(2.0f), level(4.0f) });
		ASSERT_EQ(output.size(), 3u) << bus;
		for (size_t k = 0; k < 3; ++k)
		{
			ASSERT_EQ(output[k].size(), 100u);
			EXPECT_EQ(output[k][99].left, float(1 << k) * 0.5f) << bus << " " << k;
			EXPECT_EQ(output[k][99].right, -float(1 << k) * 0.5f) << bus << " " << k;
		}
		EXPECT_EQ(EventLog::take().size(), 3u) << bus;
		EXPECT_EQ(godot_test::QWTestEffectInstance::take_processors().size(), 3u) << bus << ": one instance a pair";
	}
	EXPECT_EQ(server->mix(surround, level(1.0f))[0].left, 0.5f);
	EXPECT_EQ(EventLog::take().size(), 1u) << "the silent pairs' instances skip silence";

	server->clear_buses();
	EXPECT_EQ(godot::AudioServer::get_singleton()->get_speaker_mode(), godot::AudioServer::SPEAKER_MODE_STEREO);
}
