// Frames the host wrote for the samples, read back and measured. Each case
// reads the frame named by an environment variable the CTest run sets after
// playing the sample; run on its own (no variable) the case is skipped.
#include "host_image_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace Flarewisp;

namespace
{
	// The frame of `variable`, read; false (case skipped) when unset.
	bool	ReadFrame(const char *variable, QwHostCheck::SImage &image)
	{
		const char	*path = getenv(variable);
		if (path == nullptr || path[0] == '\0')
			return false;
		std::string	error;
		EXPECT_TRUE(QwHostCheck::ReadPng(path, image, error)) << path << ": " << error;
		return image.m_Width != 0;
	}
}

// 16 particles at z = 0 on a 4 x 4 grid one unit apart, size 0.25, seen from
// 10 units with a 60 degree fov at 256 x 256: each is a square of about
// 11.09 px a side, so 121 to 144 pixels depending on where it falls on the
// pixel grid, every one of them the particle's colour over opaque black.
TEST(HostFrames, Grid16ShowsSixteenOrangeSquares)
{
	QwHostCheck::SImage	image;
	if (!ReadFrame("QW_HOST_GRID16_FRAME", image))
		GTEST_SKIP() << "QW_HOST_GRID16_FRAME is not set";
	ASSERT_EQ(image.m_Width, 256u);
	ASSERT_EQ(image.m_Height, 256u);
	u64	wrongColour = 0;
	for (u32 y = 0; y < image.m_Height; ++y)
		for (u32 x = 0; x < image.m_Width; ++x)
		{
			const u8	*p = image.At(x, y);
			if (image.Covered(x, y) && !(p[0] == 255 && p[1] == 128 && p[2] == 64 && p[3] == 255))
				++wrongColour;
		}
	EXPECT_EQ(wrongColour, 0u);
	const std::vector<u64>	regions = QwHostCheck::RegionSizes(image);
	ASSERT_EQ(regions.size(), 16u);
	for (u64 size : regions)
	{
		EXPECT_GE(size, 121u);
		EXPECT_LE(size, 144u);
	}
	// Symmetric about the centre of the image.
	const QwHostCheck::SCoverage	c = QwHostCheck::Measure(image);
	EXPECT_NEAR(c.m_CentroidX, 128.0, 1.0);
	EXPECT_NEAR(c.m_CentroidY, 128.0, 1.0);
}
