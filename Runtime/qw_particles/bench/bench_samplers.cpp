// Sampler-data nodes: building and post-building 1000 curve nodes (the
// descriptor's build, the node's, then its cached CPU sampler made under the
// lock every kind shares) on 1 and 8 threads, each thread over its own
// nodes; in the same binary, creating and removing 1000 plain base objects
// of the curve node's size.
#include "bench_kernel_boot.h"
#include "ps_particles.h"
#include "ps_samplers_curve.h"

#include "hbo_class_definition.h"
#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_module.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr u32	kNodes = 1000;
	constexpr u32	kMaxThreads = 8;

	// A base object with nothing but the bytes of a curve node.
	class CBenchPlainObject : public HBO::TBaseObjectConstructor<CBenchPlainObject>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CBenchPlainObject);
	public:
		u8	m_Padding[sizeof(CParticleNodeSamplerData_Curve) - sizeof(CBaseObject)] = {};
	};

	HBO::CClassDefinition	*CBenchPlainObject::BuildClassDefinition(CBenchPlainObject *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CBenchPlainObject>("CBenchPlainObject");
		return def != nullptr ? HBO::FinalizeClassDefinition(def, p) : nullptr;
	}
	HBO_DEFINE_CLASS(CBenchPlainObject)

	struct SNodeSet
	{
		PBaseObjectFile			m_File;
		PParticleNodeGraph		m_Graph;
		std::vector<TRefPtr<CParticleNodeSamplerData_Curve>>	m_Nodes;
	};
	SNodeSet	g_Sets[kMaxThreads];

	bool	Boot()
	{
		static bool	s_Booted = []
		{
			bool	ok = QwBench::BootKernel() && BaseObject::Startup(CQWBaseObject::Config()) &&
						 CQWParticles::Startup(CQWParticlesBase::Config()) && CBenchPlainObject::RegisterHandler();
			// The nodes are made once, one set per thread, outside the timings.
			for (u32 t = 0; ok && t < kMaxThreads; ++t)
			{
				SNodeSet	&set = g_Sets[t];
				set.m_File = HBO::DefaultContext()->FindOrCreateFile(CString::Format("bench/samplers_%u.qwfx", t));
				set.m_Graph = HBO::CContext::NewObject<CParticleNodeGraph>(set.m_File.Get());
				for (u32 i = 0; ok && i < kNodes; ++i)
				{
					set.m_Nodes.push_back(CParticleNodeSamplerData_Curve::CreateNode(set.m_Graph.Get()));
					ok = set.m_Nodes.back() != nullptr;
				}
			}
			std::atexit([]
			{
				for (SNodeSet &set : g_Sets)
				{
					set.m_Nodes.clear();
					set.m_Graph = nullptr;
					if (set.m_File != nullptr)
						set.m_File->Unload();
					set.m_File = nullptr;
				}
				CBenchPlainObject::UnregisterHandler();
				CQWParticles::Shutdown();
				BaseObject::Shutdown();
			});
			return ok;
		}();
		return s_Booted;
	}

	// Per iteration and thread: every node built and post-built, its cached
	// sampler then dropped so that the next iteration makes it again.
	void	BM_CurveNodesBuildAndPostBuild(benchmark::State &state)
	{
		if (!Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		SNodeSet	&set = g_Sets[state.thread_index()];
		for (auto _ : state)
		{
			for (const TRefPtr<CParticleNodeSamplerData_Curve> &node : set.m_Nodes)
			{
				node->Build();
				node->PostBuild();
				node->m_CachedSampler = nullptr;
			}
		}
		state.SetItemsProcessed(state.iterations() * kNodes);
	}
	BENCHMARK(BM_CurveNodesBuildAndPostBuild)->Threads(1)->Threads(8)->UseRealTime();

	void	BM_PlainObjectsCreateAndRemove(benchmark::State &state)
	{
		if (!Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		const PBaseObjectFile	file = HBO::DefaultContext()->FindOrCreateFile(CString("bench/plain.qwfx"));
		std::vector<TRefPtr<CBenchPlainObject>>	objects(kNodes);
		for (auto _ : state)
		{
			for (TRefPtr<CBenchPlainObject> &o : objects)
				o = HBO::CContext::NewObject<CBenchPlainObject>(file.Get());
			for (TRefPtr<CBenchPlainObject> &o : objects)
			{
				o->RemoveFromFile();
				o = nullptr;
			}
		}
		state.SetItemsProcessed(state.iterations() * kNodes);
		file->Unload();
	}
	BENCHMARK(BM_PlainObjectsCreateAndRemove);
}

BENCHMARK_MAIN();
