// BoxShape3D: a box of a size.
#pragma once

#include "godot/classes/shape3d.hpp"

namespace godot
{
	class BoxShape3D : public Shape3D
	{
		GDNATIVE_CLASS(BoxShape3D, Shape3D)

	public:
		BoxShape3D() = default;

		Vector3	get_size() const;
		void	set_size(const Vector3 &p_size);
	};
}
