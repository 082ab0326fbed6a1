// The scene-tree classes, Engine and OS, through their method binds.
#include "godot/classes/camera3d.hpp"
#include "godot/classes/engine.hpp"
#include "godot/classes/main_loop.hpp"
#include "godot/classes/mesh.hpp"
#include "godot/classes/mesh_instance3d.hpp"
#include "godot/classes/node.hpp"
#include "godot/classes/node3d.hpp"
#include "godot/classes/os.hpp"
#include "godot/classes/physics_direct_space_state3d.hpp"
#include "godot/classes/scene_tree.hpp"
#include "godot/classes/sub_viewport.hpp"
#include "godot/classes/viewport.hpp"
#include "godot/classes/window.hpp"
#include "godot/classes/world3d.hpp"

namespace godot
{
	// Forwards scene-tree, viewport, Engine and OS calls to the engine. Apart from the two static
	// get_singleton functions, each method hands its own _owner and its arguments to
	// internal::call, with the method's api entry as the first template argument and the result
	// type, if there is one, as the second. Nothing is cached or checked here, so state and error
	// handling stay on the engine's side. Callers usually start from a singleton or a node and
	// walk on through the returned wrappers, for example from a node to its viewport and from
	// there to the camera or world.
	Window	*SceneTree::get_root() const { return internal::call<api::SceneTree::get_root, Window *>(_owner); }

	// The node must not have a parent yet. Once added it belongs to this node and is freed with
	// it, so the caller must not free it separately afterwards.
	void	Node::add_child(Node *p_node, bool p_force_readable_name, InternalMode p_internal)
	{
		internal::call<api::Node::add_child>(_owner, p_node, p_force_readable_name, p_internal);
	}

	void	Node::move_child(Node *p_child_node, int32_t p_to_index) { internal::call<api::Node::move_child>(_owner, p_child_node, p_to_index); }

	// A negative index counts from the end: with three children, -1 gives the one at index 2. In a
	// loop, pass the same p_include_internal here and to get_child_count, or the indices and the
	// count describe different lists.
	Node	*Node::get_child(int32_t p_idx, bool p_include_internal) const
	{
		return internal::call<api::Node::get_child, Node *>(_owner, p_idx, p_include_internal);
	}

	int32_t	Node::get_child_count(bool p_include_internal) const
	{
		return internal::call<api::Node::get_child_count, int32_t>(_owner, p_include_internal);
	}

	// Gives null when nothing is found at the path, so the result needs a check before use.
	Node	*Node::get_node(const NodePath &p_path) const { return internal::call<api::Node::get_node, Node *>(_owner, p_path); }
	StringName	Node::get_name() const { return internal::call<api::Node::get_name, StringName>(_owner); }
	// Deletion waits until the end of the frame, so code still running on the node in this frame
	// can finish with it.
	void	Node::queue_free() { internal::call<api::Node::queue_free>(_owner); }
	bool	Node::is_inside_tree() const { return internal::call<api::Node::is_inside_tree, bool>(_owner); }
	bool	Node::is_node_ready() const { return internal::call<api::Node::is_node_ready, bool>(_owner); }
	void	Node::set_process(bool p_enable) { internal::call<api::Node::set_process>(_owner, p_enable); }
	// Nodes with a lower priority value are processed first.
	void	Node::set_process_priority(int32_t p_priority) { internal::call<api::Node::set_process_priority>(_owner, p_priority); }
	Viewport	*Node::get_viewport() const { return internal::call<api::Node::get_viewport, Viewport *>(_owner); }

	Transform3D	Node3D::get_global_transform() const { return internal::call<api::Node3D::get_global_transform, Transform3D>(_owner); }
	bool	Node3D::is_visible() const { return internal::call<api::Node3D::is_visible, bool>(_owner); }
	// Unlike is_visible, this takes the ancestors into account: a node whose own flag is on under
	// a hidden parent gives true there and false here.
	bool	Node3D::is_visible_in_tree() const { return internal::call<api::Node3D::is_visible_in_tree, bool>(_owner); }
	void	Node3D::update_gizmos() { internal::call<api::Node3D::update_gizmos>(_owner); }

	Projection	Camera3D::get_camera_projection() const { return internal::call<api::Camera3D::get_camera_projection, Projection>(_owner); }
	Transform3D	Camera3D::get_camera_transform() const { return internal::call<api::Camera3D::get_camera_transform, Transform3D>(_owner); }

	Ref<Mesh>	MeshInstance3D::get_mesh() const { return internal::call<api::MeshInstance3D::get_mesh, Ref<Mesh>>(_owner); }

	RID	World3D::get_scenario() const { return internal::call<api::World3D::get_scenario, RID>(_owner); }

	PhysicsDirectSpaceState3D	*World3D::get_direct_space_state()
	{
		return internal::call<api::World3D::get_direct_space_state, PhysicsDirectSpaceState3D *>(_owner);
	}

	Camera3D	*Viewport::get_camera_3d() const { return internal::call<api::Viewport::get_camera_3d, Camera3D *>(_owner); }
	Ref<World3D>	Viewport::get_world_3d() const { return internal::call<api::Viewport::get_world_3d, Ref<World3D>>(_owner); }
	// Where get_world_3d gives just the world set on this viewport, which may be null, this goes
	// on to the parent viewports until one has a world.
	Ref<World3D>	Viewport::find_world_3d() const { return internal::call<api::Viewport::find_world_3d, Ref<World3D>>(_owner); }

	// Static, and looked up by the name the engine registered, so there is no _owner to call
	// through yet. The overload taking a name is a member and finds other singletons.
	Engine	*Engine::get_singleton() { return internal::singleton<Engine>("Engine"); }
	bool	Engine::is_editor_hint() const { return internal::call<api::Engine::is_editor_hint, bool>(_owner); }

	void	Engine::register_singleton(const StringName &p_name, Object *p_instance)
	{
		internal::call<api::Engine::register_singleton>(_owner, p_name, p_instance);
	}

	// The name must be the one given to register_singleton; unregistering does not free the
	// object, which stays with whoever made it.
	void	Engine::unregister_singleton(const StringName &p_name) { internal::call<api::Engine::unregister_singleton>(_owner, p_name); }
	Object	*Engine::get_singleton(const StringName &p_name) const { return internal::call<api::Engine::get_singleton, Object *>(_owner, p_name); }
	MainLoop	*Engine::get_main_loop() const { return internal::call<api::Engine::get_main_loop, MainLoop *>(_owner); }

	OS	*OS::get_singleton() { return internal::singleton<OS>("OS"); }
	void	OS::alert(const String &p_text, const String &p_title) { internal::call<api::OS::alert>(_owner, p_text, p_title); }
	uint64_t	OS::get_main_thread_id() const { return internal::call<api::OS::get_main_thread_id, uint64_t>(_owner); }
	// Equal to get_main_thread_id exactly when the caller runs on the main thread.
	uint64_t	OS::get_thread_caller_id() const { return internal::call<api::OS::get_thread_caller_id, uint64_t>(_owner); }
}
