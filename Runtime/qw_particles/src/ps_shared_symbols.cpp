// The shared particle compiler context of CParticlesInternals.
#include "ps_particles_internals.h"
#include "ps_particle_compiler_context.h"

#include "cp_symbol_registry.h"
#include "kr_locks.h"
#include "kr_mem.h"

#include <atomic>

namespace Flarewisp
{
	namespace
	{
		CRWLock							g_SymbolsLock;
		SCompilerEnvironment			*g_Symbols = nullptr;		// under g_SymbolsLock
		std::atomic<bool>				g_SymbolsStale{ false };
		std::atomic<u32>				g_SymbolsBuilds{ 0 };

		void	DeleteEnvironment(SCompilerEnvironment *environment)
		{
			Mem::Delete(environment);
		}

		// Under the write lock: a complete new context, or none.
		void	Rebuild()
		{
			g_SymbolsStale.store(false);
			g_SymbolsBuilds.fetch_add(1);
			SCompilerEnvironment	*fresh = Mem::New<SCompilerEnvironment>();
			if (fresh != nullptr && !Nodegraph::SetupParticleCompilerContext(*fresh))
			{
				DeleteEnvironment(fresh);
				fresh = nullptr;
			}
			DeleteEnvironment(g_Symbols);
			g_Symbols = fresh;
		}
	}

	SCompilerEnvironment	*CParticlesInternals::AcquireSharedSymbols()
	{
		g_SymbolsLock.LockRead();
		if (g_Symbols != nullptr && !g_SymbolsStale.load())
			return g_Symbols;
		// Never upgrade: let go of the read side, build on the write side
		// (unless another thread did in between), then read again.
		g_SymbolsLock.UnlockRead();
		g_SymbolsLock.LockWrite();
		if (g_Symbols == nullptr || g_SymbolsStale.load())
			Rebuild();
		g_SymbolsLock.UnlockWrite();
		g_SymbolsLock.LockRead();
		// An invalidation right now waits for the next acquire: this one
		// answers the context that stands.
		if (g_Symbols != nullptr)
			return g_Symbols;
		g_SymbolsLock.UnlockRead();
		return nullptr;
	}

	void	CParticlesInternals::ReleaseSharedSymbols()
	{
		g_SymbolsLock.UnlockRead();
	}

	void	CParticlesInternals::_InvalidateSharedSymbols()
	{
		g_SymbolsStale.store(true);
	}

	u32		CParticlesInternals::_SharedSymbolsBuildCount()
	{
		return g_SymbolsBuilds.load();
	}

	void	CParticlesInternals::_FreeSharedSymbols()
	{
		g_SymbolsLock.LockWrite();
		DeleteEnvironment(g_Symbols);
		g_Symbols = nullptr;
		g_SymbolsStale.store(false);
		g_SymbolsLock.UnlockWrite();
	}
}
