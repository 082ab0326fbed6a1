// Container: a control that lays out its children.
#pragma once

#include "godot/classes/control.hpp"

namespace godot
{
	class Container : public Control
	{
		GDNATIVE_CLASS(Container, Control)

	public:
		Container() = default;
	};
}
