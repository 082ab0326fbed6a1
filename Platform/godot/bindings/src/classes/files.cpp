// FileAccess, DirAccess and ProjectSettings, through their method binds.
#include "godot/classes/dir_access.hpp"
#include "godot/classes/file_access.hpp"
#include "godot/classes/project_settings.hpp"

namespace godot
{
	// Static, so there is no object yet and nullptr goes in place of _owner. A file that cannot be
	// opened gives a null Ref; test it before the first read.
	Ref<FileAccess>	FileAccess::open(const String &p_path, ModeFlags p_flags)
	{
		return internal::call<api::FileAccess::open, Ref<FileAccess>>(nullptr, p_path, p_flags);
	}

	bool	FileAccess::file_exists(const String &p_path) { return internal::call<api::FileAccess::file_exists, bool>(nullptr, p_path); }

	// Seconds since the Unix epoch, or 0 when the time cannot be read, so 0 should not be taken
	// for a very old file.
	uint64_t	FileAccess::get_modified_time(const String &p_file)
	{
		return internal::call<api::FileAccess::get_modified_time, uint64_t>(nullptr, p_file);
	}

	// Allocates a new array for each call. It can be shorter than p_length when the file ends
	// first, so use its size and not the length asked for.
	PackedByteArray	FileAccess::get_buffer(int64_t p_length) const
	{
		return internal::call<api::FileAccess::get_buffer, PackedByteArray>(_owner, p_length);
	}

	bool	FileAccess::store_buffer(const PackedByteArray &p_buffer)
	{
		return internal::call<api::FileAccess::store_buffer, bool>(_owner, p_buffer);
	}

	// Counts from the start of the file, not from the current position.
	void	FileAccess::seek(uint64_t p_position) { internal::call<api::FileAccess::seek>(_owner, p_position); }
	uint64_t	FileAccess::get_position() const { return internal::call<api::FileAccess::get_position, uint64_t>(_owner); }
	uint64_t	FileAccess::get_length() const { return internal::call<api::FileAccess::get_length, uint64_t>(_owner); }
	// Turns true after a read has tried to pass the end, not on reaching it: reading exactly 10
	// bytes of a 10-byte file leaves it false. Compare get_position with get_length to stop in
	// time.
	bool	FileAccess::eof_reached() const { return internal::call<api::FileAccess::eof_reached, bool>(_owner); }
	void	FileAccess::flush() { internal::call<api::FileAccess::flush>(_owner); }
	// Closes at once instead of waiting for the last Ref to go. The object outlives this, but
	// reads and writes on it fail from then on.
	void	FileAccess::close() { internal::call<api::FileAccess::close>(_owner); }
	bool	FileAccess::is_open() const { return internal::call<api::FileAccess::is_open, bool>(_owner); }

	// Reads straight into the caller's memory through the extension interface, which saves the
	// array the other overload makes. r_destination must have room for p_length bytes; the result
	// is how many were really read.
	uint64_t	FileAccess::get_buffer(uint8_t *r_destination, uint64_t p_length) const
	{
		return internal::gdextension.file_access_get_buffer(_owner, r_destination, p_length);
	}

	// The raw interface function returns nothing, so this overload cannot report a failed write;
	// use the array overload when that matters.
	void	FileAccess::store_buffer(const uint8_t *p_source, uint64_t p_length)
	{
		internal::gdextension.file_access_store_buffer(_owner, p_source, p_length);
	}

	Ref<DirAccess>	DirAccess::open(const String &p_path) { return internal::call<api::DirAccess::open, Ref<DirAccess>>(nullptr, p_path); }
	// Works on an opened DirAccess, resolves relative paths against its directory, and creates one
	// level. The static variant below also creates missing parents.
	Error	DirAccess::make_dir(const String &p_path) { return internal::call<api::DirAccess::make_dir, Error>(_owner, p_path); }
	bool	DirAccess::dir_exists(const String &p_path) { return internal::call<api::DirAccess::dir_exists, bool>(_owner, p_path); }

	Error	DirAccess::make_dir_recursive_absolute(const String &p_path)
	{
		return internal::call<api::DirAccess::make_dir_recursive_absolute, Error>(nullptr, p_path);
	}

	Error	DirAccess::rename(const String &p_from, const String &p_to)
	{
		return internal::call<api::DirAccess::rename, Error>(_owner, p_from, p_to);
	}

	// Deletes for good, not to the trash, and a directory has to be empty.
	Error	DirAccess::remove_absolute(const String &p_path)
	{
		return internal::call<api::DirAccess::remove_absolute, Error>(nullptr, p_path);
	}

	// Gives bare names without the directory, so join them to p_path before opening one.
	PackedStringArray	DirAccess::get_files_at(const String &p_path)
	{
		return internal::call<api::DirAccess::get_files_at, PackedStringArray>(nullptr, p_path);
	}

	PackedStringArray	DirAccess::get_directories_at(const String &p_path)
	{
		return internal::call<api::DirAccess::get_directories_at, PackedStringArray>(nullptr, p_path);
	}

	ProjectSettings	*ProjectSettings::get_singleton() { return internal::singleton<ProjectSettings>("ProjectSettings"); }

	bool	ProjectSettings::has_setting(const String &p_name) const
	{
		return internal::call<api::ProjectSettings::has_setting, bool>(_owner, p_name);
	}

	// p_default_value comes back when the setting is missing; it is not stored.
	Variant	ProjectSettings::get_setting(const String &p_name, const Variant &p_default_value) const
	{
		return internal::call<api::ProjectSettings::get_setting, Variant>(_owner, p_name, p_default_value);
	}

	// Changes the settings in memory; project.godot is not written by this. A null Variant removes
	// the setting.
	void	ProjectSettings::set_setting(const String &p_name, const Variant &p_value)
	{
		internal::call<api::ProjectSettings::set_setting>(_owner, p_name, p_value);
	}

	// As in the editor settings, the setting must exist and the dictionary needs "name" and
	// "type".
	void	ProjectSettings::add_property_info(const Dictionary &p_hint) { internal::call<api::ProjectSettings::add_property_info>(_owner, p_hint); }

	// Besides serving the revert button, this decides what gets saved: a setting equal to its
	// initial value is left out of project.godot.
	void	ProjectSettings::set_initial_value(const String &p_name, const Variant &p_value)
	{
		internal::call<api::ProjectSettings::set_initial_value>(_owner, p_name, p_value);
	}

	void	ProjectSettings::set_restart_if_changed(const String &p_name, bool p_restart)
	{
		internal::call<api::ProjectSettings::set_restart_if_changed>(_owner, p_name, p_restart);
	}

	void	ProjectSettings::set_as_internal(const String &p_name, bool p_internal)
	{
		internal::call<api::ProjectSettings::set_as_internal>(_owner, p_name, p_internal);
	}

	void	ProjectSettings::set_as_basic(const String &p_name, bool p_basic)
	{
		internal::call<api::ProjectSettings::set_as_basic>(_owner, p_name, p_basic);
	}

	String	ProjectSettings::globalize_path(const String &p_path) const
	{
		return internal::call<api::ProjectSettings::globalize_path, String>(_owner, p_path);
	}
}
