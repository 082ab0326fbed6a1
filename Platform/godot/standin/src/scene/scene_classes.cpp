// Registration of the scene classes, Engine and OS.
#include "../classdb/registration.hpp"
#include "standin/meshes.hpp"
#include "standin/native_bind.hpp"
#include "standin/packed_scene.hpp"
#include "standin/physics.hpp"
#include "standin/scene.hpp"

namespace standin
{
	namespace api = godot::api;

	// `c` is reused: each binding goes to the class last assigned to it, so a new binding must
	// stand before the next assignment.
	void	register_scene_classes()
	{
		ClassInfo	*c = ClassDB::register_native_class<Node>(true, &Node::notify);
		// The two defaults belong to the last two arguments, so a script's add_child(node) arrives
		// as add_child(node, false, 0), where 0 is INTERNAL_MODE_DISABLED.
		bind_method<api::Node::add_child, &Node::add_child>(c, { "node", "force_readable_name", "internal" }, { false, int64_t(0) });
		bind_method<api::Node::move_child, &Node::move_child>(c, { "child_node", "to_index" });
		// This and get_child_count share the default false, so indices counted without internal
		// children match the children fetched.
		bind_method<api::Node::get_child, &Node::get_child>(c, { "idx", "include_internal" }, { false });
		bind_method<api::Node::get_child_count, &Node::get_child_count>(c, { "include_internal" }, { false });
		bind_method<api::Node::get_node, &Node::get_node>(c, { "path" });
		bind_method<api::Node::get_name, &Node::get_name>(c);
		bind_method<api::Node::queue_free, &Node::queue_free>(c);
		bind_method<api::Node::is_inside_tree, &Node::is_inside_tree>(c);
		bind_method<api::Node::is_node_ready, &Node::is_node_ready>(c);
		bind_method<api::Node::set_process, &Node::set_process>(c, { "enable" });
		bind_method<api::Node::set_process_priority, &Node::set_process_priority>(c, { "priority" });
		bind_method<api::Node::get_viewport, &Node::get_viewport>(c);
		// Virtuals are declared without a native function, since the body comes from the class
		// that overrides them.
		add_virtual<api::Node::_enter_tree>(c);
		add_virtual<api::Node::_exit_tree>(c);
		add_virtual<api::Node::_ready>(c);
		add_virtual<api::Node::_process>(c);
		add_virtual<api::Node::_physics_process>(c);
		// The empty enum name leaves these as plain constants of the class, while the
		// INTERNAL_MODE values below are grouped under InternalMode.
		add_constant(c, "", "NOTIFICATION_ENTER_TREE", Node::NOTIFICATION_ENTER_TREE);
		add_constant(c, "", "NOTIFICATION_EXIT_TREE", Node::NOTIFICATION_EXIT_TREE);
		add_constant(c, "", "NOTIFICATION_READY", Node::NOTIFICATION_READY);
		add_constant(c, "InternalMode", "INTERNAL_MODE_DISABLED", Node::INTERNAL_MODE_DISABLED);
		add_constant(c, "InternalMode", "INTERNAL_MODE_FRONT", Node::INTERNAL_MODE_FRONT);
		add_constant(c, "InternalMode", "INTERNAL_MODE_BACK", Node::INTERNAL_MODE_BACK);

		c = ClassDB::register_native_class<Node3D>();
		bind_method<api::Node3D::get_global_transform, &Node3D::get_global_transform>(c);
		bind_method<api::Node3D::is_visible, &Node3D::is_visible>(c);
		bind_method<api::Node3D::is_visible_in_tree, &Node3D::is_visible_in_tree>(c);
		bind_method<api::Node3D::update_gizmos, &Node3D::update_gizmos>(c);
		// Node3D::entered_tree() and exiting_tree() send the first two; the third comes from
		// set_visible(), and only on a real change inside the tree.
		add_constant(c, "", "NOTIFICATION_ENTER_WORLD", Node3D::NOTIFICATION_ENTER_WORLD);
		add_constant(c, "", "NOTIFICATION_EXIT_WORLD", Node3D::NOTIFICATION_EXIT_WORLD);
		add_constant(c, "", "NOTIFICATION_VISIBILITY_CHANGED", Node3D::NOTIFICATION_VISIBILITY_CHANGED);
		c = ClassDB::register_native_class<Camera3D>();
		bind_method<api::Camera3D::get_camera_projection, &Camera3D::get_camera_projection>(c);
		bind_method<api::Camera3D::get_camera_transform, &Camera3D::get_camera_transform>(c);
		c = ClassDB::register_native_class<MeshInstance3D>();
		bind_method<api::MeshInstance3D::get_mesh, &MeshInstance3D::get_mesh>(c);

		// The returned ClassInfo is dropped, so `c` still means MeshInstance3D until the next
		// line.
		ClassDB::register_native_class<PackedScene>();
		c = ClassDB::register_native_class<World3D>();
		bind_method<api::World3D::get_scenario, &World3D::get_scenario>(c);
		bind_method<api::World3D::get_direct_space_state, &World3D::get_direct_space_state>(c);
		c = ClassDB::register_native_class<Viewport>(false);
		bind_method<api::Viewport::get_camera_3d, &Viewport::get_camera_3d>(c);
		bind_method<api::Viewport::get_world_3d, &Viewport::get_world_3d>(c);
		// Unlike a plain getter this falls back to the enclosing viewports, so a SubViewport
		// without a world of its own finds its parent viewport's.
		bind_method<api::Viewport::find_world_3d, &Viewport::find_world_3d>(c);
		ClassDB::register_native_class<Window>();
		ClassDB::register_native_class<SubViewport>();

		ClassDB::register_native_class<MainLoop>();
		c = ClassDB::register_native_class<SceneTree>(false);
		bind_method<api::SceneTree::get_root, &SceneTree::get_root>(c);
		// SceneTree::node_added() checks for this signal before emitting, so nodes that enter
		// before this line has run are announced to nobody.
		add_signal(c, "node_added", { make_property(Variant::OBJECT, "node", "Node") });

		c = ClassDB::register_native_class<Engine>(false);
		bind_method<api::Engine::is_editor_hint, &Engine::is_editor_hint>(c);
		bind_method<api::Engine::register_singleton, &Engine::register_singleton>(c, { "name", "instance" });
		bind_method<api::Engine::unregister_singleton, &Engine::unregister_singleton>(c, { "name" });
		bind_method<api::Engine::get_singleton, &Engine::get_singleton>(c, { "name" });
		bind_method<api::Engine::get_main_loop, &Engine::get_main_loop>(c);
		// Registered through ClassDB and not Engine::register_singleton(), so the name is missing
		// from the user list and Engine::unregister_singleton() refuses to remove it. The same
		// holds for OS below.
		ClassDB::register_singleton("Engine", create<Engine>());

		c = ClassDB::register_native_class<OS>(false);
		// The single default covers the title; the text must be given.
		bind_method<api::OS::alert, &OS::alert>(c, { "text", "title" }, { String("Alert!") });
		bind_method<api::OS::get_main_thread_id, &OS::get_main_thread_id>(c);
		bind_method<api::OS::get_thread_caller_id, &OS::get_thread_caller_id>(c);
		// Recorder::alerts() looks the object up by this name, so it may be called only after this
		// registration.
		ClassDB::register_singleton("OS", create<OS>());
	}
}
