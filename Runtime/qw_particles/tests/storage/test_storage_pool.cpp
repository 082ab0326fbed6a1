// The page buffer pool: size classes, reuse, the trim's ages and order,
// releases it cannot cache, purges, reports and allocation tags.
#include "storage_test_world.h"

#include "containers_failing_alloc.h"

using namespace QwStorageTest;

namespace
{
	class PagePool : public ::testing::Test
	{
	public:
		void	SetUp() override { ASSERT_TRUE(m_Pool.Init()); }
		CParticleRawPagePool	m_Pool;
	};
}

// Sizes 768, 1536, 2815, 4606 ... 1 MiB; a request goes to the smallest
// bucket that holds it, except the sixteen exact sizes single precision sends
// one bucket up; above 1 MiB there is none.
TEST(PagePoolBuckets, SizesAndRequests)
{
	const u32	sizes[] = { 768, 1536, 2815, 4606 };
	for (u32 i = 0; i < 4; ++i)
		EXPECT_EQ(CParticleRawPagePool::SizeOfBucket(i), sizes[i]) << i;
	EXPECT_EQ(CParticleRawPagePool::SizeOfBucket(63), 1048576u);

	const struct { u32 m_Request, m_Bucket; }	cases[] =
	{
		{ 0, 0 }, { 512, 0 }, { 768, 0 }, { 769, 1 }, { 1536, 2 }, { 1537, 2 }, { 1048576, 63 },
	};
	for (const auto &c : cases)
		EXPECT_EQ(CParticleRawPagePool::BucketOfSize(c.m_Request), c.m_Bucket) << c.m_Request;
	EXPECT_GT(CParticleRawPagePool::BucketOfSize(1048577), 63u);

	std::vector<u32>	bumped;
	for (u32 i = 0; i < 64; ++i)
	{
		if (CParticleRawPagePool::BucketOfSize(CParticleRawPagePool::SizeOfBucket(i)) != i)
			bumped.push_back(CParticleRawPagePool::SizeOfBucket(i));
	}
	EXPECT_EQ(bumped.size(), 16u);
	ASSERT_FALSE(bumped.empty());
	EXPECT_EQ(bumped[0], 1536u);
	// Whatever the rounding, the bucket holds the request.
	for (u32 n = 1; n <= CParticleRawPagePool::kMaxAllocSize; n += 97)
		ASSERT_GE(CParticleRawPagePool::SizeOfBucket(CParticleRawPagePool::BucketOfSize(n)), n) << n;
}

// The most recently released block comes back first; the statistics count
// bytes asked and bucket bytes; requests above 1 MiB fail, and a release of
// such a block frees it at once.
TEST_F(PagePool, AcquireReleaseAndStatistics)
{
	void	*a = m_Pool.Acquire(700);
	void	*b = m_Pool.Acquire(700);
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	EXPECT_EQ(reinterpret_cast<ureg>(a) % 128, 0u);
	EXPECT_EQ(m_Pool.OwnedBytes(), 2 * 768u);
	m_Pool.Release(a, 700);
	m_Pool.Release(b, 700);
	EXPECT_EQ(m_Pool.CachedBytes(), 2 * 768u);
	EXPECT_EQ(m_Pool.Acquire(512), b);
	EXPECT_EQ(m_Pool.Acquire(768), a);
	EXPECT_EQ(m_Pool.CachedBytes(), 0u);
	EXPECT_EQ(m_Pool.Acquire(1048577), nullptr);

	SRawPagePoolStats	stats;
	ASSERT_TRUE(m_Pool.Report(stats));
	EXPECT_EQ(stats.m_KernelAllocatedBlocks, 2u);
	EXPECT_EQ(stats.m_KernelAllocatedBytes, 2 * 768u);
	EXPECT_EQ(stats.m_AcquiredBytes, 700u + 700 + 512 + 768);
	EXPECT_EQ(stats.m_AcquiredBucketBytes, 4 * 768u);
	EXPECT_EQ(stats.m_ReleasedBytes, 1400u);
	EXPECT_EQ(stats.m_BucketSizes[2], 2815u);
	m_Pool.Release(a, 768);
	m_Pool.Release(b, 768);
	ASSERT_TRUE(m_Pool.Report(stats));
	EXPECT_EQ(stats.m_CachedBlocks[0], 2u);

	// Purge gives every cached block back to the kernel.
	m_Pool.Purge();
	EXPECT_EQ(m_Pool.CachedBytes(), 0u);
	EXPECT_EQ(m_Pool.OwnedBytes(), 0u);
	ASSERT_TRUE(m_Pool.Report(stats));
	EXPECT_EQ(stats.m_KernelFreedBlocks, 2u);

	void	*big = Mem::_RawAlloc(2 * CParticleRawPagePool::kMaxAllocSize, 128, Mem::Alloc_WorkBuffer);
	m_Pool.Release(big, 2 * CParticleRawPagePool::kMaxAllocSize);
	EXPECT_EQ(m_Pool.CachedBytes(), 0u);
}

// With 9 MiB owned, a block released just before a trim waits through that
// trim and the next two; from the fourth the oldest, largest first, go until
// 8 MiB remain.
TEST_F(PagePool, TrimAgesAndOrder)
{
	std::vector<void*>	big, small;
	for (u32 i = 0; i < 9; ++i)
		big.push_back(m_Pool.Acquire(CParticleRawPagePool::kMaxAllocSize));
	for (u32 i = 0; i < 4; ++i)
		small.push_back(m_Pool.Acquire(4000));
	for (void *block : big)
		ASSERT_NE(block, nullptr);
	for (void *block : small)
		m_Pool.Release(block, 4000);
	m_Pool.Trim();		// the small ones: age 0
	for (void *block : big)
		m_Pool.Release(block, CParticleRawPagePool::kMaxAllocSize);
	const u32	smallBytes = 4 * CParticleRawPagePool::SizeOfBucket(CParticleRawPagePool::BucketOfSize(4000));
	EXPECT_EQ(m_Pool.OwnedBytes(), 9 * CParticleRawPagePool::kMaxAllocSize + smallBytes);
	SRawPagePoolStats	stats;
	for (u32 trim = 0; trim < 3; ++trim)
	{
		m_Pool.Trim();
		ASSERT_TRUE(m_Pool.Report(stats));
		EXPECT_EQ(stats.m_CachedBlocks[63], 9u) << "trim " << trim << ": the big blocks are too young";
	}
	// Meanwhile the small ones, one trim older, went first.
	EXPECT_EQ(m_Pool.OwnedBytes(), 9 * CParticleRawPagePool::kMaxAllocSize);
	m_Pool.Trim();
	EXPECT_EQ(m_Pool.OwnedBytes(), 8 * CParticleRawPagePool::kMaxAllocSize);
	ASSERT_TRUE(m_Pool.Report(stats));
	EXPECT_EQ(stats.m_CachedBlocks[63], 8u);
	// At 8 MiB or less a trim only ages.
	const u32	generation = m_Pool.Generation();
	m_Pool.Trim();
	EXPECT_EQ(m_Pool.Generation(), generation + 1);
	EXPECT_EQ(m_Pool.OwnedBytes(), 8 * CParticleRawPagePool::kMaxAllocSize);
}

// A release whose free list cannot grow gives the block back at once.
TEST_F(PagePool, ReleaseThatCannotCacheFrees)
{
	void	*block = m_Pool.Acquire(1000);
	ASSERT_NE(block, nullptr);
	{
		CScopedFailingAlloc	failing;
		m_Pool.Release(block, 1000);
	}
	EXPECT_EQ(m_Pool.CachedBytes(), 0u);
	EXPECT_EQ(m_Pool.OwnedBytes(), 0u);
}

// Blocks go through allocation tag 1, the statistics record through tag 3;
// a pool whose record cannot be allocated does not start.
TEST(PagePoolTags, BlocksAndStatistics)
{
	CParticleRawPagePool	pool;
	{
		CAllocTags	tags;
		ASSERT_TRUE(pool.Init());
		EXPECT_EQ(tags.Count(3), 1u);
		void	*block = pool.Acquire(5000);
		ASSERT_NE(block, nullptr);
		EXPECT_EQ(tags.Count(1), 1u);
		pool.Release(block, 5000);
		pool.Destroy();
	}
	CParticleRawPagePool	refused;
	{
		CScopedFailingAlloc	failing;
		EXPECT_FALSE(refused.Init());
	}
	EXPECT_FALSE(refused.IsValid());
	EXPECT_EQ(refused.Acquire(100), nullptr);
}
