// TParallelSort: sorts 8-byte sort entries (an unsigned 32-bit key in the low
// word, a payload in the high word) on the worker pool, through a policy that
// makes the entries and consumes the sorted array.
//
// The policy (the class TParallelSort derives from) provides:
//   typedef ... TSortEntry;                          // 8 bytes, key first
//   u32   SortElementCount() const;                  // n, entries to sort
//   u32   SortKeyCount() const;                      // e >= n, entries per buffer
//   void  FillSource(u32 start, u32 count, TSortEntry *destination);
//   void  Finished(TMemoryView<TSortEntry> sorted);  // once, n entries ascending
// FillSource is called concurrently for disjoint ranges; every element is
// filled exactly once and every range starts at a multiple of 16 elements,
// so a 16-byte aligned buffer gives 16-byte aligned destinations.
//
// Buffers: two arrays A and B of e entries each, back to back: the caller's
// scratch (ScratchBytes(e), 16-byte aligned) or an allocation of the sort's
// own, kept until the next run or the sort's destruction.
//
// The job tree. A range of m elements splits into a first part of
// (m / 2 with its low 4 bits cleared) + 16 elements and a second part of the
// rest, for as long as the minimum job size is below both parts. A job at
// depth d reads buffer[d % 2] and writes buffer[1 - d % 2] (A = 0, B = 1):
//  - "_Sort" (a range that does not split): fills the range into the buffer
//    it reads and radix-sorts it into the other;
//  - "_Merge" (a split range): waits for its two halves and merges them; on
//    equal keys the second run's entry is taken first;
//  - "_Finish" (run inline by the thread that completes the root): calls
//    Finished with A, where the root (depth 1) leaves the sorted array.
// The whole tree is taken from the job pool and wired before any job is
// submitted: when a job can't be had, nothing has run and nothing will.
//
//   TParallelSort<CMyPolicy>::CJobPool  jobs;   // outlives every launch
//   PAsynchronousJob finish = sort.LaunchJobs(2048, jobs, pool, scratch, nullptr);
//   if (finish != nullptr) { myJob->AddDependency(finish.Get()); finish->RemoveDependentRefAndSubmit(pool); }
//   else sort.SortSync(scratch);
//
// The caller keeps the sort, the policy's inputs and the scratch alive and
// unchanged until the finish job has run.
#pragma once

#include <new>
#include <type_traits>

#include "kr_types.h"
#include "kr_jobs.h"
#include "kr_thread_pool.h"
#include "kr_scheduler.h"
#include "kr_mem.h"
#include "kr_memoryviews.h"
#include "kr_profiler_scope.h"
#include "kr_threads.h"

namespace Flarewisp
{
	namespace ParallelSort
	{
		// Stable least-significant-digit radix sort of `count` 8-byte entries by
		// their low 32 bits, in three passes of 11, 11 and 10 bits (5120 counters on
		// the stack, one counting pass for all three). The entries end in `output`;
		// `source` is used as the middle buffer and is overwritten. The two arrays
		// must not overlap. Nothing happens for 0 entries.
		void	RadixSortKeys(u64 *source, u32 count, u64 *output);

		// Merges two sorted runs of 8-byte entries by their low 32 bits into output
		// (which overlaps neither); on equal keys the right run's entries come first.
		void	MergeRuns(const u64 *left, u32 leftCount, const u64 *right, u32 rightCount, u64 *output);

		// The split of a range of `count` elements.
		constexpr u32	SplitLeft(u32 count) { return ((count / 2) & ~15u) + 16; }
		constexpr bool	Splits(u32 count, u32 minJobSize)
		{
			const u32	left = SplitLeft(count);
			if (count <= left)
				return false;
			const u32	right = count - left;
			return minJobSize < (left < right ? left : right);
		}
	}

	template<typename _Policy>
	class TParallelSort : public _Policy
	{
	public:
		typedef typename _Policy::TSortEntry	TEntry;
		static_assert(sizeof(TEntry) == 8 && std::is_trivially_copyable_v<TEntry>, "sort entries are 8-byte words, key in the low half");

		class CJob;
		class CJobPool;

		// Bytes of a scratch for e entries per buffer.
		static constexpr u64	ScratchBytes(u32 keyCount) { return u64(keyCount) * 2 * sizeof(TEntry); }

		TParallelSort() = default;
		~TParallelSort() { _FreeOwnedScratch(); }

		// Builds and submits the job tree; returns the finish job still holding
		// its creator's count (the caller wires its own jobs to it, then drops that
		// count with RemoveDependentRefAndSubmit). Null, with nothing run, when the
		// policy has no elements, the scratch can't be allocated or the job pool has
		// too few free jobs. With a prerequisite, every leaf waits for it.
		// Jobs go to `workers`, or to the scheduler's default pool when it is null
		// (and with neither, nothing is launched).
		PAsynchronousJob	LaunchJobs(u32 minJobSize, CJobPool &jobPool, const Threads::PAbstractPool &workers, void *scratch, CAsynchronousJob *prerequisite);

		// The serial form on the calling thread: fill A, radix-sort into B, call
		// Finished with B. Nothing happens for 0 elements or when the scratch
		// can't be allocated.
		void		SortSync(void *scratch);

	private:
		typedef void	(TParallelSort::*FJobFunction)(CJob &job);

		bool		_SetupBuffers(u32 count, void *scratch);
		void		_FreeOwnedScratch();
		TEntry		*_Buffer(u32 depth) const { return m_Buffers[depth & 1]; }
		TEntry		*_OtherBuffer(u32 depth) const { return m_Buffers[(depth & 1) ^ 1]; }

		CJob		*_TakeJob(CJob *&built, FJobFunction function, u32 depth, u32 start, u32 count);
		CJob		*_BuildJobs(CJob *&built, u32 start, u32 count, u32 depth);
		static void	_ReleaseBuilt(CJob *built);

		void		_Sort(CJob &job);
		void		_Merge(CJob &job);
		void		_Finish(CJob &job);
		void		_Nothing(CJob &) {}

		CJobPool	*m_JobPool = nullptr;
		void		*m_Scratch = nullptr;
		bool		m_OwnsScratch = false;
		TEntry		*m_Buffers[2] = { nullptr, nullptr };
		u32			m_RunCount = 0;
		u32			m_MinJobSize = 0;
	};

	//----------------------------------------------------------------------------
	// One job of a sort tree, from a CJobPool.

	template<typename _Policy>
	class TParallelSort<_Policy>::CJob : public CAsynchronousPooledJob
	{
	public:
		CStringView		JobName() const override { return CStringView("TParallelSort<>::CJob", 21); }

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &) override { (m_Owner->*m_Function)(*this); }

		// A job dropped before it ran still counts its holds and keeps its
		// dependents: both are reset so that it comes back clean.
		void	_OnLastRelease() override
		{
			m_DependentObjects.ReleaseAll();
			__atomic_store_n(&m_State, 1u, __ATOMIC_RELEASE);
			m_Owner = nullptr;
			m_BuiltNext = nullptr;
			_ReleaseToPool();
		}

	private:
		friend class TParallelSort;

		TParallelSort	*m_Owner = nullptr;
		FJobFunction	m_Function = nullptr;
		u32				m_Depth = 0;
		u32				m_Start = 0;
		u32				m_Count = 0;
		u32				m_LeftCount = 0;
		u32				m_RightCount = 0;
		bool			m_Leaf = false;
		CJob			*m_BuiltNext = nullptr;		// the launch's list of the jobs it took
	};

	//----------------------------------------------------------------------------
	// A fixed set of jobs in blocks of SJobPoolFreeList::kMaxJobs. A sort of n
	// elements with minimum job size m takes at most about 4n / m + 3 jobs. Each
	// job is back once it ran and its last reference went; destroying or setting
	// up the pool again waits for that (so the caller must not hold references).

	template<typename _Policy>
	class TParallelSort<_Policy>::CJobPool : public CNonCopyable
	{
	public:
		static constexpr u32	kJobsPerBlock = SJobPoolFreeList::kMaxJobs;
		static constexpr u32	kDefaultBlockCount = 4;

		CJobPool() = default;
		~CJobPool() { _Destroy(); }

		// Allocates blockCount blocks (again: the old ones go); false when that
		// fails, and the pool is then empty.
		bool	Setup(u32 blockCount = kDefaultBlockCount)
		{
			_Destroy();
			if (blockCount == 0)
				return true;
			m_Blocks = static_cast<SBlock*>(Mem::_RawAlloc(u64(blockCount) * sizeof(SBlock), alignof(SBlock) < 16 ? 16 : u32(alignof(SBlock))));
			if (m_Blocks == nullptr)
				return false;
			for (u32 b = 0; b < blockCount; ++b)
			{
				SBlock	*block = new (&m_Blocks[b]) SBlock();
				for (u32 i = 0; i < kJobsPerBlock; ++i)
				{
					block->m_Jobs[i]._SetPool(&block->m_FreeList, i);
					block->m_FreeList.PushFree(kJobsPerBlock - 1 - i);	// index 0 is taken first
				}
			}
			m_BlockCount = blockCount;
			return true;
		}

		u32		Capacity() const { return m_BlockCount * kJobsPerBlock; }
		u32		FreeCount() const
		{
			u32	count = 0;
			for (u32 b = 0; b < m_BlockCount; ++b)
			{
				CCriticalSectionScope	lock(m_Blocks[b].m_FreeList.m_Lock);
				count += m_Blocks[b].m_FreeList.m_FreeCount;
			}
			return count;
		}

		// A free job (reference count 0), or null.
		CJob	*Take()
		{
			for (u32 b = 0; b < m_BlockCount; ++b)
			{
				u32	index = 0;
				if (m_Blocks[b].m_FreeList.PopFree(index))
					return &m_Blocks[b].m_Jobs[index];
			}
			return nullptr;
		}

	private:
		struct SBlock
		{
			SJobPoolFreeList	m_FreeList;
			CJob				m_Jobs[kJobsPerBlock];
		};

		void	_Destroy()
		{
			// A worker may still be dropping the last reference of a job that ran:
			// the jobs are destroyed only once every one of them is back.
			for (u32 spin = 0; FreeCount() != Capacity(); ++spin)
				CCurrentThread::SpinWait(spin);
			for (u32 b = 0; b < m_BlockCount; ++b)
				m_Blocks[b].~SBlock();
			Mem::_RawFree(m_Blocks);
			m_Blocks = nullptr;
			m_BlockCount = 0;
		}

		SBlock	*m_Blocks = nullptr;
		u32		m_BlockCount = 0;
	};

	//----------------------------------------------------------------------------

	template<typename _Policy>
	void	TParallelSort<_Policy>::_FreeOwnedScratch()
	{
		if (m_OwnsScratch)
			Mem::_RawFree(m_Scratch);
		m_Scratch = nullptr;
		m_OwnsScratch = false;
	}

	template<typename _Policy>
	bool	TParallelSort<_Policy>::_SetupBuffers(u32 count, void *scratch)
	{
		_FreeOwnedScratch();
		u32	keyCount = _Policy::SortKeyCount();
		if (keyCount < count)
			keyCount = count;		// a buffer always holds every element
		if (scratch == nullptr)
		{
			scratch = Mem::_RawAlloc(ScratchBytes(keyCount), 16);
			if (scratch == nullptr)
				return false;
			m_OwnsScratch = true;
		}
		m_Scratch = scratch;
		m_Buffers[0] = static_cast<TEntry*>(scratch);
		m_Buffers[1] = static_cast<TEntry*>(scratch) + keyCount;
		m_RunCount = count;
		return true;
	}

	template<typename _Policy>
	typename TParallelSort<_Policy>::CJob	*TParallelSort<_Policy>::_TakeJob(CJob *&built, FJobFunction function, u32 depth, u32 start, u32 count)
	{
		CJob	*job = m_JobPool->Take();
		if (job == nullptr)
			return nullptr;
		job->_AddRef();					// the launch's reference, dropped once everything is submitted
		job->m_Owner = this;
		job->m_Function = function;
		job->m_Depth = depth;
		job->m_Start = start;
		job->m_Count = count;
		job->m_LeftCount = 0;
		job->m_RightCount = 0;
		job->m_Leaf = false;
		job->m_BuiltNext = built;
		built = job;
		return job;
	}

	template<typename _Policy>
	typename TParallelSort<_Policy>::CJob	*TParallelSort<_Policy>::_BuildJobs(CJob *&built, u32 start, u32 count, u32 depth)
	{
		if (!ParallelSort::Splits(count, m_MinJobSize))
		{
			CJob	*leaf = _TakeJob(built, &TParallelSort::_Sort, depth, start, count);
			if (leaf != nullptr)
				leaf->m_Leaf = true;
			return leaf;
		}
		const u32	left = ParallelSort::SplitLeft(count);
		CJob		*merge = _TakeJob(built, &TParallelSort::_Merge, depth, start, count);
		if (merge == nullptr)
			return nullptr;
		merge->m_LeftCount = left;
		merge->m_RightCount = count - left;
		CJob	*first = _BuildJobs(built, start, left, depth + 1);
		if (first == nullptr || !merge->AddDependency(first))
			return nullptr;
		CJob	*second = _BuildJobs(built, start + left, count - left, depth + 1);
		if (second == nullptr || !merge->AddDependency(second))
			return nullptr;
		return merge;
	}

	template<typename _Policy>
	void	TParallelSort<_Policy>::_ReleaseBuilt(CJob *built)
	{
		while (built != nullptr)
		{
			CJob	*next = built->m_BuiltNext;
			built->_RemoveRef();
			built = next;
		}
	}

	template<typename _Policy>
	PAsynchronousJob	TParallelSort<_Policy>::LaunchJobs(u32 minJobSize, CJobPool &jobPool, const Threads::PAbstractPool &workersArg, void *scratch, CAsynchronousJob *prerequisite)
	{
		m_JobPool = &jobPool;
		const Threads::PAbstractPool	workers = workersArg != nullptr ? workersArg : Scheduler::DefaultPool();
		if (workers == nullptr)
			return nullptr;
		const u32	count = _Policy::SortElementCount();
		if (count == 0)
			return nullptr;
		if (!_SetupBuffers(count, scratch))
			return nullptr;
		m_MinJobSize = minJobSize;

		CJob	*built = nullptr;
		CJob	*root = _BuildJobs(built, 0, count, 1);
		CJob	*finish = root != nullptr ? _TakeJob(built, &TParallelSort::_Finish, 2, 0, count) : nullptr;
		bool	wired = finish != nullptr && finish->AddDependency(root);
		CJob	*gate = nullptr;
		if (wired && prerequisite != nullptr)
		{
			// The leaves wait on a gate of this sort, and only the gate waits on the
			// prerequisite: a failure before that leaves nothing in its list.
			gate = _TakeJob(built, &TParallelSort::_Nothing, 0, 0, 0);
			wired = gate != nullptr;
			for (CJob *job = built; wired && job != nullptr; job = job->m_BuiltNext)
			{
				if (job->m_Leaf)
					wired = job->AddDependency(gate);
			}
			wired = wired && gate->AddDependency(prerequisite);
		}
		if (!wired)
		{
			_ReleaseBuilt(built);
			return nullptr;
		}
		finish->m_LaunchInline = true;
		PAsynchronousJob	result(finish);

		// Inner jobs drop their creator count first (they then wait for their
		// children only), the leaves last: from then on the tree runs by itself.
		for (CJob *job = built; job != nullptr; job = job->m_BuiltNext)
		{
			if (!job->m_Leaf && job != finish)
				job->RemoveDependentRefAndSubmit(workers);
		}
		for (CJob *job = built; job != nullptr; job = job->m_BuiltNext)
		{
			if (job->m_Leaf)
				job->RemoveDependentRefAndSubmit(workers);
		}
		workers->WakeIfPending();
		_ReleaseBuilt(built);
		return result;
	}

	template<typename _Policy>
	void	TParallelSort<_Policy>::SortSync(void *scratch)
	{
		const u32	count = _Policy::SortElementCount();
		if (count == 0)
			return;
		if (!_SetupBuffers(count, scratch))
			return;
		TEntry	*source = m_Buffers[0];
		TEntry	*output = m_Buffers[1];
		_Policy::FillSource(0, count, source);
		{
			QW_PROFILE_SCOPE("Sort");
			ParallelSort::RadixSortKeys(reinterpret_cast<u64*>(source), count, reinterpret_cast<u64*>(output));
		}
		_Policy::Finished(TMemoryView<TEntry>(output, count));
		_FreeOwnedScratch();
	}

	template<typename _Policy>
	void	TParallelSort<_Policy>::_Sort(CJob &job)
	{
		QW_PROFILE_SCOPE("_Sort");
		TEntry	*source = _Buffer(job.m_Depth) + job.m_Start;
		TEntry	*output = _OtherBuffer(job.m_Depth) + job.m_Start;
		_Policy::FillSource(job.m_Start, job.m_Count, source);
		QW_PROFILE_SCOPE("Sort");
		ParallelSort::RadixSortKeys(reinterpret_cast<u64*>(source), job.m_Count, reinterpret_cast<u64*>(output));
	}

	template<typename _Policy>
	void	TParallelSort<_Policy>::_Merge(CJob &job)
	{
		QW_PROFILE_SCOPE("_Merge");
		const u64	*left = reinterpret_cast<const u64*>(_Buffer(job.m_Depth) + job.m_Start);
		u64			*out = reinterpret_cast<u64*>(_OtherBuffer(job.m_Depth) + job.m_Start);
		ParallelSort::MergeRuns(left, job.m_LeftCount, left + job.m_LeftCount, job.m_RightCount, out);
	}

	template<typename _Policy>
	void	TParallelSort<_Policy>::_Finish(CJob &job)
	{
		QW_PROFILE_SCOPE("_Finish");
		_Policy::Finished(TMemoryView<TEntry>(_Buffer(job.m_Depth), job.m_Count));
	}
}
