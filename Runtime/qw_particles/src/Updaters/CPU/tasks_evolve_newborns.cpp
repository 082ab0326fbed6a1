// The spawn task and the newborn tasks of the CPU updater, and what every
// task of the updater shares (its hold on the updater, the pools).
#include "updater_cpu_internal.h"
#include "ps_updater_cpu_tasks.h"
#include "ps_descriptor.h"
#include "ps_particles.h"

#include "kr_log.h"
#include "kr_profiler_scope.h"
#include "kr_scheduler.h"

#include <cmath>

namespace Flarewisp
{
	using namespace UpdaterCPU;

	namespace
	{
		// One pool for each task class of this file. SetupPools and DestroyPools handle them
		// together with the evolve pools, and other code reaches each one through its class's
		// Pool().
		CParticleTask_Spawn::CPool					g_SpawnPool;
		CParticleTask_EvolveNewbornsBegin::CPool	g_NewbornsBeginPool;
		CParticleTask_EvolveNewbornsEnd::CPool		g_NewbornsEndPool;
		CParticleTask_EvolveNewbornsPage::CPool		g_NewbornsPagePool;

		// True for infinities and NaN, whose eight exponent bits are all set: 1.0f is 0x3F800000
		// and gives false, +infinity is 0x7F800000 and gives true. Working on the bits keeps the
		// answer independent of floating-point compile options.
		bool	AllExponentBits(float f)
		{
			u32	bits;
			__builtin_memcpy(&bits, &f, 4);
			return (bits & 0x7F800000u) == 0x7F800000u;
		}

		// With the collect flag a newborn page reaches the render stream being
		// filled as its evolve ends, tagged as a spawn page (1): drawn in the
		// frame it was born in, and found again by the merge, which points the
		// copy's ids at the main pages the newborns join.
		void	CollectNewbornPage(const CParticleUpdater_CPU *updater, CParticleStorage_MainMemory *storage, CParticlePage &page, const SUpdateSimArgs &simArgs)
		{
			CParticleMediumCollection	*collection = updater->MediumCollection();
			// Nothing is collected unless the frame asks for it and there is a storage to take the
			// render stream from and a hook to receive the page. The hook is tested last because
			// it is reached through the collection.
			if (!simArgs.m_TimeArgs.m_Collect || collection == nullptr || storage == nullptr || !collection->m_StorageHook.IsSet())
				return;
			QW_PROFILE_SCOPE("collect");
			SPageCollectHookArgs	args;
			args.m_Medium = const_cast<CParticleMedium*>(updater->Medium());
			args.m_Range = CParticlePageView(&page, 0, page.Count());
			args.m_RenderStream = &storage->CurrentRenderStream();
			args.m_Tag = 1;
			collection->m_StorageHook.Call(&args);
		}
	}

	CParticleTask_Spawn::CPool					&CParticleTask_Spawn::Pool() { return g_SpawnPool; }
	CParticleTask_EvolveNewbornsBegin::CPool	&CParticleTask_EvolveNewbornsBegin::Pool() { return g_NewbornsBeginPool; }
	CParticleTask_EvolveNewbornsEnd::CPool		&CParticleTask_EvolveNewbornsEnd::Pool() { return g_NewbornsEndPool; }
	CParticleTask_EvolveNewbornsPage::CPool		&CParticleTask_EvolveNewbornsPage::Pool() { return g_NewbornsPagePool; }

	//----------------------------------------------------------------------------
	// Every task

	void	CParticleUpdaterTask::_HoldUpdater(const CParticleUpdater_CPU *updater)
	{
		// A task counts once in its updater's active tasks. Setting a task up again for the
		// updater it already holds must leave that count alone, so only a change of updater goes
		// further.
		if (updater == m_Updater)
			return;
		// The new hold is taken before the old one is dropped. Either side may be null: the first
		// hold only adds, and the release through _OnLastRelease only removes.
		if (updater != nullptr)
			updater->_AddActiveTask();
		if (m_Updater != nullptr)
			m_Updater->_RemoveActiveTask();
		m_Updater = updater;
	}

	void	CParticleUpdaterTask::_OnLastRelease()
	{
		// Gives the hold back before the base class handles the last release. m_Updater is then
		// null, so the next Setup of this object takes a fresh hold instead of matching a stale
		// pointer.
		_HoldUpdater(nullptr);
		CUpdatePooledJob::_OnLastRelease();
	}

	//----------------------------------------------------------------------------
	// Spawn

	void	CParticleTask_Spawn::Setup(const CParticleUpdater_CPU *updater, CAsynchronousJob *parentJob, const SUpdateSimArgs &simArgs)
	{
		_HoldUpdater(updater);
		m_ParentJob = parentJob;
		m_SimArgs = simArgs;
	}

	void	CParticleTask_Spawn::_VirtualLaunch(Threads::SThreadContext &context)
	{
		const CAssetScope	asset(m_Updater);
		QW_PROFILE_SCOPE_ARG("Spawn", asset.Annotation());
		if (m_Updater == nullptr)
			return;
		CTaskTimings	timings(m_Updater);
		// Tasks keep the updater as a const pointer, while spawning goes through a non-const one,
		// hence the cast. The parent job and the arguments are those stored by Setup.
		const_cast<CParticleUpdater_CPU*>(m_Updater)->Spawn(context, m_ParentJob, m_SimArgs);
		timings.Whole(Timing_Task, 0);
	}

	//----------------------------------------------------------------------------
	// Newborns

	void	CParticleTask_EvolveNewbornsEnd::Setup(const CParticleUpdater_CPU *updater, CParticleStorage_MainMemory *storage, bool mergeNewborns)
	{
		_HoldUpdater(updater);
		m_Storage = storage;
		m_MergeNewborns = mergeNewborns;
		AddCounter(updater, Counter_Tasks, 1);
	}

	// Runs once the begin task and the page tasks it handed out are done, since each of them is a
	// dependency of this one. The merge therefore sees pages that nobody is still evolving.
	void	CParticleTask_EvolveNewbornsEnd::_VirtualLaunch(Threads::SThreadContext &)
	{
		const CAssetScope	asset(m_Updater);
		QW_PROFILE_SCOPE_ARG("Evolve Newborns (end)", asset.Annotation());
		u32	receiving = 0;
		// The test also fills "receiving" with the index of the stream that takes new spawns; the
		// retired stream is the other one, so receiving 0 means stream 1 is merged. Without
		// m_MergeNewborns the newborns stay where they are.
		if (m_Storage == nullptr || m_Storage->RetiredSpawnStreamEmpty(receiving) || !m_MergeNewborns)
			return;
		QW_PROFILE_SCOPE("Evolve Newborns: Post Merging");
		CTaskTimings				timings(m_Updater);
		CParticleStream_MainMemory	&retired = m_Storage->SpawnStream(1u - receiving);
		// Read before the merge takes particles out of the stream, so the timings are given the
		// number handled and not the number left.
		const u32					newborns = retired.ParticleCount();
		m_Updater->_MergeRetiredSpawns(*m_Storage, retired);
		timings.Step(TimingEntry(Timing_MergeSpawns, CParticleUpdater_CPU::Location_EvolveNewborns), newborns);
		timings.Whole(Timing_NewbornTask, Timing_Task, newborns);
	}

	// Moves the retired newborns to the main stream. Returns true when the merge completes, and
	// false when memory ran short and some particles remain in the spawn stream.
	bool	CParticleUpdater_CPU::_MergeRetiredSpawns(CParticleStorage_MainMemory &storage, CParticleStream_MainMemory &retired) const
	{
		const CParticleMedium	*medium = Medium();
		// "renderers" implies a medium that is not null, and the dereferences of medium below rely
		// on that.
		const bool	renderers = medium != nullptr && LayerHasRenderers();
		// Without the routine a merged page keeps the spawn page's box, which
		// nothing computed: the storage's bounds would miss the newborns.
		storage.SetPageBoundsCallback(renderers ? medium->PageBoundsCallback() : SPageBoundsCallback());
		if (storage.MergeStream(retired, renderers && medium->UseLocalizedPages()))
			return true;
		// What stays waits in the spawn stream for a later merge.
		CLog::Log(LogLevel_Warning, Particles::LogClass(), "Merging newborns: no memory for main pages, %u particles of \"%s\" stay in their spawn stream",
				  retired.ParticleCount(), AssetPath());
		// Read after the failed merge, so the counter grows by the particles still waiting, not by
		// all that were in the stream at the start.
		AddCounter(this, Counter_ShortOfMemory, retired.ParticleCount());
		return false;
	}

	// Makes the end task wait for this one. False means the dependency could not be added, so the
	// caller cannot rely on the merge coming after the evolve. A null end task is accepted: the
	// launch then evolves every page itself.
	bool	CParticleTask_EvolveNewbornsBegin::Setup(const CParticleUpdater_CPU *updater, CParticleStorage_MainMemory *storage, CAsynchronousJob *parentJob,
													 const SUpdateSimArgs &simArgs, CParticleTask_EvolveNewbornsEnd *endTask)
	{
		_HoldUpdater(updater);
		m_Storage = storage;
		m_ParentJob = parentJob;
		m_EndTask = endTask;
		m_SimArgs = simArgs;
		AddCounter(updater, Counter_Tasks, 1);
		return endTask == nullptr || endTask->AddDependency(this);
	}

	// Puts the members back to their defaults so that a reused task carries nothing over from its
	// last run. The updater is not among them: its hold is counted and goes through _HoldUpdater.
	void	CParticleTask_EvolveNewbornsBegin::_ClearMembers()
	{
		m_Storage = nullptr;
		m_ParentJob = nullptr;
		m_EndTask = nullptr;
		m_SimArgs = SUpdateSimArgs();
		m_WaitMask = 0;
	}

	void	CParticleTask_EvolveNewbornsBegin::_VirtualLaunch(Threads::SThreadContext &context)
	{
		const CAssetScope	asset(m_Updater);
		QW_PROFILE_SCOPE_ARG("Evolve Newborns (begin master)", asset.Annotation());
		// With no spawns waiting the streams are not switched, so the receiving stream stays the
		// same.
		if (m_Storage == nullptr || m_Storage->SpawnStreamEmpty())
			return;
		CTaskTimings	timings(m_Updater);
		// Spawns that come later go to the other stream; the retired one is put
		// in the order of its ranges' keys, each page written as it evolves.
		m_Storage->SwitchSpawnStream();
		m_Storage->OrderRetiredSpawns();
		// The index is read after the switch, when it names the stream that now receives spawns;
		// one minus it is the stream just retired.
		CParticleStream_MainMemory	&retired = m_Storage->SpawnStream(1u - m_Storage->SpawnIndex());
		retired.LockPages();
		// Taken before any page evolves, because kills during the evolve lower the counts.
		const u32	newborns = retired.ParticleCount();
		u32	nonEmpty = 0, smallest = kInvalidIndex;
		for (u32 p = 0; p < retired.PageCount(); ++p)
		{
			const u32	count = retired.Page(p)->Count();
			if (count == 0)
				continue;
			++nonEmpty;
			// Finds the smallest page that is not empty; on a tie the first one stays. Page counts
			// 40, 0, 12, 12 give nonEmpty 3 and smallest 2.
			if (smallest == kInvalidIndex || count < retired.Page(smallest)->Count())
				smallest = p;
		}
		// Handing pages out needs an end task, because this task does not wait for the page tasks:
		// only the end task's dependencies do. With a single page there is nothing to share, so it
		// takes the serial path.
		if (nonEmpty >= 2 && m_EndTask != nullptr)
		{
			// Every page but the smallest goes to the pool, in batches of 32;
			// this task evolves the smallest itself meanwhile. A page whose
			// task cannot be had is evolved here too.
			const u32	waitMask = m_Updater->WaitMask();
			const Threads::PAbstractPool	pool = Scheduler::DefaultPool();
			PAsynchronousJob	batch[32];
			u32					batched = 0;
			// Submits the gathered tasks, then clears the slots so that the array keeps no
			// reference to them and can be filled again.
			auto	flush = [&]()
			{
				CAsynchronousJob::ResolveDependentsAndSubmit(pool, TMemoryView<const PAsynchronousJob>(batch, batched), &context);
				for (u32 b = 0; b < batched; ++b)
					batch[b] = nullptr;
				batched = 0;
			};
			for (u32 p = 0; p < retired.PageCount(); ++p)
			{
				CParticlePage	*page = retired.Page(p);
				if (p == smallest || page->Count() == 0)
					continue;
				TRefPtr<CParticleTask_EvolveNewbornsPage>	task = pool != nullptr ? CParticleTask_EvolveNewbornsPage::Pool().Take() : nullptr;
				// The dependency is added before the task is submitted, and while this begin task,
				// itself a dependency, is still running. The end task therefore cannot start
				// between two batches. Without a pool no task is taken and the page is evolved
				// right here.
				if (task == nullptr || !m_EndTask->AddDependency(task.Get()))
				{
					_EvolveNewbornPage(context, m_ParentJob, m_Updater, m_Storage, *page, p, m_SimArgs);
					continue;
				}
				task->Setup(m_Updater, m_ParentJob, m_Storage, m_SimArgs, *page, p);
				task->m_WaitMask = waitMask;
				batch[batched++] = task.Get();
				if (batched == 32)
					flush();
			}
			if (batched != 0)
				flush();
			_EvolveNewbornPage(context, m_ParentJob, m_Updater, m_Storage, *retired.Page(smallest), smallest, m_SimArgs);
		}
		else
		{
			for (u32 p = 0; p < retired.PageCount(); ++p)
			{
				CParticlePage	*page = retired.Page(p);
				if (page->Count() != 0)
					_EvolveNewbornPage(context, m_ParentJob, m_Updater, m_Storage, *page, p, m_SimArgs);
			}
		}
		retired.UnlockPages();
		timings.Whole(Timing_NewbornTask, Timing_Task, newborns);
	}

	void	CParticleTask_EvolveNewbornsPage::Setup(const CParticleUpdater_CPU *updater, CAsynchronousJob *parentJob, CParticleStorage_MainMemory *storage,
												   const SUpdateSimArgs &simArgs, CParticlePage &page, u32 pageIndex)
	{
		_HoldUpdater(updater);
		m_Page = &page;
		m_PageIndex = pageIndex;
		m_ParentJob = parentJob;
		m_Storage = storage;
		m_SimArgs = simArgs;
		AddCounter(updater, Counter_Tasks, 1);
	}

	void	CParticleTask_EvolveNewbornsPage::_VirtualLaunch(Threads::SThreadContext &context)
	{
		const CAssetScope	asset(m_Updater);
		QW_PROFILE_SCOPE_ARG("Evolve Newborns (page)", asset.Annotation());
		// A local reference keeps the page for the whole evolve, whatever happens to the member.
		// The begin task may have unlocked the stream's pages and returned by then.
		const PParticlePage	hold = m_Page;
		if (hold == nullptr || m_Updater == nullptr)
			return;
		CTaskTimings	timings(m_Updater);
		const u32		newborns = hold->Count();
		CParticleTask_EvolveNewbornsBegin::_EvolveNewbornPage(context, m_ParentJob, m_Updater, m_Storage, *hold, m_PageIndex, m_SimArgs);
		timings.Whole(Timing_NewbornTask, Timing_Task, newborns);
	}

	// Gives the number of equal ticks for a page: the largest frame time over the allowed tick
	// length, rounded up and kept between 1 and maxTickCount. For 0.1 over 0.03 that is 3.33, so 4
	// ticks, or 3 when maxTickCount is 3.
	u32	CParticleTask_EvolveNewbornsBegin::PrewarmTickCount(bool subdivisionAllowed, u32 hint, u32 maxTickCount, float maxTickDelta, float largestSceneDt)
	{
		if (!subdivisionAllowed || hint == 2 || maxTickCount <= 1)
			return 1;
		// The lower bound on the divisor keeps a zero or negative tick length from dividing by
		// zero or turning the sign. The quotient is then huge, and the limits below bring it down
		// to maxTickCount.
		float	f = largestSceneDt / fmaxf(maxTickDelta, 1e-12f);
		// Bounded before the conversion, since turning a float outside the range of u32 into an
		// integer is undefined.
		f = f > 0.0f ? (f < 1073741824.0f ? f : 1073741824.0f) : 0.0f;		// NaN too goes to 0
		const u32	ticks = u32(ceilf(f));
		const u32	t = ticks < maxTickCount ? ticks : maxTickCount;
		// A frame time of 0 gives 0 ticks here; returning 1 keeps the caller's loop running once,
		// so kills and stages still happen.
		return t != 0 ? t : 1;
	}

	// Evolves one retired page, on the begin task's thread or on a page task's. The order matters:
	// the page is filled, the kill switches apply, the ticks run, and what survives is collected
	// for drawing.
	void	CParticleTask_EvolveNewbornsBegin::_EvolveNewbornPage(Threads::SThreadContext &context, CAsynchronousJob *parentJob, const CParticleUpdater_CPU *updater,
																  CParticleStorage_MainMemory *storage, CParticlePage &page, u32 pageIndex, const SUpdateSimArgs &simArgs)
	{
		QW_PROFILE_SCOPE("Evolve Newborns: Evolve page");
		// Comes before the count is tested and before any stream is read, since the ordered page
		// is only written at this point.
		if (storage != nullptr)
			storage->FillOrderedSpawnPage(page, pageIndex);
		if (page.Count() == 0 || updater == nullptr)
			return;
		const u32	stages = updater->StageCount();
		const CParticleUpdater_CPU::EEvalRequestLocation	location = CParticleUpdater_CPU::Location_EvolveNewborns;
		CTaskTimings	timings(updater);
		// A kill switch reaches the update after the kill alone: newborns an
		// update left waiting (past its generations of newborns) meet it here,
		// as the main stream's particles do in their evolve, or they would
		// live on, and spawn, for the instance the host killed.
		const u32	n = updater->_ProcessKillSwitches_Effect(page, page.Count());
		if (n == 0)
			return;
		updater->_ProcessKillSwitches_Particle(page, n);
		timings.Step(TimingEntry(Timing_KillSwitches, location), n);

		const CParticlePageView	whole(&page, 0, n);
		TCallArray<float, 4096>	scaleArray(n);
		float	uniform = 1.0f;
		const TStridedMemoryView<const float>	scales = TimeScales(updater, EffectIDs(whole), scaleArray.Data(), n, uniform);

		// Each newborn lives the rest of its frame, "scene.dt", in T ticks.
		const TStridedMemoryView<const float>	sceneDt = CParticlePage::StreamForReadingAs<float>(whole, page.StreamId(CParticleStorage_MainMemory::SceneDtStreamName()));
		const CParticleDescriptor	*d = updater->Descriptor();
		float	largest = 0.0f;
		// One tick count serves the whole page, so the newborn with the longest time sets it and
		// the others take shorter ticks. Starting from 0 with fmaxf also drops negative and NaN
		// values.
		for (u32 i = 0; i < sceneDt.Count(); ++i)
			largest = fmaxf(largest, sceneDt[i]);
		// Spatial insertion cannot be split into ticks.
		const u32	T = d == nullptr || sceneDt.Count() != n ? 1 :
						PrewarmTickCount(d->m_Declaration.m_SpatialLayers.Empty(), d->m_PrewarmPreferredSubdivision, d->m_PrewarmMaxTickCount, d->m_PrewarmMaxTickDelta, largest);
		// Left empty for a single tick, which reads "scene.dt" directly.
		TCallArray<float, 1024>	tick(T > 1 ? n : 0), tickStart(T > 1 ? n : 0), tickEnd(T > 1 ? n : 0);
		if (scaleArray.Count() != n || (T > 1 && (tick.Count() != n || tickStart.Count() != n || tickEnd.Count() != n)))
		{
			// Without the arrays the newborns merge unevolved this frame (and
			// are drawn so).
			CLog::Log(LogLevel_Warning, Particles::LogClass(), "Evolve Newborns: no memory for the per-particle arrays of %u particles, merged unevolved", n);
			AddCounter(updater, Counter_ShortOfMemory, n);
			CollectNewbornPage(updater, storage, page, simArgs);
			return;
		}
		for (u32 i = 0; i < n && T > 1; ++i)
			tick[i] = sceneDt[i] / float(T);

		// Viewed with a stride of 0, this one value reads as an array of zeros of any length.
		static const float	kZero = 0.0f;
		// Writable views of the scales and ticks go to the kill kernel so that they move along
		// with the particles it swaps. Otherwise scales[i] and tick[i] would belong to another
		// particle after a kill.
		const TStridedMemoryView<float>	movingScales(const_cast<float*>(scales.Data()), scales.Count(), scales.Stride());
		const TStridedMemoryView<float>	movingTicks(tick.Data(), tick.Count());
		bool	anyKilled = false;
		for (u32 k = 0; k < T; ++k)
		{
			// Read again at each tick, with the views taken anew, because the end of the previous
			// tick may have removed particles.
			const u32	count = page.Count();
			const CParticlePageView	view(&page, 0, count);
			const TStridedMemoryView<u8>			ratioBytes = view.StreamForWriting(page.StreamId(ParticlesNames::Id(ParticlesNames::Name_SelfLifeRatio)));
			const TStridedMemoryView<const float>	invLives = CParticlePage::StreamForReadingAs<float>(view, page.StreamId(ParticlesNames::Id(ParticlesNames::Name_SelfInvLife)));
			const TStridedMemoryView<const float>	dts = CParticlePage::StreamForReadingAs<float>(view, page.StreamId(CParticleStorage_MainMemory::SceneDtStreamName()));
			// The ratio stream is fetched as bytes, and a stride of 4 shows that it is packed
			// floats before the cast. If one of the streams is not usable, the ratios stay as they
			// are for this tick.
			if (dts.Count() == count && ratioBytes.Stride() == 4 && invLives.Count() == count)
			{
				float	*ratios = reinterpret_cast<float*>(ratioBytes.Data());
				for (u32 i = 0; i < count; ++i)
				{
					const float	scale = scales[i];
					const float	dt = T > 1 ? tick[i] : dts[i];
					// The ratio grows by scaled time over lifetime: an inverse life of 0.5 and a
					// time of 0.1 at scale 1 add 0.05, or 0.0125 in each of 4 ticks. An infinite
					// inverse life, from a lifetime of 0, goes straight to 1, which also avoids
					// the NaN of 0 times infinity.
					ratios[i] = AllExponentBits(invLives[i]) ? 1.0f : ratios[i] + (dt * scale) * invLives[i];
				}
			}
			timings.Step(TimingEntry(Timing_LifeRatios, location), count);
			// Afterwards the living particles are the first "alive" ones of the page and the dead
			// follow up to "count". The tick array is passed only when there is one to keep in
			// step.
			const u32	alive = CParticleKernelCPU_KillDeadParticles::StaticRun(view, updater->MediumCollection(), updater->NeedsEvolveOnDeath(), movingScales,
																			   T > 1 ? TStridedMemoryView<float>(movingTicks.Data(), count) : TStridedMemoryView<float>());
			timings.Step(TimingEntry(Timing_KillDead, location), count - alive);
			// The window of the tick: from what is left at its start to what
			// is left at its end (one tick: "scene.dt" to 0).
			TStridedMemoryView<const float>	start = dts.Count() == count ? dts : TStridedMemoryView<const float>(&kZero, count, 0);
			TStridedMemoryView<const float>	end(&kZero, count, 0);
			if (T > 1)
			{
				// "scene.dt" moved with the particles the kernel swapped.
				const TStridedMemoryView<const float>	moved = CParticlePage::StreamForReadingAs<float>(view, page.StreamId(CParticleStorage_MainMemory::SceneDtStreamName()));
				for (u32 i = 0; i < count; ++i)
				{
					// With "scene.dt" 0.1 and 4 ticks, the first runs from 0.1 to 0.075 left and
					// the last from 0.025 to 0. fmaxf stops rounding from leaving a small negative
					// remainder.
					tickEnd[i] = fmaxf(moved[i] - (float(k + 1) / float(T)) * moved[i], 0.0f);
					tickStart[i] = tick[i] + tickEnd[i];
				}
				start = TStridedMemoryView<const float>(tickStart.Data(), count);
				end = TStridedMemoryView<const float>(tickEnd.Data(), count);
			}
			bool	killed = false;
			// The stages see the living particles only, through views cut to "alive" that keep
			// their strides. The dead are left to _FinishEvolve.
			if (stages != 0 && alive != 0)
			{
				const CParticlePageView	living(&page, 0, alive);
				const TStridedMemoryView<const float>	livingStart(start.Data(), alive, start.Stride());
				const TStridedMemoryView<const float>	livingEnd(end.Data(), alive, end.Stride());
				const TStridedMemoryView<const float>	livingScales(scales.Data(), alive, scales.Stride());
				for (u32 s = 0; s < stages; ++s)
				{
					bool	stageKilled = false;
					updater->_SerialEvolveFromThread(context, parentJob, storage, living, livingStart, livingEnd, livingScales,
													 CParticleUpdater_CPU::Location_EvolveNewborns, s, simArgs, stageKilled);
					// Gathered over the stages, so a kill in an early stage is not forgotten when
					// a later one kills nothing.
					killed |= stageKilled;
				}
				timings.Step(TimingEntry(Timing_StageProgram, location), alive * stages);
			}
			// Needed only when a particle died, by age or in a stage. It receives the views over
			// all "count" particles, the dead included, and the index of the last stage, or 0
			// without stages, where stages - 1 would wrap around.
			if (alive != count || killed)
			{
				// The end of the evolve times its own steps.
				updater->_FinishEvolve(context, parentJob, storage, page, end, start, scales, count, alive, CParticleUpdater_CPU::Location_EvolveNewborns,
									   stages != 0 ? stages - 1 : 0, simArgs, killed);
				timings.Restart();
			}
			anyKilled |= killed;
			// Once no particle is left, the remaining ticks have nothing to do.
			if (page.Count() == 0)
				break;
		}
		(void)anyKilled;
		// Comes after the last tick, so the render stream receives the newborns as they are at the
		// end of their frame.
		CollectNewbornPage(updater, storage, page, simArgs);
		// Counts the newborns left in the page after the ticks, not those that entered it.
		AddCounter(updater, Counter_NewbornParticles, page.Count());
	}

	//----------------------------------------------------------------------------
	// Pools

	namespace CPUTasks
	{
		bool	SetupEvolvePools();
		void	DestroyEvolvePools();

		bool	SetupPools()
		{
			// Stops at the first pool that fails and returns false; the pools before it stay set
			// up and those after it are not touched.
			return g_SpawnPool.Setup() && g_NewbornsBeginPool.Setup() && g_NewbornsEndPool.Setup() && g_NewbornsPagePool.Setup() && SetupEvolvePools();
		}

		void	DestroyPools()
		{
			// The begin pool goes before the end pool, since a begin task points at its end task
			// through m_EndTask.
			DestroyEvolvePools();
			g_NewbornsPagePool.Destroy();
			g_NewbornsBeginPool.Destroy();
			g_NewbornsEndPool.Destroy();
			g_SpawnPool.Destroy();
		}
	}
}
