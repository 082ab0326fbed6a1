// The plug-in as the editor runs it, in this process: its own initialiser
// at the editor level (the manager in the tree, the editor plug-in's
// importer handed to the editor), a project whose source pack "res://fx"
// holds the host's materials (Tools/qw_host/samples), and a camera in the
// editor's 3D viewport. A test imports a sample of the host with the
// importer the editor was given, loads it with ResourceLoader, plays it with
// emitters in the scene tree frame by frame, and reads back what the
// stand-in's rendering server was given, in Godot's layouts.
#pragma once

#include "qw_drawn_frames.h"
#include "qw_effect_fixture.h"
#include "qw_godot_env.h"

#include "core/qw_effect.h"
#include "scene/qw_emitter_3d.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <compare>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <godot/classes/resource_loader.hpp>

#include "standin/editor.hpp"
#include "standin/files.hpp"
#include "standin/images.hpp"
#include "standin/message_queue.hpp"
#include "standin/recorder.hpp"
#include "standin/rendering.hpp"
#include "standin/scene.hpp"

namespace QwGodotTest
{
	using QwDrawnFrames::Rounded;
	using QwDrawnFrames::SPoint;

	// One MultiMesh instance as Godot reads it: basis rows then origin, its
	// colour as the mesh shader reads it from the simulation data (none when
	// the batch forwards no colours), and the vertex positions of the
	// surfaces of the mesh it draws.
	struct SMeshInstance
	{
		float	m_Rows[3][3] = {};
		SPoint	m_Origin;
		bool	m_HasColor = false;
		float	m_Color[4] = {};
		std::vector<std::vector<SPoint>>	m_Surfaces;
		standin::RID						m_Instance;		// the rendering-server instance of its MultiMesh
	};

	class CImportedEffectTest : public ::testing::Test
	{
	protected:
		static constexpr const char	*kPack = "res://fx/";

		static std::string	ReadText(const std::string &path) { return QwGodotTest::ReadText(path); }

		// A sample of the host, or an effect only the plug-in plays (one that
		// needs what Godot gives, such as a mesh Godot imports).
		static std::string	Sample(const std::string &name) { return ReadText(std::string(QW_HOST_SAMPLES_DIR) + "/" + name); }
		static std::string	PluginEffect(const std::string &name) { return ReadText(std::string(QW_PLUGIN_EFFECTS_DIR) + "/" + name); }

		// The pack's project file: its root "fx", the defaults but for that,
		// unless a fixture of another pack (a coordinate frame, distances of
		// its own) gives its own.
		virtual std::string	ProjectFile() const { return ProjectText(); }

		void	SetUp() override
		{
			ASSERT_TRUE(EnterGodot());
			UnregisterFixtureClasses();
			ASSERT_FALSE(AnyLibraryStarted());
			standin::ProjectSettings::get()->clear();
			WriteEditorProject(m_Folder, ProjectFile());
			for (const char *material : { "billboard.qwma", "billboard_enabled.qwma" })
				m_Folder.Write(std::string(kPack) + material, Sample(material));
			ASSERT_NO_FATAL_FAILURE(EnterPluginAs(true));
		}

		void	TearDown() override
		{
			FreeScene();
			if (m_Entered)
			{
				standin::SceneTree::get()->step(1.0 / 60.0);
				LeavePlugin();
			}
			standin::MessageQueue::flush();
			standin::ProjectSettings::get()->clear();
			TakeErrors();
		}

		// The plug-in shut down and started again, as the editor runs it or
		// (`editor` false) as an exported game does (no editor, the node's own
		// viewport): the scene's nodes, the camera and the effects freed
		// first, as at the end of a test, and the pack's project file written
		// anew while the plug-in is out when `project` is given. The effects
		// imported so far load again from their imports.
		void	RestartPlugin(bool editor, const std::string &project = std::string())
		{
			FreeScene();
			standin::SceneTree::get()->step(1.0 / 60.0);
			LeavePlugin();
			m_Entered = false;
			if (!project.empty())
				m_Folder.Write("res://FlarewispProject.qwproj", project);
			EnterPluginAs(editor);
		}

		// The plug-in entered at the editor level with the editor's camera, or
		// as a game without one; what it said on the way taken.
		void	EnterPluginAs(bool editor)
		{
			ASSERT_TRUE(EnterPlugin(editor, editor));
			m_Entered = true;
			standin::MessageQueue::flush();
			standin::SceneTree::get()->step(1.0 / 60.0);
			if (editor)
				m_Scenario = EditorCamera(m_Camera);
			TakeErrors();
		}

		// The scene's nodes that still live, the camera and the effects freed.
		void	FreeScene()
		{
			for (size_t i = 0; i < m_Nodes.size(); ++i)
				if (standin::ObjectDB::get_instance(m_Ids[i]) == m_Nodes[i])
					standin::destroy(m_Nodes[i]);
			m_Nodes.clear();
			m_Ids.clear();
			if (m_Camera != nullptr)
				standin::destroy(m_Camera);
			m_Camera = nullptr;
			m_Effects.clear();
		}

		// The sample written into the pack, imported as the editor does, then
		// loaded from the import's save path.
		godot::Ref<godot::QWEffect>	Import(const std::string &sample, const std::string &source = std::string())
		{
			m_Folder.Write(kPack + sample, source.empty() ? Sample(sample) : source);
			const std::string	save = "res://.godot/imported/" + sample + "-0123abcd";
			if (!QwDrawnFrames::EditorImport(kPack + sample, save))
			{
				ADD_FAILURE() << ::testing::PrintToString(TakeErrors());
				return godot::Ref<godot::QWEffect>();
			}
			const godot::Ref<godot::QWEffect>	effect = godot::ResourceLoader::get_singleton()->load((save + ".qwb").c_str());
			EXPECT_TRUE(effect.is_valid() && effect->get_effect() != nullptr) << sample;
			m_Effects.push_back(effect);
			return effect;
		}

		// The editor's re-import: the source imported again, then the
		// resource it had cached reloaded in place (the editor's
		// reload_from_file), which its emitters hold.
		void	Reimport(const godot::Ref<godot::QWEffect> &effect, const std::string &sample, const std::string &source)
		{
			EXPECT_EQ(Import(sample, source), effect) << "the cached resource";
			static_cast<standin::Resource*>(effect->_get_owner())->reload_from_file();
		}

		// A node of the scene, freed by the fixture.
		template<typename T>
		T	*Keep(T *node)
		{
			m_Nodes.push_back(node);
			m_Ids.push_back(node->get_instance_id());
			return node;
		}
		standin::Node3D	*Parent(const standin::Vector3 &origin)
		{
			standin::Node3D	*node = Keep(standin::create<standin::Node3D>());
			MoveTo(node, origin.x, origin.y, origin.z);
			standin::SceneTree::get()->get_root()->add_child(node, false, 0);
			return node;
		}
		// An emitter of `effect` under `parent` (the tree's root when null), at `origin`.
		godot::QWEmitter3D	*Emitter(const godot::Ref<godot::QWEffect> &effect, standin::Node *parent = nullptr, const standin::Vector3 &origin = {})
		{
			godot::QWEmitter3D	*emitter = memnew(godot::QWEmitter3D);
			standin::Node3D		*node = Engine(emitter);
			Keep(node);
			MoveTo(node, origin.x, origin.y, origin.z);
			emitter->set_effect(effect);
			(parent != nullptr ? parent : standin::SceneTree::get()->get_root())->add_child(node, false, 0);
			return emitter;
		}
		static standin::Node3D	*Engine(godot::Node3D *node) { return static_cast<standin::Node3D*>(node->_get_owner()); }
		static void	MoveTo(standin::Node3D *node, float x, float y, float z)
		{
			node->set_transform(standin::Transform3D{ standin::Basis(), standin::Vector3{ x, y, z } });
		}
		// Frames of 1/60 s, one physics tick each.
		static void	Frames(int count)
		{
			for (int i = 0; i < count; ++i)
				standin::SceneTree::get()->step(1.0 / 60.0);
		}

		// The centre of every billboard drawn in the editor's scenario.
		std::multiset<SPoint>	Billboards() const { return QwDrawnFrames::Centres(QwDrawnFrames::DrawnSurfaces(m_Scenario)); }
		// Each place a billboard is drawn at, once.
		std::set<SPoint>		Drawn() const
		{
			const std::multiset<SPoint>	drawn = Billboards();
			return std::set<SPoint>(drawn.begin(), drawn.end());
		}

		// Every MultiMesh instance drawn in the editor's scenario (its visible
		// ones), read from the MultiMesh's device buffer (12 floats an
		// instance), with the colour the mesh shader reads for it: at its index
		// plus the instance's "in_instance_offset" in the simulation data of
		// its mesh's material.
		std::vector<SMeshInstance>	MeshInstances() const
		{
			std::vector<SMeshInstance>	out;
			for (const standin::RID instance : standin::Recorder::instances_in(m_Scenario))
			{
				const auto	record = standin::Recorder::instance(instance);
				const auto	multimesh = standin::Recorder::multimesh(record->base);
				const auto	buffer = multimesh ? standin::Recorder::device_buffer(multimesh->buffer) : std::nullopt;
				if (!buffer)
					continue;
				const auto	mesh = standin::Recorder::mesh(multimesh->mesh);
				const standin::Object	*material = mesh && !mesh->surfaces.empty() ? standin::Recorder::material(mesh->surfaces[0].material) : nullptr;
				const std::vector<float>	words = SimData(material);
				const standin::Variant		offset = standin::Recorder::shader_parameter(material, "in_offset_colors");
				const int64_t				colors = offset.get_if<int64_t>() != nullptr ? *offset.get_if<int64_t>() : -1;
				int64_t						first = 0;
				for (const auto &parameter : record->shader_parameters)
					if (parameter.first == standin::StringName("in_instance_offset") && parameter.second.get_if<int64_t>() != nullptr)
						first = *parameter.second.get_if<int64_t>();
				std::vector<std::vector<SPoint>>	surfaces;
				for (const standin::SurfaceRecord &surface : mesh ? mesh->surfaces : std::vector<standin::SurfaceRecord>())
				{
					surfaces.emplace_back();
					for (int64_t v = 0; v < surface.positions.size(); ++v)
						surfaces.back().push_back(Rounded(surface.positions[v].x, surface.positions[v].y, surface.positions[v].z));
				}
				const int64_t	drawn = multimesh->visible_instances >= 0 ? multimesh->visible_instances : multimesh->instances;
				for (int64_t i = 0; i < drawn && 48 * (i + 1) <= buffer->data.size(); ++i)
				{
					float	t[12];
					std::memcpy(t, buffer->data.ptr() + 48 * i, sizeof(t));
					SMeshInstance	m;
					for (int r = 0; r < 3; ++r)
						for (int c = 0; c < 3; ++c)
							m.m_Rows[r][c] = t[4 * r + c];
					m.m_Origin = Rounded(t[3], t[7], t[11]);
					const int64_t	particle = first + i;
					m.m_HasColor = colors >= 0 && size_t(colors + 4 * particle + 4) <= words.size();
					for (int c = 0; c < 4 && m.m_HasColor; ++c)
						m.m_Color[c] = words[size_t(colors + 4 * particle + c)];
					m.m_Surfaces = surfaces;
					m.m_Instance = instance;
					out.push_back(m);
				}
			}
			return out;
		}

		// The 32-bit words of a material's "in_tex_sim_data" texture.
		static std::vector<float>	SimData(const standin::Object *material)
		{
			const standin::Variant			texture = standin::Recorder::shader_parameter(material, "in_tex_sim_data");
			const standin::Texture2DRD		*rd = dynamic_cast<const standin::Texture2DRD*>(texture.get_object());
			const auto						data = rd != nullptr ? standin::Recorder::device_texture(rd->get_texture_rd_rid()) : std::nullopt;
			std::vector<float>				words(data ? size_t(data->data.size()) / 4 : 0);
			if (!words.empty())
				std::memcpy(words.data(), data->data.ptr(), words.size() * 4);
			return words;
		}

		CResourceFolder								m_Folder;
		bool										m_Entered = false;
		standin::Camera3D							*m_Camera = nullptr;
		standin::RID								m_Scenario;
		std::vector<godot::Ref<godot::QWEffect>>	m_Effects;
		std::vector<standin::Node*>					m_Nodes;
		std::vector<uint64_t>						m_Ids;
	};
}

// The names the imported-effect tests use unqualified.
using ImportedEffectTest = QwGodotTest::CImportedEffectTest;
using QwDrawnFrames::Rounded;
using QwDrawnFrames::SPoint;
