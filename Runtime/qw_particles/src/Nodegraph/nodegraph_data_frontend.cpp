// The front-end build driver: the passes of one layer build in their fixed
// order, each stage timed, each failure reported with its number.
#include "ps_nodegraph_frontend.h"
#include "ps_nodegraph_frontend_stats.h"
#include "ps_nodegraph_graph.h"

#include "cp_ir_function.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			// The stage indexes the driver sets (the graph-to-IR pass moves
			// through 2-6 itself, the storage steps stay in the optimiser's).
			enum EStage : u32
			{
				Stage_Startup = 0,
				Stage_Compiler = 1,
				Stage_Resources = 7,
				Stage_Splitter = 8,
				Stage_Optimizer1 = 9,
				Stage_Storage1 = 10,
				Stage_Optimizer2 = 14,
				Stage_Storage2 = 15,
				Stage_Optimizer3 = 16,
				Stage_Payloads = 17,
				Stage_Introspection = 18,
				Stage_Externals = 19,
				Stage_Prune = 20,
				Stage_Resources2 = 21,
				Stage_Diagnostics = 22,
				Stage_Shutdown = 23,
			};

			// The IR stays as it is: the layer IR is the spawn program.
			bool	KeepAsSpawn(const PCompilerIR &ir, PCompilerIR &spawn, PCompilerIR &evolve)
			{
				// Both pointers now name the same IR, so nothing is cloned. The null evolve IR is
				// tolerated later: the steps that read it test for null first.
				spawn = ir;
				evolve = nullptr;
				return true;
			}

			// The spawn IR into stage 0's spawn slot, the evolve IR (if any)
			// into its full-rate slot.
			bool	OneStage(CFrontendStageTable &stages, const PCompilerIR &spawn, const PCompilerIR &evolve)
			{
				// A failed resize leaves the slots untouched and makes _Build report the
				// simulation-fence error.
				if (!stages.Resize(1))
					return false;
				stages[0].m_IRs[SSimStageIRs::Slot_Spawn] = spawn;
				stages[0].m_IRs[SSimStageIRs::Slot_EvolveFull] = evolve;
				return true;
			}

			u32	InstructionCount(const PCompilerIR &ir)
			{
				// A missing IR or function counts as 0, so the statistics can add up empty slots
				// without testing them first.
				return ir != nullptr && ir->Function() != nullptr ? ir->Function()->Count() : 0u;
			}

			void	Strip(const PCompilerIR &ir)
			{
				// Null is allowed because the debug copies of the spawn and evolve IRs may be
				// absent.
				if (ir != nullptr)
				{
					ir->StripUnusedExternals();
					ir->StripUnusedConstants();
				}
			}
		}

		CFrontend::CFrontend(CFrontendDebugIRs *debugIRs)
		:	m_DebugIRs(debugIRs)
		,	m_Passes(DefaultFrontendPasses())
		{
			// _Build adds its instruction counts with +=, so the counters need a zero start.
			m_Stats.Reset();
			// As the startup stage does: no snapshot of an earlier build stays.
			if (m_DebugIRs != nullptr)
				m_DebugIRs->Reset();
		}

		CFrontend::~CFrontend()
		{
			m_Stages.Clear();
			m_Messages.Clear();
		}

		void	CFrontend::_Warning(CFrontendBuildScope &scope, u32 code, const char *text)
		{
			SCompilerLocation	location = SCompilerLocation::NodeForm(0xFFFFFFFFu, 0xFFFFFFFFu);
			// The graph is cast to its base class before its address is taken, since a base part
			// may sit at a different address from the full object. The origin is therefore the
			// address of the CBaseObject part.
			if (scope.Graph() != nullptr)
				location.m_Origins.PushBack(u64(reinterpret_cast<uintptr_t>(static_cast<const CBaseObject*>(scope.Graph()))));
			scope.ReportWarning(code, location, text);
		}

		// Reporting an error does not stop the build. The caller must return false itself when the
		// failure is final.
		void	CFrontend::_Error(CFrontendBuildScope &scope, u32 code, const char *text)
		{
			SCompilerLocation	location = SCompilerLocation::NodeForm(0xFFFFFFFFu, 0xFFFFFFFFu);
			if (scope.Graph() != nullptr)
				location.m_Origins.PushBack(u64(reinterpret_cast<uintptr_t>(static_cast<const CBaseObject*>(scope.Graph()))));
			scope.ReportError(code, location, text);
		}

		void	CFrontend::_DetachAll(CFrontendBuildScope &scope, CFrontendStageTable &table)
		{
			// At(p) is dereferenced without a test, so this relies on the table's walk stopping
			// only at slots that hold an IR.
			for (SStageSlot p = table.First(); !table.IsEnd(p); p = table.Next(p))
				scope.DetachSamplers(*table.At(p));
		}

		void	CFrontend::_OptimizeAll(const SIROptimizerOptions &options)
		{
			for (SStageSlot p = m_Stages.First(); !m_Stages.IsEnd(p); p = m_Stages.Next(p))
			{
				CCompilerIR	&ir = *m_Stages.At(p);
				ir.Optimize(options, false);
				// Usage is refreshed after Optimize because the optimiser may have changed which
				// externals the code still reads.
				ir.UpdateExternalsUsage();
			}
		}

		// One round runs the IR optimiser, then the zero-life hook, then the storage hook. The
		// flag first selects the stage numbers (9 and 10, or else 14 and 15) and allows the debug
		// snapshot. A hook that is null counts as done.
		bool	CFrontend::_RunOptimizerIteration(CFrontendBuildScope &scope, const SIROptimizerOptions &options, bool first)
		{
			QW_PROFILE_SCOPE("Nodegraph Frontend build: Optimizer run");
			scope.SetStage(first ? Stage_Optimizer1 : Stage_Optimizer2);
			{
				QW_PROFILE_SCOPE("Nodegraph Frontend build: Optimizer: IR");
				_OptimizeAll(options);
				// Taken before the zero-life and storage hooks, so the snapshot shows what the IR
				// optimiser alone did in the first round.
				if (first && m_DebugIRs != nullptr)
					m_DebugIRs->m_Optimized.SnapshotFrom(m_Stages);
				if (m_Passes.m_OptimizeZeroLifeLayer != nullptr && !m_Passes.m_OptimizeZeroLifeLayer(*this, scope))
				{
					_Error(scope, Error_OptimizeZeroLife, "failed optimizing zero-life layer");
					return false;
				}
			}
			scope.SetStage(first ? Stage_Storage1 : Stage_Storage2);
			{
				QW_PROFILE_SCOPE("Nodegraph Frontend build: Optimizer: Storage");
				if (m_Passes.m_OptimizeStorage != nullptr && !m_Passes.m_OptimizeStorage(*this, scope))
				{
					_Error(scope, Error_OptimizeStorage, "failed optimizing storage");
					return false;
				}
			}
			return true;
		}

		bool	CFrontend::Build(SDescriptorBuildArgs &args, const SParticleDeclaration &declaration, CFrontendOutput &output)
		{
			QW_PROFILE_SCOPE("Nodegraph Frontend build: Build");
			// The passes receive the front end itself, so the build's inputs are held in members
			// while they run. These are borrowed pointers to the caller's objects.
			m_Args = &args;
			m_Declaration = &declaration;
			m_Output = &output;
			m_Messages.SetLevels(&args.m_BuildOptions.m_MessageLevels);

			CFrontendBuildScope	scope;
			scope.Begin(&m_Messages, &args, &output, &m_Stats);
			// The result is kept rather than returned at once, so that the clean-up below also
			// runs after a failure.
			const bool	ok = _Build(scope);
			// Every IR kept past the build loses its pointers to the build's
			// samplers, on the failure paths too: End releases them.
			_DetachAll(scope, m_Stages);
			if (m_DebugIRs != nullptr)
			{
				for (const PCompilerIR &ir : { m_DebugIRs->m_Compiled, m_DebugIRs->m_Spawn, m_DebugIRs->m_Evolve })
				{
					if (ir != nullptr)
						scope.DetachSamplers(*ir);
				}
				_DetachAll(scope, m_DebugIRs->m_Expanded);
				_DetachAll(scope, m_DebugIRs->m_Optimized);
				_DetachAll(scope, m_DebugIRs->m_Final);
			}
			scope.End();
			// The borrowed pointers are dropped here so that none outlives the caller's objects.
			m_Args = nullptr;
			m_Declaration = nullptr;
			m_Output = nullptr;
			return ok;
		}

		// Runs the passes in order over the IRs. A null hook is skipped, with three exceptions:
		// without m_NodegraphToIR the build fails, and the two splits fall back to KeepAsSpawn and
		// OneStage. Build must have set m_Args, m_Declaration and m_Output beforehand.
		bool	CFrontend::_Build(CFrontendBuildScope &scope)
		{
			const CParticleNodeGraph	*graph = m_Args->m_Graph;
			CFrontendOutput				&output = *m_Output;

			scope.SetStage(Stage_Startup);
			{
				QW_PROFILE_SCOPE("Nodegraph Frontend build: Startup");
				m_Messages.Clear();
				if (m_DebugIRs != nullptr)
					m_DebugIRs->Reset();
				m_Stages.Clear();
				// This gate comes before any pass, so the passes are only handed a graph whose
				// nodes, pin lists and links agree. A null graph takes the same error path, with
				// an empty name in the text.
				if (graph == nullptr || !graph->IsConsistent())
				{
					const CString	name = graph != nullptr ? graph->m_CustomName.ToAscii() : CString();
					const CString	text = CString::Format("inconsistent graph \"%s\": cannot build", name.Data() != nullptr ? name.Data() : "");
					_Error(scope, Error_InconsistentGraph, text.Data());
					return false;
				}
			}

			PCompilerIR	ir;
			scope.SetStage(Stage_Compiler);
			{
				QW_PROFILE_SCOPE("Nodegraph Frontend build: Compiler");
				if (m_Passes.m_NodegraphToIR != nullptr)
					ir = m_Passes.m_NodegraphToIR(*this, scope, graph, *m_Declaration, false);
				// One test covers both a missing hook and a pass that returned no IR.
				if (ir == nullptr)
				{
					_Error(scope, Error_BuildIR, "failed building IR");
					return false;
				}
				// This counts as success with no stages, since m_Stages was cleared at startup and
				// is not filled until the fence split.
				if (ir->Function() == nullptr)
					return true;	// nothing to run: the caller finds no spawn program
				m_Stats.m_InstructionsRaw += s32(InstructionCount(ir));
			}

			scope.SetStage(Stage_Resources);
			{
				QW_PROFILE_SCOPE("Nodegraph Frontend build: Resources");
				// A failure here is only a warning, and the build goes on.
				if (m_Passes.m_MergeResources != nullptr && !m_Passes.m_MergeResources(*this, scope, ir))
					_Warning(scope, Warning_MergeResources, "failed merging resources");
			}

			PCompilerIR	spawn;
			PCompilerIR	evolve;
			scope.SetStage(Stage_Splitter);
			{
				QW_PROFILE_SCOPE("Nodegraph Frontend build: Splitter Spawn/Evolve");
				// Cloned before the split, which is handed ir itself and could alter it.
				if (m_DebugIRs != nullptr)
					m_DebugIRs->m_Compiled = CCompilerIR::Clone(*ir);
				const bool	split = m_Passes.m_SplitSpawnEvolve != nullptr ? m_Passes.m_SplitSpawnEvolve(*this, scope, ir, spawn, evolve)
																		   : KeepAsSpawn(ir, spawn, evolve);
				// The IR's own errors are tested as well as the result, so a split that answers
				// true but left errors still fails. Its messages are copied out because the local
				// IR goes away on return.
				if (!split || ir->HasErrors())
				{
					_Error(scope, Error_SplitSpawnEvolve, "failed splitting IR (spawn/evolve)");
					ir->CopyMessagesTo(m_Messages);
					return false;
				}
				// Drops only this reference. With KeepAsSpawn the same IR lives on through spawn.
				ir = nullptr;
			}
			{
				QW_PROFILE_SCOPE("Nodegraph Frontend build: Splitter Discretizer");
				if (m_Passes.m_DiscretizeIR != nullptr && !m_Passes.m_DiscretizeIR(*this, scope, spawn, evolve))
				{
					_Error(scope, Error_Discretize, "failed discretizing IR");
					return false;
				}
				if (m_DebugIRs != nullptr)
				{
					// These copies show the IRs after discretizing but before the dt and meta-data
					// passes. A null IR gives a null copy, which also replaces any older one.
					m_DebugIRs->m_Spawn = spawn != nullptr ? CCompilerIR::Clone(*spawn) : PCompilerIR();
					m_DebugIRs->m_Evolve = evolve != nullptr ? CCompilerIR::Clone(*evolve) : PCompilerIR();
				}
				// This failure and the meta-data one below are reported as errors without
				// returning. The build ends here only if an IR itself holds errors, which the next
				// two tests look for.
				if (m_Passes.m_SearchAndReplaceDts != nullptr && !m_Passes.m_SearchAndReplaceDts(*this, scope, spawn, evolve))
					_Error(scope, Error_SearchReplaceDts, "failed searching and replacing dts");
				if (m_Passes.m_PropagateMetaData != nullptr && !m_Passes.m_PropagateMetaData(*this, scope, spawn, evolve))
					_Error(scope, Error_PropagateMetaData, "failed propagating meta-data");
				if (spawn != nullptr && spawn->HasErrors())
				{
					_Error(scope, Error_SpawnIRErrors, "failed generating the spawn IR (the IR has errors)");
					spawn->CopyMessagesTo(m_Messages);
					return false;
				}
				if (evolve != nullptr && evolve->HasErrors())
				{
					_Error(scope, Error_EvolveIRErrors, "failed generating the evolve IR (the IR has errors)");
					evolve->CopyMessagesTo(m_Messages);
					return false;
				}
			}
			{
				QW_PROFILE_SCOPE("Nodegraph Frontend build: Splitter");
				const bool	fenced = m_Passes.m_SplitSimulationFences != nullptr ? m_Passes.m_SplitSimulationFences(*this, scope, spawn, evolve)
																			   : OneStage(m_Stages, spawn, evolve);
				if (!fenced)
				{
					_Error(scope, Error_SplitFences, "failed splitting IR (simulation-fence)");
					return false;
				}
				// From here on the working IRs are reached through m_Stages, so the local
				// references are released.
				spawn = nullptr;
				evolve = nullptr;
				// The count is known only now, because the fence split decides how many stages
				// there are.
				output.m_StageCount = m_Stages.Count();
				if (m_Passes.m_SplitAllStagesByRate != nullptr && !m_Passes.m_SplitAllStagesByRate(*this, scope))
				{
					_Error(scope, Error_SplitRates, "failed splitting IR (multi-rate)");
					return false;
				}
				if (m_Passes.m_ExpandStaticTests != nullptr && !m_Passes.m_ExpandStaticTests(*this, scope))
				{
					_Error(scope, Error_ExpandStaticTests, "failed expanding static test instructions");
					return false;
				}
				if (m_DebugIRs != nullptr)
					m_DebugIRs->m_Expanded.SnapshotFrom(m_Stages);
			}
			{
				QW_PROFILE_SCOPE("Nodegraph Frontend build: Pre-Optimizer storage range init");
				if (m_Passes.m_InitStorageRanges != nullptr && !m_Passes.m_InitStorageRanges(*this, scope))
				{
					_Error(scope, Error_InitStorageRanges, "failed initializing IR storage ranges");
					return false;
				}
			}

			SIROptimizerOptions	options;
			scope.MakeOptimizerOptions(options);
			// A mode of 2 or more gives two rounds, and 0 or 1 gives one. With mode 2, i = 0 runs
			// as stages 9 and 10, and i = 1 as stages 14 and 15.
			const u32	iterations = scope.BuildOptions().m_Mode > 1 ? 2u : 1u;
			for (u32 i = 0; i < iterations; ++i)
			{
				if (!_RunOptimizerIteration(scope, options, i == 0))
					return false;
			}
			if (m_Passes.m_RenameStorage != nullptr && !m_Passes.m_RenameStorage(*this, output))
			{
				_Error(scope, Error_RenameStorage, "failed renaming storage");
				return false;
			}

			{
				QW_PROFILE_SCOPE("Nodegraph Frontend build: FixedTime");
				for (u32 s = 0; s < m_Stages.Count(); ++s)
				{
					SSimStageIRs		&stage = m_Stages[s];
					// A stage without an evolve IR in this slot has nothing to copy and is
					// skipped.
					const PCompilerIR	&first = stage.m_IRs[stage.FirstEvolveSlot()];
					if (first == nullptr)
						continue;
					// The copy must be made before m_ApplyFixedTime runs below, so that the
					// varying slot starts from code that has no fixed time applied.
					PCompilerIR	varying = CCompilerIR::Clone(*first);
					if (varying == nullptr)
					{
						// A failed clone is reported as out of memory straight to the message
						// list, not through _Error with a build error code.
						m_Messages.PushGenericError(SCompilerMessage::Kind_OutOfMemory);
						return false;
					}
					stage.m_IRs[SSimStageIRs::Slot_EvolveVarying] = varying;
				}
				if (m_Passes.m_ApplyFixedTime != nullptr)
				{
					for (u32 s = 0; s < m_Stages.Count(); ++s)
					{
						// The bound is inclusive, so the full-rate slot is handled too. Empty rate
						// slots are skipped.
						for (u32 slot = SSimStageIRs::Slot_EvolveLow; slot <= SSimStageIRs::Slot_EvolveFull; ++slot)
						{
							if (m_Stages[s].m_IRs[slot] != nullptr)
								m_Passes.m_ApplyFixedTime(*this, scope, m_Stages[s].m_IRs[slot]);
						}
					}
				}
			}

			scope.SetStage(Stage_Optimizer3);
			{
				QW_PROFILE_SCOPE("Nodegraph Frontend build: Optimizer: IR (final)");
				// This last run also covers the varying copies and the fixed-time changes, which
				// came after the earlier rounds. It does not call the zero-life or storage hooks.
				_OptimizeAll(options);
			}

			scope.SetStage(Stage_Payloads);
			{
				QW_PROFILE_SCOPE("Nodegraph Frontend build: Optimizer: Payloads");
				// The four hooks run in this order and stop at the first failure, since && skips
				// the rest. A null hook counts as success.
				const bool	typed = (m_Passes.m_TypeEventPayloads == nullptr || m_Passes.m_TypeEventPayloads(*this, scope)) &&
									(m_Passes.m_TypeSpatialPayloads == nullptr || m_Passes.m_TypeSpatialPayloads(*this, output)) &&
									(m_Passes.m_MaskSimulationInterfaceOutputs == nullptr || m_Passes.m_MaskSimulationInterfaceOutputs(*this)) &&
									(m_Passes.m_BoundClosestQueries == nullptr || m_Passes.m_BoundClosestQueries(*this));
				if (!typed)
				{
					_Error(scope, Error_TypePayloads, "failed typing payloads");
					return false;
				}
			}

			scope.SetStage(Stage_Introspection);
			{
				QW_PROFILE_SCOPE("Nodegraph Frontend build: Debug & Introspection");
				bool	collapsed = true;
				if (m_Passes.m_CollapseIntrospection != nullptr)
				{
					// The &= keeps the loop going after a failure, so every IR in the walk gets
					// its turn and at most one warning is given.
					for (SStageSlot p = m_Stages.First(); !m_Stages.IsEnd(p); p = m_Stages.Next(p))
						collapsed &= m_Passes.m_CollapseIntrospection(*this, scope, m_Stages.At(p));
				}
				if (!collapsed)
					_Warning(scope, Warning_CollapseIntrospection, "failed collapsing introspection instructions");
			}

			scope.SetStage(Stage_Externals);
			{
				QW_PROFILE_SCOPE("Nodegraph Frontend build: Optimizer: Externals");
				if (m_Passes.m_DetectStorageConstness != nullptr && !m_Passes.m_DetectStorageConstness(*this, scope))
				{
					_Error(scope, Error_StorageConstness, "failed detecting storage constness");
					return false;
				}
				if (m_Passes.m_CheckEvolvePayloadExtraction != nullptr)
				{
					for (u32 s = 0; s < m_Stages.Count(); ++s)
					{
						if (m_Stages[s].m_IRs[SSimStageIRs::Slot_EvolveVarying] != nullptr)
							m_Passes.m_CheckEvolvePayloadExtraction(*this, scope, m_Stages[s].m_IRs[SSimStageIRs::Slot_EvolveVarying]);
					}
				}
				for (SStageSlot p = m_Stages.First(); !m_Stages.IsEnd(p); p = m_Stages.Next(p))
				{
					// Stripping comes first, so the marking pass sees the IR without its unused
					// externals and constants.
					Strip(m_Stages.At(p));
					if (m_Passes.m_MarkReceivedPayloadUses != nullptr)
						m_Passes.m_MarkReceivedPayloadUses(*this, output, *m_Stages.At(p));
				}
				// Placed after the loop so that the payload uses of every stage IR have been
				// marked by now.
				if (scope.BuildOptions().m_PldOpt && m_Passes.m_ClassifySpawnOnlyEvents != nullptr)
					m_Passes.m_ClassifySpawnOnlyEvents(*this, output);
			}

			scope.SetStage(Stage_Prune);
			if (m_Passes.m_PruneRateIRs != nullptr)
				m_Passes.m_PruneRateIRs(*this);
			if (m_DebugIRs != nullptr)
			{
				QW_PROFILE_SCOPE("Nodegraph Frontend build: Debug IRs");
				// The debug copies were made before the stage IRs were stripped, so they need
				// stripping of their own. The final snapshot is taken later, from IRs that already
				// are.
				Strip(m_DebugIRs->m_Compiled);
				Strip(m_DebugIRs->m_Spawn);
				Strip(m_DebugIRs->m_Evolve);
				m_DebugIRs->m_Optimized.StripUnused(true);
				m_DebugIRs->m_Expanded.StripUnused(false);
			}

			scope.SetStage(Stage_Resources2);
			{
				QW_PROFILE_SCOPE("Nodegraph Frontend build: Resources2");
				if (m_Passes.m_RemoveUnusedResources != nullptr && !m_Passes.m_RemoveUnusedResources(*this, scope))
					_Warning(scope, Warning_RemoveResources, "failed removing unused resources");
			}

			scope.SetStage(Stage_Diagnostics);
			{
				QW_PROFILE_SCOPE("Nodegraph Frontend build: Diagnostics");
				if (m_Passes.m_DiagnoseExternals != nullptr && !m_Passes.m_DiagnoseExternals(*this, scope))
					_Warning(scope, Warning_Diagnostics, "storage sanity checks failed");
			}

			scope.SetStage(Stage_Shutdown);
			for (u32 s = 0; s < m_Stages.Count(); ++s)
			{
				const SSimStageIRs	&stage = m_Stages[s];
				// Each stage adds its spawn IR and one evolve IR, so the other rates and the
				// varying copy are not counted again. With 40 spawn instructions, 100 in the first
				// evolve slot and 100 in its copy, the totals grow by 40 and 100.
				m_Stats.m_InstructionsFinalOnce += s32(InstructionCount(stage.m_IRs[SSimStageIRs::Slot_Spawn]));
				m_Stats.m_InstructionsFinalFull += s32(InstructionCount(stage.m_IRs[stage.FirstEvolveSlot()]));
			}
			// Done on success as well, so that messages kept inside the IRs reach the build's
			// list.
			for (SStageSlot p = m_Stages.First(); !m_Stages.IsEnd(p); p = m_Stages.Next(p))
				m_Stages.At(p)->CopyMessagesTo(m_Messages);
			if (m_DebugIRs != nullptr)
				m_DebugIRs->m_Final.SnapshotFrom(m_Stages);
			// The samplers are detached from every kept IR (snapshot 6 included)
			// by Build, on every path.
			return true;
		}

		void	CFrontend::_DumpStats(const char *graphName) const
		{
			DumpFrontendStats(m_Stats, graphName);
		}
	}
}
