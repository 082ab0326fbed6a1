// Imported effects played frame by frame under Godot's threads and
// viewports: the engine's two render thread models (with an atlas renderer,
// whose rectangles reach the GPU through the render thread), a renderer
// without a RenderingDevice, and games whose camera and world are not the
// root viewport's.
//
// grid16 draws 16 billboards of size 0.25 on a 4 x 4 grid of unit cells
// around the origin, in the xy plane, wherever its effect is; atlas_grid16
// is the same drawn with a 2 x 2 procedural atlas and transformed UVs.
#include "qw_imported_effect_helpers.h"

#include "qw_plugin.h"
#include "internal/qw_scene.h"

#include <cstring>

#include "standin/rendering.hpp"

namespace
{
	using QwImportedEffects::Edited;

	// The grid's centres, moved by `o`.
	std::multiset<SPoint>	Grid(float ox, float oy, float oz)
	{
		std::multiset<SPoint>	grid;
		for (int i = 0; i < 16; ++i)
			grid.insert(Rounded(ox + float(i % 4) - 1.5f, oy + float(i / 4) - 1.5f, oz));
		return grid;
	}

	// The host's billboard material with the features "Atlas" (the frames'
	// source, their two by two grid, the particle's frame) and
	// "TransformUVs", both on, as "atlas_billboard.qwma".
	std::string	AtlasMaterial(const std::string &billboard)
	{
		const char	*name = "atlas_billboard.qwma";
		return QwImportedEffects::DerivedMaterial(billboard, "billboard.qwma", name,
			{ { "\t\t\"$00000004\",\n\t};", "\t\t\"$00000004\",\n\t\t\"$00000005\",\n\t\t\"$00000006\",\n\t};" },
			  { "\t\t\"$00000013\",\n\t};", "\t\t\"$00000013\",\n\t\t\"$00000014\",\n\t\t\"$00000015\",\n\t};" } },
			QwImportedEffects::MaterialFeature("$00000005", "$00000014", name, "Atlas", { "$00000042", "$00000040", "$00000041" }) +
			QwImportedEffects::MaterialFeature("$00000006", "$00000015", name, "TransformUVs", {}) +
			QwImportedEffects::MaterialExport("$00000042", "Atlas.Source", "int", "Atlas", "Property", "DefaultValueI4 = int4(1, 1, 1, 1);") +
			QwImportedEffects::MaterialExport("$00000040", "Atlas.SubDiv", "int2", "Atlas", "Property", "DefaultValueI4 = int4(2, 2, 0, 0);") +
			QwImportedEffects::MaterialExport("$00000041", "Atlas.TextureID", "float", "Atlas", "Link"));
	}

	class ImportedFramesTest : public ImportedEffectTest
	{
	protected:
		// grid16 with a renderer of two by two atlas frames.
		godot::Ref<godot::QWEffect>	ImportAtlasGrid()
		{
			m_Folder.Write(std::string(kPack) + "atlas_billboard.qwma", AtlasMaterial(Sample("billboard.qwma")));
			return Import("atlas_grid16.qwfx", Edited(Sample("grid16.qwfx"), {
				{ "Material = \"billboard.qwma\";", "Material = \"atlas_billboard.qwma\";" },
				{ "\t\t\"Transparent\",\n\t};", "\t\t\"Transparent\",\n\t\t\"Atlas\",\n\t\t\"TransformUVs\",\n\t};" } }));
		}

		// The effects imported so far, loaded again (after RestartPlugin).
		godot::Ref<godot::QWEffect>	Load(const std::string &sample)
		{
			const godot::Ref<godot::QWEffect>	effect = godot::ResourceLoader::get_singleton()->load(("res://.godot/imported/" + sample + "-0123abcd.qwb").c_str());
			EXPECT_TRUE(effect.is_valid() && effect->get_effect() != nullptr) << sample;
			m_Effects.push_back(effect);
			return effect;
		}
		// A SubViewport of the root, with a world of its own or its parent's.
		standin::SubViewport	*SubViewport(bool ownWorld)
		{
			standin::SubViewport	*viewport = Keep(standin::create<standin::SubViewport>());
			if (ownWorld)
				viewport->set_world_3d(standin::Ref<standin::World3D>(standin::create<standin::World3D>()));
			standin::SceneTree::get()->get_root()->add_child(viewport, false, 0);
			return viewport;
		}
		// A current camera of `viewport` at `origin`, looking down its -z.
		standin::Camera3D	*Camera(standin::Viewport *viewport, const standin::Vector3 &origin, const standin::Basis &basis = standin::Basis())
		{
			standin::Camera3D	*camera = Keep(standin::create<standin::Camera3D>());
			camera->set_transform(standin::Transform3D{ basis, origin });
			viewport->add_child(camera, false, 0);
			camera->make_current();
			return camera;
		}

		// The device texture a shader parameter of the drawn billboards' material names.
		static standin::RID	DeviceTexture(standin::RID scenario, const char *parameter)
		{
			for (const standin::MeshRecord &mesh : QwDrawnFrames::DrawnMeshes(scenario))
			{
				const standin::Object	*material = standin::Recorder::material(mesh.surfaces[0].material);
				const standin::Variant	value = standin::Recorder::shader_parameter(material, parameter);
				if (const standin::Texture2DRD *texture = dynamic_cast<const standin::Texture2DRD*>(value.get_object()))
					return texture->get_texture_rd_rid();
			}
			return standin::RID();
		}
		// The rectangle count of the atlas buffer the drawn billboards' material reads.
		static int64_t	AtlasCount(standin::RID scenario)
		{
			const auto	data = standin::Recorder::device_texture(DeviceTexture(scenario, "in_tex_atlas_rects"));
			uint32_t	count = 0;
			if (!data || data->data.size() < 4)
				return -1;
			std::memcpy(&count, data->data.ptr(), 4);
			return count;
		}
	};
}

// In both of Godot's render thread models an atlas renderer's frame is
// drawn whole: nothing of the render touches a node (which answers only the
// main thread), and the atlas's rectangles reach the device on the render
// thread (the only one it answers). A plug-in shut down under a separate
// render thread has its device objects freed there before it returns.
TEST_F(ImportedFramesTest, BothRenderThreadModelsDrawTheFrameAndUploadTheAtlasOnTheRenderThread)
{
	godot::Ref<godot::QWEffect>	effect = ImportAtlasGrid();
	ASSERT_TRUE(effect.is_valid());
	for (const bool separate : { true, false })
	{
		SCOPED_TRACE(separate ? "separate render thread" : "render on the main thread");
		std::unique_ptr<QwGodotTest::CSeparateRenderThread>	model;
		if (separate)
			model = std::make_unique<QwGodotTest::CSeparateRenderThread>();
		godot::QWEmitter3D	*emitter = Emitter(effect);
		Frames(3);
		EXPECT_EQ(Billboards(), Grid(0, 0, 0));
		EXPECT_EQ(AtlasCount(m_Scenario), 4);
		EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>());
		standin::destroy(Engine(emitter));
		Frames(2);
	}

	QwGodotTest::CSeparateRenderThread	separate;
	godot::QWEmitter3D	*emitter = Emitter(effect);
	Frames(2);
	const standin::RID	simData = DeviceTexture(m_Scenario, "in_tex_sim_data");
	ASSERT_TRUE(simData.is_valid());
	standin::destroy(Engine(emitter));
	effect = godot::Ref<godot::QWEffect>();
	m_Effects.clear();
	Frames(1);
	QwGodotTest::LeavePlugin();
	m_Entered = false;
	EXPECT_TRUE(standin::Recorder::freed(simData));
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// Under the Compatibility renderer there is no RenderingDevice, which every
// batch needs for its particle data: nothing of the plug-in is drawn, not a
// billboard, a ribbon or a mesh, however many frames go by, and the plug-in
// says so once, plainly. The same emitters draw once a device is there.
TEST_F(ImportedFramesTest, WithoutARenderingDeviceNothingIsDrawnAndThePluginSaysSoOnce)
{
	m_Folder.Write(std::string(kPack) + "ribbon.qwma", Sample("ribbon.qwma"));
	m_Folder.Write(std::string(kPack) + "mesh.qwma", PluginEffect("mesh.qwma"));
	m_Folder.Write(std::string(kPack) + "cube.fbx", "");
	QwGodotTest::RegisterTriangleMesh("res://fx/cube.fbx");
	const godot::Ref<godot::QWEffect>	billboards = Import("grid16.qwfx");
	const godot::Ref<godot::QWEffect>	ribbons = Import("ribbon.qwfx");
	const godot::Ref<godot::QWEffect>	meshes = Import("meshes.qwfx", PluginEffect("meshes.qwfx"));
	ASSERT_TRUE(billboards.is_valid() && ribbons.is_valid() && meshes.is_valid());
	standin::RenderingServer::get()->set_rendering_device_enabled(false);
	for (const godot::Ref<godot::QWEffect> &effect : { billboards, ribbons, meshes })
		Emitter(effect);
	Frames(6);
	const std::vector<standin::RID>	drawn = standin::Recorder::instances_in(m_Scenario);
	const std::vector<std::string>	errors = QwGodotTest::TakeFailures();
	standin::RenderingServer::get()->set_rendering_device_enabled(true);
	EXPECT_TRUE(drawn.empty()) << drawn.size() << " instances drawn";
	ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
	EXPECT_TRUE(QwGodotTest::Contains(errors, "Flarewisp needs the Forward+ or Mobile renderer: the Compatibility renderer has no RenderingDevice, and every "
						 "billboard, ribbon and mesh batch needs one for its particle data, so nothing of Flarewisp is drawn (effects still "
						 "simulate). Change \"rendering/renderer/rendering_method\".")) << errors[0];

	// The billboards' and the ribbons' surfaces, and the MultiMesh of the meshes.
	Frames(2);
	EXPECT_EQ(standin::Recorder::instances_in(m_Scenario).size(), 3u);
	EXPECT_EQ(QwDrawnFrames::DrawnMeshes(m_Scenario).size(), 2u);
	EXPECT_EQ(MeshInstances().size(), 3u);
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// A device that refuses once, as one out of memory does, costs a frame at
// most. The atlas's rectangles, whose upload it refused, are uploaded again
// at the next draw and reach the shaders; a batch whose simulation data
// texture it did not make is not drawn that frame, and is the next.
TEST_F(ImportedFramesTest, ADeviceThatRefusesOnceCostsAFrameAtMost)
{
	const godot::Ref<godot::QWEffect>	atlas = ImportAtlasGrid();
	const godot::Ref<godot::QWEffect>	plain = Import("grid16.qwfx");
	ASSERT_TRUE(atlas.is_valid() && plain.is_valid());
	standin::RenderingDevice	*device = standin::RenderingServer::get()->get_rendering_device();
	// The atlas's bytes begin with its rectangle count, 4.
	device->refuse_next_texture_update([](const standin::PackedByteArray &bytes) {
		uint32_t	count = 0;
		if (bytes.size() >= 4)
			std::memcpy(&count, bytes.ptr(), 4);
		return count == 4;
	});
	Emitter(atlas);
	Frames(3);
	EXPECT_FALSE(device->refusal_pending());
	EXPECT_EQ(AtlasCount(m_Scenario), 4);
	EXPECT_EQ(Billboards(), Grid(0, 0, 0));
	std::vector<std::string>	errors = QwGodotTest::TakeFailures();
	EXPECT_EQ(QwGodotTest::CountContaining(errors, "Texture update failed"), 1u);
	EXPECT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);

	device->refuse_next_texture_create();
	Emitter(plain);
	Frames(3);
	EXPECT_FALSE(device->refusal_pending());
	std::multiset<SPoint>	both = Grid(0, 0, 0);
	both.merge(Grid(0, 0, 0));
	EXPECT_EQ(Billboards(), both);
	errors = QwGodotTest::TakeFailures();
	EXPECT_EQ(QwGodotTest::CountContaining(errors, "Texture creation failed"), 1u);
	EXPECT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
}

// A game whose scene, camera and emitters live in a SubViewport with a world
// of its own (a pixel-scaling container): its effects are simulated and
// drawn in that world, facing that camera, and nothing reaches the root's.
// A camera on +x looking along -x sees the grid edge on: the billboards it
// faces stand in the yz plane.
TEST_F(ImportedFramesTest, AGameDrawsTheWorldOfItsEmittersFacingThatWorldsCamera)
{
	ASSERT_TRUE(Import("grid16.qwfx").is_valid());
	RestartPlugin(false);
	const godot::Ref<godot::QWEffect>	effect = Load("grid16.qwfx");
	standin::SubViewport	*screen = SubViewport(true);
	standin::Basis			alongMinusX;
	alongMinusX.rows[0] = { 0, 0, 1 };
	alongMinusX.rows[1] = { 0, 1, 0 };
	alongMinusX.rows[2] = { -1, 0, 0 };
	Camera(screen, { 20, 0, 0 }, alongMinusX);
	Emitter(effect, screen);
	Frames(3);
	const standin::RID	own = screen->get_world_3d()->get_scenario();
	const standin::RID	root = standin::SceneTree::get()->get_root()->get_world_3d()->get_scenario();
	EXPECT_EQ(QwDrawnFrames::Centres(QwDrawnFrames::DrawnSurfaces(own)), Grid(0, 0, 0));
	EXPECT_TRUE(QwDrawnFrames::DrawnSurfaces(root).empty());
	for (const QwDrawnFrames::SDrawnSurface &surface : QwDrawnFrames::DrawnSurfaces(own))
	{
		for (const auto &quad : surface.m_Quads)
		{
			float	minZ = quad[0].z, maxZ = quad[0].z;
			for (const SPoint &corner : quad)
			{
				EXPECT_NEAR(corner.x, quad[0].x, 1e-3f) << "a corner leaves the camera's plane";
				minZ = std::min(minZ, corner.z);
				maxZ = std::max(maxZ, corner.z);
			}
			EXPECT_NEAR(maxZ - minZ, 0.5f, 1e-3f) << "the quad spreads across the camera's view";
		}
	}
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// Split screen: the emitters are in the root's world and the only camera in
// a SubViewport that shows that world. The effects play, drawn in the root's
// world for that camera. Without any camera on their world they wait, and
// the game is told once; a camera that then shows up, in a viewport new to
// the tree or in one that was there, is used from the next frame on.
TEST_F(ImportedFramesTest, EmittersWithoutACameraInTheirViewportUseACameraThatShowsTheirWorld)
{
	ASSERT_TRUE(Import("grid16.qwfx").is_valid());
	RestartPlugin(false);
	const godot::Ref<godot::QWEffect>	effect = Load("grid16.qwfx");
	const standin::RID	root = standin::SceneTree::get()->get_root()->get_world_3d()->get_scenario();
	Emitter(effect, nullptr, { 0, 3, 0 });
	Frames(40);
	EXPECT_TRUE(QwDrawnFrames::DrawnSurfaces(root).empty());
	const std::vector<std::string>	waiting = QwGodotTest::TakeErrors();
	EXPECT_EQ(QwGodotTest::CountContaining(waiting, "no current Camera3D shows the world of the emitters"), 1u) << ::testing::PrintToString(waiting);
	auto	viewed = [] { return Flarewisp::QWPlugin::get_scene()->SceneViews()[0].m_CameraToWorld[3]; };

	standin::SubViewport	*player = SubViewport(false);
	standin::Camera3D		*first = Camera(player, { 0, 3, 10 });
	Frames(1);
	EXPECT_EQ(viewed(), Flarewisp::CFloat4(0, 3, 10, 1));
	EXPECT_EQ(QwDrawnFrames::Centres(QwDrawnFrames::DrawnSurfaces(root)), Grid(0, 0, 0));
	standin::destroy(first);
	Frames(40);
	Camera(player, { 0, 3, 20 });
	Frames(1);
	EXPECT_EQ(viewed(), Flarewisp::CFloat4(0, 3, 20, 1));
	QwGodotTest::TakeErrors();
	Frames(40);
	EXPECT_EQ(QwDrawnFrames::Centres(QwDrawnFrames::DrawnSurfaces(root)), Grid(0, 0, 0));
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}
