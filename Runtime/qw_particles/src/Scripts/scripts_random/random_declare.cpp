// The declarations of the random built-ins, the build hooks that rewrite
// seed_skip and rand_seed, and the keyword ninja.
#include "ps_scripts_random.h"
#include "ps_scripts_model.h"

#include "cp_ast_context.h"
#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_construction.h"
#include "cp_ast_nodes_operator.h"
#include "cp_ast_nodes_symbols.h"
#include "cp_ast_nodes_types.h"
#include "cp_operator_table.h"
#include "cp_parser.h"
#include "cp_type_library.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace
		{
			// Declares rand, vrand, madd_loop, seed_skip, rand_seed and the keyword ninja, and
			// builds the syntax trees that the last three turn into. DeclareRandomBuiltins checks
			// the needed types, registers the keyword, then declares the functions, returning
			// false at the first failure. Calls of seed_skip and rand_seed are rewritten by their
			// build hooks into calls of madd_loop and, for rand_seed, slr and plain operators, so
			// those functions must be resolvable by name. The small tree helpers return null when
			// given a null node, which lets the builders nest them.
			const char	kRandHelp[] = "Returns an uniformly distributed random value in the `[a,b]` range.";
			const char	kVRandHelp[] = "Returns an uniformly distributed random vector whose length is in the `[a,b]` range.\n"
									   "If `a` and `b` are not specified, they both default to `1.0`.\n"
									   "You can pass a 1D curve sampler setup as a probability function to bias the final distribution in the `[a,b]` range.";
			const char	kMaddLoopHelp[] = "Performs a series of madd on the input value `a`, of the form `a * b + c`.\n"
										  "The result of one `madd` is fed into the next `madd`.\n"
										  "`a` is the initial value, `b` is the multiplication factor, `c` is the added value.\n"
										  "The number of iterations `d` represents the number of `madd` operations to perform.\n";
			const char	kSeedSkipHelp[] = "Performs a series of madd on the input value `a` using internal constants.\n"
										  "`a` is the initial value.\n"
										  "The number of iterations `d` represents the number of `madd` operations to perform.\n";
			const char	kRandSeedHelp[] = "Returns a random value in the `[b,c]` range, uses `a` as the seed\n";

			// Operator codes as CCompilerASTNodeOperator::Create takes them; they have to agree
			// with the compiler's operator table.
			enum : u32
			{
				Op_Add = 0,
				Op_Sub = 1,
				Op_Mul = 3,
				Op_Or = 21,
			};

			constexpr u32	kOneBits = 0x3F800000u;	// 1.0f
			constexpr u32	kFloatElement = 31;

			typedef TMemoryView<CCompilerASTNode* const>	FArgs;

			CCompilerASTNode	*IntNode(CCompilerASTContext *context, const SCompilerLocation &location, s32 value)
			{
				return CCompilerASTNodeConstant<s32>::CreateScalar(context, location, value);
			}

			// A call of a script function by name, resolved like a written call.
			CCompilerASTNode	*CallByName(CCompilerASTContext *context, const SCompilerLocation &location, const char *name,
											std::initializer_list<CCompilerASTNode*> args)
			{
				// A null argument means an earlier build step failed; passing it on as null spares
				// the callers a check after each step.
				for (CCompilerASTNode *a : args)
				{
					if (a == nullptr)
						return nullptr;
				}
				CCompilerASTNodeSymbolName	*call = CCompilerASTNodeSymbolName::Create(context, location, CStringView(name), false, nullptr);
				if (call == nullptr || !call->SetArguments(FArgs(args.begin(), u32(args.size()))))
					return nullptr;
				return call;
			}

			CCompilerASTNode	*Operator(CCompilerASTContext *context, const SCompilerLocation &location, u32 op, CCompilerASTNode *a, CCompilerASTNode *b)
			{
				if (a == nullptr || b == nullptr)
					return nullptr;
				return CCompilerASTNodeOperator::Create(context, location, op, a, b);
			}

			CCompilerASTNode	*SeedSkip(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *seed, CCompilerASTNode *count)
			{
				// The count moves to the last place: seed_skip(a, d) becomes madd_loop(a, factor,
				// addend, d), so each of the d steps computes a * factor + addend.
				return CallByName(context, location, "madd_loop",
								  { seed, IntNode(context, location, kSeedSkipFactor), IntNode(context, location, kSeedSkipAddend), count });
			}

			// A float in [0, 1) from a seed's 23 high bits: bits of 1.0 or-ed
			// with them, read as a float, minus 1.
			CCompilerASTNode	*UnitFromSeed(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *seed)
			{
				// The shift by 9 keeps 23 bits, the width of a float's mantissa, and has to bring
				// in zeros, or the sign and exponent bits would be disturbed. Seed 0x80000000
				// gives 0x400000, or-ed to 0x3FC00000, which reads as 1.5 and ends as 0.5. Seed 0
				// gives 0, and 0xFFFFFFFF gives 0x3FFFFFFF, just under 2, so the result stays
				// below 1.
				CCompilerASTNode	*mantissa = CallByName(context, location, "slr", { seed, IntNode(context, location, 9) });
				CCompilerASTNode	*bits = Operator(context, location, Op_Or, mantissa, IntNode(context, location, s32(kOneBits)));
				CCompilerASTNode	*value = bits != nullptr ? CCompilerASTNodeReinterpret::Create(context, location, bits, kFloatElement) : nullptr;
				return Operator(context, location, Op_Sub, value, CCompilerASTNodeConstant<float>::CreateScalar(context, location, 1.0f));
			}

			// Builds b + u * (c - b) from the arguments a, b, c, d, where u has _Count lanes made
			// from successive seeds. With b = 2, c = 6 and u = 0.25 a lane becomes 3. _Count must
			// match the width of the overload's b and c.
			template<u32 _Count>
			CCompilerASTNode	*BuildRandSeedN(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *, CStringId name,
											CCompilerASTNode *, FArgs arguments, SCompilerASTSymbolDomains &)
			{
				if (context == nullptr)
					return nullptr;
				// All four arguments must be present: DeclareSeeded gives d a default of 1, and no
				// default is filled in here.
				if (arguments.Count() != 4)
				{
					context->ErrorCodeAt(117, location, "syntax error: '%s' function expects %d or %d parameters, got %d", name.ToStringData(), 3, 4,
										 s32(arguments.Count()));
					return nullptr;
				}
				for (CCompilerASTNode *a : arguments)
				{
					if (a == nullptr)
						return nullptr;
				}
				CCompilerASTNode	*units[4] = {};
				CCompilerASTNode	*seed = SeedSkip(context, location, arguments[0], arguments[3]);
				for (u32 k = 0; k < _Count; ++k)
				{
					if (seed == nullptr)
						return nullptr;
					// The next component's seed reads this one again: a copy.
					CCompilerASTNode	*next = k + 1 < _Count ? seed->CloneInto(context) : nullptr;
					// Hands the seed node itself to this component's tree, so the copy for the
					// next component has to be taken before this line.
					units[k] = UnitFromSeed(context, location, seed);
					if (units[k] == nullptr || (k + 1 < _Count && next == nullptr))
						return nullptr;
					// Each further component is one step on from the previous one: with d = 1, the
					// components read a after 1, 2, 3 and 4 steps. The last component needs no
					// successor.
					seed = k + 1 < _Count ? SeedSkip(context, location, next, IntNode(context, location, 1)) : nullptr;
				}
				const u32	type = context->TypeLibrary()->TypeIdOfValueType(Compiler::VectorTypeOf(BaseType_Float, _Count).m_TypeID);
				CCompilerASTNode	*u = CCompilerASTNodeLocalConstruction::Create(context, location, nullptr, FArgs(units, _Count), type, 0);
				CCompilerASTNode	*b = arguments[1];
				// b occurs twice in the formula and a node can stand in only one place of the
				// tree, so the copy is taken before b goes into the subtraction.
				CCompilerASTNode	*b2 = b->CloneInto(context);
				CCompilerASTNode	*range = Operator(context, location, Op_Sub, arguments[2], b);
				return Operator(context, location, Op_Add, Operator(context, location, Op_Mul, u, range), b2);
			}

			bool	DeclareRand(CDeclarer &d, u32 curve)
			{
				CCompilerSymbolRegistry	&root = *d.Root();
				// One overload for each width from 1 to 4, with both bounds and the result of the
				// same type.
				for (u32 n = 1; n <= 4; ++n)
				{
					const u32	type = d.ValueType(Compiler::VectorTypeOf(BaseType_Float, n).m_TypeID);
					SCompilerFunctionDecl	*rand = d.Function(root, "rand", kRandHelp, type, Property_VaryingResult);
					// The context comes last and has a default, so a script writes just rand(a,
					// b).
					if (rand == nullptr || !d.Param(*rand, type, ParamFlag_Varying) || !d.Param(*rand, type, ParamFlag_Varying) ||
						!d.ContextParam(*rand, Context_Random))
						return false;
					BindRandHooks(*rand);
				}
				const u32	float1 = d.ValueType(BaseType_Float), float3 = d.ValueType(BaseType_Float3);
				SCompilerFunctionDecl	*direction = d.Function(root, "vrand", kVRandHelp, float3, Property_VaryingResult);
				if (direction == nullptr || !d.ContextParam(*direction, Context_Random))
					return false;
				// The form without bounds gets a fixed range here instead of the hooks that the
				// two bounded forms bind.
				SetUnitRange(*direction);
				SCompilerFunctionDecl	*bounded = d.Function(root, "vrand", kVRandHelp, float3, Property_VaryingResult);
				if (bounded == nullptr || !d.Param(*bounded, float1, ParamFlag_Varying) || !d.Param(*bounded, float1, ParamFlag_Varying) ||
					!d.ContextParam(*bounded, Context_Random))
					return false;
				BindVRandHooks(*bounded);
				SCompilerFunctionDecl	*curved = d.Function(root, "vrand", kVRandHelp, float3, Property_VaryingResult);
				// The sampler is declared without ParamFlag_Varying, unlike the bounds. Both
				// contexts follow it because they carry defaults and are left out of a written
				// call.
				if (curved == nullptr || !d.Param(*curved, float1, ParamFlag_Varying) || !d.Param(*curved, float1, ParamFlag_Varying) ||
					!d.Param(*curved, curve, 0) || !d.ContextParam(*curved, Context_Random) || !d.ContextParam(*curved, Context_Instance))
					return false;
				BindVRandCurveHooks(*curved);
				return true;
			}

			bool	DeclareSeeded(CDeclarer &d)
			{
				CCompilerSymbolRegistry	&root = *d.Root();
				const u32	int1 = d.ValueType(BaseType_Int);
				SCompilerFunctionDecl	*madd = d.Function(root, "madd_loop", kMaddLoopHelp, int1, Property_VaryingResult);
				// Only the initial value asks for ParamFlag_Varying. The counts of seed_skip and
				// rand_seed follow the same rule, since their builders pass them on as the last
				// argument here.
				if (madd == nullptr || !d.Param(*madd, int1, ParamFlag_Varying) || !d.Param(*madd, int1) || !d.Param(*madd, int1) || !d.Param(*madd, int1))
					return false;
				SHooks	maddHooks;
				maddHooks.m_Fold = &FoldMaddLoop;
				maddHooks.m_Expand = &ExpandMaddLoop;
				SetHooks(*madd, maddHooks);

				SCompilerFunctionDecl	*skip = d.Function(root, "seed_skip", kSeedSkipHelp, int1, 0);
				if (skip == nullptr || !d.Param(*skip, int1, ParamFlag_Varying) || !d.Param(*skip, int1))
					return false;
				// Only a builder is needed, because the call is rewritten into madd_loop, which
				// carries its own hooks and Property_VaryingResult.
				skip->m_Builder = &BuildSeedSkip;
				skip->m_BindingWord = 0;

				// Entry n - 1 must be the builder for n lanes, as the loop below pairs it with the
				// overload of that width.
				const FCompilerCallBuilder	builders[4] = { &BuildRandSeedN<1>, &BuildRandSeedN<2>, &BuildRandSeedN<3>, &BuildRandSeedN<4> };
				for (u32 n = 1; n <= 4; ++n)
				{
					const u32	type = d.ValueType(Compiler::VectorTypeOf(BaseType_Float, n).m_TypeID);
					SCompilerFunctionDecl	*seeded = d.Function(root, "rand_seed", kRandSeedHelp, type, 0);
					// Built anew for each overload, because Param takes ownership of the default
					// it stores.
					CCompilerASTNode		*one = CCompilerASTNodeConstant<s32>::CreateScalar(nullptr, SCompilerLocation(), 1, &d.Environment());
					if (seeded == nullptr || !d.Param(*seeded, int1, ParamFlag_Varying) || !d.Param(*seeded, type, ParamFlag_Varying) ||
						!d.Param(*seeded, type, ParamFlag_Varying) || !d.Param(*seeded, int1, 0, 0, one))
						return false;
					seeded->m_Builder = builders[n - 1];
					seeded->m_BindingWord = 0;
				}
				return true;
			}
		}

		CCompilerASTNode	*BuildSeedSkip(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *, CStringId name,
										   CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> arguments, SCompilerASTSymbolDomains &)
		{
			if (context == nullptr)
				return nullptr;
			if (arguments.Count() != 2)
			{
				context->ErrorCodeAt(116, location, "syntax error: '%s' function expects %d parameters, got %d", name.ToStringData(), 2, s32(arguments.Count()));
				return nullptr;
			}
			// Both arguments are used once, so no copies are needed, unlike in BuildRandSeedN.
			return SeedSkip(context, location, arguments[0], arguments[1]);
		}

		// The one-lane form under a plain name; the overloads declared above use the template
		// instances directly.
		CCompilerASTNode	*BuildRandSeed(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl, CStringId name,
										   CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> arguments, SCompilerASTSymbolDomains &domains)
		{
			return BuildRandSeedN<1>(context, location, decl, name, object, arguments, domains);
		}

		// Turns the bare keyword into the call rand(0.0, 1.0), placed at the keyword's location.
		// The context argument is not written, so it is left to the default of rand's declaration.
		// On failure outNode is null and the result is false.
		bool	ParseNinja(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, u8 &, CCompilerASTNode *&outNode)
		{
			SCompilerLocation	location;
			CCompilerParser::MakeLocation(location, keyword.m_Name.View(), cursor);
			CCompilerASTContext	*context = parser != nullptr ? parser->Context() : nullptr;
			outNode = CallByName(context, location, "rand", { CCompilerASTNodeConstant<float>::CreateScalar(context, location, 0.0f),
															 CCompilerASTNodeConstant<float>::CreateScalar(context, location, 1.0f) });
			return outNode != nullptr;
		}

		bool	DeclareRandomBuiltins(SCompilerEnvironment &environment)
		{
			QW_PROFILE_SCOPE("Declare random");
			CDeclarer	d(environment);
			if (d.Root() == nullptr || d.Library() == nullptr)
				return false;
			// RandCtx, pCtxI and samplerCurve1 must be registered before this runs. They are
			// looked up before anything is added, so a missing type leaves the environment without
			// the keyword or any of these functions.
			const u32	randCtx = d.Type("RandCtx"), pCtxI = d.Type("pCtxI"), curve = d.Type("samplerCurve1");
			if (curve == Compiler::kInvalidTypeId || randCtx == Compiler::kInvalidTypeId || pCtxI == Compiler::kInvalidTypeId)
				return false;
			// The false means that the keyword needs no parentheses.
			if (!RegisterParseHandler(environment, "ninja", false, &ParseNinja))
				return false;
			return DeclareRand(d, curve) && DeclareSeeded(d);
		}
	}
}
