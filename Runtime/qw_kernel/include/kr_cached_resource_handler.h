// TCachedResourceHandler: the resource-handler skeleton shared by the types
// that cache one resource per file: a map from the file's full path to the
// resource and a count of loads not yet matched by an unload.
//
// - Load finds the cached resource, or reads the file outside the lock and
//   caches it; LoadPackPath does the same for a file already resolved. With m_KeepFailed a file that does not load gives an empty
//   resource (logged), cached like any other; a later load of that path, a
//   forced reload or a change broadcast reads the file again into the very
//   same object, so every holder keeps its pointer.
// - A reload exchanges the contents under the handler's lock; the reload
//   listeners are called with no handler lock held (before and after the
//   exchange), so they may load, unload or take their own locks.
// - Unload lowers the count of the resource's entry and forgets the entry at
//   0; a resource this handler does not hold is ignored. A reverse map from
//   each resource to its key finds the entry at once.
// - A requested path is resolved to its file once: the resolution is kept
//   while the file system's ResolutionGeneration stays the same (a pack
//   mounted or unmounted, a file created or deleted through it changes it),
//   and a change broadcast forgets every kept resolution. A file system that
//   keeps no generation is asked on every load.
//
// _Traits gives the type's parts, all static:
//   TRefPtr<T>	LoadFile(IFileSystem*, const SFilePackPath&, CMessageStream&)	null when it does not load
//   TRefPtr<T>	CreateEmpty()
//   bool		Empty(const T&)
//   void		SwapContents(T &cached, T &fresh)
//   void		Clear(T&)
//   void		OnReloading(T&), OnReloaded(T&)				the listener broadcasts
//   u32		LogClass()
//   const char	*TypeName()										"mesh", "image", ...
//   bool		kEmptyIsFailure									an empty result without m_KeepFailed gives null
// and may give
//   void		OnCached(T&)									under the handler's lock, when contents read outside
//																it become the cached ones (a new entry or an exchange):
//																brings them up to what changed during the read
#pragma once

#include "kr_containers_hash.h"
#include "kr_file.h"
#include "kr_locks.h"
#include "kr_log.h"
#include "kr_mem.h"
#include "kr_path.h"
#include "kr_profiler_scope.h"
#include "kr_resources.h"

namespace Flarewisp
{
	template<typename T, typename _Traits>
	class TCachedResourceHandler : public IResourceHandler
	{
	public:
		typedef TRefPtr<T>	PResource;

		struct SResourceEntry
		{
			PResource		m_Resource;			// never null in the map
			u32				m_RefCount = 0;
			SFilePackPath	m_File;				// where it was read from
			CString			m_RequestedPath;	// the path its first load was given
		};

		static constexpr u32	kInitialBuckets = 512;
		// Kept resolutions per kind of path: the table starts over past this
		// many, or past twice the cached resources when they are more.
		static constexpr u32	kMaxResolutions = 1024;

		// fileSystem: the one to read with; null takes the resource manager's.
		explicit TCachedResourceHandler(IFileSystem *fileSystem = nullptr) : m_FileSystem(fileSystem) {}
		~TCachedResourceHandler() override
		{
			CCriticalSectionScope	lock(m_Lock);
			m_PathOf.Clean();
			m_Resources.Clean();
			m_Resolved[0].Clean();
			m_Resolved[1].Clean();
		}

		// Allocates the cache's buckets; false when that fails (the handler then
		// loads nothing until a later Setup succeeds).
		bool	Setup()
		{
			CCriticalSectionScope	lock(m_Lock);
			// Reserve(n) sizes the table for n keys at most half full.
			m_Ready = m_Resources.Reserve(kInitialBuckets / 2 - 1) && m_PathOf.Reserve(kInitialBuckets / 2 - 1);
			return m_Ready;
		}

		static bool	IsType(u32 typeId) { return typeId == TResourceRouter<T>::ResourceTypeID(); }

		// The file-pack path of a path: with `physical`, a host path inside a
		// mounted pack's root; without it, a virtual (pack-relative) path, the
		// form effects name their resources in. Empty when no pack holds it. A
		// virtual path no pack holds (a file that does not exist yet) falls to
		// the last mounted pack, unless it climbs above the pack's root.
		static SFilePackPath	ResolvePath(IFileSystem *fileSystem, const CString &path, bool physical)
		{
			if (path.Empty() || fileSystem == nullptr)
				return SFilePackPath();
			SFilePackPath	resolved = physical ? SFilePackPath::FromPhysicalPath(path, fileSystem) : SFilePackPath::Resolve(path, fileSystem);
			if (!physical && (resolved.m_Pack == nullptr || resolved.m_Path.Empty()) && !fileSystem->MountedPacks().Empty())
			{
				CString	pure = path;
				CFilePath::Purify(pure);
				if (!pure.Empty() && !CFilePath::ClimbsAboveRoot(CStringView(pure.Data(), pure.Length())) && !CFilePath::IsAbsolute(CStringView(pure.Data(), pure.Length())))
					resolved = SFilePackPath(fileSystem->MountedPacks()[fileSystem->MountedPacks().Count() - 1], pure);
			}
			if (resolved.m_Pack == nullptr || resolved.m_Path.Empty())
				return SFilePackPath();
			return resolved;
		}

		//--------------------------------------------------------------------------

		CRefCountedObject	*Find(CResourceManager *manager, u32 typeId, const CString &path, bool physical) override
		{
			if (!IsType(typeId))
				return nullptr;
			SFilePackPath	resolved;
			CString			key;
			if (!_Resolve(_FileSystem(manager), path, physical, resolved, key))
				return nullptr;
			CCriticalSectionScope	lock(m_Lock);
			const SResourceEntry	*entry = m_Resources.Find(key);
			return entry != nullptr ? entry->m_Resource.Get() : nullptr;
		}

		CRefCountedObject	*Load(CResourceManager *manager, u32 typeId, const CString &path, bool physical, const SResourceLoadControl &control, CMessageStream &messages) override
		{
			if (!IsType(typeId))
				return nullptr;
			IFileSystem		*fileSystem = _FileSystem(manager);
			if (path.Empty() || fileSystem == nullptr)
				return nullptr;
			// The common case under one lock, copying nothing: a kept resolution
			// naming a cached resource that holds data.
			const u32	generation = fileSystem->ResolutionGeneration();
			if (generation != 0 && control.m_ForceReload == 0)
			{
				CCriticalSectionScope	lock(m_Lock);
				SResolution		*r = m_Resolved[physical ? 1 : 0].Find(path);
				SResourceEntry	*entry = r != nullptr && r->m_FileSystem == fileSystem && r->m_Generation == generation && m_Ready ? _EntryOf(r->m_Key, r->m_Entry) : nullptr;
				if (entry != nullptr && !_Traits::Empty(*entry->m_Resource))
				{
					++entry->m_RefCount;
					return entry->m_Resource.Get();
				}
			}
			SFilePackPath	resolved;
			CString			key;
			if (!_Resolve(fileSystem, path, physical, resolved, key))
				return nullptr;
			return _LoadFile(fileSystem, resolved, key, control, messages, path);
		}

		// A file already resolved: no path resolution.
		CRefCountedObject	*LoadPackPath(CResourceManager *manager, u32 typeId, const SFilePackPath &file, const SResourceLoadControl &control, CMessageStream &messages) override
		{
			if (!IsType(typeId))
				return nullptr;
			IFileSystem	*fileSystem = _FileSystem(manager);
			if (file.Empty() || fileSystem == nullptr)
				return nullptr;
			return LoadFile(fileSystem, file, control, messages);
		}

		// Loads one file; the caller owns one load, ended by Unload.
		T	*LoadFile(IFileSystem *fileSystem, const SFilePackPath &path, const SResourceLoadControl &control, CMessageStream &messages,
					  const CString &requestedPath = CString())
		{
			return _LoadFile(fileSystem, path, path.FullPath(), control, messages, requestedPath);
		}

	protected:
		// LoadFile with the path's key (its full path) known.
		T	*_LoadFile(IFileSystem *fileSystem, const SFilePackPath &path, const CString &key, const SResourceLoadControl &control, CMessageStream &messages,
					   const CString &requestedPath)
		{
			QW_PROFILE_SCOPE("Load");
			if (key.Empty() || !_Ready())
				return nullptr;
			bool	refill = control.m_ForceReload != 0;
			if (!refill)
			{
				CCriticalSectionScope	lock(m_Lock);
				SResourceEntry	*entry = m_Resources.Find(key);
				if (entry != nullptr)
				{
					if (!_Traits::Empty(*entry->m_Resource))
					{
						++entry->m_RefCount;
						return entry->m_Resource.Get();
					}
					refill = true;		// a kept failure: read the file again into it
				}
			}

			PResource	fresh = _Traits::LoadFile(fileSystem, path, messages);
			if (fresh == nullptr || _Traits::Empty(*fresh))
			{
				CLog::Log(LogLevel_Error, _Traits::LogClass(), "[RESOURCE] : Failed loading %s resource \"%s\"", _Traits::TypeName(), key.Str());
				if (control.m_KeepFailed == 0 && (fresh == nullptr || _Traits::kEmptyIsFailure))
					return nullptr;
				if (fresh == nullptr && (fresh = _Traits::CreateEmpty()) == nullptr)
					return nullptr;
			}

			PResource	cached;
			{
				CCriticalSectionScope	lock(m_Lock);
				SResourceEntry	*entry = m_Resources.Find(key);
				if (entry == nullptr)
				{
					CString			k = key;
					const T			*resource = fresh.Get();
					SResourceEntry	e{ fresh, 1, path, requestedPath.Empty() ? key : requestedPath };
					SKeyOf			p{ key, SEntryRef() };
					if (m_PathOf.Insert(std::move(resource), std::move(p)) == nullptr)
					{
						messages.Error("Out of memory caching %s \"%s\"", _Traits::TypeName(), key.Str());
						return nullptr;
					}
					++m_EntriesVersion;		// entries may move
					if (m_Resources.Insert(std::move(k), std::move(e)) == nullptr)
					{
						m_PathOf.Remove(fresh.Get());
						messages.Error("Out of memory caching %s \"%s\"", _Traits::TypeName(), key.Str());
						return nullptr;
					}
					_OnCached(*fresh);
					return fresh.Get();
				}
				++entry->m_RefCount;
				cached = entry->m_Resource;
				// Another thread's load won, or there is nothing to exchange.
				if (!refill || (_Traits::Empty(*cached) && _Traits::Empty(*fresh)))
					return cached.Get();
			}
			// This call's load keeps the entry (and the resource) alive from here on.
			_Exchange(*cached, fresh.Get());
			return cached.Get();
		}

	public:

		bool	Reload(CResourceManager *manager, u32 typeId, const CString &path, bool physical) override
		{
			if (!IsType(typeId))
				return false;
			IFileSystem		*fileSystem = _FileSystem(manager);
			SFilePackPath	file;
			return _FindEntryFile(fileSystem, path, physical, file) && ReloadFile(fileSystem, file);
		}

		// Reads a cached file again into its resource; false when it is not
		// cached or did not load (the resource is then emptied).
		bool	ReloadFile(IFileSystem *fileSystem, const SFilePackPath &path)
		{
			QW_PROFILE_SCOPE("BroadcastResourceChanged");
			if (path.Empty())
				return false;
			const CString	key = path.FullPath();
			{
				CCriticalSectionScope	lock(m_Lock);
				if (!m_Resources.Contains(key))
					return false;
			}
			CMessageStream	messages(CMessageStream::Option_LogOnDestruction);
			PResource		fresh = _Traits::LoadFile(fileSystem, path, messages);
			if (fresh == nullptr)
				CLog::Log(LogLevel_Error, _Traits::LogClass(), "[RESOURCE] : Failed reloading %s resource \"%s\"", _Traits::TypeName(), key.Str());
			PResource	cached;
			{
				CCriticalSectionScope	lock(m_Lock);
				SResourceEntry	*entry = m_Resources.Find(key);
				if (entry == nullptr)
					return false;
				cached = entry->m_Resource;
			}
			_Exchange(*cached, fresh.Get());
			return fresh != nullptr;
		}

		void	Unload(CResourceManager *manager, u32 typeId, CRefCountedObject *resource) override
		{
			if (!IsType(typeId) || resource == nullptr)
				return;
			const PResource	hold(static_cast<T*>(resource));	// the entry may hold the last other reference; released after the lock
			CCriticalSectionScope	lock(m_Lock);
			// Each cached resource is the resource of exactly one key.
			SKeyOf	*keyOf = m_PathOf.Find(hold.Get());
			if (keyOf == nullptr)
				return;
			const CString	&key = keyOf->m_Key;		// m_PathOf is left alone until its last use
			SResourceEntry	*entry = _EntryOf(key, keyOf->m_Entry);
			if (entry == nullptr || entry->m_Resource != hold.Get())
				return;
			if (entry->m_RefCount != 0 && --entry->m_RefCount == 0)
			{
				++m_EntriesVersion;
				m_Resources.Remove(key);
				m_PathOf.Remove(hold.Get());
			}
		}

		// path: virtual, or physical inside a mounted pack.
		void	BroadcastResourceChanged(const CString &path, u64 argument) override
		{
			if (path.Empty())
				return;
			{
				// The file may now be found elsewhere (or be new, or be gone).
				CCriticalSectionScope	lock(m_Lock);
				m_Resolved[0].Clear();
				m_Resolved[1].Clear();
			}
			IFileSystem		*fileSystem = _FileSystem(nullptr);
			SFilePackPath	file;
			if (_FindEntryFile(fileSystem, path, false, file) || _FindEntryFile(fileSystem, path, true, file))
				ReloadFile(fileSystem, file);
		}

		u32		CachedCount() const
		{
			CCriticalSectionScope	lock(m_Lock);
			return m_Resources.Count();
		}

		// Outstanding loads of the path's entry (0 when not cached).
		u32		LoadCount(const CString &fullPath) const
		{
			CCriticalSectionScope	lock(m_Lock);
			const SResourceEntry	*entry = m_Resources.Find(fullPath);
			return entry != nullptr ? entry->m_RefCount : 0;
		}

		// Calls f(T&) on every cached resource, in bucket order, under the lock
		// (the lock is recursive: f may call back into the handler).
		template<typename _Func>
		void	ForEachCached(const _Func &f)
		{
			CCriticalSectionScope	lock(m_Lock);
			for (auto it = m_Resources.begin(); it != m_Resources.end(); ++it)
				f(*it->m_Value.m_Resource);
		}

	protected:
		// An entry of m_Resources as last found: its address holds while no
		// entry is added or removed (m_EntriesVersion unchanged).
		struct SEntryRef
		{
			SResourceEntry	*m_Entry = nullptr;
			u32				m_Version = 0;
		};

		struct SResolution
		{
			IFileSystem		*m_FileSystem = nullptr;
			u32				m_Generation = 0;
			SFilePackPath	m_File;
			CString			m_Key;		// m_File.FullPath()
			SEntryRef		m_Entry;
		};

		struct SKeyOf
		{
			CString			m_Key;
			SEntryRef		m_Entry;
		};

		// The entry of the key (null when not cached), through the reference
		// while it holds; under the lock.
		SResourceEntry	*_EntryOf(const CString &key, SEntryRef &ref)
		{
			if (ref.m_Version != m_EntriesVersion || m_EntriesVersion == 0)
			{
				ref.m_Entry = m_Resources.Find(key);
				ref.m_Version = m_EntriesVersion;
			}
			return ref.m_Entry;
		}

		// The file a requested path names and its key: the kept resolution when
		// it still holds, else ResolvePath (kept when the file system counts
		// generations). False when the path names no file.
		bool	_Resolve(IFileSystem *fileSystem, const CString &path, bool physical, SFilePackPath &outFile, CString &outKey)
		{
			if (path.Empty() || fileSystem == nullptr)
				return false;
			// Read before resolving: a change meanwhile makes the kept one stale.
			const u32	generation = fileSystem->ResolutionGeneration();
			THashMap<CString, SResolution>	&kept = m_Resolved[physical ? 1 : 0];
			if (generation != 0)
			{
				CCriticalSectionScope	lock(m_Lock);
				const SResolution		*r = kept.Find(path);
				if (r != nullptr && r->m_FileSystem == fileSystem && r->m_Generation == generation)
				{
					outFile = r->m_File;
					outKey = r->m_Key;
					return true;
				}
			}
			outFile = ResolvePath(fileSystem, path, physical);
			if (outFile.Empty())
				return false;
			outKey = outFile.FullPath();
			if (generation != 0 && !outKey.Empty())
			{
				CCriticalSectionScope	lock(m_Lock);
				if (kept.Count() >= kMaxResolutions && kept.Count() >= 2 * m_Resources.Count() && !kept.Contains(path))
					kept.Clear();
				CString		k = path;
				SResolution	r{ fileSystem, generation, outFile, outKey, SEntryRef() };
				kept.Set(std::move(k), std::move(r));		// out of memory: simply not kept
			}
			return !outKey.Empty();
		}

		// The cached entry of a path that may no longer resolve (its file gone):
		// by full path, else by the path a load was given. False when none.
		bool	_FindEntryFile(IFileSystem *fileSystem, const CString &path, bool physical, SFilePackPath &outFile) const
		{
			if (path.Empty())
				return false;
			const SFilePackPath		resolved = ResolvePath(fileSystem, path, physical);
			CCriticalSectionScope	lock(m_Lock);
			if (!resolved.Empty())
			{
				const SResourceEntry	*entry = m_Resources.Find(resolved.FullPath());
				if (entry != nullptr)
				{
					outFile = entry->m_File;
					return true;
				}
			}
			for (const auto &it : m_Resources)
			{
				if (it.m_Key == path || it.m_Value.m_RequestedPath == path)
				{
					outFile = it.m_Value.m_File;
					return true;
				}
			}
			return false;
		}

		IFileSystem	*_FileSystem(CResourceManager *manager) const
		{
			if (m_FileSystem != nullptr)
				return m_FileSystem;
			if (manager != nullptr)
				return manager->FileSystem();
			CResourceManager	*global = CResourceManager::Instance();
			return global != nullptr ? global->FileSystem() : nullptr;
		}

		// Listeners first and last with no handler lock held; the exchange (or,
		// without fresh contents, the clearing) under it.
		void	_Exchange(T &cached, T *fresh)
		{
			_Traits::OnReloading(cached);
			{
				CCriticalSectionScope	lock(m_Lock);
				if (fresh != nullptr)
				{
					_Traits::SwapContents(cached, *fresh);
					_OnCached(cached);
				}
				else
					_Traits::Clear(cached);
			}
			_Traits::OnReloaded(cached);
		}

		static void	_OnCached(T &resource)
		{
			if constexpr (requires { _Traits::OnCached(resource); })
				_Traits::OnCached(resource);
		}

		bool	_Ready() const
		{
			CCriticalSectionScope	lock(m_Lock);
			return m_Ready;
		}

		mutable CCriticalSection			m_Lock;
		THashMap<CString, SResourceEntry>	m_Resources;
		THashMap<const T*, SKeyOf>			m_PathOf;		// the key of each cached resource: unloads find it at once
		u32									m_EntriesVersion = 1;	// moves whenever m_Resources gains or loses an entry
		THashMap<CString, SResolution>		m_Resolved[2];	// by requested path: virtual, physical
		IFileSystem							*m_FileSystem;
		bool								m_Ready = false;
	};
}
