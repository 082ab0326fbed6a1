// The maths built-ins through the compiler: what is declared where, the
// trees their calls become, the keyword errors, and what the optimiser's
// hooks make of the calls that stay (rewrites that keep NaN and infinity
// outcomes, bit-reversal narrowing, ranges).
#include "scripts_harness.h"
#include "maths_script_gen.h"
#include "ps_scripts_maths.h"
#include "maths_internal.h"
#include "ps_scripts_effect.h"

#include "cp_ast_context.h"
#include "cp_builtin_expansions.h"
#include "cp_cpu_bindings.h"
#include "cp_intrinsic_signatures.h"
#include "cp_ir_function.h"
#include "cp_ir_function_editor.h"
#include "cp_ir_ops.h"
#include "cp_ir_ranges_builder.h"
#include "cp_value_types.h"
#include "cp_ast_nodes_basic.h"
#include "ge_coordinate_frame.h"
#include "hbo_color_space.h"

#include "ir_opt/ir_oracle.h"
#include "qw_failing_alloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

using namespace QwScriptsTest;
using namespace Flarewisp::ParticleScript;
using namespace Flarewisp::Compiler::IR;

namespace
{
	constexpr u32	kAllStages = 0x013FFu;

	class ScriptsMaths : public ::testing::Test
	{
	protected:
		static void	SetUpTestSuite() { ASSERT_TRUE(CScriptHarness::SetUpProcess()); }

		void	SetUp() override
		{
			ASSERT_TRUE(m_S.Init({ { DeclarationGroup_Maths, &DeclareMathsBuiltins } },
								 { { "inF", BaseType_Float }, { "inI", BaseType_Int }, { "inV", BaseType_Float3 }, { "inQ", BaseType_Quaternion },
								   { "inC", BaseType_Float4 }, { "outF", BaseType_Float }, { "outI", BaseType_Int }, { "outV", BaseType_Float3 },
								   { "outQ", BaseType_Quaternion }, { "outC", BaseType_Float4 } }));
			ASSERT_TRUE(m_S.m_SetupResult) << m_S.MessageText();
		}

		const SCompilerSymbol	*Find(const char *ns, const char *name) const
		{
			PCompilerSymbolRegistry	reg = ns == nullptr ? m_S.m_Env.m_RootRegistry : m_S.m_Env.m_RootRegistry->FindNamespace(CStringId(ns));
			if (reg == nullptr)
				return nullptr;
			const u32	slot = reg->FindSymbol(CStringId(name));
			return slot != kInvalidIndex ? &reg->GetSymbol(slot) : nullptr;
		}

		// The optimised module of a script (every stage), or null with a failure.
		PCompilerIR	Compile(const char *text)
		{
			if (!m_S.Lower(text))
			{
				ADD_FAILURE() << text << "\n" << m_S.MessageText();
				return PCompilerIR();
			}
			return m_S.Optimized(kAllStages);
		}

		static std::vector<std::string>	CallNames(const CCompilerIR &ir)
		{
			std::vector<std::string>	names;
			const CFunction	*fn = ir.Function().Get();
			for (u32 p = 0; fn != nullptr && p < fn->Count(); ++p)
			{
				const SOp_Generic	&op = fn->At(p);
				if (op.m_Opcode == Opcode_FunctionCall && op.m_SubOp < ir.ExternalFunctions().Count())
					names.push_back(ir.ExternalFunctions()[op.m_SubOp].m_Name.ToStringData());
			}
			return names;
		}
		static const SOp_Generic	*FirstCall(const CCompilerIR &ir, const char *name)
		{
			const CFunction	*fn = ir.Function().Get();
			for (u32 p = 0; fn != nullptr && p < fn->Count(); ++p)
			{
				const SOp_Generic	&op = fn->At(p);
				if (op.m_Opcode == Opcode_FunctionCall && op.m_SubOp < ir.ExternalFunctions().Count() &&
					ir.ExternalFunctions()[op.m_SubOp].m_Name == CStringId(name))
					return &op;
			}
			return nullptr;
		}
		static u32	Lane(const CCompilerIR &ir, CRegID reg, u32 lane = 0)
		{
			return reg.IsConstant() && reg.Index() < ir.ConstantCount() ? ir.Constants()[reg.Index()].m_Lanes[lane] : 0xDEADBEEFu;
		}
		static u32	CountOps(const CCompilerIR &ir, u32 opcode, u32 subOp = kInvalidIndex)
		{
			u32	n = 0;
			const CFunction	*fn = ir.Function().Get();
			for (u32 p = 0; fn != nullptr && p < fn->Count(); ++p)
				n += fn->At(p).m_Opcode == opcode && (subOp == kInvalidIndex || fn->At(p).m_SubOp == subOp) ? 1 : 0;
			return n;
		}

		CScriptHarness	m_S;
	};
}

// Where each function lives and how many overloads it has there.
TEST_F(ScriptsMaths, NamespacesAndOverloads)
{
	struct SRow { const char *m_Ns; const char *m_Name; u32 m_Count; };
	const SRow	rows[] =
	{
		{ nullptr, "rotate", 2 }, { "degrees", "rotate", 1 }, { "radians", "rotate", 2 },
		{ nullptr, "noise", 4 }, { "legacy", "noise", 4 }, { "fast", "noise", 4 }, { nullptr, "dnoise", 4 }, { "legacy", "dnoise", 4 }, { "fast", "dnoise", 0 },
		{ nullptr, "hblerp", 4 }, { nullptr, "rgb2hsv", 2 }, { nullptr, "safe_normalize", 4 }, { "fast", "safe_normalize", 4 },
		{ "accurate", "srgb2linear", 2 }, { "fast", "dxdT", 4 }, { nullptr, "reverse_bits32", 1 }, { "accurate", "blackbody", 1 },
	};
	for (const SRow &r : rows)
	{
		const SCompilerSymbol	*s = Find(r.m_Ns, r.m_Name);
		EXPECT_EQ(s != nullptr ? s->m_Overloads.Count() : 0u, r.m_Count) << (r.m_Ns != nullptr ? r.m_Ns : "") << "." << r.m_Name;
	}
	// Axis form first; the degrees namespace has only that one.
	EXPECT_EQ(Find(nullptr, "rotate")->m_Overloads[0].m_Params.Count(), 3u);
	EXPECT_EQ(Find(nullptr, "rotate")->m_Overloads[1].m_Params.Count(), 2u);
	EXPECT_EQ(Find(nullptr, "rotate")->m_Overloads[0].m_Params[1].m_Word, 0x40000060u);
	EXPECT_NE(std::string(Find("radians", "rotate")->m_Help).find("in radians"), std::string::npos);
	// safe_normalize: two defaults, eps by namespace.
	struct SEps { const char *m_Ns; u32 m_Bits; };
	for (const SEps &e : { SEps{ nullptr, 0x2B8CBCCCu }, SEps{ "accurate", 0x2B8CBCCCu }, SEps{ "fast", 0x322BCC77u } })
	{
		const SCompilerFunctionDecl	&d = Find(e.m_Ns, "safe_normalize")->m_Overloads[2];
		EXPECT_EQ(d.m_DefaultCount, 2u);
		const CCompilerASTNodeConstantBase	*c = static_cast<const CCompilerASTNodeConstantBase*>(d.m_Params[2].m_DefaultValue);
		ASSERT_NE(c, nullptr);
		u32	bits = 0;
		__builtin_memcpy(&bits, c->RawLanes(), 4);
		EXPECT_EQ(bits, e.m_Bits);
	}
	// A second declaration reuses "legacy" and keeps the first parse handlers.
	u32	legacyCount = 0;
	for (u32 i = 0; i < m_S.m_Env.m_RootRegistry->ChildIndexSlotCount(); ++i)
	{
		const CCompilerSymbolRegistry	*c = m_S.m_Env.m_RootRegistry->ChildAtIndexSlot(i);
		legacyCount += c != nullptr && c->Name() == CStringId("legacy") ? 1 : 0;
	}
	EXPECT_EQ(legacyCount, 1u);
	const SCompilerParserKeyword	*deg2rad = m_S.m_Env.FindKeyword(CStringView("deg2rad"));
	ASSERT_NE(deg2rad, nullptr);
	EXPECT_EQ(deg2rad->m_RequiresParenthesis, 1);
	EXPECT_TRUE(DeclareMathsBuiltins(m_S.m_Env));
	EXPECT_EQ(m_S.m_Env.FindKeyword(CStringView("deg2rad")), deg2rad);
	EXPECT_EQ(Find(nullptr, "rotate")->m_Overloads.Count(), 4u);		// overloads append; the namespace does not
}

// The link names of every overload that can stay a call.
TEST_F(ScriptsMaths, LinkNamesOfTheCallsThatStay)
{
	std::set<std::string>	functions;
	for (const char *ns : { "", "fast", "accurate", "degrees", "radians", "legacy" })
	{
		PCompilerSymbolRegistry	reg = *ns == 0 ? m_S.m_Env.m_RootRegistry : m_S.m_Env.m_RootRegistry->FindNamespace(CStringId(ns));
		ASSERT_NE(reg, nullptr) << ns;
		for (u32 i = 0; i < reg->SymbolIndexSlotCount(); ++i)
		{
			const SCompilerSymbol	*sym = reg->SymbolAtIndexSlot(i);
			for (u32 o = 0; sym != nullptr && o < sym->m_Overloads.Count(); ++o)
			{
				const std::string	full = (*ns != 0 ? std::string(ns) + "." : std::string()) + sym->m_Name.ToStringData();
				functions.insert("function " + std::string(LinkName(*m_S.m_Env.m_TypeLibrary, CStringView(), CStringView(full.c_str()), sym->m_Overloads[o]).Data()));
			}
		}
	}
	std::vector<std::string>	names =
	{
		"radians.rotate_float3_float3_float", "rotate_float3_orientation", "radians.rotate_float3_orientation", "orientation_mult_orientation_orientation",
		"orientation_invert_orientation", "orientation_axisSide_orientation", "orientation_axisUp_orientation", "orientation_axisForward_orientation",
		"orientation_slerp_orientation_orientation_float", "reverse_bits4_int", "reverse_bits8_int", "reverse_bits32_int", "hblerp_float4_float2",
		"hblerp_float4_float4_float2", "hblerp_float4_float4_float4_float2", "hblerp_float4_float4_float4_float4_float2", "morton_encode2_int2",
		"morton_encode3_int3", "morton_decode2_int", "morton_decode3_int", "blackbody_float", "accurate.blackbody_float", "fast.blackbody_float",
		"rgb2hsv_float3", "rgb2hsv_float4", "hsv2rgb_float3", "hsv2rgb_float4",
	};
	for (const char *prefix : { "noise_", "dnoise_", "legacy.noise_", "legacy.dnoise_", "fast.noise_" })
		for (const char *t : { "float", "float2", "float3", "float4" })
			names.push_back(std::string(prefix) + t);
	ASSERT_EQ(names.size(), 47u);
	for (const std::string &n : names)
		EXPECT_EQ(functions.count("function " + n), 1u) << n;
}

// Calls rebuilt in the tree: exact constants and the resolved call.
TEST_F(ScriptsMaths, ExpansionsGiveExactConstants)
{
	// rotate in degrees is radians.rotate of angle * 0x3C8EFA36: 90 folds to 0x3FC90FDC.
	for (const char *text : { "outV = rotate(inV, float3(0, inF, 1), 90);", "outV = degrees.rotate(inV, float3(0, inF, 1), 90);" })
	{
		PCompilerIR	ir = Compile(text);
		ASSERT_NE(ir, nullptr);
		EXPECT_EQ(CallNames(*ir), std::vector<std::string>{ "radians.rotate" }) << text;
		const SOp_Generic	*call = FirstCall(*ir, "radians.rotate");
		ASSERT_NE(call, nullptr);
		const SCompilerIRExternalFunction	&f = ir->ExternalFunctions()[call->m_SubOp];
		Compiler::SCPUBindingKey	key;
		Compiler::SExternalCallKey	k;
		k.m_Name = f.m_Name;
		k.m_Arguments = f.m_Arguments.View();
		ASSERT_TRUE(Compiler::MangleExternalFunctionName(key, k));
		EXPECT_STREQ(key.View().Data(), "radians.rotate_float3_float3_float");
		EXPECT_EQ(Lane(*ir, call->Operand(2)), 0x3FC90FDCu) << text;
	}
	// deg2rad and rad2deg multiply by their factor; nothing folds the pair here.
	struct SScale { const char *m_Text; u32 m_Bits; };
	for (const SScale &c : { SScale{ "outF = deg2rad(inF);", 0x3C8EFA36u }, SScale{ "outF = rad2deg(inF);", 0x42652EE0u } })
	{
		PCompilerIR	ir = Compile(c.m_Text);
		ASSERT_NE(ir, nullptr);
		const CFunction	&fn = *ir->Function();
		bool	found = false;
		for (u32 p = 0; p < fn.Count(); ++p)
			found = found || (fn.At(p).m_Opcode == Opcode_MathOp && fn.At(p).m_SubOp == SOp_MathOp::Mul && Lane(*ir, fn.At(p).Operand(1)) == c.m_Bits);
		EXPECT_TRUE(found) << c.m_Text;
	}
	// Expansions leave no call behind, and each typed to the right result.
	for (const char *text : { "outV = safe_normalize(inV);", "outV = fast.safe_normalize(inV, float3(1, 0, 0));", "outV = bias(inV, inV);",
							  "outC = srgb2linear(inC);", "outV = linear2srgb(inV);", "outV = fast.srgb2linear(inV);", "outC = fast.linear2srgb(inC);",
							  "outQ = orientation_nlerp(inQ, inQ, inF);", "outC = orientation_toQuaternion(inQ);", "outQ = orientation_fromQuaternion(inC);",
							  "outV = reflect(inV, float3(0, 1, 0));", "outF = randsign() + randsign(0.25) * 0;" })
	{
		if (std::string(text).find("randsign") != std::string::npos)
		{
			// rand is another group's: the call stays by name, unresolved here.
			EXPECT_FALSE(m_S.Lower(text));
			continue;
		}
		PCompilerIR	ir = Compile(text);
		ASSERT_NE(ir, nullptr) << text;
		EXPECT_TRUE(CallNames(*ir).empty()) << text;
	}
}

// srgb2linear on a float4 passes alpha through; 0.04045 takes the linear branch.
TEST_F(ScriptsMaths, SrgbKeepsAlphaAndLinearBranch)
{
	PCompilerIR	ir = Compile("outC = srgb2linear(float4(0.04045, 1, 0, 0.25));");
	ASSERT_NE(ir, nullptr);
	const CFunction	&fn = *ir->Function();
	CRegID	stored;
	for (u32 p = 0; p < fn.Count(); ++p)
		if (fn.At(p).m_Opcode == Opcode_StoreToExternal)
			stored = fn.At(p).Operand(0);
	ASSERT_TRUE(stored.IsConstant());
	EXPECT_EQ(AsFloat(Lane(*ir, stored, 0)), 0.04045f * AsFloat(0x3D9E8391u));
	EXPECT_EQ(Lane(*ir, stored, 2), 0u);
	EXPECT_EQ(Lane(*ir, stored, 3), AsBits(0.25f));
}

// Keyword and count errors: code, text, and the parser's 129 without "(".
TEST_F(ScriptsMaths, KeywordErrors)
{
	struct SCase { const char *m_Text; u32 m_Code; const char *m_Message; };
	const SCase	cases[] =
	{
		{ "outF = deg2rad(inF, inF);", 116, "syntax error: 'deg2rad' function expects 1 parameter, got 2" },
		{ "outF = dxdF();", 116, "syntax error: 'dxdF' function expects 1 parameter, got 0" },
		{ "outF = ixdt(inF, inF);", 116, "syntax error: 'ixdt' function expects 1 parameter, got 2." },
		{ "outF = dudv(inF);", 116, "syntax error: 'dudv' function expects 2 parameters, got 1." },
		{ "outF = randsel(inF);", 117, "syntax error: 'fast.randsel' function expects 2 or 3 parameters, got 1" },
		{ "outF = randsel(inF, inF, inF, inF);", 117, "syntax error: 'fast.randsel' function expects 2 or 3 parameters, got 4" },
		{ "outF = randsign(inF, inF);", 117, "syntax error: 'fast.randsign' function expects 0 or 1 parameters, got 2" },
		{ "outF = deg2rad 1;", 129, "syntax error: expecting '(' after 'deg2rad'" },
	};
	for (const SCase &c : cases)
	{
		EXPECT_FALSE(m_S.Type(c.m_Text)) << c.m_Text;
		const SCompilerMessage	*m = m_S.FindMessage(c.m_Code);
		ASSERT_NE(m, nullptr) << c.m_Text << "\n" << m_S.MessageText();
		EXPECT_NE(std::string(m->m_Text.Data()).find(c.m_Message), std::string::npos) << m->m_Text.Data();
	}
}

// Folds and rewrites that drop or cancel calls, under the rule that no
// rewrite changes a NaN or infinity outcome.
TEST_F(ScriptsMaths, RotationRewritesFollowTheNaNRule)
{
	struct SCase { const char *m_Text; bool m_CallStays; };
	const SCase	cases[] =
	{
		{ "outV = radians.rotate(inV, float3(0, 1, 0), 6.2831855);", false },	// a whole turn about a fixed axis
		{ "outV = radians.rotate(inV, float3(0, 1, 0), 0);", false },
		{ "outV = radians.rotate(inV, float3(0, 1, 0), 6.283186);", true },		// 1.0000001 turns
		{ "outV = radians.rotate(inV, float3(0, 1, 0), 3.1415927);", true },
		{ "outV = rotate(inV, float3(0, 1, 0), 360);", true },					// 360 x 0x3C8EFA36 is 6.283186
		{ "outV = radians.rotate(inV, inV, 6.2831855);", true },				// a run-time axis may be zero
		{ "outV = radians.rotate(inV, float3(0, 0, 0), 6.2831855);", true },
		{ "outV = radians.rotate(inV, float3(0, 1, 0), 1.0 / 0.0);", true },		// an infinite angle gives NaN
		{ "outV = rotate(inV, orientation_fromQuaternion(float4(0, 0, 0, 1)));", false },		// the identity
		{ "outV = radians.rotate(radians.rotate(inV, float3(0, 1, 0), 0.5), float3(0, 1, 0), -0.5);", false },
		{ "outV = radians.rotate(radians.rotate(inV, float3(0, 1, 0), 0.5), float3(0, -1, 0), 0.5);", false },
		{ "outV = radians.rotate(radians.rotate(inV, float3(0, 1, 0), 0.5), float3(0, 1, 0), 0.5);", true },
		{ "outV = radians.rotate(radians.rotate(inV, float3(0, 2, 0), 0.5), float3(0, 2, 0), -0.5);", true },	// not a rotation
		{ "outV = radians.rotate(radians.rotate(inV, inV, inF), inV, -inF);", true },
		{ "outV = rotate(rotate(inV, orientation_fromQuaternion(float4(0, 0.6, 0, 0.8))), orientation_invert(orientation_fromQuaternion(float4(0, 0.6, 0, 0.8))));", false },
		{ "outV = rotate(radians.rotate(inV, orientation_fromQuaternion(float4(0, 0.6, 0, 0.8))), orientation_invert(orientation_fromQuaternion(float4(0, 0.6, 0, 0.8))));", false },
		{ "outV = rotate(rotate(inV, inQ), orientation_invert(inQ));", true },		// a run-time q need not be a unit one
		{ "outQ = orientation_invert(orientation_invert(inQ));", true },			// a zero q gives NaN
		{ "outQ = orientation_mult(orientation_invert(inQ), inQ);", true },
		{ "outC = rgb2hsv(hsv2rgb(inC));", true },								// not the identity off its domain
		{ "outV = rotate(float3(inF, 0, 0), inQ);", true },						// an infinite lane gives NaN
		{ "outV = rotate(float3(0, 0, 0), inQ);", false },						// zero, NaN for a non-finite q
		{ "outV = radians.rotate(float3(0, 0, 0), inV, inF);", false },
	};
	for (const SCase &c : cases)
	{
		PCompilerIR	ir = Compile(c.m_Text);
		ASSERT_NE(ir, nullptr) << c.m_Text;
		const std::vector<std::string>	calls = CallNames(*ir);
		const bool	stays = std::count(calls.begin(), calls.end(), "radians.rotate") + std::count(calls.begin(), calls.end(), "rotate") +
							std::count(calls.begin(), calls.end(), "orientation_invert") + std::count(calls.begin(), calls.end(), "orientation_mult") +
							std::count(calls.begin(), calls.end(), "rgb2hsv") + std::count(calls.begin(), calls.end(), "orientation_axisSide") != 0;
		EXPECT_EQ(stays, c.m_CallStays) << c.m_Text;
		// Where the call went, a non-finite input still gives NaN: the kept
		// vector passes through x + splat(hadd(x - x)).
		if (!c.m_CallStays)
		{
			EXPECT_GE(CountOps(*ir, Opcode_MathFunc1, SOp_MathFunc::HAdd), 1u) << c.m_Text;
		}
	}
	// rotate(v, -axis, -angle) is rotate(v, axis, angle), value for value.
	PCompilerIR	ir = Compile("outV = radians.rotate(inV, -inV, -inF);");
	ASSERT_NE(ir, nullptr);
	const SOp_Generic	*call = FirstCall(*ir, "radians.rotate");
	ASSERT_NE(call, nullptr);
	EXPECT_EQ(CountOps(*ir, Opcode_MathOp, SOp_MathOp::Neg), 0u);
}

// A fixed vector along one axis becomes the rotated frame axis, scaled, plus
// +0 (the rotation never gives -0 where the vector is zero); only for an
// orientation proven finite, since an infinite lane of q gives other lanes.
TEST_F(ScriptsMaths, RotationOfAFixedAxisVector)
{
	struct SCase { ECoordinateFrame m_Frame; const char *m_Text; const char *m_Axis; u32 m_Mul; u32 m_Add; };
	const SCase	cases[] =
	{
		{ ECoordinateFrame(0), "outV = rotate(float3(0, 0, 2), orientation_slerp(inQ, inQ, inF));", "orientation_axisForward", 1, 1 },
		{ ECoordinateFrame(0), "outV = rotate(float3(0, 0, 1), orientation_slerp(inQ, inQ, inF));", "orientation_axisForward", 0, 1 },
		{ ECoordinateFrame(0), "outV = rotate(float3(-3, 0, 0), orientation_slerp(inQ, inQ, inF));", "orientation_axisSide", 1, 1 },
		{ ECoordinateFrame(1), "outV = rotate(float3(0, 1, 0), orientation_slerp(inQ, inQ, inF));", "orientation_axisForward", 1, 1 },	// x (-1, -1, -1)
		{ ECoordinateFrame(0), "outV = rotate(float3(0.5, 3, 0), orientation_slerp(inQ, inQ, inF));", "rotate", 0, 0 },
		{ ECoordinateFrame(0), "outV = rotate(float3(0, 0, 2), inQ);", "rotate", 0, 0 },			// inQ may hold infinities
	};
	const ECoordinateFrame	saved = CCoordinateFrame::GlobalFrame();
	for (const SCase &c : cases)
	{
		CCoordinateFrame::SetGlobalFrame(c.m_Frame);
		PCompilerIR	ir = Compile(c.m_Text);
		ASSERT_NE(ir, nullptr);
		const std::vector<std::string>	calls = CallNames(*ir);
		EXPECT_EQ(calls.back(), c.m_Axis) << c.m_Text;
		EXPECT_EQ(calls.size(), std::string(c.m_Text).find("slerp") != std::string::npos ? 2u : 1u) << c.m_Text;
		EXPECT_EQ(CountOps(*ir, Opcode_MathOp, SOp_MathOp::Mul), c.m_Mul) << c.m_Text;
		EXPECT_EQ(CountOps(*ir, Opcode_MathOp, SOp_MathOp::Add), c.m_Add) << c.m_Text;
	}
	CCoordinateFrame::SetGlobalFrame(saved);
}

// Bit reversals only shifted right narrow to fewer bits; counts the VM would
// take modulo 32 leave the call alone.
TEST_F(ScriptsMaths, ReverseBitsNarrowing)
{
	struct SCase { const char *m_Text; const char *m_Call; s32 m_Shift; };
	const SCase	cases[] =
	{
		{ "outI = (reverse_bits32(inI) >> 24) & 0xFF;", "reverse_bits8", 0 },
		{ "outI = (reverse_bits32(inI) >> 28) & 0xF;", "reverse_bits4", 0 },
		{ "outI = reverse_bits8(inI) >> 5;", "reverse_bits4", 1 },
		{ "outI = (reverse_bits32(inI) >> 16) & 0xFFFF;", "reverse_bits32", 16 },	// no 16-bit reversal
		{ "outI = (reverse_bits32(inI) >> 24) & 0x1FF;", "reverse_bits32", 24 },	// keeps a copy of the sign bit
		{ "outI = reverse_bits32(inI) >> 24;", "reverse_bits32", 24 },
		{ "outI = reverse_bits32(inI) >> 40;", "reverse_bits32", 40 },			// the VM shifts by 8
		{ "outI = ((reverse_bits32(inI) >> 24) & 0xFF) + reverse_bits32(inI);", "reverse_bits32", 24 },
	};
	for (const SCase &c : cases)
	{
		PCompilerIR	ir = Compile(c.m_Text);
		ASSERT_NE(ir, nullptr) << c.m_Text;
		EXPECT_EQ(CallNames(*ir).front(), c.m_Call) << c.m_Text;
		const CFunction	&fn = *ir->Function();
		for (u32 p = 0; p < fn.Count(); ++p)
		{
			const SOp_Generic	&op = fn.At(p);
			if (op.m_Opcode == Opcode_MathOp && (op.m_SubOp == SOp_MathOp::Shr || op.m_SubOp == SOp_MathOp::Slr))
			{
				EXPECT_EQ(s32(Lane(*ir, op.Operand(1))), c.m_Shift) << c.m_Text;
			}
		}
	}
}

// The range hooks: black-body bounds and HSV lanes.
TEST_F(ScriptsMaths, RangeHooks)
{
	float	lo[3], hi[3], peak[3];
	MathsBlackbody(1000.0f, lo);
	MathsBlackbody(10000.0f, hi);
	MathsBlackbody(AsFloat(kBlackbodyPeakTemperatureBits), peak);
	EXPECT_NEAR(peak[1], AsFloat(kBlackbodyPeakGreenBits), 1.0e-5f);
	EXPECT_NEAR(std::sqrt(lo[0] * lo[0] + lo[1] * lo[1] + lo[2] * lo[2]), 1.0f, 1.0e-6f);
	MathsFastBlackbody(AsFloat(kFastBlackbodyPeakTemperatureBits), peak);
	EXPECT_NEAR(peak[1], AsFloat(kFastBlackbodyPeakGreenBits), 1.0e-4f);
	float	fast[3];
	MathsFastBlackbody(20000.0f, fast);
	EXPECT_NEAR(fast[0], 0.3785f, 1.0e-3f);

	struct SCase { const char *m_Text; u32 m_Lane; float m_Min, m_Max; };
	const SCase	cases[] =
	{
		{ "outV = blackbody(clamp(inF, 1000, 10000));", 1, std::min(lo[1], hi[1]), AsFloat(kBlackbodyPeakGreenBits) },
		{ "outV = rgb2hsv(float3(clamp(inF, 0.2, 0.5), clamp(inF, 0.1, 0.9), clamp(inF, 0, 0.3)));", 2, 0.2f, 0.9f },
		{ "outV = rgb2hsv(float3(clamp(inF, 0.2, 0.5), clamp(inF, 0.1, 0.9), clamp(inF, 0, 0.3)));", 0, 0.0f, 1.0f },
	};
	for (const SCase &c : cases)
	{
		ASSERT_TRUE(m_S.Lower(c.m_Text)) << m_S.MessageText();
		CCompilerMessageStream		messages;
		CCompilerIRFunctionEditor	editor(&messages);
		ASSERT_TRUE(editor.Begin(m_S.m_IR.Get(), m_S.m_IR->Function()));
		CCompilerIRRangesBuilder	ranges(&editor);
		ASSERT_TRUE(ranges.Analyze(SIROptimizerOptions()));
		const CFunction	&fn = *m_S.m_IR->Function();
		const SValueRange	*r = nullptr;
		for (u32 p = 0; p < fn.Count(); ++p)
			if (fn.At(p).m_Opcode == Opcode_FunctionCall)
				ranges.GetRange(fn.At(p).m_Result, r);
		ASSERT_NE(r, nullptr);
		EXPECT_NEAR(r->MinFloat(c.m_Lane), c.m_Min, 1.0e-6f) << c.m_Text;
		EXPECT_NEAR(r->MaxFloat(c.m_Lane), c.m_Max, 1.0e-6f) << c.m_Text;
	}
}

// The noise derivative: four signatures, noise of floatN to dnoise of floatN.
TEST(ScriptsMathsSignatures, NoiseRegistersFourSignatures)
{
	Compiler::ClearIntrinsicSignatures();
	ASSERT_TRUE(RegisterNoiseSignatures());
	EXPECT_EQ(Compiler::IntrinsicSignatureCount(), 4u);
	for (s32 t = BaseType_Float; t <= BaseType_Float4; ++t)
	{
		const Compiler::SIntrinsicSignature	*s = Compiler::FindIntrinsicSignature(0, CStringId("noise").Id(), BaseType_Float, TStridedMemoryView<const s32>(&t, 1));
		ASSERT_NE(s, nullptr) << t;
		ASSERT_EQ(s->m_Derivatives.Count(), 1u);
		EXPECT_EQ(s->m_Derivatives[0].m_Name, CStringId("dnoise").Id());
		EXPECT_EQ(s->m_Derivatives[0].m_ResultType, t);
		EXPECT_EQ(s->m_GradientForm, 1);
	}
	ASSERT_TRUE(RegisterNoiseSignatures());		// equal signatures are found, not added
	EXPECT_EQ(Compiler::IntrinsicSignatureCount(), 4u);
	Compiler::ClearIntrinsicSignatures();
}
// The expansions' values, folded from constant arguments.
TEST_F(ScriptsMaths, ExpansionValues)
{
	struct SCase { const char *m_Text; std::array<float, 4> m_Expected; u32 m_Lanes; };
	const float	third = std::cbrt(0.3f);
	const SCase	cases[] =
	{
		{ "outF = bias(0.3, 0.5);", { third }, 1 },
		{ "outF = bias(0.3, 0);", { 0.3f }, 1 },
		{ "outV = safe_normalize(float3(3, 4, 0));", { 0.6f, 0.8f, 0.0f }, 3 },
		{ "outV = safe_normalize(float3(0, 0, 0), float3(7, 7, 7));", { 7.0f, 7.0f, 7.0f }, 3 },
		{ "outV = safe_normalize(float3(1.0e-9, 0, 0), float3(7, 7, 7));", { 1.0f, 0.0f, 0.0f }, 3 },			// eps 1e-12
		{ "outV = fast.safe_normalize(float3(1.0e-9, 0, 0), float3(7, 7, 7));", { 7.0f, 7.0f, 7.0f }, 3 },	// eps 1e-8
		{ "outV = srgb2linear(float3(0.5, 1, 0.02));", { 0.21404114f, 1.0f, 0.02f * 0.07739938f }, 3 },
		{ "outV = linear2srgb(float3(0.21404114, 1, 0.001));", { 0.5f, 1.0f, 0.01292f }, 3 },
		{ "outV = fast.srgb2linear(float3(0.5, 0.5, 0.5));", { 0.5f * (0.5f * (0.5f * 0.30530602f + 0.6821711f) + 0.012522878f) }, 1 },
		{ "outC = fast.linear2srgb(float4(1, 1, 1, 0.75));", { 0.5851224f + 0.78314036f - 0.36826274f, 1.0f, 1.0f, 0.75f }, 4 },
		{ "outV = reflect(float3(1, -1, 0), float3(0, 1, 0));", { 1.0f, 1.0f, 0.0f }, 3 },
		// Opposite hemispheres: a is flipped before the blend.
		{ "outC = orientation_toQuaternion(orientation_nlerp(orientation_fromQuaternion(float4(0, 0, 0, 1)), orientation_fromQuaternion(float4(0, 0, 0, -1)), 0.5));",
		  { 0.0f, 0.0f, 0.0f, -1.0f }, 4 },
		// A blend below 1e-16 in squared length is the zero quaternion.
		{ "outC = orientation_toQuaternion(orientation_nlerp(orientation_fromQuaternion(float4(1.0e-9, 0, 0, 0)), orientation_fromQuaternion(float4(1.0e-9, 0, 0, 0)), 0.5));",
		  { 0.0f, 0.0f, 0.0f, 0.0f }, 4 },
	};
	for (const SCase &c : cases)
	{
		PCompilerIR	ir = Compile(c.m_Text);
		ASSERT_NE(ir, nullptr) << c.m_Text;
		const CFunction	&fn = *ir->Function();
		CRegID	stored;
		for (u32 p = 0; p < fn.Count(); ++p)
			if (fn.At(p).m_Opcode == Opcode_StoreToExternal)
				stored = fn.At(p).Operand(0);
		ASSERT_TRUE(stored.IsConstant()) << c.m_Text;
		for (u32 l = 0; l < c.m_Lanes; ++l)
			EXPECT_NEAR(AsFloat(Lane(*ir, stored, l)), c.m_Expected[l], 2.0e-4f * std::fmax(1.0f, std::fabs(c.m_Expected[l]))) << c.m_Text << " lane " << l;
	}
}

namespace
{
	typedef std::array<u32, 4>	SLanes4;
	typedef std::array<float, 4>	SF4;

	SF4		ToF(const SLanes4 &l) { return { AsFloat(l[0]), AsFloat(l[1]), AsFloat(l[2]), AsFloat(l[3]) }; }
	SLanes4	ToL(const SF4 &f) { return { AsBits(f[0]), AsBits(f[1]), AsBits(f[2]), AsBits(f[3]) }; }
	SF4		Cross(const SF4 &a, const SF4 &b) { return { a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0.0f }; }

	// Stand-ins of the CPU implementations, by their formulas.
	SF4		RotateAxis(const SF4 &v, const SF4 &k, float theta)
	{
		const float	c = std::cos(theta), s = std::sin(theta), d = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
		const SF4	x = Cross(k, v);
		SF4	r;
		for (u32 i = 0; i < 3; ++i)
			r[i] = v[i] * c + x[i] * s + k[i] * d * (1.0f - c);
		r[3] = 0.0f;
		return r;
	}
	SF4		RotateQ(const SF4 &v, const SF4 &q)
	{
		SF4	t = Cross(q, v);
		for (float &x : t)
			x *= 2.0f;
		const SF4	u = Cross(q, t);
		return { v[0] + q[3] * t[0] + u[0], v[1] + q[3] * t[1] + u[1], v[2] + q[3] * t[2] + u[2], 0.0f };
	}
	SF4		Mult(const SF4 &a, const SF4 &b)
	{
		return { a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
				 a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2] };
	}
	SF4		Invert(const SF4 &q)
	{
		const float	n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
		return { -q[0] / n, -q[1] / n, -q[2] / n, q[3] / n };
	}
	// The frame's axis e (0 X, 1 Y, 2 Z) rotated by q: a column of its matrix.
	SF4		Axis(const SF4 &q, u32 e)
	{
		const float	x = q[0], y = q[1], z = q[2], w = q[3];
		switch (e)
		{
		case 0:		return { 2.0f * (0.5f - (y * y + z * z)), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w), 0.0f };
		case 1:		return { 2.0f * (x * y - z * w), 2.0f * (0.5f - (x * x + z * z)), 2.0f * (y * z + x * w), 0.0f };
		default:	return { 2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 2.0f * (0.5f - (x * x + y * y)), 0.0f };
		}
	}

	bool	SameFloat(u32 x, u32 y)
	{
		const float	a = AsFloat(x), b = AsFloat(y);
		if (x == y || (std::isnan(a) && std::isnan(b)))
			return true;
		if (std::isnan(a) || std::isnan(b) || std::isinf(a) || std::isinf(b) || (a == 0.0f && b == 0.0f))
			return false;
		return std::fabs(a - b) <= 1.0e-5f * std::fmax(1.0f, std::fmax(std::fabs(a), std::fabs(b)));
	}
}

namespace
{
	// The CPU implementations' formulas for the calls the rewrites relate,
	// under the interpreter. slerp stands in as a finite unit orientation, as
	// its declared range [-1, 1] promises.
	void	AddNatives(QwIROracle::COracle &o)
	{
		typedef std::vector<SLanes4>	A;
		o.m_Natives[CStringId("radians.rotate").Id()] = [](const A &a) { return ToL(a.size() == 3 ? RotateAxis(ToF(a[0]), ToF(a[1]), AsFloat(a[2][0])) : RotateQ(ToF(a[0]), ToF(a[1]))); };
		o.m_Natives[CStringId("rotate").Id()] = [](const A &a) { return ToL(RotateQ(ToF(a[0]), ToF(a[1]))); };
		o.m_Natives[CStringId("orientation_mult").Id()] = [](const A &a) { return ToL(Mult(ToF(a[0]), ToF(a[1]))); };
		o.m_Natives[CStringId("orientation_invert").Id()] = [](const A &a) { return ToL(Invert(ToF(a[0]))); };
		o.m_Natives[CStringId("orientation_axisSide").Id()] = [](const A &a) { return ToL(Axis(ToF(a[0]), 0)); };
		o.m_Natives[CStringId("orientation_axisUp").Id()] = [](const A &a) { return ToL(Axis(ToF(a[0]), 1)); };
		o.m_Natives[CStringId("orientation_axisForward").Id()] = [](const A &a) { return ToL(Axis(ToF(a[0]), 2)); };
		o.m_Natives[CStringId("orientation_slerp").Id()] = [](const A &a)
		{
			// At the ends of the cursor the end orientations, as the fold has it.
			const float	t = AsFloat(a[2][0]);
			const SF4	q = ToF(t == 1.0f ? a[1] : a[0]);
			bool	finite = true;
			for (float x : q)
				finite = finite && std::isfinite(x);
			return finite ? ToL(q) : ToL({ 0.0f, 0.0f, 0.0f, 1.0f });
		};
		for (u32 width : { 4u, 8u, 32u })
		{
			const std::string	name = "reverse_bits" + std::to_string(width);
			o.m_Natives[CStringId(name.c_str()).Id()] = [width](const A &a)
			{
				u32	r = 0;
				for (u32 b = 0; b < width; ++b)
					r |= ((a[0][0] >> b) & 1u) << (width - 1 - b);
				return SLanes4{ r, r, r, r };
			};
		}
		auto	colour = [](CFloat4 (*convert)(const CFloat4 &))
		{
			return [convert](const A &a)
			{
				const SF4		f = ToF(a[0]);
				const CFloat4	c = convert(CFloat4(f[0], f[1], f[2], f[3]));
				return ToL({ c[0], c[1], c[2], c[3] });
			};
		};
		for (const char *name : { "blackbody", "accurate.blackbody", "fast.blackbody" })
		{
			const bool	fast = name[0] == 'f';
			o.m_Natives[CStringId(name).Id()] = [fast](const A &a)
			{
				float	rgb[3];
				(fast ? &MathsFastBlackbody : &MathsBlackbody)(AsFloat(a[0][0]), rgb);
				return ToL({ rgb[0], rgb[1], rgb[2], 0.0f });
			};
		}
		// Any function within its declared [-1, 1] will do for noise (of the
		// first lane: the others of a narrower argument are not its value).
		o.m_Natives[CStringId("noise").Id()] = [](const A &a)
		{
			const float	n = std::sin(AsFloat(a[0][0]));
			return ToL({ n, n, n, n });
		};
		o.m_Natives[CStringId("rgb2hsv").Id()] = colour(&ColorSpace::RGBToHSV);
		o.m_Natives[CStringId("hsv2rgb").Id()] = colour(&ColorSpace::HSVToRGB);
	}

	const std::vector<u32>	kSpecials = { 0x00000000u, 0x80000000u, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x3F800000u, 0xC0200000u, 0x3EFFFFFFu,
										  0x453B8000u, 0x12345678u, 0xFFFFFFFFu };

	// Runs the lowered and the optimised module on the same inputs; false
	// (with a failure) at the first stored lane that differs.
	// `loose`: only the classes of outcome are compared (see the random
	// scripts): a NaN or infinite lane of the optimised run must be one in the
	// lowered run too, an infinity of the same sign; a lowered NaN lane may
	// hold anything.
	bool	SameOutcomes(const CCompilerIR &before, const CCompilerIR &after, const char *text, bool loose = false)
	{
		const u32	count = before.Externals().Count();
		for (u32 round = 0; round < kSpecials.size() * 4; ++round)
		{
			QwIROracle::COracle	x, y;
			AddNatives(x);
			AddNatives(y);
			x.m_Externals.resize(count);
			for (u32 e = 0; e < count; ++e)
				for (u32 l = 0; l < 4; ++l)
					x.m_Externals[e][l] = kSpecials[(round * (l + 1) + e + l * 3) % kSpecials.size()];
			y.m_Externals = x.m_Externals;
			x.Run(before, *before.Function());
			y.Run(after, *after.Function());
			if (x.m_Unsupported || y.m_Unsupported)
			{
				ADD_FAILURE() << "unsupported instruction: " << text;
				return false;
			}
			for (u32 e = 0; e < count; ++e)
			{
				const s32	type = before.Externals()[e].m_Type;
				for (u32 l = 0; l < Compiler::DimensionOf(type); ++l)
				{
					const u32	p = x.m_Externals[e][l], q = y.m_Externals[e][l];
					const bool	isFloat = Compiler::IsFloatType(type);
					const float	a = AsFloat(p), b = AsFloat(q);
					const bool	sameClass = std::isnan(a) || (!std::isnan(b) && (std::isinf(a) || std::isinf(b) ? a == b : true));
					const bool	same = isFloat ? (loose ? sameClass : SameFloat(p, q)) : p == q;
					if (!same)
					{
						ADD_FAILURE() << text << "\n external " << before.Externals()[e].m_Name.ToStringData() << " lane " << l << " round " << round << ": "
									  << AsFloat(x.m_Externals[e][l]) << " vs " << AsFloat(y.m_Externals[e][l]);
						return false;
					}
				}
			}
		}
		return true;
	}
}

// Each rewritten program computes what the unrewritten one computes, run by
// the reference interpreter over signed zeros, infinities, NaN and plain
// values, with the CPU implementations' formulas for the calls.
TEST_F(ScriptsMaths, RewrittenProgramsKeepEveryOutcome)
{
	const char	*const scripts[] =
	{
		"outV = radians.rotate(inV, float3(0, 1, 0), 6.2831855);",
		"outV = radians.rotate(inV, float3(0, 1, 0), 0);",
		"outV = radians.rotate(radians.rotate(inV, float3(0, 1, 0), 0.5), float3(0, 1, 0), -0.5);",
		"outV = radians.rotate(inV, -inV, -inF);",
		"outV = rotate(inV, orientation_fromQuaternion(float4(0, 0, 0, 1)));",
		"outV = rotate(rotate(inV, orientation_fromQuaternion(float4(0, 0.6, 0, 0.8))), orientation_invert(orientation_fromQuaternion(float4(0, 0.6, 0, 0.8))));",
		"outV = rotate(radians.rotate(inV, orientation_fromQuaternion(float4(0, 0.6, 0, 0.8))), orientation_invert(orientation_fromQuaternion(float4(0, 0.6, 0, 0.8))));",
		"outV = rotate(float3(0, 0, 2), orientation_slerp(inQ, inQ, inF));",
		"outV = rotate(float3(-3, 0, 0), orientation_slerp(inQ, inQ, inF));",
		"outV = rotate(float3(0, 0, 2), inQ);",
		"outV = rotate(float3(0, 0, 0), inQ);",
		"outV = radians.rotate(float3(0, 0, 0), inV, inF);",
		"outQ = orientation_mult(orientation_fromQuaternion(float4(0, 0, 0, 1)), inQ);",
		"outQ = orientation_mult(inQ, orientation_fromQuaternion(float4(0, 0, 0, 1)));",
		"outI = (reverse_bits32(inI) >> 24) & 0xFF;",
		"outI = (reverse_bits32(inI) >> 28) & 0xF;",
		"outI = reverse_bits8(inI) >> 5;",
		"outI = (reverse_bits32(inI) >> 24) & 0x1FF;",
		"outI = reverse_bits32(inI) >> 40;",
	};
	for (const char *text : scripts)
	{
		PCompilerIR	after = Compile(text);
		ASSERT_NE(after, nullptr) << text;
		SameOutcomes(*m_S.m_IR, *after, text);
	}
}

// The build hooks check their own argument count (the compiler always passes
// one node per parameter, so only a direct call meets these).
TEST_F(ScriptsMaths, BuildHookCountErrors)
{
	struct SCase { FCompilerCallBuilder m_Hook; u32 m_Args; u32 m_Code; const char *m_Text; };
	const SCase	cases[] =
	{
		{ &_ExpandMathsRotateDegrees, 2, 116, "syntax error: 'rotate' function expects 3 parameters, got 2" },
		{ &_ExpandMathsOrientationNlerp, 4, 116, "syntax error: 'orientation_nlerp' function expects 3 parameters, got 4" },
		{ &_ExpandMathsOrientationToQuaternion, 2, 116, "syntax error: 'orientation_toQuaternion' function expects 1 parameters, got 2" },
		{ &_ExpandMathsReflect, 1, 116, "syntax error: 'reflect' function expects 2 parameters, got 1" },
		{ &_ExpandMathsFastBias, 3, 116, "syntax error: 'fast.bias' function expects 2 parameters, got 3" },
		{ &_ExpandMathsFastDxdT, 2, 117, "syntax error: 'fast.dxdT' function expects 1 parameter, got 2" },
		{ &_ExpandMathsFastSrgbToLinear, 2, 116, "syntax error: 'fast.srgb2linear' function expects 1 parameter, got 2" },
		{ &_ExpandMathsSafeNormalize, 4, 118, "syntax error: 'safe_normalize' function expects 1, 2, or 3 parameters, got 4" },
		{ &_ExpandMathsFastSafeNormalize, 0, 118, "syntax error: 'fast.safe_normalize' function expects 1, 2, or 3 parameters, got 0" },
	};
	for (const SCase &c : cases)
	{
		CCompilerASTContext	context;
		context.SetTypeLibrary(m_S.m_Env.m_TypeLibrary);
		std::vector<CCompilerASTNode*>	args;
		for (u32 i = 0; i < c.m_Args; ++i)
			args.push_back(Compiler::CreateFloatConstant(&context, SCompilerLocation(), 1.0f));
		SCompilerASTSymbolDomains	domains;
		EXPECT_EQ(c.m_Hook(&context, SCompilerLocation(), nullptr, CStringId(), nullptr, TMemoryView<CCompilerASTNode* const>(args.data(), u32(args.size())), domains), nullptr);
		ASSERT_EQ(context.Count(), 1u) << c.m_Text;
		EXPECT_EQ(context[0].m_Code, c.m_Code) << c.m_Text;
		EXPECT_STREQ(context[0].m_Text.Data(), c.m_Text);
	}
}

// The axes of the effect's own orientation are the effect's axis functions;
// the forward one is the frame's third axis, which points backward.
TEST(ScriptsMathsWithEffect, AxesOfTheEffectOrientation)
{
	ASSERT_TRUE(CScriptHarness::SetUpProcess());
	CScriptHarness	s;
	ASSERT_TRUE(s.Init({ { DeclarationGroup_Maths, &DeclareMathsBuiltins }, { DeclarationGroup_Effect, &DeclareEffectBuiltins } },
					   { { "outV", BaseType_Float3 } }));
	struct SCase { const char *m_Text; const char *m_Call; };
	for (const SCase &c : { SCase{ "outV = orientation_axisForward(effect.orientation());", "effect.axisBackward" },
							SCase{ "outV = orientation_axisSide(effect.orientation());", "effect.axisSide" },
							SCase{ "outV = orientation_axisUp(effect.orientation());", "effect.axisUp" } })
	{
		ASSERT_TRUE(s.Lower(c.m_Text)) << s.MessageText();
		PCompilerIR	ir = s.Optimized(kAllStages);
		ASSERT_NE(ir, nullptr);
		std::vector<std::string>	calls;
		const CFunction	&fn = *ir->Function();
		for (u32 p = 0; p < fn.Count(); ++p)
			if (fn.At(p).m_Opcode == Opcode_FunctionCall)
				calls.push_back(ir->ExternalFunctions()[fn.At(p).m_SubOp].m_Name.ToStringData());
		EXPECT_EQ(calls, std::vector<std::string>{ c.m_Call }) << c.m_Text;
	}
}

// Without the compiler's "fast", "accurate", "degrees" and "radians" the
// group declares nothing and fails.
TEST(ScriptsMathsSetUp, NeedsTheCompilerNamespaces)
{
	SCompilerEnvironment	env;
	env.m_TypeLibrary = CCompilerTypeLibrary::Create();
	env.m_RootRegistry = CCompilerSymbolRegistry::Create();
	ASSERT_NE(env.m_RootRegistry, nullptr);
	EXPECT_FALSE(DeclareMathsBuiltins(env));
	EXPECT_EQ(env.m_RootRegistry->SymbolCount(), 0u);
	EXPECT_EQ(env.m_RootRegistry->FindNamespace(CStringId("legacy")), nullptr);
	EXPECT_EQ(env.FindKeyword(CStringView("deg2rad")), nullptr);
}

// An allocation that fails anywhere in the group makes it answer false,
// without crashing or leaking (the allocator checks at exit).
TEST(ScriptsMathsSetUp, FailedAllocationsFailTheGroup)
{
	ASSERT_TRUE(CScriptHarness::SetUpProcess());
	bool	succeeded = false;
	u32		failedRuns = 0;
	for (u32 n = 0; n < 20000 && !succeeded; n += n < 24 ? 1 : 29)
	{
		CScriptHarness	s;
		ASSERT_TRUE(s.Init({}));
		bool	ok = false;
		u32		failures = 0;
		{
			CScopedFailingAlloc	failing(n);
			ok = DeclareMathsBuiltins(s.m_Env);
			failures = CScopedFailingAlloc::Failures();
		}
		if (failures != 0)
		{
			EXPECT_FALSE(ok) << n;
			++failedRuns;
		}
		succeeded = failures == 0 && ok;
	}
	EXPECT_TRUE(succeeded);
	EXPECT_GT(failedRuns, 3u);		// the group does allocate along the way
}

// Over random well-typed scripts mixing the built-ins, the rule itself: no
// rewrite turns a lane into NaN or an infinity that the lowered program does
// not give. (A fixed sample: a whole turn of 6.2831855 is 1.7e-7 short of the
// identity, so a zero lane it leaves could meet an infinity downstream where
// the call's tiny value would not.) Finite values are not compared here (the sample meets discontinuous
// conversions and huge angles, where rounding decides), nor lanes NaN in the
// lowered program: the fixed-axis rotation trusts the declared ranges of
// orientation results, which bound the non-NaN values. The value-range stage
// is left out, as its own rule lets it change NaN lanes.
TEST_F(ScriptsMaths, RandomScriptsKeepEveryOutcome)
{
	std::mt19937	rng(77);
	u32	compared = 0;
	for (u32 i = 0; i < 300; ++i)
	{
		const std::string	text = "outV = " + MathsExpression(rng, 'v', 4) + "; outF = " + MathsExpression(rng, 'f', 3) + "; outQ = " +
								   MathsExpression(rng, 'q', 3) + "; outI = " + MathsExpression(rng, 'i', 3) + ";";
		if (!m_S.Lower(text.c_str()))
			continue;
		PCompilerIR	after = m_S.Optimized(kAllStages & ~u32(SIROptimizerOptions::Switch_VRP));
		ASSERT_NE(after, nullptr);
		if (!SameOutcomes(*m_S.m_IR, *after, text.c_str(), true))
			break;
		++compared;
	}
	EXPECT_GT(compared, 250u);
}

// The sRGB curves are built from these exact floats, nothing rounded.
TEST_F(ScriptsMaths, SrgbConstantsAreBitExact)
{
	struct SCase { const char *m_Text; std::vector<u32> m_Bits; };
	const SCase	cases[] =
	{
		{ "outV = srgb2linear(inV);", { 0x3D6147AEu, 0x3F72A76Fu, 0x4019999Au, 0x3D9E8391u, 0x3D25AEE6u } },
		{ "outV = linear2srgb(inV);", { 0x3ED55555u, 0x3F870A3Du, 0x3D6147AEu, 0x414EB852u, 0x3B4D2E1Cu } },
		{ "outV = fast.srgb2linear(inV);", { 0x3E9C5112u, 0x3F2EA2C4u, 0x3C4D2CC2u } },
		{ "outV = fast.linear2srgb(inV);", { 0x3F15CA95u, 0x3F487BE3u, 0xBEBC8CEFu } },
	};
	for (const SCase &c : cases)
	{
		ASSERT_TRUE(m_S.Lower(c.m_Text)) << m_S.MessageText();
		std::set<u32>	used;
		const CCompilerIR	&ir = *m_S.m_IR;
		const CFunction	&fn = *ir.Function();
		for (u32 p = 0; p < fn.Count(); ++p)
			for (u32 i = 0; i < fn.At(p).OperandCount(); ++i)
				if (fn.At(p).Operand(i).IsConstant())
					used.insert(Lane(ir, fn.At(p).Operand(i)));
		for (u32 bits : c.m_Bits)
			EXPECT_EQ(used.count(bits), 1u) << c.m_Text << " " << std::hex << bits;
	}
}

// randsel and randsign call the script's rand by name with two arguments:
// without the random group it is an unresolved symbol.
TEST_F(ScriptsMaths, RandomChoicesCallRandByName)
{
	for (const char *text : { "outF = randsel(inF, 2.0);", "outF = randsign(0.25);" })
	{
		EXPECT_FALSE(m_S.Type(text));
		const SCompilerMessage	*m = m_S.FindMessage(204);
		ASSERT_NE(m, nullptr) << m_S.MessageText();
		EXPECT_NE(std::string(m->m_Text.Data()).find("unresolved symbol: \"rand(2)\""), std::string::npos) << m->m_Text.Data();
	}
}
