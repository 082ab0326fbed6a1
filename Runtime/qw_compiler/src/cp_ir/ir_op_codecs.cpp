// Bytecode encoders, decoders and generic-form converters of the IR ops.
#include "cp_ir_ops.h"

namespace Flarewisp
{
	namespace Compiler
	{
		namespace IR
		{
			//------------------------------------------------------------------------
			// Operators and functions

			u32		SOp_MathOp::EncodeBytecode(u8 *out, const SOp_MathOp &op)
			{
				out[0] = u8(Opcode_MathOp);
				out[1] = u8(op.m_Op);
				WriteReg(out + 2, op.m_Result);
				WriteReg(out + 6, op.m_Left);
				WriteReg(out + 10, op.m_Op < Count && Arity(op.m_Op) == 2 ? op.m_Right : CRegID());
				return kSize;
			}

			u32		SOp_MathOp::DecodeBytecode(const u8 *in, SOp_MathOp &op)
			{
				op.m_Op = in[1];
				op.m_Result = ReadReg(in + 2);
				op.m_Left = ReadReg(in + 6);
				op.m_Right = ReadReg(in + 10);
				return kSize;
			}

			void	SOp_MathOp::FromGeneric(const SOp_Generic &g, SOp_MathOp &op)
			{
				op.m_Op = g.m_SubOp;
				op.m_Result = g.m_Result;
				op.m_Left = g.Operand(0);
				op.m_Right = op.m_Op < Count && Arity(op.m_Op) == 2 ? g.Operand(1) : CRegID();
			}

			bool	SOp_MathOp::ToGeneric(const SOp_MathOp &op, SOp_Generic &g)
			{
				g.m_Opcode = Opcode_MathOp;
				g.m_SubOp = op.m_Op;
				g.m_Result = op.m_Result;
				if (!g.AppendOperand(op.m_Left))
					return false;
				return !op.m_Right.Valid() || g.AppendOperand(op.m_Right);
			}

			u32		SOp_MathFunc::EncodeBytecode(u8 *out, const SOp_MathFunc &op)
			{
				const u32	opcode = OpcodeFor(op.m_Func);
				out[0] = u8(opcode);
				out[1] = u8(op.m_Func);
				WriteReg(out + 2, op.m_Result);
				WriteReg(out + 6, op.m_Args[0]);
				if (opcode == Opcode_MathFunc1)
					return 10;
				WriteReg(out + 10, op.m_Args[1]);
				return 14;
			}

			u32		SOp_MathFunc::DecodeBytecode(const u8 *in, SOp_MathFunc &op)
			{
				op.m_Func = in[1];
				op.m_Result = ReadReg(in + 2);
				op.m_Args[0] = ReadReg(in + 6);
				if (in[0] == Opcode_MathFunc2)
				{
					op.m_Args[1] = ReadReg(in + 10);
					return 14;
				}
				op.m_Args[1] = CRegID();
				return 10;
			}

			void	SOp_MathFunc::FromGeneric(const SOp_Generic &g, SOp_MathFunc &op)
			{
				op.m_Func = g.m_SubOp;
				op.m_Result = g.m_Result;
				op.m_Args[0] = g.Operand(0);
				op.m_Args[1] = OpcodeFor(op.m_Func) == Opcode_MathFunc2 ? g.Operand(1) : CRegID();
			}

			bool	SOp_MathFunc::ToGeneric(const SOp_MathFunc &op, SOp_Generic &g)
			{
				g.m_Opcode = OpcodeFor(op.m_Func);
				g.m_SubOp = op.m_Func;
				g.m_Result = op.m_Result;
				for (const CRegID &arg : op.m_Args)
				{
					if (arg.Valid() && !g.AppendOperand(arg))
						return false;
				}
				return true;
			}

			u32		SOp_MathFunc3::EncodeBytecode(u8 *out, const SOp_MathFunc3 &op)
			{
				out[0] = u8(Opcode_MathFunc3);
				out[1] = u8(op.m_Func);
				WriteReg(out + 2, op.m_Result);
				for (u32 i = 0; i < 3; ++i)
					WriteReg(out + 6 + 4 * i, op.m_Args[i]);
				return kSize;
			}

			u32		SOp_MathFunc3::DecodeBytecode(const u8 *in, SOp_MathFunc3 &op)
			{
				op.m_Func = in[1];
				op.m_Result = ReadReg(in + 2);
				for (u32 i = 0; i < 3; ++i)
					op.m_Args[i] = ReadReg(in + 6 + 4 * i);
				return kSize;
			}

			void	SOp_MathFunc3::FromGeneric(const SOp_Generic &g, SOp_MathFunc3 &op)
			{
				op.m_Func = g.m_SubOp;
				op.m_Result = g.m_Result;
				for (u32 i = 0; i < 3; ++i)
					op.m_Args[i] = g.Operand(i);
			}

			bool	SOp_MathFunc3::ToGeneric(const SOp_MathFunc3 &op, SOp_Generic &g)
			{
				g.m_Opcode = Opcode_MathFunc3;
				g.m_SubOp = op.m_Func;
				g.m_Result = op.m_Result;
				return g.AppendOperand(op.m_Args[0]) && g.AppendOperand(op.m_Args[1]) && g.AppendOperand(op.m_Args[2]);
			}

			//------------------------------------------------------------------------
			// Data movement

			u32		SOp_LoadExternal::EncodeBytecode(u8 *out, const SOp_LoadExternal &op)
			{
				out[0] = u8(Opcode_LoadExternal);
				WriteReg(out + 1, op.m_Result);
				WriteExt16(out + 5, op.m_External);
				return kSize;
			}

			u32		SOp_LoadExternal::DecodeBytecode(const u8 *in, SOp_LoadExternal &op)
			{
				op.m_Result = ReadReg(in + 1);
				op.m_External = ReadExt16(in + 5);
				return kSize;
			}

			void	SOp_LoadExternal::FromGeneric(const SOp_Generic &g, SOp_LoadExternal &op)
			{
				op.m_Result = g.m_Result;
				op.m_External = g.m_ExternalIndex;
			}

			bool	SOp_LoadExternal::ToGeneric(const SOp_LoadExternal &op, SOp_Generic &g)
			{
				g.m_Opcode = Opcode_LoadExternal;
				g.m_Result = op.m_Result;
				g.m_ExternalIndex = op.m_External;
				return true;
			}

			u32		SOp_StoreToExternal::EncodeBytecode(u8 *out, const SOp_StoreToExternal &op)
			{
				out[0] = u8(Opcode_StoreToExternal);
				WriteReg(out + 1, op.m_Value);
				WriteExt16(out + 5, op.m_External);
				return kSize;
			}

			u32		SOp_StoreToExternal::DecodeBytecode(const u8 *in, SOp_StoreToExternal &op)
			{
				op.m_Value = ReadReg(in + 1);
				op.m_External = ReadExt16(in + 5);
				return kSize;
			}

			void	SOp_StoreToExternal::FromGeneric(const SOp_Generic &g, SOp_StoreToExternal &op)
			{
				op.m_Value = g.Operand(0);
				op.m_External = g.m_ExternalIndex;
			}

			bool	SOp_StoreToExternal::ToGeneric(const SOp_StoreToExternal &op, SOp_Generic &g)
			{
				g.m_Opcode = Opcode_StoreToExternal;
				g.m_ExternalIndex = op.m_External;
				return g.AppendOperand(op.m_Value);
			}

			u32		SOp_Debug::EncodeBytecode(u8 *out, const SOp_Debug &op)
			{
				out[0] = u8(Opcode_Debug);
				WriteReg(out + 1, op.m_Result);
				WriteReg(out + 5, op.m_Source);
				WriteU32(out + 9, op.m_Code);
				return kSize;
			}

			u32		SOp_Debug::DecodeBytecode(const u8 *in, SOp_Debug &op)
			{
				op.m_Result = ReadReg(in + 1);
				op.m_Source = ReadReg(in + 5);
				op.m_Code = ReadU32(in + 9);
				return kSize;
			}

			void	SOp_Debug::FromGeneric(const SOp_Generic &g, SOp_Debug &op)
			{
				op.m_Result = g.m_Result;
				op.m_Source = g.Operand(0);
				op.m_Code = g.m_SubOp;
			}

			bool	SOp_Debug::ToGeneric(const SOp_Debug &op, SOp_Generic &g)
			{
				g.m_Opcode = Opcode_Debug;
				g.m_Result = op.m_Result;
				g.m_SubOp = op.m_Code;
				return g.AppendOperand(op.m_Source);
			}

			u32		SOp_VectorConstructor::EncodeBytecode(u8 *out, const SOp_VectorConstructor &op)
			{
				const u32	n = op.m_Count < 1 ? 1 : (op.m_Count > 4 ? 4 : op.m_Count);
				out[0] = u8(Opcode_VectorConstructor);
				out[1] = u8(n - 1);
				WriteReg(out + 2, op.m_Result);
				for (u32 i = 0; i < n; ++i)
					WriteReg(out + 6 + 4 * i, i < op.m_Count ? op.m_Sources[i] : CRegID());
				return 6 + 4 * n;
			}

			u32		SOp_VectorConstructor::DecodeBytecode(const u8 *in, SOp_VectorConstructor &op)
			{
				const u32	n = (in[1] & 3u) + 1;
				op.m_Count = n;
				op.m_Result = ReadReg(in + 2);
				for (u32 i = 0; i < n; ++i)
					op.m_Sources[i] = ReadReg(in + 6 + 4 * i);
				return 6 + 4 * n;
			}

			void	SOp_VectorConstructor::FromGeneric(const SOp_Generic &g, SOp_VectorConstructor &op)
			{
				op.m_Result = g.m_Result;
				op.m_Count = g.OperandCount() > 4 ? 4 : g.OperandCount();
				for (u32 i = 0; i < op.m_Count; ++i)
					op.m_Sources[i] = g.m_Operands[i];
			}

			bool	SOp_VectorConstructor::ToGeneric(const SOp_VectorConstructor &op, SOp_Generic &g)
			{
				g.m_Opcode = Opcode_VectorConstructor;
				g.m_Result = op.m_Result;
				for (u32 i = 0; i < op.m_Count && i < 4; ++i)
				{
					if (!g.AppendOperand(op.m_Sources[i]))
						return false;
				}
				return true;
			}

			u32		SOp_VectorSwizzler::LaneCodesField(u32 laneCount, const u8 *lanes)
			{
				u32	field = 0;
				for (u32 i = 0; i < laneCount && i < 4; ++i)
					field |= ((u32(lanes[i]) - 1u) & 7u) << (3 * i);
				return field;
			}

			u32		SOp_VectorSwizzler::PatternNumber(u32 laneCount, const u8 *lanes)
			{
				static const u32	kOffsets[5] = { 0, 0, 6, 42, 258 };
				const u32	n = laneCount > 4 ? 4 : laneCount;
				u32			number = 0;
				for (u32 i = n; i-- > 0; )
					number = number * 6 + ((u32(lanes[i]) - 1u) % 6u);
				return number + kOffsets[n];
			}

			u32		SOp_VectorSwizzler::EncodeBytecode(u8 *out, const SOp_VectorSwizzler &op)
			{
				const u32	pattern = PatternNumber(op.m_LaneCount, op.m_Lanes);
				const u32	field = LaneCodesField(op.m_LaneCount, op.m_Lanes);
				out[0] = u8(Opcode_VectorSwizzler);
				out[1] = u8(pattern);
				out[2] = u8(field);
				out[3] = u8(((pattern >> 8) & 0xFu) | (((field >> 8) & 0xFu) << 4));
				WriteReg(out + 4, op.m_Result);
				WriteReg(out + 8, op.m_Source);
				return kSize;
			}

			u32		SOp_VectorSwizzler::DecodeBytecode(const u8 *in, SOp_VectorSwizzler &op)
			{
				const u32	field = u32(in[2]) | (u32(in[3] >> 4) << 8);
				op.m_Result = ReadReg(in + 4);
				op.m_Source = ReadReg(in + 8);
				op.m_LaneCount = op.m_Result.Valid() ? DimensionOf(op.m_Result.TypeID()) : 0;
				if (op.m_LaneCount > 4)
					op.m_LaneCount = 4;
				for (u32 i = 0; i < 4; ++i)
					op.m_Lanes[i] = i < op.m_LaneCount ? u8(((field >> (3 * i)) & 7u) + 1) : 0;
				return kSize;
			}

			void	SOp_VectorSwizzler::FromGeneric(const SOp_Generic &g, SOp_VectorSwizzler &op)
			{
				op.m_Result = g.m_Result;
				op.m_Source = g.Operand(0);
				op.m_LaneCount = g.m_LaneCount > 4 ? 4 : g.m_LaneCount;
				for (u32 i = 0; i < 4; ++i)
					op.m_Lanes[i] = g.m_Lanes[i];
			}

			bool	SOp_VectorSwizzler::ToGeneric(const SOp_VectorSwizzler &op, SOp_Generic &g)
			{
				g.m_Opcode = Opcode_VectorSwizzler;
				g.m_Result = op.m_Result;
				g.m_LaneCount = u8(op.m_LaneCount);
				for (u32 i = 0; i < 4; ++i)
					g.m_Lanes[i] = op.m_Lanes[i];
				return g.AppendOperand(op.m_Source);
			}

			u32		SOp_VectorPermute::EncodeBytecode(u8 *out, const SOp_VectorPermute &op)
			{
				out[0] = u8(Opcode_VectorPermute);
				WriteReg(out + 1, op.m_Result);
				WriteReg(out + 5, op.m_Source);
				WriteReg(out + 9, op.m_Indices);
				return kSize;
			}

			u32		SOp_VectorPermute::DecodeBytecode(const u8 *in, SOp_VectorPermute &op)
			{
				op.m_Result = ReadReg(in + 1);
				op.m_Source = ReadReg(in + 5);
				op.m_Indices = ReadReg(in + 9);
				return kSize;
			}

			void	SOp_VectorPermute::FromGeneric(const SOp_Generic &g, SOp_VectorPermute &op)
			{
				op.m_Result = g.m_Result;
				op.m_Source = g.Operand(0);
				op.m_Indices = g.Operand(1);
			}

			bool	SOp_VectorPermute::ToGeneric(const SOp_VectorPermute &op, SOp_Generic &g)
			{
				g.m_Opcode = Opcode_VectorPermute;
				g.m_Result = op.m_Result;
				return g.AppendOperand(op.m_Source) && g.AppendOperand(op.m_Indices);
			}

			u32		SOp_Select::EncodeBytecode(u8 *out, const SOp_Select &op)
			{
				out[0] = u8(Opcode_Select);
				WriteReg(out + 1, op.m_Result);
				WriteReg(out + 5, op.m_IfFalse);
				WriteReg(out + 9, op.m_IfTrue);
				WriteReg(out + 13, op.m_Mask);
				return kSize;
			}

			u32		SOp_Select::DecodeBytecode(const u8 *in, SOp_Select &op)
			{
				op.m_Result = ReadReg(in + 1);
				op.m_IfFalse = ReadReg(in + 5);
				op.m_IfTrue = ReadReg(in + 9);
				op.m_Mask = ReadReg(in + 13);
				return kSize;
			}

			void	SOp_Select::FromGeneric(const SOp_Generic &g, SOp_Select &op)
			{
				op.m_Result = g.m_Result;
				op.m_IfFalse = g.Operand(0);
				op.m_IfTrue = g.Operand(1);
				op.m_Mask = g.Operand(2);
			}

			bool	SOp_Select::ToGeneric(const SOp_Select &op, SOp_Generic &g)
			{
				g.m_Opcode = Opcode_Select;
				g.m_Result = op.m_Result;
				return g.AppendOperand(op.m_IfFalse) && g.AppendOperand(op.m_IfTrue) && g.AppendOperand(op.m_Mask);
			}
		}
	}
}
