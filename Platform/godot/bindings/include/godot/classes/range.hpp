// Range: a value between a minimum and a maximum, by steps ("value_changed").
#pragma once

#include "godot/classes/control.hpp"

namespace godot
{
	class Range : public Control
	{
		GDNATIVE_CLASS(Range, Control)

	public:
		Range() = default;

		void	set_min(double p_minimum);
		void	set_max(double p_maximum);
		void	set_step(double p_step);
		void	set_value(double p_value);
	};
}
