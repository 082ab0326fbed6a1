// What the host sets on a running instance, read back by its effect's scripts,
// played from a sample's source and from its bake:
// - teleport.qwfx draws one particle whose green is 1 while
//   `effect.isTeleporting()`, else 0: a teleport the host requests shows in
//   the update that follows the request, and only in that one.
// - view_lod.qwfx draws one particle at the origin sized 0.1 plus the level
//   of detail of its position (`sim.lodQueryPoint`: the distance to the
//   camera, with the instance's LOD bias), red the level of its page
//   (`sim.lod()`: distance, behind-the-camera and out-of-frustum biases and
//   the instance's bias), green 0.5 + 0.5 `effect.lodBias()`.
#include "host_drawn_quads.h"
#include "host_sample_bake.h"
#include "host_scene.h"
#include "host_test_files.h"

#include "ps_effect_instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwHost;
	using namespace QwHostCheck;

	constexpr float	kDt = 1.0f / 60.0f;

	// The particles of one frame after an update seen from `position`
	// towards `target`, drawn as seen from (0, 0, 10).
	std::vector<SQuad>	Frame(CHostScene &scene, const CFloat3 &position = CFloat3(0.0f, 0.0f, 10.0f), const CFloat3 &target = CFloat3(0.0f))
	{
		SCamera	camera;
		EXPECT_TRUE(BuildCamera(position, target, 60.0f, 64, 64, camera));
		EXPECT_TRUE(scene.Update(camera, kDt));
		return DrawnQuads(scene);
	}

	// The distance term of the default level-of-detail settings (distances 5
	// to 200 in the square root of the distance).
	float	DistanceLOD(float d) { return std::clamp((std::sqrt(d) - std::sqrt(5.0f)) / (std::sqrt(200.0f) - std::sqrt(5.0f)), 0.0f, 1.0f); }

	class HostInstanceControls : public ::testing::Test
	{
	protected:
		const CTestFolder	m_Folder{"qw_host_instance_controls"};
		const std::string	&m_Root = m_Folder.Path();
	};
}

TEST_F(HostInstanceControls, ATeleportShowsInTheUpdateAfterItsRequestOnly)
{
	// Before each update: no call, a request to teleport or not to.
	enum ECall { None, Teleport, Stay };
	const struct { ECall m_Call; bool m_Teleporting; }	frames[] =
	{
		{ None, false }, { Teleport, true }, { None, false }, { None, false },
		{ Teleport, true }, { Teleport, true }, { Stay, false }, { None, false },
	};
	// A moving instance has its transforms looked at every update; a static
	// one only in the update that follows a request.
	for (const bool isStatic : { false, true })
	for (const std::string &path : SourceAndBake(SamplePath("teleport"), m_Root))
	{
		SCOPED_TRACE(::testing::Message() << path << (isStatic ? ", static" : ", moving"));
		CHostScene	scene;
		ASSERT_TRUE(scene.Read(path.c_str(), stderr) && scene.Start(stderr));
		if (isStatic)
			scene.Instance()->SetStaticMask(CParticleEffectInstance::StaticMask_Bits);
		for (u32 f = 0; f < QW_ARRAY_COUNT(frames); ++f)
		{
			SCOPED_TRACE(::testing::Message() << "frame " << f);
			if (frames[f].m_Call != None)
				scene.Instance()->SetTeleport(frames[f].m_Call == Teleport);
			const std::vector<SQuad>	quads = Frame(scene);
			ASSERT_EQ(quads.size(), 1u);
			EXPECT_EQ(quads[0].m_Color.y(), frames[f].m_Teleporting ? 1.0f : 0.0f);
		}
	}
}

TEST_F(HostInstanceControls, LevelsOfDetailFollowTheCameraAndTheInstanceBias)
{
	const float	d30 = DistanceLOD(30.0f), d100 = DistanceLOD(100.0f);
	const struct { const char *m_Name; CFloat3 m_Camera; CFloat3 m_Target; float m_Bias; float m_PointLOD; float m_PageLOD; }	cases[] =
	{
		{ "near", CFloat3(0.0f, 0.0f, 3.0f), CFloat3(0.0f), 0.0f, 0.0f, 0.0f },
		{ "at 30", CFloat3(0.0f, 0.0f, 30.0f), CFloat3(0.0f), 0.0f, d30, d30 },
		{ "at 100", CFloat3(0.0f, 100.0f, 0.0f), CFloat3(0.0f), 0.0f, d100, d100 },
		{ "at 300", CFloat3(300.0f, 0.0f, 0.0f), CFloat3(0.0f), 0.0f, 1.0f, 1.0f },
		{ "at 30, looking aside", CFloat3(0.0f, 0.0f, 30.0f), CFloat3(30.0f, 0.0f, 30.0f), 0.0f, d30, d30 + 0.4f },
		{ "at 30, looking away", CFloat3(0.0f, 0.0f, 30.0f), CFloat3(0.0f, 0.0f, 60.0f), 0.0f, d30, d30 + 0.7f },
		{ "at 30, biased", CFloat3(0.0f, 0.0f, 30.0f), CFloat3(0.0f), 0.25f, d30 + 0.25f, d30 + 0.25f },
		{ "near, biased down", CFloat3(0.0f, 0.0f, 3.0f), CFloat3(0.0f), -0.5f, 0.0f, 0.0f },
	};
	for (const std::string &path : SourceAndBake(SamplePath("view_lod"), m_Root))
	{
		for (const auto &c : cases)
		{
			SCOPED_TRACE(::testing::Message() << path << ", " << c.m_Name);
			CHostScene	scene;
			ASSERT_TRUE(scene.Read(path.c_str(), stderr) && scene.Start(stderr));
			scene.Instance()->SetLODBias(c.m_Bias);
			// A page's level is computed at the end of an update and read by the next.
			std::vector<SQuad>	quads;
			for (u32 frame = 0; frame < 3; ++frame)
				quads = Frame(scene, c.m_Camera, c.m_Target);
			ASSERT_EQ(quads.size(), 1u);
			// The square roots of the levels are approximate (12 bits), and a
			// page's bounds take in its particles' size, a little nearer.
			EXPECT_NEAR(quads[0].m_Half, 0.1f + c.m_PointLOD, 2e-3f) << "sim.lodQueryPoint";
			EXPECT_NEAR(quads[0].m_Color.x(), c.m_PageLOD, 1e-2f) << "sim.lod";
			EXPECT_NEAR(quads[0].m_Color.y(), 0.5f + 0.5f * c.m_Bias, 1e-6f) << "effect.lodBias";
		}
	}
}
