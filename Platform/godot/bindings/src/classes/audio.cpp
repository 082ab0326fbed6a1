// The audio classes, through their method binds.
#include "godot/classes/audio_effect.hpp"
#include "godot/classes/audio_effect_instance.hpp"
#include "godot/classes/audio_server.hpp"
#include "godot/classes/audio_stream_player.hpp"

namespace godot
{
	// Forwards audio server queries to the engine. Each query names its method bind as a template
	// argument and passes _owner, the engine's object, with the parameters in the engine's order.
	// Nothing is cached here, so a repeated query asks the engine again.
	AudioServer	*AudioServer::get_singleton() { return internal::singleton<AudioServer>("AudioServer"); }
	int32_t	AudioServer::get_bus_count() const { return internal::call<api::AudioServer::get_bus_count, int32_t>(_owner); }

	int32_t	AudioServer::get_bus_index(const StringName &p_bus_name) const
	{
		return internal::call<api::AudioServer::get_bus_index, int32_t>(_owner, p_bus_name);
	}

	String	AudioServer::get_bus_name(int32_t p_bus_idx) const { return internal::call<api::AudioServer::get_bus_name, String>(_owner, p_bus_idx); }

	int32_t	AudioServer::get_bus_effect_count(int32_t p_bus_idx)
	{
		return internal::call<api::AudioServer::get_bus_effect_count, int32_t>(_owner, p_bus_idx);
	}

	Ref<AudioEffect>	AudioServer::get_bus_effect(int32_t p_bus_idx, int32_t p_effect_idx)
	{
		// The bus index comes first, then the effect's position on that bus; the result is held by
		// a Ref, which shares ownership of the effect.
		return internal::call<api::AudioServer::get_bus_effect, Ref<AudioEffect>>(_owner, p_bus_idx, p_effect_idx);
	}

	AudioServer::SpeakerMode	AudioServer::get_speaker_mode() const
	{
		return internal::call<api::AudioServer::get_speaker_mode, AudioServer::SpeakerMode>(_owner);
	}
}
