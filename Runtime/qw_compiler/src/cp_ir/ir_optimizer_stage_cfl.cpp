// CFL: replaces every instruction whose value an evaluator can name (a new
// constant or one of its operands) by that register.
#include "cp_ir_function_editor.h"
#include "cp_ir_constant_fold.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	using namespace Compiler::IR;

	namespace
	{
		// Size of the local arrays in CFL; instructions with more operands are left unfolded.
		constexpr u32	kMaxFoldOperands = 16;

		bool	HasEvaluator(u32 opcode)
		{
			switch (opcode)
			{
			case Opcode_LoadExternal:
			case Opcode_StoreToExternal:
			case Opcode_Reinterpret:
			case Opcode_TypeConverter:
			case Opcode_VectorConstructor:
			case Opcode_VectorSwizzler:
			case Opcode_VectorPermute:
			case Opcode_MathOp:
			case Opcode_MathFunc1:
			case Opcode_MathFunc2:
			case Opcode_MathFunc3:
			case Opcode_Select:
			case Opcode_FunctionCall:
				return true;
			default:
				return false;
			}
		}
	}

	void	CCompilerIRFunctionEditor::CFL(const SIROptimizerOptions &options)
	{
		QW_PROFILE_SCOPE("CFL");
		if (m_Function == nullptr || m_IR == nullptr)
			return;
		CFunction	&fn = *m_Function;
		for (u32 p = 0; p < fn.Count(); ++p)
		{
			const SOp_Generic	&op = fn.At(p);
			const u32			n = op.OperandCount();
			if (op.m_Opcode == Opcode_NOP || n > kMaxFoldOperands || !HasEvaluator(op.m_Opcode))
				continue;
			CRegID						regs[kMaxFoldOperands];
			const SCompilerIRConstant	*consts[kMaxFoldOperands] = {};
			u32							constCount = 0;
			// Starts false without operands, so a value that has no inputs is not marked
			// undefined.
			bool						allUndefined = n != 0;
			for (u32 i = 0; i < n; ++i)
			{
				// Resolving here lets folds made earlier in this walk count at once: when a = 2 *
				// 3 has become 6, a later a + 1 sees two constants and can fold to 7.
				regs[i] = ResolveRegister(op.m_Operands[i]);
				allUndefined = allUndefined && regs[i].IsUndefined();
				// A constant index beyond the table leaves a null entry and is not counted, so
				// allConstant becomes false.
				if (regs[i].IsConstant() && regs[i].Index() < m_IR->ConstantCount())
				{
					consts[i] = &m_IR->Constants()[regs[i].Index()];
					++constCount;
				}
			}
			// Also true for an instruction without operands, as 0 == 0; such a fold is counted as
			// full.
			const bool	allConstant = constCount == n;
			CRegID		folded = FoldInstruction(*m_IR, options, m_Stats, op, regs, consts, n, allConstant);
			if (!folded.Valid())
				continue;
			// The undefined-value mark survives only when every input carried it.
			if (op.m_Opcode != Opcode_Select && op.m_Opcode != Opcode_FunctionCall && n != 0)
			{
				const u64	bit = CRegID::kUndefinedBit;
				folded = CRegID(allUndefined ? (folded.Value() | bit) : (folded.Value() & ~bit));
			}
			// The alias table needs an entry for the folded register, which may be a new constant,
			// before readers are pointed to it.
			if (!_GrowTable(folded.MetaType(), folded.Index()))
			{
				_OutOfMemory();
				return;
			}
			KillInstruction(p, folded);
			++m_Stats[allConstant ? SOptimizerStats::ConstantFoldFull : SOptimizerStats::ConstantFoldPartial];
		}
		// A folded operand can be of another register class than before, which may upset the
		// operand order.
		_CanonicalizeIFN(false);
	}
}
