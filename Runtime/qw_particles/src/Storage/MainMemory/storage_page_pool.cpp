// The page buffer pool: size classes, acquisition and release, the per-update
// trim and the statistics.
#include "ps_page_pool.h"
#include "ps_storage.h"

#include "kr_mem.h"

#include <algorithm>
#include <cmath>

namespace Flarewisp
{
	namespace
	{
		// Recycles the memory blocks of particle pages by size class, so that a released block can
		// serve a later request without the kernel allocator. Acquire rounds a request up to its
		// bucket, then takes a cached block or allocates one; Release finds the same bucket again
		// from the same byte count. m_Lock guards the buckets and the statistics, while
		// m_OwnedBytes and m_Generation use atomic writes because Trim also touches them outside
		// the lock. Init has to succeed before Acquire hands out blocks, and the calls to Trim are
		// the clock by which cached blocks age.
		constexpr Mem::EAllocType	kBlockTag = Mem::Alloc_WorkBuffer;		// tag 1
		constexpr Mem::EAllocType	kStatsTag = Mem::EAllocType(3);
		// Trim packs an entry's index into 14 bits, so it looks at no more than this many entries
		// of a bucket; those beyond wait for a later call.
		constexpr u32				kMaxEntriesPerBucket = 16383;

		CParticleRawPagePool	*g_Global = nullptr;
	}

	SRawPagePoolStats	&SRawPagePoolStats::operator+=(const SRawPagePoolStats &o)
	{
		m_KernelAllocatedBytes += o.m_KernelAllocatedBytes;
		m_KernelAllocatedBlocks += o.m_KernelAllocatedBlocks;
		m_KernelFreedBytes += o.m_KernelFreedBytes;
		m_KernelFreedBlocks += o.m_KernelFreedBlocks;
		m_AcquiredBytes += o.m_AcquiredBytes;
		m_ReleasedBytes += o.m_ReleasedBytes;
		m_AcquiredBucketBytes += o.m_AcquiredBucketBytes;
		m_ReleasedBucketBytes += o.m_ReleasedBucketBytes;
		for (u32 i = 0; i < kBucketCount; ++i)
		{
			m_BucketSizes[i] += o.m_BucketSizes[i];
			m_CachedBlocks[i] += o.m_CachedBlocks[i];
		}
		return *this;
	}

	// Subtracting an earlier report from a later one of the same pool leaves the activity between
	// them; the bucket sizes then come out as 0, since they do not change.
	SRawPagePoolStats	&SRawPagePoolStats::operator-=(const SRawPagePoolStats &o)
	{
		m_KernelAllocatedBytes -= o.m_KernelAllocatedBytes;
		m_KernelAllocatedBlocks -= o.m_KernelAllocatedBlocks;
		m_KernelFreedBytes -= o.m_KernelFreedBytes;
		m_KernelFreedBlocks -= o.m_KernelFreedBlocks;
		m_AcquiredBytes -= o.m_AcquiredBytes;
		m_ReleasedBytes -= o.m_ReleasedBytes;
		m_AcquiredBucketBytes -= o.m_AcquiredBucketBytes;
		m_ReleasedBucketBytes -= o.m_ReleasedBucketBytes;
		for (u32 i = 0; i < kBucketCount; ++i)
		{
			m_BucketSizes[i] -= o.m_BucketSizes[i];
			m_CachedBlocks[i] -= o.m_CachedBlocks[i];
		}
		return *this;
	}

	//----------------------------------------------------------------------------

	CParticleRawPagePool	*CParticleRawPagePool::Global() { return __atomic_load_n(&g_Global, __ATOMIC_ACQUIRE); }
	// The release store pairs with the acquire load in Global(), so a thread that sees the pointer
	// also sees the pool's prior setup. Existing pages keep their own m_Pool and are not affected
	// by a change here.
	void					CParticleRawPagePool::_SetGlobal(CParticleRawPagePool *pool) { __atomic_store_n(&g_Global, pool, __ATOMIC_RELEASE); }

	// Sizes grow with the square of the bucket number, which keeps small classes close together:
	// bucket 0 holds 768 bytes, bucket 1 holds 1536 and bucket 63 holds 1048576.
	u32	CParticleRawPagePool::SizeOfBucket(u32 bucket)
	{
		const float	t = float(bucket + 1) / 64.0f;
		const float	scaled = t * t * 1048064.0f + 0.5f;
		return u32(scaled) + 512;
	}

	// Inverse of SizeOfBucket, giving the smallest bucket that holds the request. The half byte
	// taken off keeps exact sizes in their own bucket: 768 gives 0.999 and so bucket 0, while 769
	// gives 1.001 and so bucket 1. Requests up to 512 bytes, zero included, clamp to bucket 0.
	u32	CParticleRawPagePool::BucketOfSize(u32 byteCount)
	{
		float	x = float(s64(byteCount) - 512) - 0.5f;
		if (!(x > 0.0f))
			x = 0.0f;
		const float	b = sqrtf(x * 9.541402e-7f) * 64.0f;
		// A request the pool cannot hold answers a bucket past the last.
		return b >= 4294967040.0f ? 0xFFFFFFFFu : u32(b);
	}

	// Can be called again: parts already in place are kept. When the bucket list cannot grow, the
	// statistics stay allocated and a later call retries the buckets.
	bool	CParticleRawPagePool::Init()
	{
		CCriticalSectionScope	lock(m_Lock);
		if (m_Stats == nullptr)
		{
			void	*block = Mem::_RawAlloc(sizeof(SRawPagePoolStats), 64, kStatsTag);
			if (block == nullptr)
				return false;
			m_Stats = new (block) SRawPagePoolStats();
		}
		if (m_Buckets.Count() != kBucketCount)
		{
			m_Buckets.Clean();
			if (!m_Buckets.Resize(kBucketCount))
				return false;
			for (u32 i = 0; i < kBucketCount; ++i)
				m_Buckets[i].m_Size = SizeOfBucket(i);
		}
		return true;
	}

	// Frees the cached blocks, not those still held by pages; these come back later through
	// Release, which then bypasses the buckets.
	void	CParticleRawPagePool::Destroy()
	{
		CCriticalSectionScope	lock(m_Lock);
		for (SBucket &bucket : m_Buckets)
		{
			for (const SFreeEntry &entry : bucket.m_Free)
				Mem::_RawFree(entry.m_Block, kBlockTag);
			m_OwnedBytes -= bucket.m_Size * bucket.m_Free.Count();
		}
		m_CachedBytes = 0;
		m_Buckets.Clean();
		if (m_Stats != nullptr)
		{
			m_Stats->~SRawPagePoolStats();
			Mem::_RawFree(m_Stats, kStatsTag);
		}
		m_Stats = nullptr;
	}

	// Needs m_Lock held. It leaves the cached total alone, so a caller that frees a cached entry
	// must also call _AddCached with the negative size; Release does not, as its block was not
	// cached yet.
	void	CParticleRawPagePool::_FreeToKernel(void *block, u32 bucketSize)
	{
		Mem::_RawFree(block, kBlockTag);
		__atomic_store_n(&m_OwnedBytes, m_OwnedBytes - bucketSize, __ATOMIC_RELAXED);
		m_Stats->m_KernelFreedBytes += bucketSize;
		m_Stats->m_KernelFreedBlocks += 1;
	}

	// Keeps the owned total within 32 bits by freeing cached blocks. With 4294000000 bytes owned
	// and 1048576 wanted, the sum passes the limit by 81281 bytes, so one cached block of at least
	// that size is enough. The requested bucket is not visited because Acquire calls this when its
	// list is empty.
	bool	CParticleRawPagePool::_EvictFor(u32 bucket, u32 size)
	{
		// Larger buckets first, in increasing order, then the smaller ones
		// downwards; each bucket from its most recent entry.
		const auto	fits = [this, size]() { return u64(m_OwnedBytes) + size <= 0xFFFFFFFFull; };
		for (u32 b = bucket + 1; b < kBucketCount && !fits(); ++b)
		{
			SBucket	&other = m_Buckets[b];
			while (!other.m_Free.Empty() && !fits())
			{
				_FreeToKernel(other.m_Free.Last().m_Block, other.m_Size);
				_AddCached(-s64(other.m_Size));
				other.m_Free.PopBack();
			}
		}
		for (u32 b = bucket; b-- > 0 && !fits(); )
		{
			SBucket	&other = m_Buckets[b];
			while (!other.m_Free.Empty() && !fits())
			{
				_FreeToKernel(other.m_Free.Last().m_Block, other.m_Size);
				_AddCached(-s64(other.m_Size));
				other.m_Free.PopBack();
			}
		}
		return fits();
	}

	// The result may be larger than asked: 1000 bytes fall in bucket 1 and get 1536. Statistics
	// record both figures. Null means an oversized request, a pool not set up, no room under the
	// 32-bit limit or a failed allocation.
	void	*CParticleRawPagePool::Acquire(u32 byteCount)
	{
		const u32	bucket = BucketOfSize(byteCount);
		if (bucket >= kBucketCount)
			return nullptr;
		u32	size = 0;
		{
			CCriticalSectionScope	lock(m_Lock);
			if (!IsValid())
				return nullptr;
			SBucket	&b = m_Buckets[bucket];
			size = b.m_Size;
			if (!b.m_Free.Empty())
			{
				void	*block = b.m_Free.Last().m_Block;
				b.m_Free.PopBack();
				_AddCached(-s64(size));
				m_Stats->m_AcquiredBytes += byteCount;
				m_Stats->m_AcquiredBucketBytes += size;
				return block;
			}
			if (!_EvictFor(bucket, size))
				return nullptr;
			// The size is booked before the lock is dropped, so that other threads calling Acquire
			// meanwhile count it against the limit.
			__atomic_store_n(&m_OwnedBytes, m_OwnedBytes + size, __ATOMIC_RELAXED);
			m_Stats->m_KernelAllocatedBytes += size;
			m_Stats->m_KernelAllocatedBlocks += 1;
			m_Stats->m_AcquiredBytes += byteCount;
			m_Stats->m_AcquiredBucketBytes += size;
		}
		// The kernel allocation runs outside the lock.
		void	*block = Mem::_RawAlloc(size, 128, kBlockTag);
		// Takes back exactly what was booked above, so a failed allocation leaves the totals as if
		// it had not been asked for.
		if (block == nullptr)
		{
			CCriticalSectionScope	lock(m_Lock);
			__atomic_store_n(&m_OwnedBytes, m_OwnedBytes - size, __ATOMIC_RELAXED);
			m_Stats->m_KernelAllocatedBytes -= size;
			m_Stats->m_KernelAllocatedBlocks -= 1;
			m_Stats->m_AcquiredBytes -= byteCount;
			m_Stats->m_AcquiredBucketBytes -= size;
		}
		return block;
	}

	// The byte count must be the one given to Acquire, or at least fall in the same bucket,
	// because the block itself does not record its class. The generation stored with the entry is
	// what Trim measures its age from.
	void	CParticleRawPagePool::Release(void *block, u32 byteCount)
	{
		if (block == nullptr)
			return;
		const u32	bucket = BucketOfSize(byteCount);
		if (bucket >= kBucketCount)
		{
			Mem::_RawFree(block, kBlockTag);
			return;
		}
		CCriticalSectionScope	lock(m_Lock);
		if (!IsValid())
		{
			Mem::_RawFree(block, kBlockTag);
			return;
		}
		SBucket	&b = m_Buckets[bucket];
		m_Stats->m_ReleasedBytes += byteCount;
		m_Stats->m_ReleasedBucketBytes += b.m_Size;
		// A list that cannot grow would neither cache the block nor free it:
		// it goes back to the kernel at once.
		if (b.m_Free.PushBack(SFreeEntry{ block, Generation() }) == kInvalidIndex)
			_FreeToKernel(block, b.m_Size);
		else
			_AddCached(b.m_Size);
	}

	// The page stores the requested byte count and the pool, which is what it needs to return the
	// block to the right bucket. If the page object cannot be created, the block goes back here.
	TRefPtr<CParticleRawPage_MainMemory>	CParticleRawPagePool::AcquireRawPage(CParticleRawPagePool *pool, u32 byteCount)
	{
		if (pool == nullptr)
			return nullptr;
		void	*block = pool->Acquire(byteCount);
		if (block == nullptr)
			return nullptr;
		TRefPtr<CParticleRawPage_MainMemory>	raw = Mem::New<CParticleRawPage_MainMemory>(block, byteCount, pool);
		if (raw == nullptr)
			pool->Release(block, byteCount);
		return raw;
	}

	// Brings the owned total down towards kTrimTarget by freeing the oldest cached blocks, larger
	// buckets first at equal age. The generation advances on the early return too, so that age
	// counts calls and not just the calls that free something.
	void	CParticleRawPagePool::Trim()
	{
		if (OwnedBytes() <= kTrimTarget)
		{
			__atomic_add_fetch(&m_Generation, 1u, __ATOMIC_RELAXED);
			return;
		}
		{
			CCriticalSectionScope	lock(m_Lock);
			if (IsValid())
			{
				// Keys: age (as 2047 - age, so the oldest sorts first) in bits 21
				// to 31, the bucket's rank from the end plus one in bits 14 to 20,
				// the entry's index in bits 0 to 13.
				u32	keys[kMaxTrimCandidates];
				u32	count = 0;
				for (u32 b = kBucketCount; b-- > 0 && count < kMaxTrimCandidates; )
				{
					const SBucket	&bucket = m_Buckets[b];
					const u32		entries = std::min(bucket.m_Free.Count(), kMaxEntriesPerBucket);
					for (u32 e = 0; e < entries && count < kMaxTrimCandidates; ++e)
					{
						// Unsigned subtraction stays right when the generation wraps. A block
						// released at generation 10 is spared at 10, 11 and 12 and can be freed
						// from 13 on.
						const u32	age = Generation() - bucket.m_Free[e].m_Generation;
						if (age <= 2)
							continue;
						const u32	ageKey = age >= 2047 ? 0 : 2047 - age;
						keys[count++] = (ageKey << 21) | ((kBucketCount - b) << 14) | e;
					}
				}
				std::sort(keys, keys + count);
				for (u32 k = 0; k < count && m_OwnedBytes > kTrimTarget; ++k)
				{
					SBucket	&bucket = m_Buckets[kBucketCount - ((keys[k] >> 14) & 0x7F)];
					SFreeEntry	&entry = bucket.m_Free[keys[k] & 0x3FFF];
					_FreeToKernel(entry.m_Block, bucket.m_Size);
					_AddCached(-s64(bucket.m_Size));
					// The entry is only marked here: removing it now would move another entry into
					// its place, and keys still to be handled refer to entries by index.
					entry.m_Block = nullptr;
				}
				// The freed entries leave their lists, each replaced by its list's
				// last entry (walked downwards, so no entry is looked at twice).
				for (u32 b = kBucketCount; b-- > 0; )
				{
					TArray<SFreeEntry>	&list = m_Buckets[b].m_Free;
					for (u32 e = list.Count(); e-- > 0; )
					{
						if (list[e].m_Block == nullptr)
							list.RemoveUnordered(e);
					}
				}
			}
		}
		__atomic_add_fetch(&m_Generation, 1u, __ATOMIC_RELAXED);
	}

	// Empties the cache whatever its age or size, but unlike Destroy keeps the buckets and
	// statistics, so the pool stays usable.
	void	CParticleRawPagePool::Purge()
	{
		CCriticalSectionScope	lock(m_Lock);
		if (!IsValid())
			return;
		for (u32 b = kBucketCount; b-- > 0; )
		{
			SBucket	&bucket = m_Buckets[b];
			for (u32 e = bucket.m_Free.Count(); e-- > 0; )
			{
				_FreeToKernel(bucket.m_Free[e].m_Block, bucket.m_Size);
				_AddCached(-s64(bucket.m_Size));
			}
			bucket.m_Free.Clean();
		}
	}

	bool	CParticleRawPagePool::Report(SRawPagePoolStats &out) const
	{
		CCriticalSectionScope	lock(m_Lock);
		if (m_Stats == nullptr)
		{
			out.Clear();
			return true;
		}
		out = *m_Stats;
		for (u32 b = 0; b < kBucketCount; ++b)
		{
			// The two per-bucket arrays are filled in the copy from the live lists. Sizes are
			// computed when Init got its statistics but not its buckets.
			out.m_BucketSizes[b] = b < m_Buckets.Count() ? m_Buckets[b].m_Size : SizeOfBucket(b);
			out.m_CachedBlocks[b] = b < m_Buckets.Count() ? m_Buckets[b].m_Free.Count() : 0;
		}
		return true;
	}
}
