// CParticleDescriptor: the compiled description of one layer of an effect.
//
// A descriptor keeps the build arguments of its last build and rebuilds
// only when later arguments differ, a rebuild is pending or a caller forces
// it. A rebuild from a graph runs the layer's node-graph front end:
//   1. creates the front-end output on the first build and clears it before
//      every build, pointing it at the arguments' build options;
//   2. runs CFrontend::Build (with the descriptor's debug snapshots when the
//      arguments ask for debug IRs);
//   3. logs "Nodegraph \"%s\" build report:" when the front end reported
//      anything, then each message with the file, node and script line it
//      comes from (DescriptorBuild::LogBuildReport), and keeps a copy of the
//      messages, and of the statistics;
//   4. fails, logging "Nodegraph \"%s\" failed building: produced no rate-once
//      IR", when there is no stage or stage 0 has no spawn program;
//   5. otherwise, when the build succeeded without error, keeps the stage
//      programs and appends their messages.
// A layer is usable only when step 5 ran. A rebuild from a timeline track
// writes the layer's event, sampler and programs itself (no front end) and
// completes the declaration the same way; it fails only when the track has
// no event stream or memory runs out, and listeners hear of that failure.
//
// IsBuilt(descriptor): non-null, state built and usable.
//
// UsageFlags and FeatureFlags: what the effect gathers of the layer (and the
// compile cache keeps): the declaration's m_UsageFlags and m_FeatureFlags
// (SParticleDeclaration::EFeatureFlags), published by every build that
// completes, 0 after one that failed; the compile-cache reader copies them
// from the cache.
//
// Thread use: Rebuild and NeedsRebuild take the descriptor's lock; a
// descriptor whose build is running answers false to Rebuild at once.
// The other members are read by one compile at a time.
//
// Layer settings: the builds and the compile-cache reader call the setters
// before the descriptor is published (LayerName and the fence id are
// assigned directly). SetSimulationPreferences tells every spatial
// descriptor whether the layer runs on the GPU (location 2) and fires
// m_OnRebuilt, unless nothing changed. SetLODSettings takes distances in the
// current global distance unit and keeps their base-unit copies; a negative
// distance becomes -1 (none). While the override is on the descriptor
// listens to Units::DistanceUnitListeners and rescales its distances from
// the base copies when the unit changes; m_OnLODSettingsChanged fires after
// every change or rescale (not for a call that changes nothing). The other
// setters only store.
//
// Compiled sampler sets: objects that consumers compile from the
// declaration's samplers (m_CompiledSamplerSets) and from its build-time
// secondary samplers (m_CompiledSecondarySamplerSets), kept by reference.
// Each configuration of the layer by a layer-graph build drops the second
// list, and the first when the descriptor was rebuilt (its samplers may have
// changed); the consumers compile them again on demand.
//
// Programs: per back end (m_Backends, and m_EventBackends which wins when
// both name the back end), named after it ("CPU_VM"), a list of programs
// identified by a key: MakeProgramKey(first, second) = first | second << 16.
// The ISPC back end ("CPU_ISPC") stores one program per instruction-set variant v (1 to
// 4) under first | v << 8 | 0x2000 | second << 16; FindProgram tries the
// variants the processor supports, best first (features 36, 45, 34, 32 of
// CPU::Caps give variants 4, 3, 2, 1) and answers null when none is found,
// even when a plain key would match.
//
// Derived objects, made once the declaration is complete: the stream
// definition (one entry per field; a constant field stores 0 bytes) and one
// spatial descriptor per spatial layer, reusing the previous ones whose
// record is unchanged.
//
// Teardown: m_OnDestroyed fires first, then the effect pointer is cleared,
// the owned records are destroyed and the distance-unit listener removed.
#pragma once

#include "ps_nodegraph_frontend.h"
#include "ps_nodegraph_frontend_args.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_particle_declaration.h"
#include "ps_descriptor_spatial.h"
#include "ps_listened_object.h"
#include "ps_bytecode_cache.h"
#include "ps_memory_footprint.h"
#include "ps_compile_cache_build_args.h"
#include "ps_event_connection_map.h"
#include "ps_renderer_data.h"
#include "ps_stream_def.h"

#include "kr_refcounter.h"
#include "kr_locks.h"
#include "kr_string.h"
#include "kr_containers_array.h"
#include "kr_callback_chain.h"
#include "cp_message_stream.h"

#include <atomic>

namespace Flarewisp
{
	class CParticleEffect;
	class CLayerCompileCache;
	class CBaseObjectFile;
	class CEventConnectionMap;
	struct SEffectCompilerProgress;

	// A program's key from its two numbers (each below 1 << 16).
	constexpr u32	MakeProgramKey(u32 first, u32 second) { return first | (second << 16); }
	constexpr u32	ProgramKeySecond(u32 key) { return key >> 16; }
	constexpr u32	ProgramKeyLow4(u32 key) { return key & 0xFu; }
	// The key of the ISPC back end's program for instruction-set variant v.
	constexpr u32	MakeISPCProgramKey(u32 first, u32 variant, u32 second) { return first | (variant << 8) | 0x2000u | (second << 16); }

	// The programs one back end compiled for a layer.
	struct SBackendPrograms
	{
		CStringId						m_Name;			// the back end's name: "CPU_VM", "CPU_ISPC", ...
		TArray<TRefPtr<CBytecodeCache>>	m_Programs;

		SBackendPrograms();
		~SBackendPrograms();
		SBackendPrograms(SBackendPrograms &&other);
		SBackendPrograms	&operator=(SBackendPrograms &&other);
	};

	// The compiled part of a layer.
	struct SParticleImplementationCache
	{
		static constexpr u32	kSlotCount = 6;
		struct SWaitingStates { u32 m_Slots[kSlotCount] = {}; };

		u32						m_ActiveEvaluatorMask = 0;	// bit j: slot j has a program (bit 5: death)
		TArray<SWaitingStates>	m_WaitingStates;			// per stage row
		TArray<SBackendPrograms>	m_Backends;
		TArray<SBackendPrograms>	m_EventBackends;

		SParticleImplementationCache();
		~SParticleImplementationCache();

		// The program of that back end and identifier (see the header's
		// notes on keys), with a reference for the caller; null when none.
		TRefPtr<CBytecodeCache>	FindProgram(CStringView backendName, u32 first, u32 second) const;
		TRefPtr<CBytecodeCache>	FindProgramByKey(CStringView backendName, u32 key) const;
	};

	// Mediums follow it through its listener references (ps_listened_object.h).
	class CParticleDescriptor : public CParticleListenedObject
	{
	public:
		enum EState : u32 { State_None = 0, State_Building = 1, State_Built = 2 };
		enum EFeatureFlags : u32 { FeatureFlag_Deterministic = SParticleDeclaration::FeatureFlag_Deterministic };
		enum ESimLocation : u32 { SimLocation_Auto = 0, SimLocation_CPU = 1, SimLocation_GPU = 2 };

		typedef TCallbackChain<CParticleDescriptor*>	CListeners;
		typedef TCallbackChain<CRendererDataBase*>		CRendererDataListeners;

		explicit CParticleDescriptor(const CParticleEffect *effect = nullptr);
		~CParticleDescriptor() override;

		// A new descriptor of `effect`, built from `args` (not forced); null
		// without an effect or when out of memory. A descriptor whose build
		// failed is still returned: IsBuilt tells.
		static TRefPtr<CParticleDescriptor>	CreateFromBuildArgs(const CParticleEffect *effect, SDescriptorBuildArgs &args);
		// False when the stored arguments equal `args`, no rebuild is pending
		// and `force` is off; the stored portal queries are then copied into
		// `args`. True otherwise (and for a null descriptor).
		static bool		NeedsRebuild(CParticleDescriptor *descriptor, SDescriptorBuildArgs &args, bool force);
		// Rebuilds when forced, never built or pending (see above); without a
		// rebuild the stored portal queries go into `args`. The success of
		// the last build; false at once when a build is already running.
		static bool		Rebuild(CParticleDescriptor *descriptor, SDescriptorBuildArgs &args, bool force);
		static bool		IsBuilt(const CParticleDescriptor *descriptor);
		// The descriptor of a baked layer, rebuilt from its compile cache for
		// `effect` (built state, programs viewing the cache's blob caches,
		// which they keep alive). Null, with nothing logged, for a null effect
		// or cache, a cache that breaks any of its shape rules (a null link
		// other than a blob cache, a count, slot, kind, class or type out of
		// range, a name that does not read back) or when out of memory.
		// Null too, with what disagrees described in `*outDisagreement` (when
		// given; left empty otherwise), for a layer whose fields, renderer
		// inputs and program externals disagree with each other
		// (descriptor_cache_checks.h): such a layer must not run at all.
		// Without a disagreement, what does not read is said in `*outFailure`
		// (when given): "its renderer records do not read", "out of memory".
		static TRefPtr<CParticleDescriptor>	FromCache(const CParticleEffect *effect, const CLayerCompileCache *cache, CString *outDisagreement = nullptr,
													  CString *outFailure = nullptr);
		// A new layer compile cache of a built descriptor in `file`, with its
		// usage and feature flags and one record per sampler resource linking
		// that resource; null when the descriptor is not built or out of memory
		// (nothing of it stays in the file).
		static TRefPtr<CLayerCompileCache>	BuildLayerCompileCache(const CParticleDescriptor *descriptor, const SCompileCacheBuildArgs &targets, CBaseObjectFile *file);

		void	SetSimulationPreferences(u32 location, u32 storageSize, u32 localization);
		void	SetMicroUpdates(u32 maxCount, bool fixedDelta, float targetDeltaTime);
		void	SetGPUMaxSpawnCount(u32 count);
		// Distances in the current global distance unit.
		void	SetLODSettings(bool overrideMetric, float distanceMin, float distanceMax);
		void	SetPrewarmSettings(u32 subdivision, u32 maxTickCount, float maxTickDelta);
		// Empties m_CompiledSecondarySamplerSets, and m_CompiledSamplerSets
		// too when `rebuilt`.
		void	ClearCompiledSamplerSets(bool rebuilt);
		// Adds the fence id to LayerSimulationFenceDependsOn unless present;
		// false when out of memory (the list is then unchanged).
		bool	AddSimulationFenceDependency(u32 fenceId);

		// Derived objects; false when out of memory (the build is then
		// abandoned). BuildStreamDef replaces the stream definition;
		// CreateSpatialDescriptors keeps the old list on failure.
		bool	BuildStreamDef();
		bool	CreateSpatialDescriptors();
		// Appends one renderer data object per renderer of the declaration,
		// class by class (a null entry where one cannot be made); false only
		// when the list cannot be reserved.
		bool	CreateRendererDatas();

		TRefPtr<CBytecodeCache>	FindProgram(CStringView backendName, u32 first, u32 second) const { return m_Implementation.FindProgram(backendName, first, second); }

		// The back-end compile of a layer's stage programs into `implementation`
		// (ps_descriptor_backend.h): true when every job ended without failure.
		// Returns after every job has ended.
		static bool	CompileBackendBytecodes(const SCompileCacheBuildArgs &args, TMemoryView<const CString> buildTags,
											const PCEventConnectionMap &connectionMap, CCompilerMessageStream &messages,
											SEffectCompilerProgress *progress, const SParticleDeclaration &declaration,
											u32 simLocationHint, const Nodegraph::CFrontendStageTable &stages,
											SParticleImplementationCache &implementation, const CParticleDescriptor *descriptor);
		// The same for this descriptor's declaration, location hint, stage
		// programs and implementation cache (one program list per back end,
		// named after its back end, Compiler::BackendName).
		bool		CompileBackendBytecodes(const SCompileCacheBuildArgs &args, TMemoryView<const CString> buildTags,
											const PCEventConnectionMap &connectionMap, CCompilerMessageStream &messages,
											SEffectCompilerProgress *progress);
		// Sets mask[i] to 1 for every stream i a renderer reads (and, with a
		// Sound renderer, "self.invLife", "self.lifeRatio" and "SelfID" when
		// `streams` has them); true when a byte was set or the layer has Sound
		// renderers.
		bool	MarkRendererStreams(const SParticleStreamDef &streams, TMemoryView<u8> mask) const;
		// Adds the descriptor's bytes to `footprint`, under the lock.
		void	GetMemoryFootprint(SMemoryFootprint &footprint) const;
		// Releases the stage programs that hold no code (their slots become
		// empty); true.
		bool	FinalizeStageIRs();
		// The build of `donor` moves into this descriptor, which keeps its
		// identity, its listeners, its micro-update settings and its fences;
		// m_OnRebuilt fires. The donor is left cleared. False for a null donor
		// (nothing changes).
		bool	TakeOver(CParticleDescriptor *donor);

		// A built layer with nothing that leaves its particles has no output.
		bool	HasOutput() const { return !m_RendererDatas.Empty() || HasSideEffects(); }
		bool	FrontendEventFlag(u32 eventIndex) const { return EventHasFixedCount(eventIndex); }
		u32		FrontendEventValue(u32 eventIndex) const { return EventEmitCount(eventIndex); }

		// Renderers, or an external function marked as having side effects in
		// one of the stage programs.
		bool	HasSideEffects() const;
		// The spawn-kick state of the front end's event i: fixed count (true)
		// and its kick count (0 when never kicked; kInvalidIndex without
		// entry i).
		bool	EventHasFixedCount(u32 eventIndex) const;
		u32		EventEmitCount(u32 eventIndex) const;
		// The declared event of that name, or kInvalidIndex.
		u32		FindEvent(CStringId nameId) const;
		u32		RendererCount() const;
		u32		RibbonRendererCount() const;

		// Per payload of a timeline layer's "Signal" event, the stream column it
		// is fetched from (kInvalidIndex: not fetched).
		TMemoryView<const u32>	TimelinePayloadColumns() const { return m_TimelineColumns.View(); }
		// The stored arguments (the last build's inputs and portal queries).
		const SDescriptorBuildArgs	&BuildArgs() const { return m_BuildArgs; }
		const Nodegraph::CFrontendStageTable	&Programs() const { return m_Programs; }
		// The stage programs, for the compile-cache reader to fill.
		Nodegraph::CFrontendStageTable			&StageIRs() { return m_Programs; }
		Nodegraph::CFrontendOutput				*FrontendOutput() const { return m_FrontendOutput; }
		// The message stream, created on first use; null when out of memory.
		CCompilerMessageStream	*GetOrCreateMessages();

		u32										m_State = State_None;
		bool									m_Usable = false;
		CCompilerMessageStream					*m_Messages = nullptr;		// owned, may be null
		u32										UsageFlags = 0;
		u32										FeatureFlags = 0;
		CString									LayerName;
		u32										LayerSimulationFenceId = kInvalidIndex;
		TArray<u32>								LayerSimulationFenceDependsOn;
		// What the layer graph's compile reads of the layer: the events it
		// declares (its emitted event j is the map's EventSlots[j]), the event
		// it is spawned through, and the value ranges both refer to.
		TArray<SParticleDeclaration::SEvent>	m_Events;
		SParticleDeclaration::SEvent			m_SpawnEvent;
		TArray<SValueRange>						m_PayloadRanges;
		const CParticleEffect					*m_Effect = nullptr;
		// The layer's update requests; an event feeding the layer asks the
		// collection for the OR of their flags when it kicks.
		struct SUpdateRequest
		{
			u32	m_Flags = 0;
		};
		TArray<SUpdateRequest>					m_UpdateRequests;
		Nodegraph::CFrontendDebugIRs			m_DebugIRs;
		Nodegraph::SFrontendStats				m_Stats;

		// The compiled layer.
		SParticleDeclaration							m_Declaration;
		SParticleImplementationCache					m_Implementation;
		SParticleStreamDef								*m_StreamDef = nullptr;		// owned, may be null
		TArray<TRefPtr<CRendererDataBase>>				m_RendererDatas;			// one per renderer, class by class; null where out of memory
		TArray<TRefPtr<CParticleSpatialDescriptor>>		m_SpatialDescriptors;

		// Layer settings.
		u32		m_PreferredSimLocation = SimLocation_Auto;
		u32		m_PreferredStorageSize = 0;
		u32		m_PreferredLocalization = 0;
		u32		m_GPUMaxSpawnCount = 0;
		float	m_MicroUpdatesTargetDt = 0.0f;
		u32		m_MicroUpdatesMaxCount = 1;
		bool	m_MicroUpdatesFixedDt = false;
		bool	m_LODMetricsOverride = false;
		float	m_LODDistanceMin = 0.0f;			// global distance unit; -1: none
		float	m_LODDistanceMax = 0.0f;
		float	m_LODDistanceMinBase = 0.0f;		// distance unit 0; -1: none
		float	m_LODDistanceMaxBase = 0.0f;
		u32		m_PrewarmPreferredSubdivision = 2;
		float	m_PrewarmMaxTickDelta = 1.0f;
		u32		m_PrewarmMaxTickCount = 1;

		// Compiled sampler sets (see the header's notes).
		TArray<TRefPtr<CRefCountedObject>>	m_CompiledSamplerSets;
		TArray<TRefPtr<CRefCountedObject>>	m_CompiledSecondarySamplerSets;

		// Serialises the creation of the descriptor's medium in a collection.
		CCriticalSection	&MediumCreationLock() const { return m_MediumCreationLock; }

		// Notifications. Callbacks run without the descriptor's lock.
		CListeners				m_OnLODSettingsChanged;
		CListeners				m_OnLinked;			// fired by the effect once it installed its connection map
		CListeners				m_OnDestroyed;
		CListeners				m_OnRebuilt;
		CRendererDataListeners	m_OnRendererDataReleased;

	private:
		void	_OnDistanceUnitChanged(u32 unit);
		TCallbackChain<u32>::SCallback	_DistanceUnitCallback();
		bool	_RebuildLocked(SDescriptorBuildArgs &args, bool force);
		bool	_RebuildFromGraph(SDescriptorBuildArgs &args);
		bool	_RebuildFromTimeline(SDescriptorBuildArgs &args);

		// Graph builds (descriptor_build_graph.cpp): the declaration's start
		// (settings, built-in fields, the spawn event's payloads) and its
		// completion from the front end's output and programs.
		// What every rebuild starts with: cleared messages and front-end
		// output, the renderer data released, the spawn event and payload
		// ranges taken from `args`, no declared event; false when out of memory.
		bool	_PrepareRebuild(const SDescriptorBuildArgs &args);
		bool	_BeginDeclaration(const SDescriptorBuildArgs &args, bool timeline = false);
		bool	_CompleteDeclaration(const SDescriptorBuildArgs &args);
		// The end of a completed declaration: m_Events takes the events it
		// declares, their payload ranges appended to m_PayloadRanges; false
		// when out of memory.
		bool	_TakeDeclaredEvents();
		// Ends a graph or timeline build: a built declaration makes the
		// descriptor usable; either way m_OnRebuilt hears of it. A front end
		// that failed is announced, a completion that ran out of memory is
		// not (callers return before). Returns `built`.
		bool	_AnnounceRebuild(bool built);
		// The graph of the stored arguments is listened to (a reference held)
		// while it is theirs: a modification marks the descriptor for a
		// rebuild. Called whenever the stored arguments change.
		void	_ListenToSource(const CParticleNodeGraph *graph);
		void	_OnSourceModified(CParticleNodeGraph *graph);
		// m_OnRendererDataReleased hears of each object, in order, then the
		// list is emptied.
		void	_ReleaseRendererDatas();
		TRefPtr<CParticleNodeGraph>		m_ListenedGraph;

		// Timeline-track builds (descriptor_timeline.cpp): the track is
		// listened to like a graph; the scope receives the event "Signal" and
		// the "EventStream" sampler, the stage table one row with the spawn
		// program in slot 0 and the per-frame program in slots 4 and 5.
		bool	_BuildTimelineScope(const SDescriptorBuildArgs &args);
		bool	_BuildFromTimeline(const SDescriptorBuildArgs &args);
		bool	_CompleteTimelineDeclaration(const SDescriptorBuildArgs &args);
		// Declares in an empty IR the ten externals and eight external
		// functions a timeline layer's programs use, in their fixed order;
		// false when one cannot be declared.
		static bool	_DeclareTimelineInterface(CCompilerIR &ir);
		void	_ListenToTrack(const CParticleTimelineTrack *track);
		void	_OnTrackModified(CParticleTimelineTrack *track);
		TRefPtr<CParticleTimelineTrack>	m_ListenedTrack;
		TArray<u32>						m_TimelineColumns;

		mutable CCriticalSection		m_Lock;
		mutable CCriticalSection		m_MediumCreationLock;
		SDescriptorBuildArgs			m_BuildArgs;
		bool							m_HasBuildArgs = false;
		// Set by the source listeners from whichever thread modifies the graph
		// or the track.
		std::atomic<bool>				m_RebuildPending{ false };
		bool							m_Building = false;
		bool							m_LastBuildSucceeded = false;
		Nodegraph::CFrontendOutput		*m_FrontendOutput = nullptr;	// owned, an object allocation
		Nodegraph::CFrontendStageTable	m_Programs;
	};

	typedef TRefPtr<CParticleDescriptor>	PCParticleDescriptor;
}
