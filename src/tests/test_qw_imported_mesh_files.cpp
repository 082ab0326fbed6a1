// An effect's own mesh shape naming a mesh file that Godot imports: the
// import bakes the file, through Godot's scene importer, into a ".ruvo" beside
// it, which the effect's particles sample and an export carries.
//
// shape_probe (the plug-in's own effects/) with its default shape, a sphere,
// made a MESH shape of the file (its probes: qw_shape_probes.h). The file
// holds two meshes: the box [-1, 1]^3 of two surfaces (qw_box_mesh.h) placed
// by a node that stretches it twice along x, then a triangle far off at
// x = 50. The shape samples the file's first mesh (its SubMeshIndex 0).
#include "qw_box_mesh.h"
#include "qw_imported_effect_helpers.h"
#include "qw_shape_probes.h"

#include "internal/editor/qw_baker.h"
#include "internal/editor/qw_export_plugin.h"
#include "qw_plugin.h"

#include "standin/meshes.hpp"

#include <thread>

namespace
{
	// shape_probe.qwfx whose default shape is the mesh file at `path` (in the pack).
	std::string	ProbeOfMeshFile(const std::string &source, const std::string &path)
	{
		return QwImportedEffects::Edited(source, { { "ShapeType = SPHERE;\n\tRadius = 1.0000000e+00;", "ShapeType = MESH;\n\tMeshResource = \"" + path + "\";" } });
	}

	// The two meshes of the file, and the nodes that place them.
	void	RegisterRock(const std::string &resPath)
	{
		const godot::Ref<godot::ArrayMesh>	box = QwGodotTest::TwoSurfaceBox();
		const standin::ArrayMesh			&boxSurfaces = *static_cast<const standin::ArrayMesh*>(box->_get_owner());
		const standin::Ref<standin::ImporterMesh>	first(standin::create<standin::ImporterMesh>());
		for (int64_t s = 0; s < boxSurfaces.surface_count(); ++s)
			first->add_surface(standin::Mesh::PRIMITIVE_TRIANGLES, boxSurfaces.surface_arrays(s));
		const standin::Ref<standin::ImporterMesh>	far = QwGodotTest::ImportedMesh({ { 50, 0, 0 }, { 51, 0, 0 }, { 50, 1, 0 } });
		standin::Transform3D	stretched;
		stretched.basis.rows[0] = { 2, 0, 0 };
		standin::GLTFDocument::register_scene(resPath.c_str(), { first, far }, { { 0, stretched, -1 }, { 1, standin::Transform3D(), -1 } });
	}

	class ImportedMeshFileTest : public ImportedEffectTest
	{
	protected:
		void	TearDown() override
		{
			for (const char *path : { "res://fx/rock.fbx", "res://fx/pebble.glb" })
				standin::GLTFDocument::unregister_scene(path);
			ImportedEffectTest::TearDown();
		}

		// The editor's import of the source, with its result (0: OK).
		int64_t	ImportResult(const std::string &name, const std::string &source)
		{
			m_Folder.Write(kPack + name, source);
			return QwGodotTest::EditorImportResult(kPack + name, "res://.godot/imported/" + name + "-0123abcd");
		}
	};
}

// FBX through Godot's FBXDocument, glTF binaries through its GLTFDocument, on
// the main thread. The mesh is baked beside its source without a word (and
// again over that bake when the effect is imported again at once); the
// particles find the box's faces (the file's node stretching it), their unit
// normals, the first surface's UVs and both colours, and the ray and the
// projection meet its outer faces: its triangles face out as Godot's do. The
// export carries the baked mesh with the effect.
TEST_F(ImportedMeshFileTest, AMeshFileGodotImportsIsBakedBesideItAndSampled)
{
	const struct { const char *m_File; const char *m_Baked; const char *m_Importer; } cases[] =
	{
		{ "rock.fbx", "res://fx/rock.fbx.ruvo", "FBXDocument::append_from_file" },
		{ "pebble.glb", "res://fx/pebble.glb.ruvo", "GLTFDocument::append_from_file" },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_File);
		m_Folder.Write(std::string(kPack) + c.m_File, "scene bytes");
		RegisterRock(std::string(kPack) + c.m_File);
		const standin::CallCount	before = standin::Recorder::calls(c.m_Importer);
		const godot::Ref<godot::QWEffect>	effect = Import("shape_probe.qwfx", ProbeOfMeshFile(PluginEffect("shape_probe.qwfx"), c.m_File));
		ASSERT_TRUE(effect.is_valid());
		const standin::CallCount	after = standin::Recorder::calls(c.m_Importer);
		EXPECT_EQ(after.total - before.total, 1);
		EXPECT_EQ(after.off_main, before.off_main) << "Godot's importers run on the main thread";
		EXPECT_TRUE(std::filesystem::is_regular_file(m_Folder.Path(c.m_Baked)));
		EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>()) << "the mesh loads in the bake and in the editor";
		// Imported again at once: the mesh is baked again over the first bake.
		EXPECT_EQ(ImportResult("shape_probe.qwfx", ProbeOfMeshFile(PluginEffect("shape_probe.qwfx"), c.m_File)), 0);
		EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>()) << "the second import";
		EXPECT_TRUE(std::filesystem::is_regular_file(m_Folder.Path(c.m_Baked)));

		godot::QWEmitter3D	*emitter = Emitter(effect);
		Frames(2);
		QwGodotTest::ExpectTheStretchedBox(Billboards());

		EXPECT_TRUE(QwImportedEffects::ExportCarries(effect, m_Folder.Path("res://game.pck"), c.m_Baked));
		standin::destroy(Engine(emitter));
		Frames(1);
	}
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// A mesh file Godot cannot import, or whose mesh is broken or holds no
// triangle, fails the effect's import, saying which file and why; nothing is
// baked for it.
TEST_F(ImportedMeshFileTest, AMeshFileThatDoesNotImportFailsTheImport)
{
	const std::vector<standin::Vector3>	triangle = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } };
	standin::GLTFDocument::register_scene("res://fx/outside.glb", { QwGodotTest::ImportedMesh(triangle, { 0, 1, 7 }) });
	standin::GLTFDocument::register_scene("res://fx/wires.fbx", { QwGodotTest::ImportedMesh(triangle, {}, standin::Mesh::PRIMITIVE_LINES) });
	const struct { const char *m_File; const char *m_Why; } cases[] =
	{
		{ "broken.fbx", "Godot mesh loader: could not import \"res://fx/broken.fbx\" (Godot error 15)" },
		{ "outside.glb", "Godot mesh loader: \"res://fx/outside.glb\": mesh 0 is refused: given mesh has invalid index buffer." },
		{ "wires.fbx", "Godot mesh loader: \"res://fx/wires.fbx\" holds no triangle mesh" },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_File);
		m_Folder.Write(std::string(kPack) + c.m_File, "scene bytes");
		EXPECT_NE(ImportResult("shape_probe.qwfx", ProbeOfMeshFile(PluginEffect("shape_probe.qwfx"), c.m_File)), 0);
		const std::vector<std::string>	errors = QwGodotTest::TakeErrors();
		EXPECT_TRUE(QwGodotTest::Contains(errors, c.m_Why)) << ::testing::PrintToString(errors);
		EXPECT_TRUE(QwGodotTest::Contains(errors, std::string("failed baking the mesh \"") + c.m_File + "\" that the effect names")) << ::testing::PrintToString(errors);
		std::string	baked = m_Folder.Path(std::string(kPack) + c.m_File);
		baked += ".ruvo";
		EXPECT_FALSE(std::filesystem::exists(baked));
	}
	for (const char *path : { "res://fx/outside.glb", "res://fx/wires.fbx" })
		standin::GLTFDocument::unregister_scene(path);
}

// A folder where the mesh file's bake goes (rock.fbx.ruvo) is no bake to
// replace: the import fails, saying so of that path (in the kernel's form of
// "res://"), and the folder stays.
TEST_F(ImportedMeshFileTest, AFolderWhereAMeshIsBakedFailsTheImportSayingSo)
{
	m_Folder.Write("res://fx/rock.fbx", "scene bytes");
	RegisterRock("res://fx/rock.fbx");
	ASSERT_TRUE(std::filesystem::create_directories(m_Folder.Path("res://fx/rock.fbx.ruvo")));
	EXPECT_NE(ImportResult("shape_probe.qwfx", ProbeOfMeshFile(PluginEffect("shape_probe.qwfx"), "rock.fbx")), 0);
	const std::vector<std::string>	errors = QwGodotTest::TakeErrors();
	EXPECT_TRUE(QwGodotTest::Contains(errors, "[Mesh] refusing to delete \"res:/fx/rock.fbx.ruvo\": not a regular file")) << ::testing::PrintToString(errors);
	EXPECT_TRUE(std::filesystem::is_directory(m_Folder.Path("res://fx/rock.fbx.ruvo")));
}

// The baker's codec asked to import on another thread than Godot's main one
// refuses, saying why, without calling Godot's importer there.
TEST_F(ImportedMeshFileTest, AnImportAskedOffTheMainThreadIsRefused)
{
	m_Folder.Write("res://fx/rock.fbx", "scene bytes");
	RegisterRock("res://fx/rock.fbx");
	Flarewisp::QWBaker	*baker = Flarewisp::QWPlugin::get_baker();
	ASSERT_NE(baker, nullptr);
	Flarewisp::SMeshImportConfig	config;
	config.Init();
	config.m_SourcePath = Flarewisp::CString("rock.fbx");
	config.m_ImportGeometry = true;
	Flarewisp::CMessageStream		messages;
	Flarewisp::PMeshImportOut		imported;
	const standin::CallCount		before = standin::Recorder::calls("FBXDocument::append_from_file");
	std::thread([&] { imported = baker->m_MeshCodec.Import(config, nullptr, messages); }).join();
	EXPECT_EQ(imported, nullptr);
	ASSERT_EQ(messages.Count(), 1u);
	EXPECT_STREQ(messages[0].m_Text.Str(), "Godot mesh loader: \"rock.fbx\" is not imported: Godot's scene importers run on its main thread only");
	EXPECT_EQ(standin::Recorder::calls("FBXDocument::append_from_file").total, before.total);

	standin::Recorder::clear_server_calls();
	imported = baker->m_MeshCodec.Import(config, nullptr, messages);
	ASSERT_NE(imported, nullptr) << "on the main thread";
	ASSERT_NE(imported->m_Mesh, nullptr);
	EXPECT_EQ(imported->m_Mesh->Batches().Count(), 2u) << "one batch a mesh of the file";
	// The importer's arrays are read as they are: no surface is read back
	// from a Godot mesh.
	for (const standin::ServerCall &call : standin::Recorder::server_calls())
		EXPECT_NE(call.method, "mesh_get_surface");
}
