// The external function call op: an 11-byte header and one 5-byte record per
// argument.
#include "cp_ir_ops.h"

namespace Flarewisp
{
	namespace Compiler
	{
		namespace IR
		{
			u32		SOp_FunctionCall::EncodeBytecode(u8 *out, const SOp_FunctionCall &op)
			{
				out[0] = u8(Opcode_FunctionCall);
				out[1] = u8(op.m_Flags & (Flag_Streamed | Flag_SRet));
				WriteExt16(out + 2, op.m_ObjectExternal);
				WriteU16(out + 4, op.m_FunctionIndex);
				out[6] = u8(op.m_ArgCount);
				WriteReg(out + 7, op.m_Result);
				return kHeaderSize;
			}

			u32		SOp_FunctionCall::DecodeBytecode(const u8 *in, SOp_FunctionCall &op)
			{
				op.m_Flags = in[1];
				op.m_ObjectExternal = ReadExt16(in + 2);
				op.m_FunctionIndex = ReadU16(in + 4);
				op.m_ArgCount = in[6];
				op.m_Result = ReadReg(in + 7);
				op.m_ArgBytes = in + kHeaderSize;
				return kHeaderSize + kArgSize * op.m_ArgCount;
			}

			void	SOp_FunctionCall::FromGeneric(const SOp_Generic &g, SOp_FunctionCall &op)
			{
				op.m_Flags = g.m_Streamed != 0 ? Flag_Streamed : 0u;
				op.m_ObjectExternal = g.m_ExternalIndex;
				op.m_FunctionIndex = g.m_SubOp;
				op.m_ArgCount = g.OperandCount();
				op.m_Result = g.m_Result;
				op.m_ArgBytes = nullptr;
			}

			bool	SOp_FunctionCall::ToGeneric(const SOp_FunctionCall &op, SOp_Generic &g)
			{
				g.m_Opcode = Opcode_FunctionCall;
				g.m_ExternalIndex = op.m_ObjectExternal;
				g.m_Result = op.m_Result;
				g.m_SubOp = op.m_FunctionIndex;
				g.m_Streamed = (op.m_Flags & Flag_Streamed) != 0 ? 1 : 0;
				if (op.m_ArgBytes == nullptr)
					return true;
				if (!g.m_Operands.Reserve(op.m_ArgCount))
					return false;
				for (u32 i = 0; i < op.m_ArgCount; ++i)
				{
					bool	viewFlag;
					CRegID	reg;
					DecodeExternalRef(op.m_ArgBytes + kArgSize * i, viewFlag, reg);
					g.AppendOperand(reg);
				}
				return true;
			}

			u32		EncodeCallArgument(u8 *out, const SCallArgument &arg)
			{
				const CRegID	r = arg.m_Register;
				// Varying: a typed register of class Instance or Stream.
				const bool		varying = r.Valid() && r.TypeBits() != 0 && (r.Value() & (1u << 22)) != 0;
				out[0] = u8((arg.m_ViewFlag ? 1u : 0u) | (varying ? 2u : 0u));
				WriteReg(out + 1, r);
				return SOp_FunctionCall::kArgSize;
			}

			u32		DecodeExternalRef(const u8 *in, bool &outViewFlag, CRegID &outRegister)
			{
				outViewFlag = (in[0] & 1u) != 0;
				outRegister = ReadReg(in + 1);
				return SOp_FunctionCall::kArgSize;
			}
		}
	}
}
