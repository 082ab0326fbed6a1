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
