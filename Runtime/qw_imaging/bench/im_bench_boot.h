// The imaging benchmarks' start: the kernel with quiet log listeners, then
// the imaging library, once per process.
#pragma once

#include "im_imaging.h"

#include "kr_kernel.h"

namespace QwImagingBench
{
	inline void	QuietListeners(void *) {}

	// True once both libraries run.
	inline bool	Boot()
	{
		static bool	booted = []
		{
			Flarewisp::CQWKernelBase::Config	config;
			config.m_LogListenersSetup = &QuietListeners;
			return Flarewisp::Kernel::Startup(config) && Flarewisp::CQWImaging::Startup(Flarewisp::CQWImagingBase::Config());
		}();
		return booted;
	}
}
