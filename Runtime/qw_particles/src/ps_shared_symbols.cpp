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

		// Under the write lock: a complete new context, or none. Out of memory
		// for the context itself nothing changes (the old context and the mark
		// stay). False when no context could be made.
		bool	Rebuild()
		{
			SCompilerEnvironment	*fresh = Mem::New<SCompilerEnvironment>();
			if (fresh == nullptr)
				return false;
			// Cleared before the set-up reads the constants and interfaces: an
			// invalidation arriving meanwhile stays, and the acquire that
			// tests again builds once more.
			g_SymbolsStale.store(false);
			g_SymbolsBuilds.fetch_add(1);
			if (!Nodegraph::SetupParticleCompilerContext(*fresh))
			{
				DeleteEnvironment(fresh);
				fresh = nullptr;
			}
			DeleteEnvironment(g_Symbols);
			g_Symbols = fresh;
			return fresh != nullptr;
		}
	}

	SCompilerEnvironment	*CParticlesInternals::AcquireSharedSymbols()
	{
		for (;;)
		{
			SymbolsLock().LockRead();
			if (g_Symbols != nullptr && !g_SymbolsStale.load())
				return g_Symbols;
			// Never upgrade: let go of the read side, build on the write side
			// (unless another thread did in between), then test again under
			// the read side, so that a context marked out of date in between
			// is never handed out.
			SymbolsLock().UnlockRead();
			SymbolsLock().LockWrite();
			const bool	built = (g_Symbols != nullptr && !g_SymbolsStale.load()) || Rebuild();
			SymbolsLock().UnlockWrite();
			// A context that cannot be built fails this compile; the next
			// acquire tries again.
			if (!built)
				return nullptr;
		}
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

	const SCompilerEnvironment	*CParticlesInternals::_PeekSharedSymbols(bool &outStale)
	{
		SymbolsLock().LockRead();
		const SCompilerEnvironment	*symbols = g_Symbols;
		outStale = g_SymbolsStale.load();
		SymbolsLock().UnlockRead();
		return symbols;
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
