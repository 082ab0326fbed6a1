// SubViewport: a viewport inside the tree (the editor's 3D views).
#pragma once

#include "godot/classes/viewport.hpp"

namespace godot
{
	class SubViewport : public Viewport
	{
		GDNATIVE_CLASS(SubViewport, Viewport)

	public:
		SubViewport() = default;
	};
}
