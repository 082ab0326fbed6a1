// Effect scripts compiled end to end at each optimizer preset: the optimised
// IR computes what the lowered IR computes, and it encodes and lists.
#include "e2e/script_compile.h"
#include "ir_opt/ir_oracle.h"
#include "compiler_test_log.h"

#include "cp_ir_debug.h"
#include "cp_ir_expansion.h"
#include "cp_ir_function_editor.h"
#include "cp_ast_node.h"

#include <gtest/gtest.h>

#include <string>

using namespace Flarewisp;
using namespace QwScriptCompile;

namespace
{
	class CompileScript : public QwCompilerTest::CCompilerLogTest
	{
	protected:
		static void	SetUpTestSuite()
		{
			QwCompilerTest::CCompilerLogTest::SetUpTestSuite();
			Compiler::RegisterASTNodeClasses();
			ASSERT_TRUE(CCompilerParser::BuildLookupTables());
		}
		static void	TearDownTestSuite() { CCompilerLocalTable::ReleasePool(); }

		void	SetUp() override
		{
			ASSERT_TRUE(m_Compiler.Init({
				{ "inF", BaseType_Float, Compiler::Frequency_PerParticle },
				{ "inG", BaseType_Float, Compiler::Frequency_PerFrame },
				{ "inI", BaseType_Int, Compiler::Frequency_PerParticle },
				{ "inV", BaseType_Float3, Compiler::Frequency_PerParticle },
				{ "velocity", BaseType_Float3, Compiler::Frequency_PerParticle },
				{ "position", BaseType_Float3, Compiler::Frequency_PerParticle },
				{ "dt", BaseType_Float, Compiler::Frequency_PerFrame },
				{ "time", BaseType_Float, Compiler::Frequency_PerFrame },
				{ "outF", BaseType_Float, Compiler::Frequency_PerParticle },
				{ "outI", BaseType_Int, Compiler::Frequency_PerParticle },
				{ "outV", BaseType_Float3, Compiler::Frequency_PerParticle },
			}));
		}

		// Compiles at every preset; each optimised module matches the lowered one
		// and encodes into a listing. The instruction counts per preset.
		std::vector<u32>	CompileAll(const char *text, bool exactNumbers = false)
		{
			std::vector<u32>	counts;
			// Without a text: the module already lowered (and expanded).
			const char	*label = text != nullptr ? text : "(lowered module)";
			if (text != nullptr && !m_Compiler.Lower(text))
			{
				std::string	messages;
				for (u32 i = 0; i < m_Compiler.m_Messages.Count(); ++i)
					messages += std::string(CCompilerMessageStream::FormatMessage(m_Compiler.m_Messages[i], true).Str()) + "\n";
				ADD_FAILURE() << "lowering failed: " << label << "\n" << messages;
				return counts;
			}
			for (u32 preset : kPresets)
			{
				PCompilerIR	ir = m_Compiler.Optimized(preset);
				if (ir == nullptr)
				{
					ADD_FAILURE();
					return counts;
				}
				EXPECT_FALSE(ir->HasErrors()) << label;
				EXPECT_LE(m_Compiler.m_Passes, 16u);
				QwIROracle::ExpectSameResults(*m_Compiler.m_IR, *ir, 64, exactNumbers);
				counts.push_back(m_Compiler.m_InstructionsAfter);
				PCompilerIR	encoded = m_Compiler.Encoded(*ir);
				EXPECT_FALSE(encoded->HasErrors()) << label;
				EXPECT_FALSE(encoded->Bytecode().Empty()) << label;
				const CString	listing = IRDebug::BytecodeToSourceOrError(encoded.Get());
				EXPECT_FALSE(listing.Empty());
			}
			return counts;
		}

		// Whether the last compile reported a message of that code.
		bool	Reported(u32 code) const
		{
			for (u32 i = 0; i < m_Compiler.m_Messages.Count(); ++i)
				if (m_Compiler.m_Messages[i].m_Code == code)
					return true;
			return false;
		}

		CScriptCompiler	m_Compiler;
	};
}

TEST_F(CompileScript, SnippetsKeepTheirResultsAtEveryPreset)
{
	const char	*const scripts[] =
	{
		"outI = (inI + 1) + 2;",
		"outF = inF / 4.0;",
		"outF = inF * 4 + inF;",
		"outF = min(max(inF, 0), 1);",
		"outF = sin(inF) + cos(inF);",
		"outF = select(2.0, 1.0, sqrt(inF) < 3);",
		"outF = pow(abs(inF), 2.5);",
		"outV = inV.zyx * inG;",
		"outF = lerp(inF, inG, 0.25);",
	};
	for (const char *s : scripts)
		CompileAll(s);
}

TEST_F(CompileScript, ReassignedLocalsStayWrittenOnce)
{
	// A local written three times: every register keeps one writer, so the
	// stages may treat a register as one value.
	const std::vector<u32>	counts = CompileAll("float a = inF; a = a * 2; a += inG; a = a - 1; outF = a;");
	ASSERT_EQ(counts.size(), 3u);
	ASSERT_TRUE(m_Compiler.Lower("float a = inF; a = a * 2; a += inG; a = a - 1; outF = a;"));
	const Compiler::IR::CFunction	&fn = *m_Compiler.m_IR->Function();
	for (u32 p = 0; p < fn.Count(); ++p)
	{
		if (!fn.At(p).m_Result.Valid() || fn.At(p).m_Result.IsConstant())
			continue;
		for (u32 q = p + 1; q < fn.Count(); ++q)
			EXPECT_NE(fn.At(p).m_Result, fn.At(q).m_Result) << p << " " << q;
	}
}

TEST_F(CompileScript, ParticleScriptShrinksWhenOptimised)
{
	const char	*script =
		"float3 v = velocity + float3(0, -9.81, 0) * dt;\n"
		"float3 p = position + v * dt;\n"
		"float k = saturate(inF * 0.5);\n"
		"outV = lerp(p, p.zyx, k);\n"
		"outF = select(inF * inF, sqrt(inF), inF > 1);\n"
		"outI = inI * 4 + inI;\n";
	const std::vector<u32>	counts = CompileAll(script);
	ASSERT_EQ(counts.size(), 3u);
	EXPECT_LT(counts[1], counts[0]);
	EXPECT_LE(counts[2], counts[1]);
}

// The maths built-ins reach the IR as the functions their names say: the
// front end's row numbers differ from the IR's function codes (the IR has
// sincos, the front end has pow).
TEST_F(CompileScript, MathBuiltinsLowerToTheirOwnFunctions)
{
	struct SCase { const char *m_Script; const char *m_Name; const char *m_Wrong; };
	const SCase	cases[] =
	{
		{ "outF = abs(inF);", "abs", "rcp" },
		{ "outF = saturate(inF);", "saturate", "fracSign" },
		{ "outF = floor(inF);", "floor", "trunc" },
		{ "outF = accurate.radians.tan(inF);", "tan", "sincos" },
		{ "outF = accurate.exp(inF);", "exp", "atan2" },
		{ "outF = step(inF, inG);", "step", "discretize" },
	};
	for (const SCase &c : cases)
	{
		ASSERT_TRUE(m_Compiler.Lower(c.m_Script)) << c.m_Script;
		PCompilerIR	encoded = m_Compiler.Encoded(*m_Compiler.m_IR);
		ASSERT_NE(encoded, nullptr);
		const std::string	listing = IRDebug::BytecodeToSourceOrError(encoded.Get()).Data();
		EXPECT_NE(listing.find(c.m_Name), std::string::npos) << c.m_Script << "\n" << listing;
		EXPECT_EQ(listing.find(c.m_Wrong), std::string::npos) << c.m_Script << "\n" << listing;
	}
}

// The front end's expansion step on a lowered particle script: a derivative
// and an integral of values built from the time inputs expand into ordinary
// instructions before the optimizer runs.
TEST_F(CompileScript, ParticleScriptWithDerivativeAndIntegral)
{
	using namespace Flarewisp::Compiler::IR;
	const char	*script =
		"float3 v = velocity + float3(0, -9.81, 0) * dt;\n"
		"outV = lerp(position, v.zyx, saturate(inF * 0.5));\n"
		"outF = select(inF * inF, sqrt(inF), inF > 1);\n";
	ASSERT_TRUE(m_Compiler.Lower(script));
	CCompilerIR	&ir = *m_Compiler.m_IR;
	const char	*const names[] = { "ParticleContextI", "scene.time", "scene.dt", "effect.dt", "self.lifeRatio", "self.invLife" };
	const u32	metaTypes[] = { MetaType_Instance, MetaType_Normal, MetaType_Normal, MetaType_Instance, MetaType_Stream, MetaType_Stream };
	u32			externals[6];
	for (u32 i = 0; i < 6; ++i)
	{
		externals[i] = ir.Externals().AddExternal();
		ASSERT_NE(externals[i], kInvalidIndex);
		CCompilerIRExternalsDef::SExternal	&e = ir.Externals()[externals[i]];
		e.m_Name = CStringId(names[i]);
		e.m_Type = i == 0 ? BaseType_Int : BaseType_Float;
		e.m_Size = 4;
		e.m_MetaType = metaTypes[i];
	}

	// outF += d(t·life)/dt + integral of (2·t).
	CCompilerIRFunctionEditor	editor(&m_Compiler.m_Messages);
	ASSERT_TRUE(editor.Begin(&ir, ir.Function()));
	CFunction	&fn = *ir.Function();
	u32			store = kInvalidIndex;
	for (u32 p = 0; p < fn.Count(); ++p)
		if (fn.At(p).m_Opcode == Opcode_StoreToExternal && ir.Externals()[fn.At(p).m_ExternalIndex].m_Name == CStringId("outF"))
			store = p;
	ASSERT_NE(store, kInvalidIndex);
	const SCompilerLocation	at = fn.At(store).m_Location;
	const CRegID	value = editor.ResolveRegister(fn.At(store).Operand(0));
	const float		two = 2.0f;
	const CRegID	t = editor.InsertLoadExternal(store++, at, externals[1]);
	const CRegID	life = editor.InsertLoadExternal(store++, at, externals[4]);
	const CRegID	product = editor.InsertMathOp(store++, at, SOp_MathOp::Mul, t, life);
	const CRegID	d = editor.InsertPartialDerivative(store++, at, 1, 1, product);
	const CRegID	twoT = editor.InsertMathOp(store++, at, SOp_MathOp::Mul, editor.NewConstant(BaseType_Float, &two, 4), t);
	const CRegID	integral = editor.InsertIntegrate(store++, at, 0, twoT);
	const CRegID	sum = editor.InsertMathOp(store++, at, SOp_MathOp::Add, d, integral);
	const CRegID	out = editor.InsertMathOp(store++, at, SOp_MathOp::Add, value, sum);
	ASSERT_TRUE(out.Valid());
	fn.At(store).m_Operands[0] = out;

	CCompilerIRExpander	expander(&m_Compiler.m_Messages, editor);
	ASSERT_TRUE(expander.Expand());
	EXPECT_FALSE(m_Compiler.m_Messages.HasErrors());
	for (u32 p = 0; p < fn.Count(); ++p)
	{
		EXPECT_NE(fn.At(p).m_Opcode, u32(Opcode_PartialDerivative));
		EXPECT_NE(fn.At(p).m_Opcode, u32(Opcode_Integrate));
	}
	editor.CommitRegisterCounts();
	const std::vector<u32>	counts = CompileAll(nullptr);
	ASSERT_EQ(counts.size(), 3u);
	EXPECT_LT(counts[1], counts[0]);
}

// Derivatives and integrals of the values of a lowered script, as the front
// end asks for them, expanded (exactly where the value allows it) and then
// optimised at every preset with unchanged results.
TEST_F(CompileScript, ExpandedDerivativesAndIntegralsAtEveryPreset)
{
	using namespace Flarewisp::Compiler::IR;
	const char	*script =
		"float a = time * 3.0 + 1.0;\n"
		"float b = sin(time * 2.0) * 0.5 + a * (2.0 - time);\n"
		"float c = sqrt(a) + a / (time + 2.0) + exp2(time * 0.25);\n"
		"float3 w = float3(a, b, c) * dt;\n"
		"outV = lerp(position, velocity, 0.5) + w;\n"
		"outF = b + c * inF;\n";
	ASSERT_TRUE(m_Compiler.Lower(script));
	ASSERT_TRUE(m_Compiler.Expand(64, "outF"));
	EXPECT_FALSE(m_Compiler.m_Messages.HasErrors());
	const CFunction	&fn = *m_Compiler.m_IR->Function();
	for (u32 p = 0; p < fn.Count(); ++p)
	{
		EXPECT_NE(fn.At(p).m_Opcode, u32(Opcode_PartialDerivative));
		EXPECT_NE(fn.At(p).m_Opcode, u32(Opcode_Integrate));
		EXPECT_NE(fn.At(p).m_Opcode, u32(Opcode_DuplicateAtSpawn));
	}
	// The values that read the particle's input take the numerical forms.
	EXPECT_GT(m_Compiler.m_DiscretizationPoints, 0u);
	const std::vector<u32>	counts = CompileAll(nullptr);
	ASSERT_EQ(counts.size(), 3u);
	EXPECT_LT(counts[2], counts[0]);
}

TEST_F(CompileScript, SelectsMasksAndSharedFactorsKeepTheirResults)
{
	const char	*const scripts[] =
	{
		"outF = select(2.0, 1.0, inF < 3) * 4.0 + inG;",
		"outF = select(inV, inV * 2, inV < 1).y;",
		"outV = select(float3(inF), float3(inG), inF < inG);",
		"outI = inI * 3 + inI * 5;",
		"outF = abs(inF) * (sign(inF) * inG);",
		"outF = select(0.0, 1.0, inF - 2 < 5) + select(0.0, 1.0, 2 - inF <= inG);",
		"outF = frac(fracSign(inF)) + fracSign(frac(inG));",
		"outF = float(inI & select(0, -1, inF > 0));",
		// The sunk comparisons leave a select between the masks (F, F, F) and
		// (T, F, T): not a select between all false and all true.
		"outV = select(position, float3(-0.0), float3(-0.0) < sign(select(float3(0.0, -0.0, 1.0), float3(-0.0), position < inV)));",
	};
	for (const char *s : scripts)
	{
		SCOPED_TRACE(s);
		CompileAll(s);
	}
}

// A script whose typing reported an error is not a program: the compile
// stops there with the error, it does not lower what typing left.
TEST_F(CompileScript, TypingErrorsStopTheCompile)
{
	EXPECT_FALSE(m_Compiler.Lower("outF = foo(inF);"));
	EXPECT_TRUE(m_Compiler.m_Messages.HasErrors());
	EXPECT_TRUE(Reported(204));
	EXPECT_EQ(m_Compiler.m_IR, nullptr);
}

// A version block keeps one branch: what the other one assigns is gone with
// it, and a local assigned there keeps the value it had before the block.
// Errors in either branch still stop the compile, whatever the tags.
TEST_F(CompileScript, VersionBlocksKeepTheBindingsOfTheirKeptBranch)
{
	m_Compiler.m_VersionTags = { CString("desktop") };
	const struct { const char *m_Script; float m_Out; }	cases[] =
	{
		{ "float a = inF; version(foo) { a = 2.0; } outF = a;", 5.0f },
		{ "float a = inF; version(foo) { a = 2.0; } else { } outF = a;", 5.0f },
		{ "float a = inF; version(foo) { a = 2.0; } else { a = 3.0; } outF = a;", 3.0f },
		{ "float a = inF; version(desktop) { a = 2.0; } else { a = 3.0; } outF = a;", 2.0f },
		{ "float a = inF; version(desktop) { version(foo) { a = 2.0; } a = a + 1.0; } outF = a;", 6.0f },
	};
	for (const auto &c : cases)
	{
		ASSERT_TRUE(m_Compiler.Lower(c.m_Script)) << c.m_Script;
		const CCompilerIRExternalsDef	&externals = m_Compiler.m_IR->Externals();
		QwIROracle::COracle	oracle;
		oracle.m_Externals.resize(externals.Count());
		u32	out = kInvalidIndex;
		for (u32 e = 0; e < externals.Count(); ++e)
		{
			if (externals[e].m_Name == CStringId("inF"))
				oracle.m_Externals[e].fill(QwIROracle::R::Bits(5.0f));
			out = externals[e].m_Name == CStringId("outF") ? e : out;
		}
		ASSERT_NE(out, kInvalidIndex) << c.m_Script;
		oracle.Run(*m_Compiler.m_IR, *m_Compiler.m_IR->Function());
		EXPECT_EQ(QwIROracle::R::Float(oracle.m_Externals[out][0]), c.m_Out) << c.m_Script;
	}
	for (const char *script : { "outF = inF; version(foo) { outF = nothing; }", "outF = inF; version(desktop) { } else { outF = nothing; }" })
	{
		m_Compiler.m_Messages.Clear();
		EXPECT_FALSE(m_Compiler.Lower(script)) << script;
		EXPECT_TRUE(Reported(204)) << script;
	}
}

// A write never lowers a value's frequency: a per-particle value stored into a
// per-frame external is refused, since the store would reach one element only.
TEST_F(CompileScript, WritesIntoExternalsKeepTheirFrequency)
{
	EXPECT_FALSE(m_Compiler.Lower("inG = inF;"));
	EXPECT_TRUE(Reported(210));
	for (const char *text : { "inG = time * 2;", "outF = inG;", "outF = inF + dt;" })
	{
		m_Compiler.m_Messages.Clear();
		EXPECT_TRUE(m_Compiler.Lower(text)) << text;
	}
}

// Zeros keep their sign through every preset: a rewrite that made +0 of -0
// turns 1 / x from -inf into +inf (the oracle compares zero signs).
TEST_F(CompileScript, ZeroSignsKeptAtEveryPreset)
{
	const char	*const scripts[] =
	{
		"outF = 1.0 / ceil(-0.5);",
		"outF = 1.0 / ceil(clamp(inF, -0.9, -0.1));",
		"outF = sign(-(inG - inF));",
		"outF = 1.0 / -(inF + -1.0);",
		"outF = 1.0 / (inF + 0.0);",
		"outF = 1.0 / (inF - -0.0);",
		"outF = 1.0 / (inF * -1.0 + inF);",
		"outF = 1.0 / ((inF + inG) * -2.0);",
		"outF = 1.0 / ((inF + -1.0) * -4.0);",
		"outF = 1.0 / (clamp(inF, -1.0, -0.5) * 0.0);",
		"outF = 1.0 / min(-0.0, abs(inF));",
		"outF = 1.0 / min(0.0, max(inF, -0.0));",
		"outF = 1.0 / clamp(inF, -0.0, 1.0);",
		"outF = 1.0 / lerp(0.0, inF, inG);",
		"outF = 1.0 / lerp(0.0, 1.0, inF);",
		"outF = 1.0 / hadd(float3(inF, inF, 0.0));",
		"outF = 1.0 / dot(float3(-1.0, -1.0, -1.0), float3(0.0, 0.0, 0.0));",
	};
	for (const char *s : scripts)
	{
		SCOPED_TRACE(s);
		CompileAll(s);
	}
}

namespace
{
	// Random float scripts over the operators and functions whose rewrites can
	// change a zero's sign, a NaN or an infinity: sums, differences, products,
	// quotients and remainders, negation, the rounding and fraction functions,
	// abs, sign, saturate, roots and reciprocals, min, max, step, clamp, lerp,
	// select, dot and hadd, with signed zeros among the constants. Quotients
	// by the results turn zero signs into infinities.
	class CScriptGenerator
	{
	public:
		explicit CScriptGenerator(u32 seed) : m_Rng(seed) {}

		std::string	Script()
		{
			std::string	s;
			const u32	locals = Pick(3);
			for (u32 i = 0; i < locals; ++i)
				s += "float l" + std::to_string(i) + " = " + Expr(3, i) + ";\n";
			const u32	shape = Pick(6);
			const std::string	value = Expr(4, locals);
			if (shape == 0)
				s += "outF = 1.0 / (" + value + ");\n";
			else if (shape == 1)
				s += "outV = float3(" + value + ", " + Expr(2, locals) + ", 1.0 / (" + Expr(3, locals) + "));\n";
			else if (shape == 2)
				s += "outV = rcp(" + VExpr(3, locals) + ");\n";
			else if (shape == 3)
				s += "outV = " + VExpr(3, locals) + ";\n";
			else
				s += "outF = " + value + ";\n";
			return s;
		}

	private:
		std::mt19937	m_Rng;

		u32	Pick(u32 n) { return u32(m_Rng() % n); }

		std::string	Leaf(u32 locals)
		{
			static const char	*const kLeaves[] = { "inF", "inG", "dt", "inV.x", "inV.y", "float(inI)", "0.0", "-0.0", "1.0", "-1.0", "0.5", "-0.5", "2.0", "-4.0" };
			const u32	n = u32(sizeof(kLeaves) / sizeof(kLeaves[0]));
			const u32	k = Pick(n + locals);
			return k < n ? kLeaves[k] : "l" + std::to_string(k - n);
		}

		// float3 values: lane-wise operators and functions, products by a
		// scalar, swizzles, selects by a lane-wise comparison.
		std::string	VExpr(u32 depth, u32 locals)
		{
			static const char	*const kLeaves[] = { "inV", "velocity", "position", "float3(0.0, -0.0, 1.0)", "float3(-0.0)" };
			static const char	*const kUnary[] = { "abs", "sign", "floor", "ceil", "trunc", "frac", "saturate", "sqrt", "-" };
			static const char	*const kSwizzles[] = { ".zyx", ".yxz", ".xxy" };
			if (depth == 0 || Pick(4) == 0)
			{
				const u32	k = Pick(6);
				return k < 5 ? kLeaves[k] : "float3(" + Expr(1, locals) + ", " + Leaf(locals) + ", " + Leaf(locals) + ")";
			}
			const std::string	a = VExpr(depth - 1, locals);
			switch (Pick(9))
			{
			case 0:		return std::string(kUnary[Pick(9)]) + "(" + a + ")";
			case 1:		return std::string(Pick(2) == 0 ? "min(" : "max(") + a + ", " + VExpr(depth - 1, locals) + ")";
			case 2:		return "(" + a + " * " + Expr(depth - 1, locals) + ")";
			case 3:		return "(" + a + ")" + kSwizzles[Pick(3)];
			case 4:		return "lerp(" + a + ", " + VExpr(depth - 1, locals) + ", " + Expr(depth - 1, locals) + ")";
			case 5:		return "select(" + a + ", " + VExpr(depth - 1, locals) + ", " + VExpr(depth - 1, locals) + " < " + VExpr(depth - 1, locals) + ")";
			case 6:		return "clamp(" + a + ", " + VExpr(depth - 1, locals) + ", " + VExpr(depth - 1, locals) + ")";
			default:	return "(" + a + (Pick(3) == 0 ? " - " : (Pick(2) == 0 ? " + " : " * ")) + VExpr(depth - 1, locals) + ")";
			}
		}

		std::string	Expr(u32 depth, u32 locals)
		{
			if (depth == 0 || Pick(5) == 0)
				return Leaf(locals);
			const std::string	a = Expr(depth - 1, locals);
			static const char	*const kUnary[] = { "abs", "sign", "floor", "ceil", "round", "trunc", "frac", "fracSign", "saturate", "sqrt", "rcp", "rsqrt" };
			static const char	*const kBinary[] = { "min", "max", "step" };
			static const char	*const kInfix[] = { " + ", " - ", " * " };
			// Remainders by powers of two (exact quotients) and quotients only at
			// the end: regrouped quotients round differently, which a later
			// floor or frac could tell.
			static const char	*const kDivisors[] = { "2.0", "-0.5", "1.0", "-4.0", "0.0", "-0.0" };
			switch (Pick(13))
			{
			case 0:		return "-(" + a + ")";
			case 1:
			case 2:		return std::string(kUnary[Pick(12)]) + "(" + a + ")";
			case 3:		return std::string(kBinary[Pick(3)]) + "(" + a + ", " + Expr(depth - 1, locals) + ")";
			case 4:		return "clamp(" + a + ", " + Expr(depth - 1, locals) + ", " + Expr(depth - 1, locals) + ")";
			case 5:		return "lerp(" + a + ", " + Expr(depth - 1, locals) + ", " + Expr(depth - 1, locals) + ")";
			case 6:		return "select(" + a + ", " + Expr(depth - 1, locals) + ", " + Expr(depth - 1, locals) + " < " + Expr(depth - 1, locals) + ")";
			case 7:		return Pick(2) == 0 ? "dot(float3(" + a + ", " + Leaf(locals) + ", " + Leaf(locals) + "), inV)" : "dot(" + VExpr(depth - 1, locals) + ", " + VExpr(depth - 1, locals) + ")";
			case 8:		return Pick(2) == 0 ? "hadd(float3(" + a + ", " + Leaf(locals) + ", " + Leaf(locals) + "))" : "(" + VExpr(depth - 1, locals) + ").y";
			case 9:		return "(" + a + " % " + kDivisors[Pick(6)] + ")";
			default:	return "(" + a + kInfix[Pick(3)] + Expr(depth - 1, locals) + ")";
			}
		}
	};
}

// Random scripts at every preset: each optimised module gives what the
// unoptimised one gives bit for bit up to rounding, zero signs and infinities
// included, on signed zeros, infinities and exact random numbers. Rounds in
// which the unoptimised script meets a NaN are not compared: the value
// ranges take run-time values to be numbers. A fixed seed; the first script
// that differs is reported.
TEST_F(CompileScript, RandomScriptsKeepZeroSignsAndSpecialValuesAtEveryPreset)
{
	CScriptGenerator	generator(20261219);
	for (u32 n = 0; n < 300; ++n)
	{
		const std::string	script = generator.Script();
		SCOPED_TRACE(script);
		CompileAll(script.c_str(), true);
		if (HasFailure())
			break;
	}
}
