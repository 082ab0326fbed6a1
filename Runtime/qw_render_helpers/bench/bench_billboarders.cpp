// Billboarder throughput in particles per second.
//
// Position kernels of modes 0 (screen-aligned), 1 (view-aligned), 2
// (axial), 3 (spheroid), 4 (capsule) and 5 (planar) on 64k particles:
// positions only or with (unbent) normals and tangents, rotated or not (modes
// 0, 1 and 5), into aligned contiguous outputs (stride 16) or strided ones
// (stride 28, footprint 12), each beside a plain scalar loop that writes the
// same vertices into the aligned layout. The fills (32- and 16-bit
// indices, default texture coordinates, atlas texture coordinates, a 16-byte
// additional field) on 1M particles into aligned outputs, each beside a
// plain loop.
#include "bench_kernel_boot.h"
#include "bench_scalar.h"
#include "rh_billboarders.h"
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
	// With four vertices per particle a run writes 262,144 vertices per iteration; the six-vertex
	// capsule writes 393,216.
	constexpr u32	kQuadParticles = 1 << 16;
	// This makes 4,194,304 quad vertices, more than a 16-bit index can number, so the plain 16-bit
	// loop below wraps.
	constexpr u32	kFillParticles = 1 << 20;

	// One input set for the kernels and the scalar loops, so both sides of a comparison read the
	// same particles and the same view.
	struct SParticles
	{
		std::vector<CFloat3>	m_Positions;
		std::vector<CFloat3>	m_Axes;
		std::vector<CFloat3>	m_NormalAxes;
		std::vector<float>		m_Sizes;
		std::vector<float>		m_Rotations;
		SBillboardingView		m_View;

		SParticles()
		{
			// BM_Billboard asks for the particles before it creates a billboarder, so booting here
			// puts the kernel up in time. The fills do not use this set and boot through Quad().
			QwBench::BootKernel();
			// The constant seed gives the same particles on every run of one build.
			std::mt19937	rng(3);
			std::uniform_real_distribution<float>	coord(-10.0f, 10.0f), size(0.1f, 2.0f), angle(-3.0f, 3.0f);
			for (u32 i = 0; i < kQuadParticles; ++i)
			{
				m_Positions.push_back(CFloat3(coord(rng), coord(rng), coord(rng)));
				// The factor brings each component from the range -10..10 down to -1..1.
				m_Axes.push_back(CFloat3(coord(rng), coord(rng), coord(rng)) * 0.1f);
				m_NormalAxes.push_back(CFloat3(coord(rng), coord(rng), coord(rng)) * 0.1f);
				m_Sizes.push_back(size(rng));
				m_Rotations.push_back(angle(rng));
			}
			// A turn of 0.3 radians about the Y axis: rows 0 to 2 stay unit length and
			// perpendicular because c*c + s*s = 1. Row 3 is the camera position. Its z of 30 lies
			// at least 20 beyond any particle, so the direction from camera to particle is never a
			// zero vector.
			const float	c = std::cos(0.3f), s = std::sin(0.3f);
			m_View.m_BillboardingMatrix.m_Rows[0] = CFloat4(c, 0.0f, -s, 0.0f);
			m_View.m_BillboardingMatrix.m_Rows[1] = CFloat4(0.0f, 1.0f, 0.0f, 0.0f);
			m_View.m_BillboardingMatrix.m_Rows[2] = CFloat4(s, 0.0f, c, 0.0f);
			m_View.m_BillboardingMatrix.m_Rows[3] = CFloat4(1.0f, 2.0f, 30.0f, 1.0f);
		}
	};
	// The set is built on the first call, which the benchmarks make ahead of their timed loops.
	const SParticles	&Particles() { static const SParticles s_Particles; return s_Particles; }

	// Arguments: mode, rotated, shaded (normals and tangents), strided outputs.
	void	BM_Billboard(benchmark::State &state)
	{
		const SParticles	&p = Particles();
		const u32	mode = u32(state.range(0));
		const bool	rotated = state.range(1) != 0;
		const bool	shaded = state.range(2) != 0;
		const bool	strided = state.range(3) != 0;
		// A strided vertex takes 28 bytes with a footprint of 12, which leaves 16 bytes between
		// vertices. In the aligned layout footprint and stride are both 16, with no gap.
		const u32	stride = strided ? 28 : 16;
		CBillboarder	*b = CreateBillboarder(mode);
		// The count comes from the billboarder, so the buffers below follow the mode.
		const u32	vertices = b->VerticesPerParticle() * kQuadParticles;
		TAligned<u8>	positions(size_t(vertices) * stride), normals(size_t(vertices) * stride), tangents(size_t(vertices) * 16);
		SBillboardingBatch	batch;
		batch.m_OutPositions = TStridedMemoryViewWithFootprint<CFloat3>(reinterpret_cast<CFloat3*>(positions.Data()), vertices, stride, strided ? 12 : 16);
		// Without shading these two views stay at their defaults, which makes it a positions-only
		// run, although the buffers exist either way.
		if (shaded)
		{
			batch.m_OutNormals = TStridedMemoryViewWithFootprint<CFloat3>(reinterpret_cast<CFloat3*>(normals.Data()), vertices, stride, strided ? 12 : 16);
			batch.m_OutTangents = TStridedMemoryView<CFloat4>(reinterpret_cast<CFloat4*>(tangents.Data()), vertices, 16);
		}
		batch.m_Positions = TStridedMemoryView<const CFloat3>(p.m_Positions.data(), kQuadParticles);
		// Both axis streams are bound in every mode. In the scalar counterpart modes 2 to 5 read
		// the first and only mode 5 reads the second.
		batch.m_Axis0 = TStridedMemoryView<const CFloat3>(p.m_Axes.data(), kQuadParticles);
		batch.m_Axis1 = TStridedMemoryView<const CFloat3>(p.m_NormalAxes.data(), kQuadParticles);
		batch.m_Sizes = TStridedMemoryView<const float>(p.m_Sizes.data(), kQuadParticles);
		if (rotated)
			batch.m_Rotations = TStridedMemoryView<const float>(p.m_Rotations.data(), kQuadParticles);
		for (auto _ : state)
		{
			b->Billboard(p.m_View, batch);
			// Makes the compiler treat the written buffers as observed, so it cannot drop or merge
			// the stores of different iterations.
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kQuadParticles);
		Mem::Delete(b);
	}

	//----------------------------------------------------------------------------
	// The plain scalar loops: the same vertices, one float at a time, into
	// 16-byte vertices.

	void	BM_ScalarLoop(benchmark::State &state)
	{
		const SParticles	&p = Particles();
		const u32	mode = u32(state.range(0));
		const bool	rotated = state.range(1) != 0;
		const bool	shaded = state.range(2) != 0;
		// Must agree with vpp in the loop, since together they size and index the same buffers.
		const u32	vertices = (mode == BillboardMode_AxialCapsule ? 6 : 4) * kQuadParticles;
		TAligned<float>	positions(size_t(vertices) * 4), normals(size_t(vertices) * 4), tangents(size_t(vertices) * 4);
		const SV3	side = V3(p.m_View.m_BillboardingMatrix.m_Rows[0]), up = V3(p.m_View.m_BillboardingMatrix.m_Rows[1]);
		const SV3	depth = V3(p.m_View.m_BillboardingMatrix.m_Rows[2]), camera = V3(p.m_View.m_BillboardingMatrix.m_Rows[3]);
		for (auto _ : state)
		{
			for (u32 i = 0; i < kQuadParticles; ++i)
			{
				const SV3	pos = V3(p.m_Positions[i]);
				const float	r = p.m_Sizes[i];
				// Sine and cosine are computed only for rotated runs, so the unrotated ones do not
				// pay for them.
				const float	sn = rotated ? std::sin(p.m_Rotations[i]) : 0.0f, cs = rotated ? std::cos(p.m_Rotations[i]) : 1.0f;
				const u32	vpp = mode == 4 ? 6 : 4;
				// Each vertex is four floats, so particle 10 starts at float 160 for a quad and at
				// float 240 for a capsule.
				float		*out = &positions[size_t(4 * vpp) * i];
				SV3	s, y, n, t;
				if (mode >= 2 && mode <= 4)
				{
					// The camera-facing axial shapes.
					const SV3	axis = V3(p.m_Axes[i]);
					const SV3	d = Normalize(pos - camera);
					// w is the unit sideways direction, perpendicular to both the particle's axis
					// and the line of sight. The three shapes below widen along it.
					const SV3	w = Normalize(Cross(axis, d));
					const SV3	h = axis * 0.5f;
					if (mode == 2)
					{
						// The quad runs from pos - h to pos + h, so it is as long as the axis and
						// 2r wide.
						const SV3	rw = w * r;
						Put(out, pos - h - rw, 0.0f);
						Put(out + 4, pos - h + rw, 0.0f);
						Put(out + 8, pos + h + rw, 0.0f);
						Put(out + 12, pos + h - rw, 0.0f);
						n = d * -1.0f;
						t = w;
					}
					else if (mode == 3)
					{
						// Cross(d, rw) has length r and points along the part of the axis seen
						// from the camera, so each end moves out by r. An axis of length 2 across
						// the line of sight with r = 0.5 gives a half length of 1 + 0.5 = 1.5.
						const SV3	rw = w * r, hp = h + Cross(d, rw);
						Put(out, pos - hp + rw, 0.0f);
						Put(out + 4, pos - hp - rw, 0.0f);
						Put(out + 8, pos + hp - rw, 0.0f);
						Put(out + 12, pos + hp + rw, 0.0f);
						n = Normalize(Cross(hp, w));
						t = w * -1.0f;
					}
					else
					{
						// The factor is the square root of 2. With r = 1 the sides lie 1.414 from
						// the axis and the tips 1.414 beyond its ends, so the slanted edge between
						// them passes exactly 1 from the axis end and a round cap of radius r just
						// fits inside.
						const SV3	rw = w * (r * 1.41421356f), tip = Cross(d, rw);
						Put(out, pos + h + rw, 0.0f);
						Put(out + 4, pos - h + rw, 0.0f);
						Put(out + 8, pos - h - rw, 0.0f);
						Put(out + 12, pos + h - rw, 0.0f);
						// The two tips follow the four body corners as vertices 4 and 5.
						Put(out + 16, pos + h + tip, 0.0f);
						Put(out + 20, pos - h - tip, 0.0f);
						const SV3	a = Normalize(axis);
						n = Cross(a, w);
						t = Normalize(a + w);
					}
				}
				else
				{
					if (mode == 5)
					{
						// The planar frame comes from the particle's own two axes, so the view has
						// no part in it.
						n = V3(p.m_NormalAxes[i]);
						s = Normalize(Cross(V3(p.m_Axes[i]), n));
						y = Cross(n, s);
					}
					else if (mode == 1)
					{
						// Here the normal is found per particle, towards the camera position,
						// while mode 0 below gives every particle the same matrix rows.
						n = Normalize(camera - pos);
						s = Normalize(Cross(up, n));
						y = Cross(n, s);
					}
					else
					{
						n = depth;
						s = side;
						y = up;
					}
					if (rotated)
					{
						// Mode 5 turns the other way. At 90 degrees s becomes y in modes 0 and 1
						// but -y in mode 5. The new side goes to rs first because the next line
						// still needs the old s.
						const SV3	rs = mode == 5 ? s * cs - y * sn : s * cs + y * sn;
						y = mode == 5 ? s * sn + y * cs : y * cs - s * sn;
						s = rs;
					}
					// r is half the edge, so r = 0.5 gives a quad one unit wide. The corners go
					// round the quad in order, which the index pattern 0 1 2, 2 3 0 relies on.
					const SV3	x = s * r, yq = y * r;
					Put(out, pos - x - yq, 0.0f);
					Put(out + 4, pos + x - yq, 0.0f);
					Put(out + 8, pos + x + yq, 0.0f);
					Put(out + 12, pos - x + yq, 0.0f);
					// Taken after the rotation, so the tangent turns with the quad.
					t = s;
				}
				if (shaded)
				{
					// The particle has one normal and one tangent, repeated for each of its
					// vertices.
					for (u32 v = 0; v < vpp; ++v)
					{
						Put(&normals[size_t(4 * vpp) * i + 4 * v], n, 0.0f);
						Put(&tangents[size_t(4 * vpp) * i + 4 * v], t, -1.0f);
					}
				}
			}
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kQuadParticles);
	}

	// The axial shapes, modes 2 to 4, take their orientation from the axis and the camera and do
	// not use the angle, so they get no rotated variant.
	bool	Rotates(int mode) { return mode == 0 || mode == 1 || mode == 5; }

	void	QuadArgs(benchmark::internal::Benchmark *b)
	{
		// Modes 0, 1 and 5 register 8 variants each and modes 2 to 4 register 4 each, 36 in total.
		for (int mode = 0; mode < 6; ++mode)
			for (int rotated = 0; rotated < (Rotates(mode) ? 2 : 1); ++rotated)
				for (int shaded = 0; shaded < 2; ++shaded)
					for (int strided = 0; strided < 2; ++strided)
						b->Args({ mode, rotated, shaded, strided });
		b->ArgNames({ "mode", "rotated", "shaded", "strided" });
	}

	void	ScalarArgs(benchmark::internal::Benchmark *b)
	{
		// The same grid without the stride choice, 18 variants, since the scalar loop writes only
		// the 16-byte layout.
		for (int mode = 0; mode < 6; ++mode)
			for (int rotated = 0; rotated < (Rotates(mode) ? 2 : 1); ++rotated)
				for (int shaded = 0; shaded < 2; ++shaded)
					b->Args({ mode, rotated, shaded });
		b->ArgNames({ "mode", "rotated", "shaded" });
	}

	BENCHMARK(BM_Billboard)->Apply(QuadArgs);
	BENCHMARK(BM_ScalarLoop)->Apply(ScalarArgs);

	//----------------------------------------------------------------------------
	// Fills at 1M particles

	const CBillboarder	&Quad()
	{
		// Created once and kept until the process ends. The kernel is booted first because a fill
		// may be the only benchmark selected.
		static CBillboarder	*s_Quad = [] { QwBench::BootKernel(); return CreateBillboarder(BillboardMode_ScreenAlignedQuad); }();
		return *s_Quad;
	}

	void	BM_FillIndices32(benchmark::State &state)
	{
		// Allocated ahead of the loop, so the timing covers the fill alone.
		TAligned<u32>	out(size_t(kFillParticles) * 6);
		for (auto _ : state)
		{
			Quad().FillIndices32(out.Data(), kFillParticles, 0);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kFillParticles);
	}

	void	BM_PlainIndices32(benchmark::State &state)
	{
		TAligned<u32>	out(size_t(kFillParticles) * 6);
		for (auto _ : state)
		{
			u32	*p = out.Data();
			for (u32 k = 0; k < kFillParticles; ++k, p += 6)
			{
				// Two triangles share the diagonal from corner 0 to corner 2. Particle 2 has b = 8
				// and writes 8 9 10, 10 11 8.
				const u32	b = 4 * k;
				p[0] = b; p[1] = b + 1; p[2] = b + 2; p[3] = b + 2; p[4] = b + 3; p[5] = b;
			}
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kFillParticles);
	}

	void	BM_FillIndices16(benchmark::State &state)
	{
		TAligned<u16>	out(size_t(kFillParticles) * 6);
		for (auto _ : state)
		{
			Quad().FillIndices16(out.Data(), kFillParticles, 0);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kFillParticles);
	}

	void	BM_PlainIndices16(benchmark::State &state)
	{
		TAligned<u16>	out(size_t(kFillParticles) * 6);
		for (auto _ : state)
		{
			u16	*p = out.Data();
			for (u32 k = 0; k < kFillParticles; ++k, p += 6)
			{
				// The cast keeps the low 16 bits: particle 16383 starts at 65532, and particle
				// 16384 starts at 0 again.
				const u16	b = u16(4 * k);
				p[0] = b; p[1] = u16(b + 1); p[2] = u16(b + 2); p[3] = u16(b + 2); p[4] = u16(b + 3); p[5] = b;
			}
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kFillParticles);
	}

	void	BM_FillTexcoords(benchmark::State &state)
	{
		TAligned<CFloat2>	out(size_t(kFillParticles) * 4);
		for (auto _ : state)
		{
			Quad().FillTexcoords(TStridedMemoryView<CFloat2>(out.Data(), 4 * kFillParticles), false, false);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kFillParticles);
	}

	void	BM_PlainTexcoords(benchmark::State &state)
	{
		// Four (u, v) pairs in corner order. The first two corners, on the -y side of the quad,
		// get v = 1.
		static const float	kUV[8] = { 0, 1, 1, 1, 1, 0, 0, 0 };
		TAligned<float>	out(size_t(kFillParticles) * 8);
		for (auto _ : state)
		{
			float	*p = out.Data();
			for (u32 k = 0; k < kFillParticles; ++k, p += 8)
				for (u32 j = 0; j < 8; ++j)
					p[j] = kUV[j];
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kFillParticles);
	}

	struct SAtlasInput
	{
		std::vector<float>	m_Ids;
		std::vector<TRectangleMapper<float>::SCorners>	m_Corners;

		SAtlasInput() : m_Ids(kFillParticles), m_Corners(16)
		{
			std::mt19937	rng(5);
			// The ids run from 0 to 16.99 in steps of 0.01 while the table has 16 rectangles, so
			// those from 16 upwards exercise the clamp.
			for (float &id : m_Ids)
				id = float(rng() % 1700) * 0.01f;
			// These values only need to differ so that there is something to copy; they do not
			// outline real rectangles.
			for (u32 r = 0; r < 16; ++r)
				for (u32 c = 0; c < 4; ++c)
					m_Corners[r].m_Corners[c] = CFloat2(float(r) / 16.0f, float(c) / 4.0f);
		}
	};
	const SAtlasInput	&AtlasInput() { static const SAtlasInput s_Input; return s_Input; }

	void	BM_FillTexcoordsFromAtlas(benchmark::State &state)
	{
		const SAtlasInput	&in = AtlasInput();
		TAligned<CFloat2>	out(size_t(kFillParticles) * 4);
		const TRectangleMapper<float>	mapper(in.m_Corners.data(), 16);
		for (auto _ : state)
		{
			Quad().FillTexcoordsFromAtlas(TStridedMemoryView<CFloat2>(out.Data(), 4 * kFillParticles), TStridedMemoryView<const float>(in.m_Ids.data(), kFillParticles), {}, mapper, false, false);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kFillParticles);
	}

	void	BM_PlainTexcoordsFromAtlas(benchmark::State &state)
	{
		const SAtlasInput	&in = AtlasInput();
		TAligned<CFloat2>	out(size_t(kFillParticles) * 4);
		for (auto _ : state)
		{
			CFloat2	*p = out.Data();
			for (u32 k = 0; k < kFillParticles; ++k, p += 4)
			{
				const float	id = in.m_Ids[k];
				// The clamp comes before the cast because converting a negative, too large or
				// non-finite float to an unsigned integer is undefined. An id of 3.7 picks
				// rectangle 3, 16.5 picks 15 and a NaN picks 0.
				const float	x = std::isfinite(id) ? std::min(std::max(id, 0.0f), 15.0f) : 0.0f;
				const TRectangleMapper<float>::SCorners	&rect = in.m_Corners[u32(x)];
				for (u32 v = 0; v < 4; ++v)
					p[v] = rect.m_Corners[v];
			}
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kFillParticles);
	}

	void	BM_FillAdditionalField128(benchmark::State &state)
	{
		TAligned<CFloat4>	src(kFillParticles), out(size_t(kFillParticles) * 4);
		for (auto _ : state)
		{
			// The source holds one 16-byte value per particle and the output four, so each value
			// is repeated for the corners of its quad.
			Quad().FillAdditionalField(SStridedMemoryViewRawStorage{ out.Data(), 4 * kFillParticles, 16 }, SStridedMemoryViewRawStorage{ src.Data(), kFillParticles, 16 }, 16, {});
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kFillParticles);
	}

	void	BM_PlainAdditionalField128(benchmark::State &state)
	{
		TAligned<CFloat4>	src(kFillParticles), out(size_t(kFillParticles) * 4);
		for (auto _ : state)
		{
			// Particle 5 fills elements 20 to 23.
			for (u32 k = 0; k < kFillParticles; ++k)
				for (u32 v = 0; v < 4; ++v)
					out[4 * size_t(k) + v] = src[k];
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kFillParticles);
	}

	BENCHMARK(BM_FillIndices32);
	BENCHMARK(BM_PlainIndices32);
	BENCHMARK(BM_FillIndices16);
	BENCHMARK(BM_PlainIndices16);
	BENCHMARK(BM_FillTexcoords);
	BENCHMARK(BM_PlainTexcoords);
	BENCHMARK(BM_FillTexcoordsFromAtlas);
	BENCHMARK(BM_PlainTexcoordsFromAtlas);
	BENCHMARK(BM_FillAdditionalField128);
	BENCHMARK(BM_PlainAdditionalField128);
}
