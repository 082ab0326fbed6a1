// The effect classes the node graph needs: the timeline a graph may hold
// (with its tracks) and the effect, which carries its template graphs.
// These are their first forms; the effect model completes them in place.
#pragma once

#include "hbo_declaration.h"
#include "kr_string.h"
#include "kr_string_unicode.h"
#include "kr_containers_array.h"
#include "ps_event_delegate_map.h"

namespace Flarewisp
{
	class CParticleNodeGraph;
	class CParticleTimelineTrack;
	class CParticleAttributeSamplerDeclaration;
	class CResourceDescriptor_EventStream;
	class CEventConnectionMap;
	class CLayerGraphCompileCache;
	struct SEffectBuildOptions;
	struct SEffectBuildResult;
	struct SEffectCompilerProgress;
	namespace Nodegraph { class CEventConnectionMapDebug; }

	// How an effect compiles: a level (0 to 3: optimised to debug) and,
	// optionally, the build options to use instead of the level's.
	struct SEffectCompileConfig
	{
		u32							m_Level = 0;
		const SEffectBuildOptions	*m_BuildOptions = nullptr;		// borrowed, may be null
	};

	class CParticleTimeline : public HBO::TBaseObjectConstructor<CParticleTimeline>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CParticleTimeline);
	public:
		CParticleTimeline();
		~CParticleTimeline() override;

		// Runs the build of every set track (all of them, even after a failure);
		// true when all succeed, and for a timeline without tracks.
		bool	Build();
		void	PostBuild() {}
		// Clears the links others hold to the timeline, removes it from its
		// file, then removes each of its tracks.
		void	DeleteTimeline();

		HBO::TFieldArray<HBO::TClassLink<CParticleTimelineTrack>>	m_Tracks;

	private:
		bool	_OnTracksChanged() { NotifyReferencers(); return true; }
	};

	class CParticleTimelineTrack : public HBO::TBaseObjectConstructor<CParticleTimelineTrack>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CParticleTimelineTrack);
	public:
		CParticleTimelineTrack();
		~CParticleTimelineTrack() override;

		// The track's share of its timeline's build; true while tracks carry no
		// event stream.
		virtual bool	Build() { return true; }
		virtual void	PostBuild() {}

		CStringUnicode		m_Name;
		TRefPtr<CResourceDescriptor_EventStream>	m_EventChannel;		// the events the track plays (its keyframes), may be absent
	};

	class CParticleEffect : public HBO::TBaseObjectConstructor<CParticleEffect>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CParticleEffect);
	public:
		CParticleEffect();
		~CParticleEffect() override;

		enum EPrewarmQuality : u32 { PrewarmQuality_Auto = 0, PrewarmQuality_Custom = 1 };

		// An attribute of the effect; a pinned one is handed to every layer.
		struct SAttributeDeclaration
		{
			CString										m_Name;
			const CParticleAttributeSamplerDeclaration	*m_Declaration = nullptr;
			bool										m_Pinned = false;
		};

		// The template graphs the effect file carries, in order.
		HBO::TFieldArray<HBO::TClassLink<CParticleNodeGraph>>	m_Templates;

		// Compiles the layer graph into `result` (Nodegraph::BuildConnectionMap)
		// with the compile configuration, reusing the layers of the last build
		// (m_ConnectionMapDebug); false only when out of memory.
		bool	BuildConnectionMapFromSource(bool forceRebuild, SEffectBuildResult &result, SEffectCompilerProgress *progress = nullptr);

		// The debug companion of the last build, for the next one to reuse.
		TRefPtr<Nodegraph::CEventConnectionMapDebug>	m_ConnectionMapDebug;

		// What a compile of the effect reads.
		TRefPtr<CParticleNodeGraph>		m_LayerGraph;		// the event graph wiring the layers (its timeline included)
		SEffectCompileConfig			m_CompileConfig;
		TArray<SAttributeDeclaration>	AttributeFlatList;
		bool							LODMetricOverride = false;
		float							LODDistanceMin = -1.0f;
		float							LODDistanceMax = -1.0f;
		EPrewarmQuality					PrewarmQuality = PrewarmQuality_Auto;
		float							PrewarmMaxTickDelta = 0.2f;
		u32								PrewarmMaxTickCount = 10;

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
	};

	typedef TRefPtr<CParticleTimeline>		PParticleTimeline;
	typedef TRefPtr<CParticleEffect>		PParticleEffect;
}
