#include "cbvm_meta_ops.h"

namespace Flarewisp
{
	namespace CBVM
	{
		// The run loop's four tables. A wide column names the generic entry
		// until the op has a wide handler of its own; stz, vct, swz and call keep
		// their generic handler in every table, ld has a wide one in AVX2 only.
		#define QW_CBVM_OPS(X)																											\
			X(CMetaOp_ExternalLoad,	CMetaOp_ExternalLoad::_ExecBytecode,	CMetaOp_ExternalLoad::_ExecBytecode)						\
			X(CMetaOp_ExternalStore,	CMetaOp_ExternalStore::_ExecBytecode,	CMetaOp_ExternalStore::_ExecBytecode)					\
			X(CMetaOp_ExternalClear,	CMetaOp_ExternalClear::_ExecBytecode,	CMetaOp_ExternalClear::_ExecBytecode)					\
			X(CMetaOp_TypeConverter,	CMetaOp_TypeConverter::_ExecBytecode,	CMetaOp_TypeConverter::_ExecBytecode)					\
			X(CMetaOp_GenericNativeVectorConstructor,	CMetaOp_GenericNativeVectorConstructor::_ExecBytecode,	CMetaOp_GenericNativeVectorConstructor::_ExecBytecode)	\
			X(CMetaOp_VectorSwizzler,	CMetaOp_VectorSwizzler::_ExecBytecode,	CMetaOp_VectorSwizzler::_ExecBytecode)					\
			X(CMetaOp_VectorPermute,	CMetaOp_VectorPermute::_ExecBytecode,	CMetaOp_VectorPermute::_ExecBytecode)					\
			X(CMetaOp_Broadcast,		CMetaOp_Broadcast::_ExecBytecode,		CMetaOp_Broadcast::_ExecBytecode)						\
			X(CMetaOp_MathOperator,		CMetaOp_MathOperator::_ExecBytecode,	CMetaOp_MathOperator::_ExecBytecode)					\
			X(CMetaOp_Add,				CMetaOp_Add::_ExecBytecode,				CMetaOp_Add::_ExecBytecode)								\
			X(CMetaOp_Sub,				CMetaOp_Sub::_ExecBytecode,				CMetaOp_Sub::_ExecBytecode)								\
			X(CMetaOp_Mul,				CMetaOp_Mul::_ExecBytecode,				CMetaOp_Mul::_ExecBytecode)								\
			X(CMetaOp_Div,				CMetaOp_Div::_ExecBytecode,				CMetaOp_Div::_ExecBytecode)								\
			X(CMetaOp_MultiplyAdd,		CMetaOp_MultiplyAdd::_ExecBytecode,		CMetaOp_MultiplyAdd::_ExecBytecode)						\
			X(CMetaOp_IntegerDivisionMI,	CMetaOp_IntegerDivisionMI::_ExecBytecode,	CMetaOp_IntegerDivisionMI::_ExecBytecode)		\
			X(CMetaOp_MathFunction1,	CMetaOp_MathFunction1::_ExecBytecode_AVX,	CMetaOp_MathFunction1::_ExecBytecode_AVX2)					\
			X(CMetaOp_MathFunction2,	CMetaOp_MathFunction2::_ExecBytecode_AVX,	CMetaOp_MathFunction2::_ExecBytecode_AVX2)					\
			X(CMetaOp_MathFunction3,	CMetaOp_MathFunction3::_ExecBytecode_AVX,	CMetaOp_MathFunction3::_ExecBytecode_AVX2)					\
			X(CMetaOp_Select,			CMetaOp_Select::_ExecBytecode,			CMetaOp_Select::_ExecBytecode)							\
			X(CMetaOp_FunctionCall,		CMetaOp_FunctionCall::_ExecBytecode,	CMetaOp_FunctionCall::_ExecBytecode)					\
			X(CMetaOp_AndNot,			CMetaOp_AndNot::_ExecBytecode,			CMetaOp_AndNot::_ExecBytecode)							\
			X(CMetaOp_OrNot,			CMetaOp_OrNot::_ExecBytecode,			CMetaOp_OrNot::_ExecBytecode)

		#define QW_CBVM_GENERIC(op, avx, avx2)	&op::_ExecBytecode,
		#define QW_CBVM_SMALL(op, avx, avx2)	&op::_ExecBytecodeSmall,
		#define QW_CBVM_AVX(op, avx, avx2)		&avx,
		#define QW_CBVM_AVX2(op, avx, avx2)		&avx2,
		#define QW_CBVM_DECODE(op, avx, avx2)	&op::_DecodeBytecode,
		#define QW_CBVM_SIZE(op, avx, avx2)		&op::_BytecodeSize,

		const FExecBytecode		kExecTable_Generic[kMetaOpCount] = { QW_CBVM_OPS(QW_CBVM_GENERIC) };
		const FExecBytecode		kExecTable_Small[kMetaOpCount] = { QW_CBVM_OPS(QW_CBVM_SMALL) };
		const FExecBytecode		kExecTable_AVX[kMetaOpCount] = { QW_CBVM_OPS(QW_CBVM_AVX) };
		const FExecBytecode		kExecTable_AVX2[kMetaOpCount] = { QW_CBVM_OPS(QW_CBVM_AVX2) };
		const FDecodeBytecode	kDecodeTable[kMetaOpCount] = { QW_CBVM_OPS(QW_CBVM_DECODE) };
		const FBytecodeSize		kSizeTable[kMetaOpCount] = { QW_CBVM_OPS(QW_CBVM_SIZE) };

		#undef QW_CBVM_GENERIC
		#undef QW_CBVM_SMALL
		#undef QW_CBVM_AVX
		#undef QW_CBVM_AVX2
		#undef QW_CBVM_DECODE
		#undef QW_CBVM_SIZE
		#undef QW_CBVM_OPS

		static_assert(sizeof(kExecTable_Generic) / sizeof(kExecTable_Generic[0]) == kMetaOpCount);
	}
}
