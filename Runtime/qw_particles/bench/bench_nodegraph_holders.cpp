// Template nodes at scale.
// - Resolution: the build of a graph of 100 and 1000 template nodes over one
//   external effect file of 50 templates of 100 nodes (loaded and built
//   once, as an effect's templates are), against the same number of
//   look-ups of the loaded file through the context plus the search of the
//   effect's templates by name alone.
// - Hash: the hash of a graph of 1000 template nodes that share one template
//   after one change inside that template (the change itself outside the
//   timing): the changed node, the template and its 1000 holders rehash;
//   against CMD5::Compute over the same records one by one, and over their
//   bytes as one buffer.
#include <benchmark/benchmark.h>

#include "ps_test_support.h"
#include "ps_particles.h"
#include "ps_bench_boot.h"
#include "hbo_fake_file_system.h"

#include "hbo_module.h"
#include "kr_kernel.h"
#include "kr_resources.h"

#include <string>
#include <vector>

using namespace QwParticlesTest;

namespace
{
	namespace T = Nodegraph;
	typedef HBO::TFieldArray<HBO::PLinkValue>	CLinks;

	const char	*const kLibPath = "fx/lib.qwfx";
	constexpr u32	kTemplates = 50;
	constexpr u32	kTemplateNodes = 100;

	struct SEnvironment
	{
		SEnvironment()
		{
			m_Ok = QwParticlesBench::StartLibraries();
			if (!m_Ok)
				return;
			m_Context = Mem::New<HBO::CContext>(&m_Manager);
			// The library: 50 templates "T0".."T49" of 100 chained nodes, an input
			// and an output export each.
			PBaseObjectFile	lib = m_Context->FindOrCreateFile(CString(kLibPath));
			PParticleEffect	effect = HBO::CContext::NewObject<CParticleEffect>(lib.Get());
			CLinks			templates;
			for (u32 t = 0; t < kTemplates; ++t)
			{
				PParticleNodeGraph	graph = HBO::CContext::NewObject<CParticleNodeGraph>(lib.Get());
				const CStringUnicode	name = CStringUnicode::FromUTF8(("T" + std::to_string(t)).c_str());
				const bool				yes = true;
				graph->SetField(CParticleNodeGraph::FindFieldIndex("CustomName"), &name);
				graph->SetField(CParticleNodeGraph::FindFieldIndex("Public"), &yes);
				CLinks			nodes;
				PParticleNode	previous;
				for (u32 i = 0; i < kTemplateNodes - 2; ++i)
				{
					PParticleNode	node = HBO::CContext::NewObject<CParticleNode>(lib.Get());
					node->AddInputPin("v", T::DataType_Float, true);
					node->AddOutputPin("v", T::DataType_Float, true);
					if (previous != nullptr)
						Connect(previous.Get(), 0, node.Get(), 0);
					nodes.PushBack(HBO::PLinkValue(node.Get()));
					previous = node;
				}
				graph->SetField(CParticleNodeGraph::NodesFieldIndex(), &nodes);
				for (bool output : { false, true })
				{
					TRefPtr<CParticleNodeTemplateExport>	e = CParticleNodeTemplateExport::CreateInGraph(graph.Get(), output, T::DataType_Float);
					const CString	exportName(output ? "Out" : "In");
					e->SetField(CParticleNodeTemplateExport::ExportedNameFieldIndex(), &exportName);
				}
				templates.PushBack(HBO::PLinkValue(graph.Get()));
			}
			effect->SetField(CParticleEffect::FindFieldIndex("Templates"), &templates);
			const std::vector<u8>	bytes = WriteFile(lib.Get(), true);
			m_Fs.Put(kLibPath, std::string(bytes.begin(), bytes.end()));
			lib->Unload();
			m_Lib = m_Context->LoadFileFromPath(CString(kLibPath));
			m_Ok = m_Lib != nullptr;
		}
		bool	m_Ok = false;
		QwHboTest::CFakeFileSystem	m_Fs;
		CResourceManager			m_Manager{ &m_Fs };
		HBO::CContext				*m_Context = nullptr;
		PBaseObjectFile				m_Lib;
	};
	SEnvironment	&_Env() { static SEnvironment e; return e; }

	// A graph of `count` unbuilt template nodes naming the library's templates in turn.
	PParticleNodeGraph	MakeHolders(CBaseObjectFile *file, u32 count)
	{
		PParticleNodeGraph	graph = HBO::CContext::NewObject<CParticleNodeGraph>(file);
		CLinks	nodes;
		nodes.Reserve(count);
		const CString	path(kLibPath);
		for (u32 i = 0; i < count; ++i)
		{
			PParticleNodeTemplate	node = HBO::CContext::NewObject<CParticleNodeTemplate>(file);
			const CStringUnicode	name = CStringUnicode::FromUTF8(("T" + std::to_string(i % kTemplates)).c_str());
			node->SetField(CParticleNodeTemplate::SubGraphFilePathFieldIndex(), &path);
			node->SetField(CParticleNodeTemplate::SubGraphNameFieldIndex(), &name);
			nodes.PushBack(HBO::PLinkValue(node.Get()));
		}
		graph->SetField(CParticleNodeGraph::NodesFieldIndex(), &nodes);
		return graph;
	}

	void	BM_TemplateResolution(benchmark::State &state)
	{
		SEnvironment	&env = _Env();
		if (!env.m_Ok)
			return state.SkipWithError("boot failed");
		const u32	count = u32(state.range(0));
		u32			resolved = 0;
		for (auto _ : state)
		{
			state.PauseTiming();
			{
				PBaseObjectFile		main = env.m_Context->FindOrCreateFile(CString("fx/main.qwfx"));
				PParticleNodeGraph	graph = MakeHolders(main.Get(), count);
				state.ResumeTiming();
				benchmark::DoNotOptimize(graph->Build());
				state.PauseTiming();
				resolved = 0;
				for (u32 i = 0; i < graph->NodeCount(); ++i)
					resolved += HBO::Cast<CParticleNodeTemplate>(graph->Node(i))->Resolution() == CParticleNodeTemplate::Resolution_Resolved ? 1 : 0;
				graph = nullptr;
				main->Unload();
			}
			state.ResumeTiming();
		}
		if (resolved != count)
			state.SkipWithError("templates left unresolved");
		state.SetItemsProcessed(state.iterations() * count);
	}
	// The set-up outside the timing costs more than the build: a fixed count.
	BENCHMARK(BM_TemplateResolution)->Arg(100)->Arg(1000)->Iterations(10)->Unit(benchmark::kMicrosecond);

	// Baseline: the loaded file looked up through the context and its
	// templates searched by name, as many times.
	void	BM_TemplateLookupAlone(benchmark::State &state)
	{
		SEnvironment	&env = _Env();
		if (!env.m_Ok)
			return state.SkipWithError("boot failed");
		const u32	count = u32(state.range(0));
		std::vector<CStringUnicode>	names;
		for (u32 t = 0; t < kTemplates; ++t)
			names.push_back(CStringUnicode::FromUTF8(("T" + std::to_string(t)).c_str()));
		const CString	path(kLibPath);
		for (auto _ : state)
		{
			u32	found = 0;
			for (u32 i = 0; i < count; ++i)
			{
				const PBaseObjectFile	file = env.m_Context->LoadFileFromPath(path);
				const PBaseObject		object = file->FindFirstObjectOfClass(CParticleEffect::m_Handler);
				const CParticleEffect	*effect = HBO::Cast<CParticleEffect>(object.Get());
				const CStringUnicode	&name = names[i % kTemplates];
				for (const auto &link : effect->m_Templates)
				{
					const CParticleNodeGraph	*graph = HBO::Cast<CParticleNodeGraph>(link.Get());
					if (graph != nullptr && graph->m_CustomName == name)
					{
						++found;
						break;
					}
				}
			}
			benchmark::DoNotOptimize(found);
		}
		state.SetItemsProcessed(state.iterations() * count);
	}
	BENCHMARK(BM_TemplateLookupAlone)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

	//----------------------------------------------------------------------------

	// 1000 holders of template "T0", built and hashed; a node inside T0 to change.
	struct SSharedTemplate
	{
		explicit SSharedTemplate(SEnvironment &env)
		{
			m_Main = env.m_Context->FindOrCreateFile(CString("fx/shared.qwfx"));
			m_Graph = HBO::CContext::NewObject<CParticleNodeGraph>(m_Main.Get());
			CLinks	nodes;
			const CString			path(kLibPath);
			const CStringUnicode	name = CStringUnicode::FromUTF8("T0");
			for (u32 i = 0; i < 1000; ++i)
			{
				PParticleNodeTemplate	node = HBO::CContext::NewObject<CParticleNodeTemplate>(m_Main.Get());
				node->SetField(CParticleNodeTemplate::SubGraphFilePathFieldIndex(), &path);
				node->SetField(CParticleNodeTemplate::SubGraphNameFieldIndex(), &name);
				nodes.PushBack(HBO::PLinkValue(node.Get()));
			}
			m_Graph->SetField(CParticleNodeGraph::NodesFieldIndex(), &nodes);
			m_Ok = m_Graph->Build();
			m_Template = HBO::Cast<CParticleNodeTemplate>(m_Graph->Node(0))->SubGraph();
			m_Ok = m_Ok && m_Template != nullptr;
			if (m_Ok)
			{
				m_Last = m_Template->Node(kTemplateNodes - 3);		// the end of the chain: only it rehashes inside
				m_Graph->GetHash();
			}
		}
		~SSharedTemplate()
		{
			m_Graph = nullptr;
			m_Main->Unload();
		}
		void	Change(float value)
		{
			const CFloat4	v(value);
			m_Last->InputPin(0)->SetField(CParticleNodePinIn::FindFieldIndex("ValueF"), &v);
		}
		// The nodes and graphs that wait for a rehash.
		u32		DirtyCount() const
		{
			u32	dirty = m_Graph->IsHashDirty() + m_Template->IsHashDirty();
			for (u32 i = 0; i < m_Graph->NodeCount(); ++i)
				dirty += m_Graph->Node(i)->IsHashDirty();
			for (u32 i = 0; i < m_Template->NodeCount(); ++i)
				dirty += m_Template->Node(i)->IsHashDirty();
			return dirty;
		}

		bool				m_Ok = false;
		PBaseObjectFile		m_Main;
		PParticleNodeGraph	m_Graph;
		CParticleNodeGraph	*m_Template = nullptr;
		CParticleNode		*m_Last = nullptr;
	};

	void	BM_HashAfterTemplateChange(benchmark::State &state)
	{
		SEnvironment	&env = _Env();
		if (!env.m_Ok)
			return state.SkipWithError("boot failed");
		SSharedTemplate	shared(env);
		if (!shared.m_Ok)
			return state.SkipWithError("set-up failed");
		float	value = 1.0f;
		u32		dirty = 0;
		for (auto _ : state)
		{
			state.PauseTiming();
			shared.Change(value);
			value += 1.0f;
			dirty = shared.DirtyCount();
			state.ResumeTiming();
			benchmark::DoNotOptimize(shared.m_Graph->GetHash());
		}
		state.counters["rehashed"] = dirty;		// graph + template + 1000 holders + the changed node
	}
	// Each change re-resolves the 1000 holders, outside the timing.
	BENCHMARK(BM_HashAfterTemplateChange)->Iterations(8)->Unit(benchmark::kMicrosecond);

	// For the record: the change itself, which every holder follows (each
	// resolves again, and each announcement rebuilds the export lists of the
	// graph of 1000 holders).
	void	BM_ChangeInsideSharedTemplate(benchmark::State &state)
	{
		SEnvironment	&env = _Env();
		if (!env.m_Ok)
			return state.SkipWithError("boot failed");
		SSharedTemplate	shared(env);
		if (!shared.m_Ok)
			return state.SkipWithError("set-up failed");
		float	value = 1.0f;
		for (auto _ : state)
		{
			shared.Change(value);
			value += 1.0f;
		}
	}
	BENCHMARK(BM_ChangeInsideSharedTemplate)->Iterations(3)->Unit(benchmark::kMillisecond);

	// Baselines: the records those rehashes feed. Per holder: the 8-byte
	// header, the 32-byte share and the template's 16-byte hash; the graph: an
	// 8-byte header and 1000 hashes; the template: an 8-byte header and 100
	// hashes; the changed node: its header, a value and an upstream hash.
	struct SRecords
	{
		SRecords()
		{
			m_Holder.assign(8 + 32 + 16, 1);
			m_Graph.assign(8 + 1000 * 16, 2);
			m_Template.assign(8 + kTemplateNodes * 16, 3);
			m_Node.assign(8 + 16 + 16, 4);
		}
		std::vector<u8>	m_Holder, m_Graph, m_Template, m_Node;
		size_t	Total() const { return 1000 * m_Holder.size() + m_Graph.size() + m_Template.size() + m_Node.size(); }
	};

	void	BM_Md5OfTheRecordsOneByOne(benchmark::State &state)
	{
		const SRecords	r;
		SDigest128		d;
		for (auto _ : state)
		{
			for (u32 i = 0; i < 1000; ++i)
				CMD5::Compute(d, r.m_Holder.data(), u32(r.m_Holder.size()));
			CMD5::Compute(d, r.m_Graph.data(), u32(r.m_Graph.size()));
			CMD5::Compute(d, r.m_Template.data(), u32(r.m_Template.size()));
			CMD5::Compute(d, r.m_Node.data(), u32(r.m_Node.size()));
			benchmark::DoNotOptimize(d);
		}
		state.SetBytesProcessed(state.iterations() * r.Total());
	}
	BENCHMARK(BM_Md5OfTheRecordsOneByOne)->Unit(benchmark::kMicrosecond);

	void	BM_Md5OfTheRecordsAtOnce(benchmark::State &state)
	{
		const SRecords			r;
		const std::vector<u8>	all(r.Total(), 5);
		SDigest128				d;
		for (auto _ : state)
		{
			CMD5::Compute(d, all.data(), u32(all.size()));
			benchmark::DoNotOptimize(d);
		}
		state.SetBytesProcessed(state.iterations() * all.size());
	}
	BENCHMARK(BM_Md5OfTheRecordsAtOnce)->Unit(benchmark::kMicrosecond);
}
