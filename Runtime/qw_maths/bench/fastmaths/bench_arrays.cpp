// Half-float arrays, transforms and bounds against plain element loops.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "mt_array_bounds.h"
#include "mt_array_half_float.h"
#include "mt_array_transforms.h"
#include "mt_half_float.h"

using namespace Flarewisp;

namespace
{
	// The seed restarts on each call, so a kernel and its loop counterpart asking for the same
	// size and range get identical data. A longer request only appends to the same sequence.
	std::vector<float>	Floats(size_t n, float lo, float hi)
	{
		std::vector<float>	v(n);
		u32	s = 12345;
		for (float &f : v)
		{
			s = s * 1664525u + 1013904223u;
			// The top 24 bits of the state scaled by 2^-24 give a fraction from 0 to just under 1,
			// which is then stretched from lo to hi.
			f = lo + (hi - lo) * static_cast<float>(s >> 8) * (1.0f / 16777216.0f);
		}
		return v;
	}

	// Counts range(0) elements per iteration, so it suits benchmarks whose first argument is the
	// number of elements handled, be they floats or points.
	void	Items(benchmark::State &state) { state.SetItemsProcessed(state.iterations() * state.range(0)); }
}

static void	HalfFromFloat_Array(benchmark::State &state)
{
	// Values within 1000 of zero stay well under the half limit of 65504, so no input overflows to
	// infinity.
	const std::vector<float>	in = Floats(state.range(0), -1000.0f, 1000.0f);
	std::vector<u16>			out(in.size());
	for (auto _ : state) { HalfFloat::FromFloatArray(in.data(), out.data(), static_cast<u32>(in.size())); benchmark::DoNotOptimize(out.data()); }
	Items(state);
}
static void	HalfFromFloat_Loop(benchmark::State &state)
{
	const std::vector<float>	in = Floats(state.range(0), -1000.0f, 1000.0f);
	std::vector<u16>			out(in.size());
	for (auto _ : state) { for (size_t i = 0; i < in.size(); ++i) out[i] = HalfFloat::FromFloat(in[i]); benchmark::DoNotOptimize(out.data()); }
	Items(state);
}
static void	HalfToFloat_Array(benchmark::State &state)
{
	std::vector<u16>	in(state.range(0));
	// Patterns run from 0x2000 to 0x6FFF: sign clear, exponent field 8 to 27. These are positive
	// normal halves from 2^-7 to 8188, so zeros, subnormals, infinities and NaNs are left out.
	// 7919 shares no factor with 0x5000, so a pattern returns only after 20480 elements.
	for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<u16>(0x2000 + (i * 7919) % 0x5000);
	std::vector<float>	out(in.size());
	for (auto _ : state) { HalfFloat::ToFloatArray(in.data(), out.data(), static_cast<u32>(in.size())); benchmark::DoNotOptimize(out.data()); }
	Items(state);
}
static void	HalfToFloat_Loop(benchmark::State &state)
{
	std::vector<u16>	in(state.range(0));
	// Must stay the same formula as in HalfToFloat_Array, or the two timings would cover different
	// inputs.
	for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<u16>(0x2000 + (i * 7919) % 0x5000);
	std::vector<float>	out(in.size());
	for (auto _ : state) { for (size_t i = 0; i < in.size(); ++i) out[i] = HalfFloat::ToFloat(in[i]); benchmark::DoNotOptimize(out.data()); }
	Items(state);
}
BENCHMARK(HalfFromFloat_Array)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(HalfFromFloat_Loop)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(HalfToFloat_Array)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(HalfToFloat_Loop)->Arg(64)->Arg(1024)->Arg(65536);

static void	TransformPacked_Kernel(benchmark::State &state)
{
	const std::vector<float>	f = Floats(4 * state.range(0), -10.0f, 10.0f);
	std::vector<CFloat4>		in(state.range(0)), out(state.range(0));
	// Copies 16 bytes per point, which relies on CFloat4 being four packed floats. The cast to
	// void pointer avoids compiler warnings about raw writes to a class type.
	std::memcpy(static_cast<void *>(in.data()), f.data(), f.size() * 4);
	const CFloat4x4				m = CFloat4x4::Identity();
	for (auto _ : state) { SIMD::TransformPositionsPacked(m, in.data(), out.data(), static_cast<u32>(in.size())); benchmark::DoNotOptimize(out.data()); }
	Items(state);
}
static void	TransformPacked_Loop(benchmark::State &state)
{
	const std::vector<float>	f = Floats(4 * state.range(0), -10.0f, 10.0f);
	std::vector<CFloat4>		in(state.range(0)), out(state.range(0));
	std::memcpy(static_cast<void *>(in.data()), f.data(), f.size() * 4);
	const CFloat4x4				m = CFloat4x4::Identity();
	for (auto _ : state)
	{
		// Row-vector transform: x, y and z scale rows 0 to 2 and row 3 is added as the
		// translation. The input's fourth component is ignored and taken as 1, so the identity
		// turns (2, 3, 4, 9) into (2, 3, 4, 1). The brackets spell out the order of the additions,
		// which affects float rounding.
		for (size_t i = 0; i < in.size(); ++i)
			for (u32 c = 0; c < 4; ++c)
				out[i][c] = ((in[i][0] * m[0][c] + in[i][1] * m[1][c]) + in[i][2] * m[2][c]) + m[3][c];
		benchmark::DoNotOptimize(out.data());
	}
	Items(state);
}
static void	TransformStrided_Kernel(benchmark::State &state)
{
	std::vector<float>	f = Floats(3 * state.range(0), -10.0f, 10.0f);
	// The single buffer is reused by each iteration. With the identity the points keep their
	// values, however many iterations run; a scaling matrix would drive them towards infinity or
	// zero.
	const CFloat4x4		m = CFloat4x4::Identity();
	// The stride of 12 bytes is three packed floats per point.
	for (auto _ : state) { SIMD::TransformPositions(m, f.data(), 12, static_cast<u32>(state.range(0))); benchmark::DoNotOptimize(f.data()); }
	Items(state);
}
BENCHMARK(TransformPacked_Kernel)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(TransformPacked_Loop)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(TransformStrided_Kernel)->Arg(64)->Arg(1024)->Arg(65536);

static void	Bounds_Kernel(benchmark::State &state)
{
	// Four spare floats follow the points, so a four-float read at the last point stays inside the
	// buffer. With 64 points the last starts at float 189, such a read ends at 192, and the buffer
	// ends at 195.
	const std::vector<float>	f = Floats(3 * state.range(0) + 4, -10.0f, 10.0f);
	CFloat4						lo, hi;
	for (auto _ : state) { SIMD::AABBFromPoints(reinterpret_cast<const CFloat3 *>(f.data()), static_cast<u32>(state.range(0)), lo, hi); benchmark::DoNotOptimize(lo); benchmark::DoNotOptimize(hi); }
	Items(state);
}
static void	Bounds_Loop(benchmark::State &state)
{
	// Keeps the same length as the kernel's input, though this loop never reads the four spare
	// floats.
	const std::vector<float>	f = Floats(3 * state.range(0) + 4, -10.0f, 10.0f);
	for (auto _ : state)
	{
		// Seeding both corners from point 0 avoids sentinel values and lets the loop start at 1,
		// but needs at least one point.
		float	lo[3] = { f[0], f[1], f[2] }, hi[3] = { f[0], f[1], f[2] };
		for (size_t i = 1; i < static_cast<size_t>(state.range(0)); ++i)
			for (u32 c = 0; c < 3; ++c) { lo[c] = std::min(lo[c], f[3 * i + c]); hi[c] = std::max(hi[c], f[3 * i + c]); }
		benchmark::DoNotOptimize(lo); benchmark::DoNotOptimize(hi);
	}
	Items(state);
}
static void	MinMax_Kernel(benchmark::State &state)
{
	const std::vector<float>	f = Floats(state.range(0), -10.0f, 10.0f);
	float						lo, hi;
	for (auto _ : state) { SIMD::MinMax(f.data(), static_cast<u32>(f.size()), lo, hi); benchmark::DoNotOptimize(lo); benchmark::DoNotOptimize(hi); }
	Items(state);
}
static void	MinMax_Std(benchmark::State &state)
{
	const std::vector<float>	f = Floats(state.range(0), -10.0f, 10.0f);
	// minmax_element returns a pair of iterators, so this variant tracks positions where the
	// kernel delivers the two values.
	for (auto _ : state) { auto r = std::minmax_element(f.begin(), f.end()); benchmark::DoNotOptimize(r); }
	Items(state);
}
// The item rate counts points for the Bounds pair and single floats for the MinMax pair, so the
// two rates are not directly comparable.
BENCHMARK(Bounds_Kernel)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(Bounds_Loop)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(MinMax_Kernel)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(MinMax_Std)->Arg(64)->Arg(1024)->Arg(65536);
