// The built add-on as a Godot project meets it, each case the first thing its
// process loads (CTest runs every case in a process of its own): the add-on
// folder copied into a project with a source pack, the deliverable loaded
// through flarewisp.gdextension, a source effect imported by the editor's
// QWEffectImporter with the default bake, loaded by ResourceLoader as a
// QWEffect and played by two QWEmitter3D nodes in front of the editor's
// camera; what the stand-in's RenderingServer was given is read back with a
// decoder of Godot's mesh layout of this file's own.
//
// Two samples of the host (Tools/qw_host/samples): grid16 spawns 16
// particles on a 4 x 4 grid, life 10, its positions written in world space;
// lift spawns one particle every 0.1 s for 1 s, life 0.3, at its emitter plus
// its float3 attribute "Lift", default (0, 2, 0); fall drops four particles
// in a row from 3 above its emitter, each stopped by a ray straight down
// (scene.intersect) on whatever the scene has below; sortkey places three
// half-transparent particles at x = -1, 0, 1 and z = -2, -4, -6, their
// "Transparent.SortKey" 0, 1, 2, with sort mode 1. The shapes effect, of
// every billboard and ribbon shape, is written by this file (ShapesEffect).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "standin/class_db.hpp"
#include "standin/editor.hpp"
#include "standin/error_log.hpp"
#include "standin/extension.hpp"
#include "standin/files.hpp"
#include "standin/images.hpp"
#include "standin/interface.hpp"
#include "standin/message_queue.hpp"
#include "standin/physics.hpp"
#include "standin/recorder.hpp"
#include "standin/rendering.hpp"
#include "standin/resources.hpp"
#include "standin/scene.hpp"

#include "qw_drawn_frames.h"

namespace
{
	namespace fs = std::filesystem;
	using namespace QwDrawnFrames;
	using QwGodotTest::CurrentCamera;
	using QwGodotTest::EditorCamera;

	const std::string	kAddOn = QW_ADDON_BUILD_DIR;
	const std::string	kSamples = QW_HOST_SAMPLES_DIR;

	std::string	ReadFile(const std::string &path)
	{
		std::ifstream		file(path, std::ios::binary);
		std::stringstream	bytes;
		bytes << file.rdbuf();
		return bytes.str();
	}

	void	WriteFile(const fs::path &path, const std::string &bytes)
	{
		fs::create_directories(path.parent_path());
		std::ofstream(path, std::ios::binary) << bytes;
	}

	// The x of each billboard of the first drawn surface, in the order its
	// index buffer draws them (6 indices a quad, the first naming the quad).
	std::vector<float>	DrawOrderX(standin::RID scenario)
	{
		standin::RenderingServer	*server = standin::RenderingServer::get();
		std::vector<float>			order;
		for (const standin::MeshRecord &mesh : DrawnMeshes(scenario))
		{
			const standin::SurfaceRecord	&s = mesh.surfaces[0];
			const int64_t	vs = server->mesh_surface_get_format_vertex_stride(int64_t(s.format), s.vertex_count);
			const int64_t	is = server->mesh_surface_get_format_index_stride(int64_t(s.format), s.vertex_count);
			// The batch's vertices, as the shader is told: the buffers may be larger.
			const standin::Variant	total = standin::Recorder::shader_parameter(standin::Recorder::material(s.material), "in_total_particle_count");
			const int64_t			*vertices = total.get_if<int64_t>();
			const int64_t			quads = vertices != nullptr ? *vertices / 4 : 0;
			for (int64_t i = 0; i < 6 * quads && i + 5 < s.index_count; i += 6)
			{
				uint32_t	first = 0;
				std::memcpy(&first, s.index_data.ptr() + i * is, size_t(is));
				float	x = 0.0f;
				for (uint32_t v = first / 4 * 4; v < first / 4 * 4 + 4 && int64_t(v) < s.vertex_count; ++v)
				{
					float	p;
					std::memcpy(&p, s.vertex_data.ptr() + v * vs, 4);
					x += p * 0.25f;
				}
				order.push_back(std::round(x * 1000.0f) / 1000.0f);
			}
			break;
		}
		return order;
	}

	// The shader code of the first drawn surface's material.
	std::string	DrawnShaderCode(standin::RID scenario)
	{
		for (const standin::MeshRecord &mesh : DrawnMeshes(scenario))
		{
			const standin::ShaderMaterial	*material = dynamic_cast<const standin::ShaderMaterial*>(standin::Recorder::material(mesh.surfaces[0].material));
			if (material == nullptr || material->shader().is_null())
				return std::string();
			return material->shader()->get_code().utf8();
		}
		return std::string();
	}

	// Every surface drawn with a ShaderMaterial and a custom AABB that holds
	// each of its billboards whichever way it faces (a sphere of its
	// half-diagonal about its centre): the simulation's bounds with the
	// renderers' extents, which hold the particles for every view Godot culls
	// by, and not only this frame's vertices (flat for billboards facing the
	// camera along z).
	void	ExpectMaterialsAndBoxes(const std::vector<SDrawnSurface> &surfaces, const char *when)
	{
		for (const SDrawnSurface &s : surfaces)
		{
			EXPECT_TRUE(s.m_ShaderMaterial) << when;
			ASSERT_TRUE(s.m_HasCustomAABB) << when;
			const standin::AABB	&box = s.m_CustomAABB;
			EXPECT_TRUE(box.size.x >= 0 && box.size.y >= 0 && box.size.z >= 0) << when << ": an inverted box";
			const float	e = 1e-4f;
			for (const auto &q : s.m_Quads)
			{
				const SPoint	c = { (q[0].x + q[1].x + q[2].x + q[3].x) * 0.25f, (q[0].y + q[1].y + q[2].y + q[3].y) * 0.25f,
									  (q[0].z + q[1].z + q[2].z + q[3].z) * 0.25f };
				float			r = 0.0f;
				for (const SPoint &p : q)
					r = std::max(r, std::sqrt((p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y) + (p.z - c.z) * (p.z - c.z)));
				const float	lo[3] = { box.position.x, box.position.y, box.position.z };
				const float	hi[3] = { box.position.x + box.size.x, box.position.y + box.size.y, box.position.z + box.size.z };
				const float	at[3] = { c.x, c.y, c.z };
				for (int k = 0; k < 3; ++k)
				{
					ASSERT_TRUE(at[k] - r >= lo[k] - e && at[k] + r <= hi[k] + e)
						<< when << ": the billboard at (" << c.x << ", " << c.y << ", " << c.z << "), radius " << r << ", leaves the box at ("
						<< box.position.x << ", " << box.position.y << ", " << box.position.z << ") of size (" << box.size.x << ", " << box.size.y
						<< ", " << box.size.z << ") on axis " << k;
				}
			}
		}
	}

	const standin::Vector3	kOffsets[2] = { { 0, 0, 0 }, { 10, 20, 30 } };

	// grid16's 4 x 4 grid in the plane z = 0, once per emitter: its script
	// writes world positions, the same wherever the emitters stand.
	std::multiset<SPoint>	GridCentres(int emitters)
	{
		std::multiset<SPoint>	centres;
		for (int e = 0; e < emitters; ++e)
			for (int i = 0; i < 16; ++i)
				centres.insert(Rounded(float(i % 4) - 1.5f, float(i / 4) - 1.5f, 0.0f));
		return centres;
	}

	// The value block of an emitter's attribute list, or of its first
	// descriptor's default.
	standin::PackedByteArray	ListBytes(standin::Node3D *emitter, bool firstDefault)
	{
		standin::Object	*list = emitter->get(standin::StringName("attribute_list")).get_object();
		if (list == nullptr)
			return standin::PackedByteArray();
		if (!firstDefault)
			return list->get(standin::StringName("attribute_data")).as<standin::PackedByteArray>();
		const standin::Array	descs = list->get(standin::StringName("attribute_descs")).as<standin::Array>();
		standin::Object			*first = descs.size() > 0 ? descs[0].get_object() : nullptr;
		return first != nullptr ? first->get(standin::StringName("default_value")).as<standin::PackedByteArray>() : standin::PackedByteArray();
	}

	// The errors and warnings reported since the last call.
	std::vector<std::string>	Logged()
	{
		std::vector<std::string>	texts;
		for (const standin::LoggedError &e : standin::ErrorLog::take())
			texts.push_back(e.text());
		return texts;
	}

	std::array<float, 3>	Float3(const standin::PackedByteArray &bytes)
	{
		std::array<float, 3>	v = {};
		if (bytes.size() >= 12)
			std::memcpy(v.data(), bytes.ptr(), 12);
		return v;
	}

	// A Godot project with the add-on folder and a source pack (folder "fx"
	// unless told) named by its FlarewispProject.qwproj; the plug-in loaded as
	// the editor loads it.
	class AddOnTest : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			m_Root = NewFolder();
			fs::create_directories(m_Root / ".godot" / "imported");
			WriteFile(m_Root / "FlarewispProject.qwproj", ProjectFile());
			WriteFile(m_Root / Pack() / "billboard.qwma", ReadFile(kSamples + "/billboard.qwma"));
			WriteFile(m_Root / Pack() / "billboard_alpha.qwma", ReadFile(kSamples + "/billboard_alpha.qwma"));
			standin::ProjectSettings::get()->set_setting("flarewisp/editor/source_pack", standin::Variant("res://FlarewispProject.qwproj"));
			for (const auto &[name, value] : Settings())
				standin::ProjectSettings::get()->set_setting(name.c_str(), value);
			LoadAddOn(m_Root, true);
		}

		void	TearDown() override
		{
			UnloadAddOn();
			for (const auto &[name, value] : Settings())
				standin::ProjectSettings::get()->set_setting(name.c_str(), standin::Variant());
			std::error_code	ignored;
			for (const fs::path &folder : m_Folders)
				fs::remove_all(folder, ignored);
		}

		// The source pack's folder, below the project's.
		virtual std::string	Pack() const { return "fx"; }
		// The source pack's project file.
		virtual std::string	ProjectFile() const
		{
			return "Version = 2.24.0.1;\nCProjectSettings\t$00000001\n{\n\tGeneral = \"$00000002\";\n}\n"
				   "CProjectSettingsGeneral\t$00000002\n{\n\tRootDir = \"" + Pack() + "\";\n}\n";
		}
		// Godot project settings set before the plug-in loads.
		virtual std::vector<std::pair<std::string, standin::Variant>>	Settings() const { return {}; }

		// A project folder, removed at the end.
		fs::path	NewFolder()
		{
			const fs::path	folder = fs::temp_directory_path() / ("qwtest_addon_" + std::to_string(::getpid()) + "_" + std::to_string(++s_Count));
			fs::create_directories(folder / "addons");
			m_Folders.push_back(folder);
			return folder;
		}

		// The add-on of the project at `root` loaded as the editor loads it,
		// or as an exported game does (the export template's library), with a
		// current camera in the viewport the manager draws into.
		void	LoadAddOn(const fs::path &root, bool editor)
		{
			// The add-on copied into the project, as the README tells.
			fs::create_directory_symlink(kAddOn, root / "addons" / "flarewisp");
			standin::ResourceFolder::set(root.string());
			m_AllocationsBefore = standin::live_allocations();
			standin::LoadOptions	options;
			options.resource_folder = root.string();
			options.editor_hint = editor;
			std::string	error;
			m_Extension = standin::Extension::load((root / "addons/flarewisp/flarewisp.gdextension").string(), options, error);
			ASSERT_TRUE(m_Extension) << error;
			EXPECT_EQ(m_Extension->library_path(), (root / "addons/flarewisp/bin").string() +
					  (editor ? "/libflarewisp.linux.editor.x86_64.so" : "/libflarewisp.linux.template_debug.x86_64.so"));
			standin::Engine::set_editor_hint(editor);
			m_Extension->initialize(editor);
			// The classes of both levels: none refused for a parent not there yet.
			EXPECT_EQ(m_Extension->classes().size(), editor ? 18u : 13u);
			standin::MessageQueue::flush();
			standin::SceneTree::get()->step(1.0 / 60.0);

			m_Scenario = editor ? EditorCamera(m_Camera)
								: CurrentCamera(standin::SceneTree::get()->get_root(), m_Camera);
			standin::ErrorLog::take();
		}

		// Everything of the add-on freed and the library unloaded: it leaves
		// no object of its classes, and nothing it took from the engine's
		// allocator.
		void	UnloadAddOn()
		{
			for (standin::Node3D *emitter : m_Emitters)
				if (emitter != nullptr)
					emitter->queue_free();
			m_Emitters.clear();
			if (m_Camera != nullptr)
				m_Camera->queue_free();
			m_Camera = nullptr;
			m_Effect = standin::Ref<standin::Resource>();
			standin::SceneTree::get()->step(1.0 / 60.0);
			if (m_Extension)
			{
				m_Extension->deinitialize();
				EXPECT_TRUE(m_Extension->classes().empty());
				m_Extension.reset();
				EXPECT_EQ(LiveOfExtensions(), 0u);
				EXPECT_EQ(standin::live_allocations(), m_AllocationsBefore);
			}
			standin::Engine::set_editor_hint(false);
			standin::ResourceFolder::set(std::string());
		}

		// The source written into the pack, imported as the editor does, then
		// loaded from the import's save path.
		standin::Ref<standin::Resource>	Import(const std::string &source, const std::string &name)
		{
			WriteFile(m_Root / Pack() / name, ReadFile(source));
			const std::string	save = "res://.godot/imported/" + name + "-0123abcd";
			if (!EditorImport("res://" + Pack() + "/" + name, save))
				return standin::Ref<standin::Resource>();
			standin::Ref<standin::Resource>	effect = standin::ResourceLoader::get()->load(standin::String((save + ".qwb").c_str()), standin::String(), 1);
			EXPECT_TRUE(effect.is_valid());
			EXPECT_TRUE(effect.is_valid() && effect->is_class(standin::StringName("QWEffect")));
			return effect;
		}

		standin::Node3D	*Emitter(const standin::Vector3 &origin)
		{
			standin::Object	*object = standin::ClassDB::instantiate(standin::StringName("QWEmitter3D"));
			EXPECT_NE(object, nullptr);
			standin::Node3D	*node = static_cast<standin::Node3D*>(object);
			standin::Transform3D	t;
			t.origin = origin;
			node->set_transform(t);
			node->set(standin::StringName("effect"), standin::Variant(static_cast<const standin::Object*>(m_Effect.ptr())));
			standin::SceneTree::get()->get_root()->add_child(node, false, 0);
			m_Emitters.push_back(node);
			return node;
		}

		// Imported, then played by an emitter at each offset.
		bool	Play(const std::string &source, const std::string &name)
		{
			m_Effect = Import(source, name);
			if (m_Effect.is_null())
				return false;
			for (const standin::Vector3 &o : kOffsets)
				Emitter(o);
			return true;
		}

		void	Frames(int count)
		{
			for (int i = 0; i < count; ++i)
				standin::SceneTree::get()->step(1.0 / 60.0);
		}

		// What an export of the project writes, by path and bytes, in order:
		// the editor's export run with the export plug-in the add-on gave it.
		typedef std::vector<std::pair<std::string, std::string>>	Files;
		Files	Export() const
		{
			Files	files;
			for (const standin::EditorExport::File &file : standin::EditorExport::export_project((m_Root / "game.pck").string().c_str()))
				files.emplace_back(file.path.utf8(), std::string(reinterpret_cast<const char*>(file.data.ptr()), size_t(file.data.size())));
			return files;
		}
		static bool	Has(const Files &files, const std::string &path)
		{
			return std::any_of(files.begin(), files.end(), [&](const auto &file) { return file.first == path; });
		}

		// The exported files played by the export template in a folder of its
		// own, with the project settings the editor left: the effect loaded
		// from its source's path, as the game's scenes name it, and played by
		// an emitter at each offset.
		void	PlayExport(const Files &files, const std::string &name)
		{
			UnloadAddOn();
			// The add-on goes with the game as the export template's library.
			const fs::path		game = NewFolder();
			const std::string	addOn = "res://addons/flarewisp/";
			for (const auto &[path, bytes] : files)
				if (path.rfind(addOn, 0) != 0)
					WriteFile(game / path.substr(std::string("res://").size()), bytes);
			LoadAddOn(game, false);
			m_Effect = standin::ResourceLoader::get()->load(("res://" + Pack() + "/" + name).c_str(), standin::String(), 1);
			ASSERT_TRUE(m_Effect.is_valid()) << ::testing::PrintToString(Logged());
			for (const standin::Vector3 &o : kOffsets)
				Emitter(o);
		}

		// Live objects of a class (of any extension class when null).
		static size_t	Live(const char *className)
		{
			const size_t	total = standin::ObjectDB::count();
			size_t			seen = 0, count = 0;
			for (uint64_t id = 1; seen < total && id < (uint64_t(1) << 24); ++id)
			{
				if (standin::Object *object = standin::ObjectDB::get_instance(id))
				{
					++seen;
					count += className != nullptr ? object->get_class_name() == standin::StringName(className) : object->get_extension_class() != nullptr;
				}
			}
			return count;
		}
		static size_t	LiveOfExtensions() { return Live(nullptr); }

		// Frees the emitters and the effect: afterwards nothing is drawn and
		// no object of them lives (the scene's caches of the effect's
		// renderer stay, as they do until the plug-in stops). A playing
		// emitter kills its instance when deleted, at the end of the first
		// frame; the next update removes the particles, and the frame after
		// it draws what that update left.
		void	FreeAndExpectNothingLeft()
		{
			for (standin::Node3D *emitter : m_Emitters)
				emitter->queue_free();
			m_Emitters.clear();
			m_Effect = standin::Ref<standin::Resource>();
			Frames(3);
			EXPECT_TRUE(DrawnSurfaces(m_Scenario).empty());
			for (const char *name : { "QWEmitter3D", "QWAttributeList", "QWAttributeDesc", "QWEffect" })
				EXPECT_EQ(Live(name), 0u) << name;
		}

		static inline int						s_Count = 0;
		int64_t									m_AllocationsBefore = 0;
		std::vector<fs::path>					m_Folders;
		fs::path								m_Root;
		std::unique_ptr<standin::Extension>		m_Extension;
		standin::Camera3D						*m_Camera = nullptr;
		standin::RID							m_Scenario;
		standin::Ref<standin::Resource>			m_Effect;
		std::vector<standin::Node3D*>			m_Emitters;
	};

}

// grid16's script writes its positions in world space: both emitters draw
// the same grid, wherever they stand.
TEST_F(AddOnTest, Grid16DrawsItsGridWithItsMaterialInsideItsBoxAndLeavesWhenStoppedAndFreed)
{
	ASSERT_TRUE(Play(kSamples + "/grid16.qwfx", "grid16.qwfx"));
	const std::multiset<SPoint>	expected = GridCentres(2);
	for (const int frames : { 6, 54 })
	{
		Frames(frames);
		const std::vector<SDrawnSurface>	drawn = DrawnSurfaces(m_Scenario);
		ASSERT_EQ(drawn.size(), 1u) << "after " << frames;
		EXPECT_EQ(Centres(drawn), expected) << "after " << frames;
		ExpectMaterialsAndBoxes(drawn, frames == 6 ? "6 frames" : "60 frames");
	}

	// Stopped (a deferred kill): the particles go at the next update.
	for (standin::Node3D *emitter : m_Emitters)
		emitter->set(standin::StringName("is_playing"), standin::Variant(false));
	Frames(2);
	EXPECT_TRUE(DrawnSurfaces(m_Scenario).empty());
	FreeAndExpectNothingLeft();
}

// lift spawns 2 above its emitter, one particle every 0.1 s: each emitter's
// particles follow it, a stop ends them at the next update, and an emitter
// left playing ends by itself once its last particle has died.
TEST_F(AddOnTest, AnEffectSpawningOverTimeFollowsEachEmitterAndEnds)
{
	ASSERT_TRUE(Play(kSamples + "/lift.qwfx", "lift.qwfx"));
	std::set<SPoint>	seen;
	size_t				most = 0;
	for (int frame = 0; frame < 30; ++frame)
	{
		Frames(1);
		const std::vector<SDrawnSurface>	drawn = DrawnSurfaces(m_Scenario);
		const std::multiset<SPoint>			centres = Centres(drawn);
		seen.insert(centres.begin(), centres.end());
		most = std::max(most, centres.size());
		ExpectMaterialsAndBoxes(drawn, "lift");
	}
	EXPECT_EQ(seen, (std::set<SPoint>{ Rounded(0, 2, 0), Rounded(10, 22, 30) }));
	// Spawned over time, each living 0.3 s: three or four per emitter at once.
	EXPECT_GE(most, 4u);
	EXPECT_LE(most, 8u);

	// Stopped: the first emitter's particles go at the next update; the
	// second's end by themselves after their last spawn.
	m_Emitters[0]->set(standin::StringName("is_playing"), standin::Variant(false));
	Frames(2);
	const std::multiset<SPoint>	left = Centres(DrawnSurfaces(m_Scenario));
	EXPECT_FALSE(left.empty());
	for (const SPoint &c : left)
		EXPECT_EQ(c, Rounded(10, 22, 30));
	Frames(60);
	EXPECT_TRUE(DrawnSurfaces(m_Scenario).empty());
	FreeAndExpectNothingLeft();
}

// lift's particles stand at each emitter plus the value of "Lift" its
// attribute list holds: the default at first; a value written into one
// emitter's list (its stored "attribute_data") moves that emitter's particles
// at its next start, and no other's.
TEST_F(AddOnTest, AnAttributeSetThroughTheEmittersAttributeListMovesItsParticles)
{
	ASSERT_TRUE(Play(kSamples + "/lift.qwfx", "lift.qwfx"));
	const auto	seen = [this](int frames)
	{
		std::set<SPoint>	out;
		for (int frame = 0; frame < frames; ++frame)
		{
			Frames(1);
			const std::vector<SDrawnSurface>	drawn = DrawnSurfaces(m_Scenario);
			ExpectMaterialsAndBoxes(drawn, "lift");
			const std::multiset<SPoint>	centres = Centres(drawn);
			out.insert(centres.begin(), centres.end());
		}
		return out;
	};
	EXPECT_EQ(seen(20), (std::set<SPoint>{ Rounded(0, 2, 0), Rounded(10, 22, 30) }));

	// The second emitter's list: one float3 attribute, its default first.
	standin::Object	*list = m_Emitters[1]->get(standin::StringName("attribute_list")).get_object();
	ASSERT_NE(list, nullptr);
	ASSERT_TRUE(list->is_class(standin::StringName("QWAttributeList")));
	standin::PackedByteArray	data = list->get(standin::StringName("attribute_data")).as<standin::PackedByteArray>();
	ASSERT_EQ(data.size(), 16);
	float	lift[3];
	std::memcpy(lift, data.ptr(), sizeof(lift));
	EXPECT_EQ(lift[0], 0.0f);
	EXPECT_EQ(lift[1], 2.0f);
	EXPECT_EQ(lift[2], 0.0f);
	lift[1] = 5.0f;
	std::memcpy(data.ptrw(), lift, sizeof(lift));
	list->set(standin::StringName("attribute_data"), standin::Variant(data));

	// Restarted, it applies its list to the new instance.
	m_Emitters[1]->set(standin::StringName("is_playing"), standin::Variant(false));
	Frames(2);
	m_Emitters[1]->set(standin::StringName("is_playing"), standin::Variant(true));
	EXPECT_EQ(seen(20), (std::set<SPoint>{ Rounded(0, 2, 0), Rounded(10, 25, 30) }));
	FreeAndExpectNothingLeft();
}

// The sample's pack declares no collision filters, so its rays carry the
// filter 0; Godot's layers are not the runtime's filters, and every layer
// stops a particle. The first emitter stands over a floor of layer 5 only
// (its top at y = 0): its particles fall, then rest on it. Nothing is below
// the second: its particles fall on.
TEST_F(AddOnTest, ParticlesFallOntoAFloorOnAnyCollisionLayerAndStayThere)
{
	standin::PhysicsSpace	&space = standin::SceneTree::get()->get_root()->get_world_3d()->space();
	space.add_box({ 0, -0.5, 0 }, { 5, 0.5, 5 }, 1u << 4);
	const int64_t	raysBefore = standin::Recorder::calls("PhysicsDirectSpaceState3D::intersect_ray").total;
	ASSERT_TRUE(Play(kSamples + "/fall.qwfx", "fall.qwfx"));
	// The drawn centres of each emitter's particles.
	const auto	drawn = [this](std::multiset<SPoint> &overFloor, std::multiset<SPoint> &overNothing)
	{
		overFloor.clear();
		overNothing.clear();
		for (const SPoint &c : Centres(DrawnSurfaces(m_Scenario)))
			(c.x < 5.0f ? overFloor : overNothing).insert(c);
	};
	std::multiset<SPoint>	overFloor, overNothing;

	// A third of a second in, all are on their way down.
	Frames(20);
	drawn(overFloor, overNothing);
	ASSERT_EQ(overFloor.size(), 4u);
	ASSERT_EQ(overNothing.size(), 4u);
	for (const SPoint &c : overFloor)
		EXPECT_TRUE(c.y > 0.0f && c.y < 3.0f) << c.y;
	for (const SPoint &c : overNothing)
		EXPECT_TRUE(c.y > 20.0f && c.y < 23.0f) << c.y;

	// Past the floor's depth (3 takes 0.78 s): those over it rest on it, and
	// stay there; the others have fallen below where it would have been.
	const std::multiset<SPoint>	onFloor = { Rounded(-1.5f, 0, 0), Rounded(-0.5f, 0, 0), Rounded(0.5f, 0, 0), Rounded(1.5f, 0, 0) };
	for (const int frames : { 60, 60 })
	{
		Frames(frames);
		drawn(overFloor, overNothing);
		EXPECT_EQ(overFloor, onFloor);
		ASSERT_EQ(overNothing.size(), 4u);
		for (const SPoint &c : overNothing)
			EXPECT_LT(c.y, 20.0f);
	}
	EXPECT_GT(standin::Recorder::calls("PhysicsDirectSpaceState3D::intersect_ray").total, raysBefore);
	FreeAndExpectNothingLeft();
	space.clear();
}

// sortkey's material is alpha-blended, so Godot's renderer sorts it. Sort
// mode 1 orders it by its key (the nearest, key 0, first); sort mode 0, the
// key still bound, by distance from the camera (the farthest first).
TEST_F(AddOnTest, TheSortModeDecidesWhetherTheKeyOrTheDistanceOrdersTransparentBillboards)
{
	const std::string	source = ReadFile(kSamples + "/sortkey.qwfx");
	const size_t		pin = source.find("\"Transparent.SortMode\"");
	ASSERT_NE(pin, std::string::npos);
	const size_t		value = source.find("ValueI = int4(1,", pin);
	ASSERT_NE(value, std::string::npos);
	const struct { int m_Mode; std::vector<float> m_Order; } cases[] =
	{
		{ 1, { -1.0f, 0.0f, 1.0f } },
		{ 0, { 1.0f, 0.0f, -1.0f } },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Mode);
		std::string	variant = source;
		variant[value + std::strlen("ValueI = int4(")] = char('0' + c.m_Mode);
		const std::string	name = "sortkey" + std::to_string(c.m_Mode) + ".qwfx";
		const fs::path		file = m_Root / ("variant_" + name);
		WriteFile(file, variant);
		m_Effect = Import(file.string(), name);
		ASSERT_TRUE(m_Effect.is_valid());
		Emitter({ 0, 0, 0 });
		Frames(3);
		EXPECT_NE(DrawnShaderCode(m_Scenario).find("#define QW_BLEND_ALPHA\n"), std::string::npos);
		EXPECT_EQ(DrawOrderX(m_Scenario), c.m_Order);
		FreeAndExpectNothingLeft();
	}
}

namespace
{
	// The shapes effect, written here rather than among the host's samples
	// (whose plays must not warn, and the clamped counts below do): one layer
	// of 50 particles spawned at once, particle i at (i - 24.5, 3, -5), each
	// 1 from the next, of size 0.1 and axis (0, 0.3, 0), its diffuse colour
	// (x, y, z, 1) its own position; drawn by every renderer of kShapes.
	struct SShape
	{
		bool		m_Ribbon;
		int			m_Mode;			// "General.BillboardingMode"
		const char	*m_Count;		// "General.SegmentCount" or "General.PlaneCount", or null
		int			m_CountValue;
		int			m_Vertices;		// what the runtime draws a particle with
	};
	// A capsule renderer first, then a quad one of the same material; wide
	// lines; tubes and multi-planes whose counts the runtime clamps (to 16
	// segments, 8 planes), one beyond what 8 bits held.
	const SShape	kShapes[] =
	{
		{ false, 4, nullptr, 0, 6 },
		{ false, 0, nullptr, 0, 4 },
		{ true, 0, nullptr, 0, 4 },
		{ true, 3, "General.SegmentCount", 20, 34 },
		{ true, 3, "General.SegmentCount", 127, 34 },
		{ true, 4, "General.PlaneCount", 20, 32 },
		{ true, 4, "General.PlaneCount", 130, 32 },
	};
	constexpr int	kShapeParticles = 50;

	std::string	Uid(int id)
	{
		char	text[16];
		std::snprintf(text, sizeof(text), "$%08X", id);
		return text;
	}

	std::string	List(const std::vector<int> &ids)
	{
		std::string	out = "{\n";
		for (int id : ids)
			out += "\t\t\"" + Uid(id) + "\",\n";
		return out + "\t}";
	}

	// A material of one kind ("Billboard" or "Ribbon"): its geometry feature
	// with position, size and axis inputs and the mode and counts as
	// properties, and the diffuse colour.
	std::string	ShapeMaterial(const std::string &file, const std::string &kind)
	{
		std::string	text = "Version = 2.24.0.1;\nCParticleRendererMaterial\t$00000001\n{\n\tRendererFeatures = " + List({ 2, 3 }) + ";\n}\n";
		const std::string	features[] = { "Geometry" + kind, "Diffuse" };
		for (int f = 0; f < 2; ++f)
			text += "CParticleRendererFeatureDesc\t" + Uid(2 + f) + "\n{\n\tRendererInterfacePath = \"" + file + "\";\n\tRendererFeatureName = \"" + features[f] +
					"\";\n\tMandatory = true;\n\tEnabledByDefault = true;\n}\n";
		text += "CEngineRendererInterface\t$00000010\n{\n\tInterfaceName = \"Flarewisp\";\n\tRendererFeatures = " + List({ 0x11, 0x12 }) + ";\n}\n";
		text += "CParticleRendererFeature\t$00000011\n{\n\tFeatureName = \"" + features[0] + "\";\n\tProperties = " + List({ 0x21, 0x22, 0x23, 0x24, 0x25, 0x26 }) + ";\n}\n";
		text += "CParticleRendererFeature\t$00000012\n{\n\tFeatureName = \"Diffuse\";\n\tProperties = " + List({ 0x27 }) + ";\n}\n";
		const struct { const char *m_Name; const char *m_Type; const char *m_Input; } exports[] =
		{
			{ "General.Position", "float3", "Link" }, { "General.Size", "float", "Link" }, { "General.Axis", "float3", "Link" },
			{ "General.BillboardingMode", "int", "Property" }, { "General.SegmentCount", "int", "Property" }, { "General.PlaneCount", "int", "Property" },
			{ "Diffuse.Color", "float4", "Link" },
		};
		for (int e = 0; e < 7; ++e)
			text += "CParticleNodeTemplateExport\t" + Uid(0x21 + e) + "\n{\n\tExportedName = \"" + exports[e].m_Name + "\";\n\tExportedType = " + exports[e].m_Type +
					";\n\tType = Input;\n\tInputType = " + exports[e].m_Input + ";\n\tCategoryName = {\n\t\t\"@eng:" + (e < 6 ? "General" : "Diffuse") + "\",\n\t};\n}\n";
		return text;
	}

	std::string	ShapesEffect()
	{
		// The script's outputs, in pin order, and the renderer inputs they feed.
		const struct { const char *m_Out; const char *m_In; const char *m_Type; } links[] =
		{
			{ "p", "General.Position", "float3" }, { "s", "General.Size", "float" }, { "a", "General.Axis", "float3" }, { "c", "Diffuse.Color", "float4" },
		};
		const int	shapes = int(std::size(kShapes));
		// Ids: the script 0x101, its outputs 0x111.., its life output 0x11F;
		// renderer r 0x1000 + 0x100 r, its pins after it; the life node 0x102.
		std::vector<int>	nodes = { 0x101, 0x102 };
		for (int r = 0; r < shapes; ++r)
			nodes.push_back(0x1000 + 0x100 * r);
		std::string	text = "Version = 2.24.0.1;\nCParticleNodeGraph\t$00000100\n{\n\tCustomName = \"Shapes\";\n\tPublic = true;\n\tNodes = " + List(nodes) + ";\n}\n";
		text += "CParticleNodeScript\t$00000101\n{\n\tOutputPins = " + List({ 0x111, 0x112, 0x113, 0x114, 0x11F }) +
				";\n\tExpression = \"int i = sim.selfId().x;\\np = float3(float(i) - 24.5, 3.0, -5.0);\\ns = 0.1;\\na = float3(0.0, 0.3, 0.0);\\n"
				"c = float4(p.x, p.y, p.z, 1.0);\\nl = 10.0;\\n\";\n\tExecStage = Spawn;\n}\n";
		for (int o = 0; o < 4; ++o)
		{
			std::vector<int>	to;
			for (int r = 0; r < shapes; ++r)
				to.push_back(0x1000 + 0x100 * r + 1 + o);
			text += "CParticleNodePinOut\t" + Uid(0x111 + o) + "\n{\n\tSelfName = \"" + links[o].m_Out + "\";\n\tOwner = \"$00000101\";\n\tConnectedPins = " + List(to) + ";\n}\n";
		}
		text += "CParticleNodePinOut\t$0000011F\n{\n\tSelfName = \"l\";\n\tOwner = \"$00000101\";\n\tConnectedPins = " + List({ 0x131 }) + ";\n}\n";
		for (int r = 0; r < shapes; ++r)
		{
			const SShape	&shape = kShapes[r];
			const int		node = 0x1000 + 0x100 * r;
			const bool		counted = shape.m_Count != nullptr;
			std::vector<int>	pins = { node + 1, node + 2, node + 3, node + 4, node + 5 };
			if (counted)
				pins.push_back(node + 6);
			const std::string	kind = shape.m_Ribbon ? "Ribbon" : "Billboard";
			text += "CParticleNodeRenderer" + kind + "\t" + Uid(node) + "\n{\n\tInputPins = " + List(pins) + ";\n\tMaterial = \"shape_" + (shape.m_Ribbon ? "ribbon" : "billboard") +
					".qwma\";\n\tRendererFeatures = {\n\t\t\"Geometry" + kind + "\",\n\t\t\"Diffuse\",\n\t};\n}\n";
			for (int o = 0; o < 4; ++o)
				text += "CParticleNodePinIn\t" + Uid(node + 1 + o) + "\n{\n\tSelfName = \"" + links[o].m_In + "\";\n\tType = " + links[o].m_Type + ";\n\tOwner = \"" + Uid(node) +
						"\";\n\tBaseType = " + links[o].m_Type + ";\n\tConnectedPins = " + List({ 0x111 + o }) + ";\n}\n";
			const auto	property = [&](int pin, const char *name, int value)
			{
				text += "CParticleNodePinIn\t" + Uid(pin) + "\n{\n\tSelfName = \"" + name + "\";\n\tType = int;\n\tOwner = \"" + Uid(node) +
						"\";\n\tBaseType = int;\n\tValueI = int4(" + std::to_string(value) + ", 0, 0, 0);\n}\n";
			};
			property(node + 5, "General.BillboardingMode", shape.m_Mode);
			if (counted)
				property(node + 6, shape.m_Count, shape.m_CountValue);
		}
		text += "CParticleNodeSetLife\t$00000102\n{\n\tInputPins = " + List({ 0x131 }) + ";\n\tInfiniteLifeCheck = false;\n}\n";
		text += "CParticleNodePinIn\t$00000131\n{\n\tSelfName = \"Life\";\n\tType = float;\n\tOwner = \"$00000102\";\n\tBaseType = float;\n\tConnectedPins = " + List({ 0x11F }) + ";\n}\n";
		// The layer graph: the start event spawns the layer 50 times at once.
		std::string	times;
		for (int i = 0; i < kShapeParticles; ++i)
			times += "\t\t0,\n";
		text += "CParticleNodeGraph\t$00000200\n{\n\tCustomName = \"Layers\";\n\tPublic = true;\n\tNodes = " + List({ 0x201, 0x202 }) + ";\n\tTimeline = \"$00000230\";\n\tGraphType = Event;\n}\n"
				"CResourceDescriptor_EventStream\t$00000231\n{\n\tTimes = {\n" + times + "\t};\n}\n"
				"CParticleTimelineTrack\t$00000232\n{\n\tCustomName = \"Start\";\n\tEventStream = \"$00000231\";\n}\n"
				"CParticleTimeline\t$00000230\n{\n\tTracks = " + List({ 0x232 }) + ";\n}\n"
				"CParticleNodeEventStart\t$00000201\n{\n\tOutputPins = " + List({ 0x211 }) + ";\n\tEventName = \"Start\";\n}\n"
				"CParticleNodePinOut\t$00000211\n{\n\tSelfName = \"Signal\";\n\tType = event;\n\tOwner = \"$00000201\";\n\tBaseType = event;\n\tConnectedPins = " + List({ 0x221 }) + ";\n}\n"
				"CParticleNodeLayer\t$00000202\n{\n\tInputPins = " + List({ 0x221 }) + ";\n\tNodeGraph = \"$00000100\";\n}\n"
				"CParticleNodePinIn\t$00000221\n{\n\tSelfName = \"Spawn\";\n\tType = event;\n\tOwner = \"$00000202\";\n\tBaseType = event;\n\tConnectedPins = " + List({ 0x211 }) + ";\n}\n"
				"CParticleEffect\t$00000300\n{\n\tLayerGraph = \"$00000200\";\n}\n";
		return text;
	}

	// What a draw of the shipped shaders was given, and their arithmetic
	// (qw_particle_of_vertex) over it: the particle whose simulation data a
	// vertex reads. kBillboardArithmetic and kRibbonArithmetic are the text
	// this models, checked to stand in the shader each draw uses.
	struct SDrawParameters
	{
		bool	m_Ribbon = false;
		int64_t	m_Vertices = 0;				// "in_total_particle_count"
		int64_t	m_Vpp = 0;					// "in_vpp"
		int64_t	m_TubesPlanesOffset = 0;	// "in_tubes_planes_offset"
	};

	int64_t	ShaderParticle(const SDrawParameters &d, int64_t vertex)
	{
		if (vertex >= d.m_Vertices)
			return 0;
		if (!d.m_Ribbon)
			return vertex / std::max<int64_t>(d.m_Vpp, 1);
		const int64_t	quads = std::max<int64_t>(d.m_TubesPlanesOffset, 0);
		if (d.m_Vpp <= 0 || vertex < 4 * quads)
			return vertex / 4;
		return quads + (vertex - 4 * quads) / d.m_Vpp;
	}

	const char	*const kBillboardArithmetic =
		"int qw_particle_of_vertex(int vertex) {\n"
		"\tif (vertex >= in_total_particle_count) {\n"
		"\t\treturn 0;\n"
		"\t}\n"
		"\treturn vertex / max(in_vpp, 1);\n"
		"}\n";
	const char	*const kRibbonArithmetic =
		"int qw_particle_of_vertex(int vertex) {\n"
		"\tif (vertex >= in_total_particle_count) {\n"
		"\t\treturn 0;\n"
		"\t}\n"
		"\tint quads = max(in_tubes_planes_offset, 0);\n"
		"\tif (in_vpp <= 0 || vertex < 4 * quads) {\n"
		"\t\treturn vertex / 4;\n"
		"\t}\n"
		"\treturn quads + (vertex - 4 * quads) / in_vpp;\n"
		"}\n";

	int64_t	IntParameter(const standin::Object *material, const char *name)
	{
		const standin::Variant	v = standin::Recorder::shader_parameter(material, name);
		const int64_t			*i = v.get_if<int64_t>();
		return i != nullptr ? *i : -1000;
	}

	// One drawn batch: its parameters, the positions of its vertices and the
	// 32-bit words of its simulation data with the colours' texel offset.
	struct SShapeDraw
	{
		SDrawParameters			m_Parameters;
		std::vector<SPoint>		m_Positions;
		std::vector<float>		m_SimData;
		int64_t					m_Colors = -1;

		// The colour the shader reads for a vertex (x, y, z): the position of
		// the particle it reads.
		SPoint	ColourOf(int64_t vertex) const
		{
			const int64_t	at = m_Colors + 4 * ShaderParticle(m_Parameters, vertex);
			if (m_Colors < 0 || at + 3 >= int64_t(m_SimData.size()))
				return { NAN, NAN, NAN };
			return { m_SimData[size_t(at)], m_SimData[size_t(at + 1)], m_SimData[size_t(at + 2)] };
		}
	};

	float	Distance(const SPoint &a, const SPoint &b)
	{
		return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
	}

	std::vector<SShapeDraw>	ShapeDraws(standin::RID scenario)
	{
		standin::RenderingServer	*server = standin::RenderingServer::get();
		std::vector<SShapeDraw>		draws;
		for (const standin::MeshRecord &mesh : DrawnMeshes(scenario))
		{
			const standin::SurfaceRecord	&s = mesh.surfaces[0];
			const standin::ShaderMaterial	*material = dynamic_cast<const standin::ShaderMaterial*>(standin::Recorder::material(s.material));
			if (material == nullptr || material->shader().is_null())
				continue;
			SShapeDraw		draw;
			const std::string	code = material->shader()->get_code().utf8();
			draw.m_Parameters.m_Ribbon = code.find("uniform int in_tubes_planes_offset") != std::string::npos;
			EXPECT_NE(code.find(draw.m_Parameters.m_Ribbon ? kRibbonArithmetic : kBillboardArithmetic), std::string::npos) << "the shader's arithmetic is not the one modelled";
			EXPECT_NE(code.find("int particle = qw_particle_of_vertex(VERTEX_ID);"), std::string::npos);
			draw.m_Parameters.m_Vertices = IntParameter(material, "in_total_particle_count");
			draw.m_Parameters.m_Vpp = IntParameter(material, "in_vpp");
			if (draw.m_Parameters.m_Ribbon)
				draw.m_Parameters.m_TubesPlanesOffset = IntParameter(material, "in_tubes_planes_offset");
			draw.m_Colors = IntParameter(material, "in_offset_colors");
			const int64_t	stride = server->mesh_surface_get_format_vertex_stride(int64_t(s.format), s.vertex_count);
			for (int64_t v = 0; v < draw.m_Parameters.m_Vertices && v < s.vertex_count; ++v)
			{
				float	p[3];
				std::memcpy(p, s.vertex_data.ptr() + v * stride, 12);
				draw.m_Positions.push_back({ p[0], p[1], p[2] });
			}
			const standin::Object		*texture = standin::Recorder::shader_parameter(material, "in_tex_sim_data").get_object();
			const standin::Texture2DRD	*rd = dynamic_cast<const standin::Texture2DRD*>(texture);
			EXPECT_NE(rd, nullptr);
			if (rd != nullptr)
			{
				if (const auto words = standin::Recorder::device_texture(rd->get_texture_rd_rid()))
				{
					draw.m_SimData.resize(size_t(words->data.size()) / 4);
					std::memcpy(draw.m_SimData.data(), words->data.ptr(), draw.m_SimData.size() * 4);
				}
			}
			draws.push_back(draw);
		}
		return draws;
	}
}

// Every renderer of the shapes effect, imported and played: each vertex the
// shader draws reads the colour (the position) of the particle the runtime
// built it for. A billboard's vertices all lie about its particle. A ribbon
// particle's block of vertices (the batch's vertices over its 50 particles)
// spans from it to the next particle of its ribbon: the whole block reads
// one particle, and its first half stands at it; the blocks that end a
// ribbon are zeros and draw nothing. The capsules and quads draw apart, one
// vertex count each.
TEST_F(AddOnTest, ShadersReadEachVertexsValuesAtTheParticleItWasBuiltFor)
{
	WriteFile(m_Root / "fx" / "shape_billboard.qwma", ShapeMaterial("shape_billboard.qwma", "Billboard"));
	WriteFile(m_Root / "fx" / "shape_ribbon.qwma", ShapeMaterial("shape_ribbon.qwma", "Ribbon"));
	const fs::path	source = m_Root / "shapes_source.qwfx";
	WriteFile(source, ShapesEffect());
	m_Effect = Import(source.string(), "shapes.qwfx");
	ASSERT_TRUE(m_Effect.is_valid());
	Emitter({ 0, 0, 0 });
	Frames(3);

	const std::vector<SShapeDraw>	draws = ShapeDraws(m_Scenario);
	EXPECT_EQ(draws.size(), std::size(kShapes));
	std::multiset<std::pair<bool, int64_t>>	drawn, expected;
	for (const SShape &shape : kShapes)
		expected.insert({ shape.m_Ribbon, shape.m_Vertices });
	const float	near = 0.45f;	// no vertex stands farther from its particle; the next is 1 away
	for (const SShapeDraw &draw : draws)
	{
		const SDrawParameters	&d = draw.m_Parameters;
		SCOPED_TRACE(std::string(d.m_Ribbon ? "ribbon" : "billboard") + " of " + std::to_string(d.m_Vertices) + " vertices, in_vpp " + std::to_string(d.m_Vpp) +
					 ", in_tubes_planes_offset " + std::to_string(d.m_TubesPlanesOffset));
		ASSERT_EQ(int64_t(draw.m_Positions.size()), d.m_Vertices);
		ASSERT_GE(draw.m_Colors, 0);
		ASSERT_EQ(d.m_Vertices % kShapeParticles, 0);
		const int64_t	block = d.m_Vertices / kShapeParticles;
		drawn.insert({ d.m_Ribbon, block });
		int64_t	wrong = 0, first = -1;
		for (int64_t v = 0; v < d.m_Vertices; ++v)
		{
			bool	ok = true;
			if (!d.m_Ribbon)
				ok = Distance(draw.m_Positions[size_t(v)], draw.ColourOf(v)) <= near;
			else
			{
				const int64_t	start = v - v % block;
				bool			zeros = true;
				for (int64_t k = start; k < start + block; ++k)
					zeros = zeros && draw.m_Positions[size_t(k)] == SPoint();
				if (zeros)
					continue;
				ok = draw.ColourOf(v) == draw.ColourOf(start) && (v - start >= block / 2 || Distance(draw.m_Positions[size_t(v)], draw.ColourOf(v)) <= near);
			}
			if (!ok && wrong++ == 0)
				first = v;
		}
		const SPoint	at = first >= 0 ? draw.m_Positions[size_t(first)] : SPoint();
		const SPoint	read = first >= 0 ? draw.ColourOf(first) : SPoint();
		EXPECT_EQ(wrong, 0) << "the first: vertex " << first << " at (" << at.x << ", " << at.y << ", " << at.z << ") reads particle "
							<< (first >= 0 ? ShaderParticle(d, first) : -1) << ", at (" << read.x << ", " << read.y << ", " << read.z << ")";
	}
	EXPECT_EQ(drawn, expected) << "(kind, vertices a particle) of the batches";
	FreeAndExpectNothingLeft();
}

// Godot re-imports an edited effect while emitters play it, then reloads the
// cached resource in place. The emitters restart with the new bake: lift's
// default "Lift" raised from (0, 2, 0) to (0, 3, 0) moves the first one's
// particles, whose value was the default; the second one keeps the value its
// list held, in the same list, whose descriptors now follow the new bake.
TEST_F(AddOnTest, AReimportWhileEmittersPlayRestartsThemWithTheNewBake)
{
	ASSERT_TRUE(Play(kSamples + "/lift.qwfx", "lift.qwfx"));
	const auto	seen = [this](int frames)
	{
		std::set<SPoint>	out;
		for (int frame = 0; frame < frames; ++frame)
		{
			Frames(1);
			const std::multiset<SPoint>	centres = Centres(DrawnSurfaces(m_Scenario));
			out.insert(centres.begin(), centres.end());
		}
		return out;
	};
	standin::PackedByteArray	data = ListBytes(m_Emitters[1], false);
	ASSERT_EQ(data.size(), 16);
	const float	five[3] = { 0.0f, 5.0f, 0.0f };
	std::memcpy(data.ptrw(), five, sizeof(five));
	standin::Object	*lists[2] = {};
	for (int e = 0; e < 2; ++e)
		lists[e] = m_Emitters[size_t(e)]->get(standin::StringName("attribute_list")).get_object();
	lists[1]->set(standin::StringName("attribute_data"), standin::Variant(data));
	EXPECT_EQ(seen(10), (std::set<SPoint>{ Rounded(0, 2, 0), Rounded(10, 22, 30) }));

	std::string	edited = ReadFile(kSamples + "/lift.qwfx");
	const std::string	from = "DefaultValueF4 = float4(0.0000000e+00, 2.0000000e+00";
	const size_t		at = edited.find(from);
	ASSERT_NE(at, std::string::npos);
	edited.replace(at, from.size(), "DefaultValueF4 = float4(0.0000000e+00, 3.0000000e+00");
	const fs::path	file = m_Root / "edited_lift.qwfx";
	WriteFile(file, edited);
	EXPECT_EQ(Import(file.string(), "lift.qwfx"), m_Effect) << "the cached resource";
	m_Effect->reload_from_file();

	// Restarted at once; every particle seen after a few frames is of the new bake.
	Frames(3);
	EXPECT_EQ(seen(20), (std::set<SPoint>{ Rounded(0, 3, 0), Rounded(10, 25, 30) }));
	for (int e = 0; e < 2; ++e)
	{
		EXPECT_EQ(m_Emitters[size_t(e)]->get(standin::StringName("attribute_list")).get_object(), lists[e]) << e;
		EXPECT_EQ(Float3(ListBytes(m_Emitters[size_t(e)], true)), (std::array<float, 3>{ 0.0f, 3.0f, 0.0f })) << e;
	}
	EXPECT_EQ(Float3(ListBytes(m_Emitters[1], false)), (std::array<float, 3>{ 0.0f, 5.0f, 0.0f }));
	FreeAndExpectNothingLeft();
}

namespace
{
	// The editor with "flarewisp/editor/debug_baked_effects" on: every effect
	// is baked as text.
	class DebugBakeAddOnTest : public AddOnTest
	{
	protected:
		std::vector<std::pair<std::string, standin::Variant>>	Settings() const override
		{
			return { { "flarewisp/editor/debug_baked_effects", standin::Variant(true) } };
		}
	};
}

// A debug bake, readable text, plays as the binary bake does.
TEST_F(DebugBakeAddOnTest, ADebugBakeIsTextAndPlays)
{
	ASSERT_TRUE(Play(kSamples + "/grid16.qwfx", "grid16.qwfx"));
	EXPECT_EQ(ReadFile((m_Root / ".godot/imported/grid16.qwfx-0123abcd.qwb").string()).rfind("Version = ", 0), 0u);
	Frames(6);
	EXPECT_EQ(Centres(DrawnSurfaces(m_Scenario)), GridCentres(2));
	FreeAndExpectNothingLeft();
}

namespace
{
	// A source pack whose Scene section is not the default: Z up, distances
	// in centimetres.
	class SceneSettingsAddOnTest : public AddOnTest
	{
	protected:
		std::string	ProjectFile() const override
		{
			return "Version = 2.24.0.1;\nCProjectSettings\t$00000001\n{\n\tGeneral = \"$00000002\";\n\tScene = \"$00000003\";\n}\n"
				   "CProjectSettingsGeneral\t$00000002\n{\n\tRootDir = \"fx\";\n}\n"
				   "CProjectSettingsScene\t$00000003\n{\n\tCoordinateFrame = Right_Handed_Z_Up;\n\tDistanceUnits = Centimeter;\n}\n";
		}
	};
}

// What Godot exports of a project (the imported bake, and what the export
// plug-in adds) played by the export template in a folder of its own, with
// the project settings the editor left: the game runs under the pack's scene
// settings, as the editor baked its effects, and draws what the editor drew.
TEST_F(SceneSettingsAddOnTest, AnExportedGamePlaysUnderThePacksSceneSettings)
{
	ASSERT_TRUE(Play(kSamples + "/grid16.qwfx", "grid16.qwfx"));
	Frames(6);
	const std::multiset<SPoint>	inEditor = Centres(DrawnSurfaces(m_Scenario));
	ASSERT_EQ(inEditor.size(), 32u);

	PlayExport(Export(), "grid16.qwfx");
	Frames(6);
	EXPECT_EQ(Centres(DrawnSurfaces(m_Scenario)), inEditor);
	EXPECT_EQ(Logged(), std::vector<std::string>());
	FreeAndExpectNothingLeft();
}

namespace
{
	// A source pack in the folder the parameter names.
	class ExportAddOnTest : public AddOnTest, public ::testing::WithParamInterface<std::string>
	{
	protected:
		std::string	Pack() const override { return GetParam(); }
	};
}

// resources's three rows read an atlas, a vector field and font metrics, by
// paths in the pack: every export carries them raw, the second of an
// unchanged project as the first (whose effect Godot has cached by then),
// and a game exported from a pack whose folder's name is not ASCII finds
// them too. It plays what the editor drew, and warns of nothing.
TEST_P(ExportAddOnTest, EveryExportCarriesTheFilesItsEffectsReadAtPlay)
{
	const char	*resources[] = { "tiles.qwat", "wind.qwvf", "glyphs.qwfm" };
	for (const char *file : resources)
		WriteFile(m_Root / Pack() / "resources" / file, ReadFile(kSamples + "/resources/" + file));
	ASSERT_TRUE(Play(kSamples + "/resources.qwfx", "resources.qwfx"));
	Frames(6);
	const std::multiset<SPoint>	inEditor = Centres(DrawnSurfaces(m_Scenario));
	ASSERT_EQ(inEditor.size(), 48u);
	Logged();		// what the editor logged (its bake warns that it cannot read the three files) is not the game's

	Files	exported;
	for (int count = 1; count <= 2; ++count)
	{
		exported = Export();
		for (const char *file : resources)
			EXPECT_TRUE(Has(exported, "res://" + Pack() + "/resources/" + file)) << "export " << count << ": " << file;
	}
	PlayExport(exported, "resources.qwfx");
	Frames(6);
	EXPECT_EQ(Centres(DrawnSurfaces(m_Scenario)), inEditor);
	EXPECT_EQ(Logged(), std::vector<std::string>());
	FreeAndExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(PackFolders, ExportAddOnTest, ::testing::Values(std::string("fx"), std::string("\xC3\xA9" "clats")),
						 [](const ::testing::TestParamInfo<std::string> &info) { return info.param == "fx" ? std::string("Ascii") : std::string("NonAscii"); });
