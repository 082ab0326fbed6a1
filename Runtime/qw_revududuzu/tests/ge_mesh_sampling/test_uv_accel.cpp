// The UV-to-parametric-coordinates tree: build and stop rules, lookups in
// one and four lanes, and the refusal of corrupt stored nodes.
#include "sampling_test_utils.h"
#include "ge_mesh_uv_accel.h"

#include <cmath>

using namespace Flarewisp;
using namespace SamplingTest;

namespace
{
	// An n x n grid of quads over [0, 1]^2, two triangles each.
	void	Grid(u32 n, std::vector<CFloat2> &uvs, std::vector<u32> &indices)
	{
		// Rows are written bottom up, so vertex (x, y) sits at y * (n + 1) + x. The index code
		// below depends on that order. A grid of 16 gives 17 x 17 = 289 vertices.
		for (u32 y = 0; y <= n; ++y)
			for (u32 x = 0; x <= n; ++x)
				uvs.push_back(CFloat2(float(x) / n, float(y) / n));
		for (u32 y = 0; y < n; ++y)
			for (u32 x = 0; x < n; ++x)
			{
				// Corner a is the lowest of the quad, b is to its right, c above it and d
				// opposite. With n = 16, x = 0, y = 1 they are 17, 18, 34 and 35. Both triangles
				// share the edge b-c and wind the same way.
				const u32	a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
				indices.insert(indices.end(), { a, b, c, b, d, c });
			}
	}

	SMeshSamplingSource	SourceOf(const std::vector<CFloat2> &uvs, const std::vector<u32> &indices)
	{
		// The source only points into the two vectors, so they must outlive it and must not grow
		// while it is in use.
		SMeshSamplingSource	s;
		s.m_IndexSize = 4;
		s.m_IndexData = indices.data();
		s.m_IndexCount = u32(indices.size());
		s.m_VertexCount = u32(uvs.size());
		s.m_Texcoords[0] = SStridedView(const_cast<CFloat2*>(uvs.data()), u32(uvs.size()), 8);
		return s;
	}
}

TEST(UVAccel, SingleTriangleIsOneLeaf)
{
	const CFloat2	uvs[3] = { CFloat2(0, 0), CFloat2(1, 0), CFloat2(0, 1) };
	const u32	idx[3] = { 0, 1, 2 };
	SUV2PCAccel	accel;
	ASSERT_TRUE(accel.Build(SUV2PCBuildSettings(), 1, 4, 3, idx, uvs, 3));
	const std::vector<u32>	words(accel.m_Nodes.begin(), accel.m_Nodes.end());
	// The top bit marks a leaf and the low 24 bits count its triangles. The triangle numbers
	// follow, here just 0, and then four zero words close the array.
	EXPECT_EQ(words, (std::vector<u32>{ 0x80000001u, 0, 0, 0, 0, 0 }));
	EXPECT_TRUE(SUV2PCBuildSettings().IsValid());
	SUV2PCBuildSettings	bad;
	// NaN makes every ordered comparison false, so a check that only rejects values below a limit
	// would let it through.
	bad.MinChildTriangleReductionFactor = NAN;
	EXPECT_FALSE(bad.IsValid());
}

TEST(UVAccel, BuildFailures)
{
	const CFloat2	line[3] = { CFloat2(0, 0.5f), CFloat2(1, 0.5f), CFloat2(0.3f, 0.5f) };
	const u32	idx[3] = { 0, 1, 2 };
	SUV2PCAccel	accel;
	EXPECT_FALSE(accel.Build(SUV2PCBuildSettings(), 1, 4, 3, idx, line, 3));		// zero-area bounds
	const CFloat2	uvs[3] = { CFloat2(0, 0), CFloat2(1, 0), CFloat2(0, 1) };
	EXPECT_FALSE(accel.Build(SUV2PCBuildSettings(), 2, 4, 3, idx, uvs, 3));		// line lists
	EXPECT_FALSE(accel.Build(SUV2PCBuildSettings(), 1, 4, 3, idx, nullptr, 0));
}

TEST(UVAccel, GridSplitsAndLooksUp)
{
	std::vector<CFloat2>	uvs;
	std::vector<u32>	idx;
	Grid(16, uvs, idx);
	SUV2PCAccel	accel;
	ASSERT_TRUE(accel.Build(SUV2PCBuildSettings(), 1, 4, u32(idx.size()), idx.data(), uvs.data(), u32(uvs.size())));
	ASSERT_EQ(accel.m_Nodes[0] & 0x80000000u, 0u);		// the root splits
	// The centre goes to child 3.
	const u32	leaf = accel.FindLeaf(CFloat2(0.5f, 0.5f));
	// Child offsets count from the node that holds them. The root is at word 0, so its word 3 is
	// already an absolute position; further down, the offset has to be added to p.
	u32	p = accel.m_Nodes[3];
	while ((accel.m_Nodes[p] & 0x80000000u) == 0)
		p += accel.m_Nodes[p];		// child 0 of child 3 onwards: lowest corner of its quadrant
	EXPECT_EQ(leaf, p);
	// Every triangle is found where it is, with its weights; outside nothing.
	const SMeshSamplingSource	src = SourceOf(uvs, idx);
	std::vector<CFloat2>	points;
	// The multipliers share no factor with 101 and 97, so no point repeats, and the largest
	// coordinate stays near 0.992, inside the grid. With the outside point added below there are
	// 204 points, 51 full groups of four.
	for (u32 i = 0; i < 203; ++i)
		points.push_back(CFloat2(float((i * 37) % 101) / 101.0f + 0.001f, float((i * 53) % 97) / 97.0f + 0.002f));
	points.push_back(CFloat2(2.0f, 2.0f));
	alignas(16) std::vector<SSurfacePCoords>	batch(points.size()), single(points.size());
	ASSERT_TRUE(SurfaceSampler::UVToPCoords(src, accel, 0, SStridedView(batch.data(), u32(batch.size()), 12), SStridedView(points.data(), u32(points.size()), 8)));
	for (size_t i = 0; i < points.size(); ++i)
		ASSERT_TRUE(SurfaceSampler::UVToPCoords(src, accel, 0, SStridedView(&single[i], 1, 12), SStridedView(&points[i], 1, 8)));
	// Comparing bytes is stricter than comparing floats: one lookup at a time must pick the same
	// triangle and produce the same weight bits as the whole batch.
	EXPECT_EQ(memcmp(batch.data(), single.data(), batch.size() * 12), 0);
	for (size_t i = 0; i + 1 < points.size(); ++i)
	{
		// m_IndexOffset is the position of the triangle's first index, not the triangle number.
		// Only two weights are stored; the third is what remains to 1. The loop stops before the
		// last point, which has no triangle.
		const SSurfacePCoords	&pc = batch[i];
		const float	w2 = 1.0f - pc.m_W0 - pc.m_W1;
		const CFloat2	&a = uvs[idx[pc.m_IndexOffset]], &b = uvs[idx[pc.m_IndexOffset + 1]], &c = uvs[idx[pc.m_IndexOffset + 2]];
		EXPECT_NEAR(a.x() * pc.m_W0 + b.x() * pc.m_W1 + c.x() * w2, points[i].x(), 1e-4f) << i;
		EXPECT_NEAR(a.y() * pc.m_W0 + b.y() * pc.m_W1 + c.y() * w2, points[i].y(), 1e-4f) << i;
	}
	EXPECT_EQ(batch.back().m_IndexOffset, 0u);
	EXPECT_EQ(batch.back().m_W0, 0.0f);
	// No usable UVs: zeroed, false.
	SMeshSamplingSource	none = src;
	// A stride of 12 over tightly packed 8-byte UVs would run past the vector, so the lookup has
	// to refuse the view before reading it.
	none.m_Texcoords[0] = SStridedView(const_cast<CFloat2*>(uvs.data()), u32(uvs.size()), 12);
	EXPECT_FALSE(SurfaceSampler::UVToPCoords(none, accel, 0, SStridedView(batch.data(), 2, 12), SStridedView(points.data(), 2, 8)));
	// This record held a hit before: point (0.001, 0.002) in the first triangle has a first weight
	// of about 0.952. Zero therefore proves that the refusal overwrote it.
	EXPECT_EQ(batch[0].m_W0, 0.0f);
}

TEST(UVAccel, DepthLimitAndNaNTriangles)
{
	std::vector<CFloat2>	uvs;
	std::vector<u32>	idx;
	Grid(8, uvs, idx);
	SUV2PCBuildSettings	one;
	// One level below the root is the limit, so all four children must be leaves, however many of
	// the 128 triangles they hold.
	one.MaxDepth = 1;
	SUV2PCAccel	accel;
	ASSERT_TRUE(accel.Build(one, 1, 4, u32(idx.size()), idx.data(), uvs.data(), u32(uvs.size())));
	for (u32 k = 0; k < 4; ++k)
		EXPECT_NE(accel.m_Nodes[accel.m_Nodes[k]] & 0x80000000u, 0u) << k;
	// A NaN UV keeps its triangles out of every leaf.
	uvs.push_back(CFloat2(NAN, 0.5f));
	// Two corners are ordinary vertices and only the third, vertex 81, is NaN. The new triangle is
	// number 128, and the build must still succeed with it present.
	idx.insert(idx.end(), { 0, 1, u32(uvs.size() - 1) });
	const u32	nanTriangle = u32(idx.size() / 3 - 1);
	ASSERT_TRUE(accel.Build(SUV2PCBuildSettings(), 1, 4, u32(idx.size()), idx.data(), uvs.data(), u32(uvs.size())));
	// The stack holds absolute node positions, starting with the root, so each leaf reachable from
	// it gets checked.
	std::vector<u32>	walk = { 0 };
	while (!walk.empty())
	{
		const u32	p = walk.back();
		walk.pop_back();
		const u32	w = accel.m_Nodes[p];
		if (w & 0x80000000u)
		{
			for (u32 i = 0; i < (w & 0xFFFFFFu); ++i)
				EXPECT_NE(accel.m_Nodes[p + 1 + i], nanTriangle);
			continue;
		}
		for (u32 k = 0; k < 4; ++k)
			walk.push_back(p + accel.m_Nodes[p + k]);
	}
}

TEST(UVAccel, AdoptRefusesCorruptNodes)
{
	std::vector<CFloat2>	uvs;
	std::vector<u32>	idx;
	Grid(8, uvs, idx);
	SUV2PCAccel	built;
	ASSERT_TRUE(built.Build(SUV2PCBuildSettings(), 1, 4, u32(idx.size()), idx.data(), uvs.data(), u32(uvs.size())));
	const u32	triangles = u32(idx.size() / 3);
	// The copy keeps the built tree intact for the next case. A failed ASSERT inside the lambda
	// leaves only the lambda, not the test.
	auto	copy = [&](TArray<u32> &out) { ASSERT_TRUE(out.Copy(built.m_Nodes)); };
	struct SCase { const char *m_What; u32 m_Word; u32 m_Value; bool m_DropTail; };
	const u32	n = built.m_Nodes.Count();
	// Words 0 to 3 are the root's child offsets. An interior node takes four words, so an offset
	// of 3 would put a child inside its own parent. Valid triangle numbers run from 0 to 127,
	// which makes 128 the first bad one.
	const SCase	cases[] = {
		{ "child offset below 4", 1, 3, false },
		{ "child offset past the end", 2, n + 100, false },
		{ "leaf list past the end", built.m_Nodes[0], 0x80000000u | 100000u, false },
		{ "no trailing zero words", n - 1, 7, false },
		{ "triangle number too large", built.m_Nodes[0] + 1, triangles, false },
	};
	for (const SCase &c : cases)
	{
		TArray<u32>	nodes;
		copy(nodes);
		nodes[c.m_Word] = c.m_Value;
		SUV2PCAccel	target;
		EXPECT_FALSE(target.AdoptNodes(nodes, built.m_Bounds, triangles)) << c.m_What;
		EXPECT_TRUE(target.Empty());
		EXPECT_EQ(nodes.Count(), n);
	}
	TArray<u32>	nodes;
	copy(nodes);
	SUV2PCAccel	target;
	EXPECT_FALSE(target.AdoptNodes(nodes, CFloat4(0, 0, 1, 0), triangles));		// zero area
	EXPECT_FALSE(target.AdoptNodes(nodes, CFloat4(0, 0, INFINITY, 1), triangles));
	// Four children all naming the same record, level after level: walked once each.
	TArray<u32>	chain;
	// Each record is four words that all say 4, so all its children are the next record. Following
	// every path would take 4^200 visits, while there are only 201 records: 200 interior ones and
	// the empty leaf at word 800.
	for (u32 level = 0; level < 200; ++level)
		for (u32 k = 0; k < 4; ++k)
			chain.PushBack(4);
	chain.PushBack(0x80000000u);
	for (u32 k = 0; k < 4; ++k)
		chain.PushBack(0);
	EXPECT_TRUE(target.AdoptNodes(chain, CFloat4(0, 0, 1, 1), 1));
	// The same array was refused twice above and must still be whole. Adopting it also replaces
	// the chain that target already holds.
	EXPECT_TRUE(target.AdoptNodes(nodes, built.m_Bounds, triangles));
	EXPECT_EQ(target.m_Nodes.Count(), n);
	EXPECT_EQ(target.FindLeaf(CFloat2(0.1f, 0.1f)), built.FindLeaf(CFloat2(0.1f, 0.1f)));
}
