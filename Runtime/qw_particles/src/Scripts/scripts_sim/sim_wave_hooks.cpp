// The sim.wave rewrites and ranges.
#include "sim_wave.h"
#include "ps_scripts_sim.h"

#include "cp_ir_ranges_builder.h"

namespace Flarewisp
{
	namespace SimWave
	{
		using namespace BuiltinDecl;
		using namespace Compiler::IR;

		namespace
		{
			// The lower bound is 0 and not 1 because SumRange also serves the prefix sum, whose
			// first lane adds up nothing.
			const SValueRange	kWaveSizeRangeInt = IntRange(0, s32(ParticleScript::kMaxWaveLanes));
			const SValueRange	kWaveSizeRangeFloat = FloatRange(0.0f, float(ParticleScript::kMaxWaveLanes));
			const SValueRange	kRatioOne = FloatRange(1.0f, 1.0f);
			const SValueRange	kRatioUnit = FloatRange(0.0f, 1.0f);

			// Names a function and its wave-wide counterpart, so that one routine can serve both
			// the min and the max rewrite.
			struct SLodBiasMap
			{
				CStringView	m_From;
				const char	*m_To;
			};
			const SLodBiasMap	kWaveMinLodBiasMap = { CStringView("effect.lodBias"), "effect.lodBiasMin" };
			const SLodBiasMap	kWaveMaxLodBiasMap = { CStringView("effect.lodBias"), "effect.lodBiasMax" };

			// The range of a register, or null when the builder has none.
			const SValueRange	*RangeOf(CCompilerIRRangesBuilder *builder, CRegID reg, s32 &outType)
			{
				// Stays null if the builder is missing or has no range, and callers test for that
				// before they use the type.
				const SValueRange	*range = nullptr;
				outType = builder != nullptr ? builder->GetRange(reg, range) : s32(BaseType_Void);
				return range;
			}

			// Bounds a sum by the argument's range times the possible lane counts. With N as
			// kMaxWaveLanes, an argument in 2 to 3 gives 0 to 3N, and one in -1 to 2 gives -N to
			// 2N.
			bool	SumRange(CCompilerIRRangesBuilder *builder, const SOp_Generic *op, SValueRange *out)
			{
				// Accepts one or two operands because the sums carry the context after the value.
				if (op == nullptr || out == nullptr || op->OperandCount() < 1 || op->OperandCount() > 2)
					return false;
				s32	type = BaseType_Void;
				const SValueRange	*a = RangeOf(builder, op->Operand(0), type);
				if (a == nullptr)
					return false;
				// The multiplier must have the same base type as the argument, hence the two
				// versions of the wave size range.
				SValueRange::Mul(*out, *a, Compiler::IsFloatType(type) ? kWaveSizeRangeFloat : kWaveSizeRangeInt, type);
				return true;
			}

			// Every used lane of the range holds exactly `bits`, bounds included.
			bool	IsSingleValue(const SValueRange &r, u32 lanes, u32 bits)
			{
				// Compares raw bits, so the caller chooses the pattern that fits the type. With
				// zero lanes the loop would report a match, which is why WaveRatioRange passes at
				// least 1.
				for (u32 i = 0; i < lanes; ++i)
				{
					if (r.Min[i] != bits || r.Max[i] != bits || r.MinInclusive[i] == 0 || r.MaxInclusive[i] == 0)
						return false;
				}
				return true;
			}

			// Lets the hooks work when the caller gives no module, by falling back on the one the
			// editor belongs to. It can still be null, so callers check the result.
			CCompilerIR	*IROf(CCompilerIRFunctionEditor &editor, CCompilerIR *ir) { return ir != nullptr ? ir : editor.IR(); }

			// Handles two cases: a uniform argument replaces the call outright, and a reduction of
			// `effect.lodBias` becomes a direct call to the mapped min or max function. Anything
			// else is left alone.
			bool	MinMaxExpand(CCompilerIRFunctionEditor &editor, u32 position, CCompilerIR *ir, const SLodBiasMap &map)
			{
				CFunction	&fn = *editor.Function();
				SOp_Generic	&op = fn.At(position);
				if (op.OperandCount() == 0 || ir == nullptr)
					return false;
				const CRegID	arg = editor.ResolveRegister(op.Operand(0));
				// The smallest or largest of equal values is that value, so the argument takes the
				// place of the result.
				if (IsWaveUniform(arg))
				{
					editor.KillInstruction(position, arg);
					return true;
				}
				const u32	def = editor.GetDefiningInstruction(arg);
				// An index past the end means that no instruction of this function defines the
				// argument, so there is no call to inspect.
				if (def >= fn.Count())
					return false;
				const SOp_Generic	&source = fn.At(def);
				const SCompilerIRExternalFunction	*callee = CalledFunction(*ir, source);
				if (callee == nullptr || callee->m_Name.ToStringView() != map.m_From)
					return false;
				const CStringId	target(map.m_To);
				u32	index = kInvalidIndex;
				// Reuses a record added by an earlier rewrite or already present, so repeated
				// reductions don't add duplicates.
				for (u32 i = 0; i < ir->ExternalFunctions().Count() && index == kInvalidIndex; ++i)
				{
					if (ir->ExternalFunctions()[i].m_Name == target)
						index = i;
				}
				if (index == kInvalidIndex)
				{
					SCompilerIRExternalFunction	record;
					// Starting from the callee's record keeps its return type and other settings;
					// the name, the flags and the first argument are then replaced.
					if (!record.CopyFrom(*callee))
						return false;
					record.m_Name = target;
					record.m_Flags = Property_Foldable;
					if (record.m_Arguments.Count() != 0)
					{
						record.m_Arguments[0].m_Type = BaseType_Class;
						record.m_Arguments[0].m_TypeName = CStringId("pCtxI");
						record.m_Arguments[0].m_Flags = kVarying;
					}
					index = ir->AddExternalFunction(record);
					if (index == kInvalidIndex)
						return false;
				}
				// The record table may have moved: read the defining call again.
				const SOp_Generic	&from = fn.At(def);
				// The operands are copied and not moved out, because the original lodBias call
				// stays in place and may have other users.
				TSmallArray<CRegID, 6>	operands;
				if (!operands.CopyFrom(from.m_Operands.View()))
					return false;
				SOp_Generic	&call = fn.At(position);
				// The reduction now takes the operands of the lodBias call. This has to go
				// together with the retarget below, or the call would pass arguments of one
				// function to another.
				call.m_Operands.Swap(operands);
				call.m_Aux = kInvalidIndex;
				Retarget(call, *ir, index);
				return true;
			}
		}

		// Valid only for operations that return their input when all lanes agree, such as
		// `average`, `any` or a lane read. A sum must not use it: 5 in 8 lanes adds up to 40.
		bool	WaveUniformFold(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
		{
			const SOp_Generic	&op = editor.Function()->At(position);
			if (op.OperandCount() == 0)
				return false;
			const CRegID	arg = editor.ResolveRegister(op.Operand(0));
			if (!IsWaveUniform(arg))
				return false;
			editor.KillInstruction(position, arg);
			return true;
		}

		// Gives the prefix sum an explicit hook that leaves the call as it is.
		bool	WaveNoExpand(CCompilerIRFunctionEditor &, const SIROptimizerOptions &, u32, CCompilerIR *)
		{
			return false;
		}

		// First tries the uniform fold, then looks for later And/Or operations that combine this
		// reduction with its dual over the same argument, and replaces those by one of the two
		// results.
		bool	WaveLogicExpand(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir)
		{
			CFunction	&fn = *editor.Function();
			if (fn.At(position).OperandCount() != 1)
				return false;
			if (WaveUniformFold(editor, options, position, ir))
				return true;
			ir = IROf(editor, ir);
			const SCompilerIRExternalFunction	*self = ir != nullptr ? CalledFunction(*ir, fn.At(position)) : nullptr;
			if (self == nullptr)
				return false;
			// The names carry the full namespace path and must match the declarations, as the hook
			// recognises its own call by name.
			const CStringId	all("sim.wave.all"), any("sim.wave.any"), andName("sim.wave.and"), orName("sim.wave.or");
			CStringId	dual;
			if (self->m_Name == all)
				dual = any;
			else if (self->m_Name == any)
				dual = all;
			else if (self->m_Name == andName)
				dual = orName;
			else if (self->m_Name == orName)
				dual = andName;
			else
				return false;
			const bool		selfIsConjunction = self->m_Name == all || self->m_Name == andName;
			const CRegID	result = editor.ResolveRegister(fn.At(position).m_Result);
			const CRegID	argument = editor.ResolveRegister(fn.At(position).Operand(0));
			if (!result.Valid())
				return false;
			// Scanning starts after the call because its result can't be used before it is
			// defined.
			for (u32 p = position + 1; p < fn.Count(); ++p)
			{
				const SOp_Generic	&op = fn.At(p);
				if (op.m_Opcode != Opcode_MathOp || op.OperandCount() != 2 || (op.m_SubOp != SOp_MathOp::And && op.m_SubOp != SOp_MathOp::Or))
					continue;
				const CRegID	a = editor.ResolveRegister(op.Operand(0));
				const CRegID	b = editor.ResolveRegister(op.Operand(1));
				if (a != result && b != result)
					continue;
				// If both operands are this same result, `other` is that result too. Its
				// definition is then this call, which fails the test for the dual name, so the
				// operation is skipped.
				const CRegID	other = a == result ? b : a;
				const u32		def = editor.GetDefiningInstruction(other);
				if (def >= fn.Count())
					continue;
				const SOp_Generic	&pair = fn.At(def);
				const SCompilerIRExternalFunction	*pairFn = CalledFunction(*ir, pair);
				// Both reductions must read the same register once aliases are resolved. The all
				// of one value and the any of another have no such relation.
				if (pairFn == nullptr || pairFn->m_Name != dual || pair.OperandCount() != 1 || editor.ResolveRegister(pair.Operand(0)) != argument)
					continue;
				// all(x) && any(x) is all(x); all(x) || any(x) is any(x).
				const bool	keepConjunction = op.m_SubOp == SOp_MathOp::And;
				// The integer pair follows the same rule. For lanes 6 and 3, `and` gives 2 and
				// `or` gives 7, so 2 & 7 is 2 and 2 | 7 is 7. The operand kept is this call's
				// result or its partner's, depending on which of them matches the operator.
				editor.KillInstruction(p, keepConjunction == selfIsConjunction ? result : other);
			}
			// False even if operations were replaced above, because the call at `position` itself
			// is still there.
			return false;
		}

		// When all lanes share the condition, the ratio can only be 0 or 1, so the reduction
		// becomes a select between two constants.
		bool	WaveRatioExpand(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
		{
			const SOp_Generic	&op = editor.Function()->At(position);
			if (op.OperandCount() < 1)
				return false;
			const CRegID	arg = editor.ResolveRegister(op.Operand(0));
			const s32		resultType = op.m_Result.TypeID();
			if (!arg.Valid() || !IsWaveUniform(arg) || Compiler::ScalarTypeOf(resultType) != BaseType_Float || !Compiler::IsBoolType(arg.TypeID()))
				return false;
			// The constants are made in the result type, so a vector ratio gets one value per
			// component and the select works on each of them.
			const CRegID	zero = editor.NewConstantFloat(resultType, 0.0f);
			const CRegID	one = editor.NewConstantFloat(resultType, 1.0f);
			if (!zero.Valid() || !one.Valid())
				return false;
			const SCompilerLocation	location = op.m_Location;
			const CRegID	select = editor.InsertSelect(position, location, zero, one, arg);
			if (!select.Valid())
				return false;
			// The select was inserted at `position`, which moved the original call down by one.
			editor.KillInstruction(position + 1, select);
			return true;
		}

		// A value shared by all lanes sums to itself times the number of active lanes. For a
		// float3 of 1, 2 and 0.5 with 8 active lanes, the count 8 is converted to 8.0, spread to
		// three components and multiplied, giving 8, 16 and 4.
		bool	WaveSumExpand(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *ir)
		{
			CFunction	&fn = *editor.Function();
			ir = IROf(editor, ir);
			if (ir == nullptr || fn.At(position).OperandCount() != 2)
				return false;
			const CRegID	value = editor.ResolveRegister(fn.At(position).Operand(0));
			const CRegID	context = fn.At(position).Operand(1);
			if (!value.Valid() || !IsWaveUniform(value))
				return false;
			const SCompilerIRExternalFunction	*sum = CalledFunction(*ir, fn.At(position));
			if (sum == nullptr || sum->m_Arguments.Count() != 2)
				return false;
			const CStringId	sizeName("sim.wave.size_active");
			// The context type is part of the lookup, so the function found accepts the context
			// operand of this call.
			u32	size = FindFunctionByName(*ir, sizeName, 1, context.TypeID());
			if (size == kInvalidIndex)
			{
				SCompilerIRExternalFunction	record;
				record.m_Name = sizeName;
				record.m_ReturnType = BaseType_Int;
				record.m_Flags = Property_ReadOnlyObject;
				// The argument is copied from the record of the sum, so that the new function
				// takes the same context type with the same flags.
				if (record.m_Arguments.PushBack(sum->m_Arguments[1]) == kInvalidIndex)
					return false;
				size = ir->AddExternalFunction(record);
				if (size == kInvalidIndex)
					return false;
			}
			const SCompilerLocation	location = fn.At(position).m_Location;
			const s32	type = value.TypeID();
			const s32	scalar = Compiler::ScalarTypeOf(type);
			// Tracks where the original call is now. Each insertion moves it down by one, so each
			// must be followed by an increment.
			u32			at = position;
			const CRegID	args[1] = { context };
			CRegID	n = editor.InsertFunctionCall(at, location, size, BaseType_Int, TMemoryView<const CRegID>(args, 1), kInvalidIndex);
			if (!n.Valid())
				return false;
			++at;
			// The count is an int, and the multiplication needs both sides in the value's base
			// type. Integer sums skip this step.
			if (scalar != BaseType_Int)
			{
				n = editor.InsertTypeConverter(at, location, n, scalar);
				if (!n.Valid())
					return false;
				++at;
			}
			const u32	dimension = Compiler::DimensionOf(type);
			if (dimension >= 2)
			{
				// Repeats the same lane code for each component, which spreads the scalar count to
				// the width of the value.
				const u8	lanes[4] = { 1, 1, 1, 1 };
				n = editor.InsertSwizzle(at, location, n, TMemoryView<const u8>(lanes, dimension));
				if (!n.Valid())
					return false;
				++at;
			}
			const CRegID	product = editor.InsertMathOp(at, location, SOp_MathOp::Mul, value, n);
			if (!product.Valid())
				return false;
			++at;
			// By now `at` is the original sum again: two places further down for a scalar int,
			// four for a float vector.
			editor.KillInstruction(at, product);
			return true;
		}

		// Tries the cheapest result first: a uniform value makes the index irrelevant and removes
		// the read. Otherwise a uniform index turns the call into `at_cst`.
		bool	WaveAtExpand(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir)
		{
			CFunction	&fn = *editor.Function();
			ir = IROf(editor, ir);
			if (ir == nullptr || fn.At(position).OperandCount() != 2)
				return false;
			if (WaveUniformFold(editor, options, position, ir))
				return true;
			const CRegID	lane = editor.ResolveRegister(fn.At(position).Operand(1));
			// Register classes from RegClass_Instance upwards vary within the wave, so the read
			// has to stay a per-particle one.
			if (lane.Valid() && lane.Class() >= RegClass_Instance)
				return false;
			const SCompilerIRExternalFunction	*at = CalledFunction(*ir, fn.At(position));
			if (at == nullptr || at->m_Arguments.Count() != 2)
				return false;
			const CStringId	name("sim.wave.at_cst");
			// The value type is part of the lookup because `at_cst` has one overload per type.
			u32	index = FindFunctionByName(*ir, name, 2, fn.At(position).Operand(0).TypeID());
			if (index == kInvalidIndex)
			{
				SCompilerIRExternalFunction	record;
				if (!record.CopyFrom(*at))
					return false;
				record.m_Name = name;
				record.m_Flags = Property_Foldable;
				// Clears the varying flag copied from `at`, since the index is now a single value
				// per wave.
				record.m_Arguments[1].m_Flags = 0;
				// The copied record still holds the expand hook of `at`. It is replaced because a
				// call to `at_cst` has no further form to be turned into.
				record.m_Callbacks[Slot_Expand] = reinterpret_cast<void*>(&WaveUniformFold);
				record.m_Callbacks[Slot_Range] = reinterpret_cast<void*>(&WaveArgumentRange);
				index = ir->AddExternalFunction(record);
				if (index == kInvalidIndex)
					return false;
			}
			SOp_Generic	&call = fn.At(position);
			const CRegID	old = call.m_Result;
			if (!old.Valid())
				return false;
			// A lane read at a wave-uniform index is itself wave-uniform.
			const CRegID	uniform = editor.NewRegister(MetaType_Normal, old.TypeID(), position);
			if (!uniform.Valid())
				return false;
			// Users of the old register now resolve to the new one, so they need no rewriting of
			// their own.
			if (!editor.AliasRegister(old, uniform, true))
				return false;
			SOp_Generic	&rewritten = fn.At(position);
			rewritten.m_Result = uniform;
			rewritten.m_Aux = 0;
			Retarget(rewritten, *ir, index);
			return true;
		}

		// The module is resolved here because MinMaxExpand gives up when it gets a null one.
		bool	WaveMinExpand(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *ir)
		{
			return MinMaxExpand(editor, position, IROf(editor, ir), kWaveMinLodBiasMap);
		}

		bool	WaveMaxExpand(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *ir)
		{
			return MinMaxExpand(editor, position, IROf(editor, ir), kWaveMaxLodBiasMap);
		}

		// Passes on the range of operand 0. For `min`, `max`, `average` and the lane reads the
		// result lies within the argument's bounds; the second operand of a lane read is an index
		// and has no influence on them.
		bool	WaveArgumentRange(const CCompilerIR *, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *, const SOp_Generic *op, SValueRange *out)
		{
			if (op == nullptr || out == nullptr || op->OperandCount() < 1 || op->OperandCount() > 2)
				return false;
			s32	type = BaseType_Void;
			const SValueRange	*a = RangeOf(builder, op->Operand(0), type);
			if (a == nullptr)
				return false;
			*out = *a;
			return true;
		}

		bool	WaveSumRange(const CCompilerIR *, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *, const SOp_Generic *op, SValueRange *out)
		{
			return SumRange(builder, op, out);
		}

		// Same bound as the full sum: a prefix adds up fewer lanes, and the multiplier range
		// already starts at 0.
		bool	WavePrefixSumRange(const CCompilerIR *, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *, const SOp_Generic *op, SValueRange *out)
		{
			return SumRange(builder, op, out);
		}

		// A condition known to be false in all components gives exactly 0, one known to be true
		// gives exactly 1, and anything else gives 0 to 1. A bool3 with just one undecided
		// component therefore gets the wide range.
		bool	WaveRatioRange(const CCompilerIR *, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *, const SOp_Generic *op, SValueRange *out)
		{
			if (op == nullptr || out == nullptr || op->OperandCount() != 1)
				return false;
			s32	type = BaseType_Void;
			const SValueRange	*a = RangeOf(builder, op->Operand(0), type);
			if (a == nullptr)
				return false;
			// A type that reports no dimension is treated as one lane, so that IsSingleValue has
			// something to compare.
			const u32	lanes = Compiler::DimensionOf(type) != 0 ? Compiler::DimensionOf(type) : 1;
			// Boolean lanes are compared as bit masks, with all bits clear for false and all bits
			// set for true.
			if (IsSingleValue(*a, lanes, 0))
				*out = FloatRange(0.0f, 0.0f);
			else if (IsSingleValue(*a, lanes, 0xFFFFFFFFu))
				*out = kRatioOne;
			else
				*out = kRatioUnit;
			return true;
		}
	}
}
