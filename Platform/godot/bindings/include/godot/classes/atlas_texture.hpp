// AtlasTexture: a region of another texture.
#pragma once

#include "godot/classes/texture2d.hpp"

namespace godot
{
	class AtlasTexture : public Texture2D
	{
		GDNATIVE_CLASS(AtlasTexture, Texture2D)

	public:
		AtlasTexture() = default;
	};
}
