// The worker pool of a host run: `count` workers made the scheduler's
// default pool for the object's lifetime, the previous pool restored and the
// workers stopped when it goes.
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
		Threads::PAbstractPool		m_Previous;
		TRefPtr<CWorkerThreadPool>	m_Pool;
	};
}
