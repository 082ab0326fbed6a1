// The runtime's file system inside Godot: every file the runtime opens, tests
// or creates goes through Godot's FileAccess and DirAccess on "res://" paths.
//
// The kernel creates one QWFileSystemController at start-up (Create is the
// factory the runtime start-up hands it) and keeps it as the global file
// system until it shuts down. Packs, virtual-path resolution, buffering and
// whole-file reads stay those of CFileSystemBase.
//
// Paths: a physical path given to Godot is a "res://" path; the kernel's
// normalisation turns "res://" into "res:/", which is repaired. A path whose
// normalised form climbs above "res://" ("res://../x") is refused, and so is
// any other physical path, with "QWFileStream: Open: cannot open '%s'" for
// streams (error level, log class "Godot"). Files are deleted (regular
// files only) and their times read (Godot keeps one, the last change, to
// the second) through Godot's DirAccess and FileAccess, so that a bake can
// replace what an earlier one wrote and tell an up-to-date output. Copying
// and walking directories are not available over Godot's files: they fail
// (a walk reports nothing). Directories are only ever created under "res://".
//
// Every file this file system changes (a stream written to, once closed; a
// file moved, in its old and new place; a file deleted) is noted, by its
// "res://" path, until TakeChangedFiles takes the notes: the resources read
// from such a file before are then to be read again (QWResourceChanges).
// Programs outside the runtime (bake commands) get system paths: SystemPath
// turns a "res://" path into the project folder's path on the system.
#pragma once

#include "kr_containers_array.h"
#include "kr_file.h"
#include "kr_locks.h"

#include <godot/classes/file_access.hpp>
#include <godot/classes/ref.hpp>
#include <godot/variant/string.hpp>

namespace Flarewisp
{
	// A runtime stream over one open FileAccess. One thread at a time uses it.
	class QWFileStream : public CFileStream
	{
	public:
		QWFileStream(IFileSystem *fileSystem, const PFilePack &pack, const CString &path, EOpenMode mode, const godot::Ref<godot::FileAccess> &file);
		~QWFileStream() override;

		u64		Read(void *destination, u64 byteCount) override;		// the bytes read, never more
		u64		Write(const void *source, u64 byteCount) override;	// the count asked for
		// From the start or the current position; false for a position below 0.
		bool	Seek(s64 offset, ESeekMode mode) override;
		u64		Tell() override;
		bool	Eof() override;
		void	Close() override;
		u64		SizeInBytes() override;
		bool	Flush() override;
		// The file's times as the file system gives them (unchanged when it has none).
		void	Timestamps(SFileTimes &outTimes) override;

	private:
		godot::Ref<godot::FileAccess>	m_File;
		bool							m_Open = true;		// counted in CFileStats until closed
	};

	class QWFileSystemController : public CFileSystemBase
	{
	public:
		using CFileSystemBase::OpenStream;
		using CFileSystemBase::Exists;
		using CFileSystemBase::FileDelete;
		using CFileSystemBase::FileTimestamps;
		using CFileSystemBase::FileMove;
		using CFileSystemBase::FileCopy;
		using CFileSystemBase::DirectoryDelete;

		QWFileSystemController() = default;
		~QWFileSystemController() override;

		// The factory of the kernel configuration: an object allocation the kernel destroys.
		static IFileSystem	*Create();
		// The file system as the controller Create made, or null for any other
		// (the kernel's file system may be replaced; there is no RTTI to ask).
		static QWFileSystemController	*Of(IFileSystem *fileSystem);

		// Modes 0-3 open Godot's READ, READ_WRITE, WRITE and WRITE_READ.
		PFileStream	OpenStream(const CString &path, EOpenMode mode, bool physical) override;
		// A physical path: FileAccess's answer. A virtual one exists when it resolves.
		bool		Exists(const CString &path, bool physical) override;
		// Godot's own tests: FileAccess's for a file, DirAccess's for a folder.
		EFileKind	FileKind(const CString &path, bool physical) override;
		// A regular file only: false for a folder or a missing file.
		bool		FileDelete(const CString &path, bool physical) override;
		// The last change of a file, to the second, for all three times (Godot
		// keeps no other); false when the file has none (a missing file, one
		// read from an exported pack).
		bool		FileTimestamps(const CString &path, SFileTimes &outTimes, bool physical) override;
		bool		FileCopy(const CString &source, const CString &destination, bool physical) override { return false; }
		// Within the project only: both paths in Godot form ("res://..."), the
		// destination replaced. Object files are written beside their target
		// and moved over it, so every write of one comes through here.
		bool		FileMove(const CString &source, const CString &destination, bool physical) override;
		void		WalkDirectory(char *buffer, u32 reportedStart, u32 length, CFileDirectoryWalker &walker, CFilePack *pack) override {}
		// Without `physical` the path is taken below "res://"; with it, it must
		// be a "res://" path. Missing directories are made one after another.
		bool		CreateDirectoryChainIFN(const CString &path, bool physical) override;
		bool		DirectoryDelete(const CString &path, bool physical) override { return false; }
		// The base's resolution through the mounted packs, in Godot form.
		CString		PhysicalPath(const CString &virtualPath, EOpenMode mode, PFilePack *outPack) override;
		// A "res://" path (or its normal form "res:/") as the system names it
		// (ProjectSettings' globalize_path); empty for one that climbs above
		// "res://"; any other path as it is.
		CString		SystemPath(const CString &physicalPath) const override;

		// A "res://" path (repaired from "res:/") in its normalised form, or an
		// empty string when it climbs above "res://". Any other path is joined
		// to the pack root when `prefixWithRoot` is set (and must then stay
		// below "res://"), else returned unchanged.
		godot::String	ToGodotPath(const CString &path, bool prefixWithRoot) const;

		// The source pack's root directory, set when the project settings load.
		const godot::String	&PackRoot() const { return m_PackRoot; }
		void			SetPackRoot(const godot::String &root) { m_PackRoot = root; }

		// A file this file system changed, by any physical path of it (any thread).
		void			NoteChanged(const CString &physicalPath);
		// The files changed since the last call, each once, in "res://" form.
		TArray<CString>	TakeChangedFiles();
		// The order of the caches' reads in place after those changes
		// (QWResourceChanges::Publish, which holds it alone) and of the loads
		// that read the caches off the main thread (which share it).
		CRWLock			&CacheReadsLock() { return m_CacheReads; }

	private:
		godot::String		m_PackRoot;
		CCriticalSection	m_ChangedLock;
		TArray<CString>		m_Changed;		// under m_ChangedLock
		CRWLock				m_CacheReads;
	};
}
