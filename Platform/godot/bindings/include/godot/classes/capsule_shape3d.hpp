// CapsuleShape3D: a capsule of a radius and a height.
#pragma once

#include "godot/classes/shape3d.hpp"

namespace godot
{
	class CapsuleShape3D : public Shape3D
	{
		GDNATIVE_CLASS(CapsuleShape3D, Shape3D)

	public:
		CapsuleShape3D() = default;

		float	get_radius() const;
		float	get_height() const;
	};
}
