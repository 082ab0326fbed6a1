#include "kr_jobs.h"
#include "kr_thread_pool.h"
#include "kr_scheduler.h"
#include "kr_assert.h"
#include "kr_log.h"
#include "kr_mem.h"
#include "kr_thread_pool_internal.h"

#include "kr_random_generators.h"

#include <new>

namespace Flarewisp
{
	namespace
	{
		typedef CMersenneTwisterRandomGenerators	CContextGenerators;
	}

	//----------------------------------------------------------------------------
	// SThreadContext

	namespace Threads
	{
		SThreadContext::SThreadContext(CAbstractPool *pool, u32 threadIndex)
		:	m_Pool(pool)
		{
			static_assert(sizeof(CContextGenerators) <= sizeof(m_GeneratorStorage));
			static_assert(alignof(CContextGenerators) <= 16);
			// Built unseeded first: seeding a generator whose state could not be
			// allocated would write through a null pointer.
			CContextGenerators	*generators = new (m_GeneratorStorage) CContextGenerators();
			m_Generators = generators;
			m_GeneratorsValid = generators->Valid();
			if (m_GeneratorsValid)
			{
				const u32	seed = SeedOf(threadIndex);
				generators->U32Generator().Seed(seed);
				generators->FloatGenerator().Seed(seed + 17001u);
			}
		}

		SThreadContext::~SThreadContext()
		{
			static_cast<CContextGenerators*>(m_Generators)->~CContextGenerators();
		}
	}

	//----------------------------------------------------------------------------
	// CJobDependents

	CJobDependents::~CJobDependents()
	{
		ReleaseAll();
		if (OnHeap())
			Mem::_RawFree(m_Heap);
	}

	bool	CJobDependents::PushBack(CAsynchronousJob *job)
	{
		const u32	count = Count();
		const u32	needed = count + 1;
		if (needed > Capacity())
		{
			if (needed > 0x7FFFFFFFu)
				return false;
			const u64	capacity = u64(needed) + needed / 2 + 8;
			if (capacity * sizeof(PAsynchronousJob) > 0xFFFFFFFFull)
				return false;
			if (OnHeap())
			{
				void	*grown = Mem::_RawRealloc(m_Heap, capacity * sizeof(PAsynchronousJob));
				if (grown == nullptr)
					return false;
				m_Heap = static_cast<PAsynchronousJob*>(grown);
			}
			else
			{
				void	*block = Mem::_RawAlloc(capacity * sizeof(PAsynchronousJob));
				if (block == nullptr)
					return false;
				// References are plain pointers: their bytes move, the inline slots are reset.
				PAsynchronousJob	*heap = static_cast<PAsynchronousJob*>(block);
				__builtin_memcpy(static_cast<void*>(heap), static_cast<const void*>(m_Inline), count * sizeof(PAsynchronousJob));
				for (u32 i = 0; i < kInlineCapacity; ++i)
					new (&m_Inline[i]) PAsynchronousJob();
				m_Heap = heap;
				m_CountWord |= 0x80000000u;
			}
			m_HeapCapacity = u32(capacity);
		}
		new (_Data() + count) PAsynchronousJob(job);
		m_CountWord = (m_CountWord & 0x80000000u) | needed;
		return true;
	}

	void	CJobDependents::ReleaseAll()
	{
		PAsynchronousJob	*data = _Data();
		const u32			count = Count();
		m_CountWord &= 0x80000000u;
		for (u32 i = 0; i < count; ++i)
			data[i].~PAsynchronousJob();
		if (OnHeap())
		{
			for (u32 i = 0; i < count; ++i)
				new (&data[i]) PAsynchronousJob();
		}
	}

	//----------------------------------------------------------------------------
	// CAsynchronousJob

	bool	CAsynchronousJob::AddDependency(CAsynchronousJob *prerequisite)
	{
		if (prerequisite == nullptr)
			return true;
		__atomic_add_fetch(&m_State, 1u, __ATOMIC_SEQ_CST);
		if (!prerequisite->m_DependentObjects.PushBack(this))
		{
			// Without its entry nobody would ever count this job down again.
			__atomic_sub_fetch(&m_State, 1u, __ATOMIC_SEQ_CST);
			QW_LOG_ERROR(ThreadPoolInternal::ThreadPoolLogClass(), "AddDependency: out of memory, %s does not wait for %s",
						 JobName().Data(), prerequisite->JobName().Data());
			return false;
		}
		return true;
	}

	void	CAsynchronousJob::_ReportCountDownMisuse() const
	{
		QW_RELEASE_ASSERT(m_DependentObjects.Empty());
		QW_RELEASE_ASSERT_MESSAGE(false, "Task added to pool multiple times: Was alredy picked for execution. This is a bad internal bug. Please contact Flarewisp support");
	}

	bool	CAsynchronousJob::_RemoveDependentRefNoSubmit()
	{
		// The check and the decrement are one step, so a job that gets launched
		// meanwhile is never counted below its launched state. The first try
		// expects the usual last hold (1) instead of reading the word first: a
		// job last touched on another processor then comes here in one
		// exchange of its cache line.
		u32	state = 1;
		for (;;)
		{
			if (state > kStateFlagsLimit || state == 0)
			{
				_ReportCountDownMisuse();
				return false;
			}
			if (__atomic_compare_exchange_n(&m_State, &state, state - 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
				return state == 1;
		}
	}

	void	CAsynchronousJob::RemoveDependentRefAndSubmit(const Threads::PAbstractPool &pool, Threads::SThreadContext *context)
	{
		if (!_RemoveDependentRefNoSubmit())
			return;
		if (m_LaunchInline && context != nullptr)
		{
			// The caller keeps the job alive while it runs here.
			_RunInline(this, *context);
			return;
		}
		Threads::PAbstractPool	target = pool;
		if (target == nullptr)
			target = Scheduler::DefaultPool();
		QW_RELEASE_ASSERT_MESSAGE(target != nullptr, "A ready job has no pool to run in. This is a bad internal bug. Please contact Flarewisp support");
		if (target != nullptr)
			target->SubmitTask(this);
	}

	void	CAsynchronousJob::_RunInline(CAsynchronousJob *job, Threads::SThreadContext &context)
	{
		if (context.m_InlineDepth >= Threads::SThreadContext::kMaxInlineDepth)
		{
			// Too deep: the outermost inline launch of this thread runs it next.
			job->_AddRef();
			job->m_Next = nullptr;
			if (context.m_DeferredTail != nullptr)
				context.m_DeferredTail->m_Next = job;
			else
				context.m_DeferredHead = job;
			context.m_DeferredTail = job;
			return;
		}
		++context.m_InlineDepth;
		job->Launch(context);
		if (context.m_InlineDepth == 1)
		{
			while (CAsynchronousJob *deferred = context.m_DeferredHead)
			{
				context.m_DeferredHead = deferred->m_Next;
				if (context.m_DeferredHead == nullptr)
					context.m_DeferredTail = nullptr;
				deferred->m_Next = nullptr;
				deferred->Launch(context);
				deferred->_RemoveRef();
			}
		}
		--context.m_InlineDepth;
	}

	void	CAsynchronousJob::_LaunchReady(Threads::SThreadContext &context)
	{
		if (__atomic_load_n(&m_State, __ATOMIC_ACQUIRE) > kStateFlagsLimit)
		{
			QW_RELEASE_ASSERT(m_DependentObjects.Empty());
			QW_RELEASE_ASSERT_MESSAGE(false, "Task was picked for execution but some new dependencies appeared. This is a bad internal bug. Please contact Flarewisp support");
			return;
		}
		_VirtualLaunch(context);
		__atomic_exchange_n(&m_State, kStateRan, __ATOMIC_SEQ_CST);
		if (!m_DependentObjects.Empty())
		{
			const Threads::PAbstractPool	pool(context.m_Pool);
			ResolveDependentsAndSubmit(pool, m_DependentObjects.View(), &context);
			m_DependentObjects.ReleaseAll();
		}
	}

	namespace
	{
		// Up to 64 ready jobs on their way to one SubmitTasks call. The slots are
		// built as they are filled: resolving a single dependent (chains) must
		// not pay for constructing and destroying 64 references.
		class CReadyBatch : public CNonCopyable
		{
		public:
			~CReadyBatch() { _Clear(); }

			bool	Empty() const { return m_Count == 0; }
			bool	Full() const { return m_Count == CAsynchronousJob::kMaxBatch; }
			void	Add(CAsynchronousJob *job) { new (&_Slots()[m_Count++]) PAsynchronousJob(job); }

			void	Submit(Threads::CAbstractPool *pool)
			{
				if (m_Count == 0)
					return;
				if (pool != nullptr)
					pool->SubmitTasks(TMemoryView<const PAsynchronousJob>(_Slots(), m_Count));
				_Clear();
			}

		private:
			PAsynchronousJob	*_Slots() { return std::launder(reinterpret_cast<PAsynchronousJob*>(m_Storage)); }

			void	_Clear()
			{
				PAsynchronousJob	*slots = _Slots();
				for (u32 i = 0; i < m_Count; ++i)
					slots[i].~PAsynchronousJob();
				m_Count = 0;
			}

			alignas(PAsynchronousJob) u8	m_Storage[CAsynchronousJob::kMaxBatch * sizeof(PAsynchronousJob)];
			u32								m_Count = 0;
		};

		Threads::PAbstractPool	_PoolOrDefault(const Threads::PAbstractPool &pool)
		{
			if (pool != nullptr)
				return pool;
			Threads::PAbstractPool	fallback = Scheduler::DefaultPool();
			QW_RELEASE_ASSERT_MESSAGE(fallback != nullptr, "Ready jobs have no pool to run in. This is a bad internal bug. Please contact Flarewisp support");
			return fallback;
		}
	}

	void	CAsynchronousJob::ResolveDependentsAndSubmit(const Threads::PAbstractPool &poolArg, TMemoryView<const PAsynchronousJob> jobs, Threads::SThreadContext *context)
	{
		Threads::PAbstractPool	pool;
		CReadyBatch				batch;
		bool					batchedSinceWake = false;
		for (const PAsynchronousJob &ref : jobs)
		{
			CAsynchronousJob	*job = ref.Get();
			if (job == nullptr || !job->_RemoveDependentRefNoSubmit())
				continue;
			if (job->m_LaunchInline && context != nullptr)
			{
				if (!batch.Empty())
				{
					batch.Submit(pool.Get());
					if (pool != nullptr)
						pool->WakeIfPending();
				}
				batchedSinceWake = false;
				_RunInline(job, *context);
				continue;
			}
			if (pool == nullptr)
				pool = _PoolOrDefault(poolArg);
			if (batch.Full())
				batch.Submit(pool.Get());
			batch.Add(job);
			batchedSinceWake = true;
		}
		if (!batch.Empty() || batchedSinceWake)
		{
			batch.Submit(pool.Get());
			if (pool != nullptr)
				pool->WakeIfPending();
		}
	}

	void	CAsynchronousJob::SubmitReadyJobs(const Threads::PAbstractPool &poolArg, TMemoryView<const PAsynchronousJob> jobs, Threads::SThreadContext *context)
	{
		Threads::PAbstractPool	pool = _PoolOrDefault(poolArg);
		CReadyBatch				batch;
		for (const PAsynchronousJob &ref : jobs)
		{
			CAsynchronousJob	*job = ref.Get();
			if (job == nullptr || !job->_RemoveDependentRefNoSubmit())
				continue;
			if (job->m_LaunchInline && context != nullptr && (pool == nullptr || pool->CanRunOnCurrentThread(job)))
			{
				batch.Submit(pool.Get());
				_RunInline(job, *context);
				continue;
			}
			if (batch.Full())
				batch.Submit(pool.Get());
			batch.Add(job);
		}
		batch.Submit(pool.Get());
	}

	void	CAsynchronousJob::DebugDump(const CString &prefix, bool recursive) const
	{
		const CStringView	name = JobName();
		char				nameText[256];
		const u32			nameLength = name.Length() < sizeof(nameText) - 1 ? name.Length() : u32(sizeof(nameText) - 1);
		if (nameLength != 0)
			__builtin_memcpy(nameText, name.Data(), nameLength);
		nameText[nameLength] = '\0';
		QW_LOG_INFO(ThreadPoolInternal::ThreadPoolLogClass(), "%s%s (0x%x, %d deps) (CAsynchronousJob*)0x%p",
					prefix.Str(), nameText, State(), int(m_DependentObjects.Count()), static_cast<const void*>(this));
		if (!recursive)
			return;
		const CString	childPrefix = CString("    ") + prefix;
		for (const PAsynchronousJob &dependent : m_DependentObjects.View())
		{
			if (dependent != nullptr)
				dependent->DebugDump(childPrefix, true);
		}
	}

	//----------------------------------------------------------------------------
	// Pooled jobs

	void	SJobPoolFreeList::PushFree(u32 index)
	{
		CCriticalSectionScope	lock(m_Lock);
		if (m_FreeCount < kMaxJobs)
		{
			m_FreeIndices[m_FreeCount] = u8(index);
			_SetFreeCount(m_FreeCount + 1);
			if (m_Releases != nullptr)
				__atomic_add_fetch(m_Releases, 1u, __ATOMIC_RELEASE);
		}
	}

	bool	SJobPoolFreeList::PopFree(u32 &outIndex)
	{
		CCriticalSectionScope	lock(m_Lock);
		if (m_FreeCount == 0)
			return false;
		_SetFreeCount(m_FreeCount - 1);
		outIndex = m_FreeIndices[m_FreeCount];
		return true;
	}

	void	CAsynchronousPooledJob::_ReleaseToPool()
	{
		// A job that ran is back to 1 with no dependents; one dropped before it
		// ran (a launch given up half-way) still counts its holds and keeps its
		// dependents: both are reset too, so that the next taker gets it clean.
		// The free list's lock publishes the reset to the next taker: a plain
		// store is enough here.
		m_DependentObjects.ReleaseAll();
		__atomic_store_n(&m_State, 1u, __ATOMIC_RELEASE);
		m_LaunchInline = false;
		if (m_Pool != nullptr)
			m_Pool->PushFree(m_PoolIndex);
	}
}
