// An effect's own mesh shape, baked and played as the host bakes and plays
// it. shape_mesh.qwfx spawns 16 particles on the surface of its shape, a
// mesh named by its source: the geometry generator shape_mesh/box.qwgo, a
// box of 4 x 2 x 2 about the origin. The runtime reads meshes only as
// baked files: the bake bakes the mesh beside it, where its play finds it,
// and the play of the source bakes it for itself, outside the source's pack.
#include "host_bake.h"
#include "host_drawn_quads.h"
#include "host_sample_bake.h"
#include "host_scene.h"
#include "host_logged.h"
#include "host_test_files.h"
#include "qw_captured_stream.h"

#include "kr_file_controller.h"
#include "kr_locks.h"
#include "kr_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace
{
	using namespace Flarewisp;
	using namespace QwHost;
	using namespace QwHostCheck;

	// The bake's exit code, its errors, and (when asked) what it logged.
	int		Bake(const std::string &source, const std::string &baked, std::string &errors, std::string *log = nullptr)
	{
		SBakeOptions	options;
		options.m_SourcePath = source.c_str();
		options.m_OutPath = baked.c_str();
		QwTest::CCapturedStream	out, err;
		const TRefPtr<CLogged>	logged = Mem::New<CLogged>();
		CLog::AddListener(logged);
		const int	code = BakeEffect(options, out.File(), err.File());
		CLog::RemoveListener(logged);
		errors = err.Text();
		if (log != nullptr)
			*log = logged->Text();
		return code;
	}

	// The compile of a bake that logged this read its mesh: it neither
	// warned that the mesh did not load nor failed to read a file of it.
	void	ExpectTheCompileReadTheMesh(const std::string &log)
	{
		EXPECT_EQ(log.find("W1611"), std::string::npos) << log;
		EXPECT_EQ(log.find("Failed loading"), std::string::npos) << log;
	}

	// The serial the next file made beside a target takes (the kernel names
	// them "<folder>/.<name>.<pid>.<serial>.part").
	u32	NextSiblingSerial(const std::string &folder)
	{
		CString		probe;
		const int	fd = CFileSystem_LibC::CreateSiblingFile((folder + "/probe").c_str(), probe);
		EXPECT_GE(fd, 0) << folder;
		if (fd < 0)
			return 0;
		close(fd);
		unlink(probe.Str());
		const std::string	name = probe.Str();
		const size_t		end = name.rfind(".part");
		const size_t		start = name.rfind('.', end - 1) + 1;
		return u32(std::stoul(name.substr(start, end - start))) + 1;
	}

	// The host's own folders in `folder` ("qw_host_..."), by name.
	std::vector<std::string>	HostFolders(const std::string &folder)
	{
		std::vector<std::string>	names;
		std::error_code				ec;
		for (const std::filesystem::directory_entry &e : std::filesystem::directory_iterator(folder, ec))
			if (e.path().filename().string().rfind("qw_host_", 0) == 0)
				names.push_back(e.path().filename().string());
		return names;
	}

	// TMPDIR, where the host makes its temporary folders, is `folder` while
	// this lives.
	class CTemporaryFolder
	{
	public:
		explicit CTemporaryFolder(const std::string &folder)
		{
			const char	*old = getenv("TMPDIR");
			m_Had = old != nullptr;
			if (m_Had)
				m_Old = old;
			std::filesystem::create_directories(folder);
			setenv("TMPDIR", folder.c_str(), 1);
		}
		~CTemporaryFolder()
		{
			if (m_Had)
				setenv("TMPDIR", m_Old.c_str(), 1);
			else
				unsetenv("TMPDIR");
		}

	private:
		bool		m_Had = false;
		std::string	m_Old;
	};

	class HostMeshShapes : public ::testing::Test
	{
	protected:
		// The sample's effect, material and mesh source copied into the
		// folder `pack` (below the test's), the effect into its subfolder
		// `effectFolder` ("" for none); the effect's path.
		std::string	CopySample(const std::string &pack, const std::string &effectFolder)
		{
			namespace fs = std::filesystem;
			const std::string	samples = QW_HOST_SAMPLES_DIR;
			const std::string	effect = m_Root + "/" + pack + "/" + (effectFolder.empty() ? "" : effectFolder + "/") + "shape_mesh.qwfx";
			fs::create_directories(fs::path(effect).parent_path());
			fs::create_directories(m_Root + "/" + pack + "/shape_mesh");
			fs::copy_file(samples + "/shape_mesh.qwfx", effect);
			fs::copy_file(samples + "/billboard.qwma", m_Root + "/" + pack + "/billboard.qwma");
			fs::copy_file(samples + "/shape_mesh/box.qwgo", m_Root + "/" + pack + "/shape_mesh/box.qwgo");
			return effect;
		}

		const CTestFolder	m_Folder{"qw_host_mesh_shapes"};
		const std::string	&m_Root = m_Folder.Path();
	};

	// The bake played as the host plays it: after two frames, its 16
	// particles on the surface of the box (4 x 2 x 2, or as long as `length`).
	void	ExpectParticlesOnTheBox(const std::string &baked, float length = 4.0f)
	{
		CHostScene	scene;
		ASSERT_TRUE(scene.Read(baked.c_str(), stderr) && scene.Start(stderr));
		AdvanceFrames(scene, 2);
		const std::vector<SQuad>	quads = DrawnQuads(scene);
		ASSERT_EQ(quads.size(), 16u);
		const float	half[3] = { length / 2.0f, 1.0f, 1.0f };
		for (const SQuad &q : quads)
		{
			const float	p[3] = { q.m_X, q.m_Y, q.m_Z };
			SCOPED_TRACE(::testing::Message() << p[0] << ", " << p[1] << ", " << p[2]);
			float	onFace = 0.0f;
			for (u32 c = 0; c < 3; ++c)
			{
				EXPECT_LE(std::fabs(p[c]), half[c] + 1e-3f);
				onFace = std::max(onFace, std::fabs(p[c]) / half[c]);
			}
			EXPECT_NEAR(onFace, 1.0f, 1e-3f) << "on a face of the box, not at its centre";
		}
	}
}

TEST_F(HostMeshShapes, AnEffectsMeshIsBakedBesideItsBakeAndSampledFromThere)
{
	const std::string	baked = m_Root + "/out/shape_mesh.qwb";
	std::string			errors, log;
	ASSERT_EQ(Bake(SamplePath("shape_mesh"), baked, errors, &log), 0) << errors;
	EXPECT_EQ(errors, "");
	ExpectTheCompileReadTheMesh(log);
	EXPECT_TRUE(std::filesystem::is_regular_file(m_Root + "/out/shape_mesh/box.qwgo.ruvo"));
	EXPECT_FALSE(std::filesystem::exists(std::string(QW_HOST_SAMPLES_DIR) + "/shape_mesh/box.qwgo.ruvo")) << "nothing is written beside the source";
	ExpectParticlesOnTheBox(baked);
	// Baked again over itself: the mesh there is the one it bakes.
	ASSERT_EQ(Bake(SamplePath("shape_mesh"), baked, errors), 0) << errors;
	ExpectParticlesOnTheBox(baked);
}

// Baked again into the same folder outside its pack once its mesh source was
// edited: the mesh there is its earlier bake (the folder does not hold its
// source, and the baked mesh stores that source's name), and is replaced.
TEST_F(HostMeshShapes, ABakeAfterItsMeshWasEditedReplacesItsEarlierBakeOfTheMesh)
{
	const std::string	source = CopySample("pack", "");
	const std::string	baked = m_Root + "/out/shape_mesh.qwb";
	std::string			errors;
	ASSERT_EQ(Bake(source, baked, errors), 0) << errors;
	const std::string	first = ReadText(m_Root + "/out/shape_mesh/box.qwgo.ruvo");
	std::string	box = ReadText(m_Root + "/pack/shape_mesh/box.qwgo");
	const std::string	scale = "Scale = float3(4, 2, 2);";
	ASSERT_NE(box.find(scale), std::string::npos);
	ASSERT_TRUE(WriteText(m_Root + "/pack/shape_mesh/box.qwgo", box.replace(box.find(scale), scale.size(), "Scale = float3(6, 2, 2);")));
	ASSERT_EQ(Bake(source, baked, errors), 0) << errors;
	EXPECT_EQ(errors, "");
	EXPECT_NE(ReadText(m_Root + "/out/shape_mesh/box.qwgo.ruvo"), first);
	ExpectParticlesOnTheBox(baked, 6.0f);
}

// Baked into a pack with a project, from an effect in a subfolder of it, the
// mesh goes where the bake's play looks for it: at its path below the
// project's root, not below the bake's folder.
TEST_F(HostMeshShapes, AMeshIsBakedIntoThePackItsBakeIsPlayedFrom)
{
	const std::string	source = CopySample("pack", "fx");
	ASSERT_TRUE(WriteText(m_Root + "/pack/FlarewispProject.qwproj",
						  "Version = 2.24.0.1;\nCProjectSettings\t$00000001\n{\n\tGeneral = \"$00000002\";\n}\n"
						  "CProjectSettingsGeneral\t$00000002\n{\n\tRootDir = \"\";\n}\n"));
	const std::string	baked = m_Root + "/pack/fx/shape_mesh.qwb";
	std::string			errors, log;
	ASSERT_EQ(Bake(source, baked, errors, &log), 0) << errors;
	EXPECT_EQ(errors, "");
	ExpectTheCompileReadTheMesh(log);
	EXPECT_TRUE(std::filesystem::is_regular_file(m_Root + "/pack/shape_mesh/box.qwgo.ruvo"));
	EXPECT_FALSE(std::filesystem::exists(m_Root + "/pack/fx/shape_mesh/box.qwgo.ruvo"));
	ExpectParticlesOnTheBox(baked);
}

// What the output folder holds does not reach the bake: its own material, bake
// configuration and mesh source of the same names as the source pack's (a
// mesh source there that does not bake, a configuration that keeps the
// source, a material that is no material) change nothing; the bake is the
// one made into a folder of its own.
TEST_F(HostMeshShapes, TheOutputFolderDoesNotStandInForTheSourcePack)
{
	const std::string	source = CopySample("pack", "");
	std::string			errors, log;
	ASSERT_EQ(Bake(source, m_Root + "/clean/shape_mesh.qwb", errors, &log), 0) << errors;
	ExpectTheCompileReadTheMesh(log);
	std::filesystem::create_directories(m_Root + "/out/shape_mesh");
	ASSERT_TRUE(WriteText(m_Root + "/out/billboard.qwma", "not a material"));
	ASSERT_TRUE(WriteText(m_Root + "/out/shape_mesh.qwcf", "Version = 2.24.0.1;\nCOvenBakeConfig_Particle\t$00000001\n{\n\tSourceConfig = KeepSource;\n}\n"));
	ASSERT_TRUE(WriteText(m_Root + "/out/shape_mesh/box.qwgo",
						  "Version = 2.24.0.1;\nCAssetGeneratorGeometry_Graph\t$00000001\n{\n\tSourceType = Cube;\n\tSubdivisionsWidth = 0;\n}\n"));
	ASSERT_EQ(Bake(source, m_Root + "/out/shape_mesh.qwb", errors, &log), 0) << errors;
	EXPECT_EQ(errors, "");
	ExpectTheCompileReadTheMesh(log);
	EXPECT_EQ(ReadText(m_Root + "/out/shape_mesh.qwb"), ReadText(m_Root + "/clean/shape_mesh.qwb"));
	EXPECT_EQ(ReadText(m_Root + "/out/shape_mesh/box.qwgo.ruvo"), ReadText(m_Root + "/clean/shape_mesh/box.qwgo.ruvo"));
	ExpectParticlesOnTheBox(m_Root + "/out/shape_mesh.qwb");
}

// A played source samples its mesh as its bake does: the mesh is baked for
// the play into a temporary folder of its own, which is gone once the play
// ends; the source's pack is left as it was.
TEST_F(HostMeshShapes, APlayedSourceSamplesItsMeshBakedOutsideItsPack)
{
	const std::string	source = CopySample("pack", "");
	const auto			before = Tree(m_Root + "/pack");
	const CTemporaryFolder	temporary(m_Root + "/tmp");
	ExpectParticlesOnTheBox(source);
	EXPECT_EQ(Tree(m_Root + "/pack"), before) << "nothing is written into the source's pack";
	EXPECT_EQ(HostFolders(m_Root + "/tmp"), std::vector<std::string>()) << "the play's own folder goes with it";
}

// A play whose shapes name no mesh needs no temporary folder: with TMPDIR
// naming a folder that does not exist, a source and its bake play.
TEST_F(HostMeshShapes, APlayWithoutMeshesNeedsNoTemporaryFolder)
{
	const std::string	baked = m_Root + "/out/grid16.qwb";
	std::string			errors;
	ASSERT_EQ(Bake(SamplePath("grid16"), baked, errors), 0) << errors;
	const CTemporaryFolder	temporary(m_Root + "/tmp");
	setenv("TMPDIR", (m_Root + "/no_such_folder").c_str(), 1);
	for (const std::string &path : { SamplePath("grid16"), baked })
	{
		SCOPED_TRACE(path);
		CHostScene				scene;
		QwTest::CCapturedStream	played;
		EXPECT_TRUE(scene.Read(path.c_str(), played.File()) && scene.Start(played.File())) << played.Text();
		EXPECT_EQ(played.Text().find("temporary folder"), std::string::npos) << played.Text();
	}
}

// Nothing of a bake that is refused or fails reaches the pack its output is
// played from, nor a folder made for it: not the meshes it baked, nor their
// folders. The pack "tp" holds its own effect of the sample's names, whose
// mesh is a sphere, and that effect's bake with its mesh; the bakes tried
// into it: the sample's, whose other mesh at the same path it refuses (the
// pack's own, and, in another pack, a mesh baked from another source); one
// without its material, which fails; ones whose mesh is named outside their
// pack (above its root, absolute), which no runtime reads: they fail (their
// play fails too).
TEST_F(HostMeshShapes, ARefusedOrFailedBakeLeavesThePackItPlaysFromAsItWas)
{
	namespace fs = std::filesystem;
	const std::string	own = CopySample("tp", "");
	ASSERT_TRUE(WriteText(m_Root + "/tp/shape_mesh/box.qwgo", "Version = 2.24.0.1;\nCAssetGeneratorGeometry_Graph\t$00000001\n{\n\tSourceType = Sphere;\n}\n"));
	std::string	errors;
	ASSERT_EQ(Bake(own, m_Root + "/tp/shape_mesh.qwb", errors), 0) << errors;
	ASSERT_TRUE(fs::is_regular_file(m_Root + "/tp/shape_mesh/box.qwgo.ruvo"));
	// Sources of their own pack "src", each below its folder.
	const std::string	effect = ReadText(SamplePath("shape_mesh"));
	const std::string	mesh = "MeshResource = \"shape_mesh/box.qwgo\";";
	ASSERT_NE(effect.find(mesh), std::string::npos);
	const auto	variant = [&](const std::string &name, const std::string &meshPath)
	{
		const std::string	folder = m_Root + "/src/" + name;
		std::string			text = effect;
		text.replace(text.find(mesh), mesh.size(), "MeshResource = \"" + meshPath + "\";");
		// The mesh source at the path named, and at the pack's own.
		for (const std::string &meshFolder : { folder + "/shape_mesh", folder + "/fx/shape_mesh" })
		{
			fs::create_directories(meshFolder);
			fs::copy_file(std::string(QW_HOST_SAMPLES_DIR) + "/shape_mesh/box.qwgo", meshFolder + "/box.qwgo");
		}
		fs::copy_file(std::string(QW_HOST_SAMPLES_DIR) + "/billboard.qwma", folder + "/fx/billboard.qwma");
		EXPECT_TRUE(WriteText(folder + "/fx/shape_mesh.qwfx", text));
		return folder + "/fx/shape_mesh.qwfx";
	};
	// "np": a pack that holds, at the sample's mesh path, a mesh baked from
	// another source ("other/box.qwgo"), whose name it stores.
	const std::string	other = variant("other", "other/box.qwgo");
	fs::create_directories(m_Root + "/src/other/fx/other");
	fs::copy_file(std::string(QW_HOST_SAMPLES_DIR) + "/shape_mesh/box.qwgo", m_Root + "/src/other/fx/other/box.qwgo");
	ASSERT_EQ(Bake(other, m_Root + "/side/other.qwb", errors), 0) << errors;
	fs::create_directories(m_Root + "/np/shape_mesh");
	fs::copy_file(m_Root + "/side/other/box.qwgo.ruvo", m_Root + "/np/shape_mesh/box.qwgo.ruvo");
	const std::string	noMaterial = variant("no_material", "shape_mesh/box.qwgo");
	fs::remove(m_Root + "/src/no_material/fx/billboard.qwma");
	const std::string	above = variant("above", "../shape_mesh/box.qwgo");
	const std::string	absolute = variant("absolute", m_Root + "/src/absolute/shape_mesh/box.qwgo");
	const struct { const char *m_Name; std::string m_Source; const char *m_Output; std::string m_Said; } cases[] =
	{
		{ "without its material", noMaterial, "tp/no_material.qwb", "cannot bake" },
		{ "without its material, into new folders", noMaterial, "new/deep/no_material.qwb", "cannot bake" },
		{ "its mesh above its pack", above, "tp/above.qwb",
		  "the mesh \"../shape_mesh/box.qwgo.ruvo\" it names lies outside its pack (an absolute path, or one above its root)" },
		{ "its mesh by an absolute path", absolute, "tp/absolute.qwb",
		  "the mesh \"" + m_Root + "/src/absolute/shape_mesh/box.qwgo.ruvo\" it names lies outside its pack" },
		{ "the pack's own mesh at its path", SamplePath("shape_mesh"), "tp/theirs.qwb",
		  "which holds other files than its source's pack \"" + std::string(QW_HOST_SAMPLES_DIR) +
		  "\" at paths it reads: \"shape_mesh/box.qwgo.ruvo\" (the pack's own mesh, of its \"shape_mesh/box.qwgo\")" },
		{ "a mesh of another source at its path", SamplePath("shape_mesh"), "np/theirs.qwb",
		  "at paths it reads: \"shape_mesh/box.qwgo.ruvo\" (another mesh than the one baked for it)" },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		const auto	before = Tree(m_Root);
		EXPECT_EQ(Bake(c.m_Source, m_Root + "/" + c.m_Output, errors), 1) << errors;
		EXPECT_NE(errors.find(c.m_Said), std::string::npos) << errors;
		EXPECT_EQ(Changes(before, Tree(m_Root)), std::vector<std::string>()) << "the bake wrote or changed files";
	}
	// The plays of the sources whose mesh is outside their pack fail as well.
	const CTemporaryFolder	temporary(m_Root + "/tmp");
	for (const std::string &source : { above, absolute })
	{
		CHostScene				scene;
		QwTest::CCapturedStream	played;
		EXPECT_TRUE(scene.Read(source.c_str(), played.File()));
		EXPECT_FALSE(scene.Start(played.File())) << source;
	}
}

// A mesh that does not bake fails the bake, and the play of the source, with
// the mesh's own reasons.
TEST_F(HostMeshShapes, AMeshThatDoesNotBakeFailsTheEffectsBake)
{
	namespace fs = std::filesystem;
	fs::create_directories(m_Root + "/pack/shape_mesh");
	fs::copy_file(SamplePath("shape_mesh"), m_Root + "/pack/shape_mesh.qwfx");
	fs::copy_file(std::string(QW_HOST_SAMPLES_DIR) + "/billboard.qwma", m_Root + "/pack/billboard.qwma");
	ASSERT_TRUE(WriteText(m_Root + "/pack/shape_mesh/box.qwgo",
						  "Version = 2.24.0.1;\nCAssetGeneratorGeometry_Graph\t$00000001\n{\n\tSourceType = Cube;\n\tSubdivisionsWidth = 0;\n}\n"));
	std::string	errors;
	EXPECT_EQ(Bake(m_Root + "/pack/shape_mesh.qwfx", m_Root + "/out/shape_mesh.qwb", errors), 1);
	EXPECT_NE(errors.find("Invalid procedural mesh: SubdivisionsWidth is 0"), std::string::npos) << errors;
	EXPECT_NE(errors.find("failed baking the mesh \"shape_mesh/box.qwgo\" that the effect names"), std::string::npos) << errors;
	EXPECT_FALSE(fs::exists(m_Root + "/out/shape_mesh/box.qwgo.ruvo"));

	const CTemporaryFolder	temporary(m_Root + "/tmp");
	CHostScene				scene;
	QwTest::CCapturedStream	played;
	EXPECT_TRUE(scene.Read((m_Root + "/pack/shape_mesh.qwfx").c_str(), played.File()));
	EXPECT_FALSE(scene.Start(played.File()));
	EXPECT_NE(played.Text().find("Invalid procedural mesh: SubdivisionsWidth is 0"), std::string::npos) << played.Text();
	EXPECT_NE(played.Text().find("failed baking the mesh \"shape_mesh/box.qwgo\" that the effect names"), std::string::npos) << played.Text();
	scene.Close();
	EXPECT_EQ(HostFolders(m_Root + "/tmp"), std::vector<std::string>());
}

// A baked mesh that does not read (cut short, as a bake killed while it
// wrote the mesh in place left it; no mesh file; gone) fails the play of the
// bake, which says which mesh and why.
TEST_F(HostMeshShapes, ABakesMeshThatDoesNotReadFailsItsPlay)
{
	const std::string	baked = m_Root + "/out/shape_mesh.qwb";
	const std::string	mesh = m_Root + "/out/shape_mesh/box.qwgo.ruvo";
	std::string			errors;
	ASSERT_EQ(Bake(SamplePath("shape_mesh"), baked, errors), 0) << errors;
	const std::string	whole = ReadText(mesh);
	ASSERT_GT(whole.size(), 300u);
	const struct { const char *m_Name; const char *m_Bytes; u32 m_Size; const char *m_Why; } cases[] =
	{
		{ "cut short", whole.data(), 300, "failed reading vertex stream" },
		{ "no mesh file", "Version = 2.24.0.1;\n", 20, "unsupported RUVO file version" },
		{ "gone", nullptr, 0, "no such file" },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		std::filesystem::remove(mesh);
		if (c.m_Bytes != nullptr)
		{
			ASSERT_TRUE(WriteBytes(mesh, c.m_Bytes, c.m_Size));
		}
		CHostScene				scene;
		QwTest::CCapturedStream	played;
		EXPECT_TRUE(scene.Read(baked.c_str(), played.File()));
		EXPECT_FALSE(scene.Start(played.File()));
		const std::string	text = played.Text();
		EXPECT_NE(text.find("mesh \"shape_mesh/box.qwgo.ruvo\""), std::string::npos) << text;
		EXPECT_NE(text.find(c.m_Why), std::string::npos) << text;
	}
}

// A mesh whose write fails half-way (the disk full) leaves no part of it:
// neither a cut-short mesh at its place, which a play would read, nor the
// file it was written into.
TEST_F(HostMeshShapes, AMeshWriteThatFailsHalfWayLeavesNoPartOfIt)
{
	namespace fs = std::filesystem;
	fs::create_directories(m_Root + "/out/shape_mesh");
	rlimit	saved;
	ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
	void	(*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);	// a write past the limit fails with EFBIG instead
	rlimit	limit = saved;
	limit.rlim_cur = 1024;		// below the baked box's size
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
	std::string	errors;
	const int	code = Bake(SamplePath("shape_mesh"), m_Root + "/out/shape_mesh.qwb", errors);
	setrlimit(RLIMIT_FSIZE, &saved);
	signal(SIGXFSZ, savedHandler);
	EXPECT_EQ(code, 1);
	EXPECT_NE(errors.find("failed baking the mesh \"shape_mesh/box.qwgo\" that the effect names"), std::string::npos) << errors;
	EXPECT_EQ(Tree(m_Root + "/out/shape_mesh"), CTree());
}

// The files of a bake are made afresh beside their places, then moved there:
// links planted at the names those new files take (the fixed one they had,
// the next ones they would take) are not followed, the files they lead to
// keep their bytes, and the bake lands.
TEST_F(HostMeshShapes, LinksAtTheNamesOfABakesNewFilesAreNotFollowed)
{
	namespace fs = std::filesystem;
	const std::string	out = m_Root + "/out";
	fs::create_directories(out + "/shape_mesh");
	const std::string	victim = m_Root + "/victim";
	ASSERT_TRUE(WriteText(victim, "keep"));
	std::vector<std::string>	links = { out + "/shape_mesh.qwb.tmp~" };
	const u32	next = NextSiblingSerial(out);
	for (u32 k = 0; k < 8; ++k)
		links.push_back(out + "/shape_mesh/.box.qwgo.ruvo." + std::to_string(getpid()) + "." + std::to_string(next + k) + ".part");
	for (u32 k = 0; k < 16; ++k)
		links.push_back(out + "/.shape_mesh.qwb." + std::to_string(getpid()) + "." + std::to_string(next + k) + ".part");
	for (const std::string &link : links)
		fs::create_symlink(victim, link);

	std::string	errors;
	ASSERT_EQ(Bake(SamplePath("shape_mesh"), out + "/shape_mesh.qwb", errors), 0) << errors;
	EXPECT_EQ(ReadText(victim), "keep");
	for (const std::string &link : links)
		EXPECT_TRUE(fs::is_symlink(link)) << link;
	EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out + "/shape_mesh.qwb")));
	EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out + "/shape_mesh/box.qwgo.ruvo")));
	ExpectParticlesOnTheBox(out + "/shape_mesh.qwb");
}

// The host has no mesh codec: a mesh file its shape names ("rock.fbx") is
// not baked, so the effect's bake, which would sample nothing, fails with
// the warning that the mesh did not load and writes nothing; its play,
// which would sample the shape's origin, fails saying so.
TEST_F(HostMeshShapes, AMeshFileWithoutACodecFailsTheBakeWithItsWarning)
{
	namespace fs = std::filesystem;
	fs::create_directories(m_Root + "/pack/shape_mesh");
	std::string	effect = ReadText(SamplePath("shape_mesh"));
	const std::string	generator = "MeshResource = \"shape_mesh/box.qwgo\";";
	ASSERT_NE(effect.find(generator), std::string::npos);
	effect.replace(effect.find(generator), generator.size(), "MeshResource = \"shape_mesh/rock.fbx\";");
	ASSERT_TRUE(WriteText(m_Root + "/pack/shape_mesh.qwfx", effect));
	fs::copy_file(std::string(QW_HOST_SAMPLES_DIR) + "/billboard.qwma", m_Root + "/pack/billboard.qwma");
	ASSERT_TRUE(WriteText(m_Root + "/pack/shape_mesh/rock.fbx", "scene bytes"));
	std::string	errors, log;
	EXPECT_EQ(Bake(m_Root + "/pack/shape_mesh.qwfx", m_Root + "/out/shape_mesh.qwb", errors, &log), 1) << errors;
	EXPECT_NE(log.find("W1611: could not load mesh asset \"shape_mesh/rock.fbx\""), std::string::npos) << log;
	EXPECT_NE(errors.find("cannot bake"), std::string::npos) << errors;
	EXPECT_FALSE(fs::exists(m_Root + "/out"));

	CHostScene				scene;
	QwTest::CCapturedStream	played;
	EXPECT_TRUE(scene.Read((m_Root + "/pack/shape_mesh.qwfx").c_str(), played.File()));
	EXPECT_FALSE(scene.Start(played.File()));
	EXPECT_NE(played.Text().find("the mesh \"shape_mesh/rock.fbx\" that"), std::string::npos) << played.Text();
}
