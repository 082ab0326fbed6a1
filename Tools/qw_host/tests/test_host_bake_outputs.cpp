// Where `qw_host --bake` writes (host_bake.h), on copies of the samples in a
// folder of the test's own: it replaces only a bake, never the source, its
// material, a file it reads, another source or a folder; it refuses an
// output whose play would differ from its source's (played under another
// project's frame or unit, or in a pack without the files it reads); a
// refused bake exits 1 with the reason on the error stream and writes
// nothing. An output in a pack of the same settings that holds the files
// bakes.
#include "host_bake.h"
#include "host_test_files.h"
#include "qw_captured_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace
{
	using namespace QwHost;
	using namespace QwHostCheck;

	namespace fs = std::filesystem;

	const std::string	kSamples = QW_HOST_SAMPLES_DIR;

	// Every file and folder below `root`, with the files' bytes.
	std::map<std::string, std::string>	Snapshot(const std::string &root)
	{
		std::map<std::string, std::string>	entries;
		for (const fs::directory_entry &e : fs::recursive_directory_iterator(root))
			entries[e.path().string()] = e.is_regular_file() ? ReadText(e.path().string()) : std::string("<folder>");
		return entries;
	}

	struct SBake
	{
		int			m_Code = -1;
		std::string	m_Out;
		std::string	m_Errors;
	};

	SBake	Bake(const std::string &source, const std::string &output)
	{
		SBakeOptions	options;
		options.m_SourcePath = source.c_str();
		options.m_OutPath = output.c_str();
		QwTest::CCapturedStream	out, errors;
		SBake	bake;
		bake.m_Code = BakeEffect(options, out.File(), errors.File());
		bake.m_Out = out.Text();
		bake.m_Errors = errors.Text();
		return bake;
	}

	class HostBakeOutputs : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			// src: samples of one folder (no project); zup: the Z-up
			// centimetre pack (its root fx).
			const std::string	root = Root();
			std::error_code		ec;
			fs::create_directories(root + "/src", ec);
			for (const char *name : { "grid16.qwfx", "fall.qwfx", "resources.qwfx", "billboard.qwma" })
				fs::copy_file(kSamples + "/" + name, root + "/src/" + name, ec);
			fs::copy(kSamples + "/resources", root + "/src/resources", fs::copy_options::recursive, ec);
			fs::copy(kSamples + "/zup_pack", root + "/zup", fs::copy_options::recursive, ec);
			ASSERT_FALSE(ec) << ec.message();
		}

		std::string	Root() const { return fs::canonical(m_Folder.Path()).string(); }

		const CTestFolder	m_Folder{"qw_host_bake_outputs"};
	};
}

TEST_F(HostBakeOutputs, AnOutputThatIsNoBakeOrPlaysUnlikeItsSourceIsRefusedAndNothingIsWritten)
{
	const std::string	r = Root();
	const struct SCase
	{
		const char					*m_Name;
		const char					*m_Source;
		const char					*m_Output;
		std::vector<std::string>	m_Said;		// each on the error stream
	}	cases[] =
	{
		{ "the source", "src/grid16.qwfx", "src/grid16.qwfx", { "the output \"" + r + "/src/grid16.qwfx\" is the source itself" } },
		{ "its material", "src/grid16.qwfx", "src/billboard.qwma",
		  { "the output \"" + r + "/src/billboard.qwma\" exists and is not a bake: it is not replaced" } },
		{ "another source", "src/grid16.qwfx", "src/fall.qwfx", { "the output \"" + r + "/src/fall.qwfx\" exists and is not a bake" } },
		{ "a file it reads", "src/resources.qwfx", "src/resources/tiles.qwat", { "\"" + r + "/src/resources/tiles.qwat\" exists and is not a bake" } },
		{ "its project file", "zup/fx/up.qwfx", "zup/FlarewispProject.qwproj", { "\"" + r + "/zup/FlarewispProject.qwproj\" exists and is not a bake" } },
		{ "a folder", "src/grid16.qwfx", "src/resources", { "the output \"" + r + "/src/resources\" is a folder, not a file" } },
		{ "below a file", "src/grid16.qwfx", "src/billboard.qwma/grid16.qwb",
		  { "the output \"" + r + "/src/billboard.qwma/grid16.qwb\" cannot be written: \"" + r + "/src/billboard.qwma\" is not a folder" } },
		// Outside the Z-up pack it would play under the default frame,
		// which the runtime refuses for a bake of another.
		{ "under another frame", "zup/fx/up.qwfx", "out/up.qwb",
		  { "the bake \"" + r + "/out/up.qwb\" would play under Right handed Y-up (RUB), unit Meter (no project: its pack is its folder \"" + r + "/out\")",
			"but its source is baked under Right handed Z-up (RFU), unit Centimeter (the project \"" + r + "/zup/FlarewispProject.qwproj\", root \"" + r + "/zup/fx\")" } },
		// Outside the samples' folder, without the files it loads by pack path.
		{ "without its files", "src/resources.qwfx", "bk/resources.qwb",
		  { "the bake \"" + r + "/bk/resources.qwb\" would play from the pack \"" + r + "/bk\", which lacks files it reads from its source's pack \"" + r + "/src\":",
			"\"resources/tiles.qwat\"", "\"resources/glyphs.qwfm\"" } },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		const auto		before = Snapshot(r);
		const SBake		bake = Bake(r + "/" + c.m_Source, r + "/" + c.m_Output);
		EXPECT_EQ(bake.m_Code, 1) << bake.m_Errors;
		EXPECT_EQ(bake.m_Out, "");
		for (const std::string &said : c.m_Said)
			EXPECT_NE(bake.m_Errors.find(said), std::string::npos) << said << " in\n" << bake.m_Errors;
		EXPECT_TRUE(Snapshot(r) == before) << "the refused bake wrote or changed files";
	}
}

// A bake replaces an earlier bake; outside its source's pack it bakes where
// that pack has the same settings and the files the bake reads.
TEST_F(HostBakeOutputs, ABakeReplacesABakeAndBakesWhereItPlaysLikeItsSource)
{
	const std::string	r = Root();
	std::error_code		ec;
	fs::create_directories(r + "/bk", ec);
	fs::copy(r + "/src/resources", r + "/bk/resources", fs::copy_options::recursive, ec);
	ASSERT_FALSE(ec) << ec.message();
	const struct { const char *m_Source; const char *m_Output; } cases[] =
	{
		{ "src/grid16.qwfx", "baked/grid16.qwb" },		// the quick start's: no project either side, nothing read
		{ "src/grid16.qwfx", "baked/grid16.qwb" },		// again, over the first
		{ "src/resources.qwfx", "bk/resources.qwb" },
		{ "zup/fx/up.qwfx", "zup/fx/baked/up.qwb" },	// in its pack
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Output);
		const SBake	bake = Bake(r + "/" + c.m_Source, r + "/" + c.m_Output);
		EXPECT_EQ(bake.m_Code, 0) << bake.m_Errors;
		EXPECT_EQ(bake.m_Errors, "");
		EXPECT_TRUE(fs::is_regular_file(r + "/" + c.m_Output));
		// Nothing of the bake's own work is left beside it.
		for (const fs::directory_entry &e : fs::directory_iterator(fs::path(r + "/" + c.m_Output).parent_path()))
			EXPECT_TRUE(e.path().filename().string()[0] != '.') << e.path();
	}
}
