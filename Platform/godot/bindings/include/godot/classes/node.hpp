// Node: the scene tree's element: children, names, processing, and the tree's virtual methods.
#pragma once

#include "godot/classes/object.hpp"
#include "godot/core/class_db.hpp"

namespace godot
{
	// Binds the scene tree's element. The engine drives a node through its virtual methods:
	// entering the tree, becoming ready, then processing each frame until it exits.
	// _register_virtuals passes T up to Object, then binds the hooks declared here.
	class Viewport;

	class Node : public Object
	{
		GDNATIVE_CLASS(Node, Object)

	public:
		// The engine's own notification numbers, so they must not be renumbered.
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

		Node() = default;

		void	add_child(Node *p_node, bool p_force_readable_name = false, InternalMode p_internal = INTERNAL_MODE_DISABLED);
		void	move_child(Node *p_child_node, int32_t p_to_index);
		// A negative index counts from the end: -1 is the last child.
		Node	*get_child(int32_t p_idx, bool p_include_internal = false) const;
		int32_t	get_child_count(bool p_include_internal = false) const;
		Node	*get_node(const NodePath &p_path) const;
		StringName	get_name() const;
		// Deletion waits until the end of the frame, so the node still exists when the call
		// returns.
		void	queue_free();
		bool	is_inside_tree() const;
		bool	is_node_ready() const;
		void	set_process(bool p_enable);
		void	set_process_priority(int32_t p_priority);
		Viewport	*get_viewport() const;

		// Engine virtual methods: bound when a class of the library overrides them.
		virtual void	_enter_tree() {}
		virtual void	_exit_tree() {}
		// Children become ready before their parent, so an override can rely on them.
		virtual void	_ready() {}
		virtual void	_process(double p_delta) {}
		// Runs at the fixed physics rate, while _process runs once per drawn frame.
		virtual void	_physics_process(double p_delta) {}

		template <class T>
		static void	_register_virtuals()
		{
			Object::_register_virtuals<T>();
			BIND_VIRTUAL_METHOD(Node, _enter_tree);
			BIND_VIRTUAL_METHOD(Node, _exit_tree);
			BIND_VIRTUAL_METHOD(Node, _ready);
			BIND_VIRTUAL_METHOD(Node, _process);
			BIND_VIRTUAL_METHOD(Node, _physics_process);
		}
	};
}
