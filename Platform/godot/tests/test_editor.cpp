// The editor classes through the bindings: an editor plug-in's lists, the
// editor's interface and settings, the importer, exporter and inspector
// plug-in calls, property editors and the controls' records.
#include <chrono>
#include <filesystem>

#include <godot/classes/check_box.hpp>
#include <godot/classes/color_picker_button.hpp>
#include <godot/classes/editor_file_system.hpp>
#include <godot/classes/editor_inspector.hpp>
#include <godot/classes/editor_interface.hpp>
#include <godot/classes/editor_plugin_registration.hpp>
#include <godot/classes/editor_property.hpp>
#include <godot/classes/editor_settings.hpp>
#include <godot/classes/editor_spin_slider.hpp>
#include <godot/classes/foldable_container.hpp>
#include <godot/classes/grid_container.hpp>
#include <godot/classes/h_box_container.hpp>
#include <godot/classes/label.hpp>
#include <godot/classes/margin_container.hpp>
#include <godot/classes/option_button.hpp>
#include <godot/classes/spin_box.hpp>
#include <godot/classes/sub_viewport.hpp>
#include <godot/classes/world3d.hpp>

#include "engine_test_classes.hpp"
#include "godot_test_support.hpp"
#include "in_process_classes.hpp"

using godot::Ref;
using godot_test::engine_object;

namespace
{
	// The tests drive objects through the godot:: bindings and check the effect on the engine
	// side, which engine_object() reaches from a binding object. The scene tree, the Recorder's
	// lists and the editor settings are shared and outlive a test, so a test has to undo what it
	// puts there.
	class GodotEditor : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(godot_test::in_process());
			// Several tests end by expecting an empty error log, so leftovers have to go first.
			standin::ErrorLog::clear();
		}

		// Looks a property up in the Recorder under the engine's object, so a test sees what
		// arrived there and not what the binding object believes it set.
		static standin::Variant	recorded(godot::Object *p_object, const char *p_name)
		{
			return standin::Recorder::property(engine_object<standin::Object>(p_object), p_name);
		}
	};
}

TEST_F(GodotEditor, AnEditorPluginAddsAndRemovesItsPluginsAsItEntersAndLeavesTheTree)
{
	standin::Window				*root = standin::SceneTree::get()->get_root();
	godot_test::QWTestEditorPlugin	*plugin = memnew(godot_test::QWTestEditorPlugin);
	// Entering the tree is what adds the exporter, the importer and the inspector plug-in, one of
	// each. Leaving it takes all three out again.
	root->add_child(engine_object<standin::Node>(plugin), false, 0);
	ASSERT_EQ(standin::Recorder::export_plugins().size(), 1u);
	EXPECT_EQ(standin::Recorder::export_plugins()[0], plugin->exporter->_get_owner());
	ASSERT_EQ(standin::Recorder::import_plugins().size(), 1u);
	EXPECT_FALSE(standin::Recorder::import_plugins()[0].first_priority);
	ASSERT_EQ(standin::Recorder::inspector_plugins().size(), 1u);
	// Only the id is kept. A Ref would hold the first exporter alive and hide whether the next
	// entry frees it.
	const uint64_t	first_exporter = plugin->exporter->get_instance_id();

	root->remove_child(engine_object<standin::Node>(plugin));
	EXPECT_TRUE(standin::Recorder::export_plugins().empty());
	EXPECT_TRUE(standin::Recorder::import_plugins().empty());
	EXPECT_TRUE(standin::Recorder::inspector_plugins().empty());
	EXPECT_TRUE(plugin->exporter.is_valid()) << "the plug-in keeps its references";

	// The second entry puts a new exporter in place of the first. The list has one entry again, so
	// the old one was not left beside it.
	root->add_child(engine_object<standin::Node>(plugin), false, 0);
	EXPECT_EQ(standin::Recorder::export_plugins().size(), 1u);
	EXPECT_FALSE(standin::ObjectDB::is_valid(first_exporter)) << "the replaced exporter is freed";
	// Deleted while still inside the tree, so the clean-up must also happen without a
	// remove_child() before it.
	memdelete(plugin);
	EXPECT_TRUE(standin::Recorder::export_plugins().empty());
	EXPECT_TRUE(godot_test::take_error_texts().empty());

	godot::EditorPlugins::add_by_type<godot_test::QWTestEditorPlugin>();
	EXPECT_EQ(standin::Recorder::editor_plugin_classes(), (std::vector<standin::StringName>{ "QWTestEditorPlugin" }));
	godot::EditorPlugins::remove_by_type<godot_test::QWTestEditorPlugin>();
	// QWInProcessPlain is no EditorPlugin, so this add is refused with an error. The list is empty
	// because the line before removed the one valid class.
	godot::EditorPlugins::add_by_type<godot_test::QWInProcessPlain>();
	EXPECT_TRUE(standin::Recorder::editor_plugin_classes().empty());
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "is not a registered EditorPlugin"));
}

TEST_F(GodotEditor, TheEditorInterfaceHasViewportsOfTheirOwnAndPerUserSettings)
{
	godot::EditorInterface	*editor = godot::EditorInterface::get_singleton();
	// Counted before a viewport is asked for, so that one added to the root as an ordinary child
	// would show in the later count.
	const int32_t			root_children = standin::SceneTree::get()->get_root()->get_child_count(false);
	godot::SubViewport		*viewport = editor->get_editor_viewport_3d();
	ASSERT_NE(viewport, nullptr);
	// Index 0 is the default, and asking again for the same index gives the same viewport. Another
	// index gives another one.
	EXPECT_EQ(editor->get_editor_viewport_3d(0), viewport);
	EXPECT_NE(editor->get_editor_viewport_3d(1), viewport);
	EXPECT_TRUE(viewport->is_inside_tree());
	EXPECT_EQ(standin::SceneTree::get()->get_root()->get_child_count(false), root_children) << "the editor's viewports are internal";
	EXPECT_TRUE(viewport->get_world_3d().is_valid());
	// The scenario stands for a 3D world in the renderer. Equal RIDs mean that the editor's
	// viewport and the root window show the same world.
	EXPECT_EQ(godot_test::standin_rid(viewport->get_world_3d()->get_scenario()), standin::SceneTree::get()->get_root()->get_world_3d()->get_scenario())
			<< "the edited scene's world, with a camera of its own";

	const Ref<godot::EditorSettings>	settings = editor->get_editor_settings();
	ASSERT_TRUE(settings.is_valid());
	// Holds only while nothing has left this setting behind; the clear() at the end of the test
	// keeps it true for a repeated run.
	EXPECT_FALSE(settings->has_setting("qwtest/allow"));
	// A missing setting reads as a nil Variant and logs an error.
	EXPECT_TRUE(settings->get_setting("qwtest/allow") == godot::Variant());
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "nonexistent editor setting"));
	settings->set_setting("qwtest/allow", true);
	// The settings are fetched again to show that the value belongs to the editor's shared object
	// and not just to the first reference.
	EXPECT_TRUE(bool(editor->get_editor_settings()->get_setting("qwtest/allow")));

	// A setting's hint and initial value, as the dialog lists them; an
	// initial value for a setting that does not exist is dropped.
	godot::Dictionary	info;
	info["name"] = "qwtest/allow";
	// Enum values are widened to int64_t, the type in which a Variant holds integers.
	info["type"] = int64_t(godot::Variant::BOOL);
	info["hint"] = int64_t(godot::PROPERTY_HINT_NONE);
	info["hint_string"] = "";
	settings->add_property_info(info);
	// The last argument says whether the current value is overwritten too. With false,
	// "qwtest/allow" keeps its true and only the initial value becomes false. The later call with
	// true turns the current value to false as well.
	settings->set_initial_value("qwtest/allow", false, false);
	// Even with the last argument true, the call does not create the setting.
	settings->set_initial_value("qwtest/missing", true, true);
	EXPECT_FALSE(settings->has_setting("qwtest/missing"));
	// An info without a name has no setting to attach to, so it is refused with an error and the
	// list below still holds a single entry.
	godot::Dictionary	nameless;
	nameless["type"] = int64_t(godot::Variant::INT);
	settings->add_property_info(nameless);
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "Property info is missing \"name\" field."));
	const std::vector<standin::Dictionary>	listed = engine_object<standin::EditorSettings>(settings.ptr())->property_list();
	ASSERT_EQ(listed.size(), 1u);
	EXPECT_EQ(listed[0].get("name").as<standin::String>().utf8(), "qwtest/allow");
	EXPECT_EQ(listed[0].get("type").as<int64_t>(), int64_t(standin::Variant::BOOL));
	EXPECT_FALSE(listed[0].get("initial_value").as<bool>());
	EXPECT_TRUE(bool(settings->get_setting("qwtest/allow")));
	settings->set_initial_value("qwtest/allow", false, true);
	EXPECT_FALSE(bool(settings->get_setting("qwtest/allow")));
	// These settings outlive the test, and the listed property info would otherwise still be there
	// for the next one.
	engine_object<standin::EditorSettings>(settings.ptr())->clear();
}

// The edited scene's unsaved mark, set through the bindings as a plug-in
// sets it: closing the scene then asks to save it, until a save that
// succeeds; a closed scene leaves the next one saved.
TEST_F(GodotEditor, ASceneMarkedUnsavedAsksToBeSavedUntilItIsSaved)
{
	standin::EditorInterface	*engine = standin::EditorInterface::get();
	// Starts from a closed scene, so that a mark left by an earlier test cannot count here.
	engine->close_scene();
	EXPECT_FALSE(engine->closing_asks_to_save());
	godot::EditorInterface::get_singleton()->mark_scene_as_unsaved();
	EXPECT_TRUE(engine->closing_asks_to_save());

	standin::Node	*root = standin::create<standin::Node>();
	const standin::Ref<standin::PackedScene>	scene(standin::create<standin::PackedScene>());
	// The empty path makes the save fail and return a code other than 0, the value for success.
	EXPECT_EQ(engine->save_scene(scene, root, standin::String()), 31) << "no path";
	EXPECT_TRUE(engine->closing_asks_to_save()) << "a failed save keeps the mark";
	// Drops whatever the failed save logged, so that the empty-log check at the end covers the
	// remaining steps alone.
	godot_test::take_error_texts();
	EXPECT_EQ(engine->save_scene(scene, root, "res://standin_unsaved.tscn"), 0);
	EXPECT_FALSE(engine->closing_asks_to_save());

	godot::EditorInterface::get_singleton()->mark_scene_as_unsaved();
	engine->close_scene();
	EXPECT_FALSE(engine->closing_asks_to_save());
	// The root never joined the scene tree, so nothing else frees it.
	standin::destroy(root);
	EXPECT_TRUE(godot_test::take_error_texts().empty());
}

// A scene whose node holds a list saved as a file of its own, whose arr
// holds a resource built into that file (mark 1). The editor's save of the
// scene writes no file of its own that nothing marked edited: not the list
// changed through its C++ setter. A property set through the engine's set()
// on the list, or on the resource built into it, marks it: the next save
// writes the list's file too, once, and the file holds what was set.
TEST_F(GodotEditor, TheEditorsSceneSaveWritesTheFilesOfTheirOwnThatWereEdited)
{
	godot_test::ResourceFolderScope	folder;
	const char	*kScene = "res://standin_edited.tscn";
	const char	*kList = "res://standin_edited_list.tres";
	standin::EditorInterface	*engine = standin::EditorInterface::get();
	godot::Ref<godot_test::QWTestSceneLocal>	mark;
	mark.instantiate();
	// A resource local to its scene is duplicated for each instance of that scene. Switched off,
	// the mark stays the one object that the list holds.
	mark->set_local_to_scene(false);
	mark->set_mark(1);
	godot::Ref<godot_test::QWTestArraysList>	list;
	list.instantiate();
	godot::Array	arr;
	arr.push_back(mark);
	list->set_arr(arr);
	// A plain pointer to the engine's side of list, whose reference keeps it alive through the
	// whole test.
	standin::Resource	*file = engine_object<standin::Resource>(list.ptr());
	ASSERT_EQ(standin::ResourceSaver::save(standin::Ref<standin::Resource>(file), kList), 0);
	// rfind() with position 0 works as a starts-with test. A resource built into a file has a path
	// made of the file's path, "::" and an id, so this shows that the mark got no file of its own.
	EXPECT_EQ(engine_object<standin::Resource>(mark.ptr())->get_path().utf8().rfind(std::string(kList) + "::", 0), 0u) << "built into the file";
	godot_test::QWTestNode	*node = memnew(godot_test::QWTestNode);
	node->set_payload(list);
	standin::Node	*root = engine_object<standin::Node>(node);
	const standin::Ref<standin::PackedScene>	scene(standin::create<standin::PackedScene>());
	// Forgets the save of the list above, so that the first saves() reports its own files alone.
	standin::Recorder::take_saved_files();

	// Saves the scene and returns the paths which that save wrote, in the order of writing. Taking
	// the record also empties it, so each call starts afresh and a file written once appears in
	// one result only.
	const auto	saves = [&]
	{
		EXPECT_EQ(engine->save_scene(scene, root, kScene), 0);
		std::vector<std::string>	paths;
		for (const standin::String &path : standin::Recorder::take_saved_files())
			paths.push_back(path.utf8());
		return paths;
	};
	// Reads a property back from the list's file. CACHE_MODE_IGNORE goes past the cached resource,
	// which would show the value in memory whether or not it had been written. A file that cannot
	// be loaded gives a nil Variant, which then fails the comparison.
	const auto	saved = [&](const char *p_property)
	{
		const standin::Ref<standin::Resource>	read = standin::ResourceLoader::get()->load(kList, "", standin::ResourceLoader::CACHE_MODE_IGNORE);
		return read.is_valid() ? read->get(standin::StringName(p_property)) : standin::Variant();
	};
	const std::vector<std::string>	onlyTheScene{ kScene };
	// The comparison depends on order: the list's file is written before the scene that refers to
	// it.
	const std::vector<std::string>	both{ kList, kScene };
	EXPECT_EQ(saves(), onlyTheScene) << "nothing edited";
	godot::PackedFloat32Array	values;
	values.push_back(2.5f);
	list->set_values(values);
	EXPECT_FALSE(file->is_edited());
	EXPECT_EQ(saves(), onlyTheScene) << "a C++ setter marks nothing";

	standin::PackedFloat32Array	set;
	set.push_back(4.0f);
	// Goes through the engine's set() and not the C++ setter, and this is the difference that
	// marks the file as edited. The 4.0 also replaces the 2.5 that was set before without a mark.
	file->set(standin::StringName("values"), standin::Variant(set));
	EXPECT_TRUE(file->is_edited());
	EXPECT_EQ(saves(), both);
	EXPECT_FALSE(file->is_edited()) << "saved";
	EXPECT_EQ(saved("values"), standin::Variant(set));
	EXPECT_EQ(saves(), onlyTheScene) << "saved once";

	engine_object<standin::Object>(mark.ptr())->set(standin::StringName("mark"), standin::Variant(int64_t(5)));
	// The edit marks the built-in resource and not the list that holds it. The list's file is
	// still due for writing, so the save has to look at the resources built into a file as well as
	// at the file's own mark.
	EXPECT_FALSE(file->is_edited());
	EXPECT_EQ(saves(), both) << "a resource built into it edited";
	const standin::Variant	held = saved("arr");
	const standin::Array	*read = held.get_if<standin::Array>();
	ASSERT_TRUE(read != nullptr && read->size() == 1);
	ASSERT_NE((*read)[0].get_object(), nullptr);
	// This object was read from the file and is not mark itself, so the 5 shows that the value
	// reached the disk.
	EXPECT_EQ((*read)[0].get_object()->get(standin::StringName("mark")), standin::Variant(int64_t(5)));
	EXPECT_EQ(saves(), onlyTheScene);
	memdelete(node);
	EXPECT_TRUE(godot_test::take_error_texts().empty());
}

TEST_F(GodotEditor, TheEditorCallsTheImportExportAndInspectorPlugins)
{
	godot_test::ResourceFolderScope	folder;
	folder.write("res://fx/source.qwtest", "baked");
	Ref<godot_test::QWTestImporter>	importer;
	importer.instantiate();
	standin::EditorImportPlugin	*import = engine_object<standin::EditorImportPlugin>(importer.ptr());
	EXPECT_EQ(import->importer_name(), standin::String("QWTestImporter"));
	EXPECT_EQ(import->visible_name(), standin::String()) << "the engine's default";
	EXPECT_DOUBLE_EQ(import->priority(), 2.5);
	EXPECT_EQ(import->recognized_extensions().size(), 1);
	const standin::Array	options = import->import_options("res://fx/source.qwtest", 0);
	ASSERT_EQ(options.size(), 1);
	EXPECT_EQ(options[0].as<standin::Dictionary>().get("name"), standin::Variant("gain"));
	EXPECT_EQ(import->import("res://fx/source.qwtest", "res://out", standin::Dictionary(), standin::Array(), standin::Array()), 0);
	EXPECT_EQ(folder.read("res://out.txt"), "baked");
	// A source that does not exist makes the import return an error code in place of 0.
	EXPECT_EQ(import->import("res://fx/missing.qwtest", "res://out", standin::Dictionary(), standin::Array(), standin::Array()), 7);

	Ref<godot_test::QWTestExporter>	exporter;
	exporter.instantiate();
	standin::EditorExportPlugin	*exports = engine_object<standin::EditorExportPlugin>(exporter.ptr());
	EXPECT_EQ(exports->name(), standin::String("QWTest"));
	// The result says whether the plug-in skipped the file. "a.skip" is skipped and adds nothing,
	// while "a.raw" is not skipped and makes the plug-in add a file under the same path.
	EXPECT_TRUE(exports->export_file("res://fx/a.skip", "", standin::PackedStringArray()));
	EXPECT_FALSE(exports->export_file("res://fx/a.raw", "", standin::PackedStringArray()));
	// Asked before any single resource, since the answer says whether the plug-in wants to
	// customise resources at all.
	EXPECT_TRUE(exports->begin_customize_resources(standin::PackedStringArray()));
	const standin::Ref<standin::Shader>	shader(standin::create<standin::Shader>());
	shader->set_path("res://fx/effect.qwb");
	// A null result means that the resource stays as it is. The plug-in still adds a file during
	// the call, which is the second entry below.
	EXPECT_TRUE(exports->customize_resource(shader, "res://fx/effect.qwb").is_null());
	EXPECT_EQ(exports->customization_configuration_hash(), 0);
	// The list keeps the order of the calls: "a.raw" from export_file(), then "effect.qwb" from
	// customize_resource().
	ASSERT_EQ(exports->added_files().size(), 2u);
	EXPECT_EQ(exports->added_files()[0].path, standin::String("res://fx/a.raw"));
	EXPECT_EQ(exports->added_files()[1].path, standin::String("res://fx/effect.qwb"));

	Ref<godot_test::QWTestInspector>	inspector;
	inspector.instantiate();
	standin::EditorInspectorPlugin	*inspects = engine_object<standin::EditorInspectorPlugin>(inspector.ptr());
	standin::Node3D		*node = standin::create<standin::Node3D>();
	EXPECT_TRUE(inspects->can_handle(node));
	EXPECT_FALSE(inspects->can_handle(shader.ptr()));
	inspects->parse_category(node, "Node3D");
	inspects->parse_category(node, "Node");
	// Two categories were parsed and one of them got a control.
	ASSERT_EQ(inspects->property_editors().size(), 1u);
	EXPECT_TRUE(inspects->property_editors()[0].add_to_end);
	// The id is taken while the label lives. After clear_property_editors(), which frees the
	// controls along with the list, the id can be checked without touching a dead pointer.
	const uint64_t	label = inspects->property_editors()[0].control;
	EXPECT_TRUE(standin::ObjectDB::get_instance(label)->is_class("Label"));
	inspects->clear_property_editors();
	EXPECT_FALSE(standin::ObjectDB::is_valid(label));
	standin::destroy(node);
	EXPECT_TRUE(godot_test::take_error_texts().empty());
}

// An import leaves "<source>.import" behind, which ResourceLoader follows.
// An export runs the plug-ins as the engine does: what _export_file adds is
// written at once, a skip leaves the file out; what _customize_resource adds
// is written with the next file's step (the last file's is lost); and a file
// the export cache holds unchanged is not customised again.
TEST_F(GodotEditor, AnExportRunsThePlugInsInTheEnginesOrderAndCachesCustomisedResources)
{
	godot_test::ResourceFolderScope	folder;
	standin::Window					*root = standin::SceneTree::get()->get_root();
	godot_test::QWTestEditorPlugin	*editor = memnew(godot_test::QWTestEditorPlugin);
	root->add_child(engine_object<standin::Node>(editor), false, 0);
	folder.write("res://fx/a.raw", "raw");
	folder.write("res://fx/b.skip", "skipped");
	folder.write("res://fx/notes.txt", "no resource");
	std::filesystem::create_directories(folder.path("res://.godot/imported"));
	const char	*imported = "res://.godot/imported/source.qwtest-0.txt";
	// Gives the loader a resource for these three paths, and with it the export has something to
	// customise. "notes.txt" gets none and appears in neither export below. The loader outlives
	// the test, so the paths are withdrawn again at the end.
	for (const char *path : { "res://fx/a.raw", "res://fx/b.skip", imported })
		standin::ResourceLoader::get()->provide(path, standin::Ref<standin::Resource>(standin::create<standin::Resource>()));
	standin::EditorImportPlugin	*import = engine_object<standin::EditorImportPlugin>(editor->importer.ptr());
	// Writes the source and imports it to a fixed target, so that a later call replaces the
	// imported file where it is.
	const auto	reimport = [&](const char *text)
	{
		folder.write("res://fx/source.qwtest", text);
		EXPECT_EQ(import->import("res://fx/source.qwtest", "res://.godot/imported/source.qwtest-0", standin::Dictionary(), standin::Array(), standin::Array()), 0);
	};
	reimport("baked");
	// The whole text is compared, so a change to any line of the layout fails here. source_md5
	// depends on the source's bytes, so a different text than "baked" needs a different value.
	EXPECT_EQ(folder.read("res://fx/source.qwtest.import"), "[remap]\n\nimporter=\"QWTestImporter\"\ntype=\"Resource\"\npath=\"res://.godot/imported/source.qwtest-0.txt\"\n"
			  "\n[deps]\n\nsource_file=\"res://fx/source.qwtest\"\ndest_files=[\"res://.godot/imported/source.qwtest-0.txt\"]\n"
			  "source_md5=\"08c56f81f9b8638c\"\n");
	EXPECT_EQ(standin::ResourceLoader::get()->get_resource_type("res://fx/source.qwtest"), standin::String("Resource"));
	// Comparing the pointers shows that loading the source path ends at the very resource provided
	// for the imported path.
	EXPECT_EQ(standin::ResourceLoader::get()->load("res://fx/source.qwtest", standin::String(), 0).ptr(),
			  standin::ResourceLoader::get()->load(imported, standin::String(), 0).ptr());

	// Runs an export and returns each file as a pair of path and bytes, in the order written. One
	// path can occur several times, so the result is a list and not a map.
	const auto	exported = []
	{
		std::vector<std::pair<std::string, std::string>>	files;
		for (const standin::EditorExport::File &file : standin::EditorExport::export_project("/tmp/game.pck"))
			files.emplace_back(file.path.utf8(), std::string(reinterpret_cast<const char*>(file.data.ptr()), size_t(file.data.size())));
		return files;
	};
	using Files = std::vector<std::pair<std::string, std::string>>;
	// The ".import" file is expected in the export just as it is on disk, right after the imported
	// file.
	const std::pair<std::string, std::string>	import_file = { "res://fx/source.qwtest.import", folder.read("res://fx/source.qwtest.import") };
	// The empty "a.raw" comes from _export_file, "raw" is the file itself, and the second empty
	// one comes from customising it, written during the next file's step. "b.skip" is left out.
	// The source then brings its imported file and its ".import", and what customising added for
	// it has no later step to be written in.
	EXPECT_EQ(exported(), (Files{ { "res://fx/a.raw", "" }, { "res://fx/a.raw", "raw" }, { "res://fx/a.raw", "" }, { imported, "baked" }, import_file }));
	const standin::EditorExportPlugin	*exports = engine_object<standin::EditorExportPlugin>(editor->exporter.ptr());
	// back() needs a list that is not empty, so this check is fatal.
	ASSERT_FALSE(exports->added_files().empty());
	EXPECT_EQ(exports->added_files().back().path, standin::String("res://fx/source.qwtest")) << "added for the last file, and lost";

	const size_t	before = exports->added_files().size();
	// The second empty "a.raw" is gone, because the cache holds that resource unchanged and it is
	// not customised. _export_file still runs and adds its one file, hence before + 1.
	EXPECT_EQ(exported(), (Files{ { "res://fx/a.raw", "" }, { "res://fx/a.raw", "raw" }, { imported, "baked" }, import_file }));
	EXPECT_EQ(exports->added_files().size(), before + 1) << "nothing customised again";
	// Two writes may share a time stamp: the changed file's is set apart.
	const std::string						source = folder.path("res://fx/source.qwtest");
	// Read before the source is rewritten, so that the new time can be set exactly one second
	// after the old one.
	const std::filesystem::file_time_type	written = std::filesystem::last_write_time(source);
	reimport("baked again");
	std::filesystem::last_write_time(source, written + std::chrono::seconds(1));
	exported();
	EXPECT_EQ(exports->added_files().back().path, standin::String("res://fx/source.qwtest")) << "a changed file is customised again";

	for (const char *path : { "res://fx/a.raw", "res://fx/b.skip", imported })
		standin::ResourceLoader::get()->withdraw(path);
	memdelete(editor);
	EXPECT_TRUE(godot_test::take_error_texts().empty());
}

// The editor's file system imports the sources an importer takes (the
// editor's plug-ins', the engine's scene importer's) whose bytes changed
// since their import, each again to where it went before, and tells its
// listeners; the editor does it when its window is focused again. A file
// no importer takes is left out, with an error.
TEST_F(GodotEditor, TheEditorFileSystemImportsChangedSourcesAgainAndSaysSo)
{
	godot_test::ResourceFolderScope	folder;
	godot_test::QWTestEditorPlugin	*editor = memnew(godot_test::QWTestEditorPlugin);
	standin::SceneTree::get()->get_root()->add_child(engine_object<standin::Node>(editor), false, 0);
	folder.write("res://fx/a.qwtest", "one");
	folder.write("res://fx/rock.fbx", "rock");
	folder.write("res://fx/notes.txt", "no importer");
	// The importer takes this extension, but the file lies in a folder whose name starts with a
	// dot. It must not show up among the imported paths.
	folder.write("res://.hidden/b.qwtest", "hidden");
	godot::EditorFileSystem	*files = godot::EditorInterface::get_singleton()->get_resource_filesystem();
	ASSERT_NE(files, nullptr);
	EXPECT_EQ(files, godot::EditorInterface::get_singleton()->get_resource_filesystem());
	godot_test::QWInProcessPlain	*changes = memnew(godot_test::QWInProcessPlain);
	godot_test::QWInProcessPlain	*reimports = memnew(godot_test::QWInProcessPlain);
	// filesystem_changed carries no argument, so the bound 1 is all that bump gets.
	// resources_reimported carries the paths, and two bound zeros bring collect to three
	// arguments. Both callables are kept, because disconnecting needs the same ones again.
	const godot::Callable	changed = godot::Callable(changes, "bump").bind(1);
	const godot::Callable	reimported = godot::Callable(reimports, "collect").bind(0, 0);
	files->connect("filesystem_changed", changed);
	files->connect("resources_reimported", reimported);
	using Paths = std::vector<std::string>;
	// Paths from the latest resources_reimported. collect keeps its arguments in seen with the
	// signal's own first, so index 0 is the path list. Before the first signal the result is
	// empty.
	const auto	seen = [&]
	{
		Paths	out;
		const godot::PackedStringArray	last = reimports->seen.is_empty() ? godot::PackedStringArray() : godot::PackedStringArray(reimports->seen[0]);
		for (int64_t i = 0; i < last.size(); ++i)
			out.push_back(last[i].utf8().get_data());
		return out;
	};

	// The hint is global, so it is on just for the focus event and goes back before anything else
	// runs.
	standin::Engine::set_editor_hint(true);
	standin::SceneTree::get()->application_focus_in();
	standin::Engine::set_editor_hint(false);
	// One signal covers the whole batch, although two sources were imported.
	EXPECT_EQ(changes->calls, 1);
	EXPECT_EQ(seen(), (Paths{ "res://fx/a.qwtest", "res://fx/rock.fbx" }));
	// Only the start of the name is checked, up to the dash. The full path is kept to show further
	// down that the second import goes to the same file.
	const standin::String	imported = standin::ResourceLoader::remapped("res://fx/a.qwtest");
	EXPECT_TRUE(imported.begins_with("res://.godot/imported/a.qwtest-")) << imported.utf8();
	EXPECT_EQ(folder.read(imported.utf8()), "one");
	EXPECT_EQ(standin::ResourceLoader::get()->get_resource_type("res://fx/rock.fbx"), standin::String("PackedScene"));

	standin::EditorFileSystem	*engine = engine_object<standin::EditorFileSystem>(files);
	engine->scan();
	EXPECT_EQ(changes->calls, 1) << "nothing changed, nothing said";
	folder.write("res://fx/a.qwtest", "two");
	engine->scan();
	EXPECT_EQ(changes->calls, 2);
	// "rock.fbx" still matches its last import, so the changed source is the only path reported.
	EXPECT_EQ(seen(), Paths{ "res://fx/a.qwtest" });
	EXPECT_EQ(standin::ResourceLoader::remapped("res://fx/a.qwtest"), imported) << "imported again where it went";
	EXPECT_EQ(folder.read(imported.utf8()), "two");

	godot::PackedStringArray	asked;
	asked.push_back("res://fx/notes.txt");
	asked.push_back("res://fx/rock.fbx");
	// Files named outright are imported whether or not they changed: "rock.fbx" has the same bytes
	// as before and is reported all the same.
	files->reimport_files(asked);
	EXPECT_EQ(seen(), Paths{ "res://fx/rock.fbx" });
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "No importer takes 'res://fx/notes.txt'"));

	// The file system object outlives this test, so its connections are cut before the listeners
	// they point to are freed.
	files->disconnect("filesystem_changed", changed);
	files->disconnect("resources_reimported", reimported);
	memdelete(changes);
	memdelete(reimports);
	memdelete(editor);
	EXPECT_TRUE(godot_test::take_error_texts().empty());
}

TEST_F(GodotEditor, PropertyEditorsRecordWhatTheyAreGivenAndSignalChanges)
{
	godot_test::QWInProcessPlain	*target = memnew(godot_test::QWInProcessPlain);
	// The editor is put into no inspector or tree, so the test owns it and frees it at the end.
	godot::EditorProperty	*editor = godot::EditorInspector::instantiate_property_editor(target, godot::Variant::FLOAT, "smoothing_factor",
			godot::PROPERTY_HINT_RANGE, "0, 1", godot::PROPERTY_USAGE_STORAGE);
	ASSERT_NE(editor, nullptr);
	editor->set_object_and_property(target, "smoothing_factor");
	editor->set_label("Smoothing Factor");
	editor->set_tooltip_text("Interpolate.\n");
	editor->set_selectable(false);
	// Two calls, which the engine side has to count as an update_count of 2.
	editor->update_property();
	editor->update_property();
	EXPECT_EQ(recorded(editor, "type"), standin::Variant(int64_t(godot::Variant::FLOAT)));
	EXPECT_EQ(recorded(editor, "hint"), standin::Variant(int64_t(godot::PROPERTY_HINT_RANGE)));
	EXPECT_EQ(recorded(editor, "hint_text"), standin::Variant("0, 1"));
	// PROPERTY_USAGE_STORAGE checked as its raw number, 2.
	EXPECT_EQ(recorded(editor, "usage"), standin::Variant(int64_t(2)));
	// The wide argument was left out of the call, so this is its default.
	EXPECT_EQ(recorded(editor, "wide"), standin::Variant(false));
	// The engine records its own object, so the comparison is with target's owner and not with the
	// binding's pointer.
	EXPECT_EQ(recorded(editor, "object").get_object(), target->_get_owner());
	EXPECT_EQ(recorded(editor, "property"), standin::Variant(standin::StringName("smoothing_factor")));
	EXPECT_EQ(recorded(editor, "label"), standin::Variant("Smoothing Factor"));
	EXPECT_EQ(recorded(editor, "tooltip_text"), standin::Variant("Interpolate.\n"));
	EXPECT_EQ(recorded(editor, "selectable"), standin::Variant(false));
	EXPECT_EQ(recorded(editor, "update_count"), standin::Variant(int64_t(2)));

	editor->connect("property_changed", godot::Callable(target, "collect_four"));
	// Emitted on the engine side and received through the binding's connection. The four arguments
	// are the property, its value, the field and whether the change is still going on, so the
	// value is found at index 1.
	engine_object<standin::Object>(editor)->emit_signal("property_changed",
			{ standin::Variant(standin::StringName("smoothing_factor")), standin::Variant(0.5), standin::Variant(standin::StringName()), standin::Variant(false) });
	ASSERT_EQ(target->seen.size(), 4);
	EXPECT_EQ(double(target->seen[1]), 0.5);
	memdelete(editor);
	memdelete(target);
	EXPECT_TRUE(godot_test::take_error_texts().empty());
}

TEST_F(GodotEditor, ControlsRecordTheirPropertiesRangesClampAndOptionListsSelect)
{
	godot::HBoxContainer		*row = memnew(godot::HBoxContainer);
	godot::Label				*label = memnew(godot::Label);
	godot::FoldableContainer	*section = memnew(godot::FoldableContainer);
	godot::GridContainer		*grid = memnew(godot::GridContainer);
	godot::MarginContainer		*margin = memnew(godot::MarginContainer);
	godot::CheckBox				*check = memnew(godot::CheckBox);
	godot::ColorPickerButton	*color = memnew(godot::ColorPickerButton);
	row->set_h_size_flags(godot::Control::SIZE_EXPAND_FILL);
	row->set_focus_mode(godot::Control::FOCUS_ACCESSIBILITY);
	row->set_visible(false);
	label->set_text("Unsupported");
	section->set_title("General");
	grid->set_columns(2);
	margin->add_theme_constant_override("margin_left", 2);
	check->set_pressed_no_signal(true);
	color->set_pick_color(godot::Color(1, 0, 0, 1));
	color->set_edit_alpha(false);
	// A control, the property name under which the engine records it, and the value expected
	// there.
	struct Case
	{
		godot::Object		*control;
		const char			*property;
		standin::Variant	value;
	};
	// Enum settings arrive as plain integers: SIZE_EXPAND_FILL is fill 1 + expand 2 = 3, and
	// FOCUS_ACCESSIBILITY is 3 as well. A theme constant override is found under the
	// "theme_override_constants/" prefix.
	const Case	kCases[] = {
		{ row, "h_size_flags", standin::Variant(int64_t(3)) },
		{ row, "focus_mode", standin::Variant(int64_t(3)) },
		{ row, "visible", standin::Variant(false) },
		{ label, "text", standin::Variant("Unsupported") },
		{ section, "title", standin::Variant("General") },
		{ grid, "columns", standin::Variant(int64_t(2)) },
		{ margin, "theme_override_constants/margin_left", standin::Variant(int64_t(2)) },
		{ check, "pressed", standin::Variant(true) },
		{ color, "color", standin::Variant(standin::Color{ 1, 0, 0, 1 }) },
		{ color, "edit_alpha", standin::Variant(false) },
	};
	for (const Case &c : kCases)
		EXPECT_EQ(recorded(c.control, c.property), c.value) << c.property;
	EXPECT_FALSE(row->is_visible());
	EXPECT_TRUE(label->is_visible());
	// From here on row owns label and section and frees them with itself, so the loop at the end
	// must not delete them again.
	row->add_child(label);
	row->add_child(section);
	EXPECT_EQ(row->get_child_count(), 2);

	// Ranges clamp and step their values, and say when they change.
	godot::SpinBox	*spin = memnew(godot::SpinBox);
	godot_test::QWInProcessPlain	*listener = memnew(godot_test::QWInProcessPlain);
	// collect takes three arguments. value_changed supplies one, and the two bound zeros fill the
	// rest.
	spin->connect("value_changed", godot::Callable(listener, "collect").bind(0, 0));
	spin->set_min(1);
	spin->set_max(10);
	spin->set_step(0.5);
	// With a step of 0.5, both 2.3 and 2.4 go to 2.5. The second call therefore leaves the value
	// as it was.
	spin->set_value(2.3);
	spin->set_value(2.4);
	const standin::Range	*range = engine_object<standin::Range>(spin);
	EXPECT_EQ(range->value(), 2.5);
	EXPECT_EQ(range->min(), 1.0);
	// Three entries are one call of collect: the value and the two bound zeros.
	ASSERT_EQ(listener->seen.size(), 3) << "signalled once: an unchanged value is not";
	EXPECT_EQ(double(listener->seen[0]), 2.5);
	godot::EditorSpinSlider	*slider = memnew(godot::EditorSpinSlider);
	slider->set_max(100);
	// 500 lies above the maximum of 100 and is clamped to it.
	slider->set_value(500);
	EXPECT_EQ(engine_object<standin::Range>(slider)->value(), 100);

	godot::OptionButton	*options = memnew(godot::OptionButton);
	options->add_item("(None)");
	EXPECT_EQ(options->get_selected(), 0) << "the first item is selected";
	EXPECT_EQ(options->get_item_id(0), 0) << "an id of -1 becomes the index";
	// -1 clears the selection. The item added next must leave it cleared, since an added item was
	// selected above only when the list was empty.
	options->select(-1);
	// An id that is given is kept apart from the position: this item has index 1 and id 2.
	options->add_item("QWCapture at index 2", 2);
	options->set_allow_reselect(true);
	EXPECT_EQ(options->get_selected(), -1);
	EXPECT_EQ(options->get_item_id(1), 2);
	EXPECT_EQ(options->get_item_text(1), godot::String("QWCapture at index 2"));
	EXPECT_EQ(recorded(options, "allow_reselect"), standin::Variant(true));
	// With the items gone, index 0 is out of bounds. Asking for its text gives an empty string and
	// logs the error checked next.
	options->clear();
	EXPECT_EQ(options->get_item_text(0), godot::String());
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "Index p_idx = 0 is out of bounds (0)."));

	for (godot::Node *node : std::initializer_list<godot::Node *>{ row, grid, margin, check, color, spin, slider, options })
		memdelete(node);
	// Goes after spin, whose value_changed connection still points to it.
	memdelete(listener);
}
