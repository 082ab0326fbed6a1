// The layer-graph front end on generated effects of 10, 100 and 1000 layers:
// chains (layer i spawns layer i + 1) and fans (layer 0 spawns all others),
// each layer holding one particle graph of about 50 nodes.
// - BuildConnectionMap: the whole entry (configuration, traversal, the
//   stages after it, result hand-over).
// - Traverse: the traversal alone, the floor of the entry.
// - DisconnectLayers: every layer of a wired chain of 1k and 10k layers cut
//   out of its connection map, as failed layer builds do.
#include <benchmark/benchmark.h>

#include "ps_test_support.h"
#include "ps_particles.h"
#include "ps_nodegraph_event_frontend.h"
#include "ps_nodegraph_layer.h"
#include "ps_nodegraph_template_export.h"
#include "ps_event_connection_map.h"

#include "hbo_module.h"
#include "kr_kernel.h"

#include <string>
#include <vector>

using namespace QwParticlesTest;

namespace
{
	typedef HBO::TFieldArray<HBO::PLinkValue>	CLinks;

	template<typename V>
	void	Set(CBaseObject *object, const char *field, const V &value)
	{
		object->SetField(object->FindFieldIndex(field), &value);
	}

	struct SEnvironment
	{
		SEnvironment()
		{
			CQWKernelBase::Config	config;
			config.m_LogListenersSetup = [](void *) {};
			m_Ok = Kernel::Startup(config) && BaseObject::Startup(CQWBaseObject::Config()) && CQWParticles::Startup(CQWParticlesBase::Config());
		}
		bool	m_Ok = false;
	};

	SEnvironment	&Env()
	{
		static SEnvironment	env;
		return env;
	}

	struct SEffect
	{
		CScratchFile				m_File{ "bench/qw_layers.qwfx" };
		TRefPtr<CParticleEffect>	m_Effect;
		PParticleNodeGraph			m_Events;
		std::vector<PParticleNodeGraph>	m_Graphs;

		SEffect(u32 layers, bool fan)
		{
			m_Effect = m_File.New<CParticleEffect>();
			m_Events = m_File.New<CParticleNodeGraph>();
			Set(m_Events.Get(), "GraphType", CParticleNodeGraph::GraphType_Event);
			// One particle graph per layer: 48 chained nodes and an event export.
			std::vector<PParticleNodeLayer>	nodes;
			for (u32 l = 0; l < layers; ++l)
			{
				PParticleNodeGraph	g = m_File.New<CParticleNodeGraph>();
				PParticleNode		previous;
				for (u32 i = 0; i < 48; ++i)
				{
					PParticleNode	n = m_File.NewNode(g.Get(), { { "in", Nodegraph::DataType_Float } }, { { "out", Nodegraph::DataType_Float } });
					if (previous != nullptr)
						Connect(previous.Get(), 0, n.Get(), 0);
					previous = n;
				}
				TRefPtr<CParticleNodeTemplateExport>	e = CParticleNodeTemplateExport::CreateInGraph(g.Get(), true, Nodegraph::DataType_Event);
				Set(e.Get(), "ExportedName", CString("OnDeath"));
				g->Build();
				m_Graphs.push_back(g);
				nodes.push_back(CParticleNodeLayer::CreateInGraph(m_Events.Get(), g.Get()));
			}
			for (u32 l = 1; l < layers; ++l)
			{
				CParticleNodeLayer	*from = nodes[fan ? 0 : l - 1].Get();
				nodes[l]->FindInputPin("Spawn")->LinkTo(from->FindOutputPin("OnDeath"));
			}
			m_Events->Build();
		}
	};

	void	BM_BuildConnectionMap(benchmark::State &state)
	{
		if (!Env().m_Ok)
		{
			state.SkipWithError("startup failed");
			return;
		}
		SEffect	fx(u32(state.range(0)), state.range(1) != 0);
		for (auto _ : state)
		{
			SEffectBuildResult	result;
			Nodegraph::BuildConnectionMap(fx.m_Effect.Get(), fx.m_Events.Get(), nullptr, nullptr, false, result, nullptr);
			benchmark::DoNotOptimize(result.m_ConnectionMap.Get());
		}
		state.SetComplexityN(state.range(0));
	}

	void	BM_Traverse(benchmark::State &state)
	{
		if (!Env().m_Ok)
		{
			state.SkipWithError("startup failed");
			return;
		}
		SEffect	fx(u32(state.range(0)), state.range(1) != 0);
		for (auto _ : state)
		{
			CLayerGraphFrontend					fe;
			PCEventConnectionMap				map;
			Nodegraph::PCEventConnectionMapDebug	debug;
			fe.m_Effect = fx.m_Effect.Get();
			fe._Traverse(fx.m_Events.Get(), map, debug);
			benchmark::DoNotOptimize(map.Get());
		}
		state.SetComplexityN(state.range(0));
	}

	void	BM_DisconnectLayers(benchmark::State &state)
	{
		if (!Env().m_Ok)
		{
			state.SkipWithError("startup failed");
			return;
		}
		const u32	layers = u32(state.range(0));
		const CStringId	name("OnDeath");
		PCEventConnectionMap	map;
		for (auto _ : state)
		{
			state.PauseTiming();
			// Layer l emits event l, which spawns layer l + 1 (the last map is
			// freed here, untimed).
			map = Mem::New<CEventConnectionMap>();
			for (u32 l = 0; l < layers; ++l)
			{
				map->AddLayerSlot();
				const u32	e = map->AddEventSlot(name, l);
				map->m_LayerSlots[l].m_EventSlots.PushBack(e);
			}
			for (u32 l = 0; l + 1 < layers; ++l)
			{
				map->m_EventSlots[l].m_LayerTargets.PushBack(l + 1);
				map->m_LayerSlots[l + 1].m_ParentEventSlots.PushBack(l);
			}
			state.ResumeTiming();
			for (u32 l = 0; l < layers; ++l)
				map->DisconnectLayer(l);
			benchmark::DoNotOptimize(map->m_EventSlots[0].m_LayerTargets.Count());
		}
		state.SetItemsProcessed(state.iterations() * layers);
	}
	BENCHMARK(BM_DisconnectLayers)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

	// {layers, fan}
	BENCHMARK(BM_BuildConnectionMap)->ArgsProduct({ { 10, 100, 1000 }, { 0, 1 } })->Unit(benchmark::kMicrosecond);
	BENCHMARK(BM_Traverse)->ArgsProduct({ { 10, 100, 1000 }, { 0, 1 } })->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
