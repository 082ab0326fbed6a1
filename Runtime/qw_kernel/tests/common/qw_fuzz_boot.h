// The kernel a fuzz target runs against: booted once, on first use, with no
// log listener, so millions of inputs do not flood the console.
#pragma once

#include "kr_kernel.h"

namespace QwFuzz
{
	inline void	QuietListeners(void *) {}

	inline bool	BootQuietKernel()
	{
		static bool	booted = false;
		if (!booted)
		{
			Flarewisp::CQWKernelBase::Config	config;
			config.m_LogListenersSetup = &QuietListeners;
			booted = Flarewisp::Kernel::Startup(config);
		}
		return booted;
	}
}
