// The kernel booted once for a benchmark program, on first use, without a log
// file, and shut down at exit.
#pragma once

#include "kr_kernel.h"

#include <cstdlib>

namespace QwBench
{
	inline bool	BootKernel()
	{
		static bool	s_Booted = []
		{
			Flarewisp::CQWKernelBase::Config	config;
			config.m_LogListenersSetup = [](void *) {};	// no log file
			const bool	ok = Flarewisp::Kernel::Startup(config);
			if (ok)
				std::atexit([] { Flarewisp::Kernel::Shutdown(); });
			return ok;
		}();
		return s_Booted;
	}
}
