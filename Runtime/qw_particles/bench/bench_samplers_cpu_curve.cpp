// The CPU curve sampler: "sample" of 1024 cursors on curves of 16 and 64
// keys with 1 and 4 components, baked at Low, Medium and High quality,
// against the curve's exact EvalClamped1/4 and a plain scalar loop (binary
// search of the segment, lerp); and the entry's run splitting over one
// instance, and over runs of 16 alternating instances, against a direct
// call of the descriptor.
#include "ps_bench_boot.h"
#include "ps_samplers_curve.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr u32	kCursors = 1024;

	struct SSetup
	{
		CCurveDescriptor	m_Curve;
		PParticleSamplerDescriptor_Curve_Default	m_Desc;
		std::vector<float>	m_Cursors;
		std::vector<float>	m_Out;

		SSetup(u32 keys, u32 dimension, u32 quality)
		{
			// The dimension is set before the resize, because the loop below writes keys *
			// dimension values.
			m_Curve.m_Dimension = dimension;
			m_Curve.Resize(keys);
			for (u32 k = 0; k < keys; ++k)
			{
				// Places the keys evenly from 0 to 1: of 16 keys, key 3 is at 0.2. A single key
				// would divide by zero.
				m_Curve.m_Times[k] = float(k) / float(keys - 1);
				for (u32 j = 0; j < dimension; ++j)
					m_Curve.m_FloatValues[k * dimension + j] = float((k * 7 + j * 3) % 11);
			}
			m_Curve.UpdateCachedRange();
			// The descriptor is given the address of the curve in this object, so the setup has to
			// stay where it is and the curve is declared first to outlive it.
			m_Desc = Mem::New<CParticleSamplerDescriptor_Curve_Default>(&m_Curve, nullptr);
			m_Desc->m_Quality = quality;
			// Has to follow the quality, which would otherwise not be taken into account by the
			// bake.
			m_Desc->Rebuild();
			m_Cursors.resize(kCursors);
			// The wrapping product scatters the cursors over 0 to 1, both ends included, in the
			// same order on every run, so all variants sample the same places.
			for (u32 i = 0; i < kCursors; ++i)
				m_Cursors[i] = float((i * 2654435761u) % 10007u) / 10006.0f;
			// Sized for four components; curves with one component use only the first quarter.
			m_Out.resize(kCursors * 4);
		}

		// The stride is 4 bytes per component, so results are packed: 4 for one component, 16 for
		// four. The type is found by counting up from BaseType_Float, which needs the vector types
		// to follow it in order of size.
		SParticleEvaluationBuffer	Result() { return SParticleEvaluationBuffer(m_Out.data(), kCursors, 4 * m_Curve.m_Dimension, u32(BaseType_Float) + m_Curve.m_Dimension - 1); }
		TStridedMemoryView<const float>	Cursors() const { return TStridedMemoryView<const float>(m_Cursors.data(), kCursors); }
	};

	// Args: keys, dimension, quality (Exact: the descriptor's exact path).
	void	BM_SampleBaked(benchmark::State &state)
	{
		SSetup	s(u32(state.range(0)), u32(state.range(1)), u32(state.range(2)));
		for (auto _ : state)
		{
			benchmark::DoNotOptimize(s.m_Desc->Sample(s.Result(), s.Cursors()));
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kCursors);
	}
	BENCHMARK(BM_SampleBaked)->ArgsProduct({ { 16, 64 }, { 1, 4 }, { 4, 3, 2 } });

	void	BM_SampleEvalClamped(benchmark::State &state)
	{
		SSetup	s(u32(state.range(0)), u32(state.range(1)), CResourceDescriptor_Curve::Quality_Exact);
		const TMemoryView<const float>	c(s.m_Cursors.data(), kCursors);
		for (auto _ : state)
		{
			// Only dimensions 1 and 4 are registered; any other would end up in the four-component
			// branch and be read wrongly.
			if (s.m_Curve.m_Dimension == 1)
				benchmark::DoNotOptimize(s.m_Curve.EvalClamped1(c, TStridedMemoryView<float>(s.m_Out.data(), kCursors)));
			else
				benchmark::DoNotOptimize(s.m_Curve.EvalClamped4(c, TStridedMemoryView<CFloat4>(reinterpret_cast<CFloat4*>(s.m_Out.data()), kCursors)));
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kCursors);
	}
	BENCHMARK(BM_SampleEvalClamped)->ArgsProduct({ { 16, 64 }, { 1, 4 } });

	void	BM_SampleScalarLoop(benchmark::State &state)
	{
		// The loop reads the curve's keys directly, so the descriptor's quality has no influence
		// on this time.
		SSetup	s(u32(state.range(0)), u32(state.range(1)), CResourceDescriptor_Curve::Quality_Exact);
		const u32	keys = s.m_Curve.KeyCount();
		const u32	d = s.m_Curve.m_Dimension;
		const float	*times = s.m_Curve.m_Times.Data();
		const float	*values = s.m_Curve.m_FloatValues.Data();
		for (auto _ : state)
		{
			for (u32 i = 0; i < kCursors; ++i)
			{
				float	t = s.m_Cursors[i];
				// Clamping to the first and last key guarantees that the search below has a
				// segment to find.
				t = t < times[0] ? times[0] : (t > times[keys - 1] ? times[keys - 1] : t);
				u32	lo = 0, hi = keys - 1;
				// Keeps times[lo] <= t, with hi either the last key or a later time than t. With
				// 16 keys it ends after at most 4 halvings. At the last key lo stops at keys - 2,
				// and the weight is 1.
				while (hi - lo > 1)
				{
					const u32	mid = (lo + hi) / 2;
					if (times[mid] <= t)
						lo = mid;
					else
						hi = mid;
				}
				// The key times all differ, so the divisor is never zero.
				const float	w = (t - times[lo]) / (times[hi] - times[lo]);
				for (u32 j = 0; j < d; ++j)
					s.m_Out[i * d + j] = values[lo * d + j] + (values[hi * d + j] - values[lo * d + j]) * w;
			}
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kCursors);
	}
	BENCHMARK(BM_SampleScalarLoop)->ArgsProduct({ { 16, 64 }, { 1, 4 } });

	// Arg: 0 the descriptor called directly; 1 the entry over one instance;
	// 16 the entry over runs of 16 particles of alternating instances.
	void	BM_RunSplitting(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("boot");
			return;
		}
		SSetup	s(16, 1, CResourceDescriptor_Curve::Quality_Medium);
		PParticleSamplerCPU_Curve	sampler = Mem::New<CParticleSamplerCPU_Curve>(nullptr, nullptr, 0u, 1u);
		sampler->m_SamplerDescriptor = s.m_Desc;
		PParticleMediumCollection	collection = Mem::New<CParticleMediumCollection>();
		std::vector<u32>	ids(kCursors, 0);
		const u32	run = u32(state.range(0));
		// For 0 and 1 the ids all stay 0, a single instance. For 16, particles 0 to 15 get id 0,
		// 16 to 31 get 1, 32 to 47 get 0 again: 64 runs over the 1024 particles.
		if (run > 1)
			for (u32 i = 0; i < kCursors; ++i)
				ids[i] = (i / run) & 1;
		CParticleContextScene	scene;
		scene.m_MediumCollection = collection.Get();
		// Only a view, so `ids` must stay alive and keep its size while the context is in use.
		scene.m_EffectIDs = TStridedMemoryView<const u32>(ids.data(), kCursors);
		CParticleContext	context;
		context.m_SceneContext = &scene;
		for (auto _ : state)
		{
			// The choice is made once per 1024 cursors, so its cost inside the timed loop is
			// negligible.
			if (run == 0)
				benchmark::DoNotOptimize(s.m_Desc->Sample(s.Result(), s.Cursors()));
			else
				sampler->SampleRange(&context, s.Result(), s.Cursors());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kCursors);
	}
	BENCHMARK(BM_RunSplitting)->Arg(0)->Arg(1)->Arg(16);
}
