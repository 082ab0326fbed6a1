// The scene tree through the bindings: notification order, the frame step,
// node queries, 3D nodes, viewports, worlds, Engine and OS.
#include <algorithm>
#include <fstream>
#include <thread>

#include <godot/classes/camera3d.hpp>
#include <godot/classes/engine.hpp>
#include <godot/classes/os.hpp>
#include <godot/classes/rd_texture_format.hpp>
#include <godot/classes/rd_texture_view.hpp>
#include <godot/classes/rendering_device.hpp>
#include <godot/classes/rendering_server.hpp>
#include <godot/classes/resource.hpp>
#include <godot/classes/scene_tree.hpp>
#include <godot/classes/sub_viewport.hpp>
#include <godot/classes/window.hpp>
#include <godot/classes/world3d.hpp>

#include "engine_test_classes.hpp"
#include "godot_test_support.hpp"

#include "standin/packed_scene.hpp"
#include "standin/rendering.hpp"
#include "standin/scene.hpp"

using godot_test::EventLog;
using godot_test::QWTestNode;
using godot_test::engine_object;

namespace
{
	class GodotSceneTree : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(godot_test::in_process());
			standin::ErrorLog::clear();
			EventLog::take();
		}

		static godot::Window	*root()
		{
			godot::MainLoop	*loop = godot::Engine::get_singleton()->get_main_loop();
			godot::SceneTree	*tree = godot::Object::cast_to<godot::SceneTree>(loop);
			return tree ? tree->get_root() : nullptr;
		}

		template <class T>
		static T	*named(const char *p_name)
		{
			T	*node = memnew(T);
			engine_object<standin::Node>(node)->set_name(p_name);
			return node;
		}
	};
}

TEST_F(GodotSceneTree, NotificationsAndTheFrameStepFollowTheEnginesOrder)
{
	godot::Window	*tree_root = root();
	ASSERT_NE(tree_root, nullptr);
	QWTestNode	*a = named<QWTestNode>("A");
	QWTestNode	*b = named<QWTestNode>("B");
	QWTestNode	*c = named<QWTestNode>("C");
	a->add_child(b);
	EXPECT_TRUE(EventLog::take().empty()) << "nothing is sent outside the tree";

	tree_root->add_child(a);
	tree_root->add_child(c);
	EXPECT_EQ(EventLog::take(), (std::vector<std::string>{ "A:ENTER_TREE", "A:ENTER_WORLD", "A:_enter_tree", "B:ENTER_TREE", "B:ENTER_WORLD",
		"B:_enter_tree", "B:_ready", "B:READY", "A:_ready", "A:READY", "C:ENTER_TREE", "C:ENTER_WORLD", "C:_enter_tree", "C:_ready", "C:READY" }));
	EXPECT_TRUE(a->is_node_ready() && b->is_inside_tree());
	standin::SceneTree::get()->application_focus_in();
	EXPECT_EQ(EventLog::take(), (std::vector<std::string>{ "A:APPLICATION_FOCUS_IN", "B:APPLICATION_FOCUS_IN", "C:APPLICATION_FOCUS_IN" }));

	// Overriding the process callbacks turned processing on; priorities order it.
	a->set_process_priority(5);
	b->set_process_priority(-1);
	a->defer = true;
	a->queue_render = true;
	const uint64_t	b_id = b->get_instance_id();
	b->queue_free();
	standin::SceneTree::get()->step(0.016);
	// The engine's default thread model renders on the main thread: a render
	// call made there runs at once.
	EXPECT_EQ(EventLog::take(), (std::vector<std::string>{ "A:_physics_process", "B:_physics_process", "C:_physics_process", "B:_process",
		"C:_process", "A:_process", "A:render on main", "A:deferred", "B:predelete", "B:_exit_tree", "B:EXIT_WORLD", "B:EXIT_TREE" }));
	EXPECT_FALSE(standin::ObjectDB::is_valid(b_id)) << "queue_free frees at the end of the frame";
	EXPECT_EQ(a->get_child_count(), 0);

	memdelete(a);
	memdelete(c);
	EXPECT_EQ(EventLog::take(), (std::vector<std::string>{ "A:predelete", "A:_exit_tree", "A:EXIT_WORLD", "A:EXIT_TREE", "C:predelete",
		"C:_exit_tree", "C:EXIT_WORLD", "C:EXIT_TREE" }));
	EXPECT_TRUE(godot_test::take_error_texts().empty());
}

TEST_F(GodotSceneTree, ChildrenPathsTransformsAndVisibility)
{
	godot::Window	*tree_root = root();
	godot::Node3D	*parent = named<godot::Node3D>("Parent");
	godot::Node3D	*first = named<godot::Node3D>("First");
	godot::Node3D	*second = named<godot::Node3D>("Second");
	QWTestNode		*hidden = named<QWTestNode>("Hidden");
	parent->add_child(first);
	parent->add_child(second);
	parent->add_child(hidden, false, godot::Node::INTERNAL_MODE_FRONT);
	tree_root->add_child(parent);
	EventLog::take();

	EXPECT_EQ(parent->get_child_count(), 2) << "internal children are left out";
	EXPECT_EQ(parent->get_child_count(true), 3);
	EXPECT_EQ(parent->get_child(0), first);
	EXPECT_EQ(parent->get_child(0, true), hidden);
	parent->move_child(second, 0);
	EXPECT_EQ(parent->get_child(0), second);
	EXPECT_EQ(parent->get_child(-1), first);
	EXPECT_EQ(tree_root->get_node(godot::NodePath("Parent/First")), first);
	EXPECT_EQ(first->get_node(godot::NodePath("../Hidden")), hidden);
	EXPECT_EQ(first->get_node(godot::NodePath("/root/Parent/Second")), second);
	EXPECT_EQ(first->get_node(godot::NodePath("Nowhere")), nullptr);
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "Node not found: \"Nowhere\""));
	EXPECT_EQ(first->get_viewport(), tree_root);
	EXPECT_EQ(godot::String(first->get_name()), godot::String("First"));

	// Global transforms compose the 3D parents'.
	standin::Transform3D	moved;
	moved.origin = { 1, 2, 3 };
	standin::Transform3D	scaled;
	scaled.basis.rows[0] = { 2, 0, 0 };
	scaled.origin = { 1, 0, 0 };
	engine_object<standin::Node3D>(parent)->set_transform(moved);
	engine_object<standin::Node3D>(hidden)->set_transform(scaled);
	const godot::Transform3D	global = hidden->get_global_transform();
	EXPECT_EQ(global.origin, godot::Vector3(2, 2, 3));
	EXPECT_EQ(global.basis.rows[0], godot::Vector3(2, 0, 0));

	// Hiding a parent tells its visible 3D children; is_visible is the node's own flag.
	engine_object<standin::Node3D>(parent)->set_visible(false);
	EXPECT_EQ(EventLog::take(), (std::vector<std::string>{ "Hidden:VISIBILITY_CHANGED" }));
	EXPECT_TRUE(hidden->is_visible());
	EXPECT_FALSE(parent->is_visible());
	// Visibility in the tree follows the chain of 3D parents, out of the tree the own flag.
	EXPECT_FALSE(hidden->is_visible_in_tree());
	engine_object<standin::Node3D>(parent)->set_visible(true);
	EXPECT_TRUE(hidden->is_visible_in_tree());
	EventLog::take();
	engine_object<standin::Node3D>(parent)->set_visible(false);
	engine_object<standin::Node>(parent)->remove_child(engine_object<standin::Node>(hidden));
	EXPECT_TRUE(hidden->is_visible_in_tree());
	parent->add_child(hidden, false, godot::Node::INTERNAL_MODE_FRONT);
	EXPECT_FALSE(hidden->is_visible_in_tree());
	EventLog::take();
	hidden->update_gizmos();
	hidden->update_gizmos();
	EXPECT_EQ(engine_object<standin::Node3D>(hidden)->gizmo_updates(), 2);
	memdelete(parent);
	EventLog::take();
}

TEST_F(GodotSceneTree, CamerasViewportsAndWorlds)
{
	godot::Window	*tree_root = root();
	EXPECT_EQ(tree_root->get_camera_3d(), nullptr);
	godot::Camera3D	*camera = named<godot::Camera3D>("Camera");
	godot::Camera3D	*other = named<godot::Camera3D>("Other");
	standin::Projection	projection;
	projection.columns[0] = { 2, 0, 0, 0 };
	engine_object<standin::Camera3D>(camera)->set_projection(projection);
	tree_root->add_child(camera);
	tree_root->add_child(other);
	EXPECT_EQ(tree_root->get_camera_3d(), camera) << "the first camera in becomes current";
	EXPECT_EQ(camera->get_camera_projection().columns[0], godot::Vector4(2, 0, 0, 0));
	memdelete(camera);
	EXPECT_EQ(tree_root->get_camera_3d(), other);
	memdelete(other);

	const godot::Ref<godot::World3D>	world = tree_root->get_world_3d();
	ASSERT_TRUE(world.is_valid());
	EXPECT_TRUE(world->get_scenario().is_valid());
	EXPECT_NE(world->get_direct_space_state(), nullptr);
	// A viewport without a world of its own finds its parent viewport's.
	godot::SubViewport	*sub = memnew(godot::SubViewport);
	tree_root->add_child(sub);
	EXPECT_TRUE(sub->get_world_3d().is_null());
	EXPECT_EQ(sub->find_world_3d(), world);
	memdelete(sub);
	EXPECT_TRUE(godot_test::take_error_texts().empty());
}

TEST_F(GodotSceneTree, EngineSingletonsEditorHintAndThreadIds)
{
	godot::Engine	*engine = godot::Engine::get_singleton();
	standin::Engine::set_editor_hint(true);
	EXPECT_TRUE(engine->is_editor_hint());
	standin::Engine::set_editor_hint(false);
	EXPECT_FALSE(engine->is_editor_hint());

	godot::Node	*node = memnew(godot::Node);
	engine->register_singleton("QWTestSingleton", node);
	EXPECT_EQ(engine->get_singleton("QWTestSingleton"), node);
	EXPECT_EQ(standin::ClassDB::get_singleton("QWTestSingleton"), node->_get_owner()) << "global_get_singleton sees it";
	engine->unregister_singleton("QWTestSingleton");
	EXPECT_EQ(engine->get_singleton("QWTestSingleton"), nullptr);
	engine->unregister_singleton("OS");
	EXPECT_NE(standin::ClassDB::get_singleton("OS"), nullptr) << "an engine singleton is not taken away";
	const auto	errors = godot_test::take_error_texts();
	EXPECT_TRUE(godot_test::contains(errors, "non-existent singleton 'QWTestSingleton'"));
	EXPECT_TRUE(godot_test::contains(errors, "Attempt to remove unregistered singleton: OS"));
	memdelete(node);

	godot::OS	*os = godot::OS::get_singleton();
	EXPECT_EQ(os->get_thread_caller_id(), os->get_main_thread_id());
	uint64_t	worker_id = 0;
	std::thread([&] {
		worker_id = os->get_thread_caller_id();
		os->alert("from a worker", "Title");
	}).join();
	EXPECT_NE(worker_id, os->get_main_thread_id());
	const auto	alerts = standin::Recorder::alerts();
	ASSERT_FALSE(alerts.empty());
	EXPECT_EQ(alerts.back().text, standin::String("from a worker"));
	EXPECT_EQ(alerts.back().title, standin::String("Title"));
	EXPECT_EQ(alerts.back().thread, worker_id);
}

// The two render thread models: the default one renders on the main thread
// (a render call made there runs at once), the separate one queues render
// calls for its own thread, which runs them at the frame's render step; on
// the render thread a call runs at once, after the ones queued before it.
// Either way the device answers only its render thread, and a node inside
// the tree answers only the main thread.
TEST_F(GodotSceneTree, RenderCallsDeviceAndNodesFollowTheThreadModel)
{
	standin::ErrorLog::clear();
	godot::RenderingServer	*server = godot::RenderingServer::get_singleton();
	godot::RenderingDevice	*device = server->get_rendering_device();
	auto	texture = [device] {
		godot::Ref<godot::RDTextureFormat>	format;
		format.instantiate();
		format->set_format(godot::RenderingDevice::DATA_FORMAT_R32_SFLOAT);
		format->set_width(1);
		format->set_height(1);
		format->set_usage_bits(73);
		godot::Ref<godot::RDTextureView>	view;
		view.instantiate();
		return device->texture_create(format, view);
	};
	QWTestNode		*node = named<QWTestNode>("T");
	node->queue_render = true;
	godot::Window	*tree_root = root();
	ASSERT_NE(tree_root, nullptr);
	tree_root->add_child(node);
	EventLog::take();

	EXPECT_TRUE(server->is_on_render_thread());
	const godot::RID	made = texture();
	EXPECT_TRUE(made.is_valid());
	device->free_rid(made);
	standin::SceneTree::get()->step(0.016);
	EXPECT_EQ(EventLog::take(), (std::vector<std::string>{ "T:_physics_process", "T:_process", "T:render on main" }));

	standin::RenderingServer::get()->set_thread_model(standin::RenderingServer::THREAD_MODEL_SEPARATE);
	EXPECT_FALSE(server->is_on_render_thread());
	EXPECT_FALSE(texture().is_valid()) << "the main thread is not the render thread";
	standin::SceneTree::get()->step(0.016);
	EXPECT_EQ(EventLog::take(), (std::vector<std::string>{ "T:_physics_process", "T:_process", "T:render off main" }));
	bool	onRenderThread = false;
	godot::RID	madeThere;
	standin::RenderingServer::get()->render_thread().run([&] {
		onRenderThread = server->is_on_render_thread();
		madeThere = texture();
		device->free_rid(madeThere);
	});
	EXPECT_TRUE(onRenderThread);
	EXPECT_TRUE(madeThere.is_valid());

	// A render call made on the render thread runs at once, after the calls
	// queued before it: there under the separate model, on the main thread
	// (after the workers' calls) under the safe one.
	QWTestNode				*other = named<QWTestNode>("U");
	const godot::Callable	first(node, "render_mark");
	const godot::Callable	second(other, "render_mark");
	server->call_on_render_thread(first);
	EXPECT_EQ(standin::RenderingServer::get()->pending_render_calls(), 1u);
	std::vector<std::string>	ranThere;
	standin::RenderingServer::get()->render_thread().run([&] {
		server->call_on_render_thread(second);
		ranThere = EventLog::take();
	});
	EXPECT_EQ(ranThere, (std::vector<std::string>{ "T:render off main", "U:render off main" }));
	standin::RenderingServer::get()->set_thread_model(standin::RenderingServer::THREAD_MODEL_SAFE);
	std::thread([&] { server->call_on_render_thread(first); }).join();
	EXPECT_EQ(standin::RenderingServer::get()->pending_render_calls(), 1u);
	server->call_on_render_thread(second);
	EXPECT_EQ(EventLog::take(), (std::vector<std::string>{ "T:render on main", "U:render on main" }));
	EXPECT_EQ(standin::RenderingServer::get()->pending_render_calls(), 0u);
	memdelete(other);

	// A node in the tree refuses other threads; out of it, it answers them.
	godot::Viewport	*seen = tree_root;
	std::thread([&] { seen = node->get_viewport(); }).join();
	EXPECT_EQ(seen, nullptr);
	const auto	errors = godot_test::take_error_texts();
	EXPECT_EQ(errors.size(), 2u);
	engine_object<standin::Node>(tree_root)->remove_child(engine_object<standin::Node>(node));
	std::thread([&] { seen = node->get_viewport(); }).join();
	EXPECT_TRUE(godot_test::take_error_texts().empty());
	EXPECT_TRUE(godot_test::contains(errors, "This function (texture_create) can only be called from the render thread."));
	EXPECT_TRUE(godot_test::contains(errors, "Caller thread can't call this function in this node (/root/T). Use call_deferred() or call_thread_group() instead."));
	memdelete(node);
}

// A packed scene keeps what differs from a new node of the class (a default
// value is not set again) and leaves internal children out; an instance's
// nodes have their properties set before they join their parent, and every
// instance holds the same sub-resources.
TEST_F(GodotSceneTree, APackedSceneInstantiatesWhatDiffersFromNewNodes)
{
	godot::Ref<godot::Resource>	payload;
	payload.instantiate();
	QWTestNode	*top = named<QWTestNode>("R");
	QWTestNode	*child = named<QWTestNode>("A");
	QWTestNode	*internal = named<QWTestNode>("I");
	child->set_level(5);
	child->set_payload(payload);
	internal->set_level(7);
	standin::Node	*packed = engine_object<standin::Node>(top);
	packed->add_child(engine_object<standin::Node>(child), false, 0);
	packed->add_child(engine_object<standin::Node>(internal), false, 1);
	const standin::Ref<standin::PackedScene>	scene(standin::create<standin::PackedScene>());
	ASSERT_EQ(scene->pack(packed), 0);
	memdelete(top);
	EventLog::take();

	for (int i = 0; i < 2; ++i)
	{
		standin::Node	*made = scene->instantiate();
		ASSERT_NE(made, nullptr);
		EXPECT_EQ(EventLog::take(), (std::vector<std::string>{ "A:level 5 without a parent" })) << "the root's level is the default";
		EXPECT_EQ(made->get_name(), standin::StringName("R"));
		EXPECT_EQ(made->get(standin::StringName("level")), standin::Variant(int64_t(1)));
		ASSERT_EQ(made->get_child_count(true), 1) << "no internal child";
		const standin::Node	*a = made->get_child(0, true);
		EXPECT_EQ(a->get_name(), standin::StringName("A"));
		EXPECT_EQ(a->get(standin::StringName("level")), standin::Variant(int64_t(5)));
		EXPECT_EQ(a->get(standin::StringName("payload")).get_object(), engine_object<standin::Object>(payload.ptr()));
		standin::destroy(made);
		EventLog::take();
	}
	EXPECT_TRUE(godot_test::take_error_texts().empty());
}

// A resource local to scene, held by two nodes of a packed scene: each
// instance is given one duplicate of its own for both nodes, with its stored
// properties, set up once every node has its properties; the packed one is
// never handed out.
TEST_F(GodotSceneTree, APackedSceneGivesEachInstanceItsOwnDuplicateOfAResourceLocalToScene)
{
	godot::Ref<godot_test::QWTestSceneLocal>	local;
	local.instantiate();
	local->set_mark(3);
	QWTestNode	*top = named<QWTestNode>("R");
	QWTestNode	*child = named<QWTestNode>("A");
	top->set_payload(local);
	child->set_payload(local);
	child->set_level(5);
	standin::Node	*packed = engine_object<standin::Node>(top);
	packed->add_child(engine_object<standin::Node>(child), false, 0);
	const standin::Ref<standin::PackedScene>	scene(standin::create<standin::PackedScene>());
	ASSERT_EQ(scene->pack(packed), 0);
	memdelete(top);
	EventLog::take();

	standin::Node			*made[2] = {};
	const standin::Object	*own[2] = {};
	for (int i = 0; i < 2; ++i)
	{
		made[i] = scene->instantiate();
		ASSERT_NE(made[i], nullptr);
		EXPECT_EQ(EventLog::take(), (std::vector<std::string>{ "A:level 5 without a parent", "setup 3" }));
		own[i] = made[i]->get(standin::StringName("payload")).get_object();
		ASSERT_NE(own[i], nullptr);
		EXPECT_NE(own[i], engine_object<standin::Object>(local.ptr()));
		EXPECT_EQ(made[i]->get_child(0, true)->get(standin::StringName("payload")).get_object(), own[i]) << "one for both nodes";
		EXPECT_EQ(own[i]->get(standin::StringName("mark")), standin::Variant(int64_t(3)));
		EXPECT_EQ(own[i]->get(standin::StringName("resource_local_to_scene")), standin::Variant(true));
	}
	EXPECT_NE(own[0], own[1]) << "a duplicate for each instance";
	for (standin::Node *node : made)
		standin::destroy(node);
	EventLog::take();
	EXPECT_TRUE(godot_test::take_error_texts().empty());
}

namespace
{
	std::vector<std::string>	setups(const std::vector<std::string> &p_events)
	{
		std::vector<std::string>	out;
		for (const std::string &event : p_events)
			if (event.rfind("setup ", 0) == 0)
				out.push_back(event);
		return out;
	}
}

// The editor's edit states. Scene B, saved, is a node R holding a resource
// local to scene (mark 3) with a child C at level 5. The editor opening B
// (MAIN) gives R B's own resource, set up; instancing B (INSTANCE) gives a
// duplicate, set up, as a game does. Scene A instances B below its root S
// and gives the instance's R level 9 and a duplicate of its own (mark 4):
// packing A keeps those two and leaves out what B gives (C's level), so a
// later change of B reaches A's instances. Opened by the editor (MAIN) or
// made in a game, A's instance's R keeps the duplicate B gave it, refilled
// with A's mark 4 and set up again: never A's own object.
TEST_F(GodotSceneTree, APackedSceneTreatsResourcesLocalToSceneByEditStateAndKeepsWhatAnInstanceChanged)
{
	standin::Node	*scratch = nullptr;
	const auto	payload = [](const standin::Node *node) { return node->get(standin::StringName("payload")).get_object(); };
	const auto	level = [](const standin::Node *node) { return node->get(standin::StringName("level")); };
	godot::Ref<godot_test::QWTestSceneLocal>	local;
	local.instantiate();
	local->set_mark(3);
	const standin::Ref<standin::PackedScene>	b(standin::create<standin::PackedScene>());
	const auto	pack_b = [&](int64_t child_level)
	{
		QWTestNode	*r = named<QWTestNode>("R");
		QWTestNode	*c = named<QWTestNode>("C");
		r->set_payload(local);
		c->set_level(child_level);
		engine_object<standin::Node>(r)->add_child(engine_object<standin::Node>(c), false, 0);
		ASSERT_EQ(b->pack(engine_object<standin::Node>(r)), 0);
		memdelete(r);
	};
	ASSERT_NO_FATAL_FAILURE(pack_b(5));
	ASSERT_EQ(standin::ResourceSaver::save(standin::Ref<standin::Resource>(b.ptr()), "res://standin_b.tscn"), 0);
	const standin::Object	*own = engine_object<standin::Object>(local.ptr());
	EXPECT_EQ(static_cast<const standin::Resource*>(own)->get_path().utf8().rfind("res://standin_b.tscn::", 0), 0u) << "built into the scene";
	EventLog::take();

	scratch = b->instantiate(standin::PackedScene::GEN_EDIT_STATE_MAIN);
	ASSERT_NE(scratch, nullptr);
	EXPECT_EQ(payload(scratch), own);
	EXPECT_EQ(setups(EventLog::take()), (std::vector<std::string>{ "setup 3" }));
	EXPECT_EQ(scratch->get_scene_file_path().utf8(), "res://standin_b.tscn");
	standin::destroy(scratch);

	// The editor instances B in A and changes the instance.
	standin::Node	*s = engine_object<standin::Node>(named<QWTestNode>("S"));
	standin::Node	*instance = b->instantiate(standin::PackedScene::GEN_EDIT_STATE_INSTANCE);
	ASSERT_NE(instance, nullptr);
	EXPECT_EQ(setups(EventLog::take()), (std::vector<std::string>{ "setup 3" }));
	standin::Object	*duplicate = payload(instance);
	ASSERT_NE(duplicate, nullptr);
	EXPECT_NE(duplicate, own);
	duplicate->set(standin::StringName("mark"), standin::Variant(int64_t(4)));
	instance->set(standin::StringName("level"), standin::Variant(int64_t(9)));
	s->add_child(instance, false, 0);
	const standin::Ref<standin::PackedScene>	a(standin::create<standin::PackedScene>());
	ASSERT_EQ(a->pack(s), 0);
	ASSERT_EQ(standin::ResourceSaver::save(standin::Ref<standin::Resource>(a.ptr()), "res://standin_a.tscn"), 0);
	standin::destroy(s);
	ASSERT_NO_FATAL_FAILURE(pack_b(6));
	EventLog::take();

	scratch = a->instantiate(standin::PackedScene::GEN_EDIT_STATE_MAIN);
	ASSERT_NE(scratch, nullptr);
	ASSERT_EQ(scratch->get_child_count(false), 1);
	const standin::Node	*r = scratch->get_child(0, false);
	EXPECT_EQ(r->get_scene_file_path().utf8(), "res://standin_b.tscn");
	EXPECT_NE(payload(r), duplicate) << "not A's own";
	EXPECT_NE(payload(r), own);
	EXPECT_EQ(payload(r)->get(standin::StringName("mark")), standin::Variant(int64_t(4)));
	EXPECT_EQ(level(r), standin::Variant(int64_t(9)));
	ASSERT_EQ(r->get_child_count(false), 1);
	EXPECT_EQ(level(r->get_child(0, false)), standin::Variant(int64_t(6))) << "B's, as B is now";
	EXPECT_EQ(setups(EventLog::take()), (std::vector<std::string>{ "setup 3", "setup 4" }));
	standin::destroy(scratch);

	scratch = a->instantiate(standin::PackedScene::GEN_EDIT_STATE_DISABLED);
	ASSERT_NE(scratch, nullptr);
	r = scratch->get_child(0, false);
	EXPECT_NE(payload(r), duplicate);
	EXPECT_NE(payload(r), own);
	EXPECT_EQ(payload(r)->get(standin::StringName("mark")), standin::Variant(int64_t(4)));
	EXPECT_EQ(level(r->get_child(0, false)), standin::Variant(int64_t(6)));
	EXPECT_EQ(setups(EventLog::take()), (std::vector<std::string>{ "setup 3", "setup 4" }));
	standin::destroy(scratch);

	// An inherited scene's own resources are duplicated: only MAIN uses them as they are.
	scratch = b->instantiate(standin::PackedScene::GEN_EDIT_STATE_MAIN_INHERITED);
	ASSERT_NE(scratch, nullptr);
	EXPECT_NE(payload(scratch), own);
	EXPECT_EQ(payload(scratch)->get(standin::StringName("mark")), standin::Variant(int64_t(3)));
	standin::destroy(scratch);
	EventLog::take();
	EXPECT_TRUE(godot_test::take_error_texts().empty());
}

namespace
{
	std::vector<std::string>	expected_lines(const char *p_name)
	{
		std::vector<std::string>	lines;
		std::ifstream	in(std::string(QW_GODOT_INSTANCING_DIR) + "/" + p_name);
		for (std::string line; std::getline(in, line); )
			lines.push_back(line);
		return lines;
	}

	godot_test::QWTestHolder	*holder_of(standin::Node *p_node)
	{
		return godot::Object::cast_to<godot_test::QWTestHolder>(godot::ObjectDB::get_instance(p_node->get_instance_id()));
	}

	godot::Ref<godot_test::QWTestList>	list_of(float p_a, float p_b, float p_c)
	{
		godot::Ref<godot_test::QWTestList>	list;
		list.instantiate();
		godot::PackedFloat32Array	values;
		for (const float v : { p_a, p_b, p_c })
			values.push_back(v);
		list->set_values(values);
		return list;
	}

	std::string	printed_values(godot_test::QWTestHolder *p_holder)
	{
		const godot::Ref<godot_test::QWTestList>	list = p_holder->get_attribute_list();
		return list.is_valid() ? godot_test::QWTestList::printed(list->get_values()) : "<null>";
	}

	// Scene `p_path` as the editor saved it: `p_build` makes its nodes.
	template <class F>
	standin::Ref<standin::PackedScene>	saved_scene(const char *p_path, F p_build)
	{
		standin::Ref<standin::PackedScene>	scene(standin::create<standin::PackedScene>());
		standin::Node	*root = p_build();
		EXPECT_EQ(scene->pack(root), 0);
		standin::destroy(root);
		EXPECT_EQ(standin::ResourceSaver::save(standin::Ref<standin::Resource>(scene.ptr()), p_path), 0);
		return scene;
	}
}

namespace
{
	godot::Ref<godot_test::QWTestArraysList>	arrays_list(float p_a, float p_b, float p_c, int64_t p_arr)
	{
		godot::Ref<godot_test::QWTestArraysList>	list;
		list.instantiate();
		list->set_local_to_scene(true);
		godot::PackedFloat32Array	values;
		for (const float v : { p_a, p_b, p_c })
			values.push_back(v);
		list->set_values(values);
		godot::Array	arr;
		arr.push_back(p_arr);
		list->set_arr(arr);
		return list;
	}

	godot_test::QWTestArraysHolder	*arrays_holder_of(standin::Node *p_node)
	{
		return godot::Object::cast_to<godot_test::QWTestArraysHolder>(godot::ObjectDB::get_instance(p_node->get_instance_id()));
	}

	// The engine's side of a holder's list.
	const standin::Object	*list_in(godot_test::QWTestArraysHolder *p_holder)
	{
		const godot::Ref<godot::Resource>	list = p_holder->get_attribute_list();
		return list.is_valid() ? engine_object<standin::Object>(list.ptr()) : nullptr;
	}

	bool	same_arr(const standin::Object *p_a, const standin::Object *p_b)
	{
		const standin::Variant	a = p_a->get(standin::StringName("arr")), b = p_b->get(standin::StringName("arr"));
		return a.get_if<standin::Array>() && b.get_if<standin::Array>() && a.get_if<standin::Array>()->same(*b.get_if<standin::Array>());
	}
}

// The scenes of instancing/ (see its README) built in the stand-in: fire
// (the holder its root, a list 5, 6, 7) instanced in level, which saves a
// list 1, 2, 3 for the instance's root; fire2 (the holder below its root)
// instanced in level2, which saves one for that node. What a game's
// instantiate and Node.duplicate() give the holders, printed as main.gd and
// duplicate.gd print it, are the lines the real Godot 4.6 prints, which
// test_qw_godot_instancing holds to the same files. Then the arrays scenes:
// fire_arrays (the holder its root, its "attribute_list" stored and always
// duplicated, a list 5, 6, 7 with arr [5]) instanced in level_arrays, which
// saves a list 1, 2, 3 with arr [1] for the instance's root. Two instances
// of level_arrays get lists of their own that share level_arrays' arr;
// Node.duplicate() of an instance's root gives the copy its own list from
// fire_arrays, set up, then a duplicate of the original's list, not set up,
// sharing its arr: printed as arrays.gd prints it.
TEST_F(GodotSceneTree, TheInstancingScenesGiveWhatGodotGives)
{
	using godot_test::QWTestHolder;
	const auto	holder = [](const char *p_name, const godot::Ref<godot_test::QWTestList> &p_list)
	{
		QWTestHolder	*node = memnew(QWTestHolder);
		engine_object<standin::Node>(node)->set_name(p_name);
		node->set_attribute_list(p_list);
		return engine_object<standin::Node>(node);
	};
	const auto	plain = [](const char *p_name)
	{
		standin::Node	*node = standin::create<standin::Node>();
		node->set_name(p_name);
		return node;
	};
	const auto	instance_in = [&](const char *p_root, const standin::Ref<standin::PackedScene> &p_scene, int p_depth)
	{
		standin::Node	*root = plain(p_root);
		standin::Node	*made = p_scene->instantiate(standin::PackedScene::GEN_EDIT_STATE_INSTANCE);
		root->add_child(made, false, 0);
		standin::Node	*target = p_depth == 0 ? made : made->get_child(0, false);
		holder_of(target)->set_attribute_list(list_of(1, 2, 3));
		return root;
	};
	const auto	fire = saved_scene("res://instancing/fire.tscn", [&] { return holder("Fire", list_of(5, 6, 7)); });
	const auto	fire2 = saved_scene("res://instancing/fire2.tscn", [&]
	{
		standin::Node	*root = plain("Fire2");
		root->add_child(holder("emitter", list_of(5, 6, 7)), false, 0);
		return root;
	});
	const auto	level = saved_scene("res://instancing/level.tscn", [&] { return instance_in("Level", fire, 0); });
	const auto	level2 = saved_scene("res://instancing/level2.tscn", [&] { return instance_in("Level2", fire2, 1); });
	EventLog::take();

	// main.gd
	std::vector<std::string>	lines;
	const auto	report = [&](const char *p_where, QWTestHolder *p_holder)
	{
		for (std::string &event : EventLog::take())
			lines.push_back(event);
		const std::vector<uint64_t>	&ids = p_holder->sets();
		const bool	same = ids.size() > 1 && std::count(ids.begin(), ids.end(), ids[0]) == std::ptrdiff_t(ids.size());
		lines.push_back(std::string("[check] ") + p_where + ": given " + std::to_string(ids.size()) + " lists, the same object each time: " +
						(same ? "true" : "false") + "; values " + printed_values(p_holder));
	};
	standin::Node	*made = level->instantiate();
	report("the sub-scene's root", holder_of(made->get_child(0, false)));
	standin::destroy(made);
	made = level2->instantiate();
	report("a node below the sub-scene's root", holder_of(made->get_child(0, false)->get_child(0, false)));
	standin::destroy(made);
	EXPECT_EQ(lines, expected_lines("expected_main.txt"));

	// duplicate.gd
	lines.clear();
	made = level->instantiate();
	standin::SceneTree::get()->get_root()->add_child(made, false, 0);
	QWTestHolder	*root = holder_of(made->get_child(0, false));
	const godot::Ref<godot::Resource>	held = root->get_attribute_list();
	standin::Node	*copy = engine_object<standin::Node>(root)->duplicate();
	ASSERT_NE(copy, nullptr);
	for (std::string &event : EventLog::take())
		lines.push_back(event);
	QWTestHolder	*copied = holder_of(copy);
	lines.push_back("[check] the root's duplicate: given " + std::to_string(copied->sets().size()) + " lists; it holds the original's own: " +
					(copied->get_attribute_list() == held ? "true" : "false") + "; values " + printed_values(copied));
	EXPECT_EQ(lines, expected_lines("expected_duplicate.txt"));
	standin::destroy(copy);
	standin::destroy(made);
	EventLog::take();

	const auto	fire_arrays = saved_scene("res://instancing/fire_arrays.tscn", [&]
	{
		godot_test::QWTestArraysHolder	*node = memnew(godot_test::QWTestArraysHolder);
		engine_object<standin::Node>(node)->set_name("Fire");
		node->set_attribute_list(arrays_list(5, 6, 7, 5));
		return engine_object<standin::Node>(node);
	});
	const auto	level_arrays = saved_scene("res://instancing/level_arrays.tscn", [&]
	{
		standin::Node	*root = standin::create<standin::Node>();
		root->set_name("Level");
		standin::Node	*instance = fire_arrays->instantiate(standin::PackedScene::GEN_EDIT_STATE_INSTANCE);
		root->add_child(instance, false, 0);
		arrays_holder_of(instance)->set_attribute_list(arrays_list(1, 2, 3, 1));
		return root;
	});
	EventLog::take();

	// arrays.gd
	lines.clear();
	const auto	events = [&]
	{
		for (std::string &event : EventLog::take())
			lines.push_back(event);
	};
	const auto	yes = [](bool p_yes) { return std::string(p_yes ? "true" : "false"); };
	standin::Node	*a = level_arrays->instantiate();
	standin::Node	*b = level_arrays->instantiate();
	ASSERT_TRUE(a && b);
	const standin::Object	*la = list_in(arrays_holder_of(a->get_child(0, false)));
	const standin::Object	*lb = list_in(arrays_holder_of(b->get_child(0, false)));
	ASSERT_TRUE(la && lb);
	events();
	lines.push_back("[check] two instances: the same list: " + yes(la == lb) + "; the same arr: " + yes(same_arr(la, lb)));
	standin::SceneTree::get()->get_root()->add_child(a, false, 0);
	copy = a->get_child(0, false)->duplicate();
	ASSERT_NE(copy, nullptr);
	godot_test::QWTestArraysHolder	*copied_arrays = arrays_holder_of(copy);
	const standin::Object			*lc = list_in(copied_arrays);
	ASSERT_NE(lc, nullptr);
	events();
	const godot::Ref<godot_test::QWTestArraysList>	copy_list = copied_arrays->get_attribute_list();
	const std::vector<uint64_t>	&given = copied_arrays->sets();
	lines.push_back("[check] the duplicate: given " + std::to_string(given.size()) + " lists; the last is the first: " +
					yes(!given.empty() && given[0] == lc->get_instance_id()) + "; it is the original's list: " + yes(lc == la) +
					"; the same arr as the original's: " + yes(same_arr(lc, la)) + "; values " + godot_test::QWTestList::printed(copy_list->get_values()) +
					"; local to scene: " + yes(copy_list->is_local_to_scene()));
	EXPECT_EQ(lines, expected_lines("expected_arrays.txt"));
	standin::destroy(copy);
	standin::destroy(b);
	standin::destroy(a);
	EventLog::take();
	EXPECT_TRUE(godot_test::take_error_texts().empty());
}


// Scene "saved": a node R (level 4) holding a list built into the scene
// (values 1, 2, 3, arr [7]), and its child C holding a list saved as a file
// of its own. Once the scene and its built-in list are gone, a load of the
// scene's path makes them again as new objects, as the engine's loader
// does: the built-in list at its path in the scene's file, its stored
// properties as saved (an arr of its own), unmarked; C is given the file's
// list, which still lives. A load that ignores the cache makes another
// scene, whose built-in list has no path.
TEST_F(GodotSceneTree, ASavedSceneLoadsAgainAsNewObjectsThatReferenceTheFilesOfTheirOwn)
{
	godot_test::ResourceFolderScope	folder;
	const char	*kScene = "res://standin_saved.tscn";
	const godot::Ref<godot_test::QWTestList>	file = list_of(8, 9, 10);
	ASSERT_EQ(standin::ResourceSaver::save(standin::Ref<standin::Resource>(engine_object<standin::Resource>(file.ptr())), "res://standin_file_list.tres"), 0);
	uint64_t	built_in = 0;
	std::string	built_in_path;
	{
		const auto	scene = saved_scene(kScene, [&]
		{
			QWTestNode	*r = named<QWTestNode>("R");
			QWTestNode	*c = named<QWTestNode>("C");
			r->set_level(4);
			const godot::Ref<godot_test::QWTestArraysList>	list = arrays_list(1, 2, 3, 7);
			r->set_payload(list);
			built_in = list->get_instance_id();
			c->set_payload(file);
			engine_object<standin::Node>(r)->add_child(engine_object<standin::Node>(c), false, 0);
			return engine_object<standin::Node>(r);
		});
		built_in_path = static_cast<standin::Resource*>(standin::ObjectDB::get_instance(built_in))->get_path().utf8();
	}
	EXPECT_EQ(built_in_path.rfind(std::string(kScene) + "::", 0), 0u) << built_in_path;
	EXPECT_EQ(standin::ObjectDB::get_instance(built_in), nullptr) << "gone with the scene";
	EventLog::take();

	const auto	payload = [](const standin::Node *node) { return static_cast<standin::Resource*>(node->get(standin::StringName("payload")).get_object()); };
	const standin::Ref<standin::Resource>	loaded = standin::ResourceLoader::get()->load(kScene, "PackedScene", standin::ResourceLoader::CACHE_MODE_REPLACE);
	ASSERT_TRUE(loaded.is_valid() && loaded->is_class("PackedScene"));
	EXPECT_EQ(loaded->get_path().utf8(), kScene);
	standin::Node	*made = static_cast<standin::PackedScene*>(loaded.ptr())->instantiate(standin::PackedScene::GEN_EDIT_STATE_MAIN);
	ASSERT_NE(made, nullptr);
	EXPECT_EQ(made->get(standin::StringName("level")), standin::Variant(int64_t(4)));
	const standin::Resource	*list = payload(made);
	ASSERT_NE(list, nullptr);
	EXPECT_EQ(list->get_class_name().utf8(), "QWTestArraysList");
	EXPECT_EQ(list->get_path().utf8(), built_in_path);
	EXPECT_FALSE(list->is_edited()) << "what the file holds";
	EXPECT_EQ(godot_test::QWTestList::printed(godot::Object::cast_to<godot_test::QWTestArraysList>(godot::ObjectDB::get_instance(list->get_instance_id()))->get_values()),
			  "[1.0, 2.0, 3.0]");
	const standin::Variant	arr = list->get(standin::StringName("arr"));
	ASSERT_NE(arr.get_if<standin::Array>(), nullptr);
	EXPECT_EQ(arr, standin::Variant([] { standin::Array a; a.push_back(standin::Variant(int64_t(7))); return a; }()));
	ASSERT_EQ(made->get_child_count(false), 1);
	EXPECT_EQ(payload(made->get_child(0, false)), engine_object<standin::Resource>(file.ptr())) << "the file's, live";
	EXPECT_EQ(EventLog::take(), (std::vector<std::string>{ "R:level 4 without a parent", "[check] setup [1.0, 2.0, 3.0] arr [7]", "[check] setup  [8.0, 9.0, 10.0]" }));

	const standin::Ref<standin::Resource>	ignored = standin::ResourceLoader::get()->load(kScene, "", standin::ResourceLoader::CACHE_MODE_IGNORE);
	ASSERT_TRUE(ignored.is_valid());
	EXPECT_NE(ignored.ptr(), loaded.ptr());
	standin::Node	*other = static_cast<standin::PackedScene*>(ignored.ptr())->instantiate(standin::PackedScene::GEN_EDIT_STATE_MAIN);
	ASSERT_NE(other, nullptr);
	ASSERT_NE(payload(other), nullptr);
	EXPECT_NE(payload(other), list);
	EXPECT_TRUE(payload(other)->get_path().is_empty());
	standin::destroy(other);
	standin::destroy(made);
	EventLog::take();
	EXPECT_TRUE(godot_test::take_error_texts().empty());
}

// Two files that reference each other (a list whose arr holds the other's
// list, each saved as a file of its own): once neither lives, a load of one
// reads the other, which meets the first again and is refused with the
// engine's error, as a cyclic inclusion is; the load ends.
TEST_F(GodotSceneTree, FilesThatReferenceEachOtherLoadOnceWithAnError)
{
	godot_test::ResourceFolderScope	folder;
	const auto	engine = [](const godot::Ref<godot_test::QWTestArraysList> &p_list) { return standin::Ref<standin::Resource>(engine_object<standin::Resource>(p_list.ptr())); };
	{
		godot::Ref<godot_test::QWTestArraysList>	a = arrays_list(1, 1, 1, 1);
		godot::Ref<godot_test::QWTestArraysList>	b = arrays_list(2, 2, 2, 2);
		godot::Array	holds_a, holds_b;
		holds_a.push_back(a);
		holds_b.push_back(b);
		b->set_arr(holds_a);
		ASSERT_EQ(standin::ResourceSaver::save(engine(b), "res://standin_b.tres"), 0);
		a->set_arr(holds_b);
		ASSERT_EQ(standin::ResourceSaver::save(engine(a), "res://standin_a.tres"), 0);
		ASSERT_EQ(standin::ResourceSaver::save(engine(b), "res://standin_b.tres"), 0);
		a->set_arr(godot::Array());		// the cycle broken, both go
		b->set_arr(godot::Array());
	}
	godot_test::take_error_texts();
	const standin::Ref<standin::Resource>	read = standin::ResourceLoader::get()->load("res://standin_a.tres", "", standin::ResourceLoader::CACHE_MODE_REUSE);
	ASSERT_TRUE(read.is_valid());
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "Another resource is loaded from path 'res://standin_a.tres' (possible cyclic resource inclusion)."));
	const standin::Variant	arr = read->get(standin::StringName("arr"));
	ASSERT_TRUE(arr.get_if<standin::Array>() != nullptr && arr.get_if<standin::Array>()->size() == 1);
	standin::Object	*b = (*arr.get_if<standin::Array>())[0].get_object();
	ASSERT_NE(b, nullptr);
	EXPECT_EQ(static_cast<standin::Resource*>(b)->get_path().utf8(), "res://standin_b.tres");
	b->set(standin::StringName("arr"), standin::Variant(standin::Array()));
	EventLog::take();
}
