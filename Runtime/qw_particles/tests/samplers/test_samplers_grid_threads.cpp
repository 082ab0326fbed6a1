// Eight threads updating one grid cell at once through the atomic bindings:
// the adds sum exactly, every fetch-add sees a previous value of its own, and
// the minimum and maximum end at the extremes.
#include "ps_sampler_test_context.h"

#include "ps_samplers_grid.h"
#include "ps_scripts_cpu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace QwSamplersTest;

// Each thread makes eight rounds of four calls on one grid whose four words each receive a single
// kind of update. The words are read after the joins, which order every write before the checks,
// so plain loads are enough there.
TEST(GridSamplerThreads, EightThreadsUpdatingOneCell)
{
	const CBindingTableScope	bindings(&ParticleScript::CPU::RegisterGridSamplerFunctions);
	PParticleSamplerDescriptor_Grid_Default	grid = Mem::New<CParticleSamplerDescriptor_Grid_Default>();
	ASSERT_NE(grid, nullptr);
	grid->m_Dimensions = CUint4(4, 1, 1, 1);
	grid->m_ElementType = BaseType_Int;
	grid->m_DataBuffer = CRefCountedMemoryBuffer::Alloc(16, 16);
	ASSERT_NE(grid->m_DataBuffer, nullptr);
	// The expected sums start from zero, and so does the check that the smallest fetched value is
	// 0. Zero also lies strictly between the final minimum and maximum, so both words must really
	// be written to pass.
	memset(grid->m_DataBuffer->Data(), 0, 16);
	grid->m_Data = grid->m_DataBuffer->Data();
	grid->m_DataSizeInBytes = 16;
	PParticleSamplerCPU_Grid	sampler = Mem::New<CParticleSamplerCPU_Grid>(nullptr, nullptr, kInvalidIndex, 0u);
	sampler->m_SamplerDescriptor = grid;

	constexpr u32	kThreads = 8, kParticles = 256, kCalls = 8;
	// Sized before the threads start, so that each one appends to its own element and no lock is
	// needed.
	std::vector<std::vector<s32>>	previous(kThreads);
	std::atomic<u32>	ready{ 0 };
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < kThreads; ++t)
	{
		threads.emplace_back([&, t]()
		{
			// Particle i adds 1 to word 0, and i + 1 to word 1 when it
			// fetch-adds; t * 1000 + i competes for the minimum and maximum.
			std::vector<s32>	zeros(kParticles, 0), ones(kParticles, 1), twos(kParticles, 2), threes(kParticles, 3), values(kParticles), extremes(kParticles), yes(kParticles, -1);
			for (u32 i = 0; i < kParticles; ++i)
			{
				values[i] = s32(i + 1);
				// Values run from -4000 (thread 0, particle 0) to 7 * 1000 + 255 - 4000 = 3255
				// (thread 7, particle 255).
				extremes[i] = s32(t * 1000 + i) - 4000;
			}
			typedef TStridedMemoryView<const s32>	CIn;
			CIn	w0(zeros.data(), kParticles), w1(ones.data(), kParticles), w2(twos.data(), kParticles), w3(threes.data(), kParticles);
			CIn	one(ones.data(), kParticles), v(values.data(), kParticles), x(extremes.data(), kParticles), c(yes.data(), kParticles);
			std::vector<s32>	out(kParticles);
			TStridedMemoryView<s32>	r(out.data(), kParticles);
			// Spin barrier: no thread makes its first call until all eight have built their
			// arrays, so the updates overlap instead of running one thread after another.
			ready.fetch_add(1);
			while (ready.load() < kThreads) {}
			for (u32 call = 0; call < kCalls; ++call)
			{
				CallBinding("samplerGrid1DI1:atomicAdd1_int_int_bool", { sampler.Get(), &w0, &one, &c });
				CallBinding("samplerGrid1DI1:atomicFetchAdd1_int_int_bool", { &r, sampler.Get(), &w1, &v, &c });
				// The next round overwrites out, so the fetched values are copied away after each
				// call.
				previous[t].insert(previous[t].end(), out.begin(), out.end());
				CallBinding("samplerGrid1DI1:atomicMin1_int_int_bool", { sampler.Get(), &w2, &x, &c });
				CallBinding("samplerGrid1DI1:atomicMax1_int_int_bool", { sampler.Get(), &w3, &x, &c });
			}
		});
	}
	for (std::thread &t : threads)
		t.join();

	const s32	*words = static_cast<const s32*>(grid->m_Data);
	EXPECT_EQ(words[0], s32(kThreads * kCalls * kParticles));
	// 256 * 257 / 2 = 32896 per call. Over 64 calls that is 2105344, well within s32.
	const s32	perCall = s32(kParticles * (kParticles + 1) / 2);
	EXPECT_EQ(words[1], s32(kThreads * kCalls) * perCall);
	EXPECT_EQ(words[2], -4000);
	EXPECT_EQ(words[3], s32((kThreads - 1) * 1000 + kParticles - 1) - 4000);
	// Each fetch-add saw a distinct previous value.
	std::vector<s32>	all;
	for (const std::vector<s32> &p : previous)
		all.insert(all.end(), p.begin(), p.end());
	ASSERT_EQ(all.size(), size_t(kThreads * kCalls * kParticles));
	std::sort(all.begin(), all.end());
	// Every increment of word 1 is at least 1, so the successive previous values strictly
	// increase. Two equal neighbours after sorting would mean that two updates read the same value
	// and one was lost.
	EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
	EXPECT_EQ(all.front(), 0);
}
