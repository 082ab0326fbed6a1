// Consistency check and deletion of whole graphs by node count (against a
// plain loop over the same pin arrays counting entries), and the pin rebuild
// of a holder by export count, first and unchanged (against a name-by-name
// comparison of the two lists).
#include <benchmark/benchmark.h>

#include "ps_test_support.h"
#include "ps_test_holder.h"
#include "ps_particles.h"

#include "hbo_module.h"
#include "kr_kernel.h"

#include <string>
#include <vector>

using namespace QwParticlesTest;

namespace
{
	namespace T = Nodegraph;
	typedef HBO::TFieldArray<HBO::PLinkValue>	CLinks;

	// Start-up runs as one && chain: the first step that fails skips the later ones and leaves
	// m_Ok false. Particles start after the kernel and the base objects, and the test holder's
	// handler is registered last.
	struct SEnvironment
	{
		SEnvironment()
		{
			CQWKernelBase::Config	config;
			config.m_LogListenersSetup = [](void *) {};
			m_Ok = Kernel::Startup(config) && BaseObject::Startup(CQWBaseObject::Config()) &&
				   CQWParticles::Startup(CQWParticlesBase::Config()) && CTestSubGraphHolder::RegisterHandler();
		}
		bool	m_Ok = false;
	};
	// The function-local static boots the libraries once, on the first call, and the benchmarks
	// here share the result. Each one tests m_Ok before it creates a file or an object.
	SEnvironment	&_Env() { static SEnvironment e; return e; }

	// A chain of `count` nodes (one input, one output each), listed at once.
	PParticleNodeGraph	MakeChain(CScratchFile &file, u32 count)
	{
		PParticleNodeGraph	graph = file.New<CParticleNodeGraph>();
		CLinks	list;
		list.Reserve(count);
		PParticleNode	previous;
		for (u32 i = 0; i < count; ++i)
		{
			PParticleNode	node = file.NewNode(nullptr, { { "v", T::DataType_Float } }, { { "v", T::DataType_Float } });
			list.PushBack(HBO::PLinkValue(node.Get()));
			// The first node has no predecessor, so 1000 nodes get 999 links.
			if (previous != nullptr)
				Connect(previous.Get(), 0, node.Get(), 0);
			previous = node;
		}
		// Until this call the nodes are only in the local list, so the graph receives them already
		// connected and in chain order.
		graph->SetField(CParticleNodeGraph::NodesFieldIndex(), &list);
		return graph;
	}

	// The chain is made once, before the loop, and the check runs on that same graph in every
	// iteration. Items are nodes, so the rates of the three sizes compare directly.
	void	BM_IsConsistent(benchmark::State &state)
	{
		if (!_Env().m_Ok)
			return state.SkipWithError("boot failed");
		CScratchFile		file("bench/consistency.qwfx");
		PParticleNodeGraph	graph = MakeChain(file, u32(state.range(0)));
		for (auto _ : state)
			benchmark::DoNotOptimize(graph->IsConsistent());
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
	BENCHMARK(BM_IsConsistent)->Arg(1000)->Arg(10000)->Arg(30000);	// 30k: the growth beyond the caches

	// Baseline: the same arrays walked, entries counted.
	void	BM_CountPinEntries(benchmark::State &state)
	{
		if (!_Env().m_Ok)
			return state.SkipWithError("boot failed");
		CScratchFile		file("bench/count.qwfx");
		PParticleNodeGraph	graph = MakeChain(file, u32(state.range(0)));
		for (auto _ : state)
		{
			u32	entries = 0;
			for (u32 i = 0; i < graph->NodeCount(); ++i)
			{
				const CParticleNode	*node = graph->Node(i);
				// Counts pins first, then the links each pin lists. For 1000 nodes the pins alone
				// give 2000.
				entries += node->InputPinCount() + node->OutputPinCount();
				for (u32 p = 0; p < node->InputPinCount(); ++p)
					entries += node->InputPin(p)->ConnectedCount();
				for (u32 p = 0; p < node->OutputPinCount(); ++p)
					entries += node->OutputPin(p)->ConnectedCount();
			}
			benchmark::DoNotOptimize(entries);
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
	BENCHMARK(BM_CountPinEntries)->Arg(1000)->Arg(10000)->Arg(30000);

	// Deletion uses up its graph, so every iteration makes and builds a new one with the clock
	// stopped.
	void	BM_DeleteWithNodes(benchmark::State &state)
	{
		if (!_Env().m_Ok)
			return state.SkipWithError("boot failed");
		for (auto _ : state)
		{
			state.PauseTiming();
			{
				CScratchFile		file("bench/delete.qwfx");
				PParticleNodeGraph	graph = MakeChain(file, u32(state.range(0)));
				graph->Build();
				state.ResumeTiming();
				CParticleNodeGraph::DeleteWithNodes(graph.Get());
				// Stops the clock before the scope closes, so releasing the graph reference and
				// the scratch file is not measured.
				state.PauseTiming();
			}
			// The clock must run again when the iteration ends, because the next PauseTiming
			// expects a running timer.
			state.ResumeTiming();
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
	// The count is fixed because the library would otherwise choose it from the timed part alone,
	// repeating the costly untimed set-up each time.
	BENCHMARK(BM_DeleteWithNodes)->Arg(1000)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);

	// A holder of a graph exporting `count` inputs.
	struct SHolder
	{
		explicit SHolder(u32 count) : m_File("bench/holder.qwfx")
		{
			m_Graph = m_File.New<CParticleNodeGraph>();
			for (u32 i = 0; i < count; ++i)
			{
				TRefPtr<CParticleNodeTemplateExport>	e = CParticleNodeTemplateExport::CreateInGraph(m_Graph.Get(), false, T::DataType_Float);
				// The index keeps the names distinct: In0, In1 and so on.
				const CString	name(("In" + std::to_string(i)).c_str());
				e->SetField(CParticleNodeTemplateExport::ExportedNameFieldIndex(), &name);
			}
			m_Graph->Build();
			// The holder is not told about the graph here; callers pass both to RebuildPins.
			m_Holder = m_File.New<CTestSubGraphHolder>();
		}
		// Declared first, so it exists before the objects made from it and is destroyed after the
		// references to them.
		CScratchFile					m_File;
		PParticleNodeGraph				m_Graph;
		TRefPtr<CTestSubGraphHolder>	m_Holder;
	};

	// A holder has its first rebuild only once, so each iteration needs a fresh one, created and
	// destroyed off the clock.
	void	BM_RebuildPinsFirst(benchmark::State &state)
	{
		if (!_Env().m_Ok)
			return state.SkipWithError("boot failed");
		for (auto _ : state)
		{
			state.PauseTiming();
			{
				SHolder	h(u32(state.range(0)));
				state.ResumeTiming();
				T::RebuildPins(h.m_Holder.Get(), h.m_Graph.Get(), false);
				state.PauseTiming();
			}
			state.ResumeTiming();
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
	BENCHMARK(BM_RebuildPinsFirst)->Arg(8)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);

	void	BM_RebuildPinsUnchanged(benchmark::State &state)
	{
		if (!_Env().m_Ok)
			return state.SkipWithError("boot failed");
		SHolder	h(u32(state.range(0)));
		// This untimed call creates the pins, so the timed calls find the exports unchanged.
		T::RebuildPins(h.m_Holder.Get(), h.m_Graph.Get(), false);
		for (auto _ : state)
			T::RebuildPins(h.m_Holder.Get(), h.m_Graph.Get(), false);
		// Checked after the loop: one input pin per export must remain, or the timings are
		// reported as an error.
		if (h.m_Holder->InputPinCount() != u32(state.range(0)))
			state.SkipWithError("pins missing");
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
	BENCHMARK(BM_RebuildPinsUnchanged)->Arg(8)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);

	// Baseline: each export's name looked up among the pins, name by name.
	void	BM_CompareNames(benchmark::State &state)
	{
		if (!_Env().m_Ok)
			return state.SkipWithError("boot failed");
		SHolder	h(u32(state.range(0)));
		T::RebuildPins(h.m_Holder.Get(), h.m_Graph.Get(), false);
		const TMemoryView<CParticleNodeTemplateExport* const>	exports = h.m_Graph->ExportedInputs();
		for (auto _ : state)
		{
			u32	found = 0;
			for (const CParticleNodeTemplateExport *e : exports)
			{
				for (u32 i = 0; i < h.m_Holder->InputPinCount(); ++i)
				{
					// The scan stops at the first match. With pins in export order, export k costs
					// k + 1 comparisons, so 8 exports take 36 and 512 take 131328.
					if (h.m_Holder->InputPin(i)->SelfName() == e->m_ExportedName)
					{
						++found;
						break;
					}
				}
			}
			benchmark::DoNotOptimize(found);
		}
		// Items are exports, not comparisons, so the time per item grows with the count.
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
	BENCHMARK(BM_CompareNames)->Arg(8)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);
}
