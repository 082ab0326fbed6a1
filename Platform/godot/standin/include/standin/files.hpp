// Files and settings: "res://" paths over a folder the test chooses,
// FileAccess, DirAccess and ProjectSettings.
//
// Only "res://" paths are served, and none whose normalised form climbs
// above "res://" ("res://../x"): anything else is refused with an error, as
// a missing file would be.
#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "standin/recorder.hpp"
#include "standin/object.hpp"

namespace standin
{
	namespace ResourceFolder
	{
		void		set(const std::string &p_folder);
		std::string	get();
		// The file-system path of a "res://" path; false for any other path.
		bool		resolve(const String &p_path, std::string &r_system_path);
		bool		read_text(const String &p_path, String &r_text);
		bool		read_bytes(const String &p_path, std::string &r_bytes);
	}

	class FileAccess : public RefCounted
	{
		STANDIN_CLASS(FileAccess, RefCounted)

	public:
		enum ModeFlags
		{
			READ = 1,
			WRITE = 2,
			READ_WRITE = 3,
			WRITE_READ = 7,
		};

		~FileAccess() override;

		// Null for a path that cannot be opened in that mode, and for anything
		// but a regular file (a folder, a device), as in the engine.
		static Ref<FileAccess>	open(const String &p_path, int64_t p_mode);
		static bool				file_exists(const String &p_path);
		// Seconds since 1970 of the last change, as the engine gives it; 0
		// (and an error) for a file that cannot be read.
		static uint64_t			get_modified_time(const String &p_file);

		PackedByteArray	get_buffer(int64_t p_length);
		bool			store_buffer(const PackedByteArray &p_buffer);
		void			seek(int64_t p_position);
		int64_t			get_position() const;
		int64_t			get_length() const;
		// Set by a read that reached the end; a seek clears it.
		bool			eof_reached() const;
		void			flush();
		void			close();
		bool			is_open() const;

		// The interface's forms (file_access_get_buffer, file_access_store_buffer).
		uint64_t		read(uint8_t *r_destination, uint64_t p_length);
		bool			write(const uint8_t *p_source, uint64_t p_length);

	private:
		mutable std::mutex	m_Lock;
		std::FILE			*m_File = nullptr;
		bool				m_Eof = false;
	};

	class DirAccess : public RefCounted
	{
		STANDIN_CLASS(DirAccess, RefCounted)

	public:
		// Null when the folder does not exist.
		static Ref<DirAccess>		open(const String &p_path);
		static int64_t				make_dir_recursive_absolute(const String &p_path);
		// A file, or an empty folder, removed; FAILED otherwise.
		static int64_t				remove_absolute(const String &p_path);
		static PackedStringArray	get_files_at(const String &p_path);
		static PackedStringArray	get_directories_at(const String &p_path);

		// Paths relative to the opened folder, or "res://" paths.
		int64_t		make_dir(const String &p_path);
		bool		dir_exists(const String &p_path);
		int64_t		rename(const String &p_from, const String &p_to);

	private:
		String		absolute(const String &p_path) const;
		String		m_Current;
	};

	class ProjectSettings : public Object
	{
		STANDIN_CLASS(ProjectSettings, Object)

	public:
		static ProjectSettings	*get();

		bool	has_setting(const String &p_name) const;
		Variant	get_setting(const String &p_name, const Variant &p_default) const;
		// A nil value erases the setting, as in the engine.
		void	set_setting(const String &p_name, const Variant &p_value);
		// Needs "name" and "type"; the dictionary is kept as given.
		void	add_property_info(const Dictionary &p_info);
		// These four need an existing setting.
		void	set_initial_value(const String &p_name, const Variant &p_value);
		void	set_restart_if_changed(const String &p_name, bool p_restart);
		void	set_as_internal(const String &p_name, bool p_internal);
		void	set_as_basic(const String &p_name, bool p_basic);
		// As the engine: "res://" becomes the resource folder (the rest as
		// given, not normalised); any other path is returned as it is.
		String	globalize_path(const String &p_path) const;

		std::optional<SettingRecord>	record(const String &p_name) const;
		void	clear();

	private:
		SettingRecord	*existing(const String &p_name, const char *p_function);

		mutable std::mutex						m_Lock;
		std::map<std::string, SettingRecord>	m_Settings;
	};
}
