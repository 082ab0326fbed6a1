// The spatial-layer queries that count or pick neighbours: countInCell,
// getFromCell, neighborCount, neighborCount2, the directional sum, and the
// closest, shell-closest and n-th closest queries with their rank cache,
// checked on hand-placed points and against brute force over random sets.
#include "spatial_layer_fixture.h"

#include "scripts_cpu_spatial_layers_neighbors.h"

#include "ps_samplers_curve.h"
#include "ps_test_scope.h"
#include "ps_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace SpatialTest;

namespace
{
	constexpr float	kInf = std::numeric_limits<float>::infinity();
	constexpr float	kNaN = std::numeric_limits<float>::quiet_NaN();

	typedef TStridedMemoryView<const float>	FView;

	// Makes `xyz` the layer's front storage (cell size `cell`): payload w = `w`
	// (1 when not given), i = `ids` (the point's index when not given), v =
	// (i, 2i, 3i).
	void	Fill(SLayer &layer, const std::vector<float> &xyz, std::vector<float> w = {}, float cell = 1.0f, std::vector<s32> ids = {})
	{
		const u32	n = u32(xyz.size() / 3);
		if (w.empty())
			w.assign(n, 1.0f);
		if (ids.empty())
			for (u32 k = 0; k < n; ++k)
				ids.push_back(s32(k));
		if (n != 0)
		{
			std::vector<float>	v;
			for (u32 k = 0; k < n; ++k)
				v.insert(v.end(), { float(ids[k]), 2.0f * ids[k], 3.0f * ids[k] });
			SEval	eval(n);
			const s32	key = eval.Allocate(layer);
			eval.Append(layer, key, w.data(), 4, Payload_W, 4);
			eval.Append(layer, key, ids.data(), 4, Payload_I, 4);
			eval.Append(layer, key, v.data(), 12, Payload_V, 12);
			eval.Insert(layer, key, xyz);
		}
		layer.m_Storage->SetCellSize(cell);
		layer.Publish();
	}

	std::unique_ptr<SLayer>	MakeLayer(const std::vector<float> &xyz, std::vector<float> w = {}, float cell = 1.0f)
	{
		auto	layer = std::make_unique<SLayer>();
		Fill(*layer, xyz, w, cell);
		return layer;
	}

	// The points of `xyz` stored again, each keeping its id: the rebuild
	// hands the entries out last freed first, so a fresh search finds the
	// same ids (ties aside) while a read of a cached entry e finds the id
	// count - 1 - e.
	void	Refill(SLayer &layer, const std::vector<float> &xyz)
	{
		Fill(layer, xyz);
	}

	// A layer whose storage has no proximity database.
	std::unique_ptr<SLayer>	UnusableLayer() { return std::make_unique<SLayer>(); }

	std::vector<s32>	NeighborCount(const SLayer &layer, const std::vector<float> &pos, const std::vector<float> &r)
	{
		const u32	n = u32(pos.size() / 3);
		std::vector<s32>	out(n, -5);
		CPUFn::_FnSpatialLayer_NeighborCount(TStridedMemoryView<s32>(out.data(), n, 4), &layer.m_Record, FView(pos.data(), n, 12),
											 FView(r.data(), r.size() == 1 ? 1 : n, r.size() == 1 ? 0 : 4));
		return out;
	}

	std::vector<s32>	NeighborCount2(const SLayer &layer, const std::vector<float> &pos, const std::vector<float> &a, const std::vector<float> &b)
	{
		const u32	n = u32(pos.size() / 3);
		std::vector<s32>	out(n, -5);
		CPUFn::_FnSpatialLayer_NeighborCount2_Impl(TStridedMemoryView<s32>(out.data(), n, 4), &layer.m_Record, FView(pos.data(), n, 12),
												   FView(a.data(), a.size() == 1 ? 1 : n, a.size() == 1 ? 0 : 4),
												   FView(b.data(), b.size() == 1 ? 1 : n, b.size() == 1 ? 0 : 4));
		return out;
	}

	// The int payload "i" (the point's index) of the closest query per lane.
	std::vector<s32>	ClosestId(const SLayer &layer, const std::vector<float> &pos, float r, u32 payload = Payload_I)
	{
		const u32	n = u32(pos.size() / 3);
		std::vector<s32>	out(n, -5);
		CPUFn::_FnSpatialLayer_Closest<false, 1>(TStridedMemoryView<s32>(out.data(), n, 4), &layer.m_Record, FView(pos.data(), n, 12), FView(&r, 1, 0),
												 payload, nullptr);
		return out;
	}

	std::vector<s32>	Closest2Id(const SLayer &layer, const std::vector<float> &pos, float a, float b)
	{
		const u32	n = u32(pos.size() / 3);
		std::vector<s32>	out(n, -5);
		CPUFn::_FnSpatialLayer_Closest2_Impl<false, 1>(TStridedMemoryView<s32>(out.data(), n, 4), &layer.m_Record, FView(pos.data(), n, 12), FView(&a, 1, 0),
													   FView(&b, 1, 0), Payload_I, nullptr);
		return out;
	}

	struct SScene
	{
		SEval					m_Eval{ 1 };
		CParticleContextScene	m_Scene;
		SScene() { m_Scene.m_EvalContext = m_Eval.m_Context.get(); }
	};

	// The n-th query's float3 payload "v" (i, 2i, 3i) per lane, as the ids i
	// (-1 for the missing particle's +infinity).
	std::vector<s32>	NthId(const SLayer &layer, SScene &scene, const std::vector<float> &pos, const std::vector<float> &r, u32 n, s32 b, s32 c)
	{
		const u32	lanes = u32(pos.size() / 3);
		std::vector<float>	out(lanes * 3, -5.0f);
		CPUFn::_FnSpatialLayer_ClosestNth_Impl<true, 3>(TStridedMemoryView<float>(out.data(), lanes, 12), &layer.m_Record, FView(pos.data(), lanes, 12),
														FView(r.data(), r.size() == 1 ? 1 : lanes, r.size() == 1 ? 0 : 4), n, b, c, Payload_V, &scene.m_Scene);
		std::vector<s32>	ids;
		for (u32 k = 0; k < lanes; ++k)
		{
			if (out[3 * k] == kInf && out[3 * k + 1] == kInf && out[3 * k + 2] == kInf)
				ids.push_back(-1);
			else
			{
				EXPECT_EQ(out[3 * k + 1], 2.0f * out[3 * k]);
				ids.push_back(s32(out[3 * k]));
			}
		}
		return ids;
	}

	std::vector<float>	SumDirectional(const SLayer *layer, const std::vector<float> &pos, float r, u32 payload = Payload_W)
	{
		const u32	n = u32(pos.size() / 3);
		std::vector<float>	out(n * 3, -5.0f);
		CPUFn::_FnSpatialLayer_SumDirectional_Impl(TStridedMemoryView<float>(out.data(), n, 12), layer != nullptr ? &layer->m_Record : nullptr,
												   FView(pos.data(), n, 12), FView(&r, 1, 0), payload, nullptr);
		return out;
	}
}

// countInCell counts the items of the exact cell; getFromCell reads item k
// of it in stored order, and the missing particle past the count, for a
// negative k and in an empty cell.
TEST(SpatialLayerCount, CountInCellAndGetFromCell)
{
	// Cell (0, 0, 0) holds points 0, 2 and 3; cell (-1, 0, 0) point 1.
	const auto	layer = MakeLayer({ 0.1f, 0.1f, 0.1f, -0.5f, 0.5f, 0.5f, 0.9f, 0.2f, 0.3f, 0.5f, 0.5f, 0.99f });
	const std::vector<float>	pos = { 0.7f, 0.7f, 0.7f, -0.01f, 0.0f, 0.0f, 5.0f, 5.0f, 5.0f };
	std::vector<s32>	counts(3, -5);
	CPUFn::_FnSpatialLayer_CountInCell_Impl(TStridedMemoryView<s32>(counts.data(), 3, 4), &layer->m_Record, FView(pos.data(), 3, 12));
	EXPECT_EQ(counts, std::vector<s32>({ 3, 1, 0 }));

	const struct { s32 m_K; s32 m_Lane0; s32 m_Lane1; } cases[] =
	{
		{ 0, 0, 1 }, { 1, 2, 0 }, { 2, 3, 0 }, { 3, 0, 0 }, { -1, 0, 0 },		// lane 2 (empty cell) always 0
	};
	for (const auto &c : cases)
	{
		std::vector<s32>	ids(3, -5);
		CPUFn::_FnSpatialLayer_GetFromCell_Impl<false, 1>(TStridedMemoryView<s32>(ids.data(), 3, 4), &layer->m_Record, FView(pos.data(), 3, 12),
														  TStridedMemoryView<const s32>(&c.m_K, 1, 0), Payload_I, nullptr);
		EXPECT_EQ(ids, std::vector<s32>({ c.m_Lane0, c.m_Lane1, 0 })) << "k " << c.m_K;

		// The float3 payload of the same items, +infinity where missing.
		std::vector<float>	v(9, -5.0f);
		CPUFn::_FnSpatialLayer_GetFromCell_Impl<true, 3>(TStridedMemoryView<float>(v.data(), 3, 12), &layer->m_Record, FView(pos.data(), 3, 12),
														 TStridedMemoryView<const s32>(&c.m_K, 1, 0), Payload_V, nullptr);
		const bool	missing0 = c.m_K < 0 || c.m_K >= 3;
		EXPECT_EQ(v[2], missing0 ? kInf : 3.0f * c.m_Lane0) << "k " << c.m_K;
		EXPECT_EQ(v[8], kInf);
	}

	// A float4 read of the float3 payload has no readable element; the absent
	// payload, an index out of range and an unusable layer clear.
	const s32	zero = 0;
	std::vector<float>	f4(12, -5.0f);
	CPUFn::_FnSpatialLayer_GetFromCell_Impl<true, 4>(TStridedMemoryView<float>(f4.data(), 3, 16), &layer->m_Record, FView(pos.data(), 3, 12),
													 TStridedMemoryView<const s32>(&zero, 1, 0), Payload_V, nullptr);
	EXPECT_EQ(f4, std::vector<float>(12, kInf));
	const auto	unusable = UnusableLayer();
	const struct { const SLayer *m_Layer; u32 m_Payload; } failing[] = { { layer.get(), Payload_Absent }, { layer.get(), 9 }, { unusable.get(), Payload_I } };
	for (const auto &f : failing)
	{
		std::vector<s32>	ids(6, -5);
		CPUFn::_FnSpatialLayer_GetFromCell_Impl<false, 2>(TStridedMemoryView<s32>(ids.data(), 3, 8), &f.m_Layer->m_Record, FView(pos.data(), 3, 12),
														  TStridedMemoryView<const s32>(&zero, 1, 0), f.m_Payload, nullptr);
		EXPECT_EQ(ids, std::vector<s32>(6, 0));
	}
	counts.assign(3, -5);
	CPUFn::_FnSpatialLayer_CountInCell_Impl(TStridedMemoryView<s32>(counts.data(), 3, 4), &unusable->m_Record, FView(pos.data(), 3, 12));
	EXPECT_EQ(counts, std::vector<s32>(3, 0));
}

// Strict outer radius, inclusive inner radius, radii in either order, the
// uniform 0 radius, the particle counting itself, and the inputs that find
// nothing.
TEST(SpatialLayerCount, NeighborCounts)
{
	// Points on the x axis at 0, 1, 2 and 3 (cell size 1).
	const auto	layer = MakeLayer({ 0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0 });
	const std::vector<float>	origin = { 0, 0, 0 };
	const struct { float m_A; float m_B; s32 m_Count; s32 m_Count2; const char *m_What; } cases[] =
	{
		{ 2.0f, 0.0f, 2, 2, "strict: the point at 2 is out; a uniform inner 0 is the plain count" },
		{ 2.5f, 0.0f, 3, 3, "the point at 2 in" },
		{ 1.0f, 2.0f, 1, 1, "the inner point at 1 counts, the outer at 2 not" },
		{ 2.0f, 1.0f, 2, 1, "the radii swapped count the same" },
		{ 0.5f, 3.5f, 1, 3, "the particle at the position counts itself" },
		{ 0.0f, 0.0f, 0, 0, "radius 0" },
		{ -2.0f, 0.0f, 0, 0, "a negative radius" },
		{ kInf, 0.0f, 0, 0, "an infinite radius" },
		{ kNaN, 2.0f, 0, 0, "a NaN radius" },
	};
	for (const auto &c : cases)
	{
		EXPECT_EQ(NeighborCount(*layer, origin, { c.m_A }), std::vector<s32>{ c.m_Count }) << c.m_What;
		EXPECT_EQ(NeighborCount2(*layer, origin, { c.m_A }, { c.m_B }), std::vector<s32>{ c.m_Count2 }) << c.m_What;
	}
	// A uniform radius of 0 is neighborCount with radius2, per lane.
	const std::vector<float>	lanes = { 0, 0, 0, 3, 0, 0, 1.5f, 0, 0 };
	EXPECT_EQ(NeighborCount2(*layer, lanes, { 0.0f }, { 1.0f, 1.0f, 2.0f }), NeighborCount(*layer, lanes, { 1.0f, 1.0f, 2.0f }));
	EXPECT_EQ(NeighborCount2(*layer, lanes, { 1.0f, 1.0f, 2.0f }, { 0.0f }), std::vector<s32>({ 1, 1, 4 }));
	// Varying radii, one lane's pair swapped.
	EXPECT_EQ(NeighborCount2(*layer, lanes, { 1.0f, 3.5f, 0.5f }, { 3.5f, 1.0f, 1.6f }), std::vector<s32>({ 3, 3, 4 }));

	const std::vector<float>	bad = { kNaN, 0, 0, 0, kInf, 0 };
	EXPECT_EQ(NeighborCount(*layer, bad, { 5.0f }), std::vector<s32>({ 0, 0 }));
	EXPECT_EQ(NeighborCount2(*layer, bad, { 1.0f }, { 5.0f }), std::vector<s32>({ 0, 0 }));
	const auto	unusable = UnusableLayer();
	EXPECT_EQ(NeighborCount(*unusable, origin, { 5.0f }), std::vector<s32>{ 0 });
	EXPECT_EQ(NeighborCount2(*unusable, origin, { 1.0f }, { 5.0f }), std::vector<s32>{ 0 });
	EXPECT_EQ(NeighborCount2(*unusable, origin, { 0.0f }, { 5.0f }), std::vector<s32>{ 0 });
}

// Unit directions away from the neighbours, scaled by their weight; the zero
// vector for the particle itself; +infinity without contributors and for
// every failure.
TEST(SpatialLayerCount, SumDirectional)
{
	const auto	one = MakeLayer({ 2, 0, 0 }, { 3.0f });
	EXPECT_EQ(SumDirectional(one.get(), { 0, 0, 0 }, 5.0f), std::vector<float>({ -3.0f, 0.0f, 0.0f }));
	EXPECT_EQ(SumDirectional(one.get(), { 0, 0, 0 }, 2.0f), std::vector<float>(3, kInf)) << "the neighbour at exactly r";
	EXPECT_EQ(SumDirectional(one.get(), { 2, 0, 0 }, 1.0f), std::vector<float>(3, 0.0f)) << "the particle itself";

	// Two weighted neighbours, two lanes.
	const auto	two = MakeLayer({ 0, 3, 0, 0, 0, -4 }, { 2.0f, 0.5f });
	const std::vector<float>	s = SumDirectional(two.get(), { 0, 0, 0, 0, 3, 1 }, 10.0f);
	EXPECT_EQ(s[0], 0.0f);
	EXPECT_FLOAT_EQ(s[1], -2.0f);
	EXPECT_FLOAT_EQ(s[2], 0.5f);
	const float	inv = 1.0f / std::sqrt(9.0f + 25.0f);
	EXPECT_EQ(s[3], 0.0f);
	EXPECT_FLOAT_EQ(s[4], (3.0f * inv) * 0.5f);
	EXPECT_FLOAT_EQ(s[5], 2.0f + (5.0f * inv) * 0.5f);

	const auto	unusable = UnusableLayer();
	const struct { const SLayer *m_Layer; u32 m_Payload; const char *m_What; } failing[] =
	{
		{ nullptr, Payload_W, "no layer" }, { unusable.get(), Payload_W, "no database" },
		{ one.get(), Payload_Absent, "no stream" }, { one.get(), 7, "payload index out of range" },
	};
	for (const auto &f : failing)
		EXPECT_EQ(SumDirectional(f.m_Layer, { 0, 0, 0 }, 5.0f, f.m_Payload), std::vector<float>(3, kInf)) << f.m_What;
}

// The nearest item wins, ties going to the first visited (lower z, y, x
// cell, then stored order); items up to 1.05 r² qualify when nothing is
// nearer; the shell query skips what is nearer than its inner radius.
TEST(SpatialLayerClosest, NearestAndShell)
{
	// Points 0 and 1 tie at 0.75 from q, 0 in the higher z cell; 2 and 3 tie
	// at 0.25 in one cell, 2 stored first.
	const auto	ties = MakeLayer({ 0.5f, 0.5f, 1.25f, 0.5f, 0.5f, -0.25f, 3.25f, 3.5f, 3.5f, 3.75f, 3.5f, 3.5f });
	EXPECT_EQ(ClosestId(*ties, { 0.5f, 0.5f, 0.5f, 3.5f, 3.5f, 3.5f }, 1.0f), std::vector<s32>({ 1, 2 }));

	const struct { float m_Distance; float m_Radius; bool m_Found; } slack[] =
	{
		{ 1.01f, 1.0f, true }, { 1.03f, 1.0f, false }, { 1.0f, 1.0f, true }, { 0.5f, 0.0f, false }, { 0.5f, -1.0f, false },
	};
	for (const auto &c : slack)
	{
		const auto	layer = MakeLayer({ 0.5f + c.m_Distance, 0.5f, 0.5f });
		std::vector<float>	w(1, -5.0f);
		const std::vector<float>	q = { 0.5f, 0.5f, 0.5f };
		CPUFn::_FnSpatialLayer_Closest<true, 1>(TStridedMemoryView<float>(w.data(), 1, 4), &layer->m_Record, FView(q.data(), 1, 12), FView(&c.m_Radius, 1, 0),
												Payload_W, nullptr);
		EXPECT_EQ(w[0], c.m_Found ? 1.0f : kInf) << c.m_Distance;
	}

	// Points at 0 (the query's own), 0.5 and 2 on the x axis.
	const auto	shell = MakeLayer({ 0, 0, 0, 0.5f, 0, 0, 2, 0, 0 });
	const std::vector<float>	q = { 0, 0, 0 };
	EXPECT_EQ(ClosestId(*shell, q, 3.0f), std::vector<s32>{ 0 }) << "the particle finds itself";
	EXPECT_EQ(Closest2Id(*shell, q, 1.0f, 3.0f), std::vector<s32>{ 2 });
	EXPECT_EQ(Closest2Id(*shell, q, 3.0f, 1.0f), std::vector<s32>{ 2 });
	EXPECT_EQ(Closest2Id(*shell, q, 0.5f, 3.0f), std::vector<s32>{ 1 }) << "the inner radius is inclusive";
	EXPECT_EQ(Closest2Id(*shell, q, 0.0f, 3.0f), std::vector<s32>{ 0 });

	// Failures clear: float payloads to +infinity, int ones to 0.
	const auto	unusable = UnusableLayer();
	EXPECT_EQ(ClosestId(*unusable, q, 3.0f), std::vector<s32>{ 0 });
	EXPECT_EQ(Closest2Id(*unusable, q, 1.0f, 3.0f), std::vector<s32>{ 0 });
	const u32	payloads[] = { Payload_Absent, 9 };
	for (u32 p : payloads)
	{
		std::vector<float>	v(6, -5.0f);
		const float	radius = 3.0f;
		CPUFn::_FnSpatialLayer_Closest<true, 3>(TStridedMemoryView<float>(v.data(), 2, 12), &shell->m_Record, FView(q.data(), 2, 0), FView(&radius, 1, 0), p, nullptr);
		EXPECT_EQ(v, std::vector<float>(6, kInf)) << p;
		std::vector<s32>	ids(2, -5);
		const float	a = 1.0f, b = 3.0f;
		CPUFn::_FnSpatialLayer_Closest2_Impl<false, 2>(TStridedMemoryView<s32>(ids.data(), 1, 8), &shell->m_Record, FView(q.data(), 1, 12), FView(&a, 1, 0),
													   FView(&b, 1, 0), p, nullptr);
		EXPECT_EQ(ids, std::vector<s32>(2, 0)) << p;
	}
}

// The n-th query ranks the items within r (inclusive); the ranks of its
// window are searched once and read back while positions and radii stay.
TEST(SpatialLayerClosest, NthAndRankCache)
{
	// Points at x = 0.5, 1, 1.5 and 2 (ids 3, 1, 0, 2) from the origin.
	const std::vector<float>	points = { 1.5f, 0, 0, 1.0f, 0, 0, 2.0f, 0, 0, 0.5f, 0, 0 };
	auto		layer = MakeLayer(points);
	SScene		scene;
	const std::vector<float>	q = { 0, 0, 0, 1.5f, 0, 0 };
	const std::vector<float>	r = { 2.0f, 0.5f };
	// Lane 1: 0 at 0, 1 and 2 at 0.5 (tie), nothing else within 0.5.
	const std::vector<s32>	expected[] = { { 3, 0 }, { 1, 1 }, { 0, 2 }, { 2, -1 }, { -1, -1 } };

	// Out of any window: a plain search.
	for (u32 n = 0; n < 5; ++n)
		EXPECT_EQ(NthId(*layer, scene, q, r, n, 7, 9), expected[n]) << n;
	EXPECT_EQ(NthId(*layer, scene, q, r, 5, 7, 9), std::vector<s32>({ -1, -1 })) << "n beyond the candidates";

	// The window 0..4: the first call searches and caches the entries; with
	// the points stored again behind the cache's back, the later ranks read
	// the cached entries (each now holding id 3 - id).
	scene.m_Eval.Setup();
	EXPECT_EQ(NthId(*layer, scene, q, r, 0, 0, 4), expected[0]);
	Refill(*layer, points);
	auto	cached = [](std::vector<s32> ids) { for (s32 &i : ids) i = i < 0 ? -1 : 3 - i; return ids; };
	for (u32 n = 1; n < 5; ++n)
		EXPECT_EQ(NthId(*layer, scene, q, r, n, 4, 0), cached(expected[n])) << n;
	EXPECT_EQ(NthId(*layer, scene, q, { 2.0f, 0.6f }, 3, 0, 4), std::vector<s32>({ 2, -1 })) << "another radius searches again";
	scene.m_Eval.Setup();
	EXPECT_EQ(NthId(*layer, scene, q, r, 0, 0, 4), expected[0]) << "a new evaluation searches again";
}

// Rank 0 with a one-rank window is closest with the cache; negative window
// bounds count as 0; a null scene context clears the cached forms.
TEST(SpatialLayerClosest, SingleRankWindow)
{
	const std::vector<float>	points = { 1.0f, 0, 0, 1.5f, 0, 0, 1.04f, 0, 0 };
	auto		layer = MakeLayer(points);
	SScene		scene;
	const std::vector<float>	q = { 0, 0, 0 };
	const std::vector<float>	r = { 1.0f };
	EXPECT_EQ(NthId(*layer, scene, q, r, 0, 0, 0), std::vector<s32>{ 0 });
	TMemoryView<u8>	cache;
	ASSERT_TRUE(scene.m_Eval.m_Context->FindBoundTempBuffer(CPUFn::SpatialRankCacheKey(), cache, layer->m_Record.m_LayerIndex));
	u32	header[4];
	memcpy(header, cache.Data(), 16);
	EXPECT_EQ(header[0], 0u);
	EXPECT_EQ(header[1], 1u);
	EXPECT_EQ(header[2], 1u);
	// Stored again: cached entry 0 now holds id 2.
	Refill(*layer, points);
	EXPECT_EQ(NthId(*layer, scene, q, r, 0, -3, -1), std::vector<s32>{ 2 }) << "the window {0}, read from the cache";
	EXPECT_EQ(NthId(*layer, scene, q, r, 0, 0, 0), std::vector<s32>{ 2 });
	std::vector<s32>	plain(1, -5);
	CPUFn::_FnSpatialLayer_Closest<false, 1>(TStridedMemoryView<s32>(plain.data(), 1, 4), &layer->m_Record, FView(q.data(), 1, 12), FView(r.data(), 1, 0),
											 Payload_I, &scene.m_Scene);
	EXPECT_EQ(plain, std::vector<s32>{ 0 }) << "closest without the cache searches";
	EXPECT_EQ(NthId(*layer, scene, q, r, 1, 0, 2), std::vector<s32>{ -1 }) << "another window searches: 1.04 is beyond r, inclusive as it is";
	EXPECT_EQ(NthId(*layer, scene, q, { 1.6f }, 1, 0, 2), std::vector<s32>{ 2 }) << "rank 1 within 1.6 is the point at 1.04";

	std::vector<float>	out(3, -5.0f);
	CPUFn::_FnSpatialLayer_ClosestNth_Impl<true, 3>(TStridedMemoryView<float>(out.data(), 1, 12), &layer->m_Record, FView(q.data(), 1, 12), FView(r.data(), 1, 0),
													0, 0, 0, Payload_V, nullptr);
	EXPECT_EQ(out, std::vector<float>(3, kInf));
}

// Every query agrees with brute force over uniform and clustered random
// points, with radii spanning several cells; the reference restricts itself
// to the cells the walk visits, which decides the 1.05 slack of closest.
TEST(SpatialLayerQueries, BruteForceAgreement)
{
	std::mt19937	rng(1234);
	for (u32 set = 0; set < 2; ++set)
	{
		std::vector<float>	xyz;
		std::uniform_real_distribution<float>	u(-8.0f, 8.0f);
		std::normal_distribution<float>			g(0.0f, 0.6f);
		for (u32 k = 0; k < 600; ++k)
		{
			if (set == 0)
				xyz.insert(xyz.end(), { u(rng), u(rng), u(rng) });
			else
			{
				const float	cx = float(k % 4) * 3.0f - 4.5f;
				xyz.insert(xyz.end(), { cx + g(rng), g(rng), g(rng) });
			}
		}
		std::vector<float>	w(600);
		for (float &x : w)
			x = u(rng);
		const float	cell = 1.5f;
		const auto	layer = MakeLayer(xyz, w, cell);
		const float	inv = 1.0f / cell;
		ASSERT_EQ(layer->m_Storage->ProximityDatabase()->m_InvCellSize, inv);

		const u32	lanes = 48;
		std::vector<float>	q, r, r2;
		std::uniform_real_distribution<float>	ur(0.2f, 4.0f);
		for (u32 k = 0; k < lanes; ++k)
		{
			q.insert(q.end(), { u(rng) * 0.7f, u(rng) * (set == 0 ? 0.7f : 0.1f), u(rng) * (set == 0 ? 0.7f : 0.1f) });
			r.push_back(ur(rng));
			r2.push_back(ur(rng));
		}
		std::vector<s32>	count(lanes), count2(lanes), closest(lanes), closest2(lanes), nth(lanes);
		std::vector<float>	dir(lanes * 3);
		const u32	rank = 3;
		CPUFn::_FnSpatialLayer_NeighborCount(TStridedMemoryView<s32>(count.data(), lanes, 4), &layer->m_Record, FView(q.data(), lanes, 12), FView(r.data(), lanes, 4));
		CPUFn::_FnSpatialLayer_NeighborCount2_Impl(TStridedMemoryView<s32>(count2.data(), lanes, 4), &layer->m_Record, FView(q.data(), lanes, 12),
												   FView(r.data(), lanes, 4), FView(r2.data(), lanes, 4));
		CPUFn::_FnSpatialLayer_Closest<false, 1>(TStridedMemoryView<s32>(closest.data(), lanes, 4), &layer->m_Record, FView(q.data(), lanes, 12),
												 FView(r.data(), lanes, 4), Payload_I, nullptr);
		CPUFn::_FnSpatialLayer_Closest2_Impl<false, 1>(TStridedMemoryView<s32>(closest2.data(), lanes, 4), &layer->m_Record, FView(q.data(), lanes, 12),
													   FView(r.data(), lanes, 4), FView(r2.data(), lanes, 4), Payload_I, nullptr);
		SScene	scene;
		CPUFn::_FnSpatialLayer_ClosestNth_Impl<false, 1>(TStridedMemoryView<s32>(nth.data(), lanes, 4), &layer->m_Record, FView(q.data(), lanes, 12),
														 FView(r.data(), lanes, 4), rank, 0, 5, Payload_I, &scene.m_Scene);
		CPUFn::_FnSpatialLayer_SumDirectional_Impl(TStridedMemoryView<float>(dir.data(), lanes, 12), &layer->m_Record, FView(q.data(), lanes, 12),
												   FView(r.data(), lanes, 4), Payload_W, nullptr);
		u32	nonEmpty = 0;
		for (u32 k = 0; k < lanes; ++k)
		{
			const float	*p = &q[3 * k];
			// The walk's cell box of radius `rad`.
			auto	visited = [&](u32 i, float rad)
			{
				for (u32 a = 0; a < 3; ++a)
				{
					const s32	c = SProximityDatabase::CellCoord(xyz[3 * i + a] * inv);
					if (c < SProximityDatabase::CellCoord(p[a] * inv - rad * inv) || c > SProximityDatabase::CellCoord(p[a] * inv + rad * inv))
						return false;
				}
				return true;
			};
			auto	d2 = [&](u32 i)
			{
				const float	dx = xyz[3 * i] - p[0], dy = xyz[3 * i + 1] - p[1], dz = xyz[3 * i + 2] - p[2];
				return (dx * dx + dy * dy) + dz * dz;
			};
			const float	outer = std::max(r[k], r2[k]), inner = std::min(r[k], r2[k]);
			s32		c1 = 0, c2 = 0, best = -1, best2 = -1;
			float	bestD = r[k] * r[k] * 1.05f, bestD2 = outer * outer * 1.05f;
			std::vector<std::pair<float, s32>>	ranked;
			double	sx = 0, sy = 0, sz = 0;
			for (u32 i = 0; i < 600; ++i)
			{
				const float	d = d2(i);
				if (visited(i, r[k]))
				{
					c1 += d < r[k] * r[k] ? 1 : 0;
					if (d < bestD)
					{
						bestD = d;
						best = s32(i);
					}
					if (d <= r[k] * r[k])
						ranked.push_back({ d, s32(i) });
					if (d < r[k] * r[k] && d > 1e-16f)
					{
						const float	s = 1.0f / std::sqrt(d);
						sx += (p[0] - xyz[3 * i]) * s * w[i];
						sy += (p[1] - xyz[3 * i + 1]) * s * w[i];
						sz += (p[2] - xyz[3 * i + 2]) * s * w[i];
					}
				}
				if (visited(i, outer))
				{
					c2 += (inner * inner <= d && d < outer * outer) ? 1 : 0;
					if (d < bestD2 && d >= inner * inner)
					{
						bestD2 = d;
						best2 = s32(i);
					}
				}
			}
			std::sort(ranked.begin(), ranked.end());
			nonEmpty += c1 > 3 ? 1 : 0;
			EXPECT_EQ(count[k], c1) << set << " lane " << k;
			EXPECT_EQ(count2[k], c2) << set << " lane " << k;
			EXPECT_EQ(closest[k], best < 0 ? 0 : best) << set << " lane " << k;
			EXPECT_EQ(closest2[k], best2 < 0 ? 0 : best2) << set << " lane " << k;
			EXPECT_EQ(nth[k], ranked.size() > rank ? ranked[rank].second : 0) << set << " lane " << k;
			if (c1 == 0)
				EXPECT_EQ(dir[3 * k], kInf);
			else
			{
				EXPECT_NEAR(dir[3 * k], sx, 1e-3 * (1.0 + std::fabs(sx))) << set << " lane " << k;
				EXPECT_NEAR(dir[3 * k + 1], sy, 1e-3 * (1.0 + std::fabs(sy)));
				EXPECT_NEAR(dir[3 * k + 2], sz, 1e-3 * (1.0 + std::fabs(sz)));
			}
		}
		EXPECT_GT(nonEmpty, lanes / 4) << "the sets give the queries neighbours";
	}
}

namespace
{
	// A one-component linear curve through (0, a) and (1, b).
	PParticleSamplerCPU_Curve	LinearCurve(QwParticlesTest::CScratchFile &file, float a, float b)
	{
		const PResourceDescriptor_Curve	desc = file.New<CResourceDescriptor_Curve>();
		if (desc == nullptr)
			return nullptr;
		desc->m_Curve.m_Dimension = 1;
		if (!desc->m_Curve.m_Times.Resize(2) || !desc->m_Curve.m_FloatValues.Resize(2))
			return nullptr;
		desc->m_Curve.m_Times[0] = 0.0f;
		desc->m_Curve.m_Times[1] = 1.0f;
		desc->m_Curve.m_FloatValues[0] = a;
		desc->m_Curve.m_FloatValues[1] = b;
		// The build makes the runtime descriptor the sampler reads.
		if (!desc->Build())
			return nullptr;
		return CParticleSamplerCPU_Curve::CreateFromResource(nullptr, desc.Get(), kInvalidIndex, 0);
	}

	struct SKernelContexts
	{
		u32						m_EffectID = 0;
		CParticleContextScene	m_Scene;
		CParticleContext		m_Particle;
		SKernelContexts()
		{
			m_Scene.m_EffectIDs = TStridedMemoryView<const u32>(&m_EffectID, 1, 0);
			m_Particle.m_SceneContext = &m_Scene;
		}
	};

	std::vector<float>	SumDirectionalKernel(const SLayer *layer, const CParticleSamplerCPU_Curve *curve, const std::vector<float> &pos, float r,
											 u32 payload = Payload_W, bool contexts = true)
	{
		const u32	n = u32(pos.size() / 3);
		std::vector<float>	out(n * 3, -5.0f);
		SKernelContexts		c;
		CPUFn::_FnSpatialLayer_SumDirectionalKernel(TStridedMemoryView<float>(out.data(), n, 12), layer != nullptr ? &layer->m_Record : nullptr,
													FView(pos.data(), n, 12), FView(&r, 1, 0), curve, payload, contexts ? &c.m_Scene : nullptr,
													contexts ? &c.m_Particle : nullptr);
		return out;
	}
}

// The kernel form weighs each contribution by the curve at distance / r:
// 65 contributors (one batch of 64, then 1) give exactly the sum of the
// contributions sampled one by one, in walk order; failures give +infinity,
// an unsampleable curve a zero sum.
TEST(SpatialLayerCount, SumDirectionalKernel)
{
	QwParticlesTest::CParticlesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	QwParticlesTest::CScratchFile		file("tests/cpu_spatial_directional.qwfx");
	const PParticleSamplerCPU_Curve		falloff = LinearCurve(file, 1.0f, 0.0f);		// 1 - t
	ASSERT_NE(falloff, nullptr);

	const auto	one = MakeLayer({ 2, 0, 0 }, { 3.0f });
	std::vector<float>	s = SumDirectionalKernel(one.get(), falloff.Get(), { 0, 0, 0 }, 4.0f);
	EXPECT_EQ(s, std::vector<float>({ -1.5f, 0.0f, 0.0f })) << "(-1, 0, 0) x 3 x (1 - 2/4)";
	EXPECT_EQ(SumDirectionalKernel(one.get(), falloff.Get(), { 0, 0, 0 }, 2.0f), std::vector<float>(3, kInf)) << "nothing strictly within r";
	EXPECT_EQ(SumDirectionalKernel(one.get(), nullptr, { 0, 0, 0 }, 4.0f), std::vector<float>(3, 0.0f)) << "no curve: contributions weigh 0";

	// 65 points of one cell, stored (and walked) in order.
	std::vector<float>	xyz, w;
	for (u32 k = 0; k < 65; ++k)
	{
		xyz.insert(xyz.end(), { 0.1f + 0.01f * k, 0.2f + 0.005f * k, 0.3f });
		w.push_back(0.5f + 0.25f * float(k % 7));
	}
	const auto	many = MakeLayer(xyz, w);
	const std::vector<float>	q = { 0.9f, 0.95f, 0.4f };
	const float	r = 2.0f;
	float	ref[3] = { 0.0f, 0.0f, 0.0f };
	for (u32 k = 0; k < 65; ++k)
	{
		const float	dx = xyz[3 * k] - q[0], dy = xyz[3 * k + 1] - q[1], dz = xyz[3 * k + 2] - q[2];
		const float	d2 = (dx * dx + dy * dy) + dz * dz;
		const float	d = std::sqrt(d2);
		const float	ratio = d * (1.0f / r);
		float	sample = -1.0f;
		falloff->Sample(nullptr, 0, SParticleEvaluationBuffer(TStridedMemoryView<float>(&sample, 1, 4), BaseType_Float), TStridedMemoryView<const float>(&ratio, 1, 4));
		for (u32 c = 0; c < 3; ++c)
			ref[c] += (((q[c] - xyz[3 * k + c]) / d) * w[k]) * sample;
	}
	s = SumDirectionalKernel(many.get(), falloff.Get(), q, r);
	for (u32 c = 0; c < 3; ++c)
		EXPECT_EQ(s[c], ref[c]) << c;

	const auto	unusable = UnusableLayer();
	const struct { const SLayer *m_Layer; u32 m_Payload; bool m_Contexts; const char *m_What; } failing[] =
	{
		{ nullptr, Payload_W, true, "no layer" }, { unusable.get(), Payload_W, true, "no database" }, { one.get(), Payload_Absent, true, "no stream" },
		{ one.get(), 7, true, "payload index out of range" }, { one.get(), Payload_W, false, "no contexts" },
	};
	for (const auto &f : failing)
		EXPECT_EQ(SumDirectionalKernel(f.m_Layer, falloff.Get(), { 0, 0, 0 }, 4.0f, f.m_Payload, f.m_Contexts), std::vector<float>(3, kInf)) << f.m_What;
}
