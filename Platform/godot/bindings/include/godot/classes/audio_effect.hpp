// AudioEffect: an effect of an audio bus.
#pragma once

#include "godot/classes/audio_effect_instance.hpp"
#include "godot/classes/resource.hpp"
#include "godot/core/class_db.hpp"

namespace godot
{
	class AudioEffect : public Resource
	{
		GDNATIVE_CLASS(AudioEffect, Resource)

	public:
		AudioEffect() = default;

		// Engine virtual methods: bound when a class of the library overrides them.
		virtual Ref<AudioEffectInstance>	_instantiate() { return {}; }

		template <class T>
		static void	_register_virtuals()
		{
			Resource::_register_virtuals<T>();
			BIND_VIRTUAL_METHOD(AudioEffect, _instantiate);
		}
	};
}
