// The spatial-layer methods' folds, the boolean methods' build hooks and the
// expansions of two-radius and kernel queries.
#include "ps_scripts_spatial.h"
#include "ps_scripts_model.h"
#include "ps_nodegraph_frontend_args.h"

#include "../scripts_ir.h"
#include "../scripts_curve_constant.h"

#include "cp_ast_context.h"
#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_operator.h"
#include "cp_ast_nodes_symbols.h"
#include "cp_ir_optimizer_stats.h"
#include "cp_ir_value_range.h"

#include <cstring>

namespace Flarewisp
{
	namespace ParticleScript
	{
		using namespace Compiler::IR;
		using namespace ScriptsIR;

		namespace
		{
			// Bits of the float +inf, the result of most value queries that find nothing. The
			// folds write raw lanes, so an int query such as closestI1 gets the same bits, which
			// read as 2139095040.
			constexpr u32	kPlusInfinity = 0x7F800000u;
			// Same value as kQuery in the declarations; a rewritten call must keep the properties
			// of a declared query.
			constexpr u32	kQueryProperties = 0x2c;
			enum : u32 { Op_Member = 7, Op_Greater = 25, Op_NotEqual = 28 };

			const SValueRange	&CountRange() { return kRange_IntNonNegative; }

			// Fills four lanes whatever the width of the result, and returns true so that a fold
			// can return it directly as "folded".
			bool	Empty(u32 out[4], u32 bits)
			{
				out[0] = out[1] = out[2] = out[3] = bits;
				return true;
			}

			// A null entry means the operand is not a constant, and the answer is then no. A
			// radius of -0.0 counts as zero, a NaN does not. The caller must have checked the
			// operand count before the table is indexed.
			bool	ConstantRadiusZero(const SCompilerIRConstant *const *constants, u32 argument)
			{
				return constants[argument] != nullptr && LaneFloat(constants[argument]->m_Lanes, 0) == 0.0f;
			}

			// Shared fold of the queries with their radius in operand 1. The result is known
			// without running the query when layers are disabled or the radius is a constant zero:
			// neighborCount(p, 0.0) becomes 0, closestF3(p, 0.0, ...) becomes +inf. The operand
			// count is tested first because it guards the access to constants and rejects another
			// overload's call.
			bool	OneRadiusFold(const SIROptimizerOptions &options, const SCompilerIRConstant *const *constants, u32 operandCount, u32 expected,
								  u32 out[4], u32 empty)
			{
				if (operandCount != expected)
					return false;
				if (!SpatialLayersEnabled(options) || ConstantRadiusZero(constants, 1))
					return Empty(out, empty);
				return false;
			}

			bool	TwoRadiiFold(const SIROptimizerOptions &options, const CRegID *operands, const SCompilerIRConstant *const *constants, u32 operandCount,
								 u32 expected, u32 out[4], u32 empty)
			{
				if (operandCount != expected)
					return false;
				// Two equal radii enclose nothing, so neighborCount2(p, 2.0, 2.0) becomes 0.
				// Comparing registers also catches a radius that is unknown at compile time but
				// passed twice. A single zero radius is not folded here; DropZeroRadius handles
				// it.
				const bool	same = operands[1] == operands[2] ||
								   (constants[1] != nullptr && constants[2] != nullptr && LaneFloat(constants[1]->m_Lanes, 0) == LaneFloat(constants[2]->m_Lanes, 0));
				if (!SpatialLayersEnabled(options) || same)
					return Empty(out, empty);
				return false;
			}

			// object.method(args...) compared with `rhs` by `op`.
			CCompilerASTNode	*CompareMemberCall(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *object, const char *method,
												   TMemoryView<CCompilerASTNode* const> args, u32 op, CCompilerASTNode *rhs)
			{
				// These checks let the build hooks pass a freshly created constant or an argument
				// without testing it first.
				if (context == nullptr || object == nullptr || rhs == nullptr)
					return nullptr;
				for (CCompilerASTNode *a : args)
				{
					if (a == nullptr)
						return nullptr;
				}
				CCompilerASTNodeSymbolName	*call = CCompilerASTNodeSymbolName::Create(context, location, CStringView(method), true, nullptr);
				if (call == nullptr || !call->SetArguments(args))
					return nullptr;
				CCompilerASTNode	*member = CCompilerASTNodeOperator::Create(context, location, Op_Member, object, call);
				return member != nullptr ? CCompilerASTNodeOperator::Create(context, location, op, member, rhs) : nullptr;
			}

			// The call's record with `name`, the query properties and one fold
			// hook, without the parameters at `drop` (ascending).
			bool	DerivedRecord(const SCompilerIRExternalFunction &source, CStringId name, void *fold, const SValueRange *range,
								  std::initializer_list<u32> drop, SCompilerIRExternalFunction &out)
			{
				out.m_Name = name;
				out.m_External = source.m_External;
				out.m_ReturnType = source.m_ReturnType;
				out.m_Flags = kQueryProperties;
				out.m_Words[0] = source.m_Words[0];
				out.m_Words[1] = source.m_Words[1];
				// Only the fold and the range are set. The source's other callbacks are not
				// carried over, so the new record does not inherit the expansion that is creating
				// it.
				out.m_Callbacks[0] = fold;
				out.m_Callbacks[3] = const_cast<SValueRange*>(range);
				for (u32 a = 0; a < source.m_Arguments.Count(); ++a)
				{
					// The drop positions refer to the source's list: dropping 2 and 5 from six
					// parameters keeps 0, 1, 3 and 4. The kept ones are appended, so the record
					// passed in must start without arguments.
					bool	dropped = false;
					for (u32 d : drop)
						dropped = dropped || d == a;
					if (!dropped && out.m_Arguments.PushBack(source.m_Arguments[a]) == kInvalidIndex)
						return false;
				}
				return !name.Empty();
			}

			// A register that is not a constant has no lanes here and counts as non-zero.
			bool	IsConstantZero(const CCompilerIRFunctionEditor &editor, CRegID reg)
			{
				const u32	*lanes = ConstantLanes(editor, reg);
				return lanes != nullptr && AllLanesFloatZero(lanes);
			}

			// Drops a constant-zero radius: the one-radius query on the other.
			bool	DropZeroRadius(CCompilerIRFunctionEditor &editor, u32 position, CCompilerIR *ir, u32 arguments, bool closest)
			{
				CFunction	*fn = editor.Function();
				if (ir == nullptr || fn == nullptr || position >= fn->Count() || fn->At(position).m_Opcode != Opcode_FunctionCall ||
					fn->At(position).OperandCount() != arguments)
					return false;
				const SOp_Generic	&call = fn->At(position);
				// If both radii are zero the first is dropped, and the remaining zero is left to
				// the one-radius fold. With no constant zero the call stays as it is.
				const u32	drop = IsConstantZero(editor, call.Operand(1)) ? 1u : IsConstantZero(editor, call.Operand(2)) ? 2u : kInvalidIndex;
				const SCompilerIRExternalFunction	*callee = CalleeOf(*ir, call);
				if (drop == kInvalidIndex || callee == nullptr || callee->m_Arguments.Count() != arguments)
					return false;
				CStringId	name;
				if (closest)
				{
					// Cuts the '2' out of the name: closest2F3 has 10 characters, of which the
					// first 7 and the last 2 make closestF3. The length test keeps the copies
					// inside both buffers, and the text has no terminator, so its length is passed
					// along.
					const CStringView	old = callee->m_Name.ToStringView();
					if (old.Length() != 10)
						return false;
					char	text[9];
					memcpy(text, old.Data(), 7);
					memcpy(text + 7, old.Data() + 8, 2);
					name = CStringId(text, 9);
				}
				else
					name = CStringId("neighborCount");
				SCompilerIRExternalFunction	record;
				// Parameter 1 is removed even when operand 2 is the zero one, since both radii are
				// declared as the same float type. The new fold matches the shorter call: 5
				// operands become the 4 that SpatialFoldQuery expects, 3 become the 2 of
				// SpatialFoldNeighborCount.
				if (!DerivedRecord(*callee, name, reinterpret_cast<void*>(closest ? &SpatialFoldQuery : &SpatialFoldNeighborCount),
								   closest ? nullptr : &CountRange(), { 1u }, record))
					return false;
				const u32	function = FindOrAddFunction(*ir, record);
				if (function == kInvalidIndex)
					return false;
				SOp_Generic	&target = fn->At(position);
				Retarget(*ir, target, function);
				// Closes the gap so that the other radius ends up in operand 1: (p, 0, r, ...) and
				// (p, r, 0, ...) both become (p, r, ...).
				for (u32 o = drop; o + 1 < target.m_Operands.Count(); ++o)
					target.m_Operands[o] = target.m_Operands[o + 1];
				target.m_Operands.PopBack();
				// The call was changed in place, with no instruction inserted or killed and its
				// result register kept. SpatialKernelExpand, which replaces the call, returns true
				// instead.
				return false;
			}
		}

		bool	SpatialLayersEnabled(const SIROptimizerOptions &options)
		{
			// Off only when the layer's compile configuration says so: a compile
			// without one (outside a layer build) keeps its queries.
			const SDescriptorBuildArgs	*args = BuildArgsOf(options);
			return args == nullptr || args->m_EnableSpatialLayers != 0;
		}

		// Also the fold of the calls that DropZeroRadius and the zero-weight kernel case turn into
		// neighborCount.
		bool	SpatialFoldNeighborCount(CCompilerIR &, const SIROptimizerOptions &options, const SOp_Generic &, const CRegID *,
										 const SCompilerIRConstant *const *constants, u32 operandCount, u32 out[4], u32 &)
		{
			return OneRadiusFold(options, constants, operandCount, 2, out, 0);
		}

		bool	SpatialFoldNeighborCount2(CCompilerIR &, const SIROptimizerOptions &options, const SOp_Generic &, const CRegID *operands,
										  const SCompilerIRConstant *const *constants, u32 operandCount, u32 out[4], u32 &)
		{
			return TwoRadiiFold(options, operands, constants, operandCount, 3, out, 0);
		}

		// There is no radius to test, so only disabled layers fold this query, and to 0 instead of
		// +inf.
		bool	SpatialFoldGetFromCell(CCompilerIR &, const SIROptimizerOptions &options, const SOp_Generic &, const CRegID *,
									   const SCompilerIRConstant *const *, u32 operandCount, u32 out[4], u32 &)
		{
			return operandCount == 4 && !SpatialLayersEnabled(options) && Empty(out, 0);
		}

		// An empty directional sum is 0, unlike the +inf of the other sums.
		bool	SpatialFoldSumDirectional(CCompilerIR &, const SIROptimizerOptions &options, const SOp_Generic &, const CRegID *,
										  const SCompilerIRConstant *const *constants, u32 operandCount, u32 out[4], u32 &)
		{
			return OneRadiusFold(options, constants, operandCount, 4, out, 0);
		}

		// The 4 operands are position, radius, one int and the scene context. Rewritten closest2
		// and kernel calls get this fold too, so they have to keep that layout.
		bool	SpatialFoldQuery(CCompilerIR &, const SIROptimizerOptions &options, const SOp_Generic &, const CRegID *,
								 const SCompilerIRConstant *const *constants, u32 operandCount, u32 out[4], u32 &)
		{
			return OneRadiusFold(options, constants, operandCount, 4, out, kPlusInfinity);
		}

		bool	SpatialFoldClosest2(CCompilerIR &, const SIROptimizerOptions &options, const SOp_Generic &, const CRegID *operands,
									const SCompilerIRConstant *const *constants, u32 operandCount, u32 out[4], u32 &)
		{
			return TwoRadiiFold(options, operands, constants, operandCount, 5, out, kPlusInfinity);
		}

		// Shared by the sum, average and directional kernel queries, with 4 declared operands and
		// 2 contexts. The curve plays no part here; SpatialKernelExpand looks at it.
		bool	SpatialFoldKernel(CCompilerIR &, const SIROptimizerOptions &options, const SOp_Generic &, const CRegID *,
								  const SCompilerIRConstant *const *constants, u32 operandCount, u32 out[4], u32 &)
		{
			return OneRadiusFold(options, constants, operandCount, 6, out, kPlusInfinity);
		}

		bool	SpatialFoldClosestNth(CCompilerIR &, const SIROptimizerOptions &options, const SOp_Generic &, const CRegID *,
									  const SCompilerIRConstant *const *constants, u32 operandCount, u32 out[4], u32 &)
		{
			return OneRadiusFold(options, constants, operandCount, 7, out, kPlusInfinity);
		}

		// hasData(p, r) becomes neighborCount(p, r) != 0.
		CCompilerASTNode	*BuildSpatialHasData(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *, CStringId,
												 CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> arguments, SCompilerASTSymbolDomains &)
		{
			if (arguments.Count() != 2)
				return nullptr;
			return CompareMemberCall(context, location, object, "neighborCount", arguments, Op_NotEqual,
									 CCompilerASTNodeConstant<s32>::CreateScalar(context, location, 0));
		}

		// hasDataInCell(p, n) becomes countInCell(p) > n. The comparison is strict, so n works as
		// an index from zero: n = 0 asks for at least one element, n = 2 for at least three.
		CCompilerASTNode	*BuildSpatialHasDataInCell(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *, CStringId,
													   CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> arguments, SCompilerASTSymbolDomains &)
		{
			if (arguments.Count() != 2)
				return nullptr;
			return CompareMemberCall(context, location, object, "countInCell", TMemoryView<CCompilerASTNode* const>(arguments.Data(), 1), Op_Greater, arguments[1]);
		}

		CCompilerASTNode	*BuildSpatialHasDataClosest(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *, CStringId,
														CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> arguments, SCompilerASTSymbolDomains &)
		{
			if (arguments.Count() != 3)
				return nullptr;
			// Only the position and radius go to the call; the third argument becomes the right
			// side of the comparison. With n = 1 the result is true from two neighbours on.
			return CompareMemberCall(context, location, object, "neighborCount", TMemoryView<CCompilerASTNode* const>(arguments.Data(), 2), Op_Greater, arguments[2]);
		}

		// hasDataClosest2(p, a, b) becomes neighborCount2(p, a, b) > 0, so a constant-zero radius
		// can later be dropped from it like from a direct call.
		CCompilerASTNode	*BuildSpatialHasDataClosest2(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *, CStringId,
														 CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> arguments, SCompilerASTSymbolDomains &)
		{
			if (arguments.Count() != 3)
				return nullptr;
			return CompareMemberCall(context, location, object, "neighborCount2", arguments, Op_Greater,
									 CCompilerASTNodeConstant<s32>::CreateScalar(context, location, 0));
		}

		// The 3 operands are the position and the two radii; this method takes no context.
		bool	SpatialNeighborCount2Expand(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *ir)
		{
			return DropZeroRadius(editor, position, ir, 3, false);
		}

		// The 5 operands are position, two radii, one int and the scene context.
		bool	SpatialClosest2Expand(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *ir)
		{
			return DropZeroRadius(editor, position, ir, 5, true);
		}

		bool	SpatialClosestNthExpand(CCompilerIRFunctionEditor &, const SIROptimizerOptions &, u32, CCompilerIR *)
		{
			return false;
		}

		// Serves sumDirectionalKernelF3 as well as the sumKernel methods.
		bool	SpatialSumKernelExpand(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir)
		{
			return SpatialKernelExpand(editor, options, position, ir, true);
		}

		bool	SpatialAverageKernelExpand(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir)
		{
			return SpatialKernelExpand(editor, options, position, ir, false);
		}

		// Replaces a kernel query whose curve is a known constant f by a query without a curve.
		// For f = 0 only the neighbour count matters; otherwise the plain query does the work, and
		// a sum is then multiplied by f while an average is used as it is. New instructions go in
		// front of the original call, which is killed last with the new value in its place.
		bool	SpatialKernelExpand(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir, bool sum)
		{
			CFunction	*fn = editor.Function();
			if ((options.m_Switches & SIROptimizerOptions::Switch_SamplerCFL) == 0 || ir == nullptr || fn == nullptr || position >= fn->Count() ||
				fn->At(position).m_Opcode != Opcode_FunctionCall || fn->At(position).OperandCount() != 6)
				return false;
			const SOp_Generic	&call = fn->At(position);
			// What is needed later is copied out of the call now, because inserting instructions
			// moves it and can leave the reference stale.
			const CRegID	result = call.m_Result;
			const SCompilerIRExternalFunction	*callee = CalleeOf(*ir, call);
			float	f = 0.0f;
			if (!result.Valid() || !Compiler::IsFloatType(result.TypeID()) || callee == nullptr || callee->m_Arguments.Count() != 6 ||
				!ConstantCurveValue(editor, call.Operand(2), f))
				return false;
			const s32	type = result.TypeID();
			const SCompilerLocation	location = call.m_Location;
			const u32	external = call.m_ExternalIndex;
			if (f == 0.0f)
			{
				// Every neighbour weighs nothing: 0 with neighbours, the empty
				// query's +inf without.
				SCompilerIRExternalFunction	count;
				// Keeps only the position and the radius, the two parameters of neighborCount.
				if (!DerivedRecord(*callee, CStringId("neighborCount"), reinterpret_cast<void*>(&SpatialFoldNeighborCount), &CountRange(), { 2u, 3u, 4u, 5u }, count))
					return false;
				// The derived record took over the kernel query's float type, but a count is an
				// int.
				count.m_ReturnType = BaseType_Int;
				const u32	function = FindOrAddFunction(*ir, count);
				// The constants and the function are made and checked before the first insertion,
				// so a failure up to here leaves the instructions as they were.
				const CRegID	zero = editor.NewConstantInt(BaseType_Int, 0);
				const CRegID	zeroResult = editor.NewConstantFloat(type, 0.0f);
				const u32		inf = kPlusInfinity;
				const CRegID	infResult = editor.NewConstant(type, &inf, 4);
				if (function == kInvalidIndex || !zero.Valid() || !zeroResult.Valid() || !infResult.Valid())
					return false;
				// Read before the insertion, while the reference to the call still holds.
				const CRegID	args[2] = { call.Operand(0), call.Operand(1) };
				const CRegID	n = editor.InsertFunctionCall(position, location, function, BaseType_Int, TMemoryView<const CRegID>(args, 2), kInvalidIndex);
				if (!n.Valid())
					return false;
				// The new call now sits at the old position and takes over the original's external
				// index.
				fn->At(position).m_ExternalIndex = external;
				const CRegID	some = editor.InsertMathOp(position + 1, location, SOp_MathOp::CmpNe, n, zero);
				if (!some.Valid())
					return false;
				// The value for a false condition comes first: a count of 3 makes the condition
				// true and selects 0, a count of 0 selects +inf.
				const CRegID	value = editor.InsertSelect(position + 2, location, infResult, zeroResult, some);
				if (!value.Valid())
					return false;
				// The call, the comparison and the select were inserted before the original, which
				// has moved from position to position + 3.
				editor.KillInstruction(position + 3, value);
				return true;
			}
			const CStringView	old = callee->m_Name.ToStringView();
			// The lengths of sumKernelF3, averageKernelF3 and sumDirectionalKernelF3. Any other
			// name is refused, which also keeps the copies below within the 24 characters.
			if (old.Length() != 11 && old.Length() != 15 && old.Length() != 22)
				return false;
			char	text[24];
			// Removes "Kernel" from before the two-character suffix. For sumKernelF3, 11 - 8 = 3
			// characters give "sum" and the last 2 give "F3", so the new length is 11 - 6 = 5.
			memcpy(text, old.Data(), old.Length() - 8);
			memcpy(text + old.Length() - 8, old.Data() + old.Length() - 2, 2);
			SCompilerIRExternalFunction	plain;
			// Drops the curve and the instance context, which leaves the 4 parameters that
			// SpatialFoldQuery expects.
			if (!DerivedRecord(*callee, CStringId(text, old.Length() - 6), reinterpret_cast<void*>(&SpatialFoldQuery), nullptr, { 2u, 5u }, plain))
				return false;
			const u32	function = FindOrAddFunction(*ir, plain);
			if (function == kInvalidIndex)
				return false;
			// Must skip the same positions as the record above, 2 and 5.
			const CRegID	args[4] = { call.Operand(0), call.Operand(1), call.Operand(3), call.Operand(4) };
			CRegID	value = editor.InsertFunctionCall(position, location, function, type, TMemoryView<const CRegID>(args, 4), kInvalidIndex);
			if (!value.Valid())
				return false;
			fn->At(position).m_ExternalIndex = external;
			u32	at = position + 1;
			// A common weight can be taken out of the sum: with f = 0.5 and neighbours 2 and 4,
			// the plain sum 6 becomes 3. A weight of 1 needs no multiplication.
			if (sum && f != 1.0f)
			{
				const CRegID	weight = editor.NewConstantFloat(type, f);
				const CRegID	scaled = weight.Valid() ? editor.InsertMathOp(at, location, SOp_MathOp::Mul, value, weight) : CRegID();
				if (!scaled.Valid())
					return false;
				value = scaled;
				++at;
			}
			// By now at points to the original call: position + 1 without the multiplication,
			// position + 2 with it.
			editor.KillInstruction(at, value);
			return true;
		}
	}
}
