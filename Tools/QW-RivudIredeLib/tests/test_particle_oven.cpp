// The effect oven: its configurations, build versions and back ends, real
// effects compiled for each source configuration, the dependencies it tells,
// and the failures that fail a target or only warn.
#include "baker_test_effects.h"
#include "baker_test_objects.h"

#include "RivudIrede_Oven_Particle.h"
#include "RivudIrede_StandaloneSource.h"

#include "pt_effect_compiler.h"
#include "ps_layer_graph_compile_cache.h"
#include "ps_nodegraph_nodes_math.h"
#include "ps_nodegraph_pin.h"
#include "ps_nodegraph_template_export.h"

#include "cp_message_stream.h"
#include "hbo_context.h"
#include "hbo_file.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

using namespace QwBakerTest;

namespace
{
	const char	kFire[] = "fx/Fire.qwfx";
	const char	kBaked[] = "fx/Fire.qwb";

	// Every path told to the delegate, in order.
	struct SPaths
	{
		std::vector<std::string>	m_Paths;
		static void	Add(void *object, const CString &path) { static_cast<SPaths*>(object)->m_Paths.push_back(path.Str()); }
		SBakeDependencyDelegate	Delegate() { SBakeDependencyDelegate d; d.m_Object = this; d.m_Function = &Add; return d; }
	};

	u32		CountOf(const CBaseObjectFile &file, const HBO::CHandler *handler)
	{
		u32	n = 0;
		for (const PBaseObject &object : file.Objects())
			n += object != nullptr && object->GetHandler() == handler;
		return n;
	}

	CParticleEffect	*EffectOf(const CBaseObjectFile &file)
	{
		return HBO::Cast<CParticleEffect>(file.FindFirstObjectOfClass(CParticleEffect::m_Handler).Get());
	}

	std::vector<std::string>	CacheNames(const CBaseObjectFile &file)
	{
		std::vector<std::string>	names;
		const CParticleEffect		*effect = EffectOf(file);
		for (u32 i = 0; effect != nullptr && i < effect->LayerGraphCompileCaches.Count(); ++i)
			names.push_back(effect->LayerGraphCompileCaches[i]->m_BuildVersionName.Str());
		return names;
	}

	std::vector<std::string>	WithPrefix(const CMessageStream &messages, const std::string &prefix)
	{
		std::vector<std::string>	out;
		for (const std::string &m : Messages(messages))
		{
			if (m.compare(0, prefix.size(), prefix) == 0)
				out.push_back(m);
		}
		return out;
	}

	class EffectOven : public testing::Test
	{
	protected:
		void	SetUp() override { ASSERT_TRUE(m_Libraries.m_Ok); }

		// The global file of `configs` (fields of "COvenBakeConfig_Particle"
		// objects), the targets and the oven; commands allowed.
		void	Start(const std::vector<std::string> &configs, std::initializer_list<const char*> targets = { "A" })
		{
			std::vector<std::pair<std::string, std::string>>	objects;
			for (const std::string &fields : configs)
				objects.push_back({ "COvenBakeConfig_Particle", fields });
			m_World.WriteConfigs("Config/RivudIrede.qwcf", objects);
			for (const char *t : targets)
				m_World.AddTarget(t);
			ASSERT_TRUE(m_World.Start({ "particle" }));
			m_World.Cookery().SetBakeCommandsAllowed(true);
		}
		COven_Particle	&Oven() { return *static_cast<COven_Particle*>(m_World.Cookery().FindOven(CString(kFire))); }
		bool	Bake(CMessageStream &messages, const SBakeDependencyDelegate &dependencies = SBakeDependencyDelegate())
		{
			return m_World.Cookery().BakeAsset(CString(kFire), m_World.Cookery().ConfigFile(), messages, dependencies);
		}
		PBaseObjectFile	ReadBack(const char *target = "A") { return m_Reader.Read(m_World.OutPath(target, kBaked)); }

		CEffectLibraries	m_Libraries;
		CBakeWorld			m_World;
		CObjectFileReader	m_Reader;
	};
}

TEST_F(EffectOven, ConfigurationsByTargetAndExtension)
{
	// An upper-case filter takes no ".qwfx"; the first one without target is the default.
	Start({ "\tBakeTarget = \"A\";\n", "\tExtensionFilter = \"QWFX\";\n", "", "\tBakeTarget = \"B\";\n" });
	CBakeConfigList	list;
	COvenBakeConfig_Base	*found = Oven().GatherGlobalConfigs(m_World.Cookery().ConfigFile(), CString(kFire), list);
	ASSERT_EQ(list.Count(), 3u);
	EXPECT_EQ(list[0]->m_BakeTarget, "A");
	EXPECT_TRUE(list[1]->m_BakeTarget.Empty() && list[1]->m_ExtensionFilter.Empty());
	EXPECT_EQ(found, list[1]);
	EXPECT_STREQ(Oven().DisplayName(), "Effect");
}

TEST(EffectOvenVersions, EntriesNamesAndTags)
{
	struct SCase { const char *m_Entry; bool m_Parsed; const char *m_Name; std::vector<std::string> m_Tags; };
	const SCase	cases[] =
	{
		{ "mobile: low, no_fog", true, "mobile", { "low", "no_fog" } },
		{ ":pc", true, "pc", {} },				// a leading colon gives no empty part
		{ "desktop", true, "desktop", {} },		// a bare name has no tags
		{ "v:: a ,, b :ignored", true, "v", { "a", "b" } },
		{ "", false, "", {} },
		{ ":::", false, "", {} },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Entry);
		CString			name;
		TArray<CString>	tags;
		EXPECT_EQ(ParticleOven::ParseBuildVersion(CString(c.m_Entry), name, tags), c.m_Parsed);
		EXPECT_EQ(std::string(name.Data() != nullptr ? name.Data() : ""), c.m_Name);
		std::vector<std::string>	got;
		for (const CString &t : tags)
			got.push_back(t.Str());
		EXPECT_EQ(got, c.m_Tags);
	}
}

TEST_F(EffectOven, BuildTagsOfAVersion)
{
	Start({});
	COvenBakeConfig_Particle	*config = HBO::Cast<COvenBakeConfig_Particle>(m_World.Cookery().ConfigFile()->FindFirstObjectOfClass(COvenBakeConfig_Particle::m_Handler).Get());
	ASSERT_NE(config, nullptr);
	struct SCase { std::vector<const char*> m_Entries; const char *m_Version; std::vector<std::string> m_Tags; };
	const SCase	cases[] =
	{
		{ { "pc: a, b", "pc: c" }, "pc", { "a", "b" } },		// the first entry naming it
		{ { "pc: a" }, "", {} },								// an empty version matches nothing
		{ { "", "pc: a" }, "pc", {} },							// an empty entry ends the search
		{ { "pc" }, "pc", {} },
	};
	for (const SCase &c : cases)
	{
		HBO::TFieldArray<CString>	entries;
		for (const char *e : c.m_Entries)
			entries.PushBack(CString(e));
		ASSERT_TRUE(config->SetField(config->FindFieldIndex("BuildVersions"), &entries));
		TArray<CString>	tags;
		ParticleOven::BuildTagsOfVersion(*config, CStringView(c.m_Version), tags);
		std::vector<std::string>	got;
		for (const CString &t : tags)
			got.push_back(t.Str());
		EXPECT_EQ(got, c.m_Tags) << c.m_Version;
	}
}

// Back ends in element order with the target names, ids and keys of their
// command lines; a compile delegate set by code compiles on its own; an
// element for the CPU (Target 0, or a value beyond the table) stands for the
// built-in CPU target.
TEST_F(EffectOven, BackEndsInOrder)
{
	Start({});
	CBaseObjectFile	&file = *m_World.Cookery().ConfigFile();
	const auto	element = [&](u32 target, const char *line)
	{
		TRefPtr<COvenBakeConfig_ParticleCompiler>	c = HBO::CContext::NewObject<COvenBakeConfig_ParticleCompiler>(&file);
		c->m_Target = COvenBakeConfig_ParticleCompiler::EBackendTarget(target);
		const CString	text(line);
		EXPECT_TRUE(c->SetField(c->FindFieldIndex("BakeBytecodeCommandLine_Linux"), &text));
		return c;
	};
	static bool	(*const kOwnCompile)(void *, const SBackendTarget &, const SBackendCompileStageDesc &, const CString &, TArray<u8> &, CString &, CMessageStream &) =
		[](void *, const SBackendTarget &, const SBackendCompileStageDesc &, const CString &, TArray<u8> &, CString &, CMessageStream &) { return true; };
	struct SRow { u32 m_Target; const char *m_Name; const char *m_Line; };
	struct SCase { std::vector<u32> m_Elements; bool m_OwnCompileOnSecond; std::vector<SRow> m_Targets; };
	const SCase	cases[] =
	{
		{ { 2, 8 }, false, { { 2, "D3D11", "d3d $(InputPath)" }, { 8, "Prospero", "pss $(InputPath)" }, { 0, "CPU", "" } } },
		{ { 1, 0 }, false, { { 1, "CPU", "ispc $(InputPath)" }, { 0, "CPU", "vm $(InputPath)" } } },
		{ { 9, 3 }, true, { { 0, "CPU", "x9 $(InputPath)" }, { 3, "", "" } } },
	};
	const char	*lines[] = { "", "ispc $(InputPath)", "d3d $(InputPath)", "dx12 $(InputPath)", "", "", "", "", "pss $(InputPath)", "x9 $(InputPath)" };
	lines[0] = "vm $(InputPath)";
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Elements[0]);
		TRefPtr<COvenBakeConfig_Particle>	config = HBO::CContext::NewObject<COvenBakeConfig_Particle>(&file);
		std::vector<TRefPtr<COvenBakeConfig_ParticleCompiler>>	elements;
		HBO::TFieldArray<HBO::PLinkValue>	links;
		for (u32 target : c.m_Elements)
		{
			elements.push_back(element(target, lines[target]));
			links.PushBack(HBO::PLinkValue(elements.back().Get()));
		}
		links.PushBack(HBO::PLinkValue());		// an empty entry is passed over
		if (c.m_OwnCompileOnSecond)
			elements[1]->m_CompileDelegate.m_Function = kOwnCompile;
		ASSERT_TRUE(config->SetField(config->FindFieldIndex("BackendCompilers"), &links));

		CEffectCompiler	compiler;
		ASSERT_TRUE(compiler.SetupBytecodeCache(CString(kFire), &m_World.FileSystem()));
		TArray<SParticleBackendEntry>	entries;
		ASSERT_TRUE(ParticleOven::RegisterBackends(compiler, m_World.Cookery(), *config, entries));
		ASSERT_EQ(compiler.Targets().Count(), c.m_Targets.size());
		EXPECT_EQ(compiler.BuildArgs().m_Targets.Count(), c.m_Targets.size());		// bound
		for (u32 i = 0; i < c.m_Targets.size(); ++i)
		{
			const SRow					&row = c.m_Targets[i];
			const SBytecodeCacheTarget	&cache = compiler.CacheTargets()[i];
			EXPECT_EQ(compiler.Targets()[i].m_Target, row.m_Target) << i;
			EXPECT_EQ(compiler.Targets()[i].m_Flags, 1u) << i;
			EXPECT_EQ(Text(cache.m_TargetName.View()), row.m_Name) << i;
			if (c.m_OwnCompileOnSecond && i == 1)
			{
				EXPECT_EQ(compiler.Targets()[i].m_CompileCallback.m_Function, kOwnCompile);
				continue;
			}
			// The key is the running system's line, not the line of the template.
			const auto	keyOf = [](const SBytecodeCacheTarget &target)
			{
				BytecodeDiskCache::SKey	key;
				BytecodeDiskCache::MakeKey(target, CString("stage"), key);
				return std::string(key.m_Text);
			};
			SBytecodeCacheTarget	plain;
			plain.m_CommandLine = CString(row.m_Line);
			EXPECT_EQ(keyOf(cache), keyOf(plain)) << i;
			EXPECT_EQ(cache.m_CompileDelegate.Empty(), row.m_Line[0] == '\0') << i;
		}
		for (const auto &e : elements)
			e->RemoveFromFile();
		config->RemoveFromFile();
	}
}

TEST(EffectOvenErrors, FourDistinctLinesAndTheCount)
{
	CCompilerMessageStream	messages;
	for (const char *text : { "A broke", "B broke", "A broke", "B broke", "A broke" })
		messages.Error(1, "%s", text);
	messages.Warning(1001, "not counted");
	messages.AddMessage(2, SCompilerMessageLevels::Error, SCompilerLocation(), CString());	// counted, never kept
	TArray<CString>	kept;
	u32				count = 0;
	ParticleOven::CollectErrorMessages(messages, kept, count);
	ASSERT_EQ(kept.Count(), 2u);
	EXPECT_EQ(kept[0], "A broke");
	EXPECT_EQ(kept[1], "B broke");
	EXPECT_EQ(count, 6u);
	// Never more than four texts.
	CCompilerMessageStream	many;
	for (u32 i = 0; i < 6; ++i)
		many.Error(1, "error %u", i);
	kept.Clear();
	count = 0;
	ParticleOven::CollectErrorMessages(many, kept, count);
	EXPECT_EQ(kept.Count(), 4u);
	EXPECT_EQ(count, 6u);
}

// What a baked file holds for each source configuration: the compile caches
// always; the node graphs and a materials cache only while the source stays
// (standalone: the materials copied in); the rebuilt attribute list.
TEST_F(EffectOven, SourceConfigurations)
{
	ASSERT_TRUE(WriteFireEffect(m_World));
	struct SCase { const char *m_Fields; u32 m_Graphs; u32 m_MaterialsCaches; };
	const SCase	cases[] =
	{
		{ "\tSourceConfig = NoSource;\n", 0, 0 },
		{ "\tSourceConfig = KeepSource;\n", 3, 0 },
		{ "\tSourceConfig = StandaloneSource;\n", 3, 1 },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Fields);
		std::vector<std::pair<std::string, std::string>>	objects = { { "COvenBakeConfig_Particle", c.m_Fields } };
		m_World.WriteConfigs("Config/RivudIrede.qwcf", objects);
		m_World.Cookery().Reset();
		m_World.AddTarget("A");
		ASSERT_TRUE(m_World.Start({ "particle" }));
		m_World.Cookery().SetFlags(BakeFlag_Quiet | BakeFlag_Force);
		CMessageStream	messages;
		ASSERT_TRUE(Bake(messages)) << testing::PrintToString(Messages(messages));
		EXPECT_TRUE(WithPrefix(messages, "E:").empty());
		const PBaseObjectFile	baked = ReadBack();
		ASSERT_NE(baked, nullptr);
		EXPECT_TRUE(baked->LoadedFromBinary());
		EXPECT_EQ(CacheNames(*baked), std::vector<std::string>{ "" });
		EXPECT_EQ(CountOf(*baked, CParticleNodeGraph::m_Handler), c.m_Graphs);
		EXPECT_EQ(CountOf(*baked, CEffectMaterialsCache::m_Handler), c.m_MaterialsCaches);
		const CParticleEffect	*effect = EffectOf(*baked);
		ASSERT_NE(effect, nullptr);
		EXPECT_EQ(effect->m_LayerGraph != nullptr, c.m_Graphs != 0);
		// "Life" of two layers with other defaults, the image sampler "Mask".
		const CParticleAttributeList	*list = effect->AttributeFlatList.Get();
		ASSERT_NE(list, nullptr);
		ASSERT_EQ(list->m_AttributeAndSamplerList.Count(), 2u);
		const CParticleAttributeDeclarationAbstract	*mask = list->m_AttributeAndSamplerList[0].Get();
		const CParticleAttributeDeclarationAbstract	*life = list->m_AttributeAndSamplerList[1].Get();
		ASSERT_TRUE(mask != nullptr && life != nullptr);
		EXPECT_EQ(mask->m_ExportedName, "Mask");
		EXPECT_EQ(life->m_ExportedName, "Life");
		EXPECT_EQ(life->m_CategoryName.FindEnglish().m_Text.ToUTF8(), "Timing");
		m_Reader.Clear();
	}
}

// NoSource keeps what the runtime reads: graphs and the materials cache go,
// and of the objects no graph held, non-private template exports and
// sampler-data nodes with their pins stay, private declarations go
// silently, any other node or pin goes with a warning.
TEST_F(EffectOven, NoSourceCleansUpWhatNoGraphHolds)
{
	std::set<u32>	dangling;
	ASSERT_TRUE(WriteFireEffect(m_World));
	{
		// A source made standalone already (its materials cache), with
		// objects of a graph gone before it was written.
		CSourceFile		fx(Pack(m_World), kFire);
		CMessageStream	standalone;
		ASSERT_TRUE(StandaloneSource::MakeStandaloneSource(fx.File(), standalone)) << testing::PrintToString(Messages(standalone));
		ASSERT_EQ(CountOf(fx.File(), CEffectMaterialsCache::m_Handler), 1u);
		PParticleNodeGraph	scratch = fx.Graph("Scratch");
		TRefPtr<CParticleNodeConstant>	constant = CParticleNodeConstant::CreateInGraph(scratch.Get(), T::DataType_Float);
		TRefPtr<CParticleNodeSamplerData_Image>	image = fx.ImageNode(scratch.Get(), "Textures/other.png");
		ASSERT_TRUE(constant != nullptr && image != nullptr);
		scratch->RemoveFromFile();
		dangling.insert(constant->UID());
		for (u32 i = 0; i < constant->OutputPinCount(); ++i)
			dangling.insert(constant->OutputPin(i)->UID());
		fx.New<CParticleNodeTemplateExport>();
		fx.New<CParticleNodeTemplateExport>()->m_IsPrivate = true;
		fx.New<CParticleAttributeDeclaration>()->m_IsPrivate = true;
		ASSERT_TRUE(fx.Write());
	}
	Start({ "\tSourceConfig = NoSource;\n" });
	CMessageStream	messages;
	ASSERT_TRUE(Bake(messages)) << testing::PrintToString(Messages(messages));
	std::set<u32>	warned;
	for (const std::string &w : WithPrefix(messages, "W:cleaning up dangling nodegraph node: "))
		warned.insert(u32(strtoul(w.substr(w.rfind(' ') + 1).c_str(), nullptr, 16)));
	EXPECT_EQ(warned, dangling);
	EXPECT_EQ(WithPrefix(messages, "W:cleaning up").size(), dangling.size());

	const PBaseObjectFile	baked = ReadBack();
	ASSERT_NE(baked, nullptr);
	EXPECT_EQ(CountOf(*baked, CParticleNodeGraph::m_Handler), 0u);
	EXPECT_EQ(CountOf(*baked, CEffectMaterialsCache::m_Handler), 0u);
	// The baked file numbers its objects afresh: what stays is counted.
	u32	exports = 0, samplers = 0;
	for (const PBaseObject &object : baked->Objects())
	{
		exports += HBO::Cast<CParticleNodeTemplateExport>(object.Get()) != nullptr;
		if (const CParticleNodeSamplerData *s = HBO::Cast<CParticleNodeSamplerData>(object.Get()))
		{
			++samplers;
			EXPECT_EQ(s->OutputPinCount(), 1u);		// with its pin
		}
		if (const CParticleNodePinAbstract *pin = HBO::Cast<CParticleNodePinAbstract>(object.Get()))
		{
			EXPECT_NE(HBO::Cast<CParticleNodeSamplerData>(pin->Owner()), nullptr);
		}
		if (const CParticleAttributeDeclarationAbstract *d = HBO::Cast<CParticleAttributeDeclarationAbstract>(object.Get()))
		{
			EXPECT_FALSE(d->m_IsPrivate);
		}
		EXPECT_EQ(HBO::Cast<CParticleNodeConstant>(object.Get()), nullptr);
	}
	EXPECT_EQ(exports, 1u);
	EXPECT_EQ(samplers, 1u);
}

// A compile tells the resources of the compiled effect, once per build
// version; without a compile (KeepSource, StandaloneSource) they are told
// all the same. Every build version gets its compile cache.
TEST_F(EffectOven, DependenciesAndBuildVersions)
{
	ASSERT_TRUE(WriteFireEffect(m_World));
	// The renderers' material (both layers'), then the default of the
	// exported image sampler, which only the compile's attribute list holds.
	const std::vector<std::string>	compiled = { "Materials/Flame.qwma", "Textures/mask.png" };
	const std::vector<std::string>	source = { "Materials/Flame.qwma" };
	struct SCase { const char *m_Fields; std::vector<std::string> m_Caches; const std::vector<std::string> *m_Resources; u32 m_Times; };
	const SCase	cases[] =
	{
		{ "", { "" }, &compiled, 1 },
		{ "\tBuildVersions = { \"pc\", \"mobile: low\", };\n", { "pc", "mobile" }, &compiled, 2 },
		{ "\tSourceConfig = KeepSource;\n\tCompile = false;\n", {}, &source, 1 },
		{ "\tSourceConfig = StandaloneSource;\n\tCompile = false;\n", {}, &source, 1 },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Fields);
		m_World.Cookery().Reset();
		Start({ c.m_Fields });
		m_World.Cookery().SetFlags(BakeFlag_Quiet | BakeFlag_Force);
		SPaths			paths;
		CMessageStream	messages;
		ASSERT_TRUE(Bake(messages, paths.Delegate())) << testing::PrintToString(Messages(messages));
		std::vector<std::string>	expected;
		for (u32 i = 0; i < c.m_Times; ++i)
			expected.insert(expected.end(), c.m_Resources->begin(), c.m_Resources->end());
		EXPECT_EQ(paths.m_Paths, expected);
		const PBaseObjectFile	baked = ReadBack();
		ASSERT_NE(baked, nullptr);
		EXPECT_EQ(CacheNames(*baked), c.m_Caches);
		m_Reader.Clear();
	}
}

// A version named twice compiles once and warns; an entry without a name
// ends the versions, as a compile that failed without an error: the bake
// goes on.
TEST_F(EffectOven, BuildVersionEntriesInABake)
{
	ASSERT_TRUE(WriteFireEffect(m_World));
	Start({ "\tBuildVersions = { \"pc: a, b\", \"pc: c\", \":mobile\", \"\", \"late\", };\n" });
	CMessageStream	messages;
	ASSERT_TRUE(Bake(messages));
	EXPECT_EQ(WithPrefix(messages, "W:build version"), std::vector<std::string>{ "W:build version 'pc' was already registered, ignoring" });
	EXPECT_TRUE(WithPrefix(messages, "E:").empty());
	const PBaseObjectFile	baked = ReadBack();
	ASSERT_NE(baked, nullptr);
	EXPECT_EQ(CacheNames(*baked), (std::vector<std::string>{ "pc", "mobile" }));
}

// What fails a target and what only warns.
TEST_F(EffectOven, FailuresAndWarnings)
{
	struct SCase
	{
		const char					*m_Name;
		std::function<bool()>		m_Write;
		bool						m_Baked;
		std::vector<std::string>	m_Expected;		// among the messages, in order
	};
	CBakeWorld	&world = m_World;
	const SCase	cases[] =
	{
		{ "no effect", [&] { CSourceFile fx(Pack(world), kFire, true); fx.Graph("Lonely"); return fx.Write(); }, false,
		  { "E:unable to load the effect" } },
		{ "no layer graph", [&] { CSourceFile fx(Pack(world), kFire, true); fx.Effect(); return fx.Write(); }, true,
		  { "W:failed serializing some compile caches" } },
		// Both layers' renderers read a material of no renderer kind.
		{ "compile errors", [&]
		  {
			  return WriteFireEffect(world) && WriteMaterial(world, "Materials/Flame.qwma", "Materials/Flame.qwri", { "Diffuse" });
		  }, false,
		  { "E:failed compiling effect", "E:renderer has an incompatible material: renderer is of type 'Billboard', material is for renderers of type 'Unknown'" } },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		ASSERT_TRUE(c.m_Write());
		m_World.Cookery().Reset();
		Start({ "" });
		m_World.Cookery().SetFlags(BakeFlag_Quiet | BakeFlag_Force);
		CMessageStream	messages;
		EXPECT_EQ(Bake(messages), c.m_Baked);
		EXPECT_EQ(FileExists(m_World.OutPath("A", kBaked)), c.m_Baked);
		std::vector<std::string>	got;
		for (const std::string &m : Messages(messages))
		{
			if (std::find(c.m_Expected.begin(), c.m_Expected.end(), m) != c.m_Expected.end())
				got.push_back(m);
		}
		EXPECT_EQ(got, c.m_Expected) << testing::PrintToString(Messages(messages));
		std::filesystem::remove(m_World.OutPath("A", kBaked));
	}
}

// A target that fails, by its compile or by its pre-bake command, leaves the
// next one to compile and write as usual.
TEST_F(EffectOven, AFailingTargetDoesNotStopTheNext)
{
	ASSERT_TRUE(WriteFireEffect(m_World));
	for (const char *failing : { "\tCompilerSwitches = \"--no-such-switch\";\n", "\tCommandLine_PreBake_Linux = \"false\";\n" })
	{
		SCOPED_TRACE(failing);
		m_World.Cookery().Reset();
		std::vector<std::pair<std::string, std::string>>	objects = {
			{ "COvenBakeConfig_Particle", std::string("\tBakeTarget = \"A\";\n") + failing },
			{ "COvenBakeConfig_Particle", "" },
		};
		m_World.WriteConfigs("Config/RivudIrede.qwcf", objects);
		m_World.AddTarget("A");
		m_World.AddTarget("B");
		ASSERT_TRUE(m_World.Start({ "particle" }));
		m_World.Cookery().SetBakeCommandsAllowed(true);
		m_World.Cookery().SetFlags(BakeFlag_Quiet | BakeFlag_Force);
		CMessageStream	messages;
		EXPECT_FALSE(Bake(messages));
		EXPECT_FALSE(WithPrefix(messages, "E:").empty());
		const PBaseObjectFile	b = ReadBack("B");
		ASSERT_NE(b, nullptr);
		EXPECT_EQ(CacheNames(*b), std::vector<std::string>{ "" });
		m_Reader.Clear();
		std::filesystem::remove_all(m_World.OutPath("A"));
		std::filesystem::remove_all(m_World.OutPath("B"));
	}
}

// Gathered for every target's configuration and every build version asked
// for, each path once (the source has no attribute list: its sampler's
// default is no dependency before a compile exports it).
TEST_F(EffectOven, AssetDependenciesOncePerPath)
{
	ASSERT_TRUE(WriteFireEffect(m_World));
	std::vector<std::pair<std::string, std::string>>	objects = {
		{ "COvenBakeConfig_Particle", "\tBakeTarget = \"A\";\n\tBuildVersions = { \"pc: a\", };\n" },
		{ "COvenBakeConfig_Particle", "" },
	};
	m_World.WriteConfigs("Config/RivudIrede.qwcf", objects);
	m_World.AddTarget("A");
	m_World.AddTarget("B");
	ASSERT_TRUE(m_World.Start({ "particle" }));
	const CStringView	versions[] = { CStringView("pc"), CStringView("mobile") };
	TArray<CString>	list;
	ASSERT_TRUE(m_World.Cookery().GetAssetDependencies(CString(kFire), list, TMemoryView<const CStringView>(versions, 2)));
	std::vector<std::string>	got;
	for (const CString &p : list)
		got.push_back(p.Str());
	EXPECT_EQ(got, std::vector<std::string>{ "Materials/Flame.qwma" });
	// The cookery's context keeps no compiled state of the effect.
	const PBaseObjectFile	loaded = m_World.Context().FindFile(CString(kFire));
	EXPECT_EQ(loaded, nullptr);
}
