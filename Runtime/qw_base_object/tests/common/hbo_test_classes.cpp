/*
 * Describes the test classes to the reflection library and registers them as a group. Each builder
 * receives a prototype object, binds its members to field names one after another, and hands the
 * definition to FinalizeClassDefinition along with that prototype. The order of the AddField calls
 * sets the field numbers, which the tests use directly in SetField and in byte offsets of binary
 * files, so reordering a chain breaks them. A derived class adds only its own fields.
 * RegisterTestClasses and UnregisterTestClasses run in opposite orders, so that CTestB is present
 * for as long as the classes derived from it; the three chain classes are left to the tests that
 * need them.
 */
#include "hbo_test_classes.h"

namespace QwHboTest
{
	HBO::CClassDefinition	*CTestB::BuildClassDefinition(CTestB *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CTestB>("CTestB");
		// A null definition skips the AddField chain but still goes to FinalizeClassDefinition, so
		// the failure comes out through the same return as success.
		if (def != nullptr)
			def->AddField("A", p->m_A)
				.AddField("B", p->m_B)
				.AddField("Desc", p->m_Desc, HBO::FieldProp_Semantic(HBO::kSemantic_Description))
				.AddField("D", p->m_D)
				.AddField("E", p->m_E)
				.AddField("Name", p->m_Name, HBO::FieldProp_Semantic(HBO::kSemantic_DisplayName));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CTestB)

	HBO::CClassDefinition	*CTestC::BuildClassDefinition(CTestC *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CTestC>("CTestC");
		if (def != nullptr)
			def->AddField("X", p->m_X)
				.AddField("Y", p->m_Y)
				.AddField("CName", p->m_CName, HBO::FieldProp_Semantic(HBO::kSemantic_DisplayName));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CTestC)

	HBO::CClassDefinition	*CTestEmpty::BuildClassDefinition(CTestEmpty *p)
	{
		// With no AddField call there is nothing to guard, so even a null definition goes straight
		// to the finalizer.
		return HBO::FinalizeClassDefinition(HBO::NewClassDefinition<CTestEmpty>("CTestEmpty"), p);
	}
	HBO_DEFINE_CLASS(CTestEmpty)

	HBO::CClassDefinition	*CAllTypes::BuildClassDefinition(CAllTypes *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CAllTypes>("CAllTypes");
		// The twenty single fields take numbers 0 to 19 and their arrays follow in the same order
		// at 20 to 39. Localized is therefore 2 and Bool 3, numbers that the binary tests look for
		// at fixed bytes.
		if (def != nullptr)
			def->AddField("String", p->m_String).AddField("Unicode", p->m_Unicode).AddField("Localized", p->m_Localized)
				.AddField("Bool", p->m_Bool).AddField("Bool2", p->m_Bool2).AddField("Bool3", p->m_Bool3).AddField("Bool4", p->m_Bool4)
				.AddField("Int", p->m_Int).AddField("Int2", p->m_Int2).AddField("Int3", p->m_Int3).AddField("Int4", p->m_Int4)
				.AddField("UInt", p->m_UInt).AddField("UInt2", p->m_UInt2).AddField("UInt3", p->m_UInt3).AddField("UInt4", p->m_UInt4)
				.AddField("Float", p->m_Float).AddField("Float2", p->m_Float2).AddField("Float3", p->m_Float3).AddField("Float4", p->m_Float4)
				.AddField("Link", p->m_Link)
				.AddField("AString", p->m_AString).AddField("AUnicode", p->m_AUnicode).AddField("ALocalized", p->m_ALocalized)
				.AddField("ABool", p->m_ABool).AddField("ABool2", p->m_ABool2).AddField("ABool3", p->m_ABool3).AddField("ABool4", p->m_ABool4)
				.AddField("AInt", p->m_AInt).AddField("AInt2", p->m_AInt2).AddField("AInt3", p->m_AInt3).AddField("AInt4", p->m_AInt4)
				.AddField("AUInt", p->m_AUInt).AddField("AUInt2", p->m_AUInt2).AddField("AUInt3", p->m_AUInt3).AddField("AUInt4", p->m_AUInt4)
				.AddField("AFloat", p->m_AFloat).AddField("AFloat2", p->m_AFloat2).AddField("AFloat3", p->m_AFloat3).AddField("AFloat4", p->m_AFloat4)
				.AddField("ALink", p->m_ALink);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CAllTypes)

	HBO::CClassDefinition	*CBindings::BuildClassDefinition(CBindings *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CBindings>("CBindings");
		// The chain below uses def unconditionally, so a failed allocation has to leave here.
		if (def == nullptr)
			return nullptr;
		// Properties of one field are joined with |. A declared default is separate from the
		// member's initial value: ExplicitEnum starts as Endian_Little in the class but declares
		// Endian_Big. Positive and PositiveArray share one accept callback, so m_Accepts adds up
		// both fields.
		def->AddField("NoDefault", p->m_NoDefault)
			.AddField("Endian", p->m_Endian, HBO::FieldProp_EnumValue<EEndian>("LittleEndian", Endian_Little) | HBO::FieldProp_EnumValue<EEndian>("BigEndian", Endian_Big))
			.AddField("ExplicitEnum", p->m_ExplicitEnum, HBO::FieldProp_EnumValue<EEndian>("LittleEndian", Endian_Little) | HBO::FieldProp_EnumValue<EEndian>("BigEndian", Endian_Big) | HBO::FieldProp_Default<EEndian>(Endian_Big))
			.AddField("Array", p->m_Array)
			.AddField("Text", p->m_Text, HBO::FieldProp_Default<CString>(nullptr))
			.AddField("Unit", p->m_Unit, HBO::FieldProp_MinMax<float>(0.0f, 1.0f))
			.AddField("Int3", p->m_Int3, HBO::FieldProp_Min<CInt3>(CInt3(0, 0, 0)))
			.AddField("Max10", p->m_Max10, HBO::FieldProp_Max<u32>(10u))
			.AddField("Float3", p->m_Float3, HBO::FieldProp_Min<CFloat3>(CFloat3(0.0f, 0.0f, 0.0f)))
			.AddField("Positive", p->m_Positive, HBO::FieldProp_Min<s32>(0) | HBO::FieldProp_OnAccept(&CBindings::_OnAccept))
			.AddField("PositiveArray", p->m_PositiveArray, HBO::FieldProp_Min<HBO::TFieldArray<s32>>(0) | HBO::FieldProp_OnAccept(&CBindings::_OnAccept))
			.AddField("Flag", p->m_Flag, HBO::FieldProp_OnChanged(&CBindings::_OnChanged) | HBO::FieldProp_OnModified(&CBindings::_OnModified))
			.SetCategory("Advanced")
			.AddField("Categorised", p->m_Categorised, HBO::FieldProp_Default<float>(2.5f) | HBO::FieldProp_Description("left") | HBO::FieldProp_Description("right"))
			.AddField("Later", p->m_Later);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CBindings)

	HBO::CClassDefinition	*CLinker::BuildClassDefinition(CLinker *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CLinker>("CLinker");
		// Link is field 0 and Links field 1. Both report to the same callback, so an object that
		// holds a target in both gets two counts in m_Modifies from one notification, while Value
		// has no callback and leaves the counter alone.
		if (def != nullptr)
			def->AddField("Link", p->m_Link, HBO::FieldProp_OnModified(&CLinker::_OnModified))
				.AddField("Links", p->m_Links, HBO::FieldProp_OnModified(&CLinker::_OnModified))
				.AddField("Value", p->m_Value);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CLinker)

	HBO::CClassDefinition	*CChainBase::BuildClassDefinition(CChainBase *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CChainBase>("CChainBase");
		if (def != nullptr)
			def->AddField("Base", p->m_Base);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CChainBase)

	HBO::CClassDefinition	*CChainMid::BuildClassDefinition(CChainMid *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CChainMid>("CChainMid");
		if (def != nullptr)
			def->AddField("Mid", p->m_Mid);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CChainMid)

	HBO::CClassDefinition	*CChainLeaf::BuildClassDefinition(CChainLeaf *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CChainLeaf>("CChainLeaf");
		if (def != nullptr)
			def->AddField("Leaf", p->m_Leaf);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CChainLeaf)

	bool	RegisterTestClasses()
	{
		// The && chain stops at the first failure: if CBindings fails, CLinker is not tried and
		// the result is false. CTestB comes first because CTestC and CTestEmpty derive from it.
		return CTestB::RegisterHandler() && CTestC::RegisterHandler() && CTestEmpty::RegisterHandler() &&
			   CAllTypes::RegisterHandler() && CBindings::RegisterHandler() && CLinker::RegisterHandler();
	}

	void	UnregisterTestClasses()
	{
		// Derived classes leave before their base, so CTestB goes last.
		CLinker::UnregisterHandler();
		CBindings::UnregisterHandler();
		CAllTypes::UnregisterHandler();
		CTestEmpty::UnregisterHandler();
		CTestC::UnregisterHandler();
		CTestB::UnregisterHandler();
	}
}
