// Runs a folder of Godot project files in the real Godot 4.6 web engine
// through qw_godot_web.py (spawned without a shell, so paths go as they are)
// and reads back what the engine printed. A program that includes this
// defines QW_PYTHON (the interpreter) and QW_GODOT_WEB_DIR (this folder).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char	**environ;

namespace QwGodotWeb
{
	// The tool's exit status: 0 ran and quit with 0, 1 failed, 3 the engine
	// or Chromium is not there (m_Said says which).
	constexpr int	kUnavailable = 3;

	struct SRun
	{
		int							m_Status = -1;
		std::string					m_Said;			// what the tool printed
		std::vector<std::string>	m_Lines;		// what the engine printed
	};

	// The lines of a text file, without their ends; none for a file that
	// cannot be read.
	inline std::vector<std::string>	ReadLines(const std::filesystem::path &path)
	{
		std::vector<std::string>	lines;
		std::ifstream	in(path);
		for (std::string line; std::getline(in, line); )
			lines.push_back(line);
		return lines;
	}

	// `files` is the project folder; the tool's output and the engine's lines
	// are written beside it.
	inline SRun	RunInGodot(const std::filesystem::path &files, int timeoutSeconds = 90)
	{
		const std::filesystem::path	lines = files.parent_path() / "engine_lines.txt";
		const std::filesystem::path	said = files.parent_path() / "tool_output.txt";
		std::vector<std::string>	args = { QW_PYTHON, "-B", std::string(QW_GODOT_WEB_DIR) + "/qw_godot_web.py", "run", "--timeout",
											 std::to_string(timeoutSeconds), "--files", files.string(), "--out", lines.string() };
		std::vector<char*>			argv;
		for (std::string &a : args)
			argv.push_back(a.data());
		argv.push_back(nullptr);
		posix_spawn_file_actions_t	actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_addopen(&actions, 1, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		posix_spawn_file_actions_adddup2(&actions, 1, 2);
		SRun	run;
		pid_t	pid = -1;
		int		status = 0;
		if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 && waitpid(pid, &status, 0) == pid)
			run.m_Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
		posix_spawn_file_actions_destroy(&actions);
		run.m_Lines = ReadLines(lines);
		std::ifstream	text(said);
		run.m_Said.assign(std::istreambuf_iterator<char>(text), std::istreambuf_iterator<char>());
		return run;
	}
}
