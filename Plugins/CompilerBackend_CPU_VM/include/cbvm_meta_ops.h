// The meta ops' entry points and the handler tables of the run loop.
//
// Every meta op is a class CMetaOp_<op> with four static entry points:
//   _ExecBytecode       the generic handler (batches above 7 elements)
//   _ExecBytecodeSmall  the small-batch handler (0 to 7 elements)
//   _DecodeBytecode     decoding back into a generic descriptor
//   _BytecodeSize       the encoded length of a descriptor
// Decoding and sizes come from the layout table for every op
// (TMetaOpFrame). An op whose kernels are not written yet derives from
// TMetaOpUnbuilt: its handlers compute nothing, leave the result register as it
// was and return the instruction's length, which is what a handler does with
// an input it does not support.
//
// Adding an op's kernels: give its class below its own declaration (deriving
// from TMetaOpFrame), define the two handlers in src/ops/cbvm_meta_op_<op>.cpp
// and list the file in src/ops/sources.cmake. The tables in
// src/ops/cbvm_meta_op_tables.cpp take the class's entries by name, so they
// change only for the wide tables: the AVX and AVX2 columns name the generic
// entry until an op gets its wide handler (file cbvm_meta_op_<op>_avx.cpp,
// compiled for that instruction set).
#pragma once

#include "kr_types.h"
#include "kr_profiler.h"
#include "kr_profiler_scope.h"

#include "cbvm_bytecode.h"
#include "cbvm_meta_op_desc.h"
#include "cbvm_exec.h"

#include "cp_ir_ops.h"

namespace Flarewisp
{
	namespace CBVM
	{
		typedef u32		(*FDecodeBytecode)(const u8 *instruction, SMetaOp_GenericDesc &out, SMetaOp_Header &header);
		typedef u32		(*FBytecodeSize)(const SMetaOp_GenericDesc &desc);

		// Indexed by opcode - 105.
		extern const FExecBytecode		kExecTable_Generic[kMetaOpCount];
		extern const FExecBytecode		kExecTable_Small[kMetaOpCount];
		extern const FExecBytecode		kExecTable_AVX[kMetaOpCount];
		extern const FExecBytecode		kExecTable_AVX2[kMetaOpCount];
		extern const FDecodeBytecode	kDecodeTable[kMetaOpCount];
		extern const FBytecodeSize		kSizeTable[kMetaOpCount];

		template<u32 _Opcode>
		struct TMetaOpFrame
		{
			static constexpr u32	kOpcode = _Opcode;

			static u32	_DecodeBytecode(const u8 *instruction, SMetaOp_GenericDesc &out, SMetaOp_Header &header) { return DecodeInstruction(instruction, out, header); }
			static u32	_BytecodeSize(const SMetaOp_GenericDesc &desc) { return EncodedLength(_Opcode, desc.OperandCount()); }
		};

		template<u32 _Opcode>
		struct TMetaOpUnbuilt : TMetaOpFrame<_Opcode>
		{
			static u32	_ExecBytecode(const CBytecodeExecContext &, const u8 *instruction) { return TrustedInstructionLength(instruction); }
			static u32	_ExecBytecodeSmall(const CBytecodeExecContext &, const u8 *instruction) { return TrustedInstructionLength(instruction); }
		};

		// Operand helpers shared by the handlers.
		// Byte step of an operand: its element size when varying, else 0.
		inline u32	OperandStride(u32 word) { return RegIsVarying(word) ? kTypeElementSize[RegTypeRow(word)] : 0u; }
		// One more slow path taken on this thread. Relaxed atomic: without the
		// per-thread table every thread shares one fallback record.
		inline void	CountSlowPath() { __atomic_add_fetch(&Profiler::ThreadCounters()->m_Counter0, 1u, __ATOMIC_RELAXED); }
	}

	//----------------------------------------------------------------------------
	// The 22 meta ops, in opcode order.

	// The profiler scope every generic handler opens around its work.
	#define QW_CBVM_EXEC_SCOPE(name)	QW_PROFILE_SCOPE_COLOR(name, 1.0f, 0.1f, 0.5f, 1.0f, 0)

	struct CMetaOp_ExternalLoad : CBVM::TMetaOpUnbuilt<CBVM::MetaOp_Load> {};
	struct CMetaOp_ExternalStore : CBVM::TMetaOpUnbuilt<CBVM::MetaOp_Store> {};
	struct CMetaOp_ExternalClear : CBVM::TMetaOpUnbuilt<CBVM::MetaOp_StoreZero> {};
	struct CMetaOp_TypeConverter : CBVM::TMetaOpUnbuilt<CBVM::MetaOp_Convert> {};
	struct CMetaOp_GenericNativeVectorConstructor : CBVM::TMetaOpUnbuilt<CBVM::MetaOp_VectorConstructor> {};
	struct CMetaOp_VectorSwizzler : CBVM::TMetaOpUnbuilt<CBVM::MetaOp_Swizzle> {};
	struct CMetaOp_VectorPermute : CBVM::TMetaOpUnbuilt<CBVM::MetaOp_Permute> {};

	// dup: a 32-bit scalar repeated into every component of a 2-, 3- or
	// 4-component result (element sizes 8, 12, 16; any other writes nothing).
	// One kernel serves both tables; the generic entry adds its profiler scope.
	struct CMetaOp_Broadcast : CBVM::TMetaOpFrame<CBVM::MetaOp_Broadcast>
	{
		static u32	_ExecBytecode(const CBytecodeExecContext &context, const u8 *instruction);
		static u32	_ExecBytecodeSmall(const CBytecodeExecContext &context, const u8 *instruction);
	};

	// mop (operator byte) and add, sub, mul, div: one of the 19 operators per
	// component, on bool, int, float and quaternion lanes (cbvm_math_operators.h).
	// The generic entries hand the batch to the integer kernel or the float
	// kernel table; the small ones compute element by element.
	#define QW_CBVM_ARITHMETIC_OP(cls, opcode)																\
		struct cls : CBVM::TMetaOpFrame<opcode>																\
		{																									\
			static u32	_ExecBytecode(const CBytecodeExecContext &context, const u8 *instruction);			\
			static u32	_ExecBytecodeSmall(const CBytecodeExecContext &context, const u8 *instruction);		\
		};
	QW_CBVM_ARITHMETIC_OP(CMetaOp_MathOperator, CBVM::MetaOp_MathOp)
	QW_CBVM_ARITHMETIC_OP(CMetaOp_Add, CBVM::MetaOp_Add)
	QW_CBVM_ARITHMETIC_OP(CMetaOp_Sub, CBVM::MetaOp_Sub)
	QW_CBVM_ARITHMETIC_OP(CMetaOp_Mul, CBVM::MetaOp_Mul)
	QW_CBVM_ARITHMETIC_OP(CMetaOp_Div, CBVM::MetaOp_Div)
	// madd: a x b + c, two roundings on floats, wrapping on ints.
	QW_CBVM_ARITHMETIC_OP(CMetaOp_MultiplyAdd, CBVM::MetaOp_MulAdd)
	// idivmi: int division by a constant through its magic multiplier and shift.
	QW_CBVM_ARITHMETIC_OP(CMetaOp_IntegerDivisionMI, CBVM::MetaOp_IDivMI)
	// mfn1 / mfn2: one of the 59 math functions over a batch, dispatched once
	// per instruction by source type and function id; unsupported pairs write
	// nothing. Both tables share one body (the generic entry adds its scope).
	struct CMetaOp_MathFunction1 : CBVM::TMetaOpFrame<CBVM::MetaOp_Function1>
	{
		static u32	_ExecBytecode(const CBytecodeExecContext &context, const u8 *instruction);
		static u32	_ExecBytecodeSmall(const CBytecodeExecContext &context, const u8 *instruction);
	};
	struct CMetaOp_MathFunction2 : CBVM::TMetaOpFrame<CBVM::MetaOp_Function2>
	{
		static u32	_ExecBytecode(const CBytecodeExecContext &context, const u8 *instruction);
		static u32	_ExecBytecodeSmall(const CBytecodeExecContext &context, const u8 *instruction);
	};

	namespace CBVM
	{
		// The bodies of both tables' entries: the batch of the evaluation cache.
		void	ExecFunction_1(const SEvaluationCache &cache, const u8 *instruction);
		void	ExecFunction_2(const SEvaluationCache &cache, const u8 *instruction);
		// The compile side of an IR maths-function op: its IR encoding with the
		// opcode turned into mfn1 (from 82) or mfn2; returns the length, 10 or 14.
		u32		EmitMathFunctionOp(u8 *out, const Compiler::IR::SOp_MathFunc &op);
	}
	// mfn3: lerp (floats), clamp and within (ints and floats).
	QW_CBVM_ARITHMETIC_OP(CMetaOp_MathFunction3, CBVM::MetaOp_Function3)
	#undef QW_CBVM_ARITHMETIC_OP
	struct CMetaOp_Select : CBVM::TMetaOpUnbuilt<CBVM::MetaOp_Select> {};
	struct CMetaOp_FunctionCall : CBVM::TMetaOpUnbuilt<CBVM::MetaOp_Call>
	{
		static constexpr u32	kMaxCallArgs = CBVM::kMaxCallArgs;
	};
	struct CMetaOp_AndNot : CBVM::TMetaOpUnbuilt<CBVM::MetaOp_AndNot> {};
	struct CMetaOp_OrNot : CBVM::TMetaOpUnbuilt<CBVM::MetaOp_OrNot> {};
}
