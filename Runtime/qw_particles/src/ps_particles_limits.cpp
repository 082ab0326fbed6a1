// The particles library's run-time limits set from its start-up configuration.
#include "ps_particles_internals.h"

#include <cstring>
#include <limits>

namespace Flarewisp
{
	namespace
	{
		// Float bits, so that readers on workers need no lock.
		constexpr u32	kInfinityBits = 0x7F800000u;
		u32				g_MaxEventsPerParticleBits = kInfinityBits;
	}

	float	CParticlesInternals::MaxEventsPerParticle()
	{
		const u32	bits = __atomic_load_n(&g_MaxEventsPerParticleBits, __ATOMIC_RELAXED);
		float		limit;
		memcpy(&limit, &bits, 4);
		return limit;
	}

	void	CParticlesInternals::SetMaxEventsPerParticle(float limit)
	{
		u32	bits;
		memcpy(&bits, &limit, 4);
		__atomic_store_n(&g_MaxEventsPerParticleBits, bits, __ATOMIC_RELAXED);
	}
}
