// The discretizer: a discretization point marks a value that is recomputed
// only at the rates of the nodes that produce it and kept in particle
// storage in between. The pass follows each point's path back to the
// storage load that feeds it, gives each point its own copy of shared
// upstream code (and, when several points start from one storage, its own
// storage "%s_DCTZ%d", seeded by a copy of the spawn store), stores the
// path's values at the rates where its computation changes rate, widens the
// storage to the point's type, and removes the points.
//
// The type repair makes a function follow widened storage types: the check
// mode answers whether the new types fit every instruction, the fix mode
// retypes registers and inserts conversions and broadcasts (swizzles of the
// first lane) where operands no longer agree.
#pragma once

#include "kr_types.h"

#include "cp_ir_module.h"
#include "cp_ir_function_editor.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		class CFrontendBuildScope;

		// No result type.
		static constexpr s32	kNoResultType = -2;

		// Whether the instruction agrees with type `t` (the new type of an
		// operand, or the instruction's own result type), and the type its
		// result gets for it (kNoResultType for none). Operand types are read
		// after alias resolution.
		bool	InstructionTypeRule(const CCompilerIRFunctionEditor &editor, const Compiler::IR::SOp_Generic &op, const CCompilerIRExternalsDef &externals,
									s32 t, s32 &outResult);
		// Check mode changes nothing; fix mode retypes and repairs. Both end
		// with the aliases resolved. False when the new types do not fit.
		bool	RepairStorageTypes(CCompilerIRFunctionEditor &editor, bool checkOnly);

		// A copy of the external (record and range) under another name; its
		// index, or kInvalidIndex.
		u32		DuplicateExternal(CCompilerIR &ir, u32 external, CStringId name);

		// Edits both IRs in place; false when the build cannot go on (error 10
		// without a function, 44 when a storage has no spawn store). Warnings
		// 1389 (a path that does not start at storage) and 1390 (a widening
		// the evolve program refuses) do not fail.
		bool	DiscretizeIR(CFrontendBuildScope &scope, const PCompilerIR &spawn, const PCompilerIR &evolve);
	}
}
