// The node library's classes at scale: creating N nodes in a graph (with
// their default pins, variant fields and build) and hashing them, cycling
// through the classes of the event, constant, vector and operator families,
// against N plain nodes with two pins made and hashed in the same graph
// calls; and the arithmetic node's input resizing from 2 to 32 inputs and
// back on N nodes. N is 1k and 10k.
#include "ps_bench_boot.h"
#include "ps_nodegraph.h"
#include "ps_particles.h"

#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_module.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

using namespace Flarewisp;

namespace
{
	using QwParticlesBench::Boot;

	PParticleNode	LibraryNode(CParticleNodeGraph *g, u32 i)
	{
		switch (i % 10)
		{
		case 0:		return CParticleNodeEventTrigger::CreateInGraph(g);
		case 1:		return CParticleNodeEventGenerator::CreateInGraph(g);
		case 2:		return CParticleNodeStreamEventGenerator::CreateInGraph(g);
		case 3:		return CParticleNodeEventStart::CreateInGraph(g);
		case 4:		return CParticleNodeEventParent::CreateInGraph(g);
		case 5:		return CParticleNodeConstant::CreateInGraph(g, Nodegraph::DataType_Float3);
		case 6:		return CParticleNodeConstructor::CreateInGraph(g, 3);
		case 7:		return CParticleNodeSplitter::CreateInGraph(g, 4);
		case 8:		return CParticleNodeArithmetic::CreateInGraph(g, CParticleNodeArithmetic::Op_Mul);
		default:	return CParticleNodeCompare::CreateInGraph(g, CParticleNodeCompare::Op_Lower);
		}
	}

	PParticleNode	PlainNode(CBaseObjectFile *file, CParticleNodeGraph *g)
	{
		PParticleNode	node = HBO::CContext::NewObject<CParticleNode>(file);
		node->AddInputPin("in", Nodegraph::DataType_Float, true);
		node->AddOutputPin("out", Nodegraph::DataType_Float, true);
		node->Build();
		g->AddNode(node.Get());
		return node;
	}

	// Range 0: node count; range 1: 0 plain nodes, 1 the library's classes.
	void	BM_CreateAndHash(benchmark::State &state)
	{
		if (!Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		const u32	count = u32(state.range(0));
		const bool	library = state.range(1) != 0;
		for (auto _ : state)
		{
			PBaseObjectFile		file = HBO::DefaultContext()->FindOrCreateFile(CString("bench/library.qwfx"));
			PParticleNodeGraph	graph = HBO::CContext::NewObject<CParticleNodeGraph>(file.Get());
			std::vector<PParticleNode>	nodes;
			nodes.reserve(count);
			for (u32 i = 0; i < count; ++i)
				nodes.push_back(library ? LibraryNode(graph.Get(), i) : PlainNode(file.Get(), graph.Get()));
			for (const PParticleNode &node : nodes)
				benchmark::DoNotOptimize(node->GetHash());
			state.PauseTiming();
			nodes.clear();
			graph = nullptr;
			file->Unload();
			state.ResumeTiming();
		}
		state.SetLabel(library ? "library classes" : "plain nodes, two pins");
		state.SetItemsProcessed(state.iterations() * i64(count));
	}
	BENCHMARK(BM_CreateAndHash)->Args({ 1000, 0 })->Args({ 1000, 1 })->Args({ 10000, 0 })->Args({ 10000, 1 })->Unit(benchmark::kMillisecond);

	// InputCount 2 -> 32 -> 2 on every node of the graph, once per iteration.
	void	BM_ArithmeticResize(benchmark::State &state)
	{
		if (!Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		const u32	count = u32(state.range(0));
		PBaseObjectFile		file = HBO::DefaultContext()->FindOrCreateFile(CString("bench/resize.qwfx"));
		PParticleNodeGraph	graph = HBO::CContext::NewObject<CParticleNodeGraph>(file.Get());
		std::vector<PParticleNodeArithmetic>	nodes;
		for (u32 i = 0; i < count; ++i)
			nodes.push_back(CParticleNodeArithmetic::CreateInGraph(graph.Get(), CParticleNodeArithmetic::Op_Add));
		const u32	index = CParticleNodeArithmetic::FindFieldIndex("InputCount");
		for (auto _ : state)
		{
			for (const PParticleNodeArithmetic &node : nodes)
			{
				const u32	wide = 32;
				const u32	narrow = 2;
				node->SetField(index, &wide);
				node->SetField(index, &narrow);
			}
		}
		state.SetItemsProcessed(state.iterations() * i64(count));
		nodes.clear();
		graph = nullptr;
		file->Unload();
	}
	BENCHMARK(BM_ArithmeticResize)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
}
