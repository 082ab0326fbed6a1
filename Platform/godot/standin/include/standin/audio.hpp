// Audio: the buses of AudioServer with their effects, and a mixer that
// tests drive.
//
// Adding an effect to a bus instantiates it there and then (_instantiate,
// on the calling thread, as the engine does when it rebuilds a bus). mix()
// pushes frames through a bus on the audio thread, block by block, each
// effect instance's output feeding the next (_process; a silent block skips
// an instance whose _process_silence is false), and waits for the end.
#pragma once

#include <mutex>

#include "standin/scene.hpp"
#include "standin/threads.hpp"

namespace standin
{
	// The engine's native struct: two floats (get_native_struct_size("AudioFrame")).
	struct AudioFrame
	{
		float	left = 0;
		float	right = 0;
	};

	class AudioEffectInstance : public RefCounted
	{
		STANDIN_CLASS(AudioEffectInstance, RefCounted)

	public:
		// _process; without one the frames pass unchanged.
		void	process(const AudioFrame *p_source, AudioFrame *r_destination, int64_t p_count);
		bool	process_silence();
	};

	class AudioEffect : public Resource
	{
		STANDIN_CLASS(AudioEffect, Resource)

	public:
		// _instantiate; null without one.
		Ref<AudioEffectInstance>	instantiate();
	};

	class AudioStreamPlayer : public Node
	{
		STANDIN_CLASS(AudioStreamPlayer, Node)
	};

	class AudioServer : public Object
	{
		STANDIN_CLASS(AudioServer, Object)

	public:
		static AudioServer	*get();

		// Bound.
		int64_t				get_bus_count() const;
		// -1 for none.
		int64_t				get_bus_index(const StringName &p_name) const;
		String				get_bus_name(int64_t p_bus) const;
		int64_t				get_bus_effect_count(int64_t p_bus) const;
		Ref<AudioEffect>	get_bus_effect(int64_t p_bus, int64_t p_effect) const;

		// Tests' side.
		int64_t		add_bus(const String &p_name);
		void		add_bus_effect(int64_t p_bus, const Ref<AudioEffect> &p_effect);
		void		clear_buses();
		std::vector<AudioFrame>	mix(int64_t p_bus, const std::vector<AudioFrame> &p_frames, int64_t p_block = 512);
		uint64_t	audio_thread_id();

	private:
		struct Bus
		{
			String									name;
			std::vector<Ref<AudioEffect>>			effects;
			std::vector<Ref<AudioEffectInstance>>	instances;
		};
		bool		valid_bus(int64_t p_bus, const char *p_function) const;
		ServerThread	&audio_thread();

		mutable std::mutex				m_Lock;
		std::vector<Bus>				m_Buses;
		std::unique_ptr<ServerThread>	m_AudioThread;
	};
}
