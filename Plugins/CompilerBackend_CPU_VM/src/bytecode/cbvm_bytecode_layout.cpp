/*
 * Holds the encoding of each bytecode instruction as a table, and derives mnemonics and
 * instruction lengths from it. A row gives the byte offset and kind of each fixed field, so the
 * validator and the register flow check loop over fields instead of hard-coding opcodes. Lengths
 * follow the row's rule: fixed, or a header plus a list sized by a count byte. A reader of raw
 * bytes starts with InstructionLength, which checks the opcode and the count byte's presence
 * before TrustedInstructionLength uses them; EncodedLength answers the same question from an
 * operand count, before any bytes exist.
 */
#include "cbvm_bytecode.h"

#include "cp_value_types.h"

namespace Flarewisp
{
	namespace CBVM
	{
		namespace
		{
			// Zero can't mean "none" here, because 0 is the operator the add row implies.
			constexpr u8	kNoImpliedOp = 0xFF;
			constexpr u8	kNoIROpcode = Compiler::IR::Opcode_Free;

			// One row: mnemonic, length, rule, IR opcode, implied operator, header
			// register offset, then the fields with their offsets.
			#define QW_F(offset, kind)	SLayoutField{ offset, kind }
		}

		// Offsets count from the opcode byte, and lengths include it: mop is 1 opcode byte, 1
		// operator byte and three 4-byte register words, 14 in all. For vct and call the length
		// covers just the fixed part, since their lists follow it. Field order matters too, as the
		// validator checks fields in this order and stops at the first bad one.
		const SMetaOpLayout	kMetaOpLayouts[kMetaOpCount] =
		{
			{ "ld", 7, Length_Fixed, Compiler::IR::Opcode_LoadExternal, kNoImpliedOp, 1,
				{ QW_F(1, Field_Result), QW_F(5, Field_External) } },
			{ "st", 7, Length_Fixed, Compiler::IR::Opcode_StoreToExternal, kNoImpliedOp, 1,
				{ QW_F(1, Field_Source), QW_F(5, Field_External) } },
			{ "stz", 3, Length_Fixed, kNoIROpcode, kNoImpliedOp, 0,
				{ QW_F(1, Field_External) } },
			{ "cvt", 9, Length_Fixed, Compiler::IR::Opcode_TypeConverter, kNoImpliedOp, 1,
				{ QW_F(1, Field_Result), QW_F(5, Field_Source) } },
			{ "vct", 6, Length_Sources, Compiler::IR::Opcode_VectorConstructor, kNoImpliedOp, 2,
				{ QW_F(1, Field_SourceCount), QW_F(2, Field_Result) } },
			{ "swz", 12, Length_Fixed, Compiler::IR::Opcode_VectorSwizzler, kNoImpliedOp, 4,
				{ QW_F(1, Field_Selectors), QW_F(4, Field_Result), QW_F(8, Field_Source) } },
			{ "vperm", 13, Length_Fixed, Compiler::IR::Opcode_VectorPermute, kNoImpliedOp, 1,
				{ QW_F(1, Field_Result), QW_F(5, Field_Source), QW_F(9, Field_Source) } },
			{ "dup", 9, Length_Fixed, kNoIROpcode, kNoImpliedOp, 1,
				{ QW_F(1, Field_Result), QW_F(5, Field_Source) } },
			{ "mop", 14, Length_Fixed, Compiler::IR::Opcode_MathOp, kNoImpliedOp, 2,
				{ QW_F(1, Field_Operator), QW_F(2, Field_Result), QW_F(6, Field_Source), QW_F(10, Field_RightOperand) } },
			{ "add", 13, Length_Fixed, Compiler::IR::Opcode_MathOp, 0, 1,
				{ QW_F(1, Field_Result), QW_F(5, Field_Source), QW_F(9, Field_Source) } },
			{ "sub", 13, Length_Fixed, Compiler::IR::Opcode_MathOp, 1, 1,
				{ QW_F(1, Field_Result), QW_F(5, Field_Source), QW_F(9, Field_Source) } },
			{ "mul", 13, Length_Fixed, Compiler::IR::Opcode_MathOp, 2, 1,
				{ QW_F(1, Field_Result), QW_F(5, Field_Source), QW_F(9, Field_Source) } },
			{ "div", 13, Length_Fixed, Compiler::IR::Opcode_MathOp, 3, 1,
				{ QW_F(1, Field_Result), QW_F(5, Field_Source), QW_F(9, Field_Source) } },
			{ "madd", 17, Length_Fixed, kNoIROpcode, kNoImpliedOp, 1,
				{ QW_F(1, Field_Result), QW_F(5, Field_Source), QW_F(9, Field_Source), QW_F(13, Field_Source) } },
			{ "idivmi", 21, Length_Fixed, kNoIROpcode, kNoImpliedOp, 1,
				{ QW_F(1, Field_Result), QW_F(5, Field_Source), QW_F(9, Field_Source), QW_F(13, Field_Source), QW_F(17, Field_Source) } },
			{ "mfn1", 10, Length_Fixed, Compiler::IR::Opcode_MathFunc1, kNoImpliedOp, 2,
				{ QW_F(1, Field_Function), QW_F(2, Field_Result), QW_F(6, Field_Source) } },
			{ "mfn2", 14, Length_Fixed, Compiler::IR::Opcode_MathFunc2, kNoImpliedOp, 2,
				{ QW_F(1, Field_Function), QW_F(2, Field_Result), QW_F(6, Field_Source), QW_F(10, Field_Source) } },
			{ "mfn3", 18, Length_Fixed, Compiler::IR::Opcode_MathFunc3, kNoImpliedOp, 2,
				{ QW_F(1, Field_Function3), QW_F(2, Field_Result), QW_F(6, Field_Source), QW_F(10, Field_Source), QW_F(14, Field_Source) } },
			{ "sel", 17, Length_Fixed, Compiler::IR::Opcode_Select, kNoImpliedOp, 1,
				{ QW_F(1, Field_Result), QW_F(5, Field_Source), QW_F(9, Field_Source), QW_F(13, Field_Source) } },
			{ "call", 11, Length_Arguments, Compiler::IR::Opcode_FunctionCall, kNoImpliedOp, 7,
				{ QW_F(1, Field_CallFlags), QW_F(2, Field_ExternalOpt), QW_F(4, Field_CallSlot), QW_F(6, Field_ArgCount), QW_F(7, Field_ResultOpt) } },
			{ "andn", 13, Length_Fixed, kNoIROpcode, kNoImpliedOp, 1,
				{ QW_F(1, Field_Result), QW_F(5, Field_Source), QW_F(9, Field_Source) } },
			{ "orn", 13, Length_Fixed, kNoIROpcode, kNoImpliedOp, 1,
				{ QW_F(1, Field_Result), QW_F(5, Field_Source), QW_F(9, Field_Source) } },
		};

		#undef QW_F

		// Indexed by type row, which is the type + 1, so the class type lands on row 0. The flow
		// check lets a value be read as another type of equal size, such as bool as int (4 and 4).
		// It compares handles by row instead, or a class (8) would pass for a bool2 (8).
		const u32	kTypeElementSize[40] =
		{
			8,						// class
			0,						// void
			4, 8, 12, 16,			// bool..bool4, one 32-bit lane per component
			0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,	// 8- and 16-bit types
			4, 8, 12, 16,			// uint..uint4
			4, 8, 12, 16,			// int..int4
			0, 0,					// u64, i64
			4, 8, 12, 16,			// float..float4
			0,						// double
			16,						// quaternion
			0, 0,
		};

		const char	*MetaOpMnemonic(u32 opcode)
		{
			return IsMetaOp(opcode) ? LayoutOf(opcode).m_Mnemonic : "?";
		}

		// A row outside the type range has no components, so callers may pass a row they haven't
		// checked yet.
		u32		TypeRowComponents(u32 typeRow)
		{
			return typeRow < u32(BaseType_Count) ? Compiler::IR::TypeTable[typeRow].m_Dimension : 0u;
		}

		// Needs a valid opcode and a readable count byte, and checks neither.
		u32		TrustedInstructionLength(const u8 *in)
		{
			const SMetaOpLayout	&layout = LayoutOf(in[0]);
			switch (layout.m_Rule)
			{
			case Length_Sources:
				// The byte stores the source count minus one: 2 means three sources, so 12 bytes
				// follow the header. A value above 3 yields the header alone, and the validator's
				// source count check then refuses it.
				return in[1] <= 3 ? kVctSourcesOffset + 4 * (in[1] + 1u) : kVctSourcesOffset;
			case Length_Arguments:
				return kCallHeaderSize + kCallArgSize * in[6];
			default:
				return layout.m_Length;
			}
		}

		// Returns 0 when the length can't be determined. A nonzero result may still exceed
		// `available`, so the caller has to compare the two.
		u32		InstructionLength(const u8 *in, u32 available)
		{
			if (available == 0 || !IsMetaOp(in[0]))
				return 0;
			const u8	rule = LayoutOf(in[0]).m_Rule;
			// The count sits in byte 1 for vct and byte 6 for call, hence at least 2 and 7 bytes.
			if ((rule == Length_Sources && available < 2) || (rule == Length_Arguments && available < 7))
				return 0;
			return TrustedInstructionLength(in);
		}

		// Takes the real number of operands, not the minus-one form vct stores; fixed-length
		// opcodes ignore it.
		u32		EncodedLength(u32 opcode, u32 operandCount)
		{
			if (!IsMetaOp(opcode))
				return 0;
			const SMetaOpLayout	&layout = LayoutOf(opcode);
			switch (layout.m_Rule)
			{
			case Length_Sources:
				return kVctSourcesOffset + 4 * operandCount;
			case Length_Arguments:
				return kCallHeaderSize + kCallArgSize * operandCount;
			default:
				return layout.m_Length;
			}
		}
	}
}
