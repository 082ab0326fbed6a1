// The curve resource descriptor: rebuilding its distribution and arc-length
// curves for curves of 4, 100 and 1000 keys, against an inverse CDF made by
// trapezoid integration over 4096 samples of the same curve; and cached
// analyses asked from 1 and 16 threads, against an uncontended std::mutex
// around a copy of the same record.
#include "ps_bench_boot.h"
#include "ps_samplers_curve.h"

#include "hbo_context.h"
#include "hbo_file.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <math.h>
#include <mutex>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Times the curve descriptor's own work against hand-written equivalents. Boot() starts the
	// libraries once and makes the file that the curves are created in, so a benchmark has to call
	// it before MakeCurve(). The rebuild and trapezoid benchmarks make a fresh curve on every run,
	// while the cache benchmark shares a single one between its threads and its runs. That sharing
	// goes through an atomic flag: the first thread publishes the curve, and the others spin until
	// the flag is set.
	PBaseObjectFile						g_File;
	TRefPtr<CResourceDescriptor_Curve>	g_Cached;
	std::atomic<bool>					g_CachedReady{false};

	// The libraries, and the benchmarks' file, released before they stop.
	bool	Boot()
	{
		static bool	s_Booted = []
		{
			if (!QwParticlesBench::Boot())
				return false;
			g_File = HBO::DefaultContext()->FindOrCreateFile(CString("bench/curve_resource.qwfx"));
			// Exit handlers run in reverse order of registration, so registering after the
			// libraries' boot puts this one ahead of any handler registered during it. The curve
			// is let go before the file it was created in.
			std::atexit([]
			{
				g_Cached = nullptr;
				if (g_File != nullptr)
					g_File->Unload();
				g_File = nullptr;
			});
			return g_File != nullptr;
		}();
		return s_Booted;
	}

	// A positive spline curve of `keys` keys over [0, 1], built with both usages.
	TRefPtr<CResourceDescriptor_Curve>	MakeCurve(u32 keys)
	{
		TRefPtr<CResourceDescriptor_Curve>	d = HBO::CContext::NewObject<CResourceDescriptor_Curve>(g_File.Get());
		if (d == nullptr)
			return d;
		std::vector<float>	times(keys), values(keys), tangents(2 * keys);
		for (u32 i = 0; i < keys; ++i)
		{
			// Keys are evenly spaced and end at 1: 4 keys give 0, 1/3, 2/3 and 1. A single key
			// would divide by zero, hence the test.
			times[i] = keys > 1 ? float(i) / float(keys - 1) : 0.0f;
			values[i] = 1.5f + sinf(float(i) * 0.7f);
			tangents[2 * i] = tangents[2 * i + 1] = 0.3f * cosf(float(i) * 0.7f);
		}
		d->SetCurveKeys(TMemoryView<const float>(times.data(), keys), TMemoryView<const float>(values.data(), keys),
						TMemoryView<const float>(tangents.data(), 2 * keys));
		d->AddUsageFlags(CResourceDescriptor_Curve::Usage_Distribution | CResourceDescriptor_Curve::Usage_Geodesic);
		d->Build();
		return d;
	}

	void	BM_CurveDerivedRebuild(benchmark::State &state)
	{
		if (!Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		const TRefPtr<CResourceDescriptor_Curve>	d = MakeCurve(u32(state.range(0)));
		if (d == nullptr || d->DistributionCurve() == nullptr || d->GeodesicCurve() == nullptr)
		{
			state.SkipWithError("no derived curves");
			return;
		}
		for (auto _ : state)
		{
			d->_InvalidateAndRebuild();
			benchmark::DoNotOptimize(d->DistributionCurve()->KeyCount());
		}
	}
	BENCHMARK(BM_CurveDerivedRebuild)->Arg(4)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

	// The plain way: 4096 trapezoids of the evaluated curve, inverted into 4096 entries.
	void	BM_TrapezoidInverseCdf(benchmark::State &state)
	{
		if (!Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		const TRefPtr<CResourceDescriptor_Curve>	d = MakeCurve(u32(state.range(0)));
		constexpr u32	kSamples = 4096;
		std::vector<float>	t(kSamples + 1), f(kSamples + 1), cdf(kSamples + 1), inverse(kSamples + 1);
		for (auto _ : state)
		{
			for (u32 i = 0; i <= kSamples; ++i)
				t[i] = float(i) / float(kSamples);
			d->Curve().EvalClamped1(TMemoryView<const float>(t.data(), kSamples + 1), TStridedMemoryView<float>(f.data(), kSamples + 1));
			cdf[0] = 0.0f;
			for (u32 i = 1; i <= kSamples; ++i)
				cdf[i] = cdf[i - 1] + 0.5f * (f[i - 1] + f[i]) * (t[i] - t[i - 1]);
			const float	scale = cdf[kSamples] > 0.0f ? 1.0f / cdf[kSamples] : 0.0f;
			u32	j = 0;
			for (u32 i = 0; i <= kSamples; ++i)
			{
				const float	u = float(i) / float(kSamples);
				// As u grows with i, j resumes where the last entry left it, and the whole
				// inversion is one linear walk. The bound stops j at 4095, which keeps cdf[j + 1]
				// and t[j + 1] inside the 4097 entries.
				while (j + 1 < kSamples && cdf[j + 1] * scale < u)
					++j;
				const float	a = cdf[j] * scale, b = cdf[j + 1] * scale;
				// Two equal neighbours in the CDF would divide by zero, so a flat step gives its
				// left end, t[j].
				inverse[i] = t[j] + (b > a ? (u - a) / (b - a) : 0.0f) * (t[j + 1] - t[j]);
			}
			benchmark::DoNotOptimize(inverse.data());
		}
	}
	BENCHMARK(BM_TrapezoidInverseCdf)->Arg(4)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

	void	BM_OptimizedCurveCacheHit(benchmark::State &state)
	{
		if (state.thread_index() == 0 && !g_CachedReady.load(std::memory_order_acquire))
		{
			g_Cached = Boot() ? MakeCurve(100) : nullptr;
			// Set even when the curve is null, or the other threads would spin for ever instead of
			// reaching the error below. The release pairs with their acquire loads, so they see
			// g_Cached as written here.
			g_CachedReady.store(true, std::memory_order_release);
		}
		// Every thread starts once the first has made the curve.
		while (!g_CachedReady.load(std::memory_order_acquire)) {}
		if (g_Cached == nullptr)
		{
			state.SkipWithError("no curve");
			return;
		}
		SCurveRange	request;
		g_Cached->OptimizationSettings(request);
		// Asked once before the timing starts, so that the loop's requests, with the same
		// tolerance and quality, find the analysis already made.
		g_Cached->GetOptimizedCurve(request, false);
		for (auto _ : state)
		{
			SCurveRange	r;
			r.m_Tolerance = request.m_Tolerance;
			r.m_ExactQuality = request.m_ExactQuality;
			benchmark::DoNotOptimize(g_Cached->GetOptimizedCurve(r, false));
		}
	}
	BENCHMARK(BM_OptimizedCurveCacheHit)->Threads(1)->Threads(16)->UseRealTime();

	void	BM_MutexLockCopyUnlock(benchmark::State &state)
	{
		// The mutex is a local of a single-threaded run, so the lock is never contended.
		std::mutex	lock;
		SCurveRange	cached;
		cached.m_Tolerance = 0.01f;
		for (auto _ : state)
		{
			SCurveRange	r;
			lock.lock();
			r = cached;
			lock.unlock();
			benchmark::DoNotOptimize(r.m_ValueDimension);
		}
	}
	BENCHMARK(BM_MutexLockCopyUnlock);
}

BENCHMARK_MAIN();
