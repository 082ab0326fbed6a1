// Vector2: plain float data, as the engine lays it out.
#pragma once

#include "godot/api.hpp"
#include "godot/core/defs.hpp"

namespace godot
{
	// Holds two components with basic arithmetic, laid out so that the engine can read the struct
	// directly; the size check guards that layout.
	struct Vector2
	{
		static constexpr GDExtensionVariantType	kVariantType = GDEXTENSION_VARIANT_TYPE_VECTOR2;
		real_t	x = 0, y = 0;

		constexpr Vector2() = default;
		constexpr Vector2(real_t p_x, real_t p_y) : x(p_x), y(p_y) {}
		// Index 0 gives x and any other index gives y, so a wrong index is not reported.
		constexpr real_t		&operator[](int p_axis) { return p_axis == 0 ? x : y; }
		constexpr const real_t	&operator[](int p_axis) const { return p_axis == 0 ? x : y; }
		constexpr Vector2	operator+(const Vector2 &p_v) const { return { x + p_v.x, y + p_v.y }; }
		constexpr Vector2	operator-(const Vector2 &p_v) const { return { x - p_v.x, y - p_v.y }; }
		constexpr Vector2	operator*(real_t p_s) const { return { x * p_s, y * p_s }; }
		// Exact comparison without a tolerance: results of different calculations may differ in
		// the last bits, and NaN never equals itself.
		constexpr bool	operator==(const Vector2 &p_v) const { return x == p_v.x && y == p_v.y; }
		constexpr bool	operator!=(const Vector2 &p_v) const { return !(*this == p_v); }
	};
	static_assert(sizeof(Vector2) == api::Vector2::kSize);
}
