// CPR: removes plain copies (one-operand vector constructors) whose result
// can read the copied register directly.
#include "cp_ir_function_editor.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	using namespace Compiler::IR;

	void	CCompilerIRFunctionEditor::CPR()
	{
		QW_PROFILE_SCOPE("CPR");
		if (m_Function == nullptr)
			return;
		CFunction	&fn = *m_Function;
		bool		classesChanged = false;
		for (u32 p = 0; p < fn.Count(); ++p)
		{
			const SOp_Generic	&op = fn.At(p);
			if (op.m_Opcode != Opcode_VectorConstructor || op.OperandCount() != 1)
				continue;
			const CRegID	r = op.m_Result, s = op.m_Operands[0];
			if (!s.Valid())
			{
				if (!r.Valid() || r.TypeID() == BaseType_Void)
				{
					classesChanged = classesChanged || r.Valid();
					KillInstruction(p, CRegID());
					++m_Stats[SOptimizerStats::RemovedUselessCopy];
				}
				continue;
			}
			// A copy into a lower class keeps its value from changing as often.
			if (r.Valid() && r.TypeBits() == s.TypeBits() && r.MetaType() >= s.MetaType())
			{
				classesChanged = classesChanged || r.MetaType() != s.MetaType();
				KillInstruction(p, s);
				++m_Stats[SOptimizerStats::RemovedUselessCopy];
			}
		}
		if (classesChanged)
			_CanonicalizeIFN(false);
	}
}
