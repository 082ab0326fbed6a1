// A ribbon sample's first frame, played by the host and read back: one
// wide-line chain from x = -3 to 3 along the parabola y = 0.05 x^2 - 0.4,
// 0.24 wide (5.3 px), in the particles' colour, of 25 particles 0.25 apart
// (ribbon.qwfx) or of 600 particles 0.01 apart (ribbon600.qwfx, drawn by
// several work tasks on 8 workers). Coverage runs along the whole chain and
// no column between its ends is left empty: the segments meet.
#include "host_image_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace Flarewisp;

TEST(HostFrames, RibbonDrawsOneUnbrokenChain)
{
	const char	*path = getenv("QW_HOST_RIBBON_FRAME");
	if (path == nullptr || path[0] == '\0')
		GTEST_SKIP() << "QW_HOST_RIBBON_FRAME is not set";
	QwHostCheck::SImage	image;
	std::string			error;
	ASSERT_TRUE(QwHostCheck::ReadPng(path, image, error)) << path << ": " << error;
	ASSERT_EQ(image.m_Width, 256u);
	ASSERT_EQ(image.m_Height, 256u);
	// 256 px over a 60-degree view at distance 10: 128 / (10 tan 30) px per unit.
	const double	scale = 128.0 / (10.0 * std::tan(3.14159265358979 / 6.0));
	u32	first = image.m_Width, last = 0, wrongColour = 0;
	for (u32 x = 0; x < image.m_Width; ++x)
	{
		u32	covered = 0;
		for (u32 y = 0; y < image.m_Height; ++y)
		{
			if (!image.Covered(x, y))
				continue;
			++covered;
			const u8	*p = image.At(x, y);
			wrongColour += !(p[0] == 64 && p[1] == 191 && p[2] == 255 && p[3] == 255);
			// Within a few pixels of the parabola.
			const double	wx = (x + 0.5 - 128.0) / scale;
			const double	wy = (128.0 - (y + 0.5)) / scale;
			EXPECT_NEAR(wy, 0.05 * wx * wx - 0.4, 0.3) << x << ", " << y;
		}
		if (covered != 0)
		{
			first = x < first ? x : first;
			last = x;
		}
	}
	EXPECT_EQ(wrongColour, 0u);
	// 6 units along x (24 segments of 0.25, or 599 of 0.01), about the
	// centre (within the larger step, whatever the first self id).
	EXPECT_NEAR(last - first, 6.0 * scale, 3.0);
	EXPECT_NEAR(first, 128.0 - 3.0 * scale, 0.25 * scale + 2.0);
	// No gap: every column between the ends is covered, the whole width of
	// the line away from its tapered ends, in one region.
	for (u32 x = first + 2; x + 2 <= last; ++x)
	{
		u32	covered = 0;
		for (u32 y = 0; y < image.m_Height; ++y)
			covered += image.Covered(x, y) ? 1 : 0;
		EXPECT_GE(covered, 4u) << "column " << x;
	}
	EXPECT_EQ(QwHostCheck::RegionSizes(image).size(), 1u);
}
