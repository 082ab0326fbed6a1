// Shared by the render sorter's sources: the slow-path counter.
#pragma once

#include "kr_profiler.h"

namespace Flarewisp
{
	namespace TriangleSortInternal
	{
		// One more slow path taken on the calling thread (the record may be the
		// shared one of threads without a slot, hence the atomic add).
		inline void	CountSlowPath()
		{
			__atomic_add_fetch(&Profiler::ThreadCounters()->m_Counter0, 1u, __ATOMIC_RELAXED);
		}
	}
}
