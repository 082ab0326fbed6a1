// The template export node: its class definition and shared value views,
// creation in a graph, the pins that follow its direction, its hash block,
// value range, titles and keywords, and the field-state rules.
#include "ps_test_scope.h"

#include <functional>
#include <gtest/gtest.h>
#include <string.h>

using namespace QwParticlesTest;

namespace
{
	typedef CParticleNodeTemplateExport	CExport;
	typedef TRefPtr<CExport>			PExport;
	namespace T = Nodegraph;

	// Writes through the reflected SetField, so the node reacts as it does to an edit; a write to
	// "Type" rebuilds the pins, for instance. Only the address of the value is passed, so V has to
	// be the exact type of the field. A failed ASSERT leaves this helper alone: the test is marked
	// failed, but the caller carries on.
	template<typename V>
	void	Set(CBaseObject *object, const char *field, const V &value)
	{
		const u32	index = object->FindFieldIndex(field);
		ASSERT_NE(index, kInvalidIndex) << field;
		ASSERT_TRUE(object->SetField(index, &value)) << field;
	}
	// These three fix V, so that an enumerator or a plain literal reaches SetField as an s32, u32
	// or bool and not as the type the template would deduce.
	void	SetS32(CBaseObject *object, const char *field, s32 value) { Set(object, field, value); }
	void	SetU32(CBaseObject *object, const char *field, u32 value) { Set(object, field, value); }
	void	SetBool(CBaseObject *object, const char *field, bool value) { Set(object, field, value); }

	// An empty conversion returns early and never reads Data(). Otherwise the characters are
	// copied out before the temporary from ToAscii() dies at the end of the statement.
	std::string	Ascii(const CStringUnicode &s) { return s.ToAscii().Empty() ? std::string() : std::string(s.ToAscii().Data()); }

	// Names come back in pin order, so comparing the vector checks count, order and spelling at
	// once. A null pin shows up as "<null>" in the failure text instead of crashing the test.
	std::vector<std::string>	PinNames(const CParticleNode *node, bool input)
	{
		std::vector<std::string>	v;
		const u32	count = input ? node->InputPinCount() : node->OutputPinCount();
		for (u32 i = 0; i < count; ++i)
		{
			// The cast gives both branches a common type; pointers to the two sibling pin classes
			// have no conversion to each other.
			const CParticleNodePinAbstract	*pin = input ? static_cast<const CParticleNodePinAbstract*>(node->InputPin(i)) : node->OutputPin(i);
			v.push_back(pin != nullptr ? pin->SelfName().Data() : "<null>");
		}
		return v;
	}

	class NodegraphTemplateExport : public ::testing::Test
	{
	protected:
		// A fatal failure here makes gtest skip the test body, so no test runs without a working
		// scope.
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			m_File.reset(new CScratchFile());
			m_Graph = m_File->New<CParticleNodeGraph>();
		}
		// The graph reference goes before the scratch file that the graph was made in; keep this
		// order.
		void	TearDown() override { m_Graph = nullptr; m_File.reset(); }
		// Uses EXPECT because ASSERT macros cannot return from a function with a result. A failed
		// creation therefore hands back null, and callers that go on to dereference it rely on it
		// having succeeded.
		PExport	Create(bool output, T::EDataType type)
		{
			PExport	e = CExport::CreateInGraph(m_Graph.Get(), output, type);
			EXPECT_NE(e, nullptr);
			return e;
		}

		// Declared first, so it is constructed before the file and the graph and destroyed after
		// them.
		CParticlesScope					m_Scope;
		std::unique_ptr<CScratchFile>	m_File;
		PParticleNodeGraph				m_Graph;
	};
}

TEST_F(NodegraphTemplateExport, ClassDefinitionAndSharedViews)
{
	const HBO::CClassDefinition	*def = CExport::m_ClassDefinition;
	ASSERT_NE(def, nullptr);
	EXPECT_STREQ(def->Name(), "CParticleNodeTemplateExport");
	EXPECT_EQ(def->InheritedFieldCount(), CParticleNode::m_ClassDefinition->FieldCount());
	// The two name tables below pin down both ends of this list: 19 leading fields at 0 to 18 and
	// 16 trailing ones at 79 to 94. The 60 in between are covered only by this count, so a field
	// added anywhere breaks it.
	ASSERT_EQ(def->OwnFields().Count(), 95u);
	const char	*kLeading[] = { "ExportedName", "ExportedType", "ExportedTypeMask", "Semantic", "Type", "InputType", "Order", "VisibleByDefault",
								"TransformSpace", "TransformMode", "CategoryName", "DropDownMode", "HasMin", "HasMax", "UseSlider", "EnumList",
								"PassthroughInput", "IsPrivate", "DefaultValueF1" };
	for (u32 i = 0; i < QW_ARRAY_COUNT(kLeading); ++i)
		EXPECT_STREQ(def->OwnFields()[i]->Name(), kLeading[i]);
	const char	*kTrailing[] = { "MaxValueIS", "DefaultValueData", "PinRules", "BaseVisibility", "RuleResult", "DependentProperty", "RuleFunction",
								 "RuleValue", "RuleCombine12", "DependentProperty2", "RuleFunction2", "RuleValue2", "RuleCombine23",
								 "DependentProperty3", "RuleFunction3", "RuleValue3" };
	// The last of the 16 names lands on index 79 + 15 = 94, the end of the 95 own fields.
	for (u32 i = 0; i < QW_ARRAY_COUNT(kTrailing); ++i)
		EXPECT_STREQ(def->OwnFields()[79 + i]->Name(), kTrailing[i]);
	EXPECT_STREQ(def->Field(CExport::FindFieldIndex("TransformSpace"))->Category(), "Transforms");
	EXPECT_STREQ(def->Field(CExport::FindFieldIndex("CategoryName"))->Category(), "Property");
	EXPECT_STREQ(def->Field(CExport::FindFieldIndex("PinRules"))->Category(), "Pin Rules");
	EXPECT_STREQ(def->Field(CExport::FindFieldIndex("ExportedName"))->Category(), "Export");
	EXPECT_EQ(CExport::FindFieldIndex("NoSuchField"), kInvalidIndex);

	// Only seven views are written; Type always is.
	u32	written = 0;
	// Matches by prefix, 12 characters for "DefaultValue" and 8 for "MinValue" and "MaxValue". The
	// prefix also catches DefaultValueData, which is a path and not a numeric view; hence 8 in the
	// check below and not 7.
	for (const HBO::CFieldDefinition *f : def->OwnFields())
	{
		if (strncmp(f->Name(), "DefaultValue", 12) == 0 || strncmp(f->Name(), "MinValue", 8) == 0 || strncmp(f->Name(), "MaxValue", 8) == 0)
			written += (f->Flags() & HBO::FieldFlag_NoSave) == 0;
	}
	EXPECT_EQ(written, 8u);		// the seven and DefaultValueData
	EXPECT_NE(def->Field(CExport::TypeFieldIndex())->Flags() & HBO::FieldFlag_AlwaysSave, 0u);
	EXPECT_EQ(def->Field(CExport::FindFieldIndex("ExportedTypeMask"))->Properties().m_Semantic, 25);
	EXPECT_EQ(def->Field(CExport::FindFieldIndex("DefaultValueF3C"))->Properties().m_Semantic, 18);
	EXPECT_EQ(def->Field(CExport::FindFieldIndex("MinValueFS"))->Properties().m_Semantic, 22);

	// Created defaults, and views over one storage.
	PExport	e = m_File->New<CExport>();
	// These are the defaults of a bare object, made by New and not through CreateInGraph, so no
	// direction or type has been applied to it.
	EXPECT_EQ(e->m_InputType, CExport::InputType_Link);
	EXPECT_EQ(e->m_RuleResult, CExport::RuleResult_Disabled);
	EXPECT_EQ(e->m_RuleValue3, CString("0"));
	EXPECT_EQ(e->m_Type, CExport::ExportType_Input);
	// A view writes only its own lanes of the shared storage. F3 leaves (1, 2, 3, 0), then F1
	// replaces lane 0 alone, giving (7, 2, 3, 0).
	Set(e.Get(), "DefaultValueF3", CFloat3(1, 2, 3));
	Set(e.Get(), "DefaultValueF1", 7.0f);
	EXPECT_EQ(e->m_DefaultF, CFloat4(7, 2, 3, 0));
	Set(e.Get(), "DefaultValueB2", CBool2(true, true));
	EXPECT_EQ(e->m_DefaultB, CBool4(true, true, false, false));
	// The same on the integer storage, from wide to narrow: (1, 2, 3, 4) becomes (-1, -2, 3, 4),
	// the last two lanes surviving the I2 write.
	Set(e.Get(), "MaxValueID", CInt4(1, 2, 3, 4));
	Set(e.Get(), "MaxValueI2", CInt2(-1, -2));
	EXPECT_EQ(e->m_MaxI, CInt4(-1, -2, 3, 4));
	EXPECT_EQ(HBO::Cast<CExport>(static_cast<CBaseObject*>(m_Graph.Get())), nullptr);
	EXPECT_EQ(HBO::Cast<CExport>(static_cast<CBaseObject*>(e.Get())), e.Get());
}

TEST_F(NodegraphTemplateExport, CreateInGraphAndThePinsOfEachDirection)
{
	PExport	input = Create(false, T::DataType_Float);
	ASSERT_NE(input, nullptr);
	EXPECT_EQ(PinNames(input.Get(), true), std::vector<std::string>{ "DefaultValue" });
	EXPECT_EQ(PinNames(input.Get(), false), std::vector<std::string>{ "Value" });
	EXPECT_FALSE(input->InputPin(0)->Visible());
	EXPECT_TRUE(input->OutputPin(0)->Visible());
	// The pins stay Auto although the export was created as Float; the concrete type is held in
	// m_ExportedType only.
	EXPECT_EQ(input->InputPin(0)->Type(), T::DataType_Auto);
	EXPECT_EQ(input->OutputPin(0)->Type(), T::DataType_Auto);
	EXPECT_EQ(input->m_Type, CExport::ExportType_Input);
	EXPECT_EQ(input->m_ExportedType, T::DataType_Float);
	EXPECT_TRUE(input->IsBuilt());
	EXPECT_EQ(m_Graph->Node(0), input.Get());

	PExport	output = Create(true, T::DataType_Int2);
	EXPECT_EQ(PinNames(output.Get(), true), std::vector<std::string>{ "Value" });
	EXPECT_EQ(output->OutputPinCount(), 0u);
	EXPECT_TRUE(output->InputPin(0)->Visible());
	EXPECT_EQ(output->m_Type, CExport::ExportType_Output);
	// Without a graph the creation gives null and does not leave a loose node behind for the
	// caller.
	EXPECT_EQ(CExport::CreateInGraph(nullptr, false, T::DataType_Float), nullptr);

	// Input to output: the output pin goes, the single input becomes "Value".
	const PParticleNodePinIn	kept(input->InputPin(0));
	// No explicit rebuild is needed; the write to Type updates the pins before SetField returns.
	SetS32(input.Get(), "Type", CExport::ExportType_Output);
	EXPECT_EQ(input->InputPin(0), kept.Get());
	EXPECT_EQ(PinNames(input.Get(), true), std::vector<std::string>{ "Value" });
	EXPECT_EQ(input->OutputPinCount(), 0u);
	// Output to input: the input is renamed "DefaultValue", a visible "Value" appears.
	SetS32(input.Get(), "Type", CExport::ExportType_Input);
	EXPECT_EQ(input->InputPin(0), kept.Get());
	EXPECT_EQ(PinNames(input.Get(), true), std::vector<std::string>{ "DefaultValue" });
	EXPECT_EQ(PinNames(input.Get(), false), std::vector<std::string>{ "Value" });
	EXPECT_TRUE(input->OutputPin(0)->Visible());
	// Two inputs become one new "DefaultValue".
	input->AddInputPin("Extra", T::DataType_Float, true);
	// Type is already Input here. The write still has to run the pin update, which is what the
	// test uses to repair pin lists it has disturbed by hand. An early exit for unchanged values
	// would break this step and the "Out" one below.
	SetS32(input.Get(), "Type", CExport::ExportType_Input);
	EXPECT_EQ(PinNames(input.Get(), true), std::vector<std::string>{ "DefaultValue" });
	// With two inputs there is no single pin to carry over, so even the long-kept one is replaced.
	EXPECT_NE(input->InputPin(0), kept.Get());
	// "Out" is renamed "Value".
	const CString	out("Out");
	ASSERT_TRUE(input->OutputPin(0)->SetField(CParticleNodePinAbstract::SelfNameFieldIndex(), &out));
	SetS32(input.Get(), "Type", CExport::ExportType_Input);
	EXPECT_EQ(PinNames(input.Get(), true), std::vector<std::string>{ "DefaultValue" });
	EXPECT_EQ(PinNames(input.Get(), false), std::vector<std::string>{ "Value" });
	// Pins removed by a direction change leave the file with their wires.
	EXPECT_TRUE(m_Graph->IsConsistent());
	// Looks for orphans: a pin that was taken off its node but is still listed in the file would
	// have no owner.
	for (const PBaseObject &o : m_File->Get()->Objects())
	{
		const CParticleNodePinAbstract	*pin = HBO::Cast<CParticleNodePinAbstract>(o.Get());
		EXPECT_TRUE(pin == nullptr || pin->Owner() != nullptr);
	}
}

namespace
{
	// Builds the expected bytes of an export without a name or path: 2 common words, then the 20
	// given, 88 bytes in all. Of the 20, word 0 is the type mask, word 3 follows the input type (0
	// Property, 1 Attribute, 2 Link), words 8 to 11 are the default lanes and 12 to 15 the minimum
	// lanes. Changing the order or width of a word changes every hash.
	std::vector<u8>	HashStream(std::initializer_list<u32> words)
	{
		std::vector<u8>	bytes;
		AppendWords(bytes, { 1, 0 });		// Active, stage and frequency
		AppendWords(bytes, words);
		return bytes;
	}
}

TEST_F(NodegraphTemplateExport, HashBlock)
{
	PExport	o = Create(false, T::DataType_Orientation);
	// Color and Position are stored but do not count for an orientation: the resolved getters
	// override them, and the hash takes the resolved values.
	SetS32(o.Get(), "Semantic", CExport::Semantic_Color);
	SetS32(o.Get(), "TransformMode", CExport::TransformMode_Position);
	EXPECT_EQ(o->ResolvedSemantic(), CExport::Semantic_3DCoordinate);
	EXPECT_EQ(o->ResolvedTransformMode(), CExport::TransformMode_Direction);
	const std::string	orientation = MD5Hex(HashStream({ 1u << 13, 1, 0, 2, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
	EXPECT_EQ(HashHex(o->GetHash()), orientation);
	// The default of an orientation is not part of its hash, so this write must leave the digest
	// as it was.
	Set(o.Get(), "DefaultValueO", CFloat3(1, 2, 3));
	EXPECT_EQ(HashHex(o->GetHash()), orientation);

	PExport	b = Create(false, T::DataType_Bool4);
	Set(b.Get(), "DefaultValueB4", CBool4(true, false, true, false));
	SetBool(b.Get(), "HasMax", true);
	SetS32(b.Get(), "InputType", CExport::InputType_Property);
	// Boolean lanes are hashed as whole words of 0 or 1, so (true, false, true, false) gives 1, 0,
	// 1, 0. HasMax alone accounts for the 2 in word 5.
	EXPECT_EQ(HashHex(b->GetHash()), MD5Hex(HashStream({ 1u << 4, 0, 0, 0, 0, 2, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0 })));

	// Floats by bit pattern; an attribute adds its name, a sampler-data type its path.
	PExport	f = Create(false, T::DataType_Float2);
	Set(f.Get(), "DefaultValueF4", CFloat4(1.0f, -2.0f, 0, 0));
	// HasMin is off, yet the minimum is hashed: 0.5 appears four times as 0x3F000000 below.
	Set(f.Get(), "MinValueF4", CFloat4(0.5f));
	SetS32(f.Get(), "InputType", CExport::InputType_Attribute);
	Set(f.Get(), "ExportedName", CString("Speed"));
	std::vector<u8>	stream = HashStream({ 1u << 10, 0, 0, 1, 0, 0, 0, 0, 0x3F800000, 0xC0000000, 0, 0, 0x3F000000, 0x3F000000, 0x3F000000, 0x3F000000, 0, 0, 0, 0 });
	// The name follows as its 5 bare bytes, with no length and no terminator.
	AppendBytes(stream, "Speed", 5);
	EXPECT_EQ(HashHex(f->GetHash()), MD5Hex(stream));
	// Not hashed: order, visibility, categories, lists, privacy, pass-through, rules.
	const std::string	before = HashHex(f->GetHash());
	SetS32(f.Get(), "Order", 5);
	SetBool(f.Get(), "IsPrivate", true);
	SetBool(f.Get(), "UseSlider", true);
	SetS32(f.Get(), "PinRules", 2);
	Set(f.Get(), "PassthroughInput", CString("x"));
	EXPECT_EQ(HashHex(f->GetHash()), before);

	// InputType stays at Link here, which is the 2 in word 3.
	PExport	d = Create(false, T::DataType_DataCurve);
	Set(d.Get(), "DefaultValueData", CString("c.qwcf"));
	Set(d.Get(), "ExportedName", CString("Curve"));		// a pin export: the name is not hashed
	stream = HashStream({ 1u << 14, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
	AppendBytes(stream, "c.qwcf", 6);
	EXPECT_EQ(HashHex(d->GetHash()), MD5Hex(stream));

	// An ExportedType from a file outside 0-26 reads as "auto", mask bits above 26 are ignored.
	PExport	odd = Create(false, T::DataType_Float);
	SetS32(odd.Get(), "ExportedType", 40);
	// 0xF8000000 sets bits 27 to 31, all outside the known types. They are dropped and bit 5
	// stays, leaving 32. Because type 40 reads as Auto, the mask comes from this field and not
	// from the type's own bit.
	SetU32(odd.Get(), "ExportedTypeMask", 0xF8000000u | (1u << 5));
	EXPECT_EQ(odd->ExportedType(), T::DataType_Auto);
	EXPECT_EQ(odd->EffectiveTypeMask(), 1u << 5);
	EXPECT_EQ(HashHex(odd->GetHash()), MD5Hex(HashStream({ 1u << 5, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 })));
	// The mask field is in use because the bad type counts as Auto, so a user can still correct
	// such a node.
	EXPECT_EQ(odd->FieldState(CExport::FindFieldIndex("ExportedTypeMask")), 0u);
}

TEST_F(NodegraphTemplateExport, ValueRange)
{
	PExport	a = Create(false, T::DataType_Auto);
	EXPECT_EQ(a->ValueRange(), nullptr);
	SetBool(a.Get(), "HasMin", true);
	const CExport::SValueRange	*r = a->ValueRange();
	ASSERT_NE(r, nullptr);
	const CExport::SValueRange	zero = {};
	// An Auto type has no lanes to fill, so the caller gets a record, but one that is zero
	// throughout, flags included.
	EXPECT_EQ(memcmp(r, &zero, sizeof(zero)), 0);

	PExport	c = Create(false, T::DataType_Float3);
	SetS32(c.Get(), "Semantic", CExport::Semantic_Color);
	SetBool(c.Get(), "HasMax", true);
	// Compares addresses: a colour gets the one shared record, and the next check shows that it
	// does so even with HasMin and HasMax both off.
	EXPECT_EQ(c->ValueRange(), &CExport::ColorRange());
	SetBool(c.Get(), "HasMax", false);
	EXPECT_EQ(c->ValueRange(), &CExport::ColorRange());
	const CExport::SValueRange	&color = CExport::ColorRange();
	const float	inf = __builtin_inff();
	float	max[4];
	// The lanes are kept as raw 32-bit words for integers and floats alike, so float values are
	// copied out and not read through a cast pointer.
	memcpy(max, color.m_Max, 16);
	EXPECT_EQ(max[0], inf);
	EXPECT_EQ(max[3], 1.0f);
	// The first three lanes carry no upper flag, so colours may exceed 1; only the fourth lane is
	// capped.
	EXPECT_EQ(color.m_MaxFlags[0] + color.m_MaxFlags[1] + color.m_MaxFlags[2], 0u);
	EXPECT_EQ(color.m_MaxFlags[3], 1u);

	PExport	i = Create(false, T::DataType_Int);
	// The type has one lane, but all four stored lanes go into the record, as the loop below
	// checks.
	Set(i.Get(), "MaxValueI4", CInt4(10, 20, 30, 40));
	Set(i.Get(), "MinValueI4", CInt4(-5));
	SetBool(i.Get(), "HasMax", true);
	r = i->ValueRange();
	ASSERT_NE(r, nullptr);
	for (u32 k = 0; k < 4; ++k)
	{
		// HasMin is off, so the stored -5 is ignored and the lowest s32 stands in. The flag is 1
		// all the same: a single switch is enough to flag both ends.
		EXPECT_EQ(r->m_Min[k], 0x80000000u);
		EXPECT_EQ(r->m_Max[k], u32(10 * (k + 1)));
		EXPECT_EQ(r->m_MinFlags[k], 1u);
		EXPECT_EQ(r->m_MaxFlags[k], 1u);
	}
	// Both cleared: the record stays as it was, but none is given.
	SetBool(i.Get(), "HasMax", false);
	EXPECT_EQ(i->ValueRange(), nullptr);
	EXPECT_EQ(r->m_Max[1], 20u);

	PExport	f = Create(false, T::DataType_Float2);
	Set(f.Get(), "MinValueF4", CFloat4(-1.5f));
	SetBool(f.Get(), "HasMin", true);
	r = f->ValueRange();
	ASSERT_NE(r, nullptr);
	float	lanes[4];
	memcpy(lanes, r->m_Min, 16);
	// Lane 2 lies beyond a Float2, yet it holds the minimum too; the one-argument CFloat4 fills
	// every lane.
	EXPECT_EQ(lanes[2], -1.5f);
	memcpy(lanes, r->m_Max, 16);
	// The side that is not switched on falls back to the full float range, so its end is infinity.
	EXPECT_EQ(lanes[0], inf);
	EXPECT_EQ(memcmp(r->m_Max, CExport::FloatFullRange().m_Max, 16), 0);
}

TEST_F(NodegraphTemplateExport, TitlesDocumentationKeywordsAndDisplayName)
{
	PExport	e = Create(false, T::DataType_Float);
	SetS32(e.Get(), "InputType", CExport::InputType_LinkAndAttribute);
	EXPECT_EQ(Ascii(e->Title()), "Attribute");
	EXPECT_NE(Ascii(e->Documentation()).find("**attribute** in the effect interface instead"), std::string::npos);
	SetS32(e.Get(), "InputType", CExport::InputType_Link);
	EXPECT_EQ(Ascii(e->Title()), "Input");
	SetS32(e.Get(), "InputType", CExport::InputType_Property);
	CParticleNode::SKeywords	k = e->Keywords();
	// 22 counts the trailing space, after which a name is appended: "input " 6, "template " 9,
	// "export " 7.
	EXPECT_EQ(k.m_Length, 22u);
	EXPECT_EQ(std::string(k.Data(), k.m_Length), "input template export ");
	// Without a name the keywords point at fixed text and no string is built. Data() hides which
	// of the two forms is in use, so read it together with m_Length.
	EXPECT_NE(k.m_Text, nullptr);
	EXPECT_TRUE(k.m_String.Empty());

	Set(e.Get(), "ExportedName", CString("Speed"));
	k = e->Keywords();
	EXPECT_EQ(std::string(k.Data(), k.m_Length), "input template export Speed");
	EXPECT_EQ(Ascii(e->Title()), "Speed");
	const CStringLocalized	*name = e->DisplayName();
	ASSERT_EQ(name->Count(), 1u);
	EXPECT_EQ((*name)[0].m_Language, CStringLocalized::kEnglish);
	EXPECT_EQ(Ascii((*name)[0].m_Text), "Speed");
	const CStringLocalized	custom(CStringLocalized::kEnglish, CStringUnicode::FromUTF8("Mine"));
	ASSERT_TRUE(e->SetField(CParticleNode::FindFieldIndex("CustomName"), &custom));
	// Once a custom name is set, the getter returns the field itself and not a text made from
	// ExportedName; the address shows that.
	EXPECT_EQ(e->DisplayName(), &e->m_CustomName);

	// The static forms answer for a node that does not exist yet, from direction, input type and
	// name; true means output.
	EXPECT_EQ(Ascii(CExport::StaticTitle(true, CExport::InputType_Link, CString())), "Output");
	k = CExport::StaticKeywords(true, CExport::InputType_Link, CString("Out"));
	EXPECT_EQ(std::string(k.Data(), k.m_Length), "output template export Out");
	k = CExport::StaticKeywords(false, CExport::InputType_Attribute, CString());
	EXPECT_EQ(std::string(k.Data(), k.m_Length), "input attribute export ");
	k = CExport::StaticKeywords(false, CExport::InputType_LinkAndAttribute, CString());
	EXPECT_EQ(std::string(k.Data(), k.m_Length), "input template attribute export ");
	EXPECT_NE(Ascii(CExport::StaticDocumentation(false, CExport::InputType_Attribute)).find("& game-engine."), std::string::npos);
}

TEST_F(NodegraphTemplateExport, FieldStates)
{
	typedef std::function<void(CExport*)>	FSetup;
	struct SCase
	{
		const char	*m_Name;
		bool		m_Output;
		T::EDataType	m_Type;
		FSetup		m_Setup;
		std::vector<std::pair<const char*, u32>>	m_States;
	};
	// The value is captured by copy, since the returned lambda runs long after this call has
	// ended.
	const auto	inputType = [](s32 t) { return [t](CExport *e) { SetS32(e, "InputType", t); }; };
	// Each row lists only the fields that matter to it. In these rows 0 is a field in use, 2 one
	// that does not apply, and 1 one that fits but is switched off, such as a minimum with neither
	// HasMin nor UseSlider set. For an Auto link-and-attribute export the mask picks the view:
	// bits 9 and 11 together use DefaultValueFV, bit 9 alone uses DefaultValueF1. A negative
	// PinRules counts as no rules.
	const SCase	kCases[] =
	{
		{ "float3 colour property", false, T::DataType_Float3,
		  [](CExport *e) { SetS32(e, "InputType", CExport::InputType_Property); SetS32(e, "Semantic", CExport::Semantic_Color); },
		  { { "DefaultValueF3C", 0 }, { "DefaultValueF3", 2 }, { "MinValueF3", 1 }, { "TransformSpace", 2 }, { "HasMin", 0 }, { "DropDownMode", 2 } } },
		{ "the same with its input wired", false, T::DataType_Float3,
		  [](CExport *e)
		  {
			  SetS32(e, "InputType", CExport::InputType_Property);
			  SetS32(e, "Semantic", CExport::Semantic_Color);
			  // The states are read after this local reference is gone, so the row also relies on
			  // the wire outliving it. With the input wired, the default and range fields no
			  // longer apply.
			  TRefPtr<CParticleNodePinOut>	src = CParticleNodePinOut::Create(CString("s"), T::DataType_Float3, e, true);
			  e->InputPin(0)->LinkTo(src.Get());
		  },
		  { { "DefaultValueF3C", 2 }, { "MinValueF3", 2 }, { "DefaultValueFV", 2 }, { "DropDownMode", 2 }, { "HasMin", 2 }, { "HasMax", 2 }, { "UseSlider", 2 } } },
		{ "int attribute with a drop-down", false, T::DataType_Int,
		  [](CExport *e) { SetS32(e, "InputType", CExport::InputType_Attribute); SetS32(e, "DropDownMode", CExport::DropDown_SingleSelect); },
		  { { "DefaultValueI1", 0 }, { "EnumList", 0 }, { "MinValueI1", 2 }, { "MaxValueI1", 2 }, { "HasMin", 2 }, { "HasMax", 2 }, { "UseSlider", 2 },
			{ "IsPrivate", 0 }, { "VisibleByDefault", 2 } } },
		{ "auto float|float3 link-and-attribute", false, T::DataType_Auto,
		  [](CExport *e) { SetS32(e, "InputType", CExport::InputType_LinkAndAttribute); SetU32(e, "ExportedTypeMask", (1u << 9) | (1u << 11)); },
		  { { "DefaultValueFV", 0 }, { "DefaultValueF1", 2 }, { "ExportedTypeMask", 0 }, { "Semantic", 0 }, { "TransformSpace", 2 }, { "MinValueFV", 1 },
			{ "DefaultValueIV", 2 }, { "HasMin", 0 } } },
		{ "auto float link-and-attribute", false, T::DataType_Auto,
		  [](CExport *e) { SetS32(e, "InputType", CExport::InputType_LinkAndAttribute); SetU32(e, "ExportedTypeMask", 1u << 9); },
		  { { "DefaultValueFV", 2 }, { "DefaultValueF1", 0 } } },
		{ "auto int attribute", false, T::DataType_Auto,
		  [](CExport *e) { SetS32(e, "InputType", CExport::InputType_Attribute); SetU32(e, "ExportedTypeMask", 1u << 5); },
		  { { "DefaultValueI1", 2 }, { "DefaultValueIV", 2 }, { "DefaultValueI2", 2 }, { "DropDownMode", 0 }, { "MinValueI1", 1 }, { "EnumList", 2 } } },
		{ "auto property without a mask", false, T::DataType_Auto, inputType(CExport::InputType_Property),
		  { { "DefaultValueF1", 2 }, { "DefaultValueIV", 2 }, { "DefaultValueBV", 2 }, { "HasMin", 2 }, { "DefaultValueData", 2 } } },
		{ "auto property int|int2", false, T::DataType_Auto,
		  [](CExport *e) { SetS32(e, "InputType", CExport::InputType_Property); SetU32(e, "ExportedTypeMask", (1u << 5) | (1u << 6)); SetBool(e, "UseSlider", true); },
		  { { "DefaultValueIV", 0 }, { "MinValueIV", 0 }, { "MaxValueIV", 0 }, { "DefaultValueI1", 2 }, { "DropDownMode", 2 } } },
		{ "output", true, T::DataType_Float,
		  [](CExport *) {},
		  { { "InputType", 2 }, { "PassthroughInput", 0 }, { "VisibleByDefault", 0 }, { "IsPrivate", 2 }, { "DefaultValueF1", 2 }, { "MinValueF1", 2 }, { "HasMin", 2 } } },
		{ "orientation", false, T::DataType_Orientation, inputType(CExport::InputType_Link),
		  { { "TransformSpace", 0 }, { "TransformMode", 2 }, { "Semantic", 2 }, { "DefaultValueO", 0 }, { "ExportedTypeMask", 2 }, { "VisibleByDefault", 0 } } },
		{ "float3 coordinate", false, T::DataType_Float3,
		  [](CExport *e) { SetS32(e, "Semantic", CExport::Semantic_3DCoordinate); },
		  { { "TransformSpace", 0 }, { "TransformMode", 0 }, { "DefaultValueF3D", 0 }, { "DefaultValueF3", 2 }, { "MinValueF3D", 1 }, { "MaxValueF3S", 2 } } },
		{ "float3 angle", false, T::DataType_Float3,
		  [](CExport *e) { SetS32(e, "Semantic", CExport::Semantic_Angle); },
		  { { "TransformSpace", 2 }, { "TransformMode", 2 }, { "DefaultValueF3", 0 } } },
		{ "two rules, the second hidden", false, T::DataType_Float,
		  [](CExport *e) { SetS32(e, "PinRules", 2); SetS32(e, "RuleFunction2", CExport::RuleOp_Hidden); },
		  { { "RuleValue2", 1 }, { "RuleValue", 0 }, { "DependentProperty2", 0 }, { "RuleCombine12", 0 }, { "RuleCombine23", 2 },
			{ "DependentProperty3", 2 }, { "RuleFunction3", 2 }, { "RuleValue3", 2 }, { "BaseVisibility", 0 } } },
		{ "no rules", false, T::DataType_Float, [](CExport *e) { SetS32(e, "PinRules", -3); },
		  { { "BaseVisibility", 2 }, { "RuleResult", 2 }, { "RuleValue", 2 }, { "PinRules", 0 }, { "ExportedName", 0 }, { "Active", 0 } } },
		{ "sampler data", false, T::DataType_DataImage, inputType(CExport::InputType_Property),
		  { { "DefaultValueData", 0 }, { "Semantic", 2 }, { "HasMin", 2 }, { "DefaultValueF4", 2 } } },
		{ "float4 colour", false, T::DataType_Float4, [](CExport *e) { SetS32(e, "Semantic", CExport::Semantic_Color); },
		  { { "DefaultValueF4C", 0 }, { "DefaultValueF4", 2 }, { "MinValueF4", 1 } } },
	};
	for (const SCase &c : kCases)
	{
		SCOPED_TRACE(c.m_Name);
		// A fresh node for each row, so no setup leaks into the next one. The setup runs on a
		// built node, which the wired row needs for its input pin.
		PExport	e = Create(c.m_Output, c.m_Type);
		ASSERT_NE(e, nullptr);
		c.m_Setup(e.Get());
		for (const auto &s : c.m_States)
		{
			// The cast selects the lookup of the base object, as in Set above, and not the static
			// one of the export class.
			const u32	index = static_cast<CBaseObject*>(e.Get())->FindFieldIndex(s.first);
			// Unlike in Set, a failure here is in the test body itself and ends the whole table.
			ASSERT_NE(index, kInvalidIndex) << s.first;
			EXPECT_EQ(e->FieldState(index), s.second) << s.first;
			// The object model sees every state but 0 as ignored.
			EXPECT_EQ(e->GetFieldDefinition(index)->IsIgnored(e.Get()), s.second != 0) << s.first;
		}
	}
}

TEST_F(NodegraphTemplateExport, AWrittenNodeHoldsTypeAndOnlyTheSavedViews)
{
	PExport	e = Create(false, T::DataType_Float3);
	Set(e.Get(), "DefaultValueF3", CFloat3(1, 2, 3));
	// An integer minimum on a float export: a storage that differs from its default is written
	// whether or not the type uses it.
	Set(e.Get(), "MinValueI4", CInt4(4));
	const std::vector<u8>	bytes = WriteFile(m_File->Get(), false);
	const std::string		text(bytes.begin(), bytes.end());
	// Input is also the default, so this line is in the text only because Type is flagged to be
	// saved regardless.
	EXPECT_NE(text.find("\tType = Input;"), std::string::npos) << text;
	EXPECT_NE(text.find("DefaultValueF4 ="), std::string::npos);
	EXPECT_NE(text.find("MinValueI4 ="), std::string::npos);
	// The trailing space ends the name, so that "DefaultValueF3 " cannot match a longer one such
	// as DefaultValueF3C.
	for (const char *view : { "DefaultValueF3 ", "DefaultValueF1 ", "DefaultValueFV ", "MinValueIV ", "DefaultValueF3C " })
		EXPECT_EQ(text.find(view), std::string::npos) << view;

	// Read back, the storages are whole again.
	m_Graph = nullptr;
	// The references and the scratch file go before the load, so the checks below can only see
	// what the bytes carried.
	e = nullptr;
	m_File.reset();
	PBaseObjectFile	loaded = LoadFile(bytes, "tests/loaded_export.qwfx");
	ASSERT_NE(loaded, nullptr);
	PBaseObject	object = loaded->FindFirstObjectOfClass(CExport::m_Handler);
	CExport		*back = HBO::Cast<CExport>(object.Get());
	ASSERT_NE(back, nullptr);
	// The values were set through the F3 view, which is not in the text; they return through the
	// saved F4 view, with lane 3 still 0.
	EXPECT_EQ(back->m_DefaultF, CFloat4(1, 2, 3, 0));
	EXPECT_EQ(back->m_MinI, CInt4(4));
	EXPECT_EQ(back->m_ExportedType, T::DataType_Float3);
	// Release the counted reference before unloading. The raw pointer in back must not be used
	// from here on.
	object = nullptr;
	loaded->Unload();
}
