// Time derivatives of IR registers. The walk follows the defining expression
// in post-order with an explicit stack (deep chains must not grow the
// worker's stack) and caches each result in the instruction's entry. Length,
// normalize and saturate are rewritten into an equivalent expression first,
// which the same walk then differentiates. Values the analysis marks as not
// symbolic, and calls without a usable signature, fall back to the numerical
// form: a derivative of kind 2.
#include "cp_ir_expansion.h"

#include "cp_intrinsic_signatures.h"
#include "cp_ir_ops.h"
#include "cp_value_types.h"

namespace Flarewisp
{
	using namespace Compiler::IR;

	namespace
	{
		// An invalid register answers false here, so its type is never asked for.
		bool	IsFloat(CRegID r) { return r.Valid() && Compiler::IsFloatType(r.TypeID()); }
	}

	// Entries are indexed by slot, not by position: a slot stays with its instruction while
	// insertions shift the positions, so cached registers survive them. On failure m_Known is left
	// alone and the caller has to give up.
	bool	CCompilerIRExpander::_NewEntry(u32 position)
	{
		const u32	slot = m_Fn->SlotAt(position);
		if (slot >= m_Entries.Count())
		{
			const u64	count = u64(slot) + 1;
			// Grows by about half again to keep repeated insertions cheap: slot 100 with a full
			// array of 100 entries needs 101 and reserves 101 + 50 + 8 = 159.
			if (count > m_Entries.Capacity() && !m_Entries.Reserve(count + count / 2 + 8))
				return false;
			if (!m_Entries.Resize(count))
				return false;
		}
		// Resetting the slot drops anything it held, so a new instruction starts without cached
		// registers from another one.
		m_Entries[slot] = SEntry();
		// m_Known has to equal the instruction count after each insertion, because _Inserted takes
		// the difference between the two as the number of new instructions.
		++m_Known;
		return true;
	}

	// Has to follow each insertion before the cursor or an entry is used again. With 10 known
	// instructions, 12 present and the cursor at 5, it makes entries for positions 5 and 6 and
	// leaves the cursor at 7, so cursor - 1 is the last new instruction. When nothing was added
	// the cursor stays where it is.
	bool	CCompilerIRExpander::_Inserted(u32 *cursor)
	{
		// Every inserter places its instructions at the cursor: one entry per
		// new instruction.
		while (m_Known < m_Fn->Count())
		{
			if (!_NewEntry(*cursor))
				return false;
			++*cursor;
		}
		return true;
	}

	// Each kind of result has its own field, so a spawn copy, a derivative and an equivalent of
	// one instruction can be cached side by side. m_Reg and m_State hold just the latest of them.
	void	CCompilerIRExpander::_Cache(u32 position, u16 state, CRegID reg)
	{
		SEntry	&e = _At(position);
		e.m_Reg = reg;
		e.m_State = state;
		switch (state)
		{
		case State_Spawn:			e.m_Spawn = reg; break;
		case State_Derivative:		e.m_Derivative = reg; break;
		case State_Equivalent:		e.m_Equivalent = reg; break;
		default:					break;
		}
	}

	// Yields the scene time, or with `step` the time that passed over the step. Only the lane
	// count of `reg` matters: the value is splat to it so that it can be combined with `reg` lane
	// by lane.
	CRegID	CCompilerIRExpander::TimeValue(CRegID reg, u32 *cursor, const SCompilerLocation &location, bool step)
	{
		CRegID	t;
		if (!step)
			t = m_Editor.InsertLoadExternal(*cursor, location, m_Externals[Ext_SceneTime]);
		else if (location.m_Trailing[2] == 4)
			t = m_Editor.InsertLoadExternal(*cursor, location, m_Externals[Ext_SceneDt]);
		else
		{
			t = m_Editor.InsertLoadExternal(*cursor, location, m_Externals[Ext_SceneTime]);
			if (!_Inserted(cursor) || !t.Valid())
				return CRegID();
			// The step is requested as a kind 0 derivative of the time. It is not expanded here:
			// the walk in Expand reaches the new instruction later and turns it into a difference.
			t = m_Editor.InsertPartialDerivative(*cursor, location, 0, 0, t);
		}
		if (!_Inserted(cursor) || !t.Valid())
			return CRegID();
		const u32	lanes = Compiler::DimensionOf(reg.TypeID());
		// A scalar register takes the time as it is, without a swizzle.
		if (lanes >= 2)
		{
			t = m_Editor.InsertSwizzleIndex(*cursor, location, t, Compiler::VectorTypeOf(BaseType_Float, lanes).m_TypeID);
			if (!_Inserted(cursor))
				return CRegID();
		}
		return t;
	}

	// Serves as the derivative of effect.dt. The function takes the particle context as its one
	// argument, so the context is loaded first and its register passed to the call.
	CRegID	CCompilerIRExpander::TimeScaleCall(u32 *cursor, const SCompilerLocation &location)
	{
		CCompilerIR	*ir = m_Editor.IR();
		const u32	ctxExternal = m_Externals[Ext_Context];
		const CRegID	ctx = m_Editor.InsertLoadExternal(*cursor, location, ctxExternal);
		if (!_Inserted(cursor) || !ctx.Valid())
			return CRegID();
		SCompilerIRExternalArg	arg;
		arg.m_Type = ctx.TypeID();
		arg.m_TypeName = ir->Externals()[ctxExternal].m_TypeName;
		const u32	index = ir->FindOrAddExternalFunction(CStringId("effect.timeScale"), ctxExternal, BaseType_Float,
														  TStridedMemoryView<const SCompilerIRExternalArg>(&arg, 1), 0x24, nullptr, 0, 0);
		if (index == kInvalidIndex)
			return CRegID();
		const CRegID	args[1] = { ctx };
		const CRegID	r = m_Editor.InsertFunctionCall(*cursor, location, index, BaseType_Float, TMemoryView<const CRegID>(args, 1), 0);
		if (!_Inserted(cursor) || !r.Valid())
			return CRegID();
		// _Inserted has moved the cursor past the call, so the call sits at cursor - 1. Its
		// function index is also written to m_SubOp.
		SOp_Generic	&call = m_Fn->At(*cursor - 1);
		call.m_Streamed = 1;
		call.m_SubOp = index;
		return r;
	}

	//----------------------------------------------------------------------------
	// Derivative

	CRegID	CCompilerIRExpander::_CachedDerivative(CRegID operand)
	{
		// Reads what Derivative has already built and inserts no instruction. The operand is
		// traced the same way as when it was pushed, otherwise the lookup would land on another
		// entry. An invalid answer means the operand was not visited first.
		const CRegID	x = _Trace(operand, false);
		const u32		def = _Def(x);
		// A constant has no defining instruction and does not change. An undefined value gives a
		// zero that is marked undefined as well.
		if (def == kInvalidIndex)
			return _Zero(x.TypeID(), x.IsUndefined());
		// A value computed at spawn stays fixed afterwards, and a value that is not float has no
		// slope, so both give zero whatever their entry holds.
		if (IsSpawnMarked(m_Fn->At(def).m_Location) || !IsFloat(x))
			return _Zero(x.TypeID());
		return _At(def).m_Derivative;
	}

	bool	CCompilerIRExpander::_HasEquivalent(const SOp_Generic &op)
	{
		typedef SOp_MathFunc	F;
		if (op.m_Opcode != Opcode_MathFunc1 && op.m_Opcode != Opcode_MathFunc2)
			return false;
		// These functions have no case of their own in _DerivativeRule. One added here also needs
		// a branch in _BuildEquivalent, which treats whatever is not saturate or a length as a
		// normalize.
		return op.m_SubOp == F::Length || op.m_SubOp == F::FastLength || op.m_SubOp == F::Normalize || op.m_SubOp == F::FastNormalize ||
			   op.m_SubOp == F::Saturate;
	}

	// Writes the function out in operations that _DerivativeRule knows. Normalizing (3, 0, 4)
	// becomes dot = 25, sqrt = 5, then a division by (5, 5, 5), giving (0.6, 0, 0.8). The new
	// instructions go in at the cursor and get entries of their own, so the walk can differentiate
	// them like any others.
	CRegID	CCompilerIRExpander::_BuildEquivalent(u32 def, u32 *cursor, const SCompilerLocation &location)
	{
		typedef SOp_MathFunc	F;
		const SOp_Generic	&op = m_Fn->At(def);
		const CRegID		x = m_Editor.ResolveRegister(op.Operand(0));
		const s32			type = x.TypeID();
		bool				failed = false;
		auto	done = [&](CRegID r) -> CRegID
		{
			if (failed || !_Inserted(cursor) || !r.Valid())
				failed = true;
			return failed ? CRegID() : r;
		};
		if (op.m_SubOp == F::Saturate)
		{
			// clamp(x, 0, 1)
			const CRegID	lo = m_Editor.NewConstantFloat(type, 0.0f);
			const CRegID	hi = m_Editor.NewConstantFloat(type, 1.0f);
			if (!lo.Valid() || !hi.Valid())
				return CRegID();
			return done(m_Editor.InsertMathFunc3(*cursor, location, SOp_MathFunc3::Clamp, x, lo, hi));
		}
		// sqrt(dot(x, x)); normalize divides x by it, splat to x's lanes.
		const bool		fast = op.m_SubOp == F::FastLength || op.m_SubOp == F::FastNormalize;
		// The fast variants differ only in the square root they use.
		const CRegID	dd = done(m_Editor.InsertMathFunc(*cursor, location, F::Dot, x, x));
		const CRegID	length = failed ? CRegID() : done(m_Editor.InsertMathFunc1(*cursor, location, fast ? F::FastSqrt : F::Sqrt, dd));
		if (failed || op.m_SubOp == F::Length || op.m_SubOp == F::FastLength)
			return length;
		const u32	lanes = Compiler::DimensionOf(type);
		const CRegID	divisor = lanes > 1 ? done(m_Editor.InsertSwizzleIndex(*cursor, location, length, type)) : length;
		return failed ? CRegID() : done(m_Editor.InsertMathOp(*cursor, location, SOp_MathOp::Div, x, divisor));
	}

	// An instruction stays on the stack until the derivatives it needs are cached, then its own is
	// built, cached and popped. New instructions go in at the cursor, which has to lie behind the
	// definition of `reg`. An invalid result means failure, and instructions already inserted stay
	// in place.
	CRegID	CCompilerIRExpander::Derivative(CRegID reg, u32 *cursor, const SCompilerLocation &location, bool precise)
	{
		// The answer for a register whose derivative needs no rule (or is
		// cached); invalid when its defining instruction must be visited.
		auto	ready = [&](CRegID r, bool *isReady) -> CRegID
		{
			*isReady = true;
			// isReady is reported apart from the register because building a zero constant can
			// fail: the register is then invalid although there is nothing to visit.
			const u32	def = _Def(r);
			if (def == kInvalidIndex)
				return _Zero(r.TypeID(), r.IsUndefined());
			if (IsSpawnMarked(m_Fn->At(def).m_Location) || !IsFloat(r))
				return _Zero(r.TypeID());
			if (_At(def).m_Derivative.Valid())
				return _At(def).m_Derivative;
			*isReady = false;
			return CRegID();
		};
		// Pushes `x` when its derivative is still to be built.
		bool	overflow = false;
		auto	visit = [&](TArray<CRegID> &stack, CRegID x) -> bool
		{
			bool	operandReady;
			ready(x, &operandReady);
			if (operandReady)
				return false;
			// Failure to grow the stack is collected in `overflow`, so the caller can push several
			// operands and test once.
			overflow |= stack.PushBack(x) == kInvalidIndex;
			return true;
		};

		const CRegID	root = _Trace(reg, false);
		TArray<CRegID>	stack;
		if (stack.PushBack(root) == kInvalidIndex)
			return CRegID();
		while (!stack.Empty())
		{
			// Taken by value, since a later push may move the stack's storage.
			const CRegID	r = stack[stack.Count() - 1];
			bool	isReady;
			// The same register can be on the stack twice: for x·x both operands are pushed before
			// either is built. The second one finds the cached derivative and is simply popped.
			if (ready(r, &isReady).Valid() || isReady)
			{
				stack.PopBack();
				continue;
			}
			const u32	def = _Def(r);
			// A copy, because inserting instructions can reallocate the entries. It is not updated
			// by later calls to _Cache.
			const SEntry	entry = _At(def);
			const SOp_Generic	&op = m_Fn->At(def);
			// Calls without a usable signature are left to the numerical form.
			const bool	opaqueCall = op.m_Opcode == Opcode_FunctionCall && _DifferentiableCall(op) == nullptr;
			CRegID	result;
			// The count is the number of operands that rest on a non-symbolic value. For
			// sin(a)·sin(b) with a and b opaque calls it is 2, and one numerical derivative of the
			// product replaces two of the operands. For sin(a) alone it is 1, and the chain rule
			// is kept with a numerical a'.
			if ((entry.m_Flags & Flag_NotSymbolic) != 0 || (entry.m_Flags & Flag_CountMask) >= 2 || opaqueCall)
			{
				// This only places a kind 2 request on the value itself, which Expand expands when
				// its walk gets there.
				result = m_Editor.InsertPartialDerivative(*cursor, location, 2, precise ? 1 : 0, r);
				if (!_Inserted(cursor))
					return CRegID();
			}
			else if (_HasEquivalent(op))
			{
				// The equivalent expression first, then its derivative is this one's.
				if (!entry.m_Equivalent.Valid())
				{
					const CRegID	built = _BuildEquivalent(def, cursor, location);
					if (!built.Valid())
						return CRegID();
					_Cache(def, State_Equivalent, built);
				}
				// Read again from the entry, as the copy taken above may predate the equivalent.
				const CRegID	e = _At(def).m_Equivalent;
				if (visit(stack, e))
				{
					if (overflow)
						return CRegID();
					// The instruction stays below its equivalent on the stack and comes back here
					// once that derivative is cached.
					continue;
				}
				bool	equivalentReady;
				result = ready(e, &equivalentReady);
			}
			else
			{
				// Operands first: push the ones still to visit (for a call, only the
				// argument entering the chain rule).
				u32	first = 0;
				u32	operandCount = op.OperandCount();
				// The mask of a select and the second operand of a permute steer lanes and are not
				// differentiated, so no derivative is built for them.
				if (op.m_Opcode == Opcode_Select || op.m_Opcode == Opcode_VectorPermute || op.m_Opcode == Opcode_VectorSwizzler)
					operandCount = op.m_Opcode == Opcode_Select ? 2 : 1;
				if (op.m_Opcode == Opcode_FunctionCall)
				{
					// Not null here: a call without a usable signature was taken by the numerical
					// branch above.
					first = _DifferentiableCall(op)->DerivativeArgument();
					operandCount = first + 1;
				}
				bool	pushed = false;
				for (u32 i = first; i < operandCount && i < first + 4; ++i)
					pushed |= visit(stack, _Trace(op.Operand(i), false));
				if (overflow)
					return CRegID();
				// The rule has to wait until the pushed operands are done, since it can only read
				// cached derivatives.
				if (pushed)
					continue;
				result = _DerivativeRule(def, cursor, location, precise);
			}
			if (!result.Valid())
				return CRegID();
			// Positions below the cursor never move.
			_Cache(def, State_Derivative, result);
			stack.PopBack();
		}
		bool	isReady;
		return ready(root, &isReady);
	}

	// Expects the operand derivatives to be cached already. The helpers share `failed`: after a
	// failed insertion they insert nothing more and hand on invalid registers, so nested
	// expressions need no checks in between.
	CRegID	CCompilerIRExpander::_DerivativeRule(u32 def, u32 *cursor, const SCompilerLocation &location, bool precise)
	{
		const SOp_Generic	&op = m_Fn->At(def);
		const CRegID		f = op.m_Result;
		const s32			type = f.TypeID();
		bool				failed = false;

		auto	d = [&](u32 i) { return _CachedDerivative(op.Operand(i)); };
		auto	x = [&](u32 i) { return m_Editor.ResolveRegister(op.Operand(i)); };
		auto	done = [&](CRegID r) -> CRegID
		{
			if (!_Inserted(cursor) || !r.Valid())
				failed = true;
			return r;
		};
		auto	mop = [&](u32 o, CRegID a, CRegID b) { return failed ? CRegID() : done(m_Editor.InsertMathOp(*cursor, location, o, a, b)); };
		auto	neg = [&](CRegID a) { return failed ? CRegID() : done(m_Editor.InsertMathOpUnary(*cursor, location, SOp_MathOp::Neg, a)); };
		auto	fn1 = [&](u32 fn, CRegID a) { return failed ? CRegID() : done(m_Editor.InsertMathFunc1(*cursor, location, fn, a)); };
		auto	fn2 = [&](u32 fn, CRegID a, CRegID b) { return failed ? CRegID() : done(m_Editor.InsertMathFunc(*cursor, location, fn, a, b)); };
		auto	cf = [&](float v, s32 t) { return failed ? CRegID() : m_Editor.NewConstantFloat(t, v); };
		auto	numerical = [&]() { return done(m_Editor.InsertPartialDerivative(*cursor, location, 2, precise ? 1 : 0, f)); };
		auto	check = [&](CRegID r) { return failed ? CRegID() : r; };

		typedef SOp_MathOp	M;
		typedef SOp_MathFunc	F;
		switch (op.m_Opcode)
		{
		case Opcode_LoadExternal:
			if (op.m_ExternalIndex == m_Externals[Ext_SceneTime] || op.m_ExternalIndex == m_Externals[Ext_SceneDt])
				return cf(1.0f, type);
			if (op.m_ExternalIndex == m_Externals[Ext_EffectDt])
				return TimeScaleCall(cursor, location);
			// The life ratio rises by the inverse of the lifetime per second: with a lifetime of 4
			// seconds the slope is 0.25.
			if (op.m_ExternalIndex == m_Externals[Ext_LifeRatio])
				return done(m_Editor.InsertLoadExternal(*cursor, location, m_Externals[Ext_InvLife]));
			// Other externals are taken as steady over time.
			return _Zero(type);
		case Opcode_DiscretizationPoint:
			return d(0);
		case Opcode_DisableOpts:
		case Opcode_TypeConverter:
			// An integer source would give a zero of the integer type, so the zero is made in the
			// result type instead.
			return IsFloat(x(0)) ? d(0) : _Zero(type);
		case Opcode_VectorConstructor:
		{
			if (op.OperandCount() == 1)
				return d(0);
			// Only the operands there are: a missing one stays absent.
			CRegID	v[4];
			for (u32 i = 0; i < op.OperandCount() && i < 4; ++i)
				v[i] = d(i);
			return done(m_Editor.InsertVectorConstructor(*cursor, location, v[0], v[1], v[2], v[3]));
		}
		case Opcode_VectorSwizzler:
			// Picking lanes is linear, so the same lanes are picked from the derivative.
			return done(m_Editor.InsertSwizzle(*cursor, location, d(0), TMemoryView<const u8>(op.m_Lanes, op.m_LaneCount)));
		case Opcode_VectorPermute:
			return done(m_Editor.InsertVectorPermute(*cursor, location, d(0), x(1)));
		case Opcode_Select:
			return done(m_Editor.InsertSelect(*cursor, location, d(0), d(1), x(2)));
		case Opcode_MathOp:
			switch (op.m_SubOp)
			{
			case M::Add:
			case M::Sub:	return mop(op.m_SubOp, d(0), d(1));
			case M::Mul:	{ const CRegID a = mop(M::Mul, d(0), x(1)); const CRegID b = mop(M::Mul, x(0), d(1)); return mop(M::Add, a, b); }
			case M::Div:
			{
				const CRegID	a = mop(M::Mul, d(0), x(1));
				const CRegID	b = mop(M::Mul, x(0), d(1));
				const CRegID	n = mop(M::Sub, a, b);
				const CRegID	yy = mop(M::Mul, x(1), x(1));
				return mop(M::Div, n, yy);
			}
			// Between two wraps x mod y has the slope of x when y is steady.
			case M::Mod:	return d(0);
			case M::Neg:	return neg(d(0));
			case M::Shl: case M::Shr: case M::Slr: case M::And: case M::Or: case M::Xor: case M::Not:
				return _Zero(type);
			default:		return numerical();
			}
		case Opcode_MathFunc1:
		case Opcode_MathFunc2:
		{
			const u32	fn = op.m_SubOp;
			// Relies on the fast variants lying together in the enumeration, from FastSqrt to
			// FastRcp.
			const bool	fast = fn >= F::FastSqrt && fn <= F::FastRcp;
			const u32	sinF = fast ? F::FastSin : F::Sin;
			const u32	cosF = fast ? F::FastCos : F::Cos;
			const u32	rsqrtF = fast ? F::FastRsqrt : F::Rsqrt;
			switch (fn)
			{
			// The roots reuse their own result f instead of computing a second root. For sqrt at x
			// = 4, f is 2 and 2·(0.5 / 4) = 0.25, which equals 1 / (2·sqrt(4)).
			case F::Sqrt: case F::FastSqrt:		return mop(M::Mul, mop(M::Mul, f, mop(M::Div, cf(0.5f, type), x(0))), d(0));
			case F::Rsqrt: case F::FastRsqrt:	return mop(M::Mul, mop(M::Mul, f, mop(M::Div, cf(-0.5f, type), x(0))), d(0));
			case F::Cbrt: case F::FastCbrt:		return mop(M::Mul, mop(M::Mul, f, mop(M::Div, cf(0.33333334f, type), x(0))), d(0));
			case F::Sin: case F::FastSin:		return mop(M::Mul, fn1(cosF, x(0)), d(0));
			case F::Cos: case F::FastCos:		return mop(M::Mul, neg(fn1(sinF, x(0))), d(0));
			case F::Tan: case F::FastTan:		return mop(M::Mul, mop(M::Add, cf(1.0f, type), mop(M::Mul, f, f)), d(0));
			case F::Asin: case F::FastAsin:
			case F::Acos: case F::FastAcos:
			{
				// Capping x·x at 1 keeps the argument of the reciprocal root from going negative
				// when x is slightly outside -1 to 1.
				const CRegID	xx = fn2(F::Min, mop(M::Mul, x(0), x(0)), cf(1.0f, type));
				// fast_acos keeps the plain rsqrt.
				CRegID			r = fn1(fn == F::FastAcos ? u32(F::Rsqrt) : rsqrtF, mop(M::Sub, cf(1.0f, type), xx));
				if (fn == F::Acos || fn == F::FastAcos)
					r = neg(r);
				return mop(M::Mul, r, d(0));
			}
			case F::Atan: case F::FastAtan:		return mop(M::Div, d(0), mop(M::Add, cf(1.0f, type), mop(M::Mul, x(0), x(0))));
			case F::Atan2: case F::FastAtan2:
			{
				// atan2(y, x): (y'·x − y·x') / (x·x + y·y)
				const CRegID	n = mop(M::Sub, mop(M::Mul, d(0), x(1)), mop(M::Mul, x(0), d(1)));
				return mop(M::Div, n, mop(M::Add, mop(M::Mul, x(1), x(1)), mop(M::Mul, x(0), x(0))));
			}
			case F::Exp: case F::FastExp:		return mop(M::Mul, f, d(0));
			// 0.6931472 is ln 2, the factor between the derivatives of 2^x and e^x.
			case F::Exp2: case F::FastExp2:		return mop(M::Mul, f, mop(M::Mul, cf(0.6931472f, type), d(0)));
			case F::Log: case F::FastLog:		return mop(M::Div, d(0), x(0));
			case F::Log2: case F::FastLog2:		return mop(M::Div, d(0), mop(M::Mul, x(0), cf(0.6931472f, type)));
			case F::Rcp: case F::FastRcp:		return neg(mop(M::Div, d(0), mop(M::Mul, x(0), x(0))));
			case F::Abs:						return mop(M::Mul, fn1(F::Sign, x(0)), d(0));
			// These are flat between their jumps, and the jumps themselves are ignored.
			case F::Sign: case F::Ceil: case F::Floor: case F::Trunc: case F::Round: case F::Step: case F::Discretize:
			case F::All: case F::Any: case F::IsFinite: case F::IsInf:
				return _Zero(type);
			case F::Frac: case F::FracSign:		return d(0);
			case F::HAdd:						return fn1(F::HAdd, d(0));
			case F::HMul: case F::HMin: case F::HMax:
			{
				// Lane by lane, left to right as the reduction runs: the product
				// rule for hmul; for hmin and hmax the derivative of the lane that
				// wins the comparison (on a tie the earlier lane).
				const u32	lanes = Compiler::DimensionOf(x(0).TypeID());
				const CRegID	dx = d(0);
				auto	lane = [&](CRegID v, u32 i) -> CRegID
				{
					// Swizzle codes count lanes from 1, so lane 0 has code 1.
					const u8	code = u8(i + 1);
					return failed ? CRegID() : done(m_Editor.InsertSwizzle(*cursor, location, v, TMemoryView<const u8>(&code, 1)));
				};
				if (lanes <= 1)
					return dx;
				// acc is the reduction over the lanes seen so far and dacc its derivative. For
				// hmul of (2, 3, 4) with derivative (1, 0, 0), dacc goes 1, 3, 12 while acc goes
				// 2, 6.
				CRegID	acc = lane(x(0), 0);
				CRegID	dacc = lane(dx, 0);
				for (u32 i = 1; i < lanes; ++i)
				{
					const CRegID	xi = lane(x(0), i);
					const CRegID	di = lane(dx, i);
					const bool		last = i + 1 == lanes;
					if (fn == F::HMul)
					{
						// Has to come before acc is updated, since the product rule needs the
						// product without the current lane.
						dacc = mop(M::Add, mop(M::Mul, dacc, xi), mop(M::Mul, acc, di));
						// After the last lane nothing reads acc, so the final product is not
						// built.
						acc = last ? acc : mop(M::Mul, acc, xi);
						continue;
					}
					const CRegID	wins = mop(fn == F::HMin ? M::CmpGt : M::CmpLt, acc, xi);
					dacc = failed ? CRegID() : done(m_Editor.InsertSelect(*cursor, location, dacc, di, wins));
					acc = last ? acc : fn2(fn == F::HMin ? F::Min : F::Max, acc, xi);
				}
				return check(dacc);
			}
			// The operand order is kept in both terms, because swapping the operands of a cross
			// product flips its sign.
			case F::Dot: case F::Cross:			return mop(M::Add, fn2(fn, x(0), d(1)), fn2(fn, d(0), x(1)));
			case F::Min: case F::Max:
			{
				// The select takes its second value where the mask is true. For min(3, 5) the test
				// 3 > 5 is false and the first derivative is used, as it is on a tie.
				const CRegID	c = mop(fn == F::Min ? M::CmpGt : M::CmpLt, x(0), x(1));
				return check(done(m_Editor.InsertSelect(*cursor, location, d(0), d(1), c)));
			}
			default:							return numerical();
			}
		}
		case Opcode_FunctionCall:
			return _DerivativeOfCall(def, cursor, location);
		case Opcode_MathFunc3:
			if (op.m_SubOp == SOp_MathFunc3::Within)
				return _Zero(type);
			if (op.m_SubOp == SOp_MathFunc3::Lerp)
			{
				// a + t·(b − a): a' + t'·(b − a) + t·(b' − a')
				const CRegID	ba = mop(M::Sub, x(1), x(0));
				const CRegID	dba = mop(M::Sub, d(1), d(0));
				return mop(M::Add, d(0), mop(M::Add, mop(M::Mul, d(2), ba), mop(M::Mul, x(2), dba)));
			}
			if (op.m_SubOp == SOp_MathFunc3::Clamp)
			{
				// x'·select(0, 1, within(x, lo, hi))
				const CRegID	w = failed ? CRegID() : done(m_Editor.InsertMathFunc3(*cursor, location, SOp_MathFunc3::Within, x(0), x(1), x(2)));
				const CRegID	s = failed ? CRegID() : done(m_Editor.InsertSelect(*cursor, location, cf(0.0f, type), cf(1.0f, type), w));
				return mop(M::Mul, d(0), s);
			}
			return numerical();
		default:
			return numerical();
		}
	}
}
