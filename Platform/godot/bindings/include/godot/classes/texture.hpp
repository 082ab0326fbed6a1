// Texture: the base of textures.
#pragma once

#include "godot/classes/resource.hpp"

namespace godot
{
	class Texture : public Resource
	{
		GDNATIVE_CLASS(Texture, Resource)

	public:
		Texture() = default;
	};
}
