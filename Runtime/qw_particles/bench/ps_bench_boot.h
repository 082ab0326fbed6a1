// The particles benchmarks' start: the shared benchmark kernel boot, then the
// base objects and the particles library, once per process (both stopped at
// exit, before the kernel's own stop); or, for a benchmark that owns the
// libraries' lifetime, the same three started by hand.
#pragma once

#include "ps_particles.h"

#include "hbo_module.h"

#include "bench_kernel_boot.h"
#include "kr_kernel.h"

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

	// The kernel without log listeners, the base objects and the particles
	// library, started now; the caller stops them.
	inline bool	StartLibraries()
	{
		Flarewisp::CQWKernelBase::Config	config;
		config.m_LogListenersSetup = [](void *) {};
		return Flarewisp::Kernel::Startup(config) && Flarewisp::BaseObject::Startup(Flarewisp::CQWBaseObject::Config()) &&
			   Flarewisp::CQWParticles::Startup(Flarewisp::CQWParticlesBase::Config());
	}
}
