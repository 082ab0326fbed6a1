// Material: what a surface is drawn with.
#pragma once

#include "godot/classes/resource.hpp"

namespace godot
{
	class Material : public Resource
	{
		GDNATIVE_CLASS(Material, Resource)

	public:
		static constexpr int32_t	RENDER_PRIORITY_MIN = -128;
		static constexpr int32_t	RENDER_PRIORITY_MAX = 127;

		Material() = default;

		void	set_render_priority(int32_t p_priority);
	};
}
