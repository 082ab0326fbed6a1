#include "effect_instance_internal.h"
#include "ps_updater_cpu.h"
#include "ps_updater_tasks.h"

#include "kr_mem.h"
#include "kr_profiler_scope.h"
#include "kr_scheduler.h"
#include "kr_thread_pool.h"
#include "kr_assert.h"

namespace Flarewisp
{
	using namespace EffectInternal;

	//----------------------------------------------------------------------------
	// Jobs

	class CEffectKillJob : public CAsynchronousJob
	{
	public:
		CEffectKillJob(CParticleUpdater_CPU *updater, const PParticlePage &page) : m_Updater(updater), m_Page(page) {}
		CStringView	JobName() const override { return CStringView("CEffectKillJob", 14); }

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &) override
		{
			QW_PROFILE_SCOPE("_VirtualLaunch");
			m_Updater->_KillAllPendingParticles(m_Page.Get());
		}

	private:
		CParticleUpdater_CPU	*m_Updater;
		PParticlePage			m_Page;
	};

	class CEffectKillMergeJob : public CAsynchronousJob
	{
	public:
		CEffectKillMergeJob(CParticleMediumCollection *collection, CEvent *event, u32 *outstanding)
		:	m_MediumCollection(collection), m_Event(event), m_Outstanding(outstanding)
		{
			__atomic_fetch_add(m_Outstanding, 1u, __ATOMIC_ACQ_REL);
		}
		~CEffectKillMergeJob() override
		{
			QW_ASSERT(m_MediumCollection == nullptr);
		}
		CStringView	JobName() const override { return CStringView("CEffectKillMergeJob", 19); }

		TArray<PAsynchronousJob>	m_KillJobs;

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &) override
		{
			QW_PROFILE_SCOPE("_VirtualLaunch");
			if (m_MediumCollection != nullptr)
				m_MediumCollection->_ReleaseAsyncMediumsHold();
			m_KillJobs.Clean();
			m_MediumCollection = nullptr;
			CEvent	*event = m_Event;
			m_Event = nullptr;
			if (event != nullptr)
				event->Trigger();
			// Last touch of the context: its destructor may go on from here.
			__atomic_fetch_sub(m_Outstanding, 1u, __ATOMIC_ACQ_REL);
		}

	private:
		CParticleMediumCollection	*m_MediumCollection;
		CEvent						*m_Event;
		u32							*m_Outstanding;
	};

	//----------------------------------------------------------------------------
	// Context

	CEffectAsyncContext::CEffectAsyncContext() : m_Event(false) {}

	CEffectAsyncContext::~CEffectAsyncContext()
	{
		// Every merge job of this context triggers its event: all must have run
		// before the event goes. Waiting through the pool runs queued jobs, so
		// this ends even without workers.
		if (__atomic_load_n(&m_Outstanding, __ATOMIC_ACQUIRE) != 0)
		{
			Threads::PAbstractPool		pool = m_Pool != nullptr ? m_Pool : Scheduler::DefaultPool();
			Threads::CWaitObject_Event	waitObject(&m_Event, "CEffectAsyncContext::Wait");
			while (__atomic_load_n(&m_Outstanding, __ATOMIC_ACQUIRE) != 0)
			{
				if (pool != nullptr)
					pool->TimedWaitForObject(waitObject, 1);
				else
					m_Event.TimedWait(1);
			}
		}
		m_Job = nullptr;
		m_Pool = nullptr;
	}

	bool	CEffectAsyncContext::Wait(bool blocking, Threads::PAbstractPool &pool)
	{
		if (m_Job == nullptr)
			return false;
		if (blocking)
		{
			if (pool == nullptr)
				pool = Scheduler::DefaultPool();
			Threads::CWaitObject_Event	waitObject(&m_Event, "CEffectAsyncContext::Wait");
			if (pool != nullptr)
				pool->TimedWaitForObject(waitObject, CEvent::Infinite);
			else
				m_Event.Wait();
		}
		else if (!m_Event.TryWait())
			return false;
		m_Job = nullptr;
		return true;
	}

	//----------------------------------------------------------------------------
	// Kills

	namespace
	{
		// The CPU updater and main-memory storage of a medium both kills can
		// walk, or null.
		CParticleStorage_MainMemory	*KillableStorage(CParticleMedium *medium, CParticleUpdater_CPU *&updater)
		{
			updater = nullptr;
			if (medium == nullptr || medium->Storage() == nullptr || medium->Updater() == nullptr)
				return nullptr;
			if (medium->Storage()->StorageClass() != CParticleStorage_MainMemory::StaticStorageClass() ||
				medium->Updater()->UpdaterClass() != CParticleUpdater_CPU::StaticUpdaterClass() ||
				medium->StreamIndex(CParticleMedium::EffectIDStreamName()) == kInvalidIndex)
				return nullptr;
			updater = static_cast<CParticleUpdater_CPU*>(medium->Updater());
			return static_cast<CParticleStorage_MainMemory*>(medium->Storage());
		}

		// The streams a kill walks: the main stream, and the spawn streams,
		// where newborns an update left waiting (see PrepareUpdate) live on
		// with no kill switch but their own.
		void	KillableStreams(CParticleStorage_MainMemory &storage, CParticleStream_MainMemory *(&outStreams)[3])
		{
			outStreams[0] = storage.MainStream();
			outStreams[1] = &storage.SpawnStream(0);
			outStreams[2] = &storage.SpawnStream(1);
		}

		// A kill walks pages the update in flight writes, and the newborns
		// that update spawned for the instance before its kill switch was set
		// would join the main stream behind the walk, where no later update
		// kills them: it waits for that update first, and answers true once
		// the pages may be walked. Inside the update's completion notice every
		// task has ended already (and the fence waits for the notice).
		// A kill made from a job of an update (a host's event callback, on the
		// worker that raised the event) would wait for an update that cannot
		// end before that job returns: it never waits, the misuse is reported,
		// and the kill switch already set removes the particles at the next
		// update, as a deferred kill does (false).
		bool	WaitForUpdateInFlight(CParticleMediumCollection &collection)
		{
			if (collection.InCompletionNotice())
				return true;
			if (UpdateJobs::RunsUpdateJob())
			{
				static bool	ignored = false;
				if (!ignored && Assert::HandleSite(&ignored, QW_SOURCE_FILE, __PRETTY_FUNCTION__, __LINE__, "!UpdateJobs::RunsUpdateJob()", "!UpdateJobs::RunsUpdateJob()",
												   "Effect instance killed from inside an update: its particles die at the next update (use KillDeferred there)"))
					QW_DEBUG_BREAK();
				return false;
			}
			collection.UpdateFence(CEvent::Infinite);
			return true;
		}
	}

	void	CParticleEffectInstance::Stop()
	{
		CAssetScope	scope(m_Effect);
		_SetRunningBit(false);
	}

	void	CParticleEffectInstance::KillDeferred()
	{
		QW_PROFILE_SCOPE("KillDeferred");
		CAssetScope	scope(m_Effect);
		_SetRunningBit(false);
		if (IsRegistered() && m_MediumCollection != nullptr)
			m_MediumCollection->KillEffectInstances(TMemoryView<const CEffectID>(&m_ID, 1));
	}

	void	CParticleEffectInstance::KillImmediate()
	{
		QW_PROFILE_SCOPE("KillImmediate");
		CAssetScope	scope(m_Effect);
		_SetRunningBit(false);
		if (!IsRegistered() || m_MediumCollection == nullptr)
			return;
		CParticleMediumCollection	&collection = *m_MediumCollection;
		collection.KillEffectInstances(TMemoryView<const CEffectID>(&m_ID, 1));
		if (!WaitForUpdateInFlight(collection))
			return;
		collection.LockMediumsRead();
		TMemoryView<const PParticleMedium>	mediums = collection.MediumsLocked();
		for (u32 m = 0; m < mediums.Count(); ++m)
		{
			CParticleUpdater_CPU		*updater = nullptr;
			CParticleStorage_MainMemory	*storage = KillableStorage(mediums[m].Get(), updater);
			if (storage == nullptr)
				continue;
			CParticleStream_MainMemory	*streams[3];
			KillableStreams(*storage, streams);
			for (CParticleStream_MainMemory *stream : streams)
			{
				stream->LockPages();
				for (u32 p = 0; p < stream->PageCount(); ++p)
					updater->_KillAllPendingParticles(stream->Pages()[p].Get());
				stream->UnlockPages();
			}
		}
		collection.UnlockMediumsRead();
	}

	void	CParticleEffectInstance::KillAsync(CEffectAsyncContext &context, Threads::PAbstractPool &pool)
	{
		QW_PROFILE_SCOPE("KillAsync");
		CAssetScope	scope(m_Effect);
		_SetRunningBit(false);
		if (!IsRegistered() || m_MediumCollection == nullptr)
			return;
		if (pool == nullptr)
			pool = Scheduler::DefaultPool();
		CParticleMediumCollection	&collection = *m_MediumCollection;
		collection.KillEffectInstances(TMemoryView<const CEffectID>(&m_ID, 1));
		if (pool == nullptr)
			return;		// no pool: the next update removes the particles

		if (!WaitForUpdateInFlight(collection))
			return;		// the context stays as it was
		TRefPtr<CEffectKillMergeJob>	merge = Mem::New<CEffectKillMergeJob>(&collection, &context.m_Event, &context.m_Outstanding);
		if (merge == nullptr)
			return;
		collection._AcquireAsyncMediumsHold();
		// The previous job, still pending, keeps its own hold; it triggers the
		// same event when it runs.
		context.m_Job = merge;
		context.m_Pool = pool;

		collection.LockMediumsRead();
		TMemoryView<const PParticleMedium>	mediums = collection.MediumsLocked();
		for (u32 m = 0; m < mediums.Count(); ++m)
		{
			CParticleUpdater_CPU		*updater = nullptr;
			CParticleStorage_MainMemory	*storage = KillableStorage(mediums[m].Get(), updater);
			if (storage == nullptr)
				continue;
			CParticleStream_MainMemory	*streams[3];
			KillableStreams(*storage, streams);
			for (CParticleStream_MainMemory *stream : streams)
			{
				if (stream->ParticleCount() == 0)
					continue;
				stream->LockPages();
				for (u32 p = 0; p < stream->PageCount(); ++p)
				{
					// A job that cannot be made leaves its page to the next update.
					TRefPtr<CEffectKillJob>	job = Mem::New<CEffectKillJob>(updater, stream->Pages()[p]);
					if (job == nullptr)
						continue;
					if (!merge->AddDependency(job.Get()))
						continue;
					merge->m_KillJobs.PushBack(job.Get());
					if (job->_RemoveDependentRefNoSubmit())
						pool->SubmitTask(job.Get());
				}
				stream->UnlockPages();
			}
		}
		collection.UnlockMediumsRead();

		if (merge->_RemoveDependentRefNoSubmit())
			pool->SubmitTask(merge.Get());
		pool->WakeIfPending();
	}
}
