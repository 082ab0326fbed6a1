// CheckBox: a check box.
#pragma once

#include "godot/classes/button.hpp"

namespace godot
{
	class CheckBox : public Button
	{
		GDNATIVE_CLASS(CheckBox, Button)

	public:
		CheckBox() = default;
	};
}
