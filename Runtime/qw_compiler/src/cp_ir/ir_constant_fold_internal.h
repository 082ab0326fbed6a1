// Shared pieces of the folding evaluators (one source file per op group).
#pragma once

#include "cp_ir_constant_fold.h"
#include "cp_ir_scalar_rules.h"
#include "cp_value_types.h"

namespace Flarewisp
{
	namespace Compiler
	{
		namespace IR
		{
			namespace Fold
			{
				struct SContext
				{
					CCompilerIR							&m_IR;
					const SIROptimizerOptions			&m_Options;
					SOptimizerStats						&m_Stats;
					const SOp_Generic					&m_Op;
					const CRegID						*m_Regs;
					const SCompilerIRConstant *const	*m_Consts;
					u32									m_Count;
					bool								m_AllConstant;
					s32									m_ResultType;

					const u32	*Lanes(u32 i) const { return m_Consts[i]->m_Lanes; }
					bool		IsConst(u32 i) const { return i < m_Count && m_Consts[i] != nullptr; }
					s32			TypeOf(u32 i) const { return i < m_Count && m_Regs[i].Valid() ? m_Regs[i].TypeID() : s32(BaseType_Void); }
					u32			Tolerance() const { return m_Options.m_FloatTolerance; }
				};

				// A type whose lanes are 32-bit (bool masks, 32-bit integers, floats,
				// quaternion) with one to four of them.
				bool	IsFoldableType(s32 type);
				// A pool constant of the type from four lanes; none on failure.
				CRegID	MakeConstant(const SContext &ctx, s32 type, const u32 lanes[4]);
				CRegID	MakeZero(const SContext &ctx);
				// Operand i as the result when its type is the result's.
				CRegID	Operand(const SContext &ctx, u32 i);
				// Constant operand i as the result, re-made in the result type when its
				// own type differs.
				CRegID	ConstantOperand(const SContext &ctx, u32 i);
				// Every lane satisfies the test.
				template<typename _Test>
				bool	AllLanes(const u32 *lanes, _Test test)
				{
					for (u32 i = 0; i < 4; ++i)
					{
						if (!test(lanes[i]))
							return false;
					}
					return true;
				}
				bool	SameRegister(CRegID a, CRegID b);

				CRegID	FoldMathOp(const SContext &ctx);
				CRegID	FoldMathFunc(const SContext &ctx);
				CRegID	FoldMathFunc3(const SContext &ctx);
				CRegID	FoldFunctionCall(const SContext &ctx);
			}
		}
	}
}
