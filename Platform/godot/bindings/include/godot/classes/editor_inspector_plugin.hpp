// EditorInspectorPlugin: adds editors to the inspector of the objects it handles.
#pragma once

#include "godot/classes/ref_counted.hpp"
#include "godot/core/class_db.hpp"

namespace godot
{
	class Control;

	class EditorInspectorPlugin : public RefCounted
	{
		GDNATIVE_CLASS(EditorInspectorPlugin, RefCounted)

	public:
		EditorInspectorPlugin() = default;

		void	add_property_editor(const String &p_property, Control *p_editor, bool p_add_to_end = false,
				const String &p_label = String());

		// Engine virtual methods: bound when a class of the library overrides them.
		virtual bool	_can_handle(Object *p_object) const { return {}; }
		virtual void	_parse_category(Object *p_object, const String &p_category) {}

		template <class T>
		static void	_register_virtuals()
		{
			RefCounted::_register_virtuals<T>();
			BIND_VIRTUAL_METHOD(EditorInspectorPlugin, _can_handle);
			BIND_VIRTUAL_METHOD(EditorInspectorPlugin, _parse_category);
		}
	};
}
