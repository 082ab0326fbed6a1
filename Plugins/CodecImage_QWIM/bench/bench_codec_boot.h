// The codec benchmarks' boot: the shared benchmark kernel boot, then the
// imaging library, once for the whole program (its sources share it).
#pragma once

#include "im_imaging.h"
#include "bench_kernel_boot.h"

#include <cstdlib>

namespace QwCodecBench
{
	inline bool	Boot()
	{
		static const bool	booted = []
		{
			if (!QwBench::BootKernel() || !Flarewisp::CQWImaging::Startup(Flarewisp::CQWImagingBase::Config()))
				return false;
			std::atexit([] { Flarewisp::CQWImaging::Shutdown(); });
			return true;
		}();
		return booted;
	}
}
