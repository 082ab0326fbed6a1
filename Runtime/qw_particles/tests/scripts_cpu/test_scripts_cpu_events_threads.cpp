// Kicks from eight threads into one collection: tasks from the shared pool
// chain, each thread's job waiting for its own tasks, and new request bits
// queued exactly once.
#include "events_fixture.h"

#include <thread>

namespace QwEventsTest
{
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
			bool						m_FlagQueued = false;
		};
		std::vector<std::unique_ptr<SWorker>>	workers;
		for (u32 t = 0; t < kThreads; ++t)
		{
			workers.push_back(std::make_unique<SWorker>());
			workers.back()->m_Thread = std::make_unique<Threads::SThreadContext>(m_Pool.Get(), t + 1);
		}
		std::vector<u32>	before(RandStates(), RandStates() + kPageCapacity);

		std::vector<std::thread>	threads;
		for (u32 t = 0; t < kThreads; ++t)
		{
			threads.emplace_back([&, t]()
			{
				SWorker	&w = *workers[t];
				const std::vector<s32>		cond(kLanes, -1);
				const std::vector<float>	frac(kLanes, 0.5f);
				std::vector<SEventHandle>	h(kLanes);
				SLocalSubmitList			local(m_Pool.Get(), w.m_Thread.get());
				for (u32 round = 0; round < kRounds; ++round)
				{
					w.m_View = CParticlePageView(m_Page.Get(), t * kLanes, kLanes);
					w.m_Context.SetupEvCtx(w.m_Thread.get(), m_Medium.Get(), w.m_Job.Get(), TStridedMemoryView<const u32>(EffectIDs() + t * kLanes, kLanes),
										   &w.m_View, nullptr, TStridedMemoryView<const float>(&m_Start, 1, 0), TStridedMemoryView<const float>(&m_End, 1, 0),
										   TStridedMemoryView<const float>(&m_One, 1, 0), SUpdateSimArgs(), true);
					_FnTriggerEvent(TStridedMemoryView<SEventHandle>(h.data(), kLanes), TStridedMemoryView<const s32>(cond.data(), kLanes),
									TStridedMemoryView<const float>(frac.data(), kLanes), &w.m_Context);
					TMemoryView<u8>	view;
					if (!w.m_Context.AcquireTempBuffer(CStringId(kEventBakedCacheKey), 16, view, 0))
						return;
					const SEventBakedHeader	header = { 0, kLanes, 0, 0 };
					memcpy(view.Data(), &header, 16);
					const s32	handle = 0;
					_FnKickEventMember(CGuid(0), TStridedMemoryView<const s32>(&handle, 1, 0), nullptr, &w.m_Context);
					// Every thread asks for its own bit once, and for the others' too.
					CParticleTask_KickEvent::PTask	task = CParticleTask_KickEvent::Pool().Take();
					if (task != nullptr && m_Collection->QueuePendingRequest(local, task.Get(), (1u << t) | (1u << ((t + round) % kThreads))))
						w.m_FlagQueued = true;
				}
				local.Flush();
			});
		}
		for (std::thread &thread : threads)
			thread.join();

		TArray<PAsynchronousJob>	pending;
		TArray<u32>					flags;
		m_Collection->_TakePendingRequests(pending, flags);
		u32	orFlags = 0;
		for (u32 f : flags)
			orFlags |= f;
		EXPECT_EQ(orFlags, 0xFFu);
		EXPECT_LE(pending.Count(), kThreads);
		EXPECT_EQ(pending.Count() + m_Pool->Queued(), kThreads * kRounds * 3);
		for (u32 t = 0; t < kThreads; ++t)
		{
			EXPECT_TRUE(workers[t]->m_FlagQueued);
			EXPECT_EQ(workers[t]->m_Job->State(), 1u + 2 * kRounds) << t;
			for (u32 i = 0; i < kLanes; ++i)
			{
				u32	s = before[t * kLanes + i];
				for (u32 k = 0; k < kRounds; ++k)
					s = s * 855957u + 13737667u;
				ASSERT_EQ(RandStates()[t * kLanes + i], s) << t << " " << i;
			}
		}
		for (const PAsynchronousJob &job : pending)
			job->RemoveDependentRefAndSubmit(Threads::PAbstractPool(m_Pool.Get()));
		m_Pool->RunAll(*m_Thread);
		for (u32 t = 0; t < kThreads; ++t)
			EXPECT_EQ(workers[t]->m_Job->State(), 1u) << t;
	}
}
