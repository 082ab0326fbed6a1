// The CPU updater's steps: spawning and the set-up of new particles, the
// serial evolve of a page view, the death and trash steps and the kill
// switches.
#include "updater_cpu_internal.h"
#include "ps_descriptor.h"

#include "eu_particle_random.h"
#include "kr_assert.h"
#include "kr_profiler_scope.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace Flarewisp
{
	using namespace UpdaterCPU;

	namespace
	{
		using Names = ParticlesNames::EName;

		CStringId	Name(u32 name) { return ParticlesNames::Id(name); }

		// A stream of the range for writing, typed; empty when missing.
		template<typename T>
		TStridedMemoryView<T>	Writable(const CParticlePageView &view, u32 name)
		{
			// A null page gives an empty view, so the writers below can loop over Count() and do
			// nothing when a stream is missing.
			const TStridedMemoryView<u8>	raw = view.m_Page != nullptr ? view.StreamForWriting(view.m_Page->StreamId(Name(name))) : TStridedMemoryView<u8>();
			// A stride below the element size, 0 included, is refused: neighbouring elements would
			// overlap and each write would spoil the one before it.
			if (raw.Data() == nullptr || raw.Stride() < sizeof(T) || raw.Count() < view.m_Count)
				return TStridedMemoryView<T>();
			// The view is cut to the particle count, so no writer goes past the range even when
			// the stream holds more elements.
			return TStridedMemoryView<T>(reinterpret_cast<T*>(raw.Data()), view.m_Count, raw.Stride());
		}

		// Packed (or a single element): written by whole arrays.
		template<typename T>
		bool	Contiguous(const TStridedMemoryView<T> &view) { return view.Data() != nullptr && (view.Stride() == sizeof(T) || view.Count() == 1); }

		// Draws come from the thread's own generators, or from a null generator when those are not
		// valid. No per-particle states are attached; the callers add them where the medium has
		// them.
		CParticleRandomContext	ThreadRandom(Threads::SThreadContext &context)
		{
			return CParticleRandomContext(context.GeneratorsValid() ? &context.Generators() : nullptr, nullptr, 0);
		}

		TStridedMemoryView<const float>	Slice(const TStridedMemoryView<const float> &view, u32 first, u32 count)
		{
			// With stride 0 one value stands for all particles, so the pointer must not move: only
			// the count changes.
			if (view.Data() == nullptr || view.Stride() == 0)
				return TStridedMemoryView<const float>(view.Data(), count, 0);
			// The offset is in bytes and computed in 64 bits. With first = 10 and a stride of 4
			// the view starts 40 bytes further on.
			return TStridedMemoryView<const float>(reinterpret_cast<const float*>(reinterpret_cast<const u8*>(view.Data()) + u64(first) * view.Stride()), count, view.Stride());
		}
	}

	// The effect IDs are mandatory. Parents, seeds and time windows are optional, but one that is
	// present must hold exactly m_Count entries, as SetupStream indexes them all with the same i.
	bool	SSpawnerFields::Consistent() const
	{
		if (m_Count == 0 || m_EffectIDs == nullptr)
			return false;
		return (m_ParentIDs.Empty() || m_ParentIDs.Count() == m_Count) && (m_Seeds.Empty() || m_Seeds.Count() == m_Count) &&
			   (m_TimeWindows.Empty() || m_TimeWindows.Count() == m_Count);
	}

	//----------------------------------------------------------------------------
	// Spawn

	void	CParticleUpdater_CPU::_SpawnPending(Threads::SThreadContext &context, CAsynchronousJob *job, const SUpdateSimArgs &simArgs)
	{
		// Only a main memory storage can be filled here; with any other, or without a collection
		// or an evaluation context for this thread, the pending requests are left untouched.
		CParticleStorage_MainMemory	*storage = m_Medium != nullptr ? MainMemory(m_Medium->Storage()) : nullptr;
		CParticleMediumCollection	*collection = MediumCollection();
		CParticleEvaluationContext	*ctx = ThreadEvalContext();
		if (storage == nullptr || collection == nullptr || ctx == nullptr)
			return;
		u32	remaining = m_PendingSpawnEffectIDs.Count();
		u32	offset = 0;
		// Counted before any page is asked for, so requests dropped further down for lack of
		// memory are included here and counted again as short of memory.
		AddCounter(this, Counter_Spawned, remaining);
		// Lives outside the loop because the context keeps its address in every round.
		const SFlagRef	cancel = collection->DebugCancelFlag();
		// Every particle of the medium gets an ID of its own; the ID of a range's
		// first particle keys it among the update's new particles.
		const u32	selfIDHigh = m_Medium->IndexInCollection() != kInvalidIndex ? m_Medium->IndexInCollection() : 0;
		// One reservation covers all pending requests, and each chunk takes its part by offset.
		// With a base of 500 and chunks of 60 and 40 particles, the chunks start at 500 and 560.
		// IDs of dropped requests are not handed out again here.
		const u32	selfIDBase = m_Medium->ReserveSpawnCounter(remaining);
		while (remaining > 0)
		{
			// The storage may give fewer particles than asked for; the loop then comes back for
			// the rest. The pending arrays run in parallel, so the same offset serves the effect
			// IDs, times, seeds and self IDs.
			SParticleRange	range = storage->AllocateNewParticles(remaining, 64, CParticleStorage::SpawnOrder(selfIDHigh, selfIDBase + offset));
			if (range.m_Count == 0)
			{
				// No page could be had: the requests left are dropped.
				storage->ReleaseNewParticles();
				// Here remaining holds only what has not been placed: the chunks of earlier rounds
				// stay spawned.
				AddCounter(this, Counter_ShortOfMemory, remaining);
				break;
			}
			m_Medium->Activate();
			const u32	m = range.m_Count;
			const CEffectID	*ids = m_PendingSpawnEffectIDs.Data() + offset;
			const TStridedMemoryView<const float>	times(reinterpret_cast<const float*>(m_PendingSpawnTimes.Data() + offset), m);

			// Seeds: the given ones, the rest of the chunk from the thread's
			// generator when the seeded prefix ends inside it.
			const u32	seeded = m_PendingSpawnSeeds.Count() > offset ? m_PendingSpawnSeeds.Count() - offset : 0;
			// The temporary array is sized only for the mixed case. With 40 seeds and a first
			// chunk of 64, 40 are copied and 24 are drawn; a second chunk starts past the seeds
			// and needs no array.
			TCallArray<u32, 1024>	chunkSeeds(seeded != 0 && seeded < m ? m : 0);
			TStridedMemoryView<const u32>	seeds;
			// When neither branch is taken, because no seeds are left or the array could not be
			// had, seeds stays empty and SetupStream draws a value for every particle itself.
			if (seeded >= m)
				seeds = TStridedMemoryView<const u32>(m_PendingSpawnSeeds.Data() + offset, m);
			else if (seeded != 0 && chunkSeeds.Count() == m)
			{
				memcpy(chunkSeeds.Data(), m_PendingSpawnSeeds.Data() + offset, seeded * 4u);
				ThreadRandom(context).FillRandomU32(1, TMemoryView<u32>(chunkSeeds.Data() + seeded, m - seeded), 0, 0);
				seeds = TStridedMemoryView<const u32>(chunkSeeds.Data(), m);
			}

			TCallArray<float, 2048>	scaleArray(m);
			float	uniform = 1.0f;
			const TStridedMemoryView<const float>	scales = TimeScales(this, TStridedMemoryView<const CEffectID>(ids, m), scaleArray.Data(), m, uniform);

			const CParticlePageView	view = range.View();
			// The spawn times serve as both the start and the end of the time window, unlike in
			// the evolve, where the two differ.
			ctx->SetupEvCtx(&context, m_Medium, job, TStridedMemoryView<const u32>(ids, m), &view, Location_Spawn, times, times, scales, simArgs, false);
			ctx->m_CancelFlag = &cancel;
			SSpawnerFields	fields;
			fields.m_EffectIDs = ids;
			fields.m_Count = m;
			// The offset keeps self IDs unique across chunks: without it each chunk would start
			// again at the same base.
			fields.m_SelfIDBase = selfIDBase + offset;
			fields.m_SelfIDHigh = selfIDHigh;
			fields.m_Seeds = seeds;
			fields.m_TimeWindows = times;
			fields.m_SecondCount = m;
			ctx->m_SpawnerFields = &fields;
			// Must run before ReleaseNewParticles: the streams of the new particles are filled
			// while the allocation is still held.
			SetupStream(*ctx, ThreadRandom(context));
			storage->ReleaseNewParticles();
			// The thread's context is used again in the next round and still points at this
			// round's fields, scales and view, so it is cleared before they go out of scope.
			ctx->ResetAndClear();
			remaining -= m;
			offset += m;
		}
	}

	// Fills the streams of a new range in a fixed order: identity, random states and cleared life
	// data first, as the spawn programs may read them, then the programs, and SceneDt last. A
	// stream the page does not have is skipped.
	void	CParticleUpdater_CPU::SetupStream(const CParticleEvaluationContext &context, const CParticleRandomContext &random) const
	{
		const CParticlePageView	*view = context.m_PageView;
		const SSpawnerFields	*fields = context.m_SpawnerFields;
		if (view == nullptr || fields == nullptr || view->m_Page == nullptr)
			return;
		QW_RELEASE_ASSERT_MESSAGE(fields->Consistent() && fields->m_Count == view->m_Count, "%s", "_CheckSpawnerFieldsConsistency(*context.m_SpawnerFields)");
		// The condition is tested again after the assert, since the copies below trust n for both
		// the fields and the page.
		if (!fields->Consistent() || fields->m_Count != view->m_Count)
			return;
		const u32	n = view->m_Count;

		const TStridedMemoryView<CUint2>	selfIDs = Writable<CUint2>(*view, Names::Name_SelfID);
		if (selfIDs.Data() != nullptr)
			CParticleMedium::FillIndexPairs(fields->m_SelfIDHigh, fields->m_SelfIDBase, selfIDs);

		const TStridedMemoryView<CEffectID>	effectIDs = Writable<CEffectID>(*view, Names::Name_EffectID);
		CParticleMediumCollection	*collection = MediumCollection();
		// The references are taken only when the IDs really reach the page. _TrashFrom and
		// _KillAllPendingParticles read them back from there to give the references up, so the two
		// sides must stay in balance.
		if (Contiguous(effectIDs))
		{
			memcpy(effectIDs.Data(), fields->m_EffectIDs, 4ull * n);
			// The particles hold their instances from now on.
			if (collection != nullptr)
				collection->_IncrementEffectIDRefsIFN(TMemoryView<const CEffectID>(fields->m_EffectIDs, n), true);
		}

		// Without given parents every particle gets the all-ones value, so a reused slot does not
		// keep an old parent.
		const TStridedMemoryView<CUint2>	parentIDs = Writable<CUint2>(*view, Names::Name_ParentID);
		for (u32 i = 0; i < parentIDs.Count(); ++i)
			parentIDs[i] = fields->m_ParentIDs.Empty() ? CUint2(0xFFFFFFFFu) : fields->m_ParentIDs[i];

		// Lanes seeded with close values (consecutive seeds, the successive
		// states of one generator) would draw in lockstep: every seed goes
		// through murmur3's finaliser first.
		const TStridedMemoryView<u32>	randCtx = Writable<u32>(*view, Names::Name_DRandCtx);
		const CParticleDescriptor	*descriptor = Descriptor();
		// Added to each seed before the mix, so that two descriptors with different modifiers draw
		// different numbers from equal seeds. The sum may wrap around, which is well defined for
		// unsigned values.
		const u32	modifier = (descriptor != nullptr ? descriptor->m_Declaration.m_RandomSeedModifier : 0) + 111u;
		if (Contiguous(randCtx))
		{
			// Given seeds leave the thread's generator alone, so the states depend only on the
			// seeds and the modifier. The finaliser is invertible: different seeds stay different.
			if (!fields->m_Seeds.Empty())
			{
				for (u32 i = 0; i < n; ++i)
					randCtx[i] = Mix32(fields->m_Seeds[i] + modifier);
			}
			else
			{
				// The stream itself is the buffer: raw draws go in first and are then mixed in
				// place.
				random.FillRandomU32(1, TMemoryView<u32>(randCtx.Data(), n), 0, 0);
				for (u32 i = 0; i < n; ++i)
					randCtx[i] = Mix32(randCtx[i] + modifier);
			}
		}
		CParticleRandomContext	scripts = random;
		// The programs work on the states just written to the page only if the medium uses
		// per-particle contexts. Otherwise they draw from the generator passed in, and the stream
		// is merely initialised.
		if (m_Medium != nullptr && m_Medium->HasPerParticleRandomContexts() && Contiguous(randCtx))
			scripts = CParticleRandomContext(random.m_Generator, randCtx.Data(), n);

		// 0 is the start of a life and 1 its end, the value the kill switches write. It is set
		// before the programs run, so they may still change it.
		const TStridedMemoryView<float>	lifeRatios = Writable<float>(*view, Names::Name_SelfLifeRatio);
		for (u32 i = 0; i < lifeRatios.Count(); ++i)
			lifeRatios[i] = 0.0f;
		// Bit 7 of this byte is the particle's own kill switch. A value left from an earlier
		// particle in the slot could kill the new one at its first check.
		const TStridedMemoryView<u8>	metaData = Writable<u8>(*view, Names::Name_SelfMetaData);
		for (u32 i = 0; i < metaData.Count(); ++i)
			metaData[i] = 0;

		CParticleEvaluationContext	&ctx = const_cast<CParticleEvaluationContext&>(context);
		_RunSpawnPrograms(ctx, scripts);
		ctx.Reset();

		// Written after the programs, so whatever they put into this stream is replaced by the
		// particle's own time window start.
		const TStridedMemoryView<float>	sceneDt = Writable<float>(*view, Names::Name_SceneDt);
		const TStridedMemoryView<const float>	&times = context.m_TimeWindowStart;
		for (u32 i = 0; i < sceneDt.Count() && times.Data() != nullptr; ++i)
			sceneDt[i] = times[i];
	}

	// Runs the evaluators in list order, skipping null entries. They share one context and one
	// random source, so a changed order can change the numbers each of them draws.
	void	CParticleUpdater_CPU::_RunSpawnPrograms(CParticleEvaluationContext &context, CParticleRandomContext &random) const
	{
		for (const PParticleEvaluator_CPU &evaluator : m_SpawnEvaluators)
		{
			if (evaluator != nullptr)
				evaluator->Eval(context, random);
		}
	}

	void	CParticleUpdater_CPU::_RunEvolveKernel(CParticleEvaluationContext &context, CParticleRandomContext &random) const
	{
		if (m_EvolveKernel != nullptr)
			m_EvolveKernel->Eval(context, random);
		// Done with or without a kernel, so the caller finds the context in the same state in both
		// cases.
		context.Reset();
	}

	//----------------------------------------------------------------------------
	// Evolve

	void	CParticleUpdater_CPU::_SerialEvolveFromThread(Threads::SThreadContext &context, CAsynchronousJob *job, CParticleStorage_MainMemory *storage,
														  const CParticlePageView &view, const TStridedMemoryView<const float> &timeWindowStart,
														  const TStridedMemoryView<const float> &timeWindowEnd, const TStridedMemoryView<const float> &timeScales,
														  EEvalRequestLocation location, u32 stage, const SUpdateSimArgs &simArgs, bool &outKilled) const
	{
		(void)storage;
		// Each view must cover the whole range. A value shared by all particles is passed with
		// stride 0 and the full count, as _ProcessDeadParticles does for its window end.
		QW_RELEASE_ASSERT_MESSAGE(view.m_Count == timeWindowStart.Count(), "%s", "pageView.ParticleCount() == timeWindowStart.Count()");
		QW_RELEASE_ASSERT_MESSAGE(view.m_Count == timeWindowEnd.Count(), "%s", "pageView.ParticleCount() == timeWindowEnd.Count()");
		QW_RELEASE_ASSERT_MESSAGE(view.m_Count == timeScales.Count(), "%s", "pageView.ParticleCount() == timeScales.Count()");
		// Set before the early return, so the caller can read it even when nothing ran.
		outKilled = false;
		CParticleEvaluationContext	*ctx = ThreadEvalContext();
		CParticleMediumCollection	*collection = MediumCollection();
		if (ctx == nullptr || collection == nullptr || view.m_Count == 0)
			return;
		const TStridedMemoryView<const CEffectID>	ids = EffectIDs(view);
		ctx->SetupEvCtx(&context, m_Medium, job, ids, &view, location, timeWindowStart, timeWindowEnd, timeScales, simArgs, true);
		CParticleRandomContext	random = ThreadRandom(context);
		const TStridedMemoryView<u32>	randCtx = Writable<u32>(view, Names::Name_DRandCtx);
		// The same condition as in SetupStream: the states seeded at spawn are carried on by the
		// evolve. A stream that is missing or not packed falls back to the thread's generator.
		if (m_Medium->HasPerParticleRandomContexts() && Contiguous(randCtx))
			random = CParticleRandomContext(random.m_Generator, randCtx.Data(), view.m_Count);
		const SFlagRef	cancel = collection->DebugCancelFlag();
		ctx->m_CancelFlag = &cancel;
		ctx->m_StageId = stage;
		ctx->m_ExecFreq = 1;
		_RunEvolveKernel(*ctx, random);
		AddCounter(this, Counter_Evolves, 1);
		// The flag must be picked up before ResetAndClear. It tells the caller that kill switches
		// may be set, so the scan of the metadata can be left out when no particle asked for it.
		outKilled = (ctx->m_Flags & CParticleEvaluationContext::Flag_KillRequested) != 0;
		ctx->ResetAndClear();
	}

	//----------------------------------------------------------------------------
	// Death

	u32	CParticleUpdater_CPU::_BeginPageWrite(CParticlePage &page, bool prepare) const
	{
		CParticleStream_MainMemory	*stream = page.Stream();
		// The count is read under the stream's lock. Particles appended later lie behind it, and
		// _TrashFrom relies on that to tell them from the caller's own.
		if (stream != nullptr)
			stream->LockPages();
		const bool	ready = !prepare || page.PrepareForWriting();
		const u32	count = page.Count();
		if (stream != nullptr)
			stream->UnlockPages();
		// A page that could not be made writable gives kInvalidIndex, which callers must tell
		// apart from a count; 0 is a valid, empty page.
		return ready ? count : kInvalidIndex;
	}

	void	CParticleUpdater_CPU::_FinishEvolve(Threads::SThreadContext &context, CAsynchronousJob *job, CParticleStorage_MainMemory *storage, CParticlePage &page,
												const TStridedMemoryView<const float> &timeWindowEnd, const TStridedMemoryView<const float> &timeWindowStart,
												const TStridedMemoryView<const float> &timeScales, u32 count, u32 aliveCount, EEvalRequestLocation location, u32 stage,
												const SUpdateSimArgs &simArgs, bool killFlag) const
	{
		CTaskTimings	timings(this);
		// Expects the particles sorted: [0, aliveCount) live, [aliveCount, count) dead. With 100
		// particles and 90 alive, slots 90 to 99 go first; if the kill switches then leave 87,
		// slots 87 to 89 follow in a second round.
		if (aliveCount < count)
		{
			_ProcessDeadParticles(context, job, storage, page, timeWindowEnd, timeWindowStart, timeScales, aliveCount, count - aliveCount, location, stage, simArgs);
			timings.Step(TimingEntry(Timing_Deaths, location), count - aliveCount);
		}
		// Without a kill request from the evolve no metadata byte is looked at, and with no
		// survivors there is nothing to look at.
		if (!killFlag || aliveCount == 0)
			return;
		// Only marks particles by their life ratio. The kernel run below then gathers the marked
		// ones behind the survivors and returns how many survive.
		_ProcessKillSwitches_Particle(page, aliveCount);
		timings.Step(TimingEntry(Timing_KillSwitches, location), aliveCount);
		// The scales move with the particles they belong to (an array of the
		// caller's, never a page stream).
		const TStridedMemoryView<float>	scales(const_cast<float*>(timeScales.Data()), timeScales.Count(), timeScales.Stride());
		const u32	alive = CParticleKernelCPU_KillDeadParticles::StaticRun(CParticlePageView(&page, 0, aliveCount), MediumCollection(), m_NeedsEvolveOnDeath,
																		   scales, TStridedMemoryView<float>());
		timings.Step(TimingEntry(Timing_KillDead, location), aliveCount - alive);
		if (alive < aliveCount)
		{
			_ProcessDeadParticles(context, job, storage, page, timeWindowEnd, timeWindowStart, timeScales, alive, aliveCount - alive, location, stage, simArgs);
			timings.Step(TimingEntry(Timing_KillSwitchDeaths, location), aliveCount - alive);
		}
	}

	// Gives the dead range [firstDead, firstDead + deadCount) its last evolve, if the programs
	// need one, and then removes it. The range must be contiguous, which the sorting before it
	// ensures.
	void	CParticleUpdater_CPU::_ProcessDeadParticles(Threads::SThreadContext &context, CAsynchronousJob *job, CParticleStorage_MainMemory *storage, CParticlePage &page,
														const TStridedMemoryView<const float> &timeWindowEnd, const TStridedMemoryView<const float> &timeWindowStart,
														const TStridedMemoryView<const float> &timeScales, u32 firstDead, u32 deadCount, EEvalRequestLocation location,
														u32 stage, const SUpdateSimArgs &simArgs) const
	{
		AddCounter(this, Counter_Dead, deadCount);
		if (m_NeedsEvolveOnDeath && deadCount != 0)
		{
			const CParticlePageView	view(&page, firstDead, deadCount);
			const TStridedMemoryView<float>			lifeRatios = Writable<float>(view, Names::Name_SelfLifeRatio);
			const TStridedMemoryView<const float>	invLives = CParticlePage::StreamForReadingAs<float>(view, page.StreamId(Name(Names::Name_SelfInvLife)));
			TCallArray<float, 2048>	windows(deadCount);
			// If a stream is missing or the temporary array could not be had, the last evolve is
			// skipped; the particles are still removed below.
			if (windows.Count() == deadCount && lifeRatios.Count() == deadCount && invLives.Count() == deadCount)
			{
				// Each dying particle evolves once more over the part of the step
				// it lived: from the step's start to its death.
				for (u32 i = 0; i < deadCount; ++i)
				{
					// The time arrays are indexed from the start of the page, the stream views
					// from the start of the dead range. With firstDead = 90 and i = 3,
					// timeScales[93] goes with lifeRatios[3].
					const u32	p = firstDead + i;
					const float	scale = timeScales[p];
					const float	start = timeWindowStart[p];
					const float	end = timeWindowEnd[p];
					const float	life = 1.0f / (scale * invLives[i]);
					// A scale or inverse life of 0 makes the life infinite. The time left then
					// counts as 0, and the window is the whole start value.
					const float	leftAtDeath = std::isfinite(life) && life != 0.0f ? fmaxf(0.0f, (1.0f - lifeRatios[i]) * life + end) : 0.0f;
					windows[i] = fmaxf(0.0f, start - leftAtDeath);
					// The last evolve sees a life that has just ended, also where a kill switch
					// had put infinity here.
					lifeRatios[i] = 1.0f;
				}
				// One zero with stride 0 is the window end of every particle in the range.
				static const float	kZero = 0.0f;
				// Required by the call but not used: all these particles are removed right after.
				bool	killed = false;
				_SerialEvolveFromThread(context, job, storage, view, TStridedMemoryView<const float>(windows.Data(), deadCount),
										TStridedMemoryView<const float>(&kZero, deadCount, 0), Slice(timeScales, firstDead, deadCount), location, stage, simArgs, killed);
			}
		}
		_TrashFrom(page, firstDead, firstDead + deadCount);
	}

	void	CParticleUpdater_CPU::_TrashFrom(CParticlePage &page, u32 first, u32 end) const
	{
		if (first >= end)
			return;
		// The caller's particles: nobody else writes them, their ids can be
		// read without a lock.
		const TStridedMemoryView<const CEffectID>	ids = EffectIDs(CParticlePageView(&page, first, end - first));
		CParticleMediumCollection	*collection = MediumCollection();
		// Must come before the slots are overwritten, because the IDs are read straight from the
		// page.
		if (collection != nullptr && !ids.Empty())
			collection->DecrementEffectIDRefs(TMemoryView<const CEffectID>(ids.Data(), ids.Count()), true);
		CParticleStream_MainMemory	*stream = page.Stream();
		if (stream != nullptr)
			stream->LockPages();
		// Particles a host thread appended behind `end` since the caller read
		// its count take the freed slots: none is lost.
		const u32	count = page.Count() > end ? page.Count() : end;
		const u32	removed = end - first;
		const u32	tail = count - end;
		// With first = 87, end = 90 and 95 particles on the page, 3 are removed and 5 lie behind.
		// Slots 87, 88 and 89 take the particles of 94, 93 and 92, and the page is cut at 92. With
		// only 2 behind, 2 are moved and the cut falls at 89.
		const u32	moved = tail < removed ? tail : removed;
		for (u32 k = 0; k < moved; ++k)
			page.Trash(first + k, count - 1 - k);
		page.TrashFrom(count - removed);
		if (stream != nullptr)
		{
			// The stream's total changes under the same lock as the page, so the two agree for
			// whoever takes it next. The count is widened before the minus sign, as a negated u32
			// would wrap.
			stream->_AddParticleCount(-s64(removed));
			stream->UnlockPages();
		}
	}

	//----------------------------------------------------------------------------
	// Kill switches

	u32	CParticleUpdater_CPU::_ProcessKillSwitches_Effect(CParticlePage &page, u32 count, bool *acted) const
	{
		QW_PROFILE_SCOPE("_ProcessKillSwitches_Effect");
		CParticleMediumCollection	*collection = MediumCollection();
		// Leaves *acted as it was, so the caller has to initialise it.
		if (count == 0 || collection == nullptr || !collection->HasKillRequests())
			return count;
		if (acted != nullptr)
			*acted = true;
		const CParticlePageView	view(&page, 0, count);
		const TStridedMemoryView<const CEffectID>	ids = EffectIDs(view);
		const TStridedMemoryView<float>				lifeRatios = Writable<float>(view, Names::Name_SelfLifeRatio);
		if (ids.Empty())
			return count;
		// Nothing to mark: the particles of killed instances go at once.
		if (!Contiguous(lifeRatios))
			return _KillAllPendingParticles(&page);
		const CEffectInstanceData	&data = collection->EffectData();
		const u32	capacity = data.Capacity();
		const u8	*states = capacity != 0 ? data.States() : nullptr;
		for (u32 i = 0; i < count && states != nullptr; ++i)
		{
			const CEffectID	id = ids[i];
			// The ID is checked against the capacity before it indexes the states. A marked
			// particle stays on the page, so the full count is returned; only the fallback above
			// returns a smaller one.
			if (IsValidEffectID(id) && id < capacity && (states[id] & StateDataBit_KillSwitch) != 0)
				lifeRatios[i] = __builtin_inff();
		}
		return count;
	}

	void	CParticleUpdater_CPU::_ProcessKillSwitches_Particle(CParticlePage &page, u32 count) const
	{
		QW_PROFILE_SCOPE("_ProcessKillSwitches_Particle");
		if (count == 0)
			return;
		const CParticlePageView	view(&page, 0, count);
		const TStridedMemoryView<u8>	metaData = Writable<u8>(view, Names::Name_SelfMetaData);
		const TStridedMemoryView<float>	lifeRatios = Writable<float>(view, Names::Name_SelfLifeRatio);
		// Both streams are accessed through plain pointers below, so they have to be packed.
		if (!Contiguous(metaData) || !Contiguous(lifeRatios))
			return;
		const u8	*meta = metaData.Data();
		float		*ratios = lifeRatios.Data();
		u32			i = 0;
		// Bit 7 of each byte is its sign: 16 switches per mask.
		for (; i + 16 <= count; i += 16)
		{
			// Bit k of the mask belongs to particle i + k. With i = 16 and a mask of binary 1001,
			// particles 16 and 19 get a life ratio of 1.
			u32	bits = u32(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(meta + i))));
			while (bits != 0)
			{
				ratios[i + u32(__builtin_ctz(bits))] = 1.0f;
				// Clears the lowest set bit, so the loop runs once per switch and not once per
				// particle.
				bits &= bits - 1;
			}
		}
		// The rest that does not fill a block of 16: with 37 particles the blocks cover 0 to 31
		// and this loop 32 to 36.
		for (; i < count; ++i)
		{
			if ((meta[i] & 0x80u) != 0)
				ratios[i] = 1.0f;
		}
	}

	u32	CParticleUpdater_CPU::_KillAllPendingParticles(CParticlePage *page) const
	{
		QW_PROFILE_SCOPE("_KillAllPendingParticles");
		CParticleMediumCollection	*collection = MediumCollection();
		if (page == nullptr)
			return 0;
		if (collection == nullptr || page->Count() == 0)
			return page->Count();
		// The IDs are copied out because their slots are gone by the time the references are
		// released, after the locks.
		TArray<CEffectID>	killed;
		u32		alive = 0;
		{
			// The stream's lock first (its appenders), then the page's (the
			// other kills), as every nested taker does.
			CParticleStream_MainMemory	*stream = page->Stream();
			if (stream != nullptr)
				stream->LockPages();
			CCriticalSectionScope	pageLock(page->Lock());
			const u32	count = page->Count();
			alive = count;
			const TStridedMemoryView<const CEffectID>	ids = EffectIDs(CParticlePageView(page, 0, count));
			QW_RELEASE_ASSERT_MESSAGE(!ids.Empty(), "%s", "rawEffectIDs.Contiguous()");
			// A page the render side reads moves to a copy first; without one
			// the kills wait for the next pass.
			if (!ids.Empty() && page->PrepareForWriting())
			{
				// The kill switches as the host set them: a kill at once does not
				// wait for the next update's generation.
				CEffectInstanceData	&data = collection->EffectData();
				TReadLockScope<CEffectInstanceData>	dataLock(data);
				const CEffectInstanceBufferedData	&g = data.WriteGeneration();
				// Runs backwards so that the particle swapped into slot i has already been tested
				// and found alive. With 5 particles of which 1 and 3 are killed, 3 swaps with 4,
				// then 1 with 3: slots 0 to 2 survive and the cut falls at 3.
				for (u32 i = count; i-- > 0; )
				{
					const CEffectID	id = ids[i];
					if (!IsValidEffectID(id) || id >= g.m_RowCount || (g.State(id) & StateDataBit_KillSwitch) == 0)
						continue;
					--alive;
					if (i != alive)
						page->Swap(i, alive);
				}
				// Without room for the ids the particles stay for the next pass.
				if (alive != count && killed.PushBack(TMemoryView<const CEffectID>(ids.Data() + alive, count - alive)) == kInvalidIndex)
					alive = count;
				// When alive was put back to count this removes nothing, and the stream's total
				// changes by 0.
				page->TrashFrom(alive);
				if (stream != nullptr)
					stream->_AddParticleCount(-s64(count - alive));
			}
			if (stream != nullptr)
				stream->UnlockPages();
		}
		// The particles' references go with them.
		collection->DecrementEffectIDRefs(killed.View(), true);
		return alive;
	}
}
