// TParallelSort: sorts fixed-size sort entries on the worker pool, through a
// policy that makes the entries and consumes the sorted array. Two entry forms:
//  - 8 bytes: an unsigned 32-bit key in the low word, a payload in the high word;
//  - 16 bytes: an unsigned 64-bit key in the first 8 bytes, a payload after it.
// Only the key orders; the payload moves with it.
//
// The policy (the class TParallelSort derives from) provides:
//   typedef ... TSortEntry;                          // 8 or 16 bytes, key first
//   u32   SortElementCount() const;                  // n, entries to sort
//   u32   SortKeyCount() const;                      // e >= n, entries per buffer
//   void  FillSource(u32 start, u32 count, TSortEntry **destination);
//   void  Finished(TMemoryView<TSortEntry> sorted);  // once, n entries ascending
// FillSource writes the entries of elements [start, start + count) at
// *destination, or points *destination at `count` entries it already holds
// (the sort then reads and overwrites them there). It is called concurrently
// for disjoint ranges; every element is filled exactly once and every range
// starts at a multiple of 16 elements, so a 16-byte aligned buffer gives
// 16-byte aligned destinations.
//
// Buffers: two arrays A and B of e entries each, back to back: the caller's
// scratch (ScratchBytes(e), 16-byte aligned) or an allocation of the sort's
// own, kept until the next run or the sort's destruction.
//
// The job tree. A range of m elements splits into a first part of
// (m / 2 with its low 4 bits cleared) + 16 elements and a second part of the
// rest, for as long as the minimum job size is below both parts. Each job
// sorts its range from one buffer into the other (A = 0, B = 1), and tells
// its parent which buffer holds the result:
//  - "_Sort" (a range that does not split, at depth d): fills the range into
//    buffer[d % 2] and radix-sorts it into the other; a range filled in order
//    stays where it is;
//  - "_Merge" (a split range): waits for its two halves (the smaller one is
//    first copied beside the other when they lie in different buffers) and
//    merges them into the other buffer; on equal keys the second run's entry
//    is taken first; halves that do not interleave stay where they are;
//  - "_Finish" (run inline by the thread that completes the root, as merges
//    run on the thread that completes their second half): brings the
//    sorted array to A (one copy when it lies in B) and calls Finished with A.
// So already sorted input costs its fills and at most one copy.
// The whole tree is taken from the job pool and wired before any job is
// submitted: when a job can't be had, nothing has run and nothing will (so
// no job is left writing into a scratch the next launch frees).
//
// Jobs come from a TJobPool of 32 jobs per page (CJobPool), which the render
// helpers' module holds per policy. When the job-timing callback is set, each
// job reports (cycles, seconds) of its run to it, once, on its thread.
//
//   PAsynchronousJob finish = sort.LaunchJobs(2048, jobs, scratch, nullptr);
//   if (finish != nullptr) { myJob->AddDependency(finish.Get()); finish->RemoveDependentRefAndSubmit(pool); }
//   else sort.SortSync(scratch);
//
// The caller keeps the sort, the policy's inputs and the scratch alive and
// unchanged until the finish job has run.
#pragma once

#include <cstring>
#include <new>
#include <type_traits>

#include "kr_types.h"
#include "kr_jobs.h"
#include "kr_job_pool.h"
#include "kr_thread_pool.h"
#include "kr_scheduler.h"
#include "kr_mem.h"
#include "kr_memoryviews.h"
#include "kr_profiler_scope.h"
#include "kr_threads.h"
#include "kr_timers.h"
#include "kr_bound_callback.h"

namespace Flarewisp
{
	namespace ParallelSort
	{
		// The 16-byte entry as the sort sees it.
		struct SEntry128
		{
			u64		m_Key;
			u64		m_Payload;
		};
		static_assert(sizeof(SEntry128) == 16);

		// Stable least-significant-digit radix sorts of `count` entries into
		// `output`; `source` is the middle buffer and is overwritten, the two
		// arrays must not overlap, and nothing happens for 0 entries.
		// 8-byte entries by their low 32 bits: digits of 11, 11 and 10 bits;
		// 16-byte entries by their first 64 bits: five digits of 11 bits, then 9.
		// A call stays within 8 KiB of stack: up to 65535 entries it counts one
		// digit at a time in 16-bit counters; longer ranges count every digit in
		// one pass into a block from the allocator, or, when that fails, sort
		// with 8-bit digits counted on the stack. The result is the same.
		void	RadixSortKeys(u64 *source, u32 count, u64 *output);
		void	RadixSortKeys(SEntry128 *source, u32 count, SEntry128 *output);

		// Whether the keys of the entries never descend.
		bool	KeysAscending(const u64 *entries, u32 count);
		bool	KeysAscending(const SEntry128 *entries, u32 count);
		// Whether two sorted runs, back to back, are already their merge: the
		// left run's last key below the right run's first (or a run empty).
		bool	RunsInOrder(const u64 *left, u32 leftCount, const u64 *right, u32 rightCount);
		bool	RunsInOrder(const SEntry128 *left, u32 leftCount, const SEntry128 *right, u32 rightCount);

		// Merges two sorted runs by key into output (which overlaps neither); on
		// equal keys the right run's entries come first.
		void	MergeRuns(const u64 *left, u32 leftCount, const u64 *right, u32 rightCount, u64 *output);
		void	MergeRuns(const SEntry128 *left, u32 leftCount, const SEntry128 *right, u32 rightCount, SEntry128 *output);

		// The entry word a TSortEntry of 8 or 16 bytes is sorted as.
		template<u32 _Size> struct TSortWord;
		template<> struct TSortWord<8> { typedef u64 Type; };
		template<> struct TSortWord<16> { typedef SEntry128 Type; };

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
		static_assert((sizeof(TEntry) == 8 || sizeof(TEntry) == 16) && std::is_trivially_copyable_v<TEntry>, "sort entries are 8 or 16 bytes, key first");
		typedef typename ParallelSort::TSortWord<sizeof(TEntry)>::Type	TWord;

		class CJob;
		static constexpr u32	kJobsPerPage = 32;
		typedef TJobPool<CJob, kJobsPerPage>	CJobPool;
		// Called with (cycles, seconds) of one job's run.
		typedef TBoundCallback<float, float>	FJobTiming;

		enum EJobKind : u32
		{
			Job_Sort = 0,
			Job_Merge,
			Job_Finish,
			Job_Gate,		// stands between the leaves and a prerequisite
		};

		// Bytes of a scratch for e entries per buffer.
		static constexpr u64	ScratchBytes(u32 keyCount) { return u64(keyCount) * 2 * sizeof(TEntry); }

		TParallelSort() = default;
		~TParallelSort() { _FreeOwnedScratch(); }

		// Builds and submits the job tree; returns the finish job still holding
		// its creator's count (the caller wires its own jobs to it, then drops that
		// count with RemoveDependentRefAndSubmit). Null, with nothing run, when the
		// policy has no elements, the scratch can't be allocated or a job can't be
		// taken from the pool. With a prerequisite, every leaf waits for it.
		// Jobs go to `workers`, or to the scheduler's default pool when it is null
		// (and with neither, nothing is launched).
		PAsynchronousJob	LaunchJobs(u32 minJobSize, CJobPool &jobPool, void *scratch, CAsynchronousJob *prerequisite,
									   const Threads::PAbstractPool &workers = nullptr);

		// The serial form on the calling thread: fill A, radix-sort into B, call
		// Finished with B. Nothing happens for 0 elements or when the scratch
		// can't be allocated.
		void		SortSync(void *scratch);

		FJobTiming	m_JobTimingCallback;

	private:
		typedef void	(TParallelSort::*FJobFunction)(CJob &job);

		bool		_SetupBuffers(u32 count, void *scratch);
		void		_FreeOwnedScratch();

		CJob		*_TakeJob(CJob *&built, EJobKind kind, u32 depth, u32 start, u32 count);
		CJob		*_BuildJobs(CJob *&built, u32 start, u32 count, u32 depth);
		static void	_ReleaseBuilt(CJob *built);

		void		_Run(CJob &job);
		static void	_Report(CJob &job, u32 buffer) { job.m_Parent->m_InputBuffers[job.m_Side] = buffer; }
		void		_Sort(CJob &job);
		void		_Merge(CJob &job);
		void		_Finish(CJob &job);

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

		// What the job does (valid while it is held).
		EJobKind	Kind() const { return m_Kind; }
		u32			Depth() const { return m_Depth; }
		u32			Start() const { return m_Start; }
		u32			Count() const { return m_Count; }
		u32			LeftCount() const { return m_LeftCount; }
		u32			RightCount() const { return m_RightCount; }

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &) override
		{
			TParallelSort	*owner = m_Owner;
			if (!owner->m_JobTimingCallback.IsSet())
			{
				owner->_Run(*this);
				return;
			}
			const double	startSeconds = Timers::WallClockSeconds();
			const u64		startTicks = Timers::ReadTicks();
			owner->_Run(*this);
			const u64		endTicks = Timers::ReadTicks();
			const double	endSeconds = Timers::WallClockSeconds();
			const u64		cycles = endTicks - startTicks;
			owner->m_JobTimingCallback(float(cycles > 1 ? cycles : 1), float(endSeconds - startSeconds));
		}

		void	_OnLastRelease() override
		{
			m_Owner = nullptr;
			m_BuiltNext = nullptr;
			_ReleaseToPool();
		}

	private:
		friend class TParallelSort;

		TParallelSort	*m_Owner = nullptr;
		EJobKind		m_Kind = Job_Gate;
		u32				m_Depth = 0;
		u32				m_Start = 0;
		u32				m_Count = 0;
		u32				m_LeftCount = 0;
		u32				m_RightCount = 0;
		CJob			*m_BuiltNext = nullptr;		// the launch's list of the jobs it took
		// The job that takes this one's result (it waits for this one, so it is
		// held until this one ran), the result's place in it, and the buffers
		// that hold the results of this job's own halves (the root's for the
		// finish), written by those before they end.
		CJob			*m_Parent = nullptr;
		u32				m_Side = 0;
		u32				m_InputBuffers[2] = { 0, 0 };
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
	typename TParallelSort<_Policy>::CJob	*TParallelSort<_Policy>::_TakeJob(CJob *&built, EJobKind kind, u32 depth, u32 start, u32 count)
	{
		TRefPtr<CJob>	taken = m_JobPool->Take();
		if (taken == nullptr)
			return nullptr;
		CJob	*job = taken.Get();
		job->_AddRef();					// the launch's reference, dropped once everything is submitted
		taken = nullptr;
		job->m_Owner = this;
		job->m_Kind = kind;
		job->m_Depth = depth;
		job->m_Start = start;
		job->m_Count = count;
		job->m_LeftCount = 0;
		job->m_RightCount = 0;
		job->m_Parent = nullptr;
		job->m_Side = 0;
		job->m_BuiltNext = built;
		built = job;
		return job;
	}

	template<typename _Policy>
	typename TParallelSort<_Policy>::CJob	*TParallelSort<_Policy>::_BuildJobs(CJob *&built, u32 start, u32 count, u32 depth)
	{
		if (!ParallelSort::Splits(count, m_MinJobSize))
			return _TakeJob(built, Job_Sort, depth, start, count);
		const u32	left = ParallelSort::SplitLeft(count);
		CJob		*merge = _TakeJob(built, Job_Merge, depth, start, count);
		if (merge == nullptr)
			return nullptr;
		merge->m_LeftCount = left;
		merge->m_RightCount = count - left;
		// The depth grows by one per split: a tree is at most 28 levels deep
		// (each level at least halves a range of at most 2^32 elements).
		CJob	*first = _BuildJobs(built, start, left, depth + 1);
		if (first == nullptr || !merge->AddDependency(first))
			return nullptr;
		CJob	*second = _BuildJobs(built, start + left, count - left, depth + 1);
		if (second == nullptr || !merge->AddDependency(second))
			return nullptr;
		first->m_Parent = merge;
		second->m_Parent = merge;
		second->m_Side = 1;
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
	PAsynchronousJob	TParallelSort<_Policy>::LaunchJobs(u32 minJobSize, CJobPool &jobPool, void *scratch, CAsynchronousJob *prerequisite,
														   const Threads::PAbstractPool &workersArg)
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
		CJob	*finish = root != nullptr ? _TakeJob(built, Job_Finish, 2, 0, count) : nullptr;
		bool	wired = finish != nullptr && finish->AddDependency(root);
		if (wired)
			root->m_Parent = finish;
		if (wired && prerequisite != nullptr)
		{
			// The leaves wait on a gate of this sort, and only the gate waits on the
			// prerequisite: a failure before that leaves nothing in its list.
			CJob	*gate = _TakeJob(built, Job_Gate, 0, 0, 0);
			wired = gate != nullptr;
			for (CJob *job = built; wired && job != nullptr; job = job->m_BuiltNext)
			{
				if (job->m_Kind == Job_Sort)
					wired = job->AddDependency(gate);
			}
			wired = wired && gate->AddDependency(prerequisite);
		}
		if (!wired)
		{
			_ReleaseBuilt(built);
			return nullptr;
		}
		// A merge and the finish run on the thread that completes their last
		// input, which has the halves in its cache: a merge through the queue
		// would cost a wake of a sleeping worker (tens of microseconds on some
		// systems) per level of the tree.
		for (CJob *job = built; job != nullptr; job = job->m_BuiltNext)
			job->m_LaunchInline = job->m_Kind == Job_Merge || job->m_Kind == Job_Finish;
		PAsynchronousJob	result(finish);

		// Inner jobs drop their creator count first (they then wait for their
		// children only), the leaves last: from then on the tree runs by itself.
		for (CJob *job = built; job != nullptr; job = job->m_BuiltNext)
		{
			if (job->m_Kind != Job_Sort && job != finish)
				job->RemoveDependentRefAndSubmit(workers);
		}
		for (CJob *job = built; job != nullptr; job = job->m_BuiltNext)
		{
			if (job->m_Kind == Job_Sort)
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
		_Policy::FillSource(0, count, &source);
		{
			QW_PROFILE_SCOPE("Sort");
			ParallelSort::RadixSortKeys(reinterpret_cast<TWord*>(source), count, reinterpret_cast<TWord*>(output));
		}
		_Policy::Finished(TMemoryView<TEntry>(output, count));
		_FreeOwnedScratch();
	}

	template<typename _Policy>
	void	TParallelSort<_Policy>::_Run(CJob &job)
	{
		switch (job.m_Kind)
		{
		case Job_Sort:		_Sort(job); break;
		case Job_Merge:		_Merge(job); break;
		case Job_Finish:	_Finish(job); break;
		case Job_Gate:		break;
		}
	}

	template<typename _Policy>
	void	TParallelSort<_Policy>::_Sort(CJob &job)
	{
		QW_PROFILE_SCOPE("_Sort");
		const u32	in = job.m_Depth & 1;
		TEntry		*filled = m_Buffers[in] + job.m_Start;
		TEntry		*source = filled;
		_Policy::FillSource(job.m_Start, job.m_Count, &source);
		if (source == filled && ParallelSort::KeysAscending(reinterpret_cast<const TWord*>(source), job.m_Count))
		{
			_Report(job, in);
			return;
		}
		QW_PROFILE_SCOPE("Sort");
		ParallelSort::RadixSortKeys(reinterpret_cast<TWord*>(source), job.m_Count, reinterpret_cast<TWord*>(m_Buffers[in ^ 1] + job.m_Start));
		_Report(job, in ^ 1);
	}

	template<typename _Policy>
	void	TParallelSort<_Policy>::_Merge(CJob &job)
	{
		QW_PROFILE_SCOPE("_Merge");
		const u32	start = job.m_Start;
		const u32	leftCount = job.m_LeftCount;
		const u32	rightCount = job.m_RightCount;
		u32			in = job.m_InputBuffers[0];
		if (job.m_InputBuffers[1] != in)
		{
			// The halves lie in different buffers: the smaller one joins the other.
			if (leftCount <= rightCount)
			{
				memcpy(static_cast<void*>(m_Buffers[job.m_InputBuffers[1]] + start), m_Buffers[in] + start, u64(leftCount) * sizeof(TEntry));
				in = job.m_InputBuffers[1];
			}
			else
				memcpy(static_cast<void*>(m_Buffers[in] + start + leftCount), m_Buffers[job.m_InputBuffers[1]] + start + leftCount, u64(rightCount) * sizeof(TEntry));
		}
		const TWord	*left = reinterpret_cast<const TWord*>(m_Buffers[in] + start);
		if (ParallelSort::RunsInOrder(left, leftCount, left + leftCount, rightCount))
		{
			_Report(job, in);
			return;
		}
		ParallelSort::MergeRuns(left, leftCount, left + leftCount, rightCount, reinterpret_cast<TWord*>(m_Buffers[in ^ 1] + start));
		_Report(job, in ^ 1);
	}

	template<typename _Policy>
	void	TParallelSort<_Policy>::_Finish(CJob &job)
	{
		QW_PROFILE_SCOPE("_Finish");
		if (job.m_InputBuffers[0] != 0)
			memcpy(static_cast<void*>(m_Buffers[0]), m_Buffers[1], u64(job.m_Count) * sizeof(TEntry));
		_Policy::Finished(TMemoryView<TEntry>(m_Buffers[0], job.m_Count));
	}
}
