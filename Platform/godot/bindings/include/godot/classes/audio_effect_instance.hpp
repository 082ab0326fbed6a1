// AudioEffectInstance: an effect at work on a bus, on the audio thread.
#pragma once

#include "godot/classes/audio_frame.hpp"
#include "godot/classes/ref_counted.hpp"
#include "godot/core/class_db.hpp"

namespace godot
{
	class AudioEffectInstance : public RefCounted
	{
		GDNATIVE_CLASS(AudioEffectInstance, RefCounted)

	public:
		AudioEffectInstance() = default;

		// Engine virtual methods: bound when a class of the library overrides them.
		virtual void	_process(const void *p_src_buffer, AudioFrame *p_dst_buffer, int32_t p_frame_count) {}
		virtual bool	_process_silence() const { return {}; }

		template <class T>
		static void	_register_virtuals()
		{
			RefCounted::_register_virtuals<T>();
			BIND_VIRTUAL_METHOD(AudioEffectInstance, _process);
			BIND_VIRTUAL_METHOD(AudioEffectInstance, _process_silence);
		}
	};
}
