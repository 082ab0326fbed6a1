// The source pack's project settings against the stand-in: the project file
// read, applied and mounted once, its directories, each failure with its
// message and a retry after it, the pack root kept below "res://", and the
// export template's mount of the stored root under the project's settings.
#include "qw_godot_runtime_test.h"

#include "internal/qw_file_system.h"
#include "internal/qw_project_settings.h"
#include "internal/qw_startup.h"

#include "kr_file.h"
#include "kr_kernel.h"

#include "ps_project_settings.h"
#include "ps_units.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Flarewisp;

namespace
{
	const std::string	kSource = "src/integration/internal/qw_project_settings";
	const std::string	kFailed = "load_ifn|" + kSource + "|Method/function failed. Returning: false|";
	const std::string	kEmptyRoot = kFailed + "Flarewisp pack root setting is empty. Was this project ever loaded in the Godot editor?";
	const char			*const kProject = "res://fx/FlarewispProject.qwproj";

	std::string	_ProjectFile(const std::string &rootDir)
	{
		return "Version = 2.0.0.1;\n"
			   "CProjectSettings\t$00000001\n{\n\tGeneral = \"$00000002\";\n\tScene = \"$00000003\";\n}\n"
			   "CProjectSettingsGeneral\t$00000002\n{\n\tRootDir = \"" + rootDir + "\";\n\tLibraryDir = \"Lib\";\n}\n"
			   "CProjectSettingsScene\t$00000003\n{\n\tDistanceUnits = Centimeter;\n}\n";
	}

	class ProjectSettingsTest : public QwGodotTest::CRuntimeTest
	{
	protected:
		void	SetUp() override
		{
			CRuntimeTest::SetUp();
			ASSERT_TRUE(m_FileSystem->MountedPacks().Empty());
		}

		void	TearDown() override
		{
			CProjectSettings::ResetGlobals();
			m_FileSystem->SetPackRoot(godot::String());
		}
	};
}

TEST_F(ProjectSettingsTest, MountsTheProjectRootOnceAndStoresItsDirectories)
{
	m_Folder.Write(kProject, _ProjectFile("Assets"));
	m_Folder.Write("res://fx/Assets/textures/smoke.png", "png");
	{
		QWProjectSettings	settings(true);
		settings.m_SourcePack = CString(kProject);
		ASSERT_TRUE(settings.load_ifn());
		EXPECT_TRUE(QwGodotTest::TakeErrors().empty());
		EXPECT_TRUE(settings.is_loaded());
		EXPECT_STREQ(settings.m_PackRoot.Str(), "res://fx/Assets");
		EXPECT_STREQ(settings.m_ProjectFile.Str(), kProject);
		EXPECT_STREQ(settings.m_LibraryDir.Str(), "res://fx/Lib");
		EXPECT_STREQ(settings.m_ThumbnailsDir.Str(), "res://fx/Editor/Thumbnails");
		EXPECT_STREQ(settings.m_EditorCacheDir.Str(), "res://fx/Editor/Cache");
		// Applied to the runtime, and effect paths resolve inside the pack.
		EXPECT_EQ(Units::GlobalDistanceUnit(), u32(Units::Distance_Centimeter));
		EXPECT_EQ(m_FileSystem->PackRoot(), godot::String("res://fx/Assets"));
		EXPECT_STREQ(m_FileSystem->PhysicalPath(CString("textures/smoke.png"), Open_Read, nullptr).Str(), "res://fx/Assets/textures/smoke.png");

		// Once loaded, the file is not read again.
		m_Folder.Write(kProject, "garbage");
		EXPECT_TRUE(settings.load_ifn());
		EXPECT_TRUE(QwGodotTest::TakeErrors().empty());
		EXPECT_EQ(m_FileSystem->MountedPacks().Count(), 1u);
	}
	// The holder takes its pack with it.
	EXPECT_TRUE(m_FileSystem->MountedPacks().Empty());
}

TEST_F(ProjectSettingsTest, EachFailureIsReportedAndTheNextLoadTriesAgain)
{
	const std::string	kLog = "Notify|src/integration/engine/qw_logs|[Godot] ";
	const std::string	kUnreadable = kLog + "Failed to load project settings file at \"res://fx/FlarewispProject.qwproj\"|";
	const struct
	{
		const char					*m_SourcePack;
		std::string					m_File;			// written at kProject when not empty
		std::vector<std::string>	m_Errors;		// among what Godot printed
	} rows[] =
	{
		{ "", "", { "W|load_ifn|" + kSource + "|Flarewisp: No Source Pack set. Please set this setting under Flarewisp/Editor.|" } },
		{ "res://fx/missing.qwproj", "", { kLog + "Failed to read project settings file at \"res://fx/missing.qwproj\"|" } },
		{ "/etc/FlarewispProject.qwproj", "", { kLog + "Failed to read project settings file at \"/etc/FlarewispProject.qwproj\"|" } },
		{ kProject, "not an object file {", { kUnreadable } },
		{ kProject, _ProjectFile("Assets").substr(0, 60), { kUnreadable } },
		{ kProject, std::string("\x11\x0B\x00\xCA\xCA\xFF\xFF", 7), { kUnreadable } },
		// A root outside the project is named, then taken as empty.
		{ kProject, _ProjectFile("../../.."), { kFailed + "Flarewisp pack root \"res://fx/../../..\" leads outside \"res://\": refused.", kEmptyRoot } },
	};
	for (const auto &row : rows)
	{
		if (!row.m_File.empty())
			m_Folder.Write(kProject, row.m_File);
		QWProjectSettings	settings(true);
		settings.m_SourcePack = CString(row.m_SourcePack);
		EXPECT_FALSE(settings.load_ifn()) << row.m_Errors[0];
		EXPECT_FALSE(settings.is_loaded());
		EXPECT_TRUE(settings.m_PackRoot.Empty()) << row.m_Errors[0];
		const std::vector<std::string>	errors = QwGodotTest::TakeErrors();
		for (const std::string &error : row.m_Errors)
			EXPECT_TRUE(QwGodotTest::Contains(errors, error)) << error;
		EXPECT_TRUE(m_FileSystem->MountedPacks().Empty()) << row.m_Errors[0];

		// Mended, the same holder loads.
		m_Folder.Write(kProject, _ProjectFile("Assets"));
		settings.m_SourcePack = CString(kProject);
		EXPECT_TRUE(settings.load_ifn()) << row.m_Errors[0];
	}
}

// The export template mounts the root the editor stored, under the global
// settings of the project file the export carries (its root and directories
// are the editor's business). A game exported without the file mounts with
// the defaults and a warning that names the file.
TEST_F(ProjectSettingsTest, TheExportTemplateMountsTheStoredRootUnderTheProjectsSettings)
{
	m_Folder.Write(kProject, _ProjectFile("Elsewhere"));
	const struct
	{
		const char	*m_StoredRoot;
		const char	*m_Mounted;		// null: refused
		std::string	m_Error;
	} rows[] =
	{
		{ "res://fx/Assets", "res://fx/Assets", "" },
		{ "res:/fx/./Assets/", "res://fx/Assets", "" },
		{ "", nullptr, kEmptyRoot },
		{ "res://../outside", nullptr, kFailed + "Flarewisp pack root \"res://../outside\" leads outside \"res://\": refused." },
		{ "/home/fx", nullptr, kFailed + "Flarewisp pack root \"/home/fx\" leads outside \"res://\": refused." },
	};
	for (const auto &row : rows)
	{
		QWProjectSettings	settings(false);
		settings.m_SourcePack = CString(kProject);
		settings.m_PackRoot = CString(row.m_StoredRoot);
		const std::vector<std::string>	expected = row.m_Error.empty() ? std::vector<std::string>() :
			row.m_Error == kEmptyRoot ? std::vector<std::string>{ kEmptyRoot } : std::vector<std::string>{ row.m_Error, kEmptyRoot };
		EXPECT_EQ(settings.load_ifn(), row.m_Mounted != nullptr) << row.m_StoredRoot;
		EXPECT_EQ(QwGodotTest::TakeErrors(), expected) << row.m_StoredRoot;
		EXPECT_STREQ(settings.m_PackRoot.Str(), row.m_Mounted != nullptr ? row.m_Mounted : "");
		EXPECT_EQ(Units::GlobalDistanceUnit(), u32(Units::Distance_Centimeter)) << row.m_StoredRoot;
		EXPECT_STREQ(settings.m_ProjectFile.Str(), kProject);
		EXPECT_TRUE(settings.m_LibraryDir.Empty());
		EXPECT_EQ(m_FileSystem->MountedPacks().Count(), row.m_Mounted != nullptr ? 1u : 0u);
		CProjectSettings::ResetGlobals();
	}

	for (const char *sourcePack : { kProject, "" })
	{
		std::filesystem::remove(m_Folder.Path(kProject));
		QWProjectSettings	settings(false);
		settings.m_SourcePack = CString(sourcePack);
		settings.m_PackRoot = CString("res://fx/Assets");
		EXPECT_TRUE(settings.load_ifn()) << sourcePack;
		EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{ "W|Notify|src/integration/engine/qw_logs|[Godot] Flarewisp: the source pack's project file \"" +
			std::string(sourcePack) + "\" is not in the exported game; its scene settings (coordinate frame, distance unit) fall back to the defaults, "
			"and effects baked under others will not play as in the editor|" }) << sourcePack;
		EXPECT_EQ(Units::GlobalDistanceUnit(), u32(Units::Distance_Meter));
		EXPECT_TRUE(settings.m_ProjectFile.Empty());
		EXPECT_STREQ(settings.m_PackRoot.Str(), "res://fx/Assets");
	}
}

// A folder as the source pack (the setting's default "res://") is never read
// as a file: it stands for the project file of the fixed name in it.
TEST_F(ProjectSettingsTest, AFolderStandsForTheProjectFileInIt)
{
	const std::string	kLog = "Notify|src/integration/engine/qw_logs|[Godot] ";
	const struct { const char *m_SourcePack; const char *m_ProjectFile; const char *m_PackRoot; } rows[] =
	{
		{ "res://", "res://FlarewispProject.qwproj", "res://Assets" },
		{ "res://fx", "res://fx/FlarewispProject.qwproj", "res://fx/Assets" },
		{ "res://fx/", "res://fx/FlarewispProject.qwproj", "res://fx/Assets" },
	};
	for (const auto &row : rows)
	{
		// Without the project file: one line, naming the file looked for.
		QWProjectSettings	missing(true);
		missing.m_SourcePack = CString(row.m_SourcePack);
		std::filesystem::create_directories(std::filesystem::path(m_Folder.Path(row.m_ProjectFile)).parent_path());
		EXPECT_FALSE(missing.load_ifn()) << row.m_SourcePack;
		EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{ kLog + "Failed to read project settings file at \"" + row.m_ProjectFile + "\"|" }) << row.m_SourcePack;

		m_Folder.Write(row.m_ProjectFile, _ProjectFile("Assets"));
		QWProjectSettings	settings(true);
		settings.m_SourcePack = CString(row.m_SourcePack);
		EXPECT_TRUE(settings.load_ifn()) << row.m_SourcePack;
		EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>()) << row.m_SourcePack;
		EXPECT_STREQ(settings.m_ProjectFile.Str(), row.m_ProjectFile);
		EXPECT_STREQ(settings.m_PackRoot.Str(), row.m_PackRoot);
		std::filesystem::remove(m_Folder.Path(row.m_ProjectFile));
	}
}
