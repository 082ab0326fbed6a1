// The script built-ins' part of the particles library's boot, one module
// started after "Particles": it puts the constants, debug, effect, eval,
// transform, random, event and spatial-layer groups into the compiler
// context's declaration slots, the effect time relations and the samplers'
// derivative relations into the compiler's signature groups, runs the
// signature registration chain (a failure is logged, the library still
// starts), and has every project-list change invalidate the shared compiler
// context. Its shutdown clears the signature table, gives the slots back
// what they held and resets the project settings.
#pragma once

#include "ps_particles.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		CParticlesModule	&BuiltinsModule();
	}
}
