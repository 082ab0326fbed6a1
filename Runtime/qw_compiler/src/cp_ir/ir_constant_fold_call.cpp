// Folding of calls: the external function's own folding callback.
#include "ir_constant_fold_internal.h"

namespace Flarewisp
{
	namespace Compiler
	{
		namespace IR
		{
			namespace Fold
			{
				CRegID	FoldFunctionCall(const SContext &ctx)
				{
					const SOp_Generic	&op = ctx.m_Op;
					const TMemoryView<const SCompilerIRExternalFunction>	functions = ctx.m_IR.ExternalFunctions();
					if (op.m_SubOp >= functions.Count())
						return CRegID();
					const SCompilerIRExternalFunction	&fn = functions[op.m_SubOp];
					FFoldCallback	callback = reinterpret_cast<FFoldCallback>(fn.m_Callbacks[0]);
					if (callback == nullptr)
						return CRegID();
					u32	out[4] = {};
					u32	outOperand = kInvalidIndex;
					if (!callback(ctx.m_IR, ctx.m_Options, op, ctx.m_Regs, ctx.m_Consts, ctx.m_Count, out, outOperand))
						return CRegID();
					CRegID	result;
					if (!op.m_Result.Valid())
						result = CRegID(u64(1) << CRegID::kTypeShift);	// "void" constant 0: the call goes away
					else if (outOperand == kInvalidIndex)
						result = MakeConstant(ctx, ctx.m_ResultType, out);
					else if (outOperand < ctx.m_Count)
						result = ctx.m_Regs[outOperand];
					++ctx.m_Stats[SOptimizerStats::ConstantFoldFullCall];
					return result;
				}
			}
		}
	}
}
