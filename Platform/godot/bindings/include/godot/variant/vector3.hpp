// Vector3: plain float data, as the engine lays it out.
#pragma once

#include <cmath>

#include "godot/api.hpp"
#include "godot/core/defs.hpp"

namespace godot
{
	// Holds three components with the vector arithmetic that Plane also builds on. Lengths and
	// normalization are derived from dot(), and the compound operators from the plain ones, so
	// each rule is written once.
	struct Vector3
	{
		static constexpr GDExtensionVariantType	kVariantType = GDEXTENSION_VARIANT_TYPE_VECTOR3;
		real_t	x = 0, y = 0, z = 0;

		constexpr Vector3() = default;
		constexpr Vector3(real_t p_x, real_t p_y, real_t p_z) : x(p_x), y(p_y), z(p_z) {}
		// Index 0 gives x, 1 gives y and any other index gives z, without a range check.
		constexpr real_t		&operator[](int p_axis) { return p_axis == 0 ? x : p_axis == 1 ? y : z; }
		constexpr const real_t	&operator[](int p_axis) const { return p_axis == 0 ? x : p_axis == 1 ? y : z; }
		constexpr Vector3	operator+(const Vector3 &p_v) const { return { x + p_v.x, y + p_v.y, z + p_v.z }; }
		constexpr Vector3	operator-(const Vector3 &p_v) const { return { x - p_v.x, y - p_v.y, z - p_v.z }; }
		constexpr Vector3	operator-() const { return { -x, -y, -z }; }
		constexpr Vector3	operator*(real_t p_s) const { return { x * p_s, y * p_s, z * p_s }; }
		constexpr Vector3	operator/(real_t p_s) const { return { x / p_s, y / p_s, z / p_s }; }
		Vector3			&operator+=(const Vector3 &p_v) { return *this = *this + p_v; }
		Vector3			&operator-=(const Vector3 &p_v) { return *this = *this - p_v; }
		constexpr real_t	dot(const Vector3 &p_v) const { return x * p_v.x + y * p_v.y + z * p_v.z; }
		// The order of operands sets the sign: (1, 0, 0) cross (0, 1, 0) gives (0, 0, 1), and
		// swapping them gives (0, 0, -1).
		constexpr Vector3	cross(const Vector3 &p_v) const { return { y * p_v.z - z * p_v.y, z * p_v.x - x * p_v.z, x * p_v.y - y * p_v.x }; }
		real_t			length() const { return std::sqrt(dot(*this)); }
		constexpr real_t	length_squared() const { return dot(*this); }
		// A zero vector comes back as zero instead of being divided by 0; (3, 0, 4) has length 5
		// and becomes (0.6, 0, 0.8).
		Vector3			normalized() const { const real_t l = length(); return l == 0 ? Vector3() : *this / l; }
		constexpr bool	operator==(const Vector3 &p_v) const { return x == p_v.x && y == p_v.y && z == p_v.z; }
		constexpr bool	operator!=(const Vector3 &p_v) const { return !(*this == p_v); }
	};
	static_assert(sizeof(Vector3) == api::Vector3::kSize);
}
