// Color: four floats, red, green, blue, alpha.
#pragma once

#include "godot/api.hpp"
#include "godot/core/defs.hpp"

namespace godot
{
	// Keeps four named channels that can also be reached by index, starting as opaque black.
	// Values are stored as given, with no clamping, and equality is exact on all four.
	struct Color
	{
		static constexpr GDExtensionVariantType	kVariantType = GDEXTENSION_VARIANT_TYPE_COLOR;
		float	r = 0, g = 0, b = 0, a = 1;

		constexpr Color() = default;
		constexpr Color(float p_r, float p_g, float p_b, float p_a = 1.0f) : r(p_r), g(p_g), b(p_b), a(p_a) {}
		// Any index other than 0, 1 or 2 gives alpha, so a wrong one is not caught.
		constexpr float			&operator[](int p_component) { return p_component == 0 ? r : p_component == 1 ? g : p_component == 2 ? b : a; }
		constexpr const float	&operator[](int p_component) const { return p_component == 0 ? r : p_component == 1 ? g : p_component == 2 ? b : a; }
		constexpr bool	operator==(const Color &p_c) const { return r == p_c.r && g == p_c.g && b == p_c.b && a == p_c.a; }
		constexpr bool	operator!=(const Color &p_c) const { return !(*this == p_c); }
	};
	static_assert(sizeof(Color) == api::Color::kSize);
}
