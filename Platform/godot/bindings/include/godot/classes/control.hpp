// Control: a user-interface element with size flags, focus, tooltip and theme overrides.
#pragma once

#include "godot/classes/canvas_item.hpp"

namespace godot
{
	// Binds the engine's base control, whose setters steer layout, focus and theme, and which the
	// containers and buttons here inherit.
	class Control : public CanvasItem
	{
		GDNATIVE_CLASS(Control, CanvasItem)

	public:
		// The values combine as bits, so the setters take an int32_t: SIZE_EXPAND_FILL is 1 | 2 =
		// 3.
		enum SizeFlags
		{
			SIZE_SHRINK_BEGIN = 0,
			SIZE_FILL = 1,
			SIZE_EXPAND = 2,
			SIZE_EXPAND_FILL = 3,
			SIZE_SHRINK_CENTER = 4,
			SIZE_SHRINK_END = 8,
		};
		enum FocusMode
		{
			FOCUS_NONE = 0,
			FOCUS_CLICK = 1,
			FOCUS_ALL = 2,
			FOCUS_ACCESSIBILITY = 3,
		};

		Control() = default;

		void	set_h_size_flags(int32_t p_flags);
		void	set_v_size_flags(int32_t p_flags);
		void	set_focus_mode(FocusMode p_mode);
		void	set_tooltip_text(const String &p_hint);
		void	add_theme_constant_override(const StringName &p_name, int32_t p_constant);
	};
}
