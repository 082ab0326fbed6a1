// File packs, path resolution and the storage-independent half of the file
// system (CFileSystemBase).
#include "kr_file.h"

#include "kr_path.h"
#include "kr_log.h"
#include "kr_profiler_scope.h"
#include "kr_string_raw.h"

#include <cstring>
#include <strings.h>

namespace Flarewisp
{
	//----------------------------------------------------------------------------

	u32	File::AccessFlags(EOpenMode mode)
	{
		// Both tables here are indexed by the numeric value of the mode, so their entries must
		// keep the order of EOpenMode. Index 1 (read and write, "rb+") lacks Access_Create, which
		// is why a path lookup in that mode needs an existing file. A value of 4 or more falls
		// back to plain reading.
		static const u32	kFlags[4] = { Access_Read, Access_Read | Access_Write, Access_Write | Access_Create, Access_Read | Access_Write | Access_Create };
		return u32(mode) < 4 ? kFlags[mode] : Access_Read;
	}

	const char	*File::ModeString(EOpenMode mode)
	{
		static const char	*const kModes[4] = { "rb", "rb+", "wb", "wb+" };
		return u32(mode) < 4 ? kModes[mode] : "rb";
	}

	void	SFileTimes::Merge(const SFileTimes &other)
	{
		// A creation time of 0 marks a record that was never filled in. The other record is then
		// taken whole, and an unfilled other record changes nothing.
		if (m_Creation == 0)
		{
			*this = other;
			return;
		}
		if (other.m_Creation == 0)
			return;
		m_Creation = m_Creation < other.m_Creation ? m_Creation : other.m_Creation;
		m_LastAccess = other.m_Creation;
		m_LastWrite = other.m_Creation;
	}

	SFileTimes	SFileTimes::Min(const SFileTimes &a, const SFileTimes &b)
	{
		// An unset record must not take part in the comparison, or its 0 would always be the
		// smallest time. When both are set, the chosen creation time fills the three fields of the
		// result.
		if (a.m_Creation == 0)
			return b;
		if (b.m_Creation == 0)
			return a;
		const u64	t = a.m_Creation < b.m_Creation ? a.m_Creation : b.m_Creation;
		return SFileTimes{ t, t, t };
	}

	SFileTimes	SFileTimes::Max(const SFileTimes &a, const SFileTimes &b)
	{
		if (a.m_Creation == 0)
			return b;
		if (b.m_Creation == 0)
			return a;
		const u64	t = a.m_Creation > b.m_Creation ? a.m_Creation : b.m_Creation;
		return SFileTimes{ t, t, t };
	}

	//----------------------------------------------------------------------------

	namespace
	{
		CString	WithTrailingSlash(const CString &path)
		{
			// An empty path stays empty instead of becoming "/". For a mount path, empty means
			// that the pack's files appear without a prefix, and PhysicalPath_Pure tests for just
			// that.
			if (path.Empty() || path.Data()[path.Length() - 1] == '/')
				return path;
			return path + "/";
		}

		// Whether `text` begins with `prefix`, ignoring ASCII case.
		bool	StartsWithNoCase(CStringView text, CStringView prefix)
		{
			return prefix.Length() <= text.Length() && (prefix.Length() == 0 || strncasecmp(text.Data(), prefix.Data(), prefix.Length()) == 0);
		}
	}

	// The root is stored in two forms. m_Root is compared and joined, while m_RootWithSlash serves
	// prefix tests: with the slash, the root "/data" matches "/data/a" but not "/database/a".
	CFilePack::CFilePack(const CString &root, const CString &mountPath)
	:	m_Root(root)
	,	m_RootWithSlash(WithTrailingSlash(root))
	,	m_MountPath(WithTrailingSlash(mountPath))
	{
	}

	SFilePackPath::SFilePackPath(const PFilePack &pack, const CString &path)
	:	m_Pack(pack)
	,	m_Path(path)
	{
		CFilePath::Purify(m_Path);
	}

	CString	SFilePackPath::FullPath() const
	{
		// Without a pack the path is handed back as it stands, and the overloads taking an
		// SFilePackPath then use it as a physical path.
		if (m_Pack == nullptr)
			return m_Path;
		// Resolve and FromPhysicalPath keep the virtual path, mount path
		// included; the pack's files lie under its root without it.
		const CStringView	mount = m_Pack->MountPath().View();
		// With root "/data" and mount path "Lib/", the path "Lib/a.txt" loses its 4 leading
		// characters and becomes "/data/a.txt". A path without the mount prefix is taken as
		// relative to the root.
		if (!mount.Empty() && StartsWithNoCase(m_Path.View(), mount))
			return m_Pack->RootWithSlash() + CString(CStringView(m_Path.Data() + mount.Length(), m_Path.Length() - mount.Length()));
		return m_Pack->RootWithSlash() + m_Path;
	}

	// Pack lookups work on purified paths; empty when there is nothing to look up.
	static CString	_PureLookupPath(const CString &path, const IFileSystem *fileSystem)
	{
		// The empty result makes both callers return before they use the file system pointer, so a
		// null file system ends as an empty pack path.
		if (fileSystem == nullptr)
			return CString();
		CString	pure = path;
		CFilePath::Purify(pure);
		return pure;
	}

	SFilePackPath	SFilePackPath::Resolve(const CString &path, IFileSystem *fileSystem)
	{
		SFilePackPath	result;
		const CString	pure = _PureLookupPath(path, fileSystem);
		if (pure.Empty())
			return result;
		PFilePack	pack;
		// Open_Read carries no create flag, so the lookup succeeds only for something that exists
		// in an active pack. The physical path it returns serves just as that test; the virtual
		// path is what gets stored.
		if (!fileSystem->PhysicalPath_Pure(pure, Open_Read, &pack).Empty() && pack != nullptr)
		{
			result.m_Pack = pack;
			result.m_Path = pure;
		}
		return result;
	}

	SFilePackPath	SFilePackPath::FromPhysicalPath(const CString &path, IFileSystem *fileSystem)
	{
		SFilePackPath	result;
		const CString	pure = _PureLookupPath(path, fileSystem);
		if (pure.Empty())
			return result;
		PFilePack	pack;
		// This direction compares the path with the pack roots as text and does not ask whether
		// the file exists, unlike Resolve.
		CString		virtualPath = fileSystem->VirtualPath_Pure(pure, &pack);
		if (!virtualPath.Empty())
		{
			result.m_Pack = pack;
			result.m_Path = virtualPath;
		}
		return result;
	}

	//----------------------------------------------------------------------------
	// CFileSystemBase

	CFileSystemBase::~CFileSystemBase()
	{
		// The references are dropped directly, so pack listeners get no event here.
		// UnmountAllPacks is the way to take packs down with notifications.
		m_DefaultPack.Clear();
		m_ActivePacks.Clear();
		m_MountedPacks.Clear();
		m_Registry.Clear();
	}

	PFileStream	CFileSystemBase::OpenStream(const SFilePackPath &path, EOpenMode mode)
	{
		if (path.Empty())
			return nullptr;
		// The pack has already been chosen, so the full path is opened as physical and the search
		// through the active packs is not repeated.
		return OpenStream(path.FullPath(), mode, true);
	}

	u8	*CFileSystemBase::Bufferize(const CString &path, u32 *outSize, bool physical)
	{
		QW_PROFILE_SCOPE("Bufferize");
		if (path.Empty())
			return nullptr;
		const CString	copy = path;
		PFileStream		stream = OpenStream(copy, Open_Read, physical);
		if (stream == nullptr)
			return nullptr;
		u32	size = 0;
		u8	*buffer = stream->Bufferize(&size);
		// The size is written only on success; after a failure the caller's variable keeps its old
		// value, so the returned pointer is what must be tested.
		if (buffer != nullptr && outSize != nullptr)
			*outSize = size;
		stream->Close();
		return buffer;
	}

	u8	*CFileSystemBase::Bufferize(const SFilePackPath &path, u32 *outSize)
	{
		if (path.Empty())
			return nullptr;
		return Bufferize(path.FullPath(), outSize, true);
	}

	CString	CFileSystemBase::BufferizeToString(const CString &path, bool physical)
	{
		QW_PROFILE_SCOPE("BufferizeToString");
		if (path.Empty())
			return CString();
		const CString	copy = path;
		PFileStream		stream = OpenStream(copy, Open_Read, physical);
		if (stream == nullptr)
			return CString();
		// An empty string can mean an empty file as well as a failed open or read. Callers that
		// must tell these apart need Bufferize, which returns null on failure.
		CString	text = stream->BufferizeToString();
		stream->Close();
		return text;
	}

	CString	CFileSystemBase::BufferizeToString(const SFilePackPath &path)
	{
		if (path.Empty())
			return CString();
		return BufferizeToString(path.FullPath(), true);
	}

	bool	CFileSystemBase::FileTimestamps(const CString &path, SFileTimes &outTimes, bool physical)
	{
		// The times come from an opened stream, so a file that cannot be opened for reading gives
		// false and leaves outTimes as it was.
		PFileStream	stream = OpenStream(path, Open_Read, physical);
		if (stream == nullptr)
			return false;
		stream->Timestamps(outTimes);
		stream->Close();
		return true;
	}

	bool	CFileSystemBase::FileTimestamps(const SFilePackPath &path, SFileTimes &outTimes)
	{
		return !path.Empty() && FileTimestamps(path.FullPath(), outTimes, true);
	}

	// These four forms share one pattern: an empty pack path gives false before any disk access,
	// and any other is turned into a physical path for the overload taking a string.
	bool	CFileSystemBase::Exists(const SFilePackPath &path) { return !path.Empty() && Exists(path.FullPath(), true); }
	bool	CFileSystemBase::FileDelete(const SFilePackPath &path) { return !path.Empty() && FileDelete(path.FullPath(), true); }
	bool	CFileSystemBase::DirectoryDelete(const SFilePackPath &path) { return !path.Empty() && DirectoryDelete(path.FullPath(), true); }
	bool	CFileSystemBase::DirectoryDeleteRecursive(const SFilePackPath &path) { return !path.Empty() && DirectoryDeleteRecursive(path.FullPath(), true); }

	bool	CFileSystemBase::FileCopy(const SFilePackPath &source, const SFilePackPath &destination)
	{
		return FileCopy(source.FullPath(), destination.FullPath(), true);
	}

	bool	CFileSystemBase::FileMove(const CString &source, const CString &destination, bool physical)
	{
		// Without this test, a move onto itself would copy the file over itself and then delete
		// the one copy there is.
		if (source == destination)
			return true;
		// FileCopy only succeeds once every byte is in the destination, so the
		// source is never lost to a partial copy.
		if (!FileCopy(source, destination, physical))
			return false;
		if (FileDelete(source, physical))
			return true;
		// The source could not be deleted, so the new copy is taken away again; otherwise a move
		// reported as failed would leave the file in two places.
		FileDelete(destination, physical);
		return false;
	}

	bool	CFileSystemBase::FileMove(const SFilePackPath &source, const SFilePackPath &destination)
	{
		return FileMove(source.FullPath(), destination.FullPath(), true);
	}

	bool	CFileSystemBase::DirectoryDeleteRecursive(const CString &path, bool physical)
	{
		// The walk empties the directory first, and the directory itself goes afterwards.
		CRecursiveDirectoryDeleter	deleter(this, path, physical ? u32(CFileDirectoryWalker::Flag_PhysicalRoot) : 0u);
		deleter.Walk();
		// The removal is tried even when something inside could not be deleted, which is why its
		// result is stored before the two are combined. True means that the contents and the
		// directory both went.
		const bool	self = DirectoryDelete(path, physical);
		return deleter.Result() && self;
	}

	CString	CFileSystemBase::VirtualPath(const CString &physicalPath, PFilePack *outPack)
	{
		CString	pure = physicalPath;
		CFilePath::Purify(pure);
		return VirtualPath_Pure(pure, outPack);
	}

	CString	CFileSystemBase::VirtualPath_Pure(const CString &physicalPath, PFilePack *outPack)
	{
		// Clearing the output first means that a caller reusing its variable never sees a pack
		// from an earlier lookup after a failure.
		if (outPack != nullptr)
			*outPack = nullptr;
		if (physicalPath.Empty())
			return CString();
		const CStringView	path = physicalPath.View();
		// The search runs from the last pack to the first, so where roots are nested or equal, the
		// pack mounted later wins.
		for (u32 i = m_ActivePacks.Count(); i-- > 0; )
		{
			CFilePack	*pack = m_ActivePacks[i].Get();
			const CStringView	prefix = pack->RootWithSlash().View();
			if (!StartsWithNoCase(path, prefix))
				continue;
			// The mount path is empty or ends with '/', so the rest can be appended directly. With
			// root "/data" and mount path "Lib/", "/data/tex/a.png" becomes "Lib/" plus
			// "tex/a.png".
			CString	result = pack->MountPath();
			result.AppendN(path.Data() + prefix.Length(), path.Length() - prefix.Length());
			CFilePath::Purify(result);
			if (outPack != nullptr)
				*outPack = pack;
			return result;
		}
		return CString();
	}

	CString	CFileSystemBase::PhysicalPath(const CString &virtualPath, EOpenMode mode, PFilePack *outPack)
	{
		CString	pure = virtualPath;
		CFilePath::Purify(pure);
		return PhysicalPath_Pure(pure, mode, outPack);
	}

	// Looks for the pack that should serve a purified virtual path, and gives an empty string if
	// none can. An existing file in the pack mounted last is preferred; modes that create may also
	// settle on the default pack for a file that does not exist yet. outPack is set only together
	// with a non-empty result.
	CString	CFileSystemBase::PhysicalPath_Pure(const CString &virtualPath, EOpenMode mode, PFilePack *outPack)
	{
		if (outPack != nullptr)
			*outPack = nullptr;
		const u32	access = File::AccessFlags(mode);
		// A path that climbs above its pack would reach files no pack exposes.
		if (virtualPath.Empty() || CFilePath::ClimbsAboveRoot(virtualPath.View()))
			return CString();
		const PFilePack		defaultPack = DefaultPack();
		const CStringView	path = virtualPath.View();
		CString				result;
		PFilePack			taken;
		// Going backwards lets a pack mounted later override files of the same name in earlier
		// ones.
		for (u32 i = m_ActivePacks.Count(); i-- > 0; )
		{
			CFilePack	*pack = m_ActivePacks[i].Get();
			CStringView	rest = path;
			const CStringView	mount = pack->MountPath().View();
			if (!mount.Empty())
			{
				// The mount path ends with '/'; a pure path never does, so the path
				// may also be the mount path itself without its slash.
				const CStringView	bare(mount.Data(), mount.Length() - 1);
				// With the mount path "Lib/", the path "Lib" has no slash to match, yet it names
				// the pack's root. An empty rest makes the candidate that root itself.
				if (path.Length() == bare.Length() && StartsWithNoCase(path, bare))
					rest = CStringView();
				else if (StartsWithNoCase(path, mount))
					rest = CStringView(path.Data() + mount.Length(), path.Length() - mount.Length());
				else
					continue;
			}
			CString	candidate = pack->Root();
			CFilePath::JoinString(candidate, CString(rest));
			bool	take;
			// A new file cannot be found by looking for it, so in the default pack an existing
			// directory is enough. Other packs must already hold the file, in which case a
			// creating mode overwrites it there. Roots are compared instead of pointers, so a
			// second pack on the same root under another mount path counts too.
			if ((access & File::Access_Create) != 0 && defaultPack != nullptr && pack->Root() == defaultPack->Root())
			{
				CStringView	directory = CFilePath::DirectoryView(candidate.View());
				// DirectoryView gives nothing for "/a.txt", because the slash is at index 0. The
				// directory to test is then "/", not an empty path.
				if (directory.Empty() && candidate.Data() != nullptr && candidate.Data()[0] == '/')
					directory = CStringView("/", 1);
				take = Exists(CString(directory), true);
			}
			else
				take = Exists(candidate, true);
			if (take)
			{
				result = candidate;
				taken = pack;
				break;
			}
		}
		// No pack took the path, for instance because its directory does not exist yet. A creating
		// mode still gets a location under the default pack's root, while reading and "rb+" end up
		// empty.
		if (result.Empty() && (access & File::Access_Create) != 0 && defaultPack != nullptr)
		{
			result = defaultPack->Root();
			CFilePath::JoinString(result, virtualPath);
			taken = defaultPack;
		}
		if (result.Empty())
			return CString();
		// The check follows the search on purpose: if a read-only pack holds the file, a write is
		// refused and does not slip through to an earlier pack. taken is set wherever result is,
		// so it is not null here.
		if (taken->ReadOnly() && (access & File::Access_Write) != 0)
			return CString();
		if (outPack != nullptr)
			*outPack = taken;
		return result;
	}

	// A pack set explicitly comes first, then the one mounted last. The result is null when
	// nothing is mounted, and callers have to test for that.
	PFilePack	CFileSystemBase::DefaultPack()
	{
		if (m_DefaultPack != nullptr)
			return m_DefaultPack;
		return m_ActivePacks.Empty() ? PFilePack() : m_ActivePacks.Last();
	}

	void	CFileSystemBase::_RebuildActivePacks()
	{
		_PathsChanged();
		// Mount order is kept, because the lookups depend on it for priority. Mounting and
		// unmounting both end here, so the active list must not be edited elsewhere without the
		// same care.
		m_ActivePacks.Clear();
		m_ActivePacks.Reserve(m_MountedPacks.Count());
		for (const PFilePack &pack : m_MountedPacks)
		{
			if (!m_ActivePacks.Contains(pack))
				m_ActivePacks.PushBack(pack);
		}
	}

	void	CFileSystemBase::_NotifyListeners(CFilePack *pack, u32 event)
	{
		// The read lock is held while the callbacks run. A callback must therefore not add or
		// remove listeners, since that takes the same lock for writing. Event 0 announces a pack
		// and event 1 its departure.
		TReadLockScope<CRWLock>	lock(m_ListenersLock);
		for (const SListener &listener : m_Listeners)
			listener.m_Callback(listener.m_UserData, pack, event);
	}

	PFilePack	CFileSystemBase::MountPack(const CString &root, const CString &mountPath, bool readOnly)
	{
		CString	pureRoot = root;
		CFilePath::Purify(pureRoot);
		const CString	mount = WithTrailingSlash(mountPath);
		PFilePack		pack;
		for (const PFilePack &p : m_Registry)
		{
			// Root and mount path together identify a pack, so one root may be mounted twice under
			// different mount paths. The root is purified before the comparison because registered
			// roots were stored that way.
			if (p->Root() == pureRoot && p->MountPath() == mount)
			{
				pack = p;
				break;
			}
		}
		if (pack == nullptr)
		{
			pack = Mem::New<CFilePack>(pureRoot, mount);
			if (pack == nullptr || m_Registry.PushBack(pack) == kInvalidIndex)
				return nullptr;
			// Listeners hear of a pack when it enters the registry. Mounting one that stayed
			// registered gives no second event.
			_NotifyListeners(pack.Get(), 0);
		}
		// A pack that is already mounted keeps its place, so mounting it again does not raise its
		// priority. Its read-only flag does take the newest request.
		if (!m_MountedPacks.Contains(pack) && m_MountedPacks.PushBack(pack) == kInvalidIndex)
			return nullptr;
		pack->m_ReadOnly = readOnly;
		_RebuildActivePacks();
		return pack;
	}

	void	CFileSystemBase::UnmountPack(CFilePack *pack)
	{
		if (pack == nullptr)
			return;
		// The lists may hold the last references to the pack. This one keeps it alive for the
		// listeners and until the active list has been rebuilt.
		const PFilePack	keepAlive = pack;
		m_MountedPacks.RemoveElement(keepAlive);
		// A non-zero m_KeepRegistered leaves the pack in the registry, where MountPack and
		// FindPack still find it, and its listeners are not told that it left.
		if (pack->m_KeepRegistered == 0)
		{
			const u32	index = m_Registry.IndexOf(keepAlive);
			if (index != kInvalidIndex)
			{
				// The event goes out before the removal, so listeners still see the pack in the
				// registry and in the active list.
				_NotifyListeners(pack, 1);
				m_Registry.RemoveUnordered(index);
			}
		}
		_RebuildActivePacks();
	}

	void	CFileSystemBase::UnmountPack(const CString &root)
	{
		CString	pureRoot = root;
		CFilePath::Purify(pureRoot);
		for (u32 i = m_MountedPacks.Count(); i-- > 0; )
		{
			// More than one pack can share the root, so the loop goes on after a match. The index
			// is tested again because unmounting shortens the list and calls listeners in between.
			if (i < m_MountedPacks.Count() && m_MountedPacks[i]->Root() == pureRoot)
			{
				const PFilePack	pack = m_MountedPacks[i];
				UnmountPack(pack.Get());
			}
		}
	}

	void	CFileSystemBase::UnmountAllPacks()
	{
		m_DefaultPack.Clear();
		// The list shrinks inside UnmountPack, so the last element is fetched anew on each pass
		// instead of iterating over the list.
		while (!m_MountedPacks.Empty())
		{
			const PFilePack	pack = m_MountedPacks.Last();
			UnmountPack(pack.Get());
		}
		m_MountedPacks.Clear();
		m_ActivePacks.Clear();
		// Packs held by m_KeepRegistered survive the loop and are dropped here, without event 1
		// for their listeners.
		m_Registry.Clear();
	}

	PFilePack	CFileSystemBase::FindPack(const CString &root)
	{
		CString	pureRoot = root;
		CFilePath::Purify(pureRoot);
		// The search covers the registry, not the mounted list, so it can return a pack that is
		// registered but unmounted. The mount path is ignored and the first match wins.
		for (const PFilePack &p : m_Registry)
		{
			if (p->Root() == pureRoot)
				return p;
		}
		return nullptr;
	}

	PFilePack	CFileSystemBase::MountPackIFN(const CString &root, const CString &mountPath, bool readOnly)
	{
		PFilePack	found = FindPack(root);
		if (found == nullptr)
			return MountPack(root, mountPath, readOnly);
		// A pack found by its root is returned as it is. A different mount path is logged but not
		// applied, and readOnly has an effect only when the pack is newly mounted.
		const CString	requested = WithTrailingSlash(mountPath);
		if (found->MountPath() != requested)
		{
			QW_LOG_ERROR(File::LogClass(), "mismatching virtual mount paths between already loaded pack and load request: \"%s\"(loaded) vs \"%s\"(request)",
						 found->MountPath().Str(), requested.Str());
		}
		return found;
	}

	void	CFileSystemBase::AddPackListener(FPackListener callback, void *userData)
	{
		if (callback == nullptr)
			return;
		{
			TWriteLockScope<CRWLock>	lock(m_ListenersLock);
			if (m_Listeners.PushBack(SListener{ callback, userData }) == kInvalidIndex)
				return;
		}
		// The new listener is told of the packs that are already active, as if it had been there
		// when they arrived. This happens after the lock is released, so the callback does not run
		// under it.
		for (const PFilePack &pack : m_ActivePacks)
			callback(userData, pack.Get(), 0);
	}

	void	CFileSystemBase::RemovePackListener(FPackListener callback, void *userData)
	{
		{
			TWriteLockScope<CRWLock>	lock(m_ListenersLock);
			const u32	index = m_Listeners.IndexOf(SListener{ callback, userData });
			if (index == kInvalidIndex)
				return;
			m_Listeners.RemoveUnordered(index);
		}
		// The mirror of AddPackListener: event 1 for the active packs lets the listener undo what
		// it set up for them.
		for (const PFilePack &pack : m_ActivePacks)
			callback(userData, pack.Get(), 1);
	}

	//----------------------------------------------------------------------------
	// Directory walks

	CFileDirectoryWalker::CFileDirectoryWalker(IFileSystem *fileSystem, const CString &root, u32 flags)
	:	m_FileSystem(fileSystem != nullptr ? fileSystem : File::DefaultFileSystem())
	,	m_Root(root)
	,	m_Flags(flags)
	{
	}

	// A physical root is walked once, with no pack. Otherwise the root is virtual and the walk is
	// repeated under each mounted pack, so a file present in two packs can be reported twice.
	void	CFileDirectoryWalker::Walk()
	{
		if (m_FileSystem == nullptr)
			return;
		CFilePath::Purify(m_Root);
		char		buffer[kPathBufferSize];
		const u32	rootLength = m_Root.Length();
		if ((m_Flags & Flag_PhysicalRoot) != 0)
		{
			// The buffer must still take a slash and the terminating zero after the root. A root
			// that is too long ends the walk without reporting anything.
			if (rootLength > kPathBufferSize - 4)
				return;
			memcpy(buffer, m_Root.Str(), rootLength);
			u32	length = rootLength;
			if (length == 0 || buffer[length - 1] != '/')
				buffer[length++] = '/';
			buffer[length] = '\0';
			m_FileSystem->WalkDirectory(buffer, 0, length, *this, nullptr);
			return;
		}
		const bool	topLevel = m_Root.Empty() || m_Root == "/";
		const TMemoryView<const PFilePack>	packs = m_FileSystem->MountedPacks();
		for (u32 i = 0; i < packs.Count(); ++i)
		{
			CFilePack		*pack = packs[i].Get();
			const CString	&packRoot = pack->Root();
			// Counts the slash after the pack root, then a closing slash and the terminating zero.
			// For "/data" and "tex" that is 5 + 1 + 3 + 2 = 11, which is "/data/tex/" with its
			// zero. A pack that does not fit is skipped and the others are still walked.
			const u32		needed = packRoot.Length() + 1 + (topLevel ? 0 : rootLength) + 2;
			if (needed > kPathBufferSize)
				continue;
			u32	length = 0;
			memcpy(buffer, packRoot.Str(), packRoot.Length());
			length = packRoot.Length();
			buffer[length++] = '/';
			// Marks where the part below the pack's root begins. In "/data/tex/" it is 6, so the
			// text from there on is "tex/". The physical walk passes 0 instead.
			const u32	reportedStart = length;
			if (!topLevel)
			{
				memcpy(buffer + length, m_Root.Str(), rootLength);
				length += rootLength;
				if (buffer[length - 1] != '/')
					buffer[length++] = '/';
			}
			buffer[length] = '\0';
			m_FileSystem->WalkDirectory(buffer, reportedStart, length, *this, pack);
		}
	}

	CRecursiveDirectoryDeleter::CRecursiveDirectoryDeleter(IFileSystem *fileSystem, const CString &root, u32 flags)
	:	CFileDirectoryWalker(fileSystem, root, flags)
	{
	}

	void	CRecursiveDirectoryDeleter::OnFile(CFilePack *pack, const char *path, u32 nameSlash)
	{
		const bool	physical = (m_Flags & Flag_PhysicalRoot) != 0;
		// The delete stands first in the expression so that it still runs after an earlier
		// failure. Once m_Result is false it stays false.
		m_Result = m_FileSystem->FileDelete(CString(path), physical) && m_Result;
	}

	bool	CRecursiveDirectoryDeleter::OnDirectory(CFilePack *pack, const char *path, u32 nameSlash)
	{
		const bool		physical = (m_Flags & Flag_PhysicalRoot) != 0;
		const CString	directory(path);
		// The nested deleter gets the same flags, so it reads the path in the same way, physical
		// or virtual, as this one reported it. It must finish before DirectoryDelete, which comes
		// after the contents are gone.
		CRecursiveDirectoryDeleter	nested(m_FileSystem, directory, m_Flags);
		nested.Walk();
		const bool	removed = m_FileSystem->DirectoryDelete(directory, physical);
		m_Result = nested.Result() && removed && m_Result;
		// The nested walk has already dealt with the contents, so nothing is left here for the
		// outer walk to enter.
		return false;
	}
}
