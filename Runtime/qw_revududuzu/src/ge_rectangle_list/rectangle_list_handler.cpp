// The atlas resource handler and the rectangle-list module.
//
// The handler's lock guards the map and the use counts only. Reading and
// parsing run outside it, and so do the reload listeners: a reload takes a
// reference to the cached list under the lock, leaves it, then notifies,
// exchanges the contents under the list's own lock and notifies again. A
// listener may therefore take locks of its own or call back into the handler
// without a lock-order inversion against threads that load.
#include "ge_rectangle_list.h"
#include "ge_revududuzu.h"

#include "kr_log.h"
#include "kr_mem.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace
	{
		bool	IsRectangleListType(u32 typeId) { return typeId == TResourceRouter<CRectangleList>::ResourceTypeID(); }
	}

	CResourceHandlerRectangleList::~CResourceHandlerRectangleList()
	{
		m_Resources.Clean();
	}

	bool	CResourceHandlerRectangleList::Setup()
	{
		// Reserve(n) gives the first power of two above 2n: 512 buckets.
		return m_Resources.Reserve(kInitialBuckets / 2 - 1);
	}

	IFileSystem	*CResourceHandlerRectangleList::_FileSystem(CResourceManager *manager) const
	{
		if (m_FileSystem != nullptr)
			return m_FileSystem;
		if (manager != nullptr)
			return manager->FileSystem();
		CResourceManager	*global = CResourceManager::Instance();
		return global != nullptr ? global->FileSystem() : nullptr;
	}

	SFilePackPath	CResourceHandlerRectangleList::ResolvePath(IFileSystem *fileSystem, const CString &path, bool virtualPath)
	{
		if (path.Empty() || fileSystem == nullptr)
			return SFilePackPath();
		SFilePackPath	resolved = virtualPath ? SFilePackPath::Resolve(path, fileSystem) : SFilePackPath::FromPhysicalPath(path, fileSystem);
		if (resolved.m_Pack == nullptr || resolved.m_Path.Empty())
			return SFilePackPath();
		return resolved;
	}

	void	CResourceHandlerRectangleList::_ExchangeInPlace(CRectangleList &cached, CRectangleList &fresh)
	{
		cached.m_OnReloading.Broadcast(&cached);
		cached.SwapContents(fresh);
		cached.m_OnReloaded.Broadcast(&cached);
	}

	//----------------------------------------------------------------------------

	CRefCountedObject	*CResourceHandlerRectangleList::Find(CResourceManager *manager, u32 typeId, const CString &path, bool virtualPath)
	{
		if (!IsRectangleListType(typeId))
			return nullptr;
		const SFilePackPath	resolved = ResolvePath(_FileSystem(manager), path, virtualPath);
		if (resolved.Empty())
			return nullptr;
		const CString			fullPath = resolved.FullPath();
		CCriticalSectionScope	lock(m_Lock);
		const SResourceEntry	*entry = m_Resources.Find(fullPath);
		return entry != nullptr ? entry->m_Resource.Get() : nullptr;
	}

	CRefCountedObject	*CResourceHandlerRectangleList::Load(CResourceManager *manager, u32 typeId, const CString &path, bool virtualPath, const SResourceLoadControl &control, CMessageStream &messages)
	{
		if (!IsRectangleListType(typeId))
			return nullptr;
		QW_PROFILE_SCOPE("Load");
		IFileSystem			*fileSystem = _FileSystem(manager);
		const SFilePackPath	resolved = ResolvePath(fileSystem, path, virtualPath);
		if (resolved.Empty())
			return nullptr;
		const CString	fullPath = resolved.FullPath();
		if (fullPath.Empty())
			return nullptr;

		bool	wasCached = false;
		if (!control.m_ForceReload)
		{
			CCriticalSectionScope	lock(m_Lock);
			SResourceEntry	*entry = m_Resources.Find(fullPath);
			if (entry != nullptr)
			{
				if (!entry->m_Resource->Empty())
				{
					++entry->m_UseCount;
					return entry->m_Resource.Get();
				}
				wasCached = true;		// an empty (kept) list: read the file again into it
			}
		}

		PRectangleList	fresh = Mem::New<CRectangleList>();
		if (fresh == nullptr)
			return nullptr;
		CRectangleList::LoadFromFile(fileSystem, resolved, *fresh, messages);
		if (fresh->Empty())
		{
			CLog::Log(LogLevel_Error, Revududuzu::RectangleListLogClass(), "[RESOURCE] : Failed loading rectangle-list resource \"%s\"", fullPath.Str());
			if (!control.m_KeepFailed)
				return nullptr;
		}

		PRectangleList	cached;
		{
			CCriticalSectionScope	lock(m_Lock);
			SResourceEntry	*entry = m_Resources.Find(fullPath);
			if (entry == nullptr)
			{
				SResourceEntry	*inserted = m_Resources.Insert(fullPath, SResourceEntry{ fresh, 1, resolved, path });
				return inserted != nullptr ? fresh.Get() : nullptr;
			}
			++entry->m_UseCount;
			cached = entry->m_Resource;
			if (!(control.m_ForceReload || wasCached) || (cached->Empty() && fresh->Empty()))
				return cached.Get();		// another thread's load won, or nothing to exchange
		}
		// This call's use keeps the entry (and the list) alive from here on.
		_ExchangeInPlace(*cached, *fresh);
		return cached.Get();
	}

	bool	CResourceHandlerRectangleList::_ReloadCached(IFileSystem *fileSystem, const SFilePackPath &path)
	{
		const CString	fullPath = path.FullPath();
		PRectangleList	cached;
		{
			CCriticalSectionScope	lock(m_Lock);
			SResourceEntry	*entry = m_Resources.Find(fullPath);
			if (entry == nullptr)
				return false;
			cached = entry->m_Resource;
		}
		PRectangleList	fresh = Mem::New<CRectangleList>();
		bool			ok = false;
		if (fresh != nullptr)
		{
			CMessageStream	messages(CMessageStream::Option_LogOnDestruction);
			ok = CRectangleList::LoadFromFile(fileSystem, path, *fresh, messages);
		}
		if (!ok)
			CLog::Log(LogLevel_Error, Revududuzu::RectangleListLogClass(), "[RESOURCE] : Failed reloading rectangle-list resource \"%s\"", fullPath.Str());
		CRectangleList	empty;
		_ExchangeInPlace(*cached, fresh != nullptr ? *fresh : empty);
		return ok;
	}

	bool	CResourceHandlerRectangleList::_FindEntryFile(IFileSystem *fileSystem, const CString &path, bool virtualPath, SFilePackPath &outFile) const
	{
		if (path.Empty())
			return false;
		const SFilePackPath		resolved = ResolvePath(fileSystem, path, virtualPath);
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
		// A file that was deleted resolves no more: match what the cache knows.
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

	bool	CResourceHandlerRectangleList::Reload(CResourceManager *manager, u32 typeId, const CString &path, bool virtualPath)
	{
		if (!IsRectangleListType(typeId))
			return false;
		IFileSystem		*fileSystem = _FileSystem(manager);
		SFilePackPath	file;
		return _FindEntryFile(fileSystem, path, virtualPath, file) && _ReloadCached(fileSystem, file);
	}

	void	CResourceHandlerRectangleList::BroadcastResourceChanged(const CString &path, u64 argument)
	{
		IFileSystem		*fileSystem = _FileSystem(nullptr);
		SFilePackPath	file;
		if (_FindEntryFile(fileSystem, path, true, file) || _FindEntryFile(fileSystem, path, false, file))
			_ReloadCached(fileSystem, file);
	}

	void	CResourceHandlerRectangleList::Unload(CResourceManager *manager, u32 typeId, CRefCountedObject *resource)
	{
		if (!IsRectangleListType(typeId) || resource == nullptr)
			return;
		PRectangleList	dropped;		// released after the lock
		CCriticalSectionScope	lock(m_Lock);
		for (auto it = m_Resources.begin(); it != m_Resources.end(); ++it)
		{
			SResourceEntry	&entry = it->m_Value;
			if (entry.m_Resource.Get() != resource)
				continue;
			if (entry.m_UseCount != 0 && --entry.m_UseCount == 0)
			{
				dropped = entry.m_Resource;
				const CString	key = it->m_Key;
				m_Resources.Remove(key);
			}
			return;
		}
	}

	u32		CResourceHandlerRectangleList::CachedCount() const
	{
		CCriticalSectionScope	lock(m_Lock);
		return m_Resources.Count();
	}

	u32		CResourceHandlerRectangleList::UseCount(const CString &fullPath) const
	{
		CCriticalSectionScope	lock(m_Lock);
		const SResourceEntry	*entry = m_Resources.Find(fullPath);
		return entry != nullptr ? entry->m_UseCount : 0;
	}

	//----------------------------------------------------------------------------
	// The module.

	namespace
	{
		class CRectangleListInternals : public TLoggedBootableModule<CQWRevududuzuBase>
		{
		public:
			CRectangleListInternals() : TLoggedBootableModule<CQWRevududuzuBase>("Revududuzu|RectangleList") {}

			CResourceHandlerRectangleList	*m_Handler = nullptr;

		private:
			bool	_Startup(const Config &config) override
			{
				m_Handler = Mem::New<CResourceHandlerRectangleList>();
				if (m_Handler == nullptr || !m_Handler->Setup())
					return false;
				CResourceManager	*manager = CResourceManager::Instance();
				return manager == nullptr || manager->Mapper().RegisterHandler<CRectangleList>(m_Handler);
			}

			void	_Shutdown() override
			{
				if (m_Handler == nullptr)
					return;
				CResourceManager	*manager = CResourceManager::Instance();
				if (manager != nullptr)
					manager->Mapper().UnregisterHandler<CRectangleList>(m_Handler);
				Mem::Delete(m_Handler);
				m_Handler = nullptr;
			}
		};

		CRectangleListInternals	g_RectangleListInternals;
	}

	namespace Revududuzu
	{
		CRevududuzuModule				&RectangleListModule() { return g_RectangleListInternals; }
		u32								RectangleListLogClass() { return g_RectangleListInternals.LogClass(); }
		CResourceHandlerRectangleList	*RectangleListHandler() { return g_RectangleListInternals.m_Handler; }
	}
}
