// The effect compile driver: the target names, the configuration, a small
// effect compiled and linked through the whole front end (descriptors kept
// across recompiles), and on hand-made maps the back-end skip rules, the
// progress shares and the location of the layers' messages.
#include "../frontend/graph_build_fixture.h"

#include "ps_compile_targets.h"
#include "ps_descriptor.h"
#include "ps_descriptor_backend.h"
#include "ps_effect.h"
#include "ps_effect_progress.h"
#include "ps_event_connection_map.h"
#include "ps_nodegraph_event_frontend.h"
#include "ps_nodegraph_layer.h"
#include "ps_nodegraph_nodes_math.h"
#include "ps_nodegraph_simple_nodes.h"
#include "ps_nodegraph_template.h"
#include "ps_particles.h"
#include "ps_project_settings.h"
#include "ps_samplers_event_stream.h"
#include "ps_test_support.h"
#include "ps_timeline.h"

#include "../../../qw_compiler/tests/ir/ir_test_module.h"

#include "cbvm_backend.h"
#include "cp_backend.h"
#include "cp_compiler.h"
#include "kr_log.h"
#include "kr_mem.h"
#include "kr_plugins.h"
#include "kr_thread_pool.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	// A GPU back end: registered, builds no program (GPU targets are asked
	// for, and report progress, but list nothing).
	class CTestGPUBackend final : public ICompilerBackend
	{
	public:
		CTestGPUBackend() : ICompilerBackend(1, "GPU_D3D", "Test GPU", 1, 0) {}
		~CTestGPUBackend() = default;
	};

	class CCapture : public ILogListener
	{
	public:
		void	Notify(s32 level, u32 logClass, const char *text) override
		{
			std::lock_guard<std::mutex>	lock(m_Lock);
			if (logClass == Particles::LogClass())
				m_Lines.push_back(std::to_string(level) + ":" + text);
		}
		std::mutex					m_Lock;
		std::vector<std::string>	m_Lines;
	};

	struct SCounter
	{
		u32		m_Calls = 0;
		void	OnDescriptor(CParticleDescriptor *) { ++m_Calls; }
		void	OnEffect(CParticleEffect *) { ++m_Calls; }
		CParticleDescriptor::CListeners::SCallback	Descriptor() { return CParticleDescriptor::CListeners::Make<SCounter, &SCounter::OnDescriptor>(this); }
		CParticleEffect::CEffectCallbacks::SCallback	Effect() { return CParticleEffect::CEffectCallbacks::Make<SCounter, &SCounter::OnEffect>(this); }
	};

	// The target record type of the build arguments (an id first, then the
	// target's own data).
	typedef std::remove_cv_t<std::remove_reference_t<decltype(SCompileCacheBuildArgs().m_Targets[0])>>	STarget;

	template<typename _Ids>
	SCompileCacheBuildArgs	Targets(std::vector<STarget> &storage, const _Ids &ids)
	{
		storage.clear();
		for (u32 id : ids)
		{
			STarget	t{};
			t.m_Target = id;
			storage.push_back(t);
		}
		SCompileCacheBuildArgs	args;
		args.m_Targets = TMemoryView<const STarget>(storage.data(), u32(storage.size()));
		return args;
	}
	SCompileCacheBuildArgs	Targets(std::vector<STarget> &storage, std::initializer_list<u32> ids) { return Targets<std::initializer_list<u32>>(storage, ids); }

	// The (list, name, program) triples of a descriptor's programs.
	typedef std::vector<std::pair<std::string, const void*>>	CPrograms;
	// Every program seen stays alive, so that a new one never takes its address.
	std::vector<TRefPtr<CBytecodeCache>>	g_Seen;
	CPrograms	Programs(const CParticleDescriptor &d)
	{
		CPrograms	out;
		for (u32 k = 0; k < 2; ++k)
		{
			const TArray<SBackendPrograms>	&lists = k == 0 ? d.m_Implementation.m_Backends : d.m_Implementation.m_EventBackends;
			for (const SBackendPrograms &list : lists)
			{
				const std::string	name = std::string(k == 0 ? "" : "event:") + list.m_Name.ToStringData();
				if (list.m_Programs.Empty())
					out.emplace_back(name, nullptr);
				for (const TRefPtr<CBytecodeCache> &p : list.m_Programs)
				{
					out.emplace_back(name, p.Get());
					g_Seen.push_back(p);
				}
			}
		}
		return out;
	}
	std::set<std::string>	Names(const CPrograms &programs)
	{
		std::set<std::string>	names;
		for (const auto &p : programs)
			names.insert(p.first);
		return names;
	}

	TEST(CompileTargets, NameTables)
	{
		const char	*gpu[] = { "CPU", "CPU", "D3D11", "D3D12", "D3D12U", "D3D11X", "D3D12X", "D3D12XS", "Prospero" };
		const char	*backend[] = { "CPU_VM", "CPU_ISPC", "GPU_D3D", "GPU_D3D", "GPU_D3D", "GPU_D3D", "GPU_D3D", "GPU_D3D", "GPU_PSSLC" };
		for (u32 id = 0; id < 9; ++id)
		{
			SCOPED_TRACE(id);
			EXPECT_EQ(std::string(Compiler::GPUTargetName(id).Data(), Compiler::GPUTargetName(id).Length()), gpu[id]);
			EXPECT_EQ(std::string(Compiler::BackendName(id).Data(), Compiler::BackendName(id).Length()), backend[id]);
			EXPECT_EQ(Compiler::IsGPUTarget(id), id > 1);
		}
		EXPECT_EQ(std::string(Compiler::BackendEntryName(1).Str()), "CPU/CPU_ISPC");
		// Program lists are named after their back end; the older form of a
		// known target reads as it, anything else is kept.
		const char	*lists[][2] = { { "CPU_VM", "CPU_VM" }, { "CPU/CPU_VM", "CPU_VM" }, { "D3D12U/GPU_D3D", "GPU_D3D" },
									{ "CPU/GPU_D3D", "CPU/GPU_D3D" }, { "CPU/CPU_VMX", "CPU/CPU_VMX" }, { "", "" } };
		for (const auto &l : lists)
		{
			const CStringView	name = Compiler::ProgramListName(CStringView(l[0]));
			EXPECT_EQ(std::string(name.Data(), name.Length()), l[1]) << l[0];
		}
		for (u32 id : { 9u, 100u, 0xFFFFFFFFu })
		{
			EXPECT_EQ(Compiler::GPUTargetName(id).Data(), nullptr);
			EXPECT_EQ(Compiler::GPUTargetName(id).Length(), 0u);
			EXPECT_EQ(Compiler::BackendName(id).Data(), nullptr);
			EXPECT_EQ(Compiler::BackendName(id).Length(), 0u);
			EXPECT_TRUE(Compiler::BackendEntryName(id).Empty());
		}
	}

	class EffectCompile : public HolderTest
	{
	protected:
		void	SetUp() override
		{
			HolderTest::SetUp();
			m_Compiler = CQWCompiler::Startup(CQWCompilerBase::Config());
			ASSERT_TRUE(m_Compiler);
			// The CPU VM and a GPU back end; CPU_ISPC stays unregistered, so
			// its target is logged and skipped.
			if (CCompilerBackendHandler::FindBackendByName("CPU_VM") == nullptr)
			{
				m_VM = CCompilerBackendCPU_VM::GetOrCreate();
				ASSERT_NE(m_VM, nullptr);
				ASSERT_TRUE(CPluginsInternals::AddPlugin(m_VM, true, CString(CCompilerBackendCPU_VM::kPluginPath), nullptr));
			}
			m_GPU = std::make_unique<CTestGPUBackend>();
			ASSERT_TRUE(CPluginsInternals::AddPlugin(m_GPU.get(), true, CString("Plugins/TestGPU"), nullptr));
			m_Program = QwIRTest::BuildAllOpsModule();
			m_Program->EncodeBytecode();
			m_File = m_World->NewFile("fx/qw_compile.qwfx");
			m_Effect = CHolderWorld::New<CParticleEffect>(m_File.Get());
			ASSERT_NE(m_Effect, nullptr);
			m_Capture = Mem::New<CCapture>();
			CLog::AddListener(m_Capture);
		}
		void	TearDown() override
		{
			CLog::RemoveListener(m_Capture);
			g_Seen.clear();
			m_Keep.clear();
			m_Effect = nullptr;
			m_File = nullptr;
			m_Program = nullptr;
			if (m_Pool != nullptr)
				m_Pool->StopWorkers();
			m_Pool = nullptr;
			if (m_GPU != nullptr)
				CPluginsInternals::UnloadPlugin(m_GPU.get());
			if (m_VM != nullptr)
			{
				CPluginsInternals::UnloadPlugin(m_VM);
				CCompilerBackendCPU_VM::Destroy();
			}
			if (m_Compiler)
				CQWCompiler::Shutdown();
			HolderTest::TearDown();
		}

		// A layer graph of constant life with an unused float input "Size".
		PParticleNodeGraph	LayerSource(const char *name, float life)
		{
			PParticleNodeGraph	g = CHolderWorld::Graph(m_File.Get(), name);
			PParticleNodeConstant	c = CParticleNodeConstant::CreateInGraph(g.Get(), Nodegraph::DataType_Float);
			TRefPtr<CParticleNodeSetLife>	l = CParticleNodeSetLife::CreateInGraph(g.Get());
			c->m_ValueF = CFloat4(life);
			l->m_InfiniteLifeCheck = false;
			m_Keep.push_back(PParticleNode(c.Get()));
			m_Keep.push_back(PParticleNode(l.Get()));
			EXPECT_TRUE(Connect(c.Get(), 0, l.Get(), 0));
			CHolderWorld::Export(g.Get(), "Size", false, T::DataType_Float);
			EXPECT_TRUE(g->Build());
			return g;
		}

		// The effect's layer graph: `count` layer nodes, each of its own graph.
		void	MakeEffect(u32 count)
		{
			m_Events = CHolderWorld::Graph(m_File.Get(), "Layers");
			CHolderWorld::Set(m_Events.Get(), "GraphType", CParticleNodeGraph::GraphType_Event);
			for (u32 i = 0; i < count; ++i)
			{
				const std::string	name = "Layer" + std::to_string(i);
				PParticleNodeGraph	source = LayerSource(name.c_str(), 1.0f + float(i));
				m_Layers.push_back(CParticleNodeLayer::CreateInGraph(m_Events.Get(), source.Get()));
				m_Sources.push_back(source);
			}
			ASSERT_TRUE(m_Events->Build());
			m_Effect->m_LayerGraph = m_Events;
		}

		// Two stage programs (spawn and evolve varying: one job each on the CPU
		// VM and on a GPU back end).
		void	GiveStages(CParticleDescriptor &d)
		{
			ASSERT_TRUE(d.StageIRs().Resize(1));
			d.StageIRs()[0].m_IRs[0] = m_Program;
			d.StageIRs()[0].m_IRs[5] = m_Program;
		}

		// Build, compile for CPU targets 0 and 1, link; the map's descriptors.
		std::vector<CParticleDescriptor*>	Compile(bool force)
		{
			std::vector<CParticleDescriptor*>	out;
			if (!m_Events->IsBuilt())
			{
				EXPECT_TRUE(m_Events->Build());
			}
			std::vector<STarget>	storage;
			SEffectBuildResult	result;
			EXPECT_TRUE(m_Effect->BuildConnectionMapFromSource(result, force));
			EXPECT_NE(result.m_ConnectionMap, nullptr);
			if (result.m_ConnectionMap == nullptr)
				return out;
			EXPECT_TRUE(m_Effect->CompileLayerBackends(Targets(storage, { 0, 1 }), result, force));
			EXPECT_FALSE(result.HasErrors());
			m_Effect->LinkCompiledLayers(result);
			EXPECT_EQ(m_Effect->m_ConnectionMap.Get(), result.m_ConnectionMap.Get());
			EXPECT_EQ(m_Effect->m_LastBuildState.Get(), result.m_ConnectionMapDebug.Get());
			for (const CEventConnectionMap::SLayerSlot &slot : m_Effect->m_ConnectionMap->m_LayerSlots)
				out.push_back(slot.m_Descriptor.Get());
			return out;
		}

		// A hand-made map of `count` layers with built descriptors (and a debug
		// record per layer).
		void	HandMap(SEffectBuildResult &result, u32 count)
		{
			result.m_ConnectionMap = Mem::New<CEventConnectionMap>(m_Effect.Get());
			result.m_ConnectionMapDebug = Mem::New<Nodegraph::CEventConnectionMapDebug>(m_Effect.Get());
			for (u32 i = 0; i < count; ++i)
			{
				const u32	l = result.m_ConnectionMap->AddLayerSlot();
				ASSERT_EQ(result.m_ConnectionMapDebug->AddLayerInstance(), l);
				TRefPtr<CParticleDescriptor>	d = Mem::New<CParticleDescriptor>(m_Effect.Get());
				d->m_State = CParticleDescriptor::State_Built;
				d->m_Usable = true;
				GiveStages(*d);
				result.m_ConnectionMap->m_LayerSlots[l].m_Descriptor = d;
				result.m_ConnectionMapDebug->m_Layers[l].m_Descriptor = d;
			}
		}

		// A pool whose only runner is the waiting thread: jobs run and report
		// in queue order.
		Threads::PAbstractPool	SerialPool()
		{
			m_Pool = Mem::New<CWorkerThreadPool>();
			EXPECT_TRUE(m_Pool->AddWorkers(0, nullptr, CThreadManager::Priority_Normal));
			m_Pool->StartWorkers();
			return m_Pool.Get();
		}

		bool							m_Compiler = false;
		CCompilerBackendCPU_VM			*m_VM = nullptr;
		std::unique_ptr<CTestGPUBackend>	m_GPU;
		PCompilerIR						m_Program;
		PWorkerThreadPool				m_Pool;
		PBaseObjectFile					m_File;
		TRefPtr<CParticleEffect>		m_Effect;
		CCapture						*m_Capture = nullptr;
		PParticleNodeGraph				m_Events;
		std::vector<PParticleNodeGraph>	m_Sources;
		std::vector<PParticleNodeLayer>	m_Layers;
		std::vector<PParticleNode>		m_Keep;
	};

	TEST_F(EffectCompile, WithoutLayerGraphNothingBuilds)
	{
		SEffectBuildResult	result;
		EXPECT_FALSE(m_Effect->BuildConnectionMapFromSource(result, true));
		EXPECT_EQ(result.m_ConnectionMap, nullptr);
		const std::string	expected = std::string("2:Effect received a query to recompile its layergraph/connection-map, but does not contain "
											   "layergraph sources. Cannot recompile. (Asset \"") + m_File->Path().Str() + "\")";
		EXPECT_EQ(m_Capture->m_Lines, std::vector<std::string>{ expected });
		EXPECT_EQ(m_Effect->m_ConnectionMap, nullptr);
	}

	TEST_F(EffectCompile, ConfigurationKeepsACopyOfTheOptions)
	{
		struct SCase { u32 m_Kind; u32 m_Mode; };
		for (const SCase &c : { SCase{ 0, 2 }, SCase{ 1, 2 }, SCase{ 2, 1 }, SCase{ 3, 0 }, SCase{ 7, 2 } })
		{
			SCOPED_TRACE(c.m_Kind);
			ASSERT_TRUE(m_Effect->SetCompilerConfig(c.m_Kind));
			ASSERT_NE(m_Effect->m_CompilerConfig, nullptr);
			EXPECT_EQ(m_Effect->m_CompilerConfig->m_Kind, c.m_Kind);
			ASSERT_EQ(m_Effect->m_CompilerConfig->m_BuildOptions, m_Effect->m_CompilerBuildOptions);
			EXPECT_EQ(m_Effect->m_CompilerBuildOptions->m_Mode, c.m_Mode);
		}
		SEffectBuildOptions	options;
		options.SetMode(0);
		options.m_BuildTags.PushBack(CString("qw_mobile"));
		SEffectCompilerConfig	config;
		config.m_Kind = 3;
		config.m_BuildOptions = &options;
		const SEffectBuildOptions	*kept = m_Effect->m_CompilerBuildOptions;
		ASSERT_TRUE(m_Effect->SetCompilerConfig(config));
		EXPECT_EQ(m_Effect->m_CompilerBuildOptions, kept);		// the record is reused
		EXPECT_TRUE(*m_Effect->m_CompilerBuildOptions == options);
		options.m_BuildTags.Clear();							// a copy, not the caller's
		ASSERT_EQ(m_Effect->m_CompilerBuildOptions->m_BuildTags.Count(), 1u);
		// Setting the kept configuration again, and one without options.
		ASSERT_TRUE(m_Effect->SetCompilerConfig(*m_Effect->m_CompilerConfig));
		EXPECT_EQ(m_Effect->m_CompilerBuildOptions->m_BuildTags.Count(), 1u);
		ASSERT_TRUE(m_Effect->SetCompilerConfig(SEffectCompilerConfig()));
		EXPECT_EQ(m_Effect->m_CompilerConfig->m_BuildOptions, nullptr);
		EXPECT_EQ(m_Effect->m_CompilerConfig->m_Kind, 0u);
		// The spatial-layer byte is the project's, whatever the caller's holds.
		EXPECT_EQ(m_Effect->m_CompilerConfig->m_EnableSpatialLayers, 1u);
		CProjectSettings::SetEnableSpatialLayers(false);
		ASSERT_TRUE(m_Effect->SetCompilerConfig(config));
		EXPECT_EQ(m_Effect->m_CompilerConfig->m_EnableSpatialLayers, 0u);
		CProjectSettings::SetEnableSpatialLayers(true);
		config.m_EnableSpatialLayers = 0;
		ASSERT_TRUE(m_Effect->SetCompilerConfig(config));
		EXPECT_EQ(m_Effect->m_CompilerConfig->m_EnableSpatialLayers, 1u);
	}

	// Three layers through the whole path; a recompile of the unchanged graph
	// keeps every descriptor with new programs; a changed layer input keeps the
	// objects too, the changed one taking over the new build.
	TEST_F(EffectCompile, CompileLinkAndRecompileKeepDescriptors)
	{
		MakeEffect(3);
		// The layers render nothing: with the map optimiser off in the kept
		// options they stay in the map.
		ASSERT_TRUE(CompileWithoutMapOptimizer(m_Effect.Get()));
		SCounter	loaded;
		ASSERT_TRUE(m_Effect->m_OnConnectionMapLoaded.Add(loaded.Effect()));
		const std::vector<CParticleDescriptor*>	first = Compile(true);
		ASSERT_EQ(first.size(), 3u);
		EXPECT_EQ(loaded.m_Calls, 1u);
		std::vector<CPrograms>	programs;
		std::vector<SCounter>	linked(3), rebuilt(3);
		for (u32 i = 0; i < 3; ++i)
		{
			ASSERT_TRUE(CParticleDescriptor::IsBuilt(first[i]));
			programs.push_back(Programs(*first[i]));
			// Listed under the back end's registry name; CPU_ISPC is not registered.
			EXPECT_EQ(Names(programs[i]), (std::set<std::string>{ "CPU_VM" }));
			EXPECT_EQ(programs[i].size(), 1u);		// the front end's one stage program
			ASSERT_TRUE(first[i]->m_OnLinked.Add(linked[i].Descriptor()));
			ASSERT_TRUE(first[i]->m_OnRebuilt.Add(rebuilt[i].Descriptor()));
		}
		EXPECT_NE(m_Effect->m_CompileMessages, nullptr);

		const std::vector<CParticleDescriptor*>	second = Compile(true);
		EXPECT_EQ(second, first);
		for (u32 i = 0; i < 3; ++i)
		{
			SCOPED_TRACE(i);
			EXPECT_TRUE(CParticleDescriptor::IsBuilt(second[i]));
			const CPrograms	now = Programs(*second[i]);
			EXPECT_EQ(Names(now), Names(programs[i]));
			EXPECT_NE(now, programs[i]);		// compiled again
			EXPECT_EQ(linked[i].m_Calls, 1u);
			EXPECT_EQ(m_Effect->m_LastBuildState->m_Layers[i].m_Descriptor.Get(), first[i]);
			programs[i] = now;
		}
		EXPECT_EQ(loaded.m_Calls, 2u);

		// Layer 1's input default changes: the front end builds a new
		// descriptor, which the kept one takes over.
		u32	rebuiltBefore[3];
		for (u32 i = 0; i < 3; ++i)
			rebuiltBefore[i] = rebuilt[i].m_Calls;
		CHolderWorld::Set(m_Layers[1]->FindInputPin("Size"), "ValueF", CFloat4(4.0f, 0.0f, 0.0f, 0.0f));
		const std::vector<CParticleDescriptor*>	third = Compile(false);
		EXPECT_EQ(third, first);
		EXPECT_EQ(rebuilt[1].m_Calls, rebuiltBefore[1] + 1);
		EXPECT_EQ(rebuilt[0].m_Calls, rebuiltBefore[0]);
		EXPECT_EQ(rebuilt[2].m_Calls, rebuiltBefore[2]);
		EXPECT_TRUE(CParticleDescriptor::IsBuilt(third[1]));
		EXPECT_NE(Programs(*third[1]), programs[1]);
		EXPECT_EQ(Programs(*third[0]), programs[0]);		// not forced, programs present
		for (u32 i = 0; i < 3; ++i)
			EXPECT_EQ(linked[i].m_Calls, 2u);

		// A link of an empty result, then a clear: nothing compiled is left.
		SEffectBuildResult	empty;
		m_Effect->LinkCompiledLayers(empty);
		EXPECT_EQ(m_Effect->m_ConnectionMap, nullptr);
		EXPECT_EQ(m_Effect->m_LastBuildState, nullptr);
		EXPECT_EQ(m_Effect->m_LayersUsageFlags, 0u);
		EXPECT_EQ(m_Effect->m_LayersFeatureFlagsAll, 0xFFFFFFFFu);
		ASSERT_NE(m_Effect->m_CompileMessages, nullptr);
		EXPECT_EQ(m_Effect->m_CompileMessages->Count(), 0u);
		EXPECT_EQ(loaded.m_Calls, 3u);
		Compile(false);
		m_Effect->ClearCompiledState();
		EXPECT_EQ(m_Effect->ConnectionMap(), nullptr);
		EXPECT_EQ(m_Effect->m_LastBuildState, nullptr);
	}

	// What a layer was compiled to honour is what its build options allowed,
	// one bit per switch; each descriptor publishes its declaration's flags
	// and the effect gathers them: the instance parameters it takes
	// (teleports, time scale, visibility) follow the effect's compile.
	TEST_F(EffectCompile, LayerFeatureFlagsFollowTheBuildOptions)
	{
		MakeEffect(2);
		typedef SParticleDeclaration	D;
		const u32	all = D::FeatureFlag_Teleport | D::FeatureFlag_TimeScale | D::FeatureFlag_Visibility;
		struct SCase { const char *m_Label; void (*m_Switch)(SEffectBuildOptions &); u32 m_Flags; };
		const SCase	cases[] = {
			{ "defaults", [](SEffectBuildOptions &) {}, all },
			{ "--no-fx-teleport", [](SEffectBuildOptions &o) { o.m_FxTeleport = false; }, all & ~u32(D::FeatureFlag_Teleport) },
			{ "--no-fx-time-scale", [](SEffectBuildOptions &o) { o.m_FxTimeScale = false; }, all & ~u32(D::FeatureFlag_TimeScale) },
			{ "--no-fx-visibility", [](SEffectBuildOptions &o) { o.m_FxVisibility = false; }, all & ~u32(D::FeatureFlag_Visibility) },
			{ "--determinism", [](SEffectBuildOptions &o) { o.m_Determinism = true; }, all | D::FeatureFlag_Deterministic },
			{ "none", [](SEffectBuildOptions &o) { o.m_FxTeleport = o.m_FxTimeScale = o.m_FxVisibility = false; }, 0u },
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Label);
			SEffectBuildOptions	options;
			options.SetMode(2);
			options.m_GeoDlr = options.m_GeoPlr = false;		// the layers draw nothing: no map optimiser
			options.m_GeoPasses = 0;
			c.m_Switch(options);
			SEffectCompilerConfig	config;
			config.m_BuildOptions = &options;
			ASSERT_TRUE(m_Effect->SetCompilerConfig(config));
			const std::vector<CParticleDescriptor*>	layers = Compile(true);
			ASSERT_EQ(layers.size(), 2u);
			for (const CParticleDescriptor *d : layers)
			{
				ASSERT_TRUE(CParticleDescriptor::IsBuilt(d));
				EXPECT_EQ(d->m_Declaration.m_FeatureFlags, c.m_Flags);
				EXPECT_EQ(d->FeatureFlags, c.m_Flags);
				EXPECT_EQ(d->UsageFlags, d->m_Declaration.m_UsageFlags);
			}
			EXPECT_EQ(m_Effect->m_LayersFeatureFlagsAny, c.m_Flags);
			EXPECT_EQ(m_Effect->m_LayersFeatureFlagsAll, c.m_Flags);
		}
	}

	// A timeline track beside the layer becomes a layer of its own whose
	// programs the CPU VM compiles like any other; a track without an event
	// stream gives no layer.
	TEST_F(EffectCompile, TimelineTrackLayersCompile)
	{
		MakeEffect(1);
		TRefPtr<CParticleTimeline>			timeline = CHolderWorld::New<CParticleTimeline>(m_File.Get());
		HBO::TFieldArray<HBO::PLinkValue>	tracks;
		std::vector<TRefPtr<CParticleTimelineTrack>>	kept;
		for (const char *name : { "Beat", "Mute" })
		{
			TRefPtr<CParticleTimelineTrack>	t = CHolderWorld::New<CParticleTimelineTrack>(m_File.Get());
			t->m_Name = CHolderWorld::Wide(name);
			if (std::string(name) == "Beat")
			{
				t->m_EventChannel = CHolderWorld::New<CResourceDescriptor_EventStream>(m_File.Get());
				t->m_EventChannel->m_Times.PushBack(0.5f);
			}
			kept.push_back(t);
			tracks.PushBack(HBO::PLinkValue(t.Get()));
		}
		CHolderWorld::Set(timeline.Get(), "Tracks", tracks);
		CHolderWorld::Set(m_Events.Get(), "Timeline", HBO::PLinkValue(timeline.Get()));
		SEffectBuildOptions	options;
		options.m_GeoDlr = false;
		options.m_GeoPlr = false;
		options.m_GeoPasses = 0;
		SEffectCompilerConfig	config;
		config.m_BuildOptions = &options;
		ASSERT_TRUE(m_Effect->SetCompilerConfig(config));

		std::vector<STarget>	storage;
		SEffectBuildResult		result;
		ASSERT_TRUE(m_Effect->BuildConnectionMapFromSource(result, true));
		ASSERT_NE(result.m_ConnectionMap, nullptr);
		EXPECT_TRUE(m_Effect->CompileLayerBackends(Targets(storage, { 0 }), result, true));
		EXPECT_FALSE(result.HasErrors());
		const CParticleDescriptor	*track = nullptr;
		u32							tracksSeen = 0;
		for (u32 l = 0; l < result.m_ConnectionMapDebug->m_Layers.Count(); ++l)
		{
			const Nodegraph::SLayerInstance	&instance = result.m_ConnectionMapDebug->m_Layers[l];
			if (instance.m_Track == nullptr)
				continue;
			++tracksSeen;
			EXPECT_EQ(instance.m_Track.Get(), kept[0].Get());
			track = l < result.m_ConnectionMap->m_LayerSlots.Count() ? result.m_ConnectionMap->m_LayerSlots[l].m_Descriptor.Get() : nullptr;
		}
		EXPECT_EQ(tracksSeen, 1u);
		ASSERT_TRUE(CParticleDescriptor::IsBuilt(track));
		ASSERT_EQ(track->Programs().Count(), 1u);
		// Spawn and the per-frame program in its two slots: three jobs on the VM.
		const CPrograms	programs = Programs(*track);
		EXPECT_EQ(Names(programs), (std::set<std::string>{ "CPU_VM" }));
		EXPECT_EQ(programs.size(), 3u);
	}

	TEST_F(EffectCompile, NoMapOrNoLayersLeaveTheResultAlone)
	{
		std::vector<STarget>	storage;
		SEffectBuildResult	result;
		EXPECT_TRUE(m_Effect->CompileLayerBackends(Targets(storage, { 0 }), result, true));
		EXPECT_EQ(result.m_Messages, nullptr);
		HandMap(result, 0);
		result.m_Messages = Mem::New<CCompilerMessageStream>();
		result.m_Messages->Warning(1500, "front end");
		EXPECT_TRUE(m_Effect->CompileLayerBackends(Targets(storage, { 0 }), result, true));
		ASSERT_EQ(result.m_Messages->Count(), 1u);
		EXPECT_EQ((*result.m_Messages)[0].m_Code, 1500u);
	}

	// The texts a progress tree reported.
	struct STextRecorder
	{
		std::mutex					m_Lock;
		std::vector<std::string>	m_Texts;
		void	On(const CStringView &text, float) { std::lock_guard<std::mutex> lock(m_Lock); m_Texts.push_back(std::string(text.Data() != nullptr ? text.Data() : "", text.Length())); }
		bool	Has(const std::string &part)
		{
			std::lock_guard<std::mutex>	lock(m_Lock);
			for (const std::string &t : m_Texts)
				if (t.find(part) != std::string::npos)
					return true;
			return false;
		}
	};

	// Which layers compile again without force. A compile is seen in the
	// layer's progress (the back-end driver starts with "Compiling..." and
	// names each target it queues jobs for) and in the CPU VM's list.
	TEST_F(EffectCompile, SkipRules)
	{
		using D = CParticleDescriptor;
		struct SCase
		{
			const char					*m_Name;
			u32							m_Location;
			std::vector<const char*>	m_Backends;
			std::vector<const char*>	m_EventBackends;
			bool						m_Events;
			std::vector<u32>			m_Targets;
			bool						m_Force;
			bool						m_Compiles;
		};
		const SCase	cases[] =
		{
			{ "CPU layer with CPU programs", D::SimLocation_CPU, { "CPU_VM", "CPU_ISPC" }, {}, false, { 0, 1 }, false, false },
			{ "one CPU back end's list stands not for the other", D::SimLocation_CPU, { "CPU_ISPC" }, {}, false, { 0 }, false, true },
			{ "GPU target skipped on a CPU layer", D::SimLocation_CPU, { "CPU_VM" }, {}, true, { 0, 3 }, false, false },
			{ "forced", D::SimLocation_CPU, { "CPU_VM", "GPU_D3D" }, { "GPU_D3D" }, false, { 0, 1 }, true, true },
			{ "GPU layer without a D3D12 list", D::SimLocation_GPU, { "CPU_VM" }, {}, false, { 0, 3 }, false, true },
			{ "D3D12 layer with events, no event list", D::SimLocation_GPU, { "GPU_D3D" }, {}, true, { 3 }, false, true },
			{ "D3D12U layer with events, no event list", D::SimLocation_GPU, { "GPU_D3D" }, {}, true, { 4 }, false, true },
			{ "D3D12 layer with events and their list", D::SimLocation_GPU, { "GPU_D3D" }, { "GPU_D3D" }, true, { 3 }, false, false },
			{ "D3D12 layer without events", D::SimLocation_GPU, { "GPU_D3D" }, {}, false, { 3 }, false, false },
			{ "D3D11 layer with events", D::SimLocation_GPU, { "GPU_D3D" }, {}, true, { 2 }, false, false },
			{ "names are case-sensitive", D::SimLocation_CPU, { "cpu_vm" }, {}, false, { 0 }, false, true },
			{ "a name that only starts like the back end's", D::SimLocation_CPU, { "CPU_VM2" }, {}, false, { 0 }, false, true },
			{ "event list only", D::SimLocation_CPU, {}, { "CPU_VM" }, false, { 0 }, false, true },
			{ "Auto with programs", D::SimLocation_Auto, { "GPU_D3D" }, {}, false, { 0, 1 }, false, false },
			{ "Auto without programs", D::SimLocation_Auto, {}, {}, false, { 0 }, false, true },
			{ "no targets, programs present", D::SimLocation_CPU, { "CPU_VM" }, {}, false, {}, false, false },
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Name);
			SEffectBuildResult	result;
			HandMap(result, 1);
			D	&d = *result.m_ConnectionMap->m_LayerSlots[0].m_Descriptor;
			d.m_PreferredSimLocation = c.m_Location;
			if (c.m_Events)
				d.m_Declaration.m_Events.PushBack(SParticleDeclaration::SEvent());
			for (u32 k = 0; k < 2; ++k)
			{
				for (const char *name : k == 0 ? c.m_Backends : c.m_EventBackends)
				{
					TArray<SBackendPrograms>	&lists = k == 0 ? d.m_Implementation.m_Backends : d.m_Implementation.m_EventBackends;
					const u32	l = lists.Emplace();
					lists[l].m_Name = CStringId(name);
					lists[l].m_Programs.PushBack(TRefPtr<CBytecodeCache>(Mem::New<CBytecodeCache>(7u)));
				}
			}
			const CPrograms	before = Programs(d);
			std::vector<STarget>	storage;
			const SCompileCacheBuildArgs	targets = Targets(storage, c.m_Targets);
			STextRecorder			recorder;
			SEffectCompilerProgress	root;
			root.m_Callback = SEffectCompilerProgress::SCallback::Bind<STextRecorder, &STextRecorder::On>(&recorder);
			EXPECT_TRUE(m_Effect->CompileLayerBackends(targets, result, c.m_Force, &root));
			const CPrograms	after = Programs(d);
			EXPECT_EQ(recorder.Has("Backend compilation: Layer 0/1\nCompiling..."), c.m_Compiles);
			if (!c.m_Compiles)
			{
				EXPECT_EQ(after, before);
			}
			else
			{
				for (u32 t : c.m_Targets)		// every registered back end got its jobs
				{
					if (t != 1)
					{
						EXPECT_TRUE(recorder.Has(std::string(" ") + Compiler::BackendTargetInfo(t).m_NotificationName + "(")) << t;
					}
				}
				bool	vm = false;
				for (u32 t : c.m_Targets)
					vm = vm || t == 0;
				EXPECT_EQ(Names(after).count("CPU_VM"), vm ? 1u : 0u);
			}
			if (c.m_Force)		// dropped first: only what was compiled is left
			{
				EXPECT_EQ(Names(after), (std::set<std::string>{ "CPU_VM" }));
			}
		}
	}

	// The programs the back-end compile files for a target are what the skip
	// rules look for: compiled once, a layer is not compiled again for the
	// same targets, and keeps its very programs.
	TEST_F(EffectCompile, ACompiledTargetIsSkippedNextTime)
	{
		SEffectBuildResult	result;
		HandMap(result, 1);
		CParticleDescriptor	&d = *result.m_ConnectionMap->m_LayerSlots[0].m_Descriptor;
		d.m_PreferredSimLocation = CParticleDescriptor::SimLocation_CPU;
		std::vector<STarget>	storage;
		const SCompileCacheBuildArgs	targets = Targets(storage, { 0 });
		for (u32 pass = 0; pass < 2; ++pass)
		{
			SCOPED_TRACE(pass);
			const CPrograms			before = Programs(d);
			STextRecorder			recorder;
			SEffectCompilerProgress	root;
			root.m_Callback = SEffectCompilerProgress::SCallback::Bind<STextRecorder, &STextRecorder::On>(&recorder);
			ASSERT_TRUE(m_Effect->CompileLayerBackends(targets, result, false, &root));
			const CPrograms			after = Programs(d);
			EXPECT_EQ(Names(after), (std::set<std::string>{ "CPU_VM" }));
			EXPECT_EQ(recorder.Has("Compiling..."), pass == 0);
			if (pass == 1)
			{
				EXPECT_EQ(after, before);
			}
		}
	}

	// A layer without descriptor makes the step fail; the others still
	// compile. A spawn program the VM cannot compile stores nothing and gives
	// an error; messages without location get the layer's node and template
	// path (innermost first) and replace the result's. An unknown target is
	// skipped.
	TEST_F(EffectCompile, FailuresAndMessageLocations)
	{
		SEffectBuildResult	result;
		HandMap(result, 3);
		result.m_ConnectionMap->m_LayerSlots[0].m_Descriptor = nullptr;
		for (u32 i = 1; i < 3; ++i)
			result.m_ConnectionMap->m_LayerSlots[i].m_Descriptor->StageIRs()[0].m_IRs[0] = Mem::New<CCompilerIR>();
		PParticleNodeGraph	g = CHolderWorld::Graph(m_File.Get(), "Nodes");
		PParticleNode		node(CParticleNodeConstant::CreateInGraph(g.Get(), Nodegraph::DataType_Float).Get());
		PParticleNode		outer(CParticleNodeConstant::CreateInGraph(g.Get(), Nodegraph::DataType_Float).Get());
		PParticleNode		inner(CParticleNodeConstant::CreateInGraph(g.Get(), Nodegraph::DataType_Float).Get());
		Nodegraph::SLayerInstance	&layer = result.m_ConnectionMapDebug->m_Layers[2];
		layer.m_Node = node;
		layer.m_TemplatePath.PushBack(outer.Get());
		layer.m_TemplatePath.PushBack(inner.Get());
		result.m_Messages = Mem::New<CCompilerMessageStream>();
		result.m_Messages->Warning(1500, "front end");

		std::vector<STarget>	storage;
		EXPECT_FALSE(m_Effect->CompileLayerBackends(Targets(storage, { 0, 9 }), result, true));
		for (u32 i = 1; i < 3; ++i)
		{
			const CParticleDescriptor	&d = *result.m_ConnectionMap->m_LayerSlots[i].m_Descriptor;
			EXPECT_EQ(Programs(d).size(), 1u);		// the evolve program only
			EXPECT_NE(d.FindProgram("CPU_VM", 5, 0), nullptr);
			EXPECT_EQ(d.FindProgram("CPU_VM", 0, 0), nullptr);
		}
		ASSERT_NE(result.m_Messages, nullptr);
		ASSERT_EQ(result.m_Messages->Count(), 2u);		// one per compiled layer; the front end's dropped
		EXPECT_TRUE(result.m_Messages->HasErrors());
		EXPECT_EQ((*result.m_Messages)[0].m_Code, 704u);
		EXPECT_STREQ((*result.m_Messages)[0].m_Text.Str(), "CPU bytecode compilation failed (Spawn stage)");
		auto	origin = [](const CParticleNode *n) { return u64(reinterpret_cast<uintptr_t>(static_cast<const CBaseObject*>(n))); };
		EXPECT_EQ((*result.m_Messages)[0].m_Location.m_Origins.Count(), 0u);		// layer 1 has no node
		const SCompilerLocation	&at = (*result.m_Messages)[1].m_Location;
		ASSERT_EQ(at.m_Origins.Count(), 3u);
		EXPECT_EQ(at.m_Origins[0], origin(node.Get()));
		EXPECT_EQ(at.m_Origins[1], origin(inner.Get()));
		EXPECT_EQ(at.m_Origins[2], origin(outer.Get()));

		// The link logs them and keeps a copy.
		m_Effect->LinkCompiledLayers(result);
		ASSERT_NE(m_Effect->m_CompileMessages, nullptr);
		EXPECT_EQ(m_Effect->m_CompileMessages->Count(), 2u);
		EXPECT_TRUE(m_Effect->m_CompileMessages->HasErrors());
	}

	// Three layers share a progress root in thirds, each child's reports
	// prefixed with its layer.
	TEST_F(EffectCompile, ProgressThirds)
	{
		struct SReport { std::string m_Text; float m_Fraction; };
		struct SRecorder
		{
			std::vector<SReport>	m_Reports;
			void	On(const CStringView &text, float fraction) { m_Reports.push_back(SReport{ std::string(text.Data() != nullptr ? text.Data() : "", text.Length()), fraction }); }
		};
		SRecorder				recorder;
		SEffectCompilerProgress	root;
		root.m_Callback = SEffectCompilerProgress::SCallback::Bind<SRecorder, &SRecorder::On>(&recorder);
		SEffectBuildResult		result;
		HandMap(result, 3);
		std::vector<STarget>	storage;
		SCompileCacheBuildArgs	targets = Targets(storage, { 0, 1 });
		targets.m_ThreadPool = SerialPool();
		ASSERT_TRUE(m_Effect->CompileLayerBackends(targets, result, true, &root));
		EXPECT_FLOAT_EQ(root.Position(), 1.0f);
		for (u32 i = 0; i < 3; ++i)
		{
			SCOPED_TRACE(i);
			const std::string	prefix = "Backend compilation: Layer " + std::to_string(i) + "/3\n";
			std::vector<std::string>	texts;
			std::vector<float>			fractions;
			for (const SReport &r : recorder.m_Reports)
			{
				if (r.m_Text.compare(0, prefix.size(), prefix) == 0)
				{
					texts.push_back(r.m_Text.substr(prefix.size()));
					fractions.push_back(r.m_Fraction);
				}
			}
			// Two CPU VM jobs (CPU_ISPC is not registered): each names the
			// pending jobs when it starts and adds half the layer's share when
			// it ends.
			EXPECT_EQ(texts, (std::vector<std::string>{ "Compiling...", "Compiling backends: VM(2)", "Compiling backends: VM(1)",
														  "Compiling backends: VM(1)", "Compiling backends:" }));
			const float	expected[] = { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f };
			ASSERT_EQ(fractions.size(), 5u);
			for (u32 k = 0; k < 5; ++k)
				EXPECT_NEAR(fractions[k], (float(i) + expected[k]) / 3.0f, 1e-5f) << k;
		}
		ASSERT_FALSE(recorder.m_Reports.empty());
		EXPECT_EQ(recorder.m_Reports.front().m_Text, "Compiling Layers");
		EXPECT_NEAR(recorder.m_Reports.front().m_Fraction, 0.0f, 1e-6f);
	}
}

namespace
{
	// Links on one thread while two others read the map: a reader sees no map
	// or a whole one, never one whose layers are still being settled.
	TEST_F(EffectCompile, ReadersSeeNoMapOrAWholeOne)
	{
		std::atomic<bool>	stop{ false };
		std::atomic<u32>	broken{ 0 };
		std::atomic<u32>	seen{ 0 };
		auto	reader = [&]()
		{
			while (!stop.load())
			{
				const TRefPtr<CEventConnectionMap>	map = m_Effect->ConnectionMap();
				if (map == nullptr)
					continue;
				seen.fetch_add(1);
				if (map->m_LayerSlots.Count() != 2 || map->m_LayerSlots[0].m_Descriptor == nullptr || map->m_LayerSlots[1].m_Descriptor == nullptr)
					broken.fetch_add(1);
			}
		};
		std::thread	a(reader);
		std::thread	b(reader);
		for (u32 n = 0; n < 60; ++n)
		{
			SEffectBuildResult	result;
			if (n % 3 != 2)
				HandMap(result, 2);
			m_Effect->LinkCompiledLayers(result);
			if (n % 10 == 9)
				m_Effect->ClearCompiledState();
		}
		SEffectBuildResult	last;
		HandMap(last, 2);
		m_Effect->LinkCompiledLayers(last);
		while (seen.load() == 0)
			std::this_thread::yield();
		stop.store(true);
		a.join();
		b.join();
		EXPECT_EQ(broken.load(), 0u);
	}
}
