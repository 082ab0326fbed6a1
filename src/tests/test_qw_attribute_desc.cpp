// The attribute and sampler descriptors: what an empty one holds, the
// snapshot of each declaration of the baked fixture, the storage-only
// properties, and every field through a stored copy.
#include "qw_effect_fixture.h"
#include "qw_godot_runtime_test.h"

#include "core/qw_attribute_desc.h"

#include "ps_attributes.h"
#include "ps_effect.h"
#include "ps_test_support.h"

#include "kr_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "standin/class_db.hpp"
#include "standin/resources.hpp"

using namespace Flarewisp;

namespace
{
	// Both static set-up steps run once for the suite, before its first test, so the tests can
	// create descriptors and look up their class records without registering anything themselves.
	class AttributeDescTest : public QwGodotTest::CRuntimeTest
	{
	protected:
		// This static method hides the base class's one of the same name, so the base set-up has
		// to be called by hand. It goes first, ahead of the class registration.
		static void	SetUpTestSuite()
		{
			CRuntimeTest::SetUpTestSuite();
			QwGodotTest::RegisterEffectClasses();
		}
	};

	// Copies the bytes into a vector, so that gtest can compare the contents with == and print
	// them on a mismatch. An empty array gives an empty vector.
	std::vector<u8>	Raw(const godot::PackedByteArray &bytes)
	{
		return std::vector<u8>(bytes.ptr(), bytes.ptr() + bytes.size());
	}

	// Lays the values out from byte 0 in native byte order and leaves the rest of the 16 bytes
	// zero: Block<s32>({ 3 }) is one four-byte integer followed by twelve zero bytes. The copy has
	// no bounds check, so the values may take 16 bytes at most.
	template<typename T>
	std::vector<u8>	Block(std::initializer_list<T> values)
	{
		std::vector<u8>	out(16, 0);
		std::memcpy(out.data(), values.begin(), values.size() * sizeof(T));
		return out;
	}

	// The stand-in's object of a binding's Godot object.
	standin::Resource	*Engine(const godot::Object *object) { return static_cast<standin::Resource*>(object->_get_owner()); }
}

TEST_F(AttributeDescTest, EmptyDescriptorsAndStorageOnlyProperties)
{
	const godot::Ref<godot::QWAttributeDesc>		attribute(memnew(godot::QWAttributeDesc));
	const godot::Ref<godot::QWAttributeSamplerDesc>	sampler(memnew(godot::QWAttributeSamplerDesc));
	EXPECT_EQ(attribute->_get_name(), godot::String());
	EXPECT_EQ(attribute->_get_index(), 0);
	EXPECT_EQ(attribute->_get_type(), 0);
	// The empty uid is -1 while index and type start at 0, so index 0 alone does not tell an empty
	// descriptor from the first declaration.
	EXPECT_EQ(attribute->_get_uid(), -1);
	EXPECT_EQ(attribute->_get_default_value().size(), 0);
	EXPECT_EQ(sampler->_get_name(), godot::String());
	EXPECT_EQ(sampler->_get_index(), 0);
	EXPECT_EQ(sampler->_get_type(), 0);
	EXPECT_EQ(sampler->_get_uid(), -1);
	// The array starts uninitialised, so the comparison passes only if the call writes all 16
	// bytes, even though the stored default is empty.
	u8	raw[16];
	attribute->raw_default_value(raw);
	EXPECT_EQ(std::vector<u8>(raw, raw + 16), std::vector<u8>(16, 0));

	struct SClass { const char *m_Name; std::vector<std::string> m_Properties; };
	for (const SClass &c : { SClass{ "QWAttributeDesc", { "type", "index", "uid", "name", "default_value" } },
							 SClass{ "QWAttributeSamplerDesc", { "type", "index", "uid", "name" } } })
	{
		const standin::ClassInfo	*info = standin::ClassDB::find(c.m_Name);
		ASSERT_NE(info, nullptr) << c.m_Name;
		std::vector<std::string>	names;
		for (const standin::ClassPropertyRecord &property : info->properties)
		{
			names.push_back(property.name.utf8());
			// The usage is compared as a whole value, not masked, so an extra flag on a property
			// fails too.
			EXPECT_EQ(property.usage, 2u) << property.name.utf8();
			EXPECT_EQ(property.hint, 0u);
			// Accessor names derive from the property name: "uid" needs "_set_uid" and "_get_uid".
			EXPECT_EQ(property.setter.utf8(), "_set_" + names.back());
			EXPECT_EQ(property.getter.utf8(), "_get_" + names.back());
			if (names.back() != "name" && names.back() != "default_value")
			{
				EXPECT_EQ(property.type, standin::Variant::INT);
			}
		}
		// Vector equality also checks the order, so a missing, added or moved property fails here.
		EXPECT_EQ(names, c.m_Properties) << c.m_Name;
	}
}

// Each declaration of the fixture, as the attribute list takes it.
TEST_F(AttributeDescTest, SnapshotsOfTheFixtureDeclarations)
{
	const std::vector<u8>	bytes = QwGodotTest::BakedEffectFixture(1);
	ASSERT_FALSE(bytes.empty());
	CConstMemoryStream		stream(bytes.data(), u32(bytes.size()));
	const PParticleEffect	effect = CParticleEffect::Load(stream, CString("fixtures/descriptors.qwb"), SEffectLoadCtl::Runtime(), nullptr, CStringView("Default"));
	ASSERT_NE(effect, nullptr);

	std::vector<u8>	flags(16, 0);
	for (u32 i = 0; i < 16; i += 4)
		flags[i] = 0xFF;
	// The position in this table is the declaration's slot in the effect. Colour fills twelve
	// bytes with its three floats and expects the last four to be zero.
	struct SAttribute { const char *m_Name; s32 m_Type; std::vector<u8> m_Default; };
	const SAttribute	attributes[] = {
		{ "Colour", BaseType_Float3, Block<float>({ 1.0f, 0.5f, 0.25f }) },
		{ "Count", BaseType_Int, Block<s32>({ 3 }) },
		{ "Flags", BaseType_Bool2, flags },
	};
	// The count is asserted before the loop because i indexes both the effect and the table of
	// three.
	ASSERT_EQ(effect->AttributeCount(), 3u);
	for (u32 i = 0; i < 3; ++i)
	{
		const godot::Ref<godot::QWAttributeDesc>	desc = godot::QWAttributeDesc::from_declaration(*effect->AttributeDeclaration(i), s32(i));
		ASSERT_TRUE(desc.is_valid());
		EXPECT_TRUE(Engine(desc.ptr())->is_class("Resource"));
		EXPECT_EQ(desc->_get_name(), godot::String(attributes[i].m_Name));
		EXPECT_EQ(desc->_get_type(), attributes[i].m_Type);
		EXPECT_EQ(desc->_get_index(), s32(i));
		// The uid is held as a signed 32-bit value, so one above 0x7FFFFFFF appears negative. The
		// next check keeps real uids apart from -1, the value of an empty descriptor.
		EXPECT_EQ(desc->_get_uid(), s32(effect->AttributeDeclaration(i)->UID()));
		EXPECT_NE(desc->_get_uid(), -1);
		ASSERT_EQ(desc->_get_default_value().size(), 16);
		// Bool components are read by their first bytes only.
		std::vector<u8>	value = Raw(desc->_get_default_value());
		// For Flags the bytes after the second are left out of the comparison, while the other
		// types must match over all 16 bytes, padding included.
		if (attributes[i].m_Type == BaseType_Bool2)
			EXPECT_EQ(std::vector<u8>(value.begin(), value.begin() + 2), (std::vector<u8>{ 0xFF, 0x00 }));
		else
			EXPECT_EQ(value, attributes[i].m_Default) << attributes[i].m_Name;
	}
	const char	*samplers[] = { "Shape", "Ramp" };
	const s32	types[] = { CParticleAttributeSamplerDeclaration::SamplerType_Geometry, CParticleAttributeSamplerDeclaration::SamplerType_Curve };
	ASSERT_EQ(effect->AttributeSamplerCount(), 2u);
	for (u32 i = 0; i < 2; ++i)
	{
		const godot::Ref<godot::QWAttributeSamplerDesc>	desc = godot::QWAttributeSamplerDesc::from_declaration(*effect->AttributeSamplerDeclaration(i), s32(i));
		EXPECT_EQ(desc->_get_name(), godot::String(samplers[i]));
		EXPECT_EQ(desc->_get_type(), types[i]);
		EXPECT_EQ(desc->_get_index(), s32(i));
		EXPECT_EQ(desc->_get_uid(), s32(effect->AttributeSamplerDeclaration(i)->UID()));
	}

	// A declaration without a name gives "".
	QwParticlesTest::CScratchFile	file("fixtures/unnamed.qwfx");
	const TRefPtr<CParticleAttributeDeclaration>	unnamed = file.New<CParticleAttributeDeclaration>();
	EXPECT_EQ(godot::QWAttributeDesc::from_declaration(*unnamed, 4)->_get_name(), godot::String());
	// A snapshot carries a full 16-byte default even from a declaration nobody filled in, unlike a
	// descriptor created directly, whose default has size 0.
	EXPECT_EQ(godot::QWAttributeDesc::from_declaration(*unnamed, 4)->_get_default_value().size(), 16);

	// The second version keeps the UIDs: its attributes at their places, its
	// samplers swapped.
	const std::vector<u8>	later = QwGodotTest::BakedEffectFixture(2);
	CConstMemoryStream		laterStream(later.data(), u32(later.size()));
	const PParticleEffect	second = CParticleEffect::Load(laterStream, CString("fixtures/descriptors_v2.qwb"), SEffectLoadCtl::Runtime(), nullptr, CStringView("Default"));
	ASSERT_NE(second, nullptr);
	ASSERT_EQ(second->AttributeCount(), 3u);
	ASSERT_EQ(second->AttributeSamplerCount(), 2u);
	// The first two types differ from the first version, Float3 to Float2 and Int to Float, and
	// slot 0 is now named Tint. Only the UID still links these attributes to their earlier
	// declarations.
	const s32	laterTypes[] = { BaseType_Float2, BaseType_Float, BaseType_Bool2 };
	for (u32 i = 0; i < 3; ++i)
	{
		EXPECT_EQ(second->AttributeDeclaration(i)->UID(), effect->AttributeDeclaration(i)->UID());
		EXPECT_EQ(godot::QWAttributeDesc::from_declaration(*second->AttributeDeclaration(i), s32(i))->_get_type(), laterTypes[i]);
	}
	EXPECT_EQ(second->AttributeDeclaration(0)->m_ExportedName, CString("Tint"));
	// With two samplers, 1 - i maps slot 0 to the old slot 1 and slot 1 to the old slot 0, so a
	// saved index would pick the wrong sampler where the UID does not.
	for (u32 i = 0; i < 2; ++i)
		EXPECT_EQ(second->AttributeSamplerDeclaration(i)->UID(), effect->AttributeSamplerDeclaration(1 - i)->UID());
	// Unloading comes last because the checks above read declarations from both effects.
	for (const PParticleEffect &e : { effect, second })
	{
		PBaseObjectFile	loaded = e->File();
		loaded->Unload();
	}
}

// What Godot stores goes back through the setters unchanged, the invalid uid,
// an odd type code and a short default included.
TEST_F(AttributeDescTest, StoredCopiesKeepEveryField)
{
	godot::PackedByteArray	odd;
	odd.push_back(7);
	odd.push_back(9);
	struct SCase { const char *m_Name; s32 m_Index, m_Type, m_Uid; godot::PackedByteArray m_Default; };
	godot::PackedByteArray	full;
	// The bytes run from 0xF0 to 0xFF, all different, so a shifted or swapped byte shows.
	for (int i = 0; i < 16; ++i)
		full.push_back(u8(0xF0 + i));
	// The cases pair a full default with uid -1, a two-byte default with the largest s32 uid and
	// an empty name, and an empty default with the smallest s32 uid, a negative index and a
	// non-ASCII name.
	for (const SCase &c : { SCase{ "Colour", 2, 33, -1, full }, SCase{ "", 0, 99, 0x7FFFFFFF, odd }, SCase{ "Tëst", -3, 1, s32(0x80000000u), {} } })
	{
		godot::Ref<godot::QWAttributeDesc>	desc(memnew(godot::QWAttributeDesc));
		desc->_set_name(godot::String::utf8(c.m_Name));
		desc->_set_index(c.m_Index);
		desc->_set_type(c.m_Type);
		desc->_set_uid(c.m_Uid);
		desc->_set_default_value(c.m_Default);
		// The copy is made on the engine's object, so the values have to travel through the
		// registered properties. The reference must stay in scope, since the raw pointer taken
		// from it below does not keep the copy alive.
		const standin::Ref<standin::Resource>	stored = Engine(desc.ptr())->duplicate_deep(2);
		ASSERT_TRUE(stored.is_valid());
		const godot::QWAttributeDesc	*copy = godot::Object::cast_to<godot::QWAttributeDesc>(godot::ObjectDB::get_instance(stored->get_instance_id()));
		ASSERT_NE(copy, nullptr);
		// If both pointers were the same object, the field comparisons below would prove nothing.
		EXPECT_NE(copy, desc.ptr());
		EXPECT_EQ(copy->_get_name(), desc->_get_name());
		EXPECT_EQ(copy->_get_index(), c.m_Index);
		EXPECT_EQ(copy->_get_type(), c.m_Type);
		EXPECT_EQ(copy->_get_uid(), c.m_Uid);
		EXPECT_EQ(Raw(copy->_get_default_value()), Raw(c.m_Default));
		// Short defaults read as zero-padded raw values.
		u8	raw[16];
		// The default { 7, 9 } reads as 7, 9 and fourteen zeros, the empty one as sixteen zeros,
		// and the full one unchanged.
		copy->raw_default_value(raw);
		std::vector<u8>	padded = Raw(c.m_Default);
		padded.resize(16, 0);
		EXPECT_EQ(std::vector<u8>(raw, raw + 16), padded);

		// The sampler descriptor goes through the same names, indices, types and uids, but has no
		// default value to compare.
		godot::Ref<godot::QWAttributeSamplerDesc>	sampler(memnew(godot::QWAttributeSamplerDesc));
		sampler->_set_name(godot::String::utf8(c.m_Name));
		sampler->_set_index(c.m_Index);
		sampler->_set_type(c.m_Type);
		sampler->_set_uid(c.m_Uid);
		const standin::Ref<standin::Resource>	storedSampler = Engine(sampler.ptr())->duplicate_deep(2);
		const godot::QWAttributeSamplerDesc	*samplerCopy = godot::Object::cast_to<godot::QWAttributeSamplerDesc>(godot::ObjectDB::get_instance(storedSampler->get_instance_id()));
		ASSERT_NE(samplerCopy, nullptr);
		EXPECT_EQ(samplerCopy->_get_name(), sampler->_get_name());
		EXPECT_EQ(samplerCopy->_get_index(), c.m_Index);
		EXPECT_EQ(samplerCopy->_get_type(), c.m_Type);
		EXPECT_EQ(samplerCopy->_get_uid(), c.m_Uid);
	}
}
