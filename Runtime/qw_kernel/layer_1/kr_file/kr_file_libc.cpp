// The C-library file-system controller and its file stream.
#include "kr_file_controller.h"

#include "kr_path.h"
#include "kr_log.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Flarewisp
{
	//----------------------------------------------------------------------------
	// CFileStreamFS_LibC

	CFileStreamFS_LibC::CFileStreamFS_LibC(IFileSystem *fileSystem, const PFilePack &pack, const CString &path, EOpenMode mode, FILE *handle)
	:	CFileStream(fileSystem, pack, path, mode)
	,	m_Handle(handle)
	{
	}

	CFileStreamFS_LibC::~CFileStreamFS_LibC()
	{
		Close();
	}

	u64	CFileStreamFS_LibC::Read(void *destination, u64 byteCount)
	{
		if (m_Handle == nullptr)
			return 0;
		const u64	count = fread(destination, 1, byteCount, m_Handle);
		if (count < byteCount && feof(m_Handle) == 0)
		{
			QW_LOG_ERROR(File::LogClass(), "error reading %llu bytes from file stream %p. %llu bytes read. (\"%s\")",
						 (unsigned long long)byteCount, (void*)m_Handle, (unsigned long long)count, m_Path.Str());
		}
		return count;
	}

	u64	CFileStreamFS_LibC::Write(const void *source, u64 byteCount)
	{
		if (m_Handle == nullptr)
			return 0;
		const u64	count = fwrite(source, 1, byteCount, m_Handle);
		if (count < byteCount)
		{
			QW_LOG_ERROR(File::LogClass(), "error writing %llu bytes to file stream %p. %llu bytes written. (\"%s\")",
						 (unsigned long long)byteCount, (void*)m_Handle, (unsigned long long)count, m_Path.Str());
		}
		return count;
	}

	bool	CFileStreamFS_LibC::Seek(s64 offset, ESeekMode mode)
	{
		return m_Handle != nullptr && fseeko(m_Handle, off_t(offset), mode == SeekCur ? SEEK_CUR : SEEK_SET) == 0;
	}

	u64	CFileStreamFS_LibC::Tell()
	{
		if (m_Handle == nullptr)
			return 0;
		const off_t	position = ftello(m_Handle);
		return position < 0 ? 0 : u64(position);
	}

	bool	CFileStreamFS_LibC::Eof()
	{
		return m_Handle == nullptr || feof(m_Handle) != 0;
	}

	void	CFileStreamFS_LibC::Close()
	{
		if (m_Handle == nullptr)
			return;
		fclose(m_Handle);
		m_Handle = nullptr;
		CFileStats::FileClosed();
	}

	u64	CFileStreamFS_LibC::SizeInBytes()
	{
		if (m_Handle == nullptr)
			return 0;
		const off_t	position = ftello(m_Handle);
		if (position < 0 || fseeko(m_Handle, 0, SEEK_END) != 0)
			return 0;
		const off_t	end = ftello(m_Handle);
		fseeko(m_Handle, position, SEEK_SET);
		return end < 0 ? 0 : u64(end);
	}

	bool	CFileStreamFS_LibC::Flush()
	{
		return m_Handle != nullptr && fflush(m_Handle) == 0;
	}

	void	CFileStreamFS_LibC::Timestamps(SFileTimes &outTimes)
	{
		if (m_FileSystem != nullptr)
			m_FileSystem->FileTimestamps(m_Path, outTimes, true);
	}

	//----------------------------------------------------------------------------
	// CFileSystem_LibC

	namespace
	{
		// The physical path of an operation's argument; empty when it resolves to nothing.
		CString	Resolve(IFileSystem &fs, const CString &path, bool physical, EOpenMode mode, PFilePack *outPack = nullptr)
		{
			if (physical)
				return path;
			return fs.PhysicalPath(path, mode, outPack);
		}

		u64	Milliseconds(s64 seconds, s64 nanoseconds)
		{
			return u64(seconds) * 1000u + u64(nanoseconds) / 1000000u;
		}

		const char	kNotARegularFile[] = "not a regular file (a pipe, a device or a socket)";

		// `path` opened as open(2) with `flags` (close on exec), never
		// blocking, and kept only when it is a regular file: the open of a
		// named pipe waits for a writer (or a reader), a device's may wait
		// for its hardware, and reading either could wait for ever; the C
		// library opens a folder for reading, and its size then reads as
		// enormous. The open file is what is checked, so a path swapped for
		// a pipe after a stat is caught too; O_NONBLOCK is then cleared, a
		// regular file reading as it would without it. -1 with errno set,
		// and `refused` set when the path is there but no such file.
		int	OpenRegularDescriptor(const char *path, int flags, mode_t create, const char *&refused)
		{
			refused = nullptr;
			const int	fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, create);
			if (fd < 0)
			{
				// What a pipe without a reader, or a socket, answers a
				// writing open.
				if (errno == ENXIO)
					refused = kNotARegularFile;
				return -1;
			}
			struct stat	st;
			int			status = -1;
			if (fstat(fd, &st) == 0)
			{
				if (S_ISREG(st.st_mode))
					status = fcntl(fd, F_GETFL);
				else if (S_ISDIR(st.st_mode))
					errno = EISDIR;
				else
				{
					refused = kNotARegularFile;
					errno = EINVAL;
				}
			}
			if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
			{
				const int	error = errno;
				close(fd);
				errno = error;
				return -1;
			}
			return fd;
		}

		// The same as a C-library stream of `mode`.
		FILE	*OpenRegularFile(const char *path, EOpenMode mode, const char *&refused)
		{
			static const int	kFlags[4] = { O_RDONLY, O_RDWR, O_WRONLY | O_CREAT | O_TRUNC, O_RDWR | O_CREAT | O_TRUNC };
			const int	fd = OpenRegularDescriptor(path, kFlags[u32(mode) < 4 ? u32(mode) : 0], 0666, refused);
			if (fd < 0)
				return nullptr;
			FILE	*handle = fdopen(fd, File::ModeString(mode));
			if (handle == nullptr)
			{
				const int	error = errno;
				close(fd);
				errno = error;
			}
			return handle;
		}
	}

	IFileSystem	*CFileSystem_LibC::Create()
	{
		return Mem::New<CFileSystem_LibC>();
	}

	PFileStream	CFileSystem_LibC::OpenStream(const CString &path, EOpenMode mode, bool physical)
	{
		PFilePack		pack;
		const CString	physicalPath = Resolve(*this, path, physical, mode, &pack);
		if (physicalPath.Empty())
			return nullptr;
		const char	*modeString = File::ModeString(mode);
		const char	*refused = nullptr;
		FILE		*handle = OpenRegularFile(physicalPath.Str(), mode, refused);
		if (handle == nullptr)
		{
			QW_LOG_WARNING(File::LogClass(), "Could not fopen '%s' (%s): %s", physicalPath.Str(), modeString, refused != nullptr ? refused : strerror(errno));
			return nullptr;
		}
		if (mode != Open_Read)
			_PathsChanged();		// the file may be new
		CFileStreamFS_LibC	*stream = Mem::New<CFileStreamFS_LibC>(this, pack, physicalPath, mode, handle);
		if (stream == nullptr)
		{
			fclose(handle);
			return nullptr;
		}
		CFileStats::FileOpened();
		return PFileStream(stream);
	}

	int		CFileSystem_LibC::CreateSiblingFile(const char *target, CString &outPath)
	{
		outPath = CString();
		if (target == nullptr || target[0] == '\0')
		{
			errno = ENOENT;
			return -1;
		}
		for (u32 attempt = 0; attempt < 100; ++attempt)
		{
			const CString	candidate = File::SiblingPath(CStringView(target), File::NextSiblingSerial());
			// O_EXCL: whatever is at the name, a link even to nowhere, makes the
			// open fail rather than be followed or truncated.
			const int		fd = open(candidate.Str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
			if (fd >= 0)
			{
				outPath = candidate;
				return fd;
			}
			if (errno != EEXIST)
				return -1;
		}
		errno = EEXIST;
		return -1;
	}

	PFileStream	CFileSystem_LibC::OpenNewSibling(const CString &target, bool physical, CString &outPath)
	{
		outPath = CString();
		if (target.Empty())
			return nullptr;
		PFilePack		pack;
		const CString	physicalTarget = Resolve(*this, target, physical, Open_Write, &pack);
		if (physicalTarget.Empty())
			return nullptr;
		CString		created;
		const int	fd = CreateSiblingFile(physicalTarget.Str(), created);
		if (fd < 0)
		{
			QW_LOG_WARNING(File::LogClass(), "Could not create a file beside '%s': %s", physicalTarget.Str(), strerror(errno));
			return nullptr;
		}
		FILE	*handle = fdopen(fd, "wb");
		CFileStreamFS_LibC	*stream = handle != nullptr ? Mem::New<CFileStreamFS_LibC>(this, pack, created, Open_Write, handle) : nullptr;
		if (stream == nullptr)
		{
			if (handle != nullptr)
				fclose(handle);
			else
				close(fd);
			remove(created.Str());
			return nullptr;
		}
		_PathsChanged();
		CFileStats::FileOpened();
		// The virtual path of the new file: the target's folder, for the
		// resolution finds it where it was made (the only entry of that name).
		if (physical)
			outPath = created;
		else
		{
			outPath = CString(CFilePath::DirectoryView(target.View()));
			CFilePath::JoinString(outPath, CString(CFilePath::FilenameView(created.View())));
		}
		return PFileStream(stream);
	}

	bool	CFileSystem_LibC::FileTimestamps(const CString &path, SFileTimes &outTimes, bool physical)
	{
		const CString	physicalPath = Resolve(*this, path, physical, Open_Read);
		if (physicalPath.Empty())
			return false;
		struct statx	stx;
		if (statx(AT_FDCWD, physicalPath.Str(), AT_STATX_SYNC_AS_STAT, STATX_ATIME | STATX_MTIME | STATX_BTIME, &stx) == 0)
		{
			if ((stx.stx_mask & (STATX_ATIME | STATX_MTIME)) != (STATX_ATIME | STATX_MTIME))
				return false;
			const u64	modified = Milliseconds(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
			outTimes.m_Creation = (stx.stx_mask & STATX_BTIME) != 0 ? Milliseconds(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec) : modified;
			outTimes.m_LastAccess = Milliseconds(stx.stx_atime.tv_sec, stx.stx_atime.tv_nsec);
			outTimes.m_LastWrite = modified;
			return true;
		}
		struct stat	st;
		if (stat(physicalPath.Str(), &st) != 0)
			return false;
		outTimes.m_Creation = Milliseconds(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
		outTimes.m_LastAccess = Milliseconds(st.st_atim.tv_sec, st.st_atim.tv_nsec);
		outTimes.m_LastWrite = outTimes.m_Creation;
		return true;
	}

	bool	CFileSystem_LibC::Exists(const CString &path, bool physical)
	{
		if (path.Empty())
			return false;
		if (!physical)
			return !PhysicalPath(path, Open_Read, nullptr).Empty();
		struct stat	st;
		return stat(path.Str(), &st) == 0;
	}

	EFileKind	CFileSystem_LibC::FileKind(const CString &path, bool physical)
	{
		if (path.Empty())
			return FileKind_None;
		const CString	physicalPath = Resolve(*this, path, physical, Open_Read);
		struct stat	st;
		if (physicalPath.Empty() || lstat(physicalPath.Str(), &st) != 0)
			return FileKind_None;
		if (S_ISREG(st.st_mode))
			return FileKind_Regular;
		return S_ISDIR(st.st_mode) ? FileKind_Directory : FileKind_Other;
	}

	bool	CFileSystem_LibC::FileDelete(const CString &path, bool physical)
	{
		if (path.Empty())
			return false;
		const CString	physicalPath = Resolve(*this, path, physical, Open_Write);
		if (physicalPath.Empty() || remove(physicalPath.Str()) != 0)
			return false;
		_PathsChanged();
		return true;
	}

	bool	CFileSystem_LibC::FileMove(const CString &source, const CString &destination, bool physical)
	{
		if (source == destination)
			return true;
		if (source.Empty() || destination.Empty())
			return false;
		const CString	src = Resolve(*this, source, physical, Open_ReadWrite);
		const CString	dst = Resolve(*this, destination, physical, Open_Write);
		if (!src.Empty() && !dst.Empty())
		{
			// The destination naming the source itself (a link, another
			// spelling) is refused by the copy path; rename would drop a link
			// or do nothing and report success.
			struct stat	srcStat, dstStat;
			const bool	same = stat(src.Str(), &srcStat) == 0 && stat(dst.Str(), &dstStat) == 0 &&
							   srcStat.st_dev == dstStat.st_dev && srcStat.st_ino == dstStat.st_ino;
			if (!same && rename(src.Str(), dst.Str()) == 0)
			{
				_PathsChanged();
				return true;
			}
		}
		return CFileSystemBase::FileMove(source, destination, physical);
	}

	bool	CFileSystem_LibC::FileCopy(const CString &source, const CString &destination, bool physical)
	{
		if (source == destination)
			return true;
		if (source.Empty() || destination.Empty())
			return false;
		const CString	src = Resolve(*this, source, physical, Open_ReadWrite);
		const CString	dst = Resolve(*this, destination, physical, Open_Write);
		if (src.Empty() || dst.Empty())
			return false;
		const u32	logClass = File::LogClass();
		struct stat	srcStat;
		if (stat(src.Str(), &srcStat) != 0 || srcStat.st_size < 0)
		{
			perror("stat");
			QW_LOG_ERROR(logClass, "CFileSystem::FileCopy: stat failed on source \"%s\"", src.Str());
			return false;
		}
		// Another spelling of the same file (or a link to it): opening the
		// destination for writing would truncate the source.
		struct stat	dstStat;
		if (stat(dst.Str(), &dstStat) == 0 && dstStat.st_dev == srcStat.st_dev && dstStat.st_ino == srcStat.st_ino)
		{
			QW_LOG_ERROR(logClass, "CFileSystem::FileCopy: source and destination are the same file: \"%s\" \"%s\"", src.Str(), dst.Str());
			return false;
		}
		// Both ends regular files, opened without blocking on a pipe.
		const char	*refused = nullptr;
		const int	in = OpenRegularDescriptor(src.Str(), O_RDONLY, 0, refused);
		if (in < 0)
		{
			QW_LOG_ERROR(logClass, "CFileSystem::FileCopy: open failed on source \"%s\": %s", src.Str(), refused != nullptr ? refused : strerror(errno));
			return false;
		}
		const int	out = OpenRegularDescriptor(dst.Str(), O_WRONLY | O_CREAT | O_TRUNC, 0644, refused);
		if (out < 0)
		{
			const char	*why = refused != nullptr ? refused : strerror(errno);
			close(in);
			QW_LOG_ERROR(logClass, "CFileSystem::FileCopy: open failed on destination \"%s\": %s", dst.Str(), why);
			return false;
		}
		_PathsChanged();
		// One sendfile moves at most about 2 GiB: loop until the whole file is there.
		const u64	size = u64(srcStat.st_size);
		u64			copied = 0;
		bool		ok = true;
		while (copied < size)
		{
			const u64	chunk = size - copied < 0x40000000ull ? size - copied : 0x40000000ull;
			const ssize_t	sent = sendfile(out, in, nullptr, chunk);
			if (sent < 0)
			{
				if (errno == EINTR)
					continue;
				perror("sendfile");
				ok = false;
				break;
			}
			if (sent == 0)		// the source shrank under us: the copy is incomplete
			{
				ok = false;
				break;
			}
			copied += u64(sent);
		}
		if (!ok)
			QW_LOG_ERROR(logClass, "CFileSystem::FileCopy: sendfile failed: \"%s\" \"%s\"", src.Str(), dst.Str());
		close(in);
		if (close(out) != 0)
			ok = false;
		return ok;
	}

	void	CFileSystem_LibC::WalkDirectory(char *buffer, u32 reportedStart, u32 length, CFileDirectoryWalker &walker, CFilePack *pack)
	{
		const u32	logClass = File::LogClass();
		DIR			*dir = opendir(buffer);
		if (dir == nullptr)
		{
			QW_LOG_INFO(logClass, "opendir failed on \"%s\" : %s", buffer, strerror(errno));
			return;
		}
		errno = 0;
		struct dirent	*entry = readdir(dir);
		if (entry == nullptr)
			QW_LOG_INFO(logClass, "readdir failed on \"%s\" : %s", buffer, strerror(errno));
		const u32	nameSlash = length - 1 - reportedStart;		// the invalid index when nothing precedes the names
		for (; entry != nullptr; entry = readdir(dir))
		{
			const char	*name = entry->d_name;
			const u32	nameLength = u32(strlen(name));
			// Room for the name, a '/' for subdirectories and the terminator.
			if (u64(length) + nameLength + 2 > CFileDirectoryWalker::kPathBufferSize)
				continue;
			memcpy(buffer + length, name, nameLength + 1);
			if (entry->d_type == DT_DIR)
			{
				if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
					continue;
				if (walker.m_DirectoryFilter.Accepts(buffer) && walker.OnDirectory(pack, buffer + reportedStart, nameSlash))
				{
					buffer[length + nameLength] = '/';
					buffer[length + nameLength + 1] = '\0';
					WalkDirectory(buffer, reportedStart, length + nameLength + 1, walker, pack);
				}
			}
			else if (entry->d_type == DT_REG)
			{
				if ((walker.m_Flags & CFileDirectoryWalker::Flag_NoFiles) == 0 && walker.m_FileFilter.Accepts(buffer))
					walker.OnFile(pack, buffer + reportedStart, nameSlash);
			}
		}
		buffer[length] = '\0';
		closedir(dir);
	}

	bool	CFileSystem_LibC::CreateDirectoryChainIFN(const CString &path, bool physical)
	{
		if (path.Empty())
			return false;
		CString	work = Resolve(*this, path, physical, Open_WriteRead);
		char	*p = work.RawDataForWriting();
		if (p == nullptr)
			return false;
		const u32	length = work.Length();
		u32			i = 0;
		while (i < length && p[i] == '/')
			++i;
		if (i == length)
			return true;
		const u32	logClass = File::LogClass();
		for (;;)
		{
			u32	end = i;
			while (end < length && p[end] != '/')
				++end;
			const char	saved = p[end];
			p[end] = '\0';
			struct stat	st;
			if (stat(p, &st) != 0)
			{
				if (mkdir(p, 0777) != 0 && errno != EEXIST)
				{
					perror("mkdir");
					QW_LOG_ERROR(logClass, "CFileSystem::CreateDirectoryChainIFN: mkdir failed: \"%s\"", p);
					return false;
				}
			}
			else if (!S_ISDIR(st.st_mode))
			{
				QW_LOG_ERROR(logClass, "CFileSystem::CreateDirectoryChainIFN: not a directory: \"%s\"", p);
				return false;
			}
			p[end] = saved;
			i = end;
			while (i < length && p[i] == '/')
				++i;
			if (i >= length)
				return true;
		}
	}

	bool	CFileSystem_LibC::DirectoryDelete(const CString &path, bool physical)
	{
		if (path.Empty())
			return false;
		const CString	physicalPath = Resolve(*this, path, physical, Open_Write);
		if (physicalPath.Empty() || rmdir(physicalPath.Str()) != 0)
			return false;
		_PathsChanged();
		return true;
	}
}
