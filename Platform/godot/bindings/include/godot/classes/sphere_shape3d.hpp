// SphereShape3D: a sphere of a radius.
#pragma once

#include "godot/classes/shape3d.hpp"

namespace godot
{
	class SphereShape3D : public Shape3D
	{
		GDNATIVE_CLASS(SphereShape3D, Shape3D)

	public:
		SphereShape3D() = default;

		float	get_radius() const;
		void	set_radius(float p_radius);
	};
}
