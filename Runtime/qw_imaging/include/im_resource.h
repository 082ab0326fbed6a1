// CResourceHandlerImage: the resource handler of CImage.
//
// Loads files through the image codecs, keeps one CImage per full path with a
// count of loads not yet matched by an unload, and drops the entry when the
// count returns to zero. A reload (forced load, Reload, or a change
// broadcast) puts the new contents into the cached image itself, between its
// m_OnReloading and m_OnReloaded broadcasts, so every holder keeps a valid
// pointer and sees the new pixels.
//
// Loads are synchronous. Codecs run outside the handler's lock: two threads
// loading one path may both read the file, the first to insert wins and the
// other returns the cached image.
//
// With SResourceLoadControl::m_KeepFailed, a file no codec reads gives an
// empty image (no frames) that is cached and returned, and logs
// "[RESOURCE] : Failed loading image resource \"<path>\""; the next load of
// the path reads the file again into that same image.
//
// Reload callbacks run on the reloading thread with the handler's lock held
// (m_OnReloading always, m_OnReloaded during Reload and broadcasts): they
// must not load or unload images through this handler.
#pragma once

#include "im_image.h"

#include "kr_resources.h"
#include "kr_containers_hash.h"
#include "kr_file.h"
#include "kr_locks.h"

namespace Flarewisp
{
	class CResourceHandlerImage : public IResourceHandler
	{
	public:
		struct SResourceEntry
		{
			PImage	m_Resource;		// never null in the map
			u32		m_RefCount = 0;
		};

		static constexpr u32	kInitialBuckets = 512;

		// fileSystem: the one change broadcasts resolve their paths with; null
		// takes the resource manager's at the time of the broadcast.
		explicit CResourceHandlerImage(IFileSystem *fileSystem = nullptr) : m_FileSystem(fileSystem) {}
		~CResourceHandlerImage() override;

		// Allocates the cache's buckets; false when that fails (the handler is then unusable).
		bool	Setup();

		CRefCountedObject	*Find(CResourceManager *manager, u32 typeId, const CString &path, bool virtualPath) override;
		CRefCountedObject	*Load(CResourceManager *manager, u32 typeId, const CString &path, bool virtualPath, const SResourceLoadControl &control, CMessageStream &messages) override;
		bool	Reload(CResourceManager *manager, u32 typeId, const CString &path, bool virtualPath) override;
		void	Unload(CResourceManager *manager, u32 typeId, CRefCountedObject *resource) override;
		// path: virtual, or physical inside a mounted pack.
		void	BroadcastResourceChanged(const CString &path, u64 argument) override;

		// Loads one file; the caller owns one load, ended by Unload.
		CImage	*LoadFile(IFileSystem *fileSystem, const SFilePackPath &path, const SResourceLoadControl &control, CMessageStream &messages);
		// Reads the cached file again into its image; false when it is not cached
		// or no codec read it (the image is then emptied).
		bool	ReloadFile(IFileSystem *fileSystem, const SFilePackPath &path);

		u32		CachedCount() const;
		// Outstanding loads of the path's entry (0 when not cached).
		u32		LoadCount(const CString &fullPath) const;

		// The full path the cache keys a path by; empty when no pack holds it.
		static SFilePackPath	ResolvePath(IFileSystem *fileSystem, const CString &path, bool virtualPath);

	private:
		IFileSystem		*_FileSystem(CResourceManager *manager) const;

		mutable CCriticalSection				m_Lock;
		THashMap<CString, SResourceEntry>		m_Resources;
		THashMap<const CImage*, CString>		m_PathOf;		// the key of each cached image: unloads find it at once
		IFileSystem								*m_FileSystem;
		bool									m_Ready = false;
	};
}
