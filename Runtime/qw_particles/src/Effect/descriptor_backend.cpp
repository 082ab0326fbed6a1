// The back-end compile of a layer: queue the jobs, wait for them (helping
// the pool), sort the program table after a successful compile.
#include "ps_descriptor_backend.h"
#include "ps_descriptor.h"
#include "ps_descriptor_cache_programs.h"
#include "ps_effect.h"
#include "ps_effect_progress.h"
#include "ps_particles.h"
#include "ps_nodegraph_frontend.h"

#include "kr_log.h"
#include "kr_scheduler.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace
	{
		constexpr u32	kGPUKind = 1;

		// Whether slot j of a stage set takes a job on a back end of this kind:
		// a GPU back end compiles only the first present evolve program of
		// slots 1 to 4.
		template<typename F>
		void	_ForEachJobSlot(const Nodegraph::SSimStageIRs &set, u32 kind, F f)
		{
			// Only a present program sets this, so empty slots do not use up the single evolve
			// job. With programs in slots 0, 2 and 3, a GPU back end gets 0 and 2, and other kinds
			// get all three.
			bool	evolveTaken = false;
			for (u32 j = 0; j < SParticleImplementationCache::kSlotCount; ++j)
			{
				const bool	evolve = j >= 1 && j <= 4;
				if (kind == kGPUKind && evolve && evolveTaken)
					continue;
				if (set.m_IRs[j] == nullptr)
					continue;
				if (evolve)
					evolveTaken = true;
				f(j);
			}
		}
	}

	// Queues one job per back end, stage set and chosen slot, each a prerequisite of the sync job.
	// It does not wait. On false some jobs may already be running, so the caller must still wait
	// before it lets go of the context.
	bool	BackendCompiler::CompileBackendBytecodes(const SCompileCacheBuildArgs &args, SBackendCompileCtx &context, const Threads::PAbstractPool &pool,
													 CBackendCompileSyncJob *syncJob, const Nodegraph::CFrontendStageTable &stages,
													 SEffectCompilerProgress *progress)
	{
		QW_PROFILE_SCOPE("CompileBackendBytecodes");
		QW_ASSERT_MESSAGE(pool != nullptr, "threadPool != null");
		if (pool == nullptr || syncJob == nullptr)
			return false;
		if (args.m_Targets.Empty())
			return true;

		if (progress != nullptr)
		{
			// A first pass counts jobs with the same slot choice as the queueing below, so the
			// steps add up to the total: a total of 1 over 8 jobs gives 0.125 each.
			u32	jobs = 0;
			for (const SBackendTarget &target : args.m_Targets)
			{
				ICompilerBackend	*backend = CCompilerBackendHandler::FindBackendByName(Compiler::CompileBackendName(target.m_Target));
				if (backend == nullptr)
					continue;
				for (u32 i = 0; i < stages.Count(); ++i)
					_ForEachJobSlot(stages[i], backend->Kind(), [&jobs](u32) { ++jobs; });
			}
			context.m_ProgressStep = jobs != 0 ? progress->Total() / float(jobs) : 0.0f;
			progress->SetProgress("Compiling...", 0.0f);
		}

		for (const SBackendTarget &target : args.m_Targets)
		{
			const SBackendTargetInfo	&info = Compiler::BackendTargetInfo(target.m_Target);
			ICompilerBackend			*backend = CCompilerBackendHandler::FindBackendByName(info.m_RegistryName);
			if (backend == nullptr)
			{
				// A target without a back end is skipped and does not fail the compile.
				CLog::Log(LogLevel_Info, Particles::LogClass(), "Cannot find backend \"%s\" (%d), skipping bytecode build", info.m_TargetName, s32(target.m_Target));
				continue;
			}
			const CStringId	name(info.m_RegistryName);
			// A target outside the table shares counter 0, which keeps the index in range.
			const u32		counter = target.m_Target < BackendTarget__Count ? target.m_Target : 0;
			bool			allocated = true;
			for (u32 i = 0; i < stages.Count() && allocated; ++i)
			{
				_ForEachJobSlot(stages[i], backend->Kind(), [&](u32 j) {
					// The slot walk cannot be stopped from inside, so after a failure the
					// remaining calls do nothing.
					if (!allocated)
						return;
					TRefPtr<CBackendCompileSimJob>	job = Mem::New<CBackendCompileSimJob>();
					if (job == nullptr)
					{
						allocated = false;
						return;
					}
					job->m_Backend = backend;
					job->m_BackendName = name;
					// The job keeps pointers to the target and the context, so both must outlive
					// it.
					job->m_Target = &target;
					job->m_Context = &context;
					job->m_Program = stages[i].m_IRs[j];
					job->m_Slot = j;
					job->m_StageSet = i;
					{
						CCriticalSectionScope	lock(context.m_Lock);
						// Raised before the job is submitted, so the count already includes it
						// when it starts.
						++context.m_Pending[counter];
					}
					job->m_Pool = pool;
					job->m_SyncJob = syncJob;
					if (!syncJob->AddDependency(job.Get()))
					{
						// Not wired: the job never runs, so it is not pending either.
						CCriticalSectionScope	lock(context.m_Lock);
						--context.m_Pending[counter];
						allocated = false;
						return;
					}
					// Comes last, because the job may start at once and needs its fields and its
					// link to the sync job in place.
					job->RemoveDependentRefAndSubmit(pool);
				});
			}
			if (!allocated)
				return false;
		}
		return true;
	}

	//----------------------------------------------------------------------------

	bool	CParticleDescriptor::CompileBackendBytecodes(const SCompileCacheBuildArgs &args, TMemoryView<const CString> buildTags,
														 const PCEventConnectionMap &connectionMap, CCompilerMessageStream &messages,
														 SEffectCompilerProgress *progress, const SParticleDeclaration &declaration,
														 u32 simLocationHint, const Nodegraph::CFrontendStageTable &stages,
														 SParticleImplementationCache &implementation, const CParticleDescriptor *descriptor)
	{
		// Lives on this stack frame while jobs point to it, so nothing may return between the
		// queueing and the wait.
		SBackendCompileCtx	context;
		context.m_Declaration = &declaration;
		context.m_Progress = progress;
		context.m_SimLocationHint = simLocationHint;
		context.m_BuildTags = buildTags;
		context.m_Descriptor = descriptor;
		context.m_ConnectionMap = connectionMap;
		context.m_Messages = &messages;
		context.m_Implementation = &implementation;
		if (descriptor != nullptr)
		{
			// These are views of the descriptor's and the file's strings, not copies.
			context.m_LayerName = descriptor->LayerName.View();
			const CBaseObjectFile	*file = descriptor->m_Effect != nullptr ? descriptor->m_Effect->File() : nullptr;
			if (file != nullptr)
				context.m_EffectPath = file->Path().View();
		}

		Threads::PAbstractPool	pool = args.m_ThreadPool != nullptr ? args.m_ThreadPool : Scheduler::DefaultPool();
		QW_ASSERT_MESSAGE(pool != nullptr, "threadPool != null");
		if (pool == nullptr)
			return false;

		CBackendCompileAsyncContext	async;
		PBackendCompileSyncJob		syncJob = Mem::New<CBackendCompileSyncJob>();
		if (syncJob == nullptr)
			return false;
		// A false result is kept, not returned at once, as jobs queued before the failure still
		// use the context.
		const bool	queued = BackendCompiler::CompileBackendBytecodes(args, context, pool, syncJob.Get(), stages, progress);

		// Every queued job is a prerequisite of the sync job; dropping its own
		// launch dependency lets it run once they all have ended.
		async.m_SyncJob = syncJob;
		// The event must be attached before the sync job is released, or the job could run without
		// one to signal.
		syncJob->m_Event = &async.m_Event;
		syncJob->RemoveDependentRefAndSubmit(pool);
		pool->WakeIfPending();
		// This thread helps the pool while it waits, so the compile can progress even if the
		// workers are busy.
		async.Wait(true, pool);

		// Success needs every job queued and no failure recorded; the flag is read after the wait,
		// when the jobs have ended.
		const bool	ok = queued && __atomic_load_n(&context.m_Failed, __ATOMIC_ACQUIRE) == 0;
		// Sorting waits until no job is left running, and a failed compile leaves the table
		// unsorted.
		if (ok)
			BytecodeCache::SortBackendPrograms(implementation.m_Backends);
		return ok;
	}

	// Compiles the descriptor's own declaration and programs into its own implementation cache,
	// through the overload above.
	bool	CParticleDescriptor::CompileBackendBytecodes(const SCompileCacheBuildArgs &args, TMemoryView<const CString> buildTags,
														 const PCEventConnectionMap &connectionMap, CCompilerMessageStream &messages,
														 SEffectCompilerProgress *progress)
	{
		return CompileBackendBytecodes(args, buildTags, connectionMap, messages, progress, m_Declaration,
									   m_PreferredSimLocation, m_Programs, m_Implementation, this);
	}
}
