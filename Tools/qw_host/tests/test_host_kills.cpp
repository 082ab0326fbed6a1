// Kills at once and on the pool of instances of drift.qwfx, played as the host plays it on
// eight workers with updates of 0 s (nothing ages: whatever of an instance
// outlives its kill stays, and so does the instance); and kills made by the
// host's event callback of beacon.qwfx, from inside the update that raised
// the event.
#include "host_sample_bake.h"
#include "host_scene.h"
#include "host_test_files.h"
#include "host_workers.h"

#include "ps_descriptor.h"
#include "ps_event_delegate_map.h"
#include "ps_mediums.h"
#include "ps_storage.h"
#include "ps_updater_cpu_eval_contexts.h"
#include "kr_assert.h"
#include "kr_scheduler.h"
#include "kr_thread_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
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
			m_Collection->UpdateDt(m_Dt);
			m_Collection->UpdateFence(CEvent::Infinite);
		}

		float	m_Dt = 0.0f;
	};

	// Every assertion report while in scope, answered "skip this time".
	class CAssertReports
	{
	public:
		CAssertReports() : m_Previous(Assert::Handler()) { s_Messages.clear(); Assert::SetHandler(&Handle); }
		~CAssertReports() { Assert::SetHandler(m_Previous); }
		std::vector<std::string>	Messages() const { std::lock_guard<std::mutex> lock(s_Lock); return s_Messages; }

	private:
		static int	Handle(const char *, const char *, u32, const char *, const char *, const char *message)
		{
			std::lock_guard<std::mutex>	lock(s_Lock);
			s_Messages.push_back(message != nullptr ? message : "");
			return 2;
		}
		Assert::FHandler	m_Previous;
		static inline std::mutex				s_Lock;
		static inline std::vector<std::string>	s_Messages;
	};

	// The host's callback of the broadcast "Ping": it checks what each call is
	// handed and kills the instance `m_Victim` (once, at once or on the pool)
	// at the first event of it.
	struct SPingCallback
	{
		CParticleMediumCollection	*m_Collection = nullptr;
		CParticleEffectInstance		*m_Victim = nullptr;
		CEffectID					m_VictimID = kInvalidEffectID;
		CEffectID					m_OtherID = kInvalidEffectID;
		float						m_Dt = 0.0f;
		bool						m_Async = false;
		CEffectAsyncContext			m_Context;

		std::mutex					m_Lock;
		u32							m_VictimEvents = 0;
		u32							m_OtherEvents = 0;
		u32							m_Kills = 0;
		std::vector<std::string>	m_Faults;

		SEventCallback	Callback() { return CEventCallbacks::Make<SPingCallback, &SPingCallback::OnPing>(this); }

		void	OnPing(const SEventBroadcast &args)
		{
			std::string	fault;
			// The raising layer's medium, its descriptor and the event's place
			// in it: the layer's first event, with the payload "Heat".
			const CParticleMedium		*medium = static_cast<const CParticleMedium*>(args.m_Reference);
			const CParticleDescriptor	*descriptor = static_cast<const CParticleDescriptor*>(args.m_Object);
			const float					*timeLeft = static_cast<const float*>(args.m_Data[0]);
			const CEffectID				*ids = static_cast<const CEffectID*>(args.m_Data[1]);
			const SUpdateSimArgs		*simArgs = static_cast<const SUpdateSimArgs*>(args.m_Data[2]);
			const SEventPayloadView		*payload = static_cast<const SEventPayloadView*>(args.m_Data[3]);
			if (args.m_EventName != CStringId("Ping"))
				fault += " name " + std::string(args.m_EventName.ToStringData());
			if (medium == nullptr || medium->Collection() != m_Collection || medium->Descriptor() != descriptor || descriptor == nullptr)
				fault += " medium";
			else if (args.m_EventPosition != 0 || descriptor->m_Declaration.m_Events.Count() != 1)
				fault += " event position " + std::to_string(args.m_EventPosition);
			if (args.m_Count == 0 || timeLeft == nullptr || ids == nullptr || simArgs == nullptr || payload == nullptr)
				fault += " values";
			else
			{
				if (simArgs->Dt() != m_Dt)
					fault += " dt " + std::to_string(simArgs->Dt());
				// One element, "Heat", a float of 0.75 for every event.
				if (payload->m_ElementCount != args.m_Count || payload->m_Elements.Count() != 1 || payload->m_Streams.Count() != 1 ||
					payload->m_Elements[0].m_NameId != CStringId("Heat") || payload->m_Elements[0].m_Type != BaseType_Float ||
					payload->m_Streams[0].m_Data == nullptr)
					fault += " payload";
				else
				{
					for (u32 i = 0; i < args.m_Count; ++i)
					{
						float	heat;
						std::memcpy(&heat, payload->m_Streams[0].m_Data + u64(payload->m_FirstElement + i) * payload->m_Streams[0].m_Stride, 4);
						if (heat != 0.75f)
							fault += " heat " + std::to_string(heat);
					}
				}
				for (u32 i = 0; i < args.m_Count; ++i)
				{
					if (!(timeLeft[i] >= 0.0f && timeLeft[i] <= m_Dt))
						fault += " time left " + std::to_string(timeLeft[i]);
				}
			}
			u32		victim = 0, other = 0;
			for (u32 i = 0; ids != nullptr && i < args.m_Count; ++i)
			{
				victim += ids[i] == m_VictimID ? 1 : 0;
				other += ids[i] == m_OtherID ? 1 : 0;
			}
			if (victim + other != args.m_Count)
				fault += " instance";
			bool	kill = false;
			{
				std::lock_guard<std::mutex>	lock(m_Lock);
				m_VictimEvents += victim;
				m_OtherEvents += other;
				if (!fault.empty())
					m_Faults.push_back(fault);
				kill = victim != 0 && m_Kills++ == 0;
			}
			if (!kill)
				return;
			if (m_Async)
			{
				Threads::PAbstractPool	pool;
				m_Victim->KillAsync(m_Context, pool);
			}
			else
				m_Victim->KillImmediate();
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

// An instance killed, at once or on the pool, by the host's callback of its
// own broadcast, on the worker that raised it, in the sample's source and its
// bake: the update ends all the same (the kill reported, as a kill cannot
// wait there for the update it runs in, and left to the kill switch), the
// instance's particles of both layers (the beacon and the sparks its events
// spawned) are gone after the next update, which raises no event of it, and
// the update after removes it.
// The other instance plays on, and every call is handed the raising layer's
// medium and descriptor, the event's place and name, the instances of its
// events, their times and their payload.
TEST(HostKills, AnEventCallbackKillsItsOwnInstanceWithoutWaitingForItsUpdate)
{
	constexpr float	kDt = 1.0f / 60.0f;
	const QwHostCheck::CTestFolder	folder("qw_host_kills");
	const std::string	source = std::string(QW_HOST_SAMPLES_DIR) + "/beacon.qwfx";
	const std::string	baked = folder.Path() + "/beacon.qwb";
	ASSERT_TRUE(QwHostCheck::BakeSample(source, baked));
	CHostWorkers	workers;
	ASSERT_TRUE(workers.Setup(8, stderr));
	for (const std::string &path : { source, baked })
	{
		for (const bool async : { false, true })
		{
			SCOPED_TRACE(path + (async ? ", KillAsync" : ", KillImmediate"));
			SPlayed	played;
			played.m_Dt = kDt;
			ASSERT_TRUE(played.Play(path, 2));
			CParticleMediumCollection	&collection = *played.m_Collection;
			CParticleEffectInstance		&victim = *played.m_Running[0];
			const CEffectID	victimID = victim.ID();
			const CEffectID	otherID = played.m_Running[1]->ID();
			ASSERT_EQ(ParticlesOf(collection, victimID), 3u) << "the beacon and a spark per update";

			SPingCallback	ping;
			ping.m_Collection = &collection;
			ping.m_Victim = &victim;
			ping.m_VictimID = victimID;
			ping.m_OtherID = otherID;
			ping.m_Dt = kDt;
			ping.m_Async = async;
			ASSERT_TRUE(played.m_Effect->RegisterEventCallback(ping.Callback(), CStringId("Ping")));
			{
				const CAssertReports	reports;
				collection.UpdateDt(kDt);
				ASSERT_FALSE(collection.UpdateFence(30000)) << "the update still runs: it waits for the kill made inside it";
				const std::vector<std::string>	messages = reports.Messages();
				ASSERT_EQ(messages.size(), 1u);
				EXPECT_NE(messages[0].find("killed from inside an update"), std::string::npos) << messages[0];
			}
			EXPECT_EQ(ping.m_Kills, 1u);
			EXPECT_EQ(ping.m_VictimEvents, 1u);
			EXPECT_EQ(ping.m_OtherEvents, 1u);
			EXPECT_EQ(victim.Flags() & CParticleEffectInstance::Flag_Running, 0u) << "the kill stops the instance";
			EXPECT_EQ(ParticlesOf(collection, victimID), 4u) << "left to the kill switch, for the next update";
			Threads::PAbstractPool	pool;
			EXPECT_FALSE(ping.m_Context.Wait(false, pool)) << "no kill job was left pending";

			played.Frame();
			EXPECT_EQ(ParticlesOf(collection, victimID), 0u);
			EXPECT_EQ(ParticlesOf(collection, otherID), 5u);
			EXPECT_EQ(ping.m_VictimEvents, 1u) << "a killed instance raised an event";
			EXPECT_EQ(ping.m_OtherEvents, 2u);
			played.Frame();
			EXPECT_FALSE(victim.IsRegistered());
			EXPECT_TRUE(played.m_Running[1]->IsRegistered());
			played.m_Effect->UnregisterEventCallback(ping.Callback(), CStringId("Ping"));
			std::lock_guard<std::mutex>	lock(ping.m_Lock);
			EXPECT_EQ(ping.m_Faults, std::vector<std::string>());
		}
	}
}
