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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>
#include <string>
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

	// Writes each seed to the file `pathOf(i)` names: how a driver's
	// "--write-corpus FOLDER" hands its built-in seeds to libFuzzer runs.
	template <class PathOf>
	bool	WriteSeeds(const std::vector<std::vector<Flarewisp::u8>> &seeds, PathOf pathOf)
	{
		for (size_t i = 0; i < seeds.size(); ++i)
		{
			std::ofstream	file(std::string(pathOf(i)), std::ios::binary);
			file.write(reinterpret_cast<const char*>(seeds[i].data()), std::streamsize(seeds[i].size()));
			if (!file)
				return false;
		}
		return true;
	}

	// The time the mutation sweeps may take: QW_FUZZ_DRIVER_SECONDS, set where
	// the drivers run under sanitizers (the same sweeps run whole in the plain
	// build); no bound when it is unset or not positive. The bound counts from
	// the sweep's construction; `Over(part)` tells whether that part of it is
	// spent, so that a sweep over several seeds gives each its share.
	class CSweepBudget
	{
	public:
		CSweepBudget()
		:	m_Start(std::chrono::steady_clock::now())
		{
			const char	*text = getenv("QW_FUZZ_DRIVER_SECONDS");
			m_Seconds = text != nullptr ? atof(text) : 0.0;
		}

		bool	Bounded() const { return m_Seconds > 0.0; }
		bool	Over(double part = 1.0) const
		{
			return Bounded() && std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Start).count() >= m_Seconds * part;
		}

	private:
		std::chrono::steady_clock::time_point	m_Start;
		double									m_Seconds;
	};

	// Each seed whole, then every shorter truncation of it and `flipRounds`
	// copies with 1-3 flipped bits; returns the number of inputs run. The
	// seeds always run whole; under a sweep budget each seed has an equal share
	// of it (what one leaves goes to the next) and its truncations are taken
	// in a scattered order, interleaved with the flips, so that a bounded sweep
	// still reaches short, long and flipped inputs of every seed. Unbounded,
	// the inputs are the same whatever the order.
	inline Flarewisp::u64	RunTruncationsAndBitFlips(const std::vector<std::vector<Flarewisp::u8>> &seeds, std::mt19937 &rng, Flarewisp::u32 flipRounds)
	{
		const CSweepBudget			budget;
		Flarewisp::u64				runs = 0;
		std::vector<Flarewisp::u8>	input;
		for (const std::vector<Flarewisp::u8> &seed : seeds)
		{
			LLVMFuzzerTestOneInput(seed.data(), seed.size());
			++runs;
		}
		for (size_t s = 0; s < seeds.size(); ++s)
		{
			const std::vector<Flarewisp::u8>	&seed = seeds[s];
			const size_t	cuts = seed.size();
			const size_t	flips = seed.empty() ? 0 : flipRounds;
			// A stride prime to the count visits every cut once.
			size_t	stride = cuts * 5 / 8 + 1;
			while (cuts > 1 && std::gcd(stride, cuts) != 1)
				++stride;
			const double	share = double(s + 1) / double(seeds.size());
			for (size_t i = 0; i < cuts || i < flips; ++i)
			{
				if ((i & 15) == 0 && budget.Over(share))
					break;
				if (i < cuts)
				{
					const size_t	cut = (i * stride) % cuts;
					input.assign(seed.begin(), seed.begin() + cut);
					LLVMFuzzerTestOneInput(input.data(), input.size());
					++runs;
				}
				if (i < flips)
				{
					input = seed;
					const Flarewisp::u32	flipCount = 1 + rng() % 3;
					for (Flarewisp::u32 f = 0; f < flipCount; ++f)
						input[rng() % input.size()] ^= Flarewisp::u8(1u << (rng() % 8));
					LLVMFuzzerTestOneInput(input.data(), input.size());
					++runs;
				}
			}
		}
		if (budget.Bounded())
			printf("sweep bounded to QW_FUZZ_DRIVER_SECONDS: %llu inputs run\n", (unsigned long long)runs);
		return runs;
	}

	// The whole sweep of a driver whose seeds are the files of the folders
	// named on its command line: fails with `noSeeds` printed when there are
	// none, else sweeps them and prints the count of inputs and `what` (when
	// given). The driver's exit code.
	inline int	SweepSeedFolders(int argc, char **argv, Flarewisp::u32 rngSeed, Flarewisp::u32 flipRounds, const char *noSeeds, const char *what = nullptr)
	{
		std::vector<std::vector<Flarewisp::u8>>	seeds;
		AppendSeedFiles(seeds, argc, argv);
		if (seeds.empty())
		{
			printf("%s\n", noSeeds);
			return 1;
		}
		std::mt19937			rng(rngSeed);
		const Flarewisp::u64	runs = RunTruncationsAndBitFlips(seeds, rng, flipRounds);
		if (what != nullptr)
			printf("%llu %s\n", (unsigned long long)runs, what);
		return 0;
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
