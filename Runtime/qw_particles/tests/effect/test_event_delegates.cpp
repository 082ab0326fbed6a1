// The host's broadcast callbacks: the delegate map's slots, registration,
// removal and dispatch, and broadcasts raised from workers while callbacks
// come and go.
#include "ps_event_delegate_map.h"
#include "ps_event_connection_map.h"

#include "kr_mem.h"
#include "kr_types.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
	using namespace Flarewisp;

	// Records the names it was called with.
	struct SRecorder
	{
		std::vector<u32>	m_Names;
		const void			*m_LastData0 = nullptr;
		u32					m_LastPosition = 0;

		void	OnEvent(const SEventBroadcast &args)
		{
			m_Names.push_back(args.m_EventName.Id());
			m_LastData0 = args.m_Data[0];
			m_LastPosition = args.m_EventPosition;
		}
		SEventCallback	Callback() { return CEventCallbacks::Make<SRecorder, &SRecorder::OnEvent>(this); }
	};

	TRefPtr<CEventConnectionMap>	MapWithBroadcasts(std::initializer_list<const char*> names)
	{
		TRefPtr<CEventConnectionMap>	map = Mem::New<CEventConnectionMap>();
		for (const char *name : names)
			map->FindOrAddBroadSlot(CStringId(name));
		return map;
	}

	TEST(EventDelegates, SlotsFollowTheConnectionMap)
	{
		EXPECT_EQ(CEventDelegateMap::Create(nullptr), nullptr);
		TRefPtr<CEventConnectionMap>	map = MapWithBroadcasts({ "qw_hit", "qw_die" });
		TRefPtr<CEventDelegateMap>		delegates = CEventDelegateMap::Create(map.Get());
		ASSERT_NE(delegates, nullptr);
		EXPECT_EQ(delegates->ConnectionMap(), map.Get());
		ASSERT_EQ(delegates->SlotCount(), 2u);
		EXPECT_EQ(delegates->Slot(1)->m_NameId, CStringId("qw_die"));
		EXPECT_EQ(delegates->Slot(CGuid::INVALID), &delegates->CatchAll());
		EXPECT_EQ(delegates->CatchAll().m_NameId, CStringId());
		EXPECT_EQ(delegates->Slot(2), nullptr);
		EXPECT_EQ(delegates->FindSlot(CStringId("qw_hit")), 0u);
		EXPECT_EQ(delegates->FindSlot(CStringId("qw_none")), kInvalidIndex);
		EXPECT_EQ(delegates->FindSlot(CStringId()), kInvalidIndex);
		// The map keeps the connection map alive.
		const CEventConnectionMap	*raw = map.Get();
		map = nullptr;
		EXPECT_EQ(raw->RefCount(), 1u);
	}

	TEST(EventDelegates, RegistrationRemovalAndDispatch)
	{
		TRefPtr<CEventConnectionMap>	map = MapWithBroadcasts({ "qw_hit", "qw_die" });
		TRefPtr<CEventDelegateMap>		delegates = CEventDelegateMap::Create(map.Get());
		SRecorder	slot1, all, other;
		int			marker = 0;

		EXPECT_FALSE(delegates->Register(slot1.Callback(), 2));
		EXPECT_FALSE(delegates->Register(slot1.Callback(), 0x7FFFFFFF));
		EXPECT_TRUE(delegates->Register(slot1.Callback(), 1));
		EXPECT_TRUE(delegates->Register(slot1.Callback(), 1));
		EXPECT_TRUE(delegates->Register(all.Callback(), CGuid::INVALID));
		// Nothing to call: accepted, not stored.
		EXPECT_TRUE(delegates->Register(SEventCallback(), 0));
		EXPECT_TRUE(delegates->Register(CEventCallbacks::Make(&marker, nullptr), 0));
		EXPECT_EQ(delegates->Slot(0)->m_Callbacks.Count(), 0u);
		EXPECT_EQ(delegates->Slot(1)->m_Callbacks.Count(), 2u);

		SEventBroadcast	args;
		args.m_EventPosition = 3;
		args.m_Data[0] = &marker;
		delegates->Dispatch(1, args);
		EXPECT_EQ(slot1.m_Names, (std::vector<u32>{ CStringId("qw_die").Id(), CStringId("qw_die").Id() }));
		EXPECT_EQ(all.m_Names, (std::vector<u32>{ CStringId("qw_die").Id() }));
		EXPECT_EQ(all.m_LastData0, &marker);
		EXPECT_EQ(all.m_LastPosition, 3u);
		// Slot 0 has no callbacks of its own: only the catch-all ones run.
		delegates->Dispatch(0, args);
		EXPECT_EQ(all.m_Names.size(), 2u);
		EXPECT_EQ(all.m_Names.back(), CStringId("qw_hit").Id());
		// At or past the slot count nothing runs, not even the catch-all.
		delegates->Dispatch(2, args);
		delegates->Dispatch(CGuid::INVALID, args);
		EXPECT_EQ(all.m_Names.size(), 2u);

		// Registered twice, removed once: one registration left.
		delegates->Unregister(slot1.Callback(), 1);
		EXPECT_EQ(delegates->Slot(1)->m_Callbacks.Count(), 1u);
		// Removing what is not registered, or from no slot, changes nothing.
		delegates->Unregister(other.Callback(), 1);
		delegates->Unregister(slot1.Callback(), 0);
		delegates->Unregister(slot1.Callback(), 9);
		EXPECT_EQ(delegates->Slot(1)->m_Callbacks.Count(), 1u);
		delegates->Unregister(all.Callback(), CGuid::INVALID);
		EXPECT_TRUE(delegates->CatchAll().m_Callbacks.Empty());
		slot1.m_Names.clear();
		delegates->Dispatch(1, args);
		EXPECT_EQ(slot1.m_Names.size(), 1u);
		EXPECT_EQ(all.m_Names.size(), 2u);
	}

	// Workers broadcast while the main thread registers and removes: every
	// callback that stays registered through a broadcast is called exactly
	// once by it, and nothing races.
	TEST(EventDelegates, BroadcastsFromWorkersWhileRegistering)
	{
		TRefPtr<CEventConnectionMap>	map = MapWithBroadcasts({ "qw_hit" });
		TRefPtr<CEventDelegateMap>		delegates = CEventDelegateMap::Create(map.Get());
		struct SCounter
		{
			std::atomic<u32>	m_Calls{ 0 };
			void	OnEvent(const SEventBroadcast &) { m_Calls.fetch_add(1, std::memory_order_relaxed); }
		};
		SCounter	stable, churn[8];
		ASSERT_TRUE(delegates->Register(CEventCallbacks::Make<SCounter, &SCounter::OnEvent>(&stable), 0));

		constexpr u32		kWorkers = 4;
		constexpr u32		kBroadcasts = 500;
		std::atomic<bool>	go{ false };
		std::vector<std::thread>	workers;
		for (u32 w = 0; w < kWorkers; ++w)
		{
			workers.emplace_back([&]() {
				while (!go.load())
					std::this_thread::yield();
				for (u32 i = 0; i < kBroadcasts; ++i)
				{
					SEventBroadcast	args;
					delegates->Dispatch(0, args);
				}
			});
		}
		go.store(true);
		for (u32 round = 0; round < 200; ++round)
		{
			SCounter	&c = churn[round % 8];
			const SEventCallback	cb = CEventCallbacks::Make<SCounter, &SCounter::OnEvent>(&c);
			delegates->Register(cb, round % 2 == 0 ? 0u : CGuid::INVALID);
			delegates->Unregister(cb, round % 2 == 0 ? 0u : CGuid::INVALID);
		}
		for (std::thread &t : workers)
			t.join();
		EXPECT_EQ(stable.m_Calls.load(), kWorkers * kBroadcasts);
		EXPECT_EQ(delegates->Slot(0)->m_Callbacks.Count(), 1u);
		EXPECT_TRUE(delegates->CatchAll().m_Callbacks.Empty());
	}
}
