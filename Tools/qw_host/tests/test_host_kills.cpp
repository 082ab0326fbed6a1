// Kills at once and on the pool of instances of drift.qwfx, played as the host plays it on
// eight workers with updates of 0 s (nothing ages: whatever of an instance
// outlives its kill stays, and so does the instance).
#include "host_scene.h"
#include "host_workers.h"

#include "ps_mediums.h"
#include "ps_storage.h"
#include "kr_scheduler.h"
#include "kr_thread_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Flarewisp;
using namespace QwHost;

namespace
{
	// The particles of `id` in every stream that holds living particles: each
	// medium's main stream and its two spawn streams.
	u32		ParticlesOf(CParticleMediumCollection &collection, CEffectID id)
	{
		u32	n = 0;
		collection.LockMediumsRead();
		for (const PParticleMedium &medium : collection.MediumsLocked())
		{
			CParticleStorage	*storage = medium->Storage();
			if (storage == nullptr || storage->StorageClass() != CParticleStorage_MainMemory::StaticStorageClass())
				continue;
			CParticleStorage_MainMemory	&main = *static_cast<CParticleStorage_MainMemory*>(storage);
			const CParticleStream_MainMemory	*streams[] = { main.MainStream(), &main.SpawnStream(0), &main.SpawnStream(1) };
			for (const CParticleStream_MainMemory *stream : streams)
			{
				stream->LockPages();
				for (u32 p = 0; p < stream->PageCount(); ++p)
				{
					const CParticlePage	*page = stream->Page(p);
					const u32	s = page->StreamId(CStringId("EffectID"));
					for (u32 i = 0; s != kInvalidIndex && i < page->Count(); ++i)
						n += reinterpret_cast<const CEffectID*>(page->StreamData(s))[i] == id ? 1 : 0;
				}
				stream->UnlockPages();
			}
		}
		collection.UnlockMediumsRead();
		return n;
	}

	// The sample loaded as the host loads it, installed in a collection of
	// its own, with `running` instances started and two frames played.
	struct SPlayed
	{
		TArray<u8>						m_Bytes;
		CEffectFolder					m_Folder;
		PParticleEffect					m_Effect;
		PParticleMediumCollection		m_Collection;
		std::vector<PParticleEffectInstance>	m_Running;

		~SPlayed()
		{
			if (m_Collection != nullptr)
				m_Collection->UpdateFence(CEvent::Infinite);
			m_Running.clear();
			m_Collection = nullptr;
			m_Effect = nullptr;
		}
		bool	Play(const std::string &path, u32 running)
		{
			if (!ReadEffectFile(path.c_str(), m_Bytes, stderr) || !m_Folder.Open(path.c_str(), stderr) ||
				(m_Effect = LoadEffect(path.c_str(), m_Bytes, m_Folder, stderr)) == nullptr)
				return false;
			m_Collection = Mem::New<CParticleMediumCollection>();
			if (m_Collection == nullptr || !m_Effect->InstallInMediumCollection(m_Collection.Get(), false))
				return false;
			for (u32 i = 0; i < running; ++i)
			{
				m_Running.push_back(Start());
				if (m_Running.back() == nullptr)
					return false;
			}
			Frame();
			Frame();
			return true;
		}
		PParticleEffectInstance	Start()
		{
			PParticleEffectInstance	instance = m_Effect->Instantiate(m_Collection.Get());
			SEffectStartArgs		args;
			return instance != nullptr && instance->Start(args) ? instance : nullptr;
		}
		void	Frame()
		{
			m_Collection->UpdateDt(0.0f);
			m_Collection->UpdateFence(CEvent::Infinite);
		}
	};
}

// Started, stopped, and killed at once (or on the pool) while the update
// that spawns its start particle runs (among eight running instances):
// nothing of it stays anywhere, the update after removes it, and the others
// keep theirs. Twenty times each, as the update's tasks and the kill meet at
// other moments each time.
TEST(HostKills, AnInstanceKilledWhileAnUpdateRunsLeavesNothing)
{
	const std::string	sample = std::string(QW_HOST_SAMPLES_DIR) + "/drift.qwfx";
	CHostWorkers	workers;		// outlives the collections
	ASSERT_TRUE(workers.Setup(8, stderr));
	for (u32 run = 0; run < 40; ++run)
	{
		const bool	async = run % 2 != 0;
		SCOPED_TRACE(std::string(async ? "KillAsync" : "KillImmediate") + ", run " + std::to_string(run / 2));
		SPlayed	played;
		ASSERT_TRUE(played.Play(sample, 8));
		CParticleMediumCollection	&collection = *played.m_Collection;
		const u32	others = ParticlesOf(collection, played.m_Running[0]->ID());
		ASSERT_NE(others, 0u);

		const PParticleEffectInstance	killed = played.Start();
		ASSERT_NE(killed, nullptr);
		const CEffectID	id = killed->ID();
		killed->Stop();
		collection.UpdateDt(0.0f);		// not waited for
		if (async)
		{
			CEffectAsyncContext		context;
			Threads::PAbstractPool	pool;
			killed->KillAsync(context, pool);
			EXPECT_TRUE(context.Wait(true, pool));
		}
		else
			killed->KillImmediate();
		collection.UpdateFence(CEvent::Infinite);
		EXPECT_EQ(ParticlesOf(collection, id), 0u) << "a particle outlived the kill";

		played.Frame();
		EXPECT_FALSE(killed->IsRegistered()) << "not removed by the update after the kill";
		played.Frame();
		played.Frame();
		for (const PParticleEffectInstance &instance : played.m_Running)
		{
			EXPECT_TRUE(instance->IsRegistered());
			EXPECT_EQ(ParticlesOf(collection, instance->ID()), others);
		}
	}
}

// A kill at once from the completion notice of an update (a listener of the
// collection) does not wait for that update, which waits for the notice.
TEST(HostKills, AKillFromTheCompletionNoticeDoesNotWaitForItsUpdate)
{
	const std::string	sample = std::string(QW_HOST_SAMPLES_DIR) + "/drift.qwfx";
	CHostWorkers	workers;
	ASSERT_TRUE(workers.Setup(8, stderr));
	SPlayed	played;
	ASSERT_TRUE(played.Play(sample, 2));
	CParticleMediumCollection	&collection = *played.m_Collection;
	const CEffectID	id = played.m_Running[0]->ID();
	ASSERT_NE(ParticlesOf(collection, id), 0u);
	typedef CParticleMediumCollection::CCollectionListeners	CListeners;
	const CListeners::SCallback	kill = CListeners::Make(played.m_Running[0].Get(), [](void *instance, CParticleMediumCollection *)
	{
		static_cast<CParticleEffectInstance*>(instance)->KillImmediate();
	});
	ASSERT_TRUE(collection.m_OnUpdateComplete.Add(kill));
	played.Frame();
	collection.m_OnUpdateComplete.Remove(kill);
	EXPECT_EQ(ParticlesOf(collection, id), 0u);
	played.Frame();
	EXPECT_FALSE(played.m_Running[0]->IsRegistered());
	EXPECT_TRUE(played.m_Running[1]->IsRegistered());
}

// The workers of a run replace the scheduler's own pool, whose workers stop:
// when the run's go, the default pool is the scheduler's own again, started,
// so whatever the process runs next on it still has workers.
TEST(HostWorkers, TheSchedulersPoolHasItsWorkersAgainAfterARun)
{
	ASSERT_TRUE(Scheduler::OwnsDefaultPool());
	{
		CHostWorkers	workers;
		ASSERT_TRUE(workers.Setup(4, stderr));
		EXPECT_FALSE(Scheduler::OwnsDefaultPool());
	}
	const Threads::PAbstractPool	pool = Scheduler::DefaultPool();
	ASSERT_NE(pool, nullptr);
	EXPECT_TRUE(Scheduler::OwnsDefaultPool());
	EXPECT_NE(static_cast<const CWorkerThreadPool*>(pool.Get())->RunningWorkerCount(), 0u);
}
