// The debug namespace: compile-time checks (messages, codes, levels, the
// graph node's text, stripping), draw folding and stripping, the drawValue
// overloads with their defaults.
#include "scripts_harness.h"
#include "ps_test_scope.h"
#include "ps_nodegraph_annotation.h"
#include "ps_scripts_debug.h"

#include "cp_ir_function.h"
#include "cp_ir_optimizer_stats.h"

#include <gtest/gtest.h>

using namespace QwScriptsTest;
using namespace QwParticlesTest;
using namespace Flarewisp::ParticleScript;

namespace
{
	constexpr u32	kAll = 0x003FFu;		// every stage, user debug code kept
	// Differs from kAll by one added bit, so two rows with the same script and different switches
	// show the effect of stripping alone.
	constexpr u32	kStrip = kAll | SIROptimizerOptions::Switch_NoUserDebug;

	// One harness serves all scripts of a test, each Lower giving it a new IR. p, v and w are
	// inputs unknown at compile time, so a condition on p can't be folded.
	class ScriptsDebug : public ::testing::Test
	{
	protected:
		static void	SetUpTestSuite() { ASSERT_TRUE(CScriptHarness::SetUpProcess()); }
		void	SetUp() override
		{
			ASSERT_TRUE(m_S.Init({ { DeclarationGroup_Debug, &DeclareDebugBuiltins } },
								 { { "p", BaseType_Float }, { "v", BaseType_Float3 }, { "w", BaseType_Float3 }, { "outI", BaseType_Int } }));
			ASSERT_TRUE(m_S.m_SetupResult);
		}
		CScriptHarness	m_S;
	};

	TEST_F(ScriptsDebug, CompileTimeChecks)
	{
		// Each expected message is written as code, level and text, with level 0 for info, 1 for
		// warning and 2 for error.
		struct SCase { const char *m_Script; u32 m_Switches; std::vector<std::string> m_Messages; u32 m_CallsLeft; };
		// The second argument replaces the default code, as 1234 does for the warning. A check
		// leaves a call only when its condition is unknown at compile time and user debug code is
		// kept; one that has reported is removed like one that passed.
		const SCase	cases[] =
		{
			{ "debug.info(true);", kAll, { "2600 0 Compile-time info" }, 0 },
			{ "debug.warning(true, 1234);", kAll, { "1234 1 Compile-time warning" }, 0 },
			{ "debug.error(true);", kAll, { "600 2 Compile-time error" }, 0 },
			{ "debug.info(false);", kAll, {}, 0 },
			{ "debug.assert(true);", kAll, {}, 0 },
			{ "debug.assert(false);", kAll, { "601 2 Compile-time assertion failed" }, 0 },
			{ "debug.error(p > 0.0);", kAll, {}, 1 },				// decided at run time
			{ "debug.error(p > 0.0);", kStrip, {}, 0 },
			{ "debug.error(true);", kStrip, {}, 0 },				// stripped before checked
		};
		for (const SCase &c : cases)
		{
			// Lowering succeeds even for debug.error(true), because the condition is only
			// evaluated when the optimizer runs.
			ASSERT_TRUE(m_S.Lower(c.m_Script)) << c.m_Script << "\n" << m_S.MessageText();
			const PCompilerIR	ir = m_S.Optimized(c.m_Switches);
			ASSERT_NE(ir, nullptr);
			EXPECT_EQ(ModuleMessages(*ir), c.m_Messages) << c.m_Script;
			EXPECT_EQ(CallNames(*ir).size(), c.m_CallsLeft) << c.m_Script;
		}
	}

	TEST_F(ScriptsDebug, CheckNodeMessage)
	{
		// Declared before the file and the node, so it outlives both.
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		CScratchFile	file;
		const PParticleNodeDebugCheck	node = file.New<CParticleNodeDebugCheck>();
		ASSERT_NE(node, nullptr);
		node->m_Type = IParticleScene::DebugCheck_Error;
		struct SCase { const char *m_Message; const char *m_Expected; };
		// The node's text replaces only the default text: code 600 and level 2 stay. An empty
		// message falls back to the default.
		const SCase	cases[] = { { "Speed out of range", "600 2 Speed out of range" }, { "", "600 2 Compile-time error" } };
		for (const SCase &c : cases)
		{
			node->m_Message = CStringUnicode::FromUTF8(c.m_Message);
			// Each case lowers again to get a call without an origin from the case before. The
			// origin is stored as a plain integer, so the cast to CBaseObject fixes which address
			// is recorded.
			ASSERT_TRUE(m_S.Lower("debug.error(true);"));
			// The front end attaches the graph node to what it emits.
			for (u32 p : CallPositions(*m_S.m_IR))
				m_S.m_IR->Function()->At(p).m_Location.m_Origins.PushBack(u64(uintptr_t(static_cast<CBaseObject*>(node.Get()))));
			// The optimizer must run after the origin is attached, since that is when the message
			// is produced.
			const PCompilerIR	ir = m_S.Optimized(kAll);
			EXPECT_EQ(ModuleMessages(*ir), std::vector<std::string>{ c.m_Expected });
		}
	}

	TEST_F(ScriptsDebug, DrawsFoldAndStrip)
	{
		struct SCase { const char *m_Script; u32 m_Switches; u32 m_CallsLeft; };
		// A draw disappears when its condition is known to be false, when a line starts and ends
		// in the same register, or when user debug code is stripped, whatever its condition. The
		// drawLine rows also store the result, so a removed call must still leave a value for
		// outI.
		const SCase	cases[] =
		{
			{ "debug.drawValue(false, 1, v);", kAll, 0 },
			{ "debug.drawValue(p > 0.0, 1, v);", kAll, 1 },
			{ "debug.drawValue(true, p, v);", kStrip, 0 },
			{ "outI = debug.drawLine(false, v, w);", kAll, 0 },
			{ "outI = debug.drawLine(true, v, v);", kAll, 0 },		// one register for start and end
			{ "outI = debug.drawLine(true, v, w);", kAll, 1 },
			{ "outI = debug.drawLine(true, v, w);", kStrip, 0 },
		};
		for (const SCase &c : cases)
		{
			ASSERT_TRUE(m_S.Lower(c.m_Script)) << c.m_Script << "\n" << m_S.MessageText();
			EXPECT_EQ(CallNames(*m_S.Optimized(c.m_Switches)).size(), c.m_CallsLeft) << c.m_Script;
		}
	}

	TEST_F(ScriptsDebug, DrawValueOverloadAndDefaults)
	{
		// The types of the three written arguments select the overload. The condition depends on
		// p, and the call is examined before optimization.
		ASSERT_TRUE(m_S.Lower("debug.drawValue(p > 0.0, int3(1, 2, 3), v);")) << m_S.MessageText();
		const std::vector<u32>	calls = CallPositions(*m_S.m_IR);
		ASSERT_EQ(calls.size(), 1u);
		const Compiler::IR::SOp_Generic	&call = m_S.m_IR->Function()->At(calls[0]);
		const SCompilerIRExternalFunction	&f = m_S.m_IR->ExternalFunctions()[call.m_SubOp];
		// The parameter type names are joined to the function's name to show which overload was
		// chosen.
		std::string	link = "debug.drawValue";
		for (const SCompilerIRExternalArg &a : f.m_Arguments)
			link += std::string("_") + a.m_TypeName.ToStringData();
		EXPECT_EQ(link, "debug.drawValue_bool_int3_float3_float_float4_float2_int_SceneCtx");
		// Three written arguments, four filled-in defaults and the scene context make eight
		// operands.
		ASSERT_EQ(call.OperandCount(), 8u);
		const u32	one = AsBits(1.0f);
		struct SDefault { u32 m_Operand; u32 m_Lanes; u32 m_Value; };
		// Operands 3 to 6 hold the defaults: 1.0, four lanes of 1.0, two zeros and the integer 1.
		// The last is an integer, so it is compared as 1 and not as the bits of 1.0.
		const SDefault	defaults[] = { { 3, 1, one }, { 4, 4, one }, { 5, 2, 0 }, { 6, 1, 1 } };
		for (const SDefault &d : defaults)
		{
			const Compiler::IR::CRegID	r = call.Operand(d.m_Operand);
			ASSERT_TRUE(r.IsConstant()) << d.m_Operand;
			for (u32 l = 0; l < d.m_Lanes; ++l)
				EXPECT_EQ(m_S.m_IR->Constants()[r.Index()].m_Lanes[l], d.m_Value) << d.m_Operand << " lane " << l;
		}
		// The alignment argument takes the alignMode constants.
		ASSERT_TRUE(m_S.Lower("debug.drawValue(true, p, v, 2.0, float4(1, 0, 0, 1), float2(0, 1), alignMode.right);")) << m_S.MessageText();
		// The second Lower gave the harness another IR, so positions and registers have to be
		// looked up again.
		const std::vector<u32>	aligned = CallPositions(*m_S.m_IR);
		ASSERT_EQ(aligned.size(), 1u);
		const Compiler::IR::CRegID	align = m_S.m_IR->Function()->At(aligned[0]).Operand(6);
		ASSERT_TRUE(align.IsConstant());
		// alignMode.right arrives as 2, which can't be confused with the default of 1.
		EXPECT_EQ(m_S.m_IR->Constants()[align.Index()].m_Lanes[0], 2u);
		// Every debug overload is stage-bound.
		const SCompilerSymbol	&sym = m_S.m_Env.m_RootRegistry->FindNamespace(CStringId("debug"))->GetSymbol(
			m_S.m_Env.m_RootRegistry->FindNamespace(CStringId("debug"))->FindSymbol(CStringId("drawValue")));
		ASSERT_EQ(sym.m_Overloads.Count(), 8u);
		// Five parameters may be left out, the context among them, which agrees with eight
		// operands for three written arguments.
		EXPECT_EQ(sym.m_Overloads[2].m_DefaultCount, 5u);
		EXPECT_EQ(sym.m_Overloads[2].m_CallFlags, u32(Property_StageBound));
	}
}
