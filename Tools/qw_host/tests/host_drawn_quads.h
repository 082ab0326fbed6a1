// The billboards one frame of a scene draws, read back from the triangles
// the host's renderer captures: one quad per particle (four vertices each,
// with the colour they were given), seen from (0, 0, 10) towards the origin,
// so that x and y are the world's.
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
		float	m_Z = 0.0f;		// the centre's depth
		Flarewisp::CFloat4	m_Color = Flarewisp::CFloat4(1.0f);	// of its first vertex (white when the batch has none)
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
				CFloat3	lo = positions[v], hi = lo;
				for (u32 k = v; k < v + 4; ++k)
				{
					for (u32 c = 0; c < 3; ++c)
					{
						lo[c] = std::min(lo[c], positions[k][c]);
						hi[c] = std::max(hi[c], positions[k][c]);
					}
				}
				SQuad	quad = { 0.5f * (lo.x() + hi.x()), 0.5f * (lo.y() + hi.y()), 0.5f * (hi.x() - lo.x()) };
				quad.m_Z = 0.5f * (lo.z() + hi.z());
				if (v < colors.Count())
					quad.m_Color = colors[v];
				quads.push_back(quad);
			}
		}
		return quads;
	}

	// `frames` updates of 1/60 s, each waited for.
	inline void	AdvanceFrames(QwHost::CHostScene &scene, Flarewisp::u32 frames)
	{
		for (Flarewisp::u32 frame = 0; frame < frames; ++frame)
		{
			scene.Collection().UpdateDt(1.0f / 60.0f);
			scene.Collection().UpdateFence(Flarewisp::CEvent::Infinite);
		}
	}

	// `frames` updates as AdvanceFrames makes them; after each, `check` gets
	// the frame's quads and its number (from 1), under a trace naming it.
	template<typename _Check>
	void	PlayFrames(QwHost::CHostScene &scene, Flarewisp::u32 frames, _Check check)
	{
		for (Flarewisp::u32 frame = 1; frame <= frames; ++frame)
		{
			SCOPED_TRACE(frame);
			AdvanceFrames(scene, 1);
			check(DrawnQuads(scene), frame);
		}
	}
}
