// CUpdateLauncherJobSink: a batch of up to 32 ready jobs on their way to a
// worker pool.
//
// Each job added holds its launch hold (the count of 1 it was created with).
// Adding to a full sink first hands the 32 over: their launch holds are
// released (CAsynchronousJob::SubmitReadyJobs, inline jobs running on the
// caller's thread when it has a context), the sink's references dropped, and,
// unless Flag_NeverWake, the sink notes that it handed jobs over and, unless
// Flag_WakeOnFlushOnly, wakes the pool's workers. Flush does the same with
// what it holds; an empty flush wakes the pool only when jobs were handed
// over earlier and Flag_WakeOnFlushOnly is set. The destructor flushes.
//
// A sink belongs to one thread.
#pragma once

#include "kr_types.h"
#include "kr_jobs.h"
#include "kr_thread_pool.h"

namespace Flarewisp
{
	class CUpdateLauncherJobSink : public CNonCopyable
	{
	public:
		static constexpr u32	kCapacity = 32;
		enum EFlags : u32
		{
			Flag_NeverWake = 1u << 0,
			Flag_WakeOnFlushOnly = 1u << 1,
			Flag_HandedOver = 1u << 31,
		};

		explicit CUpdateLauncherJobSink(const Threads::PAbstractPool &pool, u32 flags = 0, Threads::SThreadContext *context = nullptr)
		:	m_Pool(pool), m_Flags(flags), m_Context(context) {}
		~CUpdateLauncherJobSink() { Flush(); }

		bool	Full() const { return m_Count == kCapacity; }
		u32		Count() const { return m_Count; }
		u32		Flags() const { return m_Flags; }
		const Threads::PAbstractPool	&Pool() const { return m_Pool; }

		// Takes a reference to `job` (null: nothing), handing a full batch over first.
		void	AddJob(CAsynchronousJob *job);
		void	Flush();

	private:
		void	_HandOver();

		Threads::PAbstractPool		m_Pool;
		u32							m_Flags;
		Threads::SThreadContext		*m_Context;
		u32							m_Count = 0;
		PAsynchronousJob			m_Jobs[kCapacity];
	};
}
