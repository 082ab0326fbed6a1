// NoiseTexture2D: a texture of generated noise.
#pragma once

#include "godot/classes/texture2d.hpp"

namespace godot
{
	class NoiseTexture2D : public Texture2D
	{
		GDNATIVE_CLASS(NoiseTexture2D, Texture2D)

	public:
		NoiseTexture2D() = default;
	};
}
