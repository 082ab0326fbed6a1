// Emission of the maths nodes: arithmetic folds, comparisons, the maths
// functions, selections (If, Pick, Switch), waveforms and space transforms.
#include "nodegraph_data_frontend_emit.h"
#include "ps_nodegraph_frontend_stats.h"
#include "ps_nodegraph_nodes_flow.h"
#include "ps_nodegraph_nodes_math.h"
#include "ps_nodegraph_nodes_math_functions.h"
#include "ps_nodegraph_nodes_transform.h"
#include "ps_nodegraph_pin_ref.h"

#include "nodegraph_data_frontend_emit_builder.h"

#include "cp_ast_nodes_types.h"

#include "ge_coordinate_frame.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			// Turns maths nodes of the graph into expressions of the compiler's syntax tree. The
			// emit functions follow one path: cast the node to its own type, refuse it when a
			// needed pin or an operation is out of bounds, ask the context for the input pins'
			// values, combine them through SEmitBuilder and bind the result to the output pins.
			// Null stands for a value that could not be built, and _Bind is where it becomes a
			// failed emission, so intermediate results are mostly passed on untested. A false
			// return means that the node was not emitted. Nodes with several inputs are folded
			// from left to right into one accumulated expression.
			typedef Compiler::IR::SOp_MathFunc	SMathFunc;

			// Multiplying by the first turns 90 degrees into about 1.5708 radians; the second
			// undoes it. They are applied as constants in the emitted expression, not to values
			// known here.
			constexpr float	kDegreesToRadians = 0.017453294f;
			constexpr float	kRadiansToDegrees = 57.295776f;

			// Operator rows by CParticleNodeArithmetic::EOperation.
			const u32	kArithmeticOperators[CParticleNodeArithmetic::Op__Count] =
			{
				EmitOp_Add, EmitOp_Sub, EmitOp_Mul, EmitOp_Div, EmitOp_Mod, EmitOp_Shl, EmitOp_Shr, EmitOp_ShrLogical, EmitOp_And, EmitOp_Or, EmitOp_Xor,
			};
			// Operator rows by CParticleNodeCompare::EOperation.
			const u32	kCompareOperators[CParticleNodeCompare::Op__Count] =
			{
				EmitOp_Eq, EmitOp_Ne, EmitOp_Lt, EmitOp_Le, EmitOp_Gt, EmitOp_Ge,
			};

			// Whether every input and output pin slot is filled.
			bool	_PinsPresent(const CParticleNode &node)
			{
				// The emit functions that call this use the pins afterwards without testing them
				// again, so it has to come before the first pin is resolved.
				for (u32 i = 0; i < node.InputPinCount(); ++i)
				{
					if (node.InputPin(i) == nullptr)
						return false;
				}
				for (u32 i = 0; i < node.OutputPinCount(); ++i)
				{
					if (node.OutputPin(i) == nullptr)
						return false;
				}
				return true;
			}

			// A null value fails here before the context is touched. This lets callers hand over
			// the outcome of a whole chain of builder calls and test it once, in this place.
			bool	_Bind(SASTGenerationContext &ctx, const CParticleNode &node, u32 output, CCompilerASTNode *value)
			{
				return value != nullptr && ctx.BindOutputPin(node.OutputPin(output), value);
			}

			// Functions whose argument is an angle: EmitMathFunction1Node scales the argument
			// before the call when the node works in degrees.
			bool	_IsTrigInput(u32 f)
			{
				typedef CParticleNodeMathFunction1	F;
				return f == F::Sin || f == F::Cos || f == F::Tan || f == F::FastSin || f == F::FastCos || f == F::FastTan;
			}

			// Functions whose result is an angle: here the scaling comes after the call. The
			// two-argument arc tangents are not listed, since EmitMathFunction2Node converts them
			// itself.
			bool	_IsTrigOutput(u32 f)
			{
				typedef CParticleNodeMathFunction1	F;
				return f == F::ArcSin || f == F::ArcCos || f == F::ArcTan || f == F::FastArcSin || f == F::FastArcCos || f == F::FastArcTan;
			}
		}

		// Folds the inputs from left to right, so a subtraction of a, b and c becomes (a - b) - c.
		// An input that resolves to null counts as absent, not as an error: a division of 12, an
		// absent input and 3 is emitted as 12 / 3.
		bool	EmitArithmeticNode(SNodeEmission &emission)
		{
			const CParticleNodeArithmetic	*nodeOf = HBO::Cast<CParticleNodeArithmetic>(emission.m_Node);
			if (nodeOf == nullptr)
				return false;
			SASTGenerationContext	&ctx = emission.m_Context;
			const CParticleNodeArithmetic	&node = *nodeOf;
			const SCompilerLocation	&location = emission.m_Location;
			// The operation is checked against the count before it serves as an index into
			// kArithmeticOperators.
			if (!_PinsPresent(node) || node.Operation() >= CParticleNodeArithmetic::Op__Count)
				return false;
			const u32			op = node.Operation();
			const u32			row = kArithmeticOperators[op];
			const u32			count = node.EffectiveInputCount(true);
			const SEmitBuilder	b(ctx, location);
			// With a single effective input the loop below does not run and this value is bound
			// unchanged; if it is null, _Bind reports the failure.
			CCompilerASTNode	*acc = ctx.ResolvePinValue(node.InputPin(0), SASTGenerationContext::kRequestNoDefault);
			for (u32 i = 1; i < count; ++i)
			{
				CCompilerASTNode	*next = ctx.ResolvePinValue(node.InputPin(i), SASTGenerationContext::kRequestNoDefault);
				if (acc == nullptr && next == nullptr)
					acc = b.Int(0);
				else if (acc == nullptr)
				{
					if (op == CParticleNodeArithmetic::Op_Div || op == CParticleNodeArithmetic::Op_Mod)
						return _Bind(ctx, node, 0, b.Int(0));		// nothing divided: the rest cannot change it
					// With the first operand absent, a product starts from the next operand as it
					// is, because starting from zero would wipe out the result. The other
					// operators start from zero: a subtraction of an absent input and 5 gives 0 -
					// 5 = -5.
					acc = op == CParticleNodeArithmetic::Op_Mul ? next : b.Op(row, b.Int(0), next);
				}
				else if (next != nullptr)
					acc = b.Op(row, acc, next);
				// An absent operand leaves acc as it was, so null at this point means that a
				// constant or an operation could not be built.
				if (acc == nullptr)
					return false;
			}
			return _Bind(ctx, node, 0, acc);
		}

		// Emits one comparison of the two inputs. Unlike the arithmetic fold, it does not ask for
		// kRequestNoDefault, so an absent operand gets no treatment of its own here.
		bool	EmitCompareNode(SNodeEmission &emission)
		{
			const CParticleNodeCompare	*nodeOf = HBO::Cast<CParticleNodeCompare>(emission.m_Node);
			if (nodeOf == nullptr)
				return false;
			SASTGenerationContext	&ctx = emission.m_Context;
			const CParticleNodeCompare	&node = *nodeOf;
			const SCompilerLocation	&location = emission.m_Location;
			if (!_PinsPresent(node) || node.Operation() >= CParticleNodeCompare::Op__Count)
				return false;
			const SEmitBuilder	b(ctx, location);
			CCompilerASTNode	*a = ctx.ResolvePinValue(node.InputPin(0), 0);
			CCompilerASTNode	*c = ctx.ResolvePinValue(node.InputPin(1), 0);
			return _Bind(ctx, node, 0, b.Op(kCompareOperators[node.Operation()], a, c));
		}

		// Three of the functions are plain operators and have their own cases; the rest go through
		// the compiler's function code. Angles are converted around the call, so the function
		// itself works in radians.
		bool	EmitMathFunction1Node(SNodeEmission &emission)
		{
			const CParticleNodeMathFunction1	*nodeOf = HBO::Cast<CParticleNodeMathFunction1>(emission.m_Node);
			if (nodeOf == nullptr)
				return false;
			SASTGenerationContext	&ctx = emission.m_Context;
			const CParticleNodeMathFunction1	&node = *nodeOf;
			const SCompilerLocation	&location = emission.m_Location;
			typedef CParticleNodeMathFunction1	F;
			const u32	f = node.m_Function;
			if (!_PinsPresent(node) || f >= F::Function__Count)
				return false;
			const bool			boolInput = f == F::All || f == F::Any || f == F::BitwiseNot;
			CCompilerASTNode	*x = ctx.ResolvePinValue(node.InputPin(0), boolInput ? u32(DataType_Bool) : u32(DataType_Int));
			const SEmitBuilder	b(ctx, location);
			const bool			degrees = node.m_AngleUnit == AngleUnit_Degrees;
			CCompilerASTNode	*value = nullptr;
			switch (f)
			{
			case F::Neg:		value = b.Unary(EmitOp_Neg, x); break;
			case F::OneMinus:	value = b.Op(EmitOp_Sub, b.Int(1), x); break;
			case F::BitwiseNot:	value = b.Unary(EmitOp_BitNot, x); break;
			default:
			{
				const u32	code = MathFunctionCodeOfRow(F::CompilerFunctionCode(f));
				// Codes from Count upwards are no single-argument functions, and the node is
				// refused before anything is bound.
				if (code >= SMathFunc::Count)
					return false;
				// The argument is scaled ahead of the call: 90 for Sin becomes 90 * 0.01745 =
				// 1.5708, whose sine is 1.
				if (degrees && _IsTrigInput(f))
					x = b.Op(EmitOp_Mul, x, b.Float(kDegreesToRadians));
				value = b.Func(code, x);
				// The result is scaled after the call: ArcTan of 1 gives 0.7854, which times
				// 57.2958 is 45 degrees.
				if (degrees && _IsTrigOutput(f))
					value = b.Op(EmitOp_Mul, value, b.Float(kRadiansToDegrees));
				break;
			}
			}
			return _Bind(ctx, node, 0, value);
		}

		// Folds two-argument functions over the effective inputs, so a function of a, b and c is
		// emitted as f(f(a, b), c). With one effective input the value passes through. The loop
		// stops at the first null, which _Bind then turns into a failure.
		bool	EmitMathFunction2Node(SNodeEmission &emission)
		{
			const CParticleNodeMathFunction2	*nodeOf = HBO::Cast<CParticleNodeMathFunction2>(emission.m_Node);
			if (nodeOf == nullptr)
				return false;
			SASTGenerationContext	&ctx = emission.m_Context;
			const CParticleNodeMathFunction2	&node = *nodeOf;
			const SCompilerLocation	&location = emission.m_Location;
			typedef CParticleNodeMathFunction2	F;
			const u32	f = node.m_Function;
			if (!_PinsPresent(node) || f >= F::Function__Count)
				return false;
			const u32			count = node.EffectiveInputCount(true);
			const bool			degrees = node.m_AngleUnit == AngleUnit_Degrees && (f == F::ArcTan2 || f == F::FastArcTan2);
			const u32			code = MathFunctionCodeOfRow(F::CompilerFunctionCode(f));
			const SEmitBuilder	b(ctx, location);
			CCompilerASTNode	*acc = ctx.ResolvePinValue(node.InputPin(0), 0);
			for (u32 i = 1; i < count && acc != nullptr; ++i)
			{
				CCompilerASTNode	*next = ctx.ResolvePinValue(node.InputPin(i), 0);
				if (f == F::Reflect)
				{
					// acc - b * 2 dot(acc, b), with the doubling as a sum of two dots.
					CCompilerASTNode	*twice = b.Op(EmitOp_Add, b.Func2(SMathFunc::Dot, acc, next), b.Func2(SMathFunc::Dot, acc, next));
					// For acc = (1, -1) and next = (0, 1) the dot is -1 and twice is -2, so the
					// result is (1, -1) - (0, -2) = (1, 1).
					acc = b.Op(EmitOp_Sub, acc, b.Op(EmitOp_Mul, next, twice));
				}
				else if (f == F::Rand)
					acc = b.CallOf("rand", false, acc, next);
				else
				{
					// The test sits in this branch because Reflect and Rand do not use the code.
					// Count and Count + 1 also pass, unlike in EmitMathFunction1Node, so Func2 has
					// to accept these two.
					if (code > SMathFunc::Count + 1)
						return false;
					acc = b.Func2(code, acc, next);
					if (degrees)
						acc = b.Op(EmitOp_Mul, acc, b.Float(kRadiansToDegrees));
				}
			}
			return _Bind(ctx, node, 0, acc);
		}

		// The node's function number is handed to Func3 as the function code, so the order of the
		// node's enumerators must stay in step with the compiler's. Select is the exception: it
		// yields x where z is 0 and y elsewhere, because the builder's Select takes the value for
		// a false condition first.
		bool	EmitMathFunction3Node(SNodeEmission &emission)
		{
			const CParticleNodeMathFunction3	*nodeOf = HBO::Cast<CParticleNodeMathFunction3>(emission.m_Node);
			if (nodeOf == nullptr)
				return false;
			SASTGenerationContext	&ctx = emission.m_Context;
			const CParticleNodeMathFunction3	&node = *nodeOf;
			const SCompilerLocation	&location = emission.m_Location;
			typedef CParticleNodeMathFunction3	F;
			if (!_PinsPresent(node) || node.m_Function >= F::Function__Count)
				return false;
			const SEmitBuilder	b(ctx, location);
			CCompilerASTNode	*x = ctx.ResolvePinValue(node.InputPin(0), 0);
			CCompilerASTNode	*y = ctx.ResolvePinValue(node.InputPin(1), 0);
			CCompilerASTNode	*z = ctx.ResolvePinValue(node.InputPin(2), 0);
			// Lerp, Clamp and Within are the three-argument functions 0, 1 and 2.
			CCompilerASTNode	*value = node.m_Function == F::Select ? b.Select(x, y, b.Op(EmitOp_Ne, z, b.Int(0))) : b.Func3(node.m_Function, x, y, z);
			return _Bind(ctx, node, 0, value);
		}

		// Emits a selection, not a branch: both values are resolved and become part of the
		// expression. Note the argument order of Select, with the value for false ahead of the
		// value for true.
		bool	EmitIfNode(SNodeEmission &emission)
		{
			const CParticleNodeIf	*nodeOf = HBO::Cast<CParticleNodeIf>(emission.m_Node);
			if (nodeOf == nullptr)
				return false;
			SASTGenerationContext	&ctx = emission.m_Context;
			const CParticleNodeIf	&node = *nodeOf;
			const SCompilerLocation	&location = emission.m_Location;
			if (!_PinsPresent(node))
				return false;
			const SEmitBuilder	b(ctx, location);
			CCompilerASTNode	*condition = ctx.ResolvePinValue(node.InputPin(0), 0);
			CCompilerASTNode	*then = ctx.ResolvePinValue(node.InputPin(1), 0);
			CCompilerASTNode	*otherwise = ctx.ResolvePinValue(node.InputPin(2), 0);
			return _Bind(ctx, node, 0, b.Select(otherwise, then, b.Op(EmitOp_Ne, condition, b.Bool(false))));
		}

		// Builds a chain of nested selections around a default. For n keys, pin 0 is the selector,
		// pins 1 to n are the keys, n + 1 to 2n their values and 2n + 1 the default; with three
		// keys the values are pins 4 to 6 and the default is pin 7.
		bool	EmitPickNode(SNodeEmission &emission)
		{
			const CParticleNodePick	*nodeOf = HBO::Cast<CParticleNodePick>(emission.m_Node);
			if (nodeOf == nullptr)
				return false;
			SASTGenerationContext	&ctx = emission.m_Context;
			const CParticleNodePick	&node = *nodeOf;
			const SCompilerLocation	&location = emission.m_Location;
			const u64	n = node.m_InputCount;
			if (n <= 1)
				return false;
			if (!_PinsPresent(node))
				return false;
			const u32			keys = u32(n);
			const SEmitBuilder	b(ctx, location);
			CCompilerASTNode	*selector = ctx.ResolvePinValue(node.InputPin(0), 0);
			CCompilerASTNode	*acc = ctx.ResolvePinValue(node.InputPin(2 * keys + 1), 0);
			// From the last key down, so that the first match in key order wins.
			for (u32 k = keys; k >= 1 && acc != nullptr; --k)
			{
				CCompilerASTNode	*key = ctx.ResolvePinValue(node.InputPin(k), 0);
				CCompilerASTNode	*value = ctx.ResolvePinValue(node.InputPin(keys + k), 0);
				// The selection built last is the outermost and decides first. With selector 5 and
				// keys 5, 2, 5, the value of key 1 is taken. All reduces a comparison by component
				// to one answer, so a vector matches only when all its components are equal.
				acc = b.Select(acc, value, b.Func(SMathFunc::All, b.Op(EmitOp_Eq, selector, key)));
			}
			return _Bind(ctx, node, 0, acc);
		}

		// Gives one boolean output per case and a last one that is true when no case matched. For
		// selector 2 and cases 1, 2, 3 the outputs are false, true, false and, for the last,
		// false. Cases with equal values are true together, whereas Pick lets the first one win.
		bool	EmitSwitchNode(SNodeEmission &emission)
		{
			const CParticleNodeSwitch	*nodeOf = HBO::Cast<CParticleNodeSwitch>(emission.m_Node);
			if (nodeOf == nullptr)
				return false;
			SASTGenerationContext	&ctx = emission.m_Context;
			const CParticleNodeSwitch	&node = *nodeOf;
			const SCompilerLocation	&location = emission.m_Location;
			const u64	n = node.m_OutputCount;
			if (n <= 1)
				return false;
			if (!_PinsPresent(node))
				return false;
			const u32			cases = u32(n);
			const SEmitBuilder	b(ctx, location);
			CCompilerASTNode	*selector = ctx.ResolvePinValue(node.InputPin(0), 0);
			CCompilerASTNode	*any = nullptr;
			for (u32 k = cases; k >= 1; --k)
			{
				// Case k is read from input pin k, since pin 0 holds the selector, and goes to
				// output k - 1.
				CCompilerASTNode	*match = b.Func(SMathFunc::All, b.Op(EmitOp_Eq, selector, ctx.ResolvePinValue(node.InputPin(k), 0)));
				if (!_Bind(ctx, node, k - 1, match))
					return false;
				any = any == nullptr ? match : b.Op(EmitOp_LogicalOr, any, match);
				// A failed OR must stop the loop here: a null any would look like the first round,
				// and the next match would start a new chain without the earlier cases.
				if (any == nullptr)
					return false;
			}
			return _Bind(ctx, node, cases, b.Unary(EmitOp_LogicalNot, any));
		}

		// Noise is emitted as a call, the other shapes as arithmetic on the input. Triangular and
		// Square repeat every 2 units of x, Saw every 1.
		bool	EmitMathWaveformNode(SNodeEmission &emission)
		{
			const CParticleNodeMathWaveform	*nodeOf = HBO::Cast<CParticleNodeMathWaveform>(emission.m_Node);
			if (nodeOf == nullptr)
				return false;
			SASTGenerationContext	&ctx = emission.m_Context;
			const CParticleNodeMathWaveform	&node = *nodeOf;
			const SCompilerLocation	&location = emission.m_Location;
			typedef CParticleNodeMathWaveform	W;
			if (!_PinsPresent(node))
				return false;
			const SEmitBuilder	b(ctx, location);
			CCompilerASTNode	*x = ctx.ResolvePinValue(node.InputPin(0), 0);
			CCompilerASTNode	*value = nullptr;
			switch (node.m_Waveform)
			{
			case W::Noise:			value = b.CallOf("noise", false, x); break;
			case W::FastNoise:		value = b.Member("fast", b.CallOf("noise", true, x)); break;
			case W::LegacyNoise:	value = b.Member("legacy", b.CallOf("noise", false, x)); break;
			case W::Triangular:
			{
				// The wave starts at 0 and rises. At x = 0 the phase is -0.25, fold is |0.25 -
				// 0.5| = 0.25 and the value 0.25 * 4 - 1 = 0; at x = 0.5 the phase is 0, fold is
				// 0.5 and the value 1; at x = 1.5 fold is 0 and the value -1.
				CCompilerASTNode	*phase = b.Func(SMathFunc::FracSign, b.Op(EmitOp_Sub, b.Op(EmitOp_Mul, x, b.Float(0.5f)), b.Float(0.25f)));
				CCompilerASTNode	*fold = b.Func(SMathFunc::Abs, b.Op(EmitOp_Sub, b.Func(SMathFunc::Abs, phase), b.Float(0.5f)));
				value = b.Op(EmitOp_Sub, b.Op(EmitOp_Mul, fold, b.Float(4.0f)), b.Float(1.0f));
				break;
			}
			case W::Square:
			{
				CCompilerASTNode	*f = b.Func(SMathFunc::FracSign, b.Op(EmitOp_Mul, x, b.Float(0.5f)));
				// 1.0 where f < 0: the float's bits masked by the comparison.
				CCompilerASTNode	*bits = b.Op(EmitOp_And, b.Int(0x3f800000), b.Op(EmitOp_Lt, f, b.Float(0.0f)));
				// The bits are reinterpreted, not converted, so the integer pattern becomes 1.0
				// itself. The node is created without the builder, hence the explicit null test on
				// its operand.
				CCompilerASTNode	*r = bits != nullptr ? CCompilerASTNodeReinterpret::Create(ctx.m_ASTContext, location, bits, BaseType_Float) : nullptr;
				// r lifts a negative fraction by one, so that the wave goes on unbroken below
				// zero. At x = 0.5, f is 0.25 and the sign of 0.25 is 1; at x = -0.5, f is -0.25,
				// r is 1 and the sign of 0.5 + 0.25 - 1 = -0.25 is -1.
				value = b.Func(SMathFunc::Sign, b.Op(EmitOp_Sub, b.Op(EmitOp_Sub, b.Float(0.5f), f), r));
				break;
			}
			// Floor rounds down for negative input too, so the result stays between 0 and 1: 2.75
			// gives 0.75, and -0.25 gives -0.25 + 1 = 0.75.
			case W::Saw:			value = b.Op(EmitOp_Sub, x, b.Func(SMathFunc::Floor, x)); break;
			default:				return false;
			}
			return _Bind(ctx, node, 0, value);
		}

		bool	EmitTransformNode(SNodeEmission &emission)
		{
			SASTGenerationContext	&ctx = emission.m_Context;
			const SCompilerLocation	&location = emission.m_Location;
			const CParticleNode		*node = emission.m_Node;
			u32	inputSpace = 0, outputSpace = 0, mode = 0;
			if (const CParticleNodeTransform *t = HBO::Cast<CParticleNodeTransform>(node))
			{
				inputSpace = t->m_InputSpace;
				outputSpace = t->m_OutputSpace;
				// The low two bits hold the kind of transform: 1 translates, 2 rotates, 3 is the
				// remaining mode. Bit 2 adds the scale, so a rotation with scale is 2 + 4 = 6.
				mode = (t->m_TransformMode == TransformMode_Translate ? 1u : t->m_TransformMode == TransformMode_Rotate ? 2u : 3u) + (t->m_ApplyScale ? 4u : 0u);
			}
			else if (const CParticleNodeTransformOrientation *o = HBO::Cast<CParticleNodeTransformOrientation>(node))
			{
				inputSpace = o->m_InputSpace;
				outputSpace = o->m_OutputSpace;
				mode = 2;		// orientations only rotate
			}
			else
				return false;
			const CParticleNodePinIn	*pin = node->InputPin(0);
			if (pin == nullptr || node->OutputPin(0) == nullptr)
				return false;
			CCompilerASTNode	*value = nullptr;
			// Only a literal typed on the pin takes this path. A connected pin, one bound to an
			// export or one of another type is resolved as it stands, without a change of axes.
			if (pin->ConnectedCount() == 0 && pin->BoundExport() == nullptr && pin->Type() == DataType_Float3)
			{
				// A position typed on the pin is authored in frame 0.
				const CFloat3		p = CCoordinateFrame::TransposeVector(ECoordinateFrame(0), CCoordinateFrame::GlobalFrame(), pin->m_ValueF.xyz(), false);
				// The fourth float is padding; the constant is made from the first three.
				const float			v[4] = { p.x(), p.y(), p.z(), 0.0f };
				SCompilerLocation	at;
				PinLocation(at, emission, pin);
				value = CCompilerASTNodeConstant<float>::CreateFromArray(ctx.m_ASTContext, at, v, 3);
			}
			else
				value = ctx.ResolvePinValue(pin, SASTGenerationContext::kRequestNoDefault);
			if (value == nullptr)
				return false;
			const bool	localIn = IsLocalSpace(inputSpace);
			const bool	localOut = IsLocalSpace(outputSpace);
			// Two local spaces count as the same even when their numbers differ. The input is then
			// bound unchanged to the output, with a note to the user, and no call is emitted.
			if (inputSpace == outputSpace || (localIn && localOut))
			{
				if (localIn && localOut)
					NodeInfo(emission, 2305, "'Transform' node: transforming from local to local is an identity transform: no transform will take place, node is useless");
				else
					NodeInfo(emission, 2306, "'Transform' node: input and output space are identical: no transform will take place, node is useless");
				return _Bind(ctx, *node, 0, value);
			}
			// Bit 0 is a local input, bit 1 a local output, bit 2 a pure rotation, whatever the
			// scale bit says. Both local bits cannot be set together, as that case returned above.
			// A rotation out of local space gives 1 + 4 = 5, the table's entry 10.
			const u32	index = (localIn ? 1u : 0u) + (localOut ? 2u : 0u) + ((mode & 3u) == 2u ? 4u : 0u);
			// The table pairs each transform with its time derivative.
			const char	*name = kTransformBuiltins[2 * index].m_Text;
			// Packs the call's options: mode in bits 0 to 2, input space in bits 3 and 4, output
			// space in bits 5 and 6. Mode 7 from space 1 to space 2 gives 7 + 8 + 64 = 79.
			const u32	mask = (mode & 7u) | ((inputSpace & 3u) << 3) | ((outputSpace & 3u) << 5);
			const SEmitBuilder	b(ctx, location);
			return _Bind(ctx, *node, 0, b.CallOf(name, false, value, b.Int(s32(mask))));
		}
	}
}
