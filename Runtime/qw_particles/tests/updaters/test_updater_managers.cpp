// The updater base and the update managers: the pending spawn stream, the
// spawn step's drops, the time scales of a range, the automatic manager's
// choices and messages, the creation listeners, the GPU path's shells.
#include "updaters_recording.h"
#include "ps_updater_gpu.h"

#include "kr_message_stream.h"

namespace
{
	using namespace Flarewisp;
	using namespace QwUpdatersTest;

	// Gives each test its own world with one plain layer at index 0, whose medium gets its updater
	// from the recording manager, so a test can push requests straight into m_Updater and read
	// back what it recorded.
	class UpdaterBase : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Libraries.m_Ok);
			m_Manager = CRecordingManager::Create();
			m_World.reset(new CWorld(PParticleUpdateManager(m_Manager.Get())));
			m_Layer = PlainLayer();
			m_Medium = m_World->m_Collection->FindOrCreateCompatibleMedium(m_Layer.Get());
			ASSERT_NE(m_Medium, nullptr);
			m_World->m_Mediums.push_back(m_Medium);
			// The cast holds because the world was built on m_Manager, so this medium's updater is
			// one the recording manager made.
			m_Updater = static_cast<CRecordingUpdater*>(m_Medium->Updater());
			m_Updater->m_Busy = false;
		}
		// The world goes first, while the layer its medium was created from is still held. From
		// then on m_Medium and m_Updater dangle.
		void	TearDown() override
		{
			m_World.reset();
			m_Layer = nullptr;
		}

		// A snapshot of the pending stream. m_Times and m_IDs run in parallel, while m_Seeds may
		// be shorter: seed i belongs to request i, and requests past its end have none.
		struct SCopy { TArray<float> m_Times; TArray<u32> m_IDs, m_Seeds; };
		SCopy	Pending(const CParticleUpdater *updater) const
		{
			SCopy	c;
			EXPECT_TRUE(updater->CopyPendingSpawns(c.m_Times, c.m_IDs, c.m_Seeds));
			return c;
		}

		// Declared first and so destroyed last: members go in reverse order, which keeps the
		// libraries up until the other members are gone.
		CUpdaterLibraries				m_Libraries;
		TRefPtr<CRecordingManager>		m_Manager;
		std::unique_ptr<CWorld>			m_World;
		TRefPtr<CParticleDescriptor>	m_Layer;
		// Borrowed pointers: m_World keeps the medium and its updater alive.
		CParticleMedium					*m_Medium = nullptr;
		CRecordingUpdater				*m_Updater = nullptr;
	};

	TEST_F(UpdaterBase, SpawnStreamGrowsItsArraysAndKeepsSeedsAPrefix)
	{
		const float	t = 0.25f;
		const u32	id = m_World->Register(), seed = 7;
		const TStridedMemoryView<const float>	time(&t, 1);
		const TStridedMemoryView<const u32>		ids(&id, 1), seeds(&seed, 1);
		// The caller takes the references up front, one for each of the five requests that
		// m_Updater will accept below. SpawnStream takes none itself, which is why the count is
		// still 5 after the last request.
		m_World->m_Collection->IncrementEffectIDRefs(id, 5, true);
		m_Updater->SpawnStream(time, ids, seeds);
		SCopy	c = Pending(m_Updater);
		EXPECT_EQ(c.m_Times.Count(), 1u);
		EXPECT_EQ(c.m_IDs.Count(), 1u);
		EXPECT_EQ(c.m_Seeds.Count(), 1u);
		EXPECT_FALSE(m_Medium->IsInactive());		// a spawn wakes its medium
		m_Updater->SpawnStream(time, ids, seeds);
		c = Pending(m_Updater);
		EXPECT_EQ(c.m_Times.Count(), 2u);
		EXPECT_EQ(c.m_Seeds.Count(), 2u);
		EXPECT_EQ(c.m_Times[1], 0.25f);
		EXPECT_EQ(c.m_Seeds[1], 7u);
		// A request without seed ends the prefix: later seeds are not stored.
		m_Updater->SpawnStream(time, ids, TStridedMemoryView<const u32>());
		// Storing this seed would put it at index 2, where it would be read as the seed of the
		// third request, which came without one. So four requests keep two seeds.
		m_Updater->SpawnStream(time, ids, seeds);
		c = Pending(m_Updater);
		EXPECT_EQ(c.m_Times.Count(), 4u);
		EXPECT_EQ(c.m_Seeds.Count(), 2u);
		// A time without an effect ID is not a request.
		const float	times[2] = { 0.1f, 0.2f };
		// Two times meet one ID, so only the pair at index 0 is taken and the count goes from 4 to
		// 5.
		m_Updater->SpawnStream(TStridedMemoryView<const float>(times, 2), ids, TStridedMemoryView<const u32>());
		EXPECT_EQ(Pending(m_Updater).m_Times.Count(), 5u);
		EXPECT_EQ(m_World->m_Instances[0]->Refs(), 5u);

		// A fresh updater given no seed keeps none; the stream moves to a new
		// updater with its references.
		TRefPtr<CParticleUpdater_CPU>	fresh = Mem::New<CParticleUpdater_CPU>(nullptr, m_Medium);
		fresh->SpawnStream(time, ids, TStridedMemoryView<const u32>());
		EXPECT_EQ(Pending(fresh.Get()).m_Seeds.Count(), 0u);
		// The moved stream takes the place of what the target held: fresh had one request of its
		// own, yet ends with 5, not 6. The seed prefix of 2 moves along unchanged.
		m_Updater->_TransferSpawnStream(fresh.Get());
		EXPECT_EQ(m_Updater->PendingSpawnCount(), 0u);
		c = Pending(fresh.Get());
		EXPECT_EQ(c.m_Times.Count(), 5u);
		EXPECT_EQ(c.m_Seeds.Count(), 2u);
		// Clearing gives back the references of the requests still pending, here the five taken at
		// the start.
		fresh->Clear();
		EXPECT_EQ(m_World->m_Instances[0]->Refs(), 0u);
	}

	// Requests of killed instances go with their references; when all go,
	// nothing is spawned.
	TEST_F(UpdaterBase, SpawnDropsTheRequestsOfKilledInstances)
	{
		const CEffectID	killed = m_World->Register(), kept = m_World->Register();
		// Unlike a bare SpawnStream call, this helper also accounts for the references: three
		// requests for the killed instance, then two for the kept one, all in the same pending
		// stream.
		m_World->Spawn(0, killed, 3, 0.001f, 0);
		m_World->Spawn(0, kept, 2, 0.001f, 10);
		CEffectInstanceData	&data = m_World->m_Collection->EffectData();
		// Set directly in the read generation, so the spawn step sees the kill without a frame in
		// between.
		data.ReadGeneration().SetStateBits(killed, StateDataBit_KillSwitch);
		Threads::SThreadContext	context(nullptr, 0);
		m_Updater->Spawn(context, nullptr, SUpdateSimArgs());
		EXPECT_EQ(m_Updater->PendingSpawnCount(), 0u);
		// Counts the spawns that reach the recording updater. Of five requests three are dropped
		// and two go on together, as one call.
		EXPECT_EQ(m_Updater->m_SpawnPendings, 1u);
		EXPECT_EQ(m_World->m_Instances[0]->Refs(), 0u);
		EXPECT_EQ(m_World->m_Instances[1]->Refs(), 2u);		// its two newborns
		EXPECT_EQ(m_World->Storage(0)->SpawnStream(m_World->Storage(0)->SpawnIndex()).ParticleCount(), 2u);

		// Now every pending request belongs to the killed instance, so the counter stays at 1
		// while the two references are still given back.
		m_World->Spawn(0, killed, 2, 0.001f, 0);
		m_Updater->Spawn(context, nullptr, SUpdateSimArgs());
		EXPECT_EQ(m_Updater->m_SpawnPendings, 1u);
		EXPECT_EQ(m_World->m_Instances[0]->Refs(), 0u);
	}

	TEST_F(UpdaterBase, UniformEffectTimeScale)
	{
		const CEffectID	a = m_World->Register(), b = m_World->Register();
		{
			CEffectInstanceData	&data = m_World->m_Collection->EffectData();
			TReadLockScope<CEffectInstanceData>	lock(data);
			data.SetTimeScale(a, 2.0f);
		}
		m_World->Frame(0.0f);		// the rows reach the read generation
		const CEffectID	same[3] = { a, a, a }, mixed[2] = { a, b };
		// Starts at 0 so that reading 1.0 afterwards proves the call wrote its result.
		float	scale = 0.0f;
		// A layer without effect time scales answers 1.0 for anything.
		EXPECT_TRUE(m_Updater->UniformEffectTimeScale(TStridedMemoryView<const CEffectID>(), scale));
		EXPECT_EQ(scale, 1.0f);
		// Marks the layer as using effect time scales. The updater looks at the declaration on
		// each call, so the change counts even though the medium already exists.
		m_Layer->m_Declaration.m_FeatureFlags |= 4u;
		// An empty range has no scale to report once the feature is on, so the same call that
		// succeeded above now fails.
		EXPECT_FALSE(m_Updater->UniformEffectTimeScale(TStridedMemoryView<const CEffectID>(), scale));
		EXPECT_TRUE(m_Updater->UniformEffectTimeScale(TStridedMemoryView<const CEffectID>(same, 3), scale));
		EXPECT_EQ(scale, 2.0f);
		// Instance b was never given a scale and stands at 1.0 against 2.0 for a, so no single
		// value fits the range. A caller then needs one value per particle, which
		// GatherEffectTimeScales writes in the order of the IDs.
		EXPECT_FALSE(m_Updater->UniformEffectTimeScale(TStridedMemoryView<const CEffectID>(mixed, 2), scale));
		float	out[2] = {};
		m_Updater->GatherEffectTimeScales(TStridedMemoryView<const CEffectID>(mixed, 2), TMemoryView<float>(out, 2));
		EXPECT_EQ(out[0], 2.0f);
		EXPECT_EQ(out[1], 1.0f);
	}

	// The automatic manager: the GPU hint falls back to the CPU, quietly
	// unless a fallback hook forced it; without a CPU manager nothing is made.
	TEST_F(UpdaterBase, AutomaticManagerChoices)
	{
		TRefPtr<CParticleUpdateManager_Auto>	automatic = CParticleUpdateManager_Auto::Create();
		ASSERT_NE(automatic, nullptr);
		ASSERT_NE(automatic->CPUManager(), nullptr);
		EXPECT_EQ(automatic->GPUManager(), nullptr);
		EXPECT_EQ(automatic->CreateStorage(), nullptr);
		// The automatic manager hands the collection on to its CPU manager, which needs it for the
		// mediums it will serve.
		automatic->SetCollection(m_World->m_Collection.Get());
		EXPECT_EQ(automatic->CPUManager()->Collection(), m_World->m_Collection.Get());
		TRefPtr<CParticleDescriptor>	gpu = PlainLayer();
		gpu->LayerName = CString("qw_gpu");
		gpu->SetSimulationPreferences(CParticleDescriptor::SimLocation_GPU, 32, 0);
		PParticleMedium	medium = Mem::New<CParticleMedium>(m_World->m_Collection.Get());
		{
			CMessageStream		messages;
			PParticleUpdater	updater = automatic->CreateUpdater(medium.Get(), gpu->m_Declaration, gpu.Get(), messages);
			ASSERT_NE(updater, nullptr);
			EXPECT_EQ(updater->UpdaterClass(), CStringId("CPU"));
			EXPECT_EQ(messages.Count(), 0u);
		}
		{
			SCollectionHook	&hook = m_World->m_Collection->m_GPUFallbackHooks[0];
			// A hook that returns true forces the fallback. The updater is still made, but an info
			// message now names the layer.
			hook.m_Invoker = [](const SCollectionHook &, void *) { return true; };
			CMessageStream		messages;
			EXPECT_NE(automatic->CreateUpdater(medium.Get(), gpu->m_Declaration, gpu.Get(), messages), nullptr);
			ASSERT_EQ(messages.Count(), 1u);
			EXPECT_EQ(messages[0].m_Level, s32(CMessageStream::Level_Info));
			EXPECT_STREQ(messages[0].m_Text.Data(), "Medium \"qw_gpu\" is forced to fallback on CPU.");
			// An empty hook puts the slot back as it was, so the forced fallback ends with this
			// block.
			hook = SCollectionHook();
		}
		{
			// Built with New instead of Create, the manager has no CPU manager to fall back on.
			// The result is null and one error naming the layer.
			TRefPtr<CParticleUpdateManager_Auto>	bare = Mem::New<CParticleUpdateManager_Auto>();
			CMessageStream		messages;
			EXPECT_EQ(bare->CreateUpdater(medium.Get(), gpu->m_Declaration, gpu.Get(), messages), nullptr);
			ASSERT_EQ(messages.Count(), 1u);
			EXPECT_EQ(messages[0].m_Level, s32(CMessageStream::Level_Error));
			EXPECT_STREQ(messages[0].m_Text.Data(), "There is no default update-manager. Failed creating medium \"qw_gpu\"");
		}
	}

	TEST_F(UpdaterBase, CreationListenersAndRemapperRegistrations)
	{
		struct SSeen { std::vector<CParticleUpdateManager_CPU*> m_Managers; u32 m_Registrations = 0; };
		// Static because the registration callback receives only the manager and captures nothing,
		// so it can reach the counter no other way. The listener gets the same object through its
		// void pointer.
		static SSeen	s_Seen;
		// A static outlives the test, so it is emptied here in case the test is run again in the
		// same process.
		s_Seen = SSeen();
		SCPUManagerCreationListener	listener;
		listener.m_Object = &s_Seen;
		listener.m_Function = [](void *o, CParticleUpdateManager_CPU *m) { static_cast<SSeen*>(o)->m_Managers.push_back(m); };
		const CParticleUpdateManager_CPU::FRemapperRegistration	registration = [](CParticleUpdateManager_CPU *) { ++s_Seen.m_Registrations; };
		ASSERT_TRUE(UpdateManagers::AddCPUManagerCreationListener(listener));
		ASSERT_TRUE(CParticleUpdateManager_CPU::AddRemapperRegistration(registration));
		PParticleUpdateManager_CPU	manager = CParticleUpdateManager_CPU::Create();
		ASSERT_NE(manager, nullptr);
		EXPECT_TRUE(manager->HasRemapperTable());
		ASSERT_EQ(s_Seen.m_Managers.size(), 1u);
		EXPECT_EQ(s_Seen.m_Managers[0], manager.Get());
		EXPECT_EQ(s_Seen.m_Registrations, 1u);
		EXPECT_TRUE(UpdateManagers::RemoveCPUManagerCreationListener(listener));
		// The first removal already took the entry out, so a second one finds nothing and says so.
		EXPECT_FALSE(UpdateManagers::RemoveCPUManagerCreationListener(listener));
		EXPECT_TRUE(CParticleUpdateManager_CPU::RemoveRemapperRegistration(registration));
		// With both entries removed, another manager must leave the two counts at 1.
		CParticleUpdateManager_CPU::Create();
		EXPECT_EQ(s_Seen.m_Managers.size(), 1u);
		EXPECT_EQ(s_Seen.m_Registrations, 1u);
	}

	// The GPU stage jobs come from their pools and, launched, only release
	// the mediums they hold; the bounded ones hold at most 32.
	TEST_F(UpdaterBase, GPUStageJobsReleaseTheirMediums)
	{
		// Neither zero nor the all-ones value selects a GPU manager, so both give null.
		EXPECT_EQ(CreateGPUUpdateManager(0), nullptr);
		EXPECT_EQ(CreateGPUUpdateManager(~0u), nullptr);
		// The baseline for the checks below: each AddMedium takes one reference, even when the
		// same medium is added again.
		const u32	refs = m_Medium->RefCount();
		Threads::SThreadContext	context(nullptr, 0);
		{
			TRefPtr<CSimStageTaskGPU_MainEvolve>	job = CSimStageTaskGPU_MainEvolve::Pool().Take();
			ASSERT_NE(job, nullptr);
			EXPECT_EQ(job->JobName(), CStringView("CSimStageTaskGPU_MainEvolve"));
			// Forty goes past the limit of 32 that the bounded jobs have, which shows that this
			// job has no such limit.
			for (u32 i = 0; i < 40; ++i)
				ASSERT_TRUE(job->AddMedium(m_Medium));
			EXPECT_EQ(m_Medium->RefCount(), refs + 40);
			job->Launch(context);
			EXPECT_EQ(job->MediumCount(), 0u);
			EXPECT_EQ(m_Medium->RefCount(), refs);
		}
		const char	*names[2] = { "CSimStageTaskGPU_NewbornEvolve", "CSimStageTaskGPU_PostUpdate" };
		TRefPtr<CSimStageTaskGPU_Bounded>	jobs[2] = { CSimStageTaskGPU_NewbornEvolve::Pool().Take(), CSimStageTaskGPU_PostUpdate::Pool().Take() };
		for (u32 j = 0; j < 2; ++j)
		{
			ASSERT_NE(jobs[j], nullptr);
			EXPECT_EQ(jobs[j]->JobName(), CStringView(names[j]));
			for (u32 i = 0; i < CSimStageTaskGPU_Bounded::kMaxMediums; ++i)
				ASSERT_TRUE(jobs[j]->AddMedium(m_Medium));
			// The refused 33rd medium must not leave a reference behind, so the count stays at
			// refs + 32.
			EXPECT_FALSE(jobs[j]->AddMedium(m_Medium));
			EXPECT_EQ(m_Medium->RefCount(), refs + 32);
			jobs[j]->Launch(context);
			EXPECT_EQ(jobs[j]->MediumCount(), 0u) << names[j];
			EXPECT_EQ(m_Medium->RefCount(), refs) << names[j];
			// Launching an empty job does nothing.
			jobs[j]->Launch(context);
		}
		// Dropped unlaunched, a job gives its mediums back on its way to the pool.
		TRefPtr<CSimStageTaskGPU_PostUpdate>	unlaunched = CSimStageTaskGPU_PostUpdate::Pool().Take();
		ASSERT_TRUE(unlaunched->AddMedium(m_Medium));
		// This was the last reference to the job, so the job goes back to its pool and has to let
		// go of the medium there.
		unlaunched = nullptr;
		EXPECT_EQ(m_Medium->RefCount(), refs);
	}

	TEST_F(UpdaterBase, GPUManagerUploadChecks)
	{
		// The smallest concrete GPU manager: its overrides do nothing or return null, so the tests
		// reach the upload functions of the base class.
		class CShellManager : public CParticleUpdateManager_GPU
		{
		public:
			CShellManager() : CParticleUpdateManager_GPU(CStringId("GPU")) {}
			void	Clear() override {}
			void	Clean() override {}
			void	PreUpdate() override {}
			PParticleUpdater	CreateUpdater(CParticleMedium *, const SParticleDeclaration &, const CParticleDescriptor *, CMessageStream &) override { return nullptr; }
			TRefPtr<CParticleStorage>	CreateStorage() override { return nullptr; }
		};
		static std::vector<std::string>	s_Failed;
		s_Failed.clear();
		const Assert::FHandler	previous = Assert::Handler();
		// Records the text of the failed expression so the test can go on and compare it. The
		// handler captures nothing, hence the static list.
		Assert::SetHandler([](const char *, const char *, u32, const char *failed, const char *, const char *) { s_Failed.push_back(failed); return 2; });
		TRefPtr<CShellManager>	manager = Mem::New<CShellManager>();
		// Aligned to 16 so the offsets decide the outcome: buffer + 4 is misaligned, buffer + 16
		// is aligned again.
		alignas(16) u8	buffer[32] = {};
		struct SCase { bool m_Owner; void *m_Dst; bool m_Uploads; const char *m_Failed; };
		const SCase	cases[] =
		{
			{ false, buffer, false, "m_Owner != null && dst != null" },
			{ true, nullptr, false, "m_Owner != null && dst != null" },
			{ true, buffer + 4, false, "Mem::IsAligned<0x10>(dst)" },
			{ true, buffer + 16, true, nullptr },
		};
		for (const SCase &c : cases)
		{
			manager->SetCollection(c.m_Owner ? m_World->m_Collection.Get() : nullptr);
			s_Failed.clear();
			EXPECT_EQ(manager->UpdateEffectTransforms(c.m_Dst), c.m_Uploads);
			EXPECT_EQ(manager->UpdateEffectStateData(c.m_Dst), c.m_Uploads);
			EXPECT_EQ(manager->UpdateEffectLodBiases(c.m_Dst), c.m_Uploads);
			// View data is refused even with a good owner and destination, but then without an
			// assertion.
			EXPECT_FALSE(manager->UpdateViewData(c.m_Dst));
			// Each of the four calls stops at its first failed check, so a bad case records four
			// equal texts and the good one none.
			EXPECT_EQ(s_Failed.size(), c.m_Failed != nullptr ? 4u : 0u);
			for (const std::string &f : s_Failed)
				EXPECT_EQ(f, c.m_Failed);
		}
		Assert::SetHandler(previous);
		// No instance is registered in this world, so even the uploads that succeed leave the
		// buffer untouched.
		for (const u8 b : buffer)
			EXPECT_EQ(b, 0u);
	}
}
