// EditorProperty: the inspector's editor of one property ("property_changed").
#pragma once

#include "godot/classes/container.hpp"

namespace godot
{
	// Binds one row of the inspector: set_object_and_property picks the value it edits, and
	// update_property refreshes what the row shows from it.
	class EditorProperty : public Container
	{
		GDNATIVE_CLASS(EditorProperty, Container)

	public:
		EditorProperty() = default;

		void	set_object_and_property(Object *p_object, const StringName &p_property);
		void	update_property();
		void	set_label(const String &p_text);
		void	set_selectable(bool p_selectable);
	};
}
