// Window: a viewport of its own window (the tree's root).
#pragma once

#include "godot/classes/viewport.hpp"

namespace godot
{
	class Window : public Viewport
	{
		GDNATIVE_CLASS(Window, Viewport)

	public:
		Window() = default;
	};
}
