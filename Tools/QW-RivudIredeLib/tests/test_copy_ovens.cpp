// The copy ovens: which configurations each reads and creates, outputs
// keeping their names; the material oven's dependencies; the cookery's
// following of dependencies (each once, a work list, nothing outside the
// pack) and the paths objects hold in their file-path fields.
#include "baker_test_world.h"

#include "RivudIrede_Oven_StraightCopy.h"

#include "ps_renderer_material.h"

using namespace QwBakerTest;

namespace
{
	std::vector<std::string>	ToStd(const TArray<CString> &list)
	{
		std::vector<std::string>	v;
		for (const CString &s : list)
			v.push_back(s.Str());
		return v;
	}

	// A material file linking feature descriptions by interface path.
	std::string	MaterialFile(std::initializer_list<std::initializer_list<const char*>> materials)
	{
		std::string	text = "Version = 2.0.0.1;\n";
		u32			uid = 0x1000;
		for (const auto &paths : materials)
		{
			const u32	material = uid++;
			std::string	links, descs;
			for (const char *path : paths)
			{
				char	d[256];
				snprintf(d, sizeof(d), "CParticleRendererFeatureDesc\t$%08X\n{\n\tRendererInterfacePath = \"%s\";\n\tRendererFeatureName = \"Basic\";\n}\n", uid, path);
				char	l[32];
				snprintf(l, sizeof(l), "\t\t\"$%08X\",\n", uid++);
				descs += d;
				links += l;
			}
			char	m[64];
			snprintf(m, sizeof(m), "CParticleRendererMaterial\t$%08X\n{\n", material);
			text += m + std::string("\tRendererFeatures = {\n") + links + "\t};\n}\n" + descs;
		}
		return text;
	}

	class CopyOvens : public testing::Test
	{
	protected:
		CBakerLibraries	m_Libraries;
		CBakeWorld		m_World;
	};
}

TEST_F(CopyOvens, EachReadsItsOwnConfigurations)
{
	ASSERT_TRUE(m_Libraries.m_Ok);
	// The global file holds a plain-copy default only; the audio oven adds its own.
	m_World.WriteConfigs("Config/RivudIrede.qwcf", { { "COvenBakeConfig_StraightCopy", "\tCommandLine_Linux = \"touch $(TargetPath).copy\";\n" } });
	m_World.Write("Sounds/hit.wav", "RIFF hit");
	m_World.Write("Sounds/miss.wav", "RIFF miss");
	m_World.Write("Notes/read.txt", "text");
	// Beside an audio asset, an audio configuration is never read; a plain-copy one is.
	m_World.WriteConfigs("Sounds/hit.qwcf", { { "COvenBakeConfig_Audio", "\tCommandLine_Linux = \"touch $(TargetPath).audio\";\n" } });
	m_World.WriteConfigs("Sounds/miss.qwcf", { { "COvenBakeConfig_StraightCopy", "\tCommandLine_Linux = \"touch $(TargetPath).asset\";\n" } });
	m_World.AddTarget("A");
	ASSERT_TRUE(m_World.Start({ "copy", "audio" }));
	m_World.Cookery().SetBakeCommandsAllowed(true);
	const PBaseObjectFile	&global = m_World.Cookery().ConfigFile();
	ASSERT_EQ(global->ObjectCount(), 2u);
	EXPECT_EQ(global->Objects()[1]->GetHandler(), COvenBakeConfig_Audio::m_Handler);

	CMessageStream	messages;
	for (const char *asset : { "Sounds/hit.wav", "Sounds/miss.wav", "Notes/read.txt" })
		EXPECT_TRUE(m_World.Bake(asset, messages)) << asset;
	EXPECT_EQ(Messages(messages), std::vector<std::string>{});
	EXPECT_EQ(ReadFile(m_World.OutPath("A", "Sounds/hit.wav")), "RIFF hit");
	EXPECT_EQ(ReadFile(m_World.OutPath("A", "Notes/read.txt")), "text");
	const struct { const char *m_File; bool m_Exists; } marks[] =
	{
		{ "Sounds/hit.wav.audio", false }, { "Sounds/hit.wav.copy", false },		// the audio default ran nothing
		{ "Sounds/miss.wav.asset", true }, { "Notes/read.txt.copy", true },
	};
	for (const auto &m : marks)
		EXPECT_EQ(FileExists(m_World.OutPath("A", m.m_File)), m.m_Exists) << m.m_File;
}

TEST_F(CopyOvens, MaterialDependencies)
{
	ASSERT_TRUE(m_Libraries.m_Ok);
	m_World.Write("Materials/fire.qwma", MaterialFile({
		{ "Interfaces/Godot.qwri", "Interfaces/Extra.qwri" },
		{ "Interfaces/Godot.qwri", "../outside.qwri", "/etc/outside.qwri", "../outside.qwri" },
	}));
	m_World.AddTarget("A");
	ASSERT_TRUE(m_World.Start({ "copy", "material" }));
	CBakeLogFile	log;
	TArray<CString>	dependencies;
	EXPECT_TRUE(m_World.Cookery().GetAssetDependencies(CString("Materials/fire.qwma"), dependencies));
	EXPECT_EQ(ToStd(dependencies), (std::vector<std::string>{ "Interfaces/Godot.qwri", "Interfaces/Extra.qwri" }));
	EXPECT_EQ(log.Text(), "[StraightCopy] dependency \"../outside.qwri\" lies outside the pack root: ignored\n"
						  "[StraightCopy] dependency \"/etc/outside.qwri\" lies outside the pack root: ignored\n");
	// Loaded once: a second gathering finds the file in the context.
	const PBaseObjectFile	loaded = m_World.Context().FindFile(CString("Materials/fire.qwma"));
	ASSERT_NE(loaded, nullptr);
	TArray<CString>	again;
	EXPECT_TRUE(m_World.Cookery().GetAssetDependencies(CString("Materials/fire.qwma"), again));
	EXPECT_EQ(m_World.Context().FindFile(CString("Materials/fire.qwma")), loaded);
	EXPECT_EQ(ToStd(again), ToStd(dependencies));
	// A material that does not load gathers nothing and fails.
	TArray<CString>	none;
	EXPECT_FALSE(m_World.Cookery().GetAssetDependencies(CString("Materials/none.qwma"), none));
	EXPECT_EQ(none.Count(), 0u);
}

// An oven listing the paths an index file names, one per line.
class COven_Index : public COven_StraightCopy
{
public:
	bool	GetAssetDependencies(CBakeTargets, const CString &sourcePath, const PBaseObjectFile &, TArray<CString> &dependencies, TMemoryView<const CStringView>) override
	{
		++m_Asked;
		const CString	text = m_Cookery->FileSystem()->BufferizeToString(sourcePath, false);
		const char		*s = text.Str();
		for (const char *e = s; *s != '\0'; s = *e != '\0' ? e + 1 : e)
		{
			for (e = s; *e != '\0' && *e != '\n'; )
				++e;
			if (!m_Cookery->AddAssetDependency(CString::FromBuffer(s, u32(e - s)), dependencies, "Index"))
				return false;
		}
		return true;
	}
	u32		m_Asked = 0;
};

TEST_F(CopyOvens, DependenciesFollowedOnceEach)
{
	ASSERT_TRUE(m_Libraries.m_Ok);
	m_World.Write("a.idx", "b.idx\nc.idx\nb.idx\n../up.idx\n");
	m_World.Write("b.idx", "c.idx\nd.txt\n\na.idx\n../up.idx\n");
	m_World.Write("c.idx", "./b.idx\nsub/../d.txt\n");
	m_World.AddTarget("A");
	ASSERT_TRUE(m_World.Start({}));
	COven_Index	*index = Mem::New<COven_Index>();
	ASSERT_TRUE(m_World.Cookery().AddExtension(CString("idx"), m_World.Cookery().AddOven(index)));
	CBakeLogFile	log;
	TArray<CString>	dependencies;
	EXPECT_TRUE(m_World.Cookery().GetAssetDependencies(CString("a.idx"), dependencies));
	// In the order found, each path once (purified), the asset itself included
	// when a dependency names it; each file asked once.
	EXPECT_EQ(ToStd(dependencies), (std::vector<std::string>{ "b.idx", "c.idx", "d.txt", "a.idx" }));
	EXPECT_EQ(index->m_Asked, 4u);
	EXPECT_EQ(log.Text(), "[Index] dependency \"../up.idx\" lies outside the pack root: ignored\n");

	// Added outside a gathering, a path still brings its own dependencies.
	TArray<CString>	direct;
	EXPECT_TRUE(m_World.Cookery().AddAssetDependency(CString("c.idx"), direct));
	EXPECT_TRUE(m_World.Cookery().AddAssetDependency(CString("c.idx"), direct));
	EXPECT_TRUE(m_World.Cookery().AddAssetDependency(CString(), direct));
	EXPECT_EQ(ToStd(direct), (std::vector<std::string>{ "c.idx", "b.idx", "d.txt", "a.idx" }));
	TArray<CString>	untyped;
	EXPECT_TRUE(m_World.Cookery().GetAssetDependencies(CString("no/oven.bin"), untyped));
	EXPECT_EQ(untyped.Count(), 0u);
}

TEST_F(CopyOvens, PathsHeldInFilePathFields)
{
	ASSERT_TRUE(m_Libraries.m_Ok);
	m_World.Write("Materials/m.qwma", MaterialFile({ { "Interfaces/Godot.qwri", "../escape.qwri" } }));
	m_World.AddTarget("A");
	ASSERT_TRUE(m_World.Start({ "copy" }));
	const PBaseObjectFile	file = m_World.Context().LoadFileFromPath(CString("Materials/m.qwma"));
	ASSERT_NE(file, nullptr);
	CBakeLogFile	log;
	TArray<CString>	dependencies;
	EXPECT_TRUE(m_World.Cookery().GatherFileDependencies(*file, dependencies));
	EXPECT_EQ(ToStd(dependencies), std::vector<std::string>{ "Interfaces/Godot.qwri" });
	EXPECT_EQ(log.Text(), "[Cookery] dependency \"../escape.qwri\" lies outside the pack root: ignored\n");
}
