// What the real Godot 4.6 gives a node of an instanced sub-scene and the
// copy Node.duplicate() makes of one, and what their lists' arrays are
// shared with: the project of Platform/godot/tests/instancing run in
// Godot's web engine, once with each of its three main scenes, prints the
// lines its expected files hold, the
// ones the stand-in's GodotSceneTree.TheInstancingScenesGiveWhatGodotGives
// gives for the same scenes. So the stand-in, which the plug-in's scene
// tests run on, hands resources local to scene out as Godot does.
#include "godot_web/qw_godot_web_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace
{
	struct SScene { const char *m_Name; const char *m_Main; const char *m_Expected; };
	class GodotInstancing : public ::testing::TestWithParam<SScene> {};
}

TEST_P(GodotInstancing, TheEnginePrintsWhatTheStandInGives)
{
	const std::filesystem::path	project = QW_GODOT_INSTANCING_DIR;
	const std::filesystem::path	files = std::filesystem::current_path() / "godot_instancing_check" / GetParam().m_Main / "files";
	std::filesystem::remove_all(files.parent_path());
	std::filesystem::create_directories(files);
	for (const auto &entry : std::filesystem::directory_iterator(project))
	{
		const std::string	name = entry.path().filename().string();
		if (entry.path().extension() == ".gd" || entry.path().extension() == ".tscn")
			std::filesystem::copy_file(entry.path(), files / name);
	}
	// The project with the scene asked for as its main scene.
	std::ifstream		in(project / "project.godot");
	std::stringstream	text;
	text << in.rdbuf();
	const std::string	settings = std::regex_replace(text.str(), std::regex("run/main_scene=\"[^\"]*\""),
													  std::string("run/main_scene=\"res://") + GetParam().m_Main + "\"");
	ASSERT_NE(settings.find(GetParam().m_Main), std::string::npos);
	std::ofstream(files / "project.godot") << settings;

	const QwGodotWeb::SRun	run = QwGodotWeb::RunInGodot(files, 60);
	if (run.m_Status == QwGodotWeb::kUnavailable)
		GTEST_SKIP() << "Godot's web engine cannot run here: " << run.m_Said;
	std::vector<std::string>	checks;
	bool	exited = false;
	for (const std::string &line : run.m_Lines)
	{
		if (line == "[check] exit")
			exited = true;
		else if (line.rfind("[check] ", 0) == 0)
			checks.push_back(line);
	}
	EXPECT_TRUE(exited) << run.m_Said;
	EXPECT_EQ(run.m_Status, 0) << run.m_Said;
	EXPECT_EQ(checks, QwGodotWeb::ReadLines(project / GetParam().m_Expected)) << run.m_Said;
}

INSTANTIATE_TEST_SUITE_P(Scenes, GodotInstancing, ::testing::Values(SScene{ "Instantiate", "main.tscn", "expected_main.txt" },
																	SScene{ "Duplicate", "duplicate.tscn", "expected_duplicate.txt" },
																	SScene{ "Arrays", "arrays.tscn", "expected_arrays.txt" }),
						 [](const ::testing::TestParamInfo<SScene> &info) { return std::string(info.param.m_Name); });
