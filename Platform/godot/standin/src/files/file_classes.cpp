// Registration of FileAccess, DirAccess and ProjectSettings.
#include "../classdb/registration.hpp"
#include "standin/files.hpp"
#include "standin/native_bind.hpp"

namespace standin
{
	namespace api = godot::api;

	// Makes the three classes known to the class database, pairing each engine method description
	// with the C++ method that carries it out and with its argument names. The steps for one class
	// go together: registering it returns the record to which the following bindings and constants
	// are added, and the same variable is then pointed at the next class. The settings object
	// itself is created last, once its class has its methods.
	void	register_file_classes()
	{
		ClassInfo	*c = ClassDB::register_native_class<FileAccess>(false);
		// The braces name the arguments in the order of the method's parameters; a method without
		// arguments leaves them out.
		bind_method<api::FileAccess::open, &FileAccess::open>(c, { "path", "flags" });
		bind_method<api::FileAccess::file_exists, &FileAccess::file_exists>(c, { "path" });
		bind_method<api::FileAccess::get_modified_time, &FileAccess::get_modified_time>(c, { "file" });
		bind_method<api::FileAccess::get_buffer, &FileAccess::get_buffer>(c, { "length" });
		bind_method<api::FileAccess::store_buffer, &FileAccess::store_buffer>(c, { "buffer" });
		bind_method<api::FileAccess::seek, &FileAccess::seek>(c, { "position" });
		bind_method<api::FileAccess::get_position, &FileAccess::get_position>(c);
		bind_method<api::FileAccess::get_length, &FileAccess::get_length>(c);
		bind_method<api::FileAccess::eof_reached, &FileAccess::eof_reached>(c);
		bind_method<api::FileAccess::flush, &FileAccess::flush>(c);
		bind_method<api::FileAccess::close, &FileAccess::close>(c);
		bind_method<api::FileAccess::is_open, &FileAccess::is_open>(c);
		// Scripts see the same values that FileAccess::open() accepts, as both use the one set of
		// constants.
		add_constant(c, "ModeFlags", "READ", FileAccess::READ);
		add_constant(c, "ModeFlags", "WRITE", FileAccess::WRITE);
		add_constant(c, "ModeFlags", "READ_WRITE", FileAccess::READ_WRITE);
		add_constant(c, "ModeFlags", "WRITE_READ", FileAccess::WRITE_READ);

		c = ClassDB::register_native_class<DirAccess>(false);
		bind_method<api::DirAccess::open, &DirAccess::open>(c, { "path" });
		bind_method<api::DirAccess::make_dir, &DirAccess::make_dir>(c, { "path" });
		bind_method<api::DirAccess::dir_exists, &DirAccess::dir_exists>(c, { "path" });
		bind_method<api::DirAccess::make_dir_recursive_absolute, &DirAccess::make_dir_recursive_absolute>(c, { "path" });
		bind_method<api::DirAccess::rename, &DirAccess::rename>(c, { "from", "to" });
		bind_method<api::DirAccess::remove_absolute, &DirAccess::remove_absolute>(c, { "path" });
		bind_method<api::DirAccess::get_files_at, &DirAccess::get_files_at>(c, { "path" });
		bind_method<api::DirAccess::get_directories_at, &DirAccess::get_directories_at>(c, { "path" });

		c = ClassDB::register_native_class<ProjectSettings>(false);
		bind_method<api::ProjectSettings::has_setting, &ProjectSettings::has_setting>(c, { "name" });
		// The last braces hold the default for the trailing argument: without one given, a missing
		// setting reads as nil.
		bind_method<api::ProjectSettings::get_setting, &ProjectSettings::get_setting>(c, { "name", "default_value" }, { Variant() });
		bind_method<api::ProjectSettings::set_setting, &ProjectSettings::set_setting>(c, { "name", "value" });
		bind_method<api::ProjectSettings::add_property_info, &ProjectSettings::add_property_info>(c, { "hint" });
		// This method and the three flag setters after it report an error unless the setting
		// already has a value, so set_setting must be called first.
		bind_method<api::ProjectSettings::set_initial_value, &ProjectSettings::set_initial_value>(c, { "name", "value" });
		bind_method<api::ProjectSettings::set_restart_if_changed, &ProjectSettings::set_restart_if_changed>(c, { "name", "restart" });
		bind_method<api::ProjectSettings::set_as_internal, &ProjectSettings::set_as_internal>(c, { "name", "internal" });
		bind_method<api::ProjectSettings::set_as_basic, &ProjectSettings::set_as_basic>(c, { "name", "basic" });
		bind_method<api::ProjectSettings::globalize_path, &ProjectSettings::globalize_path>(c, { "path" });
		// Must run before the first ProjectSettings::get(), which looks this name up once and
		// keeps what it finds.
		ClassDB::register_singleton("ProjectSettings", create<ProjectSettings>());
	}
}
