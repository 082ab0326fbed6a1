// FileAccess and DirAccess over the resource folder.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <sys/stat.h>

#include "standin/error_log.hpp"
#include "standin/files.hpp"

namespace standin
{
	namespace
	{
		bool	system_path(const String &p_path, std::string &r_system, const char *p_function)
		{
			if (ResourceFolder::resolve(p_path, r_system))
				return true;
			report_error(p_function, __FILE__, __LINE__, "The stand-in serves \"res://\" paths inside the resource folder only: '"
					+ p_path.utf8() + "'.");
			return false;
		}

		// The C library's mode for the flag, or null for a value that is none of the four. "r+b"
		// needs an existing file, while both "w" modes create it or empty it.
		const char	*mode_text(int64_t p_mode)
		{
			switch (p_mode)
			{
				case FileAccess::READ: return "rb";
				case FileAccess::WRITE: return "wb";
				case FileAccess::READ_WRITE: return "r+b";
				case FileAccess::WRITE_READ: return "w+b";
				default: return nullptr;
			}
		}

		// Lists either the folders or everything else in one folder, not below it. A folder that
		// cannot be opened gives an empty list without a report, as the iterator then starts at
		// its end.
		PackedStringArray	entries_at(const String &p_path, bool p_directories, const char *p_function)
		{
			PackedStringArray	result;
			std::string			system;
			if (!system_path(p_path, system, p_function))
				return result;
			std::error_code				error;
			std::vector<std::string>	names;
			for (const auto &entry : std::filesystem::directory_iterator(system, error))
				if (entry.is_directory() == p_directories)
					names.push_back(entry.path().filename().string());
			// The system gives entries in no set order. The names are compared by bytes, so
			// "B.txt" comes before "a.txt".
			std::sort(names.begin(), names.end());
			for (const std::string &name : names)
				result.push_back(String(name));
			return result;
		}
	}

	FileAccess::~FileAccess()
	{
		close();
	}

	Ref<FileAccess>	FileAccess::open(const String &p_path, int64_t p_mode)
	{
		std::string	system;
		if (!system_path(p_path, system, "open"))
			return Ref<FileAccess>();
		const char	*mode = mode_text(p_mode);
		if (!mode)
		{
			STANDIN_ERROR("Invalid FileAccess mode " + std::to_string(p_mode) + ".");
			return Ref<FileAccess>();
		}
		// As the engine, only a regular file opens: a folder (which the C
		// library would open for reading) or a device does not.
		std::error_code	error;
		const std::filesystem::file_status	status = std::filesystem::status(system, error);
		// A missing file passes this test, as the write modes may create it; for the read modes
		// fopen then fails and the answer is null.
		if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
			return Ref<FileAccess>();
		std::FILE	*file = std::fopen(system.c_str(), mode);
		if (!file)
			return Ref<FileAccess>();
		Ref<FileAccess>	access(create<FileAccess>());
		access->m_File = file;
		return access;
	}

	bool	FileAccess::file_exists(const String &p_path)
	{
		std::string	system;
		std::error_code	error;
		return ResourceFolder::resolve(p_path, system) && std::filesystem::is_regular_file(system, error);
	}

	uint64_t	FileAccess::get_modified_time(const String &p_file)
	{
		std::string	system;
		if (!system_path(p_file, system, "get_modified_time"))
			return 0;
		// The engine asks the system (stat) and answers 0, without an error,
		// for a file it cannot stat.
		struct stat	status;
		if (::stat(system.c_str(), &status) != 0)
			return 0;
		return uint64_t(status.st_mtime);
	}

	// Returns the bytes actually read. The end is noted only when a read comes up short: reading
	// 10 bytes of a 10-byte file leaves eof_reached() false, and the next read of 1 byte returns 0
	// and sets it. A read of length 0 changes nothing.
	uint64_t	FileAccess::read(uint8_t *r_destination, uint64_t p_length)
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		if (!m_File)
		{
			STANDIN_ERROR("File must be opened before use.");
			return 0;
		}
		const size_t	count = p_length ? std::fread(r_destination, 1, p_length, m_File) : 0;
		if (count < p_length)
			m_Eof = true;
		return count;
	}

	// True only if every byte was taken. A length of 0 succeeds without using the pointer, but
	// still needs an open file.
	bool	FileAccess::write(const uint8_t *p_source, uint64_t p_length)
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		if (!m_File)
		{
			STANDIN_ERROR("File must be opened before use.");
			return false;
		}
		return !p_length || std::fwrite(p_source, 1, p_length, m_File) == p_length;
	}

	PackedByteArray	FileAccess::get_buffer(int64_t p_length)
	{
		PackedByteArray	bytes;
		if (p_length < 0)
		{
			STANDIN_ERROR("Length of buffer cannot be smaller than 0.");
			return bytes;
		}
		bytes.resize(p_length);
		// Cut to what was read: asking for 100 bytes with 40 left gives 40. The lock is left to
		// read(), because a std::mutex must not be locked twice by one thread.
		bytes.resize(static_cast<int64_t>(read(bytes.ptrw(), static_cast<uint64_t>(p_length))));
		return bytes;
	}

	bool	FileAccess::store_buffer(const PackedByteArray &p_buffer)
	{
		return write(p_buffer.ptr(), static_cast<uint64_t>(p_buffer.size()));
	}

	void	FileAccess::seek(int64_t p_position)
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		if (!m_File)
		{
			STANDIN_ERROR("File must be opened before use.");
			return;
		}
		// A seek forgets an earlier short read, wherever it lands; a negative position goes to the
		// start.
		m_Eof = false;
		std::fseek(m_File, static_cast<long>(std::max<int64_t>(p_position, 0)), SEEK_SET);
	}

	int64_t	FileAccess::get_position() const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		return m_File ? static_cast<int64_t>(std::ftell(m_File)) : 0;
	}

	// Measures by moving to the end and back, so the lock must cover the whole sequence or another
	// thread could read at the wrong place. The end flag of eof_reached() stays as it was.
	int64_t	FileAccess::get_length() const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		if (!m_File)
			return 0;
		// Written bytes still in the buffer are sent out before the length is taken.
		std::fflush(m_File);
		const long	position = std::ftell(m_File);
		std::fseek(m_File, 0, SEEK_END);
		const long	length = std::ftell(m_File);
		std::fseek(m_File, position, SEEK_SET);
		return static_cast<int64_t>(length);
	}

	bool	FileAccess::eof_reached() const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		return m_Eof;
	}

	void	FileAccess::flush()
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		if (m_File)
			std::fflush(m_File);
	}

	// May be called again on a closed file, which the destructor relies on. The null stream is
	// what the other methods test for.
	void	FileAccess::close()
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		if (m_File)
			std::fclose(m_File);
		m_File = nullptr;
	}

	bool	FileAccess::is_open() const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		return m_File != nullptr;
	}

	// A path outside the resource folder is reported; a folder that does not exist gives null
	// without a report.
	Ref<DirAccess>	DirAccess::open(const String &p_path)
	{
		std::string		system;
		std::error_code	error;
		if (!system_path(p_path, system, "open") || !std::filesystem::is_directory(system, error))
			return Ref<DirAccess>();
		Ref<DirAccess>	access(create<DirAccess>());
		access->m_Current = p_path;
		return access;
	}

	String	DirAccess::absolute(const String &p_path) const
	{
		return p_path.begins_with("res://") ? p_path : m_Current.path_join(p_path);
	}

	// Makes one level only: a missing parent gives ERR_CANT_CREATE. A file of that name counts as
	// existing, just as a folder does.
	int64_t	DirAccess::make_dir(const String &p_path)
	{
		std::string	system;
		if (!system_path(absolute(p_path), system, "make_dir"))
			return 31;	// ERR_INVALID_PARAMETER
		std::error_code	error;
		if (std::filesystem::exists(system, error))
			return 32;	// ERR_ALREADY_EXISTS
		return std::filesystem::create_directory(system, error) ? 0 : 20;	// OK, ERR_CANT_CREATE
	}

	bool	DirAccess::dir_exists(const String &p_path)
	{
		std::string		system;
		std::error_code	error;
		return ResourceFolder::resolve(absolute(p_path), system) && std::filesystem::is_directory(system, error);
	}

	int64_t	DirAccess::make_dir_recursive_absolute(const String &p_path)
	{
		std::string	system;
		if (!system_path(p_path, system, "make_dir_recursive_absolute"))
			return 31;
		std::error_code	error;
		std::filesystem::create_directories(system, error);
		// The result is judged by whether the folder is there now, since create_directories
		// returns false for one that already existed. Such a folder therefore gives 0, and a file
		// in its place gives 20.
		return std::filesystem::is_directory(system, error) ? 0 : 20;
	}

	int64_t	DirAccess::rename(const String &p_from, const String &p_to)
	{
		std::string	from;
		std::string	to;
		// Both ends are resolved before anything moves, so a bad target leaves the source alone.
		if (!system_path(absolute(p_from), from, "rename") || !system_path(absolute(p_to), to, "rename"))
			return 31;
		std::error_code	error;
		std::filesystem::rename(from, to, error);
		return error ? 1 : 0;	// FAILED, OK
	}

	int64_t	DirAccess::remove_absolute(const String &p_path)
	{
		std::string	system;
		if (!system_path(p_path, system, "remove_absolute"))
			return 31;
		// As the engine on a system of files: a folder is removed only when empty.
		return ::remove(system.c_str()) == 0 ? 0 : 1;	// OK, FAILED
	}

	PackedStringArray	DirAccess::get_files_at(const String &p_path)
	{
		return entries_at(p_path, false, "get_files_at");
	}

	PackedStringArray	DirAccess::get_directories_at(const String &p_path)
	{
		return entries_at(p_path, true, "get_directories_at");
	}
}
