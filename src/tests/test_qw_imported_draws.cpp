// What a frame of imported effects gives Godot's rendering server, read back
// from the stand-in: the mesh each mesh particle draws and where, the box a
// MultiMesh is culled by, the order of transparent batches, a batch that
// stops drawing, and the calls of frames in which nothing changed.
//
// The plug-in's own effects (effects/), of the material mesh.qwma (whose
// features "MeshAtlas" and "MeshLOD" a renderer may add):
// - mesh_atlas: three layers of three particles at its effect plus
//   (10 i, row, 0), coloured (0.25 i, 0.5, 1, 1), drawing "rocks.fbx":
//   "Named" (row 0) with "MeshAtlas" and "General.MeshID" i, "Levelled"
//   (row 10) with "MeshLOD" and "MeshLOD.LOD" i, "Whole" (row 20) with
//   neither;
// - meshes: three particles of "cube.fbx", scaled (1 + i, 0.5, 2) and turned;
// and sort_offset (with billboard_offset.qwma, the host's billboard material
// exporting "Transparent.CameraSortOffset"): two alpha-blended billboards
// side by side at one depth, "Behind" (x - 1) of offset 2 and "Ahead" (x + 1)
// of 0.
#include "qw_imported_effect_helpers.h"

#include "standin/meshes.hpp"

#include <algorithm>
#include <map>

namespace
{
	// The three meshes of "rocks.fbx", each a triangle of its own shape, and
	// the nodes that place them: mesh 0 at (1, 0, 0) under a root node at
	// (0, 0, 2), mesh 1 scaled by 2 at the root, mesh 2 at (0, 3, 0) under the
	// first root. Mesh k's vertices: (0, 0, 0), (1 + k, 0, 0), (0, 1, 0).
	std::vector<SPoint>	RockVertices(int k)
	{
		return { { 0, 0, 0 }, { 1.0f + float(k), 0, 0 }, { 0, 1, 0 } };
	}

	// Where the file puts mesh k's vertices, worked out by hand.
	std::vector<SPoint>	PlacedRock(int k)
	{
		std::vector<SPoint>	out;
		for (const SPoint &v : RockVertices(k))
		{
			if (k == 0)
				out.push_back(Rounded(v.x + 1, v.y, v.z + 2));
			else if (k == 1)
				out.push_back(Rounded(2 * v.x, 2 * v.y, 2 * v.z));
			else
				out.push_back(Rounded(v.x, v.y + 3, v.z + 2));
		}
		return out;
	}

	void	RegisterRocks(const char *resPath)
	{
		std::vector<standin::Ref<standin::ImporterMesh>>	meshes;
		for (int k = 0; k < 3; ++k)
		{
			std::vector<standin::Vector3>	triangle;
			for (const SPoint &v : RockVertices(k))
				triangle.push_back({ v.x, v.y, v.z });
			meshes.push_back(QwGodotTest::ImportedMesh(triangle));
		}
		standin::Transform3D	root, first, doubled, third;
		root.origin = { 0, 0, 2 };
		first.origin = { 1, 0, 0 };
		doubled.basis.rows[0] = { 2, 0, 0 };
		doubled.basis.rows[1] = { 0, 2, 0 };
		doubled.basis.rows[2] = { 0, 0, 2 };
		third.origin = { 0, 3, 0 };
		standin::GLTFDocument::register_scene(resPath, meshes, { { -1, root, -1 }, { 0, first, 0 }, { 1, doubled, -1 }, { 2, third, 0 } });
	}

	// The particle's mesh in the world: its vertices through the instance's
	// transform (basis rows, then origin).
	std::vector<SPoint>	InWorld(const QwGodotTest::SMeshInstance &m)
	{
		std::vector<SPoint>	out;
		for (const std::vector<SPoint> &surface : m.m_Surfaces)
			for (const SPoint &v : surface)
			{
				const float	local[3] = { v.x, v.y, v.z };
				float		world[3] = { m.m_Origin.x, m.m_Origin.y, m.m_Origin.z };
				for (int r = 0; r < 3; ++r)
					for (int a = 0; a < 3; ++a)
						world[r] += m.m_Rows[r][a] * local[a];
				out.push_back({ world[0], world[1], world[2] });
			}
		return out;
	}

	bool	Inside(const standin::AABB &box, const SPoint &p)
	{
		constexpr float	kSlack = 1e-3f;
		return p.x >= box.position.x - kSlack && p.x <= box.position.x + box.size.x + kSlack &&
			   p.y >= box.position.y - kSlack && p.y <= box.position.y + box.size.y + kSlack &&
			   p.z >= box.position.z - kSlack && p.z <= box.position.z + box.size.z + kSlack;
	}

	class ImportedDrawsTest : public ImportedEffectTest
	{
	protected:
		void	WriteMeshes()
		{
			m_Folder.Write("res://fx/mesh.qwma", PluginEffect("mesh.qwma"));
			m_Folder.Write("res://fx/cube.fbx", "");
			m_Folder.Write("res://fx/rocks.fbx", "");
			QwGodotTest::RegisterTriangleMesh("res://fx/cube.fbx");
			RegisterRocks("res://fx/rocks.fbx");
		}

		void	TearDown() override
		{
			standin::GLTFDocument::unregister_scene("res://fx/cube.fbx");
			standin::GLTFDocument::unregister_scene("res://fx/rocks.fbx");
			ImportedEffectTest::TearDown();
		}

		// The custom AABB of the MultiMesh an instance of the scenario draws.
		static standin::AABB	MultiMeshBox(standin::RID instance)
		{
			const auto	multimesh = standin::Recorder::multimesh(standin::Recorder::instance(instance)->base);
			EXPECT_TRUE(multimesh && multimesh->has_custom_aabb);
			return multimesh ? multimesh->custom_aabb : standin::AABB();
		}

		// Every call the rendering server took since the last clear, by name.
		static std::map<std::string, int>	ServerCalls()
		{
			std::map<std::string, int>	calls;
			for (const standin::ServerCall &call : standin::Recorder::server_calls())
				++calls[call.method];
			return calls;
		}
	};
}

// Each particle draws the mesh of the file it names, by "General.MeshID"
// with "MeshAtlas" or by "MeshLOD.LOD" with "MeshLOD", placed as the file's
// nodes place it; a renderer with neither draws the whole file, each mesh in
// its place. The colours stay each particle's.
TEST_F(ImportedDrawsTest, EachMeshParticleDrawsTheMeshOfTheFileItNamesPlacedAsInTheFile)
{
	WriteMeshes();
	const godot::Ref<godot::QWEffect>	effect = Import("mesh_atlas.qwfx", PluginEffect("mesh_atlas.qwfx"));
	ASSERT_TRUE(effect.is_valid());
	Emitter(effect);
	Frames(3);
	const std::vector<QwGodotTest::SMeshInstance>	instances = MeshInstances();
	ASSERT_EQ(instances.size(), 9u) << ::testing::PrintToString(QwGodotTest::TakeErrors());
	std::set<std::pair<int, int>>	seen;
	for (const QwGodotTest::SMeshInstance &m : instances)
	{
		const int	i = int(std::lround(m.m_Origin.x / 10.0f));
		const int	row = int(std::lround(m.m_Origin.y / 10.0f));
		ASSERT_TRUE(i >= 0 && i < 3 && row >= 0 && row < 3) << ::testing::PrintToString(m.m_Origin);
		seen.insert({ row, i });
		SCOPED_TRACE(::testing::Message() << "row " << row << ", particle " << i);
		const std::vector<std::vector<SPoint>>	expected = row < 2 ? std::vector<std::vector<SPoint>>{ PlacedRock(i) }
																   : std::vector<std::vector<SPoint>>{ PlacedRock(0), PlacedRock(1), PlacedRock(2) };
		EXPECT_EQ(m.m_Surfaces, expected);
		ASSERT_TRUE(m.m_HasColor);
		EXPECT_FLOAT_EQ(m.m_Color[0], 0.25f * float(i));
		EXPECT_FLOAT_EQ(m.m_Color[1], 0.5f);
	}
	EXPECT_EQ(seen.size(), 9u);
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// Godot culls a MultiMesh (and its shadow) by its custom AABB: it holds every
// particle's mesh as drawn, scaled and turned, not only the particles' centres.
TEST_F(ImportedDrawsTest, TheMultiMeshBoxHoldsEveryParticlesScaledMesh)
{
	WriteMeshes();
	const godot::Ref<godot::QWEffect>	scaled = Import("meshes.qwfx", PluginEffect("meshes.qwfx"));
	const godot::Ref<godot::QWEffect>	atlas = Import("mesh_atlas.qwfx", PluginEffect("mesh_atlas.qwfx"));
	ASSERT_TRUE(scaled.is_valid() && atlas.is_valid());
	Emitter(scaled, nullptr, { 0, -10, 0 });
	Emitter(atlas);
	Frames(3);
	const std::vector<QwGodotTest::SMeshInstance>	instances = MeshInstances();
	ASSERT_EQ(instances.size(), 12u);
	for (const QwGodotTest::SMeshInstance &m : instances)
	{
		const standin::AABB	box = MultiMeshBox(m.m_Instance);
		for (const SPoint &p : InWorld(m))
			EXPECT_TRUE(Inside(box, p)) << ::testing::PrintToString(p) << " outside the box at (" << box.position.x << ", " << box.position.y << ", "
										<< box.position.z << ") of size (" << box.size.x << ", " << box.size.y << ", " << box.size.z << ")";
	}
}

// A positive "Transparent.CameraSortOffset" draws its batch behind another at
// the same depth, as the runtime means it; Godot, whose positive sorting
// offset draws on top, draws "Behind" first.
TEST_F(ImportedDrawsTest, TransparentBatchesDrawInTheOrderOfTheirCameraSortOffsets)
{
	const std::string	transparent = "FeatureName = \"Transparent\";\n\tProperties = {\n\t\t\"$00000024\",\n";
	m_Folder.Write("res://fx/billboard_offset.qwma", QwImportedEffects::DerivedMaterial(Sample("billboard.qwma"), "billboard.qwma", "billboard_offset.qwma",
		{ { transparent, transparent + "\t\t\"$00000025\",\n" } }, QwImportedEffects::MaterialExport("$00000025", "Transparent.CameraSortOffset", "float", "Transparent")));
	const godot::Ref<godot::QWEffect>	effect = Import("sort_offset.qwfx", PluginEffect("sort_offset.qwfx"));
	ASSERT_TRUE(effect.is_valid());
	Emitter(effect, nullptr, { 0, 0, -10 });
	Frames(2);
	std::vector<float>	order;
	for (const standin::RID instance : standin::Recorder::transparent_order(m_Scenario, m_Camera->get_global_transform()))
	{
		const auto	mesh = standin::Recorder::mesh(standin::Recorder::instance(instance)->base);
		ASSERT_TRUE(mesh && !mesh->surfaces.empty());
		float	x = 0.0f;
		for (int v = 0; v < 4; ++v)
		{
			float	p[3];
			std::memcpy(p, mesh->surfaces[0].vertex_data.ptr() + 12 * v, 12);
			x += 0.25f * p[0];
		}
		order.push_back(std::round(x));
	}
	EXPECT_EQ(order, (std::vector<float>{ -1.0f, 1.0f }));
}

// A batch that stops drawing (its particles hidden, or gone with their
// emitter) is gone from the frame in which it stopped: its last frame is not
// shown once more.
TEST_F(ImportedDrawsTest, ABatchThatStopsDrawingLeavesTheFrameInWhichItStops)
{
	WriteMeshes();
	const godot::Ref<godot::QWEffect>	shown = Import("shown.qwfx");
	const godot::Ref<godot::QWEffect>	meshes = Import("meshes.qwfx", PluginEffect("meshes.qwfx"));
	ASSERT_TRUE(shown.is_valid() && meshes.is_valid());
	standin::Node3D		*parent = Parent({ 0, 0, 0 });
	Emitter(shown, parent);
	godot::QWEmitter3D	*emitter = Emitter(meshes, nullptr, { 10, 0, 0 });
	Frames(3);
	ASSERT_EQ(Billboards().size(), 4u);
	ASSERT_EQ(MeshInstances().size(), 3u);

	parent->set_visible(false);
	Frames(1);
	EXPECT_EQ(Billboards(), std::multiset<SPoint>());
	standin::destroy(Engine(emitter));
	Frames(1);
	EXPECT_EQ(MeshInstances().size(), 0u);

	// Shown again, drawn again in that frame.
	parent->set_visible(true);
	Frames(1);
	EXPECT_EQ(Billboards().size(), 4u);
}

// Frames in which nothing changes give Godot the particles' new bytes and
// nothing else: no instance is attached again, no MultiMesh allocated again,
// no material parameter or render priority sent again.
TEST_F(ImportedDrawsTest, FramesInWhichNothingChangesSendNoStateAgain)
{
	WriteMeshes();
	const godot::Ref<godot::QWEffect>	shown = Import("shown.qwfx");
	const godot::Ref<godot::QWEffect>	meshes = Import("meshes.qwfx", PluginEffect("meshes.qwfx"));
	ASSERT_TRUE(shown.is_valid() && meshes.is_valid());
	Emitter(shown);
	Emitter(meshes, nullptr, { 10, 0, 0 });
	Frames(3);
	std::vector<const standin::Object*>	materials;
	for (const standin::RID instance : standin::Recorder::instances_in(m_Scenario))
	{
		standin::RID	base = standin::Recorder::instance(instance)->base;
		if (const auto multimesh = standin::Recorder::multimesh(base))
			base = multimesh->mesh;
		const auto	mesh = standin::Recorder::mesh(base);
		ASSERT_TRUE(mesh && !mesh->surfaces.empty());
		materials.push_back(standin::Recorder::material(mesh->surfaces[0].material));
	}
	ASSERT_EQ(materials.size(), 2u);
	std::vector<size_t>	parameters;
	for (const standin::Object *material : materials)
		parameters.push_back(standin::Recorder::shader_parameter_log(material).size());
	const int64_t	priorities = standin::Recorder::calls("Material::set_render_priority").total;
	standin::Recorder::clear_server_calls();

	Frames(5);
	const std::map<std::string, int>	calls = ServerCalls();
	for (const char *state : { "instance_set_scenario", "instance_set_base", "instance_set_pivot_data", "instance_geometry_set_cast_shadows_setting",
							   "multimesh_allocate_data", "multimesh_set_visible_instances", "multimesh_set_custom_aabb", "mesh_add_surface" })
		EXPECT_EQ(calls.count(state), 0u) << state << ": " << (calls.count(state) ? calls.at(state) : 0);
	// What did change, each frame: the particles' bytes.
	EXPECT_EQ(calls.count("buffer_update") ? calls.at("buffer_update") : 0, 5);
	EXPECT_EQ(calls.count("mesh_surface_update_vertex_region") ? calls.at("mesh_surface_update_vertex_region") : 0, 5);
	for (size_t i = 0; i < materials.size(); ++i)
	{
		const auto	log = standin::Recorder::shader_parameter_log(materials[i]);
		for (size_t k = parameters[i]; k < log.size(); ++k)
			ADD_FAILURE() << "sent again: " << log[k].first.utf8();
	}
	EXPECT_EQ(standin::Recorder::calls("Material::set_render_priority").total, priorities);
}

// A MultiMesh is allocated when its particles outgrow it, with room for half
// as many more: spawning one particle every 0.1 s for a second allocates it
// twice (1, then 10 particles), while the visible count follows the
// particles frame by frame: every instance drawn is a particle, and each
// count from 1 to 10 is drawn.
TEST_F(ImportedDrawsTest, AMultiMeshGrowsWithRoomToSpareAndDrawsItsParticleCount)
{
	WriteMeshes();
	std::string	times;
	for (int k = 0; k < 10; ++k)
		times += "\t\t" + std::to_string(0.1 * k) + ",\n";
	const godot::Ref<godot::QWEffect>	effect = Import("meshes.qwfx", QwImportedEffects::Edited(PluginEffect("meshes.qwfx"), {
		{ "\t\t0.0000000e+00,\n\t\t0.0000000e+00,\n\t\t0.0000000e+00,\n", times } }));
	ASSERT_TRUE(effect.is_valid());
	Emitter(effect, nullptr, { 10, 0, 0 });
	std::set<size_t>	counts;
	size_t				last = 0;
	for (int frame = 0; frame < 70; ++frame)
	{
		Frames(1);
		const std::vector<QwGodotTest::SMeshInstance>	drawn = MeshInstances();
		counts.insert(drawn.size());
		EXPECT_GE(drawn.size(), last) << "frame " << frame;
		last = drawn.size();
		for (const QwGodotTest::SMeshInstance &m : drawn)
			EXPECT_EQ(m.m_Origin, Rounded(m.m_Origin.x, 1, -3)) << "frame " << frame;
	}
	EXPECT_EQ(counts, (std::set<size_t>{ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
	const std::vector<standin::RID>	attached = standin::Recorder::instances_in(m_Scenario);
	ASSERT_EQ(attached.size(), 1u);
	const auto	multimesh = standin::Recorder::multimesh(standin::Recorder::instance(attached[0])->base);
	ASSERT_TRUE(multimesh);
	EXPECT_EQ(multimesh->allocations, 2);
	EXPECT_EQ(multimesh->visible_instances, 10);
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}
