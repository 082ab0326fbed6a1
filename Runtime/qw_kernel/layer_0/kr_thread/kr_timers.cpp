#include "kr_timers.h"

#include <sys/time.h>

namespace Flarewisp
{
	namespace Timers
	{
		namespace
		{
			u32		g_ReadOverhead = 0;
			u32		g_SerializedReadOverhead = 0;
		}

		u32		TicksReadOverhead() { return __atomic_load_n(&g_ReadOverhead, __ATOMIC_RELAXED); }
		u32		SerializedTicksReadOverhead() { return __atomic_load_n(&g_SerializedReadOverhead, __ATOMIC_RELAXED); }

		void	SetTicksReadOverheads(u32 plain, u32 serialized)
		{
			__atomic_store_n(&g_ReadOverhead, plain, __ATOMIC_RELAXED);
			__atomic_store_n(&g_SerializedReadOverhead, serialized, __ATOMIC_RELAXED);
		}

		double	WallClockSeconds()
		{
			timeval	tv;
			gettimeofday(&tv, nullptr);
			return double(tv.tv_sec) + double(tv.tv_usec) / 1000000.0;
		}
	}
}
