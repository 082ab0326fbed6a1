// The font fuzz targets' deterministic drivers: each seed font whole, then
// `perSeed` inputs spread over truncations (one in four) and copies with 1 to
// 4 flipped bits, bounded in time under sanitizers (each seed its share).
// Every input is a whole face's work, hence far fewer inputs than the shared
// sweep of every truncation (qw_fuzz_boot.h).
#pragma once

#ifndef QW_LIBFUZZER
#include "qw_fuzz_boot.h"

#include <random>
#include <vector>

namespace QwBakerFuzz
{
	// The number of inputs run; 0 when no folder holds a seed.
	inline Flarewisp::u64	SweepFontSeeds(int argc, char **argv, Flarewisp::u32 perSeed, Flarewisp::u32 rngSeed)
	{
		using Flarewisp::u8;
		std::vector<std::vector<u8>>	seeds;
		QwFuzz::AppendSeedFiles(seeds, argc, argv);
		const QwFuzz::CSweepBudget	budget;
		std::mt19937		rng(rngSeed);
		Flarewisp::u64		runs = 0;
		for (size_t s = 0; s < seeds.size(); ++s)
		{
			const std::vector<u8>	&seed = seeds[s];
			LLVMFuzzerTestOneInput(seed.data(), seed.size());
			++runs;
			for (Flarewisp::u32 i = 0; i < perSeed && !budget.Over(double(s + 1) / double(seeds.size())); ++i)
			{
				std::vector<u8>	input(seed);
				if ((i & 3) == 0)
					input.resize(rng() % seed.size());
				else
				{
					for (Flarewisp::u32 f = 1 + rng() % 4; f-- > 0; )
						input[rng() % input.size()] ^= u8(1u << (rng() % 8));
				}
				LLVMFuzzerTestOneInput(input.data(), input.size());
				++runs;
			}
		}
		return runs;
	}
}
#endif
