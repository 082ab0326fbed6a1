// The front end's resource passes and static-test expansion.
//
// MergeResources (after the graph became one IR, with the build options'
// resource-merging switch): samplers of the output that designate the same
// resource share one external of the IR. Two entries match when both keys
// say they are equivalent, or, without keys, when kinds and paths are equal;
// their externals must agree on type name and meta type, and a Normal
// external never merges. The calls of the dropped external are redirected
// to the kept one's identical functions. The entries stay in the output.
//
// ExpandStaticTests (after the rate split): every static test of a filled
// slot becomes the constant it has in that slot: the spawn slot is the
// spawn stage at full frequency, evolve slot s the evolve stage at
// frequency s.
//
// RemoveUnusedResources (near the end, with the resource-pruning switch):
// sampler entries no program reads (nor, with introspection on, the debug
// stage-table snapshot) move to the output's removed list; used entries of a
// kind the project settings forbid give error 340 at every instruction that
// touches them, and stay.
//
// Each returns false only when out of memory (and the expansion also for an
// IR without function, error 10).
#pragma once

#include "ps_nodegraph_frontend.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		bool	MergeResources(CFrontendBuildScope &scope, CCompilerIR &ir);

		bool	ExpandStaticTestsOfSlot(CFrontendBuildScope &scope, u32 slot, CCompilerIR &ir);
		// The AND over every filled slot; every slot is expanded.
		bool	ExpandStaticTests(CFrontendBuildScope &scope, CFrontendStageTable &stages);
		// What a static test's packed word answers in a slot (0 to 5).
		bool	StaticTestResult(u32 packed, u32 slot);

		// Adds 1 to counts[i] for each sampler entry i of the output that the IR
		// has an external for (counts holds one per entry).
		void	CountSamplerUses(const CCompilerIR &ir, const CFrontendOutput &output, TMemoryView<u32> counts);
		// `snapshot` (may be null) counts too when the build asks for
		// introspection.
		bool	RemoveUnusedResources(CFrontendBuildScope &scope, const CFrontendStageTable &stages, const CFrontendStageTable *snapshot);
	}
}
