// Curve evaluation per sample, by interpolator, key count and output width,
// against a scalar baseline (std::upper_bound on the key times, then a lerp).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "mt_curve.h"

using namespace Flarewisp;

namespace
{
	static constexpr u32	kSamples = 4096;

	template<typename T>
	struct TBenchCurve
	{
		// Stored as a member because View hands out its address, not its value.
		s32					m_Interpolator;
		std::vector<float>	m_Times;
		std::vector<T>		m_Values;
		// Holds two entries per key, hence the 2 * keys in the constructor.
		std::vector<T>		m_Tangents;
		std::vector<float>	m_SampleTimes;
		std::vector<T>		m_Out;

		TBenchCurve(u32 keys, s32 interpolator) : m_Interpolator(interpolator), m_Out(kSamples)
		{
			// The fixed seed gives the same curve and sample times for a given key count on each
			// run, so interpolators are compared on equal data.
			std::mt19937							gen(7);
			std::uniform_real_distribution<float>	unit(0.0f, 1.0f);
			for (u32 k = 0; k < keys; ++k)
			{
				// Key k lies between k and k + 0.5, so times rise strictly and neighbours are at
				// least about 0.5 apart. The baseline's binary search and its division by the
				// segment length both depend on this.
				m_Times.push_back(float(k) + 0.5f * unit(gen));
				T	v;
				// Treats T as tightly packed floats. A type with padding or with non-float members
				// would break this, here and in View.
				for (u32 c = 0; c < sizeof(T) / 4; ++c)
					reinterpret_cast<float*>(&v)[c] = unit(gen);
				m_Values.push_back(v);
			}
			// Reads the first value, so at least one key is required.
			m_Tangents.assign(2 * keys, m_Values[0]);
			// Sample times are unsorted and can fall outside the keys. With 4 keys the last one
			// lies between 3 and 3.5 while samples reach 4, so evaluation past the end is
			// exercised too.
			for (u32 j = 0; j < kSamples; ++j)
				m_SampleTimes.push_back(unit(gen) * float(keys));
		}

		TInterpolableVectorArrayView<T>	View() const
		{
			// The view only borrows pointers into this object. The curve must outlive it, and its
			// vectors must not grow while it is in use.
			TInterpolableVectorArrayView<T>	view;
			view.m_Interpolator = &m_Interpolator;
			view.m_KeyCount = u32(m_Times.size());
			view.m_Times = m_Times.data();
			view.m_Values = m_Values.data();
			view.m_Tangents = m_Tangents.data();
			for (u32 c = 0; c < sizeof(T) / 4; ++c)
			{
				// The product overflows float to infinity, so the limits are minus and plus
				// infinity in each component and cannot restrict a value.
				reinterpret_cast<float*>(&view.m_MinLimits)[c] = -1e30f * 1e30f;
				reinterpret_cast<float*>(&view.m_MaxLimits)[c] = 1e30f * 1e30f;
			}
			return view;
		}
	};

	template<typename T>
	void	BM_CurveEval(benchmark::State &state)
	{
		TBenchCurve<T>	curve(u32(state.range(0)), s32(state.range(1)));
		const TInterpolableVectorArrayView<T>	view = curve.View();
		for (auto _ : state)
		{
			view.Eval(TStridedMemoryView<T>(curve.m_Out.data(), kSamples), TMemoryView<const float>(curve.m_SampleTimes.data(), kSamples));
			benchmark::DoNotOptimize(curve.m_Out.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kSamples);
	}

	// The plain way: find the segment with upper_bound, then interpolate.
	template<typename T>
	void	BM_ScalarBaseline(benchmark::State &state)
	{
		TBenchCurve<T>	curve(u32(state.range(0)), CurveInterpolator_Linear);
		constexpr u32	kC = sizeof(T) / 4;
		const float		*times = curve.m_Times.data();
		const u32		n = u32(curve.m_Times.size());
		for (auto _ : state)
		{
			for (u32 j = 0; j < kSamples; ++j)
			{
				// Clamping first makes samples outside the curve take the value of the first or
				// last key.
				const float	w = std::clamp(curve.m_SampleTimes[j], times[0], times[n - 1]);
				// Leaving the first and last keys out of the search keeps i between 0 and n - 2,
				// so i + 1 is a valid key. For times 0.2, 1.1, 2.4 and w = 2.4, the search covers
				// only 1.1 and ends at index 2, giving i = 1 and x = 1. With two keys the range is
				// empty and i is 0. Fewer than two keys would break it.
				u32			i = u32(std::upper_bound(times + 1, times + n - 1, w) - times) - 1;
				const float	x = (w - times[i]) / (times[i + 1] - times[i]);
				// Keys are contiguous, so a[c + kC] in the loop below is the same component of the
				// next key.
				const float	*a = reinterpret_cast<const float*>(&curve.m_Values[i]);
				float		*o = reinterpret_cast<float*>(&curve.m_Out[j]);
				for (u32 c = 0; c < kC; ++c)
					o[c] = a[c] + (a[c + kC] - a[c]) * x;
			}
			benchmark::DoNotOptimize(curve.m_Out.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kSamples);
	}

	void	CurveArgs(benchmark::internal::Benchmark *b)
	{
		// The order inside Args must match BM_CurveEval, which reads the key count from range(0)
		// and the interpolator from range(1). This gives 36 runs per output type.
		for (s32 interpolator : { 0, 1, 2 })
			for (long keys : { 2, 3, 4, 5, 6, 7, 8, 10, 12, 16, 64, 256 })
				b->Args({ keys, interpolator });
	}

	void	BaselineArgs(benchmark::internal::Benchmark *b)
	{
		// Each of these key counts also appears in CurveArgs, so a baseline run has a curve run of
		// the same size beside it.
		for (long keys : { 2, 4, 7, 8, 16, 64, 256 })
			b->Args({ keys });
	}
}

BENCHMARK_TEMPLATE(BM_CurveEval, CFloat1)->Apply(CurveArgs);
BENCHMARK_TEMPLATE(BM_CurveEval, CFloat2)->Apply(CurveArgs);
BENCHMARK_TEMPLATE(BM_CurveEval, CFloat3)->Apply(CurveArgs);
BENCHMARK_TEMPLATE(BM_CurveEval, CFloat4)->Apply(CurveArgs);
BENCHMARK_TEMPLATE(BM_ScalarBaseline, CFloat1)->Apply(BaselineArgs);
BENCHMARK_TEMPLATE(BM_ScalarBaseline, CFloat2)->Apply(BaselineArgs);
BENCHMARK_TEMPLATE(BM_ScalarBaseline, CFloat3)->Apply(BaselineArgs);
BENCHMARK_TEMPLATE(BM_ScalarBaseline, CFloat4)->Apply(BaselineArgs);
