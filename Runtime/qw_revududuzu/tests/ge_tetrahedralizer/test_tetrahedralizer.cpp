// Tetrahedralizer: refused set-ups, the starting box, predicates, closed
// meshes (outward, inward, unwelded, subdivided, spheres), the insertion cap,
// the output's consistency, progress and cancellation from another thread.
#include "ge_mesh_tetrahedralizer.h"
#include "qw_test_env.h"
#include "kr_mem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
	using namespace Flarewisp;

	struct SMesh
	{
		std::vector<CFloat3>	m_Positions;
		std::vector<u32>		m_Indices;
	};

	SMeshStreams	MakeStreams(const SMesh &m, CMeshIStream::EPrimitive mode = CMeshIStream::TriangleList)
	{
		const u32	codes[1] = { 0x11E };
		SMeshStreams	s(4, mode, TMemoryView<const u32>(codes, 1), true);
		s.m_VStream.Resize(u32(m.m_Positions.size()));
		TStridedMemoryView<u8>	p = s.BuiltinStream(VertexSemantic_Position, SVertexDeclaration::Format_F32x3);
		for (u32 i = 0; i < p.Count(); ++i)
			memcpy(&p[i], m.m_Positions[i].Data(), 12);
		s.m_IStream.AppendIndices(m.m_Indices.data(), u32(m.m_Indices.size()), 0, mode);
		return s;
	}

	// Unit cube [0, 1]^3, counter-clockwise seen from outside; `flipDiagonals`
	// splits every face along its other diagonal.
	SMesh	Cube(bool inward = false, bool flipDiagonals = false)
	{
		SMesh	m;
		for (u32 i = 0; i < 8; ++i)
			m.m_Positions.push_back(CFloat3(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)));
		// Quads as (a, b, c, d) counter-clockwise from outside.
		const u32	quads[6][4] = { { 0, 2, 3, 1 }, { 4, 5, 7, 6 }, { 0, 1, 5, 4 }, { 2, 6, 7, 3 }, { 0, 4, 6, 2 }, { 1, 3, 7, 5 } };
		for (const auto &q : quads)
		{
			const u32	t[6] = { q[0], q[1], q[2], q[0], q[2], q[3] };
			const u32	f[6] = { q[0], q[1], q[3], q[1], q[2], q[3] };
			const u32	*src = flipDiagonals ? f : t;
			for (u32 k = 0; k < 6; k += 3)
			{
				m.m_Indices.push_back(src[k]);
				m.m_Indices.push_back(inward ? src[k + 2] : src[k + 1]);
				m.m_Indices.push_back(inward ? src[k + 1] : src[k + 2]);
			}
		}
		return m;
	}

	// The cube with four vertices of its own per face (24 vertices, 8 positions).
	SMesh	UnweldedCube()
	{
		const SMesh	c = Cube();
		SMesh		m;
		for (size_t t = 0; t < c.m_Indices.size(); t += 6)
		{
			const u32	base = u32(m.m_Positions.size());
			const u32	quad[4] = { c.m_Indices[t], c.m_Indices[t + 1], c.m_Indices[t + 2], c.m_Indices[t + 5] };
			for (u32 k = 0; k < 4; ++k)
				m.m_Positions.push_back(c.m_Positions[quad[k]]);
			const u32	idx[6] = { 0, 1, 2, 0, 2, 3 };
			for (u32 k : idx)
				m.m_Indices.push_back(base + k);
		}
		return m;
	}

	// The unit cube with every face a (n x n) grid of quads: many coplanar and
	// collinear vertices.
	SMesh	GridCube(u32 n)
	{
		SMesh	m;
		std::map<std::vector<int>, u32>	ids;
		auto	vertex = [&](int x, int y, int z) {
			const std::vector<int>	key = { x, y, z };
			auto	it = ids.find(key);
			if (it != ids.end())
				return it->second;
			const u32	id = u32(m.m_Positions.size());
			m.m_Positions.push_back(CFloat3(float(x) / float(n), float(y) / float(n), float(z) / float(n)));
			ids[key] = id;
			return id;
		};
		// Each face: fixed axis, its value, and two running axes ordered so
		// that (u, v, normal) is right-handed when the value is n.
		for (int axis = 0; axis < 3; ++axis)
			for (int side = 0; side < 2; ++side)
			{
				const int	ua = (axis + 1) % 3, va = (axis + 2) % 3;
				for (int i = 0; i < int(n); ++i)
					for (int j = 0; j < int(n); ++j)
					{
						u32	q[4];
						const int	uv[4][2] = { { i, j }, { i + 1, j }, { i + 1, j + 1 }, { i, j + 1 } };
						for (int k = 0; k < 4; ++k)
						{
							int	c[3];
							c[axis] = side * int(n);
							c[ua] = uv[k][0];
							c[va] = uv[k][1];
							q[k] = vertex(c[0], c[1], c[2]);
						}
						const u32	t[6] = { q[0], q[1], q[2], q[0], q[2], q[3] };
						for (u32 k = 0; k < 6; k += 3)
						{
							m.m_Indices.push_back(t[k]);
							m.m_Indices.push_back(side == 1 ? t[k + 1] : t[k + 2]);
							m.m_Indices.push_back(side == 1 ? t[k + 2] : t[k + 1]);
						}
					}
			}
		return m;
	}

	// A closed UV sphere, outward.
	SMesh	Sphere(u32 rings, u32 segments)
	{
		SMesh	m;
		m.m_Positions.push_back(CFloat3(0.0f, 1.0f, 0.0f));
		for (u32 r = 1; r < rings; ++r)
		{
			const double	th = 3.14159265358979 * double(r) / double(rings);
			for (u32 s = 0; s < segments; ++s)
			{
				const double	ph = 6.28318530717959 * double(s) / double(segments);
				m.m_Positions.push_back(CFloat3(float(sin(th) * cos(ph)), float(cos(th)), float(sin(th) * sin(ph))));
			}
		}
		m.m_Positions.push_back(CFloat3(0.0f, -1.0f, 0.0f));
		const u32	south = u32(m.m_Positions.size() - 1);
		auto	ring = [&](u32 r, u32 s) { return 1 + (r - 1) * segments + s % segments; };
		for (u32 s = 0; s < segments; ++s)
		{
			m.m_Indices.insert(m.m_Indices.end(), { 0, ring(1, s + 1), ring(1, s) });
			m.m_Indices.insert(m.m_Indices.end(), { south, ring(rings - 1, s), ring(rings - 1, s + 1) });
		}
		for (u32 r = 1; r + 1 < rings; ++r)
			for (u32 s = 0; s < segments; ++s)
			{
				const u32	a = ring(r, s), b = ring(r, s + 1), c = ring(r + 1, s), d = ring(r + 1, s + 1);
				m.m_Indices.insert(m.m_Indices.end(), { a, b, c });
				m.m_Indices.insert(m.m_Indices.end(), { b, d, c });
			}
		return m;
	}

	double	TetVolume(const SMesh &m, const u32 *t)
	{
		const CFloat3	&a = m.m_Positions[t[0]], &b = m.m_Positions[t[1]], &c = m.m_Positions[t[2]], &d = m.m_Positions[t[3]];
		const double	e1[3] = { double(b.x()) - a.x(), double(b.y()) - a.y(), double(b.z()) - a.z() };
		const double	e2[3] = { double(c.x()) - a.x(), double(c.y()) - a.y(), double(c.z()) - a.z() };
		const double	e3[3] = { double(d.x()) - a.x(), double(d.y()) - a.y(), double(d.z()) - a.z() };
		const double	det = e1[0] * (e2[1] * e3[2] - e2[2] * e3[1]) - e1[1] * (e2[0] * e3[2] - e2[2] * e3[0]) + e1[2] * (e2[0] * e3[1] - e2[1] * e3[0]);
		return fabs(det) / 6.0;
	}

	// The signed volume enclosed by the triangles.
	double	MeshVolume(const SMesh &m)
	{
		double	v = 0.0;
		for (size_t t = 0; t < m.m_Indices.size(); t += 3)
		{
			const CFloat3	&a = m.m_Positions[m.m_Indices[t]], &b = m.m_Positions[m.m_Indices[t + 1]], &c = m.m_Positions[m.m_Indices[t + 2]];
			v += (double(a.x()) * (double(b.y()) * c.z() - double(b.z()) * c.y()) - double(a.y()) * (double(b.x()) * c.z() - double(b.z()) * c.x()) +
				  double(a.z()) * (double(b.x()) * c.y() - double(b.y()) * c.x())) / 6.0;
		}
		return v;
	}

	struct SRun
	{
		bool				m_Setup = false;
		bool				m_Ran = false;
		std::vector<u32>	m_Tetras;
		std::vector<std::string>	m_Log;
	};

	SRun	RunTetrahedralizer(const SMesh &m, u32 cap = kInvalidIndex, CTetrahedralizer *keep = nullptr)
	{
		SRun	r;
		QwTest::CScopedCapture	capture;
		CTetrahedralizer	local;
		CTetrahedralizer	&t = keep != nullptr ? *keep : local;
		const SMeshStreams	s = MakeStreams(m);
		r.m_Setup = t.Setup(s);
		if (r.m_Setup)
			r.m_Ran = t.Tetrahedralize(cap);
		u32	*out = nullptr, count = 0;
		EXPECT_TRUE(t.ExtractTetrahedra(out, count));
		EXPECT_EQ(count == 0, out == nullptr);
		EXPECT_EQ(count % 4, 0u);
		if (out != nullptr)
		{
			EXPECT_EQ(reinterpret_cast<uintptr_t>(out) % 16, 0u);
			r.m_Tetras.assign(out, out + count);
			Mem::_RawFree(out);
		}
		r.m_Log = capture->Texts();
		return r;
	}

	double	TetrasVolume(const SMesh &m, const SRun &r)
	{
		double	v = 0.0;
		for (size_t i = 0; i < r.m_Tetras.size(); i += 4)
			v += TetVolume(m, &r.m_Tetras[i]);
		return v;
	}

	// Every remaining record's neighbours are remaining records that point
	// back and share exactly the opposite face.
	void	ExpectConsistent(const CTetrahedralizer &t)
	{
		for (u32 i = 0; i < t.TetrahedronCount(); ++i)
		{
			const STetrahedron	&a = t.Tetrahedron(i);
			if (a.Free())
				continue;
			for (u32 j = 0; j < 4; ++j)
			{
				const u32	n = a.m_Neighbours[j];
				if (n == kInvalidIndex)
					continue;
				ASSERT_LT(n, t.TetrahedronCount());
				const STetrahedron	&b = t.Tetrahedron(n);
				ASSERT_FALSE(b.Free()) << i << " -> " << n;
				u32	shared = 0;
				for (u32 k = 0; k < 4; ++k)
					shared += (k != j && b.Contains(a.m_Vertices[k])) ? 1 : 0;
				EXPECT_EQ(shared, 3u);
				EXPECT_FALSE(b.Contains(a.m_Vertices[j]));
				u32	back = 0;
				for (u32 k = 0; k < 4; ++k)
					back += b.m_Neighbours[k] == i ? 1 : 0;
				EXPECT_EQ(back, 1u);
			}
		}
	}

	bool	HasWarning(const SRun &r, const std::string &prefix)
	{
		for (const std::string &s : r.m_Log)
			if (s.rfind(prefix, 0) == 0)
				return true;
		return false;
	}
}

TEST(Tetrahedralizer, SetupRefusesWhatCannotEncloseAVolume)
{
	CTetrahedralizer	t;
	// Two triangles of one quad: flat.
	SMesh	quad;
	quad.m_Positions = { CFloat3(0, 0, 0), CFloat3(1, 0, 0), CFloat3(1, 1, 0), CFloat3(0, 1, 0) };
	quad.m_Indices = { 0, 1, 2, 0, 2, 3 };
	EXPECT_FALSE(t.Setup(MakeStreams(quad)));
	// Under 3 distinct vertices (the box of the positions is not flat).
	SMesh	few = Cube();
	few.m_Indices = { 0, 7, 7, 7, 0, 0 };
	EXPECT_FALSE(t.Setup(MakeStreams(few)));
	// An index beyond the vertices.
	SMesh	beyond = Cube();
	beyond.m_Indices[5] = 8;
	EXPECT_FALSE(t.Setup(MakeStreams(beyond)));
	// Not a list, or too few indices.
	EXPECT_FALSE(t.Setup(MakeStreams(Cube(), CMeshIStream::TriangleStrip)));
	SMesh	two = Cube();
	two.m_Indices.resize(2);
	EXPECT_FALSE(t.Setup(MakeStreams(two)));
	// No float3 positions.
	const u32	codes[1] = { 0x11F };
	SMeshStreams	noPos(4, CMeshIStream::TriangleList, TMemoryView<const u32>(codes, 1), true);
	noPos.m_VStream.Resize(8);
	const u32	idx[3] = { 0, 1, 2 };
	noPos.m_IStream.AppendIndices(idx, 3, 0, CMeshIStream::TriangleList);
	EXPECT_FALSE(t.Setup(noPos));
	EXPECT_FALSE(t.Ready());
	EXPECT_FALSE(t.Tetrahedralize(kInvalidIndex));
}

TEST(Tetrahedralizer, SetupBuildsFiveTetrahedraFillingTheEnclosingBox)
{
	SMesh	m = Cube();
	for (CFloat3 &p : m.m_Positions)
		p = CFloat3(p.x() * 2.0f - 1.0f, p.y() * 4.0f, p.z());	// box [-1, 1] x [0, 4] x [0, 1]
	CTetrahedralizer	t;
	ASSERT_TRUE(t.Setup(MakeStreams(m)));
	EXPECT_TRUE(t.Ready());
	EXPECT_FLOAT_EQ(t.Epsilon(), 8e-7f);
	ASSERT_EQ(t.TetrahedronCount(), 5u);
	EXPECT_EQ(t.SurfaceTriangles().Count(), 12u);
	const u32	V = t.VertexCount();
	ASSERT_EQ(V, 8u);
	// c000 and c111: the centre +- 1.4 half extents.
	EXPECT_DOUBLE_EQ(t.Point(V).x, double(0.0f - 1.4f));
	EXPECT_NEAR(t.Point(V + 7).y, 2.0 + 2.8, 1e-6);
	EXPECT_NEAR(t.Point(V + 7).z, 0.5 + 0.7, 1e-6);
	double	volume = 0.0;
	for (u32 i = 0; i < 5; ++i)
	{
		const STetrahedron	&r = t.Tetrahedron(i);
		EXPECT_EQ(r.m_Flags, u32(STetrahedron::Flag_Active));
		for (u32 k = 0; k < 4; ++k)
			EXPECT_GE(r.m_Vertices[k], V);
		volume += r.m_Volume;
	}
	EXPECT_NEAR(volume, 2.8 * 5.6 * 1.4, 1e-4);
	// The central one touches the four others, which touch nothing else.
	const STetrahedron	&centre = t.Tetrahedron(4);
	EXPECT_EQ(centre.m_Neighbours[0], 3u);
	EXPECT_EQ(centre.m_Neighbours[1], 0u);
	EXPECT_EQ(centre.m_Neighbours[2], 1u);
	EXPECT_EQ(centre.m_Neighbours[3], 2u);
	EXPECT_NEAR(centre.m_Volume, 2.8 * 5.6 * 1.4 / 3.0, 1e-4);
	ExpectConsistent(t);
	// Nothing is extracted from a box-only pool.
	u32	*out = reinterpret_cast<u32*>(&t);
	u32	count = 7;
	EXPECT_TRUE(t.ExtractTetrahedra(out, count));
	EXPECT_EQ(out, nullptr);
	EXPECT_EQ(count, 0u);
	CMeshNew::SWeightedVertex	*w = nullptr;
	EXPECT_TRUE(t.ExtractWeightedVertices(w, count));
	EXPECT_EQ(w, nullptr);
	EXPECT_EQ(count, 0u);
}

TEST(Tetrahedralizer, Predicates)
{
	const STetraPoint	points[4] = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
	for (int flip = 0; flip < 2; ++flip)
	{
		// Both orientations of the same tetrahedron answer alike.
		STetrahedron	t;
		t.Clear();
		const u32	order[2][4] = { { 0, 1, 2, 3 }, { 0, 2, 1, 3 } };
		memcpy(t.m_Vertices, order[flip], sizeof(t.m_Vertices));
		EXPECT_TRUE(Tetrahedralizer::InSphere(t, points, STetraPoint{ 0.25, 0.25, 0.25 }, 0.0));
		EXPECT_TRUE(Tetrahedralizer::InSphere(t, points, STetraPoint{ 0.5, 0.5, 0.5 }, 0.0));		// the circumcentre
		EXPECT_FALSE(Tetrahedralizer::InSphere(t, points, STetraPoint{ 1.2, 1.2, 1.2 }, 0.0));
		// (1, 1, 0) is on the sphere: only a tolerance takes it.
		EXPECT_FALSE(Tetrahedralizer::InSphere(t, points, STetraPoint{ 1, 1, 0 }, 0.0));
		EXPECT_TRUE(Tetrahedralizer::InSphere(t, points, STetraPoint{ 1, 1, 0 }, 1e-9));
		EXPECT_FLOAT_EQ(Tetrahedralizer::Volume(t, points), 1.0f / 6.0f);
	}
	// AcceptsNeighbour: p must lie inside every face not shared with the cavity.
	TTetraBlockPool	pool;
	ASSERT_TRUE(pool.Reserve(1));
	EXPECT_EQ(pool.BlockCount(), 1u);
	EXPECT_TRUE(pool[127].Free());
	STetrahedron	&t = pool[0];
	const u32	v[4] = { 0, 1, 2, 3 };
	memcpy(t.m_Vertices, v, sizeof(v));
	for (u32 &n : t.m_Neighbours)
		n = kInvalidIndex;
	t.m_Neighbours[0] = 5;	// across (1, 2, 3), listed below
	STetraCavity	cavity;
	cavity.Reset();
	ASSERT_TRUE(cavity.Add(5));
	EXPECT_TRUE(cavity.Lists(5));
	EXPECT_FALSE(cavity.Lists(0));
	// Beyond the face x + y + z = 1 only: accepted; also beyond x = 0: refused.
	EXPECT_TRUE(STetraCavity::AcceptsNeighbour(cavity, pool, points, 0, STetraPoint{ 0.5, 0.5, 0.5 }, 1e-9));
	EXPECT_FALSE(STetraCavity::AcceptsNeighbour(cavity, pool, points, 0, STetraPoint{ -0.1, 0.6, 0.6 }, 1e-9));
	// On a face (within the tolerance): refused.
	EXPECT_FALSE(STetraCavity::AcceptsNeighbour(cavity, pool, points, 0, STetraPoint{ 0.0, 0.6, 0.6 }, 1e-9));
	ASSERT_TRUE(pool.Reserve(300));
	EXPECT_EQ(pool.BlockCount(), 3u);
	EXPECT_EQ(pool[0].m_Neighbours[0], 5u);		// blocks never move
}

TEST(Tetrahedralizer, ClosedCubeKeepsExactlyItsVolume)
{
	for (int diagonals = 0; diagonals < 2; ++diagonals)
	{
		const SMesh	m = Cube(false, diagonals != 0);
		CTetrahedralizer	t;
		const SRun	r = RunTetrahedralizer(m, kInvalidIndex, &t);
		ASSERT_TRUE(r.m_Setup);
		ASSERT_TRUE(r.m_Ran);
		ASSERT_FALSE(r.m_Tetras.empty());
		for (u32 v : r.m_Tetras)
			EXPECT_LT(v, 8u);
		EXPECT_NEAR(TetrasVolume(m, r), 1.0, 1e-4);
		EXPECT_FLOAT_EQ(t.Progress(), 1.0f);
		EXPECT_FALSE(HasWarning(r, "Tetrahedrizer: there are"));
		EXPECT_EQ(t.Stats().m_Inserted, 8u);
		EXPECT_EQ(t.Stats().m_InsertionFailures, 0u);
		ExpectConsistent(t);
	}
}

TEST(Tetrahedralizer, InwardCubeKeepsNothing)
{
	const SRun	r = RunTetrahedralizer(Cube(true));
	ASSERT_TRUE(r.m_Ran);
	EXPECT_TRUE(r.m_Tetras.empty());
	// Every triangle degenerate: no triangle records, everything exterior.
	SMesh	flat = Cube();
	flat.m_Indices = { 0, 1, 1, 2, 3, 3, 4, 5, 5, 7, 6, 7 };
	const SRun	f = RunTetrahedralizer(flat);
	ASSERT_TRUE(f.m_Ran);
	EXPECT_TRUE(f.m_Tetras.empty());
}

TEST(Tetrahedralizer, CoincidentVerticesStandForEachOther)
{
	const SMesh	m = UnweldedCube();
	CTetrahedralizer	t;
	const SRun	r = RunTetrahedralizer(m, kInvalidIndex, &t);
	ASSERT_TRUE(r.m_Ran);
	EXPECT_FALSE(HasWarning(r, "Tetrahedrizer: there are"));
	EXPECT_NEAR(TetrasVolume(m, r), 1.0, 1e-4);
	EXPECT_EQ(t.Stats().m_Inserted, 8u);
	EXPECT_EQ(t.Stats().m_Coincident, 16u);
	// One vertex per position, and the triangles follow it: repeated corners
	// collapse no triangle, and each surface record names inserted vertices.
	std::map<std::vector<float>, std::set<u32>>	used;
	for (u32 v : r.m_Tetras)
		used[{ m.m_Positions[v].x(), m.m_Positions[v].y(), m.m_Positions[v].z() }].insert(v);
	EXPECT_EQ(used.size(), 8u);
	for (const auto &kv : used)
		EXPECT_EQ(kv.second.size(), 1u);
	EXPECT_EQ(t.SurfaceTriangles().Count(), 12u);
	for (const STetraSurfaceTriangle &tri : t.SurfaceTriangles())
		for (u32 v : { tri.m_A, tri.m_B, tri.m_C })
		{
			const std::set<u32>	&s = used[{ m.m_Positions[v].x(), m.m_Positions[v].y(), m.m_Positions[v].z() }];
			EXPECT_EQ(s.count(v), 1u);
		}
}

TEST(Tetrahedralizer, CoplanarAndCollinearVerticesStillFillTheVolume)
{
	for (u32 n : { 2u, 3u })
	{
		const SMesh	m = GridCube(n);
		CTetrahedralizer	t;
		const SRun	r = RunTetrahedralizer(m, kInvalidIndex, &t);
		ASSERT_TRUE(r.m_Ran) << n;
		EXPECT_FALSE(HasWarning(r, "Tetrahedrizer: there are")) << n;
		EXPECT_NEAR(TetrasVolume(m, r), 1.0, 1e-4) << n;
		ExpectConsistent(t);
	}
}

TEST(Tetrahedralizer, SphereVolumeMatchesTheMesh)
{
	// Round, then bumpy (not convex: its edges cross the Delaunay faces).
	for (int bumpy = 0; bumpy < 2; ++bumpy)
	{
		SMesh	m = Sphere(12, 16);
		if (bumpy != 0)
			for (size_t i = 0; i < m.m_Positions.size(); ++i)
				m.m_Positions[i] = m.m_Positions[i] * (i % 3 == 0 ? 0.8f : 1.0f);
		CTetrahedralizer	t;
		const SRun	r = RunTetrahedralizer(m, kInvalidIndex, &t);
		ASSERT_TRUE(r.m_Ran);
		const CTetrahedralizer::SRunStats	&st = t.Stats();
		EXPECT_EQ(st.m_Inserted, u32(m.m_Positions.size()));
		EXPECT_GT(st.m_Flips44, 0u);
		// Edges that no single flip restores leave the surface approximated.
		const double	expected = MeshVolume(m);
		EXPECT_NEAR(TetrasVolume(m, r), expected, (bumpy != 0 ? 2e-2 : 1e-3) * expected);
		if (bumpy != 0)
		{
			EXPECT_GT(st.m_Flips23, 0u);
		}
		ExpectConsistent(t);
		for (u32 v : r.m_Tetras)
			EXPECT_LT(v, u32(m.m_Positions.size()));
	}
}

TEST(Tetrahedralizer, CapStopsInsertionAndCountsTheRestAsFailures)
{
	const SMesh	m = Sphere(8, 8);
	const SRun	r = RunTetrahedralizer(m, 1);
	ASSERT_TRUE(r.m_Ran);
	ASSERT_TRUE(HasWarning(r, "Tetrahedrizer: there are "));
	int	failures = -1, total = -1;
	for (const std::string &s : r.m_Log)
		if (sscanf(s.c_str(), "Tetrahedrizer: there are %d insertion-fails, over %d vertices", &failures, &total) == 2)
			break;
	EXPECT_EQ(total, int(m.m_Positions.size()));
	// A tetrahedron of four mesh vertices needs at least four insertions.
	EXPECT_GT(failures, 0);
	EXPECT_LE(failures, total - 4);
	EXPECT_LT(TetrasVolume(m, r), MeshVolume(m));
}

TEST(Tetrahedralizer, ReusesTheObjectAfterClear)
{
	CTetrahedralizer	t;
	const SRun	a = RunTetrahedralizer(Sphere(6, 6), kInvalidIndex, &t);
	ASSERT_TRUE(a.m_Ran);
	t.Clear();
	EXPECT_FALSE(t.Ready());
	EXPECT_EQ(t.TetrahedronCount(), 0u);
	EXPECT_EQ(t.Progress(), 0.0f);
	const SMesh	c = Cube();
	const SRun	b = RunTetrahedralizer(c, kInvalidIndex, &t);
	ASSERT_TRUE(b.m_Ran);
	EXPECT_NEAR(TetrasVolume(c, b), 1.0, 1e-4);
}

TEST(Tetrahedralizer, ProgressRisesByPhaseAndAnotherThreadCancels)
{
	const SMeshStreams	s = MakeStreams(Sphere(24, 30));
	CTetrahedralizer	t;
	// Observed progress: never decreasing, and never between the recovery's
	// end (0.6) and the classification's start (0.7).
	{
		ASSERT_TRUE(t.Setup(s));
		std::atomic<bool>	done{ false };
		std::vector<float>	seen;
		std::thread	watcher([&] {
			while (!done.load())
			{
				const float	p = t.Progress();
				if (seen.empty() || seen.back() != p)
					seen.push_back(p);
				std::this_thread::yield();
			}
		});
		const bool	ok = t.Tetrahedralize(kInvalidIndex);
		done.store(true);
		watcher.join();
		ASSERT_TRUE(ok);
		EXPECT_EQ(t.Progress(), 1.0f);
		for (size_t i = 1; i < seen.size(); ++i)
			EXPECT_LE(seen[i - 1], seen[i]);
		for (float p : seen)
			EXPECT_FALSE(p > 0.6f && p < 0.7f) << p;
	}
	// A request made before the run stops it at its first step.
	{
		ASSERT_TRUE(t.Setup(MakeStreams(Cube())));
		t.RequestCancel();
		EXPECT_FALSE(t.Tetrahedralize(kInvalidIndex));
		EXPECT_FALSE(t.Ready());
		EXPECT_EQ(t.TetrahedronCount(), 0u);
		EXPECT_EQ(t.Progress(), 0.0f);
	}
	// A request from another thread stops the run and clears the object.
	{
		ASSERT_TRUE(t.Setup(MakeStreams(Sphere(30, 40))));
		std::thread	canceller([&] {
			while (t.Progress() < 0.1f)
				std::this_thread::yield();
			t.RequestCancel();
		});
		const bool	ok = t.Tetrahedralize(kInvalidIndex);
		canceller.join();
		EXPECT_FALSE(ok);
		EXPECT_FALSE(t.Ready());
		EXPECT_EQ(t.TetrahedronCount(), 0u);
		// The flag is back up: the object runs again.
		ASSERT_TRUE(t.Setup(MakeStreams(Cube())));
		EXPECT_TRUE(t.Tetrahedralize(kInvalidIndex));
	}
}

TEST(Tetrahedralizer, OpenMeshLosesInteriorTetrahedraAtTheBoxWithAWarning)
{
	// The cube without its top: above the hole the box's tetrahedra see the
	// inside of the remaining faces and are classified inside, yet they touch
	// the box and go, with one warning.
	SMesh	m = Cube();
	m.m_Indices.erase(m.m_Indices.begin() + 6, m.m_Indices.begin() + 12);
	const SRun	r = RunTetrahedralizer(m);
	ASSERT_TRUE(r.m_Ran);
	u32	warnings = 0;
	for (const std::string &s : r.m_Log)
		warnings += s == "tetrahedralizer: there are interior tetrahedrons that have been removed." ? 1 : 0;
	EXPECT_EQ(warnings, 1u);
	for (u32 v : r.m_Tetras)
		EXPECT_LT(v, 8u);
	EXPECT_FALSE(HasWarning(RunTetrahedralizer(Cube()), "tetrahedralizer: there are interior"));
}

TEST(Tetrahedralizer, NonFinitePositionsEndTheRunCleanly)
{
	for (float bad : { NAN, INFINITY })
	{
		SMesh	m = Cube();
		m.m_Positions[3] = CFloat3(bad, 0.5f, 0.5f);
		const SRun	r = RunTetrahedralizer(m);
		for (u32 v : r.m_Tetras)
			EXPECT_LT(v, 8u);
	}
}
