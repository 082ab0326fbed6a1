// The layer-graph front end: compiles an effect's layer graph (an event
// graph of layer, template, export and EventStart nodes, plus the graph's
// timeline) into the effect's event connection map.
//
// Nodegraph::BuildConnectionMap(effect, graph, previous, config, force,
// result, progress) resets the result, builds with the options of the
// configuration's level:
//   level 0 (or no configuration): mode 2, no debug IRs, no introspection;
//   level 1: mode 2 without user debug, debug IRs;
//   level 2: mode 1, debug IRs and introspection;
//   level 3: mode 0, debug IRs and introspection;
// (options the configuration carries replace the level's; its spatial-layer
// byte goes to every layer's build arguments, on without a configuration),
// logs
// "Successfully built connection-map (%.2f ms)" or "Failed building
// connection-map (%.2f ms)", and on success hands the map and its debug
// companion to the result, gathering the built layers' flag words. The
// messages of the build are copied into the result's own stream when there
// are any. False only when that stream cannot be allocated.
//
// CLayerGraphFrontend::Build: a null graph fails; a graph that is not an
// event graph is error 360, one not built error 361. It holds the shared
// compiler context for the whole build, then traverses (progress share
// 0.05), compiles the layers (0.9), optimises the map (0.05), sets up the
// simulation fences and checks the payloads. Without an entry point it adds
// info 2360 (no location). Cancelling stops after the compile or the
// optimisation without a map.
//
// The stages after the traversal are a table of passes, so that a build can
// run with other ones (tests) and an empty entry skips its stage.
#pragma once

#include "ps_descriptor.h"
#include "ps_event_connection_map.h"
#include "ps_effect.h"
#include "ps_effect_progress.h"
#include "ps_nodegraph_build_options.h"
#include "ps_nodegraph_portal_query.h"

#include "kr_refcounter.h"
#include "kr_locks.h"
#include "kr_containers_array.h"
#include "kr_containers_small_array.h"
#include "cp_message_stream.h"

namespace Flarewisp
{
	class CParticleNode;
	class CParticleNodeGraph;
	class CParticleNodePinIn;
	class CParticleNodePinOut;
	class CParticleNodePinAbstract;
	class CParticleNodeTemplate;
	class CParticleNodeLayer;
	class CParticleTimelineTrack;
	struct SCompilerEnvironment;

	namespace Nodegraph
	{
		class CEventConnectionMapDebug;
		typedef TRefPtr<CEventConnectionMapDebug>	PCEventConnectionMapDebug;
	}

	// What a compile of an effect's layer graph keeps: the map, its debug
	// companion, the front end's messages (only when it had any) and the
	// flag words gathered over the built layers.
	struct SEffectBuildResult
	{
		PCEventConnectionMap					m_ConnectionMap;
		Nodegraph::PCEventConnectionMapDebug	m_ConnectionMapDebug;
		CCompilerMessageStream					*m_Messages = nullptr;		// owned, an object allocation
		u32										m_UsageFlags = 0;
		u32										m_FeatureFlagsUnion = 0;
		u32										m_FeatureFlagsIntersection = 0xFFFFFFFFu;

		SEffectBuildResult() = default;
		~SEffectBuildResult();
		SEffectBuildResult(const SEffectBuildResult &) = delete;
		SEffectBuildResult	&operator=(const SEffectBuildResult &) = delete;

		// Ready for another build: messages emptied (the stream kept), both
		// references dropped, flag words reset.
		void	Clear();
		// An error in the front end's messages, or in the messages of a
		// layer's descriptor in the map, then in the debug companion. False
		// without a map.
		bool	HasErrors() const;
	};

	namespace Nodegraph
	{
		// How often each bound of one spawn-event payload's range changed over
		// the passes of one compile (eight 8-bit counters, lower lanes then
		// upper lanes); a bound that keeps moving is widened to its type's
		// full range so the passes converge. `m_Dirty`: 1 when created or
		// when a later merge left the range as it was, 0 after a change.
		struct SPayloadRangeHistory
		{
			CStringId		m_NameId;
			u8				m_Counters[8] = {};
			u8				m_Dirty = 1;
		};

		// One layer instance of the layer graph: a layer node reached under
		// one template path, or a timeline track.
		struct SLayerInstance
		{
			TRefPtr<CParticleNode>				m_Node;
			TRefPtr<CParticleTimelineTrack>		m_Track;
			PCParticleDescriptor				m_Descriptor;
			TArray<CParticleNode*>				m_TemplatePath;		// outermost first
			u32									m_PreferredSimLocation = 0;
			u32									m_PreferredStorageSize = 0;
			u32									m_PreferredLocalization = 0;
			u32									m_Determinism = 0;
			s32									m_RandomSeedModifier = 0;
			TArray<CParticleNode*>				m_FenceParents;
			u32									m_GPUMaxSpawnCount = 0;
			float								m_MicroUpdatesTargetDt = 0.0f;
			u32									m_MicroUpdatesMaxCount = 1;
			bool								m_MicroUpdatesFixedDt = false;
			TArray<SPayloadRangeHistory>		m_PayloadRangeHistory;
			u32									m_BuildCount = 0;
			// What feeds the layer node's inputs from the enclosing graphs,
			// digested once when the record is made (the graphs do not change
			// during a build), so that the layer jobs only copy it.
			TArray<SPinInputDigest>				m_PinDigests;

			SLayerInstance();
			~SLayerInstance();
			SLayerInstance(SLayerInstance &&other);
			SLayerInstance	&operator=(SLayerInstance &&other);
			SLayerInstance(const SLayerInstance &) = delete;
			SLayerInstance	&operator=(const SLayerInstance &) = delete;

			// Same node and identical template path.
			bool	SameInstance(const CParticleNode *node, TMemoryView<CParticleNode* const> path) const;
		};

		// The debug companion of a connection map: one record per layer slot
		// (same index), and the records of layers the optimiser removed.
		class CEventConnectionMapDebug : public CRefCountedObject
		{
		public:
			explicit CEventConnectionMapDebug(const CParticleEffect *effect = nullptr) : m_Effect(effect) {}
			~CEventConnectionMapDebug() override;

			// A new record (all zero but a micro-update count of 1); its index
			// or kInvalidIndex.
			u32		AddLayerInstance();
			// The record whose descriptor is the layer slot's, or kInvalidIndex.
			u32		IndexOfDescriptor(const CEventConnectionMap &map, u32 layerSlot) const;
			TRefPtr<CParticleTimelineTrack>	TrackOfDescriptor(const CParticleDescriptor *descriptor) const;
			TRefPtr<CParticleNode>			NodeOfDescriptor(const CParticleDescriptor *descriptor) const;
			// The first record (live, then removed) with a descriptor under that
			// template path which the node designates (see the traversal).
			CParticleDescriptor	*FindDescriptor(const CParticleNode *node, TMemoryView<CParticleNode* const> templatePath) const;
			// The descriptor of the first record with one that is the same
			// instance (node and template path) or the same track; no
			// reference taken.
			static CParticleDescriptor	*FindPreviousDescriptor(TMemoryView<const SLayerInstance> records, const SLayerInstance &instance);

			TArray<SLayerInstance>	m_Layers;
			TArray<SLayerInstance>	m_RemovedLayers;
			const CParticleEffect	*m_Effect = nullptr;
		};

		// One entry of a compile pass's pending portal expansions.
		struct SPendingPortalQuery
		{
			struct SMappedEvent
			{
				CString		m_Name;
				u32			m_LocalIndex = kInvalidIndex;
				u32			m_EventSlot = kInvalidIndex;
			};

			u32						m_SourceLayer = kInvalidIndex;
			const CBaseObject		*m_Portal = nullptr;
			CString					m_Name;
			u32						m_RepeatCount = 0;
			TArray<SMappedEvent>	m_Events;
			u32						m_Words[2] = {};
			TSmallArray<u64, 3>		m_FullPath;		// the query's path, then the source's template path
			u32						m_Word2 = 0;
			u64						m_Word3 = 0;
			u32						m_Word4 = 0;
			u32						m_Word5 = 0;
		};

		// The portal expansions one compile pass gathers from its layer jobs.
		// Any number of layer jobs queue at once; the lock serialises them
		// together with the event slots they add to the map.
		class CPortalQueryQueue
		{
		public:
			explicit CPortalQueryQueue(CEventConnectionMap *map = nullptr) : m_Map(map) {}

			void	SetMap(CEventConnectionMap *map) { m_Map = map; }
			// Stores the query once (a repeat raises the stored one's counter),
			// mapping its events to the source layer's event slots and adding
			// "__e_<portal><event>" slots for those not yet mapped. False when
			// memory ran out or no event slot could be added.
			bool	QueuePortalBuildQuery(u32 sourceLayer, const SPortalBuildQuery &query, TMemoryView<const u64> templatePath);
			// A fresh entry; its index or kInvalidIndex (lock held by the caller).
			u32		AddPendingQuery();

			// Read once every layer job of the pass has finished.
			TArray<SPendingPortalQuery>		&Pending() { return m_Pending; }
			CCriticalSection				&Lock() { return m_Lock; }

		private:
			CCriticalSection				m_Lock;
			TArray<SPendingPortalQuery>		m_Pending;
			CEventConnectionMap				*m_Map = nullptr;
		};

		// The payload list with the source's entries, ranges reset to none;
		// an empty source changes nothing. False when out of memory.
		bool	CopyPayloadsResetRanges(TArray<SParticleDeclaration::SEvent::SPayload> &dst, TMemoryView<const SParticleDeclaration::SEvent::SPayload> src);

		// Adds the message once per EventStart node of the graph naming the
		// track (located there), or once without location when none does.
		void	ReportTrackMessage(const CParticleNodeGraph *graph, const CParticleTimelineTrack *track, CCompilerMessageStream &messages,
								   s32 severityClass, u32 code, const char *text);

		bool	BuildConnectionMap(CParticleEffect *effect, const CParticleNodeGraph *layerGraph, const CEventConnectionMapDebug *previous,
								   const SEffectCompileConfig *config, bool forceRebuild, SEffectBuildResult &result, SEffectCompilerProgress *progress);
	}

	// One compile of an effect's layer graph (one per BuildConnectionMap).
	class CLayerGraphFrontend
	{
	public:
		// The stages after the traversal; an empty entry skips its stage.
		struct SPasses
		{
			bool	(*m_CompileLayers)(CLayerGraphFrontend &fe, const Nodegraph::CEventConnectionMapDebug *previous) = nullptr;
			bool	(*m_OptimizeLayers)(CLayerGraphFrontend &fe, const Nodegraph::CEventConnectionMapDebug *previous) = nullptr;
			bool	(*m_SetupSimulationFences)(CLayerGraphFrontend &fe) = nullptr;
			bool	(*m_CheckEventPayloads)(CLayerGraphFrontend &fe) = nullptr;
		};
		// The library's stages.
		static const SPasses	&DefaultPasses();

		// Adds 0 with the label when opened, the weight times the node's total
		// when closed; nothing without a progress node.
		class SProgressScope
		{
		public:
			SProgressScope(CLayerGraphFrontend &fe, const char *label, float weight);
			~SProgressScope();
		private:
			CLayerGraphFrontend	&m_Frontend;
			float				m_Weight;
		};

		CLayerGraphFrontend();
		~CLayerGraphFrontend();
		CLayerGraphFrontend(const CLayerGraphFrontend &) = delete;
		CLayerGraphFrontend	&operator=(const CLayerGraphFrontend &) = delete;

		// The options and switches of a configuration's level (see above).
		void	Configure(const SEffectCompileConfig *config);
		bool	Build(CParticleEffect *effect, const CParticleNodeGraph *graph, const Nodegraph::CEventConnectionMapDebug *previous, SEffectCompilerProgress *progress);
		bool	IsCancelled() const { return m_Progress != nullptr && m_Progress->IsCancelled(); }
		void	AddProgress(const char *label, float fraction);
		void	SetPasses(const SPasses &passes) { m_Passes = passes; }

		// The traversal: a new map and companion, or false (both null).
		bool	_Traverse(const CParticleNodeGraph *graph, PCEventConnectionMap &outMap, Nodegraph::PCEventConnectionMapDebug &outDebug);
		// Walks a portal's event graph into the map, its events bound to the
		// given slots (views of the same length).
		bool	_ExpandPortal(const CParticleNodeGraph *portalGraph, CEventConnectionMap &map, Nodegraph::CEventConnectionMapDebug &debug,
							  TMemoryView<const CString> eventNames, TMemoryView<const u32> eventSlots, TMemoryView<const u64> nodePath);
		// The timeline's tracks as layers fed by the entry point.
		bool	_AddTimelineTracks(const CParticleNodeGraph *graph, CEventConnectionMap &map, Nodegraph::CEventConnectionMapDebug &debug);

		CCompilerMessageStream				m_Messages;
		CParticleEffect						*m_Effect = nullptr;
		const SCompilerEnvironment			*m_CompilerContext = nullptr;
		SEffectCompilerProgress				*m_Progress = nullptr;
		SEffectBuildOptions					m_BuildOptions;
		bool								m_EmitDebugInfo = false;
		bool								m_EmitIntrospection = false;
		bool								m_EnableSpatialLayers = true;
		bool								m_ForceRebuild = false;
		PCEventConnectionMap				m_ConnectionMap;
		Nodegraph::PCEventConnectionMapDebug	m_ConnectionMapDebug;
		// The map under construction (between the traversal and the end).
		PCEventConnectionMap				m_BuildingMap;
		Nodegraph::PCEventConnectionMapDebug	m_BuildingDebug;

	private:
		SPasses		m_Passes;
	};
}
