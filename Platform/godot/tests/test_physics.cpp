// Physics queries through the bindings: rays against boxes, spheres and
// planes with masks and exclusions, sphere casts and rest contacts, and
// queries from worker threads.
#include <cmath>
#include <thread>

#include <godot/classes/physics_direct_space_state3d.hpp>
#include <godot/classes/physics_ray_query_parameters3d.hpp>
#include <godot/classes/physics_shape_query_parameters3d.hpp>
#include <godot/classes/sphere_shape3d.hpp>
#include <godot/classes/window.hpp>
#include <godot/classes/world3d.hpp>

#include "godot_test_support.hpp"

using godot::Ref;
using godot::Vector3;

namespace
{
	class GodotPhysics : public ::testing::Test
	{
	protected:
		// A fatal assertion here keeps the test body from running, so the tests use m_State
		// without a null check. The space state is created on the engine side; looking its
		// instance id up in ObjectDB yields the bindings' object for that same state.
		void	SetUp() override
		{
			ASSERT_TRUE(godot_test::in_process());
			standin::ErrorLog::clear();
			m_World = standin::Ref<standin::World3D>(standin::create<standin::World3D>());
			standin::PhysicsSpace	&space = m_World->space();
			m_Box = space.add_box({ 0, 0, -5 }, { 1, 1, 1 }, 1, 11);
			space.add_sphere({ 5, 0, 0 }, 1, 2, 22);
			space.add_plane({ 0, 1, 0 }, -10, 4, 33);
			godot::Object	*state = godot::ObjectDB::get_instance(m_World->get_direct_space_state()->get_instance_id());
			m_State = godot::Object::cast_to<godot::PhysicsDirectSpaceState3D>(state);
			ASSERT_NE(m_State, nullptr);
		}

		// Builds a new parameter object for each call, so concurrent callers share nothing but
		// m_State. The defaults accept every layer and exclude no body.
		godot::Dictionary	ray(const Vector3 &p_from, const Vector3 &p_to, uint32_t p_mask = 0xFFFFFFFFu,
								const godot::TypedArray<godot::RID> &p_exclude = godot::TypedArray<godot::RID>())
		{
			return m_State->intersect_ray(godot::PhysicsRayQueryParameters3D::create(p_from, p_to, p_mask, p_exclude));
		}

		// The motion matters to cast_motion; the rest queries below pass a zero motion and use the
		// position alone.
		Ref<godot::PhysicsShapeQueryParameters3D>	sphere_query(float p_radius, const Vector3 &p_at, const Vector3 &p_motion)
		{
			Ref<godot::SphereShape3D>	sphere;
			sphere.instantiate();
			sphere->set_radius(p_radius);
			Ref<godot::PhysicsShapeQueryParameters3D>	query;
			query.instantiate();
			query->set_shape(sphere);
			query->set_transform(godot::Transform3D(godot::Basis(), p_at));
			query->set_motion(p_motion);
			query->set_collision_mask(0xFFFFFFFFu);
			return query;
		}

		standin::Ref<standin::World3D>		m_World;
		standin::RID						m_Box;
		godot::PhysicsDirectSpaceState3D	*m_State = nullptr;
	};
}

TEST_F(GodotPhysics, RaysHitTheNearestBodyInTheMaskOutsideTheExclusions)
{
	struct Case
	{
		const char	*what;
		Vector3		from, to;
		uint32_t	mask;
		int64_t		collider;	// 0: a miss
		Vector3		position, normal;
	};
	// The box reaches from z = -6 to -4, so a ray down -z enters at -4, and one that ends at -3.5
	// misses. The sphere's near side is at x = 5 - 1 = 4. A ray that starts inside the box reports
	// no hit.
	const Case	kCases[] = {
		{ "box face", { 0, 0, 0 }, { 0, 0, -10 }, 0xFFFFFFFFu, 11, { 0, 0, -4 }, { 0, 0, 1 } },
		{ "box outside the mask", { 0, 0, 0 }, { 0, 0, -10 }, 2, 0, {}, {} },
		{ "sphere", { 0, 0, 0 }, { 10, 0, 0 }, 0xFFFFFFFFu, 22, { 4, 0, 0 }, { -1, 0, 0 } },
		{ "plane", { 0.5f, 0, 0 }, { 0.5f, -20, 0 }, 4, 33, { 0.5f, -10, 0 }, { 0, 1, 0 } },
		{ "too short", { 0, 0, 0 }, { 0, 0, -3.5f }, 0xFFFFFFFFu, 0, {}, {} },
		{ "from inside the box", { 0, 0, -5 }, { 0, 0, -20 }, 1, 0, {}, {} },
		{ "length 0", { 0, 0, -3 }, { 0, 0, -3 }, 0xFFFFFFFFu, 0, {}, {} },
	};
	for (const Case &c : kCases)
	{
		SCOPED_TRACE(c.what);
		const godot::Dictionary	hit = ray(c.from, c.to, c.mask);
		// A miss is an empty dictionary, so there are no keys to read.
		if (!c.collider)
		{
			EXPECT_TRUE(hit.is_empty());
			continue;
		}
		EXPECT_EQ(int64_t(hit["collider_id"]), c.collider);
		EXPECT_EQ(Vector3(hit["position"]), c.position);
		EXPECT_EQ(Vector3(hit["normal"]), c.normal);
		EXPECT_TRUE(godot::RID(hit["rid"]).is_valid());
	}
	// The box is the one body on this path, so excluding it must leave a miss even with every mask
	// bit set.
	godot::TypedArray<godot::RID>	exclude;
	exclude.push_back(godot_test::bindings_rid(m_Box));
	EXPECT_TRUE(ray({ 0, 0, 0 }, { 0, 0, -10 }, 0xFFFFFFFFu, exclude).is_empty());
}

TEST_F(GodotPhysics, SphereCastsStopAtTheFirstContactAndRestInfoFindsIt)
{
	// A sphere of radius 0.5 moving 10 down -z meets the box face z = -4 at 0.35.
	const godot::PackedFloat32Array	fractions = m_State->cast_motion(sphere_query(0.5f, { 0, 0, 0 }, { 0, 0, -10 }));
	ASSERT_EQ(fractions.size(), 2);
	EXPECT_NEAR(fractions[0], 0.35f, 1e-4f);
	EXPECT_NEAR(fractions[1], 0.35f, 1e-4f);
	// The first fraction is the last free position and the second the first touching one, so they
	// must differ although both are near 0.35.
	EXPECT_LT(fractions[0], fractions[1]);
	// Placed at the second fraction, near z = -3.5, the sphere just touches the box; the first
	// fraction would leave it short of contact.
	const godot::Dictionary	rest = m_State->get_rest_info(sphere_query(0.5f, { 0, 0, -10 * fractions[1] }, {}));
	ASSERT_FALSE(rest.is_empty());
	EXPECT_EQ(int64_t(rest["collider_id"]), 11);
	const Vector3	point = rest["point"];
	EXPECT_NEAR(point.z, -4.0f, 1e-3f);
	EXPECT_EQ(Vector3(rest["normal"]), Vector3(0, 0, 1));

	// At y = 3 the sphere reaches down to 2.5, above the box top at y = 1, so the whole motion is
	// free.
	const godot::PackedFloat32Array	free_path = m_State->cast_motion(sphere_query(0.5f, { 0, 3, 0 }, { 0, 0, -10 }));
	EXPECT_EQ(free_path[0], 1.0f);
	EXPECT_EQ(free_path[1], 1.0f);
	// At z = -3.6 the sphere reaches to -4.1, already 0.1 inside the box, so both fractions are 0
	// even though the motion leads away from it.
	const godot::PackedFloat32Array	touching = m_State->cast_motion(sphere_query(0.5f, { 0, 0, -3.6f }, { 0, 0, 1 }));
	EXPECT_EQ(touching[0], 0.0f);
	EXPECT_EQ(touching[1], 0.0f);
	EXPECT_TRUE(m_State->get_rest_info(sphere_query(0.5f, { 0, 3, 0 }, {})).is_empty());
	EXPECT_TRUE(godot_test::take_error_texts().empty());
}

TEST_F(GodotPhysics, WorkerThreadsMayQueryAndAreCounted)
{
	// Taken as a baseline, because the test compares the growth of the counter and not its
	// absolute value.
	const standin::CallCount	before = standin::Recorder::calls("PhysicsDirectSpaceState3D::intersect_ray");
	std::vector<std::thread>	workers;
	std::atomic<int>			hits{ 0 };
	// Four workers of 50 rays give 200 hits. The workers count into an atomic and leave the
	// assertions to the main thread.
	for (int t = 0; t < 4; ++t)
		workers.emplace_back([&] {
			for (int i = 0; i < 50; ++i)
				if (!ray({ 0, 0, 0 }, { 0, 0, -10 }).is_empty())
					hits.fetch_add(1);
		});
	// The lambdas hold references to locals of this test, so the threads must end before hits is
	// read and before the scope closes.
	for (std::thread &worker : workers)
		worker.join();
	EXPECT_EQ(hits.load(), 200);
	const standin::CallCount	after = standin::Recorder::calls("PhysicsDirectSpaceState3D::intersect_ray");
	EXPECT_EQ(after.off_main - before.off_main, 200);
}
