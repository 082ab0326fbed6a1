// AABB: a box from its corner position and its size.
#pragma once

#include "godot/variant/vector3.hpp"

namespace godot
{
	// Holds a corner and an extent as plain values, with the opposite corner computed on request
	// and never stored. Nothing here normalises a negative size, so get_end() may lie below
	// position on an axis.
	struct AABB
	{
		static constexpr GDExtensionVariantType	kVariantType = GDEXTENSION_VARIANT_TYPE_AABB;
		Vector3	position;
		Vector3	size;

		constexpr AABB() = default;
		constexpr AABB(const Vector3 &p_position, const Vector3 &p_size) : position(p_position), size(p_size) {}
		constexpr Vector3	get_end() const { return position + size; }
		constexpr bool	operator==(const AABB &p_b) const { return position == p_b.position && size == p_b.size; }
		constexpr bool	operator!=(const AABB &p_b) const { return !(*this == p_b); }
	};
	static_assert(sizeof(AABB) == api::AABB::kSize);
}
