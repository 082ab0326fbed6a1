// IR inspection for the sampler tests: the value stored to a field, the
// calls left in a function, and the lanes of a folded store.
#pragma once

#include "cp_cpu_bindings.h"
#include "cp_ir_function.h"
#include "cp_ir_module.h"
#include "cp_ir_ops.h"

#include <array>
#include <string>
#include <vector>

namespace QwSamplersTest
{
	using namespace Flarewisp;
	using namespace Flarewisp::Compiler::IR;

	// The value register stored to the external `name` (the last store), or none.
	inline CRegID	StoredValue(const CCompilerIR &ir, const char *name)
	{
		const CFunction	*fn = ir.Function().Get();
		CRegID			value;
		for (u32 p = 0; fn != nullptr && p < fn->Count(); ++p)
		{
			const SOp_Generic	&op = fn->At(p);
			if (op.m_Opcode == Opcode_StoreToExternal && op.m_ExternalIndex < ir.Externals().Count() &&
				ir.Externals()[op.m_ExternalIndex].m_Name == CStringId(name))
				value = op.Operand(0);
		}
		return value;
	}

	// The four lanes of a constant register; false for anything else.
	inline bool	ConstantLanes(const CCompilerIR &ir, CRegID reg, std::array<u32, 4> &out)
	{
		if (!reg.IsConstant() || reg.Index() >= ir.ConstantCount())
			return false;
		for (u32 i = 0; i < 4; ++i)
			out[i] = ir.Constants()[reg.Index()].m_Lanes[i];
		return true;
	}

	inline float	AsFloat(u32 bits) { float f; __builtin_memcpy(&f, &bits, 4); return f; }
	inline u32		AsBits(float f) { u32 b; __builtin_memcpy(&b, &f, 4); return b; }

	// The CPU binding keys of the calls left in the function, in order.
	inline std::vector<std::string>	CallKeys(const CCompilerIR &ir)
	{
		std::vector<std::string>	keys;
		const CFunction	*fn = ir.Function().Get();
		for (u32 p = 0; fn != nullptr && p < fn->Count(); ++p)
		{
			const SOp_Generic	&op = fn->At(p);
			if (op.m_Opcode != Opcode_FunctionCall || op.m_SubOp >= ir.ExternalFunctions().Count())
				continue;
			const SCompilerIRExternalFunction	&f = ir.ExternalFunctions()[op.m_SubOp];
			Compiler::SCPUBindingKey	key;
			Compiler::SExternalCallKey	call;
			call.m_Prefix = op.m_ExternalIndex < ir.Externals().Count() ? ir.Externals()[op.m_ExternalIndex].m_TypeName : CStringId();
			call.m_Name = f.m_Name;
			call.m_Arguments = f.m_Arguments.View();
			Compiler::MangleExternalFunctionName(key, call);
			keys.push_back(std::string(key.View().Data(), key.View().Length()));
		}
		return keys;
	}

	// How many live instructions of an opcode (and sub-operation, when given).
	inline u32	CountOps(const CCompilerIR &ir, u32 opcode, u32 subOp = kInvalidIndex)
	{
		u32	n = 0;
		const CFunction	*fn = ir.Function().Get();
		for (u32 p = 0; fn != nullptr && p < fn->Count(); ++p)
		{
			const SOp_Generic	&op = fn->At(p);
			if (op.m_Opcode == opcode && (subOp == kInvalidIndex || op.m_SubOp == subOp))
				++n;
		}
		return n;
	}
}
