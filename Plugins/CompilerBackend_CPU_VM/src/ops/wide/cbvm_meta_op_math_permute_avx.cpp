// vperm of the AVX table.
#define QW_CBVM_WIDE_TARGET	QW_TARGET_AVX
#define QW_CBVM_WIDE_NS		WideAVX
#define QW_CBVM_WIDE_AVX2	0
#include "cbvm_meta_op_math_permute.impl"

namespace Flarewisp
{
	u32		CBVM::ExecPermute_AVX(const CBytecodeExecContext &context, const u8 *instruction)
	{
		QW_CBVM_EXEC_SCOPE("_ExecBytecode_AVX");
		// The instruction size is the one ExecPermuteWide returns, not a constant as in the add
		// and mul handlers.
		return WideAVX::ExecPermuteWide(context, instruction);
	}
}
