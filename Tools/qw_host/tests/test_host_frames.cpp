// Frames the host wrote for the samples, read back and measured. Each case
// reads the frame named by an environment variable the CTest run sets after
// playing the sample; run on its own (no variable) the case is skipped.
#include "host_grid_check.h"
#include "host_image_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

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

// The host's own first frame of the grid16 sample.
TEST(HostFrames, Grid16ShowsSixteenOrangeSquares)
{
	QwHostCheck::SImage	image;
	if (!ReadFrame("QW_HOST_GRID16_FRAME", image))
		GTEST_SKIP() << "QW_HOST_GRID16_FRAME is not set";
	QwHostCheck::ExpectGrid16Frame(image);
}

// The drift sample's particle moves 1 unit right in 60 frames of 1/60 s: at
// 256 x 256 from the default camera its centroid moves 1 / (10 tan 30) x 128
// = 22.17 px right, and not up or down.
TEST(HostFrames, DriftMovesRightByOneUnitInASecond)
{
	QwHostCheck::SImage	first, last;
	if (!ReadFrame("QW_HOST_DRIFT_FIRST", first) || !ReadFrame("QW_HOST_DRIFT_LAST", last))
		GTEST_SKIP() << "QW_HOST_DRIFT_FIRST and QW_HOST_DRIFT_LAST are not set";
	const QwHostCheck::SCoverage	a = QwHostCheck::Measure(first), b = QwHostCheck::Measure(last);
	ASSERT_GT(a.m_Covered, 0u);
	ASSERT_GT(b.m_Covered, 0u);
	EXPECT_NEAR(a.m_CentroidX, 128.0, 0.5);
	EXPECT_NEAR(b.m_CentroidX - a.m_CentroidX, 128.0 / (10.0 * tan(M_PI / 6.0)), 1.0);
	EXPECT_NEAR(b.m_CentroidY, a.m_CentroidY, 0.5);
	EXPECT_NEAR(b.m_Mean[0], 255.0, 0.01);		// white throughout
}

// The blend samples: a half-transparent red square (side 22 px) in front of
// an opaque blue one twice its size (side 40 px, one unit further). Sorted,
// the blue one is drawn first and the red one blends over it; unsorted, the
// red one comes first and the blue one fails the depth test under it.
TEST(HostFrames, BlendShowsSortedTransparencyOrTheDepthTest)
{
	struct SCase
	{
		const char	*m_Variable;
		u8			m_Centre[4];
	};
	const SCase	cases[] =
	{
		{ "QW_HOST_BLEND_FRAME", { 128, 0, 128, 255 } },
		{ "QW_HOST_BLEND_UNSORTED_FRAME", { 128, 0, 0, 255 } },
	};
	u32	checked = 0;
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Variable);
		QwHostCheck::SImage	image;
		if (!ReadFrame(c.m_Variable, image))
			continue;
		++checked;
		ASSERT_EQ(image.m_Width, 256u);
		ASSERT_EQ(image.m_Height, 256u);
		const u8	*centre = image.At(128, 128);
		EXPECT_EQ(std::vector<u8>(centre, centre + 4), std::vector<u8>(c.m_Centre, c.m_Centre + 4));
		// The blue ring outside the red square, on both axes and both sides.
		const u32	ring[4][2] = { { 128, 112 }, { 128, 144 }, { 112, 128 }, { 144, 128 } };
		for (const auto &xy : ring)
		{
			const u8	*p = image.At(xy[0], xy[1]);
			EXPECT_EQ(std::vector<u8>(p, p + 4), std::vector<u8>({ 0, 0, 255, 255 })) << xy[0] << ", " << xy[1];
		}
		const std::vector<u64>	regions = QwHostCheck::RegionSizes(image);
		EXPECT_EQ(regions.size(), 1u);
		EXPECT_NEAR(double(QwHostCheck::Measure(image).m_Covered), 40.3 * 40.3, 2.0 * 41.0);
	}
	if (checked == 0)
		GTEST_SKIP() << "QW_HOST_BLEND_FRAME and QW_HOST_BLEND_UNSORTED_FRAME are not set";
}
