// The payload nodes: clear and copy; the element fields of the payload base
// (effective and display names, forced types, field states, hash shares);
// the append and extract pin lists per interpolation, the value pins
// following the element's type, and the rebuild's handling of connected,
// duplicate and missing pins.
#include "nodes3_test_util.h"

using namespace QwNodesTest;

namespace
{
	typedef CParticleNodeEventPayloadAppendInterp	CAppendInterp;
	typedef CParticleNodeEventPayloadExtractInterp	CExtractInterp;
	typedef std::vector<std::string>				V;

	// The node hash of a payload node without pin values: the header words,
	// PayloadType, PayloadKind, the name's bytes, then the class's words.
	std::string	PayloadHash(s32 type, s32 kind, const std::string &name, std::initializer_list<u32> words)
	{
		std::vector<u8>	bytes;
		AppendWords(bytes, { 1, 0, u32(type), u32(kind) });
		bytes.insert(bytes.end(), name.begin(), name.end());
		AppendWords(bytes, words);
		return MD5Hex(bytes);
	}
}

TEST_F(NodesTest, PayloadClearAndCopy)
{
	PParticleNodeEventPayloadClear	clear = CParticleNodeEventPayloadClear::CreateInGraph(m_Graph.Get());
	PParticleNodeEventPayloadCopy	copy = CParticleNodeEventPayloadCopy::CreateInGraph(m_Graph.Get());
	ASSERT_TRUE(clear != nullptr && copy != nullptr);
	EXPECT_EQ(PinNames(clear.Get(), true), (V{ "Signal:event" }));
	EXPECT_EQ(PinNames(clear.Get(), false), (V{ "Signal:event" }));
	EXPECT_EQ(PinNames(copy.Get(), true), (V{ "Signal:event", "SignalB:event" }));
	EXPECT_EQ(PinNames(copy.Get(), false), (V{ "Signal:event" }));
	EXPECT_EQ(Utf8(clear->Title()), "EventPayloadClear");
	EXPECT_EQ(Utf8(copy->Title()), "EventPayloadCopy");
	EXPECT_EQ(clear->Keywords().m_Length, 31u);
	EXPECT_EQ(Keywords(*copy), "payload copy event signal + +=");
	EXPECT_EQ(copy->Keywords().m_Length, 30u);

	// ClearAll hides the name (answer 1), and the name is hashed either way.
	EXPECT_TRUE(clear->m_ClearAll);
	EXPECT_EQ(clear->_PayloadNameState(), 1u);
	EXPECT_TRUE(Hidden(clear.Get(), "PayloadName"));
	EXPECT_EQ(Hash(clear.Get()), ExpectedHash({ 1 }));
	ASSERT_TRUE(Set(clear.Get(), "PayloadName", CString("trail")));
	EXPECT_EQ(Hash(clear.Get()), ExpectedHash({ 1 }, "trail"));
	ASSERT_TRUE(Set(clear.Get(), "ClearAll", false));
	EXPECT_TRUE(clear->IsHashDirty());
	EXPECT_FALSE(Hidden(clear.Get(), "PayloadName"));
	EXPECT_EQ(Hash(clear.Get()), ExpectedHash({ 0 }, "trail"));

	for (u32 i = 0; i < 3; ++i)
	{
		EXPECT_TRUE(clear->PinDescription(i, true).Empty());
		EXPECT_TRUE(clear->PinDescription(i, false).Empty());
	}
	EXPECT_FALSE(copy->PinDescription(1, true).Empty());
	EXPECT_TRUE(copy->PinDescription(2, true).Empty());
	EXPECT_NE(Utf8(copy->PinDescription(0, false)).find("**the payloads of `SignalB` are always force-copied"), std::string::npos);
	EXPECT_TRUE(copy->PinDescription(1, false).Empty());
}

TEST_F(NodesTest, PayloadElementNamesKindsAndHash)
{
	PParticleNodeEventPayloadAppend	node = CParticleNodeEventPayloadAppend::CreateInGraph(m_Graph.Get());
	ASSERT_NE(node, nullptr);
	EXPECT_EQ(PinNames(node.Get(), true), (V{ "Signal:event", "Value:auto" }));
	EXPECT_EQ(PinNames(node.Get(), false), (V{ "Signal:event" }));
	EXPECT_EQ(DisplayName(*node), "");
	EXPECT_EQ(Hash(node.Get()), PayloadHash(0, 0, "", { 0 }));

	// A builtin kind names the element while PayloadName is empty and forces
	// its type, which the value pins follow (not Signal).
	ASSERT_TRUE(Set(node.Get(), "PayloadKind", s32(PayloadKind_XFormsPositions)));
	EXPECT_EQ(DisplayName(*node), "XFormsPosition");
	EXPECT_EQ(node->m_PayloadType, T::DataType_Float3);
	EXPECT_EQ(PinNames(node.Get(), true), (V{ "Signal:event", "Value:float3" }));
	EXPECT_EQ(node->InputPin(1)->BaseType(), T::DataType_Float3);
	EXPECT_TRUE(Hidden(node.Get(), "PayloadType"));
	EXPECT_FALSE(Hidden(node.Get(), "PayloadName"));
	EXPECT_EQ(Hash(node.Get()), PayloadHash(11, 1, "", { 0 }));

	// A hand-set type is accepted, and the next Build forces it back.
	ASSERT_TRUE(Set(node.Get(), "PayloadType", s32(T::DataType_Int)));
	EXPECT_EQ(node->m_PayloadType, T::DataType_Int);
	EXPECT_EQ(PinNames(node.Get(), true), (V{ "Signal:event", "Value:int" }));
	ASSERT_TRUE(node->Build());
	EXPECT_EQ(node->m_PayloadType, T::DataType_Float3);
	EXPECT_EQ(PinNames(node.Get(), true), (V{ "Signal:event", "Value:float3" }));

	// A name wins over the builtin one; CustomName over both.
	ASSERT_TRUE(Set(node.Get(), "PayloadName", CString("count")));
	ASSERT_TRUE(Set(node.Get(), "PayloadKind", s32(PayloadKind_EmittedCount)));
	EXPECT_EQ(DisplayName(*node), "count");
	EXPECT_EQ(Str(CString(node->EffectivePayloadName())), "count");
	EXPECT_EQ(node->m_PayloadType, T::DataType_Int);
	// Setting the kind again with the type already forced sets no type: a pin
	// changed behind the node's back stays until the next Build.
	node->InputPin(1)->m_Type = T::DataType_Float;
	ASSERT_TRUE(Set(node.Get(), "PayloadKind", s32(PayloadKind_EmittedCount)));
	EXPECT_EQ(node->InputPin(1)->m_Type, T::DataType_Float);
	ASSERT_TRUE(node->Build());
	EXPECT_EQ(node->InputPin(1)->m_Type, T::DataType_Int);
	CStringLocalized	custom(CStringLocalized::kEnglish, CStringUnicode::FromUTF8("Mine"));
	ASSERT_TRUE(Set(node.Get(), "CustomName", custom));
	EXPECT_EQ(DisplayName(*node), "Mine");
	EXPECT_EQ(Hash(node.Get()), PayloadHash(5, 3, "count", { 0 }));
	ASSERT_TRUE(Set(node.Get(), "IgnoreWarningsUnused", true));
	EXPECT_EQ(Hash(node.Get()), PayloadHash(5, 3, "count", { 4 }));

	// ForceTypeOverride is hidden (answer 1) without ForceOverride, and still
	// hashed.
	EXPECT_TRUE(Hidden(node.Get(), "ForceTypeOverride"));
	EXPECT_EQ(node->_ForceTypeOverrideState(), 1u);
	ASSERT_TRUE(Set(node.Get(), "ForceTypeOverride", true));
	EXPECT_EQ(Hash(node.Get()), PayloadHash(5, 3, "count", { 6 }));
	ASSERT_TRUE(Set(node.Get(), "ForceOverride", true));
	EXPECT_FALSE(Hidden(node.Get(), "ForceTypeOverride"));
	EXPECT_EQ(Hash(node.Get()), PayloadHash(5, 3, "count", { 7 }));

	// Links resolved after loading rebuild the display name.
	node->m_PayloadName = CString("loaded");
	ASSERT_TRUE(node->VirtualLink());
	ASSERT_TRUE(Set(node.Get(), "CustomName", CStringLocalized()));
	EXPECT_EQ(DisplayName(*node), "loaded");

	EXPECT_EQ(Utf8(node->Title()), "EventPayloadAppend");
	EXPECT_EQ(Keywords(*node), "payload append + += event signal");
	EXPECT_FALSE(node->PinDescription(1, true).Empty());
	EXPECT_TRUE(node->PinDescription(2, true).Empty());
	EXPECT_TRUE(node->PinDescription(1, false).Empty());
	// The payload fields list the value types only.
	EXPECT_EQ(EnumNames(node.Get(), "PayloadType").size(), 14u);
	EXPECT_EQ(EnumNames(node.Get(), "PayloadKind"), (V{ "Generic=0", "XFormsPositions=1", "XFormsOrientations=2", "EmittedCount=3" }));
}

TEST_F(NodesTest, AppendInterpolationPinLists)
{
	PParticleNodeEventPayloadAppendInterp	node = CAppendInterp::CreateInGraph(m_Graph.Get(), PayloadInterpolation_Cubic);
	ASSERT_NE(node, nullptr);
	EXPECT_EQ(PinNames(node.Get(), true), (V{ "Signal:event", "ValueStart:auto", "ValueEnd:auto", "TangentStart:auto", "TangentEnd:auto" }));
	EXPECT_EQ(PinNames(node.Get(), false), (V{ "Signal:event" }));
	EXPECT_EQ(Utf8(node->Title()), "EventPayloadAppendCubic");
	EXPECT_EQ(Keywords(*node), "payload append interpolate + += event signal");

	// Cubic to Linear: the unconnected tangent goes, the connected one stays
	// after ValueEnd.
	PParticleNode	source = Source(*m_File, m_Graph.Get());
	ASSERT_TRUE(Connect(source.Get(), 0, node.Get(), 4));
	const PParticleNodePinIn	tangentStart(node->InputPin(3));
	ASSERT_TRUE(Set(node.Get(), "Interpolation", s32(PayloadInterpolation_Linear)));
	EXPECT_EQ(PinNames(node.Get(), true), (V{ "Signal:event", "ValueStart:auto", "ValueEnd:auto", "TangentEnd:auto" }));
	EXPECT_EQ(tangentStart->File(), nullptr);
	EXPECT_EQ(Utf8(node->Title()), "EventPayloadAppendLinear");

	// Linear to None: the same pins, and the title of the plain node.
	const CParticleNodePinIn	*valueStart = node->InputPin(1);
	ASSERT_TRUE(Set(node.Get(), "Interpolation", s32(PayloadInterpolation_None)));
	EXPECT_EQ(node->InputPin(1), valueStart);
	EXPECT_EQ(node->InputPinCount(), 4u);
	EXPECT_EQ(Utf8(node->Title()), "EventPayloadAppend");
	EXPECT_EQ(Utf8(node->Documentation()), Utf8(CParticleNodeEventPayloadAppend::StaticDocumentation()));

	// New value pins take the element's type in the same rebuild; "signal"
	// in lower case is a value pin too.
	ASSERT_TRUE(Set(node.Get(), "PayloadType", s32(T::DataType_Float2)));
	ASSERT_NE(node->AddInputPin("signal", T::DataType_Auto, true), kInvalidIndex);
	ASSERT_TRUE(Connect(source.Get(), 0, node.Get(), 4));
	ASSERT_TRUE(Set(node.Get(), "Interpolation", s32(PayloadInterpolation_Cubic)));
	EXPECT_EQ(PinNames(node.Get(), true), (V{ "Signal:event", "ValueStart:float2", "ValueEnd:float2", "TangentStart:float2", "TangentEnd:float2", "signal:float2" }));
	ASSERT_TRUE(node->Build());
	EXPECT_EQ(Str(node->InputPin(5)->SelfName()), "signal");
	EXPECT_EQ(node->InputPin(5)->Type(), T::DataType_Float2);

	// HighQualityInterpolation enters the hash after Interpolation.
	const std::string	cubic = PayloadHash(10, 0, "", { 0, 2, 0 });
	node->InputPin(5)->UnlinkAll();
	node->InputPin(4)->UnlinkAll();
	ASSERT_TRUE(Set(node.Get(), "Interpolation", s32(PayloadInterpolation_Cubic)));
	EXPECT_EQ(node->InputPinCount(), 5u);
	EXPECT_EQ(Hash(node.Get()), cubic);
	ASSERT_TRUE(Set(node.Get(), "HighQualityInterpolation", true));
	EXPECT_FALSE(Hidden(node.Get(), "HighQualityInterpolation"));
	EXPECT_EQ(Hash(node.Get()), PayloadHash(10, 0, "", { 0, 2, 1 }));

	// A value outside the enumeration lists nothing: every unconnected pin goes.
	ASSERT_TRUE(Connect(source.Get(), 0, node.Get(), 2));
	ASSERT_TRUE(Set(node.Get(), "Interpolation", s32(7)));
	EXPECT_EQ(PinNames(node.Get(), true), (V{ "ValueEnd:float2" }));
	EXPECT_EQ(Utf8(node->Title()), "EventPayloadAppend");

	EXPECT_FALSE(node->PinDescription(4, true).Empty());
	EXPECT_TRUE(node->PinDescription(5, true).Empty());
	EXPECT_TRUE(node->PinDescription(1, false).Empty());
}

TEST_F(NodesTest, InterpolationRebuildDuplicateAndMissingPins)
{
	// Made by the object model: no pins. The rebuild makes every listed pin,
	// Signal with the type and visibility creation gives it.
	TRefPtr<CAppendInterp>	append = m_File->New<CAppendInterp>();
	TRefPtr<CExtractInterp>	extract = m_File->New<CExtractInterp>();
	ASSERT_TRUE(append != nullptr && extract != nullptr);
	ASSERT_TRUE(Set(append.Get(), "Interpolation", s32(PayloadInterpolation_Linear)));
	EXPECT_EQ(PinNames(append.Get(), true), (V{ "Signal:event", "ValueStart:auto", "ValueEnd:auto" }));
	ASSERT_TRUE(Set(extract.Get(), "Interpolation", s32(PayloadInterpolation_Linear)));
	EXPECT_EQ(PinNames(extract.Get(), false), (V{ "Signal:event:hidden", "ValueStart:auto", "ValueEnd:auto", "Found:bool:hidden" }));
	for (u32 i = 0; i < append->InputPinCount(); ++i)
		EXPECT_EQ(append->InputPin(i)->Owner(), append.Get());

	// A second pin of a listed name leaves the list and the file when
	// unconnected, and stays after the listed pins when connected.
	const PParticleNodePinIn	extra = CParticleNodePinIn::Create(CString("ValueStart"), T::DataType_Auto, append.Get(), true);
	const PParticleNodePinIn	wired = CParticleNodePinIn::Create(CString("ValueEnd"), T::DataType_Auto, append.Get(), true);
	ASSERT_TRUE(extra != nullptr && wired != nullptr);
	HBO::TFieldArray<HBO::PLinkValue>	pins;
	for (u32 i = 0; i < append->InputPinCount(); ++i)
		pins.PushBack(HBO::PLinkValue(append->InputPin(i)));
	pins.PushBack(HBO::PLinkValue(extra.Get()));
	pins.PushBack(HBO::PLinkValue(wired.Get()));
	ASSERT_TRUE(append->SetField(CParticleNode::InputPinsFieldIndex(), &pins));
	PParticleNode	source = Source(*m_File, m_Graph.Get());
	ASSERT_TRUE(Connect(source.Get(), 0, append.Get(), 4));
	const CParticleNodePinIn	*firstEnd = append->InputPin(2);
	ASSERT_TRUE(Set(append.Get(), "Interpolation", s32(PayloadInterpolation_None)));
	EXPECT_EQ(PinNames(append.Get(), true), (V{ "Signal:event", "ValueStart:auto", "ValueEnd:auto", "ValueEnd:auto" }));
	EXPECT_EQ(append->InputPin(3), wired.Get());
	EXPECT_NE(append->InputPin(2), wired.Get());
	EXPECT_EQ(append->InputPin(2), firstEnd);
	EXPECT_EQ(extra->File(), nullptr);
	EXPECT_NE(wired->File(), nullptr);
}

TEST_F(NodesTest, ExtractPinsTypesAndEventMask)
{
	PParticleNodeEventPayloadExtract	plain = CParticleNodeEventPayloadExtract::CreateInGraph(m_Graph.Get());
	PParticleNodeEventPayloadExtractInterp	interp = CExtractInterp::CreateInGraph(m_Graph.Get(), PayloadInterpolation_Linear);
	ASSERT_TRUE(plain != nullptr && interp != nullptr);
	EXPECT_EQ(PinNames(plain.Get(), true), (V{ "Signal:event:hidden", "DefaultValue:auto:hidden" }));
	EXPECT_EQ(PinNames(plain.Get(), false), (V{ "Signal:event:hidden", "Value:auto", "Found:bool:hidden" }));
	EXPECT_EQ(PinNames(interp.Get(), true), (V{ "Signal:event:hidden", "DefaultValue:auto:hidden" }));
	EXPECT_EQ(PinNames(interp.Get(), false), (V{ "Signal:event:hidden", "ValueStart:auto", "ValueEnd:auto", "Found:bool:hidden" }));
	EXPECT_EQ(Utf8(interp->Title()), "EventPayloadExtractLinear");
	EXPECT_EQ(Utf8(interp->PinDescription(3, false)), Utf8(interp->PinDescription(5, false)));
	EXPECT_EQ(Keywords(*plain), "payload extract xtract - event signal");
	EXPECT_EQ(Keywords(*interp), "payload extract xtract interpolate - event signal");

	// Linear to Cubic: the tangents come before the same Found pin.
	const CParticleNodePinOut	*found = interp->OutputPin(3);
	ASSERT_TRUE(Set(interp.Get(), "Interpolation", s32(PayloadInterpolation_Cubic)));
	EXPECT_EQ(PinNames(interp.Get(), false), (V{ "Signal:event:hidden", "ValueStart:auto", "ValueEnd:auto", "TangentStart:auto", "TangentEnd:auto", "Found:bool:hidden" }));
	EXPECT_EQ(interp->OutputPin(5), found);
	EXPECT_NE(Utf8(interp->PinDescription(3, false)), Utf8(interp->PinDescription(5, false)));
	EXPECT_EQ(Utf8(interp->Title()), "EventPayloadExtractCubic");

	// The value pins and DefaultValue follow the type; Found and Signal keep theirs.
	ASSERT_TRUE(Set(plain.Get(), "PayloadType", s32(T::DataType_Float3)));
	ASSERT_TRUE(Set(interp.Get(), "PayloadType", s32(T::DataType_Float3)));
	EXPECT_EQ(PinNames(plain.Get(), true), (V{ "Signal:event:hidden", "DefaultValue:float3:hidden" }));
	EXPECT_EQ(PinNames(plain.Get(), false), (V{ "Signal:event:hidden", "Value:float3", "Found:bool:hidden" }));
	EXPECT_EQ(PinNames(interp.Get(), false), (V{ "Signal:event:hidden", "ValueStart:float3", "ValueEnd:float3", "TangentStart:float3", "TangentEnd:float3", "Found:bool:hidden" }));
	EXPECT_EQ(PinNames(interp.Get(), true), (V{ "Signal:event:hidden", "DefaultValue:float3:hidden" }));
	// Without its Value pin the plain node still types DefaultValue.
	CParticleNode::_DeletePinObject(plain->OutputPin(1));
	ASSERT_TRUE(Set(plain.Get(), "PayloadType", s32(T::DataType_Int2)));
	EXPECT_EQ(PinNames(plain.Get(), true), (V{ "Signal:event:hidden", "DefaultValue:int2:hidden" }));

	// The event mask hides the element fields, which still enter the hash.
	ASSERT_TRUE(Set(interp.Get(), "PayloadName", CString("p")));
	EXPECT_FALSE(Hidden(interp.Get(), "RemoveFromPayload"));
	ASSERT_TRUE(Set(interp.Get(), "ExtractEventMask", true));
	EXPECT_FALSE(interp->_UsesPayloadElement());
	for (const char *field : { "PayloadName", "PayloadType", "PayloadKind", "RemoveFromPayload" })
		EXPECT_TRUE(Hidden(interp.Get(), field)) << field;
	EXPECT_FALSE(Hidden(interp.Get(), "IgnoreWarningsMissing"));
	EXPECT_EQ(Hash(interp.Get()), PayloadHash(11, 0, "p", { 2, 2 }));
	ASSERT_TRUE(Set(interp.Get(), "RemoveFromPayload", true));
	ASSERT_TRUE(Set(interp.Get(), "IgnoreWarningsMissing", true));
	EXPECT_EQ(Hash(interp.Get()), PayloadHash(11, 0, "p", { 7, 2 }));
	EXPECT_EQ(PinNames(interp.Get(), true).size(), 2u);		// the mask changes no pin
	EXPECT_EQ(interp->OutputPinCount(), 6u);
	EXPECT_TRUE(interp->PinDescription(6, false).Empty());
	EXPECT_TRUE(plain->PinDescription(2, true).Empty());
}
