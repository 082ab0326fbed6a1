// Half-float conversion of large arrays: scalar loops against the F16C path.
#include <benchmark/benchmark.h>

#include <bit>
#include <vector>

#include "mt_half_float_bulk.h"
#include "kr_kernel.h"

using namespace Flarewisp;

namespace
{
	// The F16C variants run where the kernel's CPU capabilities allow them.
	bool	_BootKernel()
	{
		// The function-local static runs Startup on the first call only. Later calls return the
		// stored result, so a failed start is remembered and not retried.
		static const bool	booted = []
		{
			CQWKernelBase::Config	config;
			config.m_LogListenersSetup = [](void *) {};		// no log file
			return Kernel::Startup(config);
		}();
		return booted;
	}

	std::vector<float> Floats(size_t n)
	{
		std::vector<float> v(n);
		u32 state = 1;
		for (float &f : v)
		{
			state = state * 1664525u + 1013904223u;
			// Joins a random sign, a biased exponent of 100 to 149 and 23 random mantissa bits.
			// Magnitudes run from 2^-27, below the smallest half subnormal, up to nearly 2^23, far
			// above the largest finite half of 65504. Infinity and NaN never occur, as they need
			// exponent 255.
			f = std::bit_cast<float>((state & 0x80000000u) | ((100u + (state >> 4) % 50u) << 23) | (state & 0x7FFFFFu));
		}
		return v;
	}

	template<void (*Convert)(const float *, u16 *, u32)>
	void BM_FromFloats(benchmark::State &state)
	{
		// The order of the tests matters: scalar instantiations stop at the pointer comparison and
		// never boot the kernel, and the F16C one boots it before asking for CPU support.
		if (Convert == &HalfFloat::Bulk::FromFloatsF16C && (!_BootKernel() || !HalfFloat::Bulk::F16CSupported()))
			return state.SkipWithError("no F16C");
		const std::vector<float> src = Floats(static_cast<size_t>(state.range(0)));
		std::vector<u16> dst(src.size());
		for (auto _ : state)
		{
			Convert(src.data(), dst.data(), static_cast<u32>(src.size()));
			benchmark::DoNotOptimize(dst.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}

	template<void (*Convert)(const u16 *, float *, u32)>
	void BM_ToFloats(benchmark::State &state)
	{
		if (Convert == &HalfFloat::Bulk::ToFloatsF16C && (!_BootKernel() || !HalfFloat::Bulk::F16CSupported()))
			return state.SkipWithError("no F16C");
		std::vector<u16> src(static_cast<size_t>(state.range(0)));
		// 40503 is odd, so 65536 consecutive indices give each 16-bit pattern exactly once,
		// subnormals, infinities and NaNs included. The registered 1 << 20 elements pass through
		// the full set 16 times.
		for (size_t i = 0; i < src.size(); ++i)
			src[i] = static_cast<u16>(i * 40503u);
		std::vector<float> dst(src.size());
		for (auto _ : state)
		{
			Convert(src.data(), dst.data(), static_cast<u32>(src.size()));
			benchmark::DoNotOptimize(dst.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}

	// The branchy bit-form decoder, for comparison with the table.
	void ToFloatsBitForm(const u16 *src, float *dst, u32 count)
	{
		// Wraps the one-value decoder in the array signature that BM_ToFloats takes as its
		// template argument.
		for (u32 i = 0; i < count; ++i)
			dst[i] = HalfFloat::ToFloat(src[i]);
	}
}

BENCHMARK(BM_FromFloats<&HalfFloat::Bulk::FromFloatsScalar>)->Name("HalfFromFloats/scalar")->Arg(1 << 20);
BENCHMARK(BM_FromFloats<&HalfFloat::Bulk::FromFloatsF16C>)->Name("HalfFromFloats/f16c")->Arg(1 << 20);
BENCHMARK(BM_ToFloats<&ToFloatsBitForm>)->Name("HalfToFloats/scalar_bits")->Arg(1 << 20);
BENCHMARK(BM_ToFloats<&HalfFloat::Bulk::ToFloatsScalar>)->Name("HalfToFloats/scalar_table")->Arg(1 << 20);
BENCHMARK(BM_ToFloats<&HalfFloat::Bulk::ToFloatsF16C>)->Name("HalfToFloats/f16c")->Arg(1 << 20);
