// The anim-track kind: descriptor equivalence, cached sampler, content hash,
// resource check, and "samplerAnimPath" with its members and hooks.
#include "kinds_test.h"

#include "cp_ir_ranges_builder.h"

#include <cmath>

using namespace QwSamplersTest;
using namespace Flarewisp::Compiler::IR;

namespace
{
	// Each test gets an anim-track node in the graph and, through m_Desc, direct access to that
	// node's resource descriptor. Edits to m_Desc are therefore what the node sees when it is
	// post-built, hashed or checked.
	class AnimTrackKind : public KindsTest
	{
	protected:
		void	SetUp() override
		{
			KindsTest::SetUp();
			m_Node = CParticleNodeSamplerData_AnimTrack::CreateNode(m_Graph.Get());
			ASSERT_NE(m_Node, nullptr);
			m_Desc = m_Node->ResourceDesc_AnimTrack();
			ASSERT_NE(m_Desc, nullptr);
		}

		TRefPtr<CParticleNodeSamplerData_AnimTrack>	m_Node;
		// A plain pointer to the node's own descriptor, which does not keep it alive.
		CResourceDescriptor_AnimTrack				*m_Desc = nullptr;
	};
}

TEST_F(AnimTrackKind, EquivalenceComparesPathSwitchesAndTransformsOnly)
{
	// Created in the same file as the node's objects, so it is taken out again at the end of the
	// test.
	const PResourceDescriptor_AnimTrack	other = m_File->New<CResourceDescriptor_AnimTrack>();
	ASSERT_NE(other, nullptr);
	m_Desc->m_AnimResource = "tracks/path.fbx";
	// Each row changes one field of an otherwise equal descriptor. The sampling quality is the one
	// changed field that leaves them equivalent; the -0 row passes because floats are compared by
	// value, and the path is compared with its case.
	const struct { const char *m_Name; void (*m_Edit)(CResourceDescriptor_AnimTrack &); bool m_Equivalent; }	cases[] =
	{
		{ "same", [](CResourceDescriptor_AnimTrack &) {}, true },
		{ "quality", [](CResourceDescriptor_AnimTrack &d) { d.m_GPUSamplingQuality = CResourceDescriptor_AnimTrack::Quality_Low; }, true },
		{ "-0 position", [](CResourceDescriptor_AnimTrack &d) { d.m_Position.y() = -0.0f; }, true },
		{ "path case", [](CResourceDescriptor_AnimTrack &d) { d.m_AnimResource = "tracks/Path.fbx"; }, false },
		{ "translate", [](CResourceDescriptor_AnimTrack &d) { d.m_TransformTranslate = false; }, false },
		{ "rotate", [](CResourceDescriptor_AnimTrack &d) { d.m_TransformRotate = false; }, false },
		{ "scale switch", [](CResourceDescriptor_AnimTrack &d) { d.m_TransformScale = false; }, false },
		{ "position", [](CResourceDescriptor_AnimTrack &d) { d.m_Position.z() = 1.0f; }, false },
		{ "orientation", [](CResourceDescriptor_AnimTrack &d) { d.m_Orientation.x() = 90.0f; }, false },
		{ "scale", [](CResourceDescriptor_AnimTrack &d) { d.m_Scale.y() = 2.0f; }, false },
		{ "NaN", [](CResourceDescriptor_AnimTrack &d) { d.m_Scale.x() = NAN; }, false },
	};
	for (const auto &c : cases)
	{
		// All rows share one object, so every field a row may have changed is set back first.
		// Without this an edit would leak into the next row. The "same" row also proves that these
		// values match a new node's defaults.
		other->m_AnimResource = m_Desc->m_AnimResource;
		other->m_TransformTranslate = other->m_TransformRotate = other->m_TransformScale = true;
		other->m_Position = other->m_Orientation = CFloat3(0.0f);
		other->m_Scale = CFloat3(1.0f);
		other->m_GPUSamplingQuality = CResourceDescriptor_AnimTrack::Quality_Auto;
		c.m_Edit(*other);
		EXPECT_EQ(m_Desc->IsEquivalent(other.Get()), c.m_Equivalent) << c.m_Name;
		// Checked both ways round, because the result must not depend on which descriptor is
		// asked.
		EXPECT_EQ(other->IsEquivalent(m_Desc), c.m_Equivalent) << c.m_Name;
	}
	// A NaN is not equal even to itself; another class never is.
	m_Desc->m_Position.x() = NAN;
	// Comparing the object with itself shows that there is no shortcut for equal pointers.
	EXPECT_FALSE(m_Desc->IsEquivalent(m_Desc));
	const PResourceDescriptor_Audio	audio = m_File->New<CResourceDescriptor_Audio>();
	EXPECT_FALSE(m_Desc->IsEquivalent(audio.Get()));
	EXPECT_FALSE(m_Desc->IsEquivalent(nullptr));
	other->RemoveFromFile();
	audio->RemoveFromFile();
}

TEST_F(AnimTrackKind, CachedSamplerCopiesTheSwitches)
{
	// Two switches go off and rotation keeps its default of true, so a copy that mixed up the
	// switches would be noticed.
	m_Desc->m_TransformTranslate = false;
	m_Desc->m_TransformScale = false;
	// The sampler is made here with the values of this moment, so the switches have to be set
	// before it.
	m_Node->PostBuild();
	ASSERT_NE(m_Node->m_CachedSampler, nullptr);
	EXPECT_FALSE(m_Node->m_CachedSampler->m_TransformTranslate);
	EXPECT_TRUE(m_Node->m_CachedSampler->m_TransformRotate);
	EXPECT_FALSE(m_Node->m_CachedSampler->m_TransformScale);
	// The sampler also refers back to the descriptor it was made from.
	EXPECT_EQ(m_Node->m_CachedSampler->ResourceDescriptor(), m_Desc);
}

TEST_F(AnimTrackKind, ContentHashBlockAndPath)
{
	m_Desc->m_AnimResource = "a.qwan";
	m_Desc->m_TransformRotate = false;
	m_Desc->m_Position = CFloat3(1.0f, 2.0f, 3.0f);
	m_Desc->m_Orientation = CFloat3(0.0f, 90.0f, 0.0f);
	m_Desc->m_Scale = CFloat3(2.0f);
	std::vector<u8>	bytes;
	// The expected input is built by hand, in hashing order. The first word packs the switches:
	// translate is 1, rotate 2 and scale 4, so with rotation off it is 5.
	AppendWords(bytes, { 1u | 4u });
	// Position, orientation and scale follow as nine raw floats, in that order.
	const float	floats[9] = { 1, 2, 3, 0, 90, 0, 2, 2, 2 };
	AppendBytes(bytes, floats, sizeof(floats));
	AppendWords(bytes, { 0, 0 });
	// The path goes in last as its six characters, without a terminator.
	AppendBytes(bytes, "a.qwan", 6);
	const std::string	expected = MD5Hex(bytes);
	EXPECT_EQ(SpecificHash(*m_Node), expected);

	// The sampling quality is not hashed; TransformScale is bit 2 of the first word.
	m_Desc->m_GPUSamplingQuality = CResourceDescriptor_AnimTrack::Quality_High;
	// The same digest after a quality change: nodes that differ only in quality share their hash.
	EXPECT_EQ(SpecificHash(*m_Node), expected);
	m_Desc->m_TransformScale = false;
	// Clearing bit 2 turns the first word from 5 into 1. Patching one byte is enough because the
	// word is stored with its low byte first.
	bytes[0] = 1;
	EXPECT_EQ(SpecificHash(*m_Node), MD5Hex(bytes));

	// Without a descriptor (a damaged file): only the base contribution, and
	// no assertion.
	CAssertCatcher	catcher;
	m_Node->m_ResourceDesc = nullptr;
	// The base part adds no bytes here, so the result is the digest of an empty input.
	EXPECT_EQ(SpecificHash(*m_Node), MD5Hex({}));
	EXPECT_TRUE(catcher.Caught().empty());
}

TEST_F(AnimTrackKind, UnloadedPathWarnsAndTheSymbolIsStillDeclared)
{
	// Creates the cached sampler that the symbol declared further down must point to.
	m_Node->PostBuild();
	const struct { const char *m_Path; bool m_Loaded; bool m_Warns; }	cases[] =
	{
		{ "tracks/missing.fbx", false, true },
		{ "tracks/loaded.fbx", true, false },
		{ "", false, false },
	};
	const PAnimationClip	clip = Mem::New<CAnimationClip>();
	ASSERT_NE(clip, nullptr);
	for (const auto &c : cases)
	{
		m_Desc->m_AnimResource = c.m_Path;
		// The clip is assigned directly, so nothing is read from disk and the row alone decides
		// whether the path counts as loaded.
		m_Desc->m_AnimationClip = c.m_Loaded ? clip : nullptr;
		CCompilerMessageStream	messages;
		m_Node->_CheckResource(messages);
		// Taken away again at once, so that no row inherits a clip from the one before.
		m_Desc->m_AnimationClip = nullptr;
		ASSERT_EQ(messages.Count(), c.m_Warns ? 1u : 0u) << c.m_Path;
		if (!c.m_Warns)
			continue;
		EXPECT_EQ(messages[0].m_Code, 1601u);
		// The text can be a fixed string because only the first row gets this far.
		EXPECT_STREQ(messages[0].m_Text.Str(), "could not load animation track asset \"tracks/missing.fbx\"");
		// The message carries the node's address as its origin, which leads from the warning back
		// to the node.
		EXPECT_EQ(messages[0].m_Location.FirstOrigin(), u64(ureg(m_Node.Get())));
	}
	m_S.Declare(*m_Node, "track", false);
	const SCompilerSymbol	*symbol = m_S.Symbol("track");
	ASSERT_NE(symbol, nullptr);
	// The symbol's value is the cached sampler itself, not a copy, so the node has to outlive
	// whatever uses the symbol.
	EXPECT_EQ(symbol->m_Value, static_cast<const void*>(m_Node->m_CachedSampler.Get()));
	// With optimisation ruled out the symbol is still declared, but without the sampler as a known
	// value, so nothing can be bound to it early.
	m_Node->m_NeverOptimize = true;
	m_S.Declare(*m_Node, "plain", false);
	ASSERT_NE(m_S.Symbol("plain"), nullptr);
	EXPECT_EQ(m_S.Symbol("plain")->m_Value, nullptr);
}

TEST_F(AnimTrackKind, ScriptTypeMembersInOrder)
{
	const CCompilerTypeClass	*cls = m_S.Class("samplerAnimPath");
	ASSERT_NE(cls, nullptr);
	// The positions matter: the checks below pick members by index, such as 2 for
	// sampleOrientation, 13 for translate and 16 for trackCount.
	const char	*names[] = { "samplePosition", "sampleScale", "sampleOrientation", "axisSide", "axisVertical", "axisDepth", "axisLeft", "axisRight",
							 "axisDown", "axisUp", "axisBackward", "axisForward", "transform", "translate", "rotate", "scale",
							 "trackCount", "trackDuration", "trackLength" };
	ASSERT_EQ(cls->MemberFunctions().Count(), 19u);
	const CCompilerTypeLibrary	&lib = *m_S.m_Env.m_TypeLibrary;
	const u32	ctx = lib.FindTypeId(CStringView("pCtxI"));
	for (u32 m = 0; m < 19; ++m)
	{
		const CCompilerTypeClass::SMemberFunction	&member = cls->MemberFunctions()[m];
		SCOPED_TRACE(names[m]);
		EXPECT_STREQ(member.m_Name.Str(), names[m]);
		EXPECT_EQ(member.m_Flag, 0);
		// The first sixteen members come with and without the optional track index. The last three
		// have a single form each.
		ASSERT_EQ(member.m_Overloads.Count(), m < 16 ? 2u : 1u);
		for (u32 o = 0; o < member.m_Overloads.Count(); ++o)
		{
			const SCompilerFunctionDecl	&decl = member.m_Overloads[o];
			EXPECT_EQ(decl.m_CallFlags, 0x2Cu);
			// The one defaulted parameter goes with the trailing context, which scripts do not
			// write themselves.
			EXPECT_EQ(decl.m_DefaultCount, 1u);
			ASSERT_FALSE(decl.m_Params.Empty());
			EXPECT_EQ(u32(decl.m_Params.Last().m_Type), ctx);
			for (const SCompilerParamDecl &p : decl.m_Params)
				EXPECT_EQ(p.m_Flags, 4u);
			EXPECT_NE(decl.m_Binding[1], nullptr);
			// Three groups show here: 0 to 11 sample the track, 12 to 15 transform an input and 16
			// to 18 describe the track. Only the last group fills binding 0, and only the
			// transforms lack a value range in binding 3 and have binding word 0.
			EXPECT_EQ(decl.m_Binding[0] != nullptr, m >= 16);
			EXPECT_EQ(decl.m_Binding[3] != nullptr, m < 12 || m >= 16);
			EXPECT_EQ(decl.m_BindingWord, m >= 12 && m < 16 ? 0 : -1);
		}
	}
	const SCompilerFunctionDecl	&orientation = cls->MemberFunctions()[2].m_Overloads[0];
	EXPECT_EQ(u32(orientation.m_ResultType), lib.TypeIdOfValueType(BaseType_Quaternion));
	// The ranges fit the results: components of a unit quaternion stay within -1 and 1, positions
	// are unbounded, and counts and lengths cannot be negative.
	EXPECT_EQ(*static_cast<const SValueRange*>(orientation.m_Binding[3]), SValueRange::Floats(-1.0f, 1.0f));
	EXPECT_EQ(*static_cast<const SValueRange*>(cls->MemberFunctions()[0].m_Overloads[1].m_Binding[3]), SValueRange::Floats(-INFINITY, INFINITY));
	EXPECT_EQ(*static_cast<const SValueRange*>(cls->MemberFunctions()[16].m_Overloads[0].m_Binding[3]), SValueRange::Ints(0, 2147483647));
	EXPECT_EQ(*static_cast<const SValueRange*>(cls->MemberFunctions()[18].m_Overloads[0].m_Binding[3]), SValueRange::Floats(0.0f, INFINITY));
	// The first two words are the address and the length of the help text, so the string is built
	// from both and does not rely on a terminator.
	EXPECT_EQ(std::string(reinterpret_cast<const char*>(ureg(cls->MemberFunctions()[13].m_Words[0])), cls->MemberFunctions()[13].m_Words[1]),
			  "Translates the input position `a` by the track translations at cursor `b` along the track. "
			  "The optional argument `c` is a track index if the animtrack has multiple tracks.");

	// A second declaration fails and adds nothing.
	EXPECT_FALSE(CParticleNodeSamplerData_AnimTrack::DeclareScriptType(m_S.m_Env));
	EXPECT_EQ(cls->MemberFunctions().Count(), 19u);
}

// Each member with and without its optional argument binds, once ICB has run,
// to the CPU name without the context on a fixed sampler, and keeps the
// context on an overridable one.
TEST_F(AnimTrackKind, CallsBindWithoutTheContextOnlyOnFixedSamplers)
{
	m_Node->PostBuild();
	// The last argument separates the two cases: false declares a fixed sampler, whose value is
	// known, and true an overridable one, which may be replaced at run time and so still needs the
	// context.
	m_S.Declare(*m_Node, "track", false);
	m_S.Declare(*m_Node, "attr", true);
	// The suffix of each name lists the argument types: samplePosition(inF, inI) becomes
	// samplePosition_float_int. The literal 1 counts as an int just as inI does.
	const struct { const char *m_Call; const char *m_Fixed; }	cases[] =
	{
		{ "outF3 = %s.samplePosition(inF);", "samplePosition_float" },
		{ "outF3 = %s.samplePosition(inF, inI);", "samplePosition_float_int" },
		{ "outQ = %s.sampleOrientation(inF);", "sampleOrientation_float" },
		{ "outF3 = %s.axisForward(inF, 1);", "axisForward_float_int" },
		{ "outF3 = %s.transform(inF3, inF);", "transform_float3_float" },
		{ "outF3 = %s.scale(inF3, inF, inI);", "scale_float3_float_int" },
		{ "outI = %s.trackCount();", "trackCount" },
		{ "outF = %s.trackDuration(inI);", "trackDuration_int" },
		{ "outF = %s.trackLength(inI);", "trackLength_int" },
	};
	for (const auto &c : cases)
	{
		for (const char *symbol : { "track", "attr" })
		{
			char	script[128];
			snprintf(script, sizeof(script), c.m_Call, symbol);
			const std::string	fixed = std::string("samplerAnimPath:") + c.m_Fixed;
			// The first letter tells the symbols apart: "track" expects the plain name and "attr"
			// the one ending in _pCtxI.
			const std::string	expected = symbol[0] == 't' ? fixed : fixed + "_pCtxI";
			// Comparing the whole list also proves that the script leaves exactly one call and no
			// extra ones.
			EXPECT_EQ(KeysAfter(script), std::vector<std::string>{ expected }) << script;
			// Without ICB the context stays.
			EXPECT_EQ(KeysAfter(script, kAllStages & ~SIROptimizerOptions::Switch_ICB), std::vector<std::string>{ fixed + "_pCtxI" }) << script;
		}
	}
}

// trackCount's own hook never folds: it asks the bound sampler for its
// descriptor and leaves the call to the generic evaluation.
TEST_F(AnimTrackKind, TrackCountIsNotFoldedByItsHook)
{
	m_Node->PostBuild();
	m_S.Declare(*m_Node, "track", false);
	ASSERT_TRUE(m_S.Lower("outI = track.trackCount();")) << m_S.MessageText();
	const std::vector<SCall>	calls = CSamplerScript::Calls(*m_S.m_IR);
	// The position of this single call leads to the instruction that is handed to the hook below.
	ASSERT_EQ(calls.size(), 1u);
	const SOp_Generic	&op = m_S.m_IR->Function()->At(calls[0].m_Position);
	// The sevens are markers: if the hook wrote a result, out[0] would no longer be 7. The operand
	// index works the same way with kInvalidIndex.
	u32	out[4] = { 7, 7, 7, 7 };
	u32	operand = kInvalidIndex;
	// Called directly, so that its own answer is seen and not that of the optimiser stages around
	// it.
	EXPECT_FALSE(CParticleNodeSamplerData_AnimTrack::_FoldCall(*m_S.m_IR, SIROptimizerOptions(), op, nullptr, nullptr, op.OperandCount(), out, operand));
	EXPECT_EQ(out[0], 7u);
	EXPECT_EQ(operand, kInvalidIndex);
	// Even with the sampler stages switched on, the call is still in the program, bound to the
	// name without the context.
	EXPECT_EQ(KeysAfter("outI = track.trackCount();", kAllStagesAndSamplers), std::vector<std::string>{ "samplerAnimPath:trackCount" });
}

namespace
{
	// Derives from SamplersTest and not from KindsTest, as the test makes its own nodes; the empty
	// class only gives the suite its name.
	class KindsPresentation : public SamplersTest {};
}

// The five kinds side by side: title, keywords, data type, the "Data" pin,
// and which of them keep a CPU sampler after post-build.
TEST_F(KindsPresentation, TitlesKeywordsDataTypesAndCachedSamplers)
{
	// The rows hold references to the nodes, so all five stay alive until the checks after the
	// loop.
	const struct { PParticleNodeSamplerData m_Node; const char *m_Title; const char *m_Keywords; u32 m_Type; bool m_Cached; }	kinds[] =
	{
		{ CParticleNodeSamplerData_AnimTrack::CreateNode(m_Graph.Get()).Get(), "AnimTrack", "sampler data anim track animtrack spline", 22, true },
		{ CParticleNodeSamplerData_Audio::CreateNode(m_Graph.Get()).Get(), "Audio", "sampler data audio sound spectrum waveform", 18, false },
		{ CParticleNodeSamplerData_EventStream::CreateNode(m_Graph.Get()).Get(), "EventStream", "sampler data event stream", 23, true },
		{ CParticleNodeSamplerData_Text::CreateNode(m_Graph.Get()).Get(), "Text", "sampler data text", 21, false },
		{ CParticleNodeSamplerData_VectorField::CreateNode(m_Graph.Get()).Get(), "VectorField", "sampler data turbulence vectorfield", 19, true },
	};
	for (const auto &k : kinds)
	{
		ASSERT_NE(k.m_Node, nullptr) << k.m_Title;
		EXPECT_EQ(Utf8(k.m_Node->Title()), k.m_Title);
		EXPECT_EQ(Keywords(*k.m_Node), k.m_Keywords);
		EXPECT_EQ(k.m_Node->SamplerDataType(), k.m_Type) << k.m_Title;
		ASSERT_EQ(k.m_Node->m_OutputPins.Count(), 1u);
		// The single output pin must have the same type as the node's sampler data, for a link
		// made from it carries that type.
		EXPECT_EQ(u32(k.m_Node->m_OutputPins[0]->m_Type), k.m_Type) << k.m_Title;
		EXPECT_TRUE(k.m_Node->m_InputPins.Empty());
		EXPECT_TRUE(k.m_Node->Documentation().Empty()) << k.m_Title;
		k.m_Node->PostBuild();
	}
	// The indices 0, 2 and 4 refer to the order of the rows above. Moving a row would make the
	// cast miss its class, so both places have to change together.
	EXPECT_NE(HBO::Cast<CParticleNodeSamplerData_AnimTrack>(kinds[0].m_Node.Get())->m_CachedSampler, nullptr);
	EXPECT_NE(HBO::Cast<CParticleNodeSamplerData_EventStream>(kinds[2].m_Node.Get())->m_CachedSampler, nullptr);
	EXPECT_NE(HBO::Cast<CParticleNodeSamplerData_VectorField>(kinds[4].m_Node.Get())->m_CachedSampler, nullptr);
	// The turbulence sampler starts with no grid descriptor and no field.
	const CParticleSamplerCPU_Turbulence	*turbulence = HBO::Cast<CParticleNodeSamplerData_VectorField>(kinds[4].m_Node.Get())->m_CachedSampler.Get();
	EXPECT_EQ(turbulence->m_GridDescriptor, nullptr);
	EXPECT_EQ(turbulence->m_VectorField, nullptr);
}
