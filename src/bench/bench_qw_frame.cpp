// A whole frame of the plug-in as the editor runs it, with 1, 100 and 1000
// emitters of one imported effect: the manager's _process (camera, the
// simulation's update, the render queued) and its render on the stand-in's
// render thread (collect, batch drawers, what Godot's servers are given).
//
// The effect (effects/churn.qwfx) spawns, per emitter, a mesh particle and a
// billboard every 0.05 s, each living 0.5 to 1 s, so that both batches hold
// about 15 particles an emitter and change count from frame to frame, as a
// game's do. Every emitter plays it at its own place; the frames are timed
// after a second of warm-up, when spawns and deaths balance.
//
// The counters "server calls" and "shader parameters" are what one timed
// frame gave the RenderingServer and the materials, on average.
#include "qw_editor_steps.h"
#include "qw_godot_env.h"

#include "core/qw_effect.h"
#include "qw_manager.h"
#include "scene/qw_emitter_3d.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <godot/classes/engine.hpp>
#include <godot/classes/resource_loader.hpp>

#include "standin/files.hpp"
#include "standin/meshes.hpp"
#include "standin/message_queue.hpp"
#include "standin/recorder.hpp"
#include "standin/rendering.hpp"
#include "standin/scene.hpp"

using namespace Flarewisp;

namespace
{
	constexpr double	kDt = 1.0 / 60.0;
	constexpr int		kWarmUpFrames = 60;
	// Five seconds of the effect's thirty: a fixed count, so that every run times
	// the same stretch of its life.
	constexpr int		kTimedFrames = 300;

	size_t	_ShaderParameterCalls(const std::vector<const standin::Object*> &materials)
	{
		size_t	calls = 0;
		for (const standin::Object *material : materials)
			calls += standin::Recorder::shader_parameter_log(material).size();
		return calls;
	}

	class CFrameFixture : public benchmark::Fixture
	{
	public:
		void	SetUp(benchmark::State &state) override
		{
			if (!_Enter())
			{
				state.SkipWithError("the plug-in did not start, or the effect did not import");
				return;
			}
			const int	count = int(state.range(0));
			for (int i = 0; i < count; ++i)
			{
				godot::QWEmitter3D	*emitter = memnew(godot::QWEmitter3D);
				standin::Node3D		*node = static_cast<standin::Node3D*>(emitter->_get_owner());
				// A grid in front of the editor's camera, 3 units apart.
				node->set_transform(standin::Transform3D{ standin::Basis(), standin::Vector3{ 3.0f * float(i % 32), 3.0f * float(i / 32), -20.0f } });
				emitter->set_effect(m_Effect);
				standin::SceneTree::get()->get_root()->add_child(node, false, 0);
				m_Nodes.push_back(node);
			}
			for (int frame = 0; frame < kWarmUpFrames; ++frame)
				standin::SceneTree::get()->step(kDt);
		}

		void	TearDown(benchmark::State &) override
		{
			for (standin::Node3D *node : m_Nodes)
				standin::destroy(node);
			m_Nodes.clear();
			if (m_Camera != nullptr)
				standin::destroy(m_Camera);
			m_Camera = nullptr;
			m_Effect.unref();
			if (m_Entered)
			{
				standin::SceneTree::get()->step(kDt);
				QwGodotTest::LeavePlugin();
			}
			m_Entered = false;
			standin::GLTFDocument::unregister_scene("res://fx/cube.fbx");
			standin::MessageQueue::flush();
			standin::ProjectSettings::get()->clear();
			QwGodotTest::TakeErrors();
			m_Folder.reset();
		}

	protected:
		// The plug-in entered at the editor level over a pack "res://fx" with
		// the effect's materials and mesh, a camera in the editor's viewport,
		// and the effect imported by the editor's importer.
		bool	_Enter()
		{
			if (!QwGodotTest::EnterGodot())
				return false;
			m_Folder = std::make_unique<QwGodotTest::CResourceFolder>();
			standin::ProjectSettings::get()->clear();
			QwGodotTest::WriteEditorProject(*m_Folder, QwGodotTest::ProjectText());
			m_Folder->Write("res://fx/billboard.qwma", QwGodotTest::ReadText(std::string(QW_HOST_SAMPLES_DIR) + "/billboard.qwma"));
			m_Folder->Write("res://fx/mesh.qwma", QwGodotTest::ReadText(std::string(QW_PLUGIN_EFFECTS_DIR) + "/mesh.qwma"));
			m_Folder->Write("res://fx/churn.qwfx", QwGodotTest::ReadText(std::string(QW_BENCH_EFFECTS_DIR) + "/churn.qwfx"));
			m_Folder->Write("res://fx/cube.fbx", "");
			QwGodotTest::RegisterTriangleMesh("res://fx/cube.fbx");
			if (!QwGodotTest::EnterPlugin(true, true))
				return false;
			m_Entered = true;
			standin::MessageQueue::flush();
			standin::SceneTree::get()->step(kDt);
			m_Manager = godot::Object::cast_to<QWManager>(godot::Engine::get_singleton()->get_singleton("QWManager"));
			m_Scenario = QwGodotTest::EditorCamera(m_Camera);
			const char	*save = "res://.godot/imported/churn.qwfx-0123abcd";
			if (m_Manager == nullptr || QwGodotTest::EditorImportResult("res://fx/churn.qwfx", save) != 0)
				return false;
			m_Effect = godot::ResourceLoader::get_singleton()->load((std::string(save) + ".qwb").c_str());
			return m_Effect.is_valid() && m_Effect->get_effect() != nullptr;
		}

		// The materials of what the editor's scenario draws.
		std::vector<const standin::Object*>	_Materials() const
		{
			std::vector<const standin::Object*>	out;
			for (const standin::RID instance : standin::Recorder::instances_in(m_Scenario))
			{
				standin::RID	base = standin::Recorder::instance(instance)->base;
				if (const auto multimesh = standin::Recorder::multimesh(base))
					base = multimesh->mesh;
				const auto	mesh = standin::Recorder::mesh(base);
				if (mesh && !mesh->surfaces.empty())
					out.push_back(standin::Recorder::material(mesh->surfaces[0].material));
			}
			return out;
		}

		// The MultiMesh instances the editor's scenario draws.
		int64_t	_MeshInstances() const
		{
			int64_t	count = 0;
			for (const standin::RID instance : standin::Recorder::instances_in(m_Scenario))
			{
				if (const auto multimesh = standin::Recorder::multimesh(standin::Recorder::instance(instance)->base))
					count += multimesh->visible_instances >= 0 ? multimesh->visible_instances : multimesh->instances;
			}
			return count;
		}

		std::unique_ptr<QwGodotTest::CResourceFolder>	m_Folder;
		standin::RID				m_Scenario;
		bool						m_Entered = false;
		QWManager					*m_Manager = nullptr;
		standin::Camera3D			*m_Camera = nullptr;
		godot::Ref<godot::QWEffect>	m_Effect;
		std::vector<standin::Node3D*>	m_Nodes;
	};

	BENCHMARK_DEFINE_F(CFrameFixture, BM_ManagerFrame)(benchmark::State &state)
	{
		standin::RenderingServer	*server = standin::RenderingServer::get();
		const std::vector<const standin::Object*>	materials = _Materials();
		const size_t	parametersBefore = _ShaderParameterCalls(materials);
		server->clear_calls();
		u64	frames = 0;
		for (auto _ : state)
		{
			m_Manager->_process(kDt);
			server->flush_render_queue();
			++frames;
		}
		const double	n = double(frames != 0 ? frames : 1);
		state.counters["server calls"] = benchmark::Counter(double(server->calls().size()) / n);
		state.counters["shader parameters"] = benchmark::Counter(double(_ShaderParameterCalls(materials) - parametersBefore) / n);
		state.counters["mesh particles"] = benchmark::Counter(double(_MeshInstances()));
		state.SetLabel("_process and render, per frame");
	}
	BENCHMARK_REGISTER_F(CFrameFixture, BM_ManagerFrame)->Arg(1)->Arg(100)->Arg(1000)->Iterations(kTimedFrames)->Unit(benchmark::kMillisecond);
}
