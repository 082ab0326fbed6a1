// madd of both wide tables.
#define QW_CBVM_WIDE_TARGET	QW_TARGET_AVX
#define QW_CBVM_WIDE_NS		WideAVX
#include "cbvm_meta_op_math_madd.impl"

namespace Flarewisp
{
	u32		CBVM::ExecMultiplyAdd_AVX(const CBytecodeExecContext &context, const u8 *instruction)
	{
		QW_CBVM_EXEC_SCOPE("_ExecBytecode_AVX");
		WideAVX::ExecMaddWide(context, instruction);
		// The size does not depend on ExecMaddWide: 17 is returned for every type and element
		// count.
		return 17;
	}
}
