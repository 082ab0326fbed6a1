// Projection: a 4x4 matrix stored as four columns, as the engine stores it.
#pragma once

#include "godot/variant/vector4.hpp"

namespace godot
{
	// Holds a 4x4 matrix as four Vector4 columns that start as the identity; the size check at the
	// end ties it to the engine's layout.
	struct Projection
	{
		static constexpr GDExtensionVariantType	kVariantType = GDEXTENSION_VARIANT_TYPE_PROJECTION;
		Vector4	columns[4] = { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 }, { 0, 0, 0, 1 } };

		constexpr Projection() = default;
		constexpr Projection(const Vector4 &p_x, const Vector4 &p_y, const Vector4 &p_z, const Vector4 &p_w) : columns{ p_x, p_y, p_z, p_w } {}
		// Selects a column first, so m[3][1] is row 1 of the last column; p_column is not checked
		// and must be 0 to 3.
		Vector4			&operator[](int p_column) { return columns[p_column]; }
		const Vector4	&operator[](int p_column) const { return columns[p_column]; }
		constexpr bool	operator==(const Projection &p_m) const
		{
			return columns[0] == p_m.columns[0] && columns[1] == p_m.columns[1] && columns[2] == p_m.columns[2] && columns[3] == p_m.columns[3];
		}
		constexpr bool	operator!=(const Projection &p_m) const { return !(*this == p_m); }
	};
	static_assert(sizeof(Projection) == api::Projection::kSize);
}
