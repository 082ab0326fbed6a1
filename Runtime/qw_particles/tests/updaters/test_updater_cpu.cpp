// The CPU updater: the task graph of a launch, its queries and call
// context, the spawn, death and kill steps, the set-up of its bindings and
// its answer to edits, and the seeding of per-particle random contexts.
#include "updaters_recording.h"
#include "../effect/instance_test_world.h"

#include "ps_descriptor_spatial.h"
#include "ps_updater_cpu_kick_event.h"
#include "ps_page_pool.h"
#include "ps_samplers_curve.h"
#include "eu_particle_random.h"
#include "kr_call_context.h"
#include "kr_scheduler.h"
#include "kr_thread_pool.h"
#include "qw_failing_alloc.h"
#include "qw_test_env.h"

#include <cmath>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

namespace
{
	using namespace Flarewisp;
	using namespace QwUpdatersTest;

	class CPUUpdater : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Libraries.m_Ok);
			ASSERT_TRUE(m_S.InitInstalled({ { "Position", BaseType_Float3 }, { "Velocity", BaseType_Float3 } }));
		}

		// A world of one plain layer of the default manager, in pages of 32
		// particles or of `pageCapacity` (see StorageHintForCapacity).
		CWorld	*PlainWorld(u32 stages = 1, u32 pageCapacity = 32)
		{
			m_World.reset(new CWorld());
			m_World->m_Descriptors.push_back(PlainLayer(stages));
			if (pageCapacity != 32)
				m_World->m_Descriptors.back()->SetSimulationPreferences(CParticleDescriptor::SimLocation_CPU, StorageHintForCapacity(pageCapacity), 0);
			CParticleMedium	*medium = m_World->m_Collection->FindOrCreateCompatibleMedium(m_World->m_Descriptors.back().Get());
			EXPECT_NE(medium, nullptr);
			m_World->m_Mediums.push_back(medium);
			return m_World.get();
		}

		// n particles of `id` in the main stream, in pages of 32.
		void	AddParticles(CEffectID id, u32 n)
		{
			CParticleStream_MainMemory	&main = *m_World->Storage(0)->MainStream();
			while (n > 0)
			{
				SParticleRange	range;
				main.AllocateParticlesIFP(range, n, 0);
				ASSERT_NE(range.m_Count, 0u);
				CEffectID	*ids = reinterpret_cast<CEffectID*>(range.m_Page->StreamData(range.m_Page->StreamId(CStringId("EffectID"))));
				for (u32 i = 0; i < range.m_Count; ++i)
					ids[range.m_FirstIndex + i] = id;
				m_World->m_Collection->IncrementEffectIDRefs(id, range.m_Count, true);
				n -= range.m_Count;
			}
		}

		// A page of n newborns, every stream 0, in the receiving spawn stream.
		CParticlePage	*NewbornPage(u32 n)
		{
			CParticleStream_MainMemory	&receiving = m_World->Storage(0)->SpawnStream(m_World->Storage(0)->SpawnIndex());
			receiving.LockPages();
			const PParticlePage	page = receiving.CreatePage(true);
			receiving.UnlockPages();
			if (page == nullptr || page->AllocateParticles(n) == kInvalidIndex)
				return nullptr;
			for (const SParticleStreamField &field : page->StreamsForWriting())
			{
				if (field.m_Stride != 0 && field.m_Data != nullptr)
					memset(field.m_Data, 0, u64(n) * field.m_Stride);
			}
			receiving._AddParticleCount(n);
			return page.Get();
		}

		// The newborn begin task over the storage's newborns, launched here
		// (its end task does not merge them).
		void	EvolveNewborns(Threads::CAbstractPool *pool)
		{
			TRefPtr<CParticleTask_EvolveNewbornsBegin>	begin = CParticleTask_EvolveNewbornsBegin::Pool().Take();
			TRefPtr<CParticleTask_EvolveNewbornsEnd>	end = CParticleTask_EvolveNewbornsEnd::Pool().Take();
			ASSERT_TRUE(begin != nullptr && end != nullptr);
			end->Setup(m_World->Updater(0), m_World->Storage(0), false);
			ASSERT_TRUE(begin->Setup(m_World->Updater(0), m_World->Storage(0), nullptr, SUpdateSimArgs(), end.Get()));
			Threads::SThreadContext	context(pool, 0);
			begin->Launch(context);
			end->RemoveDependentRefAndSubmit(Threads::PAbstractPool(pool), &context);
		}

		// Runs what the pool was handed, and what those jobs hand it in turn.
		static void	RunRecorded(CRecordingPool &pool)
		{
			Threads::SThreadContext	context(&pool, 0);
			for (size_t j = 0; j < pool.m_Jobs.size(); ++j)
			{
				const PAsynchronousJob	job = pool.m_Jobs[j];
				job->Launch(context);
			}
			pool.m_Jobs.clear();
		}

		CUpdaterLibraries				m_Libraries;
		QwScriptsTest::CScriptHarness	m_S;
		std::unique_ptr<CWorld>			m_World;
	};

	// The tasks a launch makes: what the pool is handed at once, and what
	// waits for what.
	TEST_F(CPUUpdater, LaunchGraph)
	{
		CWorld	&w = *PlainWorld();
		CParticleUpdater_CPU	*updater = w.Updater(0);
		TRefPtr<CRecordingPool>	pool = Mem::New<CRecordingPool>();
		TRefPtr<CTestJob>		post = Mem::New<CTestJob>();
		SUpdateSyncJobs			sync;
		sync.m_PostUpdateJob = post;
		auto	launch = [&](const SUpdateSyncJobs &y)
		{
			pool->m_Jobs.clear();
			CUpdateLauncherJobSink	sink(Threads::PAbstractPool(pool.Get()));
			updater->UpdateLaunchAsync(SUpdateSimArgs(), w.Storage(0), sink, y);
			sink.Flush();
		};
		auto	dependents = [](const CAsynchronousJob &job)
		{
			std::vector<const CAsynchronousJob*>	out;
			for (const PAsynchronousJob &d : job.Dependents().View())
				out.push_back(d.Get());
			return out;
		};

		// Nothing to do: no task at all.
		launch(sync);
		EXPECT_TRUE(pool->m_Jobs.empty());
		EXPECT_EQ(updater->ActiveTaskCount(), 0u);

		// Spawns into an empty stream: the spawn task goes out, the begin task
		// waits for it and merges through the end task itself; no stream end.
		const CEffectID	id = w.Register();
		w.Spawn(0, id, 1, 0.01f, 1);
		EXPECT_TRUE(updater->HasParticles());		// one request, an empty storage
		launch(sync);
		ASSERT_EQ(pool->m_Jobs.size(), 1u);
		const CAsynchronousJob	&spawn = *pool->m_Jobs[0];
		EXPECT_EQ(spawn.JobName(), CStringView("CParticleTask_Spawn"));
		const std::vector<const CAsynchronousJob*>	afterSpawn = dependents(spawn);
		ASSERT_EQ(afterSpawn.size(), 2u);
		EXPECT_EQ(afterSpawn[0], post.Get());
		EXPECT_EQ(afterSpawn[1]->JobName(), CStringView("CParticleTask_EvolveNewbornsBegin"));
		const CParticleTask_EvolveNewbornsBegin	*begin = static_cast<const CParticleTask_EvolveNewbornsBegin*>(afterSpawn[1]);
		ASSERT_NE(begin->m_EndTask, nullptr);
		EXPECT_TRUE(begin->m_EndTask->m_MergeNewborns);
		EXPECT_EQ(dependents(*begin->m_EndTask), (std::vector<const CAsynchronousJob*>{ post.Get() }));
		pool->m_Jobs.clear();
		updater->Clear();

		// Particles and nothing to spawn: one page task per non-empty page,
		// each ahead of the stream's end, which launches the newborn update
		// itself (stage count 0); the update number advances by one.
		AddParticles(id, 40);
		const u32	number = updater->UpdateNumber();
		launch(sync);
		EXPECT_EQ(updater->UpdateNumber(), number + 1);
		ASSERT_EQ(pool->m_Jobs.size(), 2u);
		for (const PAsynchronousJob &job : pool->m_Jobs)
			EXPECT_EQ(job->JobName(), CStringView("CParticleTask_EvolvePage"));
		const std::vector<const CAsynchronousJob*>	afterPage = dependents(*pool->m_Jobs[0]);
		ASSERT_EQ(afterPage.size(), 1u);
		EXPECT_EQ(afterPage[0]->JobName(), CStringView("CParticleTask_EvolveStreamEnd"));
		EXPECT_TRUE(static_cast<const CParticleTask_EvolveStreamEnd*>(afterPage[0])->m_LaunchFollowUp);
		EXPECT_FALSE(static_cast<const CParticleTask_EvolvePage*>(pool->m_Jobs[0].Get())->m_LaunchInline);		// not a lone page 0
		pool->m_Jobs.clear();

		// With stage jobs, the spawn makes the first of them wait, not P.
		SUpdateSyncJobs	staged;
		staged.m_PostUpdateJob = post;
		staged.m_StageSyncJobs.PushBack(CAsynchronousJob_SimStageInBetweenUpdate::Pool().Take());
		w.Spawn(0, id, 1, 0.01f, 2);
		launch(staged);
		const CAsynchronousJob	*spawnTask = nullptr;
		for (const PAsynchronousJob &job : pool->m_Jobs)
			spawnTask = job->JobName() == CStringView("CParticleTask_Spawn") ? job.Get() : spawnTask;
		ASSERT_NE(spawnTask, nullptr);
		EXPECT_EQ(dependents(*spawnTask)[0], staged.m_StageSyncJobs[0].Get());
		pool->m_Jobs.clear();
		staged.Clear();
		updater->Clear();
	}

	TEST_F(CPUUpdater, AssetCallContextAndAnnotation)
	{
		QwParticlesTest::CScratchFile	file("tests/qw_updater_asset_with_a_rather_long_directory_name/layer.qwfx");
		TRefPtr<CParticleEffect>	effect = file.New<CParticleEffect>();
		static std::string	s_Seen;
		s_Seen.clear();
		std::vector<SLayerSpec>	specs(1);
		specs[0].m_Spawn = "self.invLife = 1.0;";
		specs[0].m_NativeSpawn = [](CParticleEvaluationContext &)
		{
			const CCallContext::SValue	top = CCallContext::TopValue(CCurrentThread::ThreadID());
			s_Seen.assign(top.m_Data != nullptr ? top.m_Data : "", top.m_Length);
		};
		TRefPtr<CNativeManager>	manager = CNativeManager::Create();
		CWorld	w(PParticleUpdateManager(manager.Get()));
		std::string	failure;
		TRefPtr<CParticleDescriptor>	d = BuildLayer(m_S, specs[0], failure);
		ASSERT_NE(d, nullptr) << failure;
		d->m_Effect = effect.Get();
		manager->AddLayer(d.Get(), &specs[0]);
		w.m_Descriptors.push_back(d);
		w.m_Mediums.push_back(w.m_Collection->FindOrCreateCompatibleMedium(d.Get()));
		ASSERT_NE(w.Medium(0), nullptr);
		w.Spawn(0, w.Register(), 1, 0.01f, 1);
		w.Frame(0.01f);
		const std::string	path = file.Get()->Path().Data();
		EXPECT_EQ(s_Seen, path);
		char	note[64];
		CParticleUpdater_CPU::AssetAnnotation(w.Updater(0), note);
		EXPECT_EQ(std::string(note), path.substr(path.size() - 63));
		CParticleUpdater_CPU::AssetAnnotation(nullptr, note);
		EXPECT_STREQ(note, "<error>");
	}

	// Three requests of an instance scaled 2.0: one scale for the chunk.
	TEST_F(CPUUpdater, SpawnStepScalesAndExhaustion)
	{
		static TStridedMemoryView<const float>	s_Scales;
		static float	s_Scale = 0.0f;
		std::vector<SLayerSpec>	specs(1);
		specs[0].m_Spawn = "self.invLife = 1.0;";
		specs[0].m_UsesTimeScales = true;
		specs[0].m_NativeSpawn = [](CParticleEvaluationContext &ctx)
		{
			s_Scales = ctx.m_TimeScales;
			s_Scale = ctx.m_TimeScales[0];
		};
		TRefPtr<CNativeManager>	manager = CNativeManager::Create();
		CWorld	w(PParticleUpdateManager(manager.Get()));
		std::string	failure;
		ASSERT_TRUE(w.AddLayer(m_S, specs[0], failure)) << failure;
		const CEffectID	id = w.Register();
		{
			TReadLockScope<CEffectInstanceData>	lock(w.m_Collection->EffectData());
			w.m_Collection->EffectData().SetTimeScale(id, 2.0f);
		}
		w.Frame(0.0f);
		w.Spawn(0, id, 3, 0.001f, 1);
		w.Frame(0.01f);
		EXPECT_EQ(s_Scales.Stride(), 0u);
		EXPECT_EQ(s_Scales.Count(), 3u);
		EXPECT_EQ(s_Scale, 2.0f);
		EXPECT_EQ(w.ParticleCount(0), 3u);

		// A storage that gives no particle: the requests go with their holds.
		CWorld	&plain = *PlainWorld();
		// (one particle above the 1 MiB a page may hold).
		TRefPtr<CParticleDescriptor>	layoutless = PlainLayer();
		SParticleStreamDef::SStream	huge;
		huge.m_StorageSize = CParticleStream_MainMemory::kMaxAllocSize + 16;
		huge.m_NameId = CStringId("qw_huge");
		ASSERT_NE(layoutless->m_StreamDef->m_Streams.PushBack(huge), kInvalidIndex);
		plain.m_Descriptors.push_back(layoutless);
		plain.m_Mediums[0] = plain.m_Collection->FindOrCreateCompatibleMedium(layoutless.Get());
		const CEffectID	lost = plain.Register();
		plain.Spawn(0, lost, 3, 0.001f, 1);
		plain.Frame(0.01f);
		EXPECT_EQ(plain.Updater(0)->PendingSpawnCount(), 0u);
		EXPECT_EQ(plain.m_Collection->EffectInstance(lost), nullptr);
	}

	// A particle killed during the evolve of a layer that evolves on death:
	// L = 1 / (1 x 0.5) = 2, C = 0.75 x 2 + 0.1 = 1.6, window 2.0 - 1.6 = 0.4.
	TEST_F(CPUUpdater, DeathStepWindowAndTrash)
	{
		static float	s_Window = -1.0f;
		static float	s_LifeRatio = -1.0f;
		std::vector<SLayerSpec>	specs(1);
		specs[0].m_Stages = { "Position = Position + Velocity * scene.dt;" };
		specs[0].m_EvolveOnDeath = true;
		specs[0].m_NativeStages = { [](CParticleEvaluationContext &ctx)
		{
			s_Window = ctx.m_TimeWindowStart[0];
			s_LifeRatio = SLanes(ctx).Stream<float>("self.lifeRatio")[0];
		} };
		TRefPtr<CNativeManager>	manager = CNativeManager::Create();
		m_World.reset(new CWorld(PParticleUpdateManager(manager.Get())));
		std::string	failure;
		ASSERT_TRUE(m_World->AddLayer(m_S, specs[0], failure)) << failure;
		const CEffectID	id = m_World->Register();
		AddParticles(id, 1);
		CParticleStorage_MainMemory	*storage = m_World->Storage(0);
		CParticleStream_MainMemory	&main = *storage->MainStream();
		main.LockPages();
		CParticlePage	&page = *main.Pages()[0];
		main.UnlockPages();
		reinterpret_cast<float*>(page.StreamData(page.StreamId(CStringId("self.lifeRatio"))))[0] = 0.25f;
		reinterpret_cast<float*>(page.StreamData(page.StreamId(CStringId("self.invLife"))))[0] = 0.5f;
		const float	one = 1.0f, end = 0.1f, start = 2.0f;
		Threads::SThreadContext	context(nullptr, 0);
		m_World->Updater(0)->_ProcessDeadParticles(context, nullptr, storage, page, TStridedMemoryView<const float>(&end, 1, 0),
												   TStridedMemoryView<const float>(&start, 1, 0), TStridedMemoryView<const float>(&one, 1, 0), 0, 1,
												   CParticleUpdater_CPU::Location_Evolve, 0, SUpdateSimArgs());
		EXPECT_FLOAT_EQ(s_Window, 0.4f);
		EXPECT_EQ(s_LifeRatio, 1.0f);
		EXPECT_EQ(page.Count(), 0u);
		EXPECT_EQ(m_World->m_Instances[0]->Refs(), 0u);
	}

	TEST_F(CPUUpdater, KillSteps)
	{
		CWorld	&w = *PlainWorld();
		const CEffectID	a = w.Register(), b = w.Register();
		CParticleStream_MainMemory	&main = *w.Storage(0)->MainStream();
		SParticleRange	range;
		main.AllocateParticlesIFP(range, 4, 0);
		ASSERT_EQ(range.m_Count, 4u);
		CParticlePage	&page = *range.m_Page;
		CEffectID	*ids = reinterpret_cast<CEffectID*>(page.StreamData(page.StreamId(CStringId("EffectID"))));
		const CEffectID	pattern[4] = { a, b, a, b };
		memcpy(ids, pattern, sizeof(pattern));
		w.m_Collection->_IncrementEffectIDRefsIFN(TMemoryView<const CEffectID>(pattern, 4), true);
		w.m_Collection->KillEffectInstances(TMemoryView<const CEffectID>(&b, 1));
		w.Updater(0)->_KillAllPendingParticles(&page);
		ASSERT_EQ(page.Count(), 2u);
		EXPECT_EQ(ids[0], a);
		EXPECT_EQ(ids[1], a);
		EXPECT_EQ(w.m_Instances[1]->Refs(), 0u);

		// The instance switch marks the life ratio +infinity, the particle's own
		// (bit 7 of its meta data) exactly 1.0.
		float	*ratios = reinterpret_cast<float*>(page.StreamData(page.StreamId(CStringId("self.lifeRatio"))));
		u8		*meta = page.StreamData(page.StreamId(CStringId("self.metaData")));
		ratios[0] = ratios[1] = 0.5f;
		w.m_Collection->EffectData().ReadGeneration().SetStateBits(a, StateDataBit_KillSwitch);
		w.m_Collection->KillEffectInstances(TMemoryView<const CEffectID>(&a, 1));
		w.Updater(0)->_ProcessKillSwitches_Effect(page, page.Count());
		EXPECT_EQ(ratios[0], INFINITY);
		EXPECT_EQ(ratios[1], INFINITY);
		SParticleRange	more;
		main.AllocateParticlesIFP(more, 20, 20);
		ASSERT_EQ(more.m_Count, 20u);
		float	*moreRatios = reinterpret_cast<float*>(more.m_Page->StreamData(more.m_Page->StreamId(CStringId("self.lifeRatio"))));
		u8		*moreMeta = more.m_Page->StreamData(more.m_Page->StreamId(CStringId("self.metaData")));
		for (u32 i = 0; i < more.m_Page->Count(); ++i)
			moreRatios[i] = 0.5f;
		moreMeta[more.m_FirstIndex + 3] = 0x80;
		moreMeta[more.m_FirstIndex + 17] = 0x81;
		moreMeta[more.m_FirstIndex + 5] = 0x7F;
		w.Updater(0)->_ProcessKillSwitches_Particle(*more.m_Page, more.m_Page->Count());
		for (u32 i = 0; i < 20; ++i)
			EXPECT_EQ(moreRatios[more.m_FirstIndex + i], i == 3 || i == 17 ? 1.0f : 0.5f) << i;
		(void)meta;
		page.TrashFrom(0);
		more.m_Page->TrashFrom(0);
		w.m_Collection->DecrementEffectIDRefs(a, 2, true);
	}

	// A host thread appends to a page while its task works on the first
	// particles: the dead go with their references, the appended ones take
	// their slots and the stream's count stays the pages' sum.
	TEST_F(CPUUpdater, TrashKeepsParticlesAppendedMeanwhile)
	{
		CWorld	&w = *PlainWorld();
		const CEffectID	a = w.Register(), b = w.Register(), c = w.Register();
		CParticleStream_MainMemory	&main = *w.Storage(0)->MainStream();
		const struct { u32 m_Appended; std::vector<CEffectID> m_Left; }	cases[] =
		{
			{ 0, { a } },
			{ 2, { a, c, c } },			// fewer appended than dead
			{ 5, { a, c, c, c, c, c } },	// more: the last three fill the hole
		};
		for (const auto &test : cases)
		{
			SParticleRange	range;
			main.AllocateParticlesIFP(range, 4, 0);
			ASSERT_EQ(range.m_Count, 4u);
			CParticlePage	&page = *range.m_Page;
			const u32		idStream = page.StreamId(CStringId("EffectID"));
			const CEffectID	worked[4] = { a, b, b, b };
			memcpy(page.StreamData(idStream), worked, sizeof(worked));
			w.m_Collection->_IncrementEffectIDRefsIFN(TMemoryView<const CEffectID>(worked, 4), true);
			SParticleRange	appended;
			if (test.m_Appended != 0)
			{
				main.AllocateParticlesIFP(appended, test.m_Appended, test.m_Appended);
				ASSERT_EQ(appended.m_Page.Get(), &page);
				for (u32 i = 0; i < test.m_Appended; ++i)
					reinterpret_cast<CEffectID*>(page.StreamData(idStream))[appended.m_FirstIndex + i] = c;
			}
			w.Updater(0)->_TrashFrom(page, 1, 4);
			ASSERT_EQ(page.Count(), u32(test.m_Left.size())) << test.m_Appended;
			for (u32 i = 0; i < page.Count(); ++i)
				EXPECT_EQ(reinterpret_cast<const CEffectID*>(page.StreamData(idStream))[i], test.m_Left[i]) << test.m_Appended << " " << i;
			EXPECT_EQ(main.ParticleCount(), main.CountParticlesInPages());
			EXPECT_EQ(w.m_Instances[1]->Refs(), 0u);
			w.m_Collection->DecrementEffectIDRefs(a, 1, true);
			main.Clear();
		}
	}

	// A page task whose stage needs in every case a state its own mask lacks
	// leaves the trashing of its dead particles to a task that waits for it.
	TEST_F(CPUUpdater, PageTasksDeferTrashingToStatesTheirMaskLacks)
	{
		class CWaiter : public CAsynchronousJob
		{
		protected:
			void	_VirtualLaunch(Threads::SThreadContext &) override {}
		};
		class CNoPool : public Threads::CAbstractPool
		{
		public:
			void	SubmitTask(CAsynchronousJob *) override {}
		};
		CWorld	&w = *PlainWorld();
		SParticleImplementationCache::SWaitingStates	states;
		states.m_Slots[5] = 0x4;		// 'always' needs state bit 2
		w.m_Descriptors[0]->m_Implementation.m_WaitingStates.PushBack(states);
		const CEffectID	killed = w.Register(), kept = w.Register();
		CParticleStream_MainMemory	&main = *w.Storage(0)->MainStream();
		TRefPtr<CNoPool>	pool = Mem::New<CNoPool>();
		Threads::SThreadContext	thread(pool.Get(), 0u);
		SUpdateSimArgs	args;
		args.m_TimeArgs.m_Dt = 0.1f;
		for (const bool handSet : { false, true })
		{
			AddParticles(killed, 6);
			AddParticles(kept, 4);
			CParticlePage	&page = *main.Pages()[0];
			ASSERT_EQ(page.Count(), 10u);
			w.m_Collection->SetTrackedStateMask(0x4);
			w.m_Collection->ResetReachedStates();
			w.m_Collection->KillEffectInstances(TMemoryView<const CEffectID>(&killed, 1));
			TRefPtr<CWaiter>	waiter = Mem::New<CWaiter>();
			TRefPtr<CParticleTask_EvolvePage>	task = CParticleTask_EvolvePage::Pool().Take();
			ASSERT_NE(task, nullptr);
			task->Setup(w.Updater(0), waiter.Get(), w.Storage(0), page, args, CParticleUpdater_CPU::Location_Evolve, 0, 0, false, 0, 1, 1, nullptr);
			EXPECT_EQ(task->m_ReadyStateMask & 0x4, 0x4u);
			// The page's next pass, which records the count it finds.
			class CNextPass : public CAsynchronousJob
			{
			public:
				explicit CNextPass(const CParticlePage &page) : m_Page(page) {}
				const CParticlePage	&m_Page;
				std::atomic<u32>	m_Seen{ ~0u };
			protected:
				void	_VirtualLaunch(Threads::SThreadContext &) override { m_Seen = m_Page.Count(); }
			};
			TRefPtr<CNextPass>	next = Mem::New<CNextPass>(page);
			ASSERT_TRUE(next->AddDependency(task.Get()));
			task->m_NextPassJob = next.Get();
			if (handSet)
				task->m_ReadyStateMask = 0;
			task->Launch(thread);
			next->RemoveDependentRefAndSubmit(Scheduler::DefaultPool());
			Scheduler::DefaultPool()->WakeIfPending();
			if (!handSet)
				EXPECT_EQ(page.Count(), 4u);		// trashed in place
			else
			{
				// Dead particles stay until the state is reached, and the next
				// pass waits for them to go.
				EXPECT_EQ(page.Count(), 10u);
				EXPECT_EQ(w.m_Collection->PendingStateJobCount(), 1u);
				CCurrentThread::SleepMs(20);
				EXPECT_EQ(next->m_Seen.load(), ~0u);
				w.m_Collection->SetReachedStates(0x4);
			}
			for (u32 i = 0; i < 5000 && next->m_Seen.load() == ~0u; ++i)
				CCurrentThread::SleepMs(1);
			EXPECT_EQ(page.Count(), 4u);
			EXPECT_EQ(next->m_Seen.load(), 4u);
			EXPECT_EQ(main.ParticleCount(), main.CountParticlesInPages());
			w.m_Collection->SetTrackedStateMask(0);
			w.m_Collection->UpdateFence(CEvent::Infinite);
			main.Clear();
		}
	}
}

namespace
{
	using namespace Flarewisp;
	using namespace QwUpdatersTest;

	// The fan-out of a chained layer: a chain of one task per micro-update for
	// each page, handed out once built, its later passes run in place by the
	// thread that ends the pass before them, a lone page 0 run in place; when
	// a pass cannot get its tasks, what is chained runs, each chain ends at its
	// last built task and the end task still runs.
	TEST_F(CPUUpdater, EvolveStreamChainsAndAShortPool)
	{
		CWorld	&w = *PlainWorld();
		w.m_Descriptors[0]->SetMicroUpdates(3, true, 0.01f);
		CParticleUpdater_CPU	*updater = w.Updater(0);
		const TRefPtr<CRecordingPool>	pool = Mem::New<CRecordingPool>();
		const CEffectID	id = w.Register();
		SUpdateSimArgs	args;
		args.m_TimeArgs.m_Dt = 0.03f;
		const struct { u32 m_Particles; u32 m_FailAbove; }	cases[] =
		{
			{ 32, 0 },			// one page
			{ 64, 0 },			// two pages
			{ 3200, 32768 },	// 100 pages: 300 tasks, more than a pool page of 256 (new pool pages refused)
		};
		for (const auto &c : cases)
		{
			SCOPED_TRACE(c.m_Particles);
			AddParticles(id, c.m_Particles);
			const u32	P = c.m_Particles / 32;
			TRefPtr<CTestJob>	post = Mem::New<CTestJob>();
			SUpdateSyncJobs		sync;
			sync.m_PostUpdateJob = post;
			TRefPtr<CParticleTask_EvolveStreamEnd>	end = CParticleTask_EvolveStreamEnd::Pool().Take();
			ASSERT_NE(end, nullptr);
			end->Setup(updater, w.Storage(0), post.Get(), false, args);
			QwTest::CScopedCapture	log;
			{
				CScopedFailingAlloc	fail(c.m_FailAbove != 0 ? 0 : ~0u, c.m_FailAbove != 0 ? c.m_FailAbove : ~0ull);
				CUpdateLauncherJobSink	sink(Threads::PAbstractPool(pool.Get()));
				CParticleTask_EvolveStreamBegin::RunInline(updater, w.Storage(0), sync, args, end, 7, sink);
			}
			u32	warnings = 0;
			for (const std::string &text : log->Texts())
				warnings += text.find("no page tasks for pass") != std::string::npos ? 1 : 0;
			// The first pass only is out; each of its tasks leads a chain.
			ASSERT_EQ(pool->m_Jobs.size(), P);
			u32	chain = 0;
			for (const CAsynchronousJob *job = pool->m_Jobs[0].Get(); job != nullptr; ++chain)
			{
				const CParticleTask_EvolvePage	*task = static_cast<const CParticleTask_EvolvePage*>(job);
				EXPECT_EQ(task->m_Phase, 7 + chain);
				EXPECT_EQ(task->m_LaunchInline, chain != 0 || P == 1) << "pass " << chain << " runs where the pass before it ended";
				job = task->m_NextPassJob;
				EXPECT_TRUE(job == nullptr || job->JobName() == CStringView("CParticleTask_EvolvePage"));
			}
			if (c.m_FailAbove == 0)
			{
				EXPECT_EQ(chain, 3u);
				EXPECT_EQ(warnings, 0u);
			}
			else
			{
				EXPECT_GE(chain, 1u);
				EXPECT_LT(chain, 3u);
				EXPECT_EQ(warnings, 1u);
			}
			EXPECT_EQ(pool->m_Jobs[0]->m_LaunchInline, P == 1) << "a lone page 0 runs in place";
			// Everything built runs, then the end task and what waits for it:
			// the chains' heads from the pool, their later passes in place.
			end->RemoveDependentRefAndSubmit(Threads::PAbstractPool(pool.Get()));
			u32	pageRuns = 0;
			Threads::SThreadContext	context(pool.Get(), 0);
			for (size_t j = 0; j < pool->m_Jobs.size(); ++j)
			{
				const PAsynchronousJob	job = pool->m_Jobs[j];
				pageRuns += job->JobName() == CStringView("CParticleTask_EvolvePage") ? 1 : 0;
				job->Launch(context);
			}
			pool->m_Jobs.clear();
			EXPECT_EQ(pageRuns, P);
			EXPECT_EQ(end->State(), CAsynchronousJob::kStateRan);
			post->RemoveDependentRefAndSubmit(Threads::PAbstractPool(pool.Get()));
			EXPECT_EQ(pool->m_Jobs.size(), 1u) << "the post-update job is released";
			pool->m_Jobs.clear();
			w.Storage(0)->MainStream()->Clear();
		}
	}

	// A layer without sim stage builds no page task; its end task still runs.
	TEST_F(CPUUpdater, EvolveStreamWithoutStages)
	{
		CWorld	&w = *PlainWorld(0);
		AddParticles(w.Register(), 64);
		const TRefPtr<CRecordingPool>	pool = Mem::New<CRecordingPool>();
		SUpdateSyncJobs	sync;
		TRefPtr<CParticleTask_EvolveStreamEnd>	end = CParticleTask_EvolveStreamEnd::Pool().Take();
		ASSERT_NE(end, nullptr);
		end->Setup(w.Updater(0), w.Storage(0), nullptr, false, SUpdateSimArgs());
		{
			CUpdateLauncherJobSink	sink(Threads::PAbstractPool(pool.Get()));
			CParticleTask_EvolveStreamBegin::RunInline(w.Updater(0), w.Storage(0), sync, SUpdateSimArgs(), end, 0, sink);
		}
		EXPECT_TRUE(pool->m_Jobs.empty());
		end->RemoveDependentRefAndSubmit(Threads::PAbstractPool(pool.Get()));
		RunRecorded(*pool);
		EXPECT_EQ(end->State(), CAsynchronousJob::kStateRan);
		w.Storage(0)->MainStream()->Clear();
	}

	// The states a begin task waits for: every phase of the first page
	// positions, all bits from 8 pages on.
	TEST_F(CPUUpdater, EvolveStreamBeginReadyStateMask)
	{
		CWorld	&w = *PlainWorld();
		SParticleImplementationCache::SWaitingStates	states;
		for (u32 k = 1; k <= 4; ++k)
			states.m_Slots[k] = 1u << k;		// rate k needs bit k
		states.m_Slots[5] = 0x1;				// always bit 0
		w.m_Descriptors[0]->m_Implementation.m_WaitingStates.PushBack(states);
		const CEffectID	id = w.Register();
		SUpdateSyncJobs	sync;
		const struct { u32 m_Pages, m_Update, m_Mask; }	cases[] =
		{
			{ 0, 0, 0xFFFFFFFFu },
			{ 8, 0, 0xFFFFFFFFu },
			{ 9, 0, 0x3u },			// one phase: 0, rate 1
			{ 9, 1, 0x11u },		// phase 1: rate 4
			{ 10, 2, 0x1u },		// phases 2 and 3: rates 3 and 4 share no bit, always remains
		};
		u32	pages = 0;
		for (const auto &c : cases)
		{
			if (c.m_Pages > pages)
				AddParticles(id, 32 * (c.m_Pages - pages));
			pages = c.m_Pages;
			TRefPtr<CParticleTask_EvolveStreamBegin>	begin = CParticleTask_EvolveStreamBegin::Pool().Take();
			ASSERT_NE(begin, nullptr);
			ASSERT_TRUE(begin->Setup(w.Updater(0), w.Storage(0), sync, SUpdateSimArgs(), PParticleTask_EvolveStreamEnd(), c.m_Update));
			EXPECT_EQ(begin->ReadyStateMask(), c.m_Mask) << c.m_Pages << " pages, update " << c.m_Update;
		}
		w.Storage(0)->MainStream()->Clear();
	}

	// Page tasks with statistics on: each step's entry gets its time and
	// count; with the collect flag, the last pass hands every page to the
	// render stream being filled through the collection's storage hook.
	TEST_F(CPUUpdater, PageTasksTimeTheirStepsAndCollectOnTheLastPass)
	{
		struct SCollected
		{
			std::mutex	m_Lock;
			std::vector<std::pair<const CParticleStream_MainMemory*, u32>>	m_Calls;
		};
		static SCollected	collected;
		collected.m_Calls.clear();
		CWorld	&w = *PlainWorld(2);
		w.m_Collection->SetEnableStats(true);
		SCollectionHook	&hook = w.m_Collection->m_StorageHook;
		const SCollectionHook	defaultHook = hook;
		hook.m_Invoker = [](const SCollectionHook &, void *arguments)
		{
			const SPageCollectHookArgs	&args = *static_cast<const SPageCollectHookArgs*>(arguments);
			std::lock_guard<std::mutex>	lock(collected.m_Lock);
			collected.m_Calls.push_back({ args.m_RenderStream, args.m_Tag == 0 ? args.m_Range.m_Count : ~0u });
			return true;
		};
		AddParticles(w.Register(), 40);		// pages of 32 and 8
		w.Medium(0)->Activate();
		CParticleStorage_MainMemory	&storage = *w.Storage(0);
		const CParticleStream_MainMemory	*filled = &storage.CurrentRenderStream();
		SUpdateTimeArgs	args;
		args.m_Dt = 0.01f;
		args.m_TotalTime = 0.01;
		args.m_Collect = true;
		w.m_Collection->Update(args);
		w.m_Collection->UpdateFence(CEvent::Infinite);
		using TCall = std::pair<const CParticleStream_MainMemory*, u32>;
		std::vector<TCall>	calls = collected.m_Calls;
		std::sort(calls.begin(), calls.end(), [](const TCall &a, const TCall &b) { return a.second < b.second; });
		EXPECT_EQ(calls, (std::vector<TCall>{ { filled, 8u }, { filled, 32u } })) << "the last pass only";

		SEvolveStatsReport	report;
		w.Medium(0)->Stats()->ComputeGlobalStats(report);
		EXPECT_EQ(report.m_ParticleCounts[1], 80u) << "two passes of 40";
		const struct { u32 m_Entry; float m_Count; }	entries[] =
		{
			{ 12, 80.0f },						// two passes built over 40 particles
			{ 13, 40.0f }, { 14, 40.0f }, { 15, 40.0f }, { 16, 0.0f },		// stage 0 only, nothing died
			{ 17, 80.0f },						// both stages' programs
			{ 11, 80.0f },						// the page tasks (the end task counts none)
		};
		for (const auto &e : entries)
		{
			EXPECT_EQ(report.m_Entries[e.m_Entry].m_Count, e.m_Count) << e.m_Entry;
			EXPECT_GT(report.m_Entries[e.m_Entry].m_Cycles, 0.0f) << e.m_Entry;
		}
		EXPECT_GE(report.m_Entries[0].m_Count, 80.0f);

		// Without the flag nothing is collected.
		w.Frame(0.01f);
		EXPECT_EQ(collected.m_Calls.size(), 2u);
		hook = defaultHook;
	}

	// The spawn step and the newborn tasks time themselves too, and the end
	// of an evolve times its steps into the entries of its stream: the
	// newborns' twins (3 to 10) of the main stream's (14 to 21). Five kinds of
	// particle, eight of each: infinite lives (dead at their first advance),
	// killed by the newborns' stage, dead of age in the second update, killed
	// by the main stream's stage in it, and survivors. Then the spawns of a
	// layer that events feed.
	TEST_F(CPUUpdater, SpawnAndNewbornStepsAndDeathsAreTimed)
	{
		std::vector<SLayerSpec>	specs(1);
		specs[0].m_Spawn = "self.invLife = 1.0;";
		specs[0].m_Stages = { "Position = Position + Velocity * scene.dt;" };
		specs[0].m_NativeSpawn = [](CParticleEvaluationContext &ctx)
		{
			const SLanes	lanes(ctx);
			const float	kInvLives[5] = { INFINITY, 2.0f, 0.5f, 0.3f, 0.25f };
			float	*invLife = lanes.Stream<float>("self.invLife");
			const CUint2	*selfIDs = lanes.Stream<CUint2>("SelfID");
			for (u32 i = 0; i < lanes.Count(); ++i)
				invLife[i] = kInvLives[selfIDs[i].x() % 5];
		};
		specs[0].m_NativeStages = { [](CParticleEvaluationContext &ctx)
		{
			const SLanes	lanes(ctx);
			const float	doomed = ctx.m_Location == CParticleUpdater_CPU::Location_EvolveNewborns ? 2.0f : 0.3f;
			const float	*invLife = lanes.Stream<float>("self.invLife");
			for (u32 i = 0; i < lanes.Count(); ++i)
			{
				if (invLife[i] == doomed)
					lanes.Kill(i);
			}
		} };
		TRefPtr<CNativeManager>	manager = CNativeManager::Create();
		m_World.reset(new CWorld(PParticleUpdateManager(manager.Get())));
		CWorld	&w = *m_World;
		std::string	failure;
		ASSERT_TRUE(w.AddLayer(m_S, specs[0], failure)) << failure;
		w.m_Collection->SetEnableStats(true);
		w.Spawn(0, w.Register(), 40, 0.0001f, 1);
		struct SEntry { u32 m_Entry; float m_Count; };
		auto	check = [&w](std::initializer_list<SEntry> entries)
		{
			SEvolveStatsReport	report;
			w.Medium(0)->Stats()->ComputeGlobalStats(report);
			for (const SEntry &e : entries)
			{
				EXPECT_EQ(report.m_Entries[e.m_Entry].m_Count, e.m_Count) << e.m_Entry;
				EXPECT_GT(report.m_Entries[e.m_Entry].m_Cycles, 0.0f) << e.m_Entry;
			}
			EXPECT_GT(report.m_Entries[0].m_Cycles, 0.0f);
		};

		w.Frame(0.01f);
		ASSERT_EQ(w.ParticleCount(0), 24u);
		check({
			{ 1, 40.0f },				// the spawned requests
			{ 2, 40.0f + 24.0f },		// the begin task's newborns, the end task's merge
			{ 3, 40.0f + 32.0f },		// kill switches: every newborn, then the living at the end of the evolve
			{ 4, 40.0f },				// life ratios
			{ 5, 8.0f + 8.0f },			// dead of age, then killed by the stage
			{ 6, 32.0f },				// the stage over the living
			{ 7, 8.0f },				// the deaths of age
			{ 8, 8.0f },				// the deaths by kill switch
			{ 10, 24.0f },				// merged into the main stream
		});

		w.Frame(2.5f);
		ASSERT_EQ(w.ParticleCount(0), 8u);
		check({
			{ 14, 24.0f + 16.0f }, { 15, 24.0f }, { 16, 8.0f + 8.0f }, { 17, 16.0f },
			{ 18, 8.0f },				// dead of age
			{ 19, 8.0f },				// killed by the stage
		});

		// A layer only events spawn: the event generator times its spawns into
		// the layer's spawning entry, with the particles it spawned, as the
		// spawn step does for the parents that kick them (one child each).
		SLayerSpec	parent, child;
		parent.m_Stages = { nullptr };
		parent.m_NativeStages = { &TriggerAndKick };
		child.m_Name = "qw_child";
		CKickWorld	kicks;
		ASSERT_TRUE(kicks.BuildKickEffect(m_S, parent, { &child }, {}, failure)) << failure;
		kicks.m_Collection->SetEnableStats(true);
		const PParticleEffectInstance	instance = CParticleEffectInstance::Create(nullptr, kicks.m_Collection.Get());
		const CEffectID	id = kicks.m_Collection->RegisterEffectInstance(instance.Get(), false, 0.0f, 0.0f);
		const u32	parents = 40;
		const std::vector<float>	times(parents, 0.0f);
		const std::vector<u32>		ids(parents, id);
		kicks.m_Collection->IncrementEffectIDRefs(id, parents, true);
		kicks.m_Mediums[0]->Updater()->SpawnStream(TStridedMemoryView<const float>(times.data(), parents), TStridedMemoryView<const u32>(ids.data(), parents),
												   TStridedMemoryView<const u32>());
		kicks.m_Collection->UpdateDt(0.01f);
		kicks.m_Collection->UpdateFence(CEvent::Infinite);
		ASSERT_EQ(kicks.Storage(1)->ParticleCount() + kicks.Newborns(1), parents);
		for (u32 layer = 0; layer < 2; ++layer)
		{
			SEvolveStatsReport	report;
			kicks.m_Mediums[layer]->Stats()->ComputeGlobalStats(report);
			EXPECT_EQ(report.m_Entries[1].m_Count, float(parents)) << layer;
			EXPECT_GT(report.m_Entries[1].m_Cycles, 0.0f) << layer;
		}
		// The spawn scripts the kicks ran are the child's stage programs: its
		// particles are all newborns still, so nothing else ran them.
		SEvolveStatsReport	childReport;
		kicks.m_Mediums[1]->Stats()->ComputeGlobalStats(childReport);
		EXPECT_EQ(childReport.m_Entries[17].m_Count, float(parents));
		EXPECT_GT(childReport.m_Entries[17].m_Cycles, 0.0f);

		// One kick task alone, launched here between updates: its whole run is
		// its own medium's task time, and the spawn scripts of its events the
		// child's stage programs.
		for (u32 layer = 0; layer < 2; ++layer)
			kicks.m_Mediums[layer]->Stats()->Reset();
		const u32	kicked = 8;
		kicks.m_Collection->IncrementEffectIDRefs(id, kicked, true);
		SEventKickPayloads	payloads;
		payloads.m_EventCount = kicked;
		CParticleTask_KickEvent::PTask	task = CParticleTask_KickEvent::Pool().Take();
		ASSERT_NE(task, nullptr);
		ASSERT_TRUE(task->Setup(kicks.m_Collection->Scene(), kicks.m_Mediums[0], nullptr, 0, SUpdateSimArgs(), TStridedMemoryView<const float>(times.data(), kicked),
								TStridedMemoryView<const u32>(ids.data(), kicked), TStridedMemoryView<const u64>(), TStridedMemoryView<const u32>(), payloads, 0));
		Threads::SThreadContext	thread(nullptr, 0);
		task->Launch(thread);
		task = nullptr;
		SEvolveStatsReport	parentReport;
		kicks.m_Mediums[0]->Stats()->ComputeGlobalStats(parentReport);
		EXPECT_GT(parentReport.m_Entries[0].m_Cycles, 0.0f);
		EXPECT_EQ(parentReport.m_Entries[0].m_Count, 0.0f);
		EXPECT_EQ(parentReport.m_Entries[17].m_Cycles, 0.0f);
		kicks.m_Mediums[1]->Stats()->ComputeGlobalStats(childReport);
		EXPECT_EQ(childReport.m_Entries[1].m_Count, float(kicked));
		EXPECT_EQ(childReport.m_Entries[17].m_Count, float(kicked));
		EXPECT_GT(childReport.m_Entries[17].m_Cycles, 0.0f);
		EXPECT_EQ(kicks.Newborns(1), kicked);
	}

	// With the collect flag the newborns reach the render copy of the update
	// they are born in, and the merge points each copy's id at the main slot
	// its particle joined: into an empty main stream (the newborn end task
	// merges) and behind living particles (the stream's end task merges).
	TEST_F(CPUUpdater, NewbornsReachTheRenderCopyWithTheirMainSlots)
	{
		for (const u32 living : { 0u, 40u })
		{
			SCOPED_TRACE(living);
			CWorld	&w = *PlainWorld();
			CParticleStorage_MainMemory	&storage = *w.Storage(0);
			const u8	flags[] = { 1, 1, 1, 1, 1, 1, 1, 1, 1 };		// every stream copied
			ASSERT_TRUE(storage.SetRenderStreams(TMemoryView<const u8>(flags, 9)));
			const CEffectID	id = w.Register();
			AddParticles(id, living);
			w.Spawn(0, id, 50, 0.001f, 1);
			w.Medium(0)->Activate();
			SUpdateTimeArgs	args;
			args.m_Dt = 0.01f;
			args.m_TotalTime = 0.01;
			args.m_Collect = true;
			w.m_Collection->Update(args);
			w.m_Collection->UpdateFence(CEvent::Infinite);

			// Main slot (page << 15 | index) -> self ID, and the copy's ids.
			std::map<u32, u64>	main, copied;
			auto	read = [](const CParticleStream_MainMemory &stream, bool ids, std::map<u32, u64> &out)
			{
				stream.LockPages();
				for (u32 p = 0; p < stream.PageCount(); ++p)
				{
					const CParticlePage	*page = stream.Page(p);
					const u32	self = page->StreamId(CStringId("SelfID"));
					const u32	slot = page->StreamId(CParticleStorage_MainMemory::ParticleIdInSimStreamName());
					ASSERT_NE(self, kInvalidIndex);
					for (u32 i = 0; i < page->Count(); ++i)
					{
						const u32	key = ids ? reinterpret_cast<const u32*>(page->StreamData(slot))[i] : (p << 15) | i;
						EXPECT_TRUE(out.emplace(key, reinterpret_cast<const u64*>(page->StreamData(self))[i]).second) << "slot " << key << " twice";
					}
				}
				stream.UnlockPages();
			};
			read(*storage.MainStream(), false, main);
			read(*storage.RenderStream(), true, copied);
			EXPECT_EQ(main.size(), living + 50);
			EXPECT_EQ(copied, main) << "every particle drawn, from the copy of its own slot";
			w.m_Collection->Clear();
		}
	}

	// A layer whose stage counts its evolves in Velocity.x and sums its steps
	// in Velocity.y; its particles never die.
	SLayerSpec	CountingLayer()
	{
		SLayerSpec	spec;
		spec.m_Name = "qw_counted";
		spec.m_Spawn = "self.invLife = 0.0; Velocity = float3(0.0, 0.0, 0.0);";
		spec.m_Stages = { "Velocity = Velocity + float3(1.0, scene.dt, 0.0);" };
		spec.m_PageCapacity = 32;
		return spec;
	}

	// (evolves, summed steps) of every particle of a stream, by self ID.
	typedef std::map<u64, std::pair<float, float>>	TCounts;
	TCounts	Counts(const CParticleStream_MainMemory &stream)
	{
		TCounts	out;
		stream.LockPages();
		for (u32 p = 0; p < stream.PageCount(); ++p)
		{
			const CParticlePage	*page = stream.Page(p);
			const u64		*self = reinterpret_cast<const u64*>(page->StreamData(page->StreamId(CStringId("SelfID"))));
			const CFloat3	*v = reinterpret_cast<const CFloat3*>(page->StreamData(page->StreamId(CStringId("Velocity"))));
			for (u32 i = 0; i < page->Count(); ++i)
				out[self[i]] = { v[i].x(), v[i].y() };
		}
		stream.UnlockPages();
		return out;
	}

	// Every job runs on this thread, in the fence's wait (a pool without
	// workers), and the job pools it takes from have their blocks: a frame
	// under a failing allocator then fails only where the test means it to.
	struct SThisThreadRunsTheJobs
	{
		const TRefPtr<CWorkerThreadPool>	m_Jobs = Mem::New<CWorkerThreadPool>();
		const Scheduler::CScopedDefaultPool	m_Default{ Threads::PAbstractPool(m_Jobs.Get()) };

		SThisThreadRunsTheJobs()
		{
			(void)CParticleTask_Spawn::Pool().Take();
			(void)CParticleTask_EvolveNewbornsBegin::Pool().Take();
			(void)CParticleTask_EvolveNewbornsEnd::Pool().Take();
			(void)CParticleTask_EvolveStreamEnd::Pool().Take();
			(void)CParticleTask_EvolvePage::Pool().Take();
			(void)CParticleTask_UpdateFinal::Pool().Take();
			(void)CAsynchronousJob_ManagerPostUpdate::Pool().Take();
		}
	};

	// Newborns a merge could not place (no memory for main pages) wait in the
	// retired spawn stream; from the next frame on each lives every frame
	// once, with that frame's step, whether the main stream was empty or not
	// and whether new particles are born beside them, and none is lost. The
	// stage counts its evolves in Velocity.x and sums its steps in Velocity.y.
	TEST_F(CPUUpdater, NewbornsAMergeCouldNotPlaceLiveEachFrameOnce)
	{
		const SLayerSpec	spec = CountingLayer();
		const struct { u32 m_Living; u32 m_Born; }	cases[] =
		{
			{ 0, 0 }, { 0, 10 },		// an empty main stream, then newborns or none beside them
			{ 32, 0 }, { 32, 10 },		// a full main page
		};
		const SThisThreadRunsTheJobs	jobs;
		ASSERT_NE(jobs.m_Jobs, nullptr);
		for (const auto &c : cases)
		{
			SCOPED_TRACE(testing::Message() << c.m_Living << " living, " << c.m_Born << " born beside");
			CWorld		w;
			std::string	failure;
			ASSERT_TRUE(w.AddLayer(m_S, spec, failure)) << failure;
			CParticleStorage_MainMemory	&storage = *w.Storage(0);
			const CEffectID	id = w.Register();
			// What every particle must hold.
			TCounts	expected;
			auto	frame = [&](float dt)
			{
				// Everything alive when the frame starts lives it whole.
				for (auto &e : expected)
					e.second = { e.second.first + 1.0f, e.second.second + dt };
				w.Frame(dt);
			};
			// A frame in which n particles are born at (i + 1) x step: each is
			// evolved once, over what was left of the frame from its birth.
			auto	bornIn = [&](float dt, u32 n, float step)
			{
				const TCounts	before = Counts(*storage.MainStream());
				w.Spawn(0, id, n, step, 100);
				frame(dt);
				std::vector<float>	left, wanted;
				for (const auto &e : Counts(*storage.MainStream()))
				{
					if (before.count(e.first) != 0 || expected.count(e.first) != 0)
						continue;
					expected[e.first] = e.second;
					EXPECT_EQ(e.second.first, 1.0f);
					left.push_back(e.second.second);
				}
				for (u32 i = 0; i < n; ++i)
					wanted.push_back(float(i + 1) * step);
				std::sort(left.begin(), left.end());
				EXPECT_EQ(left, wanted);
			};
			// A first frame, the living born in it (without any, one that goes
			// after it: the programs have run on this thread before the frame
			// that finds no memory).
			if (c.m_Living != 0)
				bornIn(0.01f, c.m_Living, 0.0001f);
			else
			{
				w.Spawn(0, w.Register(), 1, 0.0001f, 1);
				w.Frame(0.01f);
				storage.MainStream()->Clear();
			}
			ASSERT_EQ(storage.ParticleCount(), c.m_Living);

			// The frame whose merge finds no memory: the newborns' page is
			// there already, the main pages cannot be made.
			{
				CParticleStream_MainMemory	&receiving = storage.SpawnStream(storage.SpawnIndex());
				receiving.LockPages();
				ASSERT_NE(receiving.CreatePage(true), nullptr);
				receiving.UnlockPages();
			}
			w.Spawn(0, id, 20, 0.0005f, 7);
			for (auto &e : expected)
				e.second = { e.second.first + 1.0f, e.second.second + 0.02f };
			{
				CParticleRawPagePool::Global()->Purge();
				CScopedFailingAlloc	failing(0, storage.MainStream()->PageSizeInBytes());
				w.Frame(0.02f);
			}
			ASSERT_EQ(storage.ParticleCount(), c.m_Living);
			u32	receiving = 0;
			ASSERT_FALSE(storage.RetiredSpawnStreamEmpty(receiving));
			const TCounts	waiting = Counts(storage.SpawnStream(1u - receiving));
			ASSERT_EQ(waiting.size(), 20u);
			for (const auto &e : waiting)
			{
				EXPECT_EQ(e.second.first, 1.0f) << "evolved once in the frame it was born in";
				EXPECT_GT(e.second.second, 0.0f);
				EXPECT_LE(e.second.second, 20 * 0.0005f);
				expected[e.first] = e.second;
			}

			const float	steps[] = { 0.04f, 0.08f, 0.16f };
			for (u32 f = 0; f < 3; ++f)
			{
				SCOPED_TRACE(testing::Message() << "frame " << f + 2);
				if (f == 0 && c.m_Born != 0)
					bornIn(steps[f], c.m_Born, 0.001f);
				else
					frame(steps[f]);
				const TCounts	now = Counts(*storage.MainStream());
				EXPECT_EQ(now.size(), c.m_Living + 20 + c.m_Born) << "none lost, none waiting";
				for (const auto &e : expected)
				{
					const auto	it = now.find(e.first);
					if (it == now.end())
					{
						ADD_FAILURE() << e.first << " is not in the main stream";
						continue;
					}
					EXPECT_EQ(it->second.first, e.second.first) << "evolves of " << e.first;
					EXPECT_FLOAT_EQ(it->second.second, e.second.second) << "summed steps of " << e.first;
				}
			}
			w.m_Collection->Clear();
		}
	}

	// Without the deferred begin task (a level-of-detail job pending for a
	// layer outside the stage synchronisation, the task's pool exhausted)
	// neither the main stream nor the newborns evolve in that update: the
	// stream's end task ends alone, launching nothing, and no post-update
	// pass finds newborns waiting. The next update evolves both once, over
	// its own step.
	TEST_F(CPUUpdater, WithoutTheDeferredBeginTaskNothingEvolves)
	{
		const SThisThreadRunsTheJobs	jobs;
		ASSERT_NE(jobs.m_Jobs, nullptr);
		CWorld		w;
		std::string	failure;
		ASSERT_TRUE(w.AddLayer(m_S, CountingLayer(), failure)) << failure;
		CParticleStorage_MainMemory	&storage = *w.Storage(0);
		CParticleUpdater_CPU		&updater = *w.Updater(0);
		const CEffectID	id = w.Register();
		w.Spawn(0, id, 40, 0.0001f, 1);
		w.Frame(0.01f);
		const TCounts	living = Counts(*storage.MainStream());
		ASSERT_EQ(living.size(), 40u);

		updater._LODJob() = Mem::New<CTestJob>();
		w.Spawn(0, id, 10, 0.001f, 2);
		const u32	number = updater.UpdateNumber();
		{
			// Every begin task of this thread's pool taken, no block for more.
			std::vector<TRefPtr<CParticleTask_EvolveStreamBegin>>	taken;
			CScopedFailingAlloc	failing(0, 64 * sizeof(CParticleTask_EvolveStreamBegin));
			for (TRefPtr<CParticleTask_EvolveStreamBegin> task; (task = CParticleTask_EvolveStreamBegin::Pool().Take()) != nullptr; )
				taken.push_back(task);
			w.Frame(0.02f);
		}
		EXPECT_EQ(Counts(*storage.MainStream()), living) << "the main stream evolved";
		const TCounts	newborns = Counts(storage.SpawnStream(storage.SpawnIndex()));
		EXPECT_EQ(newborns.size(), 10u) << "the newborns wait";
		for (const auto &e : newborns)
			EXPECT_EQ(e.second.first, 0.0f) << "newborn " << e.first << " evolved";
		EXPECT_FALSE(updater.HasPendingNewborns(&storage)) << "held until the next launch";
		EXPECT_NE(updater._LODJob(), nullptr);
		EXPECT_EQ(updater.UpdateNumber(), number + 1);

		w.Frame(0.04f);
		const TCounts	now = Counts(*storage.MainStream());
		EXPECT_EQ(now.size(), 50u);
		for (const auto &e : now)
		{
			const auto	before = living.find(e.first);
			const std::pair<float, float>	wanted = before != living.end() ? std::make_pair(2.0f, before->second.second + 0.04f) : std::make_pair(1.0f, 0.04f);
			EXPECT_EQ(e.second.first, wanted.first) << e.first;
			EXPECT_FLOAT_EQ(e.second.second, wanted.second) << e.first;
		}
		EXPECT_EQ(updater._LODJob(), nullptr) << "released by the begin task";
		w.m_Collection->Clear();
	}

	// The reports after an update hold that update's figures: every update
	// starts them anew (the spatial mediums' too), they do not pile up.
	TEST_F(CPUUpdater, StatisticsHoldOneUpdate)
	{
		CWorld	&w = *PlainWorld(2);
		w.m_Collection->SetEnableStats(true);
		AddParticles(w.Register(), 40);
		w.Medium(0)->Activate();
		// A spatial medium: the update's last proximity pass builds its database.
		TRefPtr<CParticleSpatialDescriptor>	layer = Mem::New<CParticleSpatialDescriptor>();
		layer->m_Declaration.m_Name = CString("qw_near");
		layer->m_Declaration.m_CellSize = 1.0f;
		CParticleSpatialMedium	*spatial = w.m_Collection->FindOrCreateCompatibleSpatialMedium(layer.Get());
		ASSERT_NE(spatial, nullptr);
		ASSERT_NE(spatial->TimingStats(), nullptr);
		for (u32 frame = 0; frame < 3; ++frame)
		{
			SCOPED_TRACE(frame);
			// What an earlier update might have left in a worker's report.
			for (CMediumTimingStats *stats : { w.Medium(0)->Stats(), spatial->TimingStats() })
			{
				SEvolveStatsReport	&old = *stats->ThreadLocalStatsForWriting(CThreadID(3));
				old.m_Entries[12].m_Count += 1000.0f;
				old.m_Entries[28].m_Cycles += 1.0e9f;
			}
			const u32	particles = w.ParticleCount(0);
			w.Frame(0.01f);
			SEvolveStatsReport	report;
			w.Medium(0)->Stats()->ComputeGlobalStats(report);
			EXPECT_EQ(report.m_Entries[12].m_Count, 2.0f * float(particles)) << "two passes built over the stream";
			EXPECT_EQ(report.m_ParticleCounts[1], 2 * particles);
			spatial->TimingStats()->ComputeGlobalStats(report);
			EXPECT_GE(report.m_Entries[28].m_Cycles, 1.0f) << "one build at least";
			EXPECT_LT(report.m_Entries[28].m_Cycles, 1.0e9f);
		}
	}

	// The final update: page collection, the render-stream switch and, with
	// bounds on and renderers, the page levels the next evolve applies.
	TEST_F(CPUUpdater, FinalUpdateAndPageLevels)
	{
		CWorld	&w = *PlainWorld();
		const CEffectID	id = w.Register();
		AddParticles(id, 64);
		CParticleStorage_MainMemory	&storage = *w.Storage(0);
		CParticleUpdater_CPU		&updater = *w.Updater(0);
		CParticleStream_MainMemory	&main = *storage.MainStream();
		CParticleLODBuffer			&buffer = updater._LODBuffer();
		const u32	view = w.m_Collection->AddView();
		w.m_Collection->View(view)->m_FrustumPlaneCount = 0;
		// Page 0 touches the camera, page 1 lies 250 in front.
		auto	place = [&]()
		{
			main.LockPages();
			ASSERT_EQ(main.PageCount(), 2u);
			main.Page(0)->m_BoundsMin = CFloat4(-0.5f, -0.5f, -1.0f, 0.0f);
			main.Page(0)->m_BoundsMax = CFloat4(0.5f, 0.5f, 0.0f, 0.0f);
			main.Page(1)->m_BoundsMin = CFloat4(-0.5f, -0.5f, -251.0f, 0.0f);
			main.Page(1)->m_BoundsMax = CFloat4(0.5f, 0.5f, -250.0f, 0.0f);
			main.UnlockPages();
		};
		auto	apply = [&]()
		{
			main.LockPages();
			updater._ApplyLODLevels(main);
			std::vector<float>	levels;
			for (u32 p = 0; p < main.PageCount(); ++p)
				levels.push_back(main.Page(p)->m_LODValue);
			main.UnlockPages();
			return levels;
		};
		place();

		// Bounds off: the switch only.
		storage.SetEnableBounds(false);
		const u32	render = storage.RenderIndex();
		updater._PerformFinalUpdate(storage, true);
		EXPECT_EQ(storage.RenderIndex(), 1u - render);
		EXPECT_EQ(buffer.PageCount(), 0u);

		storage.SetEnableBounds(true);
		place();
		updater._PerformFinalUpdate(storage, true);
		EXPECT_EQ(storage.RenderIndex(), render);
		ASSERT_EQ(buffer.PageCount(), 2u);
		EXPECT_EQ(buffer.Capacity(), CParticleLODBuffer::ByteSize(2)) << "exact the first time";
		EXPECT_EQ(apply(), (std::vector<float>{ 0.0f, 1.0f }));

		// A page more than the levels: it keeps its own.
		AddParticles(id, 32);
		main.LockPages();
		main.Page(2)->m_LODValue = 0.5f;
		main.UnlockPages();
		EXPECT_EQ(apply(), (std::vector<float>{ 0.0f, 1.0f, 0.5f }));

		// No box hook: the buffer empties and the next evolve copies nothing.
		const SLODQueryCallback	hook = w.m_Collection->m_LODQueryBox;
		w.m_Collection->m_LODQueryBox = SLODQueryCallback();
		updater._PerformFinalUpdate(storage, true);
		EXPECT_EQ(buffer.PageCount(), 0u);
		main.LockPages();
		main.Page(0)->m_LODValue = 0.25f;
		main.UnlockPages();
		EXPECT_EQ(apply()[0], 0.25f);
		w.m_Collection->m_LODQueryBox = hook;

		// Without renderers no level is computed: the buffer stays as it is.
		updater._PerformFinalUpdate(storage, false);
		EXPECT_EQ(buffer.PageCount(), 0u);

		// No page: the buffer empties.
		updater._PerformFinalUpdate(storage, true);
		EXPECT_EQ(buffer.PageCount(), 3u);
		w.Medium(0)->Clear();
		updater._PerformFinalUpdate(storage, true);
		EXPECT_EQ(buffer.PageCount(), 0u);
		EXPECT_EQ(buffer.Capacity(), CParticleLODBuffer::ByteSize(2)) << "the memory stays";
	}

	// Growth: exact first, then by half steps plus 8 bytes.
	TEST(ParticleLODBuffer, Growth)
	{
		CParticleLODBuffer	buffer;
		ASSERT_TRUE(buffer.Resize(6));
		EXPECT_EQ(buffer.Capacity(), 2 * 128u + 64u);
		ASSERT_TRUE(buffer.Resize(10));
		EXPECT_EQ(buffer.Capacity(), 320u) << "the same 64-byte regions";
		ASSERT_TRUE(buffer.Resize(11));
		EXPECT_EQ(CParticleLODBuffer::ByteSize(11), 448u);
		EXPECT_EQ(buffer.Capacity(), 320u + 160u + 8u);
		EXPECT_EQ(ureg(buffer.Min()) % 64, 0u);
		EXPECT_EQ(reinterpret_cast<u8*>(buffer.Max()) - reinterpret_cast<u8*>(buffer.Min()), 192);
		EXPECT_EQ(reinterpret_cast<u8*>(buffer.Levels()) - reinterpret_cast<u8*>(buffer.Min()), 384);
		buffer.Reset();
		EXPECT_EQ(buffer.PageCount(), 0u);
		EXPECT_EQ(buffer.Capacity(), 488u);
	}
}

namespace
{
	using namespace Flarewisp;

	// A page's execution rate and frame period from its level of detail, the
	// collection's bias and the phase x.
	TEST(EvolvePage, ExecutionRates)
	{
		const TMemoryView<const SLODSettings::SLevel>	table = SLODSettings::DefaultLevels();
		const TMemoryView<const SLODSettings::SLevel>	none;
		const struct { float m_Bias, m_Level; bool m_Table; u32 m_X, m_Rate, m_Period; }	cases[] =
		{
			{ 0.0f, 0.0f, true, 6, 1, 2 },		// entry 0: x even
			{ 0.0f, 0.0f, true, 7, 3, 1 },		// x odd
			{ 0.0f, 1.0f, true, 32, 1, 32 },	// entry 4 (4, 5, 5)
			{ 0.0f, 1.0f, true, 16, 3, 16 },
			{ 0.0f, 1.0f, true, 8, 4, 0 },
			{ -1.0f, 0.3f, true, 7, 3, 1 },		// the bias clamps to entry 0
			{ 0.25f, 0.25f, true, 8, 2, 8 },	// entry 2 (2, 3, 4): 8 is a multiple of 8, not of 16
			{ 0.0f, 0.5f, false, 4, 1, 4 },		// no table: (0, 1, 2)
			{ 0.0f, 0.5f, false, 2, 2, 2 },
			{ 0.0f, 0.5f, false, 1, 3, 1 },
		};
		for (const auto &c : cases)
		{
			u32	period = 99;
			EXPECT_EQ(CParticleTask_EvolvePage::ExecutionRate(c.m_Bias, c.m_Level, c.m_Table ? table : none, c.m_X, period), c.m_Rate) << c.m_Level << " " << c.m_X;
			EXPECT_EQ(period, c.m_Period) << c.m_Level << " " << c.m_X;
		}
	}

	// Only a box is stored: an inverted axis or a corner that is not finite
	// keeps the previous bounds.
	TEST(EvolvePage, StoredBounds)
	{
		const u32	sizes[1] = { 4 };
		CParticlePage	page(TMemoryView<const u32>(sizes, 1), 32);
		ASSERT_TRUE(page.Valid());
		const CAABB	previous(CFloat3(-1.0f), CFloat3(1.0f));
		page.SetBounds(previous);
		const float	inf = __builtin_inff(), nan = __builtin_nanf("");
		const CAABB	rejected[] =
		{
			CAABB(CFloat3(2.0f, 0.0f, 0.0f), CFloat3(1.0f, 1.0f, 1.0f)),
			CAABB(CFloat3(0.0f, 0.0f, -inf), CFloat3(1.0f)),
			CAABB(CFloat3(0.0f), CFloat3(1.0f, nan, 1.0f)),
		};
		for (const CAABB &box : rejected)
		{
			EXPECT_FALSE(CParticleTask_EvolvePage::StoreBoundsIFP(page, box));
			EXPECT_EQ(page.Bounds().m_Min.x(), -1.0f);
			EXPECT_EQ(page.Bounds().m_Max.z(), 1.0f);
		}
		EXPECT_TRUE(CParticleTask_EvolvePage::StoreBoundsIFP(page, CAABB(CFloat3(3.0f), CFloat3(3.0f))));
		EXPECT_EQ(page.Bounds().m_Min.y(), 3.0f);
	}
}

namespace
{
	using namespace Flarewisp;

	// The ticks a newborn page lives the rest of its frame in.
	TEST(EvolveNewborns, PrewarmTickCount)
	{
		const struct { bool m_Allowed; u32 m_Hint, m_Max; float m_Delta, m_Largest; u32 m_Ticks; }	cases[] =
		{
			{ true, 1, 1, 0.1f, 0.25f, 1 },		// at most one
			{ true, 2, 4, 0.1f, 0.25f, 1 },		// Disabled
			{ false, 1, 4, 0.1f, 0.25f, 1 },	// the layer forbids it
			{ true, 0, 4, 0.1f, 0.0f, 1 },		// nothing left to live
			{ true, 0, 4, 0.1f, 0.25f, 3 },		// ceil(2.5)
			{ true, 1, 2, 0.1f, 0.25f, 2 },		// the maximum
			{ true, 0, 8, 0.0f, 1e-9f, 8 },		// a delta of 0 counts as 1e-12
		};
		for (const auto &c : cases)
			EXPECT_EQ(CParticleTask_EvolveNewbornsBegin::PrewarmTickCount(c.m_Allowed, c.m_Hint, c.m_Max, c.m_Delta, c.m_Largest), c.m_Ticks) << c.m_Max << " " << c.m_Largest;
	}
}

namespace
{
	using namespace Flarewisp;
	using namespace QwUpdatersTest;

	// The newborn begin task hands every non-empty page but the smallest
	// (the first of equal ones) to the pool and evolves that one itself; one
	// page is evolved in place.
	TEST_F(CPUUpdater, NewbornPagesFanOut)
	{
		CWorld	&w = *PlainWorld();
		CParticleStorage_MainMemory	&storage = *w.Storage(0);
		const struct { std::vector<u32> m_Pages; u32 m_Handed, m_Smallest; }	cases[] =
		{
			{ { 20 }, 0, 0 },
			{ { 32, 8, 32 }, 2, 1 },
			{ { 8, 8 }, 1, 0 },		// the first of equal smallest stays
		};
		const TRefPtr<CRecordingPool>	pool = Mem::New<CRecordingPool>();
		const Scheduler::CScopedDefaultPool	recording(Threads::PAbstractPool(pool.Get()));
		for (const auto &c : cases)
		{
			std::vector<CParticlePage*>	pages;
			for (u32 n : c.m_Pages)
			{
				pages.push_back(NewbornPage(n));
				ASSERT_NE(pages.back(), nullptr);
			}
			pool->m_Jobs.clear();
			EvolveNewborns(pool.Get());
			// With one page evolved in place, the end task is all that goes out.
			ASSERT_EQ(pool->Count("CParticleTask_EvolveNewbornsPage"), c.m_Handed) << c.m_Pages.size();
			ASSERT_EQ(pool->m_Jobs.size(), c.m_Handed != 0 ? c.m_Handed : 1);
			for (const PAsynchronousJob &job : pool->m_Jobs)
			{
				if (job->JobName() != CStringView("CParticleTask_EvolveNewbornsPage"))
					continue;
				const CParticlePage	*page = static_cast<const CParticleTask_EvolveNewbornsPage*>(job.Get())->m_Page.Get();
				EXPECT_NE(page, pages[c.m_Smallest]) << "the smallest stays";
			}
			RunRecorded(*pool);
			storage.SpawnStream(0).Clear();
			storage.SpawnStream(1).Clear();
		}
	}

	// Newborns living their first frame in prewarm ticks take their tick
	// arrays from the heap beyond a few hundred particles; without that memory
	// the page merges unevolved, with one warning.
	TEST_F(CPUUpdater, NewbornTickArraysFromTheHeap)
	{
		CWorld	&w = *PlainWorld(1, 512);
		w.m_Descriptors[0]->m_PrewarmPreferredSubdivision = 0;
		w.m_Descriptors[0]->m_PrewarmMaxTickCount = 4;
		w.m_Descriptors[0]->m_PrewarmMaxTickDelta = 0.1f;		// 0.25 s in three ticks
		const u32	n = 900;			// pages of 512 and 388
		const TRefPtr<CRecordingPool>	pool = Mem::New<CRecordingPool>();
		const Scheduler::CScopedDefaultPool	recording(Threads::PAbstractPool(pool.Get()));
		for (const bool failing : { false, true })
		{
			std::vector<CParticlePage*>	pages;
			for (u32 left = n; left > 0; )
			{
				pages.push_back(NewbornPage(left < 512 ? left : 512));
				ASSERT_NE(pages.back(), nullptr);
				left -= pages.back()->Count();
			}
			for (CParticlePage *page : pages)
			{
				float	*dt = reinterpret_cast<float*>(page->StreamData(page->StreamId(CParticleStorage_MainMemory::SceneDtStreamName())));
				float	*invLife = reinterpret_cast<float*>(page->StreamData(page->StreamId(CStringId("self.invLife"))));
				ASSERT_TRUE(dt != nullptr && invLife != nullptr);
				for (u32 i = 0; i < page->Count(); ++i)
				{
					dt[i] = 0.25f;
					invLife[i] = 1.0f;
				}
			}
			QwTest::CScopedCapture	log;
			{
				// Only the tick arrays of a page are this large here.
				CScopedFailingAlloc	fail(failing ? 0 : ~0u, failing ? 4u * pages[1]->Count() : ~0ull);
				EvolveNewborns(pool.Get());
				RunRecorded(*pool);
			}
			u32	warnings = 0;
			for (const std::string &text : log->Texts())
				warnings += text.find("no memory for the per-particle arrays") != std::string::npos ? 1 : 0;
			EXPECT_EQ(warnings, failing ? u32(pages.size()) : 0u) << "one per page";
			// Kept either way; evolved to 0.25 of their life only with the arrays.
			// Kept either way (the merge is the end task's); evolved to 0.25 of
			// their life only with the arrays.
			for (CParticlePage *page : pages)
			{
				ASSERT_EQ(page->Count(), 512u - (page == pages.back() ? 124u : 0u));
				const float	*ratio = reinterpret_cast<const float*>(page->StreamData(page->StreamId(CStringId("self.lifeRatio"))));
				for (u32 i = 0; i < page->Count(); ++i)
					ASSERT_NEAR(ratio[i], failing ? 0.0f : 0.25f, 1e-5f) << i;
			}
			w.Storage(0)->SpawnStream(0).Clear();
			w.Storage(0)->SpawnStream(1).Clear();
		}
	}
}

namespace
{
	using namespace Flarewisp;

	// The micro-updates of a frame: their count and each one's step.
	TEST(EvolveStream, MicroUpdateSteps)
	{
		const struct { u32 m_Max; bool m_Fixed; float m_Target, m_Dt; std::vector<float> m_Steps; }	cases[] =
		{
			{ 0, true, 0.02f, 0.05f, { 0.05f } },
			{ 1, true, 0.02f, 0.05f, { 0.05f } },
			{ 4, true, 0.02f, 0.05f, { 0.02f, 0.02f, 0.01f } },
			{ 4, false, 0.02f, 0.05f, { 0.05f / 3, 0.05f / 3, 0.05f / 3 } },
			{ 2, true, 0.01f, 0.05f, { 0.01f, 0.04f } },
			{ 4, true, 0.01f, 0.0f, { 0.0f } },
			// Micro-updates off: the node's maximum without a target step.
			{ 4, false, 0.0f, 0.05f, { 0.05f } },
			{ 4, true, 0.0f, 0.05f, { 0.05f } },
		};
		for (const auto &c : cases)
		{
			TRefPtr<CParticleDescriptor>	layer = Mem::New<CParticleDescriptor>();
			layer->SetMicroUpdates(c.m_Max, c.m_Fixed, c.m_Target);
			const u32	n = MicroUpdateCount(c.m_Max, c.m_Fixed, c.m_Target, c.m_Dt);
			ASSERT_EQ(n, u32(c.m_Steps.size())) << c.m_Max << " " << c.m_Dt;
			SUpdateSimArgs	args;
			args.m_TimeArgs.m_Dt = c.m_Dt;
			for (u32 s = 0; s < n; ++s)
				EXPECT_NEAR(CParticleTask_EvolveStreamBegin::MicroUpdateArgs(args, layer.Get(), s, n).Dt(), c.m_Steps[s], 1e-6f) << c.m_Max << " " << s;
		}
	}
}
