// Helpers of the job and pool tests: a job running a callback, a pool that
// records what reaches it, and a capture of assertion reports.
#pragma once

#include "kr_jobs.h"
#include "kr_thread_pool.h"
#include "kr_assert.h"
#include "kr_mem.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace QwJobTest
{
	using namespace Flarewisp;

	// A plain job (freed on its last release) that runs `work`.
	class CCallbackJob : public CAsynchronousJob
	{
	public:
		explicit CCallbackJob(std::function<void(Threads::SThreadContext &)> work = {}, const char *name = nullptr) : m_Work(std::move(work)), m_Name(name) {}

		CStringView	JobName() const override { return m_Name != nullptr ? CStringView(m_Name) : CAsynchronousJob::JobName(); }

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &context) override
		{
			if (m_Work)
				m_Work(context);
		}

	private:
		std::function<void(Threads::SThreadContext &)>	m_Work;
		const char	*m_Name;
	};

	inline PAsynchronousJob	MakeJob(std::function<void(Threads::SThreadContext &)> work = {}, const char *name = nullptr)
	{
		return PAsynchronousJob(Mem::New<CCallbackJob>(std::move(work), name));
	}

	// Records submissions and wakes as a list of events; runs nothing.
	class CRecordingPool : public Threads::CAbstractPool
	{
	public:
		struct SEvent
		{
			char						m_Kind;		// 'T' one task, 'B' a batch, 'W' a wake
			std::vector<CAsynchronousJob*>	m_Jobs;
		};

		~CRecordingPool() override { for (PAsynchronousJob &job : m_Held) job = nullptr; }

		using CAbstractPool::SubmitTask;
		void	SubmitTask(CAsynchronousJob *job) override { m_Events.push_back(SEvent{ 'T', { job } }); m_Held.push_back(PAsynchronousJob(job)); }
		void	SubmitTasks(TMemoryView<const PAsynchronousJob> jobs) override
		{
			SEvent	e{ 'B', {} };
			for (const PAsynchronousJob &job : jobs)
			{
				e.m_Jobs.push_back(job.Get());
				m_Held.push_back(job);
			}
			m_Events.push_back(e);
		}
		void	WakeAll() override { m_Events.push_back(SEvent{ 'W', {} }); }
		bool	CanRunOnCurrentThread(const CAsynchronousJob *job) const override { return m_AllowInline; }

		// "B64 B64 B2 W" style summary.
		std::string	Summary() const
		{
			std::string	s;
			for (const SEvent &e : m_Events)
			{
				if (!s.empty())
					s += ' ';
				s += e.m_Kind;
				if (e.m_Kind != 'W')
					s += std::to_string(e.m_Jobs.size());
			}
			return s;
		}

		std::vector<SEvent>				m_Events;
		std::vector<PAsynchronousJob>	m_Held;
		bool							m_AllowInline = true;
	};

	// Replaces the assertion handler while alive; every report is kept and skipped.
	class CAssertCapture
	{
	public:
		struct SReport
		{
			std::string	m_Failed;
			std::string	m_Message;
		};

		CAssertCapture() : m_Previous(Assert::Handler()) { s_Current = this; Assert::SetHandler(&_Handler); }
		~CAssertCapture() { Assert::SetHandler(m_Previous); s_Current = nullptr; }

		std::vector<SReport>	Reports() const { std::lock_guard<std::mutex> lock(m_Lock); return m_Reports; }

	private:
		static int	_Handler(const char *, const char *, u32, const char *failed, const char *, const char *message)
		{
			std::lock_guard<std::mutex>	lock(s_Current->m_Lock);
			s_Current->m_Reports.push_back(SReport{ failed != nullptr ? failed : "", message != nullptr ? message : "" });
			return Assert::Action_Skip;
		}

		inline static CAssertCapture	*s_Current = nullptr;
		Assert::FHandler		m_Previous;
		mutable std::mutex		m_Lock;
		std::vector<SReport>	m_Reports;
	};
}
