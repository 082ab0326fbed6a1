// DirAccess: folders, by path or relative to an opened one.
#pragma once

#include "godot/classes/ref.hpp"
#include "godot/classes/ref_counted.hpp"

namespace godot
{
	class DirAccess : public RefCounted
	{
		GDNATIVE_CLASS(DirAccess, RefCounted)

	public:
		DirAccess() = default;

		static Ref<DirAccess>	open(const String &p_path);
		Error	make_dir(const String &p_path);
		bool	dir_exists(const String &p_path);
		static Error	make_dir_recursive_absolute(const String &p_path);
		Error	rename(const String &p_from, const String &p_to);
		// Removes a file, or an empty folder.
		static Error	remove_absolute(const String &p_path);
		static PackedStringArray	get_files_at(const String &p_path);
		static PackedStringArray	get_directories_at(const String &p_path);
	};
}
