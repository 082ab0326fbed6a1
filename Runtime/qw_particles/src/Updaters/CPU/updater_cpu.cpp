// The CPU updater: its class, its queries and the launch of its tasks (the
// set-up is in updater_cpu_setup.cpp, the steps in updater_cpu_steps.cpp).
#include "updater_cpu_internal.h"
#include "ps_updater_cpu_tasks.h"
#include "ps_descriptor.h"
#include "ps_effect.h"

#include "hbo_file.h"
#include "kr_profiler_scope.h"

#include <cstring>

namespace Flarewisp
{
	namespace UpdaterCPU
	{
		// Answers queries about one layer's CPU simulation and turns an update into tasks joined
		// by dependencies. In UpdateLaunchAsync the spawn task comes first, the newborns' begin
		// task waits for it, the stream's end task waits for the newborns' end task, and the
		// caller's post-update job waits for the end tasks. Tasks are taken from pools and may be
		// null, so the graph is cut back when one is lacking. UpdateLaunchAsync and
		// HasPendingNewborns share m_HoldNewborns, which makes newborns sit out until the next
		// launch.
		TStridedMemoryView<const CEffectID>	EffectIDs(const CParticlePageView &view)
		{
			if (view.m_Page == nullptr)
				return TStridedMemoryView<const CEffectID>();
			const TStridedMemoryView<const CEffectID>	ids = CParticlePage::StreamForReadingAs<CEffectID>(view, view.m_Page->StreamId(ParticlesNames::Id(ParticlesNames::Name_EffectID)));
			// The result is typed as CEffectID elements, so a stream with another stride is
			// treated like a missing one.
			return ids.Stride() == sizeof(CEffectID) ? ids : TStridedMemoryView<const CEffectID>();
		}

		// With one shared scale the view has stride 0 and points at `uniform`, so the caller's
		// variable must outlive the view. Only when the instances differ is `storage` filled, one
		// float per particle.
		TStridedMemoryView<const float>	TimeScales(const CParticleUpdater *updater, const TStridedMemoryView<const CEffectID> &effectIDs,
												   float *storage, u32 count, float &uniform)
		{
			uniform = 1.0f;
			if (effectIDs.Empty() || updater->UniformEffectTimeScale(effectIDs, uniform))
				return TStridedMemoryView<const float>(&uniform, count, 0);
			if (storage == nullptr)
			{
				// The query above writes its answer through `uniform`, so the neutral scale is set
				// again before the view points at it.
				uniform = 1.0f;
				return TStridedMemoryView<const float>(&uniform, count, 0);
			}
			updater->GatherEffectTimeScales(effectIDs, TMemoryView<float>(storage, count));
			return TStridedMemoryView<const float>(storage, count);
		}

		// The class ID is compared before the static_cast, so another storage class or a null
		// pointer gives null. The launches below use that null as their signal to do nothing.
		CParticleStorage_MainMemory	*MainMemory(CParticleStorage *storage)
		{
			return storage != nullptr && storage->StorageClass() == CParticleStorage_MainMemory::StaticStorageClass() ? static_cast<CParticleStorage_MainMemory*>(storage) : nullptr;
		}
	}

	using namespace UpdaterCPU;

	CStringId	CParticleUpdater_CPU::StaticUpdaterClass()
	{
		static const CStringId	kId("CPU");
		return kId;
	}

	CParticleUpdater_CPU::CParticleUpdater_CPU(CParticleUpdateManager *manager, CParticleMedium *medium)
	:	CParticleUpdater(manager, medium)
	{
	}

	//----------------------------------------------------------------------------
	// Queries

	const CParticleDescriptor	*CParticleUpdater_CPU::Descriptor() const
	{
		return m_Medium != nullptr ? m_Medium->Descriptor() : nullptr;
	}

	u32		CParticleUpdater_CPU::StageCount() const
	{
		const CParticleDescriptor	*d = Descriptor();
		// The mask drops the top bit of the count, and a layer without a descriptor counts as
		// having no stages.
		return d != nullptr ? d->m_Declaration.m_Stages.Count() & 0x7FFFFFFFu : 0;
	}

	bool	CParticleUpdater_CPU::LayerHasRenderers() const
	{
		// The descriptor's renderer list, which a layer loaded from a compile
		// cache has too (the front end's renderer count is known only to a
		// layer compiled here: a baked layer would compute no bounds).
		const CParticleDescriptor	*d = Descriptor();
		return d != nullptr && !d->m_RendererDatas.Empty();
	}

	// ORs the same slot of every waiting record into one mask: records holding 0x1 and 0x4 give
	// 0x5. The mask goes with the newborns' begin task when it is queued as a pending request;
	// without a descriptor it is 0.
	u32		CParticleUpdater_CPU::WaitMask() const
	{
		const CParticleDescriptor	*d = Descriptor();
		u32	mask = 0;
		if (d != nullptr)
		{
			for (const SParticleImplementationCache::SWaitingStates &record : d->m_Implementation.m_WaitingStates)
				mask |= record.m_Slots[5];
		}
		return mask;
	}

	// The updater's own effect is preferred, then the one its descriptor refers to. The result is
	// never null, but it may point into the file's path, so it is not the caller's to free or keep
	// beyond the file.
	const char	*CParticleUpdater_CPU::AssetPath() const
	{
		const CParticleEffect	*effect = m_Effect.Get();
		if (effect == nullptr)
		{
			const CParticleDescriptor	*d = Descriptor();
			effect = d != nullptr ? d->m_Effect : nullptr;
		}
		const CBaseObjectFile	*file = effect != nullptr ? effect->File() : nullptr;
		return file != nullptr && file->Path().Data() != nullptr ? file->Path().Data() : "<n/a>";
	}

	// Keeps the end of a long path, where the file name is. A path of 100 characters is copied
	// from offset 37, which leaves 63 characters and the terminator in the 64-byte buffer.
	void	CParticleUpdater_CPU::AssetAnnotation(const CParticleUpdater_CPU *updater, char (&out)[64])
	{
		const char	*path = updater != nullptr ? updater->AssetPath() : "<n/a>";
		if (strcmp(path, "<n/a>") == 0)
			path = "<error>";
		const size_t	length = strlen(path);
		const char		*tail = length > 63 ? path + (length - 63) : path;
		const size_t	n = strlen(tail);
		memcpy(out, tail, n);
		out[n] = '\0';
	}

	// Spawns still pending count as particles, so a layer whose storage is empty but which is
	// about to spawn is not taken for an empty one.
	bool	CParticleUpdater_CPU::HasParticles() const
	{
		if (PendingSpawnCount() != 0)
			return true;
		CParticleStorage	*storage = m_Medium != nullptr ? m_Medium->Storage() : nullptr;
		return storage != nullptr && !storage->Empty();
	}

	// True when the spawn stream still has content and the last launch did not put the newborns on
	// hold. The acquire load pairs with the release stores in UpdateLaunchAsync.
	bool	CParticleUpdater_CPU::HasPendingNewborns(CParticleStorage *storage) const
	{
		CParticleStorage_MainMemory	*main = MainMemory(storage);
		return main != nullptr && __atomic_load_n(&m_HoldNewborns, __ATOMIC_ACQUIRE) == 0 && !main->SpawnStreamEmpty();
	}

	void	CParticleUpdater_CPU::Clear()
	{
		// The fence comes before the lock, so m_Lock is not held while it runs.
		_UpdateFence();
		CCriticalSectionScope	lock(m_Lock);
		_ClearPendingSpawns();
		m_UpdateNumber = 0;
	}

	SMemoryFootprint	&CParticleUpdater_CPU::MemoryFootprint(SMemoryFootprint &footprint) const
	{
		// Remap entries are counted at 4 bytes and pointers at 8. Containers are measured by
		// capacity, since reserved room takes memory too, except the spawn evaluators, which go by
		// count.
		u64	own = sizeof(*this) + 4ull * (m_AttribSamplerRemap.Capacity() + m_AttribRemap.Capacity()) +
				  8ull * (m_Implementation.m_Samplers.Capacity() + m_Implementation.m_SpatialLayers.Capacity() + m_Evaluators.Capacity() + m_SpawnEvaluators.Count());
		{
			// Only the pending spawns are read under the lock; the scope ends before the samplers
			// and evaluators are asked for their own footprints.
			CCriticalSectionScope	lock(m_Lock);
			own += _PendingSpawnBytes();
		}
		footprint.m_Total += own;
		footprint.m_Counters[0] += own;
		auto	add = [&footprint](const SMemoryFootprint &f)
		{
			footprint.m_Total += f.m_Total;
			for (u32 c = 0; c < SMemoryFootprint::kCounterCount; ++c)
			{
				footprint.m_Counters[c] += f.m_Counters[c];
				footprint.m_Total += f.m_Counters[c];
			}
		};
		for (const SParticleImplementationSpatial *binding : m_Implementation.m_SpatialLayers)
		{
			if (binding != nullptr)
				footprint.m_Total += sizeof(*binding) + 4ull * (binding->m_PayloadNames.Capacity() + binding->m_PayloadStreamIds.Capacity());
		}
		for (const PParticleSamplerCPU &sampler : m_Implementation.m_Samplers)
		{
			if (sampler != nullptr)
				add(sampler->MemoryFootprint());
		}
		for (const PParticleEvaluator_CPU &evaluator : m_SpawnEvaluators)
		{
			if (evaluator != nullptr)
				add(evaluator->GetMemoryFootprint());
		}
		if (m_EvolveKernel != nullptr)
			add(m_EvolveKernel->MemoryFootprint());
		return footprint;
	}

	//----------------------------------------------------------------------------
	// Launches

	void	CParticleUpdater_CPU::UpdateLaunchAsync(const SUpdateSimArgs &simArgs, CParticleStorage *storage, CUpdateLauncherJobSink &sink, const SUpdateSyncJobs &syncJobs)
	{
		QW_PROFILE_SCOPE("UpdateLaunchAsync: SpawnTasks [UpdaterCPU Update]");
		// What the previous launch held waits no longer.
		__atomic_store_n(&m_HoldNewborns, 0u, __ATOMIC_RELEASE);
		CParticleStorage_MainMemory	*S = MainMemory(storage);
		CParticleMediumCollection	*C = MediumCollection();
		if (sink.Pool() == nullptr || S == nullptr || C == nullptr)
			return;
		const CScopedCallContext	asset("Asset", AssetPath());
		CAsynchronousJob	*P = syncJobs.m_PostUpdateJob.Get();
		CAsynchronousJob	*D = syncJobs.FirstStageJobOrPostUpdate();
		CParticleStream_MainMemory	&main = *S->MainStream();
		main.LockPages();
		// The page count is taken under the page lock and before any task of this launch is
		// submitted, so N describes the stream as it stood before this update's spawns.
		const u32	N = main.PageCount();
		main.UnlockPages();

		TRefPtr<CParticleTask_EvolveNewbornsBegin>	B;
		TRefPtr<CParticleTask_EvolveNewbornsEnd>	E;
		if (PendingSpawnCount() != 0)
		{
			TRefPtr<CParticleTask_Spawn>	spawn = CParticleTask_Spawn::Pool().Take();
			B = CParticleTask_EvolveNewbornsBegin::Pool().Take();
			E = CParticleTask_EvolveNewbornsEnd::Pool().Take();
			if (spawn != nullptr)
			{
				spawn->Setup(this, D, simArgs);
				// A spawn nothing waits for would run after the update's end.
				if (D == nullptr || D->AddDependency(spawn.Get()))
				{
					// If the begin task cannot wait for the spawn, it could run before the new
					// particles exist, so it is dropped and the newborns' evolve is given up for
					// this launch.
					if (B != nullptr && !B->AddDependency(spawn.Get()))
						B = nullptr;
					sink.AddJob(spawn.Get());
				}
			}
		}
		else if (HasPendingNewborns(S))
		{
			// Nothing new to spawn, but an earlier update left newborns unevolved: the same pair
			// of tasks is used, without a spawn to wait for.
			B = CParticleTask_EvolveNewbornsBegin::Pool().Take();
			E = CParticleTask_EvolveNewbornsEnd::Pool().Take();
		}

		// B and E are wired together first: one of the two alone goes back
		// unrun and the newborns wait.
		if (B != nullptr && E != nullptr)
		{
			// The last argument tells the end task that the main stream has no pages. No stream
			// end task is made in that case, so none will follow it.
			E->Setup(this, S, N == 0);
			E->m_LaunchInline = true;
			if (!B->Setup(this, S, P, simArgs, E.Get()))
				B = nullptr;
		}
		if (B == nullptr || E == nullptr)
		{
			B = nullptr;
			E = nullptr;
		}

		if (N != 0)
		{
			const CParticleDescriptor	*d = Descriptor();
			// Without a descriptor the frame counts as one micro update. The count is only used to
			// advance m_UpdateNumber below.
			const u32	u = d != nullptr ? MicroUpdateCount(d->m_MicroUpdatesMaxCount, d->m_MicroUpdatesFixedDt, d->m_MicroUpdatesTargetDt, simArgs.Dt()) : 1;
			const u32	c = m_Medium->SimStageCount(simArgs);
			PParticleTask_EvolveStreamEnd	T = CParticleTask_EvolveStreamEnd::Pool().Take();
			// The post-update job must accept the dependency before the end task is set up. If it
			// refuses, nothing of the stream is launched, since the update could finish before the
			// stream did.
			bool	evolves = T != nullptr && (P == nullptr || P->AddDependency(T.Get()));
			if (evolves)
			{
				T->Setup(this, S, P, c == 0, simArgs);
				// The begin step runs right here unless there is a LOD job and no simulation
				// stage. In that case it becomes a task of its own, queued with the mask of the
				// states it needs.
				if (m_LODJob == nullptr || c != 0)
					CParticleTask_EvolveStreamBegin::RunInline(this, S, syncJobs, simArgs, T, m_UpdateNumber, sink);
				else
				{
					TRefPtr<CParticleTask_EvolveStreamBegin>	G = CParticleTask_EvolveStreamBegin::Pool().Take();
					evolves = G != nullptr && G->Setup(this, S, syncJobs, simArgs, T, m_UpdateNumber);
					if (evolves)
						C->QueuePendingRequest(sink, G.Get(), G->ReadyStateMask());
					else
						T->m_LaunchFollowUp = false;		// T still ends (P waits for it), without page tasks
				}
				// The stream's end merges the newborns once they evolved.
				if (evolves && E != nullptr)
					T->AddDependency(E.Get());
				sink.AddJob(T.Get());
				// Advanced after the begin step received the old value: at 10 with 3 micro
				// updates, this launch works from 10 and the next from 13.
				m_UpdateNumber += u;
			}
			if (!evolves)
			{
				// Neither the stream nor the newborns evolve now.
				B = nullptr;
				E = nullptr;
				// Makes HasPendingNewborns answer false, so the newborns are not evolved ahead of
				// a stream that did not move. The next UpdateLaunchAsync lifts the hold.
				__atomic_store_n(&m_HoldNewborns, 1u, __ATOMIC_RELEASE);
			}
		}

		if (B != nullptr)
		{
			B->m_WaitMask = WaitMask();
			if (P != nullptr)
				P->AddDependency(E.Get());
			C->QueuePendingRequest(sink, B.Get(), B->m_WaitMask);
			sink.AddJob(E.Get());
		}
	}

	// Evolves newborns already in the spawn stream, outside the main launch: no spawn task is made
	// and the main stream is not evolved. `job` may be null; otherwise it waits for the end task.
	// If a pooled task is lacking or the begin task's set-up fails, nothing is submitted and the
	// newborns stay where they are.
	void	CParticleUpdater_CPU::LaunchNewbornUpdate(const SUpdateSimArgs &simArgs, u32 pass, CParticleStorage *storage, CUpdateLauncherJobSink &sink, CAsynchronousJob *job)
	{
		(void)pass;
		CParticleStorage_MainMemory	*S = MainMemory(storage);
		CParticleMediumCollection	*C = MediumCollection();
		if (S == nullptr || C == nullptr)
			return;
		TRefPtr<CParticleTask_EvolveNewbornsBegin>	B = CParticleTask_EvolveNewbornsBegin::Pool().Take();
		TRefPtr<CParticleTask_EvolveNewbornsEnd>	E = CParticleTask_EvolveNewbornsEnd::Pool().Take();
		if (B == nullptr || E == nullptr)
			return;
		const CScopedCallContext	asset("Asset", AssetPath());
		E->Setup(this, S, true);
		E->m_LaunchInline = true;
		if (!B->Setup(this, S, job, simArgs, E.Get()))
			return;
		B->m_WaitMask = WaitMask();
		if (job != nullptr)
			job->AddDependency(E.Get());
		sink.AddJob(E.Get());
		C->QueuePendingRequest(sink, B.Get(), B->m_WaitMask);
	}

	void	CParticleUpdater_CPU::FinalUpdate(const SUpdateSimArgs &simArgs, CParticleStorage *storage, CUpdateLauncherJobSink &sink, CAsynchronousJob *finalJob)
	{
		QW_PROFILE_SCOPE("FinalUpdate");
		(void)simArgs;
		CParticleStorage_MainMemory	*S = MainMemory(storage);
		if (S == nullptr)
			return;
		// Without a task the medium skips its final update this frame.
		TRefPtr<CParticleTask_UpdateFinal>	task = CParticleTask_UpdateFinal::Pool().Take();
		// The dependency is made before the task is submitted, so finalJob cannot complete ahead
		// of it. If finalJob refuses, the task is dropped unsubmitted.
		if (task == nullptr || (finalJob != nullptr && !finalJob->AddDependency(task.Get())))
			return;
		task->Setup(this, S);
		sink.AddJob(task.Get());
	}
}
