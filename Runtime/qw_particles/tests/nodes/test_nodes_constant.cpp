// The constant node: creation, the field states over type and semantic, the
// shared storages, refused types, the visibility-semantic assertion, the
// effective answers, hash share and keywords.
#include "nodes_test_util.h"

#include <gtest/gtest.h>

#include <string.h>

using namespace QwNodesTest;

namespace
{
	typedef CParticleNodeTemplateExport	E;
	// These are 22 of the class's 23 own fields. The one left out is Type, which the tests set to
	// drive the others. A new field must be added here, or its visibility goes untested.
	const char *const	kAllFields[] =
	{
		"Semantic", "ValueF1", "ValueF2", "ValueF3", "ValueF4", "ValueI1", "ValueI2", "ValueI3", "ValueI4", "ValueB1", "ValueB2", "ValueB3", "ValueB4",
		"ValueF3D", "ValueF3S", "ValueF3C", "ValueF4C", "ValueI3D", "ValueI3S", "ValueO", "TransformSpace", "TransformMode",
	};

	// The result keeps the order of kAllFields, so the expected lists must be written in that
	// order too.
	std::vector<std::string>	ShownFields(const CBaseObject *node)
	{
		std::vector<std::string>	v;
		for (const char *f : kAllFields)
			if (!Hidden(node, f))
				v.push_back(f);
		return v;
	}
}

// Field visibility depends on Type and Semantic together, so one node is taken through pairs of
// them and its shown fields are listed after each change.
TEST_F(NodesTest, ConstantCreationAndFieldStates)
{
	PParticleNodeConstant	c = CParticleNodeConstant::CreateInGraph(m_Graph.Get(), T::DataType_Float3);
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(c->Type(), T::DataType_Float3);
	EXPECT_EQ(c->Semantic(), E::Semantic_None);
	EXPECT_EQ(c->TransformSpace(), E::TransformSpace_Auto);
	EXPECT_EQ(c->m_TransformMode, E::TransformMode_Auto);
	EXPECT_EQ(c->m_ValueF, CFloat4(0.0f));
	EXPECT_EQ(c->m_ValueI, CInt4(0));
	EXPECT_EQ(c->m_ValueB, CBool4(false));
	EXPECT_EQ(PinNames(c.Get(), true), std::vector<std::string>{});
	EXPECT_EQ(PinNames(c.Get(), false), std::vector<std::string>{ "Value:auto" });
	EXPECT_EQ(Utf8(c->Title()), "Constant");
	// This count fails when a field is added or removed, a reminder to update kAllFields and the
	// table below.
	EXPECT_EQ(CParticleNodeConstant::m_ClassDefinition->OwnFields().Count(), 23u);

	typedef std::vector<std::string>	V;
	struct SCase { s32 m_Type; s32 m_Semantic; V m_Shown; };
	// A semantic picks a special editor field only where the type has one: Color turns Float3 into
	// ValueF3C and Float4 into ValueF4C, but Float keeps ValueF1. Scalar, two- and four-part
	// integers, booleans and orientations hide Semantic itself.
	const SCase	cases[] =
	{
		{ T::DataType_Float3, E::Semantic_None, { "Semantic", "ValueF3" } },
		{ T::DataType_Float3, E::Semantic_3DCoordinate, { "Semantic", "ValueF3D", "TransformSpace", "TransformMode" } },
		{ T::DataType_Float3, E::Semantic_3DScale, { "Semantic", "ValueF3S", "TransformSpace", "TransformMode" } },
		{ T::DataType_Float3, E::Semantic_Color, { "Semantic", "ValueF3C" } },
		{ T::DataType_Float3, E::Semantic_Angle, { "Semantic", "ValueF3" } },
		{ T::DataType_Float4, E::Semantic_Color, { "Semantic", "ValueF4C" } },
		{ T::DataType_Float4, E::Semantic_3DCoordinate, { "Semantic", "ValueF4" } },
		{ T::DataType_Float, E::Semantic_Color, { "Semantic", "ValueF1" } },
		{ T::DataType_Float2, E::Semantic_None, { "Semantic", "ValueF2" } },
		{ T::DataType_Int3, E::Semantic_None, { "Semantic", "ValueI3" } },
		{ T::DataType_Int3, E::Semantic_3DCoordinate, { "Semantic", "ValueI3D" } },
		{ T::DataType_Int3, E::Semantic_3DScale, { "Semantic", "ValueI3S" } },
		{ T::DataType_Int3, E::Semantic_Color, { "Semantic", "ValueI3" } },
		{ T::DataType_Int, E::Semantic_None, { "ValueI1" } },
		{ T::DataType_Int2, E::Semantic_3DCoordinate, { "ValueI2" } },
		{ T::DataType_Int4, E::Semantic_None, { "ValueI4" } },
		{ T::DataType_Bool, E::Semantic_None, { "ValueB1" } },
		{ T::DataType_Bool2, E::Semantic_None, { "ValueB2" } },
		{ T::DataType_Bool3, E::Semantic_Color, { "ValueB3" } },
		{ T::DataType_Bool4, E::Semantic_None, { "ValueB4" } },
		{ T::DataType_Orientation, E::Semantic_None, { "ValueO", "TransformSpace" } },
		{ T::DataType_Orientation, E::Semantic_3DScale, { "ValueO", "TransformSpace" } },
	};
	for (const SCase &k : cases)
	{
		// Both fields are set for each row, so no row depends on the one before. The casts give
		// Set a value of the field's own enumeration type.
		ASSERT_TRUE(Set(c.Get(), "Type", T::EDataType(k.m_Type)));
		ASSERT_TRUE(Set(c.Get(), "Semantic", E::EDataSemantic(k.m_Semantic)));
		EXPECT_EQ(ShownFields(c.Get()), k.m_Shown) << "type " << k.m_Type << " semantic " << k.m_Semantic;
		const bool	orientation = k.m_Type == T::DataType_Orientation;
		// An orientation counts as a 3D coordinate whatever is stored: with 3DScale set, the
		// stored value stays and only the effective answer differs.
		EXPECT_EQ(c->EffectiveSemantic(), orientation ? E::Semantic_3DCoordinate : k.m_Semantic);
		ASSERT_TRUE(Set(c.Get(), "TransformMode", E::TransformMode_Position));
		// Position is stored even where TransformMode is hidden. An orientation still answers
		// Direction, while the other types give back what was stored.
		EXPECT_EQ(c->EffectiveTransformMode(), orientation ? E::TransformMode_Direction : E::TransformMode_Position);
	}
}

// All float fields are views of m_ValueF, all integer ones of m_ValueI and all boolean ones of
// m_ValueB, so a write to one field shows in the others of its group.
TEST_F(NodesTest, ConstantStoragesRefusedTypesAndSemanticAssertion)
{
	PParticleNodeConstant	c = CParticleNodeConstant::CreateInGraph(m_Graph.Get(), T::DataType_Float);
	ASSERT_NE(c, nullptr);
	// The type is Float, so ValueF4 is hidden here, yet it can be written and fills all four
	// components.
	ASSERT_TRUE(Set(c.Get(), "ValueF4", CFloat4(9.0f, 8.0f, 7.0f, 6.0f)));
	ASSERT_TRUE(Set(c.Get(), "ValueF1", 2.5f));
	// ValueF1 replaces x alone and leaves 8, 7 and 6 in place.
	EXPECT_EQ(c->m_ValueF, CFloat4(2.5f, 8.0f, 7.0f, 6.0f));
	ASSERT_TRUE(Set(c.Get(), "ValueF3C", CFloat3(1.0f, 2.0f, 3.0f)));
	ASSERT_TRUE(Set(c.Get(), "ValueI3D", CInt3(4, 5, 6)));
	ASSERT_TRUE(Set(c.Get(), "ValueB2", CBool2(true, false)));
	// ValueF3C covered x, y and z, so w is still the 6 written through ValueF4.
	EXPECT_EQ(c->m_ValueF, CFloat4(1.0f, 2.0f, 3.0f, 6.0f));
	EXPECT_EQ(c->m_ValueI, CInt4(4, 5, 6, 0));
	EXPECT_EQ(c->m_ValueB, CBool4(true, false, false, false));
	ASSERT_TRUE(Set(c.Get(), "ValueF1", 2.5f));
	ASSERT_TRUE(Set(c.Get(), "Type", T::DataType_Int));
	ASSERT_TRUE(Set(c.Get(), "Type", T::DataType_Float));
	// The float storage is not touched while the type is Int, so the value is back when the type
	// is.
	EXPECT_EQ(c->m_ValueF.x(), 2.5f);

	// Refused types keep the previous one; creation with one gives nothing.
	for (s32 refused : { 0, 14, 26, 27, -1 })
	{
		const u32	index = c->FindFieldIndex("Type");
		// SetField reads through a pointer, so the value must be an object of the field's own
		// type.
		const T::EDataType	value = T::EDataType(refused);
		EXPECT_FALSE(c->SetField(index, &value)) << refused;
		EXPECT_EQ(c->Type(), T::DataType_Float);
	}
	const u32	nodes = m_Graph->NodeCount();
	EXPECT_EQ(CParticleNodeConstant::CreateInGraph(m_Graph.Get(), 0), nullptr);
	EXPECT_EQ(CParticleNodeConstant::CreateInGraph(m_Graph.Get(), 14), nullptr);
	// A refused creation must not leave a node behind in the graph.
	EXPECT_EQ(m_Graph->NodeCount(), nodes);

	// The visibility semantic is reported and kept, assigned or loaded.
	{
		// The recorder lives for this block only, and its count runs on: one message after the
		// assignment, two after the load.
		CAssertRecorder	asserts;
		EXPECT_TRUE(Set(c.Get(), "Semantic", E::EDataSemantic(CParticleNodeConstant::DataSemantic_Visibility)));
		EXPECT_EQ(c->Semantic(), CParticleNodeConstant::DataSemantic_Visibility);
		ASSERT_EQ(asserts.Messages().size(), 1u);
		// Only the first 39 characters, the condition and its separator, are compared. The rest of
		// the message is left open.
		EXPECT_EQ(asserts.Messages()[0].substr(0, 39), "Semantic() != DataSemantic_Visibility |");
		const std::vector<u8>	bytes = WriteFile(m_File->Get(), true);
		PBaseObjectFile	loaded = LoadFile(bytes, "tests/constant_visibility.qwb");
		ASSERT_NE(loaded, nullptr);
		EXPECT_EQ(asserts.Messages().size(), 2u);
		const CParticleNodeConstant	*reloaded = nullptr;
		// Cast gives null for objects of other classes, so the loop picks out the constant. The
		// graph holds just one, as the refused creations added none.
		for (const PBaseObject &object : loaded->Objects())
			if (const CParticleNodeConstant *k = HBO::Cast<CParticleNodeConstant>(object.Get()))
				reloaded = k;
		ASSERT_NE(reloaded, nullptr);
		EXPECT_EQ(reloaded->Semantic(), CParticleNodeConstant::DataSemantic_Visibility);
		EXPECT_EQ(reloaded->m_ValueF, c->m_ValueF);
		EXPECT_EQ(reloaded->m_ValueI, c->m_ValueI);
		EXPECT_EQ(reloaded->m_ValueB, c->m_ValueB);
		// `reloaded` is a plain pointer into the loaded file, so unloading has to wait until the
		// last comparison is done.
		loaded->Unload();
	}
}

TEST_F(NodesTest, ConstantHashShareAndKeywords)
{
	PParticleNodeConstant	a = CParticleNodeConstant::CreateInGraph(m_Graph.Get(), T::DataType_Float3);
	PParticleNodeConstant	b = CParticleNodeConstant::CreateInGraph(m_Graph.Get(), T::DataType_Float3);
	ASSERT_TRUE(a != nullptr && b != nullptr);
	ASSERT_TRUE(Set(a.Get(), "Semantic", E::Semantic_Color));
	ASSERT_TRUE(Set(a.Get(), "ValueF4", CFloat4(1.0f, -2.0f, 0.5f, 3.0f)));
	ASSERT_TRUE(Set(a.Get(), "ValueI2", CInt2(-7, 8)));
	ASSERT_TRUE(Set(a.Get(), "ValueB3", CBool3(false, true, true)));
	ASSERT_TRUE(Set(a.Get(), "TransformSpace", E::TransformSpace_World));
	std::vector<u8>	bytes;
	// After the two leading words come the type, the semantic and the two transform settings as
	// numbers.
	AppendWords(bytes, { 1, 0, 11, 3, 2, 0 });
	const float	f[4] = { 1.0f, -2.0f, 0.5f, 3.0f };
	u32	w[4];
	// The hash takes the floats' bit patterns, so they are copied as bytes. A cast to u32 would
	// turn 0.5 into 0.
	memcpy(w, f, sizeof(w));
	// All twelve stored components follow, four of each group, unset ones as 0 and each boolean as
	// a full word.
	AppendWords(bytes, { w[0], w[1], w[2], w[3], u32(-7), 8, 0, 0, 0, 1, 1, 0 });
	EXPECT_EQ(HashHex(a->GetHash()), MD5Hex(bytes));
	// A hidden component still counts.
	ASSERT_TRUE(Set(b.Get(), "ValueF4", CFloat4(0.0f, 0.0f, 0.0f, 1.0f)));
	// A Float3 shows no w, but w is still hashed: two constants that look alike in the editor can
	// have different hashes.
	const std::string	withW = HashHex(b->GetHash());
	ASSERT_TRUE(Set(b.Get(), "ValueF4", CFloat4(0.0f)));
	EXPECT_NE(HashHex(b->GetHash()), withW);

	// Types 1 to 13 put their own words before "constant". Outside that range the word stands
	// alone, with no space in front.
	for (u32 type = 0; type <= 27; ++type)
	{
		const std::string	k = KeywordText(CParticleNodeConstant::StaticKeywords(type));
		if (type == 0 || type > 13)
			EXPECT_EQ(k, "constant");
		else
			EXPECT_EQ(k.substr(k.size() - 9), " constant") << type;
	}
	EXPECT_EQ(KeywordText(CParticleNodeConstant::StaticKeywords(13)), "float3 orientation quaternion constant");
	EXPECT_EQ(CParticleNodeConstant::StaticKeywords(13).m_Length, 38u);
	EXPECT_EQ(KeywordText(CParticleNodeConstant::StaticKeywords(5)), "int1 i1 constant");
	EXPECT_EQ(KeywordText(CParticleNodeConstant::StaticKeywords(0xFFFFFFFFu)), "constant");
	a->m_Type = T::EDataType(40);		// as a file may hold it
	EXPECT_EQ(Keywords(*a), "constant");
	// The field was written directly, yet nothing is shown, not even Semantic, so the states
	// follow the type held now and not the last one set through the setter.
	EXPECT_EQ(ShownFields(a.Get()), std::vector<std::string>{});
}
