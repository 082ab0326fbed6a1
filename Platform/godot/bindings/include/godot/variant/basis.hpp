// Basis: a 3x3 matrix stored as three rows, as the engine stores it; its
// columns are the x, y and z axes.
#pragma once

#include "godot/variant/vector3.hpp"

namespace godot
{
	// Holds a matrix by rows, starting as the identity, and treats vectors as columns on its
	// right. Reading or writing an axis therefore gathers one component from each row, while
	// operator[] gives a row and not an axis.
	struct Basis
	{
		static constexpr GDExtensionVariantType	kVariantType = GDEXTENSION_VARIANT_TYPE_BASIS;
		Vector3	rows[3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };

		constexpr Basis() = default;
		constexpr Basis(const Vector3 &p_row0, const Vector3 &p_row1, const Vector3 &p_row2) : rows{ p_row0, p_row1, p_row2 } {}

		Vector3			&operator[](int p_row) { return rows[p_row]; }
		const Vector3	&operator[](int p_row) const { return rows[p_row]; }
		constexpr Vector3	get_column(int p_index) const { return { rows[0][p_index], rows[1][p_index], rows[2][p_index] }; }
		void			set_column(int p_index, const Vector3 &p_value) { rows[0][p_index] = p_value.x; rows[1][p_index] = p_value.y; rows[2][p_index] = p_value.z; }
		// Rows (0, -1, 0), (1, 0, 0), (0, 0, 1) turn (1, 0, 0) into (0, 1, 0), which is column 0.
		constexpr Vector3	xform(const Vector3 &p_v) const { return { rows[0].dot(p_v), rows[1].dot(p_v), rows[2].dot(p_v) }; }
		constexpr real_t	determinant() const
		{
			// Expands along the first column. Swapping the identity's first two rows leaves only
			// the middle term, -1 * (1 * 1 - 0 * 0) = -1: a negative result means mirroring.
			return rows[0][0] * (rows[1][1] * rows[2][2] - rows[2][1] * rows[1][2])
				- rows[1][0] * (rows[0][1] * rows[2][2] - rows[2][1] * rows[0][2])
				+ rows[2][0] * (rows[0][1] * rows[1][2] - rows[1][1] * rows[0][2]);
		}
		Basis			transposed() const;
		// The inverse; a singular basis gives non-finite values.
		Basis			inverse() const;
		Basis			operator*(const Basis &p_m) const;
		constexpr bool	operator==(const Basis &p_m) const { return rows[0] == p_m.rows[0] && rows[1] == p_m.rows[1] && rows[2] == p_m.rows[2]; }
		constexpr bool	operator!=(const Basis &p_m) const { return !(*this == p_m); }
	};
	static_assert(sizeof(Basis) == api::Basis::kSize);
}
