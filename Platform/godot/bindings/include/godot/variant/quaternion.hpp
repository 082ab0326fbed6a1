// Quaternion: x, y, z, w; the default is the identity.
#pragma once

#include "godot/api.hpp"
#include "godot/core/defs.hpp"

namespace godot
{
	// Holds four components in the engine's layout, with construction and exact comparison but no
	// rotation arithmetic.
	struct Quaternion
	{
		static constexpr GDExtensionVariantType	kVariantType = GDEXTENSION_VARIANT_TYPE_QUATERNION;
		real_t	x = 0, y = 0, z = 0, w = 1;

		constexpr Quaternion() = default;
		constexpr Quaternion(real_t p_x, real_t p_y, real_t p_z, real_t p_w) : x(p_x), y(p_y), z(p_z), w(p_w) {}
		// Compares component by component, so q and -q differ here even though both describe the
		// same rotation.
		constexpr bool	operator==(const Quaternion &p_q) const { return x == p_q.x && y == p_q.y && z == p_q.z && w == p_q.w; }
		constexpr bool	operator!=(const Quaternion &p_q) const { return !(*this == p_q); }
	};
	static_assert(sizeof(Quaternion) == api::Quaternion::kSize);
}
