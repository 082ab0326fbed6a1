// The effect compiler: targets and their cache descriptions, the binding of
// the cache callback into the build arguments, the bound callback compiling
// through the disk cache as the driver calls it, and whole effects compiled
// and compiled again.
#include "bytecode_cache_test_utils.h"

#include "pt_effect_compiler.h"
#include "ps_test_scope.h"
#include "ps_descriptor.h"
#include "ps_effect.h"
#include "ps_event_connection_map.h"
#include "ps_nodegraph_layer.h"
#include "ps_nodegraph_nodes_math.h"
#include "ps_nodegraph_simple_nodes.h"

#include "cbvm_backend.h"
#include "cp_backend.h"
#include "cp_compiler.h"
#include "kr_plugins.h"

#include <cstring>
#include <memory>

using namespace BytecodeCacheTest;

namespace
{
	struct SCallbackRecord
	{
		u32	m_Calls = 0;
		static bool	Compile(void *object, const SBackendTarget &, const SBackendCompileStageDesc &, const CString &,
							TArray<u8> &, CString &, CMessageStream &)
		{
			++static_cast<SCallbackRecord*>(object)->m_Calls;
			return true;
		}
	};

	bool	CallTarget(const SBackendTarget &target, const std::string &source, std::string &outBytes, CMessageStream &messages)
	{
		SBackendCompileStageDesc	stage;
		TArray<u8>					bytes;
		CString						text;
		const bool	ok = target.m_CompileCallback.m_Function(target.m_CompileCallback.m_Object, target, stage, CString(source.c_str()), bytes, text, messages);
		outBytes = Str(bytes);
		return ok;
	}
}

TEST(EffectCompiler, SetupAddAndBind)
{
	CTempDirectory	temp;
	CEffectCompiler	compiler;
	// Nothing can be added before a set-up with a root path.
	EXPECT_FALSE(compiler.AddBackendTarget(true, 1));
	ASSERT_TRUE(compiler.SetupBytecodeCache(CString(), nullptr));
	EXPECT_FALSE(compiler.AddBackendTarget(true, 1));
	EXPECT_FALSE(compiler.SetupBytecodeCache(CString("/fx/Fire.qwfx"), nullptr));

	ASSERT_TRUE(compiler.SetupBytecodeCache(CString("/fx/Effects/Fire.qwfx"), File::DefaultFileSystem()));
	EXPECT_TRUE(compiler.Cache().FolderValid());
	compiler.SetTimeoutMs(40);
	ASSERT_TRUE(compiler.AddBackendTarget(true, 1));
	ASSERT_TRUE(compiler.AddBackendTargetCommandLine(CString("D3D11"), CString(CopyCommand().c_str()), BackendTarget_D3D11, true, 3, true));
	EXPECT_FALSE(compiler.AddBackendTargetCommandLine(CString("a/b"), CString("cc"), BackendTarget_D3D12, true, 1, false));
	SCallbackRecord			record;
	SBackendCompileCallback	own;
	own.m_Object = &record;
	own.m_Function = &SCallbackRecord::Compile;
	ASSERT_TRUE(compiler.AddBackendTargetCallback(own, BackendTarget_Prospero, 8));

	// The refused target left both lists as they were.
	ASSERT_EQ(compiler.Targets().Count(), 3u);
	ASSERT_EQ(compiler.CacheTargets().Count(), 3u);
	struct SRow { u32 m_Target; u32 m_Flags; const char *m_Name; bool m_HasFolder; bool m_Keep; bool m_KeepSource; };
	const SRow	rows[] = {
		{ BackendTarget_CPU_VM, 1, "CPU", false, true, false },
		{ BackendTarget_D3D11, 3, "D3D11", true, true, true },
		{ BackendTarget_Prospero, 8, "", false, false, false },
	};
	for (u32 i = 0; i < 3; ++i)
	{
		const SBackendTarget		&t = compiler.Targets()[i];
		const SBytecodeCacheTarget	&c = compiler.CacheTargets()[i];
		EXPECT_EQ(t.m_Target, rows[i].m_Target) << i;
		EXPECT_EQ(t.m_Flags, rows[i].m_Flags) << i;
		EXPECT_STREQ(c.m_TargetName.Str(), rows[i].m_Name) << i;
		EXPECT_EQ(!c.m_CacheFolder.Empty(), rows[i].m_HasFolder) << i;
		EXPECT_EQ(c.m_KeepResults, rows[i].m_Keep) << i;
		EXPECT_EQ(c.m_KeepSource, rows[i].m_KeepSource) << i;
	}
	EXPECT_STREQ(compiler.CacheTargets()[1].m_BaseName.Str(), "Fire");
	EXPECT_EQ(compiler.CacheTargets()[1].m_TimeoutMs, 40u);
	EXPECT_TRUE(compiler.Targets()[0].m_CompileCallback.Empty());
	EXPECT_TRUE(compiler.BuildArgs().m_Targets.Empty());

	compiler.BindCacheCallbacks();
	ASSERT_EQ(compiler.BuildArgs().m_Targets.Count(), 3u);
	EXPECT_EQ(compiler.BuildArgs().m_Targets.Data(), compiler.Targets().Data());
	EXPECT_EQ(compiler.BuildArgs().m_ThreadPool, nullptr);
	for (u32 i = 0; i < 2; ++i)
	{
		EXPECT_EQ(compiler.Targets()[i].m_CompileCallback.m_Function, &BytecodeDiskCache::CompileCallback) << i;
		EXPECT_EQ(compiler.Targets()[i].m_CompileCallback.m_Object, &compiler.CacheTargets()[i]) << i;
	}
	EXPECT_EQ(compiler.Targets()[2].m_CompileCallback.m_Function, &SCallbackRecord::Compile);
	EXPECT_EQ(compiler.Targets()[2].m_CompileCallback.m_Object, &record);

	// The bound callbacks as the driver calls them: the plain CPU target does
	// nothing and touches no disk; the command-line target compiles through
	// the cache, then finds its kept result.
	std::string		bytes = "x";
	CMessageStream	messages;
	EXPECT_TRUE(CallTarget(compiler.Targets()[0], "source", bytes, messages));
	EXPECT_TRUE(bytes.empty());
	EXPECT_EQ(messages.Count(), 0u);
	EXPECT_TRUE(!std::filesystem::exists(temp.CacheFolder()) || std::filesystem::is_empty(temp.CacheFolder()));
	ASSERT_TRUE(CallTarget(compiler.Targets()[1], "stage text", bytes, messages));
	EXPECT_EQ(bytes, "stage text");
	EXPECT_TRUE(HasMessage(messages, 0, "Compiled to cache: \""));
	CMessageStream	again;
	ASSERT_TRUE(CallTarget(compiler.Targets()[1], "stage text", bytes, again));
	EXPECT_EQ(bytes, "stage text");
	EXPECT_TRUE(HasMessage(again, 0, "Skipping compile using cached result: \""));
	EXPECT_TRUE(CallTarget(compiler.Targets()[2], "s", bytes, messages));
	EXPECT_EQ(record.m_Calls, 1u);

	compiler.Clear();
	EXPECT_EQ(compiler.Targets().Count(), 0u);
	EXPECT_EQ(compiler.CacheTargets().Count(), 0u);
	EXPECT_TRUE(compiler.BuildArgs().m_Targets.Empty());
}

TEST(EffectCompiler, DirectoriesAndEffectsWithoutFile)
{
	CTempDirectory	temp;
	EXPECT_STREQ(CEffectCompiler::GetBytecodeCacheDirectory().Str(), temp.CacheFolder().c_str());
	EXPECT_STREQ(CEffectCompiler::GetTempDirectory("").Str(), temp.Root().c_str());

	CEffectCompiler	compiler;
	EXPECT_FALSE(compiler.SetupFromEffect(nullptr));
	EXPECT_FALSE(compiler.CompileEffect(nullptr));
	CParticleEffect	effect;
	EXPECT_FALSE(compiler.CompileEffect(&effect));
	EXPECT_TRUE(compiler.Targets().Empty());
}

namespace
{
	using namespace QwParticlesTest;

	template<typename V>
	void	Set(CBaseObject *object, const char *field, const V &value)
	{
		const u32	index = object->FindFieldIndex(field);
		ASSERT_NE(index, kInvalidIndex) << field;
		ASSERT_TRUE(object->SetField(index, &value)) << field;
	}

	// The libraries, the CPU VM and a small effect of `count` layers of
	// constant life, each layer of its own graph.
	class EffectCompilerOnEffect : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			m_Compiler = CQWCompiler::Startup(CQWCompilerBase::Config());
			ASSERT_TRUE(m_Compiler);
			if (CCompilerBackendHandler::FindBackendByName("CPU_VM") == nullptr)
			{
				m_VM = CCompilerBackendCPU_VM::GetOrCreate();
				ASSERT_NE(m_VM, nullptr);
				ASSERT_TRUE(CPluginsInternals::AddPlugin(m_VM, true, CString(CCompilerBackendCPU_VM::kPluginPath), nullptr));
			}
			m_File.reset(new CScratchFile("fx/Effects/Fire.qwfx"));
			m_Effect = m_File->New<CParticleEffect>();
			ASSERT_NE(m_Effect, nullptr);
			// The layers render nothing: with the map optimiser off they stay.
			ASSERT_TRUE(CompileWithoutMapOptimizer(m_Effect.Get()));
		}
		void	TearDown() override
		{
			m_Keep.clear();
			m_Effect = nullptr;
			m_File.reset();
			if (m_VM != nullptr)
			{
				CPluginsInternals::UnloadPlugin(m_VM);
				CCompilerBackendCPU_VM::Destroy();
			}
			if (m_Compiler)
				CQWCompiler::Shutdown();
		}

		PParticleNodeGraph	Graph(const char *name)
		{
			PParticleNodeGraph	g = m_File->New<CParticleNodeGraph>();
			Set(g.Get(), "CustomName", CStringUnicode::FromUTF8(name, u32(strlen(name))));
			Set(g.Get(), "Public", true);
			return g;
		}

		void	MakeEffect(u32 count)
		{
			PParticleNodeGraph	events = Graph("Layers");
			Set(events.Get(), "GraphType", CParticleNodeGraph::GraphType_Event);
			for (u32 i = 0; i < count; ++i)
			{
				const std::string	name = "Layer" + std::to_string(i);
				PParticleNodeGraph	g = Graph(name.c_str());
				PParticleNodeConstant	c = CParticleNodeConstant::CreateInGraph(g.Get(), Nodegraph::DataType_Float);
				TRefPtr<CParticleNodeSetLife>	l = CParticleNodeSetLife::CreateInGraph(g.Get());
				c->m_ValueF = CFloat4(1.0f + float(i));
				l->m_InfiniteLifeCheck = false;
				ASSERT_TRUE(Connect(c.Get(), 0, l.Get(), 0));
				ASSERT_TRUE(g->Build());
				m_Keep.push_back(PParticleNode(c.Get()));
				m_Keep.push_back(PParticleNode(l.Get()));
				m_Keep.push_back(PParticleNode(CParticleNodeLayer::CreateInGraph(events.Get(), g.Get()).Get()));
			}
			ASSERT_TRUE(events->Build());
			m_Effect->m_LayerGraph = events;
		}

		// Every layer's descriptor and CPU VM programs, in map order.
		std::vector<const void*>	Compiled() const
		{
			std::vector<const void*>	out;
			if (m_Effect->m_ConnectionMap == nullptr)
				return out;
			for (const CEventConnectionMap::SLayerSlot &slot : m_Effect->m_ConnectionMap->m_LayerSlots)
			{
				const CParticleDescriptor	*d = slot.m_Descriptor.Get();
				out.push_back(d);
				if (d == nullptr)
					continue;
				for (const SBackendPrograms &list : d->m_Implementation.m_Backends)
				{
					if (list.m_Name == CStringId("CPU_VM"))
						for (const PBytecodeCache &p : list.m_Programs)
							out.push_back(p.Get());
				}
			}
			return out;
		}

		CParticlesScope				m_Scope;
		bool						m_Compiler = false;
		CCompilerBackendCPU_VM		*m_VM = nullptr;
		std::unique_ptr<CScratchFile>	m_File;
		TRefPtr<CParticleEffect>	m_Effect;
		std::vector<PParticleNode>	m_Keep;
	};
}

// A real effect through the front end, the CPU VM and the link; the CPU
// target runs a counting compile command. CPU programs come without source
// text, so the command never runs; a second compile, by the same compiler
// or one set up from the effect, finds every layer compiled and keeps its
// descriptors and programs.
TEST_F(EffectCompilerOnEffect, CompilesOnceAndSpawnsNothing)
{
	CTempDirectory	temp;
	MakeEffect(2);
	const std::string	count = temp.Root() + "/runs";
	CEffectCompiler	compiler;
	ASSERT_TRUE(compiler.SetupBytecodeCache(m_File->Get()->Path(), m_File->Get()->Context()->FileSystem()));
	ASSERT_TRUE(compiler.AddBackendTargetCommandLine(CString("CPU"), CString(CopyCommand("--count \"" + count + "\"").c_str()),
													 BackendTarget_CPU_VM, true, 1, false));
	compiler.BindCacheCallbacks();

	ASSERT_TRUE(compiler.CompileEffect(m_Effect.Get()));
	const std::vector<const void*>	first = Compiled();
	ASSERT_EQ(first.size(), 4u);		// two layers, one program each
	for (const void *p : first)
		EXPECT_NE(p, nullptr);
	EXPECT_FALSE(Exists(count));

	ASSERT_TRUE(compiler.CompileEffect(m_Effect.Get()));
	EXPECT_EQ(Compiled(), first);
	CEffectCompiler	fromEffect;
	ASSERT_TRUE(fromEffect.CompileEffect(m_Effect.Get()));
	ASSERT_EQ(fromEffect.Targets().Count(), 1u);
	EXPECT_EQ(fromEffect.Targets()[0].m_Flags, 1u);
	EXPECT_EQ(Compiled(), first);
	EXPECT_FALSE(Exists(count));
}
