// The shared fast-noise instance of the runtime.
//
// The particles library builds it once at start-up: it seeds the default
// random generator with 0xCAFE4269 (both sequences) and constructs the noise
// from it, so the noise is the same in every run. It is destroyed at
// shutdown. In between it is only read, so any number of threads may
// evaluate it without a lock; nothing rewrites its table.
#pragma once

#include "mt_noise_fast.h"

namespace Flarewisp
{
	namespace SharedFastNoise
	{
		static constexpr u32	kStartupSeed = 0xCAFE4269u;

		// False when the random module is not started or memory ran out. A second
		// call while the instance exists changes nothing and returns true.
		bool				Startup();
		void				Shutdown();
		// Null outside Startup .. Shutdown.
		const CFastNoise3	*Instance();
	}
}
