// The texel coordinate functions of the texture types: their declarations,
// the fusion of a conversion of a conversion, and their value ranges.
#include "sampler_script_test.h"

#include "cp_ir_value_range.h"

using namespace Flarewisp;
using namespace QwSamplersTest;
using namespace Compiler::IR;

namespace
{
	// Two samplers of the same type let the tests tell a conversion chain on one texture from a
	// chain that crosses textures. The base SetUp runs first because m_S is used straight after
	// it.
	class SamplerTexel : public CSamplerScriptTest
	{
	protected:
		void	SetUp() override
		{
			CSamplerScriptTest::SetUp();
			ASSERT_TRUE(m_S.AddSampler("s", "samplerTexture4", nullptr));
			ASSERT_TRUE(m_S.AddSampler("t", "samplerTexture4", nullptr));
		}
	};
}

TEST_F(SamplerTexel, EveryTypeDeclaresTheEightFunctionsInTableOrder)
{
	struct SRow { const char *m_Name; s32 m_Return; std::vector<s32> m_Params; u32 m_Defaults; };
	// m_Params leaves out the trailing pCtxI parameter. m_Defaults counts the trailing parameters
	// a script may omit: the context alone gives 1, the address mode and the context give 2.
	const SRow	rows[] =
	{
		{ "texelUVToCoords", BaseType_Int2, { BaseType_Float2, BaseType_Int }, 2 },
		{ "texelUVToID", BaseType_Int, { BaseType_Float2, BaseType_Int }, 2 },
		{ "texelCoordsToUV", BaseType_Float2, { BaseType_Int2 }, 1 },
		{ "texelCoordsToID", BaseType_Int, { BaseType_Int2 }, 1 },
		{ "texelIDToUV", BaseType_Float2, { BaseType_Int }, 1 },
		{ "texelIDToCoords", BaseType_Int2, { BaseType_Int }, 1 },
		{ "texelUVToFrac", BaseType_Float2, { BaseType_Float2, BaseType_Int }, 2 },
		{ "texelSubUVToGlobalUV", BaseType_Float2, { BaseType_Float, BaseType_Float2, BaseType_Int }, 2 },
	};
	const CCompilerTypeLibrary	&lib = *m_S.m_Env.m_TypeLibrary;
	for (const char *type : { "samplerTexture4", "samplerTexture1" })
	{
		const CCompilerTypeClass	*cls = lib.TypeClass(lib.FindTypeId(CStringView(type)));
		ASSERT_NE(cls, nullptr);
		// After dimensions, atlasRectCount, sample, sampleChannel, remapDensity, sampleDensity.
		ASSERT_GE(cls->MemberFunctions().Count(), 6u + 8u);
		// The eight functions sit behind six earlier members, so row 0 is checked against member 6
		// and row 7 against member 13. A new member placed before them shifts this offset.
		for (u32 i = 0; i < 8; ++i)
		{
			const auto	&member = cls->MemberFunctions()[6 + i];
			EXPECT_STREQ(member.m_Name.Str(), rows[i].m_Name) << type;
			ASSERT_EQ(member.m_Overloads.Count(), 1u);
			const SCompilerFunctionDecl	&d = member.m_Overloads[0];
			EXPECT_EQ(d.m_ResultType, s32(lib.TypeIdOfValueType(rows[i].m_Return))) << rows[i].m_Name;
			EXPECT_EQ(d.m_CallFlags, 44u);
			// The extra parameter is the context, whose type is checked after the loop.
			ASSERT_EQ(d.m_Params.Count(), rows[i].m_Params.size() + 1) << rows[i].m_Name;
			for (u32 p = 0; p < rows[i].m_Params.size(); ++p)
			{
				EXPECT_EQ(d.m_Params[p].m_Type, s32(lib.TypeIdOfValueType(rows[i].m_Params[p]))) << rows[i].m_Name << " " << p;
				// The address mode is the one uniform parameter, defaulting to wrap.
				const bool	address = rows[i].m_Params[p] == BaseType_Int && rows[i].m_Defaults == 2;
				// An int parameter alone does not mean an address mode: texelIDToUV also takes an
				// int, but its default count is 1, so that int is the texel ID and must be a
				// stream.
				EXPECT_EQ((d.m_Params[p].m_Flags & SCompilerParamDecl::Flag_Stream) != 0, !address) << rows[i].m_Name << " " << p;
				EXPECT_EQ(d.m_Params[p].m_DefaultValue != nullptr, address);
			}
			EXPECT_EQ(d.m_Params.Last().m_Type, s32(lib.FindTypeId(CStringView("pCtxI"))));
			EXPECT_EQ(d.m_DefaultCount, rows[i].m_Defaults);
			EXPECT_NE(d.m_Binding[0], nullptr);
			EXPECT_NE(d.m_Binding[1], nullptr);
			EXPECT_NE(d.m_Binding[2], nullptr);
			// No fixed value range is bound here, unlike the samplerText members, which keep one
			// in this slot. The ranges of these functions depend on their arguments, as
			// RangesFollowZeroInputs checks.
			EXPECT_EQ(d.m_Binding[3], nullptr);
		}
	}
}

// When the inner result feeds the outer call on the same sampler, the pair becomes one direct
// conversion: UV to coords followed by coords to ID is UV to ID. If the start and end kinds are
// the same and the middle one is exact, no call is left.
TEST_F(SamplerTexel, ConversionsOfConversionsFuse)
{
	struct SCase { const char *m_Script; std::vector<std::string> m_Calls; };
	// Expected names are in program order, so the inner call comes first. The UV round trips must
	// stay because they snap: at width 4, u = 0.3 lies in texel 1, whose centre is 0.375, so
	// replacing the pair by its input would change the result.
	const SCase	cases[] =
	{
		{ "outI = s.texelCoordsToID(s.texelUVToCoords(uv, 0));", { "texelUVToID" } },
		{ "outC = s.texelIDToCoords(s.texelUVToID(uv));", { "texelUVToCoords" } },
		{ "outI = s.texelUVToID(s.texelCoordsToUV(c));", { "texelCoordsToID" } },
		{ "outUV = s.texelIDToUV(s.texelCoordsToID(c));", { "texelCoordsToUV" } },
		{ "outUV = s.texelCoordsToUV(s.texelIDToCoords(inI));", { "texelIDToUV" } },
		{ "outC = s.texelUVToCoords(s.texelIDToUV(inI));", { "texelIDToCoords" } },
		// Round trips through an exact kind vanish.
		{ "outC = s.texelUVToCoords(s.texelCoordsToUV(c));", {} },
		{ "outC = s.texelIDToCoords(s.texelCoordsToID(c));", {} },
		{ "outI = s.texelCoordsToID(s.texelIDToCoords(inI));", {} },
		{ "outI = s.texelUVToID(s.texelIDToUV(inI));", {} },
		// Round trips through UV lose the texel centre: both calls stay.
		{ "outUV = s.texelCoordsToUV(s.texelUVToCoords(uv));", { "texelUVToCoords", "texelCoordsToUV" } },
		{ "outUV = s.texelIDToUV(s.texelUVToID(uv));", { "texelUVToID", "texelIDToUV" } },
		// No row, or an input that is no conversion.
		{ "outUV = s.texelUVToFrac(s.texelCoordsToUV(c));", { "texelCoordsToUV", "texelUVToFrac" } },
		{ "outC = s.texelIDToCoords(inI + 1);", { "texelIDToCoords" } },
		// Another texture has other dimensions.
		{ "outI = s.texelCoordsToID(t.texelUVToCoords(uv));", { "texelUVToCoords", "texelCoordsToID" } },
		{ "outC = s.texelUVToCoords(t.texelCoordsToUV(c));", { "texelCoordsToUV", "texelUVToCoords" } },
	};
	for (const SCase &k : cases)
		EXPECT_EQ(NamesAfter(k.m_Script, kAllStages), k.m_Calls) << k.m_Script;

	// The fused call keeps the inner call's address mode; the identity reads c.
	NamesAfter("outI = s.texelCoordsToID(s.texelUVToCoords(uv, 0));", kAllStages);
	// Calls reads m_Optimized, which holds the result of the latest NamesAfter. That is why the
	// script is run again after the loop, and why each check must directly follow its own
	// NamesAfter.
	const std::vector<SCall>	calls = CSamplerScript::Calls(*m_Optimized);
	ASSERT_EQ(calls.size(), 1u);
	ASSERT_GE(calls[0].m_Operands.size(), 2u);
	// Operand 0 is the coordinate and operand 1 the address mode. The script passes 0 explicitly,
	// so a fusion that rebuilt the call with the default mode would be caught if the two differ.
	EXPECT_EQ(ConstantInt(*m_Optimized, calls[0].m_Operands[1]), 0);
	NamesAfter("outC = s.texelUVToCoords(s.texelCoordsToUV(c));", kAllStages);
	// An empty call list alone would not show which value is stored, so the stored value is traced
	// back to its definition: a plain load of the external c.
	const SOp_Generic	*stored = CSamplerScript::Definition(*m_Optimized, StoredValue(*m_Optimized, "outC"));
	ASSERT_NE(stored, nullptr);
	EXPECT_EQ(stored->m_Opcode, u32(Opcode_LoadExternal));
	EXPECT_EQ(m_Optimized->Externals()[stored->m_ExternalIndex].m_Name, CStringId("c"));
}

// Each case lowers one call and asks the range analysis for the bounds of one result lane.
TEST_F(SamplerTexel, RangesFollowZeroInputs)
{
	struct SLaneCase { const char *m_Script; u32 m_Lane; bool m_Float; s32 m_Lo; s32 m_Hi; };
	const s32	kMax = 0x7FFFFFFF;
	// A lane is exactly 0 only if all the inputs it depends on are 0. For float2(0, uv.y),
	// coordinate lane 0 is [0, 0] and lane 1 is [0, kMax], but the ID mixes both axes and so stays
	// [0, kMax]. UV lanes are otherwise bounded by [0, 1].
	const SLaneCase	cases[] =
	{
		{ "outC = s.texelUVToCoords(float2(0, uv.y));", 0, false, 0, 0 },
		{ "outC = s.texelUVToCoords(float2(0, uv.y));", 1, false, 0, kMax },
		{ "outI = s.texelUVToID(float2(0, 0));", 0, false, 0, 0 },
		{ "outI = s.texelUVToID(float2(0, uv.y));", 0, false, 0, kMax },
		{ "outI = s.texelCoordsToID(c);", 0, false, 0, kMax },
		{ "outUV = s.texelCoordsToUV(int2(inI, 0));", 0, true, 0, 1 },
		{ "outUV = s.texelCoordsToUV(int2(inI, 0));", 1, true, 0, 0 },
		{ "outUV = s.texelIDToUV(0);", 1, true, 0, 0 },
		{ "outUV = s.texelIDToUV(inI);", 1, true, 0, 1 },
		{ "outC = s.texelIDToCoords(inI);", 0, false, 0, kMax },
		{ "outUV = s.texelUVToFrac(float2(uv.x, 0));", 1, true, 0, 0 },
		{ "outUV = s.texelSubUVToGlobalUV(inF, float2(0, 0));", 0, true, 0, 1 },
	};
	for (const SLaneCase &k : cases)
	{
		ASSERT_TRUE(m_S.Lower(k.m_Script)) << k.m_Script << m_S.MessageText();
		// The program is the one from lowering, without optimization, so the call under test is
		// still present and its result can be looked up.
		const std::vector<SCall>	calls = CSamplerScript::Calls(*m_S.m_IR);
		ASSERT_EQ(calls.size(), 1u) << k.m_Script;
		CCompilerMessageStream		messages;
		CCompilerIRFunctionEditor	editor(&messages);
		// The editor has to be opened on the function before the ranges builder, which works
		// through it, can analyze anything.
		ASSERT_TRUE(editor.Begin(m_S.m_IR.Get(), m_S.m_IR->Function()));
		CCompilerIRRangesBuilder	ranges(&editor);
		SIROptimizerOptions			options;
		ASSERT_TRUE(ranges.Analyze(options));
		// Starting from null lets the next assertion catch a result for which no range was
		// supplied.
		const SValueRange	*r = nullptr;
		ranges.GetRange(calls[0].m_Result, r);
		ASSERT_NE(r, nullptr);
		if (k.m_Float)
		{
			// Exact float comparison is fine here, because the bounds in the table are only 0 and
			// 1.
			EXPECT_EQ(r->MinFloat(k.m_Lane), float(k.m_Lo)) << k.m_Script;
			EXPECT_EQ(r->MaxFloat(k.m_Lane), float(k.m_Hi)) << k.m_Script;
		}
		else
		{
			EXPECT_EQ(r->MinInt(k.m_Lane), k.m_Lo) << k.m_Script;
			EXPECT_EQ(r->MaxInt(k.m_Lane), k.m_Hi) << k.m_Script;
		}
		// Both ends belong to the range; an open bound at 0 would wrongly exclude the zero these
		// cases are about.
		EXPECT_TRUE(r->MinInclusive[k.m_Lane] != 0 && r->MaxInclusive[k.m_Lane] != 0) << k.m_Script;
	}
}
