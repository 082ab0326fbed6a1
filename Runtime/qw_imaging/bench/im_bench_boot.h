// The imaging benchmarks' start: the shared benchmark kernel boot, then the
// imaging library, once per process (both stopped at exit).
#pragma once

#include "im_imaging.h"

#include "bench_kernel_boot.h"

#include <cstdlib>

namespace QwImagingBench
{
	// True once both libraries run.
	inline bool	Boot()
	{
		static bool	booted = []
		{
			if (!QwBench::BootKernel() || !Flarewisp::CQWImaging::Startup(Flarewisp::CQWImagingBase::Config()))
				return false;
			std::atexit([] { Flarewisp::CQWImaging::Shutdown(); });	// before the kernel's own stop
			return true;
		}();
		return booted;
	}
}
