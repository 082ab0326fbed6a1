// Asynchronous jobs: dependency-driven units of work run by a job pool.
//
// A CAsynchronousJob carries a count of pending dependencies (m_State) and the
// list of jobs waiting for it. Its creator holds one count from construction;
// each AddDependency raises it, each finished prerequisite lowers it, and the
// count-down that reaches zero alone dispatches the job: to the pool's queue,
// or straight onto the resolving thread when m_LaunchInline is set and that
// thread runs inside a pool (has a context). After running, a job counts down
// its dependents and hands the ready ones to the pool in batches of up to 64,
// each followed by one wake.
//
// m_State: bits 0-29 the pending count, bit 31 "launched". 1 new or recycled,
// n waiting for n holds, 0 ready (queued or being launched), 0x80000001 ran.
// Counting down or launching a job with a flag set is an internal error,
// reported through the assertion handler; the job is left as it was.
//
// Jobs created every frame derive from CAsynchronousPooledJob: their last
// release clears the flags (m_State back to 1) and returns their index to a
// per-class free list instead of freeing them.
//
// A running job receives its thread's SThreadContext: the pool running it and
// a pair of random generators private to the thread.
//
//   PAsynchronousJob	a = ..., b = ...;
//   b->AddDependency(a.Get());                 // b waits for a
//   b->RemoveDependentRefAndSubmit(pool);      // drop the creator's hold on b
//   a->RemoveDependentRefAndSubmit(pool);      // a is queued
//   pool->WakeIfPending();
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_memoryviews.h"
#include "kr_string.h"
#include "kr_locks.h"

namespace Flarewisp
{
	class CAbstractRandomGenerator;
	class CAsynchronousJob;
	typedef TRefPtr<CAsynchronousJob>	PAsynchronousJob;

	namespace Threads
	{
		class CAbstractPool;
		typedef TRefPtr<CAbstractPool>	PAbstractPool;

		//----------------------------------------------------------------------------
		// What a running job receives. One per worker, and one per thread that runs
		// jobs while it waits on a pool. Not shared between threads.

		struct SThreadContext : public CNonCopyable
		{
			// Deeper chains of inline jobs are run one after the other by the
			// outermost inline launch instead of nesting further, so that a long
			// inline chain does not exhaust the (small) stack of a worker.
			static constexpr u32	kMaxInlineDepth = 16;

			// The generators are seeded from threadIndex (a worker index or a CThreadID).
			SThreadContext(CAbstractPool *pool, u32 threadIndex);
			~SThreadContext();

			// (x | x << 16) * 1812433253: the integer generator's seed; the float
			// generator gets this + 17001.
			static constexpr u32	SeedOf(u32 threadIndex) { return (threadIndex | (threadIndex << 16)) * 1812433253u; }

			// False when a generator state could not be allocated: Generators() must not be used.
			bool	GeneratorsValid() const { return m_GeneratorsValid; }
			CAbstractRandomGenerator	&Generators() { return *m_Generators; }

			CAbstractPool				*m_Pool;		// not a counted reference

		private:
			friend class ::Flarewisp::CAsynchronousJob;

			CAbstractRandomGenerator	*m_Generators;
			alignas(16) u8				m_GeneratorStorage[48];	// one integer and one float twister
			bool						m_GeneratorsValid = false;
			u32							m_InlineDepth = 0;
			CAsynchronousJob			*m_DeferredHead = nullptr;	// inline jobs beyond kMaxInlineDepth
			CAsynchronousJob			*m_DeferredTail = nullptr;
		};

		//----------------------------------------------------------------------------
		// The base of every job. Its last release goes through _OnLastRelease.

		class CAbstractTask : public CRefCountedObjectWithDestructionNotification
		{
		public:
			// The entry a pool calls to run the job.
			virtual void		Launch(SThreadContext &context) = 0;
			// The class name, for dumps and profiles.
			virtual CStringView	JobName() const { return CStringView("UnnamedTask", 11); }

		protected:
			CAbstractTask() = default;
		};
	}

	//----------------------------------------------------------------------------
	// Dependents of a job: two entries inside the job, more on the heap (grown to
	// n + n/2 + 8 for n entries). Each entry holds one reference. Not locked: it
	// is written while the job is being wired and emptied by the thread running it.

	class CJobDependents : public CNonCopyable
	{
	public:
		static constexpr u32	kInlineCapacity = 2;

		CJobDependents() = default;
		~CJobDependents();

		u32			Count() const { return m_CountWord & 0x7FFFFFFFu; }
		bool		Empty() const { return Count() == 0; }
		bool		OnHeap() const { return (m_CountWord & 0x80000000u) != 0; }
		u32			Capacity() const { return OnHeap() ? m_HeapCapacity : kInlineCapacity; }

		const PAsynchronousJob	*Data() const { return OnHeap() ? m_Heap : m_Inline; }
		TMemoryView<const PAsynchronousJob>	View() const { return TMemoryView<const PAsynchronousJob>(Data(), Count()); }

		// False (nothing changed) when the storage could not grow.
		bool		PushBack(CAsynchronousJob *job);
		// Releases every entry; the storage stays.
		void		ReleaseAll();

	private:
		PAsynchronousJob	*_Data() { return OnHeap() ? m_Heap : m_Inline; }

		PAsynchronousJob	m_Inline[kInlineCapacity];
		PAsynchronousJob	*m_Heap = nullptr;
		u32					m_HeapCapacity = 0;
		u32					m_CountWord = 0;	// bit 31: entries on the heap
	};

	//----------------------------------------------------------------------------

	class CAsynchronousJob : public Threads::CAbstractTask
	{
	public:
		static constexpr u32	kStateFlagsLimit = 0x3FFFFFFFu;	// above: a flag is set
		static constexpr u32	kStateLaunched = 0x80000000u;
		static constexpr u32	kStateRan = 0x80000001u;
		static constexpr u32	kMaxBatch = 64;

		CAsynchronousJob() = default;
		~CAsynchronousJob() override = default;

		// Makes this job wait for `prerequisite` (null: nothing, true). Wire before
		// the prerequisite is submitted: the append takes no lock. False, with the
		// count restored and an error logged, when the dependents could not grow.
		bool		AddDependency(CAsynchronousJob *prerequisite);

		// Drops one pending dependency without submitting; true when the count
		// reached zero (the caller must then submit or run the job).
		bool		_RemoveDependentRefNoSubmit();
		// Drops one pending dependency; at zero the job runs at once when it is
		// inline and a context is given, else it goes to pool->SubmitTask. No wake.
		void		RemoveDependentRefAndSubmit(const Threads::PAbstractPool &pool, Threads::SThreadContext *context = nullptr);

		// Counts down every job of the list and dispatches the ready ones: inline
		// jobs (with a context) run on this thread, the others go to the pool in
		// batches of up to 64, each batch followed by WakeIfPending.
		static void	ResolveDependentsAndSubmit(const Threads::PAbstractPool &pool, TMemoryView<const PAsynchronousJob> jobs, Threads::SThreadContext *context);
		// The same without any wake; inline jobs run here only when the pool's
		// CanRunOnCurrentThread agrees.
		static void	SubmitReadyJobs(const Threads::PAbstractPool &pool, TMemoryView<const PAsynchronousJob> jobs, Threads::SThreadContext *context);

		void		Launch(Threads::SThreadContext &context) override { _LaunchReady(context); }

		// Logs "<prefix><name> (0x<state>, <n> deps) (CAsynchronousJob*)0x<address>",
		// then, when recursive, each dependent with four more leading spaces.
		void		DebugDump(const CString &prefix, bool recursive) const;

		u32			State() const { return __atomic_load_n(&m_State, __ATOMIC_ACQUIRE); }
		const CJobDependents	&Dependents() const { return m_DependentObjects; }
		CAsynchronousJob		*_NextInList() const { return m_Next; }
		void		_SetNextInList(CAsynchronousJob *next) { m_Next = next; }

		u32			m_ExclusionMask = 0;	// threads whose mask shares a bit never take it from a queue
		bool		m_LaunchInline = false;

	protected:
		// The work itself.
		virtual void	_VirtualLaunch(Threads::SThreadContext &context) = 0;
		// The standard launch: run, mark as ran, release the dependents.
		void			_LaunchReady(Threads::SThreadContext &context);

		// Runs a ready inline job on the context's thread (deferring it when the
		// inline nesting is already deep).
		static void		_RunInline(CAsynchronousJob *job, Threads::SThreadContext &context);
		void			_ReportCountDownMisuse() const;

		CAsynchronousJob	*m_Next = nullptr;		// link in a pool's pending list
		u32					m_State = 1;
		CJobDependents		m_DependentObjects;
	};

	//----------------------------------------------------------------------------
	// The free list of a per-class job pool: at most 256 jobs, each knowing its
	// index. Creating the jobs and filling the list belongs to the job class.

	struct SJobPoolFreeList : public CNonCopyable
	{
		static constexpr u32	kMaxJobs = 256;

		CCriticalSection	m_Lock;
		u32					m_FreeCount = 0;		// written under the lock (_SetFreeCount)
		u32					*m_Releases = nullptr;	// when set, counts the pushes (atomically)
		u8					m_FreeIndices[kMaxJobs] = {};

		// Marks index as free (under the lock).
		void	PushFree(u32 index);
		// Takes the most recently freed index; false when none is free.
		bool	PopFree(u32 &outIndex);

		// The count read without the lock, to skip a list with nothing free (it
		// may have grown meanwhile: only the taker lowers it).
		u32		FreeCountHint() const { return __atomic_load_n(&m_FreeCount, __ATOMIC_RELAXED); }
		// Under the lock.
		void	_SetFreeCount(u32 count) { __atomic_store_n(&m_FreeCount, count, __ATOMIC_RELAXED); }
	};

	class CAsynchronousPooledJob : public CAsynchronousJob
	{
	public:
		CAsynchronousPooledJob() = default;

		void	_SetPool(SJobPoolFreeList *pool, u32 index) { m_Pool = pool; m_PoolIndex = index; }
		SJobPoolFreeList	*_Pool() const { return m_Pool; }
		u32		_PoolIndex() const { return m_PoolIndex; }

	protected:
		// Derived classes that reset state of their own override this and end
		// with _ReleaseToPool().
		void	_OnLastRelease() override { _ReleaseToPool(); }
		// Sets the pending count back to 1 and drops the dependents (a job that
		// ran has none; one dropped before it ran may), clears m_LaunchInline and
		// puts the index back on the free list. The job stays allocated.
		void	_ReleaseToPool();

		SJobPoolFreeList	*m_Pool = nullptr;
		u32					m_PoolIndex = 0;		// below 256
	};
}
