// What a user sets through an emitter's panel in the inspector is the
// edited scene's to save: each edit marks the scene unsaved, as Godot's own
// inspector marks its edits, so that closing the scene or quitting the
// editor asks to save it; the editor's save clears the mark, and writes the
// file that holds the edit (the scene, a list or a sampler saved as a file
// of its own). Showing the panel, which fills in the empty sampler slots
// with defaults, marks nothing. An edit of a sampler the scene's file gave
// reaches what plays, and the panel that shows it.
//
// The scene "res://edits.tscn": an emitter of bounded ("Size" a float,
// "Steps" an int, "Tint" a colour), one of sampled (samplers "Shape",
// "Image" and "Audio", the audio one on the bus "Music", which has two
// captures) saved with every sampler slot empty but Audio, and another of
// sampled at z 20, "shaped", whose "Shape" is a box 6 wide saved as a
// sampler file of its own, beside a MeshInstance3D "Mesh" (the user gives
// it a speck of a triangle at (0, 5, 0)). The editor opens the scene from
// its file, as a new object graph, each time. Godot's inspector shows an
// emitter through the editor's inspector plug-in, in the emitter's own
// category; the user's edits are the panel's controls as Godot drives them.
#include "qw_imported_effect_helpers.h"

#include "core/qw_attribute_desc.h"
#include "core/qw_attribute_list.h"
#include "core/samplers/qw_attribute_sampler_audio.h"
#include "core/samplers/qw_attribute_sampler_image.h"
#include "core/samplers/qw_attribute_sampler_shape.h"

#include "standin/audio.hpp"
#include "standin/controls.hpp"
#include "standin/editor.hpp"
#include "standin/packed_scene.hpp"
#include "standin/recorder.hpp"

#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>


using namespace QwImportedEffects;

namespace
{
	const char	*kScene = "res://edits.tscn";
	const char	*kBoxFile = "res://fx/box_sampler.tres";

	std::string	Text(const standin::Object *object, const char *property)
	{
		return standin::Recorder::property(object, property).stringify().utf8();
	}

	// The control after the label of that text below `from` (a value's
	// widget, a list after its name).
	standin::Node	*AfterLabel(const standin::Node *from, const std::string &text)
	{
		const int64_t	count = from->get_child_count(false);
		for (int64_t i = 0; i < count; ++i)
		{
			standin::Node	*child = from->get_child(i, false);
			if (child->is_class("Label") && Text(child, "text") == text && i + 1 < count)
				return from->get_child(i + 1, false);
			if (standin::Node *found = AfterLabel(child, text))
				return found;
		}
		return nullptr;
	}

	// The engine's editor of that sampler property below `from`.
	standin::Node	*PropertyEditor(const standin::Node *from, const std::string &property)
	{
		for (int64_t i = 0; i < from->get_child_count(false); ++i)
		{
			standin::Node	*child = from->get_child(i, false);
			if (child->is_class("EditorProperty") && Text(child, "property") == property)
				return child;
			if (standin::Node *found = PropertyEditor(child, property))
				return found;
		}
		return nullptr;
	}

	// What a user does: the engine's editor reports a property edited, a
	// list's item is picked.
	void	EditProperty(standin::Node *editor, const char *property, const standin::Variant &value)
	{
		ASSERT_NE(editor, nullptr) << property;
		editor->emit_signal("property_changed", { standin::StringName(property), value, standin::StringName(), false });
	}
	void	Pick(standin::Node *list, int64_t index)
	{
		ASSERT_NE(list, nullptr);
		static_cast<standin::OptionButton*>(list)->select(index);
		list->emit_signal("item_selected", { index });
	}
	void	Type(standin::Node *grid, double value)
	{
		ASSERT_NE(grid, nullptr);
		static_cast<standin::Range*>(grid->get_child(0, false))->set_value(value);
	}

	godot::QWEmitter3D	*EmitterOf(const standin::Node *node)
	{
		return godot::Object::cast_to<godot::QWEmitter3D>(godot::ObjectDB::get_instance(node->get_instance_id()));
	}

	template<class S>
	godot::Ref<S>	Slot(godot::QWEmitter3D *emitter, const char *name)
	{
		const godot::Ref<godot::QWAttributeList>		list = emitter->_get_property_list();
		const godot::Ref<godot::QWAttributeSamplerDesc>	desc = list.is_valid() ? list->_find_attribute_sampler_desc(name) : godot::Ref<godot::QWAttributeSamplerDesc>();
		return desc.is_valid() ? godot::Ref<S>(godot::Object::cast_to<S>(list->get_attribute_sampler(uint32_t(desc->_get_index())).ptr())) : godot::Ref<S>();
	}

	// The width of a box shape, 0 for anything else.
	float	Width(const godot::Ref<godot::Resource> &shape)
	{
		const standin::Object	*box = shape.is_valid() ? static_cast<const standin::Object*>(shape->_get_owner()) : nullptr;
		return box != nullptr && box->is_class("BoxShape3D") ? float(box->get(standin::StringName("size")).as<standin::Vector3>().x) : 0.0f;
	}

	class InspectorEditsTest : public ImportedEffectTest
	{
	protected:
		void	SetUp() override
		{
			ImportedEffectTest::SetUp();
			m_Bounded = Import("bounded.qwfx");
			m_Sampled = Import("sampled.qwfx");
			ASSERT_TRUE(m_Bounded.is_valid() && m_Sampled.is_valid());
			standin::AudioServer	*server = standin::AudioServer::get();
			server->add_bus("Master");
			const int64_t	music = server->add_bus("Music");
			for (godot::Ref<Flarewisp::QWAudioEffectCapture> &capture : m_Captures)
			{
				capture.instantiate();
				server->add_bus_effect(music, standin::Ref<standin::AudioEffect>(static_cast<standin::AudioEffect*>(capture->_get_owner())));
			}
			m_Scene = standin::Ref<standin::PackedScene>(standin::create<standin::PackedScene>());
			standin::Node3D		*level = standin::create<standin::Node3D>();
			godot::QWEmitter3D	*bounded = memnew(godot::QWEmitter3D);
			godot::QWEmitter3D	*sampled = memnew(godot::QWEmitter3D);
			bounded->set_effect(m_Bounded);
			sampled->set_effect(m_Sampled);
			level->add_child(Engine(bounded), false, 0);
			level->add_child(Engine(sampled), false, 0);
			godot::Ref<Flarewisp::QWAttributeSamplerAudio>	audio;
			audio.instantiate();
			audio->_set_bus_name("Music");
			audio->_set_effect_index(0);
			ASSERT_TRUE(sampled->_get_property_list()->set_attribute_sampler("Audio", godot::Ref<godot::QWAttributeSampler>(audio.ptr())));
			godot::QWEmitter3D	*shaped = memnew(godot::QWEmitter3D);
			MoveTo(Engine(shaped), 0, 0, 20);
			shaped->set_effect(m_Sampled);
			const godot::Ref<Flarewisp::QWAttributeSamplerShape>	box = BoxSampler(6);
			ASSERT_EQ(standin::ResourceSaver::save(standin::Ref<standin::Resource>(static_cast<standin::Resource*>(box->_get_owner())), kBoxFile), 0);
			ASSERT_TRUE(shaped->_get_property_list()->set_attribute_sampler("Shape", godot::Ref<godot::QWAttributeSampler>(box.ptr())));
			level->add_child(Engine(shaped), false, 0);
			standin::MeshInstance3D	*mesh = standin::create<standin::MeshInstance3D>();
			mesh->set_name("Mesh");
			level->add_child(mesh, false, 0);
			ASSERT_EQ(m_Scene->pack(level), 0);
			standin::destroy(level);
			ASSERT_EQ(standin::ResourceSaver::save(standin::Ref<standin::Resource>(m_Scene.ptr()), kScene), 0);
			m_Speck = Speck();
		}

		void	TearDown() override
		{
			if (standin::EditorInspectorPlugin *inspector = Inspector())
				inspector->clear_property_editors();
			standin::EditorInterface::get()->close_scene();
			standin::AudioServer::get()->clear_buses();
			// What holds the plug-in's objects goes before the plug-in.
			m_Scene.unref();
			m_Speck.unref();
			for (godot::Ref<Flarewisp::QWAudioEffectCapture> &capture : m_Captures)
				capture.unref();
			m_Bounded.unref();
			m_Sampled.unref();
			ImportedEffectTest::TearDown();
		}

		// The scene opened by the editor from its file, the one scene it edits:
		// its level, the user's speck given to its Mesh. The scene last opened
		// or saved is gone (the test freed its nodes): the lists and samplers
		// are new objects, which Godot's loader gave their stored properties.
		standin::Node	*Open()
		{
			standin::EditorInterface::get()->close_scene();
			m_Scene.unref();
			const standin::Ref<standin::Resource>	file = standin::ResourceLoader::get()->load(kScene, "PackedScene", standin::ResourceLoader::CACHE_MODE_REPLACE);
			EXPECT_TRUE(file.is_valid());
			if (file.is_null())
				return nullptr;
			m_Scene = standin::Ref<standin::PackedScene>(static_cast<standin::PackedScene*>(file.ptr()));
			standin::Node	*level = Keep(m_Scene->instantiate(standin::PackedScene::GEN_EDIT_STATE_MAIN));
			static_cast<standin::MeshInstance3D*>(level->get_child(3, false))->set_mesh(standin::Ref<standin::Mesh>(static_cast<standin::Mesh*>(m_Speck->_get_owner())));
			standin::SceneTree::get()->get_root()->add_child(level, false, 0);
			return level;
		}


		static standin::EditorInspectorPlugin	*Inspector()
		{
			const std::vector<standin::Object*>	plugins = standin::Recorder::inspector_plugins();
			return plugins.size() == 1u ? static_cast<standin::EditorInspectorPlugin*>(plugins[0]) : nullptr;
		}

		// The panel Godot's inspector shows for the emitter, in place of the
		// one it showed.
		static standin::Node	*Inspect(godot::QWEmitter3D *emitter)
		{
			standin::EditorInspectorPlugin	*inspector = Inspector();
			EXPECT_NE(inspector, nullptr) << "the editor was given one inspector plug-in";
			if (inspector == nullptr)
				return nullptr;
			inspector->clear_property_editors();
			EXPECT_TRUE(inspector->can_handle(Engine(emitter)));
			inspector->parse_category(Engine(emitter), "QWEmitter3D");
			EXPECT_EQ(inspector->property_editors().size(), 1u);
			return inspector->property_editors().empty() ? nullptr
				: static_cast<standin::Node*>(standin::ObjectDB::get_instance(inspector->property_editors().back().control));
		}

		static bool	ClosingAsksToSave() { return standin::EditorInterface::get()->closing_asks_to_save(); }

		godot::Ref<godot::ArrayMesh>						m_Speck;
		godot::Ref<godot::QWEffect>							m_Bounded;
		godot::Ref<godot::QWEffect>							m_Sampled;
		godot::Ref<Flarewisp::QWAudioEffectCapture>			m_Captures[2];
		standin::Ref<standin::PackedScene>					m_Scene;
	};
}

// Each kind of edit the panel takes, one after another in the scene opened
// again from its file as it was last saved: the edit reaches the emitter,
// and what it draws where a place is given (shaped's "Shape" made a box 10
// wide, then sampling the node "../Mesh", a row the panel shows once it was
// rebuilt for the Node mode), and marks the scene, so closing it asks to
// save it; the editor's save clears the mark.
TEST_F(InspectorEditsTest, EveryEditThroughThePanelAsksToSaveTheSceneUntilItIsSaved)
{
	struct SEdit
	{
		const char	*m_Edit;
		int64_t		m_Emitter;		// bounded 0, sampled 1, shaped 2
		std::function<void(standin::Node *panel)>		m_Make;
		std::function<bool(godot::QWEmitter3D *emitter)>	m_Reached;
		std::optional<SPoint>	m_Drawn = std::nullopt;		// where a particle stands then
	};
	const auto	shape = [](godot::QWEmitter3D *e) { return Slot<Flarewisp::QWAttributeSamplerShape>(e, "Shape"); };
	const SEdit	edits[] = {
		{ "a float", 0, [](standin::Node *panel) { Type(AfterLabel(panel, "Size"), 0.75); },
		  [](godot::QWEmitter3D *e) { return Value(*e->_get_property_list().ptr(), "Size", 4) == Raw<float>({ 0.75f }); } },
		{ "an int", 0, [](standin::Node *panel) { Type(AfterLabel(panel, "Steps"), 3.0); },
		  [](godot::QWEmitter3D *e) { return Value(*e->_get_property_list().ptr(), "Steps", 4) == Raw<int32_t>({ 3 }); } },
		{ "a colour", 0, [](standin::Node *panel)
		  {
			  standin::Node	*button = AfterLabel(panel, "Tint");
			  ASSERT_NE(button, nullptr);
			  button->emit_signal("color_changed", { standin::Variant(standin::Color{ 1.0f, 1.0f, 1.0f, 0.5f }) });
		  },
		  [](godot::QWEmitter3D *e) { return Value(*e->_get_property_list().ptr(), "Tint") == Raw<float>({ 1.0f, 1.0f, 1.0f, 0.5f }); } },
		{ "a shape sampler's mode", 1, [](standin::Node *panel) { EditProperty(PropertyEditor(panel, "sample_mode"), "sample_mode", standin::Variant(int64_t(1))); },
		  [](godot::QWEmitter3D *e) { const auto s = Slot<Flarewisp::QWAttributeSamplerShape>(e, "Shape"); return s.is_valid() && int(s->get_sample_mode()) == 1; } },
		{ "an audio sampler's scale", 1, [](standin::Node *panel) { EditProperty(PropertyEditor(panel, "scale_factor"), "scale_factor", standin::Variant(2.0)); },
		  [](godot::QWEmitter3D *e) { const auto s = Slot<Flarewisp::QWAttributeSamplerAudio>(e, "Audio"); return s.is_valid() && s->_get_scale_factor() == 2.0f; } },
		{ "an audio capture", 1, [](standin::Node *panel) { Pick(AfterLabel(panel, "Audio Effect Index"), 1); },
		  [](godot::QWEmitter3D *e) { const auto s = Slot<Flarewisp::QWAttributeSamplerAudio>(e, "Audio"); return s.is_valid() && s->_get_effect_index() == 1; } },
		{ "an audio bus", 1, [](standin::Node *panel) { Pick(AfterLabel(panel, "Bus Name"), 0); },
		  [](godot::QWEmitter3D *e) { const auto s = Slot<Flarewisp::QWAttributeSamplerAudio>(e, "Audio"); return s.is_valid() && godot::String(s->_get_bus_name()).is_empty(); } },
		{ "a shape sampler file's shape", 2,
		  [](standin::Node *panel) { EditProperty(PropertyEditor(panel, "shape"), "shape", standin::Variant(static_cast<standin::Object*>(BoxSampler(10)->get_shape()->_get_owner()))); },
		  [&](godot::QWEmitter3D *e) { const auto s = shape(e); return s.is_valid() && s->get_path() == godot::String(kBoxFile) && Width(s->get_shape()) == 10.0f; },
		  Rounded(5, 0, 20) },
		{ "a shape sampler file's mode, then its node", 2, [](standin::Node *panel)
		  {
			  EditProperty(PropertyEditor(panel, "sample_mode"), "sample_mode", standin::Variant(int64_t(1)));
			  standin::SceneTree::get()->flush_delete_queue();
			  ASSERT_EQ(PropertyEditor(panel, "shape"), nullptr) << "rebuilt";
			  EditProperty(PropertyEditor(panel, "node_path"), "node_path", standin::Variant(standin::NodePath("../Mesh")));
		  },
		  [&](godot::QWEmitter3D *e) { const auto s = shape(e); return s.is_valid() && int(s->get_sample_mode()) == 1 && s->get_node_path() == godot::NodePath("../Mesh"); },
		  Rounded(0, 5, 20) },
	};
	std::set<uint64_t>	lists;		// of the graphs opened before
	for (const SEdit &edit : edits)
	{
		SCOPED_TRACE(edit.m_Edit);
		standin::Node		*level = Open();
		ASSERT_NE(level, nullptr);
		godot::QWEmitter3D	*emitter = EmitterOf(level->get_child(edit.m_Emitter, false));
		ASSERT_NE(emitter, nullptr);
		const godot::Ref<godot::QWAttributeList>	list = emitter->_get_property_list();
		ASSERT_TRUE(list.is_valid());
		EXPECT_TRUE(list->get_path().begins_with(godot::String(kScene) + "::")) << "the scene's own";
		EXPECT_TRUE(lists.insert(uint64_t(list->get_instance_id())).second) << "a new object";
		standin::Node	*panel = Inspect(emitter);
		ASSERT_NE(panel, nullptr);
		ASSERT_FALSE(ClosingAsksToSave()) << "shown only";
		edit.m_Make(panel);
		EXPECT_TRUE(edit.m_Reached(emitter));
		if (edit.m_Drawn)
		{
			Frames(25);
			EXPECT_GE(Billboards().count(*edit.m_Drawn), 1u) << ::testing::PrintToString(Billboards());
		}
		EXPECT_TRUE(ClosingAsksToSave());
		EXPECT_EQ(standin::EditorInterface::get()->save_scene(m_Scene, level, kScene), 0);
		EXPECT_FALSE(ClosingAsksToSave()) << "saved";
		Inspector()->clear_property_editors();
		standin::SceneTree::get()->flush_delete_queue();
		standin::destroy(level);
	}
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// Both emitters shown in the inspector, one after the other and again, and
// frames played: the panel filled sampled's empty Shape and Image slots,
// and the scene is as it was saved: closing it asks nothing.
TEST_F(InspectorEditsTest, ASceneWhoseEmittersWereOnlyShownInTheInspectorStaysSaved)
{
	standin::Node	*level = Open();
	godot::QWEmitter3D	*bounded = EmitterOf(level->get_child(0, false));
	godot::QWEmitter3D	*sampled = EmitterOf(level->get_child(1, false));
	ASSERT_TRUE(Slot<Flarewisp::QWAttributeSamplerShape>(sampled, "Shape").is_null());
	for (godot::QWEmitter3D *emitter : { bounded, sampled, bounded, sampled })
		ASSERT_NE(Inspect(emitter), nullptr);
	EXPECT_TRUE(Slot<Flarewisp::QWAttributeSamplerShape>(sampled, "Shape").is_valid()) << "filled in by the panel";
	EXPECT_TRUE(Slot<Flarewisp::QWAttributeSamplerImage>(sampled, "Image").is_valid()) << "filled in by the panel";
	Frames(3);
	EXPECT_FALSE(ClosingAsksToSave());
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

namespace
{
	const char	*kBoundedPreset = "res://presets/bounded.tres";
	const char	*kSampledPreset = "res://presets/sampled.tres";

	// A file as it was last saved, read anew (not the live resource).
	standin::Ref<standin::Resource>	Saved(const char *path)
	{
		return standin::ResourceLoader::get()->load(path, "", standin::ResourceLoader::CACHE_MODE_IGNORE);
	}

	// The value a saved list holds for the attribute, its first `used` bytes.
	SRaw	SavedValue(const char *path, const char *name, size_t used = 16)
	{
		const godot::Ref<godot::QWAttributeList>	list = Wrap<godot::QWAttributeList>(Saved(path).ptr());
		const godot::Ref<godot::QWAttributeDesc>	desc = list.is_valid() ? list->_find_attribute_desc(name) : godot::Ref<godot::QWAttributeDesc>();
		SRaw	raw = {};
		if (desc.is_valid() && 16 * (desc->_get_index() + 1) <= list->_get_attribute_data().size())
			std::memcpy(raw.data(), list->_get_attribute_data().ptr() + 16 * desc->_get_index(), used);
		return raw;
	}

	// The audio sampler a saved list holds in "Audio".
	godot::Ref<Flarewisp::QWAttributeSamplerAudio>	SavedAudio(const char *path)
	{
		const godot::Ref<godot::QWAttributeList>	list = Wrap<godot::QWAttributeList>(Saved(path).ptr());
		const godot::Ref<godot::QWAttributeSamplerDesc>	desc = list.is_valid() ? list->_find_attribute_sampler_desc("Audio") : godot::Ref<godot::QWAttributeSamplerDesc>();
		if (desc.is_null() || desc->_get_index() >= list->_get_attribute_samplers().size())
			return godot::Ref<Flarewisp::QWAttributeSamplerAudio>();
		return godot::Ref<Flarewisp::QWAttributeSamplerAudio>(godot::Object::cast_to<Flarewisp::QWAttributeSamplerAudio>(
			static_cast<godot::Object*>(list->_get_attribute_samplers()[desc->_get_index()])));
	}
}

// The scene opened from its file, where a tool script saves bounded's and
// sampled's lists as presets (files of their own, which the emitters keep);
// shaped's "Shape" is a sampler file already. Each edit through the panel,
// then the editor's save of the scene: the save writes the file that holds
// what was edited, which, read anew, holds the edit, and the scene, and no
// other file (the others were not edited).
TEST_F(InspectorEditsTest, EveryEditThroughThePanelReachesTheFileThatHoldsItOnTheEditorsSave)
{
	struct SEdit
	{
		const char	*m_Edit;
		int64_t		m_Emitter;		// bounded 0, sampled 1, shaped 2
		std::function<void(standin::Node *panel)>	m_Make;
		const char	*m_File;
		std::function<bool()>	m_Saved;
	};
	const SEdit	edits[] = {
		{ "a value", 0, [](standin::Node *panel) { Type(AfterLabel(panel, "Size"), 0.75); },
		  kBoundedPreset, [] { return SavedValue(kBoundedPreset, "Size", 4) == Raw<float>({ 0.75f }); } },
		{ "a colour", 0, [](standin::Node *panel)
		  {
			  standin::Node	*button = AfterLabel(panel, "Tint");
			  ASSERT_NE(button, nullptr);
			  button->emit_signal("color_changed", { standin::Variant(standin::Color{ 1.0f, 1.0f, 1.0f, 0.5f }) });
		  },
		  kBoundedPreset, [] { return SavedValue(kBoundedPreset, "Tint") == Raw<float>({ 1.0f, 1.0f, 1.0f, 0.5f }); } },
		{ "a sampler file's field", 2, [](standin::Node *panel) { EditProperty(PropertyEditor(panel, "transform_mode"), "transform_mode", standin::Variant(int64_t(1))); },
		  kBoxFile, [] { const auto box = Saved(kBoxFile); return box.is_valid() && box->get(standin::StringName("transform_mode")) == standin::Variant(int64_t(1)); } },
		{ "an audio capture", 1, [](standin::Node *panel) { Pick(AfterLabel(panel, "Audio Effect Index"), 1); },
		  kSampledPreset, [] { const auto audio = SavedAudio(kSampledPreset); return audio.is_valid() && audio->_get_effect_index() == 1; } },
		{ "an audio bus", 1, [](standin::Node *panel) { Pick(AfterLabel(panel, "Bus Name"), 0); },
		  kSampledPreset, [] { const auto audio = SavedAudio(kSampledPreset); return audio.is_valid() && godot::String(audio->_get_bus_name()).is_empty(); } },
	};
	for (const SEdit &edit : edits)
	{
		SCOPED_TRACE(edit.m_Edit);
		standin::Node	*level = Open();
		ASSERT_NE(level, nullptr);
		for (const auto &[child, preset] : { std::pair<int64_t, const char*>{ 0, kBoundedPreset }, std::pair<int64_t, const char*>{ 1, kSampledPreset } })
		{
			const godot::Ref<godot::QWAttributeList>	list = EmitterOf(level->get_child(child, false))->_get_property_list();
			ASSERT_TRUE(list.is_valid());
			ASSERT_EQ(standin::ResourceSaver::save(standin::Ref<standin::Resource>(static_cast<standin::Resource*>(list->_get_owner())), preset), 0);
		}
		standin::Recorder::take_saved_files();
		godot::QWEmitter3D	*emitter = EmitterOf(level->get_child(edit.m_Emitter, false));
		standin::Node		*panel = Inspect(emitter);
		ASSERT_NE(panel, nullptr);
		edit.m_Make(panel);
		EXPECT_EQ(standin::EditorInterface::get()->save_scene(m_Scene, level, kScene), 0);
		std::vector<std::string>	written;
		for (const standin::String &path : standin::Recorder::take_saved_files())
			written.push_back(path.utf8());
		EXPECT_EQ(written, (std::vector<std::string>{ edit.m_File, kScene }));
		EXPECT_TRUE(edit.m_Saved()) << "the file holds the edit";
		Inspector()->clear_property_editors();
		standin::SceneTree::get()->flush_delete_queue();
		standin::destroy(level);
	}
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}
