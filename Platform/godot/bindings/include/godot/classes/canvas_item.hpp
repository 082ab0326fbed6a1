// CanvasItem: a 2D item with its visibility.
#pragma once

#include "godot/classes/node.hpp"

namespace godot
{
	class CanvasItem : public Node
	{
		GDNATIVE_CLASS(CanvasItem, Node)

	public:
		CanvasItem() = default;

		void	set_visible(bool p_visible);
		bool	is_visible() const;
	};
}
