#include "kr_timers.h"

#include <cpuid.h>
#include <sys/time.h>
#include <time.h>

namespace Flarewisp
{
	namespace Timers
	{
		namespace
		{
			u32		g_ReadOverhead = 0;
			u32		g_SerializedReadOverhead = 0;
			u64		g_SecondsPerTickBits = 0;		// the double's bits: 0.0 until measured

			double	MonotonicSeconds()
			{
				timespec	ts;
				clock_gettime(CLOCK_MONOTONIC, &ts);
				return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
			}

			// The invariant-counter bit (CPUID 0x80000007, EDX bit 8): the
			// counter ticks at one rate whatever the power state.
			bool	InvariantCounter()
			{
				u32	a = 0, b = 0, c = 0, d = 0;
				if (u32(__get_cpuid_max(0x80000000u, nullptr)) < 0x80000007u || !__get_cpuid(0x80000007u, &a, &b, &c, &d))
					return false;
				return (d & (1u << 8)) != 0;
			}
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

		double	SecondsPerTick() { return __builtin_bit_cast(double, __atomic_load_n(&g_SecondsPerTickBits, __ATOMIC_RELAXED)); }

		void	CalibrateSecondsPerTick()
		{
			double	rate = 0.0;
			if (InvariantCounter())
			{
				// About a millisecond of both clocks: the monotonic clock's
				// nanoseconds make the rate good to a few parts per million.
				const double	startSeconds = MonotonicSeconds();
				const u64		startTicks = ReadTicks();
				double			endSeconds = startSeconds;
				u64				endTicks = startTicks;
				while (endSeconds - startSeconds < 1e-3)
				{
					endSeconds = MonotonicSeconds();
					endTicks = ReadTicks();
				}
				if (endTicks > startTicks)
					rate = (endSeconds - startSeconds) / double(endTicks - startTicks);
			}
			__atomic_store_n(&g_SecondsPerTickBits, __builtin_bit_cast(u64, rate), __ATOMIC_RELAXED);
		}
	}
}
