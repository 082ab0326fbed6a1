// Frames the host wrote for the samples, read back and measured. Each case
// reads the frame named by an environment variable the CTest run sets after
// playing the sample; run on its own (no variable) the case is skipped.
#include "host_grid_check.h"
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

// The host's own first frame of the grid16 sample.
TEST(HostFrames, Grid16ShowsSixteenOrangeSquares)
{
	QwHostCheck::SImage	image;
	if (!ReadFrame("QW_HOST_GRID16_FRAME", image))
		GTEST_SKIP() << "QW_HOST_GRID16_FRAME is not set";
	QwHostCheck::ExpectGrid16Frame(image);
}
