// Keyed curves per sample over pages of 1024 cursors: the descriptor's
// virtual slots against the kernels called directly and against a plain
// scalar loop (binary search, then lerp or Hermite) in the same binary;
// derivatives and integrals against scalar loops; range records of 64 keys
// at the default and the exact budget; key reduction of sampled sines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <math.h>
#include <random>
#include <vector>

#include "eu_curve_descriptor.h"

using namespace Flarewisp;

namespace
{
	static constexpr u32	kPage = 1024;

	struct SBenchCurve
	{
		CCurveDescriptor		m_Curve;
		std::vector<float>		m_Cursors;
		std::vector<float>		m_Ends;
		// One four-float slot per cursor is enough for both dimensions. One-dimensional runs view
		// the same memory as floats and use only the first quarter.
		std::vector<CFloat4>	m_Out = std::vector<CFloat4>(kPage);

		SBenchCurve(u32 keys, u32 dimension, u32 interpolator)
		{
			// The fixed seed gives benchmarks with the same arguments the same curve and cursors,
			// so their times can be compared.
			std::mt19937							gen(7);
			std::uniform_real_distribution<float>	unit(0.0f, 1.0f);
			m_Curve.m_Dimension = dimension;
			m_Curve.m_Interpolator = interpolator;
			// Follows the dimension and interpolator and precedes the fills, which only write into
			// arrays that already have their size.
			m_Curve.Resize(keys);
			// Key k lies between k and k + 0.5, so times rise strictly and neighbours are at least
			// 0.5 apart. The scalar loops divide by these gaps without a test for zero.
			for (u32 k = 0; k < keys; ++k)
				m_Curve.m_Times[k] = float(k) + 0.5f * unit(gen);
			for (float &v : m_Curve.m_FloatValues)
				v = unit(gen);
			if (interpolator == CurveInterpolator_Spline)
			{
				for (float &v : m_Curve.m_FloatTangents)
					v = unit(gen) - 0.5f;
			}
			// Has to come after the keys are written, as the cached range is derived from them.
			m_Curve.UpdateCachedRange();
			for (u32 j = 0; j < kPage; ++j)
			{
				// Cursors cover 0 to the key count, a little more than the keys do. With 4 keys
				// the last one sits between 3 and 3.5, so some cursors fall outside and exercise
				// the clamping.
				m_Cursors.push_back(unit(gen) * float(keys));
				m_Ends.push_back(unit(gen) * float(keys));
			}
		}
	};

	// Through the sampler interface: one virtual call per page.
	void	BM_EvalClampedVirtual(benchmark::State &state)
	{
		const u32	dimension = u32(state.range(2));
		SBenchCurve	b(u32(state.range(0)), dimension, u32(state.range(1)));
		const CCurveSamplerInterface	*sampler = &b.m_Curve;
		// Hides where the pointer came from, so the compiler cannot turn the virtual call into a
		// direct one.
		benchmark::DoNotOptimize(sampler);
		const TMemoryView<const float>	cursors(b.m_Cursors.data(), kPage);
		for (auto _ : state)
		{
			if (dimension == 1)
				sampler->EvalClamped1(cursors, TStridedMemoryView<float>(reinterpret_cast<float*>(b.m_Out.data()), kPage));
			else
				sampler->EvalClamped4(cursors, TStridedMemoryView<CFloat4>(b.m_Out.data(), kPage));
			benchmark::DoNotOptimize(b.m_Out.data());
			// Forces the results out to memory in each iteration, so no page of writes can be
			// skipped.
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kPage);
	}

	// The kernel view called directly.
	template<typename T>
	void	ViewEval(SBenchCurve &b, benchmark::State &state)
	{
		TInterpolableVectorArrayView<T>	view;
		// The view keeps the address of this local, which therefore has to live as long as the
		// view is used.
		const s32	interpolator = s32(b.m_Curve.m_Interpolator);
		view.m_Interpolator = &interpolator;
		view.m_KeyCount = b.m_Curve.m_Times.Count();
		view.m_Times = b.m_Curve.m_Times.Data();
		// Reads the flat float array as vectors, so T must have as many floats as the curve has
		// dimensions; the caller picks T from the dimension argument.
		view.m_Values = reinterpret_cast<const T*>(b.m_Curve.m_FloatValues.Data());
		view.m_Tangents = b.m_Curve.m_FloatTangents.Empty() ? nullptr : reinterpret_cast<const T*>(b.m_Curve.m_FloatTangents.Data());
		// Infinite limits on each component mean that clamping the result to them changes nothing.
		for (u32 c = 0; c < sizeof(T) / 4; ++c)
		{
			reinterpret_cast<float*>(&view.m_MinLimits)[c] = -INFINITY;
			reinterpret_cast<float*>(&view.m_MaxLimits)[c] = INFINITY;
		}
		const TMemoryView<const float>	cursors(b.m_Cursors.data(), kPage);
		for (auto _ : state)
		{
			view.Eval(TStridedMemoryView<T>(reinterpret_cast<T*>(b.m_Out.data()), kPage), cursors);
			benchmark::DoNotOptimize(b.m_Out.data());
			benchmark::ClobberMemory();
		}
	}

	void	BM_EvalViewDirect(benchmark::State &state)
	{
		SBenchCurve	b(u32(state.range(0)), u32(state.range(2)), u32(state.range(1)));
		if (state.range(2) == 1)
			ViewEval<CFloat1>(b, state);
		else
			ViewEval<CFloat4>(b, state);
		state.SetItemsProcessed(state.iterations() * kPage);
	}

	// The plain way: upper_bound on the times, then lerp or Hermite per component.
	template<u32 D>
	void	ScalarEval(SBenchCurve &b, benchmark::State &state)
	{
		const float	*t = b.m_Curve.m_Times.Data();
		const float	*y = b.m_Curve.m_FloatValues.Data();
		const float	*m = b.m_Curve.m_FloatTangents.Data();
		const u32	n = b.m_Curve.m_Times.Count();
		const bool	spline = b.m_Curve.m_Interpolator == CurveInterpolator_Spline;
		float		*out = reinterpret_cast<float*>(b.m_Out.data());
		for (auto _ : state)
		{
			for (u32 i = 0; i < kPage; ++i)
			{
				// Cursors outside the keys take the value of the nearest end key.
				const float	c = std::min(std::max(b.m_Cursors[i], t[0]), t[n - 1]);
				// The first and last key are left out of the search, so k stays within 0 to n - 2
				// and k + 1 is a valid key. With 4 keys and c equal to t[3], the search ends at
				// index 3, k is 2 and x is 1.
				u32			k = u32(std::upper_bound(t + 1, t + n - 1, c) - t) - 1;
				const float	x = (c - t[k]) / (t[k + 1] - t[k]);
				for (u32 j = 0; j < D; ++j)
				{
					const float	y0 = y[k * D + j], y1 = y[(k + 1) * D + j];
					if (spline)
					{
						// Each key stores two tangents, the arriving one at 2k and the leaving one
						// at 2k + 1. Segment k uses the leaving tangent of key k and the arriving
						// one of key k + 1: for k = 1, entries 3 and 4.
						const float	m0 = m[(2 * k + 1) * D + j], m1 = m[(2 * k + 2) * D + j];
						const float	x2 = x * x, x3 = x2 * x;
						// The weights give y0 at x = 0 and y1 at x = 1. The tangents are used per
						// segment, without scaling by its length.
						out[i * D + j] = (2 * x3 - 3 * x2 + 1) * y0 + (x3 - 2 * x2 + x) * m0 + (-2 * x3 + 3 * x2) * y1 + (x3 - x2) * m1;
					}
					else
						out[i * D + j] = y0 + (y1 - y0) * x;
				}
			}
			benchmark::DoNotOptimize(out);
			benchmark::ClobberMemory();
		}
	}

	void	BM_EvalScalarLoop(benchmark::State &state)
	{
		SBenchCurve	b(u32(state.range(0)), u32(state.range(2)), u32(state.range(1)));
		if (state.range(2) == 1)
			ScalarEval<1>(b, state);
		else
			ScalarEval<4>(b, state);
		state.SetItemsProcessed(state.iterations() * kPage);
	}

	// The order of the arguments is a contract with the three benchmarks: range(0) is the key
	// count, range(1) the interpolator, range(2) the dimension. Each gets eight combinations.
	void	EvalArgs(benchmark::internal::Benchmark *bm)
	{
		for (int keys : { 4, 64 })
			for (int interp : { int(CurveInterpolator_Linear), int(CurveInterpolator_Spline) })
				for (int dim : { 1, 4 })
					bm->Args({ keys, interp, dim });
	}
	BENCHMARK(BM_EvalClampedVirtual)->Apply(EvalArgs);
	BENCHMARK(BM_EvalViewDirect)->Apply(EvalArgs);
	BENCHMARK(BM_EvalScalarLoop)->Apply(EvalArgs);

	//----------------------------------------------------------------------------

	void	BM_Derive1(benchmark::State &state)
	{
		SBenchCurve	b(u32(state.range(0)), 1, u32(state.range(1)));
		const TMemoryView<const float>	cursors(b.m_Cursors.data(), kPage);
		for (auto _ : state)
		{
			b.m_Curve.Derive1(cursors, TStridedMemoryView<float>(reinterpret_cast<float*>(b.m_Out.data()), kPage));
			benchmark::DoNotOptimize(b.m_Out.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kPage);
	}

	// A scan from the front for the segment, then the slope.
	void	BM_Derive1ScalarLoop(benchmark::State &state)
	{
		SBenchCurve	b(u32(state.range(0)), 1, u32(state.range(1)));
		const float	*t = b.m_Curve.m_Times.Data();
		const float	*y = b.m_Curve.m_FloatValues.Data();
		const float	*m = b.m_Curve.m_FloatTangents.Data();
		const u32	n = b.m_Curve.m_Times.Count();
		const bool	spline = b.m_Curve.m_Interpolator == CurveInterpolator_Spline;
		float		*out = reinterpret_cast<float*>(b.m_Out.data());
		for (auto _ : state)
		{
			for (u32 i = 0; i < kPage; ++i)
			{
				const float	c = b.m_Cursors[i];
				// The slope is 0 outside the keys; a cursor exactly on the first or last key still
				// counts as inside.
				if (c < t[0] || c > t[n - 1])
				{
					out[i] = 0.0f;
					continue;
				}
				// Here k is the upper key of the segment, unlike in ScalarEval. It stops at n - 1
				// at the latest, and a cursor on an inner key takes the slope of the segment
				// before it.
				u32	k = 1;
				while (k < n - 1 && t[k] < c)
					++k;
				const float	dt = t[k] - t[k - 1];
				if (!spline)
					out[i] = (y[k] - y[k - 1]) / dt;
				else
				{
					// With k as the upper key, the leaving tangent of key k - 1 is entry 2k - 1
					// and the arriving one of key k is entry 2k.
					const float	x = (c - t[k - 1]) / dt, m0 = m[2 * k - 1], m1 = m[2 * k];
					const float	mm = 6 * y[k - 1] - 6 * y[k] + 3 * m0 + 2 * m1;
					// The Hermite polynomial derived by x, with shared terms gathered in mm. It
					// gives m0 at x = 0 and m1 at x = 1; dividing by dt turns the slope per
					// segment into a slope per unit of time.
					out[i] = ((mm + m1) * x * x - (mm + m0) * x + m0) / dt;
				}
			}
			benchmark::DoNotOptimize(out);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kPage);
	}

	void	BM_Integrate1(benchmark::State &state)
	{
		SBenchCurve	b(u32(state.range(0)), 1, u32(state.range(1)));
		// Starts and ends are drawn independently, so some intervals run backwards.
		const TMemoryView<const float>	a(b.m_Cursors.data(), kPage), e(b.m_Ends.data(), kPage);
		for (auto _ : state)
		{
			b.m_Curve.Integrate1(a, e, TMemoryView<float>(reinterpret_cast<float*>(b.m_Out.data()), kPage));
			benchmark::DoNotOptimize(b.m_Out.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kPage);
	}

	// Linear only: the trapezoids of the covered segments, clipped.
	void	BM_Integrate1ScalarLoop(benchmark::State &state)
	{
		// The interpolator argument is not read here; the curve is linear whatever it says.
		SBenchCurve	b(u32(state.range(0)), 1, CurveInterpolator_Linear);
		const float	*t = b.m_Curve.m_Times.Data();
		const float	*y = b.m_Curve.m_FloatValues.Data();
		const u32	n = b.m_Curve.m_Times.Count();
		float		*out = reinterpret_cast<float*>(b.m_Out.data());
		auto	at = [&](u32 s, float u) { return y[s] + (y[s + 1] - y[s]) * (u - t[s]) / (t[s + 1] - t[s]); };
		for (auto _ : state)
		{
			for (u32 i = 0; i < kPage; ++i)
			{
				const float	lo = std::min(b.m_Cursors[i], b.m_Ends[i]), hi = std::max(b.m_Cursors[i], b.m_Ends[i]);
				float		sum = 0.0f;
				for (u32 s = 0; s + 1 < n; ++s)
				{
					// Clips the interval to this segment. If they do not overlap, u is not below v
					// and nothing is added. The trapezoid is exact because the curve is straight
					// between the clipped ends.
					const float	u = std::max(lo, t[s]), v = std::min(hi, t[s + 1]);
					if (u < v)
						sum += (v - u) * 0.5f * (at(s, u) + at(s, v));
				}
				// Before the first key the curve holds y[0]. The min covers an interval that ends
				// before it: with t[0] = 0.4 and an interval from 0.1 to 0.3, the part added is
				// 0.2 * y[0].
				if (lo < t[0])
					sum += (std::min(hi, t[0]) - lo) * y[0];
				if (hi > t[n - 1])
					sum += (hi - std::max(lo, t[n - 1])) * y[n - 1];
				// The sum was taken over the sorted ends, so a reversed interval gets its sign
				// back here.
				out[i] = b.m_Cursors[i] <= b.m_Ends[i] ? sum : -sum;
			}
			benchmark::DoNotOptimize(out);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kPage);
	}

	void	CalculusArgs(benchmark::internal::Benchmark *bm)
	{
		for (int keys : { 4, 64 })
			for (int interp : { int(CurveInterpolator_Linear), int(CurveInterpolator_Spline) })
				bm->Args({ keys, interp });
	}
	BENCHMARK(BM_Derive1)->Apply(CalculusArgs);
	BENCHMARK(BM_Derive1ScalarLoop)->Apply(CalculusArgs);
	BENCHMARK(BM_Integrate1)->Apply(CalculusArgs);
	BENCHMARK(BM_Integrate1ScalarLoop)->Args({ 4, 1 })->Args({ 64, 1 });

	//----------------------------------------------------------------------------

	// A wave no short model follows, so the search runs its whole budget.
	void	BM_ComputeRange64(benchmark::State &state)
	{
		CCurveDescriptor	curve;
		curve.m_Dimension = 1;
		curve.Resize(64);
		// Key times run from 0 to exactly 1, and the values go through two and a half periods.
		for (u32 k = 0; k < 64; ++k)
		{
			curve.m_Times[k] = float(k) / 63.0f;
			curve.m_FloatValues[k] = sinf(6.2831853f * 2.5f * curve.m_Times[k]);
		}
		curve.UpdateCachedRange();
		SCurveRange	range;
		range.m_Tolerance = 1e-4f;
		// Argument 0 selects the default budget and 1 the exact one, matching the label set below.
		range.m_ExactQuality = u8(state.range(0));
		for (auto _ : state)
		{
			curve.ComputeRange(range);
			benchmark::DoNotOptimize(range.m_Model.m_MaxError);
		}
		state.SetLabel(state.range(0) != 0 ? "exact" : "budget 7.5");
	}
	BENCHMARK(BM_ComputeRange64)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

	// Sampled sines, time per key.
	void	BM_Simplify(benchmark::State &state)
	{
		const u32	keys = u32(state.range(0));
		std::vector<float>	times(keys), values(keys);
		for (u32 k = 0; k < keys; ++k)
		{
			// Needs at least two keys, as it divides by keys - 1. The eight periods stay fixed, so
			// more keys mean denser sampling: about 128 keys per period at 1024.
			times[k] = float(k) / float(keys - 1);
			values[k] = sinf(6.2831853f * 8.0f * times[k]);
		}
		CCurveDescriptor	curve;
		curve.m_Dimension = 1;
		for (auto _ : state)
		{
			// Simplify changes the curve in place, so each iteration restores the full key set
			// first, outside the measured time. Without this, later iterations would work on an
			// already reduced curve.
			state.PauseTiming();
			curve.Resize(keys);
			std::copy(times.begin(), times.end(), curve.m_Times.Data());
			std::copy(values.begin(), values.end(), curve.m_FloatValues.Data());
			curve.UpdateCachedRange();
			state.ResumeTiming();
			curve.Simplify(0.0025f);
			benchmark::DoNotOptimize(curve.m_Times.Count());
		}
		// Counts the keys that went in, not those that remain.
		state.SetItemsProcessed(state.iterations() * keys);
	}
	BENCHMARK(BM_Simplify)->Arg(1024)->Arg(4096)->Arg(16384);
}


