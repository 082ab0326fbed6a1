// The physics space and its queries: rays, and sphere casts and contacts
// by the bodies' exact signed distances.
#include <algorithm>
#include <cmath>
#include <thread>

#include "../classdb/registration.hpp"
#include "standin/error_log.hpp"
#include "standin/meshes.hpp"
#include "standin/native_bind.hpp"
#include "standin/physics.hpp"
#include "standin/rendering.hpp"
#include "standin/threads.hpp"

namespace standin
{
	namespace
	{
		// Does the geometry in double precision and narrows to float only in vector3(), when a
		// result is handed back. The constructor from Vector3 is implicit, so float vectors can
		// enter the arithmetic directly.
		struct V
		{
			double	x = 0, y = 0, z = 0;
			V() = default;
			V(double a, double b, double c) : x(a), y(b), z(c) {}
			V(const Vector3 &p) : x(p.x), y(p.y), z(p.z) {}
			V	operator+(const V &o) const { return { x + o.x, y + o.y, z + o.z }; }
			V	operator-(const V &o) const { return { x - o.x, y - o.y, z - o.z }; }
			V	operator*(double s) const { return { x * s, y * s, z * s }; }
			double	operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
			double	dot(const V &o) const { return x * o.x + y * o.y + z * o.z; }
			double	length() const { return std::sqrt(dot(*this)); }
			Vector3	vector3() const { return { float(x), float(y), float(z) }; }
		};

		V	axis(int p_axis, double p_value)
		{
			return { p_axis == 0 ? p_value : 0, p_axis == 1 ? p_value : 0, p_axis == 2 ? p_value : 0 };
		}

		// Distance from the body's surface (negative inside), and the
		// outward normal at the nearest surface point.
		double	signed_distance(const PhysicsBody &p_body, const V &p_point, V &r_normal)
		{
			// The normal is written by each of the three kinds along with the distance, so callers
			// may use r_normal whenever the kind is one of these.
			switch (p_body.kind)
			{
				case PhysicsBody::SPHERE:
				{
					const V			d = p_point - V(p_body.center);
					const double	length = d.length();
					// At the exact centre there is no direction to normalise, so the normal falls
					// back to +y instead of dividing by zero.
					r_normal = length > 0 ? d * (1.0 / length) : V(0, 1, 0);
					return length - p_body.radius;
				}
				case PhysicsBody::PLANE:
					r_normal = V(p_body.normal);
					// Correct as a distance only for a unit normal, which add_plane provides.
					// Everything on the side opposite the normal counts as inside.
					return r_normal.dot(p_point) - p_body.offset;
				case PhysicsBody::BOX:
				{
					const V	local = p_point - V(p_body.center);
					const V	h(p_body.half_extents);
					// Per axis, how far the point lies beyond the face: positive outside, negative
					// inside. With half extents (1, 1, 1), a local point (3, 0, 0) gives q = (2,
					// -1, -1), so the distance is 2 and the normal +x.
					const V	q(std::fabs(local.x) - h.x, std::fabs(local.y) - h.y, std::fabs(local.z) - h.z);
					const V	outside(std::max(q.x, 0.0), std::max(q.y, 0.0), std::max(q.z, 0.0));
					const double	out = outside.length();
					if (out > 0)
					{
						const V	clamped(std::clamp(local.x, -h.x, h.x), std::clamp(local.y, -h.y, h.y), std::clamp(local.z, -h.z, h.z));
						r_normal = (local - clamped) * (1.0 / out);
						return out;
					}
					// Inside, the nearest face belongs to the axis whose q is closest to zero. The
					// local point (0.5, 0, 0) in a unit half-extent box has q = (-0.5, -1, -1),
					// which gives axis 0 and distance -0.5. Ties go to x, then y.
					const int	a = q.x >= q.y && q.x >= q.z ? 0 : q.y >= q.z ? 1 : 2;
					r_normal = axis(a, local[a] < 0 ? -1.0 : 1.0);
					return q[a];
				}
			}
			return 0;
		}

		// The segment's first entry into the body, as a fraction; false for
		// a miss or a segment that starts inside.
		bool	ray_hit(const PhysicsBody &p_body, const V &p_from, const V &p_dir, double &r_t, V &r_normal)
		{
			constexpr double	kEps = 1e-12;
			V	n;
			// Rejecting starts inside or on the surface here lets the cases below treat the
			// smaller root, or the near slab, as the entry. p_dir is the whole segment and not a
			// unit vector, which is why r_t runs from 0 to 1. The outputs count only when the
			// result is true.
			if (signed_distance(p_body, p_from, n) <= 0)
				return false;
			switch (p_body.kind)
			{
				case PhysicsBody::PLANE:
				{
					const V			normal(p_body.normal);
					const double	denominator = normal.dot(p_dir);
					if (std::fabs(denominator) < kEps)
						return false;
					// Moving away from the plane gives a negative fraction, and stopping short of
					// it gives one above 1; both are misses.
					r_t = (p_body.offset - normal.dot(p_from)) / denominator;
					r_normal = normal;
					return r_t >= 0 && r_t <= 1;
				}
				case PhysicsBody::SPHERE:
				{
					const V			m = p_from - V(p_body.center);
					const double	a = p_dir.dot(p_dir);
					const double	b = m.dot(p_dir);
					const double	c = m.dot(m) - p_body.radius * p_body.radius;
					// Solves a*t*t + 2*b*t + c = 0, with b already halved. From (0, 0, -5) along
					// (0, 0, 10) to a unit sphere at the origin: a = 100, b = -50, c = 24,
					// discriminant 100, so t = (50 - 10) / 100 = 0.4 and the hit is at z = -1.
					const double	discriminant = b * b - a * c;
					if (a < kEps || discriminant < 0)
						return false;
					r_t = (-b - std::sqrt(discriminant)) / a;
					r_normal = (p_from + p_dir * r_t - V(p_body.center)) * (1.0 / p_body.radius);
					return r_t >= 0 && r_t <= 1;
				}
				case PhysicsBody::BOX:
				{
					// Slab test: near collects the latest entry over the axes and far the earliest
					// exit. From (-4, 0, 0) along (8, 0, 0) to a box of half extents 1 at the
					// origin, x gives 0.375 and 0.625, so the entry is at 0.375 with normal -x.
					double	near = -1e300;
					double	far = 1e300;
					int		near_axis = 0;
					for (int i = 0; i < 3; ++i)
					{
						const double	lo = V(p_body.center)[i] - V(p_body.half_extents)[i];
						const double	hi = V(p_body.center)[i] + V(p_body.half_extents)[i];
						// A segment parallel to this pair of faces never crosses them: it misses
						// if it starts outside the slab, and otherwise the axis sets no limit. The
						// test also avoids a division by zero.
						if (std::fabs(p_dir[i]) < kEps)
						{
							if (p_from[i] < lo || p_from[i] > hi)
								return false;
							continue;
						}
						double	t1 = (lo - p_from[i]) / p_dir[i];
						double	t2 = (hi - p_from[i]) / p_dir[i];
						// A negative direction meets the high face first, so the two are put in
						// order of travel.
						if (t1 > t2)
							std::swap(t1, t2);
						if (t1 > near)
						{
							near = t1;
							near_axis = i;
						}
						far = std::min(far, t2);
					}
					if (near > far || near < 0 || near > 1)
						return false;
					r_t = near;
					r_normal = axis(near_axis, p_dir[near_axis] > 0 ? -1.0 : 1.0);
					return true;
				}
			}
			return false;
		}

		// A linear search; entries of the array that do not hold a RID are passed over.
		bool	excluded(const Array &p_exclude, RID p_rid)
		{
			for (int64_t i = 0; i < p_exclude.size(); ++i)
				if (const RID *rid = p_exclude[i].get_if<RID>(); rid && *rid == p_rid)
					return true;
			return false;
		}

		// Reports an error and returns null for a null query, a missing shape or another shape
		// class. The class check must come before the static_cast. The pointer is borrowed from
		// the query's own reference, so it must not outlive that.
		const SphereShape3D	*sphere_of(const Ref<PhysicsShapeQueryParameters3D> &p_parameters, const char *p_function)
		{
			if (p_parameters.is_valid() && p_parameters->shape.is_valid() && p_parameters->shape->is_class("SphereShape3D"))
				return static_cast<const SphereShape3D *>(p_parameters->shape.ptr());
			report_error(p_function, __FILE__, __LINE__, "The stand-in's shape queries take a SphereShape3D.");
			return nullptr;
		}
	}

	// Takes the body by value so that it can stamp the new id on its own copy before storing it.
	RID	PhysicsSpace::add(PhysicsBody p_body)
	{
		p_body.rid = allocate_rid();
		std::lock_guard<std::mutex>	guard(m_Lock);
		m_Bodies.push_back(p_body);
		return p_body.rid;
	}

	RID	PhysicsSpace::add_box(const Vector3 &p_center, const Vector3 &p_half_extents, uint32_t p_layer, uint64_t p_object_id)
	{
		// The initialisers are positional, so all three add_ methods depend on the order of
		// PhysicsBody's fields.
		return add({ RID(), PhysicsBody::BOX, p_center, p_half_extents, 0, {}, 0, p_layer, p_object_id });
	}

	RID	PhysicsSpace::add_sphere(const Vector3 &p_center, double p_radius, uint32_t p_layer, uint64_t p_object_id)
	{
		return add({ RID(), PhysicsBody::SPHERE, p_center, {}, p_radius, {}, 0, p_layer, p_object_id });
	}

	RID	PhysicsSpace::add_plane(const Vector3 &p_normal, double p_offset, uint32_t p_layer, uint64_t p_object_id)
	{
		const V	n(p_normal);
		// Only the normal is scaled, not the offset: (0, 2, 0) with offset 3 becomes (0, 1, 0) and
		// the plane lies at y = 3. The normal must have a length above zero.
		return add({ RID(), PhysicsBody::PLANE, {}, {}, 0, (n * (1.0 / n.length())).vector3(), p_offset, p_layer, p_object_id });
	}

	void	PhysicsSpace::remove(RID p_body)
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		std::erase_if(m_Bodies, [&](const PhysicsBody &b) { return b.rid == p_body; });
	}

	void	PhysicsSpace::clear()
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		m_Bodies.clear();
	}

	// Returns a copy, so a query walks its snapshot without holding the lock, and bodies added or
	// removed meanwhile do not disturb it.
	std::vector<PhysicsBody>	PhysicsSpace::bodies() const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		return m_Bodies;
	}

	Ref<PhysicsRayQueryParameters3D>	PhysicsRayQueryParameters3D::create(const Vector3 &p_from, const Vector3 &p_to, int64_t p_collision_mask,
											const Array &p_exclude)
	{
		// The qualified name is needed: inside this class, plain create would find this static
		// method.
		Ref<PhysicsRayQueryParameters3D>	parameters(standin::create<PhysicsRayQueryParameters3D>());
		parameters->from = p_from;
		parameters->to = p_to;
		parameters->collision_mask = static_cast<uint32_t>(p_collision_mask);
		// A copy of the array, so that later changes to the caller's list do not reach this query.
		parameters->exclude = p_exclude.duplicate();
		return parameters;
	}

	PhysicsDirectSpaceState3D::Caller::Caller(PhysicsDirectSpaceState3D &p_state, const char *p_function)
	:	m_State(p_state)
	{
		// fetch_add returns the count before this caller, so anything but 0 means another query is
		// still running. The overlap is reported, not prevented: the query goes on.
		if (m_State.m_Callers.fetch_add(1, std::memory_order_acq_rel) != 0)
			report_error(p_function, __FILE__, __LINE__, "PhysicsDirectSpaceState3D queried from several threads at once: the engine's space shares its query buffers.");
		// A query of the engine takes a while; so does this one, so that
		// callers that do not wait for each other meet.
		std::this_thread::yield();
	}

	// Lowers the count on every way out of a query, early returns included.
	PhysicsDirectSpaceState3D::Caller::~Caller()
	{
		m_State.m_Callers.fetch_sub(1, std::memory_order_acq_rel);
	}

	Dictionary	PhysicsDirectSpaceState3D::intersect_ray(const Ref<PhysicsRayQueryParameters3D> &p_parameters)
	{
		Threads::count_call("PhysicsDirectSpaceState3D::intersect_ray");
		const Caller	caller(*this, "intersect_ray");
		Dictionary	result;
		if (p_parameters.is_null())
		{
			STANDIN_ERROR("Parameter \"p_ray_query\" is null.");
			return result;
		}
		const V	from(p_parameters->from);
		const V	dir = V(p_parameters->to) - from;
		// Fractions of a hit are at most 1, so 2 stands for no hit yet and any real one replaces
		// it.
		double	best = 2;
		const PhysicsBody	*hit = nullptr;
		V		hit_normal;
		// Kept in a named variable because hit points into it until the result is filled.
		const std::vector<PhysicsBody>	bodies = m_Space.bodies();
		for (const PhysicsBody &body : bodies)
		{
			double	t;
			V		normal;
			if (!(body.layer & p_parameters->collision_mask) || excluded(p_parameters->exclude, body.rid) || !ray_hit(body, from, dir, t, normal))
				continue;
			// The strict comparison leaves a tie with the body that was added first.
			if (t < best)
			{
				best = t;
				hit = &body;
				hit_normal = normal;
			}
		}
		if (!hit)
			return result;
		result[Variant("position")] = Variant((from + dir * best).vector3());
		result[Variant("normal")] = Variant(hit_normal.vector3());
		result[Variant("collider_id")] = Variant(static_cast<int64_t>(hit->object_id));
		result[Variant("collider")] = Variant(ObjectDB::get_instance(hit->object_id));
		result[Variant("rid")] = Variant(hit->rid);
		result[Variant("shape")] = Variant(int64_t(0));
		return result;
	}

	// Returns two fractions of the motion, the last one free of contact and the first one in
	// contact, or 1 and 1 when nothing is met. Without a usable sphere the array is empty.
	PackedFloat32Array	PhysicsDirectSpaceState3D::cast_motion(const Ref<PhysicsShapeQueryParameters3D> &p_parameters)
	{
		Threads::count_call("PhysicsDirectSpaceState3D::cast_motion");
		const Caller	caller(*this, "cast_motion");
		PackedFloat32Array	result;
		const SphereShape3D	*sphere = sphere_of(p_parameters, "cast_motion");
		if (!sphere)
			return result;
		const double	radius = sphere->get_radius() + p_parameters->margin;
		const V			start(p_parameters->transform.origin);
		const V			motion(p_parameters->motion);
		const double	length = motion.length();
		double			first = 2;
		for (const PhysicsBody &body : m_Space.bodies())
		{
			if (!(body.layer & p_parameters->collision_mask))
				continue;
			// Sphere tracing: the distance is exact, so each step stays outside.
			double	t = 0;
			for (int step = 0; step < 256 && t <= 1; ++step)
			{
				V				normal;
				const double	gap = signed_distance(body, start + motion * t, normal) - radius;
				if (gap <= 1e-6)
				{
					first = std::min(first, t);
					break;
				}
				// With no motion only the start position can be tested, and dividing by the length
				// must be avoided.
				if (length <= 0)
					break;
				// The gap is a length and t a fraction, hence the division. A sphere of radius 0.5
				// at y = 5 moving (0, -10, 0) over a floor at y = 0 has a gap of 4.5, so t goes to
				// 0.45, where it touches.
				t += gap / length;
			}
		}
		if (first > 1)
		{
			result.push_back(1.0f);
			result.push_back(1.0f);
			return result;
		}
		// Spreads the two fractions about 1e-4 length units to either side of the contact. For a
		// motion of length 10 and contact at 0.45 they become 0.44999 and 0.45001.
		const double	slack = length > 0 ? 1e-4 / length : 0;
		result.push_back(static_cast<float>(std::max(0.0, first - slack)));
		// A contact at the very start yields 0 for both values.
		result.push_back(static_cast<float>(first == 0 ? 0.0 : std::min(1.0, first + slack)));
		return result;
	}

	Dictionary	PhysicsDirectSpaceState3D::get_rest_info(const Ref<PhysicsShapeQueryParameters3D> &p_parameters)
	{
		Threads::count_call("PhysicsDirectSpaceState3D::get_rest_info");
		const Caller	caller(*this, "get_rest_info");
		Dictionary	result;
		const SphereShape3D	*sphere = sphere_of(p_parameters, "get_rest_info");
		if (!sphere)
			return result;
		const V	centre(p_parameters->transform.origin);
		// The largest gap still accepted as contact. It shrinks to the gap of each accepted body,
		// so the loop ends with the deepest one; on equal gaps the later body wins.
		double	deepest = 1e-5 + p_parameters->margin;
		const PhysicsBody	*contact = nullptr;
		V		contact_normal;
		double	contact_distance = 0;
		const std::vector<PhysicsBody>	bodies = m_Space.bodies();
		for (const PhysicsBody &body : bodies)
		{
			V				normal;
			const double	distance = signed_distance(body, centre, normal);
			if (!(body.layer & p_parameters->collision_mask) || distance - sphere->get_radius() > deepest)
				continue;
			deepest = distance - sphere->get_radius();
			contact = &body;
			contact_normal = normal;
			contact_distance = distance;
		}
		if (!contact)
			return result;
		// Steps from the centre back along the normal to the body's surface. With the centre 0.4
		// above a floor at y = 0 the point is at y = 0, even if the sphere's radius of 0.5 reaches
		// below it.
		result[Variant("point")] = Variant((centre - contact_normal * contact_distance).vector3());
		result[Variant("normal")] = Variant(contact_normal.vector3());
		result[Variant("rid")] = Variant(contact->rid);
		result[Variant("collider_id")] = Variant(static_cast<int64_t>(contact->object_id));
		result[Variant("shape")] = Variant(int64_t(0));
		result[Variant("linear_velocity")] = Variant(Vector3());
		return result;
	}

	void	register_physics_classes()
	{
		namespace api = godot::api;
		ClassInfo	*c = ClassDB::register_native_class<PhysicsRayQueryParameters3D>();
		// The two defaults belong to the last two parameters: a mask with all 32 bits set, which
		// matches any body with a non-zero layer, and an empty exclude list.
		bind_method<api::PhysicsRayQueryParameters3D::create, &PhysicsRayQueryParameters3D::create>(c, { "from", "to", "collision_mask", "exclude" },
				{ int64_t(0xFFFFFFFF), Array() });
		c = ClassDB::register_native_class<PhysicsShapeQueryParameters3D>();
		bind_method<api::PhysicsShapeQueryParameters3D::set_shape, &PhysicsShapeQueryParameters3D::set_shape>(c, { "shape" });
		bind_method<api::PhysicsShapeQueryParameters3D::set_transform, &PhysicsShapeQueryParameters3D::set_transform>(c, { "transform" });
		bind_method<api::PhysicsShapeQueryParameters3D::set_motion, &PhysicsShapeQueryParameters3D::set_motion>(c, { "motion" });
		bind_method<api::PhysicsShapeQueryParameters3D::set_collision_mask, &PhysicsShapeQueryParameters3D::set_collision_mask>(c, { "collision_mask" });
		c = ClassDB::register_native_class<PhysicsDirectSpaceState3D>(false);
		bind_method<api::PhysicsDirectSpaceState3D::intersect_ray, &PhysicsDirectSpaceState3D::intersect_ray>(c, { "parameters" });
		bind_method<api::PhysicsDirectSpaceState3D::cast_motion, &PhysicsDirectSpaceState3D::cast_motion>(c, { "parameters" });
		bind_method<api::PhysicsDirectSpaceState3D::get_rest_info, &PhysicsDirectSpaceState3D::get_rest_info>(c, { "parameters" });
	}
}
