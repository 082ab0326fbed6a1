// kick: chunks of at most 256 events into kick tasks, the random numbers and
// states, the job's dependency on its tasks, the request flags and queueing.
#include "events_fixture.h"

#include "ps_effect.h"
#include "ps_event_connection_map.h"

namespace QwEventsTest
{
	namespace
	{
		constexpr u32	kMul = 855957u;
		constexpr u32	kAdd = 13737667u;
		u32		Step(u32 s, u32 k = 1) { for (u32 i = 0; i < k; ++i) s = s * kMul + kAdd; return s; }
	}

	TEST_F(EventsTest, InlineKickCutsChunksOf256AndTheJobWaitsForEachTask)
	{
		SetupRange(0, 600, 1.0f, 3.0f);
		std::vector<s32>	cond(600, -1);
		std::vector<float>	frac(600);
		for (u32 i = 0; i < 600; ++i)
			frac[i] = float(i) / 600.0f;
		Trigger(cond, frac);
		Bake(5, 0, 600);
		Kick(5);

		const std::vector<CParticleTask_KickEvent*>	tasks = QueuedTasks();
		ASSERT_EQ(tasks.size(), 3u);
		const u32	counts[] = { 256, 256, 88 };
		const u32	firsts[] = { 0, 256, 512 };
		for (u32 t = 0; t < 3; ++t)
		{
			EXPECT_FALSE(tasks[t]->Deferred());
			EXPECT_EQ(tasks[t]->EventCount(), counts[t]);
			EXPECT_EQ(tasks[t]->FirstEvent(), firsts[t]);
			EXPECT_EQ(tasks[t]->Scene(), &m_Scene);
			EXPECT_EQ(tasks[t]->Medium(), m_Medium.Get());
			EXPECT_EQ(tasks[t]->ParentJob(), m_Job.Get());
			ASSERT_EQ(tasks[t]->Times().Count(), counts[t]);
			ASSERT_EQ(tasks[t]->SelfIDs().Count(), counts[t]);
			ASSERT_EQ(tasks[t]->EffectIDs().Count(), counts[t]);
			const u32	last = firsts[t] + counts[t] - 1;
			EXPECT_EQ(tasks[t]->Times()[counts[t] - 1], 1.0f + 2.0f * frac[last]);
			EXPECT_EQ(tasks[t]->SelfIDs()[counts[t] - 1], 0x100000000ull + last);
			EXPECT_EQ(tasks[t]->EffectIDs()[counts[t] - 1], 7000u + last);
		}
		// The creator's hold plus one per task; the job runs after all of them.
		EXPECT_EQ(m_Job->State(), 4u);
		// Held here as a worker holds the task it ran, which may be after the
		// update has ended: a task that ran holds its medium no more.
		std::vector<CParticleTask_KickEvent::PTask>	held(tasks.begin(), tasks.end());
		m_Pool->RunAll(*m_Thread);
		for (const CParticleTask_KickEvent::PTask &task : held)
			EXPECT_EQ(task->Medium(), nullptr);
		EXPECT_EQ(m_Job->State(), 1u);
		EXPECT_FALSE(m_Job->m_Ran);
		m_Job->RemoveDependentRefAndSubmit(Threads::PAbstractPool(m_Pool.Get()));
		m_Pool->RunAll(*m_Thread);
		EXPECT_TRUE(m_Job->m_Ran);
	}

	TEST_F(EventsTest, InlineRandomNumbersStepTheParticleStatePerEvent)
	{
		SetupRange(0, 4);
		// Particle 2 emits two events, particle 0 one.
		std::vector<SEventGeneratorState>	state(4);
		Generate(state, { 1.0f, 0.0f, 2.0f, 0.0f }, 1.0f);
		Bake(0, 0, 3);
		const u32	s0 = RandStates()[2], p0 = RandStates()[0];
		Kick(0);
		const std::vector<CParticleTask_KickEvent*>	tasks = QueuedTasks();
		ASSERT_EQ(tasks.size(), 1u);
		const u32	r = 1000 + 111;
		ASSERT_EQ(tasks[0]->Randoms().Count(), 3u);
		EXPECT_EQ(tasks[0]->Randoms()[0], Step(p0) + r);
		EXPECT_EQ(tasks[0]->Randoms()[1], Step(s0) + r);
		EXPECT_EQ(tasks[0]->Randoms()[2], Step(s0, 2) + r);
		EXPECT_EQ(RandStates()[2], Step(s0, 2));
		EXPECT_EQ(RandStates()[0], Step(p0));
		EXPECT_EQ(RandStates()[1], 4u);		// no event, untouched
	}

	TEST_F(EventsTest, WithoutRandomStatesTheRandomContextFillsTheChunk)
	{
		// A page without "_DRandCtx".
		const u32		sizes[2] = { 8, 4 };
		const CStringId	names[2] = { CStringId("SelfID"), CStringId("EffectID") };
		m_Page = Mem::New<CParticlePage>(TMemoryView<const u32>(sizes, 2), 16, TMemoryView<const CStringId>(names, 2));
		SetupRange(0, 2);
		Trigger({ -1, -1 }, { 0.0f, 0.0f });
		Bake(0, 0, 2);
		u32	lanes[2] = { 40, 50 };
		const CParticleRandomContext	random(nullptr, lanes, 2);
		Kick(0, &random);
		const std::vector<CParticleTask_KickEvent*>	tasks = QueuedTasks();
		ASSERT_EQ(tasks.size(), 1u);
		ASSERT_EQ(tasks[0]->Randoms().Count(), 2u);
		EXPECT_NE(lanes[0], 40u);		// drawn from the lane states
		u32	expected[2];
		u32	again[2] = { 40, 50 };
		const CParticleRandomContext	replay(nullptr, again, 2);
		replay.FillRandomU32(1, TMemoryView<u32>(expected, 2), 0, 2);
		EXPECT_EQ(tasks[0]->Randoms()[0], expected[0] + 1111u);
		EXPECT_EQ(tasks[0]->Randoms()[1], expected[1] + 1111u);
	}

	TEST_F(EventsTest, DeferredKickSplitsParticlesAtChunkBoundaries)
	{
		SetupRange(0, 2);
		std::vector<SEventGeneratorState>	state(2);
		Generate(state, { 300.0f, 10.0f }, 1.0f);
		const u32	s0 = RandStates()[0], s1 = RandStates()[1];
		Bake(1, 0, 2);
		Kick(1);
		const std::vector<CParticleTask_KickEvent*>	tasks = QueuedTasks();
		ASSERT_EQ(tasks.size(), 2u);
		struct SExpect { u32 events, first, offset, last; };
		const SExpect	expect[] = { { 256, 0, 0, 0 }, { 54, 0, 256, 1 } };
		for (u32 t = 0; t < 2; ++t)
		{
			EXPECT_TRUE(tasks[t]->Deferred());
			EXPECT_EQ(tasks[t]->EventCount(), expect[t].events) << t;
			EXPECT_EQ(tasks[t]->FirstParticle(), expect[t].first) << t;
			EXPECT_EQ(tasks[t]->OffsetInFirst(), expect[t].offset) << t;
			EXPECT_EQ(tasks[t]->LastParticle(), expect[t].last) << t;
		}
		// The task receives the states before kick advances them.
		ASSERT_EQ(tasks[0]->Randoms().Count(), 1u);
		EXPECT_EQ(tasks[0]->Randoms()[0], s0);
		ASSERT_EQ(tasks[1]->Randoms().Count(), 2u);
		EXPECT_EQ(tasks[1]->Randoms()[0], Step(s0, 256));
		EXPECT_EQ(tasks[1]->Randoms()[1], s1);
		EXPECT_EQ(tasks[1]->Amounts()[0], 300.0f);
		EXPECT_EQ(tasks[1]->Amounts()[1], 10.0f);
		EXPECT_EQ(RandStates()[0], Step(s0, 300));
		EXPECT_EQ(RandStates()[1], Step(s1, 10));
		EXPECT_EQ(m_Job->State(), 3u);
	}

	// Without any task the chunks are dropped, but every particle's state
	// still moves on by exactly its events.
	TEST_F(EventsTest, DeferredKickAdvancesStatesEvenWithoutTasks)
	{
		SetupRange(0, 3);
		std::vector<SEventGeneratorState>	state(3);
		Generate(state, { 0.0f, 200.0f, 70.0f }, 1.0f);
		const u32	s[3] = { RandStates()[0], RandStates()[1], RandStates()[2] };
		Bake(0, 0, 3);
		CParticleTask_KickEvent::DestroyPool();
		Kick(0);
		EXPECT_TRUE(CParticleTask_KickEvent::SetupPool());
		EXPECT_EQ(m_Pool->Queued(), 0u);
		EXPECT_EQ(m_Job->State(), 1u);
		EXPECT_EQ(RandStates()[0], s[0]);
		EXPECT_EQ(RandStates()[1], Step(s[1], 200));
		EXPECT_EQ(RandStates()[2], Step(s[2], 70));
	}

	// A record kicked without a "_DRandCtx" stream ends its last chunk at the
	// record's particle count.
	TEST_F(EventsTest, DeferredKickWithoutRandomStatesEndsAtTheRecordCount)
	{
		const u32		sizes[2] = { 8, 4 };
		const CStringId	names[2] = { CStringId("ParentID"), CStringId("EffectID") };
		m_Page = Mem::New<CParticlePage>(TMemoryView<const u32>(sizes, 2), 16, TMemoryView<const CStringId>(names, 2));
		SetupRange(0, 5);
		std::vector<SEventGeneratorState>	state(5);
		Generate(state, { 0.0f, 150.0f, 0.0f, 0.0f, 0.0f }, 1.0f);
		Bake(0, 0, 5);
		Kick(0);
		const std::vector<CParticleTask_KickEvent*>	tasks = QueuedTasks();
		ASSERT_EQ(tasks.size(), 1u);
		EXPECT_EQ(tasks[0]->FirstParticle(), 1u);
		EXPECT_EQ(tasks[0]->LastParticle(), 4u);
		EXPECT_EQ(tasks[0]->Randoms().Count(), 0u);
		EXPECT_EQ(tasks[0]->SelfIDs().Count(), 0u);
		EXPECT_EQ(tasks[0]->EffectIDs().Count(), 4u);
	}

	TEST_F(EventsTest, KickDoesNothingWithoutItsInputs)
	{
		SetupRange(0, 2);
		Trigger({ -1, -1 }, { 0.0f, 0.0f });
		{
			CAssertCounter	asserts;
			Kick(kNoBakedPayload);
			Kick(3);						// no baked table at 3
			Bake(4, 0, 0);					// a table listing 0 records
			Kick(4);
			EXPECT_EQ(g_Asserts, 0u);
			Bake(6, 9, 2);					// names an event slot without record
			Kick(6);
			EXPECT_EQ(g_Asserts, 1u);
		}
		Bake(7, 0, 2);
		_FnKickEventMember(CGuid(1), TStridedMemoryView<const s32>(std::vector<s32>{ 7 }.data(), 1), nullptr, &m_Context);	// event index out of range
		m_Collection->SetScene(nullptr);
		Kick(7);
		m_Collection->SetScene(&m_Scene);
		EXPECT_EQ(m_Pool->Queued(), 0u);
		EXPECT_EQ(m_Job->State(), 1u);
		Kick(7);
		EXPECT_EQ(m_Pool->Queued(), 1u);
	}

	// A set cancel flag stops the deferred path before its first chunk,
	// without advancing any state.
	TEST_F(EventsTest, ACancelledDeferredKickHandsNothingOver)
	{
		std::vector<SEventGeneratorState>	state(2);
		SetupRange(0, 2);
		Generate(state, { 200.0f, 100.0f }, 1.0f);
		Bake(0, 0, 2);
		u32		cancel = 1;
		SFlagRef	flag;
		flag.Bind(&cancel, nullptr);
		m_Context.m_CancelFlag = &flag;
		const u32	s1 = RandStates()[1];
		Kick(0);
		m_Context.m_CancelFlag = nullptr;
		EXPECT_EQ(m_Pool->Queued(), 0u);
		EXPECT_EQ(RandStates()[1], s1);
		Kick(0);
		EXPECT_EQ(m_Pool->Queued(), 2u);
		EXPECT_EQ(RandStates()[1], Step(s1, 100));
	}

	TEST_F(EventsTest, TasksCopyThePayloadValuesOfTheirEvents)
	{
		SetupRange(0, 300);
		Trigger(std::vector<s32>(300, -1), std::vector<float>(300, 0.0f));
		// One float per event, and one uniform 16-byte value.
		std::vector<float>	values(300);
		for (u32 i = 0; i < 300; ++i)
			values[i] = float(i) * 0.5f;
		const float	uniform[4] = { 1.0f, 2.0f, 3.0f, 4.0f };
		SEventBakedEntry	*entries = Bake(2, 0, 300, 3);
		entries[0] = SEventBakedEntry{ reinterpret_cast<const u8*>(values.data()), 300, 4, 1, 0 };
		entries[2] = SEventBakedEntry{ reinterpret_cast<const u8*>(uniform), 300, 0, 0, 0 };
		Kick(2);
		const std::vector<CParticleTask_KickEvent*>	tasks = QueuedTasks();
		ASSERT_EQ(tasks.size(), 2u);
		values.assign(300, -1.0f);				// the tasks hold copies
		ASSERT_EQ(tasks[1]->Payloads().Count(), 3u);
		const CParticleTask_KickEvent::SPayloadCopy	&p0 = tasks[1]->Payloads()[0];
		ASSERT_NE(p0.m_Data, nullptr);
		EXPECT_EQ(reinterpret_cast<uintptr_t>(p0.m_Data) % 64, 0u);
		EXPECT_EQ(reinterpret_cast<const float*>(p0.m_Data)[0], 128.0f);	// event 256
		EXPECT_EQ(reinterpret_cast<const float*>(p0.m_Data)[43], 149.5f);	// event 299
		EXPECT_EQ(tasks[1]->Payloads()[1].m_Data, nullptr);				// never filled
		EXPECT_EQ(reinterpret_cast<const float*>(tasks[1]->Payloads()[2].m_Data)[3], 4.0f);
	}

	// Deferred elements hold the mode's value arrays, pad(n) values apart: a
	// task copies its particles' values of each.
	TEST_F(EventsTest, DeferredTasksCopyEachValueArrayOfTheirParticles)
	{
		SetupRange(0, 3);
		std::vector<SEventGeneratorState>	state(3);
		Generate(state, { 0.0f, 300.0f, 10.0f }, 1.0f);
		const float	values[8] = { 10.0f, 11.0f, 12.0f, 0.0f, 20.0f, 21.0f, 22.0f, 0.0f };		// A then B, pad(3) = 4
		SEventBakedEntry	*entries = Bake(0, 0, 3, 1);
		entries[0] = SEventBakedEntry{ reinterpret_cast<const u8*>(values), 3, 4, 1, 0 };
		Kick(0);
		const std::vector<CParticleTask_KickEvent*>	tasks = QueuedTasks();
		ASSERT_EQ(tasks.size(), 2u);
		EXPECT_EQ(tasks[1]->FirstParticle(), 1u);
		EXPECT_EQ(tasks[1]->LastParticle(), 2u);
		ASSERT_EQ(tasks[1]->Payloads().Count(), 1u);
		const CParticleTask_KickEvent::SPayloadCopy	&copy = tasks[1]->Payloads()[0];
		ASSERT_EQ(copy.m_ArrayCount, 2u);
		ASSERT_EQ(copy.m_ArrayStride, 8u);
		const float	*f = reinterpret_cast<const float*>(copy.m_Data);
		EXPECT_EQ(f[0], 11.0f);
		EXPECT_EQ(f[1], 12.0f);
		EXPECT_EQ(f[2], 21.0f);
		EXPECT_EQ(f[3], 22.0f);
		EXPECT_EQ(tasks[1]->StartTimes().Count(), 2u);
	}

	// What a set-up refuses: more than 256 events, or a particle range outside
	// the record.
	TEST_F(EventsTest, TaskSetUpsRefuseChunksTheyCannotHold)
	{
		CParticleTask_KickEvent::PTask	task = CParticleTask_KickEvent::Pool().Take();
		ASSERT_NE(task, nullptr);
		std::vector<float>	times(300);
		SEventKickPayloads	payloads;
		payloads.m_EventCount = 300;
		EXPECT_FALSE(task->Setup(&m_Scene, m_Medium.Get(), m_Job.Get(), 0, SUpdateSimArgs(), TStridedMemoryView<const float>(times.data(), 300),
								 TStridedMemoryView<const u32>(), TStridedMemoryView<const u64>(), TStridedMemoryView<const u32>(), payloads, 0));
		EXPECT_EQ(task->Medium(), nullptr);
		payloads.m_EventCount = 4;
		const float	*a = times.data();
		EXPECT_FALSE(task->SetupWithPayloads(&m_Scene, m_Medium.Get(), m_Job.Get(), 0, SUpdateSimArgs(), 10, 2, 4, 0, a, a, a, a, a,
											 TStridedMemoryView<const u32>(), TStridedMemoryView<const u64>(), TStridedMemoryView<const u32>(), payloads, 0));
		EXPECT_TRUE(task->SetupWithPayloads(&m_Scene, m_Medium.Get(), m_Job.Get(), 0, SUpdateSimArgs(), 10, 2, 3, 0, a, a, a, a, a,
											TStridedMemoryView<const u32>(), TStridedMemoryView<const u64>(), TStridedMemoryView<const u32>(), payloads, 0));
		EXPECT_EQ(task->Carries().Count(), 2u);
	}

	// Flags of the layers the event feeds are ORed into each task's wait mask:
	// while those update states are not reached the tasks wait in the
	// collection, otherwise they go straight to the pool.
	TEST_F(EventsTest, RequestFlagsComeFromTheTargetLayersAndWaitForTrackedStates)
	{
		QwParticlesTest::CScratchFile	file("tests/events.qwfx");
		TRefPtr<CParticleEffect>	effect = file.New<CParticleEffect>();
		ASSERT_NE(effect, nullptr);
		TRefPtr<CEventConnectionMap>	map(Mem::New<CEventConnectionMap>(effect.Get()));
		m_Descriptor->m_Effect = effect.Get();
		TRefPtr<CParticleDescriptor>	targets[2] = { Mem::New<CParticleDescriptor>(effect.Get()), Mem::New<CParticleDescriptor>(effect.Get()) };
		targets[0]->m_UpdateRequests.PushBack(CParticleDescriptor::SUpdateRequest{ 0x1 });
		targets[0]->m_UpdateRequests.PushBack(CParticleDescriptor::SUpdateRequest{ 0x4 });
		targets[1]->m_UpdateRequests.PushBack(CParticleDescriptor::SUpdateRequest{ 0x10 });
		const u32	self = map->AddLayerSlot(), t0 = map->AddLayerSlot(), t1 = map->AddLayerSlot();
		map->m_LayerSlots[self].m_Descriptor = m_Descriptor;
		map->m_LayerSlots[t0].m_Descriptor = targets[0];
		map->m_LayerSlots[t1].m_Descriptor = targets[1];
		const u32	ev = map->AddEventSlot(CStringId("Burst"), self);
		map->m_EventSlots[ev].m_LayerTargets.PushBack(t0);
		map->m_EventSlots[ev].m_LayerTargets.PushBack(kInvalidIndex);
		map->m_EventSlots[ev].m_LayerTargets.PushBack(t1);
		map->m_LayerSlots[self].m_EventSlots.PushBack(ev);
		effect->m_Lock.LockWrite();
		effect->_SetConnectionMap(map.Get());
		effect->m_Lock.UnlockWrite();

		EXPECT_EQ(_EventTargetRequestFlags(m_Descriptor.Get(), 0), 0x15u);
		EXPECT_EQ(_EventTargetRequestFlags(m_Descriptor.Get(), 1), 0u);		// past the layer's events
		EXPECT_EQ(_EventTargetRequestFlags(targets[0].Get(), 0), 0u);			// emits nothing
		EXPECT_EQ(_EventTargetRequestFlags(nullptr, 0), 0u);

		// Nothing tracked: every state counts as reached, the tasks go at once.
		m_Collection->ResetReachedStates();
		SetupRange(0, 600);
		Trigger(std::vector<s32>(600, -1), std::vector<float>(600, 0.0f));
		Bake(0, 0, 600);
		Kick(0);
		EXPECT_EQ(m_Pool->Queued(), 3u);
		for (CParticleTask_KickEvent *task : QueuedTasks())
			EXPECT_EQ(task->RequestFlags(), 0x15u);
		EXPECT_EQ(m_Job->State(), 4u);
		m_Pool->RunAll(*m_Thread);
		EXPECT_EQ(m_Job->State(), 1u);

		// Bit 2 tracked and not reached yet: the tasks wait in the collection.
		m_Collection->SetTrackedStateMask(0x4);
		m_Collection->ResetReachedStates();
		SetupRange(0, 600);
		Trigger(std::vector<s32>(600, -1), std::vector<float>(600, 0.0f));
		Bake(0, 0, 600);
		Kick(0);
		EXPECT_TRUE(m_Collection->HasPendingStateJobs());
		EXPECT_EQ(m_Pool->Queued(), 0u);
		EXPECT_EQ(m_Job->State(), 4u);

		effect->m_Lock.LockWrite();
		effect->_SetConnectionMap(nullptr);
		effect->m_Lock.UnlockWrite();
		m_Descriptor->m_Effect = nullptr;
	}

	// More than 32 ready tasks: full sinks are handed over on the way.
	TEST_F(EventsTest, JobSinksHandOverWhenFull)
	{
		CUpdateLauncherJobSink	sink(Threads::PAbstractPool(m_Pool.Get()), 0, m_Thread.get());
		m_Collection->ResetReachedStates();
		std::vector<CParticleTask_KickEvent::PTask>	tasks;
		for (u32 i = 0; i < 40; ++i)
		{
			tasks.push_back(CParticleTask_KickEvent::Pool().Take());
			ASSERT_NE(tasks.back(), nullptr);
			ASSERT_TRUE(m_Collection->QueuePendingRequest(sink, tasks.back().Get(), 0x3));
		}
		EXPECT_EQ(m_Pool->Queued(), 32u);
		EXPECT_EQ(sink.Count(), 8u);
		sink.Flush();
		EXPECT_EQ(m_Pool->Queued(), 40u);
		m_Pool->RunAll(*m_Thread);
	}
}
