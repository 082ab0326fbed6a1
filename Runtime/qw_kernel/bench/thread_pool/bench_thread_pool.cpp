// Job throughput of the worker pool. Items are jobs: ns per job is 1e9 divided
// by items_per_second.
//   BM_EmptyJobs/w        10k empty pooled jobs, submitted in batches of 64,
//                         from the first submit until the last one is released,
//                         with w workers (the main thread only waits)
//   BM_FanOut/n           one job releasing n dependents
//   BM_InlineChain        a chain of 10k inline jobs on one worker
//   BM_HelpingWait        10k jobs run by the waiting main thread, no worker
//   BM_StdQueue/w         the same as BM_EmptyJobs on std::thread workers
//                         around a mutex and condition-variable queue
//   BM_StdFanOut/n        BM_FanOut on that queue: the root's task counts each
//                         dependent down and pushes the ready ones in batches
//                         of 64, on all workers
//   BM_StdInlineChain     BM_InlineChain by hand: one task on one worker counts
//                         each next task down and calls it in place
#include "../common/bench_kernel_boot.h"
#include "kr_jobs.h"
#include "kr_thread_pool.h"
#include "kr_caps_cpu.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace Flarewisp;

namespace
{
	bool	_Boot() { return QwBench::BootKernel(); }

	u32		_AllWorkers()
	{
		const CPU::CCaps	*caps = CPU::Caps();
		return caps != nullptr && caps->m_AffinityMask.Count() != 0 ? caps->m_AffinityMask.Count() : 1;
	}

	struct SCompletion
	{
		std::atomic<u32>	m_Left{ 0 };
		CEvent				m_Done;

		void	Finish() { if (m_Left.fetch_sub(1, std::memory_order_acq_rel) == 1) m_Done.Trigger(); }
	};

	class CPlainJob : public CAsynchronousJob
	{
	public:
		explicit CPlainJob(SCompletion *completion) : m_Completion(completion) {}
	protected:
		void	_VirtualLaunch(Threads::SThreadContext &) override { m_Completion->Finish(); }
	private:
		SCompletion	*m_Completion;
	};

	class CEmptyPooledJob : public CAsynchronousPooledJob
	{
	public:
		SCompletion	*m_Completion = nullptr;
	protected:
		void	_VirtualLaunch(Threads::SThreadContext &) override { m_Completion->Finish(); }
	};

	struct SJobClassPool
	{
		SJobPoolFreeList	m_FreeList;
		CEmptyPooledJob		m_Jobs[SJobPoolFreeList::kMaxJobs];

		explicit SJobClassPool(SCompletion *completion)
		{
			for (u32 i = 0; i < SJobPoolFreeList::kMaxJobs; ++i)
			{
				m_Jobs[i]._SetPool(&m_FreeList, i);
				m_Jobs[i].m_Completion = completion;
				m_FreeList.PushFree(i);
			}
		}
	};

	PWorkerThreadPool	_StartedPool(u32 workers)
	{
		PWorkerThreadPool	pool(Mem::New<CWorkerThreadPool>());
		pool->AddWorkers(workers, nullptr, CThreadManager::Priority_Normal);
		pool->StartWorkers();
		return pool;
	}

	void	_Wait(CWorkerThreadPool &pool, SCompletion &completion)
	{
		Threads::CWaitObject_Event	wait(&completion.m_Done, "bench");
		pool.WaitForObject(wait);
	}

	const u32	kJobs = 10240;

	void	_RunPooledBatch(CWorkerThreadPool &pool, std::vector<std::unique_ptr<SJobClassPool>> &classPools, SCompletion &completion)
	{
		completion.m_Left = kJobs;
		PAsynchronousJob	batch[CAsynchronousJob::kMaxBatch];
		u32					inBatch = 0;
		for (std::unique_ptr<SJobClassPool> &classPool : classPools)
		{
			// Exactly the pool's jobs: those already run come back to the list meanwhile.
			u32	index;
			for (u32 n = 0; n < SJobPoolFreeList::kMaxJobs && classPool->m_FreeList.PopFree(index); ++n)
			{
				CEmptyPooledJob	&job = classPool->m_Jobs[index];
				job._RemoveDependentRefNoSubmit();
				batch[inBatch++] = &job;
				if (inBatch == CAsynchronousJob::kMaxBatch)
				{
					pool.SubmitTasks(TMemoryView<const PAsynchronousJob>(batch, inBatch));
					pool.WakeIfPending();
					for (u32 i = 0; i < inBatch; ++i)
						batch[i] = nullptr;
					inBatch = 0;
				}
			}
		}
		_Wait(pool, completion);
		// The last releases happen on the workers right after the last run.
		for (std::unique_ptr<SJobClassPool> &classPool : classPools)
		{
			for (;;)
			{
				classPool->m_FreeList.m_Lock.Lock();
				const bool	full = classPool->m_FreeList.m_FreeCount == SJobPoolFreeList::kMaxJobs;
				classPool->m_FreeList.m_Lock.Unlock();
				if (full)
					break;
				std::this_thread::yield();
			}
		}
	}

	void	BM_EmptyJobs(benchmark::State &state)
	{
		if (!_Boot())
			return state.SkipWithError("kernel boot failed");
		const u32			workers = state.range(0) != 0 ? u32(state.range(0)) : _AllWorkers();
		PWorkerThreadPool	pool = _StartedPool(workers);
		pool->SetHelpWhileWaiting(false);
		SCompletion			completion;
		std::vector<std::unique_ptr<SJobClassPool>>	classPools;
		for (u32 i = 0; i < kJobs / SJobPoolFreeList::kMaxJobs; ++i)
			classPools.emplace_back(new SJobClassPool(&completion));
		for (auto _ : state)
			_RunPooledBatch(*pool, classPools, completion);
		state.SetItemsProcessed(state.iterations() * kJobs);
		state.counters["workers"] = workers;
	}
	BENCHMARK(BM_EmptyJobs)->Arg(1)->Arg(4)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond);

	void	BM_FanOut(benchmark::State &state)
	{
		if (!_Boot())
			return state.SkipWithError("kernel boot failed");
		const u32			dependents = u32(state.range(0));
		PWorkerThreadPool	pool = _StartedPool(_AllWorkers());
		pool->SetHelpWhileWaiting(false);
		const Threads::PAbstractPool	abstractPool(pool.Get());
		SCompletion			completion;
		std::vector<PAsynchronousJob>	jobs(dependents);
		for (auto _ : state)
		{
			state.PauseTiming();
			completion.m_Left = dependents + 1;
			PAsynchronousJob	root(Mem::New<CPlainJob>(&completion));
			for (u32 i = 0; i < dependents; ++i)
			{
				jobs[i] = Mem::New<CPlainJob>(&completion);
				jobs[i]->AddDependency(root.Get());
				jobs[i]->_RemoveDependentRefNoSubmit();
			}
			state.ResumeTiming();
			root->RemoveDependentRefAndSubmit(abstractPool, nullptr);
			pool->WakeIfPending();
			_Wait(*pool, completion);
			state.PauseTiming();
			root = nullptr;
			for (PAsynchronousJob &job : jobs)
				job = nullptr;
			state.ResumeTiming();
		}
		state.SetItemsProcessed(state.iterations() * (dependents + 1));
	}
	BENCHMARK(BM_FanOut)->Arg(1024)->Arg(65536)->UseRealTime()->Unit(benchmark::kMicrosecond);

	void	BM_InlineChain(benchmark::State &state)
	{
		if (!_Boot())
			return state.SkipWithError("kernel boot failed");
		const u32			length = 10000;
		PWorkerThreadPool	pool = _StartedPool(1);
		pool->SetHelpWhileWaiting(false);
		const Threads::PAbstractPool	abstractPool(pool.Get());
		SCompletion			completion;
		std::vector<PAsynchronousJob>	jobs(length);
		for (auto _ : state)
		{
			state.PauseTiming();
			completion.m_Left = length;
			for (u32 i = 0; i < length; ++i)
			{
				jobs[i] = Mem::New<CPlainJob>(&completion);
				if (i != 0)
				{
					jobs[i]->m_LaunchInline = true;
					jobs[i]->AddDependency(jobs[i - 1].Get());
					jobs[i]->_RemoveDependentRefNoSubmit();
				}
			}
			state.ResumeTiming();
			jobs[0]->RemoveDependentRefAndSubmit(abstractPool, nullptr);
			pool->WakeIfPending();
			_Wait(*pool, completion);
			state.PauseTiming();
			for (PAsynchronousJob &job : jobs)
				job = nullptr;
			state.ResumeTiming();
		}
		state.SetItemsProcessed(state.iterations() * length);
	}
	BENCHMARK(BM_InlineChain)->UseRealTime()->Unit(benchmark::kMicrosecond);

	void	BM_HelpingWait(benchmark::State &state)
	{
		if (!_Boot())
			return state.SkipWithError("kernel boot failed");
		PWorkerThreadPool	pool = _StartedPool(0);
		SCompletion			completion;
		std::vector<std::unique_ptr<SJobClassPool>>	classPools;
		for (u32 i = 0; i < kJobs / SJobPoolFreeList::kMaxJobs; ++i)
			classPools.emplace_back(new SJobClassPool(&completion));
		for (auto _ : state)
			_RunPooledBatch(*pool, classPools, completion);
		state.SetItemsProcessed(state.iterations() * kJobs);
	}
	BENCHMARK(BM_HelpingWait)->UseRealTime()->Unit(benchmark::kMicrosecond);

	//----------------------------------------------------------------------------
	// Baseline: std::thread workers around one mutex and condition variable.

	class CStdQueue
	{
	public:
		typedef void	(*FTask)(void *);
		struct STask { FTask m_Fn; void *m_Arg; };

		explicit CStdQueue(u32 workers)
		{
			for (u32 i = 0; i < workers; ++i)
				m_Threads.emplace_back([this] { _Run(); });
		}
		~CStdQueue()
		{
			{
				std::lock_guard<std::mutex>	lock(m_Lock);
				m_Stop = true;
			}
			m_Wake.notify_all();
			for (std::thread &t : m_Threads)
				t.join();
		}
		void	Push(const STask *tasks, u32 count)
		{
			{
				std::lock_guard<std::mutex>	lock(m_Lock);
				m_Tasks.insert(m_Tasks.end(), tasks, tasks + count);
			}
			m_Wake.notify_all();
		}

	private:
		void	_Run()
		{
			std::unique_lock<std::mutex>	lock(m_Lock);
			for (;;)
			{
				m_Wake.wait(lock, [this] { return m_Stop || !m_Tasks.empty(); });
				if (m_Tasks.empty())
					return;
				const STask	task = m_Tasks.front();
				m_Tasks.pop_front();
				lock.unlock();
				task.m_Fn(task.m_Arg);
				lock.lock();
			}
		}

		std::mutex					m_Lock;
		std::condition_variable		m_Wake;
		std::deque<STask>			m_Tasks;
		bool						m_Stop = false;
		std::vector<std::thread>	m_Threads;
	};

	// The waiter returns only once the finishing task has signalled under the
	// lock: a waiter that went by the count alone could destroy the completion
	// while that task still had to lock it.
	struct SStdCompletion
	{
		std::atomic<u32>			m_Left{ 0 };
		bool						m_Signalled = false;
		std::mutex					m_Lock;
		std::condition_variable		m_Done;

		void	Reset(u32 left)
		{
			m_Left = left;
			m_Signalled = false;
		}
		void	Wait()
		{
			std::unique_lock<std::mutex>	lock(m_Lock);
			m_Done.wait(lock, [this] { return m_Signalled; });
		}
		static void	Finish(void *arg)
		{
			SStdCompletion	*self = static_cast<SStdCompletion*>(arg);
			if (self->m_Left.fetch_sub(1, std::memory_order_acq_rel) == 1)
			{
				std::lock_guard<std::mutex>	lock(self->m_Lock);
				self->m_Signalled = true;
				self->m_Done.notify_all();
			}
		}
	};

	void	BM_StdQueue(benchmark::State &state)
	{
		const u32		workers = state.range(0) != 0 ? u32(state.range(0)) : (_Boot() ? _AllWorkers() : 1);
		CStdQueue		queue(workers);
		SStdCompletion	completion;
		CStdQueue::STask	batch[CAsynchronousJob::kMaxBatch];
		for (u32 i = 0; i < CAsynchronousJob::kMaxBatch; ++i)
			batch[i] = CStdQueue::STask{ &SStdCompletion::Finish, &completion };
		for (auto _ : state)
		{
			completion.Reset(kJobs);
			for (u32 i = 0; i < kJobs; i += CAsynchronousJob::kMaxBatch)
				queue.Push(batch, CAsynchronousJob::kMaxBatch);
			completion.Wait();
		}
		state.SetItemsProcessed(state.iterations() * kJobs);
		state.counters["workers"] = workers;
	}
	BENCHMARK(BM_StdQueue)->Arg(1)->Arg(4)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond);

	// A hand-written dependency graph node: a count of prerequisites left and
	// the nodes it releases.
	struct SStdNode
	{
		std::atomic<u32>		m_Pending{ 0 };
		std::vector<SStdNode*>	m_Dependents;
		SStdCompletion			*m_Completion = nullptr;
		CStdQueue				*m_Queue = nullptr;
		bool					m_Inline = false;

		// Finishing is the node's last access to anything: once the last node
		// has finished, the benchmark may free the graph.
		static void	Run(void *arg)
		{
			SStdNode	*self = static_cast<SStdNode*>(arg);
			CStdQueue::STask	batch[CAsynchronousJob::kMaxBatch];
			u32					inBatch = 0;
			for (SStdNode *dependent : self->m_Dependents)
			{
				if (dependent->m_Pending.fetch_sub(1, std::memory_order_acq_rel) != 1)
					continue;
				if (dependent->m_Inline)
				{
					Run(dependent);
					continue;
				}
				batch[inBatch++] = CStdQueue::STask{ &SStdNode::Run, dependent };
				if (inBatch == CAsynchronousJob::kMaxBatch)
				{
					self->m_Queue->Push(batch, inBatch);
					inBatch = 0;
				}
			}
			if (inBatch != 0)
				self->m_Queue->Push(batch, inBatch);
			SStdCompletion::Finish(self->m_Completion);
		}
	};

	// One round: every node waits for one prerequisite again, the completion
	// for `left` finishes (set outside the timed region), then `task` is pushed
	// and waited for.
	void	_StdRound(benchmark::State &state, CStdQueue &queue, SStdCompletion &completion, std::vector<SStdNode> &nodes, u32 left, const CStdQueue::STask &task)
	{
		state.PauseTiming();
		completion.Reset(left);
		for (SStdNode &node : nodes)
			node.m_Pending = 1;
		state.ResumeTiming();
		queue.Push(&task, 1);
		completion.Wait();
	}

	void	BM_StdFanOut(benchmark::State &state)
	{
		const u32				dependents = u32(state.range(0));
		const u32				workers = _Boot() ? _AllWorkers() : 1;
		CStdQueue				queue(workers);
		SStdCompletion			completion;
		SStdNode				root;
		std::vector<SStdNode>	nodes(dependents);
		root.m_Completion = &completion;
		root.m_Queue = &queue;
		for (SStdNode &node : nodes)
		{
			node.m_Completion = &completion;
			node.m_Queue = &queue;
			root.m_Dependents.push_back(&node);
		}
		const CStdQueue::STask	task{ &SStdNode::Run, &root };
		for (auto _ : state)
			_StdRound(state, queue, completion, nodes, dependents + 1, task);
		state.SetItemsProcessed(state.iterations() * (dependents + 1));
		state.counters["workers"] = workers;
	}
	BENCHMARK(BM_StdFanOut)->Arg(1024)->Arg(65536)->UseRealTime()->Unit(benchmark::kMicrosecond);

	// Chains deeper than a few thousand calls would overflow the stack when run
	// by recursion: the chain's inline runs are a loop here, as the kernel's
	// deferral bounds its own depth.
	void	BM_StdInlineChain(benchmark::State &state)
	{
		const u32				length = 10000;
		CStdQueue				queue(1);
		SStdCompletion			completion;
		std::vector<SStdNode>	nodes(length);
		for (u32 i = 0; i < length; ++i)
		{
			nodes[i].m_Completion = &completion;
			nodes[i].m_Queue = &queue;
		}
		struct SChain
		{
			std::vector<SStdNode>	*m_Nodes;
			static void	Run(void *arg)
			{
				// The chain's count is taken before the first finish: the last
				// one may let the benchmark free the nodes.
				std::vector<SStdNode>	&nodes = *static_cast<SChain*>(arg)->m_Nodes;
				const size_t			length = nodes.size();
				SStdCompletion			*completion = nodes[0].m_Completion;
				SStdCompletion::Finish(completion);
				for (size_t i = 1; i < length; ++i)
				{
					if (nodes[i].m_Pending.fetch_sub(1, std::memory_order_acq_rel) != 1)
						break;
					SStdCompletion::Finish(completion);
				}
			}
		}	chain{ &nodes };
		const CStdQueue::STask	task{ &SChain::Run, &chain };
		for (auto _ : state)
			_StdRound(state, queue, completion, nodes, length, task);
		state.SetItemsProcessed(state.iterations() * length);
	}
	BENCHMARK(BM_StdInlineChain)->UseRealTime()->Unit(benchmark::kMicrosecond);
}
