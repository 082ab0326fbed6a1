// EditorSettings: the editor's own settings, outside any project.
#pragma once

#include "godot/classes/resource.hpp"

namespace godot
{
	// Binds the editor's store of named values, each with an optional description and default.
	class EditorSettings : public Resource
	{
		GDNATIVE_CLASS(EditorSettings, Resource)

	public:
		EditorSettings() = default;

		bool	has_setting(const String &p_name) const;
		Variant	get_setting(const String &p_name) const;
		void	set_setting(const String &p_name, const Variant &p_value);
		// p_info needs "name" and "type" to describe a setting.
		void	add_property_info(const Dictionary &p_info);
		// When p_update_current is true, the current value is overwritten too.
		void	set_initial_value(const StringName &p_name, const Variant &p_value, bool p_update_current);
	};
}
