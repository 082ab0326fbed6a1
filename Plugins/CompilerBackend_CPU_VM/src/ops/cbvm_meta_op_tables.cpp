/*
 * Expands one op list into parallel arrays of function pointers, so that a single index finds an
 * op's handlers, decoder, size and operand check. Each row gives the op class, then its AVX and
 * AVX2 handlers; a small selector macro picks one item per row, and each array is one expansion of
 * the list. The row order is therefore the index in every array: CMetaOp_Select sits at 18 in all
 * of them. Moving or inserting a row shifts every table together.
 */
#include "cbvm_meta_ops.h"
#include "wide/cbvm_wide_handlers.h"

namespace Flarewisp
{
	namespace CBVM
	{
		// The run loop's four tables. A wide column names the generic entry
		// until the op has a wide handler of its own; stz, vct, swz and call keep
		// their generic handler in every table, ld has a wide one in AVX2 only.
		#define QW_CBVM_OPS(X)																											\
			X(CMetaOp_ExternalLoad,	CMetaOp_ExternalLoad::_ExecBytecode,	ExecLoad_AVX2)						\
			X(CMetaOp_ExternalStore,	ExecStore_AVX,	ExecStore_AVX)					\
			X(CMetaOp_ExternalClear,	CMetaOp_ExternalClear::_ExecBytecode,	CMetaOp_ExternalClear::_ExecBytecode)					\
			X(CMetaOp_TypeConverter,	ExecConvert_AVX,	ExecConvert_AVX)					\
			X(CMetaOp_GenericNativeVectorConstructor,	CMetaOp_GenericNativeVectorConstructor::_ExecBytecode,	CMetaOp_GenericNativeVectorConstructor::_ExecBytecode)	\
			X(CMetaOp_VectorSwizzler,	CMetaOp_VectorSwizzler::_ExecBytecode,	CMetaOp_VectorSwizzler::_ExecBytecode)					\
			X(CMetaOp_VectorPermute,	ExecPermute_AVX,	ExecPermute_AVX2)					\
			X(CMetaOp_Broadcast,		ExecBroadcast_AVX,		ExecBroadcast_AVX)						\
			X(CMetaOp_MathOperator,		ExecMathOperator_AVX,	ExecMathOperator_AVX2)					\
			X(CMetaOp_Add,				ExecAdd_AVX,				ExecAdd_AVX)								\
			X(CMetaOp_Sub,				ExecSub_AVX,				ExecSub_AVX)								\
			X(CMetaOp_Mul,				ExecMul_AVX,				ExecMul_AVX)								\
			X(CMetaOp_Div,				ExecDiv_AVX,				ExecDiv_AVX)								\
			X(CMetaOp_MultiplyAdd,		ExecMultiplyAdd_AVX,		ExecMultiplyAdd_AVX)						\
			X(CMetaOp_IntegerDivisionMI,	ExecIntegerDivisionMI_AVX,	ExecIntegerDivisionMI_AVX)		\
			X(CMetaOp_MathFunction1,	CMetaOp_MathFunction1::_ExecBytecode_AVX,	CMetaOp_MathFunction1::_ExecBytecode_AVX2)					\
			X(CMetaOp_MathFunction2,	CMetaOp_MathFunction2::_ExecBytecode_AVX,	CMetaOp_MathFunction2::_ExecBytecode_AVX2)					\
			X(CMetaOp_MathFunction3,	CMetaOp_MathFunction3::_ExecBytecode_AVX,	CMetaOp_MathFunction3::_ExecBytecode_AVX2)					\
			X(CMetaOp_Select,			ExecSelect_AVX,			ExecSelect_AVX)							\
			X(CMetaOp_FunctionCall,		CMetaOp_FunctionCall::_ExecBytecode,	CMetaOp_FunctionCall::_ExecBytecode)					\
			X(CMetaOp_AndNot,			ExecAndNot_AVX,			ExecAndNot_AVX)							\
			X(CMetaOp_OrNot,			ExecOrNot_AVX,			ExecOrNot_AVX)

		// Ignores both wide columns; the trailing comma separates the initialisers, so the list
		// can be pasted between braces.
		#define QW_CBVM_GENERIC(op, avx, avx2)	&op::_ExecBytecode,
		// For ops defined through QW_CBVM_DEFINE_HANDLERS this entry runs the same kernel as the
		// generic one, but without the profiler scope.
		#define QW_CBVM_SMALL(op, avx, avx2)	&op::_ExecBytecodeSmall,
		// The column is pasted as written, so a row may name a free function or a class-qualified
		// static one.
		#define QW_CBVM_AVX(op, avx, avx2)		&avx,
		#define QW_CBVM_AVX2(op, avx, avx2)		&avx2,
		#define QW_CBVM_DECODE(op, avx, avx2)	&op::_DecodeBytecode,
		#define QW_CBVM_SIZE(op, avx, avx2)		&op::_BytecodeSize,
		#define QW_CBVM_ACCEPT(op, avx, avx2)	&op::_AcceptsOperands,

		// More rows than kMetaOpCount would not compile; fewer would leave null pointers at the
		// end.
		const FExecBytecode		kExecTable_Generic[kMetaOpCount] = { QW_CBVM_OPS(QW_CBVM_GENERIC) };
		const FExecBytecode		kExecTable_Small[kMetaOpCount] = { QW_CBVM_OPS(QW_CBVM_SMALL) };
		const FExecBytecode		kExecTable_AVX[kMetaOpCount] = { QW_CBVM_OPS(QW_CBVM_AVX) };
		const FExecBytecode		kExecTable_AVX2[kMetaOpCount] = { QW_CBVM_OPS(QW_CBVM_AVX2) };
		const FDecodeBytecode	kDecodeTable[kMetaOpCount] = { QW_CBVM_OPS(QW_CBVM_DECODE) };
		const FBytecodeSize		kSizeTable[kMetaOpCount] = { QW_CBVM_OPS(QW_CBVM_SIZE) };
		// These checks can be stricter than the handlers: the converter's refuses differing
		// component counts, which ExecConvertWith does not compare.
		const FAcceptOperands	kAcceptTable[kMetaOpCount] = { QW_CBVM_OPS(QW_CBVM_ACCEPT) };

		#undef QW_CBVM_GENERIC
		#undef QW_CBVM_SMALL
		#undef QW_CBVM_AVX
		#undef QW_CBVM_AVX2
		#undef QW_CBVM_DECODE
		#undef QW_CBVM_SIZE
		#undef QW_CBVM_ACCEPT
		#undef QW_CBVM_OPS

		static_assert(sizeof(kExecTable_Generic) / sizeof(kExecTable_Generic[0]) == kMetaOpCount);
	}
}
