// Mesh shape and mesh collection: surface positions through the shape on a
// ~100k-triangle grid against the sampler called directly (scale 1, and
// scale (2, 1, 1) on the four-lane rescale and on its one-by-one twin); a
// collection of four quarter grids against the whole grid; Project and
// DistanceField of 1M points on a ~10k-triangle sphere; packets of 128 rays
// through the shape against a scalar loop over every triangle.
#include "ge_shape_mesh.h"
#include "ge_shape_mesh_collection.h"
#include "ge_revududuzu.h"
#include "eu_particle_random.h"
#include "kr_kernel.h"
#include "kr_random_generators.h"
#include "mt_vector_ops.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr u32	kSamples = 4096;

	// Builds an n x n cell grid whose lower corner sits at (x0, y0). Heights come from the shifted
	// coordinates gx and gy, so a quarter grid reproduces exactly the matching part of the full
	// one, border vertices included.
	PMeshNew	Grid(u32 n, u32 x0, u32 y0)
	{
		const u32	codes[2] = { 0x11E, 0x21E };
		SMeshStreams	s(4, CMeshIStream::TriangleList, TMemoryView<const u32>(codes, 2), false);
		s.m_VStream.Resize((n + 1) * (n + 1));
		TStridedMemoryView<u8>	p = s.BuiltinStream(VertexSemantic_Position, SVertexDeclaration::Format_F32x3);
		TStridedMemoryView<u8>	nr = s.BuiltinStream(VertexSemantic_Normal, SVertexDeclaration::Format_F32x3);
		std::vector<u32>	idx;
		for (u32 y = 0, v = 0; y <= n; ++y)
			for (u32 x = 0; x <= n; ++x, ++v)
			{
				const u32	gx = x + x0, gy = y + y0;
				const float	pos[3] = { float(gx), float(gy), 0.3f * float((gx * 7 + gy * 13) % 5) };
				// One unit-length normal for every vertex (0.36 + 0.64 = 1); it does not follow
				// the slope of the surface.
				const float	up[3] = { 0.0f, 0.6f, 0.8f };
				memcpy(&p[v], pos, 12);
				memcpy(&nr[v], up, 12);
			}
		for (u32 y = 0; y < n; ++y)
			for (u32 x = 0; x < n; ++x)
			{
				const u32	a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
				idx.insert(idx.end(), { a, b, c, b, d, c });
			}
		s.m_IStream.AppendIndices(idx.data(), u32(idx.size()), 0, CMeshIStream::TriangleList);
		PMeshNew	m(Mem::New<CMeshNew>(s));
		// Prepared before any timing, since mode 0 of BM_MeshShapeSurface hands SurfaceTable()
		// straight to the sampler.
		m->EnsureSurfaceSamplingStructs(false);
		return m;
	}

	// Unit sphere with y as its axis. Each ring has segments vertices and the last segment wraps
	// to the first, so the seam has no duplicates, while each pole is a whole row of coincident
	// vertices. 50 rings and 100 segments give 5,100 vertices.
	PMeshNew	Sphere(u32 rings, u32 segments)
	{
		const u32	codes[1] = { 0x11E };
		SMeshStreams	s(4, CMeshIStream::TriangleList, TMemoryView<const u32>(codes, 1), false);
		std::vector<CFloat3>	pos;
		std::vector<u32>		idx;
		for (u32 r = 0; r <= rings; ++r)
			for (u32 k = 0; k < segments; ++k)
			{
				const float	th = 3.14159265f * float(r) / float(rings), ph = 6.2831853f * float(k) / float(segments);
				pos.push_back(CFloat3(sinf(th) * cosf(ph), cosf(th), sinf(th) * sinf(ph)));
			}
		for (u32 r = 0; r < rings; ++r)
			for (u32 k = 0; k < segments; ++k)
			{
				// The modulo closes the ring: with 100 segments, k = 99 takes b from k = 0 of the
				// same ring.
				const u32	a = r * segments + k, b = r * segments + (k + 1) % segments, c = a + segments, d = b + segments;
				// On the first ring a and b are both the north pole, so this triangle would have
				// no area.
				if (r != 0)
					idx.insert(idx.end(), { a, b, c });
				// Likewise c and d coincide at the south pole. Leaving out one triangle per
				// segment at each end gives 2 x 100 x 50 - 200 = 9,800.
				if (r + 1 != rings)
					idx.insert(idx.end(), { b, d, c });
			}
		s.m_VStream.Resize(u32(pos.size()));
		TStridedMemoryView<u8>	p = s.BuiltinStream(VertexSemantic_Position, SVertexDeclaration::Format_F32x3);
		for (u32 i = 0; i < p.Count(); ++i)
			memcpy(&p[i], pos[i].Data(), 12);
		s.m_IStream.AppendIndices(idx.data(), u32(idx.size()), 0, CMeshIStream::TriangleList);
		PMeshNew	m(Mem::New<CMeshNew>(s));
		// The sphere serves the ray and point-query benchmarks; its structures are built here so
		// that their timings hold queries alone.
		m->SetupRuntimeStructs(false, true);
		m->SetupProjectionAccel();
		return m;
	}

	// Meshes shared by the benchmarks below. The constructor starts the kernel and both modules
	// before it creates the first mesh, and that order has to stay.
	struct SFixture
	{
		PMeshNew	m_Grid;
		PMeshNew	m_Quarters[4];
		PMeshNew	m_Sphere;

		SFixture()
		{
			CQWKernelBase::Config	config;
			config.m_LogListenersSetup = [](void *) {};
			Kernel::Startup(config);
			Revududuzu::MeshModule().Startup(CQWRevududuzuBase::Config());
			Revududuzu::MeshKdTreeModule().Startup(CQWRevududuzuBase::Config());
			m_Grid = Grid(224, 0, 0);
			for (u32 q = 0; q < 4; ++q)
				m_Quarters[q] = Grid(112, 112 * (q & 1), 112 * (q >> 1));
			m_Sphere = Sphere(50, 100);		// 9,800 triangles
		}
	};
	SFixture	&Fixture() { static SFixture f; return f; }

	// 0 sampler direct, 1 shape at scale 1, 2 shape at (2, 1, 1) aligned,
	// 3 the same 4 bytes off (one by one).
	void	BM_MeshShapeSurface(benchmark::State &state)
	{
		SFixture	&f = Fixture();
		const u32	mode = u32(state.range(0));
		const u32	kind = u32(state.range(1));
		// Modes 0 and 1 use the same unscaled shape; mode 0 only borrows its sampling view and
		// skips the shape's own SampleSurface.
		CShapeDescriptor_Mesh	shape(f.m_Grid.Get(), mode >= 2 ? CFloat3(2, 1, 1) : CFloat3(1.0f), 1, 0, 0);
		CMersenneTwisterRandomGenerators	gen;
		gen.Seed(1);
		CParticleRandomContext	rc(&gen, nullptr, 0);
		// 64 spare bytes cover the worst case of 15 bytes of alignment plus the 4-byte offset of
		// mode 3.
		static std::vector<u8>	storage(kSamples * 12 + 64);
		// Rounds up to a multiple of 16: an address ending in 0x08 moves to the next one ending in
		// 0x10. Mode 3 then steps 4 bytes off, still aligned for a float but no longer for four
		// lanes.
		u8	*out = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(storage.data()) + 15) & ~uintptr_t(15)) + (mode == 3 ? 4 : 0);
		SSamplerQuery	q(&rc, 1);
		q.SetIndexedView(SStridedView(out, kSamples, 12), kind);
		q.m_FirstIndex = q.m_SecondIndex = 0;
		const CFloat4x4	identity = CFloat4x4::Identity();
		for (auto _ : state)
		{
			if (mode == 0)
				SurfaceSampler::Sample(shape.m_SamplingView, f.m_Grid->SurfaceTable(), q);
			else
				shape.SampleSurface(identity, q);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kSamples);
	}
	BENCHMARK(BM_MeshShapeSurface)->ArgNames({ "mode", "kind" })
		->Args({ 0, 1 })->Args({ 1, 1 })->Args({ 2, 1 })->Args({ 3, 1 })->Args({ 0, 2 })->Args({ 2, 2 })->Args({ 3, 2 });

	// 0 one mesh, 1 a collection of its four quarters (area weights).
	void	BM_CollectionSurface(benchmark::State &state)
	{
		SFixture	&f = Fixture();
		// Both cases go through a collection, even the single grid, so the difference shows the
		// cost of having four shapes rather than that of the collection itself.
		PShapeDescriptor_MeshCollection	c(Mem::New<CShapeDescriptor_MeshCollection>());
		if (state.range(0) == 0)
			c->AddShape(Mem::New<CShapeDescriptor_Mesh>(f.m_Grid.Get(), CFloat3(1.0f), 1u, 0u, 0u));
		else
			for (u32 i = 0; i < 4; ++i)
				c->AddShape(Mem::New<CShapeDescriptor_Mesh>(f.m_Quarters[i].Get(), CFloat3(1.0f), 1u, 0u, 0u));
		// Shapes and weight mode are set before Finalize, and sampling comes after it. With area
		// weights the quarters share the samples as the whole grid would, since their surfaces add
		// up to the same one.
		c->SetWeightMode(CShapeDescriptor_MeshCollection::WeightMode_Surface);
		c->Finalize();
		CMersenneTwisterRandomGenerators	gen;
		gen.Seed(1);
		CParticleRandomContext	rc(&gen, nullptr, 0);
		alignas(16) static CFloat3	out[kSamples];
		SSamplerQuery	q(&rc, 1);
		q.SetIndexedView(SStridedView(out, kSamples, 12), ShapeSample_Position);
		const CFloat4x4	identity = CFloat4x4::Identity();
		for (auto _ : state)
		{
			c->SampleSurface(identity, q);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kSamples);
	}
	BENCHMARK(BM_CollectionSurface)->ArgName("quarters")->Arg(0)->Arg(1);

	// 0 Project, 1 DistanceField, 1M points around the unit sphere.
	void	BM_MeshShapePointQuery(benchmark::State &state)
	{
		SFixture	&f = Fixture();
		CShapeDescriptor_Mesh	shape(f.m_Sphere.Get(), CFloat3(1.0f), 1, 0, 0);
		constexpr u32	kPoints = 1u << 20;
		static std::vector<CFloat3>	pts;
		static std::vector<CFloat4>	proj(kPoints);
		static std::vector<float>	dist(kPoints);
		// The points are made once and reused by later runs, so Project and DistanceField see
		// identical input. They fill a cube from -1.5 to 1.5, which puts them both inside and
		// outside the sphere.
		if (pts.empty())
		{
			CMersenneTwisterRandomGenerators	gen;
			gen.Seed(3);
			for (u32 i = 0; i < kPoints; ++i)
				pts.push_back(CFloat3(gen.RandomFloat(-1.5f, 1.5f), gen.RandomFloat(-1.5f, 1.5f), gen.RandomFloat(-1.5f, 1.5f)));
		}
		const CFloat4x4	identity = CFloat4x4::Identity();
		for (auto _ : state)
		{
			if (state.range(0) == 0)
				shape.Project(identity, TStridedMemoryView<const CFloat3>(pts.data(), kPoints, 12), TStridedMemoryView<CFloat4>(proj.data(), kPoints, 16));
			else
				shape.DistanceField(identity, TStridedMemoryView<const CFloat3>(pts.data(), kPoints, 12), TStridedMemoryView<float>(dist.data(), kPoints, 4));
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kPoints);
	}
	BENCHMARK(BM_MeshShapePointQuery)->ArgName("distance")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

	// 128 seeded rays that start at distance 3 from the centre and aim at points in a cube of
	// half-size 0.7. The cube's corners lie about 1.21 from the centre, outside the sphere, so
	// some rays can miss.
	struct SPacket
	{
		alignas(16) CFloat4	m_O[128];
		alignas(16) CFloat4	m_D[128];
		alignas(16) float	m_T[128];
		u64					m_Objects[128];

		SPacket()
		{
			CMersenneTwisterRandomGenerators	gen;
			gen.Seed(5);
			for (u32 i = 0; i < 128; ++i)
			{
				const CFloat3	from = CFloat3(gen.RandomFloat(-1, 1), gen.RandomFloat(-1, 1), gen.RandomFloat(-1, 1)).Normalized() * 3.0f;
				const CFloat3	to(gen.RandomFloat(-0.7f, 0.7f), gen.RandomFloat(-0.7f, 0.7f), gen.RandomFloat(-0.7f, 0.7f));
				m_O[i] = CFloat4(from, 1.0f);
				// w is the ray length. The far side of the unit sphere is at most 4 away from an
				// origin, so 10 reaches past it.
				m_D[i] = CFloat4((to - from).Normalized(), 10.0f);
			}
		}
	};

	// 0 the shape's packet trace, 1 a scalar Moller-Trumbore loop over every triangle.
	void	BM_MeshShapeRays(benchmark::State &state)
	{
		SFixture	&f = Fixture();
		CShapeDescriptor_Mesh	shape(f.m_Sphere.Get(), CFloat3(1.0f), 1, 0, 0);
		SPacket	pk;
		const SMeshStreams	&s = f.m_Sphere->Streams();
		const TStridedMemoryView<const u8>	pos = s.BuiltinStream(VertexSemantic_Position, SVertexDeclaration::Format_F32x3);
		const u32	triCount = s.m_IStream.Count() / 3;
		const CFloat4x4	identity = CFloat4x4::Identity();
		u64	hits = 0;
		for (auto _ : state)
		{
			// Each iteration starts again from the full ray length; the distances still hold the
			// previous iteration's hits, which would cut the rays short.
			for (u32 i = 0; i < 128; ++i)
				pk.m_T[i] = 10.0f;
			if (state.range(0) == 0)
			{
				SRayPacket	p;
				p.Build(TMemoryView<const CFloat4>(pk.m_O, 128), TMemoryView<const CFloat4>(pk.m_D, 128), TMemoryView<const u32>());
				SRayTraceResults	r;
				r.m_Count = 128;
				// The distances serve as input and output: they hold the ray length on entry, as
				// set above, and the hit distance afterwards.
				r.m_Distances = pk.m_T;
				r.m_SecondTags = pk.m_Objects;
				shape.RayTracePacket(identity, p, r);
			}
			else
			{
				for (u32 i = 0; i < 128; ++i)
				{
					const CFloat3	o = pk.m_O[i].xyzRef(), d = pk.m_D[i].xyzRef();
					float	best = pk.m_T[i];
					for (u32 t = 0; t < triCount; ++t)
					{
						CFloat3	v[3];
						for (u32 k = 0; k < 3; ++k)
							memcpy(&v[k], &pos[s.m_IStream.Index(3 * t + k)], 12);
						const CFloat3	e1 = v[1] - v[0], e2 = v[2] - v[0], pv = Cross(d, e2);
						const float	det = Dot(e1, pv);
						// Positive only when the ray meets the front of the triangle, which on
						// this sphere faces outward. Back faces, edge-on triangles and near-zero
						// determinants are skipped, which also protects the division below.
						if (det <= 1e-12f)
							continue;
						const float	inv = 1.0f / det;
						const CFloat3	tv = o - v[0];
						// u is the weight of v[1]. Testing it here avoids the second cross product
						// for most triangles a ray does not meet.
						const float	u = Dot(tv, pv) * inv;
						if (u < 0.0f || u > 1.0f)
							continue;
						const CFloat3	qv = Cross(tv, e1);
						// w is the weight of v[2]; v[0] gets what is left, so u + w may not exceed
						// 1.
						const float	w = Dot(d, qv) * inv;
						if (w < 0.0f || u + w > 1.0f)
							continue;
						const float	tt = Dot(e2, qv) * inv;
						// Drops hits behind the origin and keeps the nearest one, starting from
						// the ray length in best.
						if (tt >= 0.0f && tt < best)
							best = tt;
					}
					pk.m_T[i] = best;
				}
			}
			// A distance still at 10 means a miss. The count runs inside the timed loop in both
			// modes, so it adds the same work to each.
			for (u32 i = 0; i < 128; ++i)
				hits += pk.m_T[i] < 10.0f ? 1 : 0;
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * 128);
		// Both modes trace the same seeded rays, so their rates can be compared as a check that
		// they agree.
		state.counters["hit_rate"] = double(hits) / double(state.iterations() * 128);
	}
	BENCHMARK(BM_MeshShapeRays)->ArgName("bruteforce")->Arg(0)->Arg(1);
}
