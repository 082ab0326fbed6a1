// The sim group and the wave functions: declarations, the id, determinism
// and optimisation-barrier hooks, the stage range, the wave folds and
// rewrites, and the ranges of the reductions.
#include "groups_fixture.h"

#include "cp_ast_context.h"
#include "cp_ast_nodes_basic.h"

#include <cmath>

namespace QwScriptGroupsTest
{
	namespace
	{
		// effect.lodBias as the effect group declares it: per instance.
		bool	DeclareEffectLodBias(SCompilerEnvironment &environment)
		{
			CDeclarer	d(environment);
			CCompilerSymbolRegistry	*effect = d.Namespace(*d.Root(), "effect", nullptr);
			// A null namespace leaves bias null as well, so a failed declaration ends in a false
			// return and is not dereferenced.
			SCompilerFunctionDecl	*bias = effect != nullptr ? d.Function(*effect, "lodBias", nullptr, d.Type("float"), Property_Foldable | Property_VaryingResult) : nullptr;
			return bias != nullptr && d.ContextParam(*bias, Context_Instance);
		}

		// Binding slot 3 is untyped, so the cast holds only while declarations keep an SValueRange
		// there. Null means the function declares no fixed range.
		const SValueRange	*FixedRange(const SCompilerFunctionDecl &o) { return static_cast<const SValueRange*>(o.m_Binding[3]); }
	}

	TEST_F(ScriptGroups, SimDeclarations)
	{
		const u32	fro = Property_Foldable | Property_ReadOnlyObject;
		const u32	query = fro | Property_VaryingResult;
		const float	inf = __builtin_inff();
		// m_Context names the type of the trailing context parameter, or is null to skip that
		// check. m_Min and m_Max count only when m_Range is set, and m_Int then picks the integer
		// or the float accessors. stageId has no fixed range here, as its upper bound comes from
		// the layer being compiled.
		struct SRow { const char *m_Name; const char *m_Result; const char *m_Context; u32 m_Properties; float m_Min, m_Max; bool m_Int; bool m_Range; };
		const SRow	rows[] =
		{
			{ "lod", "float", "pCtxS", fro, 0, 1, false, true },
			{ "lodBias", "float", "pCtxN", fro, -1, 1, false, true },
			{ "lodDistanceMin", "float", "pCtxN", fro, 0, inf, false, true },
			{ "lodDistanceMax", "float", "pCtxN", fro, 0, inf, false, true },
			{ "lodQueryPoint", "float", "pCtxN", query, 0, 1, false, true },
			{ "lodQuerySphere", "float", "pCtxN", query, 0, 1, false, true },
			{ "lodQueryBox", "float", "pCtxN", query, 0, 1, false, true },
			{ "updateRate", "int", "pCtxS", fro, 0, 3, true, true },
			{ "stageId", "int", "pCtxS", fro, 0, 0, true, false },
			{ "frameStep", "int", "pCtxS", fro, 0, 2048, true, true },
			{ "selfId", "int2", nullptr, 0, 0, 0, true, false },
			{ "parentId", "int2", nullptr, 0, 0, 0, true, false },
			{ "effectId", "int", nullptr, 0, 0, 0, true, false },
			{ "isDeterministic", "bool", nullptr, Property_Foldable | Property_VaryingResult, 0, 0, true, false },
			{ "isRunningOnGPU", "bool", "pCtxS", fro, 0, 0, true, false },
			{ "backendType", "int", "pCtxS", fro, 0, 20, true, true },
			{ "disable_opts", "auto", nullptr, 0, 0, 0, true, false },
			{ "particleCount", "int", "pCtxS", fro, 0, 0, true, true },
		};
		for (const SRow &r : rows)
		{
			SCOPED_TRACE(r.m_Name);
			const SCompilerSymbol	*s = Symbol("sim", r.m_Name);
			ASSERT_NE(s, nullptr);
			ASSERT_EQ(s->m_Overloads.Count(), 1u);
			const SCompilerFunctionDecl	&o = s->m_Overloads[0];
			EXPECT_EQ(u32(o.m_ResultType), m_S.TypeId(r.m_Result));
			// The flags are compared whole, so an extra property on a declaration fails its row
			// just as a missing one does.
			EXPECT_EQ(o.m_CallFlags, r.m_Properties);
			if (r.m_Context != nullptr)
			{
				ASSERT_GE(o.m_Params.Count(), 1u);
				// The context comes after the script's own arguments, and the single default
				// counted below is what lets a script leave it out.
				const SCompilerParamDecl	&ctx = o.m_Params[o.m_Params.Count() - 1];
				EXPECT_EQ(u32(ctx.m_Type), m_S.TypeId(r.m_Context));
				// The per-particle context is varying, the uniform one is not.
				EXPECT_EQ(ctx.m_Flags, std::string(r.m_Context) == "pCtxS" ? u32(ParamFlag_Varying) : 0u);
				EXPECT_EQ(o.m_DefaultCount, 1u);
			}
			const SValueRange	*range = FixedRange(o);
			ASSERT_EQ(range != nullptr, r.m_Range);
			if (range == nullptr)
				continue;
			if (r.m_Int)
			{
				EXPECT_EQ(range->MinInt(0), s32(r.m_Min));
				// The integer maximum has no exact float: 2147483647 rounds to 2147483648, which
				// no longer fits an s32. The row therefore holds 0 for particleCount and the real
				// bound is written here.
				EXPECT_EQ(range->MaxInt(0), std::string(r.m_Name) == "particleCount" ? 2147483647 : s32(r.m_Max));
			}
			else
			{
				EXPECT_EQ(range->MinFloat(0), r.m_Min);
				EXPECT_EQ(range->MaxFloat(0), r.m_Max);
			}
		}
		// Both lodQuerySphere arguments are world positions; its context is implicit.
		const SCompilerFunctionDecl	&sphere = Symbol("sim", "lodQuerySphere")->m_Overloads[0];
		ASSERT_EQ(sphere.m_Params.Count(), 3u);
		EXPECT_EQ(sphere.m_Params[1].m_Word, u32(Semantics_WorldPosition));
	}

	TEST_F(ScriptGroups, SimHooks)
	{
		// The ids read the root values, with no call left.
		const std::pair<const char*, const char*>	ids[] =
		{
			{ "outI2 = sim.selfId();", "SelfID" }, { "outI2 = sim.parentId();", "ParentID" }, { "outI = sim.effectId();", "EffectID" },
		};
		for (const auto &c : ids)
		{
			const PCompilerIR	ir = Compile(c.first);
			ASSERT_NE(ir, nullptr);
			EXPECT_TRUE(CallNames(*ir).empty()) << c.first;
			// The field to inspect is taken from the script text: a script starting with outI2 is
			// read back from outI2, the others from outI.
			const SOp_Generic	*def = Definition(*ir, StoredValue(*ir, std::string(c.first).find("outI2") == 0 ? "outI2" : "outI"));
			// The opcode is checked first because the external index read on the next line has a
			// meaning here only for a load.
			ASSERT_TRUE(def != nullptr && def->m_Opcode == Opcode_LoadExternal) << c.first;
			EXPECT_STREQ(ir->Externals()[def->m_ExternalIndex].m_Name.ToStringData(), c.second);
		}
		// Called with an argument, the hook reports 116 and refuses.
		{
			CCompilerASTContext	ctx;
			ctx.SetTypeLibrary(m_S.m_Env.m_TypeLibrary);
			SCompilerASTSymbolDomains	*domains = Mem::New<SCompilerASTSymbolDomains>();
			ASSERT_NE(domains, nullptr);
			const SCompilerFunctionDecl	&o = Symbol("sim", "selfId")->m_Overloads[0];
			const s32	one = 1;
			CCompilerASTNode	*arg = CCompilerASTNodeConstant<s32>::Create(&ctx, SCompilerLocation(), m_S.TypeId("int"), 1, &one);
			// The builder is called directly with one constant argument, which reaches its own
			// argument check without going through the parser or overload matching.
			EXPECT_EQ(o.m_Builder(&ctx, SCompilerLocation(), &o, CStringId(), nullptr, TMemoryView<CCompilerASTNode* const>(&arg, 1), *domains), nullptr);
			// The domains are freed before the assertions below, since a failed ASSERT returns
			// from the test at once and would leak them.
			Mem::Delete(domains);
			ASSERT_EQ(ctx.Count(), 1u);
			EXPECT_EQ(ctx[0].m_Code, 116u);
			EXPECT_STREQ(ctx[0].m_Text.Data(), "syntax error: 'sim.selfId' function expects 0 parameters, got 1");
		}
		// The determinism flag of the compilation, as a constant.
		for (u8 flag : { u8(0), u8(1) })
		{
			// The harness hands this flag to the context on each compile, so it has to be set
			// before the script below is compiled.
			m_S.m_Deterministic = flag;
			// The lanes start at 7 so that a result which was not written cannot pass for the
			// false expected when the flag is 0.
			SLanes	v = { 7, 7, 7, 7 };
			ASSERT_TRUE(StoredConstant("outB = sim.isDeterministic();", "outB", v));
			EXPECT_EQ(v[0] != 0, flag != 0);
		}
		// disable_opts keeps its value from folding; its type is its argument's.
		SLanes	v = {};
		// This is the control case: without the barrier the same addition folds to a constant, so
		// the failure to fold below is due to disable_opts alone.
		EXPECT_TRUE(StoredConstant("outF = 2.0 + 1.0;", "outF", v));
		const PCompilerIR	shielded = Compile("outF = sim.disable_opts(2.0) + 1.0; outI3 = sim.disable_opts(int3(1, 2, 3));");
		ASSERT_NE(shielded, nullptr);
		EXPECT_FALSE(ConstantLanes(*shielded, StoredValue(*shielded, "outF"), v));
		EXPECT_EQ(CountOps(*shielded, Opcode_DisableOpts), 2u);
	}

	TEST_F(ScriptGroups, StageRangeFollowsTheLayerStageCount)
	{
		SSimLayerCompileState	state;
		// Three stages give ids 0 to 2, so the test against 2 folds with this state. Without a
		// state the upper bound is unknown and that test stays, while the lower bound of 0 still
		// folds the second one.
		state.m_StageCount = 3;
		struct SCase { const SSimLayerCompileState *m_State; bool m_Folded; };
		for (const SCase &c : { SCase{ &state, true }, SCase{ nullptr, false } })
		{
			// Each case lowers the script again, because the context value is patched into the
			// lowered module and must be there before Optimized clones it.
			ASSERT_TRUE(m_S.Lower("outB = sim.stageId() <= 2; outB2 = sim.stageId() >= 0;")) << m_S.MessageText();
			for (u32 e = 0; e < m_S.m_IR->Externals().Count(); ++e)
			{
				if (m_S.m_IR->Externals()[e].m_Name == CStringId("ParticleContextS"))
					m_S.m_IR->Externals()[e].m_Value = u64(ureg(c.m_State));
			}
			const PCompilerIR	ir = m_S.Optimized(kAllStages);
			SLanes	v = {};
			EXPECT_EQ(ConstantLanes(*ir, StoredValue(*ir, "outB"), v), c.m_Folded);
			ASSERT_TRUE(ConstantLanes(*ir, StoredValue(*ir, "outB2"), v));
			EXPECT_NE(v[0], 0u);
		}
	}

	TEST_F(ScriptGroups, WaveReductionsOfUniformValues)
	{
		// An empty m_Calls means that the reduction must vanish and the field must store the
		// loaded uniform itself. The last two rows must keep their call: f differs between
		// particles, and a prefix sum differs by lane even for a uniform input, as 2 gives 0, 2, 4
		// and so on.
		struct SCase { const char *m_Script; const char *m_Field; std::vector<std::string> m_Calls; };
		const SCase	cases[] =
		{
			{ "outF = sim.wave.min(uf);", "outF", {} },
			{ "outF = sim.wave.max(uf);", "outF", {} },
			{ "outF = sim.wave.average(uf);", "outF", {} },
			{ "outB = sim.wave.any(ub);", "outB", {} },
			{ "outB = sim.wave.all(ub);", "outB", {} },
			{ "outI = sim.wave.or(ui);", "outI", {} },
			{ "outI = sim.wave.and(ui);", "outI", {} },
			{ "outF = sim.wave.at_cst(uf, 3);", "outF", {} },
			{ "outF = sim.wave.at(uf, i);", "outF", {} },
			{ "outF = sim.wave.min(f);", "outF", { "sim.wave.min" } },
			{ "outF = sim.wave.prefixSum(uf);", "outF", { "sim.wave.prefixSum" } },
		};
		for (const SCase &c : cases)
		{
			const PCompilerIR	ir = Compile(c.m_Script);
			ASSERT_NE(ir, nullptr);
			EXPECT_EQ(CallNames(*ir), c.m_Calls) << c.m_Script;
			if (!c.m_Calls.empty())
				continue;
			const SOp_Generic	*def = Definition(*ir, StoredValue(*ir, c.m_Field));
			ASSERT_NE(def, nullptr) << c.m_Script;
			EXPECT_EQ(def->m_Opcode, u32(Opcode_LoadExternal)) << c.m_Script;
		}

		// A sum of a uniform value is that value times the active lanes.
		const PCompilerIR	sum = Compile("outF3 = sim.wave.sum(uf3);");
		ASSERT_NE(sum, nullptr);
		const std::vector<SCall>	calls = Calls(*sum);
		ASSERT_EQ(calls.size(), 1u);
		// The call that remains counts the active lanes, and its key shows that it takes the
		// per-particle context.
		EXPECT_EQ(calls[0].m_Key, "sim.wave.size_active_pCtxS");
		const SOp_Generic	*product = Definition(*sum, StoredValue(*sum, "outF3"));
		ASSERT_TRUE(product != nullptr && product->m_Opcode == Opcode_MathOp && product->m_SubOp == SOp_MathOp::Mul);
		// A const integer with a constant initialiser can be read inside the lambdas below without
		// a capture; a value known only at run time could not.
		const u32	lanes = 37;
		// Both size_active and sum are supplied, since the script as written calls sum while its
		// rewritten form multiplies by the lane count.
		const std::map<std::string, QwIROracle::COracle::FnNative>	natives =
		{
			{ "sim.wave.size_active", [](const std::vector<SLanes> &) { return SLanes{ lanes, 0, 0, 0 }; } },
			{ "sim.wave.sum", [](const std::vector<SLanes> &a)
				{
					SLanes	r = {};
					for (u32 l = 0; l < 4; ++l)
					{
						// Adding lane by lane imitates the real reduction, so the rewritten
						// product is compared with an independently computed sum.
						float	s = 0.0f;
						for (u32 k = 0; k < lanes; ++k)
							s = s + AsFloat(a[0][l]);
						r[l] = AsBits(s);
					}
					return r;
				} },
			{ "sim.wave.ratio", [](const std::vector<SLanes> &a) { return Floats(a[0][0] != 0 ? 1.0f : 0.0f); } },
		};
		// The inputs are powers of two, so each partial sum is exact and equals the product: 37
		// times 0.5 is 18.5 either way. A value such as 0.1 could round differently in the
		// repeated addition. A true boolean has all its bits set.
		ExpectSameRun("outF3 = sim.wave.sum(uf3); outF = sim.wave.sum(uf); outF2 = sim.wave.ratio(ub);", natives,
					  { { "uf3", Floats(0.5f, -2.0f, 8.0f) }, { "uf", Floats(0.25f) }, { "ub", { 0xFFFFFFFFu, 0, 0, 0 } } });

		// ratio of a uniform boolean is a select of 0.0 and 1.0.
		const PCompilerIR	ratio = Compile("outF = sim.wave.ratio(ub);");
		ASSERT_NE(ratio, nullptr);
		EXPECT_TRUE(CallNames(*ratio).empty());
		EXPECT_EQ(CountOps(*ratio, Opcode_Select), 1u);
	}

	TEST_F(ScriptGroups, WaveReductionRanges)
	{
		// m_Folded tells whether the comparison becomes a constant, whichever constant that is.
		// With 2048 lanes at most, values from -1 to 1 sum to between -2048 and 2048, so the test
		// for at least -2048 folds to true and the one for above 2048 folds to false.
		struct SCase { const char *m_Script; bool m_Folded; };
		const SCase	cases[] =
		{
			{ "outB = sim.wave.sum(saturate(f)) <= 2048.0;", true },
			{ "outB = sim.wave.sum(saturate(f)) >= 0.0;", true },
			{ "outB = sim.wave.sum(clamp(f, -1.0, 1.0)) >= -2048.0;", true },
			{ "outB = sim.wave.sum(clamp(f, -1.0, 1.0)) > 2048.0;", true },
			{ "outB = sim.wave.sum(clamp(i, 0, 1)) <= 2048;", true },
			{ "outB = sim.wave.prefixSum(clamp(i, -1, 1)) >= -2048;", true },
			// A page of three live particles sums three lanes: nothing below 32 is ruled out.
			{ "outB = sim.wave.sum(clamp(f, 1.0, 2.0)) < 32.0;", false },
			{ "outB = sim.wave.sum(clamp(i, 1, 2)) < 32;", false },
			// The first lane's prefix sum is 0.
			{ "outB = sim.wave.prefixSum(clamp(f, 1.0, 2.0)) == 0.0;", false },
			{ "outB = sim.wave.ratio(b) <= 1.0;", true },
			{ "outB = sim.wave.ratio(b) > 0.5;", false },
			{ "outB = sim.wave.min(saturate(f)) <= 1.0;", true },
		};
		for (const SCase &c : cases)
		{
			const PCompilerIR	ir = Compile(c.m_Script);
			ASSERT_NE(ir, nullptr);
			SLanes	v = {};
			EXPECT_EQ(ConstantLanes(*ir, StoredValue(*ir, "outB"), v), c.m_Folded) << c.m_Script;
		}
		// Always true: ratio 1.0.
		SLanes	v = {};
		// i & 1 is 0 or 1, so the condition holds for every particle and the ratio is known
		// without counting lanes.
		ASSERT_TRUE(StoredConstant("outF = sim.wave.ratio((i & 1) < 2);", "outF", v));
		EXPECT_EQ(AsFloat(v[0]), 1.0f);
	}

	TEST_F(ScriptGroups, WaveLaneReadsPairsAndLodBias)
	{
		// The keys are listed in call order. A pair on the same input needs one call: all implies
		// any, and the bits of and are a subset of those of or. For lanes 6 and 3, or gives 7 and
		// and gives 2, so 7 | 2 is 7 and 7 & 2 is 2. Different inputs b and c keep both calls.
		struct SCase { const char *m_Script; std::vector<std::string> m_Keys; };
		const SCase	cases[] =
		{
			{ "outF = sim.wave.at(f, ui);", { "sim.wave.at_cst_float_int" } },
			{ "outF3 = sim.wave.at(p, 2);", { "sim.wave.at_cst_float3_int" } },
			{ "outF = sim.wave.at(f, i);", { "sim.wave.at_float_int" } },
			{ "outB = sim.wave.all(b) && sim.wave.any(b);", { "sim.wave.all_bool" } },
			{ "outB = sim.wave.any(b) && sim.wave.all(b);", { "sim.wave.all_bool" } },
			{ "outB = sim.wave.all(b) || sim.wave.any(b);", { "sim.wave.any_bool" } },
			{ "outI = sim.wave.or(i) | sim.wave.and(i);", { "sim.wave.or_int" } },
			{ "outI = sim.wave.or(i) & sim.wave.and(i);", { "sim.wave.and_int" } },
			{ "outB = sim.wave.all(b) && sim.wave.any(c);", { "sim.wave.all_bool", "sim.wave.any_bool" } },
			{ "outF = sim.wave.max(effect.lodBias());", { "effect.lodBiasMax_pCtxI" } },
			{ "outF = sim.wave.min(effect.lodBias());", { "effect.lodBiasMin_pCtxI" } },
		};
		CScriptHarness	&h = m_S;
		// The fixture's harness is set up again with only the sim group and the local lodBias
		// declaration, as _Init empties the other slots. Scripts compiled after this see just the
		// fields listed here.
		ASSERT_TRUE(h.Init({ { DeclarationGroup_Simulation, &DeclareSimBuiltins }, { DeclarationGroup_Effect, &DeclareEffectLodBias } },
						   { { "p", BaseType_Float3 }, { "f", BaseType_Float }, { "i", BaseType_Int }, { "b", BaseType_Bool }, { "c", BaseType_Bool },
							 { "ui", BaseType_Int, Compiler::Frequency_PerFrame }, { "outF", BaseType_Float }, { "outF3", BaseType_Float3 },
							 { "outI", BaseType_Int }, { "outB", BaseType_Bool } }));
		for (const SCase &c : cases)
		{
			const PCompilerIR	ir = Compile(c.m_Script);
			ASSERT_NE(ir, nullptr);
			std::vector<std::string>	keys;
			for (const SCall &call : Calls(*ir))
				keys.push_back(call.m_Key);
			EXPECT_EQ(keys, c.m_Keys) << c.m_Script;
		}
		// The lane read at a uniform index is itself per-frame.
		const PCompilerIR	ir = Compile("outF = sim.wave.at(f, ui);");
		const std::vector<SCall>	calls = Calls(*ir);
		ASSERT_EQ(calls.size(), 1u);
		EXPECT_EQ(calls[0].m_Result.Class(), u32(RegClass_Normal));
		// A per-particle lane index is refused by at_cst.
		EXPECT_FALSE(m_S.Type("outF = sim.wave.at_cst(f, sim.wave.id());"));
		EXPECT_NE(m_S.FindMessage(238), nullptr) << m_S.MessageText();
	}
}
