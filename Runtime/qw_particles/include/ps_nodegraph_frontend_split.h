// The front end's program splits: the layer IR into a spawn and an evolve
// program, the evolve program into simulation stages at its fences, and a
// stage's evolve program into one program per evaluation rate.
//
// Every instruction carries, in the words of its location after the origins,
// an origin tag, an execution stage (0 unassigned, 1 spawn, 2 evolve), a rate
// level (0 rate-once, 1 low, 2 medium, 3 high, 4 full), a meta-data word and a
// simulation-fence id. The splits read and write them.
//
// A value that one program computes and a later one reads travels through a
// per-particle Stream external named "internal_" and the register's printed
// name ("internal_vr12"): the producing program stores it right after its
// definition, the consuming program loads it right before its first use. Such
// externals carry the source hash of the instruction they came from (a valid
// hash marks storage the front end made) and access flags 3.
//
// The split programs share the layer IR's externals, external functions and
// constants (each program gets its own copy of the lists), and keep the
// layer's register ids, so a value reads the same register everywhere.
//
// Failures are results: false, with the details in the build's messages.
#pragma once

#include "kr_types.h"
#include "kr_containers_array.h"

#include "ps_nodegraph_frontend.h"

#include "cp_ir_module.h"
#include "cp_ir_function_editor.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		// The stage word of an instruction's location.
		enum EExecStage : u32
		{
			ExecStage_Unassigned = 0,
			ExecStage_Spawn = 1,
			ExecStage_Evolve = 2,
		};

		// The CRC-32 (initial 0, default table) of the UIDs of the location's
		// origin objects, as consecutive 32-bit little-endian words, masked with
		// 0x7FFFFFFF; 0 without origins. UIDs come from the effect file, so the
		// hash is the same on every run.
		u32		SourceOriginHash(const SCompilerLocation &location);

		// Writes the stage and rate level of every instruction of the editor's
		// function from its own marks and its operands': an instruction reading
		// an evolve value is evolve, at the highest rate of its evolve operands
		// (calls keep their own rate); DuplicateAtSpawn is spawn, discretization
		// points and integrals are evolve. Dependency registers are folded into
		// the stage and cleared.
		void	AssignExecStages(CCompilerIRFunctionEditor &editor);

		// Cuts the layer IR into a spawn IR and an evolve IR. The layer IR is
		// edited in place: stage words, the expanded intermediate instructions
		// (spawn duplicates, derivatives, integrals) and the carry externals stay
		// in it. Both outputs are replaced. True when both outputs exist. Error
		// 10 without a function; a failed expansion (one of "ParticleContextI",
		// "scene.time", "scene.dt", "effect.dt", "self.lifeRatio",
		// "self.invLife" missing) is false. At spawn "self.lifeRatio" reads 0.
		bool	SplitSpawnEvolve(CFrontendBuildScope &scope, const PCompilerIR &layer, PCompilerIR &outSpawn, PCompilerIR &outEvolve);

		// Cuts the evolve IR at its simulation fences (calls whose fence id is
		// neither 0 nor all bits set) into one evolve IR per stage, in stage
		// order. Without fences the evolve IR itself is the only stage; a null
		// or empty evolve IR gives no stage. Error 45 when the fences cannot be
		// ordered.
		bool	SplitEvolveAtFences(CFrontendBuildScope &scope, const PCompilerIR &evolve, TArray<PCompilerIR> &outStages);

		// The stage table from the two programs: the spawn IR into stage 0's
		// spawn slot, the evolve IR cut at its fences into the full-rate slot of
		// one stage each; every program then learns the carry externals, and
		// stages left empty are removed. Either IR may be null.
		bool	SplitSimulationFences(CFrontendBuildScope &scope, CFrontendStageTable &stages, const PCompilerIR &spawn, const PCompilerIR &evolve);

		// Rate programs of one stage: the program in its full-rate slot is
		// split into the programs of the rates present, which replace slots 1
		// to 4. The program of rate f holds every instruction of rate f or
		// higher; rate-once instructions belong to none. True for a stage
		// without full-rate program. When carry externals were added, every
		// other program of the table whose external count differs takes the
		// source's externals.
		bool	SplitRates(CFrontendBuildScope &scope, CFrontendStageTable &stages, u32 stage);
		// SplitRates on every stage in order; false at the first failure.
		bool	SplitAllStagesByRate(CFrontendBuildScope &scope, CFrontendStageTable &stages);

		// Replaces the external records and ranges of `target` by copies of
		// `source`'s when their counts differ. False when out of memory.
		bool	SyncExternals(CCompilerIR &target, const CCompilerIR &source);
	}
}
