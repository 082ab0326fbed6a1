// Fast maths array kernels against the standard library, in one binary so the
// ratios compare like with like. Arrays of 64, 1024 and 65536 floats.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "mt_fastmaths.h"
#include "mt_fastmaths_parabolic.h"
#include "mt_fastmaths_trig.h"

using namespace Flarewisp;
namespace FM = Flarewisp::FastMaths;

namespace
{
	struct SData
	{
		// m_Out has room for 2 * n floats because the interleaved sine and cosine kernel writes
		// two per input. m_Out2 takes the cosines when they go to an array of their own.
		std::vector<float>	m_A, m_B, m_Out, m_Out2;

		SData(size_t n, float lo, float hi) : m_A(n), m_B(n), m_Out(2 * n), m_Out2(n)
		{
			// A constant seed means that two benchmarks with the same size and limits, such as a
			// Fast and Std pair, work on identical inputs.
			u32	s = 0x9E3779B9u;
			for (size_t i = 0; i < n; ++i)
			{
				// One sequence feeds both arrays in turn, so m_A and m_B hold different values at
				// the same index.
				s = s * 1664525u + 1013904223u;
				m_A[i] = lo + (hi - lo) * static_cast<float>(s >> 8) * (1.0f / 16777216.0f);
				s = s * 1664525u + 1013904223u;
				m_B[i] = lo + (hi - lo) * static_cast<float>(s >> 8) * (1.0f / 16777216.0f);
			}
		}
	};

	// The kernel's own lambda type is the template parameter, so the compiler can inline the body
	// into the timed loop instead of calling through a pointer.
	template<typename TKernel>
	void	Run(benchmark::State &state, float lo, float hi, TKernel kernel)
	{
		// Allocation and filling happen before the timed loop and do not count towards the result.
		SData	d(static_cast<size_t>(state.range(0)), lo, hi);
		const u32	n = static_cast<u32>(state.range(0));
		for (auto _ : state)
		{
			kernel(d, n);
			benchmark::DoNotOptimize(d.m_Out.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
}

// Body is pasted into a lambda without captures and can use only d, n and globals. A comma in it
// must sit inside parentheses, since braces do not stop the preprocessor from splitting arguments
// there. The semicolon after each use completes the BENCHMARK registration.
#define QW_BENCH(Name, Lo, Hi, Body) \
	static void Name(benchmark::State &state) { Run(state, Lo, Hi, [](SData &d, u32 n) { Body; }); } \
	BENCHMARK(Name)->Arg(64)->Arg(1024)->Arg(65536)

// Expr refers to the current inputs as a and b. The cast to void silences the unused-variable
// warning when an expression needs only a.
#define QW_STD_LOOP(Expr) for (u32 i = 0; i < n; ++i) { const float a = d.m_A[i]; const float b = d.m_B[i]; (void)b; d.m_Out[i] = (Expr); }

QW_BENCH(Exp2_Fast, -20.0f, 20.0f, FM::Exp2(d.m_A.data(), d.m_Out.data(), n));
QW_BENCH(Exp2_Std, -20.0f, 20.0f, QW_STD_LOOP(std::exp2(a)));
// The lower limit stays above zero, where the logarithm is finite.
QW_BENCH(Log2_Fast, 0.001f, 1000.0f, FM::Log2(d.m_A.data(), d.m_Out.data(), n));
QW_BENCH(Log2_Std, 0.001f, 1000.0f, QW_STD_LOOP(std::log2(a)));
// Both limits apply to base and exponent alike. Bases are positive, and the largest result, about
// 10^10, fits a float easily.
QW_BENCH(Pow_Fast, 0.001f, 10.0f, FM::Pow(d.m_A.data(), d.m_B.data(), d.m_Out.data(), n));
QW_BENCH(Pow_Std, 0.001f, 10.0f, QW_STD_LOOP(std::pow(a, b)));
// Inputs up to 100 cover nearly 16 full periods on either side of zero, so the cost of bringing
// large angles into range is included.
QW_BENCH(Sin_Fast, -100.0f, 100.0f, FM::Sin(d.m_A.data(), d.m_Out.data(), n));
QW_BENCH(Sin_Std, -100.0f, 100.0f, QW_STD_LOOP(std::sin(a)));
QW_BENCH(Cos_Fast, -100.0f, 100.0f, FM::Cos(d.m_A.data(), d.m_Out.data(), n));
QW_BENCH(Cos_Std, -100.0f, 100.0f, QW_STD_LOOP(std::cos(a)));
QW_BENCH(SinCos_Fast, -100.0f, 100.0f, FM::SinCos(d.m_A.data(), d.m_Out.data(), d.m_Out2.data(), n));
// Written out by hand because QW_STD_LOOP stores one result per element and this needs two.
QW_BENCH(SinCos_Std, -100.0f, 100.0f, for (u32 i = 0; i < n; ++i) { d.m_Out[i] = std::sin(d.m_A[i]); d.m_Out2[i] = std::cos(d.m_A[i]); });
QW_BENCH(Atan2_Fast, -10.0f, 10.0f, FM::Atan2(d.m_A.data(), d.m_B.data(), d.m_Out.data(), n));
QW_BENCH(Atan2_Std, -10.0f, 10.0f, QW_STD_LOOP(std::atan2(a, b)));
QW_BENCH(Acos_Fast, -1.0f, 1.0f, FM::Acos(d.m_A.data(), d.m_Out.data(), n));
QW_BENCH(Acos_Std, -1.0f, 1.0f, QW_STD_LOOP(std::acos(a)));

// Parabolic forms against the standard sine and cosine.
QW_BENCH(ParabolicSin_Fast, -100.0f, 100.0f, FM::FastSin(d.m_A.data(), d.m_Out.data(), n));
QW_BENCH(ParabolicSin_Std, -100.0f, 100.0f, QW_STD_LOOP(std::sin(a)));
QW_BENCH(ParabolicSinCos_Fast, -100.0f, 100.0f, FM::FastSinCos(d.m_A.data(), d.m_Out.data(), d.m_Out2.data(), n));
QW_BENCH(ParabolicSinCos_Std, -100.0f, 100.0f, for (u32 i = 0; i < n; ++i) { d.m_Out[i] = std::sin(d.m_A[i]); d.m_Out2[i] = std::cos(d.m_A[i]); });
// The limits stay just inside minus pi to pi.
QW_BENCH(ParabolicSinBounded_Fast, -3.14f, 3.14f, FM::FastSinBounded(d.m_A.data(), d.m_Out.data(), n));
QW_BENCH(ParabolicSinBounded_Std, -3.14f, 3.14f, QW_STD_LOOP(std::sin(a)));
QW_BENCH(ParabolicSinTurns_Fast, 0.0f, 1.0f, FM::FastSinTurns(d.m_A.data(), d.m_Out.data(), n));
// Maps a turn to radians shifted by half a period: 0 becomes -pi, 0.5 becomes 0, and 0.25 becomes
// -pi/2 with a sine of -1.
QW_BENCH(ParabolicSinTurns_Std, 0.0f, 1.0f, QW_STD_LOOP(std::sin(6.2831855f * a - 3.1415927f)));
QW_BENCH(ParabolicInterleaved_Fast, -100.0f, 100.0f, FM::FastSinCos(d.m_A.data(), d.m_Out.data(), n));
// Sine goes to even slots and cosine to odd ones: element 3 fills slots 6 and 7.
QW_BENCH(ParabolicInterleaved_Std, -100.0f, 100.0f, for (u32 i = 0; i < n; ++i) { d.m_Out[2 * i] = std::sin(d.m_A[i]); d.m_Out[2 * i + 1] = std::cos(d.m_A[i]); });
