// Noise throughput: evaluations per point for each dimension and curve, and
// the vector-noise curl at several octave counts.
#include <benchmark/benchmark.h>

#include "mt_noise.h"
#include "kr_random_generators.h"

#include <vector>

using namespace Flarewisp;
using EI = EFastNoiseInterpolation;

namespace
{
	constexpr u32	kPoints = 4096;

	struct SInputs
	{
		// Four floats per point suit the widest case. Lower dimensions read a packed prefix:
		// CFloat2 points use the first 8192 of the 16384 floats.
		alignas(16) float	m_Floats[kPoints * 4];
		alignas(16) float	m_Out[kPoints * 4];
		SInputs()
		{
			u32	h = 12345;
			for (float &f : m_Floats)
			{
				h = h * 1664525u + 1013904223u;
				// The top 24 bits scale to a coordinate from -100 to just under 100, so points
				// fall on both sides of zero.
				f = float(h >> 8) * (1.0f / 16777216.0f) * 200.0f - 100.0f;
			}
		}
	};

	// Built on first use and shared by the benchmarks here that need points. The two arrays take
	// 128 KiB, which static storage keeps off the stack. Inputs are not written after
	// construction, while m_Out is overwritten by one benchmark after another.
	SInputs	&Inputs() { static SInputs s; return s; }

	CFastNoise3	&Fast()
	{
		// The generator is declared before the noise that receives its address, so it is built
		// first and destroyed last. BM_FastNoise instantiations share this one noise object, so
		// its setup is not repeated.
		static CMersenneTwisterRandomGenerators	g(0xCAFE4269u, 0xCAFE4269u);
		static CFastNoise3						n(&g);
		return n;
	}

	template<u32 D, EI _I>
	void	BM_FastNoise(benchmark::State &state)
	{
		SInputs				&in = Inputs();
		const CFastNoise3	&noise = Fast();
		// The noise value is one float per point whatever D is, so the output view is the same for
		// the four dimensions.
		const TStridedMemoryView<float>	out(in.m_Out, kPoints);
		for (auto _ : state)
		{
			// if constexpr leaves a single call in each instantiation, so choosing the dimension
			// costs nothing in the timed loop. The template call needs no extra keyword because
			// the type of noise does not depend on D or _I.
			if constexpr (D == 1) noise.Eval1<_I>(out, TStridedMemoryView<const float>(in.m_Floats, kPoints));
			if constexpr (D == 2) noise.Eval2<_I>(out, TStridedMemoryView<const CFloat2>(reinterpret_cast<const CFloat2 *>(in.m_Floats), kPoints));
			if constexpr (D == 3) noise.Eval3<_I>(out, TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3 *>(in.m_Floats), kPoints));
			if constexpr (D == 4) noise.Eval4<_I>(out, TStridedMemoryView<const CFloat4>(reinterpret_cast<const CFloat4 *>(in.m_Floats), kPoints));
			benchmark::DoNotOptimize(in.m_Out[0]);
		}
		state.SetItemsProcessed(state.iterations() * kPoints);
	}

	template<u32 D, bool _Derivative>
	void	BM_Simplex(benchmark::State &state)
	{
		SInputs	&in = Inputs();
		for (auto _ : state)
		{
			// D and _Derivative together select exactly one of these eight calls. Plain noise
			// writes one float per point, a derivative writes D of them, so D = 4 fills m_Out
			// completely.
			if constexpr (D == 1 && !_Derivative) Noise::Noise1(TStridedMemoryView<float>(in.m_Out, kPoints), TStridedMemoryView<const float>(in.m_Floats, kPoints));
			if constexpr (D == 2 && !_Derivative) Noise::Noise2(TStridedMemoryView<float>(in.m_Out, kPoints), TStridedMemoryView<const CFloat2>(reinterpret_cast<const CFloat2 *>(in.m_Floats), kPoints));
			if constexpr (D == 3 && !_Derivative) Noise::Noise3(TStridedMemoryView<float>(in.m_Out, kPoints), TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3 *>(in.m_Floats), kPoints));
			if constexpr (D == 4 && !_Derivative) Noise::Noise4(TStridedMemoryView<float>(in.m_Out, kPoints), TStridedMemoryView<const CFloat4>(reinterpret_cast<const CFloat4 *>(in.m_Floats), kPoints));
			if constexpr (D == 1 && _Derivative) Noise::NoiseDerivative1(TStridedMemoryView<float>(in.m_Out, kPoints), TStridedMemoryView<const float>(in.m_Floats, kPoints));
			if constexpr (D == 2 && _Derivative) Noise::NoiseDerivative2(TStridedMemoryView<CFloat2>(reinterpret_cast<CFloat2 *>(in.m_Out), kPoints), TStridedMemoryView<const CFloat2>(reinterpret_cast<const CFloat2 *>(in.m_Floats), kPoints));
			if constexpr (D == 3 && _Derivative) Noise::NoiseDerivative3(TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3 *>(in.m_Out), kPoints), TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3 *>(in.m_Floats), kPoints));
			if constexpr (D == 4 && _Derivative) Noise::NoiseDerivative4(TStridedMemoryView<CFloat4>(reinterpret_cast<CFloat4 *>(in.m_Out), kPoints), TStridedMemoryView<const CFloat4>(reinterpret_cast<const CFloat4 *>(in.m_Floats), kPoints));
			benchmark::DoNotOptimize(in.m_Out[0]);
		}
		state.SetItemsProcessed(state.iterations() * kPoints);
	}

	void	BM_VectorNoiseCurl(benchmark::State &state)
	{
		// Uses its own generator and noise, since octaves and time are set on the object and would
		// otherwise carry over between runs. The generator comes first so that it outlives the
		// noise.
		CMersenneTwisterRandomGenerators		g(0xCAFE4269u, 0xCAFE4269u);
		TVector3Noise<CRotatableFastNoise3>		noise(&g);
		std::vector<CFloat2>					octaves;
		// The first component doubles and the second halves at each step: a count of 4 gives (1,
		// 1), (2, 0.5), (4, 0.25), (8, 0.125). The shift works on an int, so counts must stay well
		// below 32.
		for (s64 o = 0; o < state.range(0); ++o)
			octaves.push_back(CFloat2(float(1 << o), 1.0f / float(1 << o)));
		// The vector lives until the function returns, so the memory behind this view stays valid
		// throughout the timed loop.
		noise.SetOctaves(TMemoryView<const CFloat2>(octaves.data(), u32(octaves.size())));
		// Set once ahead of the loop, so the curl timing does not include the cost of changing
		// time.
		noise.SetTime(0.5f);
		SInputs	&in = Inputs();
		for (auto _ : state)
		{
			CFloat4	acc(0.0f);
			for (u32 i = 0; i < 1024; ++i)
			{
				// Reads packed triples and sets the fourth component to 0. The last of the 1024
				// points ends at float 3071, well within the array.
				const CFloat4	c = noise.Curl<EI::Quintic>(CFloat4(in.m_Floats[3 * i], in.m_Floats[3 * i + 1], in.m_Floats[3 * i + 2], 0.0f));
				// Summing one component gives the loop a visible result, so the curl calls cannot
				// be dropped as unused.
				acc[0] += c[0];
			}
			benchmark::DoNotOptimize(acc);
		}
		// Uses the 1024 of the inner loop, not kPoints. The two numbers must change together or
		// the rate is wrong.
		state.SetItemsProcessed(state.iterations() * 1024);
	}

	void	BM_RotatableSetTime(benchmark::State &state)
	{
		CMersenneTwisterRandomGenerators	g(0xCAFE4269u, 0xCAFE4269u);
		CRotatableFastNoise3				noise(&g);
		float								t = 0.0f;
		for (auto _ : state)
		{
			// Time moves forward before the call, so the benchmark measures updates to a changing
			// time and not repeats of one value.
			t += 0.001f;
			noise.SetTime(t);
			// Reading an entry of the table after the update ties the work of SetTime to something
			// observed.
			benchmark::DoNotOptimize(noise.Values()[0]);
		}
	}
}

BENCHMARK_TEMPLATE(BM_FastNoise, 1, EI::Linear);
BENCHMARK_TEMPLATE(BM_FastNoise, 1, EI::Cubic);
BENCHMARK_TEMPLATE(BM_FastNoise, 1, EI::Quintic);
BENCHMARK_TEMPLATE(BM_FastNoise, 2, EI::Linear);
BENCHMARK_TEMPLATE(BM_FastNoise, 2, EI::Cubic);
BENCHMARK_TEMPLATE(BM_FastNoise, 2, EI::Quintic);
BENCHMARK_TEMPLATE(BM_FastNoise, 3, EI::Linear);
BENCHMARK_TEMPLATE(BM_FastNoise, 3, EI::Cubic);
BENCHMARK_TEMPLATE(BM_FastNoise, 3, EI::Quintic);
BENCHMARK_TEMPLATE(BM_FastNoise, 4, EI::Linear);
BENCHMARK_TEMPLATE(BM_FastNoise, 4, EI::Cubic);
BENCHMARK_TEMPLATE(BM_FastNoise, 4, EI::Quintic);
BENCHMARK_TEMPLATE(BM_Simplex, 1, false);
BENCHMARK_TEMPLATE(BM_Simplex, 2, false);
BENCHMARK_TEMPLATE(BM_Simplex, 3, false);
BENCHMARK_TEMPLATE(BM_Simplex, 4, false);
BENCHMARK_TEMPLATE(BM_Simplex, 1, true);
BENCHMARK_TEMPLATE(BM_Simplex, 2, true);
BENCHMARK_TEMPLATE(BM_Simplex, 3, true);
BENCHMARK_TEMPLATE(BM_Simplex, 4, true);
// The argument is the octave count, so the three runs show how the cost of a curl grows from 1 to
// 8 octaves.
BENCHMARK(BM_VectorNoiseCurl)->Arg(1)->Arg(4)->Arg(8);
BENCHMARK(BM_RotatableSetTime);
