// The worker pool of a host run: `count` workers made the scheduler's
// default pool for the object's lifetime, and stopped when it goes. The
// default pool then is the previous one, or, when that was the scheduler's
// own (whose workers the replacement stopped), a new own pool, started.
#pragma once

#include "kr_refcounter.h"
#include "kr_scheduler.h"

#include <cstdio>

namespace Flarewisp
{
	class CWorkerThreadPool;
}

namespace QwHost
{
	using namespace Flarewisp;

	class CHostWorkers : public CNonCopyable
	{
	public:
		CHostWorkers();
		~CHostWorkers();

		// Count 0 keeps the kernel's default pool. False, with the reason on
		// `errors`, when the workers cannot start.
		bool	Setup(u32 count, FILE *errors);

	private:
		Scheduler::CScopedDefaultPool	m_Default;
		TRefPtr<CWorkerThreadPool>	m_Pool;
	};
}
