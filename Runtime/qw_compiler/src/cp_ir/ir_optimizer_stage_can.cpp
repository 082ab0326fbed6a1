// CAN: puts arithmetic into one canonical shape for the later stages. The
// operand of the higher register class stands first (comparisons mirrored to
// match), and reductions of scalars become plain operators or disappear.
#include "cp_ir_function_editor.h"
#include "cp_ir_ops.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	using namespace Compiler::IR;

	namespace
	{
		// Absent operands rank below every class.
		s32		Rank(CRegID r) { return r.Valid() ? s32(r.Class()) : -1; }

		// Strictly lower only: operands of equal class keep their order, so repeated runs do not
		// swap them back and forth.
		bool	OutOfOrder(CRegID a, CRegID b)
		{
			return (!a.Valid() && b.Valid()) || (a.Valid() && b.Valid() && Rank(a) < Rank(b));
		}

		// When set, m_Aux is 0 or 1 and has to change sides together with the operands.
		void	SwapOperands(SOp_Generic &op)
		{
			const CRegID	t = op.m_Operands[0];
			op.m_Operands[0] = op.m_Operands[1];
			op.m_Operands[1] = t;
			if (op.m_Aux != kInvalidIndex)
				op.m_Aux = 1u - op.m_Aux;
		}

		bool	IsCommutativeOp(u32 op)
		{
			return op == SOp_MathOp::Add || op == SOp_MathOp::Mul || op == SOp_MathOp::And || op == SOp_MathOp::Or ||
				   op == SOp_MathOp::Xor || op == SOp_MathOp::CmpEq || op == SOp_MathOp::CmpNe;
		}

		// Relies on the four ordering comparisons having consecutive codes, from CmpLt to CmpGe.
		bool	IsOrderingCmp(u32 op) { return op >= SOp_MathOp::CmpLt && op <= SOp_MathOp::CmpGe; }

		bool	IsScalarReduction(u32 f)
		{
			return f == SOp_MathFunc::HAdd || f == SOp_MathFunc::HMul || f == SOp_MathFunc::HMin || f == SOp_MathFunc::HMax;
		}
	}

	// With checkOnly, stops at the first deviation and changes nothing. Otherwise it repairs what
	// it finds and returns whether the function was canonical beforehand, so false is the normal
	// result after a repair.
	bool	CCompilerIRFunctionEditor::_CanonicalizeIFN(bool checkOnly)
	{
		QW_PROFILE_SCOPE("_CanonicalizeIFN");
		if (m_Function == nullptr)
			return true;
		CFunction	&fn = *m_Function;
		bool		canonical = true;
		for (u32 p = 0; p < fn.Count(); ++p)
		{
			SOp_Generic	&op = fn.At(p);
			if (op.m_Opcode == Opcode_MathOp && op.OperandCount() == 2)
			{
				// Ranks go by the resolved registers, since an alias can have another class than
				// the operand as written. Operators such as Sub and Div that match neither branch
				// below keep their order and do not count as a deviation.
				if (!OutOfOrder(ResolveRegister(op.m_Operands[0]), ResolveRegister(op.m_Operands[1])))
					continue;
				if (IsCommutativeOp(op.m_SubOp))
				{
					canonical = false;
					if (checkOnly)
						return false;
					SwapOperands(op);
					++m_Stats[SOptimizerStats::CanonMathBinop];
				}
				else if (IsOrderingCmp(op.m_SubOp))
				{
					canonical = false;
					if (checkOnly)
						return false;
					SwapOperands(op);
					// The swap alone would change the result: a < b has to become b > a.
					op.m_SubOp = SOp_MathOp::Mirrored(op.m_SubOp);
					++m_Stats[SOptimizerStats::CanonMathCmp];
				}
			}
			else if (op.m_Opcode == Opcode_MathFunc2 && op.OperandCount() >= 2 &&
					 (op.m_SubOp == SOp_MathFunc::Dot ||
					  // A NaN makes float min and max take their second operand:
					  // their order is part of the result.
					  ((op.m_SubOp == SOp_MathFunc::Min || op.m_SubOp == SOp_MathFunc::Max) && !Compiler::IsFloatType(op.m_Result.TypeID()))))
			{
				if (!OutOfOrder(ResolveRegister(op.m_Operands[0]), ResolveRegister(op.m_Operands[1])))
					continue;
				canonical = false;
				if (checkOnly)
					return false;
				SwapOperands(op);
				++m_Stats[SOptimizerStats::CanonMathFunc];
			}
			else if (op.m_Opcode == Opcode_MathFunc1 && op.OperandCount() >= 1)
			{
				const CRegID	a = ResolveRegister(op.m_Operands[0]);
				// Only scalar operands go further; for vectors these functions really combine
				// lanes.
				if (!a.Valid() || Compiler::DimensionOf(a.TypeID()) != 1)
					continue;
				const u32	f = op.m_SubOp;
				if (f == SOp_MathFunc::All || f == SOp_MathFunc::Any)
				{
					canonical = false;
					if (checkOnly)
						return false;
					// A bool scalar becomes x | x, which is x itself. Any other type becomes x !=
					// 0, with the zero constant as second operand.
					CRegID	second = op.m_Operands[0];
					u32		mathOp = SOp_MathOp::Or;
					if (!Compiler::IsBoolType(a.TypeID()))
					{
						static const u8	kZero[16] = {};
						mathOp = SOp_MathOp::CmpNe;
						second = NewConstant(a.TypeID(), kZero, 16);
					}
					op.m_Opcode = Opcode_MathOp;
					op.m_SubOp = mathOp;
					op.m_Aux = 0;
					if (!op.AppendOperand(second))
						_OutOfMemory();
				}
				else if (IsScalarReduction(f))
				{
					canonical = false;
					if (checkOnly)
						return false;
					// Adding, multiplying or taking the minimum or maximum over a single lane
					// gives that lane, so readers take the operand instead.
					KillInstruction(p, op.m_Operands[0]);
				}
			}
		}
		return canonical;
	}
}
