// The audio kind: content hash, symbols that never carry a bound sampler,
// "spectrumFilter" and "samplerAudio" with the rebinding of "sample".
#include "kinds_test.h"

#include "ps_remappable_object.h"

#include <cstring>
#include <type_traits>

using namespace QwSamplersTest;

namespace
{
	// Checks the audio sampler node through the bytes its settings add to the content hash, the
	// symbols it declares for scripts, and the script classes those symbols use. The fixture makes
	// a new audio node in the test graph before each test and keeps a raw pointer to its
	// descriptor. The script tests declare symbols through m_S first, since a script can only use
	// names that exist, and then inspect the symbol, the lowered code or the function keys.
	class AudioKind : public KindsTest
	{
	protected:
		// The base set-up has to come first because CreateNode needs m_Graph. A failed assertion
		// here keeps the test body from running, so the tests use m_Node and m_Desc without
		// checking them.
		void	SetUp() override
		{
			KindsTest::SetUp();
			m_Node = CParticleNodeSamplerData_Audio::CreateNode(m_Graph.Get());
			ASSERT_NE(m_Node, nullptr);
			m_Desc = m_Node->ResourceDesc_Audio();
			ASSERT_NE(m_Desc, nullptr);
		}

		TRefPtr<CParticleNodeSamplerData_Audio>	m_Node;
		// Does not own the descriptor. A test that clears the node's link must not use this
		// pointer afterwards.
		CResourceDescriptor_Audio				*m_Desc = nullptr;
	};

	static_assert(std::is_base_of_v<TRemappableObjectSpecialization<CParticleNodeSamplerData_Audio>, CParticleNodeSamplerData_Audio>);
}

TEST_F(AudioKind, ContentHashOfModeAndChannelGroup)
{
	EXPECT_STREQ(m_Desc->m_ChannelGroup.Data(), "Master");
	EXPECT_EQ(m_Desc->m_Mode, CResourceDescriptor_Audio::Mode_Spectrum);
	std::vector<u8>	bytes;
	// The expected input is four 32-bit words, 16 bytes, then the six letters without a
	// terminator: 22 bytes in all.
	AppendWords(bytes, { 1, 0, 0, 0 });
	AppendBytes(bytes, "Master", 6);
	EXPECT_EQ(SpecificHash(*m_Node), MD5Hex(bytes));

	// A second node with the same settings adds the same bytes; each change,
	// letter case included, gives other bytes.
	const TRefPtr<CParticleNodeSamplerData_Audio>	twin = CParticleNodeSamplerData_Audio::CreateNode(m_Graph.Get());
	ASSERT_NE(twin, nullptr);
	const std::string	base = SpecificHash(*m_Node);
	EXPECT_EQ(SpecificHash(*twin), base);
	// The mode is put back before the channel group changes, so each hash differs from the base by
	// one setting only.
	twin->ResourceDesc_Audio()->m_Mode = CResourceDescriptor_Audio::Mode_Waveform;
	const std::string	waveform = SpecificHash(*twin);
	twin->ResourceDesc_Audio()->m_Mode = CResourceDescriptor_Audio::Mode_Spectrum;
	twin->ResourceDesc_Audio()->m_ChannelGroup = "master";
	const std::string	lowerCase = SpecificHash(*twin);
	twin->ResourceDesc_Audio()->m_ChannelGroup = CString();
	const std::string	none = SpecificHash(*twin);
	EXPECT_NE(waveform, base);
	EXPECT_NE(lowerCase, base);
	EXPECT_NE(none, base);
	// Cuts the six letters off and keeps the 16 bytes of words. An empty group thus adds nothing
	// after the words, and no word depends on the length of the name.
	bytes.resize(16);
	EXPECT_EQ(none, MD5Hex(bytes));
}

TEST_F(AudioKind, SymbolsNeverBindThroughTheNode)
{
	const SEffectBuildOptions	options;
	// With this option off, the null values below would prove nothing about the node.
	ASSERT_TRUE(options.m_SamCfl);
	// The declaration reads no descriptor: a node without one declares too.
	m_Node->m_ResourceDesc = nullptr;
	CAssertCatcher	catcher;
	m_S.Declare(*m_Node, "fromNode", false, options);
	EXPECT_TRUE(catcher.Caught().empty());
	const SCompilerSymbol	*fromNode = m_S.Symbol("fromNode");
	ASSERT_NE(fromNode, nullptr);
	EXPECT_EQ(fromNode->m_Value, nullptr);
	// Kind 1 goes with a false flag in the declaration, kind 2 with a true one, as "attr" shows
	// below.
	EXPECT_EQ(fromNode->m_Kind, 1u);

	// An attribute sampler's declaration binds a given sampler only when fixed
	// and allowed.
	CParticleSamplerCPU	*sampler = CParticleNodeSamplerData::DefaultSampler(Nodegraph::DataType_DataAudio);
	ASSERT_NE(sampler, nullptr);
	SEffectBuildOptions	forbidden;
	forbidden.SetMode(0);
	// The next two calls each change one thing against "bound": "attr" sets the flag, "forbidden"
	// swaps the options. A null value there can be traced to that one change.
	CParticleNodeSamplerData_Audio::DeclareSamplerSymbol(m_S.m_DeclContext, options, m_S.m_Script.Get(), CStringId("bound"), false, sampler);
	CParticleNodeSamplerData_Audio::DeclareSamplerSymbol(m_S.m_DeclContext, options, m_S.m_Script.Get(), CStringId("attr"), true, sampler);
	CParticleNodeSamplerData_Audio::DeclareSamplerSymbol(m_S.m_DeclContext, forbidden, m_S.m_Script.Get(), CStringId("forbidden"), false, sampler);
	CParticleNodeSamplerData_Audio::DeclareSamplerSymbol(m_S.m_DeclContext, options, m_S.m_Script.Get(), CStringId(), false, sampler);
	EXPECT_EQ(m_S.Symbol("bound")->m_Value, static_cast<const void*>(sampler));
	EXPECT_EQ(m_S.Symbol("attr")->m_Value, nullptr);
	EXPECT_EQ(m_S.Symbol("attr")->m_Kind, 2u);
	EXPECT_EQ(m_S.Symbol("forbidden")->m_Value, nullptr);
	// The first declaration of a name stays.
	CParticleNodeSamplerData_Audio::DeclareSamplerSymbol(m_S.m_DeclContext, options, m_S.m_Script.Get(), CStringId("attr"), false, sampler);
	// Had the second call replaced the symbol, its false flag would have turned the kind into 1.
	EXPECT_EQ(m_S.Symbol("attr")->m_Kind, 2u);
}

TEST_F(AudioKind, FilterConstantsAndTheSampleMember)
{
	const CCompilerTypeClass	*filter = m_S.Class("spectrumFilter");
	ASSERT_NE(filter, nullptr);
	const CCompilerTypeLibrary	&lib = *m_S.m_Env.m_TypeLibrary;
	const struct { const char *m_Name; u32 m_Value; const char *m_Doc; }	constants[] =
	{
		{ "Point", 0, "No interpolation, returns the closest sample.\nFastest, lowest quality" },
		{ "Linear", 1, "Linear interpolation between the two neighboring samples.\nMedium quality" },
		{ "Cubic", 2, "Cubic interpolation between the 4 neighboring samples.\nSlowest, highest quality" },
	};
	// The count is asserted before the loop indexes the members; the table's order is also the
	// expected order of declaration.
	ASSERT_EQ(filter->Members().Count(), 3u);
	for (u32 i = 0; i < 3; ++i)
	{
		EXPECT_STREQ(filter->Members()[i].m_Name.Str(), constants[i].m_Name);
		EXPECT_EQ(filter->Members()[i].m_Type, lib.TypeIdOfValueType(BaseType_Int));
		EXPECT_EQ(filter->Members()[i].m_Value[0], constants[i].m_Value);
		EXPECT_STREQ(filter->Members()[i].m_Help.Str(), constants[i].m_Doc);
	}
	ASSERT_TRUE(m_S.Lower("outI = spectrumFilter.Linear;")) << m_S.MessageText();
	const PCompilerIR	ir = m_S.Optimized(kAllStages);
	bool	storedOne = false;
	for (u32 p = 0; p < ir->Function()->Count(); ++p)
	{
		const Compiler::IR::SOp_Generic	&op = ir->Function()->At(p);
		// Each store of a constant overwrites the flag, so the last one decides. For
		// spectrumFilter.Linear its first lane must be 1, which shows that the member was folded
		// to its value.
		if (op.m_Opcode == Compiler::IR::Opcode_StoreToExternal && op.Operand(0).IsConstant())
			storedOne = ir->Constants()[op.Operand(0).Index()].m_Lanes[0] == 1;
	}
	EXPECT_TRUE(storedOne);

	const CCompilerTypeClass	*cls = m_S.Class("samplerAudio");
	ASSERT_NE(cls, nullptr);
	ASSERT_EQ(cls->MemberFunctions().Count(), 1u);
	const CCompilerTypeClass::SMemberFunction	&sample = cls->MemberFunctions()[0];
	EXPECT_STREQ(sample.m_Name.Str(), "sample");
	EXPECT_EQ(sample.m_Words[1], 353u);
	// The first word is the address of a text and the second its length. Counting up to the
	// terminator gives 353 again, so the length leaves the terminator out.
	EXPECT_EQ(strlen(reinterpret_cast<const char*>(ureg(sample.m_Words[0]))), 353u);
	ASSERT_EQ(sample.m_Overloads.Count(), 2u);
	const u32	ctxI = lib.FindTypeId(CStringView("pCtxI")), scene = lib.FindTypeId(CStringView("SceneCtx"));
	const u32	f = lib.TypeIdOfValueType(BaseType_Float), i = lib.TypeIdOfValueType(BaseType_Int);
	// Pairs of type id and flags, in parameter order. The last two, the scene and particle
	// contexts, match the default count of 2: scripts leave them out.
	const std::vector<std::pair<u32, u32>>	params[2] =
	{
		{ { f, 4 }, { i, 0 }, { scene, 0 }, { ctxI, 4 } },
		{ { f, 4 }, { f, 4 }, { i, 0 }, { i, 0 }, { scene, 0 }, { ctxI, 4 } },
	};
	for (u32 o = 0; o < 2; ++o)
	{
		const SCompilerFunctionDecl	&decl = sample.m_Overloads[o];
		EXPECT_EQ(u32(decl.m_ResultType), f);
		EXPECT_EQ(decl.m_CallFlags, 0x28u);
		EXPECT_EQ(decl.m_SecondWord, 4u);
		EXPECT_EQ(decl.m_DefaultCount, 2u);
		EXPECT_EQ(decl.m_Binding[0], nullptr);
		EXPECT_NE(decl.m_Binding[1], nullptr);
		EXPECT_EQ(decl.m_Binding[2], nullptr);
		EXPECT_EQ(decl.m_Binding[3], nullptr);
		ASSERT_EQ(decl.m_Params.Count(), params[o].size());
		for (u32 p = 0; p < decl.m_Params.Count(); ++p)
		{
			EXPECT_EQ(u32(decl.m_Params[p].m_Type), params[o][p].first) << o << " " << p;
			EXPECT_EQ(decl.m_Params[p].m_Flags, params[o][p].second) << o << " " << p;
		}
	}
	// Declaring again returns false and must not add a second "sample".
	EXPECT_FALSE(CParticleNodeSamplerData_Audio::DeclareScriptType(m_S.m_Env));
	EXPECT_EQ(cls->MemberFunctions().Count(), 1u);
}

// Only the particle context is ever dropped, and only on a fixed sampler
// whose call carries it in an "ir" register; the scene context stays.
TEST_F(AudioKind, SampleRebindsWithoutTheParticleContextOnFixedSamplers)
{
	CParticleSamplerCPU	*sampler = CParticleNodeSamplerData::DefaultSampler(Nodegraph::DataType_DataAudio);
	const SEffectBuildOptions	options;
	CParticleNodeSamplerData_Audio::DeclareSamplerSymbol(m_S.m_DeclContext, options, m_S.m_Script.Get(), CStringId("fixed"), false, sampler);
	CParticleNodeSamplerData_Audio::DeclareSamplerSymbol(m_S.m_DeclContext, options, m_S.m_Script.Get(), CStringId("attr"), true, sampler);
	// This symbol is declared by the node and so has no bound sampler, yet it is expected to lose
	// the particle context like "fixed" does.
	m_S.Declare(*m_Node, "node", false);
	// A key joins the class, the function and the parameter types. For "attr" it ends in _pCtxI;
	// for the other two symbols that part is gone.
	const struct { const char *m_Script; const char *m_Key; }	cases[] =
	{
		{ "outF = fixed.sample(inF, spectrumFilter.Cubic);", "samplerAudio:sample_float_int_SceneCtx" },
		{ "outF = node.sample(inF, 1);", "samplerAudio:sample_float_int_SceneCtx" },
		{ "outF = attr.sample(inF, 1);", "samplerAudio:sample_float_int_SceneCtx_pCtxI" },
		{ "outF = fixed.sample(inF, 0.5, 2, 3);", "samplerAudio:sample_float_float_int_int_SceneCtx" },
		{ "outF = attr.sample(inF, 0.5, 2, 3);", "samplerAudio:sample_float_float_int_int_SceneCtx_pCtxI" },
	};
	// Comparing with a list of one element also demands that the script leaves exactly one key.
	for (const auto &c : cases)
		EXPECT_EQ(KeysAfter(c.m_Script, kAllStagesAndSamplers), std::vector<std::string>{ c.m_Key }) << c.m_Script;
}
