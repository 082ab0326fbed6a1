/*
 * Passes a table of monitor sources to the profiler one by one, in order when registering and in
 * reverse when unregistering.
 */
#include "kr_perf_monitor_source.h"
#include "kr_profiler.h"

namespace Flarewisp
{
	void	RegisterMonitorSources(CPerfFlagsMonitorSource *const *sources, u32 count)
	{
		for (u32 i = 0; i < count; ++i)
			Profiler::RegisterMonitorSource(sources[i]);
	}

	void	UnregisterMonitorSources(CPerfFlagsMonitorSource *const *sources, u32 count)
	{
		for (u32 i = count; i-- > 0; )
			Profiler::UnregisterMonitorSource(sources[i]);
	}
}
