// Sphere sweeps proven against an exact reference in double: the first time
// at which the swept sphere comes within its radius of a triangle (its face,
// an edge or a corner), or 0 when it starts in contact. Single triangles and
// kd-tree traces over random triangle soups, at several radii, culled and
// two-sided; and the reproductions of the faults the reference found.
#include "ge_mesh_kdtree.h"
#include "kdtree_test_utils.h"

#include <gtest/gtest.h>

#include <random>

using namespace Flarewisp;
using namespace KdTest;

namespace
{
	struct SD3
	{
		double	x, y, z;
	};
	SD3		D(const CFloat3 &v) { return SD3{ v.x(), v.y(), v.z() }; }
	SD3		operator+(const SD3 &a, const SD3 &b) { return SD3{ a.x + b.x, a.y + b.y, a.z + b.z }; }
	SD3		operator-(const SD3 &a, const SD3 &b) { return SD3{ a.x - b.x, a.y - b.y, a.z - b.z }; }
	SD3		operator*(const SD3 &a, double s) { return SD3{ a.x * s, a.y * s, a.z * s }; }
	double	Dot(const SD3 &a, const SD3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
	SD3		Cross(const SD3 &a, const SD3 &b) { return SD3{ a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x }; }

	double	SegmentDistance2(const SD3 &p, const SD3 &s, const SD3 &e)
	{
		const double	ee = Dot(e, e);
		double	q = ee > 0.0 ? Dot(p - s, e) / ee : 0.0;
		q = q < 0.0 ? 0.0 : (q > 1.0 ? 1.0 : q);
		const SD3	d = p - (s + e * q);
		return Dot(d, d);
	}

	// Barycentric inside test of a point in the triangle's plane.
	bool	InsideTriangle(const SD3 &p, const SD3 &a, const SD3 &ab, const SD3 &ac)
	{
		const SD3		q = p - a;
		const double	d00 = Dot(ab, ab), d01 = Dot(ab, ac), d11 = Dot(ac, ac);
		const double	d20 = Dot(q, ab), d21 = Dot(q, ac);
		const double	den = d00 * d11 - d01 * d01;
		if (!(den > 0.0))
			return false;
		const double	u = (d11 * d20 - d01 * d21) / den, v = (d00 * d21 - d01 * d20) / den;
		return u >= 0.0 && v >= 0.0 && u + v <= 1.0;
	}

	// The exact first contact in [0, maxT] of a sphere of radius r swept from
	// o along the unit direction d, or infinity.
	double	ReferenceSweep(const TriangleAccelHelper &tri, const CFloat3 &of, const CFloat3 &df, double r, double maxT)
	{
		const SD3	o = D(of), d = D(df);
		const SD3	a = D(tri.m_A), ab = D(tri.m_AB), ac = D(tri.m_AC);
		const SD3	b = a + ab, c = a + ac;
		const SD3	edges[3][2] = { { a, ab }, { a, ac }, { b, ac - ab } };
		const SD3	nc = Cross(ab, ac);
		const double	nl = sqrt(Dot(nc, nc));
		// In contact at the start?
		double	dist2 = INFINITY;
		for (const auto &e : edges)
			dist2 = fmin(dist2, SegmentDistance2(o, e[0], e[1]));
		if (nl > 0.0)
		{
			const SD3		n = nc * (1.0 / nl);
			const double	h = Dot(o - a, n);
			if (InsideTriangle(o - n * h, a, ab, ac))
				dist2 = fmin(dist2, h * h);
		}
		if (dist2 <= r * r)
			return 0.0;
		double	best = INFINITY;
		if (nl > 0.0)
		{
			const SD3		n = nc * (1.0 / nl);
			const double	h = Dot(o - a, n), dn = Dot(d, n);
			for (double side : { 1.0, -1.0 })
			{
				if (dn == 0.0)
					break;
				const double	t = (side * r - h) / dn;
				if (t >= 0.0 && InsideTriangle(o + d * t - n * (side * r), a, ab, ac))
					best = fmin(best, t);
			}
		}
		for (const auto &e : edges)
		{
			const double	ee = Dot(e[1], e[1]);
			if (!(ee > 0.0))
				continue;
			const SD3		l = o - e[0];
			const SD3		dp = d - e[1] * (Dot(d, e[1]) / ee);
			const SD3		lp = l - e[1] * (Dot(l, e[1]) / ee);
			const double	qa = Dot(dp, dp), qb = Dot(dp, lp), qc = Dot(lp, lp) - r * r;
			const double	disc = qb * qb - qa * qc;
			if (!(qa > 0.0) || disc < 0.0)
				continue;
			const double	t = (-qb - sqrt(disc)) / qa;
			const double	param = Dot(l + d * t, e[1]) / ee;
			if (t >= 0.0 && param >= 0.0 && param <= 1.0)
				best = fmin(best, t);
		}
		for (const SD3 &p : { a, b, c })
		{
			// d is unit length only to float precision: solved as it stands.
			const SD3		l = o - p;
			const double	qa = Dot(d, d), qb = Dot(l, d), disc = qb * qb - qa * (Dot(l, l) - r * r);
			if (disc < 0.0)
				continue;
			const double	t = (-qb - sqrt(disc)) / qa;
			if (t >= 0.0)
				best = fmin(best, t);
		}
		return best <= maxT ? best : INFINITY;
	}

	// The float result must lie between the references of a slightly larger
	// and a slightly smaller sphere: a contact of the smaller one must be
	// found, none may be found where the larger one has none.
	struct SBracket
	{
		double	m_Early = INFINITY;		// larger sphere
		double	m_Late = INFINITY;		// smaller sphere
	};

	SBracket	Bracket(const TriangleAccelHelper &tri, const CFloat3 &o, const CFloat3 &d, float r, double maxT)
	{
		SBracket	b;
		b.m_Early = ReferenceSweep(tri, o, d, double(r) * (1.0 + 1e-4) + 1e-5, maxT);
		b.m_Late = ReferenceSweep(tri, o, d, fmax(double(r) * (1.0 - 1e-4) - 1e-5, 0.0), maxT);
		return b;
	}

	void	ExpectWithin(const SBracket &b, bool hit, double t, const char *what)
	{
		const double	tol = 1e-4;
		if (std::isfinite(b.m_Late))
		{
			ASSERT_TRUE(hit) << what << ": missed a contact at " << b.m_Late;
			EXPECT_LE(t, b.m_Late + tol * fmax(1.0, b.m_Late)) << what;
		}
		if (!std::isfinite(b.m_Early))
		{
			EXPECT_FALSE(hit) << what << ": contact at " << t << " where there is none";
		}
		else if (hit)
		{
			EXPECT_GE(t, b.m_Early - tol * fmax(1.0, b.m_Early)) << what;
		}
	}

	// Triangles of every size and shape (some slivers) around the origin.
	std::vector<CFloat3>	RandomSoup(std::mt19937 &rng, u32 count)
	{
		std::uniform_real_distribution<float>	u(-1.0f, 1.0f);
		std::vector<CFloat3>	corners;
		for (u32 i = 0; i < count; ++i)
		{
			const CFloat3	centre(u(rng), u(rng), u(rng));
			const float		size = i % 5 == 0 ? 0.05f : (i % 3 == 0 ? 1.0f : 0.4f);
			CFloat3	c[3];
			for (CFloat3 &k : c)
				k = centre + CFloat3(u(rng), u(rng), u(rng)) * size;
			if (i % 11 == 0)
				c[2] = c[0] + (c[1] - c[0]) * 0.5f + CFloat3(1e-3f, 0, 0);	// a sliver
			corners.insert(corners.end(), { c[0], c[1], c[2] });
		}
		return corners;
	}

	void	RandomRay(std::mt19937 &rng, const std::vector<CFloat3> &corners, CFloat3 &o, CFloat3 &d)
	{
		std::uniform_real_distribution<float>	u(-1.0f, 1.0f);
		o = CFloat3(u(rng), u(rng), u(rng)) * 2.5f;
		CFloat3	target;
		if (rng() % 4 != 0)
		{
			// At a corner, an edge or a face point of some triangle.
			const u32	t = u32(rng() % (corners.size() / 3));
			const CFloat3	*c = &corners[3 * t];
			float	w1 = (u(rng) + 1.0f) * 0.5f, w2 = (u(rng) + 1.0f) * 0.5f;
			if (w1 + w2 > 1.0f)
			{
				w1 = 1.0f - w1;
				w2 = 1.0f - w2;
			}
			switch (rng() % 3)
			{
			case 0:		target = c[rng() % 3]; break;
			case 1:		target = c[0] + (c[1] - c[0]) * w1; break;
			default:	target = c[0] + (c[1] - c[0]) * w1 + (c[2] - c[0]) * w2; break;
			}
			target += CFloat3(u(rng), u(rng), u(rng)) * 0.1f;
		}
		else
			target = CFloat3(u(rng), u(rng), u(rng));
		d = target - o;
		if (d.LengthSquared() < 1e-6f)
			d = CFloat3(0, 0, 1);
		if (rng() % 8 == 0)
			d = corners[0] - corners[1];		// along an edge's line
		d = d.Normalized();
	}

	const float	kRadii[] = { 0.002f, 0.03f, 0.15f, 0.5f };

	class KdSweepReference : public CModulesTest
	{
	};
}

// The reproductions against the unit right triangle.
TEST_F(KdSweepReference, FaultReproductions)
{
	TriangleAccelHelper	tri;
	tri.Setup(CFloat3(0, 0, 0), CFloat3(1, 0, 0), CFloat3(0, 1, 0));
	// The sphere touches corner (0,0,0) at 0.14499, long before edge A->C.
	{
		const CFloat3	o(-0.0617413521f, -0.23439157f, 0.0257479679f), d(0.25623557f, 0.96635282f, -0.0224858616f);
		SKdTreeHit	h;
		h.m_T = INFINITY;
		ASSERT_TRUE(tri.SphereSweepTwoSided(o, d, 0.1f, h));
		EXPECT_NEAR(h.m_T, 0.14499f, 1e-4f);
		EXPECT_EQ(h.m_U, 0.0f);
		EXPECT_EQ(h.m_V, 0.0f);
	}
	// Moving away from edge A->B past its end, inside the edge line's
	// cylinder: no contact (it was reported at distance 0).
	{
		const CFloat3	o(1.2f, 0.0f, 0.05f), d = CFloat3(0.99f, 0.0f, 0.141f).Normalized();
		SKdTreeHit	h;
		h.m_T = INFINITY;
		EXPECT_FALSE(SphereSweepEdge(o, d, CFloat3(0, 0, 0), CFloat3(1, 0, 0), 0.1f, h));
		h.m_T = INFINITY;
		EXPECT_FALSE(tri.SphereSweepTwoSided(o, d, 0.1f, h));
	}
	// Starting in contact with the face's interior, moving along it: contact at once.
	{
		SKdTreeHit	h;
		h.m_T = INFINITY;
		ASSERT_TRUE(tri.SphereSweepTwoSided(CFloat3(0.2f, 0.2f, 0.05f), CFloat3(1, 0, 0), 0.1f, h));
		EXPECT_LE(h.m_T, 0.0f);
		EXPECT_EQ(h.m_Normal, CFloat3(0, 0, 1));
	}
	// Starting in contact with an edge's middle, moving along the edge: contact at once.
	{
		SKdTreeHit	h;
		ASSERT_TRUE(SphereSweepEdge(CFloat3(0.5f, -0.05f, 0), CFloat3(1, 0, 0), CFloat3(0, 0, 0), CFloat3(1, 0, 0), 0.1f, h));
		EXPECT_EQ(h.m_T, 0.0f);
		EXPECT_EQ(h.m_U, 0.5f);
	}
}

TEST_F(KdSweepReference, SingleTrianglesMatchTheReference)
{
	std::mt19937	rng(91);
	u32	hits = 0, total = 0;
	for (u32 round = 0; round < 40; ++round)
	{
		const std::vector<CFloat3>	corners = RandomSoup(rng, 16);
		for (u32 t = 0; t < 16; ++t)
		{
			TriangleAccelHelper	tri;
			tri.Setup(corners[3 * t], corners[3 * t + 1], corners[3 * t + 2]);
			for (u32 k = 0; k < 8; ++k)
			{
				CFloat3	o, d;
				RandomRay(rng, std::vector<CFloat3>(corners.begin() + 3 * t, corners.begin() + 3 * t + 3), o, d);
				for (float r : kRadii)
					for (u32 culled = 0; culled < 2; ++culled)
					{
						const bool	facing = Dot(d, tri.m_Normal) < 0.0f;
						SBracket	b;
						if (!culled || facing)
							b = Bracket(tri, o, d, r, 1e30);
						SKdTreeHit	h;
						h.m_T = INFINITY;
						const bool	hit = culled ? tri.SphereSweep(o, d, r, h) : tri.SphereSweepTwoSided(o, d, r, h);
						ExpectWithin(b, hit, fmax(double(h.m_T), 0.0), culled ? "culled" : "two-sided");
						if (HasFailure())
						{
							ADD_FAILURE() << "round " << round << " triangle " << t << " r " << r << " o (" << o.x() << ", " << o.y() << ", " << o.z()
										  << ") d (" << d.x() << ", " << d.y() << ", " << d.z() << ")" << " uv " << h.m_U << " " << h.m_V << " ref " << b.m_Early << " " << b.m_Late
										  << " A " << tri.m_A.x() << " " << tri.m_A.y() << " " << tri.m_A.z() << " AB " << tri.m_AB.x() << " " << tri.m_AB.y() << " " << tri.m_AB.z() << " AC " << tri.m_AC.x() << " " << tri.m_AC.y() << " " << tri.m_AC.z();
							return;
						}
						hits += hit;
						++total;
					}
			}
		}
	}
	EXPECT_GT(hits, total / 5);
}

TEST_F(KdSweepReference, SoupTracesMatchTheReference)
{
	std::mt19937	rng(1234);
	u32	hits = 0, total = 0;
	for (u32 soup = 0; soup < 4; ++soup)
	{
		const u32	triangles = soup < 2 ? 48 : 150;
		const std::vector<CFloat3>	corners = RandomSoup(rng, triangles);
		std::vector<u32>	idx(corners.size());
		for (u32 i = 0; i < idx.size(); ++i)
			idx[i] = i;
		const SMeshStreams	s = MakeStreams(corners, idx, CMeshIStream::TriangleList);
		CMeshKdTree			tree;
		SKdTreeBuildConfig	cfg;
		cfg.m_Flags = soup & 1;
		ASSERT_TRUE(CMeshKdTree::Build(tree, s, cfg));
		for (float r : kRadii)
			for (u32 culled = 0; culled < 2; ++culled)
			{
				const u32	n = 200;
				std::vector<CFloat4>	o(n), d(n), pos(n), nrm(n);
				std::vector<float>		dist(n), radii(n, r);
				std::vector<u64>		tags(n, 0);
				for (u32 i = 0; i < n; ++i)
				{
					CFloat3	oo, dd;
					RandomRay(rng, corners, oo, dd);
					o[i] = CFloat4(oo, 1.0f);
					d[i] = CFloat4(dd, 1.0f);
					dist[i] = 0.2f + 6.0f * float(rng() % 1000) / 1000.0f;
				}
				const std::vector<float>	length = dist;
				SKdTreeTraceQuery	q;
				q.m_Packet.Build(TMemoryView<const CFloat4>(o.data(), n), TMemoryView<const CFloat4>(d.data(), n), TMemoryView<const u32>());
				q.m_Packet.m_Bounds = CAABB(CFloat3(-100.0f), CFloat3(100.0f));
				q.m_Packet.m_Radii = TMemoryView<const float>(radii.data(), n);
				q.m_Results.m_Count = n;
				q.m_Results.m_Distances = dist.data();
				q.m_Results.m_Positions = pos.data();
				q.m_Results.m_Normals = nrm.data();
				q.m_Results.m_FirstTags = tags.data();
				q.m_FirstTag = 1;
				q.m_IStream = &s.m_IStream;
				ASSERT_TRUE(CMeshKdTree::Trace(tree, q, culled != 0));
				for (u32 i = 0; i < n; ++i)
				{
					const CFloat3	oo = o[i].xyzRef(), dd = d[i].xyzRef();
					SBracket	b;
					for (u32 t = 0; t < tree.TriangleCount(); ++t)
					{
						const TriangleAccelHelper	&tri = tree.TriangleRecords()[t];
						if (culled && !(Dot(dd, tri.m_Normal) < 0.0f))
							continue;
						const SBracket	bt = Bracket(tri, oo, dd, r, length[i]);
						b.m_Early = fmin(b.m_Early, bt.m_Early);
						b.m_Late = fmin(b.m_Late, bt.m_Late);
					}
					const bool	hit = tags[i] == 1;
					EXPECT_TRUE(hit || dist[i] == length[i]);		// a miss keeps the input distance
					ExpectWithin(b, hit, dist[i], culled ? "culled trace" : "two-sided trace");
					if (HasFailure())
					{
						FAIL() << "soup " << soup << " ray " << i << " r " << r << " o (" << oo.x() << ", " << oo.y() << ", " << oo.z()
									  << ") d (" << dd.x() << ", " << dd.y() << ", " << dd.z() << ") length " << length[i] << " got " << dist[i];
					}
					hits += hit;
					++total;
				}
			}
	}
	EXPECT_GT(hits, total / 5);
}

// The trace reports no hit when the first contact lies beyond the ray's length.
TEST_F(KdSweepReference, ContactBeyondTheLengthIsNoHit)
{
	const SMeshStreams	s = MakeStreams({ CFloat3(0, 0, 0), CFloat3(1, 0, 0), CFloat3(0, 1, 0) }, { 0, 1, 2 }, CMeshIStream::TriangleList);
	CMeshKdTree	tree;
	ASSERT_TRUE(CMeshKdTree::Build(tree, s, SKdTreeBuildConfig()));
	const CFloat4	o(0.376849651f, 1.42762947f, 0.365686953f, 1.0f), d(0.221397221f, -0.894129455f, -0.389250278f, 1.0f);
	for (float length : { 0.965526819f, 0.99f })
	{
		float	dist = length;
		u64		tag = 0;
		const float	radius = 0.1f;
		SKdTreeTraceQuery	q;
		q.m_Packet.Build(TMemoryView<const CFloat4>(&o, 1), TMemoryView<const CFloat4>(&d, 1), TMemoryView<const u32>());
		q.m_Packet.m_Bounds = CAABB(CFloat3(-10.0f), CFloat3(10.0f));
		q.m_Packet.m_Radii = TMemoryView<const float>(&radius, 1);
		q.m_Results.m_Count = 1;
		q.m_Results.m_Distances = &dist;
		q.m_Results.m_FirstTags = &tag;
		q.m_FirstTag = 1;
		q.m_IStream = &s.m_IStream;
		ASSERT_TRUE(CMeshKdTree::Trace(tree, q, false));
		if (length < 0.98f)
		{
			EXPECT_EQ(tag, 0u);				// the first contact is at 0.9896729: none was reported at the length
			EXPECT_EQ(dist, length);
		}
		else
		{
			EXPECT_EQ(tag, 1u);
			EXPECT_NEAR(dist, 0.9896729f, 1e-5f);
		}
	}
}
