// Ray and sphere-sweep tests against one triangle: sidedness, edges, parallel
// rays, ties, and sweeps touching edges and corners.
#include "ge_mesh_kdtree.h"
#include "mt_vector_ops.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Flarewisp;

namespace
{
	// The unit right triangle in z = 0, normal +z (front seen from above).
	const CFloat3	kA(0, 0, 0), kB(1, 0, 0), kC(0, 1, 0);

	TriangleAccelHelper	Tri()
	{
		TriangleAccelHelper	t;
		t.Setup(kA, kB, kC);
		return t;
	}
}

TEST(KdTriangleTests, RayCasesTable)
{
	struct SCase { CFloat3 o, d; bool culledHit, twoSidedHit; float t, u, v; };
	const SCase	cases[] = {
		{ CFloat3(0.25f, 0.25f, 1), CFloat3(0, 0, -1), true, true, 1.0f, 0.25f, 0.25f },	// front
		{ CFloat3(0.25f, 0.25f, -1), CFloat3(0, 0, 1), false, true, 1.0f, 0.25f, 0.25f },	// back
		{ CFloat3(0.0f, 0.5f, 2), CFloat3(0, 0, -1), true, true, 2.0f, 0.0f, 0.5f },		// on edge u = 0
		{ CFloat3(0.5f, 0.5f, 1), CFloat3(0, 0, -1), true, true, 1.0f, 0.5f, 0.5f },		// on edge u + v = 1
		{ CFloat3(0.6f, 0.6f, 1), CFloat3(0, 0, -1), false, false, 0, 0, 0 },				// outside
		{ CFloat3(-1, 0.25f, 0), CFloat3(1, 0, 0), false, false, 0, 0, 0 },				// in the plane: det 0
		{ CFloat3(0.25f, 0.25f, -1), CFloat3(0, 0, -1), false, false, 0, 0, 0 },			// behind the origin
	};
	const TriangleAccelHelper	tri = Tri();
	for (const SCase &c : cases)
	{
		SKdTreeHit	h1, h2;
		h1.m_T = h2.m_T = 100.0f;
		EXPECT_EQ(tri.Raytrace(c.o, c.d, h1), c.culledHit);
		EXPECT_EQ(tri.RaytraceTwoSided(c.o, c.d, h2), c.twoSidedHit);
		if (c.twoSidedHit)
		{
			EXPECT_FLOAT_EQ(h2.m_T, c.t);
			EXPECT_FLOAT_EQ(h2.m_U, c.u);
			EXPECT_FLOAT_EQ(h2.m_V, c.v);
			// The two-sided normal faces the incoming ray.
			EXPECT_LT(Dot(h2.m_Normal, c.d), 0.0f);
		}
		if (c.culledHit)
		{
			EXPECT_FLOAT_EQ(h1.m_T, c.t);
			EXPECT_FLOAT_EQ(h1.m_U, c.u);
			EXPECT_FLOAT_EQ(h1.m_V, c.v);
		}
	}
}

TEST(KdTriangleTests, EqualDistanceIsNotTaken)
{
	const TriangleAccelHelper	tri = Tri();
	SKdTreeHit	h;
	h.m_T = 1.0f;
	EXPECT_FALSE(tri.Raytrace(CFloat3(0.25f, 0.25f, 1), CFloat3(0, 0, -1), h));
	EXPECT_FALSE(tri.RaytraceTwoSided(CFloat3(0.25f, 0.25f, 1), CFloat3(0, 0, -1), h));
	h.m_T = 1.0001f;
	EXPECT_TRUE(tri.Raytrace(CFloat3(0.25f, 0.25f, 1), CFloat3(0, 0, -1), h));
}

TEST(KdTriangleTests, CollinearCornersKeepTheRawNormal)
{
	TriangleAccelHelper	t;
	t.Setup(CFloat3(0, 0, 0), CFloat3(1, 1, 1), CFloat3(2, 2, 2));
	EXPECT_EQ(t.m_Normal, CFloat3(0.0f));
	t.Setup(CFloat3(0, 0, 0), CFloat3(1e-11f, 0, 0), CFloat3(0, 1e-11f, 0));
	EXPECT_FLOAT_EQ(t.m_Normal.z(), 1e-22f);		// below 1e-20 squared: not normalised
}

TEST(KdTriangleTests, SweepFaceEdgeAndCorner)
{
	const TriangleAccelHelper	tri = Tri();
	const float	r = 0.1f;
	// Face: the sphere touches the plane at t = 1 - r.
	SKdTreeHit	h;
	h.m_T = 100.0f;
	ASSERT_TRUE(tri.SphereSweep(CFloat3(0.25f, 0.25f, 1), CFloat3(0, 0, -1), r, h));
	EXPECT_NEAR(h.m_T, 0.9f, 1e-6f);
	// Beside edge AB (y = 0), within r: hits the edge with v = 0.
	h.m_T = 100.0f;
	ASSERT_TRUE(tri.SphereSweep(CFloat3(0.5f, -0.05f, 1), CFloat3(0, 0, -1), r, h));
	EXPECT_NEAR(h.m_U, 0.5f, 1e-5f);
	EXPECT_EQ(h.m_V, 0.0f);
	EXPECT_NEAR(h.m_T, 1.0f - sqrtf(r * r - 0.05f * 0.05f), 1e-5f);
	EXPECT_NEAR(h.m_Position.y(), -0.05f, 1e-6f);
	// Past corner B diagonally, within r of B only.
	h.m_T = 100.0f;
	ASSERT_TRUE(tri.SphereSweep(CFloat3(1.05f, -0.05f, 1), CFloat3(0, 0, -1), r, h));
	EXPECT_EQ(h.m_U, 1.0f);
	EXPECT_EQ(h.m_V, 0.0f);
	// Farther than r from everything: miss.
	h.m_T = 100.0f;
	EXPECT_FALSE(tri.SphereSweepTwoSided(CFloat3(1.2f, -0.2f, 1), CFloat3(0, 0, -1), r, h));
	// One-sided: a triangle facing along the ray is never hit, not even by its edges.
	h.m_T = 100.0f;
	EXPECT_FALSE(tri.SphereSweep(CFloat3(0.5f, -0.05f, -1), CFloat3(0, 0, 1), r, h));
	h.m_T = 100.0f;
	EXPECT_TRUE(tri.SphereSweepTwoSided(CFloat3(0.5f, -0.05f, -1), CFloat3(0, 0, 1), r, h));
}

TEST(KdTriangleTests, SweepStartingInContactHasNegativeDistance)
{
	SKdTreeHit	h;
	ASSERT_TRUE(SphereSweepPoint(CFloat3(0, 0, 0), CFloat3(1, 0, 0), CFloat3(0.05f, 0, 0), 0.1f, h));
	EXPECT_LT(h.m_T, 0.0f);
	ASSERT_TRUE(SphereSweepEdge(CFloat3(0.5f, 0, 0.05f), CFloat3(0, 0, 1), CFloat3(0, 0, 0), CFloat3(1, 0, 0), 0.1f, h));
	EXPECT_LT(h.m_T, 0.0f);
	EXPECT_NEAR(h.m_U, 0.5f, 1e-6f);
	// A zero-length edge and a ray along the edge miss.
	EXPECT_FALSE(SphereSweepEdge(CFloat3(0, 1, 0), CFloat3(0, -1, 0), CFloat3(0, 0, 0), CFloat3(0, 0, 0), 0.1f, h));
	EXPECT_FALSE(SphereSweepEdge(CFloat3(-1, 0, 0), CFloat3(1, 0, 0), CFloat3(0, 0, 0), CFloat3(1, 0, 0), 0.1f, h));
}

TEST(KdTriangleTests, CornerForms)
{
	SKdTreeHit	h;
	h.m_T = 10.0f;
	EXPECT_TRUE(RaytraceTriangle(CFloat3(0.2f, 0.2f, 1), CFloat3(0, 0, -1), kA, kB, kC, h));
	h.m_T = 10.0f;
	EXPECT_FALSE(RaytraceTriangle(CFloat3(0.2f, 0.2f, 1), CFloat3(0, 0, -1), kA, kC, kB, h));
	EXPECT_TRUE(RaytraceTriangleTwoSided(CFloat3(0.2f, 0.2f, 1), CFloat3(0, 0, -1), kA, kC, kB, h));
	h.m_T = 10.0f;
	EXPECT_FALSE(SphereSweepTriangle(CFloat3(0.2f, 0.2f, 1), CFloat3(0, 0, -1), 0.1f, kA, kC, kB, h));
	EXPECT_TRUE(SphereSweepTriangleTwoSided(CFloat3(0.2f, 0.2f, 1), CFloat3(0, 0, -1), 0.1f, kA, kC, kB, h));
}
