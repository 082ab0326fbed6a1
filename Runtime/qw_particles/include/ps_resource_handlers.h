// The particles library's resource handlers of font metrics (".qwfm") and
// simulation caches (".qwsc"): the shared cached-handler skeleton of
// kr_cached_resource_handler.h over each resource class. One shared object
// per full path with a count of loads not yet matched by an unload; a failed
// load under m_KeepFailed caches an empty object that a later load, forced
// reload or change broadcast fills in place between the object's
// m_OnReloading and m_OnReloaded broadcasts, so holders keep their pointer.
// A failed load logs "[RESOURCE] : Failed loading glyph-kerning resource
// \"<full path>\"" (or "sim-cache"), a failed reload "[RESOURCE] : Failed
// reloading ..." and empties the cached object.
//
// The particles start-up creates one of each for the global resource manager
// and registers them under their resource class's type id; hosts with a
// resource manager of their own construct their own handlers.
#pragma once

#include "ps_resource_font_metrics.h"
#include "ps_resource_simulation_cache.h"

#include "kr_cached_resource_handler.h"

namespace Flarewisp
{
	struct SFontMetricsResourceTraits
	{
		static TRefPtr<CFontMetrics>	LoadFile(IFileSystem *fileSystem, const SFilePackPath &path, CMessageStream &messages);
		static TRefPtr<CFontMetrics>	CreateEmpty() { return Mem::New<CFontMetrics>(); }
		static bool		Empty(const CFontMetrics &metrics) { return metrics.Empty(); }
		static void		SwapContents(CFontMetrics &cached, CFontMetrics &fresh) { cached.Swap(fresh); }
		static void		Clear(CFontMetrics &metrics) { metrics.Clear(); }
		static void		OnReloading(CFontMetrics &metrics) { metrics.m_OnReloading.Broadcast(&metrics); }
		static void		OnReloaded(CFontMetrics &metrics) { metrics.m_OnReloaded.Broadcast(&metrics); }
		static u32		LogClass();
		static const char	*TypeName() { return "glyph-kerning"; }
		static constexpr bool	kEmptyIsFailure = true;
	};

	struct SSimulationCacheResourceTraits
	{
		static TRefPtr<CSimulationCache>	LoadFile(IFileSystem *fileSystem, const SFilePackPath &path, CMessageStream &messages);
		static TRefPtr<CSimulationCache>	CreateEmpty() { return Mem::New<CSimulationCache>(); }
		static bool		Empty(const CSimulationCache &cache) { return cache.Empty(); }
		static void		SwapContents(CSimulationCache &cached, CSimulationCache &fresh) { cached.Swap(fresh); }
		static void		Clear(CSimulationCache &cache) { cache.Clear(); }
		static void		OnReloading(CSimulationCache &cache) { cache.m_OnReloading.Broadcast(&cache); }
		static void		OnReloaded(CSimulationCache &cache) { cache.m_OnReloaded.Broadcast(&cache); }
		static u32		LogClass();
		static const char	*TypeName() { return "sim-cache"; }
		static constexpr bool	kEmptyIsFailure = true;
	};

	class CResourceHandlerFontMetrics : public TCachedResourceHandler<CFontMetrics, SFontMetricsResourceTraits>
	{
	public:
		explicit CResourceHandlerFontMetrics(IFileSystem *fileSystem = nullptr)
		:	TCachedResourceHandler<CFontMetrics, SFontMetricsResourceTraits>(fileSystem) {}
	};

	class CResourceHandlerSimulationCache : public TCachedResourceHandler<CSimulationCache, SSimulationCacheResourceTraits>
	{
	public:
		explicit CResourceHandlerSimulationCache(IFileSystem *fileSystem = nullptr)
		:	TCachedResourceHandler<CSimulationCache, SSimulationCacheResourceTraits>(fileSystem) {}
	};

	namespace Particles
	{
		// Creates both handlers and registers them with the manager's mapper
		// (the global manager when null; nothing to do without one). False,
		// with nothing left behind, when one cannot be created or registered.
		bool	_CreateResourceHandlers(CResourceManager *manager = nullptr);
		// Unregisters and destroys what _CreateResourceHandlers made (simulation
		// cache first); safe after a failed or without a creation.
		void	_DestroyResourceHandlers();

		// The handlers the start-up made; null while the library is stopped.
		CResourceHandlerFontMetrics		*FontMetricsHandler();
		CResourceHandlerSimulationCache	*SimulationCacheHandler();
	}
}
