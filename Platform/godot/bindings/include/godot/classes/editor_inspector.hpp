// EditorInspector: the editor's object inspector.
#pragma once

#include "godot/classes/scroll_container.hpp"

namespace godot
{
	// Binds the inspector panel and its factory of property editors; EditorProperty is only
	// declared ahead, since a pointer needs no more.
	class EditorProperty;

	class EditorInspector : public ScrollContainer
	{
		GDNATIVE_CLASS(EditorInspector, ScrollContainer)

	public:
		EditorInspector() = default;

		// Callers must include editor_property.hpp before using the result's members.
		static EditorProperty	*instantiate_property_editor(Object *p_object, Variant::Type p_type, const String &p_path,
				PropertyHint p_hint, const String &p_hint_text, uint32_t p_usage, bool p_wide = false);
	};
}
