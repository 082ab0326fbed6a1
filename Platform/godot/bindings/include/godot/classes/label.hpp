// Label: a text.
#pragma once

#include "godot/classes/control.hpp"

namespace godot
{
	// Binds the engine's text control; set_text replaces the whole string.
	class Label : public Control
	{
		GDNATIVE_CLASS(Label, Control)

	public:
		Label() = default;

		void	set_text(const String &p_text);
	};
}
