// The random module: the process-wide default generator and time seeds.
//
// The default generator exists from the module's start-up to its shutdown;
// CDefaultRandomGenerator::Instance() is null outside that span. It starts
// seeded with 5489 (both sequences); the particles library reseeds it with a
// fixed seed so that its noise tables are reproducible.
//
// The generator itself takes no lock. Code on the main thread during start-up
// may use Instance() directly; code that can run on worker threads goes
// through CDefaultRandomGeneratorScope, which holds the module's lock for its
// lifetime so no two threads draw from the shared state at once.
#pragma once

#include "eu_random_generators.h"

namespace Flarewisp
{
	class CDefaultRandomGenerator : public CMersenneTwisterRandomGenerators
	{
	public:
		~CDefaultRandomGenerator() override;

		// The shared generator, or null before start-up, after shutdown, or when
		// start-up failed. Unlocked: see CDefaultRandomGeneratorScope.
		static CDefaultRandomGenerator	*Instance();
	};

	// Locked access to the default generator: draws made through Generator()
	// while the scope lives are serialised against every other scope.
	class CDefaultRandomGeneratorScope : public CNonCopyable
	{
	public:
		CDefaultRandomGeneratorScope();
		~CDefaultRandomGeneratorScope();

		// Null when the random module is not started.
		CDefaultRandomGenerator	*Generator() const { return m_Generator; }

	private:
		CDefaultRandomGenerator	*m_Generator;
	};

	namespace Random
	{
		// A seed for results that need not be reproducible: a process-wide
		// counter, the wall clock in microseconds and the process id, mixed.
		// Concurrent calls get distinct counter values.
		u32		MakeTimeSeed();
		// Two time seeds: the first in the low half.
		u64		MakeTimeSeed64();
	}
}
