// Evaluation caches over the per-thread buffers.
#include "cbvm_test_program.h"

#include "qw_failing_alloc.h"

#include <thread>

using namespace QwCBVMTest;
using namespace Flarewisp::CBVM;

namespace
{
	// Checks how a run's register storage is sized, laid out, borrowed and given back.
	// AcquireEvaluationCache takes the calling thread's single buffer and splits it into a pointer
	// table followed by the uniform and varying slots; constants are reached through the table in
	// their own storage. While a cache holds the buffer, another acquire on that thread that needs
	// one is refused, so each successful acquire is paired with a release before the next test
	// step reuses it. Sizes are computed in 64 bits, and totals past 4 GiB are refused.
	class CBVMRegisters : public CVMTest {};

	bool	Aligned64(const void *p) { return (reinterpret_cast<uintptr_t>(p) & 63) == 0; }
}

TEST_F(CBVMRegisters, LaysOutTableUniformAndVaryingSlots)
{
	// rows 3 (the largest count) -> table 96 bytes rounded to 128; 5 elements
	// -> varying slots of 80 bytes rounded to 128.
	const u32	counts[5] = { 99, 2, 3, 1, 2 };
	const std::vector<SCompilerIRConstant>	constants = { Splat(1), Splat(2) };
	SEvaluationCache	cache;
	ASSERT_TRUE(AcquireEvaluationCache(cache, 5, counts, 3, TMemoryView<const SCompilerIRConstant>(constants.data(), 2)));
	ASSERT_NE(cache.m_Buffer, nullptr);
	EXPECT_TRUE(Aligned64(cache.m_Buffer));
	EXPECT_EQ(cache.m_Registers, reinterpret_cast<u8**>(cache.m_Buffer));
	EXPECT_EQ(cache.m_Count, 5u);
	EXPECT_EQ(cache.m_ProgramCounter, 0u);
	u8	**table = cache.m_Registers;
	// Constant entries point straight at the caller's array, with no copy in the buffer, so that
	// array must outlive the cache.
	EXPECT_EQ(table[0 * 4 + CR], reinterpret_cast<const u8*>(&constants[0]));
	EXPECT_EQ(table[1 * 4 + CR], reinterpret_cast<const u8*>(&constants[1]));
	// Slots follow the table class by class, not row by row: three vr of 64 bytes, one ir, then
	// two sr of 128. That puts ir0 at 128 + 192 = 320, sr0 at 448 and sr1 at 576.
	EXPECT_EQ(table[0 * 4 + VR], cache.m_Buffer + 128);
	EXPECT_EQ(table[2 * 4 + VR], cache.m_Buffer + 128 + 2 * 64);
	EXPECT_EQ(table[0 * 4 + IR], cache.m_Buffer + 128 + 3 * 64);
	EXPECT_EQ(table[0 * 4 + SR], cache.m_Buffer + 128 + 3 * 64 + 128);
	EXPECT_EQ(table[1 * 4 + SR], cache.m_Buffer + 128 + 3 * 64 + 2 * 128);
	for (u32 r = 0; r < 3; ++r)
	{
		for (u32 c = VR; c <= SR; ++c)
		{
			// The table has as many rows as the largest class needs, so a smaller class has rows
			// without a register; those entries are not checked.
			if (r < counts[1 + c])
			{
				EXPECT_TRUE(Aligned64(table[r * 4 + c])) << r << " " << c;
			}
		}
	}
	EXPECT_EQ(EvaluationCacheSize(5, counts, 3), 128u + 3 * 64 + 3 * 128);
	ReleaseEvaluationCache(cache);
	EXPECT_EQ(cache.m_Buffer, nullptr);
	EXPECT_EQ(cache.m_Registers, nullptr);
}

TEST_F(CBVMRegisters, BatchesOfZeroAndOneElement)
{
	// Two ir and one sr, no constants or uniforms: the table is 2 rows x 32 bytes = 64, and what
	// follows it depends on the batch size alone.
	const u32	counts[5] = { 0, 0, 0, 2, 1 };
	SEvaluationCache	cache;
	ASSERT_TRUE(AcquireEvaluationCache(cache, 0, counts, 2, TMemoryView<const SCompilerIRConstant>()));
	// 0 elements: every varying slot is empty and shares one address.
	EXPECT_EQ(cache.m_Registers[0 * 4 + IR], cache.m_Registers[1 * 4 + IR]);
	EXPECT_EQ(cache.m_Registers[0 * 4 + IR], cache.m_Registers[0 * 4 + SR]);
	ReleaseEvaluationCache(cache);

	SEvaluationCache	one;
	ASSERT_TRUE(AcquireEvaluationCache(one, 1, counts, 2, TMemoryView<const SCompilerIRConstant>()));
	// One element takes 16 bytes but its slot is rounded up to 64, which keeps the next register
	// aligned.
	EXPECT_EQ(one.m_Registers[1 * 4 + IR] - one.m_Registers[0 * 4 + IR], 64);
	EXPECT_EQ(EvaluationCacheSize(1, counts, 2), 64u + 3 * 64);
	ReleaseEvaluationCache(one);
}

TEST_F(CBVMRegisters, OneBufferPerThreadAtATime)
{
	const u32	counts[5] = { 0, 0, 1, 0, 0 };
	SEvaluationCache	outer, inner;
	ASSERT_TRUE(AcquireEvaluationCache(outer, 8, counts, 1, TMemoryView<const SCompilerIRConstant>()));
	// The request itself is small; it fails because outer still holds this thread's buffer.
	EXPECT_FALSE(AcquireEvaluationCache(inner, 8, counts, 1, TMemoryView<const SCompilerIRConstant>()));
	EXPECT_EQ(inner.m_Buffer, nullptr);

	// A program with no registers at all needs no buffer, even now.
	const u32	none[5] = {};
	SEvaluationCache	empty;
	EXPECT_TRUE(AcquireEvaluationCache(empty, 1000, none, 0, TMemoryView<const SCompilerIRConstant>()));
	EXPECT_EQ(empty.m_Buffer, nullptr);
	ReleaseEvaluationCache(empty);

	// Releasing the empty cache did not release the outer run's buffer.
	EXPECT_EQ(AcquireThreadEvalBuffer(16), nullptr);
	// Only this release frees the buffer, so the same request that failed for inner can now
	// succeed.
	ReleaseEvaluationCache(outer);
	SEvaluationCache	again;
	EXPECT_TRUE(AcquireEvaluationCache(again, 8, counts, 1, TMemoryView<const SCompilerIRConstant>()));
	ReleaseEvaluationCache(again);

	// Constants alone still take a buffer, for their table.
	const u32	constantsOnly[5] = { 0, 1, 0, 0, 0 };
	const std::vector<SCompilerIRConstant>	constants = { Splat(7) };
	SEvaluationCache	c;
	ASSERT_TRUE(AcquireEvaluationCache(c, 3, constantsOnly, 1, TMemoryView<const SCompilerIRConstant>(constants.data(), 1)));
	EXPECT_NE(c.m_Buffer, nullptr);
	// A null result here shows that the constants-only cache really holds the thread's buffer.
	EXPECT_EQ(AcquireThreadEvalBuffer(16), nullptr);
	ReleaseEvaluationCache(c);
}

TEST_F(CBVMRegisters, ThreadBuffersGrowByHalvesFrom4096)
{
	u8	*small = AcquireThreadEvalBuffer(10);
	ASSERT_NE(small, nullptr);
	EXPECT_TRUE(Aligned64(small));
	// The 10-byte request is raised to the 4096 minimum. This expects a thread that has not grown
	// its buffer before, since capacity is kept across releases.
	EXPECT_EQ(ThreadEvalBufferCapacity(), 4096u);
	ReleaseThreadEvalBuffer();

	// 4096 -> 6144 -> 9216 -> 13824.
	u8	*large = AcquireThreadEvalBuffer(10000);
	ASSERT_NE(large, nullptr);
	EXPECT_EQ(ThreadEvalBufferCapacity(), 13824u);
	memset(large, 0xAB, 10000);
	ReleaseThreadEvalBuffer();
	// The buffer stays with the thread.
	EXPECT_EQ(AcquireThreadEvalBuffer(100), large);
	ReleaseThreadEvalBuffer();

	// A failed growth leaves the entry as it was.
	{
		CScopedFailingAlloc	failing(0, 20000);
		// 20000 bytes exceed the 13824 held, so this has to allocate. The failed call must not
		// mark the buffer as taken either: the next acquire succeeds with no release in between.
		EXPECT_EQ(AcquireThreadEvalBuffer(20000), nullptr);
	}
	EXPECT_EQ(ThreadEvalBufferCapacity(), 13824u);
	EXPECT_EQ(AcquireThreadEvalBuffer(100), large);
	ReleaseThreadEvalBuffer();
}

TEST_F(CBVMRegisters, RefusesTotalsPast4GiBAndThreadsWithoutKernelId)
{
	// 2^28 elements x 16 bytes x 2 slots: 2^33 bytes, refused before any allocation.
	const u32	counts[5] = { 0, 0, 0, 1, 1 };
	SEvaluationCache	cache;
	EXPECT_GT(EvaluationCacheSize(1u << 28, counts, 1), u64(0xFFFFFFFFu));
	EXPECT_FALSE(AcquireEvaluationCache(cache, 1u << 28, counts, 1, TMemoryView<const SCompilerIRConstant>()));
	EXPECT_EQ(cache.m_Buffer, nullptr);
	// The largest slot counts with the largest batch stay within 64 bits.
	const u32	huge[5] = { 0, 1u << 21, 1u << 21, 1u << 21, 1u << 21 };
	// Each varying slot needs 0xFFFFFFFF x 16 = 2^36 - 16 bytes, rounded up to 2^36 by the + 16.
	// There are 2 x 2^21 of them, plus 2^21 uniform slots of 64 bytes and a table of 2^21 x 32 =
	// 2^26 bytes. The constants add nothing.
	EXPECT_EQ(EvaluationCacheSize(0xFFFFFFFFu, huge, 1u << 21), (u64(2) << 21) * (u64(0xFFFFFFFFu) * 16 + 16) + (u64(1) << 21) * 64 + (u64(1) << 26));

	// Both flags start true so that the checks pass only if the thread really stored a refusal.
	bool	gotBuffer = true;
	bool	acquired = true;
	std::thread	stranger([&] {
		gotBuffer = AcquireThreadEvalBuffer(16) != nullptr;
		SEvaluationCache	c;
		// Four elements need just 64 + 2 x 64 = 192 bytes, so the refusal comes from the thread
		// and not from the size.
		acquired = AcquireEvaluationCache(c, 4, counts, 1, TMemoryView<const SCompilerIRConstant>());
	});
	// The lambda writes locals by reference, so they may be read only after the join.
	stranger.join();
	EXPECT_FALSE(gotBuffer);
	EXPECT_FALSE(acquired);
}
