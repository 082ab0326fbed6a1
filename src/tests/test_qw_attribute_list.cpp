// The attribute list against the baked fixtures: a fresh list, values kept
// while stopped and clamped by a running instance, the failures and their
// reports, the carry-over of values and samplers to a re-bake by name, the
// sampler slots' wiring (and unwiring when a sampler leaves its slot), and
// lists from hand-edited scenes repaired before anything reads them.
#include "qw_emitter_test.h"

#include "ps_attributes.h"
#include "ps_effect.h"

#include "standin/object.hpp"

using namespace Flarewisp;
using QwGodotTest::Block;
using QwGodotTest::Raw;

namespace
{
	using Bytes = std::vector<u8>;

	class AttributeListTest : public QwGodotTest::CEmitterTest
	{
	protected:
		void	TearDown() override
		{
			if (m_Emitter != nullptr)
				memdelete(m_Emitter);
			m_Emitter = nullptr;
			CEmitterTest::TearDown();
		}

		// A stopped emitter of the fixture at kPath, and its fresh list.
		godot::Ref<godot::QWAttributeList>	StoppedList()
		{
			m_Emitter = memnew(godot::QWEmitter3D);
			m_Emitter->set_effect_is_playing(false);
			m_Emitter->set_effect(Load(kPath));
			return m_Emitter->_get_property_list();
		}

		static Bytes	Get(godot::QWAttributeList &list, u32 id)
		{
			u8	out[16] = {};
			EXPECT_TRUE(list.get_attribute(id, out));
			return Bytes(out, out + 16);
		}
		static bool	Set(godot::QWAttributeList &list, u32 id, const Bytes &value)
		{
			u8	in[16];
			std::memcpy(in, value.data(), 16);
			return list.set_attribute(id, in);
		}
		static Bytes	Slot(godot::QWAttributeList &list, u32 id)
		{
			return Bytes(list.raw_values() + 16 * id, list.raw_values() + 16 * id + 16);
		}

		// The sampler's connections to its "changed".
		static size_t	Connections(const godot::Ref<QwGodotTest::QWTestSampler> &sampler)
		{
			return static_cast<standin::Object*>(sampler->_get_owner())->get_signal_connections("changed").size();
		}
		static godot::Callable	Reapply(godot::QWAttributeList *list, const godot::Ref<QwGodotTest::QWTestSampler> &sampler, int64_t slot)
		{
			return godot::callable_mp(list, &godot::QWAttributeList::_reapply_sampler)
				.bind(godot::Ref<godot::QWAttributeSampler>(sampler.ptr())).bind(slot);
		}

		godot::QWEmitter3D	*m_Emitter = nullptr;
	};
}

TEST_F(AttributeListTest, FreshListAndStorageProperties)
{
	const godot::Ref<godot::QWAttributeList>	list = StoppedList();
	ASSERT_TRUE(list.is_valid());
	EXPECT_EQ(list->get_emitter(), m_Emitter);
	ASSERT_EQ(list->_get_attribute_descs().size(), 3);
	const PParticleEffect	effect = list->_get_effect()->get_effect();
	const TMemoryView<const SAttributeValue>	defaults = SAttributesContainer::AttributeValues(effect->AttributeFlatList.Get()->m_DefaultAttributes);
	ASSERT_EQ(list->_get_attribute_data().size(), 48);
	EXPECT_EQ(std::memcmp(list->_get_attribute_data().ptr(), defaults.Data(), 48), 0);
	EXPECT_EQ(list->_get_attribute_sampler_descs().size(), 2);
	ASSERT_EQ(list->_get_attribute_samplers().size(), 2);
	for (u32 i = 0; i < 2; ++i)
	{
		EXPECT_TRUE(list->get_attribute_sampler(i).is_null());
		EXPECT_EQ(list->_get_attribute_desc(i)->_get_index(), s32(i));
	}

	struct SProperty { const char *m_Name; standin::Variant::Type m_Type; u32 m_Hint; const char *m_HintString; u32 m_Usage; };
	const SProperty	expected[] = {
		{ "effect", standin::Variant::OBJECT, 17, "QWEffect", 2 },
		{ "attribute_descs", standin::Variant::ARRAY, 31, "QWAttributeDesc", 524290 },
		{ "attribute_data", standin::Variant::PACKED_BYTE_ARRAY, 0, "", 2 },
		{ "attribute_sampler_descs", standin::Variant::ARRAY, 31, "QWAttributeSamplerDesc", 524290 },
		{ "attribute_samplers", standin::Variant::ARRAY, 31, "QWAttributeSampler", 524290 },
		{ "follows_sub_scene", standin::Variant::BOOL, 0, "", 2 },
		{ "value_overrides", standin::Variant::PACKED_BYTE_ARRAY, 0, "", 2 },
		{ "sampler_overrides", standin::Variant::PACKED_BYTE_ARRAY, 0, "", 2 },
	};
	const standin::ClassInfo	*info = standin::ClassDB::find("QWAttributeList");
	ASSERT_NE(info, nullptr);
	ASSERT_EQ(info->properties.size(), std::size(expected));
	for (size_t i = 0; i < std::size(expected); ++i)
	{
		const standin::ClassPropertyRecord	&p = info->properties[i];
		EXPECT_EQ(p.name.utf8(), expected[i].m_Name);
		EXPECT_EQ(p.type, expected[i].m_Type) << expected[i].m_Name;
		EXPECT_EQ(p.hint, expected[i].m_Hint) << expected[i].m_Name;
		EXPECT_EQ(p.hint_string.utf8(), expected[i].m_HintString);
		EXPECT_EQ(p.usage, expected[i].m_Usage) << expected[i].m_Name;
		EXPECT_EQ(p.setter.utf8(), std::string("_set_") + expected[i].m_Name);
		EXPECT_EQ(p.getter.utf8(), std::string("_get_") + expected[i].m_Name);
	}
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>());
}

// Stopped, a value is kept as given; the start clamps it; a type the
// instance refuses changes nothing; names resolve with and without instance.
TEST_F(AttributeListTest, ValuesStoppedAndRunning)
{
	const godot::Ref<godot::QWAttributeList>	list = StoppedList();
	ASSERT_TRUE(list.is_valid());
	const Bytes	fifty = Block<s32>({ 50 });
	EXPECT_TRUE(Set(*list.ptr(), 1, fifty));
	EXPECT_EQ(Get(*list.ptr(), 1), fifty);
	u8	byName[16] = {};
	EXPECT_TRUE(list->get_attribute(godot::String("Count"), byName));
	EXPECT_EQ(Bytes(byName, byName + 16), fifty);

	m_Emitter->set_effect_is_playing(true);
	ASSERT_NE(m_Emitter->effect_instance(), nullptr);
	EXPECT_EQ(Get(*list.ptr(), 1), Block<s32>({ 10 }));
	EXPECT_EQ(Slot(*list.ptr(), 1), fifty);		// the stored copy stays as given
	EXPECT_TRUE(list->get_attribute(godot::String("Count"), byName));
	EXPECT_EQ(Bytes(byName, byName + 16), Block<s32>({ 10 }));

	// A descriptor whose type the instance does not have: refused, nothing kept.
	list->_get_attribute_desc(1)->_set_type(BaseType_Float);
	EXPECT_FALSE(Set(*list.ptr(), 1, Block<s32>({ 4 })));
	EXPECT_EQ(Slot(*list.ptr(), 1), fifty);
	list->_get_attribute_desc(1)->_set_type(BaseType_Int);
	// Out of range ids and unknown names.
	EXPECT_FALSE(Set(*list.ptr(), 3, fifty));
	QwGodotTest::TakeErrors();
	u8	in[16] = {};
	EXPECT_FALSE(list->set_attribute(godot::String("Nope"), in));
	m_Emitter->set_effect_is_playing(false);
	EXPECT_FALSE(list->get_attribute(godot::String("Nope"), byName));
	const std::vector<std::string>	errors = QwGodotTest::TakeErrors();
	EXPECT_EQ(QwGodotTest::CountContaining(errors, "src/core/qw_attribute_list|Condition \"id == CGuid::INVALID\" is true. Returning: false"), 2u);
}

// Without an emitter every value and sampler operation fails with its report.
TEST_F(AttributeListTest, WithoutEmitterEveryOperationFails)
{
	godot::Ref<godot::QWAttributeList>	list;
	list.instantiate();
	u8	value[16] = {};
	const godot::Ref<godot::QWAttributeSampler>	sampler = QwGodotTest::NewSampler();
	struct SCase { const char *m_Function; const char *m_Text; bool (*m_Call)(godot::QWAttributeList &, u8 (&)[16], const godot::Ref<godot::QWAttributeSampler> &); };
	const SCase	cases[] = {
		{ "get_attribute", "Returning: false", [](godot::QWAttributeList &l, u8 (&v)[16], const godot::Ref<godot::QWAttributeSampler> &) { return l.get_attribute(0u, v); } },
		{ "set_attribute", "Returning: false", [](godot::QWAttributeList &l, u8 (&v)[16], const godot::Ref<godot::QWAttributeSampler> &) { return l.set_attribute(0u, v); } },
		{ "get_attribute", "Returning: false", [](godot::QWAttributeList &l, u8 (&v)[16], const godot::Ref<godot::QWAttributeSampler> &) { return l.get_attribute(godot::String("Count"), v); } },
		{ "set_attribute", "Returning: false", [](godot::QWAttributeList &l, u8 (&v)[16], const godot::Ref<godot::QWAttributeSampler> &) { return l.set_attribute(godot::String("Count"), v); } },
		{ "get_attribute_sampler", "Returning: nullptr", [](godot::QWAttributeList &l, u8 (&)[16], const godot::Ref<godot::QWAttributeSampler> &) { return l.get_attribute_sampler(0u).is_valid(); } },
		{ "set_attribute_sampler", "Returning: false", [](godot::QWAttributeList &l, u8 (&)[16], const godot::Ref<godot::QWAttributeSampler> &s) { return l.set_attribute_sampler(0u, s); } },
		{ "set_attribute_sampler", "Returning: false", [](godot::QWAttributeList &l, u8 (&)[16], const godot::Ref<godot::QWAttributeSampler> &s) { return l.set_attribute_sampler(godot::String("Shape"), s); } },
	};
	for (const SCase &c : cases)
	{
		EXPECT_FALSE(c.m_Call(*list.ptr(), value, sampler)) << c.m_Function;
		const std::vector<std::string>	errors = QwGodotTest::TakeErrors();
		ASSERT_EQ(errors.size(), 1u) << c.m_Function;
		EXPECT_EQ(errors[0], std::string(c.m_Function) + "|src/core/qw_attribute_list|Condition \"emitter == nullptr\" is true. " + c.m_Text + "|");
	}
}

// A re-bake of the same effect (same path, version 2): values and samplers
// follow their declarations by exported name, whatever their UIDs; a
// renamed attribute is another one.
TEST_F(AttributeListTest, ReBakeCarriesValuesAndSamplersByName)
{
	const godot::Ref<godot::QWAttributeList>	list = StoppedList();
	ASSERT_TRUE(list.is_valid());
	godot::QWAttributeList	&l = *list.ptr();
	EXPECT_TRUE(Set(l, 0, Block<float>({ 0.2f, 0.3f, 0.4f })));		// Colour, renamed Tint and made a float2: the new default
	EXPECT_TRUE(Set(l, 1, Block<s32>({ 5 })));						// Count, made a float: reset
	// Flags keeps its default, which follows the new one.
	const godot::Ref<QwGodotTest::QWTestSampler>	shape = QwGodotTest::NewSampler();
	ASSERT_TRUE(l.set_attribute_sampler(0u, godot::Ref<godot::QWAttributeSampler>(shape.ptr())));
	EXPECT_EQ(Connections(shape), 2u);

	Rebake();
	const godot::Ref<godot::QWEffect>	later = Load(kPath);
	m_Emitter->set_effect(later);
	ASSERT_EQ(m_Emitter->_get_property_list(), list);		// the same list, re-matched
	EXPECT_EQ(l._get_effect(), later);
	ASSERT_EQ(l._get_attribute_descs().size(), 3);
	EXPECT_EQ(l._get_attribute_desc(0)->_get_name(), godot::String("Tint"));
	EXPECT_EQ(Slot(l, 0), Raw(l._get_attribute_desc(0)->_get_default_value()));
	EXPECT_EQ(Slot(l, 1), Block<float>({ 7.0f }));
	EXPECT_EQ(Slot(l, 2), Raw(l._get_attribute_desc(2)->_get_default_value()));
	// The Geometry slot moved to 1 with its object; the Curve slot is empty.
	EXPECT_TRUE(l.get_attribute_sampler(0u).is_null());
	EXPECT_EQ(l.get_attribute_sampler(1u).ptr(), shape.ptr());
	// Wired to its new slot only.
	EXPECT_EQ(Connections(shape), 2u);
	EXPECT_FALSE(shape->is_connected("changed", Reapply(list.ptr(), shape, 0)));
	EXPECT_TRUE(shape->is_connected("changed", Reapply(list.ptr(), shape, 1)));

	// Stored as an older bake had them: a Tint float3 (1, 2, 3) keeps its x
	// and y as the float2; a changed value is clamped into the new range, a
	// Count stored as a float 80 carrying to the new Count's [-5, 50].
	Rebake();
	l._get_attribute_desc(0)->_set_type(BaseType_Float3);
	std::memcpy(l.raw_values_w(), Block<float>({ 0.2f, 0.3f, 0.4f }).data(), 16);
	l._get_attribute_desc(1)->_set_type(BaseType_Float);
	std::memcpy(l.raw_values_w() + 16, Block<float>({ 80.0f }).data(), 16);
	m_Emitter->set_effect(Load(kPath));
	EXPECT_EQ(Slot(l, 0), Block<float>({ 0.2f, 0.3f }));
	EXPECT_EQ(Slot(l, 1), Block<float>({ 50.0f }));
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>());
}

// A list following a sub-scene (as the editor sets up an instanced scene's)
// keeps what the user set on it through a re-bake that renames, retypes and
// moves: Flags, set, and the Geometry slot, set and moved to 1, stay the
// user's; Count, reset as the bake made it a float, and Tint (Colour renamed)
// are not. From the sub-scene's list of the re-bake it then takes all but
// the user's, by name: Tint, Count and the sampler of the Curve slot, which
// leaves that list.
TEST_F(AttributeListTest, AListFollowingASubSceneKeepsWhatTheUserSetThroughARebake)
{
	const godot::Ref<godot::QWAttributeList>	list = StoppedList();
	ASSERT_TRUE(list.is_valid());
	godot::QWAttributeList	&l = *list.ptr();
	l._set_follows_sub_scene(true);
	EXPECT_TRUE(Set(l, 1, Block<s32>({ 5 })));
	EXPECT_TRUE(Set(l, 2, Block<u8>({ 0, 1 })));
	const godot::Ref<QwGodotTest::QWTestSampler>	shape = QwGodotTest::NewSampler();
	ASSERT_TRUE(l.set_attribute_sampler(0u, godot::Ref<godot::QWAttributeSampler>(shape.ptr())));
	Rebake();
	const godot::Ref<godot::QWEffect>	later = Load(kPath);
	m_Emitter->set_effect(later);
	ASSERT_EQ(m_Emitter->_get_property_list(), list);

	godot::QWEmitter3D	*sub = memnew(godot::QWEmitter3D);
	sub->set_effect_is_playing(false);
	sub->set_effect(later);
	const godot::Ref<godot::QWAttributeList>	base = sub->_get_property_list();
	ASSERT_TRUE(base.is_valid());
	EXPECT_TRUE(Set(*base.ptr(), 0, Block<float>({ 0.7f, 0.8f })));
	EXPECT_TRUE(Set(*base.ptr(), 1, Block<float>({ 9.0f })));
	EXPECT_TRUE(Set(*base.ptr(), 2, Block<u8>({ 1, 1 })));
	const godot::Ref<QwGodotTest::QWTestSampler>	curve = QwGodotTest::NewSampler();
	const godot::Ref<QwGodotTest::QWTestSampler>	theirs = QwGodotTest::NewSampler();
	ASSERT_TRUE(base->set_attribute_sampler(0u, godot::Ref<godot::QWAttributeSampler>(curve.ptr())));
	ASSERT_TRUE(base->set_attribute_sampler(1u, godot::Ref<godot::QWAttributeSampler>(theirs.ptr())));

	l.take_unset_from(*base.ptr());
	EXPECT_EQ(Slot(l, 0), Block<float>({ 0.7f, 0.8f }));
	EXPECT_EQ(Slot(l, 1), Block<float>({ 9.0f }));
	const Bytes	flags = Slot(l, 2);
	EXPECT_TRUE(flags[0] == 0 && flags[1] != 0) << "the user's (false, true), not the sub-scene's (true, true)";
	EXPECT_EQ(l.get_attribute_sampler(0u).ptr(), curve.ptr());
	EXPECT_EQ(l.get_attribute_sampler(1u).ptr(), shape.ptr());
	EXPECT_TRUE(base->get_attribute_sampler(0u).is_null()) << "moved";
	EXPECT_EQ(base->get_attribute_sampler(1u).ptr(), theirs.ptr());
	EXPECT_EQ(curve->get_emitter(), m_Emitter);
	memdelete(sub);
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>());
}

// An effect without default values: the re-match reports and keeps the list.
TEST_F(AttributeListTest, UpdateWithoutDefaultsKeepsTheList)
{
	const godot::Ref<godot::QWAttributeList>	list = StoppedList();
	ASSERT_TRUE(list.is_valid());
	m_Folder.Write("res://fx/no_map.qwb", [] { const Bytes b = QwGodotTest::BakedEffectWithoutMap(); return std::string(b.begin(), b.end()); }());
	godot::Ref<godot::QWEffect>	bare;
	bare.instantiate();
	bare->load("res://fx/no_map.qwb");
	ASSERT_NE(bare->get_effect(), nullptr);
	const Bytes	before = Raw(list->_get_attribute_data());
	list->_set_effect(bare);
	QwGodotTest::TakeErrors();
	list->update_from_effect();
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{ "update_from_effect|src/core/qw_attribute_list|Condition \"default_attributes == nullptr\" is true.|" });
	EXPECT_EQ(Raw(list->_get_attribute_data()), before);
	EXPECT_EQ(list->_get_attribute_descs().size(), 3);

	// An emitter given that effect gets no list, with the builder's report.
	godot::QWEmitter3D	*other = memnew(godot::QWEmitter3D);
	other->set_effect(bare);
	EXPECT_TRUE(other->_get_property_list().is_null());
	EXPECT_TRUE(QwGodotTest::Contains(QwGodotTest::TakeErrors(), "default_for_emitter|src/core/qw_attribute_list|Condition \"default_attributes == nullptr\" is true. Returning: nullptr"));
	memdelete(other);
}

// A stored sampler's "changed" re-applies it to the instance, then the list
// says it changed; a replaced sampler is unwired, and the list's end frees it.
TEST_F(AttributeListTest, SamplerSlotsAreWiredWhileTheyHoldTheSampler)
{
	godot::Ref<godot::QWAttributeList>	list = StoppedList();
	ASSERT_TRUE(list.is_valid());
	m_Emitter->set_effect_is_playing(true);
	CParticleEffectInstance	*instance = m_Emitter->effect_instance();
	ASSERT_NE(instance, nullptr);
	godot::Ref<QwGodotTest::QWTestSampler>	sampler = QwGodotTest::NewSampler();
	ASSERT_TRUE(list->set_attribute_sampler(1u, godot::Ref<godot::QWAttributeSampler>(sampler.ptr())));
	const auto	slot1 = [instance] { return SAttributesContainer::AttributeSamplers(instance->AttributeOverrides())[1].Get(); };
	EXPECT_EQ(slot1(), sampler->get_sampler_descriptor().Get());

	// The list's "changed" comes after the re-apply.
	struct SSeen { decltype(slot1) *m_Slot; CParticleSamplerDescriptor *m_Seen = nullptr; } seen{ &slot1 };
	QwGodotTest::SCounter	changed{ 0, [](void *d) { SSeen *s = static_cast<SSeen*>(d); s->m_Seen = (*s->m_Slot)(); }, &seen };
	list->connect("changed", QwGodotTest::Counter(&changed));
	sampler->set_descriptor(QwGodotTest::NewDescriptor());
	sampler->emit_changed();
	EXPECT_EQ(changed.m_Calls, 1);
	EXPECT_EQ(seen.m_Seen, sampler->get_sampler_descriptor().Get());

	// Replaced: the old sampler keeps no connection and no longer re-applies.
	godot::Ref<QwGodotTest::QWTestSampler>	next = QwGodotTest::NewSampler();
	ASSERT_TRUE(list->set_attribute_sampler(godot::String("Ramp"), godot::Ref<godot::QWAttributeSampler>(next.ptr())));
	EXPECT_EQ(Connections(sampler), 0u);
	sampler->emit_changed();
	EXPECT_EQ(changed.m_Calls, 1);
	EXPECT_EQ(slot1(), next->get_sampler_descriptor().Get());

	// A slot whose descriptor is missing.
	godot::TypedArray<godot::QWAttributeSamplerDesc>	descs = list->_get_attribute_sampler_descs().duplicate();
	descs[1] = godot::Variant();
	list->_set_attribute_sampler_descs(descs);
	QwGodotTest::TakeErrors();
	EXPECT_FALSE(list->set_attribute_sampler(1u, godot::Ref<godot::QWAttributeSampler>(sampler.ptr())));
	EXPECT_TRUE(QwGodotTest::Contains(QwGodotTest::TakeErrors(), "set_attribute_sampler|src/core/qw_attribute_list|Parameter \"desc\" is null.|1 is not a valid attribute sampler id"));

	// The list's end unwires its samplers: nothing holds one afterwards.
	const uint64_t	id = next->get_instance_id();
	memdelete(m_Emitter);
	m_Emitter = nullptr;
	list = godot::Ref<godot::QWAttributeList>();
	EXPECT_EQ(Connections(next), 0u);
	next = godot::Ref<QwGodotTest::QWTestSampler>();
	EXPECT_EQ(godot::ObjectDB::get_instance(id), nullptr);
}

// A hand-edited scene's list: 20 value bytes for 3 descriptors, a 4-byte
// default, two sampler descriptors and one sampler. Repaired once, with one
// warning, before anything reads it.
TEST_F(AttributeListTest, HandEditedListsAreRepaired)
{
	const godot::Ref<godot::QWAttributeList>	fresh = StoppedList();
	ASSERT_TRUE(fresh.is_valid());
	godot::Ref<godot::QWAttributeList>	list;
	list.instantiate();
	list->_set_effect(fresh->_get_effect());
	list->_set_attribute_descs(fresh->_get_attribute_descs().duplicate(true));
	list->_set_attribute_sampler_descs(fresh->_get_attribute_sampler_descs());
	godot::PackedByteArray	data;
	data.resize(20);
	for (int64_t i = 0; i < 20; ++i)
		data.set(i, u8(0xA0 + i));
	list->_set_attribute_data(data);
	godot::PackedByteArray	shortDefault;
	shortDefault.resize(4);
	std::memset(shortDefault.ptrw(), 0x11, 4);
	list->_get_attribute_desc(2)->_set_default_value(shortDefault);
	godot::TypedArray<godot::QWAttributeSampler>	samplers;
	samplers.push_back(QwGodotTest::NewSampler());
	list->_set_attribute_samplers(samplers);

	m_Emitter->set_effect_is_playing(true);
	QwGodotTest::TakeErrors();
	m_Emitter->_set_property_list(list);
	list->apply_to_instance();
	EXPECT_EQ(QwGodotTest::CountContaining(QwGodotTest::TakeErrors(), godot::QWAttributeList::kRepairWarning), 1u);
	ASSERT_EQ(list->_get_attribute_data().size(), 48);
	Bytes	expected(48, 0);
	for (int i = 0; i < 20; ++i)
		expected[i] = u8(0xA0 + i);
	const Bytes	count = Raw(list->_get_attribute_desc(1)->_get_default_value());
	std::copy(count.begin() + 4, count.end(), expected.begin() + 20);
	std::fill(expected.begin() + 32, expected.begin() + 36, u8(0x11));
	EXPECT_EQ(Raw(list->_get_attribute_data()), expected);
	EXPECT_EQ(list->_get_attribute_samplers().size(), 2);
	EXPECT_TRUE(list->get_attribute_sampler(1u).is_null());
	u8	value[16];
	EXPECT_TRUE(list->get_attribute(2u, value));
	EXPECT_EQ(QwGodotTest::CountContaining(QwGodotTest::TakeErrors(), godot::QWAttributeList::kRepairWarning), 0u);
}
