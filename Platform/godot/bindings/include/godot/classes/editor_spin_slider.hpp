// EditorSpinSlider: the editor's number slider.
#pragma once

#include "godot/classes/range.hpp"

namespace godot
{
	class EditorSpinSlider : public Range
	{
		GDNATIVE_CLASS(EditorSpinSlider, Range)

	public:
		EditorSpinSlider() = default;
	};
}
