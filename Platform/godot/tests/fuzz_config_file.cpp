// Fuzz entry over the stand-in's reader of .gdextension files (the engine's
// configuration text): any bytes parse or are refused with an error, never
// a crash or an overread.
//
// Built as a libFuzzer target with clang; otherwise the deterministic driver
// below feeds it the seed files, their truncations, bit flips and random text.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "standin/config_file.hpp"

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	standin::ConfigFile	config;
	std::string			error;
	if (config.parse(std::string(reinterpret_cast<const char *>(data), size), error))
	{
		// Whatever was read can be looked up.
		config.get("configuration", "entry_symbol");
		for (const auto &[key, value] : config.section("libraries"))
			config.has("libraries", key);
	}
	return 0;
}

#ifndef QW_LIBFUZZER
int	main(int argc, char **argv)
{
	std::vector<std::string>	seeds;
	for (int a = 1; a < argc; ++a)
		for (const auto &entry : std::filesystem::directory_iterator(argv[a]))
		{
			std::ifstream	file(entry.path(), std::ios::binary);
			seeds.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
		}
	const char	*bound = std::getenv("QW_FUZZ_DRIVER_SECONDS");
	const double	seconds = bound ? std::atof(bound) : 0.0;
	const auto		start = std::chrono::steady_clock::now();
	auto			over = [&] { return seconds > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds; };
	auto			run = [](const std::string &p_input) { LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(p_input.data()), p_input.size()); };
	std::mt19937	rng(1234);
	for (const std::string &seed : seeds)
	{
		run(seed);
		for (size_t cut = 0; cut < seed.size() && !over(); ++cut)
			run(seed.substr(0, cut));
		for (int i = 0; i < 2000 && !over(); ++i)
		{
			std::string	flipped = seed;
			if (!flipped.empty())
				flipped[rng() % flipped.size()] ^= static_cast<char>(1u << (rng() % 8));
			run(flipped);
		}
	}
	const char	kAlphabet[] = "[]=\"\\;# \n\rab.5";
	for (int i = 0; i < 20000 && !over(); ++i)
	{
		std::string	text(rng() % 64, ' ');
		for (char &c : text)
			c = rng() % 4 ? kAlphabet[rng() % (sizeof(kAlphabet) - 1)] : static_cast<char>(rng());
		run(text);
	}
	return 0;
}
#endif
