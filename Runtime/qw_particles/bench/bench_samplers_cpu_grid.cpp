// The CPU grid sampler: the atomic add of 1024 particles into a grid of 64
// words against a std::atomic<int32_t>::fetch_add loop over the same
// indices, and the sum of a 16 x 16 float4 grid against a scalar loop.
#include "ps_samplers_grid.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr u32	kParticles = 1024;

	// Makes a zero-filled grid. The descriptor keeps the buffer alive through m_DataBuffer, and
	// m_Data is a plain pointer into it. Nothing here checks bytes against the dimensions, so the
	// caller must pass cells times element size: 64 ints are 256 bytes, 16 x 16 float4 are 4096.
	PParticleSamplerDescriptor_Grid_Default	NewGrid(const CUint4 &dims, u32 type, u32 bytes)
	{
		PParticleSamplerDescriptor_Grid_Default	g = Mem::New<CParticleSamplerDescriptor_Grid_Default>();
		g->m_Dimensions = dims;
		g->m_ElementType = type;
		g->m_DataBuffer = CRefCountedMemoryBuffer::Alloc(bytes, 16);
		memset(g->m_DataBuffer->Data(), 0, bytes);
		g->m_Data = g->m_DataBuffer->Data();
		g->m_DataSizeInBytes = bytes;
		return g;
	}

	// Keeps the top six bits of a wrapping product, so particle 1 lands on word 39. With 1024
	// particles on 64 words, many adds hit the same word.
	std::vector<s32>	Indices()
	{
		std::vector<s32>	indices(kParticles);
		for (u32 i = 0; i < kParticles; ++i)
			indices[i] = s32((i * 2654435761u) >> 26);		// 0 to 63
		return indices;
	}

	void	BM_AtomicAdd(benchmark::State &state)
	{
		const PParticleSamplerDescriptor_Grid_Default	g = NewGrid(CUint4(64, 1, 1, 1), BaseType_Int, 256);
		const std::vector<s32>	indices = Indices();
		std::vector<s32>		values(kParticles, 1);
		// One mask word with all bits set, read through a stride of 0, enables the add for all
		// particles.
		const s32				yes = -1;
		const SParticleEvaluationBuffer	v(values.data(), kParticles, 4, BaseType_Int);
		for (auto _ : state)
		{
			benchmark::DoNotOptimize(g->AtomicAdd(TStridedMemoryView<const s32>(indices.data(), kParticles), v, TStridedMemoryView<const s32>(&yes, kParticles, 0)));
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kParticles);
	}
	BENCHMARK(BM_AtomicAdd);

	// The sums run on from one iteration to the next, as they do in the grid. The clamp sends an
	// index outside the range, negative ones included, to word 63; the indices here are in range,
	// so it adds only its compare.
	void	BM_AtomicAddStdAtomic(benchmark::State &state)
	{
		std::vector<std::atomic<int32_t>>	words(64);
		const std::vector<s32>	indices = Indices();
		std::vector<s32>		values(kParticles, 1);
		for (auto _ : state)
		{
			for (u32 i = 0; i < kParticles; ++i)
				words[u32(indices[i]) < 63u ? u32(indices[i]) : 63u].fetch_add(values[i]);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kParticles);
	}
	BENCHMARK(BM_AtomicAddStdAtomic);

	struct SFloat4Grid
	{
		PParticleSamplerDescriptor_Grid_Default	m_Grid = NewGrid(CUint4(16, 16, 1, 1), BaseType_Float4, 16 * 16 * 16);

		SFloat4Grid()
		{
			float	*f = static_cast<float*>(m_Grid->m_Data);
			// Quarters from 0 to 9 are exact in float, and so are their sums over 256 cells, so
			// the order of the additions cannot change the total.
			for (u32 i = 0; i < 16 * 16 * 4; ++i)
				f[i] = float(i % 37) * 0.25f;
		}
	};

	void	BM_ReduceSum16x16Float4(benchmark::State &state)
	{
		SFloat4Grid	s;
		const s32	start = 0;
		const CInt4	extent(16, 16, 1, 1);
		CFloat4		out;
		for (auto _ : state)
		{
			// A single start and a single extent make one reduction over the whole grid.
			benchmark::DoNotOptimize(s.m_Grid->Reduce(SParticleEvaluationBuffer(&out, 1, 16, BaseType_Float4), TStridedMemoryView<const s32>(&start, 1),
													  TStridedMemoryView<const CInt4>(&extent, 1, 0), 0));
			benchmark::ClobberMemory();
		}
		// Items are grid cells here, not particles.
		state.SetItemsProcessed(state.iterations() * 256);
	}
	BENCHMARK(BM_ReduceSum16x16Float4);

	void	BM_ReduceSum16x16Float4ScalarLoop(benchmark::State &state)
	{
		SFloat4Grid	s;
		const float	*f = static_cast<const float*>(s.m_Grid->m_Data);
		float		out[4];
		for (auto _ : state)
		{
			float	total[4] = {};
			for (u32 y = 0; y < 16; ++y)
				for (u32 x = 0; x < 16; ++x)
					for (u32 k = 0; k < 4; ++k)
						total[k] += f[(y * 16 + x) * 4 + k];
			// Copying the totals out and marking them as used keeps the compiler from dropping the
			// loop.
			memcpy(out, total, sizeof(out));
			benchmark::DoNotOptimize(out);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * 256);
	}
	BENCHMARK(BM_ReduceSum16x16Float4ScalarLoop);
}
