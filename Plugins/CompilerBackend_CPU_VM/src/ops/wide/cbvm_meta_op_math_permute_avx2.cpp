// vperm of the AVX2 table.
#define QW_CBVM_WIDE_TARGET	QW_TARGET_AVX2
// A namespace other than the AVX unit's WideAVX keeps the two builds of the same .impl apart by
// name.
#define QW_CBVM_WIDE_NS		WideAVX2
#define QW_CBVM_WIDE_AVX2	1
#include "cbvm_meta_op_math_permute.impl"

namespace Flarewisp
{
	u32		CBVM::ExecPermute_AVX2(const CBytecodeExecContext &context, const u8 *instruction)
	{
		QW_CBVM_EXEC_SCOPE("_ExecBytecode_AVX2");
		return WideAVX2::ExecPermuteWide(context, instruction);
	}
}
