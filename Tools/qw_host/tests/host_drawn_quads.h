// The billboards one frame of a scene draws, read back from the triangles
// the host's renderer captures: one quad per particle (four vertices each),
// seen from (0, 0, 10) towards the origin, so that x and y are the world's.
// Shared by the in-process tests that check where particles land, how large
// they are and in which colour they are drawn.
#pragma once

#include "host_camera.h"
#include "host_capture.h"
#include "host_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace QwHostCheck
{
	struct SQuad
	{
		float	m_X, m_Y;		// the centre
		float	m_Half;			// half the side: the particle's size
		Flarewisp::CFloat4	m_Color;	// of its first vertex (white for a batch without colours)
	};

	// The quads of one frame, in the order the batches drew them.
	inline std::vector<SQuad>	DrawnQuads(QwHost::CHostScene &scene)
	{
		using namespace Flarewisp;
		std::vector<SQuad>	quads;
		QwHost::SCamera	camera;
		EXPECT_TRUE(QwHost::BuildCamera(CFloat3(0.0f, 0.0f, 10.0f), CFloat3(0.0f), 60.0f, 64, 64, camera));
		QwHost::CTriangleCapture	capture;
		EXPECT_TRUE(scene.Renderer().RenderFrame(camera, capture));
		for (u32 b = 0; b < capture.BatchCount(); ++b)
		{
			const auto	positions = capture.Positions(b);
			const auto	colors = capture.Colors(b);
			EXPECT_EQ(positions.Count() % 4, 0u);
			for (u32 v = 0; v + 4 <= positions.Count(); v += 4)
			{
				float	lo[2] = { positions[v].x(), positions[v].y() }, hi[2] = { lo[0], lo[1] };
				for (u32 k = v; k < v + 4; ++k)
				{
					lo[0] = std::min(lo[0], positions[k].x()); hi[0] = std::max(hi[0], positions[k].x());
					lo[1] = std::min(lo[1], positions[k].y()); hi[1] = std::max(hi[1], positions[k].y());
				}
				const CFloat4	color = v < colors.Count() ? colors[v] : CFloat4(1.0f);
				quads.push_back({ 0.5f * (lo[0] + hi[0]), 0.5f * (lo[1] + hi[1]), 0.5f * (hi[0] - lo[0]), color });
			}
		}
		return quads;
	}
}
