// SceneTree: the main loop of nodes, with its root Window.
#pragma once

#include "godot/classes/main_loop.hpp"

namespace godot
{
	class Window;

	class SceneTree : public MainLoop
	{
		GDNATIVE_CLASS(SceneTree, MainLoop)

	public:
		SceneTree() = default;

		Window	*get_root() const;
	};
}
