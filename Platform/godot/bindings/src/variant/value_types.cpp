// The value types' arithmetic that is not inline.
#include "godot/variant/transform3d.hpp"

namespace godot
{
	// Supplies the 3x3 matrix algebra from which Transform3D builds its inverse and product. The
	// Basis constructor takes rows, so passing columns transposes.
	Basis	Basis::transposed() const
	{
		return Basis(get_column(0), get_column(1), get_column(2));
	}

	Basis	Basis::inverse() const
	{
		// Cofactors over the determinant.
		const real_t	co[3] = {
			rows[1][1] * rows[2][2] - rows[1][2] * rows[2][1],
			rows[1][2] * rows[2][0] - rows[1][0] * rows[2][2],
			rows[1][0] * rows[2][1] - rows[1][1] * rows[2][0],
		};
		const real_t	det = rows[0][0] * co[0] + rows[0][1] * co[1] + rows[0][2] * co[2];
		// The determinant must not be zero, so no axis may be scaled to nothing. A uniform scale
		// of 2 has co[0] = 4 and det = 8, giving 4 / 8 = 0.5 on the diagonal.
		const real_t	s = real_t(1) / det;
		return Basis(
			Vector3(co[0] * s, (rows[0][2] * rows[2][1] - rows[0][1] * rows[2][2]) * s, (rows[0][1] * rows[1][2] - rows[0][2] * rows[1][1]) * s),
			Vector3(co[1] * s, (rows[0][0] * rows[2][2] - rows[0][2] * rows[2][0]) * s, (rows[0][2] * rows[1][0] - rows[0][0] * rows[1][2]) * s),
			Vector3(co[2] * s, (rows[0][1] * rows[2][0] - rows[0][0] * rows[2][1]) * s, (rows[0][0] * rows[1][1] - rows[0][1] * rows[1][0]) * s));
	}

	Basis	Basis::operator*(const Basis &p_m) const
	{
		Basis	r;
		for (int i = 0; i < 3; ++i)
			for (int j = 0; j < 3; ++j)
				r.rows[i][j] = rows[i][0] * p_m.rows[0][j] + rows[i][1] * p_m.rows[1][j] + rows[i][2] * p_m.rows[2][j];
		return r;
	}

	Transform3D	Transform3D::affine_inverse() const
	{
		const Basis	inverse = basis.inverse();
		// Undoes the offset in the inverted space: scale 2 with origin (4, 0, 0) gives origin (-2,
		// 0, 0).
		return Transform3D(inverse, -inverse.xform(origin));
	}

	Transform3D	Transform3D::operator*(const Transform3D &p_t) const
	{
		// p_t acts first, so its origin passes through this transform.
		return Transform3D(basis * p_t.basis, xform(p_t.origin));
	}
}
