// Encoding: one VM instruction per descriptor, its registers rewritten to
// their storage slots, and the source-index table.
#include "cbvm_compile.h"

#include "cbvm_meta_ops.h"
#include "cbvm_math_operators.h"

#include "cp_ir_ops.h"

namespace Flarewisp
{
	namespace CBVM
	{
		namespace
		{
			using Compiler::IR::CRegID;

			constexpr u32	kResultThroughView = 0x20;	// external function flag
			constexpr u32	kArgumentAsView = 4;		// external argument flag

			// A call's flags byte and which arguments travel as views, from the
			// registers and the called function's declaration.
			bool	CallFlags(const SMetaOp_GenericDesc &desc, TMemoryView<const SCompilerIRExternalFunction> functions, u8 &outFlags, bool *outAsView)
			{
				const Compiler::IR::SOp_Generic	&op = desc.m_Op;
				// Checked first, because these values index functions and outAsView below.
				if (op.m_SubOp >= functions.Count() || op.OperandCount() > CMetaOp_FunctionCall::kMaxCallArgs)
					return false;
				const SCompilerIRExternalFunction	&function = functions[op.m_SubOp];
				bool	anyVarying = false;
				for (u32 j = 0; j < op.OperandCount(); ++j)
				{
					const CRegID	reg = op.m_Operands[j];
					// One varying argument is enough to mark the call; absent arguments do not
					// count.
					anyVarying |= reg.Valid() && RegIsVarying(reg.Word());
					outAsView[j] = false;
					if (j < function.m_Arguments.Count())
					{
						const SCompilerIRExternalArg	&arg = function.m_Arguments[j];
						// An argument declared with type -1 does not travel as a view even when
						// flagged, nor does one past the declared list.
						outAsView[j] = (arg.m_Flags & kArgumentAsView) != 0 && arg.m_Type != -1;
					}
				}
				outFlags = CMetaOp_FunctionCall::CallFlags(op.m_Streamed != 0, (function.m_Flags & kResultThroughView) != 0, anyVarying);
				return true;
			}

			// The op's own encoder where it has one, else the layout table's.
			u32		EncodeOne(u8 *out, const SMetaOp_GenericDesc &desc, u8 callFlags, const bool *asView)
			{
				const Compiler::IR::SOp_Generic	&op = desc.m_Op;
				switch (desc.m_MetaOp)
				{
				case MetaOp_MathOp:
				case MetaOp_Add:
				case MetaOp_Sub:
				case MetaOp_Mul:
				case MetaOp_Div:
				{
					Compiler::IR::SOp_MathOp	view;
					Compiler::IR::SOp_MathOp::FromGeneric(op, view);
					// The meta op decides the form: add..div carry their operator.
					if (desc.m_MetaOp != MetaOp_MathOp && view.m_Op != desc.m_MetaOp - MetaOp_Add)
						return 0;
					// Add to div must come with their own meta ops, so each operator has a single
					// encoding.
					if (desc.m_MetaOp == MetaOp_MathOp && view.m_Op <= Compiler::IR::SOp_MathOp::Div)
						return 0;
					return EmitMathOperatorOp(out, view);
				}
				case MetaOp_MulAdd:
				{
					SMaddArgs	args;
					GatherMaddArgs(op, args);
					return EmitMaddOp(out, args);
				}
				case MetaOp_IDivMI:
				{
					SIDivMulInvArgs	args;
					GatherIDivMulInvArgs(op, args);
					return EmitIDivMulInvOp(out, args);
				}
				case MetaOp_Function1:
				case MetaOp_Function2:
				{
					Compiler::IR::SOp_MathFunc	view;
					Compiler::IR::SOp_MathFunc::FromGeneric(op, view);
					return EmitMathFunctionOp(out, view);
				}
				case MetaOp_Function3:
				{
					Compiler::IR::SOp_MathFunc3	view;
					Compiler::IR::SOp_MathFunc3::FromGeneric(op, view);
					return EmitMathFunction3Op(out, view);
				}
				case MetaOp_Call:
					return CMetaOp_FunctionCall::Encode(out, desc, callFlags, asView);
				default:
					return EncodeInstruction(out, desc);
				}
			}
		}

		// Sums the encoded lengths so that the caller can size the buffer once. 0 stands for an op
		// without a VM form or a total beyond 32 bits, but also for an empty list, which callers
		// must tell apart by the count.
		u64		BytecodeSize(TMemoryView<const SMetaOp_GenericDesc> descs)
		{
			u64	size = 0;
			for (const SMetaOp_GenericDesc &d : descs)
			{
				if (!IsMetaOp(d.m_MetaOp))
					return 0;
				size += kSizeTable[d.m_MetaOp - kMetaOp_First](d);
			}
			return size <= 0xFFFFFFFFu ? size : 0;
		}

		// Writes the instructions one after another into out, whose size must be exactly what they
		// need, as BytecodeSize computes it. Registers are replaced inside descs, so a second call
		// on the same list would remap storage slots as if they were IR registers.
		bool	EncodeBytecode(const SRegisterAllocation &allocation, TDescArray &descs, u8 *out, u64 outSize,
							   TMemoryView<const SCompilerIRExternalFunction> functions, TArray<u32> &sourceIndex)
		{
			const u32	n = descs.Count();
			if (n == 0)
			{
				sourceIndex.Clear();
				return true;
			}
			if (out == nullptr || !sourceIndex.Resize(n))
				return false;
			// Each entry is set when its instruction's turn comes; those not reached hold
			// kInvalidIndex.
			for (u32 &entry : sourceIndex)
				entry = kInvalidIndex;
			u64	offset = 0;
			for (u32 k = 0; k < n; ++k)
			{
				SMetaOp_GenericDesc	&desc = descs[k];
				if (!IsMetaOp(desc.m_MetaOp))
					return false;
				Compiler::IR::SOp_Generic	&op = desc.m_Op;
				op.m_Result = allocation.Remap(op.m_Result);
				for (u32 o = 0; o < op.OperandCount(); ++o)
					op.m_Operands[o] = allocation.Remap(op.m_Operands[o]);

				bool	asView[kMaxCallArgs] = {};
				u8		callFlags = 0;
				// Comes after the remap, so the flags are taken from the storage registers.
				if (desc.m_MetaOp == MetaOp_Call && !CallFlags(desc, functions, callFlags, asView))
					return false;
				const u32	length = EncodedLength(desc.m_MetaOp, desc.OperandCount());
				// Checked before the instruction is written, so the encoders need no size of their
				// own.
				if (offset + length > outSize)
					return false;
				sourceIndex[k] = desc.m_IRIndex;
				// The encoder must agree with the length just reserved, or the instructions after
				// it would start at the wrong offset.
				if (EncodeOne(out + offset, desc, callFlags, asView) != length)
					return false;
				offset += length;
			}
			// Leftover bytes are refused too: they would follow the last instruction as stray
			// code.
			return offset == outSize;
		}
	}
}
