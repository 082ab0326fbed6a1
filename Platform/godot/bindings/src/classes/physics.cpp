// The physics query classes, through their method binds.
#include "godot/classes/physics_direct_space_state3d.hpp"
#include "godot/classes/physics_ray_query_parameters3d.hpp"
#include "godot/classes/physics_shape_query_parameters3d.hpp"
#include "godot/classes/resource.hpp"

namespace godot
{
	// An empty dictionary means the ray hit nothing, so check for that before reading "position"
	// or "collider". Space queries belong in the physics step, when the space is not locked.
	Dictionary	PhysicsDirectSpaceState3D::intersect_ray(const Ref<PhysicsRayQueryParameters3D> &p_parameters)
	{
		return internal::call<api::PhysicsDirectSpaceState3D::intersect_ray, Dictionary>(_owner, p_parameters);
	}

	// Gives two fractions of the motion: how far the shape can go freely, and where it first
	// collides. For a motion of 10 units, 0.4 as the first means 4 free units; 1 and 1 mean no
	// hit.
	PackedFloat32Array	PhysicsDirectSpaceState3D::cast_motion(const Ref<PhysicsShapeQueryParameters3D> &p_parameters)
	{
		return internal::call<api::PhysicsDirectSpaceState3D::cast_motion, PackedFloat32Array>(_owner, p_parameters);
	}

	Dictionary	PhysicsDirectSpaceState3D::get_rest_info(const Ref<PhysicsShapeQueryParameters3D> &p_parameters)
	{
		return internal::call<api::PhysicsDirectSpaceState3D::get_rest_info, Dictionary>(_owner, p_parameters);
	}

	// A static factory, hence the nullptr owner. Both points are in global space, and p_to is an
	// end point, not a direction.
	Ref<PhysicsRayQueryParameters3D>	PhysicsRayQueryParameters3D::create(const Vector3 &p_from, const Vector3 &p_to,
			uint32_t p_collision_mask, const TypedArray<RID> &p_exclude)
	{
		return internal::call<api::PhysicsRayQueryParameters3D::create, Ref<PhysicsRayQueryParameters3D>>(nullptr, p_from, p_to,
				p_collision_mask, p_exclude);
	}

	// Typed as Resource because that is what the engine's bind declares; pass a Shape3D.
	void	PhysicsShapeQueryParameters3D::set_shape(const Ref<Resource> &p_shape)
	{
		internal::call<api::PhysicsShapeQueryParameters3D::set_shape>(_owner, p_shape);
	}

	void	PhysicsShapeQueryParameters3D::set_transform(const Transform3D &p_transform)
	{
		internal::call<api::PhysicsShapeQueryParameters3D::set_transform>(_owner, p_transform);
	}

	void	PhysicsShapeQueryParameters3D::set_motion(const Vector3 &p_motion)
	{
		internal::call<api::PhysicsShapeQueryParameters3D::set_motion>(_owner, p_motion);
	}

	// One bit per layer: layers 1 and 3 give 1 + 4 = 5.
	void	PhysicsShapeQueryParameters3D::set_collision_mask(uint32_t p_collision_mask)
	{
		internal::call<api::PhysicsShapeQueryParameters3D::set_collision_mask>(_owner, p_collision_mask);
	}
}
