// Euler angles to quaternion: axis order, renormalisation, no wrapping, NaNs.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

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
