// Matrices of float rows, stored row after row with nothing between them:
// CFloat3x3 (three CFloat3), CFloat4x3 (four CFloat3) and CFloat4x4 (four
// CFloat4, 16-byte aligned so SIMD code may load its rows aligned).
//
// Row-vector convention: a position (x, y, z) maps to x*r0 + y*r1 + z*r2 + r3
// and a direction to x*r0 + y*r1 + z*r2 (r3 being the translation).
#pragma once

#include "mt_quaternion.h"
#include "mt_vector.h"

namespace Flarewisp
{
	template<u32 Rows, u32 Columns, u32 Alignment>
	struct TFloatMatrix;

	// The general 4x4 inverse behind CFloat4x4::Inverse (mt_matrix_inverse.cpp).
	void	_InverseFloat4x4(const TFloatMatrix<4, 4, 16> &m, TFloatMatrix<4, 4, 16> &out);

	template<u32 Rows, u32 Columns, u32 Alignment = alignof(float)>
	struct alignas(Alignment) TFloatMatrix
	{
		using RowType = TVector<float, Columns>;
		static constexpr u32 kRows = Rows;
		static constexpr u32 kColumns = Columns;

		RowType		m_Rows[Rows];

		constexpr TFloatMatrix() = default;
		// Every element set to s.
		explicit constexpr TFloatMatrix(float s)
		{
			for (u32 r = 0; r < Rows; ++r)
				m_Rows[r] = RowType(s);
		}

		QW_FORCEINLINE constexpr const RowType &operator[](u32 row) const { return m_Rows[row]; }
		QW_FORCEINLINE constexpr RowType &operator[](u32 row) { return m_Rows[row]; }

		// Ones on the leading diagonal, zeros elsewhere.
		static constexpr TFloatMatrix Identity()
		{
			TFloatMatrix m;
			for (u32 i = 0; i < Rows && i < Columns; ++i)
				m.m_Rows[i][i] = 1.0f;
			return m;
		}

		// x*r0 + y*r1 + z*r2 (+ r3 for positions), one rounding per step, in that order.
		QW_FORCEINLINE constexpr RowType TransformDirection(const CFloat3 &v) const requires (Rows >= 3)
		{
			return (m_Rows[0] * v[0] + m_Rows[1] * v[1]) + m_Rows[2] * v[2];
		}
		QW_FORCEINLINE constexpr RowType TransformPosition(const CFloat3 &v) const requires (Rows >= 4)
		{
			return TransformDirection(v) + m_Rows[3];
		}

		// The rotation of the unit quaternion q = (x, y, z, w) in rows 0 to 2,
		// with translation t in row 3 (all four components as given, or (t, 1)):
		//   (1 - 2(y^2 + z^2), 2(xy + wz), 2(xz - wy), 0)
		//   (2(xy - wz), 1 - 2(x^2 + z^2), 2(yz + wx), 0)
		//   (2(xz + wy), 2(yz - wx), 1 - 2(x^2 + y^2), 0)
		// A direction d then maps to q * d * q^-1. q is not normalised.
		static TFloatMatrix FromRotationTranslation(const CQuaternion &q, const CFloat4 &t) requires (Rows == 4 && Columns == 4 && Alignment == 16)
		{
			const float x = q.x(), y = q.y(), z = q.z(), w = q.w();
			// Products are rounded on their own (the rows alternate + and -,
			// which the vectoriser would otherwise fuse on FMA builds) and each
			// sum is formed before it is doubled, so every build gives the same bits.
			using VectorBits::Rounded;
			const float xx = Rounded(x * x), yy = Rounded(y * y), zz = Rounded(z * z);
			const float xy = Rounded(x * y), xz = Rounded(x * z), yz = Rounded(y * z);
			const float wx = Rounded(w * x), wy = Rounded(w * y), wz = Rounded(w * z);
			TFloatMatrix m;
			m.m_Rows[0] = CFloat4(1.0f - 2.0f * (yy + zz), 2.0f * (xy + wz), 2.0f * (xz - wy), 0.0f);
			m.m_Rows[1] = CFloat4(2.0f * (xy - wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz + wx), 0.0f);
			m.m_Rows[2] = CFloat4(2.0f * (xz + wy), 2.0f * (yz - wx), 1.0f - 2.0f * (xx + yy), 0.0f);
			m.m_Rows[3] = t;
			return m;
		}
		static TFloatMatrix FromRotationTranslation(const CQuaternion &q, const CFloat3 &t) requires (Rows == 4 && Columns == 4 && Alignment == 16)
		{
			return FromRotationTranslation(q, CFloat4(t[0], t[1], t[2], 1.0f));
		}

		// The general inverse by cofactors, scaled by the reciprocal of the
		// determinant. No singularity test: a singular matrix gives infinite or
		// NaN entries, which callers that need a usable result check for. `out`
		// may be `m`.
		static void Inverse(const TFloatMatrix &m, TFloatMatrix &out) requires (Rows == 4 && Columns == 4 && Alignment == 16)
		{
			_InverseFloat4x4(m, out);
		}
	};

	using CFloat3x3 = TFloatMatrix<3, 3>;
	using CFloat4x3 = TFloatMatrix<4, 3>;
	using CFloat4x4 = TFloatMatrix<4, 4, 16>;

	static_assert(sizeof(CFloat3x3) == 36 && sizeof(CFloat4x3) == 48 && sizeof(CFloat4x4) == 64, "rows are packed");
	static_assert(alignof(CFloat4x4) == 16, "4x4 rows load aligned");
}
