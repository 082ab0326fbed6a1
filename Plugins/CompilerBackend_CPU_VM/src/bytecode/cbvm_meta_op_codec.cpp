/*
 * Converts VM instructions between their packed bytes and the generic descriptors the compiler
 * passes work on. A layout per op lists its fields and their offsets; decoding and encoding both
 * walk that list, then handle a tail of registers for the ops whose length depends on their
 * operand count. Both return the instruction's length, or 0 when they refuse. Neither is given a
 * buffer size, so callers must know beforehand that the whole instruction fits.
 */
#include "cbvm_meta_op_desc.h"

#include "cp_ir_ops.h"

namespace Flarewisp
{
	namespace CBVM
	{
		using Compiler::IR::CRegID;

		namespace
		{
			CRegID	RegAt(const u8 *p) { return CRegID::FromWord(ReadU32(p)); }

			bool	DecodeField(const u8 *in, const SLayoutField &field, const SMetaOpLayout &layout, Compiler::IR::SOp_Generic &op)
			{
				const u8	*p = in + field.m_Offset;
				switch (field.m_Kind)
				{
				case Field_Result:
				case Field_ResultOpt:
					op.m_Result = RegAt(p);
					return true;
				case Field_Source:
				case Field_SourceOpt:
					return op.AppendOperand(RegAt(p));
				case Field_RightOperand:
					// An absent right operand is skipped, not stored as an invalid register, so
					// the operand count tells one-operand from two-operand forms.
					return !RegAt(p).Valid() || op.AppendOperand(RegAt(p));
				case Field_External:
				case Field_ExternalOpt:
					op.m_ExternalIndex = ReadExt(p);
					return true;
				case Field_Operator:
				case Field_Function:
				case Field_Function3:
					op.m_SubOp = *p;
					return true;
				case Field_Selectors:
				{
					const u32	result = ReadU32(in + 4);
					// Selectors are 12 bits, three per lane: eight in byte 2, four in the high
					// half of byte 3. Each holds the lane code less one, so bits 001 000 read back
					// as codes 1 and 2, lowest lane first.
					const u32	selectors = u32(in[2]) | (u32(in[3] >> 4) << 8);
					// The lane count is not stored: it is the component count of the result's
					// type, at most 4, and 0 without a result register.
					const u32	used = result == kNoRegister ? 0u : TypeRowComponents(RegTypeRow(result));
					op.m_LaneCount = u8(used < 4 ? used : 4);
					for (u32 k = 0; k < op.m_LaneCount; ++k)
						op.m_Lanes[k] = u8(((selectors >> (3 * k)) & 7u) + 1);
					return true;
				}
				case Field_CallFlags:
					op.m_Streamed = *p;
					return true;
				case Field_CallSlot:
					op.m_SubOp = ReadU16(p);
					return true;
				default:
					(void)layout;
					return true;	// counts: the variable part carries them
				}
			}

			void	EncodeField(u8 *out, const SLayoutField &field, const SMetaOpLayout &layout, const Compiler::IR::SOp_Generic &op, u32 &nextOperand)
			{
				u8	*p = out + field.m_Offset;
				switch (field.m_Kind)
				{
				case Field_Result:
				case Field_ResultOpt:
					WriteU32(p, op.m_Result.Word());
					break;
				case Field_Source:
				case Field_SourceOpt:
				case Field_RightOperand:
					WriteU32(p, op.Operand(nextOperand++).Word());
					break;
				case Field_External:
				case Field_ExternalOpt:
					WriteU16(p, op.m_ExternalIndex);
					break;
				case Field_Operator:
				case Field_Function:
				case Field_Function3:
					*p = u8(op.m_SubOp);
					break;
				// Up to four operands are stored as their count less one, more as 4: three
				// operands give 2, six give 4.
				case Field_SourceCount:
					*p = u8(op.OperandCount() - 1 <= 3 ? op.OperandCount() - 1 : 4);
					break;
				case Field_Selectors:
				{
					const u32	n = op.m_LaneCount < 4 ? op.m_LaneCount : 4;
					const u32	index = Compiler::IR::SOp_VectorSwizzler::PatternNumber(n, op.m_Lanes);
					const u32	selectors = Compiler::IR::SOp_VectorSwizzler::LaneCodesField(n, op.m_Lanes);
					p[0] = u8(index);
					p[1] = u8(selectors);
					// The low half of this byte takes bits 8 to 11 of the pattern number, the high
					// half the top four selector bits. Decoding reads only the selectors back.
					p[2] = u8(((index >> 8) & 0xFu) | (((selectors >> 8) & 0xFu) << 4));
					break;
				}
				case Field_CallFlags:
					*p = op.m_Streamed;
					break;
				case Field_CallSlot:
					WriteU16(p, op.m_SubOp);
					break;
				case Field_ArgCount:
					*p = u8(op.OperandCount());
					break;
				default:
					(void)layout;
					break;
				}
			}
		}

		u32		DecodeInstruction(const u8 *in, SMetaOp_GenericDesc &out, SMetaOp_Header &header)
		{
			out.m_Op.Reset();
			// Stays unset until the end, so a refused decode leaves a descriptor that names no op.
			out.m_MetaOp = kMetaOp_None;
			if (!IsMetaOp(in[0]))
				return 0;
			const SMetaOpLayout	&layout = LayoutOf(in[0]);
			const u32			length = TrustedInstructionLength(in);
			Compiler::IR::SOp_Generic	&op = out.m_Op;

			op.m_Opcode = layout.m_IROpcode;
			if (layout.m_ImpliedOp != 0xFF)
				op.m_SubOp = layout.m_ImpliedOp;
			for (const SLayoutField &field : layout.m_Fields)
			{
				if (field.m_Kind == Field_End)
					break;
				if (!DecodeField(in, field, layout, op))
					return 0;
			}
			if (layout.m_Rule == Length_Sources)
			{
				for (u32 o = kVctSourcesOffset; o < length; o += 4)
				{
					if (!op.AppendOperand(RegAt(in + o)))
						return 0;
				}
			}
			else if (layout.m_Rule == Length_Arguments)
			{
				if (!op.m_Operands.Reserve(in[6]))
					return 0;
				// Each argument is a flags byte followed by a register word. The flags are dropped
				// here, so encoding again needs them passed in argFlags.
				for (u32 o = kCallHeaderSize; o < length; o += kCallArgSize)
				{
					if (!op.AppendOperand(RegAt(in + o + 1)))
						return 0;
				}
			}

			out.m_MetaOp = in[0];
			header.m_MetaOp = in[0];
			header.m_Length = length;
			// A zero offset means no register decides the class. Otherwise the value is the
			// register's class plus one, which leaves 0 for an absent register.
			if (layout.m_HeaderReg == 0)
				header.m_ResultClass = 1;
			else
			{
				const u32	word = ReadU32(in + layout.m_HeaderReg);
				header.m_ResultClass = word == kNoRegister ? 0u : RegClass(word) + 1;
			}
			return length;
		}

		u32		EncodeInstruction(u8 *out, const SMetaOp_GenericDesc &desc, const u8 *argFlags)
		{
			if (!IsMetaOp(desc.m_MetaOp))
				return 0;
			const SMetaOpLayout	&layout = LayoutOf(desc.m_MetaOp);
			const Compiler::IR::SOp_Generic	&op = desc.m_Op;
			const u32			length = EncodedLength(desc.m_MetaOp, desc.OperandCount());
			// Shared by the source fields, which take operands in the order the layout lists them.
			u32					nextOperand = 0;

			out[0] = u8(desc.m_MetaOp);
			for (const SLayoutField &field : layout.m_Fields)
			{
				if (field.m_Kind == Field_End)
					break;
				EncodeField(out, field, layout, op, nextOperand);
			}
			if (layout.m_Rule == Length_Sources)
			{
				// The tail counts operands from 0, independently of nextOperand.
				for (u32 i = 0, o = kVctSourcesOffset; o < length; ++i, o += 4)
					WriteU32(out + o, op.Operand(i).Word());
			}
			else if (layout.m_Rule == Length_Arguments)
			{
				for (u32 i = 0, o = kCallHeaderSize; o < length; ++i, o += kCallArgSize)
				{
					out[o] = argFlags != nullptr ? argFlags[i] : u8(0);
					WriteU32(out + o + 1, op.Operand(i).Word());
				}
			}
			return length;
		}
	}
}
