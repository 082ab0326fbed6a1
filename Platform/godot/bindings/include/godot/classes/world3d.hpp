// World3D: a rendering scenario and a physics space.
#pragma once

#include "godot/classes/resource.hpp"

namespace godot
{
	class PhysicsDirectSpaceState3D;

	class World3D : public Resource
	{
		GDNATIVE_CLASS(World3D, Resource)

	public:
		World3D() = default;

		RID	get_scenario() const;
		PhysicsDirectSpaceState3D	*get_direct_space_state();
	};
}
