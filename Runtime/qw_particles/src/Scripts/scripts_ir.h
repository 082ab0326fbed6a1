// Small IR helpers shared by the built-ins' optimiser hooks: constants of
// resolved registers, call tests and the lookup-or-add of external records.
#pragma once

#include "cp_ir_function.h"
#include "cp_ir_function_editor.h"
#include "cp_ir_module.h"
#include "cp_ir_ops.h"
#include "cp_value_types.h"

#include <cstring>

namespace Flarewisp
{
	namespace ScriptsIR
	{
		using Compiler::IR::CRegID;
		using Compiler::IR::SOp_Generic;

		// The 16 bytes of a constant register (resolved first), or null.
		inline const u32	*ConstantLanes(const CCompilerIRFunctionEditor &editor, CRegID reg)
		{
			const CRegID	r = editor.ResolveRegister(reg);
			const CCompilerIR	*ir = editor.IR();
			if (!r.IsConstant() || ir == nullptr || r.Index() >= ir->ConstantCount())
				return nullptr;
			return ir->Constants()[r.Index()].m_Lanes;
		}

		inline float	LaneFloat(const u32 *lanes, u32 lane)
		{
			float	f;
			memcpy(&f, &lanes[lane], 4);
			return f;
		}

		inline u32		FloatBits(float f)
		{
			u32	b;
			memcpy(&b, &f, 4);
			return b;
		}

		// Every lane of the constant equals 0.0 (so -0.0 counts, NaN never).
		inline bool		AllLanesFloatZero(const u32 *lanes, u32 count = 4)
		{
			for (u32 i = 0; i < count; ++i)
			{
				if (LaneFloat(lanes, i) != 0.0f)
					return false;
			}
			return true;
		}

		// The external record of a call, or null.
		inline const SCompilerIRExternalFunction	*CalleeOf(const CCompilerIR &ir, const SOp_Generic &op)
		{
			if (op.m_Opcode != Compiler::IR::Opcode_FunctionCall || op.m_SubOp >= ir.ExternalFunctions().Count())
				return nullptr;
			return &ir.ExternalFunctions()[op.m_SubOp];
		}

		inline bool		IsCallOf(const CCompilerIR &ir, const SOp_Generic &op, CStringId name)
		{
			const SCompilerIRExternalFunction	*f = CalleeOf(ir, op);
			return f != nullptr && f->m_Name == name;
		}

		// The position of the instruction that writes the register, or
		// kInvalidIndex.
		inline u32		DefiningPosition(const CCompilerIRFunctionEditor &editor, CRegID reg)
		{
			const CRegID	r = editor.ResolveRegister(reg);
			if (!r.Valid() || r.IsConstant())
				return kInvalidIndex;
			const u32	p = editor.GetDefiningInstruction(r);
			return p < editor.Function()->Count() ? p : kInvalidIndex;
		}

		// An equal record of the module (name, bound external, result and
		// argument types), else a new copy; kInvalidIndex when it cannot be
		// added.
		inline u32		FindOrAddFunction(CCompilerIR &ir, const SCompilerIRExternalFunction &function)
		{
			const u32	found = ir.FindExternalFunction(function);
			return found != kInvalidIndex ? found : ir.AddExternalFunction(function);
		}

		// Turns the call at `position` to the module's record `function`.
		inline void		Retarget(CCompilerIR &ir, SOp_Generic &op, u32 function)
		{
			op.m_SubOp = function;
			op.m_NameWord = ir.ExternalFunctions()[function].m_Name.Id();
		}
	}
}
