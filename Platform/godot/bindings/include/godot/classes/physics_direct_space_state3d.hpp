// PhysicsDirectSpaceState3D: queries of a world's physics space.
#pragma once

#include "godot/classes/object.hpp"
#include "godot/classes/ref.hpp"

namespace godot
{
	// Asks a physics space about rays and shapes; the parameter classes are only declared ahead,
	// so code that builds a query includes their headers as well.
	class PhysicsRayQueryParameters3D;
	class PhysicsShapeQueryParameters3D;

	class PhysicsDirectSpaceState3D : public Object
	{
		GDNATIVE_CLASS(PhysicsDirectSpaceState3D, Object)

	public:
		PhysicsDirectSpaceState3D() = default;

		// An empty Dictionary means that the ray hit nothing.
		Dictionary	intersect_ray(const Ref<PhysicsRayQueryParameters3D> &p_parameters);
		PackedFloat32Array	cast_motion(const Ref<PhysicsShapeQueryParameters3D> &p_parameters);
		Dictionary	get_rest_info(const Ref<PhysicsShapeQueryParameters3D> &p_parameters);
	};
}
