// Plane: a normal and its distance from the origin.
#pragma once

#include "godot/variant/vector3.hpp"

namespace godot
{
	// Holds a plane as the points whose dot product with the normal equals d.
	struct Plane
	{
		static constexpr GDExtensionVariantType	kVariantType = GDEXTENSION_VARIANT_TYPE_PLANE;
		Vector3	normal;
		real_t	d = 0;

		constexpr Plane() = default;
		constexpr Plane(const Vector3 &p_normal, real_t p_d) : normal(p_normal), d(p_d) {}
		// The result is signed and is a true distance only for a unit normal: with normal (0, 1,
		// 0) and d = 2, point (5, 3, 0) gives 3 - 2 = 1.
		constexpr real_t	distance_to(const Vector3 &p_point) const { return normal.dot(p_point) - d; }
		constexpr bool	operator==(const Plane &p_p) const { return normal == p_p.normal && d == p_p.d; }
		constexpr bool	operator!=(const Plane &p_p) const { return !(*this == p_p); }
	};
	static_assert(sizeof(Plane) == api::Plane::kSize);
}
