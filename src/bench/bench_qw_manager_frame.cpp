// The manager's main-thread cost per frame outside the runtime: _process
// with an empty scene (camera, matrices, the render queued on the stand-in's
// render thread, the empty audio refresh) beside a direct QWScene::Update with
// precomputed matrices in the same binary.
#include "qw_godot_env.h"

#include "qw_manager.h"
#include "qw_plugin.h"
#include "internal/qw_scene.h"

#include <benchmark/benchmark.h>

#include <godot/classes/camera3d.hpp>
#include <godot/classes/engine.hpp>
#include <godot/classes/scene_tree.hpp>
#include <godot/classes/window.hpp>

#include "standin/message_queue.hpp"
#include "standin/rendering.hpp"
#include "standin/scene.hpp"

using namespace Flarewisp;

namespace
{
	constexpr u32	kFramesPerFlush = 256;

	// The plug-in entered as Godot does, its manager in the tree under a camera.
	class CManagerFixture : public benchmark::Fixture
	{
	public:
		void	SetUp(benchmark::State &state) override
		{
			if (!QwGodotTest::EnterPlugin(false, false))
			{
				state.SkipWithError("no Godot stand-in");
				return;
			}
			standin::MessageQueue::flush();
			m_Manager = godot::Object::cast_to<QWManager>(godot::Engine::get_singleton()->get_singleton("QWManager"));
			godot::Window	*root = godot::Object::cast_to<godot::SceneTree>(godot::Engine::get_singleton()->get_main_loop())->get_root();
			m_Camera = memnew(godot::Camera3D);
			root->add_child(m_Camera);
			static_cast<standin::Camera3D*>(m_Camera->_get_owner())->make_current();
			if (m_Manager == nullptr || !m_Manager->is_inside_tree())
				state.SkipWithError("the manager did not join the tree");
		}

		void	TearDown(benchmark::State &) override
		{
			godot::memdelete(m_Camera);
			standin::RenderingServer::get()->flush_render_queue();
			QwGodotTest::LeavePlugin();
			standin::MessageQueue::flush();
			QwGodotTest::TakeErrors();
		}

	protected:
		QWManager		*m_Manager = nullptr;
		godot::Camera3D	*m_Camera = nullptr;
	};

	BENCHMARK_DEFINE_F(CManagerFixture, BM_ManagerProcess)(benchmark::State &state)
	{
		u32	frames = 0;
		for (auto _ : state)
		{
			m_Manager->_process(1.0 / 60.0);
			if (++frames % kFramesPerFlush == 0)
			{
				state.PauseTiming();
				standin::RenderingServer::get()->flush_render_queue();
				state.ResumeTiming();
			}
		}
		state.SetLabel("_process: camera, matrices, update, render queued, audio");
	}
	BENCHMARK_REGISTER_F(CManagerFixture, BM_ManagerProcess)->Unit(benchmark::kMicrosecond);

	// No camera shows the emitters' world: each frame looks for one, in a
	// tree of range(0) nodes with a SubViewport of a world of its own. The
	// look must not cost the tree's size every frame.
	BENCHMARK_DEFINE_F(CManagerFixture, BM_ManagerProcessWithoutCamera)(benchmark::State &state)
	{
		standin::Window		*root = standin::SceneTree::get()->get_root();
		standin::Camera3D	*camera = static_cast<standin::Camera3D*>(m_Camera->_get_owner());
		root->remove_child(camera);
		standin::Node3D		*holder = standin::create<standin::Node3D>();
		for (int64_t i = 0; i < state.range(0); ++i)
			holder->add_child(standin::create<standin::Node3D>(), false, 0);
		standin::SubViewport	*other = standin::create<standin::SubViewport>();
		other->set_world_3d(standin::Ref<standin::World3D>(standin::create<standin::World3D>()));
		holder->add_child(other, false, 0);
		root->add_child(holder, false, 0);
		for (auto _ : state)
			m_Manager->_process(1.0 / 60.0);
		standin::destroy(holder);
		root->add_child(camera, false, 0);
		camera->make_current();
		state.SetLabel("_process: no camera, the look for one");
	}
	BENCHMARK_REGISTER_F(CManagerFixture, BM_ManagerProcessWithoutCamera)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

	BENCHMARK_DEFINE_F(CManagerFixture, BM_SceneUpdateDirect)(benchmark::State &state)
	{
		QWScene			*scene = QWPlugin::get_scene();
		const CFloat4x4	view = CFloat4x4::Identity();
		const CFloat4x4	viewProj = CFloat4x4::Identity();
		for (auto _ : state)
			scene->Update(view, viewProj, 1.0f / 60.0f);
		state.SetLabel("QWScene::Update with precomputed matrices");
	}
	BENCHMARK_REGISTER_F(CManagerFixture, BM_SceneUpdateDirect)->Unit(benchmark::kMicrosecond);
}
