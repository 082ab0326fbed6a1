// Two instances of one effect in one scene, played as the host plays it from
// a sample's source and from its bake: what each instance is given reaches
// the scripts of its own particles.
// - timescale.qwfx draws one particle per instance at the instance's
//   position moved along x by `effect.timeScale()`, sized by `effect.age()`:
//   an instance at 0.5 draws at x 0.5 and ages half as fast as real time,
//   one at 2.0 draws at x 2 and ages twice as fast.
// - local_frame.qwfx draws one particle two units up the emitter's own
//   vertical axis, taken to the world by a transform node: it turns and
//   moves with its instance.
#include "host_sample_bake.h"
#include "host_drawn_quads.h"
#include "host_scene.h"
#include "host_test_files.h"

#include "ps_effect.h"
#include "ps_effect_instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwHost;
	using namespace QwHostCheck;

	constexpr float	kDt = 1.0f / 60.0f;

	struct SSecondInstance
	{
		SEffectStartArgs	m_Start;
		float				m_TimeScale = 1.0f;
	};

	// Plays `path` for `frames` frames with the scene's own instance (started
	// at the origin, its time scale set once it runs) and a second one
	// (its time scale set before it starts); the quads drawn then, by
	// increasing x.
	std::vector<SQuad>	PlayTwoInstances(const std::string &path, float firstTimeScale, const SSecondInstance &second, u32 frames)
	{
		CHostScene	scene;
		EXPECT_TRUE(scene.Read(path.c_str(), stderr) && scene.Start(stderr)) << path;
		if (scene.Instance() == nullptr)
			return {};
		scene.Instance()->SetTimeScale(firstTimeScale);
		PParticleEffectInstance	instance = scene.Effect()->Instantiate(&scene.Collection());
		EXPECT_NE(instance, nullptr);
		if (instance == nullptr)
			return {};
		instance->SetTimeScale(second.m_TimeScale);
		EXPECT_TRUE(instance->Start(second.m_Start));
		for (u32 frame = 0; frame < frames; ++frame)
		{
			scene.Collection().UpdateDt(kDt);
			scene.Collection().UpdateFence(CEvent::Infinite);
		}
		std::vector<SQuad>	quads = DrawnQuads(scene);
		std::sort(quads.begin(), quads.end(), [](const SQuad &a, const SQuad &b) { return a.m_X < b.m_X; });
		instance->KillImmediate();
		return quads;
	}

	class HostInstances : public ::testing::Test
	{
	protected:

		// The sample's source, then its bake as the host bakes it.
		std::vector<std::string>	SourceAndBake(const char *name)
		{
			const std::string	source = QwHostCheck::SamplePath(name);
			const std::string	baked = m_Root + "/" + name + ".qwb";
			QwHostCheck::BakeSample(source, baked);
			return { source, baked };
		}

		const QwHostCheck::CTestFolder	m_Folder{"qw_host_instances"};
		const std::string	&m_Root = m_Folder.Path();
	};
}

TEST_F(HostInstances, EachInstanceRunsItsParticlesAtItsOwnTimeScale)
{
	constexpr u32	kFrames = 30;
	constexpr float	kSizePerSecond = 0.1f;		// the sample's s = 0.1 * effect.age()
	SSecondInstance	second;
	second.m_Start.m_Position = CFloat3(0.0f, 2.0f, 0.0f);
	second.m_TimeScale = 2.0f;
	for (const std::string &path : SourceAndBake("timescale"))
	{
		SCOPED_TRACE(path);
		const std::vector<SQuad>	quads = PlayTwoInstances(path, 0.5f, second, kFrames);
		ASSERT_EQ(quads.size(), 2u);
		const struct { float m_Scale; float m_Y; }	expected[] = { { 0.5f, 0.0f }, { second.m_TimeScale, 2.0f } };
		for (u32 i = 0; i < 2; ++i)
		{
			SCOPED_TRACE(expected[i].m_Scale);
			EXPECT_NEAR(quads[i].m_X, expected[i].m_Scale, 1e-4f);
			EXPECT_NEAR(quads[i].m_Y, expected[i].m_Y, 1e-4f);
			// The instance's age: its scale times the real time played, give
			// or take the frame between its start and its first update.
			const float	scaledFrame = kSizePerSecond * expected[i].m_Scale * kDt;
			EXPECT_NEAR(quads[i].m_Half, scaledFrame * float(kFrames), scaledFrame * 1.01f);
		}
	}
}

TEST_F(HostInstances, TransformNodeFollowsEachInstancesFrame)
{
	// The second instance three units along x, turned a quarter about z: its
	// vertical axis points to -x.
	const float		h = std::sqrt(0.5f);
	SSecondInstance	second;
	second.m_Start.m_Position = CFloat3(3.0f, 0.0f, 0.0f);
	second.m_Start.m_Orientation = CQuaternion(0.0f, 0.0f, h, h);
	for (const std::string &path : SourceAndBake("local_frame"))
	{
		SCOPED_TRACE(path);
		const std::vector<SQuad>	quads = PlayTwoInstances(path, 1.0f, second, 3);
		ASSERT_EQ(quads.size(), 2u);
		EXPECT_NEAR(quads[0].m_X, 0.0f, 1e-4f);
		EXPECT_NEAR(quads[0].m_Y, 2.0f, 1e-4f);
		EXPECT_NEAR(quads[1].m_X, 1.0f, 1e-4f);
		EXPECT_NEAR(quads[1].m_Y, 0.0f, 1e-4f);
	}
}
