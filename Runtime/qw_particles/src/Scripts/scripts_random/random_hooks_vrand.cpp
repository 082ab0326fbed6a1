// vrand's hooks: the zero-length fold, the value range, and the rewrites of
// bounds and curves that cannot shape the length.
#include "ps_scripts_random.h"

#include "../scripts_ir.h"
#include "../scripts_curve_constant.h"

#include "cp_ir_ranges_builder.h"
#include "cp_ir_value_range.h"
#include "cp_symbol_registry.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		using namespace Compiler::IR;
		using namespace ScriptsIR;

		namespace
		{
			// Each argument is marked as a stream argument, the random context included, so
			// callers supply only a type and its name.
			SCompilerIRExternalArg	Arg(s32 type, const char *typeName)
			{
				SCompilerIRExternalArg	a;
				a.m_Type = type;
				a.m_TypeName = CStringId(typeName);
				a.m_Flags = SCompilerParamDecl::Flag_Stream;
				return a;
			}

			// vrand(a, b) (`bounded`) or vrand(), as the hooks call them.
			u32		FindOrAddVRandRecord(CCompilerIR &ir, bool bounded)
			{
				// The record is built afresh on each call and handed to FindOrAddFunction, whose
				// index becomes the call's m_SubOp.
				SCompilerIRExternalFunction	f;
				f.m_Name = CStringId("vrand");
				f.m_ReturnType = BaseType_Float3;
				// ExpandRand tests this same bit when it derives a merged call's meta type from
				// its operands.
				f.m_Flags = 0x20;
				bool	ok = true;
				if (bounded)
				{
					ok = f.m_Arguments.PushBack(Arg(BaseType_Float, "float")) != kInvalidIndex &&
						 f.m_Arguments.PushBack(Arg(BaseType_Float, "float")) != kInvalidIndex;
					// The bounded form carries the hooks, so a call produced by ExpandVRandCurve
					// can itself be folded, ranged or expanded. The form without bounds has no
					// operands for them to inspect and gets a fixed range instead.
					BindVRandHooks(f);
				}
				else
					SetUnitRange(f);
				// The context goes last: operand 2 of the bounded form, operand 0 of the other.
				// ExpandVRand relies on both positions.
				ok = ok && f.m_Arguments.PushBack(Arg(BaseType_Void, "RandCtx")) != kInvalidIndex;
				return ok ? FindOrAddFunction(ir, f) : kInvalidIndex;
			}
		}

		// Folds to the zero vector when both length bounds are constant zeros, whatever the
		// context or curve. The curve form shares this hook because its bounds are also operands 0
		// and 1.
		bool	FoldVRand(CCompilerIR &, const SIROptimizerOptions &, const SOp_Generic &, const CRegID *,
						  const SCompilerIRConstant *const *constants, u32 operandCount, u32 out[4], u32 &)
		{
			// At least three operands are needed, which rules out the form that takes a context
			// alone. A null entry means that operand is not a constant.
			if (operandCount <= 2 || constants[0] == nullptr || constants[1] == nullptr)
				return false;
			// The bounds are scalars, so lane 0 is enough. Negative zero compares equal to zero
			// and folds too; NaN does not.
			if (LaneFloat(constants[0]->m_Lanes, 0) != 0.0f || LaneFloat(constants[1]->m_Lanes, 0) != 0.0f)
				return false;
			out[0] = out[1] = out[2] = out[3] = 0;
			return true;
		}

		// Bounds each component by the largest length the two bounds allow. With a in [-3, -1] and
		// b in [2, 4], lo is [-3, -1] and hi is [2, 4], the lengths reach 4, and each component
		// gets [-4, 4].
		bool	RangeVRand(const CCompilerIR *, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *,
						   const SOp_Generic *instruction, SValueRange *outRange)
		{
			if (builder == nullptr || instruction == nullptr || instruction->OperandCount() < 3 ||
				instruction->m_Result.TypeID() != BaseType_Float3)
				return false;
			const SValueRange	*a = nullptr;
			const SValueRange	*b = nullptr;
			if (builder->GetRange(instruction->Operand(0), a) != BaseType_Float || builder->GetRange(instruction->Operand(1), b) != BaseType_Float ||
				a == nullptr || b == nullptr)
				return false;
			SValueRange	lo, hi;
			SValueRange::Minimum(lo, *a, *b, BaseType_Float);
			SValueRange::Maximum(hi, *a, *b, BaseType_Float);
			// p and q cover the span between the two bounds, which lo and hi alone can miss. In
			// the example p is [-3, 2] and q is [-1, 4], so their absolute values reach down to 0.
			SValueRange	p = lo, q = hi;
			p.SetUpper(hi.Lower());
			q.SetLower(lo.Upper());
			SValueRange	m[4], u[3];
			SValueRange::Abs(m[0], lo, BaseType_Float);
			SValueRange::Abs(m[1], hi, BaseType_Float);
			SValueRange::Abs(m[2], p, BaseType_Float);
			SValueRange::Abs(m[3], q, BaseType_Float);
			SValueRange::Union(u[0], m[0], m[1], BaseType_Float, false);
			SValueRange::Union(u[1], m[2], m[3], BaseType_Float, false);
			SValueRange::Union(u[2], u[0], u[1], BaseType_Float, false);
			SValueRange	magnitude;
			// The magnitude was computed on scalars; lane 0 is spread so that the float3 product
			// scales every component alike.
			SValueRange::SplatLane(magnitude, u[2], 0);
			SValueRange::Mul(*outRange, kRange_FloatMinusOneToOne, magnitude, BaseType_Float3);
			return true;
		}

		// Inserts a bounded call at `position` and returns its result, or an invalid register on
		// failure. The instruction that stood there moves to position + 1, which is where callers
		// must then kill it.
		CRegID	_InsertVRandCall(CCompilerIRFunctionEditor &editor, u32 position, CRegID a, CRegID b, CRegID context, const SCompilerLocation &location)
		{
			CCompilerIR	*ir = editor.IR();
			const u32	function = ir != nullptr ? FindOrAddVRandRecord(*ir, true) : kInvalidIndex;
			if (function == kInvalidIndex)
				return CRegID();
			const u32	at = editor.InsertOp(position, location, Opcode_FunctionCall);
			if (at == kInvalidIndex)
				return CRegID();
			const CRegID	result = editor.NewRegister(MetaType_Stream, BaseType_Float3, at);
			// The reference is taken only after the insertion, which may move instructions.
			SOp_Generic		&op = editor.Function()->At(at);
			if (!result.Valid() || !op.AppendOperand(a) || !op.AppendOperand(b) || !op.AppendOperand(context))
			{
				// A half-built call must not stay in the function, so it is killed with no
				// replacement.
				editor.KillInstruction(at, CRegID());
				return CRegID();
			}
			op.m_Result = result;
			op.m_Aux = kInvalidIndex;
			op.m_Streamed = 1;
			Retarget(*ir, op, function);
			return result;
		}

		// Turns equal constant bounds into a direction times a length: vrand(2, 2) becomes vrand()
		// * 2. The bounded call stays in place until the product exists, so a failure leaves it as
		// the value its readers use.
		bool	ExpandVRand(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *ir)
		{
			CFunction	*fn = editor.Function();
			if (ir == nullptr || fn == nullptr || position >= fn->Count() || fn->At(position).m_Opcode != Opcode_FunctionCall || fn->At(position).OperandCount() != 3)
				return false;
			const u32	*a = ConstantLanes(editor, fn->At(position).Operand(0));
			const u32	*b = ConstantLanes(editor, fn->At(position).Operand(1));
			if (a == nullptr || b == nullptr)
				return false;
			// An infinite length would make the bounded form's lerp NaN where
			// the product keeps zeros and infinities: finite lengths only.
			for (u32 l = 0; l < 4; ++l)
			{
				// Written as a negated equality so that NaN bounds are rejected as well.
				if (!(LaneFloat(a, l) == LaneFloat(b, l)) || !__builtin_isfinite(LaneFloat(a, l)))
					return false;
			}
			const u32	function = FindOrAddVRandRecord(*ir, false);
			if (function == kInvalidIndex)
				return false;
			// Location, context and length are copied out before anything is inserted, since
			// insertion may move the call they come from.
			const SCompilerLocation	location = fn->At(position).m_Location;
			const CRegID	context = fn->At(position).Operand(2);
			const float		length = LaneFloat(a, 0);
			const CRegID	direction = editor.InsertFunctionCall(position + 1, location, function, BaseType_Float3, TMemoryView<const CRegID>(&context, 1), kInvalidIndex);
			if (!direction.Valid())
			{
				// A failed insertion may still have left its call behind; comparing the callee
				// index avoids killing an unrelated instruction.
				if (position + 1 < fn->Count() && fn->At(position + 1).m_SubOp == function)
					editor.KillInstruction(position + 1, CRegID());
				return false;
			}
			const CRegID	scale = editor.NewConstantFloat(BaseType_Float3, length);
			if (!scale.Valid())
				return false;
			const CRegID	product = editor.InsertMathOp(position + 2, location, SOp_MathOp::Mul, direction, scale);
			if (!product.Valid())
			{
				if (position + 2 < fn->Count() && fn->At(position + 2).m_Opcode == Opcode_MathOp)
					editor.KillInstruction(position + 2, CRegID());
				return false;
			}
			// Readers of the old result are handed the product, so this must follow both
			// insertions.
			editor.KillInstruction(position, product);
			// The new form is examined by the later stages; the call itself is
			// gone, so the stage has nothing to revisit here.
			return false;
		}

		// Reduces the curve form to the bounded form in the two cases where the curve has no
		// influence: both bounds are one register, or the curve is constant. Operands are a, b,
		// curve and context; the fifth is not read here.
		bool	ExpandVRandCurve(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *ir)
		{
			CFunction	*fn = editor.Function();
			if (ir == nullptr || fn == nullptr || position >= fn->Count() || fn->At(position).m_Opcode != Opcode_FunctionCall || fn->At(position).OperandCount() != 5)
				return false;
			u32	at = position;
			const CRegID	a = fn->At(at).Operand(0), b = fn->At(at).Operand(1), curve = fn->At(at).Operand(2), context = fn->At(at).Operand(3);
			const SCompilerLocation	location = fn->At(at).m_Location;
			// This compares registers and not values, so it also holds for bounds that are unknown
			// until run time.
			if (editor.ResolveRegister(a) == editor.ResolveRegister(b))
			{
				const CRegID	r = _InsertVRandCall(editor, at, a, b, context, location);
				if (!r.Valid())
					return false;
				// The insertion pushed the curve call from `at` to at + 1.
				editor.KillInstruction(at + 1, r);
				// The bounded call now stands at `at`: a constant curve has
				// nothing more to drop.
				return false;
			}
			float	value = 0.0f;
			// Only the fact that the curve is constant counts; the value it yields is not used.
			if (!ConstantCurveValue(editor, curve, value))
				return false;
			const CRegID	r = _InsertVRandCall(editor, at, a, b, context, location);
			if (r.Valid())
				editor.KillInstruction(at + 1, r);
			return false;
		}

		// The slots hold fold, expand and range in that order, the same for declarations and IR
		// records. The casts erase the signatures, so a hook put in the wrong slot would still
		// compile.
		void	BindVRandHooks(SCompilerFunctionDecl &decl)
		{
			decl.m_Binding[0] = reinterpret_cast<void*>(&FoldVRand);
			decl.m_Binding[1] = reinterpret_cast<void*>(&ExpandVRand);
			decl.m_Binding[2] = reinterpret_cast<void*>(&RangeVRand);
		}

		void	BindVRandHooks(SCompilerIRExternalFunction &function)
		{
			function.m_Callbacks[0] = reinterpret_cast<void*>(&FoldVRand);
			function.m_Callbacks[1] = reinterpret_cast<void*>(&ExpandVRand);
			function.m_Callbacks[2] = reinterpret_cast<void*>(&RangeVRand);
		}

		void	BindVRandCurveHooks(SCompilerFunctionDecl &decl)
		{
			decl.m_Binding[0] = reinterpret_cast<void*>(&FoldVRand);
			// Only the expansion differs from plain vrand; the fold and the range read just the
			// two bounds, which sit at the same positions.
			decl.m_Binding[1] = reinterpret_cast<void*>(&ExpandVRandCurve);
			decl.m_Binding[2] = reinterpret_cast<void*>(&RangeVRand);
		}

		void	BindVRandCurveHooks(SCompilerIRExternalFunction &function)
		{
			function.m_Callbacks[0] = reinterpret_cast<void*>(&FoldVRand);
			function.m_Callbacks[1] = reinterpret_cast<void*>(&ExpandVRandCurve);
			function.m_Callbacks[2] = reinterpret_cast<void*>(&RangeVRand);
		}

		void	SetUnitRange(SCompilerFunctionDecl &decl)
		{
			// Slot 3 holds a pointer to data, not to a function. The cast only fits the untyped
			// slot: the range is a shared constant and must not be written through it.
			decl.m_Binding[3] = const_cast<SValueRange*>(&kRange_FloatMinusOneToOne);
		}

		void	SetUnitRange(SCompilerIRExternalFunction &function)
		{
			function.m_Callbacks[3] = const_cast<SValueRange*>(&kRange_FloatMinusOneToOne);
		}
	}
}
