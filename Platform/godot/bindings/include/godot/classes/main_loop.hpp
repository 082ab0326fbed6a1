// MainLoop: what Engine runs each frame (a SceneTree).
#pragma once

#include "godot/classes/object.hpp"

namespace godot
{
	class MainLoop : public Object
	{
		GDNATIVE_CLASS(MainLoop, Object)

	public:
		MainLoop() = default;
	};
}
