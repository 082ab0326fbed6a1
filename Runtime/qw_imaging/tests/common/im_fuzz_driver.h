// The deterministic drivers of the image codecs' fuzz targets (builds without
// libFuzzer): the writer's own files are checked, written as the seed corpus
// on request, then fed with the seed folders' files, truncated at every length
// and with bits flipped.
#pragma once

#ifndef QW_LIBFUZZER
#include "qw_fuzz_boot.h"

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace QwImagingTest
{
	typedef std::vector<std::vector<Flarewisp::u8>>	CSeedFiles;

	// main() of a driver: `loads` tells whether one of the writer's files loads.
	// "--write-seeds FOLDER" writes them as seed_N.<extension> and stops.
	inline int	RunCodecFuzzDriver(int argc, char **argv, CSeedFiles files, const char *extension, const std::function<bool (const std::vector<Flarewisp::u8> &)> &loads, Flarewisp::u32 seed)
	{
		for (const std::vector<Flarewisp::u8> &file : files)
		{
			if (file.empty() || !loads(file))
			{
				printf("a seed file did not load\n");
				return 1;
			}
		}
		if (argc == 3 && std::string(argv[1]) == "--write-seeds")
		{
			for (size_t i = 0; i < files.size(); ++i)
			{
				FILE	*f = fopen((std::string(argv[2]) + "/seed_" + std::to_string(i) + "." + extension).c_str(), "wb");
				if (f == nullptr)
					return 1;
				fwrite(files[i].data(), 1, files[i].size(), f);
				fclose(f);
			}
			return 0;
		}
		QwFuzz::AppendSeedFiles(files, argc, argv);
		std::mt19937	rng(seed);
		const Flarewisp::u64	runs = QwFuzz::RunTruncationsAndBitFlips(files, rng, 3000);
		printf("%llu inputs read without fault\n", (unsigned long long)runs);
		return 0;
	}
}
#endif
