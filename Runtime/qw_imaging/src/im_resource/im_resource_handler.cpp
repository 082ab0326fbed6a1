// The image resource handler: a cache of CImage by full path, reloads in place.
#include "im_resource.h"
#include "im_codec.h"
#include "im_imaging.h"

#include "kr_log.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace
	{
		bool	IsImageType(u32 typeId) { return typeId == TResourceRouter<CImage>::ResourceTypeID(); }

		PImage	LoadThroughCodecs(IFileSystem *fileSystem, const SFilePackPath &path, CMessageStream &messages)
		{
			const CImageCodecHandler	*codecs = CImageCodecHandler::Instance();
			if (codecs == nullptr)
				return PImage();
			return codecs->LoadImage(fileSystem, path, SImageLoadOptions(), messages);
		}

		// Replaces the cached image's contents with the loaded ones (the loaded
		// image keeps the old ones), telling the listeners before; the caller
		// holds the lock and broadcasts m_OnReloaded when it sees fit.
		void	SwapUnderLock(CImage &cached, CImage &loaded)
		{
			cached.m_OnReloading.Broadcast(&cached);
			cached.SwapContents(loaded);
		}
	}

	CResourceHandlerImage::~CResourceHandlerImage()
	{
		CCriticalSectionScope	lock(m_Lock);
		m_PathOf.Clean();
		m_Resources.Clean();
	}

	bool	CResourceHandlerImage::Setup()
	{
		CCriticalSectionScope	lock(m_Lock);
		// Reserve(n) sizes the table for n keys at most half full.
		m_Ready = m_Resources.Reserve(kInitialBuckets / 2 - 1) && m_PathOf.Reserve(kInitialBuckets / 2 - 1);
		return m_Ready;
	}

	IFileSystem	*CResourceHandlerImage::_FileSystem(CResourceManager *manager) const
	{
		if (manager != nullptr)
			return manager->FileSystem();
		if (m_FileSystem != nullptr)
			return m_FileSystem;
		CResourceManager	*global = CResourceManager::Instance();
		return global != nullptr ? global->FileSystem() : nullptr;
	}

	SFilePackPath	CResourceHandlerImage::ResolvePath(IFileSystem *fileSystem, const CString &path, bool virtualPath)
	{
		if (path.Empty() || fileSystem == nullptr)
			return SFilePackPath();
		SFilePackPath	resolved = virtualPath ? SFilePackPath::Resolve(path, fileSystem) : SFilePackPath::FromPhysicalPath(path, fileSystem);
		if (resolved.m_Pack == nullptr || resolved.m_Path.Empty())
			return SFilePackPath();
		return resolved;
	}

	CRefCountedObject	*CResourceHandlerImage::Find(CResourceManager *manager, u32 typeId, const CString &path, bool virtualPath)
	{
		if (!IsImageType(typeId))
			return nullptr;
		const SFilePackPath	resolved = ResolvePath(_FileSystem(manager), path, virtualPath);
		if (resolved.Empty())
			return nullptr;
		const CString	fullPath = resolved.FullPath();
		CCriticalSectionScope	lock(m_Lock);
		const SResourceEntry	*entry = m_Resources.Find(fullPath);
		return entry != nullptr ? entry->m_Resource.Get() : nullptr;
	}

	CRefCountedObject	*CResourceHandlerImage::Load(CResourceManager *manager, u32 typeId, const CString &path, bool virtualPath, const SResourceLoadControl &control, CMessageStream &messages)
	{
		if (!IsImageType(typeId))
			return nullptr;
		IFileSystem	*fileSystem = _FileSystem(manager);
		const SFilePackPath	resolved = ResolvePath(fileSystem, path, virtualPath);
		if (resolved.Empty())
			return nullptr;
		return LoadFile(fileSystem, resolved, control, messages);
	}

	CImage	*CResourceHandlerImage::LoadFile(IFileSystem *fileSystem, const SFilePackPath &path, const SResourceLoadControl &control, CMessageStream &messages)
	{
		QW_PROFILE_SCOPE("Load");
		const CString	fullPath = path.FullPath();
		if (fullPath.Empty() || !m_Ready)
			return nullptr;

		bool	refill = control.m_ForceReload != 0;
		if (!refill)
		{
			CCriticalSectionScope	lock(m_Lock);
			SResourceEntry	*entry = m_Resources.Find(fullPath);
			if (entry != nullptr)
			{
				if (!entry->m_Resource->Empty())
				{
					++entry->m_RefCount;
					return entry->m_Resource.Get();
				}
				refill = true;		// a kept failure: read the file again into that image
			}
		}

		PImage	loaded = LoadThroughCodecs(fileSystem, path, messages);
		if (loaded == nullptr)
		{
			if (control.m_KeepFailed == 0)
				return nullptr;
			loaded = Mem::New<CImage>();
			if (loaded == nullptr)
				return nullptr;
		}
		if (loaded->Empty())
			CLog::Log(LogLevel_Error, CImagesInternals::LogClass(), "[RESOURCE] : Failed loading image resource \"%s\"", fullPath.Str());

		m_Lock.Lock();
		SResourceEntry	*entry = m_Resources.Find(fullPath);
		if (entry == nullptr)
		{
			SResourceEntry	fresh;
			fresh.m_Resource = loaded;
			fresh.m_RefCount = 1;
			CString	key = fullPath;
			const CImage	*image = loaded.Get();
			CString			path = fullPath;
			if (m_PathOf.Insert(std::move(image), std::move(path)) == nullptr)
			{
				m_Lock.Unlock();
				messages.Error("Out of memory caching image \"%s\"", fullPath.Str());
				return nullptr;
			}
			if (m_Resources.Insert(std::move(key), std::move(fresh)) == nullptr)
			{
				m_PathOf.Remove(loaded.Get());
				m_Lock.Unlock();
				messages.Error("Out of memory caching image \"%s\"", fullPath.Str());
				return nullptr;
			}
			m_Lock.Unlock();
			return loaded.Get();
		}

		++entry->m_RefCount;
		PImage	cached = entry->m_Resource;
		if (refill && (!cached->Empty() || !loaded->Empty()))
		{
			SwapUnderLock(*cached, *loaded);
			m_Lock.Unlock();
			cached->m_OnReloaded.Broadcast(cached.Get());
		}
		else
			m_Lock.Unlock();
		// The loaded image, holding the old contents or a duplicate, goes with `loaded`.
		return cached.Get();
	}

	bool	CResourceHandlerImage::Reload(CResourceManager *manager, u32 typeId, const CString &path, bool virtualPath)
	{
		if (!IsImageType(typeId))
			return false;
		IFileSystem	*fileSystem = _FileSystem(manager);
		const SFilePackPath	resolved = ResolvePath(fileSystem, path, virtualPath);
		return !resolved.Empty() && ReloadFile(fileSystem, resolved);
	}

	bool	CResourceHandlerImage::ReloadFile(IFileSystem *fileSystem, const SFilePackPath &path)
	{
		QW_PROFILE_SCOPE("BroadcastResourceChanged");
		if (path.Empty())
			return false;
		const CString	fullPath = path.FullPath();
		{
			CCriticalSectionScope	lock(m_Lock);
			if (!m_Ready || !m_Resources.Contains(fullPath))
				return false;
		}

		CMessageStream	messages(CMessageStream::Option_LogOnDestruction);
		PImage	loaded = LoadThroughCodecs(fileSystem, path, messages);
		if (loaded == nullptr)
			CLog::Log(LogLevel_Error, CImagesInternals::LogClass(), "[RESOURCE] : Failed reloading image resource \"%s\"", fullPath.Str());

		CCriticalSectionScope	lock(m_Lock);
		SResourceEntry	*entry = m_Resources.Find(fullPath);
		if (entry == nullptr)
			return false;
		CImage	&cached = *entry->m_Resource;
		if (loaded != nullptr)
			SwapUnderLock(cached, *loaded);
		else
		{
			cached.m_OnReloading.Broadcast(&cached);
			cached.Clear();
		}
		cached.m_OnReloaded.Broadcast(&cached);
		return loaded != nullptr;
	}

	void	CResourceHandlerImage::BroadcastResourceChanged(const CString &path, u64 argument)
	{
		if (path.Empty())
			return;
		IFileSystem	*fileSystem = _FileSystem(nullptr);
		SFilePackPath	resolved = ResolvePath(fileSystem, path, true);
		if (resolved.Empty())
			resolved = ResolvePath(fileSystem, path, false);
		if (!resolved.Empty())
			ReloadFile(fileSystem, resolved);
	}

	void	CResourceHandlerImage::Unload(CResourceManager *manager, u32 typeId, CRefCountedObject *resource)
	{
		QW_PROFILE_SCOPE("Unload");
		if (!IsImageType(typeId) || resource == nullptr)
			return;
		const PImage	hold(static_cast<CImage*>(resource));	// the entry may hold the last other reference
		CCriticalSectionScope	lock(m_Lock);
		const CString	*path = m_PathOf.Find(hold.Get());
		if (path == nullptr)
			return;		// not loaded through this handler
		const CString	key = *path;
		SResourceEntry	*entry = m_Resources.Find(key);
		if (entry == nullptr || entry->m_Resource != hold.Get())
			return;
		if (entry->m_RefCount > 0)
			--entry->m_RefCount;
		if (entry->m_RefCount == 0)
		{
			m_Resources.Remove(key);
			m_PathOf.Remove(hold.Get());
		}
	}

	u32		CResourceHandlerImage::CachedCount() const
	{
		CCriticalSectionScope	lock(m_Lock);
		return m_Resources.Count();
	}

	u32		CResourceHandlerImage::LoadCount(const CString &fullPath) const
	{
		CCriticalSectionScope	lock(m_Lock);
		const SResourceEntry	*entry = m_Resources.Find(fullPath);
		return entry != nullptr ? entry->m_RefCount : 0;
	}
}
