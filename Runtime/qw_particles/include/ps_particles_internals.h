// CParticlesInternals: the particles library's first module ("Particles").
// It registers the log class and the library's classes, and holds the shared
// particle compiler context that graph and script compiles read.
//
// The shared context: AcquireSharedSymbols answers the context with its read
// lock held (until ReleaseSharedSymbols), building it first when there is
// none or it was marked out of date (_InvalidateSharedSymbols). A held read
// lock is never upgraded: the builder drops it, takes the write side,
// checks again, builds a new context completely and swaps it in. A set-up
// that fails keeps no context and answers null (no lock held); the next
// acquire tries again. Every acquire that answers non-null must be paired
// with one release, on the same thread.
#pragma once
#include "ps_particles.h"

#include "kr_library_boot.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;
	class CStringId;

	class CParticlesInternals : public TLoggedBootableModule<CQWParticlesBase>
	{
	public:
		CParticlesInternals() : TLoggedBootableModule<CQWParticlesBase>("Particles") {}

		static SCompilerEnvironment	*AcquireSharedSymbols();
		static void					ReleaseSharedSymbols();
		// The next acquire rebuilds the context (project constants, samplers
		// or simulation interfaces changed). Any thread, any time.
		static void					_InvalidateSharedSymbols();
		// How many set-ups the holder ran (tests count rebuilds with it).
		static u32					_SharedSymbolsBuildCount();
		// Drops the context at shutdown (no acquire may be pending).
		static void					_FreeSharedSymbols();

		// The name id of compile-cache field number `key`: 0 to 6 are the
		// predefined field names, higher keys the upper-case hexadecimal text
		// of key - 7. A key above 0xFFFF asserts "key <= 0xFFFF" and gives the
		// empty id. Any thread.
		static CStringId			MapFieldName(u32 key);

		// The most events one particle may emit in one event call: a particle
		// whose accumulated count reaches it emits nothing in that call.
		// +infinity until the start-up configuration sets it, and again after
		// shutdown. Read by the event functions on any thread without a lock;
		// set only at start-up.
		static float				MaxEventsPerParticle();
		static void					SetMaxEventsPerParticle(float limit);

	protected:
		bool	_Startup(const Config &) override;
		void	_Shutdown() override;
	};
}
