// Shape3D: a physics shape.
#pragma once

#include "godot/classes/resource.hpp"

namespace godot
{
	// Base of the collision shapes; get_debug_mesh gives a mesh for showing one.
	class ArrayMesh;

	class Shape3D : public Resource
	{
		GDNATIVE_CLASS(Shape3D, Resource)

	public:
		Shape3D() = default;

		Ref<ArrayMesh>	get_debug_mesh();
	};
}
