// The mesh oven over the tests' geometry codec: outputs of two targets read
// back, the up-to-date test with its dependencies, forced bakes, command
// lines around the three outputs, cached outputs, structures and the output
// root.
#include "mesh_test_world.h"
#include "im_test_env.h"

#include "RivudIrede_Oven_Mesh.h"
#include "RivudIrede_AssetGeneratorGeometry_Graph.h"

#include "ge_mesh_kdtree.h"

#include <filesystem>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>

using namespace QwBakerTest;

namespace
{
	// Sets a file's modification time in milliseconds since 1970.
	void	SetFileTimeMs(const std::string &path, u64 ms)
	{
		struct timespec	times[2];
		times[0].tv_sec = times[1].tv_sec = time_t(ms / 1000);
		times[0].tv_nsec = times[1].tv_nsec = long(ms % 1000) * 1000000;
		ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
	}

	CString	Escape(void *, const CString &)
	{
		return CString("../../escaped.ruvo");
	}

	class MeshOven : public CMeshTest
	{
	protected:
		// The global configurations, the targets, then the cookery with the mesh oven.
		void	Start(const std::vector<std::pair<std::string, std::string>> &configs, std::initializer_list<const char*> targets = { "pc", "mobile" },
					  SOutputPathRemap remap = SOutputPathRemap())
		{
			if (!configs.empty())
				m_World.WriteConfigs("Config/RivudIrede.qwcf", configs);
			for (const char *t : targets)
				m_World.AddTarget(t);
			ASSERT_TRUE(m_World.Start({}));
			m_World.Cookery().SetBakeCommandsAllowed(true);
			m_Oven = Mem::New<COven_Mesh>();
			const u32	index = m_World.Cookery().AddOven(m_Oven);
			ASSERT_NE(index, kInvalidIndex);
			ASSERT_TRUE(m_World.Cookery().AddExtension(CString("qwtestgeo"), index, remap));
			ASSERT_TRUE(m_World.Cookery().AddExtension(CString("qwgo"), index));
		}

		bool	Bake(const char *path, CMessageStream &messages, u32 flags = 0)
		{
			CCookery	&c = m_World.Cookery();
			return m_Oven->Bake(c.Targets(), CString(path), c.ConfigFile(), flags, c.Folders(), messages, SBakeDependencyDelegate());
		}

		PResourceMesh	Load(const std::string &physical)
		{
			CMessageStream	messages;
			return CResourceMesh::NewFromFile(&m_World.FileSystem(), SFilePackPath(PFilePack(), CString(physical.c_str())), messages);
		}

		COven_Mesh	*m_Oven = nullptr;
	};

	const char	*const	kAnimationOnly = "\tImportGeometry = false;\n\tImportAnimation = true;\n";
}

TEST_F(MeshOven, OutputNames)
{
	COven_Mesh	oven;
	const struct { const char *m_In, *m_Out; }	kCases[] =
	{
		{ "rock.fbx", "rock.fbx.ruvo" }, { "rock.glb", "rock.glb.ruvo" }, { "rock.qwgo", "rock.qwgo.ruvo" }, { "walk.qwan", "walk.qwan" }, { "walk.qwsa", "walk.qwsa" },
		{ "walk.QWAN", "walk.QWAN.ruvo" }, { "rock", "rock.ruvo" }, { "a.b.qwgo", "a.b.qwgo.ruvo" },
	};
	for (const auto &c : kCases)
		EXPECT_EQ(Text(oven.GetOutputPath(CString(c.m_In)).View()), c.m_Out);
}

TEST_F(MeshOven, TwoTargetsThenUpToDate)
{
	m_World.Write("Meshes/rock.qwtestgeo", "quad\ntalk\n");
	Start({});
	CBakeLogFile	log;
	CMessageStream	messages;
	ASSERT_TRUE(Bake("Meshes/rock.qwtestgeo", messages));
	EXPECT_EQ(Messages(messages), (std::vector<std::string>{ "W:[Mesh] Cannot determine if mesh outputs are missing: qwmm", "W:[Mesh] Cannot determine if mesh outputs are missing: qwmm" }));
	EXPECT_EQ(m_GeometryCodec.m_Imports, 2u);
	for (const char *target : { "pc", "mobile" })
	{
		const PResourceMesh	mesh = Load(m_World.OutPath(target, "Meshes/rock.qwtestgeo.ruvo"));
		ASSERT_NE(mesh, nullptr) << target;
		ASSERT_EQ(mesh->Batches().Count(), 1u);
		EXPECT_EQ(mesh->Batches()[0]->m_Mesh->Streams().VertexCount(), 4u);
		EXPECT_EQ(Text(mesh->Batches()[0]->m_MaterialName.View()), "stone");
		EXPECT_FALSE(FileExists(m_World.OutPath(target, "Meshes/rock.qwan")));
	}
	// Codec messages reach the bake log only.
	EXPECT_NE(log.Text().find("WARNING:     Mesh Importer WARNING: no normals\n"), std::string::npos);
	EXPECT_NE(log.Text().find("ERROR:     Mesh Importer ERROR: odd node\n"), std::string::npos);
	EXPECT_EQ(log.Text().find("reading"), std::string::npos);

	CMessageStream	again;
	EXPECT_TRUE(Bake("Meshes/rock.qwtestgeo", again));
	EXPECT_EQ(Messages(again), (std::vector<std::string>{ "I:[Mesh] Skipped bake for 2/2 configurations: Output already up to date" }));
	EXPECT_EQ(m_GeometryCodec.m_Imports, 2u);

	// Forced: every target again, stale outputs deleted first.
	WriteFile(m_World.OutPath("pc", "Meshes/rock.qwan"), "stale");
	WriteFile(m_World.OutPath("pc", "Meshes/rock.qwsa"), "stale");
	CMessageStream	forced;
	EXPECT_TRUE(Bake("Meshes/rock.qwtestgeo", forced, BakeFlag_Force));
	EXPECT_EQ(Messages(forced), std::vector<std::string>{});
	EXPECT_EQ(m_GeometryCodec.m_Imports, 4u);
	EXPECT_FALSE(FileExists(m_World.OutPath("pc", "Meshes/rock.qwan")));
	EXPECT_FALSE(FileExists(m_World.OutPath("pc", "Meshes/rock.qwsa")));
	EXPECT_TRUE(FileExists(m_World.OutPath("pc", "Meshes/rock.qwtestgeo.ruvo")));
}

namespace
{
	// The mesh oven baking by the whole bake road, as an oven without a bake
	// of its own does: the road's production step is the oven's _ProduceTarget.
	class CRoadMeshOven : public COven_Mesh
	{
	public:
		bool	BakeByRoad(CBakeTargets targets, const CString &sourcePath, const PBaseObjectFile &configFile, u32 bakeFlags,
						   const SBakeFolders &folders, CMessageStream &messages)
		{
			return CBakeRoadOven::Bake(targets, sourcePath, configFile, bakeFlags, folders, messages, SBakeDependencyDelegate());
		}
	};

	// The files below a folder, relative to it.
	std::set<std::string>	FilesBelow(const std::string &folder)
	{
		std::set<std::string>	files;
		std::error_code			error;
		for (const auto &entry : std::filesystem::recursive_directory_iterator(folder, error))
			if (entry.is_regular_file())
				files.insert(std::filesystem::relative(entry.path(), folder).string());
		return files;
	}
}

// A source of an animation and a skeleton baked by the whole road writes the
// outputs the oven's own bake writes: both under the source's name without
// its extension (walk.qwan, walk.qwsa), as the mesh's bake names them.
TEST_F(MeshOven, TheRoadsProductionWritesTheOvensOwnOutputs)
{
	m_World.Write("Meshes/walk.qwtestgeo", "anim\n");
	m_World.WriteConfigs("Config/RivudIrede.qwcf", { { "COvenBakeConfig_Mesh", "\tImportAnimation = true;\n\tImportSkeleton = true;\n" } });
	m_World.AddTarget("pc");
	ASSERT_TRUE(m_World.Start({}));
	CRoadMeshOven	*oven = Mem::New<CRoadMeshOven>();
	const u32		index = m_World.Cookery().AddOven(oven);
	ASSERT_NE(index, kInvalidIndex);
	ASSERT_TRUE(m_World.Cookery().AddExtension(CString("qwtestgeo"), index));
	CCookery		&c = m_World.Cookery();

	CMessageStream	road;
	ASSERT_TRUE(oven->BakeByRoad(c.Targets(), CString("Meshes/walk.qwtestgeo"), c.ConfigFile(), BakeFlag_Force, c.Folders(), road)) << testing::PrintToString(Messages(road));
	const std::set<std::string>	byRoad = FilesBelow(m_World.OutPath("pc"));
	EXPECT_EQ(byRoad, (std::set<std::string>{ "Meshes/walk.qwan", "Meshes/walk.qwsa" }));
	std::filesystem::remove_all(m_World.OutPath("pc"));
	CMessageStream	own;
	ASSERT_TRUE(oven->Bake(c.Targets(), CString("Meshes/walk.qwtestgeo"), c.ConfigFile(), BakeFlag_Force, c.Folders(), own, SBakeDependencyDelegate()));
	EXPECT_EQ(FilesBelow(m_World.OutPath("pc")), byRoad);
}

TEST_F(MeshOven, DependencyTimes)
{
	m_World.Write("Meshes/rock.qwtestgeo", "quad\ndep Textures/moss.png\n");
	m_World.Write("Textures/moss.png", "png");
	Start({}, { "pc" });
	CMessageStream	messages;
	ASSERT_TRUE(Bake("Meshes/rock.qwtestgeo", messages));
	SFileTimes	output;
	ASSERT_TRUE(m_World.FileSystem().FileTimestamps(CString(m_World.OutPath("pc", "Meshes/rock.qwtestgeo.ruvo").c_str()), output, true));
	const std::string	source = m_World.PackPath("Meshes/rock.qwtestgeo"), dependency = m_World.PackPath("Textures/moss.png");
	// One output: its own times are the outputs' times. The source at its
	// modification time is up to date, a dependency is not.
	const u64	t = output.m_LastWrite;
	const struct { u64 m_Source, m_Dependency; bool m_UpToDate; }	kCases[] =
	{
		{ t - 5000, t - 5000, true },
		{ t, t - 5000, true },
		{ t - 5000, t, false },
		{ t + 1000, t - 5000, false },
	};
	for (const auto &c : kCases)
	{
		SetFileTimeMs(source, c.m_Source);
		SetFileTimeMs(dependency, c.m_Dependency);
		const u32		imports = m_GeometryCodec.m_Imports;
		CMessageStream	m;
		EXPECT_TRUE(Bake("Meshes/rock.qwtestgeo", m));
		EXPECT_EQ(m_GeometryCodec.m_Imports, imports + (c.m_UpToDate ? 0 : 1)) << c.m_Source << " " << c.m_Dependency;
		// Outputs of a new bake get the times of the case's first row again.
		SetFileTimeMs(m_World.OutPath("pc", "Meshes/rock.qwtestgeo.ruvo"), t);
	}
}

TEST_F(MeshOven, MissingOutputsOfAnimations)
{
	m_World.Write("Meshes/walk.qwtestgeo", "anim\n");
	Start({ { "COvenBakeConfig_Mesh", "\tImportAnimation = true;\n\tImportSkeleton = true;\n" },
			{ "COvenBakeConfig_Mesh", std::string("\tBakeTarget = \"mobile\";\n") + kAnimationOnly } });
	CMessageStream	messages;
	ASSERT_TRUE(Bake("Meshes/walk.qwtestgeo", messages));
	EXPECT_EQ(Messages(messages), (std::vector<std::string>{ "W:[Mesh] Cannot determine if mesh outputs are missing: qwmm qwsa",
															  "W:[Mesh] Cannot determine if mesh outputs are missing: qwan" }));
	EXPECT_TRUE(FileExists(m_World.OutPath("pc", "Meshes/walk.qwan")));
	EXPECT_TRUE(FileExists(m_World.OutPath("pc", "Meshes/walk.qwsa")));
	EXPECT_TRUE(FileExists(m_World.OutPath("mobile", "Meshes/walk.qwan")));
	EXPECT_FALSE(FileExists(m_World.OutPath("mobile", "Meshes/walk.qwsa")));
	// The animation-only target is up to date now; the other still lacks its geometry.
	CMessageStream	again;
	ASSERT_TRUE(Bake("Meshes/walk.qwtestgeo", again));
	EXPECT_EQ(Messages(again), (std::vector<std::string>{ "W:[Mesh] Cannot determine if mesh outputs are missing: qwmm",
														   "I:[Mesh] Skipped bake for 1/2 configurations: Output already up to date" }));
}

TEST_F(MeshOven, CommandLines)
{
	Start({});
	const struct
	{
		const char	*m_Name;
		std::string	m_Pc, m_Mobile;
		bool		m_Result;
		std::vector<std::string>	m_Errors;
		std::vector<std::string>	m_Files, m_Absent;		// below each target's "Meshes/rock<case>"
	}	kCases[] =
	{
		// Without geometry no line runs.
		{ "animation only", std::string(kAnimationOnly) + "\tCommandLine_PreBake_Linux = \"touch $(TargetPath).pre\";\n\tCommandLine_Linux = \"touch $(TargetPath).post\";\n",
		  "", true, {}, {}, { "pc:.qwan.pre", "pc:.qwtestgeo.ruvo.pre", "pc:.qwan.post" } },
		// The geometry run fails, the animation run succeeds: no failure.
		{ "animation fallback", "\tImportAnimation = true;\n\tCommandLine_PreBake_Linux = \"test $(TargetExt) = qwan\";\n", "", true, {}, { "pc:.qwtestgeo.ruvo" }, {} },
		{ "both runs fail", "\tImportAnimation = true;\n\tCommandLine_PreBake_Linux = \"false\";\n", "", false,
		  { "E:[Mesh][      pc] PreBake commandline failed" }, {}, { "pc:.qwtestgeo.ruvo", "mobile:.qwtestgeo.ruvo" } },
		// A failure on the first target stops the production of the second, not its commands.
		{ "later targets", "\tCommandLine_PreBake_Linux = \"false\";\n", "\tCommandLine_Linux = \"touch $(TargetPath).post\";\n", false,
		  { "E:[Mesh][      pc] PreBake commandline failed" }, { "mobile:.qwtestgeo.ruvo.post" }, { "pc:.qwtestgeo.ruvo", "mobile:.qwtestgeo.ruvo" } },
		{ "post-bake", "\tCommandLine_Linux = \"false\";\n", "", false, { "E:[Mesh][      pc] PostBake commandline failed" }, { "pc:.qwtestgeo.ruvo" }, {} },
		{ "override", "\tOverrideDefaultBakeWithCmdline = true;\n\tCommandLine_Linux = \"touch $(TargetPath).post\";\n", "", true, {},
		  { "pc:.qwtestgeo.ruvo.post" }, { "pc:.qwtestgeo.ruvo" } },
	};
	u32	n = 0;
	for (const auto &c : kCases)
	{
		SCOPED_TRACE(c.m_Name);
		const std::string	stem = "Meshes/rock" + std::to_string(n++);
		m_World.Write(stem + ".qwtestgeo", "quad\n");
		std::vector<std::pair<std::string, std::string>>	configs = { { "COvenBakeConfig_Mesh", "\tBakeTarget = \"pc\";\n" + c.m_Pc } };
		if (!c.m_Mobile.empty())
			configs.push_back({ "COvenBakeConfig_Mesh", "\tBakeTarget = \"mobile\";\n" + c.m_Mobile });
		m_World.WriteConfigs(stem + ".qwcf", configs);
		CMessageStream	messages;
		EXPECT_EQ(Bake((stem + ".qwtestgeo").c_str(), messages), c.m_Result);
		std::vector<std::string>	errors;
		for (const std::string &m : Messages(messages))
			if (m[0] == 'E')
				errors.push_back(m);
		EXPECT_EQ(errors, c.m_Errors);
		const auto	path = [&](const std::string &f) { const size_t colon = f.find(':'); return m_World.OutPath(f.substr(0, colon), stem + f.substr(colon + 1)); };
		for (const std::string &f : c.m_Files)
			EXPECT_TRUE(FileExists(path(f))) << f;
		for (const std::string &f : c.m_Absent)
			EXPECT_FALSE(FileExists(path(f))) << f;
	}
}

TEST_F(MeshOven, CachedOutputOfTheDefault)
{
	m_World.Write("Meshes/rock.qwtestgeo", "quad\n");
	m_World.Write("Cache/Meshes/rock.qwtestgeo.ruvo", "cached bytes");
	m_World.Write("Meshes/walk.qwtestgeo", "quad\n");
	m_World.Write("Cache/Meshes/walk.qwtestgeo.ruvo", "cached bytes");
	// The per-asset default is a default too; it expects an animation that is not cached.
	m_World.WriteConfigs("Meshes/walk.qwcf", { { "COvenBakeConfig_Mesh", "\tImportAnimation = true;\n" } });
	Start({ { "COvenBakeConfig_Mesh", "" }, { "COvenBakeConfig_Mesh", "\tBakeTarget = \"mobile\";\n" } });
	CMessageStream	messages;
	ASSERT_TRUE(Bake("Meshes/rock.qwtestgeo", messages));
	EXPECT_EQ(ReadFile(m_World.OutPath("pc", "Meshes/rock.qwtestgeo.ruvo")), "cached bytes");
	// A configuration of its own is produced.
	EXPECT_NE(Load(m_World.OutPath("mobile", "Meshes/rock.qwtestgeo.ruvo")), nullptr);
	EXPECT_EQ(m_GeometryCodec.m_Imports, 1u);
	// A copy that fails: produced.
	CMessageStream	walk;
	ASSERT_TRUE(Bake("Meshes/walk.qwtestgeo", walk));
	EXPECT_EQ(m_GeometryCodec.m_Imports, 3u);
	EXPECT_NE(Load(m_World.OutPath("pc", "Meshes/walk.qwtestgeo.ruvo")), nullptr);
}

TEST_F(MeshOven, StructuresAndNothingImported)
{
	m_World.Write("Meshes/rock.qwtestgeo", "quad\n");
	m_World.Write("Meshes/none.qwtestgeo", "nothing\n");
	m_World.Write("Meshes/empty.qwgo", "Version = 2.0.0.1;\n");
	Start({ { "COvenBakeConfig_Mesh", "\tGenerateTetras = true;\n" } }, { "pc" });
	CMessageStream	messages;
	// A flat quad has no volume: the failure is a warning.
	ASSERT_TRUE(Bake("Meshes/rock.qwtestgeo", messages, BakeFlag_Force));
	EXPECT_EQ(Messages(messages), std::vector<std::string>{ "W:[Mesh][      pc] Failed building mesh volume-sampling acceleration structures" });
	// Nothing imported, or a generator file without a generator: no file, no failure.
	for (const char *path : { "Meshes/none.qwtestgeo", "Meshes/empty.qwgo" })
	{
		CMessageStream	m;
		EXPECT_TRUE(Bake(path, m, BakeFlag_Force)) << path;
		EXPECT_EQ(Messages(m), std::vector<std::string>{}) << path;
	}
	EXPECT_FALSE(FileExists(m_World.OutPath("pc", "Meshes/none.qwtestgeo.ruvo")));
	EXPECT_FALSE(FileExists(m_World.OutPath("pc", "Meshes/empty.qwgo.ruvo")));
}

// An imported mesh gets the structures its configuration asks for, as a
// generated one does; a source the codec says it cannot read fails the
// target after the codec's message, and writes nothing.
TEST_F(MeshOven, ImportedMeshesGetTheirStructuresAndUnreadableSourcesFail)
{
	m_World.Write("Meshes/rock.qwtestgeo", "quad\n");
	m_World.Write("Meshes/bad.qwtestgeo", "unreadable\n");
	Start({}, { "pc" });
	CMessageStream	messages;
	ASSERT_TRUE(Bake("Meshes/rock.qwtestgeo", messages, BakeFlag_Force)) << testing::PrintToString(Messages(messages));
	const PResourceMesh	baked = Load(m_World.OutPath("pc", "Meshes/rock.qwtestgeo.ruvo"));
	ASSERT_TRUE(baked != nullptr && baked->Batches().Count() == 1u);
	const CMeshNew	&mesh = *baked->Batches()[0]->m_Mesh;
	ASSERT_NE(mesh.KdTree(), nullptr);
	EXPECT_EQ(mesh.KdTree()->StorageFlags() & 3u, 1u) << "FastLZ, the default";
	EXPECT_NE(mesh.SurfaceTable(), nullptr);

	CMessageStream	failed;
	EXPECT_FALSE(Bake("Meshes/bad.qwtestgeo", failed, BakeFlag_Force));
	EXPECT_EQ(Messages(failed), (std::vector<std::string>{ "E:test codec: cannot read \"Meshes/bad.qwtestgeo\"",
														   "E:[Mesh][      pc] failed importing source mesh \"Meshes/bad.qwtestgeo\"" }));
	EXPECT_FALSE(FileExists(m_World.OutPath("pc", "Meshes/bad.qwtestgeo.ruvo")));
}

TEST_F(MeshOven, OutputsStayInsideTheRoot)
{
	m_World.Write("Meshes/rock.qwtestgeo", "quad\n");
	SOutputPathRemap	remap;
	remap.m_Function = &Escape;
	Start({}, { "pc" }, remap);
	WriteFile(m_World.Root() + "/escaped.ruvo", "keep");
	CMessageStream	messages;
	EXPECT_FALSE(Bake("Meshes/rock.qwtestgeo", messages, BakeFlag_Force));
	ASSERT_EQ(Messages(messages).size(), 1u);
	EXPECT_EQ(Messages(messages)[0].rfind("E:[Mesh][      pc] output path \"", 0), 0u);
	EXPECT_EQ(ReadFile(m_World.Root() + "/escaped.ruvo"), "keep");
	EXPECT_EQ(m_GeometryCodec.m_Imports, 0u);
}

TEST_F(MeshOven, GeneratedShapesLoadBack)
{
	const char	*const	kShapes[] = { "Plane", "Cube", "Disk", "Cylinder", "Sphere" };
	for (const char *shape : kShapes)
		m_World.Write(std::string("Meshes/") + shape + ".qwgo", "Version = 2.0.0.1;\n" +
					  ObjectText("CAssetGeneratorGeometry_Graph", 1, std::string("\tSourceType = ") + shape + ";\n\tScale = float3(2, 3, 4);\n"));
	// pc: float positions and a FastLZ tree; mobile: 16-bit positions, a plain tree.
	Start({ { "COvenBakeConfig_Mesh", "" }, { "COvenBakeConfig_Mesh", "\tBakeTarget = \"mobile\";\n\tPositions = U16;\n\tKdTree_Compression = None;\n" } });
	for (const char *shape : kShapes)
	{
		SCOPED_TRACE(shape);
		const std::string	path = std::string("Meshes/") + shape + ".qwgo";
		CMessageStream	messages;
		ASSERT_TRUE(Bake(path.c_str(), messages)) << testing::PrintToString(Messages(messages));
		const std::string	missing = "W:[Mesh] Cannot determine if mesh outputs are missing: qwmm";
		EXPECT_EQ(Messages(messages), (std::vector<std::string>{ missing, missing }));
		CMessageStream	load;
		const PBaseObjectFile	file = m_World.Context().LoadFileFromPath(CString(path.c_str()), false, nullptr, &load);
		CAssetGeneratorGeometry	*generator = file != nullptr ? HBO::Cast<CAssetGeneratorGeometry>(file->FindFirstObjectOfKind(CAssetGeneratorGeometry::m_Handler).Get()) : nullptr;
		ASSERT_NE(generator, nullptr);
		const PResourceMesh	generated = generator->Generate(load);
		ASSERT_NE(generated, nullptr);
		const CMeshNew		&expected = *generated->Batches()[0]->m_Mesh;
		for (const char *target : { "pc", "mobile" })
		{
			SCOPED_TRACE(target);
			const bool			quantised = std::string(target) == "mobile";
			const PResourceMesh	baked = Load(m_World.OutPath(target, std::string("Meshes/") + shape + ".qwgo.ruvo"));
			ASSERT_NE(baked, nullptr);
			ASSERT_EQ(baked->Batches().Count(), 1u);
			const CMeshNew	&mesh = *baked->Batches()[0]->m_Mesh;
			EXPECT_EQ(Text(baked->Batches()[0]->m_MaterialName.View()), "Unknown material");
			EXPECT_EQ(Indices(mesh), Indices(expected));
			const std::vector<CFloat3>	p = Floats3(mesh, VertexSemantic_Position), e = Floats3(expected, VertexSemantic_Position);
			ASSERT_EQ(p.size(), e.size());
			for (u32 v = 0; v < p.size(); ++v)
			{
				if (quantised)
				{
					EXPECT_TRUE(p[v].Equals(e[v], 4.0f / 65535.0f)) << v;
				}
				else
					EXPECT_EQ(p[v], e[v]) << v;
			}
			EXPECT_EQ(Floats2(mesh, VertexSemantic_Texcoord), Floats2(expected, VertexSemantic_Texcoord));
			// The stored tree is kept, compressed as configured, around every position.
			const CMeshKdTree	*tree = mesh.KdTree();
			ASSERT_NE(tree, nullptr);
			EXPECT_EQ(tree->StorageFlags() & 3u, quantised ? 0u : 1u);
			const CAABB	&bounds = tree->Bounds();
			ASSERT_TRUE(bounds.m_Min.AllFinite() && bounds.m_Max.AllFinite());
			for (u32 a = 0; a < 3; ++a)
				EXPECT_LE(bounds.m_Min[a], bounds.m_Max[a]);
			for (const CFloat3 &q : p)
				for (u32 a = 0; a < 3; ++a)
				{
					EXPECT_GE(q[a], bounds.m_Min[a]);
					EXPECT_LE(q[a], bounds.m_Max[a]);
				}
			EXPECT_NE(mesh.SurfaceTable(), nullptr);
		}
	}
}

TEST_F(MeshOven, GeneratedVolumesAndBrokenPositions)
{
	m_World.Write("Meshes/cube.qwgo", "Version = 2.0.0.1;\n" + ObjectText("CAssetGeneratorGeometry_Graph", 1, "\tSourceType = Cube;\n"));
	m_World.Write("Meshes/broken.qwgo", "Version = 2.0.0.1;\n" + ObjectText("CAssetGeneratorGeometry_Graph", 1, "\tSourceType = Sphere;\n"));
	m_World.WriteConfigs("Meshes/cube.qwcf", { { "COvenBakeConfig_Mesh", "\tGenerateTetras = true;\n" },
											   { "COvenBakeConfig_Mesh", "\tBakeTarget = \"mobile\";\n\tGenerateTetras = true;\n\tWriteVolumeSamplingAccel = false;\n" } });
	Start({});
	CMessageStream	messages;
	ASSERT_TRUE(Bake("Meshes/cube.qwgo", messages));
	EXPECT_FALSE(messages.HasErrors());
	const PResourceMesh	withVolume = Load(m_World.OutPath("pc", "Meshes/cube.qwgo.ruvo")), without = Load(m_World.OutPath("mobile", "Meshes/cube.qwgo.ruvo"));
	ASSERT_NE(withVolume, nullptr);
	ASSERT_NE(without, nullptr);
	EXPECT_FALSE(withVolume->Batches()[0]->m_Mesh->Tetrahedra().Empty());
	EXPECT_NE(withVolume->Batches()[0]->m_Mesh->TetrahedronTable(), nullptr);
	EXPECT_TRUE(without->Batches()[0]->m_Mesh->Tetrahedra().Empty());

	// Positions that are not finite: no tree, a warning, the bake goes on.
	CMessageStream	load;
	const PBaseObjectFile	file = m_World.Context().LoadFileFromPath(CString("Meshes/broken.qwgo"), false, nullptr, &load);
	ASSERT_NE(file, nullptr);
	HBO::Cast<CAssetGeneratorGeometry_Graph>(file->FindFirstObjectOfKind(CAssetGeneratorGeometry_Graph::m_Handler).Get())->m_Shape.m_Scale = CFloat3(NAN, 1.0f, 1.0f);
	CMessageStream	broken;
	EXPECT_TRUE(Bake("Meshes/broken.qwgo", broken));
	std::vector<std::string>	warnings = Messages(broken);
	EXPECT_NE(std::find(warnings.begin(), warnings.end(), "W:[Mesh][      pc] KdTree build failed"), warnings.end());
	EXPECT_NE(std::find(warnings.begin(), warnings.end(), "W:[Mesh][  mobile] KdTree build failed"), warnings.end());
	const PResourceMesh	baked = Load(m_World.OutPath("pc", "Meshes/broken.qwgo.ruvo"));
	ASSERT_NE(baked, nullptr);
	EXPECT_EQ(baked->Batches()[0]->m_Mesh->KdTree(), nullptr);
}

// A 139-byte sphere of 20000 x 20000 subdivisions passes the 32-bit counts
// but asks for 35 GB of streams: the generator refuses it, naming the
// counts, before anything of that size is allocated, and the bake fails
// without output.
TEST_F(MeshOven, ProceduralMeshPastOneGiBIsRefusedBeforeAllocating)
{
	const std::string	text = "Version = 2.0.0.1;\n" + ObjectText("CAssetGeneratorGeometry_Graph", 1, "\tSourceType = Sphere;\n\tSubdivisionsTheta = 20000;\n\tSubdivisionsPhi = 20000;\n");
	ASSERT_EQ(text.size(), 139u);
	m_World.Write("Meshes/huge.qwgo", text);
	Start({}, { "pc" });
	CMessageStream	messages;
	{
		QwImagingTest::CScopedLargestAllocation	largest;
		EXPECT_FALSE(Bake("Meshes/huge.qwgo", messages));
		EXPECT_LT(QwImagingTest::CScopedLargestAllocation::Largest(), 64u << 20);
	}
	const std::vector<std::string>	texts = Messages(messages);
	const std::string	refusal = "E:Invalid procedural mesh: 400040001 vertices and 2400000000 indices take 35202560064 bytes";
	EXPECT_NE(std::find_if(texts.begin(), texts.end(), [&](const std::string &t) { return t.rfind(refusal, 0) == 0; }), texts.end()) << testing::PrintToString(texts);
	EXPECT_FALSE(FileExists(m_World.OutPath("pc", "Meshes/huge.qwgo.ruvo")));
}

// A generator that refuses its mesh fails its target, and the cookery
// reports the bake failed, with the reason and no output: a shape it cannot
// build, an effect that does not compile, a generator file that cannot be
// read. A file without a generator (nothing written), and a generator of a
// mesh asset that cannot be loaded (an empty mesh), still bake.
TEST_F(MeshOven, RefusedGenerationsFailTheBake)
{
	const std::string	version = "Version = 2.0.0.1;\n";
	struct SCase
	{
		const char	*m_Path;
		std::string	m_Text;
		const char	*m_Reason;		// an error before the oven's own; null: the bake succeeds without error
	};
	const SCase	cases[] =
	{
		{ "Meshes/flat.qwgo", version + ObjectText("CAssetGeneratorGeometry_Graph", 1, "\tSubdivisionsWidth = 0;\n"),
		  "Invalid procedural mesh: SubdivisionsWidth is 0, at least 1 is needed" },
		{ "Meshes/uncompiled.qwgo", version + ObjectText("CAssetGeneratorGeometry_Graph", 1, "\tEffect = \"$00000002\";\n") + ObjectText("CParticleEffect", 2, ""),
		  "failed compiling texture generator" },
		{ "Meshes/truncated.qwgo", version + "CAssetGeneratorGeometry_Graph\t$00000001\n{\n\tSourceType = ",
		  "Failed parsing HBO file \"Meshes/truncated.qwgo\"" },
		{ "Meshes/empty.qwgo", version, nullptr },
		{ "Meshes/missing.qwgo", version + ObjectText("CAssetGeneratorGeometry_Graph", 1, "\tSourceType = Mesh;\n\tSourceMeshPath = \"Meshes/missing.ruvo\";\n"), nullptr },
	};
	for (const SCase &c : cases)
		m_World.Write(c.m_Path, c.m_Text);
	Start({}, { "pc" });
	CCookery	&cookery = m_World.Cookery();
	cookery.SetReportColours(CCookery::ReportColours_Never);
	cookery.SetVerbosity(0);
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Path);
		CMessageStream	messages;
		const bool		baked = cookery.BakeAsset(CString(c.m_Path), messages);
		const std::vector<std::string>	texts = Messages(messages);
		if (c.m_Reason == nullptr)
		{
			EXPECT_TRUE(baked);
			EXPECT_FALSE(messages.HasErrors()) << testing::PrintToString(texts);
			continue;
		}
		EXPECT_FALSE(baked);
		const std::string	output = std::string(c.m_Path) + ".ruvo";
		EXPECT_FALSE(FileExists(m_World.OutPath("pc", output)));
		ASSERT_FALSE(texts.empty());
		EXPECT_NE(std::find(texts.begin(), texts.end(), std::string("E:") + c.m_Reason), texts.end()) << testing::PrintToString(texts);
		EXPECT_EQ(texts.back(), "E:[Mesh][      pc] failed generating source mesh \"" + std::string(c.m_Path) + "\"");
		// The report of a command-line bake says so.
		CBakeLogFile	log;
		EXPECT_FALSE(cookery.BakeAndReport(CString(c.m_Path), cookery.ConfigFile()));
		EXPECT_NE(log.Text().find("\r    [FAIL]- Baking asset \"" + std::string(c.m_Path) + "\"\n"), std::string::npos) << log.Text();
	}
}
