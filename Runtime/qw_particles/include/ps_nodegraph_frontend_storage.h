// The front end's storage passes: the per-particle storage of a layer is its
// IR externals, shared in the same order by every program of the stage table.
//
// - Value ranges: every external carries the range of what it holds when a
//   program starts. New storage starts from the reset range of its type;
//   storage that one program writes and another reads settles, over all the
//   programs of the layer, on a range that covers whatever any of them may
//   leave in it. A bound that keeps changing is widened at once to the full
//   range of its type (change counters), so a cycle of programs settles.
// - Fixed time: the rate programs see "scene.time" and "scene.dt" as one
//   value for the whole run.
// - Constness: each external records the constant its program stores last.
// - Renaming: storage the front end made is named after the graph objects
//   that produced it, so an unchanged node keeps its storage name from build
//   to build.
// - Rate pruning: evolve programs that do nothing, or that equal the next
//   higher rate's program of their stage, are dropped, and stages left with
//   no code are removed.
// - Diagnostics: warnings for storage whose access rights differ between
//   programs and for storage read before anything initialises it.
//
// Failures are results; the passes report no messages of their own unless
// named below.
#pragma once

#include "kr_types.h"

#include "ps_nodegraph_frontend.h"

#include "cp_ir_module.h"
#include "cp_ir_value_range.h"
#include "cp_ir_function_editor.h"

namespace Flarewisp
{
	struct SEffectBuildOptions;
	struct SIROptimizerOptions;

	namespace Nodegraph
	{
		class CFrontendBuildScope;
		class CFrontendOutput;

		//----------------------------------------------------------------------
		// Value-range change counters.
		//
		// A range has eight bounds, numbered lower lanes 0-3 then upper lanes
		// 0-3; a bound is its value word and its inclusion word. The counters
		// count, per bound, how often it changed (8-bit, wrapping). Change flags
		// have the same layout, each byte 0 or 1.
		struct SRangeChangeCounters
		{
			u8		m_Counts[8] = {};

			// Flag i is 1 when bound i differs (value or inclusion word, bitwise).
			static SRangeChangeCounters	CompareBounds(const SValueRange &newRange, const SValueRange &oldRange);
			// Any byte differs from `value`.
			static bool	AnyChanged(const SRangeChangeCounters &flags, u8 value);
			// Byte-wise 8-bit add of the flags.
			static void	Add(SRangeChangeCounters &counters, const SRangeChangeCounters &flags);
			static bool	AllAtMost(const SRangeChangeCounters &counters, u32 limit);
			// Per bound: `newRange`'s while its counter is below `threshold`,
			// `fullRange`'s from then on.
			static SValueRange	WidenByCounters(const SRangeChangeCounters &counters, const SValueRange &newRange,
												const SValueRange &fullRange, u32 threshold);
		};

		//----------------------------------------------------------------------
		// Storage value ranges.

		// Equal bounds lane by lane, zero lower inclusion words and upper words
		// equal to the lower ones: the record of an external nobody described.
		bool		IsBlankRange(const SValueRange &range);
		// Bool, int, float (and quaternion): bounds 0, every inclusion word 1.
		// Every other type: all zero.
		SValueRange	ResetRange(s32 type);
		// Inclusion words 1, and for bool, int, float and quaternion the widest
		// bounds of the type; other types keep their bound values.
		void		FullRangeInPlace(SValueRange &range, s32 type);

		// Blank ranges of externals not declared writable become the reset
		// range of their type; "self.lifeRatio", "self.invLife", "scene.dt" and
		// "effect.dt" become the single point 0.
		void		InitExternalRanges(CCompilerIR &ir);
		// InitExternalRanges on every stage's spawn program. Always true.
		bool		InitStorageRanges(CFrontendStageTable &stages);

		// Iterations the last solve ran, for the build's report.
		struct SStorageRangeStats
		{
			u32		m_WideningIterations = 0;
			u32		m_SettlingIterations = 0;
		};

		// One range per external over all the programs together: the spawn
		// programs in order, then the varying programs (a reader widens, a
		// writer replaces), then the rate programs iterated with per-bound
		// widening (at most `m_StoVrpPasses` iterations, threshold
		// `m_StoVrpChanges`) and a settling phase that only widens to the full
		// range, capped at external count + 1 iterations. The result is written
		// into every IR. False, with no IR's ranges changed, when an IR has no
		// function, external counts differ, or memory runs out.
		bool		SolveStorageRanges(TMemoryView<const PCompilerIR> spawn, TMemoryView<const PCompilerIR> varying,
									   TMemoryView<const PCompilerIR> rates, const SEffectBuildOptions &buildOptions,
									   const SIROptimizerOptions &optimizerOptions, CCompilerMessageStream *messages,
									   SStorageRangeStats *outStats = nullptr);
		// The lists from the stage table (slot 0, slot 5, slots 1 to 4 of each
		// stage), then SolveStorageRanges with the scope's options.
		bool		PropagateStorageRanges(CFrontendBuildScope &scope, CFrontendStageTable &stages, SStorageRangeStats *outStats = nullptr);

		//----------------------------------------------------------------------
		// Storage optimisations. Kept storage (read outside the programs, or
		// whose access rights have 2 in their low two bits) is never replaced
		// and never loses its stores.

		// Storage only ever stored from one constant reads as that constant;
		// with the constant-store switch its stores go too. False when out of
		// memory.
		bool		PropagateConstantStorage(CFrontendBuildScope &scope, CFrontendStageTable &stages);
		// Stores into storage whose loaded value reaches nothing that matters
		// (no call with effects, no needed storage) become NOPs. False when out
		// of memory.
		bool		RemoveDeadStorageStores(CFrontendBuildScope &scope, CFrontendStageTable &stages);
		// Two storages that always receive the same register (per slot, and one
		// register over the rate slots) are merged: the one written from
		// outside survives (never two such), its loads and last store take the
		// other's, renderer bindings and event names follow. False when out of
		// memory.
		bool		MergeEquivalentStorage(CFrontendBuildScope &scope, CFrontendStageTable &stages);
		// The outside-read bit of exported storage recomputed from the
		// renderers that bind it and the connected events; the life and
		// meta-data externals are left alone.
		void		UpdateStorageExportFlags(const CFrontendOutput &output, u32 unconnectedEvents, CFrontendStageTable &stages);
		// Renderers whose "General.Enabled" field is exactly zero in every
		// program that has it are removed with their location record. False
		// when out of memory.
		bool		PruneDisabledRenderers(CFrontendBuildScope &scope, CFrontendStageTable &stages);
		// The instruction that computes the value operand 0 of the instruction
		// at `position` reads, through plain copies; the invalid index for an
		// input, a constant or no operand.
		u32			FollowPathSource(const CCompilerIRFunctionEditor &editor, u32 position);
		// The instructions at `a` and `b` compute the same value: same shape,
		// pure calls only, operands computed the same way (walked with a heap
		// stack); loads of two externals count as equal when `externalMap`
		// gives both the same valid register.
		bool		IsSameComputation(const CCompilerIRFunctionEditor &editor, const CCompilerIR &ir, u32 a, u32 b,
									  TMemoryView<const Compiler::IR::CRegID> externalMap);
		// Two storages of one type whose stored values every slot computes
		// the same way (at least one of them through different registers) are
		// merged into the first. False when an editor cannot be made or bound.
		bool		MergeStructurallyEqualStorage(CFrontendBuildScope &scope, CFrontendStageTable &stages);
		// The storage stage of each optimiser iteration: the switched-on
		// optimisations in order; the first failure ends it with false.
		bool		OptimizeStorage(CFrontendBuildScope &scope, CFrontendStageTable &stages);

		//----------------------------------------------------------------------
		// Time and constness.

		// A field stored from "scene.time" (or the "effect.age" call) at spawn
		// and updated as F + (time - F) becomes F + the time step: at full rate
		// a read of "scene.dt" ("effect.dt"), at a lower rate level r a Stream
		// accumulator "internal_sceneDt_<r>" ("internal_dt_<r>"), shared per
		// level and kind, that the full-rate code adds the step to and the
		// update clears. Without the effect time-step switch, reads of
		// "effect.dt" read "scene.dt". False when a program has no function or
		// an insertion fails (edits made so far stay).
		bool		SearchAndReplaceDts(CFrontendBuildScope &scope, const PCompilerIR &spawn, const PCompilerIR &evolve);

		// With the fixed-time switch, "scene.time" and "scene.dt" of the IR
		// become Normal and the register classes follow. False only for an IR
		// without function.
		bool		ApplyFixedTime(const SEffectBuildOptions &options, const PCompilerIR &ir);
		// With the constness switch, each external's constant-slot word takes
		// the index of the constant its program stores into it last. False only
		// when out of memory.
		bool		DetectStorageConstness(const SEffectBuildOptions &options, CFrontendStageTable &stages);

		//----------------------------------------------------------------------
		// Renaming and pruning.

		// Storage with a source hash that is not written from outside becomes
		// "<prefix>_<hash as 8 hex digits>" ("_<n>" for the n-th earlier
		// external of that hash), the prefix being the text after a double
		// underscore's last '_', else "internal". The stage table, the two
		// stage-table snapshots of `debug` (may be null) and the output's event
		// names follow. Always true.
		bool		RenameStorage(CFrontendStageTable &stages, CFrontendDebugIRs *debug, CFrontendOutput *output);

		// The IRs compare equal for rate pruning: records, functions and
		// constants, without source records, source hashes, sizes and
		// meta-data words.
		bool		AreRateIRsEqual(const CCompilerIR &a, const CCompilerIR &b);
		// Empty evolve programs (slots 1 to 4) released, one equal to a later
		// one of its stage released, stages left without code removed.
		void		PruneRateIRs(CFrontendStageTable &stages);

		// Appends a copy of the record (words, arguments, flags); its index, or
		// the invalid index when the list cannot grow.
		u32			AppendExternalFunctionCopy(CCompilerIR &ir, const SCompilerIRExternalFunction &function);
		// A layer whose spawn stores a constant infinite "self.invLife" (with
		// the payload-lowering switch and LSE on) loses its renderers; with
		// one stage its first evolve program is folded into the spawn program
		// (life ratio 1, time step 0, transform calls flagged 0x80 for a single
		// run) and every evolve slot is released. False when an edit fails.
		bool		OptimizeZeroLifeLayer(CFrontendBuildScope &scope, CFrontendStageTable &stages);

		//----------------------------------------------------------------------
		// Diagnostics: warnings 1337 (mismatching access rights), 1338 (read
		// before any initialisation, in stage-table order) and 1339 (never
		// initialised). False only when out of memory.
		bool		DiagnoseExternals(CFrontendBuildScope &scope, const CFrontendStageTable &stages);
	}
}
