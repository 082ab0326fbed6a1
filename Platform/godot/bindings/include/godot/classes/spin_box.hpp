// SpinBox: a number field.
#pragma once

#include "godot/classes/range.hpp"

namespace godot
{
	class SpinBox : public Range
	{
		GDNATIVE_CLASS(SpinBox, Range)

	public:
		SpinBox() = default;
	};
}
