// CFloat4x4::Inverse: exact simple cases, products with the original, the
// singular case and in-place use.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "mt_matrix.h"

using namespace Flarewisp;

namespace
{
	// Fills the matrix row by row from the list and returns it by value. The row index is not
	// checked, so pass at most four rows; rows left out keep the zeros of default construction.
	CFloat4x4	Rows(std::initializer_list<CFloat4> rows)
	{
		CFloat4x4	m;
		u32			i = 0;
		for (const CFloat4 &r : rows)
			m[i++] = r;
		return m;
	}

	// a x b in double, so the check does not share the code's roundings.
	double	MaxDistanceToIdentity(const CFloat4x4 &a, const CFloat4x4 &b)
	{
		double	worst = 0.0;
		for (u32 i = 0; i < 4; ++i)
			for (u32 j = 0; j < 4; ++j)
			{
				double	sum = 0.0;
				for (u32 k = 0; k < 4; ++k)
					sum += double(a[i][k]) * double(b[k][j]);
				// Each entry of the product is compared with 1 on the diagonal and 0 elsewhere,
				// and the largest absolute error is kept.
				worst = std::fmax(worst, std::fabs(sum - (i == j ? 1.0 : 0.0)));
			}
		return worst;
	}
}

TEST(MatrixInverse, TranslationScaleAndRotation)
{
	CFloat4x4	inv;
	const CFloat4x4	translation = Rows({ { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 }, { 1, 2, 3, 1 } });
	CFloat4x4::Inverse(translation, inv);
	// Vectors are rows here, so the translation sits in row 3 and its inverse is the negated
	// translation.
	EXPECT_EQ(inv[3], CFloat4(-1, -2, -3, 1));
	for (u32 i = 0; i < 3; ++i)
		EXPECT_EQ(inv[i], translation[i]);

	// Scale 2 along x after a quarter turn about z: rows (0,2,0), (-1,0,0).
	const CFloat4x4	m = Rows({ { 0, 2, 0, 0 }, { -1, 0, 0, 0 }, { 0, 0, 1, 0 }, { 5, 0, 0, 1 } });
	CFloat4x4::Inverse(m, inv);
	EXPECT_EQ(inv[0], CFloat4(0, -1, 0, 0));
	EXPECT_EQ(inv[1], CFloat4(0.5f, 0, 0, 0));
	// The inverse translation is the negated original sent through the inverse rotation and scale:
	// -5 times row 0, (0, -1, 0), gives (0, 5, 0).
	EXPECT_EQ(inv[3], CFloat4(0, 5, 0, 1));

	const CFloat4x4	identity = CFloat4x4::Identity();
	CFloat4x4::Inverse(identity, inv);
	for (u32 i = 0; i < 4; ++i)
		EXPECT_EQ(inv[i], identity[i]);
}

TEST(MatrixInverse, ProductWithTheOriginalIsTheIdentity)
{
	std::mt19937							rng(7);
	std::uniform_real_distribution<float>	d(-3.0f, 3.0f);
	for (u32 n = 0; n < 200; ++n)
	{
		CFloat4x4	m;
		for (u32 i = 0; i < 4; ++i)
			m[i] = CFloat4(d(rng), d(rng), d(rng), d(rng));
		// Moves the diagonal from -3..3 to 3..9 while the other entries stay within -3..3.
		for (u32 i = 0; i < 4; ++i)
			m[i][i] += 6.0f;		// well conditioned
		CFloat4x4	inv;
		CFloat4x4::Inverse(m, inv);
		ASSERT_LT(MaxDistanceToIdentity(m, inv), 1e-5) << n;
		ASSERT_LT(MaxDistanceToIdentity(inv, m), 1e-5) << n;

		CFloat4x4	inPlace = m;
		// Source and destination are the same object, and the exact comparison below fails if a
		// row is overwritten before its last read.
		CFloat4x4::Inverse(inPlace, inPlace);
		for (u32 i = 0; i < 4; ++i)
			ASSERT_EQ(inPlace[i], inv[i]);
	}
}

TEST(MatrixInverse, SingularMatrixGivesNonFiniteEntries)
{
	// Row 1 is twice row 0, so the determinant is zero. One non-finite entry anywhere in the
	// result is enough to pass.
	const CFloat4x4	m = Rows({ { 1, 2, 3, 0 }, { 2, 4, 6, 0 }, { 0, 0, 1, 0 }, { 0, 0, 0, 1 } });
	CFloat4x4	inv;
	CFloat4x4::Inverse(m, inv);
	bool	allFinite = true;
	for (u32 i = 0; i < 4; ++i)
		allFinite &= inv[i].AllFinite();
	EXPECT_FALSE(allFinite);
}
