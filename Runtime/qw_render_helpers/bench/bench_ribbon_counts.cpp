// Multi-plane and tube fill throughput in particles per second.
//
// 16384 sorted particles in pages of 1024, for two and four planes and
// three, eight and sixteen segments (sixteen through the stored count): the
// 32- and 16-bit indices on aligned and unaligned outputs, the flagged
// texture coordinates likewise, the atlas corners, the coordinates along
// texture-U and inside the atlas, the flagged remaps and the remaps along
// texture-U inside the atlas; each beside a plain scalar loop that writes the
// same values one element at a time. Outputs go to memory the caches do not
// hold, as mapped buffers are.
#include "bench_kernel_boot.h"
#include "bench_scalar.h"
#include "rh_ribbon_count_accessors.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace Flarewisp;
using namespace RhBench;

namespace
{
	// Times fills of ribbon indices, texture coordinates and UV remaps for five shapes through the
	// count accessors, and the same cases through scalar loops. CountArgs gives both benchmarks
	// one list of shape, fill and unaligned arguments. Both read the shared SRequest and size
	// their outputs with OutputBytes and OutputOffset before timing starts, then take the next
	// output inside the timed loop. RunFill hands the fill to an accessor, while the scalar side
	// uses ScalarIndices and ScalarBlock or writes remaps in place. The EFill values and the order
	// of kShapes tie these parts together.
	constexpr u32	kParticles = 16384;
	constexpr u32	kPageSize = 1024;

	// The order matters: CountArgs compares against Fill_Texcoords to choose which fills also run
	// unaligned, so the three that do must stay in front.
	enum EFill : int { Fill_Indices32, Fill_Indices16, Fill_Texcoords, Fill_Atlas, Fill_TextureU, Fill_AtlasTextureU, Fill_Remaps, Fill_RemapsAtlasTextureU };

	typedef TRectangleMapper<float>::SCorners	SCorners;

	// The shapes: planes or segments, and the count.
	struct SShape
	{
		bool	m_Tube;
		u32		m_N;
		// A tube has two rings of m_N + 1 vertices, the first vertex of a ring being repeated to
		// close it; planes have four vertices each. Three segments and two planes both come to 8.
		u32		Vertices() const { return m_Tube ? 2 * m_N + 2 : 4 * m_N; }
	};
	// The index into this array is the shape argument, and the switch in BM_RibbonCountFill
	// repeats the order by hand. Change both together, or the outputs are sized for one shape and
	// filled for another.
	constexpr SShape	kShapes[] = { { false, 2 }, { false, 4 }, { true, 3 }, { true, 8 }, { true, 16 } };

	// Values lie in shuffled storage order and m_Entries lists them in sorted order. The page
	// views point into m_U and m_Ids, so those vectors must not be resized, and a copy of the
	// object would still view the source's memory.
	struct SRequest
	{
		std::vector<float>				m_U, m_Ids;
		std::vector<SRibbonPageStreams>	m_Pages;
		std::vector<SRibbonParticleIndex>	m_Entries;
		SCorners						m_Atlas[8];

		SRequest() : m_U(kParticles), m_Ids(kParticles)
		{
			QwBench::BootKernel();
			std::mt19937	rng(5);
			std::vector<u32>	slot(kParticles);
			for (u32 i = 0; i < kParticles; ++i)
				slot[i] = i;
			std::shuffle(slot.begin(), slot.end(), rng);
			for (u32 e = 0; e < kParticles; ++e)
			{
				// The coordinate rises from 0 to 63/64 and starts over every 64 entries, so the
				// difference between neighbours is 1/64 except at a restart, where it is -63/64.
				m_U[slot[e]] = float(e % 64) / 64.0f;
				m_Ids[slot[e]] = float(rng() % 8);
				// Storage slot 5000 becomes page 4, particle 904. U() and Id() undo this split
				// with page * kPageSize + particle.
				m_Entries.push_back(SRibbonParticleIndex{ u16(slot[e] / kPageSize), u16(slot[e] % kPageSize) });
			}
			for (u32 first = 0; first < kParticles; first += kPageSize)
			{
				SRibbonPageStreams	page = SRibbonPageStreams();
				page.m_TextureUs = TStridedMemoryView<const float>(&m_U[first], kPageSize);
				page.m_AtlasIds = TStridedMemoryView<const float>(&m_Ids[first], kPageSize);
				page.m_DrawnCount = kPageSize;
				m_Pages.push_back(page);
			}
			for (u32 r = 0; r < 8; ++r)
			{
				// Eight frames side by side, each an eighth wide and of full height; frame 2
				// covers U from 0.25 to 0.375.
				const float	x0 = float(r) / 8.0f, x1 = x0 + 0.125f;
				m_Atlas[r] = SCorners{ { CFloat2(x0, 1.0f), CFloat2(x1, 1.0f), CFloat2(x1, 0.0f), CFloat2(x0, 0.0f) } };
			}
		}

		TRibbonIndexView		Indices() const { return TRibbonIndexView(m_Entries.data(), kParticles); }
		TRibbonPageTable<float>	Table(TStridedMemoryView<const float> SRibbonPageStreams::*member) const { return SRibbonPageStreams::Table(m_Pages.data(), u32(m_Pages.size()), member); }
		TRectangleMapper<float>	Atlas() const { return TRectangleMapper<float>(m_Atlas, 8); }
		float	U(u32 e) const { return m_U[u32(m_Entries[e].m_Page) * kPageSize + m_Entries[e].m_Particle]; }
		float	Id(u32 e) const { return m_Ids[u32(m_Entries[e].m_Page) * kPageSize + m_Entries[e].m_Particle]; }
	};
	// Built on the first call, which both benchmarks make ahead of their timed loop, so the
	// shuffle and the page setup are not measured.
	const SRequest	&Request() { static const SRequest s_Request; return s_Request; }

	size_t	OutputBytes(const SShape &s, int fill)
	{
		const size_t	vertices = size_t(kParticles) * s.Vertices();
		switch (fill)
		{
		// Each plane or segment is one quad of two triangles, hence six indices, of four bytes
		// here and two in the next case.
		case Fill_Indices32: return size_t(kParticles) * 6 * s.m_N * 4;
		case Fill_Indices16: return size_t(kParticles) * 6 * s.m_N * 2;
		case Fill_Remaps: case Fill_RemapsAtlasTextureU: return vertices * 16;
		default: return vertices * 8;
		}
	}

	size_t	OutputOffset(const benchmark::State &state)
	{
		const int	fill = int(state.range(1));
		// The shift is one index, or one two-float coordinate for the other fills. The output
		// stays aligned to its element but no longer to 16 bytes.
		return state.range(2) == 0 ? 0 : fill == Fill_Indices16 ? 2 : fill == Fill_Indices32 ? 4 : 8;
	}

	// The no-flag corner row, the unit corners and the remap row.
	constexpr u32	kRow[4] = { 3, 0, 2, 1 };
	const SCorners	kUnit = { { CFloat2(0.0f, 1.0f), CFloat2(1.0f, 1.0f), CFloat2(1.0f, 0.0f), CFloat2(0.0f, 0.0f) } };

	// Being a template on the accessor, this is compiled once per accessor type, so the static
	// ones keep their count as a constant.
	template<typename A>
	void	RunFill(const A &a, int fill, const SRequest &r, u8 *out)
	{
		const u32	v = kParticles * a.VerticesPerParticle();
		const TStridedMemoryView<CFloat2>	t2(reinterpret_cast<CFloat2*>(out), v);
		// Both views cover the same bytes whatever the fill is. t4 may be used by the remap fills
		// alone, since OutputBytes reserves 16 bytes a vertex just for them.
		const TStridedMemoryView<CFloat4>	t4(reinterpret_cast<CFloat4*>(out), v);
		const TRibbonPageTable<float>		u = r.Table(&SRibbonPageStreams::m_TextureUs), ids = r.Table(&SRibbonPageStreams::m_AtlasIds);
		const SRibbonUVFlags				flags;
		switch (fill)
		{
		case Fill_Indices32: a.FillIndices32(reinterpret_cast<u32*>(out), kParticles, 0); break;
		case Fill_Indices16: a.FillIndices16(reinterpret_cast<u16*>(out), kParticles, 0); break;
		case Fill_Texcoords: a.FillTexcoords(t2, flags); break;
		case Fill_Atlas: a.FillTexcoordsFromAtlas(t2, r.Indices(), ids, r.Atlas(), flags); break;
		case Fill_TextureU: a.FillTexcoordsFromTextureU(t2, r.Indices(), u, flags); break;
		case Fill_AtlasTextureU: a.FillTexcoordsFromAtlasTextureU(t2, r.Indices(), u, ids, r.Atlas(), flags); break;
		case Fill_Remaps: a.FillUVRemaps(t4, flags); break;
		case Fill_RemapsAtlasTextureU: a.FillUVRemapsFromAtlasTextureU(t4, r.Indices(), u, ids, r.Atlas(), flags); break;
		}
	}

	// Arguments: shape, fill, unaligned.
	void	BM_RibbonCountFill(benchmark::State &state)
	{
		const int		fill = int(state.range(1));
		const SRequest	&r = Request();
		COutputs		outputs(OutputOffset(state), OutputBytes(kShapes[state.range(0)], fill));
		for (auto _ : state)
		{
			u8	*out = outputs.Next();
			switch (state.range(0))
			{
			case 0: RunFill(SStaticPlaneCountAccessor<2>(), fill, r, out); break;
			case 1: RunFill(SStaticPlaneCountAccessor<4>(), fill, r, out); break;
			case 2: RunFill(SStaticSegmentCountAccessor<3>(), fill, r, out); break;
			case 3: RunFill(SStaticSegmentCountAccessor<8>(), fill, r, out); break;
			default: RunFill(SDynamicSegmentCountAccessor(16), fill, r, out); break;
			}
			// Makes the compiler treat the written memory as read, so that it cannot drop the
			// stores.
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kParticles);
	}

	//----------------------------------------------------------------------------
	// The plain scalar loops: each element computed and stored on its own.

	u32		Frame(float id) { const float x = id > 0.0f ? id : 0.0f; return x < 7.0f ? u32(x) : 7u; }

	template<typename T>
	void	ScalarIndices(const SShape &s, T *out)
	{
		const u32	n = s.m_N, vpp = s.Vertices();
		for (u32 p = 0; p < kParticles; ++p)
			for (u32 q = 0; q < n; ++q)
			{
				// a is on the particle's first end and b is the matching vertex on the second. For
				// particle 1 of a tube of three segments, q = 2 gives a = 10 and b = 14, so the
				// indices are 10, 11, 14, 14, 11, 15. With 16-bit T the values wrap: at 8 vertices
				// a particle, particle 8192 starts at 0 again.
				const u32	a = p * vpp + (s.m_Tube ? q : 2 * q);
				const u32	b = a + (s.m_Tube ? n + 1 : 2 * n);
				*out++ = T(a);
				*out++ = T(a + 1);
				*out++ = T(b);
				*out++ = T(b);
				*out++ = T(a + 1);
				*out++ = T(b + 1);
			}
	}

	// One block of coordinates: rows or rings from the corners, each end's
	// values moved by du along U.
	void	ScalarBlock(const SShape &s, const SCorners &c, float du0, float du1, float *dst)
	{
		const u32	n = s.m_N;
		for (u32 end = 0; end < 2; ++end)
		{
			const float	du = end == 0 ? du0 : du1;
			if (!s.m_Tube)
			{
				// The planes share the same two corners, so the edge is repeated n times. All
				// planes of one end come before the other end, which is the layout ScalarIndices
				// expects with its step of 2 * n.
				for (u32 q = 0; q < n; ++q, dst += 4)
				{
					const CFloat2	&e = c.m_Corners[kRow[2 * end]], &o = c.m_Corners[kRow[2 * end + 1]];
					dst[0] = e.x() + du;
					dst[1] = e.y();
					dst[2] = o.x() + du;
					dst[3] = o.y();
				}
				continue;
			}
			const CFloat2	&from = c.m_Corners[kRow[2 * end]], &to = c.m_Corners[kRow[2 * end + 1]];
			const float		sx = (to.x() - from.x()) / float(n), sy = (to.y() - from.y()) / float(n);
			float			x = from.x(), y = from.y();
			// Runs to n inclusive: the closing vertex has the position of the first but needs the
			// far corner's coordinate. On the unit corners with n = 3, V goes 0, 1/3, 2/3, 1, up
			// to the rounding of the repeated additions.
			for (u32 i = 0; i <= n; ++i, dst += 2)
			{
				dst[0] = x + du;
				dst[1] = y;
				x += sx;
				y += sy;
			}
		}
	}

	void	BM_RibbonCountScalarLoop(benchmark::State &state)
	{
		const SShape	&s = kShapes[state.range(0)];
		const int		fill = int(state.range(1));
		const SRequest	&r = Request();
		COutputs		outputs(OutputOffset(state), OutputBytes(s, fill));
		const u32		vpp = s.Vertices();
		for (auto _ : state)
		{
			u8		*out = outputs.Next();
			float	*f = reinterpret_cast<float*>(out);
			switch (fill)
			{
			case Fill_Indices32: ScalarIndices(s, reinterpret_cast<u32*>(out)); break;
			case Fill_Indices16: ScalarIndices(s, reinterpret_cast<u16*>(out)); break;
			case Fill_Texcoords: for (u32 p = 0; p < kParticles; ++p) ScalarBlock(s, kUnit, 0.0f, 0.0f, f + size_t(p) * vpp * 2); break;
			case Fill_Atlas: for (u32 p = 0; p < kParticles; ++p) ScalarBlock(s, r.m_Atlas[Frame(r.Id(p))], 0.0f, 0.0f, f + size_t(p) * vpp * 2); break;
			case Fill_TextureU:
				// Stops one particle early because the block also reads the coordinate of entry p
				// + 1.
				for (u32 p = 0; p + 1 < kParticles; ++p)
					ScalarBlock(s, kUnit, r.U(p), r.U(p + 1), f + size_t(p) * vpp * 2);
				break;
			case Fill_AtlasTextureU:
				for (u32 p = 0; p + 1 < kParticles; ++p)
					ScalarBlock(s, r.m_Atlas[Frame(r.Id(p))], 0.125f * r.U(p), 0.125f * r.U(p + 1), f + size_t(p) * vpp * 2);
				break;
			case Fill_Remaps:
				for (u32 v = 0; v < kParticles * vpp; ++v, f += 4)
				{
					f[0] = 1.0f;
					f[1] = 1.0f;
					f[2] = 0.0f;
					f[3] = 0.0f;
				}
				break;
			case Fill_RemapsAtlasTextureU:
				for (u32 p = 0; p < kParticles; ++p)
				{
					const SCorners	&c = r.m_Atlas[Frame(r.Id(p))];
					const float		sx = c.m_Corners[1].x() - c.m_Corners[3].x(), sy = c.m_Corners[1].y() - c.m_Corners[3].y();
					// The last particle has no next entry, so its scale along U is 0. At a restart
					// of the ramp the difference, and with it the scale, is negative.
					const float		d = p + 1 < kParticles ? r.U(p + 1) - r.U(p) : 0.0f;
					// Scale in the first two floats, offset in the last two. In frame 2 with U
					// going from 0.5 to 0.515625 this gives 0.001953125, 1, 0.3125, 0.
					const float		remap[4] = { d * sx, sy, r.U(p) * sx + c.m_Corners[3].x(), c.m_Corners[3].y() };
					for (u32 v = 0; v < vpp; ++v, f += 4)
						for (u32 k = 0; k < 4; ++k)
							f[k] = remap[k];
				}
				break;
			}
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kParticles);
	}

	void	CountArgs(benchmark::internal::Benchmark *b)
	{
		for (int shape = 0; shape < int(std::size(kShapes)); ++shape)
			for (int fill = Fill_Indices32; fill <= Fill_RemapsAtlasTextureU; ++fill)
			{
				b->Args({ shape, fill, 0 });
				// Eight aligned fills and three unaligned ones make 11 runs a shape, 55 for each
				// benchmark.
				if (fill <= Fill_Texcoords)
					b->Args({ shape, fill, 1 });
			}
		b->ArgNames({ "shape", "fill", "unaligned" });
	}

	BENCHMARK(BM_RibbonCountFill)->Apply(CountArgs);
	BENCHMARK(BM_RibbonCountScalarLoop)->Apply(CountArgs);
}
