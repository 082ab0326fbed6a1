// A Godot user's attribute lists as scenes carry them: a scene that gives
// the list before the effect (as earlier versions saved them), a preset that
// load() shares by path, a list bound to an emitter that plays, a tool
// script's writes through the inspector panel after it swapped the list, the
// editor opening a saved scene, and a sub-scene instanced in a saved scene.
//
// bounded draws its particles at its effect plus "Lift" plus Tint's alpha
// along x; lift at its effect plus "Lift" (default (0, 2, 0)), a particle
// every 0.1 s, each living 0.3 s; offsets four particles, each standing at
// one of its values wherever the emitter (Offset, Scale, Floor at least 0.5,
// Ceiling at most -0.5); sampled's "Shaped" on its "Shape", at the box's +x
// face from the emitter, twice the emitter's offset when the shape follows
// it (TRANSFORM_PARENT).
#include "qw_imported_effect_helpers.h"

#include "core/qw_attribute_desc.h"
#include "core/qw_attribute_list.h"
#include "core/samplers/qw_attribute_sampler_shape.h"
#include "internal/editor/qw_emitter_properties_editor.h"

#include "standin/packed_scene.hpp"
#include "standin/physics.hpp"

#include "ps_attributes.h"
#include "ps_effect.h"

#include <array>
#include <cstring>

using Flarewisp::QWEmitterPropertiesEditor;
using namespace QwImportedEffects;

namespace
{
	// A user's values for bounded's four attributes, one of each kind.
	std::array<std::pair<const char*, SRaw>, 4>	BoundedValues()
	{
		return { { { "Lift", Raw<float>({ 0.0f, 0.5f, 0.25f }) }, { "Size", Raw<float>({ 0.5f }) },
				   { "Steps", Raw<int32_t>({ 3 }) }, { "Tint", Raw<float>({ 0.1f, 0.2f, 0.3f, 0.5f }) } } };
	}

	// bounded with its script's pins reversed, which reverses the bake's attributes.
	std::string	Reversed(const std::string &bounded)
	{
		return Edited(bounded, { {
			"\t\t\"$00000115\",\n\t\t\"$00000116\",\n\t\t\"$00000117\",\n\t\t\"$00000118\",\n",
			"\t\t\"$00000118\",\n\t\t\"$00000117\",\n\t\t\"$00000116\",\n\t\t\"$00000115\",\n" } });
	}

	godot::QWEmitter3D	*EmitterOf(const standin::Node *node)
	{
		return godot::Object::cast_to<godot::QWEmitter3D>(godot::ObjectDB::get_instance(node->get_instance_id()));
	}

	godot::Ref<godot::QWAttributeSampler>	Slot(const godot::Ref<godot::QWAttributeList> &list, const char *name)
	{
		const godot::Ref<godot::QWAttributeSamplerDesc>	desc = list->_find_attribute_sampler_desc(name);
		return desc.is_valid() ? list->get_attribute_sampler(uint32_t(desc->_get_index())) : godot::Ref<godot::QWAttributeSampler>();
	}

	godot::Ref<godot::QWAttributeSampler>	AsSampler(const godot::Ref<Flarewisp::QWAttributeSamplerShape> &shape)
	{
		return godot::Ref<godot::QWAttributeSampler>(shape.ptr());
	}

	std::vector<uint8_t>	Bytes(const godot::PackedByteArray &bytes) { return std::vector<uint8_t>(bytes.ptr(), bytes.ptr() + bytes.size()); }

	standin::Ref<standin::Resource>	AsResource(const standin::Object *object)
	{
		return standin::Ref<standin::Resource>(const_cast<standin::Resource*>(static_cast<const standin::Resource*>(object)));
	}
	template<class T>
	standin::Ref<standin::Resource>	AsResource(const godot::Ref<T> &resource) { return AsResource(static_cast<const standin::Object*>(resource->_get_owner())); }
}

// bounded's four values set on an emitter and saved as a preset file, which
// load() then gives (the same object each time), bound to two emitters of
// bounded reversed: one set up as a scene saved by earlier versions sets it
// up, the list before the effect, the other the effect first. Each emitter
// plays every value at its own attribute, matched by name, in a list of its
// own; the preset stays the list it was saved as.
TEST_F(ImportedEffectTest, AListGivenBeforeTheEffectOrAPresetFileIsMatchedByNameIntoAListOfItsOwn)
{
	const godot::Ref<godot::QWEffect>	bounded = Import("bounded.qwfx");
	const godot::Ref<godot::QWEffect>	reversed = Import("reversed.qwfx", Reversed(Sample("bounded.qwfx")));
	ASSERT_TRUE(bounded.is_valid() && reversed.is_valid());
	godot::QWEmitter3D	*source = Emitter(bounded, nullptr, { 0, 50, 0 });
	const auto	values = BoundedValues();
	for (const auto &[name, value] : values)
		EXPECT_TRUE(SetValue(*source->_get_property_list().ptr(), name, value)) << name;
	const char	*kPreset = "res://presets/bounded.tres";
	// The file, cached while it lives.
	const godot::Ref<godot::QWAttributeList>	preset(godot::Object::cast_to<godot::QWAttributeList>(
		source->_get_property_list()->duplicate_deep(godot::Resource::DEEP_DUPLICATE_INTERNAL).ptr()));
	ASSERT_TRUE(preset.is_valid());
	ASSERT_EQ(standin::ResourceSaver::save(AsResource(preset), kPreset), 0);
	const godot::PackedByteArray	presetData = preset->_get_attribute_data();
	const godot::String				presetFirst = preset->_get_attribute_desc(0)->_get_name();
	standin::SceneTree::get()->get_root()->remove_child(Engine(source));

	struct SOrder { const char *m_Name; bool m_ListFirst; };
	std::set<SPoint>	expected;
	int	at = 0;
	for (const SOrder &order : { SOrder{ "list, is_playing, effect", true }, SOrder{ "effect, list", false } })
	{
		SCOPED_TRACE(order.m_Name);
		const float			x = 20.0f * float(++at);
		godot::QWEmitter3D	*emitter = memnew(godot::QWEmitter3D);
		Keep(Engine(emitter));
		MoveTo(Engine(emitter), x, 0, 0);
		const godot::Ref<godot::QWAttributeList>	loaded = godot::ResourceLoader::get_singleton()->load(kPreset);
		ASSERT_EQ(loaded, preset) << "shared by path";
		if (order.m_ListFirst)
		{
			emitter->set("attribute_list", loaded);
			emitter->set("is_playing", true);
		}
		emitter->set("effect", reversed);
		if (!order.m_ListFirst)
			emitter->set("attribute_list", loaded);
		standin::SceneTree::get()->get_root()->add_child(Engine(emitter), false, 0);
		const godot::Ref<godot::QWAttributeList>	own = emitter->_get_property_list();
		ASSERT_TRUE(own.is_valid());
		EXPECT_NE(own, preset);
		EXPECT_EQ(own->_get_effect(), reversed);
		for (const auto &[name, value] : values)
			EXPECT_EQ(Value(*own.ptr(), name), value) << name;
		expected.insert(Rounded(x + 0.5f, 0.5f, 0.25f));
	}
	EXPECT_EQ(preset->_get_effect(), bounded) << "the preset is left as saved";
	EXPECT_EQ(preset->_get_attribute_desc(0)->_get_name(), presetFirst);
	EXPECT_EQ(Bytes(preset->_get_attribute_data()), Bytes(presetData));
	Frames(3);
	EXPECT_EQ(Drawn(), expected);
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// An emitter of lift plays its default (0, 2, 0); a list of lift holding
// (0, 5, 0) is then bound to it, as a script binds a preset: what plays is
// the list's value, which get_attribute reads, and the particles spawned
// after it stand there. So do those of an instance of a packed scene, which
// sets the effect, which starts it, before the list.
TEST_F(ImportedEffectTest, AListOfTheSameEffectBoundToAPlayingEmitterReachesItsInstance)
{
	const godot::Ref<godot::QWEffect>	lift = Import("lift.qwfx");
	ASSERT_TRUE(lift.is_valid());
	godot::QWEmitter3D	*emitter = Emitter(lift);
	Frames(3);
	EXPECT_EQ(Drawn(), std::set<SPoint>{ Rounded(0, 2, 0) });
	godot::Ref<godot::QWAttributeList>	five(godot::Object::cast_to<godot::QWAttributeList>(
		emitter->_get_property_list()->duplicate_deep(godot::Resource::DEEP_DUPLICATE_INTERNAL).ptr()));
	ASSERT_TRUE(five.is_valid());
	uint8_t	raw[16] = {};
	const SRaw	lifted = Raw<float>({ 0.0f, 5.0f, 0.0f });
	std::memcpy(raw, lifted.data(), 16);
	std::memcpy(five->raw_values_w() + 16 * five->_find_attribute_desc("Lift")->_get_index(), raw, 16);

	emitter->set("attribute_list", five);
	ASSERT_EQ(emitter->_get_property_list(), five);
	EXPECT_EQ(Value(*five.ptr(), "Lift"), lifted) << "what plays";
	Frames(25);
	EXPECT_EQ(Drawn(), std::set<SPoint>{ Rounded(0, 5, 0) });

	standin::Node3D	*character = standin::create<standin::Node3D>();
	standin::SceneTree::get()->get_root()->remove_child(Engine(emitter));
	character->add_child(Engine(emitter), false, 0);
	const standin::Ref<standin::PackedScene>	scene(standin::create<standin::PackedScene>());
	ASSERT_EQ(scene->pack(character), 0);
	standin::destroy(character);
	standin::Node3D	*instance = Keep(static_cast<standin::Node3D*>(scene->instantiate()));
	ASSERT_NE(instance, nullptr);
	MoveTo(instance, 10, 0, 0);
	standin::SceneTree::get()->get_root()->add_child(instance, false, 0);
	Frames(3);
	EXPECT_EQ(Drawn(), std::set<SPoint>{ Rounded(10, 5, 0) });
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// A tool script puts a list of lift holding (0, 5, 0) in the place of the one
// the inspector panel shows, then writes Lift's y and x through the panel's
// methods, by name and by id: both reach the list the emitter holds and its
// instance, and the panel shows that list from then on (its "changed"
// rebuilds it).
TEST_F(ImportedEffectTest, AToolScriptsWritesThroughThePanelAfterItSwappedTheListReachTheListHeld)
{
	const godot::Ref<godot::QWEffect>	lift = Import("lift.qwfx");
	ASSERT_TRUE(lift.is_valid());
	godot::QWEmitter3D	*emitter = Emitter(lift);
	QWEmitterPropertiesEditor	*panel = memnew(QWEmitterPropertiesEditor(emitter));
	godot::Ref<godot::QWAttributeList>	swapped(godot::Object::cast_to<godot::QWAttributeList>(
		emitter->_get_property_list()->duplicate_deep(godot::Resource::DEEP_DUPLICATE_INTERNAL).ptr()));
	ASSERT_TRUE(swapped.is_valid());
	emitter->set("attribute_list", swapped);
	ASSERT_TRUE(SetValue(*swapped.ptr(), "Lift", Raw<float>({ 0.0f, 5.0f, 0.0f })));

	panel->set_attribute_by_name(7.0, "Lift", Flarewisp::BaseType_Float3, 1);
	panel->set_attribute_by_id(1.0, uint32_t(swapped->_find_attribute_desc("Lift")->_get_index()), Flarewisp::BaseType_Float3, 0);
	EXPECT_EQ(Value(*swapped.ptr(), "Lift"), Raw<float>({ 1.0f, 7.0f, 0.0f }));
	Frames(25);
	EXPECT_EQ(Drawn(), std::set<SPoint>{ Rounded(1, 7, 0) });

	const standin::Node	*shown = static_cast<const standin::Node*>(panel->_get_owner());
	standin::SceneTree::get()->flush_delete_queue();
	ASSERT_EQ(shown->get_child_count(false), 1);
	const standin::Node	*built = shown->get_child(0, false);
	swapped->emit_signal("changed");
	standin::SceneTree::get()->flush_delete_queue();
	ASSERT_EQ(shown->get_child_count(false), 1);
	EXPECT_NE(shown->get_child(0, false), built) << "rebuilt for the list held";
	memdelete(panel);
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// A saved scene whose emitter of sampled samples a box sampler saved as a
// file of its own. The editor opens it (GEN_EDIT_STATE_MAIN): the emitter
// edits the scene's own list, whose "Shape" is still that file (a save
// writes a reference to it, not a copy), and "Shaped" stands on the box.
// The scene saved again keeps both.
TEST_F(ImportedEffectTest, TheEditorOpeningASavedSceneEditsItsOwnListAndKeepsASamplerFileReferenced)
{
	const godot::Ref<godot::QWEffect>	sampled = Import("sampled.qwfx");
	ASSERT_TRUE(sampled.is_valid());
	const char	*kSampler = "res://fx/box_sampler.tres";
	const char	*kScene = "res://character.tscn";
	const godot::Ref<Flarewisp::QWAttributeSamplerShape>	box = BoxSampler();
	ASSERT_EQ(standin::ResourceSaver::save(AsResource(box), kSampler), 0);
	const standin::Ref<standin::PackedScene>	scene(standin::create<standin::PackedScene>());
	godot::Ref<godot::QWAttributeList>	saved;
	{
		standin::Node3D		*character = standin::create<standin::Node3D>();
		godot::QWEmitter3D	*emitter = memnew(godot::QWEmitter3D);
		emitter->set_effect(sampled);
		saved = emitter->_get_property_list();
		ASSERT_TRUE(saved->set_attribute_sampler("Shape", AsSampler(box)));
		character->add_child(Engine(emitter), false, 0);
		ASSERT_EQ(scene->pack(character), 0);
		standin::destroy(character);
	}
	ASSERT_EQ(standin::ResourceSaver::save(standin::Ref<standin::Resource>(scene.ptr()), kScene), 0);

	standin::Node3D	*opened = Keep(static_cast<standin::Node3D*>(scene->instantiate(standin::PackedScene::GEN_EDIT_STATE_MAIN)));
	ASSERT_NE(opened, nullptr);
	standin::SceneTree::get()->get_root()->add_child(opened, false, 0);
	godot::QWEmitter3D	*emitter = EmitterOf(opened->get_child(0, false));
	ASSERT_NE(emitter, nullptr);
	EXPECT_EQ(emitter->_get_property_list(), saved) << "the scene's own";
	EXPECT_EQ(Slot(saved, "Shape").ptr(), box.ptr());
	Frames(3);
	EXPECT_GE(Billboards().count(Rounded(3, 0, 0)), 1u) << ::testing::PrintToString(Billboards());

	ASSERT_EQ(scene->pack(opened), 0);
	ASSERT_EQ(standin::ResourceSaver::save(standin::Ref<standin::Resource>(scene.ptr()), kScene), 0);
	EXPECT_EQ(Slot(emitter->_get_property_list(), "Shape").ptr(), box.ptr());
	EXPECT_EQ(box->get_path(), godot::String(kSampler));
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// Scene "sub" is a character of two emitters: offsets with Offset (5, 6, 7),
// and sampled at z 10 whose "Shape" is a box 6 wide following it. The editor
// instances it in scene "level", where the user sets the instance's Scale to
// (2, 2, 2), and saves level, which keeps the instance's lists (Godot saves
// an instanced scene's lists local to scene into the scene instancing it).
// The user then opens sub, sets Offset (8, 8, 8) and Floor (4, 4, 4) and a
// box 10 wide, and saves it. An instance of level in a game, and level
// opened again in the editor, play sub's new values and box, and the Scale
// set on the instance.
TEST_F(ImportedEffectTest, ASubSceneInstancedInASavedScenePlaysTheSubScenesLaterValuesButThoseSetOnTheInstance)
{
	const godot::Ref<godot::QWEffect>	offsets = Import("offsets.qwfx");
	const godot::Ref<godot::QWEffect>	sampled = Import("sampled.qwfx");
	ASSERT_TRUE(offsets.is_valid() && sampled.is_valid());
	const standin::Ref<standin::PackedScene>	sub(standin::create<standin::PackedScene>());
	ASSERT_NO_FATAL_FAILURE(PackCharacter(*sub.ptr(), offsets, "Offset", Raw<float>({ 5.0f, 6.0f, 7.0f }), sampled));
	ASSERT_EQ(standin::ResourceSaver::save(standin::Ref<standin::Resource>(sub.ptr()), "res://sub.tscn"), 0);

	const standin::Ref<standin::PackedScene>	level(standin::create<standin::PackedScene>());
	{
		standin::Node3D	*root = standin::create<standin::Node3D>();
		standin::Node	*instance = sub->instantiate(standin::PackedScene::GEN_EDIT_STATE_INSTANCE);
		ASSERT_NE(instance, nullptr);
		root->add_child(instance, false, 0);
		standin::SceneTree::get()->get_root()->add_child(root, false, 0);
		EXPECT_TRUE(SetValue(*EmitterOf(instance->get_child(0, false))->_get_property_list().ptr(), "Scale", Raw<float>({ 2.0f, 2.0f, 2.0f })));
		Frames(1);
		ASSERT_EQ(level->pack(root), 0);
		standin::destroy(root);
	}
	ASSERT_EQ(standin::ResourceSaver::save(standin::Ref<standin::Resource>(level.ptr()), "res://level.tscn"), 0);
	{
		standin::Node3D	*opened = static_cast<standin::Node3D*>(sub->instantiate(standin::PackedScene::GEN_EDIT_STATE_MAIN));
		ASSERT_NE(opened, nullptr);
		const godot::Ref<godot::QWAttributeList>	valued = EmitterOf(opened->get_child(0, false))->_get_property_list();
		EXPECT_TRUE(SetValue(*valued.ptr(), "Offset", Raw<float>({ 8.0f, 8.0f, 8.0f })));
		EXPECT_TRUE(SetValue(*valued.ptr(), "Floor", Raw<float>({ 4.0f, 4.0f, 4.0f })));
		EXPECT_TRUE(EmitterOf(opened->get_child(1, false))->_get_property_list()->set_attribute_sampler("Shape", AsSampler(FollowingBox(10))));
		ASSERT_EQ(sub->pack(opened), 0);
		standin::destroy(opened);
	}
	ASSERT_EQ(standin::ResourceSaver::save(standin::Ref<standin::Resource>(sub.ptr()), "res://sub.tscn"), 0);
	Frames(1);

	struct SOpen { const char *m_Name; int64_t m_State; };
	for (const SOpen &open : { SOpen{ "a game", standin::PackedScene::GEN_EDIT_STATE_DISABLED }, SOpen{ "the editor", standin::PackedScene::GEN_EDIT_STATE_MAIN } })
	{
		SCOPED_TRACE(open.m_Name);
		standin::Node3D	*made = static_cast<standin::Node3D*>(level->instantiate(open.m_State));
		ASSERT_NE(made, nullptr);
		standin::SceneTree::get()->get_root()->add_child(made, false, 0);
		const standin::Node	*character = made->get_child(0, false);
		const godot::Ref<godot::QWAttributeList>	valued = EmitterOf(character->get_child(0, false))->_get_property_list();
		EXPECT_EQ(Value(*valued.ptr(), "Offset"), Raw<float>({ 8.0f, 8.0f, 8.0f }));
		EXPECT_EQ(Value(*valued.ptr(), "Scale"), Raw<float>({ 2.0f, 2.0f, 2.0f }));
		Frames(3);
		std::set<SPoint>	valuedAt, shapedAt;
		for (const SPoint &p : Billboards())
		{
			if (p.z < 9.0f)
				valuedAt.insert(p);
			else if (p.z == 20.0f && p.y < 9.0f)
				shapedAt.insert(p);
		}
		EXPECT_EQ(valuedAt, (std::set<SPoint>{ Rounded(8, 8, 8), Rounded(2, 2, 2), Rounded(4, 4, 4), Rounded(-1, -0.5f, -0.5f) }));
		EXPECT_EQ(shapedAt, std::set<SPoint>{ Rounded(5, 0, 20) });
		standin::destroy(made);
		Frames(1);
	}
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}
