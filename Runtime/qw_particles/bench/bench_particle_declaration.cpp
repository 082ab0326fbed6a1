// Building a declaration the way the usage analysis does: every script's
// fields merged in by name (AddOrMergeField, two passes over N fields), then
// N look-ups, for 10, 100 and 1000 fields. Time per field should stay flat
// as N grows (the name index), where a scan per merge would grow with N.
#include "ps_bench_boot.h"
#include "ps_particle_declaration.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	using QwParticlesBench::Boot;

	const std::vector<CStringId>	&Names(u32 count)
	{
		static std::map<u32, std::vector<CStringId>>	s_Names;
		std::vector<CStringId>	&names = s_Names[count];
		for (u32 i = u32(names.size()); i < count; ++i)
			names.push_back(CStringId(("qw_field_" + std::to_string(i)).c_str()));
		return names;
	}

	void	BM_MergeFieldsByName(benchmark::State &state)
	{
		if (!Boot())
			return state.SkipWithError("boot failed");
		const std::vector<CStringId>	&names = Names(u32(state.range(0)));
		for (auto _ : state)
		{
			SParticleDeclaration	d;
			for (u32 pass = 0; pass < 2; ++pass)
			{
				for (const CStringId &name : names)
					benchmark::DoNotOptimize(d.AddOrMergeField(SParticleDeclaration::SField(name, 31, 4, 1u << pass)));
			}
			u32	sum = 0;
			for (const CStringId &name : names)
				sum += d.FindFieldIndex(name);
			benchmark::DoNotOptimize(sum);
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
	BENCHMARK(BM_MergeFieldsByName)->Arg(10)->Arg(100)->Arg(1000);
}
