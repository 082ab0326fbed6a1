// Per-opcode size functions, the checked size used by every bytecode walk,
// and decoding into generic form.
#include "cp_ir_ops.h"

namespace Flarewisp
{
	namespace Compiler
	{
		namespace IR
		{
			namespace
			{
				template<u32 _Size>
				u32		FixedSize(const u8 *) { return _Size; }
				// Byte 1 holds the operand count less one: one operand gives 10 bytes, four give
				// 22. The mask keeps the result within that range for any byte value, while
				// CheckedInstructionSize refuses values above 3 outright.
				u32		VectorConstructorSize(const u8 *in) { return 6 + 4 * ((in[1] & 3u) + 1); }
				u32		MathFuncSize(const u8 *in) { return in[0] == Opcode_MathFunc2 ? 14 : 10; }
				// The argument count sits in byte 6, so the header must be readable before this is
				// called.
				u32		FunctionCallSize(const u8 *in) { return SOp_FunctionCall::kHeaderSize + SOp_FunctionCall::kArgSize * in[6]; }

				constexpr u32	kMaxTypeBits = BaseType_Last + 1;

				// Checks the type field alone, after letting the all-ones word through. Class and
				// index are not looked at, so code that indexes a table with them needs its own
				// range check.
				bool	RegWordOk(const u8 *p)
				{
					const u32	w = ReadU32(p);
					return w == 0xFFFFFFFFu || ((w >> CRegID::kTypeShift) & 0x3Fu) <= kMaxTypeBits;
				}

				bool	RegWordsOk(const u8 *in, std::initializer_list<u32> offsets)
				{
					for (u32 o : offsets)
					{
						if (!RegWordOk(in + o))
							return false;
					}
					return true;
				}
			}

			// Indexed by opcode minus Opcode_First, so the row order has to follow the opcode
			// numbers. The functions get no length and trust the bytes they read; the SOp_NOP rows
			// assert when called.
			const FOpcodeSize	kOpcodeSizes[Opcode_Count] =
			{
				&SOp_NOP::_OpcodeSize,						// 66
				&FixedSize<SOp_LoadExternal::kSize>,		// 67
				&FixedSize<SOp_StoreToExternal::kSize>,		// 68
				&SOp_NOP::_OpcodeSize,						// 69
				&SOp_NOP::_OpcodeSize,						// 70
				&SOp_NOP::_OpcodeSize,						// 71
				&SOp_NOP::_OpcodeSize,						// 72
				&SOp_NOP::_OpcodeSize,						// 73
				&FixedSize<SOp_DisableOpts::kSize>,			// 74
				&FixedSize<SOp_Debug::kSize>,				// 75
				&FixedSize<SOp_Reinterpret::kSize>,			// 76
				&FixedSize<SOp_TypeConverter::kSize>,		// 77
				&VectorConstructorSize,						// 78
				&FixedSize<SOp_VectorSwizzler::kSize>,		// 79
				&FixedSize<SOp_VectorPermute::kSize>,		// 80
				&FixedSize<SOp_MathOp::kSize>,				// 81
				&MathFuncSize,								// 82
				&MathFuncSize,								// 83
				&FixedSize<SOp_MathFunc3::kSize>,			// 84
				&FixedSize<SOp_Select::kSize>,				// 85
				&FunctionCallSize,							// 86
			};

			// Returns the full instruction size, or 0 for anything a walk must not step over. The
			// order matters: count bytes are read only once they are known to be present, and
			// register words only once the whole instruction fits into remaining.
			u32		CheckedInstructionSize(const u8 *in, u32 remaining)
			{
				if (remaining == 0 || !IsOpcode(in[0]))
					return 0;
				const u32	opcode = in[0];
				// These opcodes have to leave here, because their table entry is a release assert
				// and not a size.
				if (opcode == Opcode_NOP || IsIntermediateOpcode(opcode))
					return 0;
				u32	size;
				switch (opcode)
				{
				case Opcode_VectorConstructor:
					if (remaining < 2 || in[1] > 3)
						return 0;
					size = 6 + 4 * (in[1] + 1u);
					break;
				case Opcode_FunctionCall:
					// The count in byte 6 can be read only when the whole header is there.
					if (remaining < SOp_FunctionCall::kHeaderSize)
						return 0;
					size = FunctionCallSize(in);
					break;
				default:
					// The sizes reached here depend on the opcode byte at most, which the first
					// test has shown to be present.
					size = kOpcodeSizes[opcode - Opcode_First](in);
					break;
				}
				if (size > remaining)
					return 0;

				switch (opcode)
				{
				case Opcode_LoadExternal:
				case Opcode_StoreToExternal:
					return RegWordOk(in + 1) ? size : 0;
				case Opcode_DisableOpts:
				case Opcode_Debug:
				case Opcode_Reinterpret:
				case Opcode_TypeConverter:
					return RegWordsOk(in, { 1, 5 }) ? size : 0;
				case Opcode_VectorConstructor:
					// The result word at byte 2 is followed by the operands. Two operands make 14
					// bytes, with words at 2, 6 and 10.
					for (u32 o = 2; o < size; o += 4)
					{
						if (!RegWordOk(in + o))
							return 0;
					}
					return size;
				case Opcode_VectorSwizzler:
					return RegWordsOk(in, { 4, 8 }) ? size : 0;
				case Opcode_VectorPermute:
					return RegWordsOk(in, { 1, 5, 9 }) ? size : 0;
				case Opcode_MathOp:
					return in[1] < SOp_MathOp::Count && RegWordsOk(in, { 2, 6, 10 }) ? size : 0;
				case Opcode_MathFunc1:
					// The codes at Count and above, which GetFuncDesc maps to pow and fast_pow,
					// are refused in a stream.
					return in[1] < SOp_MathFunc::Count && RegWordsOk(in, { 2, 6 }) ? size : 0;
				case Opcode_MathFunc2:
					return in[1] < SOp_MathFunc::Count && RegWordsOk(in, { 2, 6, 10 }) ? size : 0;
				case Opcode_MathFunc3:
					return in[1] < SOp_MathFunc3::Count && RegWordsOk(in, { 2, 6, 10, 14 }) ? size : 0;
				case Opcode_Select:
					return RegWordsOk(in, { 1, 5, 9, 13 }) ? size : 0;
				case Opcode_FunctionCall:
					if (!RegWordOk(in + 7))
						return 0;
					// The register word of an argument starts one byte into its record, hence the
					// + 1. With no arguments the size equals the header size and the loop does not
					// run.
					for (u32 o = SOp_FunctionCall::kHeaderSize + 1; o < size; o += SOp_FunctionCall::kArgSize)
					{
						if (!RegWordOk(in + o))
							return 0;
					}
					return size;
				default:
					return 0;
				}
			}

			// Takes no length, so the instruction should have passed CheckedInstructionSize first.
			// A return of 0 means either an opcode without a case or a failed ToGeneric, and out
			// then holds no usable instruction.
			u32		DecodeToGeneric(const u8 *in, SOp_Generic &out)
			{
				out.Reset();
				u32		size = 0;
				bool	ok = false;
				switch (in[0])
				{
#define QW_DECODE_CASE(opcode, Type)						\
				case opcode:								\
				{											\
					Type	op;								\
					size = Type::DecodeBytecode(in, op);	\
					ok = Type::ToGeneric(op, out);			\
					break;									\
				}
				QW_DECODE_CASE(Opcode_LoadExternal, SOp_LoadExternal)
				QW_DECODE_CASE(Opcode_StoreToExternal, SOp_StoreToExternal)
				QW_DECODE_CASE(Opcode_DisableOpts, SOp_DisableOpts)
				QW_DECODE_CASE(Opcode_Debug, SOp_Debug)
				QW_DECODE_CASE(Opcode_Reinterpret, SOp_Reinterpret)
				QW_DECODE_CASE(Opcode_TypeConverter, SOp_TypeConverter)
				QW_DECODE_CASE(Opcode_VectorConstructor, SOp_VectorConstructor)
				QW_DECODE_CASE(Opcode_VectorSwizzler, SOp_VectorSwizzler)
				QW_DECODE_CASE(Opcode_VectorPermute, SOp_VectorPermute)
				QW_DECODE_CASE(Opcode_MathOp, SOp_MathOp)
				QW_DECODE_CASE(Opcode_MathFunc1, SOp_MathFunc)
				QW_DECODE_CASE(Opcode_MathFunc2, SOp_MathFunc)
				QW_DECODE_CASE(Opcode_MathFunc3, SOp_MathFunc3)
				QW_DECODE_CASE(Opcode_Select, SOp_Select)
				QW_DECODE_CASE(Opcode_FunctionCall, SOp_FunctionCall)
#undef QW_DECODE_CASE
				default:
					return 0;
				}
				return ok ? size : 0;
			}
		}
	}
}
