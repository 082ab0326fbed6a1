// Time-stamp counter reads and the wall clock.
//
// The timers module fixes, at kernel start, the overhead of a counter read that
// spin waits and microbenchmarks subtract from the ticks they measure. Both
// overheads are 0: the subtraction only has to keep results non-negative.
#pragma once

#include "kr_types.h"

#include <x86intrin.h>

namespace Flarewisp
{
	namespace Timers
	{
		QW_FORCEINLINE u64	ReadTicks() { return __rdtsc(); }
		// Waits for earlier instructions before reading the counter.
		QW_FORCEINLINE u64	ReadTicksSerialized() { _mm_lfence(); const u64 t = __rdtsc(); _mm_lfence(); return t; }

		u32		TicksReadOverhead();
		u32		SerializedTicksReadOverhead();
		void	SetTicksReadOverheads(u32 plain, u32 serialized);

		// Ticks elapsed since `start`, less the read overhead, at least 1.
		QW_FORCEINLINE u64	ElapsedTicks(u64 start, u64 end)
		{
			const u64	raw = end - start;
			const u64	overhead = TicksReadOverhead();
			return raw > overhead + 1 ? raw - overhead : 1;
		}

		// Seconds since the epoch (gettimeofday), for coarse measurements.
		double	WallClockSeconds();

		// Seconds per counter tick, measured against the monotonic clock when
		// the timers module starts; 0 when the processor does not report a
		// counter of constant rate (or before the module starts). Timers that
		// read the counter anyway then need no second clock read: a tick count
		// times this rate is elapsed wall-clock time.
		double	SecondsPerTick();
		// Measures the rate (a busy wait of about a millisecond); the timers
		// module calls it once at start-up.
		void	CalibrateSecondsPerTick();
	}
}
