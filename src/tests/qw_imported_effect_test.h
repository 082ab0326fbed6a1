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

	// One MultiMesh instance as Godot reads it: basis rows then origin, and
	// its colour as the mesh shader reads it from the simulation data (none
	// when the batch forwards no colours).
	struct SMeshInstance
	{
		float	m_Rows[3][3] = {};
		SPoint	m_Origin;
		bool	m_HasColor = false;
		float	m_Color[4] = {};
	};

	class CImportedEffectTest : public ::testing::Test
	{
	protected:
		static constexpr const char	*kPack = "res://fx/";

		static std::string	ReadText(const std::string &path)
		{
			std::ifstream		file(path, std::ios::binary);
			std::stringstream	bytes;
			bytes << file.rdbuf();
			return bytes.str();
		}

		// The source pack's project file: its root "fx", the default scene
		// settings unless a test's fixture says otherwise.
		virtual std::string	ProjectFile() const
		{
			return "Version = 2.24.0.1;\nCProjectSettings\t$00000001\n{\n\tGeneral = \"$00000002\";\n}\n"
				   "CProjectSettingsGeneral\t$00000002\n{\n\tRootDir = \"fx\";\n}\n";
		}

		// A sample of the host, or an effect only the plug-in plays (one that
		// needs what Godot gives, such as a mesh Godot imports).
		static std::string	Sample(const std::string &name) { return ReadText(std::string(QW_HOST_SAMPLES_DIR) + "/" + name); }
		static std::string	PluginEffect(const std::string &name) { return ReadText(std::string(QW_PLUGIN_EFFECTS_DIR) + "/" + name); }

		void	SetUp() override
		{
			ASSERT_TRUE(EnterGodot());
			UnregisterFixtureClasses();
			ASSERT_FALSE(AnyLibraryStarted());
			standin::ProjectSettings::get()->clear();
			m_Folder.Write("res://FlarewispProject.qwproj", ProjectFile());
			for (const char *material : { "billboard.qwma", "billboard_enabled.qwma" })
				m_Folder.Write(std::string(kPack) + material, Sample(material));
			for (const char *shader : { "billboard", "ribbon", "mesh" })
				m_Folder.Write(std::string("res://addons/flarewisp/assets/materials/flarewisp_") + shader + ".gdshader", "shader_type spatial;\n");
			std::filesystem::create_directories(m_Folder.Path("res://.godot/imported"));
			standin::ProjectSettings::get()->set_setting("flarewisp/editor/source_pack", standin::Variant("res://FlarewispProject.qwproj"));
			ASSERT_TRUE(EnterPlugin(true, true));
			m_Entered = true;
			standin::MessageQueue::flush();
			standin::SceneTree::get()->step(1.0 / 60.0);

			m_Scenario = QwDrawnFrames::EditorCamera(m_Camera);
			TakeErrors();
		}

		void	TearDown() override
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
			if (m_Entered)
			{
				standin::SceneTree::get()->step(1.0 / 60.0);
				LeavePlugin();
			}
			standin::MessageQueue::flush();
			standin::ProjectSettings::get()->clear();
			TakeErrors();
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

		// Every MultiMesh instance drawn in the editor's scenario, read from
		// the MultiMesh's device buffer (12 floats an instance), with the
		// colour at its index in the simulation data of its mesh's material.
		std::vector<SMeshInstance>	MeshInstances() const
		{
			std::vector<SMeshInstance>	out;
			for (const standin::RID instance : standin::Recorder::instances_in(m_Scenario))
			{
				const auto	multimesh = standin::Recorder::multimesh(standin::Recorder::instance(instance)->base);
				const auto	buffer = multimesh ? standin::Recorder::device_buffer(multimesh->buffer) : std::nullopt;
				if (!buffer)
					continue;
				const auto	mesh = standin::Recorder::mesh(multimesh->mesh);
				const standin::Object	*material = mesh && !mesh->surfaces.empty() ? standin::Recorder::material(mesh->surfaces[0].material) : nullptr;
				const std::vector<float>	words = SimData(material);
				const standin::Variant		offset = standin::Recorder::shader_parameter(material, "in_offset_colors");
				const int64_t				colors = offset.get_if<int64_t>() != nullptr ? *offset.get_if<int64_t>() : -1;
				for (int64_t i = 0; i < multimesh->instances && 48 * (i + 1) <= buffer->data.size(); ++i)
				{
					float	t[12];
					std::memcpy(t, buffer->data.ptr() + 48 * i, sizeof(t));
					SMeshInstance	m;
					for (int r = 0; r < 3; ++r)
						for (int c = 0; c < 3; ++c)
							m.m_Rows[r][c] = t[4 * r + c];
					m.m_Origin = Rounded(t[3], t[7], t[11]);
					m.m_HasColor = colors >= 0 && size_t(colors + 4 * i + 4) <= words.size();
					for (int c = 0; c < 4 && m.m_HasColor; ++c)
						m.m_Color[c] = words[size_t(colors + 4 * i + c)];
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
