// The texture script types: declarations, the atlas-index builders, and the
// split and merge of channel reads.
#include "sampler_script_test.h"

#include "ps_samplers_image.h"
#include "ps_samplers_image_atlas.h"

#include "cp_ast_context.h"
#include "cp_ast_nodes_basic.h"

#include <memory>
#include <string>
#include <vector>

using namespace Flarewisp;
using namespace QwSamplersTest;
using namespace Compiler::IR;

namespace
{
	// Fixture for the image sampler scripts. It adds a four-channel texture "s" and a
	// single-channel texture "s1", both without a bound descriptor, so what the compiler does to
	// their calls comes from the script and the type alone. The tests either lower a short script
	// and look at the calls left in the result, or read the declared member tables through
	// Class().
	class SamplerImageScript : public CSamplerScriptTest
	{
	protected:
		void	SetUp() override
		{
			CSamplerScriptTest::SetUp();
			ASSERT_TRUE(m_S.AddSampler("s", "samplerTexture4", nullptr));
			ASSERT_TRUE(m_S.AddSampler("s1", "samplerTexture1", nullptr));
		}

		// Goes from script name to type id to class in one step, for types already declared. The
		// out-of-memory test below does its own lookup, because there a type may be absent and its
		// id has to be checked before TypeClass().
		const CCompilerTypeClass	*Class(const char *name) const
		{
			const CCompilerTypeLibrary	&lib = *m_S.m_Env.m_TypeLibrary;
			return lib.TypeClass(lib.FindTypeId(CStringView(name)));
		}
	};
}

// Compares the declared tables by position, so reordering members in the declaration fails here
// even if each signature stays the same.
TEST_F(SamplerImageScript, TypesAndEnumerations)
{
	// One row per member, with one array slot per overload. A row with a single overload leaves
	// the second slot zero, and the loop bound m_Overloads keeps that slot from being compared.
	struct SRow { const char *m_Name; u32 m_Overloads; u32 m_Flags[2]; u32 m_Params[2]; u32 m_Defaults[2]; };
	const SRow	rows[] =
	{
		{ "dimensions", 1, { 44 }, { 1 }, { 1 } },
		{ "atlasRectCount", 1, { 44 }, { 1 }, { 1 } },
		{ "sample", 2, { 44, 0 }, { 4, 5 }, { 3, 3 } },
		{ "sampleChannel", 2, { 44, 0 }, { 5, 6 }, { 3, 3 } },
		{ "remapDensity", 2, { 44, 44 }, { 3, 4 }, { 2, 2 } },
		{ "sampleDensity", 2, { 40, 40 }, { 3, 4 }, { 3, 3 } },
	};
	// Both texture types share one expected table; only the result types, checked further down,
	// depend on the channel count.
	for (const char *type : { "samplerTexture4", "samplerTexture1" })
	{
		const CCompilerTypeClass	*cls = Class(type);
		ASSERT_NE(cls, nullptr);
		// Stops the type's checks early when the count differs, since the code below indexes
		// members up to 15.
		ASSERT_EQ(cls->MemberFunctions().Count(), 16u);
		// The six rows cover members 0 to 5. Members 14 and 15 are checked by name below, and
		// those between them only through the total count.
		for (u32 i = 0; i < 6; ++i)
		{
			const auto	&m = cls->MemberFunctions()[i];
			EXPECT_STREQ(m.m_Name.Str(), rows[i].m_Name);
			// Must hold before the inner loop, which indexes m_Overloads by the expected count.
			ASSERT_EQ(m.m_Overloads.Count(), rows[i].m_Overloads) << rows[i].m_Name;
			for (u32 o = 0; o < rows[i].m_Overloads; ++o)
			{
				EXPECT_EQ(m.m_Overloads[o].m_CallFlags, rows[i].m_Flags[o]) << rows[i].m_Name << o;
				EXPECT_EQ(m.m_Overloads[o].m_Params.Count(), rows[i].m_Params[o]) << rows[i].m_Name << o;
				EXPECT_EQ(m.m_Overloads[o].m_DefaultCount, rows[i].m_Defaults[o]) << rows[i].m_Name << o;
			}
		}
		EXPECT_STREQ(cls->MemberFunctions()[14].m_Name.Str(), "read");
		EXPECT_STREQ(cls->MemberFunctions()[15].m_Name.Str(), "readChannel");
		// Sampling returns the type's value: float4 or float.
		const u32	T = m_S.m_Env.m_TypeLibrary->TypeIdOfValueType(type[14] == '4' ? BaseType_Float4 : BaseType_Float);
		// T was chosen from the character at index 14 of the type name, its last: '4' gives float4
		// and '1' gives float. Members 2 and 14 are sample and read.
		EXPECT_EQ(cls->MemberFunctions()[2].m_Overloads[0].m_ResultType, s32(T));
		EXPECT_EQ(cls->MemberFunctions()[14].m_Overloads[0].m_ResultType, s32(T));
		// The atlas form is rewritten by its builder before any optimisation.
		EXPECT_NE(cls->MemberFunctions()[2].m_Overloads[1].m_Builder, nullptr);
		// The plain form has no builder, so a call to it stays a call of this declaration.
		EXPECT_EQ(cls->MemberFunctions()[2].m_Overloads[0].m_Builder, nullptr);
		EXPECT_EQ(cls->MemberFunctions()[4].m_Overloads[1].m_BindingWord, 1);
	}
	struct SEnum { const char *m_Script; s32 m_Value; };
	// Each script stores one enumerator in outI, so the stored value can be compared as a
	// constant.
	for (const SEnum &e : { SEnum{ "outI = textureAddr.clamp;", 0 }, SEnum{ "outI = textureAddr.wrap;", 1 },
							SEnum{ "outI = textureFilter.point;", 0 }, SEnum{ "outI = textureFilter.linear;", 1 } })
	{
		ASSERT_TRUE(m_S.Lower(e.m_Script)) << e.m_Script << m_S.MessageText();
		// The IR is read straight after lowering, with no optimiser run, so an enumerator has to
		// be a constant already at that point.
		EXPECT_EQ(ConstantInt(*m_S.m_IR, StoredValue(*m_S.m_IR, "outI")), e.m_Value) << e.m_Script;
	}
	// Known names are skipped: a second declaration changes nothing.
	EXPECT_TRUE(CParticleNodeSamplerData_Image::DeclareScriptType(m_S.m_Env));
	EXPECT_EQ(Class("samplerTexture4")->MemberFunctions().Count(), 16u);
}

// Out of memory anywhere in the declaration fails it: a declaration that
// reports success has every member with every parameter and default, as one
// without failures has them (a member short of a parameter would hand its
// function other slots than it reads; an overload must not land on the
// member before the one that could not be added).
TEST_F(SamplerImageScript, OutOfMemoryFailsTheDeclarationAndNeverShortensAMember)
{
	// Every member with its overloads' parameter and default counts, type by type.
	auto	signature = [](const SCompilerEnvironment &env)
	{
		// Each entry is one line of text per member, which makes a missing parameter or a
		// misplaced overload visible as a plain string difference.
		std::vector<std::string>	members;
		const CCompilerTypeLibrary	&lib = *env.m_TypeLibrary;
		for (const char *type : { "samplerTexture4", "samplerTexture1", "samplerAtlas" })
		{
			const u32	id = lib.FindTypeId(CStringView(type));
			// After a failed declaration a type may be unknown. TypeClass() is asked only for ids
			// below kVoidTypeId, and a null class then adds no entries to the list.
			const CCompilerTypeClass	*cls = id < Compiler::kVoidTypeId ? lib.TypeClass(id) : nullptr;
			for (u32 m = 0; cls != nullptr && m < cls->MemberFunctions().Count(); ++m)
			{
				const auto	&member = cls->MemberFunctions()[m];
				// Grows to one "parameters/defaults" pair per overload; sample of the four-channel
				// type ends up as "samplerTexture4.sample 4/3 5/3".
				std::string	text = std::string(type) + "." + member.m_Name.Str();
				for (u32 o = 0; o < member.m_Overloads.Count(); ++o)
					text += " " + std::to_string(member.m_Overloads[o].m_Params.Count()) + "/" + std::to_string(member.m_Overloads[o].m_DefaultCount);
				members.push_back(text);
			}
		}
		return members;
	};
	ExpectWholeDeclarationsUnderEveryBudget({ "pCtxI", "RandCtx" }, [](SCompilerEnvironment &env)
	{
		// The atlas type is attempted only once the texture types have succeeded, and either
		// failure makes the whole declaration report false.
		return CParticleNodeSamplerData_Image::DeclareScriptType(env) && CParticleNodeSamplerData_ImageAtlas::DeclareScriptType(env);
	}, signature);
}

// Checks the rewrite by its data flow: the inner call's operands, the link from its result to the
// outer call, then the outer filter and address. The second half calls the builders directly, with
// argument lists that are wrong in one way each.
TEST_F(SamplerImageScript, AtlasIndexGoesThroughTheGlobalUV)
{
	// s.sample(3, uv) is s.sample(s.texelSubUVToGlobalUV(3, uv, wrap), point, wrap).
	struct SCase { const char *m_Script; const char *m_Outer; u32 m_Extra; };
	// m_Extra is the number of operands between the UV and the filter. It is 1 for sampleChannel,
	// whose channel sits there, and it shifts the filter and address slots checked below.
	for (const SCase &k : { SCase{ "outF4 = s.sample(3, uv);", "sample", 0 }, SCase{ "outF = s.sampleChannel(3, uv, 2);", "sampleChannel", 1 } })
	{
		// The returned names are not needed; the call is made for m_Optimized, which the operand
		// checks read.
		NamesAfter(k.m_Script, kAllStages);
		const std::vector<SCall>	calls = CSamplerScript::Calls(*m_Optimized);
		ASSERT_EQ(calls.size(), 2u) << k.m_Script;
		EXPECT_EQ(calls[0].m_Name, "texelSubUVToGlobalUV");
		EXPECT_EQ(calls[1].m_Name, k.m_Outer);
		// Only a lower bound, as the operands after those checked here are of no interest to this
		// test.
		ASSERT_GE(calls[0].m_Operands.size(), 3u);
		ASSERT_GE(calls[1].m_Operands.size(), 3u + k.m_Extra);
		const CCompilerIR	&ir = *m_Optimized;
		ASSERT_TRUE(calls[0].m_Operands[0].IsConstant());
		// The script passes the integer 3, but the operand has become a float constant, so the
		// lane is compared by its bits.
		EXPECT_EQ(ir.Constants()[calls[0].m_Operands[0].Index()].m_Lanes[0], 0x40400000u);	// 3.0f
		// Operand 2 is the address mode, and 1 is textureAddr.wrap, as the enumeration test above
		// establishes.
		EXPECT_EQ(ConstantInt(ir, calls[0].m_Operands[2]), 1);
		// The global UV has to be the inner call's own result, not merely an equal value.
		EXPECT_EQ(calls[1].m_Operands[0], calls[0].m_Result);
		if (k.m_Extra != 0)
		{
			EXPECT_EQ(ConstantInt(ir, calls[1].m_Operands[1]), 2);
		}
		// For sample the filter is operand 1 and the address operand 2; for sampleChannel they are
		// 2 and 3. The expected values are point (0) and wrap (1).
		EXPECT_EQ(ConstantInt(ir, calls[1].m_Operands[1 + k.m_Extra]), 0);
		EXPECT_EQ(ConstantInt(ir, calls[1].m_Operands[2 + k.m_Extra]), 1);
	}

	// Malformed calls of the builders: errors 116 and 152, no node.
	const SCompilerFunctionDecl	&atlasSample = Class("samplerTexture4")->MemberFunctions()[2].m_Overloads[1];
	const SCompilerFunctionDecl	&atlasChannel = Class("samplerTexture4")->MemberFunctions()[3].m_Overloads[1];
	CCompilerASTContext		ctx;
	ctx.SetTypeLibrary(m_S.m_Env.m_TypeLibrary);
	std::unique_ptr<SCompilerASTSymbolDomains>	domains(new SCompilerASTSymbolDomains());
	const s32			one = 1;
	// One int constant serves as each argument and as the object. That is enough, because these
	// cases turn only on how many arguments there are and whether an object is given.
	CCompilerASTNode	*arg = CCompilerASTNodeConstant<s32>::Create(&ctx, SCompilerLocation(), m_S.m_Env.m_TypeLibrary->TypeIdOfValueType(BaseType_Int), 1, &one);
	ASSERT_NE(arg, nullptr);
	// Six slots for the longest list below; shorter cases pass a view of the first m_Count
	// entries.
	CCompilerASTNode	*const	args[6] = { arg, arg, arg, arg, arg, arg };
	struct SBad { const SCompilerFunctionDecl *m_Decl; u32 m_Count; bool m_Object; u32 m_Code; const char *m_Text; };
	// Each row breaks one condition only: either the count is one short with an object present, or
	// the count is right and the object is null.
	const SBad	bad[] =
	{
		{ &atlasSample, 4, true, 116, "syntax error: 'sample' function expects 5 parameters, got 4" },
		{ &atlasSample, 5, false, 152, "syntax error: 'sample' is a member function, must be called on an image sampler" },
		{ &atlasChannel, 5, true, 116, "syntax error: 'sampleChannel' function expects 6 parameters, got 5" },
		{ &atlasChannel, 6, false, 152, "syntax error: 'sampleChannel' is a member function, must be called on an image sampler" },
	};
	for (const SBad &k : bad)
	{
		// Messages pile up in the one context, so the count before the call is also the index of
		// the message the call should add.
		const u32	before = ctx.Count();
		// The name passed is "sample" even for the sampleChannel declaration, while the expected
		// text says 'sampleChannel'. The message must therefore take its name from the
		// declaration.
		CCompilerASTNode	*result = k.m_Decl->m_Builder(&ctx, SCompilerLocation(), k.m_Decl, CStringId("sample"), k.m_Object ? arg : nullptr,
													   TMemoryView<CCompilerASTNode* const>(args, k.m_Count), *domains);
		EXPECT_EQ(result, nullptr);
		// Exactly one message per bad call; the checks below index it, so this one has to stop the
		// test.
		ASSERT_EQ(ctx.Count(), before + 1) << k.m_Text;
		EXPECT_EQ(ctx[before].m_Code, k.m_Code);
		EXPECT_EQ(ctx[before].m_Level, 2);
		EXPECT_STREQ(ctx[before].m_Text.Str(), k.m_Text);
	}
}

// Covers two opposite rewrites. A four-channel read with one component in use narrows to a channel
// read, and four channel reads of one place widen to a full read.
TEST_F(SamplerImageScript, ChannelReadsSplitAndMerge)
{
	struct SCase { const char *m_Script; std::vector<std::string> m_Calls; };
	// What counts is the number of distinct components used: v.zz needs only z and narrows, while
	// v.x + v.y needs two and does not. Merging accepts the channels in reverse order, but needs
	// all four of them and the same coordinates in each.
	const SCase	cases[] =
	{
		// A sample read through one component only: the single-channel call.
		{ "float4 v = s.sample(uv); outF = v.y;", { "sampleChannel" } },
		{ "float4 v = s.sample(uv); outF2 = v.zz;", { "sampleChannel" } },
		{ "outF = s.read(inI).w;", { "readChannel" } },
		{ "float4 v = s.sample(uv); outF2 = v.xy;", { "sample" } },
		{ "float4 v = s.sample(uv); outF4 = v;", { "sample" } },
		{ "float4 v = s.sample(uv); outF = v.x + v.y;", { "sample" } },
		// All four channels of one UV: one sample.
		{ "outF4 = float4(s.sampleChannel(uv, 0), s.sampleChannel(uv, 1), s.sampleChannel(uv, 2), s.sampleChannel(uv, 3));", { "sample" } },
		{ "outF4 = float4(s.readChannel(inI, 3), s.readChannel(inI, 2), s.readChannel(inI, 1), s.readChannel(inI, 0));", { "read" } },
		{ "outF4 = float4(s.sampleChannel(uv, 0), s.sampleChannel(uv, 1), s.sampleChannel(uv, 2), 1);", { "sampleChannel", "sampleChannel", "sampleChannel" } },
		{ "outF4 = float4(s.sampleChannel(uv, 0), s.sampleChannel(uv, 1), s.sampleChannel(uv, 2), s.sampleChannel(inF2, 3));",
		  { "sampleChannel", "sampleChannel", "sampleChannel", "sampleChannel" } },
		// A single-channel texture has no four-channel sample to merge into.
		{ "outF4 = float4(s1.sampleChannel(uv, 0), s1.sampleChannel(uv, 1), s1.sampleChannel(uv, 2), s1.sampleChannel(uv, 3));",
		  { "sampleChannel", "sampleChannel", "sampleChannel", "sampleChannel" } },
	};
	for (const SCase &k : cases)
		EXPECT_EQ(NamesAfter(k.m_Script, kAllStages), k.m_Calls) << k.m_Script;

	// Filter 1 and address 0 are given explicitly and differ, so a rewrite that dropped them or
	// exchanged them would fail below.
	NamesAfter("float4 v = s.sample(uv, 1, 0); outF = v.y;", kAllStages);
	std::vector<SCall>	calls = CSamplerScript::Calls(*m_Optimized);
	ASSERT_EQ(calls.size(), 1u);
	// The narrowed call takes UV, channel, filter and address, in that order: the channel is
	// inserted after the UV and the other two move up one slot.
	ASSERT_GE(calls[0].m_Operands.size(), 4u);
	EXPECT_EQ(ConstantInt(*m_Optimized, calls[0].m_Operands[1]), 1);	// channel y
	EXPECT_EQ(ConstantInt(*m_Optimized, calls[0].m_Operands[2]), 1);	// the filter and address stay
	EXPECT_EQ(ConstantInt(*m_Optimized, calls[0].m_Operands[3]), 0);
}
