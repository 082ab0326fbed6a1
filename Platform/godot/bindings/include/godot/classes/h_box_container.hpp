// HBoxContainer: children in a row.
#pragma once

#include "godot/classes/box_container.hpp"

namespace godot
{
	class HBoxContainer : public BoxContainer
	{
		GDNATIVE_CLASS(HBoxContainer, BoxContainer)

	public:
		HBoxContainer() = default;
	};
}
