// FileAccess: a file opened by path, read and written in bytes.
#pragma once

#include "godot/classes/ref.hpp"
#include "godot/classes/ref_counted.hpp"

namespace godot
{
	class FileAccess : public RefCounted
	{
		GDNATIVE_CLASS(FileAccess, RefCounted)

	public:
		enum ModeFlags
		{
			READ = 1,
			WRITE = 2,
			READ_WRITE = 3,
			WRITE_READ = 7,
		};

		FileAccess() = default;

		static Ref<FileAccess>	open(const String &p_path, ModeFlags p_flags);
		static bool	file_exists(const String &p_path);
		// Seconds since 1970 of the file's last change; 0 when it has none.
		static uint64_t	get_modified_time(const String &p_file);
		PackedByteArray	get_buffer(int64_t p_length) const;
		bool	store_buffer(const PackedByteArray &p_buffer);
		void	seek(uint64_t p_position);
		uint64_t	get_position() const;
		uint64_t	get_length() const;
		bool	eof_reached() const;
		void	flush();
		void	close();
		bool	is_open() const;

		// The raw forms (file_access_get_buffer, file_access_store_buffer):
		// the bytes read, never more than asked.
		uint64_t	get_buffer(uint8_t *r_destination, uint64_t p_length) const;
		void		store_buffer(const uint8_t *p_source, uint64_t p_length);
	};
}
