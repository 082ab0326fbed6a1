// The particle scene against the stand-in: construction, the frame's update
// of the medium collection and of the instance cache, the matrix inverse it
// relies on, ray and sphere traces through Godot's physics, the material
// cache, destruction, and the caches used from the render thread while the
// main thread updates.
#include "qw_godot_env.h"

#include "internal/qw_scene.h"
#include "internal/qw_startup.h"

#include "kr_kernel.h"
#include "kr_mem.h"
#include "ps_mediums.h"
#include "ps_renderer_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include <godot/classes/array_mesh.hpp>
#include <godot/classes/physics_direct_space_state3d.hpp>

#include "standin/message_queue.hpp"
#include "standin/physics.hpp"
#include "standin/recorder.hpp"
#include "standin/rendering.hpp"
#include "standin/scene.hpp"

using namespace Flarewisp;

namespace
{
	const std::string	kSceneLabel = "|[Flarewisp] src/integration/internal/qw_scene|";
	// The notice a first off-main request for a material leaves. TakeErrors returns it with the
	// errors, so a test that causes it has to take it before TearDown checks for an empty list.
	const std::string	kOffMain = "W|Notify|src/integration/engine/qw_logs|[Godot] QWScene: material of a renderer requested off the main thread; created on the main thread|";

	using QwGodotTest::GodotRid;
	using QwGodotTest::StandinRid;

	// Values go in row by row, m[row][column], and elements past a short list stay zero. Value 13
	// (index 12) is m[3][0], so a translation sits in the last row. No more than 16 values may be
	// given.
	CFloat4x4	Matrix(std::initializer_list<float> values)
	{
		CFloat4x4	m(0.0f);
		u32			i = 0;
		for (float v : values)
		{
			m[i / 4][i % 4] = v;
			++i;
		}
		return m;
	}

	// A renderer of its own declaration (the renderer points at it).
	struct SRenderer
	{
		explicit SRenderer(bool diffuse)
		{
			if (diffuse)
			{
				SRendererProperty	p;
				p.m_Name = CStringId("Diffuse");
				p.m_Type = PropertyType_Bool;
				const u32	on[4] = { 1, 0, 0, 0 };
				p.SetValueRaw(on);
				m_Declaration.m_Properties.PushBack(std::move(p));
			}
			m_Renderer = CRendererDataBase::Create(Renderer_Billboard, m_Declaration);
		}
		// A copy's renderer would go on pointing at the declaration of the original, which may be
		// gone by then.
		SRenderer(const SRenderer &) = delete;

		// Declared before m_Renderer, so it is destroyed after it: this struct's reference to the
		// renderer is dropped while the declaration still exists.
		SRendererDeclaration	m_Declaration;
		PRendererDataBase		m_Renderer;
	};

	class SceneTest : public ::testing::Test
	{
	protected:
		static void	SetUpTestSuite() { ASSERT_TRUE(QwGodotTest::StartRuntime()); }
		static void	TearDownTestSuite() { QwGodotTest::StopRuntime(); }

		void	SetUp() override
		{
			m_Folder.Write(QWRendererMaterial::shader_path(0), "shader_type spatial;\n");
			m_World = standin::Ref<standin::World3D>(standin::create<standin::World3D>());
			m_Space = godot::Object::cast_to<godot::PhysicsDirectSpaceState3D>(godot::ObjectDB::get_instance(m_World->get_direct_space_state()->get_instance_id()));
			ASSERT_NE(m_Space, nullptr);
			// No physics space is set here: the scene starts without one, and the ray test relies
			// on that for its null case.
			m_Scene = Mem::New<QWScene>();
			ASSERT_NE(m_Scene, nullptr);
			QwGodotTest::TakeErrors();
		}

		void	TearDown() override
		{
			// A test that destroys the scene itself sets m_Scene to null, so it isn't destroyed
			// twice. The check after it catches the destructor's complaint as well: a test has to
			// free the instances it made.
			Mem::Delete(m_Scene);
			EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>());
		}

		godot::RID	NewMesh()
		{
			godot::Ref<godot::ArrayMesh>	mesh;
			mesh.instantiate();
			// The RID is valid as long as the mesh lives, so the fixture keeps a reference. Tests
			// find a mesh again by the order of creation: m_Meshes[0] is the first.
			m_Meshes.push_back(mesh);
			return mesh->get_rid();
		}

		standin::RID	ScenarioOf(const SQWSceneInstance *entry) const
		{
			return standin::Recorder::instance(StandinRid(entry->m_Instance))->scenario;
		}

		QwGodotTest::CResourceFolder				m_Folder;
		standin::Ref<standin::World3D>				m_World;
		godot::PhysicsDirectSpaceState3D			*m_Space = nullptr;
		std::vector<godot::Ref<godot::ArrayMesh>>	m_Meshes;
		QWScene										*m_Scene = nullptr;
	};
}

TEST_F(SceneTest, ConstructionAddsViewZeroAndTurnsBoundsOn)
{
	CParticleMediumCollection	*collection = m_Scene->MediumCollection();
	ASSERT_NE(collection, nullptr);
	EXPECT_EQ(collection->Scene(), m_Scene);
	EXPECT_FALSE(collection->OwnsScene());
	EXPECT_TRUE(collection->BoundsEnabled());
	EXPECT_EQ(collection->ViewCount(), 1u);
	EXPECT_NE(collection->View(0), nullptr);
	const TStridedMemoryView<const SQWSceneView>	views = m_Scene->SceneViews();
	ASSERT_EQ(views.Count(), 1u);
	EXPECT_EQ(views.Stride(), sizeof(SQWSceneView));
	const CFloat4x4	identity = CFloat4x4::Identity();
	EXPECT_EQ(std::memcmp(&views[0].m_CameraToWorld, &identity, sizeof(CFloat4x4)), 0);
	EXPECT_TRUE(views[0].m_Sort);
	EXPECT_EQ(views[0].m_ViewMode, 5u);
}

TEST_F(SceneTest, InverseOfTheCameraAndOfOtherMatrices)
{
	// In the third row the translation (3, 4, 5) is undone in turned axes: its negative, taken
	// through the inverse turn, is (-4, 3, -5), the last row of the expected matrix.
	const struct
	{
		const char	*m_What;
		CFloat4x4	m_Matrix;
		CFloat4x4	m_Inverse;
	} rows[] =
	{
		{ "identity", CFloat4x4::Identity(), CFloat4x4::Identity() },
		{ "scale 2", Matrix({ 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1 }), Matrix({ 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1 }) },
		{ "turn and move", Matrix({ 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1 }), Matrix({ 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, -4, 3, -5, 1 }) },
	};
	for (const auto &row : rows)
	{
		CFloat4x4	inverse;
		CFloat4x4::Inverse(row.m_Matrix, inverse);
		for (u32 r = 0; r < 4; ++r)
			for (u32 c = 0; c < 4; ++c)
				EXPECT_NEAR(inverse[r][c], row.m_Inverse[r][c], 1e-6f) << row.m_What << " " << r << "," << c;
	}
	// The second row is all zeros, so the determinant is 0. Inverse doesn't replace the result
	// with something usable: at least one element is infinite or NaN, and a caller has to expect
	// that.
	CFloat4x4	singular = Matrix({ 1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 0, 0, 0, 1 });
	CFloat4x4	inverse;
	CFloat4x4::Inverse(singular, inverse);
	bool	finite = true;
	for (u32 r = 0; r < 4; ++r)
		for (u32 c = 0; c < 4; ++c)
			finite &= std::isfinite(inverse[r][c]);
	EXPECT_FALSE(finite);
}

TEST_F(SceneTest, UpdateSetsViewZeroAndRunsTheCollectionAndARenderDetachesWhatItDidNotDraw)
{
	const CFloat4x4	view = Matrix({ 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1 });
	const CFloat4x4	viewProj = Matrix({ 1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, -1, 0, 0, -0.2f, 0 });
	CFloat4x4		inverse;
	// Computed by the same function the scene is expected to use, from the same input, which is
	// why the comparisons below can be bit by bit.
	CFloat4x4::Inverse(view, inverse);

	SQWSceneInstance	*drawn = m_Scene->GetOrCreateInstance(NewMesh());
	SQWSceneInstance	*idle = m_Scene->GetOrCreateInstance(NewMesh());
	ASSERT_TRUE(drawn != nullptr && idle != nullptr);
	EXPECT_EQ(m_Scene->GetOrCreateInstance(m_Meshes[0]->get_rid()), drawn);
	EXPECT_EQ(m_Scene->InstanceCount(), 2u);
	EXPECT_FALSE(drawn->Drawn());
	const godot::RID	scenario = GodotRid(m_World->get_scenario());
	m_Scene->AttachDrawn(*drawn, scenario);
	m_Scene->AttachDrawn(*idle, scenario);
	EXPECT_TRUE(drawn->Drawn());

	// Updates run the collection and leave the instances as they are.
	CParticleMediumCollection	*collection = m_Scene->MediumCollection();
	for (u32 frame = 0; frame < 3; ++frame)
	{
		m_Scene->Update(view, viewProj, 0.25f);
		// After the first update the count reads 0 while the time already is 0.25; after the third
		// they are 2 and 0.75. Steps of 0.25 are exact in binary.
		EXPECT_EQ(collection->UpdateCount(), frame);
		EXPECT_DOUBLE_EQ(collection->TotalTime(), 0.25 * (frame + 1));
		EXPECT_FALSE(collection->UpdatePending());
		// An update is not a rendered frame: idle is in its scenario still, because taking
		// instances out is left to DetachUndrawn.
		EXPECT_EQ(ScenarioOf(idle), m_World->get_scenario()) << frame;
	}
	EXPECT_EQ(std::memcmp(&m_Scene->SceneViews()[0].m_CameraToWorld, &inverse, sizeof(CFloat4x4)), 0);
	const SCollectionView	*collectionView = collection->View(0);
	ASSERT_NE(collectionView, nullptr);
	EXPECT_EQ(std::memcmp(&collectionView->m_ViewMatrix, &view, sizeof(CFloat4x4)), 0);
	EXPECT_EQ(std::memcmp(&collectionView->m_ViewProj, &viewProj, sizeof(CFloat4x4)), 0);
	EXPECT_EQ(std::memcmp(&collectionView->m_InvViewMatrix, &inverse, sizeof(CFloat4x4)), 0);
	EXPECT_EQ(collectionView->m_LODBias, 0.0f);

	// Rendered frames: an instance drawn in each stays, attached once; the
	// other leaves the first frame that does not draw it, detached, not freed.
	m_Scene->DetachUndrawn();
	// The DetachUndrawn just before ends the frame in which both were attached, so it takes
	// neither out but clears their marks. The calls are counted from here, after that.
	standin::Recorder::clear_server_calls();
	for (u32 frame = 0; frame < 3; ++frame)
	{
		m_Scene->AttachDrawn(*drawn, scenario);
		m_Scene->DetachUndrawn();
		EXPECT_EQ(ScenarioOf(drawn), m_World->get_scenario()) << frame;
		EXPECT_FALSE(ScenarioOf(idle).is_valid()) << frame;
		EXPECT_FALSE(drawn->Drawn());
	}
	EXPECT_FALSE(standin::Recorder::freed(StandinRid(idle->m_Instance)));
	// Attach and detach both go through instance_set_scenario. The three attaches of drawn find it
	// in that scenario already and cause no call, so the single one is idle leaving.
	size_t	attaches = 0;
	for (const standin::ServerCall &call : standin::Recorder::server_calls())
		attaches += call.method == "instance_set_scenario";
	EXPECT_EQ(attaches, 1u) << "the idle one's detach only";

	// A drawer that uses an instance again attaches it again, wherever it
	// draws; a frame drawn into another scenario detaches what it did not draw
	// from the first.
	const standin::RID	other = standin::RenderingServer::get()->scenario_create();
	m_Scene->AttachDrawn(*idle, GodotRid(other));
	m_Scene->DetachUndrawn();
	EXPECT_EQ(ScenarioOf(idle), other);
	EXPECT_FALSE(ScenarioOf(drawn).is_valid());

	// The RID is copied first, since the entry goes with FreeInstance.
	const godot::RID	instance = idle->m_Instance;
	m_Scene->FreeInstance(m_Meshes[1]->get_rid());
	EXPECT_TRUE(standin::Recorder::freed(StandinRid(instance)));
	// Freeing a mesh's instance again, or for a mesh that had none, changes nothing and reports
	// nothing.
	m_Scene->FreeInstance(m_Meshes[1]->get_rid());
	m_Scene->FreeInstance(NewMesh());
	EXPECT_EQ(m_Scene->InstanceCount(), 1u);
	m_Scene->FreeInstance(m_Meshes[0]->get_rid());
}

TEST_F(SceneTest, DestructionFreesTheInstancesLeftAndSaysSoOnce)
{
	const godot::RID	first = m_Scene->GetOrCreateInstance(NewMesh())->m_Instance;
	const godot::RID	second = m_Scene->GetOrCreateInstance(NewMesh())->m_Instance;
	Mem::Delete(m_Scene);
	m_Scene = nullptr;
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{ "~QWScene" + kSceneLabel + "FlarewispScene being destroyed, but some visual instances remain!!|" });
	EXPECT_TRUE(standin::Recorder::freed(StandinRid(first)));
	EXPECT_TRUE(standin::Recorder::freed(StandinRid(second)));
}

TEST_F(SceneTest, RaysAndSweepsGoThroughGodotsPhysics)
{
	standin::PhysicsSpace	&space = m_World->space();
	// Centre and half extents put the near face at z = -4; the box is on layer 1 with tag 11. The
	// sphere's near side is at x = 5 - 1 = 4, on layer 20 with tag 22.
	space.add_box({ 0, 0, -5 }, { 1, 1, 1 }, 1, 11);
	space.add_sphere({ 5, 0, 0 }, 1, 1u << 19, 22);

	constexpr u32	kRays = 7;
	alignas(16) CFloat4	origins[kRays], directions[kRays];
	float	radii[kRays] = {};
	u32		mask[kRays];
	const struct
	{
		CFloat3	m_Origin, m_Direction;
		float	m_Length, m_Radius;
		u32		m_Mask;
	} rays[kRays] =
	{
		{ CFloat3(0.0f), CFloat3(0, 0, -1), 10, 0, 1 },			// 0: the box
		{ CFloat3(0.0f), CFloat3(1, 0, 0), 10, 0, 1 },			// 1: the sphere
		{ CFloat3(0.0f), CFloat3(0, 1, 0), 10, 0, 1 },			// 2: nothing
		{ CFloat3(0.0f), CFloat3(0, 0, -1), 10, 0, 0 },			// 3: masked off
		{ CFloat3(0, 0, -3.5f), CFloat3(0, 0, -1), 0, 0, 1 },	// 4: no length, still asked
		{ CFloat3(0.0f), CFloat3(0, 0, -1), 10, 0.5f, 1 },		// 5: a sphere swept into the box
		{ CFloat3(0, 3, 0), CFloat3(0, 0, -1), 10, 0.5f, 1 },	// 6: a sphere that passes over it
	};
	for (u32 i = 0; i < kRays; ++i)
	{
		origins[i] = CFloat4(rays[i].m_Origin, 1.0f);
		// The length travels in w of the direction, beside a unit vector in xyz.
		directions[i] = CFloat4(rays[i].m_Direction, rays[i].m_Length);
		radii[i] = rays[i].m_Radius;
		mask[i] = rays[i].m_Mask;
	}
	SSweptPointsBounds	packet;
	packet.Build(TMemoryView<const CFloat4>(origins, kRays), TMemoryView<const CFloat4>(directions, kRays), TMemoryView<const u32>(mask, kRays));
	packet.m_Radii = TMemoryView<const float>(radii, kRays);

	alignas(16) float	distances[kRays];
	alignas(16) CFloat4	positions[kRays], normals[kRays];
	alignas(16) u64		firstTags[kRays], secondTags[kRays];
	SRayTraceResults	results;
	// Each result starts at a value no hit here would give, so a write to it, or the lack of one,
	// can be seen. The trace must leave the results of a ray that misses as they were.
	auto	reset = [&] {
		for (u32 i = 0; i < kRays; ++i)
		{
			distances[i] = 10.0f;
			positions[i] = normals[i] = CFloat4(99.0f);
			firstTags[i] = secondTags[i] = 77;
		}
		results.m_Count = kRays;
		results.m_Distances = distances;
		results.m_Positions = positions;
		results.m_Normals = normals;
		results.m_FirstTags = firstTags;
		results.m_SecondTags = secondTags;
	};
	auto	untouched = [&](u32 i) {
		return distances[i] == 10.0f && positions[i].x() == 99.0f && normals[i].x() == 99.0f && firstTags[i] == 77 && secondTags[i] == 77;
	};

	// No physics space yet.
	reset();
	m_Scene->RayTracePacket(nullptr, packet, results);
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{ "RayTracePacket|src/integration/internal/qw_scene|Parameter \"state\" is null.|" });
	for (u32 i = 0; i < kRays; ++i)
		EXPECT_TRUE(untouched(i)) << i;

	m_Scene->SetPhysicsSpace(m_Space);
	// The runtime's collision filter is the project's own value (0 from a
	// pack that declares none), never Godot's layers: every filter, and none,
	// sees the box on layer 1 and the sphere on layer 20 alike.
	const u32	filters[] = { 0, 1, 2 };
	for (const u32 *filter : { static_cast<const u32*>(nullptr), &filters[0], &filters[1], &filters[2] })
	{
		SCOPED_TRACE(filter != nullptr ? std::to_string(*filter) : std::string("none"));
		const s64	rayCalls = standin::Recorder::calls("PhysicsDirectSpaceState3D::intersect_ray").total;
		const s64	castCalls = standin::Recorder::calls("PhysicsDirectSpaceState3D::cast_motion").total;
		reset();
		m_Scene->RayTracePacket(filter, packet, results);
		// Of the seven rays, 0, 1, 2 and 4 are asked as rays, 5 and 6 as sweeps, and 3 is skipped
		// because its mask is 0: 4 + 2 + 1.
		EXPECT_EQ(standin::Recorder::calls("PhysicsDirectSpaceState3D::intersect_ray").total - rayCalls, 4);
		EXPECT_EQ(standin::Recorder::calls("PhysicsDirectSpaceState3D::cast_motion").total - castCalls, 2);
		EXPECT_FLOAT_EQ(distances[0], 4.0f);
		EXPECT_EQ(positions[0].xyz(), CFloat3(0, 0, -4));
		EXPECT_EQ(normals[0].xyz(), CFloat3(0, 0, 1));
		EXPECT_EQ(positions[0].w(), 99.0f);
		EXPECT_EQ(firstTags[0], 11u);
		EXPECT_EQ(secondTags[0], 0u);
		EXPECT_FLOAT_EQ(distances[1], 4.0f);
		EXPECT_EQ(firstTags[1], 22u);
		EXPECT_EQ(normals[1].xyz(), CFloat3(-1, 0, 0));
		// Ray 4 counts among the queries but has no length and hits nothing. In ray 6 the sphere's
		// lowest point is y = 3 - 0.5 = 2.5, above the box's top at 1.
		for (u32 i : { 2u, 3u, 4u, 6u })
			EXPECT_TRUE(untouched(i)) << i;
		// The sweep stops half a unit before the box, and touches it at z = -4.
		EXPECT_NEAR(distances[5], 3.5f, 1e-3f);
		// The position is the contact point, not the sphere's centre: the centre stops at z = -3.5
		// and the radius adds the other 0.5. The distance is the centre's way, 3.5.
		EXPECT_NEAR(positions[5].z(), -4.0f, 1e-3f);
		EXPECT_NEAR(normals[5].z(), 1.0f, 1e-3f);
		EXPECT_EQ(firstTags[5], 11u);
		EXPECT_EQ(secondTags[5], 0u);
	}

	// Without radii every ray is a ray; without optional arrays only distances are written.
	packet.m_Radii = TMemoryView<const float>();
	reset();
	results.m_Positions = results.m_Normals = nullptr;
	results.m_FirstTags = results.m_SecondTags = nullptr;
	m_Scene->RayTracePacket(nullptr, packet, results);
	// Ray 5 is a plain ray now and reaches the face itself, 4 instead of 3.5.
	EXPECT_FLOAT_EQ(distances[5], 4.0f);
	EXPECT_EQ(positions[5].x(), 99.0f);
	EXPECT_EQ(firstTags[5], 77u);
	results.m_Count = 0;
	m_Scene->RayTracePacket(nullptr, packet, results);
	m_Scene->SetPhysicsSpace(nullptr);
}

TEST_F(SceneTest, MaterialRecordsAreBuiltOnceOnTheMainThread)
{
	const SRenderer	renderer(true);
	const s64		loads = standin::Recorder::calls("ResourceLoader::load").total;
	const QWRendererMaterial	*record = m_Scene->GetOrCreateMaterial(renderer.m_Renderer.Get());
	ASSERT_NE(record, nullptr);
	EXPECT_NE(record, &m_Scene->DefaultMaterial());
	EXPECT_TRUE(record->material.is_valid());
	EXPECT_EQ(record->features, QWRendererMaterial::FEATURE_DIFFUSE);
	const s64	loaded = standin::Recorder::calls("ResourceLoader::load").total - loads;
	EXPECT_GE(loaded, 1);
	EXPECT_EQ(m_Scene->GetOrCreateMaterial(renderer.m_Renderer.Get()), record);
	EXPECT_EQ(standin::Recorder::calls("ResourceLoader::load").total - loads, loaded);
	// Null for a null renderer, not the default record, so a caller must check for both.
	EXPECT_EQ(m_Scene->GetOrCreateMaterial(nullptr), nullptr);

	// The default record has a new record's values and no material.
	const QWRendererMaterial	&fallback = m_Scene->DefaultMaterial();
	EXPECT_TRUE(fallback.material.is_null());
	EXPECT_EQ(fallback.roughness, 1.0f);
	EXPECT_EQ(fallback.atlas_mv_strength[0], 1.0f);
	EXPECT_EQ(fallback.atlas_mv_strength[1], 1.0f);
	EXPECT_EQ(fallback.features, 0u);
}

TEST_F(SceneTest, ARecordKeepsItsRendererSoAReusedAddressNeverGetsAnOldRecord)
{
	// Renderers of alternating kinds, each freed by its owner before the next
	// is made: the allocator may hand the next one the same address.
	for (u32 i = 0; i < 6; ++i)
	{
		const bool					diffuse = i % 2 == 0;
		const CRendererDataBase		*raw = nullptr;
		{
			const SRenderer	renderer(diffuse);
			raw = renderer.m_Renderer.Get();
			// If records were found by address alone and did not hold the renderer, round 1 could
			// get the address of round 0 and its record, and features would show FEATURE_DIFFUSE
			// where 0 is expected.
			const QWRendererMaterial	*record = m_Scene->GetOrCreateMaterial(raw);
			ASSERT_NE(record, nullptr);
			EXPECT_EQ(record->features, diffuse ? u32(QWRendererMaterial::FEATURE_DIFFUSE) : 0u) << i;
		}
		// Only the record holds it now, so its address stays taken.
		EXPECT_EQ(raw->RefCount(), 1u) << i;
	}
}

TEST_F(SceneTest, RenderThreadLookupsAndInsertsWhileTheMainThreadUpdates)
{
	const SRenderer	known(true);
	const SRenderer	late(false);
	// Made on the main thread before the others start, so the render thread finds it in the cache
	// from its first round.
	const QWRendererMaterial	*record = m_Scene->GetOrCreateMaterial(known.m_Renderer.Get());
	std::vector<godot::RID>		meshes;
	for (int i = 0; i < 8; ++i)
		meshes.push_back(NewMesh());
	const standin::CallCount	loads = standin::Recorder::calls("ResourceLoader::load");
	const CFloat4x4				identity = CFloat4x4::Identity();

	std::atomic<bool>	stop{ false };
	std::atomic<u32>	mismatches{ 0 };
	std::thread			render([&] {
		u32	round = 0;
		// At least 64 rounds run even if the main thread ends first, so each of the 8 meshes comes
		// up 8 times or more and the instance count checked later is certain.
		while (!stop.load(std::memory_order_acquire) || round < 64)
		{
			if (m_Scene->GetOrCreateMaterial(known.m_Renderer.Get()) != record)
				mismatches.fetch_add(1);
			// The drawer's side: its instance, made on first use, then marked.
			SQWSceneInstance	*entry = m_Scene->GetOrCreateInstance(meshes[round % meshes.size()]);
			if (entry == nullptr || !entry->m_Instance.is_valid())
				mismatches.fetch_add(1);
			else
				entry->MarkDrawn();
			++round;
		}
	});
	std::thread	worker([&] {
		// A miss off the main thread: the default record, twice, one warning.
		for (int i = 0; i < 2; ++i)
			if (m_Scene->GetOrCreateMaterial(late.m_Renderer.Get()) != &m_Scene->DefaultMaterial())
				mismatches.fetch_add(1);
	});
	for (int frame = 0; frame < 32; ++frame)
		m_Scene->Update(identity, identity, 1.0f / 60.0f);
	// The release pairs with the acquire in the loop. Both threads are joined before the checks,
	// so the results are final.
	stop.store(true, std::memory_order_release);
	render.join();
	worker.join();
	EXPECT_EQ(mismatches.load(), 0u);
	EXPECT_EQ(m_Scene->InstanceCount(), meshes.size());
	// Two misses for the same renderer leave one notice, and no load was made on the worker.
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{ kOffMain });
	EXPECT_EQ(standin::Recorder::calls("ResourceLoader::load").off_main, loads.off_main);

	// The deferred call builds the record on the main thread.
	EXPECT_GE(standin::MessageQueue::flush(), 1u);
	// The flush above ran the deferred call, so this request finds the real record. The default
	// record handed out earlier wasn't changed into it: callers have to ask again.
	const QWRendererMaterial	*built = m_Scene->GetOrCreateMaterial(late.m_Renderer.Get());
	EXPECT_NE(built, &m_Scene->DefaultMaterial());
	EXPECT_TRUE(built->material.is_valid());
	EXPECT_GT(standin::Recorder::calls("ResourceLoader::load").total, loads.total);
	for (const godot::RID &mesh : meshes)
		m_Scene->FreeInstance(mesh);
}

TEST_F(SceneTest, DeferredRecordsOfGoneRenderersOrScenesAreNotBuilt)
{
	const s64	loads = standin::Recorder::calls("ResourceLoader::load").total;
	{
		// The thread is joined inside the block, so the request is queued before the renderer's
		// owner goes. The flush still runs the one call, which finds the renderer gone and loads
		// nothing.
		SRenderer	dropped(false);
		std::thread([&] { m_Scene->GetOrCreateMaterial(dropped.m_Renderer.Get()); }).join();
	}
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{ kOffMain });
	EXPECT_EQ(standin::MessageQueue::flush(), 1u);
	EXPECT_EQ(standin::Recorder::calls("ResourceLoader::load").total, loads);

	// A call still queued when its scene goes finds no scene.
	const SRenderer	renderer(false);
	std::thread([&] { m_Scene->GetOrCreateMaterial(renderer.m_Renderer.Get()); }).join();
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{ kOffMain });
	// The queued call survives the scene, so it must not reach it through a bare pointer; flush
	// runs it and no load follows.
	Mem::Delete(m_Scene);
	m_Scene = nullptr;
	EXPECT_EQ(standin::MessageQueue::flush(), 1u);
	EXPECT_EQ(standin::Recorder::calls("ResourceLoader::load").total, loads);
}
