// Fuzz entry over ".qwfm" font-metrics files: the bytes are read as the
// file's text (not necessarily NUL-terminated, as a file cut anywhere is)
// and, when they load, every lookup is made.
//
// Built as a libFuzzer target with clang. With other compilers the
// deterministic driver (main below) feeds it its seeds and those of the
// folders named on the command line, each truncated at every length and
// with bits flipped; "--write-corpus <folder>" writes the seeds.
#include "qw_fuzz_boot.h"
#include "resource_file_builders.h"

#include "ps_resource_font_metrics.h"
#include "kr_message_stream.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace Flarewisp;
using namespace QwResourceFilesTest;

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 0xFFFFFFFFull)
		return 0;
	// An exact copy: a read past the end of the text is one past the block.
	std::vector<char>	text(data, data + size);
	CFontMetrics		metrics;
	CMessageStream		messages;
	if (!metrics.LoadFromText(text.data(), u32(size), messages))
		return 0;
	float	sum = metrics.GetLineHeight();
	for (u32 c = 0; c < 256; ++c)
		sum += metrics.GetCharAdvanceKerned(c, 'V') + metrics.GetKerning(c, c);
	return sum != sum ? 0 : 0;
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	QwFuzz::BootQuietKernel();
	return 0;
}

#ifndef QW_LIBFUZZER
namespace
{
	std::vector<std::vector<u8>>	Seeds()
	{
		const std::string	texts[] =
		{
			kSmallQwfm,
			"#qwfm\r\n1.1\r\n#HEIGHT\r\n12.5\r\n#WIDTH\r\n/0 1000\r\n/32 250\r\n/65 612.7\r\n/66 -3\r\n#KERNING\r\n/65 /86 -40\r\n/86 /65 -38\r\n/65 /86 7\r\n",
			"/0 10\n#QWFM\n1.2\n#WIDTH\n/70 inf\n42\n#KERNING\n65 /86 -4\n/65 86 1\n",
		};
		std::vector<std::vector<u8>>	seeds;
		for (const std::string &t : texts)
			seeds.emplace_back(t.begin(), t.end());
		return seeds;
	}
}

int		main(int argc, char **argv)
{
	if (!QwFuzz::BootQuietKernel())
		return 1;
	std::vector<std::vector<u8>>	files = Seeds();
	if (argc == 3 && std::string(argv[1]) == "--write-corpus")
	{
		if (!QwFuzz::WriteSeeds(files, [&](size_t i) { return std::string(argv[2]) + "/seed_" + std::to_string(i) + ".qwfm"; }))
			return 1;
		return 0;
	}
	for (const std::vector<u8> &seed : files)
	{
		CFontMetrics	metrics;
		CMessageStream	messages;
		if (!metrics.LoadFromText(reinterpret_cast<const char*>(seed.data()), u32(seed.size()), messages))
		{
			printf("a seed did not load\n");
			return 1;
		}
	}
	QwFuzz::AppendSeedFiles(files, argc, argv);
	std::mt19937	rng(12345);
	const u64		runs = QwFuzz::RunTruncationsAndBitFlips(files, rng, 3000);
	printf("%llu inputs read without fault\n", (unsigned long long)runs);
	return 0;
}
#endif
