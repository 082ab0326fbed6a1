// Runs a launched tree of jobs to its end and waits for it, for benchmarks of
// work spread over a worker pool (the waiting thread does not help).
#pragma once

#include "kr_jobs.h"
#include "kr_locks.h"
#include "kr_mem.h"
#include "kr_thread_pool.h"

namespace QwBench
{
	// Triggers its event when it runs: the job after a tree's last one.
	class CDoneJob : public Flarewisp::CAsynchronousJob
	{
	public:
		explicit CDoneJob(Flarewisp::CEvent *done) : m_Done(done) {}
	protected:
		void	_VirtualLaunch(Flarewisp::Threads::SThreadContext &) override { m_Done->Trigger(); }
	private:
		Flarewisp::CEvent	*m_Done;
	};

	// Submits the tree whose last job is `finish` (still held back by the
	// launcher's reference) and returns once that job has run.
	inline void	RunJobTree(const Flarewisp::PAsynchronousJob &finish, const Flarewisp::Threads::PAbstractPool &workers, Flarewisp::CEvent &done)
	{
		Flarewisp::PAsynchronousJob	signal(Flarewisp::Mem::New<CDoneJob>(&done));
		signal->AddDependency(finish.Get());
		signal->RemoveDependentRefAndSubmit(workers);
		finish->RemoveDependentRefAndSubmit(workers);
		workers->WakeIfPending();
		done.Wait();
	}
}
