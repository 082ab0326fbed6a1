// The kernel's built-in file-system controller, over the C library and the
// POSIX file and directory calls. It is what the kernel installs when the
// host gives no factory of its own.
//
// Copies go through sendfile in a loop until every byte is moved (files
// larger than 2 GiB included); a copy onto the source itself (same device and
// inode, whatever the spelling or link) is refused without touching it. New
// files beside a target are created exclusively (O_CREAT | O_EXCL): an entry
// already at the name, a link included, is skipped, never opened. Streams
// and copies open regular files only, and never block while opening: a
// folder, a named pipe, a device or a socket at the path is refused as the
// open file shows it ("Could not fopen '<path>' (rb): not a regular file (a
// pipe, a device or a socket)"), so a pipe without a writer never holds the
// reader.
#pragma once

#include "kr_file.h"

#include <cstdio>

namespace Flarewisp
{
	class CFileStreamFS_LibC : public CFileStream
	{
	public:
		CFileStreamFS_LibC(IFileSystem *fileSystem, const PFilePack &pack, const CString &path, EOpenMode mode, FILE *handle);
		~CFileStreamFS_LibC() override;

		u64		Read(void *destination, u64 byteCount) override;
		u64		Write(const void *source, u64 byteCount) override;
		bool	Seek(s64 offset, ESeekMode mode) override;
		u64		Tell() override;
		bool	Eof() override;
		void	Close() override;
		u64		SizeInBytes() override;
		bool	Flush() override;
		void	Timestamps(SFileTimes &outTimes) override;

		FILE	*Handle() const { return m_Handle; }

	private:
		FILE	*m_Handle;
	};

	class CFileSystem_LibC : public CFileSystemBase
	{
	public:
		using CFileSystemBase::OpenStream;
		using CFileSystemBase::FileTimestamps;
		using CFileSystemBase::Exists;
		using CFileSystemBase::FileDelete;
		using CFileSystemBase::FileCopy;
		using CFileSystemBase::DirectoryDelete;
		using CFileSystemBase::FileMove;

		CFileSystem_LibC() = default;
		~CFileSystem_LibC() override = default;

		PFileStream	OpenStream(const CString &path, EOpenMode mode, bool physical) override;
		bool		FileTimestamps(const CString &path, SFileTimes &outTimes, bool physical) override;
		bool		Exists(const CString &path, bool physical) override;
		// lstat: a link is FileKind_Other, whatever it points to.
		EFileKind	FileKind(const CString &path, bool physical) override;
		bool		FileDelete(const CString &path, bool physical) override;
		bool		FileCopy(const CString &source, const CString &destination, bool physical) override;
		// rename(2) first: atomic within one file system, the target replaced
		// whole or not at all. Across file systems it falls back to the copy
		// then delete of the base.
		bool		FileMove(const CString &source, const CString &destination, bool physical) override;
		void		WalkDirectory(char *buffer, u32 reportedStart, u32 length, CFileDirectoryWalker &walker, CFilePack *pack) override;
		PFileStream	OpenNewSibling(const CString &target, bool physical, CString &outPath) override;
		bool		CreateDirectoryChainIFN(const CString &path, bool physical) override;
		bool		DirectoryDelete(const CString &path, bool physical) override;

		// The built-in factory.
		static IFileSystem	*Create();

		// A new file beside the system path `target`, created exclusively under
		// the next File::SiblingPath name no entry holds (up to 100 tries),
		// mode 0666 less the umask: its descriptor, open for writing (close on
		// exec), and its path in `outPath`; -1 with errno set when none can be
		// made. The primitive under OpenNewSibling, for writers that need the
		// descriptor itself (a library writing through a FILE).
		static int			CreateSiblingFile(const char *target, CString &outPath);
	};
}
