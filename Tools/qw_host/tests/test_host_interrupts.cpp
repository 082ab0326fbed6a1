// How a run of the program itself ends, run as a user runs it: a signal sent
// while it is held at the system call of a step (host_traced_run.h) ends it
// by that signal and leaves none of its own temporary files and folders (a
// bake's hidden folder beside its output and the output folders it made, a
// play's folder of meshes in TMPDIR, a frame's new file beside its place),
// and what it put in place stays whole: a frame renamed into place is the
// whole frame, a mesh moved into the pack has its bake beside it; its
// threads, the runtime's workers among them, hold the signals back there. A
// bake or a play that fails (past the file size limit, a mesh that does not
// bake) exits 1, says the user's paths, and leaves what was there as it was;
// a play whose meshes have no temporary folder says so first, and that is
// its last word.
#include "host_image_check.h"
#include "host_sample_bake.h"
#include "host_test_files.h"
#include "host_traced_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
	using namespace QwHostCheck;

	namespace fs = std::filesystem;

	// The entries below `root` whose name begins with `prefix`.
	std::vector<std::string>	EntriesStartingWith(const std::string &root, const std::string &prefix)
	{
		std::vector<std::string>	names;
		std::error_code				ec;
		for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
			if (it->path().filename().string().rfind(prefix, 0) == 0)
				names.push_back(it->path().string());
		return names;
	}

	class HostInterrupts : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			const std::string	samples = QW_HOST_SAMPLES_DIR;
			fs::create_directories(m_Root + "/pack/shape_mesh");
			fs::create_directories(m_Root + "/tmp");
			for (const char *name : { "shape_mesh.qwfx", "grid16.qwfx", "billboard.qwma", "shape_mesh/box.qwgo" })
				fs::copy_file(samples + "/" + name, m_Root + "/pack/" + name);
			// "bad": the sample whose mesh does not bake.
			fs::create_directories(m_Root + "/bad/shape_mesh");
			for (const char *name : { "shape_mesh.qwfx", "billboard.qwma" })
				fs::copy_file(samples + "/" + name, m_Root + "/bad/" + name);
			ASSERT_TRUE(WriteText(m_Root + "/bad/shape_mesh/box.qwgo",
								  "Version = 2.24.0.1;\nCAssetGeneratorGeometry_Graph\t$00000001\n{\n\tSourceType = Cube;\n\tSubdivisionsWidth = 0;\n}\n"));
		}

		const CTestFolder	m_Folder{"qw_host_interrupts"};
		const std::string	m_Root = fs::canonical(m_Folder.Path()).string();
	};
}

TEST_F(HostInterrupts, ASignalEndsARunWithoutItsTemporaryFilesAndLeavesWhatItPutInPlaceWhole)
{
	const std::string	effect = m_Root + "/pack/shape_mesh.qwfx";
	const std::string	bake = m_Root + "/out/deep/shape_mesh.qwb";
	const std::string	frame = m_Root + "/frames/frame_0000.png";
	const std::vector<std::string>	baking{ "--bake", effect, "--out", bake };
	const std::vector<std::string>	playing{ "--play", effect, "--out", m_Root + "/frames", "--frames", "1" };
	using K = SHeldCall;
	const struct
	{
		const char					*m_Name;
		std::vector<std::string>	m_Args;
		SHeldCall					m_Call;
		std::string					m_Watched;	// below which the run's own are
		const char					*m_Prefix;	// the names of the run's own
		std::string					m_InPlace;	// what the run put in place before it ended ("": nothing for sure)
	}	cases[] =
	{
		// Just made, before it is known to be the run's: the signal waits.
		{ "a bake, its hidden folder just made", baking, { K::Call_Mkdir, true, "/.shape_mesh.qwb.", SIGTERM }, m_Root, ".shape_mesh.qwb.", "" },
		{ "a bake, its mesh being written (a closed terminal)", baking, { K::Call_Create, true, "/.box.qwgo.ruvo.", SIGHUP }, m_Root, ".shape_mesh.qwb.", "" },
		// Its mesh in the pack: the bake goes beside it before the run ends;
		// so does a mesh whose move began before the signal came.
		{ "a bake, its mesh just moved into the pack", baking, { K::Call_Rename, true, "/pack/shape_mesh/box.qwgo.ruvo", SIGTERM }, m_Root, ".shape_mesh.qwb.", bake },
		// Its output closed (as by `| head`): its last line raises the signal.
		{ "a bake, its output closed as it runs (SIGPIPE)", baking, { K::Call_Mkdir, true, "/.shape_mesh.qwb.", SIGPIPE }, m_Root, ".shape_mesh.qwb.", "" },
		{ "a bake, its mesh being moved into the pack (SIGUSR1)", baking, { K::Call_Rename, false, "/pack/shape_mesh/box.qwgo.ruvo", SIGUSR1 }, m_Root, ".shape_mesh.qwb.", bake },
		{ "a play, its folder of meshes just made", playing, { K::Call_Mkdir, true, "/qw_host_meshes_", SIGINT }, m_Root + "/tmp", "qw_host_meshes_", "" },
		{ "a play, its mesh being written (a closed terminal)", playing, { K::Call_Create, true, "/.box.qwgo.ruvo.", SIGHUP }, m_Root + "/tmp", "qw_host_meshes_", "" },
		{ "a play, its frame just made", playing, { K::Call_Create, true, "/.frame_0000.png.", SIGTERM }, m_Root + "/frames", ".frame_", "" },
		{ "a play, its frame being renamed into place", playing, { K::Call_Rename, false, "/.frame_0000.png.", SIGINT }, m_Root + "/frames", ".frame_", frame },
		{ "a play, its frame being renamed into place (SIGTERM)", playing, { K::Call_Rename, false, "/.frame_0000.png.", SIGTERM }, m_Root + "/frames", ".frame_", frame },
		{ "a play, its frame being renamed into place (a closed terminal)", playing, { K::Call_Rename, false, "/.frame_0000.png.", SIGHUP }, m_Root + "/frames", ".frame_", frame },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		std::error_code	ec;
		fs::remove_all(m_Root + "/out", ec);
		fs::remove_all(m_Root + "/frames", ec);
		const SRunEnd	end = CHostRun(c.m_Args, m_Root + "/tmp", 0, c.m_Call).Run();
		ASSERT_TRUE(end.m_Held) << "the run ended (status " << end.m_Status << ") without making that call";
		EXPECT_EQ(end.m_Unblocked, "") << "threads that take the signal in the middle of a step";
		EXPECT_TRUE(WIFSIGNALED(end.m_Status) && WTERMSIG(end.m_Status) == c.m_Call.m_Signal) << "status " << end.m_Status;
		EXPECT_EQ(EntriesStartingWith(c.m_Watched, c.m_Prefix), std::vector<std::string>());
		EXPECT_EQ(EntriesStartingWith(m_Root, "qw_host_meshes_"), std::vector<std::string>());
		// A bake's mesh never without the bake; a bake's folders that hold
		// neither go with the run.
		const bool	mesh = fs::exists(m_Root + "/out/deep/shape_mesh/box.qwgo.ruvo");
		EXPECT_EQ(fs::exists(bake), mesh) << "the bake without its mesh, or the mesh without its bake";
		if (!mesh)
		{
			EXPECT_FALSE(fs::exists(m_Root + "/out")) << "the folders made for the output are left";
		}
		// A step begun before the signal came is done whole; a frame in
		// place is whole.
		if (!c.m_InPlace.empty())
		{
			EXPECT_TRUE(fs::is_regular_file(c.m_InPlace)) << c.m_InPlace << " is not in place";
		}
		if (fs::exists(frame))
		{
			SImage		image;
			std::string	error;
			EXPECT_TRUE(ReadPng(frame.c_str(), image, error)) << error;
		}
	}
}

// A run that fails leaves what was there, and says the user's paths, never
// the bake's hidden folder. Past the file size limit, SIGXFSZ does not end
// the run: the write fails (EFBIG), and the run with it.
TEST_F(HostInterrupts, ARunThatFailsSaysTheUsersPathsAndLeavesWhatWasThere)
{
	const std::string	effect = m_Root + "/pack/shape_mesh.qwfx";
	const std::string	bake = m_Root + "/out/shape_mesh.qwb";
	ASSERT_TRUE(BakeSample(effect, bake));
	const struct
	{
		const char					*m_Name;
		std::vector<std::string>	m_Args;
		rlim_t						m_Limit;
		std::string					m_Said;		// on the error stream
	}	cases[] =
	{
		// The mesh is written, the bake is not (ulimit -f 4).
		{ "a bake's effect", { "--bake", effect, "--out", bake, "--keep-source" }, 4096,
		  "qw_host: error: [Effect][Godot_Generic] error writing BINARY QWBO file to \"" + bake + "\"" },
		{ "a bake's mesh", { "--bake", effect, "--out", m_Root + "/new/shape_mesh.qwb" }, 1024,
		  "error writing RUVO file to \"" + m_Root + "/new/shape_mesh/box.qwgo.ruvo\"" },
		{ "a play's frame", { "--play", m_Root + "/pack/grid16.qwfx", "--out", m_Root + "/frames" }, 64,
		  "qw_host: error: " + m_Root + "/frames/frame_0000.png: cannot write (File too large)" },
		// Its reasons, and no read of the mesh it did not write.
		{ "a bake whose mesh does not bake", { "--bake", m_Root + "/bad/shape_mesh.qwfx", "--out", bake }, 0,
		  "qw_host: error: [Mesh] failed baking the mesh \"shape_mesh/box.qwgo\" that the effect names" },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		// The compiler's cache of programs in TMPDIR, kept across runs, aside.
		const CTree		before = Tree(m_Root, "tmp/Flarewisp-BytecodeCaches");
		const SRunEnd	end = CHostRun(c.m_Args, m_Root + "/tmp", c.m_Limit).Run();
		EXPECT_TRUE(ExitedWith(end, 1)) << "status " << end.m_Status << "\n" << end.m_Errors;
		EXPECT_NE(end.m_Errors.find(c.m_Said), std::string::npos) << end.m_Errors;
		EXPECT_EQ(end.m_Errors.find("/.shape_mesh.qwb."), std::string::npos) << "the hidden folder named:\n" << end.m_Errors;
		EXPECT_EQ(end.m_Errors.find("Failed loading"), std::string::npos) << end.m_Errors;
		// The play's output folder, made before its frames.
		CTree	after = Tree(m_Root, "tmp/Flarewisp-BytecodeCaches");
		if (before.count("frames") == 0)
			after.erase("frames");
		EXPECT_EQ(Changes(before, after), std::vector<std::string>()) << "the run wrote or changed files";
	}
}

// Without a folder for the meshes a played source bakes, the play says that
// first, and says nothing after it: no mesh read, no compile.
TEST_F(HostInterrupts, APlayWithoutAFolderForItsMeshesSaysSoFirstAndStops)
{
	const SRunEnd	end = CHostRun({ "--play", m_Root + "/pack/shape_mesh.qwfx", "--out", m_Root + "/frames" }, m_Root + "/no_such_folder").Run();
	EXPECT_TRUE(ExitedWith(end, 1)) << "status " << end.m_Status << "\n" << end.m_Errors;
	const std::string	reason = "qw_host: error: cannot make a temporary folder in \"" + m_Root + "/no_such_folder\" (TMPDIR) for the meshes the play bakes: No such file or directory\n";
	const size_t		at = end.m_Errors.find(reason);
	ASSERT_NE(at, std::string::npos) << end.m_Errors;
	EXPECT_EQ(end.m_Errors.find("qw_host: error:"), at) << "an error before the reason:\n" << end.m_Errors;
	EXPECT_EQ(end.m_Errors.find("qw_host:", at + reason.size()), std::string::npos) << "said after the reason:\n" << end.m_Errors;
	EXPECT_EQ(end.m_Errors.find("RUVO"), std::string::npos) << end.m_Errors;
}
