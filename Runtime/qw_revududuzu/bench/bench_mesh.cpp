// Vertex-stream reformat and append against per-vertex copy loops, and the
// normal and tangent generation against a plain loop of the same formulas.
#include "ge_mesh_tangents.h"
#include "kr_kernel.h"
#include "mt_vector_ops.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Each library operation is timed next to a hand-written loop doing the same work on the same
	// amount of data, so the pairs can be compared by throughput. The stream runs move 2^20
	// vertices of 12 + 12 + 8 = 32 bytes, 32 MiB per pass, and report bytes. The normal and
	// tangent runs share the grid from Grid() and report triangles. Runs that use the library's
	// streams call EnsureKernel() before creating them.
	constexpr u32	kVertices = 1u << 20;
	const u32		kPNT[3] = { 0x11E, 0x25E, 0x51D };		// Position, Normal F32x3, Texcoord F32x2

	struct SKernel
	{
		SKernel() { CQWKernelBase::Config config; config.m_LogListenersSetup = [](void *) {}; Kernel::Startup(config); }
	};
	// The function-local static starts the kernel on the first call, and later calls do nothing.
	void	EnsureKernel() { static SKernel kernel; }

	CMeshVStream	MakeStream(bool interleaved, u32 count)
	{
		CMeshVStream	s;
		s.Reformat(TMemoryView<const u32>(kPNT, 3), interleaved);
		s.Resize(count);
		// Bytes of 0x3F make each float about 0.747, an ordinary finite value, and the fill
		// touches the memory before timing begins.
		memset(s.Data(), 0x3F, s.m_Descriptor.IsInterleaved() ? u64(count) * s.m_Descriptor.VertexSize() : s.m_Descriptor.VertexSize());
		return s;
	}

	// Interleaved to split and back, through Reformat.
	void	BM_Reformat(benchmark::State &state)
	{
		EnsureKernel();
		CMeshVStream	s = MakeStream(true, kVertices);
		bool			interleaved = true;
		for (auto _ : state)
		{
			// The flag flips before the call because the stream starts interleaved: the first pass
			// splits it, the second joins it again. Without the flip first, that pass would ask
			// for the layout it already has. The reported time averages both directions.
			interleaved = !interleaved;
			benchmark::DoNotOptimize(s.SetInterleaved(interleaved));
		}
		state.SetBytesProcessed(state.iterations() * u64(kVertices) * 32);
	}

	// The same change written as a per-vertex, per-stream memcpy loop, into a
	// buffer kept from one run to the next (argument 0) or a fresh zeroed one
	// per run, as Reformat has to (argument 1).
	void	BM_ReformatMemcpyLoop(benchmark::State &state)
	{
		std::vector<u8>	interleaved(u64(kVertices) * 32, 0x3F), split(u64(kVertices) * 32);
		const u32	sizes[3] = { 12, 12, 8 }, offsets[3] = { 0, 12, 24 };
		for (auto _ : state)
		{
			// The temporary takes over the old buffer in the swap and frees it at the end of the
			// statement, so allocation, zeroing and freeing are all timed.
			if (state.range(0) != 0)
				std::vector<u8>(u64(kVertices) * 32).swap(split);
			// block is where stream k starts in the split buffer: 0, then 12582912, then 25165824
			// bytes, as each stream takes kVertices times its element size.
			u64	block = 0;
			for (u32 k = 0; k < 3; ++k)
			{
				for (u32 v = 0; v < kVertices; ++v)
					memcpy(&split[block + u64(v) * sizes[k]], &interleaved[u64(v) * 32 + offsets[k]], sizes[k]);
				block += u64(kVertices) * sizes[k];
			}
			benchmark::ClobberMemory();
		}
		state.SetBytesProcessed(state.iterations() * u64(kVertices) * 32);
	}

	void	BM_Append(benchmark::State &state)
	{
		EnsureKernel();
		const CMeshVStream	src = MakeStream(true, kVertices);
		for (auto _ : state)
		{
			// A new destination per pass keeps the appended size constant, and giving it the
			// source's layout first makes this comparable to a straight copy.
			CMeshVStream	dst;
			dst.Reformat(TMemoryView<const u32>(kPNT, 3), true);
			benchmark::DoNotOptimize(dst.Append(src));
		}
		state.SetBytesProcessed(state.iterations() * u64(kVertices) * 32);
	}

	void	BM_AppendMemcpyLoop(benchmark::State &state)
	{
		std::vector<u8>	src(u64(kVertices) * 32, 0x3F);
		for (auto _ : state)
		{
			// The vector is zeroed before it is overwritten, and that cost is part of the measured
			// time.
			std::vector<u8>	dst(u64(kVertices) * 32);
			for (u32 v = 0; v < kVertices; ++v)
				memcpy(&dst[u64(v) * 32], &src[u64(v) * 32], 32);
			benchmark::DoNotOptimize(dst.data());
		}
		state.SetBytesProcessed(state.iterations() * u64(kVertices) * 32);
	}

	// A grid of about 100k triangles with UVs.
	SMeshStreams	Grid(u32 side)
	{
		SMeshStreams	s(4, CMeshIStream::TriangleList, TMemoryView<const u32>(kPNT, 3), true);
		s.m_VStream.Resize((side + 1) * (side + 1));
		TStridedMemoryView<u8>	p = s.BuiltinStream(VertexSemantic_Position, 30), uv = s.BuiltinStream(VertexSemantic_Texcoord, 29);
		for (u32 y = 0; y <= side; ++y)
			for (u32 x = 0; x <= side; ++x)
			{
				const u32	i = y * (side + 1) + x;
				const float	xyz[3] = { float(x), std::sin(float(x) * 0.1f) * std::cos(float(y) * 0.1f), float(y) };
				const float	st[2] = { float(x) / float(side), float(y) / float(side) };
				memcpy(&p[i], xyz, 12);
				memcpy(&uv[i], st, 8);
			}
		std::vector<u32>	idx;
		for (u32 y = 0; y < side; ++y)
			for (u32 x = 0; x < side; ++x)
			{
				// b is the vertex below a in the next row. With side 224 the first cell gives 0,
				// 225, 1 and 1, 225, 226, both wound so that their normals point towards +Y.
				const u32	a = y * (side + 1) + x, b = a + side + 1;
				for (u32 i : { a, b, a + 1, a + 1, b, b + 1 })
					idx.push_back(i);
			}
		s.m_IStream.AppendIndices(idx.data(), u32(idx.size()), 0, CMeshIStream::TriangleList);
		return s;
	}

	void	BM_NormalsAndTangents(benchmark::State &state)
	{
		EnsureKernel();
		SMeshStreams	s = Grid(224);		// 100352 triangles
		for (auto _ : state)
		{
			MeshTangents::GenerateNormals(s, true);
			MeshTangents::GenerateTangents(s);
		}
		state.SetItemsProcessed(state.iterations() * s.m_IStream.PrimitiveCount());
	}

	// The same formulas written plainly over arrays of structures.
	void	BM_NormalsAndTangentsPlainLoop(benchmark::State &state)
	{
		EnsureKernel();
		SMeshStreams	grid = Grid(224);
		const u32		n = grid.VertexCount(), tris = grid.m_IStream.PrimitiveCount();
		std::vector<CFloat3>	p(n), nrm(n), T(n), B(n);
		std::vector<CFloat2>	uv(n);
		std::vector<CFloat4>	tan(n);
		const TStridedMemoryView<u8>	sp = grid.BuiltinStream(VertexSemantic_Position, 30), suv = grid.BuiltinStream(VertexSemantic_Texcoord, 29);
		for (u32 i = 0; i < n; ++i)
		{
			memcpy(p[i].Data(), &sp[i], 12);
			memcpy(uv[i].Data(), &suv[i], 8);
		}
		// The cast needs the index stream to hold 32-bit indices.
		const u32	*idx = static_cast<const u32*>(grid.m_IStream.RawData());
		for (auto _ : state)
		{
			// The loop below adds into these three arrays, so sums from the previous pass must be
			// cleared. tan is assigned whole and needs no reset.
			std::fill(nrm.begin(), nrm.end(), CFloat3());
			std::fill(T.begin(), T.end(), CFloat3());
			std::fill(B.begin(), B.end(), CFloat3());
			for (u32 k = 0; k < tris; ++k)
			{
				const u32	i[3] = { idx[3 * k], idx[3 * k + 1], idx[3 * k + 2] };
				// The cross product is left unnormalized: its length is twice the triangle's area,
				// so larger triangles weigh more in the vertex normal, on top of the corner angle.
				const CFloat3	f = Cross(p[i[1]] - p[i[0]], p[i[2]] - p[i[0]]);
				for (u32 c = 0; c < 3; ++c)
				{
					// a and b are the other two corners: c = 1 picks corners 2 and 0.
					const u32	a = i[(c + 1) % 3], b = i[(c + 2) % 3];
					nrm[i[c]] = nrm[i[c]] + f * std::acos(Dot((p[a] - p[i[c]]).Normalized(), (p[b] - p[i[c]]).Normalized()));
				}
				const CFloat3	e1 = p[i[1]] - p[i[0]], e2 = p[i[2]] - p[i[0]];
				const CFloat2	d1 = uv[i[1]] - uv[i[0]], d2 = uv[i[2]] - uv[i[0]];
				// In the first cell d1 = (0, 1/224) and d2 = (1/224, 0), so r = -50176 and t
				// becomes e2 * 224, along +X. The grid's UVs keep this divisor away from zero.
				const float		r = 1.0f / (d1.x() * d2.y() - d2.x() * d1.y());
				const CFloat3	t = (e1 * d2.y() - e2 * d1.y()) * r, bt = (e2 * d1.x() - e1 * d2.x()) * r;
				for (u32 c = 0; c < 3; ++c)
				{
					T[i[c]] = T[i[c]] + t;
					B[i[c]] = B[i[c]] + bt;
				}
			}
			for (u32 j = 0; j < n; ++j)
			{
				const CFloat3	N = nrm[j].Normalized();
				// Taking out the part of T along N leaves the tangent perpendicular to the normal,
				// so the normal has to be finished first. The fourth component keeps the side the
				// bitangent lies on; a dot product of exactly zero gives +1.
				const CFloat3	g = T[j] - N * Dot(N, T[j]);
				tan[j] = CFloat4(g.Normalized(), Dot(Cross(N, T[j]), B[j]) < 0.0f ? -1.0f : 1.0f);
			}
			benchmark::DoNotOptimize(tan.data());
		}
		state.SetItemsProcessed(state.iterations() * tris);
	}
}

BENCHMARK(BM_Reformat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReformatMemcpyLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendMemcpyLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalsAndTangents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalsAndTangentsPlainLoop)->Unit(benchmark::kMillisecond);
