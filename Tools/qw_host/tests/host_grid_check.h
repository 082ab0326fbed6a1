// What the grid16 sample's first frame shows at 256 x 256 from the default
// camera: 16 separate squares of side 2 x 0.25 / (10 tan 30) x 128 = 11.09 px
// (121 to 144 pixels as they fall on the pixel grid) on the projected grid
// points, every covered pixel exactly the particles' (255, 128, 64, 255),
// the whole symmetric about the image centre. Shared by the rasteriser's
// test and the checker of the host's own frame.
#pragma once

#include "host_image_check.h"

#include <gtest/gtest.h>

namespace QwHostCheck
{
	inline void	ExpectGrid16Frame(const SImage &image)
	{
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
		const std::vector<u64>	regions = RegionSizes(image);
		ASSERT_EQ(regions.size(), 16u);
		for (u64 size : regions)
		{
			EXPECT_GE(size, 121u);
			EXPECT_LE(size, 144u);
		}
		const SCoverage	coverage = Measure(image);
		EXPECT_NEAR(coverage.m_CentroidX, 128.0, 0.5);
		EXPECT_NEAR(coverage.m_CentroidY, 128.0, 0.5);
	}
}
