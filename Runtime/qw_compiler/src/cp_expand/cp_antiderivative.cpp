// Antiderivatives (and step increments) of IR registers, walked in the same
// post-order as the derivative with its own stack and cached in the
// instruction's entry. A form without a symbolic rule becomes the value
// times the time step when a step is asked for.
#include "cp_ir_expansion.h"

#include "cp_ir_ops.h"
#include "cp_value_types.h"

namespace Flarewisp
{
	using namespace Compiler::IR;

	//----------------------------------------------------------------------------
	// Antiderivative

	CRegID	CCompilerIRExpander::Antiderivative(CRegID reg, u32 *cursor, const SCompilerLocation &location, bool step)
	{
		typedef SOp_MathOp	M;
		// The operands whose antiderivatives the rule of `op` needs (a mask).
		auto	needed = [&](const SOp_Generic &op) -> u32
		{
			switch (op.m_Opcode)
			{
			case Opcode_DisableOpts:
			case Opcode_TypeConverter:
			case Opcode_VectorSwizzler:
			case Opcode_VectorPermute:		return 1u;
			case Opcode_VectorConstructor:	return op.OperandCount() <= 4 ? (1u << op.OperandCount()) - 1u : 0u;
			case Opcode_MathOp:
				if (op.m_SubOp == M::Add || op.m_SubOp == M::Sub)
					return 3u;
				if (op.m_SubOp == M::Neg)
					return 1u;
				if (op.m_SubOp == M::Mul)
					return op.Operand(0).IsConstant() ? 2u : op.Operand(1).IsConstant() ? 1u : 0u;
				if (op.m_SubOp == M::Div)
					return op.Operand(1).IsConstant() ? 1u : 0u;
				return 0u;
			default:						return 0u;
			}
		};

		const CRegID	root = _Trace(reg, false);
		TArray<CRegID>	stack;
		if (stack.PushBack(root) == kInvalidIndex)
			return CRegID();
		CRegID	last;
		while (!stack.Empty())
		{
			const CRegID	r = stack[stack.Count() - 1];
			const u32		def = _Def(r);
			if (def != kInvalidIndex && m_Entries[def].m_State == State_Antiderivative)
			{
				last = m_Entries[def].m_Reg;
				stack.PopBack();
				continue;
			}
			if (def != kInvalidIndex && !IsSpawnMarked(m_Fn->At(def).m_Location))
			{
				const SOp_Generic	&op = m_Fn->At(def);
				const u16			flags = m_Entries[def].m_Flags;
				const bool	timeIndependent = flags == 0 || ((flags & Flag_NotSymbolic) != 0 && (flags & Flag_Discretized) == 0);
				if (!timeIndependent)
				{
					const u32	mask = needed(op);
					bool		pushed = false;
					for (u32 i = 0; i < 4; ++i)
					{
						if ((mask & (1u << i)) == 0)
							continue;
						const CRegID	x = _Trace(op.Operand(i), false);
						const u32		xd = _Def(x);
						if (xd != kInvalidIndex && m_Entries[xd].m_State != State_Antiderivative && !IsSpawnMarked(m_Fn->At(xd).m_Location))
						{
							if (stack.PushBack(x) == kInvalidIndex)
								return CRegID();
							pushed = true;
						}
					}
					if (pushed)
						continue;
				}
			}
			last = _AntiderivativeRule(r, def, cursor, location, step);
			if (!last.Valid())
				return CRegID();
			if (def != kInvalidIndex)
			{
				m_Entries[def].m_Reg = last;
				m_Entries[def].m_State = State_Antiderivative;
			}
			stack.PopBack();
		}
		return last;
	}

	CRegID	CCompilerIRExpander::_AntiderivativeRule(CRegID reg, u32 def, u32 *cursor, const SCompilerLocation &location, bool step)
	{
		typedef SOp_MathOp	M;
		bool	failed = false;
		auto	done = [&](CRegID r) -> CRegID
		{
			if (!_Inserted(cursor) || !r.Valid())
				failed = true;
			return failed ? CRegID() : r;
		};
		auto	mop = [&](u32 o, CRegID a, CRegID b) { return failed ? CRegID() : done(m_Editor.InsertMathOp(*cursor, location, o, a, b)); };
		// Value times the time value: the antiderivative of a constant.
		auto	timesT = [&](CRegID r) -> CRegID
		{
			CRegID	v = r;
			if (!Compiler::IsFloatType(v.TypeID()))
			{
				const s32	ft = Compiler::VectorTypeOf(BaseType_Float, Compiler::DimensionOf(v.TypeID())).m_TypeID;
				v = done(m_Editor.InsertTypeConverter(*cursor, location, v, ft));
			}
			const CRegID	t = failed ? CRegID() : TimeValue(v, cursor, location, step);
			return t.Valid() ? mop(M::Mul, v, t) : CRegID();
		};
		// The cached antiderivative of a (traced) operand; a constant or a
		// spawn value integrates to itself times the time.
		auto	a = [&](CRegID x) -> CRegID
		{
			const CRegID	tx = _Trace(x, false);
			const u32		xd = _Def(tx);
			if (xd != kInvalidIndex && IsSpawnMarked(m_Fn->At(xd).m_Location))
				return _Zero(Compiler::VectorTypeOf(BaseType_Float, Compiler::DimensionOf(tx.TypeID())).m_TypeID);
			if (xd != kInvalidIndex && m_Entries[xd].m_State == State_Antiderivative)
				return m_Entries[xd].m_Reg;
			return timesT(m_Editor.ResolveRegister(tx));
		};

		if (def == kInvalidIndex)
			return timesT(m_Editor.ResolveRegister(reg));
		const SOp_Generic	&op = m_Fn->At(def);
		if (IsSpawnMarked(op.m_Location))
			return _Zero(Compiler::VectorTypeOf(BaseType_Float, Compiler::DimensionOf(reg.TypeID())).m_TypeID);
		const u16	flags = m_Entries[def].m_Flags;
		if (flags == 0 || ((flags & Flag_NotSymbolic) != 0 && (flags & Flag_Discretized) == 0))
			return timesT(m_Editor.ResolveRegister(reg));

		auto	x = [&](u32 i) { return m_Editor.ResolveRegister(op.Operand(i)); };
		switch (op.m_Opcode)
		{
		case Opcode_LoadExternal:
			if (op.m_ExternalIndex == m_Externals[Ext_SceneTime])
			{
				const CRegID	tt = mop(M::Mul, op.m_Result, op.m_Result);
				return mop(M::Mul, tt, failed ? CRegID() : m_Editor.NewConstantFloat(op.m_Result.TypeID(), 0.5f));
			}
			return timesT(op.m_Result);
		case Opcode_DisableOpts:
		case Opcode_TypeConverter:
			return a(x(0));
		case Opcode_VectorConstructor:
			if (op.OperandCount() == 1)
				return a(x(0));
			if (op.OperandCount() <= 4)
			{
				CRegID	v[4];
				for (u32 i = 0; i < op.OperandCount(); ++i)
					v[i] = a(x(i));
				return failed ? CRegID() : done(m_Editor.InsertVectorConstructor(*cursor, location, v[0], v[1], v[2], v[3]));
			}
			break;
		case Opcode_VectorSwizzler:
			return done(m_Editor.InsertSwizzle(*cursor, location, a(x(0)), TMemoryView<const u8>(op.m_Lanes, op.m_LaneCount)));
		case Opcode_VectorPermute:
			return done(m_Editor.InsertVectorPermute(*cursor, location, a(x(0)), x(1)));
		case Opcode_MathOp:
			switch (op.m_SubOp)
			{
			case M::Add:
			case M::Sub:	return mop(op.m_SubOp, a(x(0)), a(x(1)));
			case M::Neg:	return failed ? CRegID() : done(m_Editor.InsertMathOpUnary(*cursor, location, M::Neg, a(x(0))));
			case M::Mul:
				if (x(0).IsConstant())
					return mop(M::Mul, x(0), a(x(1)));
				if (x(1).IsConstant())
					return mop(M::Mul, a(x(0)), x(1));
				break;
			case M::Div:
				if (x(1).IsConstant())
					return mop(M::Div, a(x(0)), x(1));
				break;
			default:
				break;
			}
			break;
		case Opcode_FunctionCall:
		{
			CRegID	c;
			if (_AntiderivativeOfCall(def, cursor, location, step, &c))
				return c;
			break;
		}
		default:
			break;
		}
		// Not built symbolically: the increment over one step, or a failure for
		// the absolute antiderivative.
		return step ? timesT(m_Editor.ResolveRegister(reg)) : CRegID();
	}
}
