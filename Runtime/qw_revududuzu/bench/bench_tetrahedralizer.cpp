// Tetrahedralizer: closed UV spheres of ~650 and ~2,500 vertices (~10,000
// when QW_BENCH_SLOW is set), the time of each phase as counters, against a
// Delaunay triangulation of the same points by CGAL when it was found at
// configure time (the ratio is ours over its).
#include "ge_mesh_tetrahedralizer.h"
#include "bench_kernel_boot.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(QW_HAVE_CGAL)
// bench_tetrahedralizer_cgal.cpp: seconds to triangulate the points (xyz triples).
double	CgalDelaunaySeconds(const float *xyz, unsigned count, unsigned long &outCells);
#endif

using namespace Flarewisp;

namespace
{
	// Closed sphere with a single vertex at each pole and no duplicates along the seam, so that
	// neighbouring triangles really share their vertices. It needs at least 2 rings; the vertex
	// count is 2 + (rings - 1) * segments.
	struct SSphere
	{
		std::vector<float>	m_Xyz;
		std::vector<u32>	m_Indices;
		SMeshStreams		m_Streams;

		SSphere(u32 rings, u32 segments)
		:	m_Streams(4, CMeshIStream::TriangleList, TMemoryView<const u32>(kCodes, 1), true)
		{
			auto	push = [&](double x, double y, double z) { m_Xyz.insert(m_Xyz.end(), { float(x), float(y), float(z) }); };
			push(0, 1, 0);
			for (u32 r = 1; r < rings; ++r)
				for (u32 s = 0; s < segments; ++s)
				{
					const double	th = M_PI * r / rings, ph = 2.0 * M_PI * s / segments;
					push(sin(th) * cos(ph), cos(th), sin(th) * sin(ph));
				}
			push(0, -1, 0);
			const u32	south = u32(m_Xyz.size() / 3 - 1);
			// Index of a vertex on an inner ring, counted from 1 because 0 is the north pole. The
			// modulo closes the ring: with 26 segments, s = 26 gives the same vertex as s = 0.
			auto	ring = [&](u32 r, u32 s) { return 1 + (r - 1) * segments + s % segments; };
			// One fan per pole. Their winding matches that of the bands below, so the whole
			// surface faces outward.
			for (u32 s = 0; s < segments; ++s)
			{
				m_Indices.insert(m_Indices.end(), { 0, ring(1, s + 1), ring(1, s) });
				m_Indices.insert(m_Indices.end(), { south, ring(rings - 1, s), ring(rings - 1, s + 1) });
			}
			for (u32 r = 1; r + 1 < rings; ++r)
				for (u32 s = 0; s < segments; ++s)
				{
					const u32	a = ring(r, s), b = ring(r, s + 1), c = ring(r + 1, s), d = ring(r + 1, s + 1);
					m_Indices.insert(m_Indices.end(), { a, b, c, b, d, c });
				}
			m_Streams.m_VStream.Resize(u32(m_Xyz.size() / 3));
			TStridedMemoryView<u8>	p = m_Streams.BuiltinStream(VertexSemantic_Position, SVertexDeclaration::Format_F32x3);
			for (u32 i = 0; i < p.Count(); ++i)
				memcpy(&p[i], &m_Xyz[3 * i], 12);
			m_Streams.m_IStream.AppendIndices(m_Indices.data(), u32(m_Indices.size()), 0, CMeshIStream::TriangleList);
		}

		static constexpr u32	kCodes[1] = { 0x11E };
	};

	void	BM_Tetrahedralize(benchmark::State &state)
	{
		// Comes before the sphere, whose constructor already allocates mesh streams.
		QwBench::BootKernel();
		const u32	rings = u32(state.range(0));
		const SSphere	sphere(rings, rings + 1);
		// Summed over all iterations and divided by their number at the end, in the order insert,
		// recover, classify, remove.
		double	phases[4] = {};
		u32		tetras = 0;
		for (auto _ : state)
		{
			CTetrahedralizer	t;
			// Setup has to succeed before Tetrahedralize runs. After SkipWithError the function
			// must leave the loop, hence the return.
			if (!t.Setup(sphere.m_Streams) || !t.Tetrahedralize(kInvalidIndex))
			{
				state.SkipWithError("tetrahedralization failed");
				return;
			}
			u32	*out = nullptr, count = 0;
			t.ExtractTetrahedra(out, count);
			// ExtractTetrahedra hands the array over to the caller, so it is freed on every pass.
			// count is in indices, four per tetrahedron.
			Mem::_RawFree(out);
			tetras = count / 4;
			for (u32 k = 0; k < 4; ++k)
				phases[k] += t.Stats().m_Seconds[k];
		}
		const double	n = double(state.iterations());
		state.counters["vertices"] = double(sphere.m_Xyz.size() / 3);
		state.counters["tetras"] = tetras;
		state.counters["insert_ms"] = 1e3 * phases[0] / n;
		state.counters["recover_ms"] = 1e3 * phases[1] / n;
		state.counters["classify_ms"] = 1e3 * phases[2] / n;
		state.counters["remove_ms"] = 1e3 * phases[3] / n;
#if defined(QW_HAVE_CGAL)
		unsigned long	cells = 0;
		const double	cgal = CgalDelaunaySeconds(sphere.m_Xyz.data(), unsigned(sphere.m_Xyz.size() / 3), cells);
		state.counters["cgal_ms"] = 1e3 * cgal;
		state.counters["cgal_cells"] = double(cells);
		// Both sides are in seconds: 30 ms per iteration here against 20 ms gives 1.5, and above 1
		// means this code is slower.
		state.counters["ratio_vs_cgal"] = (phases[0] + phases[1] + phases[2] + phases[3]) / n / cgal;
#endif
	}
}

// Rings r and r + 1 segments: 25 -> 626 vertices, 50 -> 2,501, 100 -> 10,001.
BENCHMARK(BM_Tetrahedralize)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond);

// Runs during static initialization, so the extra benchmark is registered before main starts. The
// variable only has to exist; its value is not read.
static const bool	g_Slow = [] {
	if (getenv("QW_BENCH_SLOW") != nullptr)
		benchmark::RegisterBenchmark("BM_Tetrahedralize_Slow", BM_Tetrahedralize)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);
	return true;
}();
