// Kd-tree: packet traces (1024 rays or sweeps of radius 1% of the extent) at
// a closed ~100k-triangle sphere against a brute-force Moller-Trumbore loop
// over every triangle, and full and fast build times.
#include "ge_mesh_kdtree.h"
#include "mt_vector_ops.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace Flarewisp;

namespace
{
	// One scene serves each benchmark here: a unit sphere of 223 * 224 * 2 = 99904 triangles, its
	// tree and 1024 rays, made on the first Scene() call, ahead of the timed loops. The trace runs
	// send the rays through the tree as one packet, while the brute-force run tests one ray per
	// iteration against the tree's own triangle records, so items per second mean rays in both.
	// The build run feeds the scene's streams to a fresh tree each time.
	struct SScene
	{
		SMeshStreams			m_Streams;
		CMeshKdTree				m_Tree;
		std::vector<CFloat4>	m_O, m_D;

		SScene()
		:	m_Streams(4, CMeshIStream::TriangleList, TMemoryView<const u32>(kCodes, 1), true)
		{
			const u32	rings = 224, segs = 224;
			std::vector<CFloat3>	pos;
			std::vector<u32>		idx;
			for (u32 r = 0; r <= rings; ++r)
				for (u32 s = 0; s < segs; ++s)
				{
					const float	th = 3.14159265f * float(r) / rings, ph = 6.2831853f * float(s) / segs;
					pos.push_back(CFloat3(sinf(th) * cosf(ph), cosf(th), sinf(th) * sinf(ph)));
				}
			for (u32 r = 0; r < rings; ++r)
				for (u32 s = 0; s < segs; ++s)
				{
					// b wraps at the seam, so the last column shares the first column's vertices
					// and the surface closes: r = 1, s = 223 gives a = 447, b = 224, c = 671, d =
					// 448.
					const u32	a = r * segs + s, b = r * segs + (s + 1) % segs, c = a + segs, d = b + segs;
					// On ring 0 both a and b sit at the pole, so this triangle would have no area.
					// The last ring leaves out b, d, c for the same reason, with c and d at the
					// other pole.
					if (r != 0)
						idx.insert(idx.end(), { a, b, c });
					if (r + 1 != rings)
						idx.insert(idx.end(), { b, d, c });
				}
			m_Streams.m_VStream.Resize(u32(pos.size()));
			TStridedMemoryView<u8>	p = m_Streams.BuiltinStream(VertexSemantic_Position, 30);
			for (u32 i = 0; i < p.Count(); ++i)
				memcpy(&p[i], pos[i].Data(), 12);
			m_Streams.m_IStream.AppendIndices(idx.data(), u32(idx.size()), 0, CMeshIStream::TriangleList);
			CMeshKdTree::Build(m_Tree, m_Streams, SKdTreeBuildConfig());
			std::mt19937	rng(1);
			std::uniform_real_distribution<float>	u(-1.0f, 1.0f);
			for (u32 i = 0; i < 1024; ++i)
			{
				// Origins lie at radius 3, outside the sphere, and aim into a cube of half-size
				// 0.7. The two ends are at most about 4.2 apart, so a length of 10 reaches past
				// the target.
				const CFloat3	from = CFloat3(u(rng), u(rng), u(rng)).Normalized() * 3.0f;
				const CFloat3	to(u(rng) * 0.7f, u(rng) * 0.7f, u(rng) * 0.7f);
				m_O.push_back(CFloat4(from, 1));
				m_D.push_back(CFloat4((to - from).Normalized(), 10));
			}
		}
		static constexpr u32	kCodes[1] = { 0x11E };
	};

	SScene	&Scene()
	{
		static SScene	s;
		return s;
	}

	void	TracePacket(benchmark::State &state, float radiusFraction)
	{
		SScene	&s = Scene();
		// The sphere is 2 across, so a fraction of 0.01 makes a radius of 0.02.
		std::vector<float>		dist(1024), radii(1024, 2.0f * radiusFraction);
		std::vector<CFloat4>	pos(1024), nrm(1024);
		std::vector<CUint4>		pc(1024);
		SKdTreeTraceQuery	q;
		q.m_Packet.Build(TMemoryView<const CFloat4>(s.m_O.data(), 1024), TMemoryView<const CFloat4>(s.m_D.data(), 1024), TMemoryView<const u32>());
		if (radiusFraction > 0.0f)
			q.m_Packet.m_Radii = TMemoryView<const float>(radii.data(), 1024);
		q.m_Results.m_Count = 1024;
		q.m_Results.m_Distances = dist.data();
		q.m_Results.m_Positions = pos.data();
		q.m_Results.m_Normals = nrm.data();
		q.m_Results.m_PCoords = pc.data();
		q.m_IStream = &s.m_Streams.m_IStream;
		for (auto _ : state)
		{
			// The distances are outputs of the previous pass, so they go back to the full length
			// of 10 to give each pass the same start.
			std::fill(dist.begin(), dist.end(), 10.0f);
			CMeshKdTree::Trace(s.m_Tree, q, true);
			benchmark::DoNotOptimize(dist.data());
		}
		state.SetItemsProcessed(state.iterations() * 1024);
	}

	void	BM_KdTraceRays(benchmark::State &state) { TracePacket(state, 0.0f); }
	void	BM_KdTraceSweeps(benchmark::State &state) { TracePacket(state, 0.01f); }

	// Every ray against every triangle record (same tests, no tree).
	void	BM_BruteForceRays(benchmark::State &state)
	{
		SScene	&s = Scene();
		const TriangleAccelHelper	*tri = s.m_Tree.TriangleRecords();
		const u32	n = s.m_Tree.TriangleCount();
		u32	ray = 0;
		for (auto _ : state)
		{
			SKdTreeHit	h;
			h.m_T = 10.0f;
			const CFloat3	o = s.m_O[ray].xyzRef(), d = s.m_D[ray].xyzRef();
			for (u32 t = 0; t < n; ++t)
				tri[t].Raytrace(o, d, h);
			benchmark::DoNotOptimize(h.m_T);
			// The mask wraps 1023 to 0, which works because the ray count is a power of two.
			ray = (ray + 1) & 1023;
		}
		state.SetItemsProcessed(state.iterations());
	}

	void	BM_KdBuild(benchmark::State &state)
	{
		SScene	&s = Scene();
		SKdTreeBuildConfig	cfg;
		cfg.m_Flags = u32(state.range(0));
		for (auto _ : state)
		{
			// The tree's destruction at the end of each pass is timed along with its build.
			CMeshKdTree	tree;
			CMeshKdTree::Build(tree, s.m_Streams, cfg);
			benchmark::DoNotOptimize(tree.NodeCount());
			state.counters["nodes"] = float(tree.NodeCount());
			state.counters["leaf_entries"] = float(tree.LeafEntryCount());
		}
		state.counters["triangles"] = float(s.m_Tree.TriangleCount());
	}
}

BENCHMARK(BM_KdTraceRays);
BENCHMARK(BM_KdTraceSweeps);
BENCHMARK(BM_BruteForceRays);
BENCHMARK(BM_KdBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
