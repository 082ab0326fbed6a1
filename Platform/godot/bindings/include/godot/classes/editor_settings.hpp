// EditorSettings: the editor's own settings, outside any project.
#pragma once

#include "godot/classes/resource.hpp"

namespace godot
{
	class EditorSettings : public Resource
	{
		GDNATIVE_CLASS(EditorSettings, Resource)

	public:
		EditorSettings() = default;

		bool	has_setting(const String &p_name) const;
		Variant	get_setting(const String &p_name) const;
		void	set_setting(const String &p_name, const Variant &p_value);
	};
}
