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
// The cache is the kernel's cached-handler skeleton: reload callbacks run on
// the reloading thread with no handler lock held, the exchange itself under
// it, so a callback may load or unload through this handler.
#pragma once

#include "im_image.h"

#include "kr_cached_resource_handler.h"
#include "kr_resources.h"
#include "kr_file.h"

namespace Flarewisp
{
	struct SImageResourceTraits
	{
		// Through the image codecs; null when no codec reads the file.
		static TRefPtr<CImage>	LoadFile(IFileSystem *fileSystem, const SFilePackPath &path, CMessageStream &messages);
		static TRefPtr<CImage>	CreateEmpty() { return Mem::New<CImage>(); }
		static bool		Empty(const CImage &image) { return image.Empty(); }
		static void		SwapContents(CImage &cached, CImage &fresh) { cached.SwapContents(fresh); }
		static void		Clear(CImage &image) { image.Clear(); }
		static void		OnReloading(CImage &image) { image.m_OnReloading.Broadcast(&image); }
		static void		OnReloaded(CImage &image) { image.m_OnReloaded.Broadcast(&image); }
		static u32		LogClass();
		static const char	*TypeName() { return "image"; }
		static constexpr bool	kEmptyIsFailure = false;
	};

	class CResourceHandlerImage : public TCachedResourceHandler<CImage, SImageResourceTraits>
	{
	public:
		// fileSystem: the one to read with; null takes the resource manager's.
		explicit CResourceHandlerImage(IFileSystem *fileSystem = nullptr)
		:	TCachedResourceHandler<CImage, SImageResourceTraits>(fileSystem) {}
	};
}
