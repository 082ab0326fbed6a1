// The effect namespace: the axis rows' semantics and ranges, the id stream,
// the two build-option folds, rates, and the time relations.
#include "scripts_harness.h"
#include "ps_test_scope.h"
#include "ps_nodegraph_build_options.h"
#include "ps_scripts_effect.h"

#include "cp_intrinsic_signatures.h"
#include "cp_ir_function.h"

#include <gtest/gtest.h>

using namespace QwScriptsTest;
using namespace QwParticlesTest;
using namespace Flarewisp::ParticleScript;

namespace
{
	constexpr u32	kAll = 0x003FFu;		// every stage, user debug code kept

	// Declares the effect namespace for each test and keeps its registry in m_Effect. EffectID is
	// among the externals because effect.id() is lowered to a load of it.
	class ScriptsEffect : public ::testing::Test
	{
	protected:
		static void	SetUpTestSuite() { ASSERT_TRUE(CScriptHarness::SetUpProcess()); }
		void	SetUp() override
		{
			ASSERT_TRUE(m_S.Init({ { DeclarationGroup_Effect, &DeclareEffectBuiltins } },
								 { { "p", BaseType_Float }, { "EffectID", BaseType_Int }, { "outI", BaseType_Int }, { "outF", BaseType_Float },
								   { "outF3", BaseType_Float3 }, { "outB", BaseType_Bool } }));
			ASSERT_TRUE(m_S.m_SetupResult);
			m_Effect = m_S.m_Env.m_RootRegistry->FindNamespace(CStringId("effect"));
			ASSERT_NE(m_Effect, nullptr);
		}
		// Gives the first overload of a function. The name must be one that is declared: a
		// value-returning helper can only use EXPECT, which reports a miss without stopping. The
		// reference points into the registry.
		const SCompilerFunctionDecl	&Overload(const char *name)
		{
			const u32	slot = m_Effect->FindSymbol(CStringId(name));
			EXPECT_NE(slot, kInvalidIndex) << name;
			return m_Effect->GetSymbol(slot).m_Overloads[0];
		}
		CScriptHarness			m_S;
		PCompilerSymbolRegistry	m_Effect;
	};

	TEST_F(ScriptsEffect, ReadersSemanticsAndRanges)
	{
		struct SRow { const char *m_Name; u32 m_Semantics; const SValueRange *m_Range; u32 m_Properties; };
		// The axis readers and orientation share one semantic word and the unit range, while
		// position, velocity and scale each have a word of their own. Readers without semantics
		// have 0, and isRunning has no range at all. lodBiasMin differs from the others in its
		// properties.
		const SRow	rows[] =
		{
			{ "position", 0xc0000071u, &RangeUnbounded(), 0x24 }, { "velocity", 0xc0000061u, &RangeUnbounded(), 0x24 },
			{ "axisSide", 0xc0000021u, &RangeUnit(), 0x24 }, { "axisVertical", 0xc0000021u, &RangeUnit(), 0x24 },
			{ "axisDepth", 0xc0000021u, &RangeUnit(), 0x24 }, { "axisLeft", 0xc0000021u, &RangeUnit(), 0x24 },
			{ "axisRight", 0xc0000021u, &RangeUnit(), 0x24 }, { "axisDown", 0xc0000021u, &RangeUnit(), 0x24 },
			{ "axisUp", 0xc0000021u, &RangeUnit(), 0x24 }, { "axisBackward", 0xc0000021u, &RangeUnit(), 0x24 },
			{ "axisForward", 0xc0000021u, &RangeUnit(), 0x24 },
			{ "orientation", 0xc0000021u, &RangeUnit(), 0x24 }, { "scale", 0xc0000041u, &RangeUnbounded(), 0x24 },
			{ "age", 0, &RangePositive(), 0x24 }, { "timeScale", 0, &RangePositive(), 0x24 }, { "isRunning", 0, nullptr, 0x24 },
			{ "lodBiasMin", 0, &RangeUnit(), 0x04 },
		};
		for (const SRow &r : rows)
		{
			const SCompilerFunctionDecl	&o = Overload(r.m_Name);
			EXPECT_EQ(o.m_SecondWord, r.m_Semantics) << r.m_Name;
			// Ranges are compared by address, so a declaration must refer to the shared range
			// object and not to an equal copy.
			EXPECT_EQ(StaticRange(o), r.m_Range) << r.m_Name;
			EXPECT_EQ(o.m_CallFlags, r.m_Properties) << r.m_Name;
			// The single parameter is the context. Scripts don't write it: effect.position() is
			// called with empty parentheses.
			ASSERT_EQ(o.m_Params.Count(), 1u) << r.m_Name;
			EXPECT_EQ(u32(o.m_Params[0].m_Type), m_S.TypeId("pCtxI"));
		}
		// The unit range is signed, from -1 to 1, as the components of an axis need.
		EXPECT_EQ(RangeUnit().MinFloat(0), -1.0f);
		EXPECT_EQ(RangePositive().MaxFloat(3), std::numeric_limits<float>::infinity());
		// dt is a value and not a function, so its rate, restrictions and range are read from the
		// symbol itself and not from an overload.
		const SCompilerSymbol	&dt = m_Effect->GetSymbol(m_Effect->FindSymbol(CStringId("dt")));
		EXPECT_EQ(dt.m_Kind, u32(Rate_PerParticle));
		EXPECT_EQ(dt.m_Restrictions, 2u);
		EXPECT_EQ(dt.m_ValueRange, &RangePositive());

		// A per-instance read in a per-particle expression carries its
		// semantics; the foldable-only lodBiasMin stays per-frame.
		ASSERT_TRUE(m_S.Lower("outF3 = effect.position() * p; outF = effect.lodBiasMin() + effect.lodBias();")) << m_S.MessageText();
		// The script produces several calls, so they are told apart by name and not by position.
		for (u32 pos : CallPositions(*m_S.m_IR))
		{
			const Compiler::IR::SOp_Generic	&call = m_S.m_IR->Function()->At(pos);
			const SCompilerIRExternalFunction	&f = m_S.m_IR->ExternalFunctions()[call.m_SubOp];
			const std::string	name = f.m_Name.ToStringData();
			if (name == "effect.position")
			{
				// The word from the declaration's m_SecondWord must arrive in the first word of
				// the IR's external function.
				EXPECT_EQ(f.m_Words[0], 0xc0000071u);
				// The product with p varies per particle, but the read itself stays per instance.
				EXPECT_EQ(call.m_Result.MetaType(), u32(Compiler::IR::MetaType_Instance));
			}
			else if (name == "effect.lodBiasMin")
			{
				// Meta types are ordered, so this also accepts a result that varies even less than
				// the per-frame level.
				EXPECT_LE(call.m_Result.MetaType(), u32(Compiler::IR::MetaType_Normal));
			}
		}
	}

	TEST_F(ScriptsEffect, IdIsTheEffectStream)
	{
		ASSERT_TRUE(m_S.Lower("outI = effect.id();")) << m_S.MessageText();
		EXPECT_TRUE(CallNames(*m_S.m_IR).empty());
		// The stored value is a load of the stream.
		const Compiler::IR::CFunction	&fn = *m_S.m_IR->Function();
		// The whole function is scanned, so the test doesn't depend on where the load ends up.
		bool	readsStream = false;
		for (u32 p = 0; p < fn.Count(); ++p)
		{
			const Compiler::IR::SOp_Generic	&op = fn.At(p);
			// The index is checked before it is used on the externals.
			if (op.m_Opcode == Compiler::IR::Opcode_LoadExternal && op.m_ExternalIndex < m_S.m_IR->Externals().Count())
				readsStream |= m_S.m_IR->Externals()[op.m_ExternalIndex].m_Name == CStringId("EffectID");
		}
		EXPECT_TRUE(readsStream);
		// Direct use with arguments reports 116.
		ASSERT_TRUE(m_S.Type("outI = 0;"));
		// The builder is called directly with one int argument. Typing a trivial script beforehand
		// provides the context in which the node is created and the message recorded.
		CCompilerASTNode	*arg = m_S.m_Ctx->CreateConstantFromValues(SCompilerLocation(), m_S.TypeId("int"), std::array<u32, 4>{ 1, 0, 0, 0 }.data());
		SCompilerASTSymbolDomains	*domains = Mem::New<SCompilerASTSymbolDomains>();
		CCompilerASTNode	*args[1] = { arg };
		EXPECT_EQ(BuildEffectId(m_S.m_Ctx, SCompilerLocation(), nullptr, CStringId(), nullptr, TMemoryView<CCompilerASTNode* const>(args, 1), *domains), nullptr);
		// The domains are passed by reference and stay owned by the test, which frees them here.
		Mem::Delete(domains);
		// Guards the index below: with no messages, Count() - 1 would wrap around.
		ASSERT_GE(m_S.m_Ctx->Count(), 1u);
		const SCompilerMessage	&m = (*m_S.m_Ctx)[m_S.m_Ctx->Count() - 1];
		EXPECT_EQ(m.m_Code, 116u);
		EXPECT_STREQ(m.m_Text.Data(), "syntax error: 'effect.id' function expects 0 parameters, got 1");
	}

	TEST_F(ScriptsEffect, BuildOptionFolds)
	{
		struct SCase { bool m_Visibility; bool m_TimeScale; const char *m_Script; std::vector<std::string> m_Calls; const char *m_Output; u32 m_Bits; };
		// Each option folds only its own reader. Without time scaling, timeScale() becomes 1.0
		// while age() stays a call. Without visibility, isRenderingEnabled() becomes true, which
		// is stored with all bits set. A null output marks the rows where the call stays.
		const SCase	cases[] =
		{
			{ true, true, "outF = effect.timeScale();", { "effect.timeScale" }, nullptr, 0 },
			{ true, false, "outF = effect.timeScale();", {}, "outF", AsBits(1.0f) },
			{ true, false, "outF = effect.age();", { "effect.age" }, nullptr, 0 },
			{ true, true, "outB = effect.isRenderingEnabled();", { "effect.isRenderingEnabled" }, nullptr, 0 },
			{ false, true, "outB = effect.isRenderingEnabled();", {}, "outB", 0xFFFFFFFFu },
		};
		for (const SCase &c : cases)
		{
			SEffectBuildOptions	options;
			options.m_FxVisibility = c.m_Visibility;
			options.m_FxTimeScale = c.m_TimeScale;
			ASSERT_TRUE(m_S.Lower(c.m_Script)) << m_S.MessageText();
			// The options reach only the optimizer, so Lower gives the same IR for either setting
			// and the folding happens here.
			const PCompilerIR	ir = m_S.Optimized(kAll, &options);
			EXPECT_EQ(CallNames(*ir), c.m_Calls) << c.m_Script;
			if (c.m_Output != nullptr)
			{
				u32	lanes[4] = {};
				ASSERT_TRUE(StoredConstant(*ir, c.m_Output, lanes)) << c.m_Script;
				EXPECT_EQ(lanes[0], c.m_Bits) << c.m_Script;
			}
		}
	}

	// Needs no harness: creating the engine scope is enough for the relations to be found.
	TEST(ScriptsEffectRelations, RegisteredAtStartup)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		struct SCase { const char *m_Name; s32 m_Type; const char *m_Related; u32 m_Kind; u32 m_Semantics; const SValueRange *m_Range; };
		// The relations come in pairs. Kind 0 leads from a value to its rate of change, such as
		// position to velocity, and kind 1 leads back.
		const SCase	cases[] =
		{
			{ "effect.position", BaseType_Float3, "effect.velocity", 0, 0xc0000061u, &RangeUnbounded() },
			{ "effect.age", BaseType_Float, "effect.timeScale", 0, 0, &RangePositive() },
			{ "effect.velocity", BaseType_Float3, "effect.position", 1, 0xc0000071u, &RangeUnbounded() },
			{ "effect.timeScale", BaseType_Float, "effect.age", 1, 0, &RangePositive() },
		};
		for (const SCase &c : cases)
		{
			// A signature is found by name, return type and argument types. The context argument
			// counts as a class type.
			const s32	args[1] = { BaseType_Class };
			const Compiler::SIntrinsicSignature	*s = Compiler::FindIntrinsicSignature(0, CStringId(c.m_Name).Id(), c.m_Type, TStridedMemoryView<const s32>(args, 1));
			ASSERT_NE(s, nullptr) << c.m_Name;
			EXPECT_EQ(s->m_Word, 0x24u);
			ASSERT_EQ(s->m_Derivatives.Count(), 1u);
			const Compiler::SIntrinsicCallTemplate	&t = s->m_Derivatives[0];
			EXPECT_EQ(t.m_Name, CStringId(c.m_Related).Id()) << c.m_Name;
			EXPECT_EQ(t.m_TimesDerivative, c.m_Kind) << c.m_Name;
			// Semantics and range belong to the related function: the record of position carries
			// 0xc0000061, the word of velocity.
			EXPECT_EQ(t.m_Words[0], c.m_Semantics) << c.m_Name;
			const void	*slots[4];
			// The template's data is copied out as four pointers, and the last of them is the
			// range, again compared by address.
			__builtin_memcpy(slots, t.m_Data, sizeof(slots));
			EXPECT_EQ(slots[3], c.m_Range) << c.m_Name;
		}
		// Registering again merges into the same four records.
		const u32	count = Compiler::IntrinsicSignatureCount();
		EXPECT_TRUE(RegisterEffectTimeRelations());
		EXPECT_EQ(Compiler::IntrinsicSignatureCount(), count);
	}
}
