// What a run writes beside its frames and bakes, as a user runs the program
// (host_traced_run.h): its standard output and error, and the log file of
// --logfile, in the folder it runs in. One that could not be written whole
// (past the file size limit, on a full device) or a log that cannot be made
// (a link or a folder at its name, a folder it may not write in) fails the
// run, exit 1, saying so where it still can; what was at the log's name stays
// as it was. An ordinary run writes them whole and exits 0.
#include "host_test_files.h"
#include "host_traced_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace
{
	using namespace QwHostCheck;
	namespace fs = std::filesystem;

	const std::string	kSamples = QW_HOST_SAMPLES_DIR;
	const std::string	kPrecious = "a file of the user's own\n";

	class HostOutputs : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_FALSE(m_Folder.Path().empty());
			m_Root = fs::canonical(m_Folder.Path()).string();
			fs::create_directories(m_Root + "/tmp");
			ASSERT_TRUE(WriteText(m_Root + "/grid16.qwfx", ReadText(kSamples + "/grid16.qwfx")));
			ASSERT_TRUE(WriteText(m_Root + "/billboard.qwma", ReadText(kSamples + "/billboard.qwma")));
			// A bake configuration of its own, which --keep-source cannot
			// reach: the bake says so on the standard error, and ends well.
			ASSERT_TRUE(WriteText(m_Root + "/grid16.qwcf", "Version = 2.24.0.1;\nCOvenBakeConfig_Particle\t$00000001\n{\n"
								  "\tBuildVersions = {\n\t\t\"Default: editor\",\n\t};\n}\n"));
		}

		// drift played a few frames, with its statistics on the standard output.
		std::vector<std::string>	Play(const std::string &frames, const char *count) const
		{
			return { "--play", kSamples + "/drift.qwfx", "--out", m_Root + "/" + frames, "--frames", count, "--size", "32x32", "--stats" };
		}

		const CTestFolder	m_Folder{ "qw_host_outputs" };
		std::string			m_Root;
	};
}

TEST_F(HostOutputs, AnOutputOrLogNotWrittenWholeFailsTheRunAndSaysSo)
{
	enum EAtLogName { At_Nothing, At_Link, At_LinkToNowhere, At_Folder, At_ReadOnlyFolder };
	const struct
	{
		const char					*m_Name;
		std::vector<std::string>	m_Args;
		const char					*m_Output;		// the standard output: a file of the run's folder, a device, or none
		const char					*m_Errors;		// the standard error, or none (kept)
		rlim_t						m_Limit;		// ulimit -f, in bytes
		EAtLogName					m_AtLogName;
		std::string					m_Said;			// on the standard error, after the run's folder
	}	cases[] =
	{
		{ "the standard output past the file size limit", Play("frames", "60"), "stats.txt", nullptr, 1024, At_Nothing,
		  "qw_host: error: the standard output was not written whole" },
		{ "the standard output on a full device", Play("frames", "2"), "/dev/full", nullptr, 0, At_Nothing,
		  "qw_host: error: the standard output was not written whole" },
		{ "the usage on a full device", { "--help" }, "/dev/full", nullptr, 0, At_Nothing,
		  "qw_host: error: the standard output was not written whole" },
		{ "the standard error on a full device", { "--bake", m_Root + "/grid16.qwfx", "--out", m_Root + "/grid16.qwb", "--keep-source" },
		  nullptr, "/dev/full", 0, At_Nothing, "" },
		{ "the log past the file size limit", [&] { auto a = Play("frames", "3"); a.push_back("--logfile"); return a; }(), nullptr, nullptr, 2048, At_Nothing,
		  "/flarewisp.htm\" was not written whole: File too large" },
		{ "a link at the log's name", { "--logfile" }, nullptr, nullptr, 0, At_Link,
		  "/flarewisp.htm\" cannot be made: a link is at its name, and a log is never written through one" },
		{ "a link to nowhere at the log's name", { "--logfile" }, nullptr, nullptr, 0, At_LinkToNowhere,
		  "/flarewisp.htm\" cannot be made: a link is at its name, and a log is never written through one" },
		{ "a folder at the log's name", { "--logfile" }, nullptr, nullptr, 0, At_Folder,
		  "/flarewisp.htm\" cannot be made: a folder is at its name" },
		{ "a folder it may not write in", { "--logfile" }, nullptr, nullptr, 0, At_ReadOnlyFolder,
		  "/flarewisp.htm\" cannot be made: Permission denied" },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		const std::string	folder = m_Root + "/run_" + std::to_string(&c - cases);
		const std::string	log = folder + "/flarewisp.htm";
		fs::create_directories(folder);
		ASSERT_TRUE(WriteText(folder + "/precious.txt", kPrecious));
		if (c.m_AtLogName == At_Link)
			fs::create_symlink("precious.txt", log);
		if (c.m_AtLogName == At_LinkToNowhere)
			fs::create_symlink("gone.txt", log);
		if (c.m_AtLogName == At_Folder)
			fs::create_directory(log);
		if (c.m_AtLogName == At_ReadOnlyFolder)
			chmod(folder.c_str(), 0555);

		CHostRun	run(c.m_Args, m_Root + "/tmp", c.m_Limit);
		run.WorkIn(folder);
		if (c.m_AtLogName == At_ReadOnlyFolder)
			run.HeldToPermissions();
		if (c.m_Output != nullptr)
			run.OutputTo(c.m_Output[0] == '/' ? std::string(c.m_Output) : folder + "/" + c.m_Output);
		if (c.m_Errors != nullptr)
			run.ErrorsTo(c.m_Errors);
		const SRunEnd	end = run.Run();
		chmod(folder.c_str(), 0755);
		if (ExitedWith(end, CHostRun::kCannotDropOverride))
		{
			std::cout << "[  SKIPPED ] " << c.m_Name << ": root's power over permissions cannot be dropped here\n";
			continue;
		}
		EXPECT_TRUE(ExitedWith(end, 1)) << "status " << end.m_Status << "\n" << end.m_Errors;
		if (c.m_Errors == nullptr)
		{
			const std::string	said = (!c.m_Said.empty() && c.m_Said.front() == '/' ? "qw_host: error: the log file \"" + folder : std::string()) + c.m_Said;
			EXPECT_NE(end.m_Errors.find(said), std::string::npos) << end.m_Errors;
		}

		// What was there stays as it was.
		EXPECT_TRUE(ReadText(folder + "/precious.txt") == kPrecious) << "written through the link at the log's name";
		if (c.m_AtLogName == At_Link || c.m_AtLogName == At_LinkToNowhere)
		{
			EXPECT_TRUE(fs::is_symlink(log));
			EXPECT_FALSE(fs::exists(folder + "/gone.txt")) << "the link was followed";
		}
		if (c.m_AtLogName == At_Folder)
		{
			EXPECT_TRUE(fs::is_directory(log) && fs::is_empty(log));
		}
		if (c.m_AtLogName != At_Nothing)
		{
			std::string	left;
			for (const auto &entry : fs::directory_iterator(folder))
				if (entry.path().filename() != "precious.txt" && entry.path() != log)
					left += entry.path().filename().string() + " ";
			EXPECT_EQ(left, "") << "the run left files in its folder";
		}
	}
}

// An ordinary run writes its statistics and its log whole, and exits 0; a
// hard link at the log's name is replaced, never written through.
TEST_F(HostOutputs, AnOrdinaryRunWritesItsOutputsWholeAndExitsZero)
{
	const std::string	folder = m_Root + "/run";
	fs::create_directories(folder);
	ASSERT_TRUE(WriteText(folder + "/precious.txt", kPrecious));
	fs::create_hard_link(folder + "/precious.txt", folder + "/flarewisp.htm");
	std::vector<std::string>	args = Play("frames", "3");
	args.push_back("--logfile");
	CHostRun	run(args, m_Root + "/tmp");
	run.WorkIn(folder);
	run.OutputTo(folder + "/stats.txt");
	const SRunEnd	end = run.Run();
	EXPECT_TRUE(ExitedWith(end, 0)) << "status " << end.m_Status << "\n" << end.m_Errors;
	// It says nothing, but what the kernel notes of a process held to fewer
	// cores than the machine has (run under taskset, say).
	static const std::regex	kAffinity("qw_host: warning: The process is running with reduced affinity rights[^\n]*\n");
	EXPECT_EQ(std::regex_replace(end.m_Errors, kAffinity, ""), "");

	const std::string	stats = ReadText(folder + "/stats.txt");
	EXPECT_NE(stats.find("\nframe 3: update "), std::string::npos) << stats;
	EXPECT_NE(stats.find("\nmean of 3 frames: update "), std::string::npos) << stats;
	EXPECT_EQ(stats.back(), '\n');
	const std::string	log = ReadText(folder + "/flarewisp.htm");
	EXPECT_EQ(log.find("<html><head><title>flarewisp-engine logfile</title>"), 0u);
	const std::string	footer = "<div class=M><center>... SHUTDOWN ...</center></div></body></html>\n";
	EXPECT_TRUE(log.size() > footer.size() && log.compare(log.size() - footer.size(), footer.size(), footer) == 0) << "the log does not end with its footer";
	EXPECT_TRUE(ReadText(folder + "/precious.txt") == kPrecious) << "written through the hard link at the log's name";
	std::vector<std::string>	names;
	for (const auto &entry : fs::directory_iterator(folder))
		names.push_back(entry.path().filename().string());
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{ "flarewisp.htm", "precious.txt", "stats.txt" }));
}
