#include "internal/qw_file_system.h"

#include "core/qw_runtime_string.h"
#include "engine/qw_logs.h"

#include "kr_path.h"

#include <godot/classes/dir_access.hpp>
#include <godot/classes/project_settings.hpp>

namespace Flarewisp
{
	namespace
	{
		constexpr char	kGodotPrefix[] = "res://";
		// Leaves out the terminator. One less is the length of "res:/", which _GodotRelativePart
		// also relies on, so this must stay in step with kGodotPrefix.
		constexpr u32	kGodotPrefixLength = 6;

		// The runtime's open modes, as FileAccess names them.
		constexpr godot::FileAccess::ModeFlags	kGodotModes[] =
		{
			godot::FileAccess::READ,		// Open_Read
			godot::FileAccess::READ_WRITE,	// Open_ReadWrite
			godot::FileAccess::WRITE,		// Open_Write
			godot::FileAccess::WRITE_READ,	// Open_WriteRead
		};

		bool	_StartsWith(CStringView text, const char *prefix, u32 length)
		{
			// The length is tested first: memcmp would otherwise read past a view shorter than the
			// prefix.
			return text.Length() >= length && __builtin_memcmp(text.Data(), prefix, length) == 0;
		}

		// The characters after "res://" or its normalised spelling "res:/";
		// false for any other path.
		bool	_GodotRelativePart(CStringView path, CStringView &outRest)
		{
			u32	skip = 0;
			if (_StartsWith(path, kGodotPrefix, kGodotPrefixLength))
				skip = kGodotPrefixLength;
			else if (_StartsWith(path, kGodotPrefix, kGodotPrefixLength - 1))
				skip = kGodotPrefixLength - 1;
			else
				return false;
			// Points into the caller's characters, so it is valid only as long as they are.
			outRest = CStringView(path.Data() + skip, path.Length() - skip);
			return true;
		}

		// The normalised path below "res://"; false when it climbs above it or
		// names an absolute path of the system after the prefix.
		bool	_ConfinedBelowRoot(CStringView rest, CString &outRelative)
		{
			outRelative = CString(rest);
			// The tests need the normalised text: "a/../../x" starts harmlessly and shows that it
			// climbs only as "../x".
			CFilePath::Purify(outRelative);
			return !CFilePath::ClimbsAboveRoot(outRelative.View()) && !CFilePath::IsAbsolute(outRelative.View());
		}

		// "res://" and the normalised rest of a Godot path; false for any
		// other path and for one that leaves "res://".
		bool	_GodotForm(CStringView path, CString &outGodotPath)
		{
			CStringView	rest;
			CString		relative;
			if (!_GodotRelativePart(path, rest) || !_ConfinedBelowRoot(rest, relative))
				return false;
			outGodotPath = CString(kGodotPrefix);
			outGodotPath += relative;
			return true;
		}

		void	_LogCannotOpen(const CString &path)
		{
			QW_LOG_ERROR(QWLogs::GodotLogClass(), "QWFileStream: Open: cannot open '%s'", path.Str());
		}

		bool	_FailedDirectory(const char *path)
		{
			QW_LOG_ERROR(QWLogs::GodotLogClass(), "CreateDirectoryChainIFN: Failed to create directory %s", path);
			return false;
		}
	}

	//----------------------------------------------------------------------------
	// QWFileStream

	QWFileStream::QWFileStream(IFileSystem *fileSystem, const PFilePack &pack, const CString &path, EOpenMode mode, const godot::Ref<godot::FileAccess> &file)
	:	CFileStream(fileSystem, pack, path, mode)
	,	m_File(file)
	{
		// Paired with FileClosed in Close. The file must already be open, since m_Open starts true
		// without asking it.
		CFileStats::FileOpened();
	}

	QWFileStream::~QWFileStream()
	{
		// Close does nothing the second time, so a stream closed by hand is still counted and
		// noted once.
		Close();
	}

	u64	QWFileStream::Read(void *destination, u64 byteCount)
	{
		if (!m_Open || byteCount == 0)
			return 0;
		return m_File->get_buffer(static_cast<uint8_t*>(destination), byteCount);
	}

	u64	QWFileStream::Write(const void *source, u64 byteCount)
	{
		if (!m_Open)
			return 0;
		if (byteCount != 0)
			m_File->store_buffer(static_cast<const uint8_t*>(source), byteCount);
		return byteCount;
	}

	bool	QWFileStream::Seek(s64 offset, ESeekMode mode)
	{
		if (!m_Open)
			return false;
		// Signed, so that a step back past the start shows as negative: at position 10 an offset
		// of -4 gives 6, while -12 gives -2 and is refused with the position unchanged.
		s64	position;
		if (mode == SeekSet)
			position = offset;
		else if (mode == SeekCur)
			position = s64(m_File->get_position()) + offset;
		else
			return false;
		// FileAccess takes an unsigned position: a negative one would land far past the end.
		if (position < 0)
			return false;
		m_File->seek(u64(position));
		return true;
	}

	u64		QWFileStream::Tell() { return m_Open ? m_File->get_position() : 0; }
	// A closed stream counts as ended, so a loop that reads until the end stops. Godot reports the
	// end only after a read has tried to pass it, not on reaching the last byte.
	bool	QWFileStream::Eof() { return !m_Open || m_File->eof_reached(); }
	u64		QWFileStream::SizeInBytes() { return m_Open ? m_File->get_length() : 0; }

	bool	QWFileStream::Flush()
	{
		if (m_Open)
			m_File->flush();
		return true;
	}

	void	QWFileStream::Close()
	{
		if (!m_Open)
			return;
		m_File->close();
		m_Open = false;
		CFileStats::FileClosed();
		// Only once the bytes are all there may a reader take them up.
		if (m_OpenMode != Open_Read)
		{
			if (QWFileSystemController *controller = QWFileSystemController::Of(m_FileSystem))
				controller->NoteChanged(m_Path);
		}
	}

	void	QWFileStream::Timestamps(SFileTimes &outTimes)
	{
		// m_Path is the path OpenStream had already resolved, hence physical.
		if (m_FileSystem != nullptr)
			m_FileSystem->FileTimestamps(m_Path, outTimes, true);
	}

	//----------------------------------------------------------------------------
	// QWFileSystemController

	namespace
	{
		// The controller the kernel created and keeps as its file system.
		QWFileSystemController	*g_Created = nullptr;
	}

	IFileSystem	*QWFileSystemController::Create()
	{
		QWFileSystemController	*controller = Mem::New<QWFileSystemController>();
		if (controller != nullptr)
			g_Created = controller;
		return controller;
	}

	QWFileSystemController::~QWFileSystemController()
	{
		// Only the controller on record clears the record: destroying an earlier one leaves a
		// later one's entry in place.
		if (g_Created == this)
			g_Created = nullptr;
	}

	QWFileSystemController	*QWFileSystemController::Of(IFileSystem *fileSystem)
	{
		// Only the address is compared, so nothing is read through fileSystem to decide.
		return fileSystem != nullptr && fileSystem == g_Created ? g_Created : nullptr;
	}

	PFileStream	QWFileSystemController::OpenStream(const CString &path, EOpenMode mode, bool physical)
	{
		PFilePack		pack;
		const CString	physicalPath = physical ? path : PhysicalPath(path, mode, &pack);
		CString			godotPath;
		// The cast turns a negative mode into a large number, so one comparison guards both ends
		// of the table before it is indexed: with four entries, mode 4 is refused.
		if (u32(mode) >= QW_ARRAY_COUNT(kGodotModes) || physicalPath.Empty() || !_GodotForm(physicalPath.View(), godotPath))
		{
			_LogCannotOpen(path);
			return nullptr;
		}
		const godot::Ref<godot::FileAccess>	file = godot::FileAccess::open(ToGodotString(godotPath), kGodotModes[mode]);
		if (file.is_null() || !file->is_open())
		{
			_LogCannotOpen(path);
			return nullptr;
		}
		// Done at opening, because the file may exist from here on; the note that its content
		// changed waits for Close.
		if (mode != Open_Read)
			_PathsChanged();		// the file may be new
		// The stream takes over closing and counting the file. If it cannot be allocated, its
		// constructor never ran, so the file is closed directly and CFileStats is left alone.
		PFileStream	stream = Mem::New<QWFileStream>(this, pack, physicalPath, mode, file);
		if (stream == nullptr)
			file->close();
		return stream;
	}

	bool	QWFileSystemController::Exists(const CString &path, bool physical)
	{
		if (path.Empty())
			return false;
		if (!physical)
			return !PhysicalPath(path, Open_Read, nullptr).Empty();
		CString	godotPath;
		// A folder answers false here, which keeps QWProjectSettings::_ReadText from reading one
		// as a file.
		return _GodotForm(path.View(), godotPath) && godot::FileAccess::file_exists(ToGodotString(godotPath));
	}

	bool	QWFileSystemController::FileMove(const CString &source, const CString &destination, bool physical)
	{
		CString	from;
		CString	to;
		const CString	sourcePath = physical ? source : PhysicalPath(source, Open_Read, nullptr);
		// Resolved as for writing, unlike the source, since the destination may not exist yet.
		const CString	destinationPath = physical ? destination : PhysicalPath(destination, Open_Write, nullptr);
		if (sourcePath.Empty() || destinationPath.Empty() || !_GodotForm(sourcePath.View(), from) || !_GodotForm(destinationPath.View(), to))
			return false;
		const godot::Ref<godot::DirAccess>	dir = godot::DirAccess::open("res://");
		if (dir.is_null() || dir->rename(ToGodotString(from), ToGodotString(to)) != godot::OK)
			return false;
		_PathsChanged();
		// Both places matter: the old path no longer holds the file, and the new one may have held
		// another that was read before.
		NoteChanged(from);
		NoteChanged(to);
		return true;
	}

	EFileKind	QWFileSystemController::FileKind(const CString &path, bool physical)
	{
		CString			godotPath;
		const CString	physicalPath = physical ? path : PhysicalPath(path, Open_Read, nullptr);
		if (path.Empty() || physicalPath.Empty() || !_GodotForm(physicalPath.View(), godotPath))
			return FileKind_None;
		const godot::String	target = ToGodotString(godotPath);
		if (godot::FileAccess::file_exists(target))
			return FileKind_Regular;
		const godot::Ref<godot::DirAccess>	dir = godot::DirAccess::open(godot::String(kGodotPrefix));
		return dir.is_valid() && dir->dir_exists(target) ? FileKind_Directory : FileKind_None;
	}

	bool	QWFileSystemController::FileDelete(const CString &path, bool physical)
	{
		CString			godotPath;
		const CString	physicalPath = physical ? path : PhysicalPath(path, Open_Write, nullptr);
		if (path.Empty() || physicalPath.Empty() || !_GodotForm(physicalPath.View(), godotPath))
			return false;
		// DirAccess removes an empty folder too: a file delete must not.
		const godot::String	target = ToGodotString(godotPath);
		if (!godot::FileAccess::file_exists(target) || godot::DirAccess::remove_absolute(target) != godot::OK)
			return false;
		_PathsChanged();
		NoteChanged(godotPath);
		return true;
	}

	bool	QWFileSystemController::FileTimestamps(const CString &path, SFileTimes &outTimes, bool physical)
	{
		CString			godotPath;
		const CString	physicalPath = physical ? path : PhysicalPath(path, Open_Read, nullptr);
		if (path.Empty() || physicalPath.Empty() || !_GodotForm(physicalPath.View(), godotPath))
			return false;
		const godot::String	file = ToGodotString(godotPath);
		if (!godot::FileAccess::file_exists(file))
			return false;
		const u64	seconds = godot::FileAccess::get_modified_time(file);
		// Zero means Godot has no time to give. Each failure returns before outTimes is touched,
		// which QWFileStream::Timestamps relies on to leave it unchanged.
		if (seconds == 0)
			return false;
		// Godot keeps the last change alone: it stands for creation and last
		// access too, so that a record of it is never taken for no times.
		const u64	milliseconds = seconds * 1000u;
		// In milliseconds: 1700000000 seconds are stored as 1700000000000, which needs the 64
		// bits.
		outTimes.m_Creation = milliseconds;
		outTimes.m_LastAccess = milliseconds;
		outTimes.m_LastWrite = milliseconds;
		return true;
	}

	void	QWFileSystemController::NoteChanged(const CString &physicalPath)
	{
		CString	godotPath;
		if (!_GodotForm(physicalPath.View(), godotPath))
			return;
		CCriticalSectionScope	lock(m_ChangedLock);
		if (!m_Changed.Contains(godotPath))
			m_Changed.PushBack(godotPath);		// out of memory: the file is simply not read again
	}

	TArray<CString>	QWFileSystemController::TakeChangedFiles()
	{
		CCriticalSectionScope	lock(m_ChangedLock);
		// The cast lets the list be moved out instead of copied. The result is built before the
		// lock is released, so a change noted meanwhile waits and goes into the next batch.
		return static_cast<TArray<CString>&&>(m_Changed);
	}

	CString	QWFileSystemController::PhysicalPath(const CString &virtualPath, EOpenMode mode, PFilePack *outPack)
	{
		// The class name is needed: a plain call would enter this override again without end.
		const CString	resolved = CFileSystemBase::PhysicalPath(virtualPath, mode, outPack);
		if (resolved.Empty())
			return CString();
		CStringView	rest;
		if (!_GodotRelativePart(resolved.View(), rest))
			return resolved;		// a pack outside "res://": opening refuses it
		CString	godotPath;
		if (!_GodotForm(resolved.View(), godotPath))
		{
			// The base may have filled in the pack already; clearing it keeps a caller from
			// holding a pack beside an empty path.
			if (outPack != nullptr)
				*outPack = nullptr;
			return CString();
		}
		return godotPath;
	}

	CString	QWFileSystemController::SystemPath(const CString &physicalPath) const
	{
		CStringView	rest;
		if (!_GodotRelativePart(physicalPath.View(), rest))
			return physicalPath;
		CString	godotPath;
		godot::ProjectSettings	*settings = godot::ProjectSettings::get_singleton();
		// A climbing path must not reach globalize_path, so it gives an empty path, as does a
		// missing settings singleton.
		if (!_GodotForm(physicalPath.View(), godotPath) || settings == nullptr)
			return CString();
		return ToRuntimeString(settings->globalize_path(ToGodotString(godotPath)));
	}

	godot::String	QWFileSystemController::ToGodotPath(const CString &path, bool prefixWithRoot) const
	{
		CString		godotPath;
		CStringView	rest;
		if (_GodotRelativePart(path.View(), rest))
			return _GodotForm(path.View(), godotPath) ? ToGodotString(godotPath) : godot::String();
		if (!prefixWithRoot)
			return ToGodotString(path);
		const CString	joined = ToRuntimeString(m_PackRoot.path_join(ToGodotString(path)));
		return _GodotForm(joined.View(), godotPath) ? ToGodotString(godotPath) : godot::String();
	}

	bool	QWFileSystemController::CreateDirectoryChainIFN(const CString &path, bool physical)
	{
		// Every caller makes its directories in the project: a physical path
		// elsewhere is refused rather than created on the system.
		CStringView	rest;
		if (!_GodotRelativePart(path.View(), rest))
		{
			if (physical)
				return _FailedDirectory(path.Str());
			rest = path.View();		// a virtual path: below "res://"
		}
		CString	relative;
		if (!_ConfinedBelowRoot(rest, relative))
			return _FailedDirectory(path.Str());

		const godot::Ref<godot::DirAccess>	directory = godot::DirAccess::open(godot::String(kGodotPrefix));
		if (directory.is_null())
			return _FailedDirectory(kGodotPrefix);
		CString		current("res:/");
		const char	*cursor = relative.Str();
		bool		created = false;
		while (*cursor != '\0')
		{
			const char	*end = cursor;
			while (*end != '\0' && *end != '/')
				++end;
			// An empty component, as between two slashes, adds nothing to the path.
			if (end != cursor)
			{
				current += "/";
				current.Append(cursor, u32(end - cursor));
				const godot::String	godotPath = ToGodotString(current);
				if (!directory->dir_exists(godotPath))
				{
					if (directory->make_dir(godotPath) != godot::OK)
						return _FailedDirectory(current.Str());
					created = true;
				}
			}
			// Steps over a slash but stays on the terminator, which ends the loop; one step more
			// would read past the string.
			cursor = *end == '/' ? end + 1 : end;
		}
		if (created)
			_PathsChanged();		// creating writes may resolve into the new directories
		return true;
	}
}
