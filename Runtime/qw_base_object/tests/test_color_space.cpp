/*
 * Checks color conversions against hand-worked values and by converting there and back. Exact
 * comparison is used where the result should be bit-identical, and a tolerance where rounding
 * enters. Alpha is carried in the fourth component and is expected to come through unchanged.
 */
#include "hbo_color_space.h"

#include <gtest/gtest.h>

using namespace Flarewisp;

namespace
{
	void	ExpectNear(const CFloat4 &a, const CFloat4 &b, float eps = 1e-6f)
	{
		for (u32 i = 0; i < 4; ++i)
			EXPECT_NEAR(a[i], b[i], eps) << i;
	}
}

TEST(ColorSpace, HSV)
{
	// Grey: hue and saturation 0, value the grey level.
	const CFloat4	grey = ColorSpace::RGBToHSV(CFloat4(0.4f, 0.4f, 0.4f, 0.5f));
	EXPECT_EQ(grey, CFloat4(0.0f, 0.0f, 0.4f, 0.5f));
	// Hues wrap: 1.25 and -0.75 are 0.25.
	const CFloat4	quarter = ColorSpace::HSVToRGB(CFloat4(0.25f, 1, 1, 1));
	EXPECT_EQ(ColorSpace::HSVToRGB(CFloat4(1.25f, 1, 1, 1)), quarter);
	EXPECT_EQ(ColorSpace::HSVToRGB(CFloat4(-0.75f, 1, 1, 1)), quarter);
	// Value is not clamped above.
	EXPECT_EQ(ColorSpace::HSVToRGB(CFloat4(0, 1, 2, 1)), CFloat4(2, 0, 0, 1));
	// Primaries and a round trip.
	ExpectNear(ColorSpace::RGBToHSV(CFloat4(0, 1, 0, 1)), CFloat4(1.0f / 3.0f, 1, 1, 1));
	ExpectNear(ColorSpace::RGBToHSV(CFloat4(0, 0, 1, 1)), CFloat4(2.0f / 3.0f, 1, 1, 1));
	const CFloat4	c(0.2f, 0.7f, 0.4f, 0.3f);
	ExpectNear(ColorSpace::HSVToRGB(ColorSpace::RGBToHSV(c)), c);
	// Offsets and scales.
	ExpectNear(ColorSpace::OffsetHSV(CFloat4(1, 0, 0, 1), 1.0f / 3.0f, 0, 0), CFloat4(0, 1, 0, 1), 1e-5f);
	// Red has hue 0, saturation 1 and value 1; scaling by (0, 0, 0.5) leaves saturation 0 and
	// value 0.5, a mid grey.
	ExpectNear(ColorSpace::ScaleHSV(CFloat4(1, 0, 0, 1), CFloat3(0, 0, 0.5f)), CFloat4(0.5f, 0.5f, 0.5f, 1));
}

TEST(ColorSpace, OpponentLuminanceAndSRGB)
{
	const CFloat4	c(0.2f, 0.7f, 0.4f, 0.3f);
	const CFloat4	o = ColorSpace::RGBToOpponent(c);
	// The third component is the channel mean, (0.2 + 0.7 + 0.4) / 3.
	ExpectNear(o, CFloat4(0.2f, -0.4f, 1.3f / 3.0f, 0.3f));
	ExpectNear(ColorSpace::OpponentToRGB(o), c);
	EXPECT_FLOAT_EQ(ColorSpace::Luminance(CFloat3(1, 1, 1)), 0.212671f + 0.71516f + 0.072169f);
	// 0.04045 takes the linear branch.
	EXPECT_EQ(ColorSpace::SRGBToLinear(0.04045f), 0.04045f * 0.07739938f);
	// 0.5 lies above the linear branch, so a tolerance is needed.
	EXPECT_NEAR(ColorSpace::SRGBToLinear(0.5f), 0.214041f, 1e-5f);
	EXPECT_NEAR(ColorSpace::LinearToSRGB(ColorSpace::SRGBToLinear(0.5f)), 0.5f, 1e-5f);
	EXPECT_EQ(ColorSpace::LinearToSRGB(0.001f), 0.001f * 12.92f);
	// Only the color channels are converted; alpha 0.25 stays.
	EXPECT_EQ(ColorSpace::SRGBToLinear(CFloat4(1, 1, 1, 0.25f)).w(), 0.25f);
}
