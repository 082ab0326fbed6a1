// DCE: removes, walking backwards, every instruction whose result nobody
// reads and that has no effect of its own.
#include "cp_ir_function_editor.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	using namespace Compiler::IR;

	// One backward pass clears whole dead chains: readers stand after the instruction that defines
	// their operand, so its mark is settled when the walk reaches it. A killed instruction skips
	// the marking at the bottom, so the makers of its operands can die in the same pass.
	void	CCompilerIRFunctionEditor::DCE(bool aggressive)
	{
		QW_PROFILE_SCOPE("DCE");
		if (m_Function == nullptr)
			return;
		_ClearMarks();
		CFunction	&fn = *m_Function;
		for (u32 p = fn.Count(); p-- > 0; )
		{
			const SOp_Generic	&op = fn.At(p);
			if (op.m_Opcode == Opcode_NOP)
				continue;
			bool	removable = op.m_Opcode != Opcode_StoreToExternal;
			if (removable && op.m_Opcode == Opcode_FunctionCall)
			{
				// A call may go only if its function is known, has neither bit of 0xC0 set, and
				// names no external or only reads; aggressive also drops one whose external lacks
				// access bit 4.
				removable = false;
				if (m_IR != nullptr && op.m_SubOp < m_IR->ExternalFunctions().Count())
				{
					const SCompilerIRExternalFunction	&f = m_IR->ExternalFunctions()[op.m_SubOp];
					if ((f.m_Flags & 0xC0u) == 0)
					{
						const u32	ext = op.m_ExternalIndex;
						removable = ext == kInvalidIndex || (f.m_Flags & SCompilerIRExternalFunction::Flag_ReadsOnly) != 0;
						if (!removable && aggressive)
							removable = ext >= m_IR->Externals().Count() || (m_IR->Externals()[ext].m_Access & 4u) == 0;
					}
				}
			}
			if (removable)
			{
				const SRegisterEntry	*e = Entry(ResolveRegister(op.m_Result));
				if (!op.m_Result.Valid() || e == nullptr || e->m_Mark == 0)
				{
					KillInstruction(p, CRegID());
					++m_Stats[SOptimizerStats::RemovedDeadOp];
					continue;
				}
			}
			for (u32 i = 0; i < op.OperandCount(); ++i)
			{
				SRegisterEntry	*e = Entry(ResolveRegister(op.m_Operands[i]));
				if (e != nullptr)
					e->m_Mark = 255;
			}
		}
	}
}
