// The editor baker and the effect importer: a ".qwfx" of the pack baked
// through the cookery into the ".qwb" Godot imports, the preparation of the
// cookery, the bake-command setting, refusals and concurrent imports.
#include "qw_godot_runtime_test.h"
#include "qw_effect_fixture.h"

#include "core/qw_effect.h"
#include "core/qw_effect_host.h"
#include "internal/qw_project_settings.h"
#include "internal/editor/qw_baker.h"
#include "internal/editor/qw_editor_plugin.h"
#include "internal/editor/qw_effect_importer.h"

#include "RivudIrede_BakeConfig_Particle.h"
#include "hbo_file.h"
#include "hbo_module.h"
#include "kr_mem.h"
#include "ps_effect_instance.h"

#include <godot/classes/editor_interface.hpp>
#include <godot/classes/editor_settings.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "standin/editor.hpp"
#include "standin/scene.hpp"

using namespace Flarewisp;

namespace
{
	std::string	Bytes(const std::vector<u8> &bytes) { return std::string(bytes.begin(), bytes.end()); }

	class EditorBakeTest : public QwGodotTest::CRuntimeTest
	{
	protected:
		static void	SetUpTestSuite()
		{
			CRuntimeTest::SetUpTestSuite();
			QwGodotTest::RegisterEffectClasses();
			s_Source = new std::string(Bytes(QwGodotTest::EffectSourceFixture()));
		}
		static void	TearDownTestSuite()
		{
			delete s_Source;
			s_Source = nullptr;
			CRuntimeTest::TearDownTestSuite();
		}

		void	SetUp() override
		{
			ASSERT_FALSE(s_Source->empty());
			m_Host = std::make_unique<QwGodotTest::CEffectHostScope>();
			ASSERT_TRUE(m_Host->Ok());
			CRuntimeTest::SetUp();
			// Godot's import folder, there before any import.
			std::filesystem::create_directories(m_Folder.Path("res://.godot/imported"));
			m_Baker = Mem::New<QWBaker>();
			ASSERT_NE(m_Baker, nullptr);
			QwGodotTest::TakePrinted();
			SetAllowCommands(godot::Variant());
		}

		void	TearDown() override
		{
			Mem::Delete(m_Baker);
			m_Host.reset();
			SetAllowCommands(godot::Variant());
		}

		static void	SetAllowCommands(const godot::Variant &value)
		{
			godot::Ref<godot::EditorSettings>	settings = godot::EditorInterface::get_singleton()->get_editor_settings();
			settings->set_setting(QWBaker::kAllowBakeCommandsSetting, value);
		}

		godot::Error	Import(const char *source, const char *savePath)
		{
			return QWEffectImporter::import_effect(m_Baker, source, savePath, "qwb");
		}

		// Everything Godot printed or reported since the last call.
		static std::vector<std::string>	Output()
		{
			std::vector<std::string>	all = QwGodotTest::TakePrinted();
			for (std::string &e : QwGodotTest::TakeErrors())
				all.push_back(e);
			return all;
		}

		static inline std::string	*s_Source = nullptr;
		std::unique_ptr<QwGodotTest::CEffectHostScope>	m_Host;
		QWBaker											*m_Baker = nullptr;
	};

	template<typename T>
	const T	&Field(const CBaseObject &object, const char *name)
	{
		static const T	none{};
		const u32	index = object.FindFieldIndex(CStringView(name));
		EXPECT_NE(index, kInvalidIndex) << name;
		return index != kInvalidIndex ? *static_cast<const T*>(object.FieldData(index)) : none;
	}
}

TEST(EffectImporterTest, OverridesAnswerAndWithoutBakerTheImportFails)
{
	ASSERT_TRUE(QwGodotTest::EnterGodot());
	QwGodotTest::RegisterEditorClasses();
	godot::Ref<QWEffectImporter>	importer;
	importer.instantiate();
	EXPECT_EQ(importer->_get_importer_name(), godot::String("QWEffectImporter"));
	EXPECT_EQ(importer->_get_visible_name(), godot::String("Flarewisp Effect"));
	EXPECT_EQ(importer->_get_preset_count(), 0);
	EXPECT_EQ(importer->_get_preset_name(0), godot::String());
	ASSERT_EQ(importer->_get_recognized_extensions().size(), 1);
	EXPECT_EQ(importer->_get_recognized_extensions()[0], godot::String("qwfx"));
	EXPECT_EQ(importer->_get_import_options("res://a.qwfx", 0).size(), 0);
	EXPECT_EQ(importer->_get_save_extension(), godot::String("qwb"));
	EXPECT_EQ(importer->_get_resource_type(), godot::String("QWEffect"));
	EXPECT_EQ(importer->_get_priority(), 1.0f);
	EXPECT_EQ(importer->_get_import_order(), 0);
	EXPECT_TRUE(importer->_get_option_visibility("res://a.qwfx", "x", godot::Dictionary()));

	// No plug-in (its start failed, or it has shut down), so no baker:
	// nothing is baked, and the import fails, saying why, rather than let
	// Godot take it as done. A flat file an earlier bake left is no bake of
	// this source: it is not put in place.
	QwGodotTest::TakeErrors();
	QwGodotTest::CResourceFolder	folder;
	folder.Write("res://.godot/imported/Smoke.qwfx", "baked");
	EXPECT_EQ(importer->_import("res://fx/Smoke.qwfx", "res://.godot/imported/Smoke.qwfx-0123abcd", godot::Dictionary(),
								godot::TypedArray<godot::String>(), godot::TypedArray<godot::String>()), godot::FAILED);
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{ "_import|src/integration/internal/editor/qw_effect_importer|Method/function failed. Returning: FAILED|"
		"Could not import 'res://fx/Smoke.qwfx': the Flarewisp baker is not running (the plug-in did not start, or has shut down)." });
	EXPECT_FALSE(folder.IsFile("res://.godot/imported/Smoke.qwfx-0123abcd.qwb"));
}

// The first import prepares the cookery, bakes and moves the flat output to
// the save path; the result loads as an effect.
TEST_F(EditorBakeTest, ImportBakesTheSourceIntoTheSavePathThatLoadsAsAnEffect)
{
	m_Folder.Write("res://fx/Smoke.qwfx", *s_Source);
	const char	*const	kSave = "res://.godot/imported/Smoke.qwfx-0123abcd";
	ASSERT_EQ(Import("res://fx/Smoke.qwfx", kSave), godot::OK) << ::testing::PrintToString(Output());
	EXPECT_TRUE(m_Folder.IsFile("res://.godot/imported/Smoke.qwfx-0123abcd.qwb"));
	EXPECT_FALSE(m_Folder.IsFile("res://.godot/imported/Smoke.qwfx"));
	const std::vector<std::string>	output = Output();
	EXPECT_TRUE(QwGodotTest::Contains(output, "Begin effect baking 'res://fx/Smoke.qwfx' for 'Editor'...")) << ::testing::PrintToString(output);
	EXPECT_TRUE(QwGodotTest::Contains(output, "Successfully baked effect 'res://fx/Smoke.qwfx' for 'Editor'..."));

	// The preparation: three ovens (effects, textures, the meshes effects
	// name), fifteen extensions (with the mesh files of the baker's mesh
	// codec), the flags, one particle configuration and the mesh oven's
	// default.
	ASSERT_TRUE(m_Baker->m_Prepared);
	CCookery	&cookery = m_Baker->m_Cookery;
	EXPECT_EQ(cookery.OvenCount(), 3u);
	EXPECT_EQ(cookery.ExtensionCount(), 15u);
	for (const char *e : { "dds", "png", "jpg", "jpeg", "tga", "tif", "tiff", "pkm", "pvr", "hdr" })
		EXPECT_EQ(cookery.FindOven(CString((std::string("a.") + e).c_str())), cookery.Oven(1)) << e;
	for (const char *e : { "qwgo", "fbx", "gltf", "glb" })
		EXPECT_EQ(cookery.FindOven(CString((std::string("a.") + e).c_str())), cookery.Oven(2)) << e;
	EXPECT_EQ(cookery.FindOven(CString("a.qwfx")), cookery.Oven(0));
	EXPECT_EQ(cookery.Flags() & 0x4Au, 0x4Au);
	ASSERT_EQ(cookery.Targets().Count(), 1u);
	EXPECT_STREQ(cookery.Targets()[0].m_Name.Str(), "Godot_Generic");
	EXPECT_STREQ(cookery.Targets()[0].m_OutputDir.Str(), "res://.godot/imported");
	ASSERT_NE(cookery.ConfigFile(), nullptr);
	ASSERT_EQ(cookery.ConfigFile()->ObjectCount(), 2u);
	const CBaseObject	&config = *cookery.ConfigFile()->Objects()[0];
	EXPECT_STREQ(cookery.ConfigFile()->Objects()[1]->GetHandler()->Name().Str(), "COvenBakeConfig_Mesh");
	EXPECT_EQ(Field<s32>(config, "SourceConfig"), 0);
	EXPECT_TRUE(Field<bool>(config, "Compile"));
	EXPECT_TRUE(Field<bool>(config, "RemoveEditorNodes"));
	EXPECT_EQ(Field<u32>(config, "BakeMode"), 2u);
	const auto	&versions = Field<HBO::TFieldArray<CString>>(config, "BuildVersions");
	ASSERT_EQ(versions.Count(), 1u);
	EXPECT_STREQ(versions[0].Str(), "Default: editor, desktop, windows, macos, linux");

	godot::Ref<godot::QWEffect>	effect;
	effect.instantiate();
	EXPECT_EQ(effect->load("res://.godot/imported/Smoke.qwfx-0123abcd.qwb"), godot::OK);
	EXPECT_FALSE(cookery.BakeCommandsAllowed());

	// A second import leaves the file loaded from the save path to the next
	// load, which reads a bake anew only when its bytes differ: the same
	// source bakes the same bytes, and the effect loaded stays.
	const PParticleEffect	first = effect->get_effect();
	ASSERT_EQ(Import("res://fx/Smoke.qwfx", kSave), godot::OK);
	EXPECT_NE(HBO::DefaultContext()->FindFile(CString("res://.godot/imported/Smoke.qwfx-0123abcd.qwb")), nullptr);
	EXPECT_EQ(effect->load("res://.godot/imported/Smoke.qwfx-0123abcd.qwb"), godot::OK);
	EXPECT_EQ(effect->get_effect(), first);
}

// A bake that cannot be put where Godot looks for it fails the import,
// saying where it could not go: here the save path is taken by a folder.
TEST_F(EditorBakeTest, ABakeThatCannotBeMovedToTheSavePathFailsTheImport)
{
	m_Folder.Write("res://fx/Smoke.qwfx", *s_Source);
	m_Folder.Write("res://.godot/imported/Smoke.qwfx-9.qwb/kept", "a folder's file");
	EXPECT_EQ(Import("res://fx/Smoke.qwfx", "res://.godot/imported/Smoke.qwfx-9"), godot::FAILED);
	const std::vector<std::string>	output = Output();
	EXPECT_TRUE(QwGodotTest::Contains(output, "_import|src/integration/internal/editor/qw_effect_importer|Method/function failed. Returning: FAILED|"
		"Could not import 'res://fx/Smoke.qwfx': the baked effect 'res://.godot/imported/Smoke.qwfx' could not be moved to "
		"'res://.godot/imported/Smoke.qwfx-9.qwb' (Godot error 1).")) << ::testing::PrintToString(output);
	EXPECT_EQ(m_Folder.Read("res://.godot/imported/Smoke.qwfx-9.qwb/kept"), "a folder's file");
}

TEST_F(EditorBakeTest, BuildVersionTags)
{
	struct SCase { const char *m_Name; const char *m_Tags; };
	for (const SCase &c : { SCase{ "Editor", "editor, desktop, windows, macos, linux" }, SCase{ "AllDesktop", "desktop, windows, macos, linux" },
							SCase{ "AllMobile", "mobile, android, ios" }, SCase{ "Console", "" } })
		EXPECT_STREQ(QWBaker::platform_tags(CString(c.m_Name)).Str(), c.m_Tags) << c.m_Name;
}

// Refused and failed bakes fail the import with their line and the messages.
TEST_F(EditorBakeTest, FailedAndRefusedBakesFailTheImport)
{
	m_Folder.Write("res://fx/Bad.qwfx", "not an effect");
	m_Folder.Write("res://elsewhere/Smoke.qwfx", *s_Source);
	EXPECT_EQ(Import("res://fx/Bad.qwfx", "res://.godot/imported/Bad.qwfx-1"), godot::FAILED);
	std::vector<std::string>	output = Output();
	EXPECT_TRUE(QwGodotTest::Contains(output, "Failed baking effect 'Bad.qwfx' for 'Editor':")) << ::testing::PrintToString(output);
	EXPECT_TRUE(QwGodotTest::Contains(output, "\t- "));
	EXPECT_FALSE(m_Folder.IsFile("res://.godot/imported/Bad.qwfx-1.qwb"));

	// A source outside the pack is never baked through a path leaving it.
	EXPECT_EQ(Import("res://elsewhere/Smoke.qwfx", "res://.godot/imported/Smoke.qwfx-2"), godot::FAILED);
	output = Output();
	EXPECT_TRUE(QwGodotTest::Contains(output, "Failed baking effect 'res://elsewhere/Smoke.qwfx' for 'Editor': outside the source pack.")) << ::testing::PrintToString(output);
	EXPECT_FALSE(m_Folder.IsFile("res://.godot/imported/Smoke.qwfx-2.qwb"));
}

// Bake commands follow the per-user setting, read before every bake.
TEST_F(EditorBakeTest, BakeCommandsFollowTheUserSetting)
{
	m_Folder.Write("res://fx/Smoke.qwfx", *s_Source);
	EXPECT_FALSE(QWBaker::bake_commands_allowed_by_user());
	struct SCase { godot::Variant m_Value; bool m_Allowed; };
	for (const SCase &c : { SCase{ godot::Variant(true), true }, SCase{ godot::Variant(false), false }, SCase{ godot::Variant("true"), false } })
	{
		SetAllowCommands(c.m_Value);
		ASSERT_EQ(Import("res://fx/Smoke.qwfx", "res://.godot/imported/Smoke.qwfx-3"), godot::OK);
		EXPECT_EQ(m_Baker->m_Cookery.BakeCommandsAllowed(), c.m_Allowed);
	}
}

// Two effects of one name in two folders share the flat output: imported on
// two threads, each save path gets its own effect.
TEST_F(EditorBakeTest, ConcurrentImportsOfSameNamedEffectsEndCorrect)
{
	m_Folder.Write("res://fx/a/Smoke.qwfx", *s_Source);
	m_Folder.Write("res://fx/b/Smoke.qwfx", *s_Source);
	godot::Error	results[2] = { godot::FAILED, godot::FAILED };
	for (int round = 0; round < 3; ++round)
	{
		std::thread	a([&] { results[0] = Import("res://fx/a/Smoke.qwfx", "res://.godot/imported/Smoke.qwfx-aaaa"); });
		std::thread	b([&] { results[1] = Import("res://fx/b/Smoke.qwfx", "res://.godot/imported/Smoke.qwfx-bbbb"); });
		a.join();
		b.join();
		EXPECT_EQ(results[0], godot::OK);
		EXPECT_EQ(results[1], godot::OK);
		EXPECT_TRUE(m_Folder.IsFile("res://.godot/imported/Smoke.qwfx-aaaa.qwb"));
		EXPECT_TRUE(m_Folder.IsFile("res://.godot/imported/Smoke.qwfx-bbbb.qwb"));
		EXPECT_FALSE(m_Folder.IsFile("res://.godot/imported/Smoke.qwfx"));
	}
}

// A preparation that fails (no mounted pack yet) is tried again by the next
// bake; debug-baked effects are baked as text, and load as effects.
TEST_F(EditorBakeTest, FailedPreparationRetriesAndDebugBakesAsText)
{
	m_Folder.Write("res://fx/Smoke.qwfx", *s_Source);
	QWEffectHost::Set(m_Host->m_Scene, nullptr);
	EXPECT_EQ(Import("res://fx/Smoke.qwfx", "res://.godot/imported/Smoke.qwfx-4"), godot::FAILED);
	EXPECT_FALSE(m_Baker->m_Prepared);
	EXPECT_TRUE(QwGodotTest::Contains(Output(), "Couldn't Initialize Cookery"));

	m_Host->m_Settings->m_DebugBakedEffects = true;
	QWEffectHost::Set(m_Host->m_Scene, m_Host->m_Settings);
	ASSERT_EQ(Import("res://fx/Smoke.qwfx", "res://.godot/imported/Smoke.qwfx-4"), godot::OK);
	ASSERT_TRUE(m_Baker->m_Prepared);
	EXPECT_EQ(Field<u32>(*m_Baker->m_Cookery.ConfigFile()->Objects()[0], "BakeMode"), 1u);
	EXPECT_EQ(m_Folder.Read("res://.godot/imported/Smoke.qwfx-4.qwb").rfind("Version", 0), 0u);
	Output();

	godot::Ref<godot::QWEffect>	effect;
	effect.instantiate();
	EXPECT_EQ(effect->load("res://.godot/imported/Smoke.qwfx-4.qwb"), godot::OK) << ::testing::PrintToString(Output());
	EXPECT_NE(effect->instantiate(), nullptr);
}

// A pack's bake command never runs while the user setting is off: the bake
// fails with one warning naming the setting. With it on, the command runs
// with its arguments unsplit by any shell.
TEST_F(EditorBakeTest, BakeCommandsRunOnlyWithTheSettingAndTheirArgumentsWhole)
{
	m_Folder.Write("res://fx/Smoke.qwfx", *s_Source);
	ASSERT_EQ(Import("res://fx/Smoke.qwfx", "res://.godot/imported/Smoke.qwfx-5"), godot::OK);
	const std::string	marker = m_Folder.Root() + "/made by; a command";
	CBaseObject	&config = *m_Baker->m_Cookery.ConfigFile()->Objects()[0];
	const CString	line(("/usr/bin/touch \"" + marker + "\"").c_str());
	ASSERT_TRUE(config.SetField(config.FindFieldIndex(CStringView("CommandLine_PreBake_Linux")), &line));
	Output();

	EXPECT_EQ(Import("res://fx/Smoke.qwfx", "res://.godot/imported/Smoke.qwfx-5"), godot::FAILED);
	EXPECT_EQ(QwGodotTest::CountContaining(Output(), QWBaker::kAllowBakeCommandsSetting), 1u);
	EXPECT_FALSE(std::filesystem::exists(marker));

	SetAllowCommands(true);
	EXPECT_EQ(Import("res://fx/Smoke.qwfx", "res://.godot/imported/Smoke.qwfx-5"), godot::OK) << ::testing::PrintToString(Output());
	EXPECT_TRUE(std::filesystem::exists(marker));
	EXPECT_EQ(QwGodotTest::CountContaining(Output(), QWBaker::kAllowBakeCommandsSetting), 0u);
}

// The editor plug-in lists the setting among the editor's settings, a bool
// off by default; turned on there, a pack's bake command runs. A value the
// user chose survives the next registration.
TEST_F(EditorBakeTest, TheBakeCommandSettingIsListedInTheEditorAndTurnedOnThereRunsTheCommand)
{
	QwGodotTest::RegisterEditorClasses();
	godot::Ref<godot::EditorSettings>	settings = godot::EditorInterface::get_singleton()->get_editor_settings();
	standin::EditorSettings	*engine = static_cast<standin::EditorSettings*>(settings->_get_owner());
	engine->clear();
	QWEditorPlugin	*plugin = memnew(QWEditorPlugin);
	standin::Node	*node = static_cast<standin::Node*>(plugin->_get_owner());
	standin::SceneTree::get()->get_root()->add_child(node, false, 0);

	const auto	listed = [engine]() -> std::optional<standin::Dictionary>
	{
		for (const standin::Dictionary &info : engine->property_list())
			if (info.get("name").as<standin::String>().utf8() == QWBaker::kAllowBakeCommandsSetting)
				return info;
		return std::nullopt;
	};
	const std::optional<standin::Dictionary>	info = listed();
	ASSERT_TRUE(info.has_value());
	EXPECT_EQ(info->get("type").as<int64_t>(), int64_t(godot::Variant::BOOL));
	EXPECT_EQ(info->get("hint").as<int64_t>(), int64_t(godot::PROPERTY_HINT_NONE));
	ASSERT_TRUE(info->has("initial_value"));
	EXPECT_FALSE(info->get("initial_value").as<bool>());
	EXPECT_EQ(settings->get_setting(QWBaker::kAllowBakeCommandsSetting), godot::Variant(false));

	m_Folder.Write("res://fx/Smoke.qwfx", *s_Source);
	const std::string	marker = m_Folder.Root() + "/made_by_the_command";
	m_Folder.Write("res://fx/Smoke.qwcf", "Version = 2.0.0.1;\nCOvenBakeConfig_Particle\t$00000001\n{\n"
										  "\tCommandLine_PreBake_Linux = \"/usr/bin/touch " + marker + "\";\n}\n");
	EXPECT_EQ(Import("res://fx/Smoke.qwfx", "res://.godot/imported/Smoke.qwfx-8"), godot::FAILED);
	EXPECT_FALSE(std::filesystem::exists(marker));

	// Turned on as the Editor Settings dialog sets it.
	settings->set_setting(QWBaker::kAllowBakeCommandsSetting, true);
	Output();
	EXPECT_EQ(Import("res://fx/Smoke.qwfx", "res://.godot/imported/Smoke.qwfx-8"), godot::OK) << ::testing::PrintToString(Output());
	EXPECT_TRUE(std::filesystem::exists(marker));

	standin::SceneTree::get()->get_root()->remove_child(node);
	standin::SceneTree::get()->get_root()->add_child(node, false, 0);
	EXPECT_EQ(settings->get_setting(QWBaker::kAllowBakeCommandsSetting), godot::Variant(true));
	memdelete(plugin);
	QwGodotTest::TakeErrors();
}

// A missing global configuration is the usual case: the first import, which
// prepares the cookery, says nothing of it.
TEST_F(EditorBakeTest, AMissingGlobalConfigurationIsNoMessage)
{
	m_Folder.Write("res://fx/Smoke.qwfx", *s_Source);
	ASSERT_EQ(Import("res://fx/Smoke.qwfx", "res://.godot/imported/Smoke.qwfx-6"), godot::OK);
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>());
}

// Bake commands get system paths, as a program outside Godot opens them; a
// per-asset configuration applies while it exists and is forgotten once it
// is deleted.
TEST_F(EditorBakeTest, BakeCommandMacrosAreSystemPathsAndADeletedAssetConfigurationIsForgotten)
{
	m_Folder.Write("res://fx/Smoke.qwfx", *s_Source);
	m_Folder.Write("res://fx/Smoke.qwcf", "Version = 2.0.0.1;\nCOvenBakeConfig_Particle\t$00000001\n{\n"
										  "\tCommandLine_PreBake_Linux = \"/bin/cp $(InputPath) $(SelfDir)/$(FileName).source-copy\";\n"
										  "\tCommandLine_Linux = \"/bin/cp $(TargetPath) $(TargetDir)/../baked-copy\";\n}\n");
	const char	*const	kSave = "res://.godot/imported/Smoke.qwfx-7";
	SetAllowCommands(true);
	ASSERT_EQ(Import("res://fx/Smoke.qwfx", kSave), godot::OK) << ::testing::PrintToString(Output());
	EXPECT_EQ(m_Folder.Read("res://fx/Smoke.source-copy"), *s_Source);
	EXPECT_EQ(m_Folder.Read("res://.godot/baked-copy"), m_Folder.Read(std::string(kSave) + ".qwb"));

	// With commands off, the configuration's commands fail the import; deleted,
	// it no longer applies.
	SetAllowCommands(godot::Variant());
	EXPECT_EQ(Import("res://fx/Smoke.qwfx", kSave), godot::FAILED);
	std::filesystem::remove(m_Folder.Path("res://fx/Smoke.qwcf"));
	Output();
	EXPECT_EQ(Import("res://fx/Smoke.qwfx", kSave), godot::OK) << ::testing::PrintToString(Output());
	EXPECT_EQ(QwGodotTest::CountContaining(Output(), QWBaker::kAllowBakeCommandsSetting), 0u);
}
