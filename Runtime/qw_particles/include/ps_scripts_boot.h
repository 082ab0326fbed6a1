// The script built-ins' part of the particles library's start-up: the
// constants, debug, effect, eval, transform, random, event and spatial-layer
// groups go into the compiler context's declaration slots, the effect time
// relations and the samplers' derivative relations into the compiler's
// signature groups, and the signature registration chain runs (a failure is
// logged, the library still starts). The release clears the signature table
// and gives the slots back what they held.
#pragma once

#include "ps_particles.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		bool	SetupBuiltinLibraries();
		void	ReleaseBuiltinLibraries();
	}
}
