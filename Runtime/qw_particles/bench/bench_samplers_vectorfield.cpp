// The vector-field sampler's compile-time work: the value range of a 128³
// half-float grid (Helpers::GetVector3MinMax) against a plain loop that
// converts every half to a float and keeps the minimum and maximum.
#include "bench_kernel_boot.h"
#include "ps_resource_vector_field.h"

#include "kr_half_float.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

using namespace Flarewisp;

namespace
{
	constexpr u32	kSide = 128;
	constexpr u32	kVectors = kSide * kSide * kSide;

	PVectorField	MakeHalfGrid()
	{
		PVectorField	field = Mem::New<CVectorField>();
		field->m_Format = CVectorField::DataType_Fp16;
		field->m_Dimensions = CUint4(kSide, kSide, kSide, 1);
		// Three components of 2 bytes per vector come to 12,582,912 bytes, which fits a u32. A
		// failed allocation makes the function return null.
		field->m_Data = CRefCountedMemoryBuffer::Alloc(kVectors * 3 * 2, 64);
		if (field->m_Data == nullptr)
			return nullptr;
		u16	*halves = field->m_Data->DataAs<u16>();
		u32	seed = 1;
		for (u32 i = 0; i < kVectors * 3; ++i)
		{
			// The unsigned multiply wraps, which is well defined, and the constant starting seed
			// gives both benchmarks the same values.
			seed = seed * 1664525u + 1013904223u;
			// The top 20 bits of the seed, less 0x80000 and divided by 4096, run from -128 to just
			// under 128, well inside the half-float range. A shifted seed of 0x81000 becomes 1.0.
			halves[i] = HalfFloat::FromFloat(float(s32(seed >> 12) - 0x80000) / 4096.0f);
		}
		return field;
	}

	void	BM_GetVector3MinMaxHalf(benchmark::State &state)
	{
		if (!QwBench::BootKernel())
		{
			state.SkipWithError("kernel boot failed");
			return;
		}
		PVectorField	field = MakeHalfGrid();
		for (auto _ : state)
		{
			Helpers::GetVector3MinMax(*field);
			benchmark::DoNotOptimize(field->m_ValueMin);
		}
		// Counts the 6 bytes of half-float input per vector, as the plain loop does, so the two
		// throughputs compare directly.
		state.SetBytesProcessed(state.iterations() * i64(kVectors) * 6);
	}
	BENCHMARK(BM_GetVector3MinMaxHalf)->Unit(benchmark::kMillisecond);

	void	BM_ScalarMinMaxOfConvertedHalves(benchmark::State &state)
	{
		if (!QwBench::BootKernel())
		{
			state.SkipWithError("kernel boot failed");
			return;
		}
		PVectorField	field = MakeHalfGrid();
		const u16		*halves = field->m_Data->DataAs<u16>();
		for (auto _ : state)
		{
			// The bounds start inverted so that the first vector replaces both, and they are reset
			// inside the timed loop so that an iteration repeats the whole scan.
			float	lo[3] = { INFINITY, INFINITY, INFINITY }, hi[3] = { -INFINITY, -INFINITY, -INFINITY };
			for (u32 v = 0; v < kVectors; ++v)
			{
				for (u32 c = 0; c < 3; ++c)
				{
					const float	f = HalfFloat::ToFloat(halves[v * 3 + c]);
					lo[c] = std::min(lo[c], f);
					hi[c] = std::max(hi[c], f);
				}
			}
			benchmark::DoNotOptimize(lo);
			benchmark::DoNotOptimize(hi);
		}
		state.SetBytesProcessed(state.iterations() * i64(kVectors) * 6);
	}
	BENCHMARK(BM_ScalarMinMaxOfConvertedHalves)->Unit(benchmark::kMillisecond);
}
