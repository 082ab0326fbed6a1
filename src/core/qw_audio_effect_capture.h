// QWAudioEffectCapture and its instance: the audio-bus effect that captures
// what a bus plays for the audio samplers. Registered with Godot now, with no
// members yet.
#pragma once

#include <godot/classes/audio_effect.hpp>
#include <godot/classes/audio_effect_instance.hpp>

namespace Flarewisp
{
	class QWAudioEffectCapture : public godot::AudioEffect
	{
		GDCLASS(QWAudioEffectCapture, godot::AudioEffect)
	};

	class QWAudioEffectCaptureInstance : public godot::AudioEffectInstance
	{
		GDCLASS(QWAudioEffectCaptureInstance, godot::AudioEffectInstance)
	};
}
