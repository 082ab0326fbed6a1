// Tube ribbon throughput in particles per second.
//
// 16000 sorted particles in pages of 1024, as ribbons of 16 or of 1000
// particles, for 3 and 8 segments (fixed counts) and 16 (the stored count):
// each of the six output sets, beside a plain scalar loop that places the
// same rings with sinf and cosf per vertex. Then the kernel that writes
// normals and quad centres with its rings against the positions-only kernel
// followed by a normal pass and a centre pass over what it wrote, and one
// call over the request against tasks of 64 particles, as the drawer's
// workers run it. Outputs are aligned and go to memory the caches do not
// hold, as mapped buffers are.
#include "bench_ribbon_request.h"
#include "bench_scalar.h"
#include "rh_ribbon_axis_billboarders.h"
#include "ge_coordinate_frame.h"

#include <benchmark/benchmark.h>

using namespace Flarewisp;
using namespace RhBench;

namespace
{
	constexpr u32	kParticles = 16000;

	const SRibbonRequest	&Request(u32 length) { return SharedRibbonRequest(kParticles, length); }

	// The output sets, as bits.
	enum : u32
	{
		Set_Centers = 1,
		Set_Normals = 2,
		Set_Tangents = 4,		// with normals only
	};

	// Each iteration's four outputs: further along the arena (cold), or the
	// same ones again (warm, the figure of the arithmetic and the caches).
	struct STubeOutputs
	{
		COutputs	m_Vertices;
		COutputs	m_Blocks;
		bool		m_Cold;
		CFloat4		*m_Positions = nullptr, *m_Normals = nullptr, *m_Tangents = nullptr, *m_Centers = nullptr;

		explicit STubeOutputs(u32 segments, bool cold = true)
		:	m_Vertices(0, size_t(2 * segments + 2) * kParticles * 16), m_Blocks(0, size_t(16) * kParticles * 16), m_Cold(cold) {}
		void	Next()
		{
			if (!m_Cold && m_Positions != nullptr)
				return;
			m_Positions = reinterpret_cast<CFloat4*>(m_Vertices.Next());
			m_Normals = reinterpret_cast<CFloat4*>(m_Vertices.Next());
			m_Tangents = reinterpret_cast<CFloat4*>(m_Vertices.Next());
			m_Centers = reinterpret_cast<CFloat4*>(m_Blocks.Next());
		}
		SRibbonBillboardingArgs	Args(const SRibbonRequest &r, u32 segments, u32 set) const
		{
			SRibbonBillboardingArgs	a = r.Args(m_Positions, (set & Set_Normals) != 0 ? m_Normals : nullptr, (set & Set_Tangents) != 0 ? m_Tangents : nullptr, nullptr, 2 * segments + 2);
			if ((set & Set_Centers) != 0)
				a.m_TubeExtraData = TMemoryView<CFloat4>(m_Centers, 16 * kParticles);
			return a;
		}
	};

	// Arguments: segments, output set, ribbon length.
	void	BM_RibbonTube(benchmark::State &state)
	{
		const u32		segments = u32(state.range(0));
		const u32		set = u32(state.range(1));
		const SRibbonRequest	&r = Request(u32(state.range(2)));
		STubeOutputs	out(segments);
		CRibbonBillboarder	*b = CreateRibbonBillboarder(RibbonMode_Tube, segments);
		for (auto _ : state)
		{
			out.Next();
			b->BillboardAll(r.m_View, out.Args(r, segments, set));
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kParticles);
		Mem::Delete(b);
	}

	// What the scalar loop and the separate passes read of a sorted entry.
	struct SEntries
	{
		const SRibbonBillboardingArgs	m_Args;

		SV3		Value(const TRibbonPageTable<CFloat3> &t, u32 i) const { const SRibbonParticleIndex &x = m_Args.m_SortedIndices[i]; return V3(t[x.m_Page][x.m_Particle]); }
		float	Scalar(const TRibbonPageTable<float> &t, u32 i) const { const SRibbonParticleIndex &x = m_Args.m_SortedIndices[i]; return t[x.m_Page][x.m_Particle]; }
		bool	Connected(u32 i, u32 j) const { return j < kParticles && ((m_Args.m_SortedKeys[i] ^ m_Args.m_SortedKeys[j]) & m_Args.m_KeyMask) == 0; }
	};

	// The plain scalar loop: each block computes both of its rings, one float
	// at a time, with a sine and a cosine per vertex, and the outputs of the
	// set.
	void	BM_RibbonTubeScalarLoop(benchmark::State &state)
	{
		const u32		segments = u32(state.range(0));
		const u32		set = u32(state.range(1));
		const SRibbonRequest	&r = Request(u32(state.range(2)));
		STubeOutputs	out(segments);
		const SEntries	e = { r.Args(nullptr, nullptr, nullptr, nullptr) };
		const u32		vpp = 2 * segments + 2;
		const float		sign = CCoordinateFrame::HandednessSign(CCoordinateFrame::GlobalFrame());
		const bool		normals = (set & Set_Normals) != 0, tangents = (set & Set_Tangents) != 0, centers = (set & Set_Centers) != 0;
		for (auto _ : state)
		{
			out.Next();
			CFloat4	*pos = out.m_Positions, *nrm = out.m_Normals, *tan = out.m_Tangents, *ctr = out.m_Centers;
			for (u32 i = 0; i < kParticles; ++i, pos += vpp, nrm += vpp, tan += vpp, ctr += 16)
			{
				if (!e.Connected(i, i + 1))
				{
					for (u32 v = 0; v < vpp; ++v)
					{
						pos[v] = CFloat4(0.0f);
						if (normals)
							nrm[v] = CFloat4(0.0f);
						if (tangents)
							tan[v] = CFloat4(0.0f);
					}
					for (u32 j = 0; centers && j < 16; ++j)
						ctr[j] = CFloat4(0.0f);
					continue;
				}
				const float	tangentW = e.Scalar(e.m_Args.m_TextureUTable, i + 1) < e.Scalar(e.m_Args.m_TextureUTable, i) ? 1.0f : -1.0f;
				SV3	ring[2][17];
				for (u32 end = 0; end < 2; ++end)
				{
					const u32	k = i + end;
					const bool	prev = k > 0 && e.Connected(k - 1, k), next = e.Connected(k, k + 1);
					const SV3	c = e.Value(e.m_Args.m_PositionsTable, k);
					const SV3	d = Normalize(prev && next ? e.Value(e.m_Args.m_PositionsTable, k + 1) - e.Value(e.m_Args.m_PositionsTable, k - 1)
											: next ? e.Value(e.m_Args.m_PositionsTable, k + 1) - c : c - e.Value(e.m_Args.m_PositionsTable, k - 1));
					const SV3	t = Normalize(e.Value(e.m_Args.m_AxesTable, k));
					const SV3	s = Normalize(Cross(d, t * sign));
					const float	size = e.Scalar(e.m_Args.m_WidthsTable, k);
					const u32	h = end * (segments + 1);
					for (u32 v = 0; v <= segments; ++v)
					{
						const float	angle = float(v % segments) * (6.2831853f / float(segments));
						const float	cs = cosf(angle), sn = sinf(angle);
						const SV3	radial = s * cs - t * sn;
						ring[end][v] = c + radial * size;
						Put(pos[h + v].Data(), ring[end][v], 0.0f);
						if (normals)
							Put(nrm[h + v].Data(), radial, 0.0f);
						if (tangents)
							Put(tan[h + v].Data(), d, tangentW);
					}
				}
				for (u32 j = 0; centers && j < segments; ++j)
					Put(ctr[j].Data(), (ring[0][j] + ring[0][j + 1] + ring[1][j] + ring[1][j + 1]) * 0.25f, 0.0f);
			}
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kParticles);
	}

	void	TubeArgs(benchmark::internal::Benchmark *b, bool scalar)
	{
		for (int segments : { 3, 8, 16 })
			for (int set : { 0, 2, 1, 3, 6, 7 })
				if (!scalar || set == 0 || set == 7)
					for (int length : { 16, 1000 })
						b->Args({ segments, set, length });
		b->ArgNames({ "segments", "set", "length" });
	}

	BENCHMARK(BM_RibbonTube)->Apply([](benchmark::internal::Benchmark *b) { TubeArgs(b, false); });
	BENCHMARK(BM_RibbonTubeScalarLoop)->Apply([](benchmark::internal::Benchmark *b) { TubeArgs(b, true); });

	// Arguments: ribbon length, separate (0: one kernel writes positions,
	// normals and quad centres; 1: positions, then a normal pass and a centre
	// pass over the positions written), cold outputs. Eight segments.
	void	BM_RibbonTubePasses(benchmark::State &state)
	{
		constexpr u32	kSegments = 8, kVertices = 2 * kSegments + 2, kHalf = kSegments + 1;
		const SRibbonRequest	&r = Request(u32(state.range(0)));
		const bool		separate = state.range(1) != 0;
		STubeOutputs	out(kSegments, state.range(2) != 0);
		CRibbonBillboarder	*b = CreateRibbonBillboarder(RibbonMode_Tube, kSegments);
		for (auto _ : state)
		{
			out.Next();
			if (!separate)
				b->BillboardAll(r.m_View, out.Args(r, kSegments, Set_Centers | Set_Normals));
			else
			{
				const SRibbonBillboardingArgs	a = out.Args(r, kSegments, 0);
				b->BillboardAll(r.m_View, a);
				const SEntries	e = { a };
				for (u32 i = 0; i < kParticles; ++i)
				{
					const CFloat4	*p = out.m_Positions + i * kVertices;
					CFloat4			*n = out.m_Normals + i * kVertices;
					CFloat4			*c = out.m_Centers + i * 16;
					if (!e.Connected(i, i + 1))
					{
						for (u32 v = 0; v < kVertices; ++v)
							n[v] = CFloat4(0.0f);
						for (u32 j = 0; j < 16; ++j)
							c[j] = CFloat4(0.0f);
						continue;
					}
					for (u32 end = 0; end < 2; ++end)
					{
						const SV3	center = e.Value(a.m_PositionsTable, i + end);
						const float	inv = 1.0f / e.Scalar(a.m_WidthsTable, i + end);
						for (u32 v = end * kHalf; v < (end + 1) * kHalf; ++v)
							Put(n[v].Data(), (V3(p[v]) - center) * inv, 0.0f);
					}
					for (u32 j = 0; j < kSegments; ++j)
						Put(c[j].Data(), ((V3(p[j]) + V3(p[j + 1])) * 0.5f + (V3(p[kHalf + j]) + V3(p[kHalf + j + 1])) * 0.5f) * 0.5f, 0.0f);
				}
			}
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kParticles);
		Mem::Delete(b);
	}

	BENCHMARK(BM_RibbonTubePasses)->ArgsProduct({ { 16, 1000 }, { 0, 1 }, { 1, 0 } })->ArgNames({ "length", "separate", "cold" });

	// Arguments: ribbon length, task size (0: one call). Eight segments, every
	// output.
	void	BM_RibbonTubeTasks(benchmark::State &state)
	{
		const SRibbonRequest	&r = Request(u32(state.range(0)));
		const u32		task = u32(state.range(1));
		STubeOutputs	out(8);
		CRibbonBillboarder	*b = CreateRibbonBillboarder(RibbonMode_Tube, 8);
		for (auto _ : state)
		{
			out.Next();
			const SRibbonBillboardingArgs	args = out.Args(r, 8, Set_Centers | Set_Normals | Set_Tangents);
			r.Billboard(*b, args, task);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kParticles);
		Mem::Delete(b);
	}

	BENCHMARK(BM_RibbonTubeTasks)->ArgsProduct({ { 16, 1000 }, { 0, 64 } })->ArgNames({ "length", "task" });
}
