// The host's camera as the effect's scripts see it, played from a sample's
// source and from its bake (view_camera.qwfx: one particle placed each frame
// halfway between view 0's position and the origin, its green 0.25 times
// view.count()). The scene's view follows the camera frame by frame, and a
// play through the player's options (--camera) draws that particle at the
// centre of the frame, the same from any camera as far from the look-at point.
#include "host_drawn_quads.h"
#include "host_image_check.h"
#include "host_player.h"
#include "host_sample_bake.h"
#include "host_scene.h"
#include "host_test_files.h"
#include "qw_captured_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwHost;
	using namespace QwHostCheck;

	class HostViews : public ::testing::Test
	{
	protected:
		const CTestFolder	m_Folder{"qw_host_views"};
		const std::string	&m_Root = m_Folder.Path();
	};
}

TEST_F(HostViews, ScriptsSeeTheCameraOfEachFrame)
{
	const CFloat3	cameras[] = { CFloat3(0.0f, 0.0f, 10.0f), CFloat3(0.0f, 0.0f, 10.0f), CFloat3(6.0f, 0.0f, 8.0f), CFloat3(-2.0f, 4.0f, 1.0f) };
	for (const std::string &path : SourceAndBake(SamplePath("view_camera"), m_Root))
	{
		SCOPED_TRACE(path);
		CHostScene	scene;
		ASSERT_TRUE(scene.Read(path.c_str(), stderr) && scene.Start(stderr));
		for (const CFloat3 &position : cameras)
		{
			SCOPED_TRACE(::testing::Message() << "camera at " << position.x() << ", " << position.y() << ", " << position.z());
			SCamera	camera;
			ASSERT_TRUE(BuildCamera(position, CFloat3(0.0f), 60.0f, 64, 64, camera));
			ASSERT_TRUE(scene.Update(camera, 1.0f / 60.0f));
			const std::vector<SQuad>	quads = DrawnQuads(scene);
			ASSERT_EQ(quads.size(), 1u);
			EXPECT_NEAR(quads[0].m_X, 0.5f * position.x(), 1e-4f);
			EXPECT_NEAR(quads[0].m_Y, 0.5f * position.y(), 1e-4f);
			EXPECT_NEAR(quads[0].m_Z, 0.5f * position.z(), 1e-4f);
			EXPECT_NEAR(quads[0].m_Color.y(), 0.25f, 1e-6f) << "one view";
		}
	}
}

TEST_F(HostViews, PlayedFromAnyCameraTheParticleDrawsAtTheFrameCentre)
{
	const CFloat3	cameras[] = { CFloat3(0.0f, 0.0f, 10.0f), CFloat3(6.0f, 0.0f, 8.0f), CFloat3(0.0f, -10.0f, 0.0f) };
	for (const std::string &path : SourceAndBake(SamplePath("view_camera"), m_Root))
	{
		std::vector<u8>	first;
		for (u32 c = 0; c < 3; ++c)
		{
			SCOPED_TRACE(::testing::Message() << path << ", camera " << c);
			const std::string	out = m_Root + "/frames_" + std::to_string(c);
			SPlayOptions	options;
			options.m_EffectPath = path.c_str();
			options.m_OutFolder = out.c_str();
			options.m_Frames = 2;
			options.m_Camera = cameras[c];
			QwTest::CCapturedStream	stdOut, errors;
			ASSERT_EQ(PlayEffect(options, stdOut.File(), errors.File()), 0) << errors.Text();

			SImage		frame;
			std::string	error;
			ASSERT_TRUE(ReadPng((out + "/frame_0001.png").c_str(), frame, error)) << error;
			const SCoverage	coverage = Measure(frame);
			// A square of 0.5 units on each side of the centre, 5 units away
			// under a 60 degree field of view, on 256 pixels.
			EXPECT_NEAR(double(coverage.m_Covered), 44.0 * 44.0, 2.0 * 4.0 * 44.0);
			EXPECT_NEAR(coverage.m_CentroidX, 128.0, 0.5);
			EXPECT_NEAR(coverage.m_CentroidY, 128.0, 0.5);
			EXPECT_NEAR(coverage.m_Mean[0], 255.0, 0.5);
			EXPECT_NEAR(coverage.m_Mean[1], 64.0, 1.0);
			EXPECT_NEAR(coverage.m_Mean[2], 0.0, 0.5);
			if (c == 0)
				first = frame.m_Pixels;
			else
				EXPECT_TRUE(frame.m_Pixels == first) << "another frame than from the first camera";
		}
	}
}
