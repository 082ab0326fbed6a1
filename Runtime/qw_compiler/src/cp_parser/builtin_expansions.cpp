/*
 * Builds the syntax trees that replace calls to built-in script functions. Each expansion checks
 * its argument list, then composes maths, operator, select or reinterpret nodes through a small
 * builder, and returns null when arguments are missing or a node cannot be made. Functions that
 * map onto a single node read their code from the declaration, where it was bound at registration;
 * the composite ones, such as the smoothstep and wave functions, have their formula written here.
 * Argument nodes may be placed under several parents of the result, so an expansion can yield a
 * shared graph instead of a strict tree.
 */
#include "cp_builtin_expansions.h"
#include "cp_global_frame.h"
#include "cp_ast_context.h"
#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_maths.h"
#include "cp_ast_nodes_operator.h"
#include "cp_ast_nodes_types.h"
#include "cp_ir_ops.h"

#include "parser_internal.h"

namespace Flarewisp
{
	namespace
	{
		// Three separate numberings: Func_ values go to one- and two-argument maths nodes, Func3_
		// values to three-argument nodes, and Row_ values index the operator table. They must stay
		// in step with those tables, and a value from one group means something else in another.
		enum : u32
		{
			Func_Abs = 17,
			Func_Sign = 18,
			Func_Floor = 20,
			Func_FracSign = 24,
			Func_Saturate = 25,
			Func_Cross = 32,
			Func_IsFinite = 55,
			Func_IsInf = 56,

			Func3_Lerp = 0,
			Func3_Clamp = 1,

			Row_Sub = 1,
			Row_Mul = 3,
			Row_Div = 4,
			Row_Less = 23,
			Row_LogicalOr = 30,
			Row_LogicalNot = 31,
		};

		// These are pi / 180 and 180 / pi in single precision; 90 degrees becomes about 1.5708
		// radians.
		constexpr float	kDegreesToRadians = 0.017453294f;
		constexpr float	kRadiansToDegrees = 57.295776f;

		// The small tree builder of one expansion: every helper passes null on.
		struct SBuilder
		{
			CCompilerASTContext			*m_Context;
			// Held by reference, so a builder must not outlive the location it was given; the
			// expansions use it only within their own call.
			const SCompilerLocation		&m_Location;

			CCompilerASTNode	*Float(float v) const { return Compiler::CreateFloatConstant(m_Context, m_Location, v); }
			CCompilerASTNode	*Op(u32 row, CCompilerASTNode *a, CCompilerASTNode *b = nullptr) const
			{
				// A missing second operand is an error only for a two-operand row; for a unary row
				// such as the logical not, a null b is expected.
				if (a == nullptr || (b == nullptr && Compiler::OperatorRow(row)->m_Arity == 2))
					return nullptr;
				return CCompilerASTNodeOperator::Create(m_Context, m_Location, row, a, b);
			}
			// Only `a` is checked, since a null `b` is how a one-argument function is expressed.
			// Callers with a two-argument function must make sure of `b` themselves, as the
			// argument checks below do.
			CCompilerASTNode	*Func(u32 f, CCompilerASTNode *a, CCompilerASTNode *b = nullptr) const
			{
				return a != nullptr ? CCompilerASTNodeMathFunction::Create(m_Context, m_Location, f, a, b, Compiler::kVoidTypeId) : nullptr;
			}
			CCompilerASTNode	*Func3(u32 k, CCompilerASTNode *a, CCompilerASTNode *b, CCompilerASTNode *c) const
			{
				return a != nullptr && b != nullptr && c != nullptr ? CCompilerASTNodeMathFunction3::Create(m_Context, m_Location, k, a, b, c, Compiler::kVoidTypeId) : nullptr;
			}
		};

		u32		MathArity(u32 f)
		{
			const Compiler::IR::SOp_MathFunc::SFuncDesc	*row = Compiler::IR::SOp_MathFunc::FrontEndRow(f);
			// Zero stands for an unknown row, which BoundMathCall then refuses.
			return row != nullptr ? row->m_ArgCount : 0;
		}

		// The bound maths code when the arguments fit its arity; false otherwise.
		bool	BoundMathCall(const SCompilerFunctionDecl *decl, TMemoryView<CCompilerASTNode* const> args, u32 &outCode, u32 &outArity)
		{
			if (decl == nullptr)
				return false;
			// The bound code is the function's front-end row; the node carries the
			// IR function code (pow and fast_pow: the codes past the IR table).
			const u32	row = Compiler::BoundCode(*decl);
			// Arity is looked up by front-end row, before the row is translated to the IR code;
			// the two numberings must not be mixed.
			outArity = MathArity(row);
			const u32	code = Compiler::IR::SOp_MathFunc::CodeOfFrontEndRow(row);
			// A row without an IR code gets one of two codes just past the table: row 28 (pow)
			// gives Count, and row 50 (its fast form) gives Count + 1. The test against 40 only
			// has to separate these two.
			outCode = code != Compiler::IR::SOp_MathFunc::kNoCode ? code
					: (row < 40 ? u32(Compiler::IR::SOp_MathFunc::Count) : u32(Compiler::IR::SOp_MathFunc::Count + 1));
			// Callers index args[0], and args[1] for arity 2, without further checks once this
			// returns true.
			return outArity != 0 && Compiler::ArgumentsPresent(args, outArity);
		}

		CCompilerASTNode	*Cross(CCompilerASTContext *context, const SCompilerLocation &location, TMemoryView<CCompilerASTNode* const> args, bool swap)
		{
			if (!Compiler::ArgumentsPresent(args, 2))
				return nullptr;
			const SBuilder	b{ context, location };
			// Swapping the operands negates a cross product, which turns the right-handed result
			// into the left-handed one: x cross y is z, while y cross x is -z.
			return swap ? b.Func(Func_Cross, args[1], args[0]) : b.Func(Func_Cross, args[0], args[1]);
		}
	}

	bool	Compiler::ArgumentsPresent(TMemoryView<CCompilerASTNode* const> args, u32 count)
	{
		// The count must match exactly, so surplus arguments are refused as well as missing ones.
		// Once this holds, the expansions may index the arguments freely.
		if (args.Count() != count)
			return false;
		for (u32 i = 0; i < count; ++i)
		{
			if (args[i] == nullptr)
				return false;
		}
		return true;
	}

	CCompilerASTNode	*Compiler::CreateIntZeroConstant(CCompilerASTContext *context, const SCompilerLocation &location)
	{
		return CompilerParserImpl::IntConstant(context, location, 0);
	}

	CCompilerASTNode	*Compiler::CreateFloatConstant(CCompilerASTContext *context, const SCompilerLocation &location, float value)
	{
		return CompilerParserImpl::FloatConstant(context, location, value);
	}

	// Shares its parameter list with the other expansions so that all fit the one callback type
	// stored in the declarations; the unnamed parameters are not needed here.
	CCompilerASTNode	*Compiler::ExpandMathFunction(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl,
													  CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
	{
		u32	f = 0, arity = 0;
		if (!BoundMathCall(decl, args, f, arity))
			return nullptr;
		return SBuilder{ context, location }.Func(f, args[0], arity == 2 ? args[1] : nullptr);
	}

	// Wraps the argument in a multiplication so that the radian-based function can take degrees:
	// sin of 90 becomes sin(90 x 0.01745...), which is 1. Only the first argument is passed on, so
	// it suits the one-argument functions sin, cos and tan.
	CCompilerASTNode	*Compiler::ExpandMathFunctionDegreesIn(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl,
															   CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
	{
		u32	f = 0, arity = 0;
		if (!BoundMathCall(decl, args, f, arity))
			return nullptr;
		const SBuilder	b{ context, location };
		return b.Func(f, b.Op(Row_Mul, args[0], b.Float(kDegreesToRadians)));
	}

	// Scales the result, not the arguments, which are ratios or coordinates here. For atan2(1, 1)
	// the node gives about 0.7854 and the product about 45. Both one- and two-argument functions
	// are handled.
	CCompilerASTNode	*Compiler::ExpandMathFunctionDegreesOut(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl,
																CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
	{
		u32	f = 0, arity = 0;
		if (!BoundMathCall(decl, args, f, arity))
			return nullptr;
		const SBuilder	b{ context, location };
		return b.Op(Row_Mul, b.Func(f, args[0], arity == 2 ? args[1] : nullptr), b.Float(kRadiansToDegrees));
	}

	CCompilerASTNode	*Compiler::ExpandMathFunction3(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl,
													   CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
	{
		if (decl == nullptr || !Compiler::ArgumentsPresent(args, 3))
			return nullptr;
		// The bound code is used as the three-argument function index directly, without the
		// row-to-IR translation that BoundMathCall does.
		return SBuilder{ context, location }.Func3(BoundCode(*decl), args[0], args[1], args[2]);
	}

	CCompilerASTNode	*Compiler::ExpandOperator(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl,
												  CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
	{
		if (decl == nullptr)
			return nullptr;
		// The operator row supplies the arity, so unary and binary operators share this path. An
		// unknown code gives no row and no expansion.
		const SOperatorRow	*row = OperatorRow(BoundCode(*decl));
		if (row == nullptr || !Compiler::ArgumentsPresent(args, row->m_Arity))
			return nullptr;
		return SBuilder{ context, location }.Op(BoundCode(*decl), args[0], row->m_Arity == 2 ? args[1] : nullptr);
	}

	CCompilerASTNode	*Compiler::ExpandReinterpret(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl,
													 CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
	{
		if (decl == nullptr || !Compiler::ArgumentsPresent(args, 1))
			return nullptr;
		// One builder serves the asint, asfloat and asorientation functions; the bound code passed
		// to the node tells them apart.
		return CCompilerASTNodeReinterpret::Create(context, location, args[0], BoundCode(*decl));
	}

	CCompilerASTNode	*Compiler::ExpandCross(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *,
											   CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
	{
		// Handedness is read from the current global frame at expansion time, so the same call can
		// expand differently under another frame. The _rh and _lh variants below ignore that
		// setting.
		return Cross(context, location, args, CurrentGlobalFrame().m_RightHanded == 0);
	}

	CCompilerASTNode	*Compiler::ExpandCrossRH(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *,
												 CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
	{
		return Cross(context, location, args, false);
	}

	CCompilerASTNode	*Compiler::ExpandCrossLH(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *,
												 CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
	{
		return Cross(context, location, args, true);
	}

	CCompilerASTNode	*Compiler::ExpandIsNan(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *,
											   CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
	{
		if (!Compiler::ArgumentsPresent(args, 1))
			return nullptr;
		const SBuilder	b{ context, location };
		// A NaN is neither finite nor infinite, so !(finite || infinite) is true for it alone. For
		// 1.0 the first test holds, and for infinity the second, giving false.
		return b.Op(Row_LogicalNot, b.Op(Row_LogicalOr, b.Func(Func_IsFinite, args[0]), b.Func(Func_IsInf, args[0])));
	}

	CCompilerASTNode	*Compiler::ExpandLinearstep(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *,
													CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
	{
		if (!Compiler::ArgumentsPresent(args, 3))
			return nullptr;
		const SBuilder	b{ context, location };
		// Computes saturate((c - a) / (b - a)). With a = 2 and b = 6, c = 3 gives 0.25, while c =
		// 8 gives 1.5 and is cut to 1.
		return b.Func(Func_Saturate, b.Op(Row_Div, b.Op(Row_Sub, args[2], args[0]), b.Op(Row_Sub, args[1], args[0])));
	}

	CCompilerASTNode	*Compiler::ExpandSmoothstep(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *,
													CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
	{
		if (!Compiler::ArgumentsPresent(args, 3))
			return nullptr;
		const SBuilder	b{ context, location };
		// t is shared by the three products.
		CCompilerASTNode	*t = b.Func3(Func3_Clamp, b.Op(Row_Div, b.Op(Row_Sub, args[2], args[0]), b.Op(Row_Sub, args[1], args[0])), b.Float(0.0f), b.Float(1.0f));
		if (t == nullptr)
			return nullptr;
		// The cubic t * t * (3 - 2t): t = 0.25 gives 0.0625 x 2.5 = 0.15625, and 0, 0.5 and 1 map
		// to themselves. A null from an inner helper makes the whole product null.
		return b.Op(Row_Mul, b.Op(Row_Mul, t, t), b.Op(Row_Sub, b.Float(3.0f), b.Op(Row_Mul, t, b.Float(2.0f))));
	}

	CCompilerASTNode	*Compiler::ExpandSmoothlerp(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *,
													CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
	{
		if (!Compiler::ArgumentsPresent(args, 3))
			return nullptr;
		const SBuilder	b{ context, location };
		CCompilerASTNode	*c = args[2];
		// Applies the same cubic to the cursor and uses it as the lerp weight. Unlike smoothstep,
		// the cursor is not clamped: c = 2 gives a weight of 4 x (3 - 4) = -4, so the result
		// leaves the range from a to b.
		return b.Func3(Func3_Lerp, args[0], args[1], b.Op(Row_Mul, b.Op(Row_Mul, c, c), b.Op(Row_Sub, b.Float(3.0f), b.Op(Row_Mul, c, b.Float(2.0f)))));
	}

	CCompilerASTNode	*Compiler::ExpandWavesaw(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *,
												 CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
	{
		if (!Compiler::ArgumentsPresent(args, 1))
			return nullptr;
		const SBuilder	b{ context, location };
		// Floor rounds towards -infinity, which keeps the ramp rising below zero too: 2.25 gives
		// 0.25 and -0.25 gives 0.75.
		return b.Op(Row_Sub, args[0], b.Func(Func_Floor, args[0]));
	}

	CCompilerASTNode	*Compiler::ExpandWavetri(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *,
												 CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
	{
		if (!Compiler::ArgumentsPresent(args, 1))
			return nullptr;
		const SBuilder	b{ context, location };
		// Halving the cursor makes the period 2, and the 0.25 offset shifts the wave so that a
		// cursor of 0 lands on a zero crossing.
		CCompilerASTNode	*inner = b.Func(Func_FracSign, b.Op(Row_Sub, b.Op(Row_Mul, args[0], b.Float(0.5f)), b.Float(0.25f)));
		CCompilerASTNode	*folded = b.Op(Row_Sub, b.Func(Func_Abs, inner), b.Float(0.5f));
		// Folding twice with abs makes the slopes, then the scale and offset stretch them. Cursor
		// 0.5: inner 0, folded -0.5, result 1. Cursor 1.5: inner 0.5, folded 0, result -1.
		return b.Op(Row_Sub, b.Op(Row_Mul, b.Func(Func_Abs, folded), b.Float(4.0f)), b.Float(1.0f));
	}

	CCompilerASTNode	*Compiler::ExpandWavesq(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *,
												CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
	{
		if (!Compiler::ArgumentsPresent(args, 1))
			return nullptr;
		const SBuilder	b{ context, location };
		// The signed fraction of half the cursor has a period of 2 and takes the cursor's sign,
		// which is why negative values need the correction below.
		CCompilerASTNode	*s = b.Func(Func_FracSign, b.Op(Row_Mul, args[0], b.Float(0.5f)));
		if (s == nullptr)
			return nullptr;
		CCompilerASTNode	*zero = b.Float(0.0f);
		CCompilerASTNode	*one = b.Float(1.0f);
		CCompilerASTNode	*negative = b.Op(Row_Less, s, b.Float(0.0f));
		// The select node is created directly, not through the null-passing helpers, so its three
		// operands are checked by hand.
		CCompilerASTNode	*step = zero != nullptr && one != nullptr && negative != nullptr
									? CCompilerASTNodeSelect::Create(context, location, zero, one, negative, kVoidTypeId) : nullptr;
		// Cursor 0.5: s = 0.25, so 0.5 - 0.25 is positive and the wave is 1. Cursor 1.5: s = 0.75
		// gives -1. Cursor -0.5: s = -0.25, and taking off a step of 1 leaves -0.25, so -1, as one
		// period later at 1.5.
		return b.Func(Func_Sign, b.Op(Row_Sub, b.Op(Row_Sub, b.Float(0.5f), s), step));
	}
}
