// BaseButton: the base of buttons ("toggled").
#pragma once

#include "godot/classes/control.hpp"

namespace godot
{
	class BaseButton : public Control
	{
		GDNATIVE_CLASS(BaseButton, Control)

	public:
		BaseButton() = default;

		void	set_pressed_no_signal(bool p_pressed);
	};
}
