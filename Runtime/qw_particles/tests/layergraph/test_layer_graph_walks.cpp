// The iterative walks over the layer graph: processing order, reach,
// fence loops and the small rules of the layer compile.
#include <gtest/gtest.h>

#include "nodegraph_event_frontend_walks.h"

#include <algorithm>
#include <vector>

using namespace Flarewisp;
using namespace Flarewisp::Nodegraph;

namespace
{
	// A layer graph as plain lists: what each event targets, what each layer emits.
	struct SGraph
	{
		std::vector<std::vector<u32>>	m_EventTargets;
		std::vector<std::vector<u32>>	m_LayerEvents;

		struct SList
		{
			const std::vector<u32>	*m_List;
			u32		Count() const { return u32(m_List->size()); }
			u32		operator[](u32 i) const { return (*m_List)[i]; }
		};

		auto	Targets() const { return [this](u32 e) { return SList{ &m_EventTargets[e] }; }; }
		auto	Events() const { return [this](u32 l) { return SList{ &m_LayerEvents[l] }; }; }
		u32		LayerCount() const { return u32(m_LayerEvents.size()); }
		u32		EventCount() const { return u32(m_EventTargets.size()); }

		bool	Order(std::vector<u32> entries, std::vector<u32> &out) const
		{
			TArray<u32>	order;
			const bool	ok = ComputeLayerOrder(LayerCount(), EventCount(), TMemoryView<const u32>(entries.data(), u32(entries.size())),
											   Targets(), Events(), order);
			out.assign(order.begin(), order.end());
			return ok;
		}
	};

	// A chain: event i targets layer i, layer i emits event i + 1 (the last emits nothing).
	SGraph	_Chain(u32 count)
	{
		SGraph	g;
		g.m_EventTargets.resize(count);
		g.m_LayerEvents.resize(count);
		for (u32 i = 0; i < count; ++i)
		{
			g.m_EventTargets[i] = { i };
			if (i + 1 < count)
				g.m_LayerEvents[i] = { i + 1 };
		}
		return g;
	}

	std::vector<u32>	_Depths(const SGraph &g, std::vector<u32> entries)
	{
		TArray<SLayerDepth>	depths;
		EXPECT_TRUE(depths.Resize(g.LayerCount()));
		for (u32 i = 0; i < g.LayerCount(); ++i)
			depths[i] = SLayerDepth{ i, 0, -1 };
		for (u32 i = 0; i < entries.size(); ++i)
			EXPECT_TRUE(PropagateLayerDepth(depths.View(), g.EventCount(), entries[i], 1, i16(i), g.Targets(), g.Events()));
		std::vector<u32>	out;
		for (const SLayerDepth &d : depths)
			out.push_back(d.m_Depth);
		return out;
	}
}

TEST(LayerGraphWalks, SortLayerDepthsOrdersEveryShape)
{
	struct SCase { const char *m_Name; u32 m_Count; u32 (*m_Depth)(u32); };
	const SCase	cases[] =
	{
		{ "empty", 0, [](u32) { return 0u; } },
		{ "one", 1, [](u32) { return 3u; } },
		{ "small descending", 12, [](u32 i) { return 20u - i; } },
		{ "just above small", 13, [](u32 i) { return (i * 7u) % 5u; } },
		{ "all equal", 500, [](u32) { return 4u; } },
		{ "descending", 3000, [](u32 i) { return 3000u - i; } },
		{ "scattered", 20000, [](u32 i) { return (i * 2654435761u) >> 20; } },
		{ "two values", 777, [](u32 i) { return i & 1u; } },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		std::vector<SLayerDepth>	d;
		for (u32 i = 0; i < c.m_Count; ++i)
			d.push_back(SLayerDepth{ i, u16(c.m_Depth(i) & 0xFFFF), i16(-1) });
		ASSERT_TRUE(SortLayerDepths(TMemoryView<SLayerDepth>(d.data(), u32(d.size()))));
		std::vector<u32>	layers;
		for (u32 i = 0; i < d.size(); ++i)
		{
			if (i > 0)
			{
				ASSERT_LE(d[i - 1].m_Depth, d[i].m_Depth) << "at " << i;
			}
			EXPECT_EQ(d[i].m_Depth, u16(c.m_Depth(d[i].m_Layer) & 0xFFFF));
			layers.push_back(d[i].m_Layer);
		}
		std::sort(layers.begin(), layers.end());
		for (u32 i = 0; i < layers.size(); ++i)
			ASSERT_EQ(layers[i], i);
	}
}

TEST(LayerGraphWalks, DepthIsThatOfTheFirstVisitPerEntry)
{
	// Entry event 0 targets L0 and L1; L0 emits event 1 -> L1. The depth-first
	// walk raises L1 to 2 through L0 before it meets L1 again at depth 1.
	SGraph	g;
	g.m_EventTargets = { { 0, 1 }, { 1 } };
	g.m_LayerEvents = { { 1 }, {} };
	EXPECT_EQ(_Depths(g, { 0 }), (std::vector<u32>{ 1, 2 }));

	// With L1 first it keeps depth 1: the second visit through L0 carries the
	// same entry's mark and does not raise it.
	g.m_EventTargets = { { 1, 0 }, { 1 } };
	EXPECT_EQ(_Depths(g, { 0 }), (std::vector<u32>{ 1, 1 }));

	// A second entry slot marks differently: reaching L0 at depth 2 through L2
	// raises L0, and L1 behind it, again.
	g.m_EventTargets = { { 1, 0 }, { 1 }, { 2 }, { 0 } };
	g.m_LayerEvents = { { 1 }, {}, { 3 } };
	EXPECT_EQ(_Depths(g, { 0, 2 }), (std::vector<u32>{ 2, 3, 1 }));

	// A cycle ends: L0 -> event 1 -> L0.
	SGraph	cycle;
	cycle.m_EventTargets = { { 0 }, { 0 } };
	cycle.m_LayerEvents = { { 1 } };
	EXPECT_EQ(_Depths(cycle, { 0 }), (std::vector<u32>{ 1 }));
}

TEST(LayerGraphWalks, OrderPutsUnreachedLayersFirstAndFailsOnBadSlots)
{
	SGraph	g;
	g.m_EventTargets = { { 0 }, { 1, 2 }, { 3 } };
	g.m_LayerEvents = { { 1 }, {}, { 2 }, {}, {} };	// L4 is never reached
	std::vector<u32>	order;
	ASSERT_TRUE(g.Order({ 0 }, order));
	ASSERT_EQ(order.size(), 5u);
	EXPECT_EQ(order[0], 4u);
	EXPECT_EQ(order[1], 0u);
	EXPECT_EQ(order[4], 3u);
	EXPECT_TRUE((order[2] == 1 && order[3] == 2) || (order[2] == 2 && order[3] == 1));

	struct SBad { const char *m_Name; std::vector<std::vector<u32>> m_Targets; std::vector<std::vector<u32>> m_Events; std::vector<u32> m_Entries; };
	const SBad	bad[] =
	{
		{ "invalid entry event", { { 0 } }, { {} }, { CGuid::INVALID } },
		{ "emitted event out of range", { { 0 } }, { { 7 } }, { 0 } },
		{ "target out of range", { { 3 } }, { {} }, { 0 } },
	};
	for (const SBad &b : bad)
	{
		SCOPED_TRACE(b.m_Name);
		SGraph	gb;
		gb.m_EventTargets = b.m_Targets;
		gb.m_LayerEvents = b.m_Events;
		EXPECT_FALSE(gb.Order(b.m_Entries, order));
		EXPECT_TRUE(order.empty());
	}
	SGraph	none;
	EXPECT_TRUE(none.Order({}, order));
	EXPECT_TRUE(order.empty());
}

TEST(LayerGraphWalks, LongChainsWalkWithoutRecursion)
{
	// 100000 layers deep: any recursion would overflow a worker's stack long before.
	const SGraph	g = _Chain(100000);
	std::vector<u32>	order;
	ASSERT_TRUE(g.Order({ 0 }, order));
	ASSERT_EQ(order.size(), 100000u);
	EXPECT_EQ(order[0], 0u);
	EXPECT_EQ(order[1000], 1000u);	// depths below the u16 ceiling stay in chain order

	EXPECT_TRUE(ReachesFlaggedLayer(0, g.LayerCount(), g.EventCount(), g.Targets(), g.Events(), [](u32 l) { return l == 99999; }));
	EXPECT_FALSE(ReachesFlaggedLayer(5, g.LayerCount(), g.EventCount(), g.Targets(), g.Events(), [](u32 l) { return l == 4; }));
}

TEST(LayerGraphWalks, ReachesFlaggedLayerFollowsEmittedEvents)
{
	// L0 -> e1 -> L1 -> e2 -> L2 ; L3 alone ; L1 -> e3 -> L1 (cycle).
	SGraph	g;
	g.m_EventTargets = { { 0 }, { 1 }, { 2 }, { 1 } };
	g.m_LayerEvents = { { 1 }, { 2, 3 }, {}, {} };
	struct SCase { u32 m_Start; u32 m_Flagged; bool m_Expected; };
	const SCase	cases[] =
	{
		{ 0, 2, true }, { 0, 0, true }, { 1, 0, false }, { 2, 1, false }, { 3, 2, false }, { 9, 9, false },
	};
	for (const SCase &c : cases)
	{
		const u32	flagged = c.m_Flagged;
		EXPECT_EQ(ReachesFlaggedLayer(c.m_Start, g.LayerCount(), g.EventCount(), g.Targets(), g.Events(),
									  [flagged](u32 l) { return l == flagged; }), c.m_Expected)
			<< c.m_Start << " -> " << c.m_Flagged;
	}
}

namespace
{
	struct SFences
	{
		std::vector<TArray<u32>>			m_Deps;
		std::vector<std::pair<u32, u32>>	m_Removed;

		explicit SFences(std::vector<std::vector<u32>> deps)
		{
			m_Deps.resize(deps.size());
			for (u32 i = 0; i < deps.size(); ++i)
				for (u32 v : deps[i])
					m_Deps[i].PushBack(v);
		}
		bool	Run()
		{
			return RemoveFenceLoops(u32(m_Deps.size()), [this](u32 u) { return &m_Deps[u]; },
									[this](u32 v, u32 u) { m_Removed.push_back({ v, u }); });
		}
		std::vector<u32>	Deps(u32 u) const { return std::vector<u32>(m_Deps[u].begin(), m_Deps[u].end()); }
	};
}

TEST(LayerGraphWalks, FenceLoopsLoseTheEdgeThatClosesThem)
{
	struct SCase
	{
		const char	*m_Name;
		std::vector<std::vector<u32>>	m_Deps;
		std::vector<std::pair<u32, u32>>	m_Removed;
		std::vector<std::vector<u32>>	m_After;
	};
	const SCase	cases[] =
	{
		{ "no loop", { { 1 }, { 2 }, {} }, {}, { { 1 }, { 2 }, {} } },
		{ "two layers", { { 1 }, { 0 } }, { { 0, 1 } }, { { 1 }, {} } },
		{ "three layers", { { 1 }, { 2 }, { 0 } }, { { 0, 2 } }, { { 1 }, { 2 }, {} } },
		{ "self", { { 0, 1 }, {} }, { { 0, 0 } }, { { 1 }, {} } },
		// Removing entry 0 of L0 moves its last entry (2) in place, examined next.
		{ "last entry takes the place", { { 0, 1, 2 }, {}, {} }, { { 0, 0 } }, { { 2, 1 }, {}, {} } },
		{ "diamond is no loop", { { 1, 2 }, { 3 }, { 3 }, {} }, {}, { { 1, 2 }, { 3 }, { 3 }, {} } },
		{ "out of range kept", { { 9 }, {} }, {}, { { 9 }, {} } },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		SFences	f(c.m_Deps);
		ASSERT_TRUE(f.Run());
		EXPECT_EQ(f.m_Removed, c.m_Removed);
		for (u32 u = 0; u < c.m_After.size(); ++u)
			EXPECT_EQ(f.Deps(u), c.m_After[u]) << "layer " << u;
	}
}

TEST(LayerGraphWalks, FenceLoopsOverManyLayersUseTheHeap)
{
	// A ring past the inline marks: exactly the closing edge goes.
	const u32	count = CLayerMarks::kInlineCount * 4;
	std::vector<std::vector<u32>>	deps(count);
	for (u32 i = 0; i < count; ++i)
		deps[i] = { (i + 1) % count };
	SFences	f(deps);
	ASSERT_TRUE(f.Run());
	ASSERT_EQ(f.m_Removed.size(), 1u);
	EXPECT_EQ(f.m_Removed[0], (std::pair<u32, u32>{ 0, count - 1 }));

	CLayerMarks	marks;
	ASSERT_TRUE(marks.Reset(CLayerMarks::kInlineCount));
	EXPECT_FALSE(marks.UsesHeap());
	ASSERT_TRUE(marks.Reset(CLayerMarks::kInlineCount + 1));
	EXPECT_TRUE(marks.UsesHeap());
	EXPECT_FALSE(marks.Has(CLayerMarks::kInlineCount, 3));
}

TEST(LayerGraphWalks, CompileRules)
{
	// The mask only has bits for the first 32 events.
	struct SBit { u32 m_Index; u32 m_Bit; };
	for (const SBit &b : { SBit{ 0, 1u }, SBit{ 1, 2u }, SBit{ 31, 0x80000000u }, SBit{ 32, 0u }, SBit{ 33, 0u }, SBit{ 0xFFFFFFFFu, 0u } })
		EXPECT_EQ(UnconnectedEventBit(b.m_Index), b.m_Bit) << b.m_Index;

	// Pass limits: mode 2 (threshold 4, limit 16) and modes 0/1 (both 0).
	struct SLimits { u32 m_Threshold; u32 m_Limit; u32 m_Soft; u32 m_Hard; };
	for (const SLimits &l : { SLimits{ 4, 16, 8, 16 }, SLimits{ 0, 0, 5, 5 }, SLimits{ 10, 3, 20, 20 }, SLimits{ 2, 17, 5, 17 },
							  SLimits{ 0x80000000u, 0, 0xFFFFFFFFu, 0xFFFFFFFFu } })
	{
		const SPassLimits	r = ComputePassLimits(l.m_Threshold, l.m_Limit);
		EXPECT_EQ(r.m_Soft, l.m_Soft) << l.m_Threshold << "/" << l.m_Limit;
		EXPECT_EQ(r.m_Hard, l.m_Hard) << l.m_Threshold << "/" << l.m_Limit;
	}

	// Rewiring growth: 30 copies for each of 2184 parents fits, one more parent does not.
	EXPECT_TRUE(RewiredListFits(16, 30, 2184));
	EXPECT_FALSE(RewiredListFits(16, 30, 2185));
	EXPECT_FALSE(RewiredListFits(0, 0xFFFFFFFFu, 0xFFFFFFFFu));
	EXPECT_TRUE(RewiredListFits(kMaxRewiredListCount, 0, 5));
}
