// The upstream dependency sort over generated graphs of 100, 1k and 10k
// nodes (each node reads up to three earlier ones, one in eight waits on a
// fence parent), from its sinks, against a plain walk that visits the
// same nodes, pins and connections once. The sort should grow like the walk.
#include "ps_bench_boot.h"
#include "ps_nodegraph.h"
#include "ps_nodegraph_frontend_order.h"
#include "ps_particles.h"

#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_module.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <vector>

using namespace Flarewisp;

namespace
{
	using QwParticlesBench::Boot;

	// Kept for the process: the objects live as long as the file.
	const std::vector<PParticleNode>	&Graph(u32 count)
	{
		static std::map<u32, std::vector<PParticleNode>>	s_Graphs;
		std::vector<PParticleNode>	&nodes = s_Graphs[count];
		if (!nodes.empty())
			return nodes;
		PBaseObjectFile	file = HBO::DefaultContext()->FindOrCreateFile(CString("bench/order.qwfx"));
		u32				seed = 777;
		auto			next = [&seed](u32 range) { seed = seed * 1664525u + 1013904223u; return (seed >> 8) % range; };
		for (u32 i = 0; i < count; ++i)
		{
			PParticleNode	node = HBO::CContext::NewObject<CParticleNode>(file.Get());
			for (const char *pin : { "a", "b", "c" })
				node->AddInputPin(pin, Nodegraph::DataType_Float, true);
			node->AddOutputPin("out", Nodegraph::DataType_Float, true);
			for (u32 p = 0; p < 3 && i > 0; ++p)
			{
				// Near neighbours mostly, so that outputs fan out a little.
				const u32	from = i - 1 - next(i < 8 ? i : 8);
				node->InputPin(p)->LinkTo(nodes[from]->OutputPin(0));
			}
			if (i > 0 && next(8) == 0)
				node->m_FenceParents.PushBack(HBO::TClassLink<CParticleNode>(nodes[next(i)].Get()));
			nodes.push_back(node);
		}
		return nodes;
	}

	void	BM_SortUpstream(benchmark::State &state)
	{
		if (!Boot())
			return state.SkipWithError("boot failed");
		const std::vector<PParticleNode>	&nodes = Graph(u32(state.range(0)));
		Nodegraph::CNodeList				sinks, out;
		for (const PParticleNode &node : nodes)
		{
			if (!node->OutputPin(0)->IsLinked())
				sinks.PushBack(node.Get());
		}
		for (auto _ : state)
		{
			Nodegraph::SortUpstream(sinks.View(), out);
			benchmark::DoNotOptimize(out.Count());
		}
		if (out.Count() != nodes.size())
			state.SkipWithError("the sort missed nodes");
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
	BENCHMARK(BM_SortUpstream)->Arg(100)->Arg(1000)->Arg(10000);

	// The same nodes, input pins, output pins, connections and fence parents,
	// visited once in list order.
	void	BM_PlainWalk(benchmark::State &state)
	{
		if (!Boot())
			return state.SkipWithError("boot failed");
		const std::vector<PParticleNode>	&nodes = Graph(u32(state.range(0)));
		for (auto _ : state)
		{
			uintptr_t	sum = 0;
			for (const PParticleNode &node : nodes)
			{
				for (u32 p = 0; p < node->InputPinCount(); ++p)
				{
					const auto	peers = node->InputPin(p)->AbstractConnectedPins();
					for (u32 c = 0; c < peers.Count(); ++c)
						sum += reinterpret_cast<uintptr_t>(peers[c]->Owner());
				}
				for (u32 p = 0; p < node->OutputPinCount(); ++p)
				{
					const auto	peers = node->OutputPin(p)->AbstractConnectedPins();
					for (u32 c = 0; c < peers.Count(); ++c)
						sum += reinterpret_cast<uintptr_t>(peers[c]->Owner());
				}
				sum += node->m_FenceParents.Count();
			}
			benchmark::DoNotOptimize(sum);
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
	BENCHMARK(BM_PlainWalk)->Arg(100)->Arg(1000)->Arg(10000);
}
