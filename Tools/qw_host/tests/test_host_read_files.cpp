// The files an effect reads, through the program itself as a user runs it,
// in copies of the samples in a folder of the test's own:
// - a bake whose effect samples a file its pack does not hold (an image, an
//   atlas, a vector field named "../elsewhere/...", the file there) is
//   refused as its play is, and writes nothing: the baker only warns of such
//   a file, and its bake would not play; the samples themselves bake into
//   bakes that play;
// - a file the effect reads that is a named pipe (its material, its image,
//   its vector field) fails the play and the bake at once, naming it, where
//   opening it would wait for a writer for ever;
// - a project file that is no readable regular file fails them too.
#include "host_test_files.h"
#include "host_traced_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace
{
	using namespace QwHostCheck;

	namespace fs = std::filesystem;

	const std::string	kSamples = QW_HOST_SAMPLES_DIR;

	class HostReadFiles : public ::testing::Test
	{
	protected:
		void	SetUp() override { fs::create_directories(m_Tmp); }

		// The sample `effect`, the material and the files it samples copied
		// into the folder `pack`; the effect's path.
		std::string	Pack(const std::string &pack, const std::string &effect)
		{
			const std::string	folder = m_Root + "/" + pack;
			fs::create_directories(folder);
			fs::copy(kSamples + "/billboard.qwma", folder + "/billboard.qwma");
			for (const char *files : { "image_texels", "resources" })
				fs::copy(kSamples + "/" + files, folder + "/" + files, fs::copy_options::recursive);
			fs::copy(kSamples + "/" + effect, folder + "/" + effect);
			return folder + "/" + effect;
		}

		// The program run with `args`, killed after 20 seconds: a run that
		// waits on a file fails rather than hangs.
		SRunEnd	Run(const std::vector<std::string> &args)
		{
			CHostRun	run(args, m_Tmp);
			run.KillAfter(std::chrono::seconds(20));
			return run.Run();
		}

		const CTestFolder	m_Folder{"qw_host_read_files"};
		const std::string	m_Root = fs::canonical(m_Folder.Path()).string();
		const std::string	m_Tmp = m_Root + "/tmp";
	};
}

// The baker warns of a sampled file that does not load (W1604, W1607,
// W1614) and writes a bake that samples nothing there; its play refuses it.
// The bake is refused for the play's reason, and leaves the folders as they
// were; the samples as they are bake, and their bakes play.
TEST_F(HostReadFiles, ABakeIsRefusedWhereItsPlayWouldNotLoadAFileItSamples)
{
	const struct
	{
		const char	*m_Pack;
		const char	*m_Effect;
		const char	*m_File;		// what it samples, moved to "../elsewhere/<name>" (none: the sample as it is)
		const char	*m_Kind;
	}	cases[] =
	{
		{ "image", "image_texels.qwfx", "image_texels/texels.png", "image" },
		{ "atlas", "resources.qwfx", "resources/tiles.qwat", "atlas" },
		{ "vector_field", "resources.qwfx", "resources/wind.qwvf", "vector field" },
		{ "image_sample", "image_texels.qwfx", nullptr, nullptr },
		{ "resources_sample", "resources.qwfx", nullptr, nullptr },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Pack);
		const std::string	effect = Pack(c.m_Pack, c.m_Effect);
		const std::string	folder = m_Root + "/" + c.m_Pack;
		const std::string	output = folder + "/baked.qwb";
		std::string			named;
		if (c.m_File != nullptr)
		{
			named = "../elsewhere/" + fs::path(c.m_File).filename().string();
			fs::create_directories(m_Root + "/elsewhere");
			fs::rename(folder + "/" + c.m_File, folder + "/" + named);
			ASSERT_TRUE(WriteText(effect, Replaced(ReadText(effect), "\"" + std::string(c.m_File) + "\"", "\"" + named + "\"")));
		}
		const auto		before = Tree(m_Root, "tmp");
		const SRunEnd	baked = Run({ "--bake", effect, "--out", output });
		if (c.m_File == nullptr)
		{
			EXPECT_TRUE(ExitedWith(baked, 0)) << "status " << baked.m_Status << "\n" << baked.m_Errors;
			const SRunEnd	played = Run({ "--play", output, "--out", folder + "/frames", "--frames", "2", "--size", "32x32" });
			EXPECT_TRUE(ExitedWith(played, 0)) << "status " << played.m_Status << "\n" << played.m_Errors;
			EXPECT_EQ(played.m_Errors.find("qw_host: error"), std::string::npos) << played.m_Errors;
			continue;
		}
		const std::string	reason = std::string("\" samples does not load: no such file in the packs it is played from\n");
		const std::string	said = "qw_host: error: the " + std::string(c.m_Kind) + " \"" + named + "\" that \"";
		EXPECT_TRUE(ExitedWith(baked, 1)) << "status " << baked.m_Status << "\n" << baked.m_Errors;
		EXPECT_NE(baked.m_Errors.find(said + output + reason), std::string::npos) << baked.m_Errors;
		EXPECT_EQ(baked.m_Errors.find("baked \""), std::string::npos) << baked.m_Errors;
		EXPECT_EQ(Changes(before, Tree(m_Root, "tmp")), std::vector<std::string>()) << "the refused bake wrote or changed files";
		EXPECT_FALSE(fs::exists(output));
		// The play of its source says the same.
		const SRunEnd	played = Run({ "--play", effect, "--out", folder + "/frames", "--frames", "2", "--size", "32x32" });
		EXPECT_TRUE(ExitedWith(played, 1)) << "status " << played.m_Status << "\n" << played.m_Errors;
		EXPECT_NE(played.m_Errors.find(said + effect + reason), std::string::npos) << played.m_Errors;
	}
}

// A named pipe without a writer at a file the effect reads: the play and
// the bake open it without waiting, refuse it as no regular file, naming
// it, exit 1 and write nothing (no frame, no bake, no hidden folder).
TEST_F(HostReadFiles, AFileTheEffectReadsThatIsANamedPipeFailsThePlayAndTheBakeAtOnce)
{
	const struct
	{
		const char	*m_Pack;
		const char	*m_Effect;
		const char	*m_Pipe;		// below the pack
	}	cases[] =
	{
		{ "material", "grid16.qwfx", "billboard.qwma" },
		{ "image", "image_texels.qwfx", "image_texels/texels.png" },
		{ "vector_field", "resources.qwfx", "resources/wind.qwvf" },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Pack);
		const std::string	effect = Pack(c.m_Pack, c.m_Effect);
		const std::string	folder = m_Root + "/" + c.m_Pack;
		const std::string	pipe = folder + "/" + c.m_Pipe;
		fs::remove(pipe);
		ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0) << pipe;
		const std::string	said = "Could not fopen '" + pipe + "' (rb): not a regular file (a pipe, a device or a socket)\n";
		const auto			before = Tree(m_Root, "tmp");
		const std::vector<std::string>	runs[] =
		{
			{ "--play", effect, "--out", folder + "/frames", "--frames", "2", "--size", "32x32" },
			{ "--bake", effect, "--out", folder + "/baked.qwb" },
		};
		for (const std::vector<std::string> &args : runs)
		{
			SCOPED_TRACE(args[0]);
			const auto		started = std::chrono::steady_clock::now();
			const SRunEnd	end = Run(args);
			const double	seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
			EXPECT_TRUE(ExitedWith(end, 1)) << "status " << end.m_Status << " after " << seconds << " s\n" << end.m_Errors;
			EXPECT_NE(end.m_Errors.find(said), std::string::npos) << end.m_Errors;
			EXPECT_FALSE(fs::exists(folder + "/frames/frame_0000.png"));
			EXPECT_FALSE(fs::exists(folder + "/baked.qwb"));
		}
		// The play's output folder is made before its effect loads.
		auto	after = Tree(m_Root, "tmp");
		after.erase(std::string(c.m_Pack) + "/frames");
		EXPECT_EQ(Changes(before, after), std::vector<std::string>()) << "the failed runs wrote or changed files";
	}
}

// Anything at a pack's project file name that is not a readable regular
// file (a link to nowhere, a folder, a named pipe, a file it may not read)
// fails the play and the bake, naming it, where passing it over would bake
// and play under the default frame and units. The project file itself bakes.
TEST_F(HostReadFiles, AProjectFileThatIsNoReadableRegularFileFailsThePlayAndTheBake)
{
	enum EAtName { At_Project, At_LinkToNowhere, At_Folder, At_Pipe, At_Unreadable };
	const struct
	{
		const char	*m_Name;
		EAtName		m_At;
		const char	*m_Said;		// after the project file's path
	}	cases[] =
	{
		{ "a link to nowhere", At_LinkToNowhere, "\": No such file or directory (a link to no file)\n" },
		{ "a folder", At_Folder, "\" is a folder, not a project file\n" },
		{ "a named pipe", At_Pipe, "\" is not a regular file (a pipe, a device or a socket)\n" },
		{ "a file it may not read", At_Unreadable, "\": Permission denied\n" },
		{ "the project file", At_Project, nullptr },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		const std::string	pack = m_Root + "/pack_" + std::to_string(&c - cases);
		fs::copy(kSamples + "/zup_pack", pack, fs::copy_options::recursive);
		fs::copy(kSamples + "/grid16.qwfx", pack + "/fx/grid16.qwfx");
		const std::string	project = pack + "/FlarewispProject.qwproj";
		if (c.m_At != At_Project && c.m_At != At_Unreadable)
			fs::remove(project);
		if (c.m_At == At_LinkToNowhere)
			fs::create_symlink("gone.qwproj", project);
		if (c.m_At == At_Folder)
			fs::create_directory(project);
		if (c.m_At == At_Pipe)
		{
			ASSERT_EQ(mkfifo(project.c_str(), 0644), 0) << project;
		}
		if (c.m_At == At_Unreadable)
			chmod(project.c_str(), 0);
		const auto	before = Tree(pack);
		const std::vector<std::string>	runs[] =
		{
			{ "--play", pack + "/fx/grid16.qwfx", "--out", m_Root + "/frames_" + std::to_string(&c - cases), "--frames", "2", "--size", "32x32" },
			{ "--bake", pack + "/fx/grid16.qwfx", "--out", pack + "/fx/grid16.qwb" },
		};
		for (const std::vector<std::string> &args : runs)
		{
			SCOPED_TRACE(args[0]);
			CHostRun	run(args, m_Tmp);
			run.KillAfter(std::chrono::seconds(20));
			if (c.m_At == At_Unreadable)
				run.HeldToPermissions();
			const SRunEnd	end = run.Run();
			if (ExitedWith(end, CHostRun::kCannotDropOverride))
			{
				std::cout << "[  SKIPPED ] " << c.m_Name << ": root's power over permissions cannot be dropped here\n";
				continue;
			}
			if (c.m_Said == nullptr)
			{
				EXPECT_TRUE(ExitedWith(end, 0)) << "status " << end.m_Status << "\n" << end.m_Errors;
				continue;
			}
			EXPECT_TRUE(ExitedWith(end, 1)) << "status " << end.m_Status << "\n" << end.m_Errors;
			const std::string	said = c.m_At == At_Folder || c.m_At == At_Pipe ? "qw_host: error: \"" + project + c.m_Said
																			  : "qw_host: error: cannot read \"" + project + c.m_Said;
			EXPECT_NE(end.m_Errors.find(said), std::string::npos) << end.m_Errors;
			EXPECT_FALSE(fs::exists(m_Root + "/frames_" + std::to_string(&c - cases) + "/frame_0000.png"));
		}
		if (c.m_Said != nullptr)
		{
			EXPECT_EQ(Changes(before, Tree(pack)), std::vector<std::string>()) << "the failed runs wrote or changed files";
		}
		chmod(project.c_str(), 0644);
	}
}
