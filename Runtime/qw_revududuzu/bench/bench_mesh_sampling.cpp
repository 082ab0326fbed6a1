// Weighted surface sampling of a ~100k-triangle mesh (parametric coordinates
// and positions) in the generic and AVX2 forms against a plain scalar loop
// of the same draws; volume draws; UV lookups against a brute-force scan.
#include "ge_mesh.h"
#include "ge_mesh_sampler.h"
#include "ge_mesh_uv_accel.h"
#include "ge_revududuzu.h"
#include "eu_particle_random.h"
#include "kr_caps_cpu.h"
#include "kr_kernel.h"
#include "kr_random_generators.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr u32	kGrid = 224;		// 2 x 224^2 = 100,352 triangles
	// BM_SurfaceScalarLoop fills its arrays in blocks of 256, so this has to stay a multiple of
	// 256 (4096 is 16 blocks). Any other count would let the last block write past the end.
	constexpr u32	kSamples = 4096;

	// State shared by the benchmarks below. The index and UV arrays are kept beside the mesh
	// because the scalar loop and the brute-force scan read them directly, and the UV structure is
	// built from the same arrays.
	struct SFixture
	{
		PMeshNew		m_Mesh;
		std::vector<CFloat2>	m_Uvs;
		std::vector<u32>		m_Indices;
		SUV2PCAccel		m_Accel;

		SFixture()
		{
			CQWKernelBase::Config	config;
			config.m_LogListenersSetup = [](void *) {};
			Kernel::Startup(config);
			Revududuzu::MeshModule().Startup(CQWRevududuzuBase::Config());
			const u32	codes[2] = { 0x11E, 0x51D };
			SMeshStreams	s(4, CMeshIStream::TriangleList, TMemoryView<const u32>(codes, 2), false);
			// 225 x 225 = 50,625 vertices. The count is set first because the loop below writes
			// through the view p into that storage.
			s.m_VStream.Resize((kGrid + 1) * (kGrid + 1));
			TStridedMemoryView<u8>	p = s.BuiltinStream(VertexSemantic_Position, SVertexDeclaration::Format_F32x3);
			for (u32 y = 0, v = 0; y <= kGrid; ++y)
				for (u32 x = 0; x <= kGrid; ++x, ++v)
				{
					// Uneven heights so that triangle areas differ.
					const float	pos[3] = { float(x), float(y), 0.3f * float((x * 7 + y * 13) % 5) };
					// Heights cycle through five levels from 0 to 1.2: at x = 1, y = 0 the
					// remainder is 7 % 5 = 2, so z is 0.6.
					memcpy(&p[v], pos, 12);
					m_Uvs.push_back(CFloat2(float(x) / kGrid, float(y) / kGrid));
				}
			for (u32 y = 0; y < kGrid; ++y)
				for (u32 x = 0; x < kGrid; ++x)
				{
					// a and b are neighbours on one row, c and d lie above them on the next. Cell
					// (0, 0) gives 0, 1, 225, 226, split along the edge b-c into two triangles
					// with the same winding.
					const u32	a = y * (kGrid + 1) + x, b = a + 1, c = a + kGrid + 1, d = c + 1;
					m_Indices.insert(m_Indices.end(), { a, b, c, b, d, c });
				}
			s.m_IStream.AppendIndices(m_Indices.data(), u32(m_Indices.size()), 0, CMeshIStream::TriangleList);
			m_Mesh = PMeshNew(Mem::New<CMeshNew>(s));
			// Done here so that the setup stays out of the timings; BM_SurfaceScalarLoop
			// dereferences SurfaceTable() without testing it.
			m_Mesh->EnsureSurfaceSamplingStructs(false);
			const u32	tetras[8] = { 0, 1, kGrid + 1, kGrid + 2, 1, 2, kGrid + 2, kGrid + 3 };
			m_Mesh->SetTetrahedra(TMemoryView<const u32>(tetras, 8), TMemoryView<const CMeshNew::SWeightedVertex>());
			m_Mesh->EnsureVolumeSamplingStructs(false);
			// BM_UVLookup passes these same two arrays next to the structure, so they must not
			// change after this call.
			m_Accel.Build(SUV2PCBuildSettings(), 1, 4, u32(m_Indices.size()), m_Indices.data(), m_Uvs.data(), u32(m_Uvs.size()));
		}
	};
	// Built on the first call, so the startup cost falls outside the timed loops, which begin
	// after each benchmark has fetched the fixture.
	SFixture	&Fixture() { static SFixture f; return f; }

	// Switches between the AVX2 and generic forms by changing the enabled CPU features. The
	// setting outlives the call, so a caller that turns AVX2 off has to turn it on again. On false
	// nothing has been changed.
	bool	SelectForm(bool avx2)
	{
		CPU::CCaps	*caps = CPU::MutableCaps();
		const u64	bits = CPU::FeatureBit(CPU::Feature_AVX2_ALU) | CPU::FeatureBit(CPU::Feature_AVX2_Gather);
		// Both bits must be present; a CPU that reports the ALU part without gather is refused as
		// well.
		if (avx2 && (caps->m_DetectedFeatures & bits) != bits)
			return false;
		caps->SetEnabledFeatures(avx2 ? CPU::AllFeatures : ~bits);
		return true;
	}

	void	BM_SurfaceSample(benchmark::State &state)
	{
		SFixture	&f = Fixture();
		if (!SelectForm(state.range(1) != 0))
		{
			state.SkipWithError("no AVX2");
			return;
		}
		// Same seed as BM_SurfaceScalarLoop, so both start from the same random sequence.
		CMersenneTwisterRandomGenerators	gen;
		gen.Seed(1);
		CParticleRandomContext	rc(&gen, nullptr, 0);
		// Each array takes 4096 x 12 = 49,152 bytes, hence static rather than on the stack.
		alignas(32) static SSurfacePCoords	pcs[kSamples];
		alignas(32) static CFloat3	pos[kSamples];
		SSamplerQuery	q(&rc, 1);
		// Just one output is attached, so a run pays for parametric coordinates or for positions
		// as its query asks.
		if (state.range(0) == 0)
			q.SetPrimaryView0(SStridedView(pcs, kSamples, 12));
		else
			q.SetPrimaryView1(SStridedView(pos, kSamples, 12));
		for (auto _ : state)
		{
			SurfaceSampler::SampleMesh(*f.m_Mesh, q, nullptr);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kSamples);
		// Puts the full feature set back for the benchmarks that follow. The early return above
		// needs no such step, because SelectForm had changed nothing.
		SelectForm(true);
	}
	BENCHMARK(BM_SurfaceSample)->ArgNames({ "position", "avx2" })->Args({ 0, 0 })->Args({ 0, 1 })->Args({ 1, 0 })->Args({ 1, 1 });

	// The same draws one by one: the generator, CProbabilityFunction1D_O1::Sample, the barycentric sum.
	void	BM_SurfaceScalarLoop(benchmark::State &state)
	{
		SFixture	&f = Fixture();
		const CProbabilityFunction1D_O1	&table = *f.m_Mesh->SurfaceTable();
		const TStridedMemoryView<const u8>	p = static_cast<const SMeshStreams&>(f.m_Mesh->Streams()).BuiltinStream(VertexSemantic_Position, SVertexDeclaration::Format_F32x3);
		const u32	*idx = f.m_Indices.data();
		CMersenneTwisterRandomGenerators	gen;
		gen.Seed(1);
		CParticleRandomContext	rc(&gen, nullptr, 0);
		static float	random[256 * 4];
		static SSurfacePCoords	pcs[kSamples];
		static CFloat3	pos[kSamples];
		const bool	positions = state.range(0) != 0;
		for (auto _ : state)
		{
			for (u32 done = 0; done < kSamples; done += 256)
			{
				// Four floats for each of 256 draws, 1024 in all; done is the index of the block's
				// first sample.
				rc.FillRandomFloat(4, TMemoryView<float>(random, 1024), done, 256);
				for (u32 i = 0; i < 256; ++i)
				{
					const float	*r = random + 4 * i;
					// r[0] and r[3] pick the triangle through the table, while r[1] and r[2] place
					// the point inside it.
					const u32	t = table.Sample(r[0], r[3]);
					// The square root spreads points evenly over the triangle instead of crowding
					// them at the first corner. With r[1] = 0.25 and r[2] = 0.5, s is 0.5 and the
					// weights are 0.5, 0.25 and 0.25.
					const float	s = sqrtf(r[1]);
					SSurfacePCoords	&pc = pcs[done + i];
					// The first field holds the position of the triangle's first index, 3 * t, not
					// the triangle number.
					pc = { 3 * t, 1.0f - s, s * r[2] };
					if (positions)
					{
						const float	*a = reinterpret_cast<const float*>(&p[idx[3 * t]]), *b = reinterpret_cast<const float*>(&p[idx[3 * t + 1]]), *c = reinterpret_cast<const float*>(&p[idx[3 * t + 2]]);
						const float	w2 = 1.0f - pc.m_W0 - pc.m_W1;
						pos[done + i] = CFloat3(a[0] * pc.m_W0 + b[0] * pc.m_W1 + c[0] * w2, a[1] * pc.m_W0 + b[1] * pc.m_W1 + c[1] * w2, a[2] * pc.m_W0 + b[2] * pc.m_W1 + c[2] * w2);
					}
				}
			}
			benchmark::DoNotOptimize(pcs);
			benchmark::DoNotOptimize(pos);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kSamples);
	}
	BENCHMARK(BM_SurfaceScalarLoop)->ArgName("position")->Arg(0)->Arg(1);

	void	BM_VolumeSample(benchmark::State &state)
	{
		SFixture	&f = Fixture();
		CMersenneTwisterRandomGenerators	gen;
		gen.Seed(2);
		CParticleRandomContext	rc(&gen, nullptr, 0);
		static CFloat3	pos[kSamples];
		SSamplerQuery	q(&rc, 1);
		q.SetPrimaryView1(SStridedView(pos, kSamples, 12));
		for (auto _ : state)
		{
			VolumeSampler::SampleMesh(*f.m_Mesh, q, nullptr);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kSamples);
	}
	BENCHMARK(BM_VolumeSample);

	// Fixed points shared by both UV benchmarks. Each coordinate is at least 0 and below 1, inside
	// the square the grid's UVs cover; i = 1 gives 919 / 1000 and 44 / 997.
	std::vector<CFloat2>	LookupPoints()
	{
		std::vector<CFloat2>	pts;
		for (u32 i = 0; i < 1024; ++i)
			pts.push_back(CFloat2(float((i * 7919) % 1000) / 1000.0f, float((i * 104729) % 997) / 997.0f));
		return pts;
	}

	void	BM_UVLookup(benchmark::State &state)
	{
		SFixture	&f = Fixture();
		SMeshSamplingSource	src;
		src.m_IndexSize = 4;
		src.m_IndexData = f.m_Indices.data();
		src.m_IndexCount = u32(f.m_Indices.size());
		src.m_Texcoords[0] = SStridedView(f.m_Uvs.data(), u32(f.m_Uvs.size()), 8);
		const std::vector<CFloat2>	pts = LookupPoints();
		alignas(16) static SSurfacePCoords	out[1024];
		for (auto _ : state)
		{
			// The const_cast only satisfies the view's pointer type: the points are the input here
			// and out receives the results.
			SurfaceSampler::UVToPCoords(src, f.m_Accel, 0, SStridedView(out, 1024, 12), SStridedView(const_cast<CFloat2*>(pts.data()), 1024, 8));
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * 1024);
	}
	BENCHMARK(BM_UVLookup);

	// Every triangle tested until one holds the point.
	void	BM_UVBruteForce(benchmark::State &state)
	{
		SFixture	&f = Fixture();
		const std::vector<CFloat2>	pts = LookupPoints();
		const u32	n = u32(f.m_Indices.size() / 3);
		u32	found = 0;
		for (auto _ : state)
		{
			// 16 points per iteration against 1024 in BM_UVLookup, so compare items per second,
			// not time per iteration.
			for (u32 i = 0; i < 16; ++i)
			{
				const CFloat2	&pt = pts[i];
				for (u32 t = 0; t < n; ++t)
				{
					const CFloat2	&a = f.m_Uvs[f.m_Indices[3 * t]], &b = f.m_Uvs[f.m_Indices[3 * t + 1]], &c = f.m_Uvs[f.m_Indices[3 * t + 2]];
					// Twice the signed UV area of the triangle. No grid triangle is degenerate in
					// UV space, so the divisions below are by a nonzero value.
					const float	d = (b.y() - c.y()) * (a.x() - c.x()) + (c.x() - b.x()) * (a.y() - c.y());
					const float	l0 = ((b.y() - c.y()) * (pt.x() - c.x()) + (c.x() - b.x()) * (pt.y() - c.y())) / d;
					const float	l1 = ((c.y() - a.y()) * (pt.x() - c.x()) + (a.x() - c.x()) * (pt.y() - c.y())) / d;
					// The limits are inclusive: a point on a shared edge goes to the triangle that
					// comes first in the index list.
					if (l0 >= 0.0f && l1 >= 0.0f && l0 + l1 <= 1.0f)
					{
						// Adds up triangle numbers, not hits; the sum exists to keep the scan from
						// being optimized away.
						found += t;
						break;
					}
				}
			}
		}
		benchmark::DoNotOptimize(found);
		state.SetItemsProcessed(state.iterations() * 16);
	}
	BENCHMARK(BM_UVBruteForce);
}
