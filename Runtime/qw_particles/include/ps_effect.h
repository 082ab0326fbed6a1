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
// always run outside every lock):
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
	struct SEffectBuildOptions;
	struct SEffectBuildResult;
	struct SEffectCompilerProgress;
	class CConstMemoryStream;
	class CParticleMediumCollection;
	class CParticleEffectInstance;
	typedef TRefPtr<CBaseObjectFile>	PBaseObjectFile;
	namespace HBO { class CContext; }
	namespace Nodegraph { class CEventConnectionMapDebug; }

	// How an effect compiles: a level (0 to 3: optimised to debug) and,
	// optionally, the build options to use instead of the level's.
	struct SEffectCompileConfig
	{
		u32							m_Level = 0;
		const SEffectBuildOptions	*m_BuildOptions = nullptr;		// borrowed, may be null
	};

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

		// Compiles the layer graph into `result` (Nodegraph::BuildConnectionMap)
		// with the compile configuration, reusing the layers of the last build
		// (m_LastBuildState); false only when out of memory.
		bool	BuildConnectionMapFromSource(bool forceRebuild, SEffectBuildResult &result, SEffectCompilerProgress *progress = nullptr);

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
		SEffectCompileConfig							m_CompileConfig;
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
