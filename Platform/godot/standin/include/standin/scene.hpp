// The scene tree: Node and its 3D and viewport classes, World3D, the
// SceneTree with its root Window and frame step, Engine and OS.
//
// Tree notifications follow the engine's order: entering sends ENTER_TREE
// (then ENTER_WORLD for a Node3D, then the _enter_tree virtual) parent
// first; READY (and _ready) goes to children first, once per node; leaving
// sends _exit_tree, EXIT_WORLD and EXIT_TREE, children first. Freeing a
// node sends PREDELETE (its extension first), then it leaves its parent and
// frees its children. A node whose extension implements _process or
// _physics_process has that processing turned on when it becomes ready.
//
// The SceneTree emits "node_added" (the node) for each node that enters it,
// after the node's ENTER_TREE and _enter_tree, before its children enter.
//
// SceneTree::step is one frame: the physics ticks (PHYSICS_PROCESS, then
// the deferred calls, per tick), PROCESS by priority (lowest first, tree
// order among equals), the deferred calls, the render queue on the render
// thread (waited for), and the frees queue_free asked for.
#pragma once

#include "standin/recorder.hpp"
#include "standin/resources.hpp"

namespace standin
{
	class Mesh;
	class PhysicsDirectSpaceState3D;
	class PhysicsSpace;
	class SceneTree;
	class Viewport;

	class Node : public Object
	{
		STANDIN_CLASS(Node, Object)

	public:
		enum
		{
			NOTIFICATION_ENTER_TREE = 10,
			NOTIFICATION_EXIT_TREE = 11,
			NOTIFICATION_READY = 13,
			NOTIFICATION_PHYSICS_PROCESS = 16,
			NOTIFICATION_PROCESS = 17,
			NOTIFICATION_PARENTED = 18,
			NOTIFICATION_UNPARENTED = 19,
			NOTIFICATION_POST_ENTER_TREE = 27,
			NOTIFICATION_APPLICATION_FOCUS_IN = 2016,
		};
		enum InternalMode
		{
			INTERNAL_MODE_DISABLED = 0,
			INTERNAL_MODE_FRONT = 1,
			INTERNAL_MODE_BACK = 2,
		};

		Node();

		// Bound.
		void		add_child(Node *p_child, bool p_force_readable_name, int64_t p_internal);
		// Among the children of the same kind (internal or not).
		void		move_child(Node *p_child, int64_t p_index);
		// Internal children are left out unless asked for; a negative index
		// counts from the end.
		Node		*get_child(int64_t p_index, bool p_include_internal) const;
		int64_t		get_child_count(bool p_include_internal) const;
		// "a/b", "..", "/root/x"; an error when nothing is there.
		Node		*get_node(const NodePath &p_path) const;
		StringName	get_name() const;
		void		queue_free();
		bool		is_inside_tree() const { return m_InsideTree; }
		bool		is_node_ready() const { return m_Ready; }
		void		set_process(bool p_enabled) { m_Process = p_enabled; }
		void		set_process_priority(int64_t p_priority) { m_ProcessPriority = p_priority; }
		Viewport	*get_viewport() const { return m_Viewport; }

		// The engine's own side.
		void		set_name(const String &p_name);
		void		remove_child(Node *p_child);
		Node		*get_parent() const { return m_Parent; }
		Node		*find_node(const NodePath &p_path) const;
		SceneTree	*get_tree() const { return m_Tree; }
		String		get_path() const;
		bool		is_processing() const { return m_Process; }
		bool		is_physics_processing() const { return m_PhysicsProcess; }
		void		set_physics_process(bool p_enabled) { m_PhysicsProcess = p_enabled; }
		int64_t		get_process_priority() const { return m_ProcessPriority; }
		// The file of the scene an instance of which the node is the root,
		// as PackedScene::instantiate gives it; empty for any other node.
		void		set_scene_file_path(const String &p_path) { m_SceneFilePath = p_path; }
		String		get_scene_file_path() const { return m_SceneFilePath; }
		// Every child, internal ones included, in order.
		std::vector<Node *>	children() const;
		// Node.duplicate() as the engine does it (its default flags): the root
		// of a scene's instance is made from its scene again (as a game does,
		// or as GEN_EDIT_STATE_INSTANCE when the editor duplicates), any
		// other node from its class with its children duplicated in turn;
		// then each node made gets the stored properties of the node it
		// copies, a resource of a property marked ALWAYS_DUPLICATE as a
		// duplicate of it (Resource::duplicate, which shares its arrays),
		// and a 3D node its transform and visibility. Null, with the
		// engine's error, when the scene or the class cannot be made.
		Node	*duplicate(bool p_from_editor = false) const;

		// The class's own notification handler: READY (processing turned on
		// for overridden process callbacks, then _ready), PROCESS and
		// PHYSICS_PROCESS (their virtuals), PREDELETE (leaves its parent and
		// frees its children).
		static void	notify(Object *p_object, int p_what);

	protected:
		// After ENTER_TREE and before EXIT_TREE: what an engine class does on
		// its own side (a Node3D enters its world, a camera its viewport).
		virtual void	entered_tree() {}
		virtual void	exiting_tree() {}

	private:
		friend class SceneTree;
		void		propagate_enter_tree(SceneTree *p_tree);
		void		propagate_ready();
		void		propagate_exit_tree();
		void		unique_name(Node *p_child, bool p_readable);
		std::vector<Node *>	&list_of(Node *p_child);

		String				m_Name;
		String				m_SceneFilePath;
		Node				*m_Parent = nullptr;
		std::vector<Node *>	m_Front;
		std::vector<Node *>	m_Children;
		std::vector<Node *>	m_Back;
		SceneTree			*m_Tree = nullptr;
		Viewport			*m_Viewport = nullptr;
		bool				m_InsideTree = false;
		bool				m_Ready = false;
		bool				m_ReadyNotified = false;
		bool				m_Process = false;
		bool				m_PhysicsProcess = false;
		int64_t				m_ProcessPriority = 0;
		int64_t				m_ReadableCounter = 1;
	};

	class Node3D : public Node
	{
		STANDIN_CLASS(Node3D, Node)

	public:
		enum
		{
			NOTIFICATION_ENTER_WORLD = 41,
			NOTIFICATION_EXIT_WORLD = 42,
			NOTIFICATION_VISIBILITY_CHANGED = 43,
		};

		// Bound.
		Transform3D	get_global_transform() const;
		bool		is_visible() const { return m_Visible; }
		// As the engine: the node's own flag and those of its chain of 3D
		// parents in the tree (a parent of another kind ends the chain); out
		// of the tree, the node's own flag.
		bool		is_visible_in_tree() const;
		void		update_gizmos() { ++m_GizmoUpdates; }

		void		set_transform(const Transform3D &p_transform) { m_Transform = p_transform; }
		Transform3D	get_transform() const { return m_Transform; }
		// Sends VISIBILITY_CHANGED to the node and its visible 3D descendants.
		void		set_visible(bool p_visible);
		int64_t		gizmo_updates() const { return m_GizmoUpdates; }

	protected:
		void		entered_tree() override;
		void		exiting_tree() override;

	private:
		void		propagate_visibility_changed();

		Transform3D	m_Transform;
		bool		m_Visible = true;
		int64_t		m_GizmoUpdates = 0;
	};

	class Camera3D : public Node3D
	{
		STANDIN_CLASS(Camera3D, Node3D)

	public:
		Projection	get_camera_projection() const { return m_Projection; }
		Transform3D	get_camera_transform() const { return get_global_transform(); }

		void		set_projection(const Projection &p_projection) { m_Projection = p_projection; }
		// Makes it its viewport's current camera.
		void		make_current();

	protected:
		void		entered_tree() override;
		void		exiting_tree() override;

	private:
		Projection	m_Projection;
	};

	class MeshInstance3D : public Node3D
	{
		STANDIN_CLASS(MeshInstance3D, Node3D)

	public:
		~MeshInstance3D() override;
		Ref<Mesh>	get_mesh() const;
		void		set_mesh(const Ref<Mesh> &p_mesh);

	private:
		Ref<Resource>	m_Mesh;
	};

	// A 3D world: its rendering scenario and its physics space.
	class World3D : public Resource
	{
		STANDIN_CLASS(World3D, Resource)

	public:
		World3D();
		~World3D() override;

		RID							get_scenario() const { return m_Scenario; }
		PhysicsDirectSpaceState3D	*get_direct_space_state() const { return m_State; }
		PhysicsSpace				&space() const;

	private:
		RID							m_Scenario;
		PhysicsDirectSpaceState3D	*m_State = nullptr;
	};

	class Viewport : public Node
	{
		STANDIN_CLASS(Viewport, Node)

	public:
		~Viewport() override;
		Camera3D		*get_camera_3d() const { return m_Current; }
		Ref<World3D>	get_world_3d() const { return m_World; }
		// Its own world, else its parent viewport's.
		Ref<World3D>	find_world_3d() const;

		void			set_world_3d(const Ref<World3D> &p_world) { m_World = p_world; }
		void			camera_entered(Camera3D *p_camera);
		void			camera_exited(Camera3D *p_camera);
		void			make_current(Camera3D *p_camera) { m_Current = p_camera; }

	private:
		Ref<World3D>			m_World;
		std::vector<Camera3D *>	m_Cameras;
		Camera3D				*m_Current = nullptr;
	};

	class Window : public Viewport
	{
		STANDIN_CLASS(Window, Viewport)
	};

	class SubViewport : public Viewport
	{
		STANDIN_CLASS(SubViewport, Viewport)
	};

	class MainLoop : public Object
	{
		STANDIN_CLASS(MainLoop, Object)
	};

	class SceneTree : public MainLoop
	{
		STANDIN_CLASS(SceneTree, MainLoop)

	public:
		// The one tree, made on first use with its root Window ("root", with
		// a World3D of its own).
		static SceneTree	*get();

		Window	*get_root() const { return m_Root; }
		// One frame (see above).
		void	step(double p_delta, int p_physics_ticks = 1);
		void	queue_delete(Object *p_object);
		void	flush_delete_queue();
		// A node entered the tree: "node_added".
		void	node_added(Node *p_node);
		// The window has the focus again, after another program had it: every
		// node of the tree gets NOTIFICATION_APPLICATION_FOCUS_IN, parents
		// first (a node freed by an earlier one's handler is skipped); then,
		// in the editor (the editor hint), the editor looks for files changed
		// meanwhile (EditorFileSystem::scan).
		void	application_focus_in();
		double	process_delta() const { return m_ProcessDelta; }
		static constexpr double	kPhysicsDelta = 1.0 / 60.0;

	private:
		void	make_root();
		std::vector<Node *>	processing(bool p_physics) const;

		Window					*m_Root = nullptr;
		double					m_ProcessDelta = 0;
		std::mutex				m_DeleteLock;
		std::vector<uint64_t>	m_DeleteQueue;
	};

	class Engine : public Object
	{
		STANDIN_CLASS(Engine, Object)

	public:
		// The process's editor hint (false until a test sets it).
		static bool	editor_hint();
		static void	set_editor_hint(bool p_hint);
		bool		is_editor_hint() const { return editor_hint(); }

		void		register_singleton(const StringName &p_name, Object *p_object);
		// Only singletons registered through here may be taken away.
		void		unregister_singleton(const StringName &p_name);
		Object		*get_singleton(const StringName &p_name) const;
		MainLoop	*get_main_loop() const { return SceneTree::get(); }

	private:
		mutable std::mutex		m_Lock;
		std::vector<StringName>	m_UserSingletons;
	};

	class OS : public Object
	{
		STANDIN_CLASS(OS, Object)

	public:
		// Kept (with the calling thread) instead of shown.
		void		alert(const String &p_text, const String &p_title);
		int64_t		get_main_thread_id() const;
		int64_t		get_thread_caller_id() const;

	private:
		friend class Recorder;
		mutable std::mutex			m_Lock;
		std::vector<AlertRecord>	m_Alerts;
	};
}
