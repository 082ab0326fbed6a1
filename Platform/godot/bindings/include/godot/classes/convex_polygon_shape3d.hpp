// ConvexPolygonShape3D: the convex hull of points.
#pragma once

#include "godot/classes/shape3d.hpp"

namespace godot
{
	class ConvexPolygonShape3D : public Shape3D
	{
		GDNATIVE_CLASS(ConvexPolygonShape3D, Shape3D)

	public:
		ConvexPolygonShape3D() = default;
	};
}
