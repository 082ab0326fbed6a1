// The front end's build scope: optimiser options, stage timing, message
// prefixes, the per-build sampler cache, and the introspection counting.
#include "ps_nodegraph_frontend_scope.h"
#include "ps_test_scope.h"

#include "cp_ir_function_editor.h"
#include "cp_ir_function.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace
{
	using namespace Flarewisp;
	using namespace Flarewisp::Compiler::IR;
	using namespace QwParticlesTest;

	// Exercises a build scope that Begin opens and End closes: in between it turns build options
	// into optimiser switches, times stages, prefixes messages and hands out samplers. The first
	// tests drive a scope directly and read back what it left in the caller's stats, message
	// stream and IR. The introspection tests share a fixture that builds a small function by hand
	// and appends a query and a store of its result; they then either count the query's cone or
	// let the collapse turn the query into a constant. Stage times are read after End, since the
	// last stage is still running until then.
	TEST(FrontendScope, OptimizerOptionsTakeOneBitPerSwitch)
	{
		// A pointer to member lets one loop flip each switch by itself. A bit of 0 marks a switch
		// that must leave m_Switches at zero when it is the only one on.
		struct SCase { bool SEffectBuildOptions::*m_Switch; u32 m_Bit; };
		const SCase	cases[] =
		{
			{ &SEffectBuildOptions::m_SamCfl, 0x10000 },			{ &SEffectBuildOptions::m_InlAttr, 0 },
			{ &SEffectBuildOptions::m_NoUserDebug, 0x1000 },		{ &SEffectBuildOptions::m_ResOpt, 0 },
			{ &SEffectBuildOptions::m_ResDre, 0 },					{ &SEffectBuildOptions::m_InsLsf, 0x001 },
			{ &SEffectBuildOptions::m_InsCpr, 0x002 },				{ &SEffectBuildOptions::m_InsCfl, 0x004 },
			{ &SEffectBuildOptions::m_InsCflAggressive, 0x008 },	{ &SEffectBuildOptions::m_InsCse, 0x010 },
			{ &SEffectBuildOptions::m_InsDre, 0x020 },				{ &SEffectBuildOptions::m_InsIcb, 0x040 },
			{ &SEffectBuildOptions::m_InsVrp, 0x080 },				{ &SEffectBuildOptions::m_InsDce, 0x100 },
			{ &SEffectBuildOptions::m_InsDceAggressive, 0x200 },
		};
		// The baseline clears the whole table and the two options outside it, so the result does
		// not depend on the defaults; a switch left on would add its bit to every case.
		SEffectBuildOptions	off;
		for (const SCase &c : cases)
			off.*c.m_Switch = false;
		off.m_Determinism = false;
		off.m_InsFcmpUlps = 0;
		for (const SCase &c : cases)
		{
			SEffectBuildOptions	o = off;
			o.*c.m_Switch = true;
			SIROptimizerOptions	out;
			// A junk value shows that the call writes m_Spare itself and does not rely on a fresh
			// output.
			out.m_Spare = 77;
			Nodegraph::MakeOptimizerOptions(out, o, nullptr);
			// Compares the whole word rather than masking it, so a switch that drags in another
			// one fails: m_InsCflAggressive alone must give 0x008, without the 0x004 of m_InsCfl.
			EXPECT_EQ(out.m_Switches, c.m_Bit);
			EXPECT_EQ(out.m_Spare, 0u);
		}
		SEffectBuildOptions	o = off;
		o.m_Determinism = true;
		o.m_InsFcmpUlps = 5;
		Nodegraph::CFrontendOutput	output;
		SIROptimizerOptions			out;
		Nodegraph::MakeOptimizerOptions(out, o, &output);
		EXPECT_EQ(out.m_Setting, 1u);
		EXPECT_EQ(out.m_FloatTolerance, 5u);
		EXPECT_EQ(out.m_Output, &output);

		// The scope answers from its own copy and its own output.
		Nodegraph::CFrontendBuildScope	scope;
		CCompilerMessageStream			messages;
		SDescriptorBuildArgs			args;
		args.m_BuildOptions = o;
		scope.Begin(&messages, &args, &output, nullptr);
		args.m_BuildOptions.m_InsFcmpUlps = 9;	// the copy does not follow
		SIROptimizerOptions	fromScope;
		scope.MakeOptimizerOptions(fromScope);
		EXPECT_EQ(fromScope.m_FloatTolerance, 5u);
		EXPECT_EQ(fromScope.m_Output, &output);
		scope.End();
	}

	TEST(FrontendScope, StageTimesAreAssignedAndSummed)
	{
		Nodegraph::SFrontendStats		stats;
		stats.m_StageTimes[3] = 100.0f;	// cleared by Begin
		CCompilerMessageStream			messages;
		Nodegraph::CFrontendBuildScope	scope;
		scope.Begin(&messages, nullptr, nullptr, &stats);
		EXPECT_EQ(scope.Stage(), Nodegraph::kFrontendStageNone);
		EXPECT_EQ(stats.m_StageTimes[3], 0.0f);
		scope.SetStage(9);
		std::this_thread::sleep_for(std::chrono::milliseconds(30));
		scope.SetStage(14);
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
		scope.SetStage(9);		// runs again, briefly: keeps the later time
		scope.End();
		EXPECT_EQ(scope.Stage(), 9u);
		EXPECT_GT(stats.m_StageTimes[14], 0.0f);
		// The first run of stage 9 slept for at least 30 ms, so a time under 25 ms can only be
		// that of the second run; adding the runs or keeping the first would both exceed the
		// bound.
		EXPECT_LT(stats.m_StageTimes[9], 0.025f);
		float	sum = 0.0f;
		for (float t : stats.m_StageTimes)
			sum += t;
		// Exact equality of floats holds only if the total is formed like the loop above, from the
		// stored times and in index order, as float addition depends on the order. The total is
		// thus not the elapsed time: the replaced 30 ms of stage 9 are not in it.
		EXPECT_EQ(stats.m_TotalTime, sum);
		EXPECT_EQ(stats.m_StageTimes[0], 0.0f);
	}

	TEST(FrontendScope, ReportsNameTheGraphAndTheStage)
	{
		// Declared first so that it is destroyed last, after the graph and the scratch file.
		CParticlesScope	libs;
		ASSERT_TRUE(libs.m_Ok);
		CScratchFile		file;
		PParticleNodeGraph	graph = file.New<CParticleNodeGraph>();
		ASSERT_NE(graph, nullptr);
		graph->m_CustomName = CStringUnicode::FromAscii("G\xc3\xa9");
		// Finds the stage by name, so the test survives a reordering of the table;
		// kFrontendStageNone stands for not found.
		u32	diagnostics = Nodegraph::kFrontendStageNone;
		for (u32 i = 0; i < Nodegraph::kFrontendStageCount; ++i)
			diagnostics = strcmp(Nodegraph::FrontendStageName(i), "diagnostics") == 0 ? i : diagnostics;
		ASSERT_NE(diagnostics, Nodegraph::kFrontendStageNone);

		SEffectBuildOptions	options;
		// Code 1500 gets level 2, so the ReportWarning below must come out at that level, while
		// 2001 has no entry here and must stay at 0.
		ASSERT_TRUE(options.m_MessageLevels.SetCodeLevel(1500, 2));
		CCompilerMessageStream	messages;
		messages.SetLevels(&options.m_MessageLevels);
		Nodegraph::CFrontendBuildScope	scope;
		SDescriptorBuildArgs	args;
		args.m_Graph = graph.Get();
		args.m_BuildOptions = options;
		scope.Begin(&messages, &args, nullptr, nullptr);
		scope.SetStage(diagnostics);
		scope.ReportWarning(1500, CCompilerMessageStream::EmptyLocation(), "odd value");
		scope.ReportInfo(2001, CCompilerMessageStream::EmptyLocation(), "note");
		// A second scope on the same stream, opened while the first is still open. It has no args
		// and so no graph, and its message must lack the graph part: the prefix belongs to the
		// scope, not to the stream.
		Nodegraph::CFrontendBuildScope	bare;
		bare.Begin(&messages, nullptr, nullptr, nullptr);
		bare.SetStage(diagnostics);
		bare.ReportError(7, CCompilerMessageStream::EmptyLocation(), "broken");
		bare.End();
		scope.End();

		ASSERT_EQ(messages.Count(), 3u);
		const std::string	prefix = std::string("[Frontend, ") + Nodegraph::FrontendStageName(diagnostics) + " stage] : ";
		// Units above 127 print as '?' (FromAscii made one unit per byte).
		EXPECT_STREQ(messages[0].m_Text.Data(), ("[Graph \"G??\"]" + prefix + "odd value").c_str());
		EXPECT_EQ(messages[0].m_Level, 2) << "the build options' per-code level";
		EXPECT_EQ(messages[1].m_Level, 0);
		EXPECT_STREQ(messages[2].m_Text.Data(), (prefix + "broken").c_str());
		EXPECT_EQ(messages[2].m_Code, 7u);
		EXPECT_TRUE(messages.HasErrors());
	}

	TEST(FrontendScope, OneSamplerPerCodeAndPath)
	{
		Nodegraph::CFrontendBuildScope	scope;
		CCompilerMessageStream			messages;
		scope.Begin(&messages, nullptr, nullptr, nullptr);
		const CString	a = CString::Format("a.qwb");
		const CString	b = CString::Format("b.qwb");
		for (u32 code = 14; code <= 23; ++code)
		{
			CParticleSamplerCPU	*s = scope.FindOrCreateSampler(code, a);
			ASSERT_NE(s, nullptr) << code;
			// The path is built anew here, so a match shows that the key is the text and not the
			// string object.
			EXPECT_EQ(scope.FindOrCreateSampler(code, CString::Format("a.qwb")), s) << code;
			EXPECT_NE(scope.FindOrCreateSampler(code, b), s) << code;
		}
		// Ten codes, 14 to 23, with two paths each; the repeated requests added nothing.
		EXPECT_EQ(scope.SamplerCount(), 20u);
		EXPECT_NE(scope.FindOrCreateSampler(14, a), scope.FindOrCreateSampler(15, a));
		// An empty path is a key too. Two nulls would also compare equal, but the count of 21
		// below shows that one sampler was added.
		EXPECT_EQ(scope.FindOrCreateSampler(14, CString()), scope.FindOrCreateSampler(14, CString()));
		// 13 and 24 lie just outside the accepted range; a refused code must not leave an entry
		// behind either.
		for (u32 code : { 0u, 13u, 24u, 26u, 0xFFFFFFFFu })
			EXPECT_EQ(scope.FindOrCreateSampler(code, a), nullptr) << code;
		EXPECT_EQ(scope.SamplerCount(), 21u);

		// Kept IRs let go of the samplers before End releases them.
		PCompilerIR	ir = CCompilerIR::Create();
		ASSERT_NE(ir, nullptr);
		const u32	held = ir->Externals().AddExternal();
		const u32	other = ir->Externals().AddExternal();
		const u32	none = ir->Externals().AddExternal();
		ASSERT_NE(none, kInvalidIndex);
		// The external holds the address as a plain integer, which keeps nothing alive and would
		// dangle after End. The pair (16, b) already exists from the loop, so this request only
		// looks it up.
		ir->Externals()[held].m_Value = u64(reinterpret_cast<uintptr_t>(scope.FindOrCreateSampler(16, b)));
		// Not the address of a sampler of this scope, so the detach must leave it alone.
		ir->Externals()[other].m_Value = 0x1234;
		scope.DetachSamplers(*ir);
		EXPECT_EQ(ir->Externals()[held].m_Value, 0u);
		EXPECT_EQ(ir->Externals()[other].m_Value, 0x1234u);
		EXPECT_EQ(ir->Externals()[none].m_Value, 0u);
		scope.End();
		EXPECT_EQ(scope.SamplerCount(), 0u);
	}

	// A module with a hand-built function whose last instruction stores the
	// answer of one query, so the answer can be read back as a constant.
	class CIntrospection : public ::testing::Test
	{
	protected:
		static CRegID	VR(u32 i, s32 type) { return CRegID::Make(i, RegClass_Normal, type); }

		PCompilerIR					m_IR = CCompilerIR::Create();
		PFunction					m_Fn = CFunction::Create();
		CCompilerMessageStream		m_Messages;
		Nodegraph::CFrontendBuildScope	m_Scope;
		SEffectBuildOptions			m_Options;
		SDescriptorBuildArgs		m_Args;
		u32							m_Out = kInvalidIndex;
		u32							m_Call = kInvalidIndex;

		void	SetUp() override
		{
			ASSERT_NE(m_IR, nullptr);
			m_Fn->SetSignature(CStringId("main"), 0);
			m_IR->SetFunction(m_Fn);
			m_Out = m_IR->Externals().AddExternal();
			m_IR->Externals()[m_Out].m_Name = CStringId("out");
			m_IR->Externals()[m_Out].m_Type = BaseType_Int;
			m_IR->Externals()[m_Out].m_Size = 4;
			m_IR->Externals()[m_Out].m_MetaType = 2;
			SCompilerIRExternalFunction	f;
			f.m_Name = CStringId("f");
			f.m_ReturnType = BaseType_Float;
			m_Call = m_IR->AddExternalFunction(f);
			m_Options.SetMode(0);	// no optimiser stage: the answer stays where it was put
			// This is a copy, so SetMode has to come first; Begin in turn copies the args'
			// options, so they must be complete before it.
			m_Args.m_BuildOptions = m_Options;
			m_Scope.Begin(&m_Messages, &m_Args, nullptr, nullptr);
			m_Scope.SetStage(0);
		}
		void	TearDown() override { m_Scope.End(); }

		CRegID	Const(float v) { return m_IR->FindOrAddConstant(BaseType_Float, &v, 4); }
		// The meaning of subOp depends on the opcode: 0 is add and 2 is multiply for a MathOp, a
		// call takes the function's index, and a Debug instruction carries the whole query word in
		// it.
		SOp_Generic	&Append(u32 opcode, CRegID result, std::initializer_list<CRegID> operands, u32 subOp = kInvalidIndex)
		{
			const u32	pos = m_Fn->AppendInstruction(opcode, SCompilerLocation());
			SOp_Generic	&op = m_Fn->At(pos);
			op.m_Result = result;
			op.m_SubOp = subOp;
			for (const CRegID &r : operands)
				op.AppendOperand(r);
			return op;
		}
		// The callee is named twice, by its index in the IR and by its name id.
		SOp_Generic	&Call(CRegID result, std::initializer_list<CRegID> operands)
		{
			SOp_Generic	&op = Append(Opcode_FunctionCall, result, operands, m_Call);
			op.m_NameWord = CStringId("f").Id();
			return op;
		}
		// The value stored by the last instruction after the collapse.
		s32		Answer()
		{
			// Relies on the store still being last after the collapse, with the query's register
			// replaced by a constant.
			const SOp_Generic	&store = m_Fn->At(m_Fn->Count() - 1);
			EXPECT_EQ(store.m_Opcode, u32(Opcode_StoreToExternal));
			const CRegID	value = store.Operand(0);
			EXPECT_EQ(value.Class(), u32(RegClass_Constant));
			s32	v = -1;
			memcpy(&v, m_IR->Constants()[value.Index()].m_Lanes, 4);
			return v;
		}
		// The queried value is the operand of the Debug instruction. Register 90 is kept for query
		// results, so a second query in the same function needs the first one wiped.
		void	StoreQuery(CRegID value, u32 query)
		{
			Append(Opcode_Debug, VR(90, BaseType_Int), { value }, query);
			SOp_Generic	&store = Append(Opcode_StoreToExternal, CRegID(), { VR(90, BaseType_Int) });
			store.m_ExternalIndex = m_Out;
		}
	};

	// Packs the opcode into bits 0 to 7, the sub-operation plus one from bit 8 and the top byte
	// from bit 24. The plus one leaves 0 free for "none given": Query(Opcode_MathOp, 3) asks for
	// sub-operation 2, the multiply.
	u32	Query(u32 opcode, u32 subOpPlusOne = 0, u32 top = 0) { return opcode | (subOpPlusOne << 8) | (top << 24); }

	TEST_F(CIntrospection, CountsTheConeOfTheQueriedValue)
	{
		// v0 = f(1); v1 = v0 + v0; v2 = v1 * v0; v3 = f(v2); v4 = v3 + 2 (outside the cone of v3)
		Call(VR(0, BaseType_Float), { Const(1.0f) });
		Append(Opcode_MathOp, VR(1, BaseType_Float), { VR(0, BaseType_Float), VR(0, BaseType_Float) }, 0);
		Append(Opcode_MathOp, VR(2, BaseType_Float), { VR(1, BaseType_Float), VR(0, BaseType_Float) }, 2);
		Call(VR(3, BaseType_Float), { VR(2, BaseType_Float) });
		Append(Opcode_MathOp, VR(4, BaseType_Float), { VR(3, BaseType_Float), Const(2.0f) }, 0);
		struct SCase { u32 m_Query; CRegID m_Value; s32 m_Count; };
		// The cone of v3 is v3, v2, v1 and v0: two calls, one add, one multiply. Starting from v4
		// brings in its own add, hence 2.
		const SCase	cases[] =
		{
			{ Query(Opcode_FunctionCall), VR(3, BaseType_Float), 2 },		// v0 feeds three operands, counted once
			{ Query(Opcode_MathOp, 1), VR(3, BaseType_Float), 1 },			// add
			{ Query(Opcode_MathOp, 3), VR(3, BaseType_Float), 1 },			// mul
			{ Query(Opcode_MathOp, 1), VR(4, BaseType_Float), 2 },
			{ Query(Opcode_MathOp, 0), VR(3, BaseType_Float), 0 },			// no sub-operation: never matches
			{ Query(Opcode_FunctionCall, 0, 1), VR(3, BaseType_Float), 0 },	// top byte set
			{ Query(65), VR(3, BaseType_Float), 0 },
			{ Query(87), VR(3, BaseType_Float), 0 },
			{ Query(Opcode_FunctionCall), VR(0, BaseType_Float), 1 },
			{ Query(Opcode_Debug), VR(0, BaseType_Float), 1 },				// the query itself is in its cone
		};
		for (const SCase &c : cases)
		{
			// One query and its store at a time; the earlier ones are NOPs.
			CCompilerIRFunctionEditor	editor(&m_Messages);
			StoreQuery(c.m_Value, c.m_Query);
			// Begun only after the query and its store are appended, so that the editor starts
			// from the complete function.
			ASSERT_TRUE(editor.Begin(m_IR.Get(), m_Fn));
			TArray<u8>	visited;
			// One mark per instruction, zeroed for each case. Without marks, the paths from v3
			// would reach the call of v0 three times and give 4 calls instead of 2.
			ASSERT_TRUE(visited.Resize(m_Fn->Count()));
			for (u8 &v : visited)
				v = 0;
			const u32	position = m_Fn->Count() - 2;
			// The test screens out malformed queries itself here; the collapse has to do so on its
			// own, as InvalidQueryCountsZero checks for the top byte.
			const u32	count = (c.m_Query >> 24) == 0 && IsOpcode(c.m_Query & 0xFF) ? Nodegraph::CountConeInstructions(editor, position, c.m_Query, visited) : 0;
			EXPECT_EQ(s32(count), c.m_Count) << std::hex << c.m_Query;
			for (u32 p : { position, position + 1 })
			{
				// Result and operands go as well, so no old definition or use of register 90 is
				// left for the next case.
				m_Fn->At(p).m_Opcode = Opcode_NOP;
				m_Fn->At(p).m_Result = CRegID();
				m_Fn->At(p).m_Operands.Clear();
			}
		}
	}

	TEST_F(CIntrospection, QueriesBecomeConstants)
	{
		Call(VR(0, BaseType_Float), { Const(1.0f) });
		Call(VR(1, BaseType_Float), { VR(0, BaseType_Float) });
		StoreQuery(VR(1, BaseType_Float), Query(Opcode_FunctionCall));
		ASSERT_TRUE(Nodegraph::CollapseIntrospection(m_Scope, *m_IR));
		// The value is f(f(1)), so both calls lie in its cone.
		EXPECT_EQ(Answer(), 2);
		for (u32 p = 0; p < m_Fn->Count(); ++p)
			EXPECT_NE(m_Fn->At(p).m_Opcode, u32(Opcode_Debug));
		EXPECT_EQ(m_Messages.Count(), 0u);
	}

	TEST_F(CIntrospection, InvalidQueryCountsZero)
	{
		Call(VR(0, BaseType_Float), { Const(1.0f) });
		// The cone does hold one call, but a top byte of 2 makes the query invalid: the answer is
		// 0 and the collapse still succeeds.
		StoreQuery(VR(0, BaseType_Float), Query(Opcode_FunctionCall, 0, 2));
		ASSERT_TRUE(Nodegraph::CollapseIntrospection(m_Scope, *m_IR));
		EXPECT_EQ(Answer(), 0);
	}

	TEST_F(CIntrospection, EmptyAndMissingFunctions)
	{
		// Having no instructions is a success without a message; having no function, as below, is
		// an error.
		EXPECT_TRUE(Nodegraph::CollapseIntrospection(m_Scope, *m_IR));		// empty function
		EXPECT_EQ(m_Messages.Count(), 0u);
		m_IR->SetFunction(PFunction());
		EXPECT_FALSE(Nodegraph::CollapseIntrospection(m_Scope, *m_IR));
		ASSERT_EQ(m_Messages.Count(), 1u);
		EXPECT_EQ(m_Messages[0].m_Code, 10u);
		EXPECT_TRUE(m_Messages.HasErrors());
		// Searches within the text because the scope puts its prefix in front.
		EXPECT_NE(strstr(m_Messages[0].m_Text.Data(), "internal error: could not find root function"), nullptr);
	}
}
