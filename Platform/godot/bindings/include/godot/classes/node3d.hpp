// Node3D: a node with a transform and a visibility of its own.
#pragma once

#include "godot/classes/node.hpp"

namespace godot
{
	class Node3D : public Node
	{
		GDNATIVE_CLASS(Node3D, Node)

	public:
		enum
		{
			NOTIFICATION_ENTER_WORLD = 41,
			NOTIFICATION_EXIT_WORLD = 42,
			NOTIFICATION_VISIBILITY_CHANGED = 43,
		};

		Node3D() = default;

		Transform3D	get_global_transform() const;
		bool	is_visible() const;
		bool	is_visible_in_tree() const;
		void	update_gizmos();
	};
}
