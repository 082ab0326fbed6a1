// What the host sets on a running instance, read back by its effect's scripts,
// played from a sample's source and from its bake:
// - teleport.qwfx draws one particle whose green is 1 while
//   `effect.isTeleporting()`, else 0: a teleport the host requests shows in
//   the update that follows the request, and only in that one.
#include "host_drawn_quads.h"
#include "host_sample_bake.h"
#include "host_scene.h"
#include "host_test_files.h"

#include "ps_effect_instance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwHost;
	using namespace QwHostCheck;

	constexpr float	kDt = 1.0f / 60.0f;

	// The particles of one frame seen from (0, 0, 10) after an update from there.
	std::vector<SQuad>	Frame(CHostScene &scene)
	{
		SCamera	camera;
		EXPECT_TRUE(BuildCamera(CFloat3(0.0f, 0.0f, 10.0f), CFloat3(0.0f), 60.0f, 64, 64, camera));
		EXPECT_TRUE(scene.Update(camera, kDt));
		return DrawnQuads(scene);
	}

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
