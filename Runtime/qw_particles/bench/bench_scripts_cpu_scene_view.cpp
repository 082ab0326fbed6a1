// The scene's ray packets and two view queries over 1024 lanes, each
// against its plain loop in the same binary:
// - scene.intersect against the test scene, per ray, against calling the
//   scene's one-ray test lane by lane (the packet overhead);
// - view.project and view.isVisibleSphere against a scalar loop of the same
//   arithmetic per lane.
#include "ps_scripts_cpu_scene.h"
#include "ps_scripts_cpu_view.h"

#include "ps_mediums.h"
#include "ps_updater_cpu_eval_contexts.h"
#include "scene_fakes.h"

#include "bench_kernel_boot.h"
#include "kr_caps_cpu.h"
#include "kr_mem.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace Flarewisp;
namespace CPUFn = Flarewisp::ParticleScript::CPU;

namespace
{
	// Both fixtures below are sized by it, and the item counts are iterations times kLanes, so the
	// reported rate is lanes per second for packet and plain loop alike.
	constexpr u32	kLanes = 1024;

	// One ray per lane for both intersect benchmarks. Origins and directions are packed triples (a
	// 12-byte stride); every ray has length 50 and the same all-ones mask, so lanes differ only by
	// origin and direction.
	struct SRays
	{
		SRays() : m_O(3 * kLanes), m_D(3 * kLanes), m_L(kLanes, 50.0f), m_Mask(kLanes, -1), m_Out(kLanes)
		{
			for (u32 i = 0; i < kLanes; ++i)
			{
				// The origins lie on a circle of radius 0.8 around the z axis at heights 2 to 6.
				// Lane 0 has a = 0, so it starts at (0.8, 0, 2) with direction (0, 0.05, -1). The
				// directions are not normalised, but their length stays within about 0.3% of 1.
				const float	a = float(i) * 0.37f;
				m_O[3 * i] = std::cos(a) * 0.8f;
				m_O[3 * i + 1] = std::sin(a) * 0.8f;
				m_O[3 * i + 2] = 2.0f + float(i % 5);
				m_D[3 * i] = 0.05f * std::sin(a * 3.0f);
				m_D[3 * i + 1] = 0.05f * std::cos(a * 2.0f);
				m_D[3 * i + 2] = (i % 2) != 0 ? 1.0f : -1.0f;		// half towards the sphere, half down to the plane
			}
		}
		std::vector<float>		m_O, m_D, m_L;
		std::vector<s32>		m_Mask;
		std::vector<CFloat4>	m_Out;
	};

	void	BM_SceneIntersectPacket(benchmark::State &state)
	{
		QwBench::BootKernel();
		SRays						r;
		SceneFakes::CPlaneSphereScene	scene;
		scene.m_Record = false;
		CParticleEvaluationContext	eval;
		CParticleContextScene		ctx;
		ctx.m_EvalContext = &eval;
		ctx.m_Scene = &scene;
		for (auto _ : state)
		{
			// The strides are in bytes and follow the fixture's layout: 16 for the CFloat4
			// results, 12 for the triples, 4 for the lengths and masks.
			CPUFn::_FnParticleSceneIntersect(TStridedMemoryView<float>(&r.m_Out[0].x(), kLanes, 16), CPUFn::TFloatStream(r.m_O.data(), kLanes, 12),
											 CPUFn::TFloatStream(r.m_D.data(), kLanes, 12), CPUFn::TFloatStream(r.m_L.data(), kLanes, 4),
											 CPUFn::TIntStream(r.m_Mask.data(), kLanes, 4), 0, &ctx);
			benchmark::DoNotOptimize(r.m_Out.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_SceneIntersectPacket);

	// The scene's one-ray test per lane, results written as the packet's are.
	void	BM_SceneIntersectOneRayLoop(benchmark::State &state)
	{
		SRays						r;
		SceneFakes::CPlaneSphereScene	scene;
		for (auto _ : state)
		{
			for (u32 i = 0; i < kLanes; ++i)
			{
				// These three are filled by TraceOne and read only when it returns true; the
				// surface is dropped, as the result has room for the normal and the distance
				// alone.
				float	dist;
				CFloat3	normal;
				u32		surface;
				const CFloat3	o(r.m_O[3 * i], r.m_O[3 * i + 1], r.m_O[3 * i + 2]);
				const CFloat3	d(r.m_D[3 * i], r.m_D[3 * i + 1], r.m_D[3 * i + 2]);
				// A miss still writes the whole lane, normal (1, 0, 0) at infinite distance, so no
				// result of the previous iteration stays behind.
				if (SceneFakes::CPlaneSphereScene::TraceOne(o, d, r.m_L[i], 0.0f, scene.m_SphereCenter, scene.m_SphereRadius, dist, normal, surface))
					r.m_Out[i] = CFloat4(normal, dist);
				else
					r.m_Out[i] = CFloat4(1.0f, 0.0f, 0.0f, INFINITY);
			}
			benchmark::DoNotOptimize(r.m_Out.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_SceneIntersectOneRayLoop);

	// Shared input of the project and visibility benchmarks: one view, 1024 points, and a single
	// index and radius read by every lane through a stride of 0. m_Out has four floats per lane,
	// of which projection uses three and visibility one, reinterpreted as s32.
	struct SViews
	{
		SViews() : m_P(3 * kLanes), m_Out(4 * kLanes)
		{
			// The kernel has to be up before Mem::New makes the collection, so this stands first
			// in the body.
			QwBench::BootKernel();
			m_Collection = Mem::New<CParticleMediumCollection>();
			SCollectionView	v;
			for (u32 r = 0; r < 4; ++r)
				for (u32 c = 0; c < 4; ++c)
					v.m_ViewProj[r][c] = 0.1f * float(r * 4 + c) + (r == c ? 1.0f : 0.0f);
			// Replaces the 1.1 the loop wrote here. With it the divisor of a point is 0.3x + 0.7y
			// - z + 2.5, which differs per lane, so the perspective divide is real work.
			v.m_ViewProj[2][3] = -1.0f;
			// Planes 3 to 5 repeat planes 0 to 2: the normals are +x, +y and +z, each with offset
			// 2. With the radius of 0.5 a sphere passes when all its coordinates are at least
			// -2.5. The points below range over -3 to 3, so both outcomes occur.
			for (u32 k = 0; k < 6; ++k)
				v.m_FrustumPlanes[k] = CFloat4(k % 3 == 0 ? 1.0f : 0.0f, k % 3 == 1 ? 1.0f : 0.0f, k % 3 == 2 ? 1.0f : 0.0f, 2.0f);
			*m_Collection->View(m_Collection->AddView()) = v;
			// The context keeps a raw pointer; m_Collection, in the same struct, owns the object
			// it points to.
			m_Ctx.m_MediumCollection = m_Collection.Get();
			for (u32 i = 0; i < 3 * kLanes; ++i)
				m_P[i] = std::sin(float(i) * 0.61f) * 3.0f;
		}
		PParticleMediumCollection	m_Collection;
		CParticleContextScene		m_Ctx;
		std::vector<float>			m_P, m_Out;
		const s32					m_Index = 0;
		const float					m_Radius = 0.5f;
	};

	void	BM_ViewProject(benchmark::State &state)
	{
		SViews	s;
		for (auto _ : state)
		{
			CPUFn::_FnViewProject(TStridedMemoryView<float>(s.m_Out.data(), kLanes, 12), CPUFn::TFloatStream(s.m_P.data(), kLanes, 12),
								  CPUFn::TIntStream(&s.m_Index, kLanes, 0), &s.m_Ctx);
			benchmark::DoNotOptimize(s.m_Out.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_ViewProject);

	// The same with the baseline (four-lane) build.
	void	BM_ViewProjectBaseline(benchmark::State &state)
	{
		// With no caps to change, the benchmark still runs, only with the features unchanged.
		CPU::CCaps	*caps = CPU::MutableCaps();
		const u64	saved = caps != nullptr ? caps->m_EnabledFeatures : 0;
		if (caps != nullptr)
			caps->SetEnabledFeatures(saved & ~CPU::FeatureBit(CPU::Feature_AVX_Path), false);
		BM_ViewProject(state);
		// Puts the saved set back, so that the benchmarks run after this one do not inherit the
		// cleared AVX bit.
		if (caps != nullptr)
			caps->SetEnabledFeatures(saved, false);
	}
	BENCHMARK(BM_ViewProjectBaseline);

	void	BM_ViewProjectScalarLoop(benchmark::State &state)
	{
		SViews	s;
		for (auto _ : state)
		{
			const TMemoryView<const SCollectionView>	views = s.m_Collection->Views();
			for (u32 i = 0; i < kLanes; ++i)
			{
				// The cast to unsigned lets one comparison reject negative indices too: -1 becomes
				// 4294967295, which is past the one view there is.
				const u32	k = u32(s.m_Index);
				float		*dst = &s.m_Out[3 * i];
				if (k >= views.Count())
				{
					dst[0] = dst[1] = dst[2] = INFINITY;
					continue;
				}
				const CFloat4x4	&m = views[k].m_ViewProj;
				const float		*p = &s.m_P[3 * i];
				float			v[4];
				// The point is a row vector with w = 1, so each output component takes one column
				// of the matrix and row 3 is the translation. The brackets fix the order of the
				// float additions.
				for (u32 c = 0; c < 4; ++c)
					v[c] = ((p[0] * m[0][c] + p[1] * m[1][c]) + p[2] * m[2][c]) + m[3][c];
				dst[0] = v[0] / v[3];
				dst[1] = v[1] / v[3];
				dst[2] = v[2] / v[3];
			}
			benchmark::DoNotOptimize(s.m_Out.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_ViewProjectScalarLoop);

	void	BM_ViewIsVisibleSphere(benchmark::State &state)
	{
		SViews	s;
		for (auto _ : state)
		{
			CPUFn::_FnViewIsVisibleSphere(TStridedMemoryView<s32>(reinterpret_cast<s32*>(s.m_Out.data()), kLanes, 4), CPUFn::TFloatStream(s.m_P.data(), kLanes, 12),
										  CPUFn::TFloatStream(&s.m_Radius, kLanes, 0), CPUFn::TIntStream(&s.m_Index, kLanes, 0), &s.m_Ctx);
			benchmark::DoNotOptimize(s.m_Out.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_ViewIsVisibleSphere);

	void	BM_ViewIsVisibleSphereScalarLoop(benchmark::State &state)
	{
		SViews	s;
		for (auto _ : state)
		{
			const TMemoryView<const SCollectionView>	views = s.m_Collection->Views();
			s32	*out = reinterpret_cast<s32*>(s.m_Out.data());
			for (u32 i = 0; i < kLanes; ++i)
			{
				const u32	k = u32(s.m_Index);
				// An index out of range starts as not inside, which also keeps the plane loop from
				// reading a view that does not exist.
				bool		inside = k < views.Count();
				const float	*p = &s.m_P[3 * i];
				// Stops at the first plane that rejects the sphere: x = -2.6 gives -2.6 + 2 + 0.5
				// = -0.1 on plane 0, and the other five are skipped.
				for (u32 j = 0; j < 6 && inside; ++j)
				{
					const CFloat4	&pl = views[k].m_FrustumPlanes[j];
					inside = (((pl.x() * p[0] + pl.y() * p[1]) + pl.z() * p[2]) + pl.w()) + s.m_Radius >= 0.0f;
				}
				// True is all bits set, so the result can serve as a lane mask.
				out[i] = inside ? -1 : 0;
			}
			benchmark::DoNotOptimize(s.m_Out.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_ViewIsVisibleSphereScalarLoop);
}
