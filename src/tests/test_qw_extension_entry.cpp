// The plug-in's entry into Godot against the stand-in, as Godot loading it
// would run it: the registration order per level with what is created in
// between, the class bindings, the manager node's integration, project
// settings and frame, and the termination.
#include "qw_effect_fixture.h"
#include "qw_godot_env.h"

#include "qw_manager.h"
#include "qw_plugin.h"
#include "core/qw_attribute_desc.h"
#include "core/qw_effect.h"
#include "core/qw_string_names.h"
#include "internal/qw_scene.h"

#include "kr_boot.h"

#include <godot/api.hpp>
#include <godot/classes/camera3d.hpp>
#include <godot/classes/engine.hpp>
#include <godot/classes/physics_direct_space_state3d.hpp>
#include <godot/classes/scene_tree.hpp>
#include <godot/classes/window.hpp>
#include <godot/variant/utility_functions.hpp>

#include <gtest/gtest.h>

#include "standin/class_db.hpp"
#include "standin/editor.hpp"
#include "standin/files.hpp"
#include "standin/message_queue.hpp"
#include "standin/physics.hpp"
#include "standin/recorder.hpp"
#include "standin/rendering.hpp"
#include "standin/resources.hpp"
#include "standin/scene.hpp"
#include "standin/threads.hpp"

using namespace Flarewisp;
using godot::QWAttributeDesc;
using godot::QWAttributeSamplerDesc;
using godot::QWEffect;
using godot::ResourceFormatLoaderQWEffect;

namespace
{
	// The names are compared in order with what the plug-in registered, so adding, removing or
	// moving a registration there means the same change here.
	const std::vector<std::string>	kSceneClasses =
	{
		"QWAttributeSampler", "QWAttributeSamplerShape", "QWAttributeSamplerImage", "QWAttributeSamplerAudio",
		"QWAudioEffectCapture", "QWAudioEffectCaptureInstance", "QWAttributeList", "QWAttributeDesc",
		"QWAttributeSamplerDesc", "QWEmitter3D", "ResourceFormatLoaderQWEffect", "QWEffect", "QWManager",
	};
	// Expected directly after the scene classes when the editor hint is on. Without the hint only
	// the first name is expected, so the importer has to stay at the front.
	const std::vector<std::string>	kEditorClasses = { "QWEffectImporter", "QWExportPlugin", "QWInspectorPlugin", "QWEditorPlugin", "QWEmitterPropertiesEditor" };

	// The first list is taken by value, so the shared constant passed in stays unchanged for the
	// next case.
	std::vector<std::string>	_Concat(std::vector<std::string> a, const std::vector<std::string> &b)
	{
		a.insert(a.end(), b.begin(), b.end());
		return a;
	}

	// There is no null check on the way: the engine must already run a SceneTree as its main loop,
	// or the cast yields null and get_root() is called on it.
	godot::Window	*_Root()
	{
		return godot::Object::cast_to<godot::SceneTree>(godot::Engine::get_singleton()->get_main_loop())->get_root();
	}

	standin::Object	*_Engine(godot::Object *object) { return static_cast<standin::Object*>(object->_get_owner()); }

	// Looks only at the loader registered last and gives an empty string if there is none or its
	// reference is null. Tests compare the name while the plug-in is loaded and again after it has
	// left.
	std::string	_LastLoaderClass()
	{
		const auto	loaders = standin::ResourceLoader::get()->format_loaders();
		return loaders.empty() || loaders.back().is_null() ? std::string() : loaders.back()->get_class_name().utf8();
	}

	// Counts requests by the thread that made them, not by the one that runs them, so a render
	// done on a separate thread still counts. The total grows until the recorder is cleared, hence
	// the running values 0, 1, 1, 2 in the frame test.
	size_t	_RenderRequests()
	{
		size_t	count = 0;
		for (const standin::ServerCall &call : standin::Recorder::server_calls())
			count += call.method == "call_on_render_thread" && call.thread == standin::Threads::main_thread_id();
		return count;
	}

	// Each test starts with Godot entered and the plug-in not loaded; the body decides how to
	// enter. SetUp and TearDown both check that no runtime library is left started, so a leak
	// shows up in the test that caused it.
	class EntryTest : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(QwGodotTest::EnterGodot());
			QwGodotTest::UnregisterFixtureClasses();
			ASSERT_FALSE(QwGodotTest::AnyLibraryStarted());
			// A source pack setting that already exists is kept by the plug-in's start, so values
			// from an earlier test would change what this one sees.
			standin::ProjectSettings::get()->clear();
			// A project with its source pack (an editor build reads it at start).
			m_Folder.Write("res://fx/FlarewispProject.qwproj", "Version = 2.0.0.1;\nCProjectSettings\t$00000001\n{\n\tGeneral = \"$00000002\";\n}\n"
				"CProjectSettingsGeneral\t$00000002\n{\n\tRootDir = \"Assets\";\n}\n");
			m_Folder.Write("res://fx/Assets/keep", "");
			// Has to be stored before Enter, because the plug-in reads it while starting.
			standin::ProjectSettings::get()->set_setting("flarewisp/editor/source_pack", "res://fx/FlarewispProject.qwproj");
			QwGodotTest::TakeErrors();
		}

		void	TearDown() override
		{
			// A test that already left must not leave twice, while one stopped halfway by a fatal
			// assertion still has to be unloaded here.
			if (m_Entered)
				Leave();
			// A deferred call still queued for a manager that was deleted first
			// is the engine's to drop.
			standin::MessageQueue::flush();
			QwGodotTest::TakeErrors();
			standin::ProjectSettings::get()->clear();
			EXPECT_FALSE(QwGodotTest::AnyLibraryStarted());
		}

		// A failed assertion in here returns from this helper only and the calling test runs on.
		// The manager is looked up by its engine singleton name, so m_Manager is null when the
		// plug-in's start failed and no such name was registered.
		void	Enter(bool editorLevel, bool editorHint)
		{
			ASSERT_TRUE(QwGodotTest::EnterPlugin(editorLevel, editorHint));
			m_Entered = true;
			m_Manager = godot::Object::cast_to<QWManager>(godot::Engine::get_singleton()->get_singleton("QWManager"));
		}

		// m_Manager is not reset, so it must not be followed after this call. Anything still
		// needed from the manager, such as its instance id, has to be read before.
		void	Leave()
		{
			QwGodotTest::LeavePlugin();
			m_Entered = false;
		}

		// Enters outside the editor and lets the manager join the tree.
		void	EnterAndJoin()
		{
			Enter(false, false);
			ASSERT_NE(m_Manager, nullptr);
			// A count of exactly one shows that joining the tree is the only call the plug-in
			// deferred.
			EXPECT_EQ(standin::MessageQueue::flush(), 1u);
			ASSERT_TRUE(m_Manager->is_inside_tree());
		}

		// The basis is the identity, so only the origin shows in the view's matrix: (1, 2, 3) is
		// expected there as the row (1, 2, 3, 1). The caller deletes the camera.
		godot::Camera3D	*AddCamera(godot::Node *parent, const godot::Vector3 &origin)
		{
			godot::Camera3D	*camera = memnew(godot::Camera3D);
			parent->add_child(camera);
			standin::Camera3D	*engine = static_cast<standin::Camera3D*>(_Engine(camera));
			engine->set_transform(standin::Transform3D{ standin::Basis{ { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } }, standin::Vector3{ origin.x, origin.y, origin.z } });
			engine->make_current();
			return camera;
		}

		QwGodotTest::CResourceFolder	m_Folder;
		QWManager						*m_Manager = nullptr;
		bool							m_Entered = false;
	};
}

TEST_F(EntryTest, SceneLevelRegistersInOrderAndTheManagerJoinsTheRootOneCallLater)
{
	// A child that is already there makes the index checks below meaningful: the manager has to go
	// in front of it, which merely appending would not do.
	godot::Node	*first = memnew(godot::Node);
	_Root()->add_child(first);
	// The project's own pack stays; the stored root is the computed one at every start.
	standin::ProjectSettings::get()->set_setting("flarewisp/internal/source_pack_root", "res://stale");

	Enter(false, false);
	EXPECT_EQ(QwGodotTest::PluginClasses(), kSceneClasses);
	EXPECT_EQ(_LastLoaderClass(), "ResourceFormatLoaderQWEffect");
	EXPECT_EQ(QWStringNames::get_singleton()->changed, godot::StringName("changed"));
	EXPECT_TRUE(QWPlugin::get_singleton()->is_running());
	ASSERT_NE(m_Manager, nullptr);
	EXPECT_FALSE(m_Manager->is_inside_tree());
	// This is the largest 32-bit signed value. Godot processes lower priorities first, so the
	// manager's frame comes after that of nodes with a lower priority.
	EXPECT_EQ(static_cast<standin::Node*>(_Engine(m_Manager))->get_process_priority(), 2147483647);
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());

	// The four settings, in registration order.
	struct SSetting
	{
		const char		*m_Name;
		int64_t			m_Type;
		int64_t			m_Hint;
		const char		*m_HintString;
		standin::Variant	m_Initial;
		bool			m_Restart;
		bool			m_Internal;
	};
	// Rows of type 4 start with text and rows of type 1 with a boolean. Name, type, hint and hint
	// string go into the property info; the last two flags are kept on the setting's record
	// itself.
	const SSetting	settings[] =
	{
		{ "flarewisp/editor/source_pack", 4, 13, "*.qwproj", "res://", true, false },
		{ "flarewisp/editor/debug_baked_effects", 1, 0, "", false, true, false },
		{ "flarewisp/export/raw_export_dependencies", 1, 0, "", true, false, false },
		{ "flarewisp/internal/source_pack_root", 4, 0, "", "", false, true },
	};
	for (const SSetting &s : settings)
	{
		SCOPED_TRACE(s.m_Name);
		const auto	record = standin::ProjectSettings::get()->record(s.m_Name);
		ASSERT_TRUE(record);
		EXPECT_TRUE(record->has_value);
		EXPECT_TRUE(record->has_initial_value);
		EXPECT_EQ(record->initial_value, s.m_Initial);
		EXPECT_EQ(record->restart_if_changed, s.m_Restart);
		EXPECT_EQ(record->internal, s.m_Internal);
		EXPECT_TRUE(record->basic);
		ASSERT_TRUE(record->has_property_info);
		// Exactly the four keys read below; one more key in the dictionary would fail here.
		EXPECT_EQ(record->property_info.size(), 4);
		EXPECT_EQ(record->property_info.get("name").stringify().utf8(), s.m_Name);
		EXPECT_EQ(record->property_info.get("type").as<int64_t>(), s.m_Type);
		EXPECT_EQ(record->property_info.get("hint").as<int64_t>(), s.m_Hint);
		EXPECT_EQ(record->property_info.get("hint_string").stringify().utf8(), s.m_HintString);
	}
	EXPECT_EQ(standin::ProjectSettings::get()->get_setting("flarewisp/editor/source_pack", standin::Variant()).stringify().utf8(), "res://fx/FlarewispProject.qwproj");
	EXPECT_EQ(standin::ProjectSettings::get()->get_setting("flarewisp/internal/source_pack_root", standin::Variant()).stringify().utf8(), "res://fx/Assets");

	// One deferred call later: the root's first child, processing, with the root world's physics.
	EXPECT_EQ(standin::MessageQueue::flush(), 1u);
	EXPECT_TRUE(m_Manager->is_inside_tree());
	EXPECT_EQ(_Root()->get_child(0), m_Manager);
	EXPECT_EQ(_Root()->get_child(1), first);
	EXPECT_TRUE(static_cast<standin::Node*>(_Engine(m_Manager))->is_processing());
	ASSERT_NE(QWPlugin::get_scene()->PhysicsSpace(), nullptr);
	EXPECT_EQ(_Engine(QWPlugin::get_scene()->PhysicsSpace()), static_cast<standin::Object*>(standin::SceneTree::get()->get_root()->get_world_3d()->get_direct_space_state()));
	EXPECT_EQ(QWManager::singleton, m_Manager);

	// Taken while the manager is alive. After leaving, the id can still be asked about, whereas
	// the pointer can't be used.
	const uint64_t	managerId = m_Manager->get_instance_id();
	Leave();
	EXPECT_TRUE(QwGodotTest::PluginClasses().empty());
	EXPECT_NE(_LastLoaderClass(), "ResourceFormatLoaderQWEffect");
	EXPECT_FALSE(godot::UtilityFunctions::is_instance_id_valid(managerId));
	EXPECT_EQ(QWManager::singleton, nullptr);
	EXPECT_EQ(standin::ClassDB::get_singleton("QWManager"), nullptr);
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
	godot::memdelete(first);
}

TEST_F(EntryTest, EditorLevelRegistersTheEditorClassesInsideTheEditorOnly)
{
	struct SCase
	{
		bool						m_EditorHint;
		std::vector<std::string>	m_Classes;
		int32_t						m_ManagerChildren;
	};
	// With the hint the list holds 13 + 5 = 18 classes and the manager has the editor plug-in as a
	// child. The editor level without the hint gives 13 + 1 = 14 classes and no child.
	const SCase	cases[] =
	{
		{ true, _Concat(kSceneClasses, kEditorClasses), 1 },
		{ false, _Concat(kSceneClasses, { "QWEffectImporter" }), 0 },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_EditorHint);
		Enter(true, c.m_EditorHint);
		EXPECT_EQ(QwGodotTest::PluginClasses(), c.m_Classes);
		ASSERT_NE(m_Manager, nullptr);
		EXPECT_EQ(m_Manager->get_child_count(), c.m_ManagerChildren);
		if (c.m_ManagerChildren == 1)
		{
			EXPECT_EQ(m_Manager->get_child(0)->get_class(), "QWEditorPlugin");
		}
		// In the editor and outside it alike, the manager joins one deferred call later.
		EXPECT_EQ(standin::MessageQueue::flush(), 1u);
		EXPECT_EQ(_Root()->get_child(0), m_Manager);
		// Leaving inside the loop lets the second case start from an empty class list, and shows
		// that the plug-in can be entered again in the same process.
		Leave();
		EXPECT_TRUE(QwGodotTest::PluginClasses().empty());
		EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
	}
}

TEST_F(EntryTest, BindingsOfTheClasses)
{
	// Unloaded before the manager's deferred call ever ran.
	Enter(true, true);
	for (const std::string &name : QwGodotTest::PluginClasses())
	{
		SCOPED_TRACE(name);
		const standin::ClassInfo	*info = standin::ClassDB::find(name.c_str());
		ASSERT_NE(info, nullptr);
		EXPECT_FALSE(info->is_virtual);
		EXPECT_FALSE(info->is_abstract);
		EXPECT_TRUE(info->is_exposed);
		EXPECT_FALSE(info->is_runtime);
		EXPECT_EQ(info->extension.icon_path, nullptr);
		EXPECT_EQ(info->extension.reference_func, nullptr);
		EXPECT_EQ(info->extension.unreference_func, nullptr);
		EXPECT_EQ(info->extension.get_virtual_call_data_func, nullptr);
		EXPECT_EQ(info->extension.call_virtual_with_data_func, nullptr);
		// rfind from position 0 is a prefix test. After the two exclusions it is true for the
		// Shape, Image and Audio samplers, which must have no property list callback; every other
		// class must have one.
		const bool	sampler = name.rfind("QWAttributeSampler", 0) == 0 && name != "QWAttributeSampler" && name != "QWAttributeSamplerDesc";
		EXPECT_EQ(info->extension.get_property_list_func == nullptr, sampler);
	}

	// Virtual methods by name and the engine's hash.
	struct SVirtual
	{
		const char	*m_Class;
		const char	*m_Method;
		uint32_t	m_Hash;
		bool		m_Found;
	};
	namespace api = godot::api;
	// The third row flips the lowest bit of a valid hash, so a lookup that went by the name alone
	// would wrongly find the method. The last two use correct hashes for methods the class is
	// expected not to offer.
	const SVirtual	virtuals[] =
	{
		{ "QWManager", "_process", api::Node::_process::kHash, true },
		{ "QWManager", "_exit_tree", api::Node::_exit_tree::kHash, true },
		{ "QWManager", "_process", api::Node::_process::kHash ^ 1u, false },
		{ "QWManager", "_physics_process", api::Node::_physics_process::kHash, false },
		{ "QWEmitter3D", "_process", api::Node::_process::kHash, false },
	};
	for (const SVirtual &v : virtuals)
	{
		SCOPED_TRACE(std::string(v.m_Class) + "::" + v.m_Method);
		const standin::ClassInfo	*info = standin::ClassDB::find(v.m_Class);
		ASSERT_NE(info, nullptr);
		const godot::StringName		method(v.m_Method);
		EXPECT_EQ(info->extension.get_virtual_func(info->extension.class_userdata, method._native_ptr(), v.m_Hash) != nullptr, v.m_Found);
	}

	// Reloading the library while the editor runs: a new plug-in object over the same engine object.
	{
		// This pointer is not used once the instance has been recreated. The new object is found
		// through the engine's instance id, and that one is deleted.
		QWEffect				*effect = memnew(QWEffect);
		standin::Object			*engine = _Engine(effect);
		ASSERT_TRUE(engine->recreate_extension_instance());
		godot::Object	*wrapper = godot::ObjectDB::get_instance(engine->get_instance_id());
		ASSERT_NE(wrapper, nullptr);
		EXPECT_EQ(wrapper->_get_owner(), static_cast<GDExtensionObjectPtr>(engine));
		// The engine keeps an untyped pointer, so the wrapper is first cast to its Wrapped base to
		// compare the same address.
		EXPECT_EQ(static_cast<void*>(static_cast<godot::Wrapped*>(wrapper)), engine->get_extension_instance());
		EXPECT_EQ(wrapper->get_class(), "QWEffect");
		godot::memdelete(wrapper);
	}

	// No dynamic properties, and the engine's text for an unnamed node.
	QWManager	*second = memnew(QWManager);
	second->set("not_bound", 5);
	EXPECT_EQ(second->get("not_bound").get_type(), godot::Variant::NIL);
	EXPECT_EQ(second->to_string(), godot::String("<QWManager#") + godot::String::num_int64(int64_t(second->get_instance_id())) + ">");
	// Drops what the access to the unknown property may have reported. Deleting an extra manager
	// reports an error as well, which the frame test checks, so the errors are taken once more
	// after it.
	QwGodotTest::TakeErrors();
	godot::memdelete(second);
	QwGodotTest::TakeErrors();
}

TEST_F(EntryTest, EachFrameUpdatesRendersOnTheRenderThreadAndSkipsWithoutCamera)
{
	EnterAndJoin();
	// Cleared after the join, so the counts below cover only the frames stepped in this test.
	standin::Recorder::clear_server_calls();

	// No camera: nothing at all.
	standin::SceneTree::get()->step(1.0 / 60.0);
	EXPECT_EQ(_RenderRequests(), 0u);
	EXPECT_EQ(QWPlugin::get_scene()->SceneViews()[0].m_CameraToWorld[3], CFloat4(0, 0, 0, 1));
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());

	godot::Camera3D	*camera = AddCamera(_Root(), godot::Vector3(1, 2, 3));
	standin::SceneTree::get()->step(1.0 / 60.0);
	EXPECT_EQ(_RenderRequests(), 1u);
	EXPECT_EQ(QWPlugin::get_scene()->SceneViews()[0].m_CameraToWorld[3], CFloat4(1, 2, 3, 1));
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());

	// A viewport without a world: the frame stops on the main thread,
	// before the update, where the world is taken for the render.
	standin::Viewport		*root = standin::SceneTree::get()->get_root();
	// Kept so that it can be put back right after the one frame without it; the later frames need
	// a world to render.
	const auto				world = root->get_world_3d();
	root->set_world_3d(standin::Ref<standin::World3D>());
	standin::SceneTree::get()->step(1.0 / 60.0);
	root->set_world_3d(world);
	// Still the one request of the frame before, so this frame asked for no render.
	EXPECT_EQ(_RenderRequests(), 1u);
	EXPECT_EQ(QwGodotTest::CountContaining(QwGodotTest::TakeErrors(), "Condition \"world3d.is_null()\" is true."), 1u);

	// Under a separate render thread the render runs there, on the scenario
	// the main thread took, and asks no node of anything.
	{
		QwGodotTest::CSeparateRenderThread	separate;
		standin::SceneTree::get()->step(1.0 / 60.0);
		EXPECT_EQ(_RenderRequests(), 2u);
		// When the step returns, the requested render is no longer waiting in the queue.
		EXPECT_EQ(standin::RenderingServer::get()->pending_render_calls(), 0u);
	}
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
	godot::memdelete(camera);

	// A second manager never integrated does nothing, and reports itself when it goes.
	QWManager	*second = memnew(QWManager);
	// Called directly, as this manager is in no tree. The checks below show that it requests no
	// render and that its exit doesn't stop the plug-in, which still belongs to the first manager.
	second->_process(0.016);
	second->_exit_tree();
	EXPECT_EQ(_RenderRequests(), 2u);
	EXPECT_TRUE(QWPlugin::get_singleton()->is_running());
	godot::memdelete(second);
	EXPECT_EQ(QwGodotTest::CountContaining(QwGodotTest::TakeErrors(), "More than 1 FlarewispManager instance was created"), 1u);
	EXPECT_EQ(QWManager::singleton, m_Manager);
}

TEST_F(EntryTest, InTheEditorTheCameraIsTheEditorViewportsOne)
{
	Enter(true, true);
	EXPECT_EQ(standin::MessageQueue::flush(), 1u);
	// A decoy: if the root's camera were used in the editor, the view would hold (7, 7, 7, 1)
	// instead of the (1, 2, 3, 1) expected below.
	godot::Camera3D	*game = AddCamera(_Root(), godot::Vector3(7, 7, 7));
	standin::SubViewport	*editorViewport = standin::EditorInterface::get()->get_editor_viewport_3d(0);
	godot::Node		*viewport = godot::Object::cast_to<godot::Node>(godot::ObjectDB::get_instance(editorViewport->get_instance_id()));
	godot::Camera3D	*editor = AddCamera(viewport, godot::Vector3(1, 2, 3));
	standin::SceneTree::get()->step(1.0 / 60.0);
	EXPECT_EQ(QWPlugin::get_scene()->SceneViews()[0].m_CameraToWorld[3], CFloat4(1, 2, 3, 1));
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
	godot::memdelete(editor);
	godot::memdelete(game);
}

TEST_F(EntryTest, UnloadingAfterTheTreeFreedTheManager)
{
	EnterAndJoin();
	godot::memdelete(m_Manager);	// the tree ending first: leaves the tree, shuts the plug-in's objects down
	EXPECT_EQ(QWPlugin::get_scene(), nullptr);
	EXPECT_EQ(standin::ClassDB::get_singleton("QWManager"), nullptr);
	// The manager is already gone, but the loader and the classes are still registered. Leaving
	// has to remove them without touching the manager and without reporting a failure.
	Leave();
	EXPECT_NE(_LastLoaderClass(), "ResourceFormatLoaderQWEffect");
	EXPECT_TRUE(QwGodotTest::PluginClasses().empty());
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

TEST_F(EntryTest, AFailedStartLeavesTheClassesAndTheLoader)
{
	// The runtime's libraries refuse a second start (which then shuts them all down).
	ASSERT_TRUE(QwGodotTest::StartRuntime());
	Enter(false, false);
	// Kept in a variable because taking the failures empties the list; the check after leaving
	// then sees only what the termination reports.
	const std::vector<std::string>	errors = QwGodotTest::TakeFailures();
	EXPECT_EQ(QwGodotTest::CountContaining(errors, "Condition \"!launched_flarewisp\" is true. Returning: false|Couldn't startup Flarewisp."), 1u);
	EXPECT_EQ(QwGodotTest::PluginClasses(), kSceneClasses);
	EXPECT_EQ(_LastLoaderClass(), "ResourceFormatLoaderQWEffect");
	// The manager answers to no name, registers no setting and never joins the tree.
	EXPECT_EQ(m_Manager, nullptr);
	// The export setting is asked for because SetUp stores source_pack itself, so that one would
	// say nothing about registration.
	EXPECT_FALSE(standin::ProjectSettings::get()->record("flarewisp/export/raw_export_dependencies"));
	EXPECT_EQ(standin::MessageQueue::flush(), 0u);
	// A failed start still has to be left, or its classes and loader would stay registered for the
	// next test.
	Leave();
	EXPECT_TRUE(QwGodotTest::PluginClasses().empty());
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}
