// AudioServer: the audio buses and their effects.
#pragma once

#include "godot/classes/object.hpp"
#include "godot/classes/ref.hpp"

namespace godot
{
	class AudioEffect;

	class AudioServer : public Object
	{
		GDNATIVE_CLASS(AudioServer, Object)

	public:
		// The output's speaker layout: one channel pair (stereo) to four (7.1).
		enum SpeakerMode
		{
			SPEAKER_MODE_STEREO = 0,
			SPEAKER_SURROUND_31 = 1,
			SPEAKER_SURROUND_51 = 2,
			SPEAKER_SURROUND_71 = 3,
		};

		AudioServer() = default;
		static AudioServer	*get_singleton();

		int32_t	get_bus_count() const;
		int32_t	get_bus_index(const StringName &p_bus_name) const;
		String	get_bus_name(int32_t p_bus_idx) const;
		int32_t	get_bus_effect_count(int32_t p_bus_idx);
		Ref<AudioEffect>	get_bus_effect(int32_t p_bus_idx, int32_t p_effect_idx);
		SpeakerMode			get_speaker_mode() const;
	};
}
