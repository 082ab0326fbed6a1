// Translation of IR bytecode into generic descriptors, one per executable IR
// instruction, each naming the meta op that will run it.
#include "cbvm_compile.h"

#include "kr_log.h"
#include "kr_assert.h"

#include "cp_ir_ops.h"

#include "cbvm_log.h"
#include "cbvm_meta_ops.h"

namespace Flarewisp
{
	namespace CBVM
	{
		namespace
		{
			using namespace Compiler::IR;

			// The meta op of an IR instruction in generic form; kMetaOp_None for the
			// pseudo ops the rewrite pass resolves.
			u32		MetaOpOf(const SOp_Generic &op)
			{
				switch (op.m_Opcode)
				{
				case Opcode_LoadExternal:		return MetaOp_Load;
				case Opcode_StoreToExternal:	return MetaOp_Store;
				case Opcode_DisableOpts:		return kMetaOp_None;
				case Opcode_Reinterpret:		return kMetaOp_None;
				case Opcode_TypeConverter:		return MetaOp_Convert;
				case Opcode_VectorConstructor:	return MetaOp_VectorConstructor;
				case Opcode_VectorSwizzler:		return MetaOp_Swizzle;
				case Opcode_VectorPermute:		return MetaOp_Permute;
				// Add to div have a meta op each, in the same order as the operators, so the sum
				// picks the right one. Later operators share MetaOp_MathOp and are told apart by
				// m_SubOp.
				case Opcode_MathOp:				return op.m_SubOp <= SOp_MathOp::Div ? MetaOp_Add + op.m_SubOp : u32(MetaOp_MathOp);
				case Opcode_MathFunc1:			return MetaOp_Function1;
				case Opcode_MathFunc2:			return MetaOp_Function2;
				case Opcode_MathFunc3:			return MetaOp_Function3;
				case Opcode_Select:				return MetaOp_Select;
				case Opcode_FunctionCall:		return MetaOp_Call;
				default:						return kInvalidIndex;
				}
			}

			bool	IsTranslated(u32 opcode)
			{
				// NOP and Debug are valid but give no descriptor; the decode loop steps over them
				// itself.
				return IsOpcode(opcode) && !IsIntermediateOpcode(opcode) && opcode != Opcode_NOP && opcode != Opcode_Debug;
			}
		}

		namespace
		{
			// Checks one register against the module's limits and raises counts to one past the
			// highest index seen: index 7 makes the count at least 8.
			bool	RegisterInBounds(CRegID reg, const SGenericBounds &bounds, u32 (&counts)[5])
			{
				// An absent register is in bounds, since results and some operands are optional.
				if (!reg.Valid())
					return true;
				// Constants have a limit of their own and do not touch counts.
				if (reg.IsConstant())
					return reg.Index() < bounds.m_ConstantCount;
				const u32	row = reg.MetaType();
				if (reg.Index() >= bounds.m_RegisterCounts[row])
					return false;
				if (reg.Index() >= counts[row])
					counts[row] = reg.Index() + 1;
				return true;
			}
		}

		// Refuses register, external and function indices the module does not declare, so that
		// later passes can size and index tables by them. outCounts is complete only when this
		// returns true.
		bool	CheckGenericBounds(TMemoryView<const SMetaOp_GenericDesc> descs, const SGenericBounds &bounds, u32 (&outCounts)[5])
		{
			// Rows 0 and 1 keep the declared counts. The others start from 0 and cover only the
			// registers the code names, so a large declared count does not inflate later tables.
			outCounts[0] = bounds.m_RegisterCounts[0];
			outCounts[1] = bounds.m_RegisterCounts[1];
			outCounts[2] = outCounts[3] = outCounts[4] = 0;
			for (const SMetaOp_GenericDesc &d : descs)
			{
				if (!RegisterInBounds(d.m_Op.m_Result, bounds, outCounts))
					return false;
				for (u32 i = 0; i < d.OperandCount(); ++i)
				{
					if (!RegisterInBounds(d.m_Op.Operand(i), bounds, outCounts))
						return false;
				}
				const u32	external = d.m_Op.m_ExternalIndex;
				switch (d.m_MetaOp)
				{
				case MetaOp_Load:
				case MetaOp_Store:
				case MetaOp_StoreZero:
					if (external >= bounds.m_ExternalCount)
						return false;
					break;
				// A call may have no external, marked by kInvalidIndex, but one it names must
				// exist.
				case MetaOp_Call:
					if (d.m_Op.m_SubOp >= bounds.m_FunctionCount || (external != kInvalidIndex && external >= bounds.m_ExternalCount))
						return false;
					break;
				default:
					break;
				}
			}
			return true;
		}

		// Walks the bytecode front to back and appends one descriptor per executable instruction.
		// On false, descs keeps what was appended so far.
		bool	DecodeIRBytecodeToGeneric(TMemoryView<const u8> bytecode, TDescArray &descs)
		{
			if (bytecode.Data() == nullptr)
				return false;
			const u8	*const bytes = bytecode.Data();
			const u32	size = bytecode.Count();
			// Counts NOP and Debug too, so m_IRIndex is the position in the IR: for NOP, load, add
			// the two descriptors carry 1 and 2.
			u32			irIndex = 0;
			for (u32 offset = 0; offset < size; ++irIndex)
			{
				const u32	opcode = bytes[offset];
				if (opcode == Opcode_NOP)
				{
					offset += 1;
					continue;
				}
				if (!IsTranslated(opcode) && opcode != Opcode_Debug)
				{
					CLog::Log(LogLevel_Info, LogClass(), "CBVM compiler: Unknown IR instruction: %d @ %d\n", int(opcode), int(offset));
					return false;
				}
				// Takes the bytes left, so that the size is checked against the end of the
				// bytecode. A length of 0 must stop the walk, which would otherwise never advance.
				const u32	length = CheckedInstructionSize(bytes + offset, size - offset);
				if (length == 0)
					return false;
				if (opcode == Opcode_Debug)
				{
					offset += length;
					continue;
				}
				// More arguments than a call instruction carries: refused with a
				// message, not an assertion, since IR bytecode also comes back
				// from caches and baked files, which are outside input.
				if (opcode == Opcode_FunctionCall)
				{
					SOp_FunctionCall	desc;
					SOp_FunctionCall::DecodeBytecode(bytes + offset, desc);
					if (desc.m_ArgCount > CMetaOp_FunctionCall::kMaxCallArgs)
					{
						CLog::Log(LogLevel_Error, LogClass(), "CBVM compiler: a call takes at most %d arguments, got %d @ %d\n",
								  int(CMetaOp_FunctionCall::kMaxCallArgs), int(desc.m_ArgCount), int(offset));
						return false;
					}
				}

				SMetaOp_GenericDesc	desc;
				// The generic decode must consume the length already checked, or the walk would
				// lose step with the instructions.
				if (DecodeToGeneric(bytes + offset, desc.m_Op) != length)
					return false;
				desc.m_MetaOp = MetaOpOf(desc.m_Op);
				desc.m_IRIndex = irIndex;
				if (descs.PushBack(static_cast<SMetaOp_GenericDesc&&>(desc)) == kInvalidIndex)
					return false;
				offset += length;
			}
			return true;
		}
	}
}
