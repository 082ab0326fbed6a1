// Gathering the resource dependencies of an effect whose one layer has 1000
// samplers (half image descriptors, half data paths), against a plain loop
// that hands the same records to the same callback, and the merge of the
// gathered records into one list (1000 distinct paths).
#include <benchmark/benchmark.h>

#include "ps_test_support.h"
#include "ps_descriptor.h"
#include "ps_effect.h"
#include "ps_samplers_image.h"
#include "ps_bench_boot.h"

#include "kr_mem.h"

#include <string>
#include <vector>

using namespace QwParticlesTest;

namespace
{
	// Compares three ways of walking one layer's samplers: the effect's own gather, a bare loop
	// over the sampler array, and a collect that fills a dependency list. All three build the same
	// SEffect by hand, without a compile, outside the timed loop. The first two send their records
	// to an SCounter through a bound callback, so the difference between them is the cost of the
	// gather itself.
	constexpr u32	kSamplers = 1000;

	// OnRecord returns true even for an empty path; only the count tells the two cases apart.
	struct SCounter
	{
		bool	OnRecord(const SResourceDependency &record) { m_Count += record.m_Path.Length() != 0 ? 1u : 0u; return true; }
		u64		m_Count = 0;
	};

	// The effect, its images and its one layer, alive while the benchmark runs.
	struct SEffect
	{
		// Declared first, the file is destroyed last, after the effect and image references into
		// it.
		CScratchFile								m_File{ "bench/dependencies.qwfx" };
		TRefPtr<CParticleEffect>					m_Effect;
		std::vector<TRefPtr<CResourceDescriptor_Image>>	m_Images;

		SEffect()
		{
			m_Effect = m_File.New<CParticleEffect>();
			TRefPtr<CEventConnectionMap>	map = Mem::New<CEventConnectionMap>(m_Effect.Get());
			TRefPtr<CParticleDescriptor>	d(Mem::New<CParticleDescriptor>(m_Effect.Get()));
			// State and declaration are marked built by hand, since no build runs here to set
			// them.
			d->m_State = CParticleDescriptor::State_Built;
			d->m_Declaration.m_Built = true;
			for (u32 i = 0; i < kSamplers; ++i)
			{
				const CString	path(("textures/qw_" + std::to_string(i) + ".png").c_str());
				// Even i makes a sampler that points at an image object, odd i one that carries
				// only a path: textures/qw_0.png comes from a definition, textures/qw_1.png from
				// data, 500 of each.
				if (i % 2 == 0)
				{
					TRefPtr<CResourceDescriptor_Image>	image = m_File.New<CResourceDescriptor_Image>();
					image->m_TextureResource = path;
					m_Images.push_back(image);
					const u32	s = d->m_Declaration.m_Samplers.Emplace(CStringId(), image.Get());
					d->m_Declaration.m_Samplers[s].m_Type = SParticleDeclaration::SSampler::SamplerType_Image;
				}
				else
					d->m_Declaration.m_Samplers.Emplace(path, u32(SParticleDeclaration::SSampler::SamplerType_Image));
			}
			map->m_LayerSlots[map->AddLayerSlot()].m_Descriptor = d;
			m_Effect->m_ConnectionMap = map;
		}
		// This body runs before the members are destroyed, so the effect lets go of the map while
		// the images its samplers point to still exist.
		~SEffect() { m_Effect->m_ConnectionMap = nullptr; }
	};

	void	BM_GatherResourceDependencies(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
			return state.SkipWithError("boot failed");
		SEffect		effect;
		SCounter	counter;
		const TResourceDependencyCallback	callback = TResourceDependencyCallback::Bind<SCounter, &SCounter::OnRecord>(&counter);
		for (auto _ : state)
		{
			if (!effect.m_Effect->GatherResourceDependencies(callback))
				return state.SkipWithError("gathering failed");
		}
		benchmark::DoNotOptimize(counter.m_Count);
		state.SetItemsProcessed(state.iterations() * kSamplers);
	}

	// The floor: one record per sampler from its data or its image, no class
	// dispatch, no pending array.
	void	BM_PlainLoopOverSamplerRecords(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
			return state.SkipWithError("boot failed");
		SEffect		effect;
		SCounter	counter;
		const TResourceDependencyCallback	callback = TResourceDependencyCallback::Bind<SCounter, &SCounter::OnRecord>(&counter);
		const SParticleDeclaration	&declaration = effect.m_Effect->m_ConnectionMap->m_LayerSlots[0].m_Descriptor->m_Declaration;
		for (auto _ : state)
		{
			for (const SParticleDeclaration::SSampler &sampler : declaration.m_Samplers)
			{
				// The cast needs no type check because SEffect attaches only image definitions;
				// samplers without one take the path in m_Data.
				const CString	&path = sampler.m_Definition != nullptr ? static_cast<const CResourceDescriptor_Image*>(sampler.m_Definition)->m_TextureResource : sampler.m_Data;
				callback(SResourceDependency(path, SResourceDependency::Type_Image, SResourceDependency::Flag_Sampler));
			}
		}
		benchmark::DoNotOptimize(counter.m_Count);
		state.SetItemsProcessed(state.iterations() * kSamplers);
	}

	void	BM_CollectResourceDependencies(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
			return state.SkipWithError("boot failed");
		SEffect	effect;
		for (auto _ : state)
		{
			CResourceDependencyList	list;
			effect.m_Effect->CollectResourceDependencies(list);
			// All 1000 paths differ, so a merge that folds duplicates must still return 1000
			// entries.
			if (list.Count() != kSamplers)
				return state.SkipWithError("merge lost records");
		}
		state.SetItemsProcessed(state.iterations() * kSamplers);
	}
}

BENCHMARK(BM_GatherResourceDependencies);
BENCHMARK(BM_PlainLoopOverSamplerRecords);
BENCHMARK(BM_CollectResourceDependencies);
