// The CPU VM's bytecode: the 22 meta ops, the register word, the element size
// of each register type and the one layout table from which every reader and
// writer of instructions works.
//
// A bytecode is instructions laid end to end: no header, no padding, no jumps.
// Each instruction is its opcode byte (105..126) followed by its fields,
// little-endian and unaligned:
//
//   105 ld      7   dst, ext                    116 mul     13  dst, a, b
//   106 st      7   src, ext                    117 div     13  dst, a, b
//   107 stz     3   ext                         118 madd    17  dst, a, b, c
//   108 cvt     9   dst, src                    119 idivmi  21  dst, a, b, c, d
//   109 vct  6+4n   u8 n-1, dst, n srcs         120 mfn1    10  u8 fn, dst, a
//   110 swz     12  u8 index, u8 sel, u8 sel/idx, dst, src
//   111 vperm   13  dst, values, permutation    121 mfn2    14  u8 fn, dst, a, b
//   112 dup     9   dst, scalar src             122 mfn3    18  u8 fn, dst, a, b, c
//   113 mop     14  u8 operator, dst, a, b      123 sel     17  dst, a, b, c
//   114 add     13  dst, a, b                   124 call 11+5n  u8 flags, ext object,
//   115 sub     13  dst, a, b                           u16 slot, u8 n, result, n x (u8 flags, reg)
//   125 andn    13  dst, a, b                   126 orn     13  dst, a, b
//
// "ext" is a u16 external index read sign-extended (0xFFFF is -1). A vct whose
// count byte is above 3 is 6 bytes long with no sources (the validator refuses
// it). A register word: bits 0-20 index, 21-22 class (0 cr constant, 1 vr
// uniform, 2 ir and 3 sr varying), 24-29 type row (IR type id + 1); the word
// 0xFFFFFFFF is no register.
//
// kMetaOpLayouts is the single description of these layouts: lengths, sizes
// for the encoder, decode-back into generic form, the validator of loaded
// programs and the lengths that handlers return all read it.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"
#include "kr_string.h"

#include "cp_ir_function.h"

namespace Flarewisp
{
	struct SRuntimeExternal;

	namespace CBVM
	{
		enum EMetaOp : u32
		{
			MetaOp_Load = 105,			// ld
			MetaOp_Store,				// st
			MetaOp_StoreZero,			// stz
			MetaOp_Convert,				// cvt
			MetaOp_VectorConstructor,	// vct
			MetaOp_Swizzle,				// swz
			MetaOp_Permute,				// vperm
			MetaOp_Broadcast,			// dup
			MetaOp_MathOp,				// mop
			MetaOp_Add,
			MetaOp_Sub,
			MetaOp_Mul,
			MetaOp_Div,
			MetaOp_MulAdd,				// madd
			MetaOp_IDivMI,				// idivmi
			MetaOp_Function1,			// mfn1
			MetaOp_Function2,			// mfn2
			MetaOp_Function3,			// mfn3
			MetaOp_Select,				// sel
			MetaOp_Call,				// call
			MetaOp_AndNot,				// andn
			MetaOp_OrNot,				// orn

			kMetaOp_First = MetaOp_Load,
			kMetaOp_Last = MetaOp_OrNot,
			kMetaOpCount = kMetaOp_Last - kMetaOp_First + 1,
			kMetaOp_None = 127,			// descriptors only, never in a stream
		};
		static_assert(kMetaOpCount == 22);

		inline bool		IsMetaOp(u32 opcode) { return opcode - kMetaOp_First < kMetaOpCount; }
		// "ld" ... "orn"; "?" for any other value.
		const char		*MetaOpMnemonic(u32 opcode);

		//--------------------------------------------------------------------------
		// Register words

		constexpr u32	kNoRegister = 0xFFFFFFFFu;
		constexpr u32	kMaxTypeRow = 37;				// quaternion
		constexpr u32	kRegisterIndexLimit = 1u << 21;	// slots and rows per class

		inline u32		RegIndex(u32 word) { return word & 0x1FFFFFu; }
		inline u32		RegClass(u32 word) { return (word >> 21) & 3u; }
		inline bool		RegIsVarying(u32 word) { return ((word >> 22) & 1u) != 0; }
		inline u32		RegTypeRow(u32 word) { return (word >> 24) & 0x3Fu; }
		// Entry of the register pointer table that holds the register's storage.
		inline u32		RegTableEntry(u32 word) { return RegIndex(word) * 4 + RegClass(word); }

		// Bytes one element occupies in a register, by type row (40 entries).
		extern const u32	kTypeElementSize[40];
		// Components of the type row (1 to 4; 0 for void and rows past the table).
		u32				TypeRowComponents(u32 typeRow);
		// The same for the rows held as 1 to 4 lanes of 32 bits (bool, uint, int,
		// float and quaternion), 0 for every other row: every sized row but row 0
		// (class, an object pointer) is one.
		inline u32		TypeRowLanes32(u32 typeRow) { return typeRow != 0 && typeRow < 40 ? kTypeElementSize[typeRow] / 4 : 0u; }

		inline u32		ReadU16(const u8 *p) { return u32(p[0]) | (u32(p[1]) << 8); }
		inline u32		ReadU32(const u8 *p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
		// An external index field: sign-extended, so 0xFFFF reads as 0xFFFFFFFF.
		inline u32		ReadExt(const u8 *p) { return u32(s32(s16(u16(ReadU16(p))))); }
		inline void		WriteU16(u8 *p, u32 v) { p[0] = u8(v); p[1] = u8(v >> 8); }
		inline void		WriteU32(u8 *p, u32 v) { p[0] = u8(v); p[1] = u8(v >> 8); p[2] = u8(v >> 16); p[3] = u8(v >> 24); }

		//--------------------------------------------------------------------------
		// The layout table

		enum EField : u8
		{
			Field_End = 0,
			Field_Result,			// register written; never class cr
			Field_ResultOpt,		// the same, or no register (call)
			Field_Source,			// register read
			Field_SourceOpt,		// register read, or no register
			Field_RightOperand,		// mop's second operand: none only for neg and not
			Field_External,			// u16 index into the program's externals
			Field_ExternalOpt,		// the same, or 0xFFFF for none (call's object)
			Field_Operator,			// u8 operator code, 0..18
			Field_Function,			// u8 math function id, of the opcode's arity
			Field_Function3,		// u8 ternary function id, 0..2
			Field_SourceCount,		// vct: u8 source count - 1, 0..3
			Field_Selectors,		// swz: three bytes of swizzle index and selectors
			Field_CallFlags,		// u8
			Field_CallSlot,			// u16 index into the program's call bindings
			Field_ArgCount,			// u8 argument count, at most 16
		};

		enum ELengthRule : u8
		{
			Length_Fixed,			// m_Length
			Length_Sources,			// vct: 6 + 4 x (count byte + 1), or 6 above 3
			Length_Arguments,		// call: 11 + 5 x argument count
		};

		struct SLayoutField
		{
			u8		m_Offset;
			u8		m_Kind;			// EField
		};

		struct SMetaOpLayout
		{
			const char		*m_Mnemonic;
			u8				m_Length;		// fixed length, or the fixed head of a variable one
			u8				m_Rule;			// ELengthRule
			u8				m_IROpcode;		// opcode of the generic form (87: none)
			u8				m_ImpliedOp;	// add..div: their operator code; else 0xFF
			u8				m_HeaderReg;	// offset of the register whose class the decode header keeps (0: none)
			SLayoutField	m_Fields[7];	// ended by Field_End
		};

		constexpr u32	kVctSourcesOffset = 6;
		constexpr u32	kCallHeaderSize = 11;
		constexpr u32	kCallArgSize = 5;
		constexpr u32	kMaxCallArgs = 16;

		// Indexed by opcode - 105.
		extern const SMetaOpLayout	kMetaOpLayouts[kMetaOpCount];

		inline const SMetaOpLayout	&LayoutOf(u32 opcode) { return kMetaOpLayouts[opcode - kMetaOp_First]; }

		// Length of the instruction starting at `in`, from the opcode and, for vct
		// and call, the byte giving the count. 0 for a byte outside 105..126, or
		// when fewer than `available` bytes hold the opcode and the count byte.
		u32			InstructionLength(const u8 *in, u32 available);
		// The same for a stream already validated (handlers).
		u32			TrustedInstructionLength(const u8 *in);
		// Encoded length of an instruction of `opcode` with `operandCount` operands
		// in generic form (vct: sources, call: arguments); 0 outside 105..126.
		u32			EncodedLength(u32 opcode, u32 operandCount);

		//--------------------------------------------------------------------------
		// Validation of a stream that comes from outside

		// What register indices, external indices and call slots may reach, and
		// the external records (m_ExternalCount of them) whose types ld and st
		// must match; without records the external types are not checked.
		struct SProgramLimits
		{
			u32		m_ClassCounts[4] = {};	// cr, vr, ir, sr
			u32		m_ExternalCount = 0;
			u32		m_CallSlotCount = 0;
			const SRuntimeExternal	*m_Externals = nullptr;
		};

		enum EValidation : u32
		{
			Valid = 0,
			Invalid_IllegalOpcode,		// not 105..126
			Invalid_Undecodable,		// truncated, bad register, index or code
			Invalid_Operands,			// types, components or strides its handlers do not take
		};

		// Whether every handler of an op (small, generic, AVX, AVX2) computes an
		// instruction whose fields already passed the layout checks: every
		// register word is 0xFFFFFFFF where allowed or a valid row and index.
		// Each meta op declares its own (_AcceptsOperands, cbvm_meta_ops.h); an
		// accepted instruction never reaches a handler's check-and-return site,
		// and reads and writes only within its registers and the streams its
		// externals declare.
		typedef bool	(*FAcceptOperands)(const u8 *instruction, const SProgramLimits &limits);

		// The registers a stream names: per class (cr, vr, ir, sr), one more
		// than the largest index any of its register words carries (0 when it
		// names none). A run needs storage for these, whatever counts a blob
		// declares.
		struct SRegisterUse
		{
			u32		m_ClassCounts[4] = {};
			u32		m_Words = 0;			// register words in the stream (0xFFFFFFFF not counted)
		};

		// Checks the instruction at `in` (`available` bytes left) against the
		// layout, the limits and what its handlers accept; on success
		// `outLength` is its length, and `use` (when given) grows to cover its
		// registers.
		EValidation	ValidateInstruction(const u8 *in, u32 available, const SProgramLimits &limits, u32 &outLength, SRegisterUse *use = nullptr);
		// Walks the whole stream; the instruction count, or kInvalidIndex at the
		// first fault (`outFaultOffset` then tells where and `outFault` what).
		u32			ValidateBytecode(TMemoryView<const u8> bytecode, const SProgramLimits &limits, u32 *outFaultOffset = nullptr, EValidation *outFault = nullptr,
									 SRegisterUse *use = nullptr);

		//--------------------------------------------------------------------------
		// What the registers hold as a stream runs

		// A stream runs straight through, once per batch, over register storage
		// that holds whatever an earlier run (of any program) left in it. Every
		// register an instruction reads must therefore hold what an earlier
		// instruction of the stream wrote, as the kind it reads: a handle a call
		// hands its function as an object pointer must be a handle the stream
		// loaded, never the bits of a value or of nothing. An ld whose external
		// skips loads writes nothing, as its handler does.

		enum EFlowFault : u32
		{
			Flow_Valid = 0,
			Flow_Unwritten,		// reads a register no earlier instruction wrote
			Flow_OtherType,		// reads a register that holds a handle as a value, a value as a handle, or a value of another size
		};

		struct SFlowFault
		{
			EFlowFault	m_Fault = Flow_Valid;
			u32			m_Offset = 0;				// the instruction's
			u32			m_Word = kNoRegister;		// the register read
			u32			m_HeldRow = 0;				// the type row it holds (OtherType)
		};

		// One argument of a call as the stream passes it: its register word
		// (kNoRegister for none) and, for a handle, the external whose ld gave
		// it (kInvalidIndex when it came from anything else).
		struct SCallArgument
		{
			u32		m_Word = kNoRegister;
			u32		m_External = kInvalidIndex;
		};

		// A call instruction: where it is, its function slot, its bound object
		// (an external index, kInvalidIndex for none) and its arguments.
		struct SCallSite
		{
			u32				m_Offset = 0;
			u32				m_Function = 0;
			u32				m_Object = kInvalidIndex;
			u32				m_ArgumentCount = 0;
			SCallArgument	m_Arguments[kMaxCallArgs];
		};

		// What a stream does with its externals, one byte each.
		enum EExternalMove : u8
		{
			ExternalMove_Loaded = 1u << 0,		// an ld names it
			ExternalMove_Stored = 1u << 1,		// an st or stz names it
			ExternalMove_CalledOn = 1u << 2,	// a call's bound object
		};

		struct SProgramFlow
		{
			TArray<SCallSite>	m_Calls;			// in stream order
			TArray<u8>			m_ExternalMoves;	// one per external record (EExternalMove bits)
		};

		// Walks a stream that passed ValidateBytecode (with `limits` and `use`
		// from that walk): false at the first fault, described in `outFault`.
		// `outFlow` (when given) receives the calls and what the stream does
		// with each external. False too, with no fault, when memory runs out.
		bool		CheckRegisterFlow(TMemoryView<const u8> bytecode, const SProgramLimits &limits, const SRegisterUse &use, SFlowFault &outFault,
									  SProgramFlow *outFlow = nullptr);
		// "reads register ir3:float3, which no earlier instruction wrote", ...:
		// the fault in words (empty for Flow_Valid).
		CString		DescribeFlowFault(const SFlowFault &fault);
		// "vr2:float3": a register word as the faults name it.
		CString		RegisterName(u32 word);
	}
}
