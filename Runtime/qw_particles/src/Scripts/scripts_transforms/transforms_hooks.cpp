// The transform built-ins' optimiser hooks and the two register predicates
// they use.
#include "ps_scripts_transforms.h"

#include "../scripts_ir.h"

#include "cp_ir_ranges_builder.h"
#include "cp_ir_value_range.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		using namespace Compiler::IR;
		using namespace ScriptsIR;

		namespace
		{
			// Operand order the hooks here rely on: 0 is the transformed value, 1 the integer
			// mask, 2 the context. A call with another operand count is left alone, so operands 0
			// to 2 can be read without further checks.
			constexpr u32	kXFormArgs = 3;				// value, mask, context
			// Limits how many levels of defining instructions the two register predicates follow.
			// Reaching the limit answers false, which costs a rewrite but never allows a wrong
			// one.
			constexpr u32	kMaxWalkDepth = 64;
			constexpr u32	kMaxUniformVisits = 256;	// shared operands can make a tree exponential
			// These two are compared with the whole parts field of a mask, not tested as single
			// bits. A mask with parts 3 therefore equals neither, although its translation bit is
			// set.
			constexpr u32	kPartsRotation = 2;
			constexpr u32	kPartsTranslation = 1;
			constexpr u32	kTransformProperties = 0x24;

			// Reads the mask from lane 0 of a constant register. `out` is written only on success,
			// so a caller must not use it after false.
			bool	ConstantMask(const CCompilerIRFunctionEditor &editor, CRegID reg, u32 &out)
			{
				const u32	*lanes = ConstantLanes(editor, reg);
				if (lanes == nullptr)
					return false;
				out = lanes[0];
				return true;
			}

			// The row of kXFormChainNames a call's function names, or kInvalidIndex.
			u32		ChainRow(const CCompilerIR &ir, const SOp_Generic &op)
			{
				const SCompilerIRExternalFunction	*f = CalleeOf(ir, op);
				// An unknown callee and a name outside the table give the same kInvalidIndex, so
				// callers make one test. In a valid row, bit 0 tells the two families apart: even
				// rows are transforms, odd rows their time derivatives.
				return f != nullptr ? FindXFormChainName(f->m_Name.ToStringView()) : kInvalidIndex;
			}

			// Slot 0 folds, slot 1 rewrites and slot 2 gives the range. The casts to void* drop
			// the signatures, so the compiler cannot notice a hook whose parameters no longer fit
			// its slot: change the slot's caller and the hook together.
			void	SetXFormHooks(SCompilerIRExternalFunction &f)
			{
				f.m_Callbacks[0] = reinterpret_cast<void*>(&_FoldXFormIdentity);
				f.m_Callbacks[1] = reinterpret_cast<void*>(&_RewriteXFormChain);
				f.m_Callbacks[2] = reinterpret_cast<void*>(&_RangeXForm);
			}

			// A constant whose four lanes are finite, and (for divisors) none is 0.
			bool	IsFiniteConstant(const CCompilerIRFunctionEditor &editor, CRegID reg, bool nonZero)
			{
				// Resolved first, so that the type tested below belongs to the same register as
				// the lanes.
				const CRegID	r = editor.ResolveRegister(reg);
				const u32		*lanes = ConstantLanes(editor, r);
				if (lanes == nullptr || !Compiler::IsFloatType(r.TypeID()))
					return false;
				for (u32 l = 0; l < 4; ++l)
				{
					const float	f = LaneFloat(lanes, l);
					// The comparison with 0.0f also catches -0.0. NaN and both infinities fail the
					// finite test for factors and divisors alike.
					if (!__builtin_isfinite(f) || (nonZero && f == 0.0f))
						return false;
				}
				return true;
			}

			// Reduces the transform of a constant zero to its translation, since turning or
			// scaling zero leaves zero. It inserts a second call with the smaller mask and kills
			// the old one. For example, mask 0x4B has parts 3; clearing the low three bits gives
			// 0x48, and adding the translation part gives 0x49. The second early return also stops
			// the hook from rewriting its own result again.
			bool	ZeroPoint(CCompilerIRFunctionEditor &editor, u32 position, CRegID v, CRegID m, CRegID x)
			{
				const u32	*lanes = ConstantLanes(editor, v);
				u32			mask = 0;
				if (!ConstantMask(editor, m, mask) || lanes == nullptr || !AllLanesFloatZero(lanes))
					return false;
				// No translation is the fold's case; translation alone needs nothing.
				if ((mask & 1u) == 0 || XFormParts(mask) == kPartsTranslation)
					return false;
				// Everything needed from the old call is copied out here, because inserting an
				// instruction can move the ones `old` refers to.
				CFunction			*fn = editor.Function();
				const SOp_Generic	&old = fn->At(position);
				const u32			function = old.m_SubOp, name = old.m_NameWord, aux = old.m_Aux;
				const u8			streamed = old.m_Streamed;
				const CRegID		oldResult = old.m_Result;
				const SCompilerLocation	location = old.m_Location;
				// Only the low three bits change. The source and destination frames sit above them
				// and must survive, or the translation would be taken between other frames.
				const CRegID	translation = editor.NewConstantInt(BaseType_Int, s32((mask & ~7u) | kPartsTranslation));
				if (!translation.Valid())
					return false;
				const u32	at = editor.InsertOp(position, location, Opcode_FunctionCall);
				if (at == kInvalidIndex)
					return false;
				// A new register of the old result's type is needed because both calls exist until
				// the old one is killed, and each must define its own result.
				const CRegID	result = editor.NewRegister(oldResult.MetaType(), oldResult.TypeID(), at);
				SOp_Generic		&op = fn->At(at);
				if (!result.Valid() || !op.AppendOperand(v) || !op.AppendOperand(translation) || !op.AppendOperand(x))
				{
					// Nothing reads the half-built call yet, so it is removed without a
					// replacement register and the original call stays in force.
					editor.KillInstruction(at, CRegID());
					return false;
				}
				op.m_Result = result;
				op.m_SubOp = function;
				op.m_NameWord = name;
				op.m_Aux = aux;
				op.m_Streamed = streamed;
				// The insertion pushed the old call one place down. Killing it with `result` as
				// the replacement hands its readers over to the new call.
				editor.KillInstruction(at + 1, result);
				return true;
			}
		}

		bool	_FoldXFormIdentity(CCompilerIR &ir, const SIROptimizerOptions &, const SOp_Generic &op, const CRegID *,
								   const SCompilerIRConstant *const *constants, u32 operandCount, u32 out[4], u32 &outOperand)
		{
			// constants[1] is null when the mask is not a constant, and then nothing can be said
			// about the frames or parts.
			if (operandCount != kXFormArgs || constants[1] == nullptr)
				return false;
			const u32	mask = constants[1]->m_Lanes[0];
			if (constants[0] != nullptr)
			{
				const u32	*v = constants[0]->m_Lanes;
				// A zero value comes back unchanged unless the mask translates. Only three lanes
				// count, -0.0 passes, and a NaN lane fails because the test is written as a
				// negated equality. A zero with translation is left to _RewriteXFormChain.
				if (!(LaneFloat(v, 0) == 0.0f && LaneFloat(v, 1) == 0.0f && LaneFloat(v, 2) == 0.0f) || (mask & 1u) != 0)
					return false;
				outOperand = 0;
				return true;
			}
			// Two local frames count as the same frame even when their numbers differ, whereas
			// other frames must match exactly. The mask's parts play no role, as a transform from
			// a frame to itself is the identity for each of them.
			const u32	s = XFormSource(mask), d = XFormDestination(mask);
			if (!((IsLocalFrame(s) && IsLocalFrame(d)) || (!IsLocalFrame(s) && s == d)))
				return false;
			// Within one frame the transform does not change over time: its
			// time derivative is the zero vector, not the value.
			const u32	row = ChainRow(ir, op);
			if (row != kInvalidIndex && (row & 1u) != 0)
			{
				out[0] = out[1] = out[2] = out[3] = 0;
				return true;
			}
			// Reports operand 0 as the result instead of constant lanes in `out`, so this works
			// for a value known only at run time.
			outOperand = 0;
			return true;
		}

		bool	_RangeXForm(const CCompilerIR *module, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *,
							const SOp_Generic *instruction, SValueRange *outRange)
		{
			if (module == nullptr || builder == nullptr || instruction == nullptr || instruction->m_Opcode != Opcode_FunctionCall ||
				instruction->OperandCount() != kXFormArgs)
				return false;
			const SValueRange	*in = nullptr;
			const s32	type = builder->GetRange(instruction->Operand(0), in);
			// With no known input range there is nothing to widen, and `outRange` stays untouched.
			if (in == nullptr)
				return false;
			// A rotation keeps lengths; its time derivative does not.
			const CRegID	m = instruction->Operand(1);
			const u32		row = ChainRow(*module, *instruction);
			// The tests run from cheap to dependent: the index is compared with the constant count
			// before the constant table is read. Only a plain transform whose constant mask has
			// exactly the rotation part gets the tighter bound, because scale or translation could
			// lengthen the vector.
			if (row != kInvalidIndex && (row & 1u) == 0 &&
				m.IsConstant() && m.Index() < module->ConstantCount() && XFormParts(module->Constants()[m.Index()].m_Lanes[0]) == kPartsRotation)
			{
				SValueRange::SymmetricLengthBound(*outRange, *in, type);
				return true;
			}
			// The cautious answer for the other cases: the input range joined with the finite
			// floats.
			SValueRange::Union(*outRange, *in, kRange_FloatFinite, type, false);
			return true;
		}

		// Tries three rewrites in turn: a constant value goes to ZeroPoint, a value made by
		// another chain call is cancelled or fused with it, and a rotated random direction is
		// looked for last. Once an inner chain call is found, the function returns from that
		// branch and does not reach the random direction case.
		bool	_RewriteXFormChain(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir)
		{
			CFunction	*fn = editor.Function();
			if (ir == nullptr || fn == nullptr || position >= fn->Count() || fn->At(position).m_Opcode != Opcode_FunctionCall || fn->At(position).OperandCount() != kXFormArgs)
				return false;
			const SOp_Generic	&call = fn->At(position);
			const CRegID	v = editor.ResolveRegister(call.Operand(0));
			const CRegID	m = editor.ResolveRegister(call.Operand(1));
			const CRegID	x = call.Operand(2);
			if (v.IsConstant())
				return ZeroPoint(editor, position, v, m, x);
			u32	mask = 0;
			if (!ConstantMask(editor, m, mask))
				return false;
			const u32	outer = ChainRow(*ir, call);
			// False for time derivatives and for names outside the table. Composing two calls, or
			// dropping a rotation, holds for the transform itself but not for its derivative.
			const bool	outerApplies = outer != kInvalidIndex && (outer & 1u) == 0;

			const u32	def = DefiningPosition(editor, v);
			// The operand count is tested before the name, so the inner call's operands 0 and 1
			// can be read below.
			const u32	inner = def != kInvalidIndex && fn->At(def).OperandCount() == kXFormArgs ? ChainRow(*ir, fn->At(def)) : kInvalidIndex;
			if (inner != kInvalidIndex)
			{
				const SOp_Generic	&d = fn->At(def);
				u32	p = 0;
				if (!ConstantMask(editor, d.Operand(1), p))
					return false;
				// Both calls must carry the same parts: a full transform followed by a rotation
				// alone is not a single transform with one mask.
				if (XFormParts(p) != XFormParts(mask) || !outerApplies || (inner & 1u) != 0)
					return false;
				const u32	ps = XFormSource(p), pd = XFormDestination(p), cs = XFormSource(mask), cd = XFormDestination(mask);
				// A there-and-back pair gives the original value, so the outer call is replaced by
				// the inner call's input. With source 0 and destination 2, then source 2 and
				// destination 0, both comparisons hold. Other readers of the inner result do not
				// matter, as the inner call is not touched.
				if (pd == cs && ps == cd)
				{
					editor.KillInstruction(position, d.Operand(0));
					return true;
				}
				// The frame in the middle must agree before it can be skipped: any local frame
				// matches any other local one, but a different frame must be the very same.
				if (IsLocalFrame(pd) ? !IsLocalFrame(cs) : cs != pd)
					return false;
				// The inner result must feed this call alone (which reads it).
				if (editor.IsResultUsedAfter(def, position))
					return false;
				// Builds the row of kXFormConversions: 4 for a vector (no translation bit), 2 for
				// a non-local source, 1 for a non-local destination. A point going from local to
				// world gives 0 + 0 + 1 = 1, "l2w_f_masked"; a vector going from world to local
				// gives 4 + 2 + 0 = 6, "w2l_d_masked".
				const u32	c = 4 * ((p & 1u) == 0 ? 1u : 0u) + 2 * (IsLocalFrame(ps) ? 0u : 1u) + (IsLocalFrame(cd) ? 0u : 1u);
				SCompilerIRExternalFunction	fused;
				// Starts from the outer callee's record to keep its types and other arguments. The
				// count is checked because argument 0 is written below.
				if (!fused.CopyFrom(ir->ExternalFunctions()[call.m_SubOp]) || fused.m_Arguments.Count() < 1)
					return false;
				fused.m_Name = CStringId(kXFormChainNames[2 * c + (inner & 1u)]);
				fused.m_Arguments[0].m_Word = kXFormConversions[c].m_SourceSemantics;
				fused.m_Words[0] = kXFormConversions[c].m_DestinationSemantics;
				fused.m_Flags = kTransformProperties;
				SetXFormHooks(fused);
				// A new record: an equal-typed one may carry other semantics.
				const u32		function = ir->AddExternalFunction(fused);
				// Packs the inner source at bit 3, the outer destination at bit 5 and the shared
				// parts below them. Source 1, destination 2 and parts 3 give 8 + 64 + 3 = 75.
				const CRegID	fusedMask = editor.NewConstantInt(BaseType_Int, s32((ps << 3) | (cd << 5) | XFormParts(p)));
				if (function == kInvalidIndex || fused.m_Name.Empty() || !fusedMask.Valid())
					return false;
				SOp_Generic	&target = fn->At(position);
				// The outer call now reads the inner call's input directly, which leaves the inner
				// result without this reader. The context operand is kept.
				const CRegID	value = fn->At(def).Operand(0);
				Retarget(*ir, target, function);
				target.m_Operands[0] = value;
				target.m_Operands[1] = fusedMask;
				return true;
			}

			// A rotation of a random direction is a random direction of the
			// same distribution, unless the options keep the drawn values.
			if ((options.m_Setting & 1u) != 0 || !outerApplies || XFormParts(mask) != kPartsRotation || !_IsScaledRandomDirection(editor, v))
				return false;
			editor.KillInstruction(position, v);
			return false;
		}

		// Turns a derivative by the argument into a plain transform without translation. The
		// transform is linear apart from its offset, and the offset vanishes when differentiated.
		bool	_RewriteXFormDerivativeX(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *ir)
		{
			CFunction	*fn = editor.Function();
			if (ir == nullptr || fn == nullptr || position >= fn->Count() || fn->At(position).m_Opcode != Opcode_FunctionCall || fn->At(position).OperandCount() != kXFormArgs)
				return false;
			const SCompilerIRExternalFunction	*callee = CalleeOf(*ir, fn->At(position));
			const u32	row = callee != nullptr ? FindDXFormDXName(callee->m_Name.ToStringView()) : kInvalidIndex;
			if (row == kInvalidIndex)
				return false;
			// -2 has all bits set but bit 0, so the And clears just the translation bit: 75
			// becomes 74. It is emitted as an instruction, so the mask need not be a constant.
			const CRegID	minusTwo = editor.NewConstantInt(BaseType_Int, -2);
			if (!minusTwo.Valid())
				return false;
			const SCompilerLocation	location = fn->At(position).m_Location;
			const CRegID	mask = editor.InsertMathOp(position, location, SOp_MathOp::And, editor.ResolveRegister(fn->At(position).Operand(1)), minusTwo);
			if (!mask.Valid())
				return false;
			// The And now sits at `position`, so the call is found one place further on.
			SOp_Generic	&call = fn->At(position + 1);
			SCompilerIRExternalFunction	record;
			if (!record.CopyFrom(ir->ExternalFunctions()[call.m_SubOp]))
				return false;
			// The derivative table has one entry per conversion and the chain table two, hence the
			// doubling: row 1, "dxformdx_l2w_f_masked", maps to row 2, "xform_l2w_f_masked".
			record.m_Name = CStringId(kXFormChainNames[2 * row]);
			SetXFormHooks(record);
			const u32	function = record.m_Name.Empty() ? kInvalidIndex : FindOrAddFunction(*ir, record);
			if (function == kInvalidIndex)
				return false;
			SOp_Generic	&target = fn->At(position + 1);
			Retarget(*ir, target, function);
			target.m_Operands[1] = mask;
			return true;
		}

		// Proves that all lanes of a register hold the same value by walking back through its
		// definitions. False means only that no proof was found: a sum of two uniform vectors, for
		// example, is not recognised.
		bool	_IsUniformRegister(const CCompilerIRFunctionEditor &editor, CRegID reg)
		{
			struct SPending
			{
				CRegID	m_Reg;
				u32		m_Depth;
			};
			// Products and quotients push both operands: the stack never holds
			// more than one pending operand per level.
			SPending	stack[kMaxWalkDepth + 2];
			u32			top = 0, visits = 0;
			stack[top++] = { reg, 0 };
			const CFunction	*fn = editor.Function();
			while (top != 0)
			{
				const SPending	p = stack[--top];
				// A value multiplied by itself at every level doubles the visits: 7 levels take
				// 255 and pass, 8 levels take 511 and are given up.
				if (++visits > kMaxUniformVisits || p.m_Depth > kMaxWalkDepth)
					return false;
				const CRegID	r = editor.ResolveRegister(p.m_Reg);
				if (!r.Valid())
					return false;
				// A scalar has one lane and is uniform whatever computes it, so its definition is
				// not looked at.
				if (Compiler::DimensionOf(r.TypeID()) <= 1)
					continue;
				if (const u32 *lanes = ConstantLanes(editor, r))
				{
					// Compares bits in all four stored lanes, even for a narrower vector. Thus
					// +0.0 and -0.0 count as different, while equal NaN patterns count as the
					// same.
					if (lanes[0] != lanes[1] || lanes[0] != lanes[2] || lanes[0] != lanes[3])
						return false;
					continue;
				}
				const u32	def = DefiningPosition(editor, r);
				if (def == kInvalidIndex)
					return false;
				const SOp_Generic	&op = fn->At(def);
				switch (op.m_Opcode)
				{
				case Opcode_VectorSwizzler:
				{
					bool	same = true;
					// A swizzle that repeats one source lane, such as xxx, is uniform whatever the
					// source holds, so the source is not pushed.
					for (u32 i = 1; i < op.m_LaneCount && i < 4; ++i)
						same = same && op.m_Lanes[i] == op.m_Lanes[0];
					if (!same)
						return false;
					break;
				}
				case Opcode_VectorConstructor:
				{
					if (op.OperandCount() == 0)
						return false;
					const CRegID	first = editor.ResolveRegister(op.Operand(0));
					for (u32 i = 1; i < op.OperandCount(); ++i)
					{
						if (editor.ResolveRegister(op.Operand(i)) != first)
							return false;
					}
					// One operand repeated fills the lanes only when it is a scalar.
					if (Compiler::DimensionOf(first.TypeID()) > 1 && op.OperandCount() > 1)
						return false;
					if (op.OperandCount() == 1 && Compiler::DimensionOf(first.TypeID()) > 1)
						return false;
					break;
				}
				case Opcode_MathOp:
					// Lane by lane, a product or quotient of uniform operands is uniform. Both
					// operands are pushed and both must pass, since one failure ends the whole
					// walk.
					if ((op.m_SubOp != SOp_MathOp::Mul && op.m_SubOp != SOp_MathOp::Div) || op.OperandCount() != 2)
						return false;
					stack[top++] = { op.Operand(0), p.m_Depth + 1 };
					stack[top++] = { op.Operand(1), p.m_Depth + 1 };
					break;
				default:
					return false;
				}
			}
			return true;
		}

		// Walks from a register back to a call of vrand through multiplications and divisions by
		// uniform finite constants. Such a scale changes the length but not the spread of
		// directions. For vrand() * 2.0 / 4.0 it steps over the division, then the product, and
		// ends at the call.
		bool	_IsScaledRandomDirection(const CCompilerIRFunctionEditor &editor, CRegID reg)
		{
			const CCompilerIR	*ir = editor.IR();
			const CFunction		*fn = editor.Function();
			const CStringId		vrand("vrand");
			CRegID	r = reg;
			for (u32 depth = 0; depth <= kMaxWalkDepth; ++depth)
			{
				const u32	def = DefiningPosition(editor, r);
				if (def == kInvalidIndex || ir == nullptr)
					return false;
				const SOp_Generic	&op = fn->At(def);
				if (op.m_Opcode == Opcode_FunctionCall)
					return IsCallOf(*ir, op, vrand);
				if (op.m_Opcode != Opcode_MathOp || op.OperandCount() != 2)
					return false;
				const CRegID	a = op.Operand(0), b = op.Operand(1);
				if (op.m_SubOp == SOp_MathOp::Mul)
				{
					const bool	ua = _IsUniformRegister(editor, a), ub = _IsUniformRegister(editor, b);
					// Exactly one side must be uniform. If both are, neither can be the direction;
					// if neither is, the scale differs between lanes and would favour some
					// directions.
					if (ua == ub)
						return false;
					if (!IsFiniteConstant(editor, ua ? a : b, false))
						return false;
					r = ua ? b : a;
				}
				else if (op.m_SubOp == SOp_MathOp::Div)
				{
					// Only the numerator can carry the direction, since dividing by a random
					// vector does not scale it. The divisor must also be non-zero, or the quotient
					// would not be finite.
					if (!_IsUniformRegister(editor, b) || _IsUniformRegister(editor, a) || !IsFiniteConstant(editor, b, true))
						return false;
					r = a;
				}
				else
					return false;
			}
			return false;
		}
	}
}
