// The meta ops' entry points and the handler tables of the run loop.
//
// Every meta op is a class CMetaOp_<op> with five static entry points:
//   _ExecBytecode       the generic handler (batches above 7 elements)
//   _ExecBytecodeSmall  the small-batch handler (0 to 7 elements)
//   _AcceptsOperands    whether all its handlers, wide ones included, take an
//                       instruction's operand types, components and strides
//   _DecodeBytecode     decoding back into a generic descriptor
//   _BytecodeSize       the encoded length of a descriptor
// Decoding and sizes come from the layout table for every op
// (TMetaOpFrame). An op whose kernels are not written yet derives from
// TMetaOpUnbuilt: its handlers compute nothing, leave the result register as it
// was and return the instruction's length, which is what a handler does with
// an input it does not support.
//
// Adding an op's kernels: give its class below its own declaration (deriving
// from TMetaOpFrame), define the two handlers and the accept check (which
// must refuse whatever any of its handlers would not compute, so that the
// handlers' own checks never fire for a validated program) in
// src/ops/cbvm_meta_op_<op>.cpp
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
		// What each op's handlers take (FAcceptOperands, cbvm_bytecode.h); the
		// validator asks it for every instruction of a loaded or compiled program.
		extern const FAcceptOperands	kAcceptTable[kMetaOpCount];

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

		// Whether ld (`load`) or st may move register `word` through external
		// `external`: the register's type has a stream copier of the class and
		// stored size of the external's declared type, so that streams and
		// per-instance tables sized from the program's externals hold every
		// byte the copy touches.
		bool	RegisterFitsExternal(u32 word, u32 external, bool load, const SProgramLimits &limits);

		// The descriptor of an op that only the compile passes make (no IR form:
		// IR opcode 87): the meta op, the result and `count` operands. False when
		// the operand list cannot grow.
		inline bool	BuildPassDescriptor(SMetaOp_GenericDesc &out, u32 metaOp, Compiler::IR::CRegID result, const Compiler::IR::CRegID *operands, u32 count)
		{
			out.m_Op.Reset();
			out.m_MetaOp = metaOp;
			out.m_Op.m_Opcode = Compiler::IR::Opcode_Free;
			out.m_Op.m_Result = result;
			for (u32 i = 0; i < count; ++i)
			{
				if (!out.m_Op.AppendOperand(operands[i]))
					return false;
			}
			return true;
		}
	}

	//----------------------------------------------------------------------------
	// The 22 meta ops, in opcode order.

	// The profiler scope every generic handler opens around its work.
	#define QW_CBVM_EXEC_SCOPE(name)	QW_PROFILE_SCOPE_COLOR(name, 1.0f, 0.1f, 0.5f, 1.0f, 0)

	// ld, st, stz: the run's externals (cbvm_stream_copier.h copies them). An
	// external index at or above the binding count, a skip flag (bit 0 for ld,
	// bit 1 for st and stz) or, for st and stz, a binding of stride 0 makes the
	// op do nothing.
	// ld: n = the batch for a varying destination, else 1. An "Instance"
	// external with an instance slot reads element I (the bindings' instance
	// index) into every element, else element list[i] of the instance-index
	// binding's u32 list, else nothing; any other external is a stream copy at
	// the binding's stride.
	struct CMetaOp_ExternalLoad : CBVM::TMetaOpFrame<CBVM::MetaOp_Load>
	{
		static u32	_ExecBytecode(const CBytecodeExecContext &context, const u8 *instruction);
		static bool	_AcceptsOperands(const u8 *instruction, const CBVM::SProgramLimits &limits);
		static u32	_ExecBytecodeSmall(const CBytecodeExecContext &context, const u8 *instruction);
	};
	// st: n = the batch for "Instance" and "Stream" externals, else 1; a uniform
	// register is written into every element.
	struct CMetaOp_ExternalStore : CBVM::TMetaOpFrame<CBVM::MetaOp_Store>
	{
		static u32	_ExecBytecode(const CBytecodeExecContext &context, const u8 *instruction);
		static bool	_AcceptsOperands(const u8 *instruction, const CBVM::SProgramLimits &limits);
		static u32	_ExecBytecodeSmall(const CBytecodeExecContext &context, const u8 *instruction);
	};
	// stz: zeroes stride x n bytes (n as for st). One entry serves both tables.
	struct CMetaOp_ExternalClear : CBVM::TMetaOpFrame<CBVM::MetaOp_StoreZero>
	{
		static u32	_ExecBytecode(const CBytecodeExecContext &context, const u8 *instruction);
		static bool	_AcceptsOperands(const u8 *instruction, const CBVM::SProgramLimits &limits);
		// The small table holds the same entry.
		static constexpr u32	(&_ExecBytecodeSmall)(const CBytecodeExecContext &, const u8 *) = _ExecBytecode;
		// The slots a validated call instruction hands its stub, as _ExecBytecode
		// builds them (Compiler::AddCallSlot): the result view, the bound
		// object, then each argument.
		static u64	Slots(const u8 *instruction);
	};
	// cvt: every component into the result's type: float to int (truncating;
	// NaN and out of range give -2147483648), int to float (nearest), bool to
	// int or float (1 or 1.0 for any non-zero lane), ubyte to int; any other
	// pair writes nothing. Kernels in cbvm_convert_kernels.h.
	struct CMetaOp_TypeConverter : CBVM::TMetaOpFrame<CBVM::MetaOp_Convert>
	{
		static u32	_ExecBytecode(const CBytecodeExecContext &context, const u8 *instruction);
		static bool	_AcceptsOperands(const u8 *instruction, const CBVM::SProgramLimits &limits);
		static u32	_ExecBytecodeSmall(const CBytecodeExecContext &context, const u8 *instruction);
	};
	// vct: the sources' components in order fill the result's (bool, int or
	// float results only). Scalar streams interleave on the packed path; any
	// other layout goes lane by lane and counts one slow path. A source that is
	// the result itself is reported ("src[i] != evalInto") and read as is.
	struct CMetaOp_GenericNativeVectorConstructor : CBVM::TMetaOpFrame<CBVM::MetaOp_VectorConstructor>
	{
		static u32	_ExecBytecode(const CBytecodeExecContext &context, const u8 *instruction);
		static bool	_AcceptsOperands(const u8 *instruction, const CBVM::SProgramLimits &limits);
		static u32	_ExecBytecodeSmall(const CBytecodeExecContext &context, const u8 *instruction);
	};
	// swz: per result component a source component, 0, or one (1.0 for a float
	// source, all ones for bool, 1 otherwise). Each source element is read whole
	// before its lane is written, so the result may be the source.
	struct CMetaOp_VectorSwizzler : CBVM::TMetaOpFrame<CBVM::MetaOp_Swizzle>
	{
		static u32	_ExecBytecode(const CBytecodeExecContext &context, const u8 *instruction);
		static bool	_AcceptsOperands(const u8 *instruction, const CBVM::SProgramLimits &limits);
		static u32	_ExecBytecodeSmall(const CBytecodeExecContext &context, const u8 *instruction);
	};
	// vperm: result[k] = source[index[k]] per element. Indices past the last
	// component reduce alike on every path: AND 1 for two components, AND 3 for
	// four, and for three 0 is x, 1 is y and anything else z. A three-component
	// result must be 12 bytes wide (asserted).
	struct CMetaOp_VectorPermute : CBVM::TMetaOpFrame<CBVM::MetaOp_Permute>
	{
		static u32	_ExecBytecode(const CBytecodeExecContext &context, const u8 *instruction);
		static bool	_AcceptsOperands(const u8 *instruction, const CBVM::SProgramLimits &limits);
		static u32	_ExecBytecodeSmall(const CBytecodeExecContext &context, const u8 *instruction);
	};

	// dup: a 32-bit scalar repeated into every component of a 2-, 3- or
	// 4-component result (element sizes 8, 12, 16; any other writes nothing).
	// A uniform scalar under a varying result fills every element with it.
	// One kernel serves both tables; the generic entry adds its profiler scope.
	struct CMetaOp_Broadcast : CBVM::TMetaOpFrame<CBVM::MetaOp_Broadcast>
	{
		static u32	_ExecBytecode(const CBytecodeExecContext &context, const u8 *instruction);
		static bool	_AcceptsOperands(const u8 *instruction, const CBVM::SProgramLimits &limits);
		static u32	_ExecBytecodeSmall(const CBytecodeExecContext &context, const u8 *instruction);

		static bool	_BuildDescriptor(CBVM::SMetaOp_GenericDesc &out, Compiler::IR::CRegID result, Compiler::IR::CRegID source)
		{
			return CBVM::BuildPassDescriptor(out, CBVM::MetaOp_Broadcast, result, &source, 1);
		}
	};

	// mop (operator byte) and add, sub, mul, div: one of the 19 operators per
	// component, on bool, int, float and quaternion lanes (cbvm_math_operators.h).
	// The generic entries hand the batch to the integer kernel or the float
	// kernel table; the small ones compute element by element.
	#define QW_CBVM_ARITHMETIC_OP(cls, opcode)																\
		struct cls : CBVM::TMetaOpFrame<opcode>																\
		{																									\
			static u32	_ExecBytecode(const CBytecodeExecContext &context, const u8 *instruction);			\
			static bool	_AcceptsOperands(const u8 *instruction, const CBVM::SProgramLimits &limits);	\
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
	// nothing. The generic and small tables share one body (the generic entry
	// adds its scope). The wide entries (AVX and AVX2 tables, compiled for
	// their instruction set, called only when it is enabled) give the same
	// bits: the packed element-wise and transcendental layouts run on eight
	// lanes, everything else is the generic body.
	struct CMetaOp_MathFunction1 : CBVM::TMetaOpFrame<CBVM::MetaOp_Function1>
	{
		static u32	_ExecBytecode(const CBytecodeExecContext &context, const u8 *instruction);
		static bool	_AcceptsOperands(const u8 *instruction, const CBVM::SProgramLimits &limits);
		static u32	_ExecBytecodeSmall(const CBytecodeExecContext &context, const u8 *instruction);
		static u32	_ExecBytecode_AVX(const CBytecodeExecContext &context, const u8 *instruction);
		static u32	_ExecBytecode_AVX2(const CBytecodeExecContext &context, const u8 *instruction);
	};
	struct CMetaOp_MathFunction2 : CBVM::TMetaOpFrame<CBVM::MetaOp_Function2>
	{
		static u32	_ExecBytecode(const CBytecodeExecContext &context, const u8 *instruction);
		static bool	_AcceptsOperands(const u8 *instruction, const CBVM::SProgramLimits &limits);
		static u32	_ExecBytecodeSmall(const CBytecodeExecContext &context, const u8 *instruction);
		static u32	_ExecBytecode_AVX(const CBytecodeExecContext &context, const u8 *instruction);
		static u32	_ExecBytecode_AVX2(const CBytecodeExecContext &context, const u8 *instruction);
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
	#undef QW_CBVM_ARITHMETIC_OP
	// mfn3: lerp (floats), clamp and within (ints and floats). The wide entries
	// (AVX and AVX2 tables) run the float functions on eight lanes, same bits.
	struct CMetaOp_MathFunction3 : CBVM::TMetaOpFrame<CBVM::MetaOp_Function3>
	{
		static u32	_ExecBytecode(const CBytecodeExecContext &context, const u8 *instruction);
		static bool	_AcceptsOperands(const u8 *instruction, const CBVM::SProgramLimits &limits);
		static u32	_ExecBytecodeSmall(const CBytecodeExecContext &context, const u8 *instruction);
		static u32	_ExecBytecode_AVX(const CBytecodeExecContext &context, const u8 *instruction);
		static u32	_ExecBytecode_AVX2(const CBytecodeExecContext &context, const u8 *instruction);
	};
	// sel: ((true XOR false) AND mask) XOR false, bit by bit; a one-component
	// mask applies to every component of its element. Operand steps other than
	// 0 and the natural one take the element-by-element path, reported once per
	// shape ("CBVM: select(V3,V3,V1): unoptimal path: bad strides"...) and
	// counted once per call.
	struct CMetaOp_Select : CBVM::TMetaOpFrame<CBVM::MetaOp_Select>
	{
		static u32	_ExecBytecode(const CBytecodeExecContext &context, const u8 *instruction);
		static bool	_AcceptsOperands(const u8 *instruction, const CBVM::SProgramLimits &limits);
		static u32	_ExecBytecodeSmall(const CBytecodeExecContext &context, const u8 *instruction);
	};
	// call: one call of the linked native function through its call stub,
	// stub(list, pointer count, user data, result pointer), for one element or,
	// with call flag bit 3, for the whole batch (c elements). The list holds, in
	// order and only when present: the result view (call flag bit 2), the
	// object handle (the 8 bytes at the data of the object external's binding),
	// then one slot per argument: a view {storage, c, element size or 0 for a
	// uniform register} (argument flag bit 0), the storage address (flag bit 2
	// or an element above 8 bytes), or the 8 bytes at the storage (by value).
	// Without bit 2 the result pointer is the result register's storage (null
	// without a result). A null stub or user data, or an object index at or
	// above the binding count, calls nothing.
	struct CMetaOp_FunctionCall : CBVM::TMetaOpFrame<CBVM::MetaOp_Call>
	{
		static constexpr u32	kMaxCallArgs = CBVM::kMaxCallArgs;

		enum : u32
		{
			CallFlag_Batch = 1u << 1,		// the IR call's batch flag
			CallFlag_ResultView = 1u << 2,
			CallFlag_BatchCount = 1u << 3,	// views carry the batch count
			ArgFlag_View = 1u << 0,
			ArgFlag_Varying = 1u << 1,
			ArgFlag_ByAddress = 1u << 2,
		};

		// The stub's signature; the list has at most kMaxCallArgs + 2 slots.
		typedef void	(*FCallStub)(void *const *list, u32 count, void *userData, void *result);

		// A view record handed to a native function: the kernel's untyped
		// strided view (data, count, byte stride).
		typedef Flarewisp::SStridedMemoryViewRawStorage	SStridedMemoryViewRawStorage;
		static_assert(sizeof(SStridedMemoryViewRawStorage) == sizeof(TStridedMemoryView<u8>));

		static u32	_ExecBytecode(const CBytecodeExecContext &context, const u8 *instruction);
		static bool	_AcceptsOperands(const u8 *instruction, const CBVM::SProgramLimits &limits);
		// The small table holds the same entry.
		static constexpr u32	(&_ExecBytecodeSmall)(const CBytecodeExecContext &, const u8 *) = _ExecBytecode;
		// The slots a validated call instruction hands its stub, as _ExecBytecode
		// builds them (Compiler::AddCallSlot): the result view, the bound
		// object, then each argument.
		static u64	Slots(const u8 *instruction);

		// What the encoding step writes. Call flags: the IR call's batch flag
		// (bit 1), a result through a view (bit 2), and the batch count in the
		// views (bit 3) when the IR call is batched or an argument is varying.
		// Argument flags: the view bit (bit 0) as the declaration asks, then bit 1
		// for a varying register, the element size in bits 3-7, and bit 2 (by
		// address) above 4 bytes unless the type is the class type; an absent
		// register keeps the view bit alone.
		static u8	CallFlags(bool irBatch, bool resultView, bool anyVaryingArgument);
		static u8	ArgumentFlags(u32 word, bool asView);
		// Writes the call of `desc` with `callFlags` in its flags byte (`asView`:
		// one entry per operand, null for none) and returns its length, 11 + 5 x
		// the argument count; 0 above 16 arguments.
		static u32	Encode(u8 *out, const CBVM::SMetaOp_GenericDesc &desc, u8 callFlags, const bool *asView);
	};

	// andn: first AND NOT second; orn: first OR NOT second, on the raw 32-bit
	// lanes of 1 to 4 components (the first source's type).
	struct CMetaOp_AndNot : CBVM::TMetaOpFrame<CBVM::MetaOp_AndNot>
	{
		static u32	_ExecBytecode(const CBytecodeExecContext &context, const u8 *instruction);
		static bool	_AcceptsOperands(const u8 *instruction, const CBVM::SProgramLimits &limits);
		static u32	_ExecBytecodeSmall(const CBytecodeExecContext &context, const u8 *instruction);

		static bool	_BuildDescriptor(CBVM::SMetaOp_GenericDesc &out, Compiler::IR::CRegID result, Compiler::IR::CRegID first, Compiler::IR::CRegID second)
		{
			const Compiler::IR::CRegID	operands[2] = { first, second };
			return CBVM::BuildPassDescriptor(out, CBVM::MetaOp_AndNot, result, operands, 2);
		}
	};
	struct CMetaOp_OrNot : CBVM::TMetaOpFrame<CBVM::MetaOp_OrNot>
	{
		static u32	_ExecBytecode(const CBytecodeExecContext &context, const u8 *instruction);
		static bool	_AcceptsOperands(const u8 *instruction, const CBVM::SProgramLimits &limits);
		static u32	_ExecBytecodeSmall(const CBytecodeExecContext &context, const u8 *instruction);

		static bool	_BuildDescriptor(CBVM::SMetaOp_GenericDesc &out, Compiler::IR::CRegID result, Compiler::IR::CRegID first, Compiler::IR::CRegID second)
		{
			const Compiler::IR::CRegID	operands[2] = { first, second };
			return CBVM::BuildPassDescriptor(out, CBVM::MetaOp_OrNot, result, operands, 2);
		}
	};
}
