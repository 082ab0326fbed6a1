// Multi-plane ribbon throughput in particles per second.
//
// 16000 sorted particles in pages of 1024, as ribbons of 16 or of 1000
// particles, for 2, 4 and 8 planes (2 and 4 through the fixed and the stored
// count, 8 through the stored one): positions only, or with normals and
// tangents; each beside a plain scalar loop that places the same vertices
// with sinf and cosf per plane. And one call over the request against tasks
// of 64 particles, as the drawer's workers run it. Outputs go to memory the
// caches do not hold, as mapped buffers are.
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

	// Each iteration's three outputs: further along the arena (cold), or the
	// same ones again (warm, the figure of the arithmetic alone).
	struct SPlaneOutputs
	{
		COutputs	m_Arena;
		bool		m_Cold;
		CFloat4		*m_Positions = nullptr, *m_Normals = nullptr, *m_Tangents = nullptr;

		SPlaneOutputs(u32 planes, bool cold) : m_Arena(0, size_t(4) * planes * kParticles * 16), m_Cold(cold) {}
		void	Next()
		{
			if (!m_Cold && m_Positions != nullptr)
				return;
			m_Positions = reinterpret_cast<CFloat4*>(m_Arena.Next());
			m_Normals = reinterpret_cast<CFloat4*>(m_Arena.Next());
			m_Tangents = reinterpret_cast<CFloat4*>(m_Arena.Next());
		}
	};

	CRibbonBillboarder	*MakePlanes(u32 planes, bool stored)
	{
		if (stored)
			return Mem::New<CRibbonBillboarder_MultiPlane_Axis<SDynamicPlaneCountAccessor>>(SDynamicPlaneCountAccessor(planes));
		return CreateRibbonBillboarder(RibbonMode_MultiPlane, planes);
	}

	// Arguments: planes, stored count, ribbon length, shaded (normals and
	// tangents), cold outputs.
	void	BM_RibbonMultiPlane(benchmark::State &state)
	{
		const u32		planes = u32(state.range(0));
		const SRibbonRequest	&r = Request(u32(state.range(2)));
		const bool		shaded = state.range(3) != 0;
		SPlaneOutputs	out(planes, state.range(4) != 0);
		CRibbonBillboarder	*b = MakePlanes(planes, state.range(1) != 0);
		for (auto _ : state)
		{
			out.Next();
			b->BillboardAll(r.m_View, r.Args(out.m_Positions, shaded ? out.m_Normals : nullptr, shaded ? out.m_Tangents : nullptr, nullptr, 4 * planes));
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kParticles);
		Mem::Delete(b);
	}

	// The plain scalar loop: each block computes both of its halves, one float
	// at a time, with a sine and a cosine per plane.
	void	BM_RibbonMultiPlaneScalarLoop(benchmark::State &state)
	{
		const u32		planes = u32(state.range(0));
		const SRibbonRequest	&r = Request(u32(state.range(2)));
		const bool		shaded = state.range(3) != 0;
		SPlaneOutputs	out(planes, state.range(4) != 0);
		const SRibbonBillboardingArgs	a = r.Args(nullptr, nullptr, nullptr, nullptr);
		const u32		n = kParticles;
		const u32		vpp = 4 * planes;
		const float		sign = CCoordinateFrame::HandednessSign(CCoordinateFrame::GlobalFrame());
		auto	value = [&](const TRibbonPageTable<CFloat3> &t, u32 i) { const SRibbonParticleIndex &x = a.m_SortedIndices[i]; return V3(t[x.m_Page][x.m_Particle]); };
		auto	scalar = [&](const TRibbonPageTable<float> &t, u32 i) { const SRibbonParticleIndex &x = a.m_SortedIndices[i]; return t[x.m_Page][x.m_Particle]; };
		auto	connected = [&](u32 i, u32 j) { return j < n && ((a.m_SortedKeys[i] ^ a.m_SortedKeys[j]) & a.m_KeyMask) == 0; };
		for (auto _ : state)
		{
			out.Next();
			CFloat4	*pos = out.m_Positions;
			CFloat4	*nrm = out.m_Normals;
			CFloat4	*tan = out.m_Tangents;
			for (u32 i = 0; i < n; ++i, pos += vpp, nrm += vpp, tan += vpp)
			{
				if (!connected(i, i + 1))
				{
					for (u32 v = 0; v < vpp; ++v)
					{
						pos[v] = CFloat4(0.0f);
						if (shaded)
							nrm[v] = tan[v] = CFloat4(0.0f);
					}
					continue;
				}
				const float	tangentW = scalar(a.m_TextureUTable, i + 1) < scalar(a.m_TextureUTable, i) ? 1.0f : -1.0f;
				for (u32 end = 0; end < 2; ++end)
				{
					const u32	k = i + end;
					const bool	prev = k > 0 && connected(k - 1, k), next = connected(k, k + 1);
					const SV3	c = value(a.m_PositionsTable, k);
					const SV3	d = Normalize(prev && next ? value(a.m_PositionsTable, k + 1) - value(a.m_PositionsTable, k - 1)
											: next ? value(a.m_PositionsTable, k + 1) - c : c - value(a.m_PositionsTable, k - 1));
					const SV3	t = Normalize(value(a.m_AxesTable, k));
					const SV3	s = Normalize(Cross(d, t * sign));
					const float	size = scalar(a.m_WidthsTable, k);
					const u32	h = end * 2 * planes;
					for (u32 p = 0; p < planes; ++p)
					{
						const float	angle = float(p) * (3.14159265f / float(planes));
						const float	cs = cosf(angle), sn = sinf(angle);
						const SV3	o = (t * cs + s * sn) * size;
						Put(pos[h + 2 * p].Data(), c + o, 0.0f);
						Put(pos[h + 2 * p + 1].Data(), c - o, 0.0f);
						if (shaded)
						{
							const SV3	normal = t * -sn + s * cs;
							Put(nrm[h + 2 * p].Data(), normal, 0.0f);
							Put(nrm[h + 2 * p + 1].Data(), normal, 0.0f);
							Put(tan[h + 2 * p].Data(), d, tangentW);
							Put(tan[h + 2 * p + 1].Data(), d, tangentW);
						}
					}
				}
			}
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kParticles);
	}

	// Eight planes have the stored count only; warm runs are of short ribbons,
	// through the count of the figures the loop is set against.
	void	PlaneArgs(benchmark::internal::Benchmark *b, bool scalar)
	{
		for (int planes : { 2, 4, 8 })
			for (int stored : { 0, 1 })
			{
				if ((scalar && stored != 0) || (!scalar && planes == 8 && stored == 0))
					continue;
				const bool	compared = scalar || stored == 0 || planes == 8;
				for (int length : { 16, 1000 })
					for (int shaded : { 0, 1 })
						for (int cold : { 1, 0 })
							if (cold != 0 || (length == 16 && compared))
								b->Args({ planes, stored, length, shaded, cold });
			}
		b->ArgNames({ "planes", "stored", "length", "shaded", "cold" });
	}

	BENCHMARK(BM_RibbonMultiPlane)->Apply([](benchmark::internal::Benchmark *b) { PlaneArgs(b, false); });
	BENCHMARK(BM_RibbonMultiPlaneScalarLoop)->Apply([](benchmark::internal::Benchmark *b) { PlaneArgs(b, true); });

	// Arguments: ribbon length, task size (0: one call). Four planes with
	// normals and tangents.
	void	BM_RibbonMultiPlaneTasks(benchmark::State &state)
	{
		const SRibbonRequest	&r = Request(u32(state.range(0)));
		const u32		task = u32(state.range(1));
		SPlaneOutputs	out(4, true);
		CRibbonBillboarder	*b = MakePlanes(4, false);
		for (auto _ : state)
		{
			out.Next();
			const SRibbonBillboardingArgs	args = r.Args(out.m_Positions, out.m_Normals, out.m_Tangents, nullptr, 16);
			r.Billboard(*b, args, task);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kParticles);
		Mem::Delete(b);
	}

	BENCHMARK(BM_RibbonMultiPlaneTasks)->ArgsProduct({ { 16, 1000 }, { 0, 64 } })->ArgNames({ "length", "task" });
}
