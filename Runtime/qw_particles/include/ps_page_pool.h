// The page buffer pool: the process-wide cache of the raw blocks particle
// pages are carved from.
//
// Blocks come in 64 size classes (buckets) between 768 bytes and 1 MiB,
// spaced quadratically: bucket i holds int(((i + 1) / 64)^2 * 1048064 + 0.5)
// + 512 bytes, and a request of n bytes goes to bucket int(sqrt(max(0, n -
// 512 - 0.5) / 1048064) * 64), both in single precision. That bucket always
// holds n; sixteen sizes that equal a bucket size exactly (1536, for one)
// land one bucket up. A bucket past 63 means the request is too large.
//
// Acquire pops the most recently released block of the bucket, or allocates
// one from the kernel (128-byte aligned, allocation tag 1). When the pool's
// 32-bit byte count would overflow, cached blocks of other buckets are freed
// first (larger buckets, then smaller); if that is not enough the request
// fails. Release caches the block with the current generation; a block whose
// free list cannot grow is freed at once, and a block asked for above 1 MiB
// (which never came from the pool) goes straight back to the kernel.
//
// Trim runs once per collection update: every call ages the cached blocks by
// one generation, and while the pool owns more than 8 MiB it frees cached
// blocks that waited through more than two trims, the oldest first (the
// larger at equal age), until 8 MiB or less remain. Purge frees every cached
// block.
//
// Statistics (a record allocated with tag 3): bytes and blocks taken from and
// given back to the kernel, bytes asked for and bucket bytes handed out by
// acquisitions and taken back by releases; Report adds the bucket sizes and
// cached block counts.
//
// Threads: every operation takes the pool's lock (a leaf lock) except the
// two byte counts, which read without it.
#pragma once

#include "kr_types.h"
#include "kr_locks.h"
#include "kr_refcounter.h"
#include "kr_containers_array.h"

namespace Flarewisp
{
	class CParticleRawPage_MainMemory;

	struct SRawPagePoolStats
	{
		static constexpr u32	kBucketCount = 64;

		u64		m_KernelAllocatedBytes = 0;
		u64		m_KernelAllocatedBlocks = 0;
		u64		m_KernelFreedBytes = 0;
		u64		m_KernelFreedBlocks = 0;
		u64		m_AcquiredBytes = 0;
		u64		m_ReleasedBytes = 0;
		u64		m_AcquiredBucketBytes = 0;
		u64		m_ReleasedBucketBytes = 0;
		u32		m_BucketSizes[kBucketCount] = {};
		u32		m_CachedBlocks[kBucketCount] = {};

		void	Clear() { *this = SRawPagePoolStats(); }
		SRawPagePoolStats	&operator+=(const SRawPagePoolStats &other);
		SRawPagePoolStats	&operator-=(const SRawPagePoolStats &other);
	};

	class CParticleRawPagePool : public CNonCopyable
	{
	public:
		static constexpr u32	kBucketCount = 64;
		static constexpr u32	kMaxAllocSize = 1048576;
		static constexpr u32	kTrimTarget = 8388608;
		static constexpr u32	kMaxTrimCandidates = 64;

		CParticleRawPagePool() = default;
		~CParticleRawPagePool() { Destroy(); }

		// The process-wide pool the particles library's start-up creates; null
		// while the library is stopped.
		static CParticleRawPagePool	*Global();
		static void					_SetGlobal(CParticleRawPagePool *pool);

		static u32	BucketOfSize(u32 byteCount);
		static u32	SizeOfBucket(u32 bucket);

		// False when the statistics record cannot be allocated.
		bool	Init();
		bool	IsValid() const { return m_Stats != nullptr && m_Buckets.Count() == kBucketCount; }
		// Frees every cached block, the statistics and the bucket lists.
		void	Destroy();

		// A block holding at least `byteCount` bytes, or null.
		void	*Acquire(u32 byteCount);
		// Gives back a block obtained for `byteCount` bytes.
		void	Release(void *block, u32 byteCount);
		// A block of `pool` wrapped in a raw page (size `byteCount`, no render
		// lock) with one reference for the caller; null when the pool is null,
		// has no block or the raw page cannot be allocated.
		static TRefPtr<CParticleRawPage_MainMemory>	AcquireRawPage(CParticleRawPagePool *pool, u32 byteCount);

		void	Trim();
		void	Purge();

		u32		CachedBytes() const { return __atomic_load_n(&m_CachedBytes, __ATOMIC_RELAXED); }
		u32		OwnedBytes() const { return __atomic_load_n(&m_OwnedBytes, __ATOMIC_RELAXED); }
		u32		FreeBudget() const { return 0xFFFFFFFFu - OwnedBytes(); }
		u32		Generation() const { return __atomic_load_n(&m_Generation, __ATOMIC_RELAXED); }
		// The statistics with the bucket sizes and cached counts; true.
		bool	Report(SRawPagePoolStats &out) const;

	private:
		struct SFreeEntry
		{
			void	*m_Block;
			u32		m_Generation;
		};
		struct SBucket
		{
			u32					m_Size = 0;
			TArray<SFreeEntry>	m_Free;
		};

		// Lock held for these.
		void	_FreeToKernel(void *block, u32 bucketSize);
		bool	_EvictFor(u32 bucket, u32 size);
		void	_AddCached(s64 delta) { __atomic_store_n(&m_CachedBytes, u32(s64(m_CachedBytes) + delta), __ATOMIC_RELAXED); }

		TArray<SBucket>		m_Buckets;
		mutable CCriticalSection	m_Lock;
		u32					m_OwnedBytes = 0;
		u32					m_Generation = 0;
		u32					m_CachedBytes = 0;		// kept beside the lists, for readers without the lock
		SRawPagePoolStats	*m_Stats = nullptr;
	};
}
