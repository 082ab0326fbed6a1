// The evolve of a medium's main stream: the begin task and its fan-out
// (RunInline), the page tasks and the end task.
#include "updater_cpu_internal.h"
#include "ps_updater_cpu_tasks.h"
#include "ps_descriptor.h"
#include "ps_particles.h"

#include "eu_particle_random.h"
#include "kr_assert.h"
#include "kr_log.h"
#include "kr_profiler_scope.h"

#include <cmath>

namespace Flarewisp
{
	using namespace UpdaterCPU;

	namespace
	{
		CParticleTask_EvolveStreamBegin::CPool	g_StreamBeginPool;
		CParticleTask_EvolveStreamEnd::CPool	g_StreamEndPool;
		CParticleTask_EvolvePage::CPool			g_PagePool;
		CParticleTask_TrashDead::CPool			g_TrashPool;

		typedef TRefPtr<CParticleTask_EvolvePage>	PPageTask;

		// Word `word` of a stage's execution record, 0 without it.
		u32		RecordWord(const CParticleUpdater_CPU *updater, u32 stage, u32 word)
		{
			const CParticleDescriptor	*d = updater != nullptr ? updater->Descriptor() : nullptr;
			if (d == nullptr || stage >= d->m_Implementation.m_WaitingStates.Count() || word >= SParticleImplementationCache::kSlotCount)
				return 0;
			return d->m_Implementation.m_WaitingStates[stage].m_Slots[word];
		}

		// The rate a page's phase position selects for its ready-state mask.
		u32		PhaseRate(u32 y)
		{
			if ((y & 1u) != 0)
				return 4;
			if ((y & 3u) == 2)
				return 3;
			if ((y & 7u) == 4)
				return 2;
			return 1;
		}

		// The time arguments of micro-update s of n.
		bool	UsesSpatialLayer(const SParticleDeclaration &declaration, u32 stage, u32 layer)
		{
			return stage < declaration.m_Stages.Count() && layer < declaration.m_Stages[stage].m_SpatialLayerUsage.Count() &&
				   declaration.m_Stages[stage].m_SpatialLayerUsage[layer].m_InsertCount != 0;
		}

		// Hands the built tasks of a pass over, each once its states are reached.
		void	Submit(CParticleMediumCollection *collection, CUpdateLauncherJobSink &sink, const PPageTask *tasks, const u32 *masks, u32 count)
		{
			for (u32 j = 0; j < count; ++j)
			{
				if (tasks[j] != nullptr)
					collection->QueuePendingRequest(sink, tasks[j].Get(), masks[j]);
			}
		}
	}

	CParticleTask_EvolveStreamBegin::CPool	&CParticleTask_EvolveStreamBegin::Pool() { return g_StreamBeginPool; }
	CParticleTask_EvolveStreamEnd::CPool	&CParticleTask_EvolveStreamEnd::Pool() { return g_StreamEndPool; }
	CParticleTask_EvolvePage::CPool			&CParticleTask_EvolvePage::Pool() { return g_PagePool; }
	CParticleTask_TrashDead::CPool			&CParticleTask_TrashDead::Pool() { return g_TrashPool; }

	SUpdateSimArgs	CParticleTask_EvolveStreamBegin::MicroUpdateArgs(const SUpdateSimArgs &args, const CParticleDescriptor *d, u32 s, u32 n)
	{
		SUpdateSimArgs	out = args;
		const float	dt = args.Dt();
		float		step = dt;
		if (d != nullptr && d->m_MicroUpdatesMaxCount > 1)
		{
			if (d->m_MicroUpdatesFixedDt)
				step = s + 1 < n ? d->m_MicroUpdatesTargetDt : dt - d->m_MicroUpdatesTargetDt * float(s);
			else
				step = dt / float(n);
		}
		out.m_TimeArgs.m_Dt = step;
		out.m_TimeArgs.m_TotalTime = (args.m_TimeArgs.m_TotalTime - double(dt)) + double(step);
		return out;
	}

	//----------------------------------------------------------------------------
	// Begin

	bool	CParticleTask_EvolveStreamBegin::Setup(const CParticleUpdater_CPU *updater, CParticleStorage_MainMemory *storage, const SUpdateSyncJobs &syncJobs,
												   const SUpdateSimArgs &simArgs, const PParticleTask_EvolveStreamEnd &endTask, u32 updateNumber)
	{
		_HoldUpdater(updater);
		m_Storage = storage;
		m_SimArgs = simArgs;
		m_UpdateNumber = updateNumber;
		m_EndTask = endTask;
		AddCounter(updater, Counter_Tasks, 1);
		// The end task is wired last: a begin task that fails goes back unrun
		// and nothing waits for it.
		return m_SyncJobs.CopyFrom(syncJobs) && (endTask == nullptr || endTask->AddDependency(this));
	}

	void	CParticleTask_EvolveStreamBegin::_ClearMembers()
	{
		m_Storage = nullptr;
		m_SyncJobs.Clear();
		m_EndTask = nullptr;
		m_SimArgs = SUpdateSimArgs();
		m_UpdateNumber = 0;
	}

	u32		CParticleTask_EvolveStreamBegin::ReadyStateMask() const
	{
		if (m_Storage == nullptr)
			return 0xFFFFFFFFu;
		CParticleStream_MainMemory	&main = *m_Storage->MainStream();
		main.LockPages();
		const u32	m = main.PageCount() % 8;
		main.UnlockPages();
		if (m == 0)
			return 0xFFFFFFFFu;
		u32	mask = 0xFFFFFFFFu;
		for (u32 i = 0; i < m; ++i)
			mask &= RecordWord(m_Updater, 0, PhaseRate(m_UpdateNumber + i));
		return mask | RecordWord(m_Updater, 0, 5);
	}

	void	CParticleTask_EvolveStreamBegin::_VirtualLaunch(Threads::SThreadContext &context)
	{
		CUpdateLauncherJobSink	sink(Threads::PAbstractPool(context.m_Pool), 0, &context);
		RunInline(m_Updater, m_Storage, m_SyncJobs, m_SimArgs, m_EndTask, m_UpdateNumber, sink);
		m_SyncJobs.Clear();
		m_EndTask = nullptr;
		sink.Flush();
	}

	void	CParticleTask_EvolveStreamBegin::RunInline(const CParticleUpdater_CPU *updater, CParticleStorage_MainMemory *storage, const SUpdateSyncJobs &syncJobs,
													   const SUpdateSimArgs &simArgs, const PParticleTask_EvolveStreamEnd &endTask, u32 updateNumber,
													   CUpdateLauncherJobSink &sink)
	{
		QW_RELEASE_ASSERT_MESSAGE(simArgs.m_TimeArgs.m_Dt >= 0.0f, "%s", "updateArgs.m_TimeArgs.m_Dt >= 0.0f");
		CParticleMediumCollection	*collection = updater != nullptr ? updater->MediumCollection() : nullptr;
		const CParticleDescriptor	*d = updater != nullptr ? updater->Descriptor() : nullptr;
		if (collection == nullptr || storage == nullptr || d == nullptr || endTask == nullptr)
			return;
		const CScopedCallContext	asset("Asset", updater->AssetPath());
		QW_PROFILE_SCOPE("RunInline");
		CTaskTimings	timings(updater);
		CParticleStream_MainMemory	&main = *storage->MainStream();
		main.LockPages();
		// The levels the last final update computed take effect now.
		updater->_LODJob() = nullptr;
		updater->_ApplyLODLevels(main);

		const SParticleDeclaration	&declaration = d->m_Declaration;
		const u32	n = MicroUpdateCount(d->m_MicroUpdatesMaxCount, d->m_MicroUpdatesFixedDt, d->m_MicroUpdatesTargetDt, simArgs.Dt());
		const u32	S = updater->StageCount();
		const u32	P = main.PageCount();
		const u32	spatialLayers = declaration.m_SpatialLayers.Count();
		const bool	staged = S >= 2 || spatialLayers != 0;
		const s32	base = syncJobs.m_StageSyncBase;
		const TMemoryView<const SLODSettings::SLevel>	rateTable = updater->Medium() != nullptr ? updater->Medium()->LODSettings().UpdateRateLevels()
																								 : TMemoryView<const SLODSettings::SLevel>();

		// The continuation job every page task hands its work to.
		CAsynchronousJob	*J = syncJobs.m_PostUpdateJob.Get();
		if (d->LayerSimulationFenceId != kInvalidIndex)
		{
			if (CAsynchronousJob *job = syncJobs.StageJob(s64(base) + (staged ? s64(S) * n : 1)))
				J = job;
		}
		else if (!staged && !syncJobs.m_StageSyncJobs.Empty())
		{
			if (CAsynchronousJob *job = syncJobs.StageJob(s64(base) + 1))
				J = job;
		}
		if (J != nullptr && J != syncJobs.m_PostUpdateJob.Get())
			J->AddDependency(endTask.Get());

		// The tasks of every pass, pass by pass (P a pass), and the pages they
		// evolve with their counts, taken under the pages' lock. The lock is
		// released before the tasks are built: a page task takes it to write
		// its page, so a task handed over under it would only wait.
		const u32	passes = n * S;
		const u64	slots = u64(P) * passes;
		// In place up to 4.5 KiB together (256 tasks, 128 pages), so the call
		// stays within a worker's stack budget; more go to the heap.
		TCallArray<PPageTask, 2048>		tasks(slots <= 0xFFFFFFFFull ? u32(slots) : 0);
		TCallArray<u32, 1024>			masks(tasks.Count());
		TCallArray<PParticlePage, 1024>	pages(P);
		TCallArray<u32, 512>			counts(P);
		if (tasks.Count() != slots || masks.Count() != slots || pages.Count() != P || counts.Count() != P)
		{
			main.UnlockPages();
			return;
		}
		u32	particles = 0;
		for (u32 j = 0; j < P; ++j)
		{
			new (&pages[j]) PParticlePage(main.Pages()[j]);
			counts[j] = pages[j]->Count();
			particles += counts[j];
		}
		main.UnlockPages();
		for (u32 i = 0; i < tasks.Count(); ++i)
		{
			new (&tasks[i]) PPageTask();
			masks[i] = 0;
		}
		u32	builtPasses = 0;
		for (u32 p = 0; p < passes; ++p)
		{
			const u32	k = p % S;
			if (k == 0)
				AddCounter(updater, Counter_MicroUpdates, 1);
			bool	taken;
			{
				QW_PROFILE_SCOPE("BatchedPullJob");
				taken = CParticleTask_EvolvePage::Pool().TakeBatch(TMemoryView<PPageTask>(tasks.Data() + u64(p) * P, P));
			}
			if (!taken)
			{
				// The pass cannot be built: what is chained before it still
				// runs, each page's chain ending at its last built task.
				CLog::Log(LogLevel_Warning, Particles::LogClass(), "Evolve stream: no page tasks for pass %u of %u, the medium's evolve stops after pass %u this frame",
						  p + 1, passes, p);
				break;
			}
			builtPasses = p + 1;
			const s64	q = s64(base) + p;
			if (staged && p >= 1 && q >= 0)
			{
				const u32	previousStage = k != 0 ? k - 1 : S - 1;
				for (u32 l = 0; l < spatialLayers && l < updater->SpatialLayers().Count(); ++l)
				{
					const SParticleImplementationSpatial	*binding = updater->SpatialLayers()[l];
					CParticleSpatialMedium	*spatial = binding != nullptr ? binding->m_Layer.Get() : nullptr;
					CAsynchronousJob_SimStageInBetweenUpdate	*stageJob = syncJobs.StageJob(q);
					if (stageJob != nullptr && spatial != nullptr && spatial->Storage() != nullptr && spatial->Storage()->IsMainMemory() &&
						UsesSpatialLayer(declaration, previousStage, l))
						stageJob->AddSpatialMediumIFN(spatial);
				}
			}
		}
		const TRefPtr<CParticleKernelCPU_Evolver_Nodegraph>	kernel = updater->EvolveKernel();
		// Builds the task of page j in pass p; the empty pages have none.
		auto	build = [&](u32 p, u32 j)
		{
			PPageTask	&slot = tasks[u64(p) * P + j];
			if (counts[j] == 0)
			{
				slot = nullptr;
				return;
			}
			const u32	s = p / S, k = p % S;
			const u32	phase = updateNumber + s;
			CParticlePage	*page = pages[j].Get();
			u32			period = 0;
			const u32	pageRate = CParticleTask_EvolvePage::ExecutionRate(collection->LODBias(), page->m_LODValue, rateTable, phase + j, period);
			const u32	rate = kernel != nullptr ? kernel->EffectiveRate(pageRate, k) : pageRate;
			CParticleTask_EvolvePage	*task = slot.Get();
			task->Setup(updater, J, storage, *page, MicroUpdateArgs(simArgs, d, s, n), CParticleUpdater_CPU::Location_Evolve, j, k, p + 1 == passes, phase, period, rate, endTask.Get());
			masks[u64(p) * P + j] = task->m_ReadyStateMask;
			endTask->AddDependency(task);
			CParticleTask_EvolvePage	*previous = p != 0 ? tasks[u64(p - 1) * P + j].Get() : nullptr;
			if (!staged)
			{
				if (previous != nullptr && task->AddDependency(previous))
				{
					previous->m_NextPassJob = task;
					// The next pass runs on the thread that ends the page's
					// pass before it, the page still in that core's caches:
					// queued, it would go to whichever worker comes next and
					// the page's streams would move between cores every pass.
					task->m_LaunchInline = true;
				}
				else if (base != -1)
					task->AddDependency(syncJobs.StageJob(base));
			}
			else
			{
				const s64	q = s64(base) + p;
				task->AddDependency(syncJobs.StageJob(q));
				if (CAsynchronousJob_SimStageInBetweenUpdate *next = syncJobs.StageJob(q + 1))
				{
					if (next->AddDependency(task))
						task->m_NextPassJob = next;
				}
			}
			AddCounter(updater, Counter_Evolves, 1);
		};
		u32	firstBuilt = kInvalidIndex, built = 0;
		for (u32 j = 0; j < P && builtPasses != 0; ++j)
		{
			if (counts[j] != 0)
			{
				firstBuilt = firstBuilt == kInvalidIndex ? j : firstBuilt;
				++built;
			}
		}
		if (built == 1 && firstBuilt == 0)
			tasks[0]->m_LaunchInline = true;
		if (staged)
		{
			// Each pass waits for its stage job: built pass by pass, handed
			// over once all are.
			for (u32 p = 0; p < builtPasses; ++p)
			{
				for (u32 j = 0; j < P; ++j)
					build(p, j);
			}
			for (u32 p = 0; p < builtPasses; ++p)
				Submit(collection, sink, tasks.Data() + u64(p) * P, masks.Data() + u64(p) * P, P);
		}
		else
		{
			// A page's chain of passes is handed over as soon as it is built
			// (its last pass first: every pass is armed before the one before
			// it can end, so a chain goes on where it ran); the workers evolve
			// the first pages while the next ones are built.
			for (u32 j = 0; j < P; ++j)
			{
				for (u32 p = 0; p < builtPasses; ++p)
					build(p, j);
				for (u32 p = builtPasses; p-- > 0; )
					Submit(collection, sink, tasks.Data() + u64(p) * P + j, masks.Data() + u64(p) * P + j, 1);
			}
		}
		for (u32 p = 0; p < builtPasses; ++p)
			timings.Step(Timing_BuildPass, particles);
		sink.Flush();
		for (u32 i = 0; i < tasks.Count(); ++i)
			tasks[i].~PPageTask();
		for (u32 j = 0; j < P; ++j)
			pages[j].~PParticlePage();
		timings.Whole(Timing_Task, 0);
	}

	//----------------------------------------------------------------------------
	// End

	void	CParticleTask_EvolveStreamEnd::Setup(const CParticleUpdater_CPU *updater, CParticleStorage_MainMemory *storage, CAsynchronousJob *parentJob,
												 bool launchFollowUp, const SUpdateSimArgs &simArgs)
	{
		_HoldUpdater(updater);
		m_Storage = storage;
		m_ParentJob = parentJob;
		m_LaunchFollowUp = launchFollowUp;
		m_SimArgs = simArgs;
		AddCounter(updater, Counter_Tasks, 1);
	}

	void	CParticleTask_EvolveStreamEnd::_ClearMembers()
	{
		m_Storage = nullptr;
		m_ParentJob = nullptr;
		m_LaunchFollowUp = false;
		m_SimArgs = SUpdateSimArgs();
	}

	void	CParticleTask_EvolveStreamEnd::_VirtualLaunch(Threads::SThreadContext &context)
	{
		const CAssetScope	asset(m_Updater);
		QW_PROFILE_SCOPE_ARG("_VirtualLaunch", asset.Annotation());
		if (m_Storage == nullptr || m_Updater == nullptr)
			return;
		CTaskTimings	timings(m_Updater);
		u32	receiving = 0;
		if (!m_Storage->RetiredSpawnStreamEmpty(receiving))
		{
			QW_PROFILE_SCOPE("EvolveStreamEnd: Merging particles for update");
			CParticleStream_MainMemory	&retired = m_Storage->SpawnStream(1u - receiving);
			const u32	merged = retired.ParticleCount();
			m_Updater->_MergeRetiredSpawns(*m_Storage, retired);
			timings.Step(Timing_MergeSpawns, merged);
		}
		if (m_Storage->BoundsEnabled())
		{
			// The update emptied the storage's box; the pages' boxes (the last
			// pass computed them) make it again, with or without spawns.
			QW_PROFILE_SCOPE("EvolveStreamEnd: Merging page bbox");
			timings.Restart();
			m_Storage->MergePageBounds();
			timings.Step(Timing_Bounds, 0);
		}
		if (m_LaunchFollowUp && m_Updater->HasPendingNewborns(m_Storage))
		{
			CUpdateLauncherJobSink	sink(Threads::PAbstractPool(context.m_Pool), 0, &context);
			const_cast<CParticleUpdater_CPU*>(m_Updater)->LaunchNewbornUpdate(m_SimArgs, 0, m_Storage, sink, m_ParentJob);
			sink.Flush();
		}
		timings.Whole(Timing_EvolveTask, Timing_Task, 0);
	}

	//----------------------------------------------------------------------------
	// Page

	void	CParticleTask_EvolvePage::Setup(const CParticleUpdater_CPU *updater, CAsynchronousJob *parentJob, CParticleStorage_MainMemory *storage, CParticlePage &page,
											const SUpdateSimArgs &simArgs, CParticleUpdater_CPU::EEvalRequestLocation location, u32 pageIndex, u32 simStage,
											bool lastPass, u32 phase, u32 period, u32 execRate, CParticleTask_EvolveStreamEnd *endTask)
	{
		QW_RELEASE_ASSERT_MESSAGE(simArgs.m_TimeArgs.m_Dt >= 0.0f, "%s", "updateArgs.m_TimeArgs.m_Dt >= 0.0f");
		_HoldUpdater(updater);
		m_Page = &page;
		m_SimArgs = simArgs;
		m_ParentJob = parentJob;
		m_Storage = storage;
		m_Location = location;
		m_PageIndex = pageIndex;
		m_SimStage = simStage;
		m_LastPass = lastPass;
		m_Phase = phase;
		m_Period = period;
		m_ExecRate = execRate;
		m_EndTask = endTask;
		m_NextPassJob = nullptr;
		m_ReadyStateMask = RecordWord(updater, simStage, PhaseRate(pageIndex + phase)) | RecordWord(updater, simStage, 5);
		AddCounter(updater, Counter_Tasks, 1);
	}

	void	CParticleTask_EvolvePage::_ClearMembers()
	{
		m_Page = nullptr;
		m_SimArgs = SUpdateSimArgs();
		m_ParentJob = nullptr;
		m_Storage = nullptr;
		m_EndTask = nullptr;
		m_NextPassJob = nullptr;
	}

	void	CParticleTask_EvolvePage::_VirtualLaunch(Threads::SThreadContext &context)
	{
		const CAssetScope	asset(m_Updater);
		QW_PROFILE_SCOPE_ARG("_VirtualLaunch", asset.Annotation());
		const PParticlePage	hold = m_Page;
		const CParticleUpdater_CPU	*updater = m_Updater;
		if (hold == nullptr || updater == nullptr)
			return;
		CParticlePage	&page = *hold;
		CTaskTimings	timings(updater);
		if (timings.Report() != nullptr)
			timings.Report()->m_ParticleCounts[1] += page.Count();
		_Evolve(context, page, timings);
		timings.Whole(Timing_EvolveTask, Timing_Task, page.Count());
	}

	void	CParticleTask_EvolvePage::_Evolve(Threads::SThreadContext &context, CParticlePage &page, CTaskTimings &timings)
	{
		const CParticleUpdater_CPU	*updater = m_Updater;
		// A page that cannot be written is not evolved this pass.
		u32	count = updater->_BeginPageWrite(page, m_SimStage == 0);
		if (count == kInvalidIndex)
			return;
		if (m_SimStage == 0)
			timings.Step(Timing_PrepareWrite, count);
		u32	alive = count;
		TCallArray<float, 4096>	scaleArray(alive);
		float	uniform = 1.0f;
		TStridedMemoryView<const float>	scales = TimeScales(updater, EffectIDs(CParticlePageView(&page, 0, alive)), scaleArray.Data(), alive, uniform);
		const TStridedMemoryView<const float>	start(&m_SimArgs.m_TimeArgs.m_Dt, alive, 0);
		static const float	kZero = 0.0f;
		const TStridedMemoryView<const float>	end(&kZero, alive, 0);
		bool	killed = false;
		if (alive != 0 && m_SimStage == 0)
		{
			const CParticlePageView	whole(&page, 0, alive);
			// The advance tells whether it left a dead ratio: without one, and
			// with no kill switch acting, the kill-dead scan would keep all.
			const bool	noneDead = CParticleKernelCPU_UpdateLifeRatios::StaticRun(whole, scales, m_SimArgs.Dt());
			timings.Step(Timing_LifeRatios, alive);
			bool		switched = false;
			const u32	left = updater->_ProcessKillSwitches_Effect(page, count, &switched);
			timings.Step(Timing_KillSwitches, count);
			if (left != count)
			{
				// Killed at once (no life ratio to mark): the particles moved,
				// their scales with them; appended ones wait for the next pass.
				count = left < count ? left : count;
				scales = TimeScales(updater, EffectIDs(CParticlePageView(&page, 0, count)), scaleArray.Data(), count, uniform);
			}
			if (noneDead && !switched)
				alive = count;
			else
			{
				const TStridedMemoryView<float>	movingScales(const_cast<float*>(scales.Data()), scales.Count(), scales.Stride());
				alive = CParticleKernelCPU_KillDeadParticles::StaticRun(CParticlePageView(&page, 0, count), updater->MediumCollection(), updater->NeedsEvolveOnDeath(),
																	   movingScales, TStridedMemoryView<float>());
			}
			timings.Step(Timing_KillDead, count - alive);
		}
		CParticleEvaluationContext	*ctx = ThreadEvalContext();
		CParticleMediumCollection	*collection = updater->MediumCollection();
		if (alive != 0 && ctx != nullptr && collection != nullptr && !updater->_HasEvolve())
			timings.Step(Timing_StageProgram, alive);		// a layer without evolve: nothing to run
		else if (alive != 0 && ctx != nullptr && collection != nullptr)
		{
			const CParticlePageView	living(&page, 0, alive);
			const TStridedMemoryView<const CEffectID>	ids = EffectIDs(living);
			ctx->SetupEvCtx(&context, updater->Medium(), m_ParentJob, ids, &living, m_Location, TStridedMemoryView<const float>(start.Data(), alive, 0),
							TStridedMemoryView<const float>(&kZero, alive, 0), TStridedMemoryView<const float>(scales.Data(), alive, scales.Stride()), m_SimArgs, true);
			CParticleRandomContext	random(context.GeneratorsValid() ? &context.Generators() : nullptr, nullptr, 0);
			if (updater->Medium()->HasPerParticleRandomContexts())
			{
				const TStridedMemoryView<u8>	randCtx = living.StreamForWriting(page.StreamId(ParticlesNames::Id(ParticlesNames::Name_DRandCtx)));
				if (randCtx.Data() != nullptr && (randCtx.Stride() == 4 || randCtx.Count() == 1))
					random = CParticleRandomContext(random.m_Generator, reinterpret_cast<u32*>(randCtx.Data()), alive);
			}
			const SFlagRef	cancel = collection->DebugCancelFlag();
			ctx->m_CancelFlag = &cancel;
			ctx->m_ExecFreq = m_ExecRate;
			ctx->m_FrameStep = m_Period;
			ctx->m_StageId = m_SimStage;
			updater->_RunEvolveKernel(*ctx, random);
			killed = (ctx->m_Flags & CParticleEvaluationContext::Flag_KillRequested) != 0;
			ctx->ResetAndClear();
			timings.Step(Timing_StageProgram, alive);
		}
		if (count != alive || killed)
		{
			// The stage's 'always' states are part of the page task's own mask in
			// every update the stream builds; a mask set otherwise defers the end
			// of the evolve until those states are reached.
			const u32	always = RecordWord(updater, m_SimStage, 5);
			if ((always & ~m_ReadyStateMask) == 0 || !_DeferTrash(context, PParticlePage(&page), alive, killed, always))
				updater->_FinishEvolve(context, m_ParentJob, m_Storage, page, end, start, scales, count, alive, m_Location, m_SimStage, m_SimArgs, killed);
		}
		if (m_LastPass && m_Storage != nullptr && m_Storage->BoundsEnabled() && updater->LayerHasRenderers())
		{
			QW_PROFILE_SCOPE("CParticleTask_EvolvePage::_VirtualLaunch: Compute bounds");
			const SPageBoundsCallback	bounds = updater->Medium() != nullptr ? updater->Medium()->PageBoundsCallback() : SPageBoundsCallback();
			timings.Restart();
			if (bounds.IsSet())
				StoreBoundsIFP(page, bounds.Call(CParticlePageView(&page, 0, page.Count())));
			timings.Step(Timing_Bounds, page.Count());
		}
		if (m_LastPass && m_SimArgs.m_TimeArgs.m_Collect && collection != nullptr && collection->m_StorageHook.IsSet() && m_Storage != nullptr)
		{
			// The collect flag hands each page to the render stream being
			// filled as soon as its last pass is done.
			QW_PROFILE_SCOPE("collect");
			SPageCollectHookArgs	args;
			args.m_Medium = const_cast<CParticleMedium*>(updater->Medium());
			args.m_Range = CParticlePageView(&page, 0, page.Count());
			args.m_RenderStream = &m_Storage->CurrentRenderStream();
			args.m_Tag = 0;
			collection->m_StorageHook.Call(&args);
		}
	}

	bool	CParticleTask_EvolvePage::_DeferTrash(Threads::SThreadContext &context, const PParticlePage &page, u32 alive, bool killed, u32 mask)
	{
		CParticleMediumCollection	*collection = m_Updater->MediumCollection();
		CAsynchronousJob			*waiter = m_EndTask != nullptr ? static_cast<CAsynchronousJob*>(m_EndTask) : m_ParentJob;
		if (collection == nullptr || waiter == nullptr || context.m_Pool == nullptr)
			return false;
		const TRefPtr<CParticleTask_TrashDead>	task = CParticleTask_TrashDead::Pool().Take();
		if (task == nullptr)
			return false;
		task->Setup(m_Updater, m_ParentJob, m_Storage, page, m_SimArgs, m_SimStage, alive, killed);
		if (!waiter->AddDependency(task.Get()))
			return false;
		// The next pass must not evolve the page before its dead are trashed.
		const bool	ordered = m_NextPassJob == nullptr || m_NextPassJob->AddDependency(task.Get());
		if (!ordered)
		{
			// Something waits for the task already: it still runs, with
			// nothing left to do, and the caller trashes in place.
			task->m_AliveCount = kInvalidIndex;
			task->m_KillFlag = false;
		}
		CUpdateLauncherJobSink	sink(Threads::PAbstractPool(context.m_Pool), 0, &context);
		collection->QueuePendingRequest(sink, task.Get(), mask);
		sink.Flush();
		return ordered;
	}

	void	CParticleTask_TrashDead::Setup(const CParticleUpdater_CPU *updater, CAsynchronousJob *parentJob, CParticleStorage_MainMemory *storage, const PParticlePage &page,
										   const SUpdateSimArgs &simArgs, u32 simStage, u32 aliveCount, bool killFlag)
	{
		QW_RELEASE_ASSERT_MESSAGE(simArgs.m_TimeArgs.m_Dt >= 0.0f, "%s", "updateArgs.m_TimeArgs.m_Dt >= 0.0f");
		_HoldUpdater(updater);
		m_Page = page;
		m_SimArgs = simArgs;
		m_ParentJob = parentJob;
		m_Storage = storage;
		m_SimStage = simStage;
		m_AliveCount = aliveCount;
		m_KillFlag = killFlag;
		AddCounter(updater, Counter_Tasks, 1);
	}

	void	CParticleTask_TrashDead::_ClearMembers()
	{
		m_Page = nullptr;
		m_SimArgs = SUpdateSimArgs();
		m_ParentJob = nullptr;
		m_Storage = nullptr;
		m_SimStage = 0;
		m_AliveCount = 0;
		m_KillFlag = false;
	}

	void	CParticleTask_TrashDead::_VirtualLaunch(Threads::SThreadContext &context)
	{
		const CAssetScope	asset(m_Updater);
		QW_PROFILE_SCOPE_ARG("_VirtualLaunch", asset.Annotation());
		const PParticlePage	hold = m_Page;
		const CParticleUpdater_CPU	*updater = m_Updater;
		if (hold == nullptr || updater == nullptr)
			return;
		CParticlePage	&page = *hold;
		const u32	count = page.Count();
		const u32	alive = m_AliveCount < count ? m_AliveCount : count;
		TCallArray<float, 1024>	scaleArray(count);
		float	uniform = 1.0f;
		const TStridedMemoryView<const float>	scales = TimeScales(updater, EffectIDs(CParticlePageView(&page, 0, count)), scaleArray.Data(), count, uniform);
		const TStridedMemoryView<const float>	start(&m_SimArgs.m_TimeArgs.m_Dt, count, 0);
		static const float	kZero = 0.0f;
		const TStridedMemoryView<const float>	end(&kZero, count, 0);
		updater->_FinishEvolve(context, m_ParentJob, m_Storage, page, end, start, scales, count, alive, CParticleUpdater_CPU::Location_Evolve, m_SimStage, m_SimArgs, m_KillFlag);
	}

	u32	CParticleTask_EvolvePage::ExecutionRate(float bias, float level, TMemoryView<const SLODSettings::SLevel> table, u32 x, u32 &period)
	{
		SLODSettings::SLevel	entry = { 0, 1, 2 };
		if (table.Data() != nullptr && table.Count() != 0)
		{
			const float	v = fminf(fmaxf(bias + level, 0.0f), 1.0f);
			const u32	c = table.Count();
			const u32	i = u32(float(c) * v);
			entry = table[i < c - 1 ? i : c - 1];
		}
		const u32	shifts[3] = { entry.m_Last & 31u, entry.m_First & 31u, entry.m_Level & 31u };
		for (u32 r = 0; r < 3; ++r)
		{
			const u32	p = 1u << shifts[r];
			if ((x & (p - 1)) == 0)
			{
				period = p;
				return r + 1;
			}
		}
		period = 0;
		return 4;
	}

	bool	CParticleTask_EvolvePage::StoreBoundsIFP(CParticlePage &page, const CAABB &box)
	{
		for (u32 k = 0; k < 3; ++k)
		{
			if (!(box.m_Min[k] <= box.m_Max[k]) || !std::isfinite(box.m_Min[k]) || !std::isfinite(box.m_Max[k]))
				return false;
		}
		page.SetBounds(box);
		return true;
	}

	namespace CPUTasks
	{
		bool	SetupFinalPool();
		void	DestroyFinalPool();

		bool	SetupEvolvePools()
		{
			return g_StreamBeginPool.Setup() && g_StreamEndPool.Setup() && g_PagePool.Setup() && g_TrashPool.Setup() && SetupFinalPool();
		}

		void	DestroyEvolvePools()
		{
			DestroyFinalPool();
			g_TrashPool.Destroy();
			g_PagePool.Destroy();
			g_StreamBeginPool.Destroy();
			g_StreamEndPool.Destroy();
		}
	}
}
