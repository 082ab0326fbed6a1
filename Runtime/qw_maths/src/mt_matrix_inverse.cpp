// The 4x4 inverse by cofactors.
//
// The twelve 2x2 minors of the top and bottom row pairs give every 3x3
// cofactor; the determinant is the expansion along the first row pair. One
// rounding per operation, in a fixed order, so every build gives the same bits.
#include "mt_matrix.h"

namespace Flarewisp
{
	void	_InverseFloat4x4(const CFloat4x4 &m, CFloat4x4 &out)
	{
		const float	a00 = m[0][0], a01 = m[0][1], a02 = m[0][2], a03 = m[0][3];
		const float	a10 = m[1][0], a11 = m[1][1], a12 = m[1][2], a13 = m[1][3];
		const float	a20 = m[2][0], a21 = m[2][1], a22 = m[2][2], a23 = m[2][3];
		const float	a30 = m[3][0], a31 = m[3][1], a32 = m[3][2], a33 = m[3][3];

		// Minors of rows 0 and 1.
		const float	s0 = a00 * a11 - a10 * a01;
		const float	s1 = a00 * a12 - a10 * a02;
		const float	s2 = a00 * a13 - a10 * a03;
		const float	s3 = a01 * a12 - a11 * a02;
		const float	s4 = a01 * a13 - a11 * a03;
		const float	s5 = a02 * a13 - a12 * a03;
		// Minors of rows 2 and 3.
		const float	c5 = a22 * a33 - a32 * a23;
		const float	c4 = a21 * a33 - a31 * a23;
		const float	c3 = a21 * a32 - a31 * a22;
		const float	c2 = a20 * a33 - a30 * a23;
		const float	c1 = a20 * a32 - a30 * a22;
		const float	c0 = a20 * a31 - a30 * a21;

		const float	det = ((((s0 * c5 - s1 * c4) + s2 * c3) + s3 * c2) - s4 * c1) + s5 * c0;
		const float	r = 1.0f / det;

		CFloat4x4	inv;
		inv[0][0] = ((a11 * c5 - a12 * c4) + a13 * c3) * r;
		inv[0][1] = ((-a01 * c5 + a02 * c4) - a03 * c3) * r;
		inv[0][2] = ((a31 * s5 - a32 * s4) + a33 * s3) * r;
		inv[0][3] = ((-a21 * s5 + a22 * s4) - a23 * s3) * r;

		inv[1][0] = ((-a10 * c5 + a12 * c2) - a13 * c1) * r;
		inv[1][1] = ((a00 * c5 - a02 * c2) + a03 * c1) * r;
		inv[1][2] = ((-a30 * s5 + a32 * s2) - a33 * s1) * r;
		inv[1][3] = ((a20 * s5 - a22 * s2) + a23 * s1) * r;

		inv[2][0] = ((a10 * c4 - a11 * c2) + a13 * c0) * r;
		inv[2][1] = ((-a00 * c4 + a01 * c2) - a03 * c0) * r;
		inv[2][2] = ((a30 * s4 - a31 * s2) + a33 * s0) * r;
		inv[2][3] = ((-a20 * s4 + a21 * s2) - a23 * s0) * r;

		inv[3][0] = ((-a10 * c3 + a11 * c1) - a12 * c0) * r;
		inv[3][1] = ((a00 * c3 - a01 * c1) + a02 * c0) * r;
		inv[3][2] = ((-a30 * s3 + a31 * s1) - a32 * s0) * r;
		inv[3][3] = ((a20 * s3 - a21 * s1) + a22 * s0) * r;
		out = inv;
	}
}
