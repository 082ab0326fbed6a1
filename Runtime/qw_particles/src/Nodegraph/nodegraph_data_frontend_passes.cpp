// The front end's default passes: one line per pass the library provides.
// An entry left empty keeps the IR as it is (see ps_nodegraph_frontend.h).
#include "ps_nodegraph_frontend.h"
#include "ps_nodegraph_frontend_resources.h"
#include "ps_nodegraph_frontend_split.h"
#include "ps_nodegraph_frontend_metadata.h"
#include "ps_nodegraph_frontend_discretizer.h"
#include "ps_nodegraph_frontend_storage.h"
#include "ps_nodegraph_frontend_payloads.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			// Each lambda fits one library function to the signature of its table entry. They
			// capture nothing: whatever a pass needs is reached through the front end, the scope
			// or the output given at the call, so one table can serve many builds.
			SFrontendPasses	MakeDefaultPasses()
			{
				SFrontendPasses	p;
				p.m_NodegraphToIR = &CFrontend::_NodegraphToIR;
				// The IR is dereferenced without a test, so this entry has to be called with a
				// non-null one. The same goes for m_CollapseIntrospection and
				// m_CheckEvolvePayloadExtraction.
				p.m_MergeResources = [](CFrontend &, CFrontendBuildScope &scope, const PCompilerIR &ir) { return MergeResources(scope, *ir); };
				p.m_ExpandStaticTests = [](CFrontend &fe, CFrontendBuildScope &scope) { return ExpandStaticTests(scope, fe.Stages()); };
				p.m_RemoveUnusedResources = [](CFrontend &fe, CFrontendBuildScope &scope)
				{
					// The debug IRs are optional. Without them the pass gets a null pointer in
					// place of the m_Expanded record.
					return RemoveUnusedResources(scope, fe.Stages(), fe.DebugIRs() != nullptr ? &fe.DebugIRs()->m_Expanded : nullptr);
				};
				p.m_CollapseIntrospection = [](CFrontend &, CFrontendBuildScope &scope, const PCompilerIR &ir) { return CollapseIntrospection(scope, *ir); };
				// Spawn and evolve are non-const references, so this entry can hand two IRs back
				// to the caller. The entries further down that take the pair receive it as const
				// references.
				p.m_SplitSpawnEvolve = [](CFrontend &, CFrontendBuildScope &scope, const PCompilerIR &ir, PCompilerIR &spawn, PCompilerIR &evolve) { return SplitSpawnEvolve(scope, ir, spawn, evolve); };
				p.m_DiscretizeIR = [](CFrontend &, CFrontendBuildScope &scope, const PCompilerIR &spawn, const PCompilerIR &evolve) { return DiscretizeIR(scope, spawn, evolve); };
				p.m_PropagateMetaData = [](CFrontend &, CFrontendBuildScope &scope, const PCompilerIR &spawn, const PCompilerIR &evolve) { return PropagateMetaData(scope, spawn, evolve); };
				p.m_SplitSimulationFences = [](CFrontend &fe, CFrontendBuildScope &scope, const PCompilerIR &spawn, const PCompilerIR &evolve) { return SplitSimulationFences(scope, fe.Stages(), spawn, evolve); };
				p.m_SplitAllStagesByRate = [](CFrontend &fe, CFrontendBuildScope &scope) { return SplitAllStagesByRate(scope, fe.Stages()); };
				p.m_SearchAndReplaceDts = [](CFrontend &, CFrontendBuildScope &scope, const PCompilerIR &spawn, const PCompilerIR &evolve) { return SearchAndReplaceDts(scope, spawn, evolve); };
				// Works on the stages alone; the scope is accepted just to fit the signature.
				p.m_InitStorageRanges = [](CFrontend &fe, CFrontendBuildScope &) { return InitStorageRanges(fe.Stages()); };
				p.m_OptimizeZeroLifeLayer = [](CFrontend &fe, CFrontendBuildScope &scope) { return OptimizeZeroLifeLayer(scope, fe.Stages()); };
				p.m_OptimizeStorage = [](CFrontend &fe, CFrontendBuildScope &scope) { return OptimizeStorage(scope, fe.Stages()); };
				// The debug IRs are passed on as they are and may be null, while the output comes
				// from a reference and so is present.
				p.m_RenameStorage = [](CFrontend &fe, CFrontendOutput &output) { return RenameStorage(fe.Stages(), fe.DebugIRs(), &output); };
				p.m_ApplyFixedTime = [](CFrontend &, CFrontendBuildScope &scope, const PCompilerIR &ir) { return ApplyFixedTime(scope.BuildOptions(), ir); };
				p.m_DetectStorageConstness = [](CFrontend &fe, CFrontendBuildScope &scope) { return DetectStorageConstness(scope.BuildOptions(), fe.Stages()); };
				// Returns nothing, so the caller cannot learn of a problem from a result.
				// m_MarkReceivedPayloadUses and m_PruneRateIRs have the same shape.
				p.m_CheckEvolvePayloadExtraction = [](CFrontend &, CFrontendBuildScope &scope, const PCompilerIR &varying) { CheckEvolvePayloadExtraction(scope, *varying); };
				p.m_MarkReceivedPayloadUses = [](CFrontend &, CFrontendOutput &output, const CCompilerIR &ir) { MarkReceivedPayloadUses(output, ir); };
				p.m_ClassifySpawnOnlyEvents = [](CFrontend &fe, CFrontendOutput &output) { return ClassifySpawnOnlyEvents(fe.Stages(), output); };
				// A build without an output has no payload lists to type and counts as success.
				// The order of the test matters, since the right-hand side dereferences the
				// output.
				p.m_TypeEventPayloads = [](CFrontend &fe, CFrontendBuildScope &scope) { return fe.Output() == nullptr || TypeEventPayloads(fe.Stages(), scope, *fe.Output()); };
				// Takes the message list directly from the front end, because this entry is given
				// no build scope.
				p.m_TypeSpatialPayloads = [](CFrontend &fe, CFrontendOutput &output) { return TypeSpatialPayloads(fe.Stages(), output, &fe.Messages()); };
				p.m_MaskSimulationInterfaceOutputs = [](CFrontend &fe) { return MaskSimulationInterfaceOutputs(fe.Stages()); };
				p.m_BoundClosestQueries = [](CFrontend &fe) { return BoundClosestQueries(fe.Stages()); };
				p.m_PruneRateIRs = [](CFrontend &fe) { PruneRateIRs(fe.Stages()); };
				p.m_DiagnoseExternals = [](CFrontend &fe, CFrontendBuildScope &scope) { return DiagnoseExternals(scope, fe.Stages()); };
				return p;
			}
		}

		// The table is built on the first call and shared afterwards, so the reference stays valid
		// between builds. It is const: a caller that wants to swap or empty a pass has to work on
		// its own copy.
		const SFrontendPasses	&DefaultFrontendPasses()
		{
			static const SFrontendPasses	passes = MakeDefaultPasses();
			return passes;
		}
	}
}
