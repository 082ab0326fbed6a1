// mop, add, sub, mul and div of the AVX table (add..div serve the AVX2 table
// too).
#define QW_CBVM_WIDE_TARGET			QW_TARGET_AVX
#define QW_CBVM_WIDE_NS				WideAVX
// These settings must precede the include, because the shared .impl is compiled as text with
// whatever they hold at that point.
#define QW_CBVM_WIDE_AVX2			0
#define QW_CBVM_WIDE_FLOAT_TABLE	kMathOpFloatKernels_AVX
#define QW_CBVM_WIDE_INT_KERNEL		ExecOperatorInt_AVX
#include "cbvm_meta_op_math_operator.impl"

namespace Flarewisp
{
	typedef Compiler::IR::SOp_MathOp	MathOp;

	u32		CBVM::ExecMathOperator_AVX(const CBytecodeExecContext &context, const u8 *instruction)
	{
		QW_CBVM_EXEC_SCOPE("_ExecBytecode_AVX");
		// The operator is read from byte 1, so the operands start at byte 2 and the instruction is
		// 14 bytes long.
		WideAVX::ExecMathOperatorWide(context, instruction, 2, instruction[1], &CMetaOp_MathOperator::_ExecBytecodeSmall);
		return 14;
	}

	// Here the operator is fixed by the handler, so no operator byte is read: operands start at
	// byte 1 and the size drops to 13.
	#define QW_CBVM_FIXED_OPERATOR(name, cls, op, scope)													\
		u32		CBVM::name(const CBytecodeExecContext &context, const u8 *instruction)					\
		{																								\
			QW_CBVM_EXEC_SCOPE(scope);																	\
			WideAVX::ExecMathOperatorWide(context, instruction, 1, op, &cls::_ExecBytecodeSmall);		\
			return 13;																					\
		}

	QW_CBVM_FIXED_OPERATOR(ExecAdd_AVX, CMetaOp_Add, MathOp::Add, "_ExecBytecode_Add_AVX")
	QW_CBVM_FIXED_OPERATOR(ExecSub_AVX, CMetaOp_Sub, MathOp::Sub, "_ExecBytecode_Sub_AVX")
	QW_CBVM_FIXED_OPERATOR(ExecMul_AVX, CMetaOp_Mul, MathOp::Mul, "_ExecBytecode_Mul_AVX")
	QW_CBVM_FIXED_OPERATOR(ExecDiv_AVX, CMetaOp_Div, MathOp::Div, "_ExecBytecode_Div_AVX")

	#undef QW_CBVM_FIXED_OPERATOR
}
