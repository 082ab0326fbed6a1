// The host interrupted as a user interrupts it: the program run in a child
// process, sent SIGTERM or SIGINT while its own temporary folder exists (a
// bake's hidden folder beside its output, a play's folder of meshes in
// TMPDIR), ends by that signal and leaves neither that folder nor the
// output folders the bake made. The effect samples a mesh of many triangles
// (a sphere of 250 x 250 quads), whose bake keeps the folder there long
// enough to be seen.
#include "host_test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
	using namespace QwHostCheck;

	namespace fs = std::filesystem;

	// The entries of `folder` whose name begins with `prefix`.
	std::vector<std::string>	EntriesStartingWith(const std::string &folder, const std::string &prefix)
	{
		std::vector<std::string>	names;
		std::error_code				ec;
		for (const fs::directory_entry &e : fs::directory_iterator(folder, ec))
			if (e.path().filename().string().rfind(prefix, 0) == 0)
				names.push_back(e.path().filename().string());
		return names;
	}

	// The host started with `args`, TMPDIR `tmp`, its streams to /dev/null, and
	// SIGINT and SIGTERM at their defaults (as a shell's foreground job has
	// them); its process id, or -1. The child only makes system calls until
	// it runs the program: the test's process has threads.
	pid_t	StartHost(const std::vector<std::string> &args, const std::string &tmp)
	{
		std::string			program = QW_HOST_PROGRAM;
		std::vector<std::string>	strings = args;
		std::vector<char*>	argv{ program.data() };
		for (std::string &a : strings)
			argv.push_back(a.data());
		argv.push_back(nullptr);
		std::vector<std::string>	environment{ "TMPDIR=" + tmp };
		for (char **e = environ; *e != nullptr; ++e)
			if (std::string(*e).rfind("TMPDIR=", 0) != 0)
				environment.push_back(*e);
		std::vector<char*>	envp;
		for (std::string &e : environment)
			envp.push_back(e.data());
		envp.push_back(nullptr);
		const pid_t	pid = fork();
		if (pid != 0)
			return pid;
		signal(SIGINT, SIG_DFL);
		signal(SIGTERM, SIG_DFL);
		sigset_t	none;
		sigemptyset(&none);
		sigprocmask(SIG_SETMASK, &none, nullptr);
		const int	null = open("/dev/null", O_WRONLY);
		dup2(null, 1);
		dup2(null, 2);
		execve(argv[0], argv.data(), envp.data());
		_exit(127);
	}

	class HostInterrupts : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			const std::string	samples = QW_HOST_SAMPLES_DIR;
			fs::create_directories(m_Root + "/pack/shape_mesh");
			fs::create_directories(m_Root + "/tmp");
			fs::copy_file(samples + "/shape_mesh.qwfx", m_Root + "/pack/shape_mesh.qwfx");
			fs::copy_file(samples + "/billboard.qwma", m_Root + "/pack/billboard.qwma");
			ASSERT_TRUE(WriteText(m_Root + "/pack/shape_mesh/box.qwgo",
								  "Version = 2.24.0.1;\nCAssetGeneratorGeometry_Graph\t$00000001\n{\n\tSourceType = Sphere;\n"
								  "\tSubdivisionsTheta = 250;\n\tSubdivisionsPhi = 250;\n}\n"));
		}

		const CTestFolder	m_Folder{"qw_host_interrupts"};
		const std::string	m_Root = m_Folder.Path();
	};
}

TEST_F(HostInterrupts, ASignalEndsARunWithoutItsTemporaryFolders)
{
	const std::string	effect = m_Root + "/pack/shape_mesh.qwfx";
	const struct
	{
		const char					*m_Name;
		std::vector<std::string>	m_Args;
		int							m_Signal;
		std::string					m_Watched;	// the folder that holds the run's own while it runs
		const char					*m_Prefix;
		std::string					m_Made;		// a folder the run made, gone after it ("" for none)
	}	cases[] =
	{
		{ "a bake", { "--bake", effect, "--out", m_Root + "/out/deep/shape_mesh.qwb" }, SIGTERM, m_Root + "/out/deep", ".shape_mesh.qwb.", m_Root + "/out" },
		{ "a play", { "--play", effect, "--out", m_Root + "/frames", "--frames", "1" }, SIGINT, m_Root + "/tmp", "qw_host_meshes_", "" },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		const pid_t	pid = StartHost(c.m_Args, m_Root + "/tmp");
		ASSERT_GT(pid, 0);
		int		status = 0;
		bool	seen = false;
		bool	ended = false;
		for (unsigned wait = 0; !seen && !ended && wait < 120000; ++wait)
		{
			seen = !EntriesStartingWith(c.m_Watched, c.m_Prefix).empty();
			ended = !seen && waitpid(pid, &status, WNOHANG) == pid;
			if (!seen && !ended)
				std::this_thread::sleep_for(std::chrono::microseconds(500));
		}
		if (!ended)
		{
			kill(pid, seen ? c.m_Signal : SIGKILL);
			ASSERT_EQ(waitpid(pid, &status, 0), pid);
		}
		ASSERT_TRUE(seen) << "the run ended (status " << status << ") before its folder was seen";
		EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.m_Signal) << "status " << status;
		EXPECT_EQ(EntriesStartingWith(c.m_Watched, c.m_Prefix), std::vector<std::string>());
		if (!c.m_Made.empty())
		{
			EXPECT_FALSE(fs::exists(c.m_Made)) << "the folders made for the output are left";
		}
	}
}
