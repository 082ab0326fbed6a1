// Texture2D: a 2D texture, whose image can be read back.
#pragma once

#include "godot/classes/texture.hpp"

namespace godot
{
	class Image;

	class Texture2D : public Texture
	{
		GDNATIVE_CLASS(Texture2D, Texture)

	public:
		Texture2D() = default;

		Ref<Image>	get_image() const;
	};
}
