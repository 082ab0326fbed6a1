// Ribbon throughput in particles per second.
//
// The wide-line position kernels of ribbon modes 0 (camera-facing), 1 (axis)
// and 2 (axis side) over 64000 sorted particles in pages of 1024, as ribbons
// of 8 or of 1000 particles: positions only, with normals and tangents, with
// float2 UV factors, or all of them; each beside a plain scalar loop that
// reads the same page tables and writes the same vertices. The sort keys of
// 1M particles in 16 pages (one in eight not drawn), beside a plain loop.
#include "bench_kernel_boot.h"
#include "bench_ribbon_request.h"
#include "bench_scalar.h"
#include "rh_ribbon_sort_keys.h"
#include "ge_coordinate_frame.h"
#include "kr_mem.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace Flarewisp;
using namespace RhBench;

namespace
{
	// Times library routines against hand-written loops over the same inputs. Each benchmark
	// fetches its shared request and allocates its outputs before the timed loop, so only the
	// generation itself is measured, and ClobberMemory after each pass keeps the stores from being
	// optimized away. Both sides of a pair report the same item count, so their rates compare
	// directly. The ribbon pair reads one request per ribbon length; the sort-key pair reads one
	// request built on first use.
	constexpr u32	kRibbonParticles = 64000;

	const SRibbonRequest	&Request(u32 length) { return SharedRibbonRequest(kRibbonParticles, length); }

	// Holds four vertices per particle, 256000 per stream, whether or not a case writes the
	// stream. TAligned zeroes the memory, so it has been touched before timing starts.
	struct SOutputs
	{
		TAligned<CFloat4>	m_Positions, m_Normals, m_Tangents;
		TAligned<CFloat2>	m_UV;
		SOutputs() : m_Positions(4 * kRibbonParticles), m_Normals(4 * kRibbonParticles), m_Tangents(4 * kRibbonParticles), m_UV(4 * kRibbonParticles) {}
	};

	// Arguments: mode, ribbon length, shaded (normals and tangents), UV factors.
	void	BM_RibbonWideLines(benchmark::State &state)
	{
		const u32		mode = u32(state.range(0));
		const SRibbonRequest	&r = Request(u32(state.range(1)));
		const bool		shaded = state.range(2) != 0;
		const bool		factors = state.range(3) != 0;
		SOutputs		out;
		CRibbonBillboarder	*b = CreateRibbonBillboarder(mode, 1);
		// Streams the case leaves out are passed as null, although their buffers exist.
		const SRibbonBillboardingArgs	args = r.Args(out.m_Positions.Data(), shaded ? out.m_Normals.Data() : nullptr, shaded ? out.m_Tangents.Data() : nullptr,
													  factors ? out.m_UV.Data() : nullptr);
		for (auto _ : state)
		{
			b->BillboardAll(r.m_View, args);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kRibbonParticles);
		Mem::Delete(b);
	}

	//----------------------------------------------------------------------------
	// The plain scalar loop: each quad computes both of its pairs, one float at
	// a time.

	void	BM_RibbonScalarLoop(benchmark::State &state)
	{
		const u32		mode = u32(state.range(0));
		const SRibbonRequest	&r = Request(u32(state.range(1)));
		const bool		shaded = state.range(2) != 0;
		const bool		factors = state.range(3) != 0;
		SOutputs		out;
		// Only the input tables of these arguments are read; the loop writes straight into `out`,
		// hence the null outputs.
		const SRibbonBillboardingArgs	a = r.Args(nullptr, nullptr, nullptr, nullptr);
		const u32		n = kRibbonParticles;
		const CFloat4	&c = r.m_View.m_BillboardingMatrix.m_Rows[3];
		const SV3		camera = { c.x(), c.y(), c.z() };
		const float		sign = CCoordinateFrame::HandednessSign(CCoordinateFrame::GlobalFrame());
		auto	value = [&](const TRibbonPageTable<CFloat3> &t, u32 i) { const SRibbonParticleIndex &x = a.m_SortedIndices[i]; return V3(t[x.m_Page][x.m_Particle]); };
		auto	width = [&](u32 i) { const SRibbonParticleIndex &x = a.m_SortedIndices[i]; return a.m_WidthsTable[x.m_Page][x.m_Particle]; };
		auto	textureU = [&](u32 i) { const SRibbonParticleIndex &x = a.m_SortedIndices[i]; return a.m_TextureUTable[x.m_Page][x.m_Particle]; };
		// Two sorted neighbours belong to one ribbon when their keys agree in the masked bits.
		// Testing j < n first keeps the last particle from reading a key past the end.
		auto	connected = [&](u32 i, u32 j) { return j < n && ((a.m_SortedKeys[i] ^ a.m_SortedKeys[j]) & a.m_KeyMask) == 0; };
		for (auto _ : state)
		{
			CFloat4	*pos = out.m_Positions.Data();
			CFloat4	*nrm = out.m_Normals.Data();
			CFloat4	*tan = out.m_Tangents.Data();
			CFloat2	*uv = out.m_UV.Data();
			for (u32 i = 0; i < n; ++i, pos += 4, nrm += 4, tan += 4, uv += 4)
			{
				// The last particle of a ribbon starts no quad, so its four vertices collapse to
				// zero. The slot is still used up: quad i stays at vertex 4 * i. Its UVs are not
				// written and keep the zeros from allocation.
				if (!connected(i, i + 1))
				{
					for (u32 v = 0; v < 4; ++v)
						pos[v] = nrm[v] = tan[v] = CFloat4(0.0f);
					continue;
				}
				// The w sign follows the direction of U: 1 when U falls towards the next particle,
				// -1 when it rises or stays equal.
				const float	tangentW = textureU(i + 1) < textureU(i) ? 1.0f : -1.0f;
				for (u32 end = 0; end < 2; ++end)
				{
					const u32	k = i + end;
					// The k > 0 test stops k - 1 from wrapping. At least one flag is true here,
					// because end 0 has i + 1 as its next and end 1 has i as its previous, so the
					// tangent below has a neighbour to use.
					const bool	prev = k > 0 && connected(k - 1, k), next = connected(k, k + 1);
					const SV3	p = value(a.m_PositionsTable, k);
					// Central difference inside a ribbon, one-sided at its ends. For x positions
					// 0, 1, 3 the tangents are 1, 3, 2; the length does not matter, as later uses
					// normalize.
					const SV3	t = prev && next ? value(a.m_PositionsTable, k + 1) - value(a.m_PositionsTable, k - 1) : next ? value(a.m_PositionsTable, k + 1) - p : p - value(a.m_PositionsTable, k - 1);
					SV3			s;
					// At the last particle the view vector starts from the previous one. The two
					// vectors differ by exactly t, so the cross product is the same apart from
					// rounding.
					if (mode == 0)
						s = Normalize(Cross(t, ((next ? p : value(a.m_PositionsTable, k - 1)) - camera) * sign));
					else if (mode == 1)
						s = Normalize(Cross(value(a.m_AxesTable, k) * sign, t));
					else
						s = Normalize(value(a.m_AxesTable, k));
					// The width is a half-width: 0.5 gives a ribbon 1 unit across.
					const SV3	w = s * width(k);
					Put(pos[2 * end].Data(), p + w, 0.0f);
					Put(pos[2 * end + 1].Data(), p - w, 0.0f);
					if (shaded)
					{
						const SV3	ut = Normalize(t);
						// The normals lean outwards by 0.3 along the side vector and are not
						// renormalized; with s perpendicular to the tangent their length is about
						// 0.76.
						const SV3	flat = Cross(ut, s) * (sign * 0.7f);
						Put(nrm[2 * end].Data(), flat + s * 0.3f, 0.0f);
						Put(nrm[2 * end + 1].Data(), flat - s * 0.3f, 0.0f);
						Put(tan[2 * end].Data(), ut, tangentW);
						Put(tan[2 * end + 1].Data(), ut, tangentW);
					}
				}
				if (factors)
				{
					auto	len = [&](u32 x, u32 y) { const SV3 d = SV3{ pos[x].x() - pos[y].x(), pos[x].y() - pos[y].y(), pos[x].z() - pos[y].z() }; return std::sqrt(Dot(d, d)); };
					// Ratios of opposite quad edges, read back from the positions, so both pairs
					// must be written first. r1 compares the two long edges, r2 the far width with
					// the near one: widths 1 then 2 give r2 = 2.
					const float	r1 = len(3, 1) / len(2, 0), r2 = len(3, 2) / len(1, 0);
					uv[0] = CFloat2(0.0f);
					uv[1] = uv[2] = CFloat2(r1, r2);
					uv[3] = CFloat2(0.0f);
				}
			}
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kRibbonParticles);
	}

	// Registers 3 * 2 * 2 * 2 = 24 cases; the order of the values must match the state.range
	// indices read above.
	void	RibbonArgs(benchmark::internal::Benchmark *b)
	{
		for (int mode = 0; mode < 3; ++mode)
			for (int length : { 8, 1000 })
				for (int shaded = 0; shaded < 2; ++shaded)
					for (int factors = 0; factors < 2; ++factors)
						b->Args({ mode, length, shaded, factors });
		b->ArgNames({ "mode", "length", "shaded", "uvfactors" });
	}

	BENCHMARK(BM_RibbonWideLines)->Apply(RibbonArgs);
	BENCHMARK(BM_RibbonScalarLoop)->Apply(RibbonArgs);

	//----------------------------------------------------------------------------
	// Sort keys of 1M particles in 16 pages.

	constexpr u32	kSortPages = 16;
	// 65536 is the largest page whose particle indices still fit the u16 m_Particle.
	constexpr u32	kSortPageSize = 1 << 16;

	// The page views point into the three vectors, which therefore must not be resized once the
	// pages are built. The fixed seed repeats the same data on each run.
	struct SSortRequest
	{
		std::vector<CInt2>				m_Self, m_Parent;
		std::vector<u8>					m_Enabled;
		std::vector<SRibbonPageStreams>	m_Pages;
		u32								m_Drawn = 0;

		SSortRequest() : m_Self(kSortPages * kSortPageSize), m_Parent(kSortPages * kSortPageSize), m_Enabled(kSortPages * kSortPageSize)
		{
			QwBench::BootKernel();
			std::mt19937	rng(4);
			for (u32 i = 0; i < kSortPages * kSortPageSize; ++i)
			{
				m_Self[i] = CInt2(int(rng()), int(rng() % 64));
				m_Parent[i] = CInt2(int(rng() % 100), 0);
				m_Enabled[i] = rng() % 8 != 0 ? 1 : 0;
			}
			for (u32 p = 0; p < kSortPages; ++p)
			{
				SRibbonPageStreams	page = SRibbonPageStreams();
				const size_t		first = size_t(p) * kSortPageSize;
				page.m_SelfIds = TStridedMemoryView<const CInt2>(&m_Self[first], kSortPageSize);
				page.m_ParentIds = TStridedMemoryView<const CInt2>(&m_Parent[first], kSortPageSize);
				page.m_Enabled = TStridedMemoryView<const u8>(&m_Enabled[first], kSortPageSize);
				for (u32 j = 0; j < kSortPageSize; ++j)
					page.m_DrawnCount += m_Enabled[first + j] != 0 ? 1 : 0;
				m_Drawn += page.m_DrawnCount;
				m_Pages.push_back(page);
			}
		}

		// The policy refers to this request's storage, with the drawn counts read by striding over
		// m_Pages, so the request must outlive it.
		Drawers::CRibbon_ThreadSort_Policy	Policy() const
		{
			Drawers::CRibbon_ThreadSort_Policy	p;
			p.m_ParticleCount = m_Drawn;
			p.m_ParentIds = SRibbonPageStreams::Table(m_Pages.data(), kSortPages, &SRibbonPageStreams::m_ParentIds);
			p.m_SelfIds = SRibbonPageStreams::Table(m_Pages.data(), kSortPages, &SRibbonPageStreams::m_SelfIds);
			p.m_Enabled = SRibbonPageStreams::Table(m_Pages.data(), kSortPages, &SRibbonPageStreams::m_Enabled);
			p.m_DrawnCounts = TStridedMemoryView<const u32>(&m_Pages[0].m_DrawnCount, kSortPages, sizeof(SRibbonPageStreams));
			return p;
		}
	};
	const SSortRequest	&SortRequest() { static const SSortRequest s_Request; return s_Request; }

	void	BM_RibbonSortKeys(benchmark::State &state)
	{
		const SSortRequest	&r = SortRequest();
		const Drawers::CRibbon_ThreadSort_Policy	policy = r.Policy();
		TAligned<SRibbonSortEntry>	out(r.m_Drawn);
		for (auto _ : state)
		{
			Drawers::_BuildParticleSortKeys(policy, 0, r.m_Drawn, out.Data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * r.m_Drawn);
	}

	void	BM_RibbonPlainSortKeys(benchmark::State &state)
	{
		const SSortRequest	&r = SortRequest();
		TAligned<SRibbonSortEntry>	out(r.m_Drawn);
		for (auto _ : state)
		{
			SRibbonSortEntry	*e = out.Data();
			u32					running = 0;
			for (u32 p = 0; p < kSortPages; ++p)
				for (u32 j = 0; j < kSortPageSize; ++j)
				{
					const size_t	i = size_t(p) * kSortPageSize + j;
					// A skipped particle takes neither an output entry nor a running number, so
					// exactly m_Drawn entries are written.
					if (r.m_Enabled[i] == 0)
						continue;
					const u32	s0 = u32(r.m_Self[i].x()), s1 = u32(r.m_Self[i].y()), p0 = u32(r.m_Parent[i].x()), p1 = u32(r.m_Parent[i].y());
					// The parent id fills the top bits, so an ascending sort groups by parent
					// first. The self id is complemented and so sorts descending: for s1, 5
					// becomes 1018 and 3 becomes 1020 in ten bits, putting 5 first.
					e->m_Key = (u64(~s0) & 0x3FFFFFFull) | ((u64(~s1) << 28) & 0x3FFC000000ull) | (u64(p0 & 0x3FFFFu) << 38) | (u64(p1) << 56);
					e->m_Page = u16(p);
					e->m_Particle = u16(j);
					// m_Particle is the slot in the page, m_Running the rank among drawn particles
					// over all pages: with only slot 1 of page 0 disabled, slot 2 gets rank 1.
					e->m_Running = running++;
					++e;
				}
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * r.m_Drawn);
	}

	BENCHMARK(BM_RibbonSortKeys);
	BENCHMARK(BM_RibbonPlainSortKeys);
}
