// Vector4: plain float data, as the engine lays it out.
#pragma once

#include "godot/api.hpp"
#include "godot/core/defs.hpp"

namespace godot
{
	// Holds four components in the engine's layout, without arithmetic; Projection uses it for its
	// columns.
	struct Vector4
	{
		static constexpr GDExtensionVariantType	kVariantType = GDEXTENSION_VARIANT_TYPE_VECTOR4;
		real_t	x = 0, y = 0, z = 0, w = 0;

		constexpr Vector4() = default;
		constexpr Vector4(real_t p_x, real_t p_y, real_t p_z, real_t p_w) : x(p_x), y(p_y), z(p_z), w(p_w) {}
		// Indices 0 to 2 give x, y and z, and any other index gives w, so a loop that runs too far
		// reads w again.
		constexpr real_t		&operator[](int p_axis) { return p_axis == 0 ? x : p_axis == 1 ? y : p_axis == 2 ? z : w; }
		constexpr const real_t	&operator[](int p_axis) const { return p_axis == 0 ? x : p_axis == 1 ? y : p_axis == 2 ? z : w; }
		constexpr bool	operator==(const Vector4 &p_v) const { return x == p_v.x && y == p_v.y && z == p_v.z && w == p_v.w; }
		constexpr bool	operator!=(const Vector4 &p_v) const { return !(*this == p_v); }
	};
	static_assert(sizeof(Vector4) == api::Vector4::kSize);
}
