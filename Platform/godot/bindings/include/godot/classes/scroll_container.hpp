// ScrollContainer: a child that scrolls.
#pragma once

#include "godot/classes/container.hpp"

namespace godot
{
	class ScrollContainer : public Container
	{
		GDNATIVE_CLASS(ScrollContainer, Container)

	public:
		ScrollContainer() = default;
	};
}
