// TCallbackChain: each callback once per broadcast while callbacks add and
// remove callbacks, removal order, the in-place record of called entries, and
// registration from another thread during broadcasts.
#include "kr_callback_chain.h"
#include "containers_failing_alloc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Flarewisp;

namespace
{
	typedef TCallbackChain<int>	CChain;

	struct SListener;

	// What the listeners of one test do and saw.
	struct SScene
	{
		CChain					m_Chain;
		std::vector<SListener*>	m_Order;	// call order
		std::vector<int>		m_Args;
	};

	struct SListener
	{
		SScene		*m_Scene = nullptr;
		int			m_Calls = 0;
		bool		m_RemoveSelf = false;
		SListener	*m_Remove = nullptr;	// removed when called
		SListener	*m_Add = nullptr;		// added when called

		CChain::SCallback	Callback() { return CChain::Make<SListener, &SListener::OnEvent>(this); }

		void	OnEvent(int arg)
		{
			++m_Calls;
			m_Scene->m_Order.push_back(this);
			m_Scene->m_Args.push_back(arg);
			if (m_RemoveSelf)
			{
				EXPECT_TRUE(m_Scene->m_Chain.Remove(Callback()));
			}
			if (m_Remove != nullptr)
			{
				EXPECT_TRUE(m_Scene->m_Chain.Remove(m_Remove->Callback()));
			}
			if (m_Add != nullptr)
			{
				EXPECT_TRUE(m_Scene->m_Chain.Add(m_Add->Callback()));
			}
		}
	};

	void	Wire(SScene &scene, std::vector<SListener> &listeners, u32 count)
	{
		listeners.resize(count);
		for (SListener &l : listeners)
		{
			l.m_Scene = &scene;
			ASSERT_TRUE(scene.m_Chain.Add(l.Callback()));
		}
	}
}

TEST(CallbackChain, BroadcastCallsEachOnceInOrderWithTheArgument)
{
	SScene					scene;
	std::vector<SListener>	l;
	Wire(scene, l, 4);
	scene.m_Chain.Broadcast(7);
	ASSERT_EQ(scene.m_Order.size(), 4u);
	for (u32 i = 0; i < 4; ++i)
	{
		EXPECT_EQ(scene.m_Order[i], &l[i]);
		EXPECT_EQ(scene.m_Args[i], 7);
	}
	scene.m_Chain.Broadcast(8);
	for (const SListener &x : l)
		EXPECT_EQ(x.m_Calls, 2);
}

TEST(CallbackChain, RemovalMovesTheLastEntryIn)
{
	SScene					scene;
	std::vector<SListener>	l;
	Wire(scene, l, 4);
	EXPECT_TRUE(scene.m_Chain.Remove(l[1].Callback()));
	EXPECT_FALSE(scene.m_Chain.Remove(l[1].Callback()));
	EXPECT_EQ(scene.m_Chain.Count(), 3u);
	scene.m_Chain.Broadcast(0);
	const std::vector<SListener*>	expected = { &l[0], &l[3], &l[2] };
	EXPECT_EQ(scene.m_Order, expected);
}

TEST(CallbackChain, RemovingItselfMidBroadcastIsNotCalledAgain)
{
	// The removal moves the last entry into the remover's slot: walking by index
	// would skip it, and a restart from the top would call the first ones twice.
	SScene					scene;
	std::vector<SListener>	l;
	Wire(scene, l, 4);
	l[1].m_RemoveSelf = true;
	scene.m_Chain.Broadcast(1);
	for (const SListener &x : l)
		EXPECT_EQ(x.m_Calls, 1);
	EXPECT_FALSE(scene.m_Chain.Contains(l[1].Callback()));
	scene.m_Chain.Broadcast(2);
	EXPECT_EQ(l[1].m_Calls, 1);
	EXPECT_EQ(l[0].m_Calls, 2);
	EXPECT_EQ(l[3].m_Calls, 2);
}

TEST(CallbackChain, CallbackRemovedBeforeItIsReachedIsSkipped)
{
	SScene					scene;
	std::vector<SListener>	l;
	Wire(scene, l, 4);
	l[0].m_Remove = &l[2];
	scene.m_Chain.Broadcast(0);
	EXPECT_EQ(l[0].m_Calls, 1);
	EXPECT_EQ(l[1].m_Calls, 1);
	EXPECT_EQ(l[2].m_Calls, 0);
	EXPECT_EQ(l[3].m_Calls, 1);
}

TEST(CallbackChain, AddedDuringBroadcastIsCalledWhenReached)
{
	// With and without a removal in the same broadcast.
	for (bool alsoRemove : { false, true })
	{
		SScene					scene;
		std::vector<SListener>	l;
		Wire(scene, l, 3);
		SListener	extra;
		extra.m_Scene = &scene;
		l[1].m_Add = &extra;
		if (alsoRemove)
			l[1].m_RemoveSelf = true;
		scene.m_Chain.Broadcast(0);
		EXPECT_EQ(extra.m_Calls, 1) << alsoRemove;
		for (const SListener &x : l)
			EXPECT_EQ(x.m_Calls, 1) << alsoRemove;
		EXPECT_EQ(scene.m_Order.back(), &extra) << alsoRemove;
	}
}

TEST(CallbackChain, SixteenEntriesBroadcastWithoutAllocating)
{
	SScene					scene;
	std::vector<SListener>	l;
	Wire(scene, l, 16);
	l[0].m_RemoveSelf = true;	// forces the search through the record of called entries
	{
		CScopedFailingAlloc	noAlloc;
		scene.m_Chain.Broadcast(0);
		EXPECT_EQ(CScopedFailingAlloc::Failures(), 0u);
	}
	for (const SListener &x : l)
		EXPECT_EQ(x.m_Calls, 1);

	// Beyond 16 the record goes to the heap; when it cannot, nothing is called twice.
	SScene					big;
	std::vector<SListener>	m;
	Wire(big, m, 40);
	big.m_Chain.Broadcast(0);
	for (const SListener &x : m)
		EXPECT_EQ(x.m_Calls, 1);
	{
		CScopedFailingAlloc	noAlloc;
		big.m_Chain.Broadcast(0);
	}
	for (const SListener &x : m)
		EXPECT_LE(x.m_Calls, 2);
}

TEST(CallbackChain, FreeFunctionCallbacks)
{
	CChain	chain;
	int		sum = 0;
	const CChain::SCallback	cb = CChain::Make(&sum, [](void *o, int v) { *static_cast<int*>(o) += v; });
	ASSERT_TRUE(chain.Add(cb));
	chain.Broadcast(5);
	chain.Broadcast(6);
	EXPECT_EQ(sum, 11);
	chain.Clear();
	chain.Broadcast(100);
	EXPECT_EQ(sum, 11);
}

TEST(CallbackChain, AddAndRemoveFromAnotherThreadDuringBroadcasts)
{
	// Steady listeners are called exactly once per broadcast whatever the other
	// thread adds and removes meanwhile.
	CChain						chain;
	std::atomic<int>			steady[4] = {};
	std::atomic<int>			churn[8] = {};
	auto	count = [](void *o, int) { static_cast<std::atomic<int>*>(o)->fetch_add(1, std::memory_order_relaxed); };
	for (std::atomic<int> &s : steady)
		ASSERT_TRUE(chain.Add(CChain::Make(&s, count)));

	std::atomic<bool>	stop{false};
	std::thread			other([&]
	{
		u32	round = 0;
		while (!stop.load())
		{
			std::atomic<int>	*c = &churn[round++ % 8];
			if (chain.Add(CChain::Make(c, count)))
				chain.Remove(CChain::Make(c, count));
		}
	});
	const int	kBroadcasts = 2000;
	for (int i = 0; i < kBroadcasts; ++i)
		chain.Broadcast(i);
	stop = true;
	other.join();
	for (std::atomic<int> &s : steady)
		EXPECT_EQ(s.load(), kBroadcasts);
	EXPECT_EQ(chain.Count(), 4u);
}

TEST(CallbackChain, RemovalFormsAndEqualEntries)
{
	// Which entry each form removes and what order the rest keeps; equal
	// callbacks are separate entries and a removal takes the last of them.
	struct SCase
	{
		const char			*m_Name;
		bool				m_KeepOrder;
		std::vector<u32>	m_Added;		// listener indices, repeats are equal callbacks
		u32					m_Removed;
		std::vector<u32>	m_Order;		// broadcast order afterwards
	};
	const SCase	kCases[] =
	{
		{ "swap, middle",		false, { 0, 1, 2, 3 },	1, { 0, 3, 2 } },
		{ "keep, middle",		true,  { 0, 1, 2, 3 },	1, { 0, 2, 3 } },
		{ "keep, first",		true,  { 0, 1, 2, 3 },	0, { 1, 2, 3 } },
		{ "swap, last",			false, { 0, 1, 2, 3 },	3, { 0, 1, 2 } },
		{ "keep, equal twice",	true,  { 0, 1, 0 },		0, { 0, 1 } },
		{ "swap, equal twice",	false, { 0, 1, 0, 2 },	0, { 0, 1, 2 } },
	};
	for (const SCase &c : kCases)
	{
		SScene					scene;
		std::vector<SListener>	l(4);
		for (SListener &x : l)
			x.m_Scene = &scene;
		for (u32 i : c.m_Added)
			ASSERT_TRUE(scene.m_Chain.Add(l[i].Callback()));
		EXPECT_EQ(scene.m_Chain.Count(), u32(c.m_Added.size())) << c.m_Name;
		EXPECT_TRUE(c.m_KeepOrder ? scene.m_Chain.RemoveKeepOrder(l[c.m_Removed].Callback()) : scene.m_Chain.Remove(l[c.m_Removed].Callback())) << c.m_Name;
		scene.m_Chain(5);
		std::vector<u32>	order;
		for (SListener *x : scene.m_Order)
			order.push_back(u32(x - l.data()));
		EXPECT_EQ(order, c.m_Order) << c.m_Name;
	}
}

TEST(CallbackChain, UnknownRemovalKeepsTheWalkByEntry)
{
	// [R, A, B, B(, C)]: R removes C. Equal entries are walked as entries, so B
	// runs twice, unless a real removal switched the walk to "not called yet",
	// which knows B once. Removing a callback that is not there changes
	// nothing, the removal count included.
	struct SRemover
	{
		CChain				*m_Chain = nullptr;
		CChain::SCallback	m_Target;
		bool				m_Removed = false;
	};
	auto	count = [](void *o, int) { ++*static_cast<int*>(o); };
	for (bool known : { false, true })
	{
		CChain		chain;
		int			a = 0, b = 0, c = 0;
		SRemover	remover;
		remover.m_Chain = &chain;
		remover.m_Target = CChain::Make(&c, count);
		ASSERT_TRUE(chain.Add(CChain::Make(&remover, [](void *o, int) { SRemover *r = static_cast<SRemover*>(o); r->m_Removed = r->m_Chain->Remove(r->m_Target); })));
		ASSERT_TRUE(chain.Add(CChain::Make(&a, count)));
		ASSERT_TRUE(chain.Add(CChain::Make(&b, count)));
		ASSERT_TRUE(chain.Add(CChain::Make(&b, count)));
		if (known)
		{
			ASSERT_TRUE(chain.Add(CChain::Make(&c, count)));
		}
		chain(0);
		EXPECT_EQ(remover.m_Removed, known);
		EXPECT_EQ(a, 1) << known;
		EXPECT_EQ(b, known ? 1 : 2) << known;
		EXPECT_EQ(c, 0) << known;
	}
}

TEST(CallbackChain, EmptyAndTheHeapRecordFromSeventeen)
{
	CChain	chain;
	EXPECT_TRUE(chain.Empty());
	int		n = 0;
	auto	count = [](void *o, int) { ++*static_cast<int*>(o); };
	ASSERT_TRUE(chain.Add(CChain::Make(&n, count)));
	EXPECT_FALSE(chain.Empty());
	EXPECT_TRUE(chain.RemoveKeepOrder(CChain::Make(&n, count)));
	EXPECT_TRUE(chain.Empty());

	// 16 entries broadcast from the in-place record, 17 need the heap (and
	// give it back: the leak checker sees the rest).
	for (u32 entries : { 16u, 17u })
	{
		SScene					scene;
		std::vector<SListener>	l;
		Wire(scene, l, entries);
		{
			CScopedFailingAlloc	noAlloc;
			scene.m_Chain.Broadcast(0);
			EXPECT_EQ(CScopedFailingAlloc::Failures(), entries > 16 ? 1u : 0u) << entries;
		}
		scene.m_Chain.Broadcast(0);
		for (const SListener &x : l)
			EXPECT_EQ(x.m_Calls, entries > 16 ? 1 : 2) << entries;
	}
}

TEST(CallbackChain, EightThreadsAddRemoveAndBroadcast)
{
	// Each thread broadcasts and churns its own callbacks with both removal
	// forms; the steady callbacks see every broadcast of every thread once.
	CChain				chain;
	std::atomic<int>	steady[3] = {};
	auto	count = [](void *o, int) { static_cast<std::atomic<int>*>(o)->fetch_add(1, std::memory_order_relaxed); };
	for (std::atomic<int> &s : steady)
		ASSERT_TRUE(chain.Add(CChain::Make(&s, count)));
	constexpr int	kThreads = 8;
	constexpr int	kRounds = 300;
	std::atomic<int>	churn[kThreads][2] = {};
	std::vector<std::thread>	threads;
	for (int t = 0; t < kThreads; ++t)
	{
		threads.emplace_back([&, t]
		{
			for (int r = 0; r < kRounds; ++r)
			{
				const CChain::SCallback	cb = CChain::Make(&churn[t][r & 1], count);
				const bool	added = chain.Add(cb);
				chain.Broadcast(r);
				if (added)
				{
					if ((r & 1) != 0)
						chain.RemoveKeepOrder(cb);
					else
						chain.Remove(cb);
				}
			}
		});
	}
	for (std::thread &th : threads)
		th.join();
	for (std::atomic<int> &s : steady)
		EXPECT_EQ(s.load(), kThreads * kRounds);
	EXPECT_EQ(chain.Count(), 3u);
	// A thread's own callback is in the list during its own broadcast.
	for (int t = 0; t < kThreads; ++t)
		EXPECT_GE(churn[t][0].load() + churn[t][1].load(), kRounds);
}
