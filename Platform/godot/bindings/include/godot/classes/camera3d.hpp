// Camera3D: the projection and transform a viewport renders with.
#pragma once

#include "godot/classes/node3d.hpp"

namespace godot
{
	class Camera3D : public Node3D
	{
		GDNATIVE_CLASS(Camera3D, Node3D)

	public:
		Camera3D() = default;

		Projection	get_camera_projection() const;
		Transform3D	get_camera_transform() const;
	};
}
