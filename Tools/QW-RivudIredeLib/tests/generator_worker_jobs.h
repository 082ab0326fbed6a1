// Kernel workers for the generators' threaded tests: the default pool
// replaced for a scope, and store calls run by eight jobs at once.
#pragma once

#include "kr_jobs.h"
#include "kr_scheduler.h"
#include "kr_thread_pool.h"
#include "qw_test_env.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace QwBakerTest
{
	using namespace Flarewisp;

	// The default pool replaced by `count` workers for the object's life.
	class CScopedWorkers
	{
	public:
		explicit CScopedWorkers(u32 count)
		:	m_Workers(Mem::New<CWorkerThreadPool>())
		{
			m_Ok = m_Workers != nullptr && m_Workers->AddWorkers(count, nullptr, CThreadManager::Priority_Normal);
			if (!m_Ok)
				return;
			m_Workers->StartWorkers();
			m_Default.Replace(Threads::PAbstractPool(m_Workers.Get()));
		}
		~CScopedWorkers()
		{
			if (!m_Ok)
				return;
			m_Default.Restore();
			m_Workers->StopWorkers();
		}
		CWorkerThreadPool	&Pool() { return *m_Workers; }
		bool	m_Ok = false;

	private:
		TRefPtr<CWorkerThreadPool>					m_Workers;
		Scheduler::CScopedDefaultPool				m_Default;
	};

	typedef std::function<void(u32 first, u32 count)>	FStoreLanes;

	// Lanes [first, first + count) handed to `invoke` as a store hook takes
	// them: their indices, the values `valueOf(index)` and every lane on.
	template <class TValue, class FValueOf, class FInvoke>
	void	StoreIndexedLanes(u32 first, u32 count, FValueOf valueOf, FInvoke invoke)
	{
		std::vector<u32>	indices(count);
		std::vector<TValue>	values(count);
		for (u32 j = 0; j < count; ++j)
		{
			indices[j] = first + j;
			values[j] = valueOf(first + j);
		}
		const u32	on = 1;
		invoke(TStridedMemoryView<const u32>(indices.data(), count), TStridedMemoryView<const TValue>(values.data(), count),
			   TStridedMemoryView<const u32>(&on, count, 0));
	}

	// Runs `store` on lanes [first, first + count), once all jobs started.
	class CStoreLanesJob : public CAsynchronousJob
	{
	public:
		CStoreLanesJob(const FStoreLanes &store, u32 first, u32 count, u32 jobs, std::atomic<u32> &started, std::atomic<u32> &done)
		:	m_Store(store), m_First(first), m_Count(count), m_Jobs(jobs), m_Started(started), m_Done(done) {}

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &) override
		{
			m_Started.fetch_add(1);
			// Together, as far as the pool lets them (never forever).
			for (u32 spin = 0; m_Started.load() < m_Jobs && spin < 2000000; ++spin)
				std::this_thread::yield();
			m_Store(m_First, m_Count);
			m_Done.fetch_add(1);
		}

	private:
		const FStoreLanes	&m_Store;
		u32					m_First;
		u32					m_Count;
		u32					m_Jobs;
		std::atomic<u32>	&m_Started;
		std::atomic<u32>	&m_Done;
	};

	// Eight jobs on the pool, job w storing lanes [w * lanes, (w + 1) * lanes);
	// the count of jobs that ended within a minute.
	inline u32	RunEightStoreJobs(CScopedWorkers &pool, u32 lanes, const FStoreLanes &store)
	{
		constexpr u32		kJobs = 8;
		std::atomic<u32>	started{ 0 }, done{ 0 };
		u32					submitted = 0;
		for (u32 w = 0; w < kJobs; ++w)
		{
			PAsynchronousJob	job(Mem::New<CStoreLanesJob>(store, w * lanes, lanes, kJobs, started, done));
			if (job == nullptr)
				break;
			job->RemoveDependentRefAndSubmit(Threads::PAbstractPool(&pool.Pool()));
			++submitted;
		}
		pool.Pool().WakeIfPending();
		const auto	deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		while (done.load() < submitted && std::chrono::steady_clock::now() < deadline)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		return done.load();
	}
}
