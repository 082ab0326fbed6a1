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
//      anything and keeps a copy of the messages, and of the statistics;
//   4. fails, logging "Nodegraph \"%s\" failed building: produced no rate-once
//      IR", when there is no stage or stage 0 has no spawn program;
//   5. otherwise, when the build succeeded without error, keeps the stage
//      programs and appends their messages.
// A layer is usable only when step 5 ran. A rebuild from a timeline track
// is not available yet: it fails and the layer is detached.
//
// IsBuilt(descriptor): non-null, state built and usable.
//
// FeatureFlags bit 0: built with the deterministic switch on.
//
// Thread use: Rebuild and NeedsRebuild take the descriptor's lock; a
// descriptor whose build is running answers false to Rebuild at once.
// The other members are read by one compile at a time.
#pragma once

#include "ps_nodegraph_frontend.h"
#include "ps_nodegraph_frontend_args.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_particle_declaration.h"

#include "kr_refcounter.h"
#include "kr_locks.h"
#include "kr_string.h"
#include "kr_containers_array.h"
#include "cp_message_stream.h"

namespace Flarewisp
{
	class CParticleEffect;

	class CParticleDescriptor : public CRefCountedObject
	{
	public:
		enum EState : u32 { State_None = 0, State_Building = 1, State_Built = 2 };
		enum EFeatureFlags : u32 { FeatureFlag_Deterministic = 1u << 0 };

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

		void	SetSimulationPreferences(u32 location, u32 storageSize, u32 localization);
		void	SetMicroUpdates(u32 maxCount, bool fixedDelta, float targetDeltaTime);
		void	SetGPUMaxSpawnCount(u32 count);
		// Distances already in the global distance unit.
		void	SetLODSettings(bool overrideMetric, float distanceMin, float distanceMax);
		void	SetPrewarmSettings(u32 subdivision, u32 maxTickCount, float maxTickDelta);
		// Adds the fence id to LayerSimulationFenceDependsOn unless present;
		// false when out of memory.
		bool	AddSimulationFenceDependency(u32 fenceId);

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

		// The stored arguments (the last build's inputs and portal queries).
		const SDescriptorBuildArgs	&BuildArgs() const { return m_BuildArgs; }
		const Nodegraph::CFrontendStageTable	&Programs() const { return m_Programs; }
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
		TArray<SParticleDeclaration::SEvent>	m_Events;
		SParticleDeclaration::SEvent			m_SpawnEvent;
		TArray<SValueRange>						m_PayloadRanges;
		const CParticleEffect					*m_Effect = nullptr;
		Nodegraph::CFrontendDebugIRs			m_DebugIRs;
		Nodegraph::SFrontendStats				m_Stats;

		// Layer settings.
		u32		m_SimLocation = 0;
		u32		m_StorageSize = 0;
		u32		m_Localization = 0;
		u32		m_MicroUpdatesMaxCount = 1;
		bool	m_MicroUpdatesFixedDelta = false;
		float	m_MicroUpdatesTargetDelta = 0.0f;
		u32		m_GPUMaxSpawnCount = 0;
		bool	m_LODOverride = false;
		float	m_LODDistanceMin = 0.0f;
		float	m_LODDistanceMax = 0.0f;
		u32		m_PrewarmSubdivision = 0;
		u32		m_PrewarmMaxTickCount = 0;
		float	m_PrewarmMaxTickDelta = 0.0f;

	private:
		bool	_RebuildLocked(SDescriptorBuildArgs &args, bool force);
		bool	_RebuildFromGraph(SDescriptorBuildArgs &args);
		bool	_RebuildFromTimeline(SDescriptorBuildArgs &args);

		CCriticalSection				m_Lock;
		SDescriptorBuildArgs			m_BuildArgs;
		bool							m_HasBuildArgs = false;
		bool							m_RebuildPending = false;
		bool							m_Building = false;
		bool							m_LastBuildSucceeded = false;
		Nodegraph::CFrontendOutput		*m_FrontendOutput = nullptr;	// owned, an object allocation
		Nodegraph::CFrontendStageTable	m_Programs;
	};

	typedef TRefPtr<CParticleDescriptor>	PCParticleDescriptor;
}
