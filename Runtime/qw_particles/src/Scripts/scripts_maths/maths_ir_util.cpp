#include "maths_ir_util.h"

#include "cp_ir_ops.h"
#include "cp_value_types.h"

#include <cmath>

namespace Flarewisp
{
	namespace ParticleScript
	{
		using namespace Compiler::IR;

		namespace MathsIR
		{
			bool	AllFinite(const SCompilerIRConstant &c, u32 lanes)
			{
				for (u32 i = 0; i < lanes; ++i)
				{
					if ((c.m_Lanes[i] & 0x7F800000u) == 0x7F800000u)
						return false;
				}
				return true;
			}

			bool	IsNearZero(const SCompilerIRConstant &c, u32 lanes)
			{
				for (u32 i = 0; i < lanes; ++i)
				{
					if (!(std::fabs(Float(c.m_Lanes[i])) < kNearTolerance))
						return false;
				}
				return true;
			}

			bool	IsNear(const SCompilerIRConstant &a, const SCompilerIRConstant &b)
			{
				for (u32 i = 0; i < 4; ++i)
				{
					if (!(std::fabs(Float(a.m_Lanes[i]) - Float(b.m_Lanes[i])) < kNearTolerance))
						return false;
				}
				return true;
			}

			bool	IsNearIdentity(const SCompilerIRConstant &q)
			{
				SCompilerIRConstant	identity = {};
				identity.m_Lanes[3] = Bits(1.0f);
				return IsNear(q, identity);
			}

			bool	IsUnit(const SCompilerIRConstant &c, u32 lanes)
			{
				float	sq = 0.0f;
				for (u32 i = 0; i < lanes; ++i)
					sq += Float(c.m_Lanes[i]) * Float(c.m_Lanes[i]);
				return std::fabs(sq - 1.0f) < 1.0e-6f;
			}

			bool	IsWholeTurn(float angle)
			{
				const float	t = std::fabs(angle) * kInvTwoPi;
				const float	f = t < 8388608.0f ? t - std::trunc(t) : t - t;
				return f <= kTurnTolerance;
			}

			const SCompilerIRConstant	*ConstantOf(const CCompilerIRFunctionEditor &editor, CRegID reg)
			{
				const CRegID	r = editor.ResolveRegister(reg);
				if (!r.IsConstant() || editor.IR() == nullptr || r.Index() >= editor.IR()->ConstantCount())
					return nullptr;
				return &editor.IR()->Constants()[r.Index()];
			}

			const SOp	*DefinitionOf(const CCompilerIRFunctionEditor &editor, CRegID reg, u32 *outPosition)
			{
				const CRegID	r = editor.ResolveRegister(reg);
				if (!r.Valid() || r.IsConstant())
					return nullptr;
				const u32	p = editor.GetDefiningInstruction(r);
				const CFunction	*fn = editor.Function();
				if (fn == nullptr || p >= fn->Count() || fn->At(p).m_Opcode == Opcode_NOP)
					return nullptr;
				if (outPosition != nullptr)
					*outPosition = p;
				return &fn->At(p);
			}

			const SOp	*CallOf(const CCompilerIRFunctionEditor &editor, CRegID reg, CStringId name, u32 argCount, u32 *outPosition)
			{
				const SOp	*d = DefinitionOf(editor, reg, outPosition);
				if (d == nullptr || d->m_Opcode != Opcode_FunctionCall || d->OperandCount() != argCount || editor.IR() == nullptr ||
					d->m_SubOp >= editor.IR()->ExternalFunctions().Count() || editor.IR()->ExternalFunctions()[d->m_SubOp].m_Name != name)
					return nullptr;
				return d;
			}

			u32		FindOrAddRecord(CCompilerIR &ir, CStringId name, s32 resultType, const SCompilerIRExternalArg &argument, u32 semantics,
									void *expand, const SValueRange *range)
			{
				void	*hooks[4] = { nullptr, expand, nullptr, const_cast<SValueRange*>(range) };
				return ir.FindOrAddExternalFunction(name, kInvalidIndex, resultType, TStridedMemoryView<const SCompilerIRExternalArg>(&argument, 1),
													0x24u, hooks, semantics, 0);
			}

			CRegID	KeepNonFinite(CCompilerIRFunctionEditor &editor, u32 *cursor, const SCompilerLocation &location, CRegID x)
			{
				const s32	type = x.TypeID();
				const bool	quaternion = type == BaseType_Quaternion;
				if (!quaternion && !Compiler::IsFloatType(type))
					return CRegID();
				CRegID	v = x;
				if (quaternion && !(v = editor.InsertReinterpret((*cursor)++, location, x, BaseType_Float4)).Valid())
					return CRegID();
				const u32	lanes = Compiler::DimensionOf(v.TypeID());
				CRegID	probe = editor.InsertMathOp((*cursor)++, location, SOp_MathOp::Sub, v, v);
				if (probe.Valid() && lanes > 1)
				{
					probe = editor.InsertMathFunc1((*cursor)++, location, SOp_MathFunc::HAdd, probe);
					const u8	splat[4] = { 1, 1, 1, 1 };
					if (probe.Valid())
						probe = editor.InsertSwizzle((*cursor)++, location, probe, TMemoryView<const u8>(splat, lanes));
				}
				CRegID	r = probe.Valid() ? editor.InsertMathOp((*cursor)++, location, SOp_MathOp::Add, v, probe) : CRegID();
				if (r.Valid() && quaternion)
					r = editor.InsertReinterpret((*cursor)++, location, r, BaseType_Quaternion);
				return r;
			}
		}

		CMathsReg	_NegationSource(const CCompilerIRFunctionEditor &editor, u32 position)
		{
			const CFunction	*fn = editor.Function();
			if (fn == nullptr || position >= fn->Count())
				return CMathsReg();
			const SOp_Generic	&op = fn->At(position);
			if (op.m_Opcode != Opcode_MathOp)
				return CMathsReg();
			if (op.m_SubOp == SOp_MathOp::Neg && op.OperandCount() == 1)
				return editor.ResolveRegister(op.Operand(0));
			if (op.m_SubOp != SOp_MathOp::Mul || op.OperandCount() != 2)
				return CMathsReg();
			const SCompilerIRConstant	*k = MathsIR::ConstantOf(editor, op.Operand(1));
			if (k == nullptr)
				return CMathsReg();
			const u32	minusOne = Compiler::IsFloatType(op.Operand(1).TypeID()) ? MathsIR::Bits(-1.0f) : 0xFFFFFFFFu;
			for (u32 i = 0; i < 4; ++i)
			{
				if (k->m_Lanes[i] != minusOne)
					return CMathsReg();
			}
			return editor.ResolveRegister(op.Operand(0));
		}

		bool	_InstructionReads(const CCompilerIRFunctionEditor &editor, u32 reader, u32 writer)
		{
			const CFunction	*fn = editor.Function();
			if (fn == nullptr || reader >= fn->Count() || writer >= fn->Count())
				return false;
			const SOp_Generic	&op = fn->At(reader);
			if (op.m_Opcode == Opcode_NOP)
				return false;
			const CMathsReg	written = fn->At(writer).m_Result;
			if (!written.Valid())
				return false;
			for (u32 i = 0; i < op.OperandCount(); ++i)
			{
				if (editor.ResolveRegister(op.Operand(i)) == written)
					return true;
			}
			return false;
		}
	}
}
