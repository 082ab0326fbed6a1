// Math kernels run on several threads at once: each writes only its own
// result, and slow paths counted on threads without a kernel id, which share
// one fallback record, are all kept.
#include "cbvm_math_function_kernels.h"

#include "kr_profiler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <thread>
#include <vector>

using namespace Flarewisp;
using namespace Flarewisp::CBVM;

namespace
{
	// The counter as a thread without a kernel id sees it.
	u32	FallbackSlowPaths()
	{
		u32	value = 0;
		std::thread	reader([&value] { value = __atomic_load_n(&Profiler::ThreadCounters()->m_Counter0, __ATOMIC_RELAXED); });
		reader.join();
		return value;
	}

	TEST(CBVMMathThreads, KernelsOnSeveralThreadsKeepEveryCount)
	{
		constexpr u32	kThreads = 4, kCalls = 300, kCount = 33;
		std::vector<float>	expected(kCount);
		std::vector<float>	src(kCount * 2);
		for (u32 i = 0; i < kCount; ++i)
			src[2 * i] = 0.1f * float(i) - 1.0f;
		// Reference from the packed form on this thread.
		std::vector<float>	packed(kCount);
		for (u32 i = 0; i < kCount; ++i)
			packed[i] = src[2 * i];
		ExecFunctionKernel_1<Approx_SinHP, 1>(expected.data(), 4, packed.data(), 4, kCount);

		const u32			before = FallbackSlowPaths();
		std::atomic<u32>	good{ 0 };
		std::vector<std::thread>	threads;
		for (u32 t = 0; t < kThreads; ++t)
		{
			threads.emplace_back([&] {
				std::vector<float>	dst(kCount);
				bool	ok = true;
				for (u32 call = 0; call < kCalls; ++call)
				{
					// Every other float: the strided walk, one slow path per call.
					ExecFunctionKernel_1<Approx_SinHP, 1>(dst.data(), 4, src.data(), 8, kCount);
					for (u32 i = 0; i < kCount; ++i)
						ok &= std::bit_cast<u32>(dst[i]) == std::bit_cast<u32>(expected[i]);
				}
				good += ok ? 1u : 0u;
			});
		}
		for (std::thread &t : threads)
			t.join();
		EXPECT_EQ(good.load(), kThreads);
		EXPECT_EQ(FallbackSlowPaths() - before, kThreads * kCalls);
	}
}
