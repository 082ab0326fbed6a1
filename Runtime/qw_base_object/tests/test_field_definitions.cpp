// Field definitions: binding (defaults, offsets, indices), attribute records
// and their combination, categories, inheritance of the field lists.
#include "hbo_test_classes.h"

#include <gtest/gtest.h>

using namespace Flarewisp;
using namespace QwHboTest;

namespace
{
	const HBO::CFieldDefinition	&_Field(const HBO::CClassDefinition *def, const char *name)
	{
		const u32	i = HBO::FindNameIndex(CStringView(name), def->AllFields());
		return i != kInvalidIndex ? *def->Field(i) : HBO::NullField();
	}
	template<typename T>
	const T	&_Default(const HBO::CFieldDefinition &f) { return *static_cast<const T*>(f.DefaultValuePtr()); }
}

TEST(FieldDefinitions, InheritedListsIndicesAndSpecialFields)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	const HBO::CClassDefinition	*b = CTestB::m_ClassDefinition;
	const HBO::CClassDefinition	*c = CTestC::m_ClassDefinition;
	const HBO::CClassDefinition	*e = CTestEmpty::m_ClassDefinition;
	ASSERT_NE(b, nullptr);
	ASSERT_NE(c, nullptr);
	ASSERT_NE(e, nullptr);

	// Directly on CBaseObject: numbered from 0, nothing inherited.
	EXPECT_EQ(b->FieldCount(), 6u);
	EXPECT_EQ(b->InheritedFieldCount(), 0u);
	EXPECT_EQ(b->DisplayNameIndex(), 5);
	EXPECT_EQ(b->DescriptionIndex(), 2);

	// C: B's six, then its own as 6..8; its code-27 field moves up, code 28 is B's.
	ASSERT_EQ(c->FieldCount(), 9u);
	EXPECT_EQ(c->InheritedFieldCount(), 6u);
	EXPECT_EQ(c->DisplayNameIndex(), 8);
	EXPECT_EQ(c->DescriptionIndex(), 2);
	for (u32 i = 0; i < c->FieldCount(); ++i)
	{
		EXPECT_EQ(c->Field(i)->Index(), s32(i));
		if (i < 6)
		{
			EXPECT_EQ(c->Field(i), b->Field(i));		// the very same definitions, indices kept
		}
	}
	EXPECT_STREQ(c->Field(6)->Name(), "X");

	// No own fields: the base's list unchanged.
	EXPECT_EQ(e->FieldCount(), 6u);
	EXPECT_EQ(e->InheritedFieldCount(), 6u);
	EXPECT_EQ(e->DisplayNameIndex(), 5);

	// The handler's view lists inherited fields first; index i holds field i.
	const TMemoryView<HBO::CFieldDefinition* const>	view = CTestC::m_Handler->FieldDefinitions();
	ASSERT_EQ(view.Count(), 9u);
	EXPECT_EQ(view[8]->Index(), 8);
	EXPECT_EQ(CTestC::FindFieldIndex("CName"), 8u);
	EXPECT_EQ(CTestC::FindFieldIndex("Missing"), kInvalidIndex);
}

TEST(FieldDefinitions, BindingGivesEverySingleValueADefault)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	const HBO::CClassDefinition	*def = CBindings::m_ClassDefinition;
	ASSERT_NE(def, nullptr);

	const HBO::CFieldDefinition	&noDefault = _Field(def, "NoDefault");
	EXPECT_NE(noDefault.Flags() & HBO::FieldFlag_HasDefault, 0u);
	EXPECT_EQ(_Default<s32>(noDefault), 0);						// not the prototype's 5

	const HBO::CFieldDefinition	&endian = _Field(def, "Endian");
	EXPECT_NE(endian.Flags() & HBO::FieldFlag_HasDefault, 0u);
	EXPECT_EQ(_Default<s32>(endian), 0);						// the first named value
	EXPECT_EQ(endian.Type().SubType(), u32(HBO::GenericType_Int));
	ASSERT_NE(endian.Properties().m_EnumValues, nullptr);
	const auto	&values = *static_cast<const TArray<HBO::SFieldEnumValue<s32>>*>(endian.Properties().m_EnumValues);
	ASSERT_EQ(values.Count(), 2u);
	EXPECT_STREQ(values[0].m_Name, "LittleEndian");
	EXPECT_STREQ(values[1].m_Name, "BigEndian");
	EXPECT_EQ(values[1].m_Value, 1);

	EXPECT_EQ(_Default<s32>(_Field(def, "ExplicitEnum")), 1);	// explicit defaults survive
	EXPECT_EQ(_Field(def, "Array").Flags() & HBO::FieldFlag_HasDefault, 0u);	// arrays stay without
	EXPECT_EQ(_Field(def, "NoDefault").Properties().m_EnumValues, nullptr);		// empty lists are dropped

	const HBO::CFieldDefinition	&text = _Field(def, "Text");
	EXPECT_NE(text.Flags() & HBO::FieldFlag_HasDefault, 0u);
	EXPECT_TRUE(_Default<CString>(text).Empty());
}

TEST(FieldDefinitions, CombineMergeAndCategories)
{
	// Combine: the right description wins when present, flags are OR-ed, typed values by flag.
	const HBO::SFieldProperties	left = HBO::FieldProp_Description("left") | HBO::FieldProp_Transient();
	const HBO::SFieldProperties	right = HBO::FieldProp_Description("right") | HBO::FieldProp_AlwaysSave() | HBO::FieldProp_Semantic(13);
	const HBO::SFieldProperties	both = HBO::SFieldProperties::Combine(left, right);
	EXPECT_STREQ(both.m_Description, "right");
	EXPECT_EQ(both.m_Flags, u32(HBO::FieldFlag_Transient | HBO::FieldFlag_AlwaysSave | HBO::FieldFlag_HasSemantic));
	EXPECT_EQ(both.m_Semantic, 13);
	EXPECT_STREQ(HBO::SFieldProperties::Combine(left, HBO::FieldProp_Reserved128()).m_Description, "left");

	const HBO::TFieldDesc<float>	typed = HBO::FieldProp_Default<float>(1.0f) | HBO::FieldProp_MinMax<float>(0.0f, 4.0f) | HBO::FieldProp_Default<float>(2.0f);
	EXPECT_EQ(typed.m_Default, 2.0f);
	EXPECT_EQ(typed.m_Max, 4.0f);
	EXPECT_EQ(typed.m_Flags, u32(HBO::FieldFlag_HasDefault | HBO::FieldFlag_HasMin | HBO::FieldFlag_HasMax));

	// Joined value lists: the longer list first.
	const HBO::TFieldDesc<s32>	shortList = HBO::FieldProp_EnumValue<s32>("C", 2);
	const HBO::TFieldDesc<s32>	longList = HBO::FieldProp_EnumValue<s32>("A", 0) | HBO::FieldProp_EnumValue<s32>("B", 1);
	const HBO::TFieldDesc<s32>	joined = shortList | longList;
	ASSERT_EQ(joined.m_EnumValueList.Count(), 3u);
	EXPECT_STREQ(joined.m_EnumValueList[0].m_Name, "A");
	EXPECT_STREQ(joined.m_EnumValueList[2].m_Name, "C");
	EXPECT_EQ(joined.m_EnumValues, &joined.m_EnumValueList);

	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	const HBO::CClassDefinition	*def = CBindings::m_ClassDefinition;
	// SetCategory on a field changes the category of the fields after it only.
	EXPECT_STREQ(_Field(def, "Flag").Category(), "General");
	EXPECT_STREQ(_Field(def, "Categorised").Category(), "Advanced");
	EXPECT_STREQ(_Field(def, "Later").Category(), "Advanced");
	EXPECT_STREQ(_Field(def, "Categorised").Properties().m_Description, "right");
	EXPECT_EQ(_Default<float>(_Field(def, "Categorised")), 2.5f);
	EXPECT_FALSE(_Field(def, "Later").IsIgnored(nullptr));
}

TEST(FieldDefinitions, BoundsAndDefaultsByAddress)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	const HBO::CClassDefinition		*def = CBindings::m_ClassDefinition;
	const HBO::CFieldDefinition		&unit = _Field(def, "Unit");
	float	v = -1.0f;
	EXPECT_TRUE(unit.GetMin(&v));
	EXPECT_EQ(v, 0.0f);
	EXPECT_TRUE(unit.GetMax(&v));
	EXPECT_EQ(v, 1.0f);
	HBO::CFieldDefinition::SRange	range;
	_Field(def, "Max10").GetRange(range);
	EXPECT_EQ(range.m_Flags, u32(HBO::FieldFlag_HasMax));
	EXPECT_EQ(range.m_Min, nullptr);
	EXPECT_EQ(*static_cast<const u32*>(range.m_Max), 10u);
	EXPECT_FALSE(_Field(def, "NoDefault").GetMin(&v));
	EXPECT_EQ(_Field(def, "NoDefault").MinMaxPtr(2), _Field(def, "NoDefault").DefaultValuePtr());
	// The null field: code 20, refused everywhere.
	EXPECT_EQ(HBO::NullField().Type().SubType(), u32(HBO::GenericType_Null));
	EXPECT_EQ(HBO::NullField().DefaultValuePtr(), nullptr);
	EXPECT_EQ(HBO::NullField().MinMaxPtr(2), nullptr);
	EXPECT_FALSE(HBO::NullField().GetMin(&v));
}

TEST(FieldDefinitions, DescriptionsApplyToAFieldsRecord)
{
	// TFieldDesc<T>::Apply merges into a field's own record: flagged values
	// taken, named values appended, the base record merged.
	HBO::TFieldDesc<u32>	own = HBO::FieldProp_EnumValue<u32>("Dynamic", 0u);
	HBO::TFieldDesc<u32>::Apply(own, HBO::FieldProp_EnumValue<u32>("GridAligned", 1u) | HBO::FieldProp_Max<u32>(7u) | HBO::FieldProp_Description("mode"));
	ASSERT_EQ(own.m_EnumValueList.Count(), 2u);
	EXPECT_STREQ(own.m_EnumValueList[1].m_Name, "GridAligned");
	EXPECT_EQ(own.m_Max, 7u);
	EXPECT_EQ(own.m_Flags, u32(HBO::FieldFlag_HasMax));
	EXPECT_STREQ(own.m_Description, "mode");
	HBO::TFieldDescEnum<EEndian>	e;
	HBO::TFieldDescEnum<EEndian>::Apply(e, HBO::FieldProp_Default<EEndian>(Endian_Big));
	EXPECT_EQ(e.m_Default, 1);
}
