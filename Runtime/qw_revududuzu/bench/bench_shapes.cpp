// Shapes against their own scalar paths: sampling pages of 1k particles
// (aligned packed output = four-wide body, output 4 bytes off = the counted
// one-by-one loop), point queries over 1M points (packed aligned against
// stride 16), packets of 128 rays (groups of four against packets of three,
// which run the one-at-a-time path), and the sine/cosine arrays against a
// std::sin / std::cos loop. Spawning from one PCoords draw (sphere, shell,
// ellipsoid, capsule) compares aligned outputs against outputs 4 bytes off.
#include "ge_shape_box.h"
#include "ge_shape_cylinder.h"
#include "ge_shape_cone.h"
#include "ge_shape_sphere.h"
#include "ge_shape_ellipsoid.h"
#include "ge_shape_capsule.h"
#include "ge_simd_sincos.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Byte buffer whose data starts a chosen number of bytes after a 16-byte boundary. m_Data
	// points into m_Storage, so a copy of the struct would still point at the original's memory.
	struct SBuffer
	{
		std::vector<u8>	m_Storage;
		u8				*m_Data;
		SBuffer(u64 bytes, u32 offset) : m_Storage(bytes + 64)
		{
			// Rounding up costs at most 15 bytes and the callers' offset is 0 or 4, so the 64
			// spare bytes are enough.
			m_Data = reinterpret_cast<u8*>((reinterpret_cast<ureg>(m_Storage.data()) + 15) & ~ureg(15)) + offset;
		}
	};

	// A random context with one generator per particle of the page.
	struct SLanes
	{
		// The context is built on a pointer into this array, so the vector must keep its size once
		// the constructor has run.
		std::vector<u32>		m_States;
		CParticleRandomContext	m_Context;
		explicit SLanes(u32 n) : m_States(n)
		{
			// The multiplier is odd, so the products differ for every i even after wrapping at 32
			// bits: particle 0 gets 0, particle 1 gets 2654435761 and particle 2 gets 1013904226.
			for (u32 i = 0; i < n; ++i)
				m_States[i] = i * 2654435761u;
			// No shared generator is passed; the random numbers come from the per-particle states.
			m_Context = CParticleRandomContext(nullptr, m_States.data(), n);
		}
	};

	// The numbers are the first value in the Args lists at the end, apart from BM_SinCos. Anything
	// outside 0 to 5 yields the capsule, registered as 6.
	std::unique_ptr<CShapeDescriptor>	MakeShape(int kind)
	{
		switch (kind)
		{
		case 0:		return std::make_unique<CShapeDescriptor_Box>(CFloat3(1.0f, 2.0f, 3.0f));
		case 1:		return std::make_unique<CShapeDescriptor_Cylinder>(1.0f, 2.0f, 0.25f);
		case 2:		return std::make_unique<CShapeDescriptor_Cone>(1.0f, 2.0f);
		case 3:		return std::make_unique<CShapeDescriptor_Sphere>(1.0f, 0.0f);
		case 4:		return std::make_unique<CShapeDescriptor_Sphere>(1.0f, 0.5f);
		case 5:		return std::make_unique<CShapeDescriptor_Ellipsoid>(CFloat3(1.0f, 2.0f, 0.5f), 1.0f, 0.0f, 1.0f);
		default:	return std::make_unique<CShapeDescriptor_Capsule>(1.0f, 2.0f, 0.0f);
		}
	}

	// range(0): shape (0 box, 1 cylinder, 2 cone); range(1): 0 surface, 1 volume;
	// range(2): 0 fast, 1 scalar.
	void	BM_SamplePositions(benchmark::State &state)
	{
		constexpr u32	kPage = 1024;
		const auto		shape = MakeShape(int(state.range(0)));
		const bool		volume = state.range(1) != 0;
		// The 4-byte shift is what sends the shape to its one-by-one loop; the work asked for is
		// otherwise the same.
		SBuffer			out(kPage * 12, state.range(2) != 0 ? 4 : 0);
		SLanes			lanes(kPage);
		CParticleRandomContext	&rc = lanes.m_Context;
		const CFloat4x4	t = CFloat4x4::Identity();
		for (auto _ : state)
		{
			// The query is rebuilt on each pass, so its setup is part of the measured time, small
			// against 1024 samples.
			SSamplerQuery	q(&rc, 0);
			q.SetIndexedView(SStridedView(out.m_Data, kPage, 12), ShapeSample_Position);
			benchmark::DoNotOptimize(volume ? shape->SampleVolume(t, q) : shape->SampleSurface(t, q));
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(int64_t(state.iterations()) * kPage);
	}

	// Spawn on a shape: one PCoords draw, then Position and Normal from it, on
	// pages of 1k. range(0): shape (3 sphere, 4 shell, 5 ellipsoid, 6 capsule);
	// range(1): 0 surface, 1 volume; range(2): 0 fast, 1 scalar (outputs 4 bytes off).
	void	BM_SpawnFromPCoords(benchmark::State &state)
	{
		constexpr u32	kPage = 1024;
		const auto		shape = MakeShape(int(state.range(0)));
		const bool		volume = state.range(1) != 0;
		const u32		off = state.range(2) != 0 ? 4 : 0;
		// The PCoords buffer stays aligned in both variants. Only the position and normal outputs
		// move, so the drawing step costs the same and the difference comes from the evaluation.
		SBuffer			pc(kPage * 12, 0), pos(kPage * 12, off), nrm(kPage * 12, off);
		SLanes			lanes(kPage);
		CParticleRandomContext	&rc = lanes.m_Context;
		const CFloat4x4	t = CFloat4x4::Identity();
		for (auto _ : state)
		{
			SSamplerQuery	q(&rc, 0);
			// The first query draws the PCoords, inside the timed loop, so every iteration works
			// from a fresh write of them.
			q.SetIndexedView(SStridedView(pc.m_Data, kPage, 12), ShapeSample_PCoords);
			volume ? shape->SampleVolume(t, q) : shape->SampleSurface(t, q);
			for (u32 kind : { u32(ShapeSample_Position), u32(ShapeSample_Normal) })
			{
				SSamplerQuery	e(&rc, 0);
				e.SetIndexedView(SStridedView(kind == ShapeSample_Position ? pos.m_Data : nrm.m_Data, kPage, 12), kind);
				// Handing the PCoords over as the secondary view makes position and normal
				// describe the same surface or volume point, instead of two separate draws.
				e.m_SecondaryView = SStridedView(pc.m_Data, kPage, 12);
				benchmark::DoNotOptimize(volume ? shape->SampleVolume(t, e) : shape->SampleSurface(t, e));
			}
			benchmark::ClobberMemory();
		}
		// One item is one spawned particle, which stands for three outputs: PCoords, position and
		// normal.
		state.SetItemsProcessed(int64_t(state.iterations()) * kPage);
	}

	constexpr u32	kPoints = 1u << 20;

	// range(0): shape (0 box, 1 cylinder); range(1): 0 Contains, 1 DistanceField;
	// range(2): 0 fast (packed), 1 scalar (stride 16).
	void	BM_PointQuery(benchmark::State &state)
	{
		const auto	shape = MakeShape(int(state.range(0)));
		// 12 is tightly packed; 16 leaves 4 unused bytes after each point, which keeps the shape
		// off its packed path.
		const u32	stride = state.range(2) != 0 ? 16 : 12;
		// The output takes 4 bytes per point in either mode: a u32 for Contains, a float for
		// DistanceField.
		SBuffer		pos(u64(kPoints) * stride, 0), out(u64(kPoints) * 4, 0);
		for (u32 i = 0; i < kPoints; ++i)
		{
			float	*p = reinterpret_cast<float*>(pos.m_Data + u64(i) * stride);
			// The three moduli are different primes, so a combination comes back only after 97 x
			// 89 x 83 = 716,539 points. x runs from -1.5 to 1.38, y from -2.2 to 2.2 and z from
			// -1.6 to 1.68.
			p[0] = float(i % 97) * 0.03f - 1.5f;
			p[1] = float(i % 89) * 0.05f - 2.2f;
			p[2] = float(i % 83) * 0.04f - 1.6f;
		}
		const TStridedMemoryView<const CFloat3>	in(reinterpret_cast<const CFloat3*>(pos.m_Data), kPoints, stride);
		const CFloat4x4	t = CFloat4x4::Identity();
		for (auto _ : state)
		{
			if (state.range(1) == 0)
				shape->Contains(t, in, TStridedMemoryView<u32>(reinterpret_cast<u32*>(out.m_Data), kPoints));
			else
				shape->DistanceField(t, in, TStridedMemoryView<float>(reinterpret_cast<float*>(out.m_Data), kPoints));
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
	}

	// range(0): shape (0 box, 1 cylinder); range(1): 0 packets of 128, 1 packets of 3.
	void	BM_RayTrace(benchmark::State &state)
	{
		constexpr u32	kRays = 128;
		const auto		shape = MakeShape(int(state.range(0)));
		alignas(16) static CFloat4	origins[kRays], dirs[kRays], normals[kRays];
		alignas(16) static float	dist[kRays];
		alignas(16) static CUint4	pcs[kRays];
		static u64					objects[kRays];
		for (u32 i = 0; i < kRays; ++i)
		{
			// Origins form a 16 x 8 grid on the plane x = 5, with y from -0.8 to 0.7 and z from
			// -0.4 to 0.3. The rays run towards -x with a slight spread.
			origins[i] = CFloat4(5.0f, float(i % 16) * 0.1f - 0.8f, float(i / 16) * 0.1f - 0.4f, 1.0f);
			const CFloat3	d = CFloat3(-1.0f, 0.01f * float(i % 7), 0.02f * float(i % 5)).Normalized();
			dirs[i] = CFloat4(d, 100.0f);		// w: the ray length
		}
		// Packets of three never fill a group of four, which keeps the tracer on its one-at-a-time
		// path.
		const u32		step = state.range(1) != 0 ? 3 : kRays;
		const CFloat4x4	t = CFloat4x4::Identity();
		for (auto _ : state)
		{
			// The distances go in as the ray length and come back as hits, so they are restored to
			// match the w of dirs before each pass.
			for (u32 i = 0; i < kRays; ++i)
				dist[i] = 100.0f;
			for (u32 first = 0; first < kRays; first += step)
			{
				// The last packet takes what remains: 128 rays in steps of three make 42 full
				// packets and one of two.
				const u32	n = kRays - first < step ? kRays - first : step;
				SRayPacket	p;
				p.Setup(CAABB(), TMemoryView<const CFloat4>(origins + first, n), TMemoryView<const CFloat4>(dirs + first, n), TMemoryView<const u32>());
				SRayTraceResults	r;
				r.m_Count = n;
				// Result pointers move along with the rays, so each packet writes to its own slots
				// and a pass fills the same arrays for either packet size.
				r.m_Distances = dist + first;
				r.m_Normals = normals + first;
				r.m_PCoords = pcs + first;
				r.m_SecondTags = objects + first;
				shape->RayTracePacket(t, p, r);
			}
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(int64_t(state.iterations()) * kRays);
	}

	// range(0): count; range(1): 0 SIMD::SinCos, 1 std::sin / std::cos.
	void	BM_SinCos(benchmark::State &state)
	{
		const u32	n = u32(state.range(0));
		SBuffer		a(u64(n) * 4, 0), s(u64(n) * 4, 0), c(u64(n) * 4, 0);
		float		*angles = reinterpret_cast<float*>(a.m_Data), *sines = reinterpret_cast<float*>(s.m_Data), *cosines = reinterpret_cast<float*>(c.m_Data);
		// Angles run from -6 to about 6.29 in 1000 steps, close to a full turn on each side of
		// zero, then repeat.
		for (u32 i = 0; i < n; ++i)
			angles[i] = float(i % 1000) * 0.0123f - 6.0f;
		for (auto _ : state)
		{
			// The choice is made once per pass over the array, so it adds nothing to the cost per
			// element.
			if (state.range(1) == 0)
				SIMD::SinCos(angles, sines, cosines, n);
			else
				for (u32 i = 0; i < n; ++i)
				{
					sines[i] = std::sin(angles[i]);
					cosines[i] = std::cos(angles[i]);
				}
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(int64_t(state.iterations()) * n);
	}
}

// The box's surface is registered in the fast form only; the other pairs have a scalar twin.
BENCHMARK(BM_SamplePositions)->ArgNames({ "shape", "volume", "scalar" })
	->Args({ 0, 0, 0 })
	->Args({ 0, 1, 0 })->Args({ 0, 1, 1 })
	->Args({ 1, 0, 0 })->Args({ 1, 0, 1 })->Args({ 1, 1, 0 })->Args({ 1, 1, 1 })
	->Args({ 2, 0, 0 })->Args({ 2, 0, 1 })->Args({ 2, 1, 0 })->Args({ 2, 1, 1 });
BENCHMARK(BM_SpawnFromPCoords)->ArgNames({ "shape", "volume", "scalar" })
	->Args({ 3, 0, 0 })->Args({ 3, 0, 1 })->Args({ 3, 1, 0 })->Args({ 3, 1, 1 })
	->Args({ 4, 0, 0 })->Args({ 4, 0, 1 })->Args({ 4, 1, 0 })->Args({ 4, 1, 1 })
	->Args({ 5, 0, 0 })->Args({ 5, 0, 1 })->Args({ 5, 1, 0 })->Args({ 5, 1, 1 })
	->Args({ 6, 0, 0 })->Args({ 6, 0, 1 })->Args({ 6, 1, 0 })->Args({ 6, 1, 1 });
// Besides the box and cylinder, the solid sphere (3) and the capsule (6) run here and in
// BM_RayTrace.
BENCHMARK(BM_PointQuery)->ArgNames({ "shape", "distance", "scalar" })
	->Args({ 0, 0, 0 })->Args({ 0, 0, 1 })->Args({ 0, 1, 0 })->Args({ 0, 1, 1 })
	->Args({ 1, 0, 0 })->Args({ 1, 0, 1 })->Args({ 1, 1, 0 })->Args({ 1, 1, 1 })
	->Args({ 3, 0, 0 })->Args({ 3, 0, 1 })->Args({ 3, 1, 0 })->Args({ 3, 1, 1 })
	->Args({ 6, 0, 0 })->Args({ 6, 0, 1 })->Args({ 6, 1, 0 })->Args({ 6, 1, 1 });
BENCHMARK(BM_RayTrace)->ArgNames({ "shape", "scalar" })->Args({ 0, 0 })->Args({ 0, 1 })->Args({ 1, 0 })->Args({ 1, 1 })->Args({ 3, 0 })->Args({ 3, 1 })->Args({ 6, 0 })->Args({ 6, 1 });
// 256 angles take 1 KB per array and show the arithmetic cost; 1 << 20 take 4 MB per array, so
// memory traffic weighs in too.
BENCHMARK(BM_SinCos)->ArgNames({ "count", "std" })->Args({ 256, 0 })->Args({ 256, 1 })->Args({ 1 << 20, 0 })->Args({ 1 << 20, 1 });
