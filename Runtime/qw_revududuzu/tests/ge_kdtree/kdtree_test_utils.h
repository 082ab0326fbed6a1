// Meshes and brute-force references for the kd-tree tests.
#pragma once

#include "ge_mesh_kdtree.h"
#include "mt_vector_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace KdTest
{
	using namespace Flarewisp;

	constexpr u32	kPos = 0x11E;

	// Builds a mesh whose only declared vertex stream is position. The indices are not checked
	// here, so a test can pass one beyond the positions to see a build refuse it.
	inline SMeshStreams	MakeStreams(const std::vector<CFloat3> &positions, const std::vector<u32> &indices, CMeshIStream::EPrimitive mode)
	{
		const u32	codes[1] = { kPos };
		SMeshStreams	s(4, mode, TMemoryView<const u32>(codes, 1), true);
		// Resize comes before the view is taken, since the copy loop runs over the view's own
		// count.
		s.m_VStream.Resize(u32(positions.size()));
		TStridedMemoryView<u8>	p = s.BuiltinStream(VertexSemantic_Position, 30);
		for (u32 i = 0; i < p.Count(); ++i)
			memcpy(&p[i], positions[i].Data(), 12);
		s.m_IStream.AppendIndices(indices.data(), u32(indices.size()), 0, mode);
		return s;
	}

	// A closed UV sphere of radius 1, outward-facing list triangles.
	inline void	Sphere(u32 rings, u32 segments, std::vector<CFloat3> &pos, std::vector<u32> &idx)
	{
		pos.clear();
		idx.clear();
		// Both pole rings also get a full set of coincident vertices, so vertex s of ring r is at
		// r * segments + s throughout.
		for (u32 r = 0; r <= rings; ++r)
		{
			const float	th = 3.14159265f * float(r) / float(rings);
			for (u32 s = 0; s < segments; ++s)
			{
				const float	ph = 6.2831853f * float(s) / float(segments);
				pos.push_back(CFloat3(sinf(th) * cosf(ph), cosf(th), sinf(th) * sinf(ph)));
			}
		}
		for (u32 r = 0; r < rings; ++r)
			for (u32 s = 0; s < segments; ++s)
			{
				// The modulo joins the last column to the first: with 32 segments, s = 31 gives b
				// = r * 32.
				const u32	a = r * segments + s, b = r * segments + (s + 1) % segments;
				const u32	c = a + segments, d = b + segments;
				// At a pole one triangle of each quad has no area and is left out, so 6 rings of 8
				// segments give 80 triangles, not 96.
				if (r != 0)
					idx.insert(idx.end(), { a, b, c });
				if (r + 1 != rings)
					idx.insert(idx.end(), { b, d, c });
			}
	}

	// Nearest hit over every record within maxT; -1 when none.
	inline int	BruteForce(const CMeshKdTree &tree, const CFloat3 &o, const CFloat3 &d, float maxT, float r, bool culled, SKdTreeHit &best)
	{
		int	found = -1;
		best.m_T = r + maxT;
		for (u32 t = 0; t < tree.TriangleCount(); ++t)
		{
			const TriangleAccelHelper	&tri = tree.TriangleRecords()[t];
			if (r == 0.0f)
			{
				if (culled ? tri.Raytrace(o, d, best) : tri.RaytraceTwoSided(o, d, best))
					found = int(t);
			}
			else
			{
				// A fresh hit per triangle keeps sweeps independent; the strict comparison leaves
				// a tie with the lower triangle number.
				SKdTreeHit	h;
				h.m_T = INFINITY;
				if ((culled ? tri.SphereSweep(o, d, r, h) : tri.SphereSweepTwoSided(o, d, r, h)) && h.m_T < best.m_T)
				{
					best = h;
					found = int(t);
				}
			}
		}
		// A first contact beyond the length is no hit.
		return best.m_T <= maxT ? found : -1;
	}
}

namespace KdTest
{
	inline TStridedMemoryView<const CFloat3>	AsFloat3Positions(const SMeshStreams &s)
	{
		const TStridedMemoryView<const u8>	p = s.BuiltinStream(VertexSemantic_Position, 30);
		// The stride is kept, so elements step over whole vertices. The view owns nothing and must
		// not outlive the streams.
		return TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3*>(p.Data()), p.Count(), p.Stride());
	}
}

namespace KdTest
{
	// Starts the mesh and kd-tree modules (their log classes) around a test.
	class CModulesTest : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			CQWRevududuzuBase::Config	config;
			ASSERT_TRUE(Revududuzu::MeshModule().Startup(config));
			ASSERT_TRUE(Revududuzu::MeshKdTreeModule().Startup(config));
		}
		void	TearDown() override
		{
			// Reverse order of startup. GoogleTest runs this even when SetUp fails.
			Revududuzu::MeshKdTreeModule().Shutdown();
			Revududuzu::MeshModule().Shutdown();
		}
	};
}
