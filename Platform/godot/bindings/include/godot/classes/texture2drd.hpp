// Texture2DRD: a texture over a RenderingDevice texture.
#pragma once

#include "godot/classes/texture2d.hpp"

namespace godot
{
	class Texture2DRD : public Texture2D
	{
		GDNATIVE_CLASS(Texture2DRD, Texture2D)

	public:
		Texture2DRD() = default;

		void	set_texture_rd_rid(const RID &p_texture_rd_rid);
		RID	get_texture_rd_rid() const;
	};
}
