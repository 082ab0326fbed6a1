// Where `qw_host --bake` writes (host_bake.h), on copies of the samples in a
// folder of the test's own: it replaces only a bake, never the source, its
// material, a file it reads, another source or a folder, and is never at a
// path the bake writes (its mesh) or its play reads; it refuses an output
// whose play would differ from its source's (played under another project's
// frame, unit, LOD or teleport distances, a project's whose root is not made
// yet included, compiled as it is played under other constants or without
// spatial layers, or in a pack without the files it reads or with others at
// their paths); a refused bake, and one that fails, exits 1 with the reason
// on the error stream and writes nothing. An output in a pack of the same
// settings that holds the files bakes; an output that is a link is baked as
// the file it leads to.
#include "host_bake.h"
#include "host_scene.h"
#include "host_test_files.h"
#include "qw_captured_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
	using namespace QwHost;
	using namespace QwHostCheck;

	namespace fs = std::filesystem;

	const std::string	kSamples = QW_HOST_SAMPLES_DIR;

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

	// A project file whose root is `rootDir`, with the fields `scene` of its
	// Scene section and `lod` of its LOD section (text lines), when given.
	std::string	Project(const std::string &rootDir, const std::string &scene, const std::string &lod = std::string())
	{
		return "Version = 2.24.0.1;\nCProjectSettings\t$00000001\n{\n\tGeneral = \"$00000002\";\n\tScene = \"$00000003\";\n\tLOD = \"$00000004\";\n}\n"
			   "CProjectSettingsGeneral\t$00000002\n{\n\tRootDir = \"" + rootDir + "\";\n}\n"
			   "CProjectSettingsScene\t$00000003\n{\n" + scene + "}\nCProjectSettingsLOD\t$00000004\n{\n" + lod + "}\n";
	}

	class HostBakeOutputs : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			// src: samples of one folder (no project); zup: the Z-up
			// centimetre pack (its root fx); zz: a Z-up project whose root
			// fx is not made yet; lod: view_lod.qwfx under a project of LOD
			// distances 1, 9 and 0.5; tele: a project of the default frame
			// and unit whose teleport distance is 3; other: a pack of the
			// resources' paths whose atlas is another.
			const std::string	root = Root();
			std::error_code		ec;
			fs::create_directories(root + "/src", ec);
			fs::create_directories(root + "/src/shape_mesh", ec);
			for (const char *name : { "grid16.qwfx", "fall.qwfx", "resources.qwfx", "billboard.qwma", "shape_mesh.qwfx", "shape_mesh/box.qwgo" })
				fs::copy_file(kSamples + "/" + name, root + "/src/" + name, ec);
			fs::copy(kSamples + "/resources", root + "/src/resources", fs::copy_options::recursive, ec);
			fs::copy(kSamples + "/zup_pack", root + "/zup", fs::copy_options::recursive, ec);
			// zk: the Z-up pack whose effect is baked keeping its source,
			// without compile caches; zk5, zkl and zks: copies of the pack
			// whose constant Strength is 5, whose spatial layers are off, and
			// of its settings.
			for (const char *pack : { "zk", "zk5", "zkl", "zks" })
				fs::copy(kSamples + "/zup_pack", root + "/" + pack, fs::copy_options::recursive, ec);
			fs::create_directories(root + "/on", ec);
			fs::create_directories(root + "/zz", ec);
			fs::create_directories(root + "/lod", ec);
			fs::create_directories(root + "/tele", ec);
			fs::create_directories(root + "/other", ec);
			fs::copy_file(kSamples + "/view_lod.qwfx", root + "/lod/view_lod.qwfx", ec);
			fs::copy_file(kSamples + "/billboard.qwma", root + "/lod/billboard.qwma", ec);
			fs::copy(kSamples + "/resources", root + "/other/resources", fs::copy_options::recursive, ec);
			ASSERT_FALSE(ec) << ec.message();
			ASSERT_TRUE(WriteText(root + "/zz/FlarewispProject.qwproj", Project("fx", "\tCoordinateFrame = Right_Handed_Z_Up;\n")));
			ASSERT_TRUE(WriteText(root + "/lod/FlarewispProject.qwproj",
								  Project("", "", "\tMinDistance = 1;\n\tMaxDistance = 9;\n\tMinMinDistance = 0.5;\n")));
			ASSERT_TRUE(WriteText(root + "/tele/FlarewispProject.qwproj", Project("", "\tMaxDistanceBeforeTeleport = 3;\n")));
			ASSERT_TRUE(WriteText(root + "/other/resources/tiles.qwat", ReadText(root + "/src/resources/tiles.qwat") + " "));
			// on: a project of the default frame and unit whose root is its folder.
			ASSERT_TRUE(WriteText(root + "/on/FlarewispProject.qwproj",
								  "Version = 2.24.0.1;\nCProjectSettings\t$00000001\n{\n\tGeneral = \"$00000002\";\n}\n"
								  "CProjectSettingsGeneral\t$00000002\n{\n\tRootDir = \"\";\n}\n"));
			ASSERT_TRUE(WriteText(root + "/zk/fx/up.qwcf",
								  "Version = 2.24.0.1;\nCOvenBakeConfig_Particle\t$00000001\n{\n\tCompile = false;\n\tSourceConfig = KeepSource;\n}\n"));
			const std::string	project = ReadText(kSamples + "/zup_pack/FlarewispProject.qwproj");
			const std::string	strength = "Value = 2;", constants = "\tConstants = \"$00000004\";\n";
			ASSERT_NE(project.find(strength), std::string::npos);
			ASSERT_NE(project.find(constants), std::string::npos);
			std::string	five = project, layers = project;
			five.replace(five.find(strength), strength.size(), "Value = 5;");
			layers.insert(layers.find(constants) + constants.size(), "\tFeatures = \"$00000009\";\n");
			layers += "CProjectSettingsFeatures\t$00000009\n{\n\tEnableSpatialLayers = false;\n}\n";
			ASSERT_TRUE(WriteText(root + "/zk5/FlarewispProject.qwproj", five));
			ASSERT_TRUE(WriteText(root + "/zkl/FlarewispProject.qwproj", layers));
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
		  { "qw_host: error: the bake \"" + r + "/out/up.qwb\" would play under Right handed Y-up (RUB), unit Meter (no project: its pack is its folder \"" + r + "/out\")",
			"but its source is baked under Right handed Z-up (RFU), unit Centimeter (the project \"" + r + "/zup/FlarewispProject.qwproj\", root \"" + r + "/zup/fx\")" } },
		// In the Z-up project's folder, outside its root: that project is
		// not the output's, and is said to be passed over.
		{ "beside a project's root", "zup/fx/up.qwfx", "zup/out/up.qwb",
		  { "qw_host: error: the bake \"" + r + "/zup/out/up.qwb\" would play under Right handed Y-up (RUB), unit Meter (no project: its pack is its folder \"" + r +
			"/zup/out\"; the project \"" + r + "/zup/FlarewispProject.qwproj\" above it is passed over: its root \"fx\" does not hold it)" } },
		// A root the bake would make is the root its play runs under.
		{ "into a root not made yet", "src/grid16.qwfx", "zz/fx/baked/grid16.qwb",
		  { "qw_host: error: the bake \"" + r + "/zz/fx/baked/grid16.qwb\" would play under Right handed Z-up (RFU), unit Meter (the project \"" + r +
			"/zz/FlarewispProject.qwproj\", root \"" + r + "/zz/fx\")" } },
		// Levels of detail and teleports are measured by the played pack's
		// distances.
		{ "under other LOD distances", "lod/view_lod.qwfx", "out/view_lod.qwb",
		  { "would play under Right handed Y-up (RUB), unit Meter, LOD distances near 2, min 5, max 200 m (no project",
			"but its source is baked under Right handed Y-up (RUB), unit Meter, LOD distances near 0.5, min 1, max 9 m (the project" } },
		{ "under another teleport distance", "src/grid16.qwfx", "tele/grid16.qwb",
		  { "would play under Right handed Y-up (RUB), unit Meter, teleport distance 3 (the project",
			"but its source is baked under Right handed Y-up (RUB), unit Meter, no teleport distance (no project" } },
		// Outside the samples' folder, without the files it loads by pack path.
		{ "without its files", "src/resources.qwfx", "bk/resources.qwb",
		  { "qw_host: error: the bake \"" + r + "/bk/resources.qwb\" would play from the pack \"" + r + "/bk\", which lacks files it reads from its source's pack \"" + r + "/src\":",
			"\"resources/tiles.qwat\"", "\"resources/glyphs.qwfm\"" } },
		// With another atlas at the path of its own.
		{ "with another of its files", "src/resources.qwfx", "other/resources.qwb",
		  { "qw_host: error: the bake \"" + r + "/other/resources.qwb\" would play from the pack \"" + r + "/other\", which holds other files than its source's pack \"" + r +
			"/src\" at paths it reads: \"resources/tiles.qwat\";" } },
		{ "a link to nothing", "src/grid16.qwfx", "src/nowhere.qwb",
		  { "qw_host: error: the output \"" + r + "/src/nowhere.qwb\" is a link to \"gone.qwb\", which leads to no file" } },
		// At a path the bake writes, or its play reads, in the pack it is
		// played from: the bake would be renamed over its own mesh, or read
		// as an atlas.
		{ "where it writes its mesh", "src/shape_mesh.qwfx", "on/shape_mesh/box.qwgo.ruvo",
		  { "qw_host: error: the output \"" + r + "/on/shape_mesh/box.qwgo.ruvo\" is \"shape_mesh/box.qwgo.ruvo\" in the pack \"" + r +
			"/on\", a file the bake writes (its mesh): bake it to another path" } },
		{ "at the folder of its mesh", "src/shape_mesh.qwfx", "on/shape_mesh",
		  { "qw_host: error: the output \"" + r + "/on/shape_mesh\" is \"shape_mesh\" in the pack \"" + r +
			"/on\", the folder of \"shape_mesh/box.qwgo.ruvo\", a file the bake writes (its mesh)" } },
		{ "where its play reads a file", "src/resources.qwfx", "on/resources/tiles.qwat",
		  { "qw_host: error: the output \"" + r + "/on/resources/tiles.qwat\" is \"resources/tiles.qwat\" in the pack \"" + r + "/on\", a file its play reads" } },
		// Kept without compile caches, it is compiled as it is played: under
		// the played pack's constants and spatial-layer switch.
		{ "kept without compile caches, under another constant", "zk/fx/up.qwfx", "zk5/fx/up.qwb",
		  { "qw_host: error: the bake \"" + r + "/zk5/fx/up.qwb\" keeps its source without compile caches: its play would compile it under constant Strength = 5 (the project \"" +
			r + "/zk5/FlarewispProject.qwproj\", root \"" + r + "/zk5/fx\"), but its source is compiled under constant Strength = 2 (the project \"" + r +
			"/zk/FlarewispProject.qwproj\"" } },
		{ "kept without compile caches, without spatial layers", "zk/fx/up.qwfx", "zkl/fx/up.qwb",
		  { "keeps its source without compile caches: its play would compile it under spatial layers off (the project \"" + r + "/zkl/FlarewispProject.qwproj\"",
			"but its source is compiled under spatial layers on" } },
	};
	fs::create_symlink("gone.qwb", r + "/src/nowhere.qwb");
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		const CTree		before = Tree(r);
		const SBake		bake = Bake(r + "/" + c.m_Source, r + "/" + c.m_Output);
		EXPECT_EQ(bake.m_Code, 1) << bake.m_Errors;
		EXPECT_EQ(bake.m_Out, "");
		for (const std::string &said : c.m_Said)
			EXPECT_NE(bake.m_Errors.find(said), std::string::npos) << said << " in\n" << bake.m_Errors;
		EXPECT_EQ(Changes(before, Tree(r)), std::vector<std::string>()) << "the refused bake wrote or changed files";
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
	const struct { const char *m_Source; const char *m_Output; const char *m_Errors; } cases[] =
	{
		{ "src/grid16.qwfx", "baked/grid16.qwb", "" },		// the quick start's: no project either side, nothing read
		{ "src/grid16.qwfx", "baked/grid16.qwb", "" },		// again, over the first
		{ "src/resources.qwfx", "bk/resources.qwb", "" },
		{ "zup/fx/up.qwfx", "zup/fx/baked/up.qwb", "" },	// in its pack
		// Compiled as it is played, under the same constants and features;
		// or compiled, under other ones.
		{ "zk/fx/up.qwfx", "zks/fx/up.qwb", "qw_host: info: \"up.qwcf\" replaces the host's bake configuration\n" },
		{ "zup/fx/up.qwfx", "zk5/fx/up.qwb", "" },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Output);
		const SBake	bake = Bake(r + "/" + c.m_Source, r + "/" + c.m_Output);
		EXPECT_EQ(bake.m_Code, 0) << bake.m_Errors;
		EXPECT_EQ(bake.m_Errors, c.m_Errors);
		EXPECT_TRUE(fs::is_regular_file(r + "/" + c.m_Output));
		// Nothing of the bake's own work is left beside it.
		for (const fs::directory_entry &e : fs::directory_iterator(fs::path(r + "/" + c.m_Output).parent_path()))
			EXPECT_TRUE(e.path().filename().string()[0] != '.') << e.path();
	}
}

// A link named as the output is followed: the checks judge the file it leads
// to (here a bake in its source's pack), and that file is what the bake
// replaces; the link stays, leading to the new bake, which plays.
TEST_F(HostBakeOutputs, ALinkOutputIsBakedAsTheFileItLeadsTo)
{
	const std::string	r = Root();
	const std::string	inPack = r + "/zup/fx/up.qwb";
	ASSERT_EQ(Bake(r + "/zup/fx/up.qwfx", inPack).m_Code, 0);
	const std::string	first = ReadText(inPack);
	fs::create_symlink(inPack, r + "/link.qwb");

	SBakeOptions	options;
	const std::string	source = r + "/zup/fx/up.qwfx", link = r + "/link.qwb";
	options.m_SourcePath = source.c_str();
	options.m_OutPath = link.c_str();
	options.m_KeepSource = true;		// another bake than the first
	QwTest::CCapturedStream	out, errors;
	ASSERT_EQ(BakeEffect(options, out.File(), errors.File()), 0) << errors.Text();
	ASSERT_TRUE(fs::is_symlink(link)) << "the link is left as it was";
	EXPECT_EQ(fs::read_symlink(link), fs::path(inPack));
	EXPECT_NE(ReadText(inPack), first) << "the file the link leads to is the one baked";
	EXPECT_EQ(ReadText(link), ReadText(inPack));
	CHostScene				scene;
	QwTest::CCapturedStream	played;
	EXPECT_TRUE(scene.Read(link.c_str(), played.File()) && scene.Start(played.File())) << played.Text();
}

// A bake that fails writes nothing, whatever the baker wrote for it: an
// effect whose layer graph is missing (the load says so, and its compile
// cache is not written) and one without layers (its compile cache is not
// written, with only a warning) exit 1, and the good bake at the output
// stays as it was.
TEST_F(HostBakeOutputs, ABakeThatWritesNothingPlayableFailsAndLeavesWhatWasThere)
{
	const std::string	r = Root();
	const std::string	output = r + "/baked/keep.qwb";
	ASSERT_EQ(Bake(r + "/src/grid16.qwfx", output).m_Code, 0);
	std::string	grid = ReadText(r + "/src/grid16.qwfx");
	const size_t	graph = grid.find("CParticleNodeGraph\t$00000200");
	ASSERT_NE(graph, std::string::npos);
	ASSERT_TRUE(WriteText(r + "/src/no_graph.qwfx", grid.erase(graph, grid.find("}\n", graph) + 2 - graph)));
	ASSERT_TRUE(WriteText(r + "/src/no_layers.qwfx", "Version = 2.24.0.1;\nCParticleEffect\t$00000300\n{\n}\n"));
	const struct { const char *m_Source; const char *m_Said; } cases[] =
	{
		{ "src/no_graph.qwfx", "qw_host: error: cannot bake" },
		{ "src/no_layers.qwfx", "its build version \"Default\" has no compile cache" },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Source);
		const CTree	before = Tree(r + "/baked");
		const SBake	bake = Bake(r + "/" + c.m_Source, output);
		EXPECT_EQ(bake.m_Code, 1) << bake.m_Errors;
		EXPECT_EQ(bake.m_Out, "");
		EXPECT_NE(bake.m_Errors.find(c.m_Said), std::string::npos) << bake.m_Errors;
		EXPECT_EQ(Changes(before, Tree(r + "/baked")), std::vector<std::string>()) << "the failed bake wrote or changed files";
	}
}
