// Button: a push button.
#pragma once

#include "godot/classes/base_button.hpp"

namespace godot
{
	class Button : public BaseButton
	{
		GDNATIVE_CLASS(Button, BaseButton)

	public:
		Button() = default;
	};
}
