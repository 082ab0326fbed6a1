// ProjectSettings: the project's settings with their property infos and flags.
#pragma once

#include "godot/classes/object.hpp"

namespace godot
{
	class ProjectSettings : public Object
	{
		GDNATIVE_CLASS(ProjectSettings, Object)

	public:
		ProjectSettings() = default;
		static ProjectSettings	*get_singleton();

		bool	has_setting(const String &p_name) const;
		Variant	get_setting(const String &p_name, const Variant &p_default_value = Variant()) const;
		void	set_setting(const String &p_name, const Variant &p_value);
		void	add_property_info(const Dictionary &p_hint);
		void	set_initial_value(const String &p_name, const Variant &p_value);
		void	set_restart_if_changed(const String &p_name, bool p_restart);
		void	set_as_internal(const String &p_name, bool p_internal);
		void	set_as_basic(const String &p_name, bool p_basic);
		// The operating system's path of a "res://" or "user://" path; any
		// other path as it is.
		String	globalize_path(const String &p_path) const;
	};
}
