// The standalone effect source: external templates cloned into the effect
// (names, reuse, nesting, the nesting limit) and renderer materials captured
// in its materials cache; a failed template failing a compiling bake.
#include "baker_test_effects.h"

#include "RivudIrede_Oven_Particle.h"
#include "RivudIrede_StandaloneSource.h"

#include "ps_nodegraph_nodes_math.h"
#include "ps_nodegraph_template.h"

#include "hbo_context.h"
#include "hbo_file.h"

#include <algorithm>

using namespace QwBakerTest;

namespace
{
	const char	kEffect[] = "fx/Host.qwfx";

	class StandaloneTest : public testing::Test
	{
	protected:
		void	SetUp() override { ASSERT_TRUE(m_Libraries.m_Ok); }

		// A template file holding an effect whose "Templates" list the graph
		// `name` of one constant of `value`, and, when given, a template node
		// naming the graph `nestedName` of the file `nestedPath`.
		void	WriteTemplate(const char *path, const char *name, float value, const char *nestedPath = nullptr, const char *nestedName = nullptr)
		{
			CSourceFile	file(Pack(m_World), path, true);
			PParticleNodeGraph	graph = file.Graph(name);
			TRefPtr<CParticleNodeConstant>	c = CParticleNodeConstant::CreateInGraph(graph.Get(), T::DataType_Float);
			ASSERT_NE(c, nullptr);
			c->m_ValueF = CFloat4(value);
			if (nestedPath != nullptr)
				TemplateNode(file, *graph, nestedPath, nestedName);
			file.AddTemplate(graph.Get());
			ASSERT_TRUE(file.Write());
		}
		// A template node as a file holds it (resolved when its graph builds).
		static void	TemplateNode(CSourceFile &file, CParticleNodeGraph &graph, const char *path, const char *name)
		{
			TRefPtr<CParticleNodeTemplate>	node = file.New<CParticleNodeTemplate>();
			node->m_SubGraphFilePath = CString(path);
			node->m_SubGraphName = CStringUnicode::FromUTF8(name);
			graph.m_Nodes.PushBack(node.Get());
		}
		// The effect: a "Host" graph of its "Templates" with one template node
		// per (file, graph) pair, and what `more` adds.
		void	WriteEffect(std::vector<std::pair<const char*, const char*>> templates, const std::function<void(CSourceFile &fx, CParticleNodeGraph &host)> &more = nullptr)
		{
			CSourceFile	fx(Pack(m_World), kEffect, true);
			PParticleNodeGraph	host = fx.Graph("Host");
			for (const auto &t : templates)
				TemplateNode(fx, *host, t.first, t.second);
			if (more != nullptr)
				more(fx, *host);
			fx.AddTemplate(host.Get());
			ASSERT_TRUE(fx.Write());
		}
		// The effect loaded and made standalone.
		PBaseObjectFile	MakeStandalone(CMessageStream &messages, bool &outResult)
		{
			PBaseObjectFile	file = m_World.Context().LoadFileFromPath(CString(kEffect));
			EXPECT_NE(file, nullptr);
			outResult = file != nullptr && StandaloneSource::MakeStandaloneSource(*file, messages);
			return file;
		}
		static CParticleEffect	&EffectOf(const CBaseObjectFile &file) { return *HBO::Cast<CParticleEffect>(file.FindFirstObjectOfClass(CParticleEffect::m_Handler).Get()); }
		static std::vector<std::string>	TemplateNames(const CBaseObjectFile &file)
		{
			std::vector<std::string>	names;
			for (const auto &graph : EffectOf(file).m_Templates)
				names.push_back(graph->m_CustomName.ToUTF8().Str());
			return names;
		}
		static CParticleNodeGraph	*Template(const CBaseObjectFile &file, const char *name)
		{
			for (const auto &graph : EffectOf(file).m_Templates)
				if (graph->m_CustomName.ToUTF8() == name)
					return graph.Get();
			return nullptr;
		}
		// (path, name) of every template node of the graph.
		static std::vector<std::pair<std::string, std::string>>	TemplateNodes(const CParticleNodeGraph &graph)
		{
			std::vector<std::pair<std::string, std::string>>	out;
			for (u32 i = 0; i < graph.NodeCount(); ++i)
			{
				if (const CParticleNodeTemplate *t = HBO::Cast<CParticleNodeTemplate>(graph.Node(i)))
					out.push_back({ t->m_SubGraphFilePath.Empty() ? "" : t->m_SubGraphFilePath.Str(), t->m_SubGraphName.ToUTF8().Str() });
			}
			return out;
		}

		CEffectLibraries	m_Libraries;
		CBakeWorld			m_World;
	};

	typedef std::vector<std::pair<std::string, std::string>>	CNodes;
}

// External graphs of one name but other contents get two clones; the same
// external graph again, or one of equal content in a third file, the first.
TEST_F(StandaloneTest, ClonesByNameAndContent)
{
	WriteTemplate("Templates/A.qwfx", "Spark", 1.0f);
	WriteTemplate("Templates/B.qwfx", "Spark", 2.0f);
	WriteTemplate("Templates/C.qwfx", "Spark", 1.0f);
	WriteEffect({ { "Templates/A.qwfx", "Spark" }, { "Templates/B.qwfx", "Spark" }, { "Templates/A.qwfx", "Spark" }, { "Templates/C.qwfx", "Spark" } });
	CMessageStream	messages;
	bool			ok = false;
	const PBaseObjectFile	file = MakeStandalone(messages, ok);
	ASSERT_TRUE(ok) << testing::PrintToString(Messages(messages));
	EXPECT_EQ(messages.Count(), 0u);
	EXPECT_EQ(TemplateNames(*file), (std::vector<std::string>{ "Host", "Spark", "Spark_1" }));
	EXPECT_EQ(TemplateNodes(*Template(*file, "Host")), (CNodes{ { "", "Spark" }, { "", "Spark_1" }, { "", "Spark" }, { "", "Spark" } }));
	// Private copies, holding a constant of their external graph's value.
	for (const char *name : { "Spark", "Spark_1" })
	{
		const CParticleNodeGraph	*clone = Template(*file, name);
		ASSERT_NE(clone, nullptr);
		EXPECT_FALSE(clone->m_Public);
		ASSERT_EQ(clone->NodeCount(), 1u);
		const CParticleNodeConstant	*c = HBO::Cast<CParticleNodeConstant>(clone->Node(0));
		ASSERT_NE(c, nullptr);
		EXPECT_EQ(c->m_ValueF.x(), name[5] == '\0' ? 1.0f : 2.0f);
		EXPECT_EQ(c->File(), file.Get());
	}
	// The nodes now resolve in the effect's own file.
	for (u32 i = 0; i < Template(*file, "Host")->NodeCount(); ++i)
	{
		const CParticleNodeTemplate	*t = HBO::Cast<CParticleNodeTemplate>(Template(*file, "Host")->Node(i));
		ASSERT_NE(t->SubGraph(), nullptr);
		EXPECT_EQ(t->SubGraph()->File(), file.Get());
	}
}

// Inside a cloned graph, a template naming the effect's own file only loses
// its path; one naming another file is cloned in turn.
TEST_F(StandaloneTest, NestedTemplates)
{
	WriteTemplate("Templates/A.qwfx", "Spark", 1.0f);
	WriteEffect({}, [&](CSourceFile &fx, CParticleNodeGraph &)
	{
		PParticleNodeGraph	local = fx.Graph("Local");
		fx.AddTemplate(local.Get());
	});
	{
		CSourceFile	outer(Pack(m_World), "Templates/Outer.qwfx", true);
		PParticleNodeGraph	graph = outer.Graph("Outer");
		TemplateNode(outer, *graph, kEffect, "Local");
		TemplateNode(outer, *graph, "Templates/A.qwfx", "Spark");
		outer.AddTemplate(graph.Get());
		ASSERT_TRUE(outer.Write());
	}
	{
		CSourceFile	fx(Pack(m_World), kEffect);
		CParticleNodeGraph	*host = nullptr;
		for (const auto &graph : fx.Effect().m_Templates)
			if (graph->m_CustomName.ToUTF8() == "Host")
				host = graph.Get();
		ASSERT_NE(host, nullptr);
		TemplateNode(fx, *host, "Templates/Outer.qwfx", "Outer");
		ASSERT_TRUE(fx.Write());
	}
	CMessageStream	messages;
	bool			ok = false;
	const PBaseObjectFile	file = MakeStandalone(messages, ok);
	ASSERT_TRUE(ok) << testing::PrintToString(Messages(messages));
	EXPECT_EQ(messages.Count(), 0u) << testing::PrintToString(Messages(messages));
	EXPECT_EQ(TemplateNames(*file), (std::vector<std::string>{ "Local", "Host", "Outer", "Spark" }));
	ASSERT_NE(Template(*file, "Outer"), nullptr);
	EXPECT_EQ(TemplateNodes(*Template(*file, "Outer")), (CNodes{ { "", "Local" }, { "", "Spark" } }));
	EXPECT_EQ(TemplateNodes(*Template(*file, "Host")), (CNodes{ { "", "Outer" } }));
}

// A chain of template files deeper than the nesting limit stops there with
// its message: the template that could not be cloned keeps its path, and is
// not tried again.
TEST_F(StandaloneTest, NestingDeeperThanTheLimit)
{
	const u32	depth = StandaloneSource::kMaxTemplateNesting + 1;
	const auto	path = [](u32 i) { return "Chain/C" + std::to_string(i) + ".qwfx"; };
	for (u32 i = depth; i-- > 0; )
	{
		const std::string	next = path(i + 1);
		WriteTemplate(path(i).c_str(), "Link", float(i), i + 1 < depth ? next.c_str() : nullptr, "Link");
	}
	WriteEffect({ { "Chain/C0.qwfx", "Link" } });
	CMessageStream	messages;
	bool			ok = false;
	const PBaseObjectFile	file = MakeStandalone(messages, ok);
	ASSERT_TRUE(ok);
	const std::vector<std::string>	all = Messages(messages);
	const std::string	expected = "E:external template nesting deeper than 64 ('Link' of 'Chain/C64.qwfx')";
	EXPECT_EQ(all, std::vector<std::string>{ expected });
	EXPECT_EQ(TemplateNames(*file).size(), 1 + StandaloneSource::kMaxTemplateNesting);	// "Host", "Link", "Link_1", ...
	const CParticleNodeGraph	*last = Template(*file, ("Link_" + std::to_string(StandaloneSource::kMaxTemplateNesting - 1)).c_str());
	ASSERT_NE(last, nullptr);
	EXPECT_EQ(TemplateNodes(*last), (CNodes{ { "Chain/C64.qwfx", "Link" } }));
}

// Renderer materials: one cache per material path; a feature already
// captured (same interface and name) is described again but not copied; a
// renderer without a loadable material fails the step.
TEST_F(StandaloneTest, MaterialsCache)
{
	ASSERT_TRUE(WriteMaterial(m_World, "Materials/A.qwma", "Materials/Shared.qwri", { "GeometryBillboard", "Diffuse" }));
	ASSERT_TRUE(WriteMaterial(m_World, "Materials/B.qwma", "Materials/Shared.qwri", { "GeometryBillboard", "Diffuse" }));
	WriteEffect({}, [&](CSourceFile &fx, CParticleNodeGraph &host)
	{
		fx.Billboard(&host, "Materials/A.qwma");
		fx.Billboard(&host, "Materials/A.qwma");
		fx.Billboard(&host, "Materials/B.qwma");
	});
	CMessageStream	messages;
	bool			ok = false;
	const PBaseObjectFile	file = MakeStandalone(messages, ok);
	ASSERT_TRUE(ok) << testing::PrintToString(Messages(messages));
	const CEffectMaterialsCache	*cache = HBO::Cast<CEffectMaterialsCache>(file->FindFirstObjectOfClass(CEffectMaterialsCache::m_Handler).Get());
	ASSERT_NE(cache, nullptr);
	ASSERT_EQ(cache->EntryCount(), 2u);
	const CRendererMaterialCache	*a = cache->Entry(0);
	const CRendererMaterialCache	*b = cache->Entry(1);
	EXPECT_EQ(a->m_MaterialPath, "Materials/A.qwma");
	EXPECT_EQ(b->m_MaterialPath, "Materials/B.qwma");
	ASSERT_NE(a->Material(), nullptr);
	EXPECT_EQ(a->Material()->File(), file.Get());
	EXPECT_EQ(a->Material()->FeatureDescCount(), 2u);
	EXPECT_EQ(b->Material()->FeatureDescCount(), 2u);
	ASSERT_EQ(a->FeatureCacheCount(), 2u);
	EXPECT_EQ(b->FeatureCacheCount(), 0u);
	// The feature copy with its property export, in the effect's file.
	const CParticleRendererFeature	*diffuse = a->FeatureCache(1)->Feature();
	ASSERT_NE(diffuse, nullptr);
	EXPECT_EQ(diffuse->m_FeatureName, "Diffuse");
	ASSERT_EQ(diffuse->PropertyCount(), 1u);
	EXPECT_EQ(diffuse->Property(0)->m_ExportedName, "Diffuse.Value");
	EXPECT_EQ(diffuse->Property(0)->File(), file.Get());
	EXPECT_EQ(a->FeatureCache(1)->m_RendererInterfacePath, "Materials/Shared.qwri");

	for (const char *material : { "", "Materials/Missing.qwma" })
	{
		SCOPED_TRACE(material);
		m_World.Context().UnloadAllFiles();
		WriteEffect({}, [&](CSourceFile &fx, CParticleNodeGraph &host) { fx.Billboard(&host, material); });
		CMessageStream	failed;
		MakeStandalone(failed, ok);
		EXPECT_FALSE(ok);
		EXPECT_EQ(Messages(failed).back(), "E:could not create renderer material cache");
	}
}

// A template whose external graph does not resolve warns and leaves its
// error: a configuration that also compiles fails at the end of the compile.
TEST_F(StandaloneTest, AnUnresolvedTemplateFailsACompilingBake)
{
	ASSERT_TRUE(WriteFireEffect(m_World, kEffect));
	{
		CSourceFile	fx(Pack(m_World), kEffect);
		PParticleNodeGraph	host = fx.Graph("Host");
		TemplateNode(fx, *host, "Templates/Gone.qwfx", "Spark");
		fx.AddTemplate(host.Get());
		ASSERT_TRUE(fx.Write());
	}
	for (const bool compile : { false, true })
	{
		SCOPED_TRACE(compile);
		m_World.Cookery().Reset();
		m_World.WriteConfigs("Config/RivudIrede.qwcf", { { "COvenBakeConfig_Particle", std::string("\tSourceConfig = StandaloneSource;\n\tCompile = ") + (compile ? "true" : "false") + ";\n" } });
		m_World.AddTarget("A");
		ASSERT_TRUE(m_World.Start({ "particle" }));
		m_World.Cookery().SetFlags(BakeFlag_Quiet | BakeFlag_Force);
		CMessageStream	messages;
		EXPECT_EQ(m_World.Bake(kEffect, messages), !compile);
		const std::vector<std::string>	all = Messages(messages);
		for (const char *expected : { "E:'fx/Host.qwfx': external template 'Spark' from 'Templates/Gone.qwfx' does not have a valid nodegraph",
									  "W:failed recursively cloning template source ('Spark' of 'Templates/Gone.qwfx')" })
			EXPECT_NE(std::find(all.begin(), all.end(), expected), all.end()) << expected;
		EXPECT_EQ(FileExists(m_World.OutPath("A", "fx/Host.qwb")), !compile);
	}
}
