// ConcavePolygonShape3D: triangles, three points each.
#pragma once

#include "godot/classes/shape3d.hpp"

namespace godot
{
	// Binds the engine's triangle-list shape; get_faces returns a flat list, so six points are two
	// triangles.
	class ConcavePolygonShape3D : public Shape3D
	{
		GDNATIVE_CLASS(ConcavePolygonShape3D, Shape3D)

	public:
		ConcavePolygonShape3D() = default;

		PackedVector3Array	get_faces() const;
	};
}
