// The particles library's resource handlers of font metrics (".qwfm"),
// simulation caches (".qwsc") and vector fields (".qwvf"): the shared
// cached-handler skeleton of kr_cached_resource_handler.h over each resource
// class. One shared object
// per full path with a count of loads not yet matched by an unload; a failed
// load under m_KeepFailed caches an empty object that a later load, forced
// reload or change broadcast fills in place between the object's
// m_OnReloading and m_OnReloaded broadcasts, so holders keep their pointer.
// A failed load logs "[RESOURCE] : Failed loading glyph-kerning resource
// \"<full path>\"" (or "sim-cache", "vector-field"), a failed reload
// "[RESOURCE] : Failed reloading ..." and empties the cached object.
//
// The particles start-up creates one of each for the global resource manager
// and registers them under their resource class's type id; hosts with a
// resource manager of their own construct their own handlers.
#pragma once

#include "ps_resource_font_metrics.h"
#include "ps_resource_simulation_cache.h"
#include "ps_resource_vector_field.h"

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

	struct SVectorFieldResourceTraits
	{
		static TRefPtr<CVectorField>	LoadFile(IFileSystem *fileSystem, const SFilePackPath &path, CMessageStream &messages);
		static TRefPtr<CVectorField>	CreateEmpty() { return Mem::New<CVectorField>(); }
		static bool		Empty(const CVectorField &field) { return field.Empty(); }
		static void		SwapContents(CVectorField &cached, CVectorField &fresh) { cached.Swap(fresh); }
		static void		Clear(CVectorField &field) { field.Clear(); }
		static void		OnReloading(CVectorField &field) { field.m_OnReloading.Broadcast(&field); }
		static void		OnReloaded(CVectorField &field) { field.m_OnReloaded.Broadcast(&field); }
		// A global frame change between the read and the caching found no field
		// to convert: the fresh one catches up here.
		static void		OnCached(CVectorField &field) { Helpers::FollowGlobalFrame(field); }
		static u32		LogClass();
		static const char	*TypeName() { return "vector-field"; }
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

	// Also follows the global coordinate frame: when it changes, every cached
	// field (empty ones included) is converted to it, between the field's
	// m_OnCoordinateFrameChanging and m_OnCoordinateFrameChanged broadcasts,
	// under the handler's lock (loads and unloads wait for the conversion).
	// A field read while the frame changed is converted as it is cached (a
	// first load or a reload), before its reload listeners hear of it.
	class CResourceHandlerVectorField : public TCachedResourceHandler<CVectorField, SVectorFieldResourceTraits>
	{
	public:
		explicit CResourceHandlerVectorField(IFileSystem *fileSystem = nullptr);
		~CResourceHandlerVectorField() override;

		void	_OnCoordinateFrameModified(ECoordinateFrame frame);
	};

	namespace Particles
	{
		// Creates the handlers and registers them with the manager's mapper
		// (the global manager when null; nothing to do without one). False,
		// with nothing left behind, when one cannot be created or registered.
		bool	_CreateResourceHandlers(CResourceManager *manager = nullptr);
		// Unregisters and destroys what _CreateResourceHandlers made (in reverse
		// order); safe after a failed or without a creation.
		void	_DestroyResourceHandlers();

		// The handlers the start-up made; null while the library is stopped.
		CResourceHandlerFontMetrics		*FontMetricsHandler();
		CResourceHandlerSimulationCache	*SimulationCacheHandler();
		CResourceHandlerVectorField		*VectorFieldHandler();
	}
}
