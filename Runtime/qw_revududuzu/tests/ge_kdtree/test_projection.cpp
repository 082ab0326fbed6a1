// Closest-point projection: rows and barycentric terms, the search limit,
// points on and away from the surface, non-finite points, the box query's
// ordering of -0 and +0, and the mesh's ownership and conversion.
#include "ge_mesh_projection.h"
#include "kdtree_test_utils.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <random>

using namespace Flarewisp;
using namespace KdTest;

namespace
{
	class KdProjection : public CModulesTest
	{
	};

	PMeshNew	SphereMesh(u32 rings, u32 segments)
	{
		std::vector<CFloat3>	pos;
		std::vector<u32>		idx;
		Sphere(rings, segments, pos, idx);
		PMeshNew	mesh = Mem::New<CMeshNew>(MakeStreams(pos, idx, CMeshIStream::TriangleList));
		CMeshKdTree	*tree = Mem::New<CMeshKdTree>();
		EXPECT_TRUE(CMeshKdTree::Build(*tree, mesh->Streams(), SKdTreeBuildConfig()));
		mesh->SetKdTree(tree);
		return mesh;
	}

	struct SLeafCollector
	{
		std::vector<u32>	m_Seen;
		bool	operator()(u32 count, const u32 *numbers)
		{
			m_Seen.insert(m_Seen.end(), numbers, numbers + count);
			return true;
		}
	};
}

TEST_F(KdProjection, RowsAndBarycentricTerms)
{
	const std::vector<CFloat3>	p = { CFloat3(0, 0, 0), CFloat3(2, 0, 0), CFloat3(0, 2, 0) };
	const SMeshStreams	s = MakeStreams(p, { 0, 1, 2 }, CMeshIStream::TriangleList);
	CMeshProjection	proj;
	ASSERT_TRUE(proj.Setup(1, 4, 3, s.m_IStream.RawData(), AsFloat3Positions(s), CAABB(CFloat3(0.0f), CFloat3(2, 2, 0)), CMeshProjection::DefaultSettings()));
	ASSERT_EQ(proj.TriangleCount(), 1u);
	const CMeshProjection::STriangle	&t = proj.Triangles()[0];
	EXPECT_EQ(t.m_Rows[0], CFloat4(0, 2, 0, 2.0f / 3.0f));
	// n = (B - A) x (A - C) = (2,0,0) x (0,-2,0) = (0,0,-4) -> -z.
	EXPECT_EQ(CFloat3(t.m_Rows[3].w(), t.m_Rows[4].w(), t.m_Rows[5].w()), CFloat3(0, 0, -1));
	// mAB points away from the triangle (towards -y).
	EXPECT_LT(t.m_Rows[4].x(), 0.0f);
	// Weights of X = (0.5, 0.5, 0): A 0.5, B 0.25, C 0.25.
	const CFloat4	b = proj.BarycentricTerms()[0];
	const CFloat3	u = p[0] - p[2], v = p[1] - p[2], w = CFloat3(0.5f, 0.5f, 0) - p[2];
	const float	wa = (Dot(w, u) * b.y() - b.z() * Dot(w, v)) * b.x();
	const float	wb = (Dot(w, v) * b.w() - b.z() * Dot(w, u)) * b.x();
	EXPECT_NEAR(wa, 0.5f, 1e-6f);
	EXPECT_NEAR(wb, 0.25f, 1e-6f);
}

TEST_F(KdProjection, IterationLimit)
{
	u32	at250 = 0, total = 0;
	for (float e : { 0.1f, 0.5f, 1.0f, 2.0f, 3.7f, 10.0f, 123.0f, 1000.0f, 0.013f, 77.7f })
	{
		const std::vector<CFloat3>	p = { CFloat3(0, 0, 0), CFloat3(e, 0, 0), CFloat3(0, e, 0) };
		const SMeshStreams	s = MakeStreams(p, { 0, 1, 2 }, CMeshIStream::TriangleList);
		CMeshProjection	proj;
		ASSERT_TRUE(proj.Setup(1, 4, 3, s.m_IStream.RawData(), AsFloat3Positions(s), CAABB(CFloat3(0.0f), CFloat3(e, e, 0)), CMeshProjection::DefaultSettings()));
		EXPECT_TRUE(proj.IterationLimit() == 250 || proj.IterationLimit() == 251) << e << " " << proj.IterationLimit();
		at250 += proj.IterationLimit() == 250;
		++total;
		EXPECT_FLOAT_EQ(proj.SearchVector().x(), 0.002f * e);
	}
	EXPECT_GE(at250 * 2, total);
}

TEST_F(KdProjection, ProjectsOntoTheSurface)
{
	PMeshNew	mesh = SphereMesh(16, 24);
	CMeshProjection	*proj = Mem::New<CMeshProjection>();
	ASSERT_TRUE(proj->Setup(*mesh, CMeshProjection::DefaultSettings()));
	const CMeshKdTree	&tree = *mesh->KdTree();

	// A vertex of the mesh: distance 0.
	CMeshProjection::SResult	r;
	r.Reset();
	const CFloat3	v = CFloat3(sinf(3.14159265f * 5 / 16), cosf(3.14159265f * 5 / 16), 0.0f);
	ASSERT_TRUE(proj->Project(tree, r, CFloat4(v, 1)));
	EXPECT_LT(r.m_DistanceSq.x(), 1e-10f);

	// Random points inside and outside: the found point lies on the found
	// triangle, and the distance is the true one even for clamped searches.
	std::mt19937	rng(3);
	std::uniform_real_distribution<float>	u(-1.0f, 1.0f);
	for (u32 i = 0; i < 200; ++i)
	{
		const CFloat3	dir = CFloat3(u(rng), u(rng), u(rng)).Normalized();
		const float		len = i % 4 == 0 ? 5.0f : 0.3f + 0.9f * (u(rng) + 1.0f);
		const CFloat3	q = dir * len;
		r.Reset();
		ASSERT_TRUE(proj->Project(tree, r, CFloat4(q, 1))) << i;
		const CFloat3	x = q + r.m_Offset.xyzRef();
		EXPECT_NEAR(r.m_DistanceSq.x(), (x - q).LengthSquared(), 1e-5f);
		EXPECT_NEAR(x.Length(), 1.0f, 0.03f) << i;
		const u32	t = r.m_Triangle.x();
		ASSERT_LT(t, proj->TriangleCount());
		const CMeshProjection::STriangle	&tri = proj->Triangles()[t];
		const CFloat3	a(tri.m_Rows[0].x(), tri.m_Rows[1].x(), tri.m_Rows[2].x());
		EXPECT_NEAR(Dot(x - a, r.m_Normal.xyzRef()), 0.0f, 1e-4f);
		if (len >= 5.0f)
		{
			EXPECT_GT(r.m_DistanceSq.x(), 15.0f);		// true distance, not from the clamped point
		}
	}
	// Non-finite points.
	for (float bad : { INFINITY, -INFINITY, NAN })
	{
		r.Reset();
		EXPECT_FALSE(proj->Project(tree, r, CFloat4(0, bad, 0, 1)));
		EXPECT_FALSE(proj->Project(tree, r, CFloat4(0, 0, 0, bad)));
		EXPECT_EQ(r.m_Triangle.x(), 0xFFFFFFFFu);
	}
	mesh->SetProjection(proj);

	// The mesh converts its projection with it; a copy has none.
	PMeshNew	copy = Mem::New<CMeshNew>();
	ASSERT_TRUE(copy->CopyFrom(*mesh));
	EXPECT_EQ(copy->Projection(), nullptr);
	mesh->ConvertToCoordinateSystem(Right_Handed_Y_Up, Left_Handed_Z_Up);
	const CFloat3	q = CCoordinateFrame::TransposeVector(Right_Handed_Y_Up, Left_Handed_Z_Up, CFloat3(0.2f, 1.4f, 0.1f));
	r.Reset();
	ASSERT_TRUE(mesh->Projection()->Project(*mesh->KdTree(), r, CFloat4(q, 1)));
	EXPECT_NEAR((q + r.m_Offset.xyzRef()).Length(), 1.0f, 0.03f);
}

TEST_F(KdProjection, QueryBoxOrdersNegativeZeroBelowPositiveZero)
{
	// Two triangles either side of x = 0: the fast build splits there.
	const std::vector<CFloat3>	p = { CFloat3(-1, 0, 0), CFloat3(-1, 1, 0), CFloat3(-1, 0, 1),
									  CFloat3(1, 0, 0), CFloat3(1, 1, 0), CFloat3(1, 0, 1) };
	const SMeshStreams	s = MakeStreams(p, { 0, 1, 2, 3, 4, 5 }, CMeshIStream::TriangleList);
	CMeshKdTree	tree;
	SKdTreeBuildConfig	cfg;
	cfg.m_Flags = SKdTreeBuildConfig::Flag_FastBuild;
	cfg.m_LeafThreshold = 2;
	ASSERT_TRUE(CMeshKdTree::Build(tree, s, cfg));
	float	split;
	memcpy(&split, &tree.Nodes()[0].m_Word1, 4);
	ASSERT_EQ(split, 0.0f);
	ASSERT_FALSE(std::signbit(split));
	struct SCase { float lo, hi; std::vector<u32> expect; };
	const SCase	cases[] = { { -1.0f, -0.0f, { 0 } }, { 0.0f, 0.0f, { 1 } }, { -0.0f, 0.0f, { 0, 1 } }, { -0.5f, 0.5f, { 0, 1 } } };
	for (const SCase &c : cases)
	{
		SLeafCollector	col;
		EXPECT_TRUE(CMeshKdTree::QueryBox(tree, col, CFloat3(c.lo, 0, 0), CFloat3(c.hi, 1, 1)));
		EXPECT_EQ(col.m_Seen, c.expect) << c.lo << " " << c.hi;
	}
	// QueryAABB needs a strict overlap with the tree's bounds.
	SLeafCollector	col;
	EXPECT_FALSE(CMeshKdTree::QueryAABB(tree, col, CAABB(CFloat3(1, 0, 0), CFloat3(2, 1, 1))));
	EXPECT_TRUE(CMeshKdTree::QueryAABB(tree, col, CAABB(CFloat3(0.5f, 0, 0), CFloat3(2, 1, 1))));
}
