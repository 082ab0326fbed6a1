// Audio: the buses of AudioServer with their effects, and a mixer that
// tests drive.
//
// A bus has one channel pair per speaker pair of the output (the speaker
// mode: stereo 1, 3.1 2, 5.1 3, 7.1 4), and each pair its own instance of
// every effect. Adding an effect rebuilds the bus as the engine does: every
// effect is instantiated again (_instantiate, on the calling thread), pair
// by pair, the front pair first, each pair's effects in order. mix() pushes
// frames through a bus on the audio thread, block by block: for each effect
// in order, each pair's instance processes that pair's frames (_process; a
// silent block skips an instance whose _process_silence is false), its
// output feeding the pair's next effect; it waits for the end.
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
		// 0 stereo, 1 3.1, 2 5.1, 3 7.1 (the engine's SpeakerMode).
		int64_t				get_speaker_mode() const;

		// Tests' side.
		int64_t		add_bus(const String &p_name);
		void		add_bus_effect(int64_t p_bus, const Ref<AudioEffect> &p_effect);
		// Every bus rebuilt for the new layout, as the engine does when its
		// output starts and when the output's channel count changes while the
		// game runs.
		void		set_speaker_mode(int64_t p_mode);
		// Removes every bus and goes back to stereo.
		void		clear_buses();
		// The frames through the bus's front pair, the other pairs silent; the
		// front pair's output.
		std::vector<AudioFrame>	mix(int64_t p_bus, const std::vector<AudioFrame> &p_frames, int64_t p_block = 512);
		// Each pair's frames (the front pair's first; missing pairs silent, all
		// as long as the first); each pair's output.
		std::vector<std::vector<AudioFrame>>	mix_pairs(int64_t p_bus, const std::vector<std::vector<AudioFrame>> &p_pairs, int64_t p_block = 512);
		uint64_t	audio_thread_id();

	private:
		struct Bus
		{
			String										name;
			std::vector<Ref<AudioEffect>>				effects;
			std::vector<std::vector<Ref<AudioEffectInstance>>>	instances;	// per pair, per effect
		};
		bool		valid_bus(int64_t p_bus, const char *p_function) const;
		// Instantiates the bus's effects for every pair, outside the lock.
		void		rebuild(int64_t p_bus);
		ServerThread	&audio_thread();

		mutable std::mutex				m_Lock;
		std::vector<Bus>				m_Buses;
		int64_t							m_SpeakerMode = 0;
		std::unique_ptr<ServerThread>	m_AudioThread;
	};
}
