// The controls, through their method binds.
#include "godot/classes/base_button.hpp"
#include "godot/classes/box_container.hpp"
#include "godot/classes/button.hpp"
#include "godot/classes/canvas_item.hpp"
#include "godot/classes/check_box.hpp"
#include "godot/classes/color_picker_button.hpp"
#include "godot/classes/container.hpp"
#include "godot/classes/control.hpp"
#include "godot/classes/foldable_container.hpp"
#include "godot/classes/grid_container.hpp"
#include "godot/classes/h_box_container.hpp"
#include "godot/classes/label.hpp"
#include "godot/classes/margin_container.hpp"
#include "godot/classes/option_button.hpp"
#include "godot/classes/range.hpp"
#include "godot/classes/scroll_container.hpp"
#include "godot/classes/spin_box.hpp"
#include "godot/classes/v_box_container.hpp"

namespace godot
{
	// Forwards control settings and queries to the engine's own objects. Each method names its
	// method bind as a template argument, so the bind is fixed at compile time, and passes _owner
	// with the arguments. Calls that return something also name the C++ result type. No value is
	// kept on this side, so getters report the engine's present state, including changes made by
	// the user.
	void	CanvasItem::set_visible(bool p_visible) { internal::call<api::CanvasItem::set_visible>(_owner, p_visible); }
	bool	CanvasItem::is_visible() const { return internal::call<api::CanvasItem::is_visible, bool>(_owner); }

	// The flags are a bit mask passed as a plain integer, so several can be combined with the |
	// operator.
	void	Control::set_h_size_flags(int32_t p_flags) { internal::call<api::Control::set_h_size_flags>(_owner, p_flags); }
	void	Control::set_v_size_flags(int32_t p_flags) { internal::call<api::Control::set_v_size_flags>(_owner, p_flags); }
	void	Control::set_focus_mode(FocusMode p_mode) { internal::call<api::Control::set_focus_mode>(_owner, p_mode); }
	void	Control::set_tooltip_text(const String &p_hint) { internal::call<api::Control::set_tooltip_text>(_owner, p_hint); }

	// Overrides the constant on this control alone; the theme it comes from is not changed.
	void	Control::add_theme_constant_override(const StringName &p_name, int32_t p_constant)
	{
		internal::call<api::Control::add_theme_constant_override>(_owner, p_name, p_constant);
	}

	void	GridContainer::set_columns(int32_t p_columns) { internal::call<api::GridContainer::set_columns>(_owner, p_columns); }

	void	FoldableContainer::set_title(const String &p_text) { internal::call<api::FoldableContainer::set_title>(_owner, p_text); }

	void	Label::set_text(const String &p_text) { internal::call<api::Label::set_text>(_owner, p_text); }

	void	Range::set_min(double p_minimum) { internal::call<api::Range::set_min>(_owner, p_minimum); }
	void	Range::set_max(double p_maximum) { internal::call<api::Range::set_max>(_owner, p_maximum); }
	void	Range::set_step(double p_step) { internal::call<api::Range::set_step>(_owner, p_step); }
	// The engine clamps the value to the current limits, so set the minimum and maximum first:
	// with a maximum of 100, setting 250 leaves 100 even if the maximum is raised later.
	void	Range::set_value(double p_value) { internal::call<api::Range::set_value>(_owner, p_value); }

	// Emits no toggled signal, so code can bring the button in line with a stored value without
	// triggering its own handler.
	void	BaseButton::set_pressed_no_signal(bool p_pressed) { internal::call<api::BaseButton::set_pressed_no_signal>(_owner, p_pressed); }

	void	ColorPickerButton::set_pick_color(const Color &p_color) { internal::call<api::ColorPickerButton::set_pick_color>(_owner, p_color); }
	void	ColorPickerButton::set_edit_alpha(bool p_show) { internal::call<api::ColorPickerButton::set_edit_alpha>(_owner, p_show); }

	// The id is the caller's own number and is separate from the item's position in the list.
	void	OptionButton::add_item(const String &p_label, int32_t p_id) { internal::call<api::OptionButton::add_item>(_owner, p_label, p_id); }
	void	OptionButton::select(int32_t p_idx) { internal::call<api::OptionButton::select>(_owner, p_idx); }
	void	OptionButton::clear() { internal::call<api::OptionButton::clear>(_owner); }
	// Returns a position, not an id, and -1 when nothing is selected, so check it before passing
	// it to get_item_text or get_item_id.
	int32_t	OptionButton::get_selected() const { return internal::call<api::OptionButton::get_selected, int32_t>(_owner); }
	String	OptionButton::get_item_text(int32_t p_idx) const { return internal::call<api::OptionButton::get_item_text, String>(_owner, p_idx); }
	// Turns a position into the id given to add_item: if the first item was added with id 7,
	// position 0 gives 7.
	int32_t	OptionButton::get_item_id(int32_t p_idx) const { return internal::call<api::OptionButton::get_item_id, int32_t>(_owner, p_idx); }
	void	OptionButton::set_allow_reselect(bool p_allow) { internal::call<api::OptionButton::set_allow_reselect>(_owner, p_allow); }
}
