// The kd-tree: builds (full and fast, limits, degenerate strips), refusal of
// malformed outside trees, statistics, packet traces against brute force
// (culled, two-sided, swept, transformed, converted), the recorder, and the
// mesh's copy and frame conversion of its tree.
#include "ge_mesh_kdtree.h"
#include "kdtree_test_utils.h"
#include "qw_test_env.h"
#include "qw_test_stack.h"

#include <gtest/gtest.h>


#include <random>

using namespace Flarewisp;
using namespace KdTest;

namespace
{
	class KdTree : public CModulesTest
	{
	};

	SMeshStreams	SphereStreams(u32 rings = 24, u32 segments = 32)
	{
		std::vector<CFloat3>	pos;
		std::vector<u32>		idx;
		Sphere(rings, segments, pos, idx);
		return MakeStreams(pos, idx, CMeshIStream::TriangleList);
	}

	template<typename T>
	T	*Alloc(u32 n)
	{
		return static_cast<T*>(Mem::_RawAlloc(u64(n) * sizeof(T), 64));
	}

	struct SPacket
	{
		std::vector<CFloat4>	o, d, pos, nrm;
		std::vector<float>		dist, radii;
		std::vector<CUint4>		pc;
		std::vector<u64>		t1, t2;
		SKdTreeTraceQuery		q;

		void	Finish(const CMeshIStream *is, bool swept)
		{
			const u32	n = u32(o.size());
			pos.assign(n, CFloat4(-7.0f));
			nrm.assign(n, CFloat4(-7.0f));
			pc.assign(n, CUint4(0xEEEEEEEEu));
			t1.assign(n, 0);
			t2.assign(n, 0);
			q.m_Packet.Build(TMemoryView<const CFloat4>(o.data(), n), TMemoryView<const CFloat4>(d.data(), n), TMemoryView<const u32>());
			if (swept)
				q.m_Packet.m_Radii = TMemoryView<const float>(radii.data(), n);
			q.m_Results.m_Count = n;
			q.m_Results.m_Distances = dist.data();
			q.m_Results.m_Positions = pos.data();
			q.m_Results.m_Normals = nrm.data();
			q.m_Results.m_PCoords = pc.data();
			q.m_Results.m_FirstTags = t1.data();
			q.m_Results.m_SecondTags = t2.data();
			q.m_FirstTag = 11;
			q.m_SecondTag = 22;
			q.m_IStream = is;
		}
	};

	// Rays from outside towards random points near the unit sphere.
	SPacket	RandomRays(u32 n, u32 seed, float radius)
	{
		SPacket			p;
		std::mt19937	rng(seed);
		std::uniform_real_distribution<float>	u(-1.0f, 1.0f);
		for (u32 i = 0; i < n; ++i)
		{
			CFloat3	from(u(rng) * 3, u(rng) * 3, u(rng) * 3);
			const CFloat3	to(u(rng) * 0.9f, u(rng) * 0.9f, u(rng) * 0.9f);
			if (i % 5 == 0)
				from = to * 0.5f;		// some from inside
			const CFloat3	dir = (to - from).Normalized();
			p.o.push_back(CFloat4(from, 1));
			p.d.push_back(CFloat4(dir, 10.0f));
			p.dist.push_back(i % 7 == 0 ? 0.5f : 10.0f);
			p.radii.push_back(radius);
		}
		return p;
	}

	void	CheckAgainstBruteForce(const CMeshKdTree &tree, SPacket &p, bool culled, float radius, u32 &hits)
	{
		const std::vector<float>	maxd = p.dist;
		ASSERT_TRUE(CMeshKdTree::Trace(tree, p.q, culled));
		for (u32 i = 0; i < p.o.size(); ++i)
		{
			// From the same start as the trace (the ray clipped to the grown
			// bounds), so both solve the same float equations.
			float	tmin = 0.0f, tmax = maxd[i];
			const CFloat3	dir = p.d[i].xyzRef();
			if (!ClipRayToBox(p.o[i].xyzRef(), dir, tree.Bounds(), radius + fmaxf(1e-4f, 1e-4f * radius), tmin, tmax))
				tmin = 0.0f;
			const CFloat3	start = p.o[i].xyzRef() + dir * tmin;
			SKdTreeHit	best;
			int	t = BruteForce(tree, start, dir, tmax - tmin, radius, culled, best);
			best.m_T += tmin;
			if (t < 0)
			{
				EXPECT_EQ(p.dist[i], maxd[i]) << i;
				EXPECT_EQ(p.pc[i].x(), 0xEEEEEEEEu) << i;
				continue;
			}
			const float	expect = fminf(fmaxf(best.m_T, 0.0f), maxd[i]);
			EXPECT_NEAR(p.dist[i], expect, 1e-5f * fmaxf(1.0f, expect)) << i;
			if (p.pc[i].x() != u32(t) * 3)
			{
				// A tie: the other triangle must be hit at the same distance.
				SKdTreeHit	h;
				h.m_T = INFINITY;
				const TriangleAccelHelper	&other = tree.TriangleRecords()[p.pc[i].x() / 3];
				const bool	hit = radius == 0.0f ? (culled ? other.Raytrace(start, dir, h) : other.RaytraceTwoSided(start, dir, h))
											   : (culled ? other.SphereSweep(start, dir, radius, h) : other.SphereSweepTwoSided(start, dir, radius, h));
				EXPECT_TRUE(hit) << i;
				EXPECT_NEAR(fminf(fmaxf(h.m_T + tmin, 0.0f), maxd[i]), expect, 1e-5f * fmaxf(1.0f, expect)) << i;
			}
			EXPECT_EQ(p.t1[i], 11u);
			EXPECT_EQ(p.t2[i], 22u);
			++hits;
		}
	}
}

TEST_F(KdTree, FullAndFastBuildsAgreeWithBruteForce)
{
	const SMeshStreams	s = SphereStreams();
	for (u32 fast = 0; fast < 2; ++fast)
	{
		CMeshKdTree			tree;
		SKdTreeBuildConfig	cfg;
		cfg.m_Flags = fast;
		ASSERT_TRUE(CMeshKdTree::Build(tree, s, cfg));
		ASSERT_TRUE(tree.Valid());
		SKdTreeStats	st;
		ASSERT_TRUE(tree.ComputeStats(st));
		EXPECT_GT(st.m_InnerNodes, 10u);
		EXPECT_LE(st.m_MaxDepth, 30u);
		EXPECT_EQ(tree.Leaves()[0], 0u);
		for (u32 culled = 0; culled < 2; ++culled)
			for (float r : { 0.0f, 0.02f })
			{
				SPacket	p = RandomRays(400, 7 + culled, r);
				p.Finish(&s.m_IStream, r != 0.0f);
				u32	hits = 0;
				SCOPED_TRACE(testing::Message() << "fast " << fast << " culled " << culled << " r " << r);
				CheckAgainstBruteForce(tree, p, culled != 0, r, hits);
				EXPECT_GT(hits, 100u);
			}
	}
}

TEST_F(KdTree, BuildLimitsAndDegenerateInputs)
{
	const SMeshStreams	s = SphereStreams(6, 8);
	CMeshKdTree			tree;
	SKdTreeBuildConfig	cfg;
	cfg.m_MaxDepth = 129;
	EXPECT_FALSE(CMeshKdTree::Build(tree, s, cfg));
	cfg.m_MaxDepth = 0;
	ASSERT_TRUE(CMeshKdTree::Build(tree, s, cfg));
	EXPECT_EQ(tree.NodeCount(), 1u);
	EXPECT_EQ(tree.Leaves()[1], s.m_IStream.Count() / 3);
	SKdTreeStats	st;
	ASSERT_TRUE(tree.ComputeStats(st));
	EXPECT_EQ(st.m_MinDepth, 0u);
	EXPECT_EQ(st.m_MaxDepth, 0u);
	EXPECT_EQ(st.m_MinLeafTriangles, st.m_MaxLeafTriangles);

	// Coincident positions: one leaf holding every triangle.
	const std::vector<CFloat3>	same(4, CFloat3(1, 2, 3));
	const SMeshStreams	flat = MakeStreams(same, { 0, 1, 2, 1, 2, 3 }, CMeshIStream::TriangleList);
	ASSERT_TRUE(CMeshKdTree::Build(tree, flat, SKdTreeBuildConfig()));
	EXPECT_EQ(tree.NodeCount(), 1u);
	EXPECT_EQ(tree.Leaves()[1], 2u);

	// An index beyond the positions fails the build; so do lines.
	const SMeshStreams	bad = MakeStreams(same, { 0, 1, 4 }, CMeshIStream::TriangleList);
	EXPECT_FALSE(CMeshKdTree::Build(tree, bad, SKdTreeBuildConfig()));
	const SMeshStreams	lines = MakeStreams(same, { 0, 1, 2, 3 }, CMeshIStream::LineList);
	EXPECT_FALSE(CMeshKdTree::Build(tree, lines, SKdTreeBuildConfig()));
}

TEST_F(KdTree, TriangleOnTheSplitPlaneGoesRightOnly)
{
	// Two triangles at x = 0 and x = 2, and one lying in the plane x = 1.
	const std::vector<CFloat3>	p = { CFloat3(0, 0, 0), CFloat3(0, 1, 0), CFloat3(0, 0, 1),
									  CFloat3(2, 0, 0), CFloat3(2, 1, 0), CFloat3(2, 0, 1),
									  CFloat3(1, 0, 0), CFloat3(1, 1, 0), CFloat3(1, 0, 1) };
	const SMeshStreams	s = MakeStreams(p, { 0, 1, 2, 3, 4, 5, 6, 7, 8 }, CMeshIStream::TriangleList);
	CMeshKdTree			tree;
	SKdTreeBuildConfig	cfg;
	cfg.m_Flags = SKdTreeBuildConfig::Flag_FastBuild;
	cfg.m_LeafThreshold = 3;
	ASSERT_TRUE(CMeshKdTree::Build(tree, s, cfg));
	const CMeshKdTree::SNode	&root = tree.Nodes()[0];
	ASSERT_EQ(root.m_Word0 & 7, 0u);		// split along x
	float	split;
	memcpy(&split, &root.m_Word1, 4);
	EXPECT_EQ(split, 1.0f);
	const u32	*left = tree.Leaves() + (tree.Nodes()[1].m_Word0 >> 2);
	ASSERT_EQ(left[0], 1u);
	EXPECT_EQ(left[1], 0u);
	const CMeshKdTree::SNode	&right = tree.Nodes()[root.m_Word0 >> 3];
	ASSERT_EQ(right.m_Word0 & 1, 1u);
	const u32	*r = tree.Leaves() + (right.m_Word0 >> 2);
	ASSERT_EQ(r[0], 2u);
	EXPECT_EQ(r[1], 1u);
	EXPECT_EQ(r[2], 2u);
}

TEST_F(KdTree, StripsSkipDegenerateTrianglesAndHitTheirFront)
{
	// A strip of a quad, a degenerate joint, then another quad (all facing +z).
	const std::vector<CFloat3>	p = { CFloat3(0, 0, 0), CFloat3(1, 0, 0), CFloat3(0, 1, 0), CFloat3(1, 1, 0),
									  CFloat3(2, 0, 0), CFloat3(3, 0, 0), CFloat3(2, 1, 0), CFloat3(3, 1, 0) };
	const SMeshStreams	s = MakeStreams(p, { 0, 1, 2, 3, 3, 4, 4, 5, 6, 7 }, CMeshIStream::TriangleStrip);
	CMeshKdTree	tree;
	SKdTreeBuildConfig	cfg;
	ASSERT_TRUE(CMeshKdTree::Build(tree, s, cfg));
	EXPECT_EQ(tree.TriangleCount(), 8u);		// one record per strip position
	u32	referenced = 0;
	for (u32 n = 0; n < tree.NodeCount(); ++n)
	{
		if ((tree.Nodes()[n].m_Word0 & 1) == 0)
			continue;
		const u32	*leaf = tree.Leaves() + (tree.Nodes()[n].m_Word0 >> 2);
		for (u32 k = 0; k < leaf[0]; ++k)
		{
			EXPECT_TRUE(leaf[1 + k] == 0 || leaf[1 + k] == 1 || leaf[1 + k] == 6 || leaf[1 + k] == 7) << leaf[1 + k];
			++referenced;
		}
	}
	EXPECT_GE(referenced, 4u);
	// Culled rays from +z hit both the even and the odd triangle of each quad,
	// and parametric weights follow index order.
	SPacket	pk;
	for (float x : { 0.2f, 0.8f, 2.2f, 2.8f })
	{
		pk.o.push_back(CFloat4(x, x - floorf(x) > 0.5f ? 0.7f : 0.1f, 1, 1));
		pk.d.push_back(CFloat4(0, 0, -1, 2));
		pk.dist.push_back(2.0f);
	}
	pk.Finish(&s.m_IStream, false);
	ASSERT_TRUE(CMeshKdTree::Trace(tree, pk.q, true));
	const u32	expected[4] = { 0, 1, 6, 7 };
	for (u32 i = 0; i < 4; ++i)
	{
		EXPECT_FLOAT_EQ(pk.dist[i], 1.0f) << i;
		ASSERT_EQ(pk.pc[i].x(), expected[i]) << i;
		// Rebuild the point from the weights over indices t, t+1, t+2.
		const u32	t = pk.pc[i].x();
		float	w0, w1;
		memcpy(&w0, &pk.pc[i][1], 4);
		memcpy(&w1, &pk.pc[i][2], 4);
		EXPECT_EQ(pk.pc[i].w(), 0xEEEEEEEEu);		// the last 4 bytes stay unwritten
		const CFloat3	x = p[s.m_IStream.Index(t)] * w0 + p[s.m_IStream.Index(t + 1)] * w1 + p[s.m_IStream.Index(t + 2)] * (1.0f - w0 - w1);
		EXPECT_NEAR(x.x(), pk.o[i].x(), 1e-5f) << i;
		EXPECT_NEAR(x.y(), pk.o[i].y(), 1e-5f) << i;
		EXPECT_FLOAT_EQ(pk.nrm[i].z(), 1.0f);
	}
}

TEST_F(KdTree, MalformedOutsideTreesAreRefused)
{
	const SMeshStreams	s = SphereStreams(6, 8);
	CMeshKdTree			built;
	ASSERT_TRUE(CMeshKdTree::Build(built, s, SKdTreeBuildConfig()));
	ASSERT_GT(built.NodeCount(), 3u);
	const u32	tris = s.m_IStream.Count() / 3;
	// Finds a leaf node with triangles, and the root (an inner node).
	u32	leafNode = 0;
	for (u32 n = 0; n < built.NodeCount(); ++n)
		if ((built.Nodes()[n].m_Word0 & 1) && built.Leaves()[built.Nodes()[n].m_Word0 >> 2] >= 2)
			leafNode = n;
	ASSERT_NE(leafNode, 0u);
	const u32	leafFirst = built.Nodes()[leafNode].m_Word0 >> 2;

	auto	attempt = [&](auto &&corrupt) -> bool
	{
		u32		*leaves = Alloc<u32>(built.LeafEntryCount());
		CMeshKdTree::SNode	*nodes = Alloc<CMeshKdTree::SNode>(built.NodeCount());
		memcpy(leaves, built.Leaves(), built.LeafEntryCount() * 4);
		memcpy(nodes, built.Nodes(), built.NodeCount() * 8);
		u32	leafCount = built.LeafEntryCount(), nodeCount = built.NodeCount();
		corrupt(nodes, leaves, nodeCount, leafCount);
		CMeshKdTree	t;
		const bool	ok = t.Setup(built.Bounds(), leafCount, leaves, nodeCount, nodes, &s, nullptr, 0);
		EXPECT_EQ(ok, t.Valid());
		return ok;
	};
	using N = CMeshKdTree::SNode;
	EXPECT_TRUE(attempt([](N*, u32*, u32&, u32&) {}));
	EXPECT_FALSE(attempt([](N *n, u32*, u32&, u32&) { n[0].m_Word0 |= 6; }));								// axis 3
	EXPECT_FALSE(attempt([](N *n, u32*, u32&, u32&) { n[0].m_Word0 &= 7; }));								// distance 0
	EXPECT_FALSE(attempt([](N *n, u32*, u32&, u32 &) { n[0].m_Word0 = (n[0].m_Word0 & 7) | (5000u << 3); }));	// outside
	EXPECT_FALSE(attempt([](N*, u32*, u32 &nc, u32&) { nc -= 1; }));										// ranges not filled
	EXPECT_FALSE(attempt([&](N *n, u32*, u32&, u32 &lc) { n[leafNode].m_Word0 = (lc * 4) | 1; }));			// leaf outside
	EXPECT_FALSE(attempt([&](N*, u32 *l, u32&, u32&) { l[leafFirst] = 0x7FFFFFFF; }));						// count overruns
	EXPECT_FALSE(attempt([&](N*, u32 *l, u32&, u32&) { l[leafFirst + 1] = tris; }));							// triangle number
	EXPECT_FALSE(attempt([&](N*, u32 *l, u32&, u32&) { const u32 x = l[leafFirst + 1]; l[leafFirst + 1] = l[leafFirst + 2]; l[leafFirst + 2] = x; }));	// order
	// Leaves not laid back to back (an unused, unsound record right after the
	// empty leaf, so the leaves are found sound one by one where the nodes
	// name them), and one leaf named by every leaf node: both are sound; a
	// fault in a leaf found that way is still refused.
	auto	withGap = [&](bool shared, bool corrupt) -> bool
	{
		const u32	gap = 2;
		const u32	leafCount = built.LeafEntryCount() + gap;
		u32		*leaves = Alloc<u32>(leafCount);
		CMeshKdTree::SNode	*nodes = Alloc<CMeshKdTree::SNode>(built.NodeCount());
		leaves[0] = 0;
		leaves[1] = 1;
		leaves[2] = tris;
		memcpy(leaves + 1 + gap, built.Leaves() + 1, (built.LeafEntryCount() - 1) * 4);
		memcpy(nodes, built.Nodes(), built.NodeCount() * 8);
		for (u32 n = 0; n < built.NodeCount(); ++n)
			if ((nodes[n].m_Word0 & 1) && nodes[n].m_Word0 != 1)
				nodes[n].m_Word0 = shared ? ((leafFirst + gap) << 2) | 1 : nodes[n].m_Word0 + (gap << 2);
		if (corrupt)
			leaves[leafFirst + gap + 1] = tris;
		CMeshKdTree	t;
		const bool	ok = t.Setup(built.Bounds(), leafCount, leaves, built.NodeCount(), nodes, &s, nullptr, 0);
		EXPECT_EQ(ok, t.Valid());
		return ok;
	};
	EXPECT_TRUE(withGap(false, false));
	EXPECT_TRUE(withGap(true, false));
	EXPECT_FALSE(withGap(false, true));
	EXPECT_FALSE(withGap(true, true));
	// Chains of inner nodes, each with its left child next and a leaf on the
	// right after the whole left chain: depth 128 is taken, 129 refused.
	for (u32 depth : { 128u, 129u })
	{
		const u32	count = 2 * depth + 1;
		N	*nodes = Alloc<N>(count);
		u32	*leaves = Alloc<u32>(1);
		leaves[0] = 0;
		for (u32 i = 0; i < depth; ++i)
			nodes[i] = N{ (2 * (depth - i - 1) + 2) << 3, 0 };
		for (u32 i = depth; i < count; ++i)
			nodes[i] = N{ 1, 0 };
		CMeshKdTree	t;
		EXPECT_EQ(t.Setup(built.Bounds(), 1, leaves, count, nodes, &s, nullptr, 0), depth == 128) << depth;
		if (depth == 128)
		{
			SKdTreeStats	st;
			EXPECT_TRUE(t.ComputeStats(st));
			EXPECT_EQ(st.m_MaxDepth, 128u);
		}
	}
}

TEST_F(KdTree, PacketEdgeCases)
{
	const SMeshStreams	s = SphereStreams(8, 12);
	CMeshKdTree	tree;
	ASSERT_TRUE(CMeshKdTree::Build(tree, s, SKdTreeBuildConfig()));
	// A packet away from the mesh: false, nothing written.
	SPacket	miss;
	miss.o = { CFloat4(10, 10, 10, 1) };
	miss.d = { CFloat4(1, 0, 0, 1) };
	miss.dist = { 1.0f };
	miss.Finish(&s.m_IStream, false);
	EXPECT_FALSE(CMeshKdTree::Trace(tree, miss.q, true));
	EXPECT_EQ(miss.dist[0], 1.0f);
	EXPECT_EQ(miss.t1[0], 0u);

	// 17 hits with a recorder: 16 at the 17th hit, 1 at the end.
	CKdTreeTraceRecorder	rec;
	SPacket	p;
	for (u32 i = 0; i < 17; ++i)
	{
		p.o.push_back(CFloat4(0.01f * float(i), 0.02f, 5, 1));
		p.d.push_back(CFloat4(0, 0, -1, 10));
		p.dist.push_back(10.0f);
	}
	p.o.push_back(CFloat4(0, 0, 5, 1));		// too short: no hit, distance kept
	p.d.push_back(CFloat4(0, 0, -1, 10));
	p.dist.push_back(1.0f);
	p.Finish(&s.m_IStream, false);
	p.q.m_Recorder = &rec;
	ASSERT_TRUE(CMeshKdTree::Trace(tree, p.q, true));
	EXPECT_EQ(rec.Count(), 17u);
	EXPECT_EQ(p.dist[17], 1.0f);
	for (u32 i = 0; i < 17; ++i)
		EXPECT_NEAR(p.dist[i], 4.0f, 0.05f);

	// Two-sided from inside hits the back of the sphere; culled does too (it faces inward).
	SPacket	in;
	in.o = { CFloat4(0, 0, 0, 1) };
	in.d = { CFloat4(0, 0, 1, 1) };
	in.dist = { 5.0f };
	in.Finish(&s.m_IStream, false);
	ASSERT_TRUE(CMeshKdTree::Trace(tree, in.q, true));
	EXPECT_EQ(in.dist[0], 5.0f);			// culled: the inside is the back side
	ASSERT_TRUE(CMeshKdTree::Trace(tree, in.q, false));
	EXPECT_NEAR(in.dist[0], 1.0f, 0.05f);
	EXPECT_LT(in.nrm[0].z(), 0.0f);		// faces the ray

	// Line lists never hit.
	CMeshIStream	lines;
	lines.SetPrimitive(CMeshIStream::LineList);
	SPacket	l = RandomRays(50, 3, 0.0f);
	l.Finish(&lines, false);
	const std::vector<float>	before = l.dist;
	ASSERT_TRUE(CMeshKdTree::Trace(tree, l.q, false));
	EXPECT_EQ(l.dist, before);

	// The single-ray entry.
	SKdTreeRayHit	ray;
	ray.SetRay(CFloat3(0, 0, 3), CFloat3(0, 0, -1), 10.0f);
	ray.m_IStream = &s.m_IStream;
	ASSERT_TRUE(CMeshKdTree::TraceRay(tree, ray, true));
	EXPECT_NEAR(ray.m_T, 2.0f, 0.05f);
	EXPECT_GT(ray.m_HitNormal.z(), 0.9f);
	EXPECT_LT(ray.m_Indices[0], s.VertexCount());
}

TEST_F(KdTree, TransformedTraceMatchesWorldSpaceTrace)
{
	const SMeshStreams	s = SphereStreams(12, 16);
	CMeshKdTree	tree;
	ASSERT_TRUE(CMeshKdTree::Build(tree, s, SKdTreeBuildConfig()));
	// World = mesh scaled by 2 and moved by (5, 0, 0); the query maps world to mesh.
	CFloat4x4	toMesh = CFloat4x4::Identity();
	toMesh[0] = CFloat4(0.5f, 0, 0, 0);
	toMesh[1] = CFloat4(0, 0.5f, 0, 0);
	toMesh[2] = CFloat4(0, 0, 0.5f, 0);
	toMesh[3] = CFloat4(-2.5f, 0, 0, 1);
	const CFloat4	rows[3] = { CFloat4(1, 0, 0, 0), CFloat4(0, 1, 0, 0), CFloat4(0, 0, 1, 0) };
	SPacket	p;
	p.o = { CFloat4(5, 0, 6, 1), CFloat4(5.5f, 0.5f, -6, 1) };
	p.d = { CFloat4(0, 0, -1, 20), CFloat4(0, 0, 1, 20) };
	p.dist = { 20.0f, 20.0f };
	p.Finish(&s.m_IStream, false);
	p.q.m_Transform = &toMesh;
	p.q.m_NormalRows = rows;
	ASSERT_TRUE(CMeshKdTree::Trace(tree, p.q, true));
	EXPECT_NEAR(p.dist[0], 4.0f, 0.05f);
	EXPECT_NEAR(p.pos[0].z(), 2.0f, 0.05f);
	EXPECT_GT(p.nrm[0].z(), 0.9f);
	EXPECT_NEAR(p.dist[1], 6.0f - sqrtf(4.0f - 0.5f), 0.1f);
}

TEST_F(KdTree, MeshCopyAndConversionCarryTheTree)
{
	const SMeshStreams	s = SphereStreams(10, 14);
	PMeshNew	mesh = Mem::New<CMeshNew>(s);
	CMeshKdTree	*tree = Mem::New<CMeshKdTree>();
	ASSERT_TRUE(CMeshKdTree::Build(*tree, mesh->Streams(), SKdTreeBuildConfig()));
	mesh->SetKdTree(tree);

	PMeshNew	copy = Mem::New<CMeshNew>();
	EXPECT_TRUE(copy->CopyFrom(*mesh));
	ASSERT_NE(copy->KdTree(), nullptr);
	EXPECT_NE(copy->KdTree(), mesh->KdTree());
	EXPECT_EQ(copy->KdTree()->NodeCount(), tree->NodeCount());
	EXPECT_EQ(memcmp(copy->KdTree()->Nodes(), tree->Nodes(), tree->NodeCount() * 8), 0);

	// Into a frame with a mirrored axis, of the same and of the other
	// handedness: rays converted the same way hit the same triangles (a list's
	// flip keeps triangle numbers).
	SPacket	before = RandomRays(300, 99, 0.0f);
	before.Finish(&mesh->Streams().m_IStream, false);
	ASSERT_TRUE(CMeshKdTree::Trace(*mesh->KdTree(), before.q, true));
	const ECoordinateFrame	from = Right_Handed_Y_Up;
	for (ECoordinateFrame to : { Right_Handed_Z_Up, Left_Handed_Z_Up })
	{
		SCOPED_TRACE(testing::Message() << "to " << u32(to));
		PMeshNew	conv = Mem::New<CMeshNew>();
		ASSERT_TRUE(conv->CopyFrom(*mesh));
		conv->ConvertToCoordinateSystem(from, to);
		SPacket	after = RandomRays(300, 99, 0.0f);
		for (u32 i = 0; i < after.o.size(); ++i)
		{
			after.o[i] = CFloat4(CCoordinateFrame::TransposeVector(from, to, after.o[i].xyzRef()), 1);
			after.d[i] = CFloat4(CCoordinateFrame::TransposeVector(from, to, after.d[i].xyzRef()), after.d[i].w());
		}
		after.Finish(&conv->Streams().m_IStream, false);
		ASSERT_TRUE(CMeshKdTree::Trace(*conv->KdTree(), after.q, true));
		u32	hits = 0;
		for (u32 i = 0; i < before.o.size(); ++i)
		{
			EXPECT_NEAR(after.dist[i], before.dist[i], 1e-5f * fmaxf(1.0f, before.dist[i])) << i;
			EXPECT_EQ(after.pc[i].x(), before.pc[i].x()) << i;
			hits += before.pc[i].x() != 0xEEEEEEEEu;
		}
		EXPECT_GT(hits, 100u);
		after = RandomRays(300, 5, 0.02f);
		after.Finish(&conv->Streams().m_IStream, true);
		u32	again = 0;
		CheckAgainstBruteForce(*conv->KdTree(), after, false, 0.02f, again);
	}
}

TEST_F(KdTree, StripTreeFollowsAHandednessChange)
{
	// A zig-zag strip over a bumpy 8 x 1 band; converting into the other
	// handedness reverses the strip, and the tree follows its new numbering.
	std::vector<CFloat3>	p;
	std::vector<u32>		idx;
	for (u32 i = 0; i < 9; ++i)
	{
		p.push_back(CFloat3(float(i), 0, 0.1f * float(i % 3)));
		p.push_back(CFloat3(float(i), 1, 0.1f * float((i + 1) % 3)));
		idx.push_back(2 * i);
		idx.push_back(2 * i + 1);
	}
	PMeshNew	mesh = Mem::New<CMeshNew>(MakeStreams(p, idx, CMeshIStream::TriangleStrip));
	CMeshKdTree	*tree = Mem::New<CMeshKdTree>();
	ASSERT_TRUE(CMeshKdTree::Build(*tree, mesh->Streams(), SKdTreeBuildConfig()));
	mesh->SetKdTree(tree);
	const ECoordinateFrame	from = Right_Handed_Y_Up, to = Left_Handed_Z_Up;
	mesh->ConvertToCoordinateSystem(from, to);
	ASSERT_NE(mesh->KdTree(), nullptr);
	const SMeshStreams	&s = mesh->Streams();
	const TStridedMemoryView<const CFloat3>	pos = AsFloat3Positions(s);
	for (u32 culled = 0; culled < 2; ++culled)
	{
		SPacket	pk;
		for (u32 i = 0; i < 16; ++i)
		{
			const CFloat3	o(0.25f + 0.5f * float(i), 0.3f + 0.04f * float(i), culled ? 2.0f : -2.0f);
			pk.o.push_back(CFloat4(CCoordinateFrame::TransposeVector(from, to, o), 1));
			pk.d.push_back(CFloat4(CCoordinateFrame::TransposeVector(from, to, CFloat3(0, 0, culled ? -1.0f : 1.0f)), 5));
			pk.dist.push_back(5.0f);
		}
		pk.Finish(&s.m_IStream, false);
		ASSERT_TRUE(CMeshKdTree::Trace(*mesh->KdTree(), pk.q, culled != 0));
		for (u32 i = 0; i < 16; ++i)
		{
			ASSERT_NE(pk.pc[i].x(), 0xEEEEEEEEu) << culled << " " << i;
			const u32	t = pk.pc[i].x();
			float	w0, w1;
			memcpy(&w0, &pk.pc[i][1], 4);
			memcpy(&w1, &pk.pc[i][2], 4);
			const CFloat3	x = pos[s.m_IStream.Index(t)] * w0 + pos[s.m_IStream.Index(t + 1)] * w1 + pos[s.m_IStream.Index(t + 2)] * (1.0f - w0 - w1);
			const CFloat3	expect = pk.pos[i].xyzRef();
			EXPECT_NEAR((x - expect).Length(), 0.0f, 1e-5f) << culled << " " << i;
		}
	}
}

TEST_F(KdTree, EmptyTreeAndRecorderBound)
{
	CMeshKdTree	fresh;
	EXPECT_FALSE(fresh.Valid());
	SKdTreeStats	st;
	EXPECT_TRUE(fresh.ComputeStats(st));
	EXPECT_EQ(st.m_NodeCount, 0u);

	// The recorder keeps at most 1,048,576 pairs, then drops and counts.
	CKdTreeTraceRecorder	rec;
	std::vector<CKdTreeTraceRecorder::SPair>	batch(4096);
	for (u32 i = 0; i < CKdTreeTraceRecorder::kMaxPairs / 4096; ++i)
		rec.Append(batch.data(), 4096);
	EXPECT_EQ(rec.Count(), CKdTreeTraceRecorder::kMaxPairs);
	EXPECT_EQ(rec.Dropped(), 0u);
	rec.Append(batch.data(), 5);
	EXPECT_EQ(rec.Count(), CKdTreeTraceRecorder::kMaxPairs);
	EXPECT_EQ(rec.Dropped(), 5u);
	rec.Clear();
	EXPECT_EQ(rec.Count(), 0u);
}

namespace
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	constexpr size_t	kSmallStack = 512 * 1024;		// sanitizers grow every frame
#else
	constexpr size_t	kSmallStack = 64 * 1024;		// a worker thread's default
#endif

	// Runs fn on a thread with a worker's stack.
	template<typename F>
	void	OnSmallStack(F &&fn)
	{
		ASSERT_TRUE(QwTest::RunOnStack(kSmallStack, fn));
	}

	// A 3 x 3 grid of unit squares' corners in z = 0 (vertex 3r + c at (c, r, 0)).
	std::vector<CFloat3>	Grid()
	{
		std::vector<CFloat3>	pos;
		for (u32 r = 0; r < 3; ++r)
			for (u32 c = 0; c < 3; ++c)
				pos.push_back(CFloat3(float(c), float(r), 0.0f));
		return pos;
	}
}

// Huge, NaN and infinite coordinates: refused when not finite, otherwise built
// quickly into a small tree that traces right. Each used to build without end
// (splits that divide nothing, or that keep every triangle on both sides).
TEST_F(KdTree, HostileGeometryBuildsABoundedTree)
{
	struct SCase
	{
		u32		m_Vertex, m_Axis;
		float	m_Value;
		std::vector<u32>	m_Indices;
		bool	m_Builds;
	};
	const std::vector<u32>	grid8 = { 0, 3, 1, 1, 3, 4, 1, 4, 2, 2, 4, 5, 3, 6, 4, 4, 6, 7, 4, 7, 5, 5, 7, 8 };
	const std::vector<u32>	soup1 = { 7, 6, 7, 7, 7, 8, 7, 8, 7, 7, 5, 5, 3, 6, 5, 3, 0, 6, 0, 7, 5, 8, 5, 0 };
	const std::vector<u32>	soup2 = { 1, 7, 2, 8, 1, 0, 6, 8, 6, 0, 1, 0, 4, 1, 7, 8, 3, 6, 8, 8, 6, 1, 7, 1 };
	const SCase	cases[] =
	{
		{ 6, 0, -0x1p+91f, grid8, true },
		{ 6, 0, 0x1p+61f, grid8, true },
		{ 7, 2, 0x1p+91f, soup1, true },
		{ 8, 2, -0x1p+61f, soup2, true },
		{ 6, 0, NAN, grid8, false },
		{ 6, 1, INFINITY, grid8, false },
		{ 6, 0, NAN, soup2, false },
	};
	for (const SCase &c : cases)
	{
		std::vector<CFloat3>	pos = Grid();
		pos[c.m_Vertex][c.m_Axis] = c.m_Value;
		const SMeshStreams	s = MakeStreams(pos, c.m_Indices, CMeshIStream::TriangleList);
		for (u32 fast = 0; fast < 2; ++fast)
			for (u32 depth : { 20u, 30u, 128u })
			{
				SCOPED_TRACE(testing::Message() << "value " << c.m_Value << " fast " << fast << " depth " << depth);
				CMeshKdTree			tree;
				SKdTreeBuildConfig	cfg;
				cfg.m_Flags = fast;
				cfg.m_MaxDepth = depth;
				ASSERT_EQ(CMeshKdTree::Build(tree, s, cfg), c.m_Builds);
				if (!c.m_Builds)
					continue;
				SKdTreeStats	st;
				ASSERT_TRUE(tree.ComputeStats(st));
				ASSERT_LT(tree.NodeCount(), 4096u);
				ASSERT_LT(tree.LeafEntryCount(), 8192u);
				// A ray down onto the (unmoved) triangles 0 3 1 / 1 3 4 still hits them.
				if (c.m_Indices == grid8)
				{
					SKdTreeRayHit	ray;
					ray.SetRay(CFloat3(0.75f, 0.5f, 1.0f), CFloat3(0, 0, -1), 10.0f);
					ASSERT_TRUE(CMeshKdTree::TraceRay(tree, ray, false));
					EXPECT_EQ(ray.m_T, 1.0f);
				}
			}
	}
}

// Deep trees build without recursion: a staircase of small triangles, split
// off one per level, builds deep on a worker's stack, as do a large mesh
// squeezed onto a line and the hostile grids.
TEST_F(KdTree, DeepBuildsFitAWorkerStack)
{
	// Triangles at x = 2^i, each split off the others on its own level.
	std::vector<CFloat3>	stair;
	std::vector<u32>		stairIdx;
	for (u32 i = 0; i < 136; ++i)
	{
		const float	x = ldexpf(1.0f, int(i) - 68);
		const u32	b = u32(stair.size());
		stair.insert(stair.end(), { CFloat3(x, 0, 0), CFloat3(x * 1.01f, 0, 0), CFloat3(x, 1e-3f, 0) });
		stairIdx.insert(stairIdx.end(), { b, b + 1, b + 2 });
	}
	std::vector<CFloat3>	line;
	std::vector<u32>		lineIdx;
	for (u32 i = 0; i < 60000; ++i)
	{
		line.push_back(CFloat3(float(i) * 1e-3f, float(i % 3) * 1e-30f, 0.0f));
		if (i >= 2)
			lineIdx.insert(lineIdx.end(), { i - 2, i - 1, i });
	}
	std::vector<CFloat3>	hostile = Grid();
	hostile[7][2] = 0x1p+91f;
	std::vector<CFloat3>	farCorner = Grid();
	farCorner[6] = CFloat3(-0x1p+91f, 2, 0);
	const SMeshStreams	meshes[] =
	{
		MakeStreams(stair, stairIdx, CMeshIStream::TriangleList),
		MakeStreams(line, lineIdx, CMeshIStream::TriangleList),
		MakeStreams(hostile, { 7, 6, 7, 7, 7, 8, 7, 8, 7, 7, 5, 5, 3, 6, 5, 3, 0, 6, 0, 7, 5, 8, 5, 0 }, CMeshIStream::TriangleList),
		MakeStreams(farCorner, { 0, 3, 1, 1, 3, 4, 1, 4, 2, 2, 4, 5, 3, 6, 4, 4, 6, 7, 4, 7, 5, 5, 7, 8 }, CMeshIStream::TriangleList),
	};
	u32	deepest = 0;
	for (const SMeshStreams &s : meshes)
		for (u32 fast = 0; fast < 2; ++fast)
		{
			bool			built = false;
			SKdTreeStats	st;
			OnSmallStack([&]()
			{
				CMeshKdTree			tree;
				SKdTreeBuildConfig	cfg;
				cfg.m_Flags = fast;
				cfg.m_MaxDepth = 128;
				cfg.m_LeafThreshold = 1;
				built = CMeshKdTree::Build(tree, s, cfg) && tree.ComputeStats(st);
			});
			EXPECT_TRUE(built);
			deepest = st.m_MaxDepth > deepest ? st.m_MaxDepth : deepest;
		}
	EXPECT_GE(deepest, 64u);
}
