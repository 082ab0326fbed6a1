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
		// Constructed on first use, so that no static initialisation order
		// matters; lives until exit.
		CRWLock	&SymbolsLock()
		{
			static CRWLock	s_Lock;
			return s_Lock;
		}
		constinit SCompilerEnvironment	*g_Symbols = nullptr;		// under SymbolsLock()
		constinit std::atomic<bool>		g_SymbolsStale{ false };
		constinit std::atomic<u32>		g_SymbolsBuilds{ 0 };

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
		SymbolsLock().LockRead();
		if (g_Symbols != nullptr && !g_SymbolsStale.load())
			return g_Symbols;
		// Never upgrade: let go of the read side, build on the write side
		// (unless another thread did in between), then read again.
		SymbolsLock().UnlockRead();
		SymbolsLock().LockWrite();
		if (g_Symbols == nullptr || g_SymbolsStale.load())
			Rebuild();
		SymbolsLock().UnlockWrite();
		SymbolsLock().LockRead();
		// An invalidation right now waits for the next acquire: this one
		// answers the context that stands.
		if (g_Symbols != nullptr)
			return g_Symbols;
		SymbolsLock().UnlockRead();
		return nullptr;
	}

	void	CParticlesInternals::ReleaseSharedSymbols()
	{
		SymbolsLock().UnlockRead();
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
		SymbolsLock().LockWrite();
		DeleteEnvironment(g_Symbols);
		g_Symbols = nullptr;
		g_SymbolsStale.store(false);
		SymbolsLock().UnlockWrite();
	}
}
