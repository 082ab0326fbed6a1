// The self and view groups: declarations, the kill fold and merge, the
// death-frame expressions, the view overload words and ranges, the point
// test rewrites and the camera position's derivative.
#include "groups_fixture.h"

#include "cp_intrinsic_signatures.h"

#include <cmath>

namespace QwScriptGroupsTest
{
	namespace
	{
		// Runs a lowered or optimised script with a recording kill; the or of
		// every condition a kill received, per lane.
		u32		KilledLanes(const CCompilerIR &ir, const std::vector<std::pair<std::string, SLanes>> &inputs)
		{
			u32	killed = 0;
			QwIROracle::COracle	oracle;
			// Registered under the plain name, without the parameter types that the call keys
			// carry. The native only records, so a module with several kills and one with a merged
			// kill can be compared by the result.
			oracle.m_Natives[CStringId("self.kill").Id()] = [&killed](const std::vector<SLanes> &a)
			{
				// Reads lane 0 only, where the scalar condition is.
				killed |= a[0][0];
				return SLanes{};
			};
			oracle.m_Externals.resize(ir.Externals().Count());
			for (const auto &in : inputs)
			{
				for (u32 e = 0; e < ir.Externals().Count(); ++e)
				{
					// An input the module has no external for is skipped, so the same list serves
					// the lowered and the optimised module.
					if (ir.Externals()[e].m_Name == CStringId(in.first.c_str()))
						oracle.m_Externals[e] = in.second;
				}
			}
			oracle.Run(ir, *ir.Function());
			return killed;
		}
	}

	TEST_F(ScriptGroups, SelfDeclarations)
	{
		const SCompilerSymbol	*life = Symbol("self", "lifeRatio");
		const SCompilerSymbol	*inv = Symbol("self", "invLife");
		ASSERT_TRUE(life != nullptr && inv != nullptr);
		const SValueRange	&lr = *static_cast<const SValueRange*>(life->m_ValueRange);
		const SValueRange	&ir = *static_cast<const SValueRange*>(inv->m_ValueRange);
		EXPECT_TRUE(lr.MinFloat(0) == 0.0f && lr.MaxFloat(0) == 1.0f && lr.MinInclusive[0] == 1 && lr.MaxInclusive[0] == 1);
		// Here +inf belongs to the range, unlike the range of scene.time.
		EXPECT_TRUE(ir.MinFloat(0) == 0.0f && std::isinf(ir.MaxFloat(0)) && ir.MaxInclusive[0] == 1);
		EXPECT_EQ(life->m_Frequency, u8(Rate_PerParticle));
		// The ids live at the root, not in "self".
		const CCompilerSymbolRegistry	&root = *m_S.m_Env.m_RootRegistry;
		// Looks in both places: a name found at the root must not be declared a second time in
		// "self".
		for (const char *id : { "SelfID", "ParentID", "EffectID" })
		{
			EXPECT_NE(root.FindSymbol(CStringId(id)), kInvalidIndex) << id;
			EXPECT_EQ(Symbol("self", id), nullptr) << id;
		}
		EXPECT_EQ(root.GetSymbol(root.FindSymbol(CStringId("EffectID"))).m_Type, m_S.TypeId("int"));
		const SCompilerFunctionDecl	&kill = Symbol("self", "kill")->m_Overloads[0];
		// The call flag marks this function as one that kills the particle. Its one default is the
		// context, so scripts pass just the condition.
		EXPECT_EQ(kill.m_CallFlags, u32(Property_KillsParticle));
		EXPECT_EQ(kill.m_DefaultCount, 1u);
		// A read of lifeRatio is in [0, 1]: the comparison folds.
		SLanes	v = {};
		// Both comparisons must fold for the result to be a constant. The bound 1 is itself in the
		// range, so "<= 1.0" is settled at compile time while "< 1.0" would not be.
		ASSERT_TRUE(StoredConstant("outB = self.lifeRatio <= 1.0 && self.invLife >= 0.0;", "outB", v));
		EXPECT_NE(v[0], 0u);
	}

	TEST_F(ScriptGroups, KillsFoldAndMerge)
	{
		// m_Kills is the number of kill calls left after optimisation. A kill of false disappears,
		// a kill of true or of an unknown condition stays, and several become one.
		struct SCase { const char *m_Script; u32 m_Kills; };
		const SCase	cases[] =
		{
			{ "self.kill(false);", 0 },
			{ "self.kill(true);", 1 },
			{ "self.kill(b);", 1 },
			{ "self.kill(b); outF = f * 2; self.kill(c); self.kill(f > 1.0);", 1 },
			{ "self.kill(false); self.kill(c);", 1 },
		};
		for (const SCase &c : cases)
		{
			const PCompilerIR	ir = Compile(c.m_Script);
			ASSERT_NE(ir, nullptr);
			const std::vector<SCall>	calls = Calls(*ir);
			ASSERT_EQ(calls.size(), c.m_Kills) << c.m_Script;
			for (const SCall &k : calls)
				EXPECT_EQ(k.m_Key, "self.kill_bool_pCtxS");
		}

		// Three kills: one call, after the last condition, with their or.
		const char	*script = "self.kill(b); outF = f * 2; self.kill(c); self.kill(f > 1.0);";
		// After this, m_S.m_IR is the lowered module with its three kills and m_Optimized the one
		// with the merged kill. Both are run below.
		ASSERT_NE(Compile(script), nullptr);
		const std::vector<SCall>	calls = Calls(*m_Optimized);
		ASSERT_EQ(calls.size(), 1u);
		// The operand must come straight from an Or. The loop below then checks that all three
		// conditions reach it.
		const SOp_Generic	*cond = Definition(*m_Optimized, calls[0].m_Operands[0]);
		ASSERT_TRUE(cond != nullptr && cond->m_Opcode == Opcode_MathOp && cond->m_SubOp == SOp_MathOp::Or);
		// Runs through every combination: bit 0 sets b, bit 1 sets c, and bit 2 makes f 2.0
		// instead of 0.5, so that f > 1.0 holds. Mask 5, for example, is b and f without c. Only
		// mask 0 may leave the particle alive.
		for (u32 mask = 0; mask < 8; ++mask)
		{
			const std::vector<std::pair<std::string, SLanes>>	inputs =
			{
				{ "b", { (mask & 1) != 0 ? 0xFFFFFFFFu : 0u, 0, 0, 0 } }, { "c", { (mask & 2) != 0 ? 0xFFFFFFFFu : 0u, 0, 0, 0 } },
				{ "f", Floats((mask & 4) != 0 ? 2.0f : 0.5f) },
			};
			EXPECT_EQ(KilledLanes(*m_S.m_IR, inputs) != 0, mask != 0) << mask;
			EXPECT_EQ(KilledLanes(*m_Optimized, inputs) != 0, mask != 0) << mask;
		}
	}

	TEST_F(ScriptGroups, DeathFrameExpressions)
	{
		const std::map<std::string, QwIROracle::COracle::FnNative>	natives;
		struct SCase { float m_Life; u32 m_KillBit; bool m_Dead; bool m_Killed; };
		// A particle is dead once its life ratio is 1, and killed only if the kill bit is set as
		// well. The first case has the bit at ratio 0.5 and is neither, the second dies of age,
		// the third was killed.
		const SCase	cases[] = { { 0.5f, 0xFFFFFFFFu, false, false }, { 1.0f, 0u, true, false }, { 1.0f, 0xFFFFFFFFu, true, true } };
		for (const SCase &c : cases)
		{
			const u32	bit = c.m_KillBit;
			// Has to come before the run below, which takes the module this call leaves in
			// m_Optimized.
			ExpectSameRun("outB = self.isDead(); outB2 = self.wasKilled();",
						  { { "self.readKillBit", [bit](const std::vector<SLanes> &) { return SLanes{ bit, 0, 0, 0 }; } } },
						  { { "self.lifeRatio", Floats(c.m_Life) } });
			QwIROracle::COracle	oracle;
			oracle.m_Natives[CStringId("self.readKillBit").Id()] = [bit](const std::vector<SLanes> &) { return SLanes{ bit, 0, 0, 0 }; };
			// The comparison above only shows that the runs agree. This run checks the two results
			// against the expected values.
			const CCompilerIR	&ir = *m_Optimized;
			oracle.m_Externals.resize(ir.Externals().Count());
			u32	dead = 0, killed = 0;
			for (u32 e = 0; e < ir.Externals().Count(); ++e)
			{
				const std::string	name = ir.Externals()[e].m_Name.ToStringData();
				if (name == "self.lifeRatio")
					oracle.m_Externals[e] = Floats(c.m_Life);
				dead = name == "outB" ? e : dead;
				killed = name == "outB2" ? e : killed;
			}
			oracle.Run(ir, *ir.Function());
			EXPECT_EQ(oracle.m_Externals[dead][0] != 0, c.m_Dead) << c.m_Life;
			EXPECT_EQ(oracle.m_Externals[killed][0] != 0, c.m_Killed) << c.m_Life;
		}
		// isDead takes no argument from a script.
		EXPECT_FALSE(m_S.Type("outB = self.isDead(1);"));
	}

	TEST_F(ScriptGroups, ViewDeclarations)
	{
		const PCompilerSymbolRegistry	view = m_S.m_Env.m_RootRegistry->FindNamespace(CStringId("view"));
		ASSERT_NE(view, nullptr);
		u32	overloads = 0;
		for (u32 slot = 0; slot < view->SymbolIndexSlotCount(); ++slot)
		{
			// The index has empty slots, which come back as null.
			const SCompilerSymbol	*s = view->SymbolAtIndexSlot(slot);
			if (s == nullptr)
				continue;
			const std::string	name = s->m_Name.ToStringData();
			// The outer counter runs on across all names, so overloads ends as the total for the
			// namespace.
			for (u32 o = 0; o < s->m_Overloads.Count(); ++o, ++overloads)
			{
				const SCompilerFunctionDecl	&d = s->m_Overloads[o];
				EXPECT_EQ(d.m_FurtherWords[0], 8u) << name;
				// count is the one function here without Property_VaryingResult.
				EXPECT_EQ(d.m_CallFlags, name == "count" ? u32(Property_Foldable) : u32(Property_Foldable | Property_VaryingResult)) << name;
				const SCompilerParamDecl	&ctx = d.m_Params[d.m_Params.Count() - 1];
				EXPECT_EQ(u32(ctx.m_Type), m_S.TypeId("SceneCtx")) << name;
				// As with the scene queries, no flags means the context accepts at most per-frame
				// values.
				EXPECT_EQ(ctx.m_Flags, 0u) << name;
			}
		}
		// Adding or removing a view overload changes this total.
		EXPECT_EQ(overloads, 34u);

		struct SCase { const char *m_Script; bool m_Typed; };
		// The camera i is accepted by distance but refused by closest, with the same message 238
		// as a per-particle collision filter. closest does accept ui.
		const SCase	cases[] =
		{
			{ "outF3 = view.position();", true }, { "outF = view.distance(p, i);", true }, { "outI = view.closest(p, ui);", true },
			{ "outI = view.closest(p, i);", false },
		};
		for (const SCase &c : cases)
		{
			EXPECT_EQ(m_S.Type(c.m_Script), c.m_Typed) << c.m_Script << "\n" << m_S.MessageText();
			if (!c.m_Typed)
			{
				EXPECT_NE(m_S.FindMessage(238), nullptr) << c.m_Script;
			}
		}
		// view.position() takes the default camera and the scene context.
		ASSERT_TRUE(m_S.Lower("outF3 = view.position(); outF = view.distance(p); outF2 = view.distance(p, 1);"));
		const std::vector<SCall>	calls = Calls(*m_S.m_IR);
		std::vector<std::string>	keys;
		for (const SCall &c : calls)
			keys.push_back(c.m_Key);
		// distance without a camera has an overload of its own, so its key has no int, whereas
		// position gets the default camera as an operand.
		EXPECT_EQ(keys, (std::vector<std::string>{ "view.position_int_SceneCtx", "view.distance_float3_SceneCtx", "view.distance_float3_int_SceneCtx" }));
		// Filled with 9 so that the 0 found below must have been read from the operand.
		SLanes	camera = { 9, 9, 9, 9 };
		ASSERT_TRUE(ConstantLanes(*m_S.m_IR, calls[0].m_Operands[0], camera));
		EXPECT_EQ(camera[0], 0u);

		// closest returns -1 without cameras and aspect is above 1 for landscape
		// viewports: neither comparison folds.
		for (const char *script : { "outB = view.closest(p) == -1;", "outB = view.aspect() > 1.0;", "outB = view.closest(p, 2) < 1;" })
		{
			const PCompilerIR	ir = Compile(script);
			ASSERT_NE(ir, nullptr);
			SLanes	v = {};
			// No constant lanes means that the comparison is still computed at run time. A range
			// that wrongly left out -1, or values above 1, would let it fold.
			EXPECT_FALSE(ConstantLanes(*ir, StoredValue(*ir, "outB"), v)) << script;
		}
		// The documented bounds still fold.
		SLanes	v = {};
		// The expression is a constant only if all four comparisons fold. The bound -1 is part of
		// the range of closest, which is why ">= -1" folds and "== -1" above does not.
		ASSERT_TRUE(StoredConstant("outB = view.closest(p) >= -1 && view.aspect() > 0.0 && view.fov() < 3.2 && view.count() >= 0;", "outB", v));
		EXPECT_NE(v[0], 0u);
	}

	TEST_F(ScriptGroups, DegenerateVisibilityTestsBecomePointTests)
	{
		// The radius must be a known zero of either sign; 0.5, an unknown f and NaN keep the
		// sphere test. A box becomes a point when both corners are the same value, as in (p, p).
		struct SCase { const char *m_Script; const char *m_Key; };
		const SCase	cases[] =
		{
			{ "outB = view.isVisibleSphere(p, 0.0);", "view.isVisiblePoint_float3_int_SceneCtx" },
			{ "outB = view.isVisibleSphere(p, -0.0, 1);", "view.isVisiblePoint_float3_int_SceneCtx" },
			{ "outB = view.isVisibleSphere(p, 0.5);", "view.isVisibleSphere_float3_float_int_SceneCtx" },
			{ "outB = view.isVisibleSphere(p, f);", "view.isVisibleSphere_float3_float_int_SceneCtx" },
			{ "outB = view.isVisibleSphere(p, 0.0 / 0.0);", "view.isVisibleSphere_float3_float_int_SceneCtx" },
			{ "outB = view.isVisibleBox(p, p);", "view.isVisiblePoint_float3_int_SceneCtx" },
			{ "outB = view.isVisibleBox(p, d);", "view.isVisibleBox_float3_float3_int_SceneCtx" },
		};
		for (const SCase &c : cases)
		{
			const PCompilerIR	ir = Compile(c.m_Script);
			ASSERT_NE(ir, nullptr);
			const std::vector<SCall>	calls = Calls(*ir);
			ASSERT_EQ(calls.size(), 1u) << c.m_Script;
			EXPECT_EQ(calls[0].m_Key, c.m_Key) << c.m_Script;
		}
		// The point test reads the centre and the camera of the sphere test.
		const std::map<std::string, QwIROracle::COracle::FnNative>	natives =
		{
			{ "view.isVisiblePoint", [](const std::vector<SLanes> &a) { return SLanes{ AsFloat(a[0][0]) > 0.0f && a[1][0] == 1 ? 0xFFFFFFFFu : 0u, 0, 0, 0 }; } },
			{ "view.isVisibleSphere", [](const std::vector<SLanes> &a) { return SLanes{ AsFloat(a[0][0]) + AsFloat(a[1][0]) > 0.0f && a[2][0] == 1 ? 0xFFFFFFFFu : 0u, 0, 0, 0 }; } },
		};
		// At x = -1 both tests fail and at x = 2 both pass, as -1 + 0 and 2 + 0 have the sign of
		// x. The script asks for camera 1 and not the default 0, so a rewrite that lost the camera
		// would fail at x = 2.
		for (float x : { -1.0f, 2.0f })
			ExpectSameRun("outB = view.isVisibleSphere(p, 0.0, 1);", natives, { { "p", Floats(x, 0, 0) } });
	}

	TEST_F(ScriptGroups, CameraVelocityIsTheTimeDerivativeOfItsPosition)
	{
		// The derivative entries are found only after they are registered, so this comes before
		// the lookup.
		ASSERT_TRUE(RegisterViewDerivatives());
		// The signature is matched by base types: int for the camera and class for the SceneCtx
		// context.
		const s32	args[2] = { BaseType_Int, BaseType_Class };
		const Compiler::SIntrinsicSignature	*s = Compiler::FindIntrinsicSignature(0, CStringId("view.position").Id(), BaseType_Float3,
																				  TStridedMemoryView<const s32>(args, 2));
		ASSERT_NE(s, nullptr);
		ASSERT_EQ(s->m_Derivatives.Count(), 1u);
		const Compiler::SIntrinsicCallTemplate	&velocity = s->m_Derivatives[0];
		EXPECT_STREQ(CStringId::FromId(velocity.m_Name).ToStringData(), "view.velocity");
		EXPECT_EQ(velocity.m_ResultType, BaseType_Float3);
		EXPECT_EQ(velocity.m_Words[0], u32(Semantics_WorldVelocity));
		// The same word that ViewDeclarations expects in the overloads of the view group.
		EXPECT_EQ(velocity.m_Words[1], 8u);
		EXPECT_EQ(velocity.m_TimesDerivative, 0u);
		// As many arguments as view.position itself takes, the camera and the context.
		ASSERT_EQ(velocity.m_Arguments.Count(), 2u);
		// Registering again finds the same entry.
		const u32	count = Compiler::IntrinsicSignatureCount();
		ASSERT_TRUE(RegisterViewDerivatives());
		EXPECT_EQ(Compiler::IntrinsicSignatureCount(), count);
		// The signature table is global, so it is emptied to leave no view entries to other tests.
		Compiler::ClearIntrinsicSignatures();
	}
}
