// CylinderShape3D: a cylinder of a radius and a height.
#pragma once

#include "godot/classes/shape3d.hpp"

namespace godot
{
	class CylinderShape3D : public Shape3D
	{
		GDNATIVE_CLASS(CylinderShape3D, Shape3D)

	public:
		CylinderShape3D() = default;

		float	get_radius() const;
		float	get_height() const;
	};
}
