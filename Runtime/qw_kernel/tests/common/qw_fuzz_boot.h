// The kernel a fuzz target runs against: booted once, on first use, with no
// log listener, so millions of inputs do not flood the console.
#pragma once

#include "kr_kernel.h"

namespace QwFuzz
{
	inline void	QuietListeners(void *) {}

	inline bool	BootQuietKernel()
	{
		static bool	booted = false;
		if (!booted)
		{
			Flarewisp::CQWKernelBase::Config	config;
			config.m_LogListenersSetup = &QuietListeners;
			booted = Flarewisp::Kernel::Startup(config);
		}
		return booted;
	}
}

#ifndef QW_LIBFUZZER
// The deterministic drivers' shared steps (g++ builds, where libFuzzer is not
// there): seed files from folders, then every truncation and bit flips of each
// valid input, all fed to the target's entry.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace QwFuzz
{
	// Appends the non-empty files of each folder named on the command line.
	inline void	AppendSeedFiles(std::vector<std::vector<Flarewisp::u8>> &seeds, int argc, char **argv)
	{
		for (int a = 1; a < argc; ++a)
		{
			std::error_code	ec;
			for (const auto &entry : std::filesystem::directory_iterator(argv[a], ec))
			{
				std::ifstream				file(entry.path(), std::ios::binary);
				std::vector<Flarewisp::u8>	bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
				if (!bytes.empty())
					seeds.push_back(bytes);
			}
		}
	}

	// Every truncation of each seed, then `flipRounds` copies with 1-3 flipped
	// bits; returns the number of inputs run.
	inline Flarewisp::u64	RunTruncationsAndBitFlips(const std::vector<std::vector<Flarewisp::u8>> &seeds, std::mt19937 &rng, Flarewisp::u32 flipRounds)
	{
		Flarewisp::u64				runs = 0;
		std::vector<Flarewisp::u8>	input;
		for (const std::vector<Flarewisp::u8> &seed : seeds)
		{
			for (size_t cut = 0; cut <= seed.size(); ++cut)
			{
				input.assign(seed.begin(), seed.begin() + cut);
				LLVMFuzzerTestOneInput(input.data(), input.size());
				++runs;
			}
			for (Flarewisp::u32 i = 0; i < flipRounds && !seed.empty(); ++i)
			{
				input = seed;
				const Flarewisp::u32	flips = 1 + rng() % 3;
				for (Flarewisp::u32 f = 0; f < flips; ++f)
					input[rng() % input.size()] ^= Flarewisp::u8(1u << (rng() % 8));
				LLVMFuzzerTestOneInput(input.data(), input.size());
				++runs;
			}
		}
		return runs;
	}

	// Feeds one input to the target's entry; false (and the input's size
	// printed) when it took longer than its bound, half a second and 50 us a
	// byte, which counts as a hang.
	inline bool	RunWithinTimeBound(const std::vector<Flarewisp::u8> &input)
	{
		const auto		start = std::chrono::steady_clock::now();
		LLVMFuzzerTestOneInput(input.data(), input.size());
		const double	seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		if (seconds <= 0.5 + 50e-6 * double(input.size()))
			return true;
		fprintf(stderr, "input of %zu bytes took %.3f s\n", input.size(), seconds);
		return false;
	}
}
#endif
