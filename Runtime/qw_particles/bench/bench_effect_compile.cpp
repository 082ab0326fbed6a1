// The effect compile driver's wall time on an 8-layer effect (each layer a
// constant life): connection map from the layer graph, back-end compiles for
// the two CPU targets and the link, all forced, with the default pool on 1
// and on 8 workers. The CPU VM is the one back end registered: CPU_ISPC is
// looked up and skipped.
#include <benchmark/benchmark.h>

#include "ps_test_support.h"
#include "ps_particles.h"
#include "ps_descriptor.h"
#include "ps_effect.h"
#include "ps_nodegraph_event_frontend.h"
#include "ps_nodegraph_layer.h"
#include "ps_nodegraph_simple_nodes.h"

#include "cbvm_backend.h"
#include "cp_backend.h"
#include "cp_compiler.h"
#include "hbo_module.h"
#include "kr_kernel.h"
#include "kr_plugins.h"
#include "kr_scheduler.h"
#include "kr_thread_pool.h"

#include <memory>
#include <type_traits>
#include <vector>

using namespace QwParticlesTest;

namespace
{
	// Builds an eight-layer effect once and times full compiles of it under default pools of
	// different sizes. SWorld starts the libraries, builds a source graph per layer plus one event
	// graph that places them, and keeps references to the graphs and nodes. Compile then runs
	// three dependent steps on that effect: connection map, layer back ends, link. The benchmark
	// installs its own default pool around the loop and ends that scope before it stops the
	// workers.
	typedef std::remove_cv_t<std::remove_reference_t<decltype(SCompileCacheBuildArgs().m_Targets[0])>>	STarget;

	// The value goes through a raw pointer, so V has to match the field's stored type; an unknown
	// field name gives false instead of a write.
	template<typename V>
	bool	SetField(CBaseObject *object, const char *field, const V &value)
	{
		const u32	index = object->FindFieldIndex(field);
		return index != kInvalidIndex && object->SetField(index, &value);
	}

	struct SWorld
	{
		SWorld()
		{
			CQWKernelBase::Config	config;
			config.m_LogListenersSetup = [](void *) {};
			m_Ok = Kernel::Startup(config) && BaseObject::Startup(CQWBaseObject::Config()) &&
				   CQWParticles::Startup(CQWParticlesBase::Config()) && CQWCompiler::Startup(CQWCompilerBase::Config());
			// A back end already known under this name is kept; otherwise the VM is registered
			// here, and a failure clears m_Ok so that Make is not reached.
			if (m_Ok && CCompilerBackendHandler::FindBackendByName("CPU_VM") == nullptr)
			{
				CCompilerBackendCPU_VM	*vm = CCompilerBackendCPU_VM::GetOrCreate();
				m_Ok = vm != nullptr && CPluginsInternals::AddPlugin(vm, true, CString(CCompilerBackendCPU_VM::kPluginPath), nullptr);
			}
			m_Ok = m_Ok && Make();
		}

		bool	Make()
		{
			m_File.reset(new CScratchFile("bench/qw_compile.qwfx"));
			m_Effect = m_File->New<CParticleEffect>();
			m_Events = m_File->New<CParticleNodeGraph>();
			if (!SetField(m_Events.Get(), "GraphType", CParticleNodeGraph::GraphType_Event))
				return false;
			for (u32 i = 0; i < 8; ++i)
			{
				PParticleNodeGraph	source = m_File->New<CParticleNodeGraph>();
				TRefPtr<CParticleNodeConstant>	c = CParticleNodeConstant::CreateInGraph(source.Get(), Nodegraph::DataType_Float);
				TRefPtr<CParticleNodeSetLife>	life = CParticleNodeSetLife::CreateInGraph(source.Get());
				// Layers get the constants 1.0 to 8.0, so no two sources hold the same value.
				c->m_ValueF = CFloat4(1.0f + float(i));
				life->m_InfiniteLifeCheck = false;
				if (!Connect(c.Get(), 0, life.Get(), 0) || !source->Build())
					return false;
				m_Nodes.push_back(PParticleNode(c.Get()));
				m_Nodes.push_back(PParticleNode(life.Get()));
				m_Nodes.push_back(PParticleNode(CParticleNodeLayer::CreateInGraph(m_Events.Get(), source.Get()).Get()));
				m_Sources.push_back(source);
			}
			if (!m_Events->Build())
				return false;
			m_Effect->m_LayerGraph = m_Events;
			for (u32 id : { 0u, 1u })
			{
				STarget	t{};
				t.m_Target = id;
				m_Targets.push_back(t);
			}
			// The layers render nothing: the map optimiser would remove them.
			return QwParticlesTest::CompileWithoutMapOptimizer(m_Effect.Get());
		}

		// The steps hand their state on through result, so a failure in the map or the back ends
		// ends the compile. The map must have eight slots, one per layer node, before the back
		// ends run, and the link comes before the programs are looked up through the effect's own
		// map.
		bool	Compile()
		{
			SCompileCacheBuildArgs	args;
			args.m_Targets = TMemoryView<const STarget>(m_Targets.data(), u32(m_Targets.size()));
			SEffectBuildResult	result;
			if (!m_Effect->BuildConnectionMapFromSource(result, true) || result.m_ConnectionMap == nullptr ||
				result.m_ConnectionMap->m_LayerSlots.Count() != 8 || !m_Effect->CompileLayerBackends(args, result, true))
				return false;
			m_Effect->LinkCompiledLayers(result);
			// Every layer got its CPU VM programs: the back end really ran.
			for (const CEventConnectionMap::SLayerSlot &slot : m_Effect->m_ConnectionMap->m_LayerSlots)
			{
				if (slot.m_Descriptor == nullptr || slot.m_Descriptor->FindProgram("CPU_VM", 0, 0) == nullptr)
					return false;
			}
			return !result.HasErrors();
		}

		bool							m_Ok = false;
		std::unique_ptr<CScratchFile>	m_File;
		TRefPtr<CParticleEffect>		m_Effect;
		PParticleNodeGraph				m_Events;
		std::vector<PParticleNodeGraph>	m_Sources;
		std::vector<PParticleNode>		m_Nodes;
		std::vector<STarget>			m_Targets;
	};

	SWorld	&World()
	{
		static SWorld	world;
		return world;
	}

	// Arg: the default pool's worker count.
	void	BM_EffectCompileDriver(benchmark::State &state)
	{
		SWorld	&world = World();
		if (!world.m_Ok)
		{
			state.SkipWithError("start-up or graph failed");
			return;
		}
		TRefPtr<CWorkerThreadPool>		workers(Mem::New<CWorkerThreadPool>());
		if (workers == nullptr || !workers->AddWorkers(u32(state.range(0)), nullptr, CThreadManager::Priority_Normal))
		{
			state.SkipWithError("no worker pool");
			return;
		}
		workers->StartWorkers();
		Scheduler::CScopedDefaultPool	scope(Threads::PAbstractPool(workers.Get()));
		bool	ok = true;
		// Compile stands left of the && operator, so it still runs after an earlier failure and no
		// iteration is cut short by it; ok stays false once it has been false.
		for (auto _ : state)
			ok = world.Compile() && ok;
		// The default pool is given back while the workers still run, so that the default does not
		// refer to a stopped pool.
		scope.Restore();
		workers->StopWorkers();
		if (!ok)
			state.SkipWithError("the compile failed");
	}
	BENCHMARK(BM_EffectCompileDriver)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_MAIN();
