// Renderer nodes: the pin rebuild from materials of 4, 32 and 256
// properties, when the material announces an edit (pins found again by name,
// nothing changes) and when the node switches between two materials with the
// same property names (every pin rebound to another export), against a loop
// building the same name list; and a material notifying 100 built renderer
// nodes against 100 direct calls of their listener.
#include <benchmark/benchmark.h>

#include "ps_test_support.h"
#include "ps_particles.h"
#include "ps_bench_boot.h"
#include "ps_nodegraph_nodes_render.h"

#include "hbo_module.h"
#include "kr_kernel.h"

#include <memory>
#include <string>
#include <vector>

using namespace QwParticlesTest;

namespace
{
	namespace T = Nodegraph;

	// Boots the libraries in its constructor and keeps the outcome in m_Ok, which the benchmarks
	// test before they create any object.
	struct SEnvironment
	{
		SEnvironment()
		{
			m_Ok = QwParticlesBench::StartLibraries();
		}
		bool	m_Ok = false;
	};
	// The function-local static is built on the first call, so the libraries start once however
	// many benchmarks run. A failed start is remembered too, and later benchmarks skip without
	// trying again.
	SEnvironment	&_Env() { static SEnvironment e; return e; }

	// A material of one mandatory feature with `count` float properties, in a
	// file that is also its interface file.
	struct SMaterial
	{
		// With count 4 the feature exports Basic.Property0 to Basic.Property3. Two materials built
		// with the same count therefore carry the same names on different export objects, which is
		// what the reload benchmark switches between.
		SMaterial(const char *path, u32 count) : m_File(path)
		{
			m_Material = m_File.New<CParticleRendererMaterial>();
			PParticleRendererFeature	feature = m_File.New<CParticleRendererFeature>();
			feature->m_FeatureName = CString("Basic");
			m_Interface = m_File.New<CEngineRendererInterface>();
			m_Interface->m_RendererFeatures.PushBack(feature.Get());
			for (u32 i = 0; i < count; ++i)
			{
				TRefPtr<CParticleNodeTemplateExport>	e = m_File.New<CParticleNodeTemplateExport>();
				e->m_ExportedName = CString(("Basic.Property" + std::to_string(i)).c_str());
				e->m_ExportedType = T::DataType_Float;
				e->m_CategoryName.Set(CStringLocalized::kEnglish, CStringUnicode::FromUTF8("General"));
				feature->m_Properties.PushBack(e.Get());
			}
			PParticleRendererFeatureDesc	desc = m_File.New<CParticleRendererFeatureDesc>();
			// The desc points back at this file's own path, and its feature name has to equal the
			// "Basic" given to the feature above, because path and name are all that tie the
			// material to the interface.
			desc->m_RendererInterfacePath = CString(path);
			desc->m_RendererFeatureName = CString("Basic");
			desc->m_Mandatory = true;
			m_Material->m_RendererFeatures.PushBack(desc.Get());
			// Comes last, once the interface, its properties and the desc are in place.
			// BM_NameList reads the outcome through ResolvedFeature().
			m_Material->ResolveFeatures();
		}
		// Drops both references in the destructor body, before m_File is destroyed. As the first
		// member, m_File would go last in any case.
		~SMaterial() { m_Material = nullptr; m_Interface = nullptr; }

		CScratchFile				m_File;
		PParticleRendererMaterial	m_Material;
		PEngineRendererInterface	m_Interface;
	};

	bool	SetMaterialPath(CParticleNodeRendererBase *node, const char *path)
	{
		// SetField receives only an address, so the value must be a real CString and not the raw
		// char pointer. Callers read InputPinCount() straight after this call, so they count on
		// the set itself to rebuild the pins.
		const CString	value(path);
		return node->SetField(CParticleNodeRendererBase::MaterialFieldIndex(), &value);
	}

	void	BM_RendererPinRebuild_Edit(benchmark::State &state)
	{
		if (!_Env().m_Ok)
			return state.SkipWithError("boot failed");
		const u32		count = u32(state.range(0));
		SMaterial		material("bench/edit.qwma", count);
		CScratchFile	file("bench/renderers.qwfx");
		PParticleNodeGraph	graph = file.New<CParticleNodeGraph>();
		PParticleNodeRendererBillboard	node = CParticleNodeRendererBillboard::CreateInGraph(graph.Get());
		// A pin count equal to the property count shows that the path was resolved and that the
		// node has no other input pins, so the work per pass is exactly count pins.
		if (node == nullptr || !SetMaterialPath(node.Get(), "bench/edit.qwma") || node->InputPinCount() != count)
			return state.SkipWithError("set-up failed");
		for (auto _ : state)
			material.m_Material->NotifyListeners();
		// Items are pins, so the reported rate can be compared between the three sizes: 10 passes
		// over 256 properties count as 2560 items.
		state.SetItemsProcessed(state.iterations() * count);
		// The node is deleted while its graph, file and material still exist. Locals are destroyed
		// in reverse order of declaration, so the material goes last.
		node->DeleteNode();
	}
	BENCHMARK(BM_RendererPinRebuild_Edit)->Arg(4)->Arg(32)->Arg(256)->Unit(benchmark::kMicrosecond);

	void	BM_RendererPinRebuild_Reload(benchmark::State &state)
	{
		if (!_Env().m_Ok)
			return state.SkipWithError("boot failed");
		const u32		count = u32(state.range(0));
		SMaterial		a("bench/a.qwma", count);
		SMaterial		b("bench/b.qwma", count);
		CScratchFile	file("bench/renderers.qwfx");
		PParticleNodeGraph	graph = file.New<CParticleNodeGraph>();
		PParticleNodeRendererBillboard	node = CParticleNodeRendererBillboard::CreateInGraph(graph.Get());
		if (node == nullptr || !SetMaterialPath(node.Get(), "bench/a.qwma") || node->InputPinCount() != count)
			return state.SkipWithError("set-up failed");
		bool	toB = true;
		for (auto _ : state)
		{
			// Each pass names the material the node is not using, starting with b because the
			// set-up chose a. Setting the same path twice would not exercise the rebinding.
			SetMaterialPath(node.Get(), toB ? "bench/b.qwma" : "bench/a.qwma");
			toB = !toB;
		}
		// toB has already been flipped for the next pass, so the current material is the opposite
		// one: after one pass toB is false and the node must be on b. The last test checks that
		// pin 0 follows the new material's export and not the old one with the same name.
		if (node->InputPinCount() != count || node->Material() != (toB ? a : b).m_Material.Get() || node->InputPin(0)->BoundExport() != node->FeatureProperties()[0].Get())
			state.SkipWithError("pins lost");
		state.SetItemsProcessed(state.iterations() * count);
		node->DeleteNode();
	}
	BENCHMARK(BM_RendererPinRebuild_Reload)->Arg(4)->Arg(32)->Arg(256)->Unit(benchmark::kMicrosecond);

	// Baseline: the same names gathered into a list, once per iteration.
	void	BM_NameList(benchmark::State &state)
	{
		if (!_Env().m_Ok)
			return state.SkipWithError("boot failed");
		const u32	count = u32(state.range(0));
		SMaterial	material("bench/names.qwma", count);
		const CParticleRendererFeature	*feature = material.m_Material->FeatureDesc(0)->ResolvedFeature();
		for (auto _ : state)
		{
			// The list is created inside the timed loop, so its growth, the copied names and its
			// release all count towards the baseline.
			TArray<CString>	names;
			for (u32 i = 0; i < feature->PropertyCount(); ++i)
				names.PushBack(feature->Property(i)->m_ExportedName);
			benchmark::DoNotOptimize(names.Data());
		}
		state.SetItemsProcessed(state.iterations() * count);
	}
	BENCHMARK(BM_NameList)->Arg(4)->Arg(32)->Arg(256)->Unit(benchmark::kMicrosecond);

	// 100 built renderer nodes on one material of 4 properties.
	struct SListeningNodes
	{
		// An early return leaves m_Ok false but the object still counts as constructed, so the
		// destructor runs and deletes the nodes made so far.
		SListeningNodes() : m_Material("bench/notify.qwma", 4), m_File("bench/notify.qwfx")
		{
			m_Graph = m_File.New<CParticleNodeGraph>();
			for (u32 i = 0; i < 100; ++i)
			{
				PParticleNodeRendererBillboard	node = CParticleNodeRendererBillboard::CreateInGraph(m_Graph.Get());
				if (node == nullptr || !SetMaterialPath(node.Get(), "bench/notify.qwma"))
					return;
				m_Nodes.push_back(node);
			}
			// Exactly 100 listeners means one registration for each node. A node registered twice
			// or not at all would make the comparison with 100 direct calls meaningless.
			m_Ok = m_Material.m_Material->Listeners().Count() == 100;
		}
		~SListeningNodes()
		{
			// Runs before any member is destroyed, so the nodes leave while the graph, the file
			// and the material they listen to are still there.
			for (const PParticleNodeRendererBillboard &node : m_Nodes)
				node->DeleteNode();
		}
		SMaterial									m_Material;
		CScratchFile								m_File;
		PParticleNodeGraph							m_Graph;
		std::vector<PParticleNodeRendererBillboard>	m_Nodes;
		bool										m_Ok = false;
	};

	void	BM_MaterialNotify100(benchmark::State &state)
	{
		if (!_Env().m_Ok)
			return state.SkipWithError("boot failed");
		SListeningNodes	nodes;
		if (!nodes.m_Ok)
			return state.SkipWithError("set-up failed");
		// One pass is one notification reaching 100 nodes, so the time shown is for the whole
		// group and not for a single node.
		for (auto _ : state)
			nodes.m_Material.m_Material->NotifyListeners();
	}
	BENCHMARK(BM_MaterialNotify100)->Unit(benchmark::kMicrosecond);

	void	BM_DirectCalls100(benchmark::State &state)
	{
		if (!_Env().m_Ok)
			return state.SkipWithError("boot failed");
		SListeningNodes	nodes;
		if (!nodes.m_Ok)
			return state.SkipWithError("set-up failed");
		// Uses the same fixture as BM_MaterialNotify100, so the nodes do the same work and the
		// difference between the two results is the cost of dispatching. The raw pointer is
		// fetched once, outside the timed loop.
		CParticleRendererMaterial	*material = nodes.m_Material.m_Material.Get();
		for (auto _ : state)
		{
			for (const PParticleNodeRendererBillboard &node : nodes.m_Nodes)
				node->_OnMaterialChanged(material);
		}
	}
	BENCHMARK(BM_DirectCalls100)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
