// The particles benchmarks' start: the shared benchmark kernel boot, then the
// base objects and the particles library, once per process (both stopped at
// exit, before the kernel's own stop).
#pragma once

#include "ps_particles.h"

#include "hbo_module.h"

#include "bench_kernel_boot.h"

#include <cstdlib>

namespace QwParticlesBench
{
	// True once the libraries run.
	inline bool	Boot()
	{
		static bool	s_Booted = []
		{
			const bool	ok = QwBench::BootKernel() && Flarewisp::BaseObject::Startup(Flarewisp::CQWBaseObject::Config()) &&
							 Flarewisp::CQWParticles::Startup(Flarewisp::CQWParticlesBase::Config());
			std::atexit([] { Flarewisp::CQWParticles::Shutdown(); Flarewisp::BaseObject::Shutdown(); });
			return ok;
		}();
		return s_Booted;
	}
}
