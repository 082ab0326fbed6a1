// The controls the plug-in's inspector builds: records of what they are
// given (Recorder::property: "visible", "h_size_flags", "v_size_flags",
// "focus_mode", "tooltip_text", "theme_override_constants/<name>", "text",
// "title", "columns", "pressed", "color", "edit_alpha", "allow_reselect")
// and of the signals they have. Range and OptionButton behave as the
// engine's: a value is clamped to the range and rounded to the step, and
// an option list keeps items with ids and a selection.
#pragma once

#include "standin/scene.hpp"

namespace standin
{
	class CanvasItem : public Node
	{
		STANDIN_CLASS(CanvasItem, Node)
	};

	class Control : public CanvasItem
	{
		STANDIN_CLASS(Control, CanvasItem)

	public:
		enum
		{
			SIZE_EXPAND_FILL = 3,
			FOCUS_ACCESSIBILITY = 3,
		};
		void	add_theme_constant_override(const StringName &p_name, int64_t p_constant);
	};

	class Container : public Control { STANDIN_CLASS(Container, Control) };
	class BoxContainer : public Container { STANDIN_CLASS(BoxContainer, Container) };
	class HBoxContainer : public BoxContainer { STANDIN_CLASS(HBoxContainer, BoxContainer) };
	class VBoxContainer : public BoxContainer { STANDIN_CLASS(VBoxContainer, BoxContainer) };
	class GridContainer : public Container { STANDIN_CLASS(GridContainer, Container) };
	class MarginContainer : public Container { STANDIN_CLASS(MarginContainer, Container) };
	class ScrollContainer : public Container { STANDIN_CLASS(ScrollContainer, Container) };
	class FoldableContainer : public Container { STANDIN_CLASS(FoldableContainer, Container) };
	class Label : public Control { STANDIN_CLASS(Label, Control) };

	// Emits "value_changed" when set_value changes the value.
	class Range : public Control
	{
		STANDIN_CLASS(Range, Control)

	public:
		void	set_min(double p_min) { m_Min = p_min; }
		void	set_max(double p_max) { m_Max = p_max; }
		void	set_step(double p_step) { m_Step = p_step; }
		void	set_value(double p_value);
		double	min() const { return m_Min; }
		double	max() const { return m_Max; }
		double	step() const { return m_Step; }
		double	value() const { return m_Value; }

	private:
		double	m_Min = 0;
		double	m_Max = 100;
		double	m_Step = 1;
		double	m_Value = 0;
	};

	class SpinBox : public Range { STANDIN_CLASS(SpinBox, Range) };
	class BaseButton : public Control { STANDIN_CLASS(BaseButton, Control) };
	class Button : public BaseButton { STANDIN_CLASS(Button, BaseButton) };
	class CheckBox : public Button { STANDIN_CLASS(CheckBox, Button) };
	class ColorPickerButton : public Button { STANDIN_CLASS(ColorPickerButton, Button) };

	// An item added with id -1 takes its index as id; the first item added
	// to an empty list is selected, as in the engine.
	class OptionButton : public Button
	{
		STANDIN_CLASS(OptionButton, Button)

	public:
		void	add_item(const String &p_label, int64_t p_id);
		// -1 selects nothing.
		void	select(int64_t p_index);
		void	clear();
		int64_t	get_selected() const { return m_Selected; }
		String	get_item_text(int64_t p_index) const;
		int64_t	get_item_id(int64_t p_index) const;
		int64_t	item_count() const { return static_cast<int64_t>(m_Items.size()); }

	private:
		bool	valid(int64_t p_index, const char *p_function) const;

		std::vector<std::pair<String, int64_t>>	m_Items;
		int64_t									m_Selected = -1;
	};
}
