// EditorPlugins: classes of the library that the editor creates as editor
// plug-ins (editor_add_plugin, editor_remove_plugin).
#pragma once

#include "godot/core/interface.hpp"
#include "godot/variant/string_name.hpp"

namespace godot
{
	class EditorPlugins
	{
	public:
		template <class T>
		static void	add_by_type()
		{
			const StringName	name = T::get_class_static();
			internal::gdextension.editor_add_plugin(name._native_ptr());
		}

		template <class T>
		static void	remove_by_type()
		{
			const StringName	name = T::get_class_static();
			internal::gdextension.editor_remove_plugin(name._native_ptr());
		}
	};
}
