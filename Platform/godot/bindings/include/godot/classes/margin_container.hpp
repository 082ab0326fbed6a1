// MarginContainer: children inside margins.
#pragma once

#include "godot/classes/container.hpp"

namespace godot
{
	// Binds the margin container, whose margins are theme constants set through
	// Control::add_theme_constant_override.
	class MarginContainer : public Container
	{
		GDNATIVE_CLASS(MarginContainer, Container)

	public:
		MarginContainer() = default;
	};
}
