// The per-thread evaluation contexts of CParticlesInternals.
#include "ps_particles_internals.h"
#include "ps_updater_cpu_eval_contexts.h"
#include "ps_boot_internal.h"

#include "kr_mem.h"

#include <new>

namespace Flarewisp
{
	namespace
	{
		// Written by start-up and shutdown only; tasks read their own slot.
		constinit CParticleEvaluationContext	*g_Contexts = nullptr;
		// Zero until _SetEvalScratchSize stores a value; creating or destroying the contexts
		// leaves it alone.
		constinit u32				g_ScratchSize = 0;
		constexpr u32				kAlignment = 64;
	}

	bool	CParticlesInternals::CreateEvalContexts()
	{
		// A repeated call succeeds and keeps the existing contexts, with whatever state they hold.
		if (g_Contexts != nullptr)
			return true;
		void	*block = Mem::_RawAlloc(sizeof(CParticleEvaluationContext) * kEvalContextCount, kAlignment, Mem::Alloc_Default, Mem::AllocFlag_Object);
		if (block == nullptr)
			return false;
		CParticleEvaluationContext	*contexts = static_cast<CParticleEvaluationContext*>(block);
		for (u32 i = 0; i < kEvalContextCount; ++i)
			new (&contexts[i]) CParticleEvaluationContext();
		// Set only after the last constructor has run, so a non-null g_Contexts means that every
		// slot is built.
		g_Contexts = contexts;
		return true;
	}

	void	CParticlesInternals::DestroyEvalContexts()
	{
		if (g_Contexts == nullptr)
			return;
		// The block is raw memory, so each destructor is run by hand before it is freed.
		for (u32 i = 0; i < kEvalContextCount; ++i)
			g_Contexts[i].~CParticleEvaluationContext();
		Mem::_RawFree(g_Contexts, Mem::Alloc_Default, Mem::AllocFlag_Object);
		g_Contexts = nullptr;
	}

	CParticleEvaluationContext	*CParticlesInternals::ThreadEvalContext(u32 threadId)
	{
		// Null covers both an id past the last slot and a call outside creation and destruction,
		// so callers must test the result.
		if (g_Contexts == nullptr || threadId >= kEvalContextCount)
			return nullptr;
		return &g_Contexts[threadId];
	}

	u32		CParticlesInternals::EvalScratchSize() { return g_ScratchSize; }

	namespace Particles
	{
		void	_SetEvalScratchSize(u32 size) { g_ScratchSize = size; }
	}
}
