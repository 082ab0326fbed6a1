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
// "Transparent.SortKey" 0, 1, 2, with sort mode 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <unistd.h>

#include "standin/class_db.hpp"
#include "standin/editor.hpp"
#include "standin/error_log.hpp"
#include "standin/extension.hpp"
#include "standin/files.hpp"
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
		for (const standin::RID instance : standin::Recorder::instances_in(scenario))
		{
			const auto	mesh = standin::Recorder::mesh(standin::Recorder::instance(instance)->base);
			if (!mesh || mesh->surfaces.empty())
				continue;
			const standin::SurfaceRecord	&s = mesh->surfaces[0];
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
		for (const standin::RID instance : standin::Recorder::instances_in(scenario))
		{
			const auto	mesh = standin::Recorder::mesh(standin::Recorder::instance(instance)->base);
			if (!mesh || mesh->surfaces.empty())
				continue;
			const standin::ShaderMaterial	*material = dynamic_cast<const standin::ShaderMaterial*>(standin::Recorder::material(mesh->surfaces[0].material));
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

	// A Godot project with the add-on folder and a source pack "fx" named by
	// its FlarewispProject.qwproj; the plug-in loaded as the editor loads it.
	class AddOnTest : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			m_Root = fs::temp_directory_path() / ("qwtest_addon_" + std::to_string(::getpid()) + "_" + std::to_string(++s_Count));
			fs::create_directories(m_Root / "addons");
			fs::create_directories(m_Root / ".godot" / "imported");
			// The add-on copied into the project, as the README tells.
			fs::create_directory_symlink(kAddOn, m_Root / "addons" / "flarewisp");
			WriteFile(m_Root / "FlarewispProject.qwproj", "Version = 2.24.0.1;\nCProjectSettings\t$00000001\n{\n\tGeneral = \"$00000002\";\n}\n"
					  "CProjectSettingsGeneral\t$00000002\n{\n\tRootDir = \"fx\";\n}\n");
			WriteFile(m_Root / "fx" / "billboard.qwma", ReadFile(kSamples + "/billboard.qwma"));
			WriteFile(m_Root / "fx" / "billboard_alpha.qwma", ReadFile(kSamples + "/billboard_alpha.qwma"));
			standin::ResourceFolder::set(m_Root.string());

			m_AllocationsBefore = standin::live_allocations();
			standin::LoadOptions	options;
			options.resource_folder = m_Root.string();
			options.editor_hint = true;
			std::string	error;
			m_Extension = standin::Extension::load((m_Root / "addons/flarewisp/flarewisp.gdextension").string(), options, error);
			ASSERT_TRUE(m_Extension) << error;
			standin::Engine::set_editor_hint(true);
			standin::ProjectSettings::get()->set_setting("flarewisp/editor/source_pack", standin::Variant("res://FlarewispProject.qwproj"));
			m_Extension->initialize(true);
			// The classes of both levels: none refused for a parent not there yet.
			EXPECT_EQ(m_Extension->classes().size(), 18u);
			standin::MessageQueue::flush();
			standin::SceneTree::get()->step(1.0 / 60.0);

			m_Scenario = EditorCamera(m_Camera);
			standin::ErrorLog::take();
		}

		void	TearDown() override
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
				// Unloaded, the plug-in leaves no object of its classes, and
				// nothing it took from the engine's allocator.
				EXPECT_EQ(LiveOfExtensions(), 0u);
				EXPECT_EQ(standin::live_allocations(), m_AllocationsBefore);
			}
			standin::Engine::set_editor_hint(false);
			standin::ResourceFolder::set(std::string());
			std::error_code	ignored;
			fs::remove_all(m_Root, ignored);
		}

		// The source written into the pack, imported as the editor does, then
		// loaded from the import's save path.
		standin::Ref<standin::Resource>	Import(const std::string &source, const std::string &name)
		{
			WriteFile(m_Root / "fx" / name, ReadFile(source));
			const std::string	save = "res://.godot/imported/" + name + "-0123abcd";
			if (!EditorImport("res://fx/" + name, save))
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
	std::multiset<SPoint>	expected;
	for (int e = 0; e < 2; ++e)
		for (int i = 0; i < 16; ++i)
			expected.insert(Rounded(float(i % 4) - 1.5f, float(i / 4) - 1.5f, 0.0f));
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
