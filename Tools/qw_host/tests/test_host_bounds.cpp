// The bounds of compiled samples played as the host plays them: loaded from
// their source, compiled for the CPU VM, simulated frame by frame and drawn
// through the host's render side. A medium's box is what an engine culls by;
// it must hold everything drawn every frame, and not only in the frames that
// spawn.
#include "host_scene.h"

#include "ps_mediums.h"
#include "ps_descriptor.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
	using namespace Flarewisp;
	using namespace QwHost;

	// The medium of the scene's one layer with renderers.
	CParticleMedium	*RenderedMedium(CParticleMediumCollection &collection)
	{
		CParticleMedium	*found = nullptr;
		u32				count = 0;
		collection.LockMediumsRead();
		for (const PParticleMedium &medium : collection.MediumsLocked())
		{
			if (medium->Descriptor() != nullptr && medium->Descriptor()->RendererCount() != 0)
			{
				found = medium.Get();
				++count;
			}
		}
		collection.UnlockMediumsRead();
		return count == 1 ? found : nullptr;
	}

	bool	Inside(const CAABB &box, const CFloat3 &p)
	{
		for (u32 c = 0; c < 3; ++c)
		{
			if (!(box.m_Min[c] <= p[c] && p[c] <= box.m_Max[c]))
				return false;
		}
		return true;
	}
}

// A burst spawns once and then only evolves: in every one of 60 frames its
// medium's box and expanded box hold every vertex the frame draws. Drift's
// one particle moves right, grid16's sixteen stand still.
TEST(HostBounds, BurstsKeepBoundsThatHoldWhatIsDrawn)
{
	const struct { const char *m_Sample; u32 m_Quads; }	samples[] = { { "drift.qwfx", 1 }, { "grid16.qwfx", 16 } };
	for (const auto &sample : samples)
	{
		SCOPED_TRACE(sample.m_Sample);
		const std::string	path = std::string(QW_HOST_SAMPLES_DIR) + "/" + sample.m_Sample;
		CHostScene	scene;
		ASSERT_TRUE(scene.Read(path.c_str(), stderr) && scene.Start(stderr));
		SCamera	camera;
		ASSERT_TRUE(BuildCamera(CFloat3(0.0f, 0.0f, 10.0f), CFloat3(0.0f), 60.0f, 64, 64, camera));
		CTriangleCapture	capture;
		for (u32 frame = 1; frame <= 60; ++frame)
		{
			SCOPED_TRACE(frame);
			scene.Collection().UpdateDt(1.0f / 60.0f);
			scene.Collection().UpdateFence(CEvent::Infinite);
			const CParticleMedium	*medium = RenderedMedium(scene.Collection());
			ASSERT_NE(medium, nullptr);
			ASSERT_NE(medium->Storage(), nullptr);
			ASSERT_EQ(medium->Storage()->ParticleCount(), sample.m_Quads);
			ASSERT_TRUE(scene.Renderer().RenderFrame(camera, capture));
			u32	vertices = 0;
			for (u32 b = 0; b < capture.BatchCount(); ++b)
			{
				for (const CFloat3 &p : capture.Positions(b))
				{
					ASSERT_TRUE(Inside(medium->Bounds(), p)) << p.x() << ", " << p.y() << ", " << p.z();
					ASSERT_TRUE(Inside(medium->ExpandedBounds(), p)) << p.x() << ", " << p.y() << ", " << p.z();
					++vertices;
				}
			}
			ASSERT_EQ(vertices, 4 * sample.m_Quads);
		}
	}
}
