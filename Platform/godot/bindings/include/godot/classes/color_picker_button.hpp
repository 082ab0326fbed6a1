// ColorPickerButton: a button that picks a colour ("color_changed").
#pragma once

#include "godot/classes/button.hpp"

namespace godot
{
	class ColorPickerButton : public Button
	{
		GDNATIVE_CLASS(ColorPickerButton, Button)

	public:
		ColorPickerButton() = default;

		void	set_pick_color(const Color &p_color);
		void	set_edit_alpha(bool p_show);
	};
}
