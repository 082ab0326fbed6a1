// IR op classes: the operator and maths-function tables, and per encodable
// opcode its bytecode record, encoder, decoder, converters to and from the
// generic instruction, size function and disassembler.
//
// Bytecode layout (little-endian, unaligned; "reg" is a register id's low 32
// bits, 0xFFFFFFFF none; "ext16" a u16 external index read back sign-extended):
//   67 load    7   result reg, ext16
//   68 store   7   value reg, ext16
//   74 noopt   9   result, source
//   75 debug  13   result, source, u32 code
//   76 as      9   result, source
//   77 cvt     9   result, source
//   78 ctor  6+4n  u8 n-1, result, n sources
//   79 swz    12   pattern and lane codes (2 x 12 bits over 3 bytes), result, source
//   80 vperm  13   result, source, indices
//   81 mop    14   u8 operator, result, left, right (none for one operand)
//   82 mfn1   10   u8 function, result, argument
//   83 mfn2   14   u8 function, result, two arguments
//   84 mfn3   18   u8 function, result, three operands
//   85 sel    17   result, value if false, value if true, mask
//   86 call 11+5n  u8 flags, ext16 object, u16 function, u8 n, result, n x (u8 flags, reg)
// Opcodes 66 and 69-73 have no encoding.
#pragma once

#include "kr_types.h"
#include "kr_string.h"
#include "kr_memoryviews.h"

#include "cp_ir_function.h"
#include "cp_ir_module.h"

namespace Flarewisp
{
	namespace Compiler
	{
		namespace IR
		{
			//------------------------------------------------------------------------
			// Byte access

			inline void	WriteU16(u8 *p, u32 v) { p[0] = u8(v); p[1] = u8(v >> 8); }
			inline void	WriteU32(u8 *p, u32 v) { p[0] = u8(v); p[1] = u8(v >> 8); p[2] = u8(v >> 16); p[3] = u8(v >> 24); }
			inline u32	ReadU16(const u8 *p) { return u32(p[0]) | (u32(p[1]) << 8); }
			inline u32	ReadU32(const u8 *p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
			inline void	WriteReg(u8 *p, CRegID r) { WriteU32(p, r.Word()); }
			inline CRegID	ReadReg(const u8 *p) { return CRegID::FromWord(ReadU32(p)); }
			inline void	WriteExt16(u8 *p, u32 index) { WriteU16(p, index); }
			inline u32	ReadExt16(const u8 *p) { return u32(s32(s16(u16(ReadU16(p))))); }

			//------------------------------------------------------------------------
			// Operators

			struct SOp_MathOp
			{
				enum EOp : u32
				{
					Add, Sub, Mul, Div, Mod, Neg, Shl, Shr, Slr, And, Or, Xor, Not,
					CmpLt, CmpLe, CmpGt, CmpGe, CmpEq, CmpNe,
					Count
				};

				enum : u8
				{
					Prop_NotCommutative = 0x01,
				};

				struct SOpRow
				{
					u8			m_Arity;
					u8			m_Properties;
					u8			m_Op;
					u8			m_Inverse;
					const char	*m_Text;
					const char	*m_Mnemonic;
				};

				u32		m_Op = 0;
				CRegID	m_Result;
				CRegID	m_Left;
				CRegID	m_Right;

				static const SOpRow	&Row(u32 op) { return kRows[op]; }
				static u32	Arity(u32 op) { return kRows[op].m_Arity; }
				static u32	Negated(u32 op, bool *isComparison = nullptr);
				// The comparison with its operands exchanged (unchanged outside 13-16).
				static u32	Mirrored(u32 op);

				static constexpr u32	kSize = 14;
				static u32	EncodeBytecode(u8 *out, const SOp_MathOp &op);
				static u32	DecodeBytecode(const u8 *in, SOp_MathOp &op);
				static void	FromGeneric(const SOp_Generic &generic, SOp_MathOp &op);
				static bool	ToGeneric(const SOp_MathOp &op, SOp_Generic &generic);

				static const SOpRow	kRows[Count];
			};

			//------------------------------------------------------------------------
			// Maths functions

			struct SOp_MathFunc
			{
				enum EFunc : u32
				{
					Sqrt, Rsqrt, Cbrt, Length, Normalize, Sin, Cos, SinCos, Tan, Asin, Acos, Atan, Atan2,
					Exp, Exp2, Log, Log2, Rcp, Abs, Sign, Ceil, Floor, Trunc, Round, Frac, FracSign,
					Saturate, Step, Discretize, Min, Max, Dot, Cross,
					FastSqrt, FastRsqrt, FastCbrt, FastLength, FastNormalize, FastSin, FastCos, FastSinCos,
					FastTan, FastAsin, FastAcos, FastAtan, FastAtan2, FastExp, FastExp2, FastLog, FastLog2,
					FastRcp, All, Any, HAdd, HMul, IsFinite, IsInf, HMin, HMax,
					Count
				};

				enum : u32
				{
					Prop_Integer = 0x01,		// defined on integer lanes
					Prop_BoolArg = 0x02,		// takes a boolean vector
					Prop_Commutative = 0x04,	// the two arguments can be swapped
					Prop_Reduction = 0x10,		// result is the argument's scalar type
					Prop_SinCos = 0x20,			// result is "float2"
				};

				struct SFuncDesc
				{
					const char	*m_Name;
					u32			m_ArgCount;
					u32			m_Flags;
				};

				u32		m_Func = 0;
				CRegID	m_Result;
				CRegID	m_Args[2];

				static const SFuncDesc	*GetFuncDesc(u32 code);
				// The front end's maths-function rows (with "pow" and "fast_pow"
				// where the codes have the sincos pair), and the maps between them.
				static constexpr u32	kFrontEndRowCount = 59;
				static constexpr u32	kNoCode = Count;
				static const SFuncDesc	*FrontEndRow(u32 row);
				static u32	CodeOfFrontEndRow(u32 row);		// kNoCode for "pow" and "fast_pow"
				static u32	FrontEndRowOfCode(u32 code);	// kInvalidIndex for the sincos pair
				// 82 for the sincos pair and one-argument functions, else 83.
				static u32	OpcodeFor(u32 code);

				static u32	EncodeBytecode(u8 *out, const SOp_MathFunc &op);	// 10 or 14
				static u32	DecodeBytecode(const u8 *in, SOp_MathFunc &op);
				static void	FromGeneric(const SOp_Generic &generic, SOp_MathFunc &op);
				static bool	ToGeneric(const SOp_MathFunc &op, SOp_Generic &generic);
			};

			struct SOp_MathFunc3
			{
				enum EFunc : u32 { Lerp, Clamp, Within, Count };

				u32		m_Func = 0;
				CRegID	m_Result;
				CRegID	m_Args[3];

				static const char	*FuncName(u32 code);	// "lerp", "clamp", "within", "" outside

				static constexpr u32	kSize = 18;
				static u32	EncodeBytecode(u8 *out, const SOp_MathFunc3 &op);
				static u32	DecodeBytecode(const u8 *in, SOp_MathFunc3 &op);
				static void	FromGeneric(const SOp_Generic &generic, SOp_MathFunc3 &op);
				static bool	ToGeneric(const SOp_MathFunc3 &op, SOp_Generic &generic);
			};

			//------------------------------------------------------------------------
			// Data movement

			struct SOp_LoadExternal
			{
				u32		m_External = kInvalidIndex;
				CRegID	m_Result;

				static constexpr u32	kSize = 7;
				static u32	EncodeBytecode(u8 *out, const SOp_LoadExternal &op);
				static u32	DecodeBytecode(const u8 *in, SOp_LoadExternal &op);
				static void	FromGeneric(const SOp_Generic &generic, SOp_LoadExternal &op);
				static bool	ToGeneric(const SOp_LoadExternal &op, SOp_Generic &generic);
			};

			struct SOp_StoreToExternal
			{
				u32		m_External = kInvalidIndex;
				CRegID	m_Value;

				static constexpr u32	kSize = 7;
				static u32	EncodeBytecode(u8 *out, const SOp_StoreToExternal &op);
				static u32	DecodeBytecode(const u8 *in, SOp_StoreToExternal &op);
				static void	FromGeneric(const SOp_Generic &generic, SOp_StoreToExternal &op);
				static bool	ToGeneric(const SOp_StoreToExternal &op, SOp_Generic &generic);
			};

			// noopt, reinterpret and type conversion: result and one source.
			template<u32 _Opcode>
			struct TOp_Unary
			{
				CRegID	m_Result;
				CRegID	m_Source;

				static constexpr u32	kOpcode = _Opcode;
				static constexpr u32	kSize = 9;
				static u32	EncodeBytecode(u8 *out, const TOp_Unary &op) { out[0] = u8(_Opcode); WriteReg(out + 1, op.m_Result); WriteReg(out + 5, op.m_Source); return kSize; }
				static u32	DecodeBytecode(const u8 *in, TOp_Unary &op) { op.m_Result = ReadReg(in + 1); op.m_Source = ReadReg(in + 5); return kSize; }
				static void	FromGeneric(const SOp_Generic &g, TOp_Unary &op) { op.m_Result = g.m_Result; op.m_Source = g.Operand(0); }
				static bool	ToGeneric(const TOp_Unary &op, SOp_Generic &g) { g.m_Opcode = _Opcode; g.m_Result = op.m_Result; return g.AppendOperand(op.m_Source); }
			};
			typedef TOp_Unary<Opcode_DisableOpts>	SOp_DisableOpts;
			typedef TOp_Unary<Opcode_Reinterpret>	SOp_Reinterpret;
			typedef TOp_Unary<Opcode_TypeConverter>	SOp_TypeConverter;

			struct SOp_Debug
			{
				CRegID	m_Result;
				CRegID	m_Source;
				u32		m_Code = 0;

				static constexpr u32	kSize = 13;
				static u32	EncodeBytecode(u8 *out, const SOp_Debug &op);
				static u32	DecodeBytecode(const u8 *in, SOp_Debug &op);
				static void	FromGeneric(const SOp_Generic &generic, SOp_Debug &op);
				static bool	ToGeneric(const SOp_Debug &op, SOp_Generic &generic);
			};

			struct SOp_VectorConstructor
			{
				CRegID	m_Result;
				u32		m_Count = 0;		// 1 to 4
				CRegID	m_Sources[4];

				static u32	EncodeBytecode(u8 *out, const SOp_VectorConstructor &op);	// 6 + 4n
				static u32	DecodeBytecode(const u8 *in, SOp_VectorConstructor &op);
				static void	FromGeneric(const SOp_Generic &generic, SOp_VectorConstructor &op);
				static bool	ToGeneric(const SOp_VectorConstructor &op, SOp_Generic &generic);
			};

			struct SOp_VectorSwizzler
			{
				CRegID	m_Result;
				CRegID	m_Source;
				u32		m_LaneCount = 0;
				u8		m_Lanes[4] = {};	// 1 to 6

				// Lane codes as 3-bit digits (code - 1), and the pattern number: the
				// digits in base 6 plus 0, 6, 42 or 258 by lane count (0 to 1553).
				static u32	LaneCodesField(u32 laneCount, const u8 *lanes);
				static u32	PatternNumber(u32 laneCount, const u8 *lanes);

				static constexpr u32	kSize = 12;
				static u32	EncodeBytecode(u8 *out, const SOp_VectorSwizzler &op);
				// The lane count comes from the result type's dimension.
				static u32	DecodeBytecode(const u8 *in, SOp_VectorSwizzler &op);
				static void	FromGeneric(const SOp_Generic &generic, SOp_VectorSwizzler &op);
				static bool	ToGeneric(const SOp_VectorSwizzler &op, SOp_Generic &generic);
			};

			struct SOp_VectorPermute
			{
				CRegID	m_Result;
				CRegID	m_Source;
				CRegID	m_Indices;

				static constexpr u32	kSize = 13;
				static u32	EncodeBytecode(u8 *out, const SOp_VectorPermute &op);
				static u32	DecodeBytecode(const u8 *in, SOp_VectorPermute &op);
				static void	FromGeneric(const SOp_Generic &generic, SOp_VectorPermute &op);
				static bool	ToGeneric(const SOp_VectorPermute &op, SOp_Generic &generic);
			};

			struct SOp_Select
			{
				CRegID	m_Result;
				CRegID	m_IfFalse;
				CRegID	m_IfTrue;
				CRegID	m_Mask;

				static constexpr u32	kSize = 17;
				static u32	EncodeBytecode(u8 *out, const SOp_Select &op);
				static u32	DecodeBytecode(const u8 *in, SOp_Select &op);
				static void	FromGeneric(const SOp_Generic &generic, SOp_Select &op);
				static bool	ToGeneric(const SOp_Select &op, SOp_Generic &generic);
			};

			// One call argument in bytecode: u8 flags (bit 0 the declared argument
			// accepts an Instance or Stream register, bit 1 the register is such
			// one), then the register.
			struct SCallArgument
			{
				CRegID	m_Register;
				bool	m_ViewFlag = false;
			};

			struct SOp_FunctionCall
			{
				enum : u32
				{
					Flag_Streamed = 0x02,
					Flag_SRet = 0x04,
				};

				u32			m_Flags = 0;
				u32			m_ObjectExternal = kInvalidIndex;
				u32			m_FunctionIndex = 0;
				u32			m_ArgCount = 0;
				CRegID		m_Result;
				const u8	*m_ArgBytes = nullptr;	// decoded calls: the argument records

				static constexpr u32	kHeaderSize = 11;
				static constexpr u32	kArgSize = 5;
				// The header only (11 bytes); the arguments follow through EncodeCallArgument.
				static u32	EncodeBytecode(u8 *out, const SOp_FunctionCall &op);
				static u32	DecodeBytecode(const u8 *in, SOp_FunctionCall &op);	// 11 + 5n
				static void	FromGeneric(const SOp_Generic &generic, SOp_FunctionCall &op);
				// Header fields and, for a decoded call, its arguments.
				static bool	ToGeneric(const SOp_FunctionCall &op, SOp_Generic &generic);
			};

			u32		EncodeCallArgument(u8 *out, const SCallArgument &arg);		// 5
			u32		DecodeExternalRef(const u8 *in, bool &outViewFlag, CRegID &outRegister);	// 5

			//------------------------------------------------------------------------
			// Per-opcode tables

			struct SOpcodeDisasReport;

			// Op class of the opcodes without encoding (66 and 69 to 73).
			struct SOp_NOP
			{
				// Raise "Control point shouldn't be reached." and fail.
				static u32	_OpcodeSize(const u8 *instruction);
				static bool	_DisasBytecode(const CCompilerIRExternalsDef &externals, TMemoryView<const SCompilerIRExternalFunction> functions,
										   const u8 *instruction, SOpcodeDisasReport &report);
				// The one-byte form, which the encoder never writes.
				static u32	WriteBytecode(u8 *out);
				static u32	DecodeBytecode(const u8 *in);
			};

			// Disassembly of one bytecode instruction.
			struct SOpcodeDisasReport
			{
				u32		m_Opcode = Opcode_Free;
				u32		m_Offset = 0;
				u32		m_Size = 0;
				u32		m_MetaType = 0;		// of the result, 0 to 4
				CString	m_Text;
			};

			typedef u32		(*FOpcodeSize)(const u8 *instruction);
			typedef bool	(*FOpcodeDisas)(const CCompilerIRExternalsDef &externals, TMemoryView<const SCompilerIRExternalFunction> functions,
											const u8 *instruction, SOpcodeDisasReport &report);

			// Indexed by opcode - 66. The entries of 66 and 69-73 raise "Control
			// point shouldn't be reached." and give 0 / false.
			extern const FOpcodeSize	kOpcodeSizes[Opcode_Count];
			extern const FOpcodeDisas	kOpcodeDisassemblers[Opcode_Count];

			// Size of the instruction at `instruction` with `remaining` bytes left,
			// checking what a trusting decoder would read: the opcode, the length
			// against the bytes left, every register word's type field (at most 37)
			// and the operator and function codes. 0 when the bytes do not form a
			// valid instruction (no assertion is raised).
			u32		CheckedInstructionSize(const u8 *instruction, u32 remaining);

			// Decodes one instruction (already checked) into generic form.
			// Returns its size, 0 on failure (operand list could not grow).
			u32		DecodeToGeneric(const u8 *instruction, SOp_Generic &out);

			// Encoders and fillers under the VM's names.
			inline u32	EncodeLoadExternal(u8 *out, const SOp_LoadExternal &op) { return SOp_LoadExternal::EncodeBytecode(out, op); }
			inline u32	EncodeStoreToExternal(u8 *out, const SOp_StoreToExternal &op) { return SOp_StoreToExternal::EncodeBytecode(out, op); }
			inline u32	EncodeTypeConverter(u8 *out, const SOp_TypeConverter &op) { return SOp_TypeConverter::EncodeBytecode(out, op); }
			inline u32	EncodeVectorPermute(u8 *out, const SOp_VectorPermute &op) { return SOp_VectorPermute::EncodeBytecode(out, op); }
			inline u32	EncodeSelect(u8 *out, const SOp_Select &op) { return SOp_Select::EncodeBytecode(out, op); }
			inline u32	EncodeFunctionCall(u8 *out, const SOp_FunctionCall &op) { return SOp_FunctionCall::EncodeBytecode(out, op); }
			inline bool	FillGenericLoadExternal(const SOp_LoadExternal &op, SOp_Generic &g) { return SOp_LoadExternal::ToGeneric(op, g); }
			inline bool	FillGenericStoreToExternal(const SOp_StoreToExternal &op, SOp_Generic &g) { return SOp_StoreToExternal::ToGeneric(op, g); }
			inline bool	FillGenericTypeConverter(const SOp_TypeConverter &op, SOp_Generic &g) { return SOp_TypeConverter::ToGeneric(op, g); }
			inline bool	FillGenericVectorPermute(const SOp_VectorPermute &op, SOp_Generic &g) { return SOp_VectorPermute::ToGeneric(op, g); }
			inline bool	FillGenericSelect(const SOp_Select &op, SOp_Generic &g) { return SOp_Select::ToGeneric(op, g); }
			inline bool	FillGenericFunctionCall(const SOp_FunctionCall &op, SOp_Generic &g) { return SOp_FunctionCall::ToGeneric(op, g); }
		}
	}
}
