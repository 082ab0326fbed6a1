/*
 * Exercises the built-in part of the compiler environment: names are looked up in the root
 * registry or its namespaces, and the overloads found there are checked for result type, builder
 * callback and bound maths code. Builders are also called directly on untyped name nodes and the
 * resulting tree is compared as dumped text, while whole scripts go through parsing and then
 * typing. The tests share the fixture's environment and AST context, so a test that runs several
 * scripts clears the context and its messages in between. The global frame source sits outside the
 * fixture and is reset after each test.
 */
#include "parser_fixture.h"

#include "cp_builtin_expansions.h"
#include "../../src/cp_name_index.h"
#include "cp_global_frame.h"
#include "cp_ast_nodes_maths.h"
#include "cp_ast_nodes_types.h"

#include <string>
#include <vector>

using namespace Flarewisp;
using namespace QwParserTest;

namespace
{
	// The inherited fixture supplies m_Env with the built-ins registered, and m_Ctx, which
	// receives both nodes and messages. Tests that need an empty environment declare their own
	// instead of touching m_Env.
	class Builtins : public CParserTest
	{
	protected:
		// The source is installed through a free function and outlives the fixture object. If the
		// left-handed source of the cross test stayed in place, a later cross expansion in the
		// same process would come out with swapped operands.
		void	TearDown() override { Compiler::SetGlobalFrameSource(nullptr); }

		// A null registry and an unknown name both give null, so a lookup in an absent namespace
		// ends as a failed expectation. The pointer refers to a symbol held by the registry, so
		// the registry must stay alive while the symbol is read.
		const SCompilerSymbol	*Find(const CCompilerSymbolRegistry *registry, const char *name) const
		{
			if (registry == nullptr)
				return nullptr;
			const u32	slot = registry->FindSymbol(CStringId(name));
			return slot != kInvalidIndex ? &registry->GetSymbol(slot) : nullptr;
		}
		// A null registry gives an empty handle, which lets lookups be chained level by level.
		// Where a call is nested inside an expression, the temporary handle lasts until the end of
		// that full expression.
		PCompilerSymbolRegistry	Namespace(const CCompilerSymbolRegistry *registry, const char *name) const
		{
			return registry != nullptr ? registry->FindNamespace(CStringId(name)) : PCompilerSymbolRegistry();
		}
		std::string	TypeName(s32 type) const { return m_Env.m_TypeLibrary->TypeName(u32(type)).Str(); }
		// The result type of the overload taking `argument`.
		std::string	ResultFor(const SCompilerSymbol *symbol, s32 argument) const
		{
			// Value type constants and type ids are different numberings, so the argument is
			// converted before it is compared with the parameter types.
			const u32	type = m_Env.m_TypeLibrary->TypeIdOfValueType(argument);
			for (u32 i = 0; symbol != nullptr && i < symbol->m_Overloads.Count(); ++i)
			{
				// The first parameter alone decides, and the first match wins. A null symbol or no
				// match falls through to "none", which shows up as a plain string mismatch in the
				// test output. Every overload scanned must have at least one parameter.
				if (u32(symbol->m_Overloads[i].m_Params[0].m_Type) == type)
					return TypeName(symbol->m_Overloads[i].m_ResultType);
			}
			return "none";
		}

		CCompilerASTNode	*Float(float v) { return Compiler::CreateFloatConstant(&m_Ctx, SCompilerLocation(), v); }
		// Makes a bare name node without a type, enough for the builders, which are expected to
		// return untyped trees. The name reappears in the dump and shows where each argument went.
		CCompilerASTNode	*Name(const char *n) { return CCompilerASTNodeSymbolName::Create(&m_Ctx, SCompilerLocation(), CStringView(n), false, nullptr); }

		// Parses and types a script against the built-ins.
		CCompilerASTNode	*Typed(const char *text)
		{
			// Null stands for a failed parse as well as for failed typing; the messages in m_Ctx
			// tell them apart.
			CCompilerASTNode	*root = Parse(text);
			if (root == nullptr)
				return nullptr;
			// Typing works on the context's root, so the parsed tree has to be installed first.
			// The result is read back from the context and not from the local pointer.
			m_Ctx.SetRoot(root);
			// A new registry for each call keeps the declarations of one script out of the next,
			// so two scripts may both declare v or x.
			PCompilerSymbolRegistry	script = CCompilerSymbolRegistry::Create();
			return m_Ctx.PropagateTypes(m_Env.m_RootRegistry, script) ? m_Ctx.Root() : nullptr;
		}

		// Default domains, passed unchanged to every builder that a test calls directly.
		SCompilerASTSymbolDomains	m_Domains;
	};

	// These names are looked up in the root registry alone. The precision names below must exist
	// at three levels, and the angle names again inside each level's degrees and radians.
	const char	*const kMathNames[] =
	{
		"abs", "sign", "min", "max", "clamp", "ceil", "floor", "trunc", "round", "frac", "fracSign", "saturate", "step", "discretize",
		"dot", "cross", "cross_rh", "cross_lh", "lerp", "linearstep", "smoothstep", "smoothlerp", "wavetri", "wavesq", "wavesaw",
		"sll", "slr", "sar", "isfinite", "isinf", "isnan", "within", "all", "any", "hadd", "hmul", "hmin", "hmax", "asint", "asfloat",
		"asorientation",
	};
	const char	*const kPrecisionNames[] =
	{
		"sqrt", "rsqrt", "cbrt", "length", "normalize", "exp", "exp2", "log", "log2", "pow", "rcp",
		"sin", "cos", "tan", "asin", "acos", "atan", "atan2",
	};
	const char	*const kAngleNames[] = { "sin", "cos", "tan", "asin", "acos", "atan", "atan2" };
}

TEST_F(Builtins, EveryFunctionConstantAndNamespaceIsDeclared)
{
	const CCompilerSymbolRegistry	*root = m_Env.m_RootRegistry.Get();
	for (const char *name : kMathNames)
		EXPECT_NE(Find(root, name), nullptr) << name;
	for (const char *name : { "false", "true", "pi", "phi", "infinity" })
	{
		const SCompilerSymbol	*c = Find(root, name);
		ASSERT_NE(c, nullptr) << name;
		EXPECT_EQ(c->m_Kind, u32(SCompilerSymbol::Kind_Constant));
		EXPECT_EQ(c->m_Restrictions, 2u);
		EXPECT_NE(c->m_ValueRange, nullptr);
	}
	u32	pi = 0;
	// The stored value is compared by its bits: 0x40490FDB is the single precision number nearest
	// to pi, about 3.14159274. A comparison with a tolerance would let a value one step away pass.
	__builtin_memcpy(&pi, Find(root, "pi")->m_Value, 4);
	EXPECT_EQ(pi, 0x40490FDBu);
	EXPECT_STREQ(Find(root, "phi")->m_Help, "Golden-ratio : `~1.61803398874`\nEqual to `(1+sqrt(5))/2`");
	EXPECT_EQ(TypeName(s32(Find(root, "true")->m_Type)), "bool");

	// The root itself is the default precision level, so it goes through the same checks as "fast"
	// and "accurate".
	const PCompilerSymbolRegistry	levels[3] = { m_Env.m_RootRegistry, Namespace(root, "fast"), Namespace(root, "accurate") };
	EXPECT_STREQ(levels[1]->Help(), "Contains faster but less precise versions of some math functions");
	for (const PCompilerSymbolRegistry &level : levels)
	{
		ASSERT_NE(level, nullptr);
		for (const char *name : kPrecisionNames)
			EXPECT_NE(Find(level.Get(), name), nullptr) << name;
		for (const char *unit : { "degrees", "radians" })
		{
			const PCompilerSymbolRegistry	child = Namespace(level.Get(), unit);
			ASSERT_NE(child, nullptr) << unit;
			// The path of a unit namespace is its own name, so the one under "fast" gives
			// "degrees" and not "fast.degrees".
			EXPECT_EQ(child->Path(), CStringId(unit));
			for (const char *name : kAngleNames)
				EXPECT_NE(Find(child.Get(), name), nullptr) << unit << "." << name;
			// A square root takes no angle. The check also shows that a lookup in the unit
			// namespace does not fall back to the level above, where sqrt is declared.
			EXPECT_EQ(Find(child.Get(), "sqrt"), nullptr) << unit;
		}
	}
	// Value types, "byte" unsigned, "typeof" and the keywords.
	const CCompilerTypeLibrary	&lib = *m_Env.m_TypeLibrary;
	EXPECT_EQ(lib.TypeClass(lib.FindTypeId(CStringView("byte")))->BaseType(), s32(BaseType_UByte));
	EXPECT_EQ(lib.TypeClass(lib.FindTypeId(CStringView("orientation")))->BaseType(), s32(BaseType_Quaternion));
	EXPECT_NE(lib.FindTypeId(CStringView("typeof")), Compiler::kInvalidTypeId);
	for (const char *k : { "function", "version", "select", "iif", "remap", "permute", "getdim", "setdim" })
		EXPECT_NE(m_Env.FindKeyword(CStringView(k)), nullptr) << k;
	// A function declaration goes on with its return type, so no parenthesis may be demanded right
	// after the keyword; iif is called like a function and needs one.
	EXPECT_EQ(m_Env.FindKeyword(CStringView("function"))->m_RequiresParenthesis, 0);
	EXPECT_EQ(m_Env.FindKeyword(CStringView("iif"))->m_RequiresParenthesis, 1);
}

TEST_F(Builtins, OverloadsAndResultTypes)
{
	const CCompilerSymbolRegistry	*root = m_Env.m_RootRegistry.Get();
	// The loop relies on the four float types having consecutive values. length reduces each width
	// to a scalar, whereas normalize keeps the width it was given.
	for (s32 t = BaseType_Float; t <= BaseType_Float4; ++t)
	{
		EXPECT_EQ(ResultFor(Find(root, "length"), t), "float");
		EXPECT_EQ(ResultFor(Find(root, "normalize"), t), TypeName(s32(m_Env.m_TypeLibrary->TypeIdOfValueType(t))));
	}
	// The scalar result follows the element type: integer vectors give int, not float.
	EXPECT_EQ(ResultFor(Find(root, "dot"), BaseType_Int3), "int");
	EXPECT_EQ(ResultFor(Find(root, "isfinite"), BaseType_Float3), "bool3");
	EXPECT_EQ(ResultFor(Find(root, "all"), BaseType_Bool4), "bool");
	EXPECT_EQ(ResultFor(Find(root, "asint"), BaseType_Float2), "int2");
	EXPECT_EQ(Find(root, "cross")->m_Overloads.Count(), 1u);
	EXPECT_EQ(ResultFor(Find(root, "cross"), BaseType_Float3), "float3");
	EXPECT_EQ(Find(root, "asorientation")->m_Overloads.Count(), 1u);
	EXPECT_EQ(ResultFor(Find(root, "asorientation"), BaseType_Float4), "float4");
	EXPECT_EQ(Find(root, "all")->m_Overloads.Count(), 12u);
	EXPECT_EQ(Find(root, "clamp")->m_Overloads[0].m_Params.Count(), 3u);
	EXPECT_EQ(Find(root, "clamp")->m_Overloads[0].m_Params[0].m_Flags, 4u);

	// Precision and angle units: the callback and the bound maths code.
	struct SCase
	{
		// A path holds one to three names. Aggregate initialisation sets the unused entries to
		// null, and the walk below uses that to recognise the last name.
		const char				*m_Path[3];
		FCompilerCallBuilder	m_Builder;
		u32						m_Code;
	};
	// The unit decides the callback and the precision decides the code. Plain sin takes degrees
	// and has the code of fast sin, 38, while accurate sin has 5 whichever the unit. The default
	// is not the fast version everywhere: sqrt has 0 at the root and 33 under "fast".
	const SCase	cases[] =
	{
		{ { "sin" }, &Compiler::ExpandMathFunctionDegreesIn, 38 },
		{ { "fast", "sin" }, &Compiler::ExpandMathFunctionDegreesIn, 38 },
		{ { "accurate", "sin" }, &Compiler::ExpandMathFunctionDegreesIn, 5 },
		{ { "accurate", "radians", "sin" }, &Compiler::ExpandMathFunction, 5 },
		{ { "radians", "sin" }, &Compiler::ExpandMathFunction, 38 },
		{ { "degrees", "tan" }, &Compiler::ExpandMathFunctionDegreesIn, 7 },
		{ { "asin" }, &Compiler::ExpandMathFunctionDegreesOut, 8 },
		{ { "fast", "degrees", "atan2" }, &Compiler::ExpandMathFunctionDegreesOut, 44 },
		{ { "sqrt" }, &Compiler::ExpandMathFunction, 0 },
		{ { "fast", "sqrt" }, &Compiler::ExpandMathFunction, 33 },
		{ { "exp" }, &Compiler::ExpandMathFunction, 45 },
		{ { "accurate", "exp" }, &Compiler::ExpandMathFunction, 12 },
	};
	for (const SCase &c : cases)
	{
		PCompilerSymbolRegistry	registry = m_Env.m_RootRegistry;
		u32						i = 0;
		// Every name but the last is a namespace. For accurate, radians, sin the loop enters two
		// namespaces and stops at i = 2, the symbol; for a lone sin it does not run and i stays 0.
		// The bound of 2 keeps m_Path[i + 1] inside the array.
		for (; i < 2 && c.m_Path[i + 1] != nullptr; ++i)
			registry = Namespace(registry.Get(), c.m_Path[i]);
		const SCompilerSymbol	*symbol = Find(registry.Get(), c.m_Path[i]);
		ASSERT_NE(symbol, nullptr) << c.m_Path[i];
		// The count is asserted before overload 2 is read, which then stands for the other three.
		ASSERT_EQ(symbol->m_Overloads.Count(), 4u);
		EXPECT_EQ(symbol->m_Overloads[2].m_Builder, c.m_Builder) << c.m_Path[0] << " " << c.m_Path[i];
		EXPECT_EQ(Compiler::BoundCode(symbol->m_Overloads[2]), c.m_Code) << c.m_Path[0] << " " << c.m_Path[i];
	}
	EXPECT_STREQ(Find(Namespace(root, "radians").Get(), "sin")->m_Help, "Returns the sine of `a`\n`a` is expected to be an angle in radians, in the `[-inf,+inf]` range");
	EXPECT_STREQ(Find(root, "sin")->m_Help, "Returns the sine of `a`\n`a` is expected to be an angle in degrees, in the `[-inf,+inf]` range");
}

// The keyword table keeps the first entry of a name, and a duplicate never
// grows it: entries handed out stay where they are.
TEST_F(Builtins, DuplicateKeywordKeepsTheFirstEntryInPlace)
{
	// A new environment starts with an empty keyword table, so its capacity depends on nothing but
	// the entries added here.
	SCompilerEnvironment	env;
	// Neither callback is run. They exist to have two different addresses, which tell the entries
	// apart afterwards.
	auto	first = [](CCompilerParser *, const SCompilerParserKeyword &, SCompilerParseCursor &, u8 &, CCompilerASTNode *&) { return true; };
	auto	second = [](CCompilerParser *, const SCompilerParserKeyword &, SCompilerParseCursor &, u8 &, CCompilerASTNode *&) { return false; };
	// Sixteen entries fill a table of 32 to its growth point.
	std::vector<std::string>	names;
	for (u32 i = 0; i < 16; ++i)
		names.push_back("kw" + std::to_string(i));
	for (const std::string &n : names)
		ASSERT_TRUE(env.AddKeyword(CStringView(n.c_str()), true, first));
	const SCompilerParserKeyword	*kept = env.FindKeyword(CStringView("kw3"));
	ASSERT_NE(kept, nullptr);
	// Pins the starting point: with another capacity, the duplicate below would no longer arrive
	// at the moment when growth is due.
	ASSERT_EQ(env.m_Keywords->Capacity(), 32u);
	// A duplicate counts as success although its flag and callback are dropped. Growing before
	// looking for the name would move the table and leave the kept pointer dangling.
	EXPECT_TRUE(env.AddKeyword(CStringView("kw3"), false, second));
	EXPECT_EQ(env.m_Keywords->Capacity(), 32u);
	EXPECT_EQ(env.FindKeyword(CStringView("kw3")), kept);
	EXPECT_EQ(kept->m_RequiresParenthesis, 1);
	EXPECT_EQ(kept->m_Callback, static_cast<FCompilerKeywordParser>(first));
	// A new name past the growth point moves the entries and finds them all.
	ASSERT_TRUE(env.AddKeyword(CStringView("kw16"), false, second));
	// The seventeenth entry doubles the table. The kept pointer is not read from here on, since
	// the entries have moved.
	EXPECT_EQ(env.m_Keywords->Capacity(), 64u);
	names.push_back("kw16");
	for (const std::string &n : names)
		EXPECT_NE(env.FindKeyword(CStringView(n.c_str())), nullptr) << n;
	EXPECT_EQ(env.FindKeyword(CStringView("kw16"))->m_Callback, static_cast<FCompilerKeywordParser>(second));
}

TEST_F(Builtins, NothingIsDeclaredWithoutATypeLibrary)
{
	SCompilerEnvironment	env;
	// Registration fails before it creates a registry or adds keywords, so the caller is not left
	// with a half-filled environment.
	EXPECT_FALSE(env.RegisterBuiltins());
	EXPECT_EQ(env.m_RootRegistry, nullptr);
	EXPECT_EQ(env.FindKeyword(CStringView("iif")), nullptr);
}

TEST_F(Builtins, ExpansionTrees)
{
	SCompilerFunctionDecl	decl;
	decl.Init();
	CCompilerASTNode	*a = Name("a");
	CCompilerASTNode	*b = Name("b");
	CCompilerASTNode	*c = Name("c");
	CCompilerASTNode	*three[] = { a, b, c };
	// The views are prefixes of one array: a, b, c, then a, b, then a alone. They refer to the
	// array, which has to outlive them.
	const TMemoryView<CCompilerASTNode* const>	args3(three, 3), args2(three, 2), args1(three, 1);
	const SCompilerLocation	at = SCompilerLocation::TextForm(5, 1, 3);

	// smoothstep: one t under three products.
	CCompilerASTNodeOperator	*smooth = static_cast<CCompilerASTNodeOperator*>(Compiler::ExpandSmoothstep(&m_Ctx, at, &decl, CStringId(), nullptr, args3, m_Domains));
	ASSERT_NE(smooth, nullptr);
	EXPECT_EQ(Dump(smooth), "(* (* MathFunction3((/ (- c a) (- b a)), 0f, 1f) MathFunction3((/ (- c a) (- b a)), 0f, 1f)) (- 3f (* MathFunction3((/ (- c a) (- b a)), 0f, 1f) 2f)))");
	const CCompilerASTNodeOperator	*tt = static_cast<const CCompilerASTNodeOperator*>(smooth->Operand(0));
	const CCompilerASTNodeOperator	*t2 = static_cast<const CCompilerASTNodeOperator*>(static_cast<const CCompilerASTNodeOperator*>(smooth->Operand(1))->Operand(1));
	// The dump prints t three times whether it is one node or three copies, so sharing has to be
	// checked by comparing pointers.
	EXPECT_EQ(tt->Operand(0), tt->Operand(1));
	EXPECT_EQ(tt->Operand(0), t2->Operand(0));
	EXPECT_EQ(smooth->Location().m_Position, 5u);
	// Builders leave typing to the later pass over the whole tree.
	EXPECT_FALSE(smooth->IsTyped());

	// The dump shows how many operands a maths call takes but not its function code, so these
	// strings pin the shape and the operand order, not the function chosen.
	EXPECT_EQ(Dump(Compiler::ExpandLinearstep(&m_Ctx, at, &decl, CStringId(), nullptr, args3, m_Domains)), "MathFunction((/ (- c a) (- b a)))");
	EXPECT_EQ(Dump(Compiler::ExpandSmoothlerp(&m_Ctx, at, &decl, CStringId(), nullptr, args3, m_Domains)), "MathFunction3(a, b, (* (* c c) (- 3f (* c 2f))))");
	EXPECT_EQ(Dump(Compiler::ExpandWavesaw(&m_Ctx, at, &decl, CStringId(), nullptr, args1, m_Domains)), "(- a MathFunction(a))");
	// The last two steps map 0..0.5 onto -1..1: an inner result of 0 gives -1 and 0.5 gives 0.5 *
	// 4 - 1 = 1.
	EXPECT_EQ(Dump(Compiler::ExpandWavetri(&m_Ctx, at, &decl, CStringId(), nullptr, args1, m_Domains)),
			  "(- (* MathFunction((- MathFunction(MathFunction((- (* a 0.5f) 0.25f))) 0.5f)) 4f) 1f)");
	// Select yields its second value when the condition holds, so 1 is taken off for a negative
	// inner result. An inner 0.3 gives 0.2, while -0.3 gives 0.8 - 1 = -0.2.
	EXPECT_EQ(Dump(Compiler::ExpandWavesq(&m_Ctx, at, &decl, CStringId(), nullptr, args1, m_Domains)),
			  "MathFunction((- (- 0.5f MathFunction((* a 0.5f))) Select(0f, 1f, (< MathFunction((* a 0.5f)) 0f))))");
	EXPECT_EQ(Dump(Compiler::ExpandIsNan(&m_Ctx, at, &decl, CStringId(), nullptr, args1, m_Domains)), "(! (|| MathFunction(a) MathFunction(a)))");
	// A wrong argument count gives null instead of a tree built from some of the arguments.
	EXPECT_EQ(Compiler::ExpandIsNan(&m_Ctx, at, &decl, CStringId(), nullptr, args2, m_Domains), nullptr);

	// Degree variants: the argument or the result scaled in single precision.
	Compiler::BindCode(decl, 5);
	const CCompilerASTNodeMathFunction	*in = static_cast<const CCompilerASTNodeMathFunction*>(Compiler::ExpandMathFunctionDegreesIn(&m_Ctx, at, &decl, CStringId(), nullptr, args1, m_Domains));
	ASSERT_NE(in, nullptr);
	EXPECT_EQ(in->Function(), 5u);
	EXPECT_EQ(Dump(in), "MathFunction((* a 0.0174533f))");
	float	k = 0;
	// The dump rounds to six digits, so the factor is read from the constant's raw lanes. The
	// expected 0.017453294 lies one float step above the value nearest to pi / 180 (0.0174532925);
	// a factor worked out in double precision and then rounded would fail here.
	__builtin_memcpy(&k, static_cast<const CCompilerASTNodeConstantBase*>(static_cast<const CCompilerASTNodeOperator*>(in->Argument(0))->Operand(1))->RawLanes(), 4);
	EXPECT_EQ(k, 0.017453294f);
	Compiler::BindCode(decl, 11);
	CCompilerASTNodeOperator	*out = static_cast<CCompilerASTNodeOperator*>(Compiler::ExpandMathFunctionDegreesOut(&m_Ctx, at, &decl, CStringId(), nullptr, args2, m_Domains));
	ASSERT_NE(out, nullptr);
	__builtin_memcpy(&k, static_cast<const CCompilerASTNodeConstantBase*>(out->Operand(1))->RawLanes(), 4);
	// Same effect in the other direction: 180 / pi is 57.2957795, whose nearest float prints as
	// 57.29578, one step above the value expected here.
	EXPECT_EQ(k, 57.295776f);
	EXPECT_EQ(Dump(out), "(* MathFunction(a, b) 57.2958f)");
	EXPECT_EQ(Compiler::ExpandMathFunction(&m_Ctx, at, &decl, CStringId(), nullptr, args1, m_Domains), nullptr);		// atan2 needs two
	Compiler::BindCode(decl, 19);
	EXPECT_EQ(Dump(Compiler::ExpandOperator(&m_Ctx, at, &decl, CStringId(), nullptr, args2, m_Domains)), "(>>+ a b)");
	Compiler::BindCode(decl, 25);
	EXPECT_EQ(Dump(Compiler::ExpandReinterpret(&m_Ctx, at, &decl, CStringId(), nullptr, args1, m_Domains)), "Reinterpret(a)");
}

TEST_F(Builtins, CrossFollowsTheGlobalFrameHandedness)
{
	SCompilerFunctionDecl	decl;
	decl.Init();
	CCompilerASTNode	*two[] = { Name("a"), Name("b") };
	const TMemoryView<CCompilerASTNode* const>	args(two, 2);
	// The builders share one signature, so a single helper can run each of them on the same two
	// arguments.
	auto	expand = [&](FCompilerCallBuilder f) { return Dump(f(&m_Ctx, SCompilerLocation(), &decl, CStringId(), nullptr, args, m_Domains)); };
	// Without a frame source the default is right-handed, so the plain version agrees with the RH
	// one.
	EXPECT_EQ(expand(&Compiler::ExpandCross), "MathFunction(a, b)");
	EXPECT_EQ(expand(&Compiler::ExpandCrossRH), "MathFunction(a, b)");
	// Swapping the operands negates a cross product: (1,0,0) and (0,1,0) give (0,0,1), and in
	// reverse order (0,0,-1). No separate left-handed function is needed.
	EXPECT_EQ(expand(&Compiler::ExpandCrossLH), "MathFunction(b, a)");
	Compiler::SetGlobalFrameSource([](Compiler::SGlobalFrame &frame) { frame.m_RightHanded = 0; });
	// The frame is looked up at each expansion, so a new source takes effect at once. The explicit
	// RH version below ignores it.
	EXPECT_EQ(expand(&Compiler::ExpandCross), "MathFunction(b, a)");
	EXPECT_EQ(expand(&Compiler::ExpandCrossRH), "MathFunction(a, b)");
}

// Parse and typing together: built-in calls expand and type in place.
TEST_F(Builtins, ScriptsCallingBuiltinsType)
{
	ASSERT_NE(Typed("float3 v = float3(1, 2, 3); bool3 n = isnan(v); float s = sin(v.x) + fast.radians.cos(1.0) + smoothstep(0, 1, 0.5);"
					"float l = length(v); int d = dot(int3(1, 2, 3), int3(4, 5, 6)); float3 c = cross(v, v) * pi;"), nullptr) << Text(0);
	EXPECT_FALSE(m_Ctx.HasErrors()) << Text(0);
	m_Ctx.Clear();
	// The context's own Clear hides the one of the message stream, so the base class is named to
	// empty the messages. An error kept from one script would satisfy the HasErrors check of the
	// next.
	m_Ctx.CCompilerMessageStream::Clear();
	// Fails because the unit namespaces hold the angle functions and no sqrt.
	Typed("float x = degrees.sqrt(2.0);");
	EXPECT_TRUE(m_Ctx.HasErrors());
	m_Ctx.Clear();
	m_Ctx.CCompilerMessageStream::Clear();
	// An index operator on a value type is a typing error, not a silent read.
	Typed("float3 v = float3(1, 2, 3); float x = v[1];");
	ASSERT_TRUE(m_Ctx.HasErrors());
	bool	found244 = false;
	// Typing may report more than one message, so the code is searched for anywhere in the list.
	for (u32 code : Codes())
		found244 |= code == 244;
	EXPECT_TRUE(found244) << Text(0);
}
