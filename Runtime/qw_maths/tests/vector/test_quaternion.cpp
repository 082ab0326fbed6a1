// Euler angles to quaternion: axis order, renormalisation, no wrapping, NaNs.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "mt_matrix.h"
#include "mt_quaternion.h"

using namespace Flarewisp;

namespace
{
	constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;
	constexpr float kR = 0.70710678f;

	// v rotated by q as q * v * q^-1, in double so the check does not share the code's roundings.
	CFloat3 Rotate(const CQuaternion &q, const CFloat3 &v)
	{
		const double x = q.x(), y = q.y(), z = q.z(), w = q.w();
		const double tx = 2 * (y * v[2] - z * v[1]), ty = 2 * (z * v[0] - x * v[2]), tz = 2 * (x * v[1] - y * v[0]);
		return CFloat3(float(v[0] + w * tx + (y * tz - z * ty)), float(v[1] + w * ty + (z * tx - x * tz)), float(v[2] + w * tz + (x * ty - y * tx)));
	}
}

TEST(Quaternion, FromEulerAngles)
{
	struct SCase { CFloat3 m_Angles; CQuaternion m_Want; };
	const SCase cases[] = {
		{ CFloat3(kHalfPi, 0, 0), CQuaternion(kR, 0, 0, kR) },
		{ CFloat3(0, kHalfPi, 0), CQuaternion(0, kR, 0, kR) },
		{ CFloat3(0, 0, kHalfPi), CQuaternion(0, 0, kR, kR) },
		{ CFloat3(kHalfPi, kHalfPi, 0), CQuaternion(0.5f, 0.5f, -0.5f, 0.5f) },	// X first, then Y
		{ CFloat3(2.0f * std::numbers::pi_v<float>, 0, 0), CQuaternion(0, 0, 0, -1) },	// not wrapped
	};
	for (const SCase &c : cases)
	{
		const CQuaternion q = CQuaternion::FromEulerAngles(c.m_Angles);
		for (u32 i = 0; i < 4; ++i)
			EXPECT_NEAR(q[i], c.m_Want[i], 2e-7f) << "component " << i;
	}

	const CQuaternion identity = CQuaternion::FromEulerAngles(CFloat3());
	EXPECT_EQ(std::bit_cast<u32>(identity.x()), 0u);
	EXPECT_EQ(std::bit_cast<u32>(identity.y()), 0u);
	EXPECT_EQ(std::bit_cast<u32>(identity.z()), 0u);
	EXPECT_EQ(identity.w(), 1.0f);
}

TEST(Quaternion, AppliesXThenYThenZAboutFixedAxes)
{
	// X by 90 degrees takes +Y to +Z, then Y by 90 takes +Z to +X, then Z by 90 takes +X to +Y.
	const CQuaternion q = CQuaternion::FromEulerAngles(CFloat3(kHalfPi, kHalfPi, kHalfPi));
	const CFloat3 r = Rotate(q, CFloat3(0, 1, 0));
	EXPECT_NEAR(r[0], 0.0f, 1e-6f);
	EXPECT_NEAR(r[1], 1.0f, 1e-6f);
	EXPECT_NEAR(r[2], 0.0f, 1e-6f);
	const float length = std::sqrt(q.x() * q.x() + q.y() * q.y() + q.z() * q.z() + q.w() * q.w());
	EXPECT_NEAR(length, 1.0f, 1e-7f);
}

TEST(Quaternion, NonFiniteAngleGivesNanEverywhere)
{
	const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };
	for (float b : bad)
		for (u32 axis = 0; axis < 3; ++axis)
		{
			CFloat3 angles(0.3f, -1.2f, 2.0f);
			angles[axis] = b;
			const CQuaternion q = CQuaternion::FromEulerAngles(angles);
			for (u32 i = 0; i < 4; ++i)
				EXPECT_TRUE(std::isnan(q[i])) << "axis " << axis << " component " << i;
		}
}

namespace
{
	void ExpectNear3(const CFloat3 &got, const CFloat3 &want, float tolerance, const char *what)
	{
		for (u32 i = 0; i < 3; ++i)
			EXPECT_NEAR(got[i], want[i], tolerance) << what << " component " << i;
	}
}

// Rotation of vectors: the quarter and half turns land exactly where the
// right-hand rule puts them, and general rotations agree with q * v * q^-1.
TEST(Quaternion, RotateVectors)
{
	struct SCase { CQuaternion m_Q; CFloat3 m_V; CFloat3 m_Want; const char *m_What; };
	const SCase cases[] = {
		{ CQuaternion(), CFloat3(1.5f, -2.0f, 3.0f), CFloat3(1.5f, -2.0f, 3.0f), "identity" },
		{ CQuaternion(0, 0, 1, 0), CFloat3(1.5f, -2.0f, 3.0f), CFloat3(-1.5f, 2.0f, 3.0f), "half turn about Z" },
		{ CQuaternion(0, kR, 0, kR), CFloat3(1, 0, 0), CFloat3(0, 0, -1), "quarter turn about Y takes X to -Z" },
		{ CQuaternion(kR, 0, 0, kR), CFloat3(0, 1, 0), CFloat3(0, 0, 1), "quarter turn about X takes Y to Z" },
		{ CQuaternion(0, 0, kR, kR), CFloat3(1, 0, 0), CFloat3(0, 1, 0), "quarter turn about Z takes X to Y" },
	};
	for (const SCase &c : cases)
		ExpectNear3(CQuaternion::Rotate(c.m_Q, c.m_V), c.m_Want, 1e-6f, c.m_What);

	// The identity and the half turns are exact: no rounding creeps in.
	const CFloat3 r = CQuaternion::Rotate(CQuaternion(0, 0, 1, 0), CFloat3(0.1f, 0.2f, 0.3f));
	EXPECT_EQ(r[0], -0.1f);
	EXPECT_EQ(r[1], -0.2f);
	EXPECT_EQ(r[2], 0.3f);

	const CFloat3 v(0.3f, -0.7f, 2.5f);
	for (const CFloat3 &angles : { CFloat3(0.3f, -1.2f, 2.0f), CFloat3(3.0f, 0.1f, -0.4f), CFloat3(-2.2f, 1.4f, 0.9f) })
	{
		const CQuaternion q = CQuaternion::FromEulerAngles(angles);
		ExpectNear3(CQuaternion::Rotate(q, v), Rotate(q, v), 2e-6f, "general rotation");
	}

	// Four quarter turns come back to the start (within the roundings of four steps).
	CFloat3 w = v;
	for (u32 i = 0; i < 4; ++i)
		w = CQuaternion::Rotate(CQuaternion(0, kR, 0, kR), w);
	ExpectNear3(w, v, 4e-6f, "four quarter turns");
}

// The matrix of a rotation and a translation maps directions as the quaternion
// rotates them and positions with the translation added; row 3 is the
// translation as given.
TEST(Quaternion, MatrixFromRotationTranslation)
{
	const CFloat4x4 identity = CFloat4x4::FromRotationTranslation(CQuaternion(), CFloat4(0, 0, 0, 1));
	for (u32 row = 0; row < 4; ++row)
		for (u32 col = 0; col < 4; ++col)
			EXPECT_EQ(identity[row][col], row == col ? 1.0f : 0.0f) << row << "," << col;

	// Quarter turn about Y: row 0 is where X goes (-Z), row 2 where Z goes (+X).
	const CFloat4x4 y = CFloat4x4::FromRotationTranslation(CQuaternion(0, kR, 0, kR), CFloat4(5, 6, 7, 0.5f));
	const float wantY[4][4] = { { 0, 0, -1, 0 }, { 0, 1, 0, 0 }, { 1, 0, 0, 0 }, { 5, 6, 7, 0.5f } };
	for (u32 row = 0; row < 4; ++row)
		for (u32 col = 0; col < 4; ++col)
			EXPECT_NEAR(y[row][col], wantY[row][col], 2e-7f) << row << "," << col;
	EXPECT_EQ(y[3][3], 0.5f);		// the four-component translation is kept whole

	const CFloat3 t(1.0f, -2.0f, 0.25f);
	const CFloat3 p(0.3f, -0.7f, 2.5f);
	for (const CFloat3 &angles : { CFloat3(0.3f, -1.2f, 2.0f), CFloat3(3.0f, 0.1f, -0.4f) })
	{
		const CQuaternion q = CQuaternion::FromEulerAngles(angles);
		const CFloat4x4 m = CFloat4x4::FromRotationTranslation(q, t);
		EXPECT_EQ(m[3][0], t[0]);
		EXPECT_EQ(m[3][3], 1.0f);
		for (u32 row = 0; row < 3; ++row)
			EXPECT_EQ(m[row][3], 0.0f) << row;
		const CFloat4 d = m.TransformDirection(p);
		const CFloat4 pos = m.TransformPosition(p);
		const CFloat3 rotated = Rotate(q, p);
		ExpectNear3(CFloat3(d[0], d[1], d[2]), rotated, 2e-6f, "direction");
		ExpectNear3(CFloat3(pos[0], pos[1], pos[2]), rotated + t, 2e-6f, "position");
	}
}
