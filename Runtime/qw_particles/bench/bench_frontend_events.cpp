// The emission of event threads and renderers on generated graphs of 100, 1k
// and 10k nodes: groups of ten nodes (a trigger, four payload appends in a
// chain, four extracts of the appended elements, a source), half the nodes
// event appends and extracts, a billboard renderer per 100 nodes; each
// group's thread is then lowered into its kick. The goal is growth within
// 12x per 10x nodes.
//
// The syntax tree is emitted and lowered but not typed: the event built-ins
// the statements call are declared by the script built-ins.
//
// Floor in the same binary: the dependency sort of the same graph plus a
// plain walk over every pin and connection.
#include "bench_kernel_boot.h"
#include "nodegraph_data_frontend_events.h"
#include "ps_nodegraph.h"
#include "ps_nodegraph_frontend_order.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_nodegraph_nodes_events.h"
#include "ps_nodegraph_nodes_math.h"
#include "ps_nodegraph_nodes_payload.h"
#include "ps_nodegraph_nodes_render.h"
#include "ps_particles.h"
#include "ps_renderer_material.h"

#include "cp_ast_node.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"
#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_module.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <vector>

using namespace Flarewisp;
using namespace Flarewisp::Nodegraph;

namespace
{
	// Times the turning of an event graph into syntax tree statements and the lowering of its
	// payload chains into kicks. Graph() generates and caches one graph per node count,
	// remembering the output pin that ends each chain. Order() sorts the nodes upstream from the
	// sinks; the emission benchmark does this once before timing, the floor does it in each
	// iteration. Emission has to come before the kicks, since these look up the chains it recorded
	// in the generation context. World() owns the file, material and compiler environment that the
	// graphs and iterations share.
	const char	*const kFile = "bench/events.qwfx";

	// m_Threads holds bare pointers to pins of nodes in m_Graph, so they are usable only while the
	// graph is held. A null m_Graph marks an entry that is not built yet.
	struct SGraph
	{
		PParticleNodeGraph					m_Graph;
		std::vector<const CParticleNodePinOut*>	m_Threads;		// the last append of each group
	};

	struct SWorld
	{
		SCompilerEnvironment		m_Env;
		PBaseObjectFile				m_File;
		PParticleRendererMaterial	m_Material;
		std::map<int, SGraph>		m_Graphs;
		bool						m_Ok = false;
	};

	SWorld	*g_World = nullptr;

	// Links from the input side and reports a missing pin as false, so a wrong pin index fails the
	// set-up instead of giving a graph with fewer links.
	bool	Wire(CParticleNode *from, u32 out, CParticleNode *to, u32 in)
	{
		CParticleNodePinOut	*o = from->OutputPin(out);
		CParticleNodePinIn	*i = to->InputPin(in);
		return o != nullptr && i != nullptr && i->LinkTo(o);
	}

	// Needs w.m_File to be set, because both objects are created in that file. The material gets a
	// single mandatory feature, the billboard geometry.
	bool	MakeMaterial(SWorld &w)
	{
		w.m_Material = HBO::CContext::NewObject<CParticleRendererMaterial>(w.m_File.Get());
		TRefPtr<CParticleRendererFeatureDesc>	geometry = HBO::CContext::NewObject<CParticleRendererFeatureDesc>(w.m_File.Get());
		if (w.m_Material == nullptr || geometry == nullptr)
			return false;
		geometry->m_RendererFeatureName = CString("GeometryBillboard");
		geometry->m_Mandatory = true;
		w.m_Material->m_RendererFeatures.PushBack(geometry.Get());
		return true;
	}

	SGraph	*Graph(int count)
	{
		SGraph	&slot = g_World->m_Graphs[count];
		if (slot.m_Graph != nullptr)
			return &slot;
		PParticleNodeGraph	g = HBO::CContext::NewObject<CParticleNodeGraph>(g_World->m_File.Get());
		if (g == nullptr)
			return nullptr;
		static const char *const	kNames[4] = { "A", "B", "C", "D" };
		// A group is one source, one trigger, four appends and four extracts, so 100 nodes make 10
		// groups. Renderers come on top: one at 100, ten at 1000. The count should be a multiple
		// of 100 to keep these proportions.
		for (int group = 0; group < count / 10; ++group)
		{
			TRefPtr<CParticleNodeConstant>		source = CParticleNodeConstant::CreateInGraph(g.Get(), DataType_Float);
			TRefPtr<CParticleNodeEventTrigger>	trigger = CParticleNodeEventTrigger::CreateInGraph(g.Get());
			if (source == nullptr || trigger == nullptr)
				return nullptr;
			CParticleNode	*previous = trigger.Get();
			for (u32 k = 0; k < 4; ++k)
			{
				TRefPtr<CParticleNodeEventPayloadAppend>	append = CParticleNodeEventPayloadAppend::CreateInGraph(g.Get());
				if (append == nullptr)
					return nullptr;
				append->m_PayloadName = CString(kNames[k]);
				append->m_PayloadType = DataType_Float;
				// Input 0 carries the event thread and input 1 the value. Each append takes the
				// thread from the one before it, the first from the trigger, and all four read the
				// same source.
				if (!Wire(previous, 0, append.Get(), 0) || !Wire(source.Get(), 0, append.Get(), 1))
					return nullptr;
				previous = append.Get();
			}
			for (u32 k = 0; k < 4; ++k)
			{
				// All four extracts hang from the last append, where the thread has passed through
				// A, B, C and D, so each name they ask for has been appended upstream.
				TRefPtr<CParticleNodeEventPayloadExtract>	extract = CParticleNodeEventPayloadExtract::CreateInGraph(g.Get());
				if (extract == nullptr || !Wire(previous, 0, extract.Get(), 0))
					return nullptr;
				extract->m_PayloadName = CString(kNames[k]);
				extract->m_PayloadType = DataType_Float;
			}
			slot.m_Threads.push_back(previous->OutputPin(0));
			if (group % 10 == 9)
			{
				TRefPtr<CParticleNodeRendererBillboard>	renderer = CParticleNodeRendererBillboard::CreateInGraph(g.Get());
				if (renderer == nullptr)
					return nullptr;
				renderer->m_Material = CString("bench/events.qwma");
				renderer->SetMaterial(g_World->m_Material);
			}
		}
		if (!g->Build())
			return nullptr;
		// Stored only after Build() succeeds, so the early return at the top never hands out a
		// graph whose construction stopped half way.
		slot.m_Graph = g;
		return &slot;
	}

	SWorld	*World()
	{
		static bool	s_Booted = []
		{
			if (!QwBench::BootKernel() || !BaseObject::Startup(CQWBaseObject::Config()) || !CQWParticles::Startup(CQWParticlesBase::Config()) ||
				!Compiler::RegisterASTNodeClasses())
				return false;
			g_World = new SWorld;
			SWorld	&w = *g_World;
			w.m_File = HBO::DefaultContext()->FindOrCreateFile(CString(kFile));
			w.m_Env.m_TypeLibrary = CCompilerTypeLibrary::Create();
			// The order of the tests matters: the built-ins need the type library, and the
			// material needs the file.
			w.m_Ok = w.m_File != nullptr && w.m_Env.m_TypeLibrary != nullptr && w.m_Env.RegisterBuiltins() && MakeMaterial(w);
			// Graphs, material and file reference go first, then the world with its type library.
			// Only then is the file unloaded and are the libraries shut down, so no object
			// outlives what it was created from.
			std::atexit([]
			{
				PBaseObjectFile	f = HBO::DefaultContext()->FindOrCreateFile(CString(kFile));
				g_World->m_Graphs.clear();
				g_World->m_Material = nullptr;
				g_World->m_File = nullptr;
				delete g_World;
				if (f != nullptr)
					f->Unload();
				CQWParticles::Shutdown();
				BaseObject::Shutdown();
			});
			return true;
		}();
		return s_Booted && g_World->m_Ok ? g_World : nullptr;
	}

	bool	Order(const CParticleNodeGraph *graph, CNodeList &order)
	{
		CNodeList	sinks;
		return graph->GatherSinkNodes(sinks, &IsNotAnnotation) && SortUpstream(TMemoryView<CParticleNode* const>(sinks.Data(), sinks.Count()), order);
	}

	// Arg: node count.
	void	BM_EventEmission(benchmark::State &state)
	{
		SWorld	*world = World();
		SGraph	*graph = world != nullptr ? Graph(int(state.range(0))) : nullptr;
		CNodeList	order;
		if (graph == nullptr || !Order(graph->m_Graph.Get(), order))
		{
			state.SkipWithError("set-up failed");
			return;
		}
		CFrontendOutput		output;
		SEffectBuildOptions	options;
		// Every renderer kind is allowed, so the build options do not rule out the billboards in
		// the graph.
		for (bool &allowed : options.m_FxRenderers)
			allowed = true;
		u32	statements = 0;
		for (auto _ : state)
		{
			// Each iteration builds a fresh tree and context, so statements do not pile up between
			// iterations and allocation and release are part of the timing. The comma expression
			// sets the type library before the root scope is created.
			CCompilerASTContext		*ast = Mem::New<CCompilerASTContext>();
			CCompilerASTNodeScope	*root = ast != nullptr ? (ast->SetTypeLibrary(world->m_Env.m_TypeLibrary), CCompilerASTNodeScope::Create(ast, SCompilerLocation(), nullptr)) : nullptr;
			SASTGenerationContext	*ctx = Mem::New<SASTGenerationContext>();
			output.Clear();
			bool	ok = root != nullptr && ctx != nullptr && ctx->InitLayer(ast, root, ast, graph->m_Graph.Get(), nullptr);
			if (ok)
			{
				ctx->m_Environment = &world->m_Env;
				ctx->m_Registry = CCompilerSymbolRegistry::Create();
				ctx->m_Outputs = &output;
				ctx->m_BuildOptions = &options;
				ok = _EmitASTNodesInScope(*ctx, TMemoryView<const CParticleNode*>(const_cast<const CParticleNode**>(order.Data()), order.Count()), CString("n"));
				u32	counter = 0;
				// One kick per group, 1000 of them at 10k nodes. The loop ends at the first thread
				// without a recorded chain or the first kick that fails.
				for (size_t t = 0; ok && t < graph->m_Threads.size(); ++t)
				{
					const u32	head = FindPayloadChain(*ctx, graph->m_Threads[t]);
					// Event names repeat after 128 threads: thread 130 is kicked as E2 again. The
					// counter is shared by all kicks of the iteration.
					ok = head != kInvalidIndex && EmitEventKick(*ctx, output, *ctx->m_Registry, CString::Format("E%d", s32(t % 128)), head, 0, SCompilerLocation(), counter);
					// The event list is emptied when it reaches its limit, so the larger graphs
					// can go on kicking. The statements already emitted stay in the tree.
					if (output.m_Events.Count() >= CFrontendOutput::kMaxEvents)
						output.m_Events.Clear();
				}
				ok = ok && BindSpatialLayers(*ctx, output, root);
				// Read while the tree still exists; the value reported at the end is that of the
				// last iteration.
				statements = root->StatementCount();
			}
			// The context refers to the tree, so it is deleted first. Both deletions come before
			// the test of ok, so a failed iteration releases its memory too.
			Mem::Delete(ctx);
			Mem::Delete(ast);
			if (!ok)
			{
				state.SkipWithError("emission failed");
				return;
			}
		}
		state.counters["nodes"] = double(state.range(0));
		state.counters["statements"] = double(statements);
	}
	BENCHMARK(BM_EventEmission)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

	// The sort is inside the loop here, unlike in the emission benchmark, because it is part of
	// the floor.
	void	BM_SortAndPinWalkFloor(benchmark::State &state)
	{
		SWorld	*world = World();
		SGraph	*graph = world != nullptr ? Graph(int(state.range(0))) : nullptr;
		if (graph == nullptr)
		{
			state.SkipWithError("set-up failed");
			return;
		}
		for (auto _ : state)
		{
			CNodeList	order;
			if (!Order(graph->m_Graph.Get(), order))
			{
				state.SkipWithError("sort failed");
				return;
			}
			// A connection is counted from its input and again from its output, so the sum is a
			// measure of work and not the number of links.
			u64	links = 0;
			for (const CParticleNode *n : order)
			{
				for (u32 i = 0; i < n->InputPinCount(); ++i)
					links += n->InputPin(i) != nullptr ? n->InputPin(i)->ConnectedCount() : 0;
				for (u32 o = 0; o < n->OutputPinCount(); ++o)
					links += n->OutputPin(o) != nullptr ? n->OutputPin(o)->ConnectedCount() : 0;
			}
			benchmark::DoNotOptimize(links);
		}
	}
	BENCHMARK(BM_SortAndPinWalkFloor)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
}
