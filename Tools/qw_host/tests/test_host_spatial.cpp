// A spatial-layer effect played as the host plays it (neighbours.qwfx:
// sixteen particles on a grid one unit apart insert themselves into a layer
// and count who lies within 1.1, themselves included; the count sets their
// size). Played from its source, which the host compiles without a compile
// configuration, the queries run: every particle finds its neighbours. A
// bake keeps them too, and only a project that switches spatial layers off
// folds them to nothing.
#include "host_sample_bake.h"
#include "host_drawn_quads.h"
#include "host_scene.h"
#include "host_test_files.h"

#include "ps_project_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwHost;
	using namespace QwHostCheck;

	constexpr float	kSizePerNeighbour = 0.04f;		// the sample's s = 0.04 * n

	// The particles of the 4 x 4 grid within 1.1 of (x, y), the point itself
	// included: 3 at a corner, 4 on an edge, 5 inside.
	u32		GridNeighbours(float x, float y)
	{
		u32	count = 0;
		for (u32 i = 0; i < 16; ++i)
		{
			const float	dx = float(i % 4) - 1.5f - x, dy = float(i / 4) - 1.5f - y;
			count += dx * dx + dy * dy <= 1.1f * 1.1f ? 1u : 0u;
		}
		return count;
	}

	// Plays `path` for three frames; in each frame after the first, every
	// particle's size is its neighbour count times 0.04 (`found`) or 0 (the
	// queries folded). The first frame queries what no stage inserted yet.
	void	ExpectNeighbours(const std::string &path, bool found)
	{
		CHostScene	scene;
		ASSERT_TRUE(scene.Read(path.c_str(), stderr) && scene.Start(stderr));
		PlayFrames(scene, 3, [found](const std::vector<SQuad> &quads, u32 frame)
		{
			ASSERT_EQ(quads.size(), 16u);
			for (const SQuad &q : quads)
			{
				const u32	expected = found && frame > 1 ? GridNeighbours(q.m_X, q.m_Y) : 0u;
				EXPECT_NEAR(q.m_Half, kSizePerNeighbour * float(expected), 1e-5f) << "particle at " << q.m_X << ", " << q.m_Y;
			}
		});
	}

	std::string	Sample() { return std::string(QW_HOST_SAMPLES_DIR) + "/neighbours.qwfx"; }

	class HostSpatial : public ::testing::Test
	{
	protected:
		void	TearDown() override
		{
			CProjectSettings::SetEnableSpatialLayers(true);
		}

		// The sample baked as the host bakes it, into the test's folder.
		std::string	Bake(const char *name)
		{
			const std::string	source = Sample();
			const std::string	baked = m_Root + "/" + name + ".qwb";
			QwHostCheck::BakeSample(source, baked);
			return baked;
		}

		const QwHostCheck::CTestFolder	m_Folder{"qw_host_spatial"};
		const std::string	&m_Root = m_Folder.Path();
	};
}

TEST_F(HostSpatial, PlayedSourceFindsItsNeighbours)
{
	ExpectNeighbours(Sample(), true);
}

TEST_F(HostSpatial, OnlyAProjectWithoutSpatialLayersFoldsTheQueries)
{
	ExpectNeighbours(Bake("default"), true);
	CProjectSettings::SetEnableSpatialLayers(false);
	const std::string	off = Bake("off");
	CProjectSettings::SetEnableSpatialLayers(true);
	ExpectNeighbours(off, false);
}
