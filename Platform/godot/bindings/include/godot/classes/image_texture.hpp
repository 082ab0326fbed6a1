// ImageTexture: a texture made from an image.
#pragma once

#include "godot/classes/texture2d.hpp"

namespace godot
{
	class ImageTexture : public Texture2D
	{
		GDNATIVE_CLASS(ImageTexture, Texture2D)

	public:
		ImageTexture() = default;
	};
}
