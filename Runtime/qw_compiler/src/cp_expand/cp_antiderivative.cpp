// Antiderivatives (and step increments) of IR registers, walked in the same
// post-order as the derivative with its own stack and cached in the
// instruction's entry. A form without a symbolic rule becomes the value
// times the time step when a step is asked for.
//
// The time value T is the absolute time (the antiderivative F, of which the
// integral takes F - F at spawn) or the time step (the increment over the last
// step). The product rules are written with the current values, so that one
// form serves both: for a and b linear in time,
//   T·(a·b − T·((a'·b + a·b')/2 − T·(a'·b')/3))
// has the derivative a·b in T, and with T the step it is the integral of a·b
// over the last step. The function rules are absolute antiderivatives for an
// argument linear in time; an increment falls back to the value times the
// step there.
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
					return op.Operand(1).IsConstant() || _Steady(op.Operand(1)) || !step ? 1u : 0u;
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
			if (def != kInvalidIndex && _At(def).m_Antiderivative[step].Valid())
			{
				last = _At(def).m_Antiderivative[step];
				stack.PopBack();
				continue;
			}
			if (def != kInvalidIndex && !IsSpawnMarked(m_Fn->At(def).m_Location))
			{
				const SOp_Generic	&op = m_Fn->At(def);
				const u16			flags = _At(def).m_Flags;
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
						if (xd != kInvalidIndex && !_At(xd).m_Antiderivative[step].Valid() && !IsSpawnMarked(m_Fn->At(xd).m_Location))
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
				_Cache(def, State_Antiderivative, last);
				_At(def).m_Antiderivative[step] = last;
			}
			stack.PopBack();
		}
		return last;
	}

	bool	CCompilerIRExpander::HasLinearAntiderivative(u32 function)
	{
		typedef SOp_MathFunc	F;
		switch (function)
		{
		case F::Sqrt: case F::Rsqrt: case F::Cbrt: case F::Sin: case F::Cos: case F::Tan:
		case F::Asin: case F::Acos: case F::Atan: case F::Exp: case F::Exp2: case F::Log: case F::Log2: case F::Rcp:
		case F::FastSqrt: case F::FastRsqrt: case F::FastCbrt: case F::FastSin: case F::FastCos: case F::FastTan:
		case F::FastAsin: case F::FastAcos: case F::FastAtan: case F::FastExp: case F::FastExp2: case F::FastLog: case F::FastLog2: case F::FastRcp:
			return true;
		default:
			return false;
		}
	}

	bool	CCompilerIRExpander::_Steady(CRegID reg) const
	{
		const u32	def = _Def(reg);
		return def == kInvalidIndex || IsSpawnMarked(m_Fn->At(def).m_Location) ||
			   (_At(def).m_Flags & (Flag_CountMask | Flag_NotSymbolic)) == 0;
	}

	CRegID	CCompilerIRExpander::_AntiderivativeRule(CRegID reg, u32 def, u32 *cursor, const SCompilerLocation &location, bool step)
	{
		typedef SOp_MathOp		M;
		typedef SOp_MathFunc	F;
		bool	failed = false;
		auto	done = [&](CRegID r) -> CRegID
		{
			if (!_Inserted(cursor) || !r.Valid())
				failed = true;
			return failed ? CRegID() : r;
		};
		auto	mop = [&](u32 o, CRegID a, CRegID b) { return failed ? CRegID() : done(m_Editor.InsertMathOp(*cursor, location, o, a, b)); };
		auto	neg = [&](CRegID a) { return failed ? CRegID() : done(m_Editor.InsertMathOpUnary(*cursor, location, M::Neg, a)); };
		auto	fn1 = [&](u32 f, CRegID a) { return failed ? CRegID() : done(m_Editor.InsertMathFunc1(*cursor, location, f, a)); };
		auto	fn2 = [&](u32 f, CRegID a, CRegID b) { return failed ? CRegID() : done(m_Editor.InsertMathFunc(*cursor, location, f, a, b)); };
		auto	cf = [&](float v, s32 type) -> CRegID
		{
			const CRegID	c = failed ? CRegID() : m_Editor.NewConstantFloat(type, v);
			failed |= !c.Valid();
			return c;
		};
		// The time value splat to `like`'s lanes.
		auto	timeOf = [&](CRegID like) -> CRegID
		{
			const CRegID	t = failed ? CRegID() : TimeValue(like, cursor, location, step);
			failed |= !t.Valid();
			return t;
		};
		// Value times the time value: the antiderivative of a constant.
		auto	timesT = [&](CRegID r) -> CRegID
		{
			CRegID	v = r;
			if (!Compiler::IsFloatType(v.TypeID()))
			{
				const s32	ft = Compiler::VectorTypeOf(BaseType_Float, Compiler::DimensionOf(v.TypeID())).m_TypeID;
				v = done(m_Editor.InsertTypeConverter(*cursor, location, v, ft));
			}
			const CRegID	t = timeOf(v);
			return mop(M::Mul, v, t);
		};
		// The cached antiderivative of a (traced) operand; a constant or a
		// spawn value (constant over the particle's life) integrates to itself
		// times the time.
		auto	a = [&](CRegID x) -> CRegID
		{
			const CRegID	tx = _Trace(x, false);
			const u32		xd = _Def(tx);
			if (xd != kInvalidIndex && !IsSpawnMarked(m_Fn->At(xd).m_Location) && _At(xd).m_Antiderivative[step].Valid())
				return _At(xd).m_Antiderivative[step];
			return timesT(m_Editor.ResolveRegister(tx));
		};

		if (def == kInvalidIndex)
			return timesT(m_Editor.ResolveRegister(reg));
		const SOp_Generic	&op = m_Fn->At(def);
		const u16	flags = _At(def).m_Flags;
		if (IsSpawnMarked(op.m_Location) || flags == 0 || ((flags & Flag_NotSymbolic) != 0 && (flags & Flag_Discretized) == 0))
			return timesT(m_Editor.ResolveRegister(reg));

		const CRegID	f = op.m_Result;
		const s32		type = f.TypeID();
		auto	x = [&](u32 i) { return m_Editor.ResolveRegister(op.Operand(i)); };
		// The derivative of a (traced) operand, built at the cursor.
		auto	dx = [&](u32 i) -> CRegID
		{
			const CRegID	d = failed ? CRegID() : Derivative(_Trace(op.Operand(i), false), cursor, location, false);
			failed |= !d.Valid();
			return d;
		};
		// f(a, b) for f a product (mul, dot, cross) of two operands linear in
		// time: T·(f(a, b) − T·((f(a', b) + f(a, b'))/2 − T·f(a', b')/3)).
		auto	product = [&](auto &&fab) -> CRegID
		{
			const CRegID	p = x(0), q = x(1);
			const CRegID	dp = dx(0), dq = dx(1);
			const CRegID	t = timeOf(f);
			const CRegID	pq = fab(p, q);
			const CRegID	mixed = mop(M::Add, fab(dp, q), fab(p, dq));
			const CRegID	half = mop(M::Div, mixed, cf(2.0f, type));
			const CRegID	third = mop(M::Div, fab(dp, dq), cf(3.0f, type));
			const CRegID	inner = mop(M::Sub, half, mop(M::Mul, t, third));
			return mop(M::Mul, t, mop(M::Sub, pq, mop(M::Mul, t, inner)));
		};

		// The rules that divide by the slope u' of a varying operand: where u'
		// is 0 at run time, the form `steady` in its place.
		auto	unlessSteady = [&](CRegID g, CRegID steady, CRegID du) -> CRegID
		{
			const CRegID	z = failed ? CRegID() : _Zero(du.TypeID());
			failed |= !z.Valid();
			const CRegID	e = mop(M::CmpEq, du, z);
			return failed ? CRegID() : done(m_Editor.InsertSelect(*cursor, location, g, steady, e));
		};

		switch (op.m_Opcode)
		{
		case Opcode_LoadExternal:
			if (op.m_ExternalIndex == m_Externals[Ext_SceneTime])
			{
				const CRegID	half = cf(0.5f, f.TypeID());
				if (!step)
					return mop(M::Mul, mop(M::Mul, f, f), half);
				// Over the last step: T·(t − T/2).
				const CRegID	t = timeOf(f);
				return mop(M::Mul, t, mop(M::Sub, f, mop(M::Mul, t, half)));
			}
			return timesT(f);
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
			case M::Neg:	return neg(a(x(0)));
			case M::Mul:
				if (x(0).IsConstant())
					return mop(M::Mul, x(0), a(x(1)));
				if (x(1).IsConstant())
					return mop(M::Mul, a(x(0)), x(1));
				return product([&](CRegID l, CRegID r) { return mop(M::Mul, l, r); });
			case M::Div:
			{
				if (x(1).IsConstant() || _Steady(x(1)))
					return mop(M::Div, a(x(0)), x(1));
				if (step)
					break;
				// a·rcp(b') + (a·b' − a'·b)·log|b|·rcp(b')², exact for a and b
				// linear in time (a·b' − a'·b is then constant). A divisor that
				// does not move at run time divides the antiderivative of a.
				// The antiderivative of a first: the derivatives below may take
				// over its cache entry.
				const CRegID	n = x(0), d = x(1);
				const CRegID	an = a(n);
				const CRegID	dn = dx(0), dd = dx(1);
				const CRegID	r = fn1(F::Rcp, dd);
				const CRegID	cross = mop(M::Sub, mop(M::Mul, n, dd), mop(M::Mul, dn, d));
				const CRegID	lg = fn1(F::FastLog, fn1(F::Abs, d));
				const CRegID	g = mop(M::Add, mop(M::Mul, n, r), mop(M::Mul, mop(M::Mul, mop(M::Mul, cross, lg), r), r));
				return unlessSteady(g, mop(M::Div, an, d), dd);
			}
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
		case Opcode_MathFunc1:
		{
			const u32	fn = op.m_SubOp;
			if (step || !HasLinearAntiderivative(fn))
				break;
			// For u linear in time, with r = 1/u'.
			const bool	fast = fn >= F::FastSqrt;
			const u32	sinF = fast ? F::FastSin : F::Sin;
			const u32	cosF = fast ? F::FastCos : F::Cos;
			const u32	logF = fast ? F::FastLog : F::Log;
			const u32	sqrtF = fast ? F::FastSqrt : F::Sqrt;
			const CRegID	u = x(0);
			const CRegID	du = dx(0);
			const CRegID	r = fn1(F::Rcp, du);
			// (u·f ± sqrt(1 − min(u·u, 1)))·r for asin and acos.
			auto	arc = [&](u32 o)
			{
				const CRegID	root = fn1(sqrtF, mop(M::Sub, cf(1.0f, type), fn2(F::Min, mop(M::Mul, u, u), cf(1.0f, type))));
				return mop(M::Mul, mop(o, mop(M::Mul, u, f), root), r);
			};
			CRegID	g;
			switch (fn)
			{
			case F::Sqrt: case F::FastSqrt:		g = mop(M::Mul, mop(M::Div, mop(M::Mul, f, u), cf(1.5f, type)), r); break;
			case F::Rsqrt: case F::FastRsqrt:	g = mop(M::Mul, mop(M::Div, mop(M::Mul, f, u), cf(0.5f, type)), r); break;
			case F::Cbrt: case F::FastCbrt:		g = mop(M::Mul, mop(M::Div, mop(M::Mul, f, u), cf(1.3333334f, type)), r); break;
			case F::Sin: case F::FastSin:		g = mop(M::Mul, neg(fn1(cosF, u)), r); break;
			case F::Cos: case F::FastCos:		g = mop(M::Mul, fn1(sinF, u), r); break;
			case F::Tan: case F::FastTan:		g = mop(M::Mul, neg(fn1(logF, fn1(cosF, u))), r); break;
			case F::Asin: case F::FastAsin:		g = arc(M::Add); break;
			case F::Acos: case F::FastAcos:		g = arc(M::Sub); break;
			case F::Atan: case F::FastAtan:
			{
				const CRegID	lg = mop(M::Mul, fn1(logF, mop(M::Add, cf(1.0f, type), mop(M::Mul, u, u))), cf(0.5f, type));
				g = mop(M::Mul, mop(M::Sub, mop(M::Mul, u, f), lg), r);
				break;
			}
			case F::Exp: case F::FastExp:		g = mop(M::Mul, f, r); break;
			case F::Exp2: case F::FastExp2:		g = mop(M::Mul, f, mop(M::Mul, cf(1.442695f, type), r)); break;
			case F::Log: case F::FastLog:
			case F::Log2: case F::FastLog2:
			{
				// (f·u)·r − T, the time standing for u·r up to a constant.
				const CRegID	fur = mop(M::Mul, mop(M::Mul, f, u), r);
				CRegID			t = timeOf(f);
				if (fn == F::Log2 || fn == F::FastLog2)
					t = mop(M::Mul, t, cf(1.442695f, type));
				g = mop(M::Sub, fur, t);
				break;
			}
			default:							g = mop(M::Mul, fn1(logF, fn1(F::Abs, u)), r); break;	// rcp, fast_rcp
			}
			// A constant argument: the value times the time.
			return unlessSteady(g, mop(M::Mul, f, timeOf(f)), du);
		}
		case Opcode_MathFunc2:
			if (op.m_SubOp == F::Dot || op.m_SubOp == F::Cross)
			{
				const u32	fn = op.m_SubOp;
				return product([&](CRegID l, CRegID r) { return fn2(fn, l, r); });
			}
			break;
		default:
			break;
		}
		if (failed)
			return CRegID();
		// Not built symbolically: the increment over one step, or a failure for
		// the absolute antiderivative.
		return step ? timesT(m_Editor.ResolveRegister(reg)) : CRegID();
	}
}
