// The editor plug-ins: what exports carry, the editor plug-in node's
// registrations across tree entries, and the inspector plug-in's choices.
#include "qw_godot_runtime_test.h"
#include "qw_effect_fixture.h"

#include "core/qw_effect.h"
#include "internal/qw_project_settings.h"
#include "internal/editor/qw_editor_plugin.h"
#include "internal/editor/qw_emitter_properties_editor.h"
#include "scene/qw_emitter_3d.h"

#include <godot/core/class_db.hpp>
#include <godot/variant/utility_functions.hpp>

#include <gtest/gtest.h>

#include "standin/editor.hpp"
#include "standin/files.hpp"
#include "standin/recorder.hpp"
#include "standin/scene.hpp"

using namespace Flarewisp;

namespace
{
	constexpr const char	*kFixturePath = "res://fx/fire.qwb";

	standin::Object	*Engine(godot::Object *object) { return static_cast<standin::Object*>(object->_get_owner()); }

	class EditorPluginsTest : public QwGodotTest::CRuntimeTest
	{
	protected:
		static void	SetUpTestSuite()
		{
			CRuntimeTest::SetUpTestSuite();
			QwGodotTest::RegisterEditorClasses();
		}

		void	SetUp() override
		{
			// The host scope comes up before the base set-up and is kept for the whole test. If
			// the assertion fails, gtest skips the test body but still runs TearDown.
			m_Host = std::make_unique<QwGodotTest::CEffectHostScope>();
			ASSERT_TRUE(m_Host->Ok());
			CRuntimeTest::SetUp();
		}

		void	TearDown() override
		{
			// Project settings are one object shared by the tests, and the export test ends with
			// this one set to false. An empty Variant unsets it, so a later test starts from the
			// default.
			standin::ProjectSettings::get()->set_setting(QWExportPlugin::kRawExportSetting, standin::Variant());
			m_Host.reset();
		}

		// The raw files the export plug-in added, by path.
		static std::vector<std::string>	Added(const standin::EditorExportPlugin &plugin)
		{
			// The list is built from the start of the plug-in's record at each call, so it also
			// holds the files of earlier exports. Callers compare only what lies past a count they
			// took before.
			std::vector<std::string>	paths;
			for (const auto &file : plugin.added_files())
			{
				EXPECT_FALSE(file.remap) << file.path.utf8();
				paths.push_back(file.path.utf8());
			}
			return paths;
		}

		std::unique_ptr<QwGodotTest::CEffectHostScope>	m_Host;
	};
}

TEST_F(EditorPluginsTest, ExportsSkipMaterialsAndAtlasesAndCarryEffectDependenciesAndTheProjectFileRaw)
{
	m_Folder.Write(kFixturePath, [] { const auto b = QwGodotTest::BakedEffectFixture(1); return std::string(b.begin(), b.end()); }());
	m_Folder.Write("res://fx/textures/fire.png", "fire");
	m_Folder.Write("res://fx/sheet.qwat", "atlas");
	m_Folder.Write("res://fx/materials/qw_fire.qwma", "material");
	m_Folder.Write("res://fx/FlarewispProject.qwproj", "project");
	// The export takes the project file's path from the host's settings, so this has to be set
	// before export_begin.
	m_Host->m_Settings->m_ProjectFile = CString("res://fx/FlarewispProject.qwproj");

	godot::Ref<QWExportPlugin>	plugin;
	plugin.instantiate();
	standin::EditorExportPlugin	&engine = *static_cast<standin::EditorExportPlugin*>(Engine(plugin.ptr()));
	EXPECT_EQ(engine.name().utf8(), "Flarewisp");
	EXPECT_EQ(engine.customization_configuration_hash(), 0);

	// An unset setting must act like true. With either, only the project file is added; with false
	// the atlas is added as well, giving the .qwproj and then the .qwat. The material is added in
	// none of the cases.
	struct SCase { standin::Variant m_Setting; bool m_Raw; };
	for (const SCase &c : { SCase{ standin::Variant(), true }, SCase{ standin::Variant(true), true }, SCase{ standin::Variant(false), false } })
	{
		SCOPED_TRACE(c.m_Raw);
		standin::ProjectSettings::get()->set_setting(QWExportPlugin::kRawExportSetting, c.m_Setting);
		// The count is taken before export_begin, so that the project file falls inside the
		// compared range.
		const size_t	before = engine.added_files().size();
		engine.export_begin(standin::PackedStringArray(), false, "/tmp/game.pck", 0);
		EXPECT_FALSE(engine.begin_customize_resources(standin::PackedStringArray())) << "nothing is customised";
		// True means the plug-in skipped the file, false that the normal export goes on with it.
		// The atlas is skipped even when the setting is off, since it then goes in as a raw file
		// instead.
		EXPECT_TRUE(engine.export_file("res://fx/materials/qw_fire.qwma", "Resource", standin::PackedStringArray()));
		EXPECT_TRUE(engine.export_file("res://fx/sheet.qwat", "Resource", standin::PackedStringArray()));
		EXPECT_FALSE(engine.export_file("res://fx/textures/fire.png", "Texture2D", standin::PackedStringArray()));
		// The project file, whose settings the game applies, in any case.
		const std::vector<std::string>	added = Added(engine);
		std::vector<std::string>		expected = { "res://fx/FlarewispProject.qwproj" };
		if (!c.m_Raw)
			expected.push_back("res://fx/sheet.qwat");
		EXPECT_EQ(std::vector<std::string>(added.begin() + before, added.end()), expected);
	}

	// An effect brings its dependencies that open and stay in the project
	// (the climbing and the absolute ones never reach the export), unchanged,
	// from the export step of its file, on every export; a file shared by
	// two effects, or named twice, goes in once an export. One that does not
	// open (ash.png is not in the project) is left out, and said once an
	// export, as Godot says a file cannot be opened.
	standin::ProjectSettings::get()->set_setting(QWExportPlugin::kRawExportSetting, standin::Variant());
	// The copy has the same bytes, hence the same dependencies. The fixture names fire.png twice
	// and ash.png once, so the two effects make four mentions of the first and two of the second,
	// yet one added file and one error are expected.
	m_Folder.Write("res://fx/smoke.qwb", m_Folder.Read(kFixturePath));
	// The second pass shows that what was already added or reported is forgotten when a new export
	// begins; otherwise it would add nothing and report nothing.
	for (int exportCount = 0; exportCount < 2; ++exportCount)
	{
		SCOPED_TRACE(exportCount);
		engine.export_begin(standin::PackedStringArray(), false, "/tmp/game.pck", 0);
		// Here the count follows export_begin, which leaves the project file out of the range:
		// only what the effects' own export steps add is compared.
		const size_t	before = engine.added_files().size();
		EXPECT_FALSE(engine.export_file(kFixturePath, "QWEffect", standin::PackedStringArray()));
		EXPECT_FALSE(engine.export_file("res://fx/smoke.qwb", "QWEffect", standin::PackedStringArray()));
		const std::vector<std::string>	added = Added(engine);
		EXPECT_EQ(std::vector<std::string>(added.begin() + before, added.end()), (std::vector<std::string>{ "res://fx/textures/fire.png" }));
		EXPECT_EQ(std::string(reinterpret_cast<const char*>(engine.added_files().back().data.ptr()), 4), "fire");
		const std::vector<std::string>	errors = QwGodotTest::TakeFailures();
		EXPECT_EQ(QwGodotTest::CountContaining(errors, "ash.png"), 1u) << ::testing::PrintToString(errors);
		EXPECT_TRUE(QwGodotTest::Contains(errors, "add_raw_file|src/integration/internal/editor/qw_export_plugin|"));
		EXPECT_TRUE(QwGodotTest::Contains(errors, "Can't open file from path 'res://fx/textures/ash.png'; the effect's dependency is left out of the export."));
	}
	// With the setting off, none.
	standin::ProjectSettings::get()->set_setting(QWExportPlugin::kRawExportSetting, standin::Variant(false));
	engine.export_begin(standin::PackedStringArray(), false, "/tmp/game.pck", 0);
	const size_t	before = engine.added_files().size();
	EXPECT_FALSE(engine.export_file(kFixturePath, "QWEffect", standin::PackedStringArray()));
	EXPECT_EQ(engine.added_files().size(), before);

	// The export boundary's own check.
	struct SPath { const char *m_Path; bool m_Inside; };
	for (const SPath &p : { SPath{ "res://fx/a.png", true }, SPath{ "res://fx/../a.png", false }, SPath{ "res://../a.png", false },
							SPath{ "/etc/passwd", false }, SPath{ "user://a.png", false }, SPath{ "res://fx/..a.png", true } })
		EXPECT_EQ(QWExportPlugin::is_project_path(p.m_Path), p.m_Inside) << p.m_Path;
	QwGodotTest::TakeErrors();
}

// Entering the tree registers three new plug-ins, leaving takes them back in
// the same order and keeps them; re-entering frees the replaced ones. In the
// tree the node listens to the editor's file system once, and no longer
// once it left.
TEST_F(EditorPluginsTest, EditorPluginRegistersOneOfEachPerTreeEntry)
{
	QWEditorPlugin	*node = memnew(QWEditorPlugin);
	standin::Node	*root = standin::SceneTree::get()->get_root();
	std::vector<uint64_t>	first;
	// Counts the signal's connections whose target is this node, matched by instance id. A count,
	// rather than a yes or no, also catches a second connection made on re-entry.
	const auto	listens = [node](const char *signal)
	{
		size_t	count = 0;
		for (const standin::Object::Connection &c : standin::EditorInterface::get()->get_resource_filesystem()->get_signal_connections(signal))
			count += c.callable.get_object_id() == node->get_instance_id();
		return count;
	};
	for (int entry = 0; entry < 2; ++entry)
	{
		root->add_child(static_cast<standin::Node*>(Engine(node)), false, 0);
		ASSERT_EQ(standin::Recorder::export_plugins().size(), 1u);
		ASSERT_EQ(standin::Recorder::import_plugins().size(), 1u);
		ASSERT_EQ(standin::Recorder::inspector_plugins().size(), 1u);
		EXPECT_FALSE(standin::Recorder::import_plugins()[0].first_priority);
		EXPECT_EQ(standin::Recorder::export_plugins()[0], Engine(node->get_export_plugin().ptr()));
		EXPECT_EQ(standin::Recorder::import_plugins()[0].plugin, Engine(node->get_effect_importer().ptr()));
		EXPECT_EQ(standin::Recorder::inspector_plugins()[0], Engine(node->get_inspector_plugin().ptr()));
		// Ids are kept instead of references: a Ref held here would keep the plug-ins alive and
		// defeat the checks that they are freed.
		const std::vector<uint64_t>	ids = { node->get_export_plugin()->get_instance_id(), node->get_effect_importer()->get_instance_id(),
											node->get_inspector_plugin()->get_instance_id() };
		// On the first entry the list is empty and nothing is checked. On the second it holds the
		// three plug-ins of the first entry, which must be gone by now.
		for (uint64_t id : first)
			EXPECT_FALSE(godot::UtilityFunctions::is_instance_id_valid(id));
		EXPECT_EQ(listens("resources_reimported"), 1u);
		EXPECT_EQ(listens("filesystem_changed"), 1u);
		root->remove_child(static_cast<standin::Node*>(Engine(node)));
		EXPECT_EQ(listens("resources_reimported") + listens("filesystem_changed"), 0u);
		EXPECT_TRUE(standin::Recorder::export_plugins().empty());
		EXPECT_TRUE(standin::Recorder::import_plugins().empty());
		EXPECT_TRUE(standin::Recorder::inspector_plugins().empty());
		// Off the editor's lists, the plug-ins still live, because the node holds them until it
		// enters the tree again or is deleted.
		for (uint64_t id : ids)
			EXPECT_TRUE(godot::UtilityFunctions::is_instance_id_valid(id));
		first = ids;
	}
	// Removing the node from the tree did not free it, so the test does. The last three plug-ins
	// must go with it.
	godot::memdelete(node);
	for (uint64_t id : first)
		EXPECT_FALSE(godot::UtilityFunctions::is_instance_id_valid(id));
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// Only emitters are handled, and only their own category gets an editor.
TEST_F(EditorPluginsTest, InspectorPluginAddsOneEditorInTheEmitterCategory)
{
	godot::Ref<QWInspectorPlugin>	plugin;
	plugin.instantiate();
	standin::EditorInspectorPlugin	&engine = *static_cast<standin::EditorInspectorPlugin*>(Engine(plugin.ptr()));
	godot::QWEmitter3D	*emitter = memnew(godot::QWEmitter3D);
	godot::Node3D		*other = memnew(godot::Node3D);
	EXPECT_TRUE(engine.can_handle(Engine(emitter)));
	EXPECT_FALSE(engine.can_handle(Engine(other)));
	struct SCase { godot::Object *m_Object; const char *m_Category; size_t m_Editors; };
	// The recorded editors are not cleared between cases, so the expected numbers are running
	// totals: 0, 0, then 1. The case that adds an editor has to stay last.
	for (const SCase &c : { SCase{ emitter, "Node3D", 0u }, SCase{ other, "QWEmitter3D", 0u }, SCase{ emitter, "QWEmitter3D", 1u } })
	{
		engine.parse_category(Engine(c.m_Object), c.m_Category);
		EXPECT_EQ(engine.property_editors().size(), c.m_Editors) << c.m_Category;
	}
	const standin::EditorInspectorPlugin::PropertyEditor	&added = engine.property_editors()[0];
	// The editor is tied to no single property and carries no label, as it stands for the emitter
	// as a whole.
	EXPECT_TRUE(added.property.is_empty());
	EXPECT_TRUE(added.add_to_end);
	EXPECT_TRUE(added.label.is_empty());
	// The record keeps the control's instance id, so it is looked up first. The cast gives null if
	// the control is gone or is of another class.
	const QWEmitterPropertiesEditor	*editor = godot::Object::cast_to<QWEmitterPropertiesEditor>(godot::ObjectDB::get_instance(added.control));
	ASSERT_NE(editor, nullptr);
	EXPECT_EQ(editor->get_emitter(), emitter);
	// The recorded editor refers to the emitter, so the record is cleared while the emitter still
	// exists. Nodes are not reference counted, hence the two deletions by hand.
	engine.clear_property_editors();
	godot::memdelete(emitter);
	godot::memdelete(other);
	QwGodotTest::TakeErrors();
}
