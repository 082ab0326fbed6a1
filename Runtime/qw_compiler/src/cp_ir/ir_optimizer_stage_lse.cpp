// LSE: forwards values through the externals: a load of an external whose
// value a register already holds reads that register, and a store that a
// later store overwrites goes away.
#include "cp_ir_function_editor.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	using namespace Compiler::IR;

	void	CCompilerIRFunctionEditor::LSE()
	{
		QW_PROFILE_SCOPE("LSE");
		if (m_Function == nullptr || m_IR == nullptr)
			return;
		const u32	externalCount = m_IR->Externals().Count();
		m_ExternalRecords.Clear();
		if (!m_ExternalRecords.Resize(externalCount))
		{
			_OutOfMemory();
			return;
		}
		CFunction	&fn = *m_Function;
		bool		removedLoad = false;
		const TMemoryView<const SCompilerIRExternalFunction>	functions = m_IR->ExternalFunctions();
		for (u32 p = 0; p < fn.Count(); ++p)
		{
			SOp_Generic	&op = fn.At(p);
			if (op.m_Opcode != Opcode_LoadExternal && op.m_Opcode != Opcode_StoreToExternal)
				continue;
			const u32	k = op.m_ExternalIndex;
			if (k >= externalCount)
				continue;
			SExternalRecord	&rec = m_ExternalRecords[k];
			if (op.m_Opcode == Opcode_LoadExternal)
			{
				if (rec.m_Known.Valid())
				{
					KillInstruction(p, rec.m_Known);
					++m_Stats[SOptimizerStats::RemovedUselessLoad];
					removedLoad = true;
				}
				else
				{
					rec.m_Known = op.m_Result;
					if (rec.m_FirstLoad == kInvalidIndex)
						rec.m_FirstLoad = p;
				}
				continue;
			}
			const u32	s = rec.m_LastStore;
			if (s != kInvalidIndex && s < p)
			{
				// A call between the two that reads the stored value keeps the first.
				bool	keep = false;
				for (u32 q = s + 1; q < p && !keep; ++q)
				{
					const SOp_Generic	&c = fn.At(q);
					keep = c.m_Opcode == Opcode_FunctionCall && c.m_SubOp < functions.Count() && (functions[c.m_SubOp].m_Flags & 0x10u) != 0;
				}
				if (!keep && fn.At(s).m_Opcode == Opcode_StoreToExternal)
				{
					KillInstruction(s, CRegID());
					++m_Stats[SOptimizerStats::RemovedUselessStore];
				}
			}
			rec.m_LastStore = p;
			rec.m_LastStoreSeen = p;
			rec.m_Known = op.Operand(0);
		}
		m_ExternalRecords.Clear();
		if (removedLoad)
			_CanonicalizeIFN(false);
	}
}
