// VBoxContainer: children in a column.
#pragma once

#include "godot/classes/box_container.hpp"

namespace godot
{
	class VBoxContainer : public BoxContainer
	{
		GDNATIVE_CLASS(VBoxContainer, BoxContainer)

	public:
		VBoxContainer() = default;
	};
}
