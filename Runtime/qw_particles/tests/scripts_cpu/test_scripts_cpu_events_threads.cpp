// Kicks from eight threads into one collection: tasks from the shared pool
// chain, each thread's job waiting for its own tasks, and tasks waiting for
// tracked update states queued from every thread.
#include "events_fixture.h"

#include <thread>

namespace QwEventsTest
{
	// Workers are built first, then each thread kicks its own slice of the page, and every count
	// is checked after the joins, before the pool runs anything.
	TEST_F(EventsTest, EightThreadsKickIntoOneCollection)
	{
		constexpr u32	kThreads = 8;
		constexpr u32	kLanes = kPageCapacity / kThreads;		// 512: two tasks a kick
		constexpr u32	kRounds = 10;
		struct SWorker
		{
			CParticleEvaluationContext	m_Context;
			CParticlePageView			m_View;
			TRefPtr<CTestJob>			m_Job = Mem::New<CTestJob>();
			std::unique_ptr<Threads::SThreadContext>	m_Thread;
			// Written only by the owning thread and read after join, so it needs no atomic.
			u32							m_Waiting = 0;
		};
		std::vector<std::unique_ptr<SWorker>>	workers;
		for (u32 t = 0; t < kThreads; ++t)
		{
			workers.push_back(std::make_unique<SWorker>());
			workers.back()->m_Thread = std::make_unique<Threads::SThreadContext>(m_Pool.Get(), t + 1);
		}
		// Snapshot taken before any kick, because kicks advance these states in place.
		std::vector<u32>	before(RandStates(), RandStates() + kPageCapacity);

		// One bit per thread: 1u << t for t from 0 to 7 fills exactly 0xFF.
		m_Collection->SetTrackedStateMask(0xFF);
		m_Collection->ResetReachedStates();
		std::vector<std::thread>	threads;
		for (u32 t = 0; t < kThreads; ++t)
		{
			// t is captured by value because the loop changes it while earlier threads still run.
			threads.emplace_back([&, t]()
			{
				SWorker	&w = *workers[t];
				const std::vector<s32>		cond(kLanes, -1);
				const std::vector<float>	frac(kLanes, 0.5f);
				std::vector<SEventHandle>	h(kLanes);
				CUpdateLauncherJobSink		local(Threads::PAbstractPool(m_Pool.Get()), 0, w.m_Thread.get());
				for (u32 round = 0; round < kRounds; ++round)
				{
					// Slices never overlap: thread 3 owns lanes 1536 to 2047.
					w.m_View = CParticlePageView(m_Page.Get(), t * kLanes, kLanes);
					w.m_Context.SetupEvCtx(w.m_Thread.get(), m_Medium.Get(), w.m_Job.Get(), TStridedMemoryView<const u32>(EffectIDs() + t * kLanes, kLanes),
										   &w.m_View, nullptr, TStridedMemoryView<const float>(&m_Start, 1, 0), TStridedMemoryView<const float>(&m_End, 1, 0),
										   TStridedMemoryView<const float>(&m_One, 1, 0), SUpdateSimArgs(), true);
					_FnTriggerEvent(TStridedMemoryView<SEventHandle>(h.data(), kLanes), TStridedMemoryView<const s32>(cond.data(), kLanes),
									TStridedMemoryView<const float>(frac.data(), kLanes), &w.m_Context);
					TMemoryView<u8>	view;
					// Leaving early asserts nothing here; the missing rounds show up in the counts
					// checked after the joins.
					if (!w.m_Context.AcquireTempBuffer(CStringId(kEventBakedCacheKey), 16, view, 0))
						return;
					const SEventBakedHeader	header = { 0, kLanes, 0, 0 };
					memcpy(view.Data(), &header, 16);
					const s32	handle = 0;
					_FnKickEventMember(CGuid(0), TStridedMemoryView<const s32>(&handle, 1, 0), nullptr, &w.m_Context);
					// Every thread waits for its own tracked bit, and for another's.
					CParticleTask_KickEvent::PTask	task = CParticleTask_KickEvent::Pool().Take();
					// The two bits coincide when round is 0 or 8. Thread 6 in round 3 waits on
					// bits 6 and 1, mask 0x42. A false return counts as waiting.
					if (task != nullptr && !m_Collection->QueuePendingRequest(local, task.Get(), (1u << t) | (1u << ((t + round) % kThreads))))
						++w.m_Waiting;
					w.m_Context.Reset();
				}
				local.Flush();
			});
		}
		for (std::thread &thread : threads)
			thread.join();

		EXPECT_EQ(m_Collection->PendingStateJobCount(), kThreads * kRounds);
		// 80 kicks of two tasks give 160; the 80 requests still pending are not among them.
		EXPECT_EQ(m_Pool->Queued(), kThreads * kRounds * 2);
		for (u32 t = 0; t < kThreads; ++t)
		{
			EXPECT_EQ(workers[t]->m_Waiting, kRounds);
			// 1 at rest plus two per kick: 21 after ten rounds, back to 1 once the pool has run.
			EXPECT_EQ(workers[t]->m_Job->State(), 1u + 2 * kRounds) << t;
			for (u32 i = 0; i < kLanes; ++i)
			{
				// Replays one generator step per kick, wrapping in 32 bits, so a lost or doubled
				// update in any lane changes the result.
				u32	s = before[t * kLanes + i];
				for (u32 k = 0; k < kRounds; ++k)
					s = s * 855957u + 13737667u;
				ASSERT_EQ(RandStates()[t * kLanes + i], s) << t << " " << i;
			}
		}
		m_Pool->RunAll(*m_Thread);
		for (u32 t = 0; t < kThreads; ++t)
			EXPECT_EQ(workers[t]->m_Job->State(), 1u) << t;
	}
}
