// A Godot user's attribute lists as scenes carry them: a scene that gives
// the list before the effect (as earlier versions saved them), a preset that
// load() shares by path, a list bound to an emitter that plays, a tool
// script's writes through the inspector panel after it swapped the list, the
// editor opening a saved scene, a sub-scene instanced in a saved scene, and
// copies of an emitter and a game's instances of one level, whose lists
// Godot gives shared arrays, shown in the inspector.
//
// bounded draws its particles at its effect plus "Lift" plus Tint's alpha
// along x; lift at its effect plus "Lift" (default (0, 2, 0)), a particle
// every 0.1 s, each living 0.3 s; offsets four particles, each standing at
// one of its values wherever the emitter (Offset, Scale, Floor at least 0.5,
// Ceiling at most -0.5); sampled's "Shaped" on its "Shape", at the box's +x
// face from the emitter, twice the emitter's offset when the shape follows
// it (TRANSFORM_PARENT).
#include "qw_box_mesh.h"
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

namespace
{
	// Where the emitter stands in its scene "fire": the scene's root, or a
	// node below it.
	struct SPlace
	{
		const char	*m_Name;
		bool		m_Root;
	};

	class SubSceneInstanceTest : public ImportedEffectTest, public ::testing::WithParamInterface<SPlace>
	{
	protected:
		// The emitter of an instance of fire (or of fire opened).
		godot::QWEmitter3D	*EmitterIn(const standin::Node *fire) const
		{
			return EmitterOf(GetParam().m_Root ? fire : fire->get_child(0, false));
		}
		godot::QWAttributeList	&ListIn(const standin::Node *fire) const { return *EmitterIn(fire)->_get_property_list().ptr(); }
	};

	// The scene saved at `path`, packed from the nodes `build` makes (freed after).
	template<class F>
	standin::Ref<standin::PackedScene>	Saved(const char *path, F build)
	{
		const standin::Ref<standin::PackedScene>	scene(standin::create<standin::PackedScene>());
		standin::Node	*root = build();
		EXPECT_EQ(scene->pack(root), 0);
		standin::destroy(root);
		EXPECT_EQ(standin::ResourceSaver::save(standin::Ref<standin::Resource>(scene.ptr()), path), 0);
		return scene;
	}

	// Scene fire, saved at "res://fire.tscn": an emitter of `effect` at its
	// root, its list as the effect gives it (no slot shown in the inspector).
	standin::Ref<standin::PackedScene>	SavedFire(const godot::Ref<godot::QWEffect> &effect)
	{
		return Saved("res://fire.tscn", [&]
		{
			godot::QWEmitter3D	*emitter = memnew(godot::QWEmitter3D);
			emitter->set_effect(effect);
			return static_cast<standin::Node*>(emitter->_get_owner());
		});
	}

	// A game for as long as it lives: no editor hint.
	struct SInGame
	{
		SInGame() { standin::Engine::set_editor_hint(false); }
		~SInGame() { standin::Engine::set_editor_hint(true); }
	};
}

// Scene fire: an emitter of offsets (Offset (5, 6, 7)), its root or below it.
// The editor instances it twice in level, where the user sets the first
// instance's Offset to (2, 3, 4), and saves level. Godot hands such an
// instance the list fire gave it, with level's saved values stored into it,
// set up twice. The user opens level again, duplicates the first instance,
// then opens fire, sets Offset (9, 9, 9) and Floor (4, 4, 4) and saves it,
// which makes the editor make the instances again from it, each given what
// its old one held. Level saved again plays in a game. Throughout, an
// instance keeps what its user set (Offset (2, 3, 4)) and takes the rest
// from fire as fire is then; the instance where nothing was set plays
// fire's values. A game script that assigns one instance's list to another
// plays it as it is, the values its old list held not merged in.
TEST_P(SubSceneInstanceTest, AnInstanceKeepsWhatItsUserSetAndFollowsItsSubSceneInTheEditorAndInAGame)
{
	const godot::Ref<godot::QWEffect>	offsets = Import("offsets.qwfx");
	ASSERT_TRUE(offsets.is_valid());
	const bool	root = GetParam().m_Root;
	const SRaw	fires = Raw<float>({ 5.0f, 6.0f, 7.0f }), users = Raw<float>({ 2.0f, 3.0f, 4.0f });
	const SRaw	edited = Raw<float>({ 9.0f, 9.0f, 9.0f }), floor = Raw<float>({ 4.0f, 4.0f, 4.0f });
	const SPoint	defaultFloor = Rounded(1.0f, 0.5f, 0.5f);		// (1, -2, -3) clamped to at least 0.5
	const standin::Ref<standin::PackedScene>	fire = Saved("res://fire.tscn", [&]
	{
		godot::QWEmitter3D	*emitter = memnew(godot::QWEmitter3D);
		emitter->set_effect(offsets);
		EXPECT_TRUE(SetValue(*emitter->_get_property_list().ptr(), "Offset", fires));
		standin::Node	*node = Engine(emitter);
		if (root)
			return node;
		standin::Node3D	*scene = standin::create<standin::Node3D>();
		scene->add_child(node, false, 0);
		return static_cast<standin::Node*>(scene);
	});
	const standin::Ref<standin::PackedScene>	level = Saved("res://level.tscn", [&]
	{
		standin::Node3D	*scene = standin::create<standin::Node3D>();
		for (int i = 0; i < 2; ++i)
			scene->add_child(fire->instantiate(standin::PackedScene::GEN_EDIT_STATE_INSTANCE), false, 0);
		EXPECT_TRUE(SetValue(ListIn(scene->get_child(0, false)), "Offset", users));
		return static_cast<standin::Node*>(scene);
	});

	// Opened again, and the set instance duplicated.
	standin::Node	*opened = Keep(level->instantiate(standin::PackedScene::GEN_EDIT_STATE_MAIN));
	ASSERT_NE(opened, nullptr);
	standin::SceneTree::get()->get_root()->add_child(opened, false, 0);
	EXPECT_EQ(Value(ListIn(opened->get_child(0, false)), "Offset"), users) << "opened";
	EXPECT_EQ(Value(ListIn(opened->get_child(1, false)), "Offset"), fires) << "opened";
	standin::Node	*copy = opened->get_child(0, false)->duplicate(true);
	ASSERT_NE(copy, nullptr);
	opened->add_child(copy, false, 0);
	EXPECT_EQ(Value(ListIn(copy), "Offset"), users) << "duplicated";

	// Fire edited and saved: its instances made again.
	{
		standin::Node	*open = fire->instantiate(standin::PackedScene::GEN_EDIT_STATE_MAIN);
		EXPECT_TRUE(SetValue(ListIn(open), "Offset", edited));
		EXPECT_TRUE(SetValue(ListIn(open), "Floor", floor));
		ASSERT_EQ(fire->pack(open), 0);
		standin::destroy(open);
		ASSERT_EQ(standin::ResourceSaver::save(standin::Ref<standin::Resource>(fire.ptr()), "res://fire.tscn"), 0);
	}
	ASSERT_EQ(standin::PackedScene::reload_instances(opened, "res://fire.tscn"), 3);
	ASSERT_EQ(opened->get_child_count(false), 3);
	for (int i = 0; i < 3; ++i)
	{
		SCOPED_TRACE(::testing::Message() << "made again, instance " << i);
		EXPECT_EQ(Value(ListIn(opened->get_child(i, false)), "Offset"), i == 1 ? edited : users);
		EXPECT_EQ(Value(ListIn(opened->get_child(i, false)), "Floor"), floor);
	}
	ASSERT_EQ(level->pack(opened), 0);
	ASSERT_EQ(standin::ResourceSaver::save(standin::Ref<standin::Resource>(level.ptr()), "res://level.tscn"), 0);
	standin::destroy(opened);
	Frames(1);

	// A game.
	const SInGame	game;
	standin::Node	*made = Keep(level->instantiate());
	ASSERT_NE(made, nullptr);
	standin::SceneTree::get()->get_root()->add_child(made, false, 0);
	for (int i = 0; i < 3; ++i)
	{
		SCOPED_TRACE(::testing::Message() << "in a game, instance " << i);
		EXPECT_EQ(Value(ListIn(made->get_child(i, false)), "Offset"), i == 1 ? edited : users);
		EXPECT_EQ(Value(ListIn(made->get_child(i, false)), "Floor"), floor);
	}
	Frames(3);
	const std::set<SPoint>	drawn = Drawn();
	for (const SPoint &p : { Rounded(2, 3, 4), Rounded(9, 9, 9), Rounded(4, 4, 4) })
		EXPECT_EQ(drawn.count(p), 1u) << ::testing::PrintToString(drawn);
	EXPECT_EQ(drawn.count(Rounded(5, 6, 7)), 0u) << "fire's old Offset";
	EXPECT_EQ(drawn.count(defaultFloor), 0u) << "fire's old Floor";

	// A script's assignment: the first instance's list, as it is.
	godot::QWEmitter3D	*assigned = EmitterIn(made->get_child(1, false));
	EXPECT_TRUE(SetValue(*assigned->_get_property_list().ptr(), "Floor", Raw<float>({ 6.0f, 6.0f, 6.0f })));
	assigned->set("attribute_list", EmitterIn(made->get_child(0, false))->_get_property_list());
	EXPECT_EQ(Value(*assigned->_get_property_list().ptr(), "Offset"), users);
	EXPECT_EQ(Value(*assigned->_get_property_list().ptr(), "Floor"), floor);
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Places, SubSceneInstanceTest, ::testing::Values(SPlace{ "TheSubScenesRoot", true }, SPlace{ "BelowTheSubScenesRoot", false }),
						 [](const ::testing::TestParamInfo<SPlace> &info) { return std::string(info.param.m_Name); });

namespace
{
	// Where sampled's shaped particles (its "Shape" ones, below y 4) stand.
	std::set<SPoint>	Shaped(const std::multiset<SPoint> &drawn)
	{
		std::set<SPoint>	shaped;
		for (const SPoint &p : drawn)
			if (p.y < 4.0f)
				shaped.insert(p);
		return shaped;
	}

	godot::QWEmitter3D	*ShapedEmitter(const godot::Ref<godot::QWEffect> &sampled, const godot::Ref<godot::QWAttributeSampler> &shape, float z)
	{
		godot::QWEmitter3D	*emitter = memnew(godot::QWEmitter3D);
		static_cast<standin::Node3D*>(emitter->_get_owner())->set_transform(standin::Transform3D{ standin::Basis(), standin::Vector3{ 0, 0, z } });
		emitter->set_effect(sampled);
		EXPECT_TRUE(emitter->_get_property_list()->set_attribute_sampler("Shape", shape));
		return emitter;
	}
}

// A box 6 wide following its emitter, saved as a sampler file of its own,
// given to two emitters of sampled of one scene (at z 10 and 30). The editor
// opens the scene: each emitter draws on its own box, following it; saved
// again, both lists still reference the file, and the file is the one the
// editor edits: 8 wide, both draw on it.
TEST_F(ImportedEffectTest, ASamplerFileStaysTheFileForEveryEmitterThatReferencesIt)
{
	const godot::Ref<godot::QWEffect>	sampled = Import("sampled.qwfx");
	ASSERT_TRUE(sampled.is_valid());
	const char	*kSampler = "res://fx/following_box.tres";
	const godot::Ref<Flarewisp::QWAttributeSamplerShape>	box = FollowingBox(6);
	ASSERT_EQ(standin::ResourceSaver::save(AsResource(box), kSampler), 0);
	const standin::Ref<standin::PackedScene>	scene = Saved("res://pair.tscn", [&]
	{
		standin::Node3D	*pair = standin::create<standin::Node3D>();
		for (const float z : { 10.0f, 30.0f })
			pair->add_child(Engine(ShapedEmitter(sampled, AsSampler(box), z)), false, 0);
		return static_cast<standin::Node*>(pair);
	});
	standin::Node	*opened = Keep(scene->instantiate(standin::PackedScene::GEN_EDIT_STATE_MAIN));
	ASSERT_NE(opened, nullptr);
	standin::SceneTree::get()->get_root()->add_child(opened, false, 0);
	Frames(3);
	EXPECT_EQ(Shaped(Billboards()), (std::set<SPoint>{ Rounded(3, 0, 20), Rounded(3, 0, 60) }));
	ASSERT_EQ(scene->pack(opened), 0);
	for (int i = 0; i < 2; ++i)
	{
		const godot::Ref<godot::QWAttributeSampler>	held = Slot(EmitterOf(opened->get_child(i, false))->_get_property_list(), "Shape");
		ASSERT_TRUE(held.is_valid());
		EXPECT_EQ(held->get_path(), godot::String(kSampler)) << "emitter " << i << ": the file, not a copy";
	}
	box->set_shape(BoxSampler(8)->get_shape());
	Frames(25);
	EXPECT_EQ(Shaped(Billboards()), (std::set<SPoint>{ Rounded(4, 0, 20), Rounded(4, 0, 60) }));

	// Instanced in a scene the editor saves, opened again: the instance's lists reference the file too.
	ASSERT_EQ(standin::ResourceSaver::save(standin::Ref<standin::Resource>(scene.ptr()), "res://pair.tscn"), 0);
	const standin::Ref<standin::PackedScene>	level = Saved("res://pair_level.tscn", [&]
	{
		standin::Node3D	*root = standin::create<standin::Node3D>();
		root->add_child(scene->instantiate(standin::PackedScene::GEN_EDIT_STATE_INSTANCE), false, 0);
		return static_cast<standin::Node*>(root);
	});
	standin::Node	*made = Keep(level->instantiate(standin::PackedScene::GEN_EDIT_STATE_MAIN));
	ASSERT_NE(made, nullptr);
	for (int i = 0; i < 2; ++i)
	{
		const godot::Ref<godot::QWAttributeSampler>	held = Slot(EmitterOf(made->get_child(0, false)->get_child(i, false))->_get_property_list(), "Shape");
		ASSERT_TRUE(held.is_valid());
		EXPECT_EQ(held->get_path(), godot::String(kSampler)) << "instance's emitter " << i;
	}
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// two_shapes (the plug-in's own effects/) draws sampled's "Shaped" on its
// "Shape" and again, 1 above, on its "Shape2". One sampler file, a box 6
// wide following the emitter, given to both slots of an emitter at z 10:
// both layers draw on the box where the emitter is, and again once the
// file's box is made 8 wide.
TEST_F(ImportedEffectTest, ASamplerFileInTwoSlotsOfOneEmitterFollowsItInBoth)
{
	const godot::Ref<godot::QWEffect>	twoShapes = Import("two_shapes.qwfx", PluginEffect("two_shapes.qwfx"));
	ASSERT_TRUE(twoShapes.is_valid());
	const godot::Ref<Flarewisp::QWAttributeSamplerShape>	box = FollowingBox(6);
	ASSERT_EQ(standin::ResourceSaver::save(AsResource(box), "res://fx/following_box.tres"), 0);
	godot::QWEmitter3D	*emitter = Emitter(twoShapes, nullptr, standin::Vector3{ 0, 0, 10 });
	for (const char *slot : { "Shape", "Shape2" })
		EXPECT_TRUE(emitter->_get_property_list()->set_attribute_sampler(slot, AsSampler(box))) << slot;
	Frames(3);
	EXPECT_EQ(Drawn(), (std::set<SPoint>{ Rounded(3, 0, 20), Rounded(3, 1, 20) }));
	box->set_shape(BoxSampler(8)->get_shape());
	Frames(25);
	EXPECT_EQ(Drawn(), (std::set<SPoint>{ Rounded(4, 0, 20), Rounded(4, 1, 20) }));
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// two_shapes, one sampler following a MeshInstance3D beside the emitter (by
// node path) in both its slots: each physics tick moves the sampler's
// matrices on once, so that its previous matrix, which the particles read
// for the shape's motion, is where the node stood a tick before.
TEST_F(ImportedEffectTest, ASamplerInTwoSlotsOfOneEmitterMovesOnOnceATick)
{
	const godot::Ref<godot::QWEffect>	twoShapes = Import("two_shapes.qwfx", PluginEffect("two_shapes.qwfx"));
	ASSERT_TRUE(twoShapes.is_valid());
	const godot::Ref<godot::ArrayMesh>	box = QwGodotTest::TwoSurfaceBox();
	standin::Node3D			*parent = Parent({ 0, 0, 0 });
	standin::MeshInstance3D	*mesh = standin::create<standin::MeshInstance3D>();
	mesh->set_name("Mesh");
	mesh->set_mesh(standin::Ref<standin::Mesh>(static_cast<standin::Mesh*>(box->_get_owner())));
	parent->add_child(mesh, false, 0);
	// Its path is resolved as the emitter enters the tree.
	godot::QWEmitter3D	*emitter = memnew(godot::QWEmitter3D);
	Keep(Engine(emitter));
	emitter->set_effect(twoShapes);
	godot::Ref<Flarewisp::QWAttributeSamplerShape>	node;
	node.instantiate();
	node->set_sample_mode(Flarewisp::QWAttributeSamplerShape::SAMPLE_NODE);
	node->set_transform_mode(Flarewisp::QWAttributeSamplerShape::TRANSFORM_NODE);
	node->set_node_path(godot::NodePath("../Mesh"));
	for (const char *slot : { "Shape", "Shape2" })
		EXPECT_TRUE(emitter->_get_property_list()->set_attribute_sampler(slot, godot::Ref<godot::QWAttributeSampler>(node.ptr()))) << slot;
	parent->add_child(Engine(emitter), false, 0);
	ASSERT_NE(node->tracked_node(), nullptr);
	MoveTo(mesh, 1, 0, 0);
	Frames(2);
	MoveTo(mesh, 3, 0, 0);
	Frames(1);
	const auto	at = [](const Flarewisp::CFloat4x4 &m) { return Rounded(m[3][0], m[3][1], m[3][2]); };
	EXPECT_EQ(at(node->previous_matrix()), Rounded(1, 0, 0));
	EXPECT_EQ(at(node->current_matrix()), Rounded(3, 0, 0));
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// Scene fire: an emitter of sampled whose "Shape" is a box 6 wide following
// it. The editor instances it in level twice (at z 10 and 20), the user
// giving the first instance a box 10 wide, and saves level. Fire is open in
// the editor (its emitter draws on its box) when level is opened: the
// instances' emitters hold the lists Godot set up for them, which follow
// fire. The user gives fire's emitter a box 8 wide and saves fire: the
// instances made again draw the user's box 10 wide and fire's 8 wide.
TEST_F(ImportedEffectTest, ASubSceneOpenInAnotherTabIsFollowedByItsInstances)
{
	const godot::Ref<godot::QWEffect>	sampled = Import("sampled.qwfx");
	ASSERT_TRUE(sampled.is_valid());
	const standin::Ref<standin::PackedScene>	fire = Saved("res://fire.tscn", [&] { return static_cast<standin::Node*>(Engine(ShapedEmitter(sampled, AsSampler(FollowingBox(6)), 0))); });
	const standin::Ref<standin::PackedScene>	level = Saved("res://level.tscn", [&]
	{
		standin::Node3D	*scene = standin::create<standin::Node3D>();
		for (const float z : { 10.0f, 20.0f })
		{
			standin::Node3D	*instance = static_cast<standin::Node3D*>(fire->instantiate(standin::PackedScene::GEN_EDIT_STATE_INSTANCE));
			MoveTo(instance, 0, 0, z);
			scene->add_child(instance, false, 0);
		}
		EXPECT_TRUE(EmitterOf(scene->get_child(0, false))->_get_property_list()->set_attribute_sampler("Shape", AsSampler(FollowingBox(10))));
		return static_cast<standin::Node*>(scene);
	});
	standin::Node	*fireTab = Keep(fire->instantiate(standin::PackedScene::GEN_EDIT_STATE_MAIN));
	standin::SceneTree::get()->get_root()->add_child(fireTab, false, 0);
	standin::Node	*levelTab = Keep(level->instantiate(standin::PackedScene::GEN_EDIT_STATE_MAIN));
	standin::SceneTree::get()->get_root()->add_child(levelTab, false, 0);
	for (int i = 0; i < 2; ++i)
	{
		const godot::Ref<godot::QWAttributeList>	list = EmitterOf(levelTab->get_child(i, false))->_get_property_list();
		EXPECT_TRUE(list->follows_sub_scene()) << "instance " << i;
		EXPECT_TRUE(list->given_by_scene()) << "instance " << i;
	}
	Frames(3);
	EXPECT_EQ(Shaped(Billboards()), (std::set<SPoint>{ Rounded(3, 0, 0), Rounded(5, 0, 20), Rounded(3, 0, 40) }));

	EXPECT_TRUE(EmitterOf(fireTab)->_get_property_list()->set_attribute_sampler("Shape", AsSampler(FollowingBox(8))));
	ASSERT_EQ(fire->pack(fireTab), 0);
	ASSERT_EQ(standin::ResourceSaver::save(standin::Ref<standin::Resource>(fire.ptr()), "res://fire.tscn"), 0);
	ASSERT_EQ(standin::PackedScene::reload_instances(levelTab, "res://fire.tscn"), 2);
	Frames(25);
	EXPECT_EQ(Shaped(Billboards()), (std::set<SPoint>{ Rounded(4, 0, 0), Rounded(5, 0, 20), Rounded(4, 0, 40) }));
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

namespace
{
	// The panel's editor of a sampler's "shape": the shape row of its shape panel.
	standin::Node	*ShapeEditorIn(const standin::Node *node)
	{
		if (node->is_class("EditorProperty") && standin::Recorder::property(node, "path").stringify().utf8() == "shape")
			return const_cast<standin::Node*>(node);
		for (int64_t i = 0; i < node->get_child_count(false); ++i)
			if (standin::Node *found = ShapeEditorIn(node->get_child(i, false)))
				return found;
		return nullptr;
	}

	// The user gives the emitter's "Shape" a box `width` wide in the panel
	// the inspector shows for it (which fills its empty sampler slots).
	void	ShapeInTheInspector(godot::QWEmitter3D *emitter, float width)
	{
		QWEmitterPropertiesEditor	*panel = memnew(QWEmitterPropertiesEditor(emitter));
		standin::Node	*editor = ShapeEditorIn(static_cast<const standin::Node*>(panel->_get_owner()));
		ASSERT_NE(editor, nullptr);
		const godot::Ref<godot::Resource>	box = BoxSampler(width)->get_shape();
		editor->emit_signal("property_changed", { standin::StringName("shape"), standin::Variant(static_cast<standin::Object*>(box->_get_owner())),
												  standin::StringName(), false });
		memdelete(panel);
	}
}

// Scene fire: an emitter of sampled whose "Shape" was never shown in the
// inspector, so its slot is empty ("Shaped" stands at (0.25, 0, 0) from the
// emitter). The editor instances it at z 10, then the user makes a copy of
// that emitter at z 30, as the editor's Duplicate does (Node.duplicate: the
// copy is given a Resource.duplicate() of the original's list, which shares
// its arrays) or as a script does by giving another instance such a
// duplicate. One of the two is shown in the inspector, which fills its empty
// slots, and the user gives it a box 6 wide there: it draws on the box's +x
// face. The other's list still holds no sampler in "Shape" and, restarted,
// it draws where it drew.
TEST_F(ImportedEffectTest, ACopyOfAnEmitterAndItsOriginalShownInTheInspectorFillEachTheirOwnSamplers)
{
	const godot::Ref<godot::QWEffect>	sampled = Import("sampled.qwfx");
	ASSERT_TRUE(sampled.is_valid());
	const standin::Ref<standin::PackedScene>	fire = SavedFire(sampled);
	const auto	instance = [&](float z)
	{
		standin::Node3D	*made = static_cast<standin::Node3D*>(Keep(fire->instantiate(standin::PackedScene::GEN_EDIT_STATE_INSTANCE)));
		MoveTo(made, 0, 0, z);
		standin::SceneTree::get()->get_root()->add_child(made, false, 0);
		return made;
	};
	struct SCase { const char *m_Name; bool m_Duplicate; bool m_ShowCopy; };
	for (const SCase &c : { SCase{ "the editor's Duplicate, the copy shown", true, true }, SCase{ "the editor's Duplicate, the original shown", true, false },
							SCase{ "a script's Resource.duplicate(), the copy shown", false, true },
							SCase{ "a script's Resource.duplicate(), the original shown", false, false } })
	{
		SCOPED_TRACE(c.m_Name);
		standin::Node3D	*original = instance(10);
		standin::Node3D	*copy = nullptr;
		if (c.m_Duplicate)
		{
			copy = static_cast<standin::Node3D*>(Keep(original->duplicate(true)));
			MoveTo(copy, 0, 0, 30);
			standin::SceneTree::get()->get_root()->add_child(copy, false, 0);
		}
		else
		{
			copy = instance(30);
			const standin::Ref<standin::Resource>	shallow = AsResource(EmitterOf(original)->_get_property_list())->duplicate();
			EmitterOf(copy)->set("attribute_list", Wrap<godot::QWAttributeList>(shallow.ptr()));
		}
		const godot::Ref<godot::QWAttributeList>	originals = EmitterOf(original)->_get_property_list();
		const godot::Ref<godot::QWAttributeList>	copies = EmitterOf(copy)->_get_property_list();
		ASSERT_TRUE(originals.is_valid() && copies.is_valid());
		ASSERT_NE(originals, copies);
		Frames(3);
		EXPECT_EQ(Shaped(Billboards()), (std::set<SPoint>{ Rounded(0.25f, 0, 10), Rounded(0.25f, 0, 30) }));

		godot::QWEmitter3D	*shown = EmitterOf(c.m_ShowCopy ? copy : original);
		godot::QWEmitter3D	*other = EmitterOf(c.m_ShowCopy ? original : copy);
		ASSERT_NO_FATAL_FAILURE(ShapeInTheInspector(shown, 6));
		EXPECT_TRUE(Slot(shown->_get_property_list(), "Shape").is_valid());
		EXPECT_TRUE(Slot(other->_get_property_list(), "Shape").is_null()) << "the sampler of the one shown";
		other->set_effect_is_playing(false);
		other->set_effect_is_playing(true);
		Frames(25);
		const float	shownZ = c.m_ShowCopy ? 30.0f : 10.0f, otherZ = c.m_ShowCopy ? 10.0f : 30.0f;
		EXPECT_EQ(Shaped(Billboards()), (std::set<SPoint>{ Rounded(3, 0, shownZ), Rounded(0.25f, 0, otherZ) }));
		standin::destroy(copy);
		standin::destroy(original);
		Frames(1);
	}
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// Fire, as above, instanced in level, which a game instantiates twice (at z
// 10 and 30): the lists of the two instances are given level's saved
// arrays. One instance is shown in the inspector and given a box 6 wide:
// the other's list holds no sampler in "Shape", and it draws where it drew.
TEST_F(ImportedEffectTest, TwoInstancesOfALevelInAGameFillEachTheirOwnSamplers)
{
	const godot::Ref<godot::QWEffect>	sampled = Import("sampled.qwfx");
	ASSERT_TRUE(sampled.is_valid());
	const standin::Ref<standin::PackedScene>	fire = SavedFire(sampled);
	const standin::Ref<standin::PackedScene>	level = Saved("res://level.tscn", [&]
	{
		standin::Node3D	*scene = standin::create<standin::Node3D>();
		scene->add_child(fire->instantiate(standin::PackedScene::GEN_EDIT_STATE_INSTANCE), false, 0);
		return static_cast<standin::Node*>(scene);
	});
	const SInGame	game;
	standin::Node3D	*made[2] = {};
	for (int i = 0; i < 2; ++i)
	{
		made[i] = static_cast<standin::Node3D*>(Keep(level->instantiate()));
		ASSERT_NE(made[i], nullptr);
		MoveTo(made[i], 0, 0, 10.0f + 20.0f * float(i));
		standin::SceneTree::get()->get_root()->add_child(made[i], false, 0);
	}
	Frames(3);
	EXPECT_EQ(Shaped(Billboards()), (std::set<SPoint>{ Rounded(0.25f, 0, 10), Rounded(0.25f, 0, 30) }));
	ASSERT_NO_FATAL_FAILURE(ShapeInTheInspector(EmitterOf(made[0]->get_child(0, false)), 6));
	godot::QWEmitter3D	*other = EmitterOf(made[1]->get_child(0, false));
	EXPECT_TRUE(Slot(other->_get_property_list(), "Shape").is_null()) << "the sampler of the one shown";
	other->set_effect_is_playing(false);
	other->set_effect_is_playing(true);
	Frames(25);
	EXPECT_EQ(Shaped(Billboards()), (std::set<SPoint>{ Rounded(3, 0, 10), Rounded(0.25f, 0, 30) }));
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}
