// The node-graph front end of one layer: CFrontend::Build compiles the
// layer's particle graph into one IR program per simulation stage and
// evaluation rate, in 24 timed stages, reporting every failure with a
// numbered message.
//
// The build, in order (stage index, then what a failure does):
//   0  startup: clear the stream, the snapshots, the stage table; an
//      inconsistent graph is error 301 and stops;
//   1  graph to IR (moves the stage through 2-6 itself): no IR is 512 and
//      stops, an IR without a function ends the build with success and an
//      empty stage table;
//   7  resources merge: warning 1301;
//   8  spawn/evolve split (513), discretizer (514), time-step reads (515,
//      goes on), meta-data (516, goes on), spawn or evolve IR with errors
//      (517, 518), fence split (519), rate split (520), static tests (521);
//      storage range set-up (522);
//   9/10, and 14/15 in optimisation mode 2: IR optimiser, zero-life layer
//      (523), storage (524); storage renaming (525); the varying slot takes a
//      clone of the first evolve program; fixed time on slots 1-4;
//   16 final IR optimiser; 17 payload typing (526); 18 introspection
//      (warning 1392); 19 storage constness (527), payload checks, unused
//      externals and constants; 20 rate-program pruning and snapshot
//      compaction; 21 unused resources (warning 1302); 22 diagnostics
//      (warning 1303); 23 instruction counts, messages of every program,
//      samplers detached.
// Errors 515 and 516 let Build return true with the stream's error flag
// set: the caller treats the layer as failed.
//
// The passes come from a table (SFrontendPasses): each front end starts with
// the process's default table, and a build can be given another one. An
// empty entry keeps the IR as it is: the layer IR goes whole into stage 0's
// spawn slot (an evolve IR, when a pass made one, into slot 4), and every
// other pass succeeds without changing anything.
//
// One front end serves one descriptor build on one thread; it takes no lock.
#pragma once

#include "ps_nodegraph_build_records.h"
#include "ps_nodegraph_frontend_args.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_nodegraph_frontend_scope.h"
#include "ps_particle_declaration.h"

#include "kr_containers_small_array.h"
#include "cp_ir_module.h"
#include "cp_message_stream.h"

namespace Flarewisp
{
	class CParticleNodeGraph;

	namespace Nodegraph
	{
		class CFrontend;

		// One simulation stage of a layer: one program slot per rate.
		struct SSimStageIRs
		{
			enum ESlot : u32
			{
				Slot_Spawn = 0,
				Slot_EvolveLow,
				Slot_EvolveMedium,
				Slot_EvolveHigh,
				Slot_EvolveFull,
				Slot_EvolveVarying,
				Slot__Count,
			};

			PCompilerIR		m_IRs[Slot__Count];

			// The first filled slot of low, medium and high, else the full-rate
			// slot (which may be empty).
			u32		FirstEvolveSlot() const;
			bool	Empty() const;
		};

		// "Spawn", "Evolve low", ... "Evolve varying"; "" past the last slot.
		const char	*StageSlotLabel(u32 slot);

		// A filled slot of a stage table.
		struct SStageSlot
		{
			u32		m_Stage = 0;
			u32		m_Slot = 0;
		};

		// The stage table: stages in order, one kept inline so that a layer
		// without simulation fences needs no allocation. Growth to N stages
		// takes N + N/2 + 8; shrinking releases the removed stages' IRs.
		//
		// Walking visits the filled slots stage by stage, slot 0 to 5 within a
		// stage:  for (SStageSlot s = t.First(); !t.IsEnd(s); s = t.Next(s))
		class CFrontendStageTable
		{
		public:
			CFrontendStageTable() = default;
			CFrontendStageTable(const CFrontendStageTable &) = delete;
			CFrontendStageTable	&operator=(const CFrontendStageTable &) = delete;

			u32					Count() const { return m_Stages.Count(); }
			bool				Empty() const { return m_Stages.Empty(); }
			SSimStageIRs		&operator[](u32 stage) { return m_Stages[stage]; }
			const SSimStageIRs	&operator[](u32 stage) const { return m_Stages[stage]; }
			u32					Capacity() const { return m_Stages.Capacity(); }
			bool				UsesHeap() const { return m_Stages.UsesHeap(); }

			// New stages start empty. False when storage cannot be obtained or
			// the count does not fit; the table is then unchanged.
			bool	Resize(u32 count);
			// Releases every IR; the count becomes 0.
			void	Clear();

			SStageSlot			First() const;
			SStageSlot			Next(SStageSlot position) const;
			bool				IsEnd(SStageSlot position) const { return position.m_Stage >= Count(); }
			PCompilerIR			&At(SStageSlot position) { return m_Stages[position.m_Stage].m_IRs[position.m_Slot]; }
			const PCompilerIR	&At(SStageSlot position) const { return m_Stages[position.m_Stage].m_IRs[position.m_Slot]; }
			u32					FilledCount() const;

			// The snapshot copy: the same number of stages, and every slot that
			// holds an IR in `source` replaced by a clone of it (the other slots
			// keep what they held). False when a clone cannot be made: the copy
			// then ends part way.
			bool	SnapshotFrom(const CFrontendStageTable &source);
			// Unused externals (with `externals`) and unused constants dropped
			// from every filled slot.
			void	StripUnused(bool externals);

		private:
			TSmallArray<SSimStageIRs, 1>	m_Stages;
		};

		// The debug snapshots of one layer, owned by its descriptor: clones of
		// the IR at points of the build, which later passes leave alone.
		//   1 the compiled IR after the resource merge, 2 the spawn and 3 the
		//   evolve IR after the discretizer, 4 the stage table after the
		//   static-test expansion, 5 after the first optimiser iteration, 6
		//   the final programs.
		// The startup stage releases snapshots 1-6 (a failed build so leaves no
		// stale final table), the copied renderer locations and the output
		// reference; the descriptor fills the last three after a build.
		class CFrontendDebugIRs
		{
		public:
			CFrontendDebugIRs() = default;
			CFrontendDebugIRs(const CFrontendDebugIRs &) = delete;
			CFrontendDebugIRs	&operator=(const CFrontendDebugIRs &) = delete;

			void	Reset();

			PCompilerIR					m_Compiled;		// 1
			PCompilerIR					m_Spawn;		// 2
			PCompilerIR					m_Evolve;		// 3
			CFrontendStageTable			m_Expanded;		// 4
			CFrontendStageTable			m_Optimized;	// 5
			CFrontendStageTable			m_Final;		// 6
			SCompilerLocation			m_Location;
			TArray<SCompilerLocation>	m_RendererLocations;
			const CFrontendOutput		*m_Output = nullptr;
		};

		// The passes of a build. Each returns false on failure after reporting
		// its details into the front end's message stream; the driver adds its
		// numbered message. An empty entry keeps the IR as it is (see above).
		struct SFrontendPasses
		{
			typedef CFrontend			FE;
			typedef CFrontendBuildScope	Scope;

			// Stage 1: the layer's graph as one IR module; null on failure.
			PCompilerIR	(*m_NodegraphToIR)(FE &, Scope &, const CParticleNodeGraph *graph, const SParticleDeclaration &declaration, bool flag) = nullptr;
			// Stage 7: the IR's resources into the output.
			bool	(*m_MergeResources)(FE &, Scope &, const PCompilerIR &ir) = nullptr;
			// Stage 8: replaces both output references; true when both exist.
			bool	(*m_SplitSpawnEvolve)(FE &, Scope &, const PCompilerIR &ir, PCompilerIR &spawn, PCompilerIR &evolve) = nullptr;
			bool	(*m_DiscretizeIR)(FE &, Scope &, const PCompilerIR &spawn, const PCompilerIR &evolve) = nullptr;
			bool	(*m_SearchAndReplaceDts)(FE &, Scope &, const PCompilerIR &spawn, const PCompilerIR &evolve) = nullptr;
			bool	(*m_PropagateMetaData)(FE &, Scope &, const PCompilerIR &spawn, const PCompilerIR &evolve) = nullptr;
			// Fills the stage table: the spawn IR into stage 0's spawn slot, the
			// evolve IR cut into stages. Either IR may be null.
			bool	(*m_SplitSimulationFences)(FE &, Scope &, const PCompilerIR &spawn, const PCompilerIR &evolve) = nullptr;
			bool	(*m_SplitAllStagesByRate)(FE &, Scope &) = nullptr;
			bool	(*m_ExpandStaticTests)(FE &, Scope &) = nullptr;
			bool	(*m_InitStorageRanges)(FE &, Scope &) = nullptr;
			// Stages 9/14 and 10/15.
			bool	(*m_OptimizeZeroLifeLayer)(FE &, Scope &) = nullptr;
			bool	(*m_OptimizeStorage)(FE &, Scope &) = nullptr;
			bool	(*m_RenameStorage)(FE &, CFrontendOutput &) = nullptr;
			// Slots 1-4 of every stage; the result is not looked at.
			bool	(*m_ApplyFixedTime)(FE &, Scope &, const PCompilerIR &ir) = nullptr;
			// Stage 17, in this order; the first failure stops.
			bool	(*m_TypeEventPayloads)(FE &, Scope &) = nullptr;
			bool	(*m_TypeSpatialPayloads)(FE &, CFrontendOutput &) = nullptr;
			bool	(*m_MaskSimulationInterfaceOutputs)(FE &) = nullptr;
			bool	(*m_BoundClosestQueries)(FE &) = nullptr;
			// Stage 18, every filled slot. Empty: CollapseIntrospection.
			bool	(*m_CollapseIntrospection)(FE &, Scope &, const PCompilerIR &ir) = nullptr;
			// Stage 19.
			bool	(*m_DetectStorageConstness)(FE &, Scope &) = nullptr;
			void	(*m_CheckEvolvePayloadExtraction)(FE &, Scope &, const PCompilerIR &varying) = nullptr;
			// Marks the received-payload and transformable elements `ir` reads.
			void	(*m_MarkReceivedPayloadUses)(FE &, CFrontendOutput &, const CCompilerIR &ir) = nullptr;
			bool	(*m_ClassifySpawnOnlyEvents)(FE &, CFrontendOutput &) = nullptr;
			// Stage 20: drops evolve programs that do nothing or equal the next
			// one of their stage, and stages left without code.
			void	(*m_PruneRateIRs)(FE &) = nullptr;
			// Stages 21, 22.
			bool	(*m_RemoveUnusedResources)(FE &, Scope &) = nullptr;
			bool	(*m_DiagnoseExternals)(FE &, Scope &) = nullptr;
		};

		// The passes the library provides, which every new front end starts
		// with; built once, read only afterwards.
		const SFrontendPasses	&DefaultFrontendPasses();

		class CFrontend
		{
		public:
			// Codes the driver reports.
			enum ECode : u32
			{
				Error_InconsistentGraph = 301,
				Error_BuildIR = 512,
				Error_SplitSpawnEvolve = 513,
				Error_Discretize = 514,
				Error_SearchReplaceDts = 515,
				Error_PropagateMetaData = 516,
				Error_SpawnIRErrors = 517,
				Error_EvolveIRErrors = 518,
				Error_SplitFences = 519,
				Error_SplitRates = 520,
				Error_ExpandStaticTests = 521,
				Error_InitStorageRanges = 522,
				Error_OptimizeZeroLife = 523,
				Error_OptimizeStorage = 524,
				Error_RenameStorage = 525,
				Error_TypePayloads = 526,
				Error_StorageConstness = 527,
				Warning_MergeResources = 1301,
				Warning_RemoveResources = 1302,
				Warning_Diagnostics = 1303,
				Warning_CollapseIntrospection = 1392,
			};

			// `debugIRs` (borrowed, may be null) receives the snapshots.
			explicit CFrontend(CFrontendDebugIRs *debugIRs = nullptr);
			~CFrontend();
			CFrontend(const CFrontend &) = delete;
			CFrontend	&operator=(const CFrontend &) = delete;

			// Compiles `args.m_Graph` against the declaration into the stage
			// table, filling `output` (already cleared by the caller). True when
			// every stage ran to its end; the layer is usable only when the
			// stream also holds no error and stage 0 has a spawn program.
			bool	Build(SDescriptorBuildArgs &args, const SParticleDeclaration &declaration, CFrontendOutput &output);

			// The passes of the next builds (copied).
			void					SetPasses(const SFrontendPasses &passes) { m_Passes = passes; }
			const SFrontendPasses	&Passes() const { return m_Passes; }

			CFrontendStageTable			&Stages() { return m_Stages; }
			const CFrontendStageTable	&Stages() const { return m_Stages; }
			CCompilerMessageStream		&Messages() { return m_Messages; }
			const CCompilerMessageStream &Messages() const { return m_Messages; }
			SFrontendStats				&Stats() { return m_Stats; }
			const SFrontendStats		&Stats() const { return m_Stats; }
			CFrontendDebugIRs			*DebugIRs() const { return m_DebugIRs; }

			// During a build: its arguments, declaration and output (null
			// outside Build).
			SDescriptorBuildArgs		*BuildArgs() const { return m_Args; }
			const SParticleDeclaration	*Declaration() const { return m_Declaration; }
			CFrontendOutput				*Output() const { return m_Output; }

			// The statistics report of the last build, to the log.
			void	_DumpStats(const char *graphName) const;

			// The library's graph-to-IR step (the default table's first pass):
			// the layer's graph as one typed IR module; null on failure.
			static PCompilerIR	_NodegraphToIR(CFrontend &frontend, CFrontendBuildScope &scope, const CParticleNodeGraph *graph,
											   const SParticleDeclaration &declaration, bool flag);

		private:
			bool	_Build(CFrontendBuildScope &scope);
			bool	_RunOptimizerIteration(CFrontendBuildScope &scope, const SIROptimizerOptions &options, bool first);
			void	_OptimizeAll(const SIROptimizerOptions &options);
			void	_Warning(CFrontendBuildScope &scope, u32 code, const char *text);
			void	_Error(CFrontendBuildScope &scope, u32 code, const char *text);
			void	_DetachAll(CFrontendBuildScope &scope, CFrontendStageTable &table);

			CFrontendDebugIRs		*m_DebugIRs = nullptr;
			CFrontendStageTable		m_Stages;
			CCompilerMessageStream	m_Messages;
			SFrontendStats			m_Stats;
			SFrontendPasses			m_Passes;
			SDescriptorBuildArgs	*m_Args = nullptr;
			const SParticleDeclaration	*m_Declaration = nullptr;
			CFrontendOutput			*m_Output = nullptr;
		};
	}
}
