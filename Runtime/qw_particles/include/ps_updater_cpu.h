// CParticleUpdater_CPU: simulates one medium on the CPU worker threads, and
// CParticleUpdateManager_CPU, the manager that makes such updaters.
//
// Set-up (Setup, called by the manager right after construction; a false
// answer destroys the updater): the effect of the medium's layer, the
// attribute remaps (each declared attribute to the effect's attribute slot;
// each declared sampler that an effect attribute sampler may override, the
// names compared without their four-character prefix, to that sampler's
// index), the spatial-layer bindings, one runtime CPU sampler per declared
// sampler (through the manager's remapper table for a sampler with a
// resource, the kind's default sampler otherwise), the evolve kernel (when
// the layer has an evolve) and the spawn evaluator (when it has a spawn
// program). A program the layer has that does not decode, link or bind is
// left out (the layer runs without it) and reported as an error to the
// set-up's messages, which the medium keeps. The updater listens to its
// descriptor's rebuilds (it is then about to be replaced and ignores effect
// edits) and to its effect's attribute rebuilds: the samplers are built
// again aside and swapped in only when every one could be made, then every
// evaluator is rebound; on failure the old samplers and bindings stay ("CPU
// updater: couldn't re-create sampler bindings after effect was modified").
//
// An update (UpdateLaunchAsync, from the frame's launchers): a spawn task for
// the pending requests; the newborn begin and end tasks when requests are
// pending or newborns wait; the evolve of the main stream's pages (one task
// per page and pass) ending in the stream's end task; the final task later
// (FinalUpdate, from the post-update pass). The tasks call back into the
// steps below. A launch whose main stream cannot evolve (no end task, or no
// deferred begin task) holds its newborns too: none evolves in that update,
// not even from a post-update pass (HasPendingNewborns answers false until
// the next launch), so that they do not run ahead of the stream they join.
//
// Steps (each on the worker of its task, on the thread's own evaluation
// context):
//   - _SpawnPending: the pending requests into the receiving spawn stream in
//     chunks of what the storage gives at once, each initialised by
//     SetupStream: "SelfID", "EffectID" (with the instances' references),
//     "ParentID", "_DRandCtx" (Mix32(seed + the layer's seed modifier + 111),
//     murmur3's finaliser, so that lanes seeded in sequence draw independent
//     streams), the life ratio and meta data zeroed, the spawn programs, and
//     "scene.dt";
//   - _SerialEvolveFromThread: one stage of the evolve kernel over a page view;
//   - _BeginPageWrite: a page task's start, under the page's stream lock: the
//     page prepared for writing and the count the task then keeps to (host
//     threads append to main-stream pages under that lock while updates run,
//     so particles behind that count may be half written);
//   - _FinishEvolve / _ProcessDeadParticles / _TrashFrom: the dead particles
//     (an optional last evolve at their death, then their references released
//     and removed, under the stream lock, particles appended meanwhile moving
//     into their slots);
//   - kill switches: an instance's switch sets its particles' life ratio to
//     +infinity (a page without a writable life ratio loses them at once), a
//     particle's own switch (bit 7 of "self.metaData") to 1.0.
// Per-particle arrays keep at most 8 KiB on the stack; larger ones come from
// the heap (64-byte aligned) and are freed in the call.
//
// Seam: _RunSpawnPrograms and _RunEvolveKernel are the only places that run
// the layer's programs; a derived updater may run native code there instead.
//
// CParticleUpdateManager_CPU ("CPU"): CreateUpdater, CreateStorage (a
// main-memory storage), and the sampler remapper table: one entry per
// resource descriptor class, building that class's CPU sampler; the default
// entry logs "SamplerRemapper CPU : Unsupported sampler found : \"%s\" !
// INCOMPLETE STATE". Registration callbacks of other modules run on every
// new manager.
#pragma once

#include "ps_updater.h"
#include "ps_mediums.h"
#include "ps_implementation_cpu.h"
#include "ps_scripts_cpu_evaluator.h"
#include "ps_kernels_cpu.h"

#include "kr_jobs.h"
#include "kr_containers_small_array.h"

namespace Flarewisp
{
	class CParticleEffect;
	class CResourceDescriptor;
	class CParticleStorage_MainMemory;
	class CParticleUpdater_CPU;

	// What a spawn hands to SetupStream through the evaluation context.
	struct SSpawnerFields
	{
		const CEffectID					*m_EffectIDs = nullptr;
		u32								m_Count = 0;
		u32								m_SelfIDBase = 0;
		u32								m_SelfIDHigh = 0;
		TStridedMemoryView<const CUint2>	m_ParentIDs;
		TStridedMemoryView<const u32>	m_Seeds;
		TStridedMemoryView<const float>	m_TimeWindows;
		u32								m_SecondCount = 0;

		// n is not 0 and every optional view that is not empty holds n.
		bool	Consistent() const;
	};

	// Murmur3's 32-bit finaliser.
	inline u32	Mix32(u32 h)
	{
		h ^= h >> 16;
		h *= 0x85EBCA6Bu;
		h ^= h >> 13;
		h *= 0xC2B2AE35u;
		h ^= h >> 16;
		return h;
	}

	// The page levels of detail the final update computes for the next frame:
	// one 64-byte aligned block of three regions, each on a 64-byte boundary,
	// the page minimum corners (n x 3 floats), the maximum corners (n x 3
	// floats) and the levels (n floats). It only grows: exactly the first
	// time, then to size + size / 2 + 8 bytes; a reset keeps the memory.
	class CParticleLODBuffer : public CNonCopyable
	{
	public:
		~CParticleLODBuffer();

		// The byte size of a block for n pages.
		static u64	ByteSize(u32 pageCount);
		// Room for n pages; false when the block cannot grow (the previous
		// count and contents stay).
		bool	Resize(u32 pageCount);
		void	Reset() { m_PageCount = 0; m_UsedSize = 0; }

		u32		PageCount() const { return m_PageCount; }
		u32		Capacity() const { return m_Capacity; }
		CFloat3	*Min() const { return reinterpret_cast<CFloat3*>(m_Data); }
		CFloat3	*Max() const { return reinterpret_cast<CFloat3*>(m_Data + Align64(12ull * m_PageCount)); }
		float	*Levels() const { return reinterpret_cast<float*>(m_Data + 2 * Align64(12ull * m_PageCount)); }

	private:
		static u64	Align64(u64 n) { return (n + 63) & ~u64(63); }

		u32		m_PageCount = 0;
		u8		*m_Data = nullptr;
		u32		m_UsedSize = 0;
		u32		m_Capacity = 0;
	};

	class CParticleUpdater_CPU : public CParticleUpdater
	{
	public:
		enum EEvalRequestLocation : u32 { Location_Spawn = 0, Location_Evolve = 1, Location_EvolveNewborns = 2 };

		static CStringId	StaticUpdaterClass();		// "CPU"

		CParticleUpdater_CPU(CParticleUpdateManager *manager, CParticleMedium *medium = nullptr);
		~CParticleUpdater_CPU() override;

		CStringId	UpdaterClass() const override { return m_Manager != nullptr ? m_Manager->UpdaterClass() : StaticUpdaterClass(); }

		// Set-up (see the header); false when the updater cannot be used.
		bool	Setup(CParticleMedium *medium, const SParticleDeclaration &declaration, const CParticleDescriptor *layer, CMessageStream &messages);

		void	_SpawnPending(Threads::SThreadContext &context, CAsynchronousJob *job, const SUpdateSimArgs &simArgs) override;
		void	Clear() override;
		void	Clean() override { Clear(); }
		bool	HasParticles() const override;
		bool	NeedsRebuild() const override { return __atomic_load_n(&m_DescriptorModified, __ATOMIC_ACQUIRE); }
		void	UpdateLaunchAsync(const SUpdateSimArgs &simArgs, CParticleStorage *storage, CUpdateLauncherJobSink &sink, const SUpdateSyncJobs &syncJobs) override;
		bool	HasPendingNewborns(CParticleStorage *storage) const override;
		void	LaunchNewbornUpdate(const SUpdateSimArgs &simArgs, u32 pass, CParticleStorage *storage, CUpdateLauncherJobSink &sink, CAsynchronousJob *job) override;
		void	FinalUpdate(const SUpdateSimArgs &simArgs, CParticleStorage *storage, CUpdateLauncherJobSink &sink, CAsynchronousJob *finalJob) override;
		void	SetupStream(const CParticleEvaluationContext &context, const CParticleRandomContext &random) const override;
		SMemoryFootprint	&MemoryFootprint(SMemoryFootprint &footprint) const override;

		//--------------------------------------------------------------------
		// Steps the tasks run (see the header).

		void	_SerialEvolveFromThread(Threads::SThreadContext &context, CAsynchronousJob *job, CParticleStorage_MainMemory *storage, const CParticlePageView &view,
										const TStridedMemoryView<const float> &timeWindowStart, const TStridedMemoryView<const float> &timeWindowEnd,
										const TStridedMemoryView<const float> &timeScales, EEvalRequestLocation location, u32 stage,
										const SUpdateSimArgs &simArgs, bool &outKilled) const;
		// The count a page task works on (see the header); kInvalidIndex when
		// `prepare` asks for a copy that cannot be had.
		u32		_BeginPageWrite(CParticlePage &page, bool prepare) const;
		// The first `count` particles of the page after the kill-dead kernel
		// packed its `aliveCount` living particles first.
		void	_FinishEvolve(Threads::SThreadContext &context, CAsynchronousJob *job, CParticleStorage_MainMemory *storage, CParticlePage &page,
							  const TStridedMemoryView<const float> &timeWindowEnd, const TStridedMemoryView<const float> &timeWindowStart,
							  const TStridedMemoryView<const float> &timeScales, u32 count, u32 aliveCount, EEvalRequestLocation location, u32 stage,
							  const SUpdateSimArgs &simArgs, bool killFlag) const;
		void	_ProcessDeadParticles(Threads::SThreadContext &context, CAsynchronousJob *job, CParticleStorage_MainMemory *storage, CParticlePage &page,
									  const TStridedMemoryView<const float> &timeWindowEnd, const TStridedMemoryView<const float> &timeWindowStart,
									  const TStridedMemoryView<const float> &timeScales, u32 firstDead, u32 deadCount, EEvalRequestLocation location,
									  u32 stage, const SUpdateSimArgs &simArgs) const;
		// Removes particles [first, end) of the ones the caller worked on.
		void	_TrashFrom(CParticlePage &page, u32 first, u32 end) const;
		// Over the first `count` particles; the count the caller keeps to after.
		// `acted` (when given) is set when a kill request was pending, so that
		// life ratios may have been marked or particles removed; else left.
		u32		_ProcessKillSwitches_Effect(CParticlePage &page, u32 count, bool *acted = nullptr) const;
		void	_ProcessKillSwitches_Particle(CParticlePage &page, u32 count) const;
		// Removes at once the particles of killed instances (no death evolve),
		// under the page's stream lock then its own; the count left.
		u32		_KillAllPendingParticles(CParticlePage *page) const;

		// The seam (see the header): runs the spawn evaluators, or the evolve
		// kernel, over a prepared context.
		virtual void	_RunSpawnPrograms(CParticleEvaluationContext &context, CParticleRandomContext &random) const;
		virtual void	_RunEvolveKernel(CParticleEvaluationContext &context, CParticleRandomContext &random) const;
		// Whether _RunEvolveKernel runs anything: the layer's evolve kernel, or
		// the native code of a derived updater. Without, the evolve of a page
		// prepares no context for it.
		virtual bool	_HasEvolve() const { return m_EvolveKernel != nullptr; }

		//--------------------------------------------------------------------
		// State the tasks read.

		// The layer's descriptor and its counts, null / 0 without a medium.
		const CParticleDescriptor	*Descriptor() const;
		u32		StageCount() const;
		bool	LayerHasRenderers() const;
		// The OR of the 'always' masks of the layer's stage records.
		u32		WaitMask() const;
		// The path of the layer's effect file, "<n/a>" without one.
		const char	*AssetPath() const;
		// The last 63 characters of that path, "<error>" without one.
		static void	AssetAnnotation(const CParticleUpdater_CPU *updater, char (&out)[64]);
		TRefPtr<CParticleKernelCPU_Evolver_Nodegraph>	EvolveKernel() const { return m_EvolveKernel; }
		bool	NeedsEvolveOnDeath() const { return m_NeedsEvolveOnDeath; }
		u32		UpdateNumber() const { return m_UpdateNumber; }
		PAsynchronousJob	&_LODJob() const { return m_LODJob; }
		CParticleLODBuffer	&_LODBuffer() const { return m_LODBuffer; }
		// The end of a medium's update (the final task): page collection,
		// render-stream switch, bounds and the page levels for the next frame.
		void	PerformFinalUpdateOnMedium(CParticleStorage_MainMemory &storage) const { _PerformFinalUpdate(storage, LayerHasRenderers()); }
		// Its body, for a layer with or without renderers (only a layer with
		// renderers gets page levels).
		void	_PerformFinalUpdate(CParticleStorage_MainMemory &storage, bool renderers) const;
		// The box hook over the main stream's page bounds into the LOD buffer
		// (reset without a hook or a page).
		void	_ComputeLODLevelsAsync(CParticleStorage_MainMemory &storage) const;
		// The start of the next evolve: the levels the last final update
		// computed into the pages' level fields, in page order, up to the
		// smaller of the two counts (pages lock held).
		void	_ApplyLODLevels(CParticleStream_MainMemory &main) const;
		// The end tasks' merge of the retired spawn stream into the main
		// stream. A layer with renderers hands the storage the page-bounds
		// routine of its medium (merged pages get the box its renderers draw)
		// and localizes as the medium asks; a layer without renderers merges
		// plainly and clears the routine. False when particles stay in the
		// spawn stream (no memory for their pages).
		bool	_MergeRetiredSpawns(CParticleStorage_MainMemory &storage, CParticleStream_MainMemory &retired) const;

		// Set-up state.
		CParticleEffect		*Effect() const { return m_Effect.Get(); }
		TMemoryView<const u32>	AttribSamplerRemap() const { return m_AttribSamplerRemap.View(); }
		TMemoryView<const u32>	AttribRemap() const { return m_AttribRemap.View(); }
		TMemoryView<const PParticleSamplerCPU>	RuntimeSamplers() const { return m_Implementation.m_Samplers.View(); }
		TMemoryView<SParticleImplementationSpatial * const>	SpatialLayers() const { return m_Implementation.m_SpatialLayers.View(); }
		TMemoryView<const PParticleEvaluator_CPU>	Evaluators() const { return m_Evaluators.View(); }
		TMemoryView<const PParticleEvaluator_CPU>	SpawnEvaluators() const { return m_SpawnEvaluators.View(); }
		const SParticleImplementationCPU	&Implementation() const { return m_Implementation; }

		// The runtime sampler of a declared sampler, built as the set-up does;
		// null (logged) when it cannot be made.
		PParticleSamplerCPU	_CreateRuntimeSampler(const SParticleDeclaration::SSampler &sampler, CMessageStream &messages) const;
		// The index of the effect attribute sampler that overrides `sampler`,
		// or kInvalidIndex.
		static u32	_FindAttribSamplerIndex(const CParticleEffect *effect, const SParticleDeclaration::SSampler &sampler);
		static bool	_BuildAttribSamplerRemap(TArray<u32> &remap, const CParticleEffect *effect, const SParticleDeclaration &declaration);
		static bool	_BuildAttribRemap(TArray<u32> &remap, const CParticleEffect *effect, const SParticleDeclaration &declaration);

		void	_OnDescriptorModified(CParticleDescriptor *descriptor);
		void	_OnEffectModified(CParticleEffect *effect);

	protected:
		bool	_SetupSpatialLayers(const SParticleDeclaration &declaration);
		void	_ClearSpatialLayers();
		bool	_CreateRuntimeSamplers(const SParticleDeclaration &declaration, TArray<PParticleSamplerCPU> &out, CMessageStream &messages) const;
		bool	_CreateRuntimeKernels(const SParticleDeclaration &declaration, const CParticleDescriptor *layer, CMessageStream &messages);
		void	_AddListeners();
		void	_RemoveListeners();
		// The runtime samplers' CPU sampler remapper table.
		CParticleUpdateManager_CPU	*_CPUManager() const;

		TRefPtr<CParticleEffect>				m_Effect;
		TArray<u32>								m_AttribSamplerRemap;
		TArray<u32>								m_AttribRemap;
		bool									m_DescriptorModified = false;
		bool									m_Listening = false;
		const CParticleDescriptor				*m_ListenedDescriptor = nullptr;
		u32										m_UpdateNumber = 0;
		u32										m_HoldNewborns = 0;		// set by a launch whose main stream does not evolve
		TRefPtr<CParticleKernelCPU_Evolver_Nodegraph>	m_EvolveKernel;
		SParticleImplementationCPU				m_Implementation;		// the runtime samplers and the spatial bindings
		TArray<PParticleEvaluator_CPU>			m_Evaluators;
		bool									m_NeedsEvolveOnDeath = false;
		TSmallArray<PParticleEvaluator_CPU, 1>	m_SpawnEvaluators;
		mutable PAsynchronousJob				m_LODJob;
		mutable CParticleLODBuffer				m_LODBuffer;
	};

	typedef TRefPtr<CParticleUpdater_CPU>	PParticleUpdater_CPU;

	//----------------------------------------------------------------------------

	class CParticleUpdateManager_CPU : public CParticleUpdateManager
	{
	public:
		// A sampler remapper entry: builds the CPU sampler of a resource
		// descriptor (null when it cannot).
		typedef PParticleSamplerCPU	(*FRemap)(void *context, CParticleUpdater_CPU *updater, CResourceDescriptor *resource, u32 samplerIndex, u32 usageFlags);
		struct SRemapper
		{
			FRemap	m_Function = nullptr;
			void	*m_Context = nullptr;

			PParticleSamplerCPU	Call(CParticleUpdater_CPU *updater, CResourceDescriptor *resource, u32 samplerIndex, u32 usageFlags) const;
		};

		// A callback other modules add to complete every new manager's table.
		typedef void	(*FRemapperRegistration)(CParticleUpdateManager_CPU *manager);
		static bool	AddRemapperRegistration(FRemapperRegistration callback);
		static bool	RemoveRemapperRegistration(FRemapperRegistration callback);

		// Null when the table cannot be built.
		static TRefPtr<CParticleUpdateManager_CPU>	Create();
		CParticleUpdateManager_CPU();
		~CParticleUpdateManager_CPU() override;

		void	Clear() override {}
		void	Clean() override { Clear(); }
		void	PreUpdate() override {}
		PParticleUpdater	CreateUpdater(CParticleMedium *medium, const SParticleDeclaration &declaration, const CParticleDescriptor *layer, CMessageStream &messages) override;
		TRefPtr<CParticleStorage>	CreateStorage() override;

		// The table: the entry of a resource descriptor class id (the default
		// entry for an id without one).
		bool				HasRemapperTable() const { return m_HasTable; }
		const SRemapper		&Remapper(u32 classId) const;
		bool				SetRemapper(u32 classId, const SRemapper &remapper);

	protected:
		// Makes the updater; a derived manager may make a derived updater.
		virtual PParticleUpdater_CPU	_NewUpdater(CParticleMedium *medium);
		bool	_BuildRemapperTable();

	private:
		TArray<SRemapper>	m_SamplerRemapper;
		SRemapper			m_DefaultRemapper;
		bool				m_HasTable = false;
	};

	typedef TRefPtr<CParticleUpdateManager_CPU>	PParticleUpdateManager_CPU;
}
