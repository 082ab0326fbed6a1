// MTP: recomputes the register class of every result from where its value
// comes from (operands, loaded externals, calls). The lowering form only
// moves results down; the raising form also moves them up.
#include "cp_ir_function_editor.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	using namespace Compiler::IR;

	// Walks forward once, so an operand whose register was replaced earlier in the same walk
	// resolves to its new class and the change spreads down the function. The result class is the
	// highest among the operands and the loaded external, never below MetaType_Normal.
	void	CCompilerIRFunctionEditor::MTP(bool raise)
	{
		QW_PROFILE_SCOPE("MTP");
		if (m_Function == nullptr)
			return;
		CFunction	&fn = *m_Function;
		for (u32 p = 0; p < fn.Count(); ++p)
		{
			SOp_Generic	&op = fn.At(p);
			if (op.m_Opcode == Opcode_NOP || !op.m_Result.Valid())
				continue;
			u32	r = MetaType_Normal;
			for (u32 i = 0; i < op.OperandCount(); ++i)
			{
				const CRegID	a = ResolveRegister(op.m_Operands[i]);
				if (a.Valid() && a.MetaType() > r)
					r = a.MetaType();
			}
			if (op.m_Opcode == Opcode_LoadExternal && m_IR != nullptr && op.m_ExternalIndex < m_IR->Externals().Count())
			{
				const u32	m = m_IR->Externals()[op.m_ExternalIndex].m_MetaType;
				r = m > r ? m : r;
			}
			const bool	isCall = op.m_Opcode == Opcode_FunctionCall;
			if (isCall)
			{
				const bool	follows = m_IR != nullptr && op.m_SubOp < m_IR->ExternalFunctions().Count() &&
									  (m_IR->ExternalFunctions()[op.m_SubOp].m_Flags & 0x20u) != 0;
				// A call without the 0x20 flag ignores its operands' classes and counts as
				// MetaType_Normal.
				if (!follows && r > MetaType_Normal)
					r = MetaType_Normal;
			}
			const CRegID	old = op.m_Result;
			const u32		c = old.MetaType();
			if (r == c || (r > c && !raise))
				continue;
			const CRegID	fresh = NewRegister(r, old.TypeID(), p);
			if (!fresh.Valid())
			{
				// With no register to be had in the higher class, the call keeps its old one but
				// is still marked streamed.
				if (isCall && r > c)
					op.m_Streamed = r > MetaType_Normal ? 1 : 0;
				continue;
			}
			// The result is switched only once the old register is aliased, so that later operands
			// naming it resolve to the new one.
			if (!AliasRegister(old, fresh, r > c))
				continue;
			op.m_Result = fresh;
			if (isCall)
				op.m_Streamed = (r < c ? r == MetaType_Instance : r > MetaType_Normal) ? 1 : 0;
		}
	}
}
