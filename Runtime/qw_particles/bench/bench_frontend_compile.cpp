// Stage 1 of a layer build (graph to IR: emission, typing, lowering) on
// generated graphs of 100, 1k and 10k nodes: arithmetic chains, fans from one
// constant, and chains of template instances. The goal is growth within 12x
// per 10x nodes. The time is the build's own record of stage 1 and its
// sub-stages (manual time); the later stages run with stubbed passes.
//
// Floor in the same binary: the dependency sort of the same graph plus a
// plain walk over every pin and connection.
#include "bench_kernel_boot.h"
#include "ps_nodegraph.h"
#include "ps_nodegraph_frontend.h"
#include "ps_nodegraph_frontend_order.h"
#include "ps_nodegraph_nodes_math.h"
#include "ps_nodegraph_template.h"
#include "ps_nodegraph_template_export.h"
#include "ps_particles.h"

#include "cp_ast_node.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"
#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_module.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>

using namespace Flarewisp;
using namespace Flarewisp::Nodegraph;

namespace
{
	enum EShape : int { Shape_Chain = 0, Shape_Fan = 1, Shape_Templates = 2 };

	const char	*const kFile = "bench/compile.qwfx";

	struct SWorld
	{
		SCompilerEnvironment	m_Env;
		PBaseObjectFile			m_File;
		PParticleNodeGraph		m_Definition;		// the template: In -> Add -> Add -> Out
		std::map<std::pair<int, int>, PParticleNodeGraph>	m_Graphs;
		bool					m_Ok = false;
	};

	SWorld	*g_World = nullptr;

	bool	Wire(CParticleNode *from, u32 out, CParticleNode *to, u32 in)
	{
		CParticleNodePinOut	*o = from->OutputPin(out);
		CParticleNodePinIn	*i = to->InputPin(in);
		return o != nullptr && i != nullptr && i->LinkTo(o);
	}

	bool	MakeDefinition(SWorld &world)
	{
		world.m_Definition = HBO::CContext::NewObject<CParticleNodeGraph>(world.m_File.Get());
		CParticleNodeGraph	*g = world.m_Definition.Get();
		if (g == nullptr)
			return false;
		g->m_CustomName = CStringUnicode::FromAscii("Step");
		TRefPtr<CParticleNodeTemplateExport>	in = CParticleNodeTemplateExport::CreateInGraph(g, false, DataType_Float);
		TRefPtr<CParticleNodeTemplateExport>	out = CParticleNodeTemplateExport::CreateInGraph(g, true, DataType_Float);
		TRefPtr<CParticleNodeArithmetic>		a = CParticleNodeArithmetic::CreateInGraph(g, 0);
		TRefPtr<CParticleNodeArithmetic>		b = CParticleNodeArithmetic::CreateInGraph(g, 0);
		if (in == nullptr || out == nullptr || a == nullptr || b == nullptr)
			return false;
		in->m_ExportedName = CString("In");
		out->m_ExportedName = CString("Out");
		if (!Wire(in.Get(), 0, a.Get(), 0) || !Wire(a.Get(), 0, b.Get(), 0) || !Wire(b.Get(), 0, out.Get(), 0) || !g->Build())
			return false;
		return true;
	}

	// A graph of about `count` nodes of the shape.
	CParticleNodeGraph	*Graph(int shape, int count)
	{
		PParticleNodeGraph	&slot = g_World->m_Graphs[{ shape, count }];
		if (slot != nullptr)
			return slot.Get();
		PParticleNodeGraph	g = HBO::CContext::NewObject<CParticleNodeGraph>(g_World->m_File.Get());
		if (g == nullptr)
			return nullptr;
		TRefPtr<CParticleNodeConstant>	source = CParticleNodeConstant::CreateInGraph(g.Get(), DataType_Float);
		if (source == nullptr)
			return nullptr;
		CParticleNode	*previous = source.Get();
		if (shape == Shape_Templates)
		{
			// Each instance holds three nodes of its own.
			for (int i = 0; i < count / 4; ++i)
			{
				// The definition is linked directly: the scratch file is not on
				// any file system the resolution by path could read.
				TRefPtr<CParticleNodeTemplate>	t = CParticleNodeTemplate::CreateInGraph(g.Get(), nullptr);
				if (t == nullptr)
					return nullptr;
				t->m_NodeGraph = HBO::TClassLink<CParticleNodeGraph>(g_World->m_Definition.Get());
				t->_RebuildPins();
				if (t->InputPinCount() != 1 || !Wire(previous, 0, t.Get(), 0))
					return nullptr;
				previous = t.Get();
			}
		}
		else
		{
			for (int i = 1; i < count; ++i)
			{
				TRefPtr<CParticleNodeArithmetic>	a = CParticleNodeArithmetic::CreateInGraph(g.Get(), 0);
				if (a == nullptr || !Wire(shape == Shape_Chain ? previous : source.Get(), 0, a.Get(), 0))
					return nullptr;
				previous = a.Get();
			}
		}
		if (!g->Build())
			return nullptr;
		slot = g;
		return slot.Get();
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
			w.m_Ok = w.m_File != nullptr && w.m_Env.m_TypeLibrary != nullptr && w.m_Env.RegisterBuiltins() && MakeDefinition(w);
			if (w.m_Ok)
			{
				// The particle's lifespan, which the default life writes.
				PCompilerSymbolRegistry	self = w.m_Env.m_RootRegistry->FindOrCreateNamespace(CStringId("self"), CStringId("self"), nullptr);
				SCompilerSymbol	invLife;
				invLife.m_Name = CStringId("invLife");
				invLife.m_Type = w.m_Env.m_TypeLibrary->TypeIdOfValueType(BaseType_Float);
				invLife.m_Size = 4;
				invLife.m_Frequency = u8(Compiler::Frequency_PerParticle);
				w.m_Ok = self != nullptr && (self->FindSymbol(invLife.m_Name) != kInvalidIndex || self->AddSymbol(invLife) != kInvalidIndex);
			}
			std::atexit([]
			{
				PBaseObjectFile	f = HBO::DefaultContext()->FindOrCreateFile(CString(kFile));
				g_World->m_Graphs.clear();
				g_World->m_Definition = nullptr;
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

	// Only graph to IR does work; every later pass answers at once.
	SFrontendPasses	CompileOnlyPasses()
	{
		SFrontendPasses	p;
		p.m_NodegraphToIR = &CFrontend::_NodegraphToIR;
		p.m_CollapseIntrospection = [](CFrontend &, CFrontendBuildScope &, const PCompilerIR &) { return true; };
		return p;
	}

	// Args: shape, node count.
	void	BM_GraphToIR(benchmark::State &state)
	{
		SWorld				*world = World();
		CParticleNodeGraph	*graph = world != nullptr ? Graph(int(state.range(0)), int(state.range(1))) : nullptr;
		if (graph == nullptr)
		{
			state.SkipWithError("set-up failed");
			return;
		}
		SDescriptorBuildArgs	args;
		args.m_Graph = graph;
		args.m_CompilerContext = &world->m_Env;
		args.m_BuildOptions.SetMode(0);
		SParticleDeclaration	declaration;
		CFrontendOutput			output;
		const SFrontendPasses	passes = CompileOnlyPasses();
		u32		instructions = 0;
		double	subStages[5] = {};
		for (auto _ : state)
		{
			CFrontend	fe;
			fe.SetPasses(passes);
			output.Clear();
			if (!fe.Build(args, declaration, output) || fe.Stages().Empty() || fe.Messages().HasErrors())
			{
				for (const SCompilerMessage &m : fe.Messages().Messages())
					std::fprintf(stderr, "%u: %s\n", m.m_Code, m.m_Text.Str());
				state.SkipWithError("build failed");
				return;
			}
			double	seconds = 0.0;
			for (u32 s = 1; s <= 6; ++s)
				seconds += fe.Stats().m_StageTimes[s];
			for (u32 s = 2; s <= 6; ++s)
				subStages[s - 2] += fe.Stats().m_StageTimes[s];
			state.SetIterationTime(seconds);
			instructions = u32(fe.Stats().m_InstructionsRaw);
		}
		state.counters["nodes"] = double(state.range(1));
		state.counters["instructions"] = double(instructions);
		// Per build, in seconds: the sub-stages pre, decl, syntax tree, typing, IR.
		static const char	*const kNames[5] = { "pre", "decl", "ast", "typing", "ir" };
		for (u32 i = 0; i < 5; ++i)
			state.counters[kNames[i]] = benchmark::Counter(subStages[i], benchmark::Counter::kAvgIterations);
	}
	BENCHMARK(BM_GraphToIR)->ArgsProduct({ { Shape_Chain, Shape_Fan, Shape_Templates }, { 100, 1000, 10000 } })->UseManualTime()->Unit(benchmark::kMicrosecond);

	// The floor: the dependency sort of the same graph and a walk over its pins.
	void	BM_SortAndPinWalkFloor(benchmark::State &state)
	{
		SWorld				*world = World();
		CParticleNodeGraph	*graph = world != nullptr ? Graph(int(state.range(0)), int(state.range(1))) : nullptr;
		if (graph == nullptr)
		{
			state.SkipWithError("set-up failed");
			return;
		}
		for (auto _ : state)
		{
			CNodeList	sinks;
			CNodeList	order;
			if (!graph->GatherSinkNodes(sinks, &IsNotAnnotation) || !SortUpstream(TMemoryView<CParticleNode* const>(sinks.Data(), sinks.Count()), order))
			{
				state.SkipWithError("sort failed");
				return;
			}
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
	BENCHMARK(BM_SortAndPinWalkFloor)->ArgsProduct({ { Shape_Chain, Shape_Fan, Shape_Templates }, { 100, 1000, 10000 } })->Unit(benchmark::kMicrosecond);
}
