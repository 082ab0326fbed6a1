// 3D physics queries over static bodies that tests add to a world's space:
// axis-aligned boxes, spheres and planes (solid on the side opposite their
// normal), each with collision layers and the id of the object it stands
// for.
//
// PhysicsDirectSpaceState3D answers intersect_ray ({position, normal,
// collider_id, collider, rid, shape} of the nearest hit, or an empty
// Dictionary; bodies outside the mask, excluded ones and those the ray
// starts inside are not hit), and, for a sphere shape, cast_motion ([safe,
// unsafe] fractions of the motion, [1, 1] without contact, [0, 0] when
// already touching) and get_rest_info ({point, normal, collider_id, rid,
// shape, linear_velocity} of the deepest contact, or empty). Queries may
// come from any thread; each is counted (Recorder::calls).
//
// Godot's own space runs every query through scratch arrays of the whole
// space, so two queries at once overwrite each other's candidates. The
// stand-in answers them correctly but reports each query that starts while
// another runs on the same space ("PhysicsDirectSpaceState3D queried from
// several threads at once"), and holds each query open for a moment so
// that such overlaps show.
#pragma once

#include <atomic>
#include <mutex>

#include "standin/resources.hpp"

namespace standin
{
	struct PhysicsBody
	{
		enum Kind { BOX, SPHERE, PLANE };
		RID			rid;
		Kind		kind = BOX;
		Vector3		center;		// box and sphere
		Vector3		half_extents;	// box
		double		radius = 0;	// sphere
		Vector3		normal;		// plane: the points p with normal . p = offset
		double		offset = 0;
		uint32_t	layer = 1;
		uint64_t	object_id = 0;
	};

	class PhysicsSpace
	{
	public:
		RID		add_box(const Vector3 &p_center, const Vector3 &p_half_extents, uint32_t p_layer = 1, uint64_t p_object_id = 0);
		RID		add_sphere(const Vector3 &p_center, double p_radius, uint32_t p_layer = 1, uint64_t p_object_id = 0);
		RID		add_plane(const Vector3 &p_normal, double p_offset, uint32_t p_layer = 1, uint64_t p_object_id = 0);
		void	remove(RID p_body);
		void	clear();
		std::vector<PhysicsBody>	bodies() const;

	private:
		RID		add(PhysicsBody p_body);

		mutable std::mutex			m_Lock;
		std::vector<PhysicsBody>	m_Bodies;
	};

	class PhysicsRayQueryParameters3D : public RefCounted
	{
		STANDIN_CLASS(PhysicsRayQueryParameters3D, RefCounted)

	public:
		// The exclusion array holds RIDs.
		static Ref<PhysicsRayQueryParameters3D>	create(const Vector3 &p_from, const Vector3 &p_to, int64_t p_collision_mask, const Array &p_exclude);

		Vector3		from;
		Vector3		to;
		uint32_t	collision_mask = 0xFFFFFFFFu;
		Array		exclude;
	};

	class PhysicsShapeQueryParameters3D : public RefCounted
	{
		STANDIN_CLASS(PhysicsShapeQueryParameters3D, RefCounted)

	public:
		void	set_shape(const Ref<Resource> &p_shape) { shape = p_shape; }
		void	set_transform(const Transform3D &p_transform) { transform = p_transform; }
		void	set_motion(const Vector3 &p_motion) { motion = p_motion; }
		void	set_collision_mask(int64_t p_mask) { collision_mask = static_cast<uint32_t>(p_mask); }

		Ref<Resource>	shape;
		Transform3D		transform;
		Vector3			motion;
		uint32_t		collision_mask = 0xFFFFFFFFu;
		double			margin = 0;
	};

	class PhysicsDirectSpaceState3D : public Object
	{
		STANDIN_CLASS(PhysicsDirectSpaceState3D, Object)

	public:
		Dictionary			intersect_ray(const Ref<PhysicsRayQueryParameters3D> &p_parameters);
		PackedFloat32Array	cast_motion(const Ref<PhysicsShapeQueryParameters3D> &p_parameters);
		Dictionary			get_rest_info(const Ref<PhysicsShapeQueryParameters3D> &p_parameters);

		PhysicsSpace		&space() { return m_Space; }

	private:
		// One query: reports a caller that finds another inside.
		class Caller
		{
		public:
			Caller(PhysicsDirectSpaceState3D &p_state, const char *p_function);
			~Caller();
			Caller(const Caller &) = delete;
			Caller	&operator=(const Caller &) = delete;

		private:
			PhysicsDirectSpaceState3D	&m_State;
		};

		PhysicsSpace		m_Space;
		std::atomic<int>	m_Callers{ 0 };
	};
}
