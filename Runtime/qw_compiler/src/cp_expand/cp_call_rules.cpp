// Time derivatives and antiderivatives of native function calls, built from
// the templates of the call's intrinsic signature: the calls that compute the
// function's derivative (or antiderivative) are inserted on the call's own
// operands and combined with the derivative of the argument by the chain rule.
#include "cp_ir_expansion.h"

#include "cp_intrinsic_signatures.h"
#include "cp_ir_ops.h"
#include "cp_value_types.h"

#include "kr_containers_small_array.h"

namespace Flarewisp
{
	using namespace Compiler::IR;

	const Compiler::SIntrinsicSignature	*CCompilerIRExpander::_CallSignature(const SOp_Generic &call) const
	{
		if (call.m_Opcode != Opcode_FunctionCall)
			return nullptr;
		// A method is looked up under the type name of the object it is bound to.
		const CCompilerIRExternalsDef	&externals = m_Editor.IR()->Externals();
		const u32	owner = call.m_ExternalIndex < externals.Count() ? externals[call.m_ExternalIndex].m_TypeName.Id() : 0u;
		TSmallArray<s32, 8>	types;
		if (!types.Resize(call.OperandCount()))
			return nullptr;
		for (u32 i = 0; i < call.OperandCount(); ++i)
			types[i] = m_Editor.ResolveRegister(call.Operand(i)).TypeID();
		return Compiler::FindIntrinsicSignature(owner, call.m_NameWord, call.m_Result.TypeID(),
												TStridedMemoryView<const s32>(types.Data(), types.Count()));
	}

	const Compiler::SIntrinsicSignature	*CCompilerIRExpander::_DifferentiableCall(const SOp_Generic &call) const
	{
		const Compiler::SIntrinsicSignature	*s = _CallSignature(call);
		return s != nullptr && !s->m_Derivatives.Empty() && s->DerivativeArgument() < call.OperandCount() ? s : nullptr;
	}

	CRegID	CCompilerIRExpander::_InsertTemplateCall(u32 callPosition, const Compiler::SIntrinsicCallTemplate &t, u32 replaced, CRegID replacement,
													u32 *cursor, const SCompilerLocation &location)
	{
		const SOp_Generic	&call = m_Fn->At(callPosition);
		TSmallArray<SCompilerIRExternalArg, 6>	args;
		TSmallArray<CRegID, 6>					operands;
		if (!args.Resize(t.m_Arguments.Count()) || !operands.Resize(call.OperandCount()))
			return CRegID();
		for (u32 i = 0; i < t.m_Arguments.Count(); ++i)
		{
			args[i].m_Type = t.m_Arguments[i].m_Type;
			args[i].m_TypeName = CStringId::FromId(t.m_Arguments[i].m_Name);
			args[i].m_Flags = t.m_Arguments[i].m_Flags;
			args[i].m_Word = t.m_Arguments[i].m_Extra;
		}
		for (u32 i = 0; i < call.OperandCount(); ++i)
			operands[i] = i == replaced && replacement.Valid() ? replacement : m_Editor.ResolveRegister(call.Operand(i));
		const u32	function = m_Editor.IR()->FindOrAddExternalFunction(CStringId::FromId(t.m_Name), call.m_ExternalIndex, t.m_ResultType,
																		TStridedMemoryView<const SCompilerIRExternalArg>(args.Data(), args.Count()),
																		t.m_Flags, t.m_Data, t.m_Words[0], t.m_Words[1]);
		if (function == kInvalidIndex)
			return CRegID();
		// The result takes the class of the call it derives from, whatever the
		// arguments are: inserted without one, then given its register.
		bool	allArgs = false;
		m_Editor.InsertFunctionCall(*cursor, location, function, BaseType_Void, TMemoryView<const CRegID>(operands.Data(), operands.Count()), t.m_Aux, &allArgs);
		if (!_Inserted(cursor) || !allArgs)
			return CRegID();
		const u32		position = *cursor - 1;
		const u32		metaType = call.m_Result.MetaType() > MetaType_Constant ? call.m_Result.MetaType() : u32(MetaType_Normal);
		const CRegID	result = m_Editor.NewRegister(metaType, t.m_ResultType, position);
		if (!result.Valid())
			return CRegID();
		SOp_Generic	&op = m_Fn->At(position);
		op.m_Result = result;
		op.m_Streamed = metaType >= MetaType_Instance ? 1 : 0;
		return result;
	}

	CRegID	CCompilerIRExpander::_DerivativeOfCall(u32 def, u32 *cursor, const SCompilerLocation &location)
	{
		typedef SOp_MathOp	M;
		const Compiler::SIntrinsicSignature	*s = _DifferentiableCall(m_Fn->At(def));
		if (s == nullptr)
			return CRegID();
		const u32		a = s->DerivativeArgument();
		const CRegID	da = _CachedDerivative(m_Fn->At(def).Operand(a));
		if (!da.Valid())
			return CRegID();
		bool	failed = false;
		auto	done = [&](CRegID r) -> CRegID
		{
			if (!_Inserted(cursor) || !r.Valid())
				failed = true;
			return failed ? CRegID() : r;
		};
		CRegID	first, sum;
		for (const Compiler::SIntrinsicCallTemplate &t : s->m_Derivatives)
		{
			const bool		timesDerivative = t.m_TimesDerivative == 1;
			const CRegID	g = _InsertTemplateCall(def, t, a, s->m_SubstituteForm != 0 && timesDerivative ? da : CRegID(), cursor, location);
			if (!g.Valid())
				return CRegID();
			if (!first.Valid())
				first = g;
			if (s->m_GradientForm != 0)
				continue;
			CRegID	term = g;
			if (s->m_SubstituteForm == 0 && timesDerivative)
			{
				// A scalar argument's derivative scales every lane of a vector
				// result; a derivative of the result's width multiplies lane by lane.
				const u32	lanes = Compiler::DimensionOf(g.TypeID());
				CRegID		factor = da;
				if (lanes > 1 && Compiler::DimensionOf(da.TypeID()) == 1)
					factor = done(m_Editor.InsertSwizzleIndex(*cursor, location, da, Compiler::VectorTypeOf(BaseType_Float, lanes).m_TypeID));
				term = failed ? CRegID() : done(m_Editor.InsertMathOp(*cursor, location, M::Mul, g, factor));
			}
			sum = !term.Valid() || !sum.Valid() ? term : done(m_Editor.InsertMathOp(*cursor, location, M::Add, sum, term));
			if (failed)
				return CRegID();
		}
		if (s->m_GradientForm != 0)
			return done(m_Editor.InsertMathFunc(*cursor, location, SOp_MathFunc::Dot, first, da));
		return sum;
	}

	bool	CCompilerIRExpander::_AntiderivativeOfCall(u32 def, u32 *cursor, const SCompilerLocation &location, bool step, CRegID *out)
	{
		typedef SOp_MathOp	M;
		*out = CRegID();
		const SOp_Generic	&call = m_Fn->At(def);
		const CRegID		f = call.m_Result;
		bool	failed = false;
		auto	done = [&](CRegID r) -> CRegID
		{
			if (!_Inserted(cursor) || !r.Valid())
				failed = true;
			return failed ? CRegID() : r;
		};
		auto	mop = [&](u32 o, CRegID x, CRegID y) { return failed ? CRegID() : done(m_Editor.InsertMathOp(*cursor, location, o, x, y)); };
		// Widens a one-lane value to the lanes of `like` (bool or float).
		auto	widen = [&](CRegID v, CRegID like) -> CRegID
		{
			const u32	lanes = Compiler::DimensionOf(like.TypeID());
			if (failed || lanes <= 1 || Compiler::DimensionOf(v.TypeID()) != 1)
				return v;
			const s32	scalar = Compiler::ScalarTypeOf(v.TypeID());
			return done(m_Editor.InsertSwizzleIndex(*cursor, location, v, Compiler::VectorTypeOf(scalar, lanes).m_TypeID));
		};

		const Compiler::SIntrinsicSignature	*s = _CallSignature(call);
		if (s != nullptr && !s->m_Antiderivatives.Empty() && call.OperandCount() != 0)
		{
			// G is the antiderivative in the first operand u, exact for u linear
			// in time: G / u'. Where u' is zero the value is constant and
			// integrates to itself times the time.
			const CRegID	g = _InsertTemplateCall(def, s->m_Antiderivatives[0], kInvalidIndex, CRegID(), cursor, location);
			if (!g.Valid())
				return true;
			const CRegID	u = _Trace(call.Operand(0), false);
			const CRegID	du = Derivative(u, cursor, location, false);
			if (!du.Valid())
				return true;
			const CRegID	r = done(m_Editor.InsertMathFunc1(*cursor, location, SOp_MathFunc::Rcp, du));
			const CRegID	zero = failed ? CRegID() : _Zero(du.TypeID());
			const CRegID	e = zero.Valid() ? mop(M::CmpEq, du, zero) : CRegID();
			const CRegID	t = e.Valid() ? TimeValue(f, cursor, location, step) : CRegID();
			if (!t.Valid())
				return true;
			const CRegID	moving = mop(M::Mul, g, widen(r, g));
			const CRegID	still = mop(M::Mul, f, t);
			const CRegID	mask = widen(e, g);
			*out = failed ? CRegID() : done(m_Editor.InsertSelect(*cursor, location, moving, still, mask));
			return true;
		}
		if (call.m_NameWord == m_AgeName)
		{
			// The age grows at one second per second: its antiderivative is
			// age·age / 2, and over the last step T it grew by T·(age − T / 2).
			// (age·T / 2 holds only for an effect that started at time 0.)
			const CRegID	half = m_Editor.NewConstantFloat(f.TypeID(), 0.5f);
			if (!half.Valid())
				return true;
			if (!step)
			{
				*out = mop(M::Mul, mop(M::Mul, f, f), half);
				return true;
			}
			const CRegID	t = TimeValue(f, cursor, location, step);
			*out = t.Valid() ? mop(M::Mul, t, mop(M::Sub, f, mop(M::Mul, t, half))) : CRegID();
			return true;
		}
		return false;
	}
}
