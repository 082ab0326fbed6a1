// The controls: record-only setters, Range and OptionButton.
#include <cmath>

#include "../classdb/registration.hpp"
#include "standin/controls.hpp"
#include "standin/error_log.hpp"
#include "standin/native_bind.hpp"

namespace standin
{
	namespace api = godot::api;

	// The constant is stored as a recorded property under a prefix, so "separation" becomes
	// "theme_override_constants/separation" and stays apart from a plain property of the same
	// name.
	void	Control::add_theme_constant_override(const StringName &p_name, int64_t p_constant)
	{
		set_recorded(StringName(String("theme_override_constants/") + p_name.string()), Variant(p_constant));
	}

	// Snaps to the step first and clamps second, so the limits win over the grid: with minimum 0,
	// maximum 10 and step 3, a value of 11 snaps to 12 and ends as 10, which is not a multiple of
	// 3.
	void	Range::set_value(double p_value)
	{
		double	value = p_value;
		// The step grid starts at m_Min, not at zero: with minimum 1 and step 2, 4.2 becomes
		// round(1.6) * 2 + 1 = 5. A step of zero or less turns snapping off, which also keeps zero
		// out of the division.
		if (m_Step > 0)
			value = std::round((value - m_Min) / m_Step) * m_Step + m_Min;
		// The maximum is applied last, so it wins if the minimum is above it.
		value = std::fmin(std::fmax(value, m_Min), m_Max);
		// An unchanged value emits nothing, so a handler that sets the same value again does not
		// start a loop.
		if (value == m_Value)
			return;
		// Stored before the signal goes out, so a handler that calls set_value is compared against
		// the new value.
		m_Value = value;
		emit_signal("value_changed", { Variant(value) });
	}

	// The bounds check shared by select and the item getters; p_function names the caller in the
	// report. It refuses -1 like any other bad index.
	bool	OptionButton::valid(int64_t p_index, const char *p_function) const
	{
		if (p_index >= 0 && p_index < item_count())
			return true;
		report_error(p_function, __FILE__, __LINE__, "Index p_idx = " + std::to_string(p_index) + " is out of bounds (" + std::to_string(item_count()) + ").");
		return false;
	}

	void	OptionButton::add_item(const String &p_label, int64_t p_id)
	{
		// An id of -1 means "use the index": the count is read before the item is added, so a
		// fourth item added without an id gets id 3. Ids are not checked for duplicates.
		m_Items.emplace_back(p_label, p_id == -1 ? item_count() : p_id);
		// The first item added to an empty list becomes the selection; later ones leave it alone.
		if (m_Items.size() == 1)
			m_Selected = 0;
	}

	void	OptionButton::select(int64_t p_index)
	{
		// -1 deselects, and is tested first because valid would report it as an error. Another
		// index outside the list is reported and leaves the selection as it was. No signal is
		// emitted.
		if (p_index == -1 || valid(p_index, "select"))
			m_Selected = p_index;
	}

	void	OptionButton::clear()
	{
		m_Items.clear();
		// The old index would point past the emptied list.
		m_Selected = -1;
	}

	String	OptionButton::get_item_text(int64_t p_index) const
	{
		return valid(p_index, "get_item_text") ? m_Items[static_cast<size_t>(p_index)].first : String();
	}

	int64_t	OptionButton::get_item_id(int64_t p_index) const
	{
		// A bad index gives 0 after the report, but 0 is also a usual id for the first item, so
		// the result alone does not show a failure.
		return valid(p_index, "get_item_id") ? m_Items[static_cast<size_t>(p_index)].second : 0;
	}

	void	register_control_classes()
	{
		// c points to the class that the following bindings go to, so a binding must stay between
		// its own class's assignment and the next one.
		ClassInfo	*c = ClassDB::register_native_class<CanvasItem>(false);
		bind_recorded_setter<api::CanvasItem::set_visible, bool>(c, "visible", "visible");
		bind_recorded_getter<api::CanvasItem::is_visible, bool>(c, "visible", Variant(true));
		c = ClassDB::register_native_class<Control>();
		bind_recorded_setter<api::Control::set_h_size_flags, int64_t>(c, "h_size_flags", "flags");
		bind_recorded_setter<api::Control::set_v_size_flags, int64_t>(c, "v_size_flags", "flags");
		bind_recorded_setter<api::Control::set_focus_mode, int64_t>(c, "focus_mode", "mode");
		bind_recorded_setter<api::Control::set_tooltip_text, String>(c, "tooltip_text", "hint");
		bind_method<api::Control::add_theme_constant_override, &Control::add_theme_constant_override>(c, { "name", "constant" });
		ClassDB::register_native_class<Container>();
		ClassDB::register_native_class<BoxContainer>();
		ClassDB::register_native_class<HBoxContainer>();
		ClassDB::register_native_class<VBoxContainer>();
		c = ClassDB::register_native_class<GridContainer>();
		bind_recorded_setter<api::GridContainer::set_columns, int64_t>(c, "columns", "columns");
		ClassDB::register_native_class<MarginContainer>();
		ClassDB::register_native_class<ScrollContainer>();
		c = ClassDB::register_native_class<FoldableContainer>();
		bind_recorded_setter<api::FoldableContainer::set_title, String>(c, "title", "text");
		c = ClassDB::register_native_class<Label>();
		bind_recorded_setter<api::Label::set_text, String>(c, "text", "text");

		c = ClassDB::register_native_class<Range>(false);
		bind_method<api::Range::set_min, &Range::set_min>(c, { "minimum" });
		bind_method<api::Range::set_max, &Range::set_max>(c, { "maximum" });
		bind_method<api::Range::set_step, &Range::set_step>(c, { "step" });
		bind_method<api::Range::set_value, &Range::set_value>(c, { "value" });
		add_signal(c, "value_changed", { make_property(Variant::FLOAT, "value", "") });
		ClassDB::register_native_class<SpinBox>();

		c = ClassDB::register_native_class<BaseButton>(false);
		bind_recorded_setter<api::BaseButton::set_pressed_no_signal, bool>(c, "pressed", "pressed");
		add_signal(c, "toggled", { make_property(Variant::BOOL, "toggled_on", "") });
		ClassDB::register_native_class<Button>();
		ClassDB::register_native_class<CheckBox>();
		c = ClassDB::register_native_class<ColorPickerButton>();
		bind_recorded_setter<api::ColorPickerButton::set_pick_color, Color>(c, "color", "color");
		bind_recorded_setter<api::ColorPickerButton::set_edit_alpha, bool>(c, "edit_alpha", "show");
		add_signal(c, "color_changed", { make_property(Variant::COLOR, "color", "") });
		c = ClassDB::register_native_class<OptionButton>();
		// The default id of -1 is what makes add_item take the index as the id.
		bind_method<api::OptionButton::add_item, &OptionButton::add_item>(c, { "label", "id" }, { int64_t(-1) });
		bind_method<api::OptionButton::select, &OptionButton::select>(c, { "idx" });
		bind_method<api::OptionButton::clear, &OptionButton::clear>(c);
		bind_method<api::OptionButton::get_selected, &OptionButton::get_selected>(c);
		bind_method<api::OptionButton::get_item_text, &OptionButton::get_item_text>(c, { "idx" });
		bind_method<api::OptionButton::get_item_id, &OptionButton::get_item_id>(c, { "idx" });
		bind_recorded_setter<api::OptionButton::set_allow_reselect, bool>(c, "allow_reselect", "allow");
		add_signal(c, "item_selected", { make_property(Variant::INT, "index", "") });
	}
}
