// The generic descriptor of one meta op, the unit of the compile passes and
// what decoding back produces, with the decode header the walker keeps per
// instruction; and the table-driven codec between the two and the bytes.
//
// Decoding back gives the instruction in the compiler's generic form: ld 67,
// st 68, cvt 77, vct 78, swz 79, vperm 80, mop and add..div 81 (the operator
// as sub-op code), mfn1 82, mfn2 83, mfn3 84, sel 85, call 86; the ops only the
// compile passes make (stz, dup, madd, idivmi, andn, orn) carry 87. Register
// words 0xFFFFFFFF become the invalid id. A call keeps its flags byte in
// m_Streamed, its binding slot as sub-op code, its object external as
// external index and its arguments as operands.
#pragma once

#include "kr_types.h"

#include "cp_ir_function.h"

#include "cbvm_bytecode.h"

namespace Flarewisp
{
	namespace CBVM
	{
		struct SMetaOp_GenericDesc
		{
			u32						m_MetaOp = kMetaOp_None;
			u32						m_IRIndex = kInvalidIndex;	// IR instruction it came from
			Compiler::IR::SOp_Generic	m_Op;

			SMetaOp_GenericDesc() = default;
			SMetaOp_GenericDesc(SMetaOp_GenericDesc &&) = default;
			SMetaOp_GenericDesc	&operator=(SMetaOp_GenericDesc &&) = default;

			u32		OperandCount() const { return m_Op.OperandCount(); }
		};

		struct SMetaOp_Header
		{
			u32		m_MetaOp = kMetaOp_None;
			u32		m_Offset = 0;			// in the stream, set by the walker
			u32		m_Length = 0;
			u32		m_ResultClass = 0;		// register class + 1, 0 for none (stz: 1)
		};
		static_assert(sizeof(SMetaOp_Header) == 16);

		// Decodes one instruction (already validated, or at least its whole length
		// readable) into `out` (reset first) and `header` (offset untouched).
		// Returns the length, 0 when the opcode is not a meta op or the operand
		// list could not grow.
		u32		DecodeInstruction(const u8 *in, SMetaOp_GenericDesc &out, SMetaOp_Header &header);

		// Writes the descriptor's instruction at `out` (room for EncodedLength
		// bytes) and returns its length; 0 for a descriptor without a meta op. The
		// call's argument flag bytes come from `argFlags` (one per operand; null
		// writes 0).
		u32		EncodeInstruction(u8 *out, const SMetaOp_GenericDesc &desc, const u8 *argFlags = nullptr);
	}
}
