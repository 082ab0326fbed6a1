// Shared between the profiler's sources and its modules.
#pragma once

#include "kr_profiler.h"

namespace Flarewisp
{
	namespace Profiler
	{
		namespace Internal
		{
			// The "Kernel|Profiler" log class (invalid while the module is down).
			u32		LogClass();
			void	SetInstance(CProfiler *profiler);
			// The statistics table: 256 lines of 64 bytes. False when it cannot be allocated.
			bool	CreateStatsTable();
			void	DestroyStatsTable();

			// Takes a record's busy flag, retrying 255 rounds of 15 attempts with a
			// zero-millisecond sleep after each round (the owner is mid-update).
			bool	AcquireWithRetries(SThreadRecords *records);
		}
	}
}
