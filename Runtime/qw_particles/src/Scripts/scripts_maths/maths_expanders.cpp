// Syntax-tree expansions of the maths built-ins: calls rebuilt from the
// language's operators and maths functions while the tree is built, and
// the keyword parse handlers. Two compiles must give bit-identical trees,
// so every constant is the float whose bits are noted beside it.
#include "maths_internal.h"

#include "cp_ast_context.h"
#include "cp_ast_node.h"
#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_construction.h"
#include "cp_ast_nodes_markers.h"
#include "cp_ast_nodes_maths.h"
#include "cp_ast_nodes_operator.h"
#include "cp_ast_nodes_symbols.h"
#include "cp_ast_nodes_types.h"
#include "cp_ast_nodes_vector.h"
#include "cp_ir_ops.h"
#include "cp_builtin_expansions.h"
#include "cp_parser.h"
#include "cp_type_library.h"
#include "cp_value_types.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace
		{
			// Operator rows and maths-function rows of the compiler's front-end tables.
			enum : u32 { Op_Add = 0, Op_Sub = 1, Op_Mul = 3, Op_Div = 4, Op_Member = 7, Op_Less = 23, Op_LessEqual = 24, Op_Equal = 27 };
			// STree::Fn translates these rows into IR function codes. Fn_Pow and Fn_FastPow are
			// the exceptions: Fn compares against them and picks their codes itself, without a
			// table lookup.
			enum : u32 { Fn_Rsqrt = 1, Fn_Rcp = 16, Fn_Sign = 18, Fn_Pow = 28, Fn_Dot = 31, Fn_FastSqrt = 33, Fn_FastRsqrt = 34, Fn_FastRcp = 49, Fn_FastPow = 50 };
			enum : u32 { Fn3_Lerp = 0 };
			// Element kinds for STree::As: the first views an orientation as plain floats so that
			// arithmetic can be applied, the second turns the four floats back into an
			// orientation.
			enum : u32 { Element_Float = 31, Element_Quaternion = 36 };

			// Giving the bits fixes the exact float, independent of how a decimal literal is
			// rounded. The copy avoids reading an integer through a float pointer, which the
			// language leaves undefined. For example, F(0x4019999A) is 2.4.
			float	F(u32 bits) { float f; __builtin_memcpy(&f, &bits, 4); return f; }

			// Builders that pass a null operand on as null.
			struct STree
			{
				CCompilerASTContext		*m_Context;
				SCompilerLocation		m_Location;

				CCompilerASTNode	*Float(float v) const { return Compiler::CreateFloatConstant(m_Context, m_Location, v); }
				CCompilerASTNode	*Op(u32 row, CCompilerASTNode *a, CCompilerASTNode *b) const
				{
					// Because null travels upwards, a nested expression can be written in one go
					// and tested once at its root.
					return a != nullptr && b != nullptr ? CCompilerASTNodeOperator::Create(m_Context, m_Location, row, a, b) : nullptr;
				}
				// `row` is the maths function's front-end row; the node carries the
				// IR function code (pow and fast_pow: the two codes past the table).
				CCompilerASTNode	*Fn(u32 row, CCompilerASTNode *a, CCompilerASTNode *b = nullptr) const
				{
					typedef Compiler::IR::SOp_MathFunc	MF;
					const u32	code = row == Fn_Pow ? u32(MF::Count) : row == Fn_FastPow ? u32(MF::Count + 1) : MF::CodeOfFrontEndRow(row);
					// Only the first operand is tested, since a null `b` is the normal case for
					// functions of one operand such as rcp or sign.
					return a != nullptr ? CCompilerASTNodeMathFunction::Create(m_Context, m_Location, code, a, b, Compiler::kVoidTypeId) : nullptr;
				}
				CCompilerASTNode	*Lerp(CCompilerASTNode *a, CCompilerASTNode *b, CCompilerASTNode *t) const
				{
					return a != nullptr && b != nullptr && t != nullptr ? CCompilerASTNodeMathFunction3::Create(m_Context, m_Location, Fn3_Lerp, a, b, t, Compiler::kVoidTypeId) : nullptr;
				}
				// select(x, y, c): y where c holds, x elsewhere.
				CCompilerASTNode	*Select(CCompilerASTNode *x, CCompilerASTNode *y, CCompilerASTNode *c) const
				{
					return x != nullptr && y != nullptr && c != nullptr ? CCompilerASTNodeSelect::Create(m_Context, m_Location, x, y, c, Compiler::kVoidTypeId) : nullptr;
				}
				CCompilerASTNode	*As(CCompilerASTNode *a, u32 element) const
				{
					return a != nullptr ? CCompilerASTNodeReinterpret::Create(m_Context, m_Location, a, element) : nullptr;
				}
				// The codes count lanes from 1, so { 1, 2, 3 } selects xyz and { 4 } selects w.
				// The view points into the caller's braced list, which lives just until the end of
				// the calling expression.
				CCompilerASTNode	*Swizzle(CCompilerASTNode *a, std::initializer_list<s32> codes) const
				{
					return a != nullptr ? CCompilerASTNodeVectorSwizzler::CreateFromCode(m_Context, m_Location, a, TMemoryView<const s32>(codes.begin(), u32(codes.size()))) : nullptr;
				}
				// A call by name, resolved like a written call.
				CCompilerASTNode	*Call(const char *name, std::initializer_list<CCompilerASTNode*> args) const
				{
					// The arguments are tested before the name node is created, so a failed
					// sub-expression never ends up in a call's argument list.
					for (CCompilerASTNode *a : args)
					{
						if (a == nullptr)
							return nullptr;
					}
					CCompilerASTNodeSymbolName	*n = CCompilerASTNodeSymbolName::Create(m_Context, m_Location, CStringView(name), false, nullptr);
					if (n == nullptr || !n->SetArguments(TMemoryView<CCompilerASTNode* const>(args.begin(), u32(args.size()))))
						return nullptr;
					return n;
				}
			};

			// True means that the count matches and no argument is null, so callers can index
			// `args` without further tests. A null argument returns false with no message from
			// here; a wrong count reports one if there is a context.
			bool	CheckCount(CCompilerASTContext *context, const SCompilerLocation &location, TMemoryView<CCompilerASTNode* const> args, u32 expected,
							   u32 code, const char *format, const char *name)
			{
				if (args.Count() == expected)
				{
					for (CCompilerASTNode *a : args)
					{
						if (a == nullptr)
							return false;
					}
					return true;
				}
				// The format receives the name, the expected count and the actual count, in that
				// order. A format passed to CheckCount must therefore contain %s, %d and %d, and
				// the counts are cast to the int type that %d reads.
				if (context != nullptr)
					context->ErrorCodeAt(code, location, format, name, s32(expected), s32(args.Count()));
				return false;
			}

			const char	kExpectsN[] = "syntax error: '%s' function expects %d parameters, got %d";
			const char	kExpectsOne[] = "syntax error: '%s' function expects %d parameter, got %d";

			// Builds one of four transfer curves, chosen by `encode` (linear to sRGB) and `fast`,
			// and applies it to xyz alone. Both a float3 and a float4 result are built, and a type
			// switch on the argument decides between them, so one hook serves both overloads. The
			// w lane is passed through unchanged.
			CCompilerASTNode	*Srgb(CCompilerASTContext *context, const SCompilerLocation &location, TMemoryView<CCompilerASTNode* const> args,
									  bool encode, bool fast, const char *name)
			{
				if (args.Count() != 1)
				{
					if (context != nullptr)
						context->ErrorCodeAt(116, location, "syntax error: '%s' function expects 1 parameter, got %d", name, s32(args.Count()));
					return nullptr;
				}
				const STree	t{ context, location };
				CCompilerASTNode	*a = args[0];
				CCompilerASTNode	*c = t.Swizzle(a, { 1, 2, 3 });
				// The accurate branches are the standard sRGB curves: a power segment, and a
				// linear one at or below the threshold. Decoding 0.5 gives ((0.5 + 0.055) *
				// 0.94787)^2.4, about 0.214, and encoding 0.214 leads back to about 0.5. The fast
				// decode is a cubic whose coefficients, about 0.3053, 0.6822 and 0.0125, add up to
				// 1, so white stays white.
				CCompilerASTNode	*r = nullptr;
				if (!encode && !fast)
					r = t.Select(t.Fn(Fn_Pow, t.Op(Op_Mul, t.Op(Op_Add, c, t.Float(F(0x3D6147AE))), t.Float(F(0x3F72A76F))), t.Float(F(0x4019999A))),
								 t.Op(Op_Mul, c, t.Float(F(0x3D9E8391))), t.Op(Op_LessEqual, c, t.Float(F(0x3D25AEE6))));
				else if (encode && !fast)
					r = t.Select(t.Op(Op_Sub, t.Op(Op_Mul, t.Fn(Fn_Pow, c, t.Float(F(0x3ED55555))), t.Float(F(0x3F870A3D))), t.Float(F(0x3D6147AE))),
								 t.Op(Op_Mul, c, t.Float(F(0x414EB852))), t.Op(Op_LessEqual, c, t.Float(F(0x3B4D2E1C))));
				else if (!encode)
					r = t.Op(Op_Mul, c, t.Op(Op_Add, t.Op(Op_Mul, c, t.Op(Op_Add, t.Op(Op_Mul, c, t.Float(F(0x3E9C5112))), t.Float(F(0x3F2EA2C4)))), t.Float(F(0x3C4D2CC2))));
				else
				{
					// Repeated square roots give c^(1/2), c^(1/4) and c^(1/8) without calling pow.
					// The weights, about 0.5851, 0.7831 and -0.3683, add up to about 1, so an
					// input of 1 again maps to 1.
					CCompilerASTNode	*s1 = t.Fn(Fn_FastSqrt, c);
					CCompilerASTNode	*s2 = t.Fn(Fn_FastSqrt, s1);
					CCompilerASTNode	*s3 = t.Fn(Fn_FastSqrt, s2);
					r = t.Op(Op_Add, t.Op(Op_Add, t.Op(Op_Mul, s1, t.Float(F(0x3F15CA95))), t.Op(Op_Mul, s2, t.Float(F(0x3F487BE3)))),
							 t.Op(Op_Mul, s3, t.Float(F(0xBEBC8CEF))));
				}
				CCompilerASTNode	*w = t.Swizzle(a, { 4 });
				// This single test covers the whole curve above, as any failed node makes `r`
				// null. The type library is needed next for the id of float4.
				if (r == nullptr || w == nullptr || context == nullptr || context->TypeLibrary() == nullptr)
					return nullptr;
				const u32	float4 = context->TypeLibrary()->TypeIdOfValueType(BaseType_Float4);
				// The order gives the lanes of the float4: the three converted colour lanes first,
				// then the original w.
				CCompilerASTNode	*parts[2] = { r, w };
				CCompilerASTNode	*f4 = CCompilerASTNodeLocalConstruction::Create(context, location, nullptr, TMemoryView<CCompilerASTNode* const>(parts, 2), float4, 0);
				if (f4 == nullptr)
					return nullptr;
				// Receives the float3 form, the float4 form, the argument whose type is examined
				// and the float4 id to compare with. `r` also sits inside `f4`, so the two forms
				// share the curve's nodes instead of building them twice.
				return CCompilerASTNodeExprTypeSwitch::Create(context, location, r, f4, a, float4);
			}

			// `kind` separates the two time derivatives, 1 for dxdt and 2 for dxdT; kind 0 is used
			// by the dxdF and dudv keywords. `accurate` becomes the node's 0 or 1 flag and is
			// false just for the versions in "fast".
			CCompilerASTNode	*TimeDerivative(CCompilerASTContext *context, const SCompilerLocation &location, TMemoryView<CCompilerASTNode* const> args,
												u32 kind, bool accurate, const char *name)
			{
				if (!CheckCount(context, location, args, 1, 117, kExpectsOne, name))
					return nullptr;
				return CCompilerASTNodePartialDerivative::Create(context, location, kind, accurate ? 1u : 0u, args[0]);
			}

			// Computes a^(1 / (0.5 * b + 0.5) - 1). With b = 0 the exponent is 1 and `a` is
			// unchanged; b = 0.5 gives about 0.333, b = -0.5 gives 3, and b = 1 gives 0, so the
			// result is 1. As b approaches -1 the divisor goes to zero and the exponent grows
			// without bound.
			CCompilerASTNode	*Bias(CCompilerASTContext *context, const SCompilerLocation &location, TMemoryView<CCompilerASTNode* const> args, bool fast)
			{
				if (!CheckCount(context, location, args, 2, 116, kExpectsN, fast ? "fast.bias" : "bias"))
					return nullptr;
				const STree	t{ context, location };
				CCompilerASTNode	*half = t.Float(0.5f);	// used twice
				CCompilerASTNode	*exponent = t.Op(Op_Sub, t.Fn(fast ? Fn_FastRcp : Fn_Rcp, t.Op(Op_Add, t.Op(Op_Mul, args[1], half), half)), t.Float(1.0f));
				return t.Fn(fast ? Fn_FastPow : Fn_Pow, args[0], exponent);
			}

			CCompilerASTNode	*SafeNormalize(CCompilerASTContext *context, const SCompilerLocation &location, TMemoryView<CCompilerASTNode* const> args, bool fast)
			{
				if (args.Count() < 1 || args.Count() > 3)
				{
					if (context != nullptr)
						context->ErrorCodeAt(118, location, "syntax error: '%s' function expects %d, %d, or %d parameters, got %d",
											 fast ? "fast.safe_normalize" : "safe_normalize", 1, 2, 3, s32(args.Count()));
					return nullptr;
				}
				const STree	t{ context, location };
				CCompilerASTNode	*a = args[0];
				// A scalar is enough for any width of `a`; the script-side default of this
				// parameter is a single float too.
				CCompilerASTNode	*b = args.Count() > 1 ? args[1] : t.Float(0.0f);
				CCompilerASTNode	*c = args.Count() > 2 ? args[2] : t.Float(F(0x322BCC77));
				if (a == nullptr || b == nullptr || c == nullptr)
					return nullptr;
				// The squared length is compared with c * c, so the test needs no square root. For
				// a = (3, 0, 4), d is 25, its reciprocal root 0.2 and the result (0.6, 0, 0.8).
				// The comparison is strict: a vector whose length equals c is normalised, and with
				// c = 0 the fallback is never chosen.
				CCompilerASTNode	*d = t.Fn(Fn_Dot, a, a);
				return t.Select(t.Op(Op_Mul, a, t.Fn(fast ? Fn_FastRsqrt : Fn_Rsqrt, d)), b, t.Op(Op_Less, d, t.Op(Op_Mul, c, c)));
			}
		}

		//--------------------------------------------------------------------------
		// Build hooks

#define QW_MATHS_BUILD_HOOK(name)	CCompilerASTNode	*name(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *, \
																CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)

		// Converts the angle and hands the work to the radians version, so the rotation itself
		// exists once. The result is the tree of `radians.rotate(a, b, angle)`, as if it had been
		// written in the script; 90 degrees arrive there as about 1.5708.
		QW_MATHS_BUILD_HOOK(_ExpandMathsRotateDegrees)
		{
			if (!CheckCount(context, location, args, 3, 116, kExpectsN, "rotate"))
				return nullptr;
			const STree	t{ context, location };
			// 0x3C8EFA36, one unit above the correctly rounded pi / 180.
			CCompilerASTNode	*angle = t.Op(Op_Mul, args[2], t.Float(F(0x3C8EFA36)));
			CCompilerASTNode	*call = t.Call("rotate", { args[0], args[1], angle });
			// The namespace qualifier is essential. A bare `rotate` could resolve to the degrees
			// overload in the root, whose build hook is this very method, and the expansion would
			// repeat.
			CCompilerASTNode	*ns = CCompilerASTNodeSymbolName::Create(context, location, CStringView("radians"), false, nullptr);
			return ns != nullptr ? t.Op(Op_Member, ns, call) : nullptr;
		}

		// Nothing is computed: the orientation's four lanes are viewed as floats.
		// _ExpandMathsOrientationFromQuaternion is the same step in the other direction.
		QW_MATHS_BUILD_HOOK(_ExpandMathsOrientationToQuaternion)
		{
			if (!CheckCount(context, location, args, 1, 116, kExpectsN, "orientation_toQuaternion"))
				return nullptr;
			return CCompilerASTNodeReinterpret::Create(context, location, args[0], Element_Float);
		}

		QW_MATHS_BUILD_HOOK(_ExpandMathsOrientationFromQuaternion)
		{
			if (!CheckCount(context, location, args, 1, 116, kExpectsN, "orientation_fromQuaternion"))
				return nullptr;
			return CCompilerASTNodeReinterpret::Create(context, location, args[0], Element_Quaternion);
		}

		QW_MATHS_BUILD_HOOK(_ExpandMathsOrientationNlerp)
		{
			if (!CheckCount(context, location, args, 3, 116, kExpectsN, "orientation_nlerp"))
				return nullptr;
			const STree	t{ context, location };
			// Both inputs are viewed as floats first, so that the dot product, the scaling and the
			// interpolation work lane by lane. The last step turns the result back into an
			// orientation.
			CCompilerASTNode	*qa = t.As(args[0], Element_Float);
			CCompilerASTNode	*qb = t.As(args[1], Element_Float);
			// Into b's hemisphere (a zero dot product gives the zero quaternion).
			CCompilerASTNode	*flipped = t.Op(Op_Mul, t.Fn(Fn_Sign, t.Fn(Fn_Dot, qa, qb)), qa);
			// A quaternion and its negation describe the same rotation, so flipping `a` changes
			// the path and not the end point. With a dot product of -0.8 the sign is -1 and `a` is
			// negated, which makes the interpolation follow the shorter arc.
			CCompilerASTNode	*q = t.Lerp(flipped, qb, args[2]);
			CCompilerASTNode	*d = t.Fn(Fn_Dot, q, q);
			// d is a squared length, so the limit of about 1.0e-8 is squared as well, to about
			// 1.0e-16. Below it the result is zero rather than a division by a vanishing length.
			CCompilerASTNode	*eps2 = t.Op(Op_Mul, t.Float(F(0x322BCC77)), t.Float(F(0x322BCC77)));
			CCompilerASTNode	*n = t.Select(t.Op(Op_Mul, q, t.Fn(Fn_Rsqrt, d)), t.Float(0.0f), t.Op(Op_Less, d, eps2));
			return t.As(n, Element_Quaternion);
		}

		QW_MATHS_BUILD_HOOK(_ExpandMathsBias) { return Bias(context, location, args, false); }
		QW_MATHS_BUILD_HOOK(_ExpandMathsFastBias) { return Bias(context, location, args, true); }
		QW_MATHS_BUILD_HOOK(_ExpandMathsSafeNormalize) { return SafeNormalize(context, location, args, false); }
		QW_MATHS_BUILD_HOOK(_ExpandMathsFastSafeNormalize) { return SafeNormalize(context, location, args, true); }
		// In the four sRGB hooks the first flag selects encoding to sRGB and the second the fast
		// approximation. The name appears only in the error message and has to match the namespace
		// the hook is declared in.
		QW_MATHS_BUILD_HOOK(_ExpandMathsSrgbToLinear) { return Srgb(context, location, args, false, false, "srgb2linear"); }
		QW_MATHS_BUILD_HOOK(_ExpandMathsFastSrgbToLinear) { return Srgb(context, location, args, false, true, "fast.srgb2linear"); }
		QW_MATHS_BUILD_HOOK(_ExpandMathsLinearToSrgb) { return Srgb(context, location, args, true, false, "linear2srgb"); }
		QW_MATHS_BUILD_HOOK(_ExpandMathsFastLinearToSrgb) { return Srgb(context, location, args, true, true, "fast.linear2srgb"); }
		// The number is the derivative kind, which has to stay in step with the name: 1 for a
		// small t, 2 for a capital T. The flag after it selects the accurate form, which the root
		// version shares.
		QW_MATHS_BUILD_HOOK(_ExpandMathsDxdt) { return TimeDerivative(context, location, args, 1, true, "dxdt"); }
		QW_MATHS_BUILD_HOOK(_ExpandMathsFastDxdt) { return TimeDerivative(context, location, args, 1, false, "fast.dxdt"); }
		QW_MATHS_BUILD_HOOK(_ExpandMathsDxdT) { return TimeDerivative(context, location, args, 2, true, "dxdT"); }
		QW_MATHS_BUILD_HOOK(_ExpandMathsFastDxdT) { return TimeDerivative(context, location, args, 2, false, "fast.dxdT"); }

		// Computes a - b * (2 * dot(a, b)), doubling by adding the shared node d to itself. For a
		// = (1, -1, 0) and b = (0, 1, 0), d is -1 and the result is (1, 1, 0). `b` must have unit
		// length, since it isn't normalised here and its length enters the correction squared.
		QW_MATHS_BUILD_HOOK(_ExpandMathsReflect)
		{
			if (!CheckCount(context, location, args, 2, 116, kExpectsN, "reflect"))
				return nullptr;
			const STree	t{ context, location };
			CCompilerASTNode	*d = t.Fn(Fn_Dot, args[0], args[1]);
			return t.Op(Op_Sub, args[0], t.Op(Op_Mul, args[1], t.Op(Op_Add, d, d)));
		}
#undef QW_MATHS_BUILD_HOOK

		//--------------------------------------------------------------------------
		// Keyword parse handlers

		namespace
		{
			// The location at the cursor, then the parenthesised argument list.
			bool	Arguments(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, SCompilerLocation &outLocation,
							  SCompilerParseCursor &outAt, TArray<CCompilerASTNode*> &outArgs)
			{
				// The location and the cursor copy have to be taken before the argument list is
				// parsed, because parsing moves the cursor. Errors found afterwards, such as a
				// wrong count, can then still point at the start of the list.
				CCompilerParser::MakeLocation(outLocation, keyword.m_Name.View(), cursor);
				outAt = cursor;
				return parser->ParseArgumentList(cursor, outArgs);
			}

			// Shared by the keywords of one argument. The format must take the keyword's name as
			// %s and then the actual count as %d. On true, outArg is not null.
			bool	OneArgument(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, const char *format,
								SCompilerLocation &outLocation, CCompilerASTNode *&outArg)
			{
				TArray<CCompilerASTNode*>	args;
				SCompilerParseCursor		at;
				if (!Arguments(parser, keyword, cursor, outLocation, at, args))
					return false;
				if (args.Count() != 1)
				{
					parser->Error(116, at, format, keyword.m_Name.Data(), s32(args.Count()));
					return false;
				}
				outArg = args[0];
				return outArg != nullptr;
			}

			// Multiplies the parsed argument by a constant. outNode is written on success alone,
			// so a failed parse leaves the caller's value untouched.
			bool	AngleScale(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, CCompilerASTNode *&outNode, float factor)
			{
				SCompilerLocation	location;
				CCompilerASTNode	*x = nullptr;
				if (!OneArgument(parser, keyword, cursor, "syntax error: '%s' function expects 1 parameter, got %d", location, x))
					return false;
				const STree	t{ parser->Context(), location };
				CCompilerASTNode	*node = t.Op(Op_Mul, x, t.Float(factor));
				if (node == nullptr)
					return false;
				outNode = node;
				return true;
			}

			// `kind` selects the integral: 0 for ixdt and 1 for ixdT. As in AngleScale, outNode is
			// set only once the node exists.
			bool	Integrate(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, CCompilerASTNode *&outNode, u32 kind)
			{
				SCompilerLocation	location;
				CCompilerASTNode	*x = nullptr;
				if (!OneArgument(parser, keyword, cursor, "syntax error: '%s' function expects 1 parameter, got %d.", location, x))
					return false;
				CCompilerASTNode	*node = CCompilerASTNodeIntegrate::Create(parser->Context(), location, kind, x);
				if (node == nullptr)
					return false;
				outNode = node;
				return true;
			}

			// rand(0.0, 1.0) < p: true with probability p.
			CCompilerASTNode	*Chance(const STree &t, CCompilerASTNode *p)
			{
				// The draw is an ordinary script call to `rand`, resolved by name, so the choice
				// is made when the script runs and not while it is parsed. With p = 0 the
				// comparison can't hold, since no draw lies below 0.
				return t.Op(Op_Less, t.Call("rand", { t.Float(0.0f), t.Float(1.0f) }), p);
			}
		}

		bool	_ParseMathsDeg2Rad(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, u8 &, CCompilerASTNode *&outNode)
		{
			// Uses the same bits as _ExpandMathsRotateDegrees, so converting by hand and calling
			// radians.rotate gives the same angle as rotating in degrees.
			return AngleScale(parser, keyword, cursor, outNode, F(0x3C8EFA36));
		}

		bool	_ParseMathsRad2Deg(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, u8 &, CCompilerASTNode *&outNode)
		{
			// About 57.29578, which is 180 / pi: an angle of 1.5708 becomes about 90.
			return AngleScale(parser, keyword, cursor, outNode, F(0x42652EE0));
		}

		bool	_ParseMathsRandSel(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, u8 &, CCompilerASTNode *&outNode)
		{
			// Cleared at the start, so the caller sees null on each failure path below.
			outNode = nullptr;
			TArray<CCompilerASTNode*>	args;
			SCompilerLocation			location;
			SCompilerParseCursor		at;
			if (!Arguments(parser, keyword, cursor, location, at, args))
				return false;
			CCompilerASTContext	*context = parser->Context();
			if (args.Count() != 2 && args.Count() != 3)
			{
				if (context != nullptr)
					context->ErrorCodeAt(117, location, "syntax error: '%s' function expects %d or %d parameters, got %d", "fast.randsel", 2, 3, s32(args.Count()));
				return false;
			}
			for (CCompilerASTNode *a : args)
			{
				if (a == nullptr)
					return false;
			}
			const STree	t{ context, location };
			// Without a third argument both values are equally likely.
			CCompilerASTNode	*p = args.Count() == 3 ? args[2] : t.Float(0.5f);
			// Select takes its second operand where the condition holds, so `p` is the probability
			// of the second argument: randsel(a, b, 0.25) yields b in about a quarter of the draws
			// and a otherwise.
			outNode = p != nullptr ? t.Select(args[0], args[1], Chance(t, p)) : nullptr;
			return outNode != nullptr;
		}

		bool	_ParseMathsRandSign(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, u8 &, CCompilerASTNode *&outNode)
		{
			outNode = nullptr;
			TArray<CCompilerASTNode*>	args;
			SCompilerLocation			location;
			SCompilerParseCursor		at;
			if (!Arguments(parser, keyword, cursor, location, at, args))
				return false;
			CCompilerASTContext	*context = parser->Context();
			// The argument is optional, so an empty list is valid; two or more are rejected.
			if (args.Count() > 1)
			{
				if (context != nullptr)
					context->ErrorCodeAt(117, location, "syntax error: '%s' function expects %d or %d parameters, got %d", "fast.randsign", 0, 1, s32(args.Count()));
				return false;
			}
			const STree	t{ context, location };
			CCompilerASTNode	*p = args.Count() == 1 ? args[0] : t.Float(0.5f);
			// `p` is the probability of +1. With p = 0.75 about three quarters of the draws give 1
			// and the rest give -1.
			outNode = p != nullptr ? t.Select(t.Float(-1.0f), t.Float(1.0f), Chance(t, p)) : nullptr;
			return outNode != nullptr;
		}

		bool	_ParseMathsDxdF(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, u8 &, CCompilerASTNode *&outNode)
		{
			SCompilerLocation	location;
			CCompilerASTNode	*x = nullptr;
			if (!OneArgument(parser, keyword, cursor, "syntax error: '%s' function expects 1 parameter, got %d", location, x))
				return false;
			// Kind 0 is what sets this derivative apart from dxdt and dxdT. There is no accurate
			// variant, so the flag is fixed at 0.
			CCompilerASTNode	*node = CCompilerASTNodePartialDerivative::Create(parser->Context(), location, 0, 0, x);
			if (node == nullptr)
				return false;
			outNode = node;
			return true;
		}

		bool	_ParseMathsDudv(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, u8 &, CCompilerASTNode *&outNode)
		{
			TArray<CCompilerASTNode*>	args;
			SCompilerLocation			location;
			SCompilerParseCursor		at;
			if (!Arguments(parser, keyword, cursor, location, at, args))
				return false;
			if (args.Count() != 2)
			{
				parser->Error(116, at, "syntax error: '%s' function expects %d parameters, got %d.", keyword.m_Name.Data(), 2, s32(args.Count()));
				return false;
			}
			if (args[0] == nullptr || args[1] == nullptr)
				return false;
			CCompilerASTContext	*context = parser->Context();
			const STree	t{ context, location };
			// Both derivatives are of kind 0, like dxdF. Their quotient is the change of the first
			// argument relative to the second: if u changes by 6 while v changes by 2, the result
			// is 3.
			CCompilerASTNode	*du = CCompilerASTNodePartialDerivative::Create(context, location, 0, 0, args[0]);
			CCompilerASTNode	*dv = CCompilerASTNodePartialDerivative::Create(context, location, 0, 0, args[1]);
			// Where v doesn't change, zero is selected in place of the quotient. The comparison is
			// exact, so a tiny but non-zero change of v is still divided by and can give a very
			// large result.
			CCompilerASTNode	*node = t.Select(t.Op(Op_Div, du, dv), t.Float(0.0f), t.Op(Op_Equal, dv, t.Float(0.0f)));
			if (node == nullptr)
				return false;
			outNode = node;
			return true;
		}

		bool	_ParseMathsIxdt(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, u8 &, CCompilerASTNode *&outNode)
		{
			return Integrate(parser, keyword, cursor, outNode, 0);
		}

		bool	_ParseMathsIxdT(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, u8 &, CCompilerASTNode *&outNode)
		{
			return Integrate(parser, keyword, cursor, outNode, 1);
		}
	}
}
