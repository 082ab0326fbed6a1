// The file system: one installed controller (IFileSystem) through which every
// file of the runtime is opened, file packs mounted under virtual paths, and
// the base of file streams.
//
// Paths are CStrings with '/' separators. A virtual path is looked up through
// the mounted packs; a physical path goes to the storage unchanged. Most
// operations take `physical` to say which kind they are given; each has a form
// taking an SFilePackPath (pack + path inside it) that works on the pack's
// physical file.
//
// Resolution of a virtual path (PhysicalPath): the active packs are tried from
// the last mounted to the first; a pack with a mount path only sees paths that
// begin with it (ignoring case). Reads take the first pack holding the file;
// creating writes go to the default pack (set by SetDefaultPack, else the last
// active pack) when the target directory exists there. Writes through a
// read-only pack resolve to nothing, and so does a path that climbs above the
// pack root ("../x"), for reads and writes alike.
//
// CFileSystemBase implements everything but the storage; a back end (the
// C-library one in kr_file_controller.h, the Godot one in the integration)
// supplies OpenStream, Exists, FileDelete, FileCopy, WalkDirectory,
// CreateDirectoryChainIFN and DirectoryDelete.
//
// Files that must never be seen half-written (baked files, frames) are
// written through CFileReplacement: into a new file made beside the target
// (OpenNewSibling; the C-library back end creates it exclusively, so a link
// planted at its name is never followed), moved over the target once whole.
//
// Failures are results: a null stream or buffer, an empty string, false.
// Messages are logged in the "Kernel|Filesystem" class.
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_string.h"
#include "kr_stream.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"
#include "kr_locks.h"
#include "kr_mem.h"

namespace Flarewisp
{
	class IFileSystem;
	class CFileDirectoryWalker;

	enum EOpenMode : u32
	{
		Open_Read = 0,			// "rb"
		Open_ReadWrite = 1,		// "rb+"
		Open_Write = 2,			// "wb"
		Open_WriteRead = 3,		// "wb+"
	};

	// What a path names, as a file system tells its entries apart.
	enum EFileKind : u32
	{
		FileKind_None = 0,			// nothing
		FileKind_Regular = 1,		// a regular file
		FileKind_Directory = 2,
		FileKind_Other = 3,			// a link (never followed), a device, a pipe...
	};

	namespace File
	{
		// Access flags that path resolution derives from an open mode.
		enum : u32
		{
			Access_Read = 1,
			Access_Write = 2,
			Access_Create = 4,
		};
		u32			AccessFlags(EOpenMode mode);	// 1, 3, 6, 7
		const char	*ModeString(EOpenMode mode);	// the C-library mode, "rb" for unknown values

		u32			LogClass();						// "Kernel|Filesystem"
	}

	// File times, milliseconds since 1970-01-01 UTC. A creation time of 0 means
	// the record holds no times.
	struct SFileTimes
	{
		u64		m_Creation = 0;
		u64		m_LastAccess = 0;
		u64		m_LastWrite = 0;

		bool	Empty() const { return m_Creation == 0; }

		// Takes other whole when this is empty; keeps this when other is empty;
		// otherwise creation becomes the smaller creation and both other fields
		// the other record's creation time.
		void				Merge(const SFileTimes &other);
		// The other record when one is empty; otherwise every field is the
		// smaller (larger) of the two creation times.
		static SFileTimes	Min(const SFileTimes &a, const SFileTimes &b);
		static SFileTimes	Max(const SFileTimes &a, const SFileTimes &b);
	};

	//----------------------------------------------------------------------------
	// One mounted directory tree. Created by the file system only.

	class CFilePack : public CRefCountedObject
	{
	public:
		CFilePack(const CString &root, const CString &mountPath);
		~CFilePack() override = default;

		const CString	&Root() const { return m_Root; }					// purified, no trailing '/'
		const CString	&RootWithSlash() const { return m_RootWithSlash; }
		const CString	&MountPath() const { return m_MountPath; }			// empty, or ends with '/'
		bool			ReadOnly() const { return m_ReadOnly; }

		// Never changed by the file system (starts at 0): a pack whose value is not
		// 0 stays registered after it is unmounted.
		u32				m_KeepRegistered = 0;

	private:
		friend class CFileSystemBase;

		CString		m_Root;
		CString		m_RootWithSlash;
		CString		m_MountPath;
		bool		m_ReadOnly = false;
	};
	typedef TRefPtr<CFilePack>	PFilePack;

	// A path inside a pack (or a plain physical path when there is no pack).
	struct SFilePackPath
	{
		PFilePack	m_Pack;
		CString		m_Path;		// purified

		SFilePackPath() = default;
		SFilePackPath(const PFilePack &pack, const CString &path);

		bool		Empty() const { return m_Path.Empty(); }
		// The pack's root with '/', then the path; the path alone without a pack.
		CString		FullPath() const;

		// The pack that holds the virtual path for reading, with the purified
		// path; (null, empty) when none does.
		static SFilePackPath	Resolve(const CString &path, IFileSystem *fileSystem);
		// A physical path turned into (pack, virtual path); empty when no pack holds it.
		static SFilePackPath	FromPhysicalPath(const CString &path, IFileSystem *fileSystem);
	};

	//----------------------------------------------------------------------------
	// The base of every file stream a controller opens. Reference counted;
	// closes its file on Close or when the last reference goes.

	class CFileStream : public CRefCountedObject, public CStream
	{
	public:
		CFileStream(IFileSystem *fileSystem, const PFilePack &pack, const CString &path, EOpenMode mode);
		~CFileStream() override = default;

		virtual bool	Flush() = 0;
		virtual void	Timestamps(SFileTimes &outTimes) = 0;

		IFileSystem		*FileSystem() const { return m_FileSystem; }
		const PFilePack	&Pack() const { return m_Pack; }
		const CString	&Path() const { return m_Path; }
		EOpenMode		OpenMode() const { return m_OpenMode; }

		// Reads exactly byteCount bytes from the start of the file, restoring the
		// position afterwards when it was not 0.
		bool			ReadAll(void *destination, u32 byteCount);
		// The whole file in a new buffer of size + 1 bytes (64-byte aligned, NUL
		// after the data; free with Mem::_RawFree), null on failure. An empty
		// file gives a one-byte buffer holding 0 and a size of 0.
		u8				*Bufferize(u32 *outSize);
		PRefCountedMemoryBuffer	BufferizeToMemoryBuffer();
		CString			BufferizeToString();

	protected:
		IFileSystem		*m_FileSystem;		// not counted
		PFilePack		m_Pack;
		CString			m_Path;
		EOpenMode		m_OpenMode;
	};
	typedef TRefPtr<CFileStream>	PFileStream;

	// The process-wide count of open file streams, kept by the back ends.
	class CFileStats
	{
	public:
		static void		FileOpened();
		static void		FileClosed();
		static u32		OpenedFiles();
		// Asserts that no file is still open.
		static void		Shutdown();
	};

	//----------------------------------------------------------------------------

	// Pack events: 0 the pack was created (or exists when the listener is
	// added), 1 the pack was dropped (or the listener is removed).
	typedef void	(*FPackListener)(void *userData, CFilePack *pack, u32 event);

	class IFileSystem
	{
	public:
		virtual ~IFileSystem() = default;

		virtual PFileStream	OpenStream(const CString &path, EOpenMode mode, bool physical) = 0;
		virtual PFileStream	OpenStream(const SFilePackPath &path, EOpenMode mode) = 0;
		virtual u8			*Bufferize(const CString &path, u32 *outSize, bool physical) = 0;
		virtual u8			*Bufferize(const SFilePackPath &path, u32 *outSize) = 0;
		virtual CString		BufferizeToString(const CString &path, bool physical) = 0;
		virtual CString		BufferizeToString(const SFilePackPath &path) = 0;
		virtual bool		FileTimestamps(const CString &path, SFileTimes &outTimes, bool physical) = 0;
		virtual bool		FileTimestamps(const SFilePackPath &path, SFileTimes &outTimes) = 0;
		virtual bool		Exists(const CString &path, bool physical) = 0;
		virtual bool		Exists(const SFilePackPath &path) = 0;
		virtual bool		FileDelete(const CString &path, bool physical) = 0;
		virtual bool		FileDelete(const SFilePackPath &path) = 0;
		virtual bool		FileCopy(const CString &source, const CString &destination, bool physical) = 0;
		virtual bool		FileCopy(const SFilePackPath &source, const SFilePackPath &destination) = 0;
		virtual bool		FileMove(const CString &source, const CString &destination, bool physical) = 0;
		virtual bool		FileMove(const SFilePackPath &source, const SFilePackPath &destination) = 0;
		// Enumerates one directory for a walker. buffer: kPathBufferSize bytes
		// holding the directory path and a trailing '/', `length` characters;
		// entries are reported from buffer + reportedStart.
		virtual void		WalkDirectory(char *buffer, u32 reportedStart, u32 length, CFileDirectoryWalker &walker, CFilePack *pack) = 0;
		virtual bool		CreateDirectoryChainIFN(const CString &path, bool physical) = 0;
		virtual bool		DirectoryDelete(const CString &path, bool physical) = 0;
		virtual bool		DirectoryDelete(const SFilePackPath &path) = 0;
		virtual bool		DirectoryDeleteRecursive(const CString &path, bool physical) = 0;
		virtual bool		DirectoryDeleteRecursive(const SFilePackPath &path) = 0;
		virtual CString		VirtualPath(const CString &physicalPath, PFilePack *outPack) = 0;
		virtual CString		VirtualPath_Pure(const CString &physicalPath, PFilePack *outPack) = 0;
		virtual CString		PhysicalPath(const CString &virtualPath, EOpenMode mode, PFilePack *outPack) = 0;
		virtual CString		PhysicalPath_Pure(const CString &virtualPath, EOpenMode mode, PFilePack *outPack) = 0;
		virtual TMemoryView<const PFilePack>	MountedPacks() const = 0;
		virtual PFilePack	MountPack(const CString &root, const CString &mountPath, bool readOnly) = 0;
		virtual void		UnmountPack(const CString &root) = 0;
		virtual void		UnmountPack(CFilePack *pack) = 0;
		virtual void		UnmountAllPacks() = 0;
		virtual PFilePack	FindPack(const CString &root) = 0;
		virtual PFilePack	MountPackIFN(const CString &root, const CString &mountPath, bool readOnly) = 0;
		virtual void		AddPackListener(FPackListener callback, void *userData) = 0;
		virtual void		RemovePackListener(FPackListener callback, void *userData) = 0;
		virtual PFilePack	DefaultPack() = 0;
		virtual void		SetDefaultPack(const PFilePack &pack) = 0;
		// Changes whenever a virtual path may come to resolve elsewhere: a pack
		// mounted or unmounted, a file created, deleted, moved or copied through
		// this file system. A resolution made under one value holds while the
		// value lasts (changes made behind the file system's back excepted).
		// 0: no such count is kept, so no resolution may be kept either.
		virtual u32			ResolutionGeneration() const { return 0; }
		// The path the operating system knows a physical path by: what a
		// program outside the runtime (a bake command) is handed. A back end
		// whose physical paths are the system's gives the path as it is.
		virtual CString		SystemPath(const CString &physicalPath) const { return physicalPath; }
		// A new file beside `target`, open for writing: created afresh under a
		// name of its own (File::SiblingPath), never a file or link already
		// there, which is left as it is and never followed. `outPath` is its
		// path, of the target's kind (physical or virtual). Null when none can
		// be made (no folder, no right), with the reason logged.
		virtual PFileStream	OpenNewSibling(const CString &target, bool physical, CString &outPath) = 0;
		// What the path names (virtual: resolved for reading), by this file
		// system's own test: what a caller that deletes only regular files
		// asks first, whatever form its paths take ("res://" ones too).
		virtual EFileKind	FileKind(const CString &path, bool physical) = 0;
	};

	class CFileSystemBase : public IFileSystem
	{
	public:
		CFileSystemBase() = default;
		~CFileSystemBase() override;

		PFileStream	OpenStream(const CString &path, EOpenMode mode, bool physical) override = 0;
		PFileStream	OpenStream(const SFilePackPath &path, EOpenMode mode) override;
		u8			*Bufferize(const CString &path, u32 *outSize, bool physical) override;
		u8			*Bufferize(const SFilePackPath &path, u32 *outSize) override;
		CString		BufferizeToString(const CString &path, bool physical) override;
		CString		BufferizeToString(const SFilePackPath &path) override;
		bool		FileTimestamps(const CString &path, SFileTimes &outTimes, bool physical) override;
		bool		FileTimestamps(const SFilePackPath &path, SFileTimes &outTimes) override;
		bool		Exists(const CString &path, bool physical) override = 0;
		bool		Exists(const SFilePackPath &path) override;
		bool		FileDelete(const CString &path, bool physical) override = 0;
		bool		FileDelete(const SFilePackPath &path) override;
		bool		FileCopy(const CString &source, const CString &destination, bool physical) override = 0;
		bool		FileCopy(const SFilePackPath &source, const SFilePackPath &destination) override;
		// Deletes the source only after a complete copy; when that delete fails
		// the copy is deleted again and the result is false.
		bool		FileMove(const CString &source, const CString &destination, bool physical) override;
		bool		FileMove(const SFilePackPath &source, const SFilePackPath &destination) override;
		bool		DirectoryDelete(const CString &path, bool physical) override = 0;
		bool		DirectoryDelete(const SFilePackPath &path) override;
		bool		DirectoryDeleteRecursive(const CString &path, bool physical) override;
		bool		DirectoryDeleteRecursive(const SFilePackPath &path) override;
		CString		VirtualPath(const CString &physicalPath, PFilePack *outPack) override;
		CString		VirtualPath_Pure(const CString &physicalPath, PFilePack *outPack) override;
		CString		PhysicalPath(const CString &virtualPath, EOpenMode mode, PFilePack *outPack) override;
		CString		PhysicalPath_Pure(const CString &virtualPath, EOpenMode mode, PFilePack *outPack) override;
		TMemoryView<const PFilePack>	MountedPacks() const override { return m_ActivePacks.View(); }
		PFilePack	MountPack(const CString &root, const CString &mountPath, bool readOnly) override;
		void		UnmountPack(const CString &root) override;
		void		UnmountPack(CFilePack *pack) override;
		void		UnmountAllPacks() override;
		PFilePack	FindPack(const CString &root) override;
		PFilePack	MountPackIFN(const CString &root, const CString &mountPath, bool readOnly) override;
		void		AddPackListener(FPackListener callback, void *userData) override;
		void		RemovePackListener(FPackListener callback, void *userData) override;
		PFilePack	DefaultPack() override;
		void		SetDefaultPack(const PFilePack &pack) override { m_DefaultPack = pack; }
		u32			ResolutionGeneration() const override { return __atomic_load_n(&m_Generation, __ATOMIC_ACQUIRE); }
		// For back ends that cannot create a file exclusively: the first
		// sibling name no file holds, opened with Open_Write. A link made at
		// that name between the test and the open would still be followed.
		PFileStream	OpenNewSibling(const CString &target, bool physical, CString &outPath) override;

	protected:
		// For the back ends, after a file was created, deleted, moved or copied.
		void		_PathsChanged()
		{
			// Never 0, which would mean that no count is kept.
			if (__atomic_add_fetch(&m_Generation, 1u, __ATOMIC_ACQ_REL) == 0)
				__atomic_add_fetch(&m_Generation, 1u, __ATOMIC_ACQ_REL);
		}

	private:
		struct SListener
		{
			FPackListener	m_Callback;
			void			*m_UserData;
			bool	operator==(const SListener &o) const { return m_Callback == o.m_Callback && m_UserData == o.m_UserData; }
		};

		void		_RebuildActivePacks();
		void		_NotifyListeners(CFilePack *pack, u32 event);

		TArray<PFilePack>	m_Registry;
		TArray<PFilePack>	m_MountedPacks;
		TArray<PFilePack>	m_ActivePacks;
		PFilePack			m_DefaultPack;
		CRWLock				m_ListenersLock;
		TArray<SListener>	m_Listeners;
		u32					m_Generation = 1;
	};

	//----------------------------------------------------------------------------
	// Walks a directory tree and reports its entries. With flag bit 3 the root is
	// a physical path and entries are reported by their physical paths;
	// otherwise every active pack is walked and entries come by virtual path,
	// once per pack holding them. Entries whose path would not fit in the
	// 2048-byte buffer are skipped.

	class CFileDirectoryWalker
	{
	public:
		enum : u32
		{
			Flag_NoFiles = 1u << 0,
			Flag_PhysicalRoot = 1u << 3,
		};
		static constexpr u32	kPathBufferSize = 2048;

		// Receives an entry's whole physical path; null function accepts all.
		struct SFilter
		{
			void	*m_Object = nullptr;
			bool	(*m_Function)(void *object, const char *path) = nullptr;

			bool	Accepts(const char *path) const { return m_Function == nullptr || m_Function(m_Object, path); }
		};

		// A null file system means the installed controller.
		CFileDirectoryWalker(IFileSystem *fileSystem, const CString &root, u32 flags = 0);
		virtual ~CFileDirectoryWalker() = default;

		// path: the entry as reported; nameSlash: index in it of the '/' before
		// the entry's name.
		virtual void	OnFile(CFilePack *pack, const char *path, u32 nameSlash) {}
		// Whether to walk into the directory.
		virtual bool	OnDirectory(CFilePack *pack, const char *path, u32 nameSlash) { return false; }

		void			Walk();

		IFileSystem		*m_FileSystem;
		CString			m_Root;
		u32				m_Flags;
		SFilter			m_FileFilter;
		SFilter			m_DirectoryFilter;
	};

	class CRecursiveDirectoryDeleter : public CFileDirectoryWalker
	{
	public:
		CRecursiveDirectoryDeleter(IFileSystem *fileSystem, const CString &root, u32 flags);

		void	OnFile(CFilePack *pack, const char *path, u32 nameSlash) override;
		bool	OnDirectory(CFilePack *pack, const char *path, u32 nameSlash) override;

		bool	Result() const { return m_Result; }

	private:
		bool	m_Result = true;
	};

	//----------------------------------------------------------------------------
	// A file written whole or not at all: its bytes go to a new file beside
	// the target (IFileSystem::OpenNewSibling), which Commit moves over the
	// target once they are all written. A write that fails, or is left
	// without Commit, deletes that new file: the target keeps its old bytes,
	// and a process killed meanwhile leaves at most the hidden new file, never
	// a target cut short.

	class CFileReplacement : public CNonCopyable
	{
	public:
		CFileReplacement(IFileSystem *fileSystem, const CString &target, bool physical);
		~CFileReplacement();		// Discard, unless committed

		// Null when no file could be made beside the target (the reason logged).
		CFileStream		*Stream() const { return m_Stream.Get(); }
		// Flushes and closes the stream, then moves the file over the target;
		// false (the file deleted, the target as it was) when a step fails.
		bool			Commit();
		// Closes and deletes the new file.
		void			Discard();

	private:
		IFileSystem		*m_FileSystem;
		CString			m_Target;
		CString			m_Path;		// the new file, of the target's kind
		bool			m_Physical;
		PFileStream		m_Stream;
	};

	//----------------------------------------------------------------------------

	namespace File
	{
		// The name of a new file beside `target`: hidden, after the target, this
		// process and a serial ("<folder>/.<name>.<pid>.<serial>.part"), so that
		// files written at once by several processes, or threads, never share
		// one, and a name left by a killed writer is plain to see.
		CString			SiblingPath(CStringView target, u32 serial);
		// A serial for SiblingPath, a new one at every call in the process.
		u32				NextSiblingSerial();

		typedef IFileSystem	*(*FFileSystemFactory)();

		// The installed controller; null (with an error) outside the module's life.
		IFileSystem		*DefaultFileSystem();
		// Null installs the built-in factory (a CFileSystem_LibC).
		void			SetFileSystemFactory(FFileSystemFactory factory);
		// Null creates one through the factory. The previous controller is destroyed.
		void			SetDefaultFileSystem(IFileSystem *fileSystem);
		// Destroys a controller made by a factory (an object allocation).
		void			DestroyFileSystem(IFileSystem *fileSystem);
	}
}
