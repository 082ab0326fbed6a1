// CParticleEffect: the effect asset, a base object stored in effect files
// (".qwfx") and baked effect files (".qwb").
//
// Saved fields link the effect's layer graph, its template graphs, its
// layer-graph compile caches (one per build version; a baked effect loads
// its layers from them) and its attribute list, and carry the bounds, LOD
// and prewarm settings. Field states (0 applies, 1 applies but inactive,
// 2 does not apply):
// - StaticBoundsMin/Max: 1 while BoundsMode is None;
// - LODDistanceMin/Max: 1 while LODMetricOverride is off;
// - PrewarmTime, PrewarmQuality: 1 while EnablePrewarm is off;
// - PrewarmMaxTickDelta/Count: 2 under PrewarmQuality Auto, else 1 while
//   EnablePrewarm is off.
//
// Derived at run time: the compiled event connection map, the debug record
// of the last compile (handed to the next one), the compile messages, and
// the usage and feature flags of the built layers (recomputed whenever a map
// is installed). m_Lock guards the map, the debug record and the flag words:
// writers are the map's loading, linking and clearing and VirtualUnlink.
// Users of the map hold a reference to it, not the lock.
//
// Six listener lists, each called with the effect (swap removal; callbacks
// run outside every lock, but for the broadcasts of a map's installation by
// LoadConnectionMap and LinkCompiledLayers, which run under m_Lock):
// - m_OnUnlink: VirtualUnlink, after the compiled state is cleared (the
//   medium collection detaches the effect's instances there);
// - m_OnSourceModified: LayerGraph or AttributeFlatList assigned (not while
//   the attribute list is being rebuilt);
// - m_OnConnectionMapLoaded: a connection map was installed;
// - m_OnTemplatesModified: Templates assigned;
// - m_OnAttributesRebuild, then m_OnAttributesRebuilt: _NotifyAttributesRebuild
//   after a compile; a listener of the first may create or refill the
//   attribute list (the baker's export callback does).
//
// Lookups by name or index run inside a call-context note "Asset" naming the
// effect's file ("<n/a>" without one). "Not found" is kInvalidIndex or null;
// nothing here logs.
#pragma once

#include "ps_timeline.h"
#include "ps_layer_graph_compile_cache.h"
#include "ps_event_connection_map.h"
#include "ps_attribute_list.h"
#include "ps_effect_dependencies.h"
#include "ps_compile_cache_build_args.h"

#include "hbo_declaration.h"
#include "kr_callback_chain.h"
#include "kr_locks.h"
#include "kr_string.h"
#include "kr_containers_array.h"
#include "mt_aabb.h"
#include "ps_event_delegate_map.h"
#include "ps_effect_loading.h"

namespace Flarewisp
{
	class CParticleNodeGraph;
	class CParticleAttributeList;
	class CParticleAttributeDeclaration;
	class CParticleAttributeSamplerDeclaration;
	class CResourceDescriptor_EventStream;
	class CEventConnectionMap;
	class CLayerGraphCompileCache;
	class CCompilerMessageStream;
	class CBaseObjectFile;
	struct SCompileCacheBuildArgs;
	struct SEffectBuildOptions;
	struct SEffectBuildResult;
	struct SEffectCompilerProgress;
	class CConstMemoryStream;
	class CParticleMediumCollection;
	class CParticleEffectInstance;
	typedef TRefPtr<CBaseObjectFile>	PBaseObjectFile;
	namespace HBO { class CContext; }
	namespace Nodegraph { class CEventConnectionMapDebug; }

	// How an effect compiles: a build kind (0 to 3: optimised to debug; the
	// front end derives its default options from it), optionally the build
	// options to use instead of the kind's, and the project's spatial-layer
	// feature (0: every spatial-layer query of the layers folds to its empty
	// result), which the effect copies from the project when it keeps the
	// configuration.
	struct SEffectCompilerConfig
	{
		u32							m_Kind = 0;
		const SEffectBuildOptions	*m_BuildOptions = nullptr;		// borrowed, may be null
		u8							m_EnableSpatialLayers = 1;
	};
	typedef SEffectCompilerConfig	SEffectCompileConfig;

	class CParticleEffect : public HBO::TBaseObjectConstructor<CParticleEffect>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CParticleEffect);
	public:
		enum EBoundsMode : s32 { BoundsMode_None = 0, BoundsMode_ExplicitLocal = 1, BoundsMode_ExplicitWorld = 2 };
		enum EPrewarmQuality : s32 { PrewarmQuality_Auto = 0, PrewarmQuality_Custom = 1 };

		typedef TCallbackChain<CParticleEffect*>	CEffectCallbacks;

		CParticleEffect();
		~CParticleEffect() override;

		void	VirtualUnlink() override;

		// Attributes and samplers of AttributeFlatList (its unique attributes
		// and its samplers, in list order); counts are 0 and lookups fail
		// without a list. Names compare case-sensitively, whole string.
		u32		AttributeCount() const;
		u32		FindAttributeId(const char *name) const;
		const CParticleAttributeDeclaration			*AttributeDeclaration(u32 index) const;
		u32		AttributeSamplerCount() const;
		u32		FindAttributeSamplerId(const char *name) const;
		const CParticleAttributeSamplerDeclaration	*AttributeSamplerDeclaration(u32 index) const;

		// (StaticBoundsMin, StaticBoundsMax) unless BoundsMode is None, which
		// gives the zero box.
		CAABB	GetStaticBounds() const;
		// The effect's file was written by the baker (generator tag "BAKE").
		bool	IsBaked() const;
		bool	HasLayerGraphCompileCaches() const { return !LayerGraphCompileCaches.Empty(); }
		bool	HasLayerGraph() const { return m_LayerGraph != nullptr; }
		// The first cache whose BuildVersionName equals `name` (the empty
		// view finds the empty name); null when none does.
		CLayerGraphCompileCache	*FindLayerGraphCompileCache(CStringView name) const;

		// Unloads the file holding the effect, if any.
		void	Unload();
		// Unloads the file of that path in `context`; false when none is loaded.
		static bool	Unload(const CString &path, HBO::CContext *context);
		// Unloads the file and drops the caller's reference to it.
		static void	Unload(TRefPtr<CBaseObjectFile> &file);

		//--------------------------------------------------------------------
		// Compiling (the baker, the generators and the bytecode-cache compile;
		// one thread, one compile of an effect at a time). The caller drives
		// the steps in order on one SEffectBuildResult:
		//   SetCompilerConfig, BuildConnectionMapFromSource,
		//   CompileLayerBackends, LinkCompiledLayers, (FillLayerGraphCompileCache),
		// stopping at the first step that fails; the compile failed when a
		// step did or the result HasErrors. Until the link, the new map and
		// descriptors live in the result only and instances keep the old map.

		// Keeps a copy of `config` in m_CompilerConfig (made on first use), its
		// spatial-layer byte taken from the project (CProjectSettings::
		// EnableSpatialLayers); options it points at are copied into
		// m_CompilerBuildOptions, which the kept configuration then points at.
		// False when out of memory (the kept configuration has no options then).
		bool	SetCompilerConfig(const SEffectCompilerConfig &config);
		// The default options of a build kind: kind 2 mode 1, kind 3 mode 0,
		// others mode 2 (kind 1 without user debug cleared).
		bool	SetCompilerConfig(u32 kind);
		// Without LayerGraph: false and the warning "Effect received a query to
		// recompile its layergraph/connection-map, but does not contain
		// layergraph sources. ...". Otherwise finishes building the layer graph
		// and compiles it into `result` (Nodegraph::BuildConnectionMap) with the
		// kept configuration, reusing the layers of the last link
		// (m_LastBuildState); its answer. The effect itself is not changed.
		bool	BuildConnectionMapFromSource(SEffectBuildResult &result, bool forceRebuild, SEffectCompilerProgress *progress = nullptr);
		bool	BuildConnectionMapFromSource(bool forceRebuild, SEffectBuildResult &result, SEffectCompilerProgress *progress = nullptr)
		{
			return BuildConnectionMapFromSource(result, forceRebuild, progress);
		}
		// Compiles every layer of the result's map for `targets`, one after
		// the other, each in its share of `progress` (children prefixed
		// "Backend compilation: Layer i/N\n"). Forced, every layer's programs
		// are dropped and compiled again; otherwise a layer compiles when it
		// has no programs, or (unless its simulation location is Auto) when a
		// target it runs on has no program list, or a D3D12 / D3D12U target
		// of a layer with events has no event list. The layers' messages,
		// located at their layer node and template path when they have no
		// location, then replace the result's messages. True without a map;
		// false for a layer without descriptor, a failed layer compile (the
		// others still compile) or no memory for the messages.
		bool	CompileLayerBackends(const SCompileCacheBuildArgs &targets, SEffectBuildResult &result, bool forceRebuild, SEffectCompilerProgress *progress = nullptr);
		// Installs the result's map and debug record and flag words (clearing
		// the previous compiled state, under m_Lock for writing). A layer whose
		// node and template path (or track) were in the previous link keeps
		// its descriptor object, which takes over the new build. Logs the
		// result's messages and keeps a copy in m_CompileMessages; then
		// _NotifyAttributesRebuild, m_OnLinked of every descriptor (map's
		// layers, then removed layers) and m_OnConnectionMapLoaded, under the
		// lock.
		void	LinkCompiledLayers(SEffectBuildResult &result);
		// Drops the map, the last build's record and the event delegates.
		void	ClearCompiledState();

		// The baker's attribute export around its compiles: one callback on
		// m_OnAttributesRebuild. False when the list cannot grow (add) or the
		// callback is not there (remove).
		bool	RegisterAttributeExportCallback(const CEffectCallbacks::SCallback &callback) { return m_OnAttributesRebuild.Add(callback); }
		bool	UnregisterAttributeExportCallback(const CEffectCallbacks::SCallback &callback) { return m_OnAttributesRebuild.Remove(callback); }

		// Loading (see ps_effect_loading.h). Null on failure.
		static TRefPtr<CParticleEffect>	Load(const CString &path, const SEffectLoadCtl &ctl, HBO::CContext *context, CStringView buildVersion);
		static TRefPtr<CParticleEffect>	Load(CConstMemoryStream &stream, const CString &path, const SEffectLoadCtl &ctl, HBO::CContext *context, CStringView buildVersion);
		static TRefPtr<CParticleEffect>	LoadFromBaseObjectFile(const PBaseObjectFile &file, const SEffectLoadCtl &ctl, CStringView buildVersion);
		// Reads only the header and leaves the stream where it was.
		static bool		_CheckEffectFileHeader(CConstMemoryStream &stream, const SEffectLoadCtl &ctl, CStringView path, bool &outHeaderChecked);
		static bool		_CheckEffectFileVersion(u32 fileVersion, const SEffectLoadCtl &ctl, CStringView path);
		// "RUB|rhyup" for right, up, backward; "?" for an id above 5, " (invalid)"
		// appended for such ids or two ids on one axis.
		static CString	_CoordinateSystemToString(u32 side, u32 up, u32 depth);

		// Instances: a new instance in `collection` (null without one).
		TRefPtr<CParticleEffectInstance>	Instantiate(CParticleMediumCollection *collection);
		bool	InstallInMediumCollection(CParticleMediumCollection *collection, bool force);

		// The connection map and the flags of its layers (a reference: hold it
		// while using the map).
		TRefPtr<CEventConnectionMap>	ConnectionMap() const;

		// Compiled state. The caller of _ClearCompiledState holds m_Lock for
		// writing; it drops the map and the last build's record.
		void	_ClearCompiledState();
		// Installs `map` (null clears it) and recomputes the three layer flag
		// words from its built layers; the caller holds m_Lock for writing and
		// broadcasts m_OnConnectionMapLoaded once the lock is released.
		void	_SetConnectionMap(CEventConnectionMap *map);
		// Without compile caches, builds the layer graph and every template not
		// built yet; with `cache`, reloads every sampler and attribute-sampler
		// resource of its layers that has not been reloaded. Always true.
		bool	_PrepareLayerGraph(CLayerGraphCompileCache *cache);
		// After a compile linked a map: broadcasts m_OnAttributesRebuild, then,
		// when an attribute list exists, m_OnAttributesRebuilt. False without a
		// map, while a rebuild runs, or when no list exists after the first
		// broadcast.
		bool	_NotifyAttributesRebuild();

		// Field states.
		u32		_StaticBoundsState() const { return BoundsMode == BoundsMode_None ? 1u : 0u; }
		u32		_LODDistanceState() const { return LODMetricOverride ? 0u : 1u; }
		u32		_PrewarmState() const { return EnablePrewarm ? 0u : 1u; }
		u32		_PrewarmTickState() const { return PrewarmQuality == PrewarmQuality_Auto ? 2u : _PrewarmState(); }

		// Saved fields, in declaration order.
		HBO::TClassLink<CParticleNodeGraph>								m_LayerGraph;
		HBO::TFieldArray<HBO::TClassLink<CLayerGraphCompileCache>>		LayerGraphCompileCaches;
		HBO::TFieldArray<HBO::TClassLink<CParticleNodeGraph>>			m_Templates;
		HBO::TClassLink<CParticleAttributeList>							AttributeFlatList;
		EBoundsMode		BoundsMode = BoundsMode_None;
		CFloat3			StaticBoundsMin = CFloat3(-0.1f);
		CFloat3			StaticBoundsMax = CFloat3(0.1f);
		bool			LODMetricOverride = false;
		float			LODDistanceMin = -1.0f;
		float			LODDistanceMax = -1.0f;
		bool			EnablePrewarm = false;
		float			PrewarmTime = 0.0f;
		EPrewarmQuality	PrewarmQuality = PrewarmQuality_Auto;
		float			PrewarmMaxTickDelta = 0.2f;
		u32				PrewarmMaxTickCount = 1;

		// Listener lists.
		CEffectCallbacks	m_OnUnlink;
		CEffectCallbacks	m_OnSourceModified;
		CEffectCallbacks	m_OnConnectionMapLoaded;
		CEffectCallbacks	m_OnTemplatesModified;
		CEffectCallbacks	m_OnAttributesRebuild;
		CEffectCallbacks	m_OnAttributesRebuilt;

		// Derived state.
		mutable CRWLock									m_Lock;
		TRefPtr<CEventConnectionMap>					m_ConnectionMap;
		TRefPtr<Nodegraph::CEventConnectionMapDebug>	m_LastBuildState;
		SEffectCompilerConfig							*m_CompilerConfig = nullptr;		// owned, made by SetCompilerConfig
		SEffectBuildOptions								*m_CompilerBuildOptions = nullptr;	// owned, the kept configuration's options
		CCompilerMessageStream							*m_CompileMessages = nullptr;	// owned, created by the compile
		bool											m_RebuildingAttributes = false;
		u32												m_LayersUsageFlags = 0;
		u32												m_LayersFeatureFlagsAny = 0;
		u32												m_LayersFeatureFlagsAll = 0xFFFFFFFFu;

		//--------------------------------------------------------------------
		// The connection map of a baked effect, and broadcasts to the host.

		// Rebuilds the connection map from the compile cache of that build
		// version (an empty name matches only an empty name) and installs it,
		// recomputing the layer flag words from its built layers; true when
		// the effect has a map at the end. A second call returns at once.
		// Without a cache or with a failed rebuild: false, the flag words
		// reset, and (when asked) the warning "Effect has no connection-map,
		// cannot load. ...". Takes m_Lock for writing; m_OnLinked of each
		// descriptor and m_OnConnectionMapLoaded fire under it.
		bool	LoadConnectionMap(CStringView buildVersionName, bool logWhenMissing);
		// The map a cache describes; null for a null cache, when out of
		// memory, or for a corrupt cache (a null slot, an empty broadcast
		// name, a layer without cache, an index past its array: logged
		// "Corrupt layergraph compile cache, cannot load.").
		TRefPtr<CEventConnectionMap>	_BuildConnectionMapFromCache(const CLayerGraphCompileCache *cache) const;
		// Raised by the updaters from their workers: runs the delegates of the
		// broadcast slot, then the catch-all ones (see ps_event_delegate_map.h);
		// the values are passed through.
		void	BroadcastEvent(const void *reference, const void *object, u32 eventPosition, u32 broadcastSlot, u32 count,
							   const void *data0, const void *data1, const void *data2, const void *data3) const;
		// Whether a host callback listens to any of these broadcast slots now
		// (a hint: see CEventDelegateMap::Heard).
		bool	HasEventListeners(TMemoryView<const u32> broadcastSlots) const;

		// Host callbacks by broadcast index (CGuid::INVALID: every broadcast)
		// or by broadcast name (the empty name: every broadcast). Registering
		// fails without a connection map or for an unknown index or name.
		// Under m_Lock for writing.
		bool	RegisterEventCallback(const SEventCallback &callback, u32 broadcastIndex);
		bool	RegisterEventCallback(const SEventCallback &callback, CStringId eventName);
		void	UnregisterEventCallback(const SEventCallback &callback, u32 broadcastIndex);
		void	UnregisterEventCallback(const SEventCallback &callback, CStringId eventName);
		// The unlocked forms; the map is created on first use.
		TRefPtr<CEventDelegateMap>	_GetOrCreateEventDelegateMap();
		bool	_RegisterEventCallback(const SEventCallback &callback, u32 broadcastIndex);
		void	_UnregisterEventCallback(const SEventCallback &callback, u32 broadcastIndex);

		TRefPtr<CEventDelegateMap>	m_EventDelegates;	// under m_Lock; made by the first registration

		//--------------------------------------------------------------------
		// Resource dependencies (see ps_effect_dependencies.h; the paths are
		// untrusted). Neither walk takes a lock: run them while no compile
		// changes the effect.

		// Every path of the built layers (samplers, then renderers, layer by
		// layer) and of the attribute list's sampler defaults. True only with
		// a callback, every layer built, no allocation failure and every call
		// answering true; a false answer does not stop the walk.
		bool	GatherResourceDependencies(const TResourceDependencyCallback &callback) const;
		// The same, merged into `list` (the walk's result is ignored).
		void	CollectResourceDependencies(CResourceDependencyList &list) const;
		// The string fields of every object of the effect's file that carry a
		// dependency semantic; `filter` (may be empty) leaves objects out.
		// False for an empty callback or when a call answered false.
		bool	GatherSourceResourceDependencies(const TResourceDependencyCallback &callback, const TResourceObjectFilter &filter) const;
		bool	CollectSourceResourceDependencies(CResourceDependencyList &list, const TResourceObjectFilter &filter) const;
		// Merges one record into `list`: an entry of equal path (bytes) and
		// type takes its flags and referencers, otherwise a copy is appended.
		// False only when the list cannot grow.
		static bool	_MergeResourceDependency(CResourceDependencyList &list, const SResourceDependency &record);
		static bool	_GatherRendererDependencies(const SParticleDeclaration::SRenderer &renderer, const TResourceDependencyCallback &callback);
		static u32	_SourceDependencyType(const CBaseObject *object, u32 fieldIndex, u32 semantic);
		static bool	_ReportSourcePath(const TResourceDependencyCallback &callback, const CString &path, u32 type, bool active);

		//--------------------------------------------------------------------
		// Writing compile caches (the baker, right after a link; no lock).

		// Writes the present connection map into the effect's file as a new
		// layer-graph compile cache named `buildVersionName` and appends it to
		// LayerGraphCompileCaches. Entry, event and broadcast slots and layer
		// compile caches equal to objects already in the file are shared;
		// sampler resources from other files are copied into this one. Any
		// failure (a layer not built, a broadcast without a name, no memory)
		// leaves LayerGraphCompileCaches unchanged and the new cache removed;
		// nothing is logged. No map: nothing written.
		void	FillLayerGraphCompileCache(const SCompileCacheBuildArgs &targets, CStringView buildVersionName);
		// Removes every cache of the effect from its file with the slots and
		// layer compile caches that only they reference.
		void	ClearLayerGraphCompileCaches();
		void	_RemoveLayerGraphCompileCache(CLayerGraphCompileCache *cache);

	private:
		template<u32 (CParticleEffect::*_State)() const>
		bool	_IsIgnored() { return (this->*_State)() != 0; }
		bool	_Accept() { return true; }
		bool	_OnLayerGraphModified();
		bool	_OnTemplatesModified();
		bool	_OnAttributeListModified();
	};

	typedef TRefPtr<CParticleEffect>		PParticleEffect;
}
