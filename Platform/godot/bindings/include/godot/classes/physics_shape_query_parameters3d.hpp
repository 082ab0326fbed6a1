// PhysicsShapeQueryParameters3D: a shape query.
#pragma once

#include "godot/classes/ref_counted.hpp"

namespace godot
{
	// Carries the shape, transform, motion and mask of a query, set before a Ref to it goes to
	// PhysicsDirectSpaceState3D's cast_motion or get_rest_info.
	class Resource;

	class PhysicsShapeQueryParameters3D : public RefCounted
	{
		GDNATIVE_CLASS(PhysicsShapeQueryParameters3D, RefCounted)

	public:
		PhysicsShapeQueryParameters3D() = default;

		void	set_shape(const Ref<Resource> &p_shape);
		void	set_transform(const Transform3D &p_transform);
		void	set_motion(const Vector3 &p_motion);
		void	set_collision_mask(uint32_t p_collision_mask);
	};
}
