// Shared between the job, pool and scheduler sources.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	namespace ThreadPoolInternal
	{
		// Log classes of the two modules (invalid while they are down).
		u32		ThreadPoolLogClass();
		u32		SchedulerLogClass();
	}
}
