// mop of the AVX2 table: the AVX2 integer kernel and float table.
#define QW_CBVM_WIDE_TARGET			QW_TARGET_AVX2
#define QW_CBVM_WIDE_NS				WideAVX2
#define QW_CBVM_WIDE_AVX2			1
#define QW_CBVM_WIDE_FLOAT_TABLE	kMathOpFloatKernels_AVX2
#define QW_CBVM_WIDE_INT_KERNEL		ExecOperatorInt_AVX2
#include "cbvm_meta_op_math_operator.impl"

namespace Flarewisp
{
	u32		CBVM::ExecMathOperator_AVX2(const CBytecodeExecContext &context, const u8 *instruction)
	{
		QW_CBVM_EXEC_SCOPE("_ExecBytecode_AVX2");
		WideAVX2::ExecMathOperatorWide(context, instruction, 2, instruction[1], &CMetaOp_MathOperator::_ExecBytecodeSmall);
		return 14;
	}
}
