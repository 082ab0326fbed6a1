// Viewport: where a camera renders a world.
#pragma once

#include "godot/classes/node.hpp"
#include "godot/classes/ref.hpp"

namespace godot
{
	class Camera3D;
	class World3D;

	class Viewport : public Node
	{
		GDNATIVE_CLASS(Viewport, Node)

	public:
		Viewport() = default;

		Camera3D	*get_camera_3d() const;
		Ref<World3D>	get_world_3d() const;
		Ref<World3D>	find_world_3d() const;
	};
}
