/*
 * Decides whether a byte stream is well formed for a program's limits. ValidateBytecode steps
 * through the stream by the length ValidateInstruction reports, and stops at the first fault. Each
 * instruction passes through the opcode and length checks, its layout fields, its trailing operand
 * list, and last the opcode's own entry in kAcceptTable. Along the way an optional SRegisterUse
 * collects how many registers of each class are named, which CheckRegisterFlow later uses to size
 * its state.
 */
#include "cbvm_bytecode.h"
#include "cbvm_meta_ops.h"

#include "cp_ir_ops.h"

namespace Flarewisp
{
	namespace CBVM
	{
		namespace
		{
			using Compiler::IR::SOp_MathOp;
			using Compiler::IR::SOp_MathFunc;
			using Compiler::IR::SOp_MathFunc3;

			// A register word within the limits; `use` (when given) grows to cover it.
			QW_FORCEINLINE bool	RegisterOk(u32 word, bool optional, bool isResult, const SProgramLimits &limits, SRegisterUse *use)
			{
				// Returns before the counting below, so absent operands don't add to m_Words.
				if (word == kNoRegister)
					return optional;
				if (RegTypeRow(word) > kMaxTypeRow)
					return false;
				const u32	regClass = RegClass(word);
				// Constants can be read but not written.
				if (isResult && regClass == Compiler::IR::RegClass_Constant)
					return false;
				const u32	index = RegIndex(word);
				if (index >= limits.m_ClassCounts[regClass])
					return false;
				if (use != nullptr)
				{
					// Keeps the highest index + 1: naming register 5 raises the count to at least
					// 6, even if 0 to 4 are never named.
					if (index >= use->m_ClassCounts[regClass])
						use->m_ClassCounts[regClass] = index + 1;
					++use->m_Words;
				}
				return true;
			}

			bool	SelectorsOk(const u8 *in)
			{
				// The swz row lists its selectors ahead of its result, so this word is still
				// unchecked here. A missing register or unknown type gives zero components, and
				// the result field's own check rejects it next.
				const u32	result = ReadU32(in + 4);
				// Four 3-bit selectors, lowest first, in byte 2 and the high half of byte 3. Bytes
				// 0x88 and 0x60 give 0x688, which unpacks to 0, 1, 2, 3. Values 6 and 7 are
				// refused, but only for components the result has.
				const u32	selectors = u32(in[2]) | (u32(in[3] >> 4) << 8);
				const u32	used = result == kNoRegister ? 0u : TypeRowComponents(RegTypeRow(result));
				for (u32 k = 0; k < used && k < 4; ++k)
				{
					if (((selectors >> (3 * k)) & 7u) > 5)
						return false;
				}
				return true;
			}

			bool	FieldOk(const u8 *in, const SLayoutField &field, const SProgramLimits &limits, SRegisterUse *use)
			{
				const u8	*p = in + field.m_Offset;
				switch (field.m_Kind)
				{
				case Field_Result:			return RegisterOk(ReadU32(p), false, true, limits, use);
				case Field_ResultOpt:		return RegisterOk(ReadU32(p), true, true, limits, use);
				case Field_Source:			return RegisterOk(ReadU32(p), false, false, limits, use);
				case Field_SourceOpt:		return RegisterOk(ReadU32(p), true, false, limits, use);
				// A unary operator may leave its second operand out, but one that is present must
				// still pass.
				case Field_RightOperand:	return RegisterOk(ReadU32(p), SOp_MathOp::Arity(in[1] < SOp_MathOp::Count ? in[1] : 0) == 1, false, limits, use);
				case Field_External:		return ReadExt(p) < limits.m_ExternalCount;
				case Field_ExternalOpt:		return ReadExt(p) == kInvalidIndex || ReadExt(p) < limits.m_ExternalCount;
				case Field_Operator:		return *p < SOp_MathOp::Count;
				case Field_Function:
				{
					const u32	arity = in[0] == MetaOp_Function1 ? 1u : 2u;
					return *p < SOp_MathFunc::Count && SOp_MathFunc::GetFuncDesc(*p)->m_ArgCount == arity;
				}
				case Field_Function3:		return *p < SOp_MathFunc3::Count;
				case Field_SourceCount:		return *p <= 3;
				case Field_Selectors:		return SelectorsOk(in);
				case Field_CallSlot:		return ReadU16(p) < limits.m_CallSlotCount;
				case Field_ArgCount:		return *p <= kMaxCallArgs;
				default:					return true;	// call flags: any value
				}
			}
		}

		EValidation	ValidateInstruction(const u8 *in, u32 available, const SProgramLimits &limits, u32 &outLength, SRegisterUse *use)
		{
			outLength = 0;
			if (available == 0 || !IsMetaOp(in[0]))
				return Invalid_IllegalOpcode;
			const u32	length = InstructionLength(in, available);
			// Every field read below relies on this: a mop with 10 bytes left needs 14 and is
			// refused before its operands are touched.
			if (length == 0 || length > available)
				return Invalid_Undecodable;

			const SMetaOpLayout	&layout = LayoutOf(in[0]);
			for (const SLayoutField &field : layout.m_Fields)
			{
				if (field.m_Kind == Field_End)
					break;
				if (!FieldOk(in, field, limits, use))
					return Invalid_Undecodable;
			}
			if (layout.m_Rule == Length_Sources)
			{
				for (u32 o = kVctSourcesOffset; o < length; o += 4)
				{
					if (!RegisterOk(ReadU32(in + o), true, false, limits, use))
						return Invalid_Undecodable;
				}
			}
			else if (layout.m_Rule == Length_Arguments)
			{
				for (u32 o = kCallHeaderSize; o < length; o += kCallArgSize)
				{
					// Each argument's register word comes after one leading byte, hence the + 1.
					if (!RegisterOk(ReadU32(in + o + 1), true, false, limits, use))
						return Invalid_Undecodable;
				}
			}
			// Runs last so that the accept function sees fields already within the limits. A
			// refusal here leaves `use` already grown, so its counts describe the program only
			// when validation succeeds.
			if (!kAcceptTable[in[0] - kMetaOp_First](in, limits))
				return Invalid_Operands;
			outLength = length;
			return Valid;
		}

		// Returns the instruction count, 0 for an empty stream, or kInvalidIndex on a fault. The
		// fault outputs are written only in that last case.
		u32		ValidateBytecode(TMemoryView<const u8> bytecode, const SProgramLimits &limits, u32 *outFaultOffset, EValidation *outFault, SRegisterUse *use)
		{
			u32	count = 0;
			for (u32 offset = 0; offset < bytecode.Count(); ++count)
			{
				u32					length;
				const EValidation	v = ValidateInstruction(bytecode.Data() + offset, bytecode.Count() - offset, limits, length, use);
				if (v != Valid)
				{
					if (outFaultOffset != nullptr)
						*outFaultOffset = offset;
					if (outFault != nullptr)
						*outFault = v;
					return kInvalidIndex;
				}
				// A valid instruction has a nonzero length, so the loop always advances.
				offset += length;
			}
			return count;
		}
	}
}
