// CParticlesInternals: the particles library's module ("Particles") and the
// process-wide services its start-up creates (see ps_particles.h for the
// steps).
//
// Evaluation contexts: one CParticleEvaluationContext per kernel thread slot,
// in one 64-byte aligned block, from start-up to shutdown. A task takes the
// context of the thread it runs on (ThreadEvalContext(CCurrentThread::
// ThreadID())); an id outside the table (a thread the kernel does not know,
// or the library stopped) answers null and the caller skips its work.
//
// Field names: MapFieldName turns a numeric field key into the interned name
// of a particle field. Keys 0 to 6 are the fixed names, higher keys the
// upper-case hexadecimal text of key - 7; keys below 128 are read from a
// table filled at start-up.
//
// Shared symbols: AcquireSharedSymbols answers the shared compiler context
// with its read lock held (until ReleaseSharedSymbols), building it first
// when there is none or it was marked out of date (_InvalidateSharedSymbols).
// A held read lock is never upgraded: the builder drops it, takes the write
// side, checks again, builds a new context completely and swaps it in, then
// takes the read side and tests again (a context marked out of date in
// between is built anew before it is handed out). A set-up that fails keeps
// no context and answers null (no lock held); out of memory for the context
// itself changes nothing (the old context and the mark stay) and answers
// null; the next acquire tries again. Every acquire that answers non-null
// must be paired with one release, on the same thread.
#pragma once
#include "ps_particles.h"

#include "kr_library_boot.h"
#include "kr_string_id.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;
	class CParticleEvaluationContext;

	class CParticlesInternals : public TLoggedBootableModule<CQWParticlesBase>
	{
	public:
		constexpr CParticlesInternals() : TLoggedBootableModule<CQWParticlesBase>("Particles") {}

		//----------------------------------------------------------------------
		// Evaluation contexts.

		static constexpr u32		kEvalContextCount = 256;	// one per kernel thread slot

		// Allocates and constructs the contexts unless they exist; false when
		// the block cannot be allocated (nothing is kept).
		static bool					CreateEvalContexts();
		// Destroys them (each frees its scratch and temporary blocks).
		static void					DestroyEvalContexts();
		// The context of kernel thread `threadId`, or null.
		static CParticleEvaluationContext	*ThreadEvalContext(u32 threadId);
		// The configured scratch-block size of a context, in bytes.
		static u32					EvalScratchSize();

		//----------------------------------------------------------------------
		// Field names.

		static constexpr u32		kFieldNameTableSize = 128;
		static constexpr u32		kFixedFieldNameCount = 7;

		// A key above 0xFFFF asserts "key <= 0xFFFF" and gives the empty id.
		// Any thread.
		static CStringId			MapFieldName(u32 key);
		// The fixed names (empty while stopped).
		static TMemoryView<const CStringId>	BuiltinFieldNames();
		// printf-style into a 9-byte buffer (at most 8 characters and the
		// terminator); answers the length of the complete text, which may be
		// longer than what was kept.
		static u32					FormatHex(char (&buffer)[9], const char *format, ...) __attribute__((format(printf, 2, 3)));

		//----------------------------------------------------------------------
		// Shared symbols.

		static SCompilerEnvironment	*AcquireSharedSymbols();
		static void					ReleaseSharedSymbols();
		// The next acquire rebuilds the context (project constants, samplers
		// or simulation interfaces changed). Any thread, any time.
		static void					_InvalidateSharedSymbols();
		// How many set-ups the holder ran (tests count rebuilds with it).
		static u32					_SharedSymbolsBuildCount();
		// The context held and its out-of-date mark, as they stand (tests).
		static const SCompilerEnvironment	*_PeekSharedSymbols(bool &outStale);
		// Drops the context at shutdown (no acquire may be pending).
		static void					_FreeSharedSymbols();

		//----------------------------------------------------------------------
		// Run-time limits.

		// The most events one particle may emit in one event call: a particle
		// whose accumulated count reaches it emits nothing in that call.
		// +infinity until the start-up configuration sets it, and again after
		// shutdown. Read by the event functions on any thread without a lock;
		// set only at start-up.
		static float				MaxEventsPerParticle();
		static void					SetMaxEventsPerParticle(float limit);

		//----------------------------------------------------------------------
		// Profiler categories registered at start-up (invalid without a profiler).

		enum EProfilerCategory : u32
		{
			Profiler_EvolveKernels = 0,
			Profiler_SpawnParticles,
			Profiler_SpawnTasks,
			Profiler_EvolveNewborns,
			Profiler__Count,
		};
		static u32					ProfilerCategory(u32 category);

		//----------------------------------------------------------------------
		// The start-up steps that can fail, in start-up order. Tests make one
		// of them fail (StartupStep_None: none).
		enum EStartupStep : u32
		{
			StartupStep_None = 0,
			StartupStep_EvalContexts,
			StartupStep_TypeConversions,
			StartupStep_Builtins,
			StartupStep_Mapper,
			StartupStep_Classes,
			StartupStep_Noise,
			StartupStep_JobPools,
			StartupStep_PagePool,
			StartupStep_MediumKernels,
			StartupStep_ScriptBindings,
			StartupStep_ResourceHandlers,
			StartupStep_UnitListener,
			StartupStep_DefaultSamplers,
			StartupStep__Count,
		};
		static void					_SetFailingStartupStep(u32 step);

	protected:
		bool	_Startup(const Config &) override;
		void	_Shutdown() override;
	};

	// The names the library interns at start-up, in that order; each reads
	// the empty id while the library is stopped.
	namespace ParticlesNames
	{
		enum EName : u32
		{
			Name_EffectID = 0, Name_SelfID, Name_ParentID, Name_SpatialKey, Name_DRandCtx,
			Name_SelfLifeRatio, Name_SelfInvLife, Name_SelfMetaData, Name_SceneDt, Name_SceneTime,
			Name_SceneTickID, Name_EffectDt, Name_SceneContext, Name_ParticleContextN, Name_ParticleContextI,
			Name_ParticleContextS, Name_RandContext, Name_LifeRatio, Name_InvLife, Name_Constants,
			Name_Scene, Name_Self, Name_Sim, Name_Wave, Name_SimWave,
			Name_Effect, Name_Shape, Name_View, Name_Eval, Name_Int,
			Name_Int2, Name_Int3, Name_Float, Name_Float2, Name_Bool,
			Name_PCtxN, Name_PCtxI, Name_PCtxS, Name_RandCtx, Name_SpatialLayerType,
			Name_EffectAge, Name_EffectOrientation, Name_EffectScale, Name_EventCache, Name_EventPayloadCache,
			Name_EventBakedCache, Name_SpatialCache, Name_EffectRoot, Name_SpatialLayerCache, Name_StorageAuto,
			Name_StorageCPU, Name_StorageMainMemory, Name_StorageGPU_D3D, Name_StorageGPU_PSSLC, Name_ParticleIdInSim,
			Name__Count,
		};
		static_assert(Name__Count == 55, "the interned name list");

		// The text of a name (valid whether or not the library runs).
		const char	*Text(u32 name);
		CStringId	Id(u32 name);

		// Start-up and shutdown: intern them all, or reset them to empty.
		void		_Intern();
		void		_Reset();
	}
}
