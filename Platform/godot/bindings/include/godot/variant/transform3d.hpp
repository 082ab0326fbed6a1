// Transform3D: a basis, then the origin.
#pragma once

#include "godot/variant/basis.hpp"

namespace godot
{
	struct Transform3D
	{
		static constexpr GDExtensionVariantType	kVariantType = GDEXTENSION_VARIANT_TYPE_TRANSFORM3D;
		Basis	basis;
		Vector3	origin;

		constexpr Transform3D() = default;
		constexpr Transform3D(const Basis &p_basis, const Vector3 &p_origin) : basis(p_basis), origin(p_origin) {}

		constexpr Vector3	xform(const Vector3 &p_v) const { return basis.xform(p_v) + origin; }
		// The inverse of an affine transform: basis inverted, origin = -(inverse basis x origin).
		Transform3D		affine_inverse() const;
		Transform3D		operator*(const Transform3D &p_t) const;
		constexpr bool	operator==(const Transform3D &p_t) const { return basis == p_t.basis && origin == p_t.origin; }
		constexpr bool	operator!=(const Transform3D &p_t) const { return !(*this == p_t); }
	};
	static_assert(sizeof(Transform3D) == api::Transform3D::kSize);
}
