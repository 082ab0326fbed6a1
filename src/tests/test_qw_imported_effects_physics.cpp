// Imported samples of the host that query Godot's physics, played by
// emitters over a floor of the stand-in's physics space: what the scene
// queries of a script are answered, whatever the length of the direction a
// script passes, and from how many workers at once.
//
// fall drops four particles in a row (x = -1.5 to 1.5) from 3 above its
// effect, each stopped by a ray straight down as far as it has fallen: it
// comes to rest on whatever the scene has below it.
#include "qw_imported_effect_helpers.h"

#include "standin/physics.hpp"

namespace
{
	using QwImportedEffects::Edited;

	constexpr const char	*kFallQuery = "scene.intersect(p0, float3(0.0, -1.0, 0.0), fall)";

	// A floor of 10 x 10 whose top is at y = 0, under the emitters at the
	// origin, taken away with the test.
	class CFloor
	{
	public:
		CFloor() : m_Space(standin::SceneTree::get()->get_root()->get_world_3d()->space())
		{
			m_Space.add_box({ 0, -0.5, 0 }, { 5, 0.5, 5 });
		}
		~CFloor() { m_Space.clear(); }

	private:
		standin::PhysicsSpace	&m_Space;
	};

	// The sample with its query replaced, and as many particles as the
	// first's `count` (four at a time).
	std::string	FallWith(const std::string &sample, const std::string &query, uint32_t count = 4)
	{
		std::vector<std::pair<std::string, std::string>>	edits = { { kFallQuery, query } };
		if (count != 4)
		{
			std::string	times = "Times = {\n";
			for (uint32_t i = 0; i < count; ++i)
				times += "\t\t0.0,\n";
			edits.push_back({ "Times = {\n\t\t0.0000000e+00,\n\t\t0.0000000e+00,\n\t\t0.0000000e+00,\n\t\t0.0000000e+00,\n\t}", times + "\t}" });
		}
		return Edited(sample, edits);
	}
}

// A script's direction need not be unit length: scene.intersect(p, v,
// length(v) * dt) passes a velocity. The scene is handed a unit direction,
// so a short one reaches as far as the length asks and a long one no
// further, and a sweep reports the distance the sphere travels. Each
// variant plays at its own z over the floor; a second in, every particle
// has fallen further than the 3 down to the floor (twice as far as a ray
// of half the length reaches), and rests on it: rays at their centre, the
// spheres of radius 0.25 on their bottom.
TEST_F(ImportedEffectTest, SceneQueriesStopParticlesOnTheFloorWhateverTheLengthOfTheirDirection)
{
	const CFloor	floor;
	const struct { const char *m_Name; const char *m_Query; float m_Rest; } variants[] =
	{
		{ "fall_ray_short.qwfx", "scene.intersect(p0, float3(0.0, -0.5, 0.0), fall)", 0.0f },
		{ "fall_ray_long.qwfx", "scene.intersect(p0, float3(0.0, -2.0, 0.0), fall)", 0.0f },
		{ "fall_sweep_short.qwfx", "scene.sweepSphere(p0, float3(0.0, -0.5, 0.0), fall, 0.25)", 0.25f },
		{ "fall_sweep_long.qwfx", "scene.sweepSphere(p0, float3(0.0, -2.0, 0.0), fall, 0.25)", 0.25f },
	};
	std::multiset<SPoint>	resting;
	float					z = -3.0f;
	for (const auto &v : variants)
	{
		const godot::Ref<godot::QWEffect>	effect = Import(v.m_Name, FallWith(Sample("fall.qwfx"), v.m_Query));
		ASSERT_TRUE(effect.is_valid()) << v.m_Name;
		Emitter(effect, nullptr, { 0, 0, z });
		for (const float x : { -1.5f, -0.5f, 0.5f, 1.5f })
			resting.insert(Rounded(x, v.m_Rest, z));
		z += 2.0f;
	}
	for (const int frames : { 60, 60 })
	{
		Frames(frames);
		EXPECT_EQ(Billboards(), resting);
	}
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// 2400 particles over several pages (three of 1024) fall on the floor, their
// pages evolved by several workers at once: Godot's space is asked one query
// at a time, and every particle rests on the floor. Without the scene's
// physics lock the stand-in's space reports queries from several threads at
// once at this count already; more particles would only slow the
// sanitizers' run.
TEST_F(ImportedEffectTest, PagesEvolvedAtOnceQueryThePhysicsSpaceOneAtATime)
{
	const CFloor	floor;
	constexpr uint32_t	kParticles = 2400;
	const godot::Ref<godot::QWEffect>	effect = Import("fall_many.qwfx", FallWith(Sample("fall.qwfx"), kFallQuery, kParticles));
	ASSERT_TRUE(effect.is_valid());
	Emitter(effect);
	const int64_t	raysBefore = standin::Recorder::calls("PhysicsDirectSpaceState3D::intersect_ray").total;
	Frames(60);
	const std::multiset<SPoint>	drawn = Billboards();
	EXPECT_EQ(drawn.size(), size_t(kParticles));
	for (const float x : { -1.5f, -0.5f, 0.5f, 1.5f })
		EXPECT_EQ(drawn.count(Rounded(x, 0, 0)), size_t(kParticles / 4)) << x;
	EXPECT_GT(standin::Recorder::calls("PhysicsDirectSpaceState3D::intersect_ray").total - raysBefore, int64_t(kParticles) * 59);
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// With Godot's physics on a thread of its own, the space cannot be queried
// while the frame updates (Godot steps it then): the queries are refused
// with one message, and the particles fall as through an empty scene.
TEST_F(ImportedEffectTest, ASeparatePhysicsThreadIsRefusedWithOneMessage)
{
	const CFloor	floor;
	// The setting takes a restart, as Godot's own: the plug-in reads it as it starts.
	standin::ProjectSettings::get()->set_setting("physics/3d/run_on_separate_thread", standin::Variant(true));
	QwGodotTest::LeavePlugin();
	ASSERT_TRUE(QwGodotTest::EnterPlugin(true, true));
	standin::MessageQueue::flush();
	Frames(1);
	QwGodotTest::TakeErrors();
	const godot::Ref<godot::QWEffect>	effect = Import("fall.qwfx");
	ASSERT_TRUE(effect.is_valid());
	Emitter(effect);
	const int64_t	raysBefore = standin::Recorder::calls("PhysicsDirectSpaceState3D::intersect_ray").total;
	Frames(60);
	const std::multiset<SPoint>	drawn = Billboards();
	ASSERT_EQ(drawn.size(), 4u);
	for (const SPoint &p : drawn)
		EXPECT_LT(p.y, -1.0f);
	EXPECT_EQ(standin::Recorder::calls("PhysicsDirectSpaceState3D::intersect_ray").total, raysBefore);
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>{ "RayTracePacket|src/integration/internal/qw_scene|"
		"Flarewisp scene queries are not answered while \"physics/3d/run_on_separate_thread\" is on: Godot steps its physics space on its own thread "
		"while the particles update. Particles do not collide; turn the setting off for them to.|" });
}
